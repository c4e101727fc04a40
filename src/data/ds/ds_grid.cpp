/*
 * Keeps a two-dimensional table of script values in one row-major block, where cell (x, y) sits at
 * y * width + x. Queries and bulk writes first turn a rectangle or disk into an Area clipped to
 * the grid, and ForEach then walks it column by column and hands each cell to a small visitor. The
 * arithmetic writes go through DSGrid_CellOp. SetSize allocates the block, and m_width and
 * m_height must keep matching it, because releasing the cells relies on their product. A grid with
 * a zero dimension has no block at all.
 */
#include "data/ds/ds_grid.h"

#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/random.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_sort.h"
#include "data/ds/ds_text.h"

namespace {

// Unsigned byte-wise comparison of two texts given with their lengths.
int CompareTexts(const RValue* a, const RValue* b) {
    const int32_t la = DSValue_TextLength(a);
    const int32_t lb = DSValue_TextLength(b);
    const int c = std::memcmp(DSValue_Text(a), DSValue_Text(b), static_cast<size_t>(la < lb ? la : lb));
    if (c != 0) return c < 0 ? -1 : 1;
    // When the shared part is equal the shorter text comes first, so "ab" sorts before "abc".
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

// A double bound clamped into 0 .. limit - 1 as an int; NaN counts as below.
int32_t ClampBound(double x, int32_t limit) {
    if (!(x >= 0.0)) return x > 0.0 ? limit - 1 : 0;
    // Compared as doubles before the cast, since converting a double that does not fit an int32_t
    // is undefined.
    if (x > static_cast<double>(limit - 1)) return limit - 1;
    return static_cast<int32_t>(x);
}

}  // namespace

// Adding sums two reals and joins two strings, while any other pairing overwrites the cell with
// the value. Multiplying acts on two reals and otherwise leaves the cell alone. An unknown op does
// nothing.
void DSGrid_CellOp(int32_t op, RValue* cell, const RValue* value) {
    switch (op) {
        case DS_GRID_SET:
            DSValue_Copy(cell, value);
            break;
        case DS_GRID_ADD:
            if (cell->kind == VALUE_REAL && value->kind == VALUE_REAL) {
                cell->val += value->val;
            } else if (cell->kind == VALUE_STRING && value->kind == VALUE_STRING) {
                // The joined text is cut at MAX_JOINED_TEXT bytes, never inside
                // a UTF-8 sequence.
                char joined[CDS_Grid::MAX_JOINED_TEXT + 1];
                const char* a = DSValue_Text(cell);
                const char* b = DSValue_Text(value);
                const size_t la = std::strlen(a);
                const size_t lb = std::strlen(b);
                size_t n = la + lb;
                if (n > CDS_Grid::MAX_JOINED_TEXT) n = CDS_Grid::MAX_JOINED_TEXT;
                // The first text takes its share and the second fills what is left. With a limit
                // of 10, lengths 7 and 6 give n = 10, 7 bytes from a and 3 from b.
                const size_t fromA = la < n ? la : n;
                std::memcpy(joined, a, fromA);
                std::memcpy(joined + fromA, b, n - fromA);
                if (n < la + lb) {
                    const auto next = static_cast<unsigned char>(n < la ? a[n] : b[n - la]);
                    // next is the first byte dropped. If it is a continuation byte, the cut falls
                    // inside a sequence, so the kept continuation bytes go and then their lead
                    // byte. With C3 A9 cut after C3, next is A9 and the C3 is removed too.
                    if ((next & 0xC0) == 0x80) {
                        while (n > 0 && (static_cast<unsigned char>(joined[n - 1]) & 0xC0) == 0x80)
                            --n;
                        if (n > 0 && (static_cast<unsigned char>(joined[n - 1]) & 0xC0) == 0xC0) --n;
                    }
                }
                // The join was built in a local array because a is the cell's own text, which this
                // call replaces.
                DSValue_SetBytes(cell, joined, static_cast<int32_t>(n));
            } else {
                DSValue_Copy(cell, value);
            }
            break;
        case DS_GRID_MULTIPLY:
            if (cell->kind == VALUE_REAL && value->kind == VALUE_REAL) cell->val *= value->val;
            break;
        default:
            break;
    }
}

CDS_Grid::CDS_Grid(int32_t width, int32_t height) {
    // SetSize frees whatever m_pCells points to, so the member has to be null before this runs.
    SetSize(width, height);
}

CDS_Grid::~CDS_Grid() {
    // Size 0 by 0 releases the cells and allocates nothing.
    SetSize(0, 0);
}

// Discards the old contents; Resize is the method that keeps them. The old cells must be released
// before m_width and m_height change, because the old size says how many there are.
void CDS_Grid::SetSize(int32_t width, int32_t height) {
    if (m_pCells != nullptr) {
        DSValues_ReleaseRange(m_pCells, static_cast<int64_t>(m_width) * m_height);
        MemoryManager_Free(m_pCells);
        m_pCells = nullptr;
    }
    ClampSize(&width, &height);
    m_width = width;
    m_height = height;
    if (width > 0 && height > 0) {
        m_pCells = static_cast<RValue*>(MemoryManager_Alloc(
            static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(RValue), __FILE__, __LINE__, true));
    }
}

// Afterwards both sizes are at least 0 and their product is at most DS_MAX_SLOTS. Width has
// priority and height gives way: if the limit were 1000, 300 by 10 would become 300 by 3. The
// division cannot meet a zero width, because a product above the limit needs a positive one.
void CDS_Grid::ClampSize(int32_t* width, int32_t* height) {
    if (*width < 0) *width = 0;
    if (*height < 0) *height = 0;
    if (static_cast<int64_t>(*width) * *height > DS_MAX_SLOTS) {
        if (*width > DS_MAX_SLOTS) *width = static_cast<int32_t>(DS_MAX_SLOTS);
        *height = static_cast<int32_t>(DS_MAX_SLOTS / *width);
    }
}

// Makes no range test of its own, unlike CellOp, so the caller must pass a position inside the
// grid.
void CDS_Grid::SetCell(int32_t x, int32_t y, const RValue* value) {
    DSValue_Copy(Cell(x, y), value);
}

void CDS_Grid::Assign(const CDS_Grid* source) {
    // Assigning a grid to itself has to stop here, since SetSize would free the very cells about
    // to be copied. A null source leaves the grid as it is.
    if (source == this || source == nullptr) return;
    SetSize(source->m_width, source->m_height);
    if (m_pCells == nullptr) return;
    const int64_t n = static_cast<int64_t>(m_width) * m_height;
    for (int64_t i = 0; i < n; ++i)
        DSValue_Copy(&m_pCells[i], &source->m_pCells[i]);
}

void CDS_Grid::Resize(int32_t width, int32_t height) {
    RValue* oldCells = m_pCells;
    const int32_t oldWidth = m_width;
    const int32_t oldHeight = m_height;
    // Detaches the old block so that SetSize does not release it; this method frees it after
    // copying.
    m_pCells = nullptr;
    SetSize(width, height);
    if (oldCells == nullptr) return;
    // Uses the members, not the arguments, because SetSize may have clamped the size. Going from 4
    // by 3 to 2 by 5 keeps x 0..1 and y 0..2, and cell (1, 2) moves from index 2 * 4 + 1 = 9 to 2
    // * 2 + 1 = 5.
    const int32_t w = m_width < oldWidth ? m_width : oldWidth;
    const int32_t h = m_height < oldHeight ? m_height : oldHeight;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x)
            SetCell(x, y, &oldCells[static_cast<int64_t>(y) * oldWidth + x]);
    }
    DSValues_ReleaseRange(oldCells, static_cast<int64_t>(oldWidth) * oldHeight);
    MemoryManager_Free(oldCells);
}

