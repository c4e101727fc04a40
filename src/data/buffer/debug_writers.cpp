/*
 * Serialises script values, slices of the data structures and the drawing state into a reply
 * buffer as typed fields. Each structure writer looks its index up, writes a lone marker word if
 * nothing is there, and otherwise writes its sizes followed by the elements through
 * Debug_WriteValue. Lists, stacks, queues and priority queues share Debug_WriteRange for the
 * window arithmetic, while grids work out their own columns. Handles and drawing state come from
 * two replaceable callbacks held in file-level pointers.
 */
#include "data/buffer/debug_writers.h"

#include <cstring>

#include "data/buffer/buffer.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"

namespace {

DebugDrawStateFn g_drawState = nullptr;
DebugHandleFn g_handles = nullptr;

// Passing the number as a real loses nothing, because a double holds every 32-bit integer exactly.
void WriteU32(IBuffer* buffer, uint32_t v) {
    RValue value;
    RValue_InitReal(&value, v);
    buffer->Write(eBuffer_U32, &value);
}

void WriteS32(IBuffer* buffer, int32_t v) {
    RValue value;
    RValue_InitReal(&value, v);
    buffer->Write(eBuffer_S32, &value);
}

void WriteF64(IBuffer* buffer, double v) {
    RValue value;
    RValue_InitReal(&value, v);
    buffer->Write(eBuffer_F64, &value);
}

// Goes through an int64 value, not a real: a double cannot hold every integer above 2^53, and
// addresses or handles must arrive bit for bit.
void WriteU64(IBuffer* buffer, uint64_t v) {
    RValue value;
    RValue_InitInt64(&value, static_cast<int64_t>(v));
    buffer->Write(eBuffer_U64, &value);
}

// Copies the first eight bytes of the value as they are, without looking at its kind, so a payload
// that is not a real comes out as the same bits read as a double.
double PayloadAsReal(const RValue* value) {
    double d = 0;
    std::memcpy(&d, value, sizeof d);
    return d;
}

}  // namespace

// Returning the previous source lets a caller put it back later; null uninstalls.
DebugDrawStateFn Debug_SetDrawStateSource(DebugDrawStateFn source) {
    DebugDrawStateFn previous = g_drawState;
    g_drawState = source;
    return previous;
}

DebugHandleFn Debug_SetHandleSource(DebugHandleFn source) {
    DebugHandleFn previous = g_handles;
    g_handles = source;
    return previous;
}

void Debug_WriteString(IBuffer* buffer, const char* text) {
    if (text == nullptr) text = "<null>";
    size_t length = std::strlen(text);
    // The cut keeps the length within the int32_t count that WriteBytes takes.
    if (length > static_cast<size_t>(kBufferMaxSize)) length = static_cast<size_t>(kBufferMaxSize);
    // The prefix counts the NUL: "abc" gives 4, three characters and a zero byte, and a null
    // pointer gives 7 for "<null>".
    WriteU32(buffer, static_cast<uint32_t>(length + 1));
    buffer->WriteBytes(text, 1, static_cast<int32_t>(length));
    uint8_t nul = 0;
    buffer->WriteBytes(&nul, 1, 1);
}

void Debug_WriteValue(const RValue* value, IBuffer* buffer) {
    WriteU32(buffer, value->kind);
    // Only the low 28 bits choose the payload; the word written above keeps the high bits too.
    switch (value->kind & 0x0fffffffu) {
        case VALUE_REAL:
        case VALUE_BOOL:
            WriteF64(buffer, value->val);
            break;
        case VALUE_STRING:
            Debug_WriteString(buffer, value->pRefString != nullptr ? value->pRefString->m_pString : nullptr);
            break;
        case VALUE_ARRAY:
        case VALUE_OBJECT:
            if (g_handles != nullptr) {
                WriteU64(buffer, g_handles(value->ptr, value->kind & 0x0fffffffu));
                break;
            }
            [[fallthrough]];
        case VALUE_PTR:
            // Addresses are written whole: they are 64 bits wide here.
            WriteU64(buffer, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value->ptr)));
            break;
        case VALUE_INT32:
            WriteS32(buffer, value->v32);
            break;
        case VALUE_INT64:
            WriteU64(buffer, static_cast<uint64_t>(value->v64));
            break;
        // Only the kind word goes out here, so a reader has to know from it that no payload
        // follows.
        default:
            break;
    }
}

// With 120 elements, start 30 gives 50, start 100 gives 20 and start 130 gives 0. Start -1 gives 0
// as well, since 120 is over the limit, but would give all of a 50-element structure. The start is
// corrected through the pointer because callers index with it afterwards.
int32_t Debug_WriteRange(IBuffer* buffer, int32_t total, int32_t* start) {
    WriteU32(buffer, static_cast<uint32_t>(total));
    int32_t count = 0;
    if (*start < 0) {
        *start = 0;
        count = total > kDebugWindowMax ? 0 : total;
    } else {
        int64_t left = static_cast<int64_t>(total) - *start;
        count = static_cast<int32_t>(left > kDebugWindowMax ? kDebugWindowMax : left < 0 ? 0 : left);
    }
    if (count < 0) count = 0;
    WriteU32(buffer, static_cast<uint32_t>(count));
    return count;
}

