/*
 * Stores movement paths and answers where a point at a given fraction along a path lies. Each path
 * keeps its control points and a generated polyline derived from them, whose points carry the
 * distance from the start. Edits end in Changed(), and position queries and drawing call Refresh()
 * before they touch the polyline; appending to a straight path can instead extend it in place.
 * Paths live in a table whose indices stay fixed when a path is deleted. The script builtins at
 * the end look up a path by index and forward to its methods.
 */
#include "runner/path.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/text_util.h"
#include "runner/chunk_readers.h"
#include "runner/instance.h"
#include "script/builtin_registry.h"
#include "script/image_read.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

namespace {

// Spare slots added at each reallocation, so that adding points singly does not move the block
// every time.
constexpr int kPointGrowth = 5;
constexpr int kGeneratedGrowth = 10;
// Two points of a smoothed curve closer than this (squared, in pixels) are
// not subdivided further.
constexpr float kSubdivideDistance2 = 16.0f;
constexpr float kPathPi = 3.1415927f;
// Bytes of a PATH record before its points, and of one point.
constexpr size_t kRecordHeader = 20;
constexpr size_t kRecordPoint = 12;

// GetPoint returns a reference to this for a bad index, so it has to outlive the call.
const CPathPoint kNoPoint = {0.0f, 0.0f, 1.0f};

// Without a vertex hook Draw emits nothing; the begin and end hooks are optional.
PathDrawHooks g_drawHooks = {nullptr, nullptr, nullptr};

float Distance(float x0, float y0, float x1, float y1) {
    float dx = x1 - x0;
    float dy = y1 - y0;
    return std::sqrt(dx * dx + dy * dy);
}

// Left squared to spare the root, so it is compared with a squared limit: 16 stands for 4 pixels.
float Distance2(const CPathGenPoint& a, const CPathGenPoint& b) {
    float dx = b.x - a.x;
    float dy = b.y - a.y;
    return dx * dx + dy * dy;
}

// The distance stays 0 here; MeasureSegment fills it in once the point is part of the polyline.
CPathGenPoint Mid(const CPathGenPoint& a, const CPathGenPoint& b) {
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f, 0.0f};
}

CPathGenPoint FromControl(const CPathPoint& p) {
    return {p.x, p.y, p.speed, 0.0f};
}

