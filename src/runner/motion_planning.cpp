/*
 * Moves instances toward a goal around obstacles, one step at a time or as a whole path, and
 * searches for paths over grids of cells. The path versions of linear and potential movement
 * really move the instance step by step, record its positions in a path, and put it back when they
 * return. Grids live in a global table and are named by their slot. A grid search writes step
 * numbers into the cells themselves, reads them back to build the path, and then wipes them. The
 * settings, the table and the search queue are shared globals without locks, so calls must not
 * overlap.
 */
#include "runner/motion_planning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/ds/ds_grid.h"
#include "data/ds/ds_pool.h"
#include "core/memory_manager.h"
#include "runner/collision_queries.h"
#include "runner/instance.h"
#include "runner/path.h"
#include "script/vm_error.h"

namespace {

// Slightly larger than pi, so angles from atan2 come out a hair off: straight left gives about
// 180.000003 instead of 180.
constexpr double kPlanPi = 3.1415927;
constexpr float kPathPointSpeed = 100.0f;
// A potential path gives up once its length has stayed the same this many steps.
constexpr int kPotentialStallLimit = 100;
// The first Push allocates this many entries; later growth doubles it to 8192, 16384 and so on.
constexpr int32_t kQueueInitialCapacity = 4096;

// In force until MP_PotentialSettings replaces them. These defaults do not pass through
// AtLeastOne, so an edited value has to respect the minimum of 1 by itself.
MPPotentialSettings g_settings = {30.0, 10.0, 3.0, true};

// A grid's id is its index here. Destroyed grids leave a null slot, which keeps the other ids
// valid.
CGrid** g_grids = nullptr;
int32_t g_gridCount = 0;

// While this is null, Grid_Draw does nothing.
GridRectangleHook g_drawRectangle = nullptr;

// The breadth-first queue of cell indices that every grid search shares.
struct CellQueue {
    // A ring: the live entries are the `count` cells from `head` on, wrapping round at `capacity`.
    int32_t* cells = nullptr;
    int32_t capacity = 0;
    int32_t head = 0;
    int32_t count = 0;

