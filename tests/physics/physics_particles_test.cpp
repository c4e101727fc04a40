// The particle layer through the physics builtins, as scripts call them:
// creation and flags, groups and their slots, data bytes, drawing, and the
// simulated behaviours in a world stepped as a room steps it.
#include <box2d/b2_body.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "physics/particles/particle_layer.h"
#include "physics/particles/particle_system.h"
#include "physics/physics_builtins.h"
#include "physics/physics_fixture.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"
#include "runner/frame.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"

namespace {

class CapturingHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool) override { errors.push_back(text); }
    void Runner_ShowError(const char* text, bool) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

// Bytes as the buffer holds them, little-endian.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Bytes& S32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
};

class ParticleBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptHost_Install(&host_);
        savedOptions_ = Console_Options();
        Console_Options().headless = true;
        Object_Init();
        Builtin_FreeAll();
        Physics_RegisterFunctions();
        PhysicsParticles_Install(PhysicsParticles_Layer());
        room_ = new CRoom();
        room_->m_speed = 60;
        Run_SetCurrentRoom(room_);
    }

    void TearDown() override {
        PhysicsParticles_SetDrawHooks(PhysicsParticleDrawHooks{});
        delete room_->m_pPhysicsWorld;
        delete room_;
        Run_SetCurrentRoom(nullptr);
        for (int32_t b : buffers_)
            Buffer_Delete(b);
        Builtin_FreeAll();
        PhysicsFixture_DeleteAll();
        PhysicsParticles_Install(nullptr);
        Object_Init();
        ScriptHost_Install(nullptr);
        Console_Options() = savedOptions_;
    }

    // Scale 0.5: pixels and metres both exact in binary.
    CPhysicsWorld* MakeWorld(float scale = 0.5f, float gravity = 0.0f) {
        Call("physics_world_create", {scale});
        Call("physics_world_gravity", {0.0, gravity});
        return room_->m_pPhysicsWorld;
    }

    double Call(const char* name, std::vector<double> values) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        BuiltinFunction* entry = Builtin_Entry(index);
        if (entry == nullptr) return std::nan("");
        EXPECT_EQ(entry->argCount, static_cast<int>(values.size())) << name;
        std::vector<RValue> args(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            RValue_InitReal(&args[i], values[i]);
        RValue result;
        RValue_InitReal(&result, 12345.0);
        entry->routine(result, nullptr, nullptr, static_cast<int>(values.size()), args.data());
        return result.val;
    }

    double Create(double x, double y, double flags = 0, double colour = 0, double alpha = 1, double category = 0,
                  double vx = 0, double vy = 0) {
        return Call("physics_particle_create", {flags, x, y, vx, vy, colour, alpha, category});
    }

    void Begin(double x, double y, double flags = 0, double groupFlags = 0, double angle = 0, double angularSpeed = 0,
               double category = 0) {
        Call("physics_particle_group_begin",
             {flags, groupFlags, x, y, angle, 0, 0, angularSpeed, 0xFFFFFF, 1, 1, category});
    }

    int32_t NewBuffer(int32_t size = 256) {
        int32_t b = Buffer_Create(size, eBuffer_Grow, 1);
        buffers_.push_back(b);
        return b;
    }

    std::vector<uint8_t> Written(int32_t buffer, int32_t from, int32_t count) {
        IBuffer* b = Buffer_Get(buffer);
        return std::vector<uint8_t>(b->Data() + from, b->Data() + from + count);
    }

    void Steps(int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            room_->m_pPhysicsWorld->Step(60, false, room_);
    }

    CPhysicsParticleSystem* System() { return PhysicsParticles_System(room_->m_pPhysicsWorld); }

    CapturingHost host_;
    ConsoleOptions savedOptions_;
    CRoom* room_ = nullptr;
    std::vector<int32_t> buffers_;
};

// ---- Creation, flags and data ----

TEST_F(ParticleBuiltins, DataIsByteExactForEachFlagAndLeavesThePosition) {
    MakeWorld();
    // Colour 0x332211: red 0x11, green 0x22, blue 0x33.
    EXPECT_EQ(Create(12, -6, 1024 + 32, 0x332211, 1.0, 7, 3, 4), 0);
    EXPECT_EQ(Create(2.5, 40, 0, 0x0000FF, 1.5, -3), 1);
    const uint32_t colour0 = 0xFF112233u, colour1 = 0x7EFF0000u;  // alpha 1.5 gives 382 & 0xFF = 126
    struct Case {
        int flags;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {1, Bytes().U32(1056).U32(0)},
        {2, Bytes().F32(12).F32(-6).F32(2.5f).F32(40)},
        {4, Bytes().F32(3).F32(4).F32(0).F32(0)},
        {8, Bytes().U32(colour0).U32(colour1)},
        {16, Bytes().S32(7).S32(-3)},
        {31, Bytes()
                 .U32(1056)
                 .F32(12)
                 .F32(-6)
                 .F32(3)
                 .F32(4)
                 .U32(colour0)
                 .S32(7)
                 .U32(0)
                 .F32(2.5f)
                 .F32(40)
                 .F32(0)
                 .F32(0)
                 .U32(colour1)
                 .S32(-3)},
    };
    for (const Case& c : cases) {
        int32_t buffer = NewBuffer();
        Buffer_Get(buffer)->Seek(0, 4);
        EXPECT_EQ(Call("physics_particle_get_data", {double(buffer), double(c.flags)}), -1);
        EXPECT_EQ(Buffer_Get(buffer)->Position(), 4) << c.flags;
        EXPECT_EQ(Written(buffer, 4, static_cast<int32_t>(c.bytes.data.size())), c.bytes.data) << c.flags;
        // One particle: the second alone.
        int32_t one = NewBuffer();
        Call("physics_particle_get_data_particle", {1, double(one), double(c.flags)});
        size_t half = c.bytes.data.size() / 2;
        EXPECT_EQ(Written(one, 0, static_cast<int32_t>(half)),
                  std::vector<uint8_t>(c.bytes.data.begin() + static_cast<long>(half), c.bytes.data.end()))
            << c.flags;
        EXPECT_EQ(Buffer_Get(one)->Position(), 0);
    }
    // Outside the particles nothing is written.
    int32_t none = NewBuffer(8);
    Call("physics_particle_get_data_particle", {2, double(none), 1});
    Call("physics_particle_get_data_particle", {-1, double(none), 1});
    EXPECT_EQ(Written(none, 0, 8), std::vector<uint8_t>(8, 0));
    EXPECT_TRUE(host_.errors.empty());
    Call("physics_particle_get_data", {999, 1});
    EXPECT_EQ(host_.errors, std::vector<std::string>{"Illegal Buffer Index"});
}

