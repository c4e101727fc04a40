// Debug drawing into a recording primitive back end: what reaches the
// primitives, in room pixels, and in which colours.
#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_revolute_joint.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.h"
#include "physics/physics_debug.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "runner/instance.h"
#include "runner/object_table.h"
#include "script/runner_hooks.h"

namespace {

// One primitive call: its kind and numbers in call order.
struct Call {
    std::string what;
    std::vector<float> v;
};
std::vector<Call> g_calls;

// Packs red into the low byte, green into the next and blue into the third: (128, 230, 255)
// becomes 128 + 58880 + 16711680 = 16770688.
uint32_t MakeColour(int32_t r, int32_t g, int32_t b) {
    g_calls.push_back({"make", {float(r), float(g), float(b)}});
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
void SetColour(uint32_t colour) {
    // A float holds whole numbers exactly up to 2^24, so a packed 24-bit colour can be compared
    // without loss.
    g_calls.push_back({"colour", {float(colour)}});
}
void Line(float x1, float y1, float x2, float y2) {
    g_calls.push_back({"line", {x1, y1, x2, y2}});
}
void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    g_calls.push_back({"triangle", {x1, y1, x2, y2, x3, y3, outline ? 1.0f : 0.0f}});
}
void Ellipse(float x1, float y1, float x2, float y2, bool outline) {
    g_calls.push_back({"ellipse", {x1, y1, x2, y2, outline ? 1.0f : 0.0f}});
}

class QuietHost : public IScriptHost {
public:
    void Runner_ReportError(const char*, bool) override {}
    void Runner_ShowError(const char*, bool) override {}
};

class PhysicsDebug : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is shared by the whole file, so what an earlier test drew must go first.
        g_calls.clear();
        PhysicsDrawHooks hooks;
        hooks.makeColour = MakeColour;
        hooks.setColour = SetColour;
        hooks.line = Line;
        hooks.triangle = Triangle;
        hooks.ellipse = Ellipse;
        saved_ = Physics_SetDrawHooks(hooks);
        ScriptHost_Install(&host_);
        InstanceWorld_Install(&instanceWorld_);
        Console_Options().headless = true;
        Object_Init();
        Object_Add();
        // At scale 0.1 a pixel is 0.1 m, so the expected numbers below are metres times ten.
        world_ = new CPhysicsWorld(0.1f, 30);
    }
    void TearDown() override {
        // Instances go while the world that holds their bodies still exists; the shared fixtures
        // go after both.
        for (CInstance* instance : instances_)
            delete instance;
        delete world_;
        PhysicsFixture_DeleteAll();
        Object_Init();
        InstanceWorld_Install(nullptr);
        ScriptHost_Install(nullptr);
        Physics_SetDrawHooks(saved_);
    }

    // Places an instance at a pixel position and gives it a body with the fixture's shape.
    // CreateObjectBody answers 0 on success. TearDown deletes the instance through instances_.
    CInstance* Bound(float x, float y, CPhysicsFixture* fixture, float ox = 0, float oy = 0) {
        auto* instance = new CInstance(x, y, 100000 + static_cast<int32_t>(instances_.size()), 0, false);
        instances_.push_back(instance);
        EXPECT_EQ(world_->CreateObjectBody(fixture, instance, ox, oy), 0);
        return instance;
    }

    // Half sizes are in metres here: Box(1, 1) at pixel 100 starts at pixel 90. With density 0 the
    // body is static.
    static CPhysicsFixture* Box(float hw, float hh, float density = 0) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetBoxShape(hw, hh);
        f->m_def.density = density;
        return f;
    }

    // Gives the kinds alone, so a test can assert the sequence before it indexes into the numbers
    // of single calls.
    static std::vector<std::string> Drawn() {
        std::vector<std::string> kinds;
        for (const Call& c : g_calls)
            kinds.push_back(c.what);
        return kinds;
    }

    QuietHost host_;
    PhysicsInstanceWorld instanceWorld_;
    PhysicsDrawHooks saved_;
    CPhysicsWorld* world_ = nullptr;
    std::vector<CInstance*> instances_;
};

using Kinds = std::vector<std::string>;