    // Keeps the block, so the next search reuses the memory.
    void Clear() {
        head = 0;
        count = 0;
    }
    // Growth has to come first: with capacity 0 the modulo below would divide by zero. With
    // capacity 4096, head 4095 and count 2, the new cell goes to 4097 % 4096 = 1.
    void Push(int32_t cell) {
        if (count == capacity) Grow();
        cells[(head + count) % capacity] = cell;
        ++count;
    }
    // Needs at least one entry; the search loop checks `count` before calling.
    int32_t Pop() {
        int32_t cell = cells[head];
        head = (head + 1) % capacity;
        --count;
        return cell;
    }
    void Grow() {
        const int32_t grown = capacity == 0 ? kQueueInitialCapacity : capacity * 2;
        auto* block = static_cast<int32_t*>(
            MemoryManager_Alloc(static_cast<size_t>(grown) * sizeof(int32_t), __FILE__, __LINE__, false));
        // Copies in queue order and not block by block, because the wrap point depends on the old
        // capacity. The oldest entry lands at index 0, which is why head is reset below.
        for (int32_t i = 0; i < count; ++i)
            block[i] = cells[(head + i) % capacity];
        MemoryManager_Free(cells);
        cells = block;
        capacity = grown;
        head = 0;
    }
    // Back to the default members, so a later Push allocates afresh instead of using the freed
    // block.
    void Free() {
        MemoryManager_Free(cells);
        *this = CellQueue();
    }
};
CellQueue g_queue;

// Below 1, and not a number, give 1.
double AtLeastOne(double value) {
    // Written as `>=` because any comparison with NaN is false, which sends it to 1.
    return value >= 1.0 ? value : 1.0;
}

// Lets the path loops stop: with NaN or infinity in the position, neither the goal test nor the
// length test would end them.
bool IsFinite(const CInstance* self) {
    return std::isfinite(self->m_x) && std::isfinite(self->m_y);
}

// Discards whatever the path held before and leaves it straight, open and with one point.
void StartPathPoints(CPath* path, double x, double y) {
    path->ClearPoints();
    path->SetKind(PATH_KIND_STRAIGHT);
    path->SetClosed(false);
    path->AddPoint(Instance_ToFloat(x), Instance_ToFloat(y), kPathPointSpeed);
}

// Moves self onto the target when it is free there, facing the way it went.
void StepTo(CInstance* self, double x, double y, int32_t target, bool checkall) {
    // When the place is blocked, both position and direction stay as they are; callers detect this
    // by comparing positions.
    if (!MP_IsFree(self, x, y, target, checkall)) return;
    // The direction comes from the old position, so it must be set before SetPosition.
    self->SetDirection(MP_PointDirection(self->m_x, self->m_y, x, y));
    self->SetPosition(Instance_ToFloat(x), Instance_ToFloat(y));
}

// Turns self to `angle` and steps along it when the turn stays within the
// maximum rotation and both the look-ahead place and the next one are free.
bool TryDirection(CInstance* self, double angle, double step, int32_t target, bool checkall) {
    // fmod keeps the sign of its input, hence the correction: a goal direction of 10 less 30 gives
    // -20, which becomes 340.
    angle = std::fmod(angle, 360.0);
    if (angle < 0.0) angle += 360.0;
    // The shorter way round: from 350 to 10 the difference is 340, so the turn is 20.
    double turn = std::fabs(angle - self->m_direction);
    if (turn > 180.0) turn = 360.0 - turn;
    if (turn > g_settings.maxRotation) return false;

    const double r = angle * kPlanPi / 180.0;
    const double ux = std::cos(r);
    // Negated because y grows downward while angles grow counterclockwise.
    const double uy = -std::sin(r);
    // With a step of 4 and a look-ahead of 3, the place 12 away is tested first and then the place
    // 4 away. Self moves only the 4.
    const double ahead = g_settings.lookAhead * step;
    if (!MP_IsFree(self, self->m_x + ahead * ux, self->m_y + ahead * uy, target, checkall)) return false;
    const double x = self->m_x + step * ux;
    const double y = self->m_y + step * uy;
    if (!MP_IsFree(self, x, y, target, checkall)) return false;
    self->SetDirection(angle);
    self->SetPosition(Instance_ToFloat(x), Instance_ToFloat(y));
    return true;
}

double DistanceTo(const CInstance* self, double x, double y) {
    const double dx = x - self->m_x;
    const double dy = y - self->m_y;
    return std::sqrt(dx * dx + dy * dy);
}

// Puts self back where a path search found it.
class PositionKeeper {
public:
    // Takes its snapshot on construction, so it must be created before the first step of a search.
    explicit PositionKeeper(CInstance* self)
        : m_self(self), m_x(self->m_x), m_y(self->m_y), m_direction(self->m_direction) {}
    // Runs on each return from the path functions, found or not, so the search leaves the instance
    // where it was.
    ~PositionKeeper() {
        m_self->SetPosition(m_x, m_y);
        m_self->SetDirection(m_direction);
    }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

private:
    // Not owned; the instance must outlive this object.
    CInstance* m_self;
    float m_x;
    float m_y;
    float m_direction;
};

// The column (or row) range that [a, b] covers, clamped to the grid; empty
// when first > last. The division truncates toward 0 like the rest of the
// grid arithmetic.
void CellRange(int64_t a, int64_t b, int32_t origin, int32_t size, int32_t cells, int64_t* first, int64_t* last) {
    *first = (std::min(a, b) - origin) / size;
    *last = (std::max(a, b) - origin) / size;
    *first = std::max<int64_t>(*first, 0);
    *last = std::min<int64_t>(*last, int64_t{cells} - 1);
}

void FillRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    CGrid* grid = Grid_Get(id);
    // A cell size of 0 is refused because CellRange divides by it. A grid without columns or rows
    // needs no check: its last index becomes -1 and the loops do not run.
    if (grid == nullptr || grid->m_cellWidth == 0 || grid->m_cellHeight == 0) return;
    int64_t h1 = 0, h2 = 0, v1 = 0, v2 = 0;
    // The corners may come in either order. With left 0 and cells 32 wide, x from 40 to 100 covers
    // columns 1 to 3.
    CellRange(x1, x2, grid->m_left, grid->m_cellWidth, grid->m_hcells, &h1, &h2);
    CellRange(y1, y2, grid->m_top, grid->m_cellHeight, grid->m_vcells, &v1, &v2);
    for (int64_t h = h1; h <= h2; ++h) {
        for (int64_t v = v1; v <= v2; ++v)
            grid->Cell(static_cast<int32_t>(h), static_cast<int32_t>(v)) = value;
    }
}