TEST_F(ParticleBuiltins, EmptySystemWritesNothing) {
    MakeWorld();
    int32_t buffer = NewBuffer(16);
    Buffer_Get(buffer)->Seek(0, 3);
    Call("physics_particle_get_data", {double(buffer), 31});
    EXPECT_EQ(Buffer_Get(buffer)->Position(), 3);
    EXPECT_EQ(Written(buffer, 0, 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(Call("physics_particle_count", {}), 0);
}

TEST_F(ParticleBuiltins, AlphaBytesFollowTheIntegerConversion) {
    EXPECT_EQ(PhysicsParticles_AlphaByte(1.0), 255);
    EXPECT_EQ(PhysicsParticles_AlphaByte(1.5), 126);
    EXPECT_EQ(PhysicsParticles_AlphaByte(0.5), 127);
    EXPECT_EQ(PhysicsParticles_AlphaByte(-1.0), 1);  // -255 in two's complement
    EXPECT_EQ(PhysicsParticles_AlphaByte(1e30), 0);
    EXPECT_EQ(PhysicsParticles_AlphaByte(std::nan("")), 0);
}

TEST_F(ParticleBuiltins, MaximumCountRefusesCreation) {
    MakeWorld();
    EXPECT_EQ(Call("physics_particle_get_max_count", {}), 0);
    Call("physics_particle_set_max_count", {2});
    EXPECT_EQ(Create(0, 0), 0);
    EXPECT_EQ(Create(5, 0), 1);
    EXPECT_EQ(Create(10, 0), -1);
    EXPECT_EQ(Call("physics_particle_count", {}), 2);
}

TEST_F(ParticleBuiltins, SettingsDefaultsAndScale) {
    MakeWorld(0.1f);
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 5.0, 1e-5);  // 0.5 m
    EXPECT_EQ(Call("physics_particle_get_density", {}), 1);
    EXPECT_EQ(Call("physics_particle_get_damping", {}), 1);
    EXPECT_EQ(Call("physics_particle_get_gravity_scale", {}), 1);
    Call("physics_particle_set_radius", {2});
    EXPECT_NEAR(System()->Radius(), 0.2f, 1e-6);
    Call("physics_particle_set_radius", {-1});
    EXPECT_NEAR(System()->Radius(), 0.2f, 1e-6);
    Call("physics_particle_set_density", {3});
    Call("physics_particle_set_damping", {0.5});
    Call("physics_particle_set_gravity_scale", {-2});
    EXPECT_EQ(Call("physics_particle_get_density", {}), 3);
    EXPECT_EQ(Call("physics_particle_get_damping", {}), 0.5);
    EXPECT_EQ(Call("physics_particle_get_gravity_scale", {}), -2);
    // density x (0.75 x diameter)^2
    EXPECT_NEAR(System()->ParticleMass(), 3.0f * 0.3f * 0.3f, 1e-6);
}

TEST_F(ParticleBuiltins, FlagsByIndexAndByCategory) {
    MakeWorld();
    Create(0, 0, 0, 0, 1, 1);
    Create(10, 0, 0, 0, 1, 2);
    Create(20, 0, 0, 0, 1, 1);
    Call("physics_particle_set_flags", {1, 32});
    Call("physics_particle_set_flags", {3, 64});
    EXPECT_EQ(System()->Flags()[1], 32u);
    Call("physics_particle_set_category_flags", {1, 4});
    EXPECT_EQ((std::vector<uint32_t>{System()->Flags()[0], System()->Flags()[1], System()->Flags()[2]}),
              (std::vector<uint32_t>{4, 32, 4}));
    Call("physics_particle_set_category_flags", {0, 128});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(System()->Flags()[i], 128u);
    // Flags no 64-bit integer holds convert to the minimum, whose low bits are 0.
    Call("physics_particle_set_flags", {0, 1e30});
    EXPECT_EQ(System()->Flags()[0], 0u);
    Call("physics_particle_set_flags", {1, -1e30});
    EXPECT_EQ(System()->Flags()[1], 0u);
    Call("physics_particle_set_flags", {2, 4294967296.0 + 36});
    EXPECT_EQ(System()->Flags()[2], 36u);
}

TEST_F(ParticleBuiltins, DestroyedParticlesCountUntilTheNextStep) {
    MakeWorld();
    for (int i = 0; i < 4; ++i)
        Create(i * 10, 0, 0, 0, 1, i + 1);
    Call("physics_particle_delete", {1});
    EXPECT_EQ(Call("physics_particle_count", {}), 4);
    Steps(1);
    EXPECT_EQ(Call("physics_particle_count", {}), 3);
    EXPECT_EQ((std::vector<int32_t>{System()->UserData()[0], System()->UserData()[1], System()->UserData()[2]}),
              (std::vector<int32_t>{1, 3, 4}));
}

TEST_F(ParticleBuiltins, RegionsDeleteWhatTheyHold) {
    MakeWorld();
    // A row at x = 0, 10, ..., 90 px.
    for (int i = 0; i < 10; ++i)
        Create(i * 10, 0);
    Call("physics_particle_delete_region_circle", {10, 0, 6});   // 10
    Call("physics_particle_delete_region_box", {40, 0, 11, 2});  // 30, 40, 50
    const float poly[] = {65, -5, 85, -5, 85, 5, 65, 5};
    PhysicsParticles()->DeleteRegionPolygon(room_->m_pPhysicsWorld, poly, 4);  // 70, 80
    const float line[] = {0, 0, 50, 0, 90, 0};
    PhysicsParticles()->DeleteRegionPolygon(room_->m_pPhysicsWorld, line, 3);  // no area: nothing
    Steps(1);
    std::vector<float> xs;
    for (int i = 0; i < System()->Count(); ++i)
        xs.push_back(System()->Positions()[i].x * 2.0f);
    EXPECT_EQ(xs, (std::vector<float>{0, 20, 60, 90}));
}

// ---- Groups ----

TEST_F(ParticleBuiltins, GroupSlotsGrowAndReuseGaps) {
    MakeWorld();
    Begin(0, 0);
    Call("physics_particle_group_circle", {1});
    std::vector<double> slots;
    for (int i = 0; i < 7; ++i)
        slots.push_back(Call("physics_particle_group_end", {}));
    EXPECT_EQ(slots, (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    Call("physics_particle_group_delete", {1});
    Call("physics_particle_group_delete", {4});
    EXPECT_EQ(Call("physics_particle_group_count", {1}), 0);
    EXPECT_EQ(Call("physics_particle_group_end", {}), 1);
    EXPECT_EQ(Call("physics_particle_group_end", {}), 4);
    EXPECT_EQ(Call("physics_particle_group_end", {}), 7);
}

TEST_F(ParticleBuiltins, GroupShapesFillTheGrid) {
    MakeWorld();
    // Radius 0.25 px: 0.125 m, spacing 0.1875 m.
    Call("physics_particle_set_radius", {0.25});
    Begin(0, 0);
    Call("physics_particle_group_box", {0, 0});
    double zero = Call("physics_particle_group_end", {});
    Call("physics_particle_group_box", {1, 1});
    double one = Call("physics_particle_group_end", {});
    // A box of half extent 1 px (0.5 m) holds -0.375 .. 0.375: 5 x 5 points.
    EXPECT_EQ(Call("physics_particle_group_count", {zero}), 25);
    EXPECT_EQ(Call("physics_particle_group_count", {one}), 25);
    // A second end reuses the definition.
    double again = Call("physics_particle_group_end", {});
    EXPECT_EQ(Call("physics_particle_group_count", {again}), 25);
    EXPECT_EQ(Call("physics_particle_count", {}), 75);

    // Eight points of a square; a ninth far out is ignored.
    Call("physics_particle_group_polygon", {});
    const double pts[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    for (const auto& p : pts)
        Call("physics_particle_group_add_point", {p[0], p[1]});
    Call("physics_particle_group_add_point", {50, 50});
    double poly = Call("physics_particle_group_end", {});
    EXPECT_EQ(Call("physics_particle_group_count", {poly}), 25);

    // Fewer than three points, or points on a line, make no group.
    Call("physics_particle_group_polygon", {});
    Call("physics_particle_group_add_point", {0, 0});
    Call("physics_particle_group_add_point", {5, 0});
    EXPECT_EQ(Call("physics_particle_group_end", {}), -1);
    Call("physics_particle_group_add_point", {10, 0});
    EXPECT_EQ(Call("physics_particle_group_end", {}), -1);
    EXPECT_EQ(Call("physics_particle_count", {}), 100);
}

// Groups fill their shape with the points of a grid at 0.75 diameters in
// the shape's own frame, on the boundary included. At scale 0.5 and the
// default radius of 1 px (0.5 m) the spacing is 0.75 m; the counts were
// worked out with exact fractions in Python.
TEST_F(ParticleBuiltins, GroupFillCountsFollowTheGrid) {
    MakeWorld();
    ASSERT_EQ(Call("physics_particle_get_radius", {}), 1);
    struct Case {
        const char* shape;
        std::vector<double> values;  // box: half extents; circle: radius; polygon: points
        double angle;
        int32_t count;
    };
    const std::vector<Case> cases = {
        {"box", {3, 3}, 0, 25},
        {"box", {3, 3}, 30, 25},
        {"box", {2, 1}, 0, 3},
        {"box", {0, 0}, 0, 1},
        {"box", {10, 4}, 0, 65},
        {"circle", {3}, 0, 13},
        {"circle", {5}, 0, 37},
        {"circle", {-5}, 45, 37},
        {"circle", {1}, 0, 1},
        {"polygon", {0, 0, 6, 0, 0, 6}, 0, 15},
        {"polygon", {0, -4, 4, 0, 0, 4, -4, 0}, 0, 13},
        {"polygon", {2, 2, 8, 2, 8, 5, 2, 5}, 90, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " of " + std::to_string(c.values[0]) + " at " + std::to_string(c.angle));
        Begin(40, 20, 0, 0, c.angle);
        if (std::string(c.shape) == "box") {
            Call("physics_particle_group_box", {c.values[0], c.values[1]});
        } else if (std::string(c.shape) == "circle") {
            Call("physics_particle_group_circle", {c.values[0]});
        } else {
            Call("physics_particle_group_polygon", {});
            for (size_t i = 0; i + 1 < c.values.size(); i += 2)
                Call("physics_particle_group_add_point", {c.values[i], c.values[i + 1]});
        }
        double group = Call("physics_particle_group_end", {});
        EXPECT_EQ(Call("physics_particle_group_count", {group}), c.count);
        Call("physics_particle_group_delete", {group});
        Steps(1);
    }
}

TEST_F(ParticleBuiltins, GroupReadOutsAndJoin) {
    MakeWorld();
    Call("physics_particle_set_radius", {0.25});
    Begin(10, 20, 0, 1);
    Call("physics_particle_group_box", {1, 1});
    double a = Call("physics_particle_group_end", {});
    Create(100, 100);
    Begin(-10, 4, 0, 2);
    double b = Call("physics_particle_group_end", {});
    float m = 1.0f * 0.1875f * 0.1875f;
    EXPECT_NEAR(Call("physics_particle_group_get_mass", {a}), 25 * m, 1e-5);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {a}), 10, 1e-4);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_y", {a}), 20, 1e-4);
    EXPECT_NEAR(Call("physics_particle_group_get_x", {b}), -10, 1e-4);
    // Inertia: m x the sum of squared distances, 2 x 5 x (0.375^2 + 0.1875^2) x 2 per axis.
    double sum = 0;
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            sum += (i * i + j * j) * 0.1875 * 0.1875;
    EXPECT_NEAR(Call("physics_particle_group_get_inertia", {a}), m * sum, 1e-5);
    EXPECT_EQ(Call("physics_particle_get_group_flags", {a}), 1);
    Call("physics_particle_set_group_flags", {a, 0});
    EXPECT_EQ(Call("physics_particle_get_group_flags", {a}), 0);

    Call("physics_particle_group_join", {a, b});
    EXPECT_EQ(Call("physics_particle_group_count", {a}), 50);
    EXPECT_EQ(Call("physics_particle_group_count", {b}), 0);
    EXPECT_EQ(Call("physics_particle_get_group_flags", {b}), 0);
    // The lone particle now follows the joined group.
    EXPECT_EQ(System()->GroupOf(50), nullptr);
    EXPECT_NEAR(System()->Positions()[50].x, 50.0f, 1e-5);
    int32_t first = -1, count = 0;
    ASSERT_TRUE(PhysicsParticles()->GroupRange(room_->m_pPhysicsWorld, int32_t(a), &first, &count));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 50);
    // Group data: the group's particles only.
    int32_t buffer = NewBuffer();
    Call("physics_particle_group_get_data", {a, double(buffer), 1});
    EXPECT_EQ(Buffer_Get(buffer)->Position(), 0);
    Call("physics_particle_group_delete", {a});
    Steps(1);
    EXPECT_EQ(Call("physics_particle_count", {}), 1);
    EXPECT_EQ(Call("physics_particle_group_get_mass", {a}), 0);
}

// ---- Drawing ----

struct DrawLog {
    int32_t allocations = 0;
    int32_t texture = -2;
    std::vector<PhysicsParticleVertex> vertices;
};
DrawLog g_draw;

PhysicsParticleDrawHooks FakeDrawHooks() {
    PhysicsParticleDrawHooks hooks;
    hooks.spriteFrame = [](int32_t sprite, int32_t frame, PhysicsParticleFrame* out) {
        if (sprite != 3 || frame != 0) return false;
        out->xOrigin = 4;
        out->yOrigin = 2;
        out->sourceX = 16;
        out->sourceY = 32;
        out->sourceWidth = 8;
        out->sourceHeight = 4;
        out->targetX = 1;
        out->targetY = 0;
        out->targetWidth = 8;
        out->targetHeight = 0;  // drawn as 1
        out->texture = 5;
        return true;
    };
    hooks.texture = [](int32_t texture, float* w, float* h) {
        if (texture != 5) return false;
        *w = 1.0f / 64.0f;
        *h = 1.0f / 128.0f;
        return true;
    };
    hooks.allocVertices = [](int32_t texture, int32_t count) {
        ++g_draw.allocations;
        g_draw.texture = texture;
        g_draw.vertices.assign(static_cast<size_t>(count), PhysicsParticleVertex{});
        return g_draw.vertices.data();
    };
    hooks.depth = [] { return 7.0f; };
    return hooks;
}

TEST_F(ParticleBuiltins, DrawMakesSixVerticesPerParticleInOneRequest) {
    MakeWorld();
    PhysicsParticles_SetDrawHooks(FakeDrawHooks());
    Create(100, 50, 0, 0x332211, 0.5, 1);  // flag word 0: drawn under any mask
    Create(200, 50, 32, 0x0000FF, 1, 2);   // viscous
    Create(300, 50, 64, 0x00FF00, 1, 2);   // powder: not in the mask
    g_draw = DrawLog{};
    Call("physics_particle_draw", {32, 0, 3, 0});
    ASSERT_EQ(g_draw.allocations, 1);
    EXPECT_EQ(g_draw.texture, 5);
    ASSERT_EQ(g_draw.vertices.size(), 12u);
    // left = 100 + (1 - 4), top = 50 + (0 - 2), right = left + 8, bottom = top + 1
    const float xs[6] = {97, 105, 105, 105, 97, 97}, ys[6] = {48, 48, 49, 49, 49, 48};
    const float us[6] = {0.25f, 0.375f, 0.375f, 0.375f, 0.25f, 0.25f};
    const float vs[6] = {0.25f, 0.25f, 0.28125f, 0.28125f, 0.28125f, 0.25f};
    for (int k = 0; k < 6; ++k) {
        const PhysicsParticleVertex& v = g_draw.vertices[static_cast<size_t>(k)];
        EXPECT_EQ(v.x, xs[k]) << k;
        EXPECT_EQ(v.y, ys[k]) << k;
        EXPECT_EQ(v.z, 7.0f);
        EXPECT_EQ(v.u, us[k]) << k;
        EXPECT_EQ(v.v, vs[k]) << k;
        EXPECT_EQ(v.colour, 0x7F112233u);
        EXPECT_EQ(g_draw.vertices[static_cast<size_t>(6 + k)].x, xs[k] + 100);
        EXPECT_EQ(g_draw.vertices[static_cast<size_t>(6 + k)].colour, 0xFFFF0000u);
    }
    // A category picks its particles; no particle, no sprite or no frame draws nothing.
    g_draw = DrawLog{};
    Call("physics_particle_draw", {0, 1, 3, 0});
    EXPECT_EQ(g_draw.vertices.size(), 6u);
    g_draw = DrawLog{};
    Call("physics_particle_draw", {0, 9, 3, 0});
    Call("physics_particle_draw", {32, 0, 4, 0});
    Call("physics_particle_draw", {32, 0, 3, 1});
    EXPECT_EQ(g_draw.allocations, 0);
}

TEST_F(ParticleBuiltins, DrawExtScalesRotatesAndColoursAlike) {
    MakeWorld();
    PhysicsParticles_SetDrawHooks(FakeDrawHooks());
    Create(100, 50, 0, 0x332211, 0.2, 1);
    g_draw = DrawLog{};
    // Alpha 1.5 saturates to 255 here; the colour's red and blue swap places.
    Call("physics_particle_draw_ext", {0, 0, 3, 0, 2, 3, 0, 0x332211, 1.5});
    ASSERT_EQ(g_draw.vertices.size(), 6u);
    EXPECT_EQ(g_draw.vertices[0].colour, 0xFF112233u);
    EXPECT_EQ(g_draw.vertices[0].x, 100 - 6);  // (1 - 4) x 2
    EXPECT_EQ(g_draw.vertices[0].y, 50 - 6);   // (0 - 2) x 3
    EXPECT_EQ(g_draw.vertices[2].x, 100 - 6 + 16);
    EXPECT_EQ(g_draw.vertices[2].y, 50 - 6 + 3);
    g_draw = DrawLog{};
    Call("physics_particle_draw_ext", {0, 0, 3, 0, 1, 1, 90, 0, -1});
    ASSERT_EQ(g_draw.vertices.size(), 6u);
    EXPECT_EQ(g_draw.vertices[0].colour, 0x00000000u);
    // (dx, dy) = (-3, -2) turned by 90 degrees: (dx cos + dy sin, dy cos - dx sin) = (-2, 3).
    EXPECT_NEAR(g_draw.vertices[0].x, 98, 1e-4);
    EXPECT_NEAR(g_draw.vertices[0].y, 53, 1e-4);
}

// ---- Behaviour ----

TEST_F(ParticleBuiltins, ALoneParticleFallsAsABodyDoes) {
    CPhysicsWorld* world = MakeWorld(0.1f, 10);
    Create(100, 100);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(50.0f, 10.0f);
    b2Body* body = world->World()->CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.05f;
    body->CreateFixture(&circle, 1.0f);
    Steps(60);
    float particleY = System()->Positions()[0].y;
    float bodyY = body->GetPosition().y;
    EXPECT_NEAR(particleY - 10.0f, bodyY - 10.0f, 1e-3);
    EXPECT_GT(particleY - 10.0f, 4.0f);  // about g t^2 / 2
    EXPECT_NEAR(System()->Velocities()[0].y, body->GetLinearVelocity().y, 1e-3);
}

// A static chain tank: floor at y = 10 m from x = 0 to 10 m, walls up to y = -10.
b2Body* Tank(b2World* world) {
    b2BodyDef def;
    b2Body* body = world->CreateBody(&def);
    b2Vec2 points[4] = {b2Vec2(0, -10), b2Vec2(0, 10), b2Vec2(10, 10), b2Vec2(10, -10)};
    b2ChainShape chain;
    chain.CreateChain(points, 4, points[0], points[3]);
    body->CreateFixture(&chain, 0.0f);
    return body;
}

TEST_F(ParticleBuiltins, WaterPouredIntoATankSettlesWithoutLeaking) {
    CPhysicsWorld* world = MakeWorld(0.1f, 10);
    Tank(world->World());
    Call("physics_particle_set_radius", {1.5});  // 0.15 m
    Begin(50, 30, 0, 0, 0, 0);
    Call("physics_particle_group_box", {40, 20});
    double group = Call("physics_particle_group_end", {});
    int32_t count = int32_t(Call("physics_particle_group_count", {group}));
    ASSERT_GT(count, 300);
    Steps(360);
    EXPECT_EQ(System()->Count(), count);
    float top = 10.0f, speed = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        b2Vec2 p = System()->Positions()[i];
        EXPECT_GT(p.x, 0.0f);
        EXPECT_LT(p.x, 10.0f);
        EXPECT_LT(p.y, 10.0f);
        top = std::min(top, p.y);
        speed = std::max(speed, System()->Velocities()[i].Length());
    }
    // Settled: spread over the floor, no longer falling fast.
    EXPECT_GT(top, 7.0f);
    EXPECT_LT(speed, 2.0f);
}

