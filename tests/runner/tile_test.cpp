// Running tiles of the running room: the array and its growth, lookup by id,
// the tile-layer operations, sorting for the draw pass and the tile_* builtins.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "runner/room.h"
#include "runner/tile.h"
#include "script/rvalue.h"
#include "script/vm_error.h"

namespace {

// Stands in for the running game that the tile_* builtins ask about: the current room, the
// backgrounds that exist and the error messages reported. The services and the error hook can't
// capture anything, so they reach it through g_tiles. A test calls the builtins through Call or
// CallReal and then compares their results, the room's tile array and the reports.
struct TileFakes {
    CRoom* room = nullptr;
    std::set<int32_t> backgrounds;
    std::vector<std::string> reports;
};
// Points at the fixture's fakes from SetUp to TearDown and is null in between, so the hooks may
// only run while a test is active.
TileFakes* g_tiles = nullptr;

// Stores the message instead of showing it, so that a test can check both the wording and the
// number of reports.
int CaptureReport(const char* message, bool) {
    g_tiles->reports.emplace_back(message);
    return 0;
}

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

class TileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The count is taken before the room is made, so that the comparison in TearDown also
        // covers what the room itself allocates.
        blocks_ = MemoryManager_BlocksInUse();
        room_ = new CRoom();
        fakes_.room = room_;
        fakes_.backgrounds = {0, 3};
        g_tiles = &fakes_;
        RoomServices services;
        services.backgroundExists = [](int32_t index) { return g_tiles->backgrounds.count(index) != 0; };
        services.currentRoom = []() { return g_tiles->room; };
        previousServices_ = Room_SetServices(services);
        VMErrorHooks hooks;
        hooks.reportError = CaptureReport;
        previousHooks_ = VM_SetErrorHooks(hooks);
        // The id counter is shared by all tests, so it is set to a known value here: the first
        // tile of every test gets 10000001.
        Room_SetLastTileId(10000000);
    }
    // The room goes first, while the fake services are still in place and before the blocks are
    // counted, so that its tile array isn't taken for a leak. g_tiles is cleared only after the
    // old hooks and services are back, since the fakes read through it.
    void TearDown() override {
        delete room_;
        VM_SetErrorHooks(previousHooks_);
        Room_SetServices(previousServices_);
        g_tiles = nullptr;
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
    }

    static RValue Real(double value) {
        RValue v;
        RValue_InitReal(&v, value);
        return v;
    }
    // Calls a builtin as a script would, with no self or other instance. The result starts as
    // undefined, so a builtin that returns without writing one can be told from one that returns
    // 0.
    static RValue Call(Routine routine, std::vector<RValue> args) {
        RValue result;
        RValue_InitUndefined(&result);
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    }
    // Checks the kind before reading the number, so that an undefined or array result is not
    // mistaken for a real.
    static double CallReal(Routine routine, std::vector<RValue> args) {
        RValue result = Call(routine, std::move(args));
        EXPECT_EQ(result.Kind(), VALUE_REAL);
        return result.val;
    }
    // The reals of a one-row array result; the result is released.
    static std::vector<double> Row(RValue result) {
        std::vector<double> out;
        EXPECT_EQ(result.Kind(), VALUE_ARRAY);
        // The expectation above doesn't stop the function, so this return keeps it from reading an
        // array that isn't there.
        if (result.Kind() != VALUE_ARRAY) return out;
        EXPECT_EQ(result.pRefArray->length, 1);
        const RValueArrayRow& row = result.pRefArray->pArray[0];
        for (int32_t i = 0; i < row.length; ++i)
            out.push_back(row.pArray[i].val);
        // The array lives in the memory manager; without this release the block count in TearDown
        // would not match.
        RValue_Release(&result);
        return out;
    }

    // tile_add(background 0, 0, 0, w, h, x, y, depth) -> id.
    int32_t Add(double x, double y, double depth, int32_t width = 16, int32_t height = 16) {
        // The builtin answers with a real, which holds these ids exactly; a tile that can't be
        // added comes back as -1.
        return static_cast<int32_t>(
            CallReal(F_TileAdd, {Real(0), Real(0), Real(0), Real(width), Real(height), Real(x), Real(y), Real(depth)}));
    }
    // The ids are in array order, so comparing them also checks where deleting and sorting leave
    // the tiles.
    std::vector<int32_t> Ids() const {
        std::vector<int32_t> ids;
        for (int i = 0; i < room_->m_tileCount; ++i)
            ids.push_back(room_->m_pTiles[i].id);
        return ids;
    }

    CRoom* room_ = nullptr;
    TileFakes fakes_;