// The cell of a point of the grid's area; false outside it.
bool PointCell(const CGrid* grid, int32_t x, int32_t y, int32_t* h, int32_t* v) {
    // 64-bit, since the product of cell size and count can exceed 32 bits. A cell size of 0 or
    // less puts right at or before left, so the point is refused before the divisions below.
    const int64_t right = int64_t{grid->m_left} + int64_t{grid->m_cellWidth} * grid->m_hcells;
    const int64_t bottom = int64_t{grid->m_top} + int64_t{grid->m_cellHeight} * grid->m_vcells;
    if (x < grid->m_left || x >= right || y < grid->m_top || y >= bottom) return false;
    *h = static_cast<int32_t>((int64_t{x} - grid->m_left) / grid->m_cellWidth);
    *v = static_cast<int32_t>((int64_t{y} - grid->m_top) / grid->m_cellHeight);
    return true;
}

// A free, unvisited cell.
bool OpenCell(CGrid* grid, int64_t h, int64_t v) {
    // Contains must come first, as it guards the cell access; it also takes care of the -1 that a
    // neighbour of column or row 0 gives.
    return grid->Contains(h, v) && grid->Cell(static_cast<int32_t>(h), static_cast<int32_t>(v)) == 0;
}

// Numbers the cell at the moment it is queued, not when it is popped, so no cell enters the queue
// twice in a search. The index packs column and row: with 10 rows, column 3 and row 4 give 34,
// which Grid_FindPath splits again as 34 / 10 and 34 % 10.
void Visit(CGrid* grid, int32_t h, int32_t v, int32_t value) {
    grid->Cell(h, v) = value;
    g_queue.Push(static_cast<int32_t>(static_cast<int64_t>(h) * grid->m_vcells + v));
}