TEST_F(ParticleBuiltins, WallParticlesStay) {
    MakeWorld(0.1f, 10);
    Create(100, 100, 4);
    Create(100, 80, 0);
    Steps(30);
    EXPECT_EQ(System()->Positions()[0], b2Vec2(10.0f, 10.0f));
    EXPECT_GT(System()->Positions()[1].y, 8.0f);
}

// Scripts can place particles at NaN, at infinity or absurdly far away. The
// edge cast answers such motion with a NaN fraction and the polygon cast
// then asserts; these particles must meet nothing while the others still
// land on the tank's floor.
TEST_F(ParticleBuiltins, NonFiniteAndFarParticlesMeetNoFixture) {
    CPhysicsWorld* world = MakeWorld(0.1f, 10);
    Tank(world->World());
    b2BodyDef def;
    def.position.Set(5.0f, 9.0f);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    world->World()->CreateBody(&def)->CreateFixture(&box, 0.0f);
    const double nan = std::nan(""), inf = HUGE_VAL;
    Create(20, 50);
    Create(nan, nan);
    Create(nan, 50);
    Create(inf, -inf);
    Create(30, 50, 0, 0, 1, 0, 1e30, -1e30);
    Create(1e30, 1e30);
    Steps(120);
    float y = System()->Positions()[0].y;
    EXPECT_LE(y, 10.0f);
    EXPECT_GT(y, 9.5f);
}