// The read result is not checked, so the caller must have verified that the bytes exist, as Load
// does. Copying the bits avoids reading an integer through a float pointer.
float ReadFloat(const ImageReader& reader, size_t offset) {
    uint32_t bits = 0;
    reader.U32(offset, &bits);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

// ---- CPath ----

CPath::CPath()
    : m_pointCapacity(0),
      m_points(nullptr),
      m_generatedCapacity(0),
      m_generated(nullptr),
      m_pointCount(0),
      m_kind(PATH_KIND_STRAIGHT),
      m_closed(true),
      m_precision(4),
      m_generatedCount(0),
      m_length(0.0f),
      m_timeLength(0.0f),
      m_stale(false),
      m_openLength(0.0f),
      m_openTimeLength(0.0f) {}

CPath::~CPath() {
    MemoryManager_Free(m_points);
    MemoryManager_Free(m_generated);
}

// Fails only when the capacity would overflow an int. Growth may move the block, so pointers and
// references into the points do not survive a call. Starting empty, the first point reserves 6
// slots and the seventh raises that to 12.
bool CPath::ReservePoints(int count) {
    if (count <= m_pointCapacity) return true;
    if (count > INT32_MAX - kPointGrowth) return false;
    int capacity = count + kPointGrowth;
    m_points = static_cast<CPathPoint*>(
        MemoryManager_Realloc(m_points, static_cast<size_t>(capacity) * sizeof(CPathPoint), __FILE__, __LINE__));
    m_pointCapacity = capacity;
    return true;
}

bool CPath::Load(const uint8_t* image, size_t imageSize, size_t recordOffset) {
    ImageReader reader(image, imageSize);
    uint32_t kind = 0;
    uint32_t closed = 0;
    uint32_t precision = 0;
    uint32_t count = 0;
    // The word at offset 0 is the name's offset, which Path_Load reads itself.
    if (!reader.U32(recordOffset + 4, &kind) || !reader.U32(recordOffset + 8, &closed) ||
        !reader.U32(recordOffset + 12, &precision) || !reader.U32(recordOffset + 16, &count))
        return false;
    size_t first = recordOffset + kRecordHeader;
    // The limit makes the cast to int and the later growth valid, and the 64-bit product cannot
    // wrap. Three points need 36 bytes after the header. A false return up to here leaves the path
    // unchanged.
    if (count > static_cast<uint32_t>(INT32_MAX - kPointGrowth) ||
        !reader.Has(first, static_cast<uint64_t>(count) * kRecordPoint))
        return false;
    int n = static_cast<int>(count);
    if (!ReservePoints(n)) return false;
    for (int i = 0; i < n; ++i) {
        size_t at = first + static_cast<size_t>(i) * kRecordPoint;
        m_points[i] = {ReadFloat(reader, at), ReadFloat(reader, at + 4), ReadFloat(reader, at + 8)};
    }
    m_pointCount = n;
    // Stored as read; Regenerate treats every value other than PATH_KIND_SMOOTH as straight.
    m_kind = static_cast<int32_t>(kind);
    m_closed = closed != 0;
    // The smoothing recursion is bounded by the precision, so a corrupt value
    // is held to the range the editor offers.
    int32_t p = static_cast<int32_t>(precision);
    m_precision = p < 0 ? 0 : (p > PATH_MAX_PRECISION ? PATH_MAX_PRECISION : p);
    Changed();
    return true;
}

void CPath::Assign(const CPath* source) {
    // Assigning a path to itself must stop here, because the count is set to 0 before the copy.
    if (source == nullptr || source == this) return;
    m_kind = source->m_kind;
    m_closed = source->m_closed;
    m_precision = source->m_precision;
    // If the reservation fails, the path ends up empty and does not mix its old points with the
    // new settings.
    m_pointCount = 0;
    if (ReservePoints(source->m_pointCount)) {
        // A source without points may have no block at all, and memcpy must not be given a null
        // pointer.
        if (source->m_pointCount > 0)
            std::memcpy(m_points, source->m_points, static_cast<size_t>(source->m_pointCount) * sizeof(CPathPoint));
        m_pointCount = source->m_pointCount;
    }
    Changed();
}

// The reference is good only until the points are next edited or their block moves.
const CPathPoint& CPath::GetPoint(int i) const {
    if (i < 0 || i >= m_pointCount) return kNoPoint;
    return m_points[i];
}

// Maps t, a fraction of the path's length and not of its point count, to a position and speed.
// Values outside 0 to 1 are held to the ends. Without generated points the result is 0, 0 at speed
// 100.
void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
    Refresh();
    float px = 0.0f;
    float py = 0.0f;
    float ps = 100.0f;
    if (m_generatedCount > 0) {
        const CPathGenPoint* g = m_generated;
        int last = m_generatedCount - 1;
        // NaN is taken for the start so that it cannot spread into positions.
        if (m_generatedCount == 1 || m_length == 0.0f || t <= 0.0f || std::isnan(t)) {
            px = g[0].x;
            py = g[0].y;
            ps = g[0].speed;
        } else if (t >= 1.0f) {
            px = g[last].x;
            py = g[last].y;
            ps = g[last].speed;
        } else {
            float d = m_length * t;
            int i = 0;
            // Finds the last segment that starts at or before d. The bound stops at last - 1, so
            // g[i + 1] is always a real point, and points at equal distances are stepped over.
            while (i + 1 < last && g[i + 1].distance <= d)
                ++i;
            // With distances 0, 100 and 300 and t = 0.5, d is 150, the segment is the second one,
            // its span is 200 and f is 0.25.
            float span = g[i + 1].distance - g[i].distance;
            // Avoids dividing by zero when both ends of the chosen segment coincide.
            if (span == 0.0f) {
                px = g[i].x;
                py = g[i].y;
                ps = g[i].speed;
            } else {
                float f = (d - g[i].distance) / span;
                px = g[i].x + (g[i + 1].x - g[i].x) * f;
                py = g[i].y + (g[i + 1].y - g[i].y) * f;
                ps = g[i].speed + (g[i + 1].speed - g[i].speed) * f;
            }
        }
    }
    // Any output may be null, which is how GetX, GetY and GetSpeed ask for a single value.
    if (x != nullptr) *x = px;
    if (y != nullptr) *y = py;
    if (speed != nullptr) *speed = ps;
}

float CPath::GetX(float t) const {
    float x = 0.0f;
    GetPosition(t, &x, nullptr, nullptr);
    return x;
}

float CPath::GetY(float t) const {
    float y = 0.0f;
    GetPosition(t, nullptr, &y, nullptr);
    return y;
}

float CPath::GetSpeed(float t) const {
    float speed = 0.0f;
    GetPosition(t, nullptr, nullptr, &speed);
    return speed;
}

void CPath::SetKind(int32_t kind) {
    // Unknown kinds become straight instead of being rejected.
    m_kind = (kind == PATH_KIND_SMOOTH) ? PATH_KIND_SMOOTH : PATH_KIND_STRAIGHT;
    Changed();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    Changed();
}