// Walks back from the goal cell along values falling by one and writes the
// cell centres between the two points into the path, start first.
void BuildGridPath(CGrid* grid, CPath* path, int32_t hs, int32_t vs, int32_t hg, int32_t vg, int32_t xs, int32_t ys,
                   int32_t xg, int32_t yg, bool diagonal) {
    // The four straight steps come first, so that a step count of 4 leaves the diagonals out. The
    // order also settles which of several equally numbered neighbours is taken.
    static const int kSteps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    const int stepCount = diagonal ? 8 : 4;
    // The path is built from goal to start and reversed at the end. Its ends are the exact points
    // given, not cell centres; when both lie in one cell, the loop is skipped and the path is just
    // those two points.
    StartPathPoints(path, xg, yg);
    int32_t h = hg;
    int32_t v = vg;
    while (h != hs || v != vs) {
        const int32_t want = grid->Cell(h, v) - 1;
        bool moved = false;
        for (int i = 0; i < stepCount && !moved; ++i) {
            const int64_t nh = int64_t{h} + kSteps[i][0];
            const int64_t nv = int64_t{v} + kSteps[i][1];
            if (!grid->Contains(nh, nv) || grid->Cell(static_cast<int32_t>(nh), static_cast<int32_t>(nv)) != want)
                continue;
            h = static_cast<int32_t>(nh);
            v = static_cast<int32_t>(nv);
            moved = true;
        }
        if (!moved) break;
        // The start cell's centre is left out because the exact start point is added after the
        // loop.
        if (h == hs && v == vs) break;
        // Integer arithmetic: with left 0 and cells 32 wide, column 2 gives 64 + 16 = 80.
        const int64_t cx = int64_t{grid->m_left} + int64_t{h} * grid->m_cellWidth + grid->m_cellWidth / 2;
        const int64_t cy = int64_t{grid->m_top} + int64_t{v} * grid->m_cellHeight + grid->m_cellHeight / 2;
        path->AddPoint(static_cast<float>(cx), static_cast<float>(cy), kPathPointSpeed);
    }
    path->AddPoint(static_cast<float>(xs), static_cast<float>(ys), kPathPointSpeed);
    path->Reverse();
}

}  // namespace

// ---- Stepping ----

bool MP_IsFree(CInstance* self, double x, double y, int32_t target, bool checkall) {
    // `checkall` matters only for TARGET_ALL, where it picks between two tests. For any other
    // target, a place is free when self would not meet that target there.
    if (target == TARGET_ALL) return checkall ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y);
    return !Command_PlaceMeeting(self, target, x, y);
}

// Degrees counterclockwise with 0 to the right and y growing downward. Vertical directions are
// answered exactly, without the rounding of atan2, and two equal points give 0.
double MP_PointDirection(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    if (dx == 0.0) {
        if (dy > 0.0) return 270.0;
        if (dy < 0.0) return 90.0;
        return 0.0;
    }
    // To a point 10 right and 10 down, d is 45 and the result 315; to 10 right and 10 up, d is -45
    // and the result 45.
    const double d = std::atan2(dy, dx) * 180.0 / kPlanPi;
    return d <= 0.0 ? -d : 360.0 - d;
}

// Returns true once the goal is within one step, even if StepTo found it blocked and left self in
// place; false means the goal is still farther away.
bool MP_LinearStep(CInstance* self, double xg, double yg, double step, int32_t target, bool checkall) {
    if (self == nullptr) return false;
    if (self->m_x == xg && self->m_y == yg) return true;
    const double d = DistanceTo(self, xg, yg);
    if (step >= d) {
        StepTo(self, xg, yg, target, checkall);
        return true;
    }
    // Moves the fraction step / d of the way: from (0, 0) to (30, 40) with step 5, d is 50 and the
    // place is (3, 4). d cannot be 0 here, as equal positions returned above.
    StepTo(self, self->m_x + step * (xg - self->m_x) / d, self->m_y + step * (yg - self->m_y) / d, target, checkall);
    return false;
}

bool MP_LinearPath(CInstance* self, int32_t pathIndex, double xg, double yg, double step, int32_t target,
                   bool checkall) {
    CPath* path = Path_Data(pathIndex);
    // Written as a negated comparison so that a step of NaN is refused along with 0 and negative
    // steps.
    if (self == nullptr || path == nullptr || !(step > 0.0)) return false;
    PositionKeeper keeper(self);
    StartPathPoints(path, self->m_x, self->m_y);
    for (;;) {
        // Remembered to notice a step that changed nothing. A blocked step leaves the position
        // alone, and repeating it would give the same result for ever.
        const float x = self->m_x;
        const float y = self->m_y;
        path->AddPoint(x, y, kPathPointSpeed);
        if (MP_LinearStep(self, xg, yg, step, target, checkall)) {
            path->AddPoint(Instance_ToFloat(xg), Instance_ToFloat(yg), kPathPointSpeed);
            return true;
        }
        // A position that is not a number never reaches the goal.
        if ((self->m_x == x && self->m_y == y) || !IsFinite(self)) return false;
    }
}