TEST_F(ParticleBuiltins, RigidGroupKeepsItsShapeAndReportsItsAngle) {
    MakeWorld(0.1f, 0);
    Call("physics_particle_set_radius", {2});
    // 90 degrees a second, not negated.
    Begin(100, 100, 0, 2, 0, 90);
    Call("physics_particle_group_box", {20, 10});
    double group = Call("physics_particle_group_end", {});
    int32_t n = int32_t(Call("physics_particle_group_count", {group}));
    ASSERT_GT(n, 10);
    auto span = [this, n] { return (System()->Positions()[n - 1] - System()->Positions()[0]).Length(); };
    float before = span();
    Steps(60);
    EXPECT_NEAR(span(), before, 1e-3 * before);
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {group}), 90, 1.0);
    EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", {group}), 90, 1.0);
    EXPECT_NEAR(Call("physics_particle_group_get_x", {group}), 100, 0.5);
}

TEST_F(ParticleBuiltins, RigidGroupLandsOnTheFloorWhole) {
    CPhysicsWorld* world = MakeWorld(0.1f, 10);
    Tank(world->World());
    Call("physics_particle_set_radius", {2});
    Begin(50, 50, 0, 2, 0, 0);
    Call("physics_particle_group_box", {20, 10});
    double group = Call("physics_particle_group_end", {});
    int32_t n = int32_t(Call("physics_particle_group_count", {group}));
    float before = (System()->Positions()[n - 1] - System()->Positions()[0]).Length();
    Steps(120);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_LT(System()->Positions()[i].y, 10.0f);
    EXPECT_NEAR((System()->Positions()[n - 1] - System()->Positions()[0]).Length(), before, 1e-2);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_y", {group}), 0, 1.0);
}