void Debug_WriteDSList(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_List* list = DS_Lists.Get(index);
    if (list == nullptr) {
        WriteU32(buffer, kDebugNoStructure);
        return;
    }
    int32_t count = Debug_WriteRange(buffer, list->Size(), &start);
    for (int32_t k = 0; k < count; ++k)
        Debug_WriteValue(&list->Values()[start + k], buffer);
}

void Debug_WriteDSStack(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Stack* stack = DS_Stacks.Get(index);
    if (stack == nullptr) {
        WriteU32(buffer, kDebugNoStructure);
        return;
    }
    int32_t count = Debug_WriteRange(buffer, stack->Size(), &start);
    // Start counts down from the top, which is the last stored value: with 10 values and start 2,
    // top is 7 and the window runs from 7 to 0.
    int32_t top = stack->Size() - 1 - start;
    for (int32_t k = 0; k < count; ++k)
        Debug_WriteValue(&stack->Values()[top - k], buffer);
}

void Debug_WriteDSQueue(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Queue* queue = DS_Queues.Get(index);
    if (queue == nullptr) {
        WriteU32(buffer, kDebugNoStructure);
        return;
    }
    // Start is relative to the head, so the head index is added again on each read below.
    int32_t count = Debug_WriteRange(buffer, queue->Size(), &start);
    for (int32_t k = 0; k < count; ++k)
        Debug_WriteValue(&queue->Values()[queue->HeadIndex() + start + k], buffer);
}

void Debug_WriteDSPriority(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Priority* priority = DS_Priorities.Get(index);
    if (priority == nullptr) {
        WriteU32(buffer, kDebugNoStructure);
        return;
    }
    int32_t count = Debug_WriteRange(buffer, priority->Size(), &start);
    for (int32_t k = 0; k < count; ++k) {
        Debug_WriteValue(&priority->Values()[start + k], buffer);
        // Values and priorities are parallel arrays, so both are read at the same position.
        WriteF64(buffer, PayloadAsReal(&priority->Priorities()[start + k]));
    }
}

void Debug_WriteDSGrid(IBuffer* buffer, int32_t index, int32_t column) {
    CDS_Grid* grid = DS_Grids.Get(index);
    if (grid == nullptr) {
        WriteU32(buffer, kDebugNoStructure);
        return;
    }
    int32_t width = grid->Width();
    int32_t height = grid->Height();
    WriteU32(buffer, static_cast<uint32_t>(width));
    WriteU32(buffer, static_cast<uint32_t>(height));
    int32_t count = 1;
    if (column < 0) {
        // The product is taken in 64 bits so that large dimensions cannot overflow. A 20 x 20 grid
        // is still sent whole; 21 x 20 makes 420 cells and sends its dimensions with a column
        // count of 0.
        count = static_cast<int64_t>(width) * height > kDebugGridMaxCells ? 0 : width;
        column = 0;
    }
    // Never past the grid's last column.
    if (count > width - column) count = width - column > 0 ? width - column : 0;
    WriteU32(buffer, static_cast<uint32_t>(count));
    for (int32_t x = column; x < column + count; ++x) {
        for (int32_t y = 0; y < height; ++y)
            Debug_WriteValue(grid->Cell(x, y), buffer);
    }
}

void Debug_WriteDSCounts(IBuffer* buffer) {
    WriteU32(buffer, static_cast<uint32_t>(DS_Lists.used));
    WriteU32(buffer, static_cast<uint32_t>(DS_Stacks.used));
    WriteU32(buffer, static_cast<uint32_t>(DS_Maps.used));
    WriteU32(buffer, static_cast<uint32_t>(DS_Queues.used));
    WriteU32(buffer, static_cast<uint32_t>(DS_Priorities.used));
    WriteU32(buffer, static_cast<uint32_t>(DS_Grids.used));
}

void Debug_WriteDrawState(IBuffer* buffer, bool wanted) {
    if (!wanted) {
        WriteU32(buffer, 0);
        return;
    }
    uint32_t states[32] = {};
    uint32_t colour = 0;
    uint32_t alpha = 0;
    uint32_t mode3D = 0;
    // A source that reports failure may already have filled some outputs, so they are cleared
    // again. With no source they are still zero, and the reply keeps its full length either way.
    if (g_drawState != nullptr && !g_drawState(states, &colour, &alpha, &mode3D)) {
        std::memset(states, 0, sizeof states);
        colour = alpha = mode3D = 0;
    }
    // The number of words that follow: 32 states plus colour, alpha and mode. It must change along
    // with them.
    WriteU32(buffer, 35);
    for (uint32_t word : states)
        WriteU32(buffer, word);
    WriteU32(buffer, colour);
    WriteU32(buffer, alpha);
    WriteU32(buffer, mode3D);
}