// Heads for the goal and, when that way is blocked or turns too far, tries directions fanning out
// on both sides. True means the goal was within one step; a successful move toward it still
// returns false.
bool MP_PotentialStep(CInstance* self, double xg, double yg, double step, int32_t target, bool checkall) {
    if (self == nullptr) return false;
    if (self->m_x == xg && self->m_y == yg) return true;
    if (step >= DistanceTo(self, xg, yg)) {
        StepTo(self, xg, yg, target, checkall);
        return true;
    }
    const double goal = MP_PointDirection(self->m_x, self->m_y, xg, yg);
    // With a rotation step of 10, the offsets run 0, 10, 20 up to 170, the minus side first. The
    // first direction that works ends the call.
    for (double m = 0.0; m < 180.0; m += g_settings.rotationStep) {
        if (TryDirection(self, goal - m, step, target, checkall)) return false;
        if (TryDirection(self, goal + m, step, target, checkall)) return false;
    }
    // No direction worked. Turning on the spot brings other headings within the maximum rotation
    // for the next call.
    if (g_settings.onTheSpot) self->SetDirection(self->m_direction + g_settings.maxRotation);
    return false;
}

bool MP_PotentialPath(CInstance* self, int32_t pathIndex, double xg, double yg, double step, double factor,
                      int32_t target, bool checkall) {
    CPath* path = Path_Data(pathIndex);
    if (self == nullptr || path == nullptr || !(step > 0.0) || !(factor >= 1.0)) return false;
    PositionKeeper keeper(self);
    // Measured before self moves. At a distance of 100 and a factor of 1.5, the search gives up
    // once the path is longer than 150.
    const double limit = factor * DistanceTo(self, xg, yg);
    StartPathPoints(path, self->m_x, self->m_y);
    float length = path->GetLength();
    int stalled = 0;
    for (;;) {
        if (MP_PotentialStep(self, xg, yg, step, target, checkall)) {
            path->AddPoint(Instance_ToFloat(xg), Instance_ToFloat(yg), kPathPointSpeed);
            return true;
        }
        if (!IsFinite(self)) return false;
        path->AddPoint(self->m_x, self->m_y, kPathPointSpeed);
        const float grown = path->GetLength();
        if (grown > limit) return false;
        // A step that only turned adds a point at the same place, so the length stays equal. That
        // is allowed for a while, since a few turns may open a way: at 30 degrees each, 12 turns
        // go full circle. The 101st such step in a row ends the search, and any progress starts
        // the count again.
        if (grown == length) {
            if (++stalled > kPotentialStallLimit) return false;
        } else {
            stalled = 0;
            length = grown;
        }
    }
}

void MP_PotentialSettings(double maxRotation, double rotationStep, double lookAhead, bool onTheSpot) {
    // The minimum of 1 matters most for the rotation step: at 0 or NaN, the loop in
    // MP_PotentialStep would not advance as it must.
    g_settings.maxRotation = AtLeastOne(maxRotation);
    g_settings.rotationStep = AtLeastOne(rotationStep);
    g_settings.lookAhead = AtLeastOne(lookAhead);
    g_settings.onTheSpot = onTheSpot;
}

MPPotentialSettings MP_GetPotentialSettings() {
    return g_settings;
}

// ---- CGrid ----

void* CGrid::operator new(size_t size) {
    // Paired with the operator delete below: both go through the memory manager, so neither may be
    // changed alone.
    return MemoryManager_Alloc(size, __FILE__, __LINE__, true);
}

void CGrid::operator delete(void* block) {
    MemoryManager_Free(block);
}