void CDS_Grid::Clear(const RValue* value) {
    if (m_pCells == nullptr) return;
    const int64_t n = static_cast<int64_t>(m_width) * m_height;
    for (int64_t i = 0; i < n; ++i)
        DSValue_Copy(&m_pCells[i], value);
}

// A position outside the grid is logged and nothing is written; gridId serves only that message.
void CDS_Grid::CellOp(int32_t gridId, int32_t op, int32_t x, int32_t y, const RValue* value) {
    if (!Contains(x, y)) {
        OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridId, x, y, m_width,
                              m_height);
        return;
    }
    DSGrid_CellOp(op, Cell(x, y), value);
}

// Takes the corners in either order and includes both. In a grid 10 wide, 12 and 7 become columns
// 7..9, while 12 and 15 become 12..9, an empty range that ForEach never enters.
CDS_Grid::Area CDS_Grid::Region(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    Area a{};
    a.x0 = x1 < x2 ? x1 : x2;
    a.x1 = x1 < x2 ? x2 : x1;
    a.y0 = y1 < y2 ? y1 : y2;
    a.y1 = y1 < y2 ? y2 : y1;
    if (a.x0 < 0) a.x0 = 0;
    if (a.y0 < 0) a.y0 = 0;
    if (a.x1 > m_width - 1) a.x1 = m_width - 1;
    if (a.y1 > m_height - 1) a.y1 = m_height - 1;
    if (m_pCells == nullptr) a.x1 = -1;
    return a;
}