// A dynamic 1 m box dropped from y = 2 m; where it is after some steps.
float DropBox(CPhysicsWorld* world, int32_t steps, CRoom* room) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(5.0f, 2.0f);
    b2Body* body = world->World()->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    body->CreateFixture(&box, 0.5f);
    for (int32_t i = 0; i < steps; ++i)
        world->Step(60, false, room);
    return body->GetPosition().y;
}

TEST_F(ParticleBuiltins, ABoxDroppedIntoWaterIsSlowed) {
    CPhysicsWorld* world = MakeWorld(0.1f, 10);
    Tank(world->World());
    float dry = DropBox(world, 90, room_);
    delete room_->m_pPhysicsWorld;
    room_->m_pPhysicsWorld = nullptr;

    world = MakeWorld(0.1f, 10);
    Tank(world->World());
    Call("physics_particle_set_radius", {1.5});
    Begin(50, 75, 0, 0);
    Call("physics_particle_group_box", {49, 24});
    Call("physics_particle_group_end", {});
    Steps(30);
    float wet = DropBox(world, 90, room_);
    // The dry box has reached the floor; the wet one is held up.
    EXPECT_GT(dry, 9.0f);
    EXPECT_LT(wet, dry - 0.5f);
}

// ---- Particle kinds over many steps ----