// Negative counts become 0. m_cellCount is worked out from the clamped members, so the class must
// declare m_hcells and m_vcells before it.
CGrid::CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight)
    : m_left(left),
      m_top(top),
      m_cellWidth(cellWidth),
      m_cellHeight(cellHeight),
      m_hcells(std::max(hcells, 0)),
      m_vcells(std::max(vcells, 0)),
      m_pCells(nullptr),
      m_cellCount(int64_t{m_hcells} * m_vcells) {
    // A grid with no cells keeps a null block, which Grid_ClearAll checks for.
    if (m_cellCount > 0) {
        m_pCells = static_cast<int32_t*>(
            MemoryManager_Alloc(static_cast<size_t>(m_cellCount) * sizeof(int32_t), __FILE__, __LINE__, true));
    }
}

CGrid::~CGrid() {
    MemoryManager_Free(m_pCells);
}

// ---- The grid table ----

int32_t Grid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight) {
    // Counts are clamped and multiplied in 64 bits before the test, so a huge product cannot wrap
    // round and pass. The caller gets -1 and no grid is made.
    if (int64_t{std::max(hcells, 0)} * std::max(vcells, 0) > GRID_MAX_CELLS) return -1;
    int32_t slot = 0;
    // Reuses the lowest empty slot: after destroying grid 1 of 0, 1 and 2, the next grid is 1
    // again. The table grows by one entry only when no slot is empty.
    while (slot < g_gridCount && g_grids[slot] != nullptr)
        ++slot;
    if (slot == g_gridCount) {
        g_grids = static_cast<CGrid**>(
            MemoryManager_Realloc(g_grids, static_cast<size_t>(g_gridCount + 1) * sizeof(CGrid*), __FILE__, __LINE__));
        ++g_gridCount;
    }
    g_grids[slot] = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
    return slot;
}

CGrid* Grid_Get(int32_t id) {
    // Null both for an id out of range and for a destroyed grid, so callers need one check.
    return id >= 0 && id < g_gridCount ? g_grids[id] : nullptr;
}

int32_t Grid_Count() {
    // Counts slots, including those emptied by Grid_Destroy, so it is a bound for ids and not the
    // number of live grids.
    return g_gridCount;
}

void Grid_Destroy(int32_t id) {
    CGrid* grid = Grid_Get(id);
    if (grid == nullptr) return;
    g_grids[id] = nullptr;
    delete grid;
}

void Grid_ClearAll(int32_t id) {
    CGrid* grid = Grid_Get(id);
    if (grid == nullptr || grid->m_pCells == nullptr) return;
    // Zero bytes make cells of value 0, which is what OpenCell takes as free.
    std::memset(grid->m_pCells, 0, static_cast<size_t>(grid->m_cellCount) * sizeof(int32_t));
}

void Grid_ClearCell(int32_t id, int32_t h, int32_t v) {
    CGrid* grid = Grid_Get(id);
    if (grid != nullptr && grid->Contains(h, v)) grid->Cell(h, v) = GRID_CELL_FREE;
}

void Grid_AddCell(int32_t id, int32_t h, int32_t v) {
    CGrid* grid = Grid_Get(id);
    if (grid != nullptr && grid->Contains(h, v)) grid->Cell(h, v) = GRID_CELL_BLOCKED;
}

int32_t Grid_GetCell(int32_t id, int32_t h, int32_t v) {
    CGrid* grid = Grid_Get(id);
    // -1 stands for a missing grid or a cell outside it. Search numbers do not show up here,
    // because Grid_FindPath removes them before it returns.
    if (grid == nullptr || !grid->Contains(h, v)) return -1;
    return grid->Cell(h, v);
}

void Grid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    FillRectangle(id, x1, y1, x2, y2, GRID_CELL_FREE);
}

void Grid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    FillRectangle(id, x1, y1, x2, y2, GRID_CELL_BLOCKED);
}