// Builds only the bounding box; ForEach makes the exact distance test. With xm 2.5 and r 1 the box
// covers x 1..4, but on the row through the centre only 2 and 3 are within reach.
CDS_Grid::Area CDS_Grid::Disk(double xm, double ym, double r) const {
    Area a{};
    a.disk = true;
    a.xm = xm;
    a.ym = ym;
    a.r2 = r * r;
    const double bx0 = std::floor(xm - r);
    const double bx1 = std::ceil(xm + r);
    const double by0 = std::floor(ym - r);
    const double by1 = std::ceil(ym + r);
    // Empty unless the box is a proper range that meets the grid.
    if (m_pCells == nullptr || !(bx0 <= bx1) || !(by0 <= by1) || bx1 < 0.0 || by1 < 0.0 || bx0 > m_width - 1.0 ||
        by0 > m_height - 1.0) {
        // A box that misses the grid has to be made empty before the clamping below, which would
        // otherwise pull it onto the border cells.
        a.x0 = 0;
        a.x1 = -1;
        a.y0 = 0;
        a.y1 = -1;
        return a;
    }
    a.x0 = ClampBound(bx0, m_width);
    a.x1 = ClampBound(bx1, m_width);
    a.y0 = ClampBound(by0, m_height);
    a.y1 = ClampBound(by1, m_height);
    return a;
}

// Visits x in the outer loop and y in the inner one, and stops altogether once visit returns
// false. The order is visible to scripts: it decides which match Find reports and which of several
// equal cells Extreme keeps.
template <typename Visit>
void CDS_Grid::ForEach(const Area& area, Visit visit) {
    for (int32_t x = area.x0; x <= area.x1; ++x) {
        for (int32_t y = area.y0; y <= area.y1; ++y) {
            if (area.disk) {
                const double dx = x - area.xm;
                const double dy = y - area.ym;
                // A cell exactly on the edge belongs to the disk: with centre (0, 0) and r 5, cell
                // (3, 4) gives 25 <= 25. The negated test also skips a NaN distance.
                if (!(dx * dx + dy * dy <= area.r2)) continue;
            }
            if (!visit(x, y, Cell(x, y))) return;
        }
    }
}

void CDS_Grid::AreaOp(const Area& area, int32_t op, const RValue* value) {
    ForEach(area, [op, value](int32_t, int32_t, RValue* cell) {
        DSGrid_CellOp(op, cell, value);
        return true;
    });
}

void CDS_Grid::RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    AreaOp(Region(x1, y1, x2, y2), op, value);
}

void CDS_Grid::DiskOp(int32_t op, double xm, double ym, double r, const RValue* value) {
    AreaOp(Disk(xm, ym, r), op, value);
}