void CPath::SetPrecision(int32_t precision) {
    // The clamp matters because the precision is the depth limit of Subdivide, whose point count
    // can double with each level.
    m_precision = precision < 0 ? 0 : (precision > PATH_MAX_PRECISION ? PATH_MAX_PRECISION : precision);
    Changed();
}

// Returns the index of the new point, or -1 if there is no room.
int CPath::AddPoint(float x, float y, float speed) {
    if (!ReservePoints(m_pointCount + 1)) return -1;
    m_points[m_pointCount] = {x, y, speed};
    int index = m_pointCount++;
    // Planners and games build long paths a point at a time.
    if (!m_stale && m_kind != PATH_KIND_SMOOTH) {
        // Possible only while the polyline is current. In a smoothed path a new point also bends
        // the curve near its neighbours, so that case is regenerated.
        AppendStraight();
    } else {
        Changed();
    }
    return index;
}

// The straight polyline is the control points in order (and the first again
// when closed): the new last point and its segment follow the old ones, and
// the closing segment is measured again from the new point. The sums are
// formed in the order ComputeLength forms them, so the figures are the ones
// a regeneration gives.
void CPath::AppendStraight() {
    const CPathPoint& p = m_points[m_pointCount - 1];
    // Removes the closing copy of the first point, which must stay last.
    if (m_closed && m_generatedCount > 0) --m_generatedCount;
    // Goes back to the sums without the closing segment. For a closed path through (0,0) and
    // (100,0) the length is 200 and the open length 100; adding (100,50) makes the open length 150
    // and the closed one about 261.8.
    m_length = m_openLength;
    m_timeLength = m_openTimeLength;
    if (!Emit(p.x, p.y, p.speed)) {
        // The polyline is incomplete at this point, so it is left to a full regeneration.
        Changed();
        return;
    }
    if (m_generatedCount == 1) {
        m_generated[0].distance = 0.0f;
    } else {
        MeasureSegment(m_generatedCount - 1);
    }
    // Saved before the closing segment is added, ready for the next append.
    m_openLength = m_length;
    m_openTimeLength = m_timeLength;
    if (m_closed) {
        const CPathPoint& first = m_points[0];
        if (!Emit(first.x, first.y, first.speed)) {
            Changed();
            return;
        }
        MeasureSegment(m_generatedCount - 1);
    }
}

void CPath::InsertPoint(int i, float x, float y, float speed) {
    // An index equal to the count is allowed and appends. The reservation comes last, so a bad
    // index never grows the block.
    if (i < 0 || i > m_pointCount || !ReservePoints(m_pointCount + 1)) return;
    // The ranges overlap, which memmove permits and memcpy does not.
    std::memmove(&m_points[i + 1], &m_points[i], static_cast<size_t>(m_pointCount - i) * sizeof(CPathPoint));
    m_points[i] = {x, y, speed};
    ++m_pointCount;
    Changed();
}

void CPath::ChangePoint(int i, float x, float y, float speed) {
    if (i < 0 || i >= m_pointCount) return;
    m_points[i] = {x, y, speed};
    Changed();
}

void CPath::DeletePoint(int i) {
    if (i < 0 || i >= m_pointCount) return;
    // Deleting the last point moves zero bytes. The capacity is kept for later points.
    std::memmove(&m_points[i], &m_points[i + 1], static_cast<size_t>(m_pointCount - i - 1) * sizeof(CPathPoint));
    --m_pointCount;
    Changed();
}

void CPath::ClearPoints() {
    // Only the count changes; the block stays for reuse.
    m_pointCount = 0;
    Changed();
}

void CPath::Append(const CPath* other) {
    if (other == nullptr || other->m_pointCount <= 0) return;
    // Read the count first: the other path may be this one, whose block the
    // reservation can move.
    int n = other->m_pointCount;
    if (m_pointCount > INT32_MAX - n || !ReservePoints(m_pointCount + n)) return;
    // other->m_points is read after the reservation, so it is the current block even when a path
    // is appended to itself. Source and destination do not overlap then, because the copy starts
    // right after the first n points.
    std::memcpy(&m_points[m_pointCount], other->m_points, static_cast<size_t>(n) * sizeof(CPathPoint));
    m_pointCount += n;
    Changed();
}

void CPath::Reverse() {
    // Speeds travel with their points, and the middle point of an odd count stays in place.
    for (int i = 0, j = m_pointCount - 1; i < j; ++i, --j) {
        CPathPoint t = m_points[i];
        m_points[i] = m_points[j];
        m_points[j] = t;
    }
    Changed();
}