// Spread of particles about their centre: the ratio of the long axis to the
// short one of their second moments (1 for a round or square cloud), and
// their root-mean-square distance from the centre.
struct Spread {
    double aspect;
    double rms;
};
Spread SpreadOf(const b2Vec2* p, int32_t first, int32_t end) {
    double n = end - first, cx = 0, cy = 0;
    for (int32_t i = first; i < end; ++i) {
        cx += p[i].x;
        cy += p[i].y;
    }
    cx /= n;
    cy /= n;
    double xx = 0, yy = 0, xy = 0;
    for (int32_t i = first; i < end; ++i) {
        double dx = p[i].x - cx, dy = p[i].y - cy;
        xx += dx * dx;
        yy += dy * dy;
        xy += dx * dy;
    }
    double t = xx + yy, d = std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy);
    return {std::sqrt((t + d) / (t - d)), std::sqrt(t / n)};
}

// Radius 1.5 px at 0.1 m a pixel: particles 0.3 m across, 0.225 m apart in
// groups.
class ParticleKinds : public ParticleBuiltins {
protected:
    CPhysicsWorld* KindWorld(float gravity) {
        delete room_->m_pPhysicsWorld;
        room_->m_pPhysicsWorld = nullptr;
        CPhysicsWorld* world = MakeWorld(0.1f, gravity);
        Call("physics_particle_set_radius", {1.5});
        return world;
    }
    double BoxGroup(double flags, double groupFlags, double x, double y, double halfWidth, double halfHeight,
                    double vx = 0, double vy = 0, double strength = 1) {
        Call("physics_particle_group_begin", {flags, groupFlags, x, y, 0, vx, vy, 0, 0xFFFFFF, 1, strength, 0});
        Call("physics_particle_group_box", {halfWidth, halfHeight});
        return Call("physics_particle_group_end", {});
    }
    std::vector<b2Vec2> Positions() const {
        CPhysicsParticleSystem* system = PhysicsParticles_System(room_->m_pPhysicsWorld);
        return std::vector<b2Vec2>(system->Positions(), system->Positions() + system->Count());
    }
};

// Pairs of touching spring particles keep their distances through a fall
// onto the floor, where water's neighbours scatter; a group strength of 0
// holds nothing.
TEST_F(ParticleKinds, SpringGroupsKeepTheirPairDistances) {
    struct Case {
        uint32_t flags;
        double strength;
        bool kept;
    };
    const Case cases[] = {{kParticleSpring, 1, true}, {kParticleWater, 1, false}, {kParticleSpring, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " strength " + std::to_string(c.strength));
        CPhysicsWorld* world = KindWorld(10);
        Tank(world->World());
        BoxGroup(c.flags, 0, 50, 50, 10, 10, 0, 0, c.strength);
        std::vector<b2Vec2> rest = Positions();
        std::vector<std::pair<size_t, size_t>> touching;
        for (size_t i = 0; i < rest.size(); ++i)
            for (size_t j = i + 1; j < rest.size(); ++j)
                if ((rest[i] - rest[j]).Length() < 0.3f) touching.emplace_back(i, j);
        ASSERT_EQ(touching.size(), 144u);  // 9 x 9 particles, 2 x 8 x 9 neighbours
        EXPECT_EQ(System()->Pairs().size(), c.flags == kParticleSpring ? 144u : 0u);
        Steps(240);
        std::vector<b2Vec2> now = Positions();
        double change = 0;
        for (const auto& [i, j] : touching) {
            double r0 = (rest[i] - rest[j]).Length(), r1 = (now[i] - now[j]).Length();
            change += std::fabs(r1 - r0) / r0;
        }
        change /= static_cast<double>(touching.size());
        if (c.kept) {
            EXPECT_LT(change, 0.1);
        } else {
            EXPECT_GT(change, 1.0);
        }
    }
}

// An elastic box thrown at the floor gives and springs back to its square;
// water flattens into a puddle.
TEST_F(ParticleKinds, ElasticBoxesSpringBackAfterAHit) {
    for (uint32_t flags : {uint32_t(kParticleElastic), uint32_t(kParticleWater)}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        CPhysicsWorld* world = KindWorld(10);
        Tank(world->World());
        BoxGroup(flags, 0, 50, 50, 10, 10, 0, 60);
        int32_t n = System()->Count();
        EXPECT_NEAR(SpreadOf(System()->Positions(), 0, n).aspect, 1.0, 1e-3);
        if (flags == kParticleElastic) {
            EXPECT_GT(System()->Triads().size(), 100u);
        }
        double most = 0;
        for (int step = 0; step < 300; ++step) {
            Steps(1);
            most = std::max(most, SpreadOf(System()->Positions(), 0, n).aspect);
        }
        double last = SpreadOf(System()->Positions(), 0, n).aspect;
        // Flattened to more than twice as wide as high on landing, it comes
        // back to a box that sags a little under its own weight.
        if (flags == kParticleElastic) {
            EXPECT_GT(most, 2.0);
            EXPECT_LT(last, 1.5);
        } else {
            EXPECT_GT(last, 5.0);
        }
    }
}