void CDS_Grid::GridRegionOp(int32_t op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xpos,
                            int32_t ypos) {
    if (source == nullptr) return;
    // Works in 64 bits so that extreme script coordinates cannot overflow in the sums below.
    int64_t sx1 = x1 < x2 ? x1 : x2;
    int64_t sx2 = x1 < x2 ? x2 : x1;
    int64_t sy1 = y1 < y2 ? y1 : y2;
    int64_t sy2 = y1 < y2 ? y2 : y1;
    if (sx1 < 0) sx1 = 0;
    if (sy1 < 0) sy1 = 0;
    if (sx2 > source->m_width - 1) sx2 = source->m_width - 1;
    if (sy2 > source->m_height - 1) sy2 = source->m_height - 1;
    int64_t px = xpos;
    int64_t py = ypos;
    // A negative target start skips the source cells that would land outside: xpos -2 with sx1 1
    // gives sx1 3 and px 0.
    if (px < 0) {
        sx1 -= px;
        px = 0;
    }
    if (py < 0) {
        sy1 -= py;
        py = 0;
    }
    // Trims the far end to what fits here. With m_width 10, px 8 and source columns 3..9, sx2
    // becomes 9 + 3 - 8 = 4, so columns 3 and 4 land on 8 and 9.
    if (sx2 - sx1 + px > m_width - 1) sx2 = m_width - 1 + sx1 - px;
    if (sy2 - sy1 + py > m_height - 1) sy2 = m_height - 1 + sy1 - py;
    if (sx1 > sx2 || sy1 > sy2) return;
    // Copying within one grid: walk away from the destination so that every
    // source cell is read before it is overwritten.
    const bool xDown = sx1 < px;
    const bool yDown = sy1 < py;
    for (int64_t i = 0; i <= sx2 - sx1; ++i) {
        // Setting columns 0..3 onto 1..4 copies 3 to 4 first, then 2 to 3. Going upwards would
        // spread column 0 over the whole target.
        const int64_t x = xDown ? sx2 - i : sx1 + i;
        for (int64_t j = 0; j <= sy2 - sy1; ++j) {
            const int64_t y = yDown ? sy2 - j : sy1 + j;
            const int64_t dx = px + x - sx1;
            const int64_t dy = py + y - sy1;
            if (!source->Contains(x, y) || !Contains(dx, dy)) continue;
            DSGrid_CellOp(op, Cell(static_cast<int32_t>(dx), static_cast<int32_t>(dy)),
                          source->Cell(static_cast<int32_t>(x), static_cast<int32_t>(y)));
        }
    }
}

// Cells that are not reals add nothing and do not count towards the mean, so 2, "a" and 4 give sum
// 6 and mean 3. Without a single real both answers are 0.
void CDS_Grid::Sum(RValue* result, const Area& area, bool mean) {
    double sum = 0.0;
    int64_t count = 0;
    ForEach(area, [&sum, &count](int32_t, int32_t, RValue* cell) {
        if (cell->kind == VALUE_REAL) {
            sum += cell->val;
            ++count;
        }
        return true;
    });
    if (mean) sum = count == 0 ? 0.0 : sum / static_cast<double>(count);
    RValue_SetReal(result, sum);
}

// The first cell visited fixes the kind, and later cells of another kind are passed over: 3, "z",
// 7 has the maximum 7. On a tie the earlier cell stays. sign is 1 for the maximum and -1 for the
// minimum. An empty area leaves result untouched.
void CDS_Grid::Extreme(RValue* result, const Area& area, int sign) {
    const RValue* best = nullptr;
    ForEach(area, [&best, sign](int32_t, int32_t, RValue* cell) {
        if (best == nullptr) {
            best = cell;
        } else if (cell->kind == best->kind) {
            if (cell->kind == VALUE_REAL) {
                if (sign > 0 ? cell->val > best->val : cell->val < best->val) best = cell;
            } else if (cell->kind == VALUE_STRING) {
                if (CompareTexts(cell, best) * sign > 0) best = cell;
            }
        }
        return true;
    });
    if (best != nullptr) DSValue_Copy(result, best);
}