void CPath::Shift(float dx, float dy) {
    for (int i = 0; i < m_pointCount; ++i) {
        m_points[i].x += dx;
        m_points[i].y += dy;
    }
    // The length stays the same, but the generated points hold absolute positions and have to
    // follow.
    Changed();
}

// Gives the middle of the bounding box, not the mean of the points: x values 0, 0 and 100 give 50.
// Mirror, Flip, Rotate and Rescale use it as their fixed point.
void CPath::Centre(float* cx, float* cy) const {
    if (m_pointCount <= 0) {
        *cx = 0.0f;
        *cy = 0.0f;
        return;
    }
    float left = m_points[0].x;
    float right = left;
    float top = m_points[0].y;
    float bottom = top;
    for (int i = 1; i < m_pointCount; ++i) {
        if (m_points[i].x < left) left = m_points[i].x;
        if (m_points[i].x > right) right = m_points[i].x;
        if (m_points[i].y < top) top = m_points[i].y;
        if (m_points[i].y > bottom) bottom = m_points[i].y;
    }
    *cx = (left + right) / 2.0f;
    *cy = (top + bottom) / 2.0f;
}

void CPath::Mirror() {
    float cx = 0.0f;
    float cy = 0.0f;
    // Taken once before the loop, since moving points would shift the centre halfway through. With
    // a centre of 50, an x of 10 becomes 90.
    Centre(&cx, &cy);
    for (int i = 0; i < m_pointCount; ++i)
        m_points[i].x = 2.0f * cx - m_points[i].x;
    Changed();
}

void CPath::Flip() {
    float cx = 0.0f;
    float cy = 0.0f;
    // As in Mirror, but y is reflected and x stays.
    Centre(&cx, &cy);
    for (int i = 0; i < m_pointCount; ++i)
        m_points[i].y = 2.0f * cy - m_points[i].y;
    Changed();
}

void CPath::Rotate(float degrees) {
    float cx = 0.0f;
    float cy = 0.0f;
    Centre(&cx, &cy);
    float r = degrees * kPathPi / 180.0f;
    float c = std::cos(r);
    float s = std::sin(r);
    for (int i = 0; i < m_pointCount; ++i) {
        float x = m_points[i].x - cx;
        float y = m_points[i].y - cy;
        // With y pointing down the screen, positive angles turn counterclockwise: at 90 degrees an
        // offset of (10, 0) becomes (0, -10). Both offsets are saved beforehand because each new
        // coordinate needs both old ones.
        m_points[i].x = c * x + s * y + cx;
        m_points[i].y = c * y - s * x + cy;
    }
    Changed();
}

void CPath::Rescale(float xscale, float yscale) {
    float cx = 0.0f;
    float cy = 0.0f;
    Centre(&cx, &cy);
    for (int i = 0; i < m_pointCount; ++i) {
        // A negative scale also mirrors the path, and a scale of 0 collapses that axis onto the
        // centre.
        m_points[i].x = (m_points[i].x - cx) * xscale + cx;
        m_points[i].y = (m_points[i].y - cy) * yscale + cy;
    }
    Changed();
}

void CPath::Draw(float x, float y, bool absolute) const {
    // Needed before m_length is read directly below.
    Refresh();
    // One step for about every 4 pixels: a length of 100 gives 25 steps and 26 vertices. A path
    // too short for one step draws nothing.
    int32_t n = Num_RoundToInt32(static_cast<double>(m_length) / 4.0);
    if (n <= 0 || g_drawHooks.vertex == nullptr) return;
    float ox = x;
    float oy = y;
    // In relative mode the start of the path is moved to x, y. In absolute mode x and y are added
    // to the path's own coordinates.
    if (!absolute) {
        float sx = 0.0f;
        float sy = 0.0f;
        GetPosition(0.0f, &sx, &sy, nullptr);
        ox -= sx;
        oy -= sy;
    }
    if (g_drawHooks.lineStripBegin != nullptr) g_drawHooks.lineStripBegin();
    // The end is included so that t reaches exactly 1 and the strip meets the last point.
    for (int32_t k = 0; k <= n; ++k) {
        float px = 0.0f;
        float py = 0.0f;
        GetPosition(static_cast<float>(k) / static_cast<float>(n), &px, &py, nullptr);
        g_drawHooks.vertex(px + ox, py + oy);
    }
    if (g_drawHooks.lineStripEnd != nullptr) g_drawHooks.lineStripEnd();
}

