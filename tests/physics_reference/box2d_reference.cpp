// Expected values for the physics games of the end-to-end tests, from bare
// Box2D: the same bodies stepped as a game step steps its world, written in
// pixels as the game prints them.
//
//   physics_reference fall UPDATE_SPEED ROOM_SPEED GAME_STEPS SCALE X Y RADIUS DENSITY
//
// A dynamic circle (radius in pixels) at (X, Y) pixels under gravity (0, 10),
// without damping; each game step is UPDATE_SPEED / ROOM_SPEED steps of
// 1 / UPDATE_SPEED (whole numbers only) and a clearing of the forces. It
// prints the body's y in pixels with three decimals.
#include <box2d/box2d.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Fall(char** argv) {
    int updateSpeed = std::atoi(argv[0]);
    int roomSpeed = std::atoi(argv[1]);
    int gameSteps = std::atoi(argv[2]);
    float scale = std::strtof(argv[3], nullptr);
    float x = std::strtof(argv[4], nullptr);
    float y = std::strtof(argv[5], nullptr);
    float radius = std::strtof(argv[6], nullptr);
    float density = std::strtof(argv[7], nullptr);
    if (updateSpeed <= 0 || roomSpeed <= 0 || updateSpeed % roomSpeed != 0 || !(scale > 0.0f)) {
        std::fprintf(stderr, "fall: the update speed must be a positive multiple of the room speed\n");
        return 2;
    }
    b2World world(b2Vec2(0.0f, 10.0f));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(x * scale, y * scale);
    b2Body* body = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = radius * scale;
    body->CreateFixture(&circle, density);
    float dt = 1.0f / static_cast<float>(updateSpeed);
    for (int s = 0; s < gameSteps; ++s) {
        for (int k = 0; k < updateSpeed / roomSpeed; ++k)
            world.Step(dt, 10, 10);
        world.ClearForces();
    }
    float inverse = 1.0f / scale;
    std::printf("%.3f\n", static_cast<double>(body->GetPosition().y * inverse));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 10 && std::strcmp(argv[1], "fall") == 0) return Fall(argv + 2);
    std::fprintf(stderr, "usage: physics_reference fall UPDATE_SPEED ROOM_SPEED GAME_STEPS SCALE X Y RADIUS DENSITY\n");
    return 2;
}
