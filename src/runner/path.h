// Paths: resources of control points that instances follow, straight or
// smoothed into a polyline, with the path table, the PATH chunk reader and
// the path builtins.
#pragma once

#include <cstddef>
#include <cstdint>

struct GameDataChunk;
enum class GameDataStatus;

// Speed is a percentage; 100 is normal.
struct CPathPoint {
    float x;
    float y;
    float speed;
};

// A point of the generated polyline with its distance from the start.
struct CPathGenPoint {
    float x;
    float y;
    float speed;
    float distance;
};

constexpr int32_t PATH_KIND_STRAIGHT = 0;
constexpr int32_t PATH_KIND_SMOOTH = 1;
constexpr int32_t PATH_MAX_PRECISION = 8;

class CPath {
public:
    // No points, straight, closed, precision 4.
    CPath();
    ~CPath();

    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    // Reads one PATH record at recordOffset of the data image; false (the
    // path left as it was) when the record does not lie inside the image.
    bool Load(const uint8_t* image, size_t imageSize, size_t recordOffset);
    // Copies kind, closed, precision and the control points.
    void Assign(const CPath* source);

    // Control point i; outside the points a shared point (0, 0, 1).
    const CPathPoint& GetPoint(int i) const;
    // Position and speed at t (0 start, 1 end) along the generated polyline.
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetSpeed(float t) const;

    float GetLength() const {
        Refresh();
        return m_length;
    }
    float GetTimeLength() const {
        Refresh();
        return m_timeLength;
    }
    int GetCount() const { return m_pointCount; }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    int GetGeneratedCount() const {
        Refresh();
        return m_generatedCount;
    }
    const CPathGenPoint* GetGenerated() const {
        Refresh();
        return m_generated;
    }

    // Edits. The polyline, its length and its time length always read as
    // regenerated after every edit; a run of edits regenerates them once, on
    // the first read that follows, and a point added to the end of a straight
    // path extends them in place with the same arithmetic.
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    void SetPrecision(int32_t precision);
    int AddPoint(float x, float y, float speed);
    void InsertPoint(int i, float x, float y, float speed);
    void ChangePoint(int i, float x, float y, float speed);
    void DeletePoint(int i);
    void ClearPoints();
    void Append(const CPath* other);
    void Reverse();
    void Shift(float dx, float dy);
    void Mirror();
    void Flip();
    void Rotate(float degrees);
    void Rescale(float xscale, float yscale);

    // Draws the path as a line strip starting at (x, y), or placed where its
    // points say plus (x, y) when absolute.
    void Draw(float x, float y, bool absolute) const;

private:
    // The control points changed: the polyline is made again when next read.
    void Changed() { m_stale = true; }
    void Refresh() const {
        if (m_stale) Regenerate();
    }
    void Regenerate() const;
    void GenerateStraight() const;
    void GenerateSmooth() const;
    void Subdivide(int depth, CPathGenPoint a, CPathGenPoint b, CPathGenPoint c) const;
    bool Emit(float x, float y, float speed) const;
    void ComputeLength() const;
    void MeasureSegment(int i) const;
    void AppendStraight();
    bool ReservePoints(int count);
    void Centre(float* cx, float* cy) const;

    // The generated points, their count, the length and the time length are
    // a cache of the control points, brought up to date by the first read
    // after a change.
    int32_t m_pointCapacity;
    CPathPoint* m_points;
    mutable int32_t m_generatedCapacity;
    mutable CPathGenPoint* m_generated;
    int32_t m_pointCount;
    int32_t m_kind;
    bool m_closed;
    int32_t m_precision;
    mutable int32_t m_generatedCount;
    mutable float m_length;
    mutable float m_timeLength;
    mutable bool m_stale;
    // Length and time length up to the last control point, without the
    // segment that closes a closed straight path.
    mutable float m_openLength;
    mutable float m_openTimeLength;
};

// Where paths are drawn: the untextured line strip of the draw layer,
// installed by the graphics module. Without it nothing is drawn.
struct PathDrawHooks {
    void (*lineStripBegin)();
    void (*vertex)(float x, float y);
    void (*lineStripEnd)();
};
void Path_SetDrawHooks(const PathDrawHooks* hooks);
const PathDrawHooks& Path_DrawHooks();

// ---- The path table ----

void Path_InitTable();
// The start-up name for emptying the table.
void Path_ResetTable();
void Path_Clear();
void Path_DeleteAll();
// Reads the PATH chunk: a count, then that many offsets (from the start of
// the image) of path records, 0 for an empty slot. False when the chunk or a
// record does not fit; the paths read before stay.
bool Path_Load(const uint8_t* chunk, size_t chunkSize, const uint8_t* image, size_t imageSize);
// Path_Load in the shape of the second chunk pass's readers.
bool Path_ReadChunk(const GameDataChunk& chunk, GameDataStatus* status);
int Path_GetCount();
bool Path_Exists(int index);
const char* Path_GetName(int index);
int Path_Find(const char* name);
CPath* Path_Data(int index);
int Path_Add();
int Path_Duplicate(int index);
bool Path_Assign(int target, int source);
bool Path_Delete(int index);

// Registers the path builtins in their fixed order.
void Path_RegisterFunctions();