// Blocks the cells an instance covers: all cells its bounding box touches, or with `precise` only
// those where the collision test hits. Cells are only ever blocked here, not freed.
void Grid_AddInstance(int32_t id, CInstance* instance, bool precise) {
    CGrid* grid = Grid_Get(id);
    if (grid == nullptr || instance == nullptr || grid->m_cellWidth == 0 || grid->m_cellHeight == 0) return;
    // Must come before m_bbox is read, or the box could belong to an earlier position.
    instance->UpdateBoundingBox();
    const InstanceBBox box = instance->m_bbox;
    int64_t h1 = 0, h2 = 0, v1 = 0, v2 = 0;
    CellRange(box.left, box.right, grid->m_left, grid->m_cellWidth, grid->m_hcells, &h1, &h2);
    CellRange(box.top, box.bottom, grid->m_top, grid->m_cellHeight, grid->m_vcells, &v1, &v2);
    const int64_t cw = grid->m_cellWidth;
    const int64_t ch = grid->m_cellHeight;
    for (int64_t h = h1; h <= h2; ++h) {
        for (int64_t v = v1; v <= v2; ++v) {
            int32_t& cell = grid->Cell(static_cast<int32_t>(h), static_cast<int32_t>(v));
            if (!precise) {
                cell = GRID_CELL_BLOCKED;
                continue;
            }
            // Already blocked, so the costlier collision test could change nothing.
            if (cell == GRID_CELL_BLOCKED) continue;
            const double x1 = static_cast<double>(grid->m_left + h * cw);
            const double y1 = static_cast<double>(grid->m_top + v * ch);
            // The last pixel of the cell, not the first of the next: with left 0 and width 32,
            // column 1 spans 32 to 63.
            const double x2 = static_cast<double>(grid->m_left + (h + 1) * cw - 1);
            const double y2 = static_cast<double>(grid->m_top + (v + 1) * ch - 1);
            if (instance->CollidesWithRectangle(x1, y1, x2, y2, true)) cell = GRID_CELL_BLOCKED;
        }
    }
}

// Searches breadth first from the start cell, numbering cells as it spreads, until the goal cell
// is popped. The path is touched only when the goal is reached, so a failed search leaves its old
// points in place.
bool Grid_FindPath(int32_t id, int32_t pathIndex, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal) {
    CGrid* grid = Grid_Get(id);
    CPath* path = Path_Data(pathIndex);
    if (grid == nullptr || path == nullptr) return false;
    int32_t hs = 0, vs = 0, hg = 0, vg = 0;
    if (!PointCell(grid, xs, ys, &hs, &vs) || !PointCell(grid, xg, yg, &hg, &vg)) return false;
    // Negative cells are blocked; a start or goal on one fails at once.
    if (grid->Cell(hs, vs) < 0 || grid->Cell(hg, vg) < 0) return false;

    g_queue.Clear();
    // Numbering starts at 1 because 0 marks an unvisited cell. A cell two steps away therefore
    // holds 3.
    Visit(grid, hs, vs, 1);
    bool found = false;
    while (g_queue.count > 0) {
        const int32_t index = g_queue.Pop();
        const int32_t h = static_cast<int32_t>(index / grid->m_vcells);
        const int32_t v = static_cast<int32_t>(index % grid->m_vcells);
        if (h == hg && v == vg) {
            BuildGridPath(grid, path, hs, vs, hg, vg, xs, ys, xg, yg, diagonal);
            found = true;
            break;
        }
        const int32_t next = grid->Cell(h, v) + 1;
        // All four are tested before the first Visit. Visit writes a number into the cell, after
        // which OpenCell would report it closed and the diagonal conditions below would fail.
        const bool left = OpenCell(grid, int64_t{h} - 1, v);
        const bool right = OpenCell(grid, int64_t{h} + 1, v);
        const bool up = OpenCell(grid, h, int64_t{v} - 1);
        const bool down = OpenCell(grid, h, int64_t{v} + 1);
        if (left) Visit(grid, h - 1, v, next);
        if (right) Visit(grid, h + 1, v, next);
        if (up) Visit(grid, h, v - 1, next);
        if (down) Visit(grid, h, v + 1, next);
        if (!diagonal) continue;
        // A diagonal step needs both straight neighbours beside it to have been open, so the
        // search does not spread between two blocked corners.
        if (down && left && OpenCell(grid, int64_t{h} - 1, int64_t{v} + 1)) Visit(grid, h - 1, v + 1, next);
        if (up && left && OpenCell(grid, int64_t{h} - 1, int64_t{v} - 1)) Visit(grid, h - 1, v - 1, next);
        if (down && right && OpenCell(grid, int64_t{h} + 1, int64_t{v} + 1)) Visit(grid, h + 1, v + 1, next);
        if (up && right && OpenCell(grid, int64_t{h} + 1, int64_t{v} - 1)) Visit(grid, h + 1, v - 1, next);
    }
    // Runs whether or not a path was found, and after BuildGridPath, which still needs the
    // numbers. Any left behind would look like visited cells to the next search. Blocked cells are
    // negative and stay.
    for (int64_t i = 0; i < grid->m_cellCount; ++i) {
        if (grid->m_pCells[i] > 0) grid->m_pCells[i] = GRID_CELL_FREE;
    }
    // Stopping at the goal can leave cells queued.
    g_queue.Clear();
    return found;
}