// Without gravity, a tensile rectangle pulls itself round and stays
// together; water at rest in the grid does nothing.
TEST_F(ParticleKinds, TensileDropsRoundUp) {
    for (uint32_t flags : {uint32_t(kParticleTensile), uint32_t(kParticleWater)}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        KindWorld(0);
        BoxGroup(flags, 0, 50, 50, 20, 8);
        int32_t n = System()->Count();
        Spread before = SpreadOf(System()->Positions(), 0, n);
        EXPECT_NEAR(before.aspect, 2.449, 1e-3);  // 17 x 7 points, sqrt((17^2 - 1) / (7^2 - 1))
        Steps(900);
        Spread after = SpreadOf(System()->Positions(), 0, n);
        if (flags == kParticleTensile) {
            EXPECT_LT(after.aspect, 1.1);
            // Round, and as compact: a disc of the same particles.
            EXPECT_LT(after.rms, before.rms);
        } else {
            EXPECT_NEAR(after.aspect, before.aspect, 0.01);
        }
    }
}

// Two overlapping particles, red and blue: with the colour-mixing flag on
// both they meet at purple within a step; otherwise both keep their colours.
TEST_F(ParticleKinds, ColourMixingParticlesConvergeToAShareColour) {
    struct Case {
        uint32_t redFlags, blueFlags;
        std::set<uint32_t> colours;  // ARGB as the data builtin writes them
    };
    const uint32_t mixing = kParticleColourMixing;
    const Case cases[] = {
        {mixing, mixing, {0xFF7F007Fu, 0xFF800080u}},
        {mixing, 0, {0xFFFF0000u, 0xFF0000FFu}},
        {0, 0, {0xFFFF0000u, 0xFF0000FFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.redFlags) + " and " + std::to_string(c.blueFlags));
        KindWorld(0);
        // Red in the engine colour's low byte; 1 px apart, a third of a diameter.
        Create(50, 50, c.redFlags, 0x0000FF);
        Create(51, 50, c.blueFlags, 0xFF0000);
        for (int step = 0; step < 5; ++step) {
            Steps(1);
            std::set<uint32_t> colours;
            for (int32_t i = 0; i < 2; ++i) {
                const ParticleColour& k = System()->Colours()[i];
                colours.insert((uint32_t(k.a) << 24) | (uint32_t(k.r) << 16) | (uint32_t(k.g) << 8) | k.b);
            }
            EXPECT_EQ(colours, c.colours) << "step " << step;
        }
    }
}

// A one-particle-thick wall whose particles lie three of the water's
// diameters apart: water thrown at it passes through a plain wall, while
// barrier pairs between the wall's particles hold it.
TEST_F(ParticleKinds, BarriersHoldWaterThatPassesAPlainWall) {
    for (uint32_t flags : {uint32_t(kParticleWall | kParticleBarrier), uint32_t(kParticleWall)}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        KindWorld(0);
        // Made at radius 2 px: 0.3 m apart, close enough to pair up.
        Call("physics_particle_set_radius", {2});
        BoxGroup(flags, 0, 50, 50, 0.5, 60);
        int32_t walls = System()->Count();
        ASSERT_EQ(walls, 41);
        EXPECT_EQ(System()->Pairs().size(), (flags & kParticleBarrier) != 0 ? 40u : 0u);
        Call("physics_particle_set_radius", {0.5});
        BoxGroup(kParticleWater, 0, 30, 50, 8, 20, 30, 0);
        int32_t n = System()->Count();
        Steps(120);
        int32_t past = 0;
        for (int32_t i = walls; i < n; ++i)
            if (System()->Positions()[i].x > 5.0f) ++past;
        if ((flags & kParticleBarrier) != 0) {
            EXPECT_EQ(past, 0);
        } else {
            EXPECT_GT(past, (n - walls) * 9 / 10);
        }
        // The wall stays where it was.
        EXPECT_EQ(System()->Positions()[0].x, 5.0f);
    }
}

// A column in a tank narrower than a fifth of its height: static pressure
// finds the pressure that holds its weight, and the column stands still;
// water keeps bouncing on its own compression.
TEST_F(ParticleKinds, StaticPressureColumnsStandStill) {
    for (uint32_t flags : {uint32_t(kParticleStaticPressure), uint32_t(kParticleWater)}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        CPhysicsWorld* world = KindWorld(10);
        b2BodyDef def;
        b2Body* tank = world->World()->CreateBody(&def);
        b2Vec2 points[4] = {b2Vec2(0, -10), b2Vec2(0, 10), b2Vec2(1.2f, 10), b2Vec2(1.2f, -10)};
        b2ChainShape chain;
        chain.CreateChain(points, 4, points[0], points[3]);
        tank->CreateFixture(&chain, 0.0f);
        BoxGroup(flags, 0, 6, 70, 5, 30);
        int32_t n = System()->Count();
        ASSERT_EQ(n, 135);
        Steps(300);
        float highest = 10.0f, lowest = 0.0f, fastest = 0.0f;
        for (int step = 0; step < 60; ++step) {
            Steps(1);
            float top = 10.0f;
            for (int32_t i = 0; i < n; ++i) {
                top = std::min(top, System()->Positions()[i].y);
                fastest = std::max(fastest, System()->Velocities()[i].Length());
            }
            highest = std::min(highest, top);
            lowest = std::max(lowest, top);
        }
        if (flags == kParticleStaticPressure) {
            EXPECT_LT(lowest - highest, 0.3f);
            EXPECT_LT(fastest, 0.6f);
        } else {
            EXPECT_GT(lowest - highest, 0.6f);
            EXPECT_GT(fastest, 1.0f);
        }
    }
}

