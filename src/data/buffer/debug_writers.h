// The state replies of the remote debugger: script values, windows of the
// data structures and the drawing state, written into a reply buffer with
// typed writes. The byte layouts are the debugger's wire format.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

class IBuffer;

// The drawing state that the graphics layer reports: the 32 render-state
// words of its cache, the draw colour in its packed form, the draw alpha
// (0 to 255) and the 3-D mode flag. False when there is nothing to report.
using DebugDrawStateFn = bool (*)(uint32_t renderStates[32], uint32_t* colour, uint32_t* alpha, uint32_t* mode3D);
DebugDrawStateFn Debug_SetDrawStateSource(DebugDrawStateFn source);

// The word written for an array or script object; without a source, its
// address. The debugger link installs its handle table here.
using DebugHandleFn = uint64_t (*)(const void* record, uint32_t kind);
DebugHandleFn Debug_SetHandleSource(DebugHandleFn source);

// The most elements a window writes.
constexpr int32_t kDebugWindowMax = 50;
// A grid larger than this many cells is not written whole.
constexpr int64_t kDebugGridMaxCells = 400;
// What a window writes for a structure that does not exist.
constexpr uint32_t kDebugNoStructure = 4294967295u;

// u32 of length + 1, then the text and its NUL; null is written as "<null>".
void Debug_WriteString(IBuffer* buffer, const char* text);
// u32 of the whole kind word, then the payload by kind: f64 for reals and
// bools, the text for strings, u64 of the handle (or address) for arrays and
// objects, u64 of the address for pointers, s32 for int32, u64 for int64, nothing for the other kinds.
void Debug_WriteValue(const RValue* value, IBuffer* buffer);
// u32 total, then u32 of the count of elements that the window shows from
// *start (at most 50); a start below 0 means the whole structure when it has
// at most 50 elements, none otherwise, and becomes 0.
int32_t Debug_WriteRange(IBuffer* buffer, int32_t total, int32_t* start);
void Debug_WriteDSList(IBuffer* buffer, int32_t index, int32_t start);
// From the top of the stack downward.
void Debug_WriteDSStack(IBuffer* buffer, int32_t index, int32_t start);
// From the head onward.
void Debug_WriteDSQueue(IBuffer* buffer, int32_t index, int32_t start);
// Each value followed by f64 of its priority's payload.
void Debug_WriteDSPriority(IBuffer* buffer, int32_t index, int32_t start);
// u32 width, u32 height, u32 count of columns, then the cells of each column
// from the given one, row by row. A column below 0 asks for all of them (none
// for a grid of more than 400 cells); a column outside the grid gets none.
void Debug_WriteDSGrid(IBuffer* buffer, int32_t index, int32_t column);
// u32 each of the counts of lists, stacks, maps, queues, priority queues and grids.
void Debug_WriteDSCounts(IBuffer* buffer);
// u32 0 when not wanted; else u32 35, the 32 render-state words, the colour,
// the alpha and the 3-D flag.
void Debug_WriteDrawState(IBuffer* buffer, bool wanted);
