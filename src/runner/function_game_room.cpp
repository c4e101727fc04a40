// The room, game, sleep and geometry builtins of the game family.
#include <algorithm>
#include <cmath>

#include "core/timing.h"
#include "runner/commands.h"
#include "runner/function_game.h"
#include "runner/room.h"
#include "script/value_getters.h"

namespace {

// Carries script calls for rooms, ending, restarting, saving and sleeping to the command and
// timing routines, and answers geometric tests on points, rectangles, triangles and circles.
// Saving and loading go through this one shared set of hooks, which Game_SetSaveHooks replaces; a
// null hook makes its builtin do nothing. The geometry builtins copy their arguments into a float
// array and pass it to the helpers. For rectangles the answer is 0 for apart, 1 for wholly inside
// and 2 for partly inside.
GameSaveHooks g_save;

// Fills out in argument order, so an index into the array is also the script's argument number.
// The array must hold at least count floats.
void ReadFloats(RValue* args, int count, float* out) {
    for (int i = 0; i < count; ++i)
        out[i] = QVGF(args, i);
}

// Barycentric, in single precision: the edges through the first corner count
// as inside, the edge opposite it as outside; a degenerate triangle holds nothing.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
    const float acx = x3 - x1;
    const float acy = y3 - y1;
    const float abx = x2 - x1;
    const float aby = y2 - y1;
    const float apx = px - x1;
    const float apy = py - y1;
    const float cc = acx * acx + acy * acy;
    const float cb = acx * abx + acy * aby;
    const float cp = acx * apx + acy * apy;
    const float bb = abx * abx + aby * aby;
    const float bp = abx * apx + aby * apy;
    const float denominator = cc * bb - cb * cb;
    // The denominator is zero when two corners coincide or the three lie on one line; leaving here
    // avoids dividing by it.
    if (denominator == 0.0f) return false;
    const float inv = 1.0f / denominator;
    // Here u and v are the point's shares along the edges to the third and second corners. For
    // corners (0,0), (10,0), (0,10) and point (2,3), u is 0.3 and v is 0.2, so it is inside. Point
    // (5,5) gives a sum of 1 and is outside.
    const float u = (bb * cp - cb * bp) * inv;
    const float v = (cc * bp - cb * cp) * inv;
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

int RectangleInTriangle(const float* s, const float* t) {
    const float corners[4][2] = {{s[0], s[1]}, {s[2], s[1]}, {s[2], s[3]}, {s[0], s[3]}};
    int inside = 0;
    for (const auto& corner : corners) {
        if (PointInTriangle(corner[0], corner[1], t[0], t[1], t[2], t[3], t[4], t[5])) ++inside;
    }
    // The verdict rests on the rectangle's four corners alone: four inside give 1, one to three
    // give 2, none gives 0.
    return inside == 4 ? 1 : (inside > 0 ? 2 : 0);
}

int RectangleInRectangle(const float* s, const float* d) {
    // Sorting the coordinates lets the script give either pair of opposite corners in any order.
    const float sl = std::min(s[0], s[2]);
    const float sr = std::max(s[0], s[2]);
    const float st = std::min(s[1], s[3]);
    const float sb = std::max(s[1], s[3]);
    const float dl = std::min(d[0], d[2]);
    const float dr = std::max(d[0], d[2]);
    const float dt = std::min(d[1], d[3]);
    const float db = std::max(d[1], d[3]);
    // Containment is tested first because a contained rectangle would also pass the overlap test
    // below. Shared edges count in both, so rectangles that merely touch give 2.
    if (sl >= dl && sr <= dr && st >= dt && sb <= db) return 1;
    if (sl <= dr && sr >= dl && st <= db && sb >= dt) return 2;
    return 0;
}

float SquaredDistance(float x1, float y1, float x2, float y2) {
    const float dx = x1 - x2;
    const float dy = y1 - y2;
    return dx * dx + dy * dy;
}

int RectangleInCircle(const float* s, float cx, float cy, float r) {
    // Clamping the centre to the rectangle gives its nearest point, which relies on s[0] <= s[2]
    // and s[1] <= s[3]. For a rectangle from (0,0) to (10,10) and centre (15,5) that point is
    // (10,5), so a radius of 6 reaches it: 25 <= 36.
    const float nx = std::min(std::max(s[0], cx), s[2]);
    const float ny = std::min(std::max(s[1], cy), s[3]);
    const float r2 = r * r;
    if (SquaredDistance(nx, ny, cx, cy) > r2) return 0;
    // A circle is convex, so four corners within it prove that the whole rectangle is.
    const bool all = SquaredDistance(s[0], s[1], cx, cy) <= r2 && SquaredDistance(s[2], s[1], cx, cy) <= r2 &&
                     SquaredDistance(s[2], s[3], cx, cy) <= r2 && SquaredDistance(s[0], s[3], cx, cy) <= r2;
    return all ? 1 : 2;
}

}  // namespace