void CPath::Regenerate() const {
    m_stale = false;
    // Keeps the allocated block, so regenerating a path of similar size needs no new memory.
    m_generatedCount = 0;
    if (m_kind == PATH_KIND_SMOOTH) {
        GenerateSmooth();
    } else {
        GenerateStraight();
    }
    // Has to follow generation, because Emit stores every point with distance 0.
    ComputeLength();
}

// Appends one polyline point, growing the block when it is full. False means the count has reached
// its limit and nothing was added.
bool CPath::Emit(float x, float y, float speed) const {
    if (m_generatedCount >= m_generatedCapacity) {
        if (m_generatedCount > INT32_MAX - kGeneratedGrowth) return false;
        int capacity = m_generatedCount + kGeneratedGrowth;
        m_generated = static_cast<CPathGenPoint*>(MemoryManager_Realloc(
            m_generated, static_cast<size_t>(capacity) * sizeof(CPathGenPoint), __FILE__, __LINE__));
        m_generatedCapacity = capacity;
    }
    m_generated[m_generatedCount++] = {x, y, speed, 0.0f};
    return true;
}

void CPath::GenerateStraight() const {
    for (int i = 0; i < m_pointCount; ++i)
        Emit(m_points[i].x, m_points[i].y, m_points[i].speed);
    // The repeated first point turns the way back into an ordinary segment.
    if (m_closed && m_pointCount > 0) Emit(m_points[0].x, m_points[0].y, m_points[0].speed);
}

// Rounds each corner with a quadratic curve that runs from the middle of the incoming edge to the
// middle of the outgoing one, with the control point pulling it. Neighbouring curves therefore
// meet at edge midpoints.
void CPath::GenerateSmooth() const {
    int n = m_pointCount;
    if (n <= 0) return;
    if (!m_closed) Emit(m_points[0].x, m_points[0].y, m_points[0].speed);
    // With four points a closed path rounds corners 1, 2, 3 and 0, the modulo wrapping the last.
    // An open path rounds just 1 and 2, since its ends have a neighbour on one side only; with two
    // points the loop does not run and a straight line remains.
    int last = m_closed ? n : n - 2;
    for (int i = 1; i <= last; ++i) {
        CPathGenPoint prev = FromControl(m_points[(i - 1) % n]);
        CPathGenPoint here = FromControl(m_points[i % n]);
        CPathGenPoint next = FromControl(m_points[(i + 1) % n]);
        Subdivide(m_precision, Mid(prev, here), here, Mid(here, next));
    }
    if (m_closed) {
        if (m_generatedCount > 0) {
            // The curve starts at its first emitted point and not at a control point, so that is
            // the point to repeat.
            CPathGenPoint first = m_generated[0];
            Emit(first.x, first.y, first.speed);
        }
    } else {
        // An open path ends exactly on its last control point.
        Emit(m_points[n - 1].x, m_points[n - 1].y, m_points[n - 1].speed);
    }
}

// Halves the curve with ends a and c and control point b, emitting the inner points in order along
// it. The first half is handled by recursion and the second by looping. The ends themselves are
// not emitted, and a depth of 4 gives at most 15 points.
void CPath::Subdivide(int depth, CPathGenPoint a, CPathGenPoint b, CPathGenPoint c) const {
    while (depth > 0) {
        // The point halfway along the curve: for (0,0), (100,0) and (100,100) it is (75, 25).
        CPathGenPoint m = {(a.x + 2.0f * b.x + c.x) / 4.0f, (a.y + 2.0f * b.y + c.y) / 4.0f,
                           (a.speed + 2.0f * b.speed + c.speed) / 4.0f, 0.0f};
        // Must come before m is emitted, as these points lie ahead of it on the curve.
        if (Distance2(a, b) > kSubdivideDistance2) Subdivide(depth - 1, a, Mid(a, b), m);
        Emit(m.x, m.y, m.speed);
        if (Distance2(b, c) <= kSubdivideDistance2) return;
        --depth;
        // m becomes the start of the second half and c stays its end.
        a = m;
        b = Mid(b, c);
    }
}

void CPath::ComputeLength() const {
    m_length = 0.0f;
    m_timeLength = 0.0f;
    m_openLength = 0.0f;
    m_openTimeLength = 0.0f;
    if (m_generatedCount <= 0) return;
    m_generated[0].distance = 0.0f;
    // A closed straight path ends in a copy of its first point.
    const bool closing = m_closed && m_kind != PATH_KIND_SMOOTH && m_generatedCount > 1;
    // The closing segment is measured apart, so that AppendStraight can take it off again.
    const int open = closing ? m_generatedCount - 1 : m_generatedCount;
    for (int i = 1; i < open; ++i)
        MeasureSegment(i);
    m_openLength = m_length;
    m_openTimeLength = m_timeLength;
    if (closing) MeasureSegment(m_generatedCount - 1);
}