TEST_F(PhysicsDebug, ColourComponentsBecomeCappedBytes) {
    // The results fit a scale of 256 with the fraction cut off: 0.9 gives 230.4 and so 230, 0.3
    // gives 76.8 and so 76.
    EXPECT_EQ(PhysicsDebug_ColourByte(0.5f), 128);
    EXPECT_EQ(PhysicsDebug_ColourByte(0.9f), 230);
    EXPECT_EQ(PhysicsDebug_ColourByte(1.0f), 255);  // not 256 wrapped to 0
    EXPECT_EQ(PhysicsDebug_ColourByte(0.0f), 0);
    EXPECT_EQ(PhysicsDebug_ColourByte(0.3f), 76);

    world_->DebugRender()->DrawSegment(b2Vec2(1, 2), b2Vec2(3, 4), b2Color(0.5f, 0.9f, 1.0f));
    ASSERT_EQ(Drawn(), Kinds({"make", "colour", "line"}));
    EXPECT_EQ(g_calls[0].v, std::vector<float>({128, 230, 255}));
    EXPECT_EQ(g_calls[1].v[0], float(128 | 230 << 8 | 255 << 16));
    EXPECT_EQ(g_calls[2].v, std::vector<float>({10, 20, 30, 40}));
}

TEST_F(PhysicsDebug, SlotsDrawInPixels) {
    CPhysicsDebugRender* render = world_->DebugRender();
    const b2Color grey(0.5f, 0.5f, 0.5f);
    const b2Vec2 square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

    render->DrawPolygon(square, 4, grey);
    ASSERT_EQ(Drawn(), Kinds({"make", "colour", "line", "line", "line", "line"}));
    EXPECT_EQ(g_calls[5].v, std::vector<float>({0, 10, 0, 0}));  // the last vertex back to the first

    g_calls.clear();
    // A fan from the first vertex: corners 0, 1, 2 and then 0, 2, 3, so four vertices need two
    // triangles.
    render->DrawSolidPolygon(square, 4, grey);
    ASSERT_EQ(Drawn(), Kinds({"make", "colour", "triangle", "triangle"}));
    EXPECT_EQ(g_calls[2].v, std::vector<float>({0, 0, 10, 0, 10, 10, 0}));
    EXPECT_EQ(g_calls[3].v, std::vector<float>({0, 0, 10, 10, 0, 10, 0}));

    g_calls.clear();
    // Two vertices span no triangle, so the colour is still set but nothing is drawn.
    render->DrawSolidPolygon(square, 2, grey);
    EXPECT_EQ(Drawn(), Kinds({"make", "colour"}));

    g_calls.clear();
    // Centre (2, 3) and radius 0.5 become the pixel box 15 to 25 by 25 to 35. Both calls give the
    // same box; only the outline flag differs, and the axis of the solid circle adds no line.
    render->DrawCircle(b2Vec2(2, 3), 0.5f, grey);
    render->DrawSolidCircle(b2Vec2(2, 3), 0.5f, b2Vec2(1, 0), grey);
    ASSERT_EQ(Drawn(), Kinds({"make", "colour", "ellipse", "make", "colour", "ellipse"}));
    EXPECT_EQ(g_calls[2].v, std::vector<float>({15, 25, 25, 35, 1}));
    EXPECT_EQ(g_calls[5].v, std::vector<float>({15, 25, 25, 35, 0}));

    g_calls.clear();
    // The two axes use ready-made colours, so no make call appears: 255 is red in the low byte,
    // 16711680 is 255 in the blue byte. Each axis is 0.4 m long, hence 4 pixels.
    render->DrawTransform(b2Transform(b2Vec2(1, 1), b2Rot(0.0f)));
    ASSERT_EQ(Drawn(), Kinds({"colour", "line", "colour", "line"}));
    EXPECT_EQ(g_calls[0].v[0], 255.0f);
    EXPECT_EQ(g_calls[2].v[0], 16711680.0f);
    EXPECT_EQ(g_calls[1].v, std::vector<float>({10, 10, 14, 10}));
    EXPECT_EQ(g_calls[3].v, std::vector<float>({10, 10, 10, 14}));

    g_calls.clear();
    // The size is already in pixels and is not scaled: 4 round pixel (10, 10) gives a square from
    // 8 to 12.
    render->DrawPoint(b2Vec2(1, 1), 4.0f, grey);
    ASSERT_EQ(Drawn(), Kinds({"make", "colour", "triangle", "triangle"}));
    EXPECT_EQ(g_calls[2].v, std::vector<float>({8, 8, 12, 8, 12, 12, 0}));

    g_calls.clear();
    const b2Vec2 centres[] = {{1, 1}, {2, 2}};
    const PhysicsParticleColour colours[] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
    // Each particle sets its own colour and draws an outlined circle. The fourth colour component,
    // 40 and 80 here, does not reach the make call.
    render->DrawParticles(centres, 0.5f, colours, 2);
    ASSERT_EQ(Drawn(), Kinds({"make", "colour", "ellipse", "make", "colour", "ellipse"}));
    EXPECT_EQ(g_calls[3].v, std::vector<float>({50, 60, 70}));
    EXPECT_EQ(g_calls[5].v, std::vector<float>({15, 15, 25, 25, 1}));
}