// Water thrown at a rigid box: a solid group pushes out what gets into it.
TEST_F(ParticleKinds, SolidGroupsKeepOtherParticlesOut) {
    for (uint32_t groupFlags : {uint32_t(kParticleGroupRigid | kParticleGroupSolid), uint32_t(kParticleGroupRigid)}) {
        SCOPED_TRACE("group flags " + std::to_string(groupFlags));
        KindWorld(0);
        BoxGroup(kParticleWater, groupFlags, 60, 50, 10, 10);
        int32_t box = System()->Count();
        BoxGroup(kParticleWater, 0, 35, 50, 10, 8, 60, 0);
        int32_t n = System()->Count();
        int32_t most = 0;
        for (int step = 0; step < 90; ++step) {
            Steps(1);
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
            for (int32_t i = 0; i < box; ++i) {
                b2Vec2 p = System()->Positions()[i];
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
            int32_t inside = 0;
            for (int32_t i = box; i < n; ++i) {
                b2Vec2 p = System()->Positions()[i];
                if (p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1) ++inside;
            }
            most = std::max(most, inside);
        }
        if ((groupFlags & kParticleGroupSolid) != 0) {
            EXPECT_EQ(most, 0);
        } else {
            EXPECT_GT(most, 2);
        }
    }
}

// One row sliding along another at rest: viscous rows drag each other
// along, water rows slide.
TEST_F(ParticleKinds, ViscousLayersDragEachOther) {
    for (uint32_t flags : {uint32_t(kParticleViscous), uint32_t(kParticleWater)}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        KindWorld(0);
        double moving = BoxGroup(flags, 0, 50, 47.75, 20, 2, 20, 0);
        double resting = BoxGroup(flags, 0, 50, 50, 20, 2);
        Steps(60);
        double difference =
            Call("physics_particle_group_get_vel_x", {moving}) - Call("physics_particle_group_get_vel_x", {resting});
        if (flags == kParticleViscous) {
            EXPECT_LT(difference, 12.0);
        } else {
            EXPECT_GT(difference, 16.0);
        }
    }
}

// Pairs and triads join touching particles of a group as it is made, and
// those across the seam when groups join; deleted particles take theirs
// along and the rest keep naming the same particles.
TEST_F(ParticleBuiltins, ConnectionsFollowJoinsAndDeletions) {
    struct Case {
        uint32_t flags;
        size_t each, joined;  // pairs or triads of one 3 x 3 group, and of the two joined
    };
    const Case cases[] = {{kParticleSpring, 12, 27}, {kParticleElastic, 8, 20}, {kParticleBarrier, 12, 27}};
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        delete room_->m_pPhysicsWorld;
        room_->m_pPhysicsWorld = nullptr;
        MakeWorld();
        auto connections = [this, &c] {
            return c.flags == kParticleElastic ? System()->Triads().size() : System()->Pairs().size();
        };
        // Spacing 0.75 m, a diameter of 1 m: the groups' facing columns touch.
        Begin(0, 0, c.flags);
        Call("physics_particle_group_box", {1.5, 1.5});
        double a = Call("physics_particle_group_end", {});
        Create(100, 100, c.flags);
        Begin(4.5, 0, c.flags);
        double b = Call("physics_particle_group_end", {});
        EXPECT_EQ(connections(), 2 * c.each);
        Call("physics_particle_group_join", {a, b});
        EXPECT_EQ(connections(), c.joined);
        ASSERT_EQ(Call("physics_particle_group_count", {a}), 18);
        // Every connection names particles of the joined group at the
        // distance it was made at.
        for (const auto& pair : System()->Pairs()) {
            EXPECT_LT(pair.b, 18);
            EXPECT_FLOAT_EQ((System()->Positions()[pair.a] - System()->Positions()[pair.b]).Length(), pair.distance);
        }
        for (const auto& triad : System()->Triads())
            EXPECT_LT(triad.c, 18);
        // The seam's column of A goes: its connections with it.
        Call("physics_particle_delete_region_box", {1.5, 0, 0.5, 2});
        Steps(1);
        ASSERT_EQ(Call("physics_particle_count", {}), 16);
        EXPECT_EQ(connections(), c.flags == kParticleElastic ? 12u : 19u);
        for (const auto& pair : System()->Pairs())
            EXPECT_LT(pair.b, 15);
        EXPECT_EQ(System()->GroupOf(15), nullptr);
    }
}

// Elastic groups joined from far apart (the second a thin row a billion
// metres off): the diagram of the seam stays small, and no triangle spans it.
TEST_F(ParticleBuiltins, FarApartElasticGroupsJoinWithoutAHugeDiagram) {
    MakeWorld();
    Begin(0, 0, kParticleElastic);
    Call("physics_particle_group_box", {1.5, 1.5});
    double a = Call("physics_particle_group_end", {});
    Begin(1.5e9, 0, kParticleElastic);
    Call("physics_particle_group_box", {4.5, 0.1});
    double b = Call("physics_particle_group_end", {});
    EXPECT_EQ(Call("physics_particle_group_count", {b}), 7);
    EXPECT_EQ(System()->Triads().size(), 8u);
    Call("physics_particle_group_join", {a, b});
    EXPECT_EQ(Call("physics_particle_group_count", {a}), 16);
    EXPECT_EQ(System()->Triads().size(), 8u);
}

// Two particles half a diameter apart: powder pushes them out to the group
// spacing; water, too thin to have pressure, leaves them.
TEST_F(ParticleKinds, PowderKeepsItsParticlesApart) {
    for (uint32_t flags : {uint32_t(kParticlePowder), uint32_t(kParticleWater)}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        KindWorld(0);
        Create(50, 50, flags);
        Create(51.5, 50, flags);
        Steps(120);
        float apart = (System()->Positions()[1] - System()->Positions()[0]).Length();
        if (flags == kParticlePowder) {
            EXPECT_GT(apart, 0.2f);
        } else {
            EXPECT_NEAR(apart, 0.15f, 1e-4f);
        }
    }
}

TEST_F(ParticleBuiltins, WorldEndTakesItsParticles) {
    MakeWorld();
    Create(0, 0);
    Begin(0, 0);
    Call("physics_particle_group_circle", {4});
    EXPECT_EQ(Call("physics_particle_group_end", {}), 0);
    delete room_->m_pPhysicsWorld;
    room_->m_pPhysicsWorld = nullptr;
    MakeWorld();
    EXPECT_EQ(Call("physics_particle_count", {}), 0);
    EXPECT_EQ(Call("physics_particle_group_count", {0}), 0);
}

}  // namespace