// Adds segment i to the running totals, so segments have to be measured once each and in ascending
// order.
void CPath::MeasureSegment(int i) const {
    const CPathGenPoint& a = m_generated[i - 1];
    CPathGenPoint& b = m_generated[i];
    float segment = Distance(a.x, a.y, b.x, b.y);
    m_length += segment;
    b.distance = m_length;
    // A segment of no length takes no time, even between points of speed 0.
    if (segment != 0.0f) m_timeLength += segment / ((a.speed + b.speed) * 0.5f / 100.0f);
}

void Path_SetDrawHooks(const PathDrawHooks* hooks) {
    // The hooks are copied, so the caller's struct need not stay alive. Null switches drawing off.
    g_drawHooks = hooks != nullptr ? *hooks : PathDrawHooks{nullptr, nullptr, nullptr};
}

const PathDrawHooks& Path_DrawHooks() {
    return g_drawHooks;
}

// ---- The path table ----

namespace {

// Two parallel arrays share one index. A null path marks an empty or deleted slot, which still
// counts, so the other indices keep their meaning.
struct PathTable {
    CPath** paths;
    char** names;
    int count;
};
PathTable g_table = {nullptr, nullptr, 0};

void Resize(int count) {
    // At least one entry is requested, so the size passed on is never zero.
    size_t entries = static_cast<size_t>(count > 0 ? count : 1);
    g_table.paths =
        static_cast<CPath**>(MemoryManager_Realloc(g_table.paths, entries * sizeof(CPath*), __FILE__, __LINE__));
    g_table.names =
        static_cast<char**>(MemoryManager_Realloc(g_table.names, entries * sizeof(char*), __FILE__, __LINE__));
    // New slots must be null, because Path_Exists and Path_DeleteAll read them before a path may
    // have been stored.
    for (int i = g_table.count; i < count; ++i) {
        g_table.paths[i] = nullptr;
        g_table.names[i] = nullptr;
    }
    g_table.count = count;
}

// Takes a new slot at the end and does not reuse deleted ones. The name comes from the index, so
// slot 5 is called "__newpath5".
int AppendNew() {
    int index = g_table.count;
    Resize(index + 1);
    char name[32];
    std::snprintf(name, sizeof(name), "__newpath%d", index);
    g_table.paths[index] = new CPath();
    g_table.names[index] = Text_Copy(name);
    return index;
}

}  // namespace

void Path_DeleteAll() {
    for (int i = 0; i < g_table.count; ++i) {
        delete g_table.paths[i];
        MemoryManager_Free(g_table.names[i]);
    }
    MemoryManager_Free(g_table.paths);
    MemoryManager_Free(g_table.names);
    // Leaves a valid empty table, so clearing twice in a row does not free anything twice.
    g_table = {nullptr, nullptr, 0};
}

void Path_InitTable() {
    // Clearing here lets initialisation run on a table that is already filled without leaking its
    // paths.
    Path_DeleteAll();
}

void Path_ResetTable() {
    Path_DeleteAll();
}

void Path_Clear() {
    Path_DeleteAll();
}

bool Path_Load(const uint8_t* chunk, size_t chunkSize, const uint8_t* image, size_t imageSize) {
    ImageReader reader(chunk, chunkSize);
    ImageReader file(image, imageSize);
    uint32_t count = 0;
    if (!reader.U32(0, &count)) return false;
    // Checked before the old table is dropped, so a chunk with a bad count leaves the present
    // paths in place.
    if (!reader.Has(4, static_cast<uint64_t>(count) * 4) || count > static_cast<uint32_t>(INT32_MAX)) return false;
    Path_DeleteAll();
    Resize(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        reader.U32(4 + static_cast<size_t>(i) * 4, &offset);
        // The slot stays empty but keeps its index, so later paths are numbered as in the data.
        if (offset == 0) continue;
        uint32_t nameOffset = 0;
        // Record offsets count from the start of the image, not of the chunk. A failure from here
        // on keeps the paths loaded so far, with the remaining slots null.
        if (!file.U32(offset, &nameOffset)) return false;
        CPath* path = new CPath();
        if (!path->Load(image, imageSize, offset)) {
            delete path;
            return false;
        }
        g_table.paths[i] = path;
        const char* pathName = nameOffset != 0 ? file.Text(nameOffset) : nullptr;
        // The table frees its names, so it needs a copy of its own, even of an empty one.
        g_table.names[i] = Text_Copy(pathName != nullptr ? pathName : "");
    }
    return true;
}

