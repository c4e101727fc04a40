// place_meeting through the builtin registry for one instance against 1,000
// instances with precise masks, beside a plain loop over the same boxes and
// masks. Every other instance's box overlaps the mover's in a corner where
// the round masks leave no solid pixel, so each one gets a precise test and
// none of them stops the search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "resources/sprite.h"
#include "resources/sprite_hooks.h"
#include "resources/sprite_table.h"
#include "runner/function_game.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "script/builtin_registry.h"

namespace {

constexpr int kSize = 16;
constexpr float kMover = 1000.0f;
// Diagonal neighbours: boxes share a 2x2 corner, the discs stay apart.
constexpr float kOffsets[4][2] = {{14, 14}, {-14, 14}, {14, -14}, {-14, -14}};

bool InDisc(int x, int y) {
    const int dx = 2 * x + 1 - kSize, dy = 2 * y + 1 - kSize;
    return dx * dx + dy * dy <= 14 * 14;
}

CRoom* g_room = nullptr;

int32_t MakeDiscSprite() {
    const int32_t index = Sprite_AddEmpty();
    CSprite* s = Sprite_Get(index);
    s->m_width = kSize, s->m_height = kSize, s->m_frameCount = 1;
    s->m_bboxMode = 2;
    s->m_bboxRight = kSize - 1, s->m_bboxBottom = kSize - 1;
    SpriteBitmap disc(kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x)
            disc.pixels[y * kSize + x] = InDisc(x, y) ? 0xFFFFFFFFu : 0u;
    }
    s->AddFrameBitmap(disc);
    s->CreateMasks();
    return index;
}

// Object 0 for the crowd, object 1 for the mover; both draw the disc.
CInstance* MakeRoom(int count) {
    SpriteQueries_Install(Sprite_Queries());
    const int32_t sprite = MakeDiscSprite();
    Object_Init();
    Object_Lookup(Object_Add())->m_spriteIndex = sprite;
    Object_Lookup(Object_Add())->m_spriteIndex = sprite;
    RoomServices services;
    services.currentRoom = [] { return g_room; };
    Room_SetServices(services);
    Room_SetLastInstanceId(100000);
    g_room = new CRoom();
    for (int i = 0; i < count; ++i)
        g_room->CreateInstance(kMover + kOffsets[i % 4][0], kMover + kOffsets[i % 4][1], 0);
    return g_room->CreateInstance(kMover, kMover, 1);
}

void FreeRoom() {
    delete g_room;
    g_room = nullptr;
    InstanceHash_DeleteAll(HASH_KEEP);
    Object_Init();
    Room_SetServices(RoomServices());
    SpriteQueries_Install(nullptr);
    Sprite_DeleteAll();
}

void BM_PlaceMeeting_PreciseBuiltin(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    CInstance* self = MakeRoom(count);
    Builtin_FreeAll();
    Game_RegisterFunctions();
    int32_t index = -1;
    Builtin_Find("place_meeting", &index);
    RValue values[3];
    RValue_InitReal(&values[0], kMover);
    RValue_InitReal(&values[1], kMover);
    RValue_InitReal(&values[2], 0);
    RValue* pointers[3] = {&values[0], &values[1], &values[2]};
    RValue result;
    RValue_InitUndefined(&result);
    for (auto _ : state) {
        Builtin_CallByIndex(self, self, result, 3, index, pointers);
        benchmark::ClobberMemory();
    }
    if (result.val != 0.0) state.SkipWithError("the mover met an instance");
    state.SetItemsProcessed(state.iterations() * count);
    Builtin_FreeAll();
    FreeRoom();
}
BENCHMARK(BM_PlaceMeeting_PreciseBuiltin)->Arg(1000);

// The baseline: positions and one shared mask in plain arrays, the same box
// overlap and the same pixel-by-pixel test of the shared area.
void BM_PlainLoop_PreciseMasks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<uint8_t> mask(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x)
            mask[static_cast<size_t>(y * kSize + x)] = InDisc(x, y) ? 1 : 0;
    }
    struct Placed {
        int32_t x, y;
    };
    std::vector<Placed> crowd;
    for (int i = 0; i < count; ++i)
        crowd.push_back(
            {static_cast<int32_t>(kMover + kOffsets[i % 4][0]), static_cast<int32_t>(kMover + kOffsets[i % 4][1])});
    const int32_t mx = static_cast<int32_t>(kMover), my = static_cast<int32_t>(kMover);
    for (auto _ : state) {
        bool found = false;
        for (const Placed& p : crowd) {
            const int32_t left = std::max(mx, p.x), right = std::min(mx, p.x) + kSize - 1;
            const int32_t top = std::max(my, p.y), bottom = std::min(my, p.y) + kSize - 1;
            if (left > right || top > bottom) continue;
            for (int32_t x = left; x <= right && !found; ++x) {
                for (int32_t y = top; y <= bottom; ++y) {
                    if (mask[static_cast<size_t>((y - my) * kSize + (x - mx))] &&
                        mask[static_cast<size_t>((y - p.y) * kSize + (x - p.x))]) {
                        found = true;
                        break;
                    }
                }
            }
            if (found) break;
        }
        benchmark::DoNotOptimize(found);
        if (found) state.SkipWithError("the mover met an instance");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainLoop_PreciseMasks)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