TEST_F(PhysicsDebug, WorldFlagsMapToBox2DBits) {
    Bound(100, 100, Box(1, 1));
    // Bits 16 and 32 draw nothing for this world, alone or together.
    world_->DrawDebug(16);
    world_->DrawDebug(32);
    world_->DrawDebug(16 | 32);
    EXPECT_TRUE(g_calls.empty());

    // Shapes: the static box as a solid polygon of two triangles, in pixels.
    world_->DrawDebug(1);
    ASSERT_EQ(Drawn(), Kinds({"make", "colour", "triangle", "triangle"}));
    // The centre is at 10 m and the half size is 1 m, so the first corner is at 9 m, or 90 pixels.
    EXPECT_NEAR(g_calls[2].v[0], 90, 1e-3);
    EXPECT_NEAR(g_calls[2].v[1], 90, 1e-3);
    // The flags last for one DrawDebug call and are back at 0 afterwards, so one call's choice
    // cannot leak into the next.
    EXPECT_EQ(world_->DebugRender()->GetFlags(), 0u);

    // Centre of mass: the body's transform.
    g_calls.clear();
    // The body origin (100, 100) gets the same 4 pixel axes as DrawTransform draws.
    world_->DrawDebug(4);
    ASSERT_EQ(Drawn(), Kinds({"colour", "line", "colour", "line"}));
    EXPECT_EQ(g_calls[1].v, std::vector<float>({100, 100, 104, 100}));

    // Bounding boxes: an outline polygon of four lines.
    g_calls.clear();
    world_->DrawDebug(8);
    EXPECT_EQ(Drawn(), Kinds({"make", "colour", "line", "line", "line", "line"}));
}

TEST_F(PhysicsDebug, InstanceOutlinesFixturesAndJoints) {
    // A circle bound with an offset is drawn round the body origin.
    CPhysicsFixture* circle = PhysicsFixture_Create();
    circle->SetCircleShape(0.5f);
    // The offset of 20 puts the body origin at 80, left of the instance at 100. The radius of 5
    // pixels then spans 75 to 85.
    CInstance* ball = Bound(100, 100, circle, 20, 0);
    ball->m_pPhysicsBody->DebugDraw(10.0f);
    // No colour call comes with it: an instance's outline is drawn in whatever colour is current.
    ASSERT_EQ(Drawn(), Kinds({"ellipse"}));
    EXPECT_EQ(g_calls[0].v, std::vector<float>({75, 95, 85, 105, 1}));

    // A box turned a quarter: its vertices rotated by the body angle.
    g_calls.clear();
    CInstance* box = Bound(200, 100, Box(1, 0.5f, 1));
    box->m_pPhysicsBody->Body()->SetTransform(b2Vec2(20, 10), 3.1415927f / 2);
    box->m_pPhysicsBody->DebugDraw(10.0f);
    ASSERT_EQ(Drawn(), Kinds({"line", "line", "line", "line"}));
    // Vertex (-1, -0.5) turned a quarter is (0.5, -1).
    EXPECT_NEAR(g_calls[0].v[0], 205, 1e-3);
    // Adding the body position (20, 10) gives (20.5, 9), which is (205, 90) in pixels.
    EXPECT_NEAR(g_calls[0].v[1], 90, 1e-3);

    // Joints: a revolute cross at anchor A, a distance line between the anchors.
    b2RevoluteJointDef revolute;
    // The anchors are in metres, so (15, 10) is the middle of the cross at (150, 100), with arms
    // reaching 2 pixels each way.
    revolute.Initialize(ball->m_pPhysicsBody->Body(), box->m_pPhysicsBody->Body(), b2Vec2(15, 10));
    PhysicsJoint_Create(world_, &revolute, kJointRevolute);
    b2DistanceJointDef distance;
    distance.Initialize(ball->m_pPhysicsBody->Body(), box->m_pPhysicsBody->Body(), b2Vec2(8, 10), b2Vec2(20, 10));
    PhysicsJoint_Create(world_, &distance, kJointDistance);
    g_calls.clear();
    // Both joints have the box as body B, so drawing from the box alone finds them.
    box->m_pPhysicsBody->DrawJoints(10.0f);
    // Box2D lists the newest joint first.
    ASSERT_EQ(Drawn(), Kinds({"line", "line", "line"}));
    EXPECT_EQ(g_calls[0].v, std::vector<float>({80, 100, 200, 100}));
    EXPECT_EQ(g_calls[1].v, std::vector<float>({148, 98, 152, 102}));
    EXPECT_EQ(g_calls[2].v, std::vector<float>({148, 102, 152, 98}));
}

}  // namespace