void CDS_Grid::GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Sum(result, Region(x1, y1, x2, y2), false);
}
void CDS_Grid::GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Sum(result, Region(x1, y1, x2, y2), true);
}
void CDS_Grid::GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Extreme(result, Region(x1, y1, x2, y2), 1);
}
void CDS_Grid::GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Extreme(result, Region(x1, y1, x2, y2), -1);
}
void CDS_Grid::GetDiskSum(RValue* result, double xm, double ym, double r) {
    Sum(result, Disk(xm, ym, r), false);
}
void CDS_Grid::GetDiskMean(RValue* result, double xm, double ym, double r) {
    Sum(result, Disk(xm, ym, r), true);
}
void CDS_Grid::GetDiskMax(RValue* result, double xm, double ym, double r) {
    Extreme(result, Disk(xm, ym, r), 1);
}
void CDS_Grid::GetDiskMin(RValue* result, double xm, double ym, double r) {
    Extreme(result, Disk(xm, ym, r), -1);
}

// Stops at the first match within the ds precision. Without a match it leaves fx and fy alone, so
// callers must go by the return value.
bool CDS_Grid::Find(const Area& area, const RValue* value, int32_t* fx, int32_t* fy) {
    const double precision = DS_GetPrecision();
    bool found = false;
    ForEach(area, [&](int32_t x, int32_t y, RValue* cell) {
        if (RValue_Compare(cell, value, precision) != 0) return true;
        *fx = x;
        *fy = y;
        found = true;
        return false;
    });
    return found;
}

void CDS_Grid::ValueExists(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    int32_t x = 0, y = 0;
    RValue_SetReal(result, Find(Region(x1, y1, x2, y2), value, &x, &y) ? 1.0 : 0.0);
}
// Answers -1 when nothing matches, which cannot be a real column. ValueY repeats the same search,
// so on an unchanged grid the two describe the same cell.
void CDS_Grid::ValueX(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    int32_t x = 0, y = 0;
    RValue_SetReal(result, Find(Region(x1, y1, x2, y2), value, &x, &y) ? x : -1.0);
}
void CDS_Grid::ValueY(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    int32_t x = 0, y = 0;
    RValue_SetReal(result, Find(Region(x1, y1, x2, y2), value, &x, &y) ? y : -1.0);
}
void CDS_Grid::ValueDiskExists(RValue* result, double xm, double ym, double r, const RValue* value) {
    int32_t x = 0, y = 0;
    RValue_SetReal(result, Find(Disk(xm, ym, r), value, &x, &y) ? 1.0 : 0.0);
}
void CDS_Grid::ValueDiskX(RValue* result, double xm, double ym, double r, const RValue* value) {
    int32_t x = 0, y = 0;
    RValue_SetReal(result, Find(Disk(xm, ym, r), value, &x, &y) ? x : -1.0);
}
void CDS_Grid::ValueDiskY(RValue* result, double xm, double ym, double r, const RValue* value) {
    int32_t x = 0, y = 0;
    RValue_SetReal(result, Find(Disk(xm, ym, r), value, &x, &y) ? y : -1.0);
}

// Orders row numbers by the chosen column, then moves whole rows. With 30, 10, 20 in the column
// and direction 1, rows becomes 1, 2, 0 and the old row 1 ends up on top. Direction -1 turns the
// order round.
void CDS_Grid::Sort(int32_t column, int32_t direction) {
    // Passing this test also means the grid has cells, as it then has at least one column and two
    // rows.
    if (column < 0 || column >= m_width || m_height < 2) return;
    auto* rows = static_cast<int32_t*>(
        MemoryManager_Alloc(static_cast<size_t>(m_height) * sizeof(int32_t), __FILE__, __LINE__, false));
    for (int32_t i = 0; i < m_height; ++i)
        rows[i] = i;
    const RValue* cells = m_pCells;
    const int64_t width = m_width;
    const auto compare = [cells, width, column, direction](int32_t a, int32_t b) {
        const RValue* ca = &cells[a * width + column];
        const RValue* cb = &cells[b * width + column];
        if (ca->kind == VALUE_REAL && cb->kind == VALUE_REAL) {
            const double d = ca->val - cb->val;
            return (d < 0.0 ? -1 : (d == 0.0 ? 0 : 1)) * direction;
        }
        if (ca->kind == VALUE_STRING && cb->kind == VALUE_STRING) {
            if (ca->pRefString == nullptr || cb->pRefString == nullptr) return -direction;
            return CompareTexts(ca, cb) * direction;
        }
        // A number counts as larger than a text, so an ascending sort puts numbers after texts.
        return ca->kind == VALUE_REAL ? direction : -direction;
    };
    // True only when left is strictly greater, so rows that compare equal do not ask to change
    // places.
    DS_MergeSort(rows, m_height, [&compare](int32_t left, int32_t right) { return compare(left, right) > 0; });
    // Rows move as raw records through one snapshot of the grid.
    const size_t rowBytes = static_cast<size_t>(m_width) * sizeof(RValue);
    auto* snapshot =
        static_cast<RValue*>(MemoryManager_Alloc(rowBytes * static_cast<size_t>(m_height), __FILE__, __LINE__, false));
    // The snapshot is needed because a row's source may already have been overwritten. Each row
    // number occurs once in rows, so each record ends up in the grid exactly once and no value has
    // to be copied or released.
    std::memcpy(static_cast<void*>(snapshot), m_pCells, rowBytes * static_cast<size_t>(m_height));
    for (int32_t i = 0; i < m_height; ++i) {
        if (rows[i] != i) {
            std::memcpy(static_cast<void*>(&m_pCells[i * width]), &snapshot[rows[i] * width], rowBytes);
        }
    }
    // Frees only the memory: the values in these records now belong to the grid again.
    MemoryManager_Free(snapshot);
    MemoryManager_Free(rows);
}