GameSaveHooks Game_SetSaveHooks(const GameSaveHooks& hooks) {
    // The old hooks are copied before being overwritten, so the caller can put them back later.
    GameSaveHooks previous = g_save;
    g_save = hooks;
    return previous;
}

void Runner_EndGame() {
    Command_GameEnd();
}

// ---- Rooms and the game ----

void F_RoomGoto(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Command_RoomGoto(QVGI32(args, 0));
}

void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*) {
    Command_RoomGotoPrevious();
}

void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*) {
    Command_RoomGotoNext();
}

void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t room = QVGI32(args, 0);
    // Missing rooms and the first room both give -1, and Room_Previous is not asked about either.
    RValue_SetReal(&result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}

void F_RoomNext(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t room = QVGI32(args, 0);
    RValue_SetReal(&result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}

void F_RoomRestart(RValue&, CInstance*, CInstance*, int, RValue*) {
    Command_RoomRestart();
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int, RValue*) {
    Command_GameEnd();
}

void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*) {
    Command_GameRestart();
}

void F_GameLoad(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* name = QVGS(args, 0);
    if (g_save.load != nullptr) g_save.load(name);
}

void F_GameSave(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* name = QVGS(args, 0);
    if (g_save.save != nullptr) g_save.save(name);
}

void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t buffer = QVGI32(args, 0);
    if (g_save.saveToBuffer != nullptr) g_save.saveToBuffer(buffer);
}

void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t buffer = QVGI32(args, 0);
    if (g_save.loadFromBuffer != nullptr) g_save.loadFromBuffer(buffer);
}

void F_TransitionDefine(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The arguments are ignored and the answer is always -1, as in F_TransitionExists.
    RValue_SetReal(&result, -1.0);
}

void F_TransitionExists(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(&result, -1.0);
}

void F_Sleep(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Widening before the multiplication matters: 3000000 * 1000 does not fit in 32 bits.
    Timing_Sleep(int64_t{QVGI32(args, 0)} * 1000);
}

// ---- Geometry ----

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[6];
    ReadFloats(args, 6, a);
    // The point comes first, then the two corners. Edges count as inside, and corners given in
    // reverse order hold no point.
    RValue_SetReal(&result, a[2] <= a[0] && a[0] <= a[4] && a[3] <= a[1] && a[1] <= a[5] ? 1.0 : 0.0);
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[8];
    ReadFloats(args, 8, a);
    RValue_SetReal(&result, PointInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]) ? 1.0 : 0.0);
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[5];
    ReadFloats(args, 5, a);
    // A point exactly on the circle is inside, and a negative radius holds nothing because a root
    // is never below zero.
    RValue_SetReal(&result, std::sqrt(SquaredDistance(a[0], a[1], a[2], a[3])) <= a[4] ? 1.0 : 0.0);
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[8];
    ReadFloats(args, 8, a);
    // The first four floats are the rectangle being judged, and the other shape starts at a + 4.
    RValue_SetReal(&result, RectangleInRectangle(a, a + 4));
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[10];
    ReadFloats(args, 10, a);
    RValue_SetReal(&result, RectangleInTriangle(a, a + 4));
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[7];
    ReadFloats(args, 7, a);
    RValue_SetReal(&result, RectangleInCircle(a, a[4], a[5], a[6]));
}
