// Motion planning: straight-line and potential-field stepping of an instance
// toward a goal, the same run to the end to fill a path, and CGrid, a grid of
// free and blocked cells whose breadth-first search writes the shortest way
// into a path. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CInstance;

// ---- Stepping ----

// Whether self could stand at (x, y): against every instance (checkall) or
// solid ones when the target is -3, else away from the target's instances.
bool MP_IsFree(CInstance* self, double x, double y, int32_t target, bool checkall);
// Degrees from the first point toward the second, anticlockwise from east
// with y growing downward, in [0, 360).
double MP_PointDirection(double x1, double y1, double x2, double y2);

// One step of at most `step` pixels toward the goal, taken when the place is
// free; true when self stood on the goal or the goal lay within the step.
bool MP_LinearStep(CInstance* self, double xg, double yg, double step, int32_t target, bool checkall);
// Fills the path with the way the linear steps take; true when they reach the
// goal. Self's position and direction are left as they were.
bool MP_LinearPath(CInstance* self, int32_t path, double xg, double yg, double step, int32_t target, bool checkall);
// A potential-field step: the goal direction or the nearest free direction to
// it within the maximum rotation; true when the goal lay within the step.
bool MP_PotentialStep(CInstance* self, double xg, double yg, double step, int32_t target, bool checkall);
// Fills the path with potential steps; gives up when the path grows past
// factor times the straight distance or stops growing for 100 steps.
bool MP_PotentialPath(CInstance* self, int32_t path, double xg, double yg, double step, double factor, int32_t target,
                      bool checkall);
// Each of the three numbers is raised to at least 1.
void MP_PotentialSettings(double maxRotation, double rotationStep, double lookAhead, bool onTheSpot);

struct MPPotentialSettings {
    double maxRotation;
    double rotationStep;
    double lookAhead;
    bool onTheSpot;
};
MPPotentialSettings MP_GetPotentialSettings();

// ---- Grids ----

constexpr int32_t GRID_CELL_FREE = 0;
constexpr int32_t GRID_CELL_BLOCKED = -1;
// Colours of drawn cells (0x00BBGGRR).
constexpr uint32_t GRID_COLOUR_BLOCKED = 255;
constexpr uint32_t GRID_COLOUR_FREE = 32768;
// A grid holds at most this many cells; mp_grid_create refuses larger ones.
constexpr int64_t GRID_MAX_CELLS = int64_t{1} << 28;

class CGrid {
public:
    // All cells free; counts below 0 count as 0.
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    bool Contains(int64_t h, int64_t v) const { return h >= 0 && h < m_hcells && v >= 0 && v < m_vcells; }
    int32_t& Cell(int32_t h, int32_t v) { return m_pCells[static_cast<int64_t>(h) * m_vcells + v]; }

    int32_t m_left;
    int32_t m_top;
    int32_t m_cellWidth;
    int32_t m_cellHeight;
    int32_t m_hcells;
    int32_t m_vcells;
    // Cell (h, v) at h * vcells + v: 0 free, -1 blocked, above 0 only while
    // a search runs.
    int32_t* m_pCells;
    int64_t m_cellCount;
};

// A new grid in the first empty slot of the table; -1 when the grid would
// hold more than GRID_MAX_CELLS cells.
int32_t Grid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
// Every operation below ignores an id that names no grid.
void Grid_Destroy(int32_t id);
CGrid* Grid_Get(int32_t id);
int32_t Grid_Count();
void Grid_ClearAll(int32_t id);
void Grid_ClearCell(int32_t id, int32_t h, int32_t v);
void Grid_AddCell(int32_t id, int32_t h, int32_t v);
// -1 outside the grid or for a bad id.
int32_t Grid_GetCell(int32_t id, int32_t h, int32_t v);
// The cells that the rectangle (room coordinates, corners in either order)
// reaches become free or blocked.
void Grid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void Grid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Blocks the cells under the instance's bounding box; with precise, only
// those whose rectangle meets the instance's mask.
void Grid_AddInstance(int32_t id, CInstance* instance, bool precise);
// The shortest way between the cells of the two points (diagonal moves only
// past free corners), written into the path from start to goal.
bool Grid_FindPath(int32_t id, int32_t path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal);
void Grid_Draw(int32_t id);
// Copies the cell values into a ds grid of the same size.
void Grid_ToDsGrid(int32_t id, int32_t dsGrid);
// Deletes every grid, the table and the search queue (free-all).
void Grid_DestroyAll();
// The name the runner's free-all step knows it by.
inline void MPGrid_FreeAll() {
    Grid_DestroyAll();
}

// Where grids are drawn: a filled rectangle of one colour, installed by the
// graphics module. Without it nothing is drawn.
using GridRectangleHook = void (*)(float x1, float y1, float x2, float y2, uint32_t colour);
GridRectangleHook Grid_SetDrawHook(GridRectangleHook hook);