void CDS_Grid::Shuffle() {
    if (m_pCells == nullptr) return;
    // Eight swap attempts for each cell, so a 3 by 2 grid makes 48. Drawing the same cell twice
    // uses up an attempt without a swap.
    const int64_t attempts = static_cast<int64_t>(m_width) * m_height * 8;
    for (int64_t i = 0; i < attempts; ++i) {
        const int32_t x1 = Random_Int(m_width);
        const int32_t x2 = Random_Int(m_width);
        const int32_t y1 = Random_Int(m_height);
        const int32_t y2 = Random_Int(m_height);
        if (x1 != x2 || y1 != y2) DSValue_SwapRaw(Cell(x1, y1), Cell(x2, y2));
    }
}

// Writes the type tag, width and height, then the cells column by column, although memory holds
// them row by row. ReadFromString expects this order, so the two must change together.
void CDS_Grid::WriteToString(char** out) const {
    DSTextWriter w;
    w.Int32(DS_TEXT_GRID);
    w.Int32(m_width);
    w.Int32(m_height);
    if (m_pCells != nullptr) {
        for (int64_t x = 0; x < m_width; ++x) {
            for (int64_t y = 0; y < m_height; ++y)
                w.Value(&m_pCells[y * m_width + x]);
        }
    }
    *out = w.Take();
}

bool CDS_Grid::ReadFromString(const char* text, bool legacy) {
    DSTextReader r;
    // Text with another tag is turned down before the grid is touched; a failure after this point
    // leaves the grid empty.
    if (r.Open(text) != DS_TEXT_GRID) return false;
    const int32_t width = r.Int32();
    const int32_t height = r.Int32();
    const int64_t cells = static_cast<int64_t>(width) * height;
    // Checks the size against the text that remains before allocating, so a short text cannot ask
    // for a huge grid: 10 by 10 needs 400 left, or 1600 in the legacy form. The limit test comes
    // first and keeps the multiplication small.
    if (width < 0 || height < 0 || cells > DS_MAX_SLOTS ||
        cells * (legacy ? 16 : 4) > static_cast<int64_t>(r.Remaining())) {
        r.Reject();
        SetSize(0, 0);
    } else {
        SetSize(width, height);
        // A grid without cells may still have one huge dimension.
        for (int32_t x = 0; m_pCells != nullptr && x < m_width && !r.Malformed(); ++x) {
            for (int32_t y = 0; y < m_height; ++y) {
                // Leaves only the inner loop; the outer one ends through its own test for
                // malformed text.
                if (!r.Value(Cell(x, y), legacy)) break;
            }
        }
    }
    if (!r.Malformed()) return true;
    // Drops the cells read so far, so a failed read never leaves a half-filled grid.
    SetSize(0, 0);
    DSText_ReportMalformed("ds_grid_read");
    return false;
}
