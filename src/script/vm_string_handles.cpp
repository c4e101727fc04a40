// The game's string table and the handles of ".s" values on the stack.
#include "script/interpreter_internal.h"

namespace {

// The caller's array is kept by pointer and never copied, so it has to stay in place as long as
// strings are looked up. It is null whenever g_stringCount is 0.
const char* const* g_strings = nullptr;

}  // namespace

namespace vm_internal {

int g_stringCount = 0;

}  // namespace vm_internal

namespace {

// Runs parallel to the string table. An entry stays null until its constant is first asked for,
// then holds one reference of its own.
std::vector<RValueString*> g_stringRecords;

}  // namespace

namespace vm_internal {

std::vector<StringHandle> g_handles;

}  // namespace vm_internal

namespace {

// Head of a free list threaded through nextFree. Handles are slot index plus 1, so 0 can both end
// the list and mean "no string".
uint32_t g_freeHandle = 0;
int g_liveHandles = 0;

}  // namespace

namespace vm_internal {

// Drops every handle left behind by frames that ended in the middle of an
// expression; called when no frame runs any more.
void ReleaseLeftoverHandles() {
    if (g_liveHandles == 0) return;
    for (StringHandle& handle : g_handles)
        RValueString_Drop(handle.record);
    g_handles.clear();
    g_freeHandle = 0;
    g_liveHandles = 0;
}

}  // namespace vm_internal

void VM_SetStringTable(const char* const* strings, int count) {
    // Only the table's own references go. A record still used by a value keeps the references
    // counted for it.
    for (RValueString*& record : g_stringRecords)
        record = RValueString_Drop(record);
    g_strings = count > 0 ? strings : nullptr;
    g_stringCount = g_strings != nullptr ? count : 0;
    g_stringRecords.assign(static_cast<size_t>(g_stringCount), nullptr);
}

namespace vm_internal {

RValueString* VM_StringConstantRecord(int32_t index) {
    if (index < 0 || index >= g_stringCount || g_strings[index] == nullptr) return nullptr;
    RValueString*& record = g_stringRecords[static_cast<size_t>(index)];
    if (record == nullptr) record = RValueString_New(g_strings[index]);
    if (record == nullptr) return nullptr;
    // This reference is the caller's, on top of the table's, so dropping the result leaves the
    // cached record alive.
    ++record->m_refCount;
    return record;
}

}  // namespace vm_internal

int VM_StringCount() {
    return g_stringCount;
}

const char* VM_String(int index, bool* found) {
    bool inside = index >= 0 && index < g_stringCount;
    if (found != nullptr) *found = inside;
    return inside ? g_strings[index] : nullptr;
}

uint32_t VM_StringHandleNew(RValueString* record) {
    if (record == nullptr) return 0;
    // The last freed handle is reused first: after taking 2 and then 5, the next two new handles
    // are 5 and 2.
    uint32_t handle = g_freeHandle;
    if (handle != 0) {
        g_freeHandle = g_handles[handle - 1].nextFree;
    } else {
        g_handles.push_back({nullptr, 0});
        handle = static_cast<uint32_t>(g_handles.size());
    }
    g_handles[handle - 1] = {record, 0};
    ++g_liveHandles;
    return handle;
}

bool VM_StringHandleValid(uint32_t handle) {
    return handle != 0 && handle <= g_handles.size() && g_handles[handle - 1].record != nullptr;
}

RValueString* VM_StringHandleGet(uint32_t handle) {
    return VM_StringHandleValid(handle) ? g_handles[handle - 1].record : nullptr;
}

RValueString* VM_StringHandleTake(uint32_t handle) {
    if (!VM_StringHandleValid(handle)) return nullptr;
    RValueString* record = g_handles[handle - 1].record;
    // Clearing the record makes the handle invalid at once, so a second take returns null. The
    // reference passes to the caller.
    g_handles[handle - 1] = {nullptr, g_freeHandle};
    g_freeHandle = handle;
    --g_liveHandles;
    return record;
}

void VM_StringHandleRelease(uint32_t handle) {
    RValueString_Drop(VM_StringHandleTake(handle));
}

int VM_StringHandleCount() {
    return g_liveHandles;
}
