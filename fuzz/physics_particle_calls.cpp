// Scripts hand the particle builtins any numbers at all. Random sequences of
// particle, region, group, data, draw, setting and step calls with raw float
// bits (NaN, infinities, huge and tiny values, repeated points) in a world
// with a tank and a dynamic box must be handled without a crash, a hang or
// a write outside the vertices and buffers they were given.
#include <box2d/b2_body.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "data/buffer/buffer.h"
#include "physics/particles/particle_layer.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"
#include "script/runner_hooks.h"

namespace {

// Drives the particle interface of one physics world with calls chosen and filled from the
// fuzzer's bytes. The entry point installs the particle layer and draw hooks, builds a world
// holding a static tank and a dynamic box, then reads one operation byte per turn and takes that
// call's arguments from Input. The hooks supply a made-up sprite frame, texture size and vertex
// storage for drawing. Particle count and steps are capped to keep a run short, and what was
// installed is taken out after the world is deleted.
class QuietHost : public IScriptHost {
public:
    void Runner_ReportError(const char*, bool) override {}
    void Runner_ShowError(const char*, bool) override {}
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    // At the end of the input it returns 0, so a call cut short still goes ahead with zero
    // arguments.
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t Word() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<uint32_t>(Byte()) << (8 * i);
        return bits;
    }
    float Float() {
        uint32_t bits = Word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    int32_t Int() { return static_cast<int32_t>(Word()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Holds the vertices handed out by the last allocVertices call. It is a global because the hook
// lambda captures nothing.
std::vector<PhysicsParticleVertex> g_vertices;

PhysicsParticleDrawHooks DrawHooks() {
    PhysicsParticleDrawHooks hooks;
    hooks.spriteFrame = [](int32_t sprite, int32_t frame, PhysicsParticleFrame* out) {
        // Only sprite 0, frame 0 exists; other pairs are refused with out left untouched.
        if (sprite != 0 || frame != 0) return false;
        out->xOrigin = 3;
        out->sourceWidth = 4;
        out->sourceHeight = 4;
        out->targetWidth = 4;
        out->texture = 1;
        return true;
    };
    // Both sizes are written before the id is judged, and only 1, the texture named by
    // spriteFrame, is accepted.
    hooks.texture = [](int32_t texture, float* w, float* h) {
        *w = *h = 0.25f;
        return texture == 1;
    };
    hooks.allocVertices = [](int32_t, int32_t count) {
        // The vector is set to exactly count fresh vertices, so the caller may write no further
        // than that. A later call can move the storage, which ends the life of the earlier
        // pointer.
        g_vertices.assign(static_cast<size_t>(count), PhysicsParticleVertex{});
        return g_vertices.data();
    };
    return hooks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietHost host;
    Console_Options().headless = true;
    ScriptHost_Install(&host);
    PhysicsParticles_Install(PhysicsParticles_Layer());
    PhysicsParticles_SetDrawHooks(DrawHooks());
    IPhysicsParticles* p = PhysicsParticles();

    Input in(data, size);
    auto* world = new CPhysicsWorld(0.1f, 60);
    world->SetGravity(0.0f, 10.0f);
    {
        b2BodyDef def;
        b2Body* tank = world->World()->CreateBody(&def);
        // Three edges make two walls, at x 0 and x 10, and a floor at y 10, since gravity points
        // towards positive y. The side at y -10 stays open.
        b2Vec2 points[4] = {b2Vec2(0, -10), b2Vec2(0, 10), b2Vec2(10, 10), b2Vec2(10, -10)};
        b2ChainShape chain;
        chain.CreateChain(points, 4, points[0], points[3]);
        tank->CreateFixture(&chain, 0.0f);
        // The same definition is reused, so type and position change only after the tank was made
        // as a static body. The box is 1 by 1 and starts inside the tank.
        def.type = b2_dynamicBody;
        def.position.Set(5.0f, 5.0f);
        b2Body* box = world->World()->CreateBody(&def);
        b2PolygonShape shape;
        shape.SetAsBox(0.5f, 0.5f);
        box->CreateFixture(&shape, 1.0f);
    }
    // Stepping is the costly part: a few hundred particles and steps at most.
    p->SetSetting(world, PhysicsParticleSetting::MaxCount, 300.0f);
    auto* buffer = new IBuffer(16, eBuffer_Grow, 1);
    int steps = 0;
    while (in.More()) {
        uint8_t op = in.Byte();
        switch (op % 24) {
            case 0:
                p->CreateParticle(world, in.Word(), in.Float(), in.Float(), in.Float(), in.Float(), in.Word(),
                                  in.Float(), in.Int());
                break;
            case 1:
                p->DeleteParticle(world, in.Int());
                break;
            case 2:
                p->DeleteRegionCircle(world, in.Float(), in.Float(), in.Float());
                break;
            case 3:
                p->DeleteRegionBox(world, in.Float(), in.Float(), in.Float(), in.Float());
                break;
            case 4: {
                float points[16];
                // From 1 to 8 points, so at most 16 floats, which fill the array exactly. One or
                // two points, too few for a polygon, are passed as well.
                int32_t count = 1 + in.Byte() % 8;
                for (int32_t i = 0; i < count * 2; ++i)
                    points[i] = in.Float();
                p->DeleteRegionPolygon(world, points, count);
                break;
            }
            case 5:
                // The remainder keeps the sign, so indexes run from -399 to 399, past both ends of
                // a system capped at 300 particles.
                p->SetFlags(world, in.Int() % 400, in.Word());
                break;
            case 6:
                p->SetCategoryFlags(world, in.Int(), in.Word());
                break;
            case 7:
                p->Draw(world, in.Word(), in.Int() % 3, in.Byte() % 2, in.Byte() % 2);
                break;
            case 8:
                p->DrawExt(world, in.Word(), in.Int() % 3, in.Byte() % 2, in.Byte() % 2, in.Float(), in.Float(),
                           in.Float(), in.Word(), in.Float());
                break;
            case 9: {
                int32_t first = in.Int() % 400, end = in.Int() % 400;
                p->WriteData(world, buffer, in.Word(), first, end);
                break;
            }
            case 10:
                // Group calls come in whatever order the bytes give, so the circle, box, polygon,
                // point and end calls below may run with no group begun.
                p->BeginGroup(world, in.Word(), in.Word(), in.Float(), in.Float(), in.Float(), in.Float(), in.Float(),
                              in.Float(), in.Word(), in.Float(), in.Float(), in.Int());
                break;
            case 11:
                p->GroupCircle(world, in.Float());
                break;
            case 12:
                p->GroupBox(world, in.Float(), in.Float());
                break;
            case 13:
                p->GroupPolygon(world);
                break;
            case 14:
                p->GroupAddPoint(world, in.Float(), in.Float());
                break;
            case 15:
                p->GroupEnd(world);
                break;
            case 16:
                p->GroupJoin(world, in.Int() % 20, in.Int() % 20);
                break;
            case 17:
                p->GroupDelete(world, in.Int() % 20);
                break;
            case 18: {
                int32_t group = in.Int() % 20, first = 0, count = 0;
                p->GroupCount(world, group);
                p->GroupFlags(world, group);
                for (int v = 0; v <= static_cast<int>(PhysicsParticleGroupValue::Angle); ++v)
                    p->GroupValue(world, group, static_cast<PhysicsParticleGroupValue>(v));
                // The outputs are used only when GroupRange succeeds. They are turned into a first
                // and end pair: first 10 with count 5 asks for 10 to 15.
                if (p->GroupRange(world, group, &first, &count))
                    p->WriteData(world, buffer, in.Word(), first, first + count);
                break;
            }
            case 19:
                p->SetGroupFlags(world, in.Int() % 20, in.Word());
                break;
            case 20: {
                auto setting = static_cast<PhysicsParticleSetting>(in.Byte() % 5);
                float value = in.Float();
                // The raw float is replaced here, so the cap stays between 1 and 300: a word of
                // 299 gives 300, a word of 300 gives 1.
                if (setting == PhysicsParticleSetting::MaxCount)
                    value = static_cast<float>(static_cast<int32_t>(in.Word() % 300) + 1);
                p->SetSetting(world, setting, value);
                // Tiny particles in a large shape would make thousands.
                if (setting == PhysicsParticleSetting::Radius) p->Setting(world, setting);
                break;
            }
            case 21:
                for (int s = 0; s <= static_cast<int>(PhysicsParticleSetting::GravityScale); ++s)
                    p->Setting(world, static_cast<PhysicsParticleSetting>(s));
                p->Count(world);
                break;
            default:
                // Operations 22 and 23 land here. After 40 steps they do nothing, which bounds the
                // time spent.
                if (steps < 40) {
                    world->Step(60, false, nullptr);
                    ++steps;
                }
                break;
        }
    }
    delete buffer;
    // The world goes while the particle layer and hooks are still installed.
    delete world;
    PhysicsParticles_Install(nullptr);
    PhysicsParticles_SetDrawHooks(PhysicsParticleDrawHooks{});
    ScriptHost_Install(nullptr);
    return 0;
}