private:
    int64_t blocks_ = 0;
    RoomServices previousServices_;
    VMErrorHooks previousHooks_;
};

TEST_F(TileTest, AddGrowsTheArrayByTenAndTakesIdsFromTheCounter) {
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Add(i, 0, 0), 10000001 + i);
    EXPECT_EQ(room_->m_tileCount, 10);
    EXPECT_EQ(room_->m_tileCapacity, 10);
    // The first ten tiles fill the capacity exactly, so this eleventh one makes the array grow
    // from 10 to 20.
    EXPECT_EQ(Add(0, 0, 0), 10000011);
    EXPECT_EQ(room_->m_tileCapacity, 20);
    EXPECT_EQ(Room_LastTileId(), 10000011);
    EXPECT_EQ(CallReal(F_TileGetCount, {}), 11.0);

    // Read after the growth, so it also shows that the tiles already there kept their values. The
    // loop gave tile 3 the x position 3; scale, blend, alpha and visibility are the defaults of a
    // new tile.
    const CRoomTile& tile = room_->m_pTiles[3];
    EXPECT_EQ(tile.x, 3.0f);
    EXPECT_EQ(tile.xscale, 1.0f);
    EXPECT_EQ(tile.blend, 0xFFFFFFu);
    EXPECT_EQ(tile.alpha, 1.0f);
    EXPECT_TRUE(tile.visible);
}

TEST_F(TileTest, AddNeedsAnExistingBackground) {
    // Background 5 is not among the fakes' 0 and 3. The refused call must add no tile and use up
    // no id, so the counter stays at 10000000.
    EXPECT_EQ(CallReal(F_TileAdd, {Real(5), Real(0), Real(0), Real(1), Real(1), Real(0), Real(0), Real(0)}), -1.0);
    ASSERT_EQ(fakes_.reports, std::vector<std::string>{"Background does not exist."});
    EXPECT_EQ(room_->m_tileCount, 0);
    EXPECT_EQ(Room_LastTileId(), 10000000);
}

