// The ds grid: width x height script values, cell (x, y) at x + y * width.
// Region and disk operations clip to the grid; they visit cells column by
// column (x outer, y inner).
#pragma once

#include <cstdint>

#include "data/ds/ds_value.h"

enum DSGridOp : int32_t {
    DS_GRID_SET = 1,
    DS_GRID_ADD = 2,
    DS_GRID_MULTIPLY = 3,
};

class CDS_Grid {
public:
    DS_MEMORY_MANAGED

    // Longest text that adding two string cells produces, in bytes.
    static constexpr int32_t MAX_JOINED_TEXT = 1023;

    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Negative dimensions count as 0; a height that would make the grid
    // larger than a value block may hold is clamped (ClampSize).
    void SetSize(int32_t width, int32_t height);
    static void ClampSize(int32_t* width, int32_t* height);
    // No bounds check: callers check.
    void SetCell(int32_t x, int32_t y, const RValue* value);
    RValue* Cell(int32_t x, int32_t y) { return &m_pCells[static_cast<int64_t>(y) * m_width + x]; }
    bool Contains(int64_t x, int64_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }
    void Assign(const CDS_Grid* source);
    void Resize(int32_t width, int32_t height);
    void Clear(const RValue* value);
    void CellOp(int32_t gridId, int32_t op, int32_t x, int32_t y, const RValue* value);
    void RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void DiskOp(int32_t op, double xm, double ym, double r, const RValue* value);
    void GridRegionOp(int32_t op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xpos,
                      int32_t ypos);

    void GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetDiskSum(RValue* result, double xm, double ym, double r);
    void GetDiskMean(RValue* result, double xm, double ym, double r);
    void GetDiskMax(RValue* result, double xm, double ym, double r);
    void GetDiskMin(RValue* result, double xm, double ym, double r);

    void ValueExists(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueX(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueY(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueDiskExists(RValue* result, double xm, double ym, double r, const RValue* value);
    void ValueDiskX(RValue* result, double xm, double ym, double r, const RValue* value);
    void ValueDiskY(RValue* result, double xm, double ym, double r, const RValue* value);

    // direction 1 ascending, -1 descending.
    void Sort(int32_t column, int32_t direction);
    void Shuffle();

    void WriteToString(char** out) const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

    // A clipped rectangle of cells, inclusive; empty when x0 > x1 or y0 > y1.
    struct Area {
        int32_t x0, x1, y0, y1;
        // For disks: the centre and squared radius a cell must lie within.
        bool disk;
        double xm, ym, r2;
    };

private:
    Area Region(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    Area Disk(double xm, double ym, double r) const;
    template <typename Visit>
    void ForEach(const Area& area, Visit visit);
    void AreaOp(const Area& area, int32_t op, const RValue* value);
    void Sum(RValue* result, const Area& area, bool mean);
    void Extreme(RValue* result, const Area& area, int sign);
    bool Find(const Area& area, const RValue* value, int32_t* fx, int32_t* fy);

    RValue* m_pCells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// The cell operation shared by every grid operation that writes.
void DSGrid_CellOp(int32_t op, RValue* cell, const RValue* value);