void Grid_Draw(int32_t id) {
    CGrid* grid = Grid_Get(id);
    if (grid == nullptr || g_drawRectangle == nullptr) return;
    // Held in 64 bits so that the products below are computed in 64 bits as well.
    const int64_t cw = grid->m_cellWidth;
    const int64_t ch = grid->m_cellHeight;
    for (int32_t h = 0; h < grid->m_hcells; ++h) {
        for (int32_t v = 0; v < grid->m_vcells; ++v) {
            const int64_t x = grid->m_left + h * cw;
            const int64_t y = grid->m_top + v * ch;
            // The far edges are x + cw and y + ch, so neighbouring rectangles share an edge,
            // unlike the collision test in Grid_AddInstance.
            g_drawRectangle(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + cw),
                            static_cast<float>(y + ch), grid->Cell(h, v) < 0 ? GRID_COLOUR_BLOCKED : GRID_COLOUR_FREE);
        }
    }
}

// Copies the cell values as real numbers, column for column and row for row. Both sizes must match
// exactly; otherwise an error is reported and the target stays unchanged.
void Grid_ToDsGrid(int32_t id, int32_t dsGrid) {
    CGrid* grid = Grid_Get(id);
    CDS_Grid* target = DS_Grids.Get(dsGrid);
    if (grid == nullptr || target == nullptr) {
        VM_ReportError("Invalid source or destination grid", false);
        return;
    }
    if (target->Width() != grid->m_hcells || target->Height() != grid->m_vcells) {
        VM_ReportError("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    RValue value;
    for (int32_t h = 0; h < grid->m_hcells; ++h) {
        for (int32_t v = 0; v < grid->m_vcells; ++v) {
            RValue_InitReal(&value, grid->Cell(h, v));
            target->SetCell(h, v, &value);
        }
    }
}

// Deleting a null slot does nothing, so emptied slots need no check. Table and queue are reset as
// well as freed, so grids can be created again afterwards, starting from id 0.
void Grid_DestroyAll() {
    for (int32_t i = 0; i < g_gridCount; ++i)
        delete g_grids[i];
    MemoryManager_Free(g_grids);
    g_grids = nullptr;
    g_gridCount = 0;
    g_queue.Free();
}

// Hands back the previous hook so that a caller can restore it later; passing null turns drawing
// off.
GridRectangleHook Grid_SetDrawHook(GridRectangleHook hook) {
    GridRectangleHook previous = g_drawRectangle;
    g_drawRectangle = hook;
    return previous;
}