TEST_F(TileTest, DeletingTheOnlyTileFreesTheArray) {
    const int32_t id = Add(0, 0, 0);
    Call(F_TileDelete, {Real(id)});
    EXPECT_EQ(room_->m_tileCount, 0);
    EXPECT_EQ(room_->m_tileCapacity, 0);
    EXPECT_EQ(room_->m_pTiles, nullptr);
    EXPECT_EQ(CallReal(F_TileGetCount, {}), 0.0);
    // With no tiles at all the id lists are undefined rather than an empty array. A room that has
    // tiles, but none at the wanted depth, answers differently, as GetIdAndIdArrays shows.
    EXPECT_EQ(Call(F_TileGetIds, {}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call(F_TileGetIdsAtDepth, {Real(0)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CallReal(F_TileExists, {Real(id)}), 0.0);
}

TEST_F(TileTest, MissingTileIsReportedAndLeavesDefaults) {
    const int32_t id = Add(4, 5, 6);
    const Routine getters[] = {F_TileGetX,      F_TileGetY,     F_TileGetLeft,      F_TileGetTop,    F_TileGetWidth,
                               F_TileGetHeight, F_TileGetDepth, F_TileGetVisible,   F_TileGetXScale, F_TileGetYScale,
                               F_TileGetBlend,  F_TileGetAlpha, F_TileGetBackground};
    // Ids are handed out in rising order, so id + 1 belongs to no tile yet. The getters still
    // return a real 0 besides making their report.
    for (Routine getter : getters)
        EXPECT_EQ(CallReal(getter, {Real(id + 1)}), 0.0);
    Call(F_TileSetPosition, {Real(id + 1), Real(100), Real(100)});
    Call(F_TileSetDepth, {Real(id + 1), Real(100)});
    Call(F_TileDelete, {Real(id + 1)});
    // One report for each call: 13 getters and the three calls above that change or delete.
    EXPECT_EQ(fakes_.reports.size(), 16u);
    for (const std::string& report : fakes_.reports)
        EXPECT_EQ(report, "Tile does not exist.");
    EXPECT_EQ(room_->m_tileCount, 1);
    EXPECT_EQ(room_->m_pTiles[0].x, 4.0f);
    EXPECT_EQ(room_->m_pTiles[0].depth, 6.0f);
    // tile_exists answers without a report.
    EXPECT_EQ(CallReal(F_TileExists, {Real(id + 1)}), 0.0);
    EXPECT_EQ(fakes_.reports.size(), 16u);
}

TEST_F(TileTest, SettersAndGettersRoundTrip) {
    const int32_t id = Add(0, 0, 0);
    Call(F_TileSetPosition, {Real(id), Real(12.5), Real(-3.25)});
    // The region is kept in whole numbers, and the fraction is cut off rather than rounded: 1.9 is
    // read back as 1.
    Call(F_TileSetRegion, {Real(id), Real(1.9), Real(2), Real(30), Real(40)});
    Call(F_TileSetScale, {Real(id), Real(2), Real(0.5)});
    Call(F_TileSetBlend, {Real(id), Real(0x12345678)});
    // Blend and alpha are stored as given: the top byte of 0x12345678 survives, and an alpha of
    // 2.5 is not limited to 1.
    Call(F_TileSetAlpha, {Real(id), Real(2.5)});
    Call(F_TileSetVisible, {Real(id), Real(0)});
    // Background 99 isn't in the fakes' set, yet it is stored without a report: unlike tile_add,
    // this setter doesn't ask whether the background exists.
    Call(F_TileSetBackground, {Real(id), Real(99)});
    Call(F_TileSetDepth, {Real(id), Real(-7.5)});
    const struct {
        Routine getter;
        double expected;
    } cases[] = {
        {F_TileGetX, 12.5},           {F_TileGetY, -3.25},   {F_TileGetLeft, 1},    {F_TileGetTop, 2},
        {F_TileGetWidth, 30},         {F_TileGetHeight, 40}, {F_TileGetXScale, 2},  {F_TileGetYScale, 0.5},
        {F_TileGetBlend, 0x12345678}, {F_TileGetAlpha, 2.5}, {F_TileGetVisible, 0}, {F_TileGetBackground, 99},
        {F_TileGetDepth, -7.5},
    };
    // The comparison can be exact because the fractions used, such as -3.25 and 0.5, have exact
    // single-precision values.
    for (const auto& c : cases)
        EXPECT_EQ(CallReal(c.getter, {Real(id)}), c.expected);
    EXPECT_TRUE(fakes_.reports.empty());
}

TEST_F(TileTest, FindRemembersTheLastHit) {
    Add(0, 0, 0);
    const int32_t second = Add(0, 0, 0);
    Add(0, 0, 0);
    // Adding a tile also sets the remembered index, here to the third tile.
    EXPECT_EQ(room_->m_lastTileFound, 2);
    EXPECT_EQ(room_->FindTile(second), 1);
    EXPECT_EQ(room_->m_lastTileFound, 1);
    EXPECT_EQ(room_->FindTile(42), -1);
    // A search that finds nothing leaves the remembered index as it was.
    EXPECT_EQ(room_->m_lastTileFound, 1);
    // After a delete the remembered index may name another tile; the id still decides.
    room_->DeleteTile(0);
    // Deleting tile 0 moves the rest down by one, so the second tile is now at 0 and the third at
    // 1, where the remembered index still points.
    EXPECT_EQ(room_->FindTile(second), 0);
    EXPECT_EQ(room_->FindTile(10000003), 1);
    // Indices outside the array, above or below, are ignored and the two tiles stay.
    room_->DeleteTile(5);
    room_->DeleteTile(-1);
    EXPECT_EQ(room_->m_tileCount, 2);
}

TEST_F(TileTest, GetIdAndIdArrays) {
    const int32_t a = Add(0, 0, 5);
    const int32_t b = Add(0, 0, 7);
    const int32_t c = Add(0, 0, 5);
    EXPECT_EQ(CallReal(F_TileGetId, {Real(1)}), b);
    // The argument is a position, not an id: with three tiles 0 to 2 are valid, and 3 and -1 both
    // give -1 without a report.
    EXPECT_EQ(CallReal(F_TileGetId, {Real(3)}), -1.0);
    EXPECT_EQ(CallReal(F_TileGetId, {Real(-1)}), -1.0);
    EXPECT_EQ(Row(Call(F_TileGetIds, {})), (std::vector<double>{double(a), double(b), double(c)}));
    EXPECT_EQ(Row(Call(F_TileGetIdsAtDepth, {Real(5)})), (std::vector<double>{double(a), double(c)}));
    // Tiles, but none at that depth: the single value 0.
    EXPECT_EQ(Row(Call(F_TileGetIdsAtDepth, {Real(6)})), std::vector<double>{0.0});

    // The builtin takes no arguments. The extra one is reported, and the result stays undefined as
    // Call set it up.
    RValue result = Call(F_TileGetIds, {Real(1)});
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(fakes_.reports, std::vector<std::string>{"Incorrect argument count"});
}

TEST_F(TileTest, LayerOperationsMatchDepthsAsSinglePrecision) {
    const int32_t a = Add(0, 0, 1000);
    // 1000.4 has no exact single-precision value. It lies close enough to 1000 to be caught by a
    // match on whole numbers, which the layer calls must not make.
    const int32_t b = Add(10, 10, 1000.4);
    const int32_t c = Add(20, 20, 1000);
    Call(F_TileLayerHide, {Real(1000)});
    EXPECT_EQ(CallReal(F_TileGetVisible, {Real(a)}), 0.0);
    EXPECT_EQ(CallReal(F_TileGetVisible, {Real(b)}), 1.0);
    EXPECT_EQ(CallReal(F_TileGetVisible, {Real(c)}), 0.0);
    // 1000.00001 rounds to the same single-precision value as 1000.
    Call(F_TileLayerShow, {Real(1000.00001)});
    EXPECT_EQ(CallReal(F_TileGetVisible, {Real(a)}), 1.0);

    Call(F_TileLayerShift, {Real(1000), Real(2.5), Real(-1)});
    EXPECT_EQ(CallReal(F_TileGetX, {Real(c)}), 22.5);
    EXPECT_EQ(CallReal(F_TileGetY, {Real(c)}), 19.0);
    EXPECT_EQ(CallReal(F_TileGetX, {Real(b)}), 10.0);

    // Moves tiles a and c to -3 together and leaves b, so depth 1000 is empty for the delete
    // below.
    Call(F_TileLayerDepth, {Real(1000), Real(-3)});
    EXPECT_EQ(CallReal(F_TileGetDepth, {Real(a)}), -3.0);
    EXPECT_FLOAT_EQ(static_cast<float>(CallReal(F_TileGetDepth, {Real(b)})), 1000.4f);

    // A depth no tile has changes nothing.
    Call(F_TileLayerDelete, {Real(1000)});
    EXPECT_EQ(Ids(), (std::vector<int32_t>{a, b, c}));
    Call(F_TileLayerDelete, {Real(-3)});
    EXPECT_EQ(Ids(), std::vector<int32_t>{b});
    // The argument is a double and the stored depth a float; they match only because the argument
    // is narrowed in the same way before the comparison.
    Call(F_TileLayerDelete, {Real(1000.4)});
    EXPECT_EQ(room_->m_tileCount, 0);
    EXPECT_EQ(room_->m_pTiles, nullptr);
}

TEST_F(TileTest, FindAtPicksTheNearestCentreAndEdgesAreOutside) {
    // A: 0..100 square, centre (50, 50); B: 10..30, centre (20, 20); both at depth 4.
    const int32_t a = Add(0, 0, 4, 100, 100);
    const int32_t b = Add(10, 10, 4, 20, 20);
    const int32_t other = Add(10, 10, 9, 20, 20);
    // At 12,28 both tiles hold the point, and B wins with a distance of about 11 to its centre
    // against about 44 for A. 30,30 is on B's far edge and so only in A, just as 100,50 is on A's
    // edge and in neither.
    const struct {
        double x, y;
        double expected;
    } cases[] = {
        {20, 20, double(b)}, {12, 28, double(b)}, {45, 45, double(a)}, {29.9, 29.9, double(b)},   {30, 30, double(a)},
        {100, 50, -1.0},     {50, 100, -1.0},     {-0.1, 0, -1.0},     {99.99, 99.99, double(a)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallReal(F_TileLayerFind, {Real(4), Real(c.x), Real(c.y)}), c.expected) << c.x << "," << c.y;
    // The point 40,40 lies in A, but A is at depth 4; the only tile at depth 9 ends at 30.
    EXPECT_EQ(CallReal(F_TileLayerFind, {Real(9), Real(40), Real(40)}), -1.0);
    EXPECT_EQ(CallReal(F_TileLayerFind, {Real(9), Real(15), Real(15)}), double(other));

    // Scales count: B scaled by 2 reaches 50 (exclusive), its centre now (30, 30).
    Call(F_TileSetScale, {Real(b), Real(2), Real(2)});
    // Here B's centre is about 21 away and A's about 39. At 49,49 it is the other way round, about
    // 27 against 1.4, although B still holds that point.
    EXPECT_EQ(CallReal(F_TileLayerFind, {Real(4), Real(40), Real(12)}), double(b));
    EXPECT_EQ(CallReal(F_TileLayerFind, {Real(4), Real(49), Real(49)}), double(a));

    // Equal distances: the first tile in the array wins.
    const int32_t twin = Add(10, 10, 4, 20, 20);
    Call(F_TileSetScale, {Real(twin), Real(2), Real(2)});
    EXPECT_EQ(CallReal(F_TileLayerFind, {Real(4), Real(30), Real(30)}), double(b));
}

TEST_F(TileTest, DeleteAtRemovesEveryTileThatHoldsThePoint) {
    Add(0, 0, 4, 100, 100);
    Add(10, 10, 4, 20, 20);
    const int32_t c = Add(10, 10, 8, 20, 20);
    const int32_t d = Add(50, 50, 4, 20, 20);
    // The point lies in the first two tiles at depth 4, and both go. Tile c holds it too but is at
    // depth 8, and d only begins at 50.
    Call(F_TileLayerDeleteAt, {Real(4), Real(15), Real(15)});
    EXPECT_EQ(Ids(), (std::vector<int32_t>{c, d}));
    // 70,70 is the far corner of d, which covers 50 to 70 with the end excluded, so nothing is
    // deleted.
    Call(F_TileLayerDeleteAt, {Real(4), Real(70), Real(70)});
    EXPECT_EQ(Ids(), (std::vector<int32_t>{c, d}));
}

TEST_F(TileTest, SortPutsTheDeepestFirstAndKeepsEqualDepthsInOrder) {
    const int32_t a = Add(0, 0, 10);
    const int32_t b = Add(0, 0, 30);
    const int32_t c = Add(0, 0, 10);
    const int32_t d = Add(0, 0, 20);
    const int32_t e = Add(0, 0, 30);
    room_->SortTiles();
    // The two tiles at 30 come first, then 20, then the two at 10, each pair in the order it was
    // added. That order decides which of two tiles at equal depth is drawn first.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{b, e, d, a, c}));
    // Already in order: nothing moves.
    room_->SortTiles();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{b, e, d, a, c}));
    // Only c changes, so it moves from the end to the front and the other four keep their order.
    Call(F_TileSetDepth, {Real(c), Real(40)});
    room_->SortTiles();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{c, b, e, d, a}));
}

TEST_F(TileTest, WithoutARunningRoomNothingIsTouched) {
    // Only the service's answer becomes null. The fixture keeps its own pointer in room_, so
    // TearDown still deletes the room.
    fakes_.room = nullptr;
    EXPECT_EQ(CallReal(F_TileGetCount, {}), 0.0);
    EXPECT_EQ(Add(0, 0, 0), -1);
    EXPECT_EQ(CallReal(F_TileExists, {Real(10000001)}), 0.0);
    EXPECT_EQ(CallReal(F_TileLayerFind, {Real(0), Real(0), Real(0)}), -1.0);
    Call(F_TileLayerHide, {Real(0)});
    EXPECT_EQ(CallReal(F_TileGetX, {Real(10000001)}), 0.0);
    // Of all the calls above only the getter reports. Counting, adding, tile_exists, the search
    // and hiding a layer return their fallback values silently.
    EXPECT_EQ(fakes_.reports, std::vector<std::string>{"Tile does not exist."});
}

}  // namespace
