// collision_rectangle through the builtin registry against 1,000 and 5,000
// instances of a room, with a rectangle that meets none of them so that every
// instance is tested, beside a plain loop over the same bounding boxes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/number_conv.h"
#include "runner/function_game.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/sprite_queries.h"
#include "script/builtin_registry.h"

namespace {

constexpr float kRoomSize = 2000.0f;
// Left, top, right, bottom of a rectangle outside every instance.
constexpr double kMiss[4] = {-100.0, -100.0, -50.0, -50.0};

class OneSprite : public ISpriteQueries {
public:
    bool Sprite_GetInfo(int32_t sprite, SpriteInfo* out) override {
        if (sprite != 0) return false;
        *out = SpriteInfo{1, 16, 16, 0, 0, {0, 0, 15, 15}, false, 0};
        return true;
    }
};

OneSprite g_sprites;
CRoom* g_room = nullptr;

std::vector<std::pair<float, float>> Positions(int count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> position(0.0f, kRoomSize);
    std::vector<std::pair<float, float>> positions(static_cast<size_t>(count));
    for (auto& p : positions)
        p = {position(random), position(random)};
    return positions;
}

// A room of `count` instances of object 0 (a 16 x 16 sprite), their boxes
// worked out once.
void MakeRoom(int count) {
    SpriteQueries_Install(&g_sprites);
    Object_Init();
    Object_Lookup(Object_Add())->m_spriteIndex = 0;
    RoomServices services;
    services.currentRoom = [] { return g_room; };
    Room_SetServices(services);
    Room_SetLastInstanceId(100000);
    g_room = new CRoom();
    for (const auto& [x, y] : Positions(count))
        g_room->CreateInstance(x, y, 0)->UpdateBoundingBox();
}

void FreeRoom() {
    delete g_room;
    g_room = nullptr;
    InstanceHash_DeleteAll(HASH_KEEP);
    Object_Init();
    Room_SetServices(RoomServices());
    SpriteQueries_Install(nullptr);
}

void BM_CollisionRectangle_Builtin(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    MakeRoom(count);
    Builtin_FreeAll();
    Game_RegisterFunctions();
    int32_t index = -1;
    Builtin_Find("collision_rectangle", &index);
    RValue values[7];
    const double args[7] = {kMiss[0], kMiss[1], kMiss[2], kMiss[3], -3.0, 0.0, 0.0};
    RValue* pointers[7];
    for (int i = 0; i < 7; ++i) {
        RValue_InitReal(&values[i], args[i]);
        pointers[i] = &values[i];
    }
    RValue result;
    RValue_InitUndefined(&result);
    CInstance* self = g_room->m_active.m_pFirst;
    for (auto _ : state) {
        Builtin_CallByIndex(self, self, result, 7, index, pointers);
        benchmark::ClobberMemory();
    }
    if (result.val != -4.0) state.SkipWithError("the rectangle met an instance");
    state.SetItemsProcessed(state.iterations() * count);
    Builtin_FreeAll();
    FreeRoom();
}
BENCHMARK(BM_CollisionRectangle_Builtin)->Arg(1000)->Arg(5000);

// The baseline: the boxes in one array, the same inclusive overlap test and
// the same live-instance flags, stopping at the first box that meets the
// rectangle.
struct PlainBox {
    int32_t left, top, right, bottom;
    bool marked, deactivated;
};

void BM_PlainLoop_BoundingBoxes(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<PlainBox> boxes;
    for (const auto& [x, y] : Positions(count)) {
        const int32_t left = Num_RoundToInt32(x);
        const int32_t top = Num_RoundToInt32(y);
        boxes.push_back({left, top, left + 15, top + 15, false, false});
    }
    for (auto _ : state) {
        const PlainBox* found = nullptr;
        for (const PlainBox& box : boxes) {
            if (box.marked || box.deactivated) continue;
            if (box.right + 1.0 <= kMiss[0] || box.left > kMiss[2] || box.bottom + 1.0 <= kMiss[1] ||
                box.top > kMiss[3])
                continue;
            found = &box;
            break;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainLoop_BoundingBoxes)->Arg(1000)->Arg(5000);

}  // namespace

BENCHMARK_MAIN();