bool Path_ReadChunk(const GameDataChunk& chunk, GameDataStatus* /*status*/) {
    return Path_Load(chunk.Data(), chunk.length, chunk.image, chunk.imageSize);
}

int Path_GetCount() {
    return g_table.count;
}

bool Path_Exists(int index) {
    return index >= 0 && index < g_table.count && g_table.paths[index] != nullptr;
}

const char* Path_GetName(int index) {
    if (!Path_Exists(index)) return "<undefined>";
    // A path without a name gives "", which sets it apart from a missing path.
    return g_table.names[index] != nullptr ? g_table.names[index] : "";
}

int Path_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < g_table.count; ++i) {
        // The first match in index order wins, and case matters.
        if (g_table.paths[i] != nullptr && g_table.names[i] != nullptr && std::strcmp(g_table.names[i], name) == 0)
            return i;
    }
    return -1;
}

CPath* Path_Data(int index) {
    return Path_Exists(index) ? g_table.paths[index] : nullptr;
}

int Path_Add() {
    return AppendNew();
}

int Path_Duplicate(int index) {
    if (!Path_Exists(index)) return -1;
    int copy = AppendNew();
    // The table is read again after AppendNew, which may have moved its arrays. The copy keeps its
    // generated name, not the source's.
    g_table.paths[copy]->Assign(g_table.paths[index]);
    return copy;
}

bool Path_Assign(int target, int source) {
    if (!Path_Exists(source) || target < 0 || target >= g_table.count) return false;
    if (target == source) {
        ScriptHost()->Runner_ReportError("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    // A deleted slot can be filled again this way. It has no name then, so Path_Find passes over
    // it.
    if (g_table.paths[target] == nullptr) g_table.paths[target] = new CPath();
    g_table.paths[target]->Assign(g_table.paths[source]);
    return true;
}

bool Path_Delete(int index) {
    if (!Path_Exists(index)) return false;
    delete g_table.paths[index];
    MemoryManager_Free(g_table.names[index]);
    // The nulls mark the slot as free and keep Path_DeleteAll from releasing the same blocks
    // again.
    g_table.paths[index] = nullptr;
    g_table.names[index] = nullptr;
    return true;
}

// ---- Builtins ----

namespace {

void Report(const char* text) {
    ScriptHost()->Runner_ReportError(text, false);
}

// The path named by the first argument, or null when the call has too few
// arguments or no such path exists.
CPath* PathArg(int argc, RValue* args, int needed) {
    // The count is tested first, so that args is not read beyond what was passed.
    if (argc < needed) return nullptr;
    return Path_Data(QVGI32(args, 0));
}

void F_PathExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    RValue_SetReal(&result, Path_Exists(QVGI32(args, 0)) ? 1.0 : 0.0);
}

void F_PathGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // The old value is released before the string takes its place.
    RValue_Release(&result);
    RValue_InitString(&result, Path_GetName(QVGI32(args, 0)));
}

void F_PathGetLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 1);
    RValue_SetReal(&result, path != nullptr ? path->GetLength() : -1.0);
}

void F_PathGetTime(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 2);
    RValue_SetReal(&result, path != nullptr ? QVGR(args, 1) * path->GetTimeLength() : -1.0);
}

void F_PathGetKind(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 1);
    RValue_SetReal(&result, path != nullptr ? path->GetKind() : -1.0);
}

void F_PathGetClosed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 1);
    // A missing path reads as not closed, where the numeric getters give -1.
    RValue_SetReal(&result, path != nullptr && path->GetClosed() ? 1.0 : 0.0);
}

void F_PathGetPrecision(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 1);
    RValue_SetReal(&result, path != nullptr ? path->GetPrecision() : -1.0);
}

void F_PathGetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 1);
    RValue_SetReal(&result, path != nullptr ? path->GetCount() : -1.0);
}

void F_PathGetPointX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 2);
    // A missing path gives -1, but a bad point index gives the 0 of the placeholder point.
    RValue_SetReal(&result, path != nullptr ? path->GetPoint(QVGI32(args, 1)).x : -1.0);
}

void F_PathGetPointY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 2);
    RValue_SetReal(&result, path != nullptr ? path->GetPoint(QVGI32(args, 1)).y : -1.0);
}

void F_PathGetPointSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 2);
    // Here a bad point index gives a speed of 1.
    RValue_SetReal(&result, path != nullptr ? path->GetPoint(QVGI32(args, 1)).speed : -1.0);
}

void F_PathGetX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 2);
    RValue_SetReal(&result, path != nullptr ? path->GetX(QVGF(args, 1)) : -1.0);
}

void F_PathGetY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 2);
    RValue_SetReal(&result, path != nullptr ? path->GetY(QVGF(args, 1)) : -1.0);
}

void F_PathGetSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* path = PathArg(argc, args, 2);
    RValue_SetReal(&result, path != nullptr ? path->GetSpeed(QVGF(args, 1)) : -1.0);
}

void F_PathSetKind(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The setters and point editors that go through PathArg do nothing when the path is missing or
    // arguments are lacking; they report no error.
    if (CPath* path = PathArg(argc, args, 2)) path->SetKind(QVGI32(args, 1));
}

void F_PathSetClosed(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 2)) path->SetClosed(QVGB(args, 1));
}

void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 2)) path->SetPrecision(QVGI32(args, 1));
}

void F_PathAdd(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(&result, Path_Add());
}

void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    int index = QVGI32(args, 0);
    // Tested here so that the script gets a message and 0 in place of the -1 of Path_Duplicate.
    if (!Path_Exists(index)) {
        Report("Trying to duplicate non-existing path.");
        RValue_SetReal(&result, 0.0);
        return;
    }
    RValue_SetReal(&result, Path_Duplicate(index));
}

void F_PathAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    // Assigning a path to itself gives two messages, the specific one from Path_Assign and this
    // one.
    if (!Path_Assign(QVGI32(args, 0), QVGI32(args, 1))) Report("Error assigning a path.");
}

void F_PathAppend(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    CPath* path = Path_Data(QVGI32(args, 0));
    if (path == nullptr) {
        Report("Appending to non-existing path.");
        return;
    }
    CPath* other = Path_Data(QVGI32(args, 1));
    if (other == nullptr) {
        Report("Appending a non-existing path.");
        return;
    }
    // Both arguments may name the same path, which doubles its points.
    path->Append(other);
}

void F_PathDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    if (!Path_Delete(QVGI32(args, 0))) {
        Report("Trying to delete non-existing path.");
        RValue_SetReal(&result, 0.0);
        return;
    }
    RValue_SetReal(&result, 1.0);
}

void F_PathAddPoint(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // Four arguments are the path index followed by x, y and speed.
    if (CPath* path = PathArg(argc, args, 4)) path->AddPoint(QVGF(args, 1), QVGF(args, 2), QVGF(args, 3));
}

void F_PathInsertPoint(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 5))
        path->InsertPoint(QVGI32(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4));
}

void F_PathChangePoint(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 5))
        path->ChangePoint(QVGI32(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4));
}

void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 2)) path->DeletePoint(QVGI32(args, 1));
}

void F_PathClearPoints(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 1)) path->ClearPoints();
}

void F_PathReverse(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 1)) path->Reverse();
}

void F_PathMirror(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 1)) path->Mirror();
}

void F_PathFlip(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 1)) path->Flip();
}

void F_PathRotate(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 2)) path->Rotate(QVGF(args, 1));
}

void F_PathRescale(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 3)) path->Rescale(QVGF(args, 1), QVGF(args, 2));
}

void F_PathShift(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(argc, args, 3)) path->Shift(QVGF(args, 1), QVGF(args, 2));
}

struct PathBuiltin {
    const char* name;
    TRoutine routine;
    int argCount;
};

// Each count matches the number of arguments its routine requires, so the two have to change
// together. Two script names, path_get_name and path_name, share one routine.
const PathBuiltin kPathBuiltins[] = {
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_name", F_PathGetName, 1},
    {"path_get_length", F_PathGetLength, 1},
    {"path_get_time", F_PathGetTime, 2},
    {"path_get_kind", F_PathGetKind, 1},
    {"path_get_closed", F_PathGetClosed, 1},
    {"path_get_precision", F_PathGetPrecision, 1},
    {"path_get_number", F_PathGetNumber, 1},
    {"path_get_point_x", F_PathGetPointX, 2},
    {"path_get_point_y", F_PathGetPointY, 2},
    {"path_get_point_speed", F_PathGetPointSpeed, 2},
    {"path_get_x", F_PathGetX, 2},
    {"path_get_y", F_PathGetY, 2},
    {"path_get_speed", F_PathGetSpeed, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathInsertPoint, 5},
    {"path_change_point", F_PathChangePoint, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathClearPoints, 1},
    {"path_reverse", F_PathReverse, 1},
    {"path_mirror", F_PathMirror, 1},
    {"path_flip", F_PathFlip, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
};

}  // namespace

void Path_RegisterFunctions() {
    // Walks the table, so a new builtin needs only an entry there.
    for (const PathBuiltin& entry : kPathBuiltins)
        Builtin_Register(entry.name, entry.routine, entry.argCount);
}
