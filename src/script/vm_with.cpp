#include "script/vm_with.h"

#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "script/runner_hooks.h"

namespace {

// The state of one open block. The stack record names it by serial.
struct WithState {
    VMCallFrame* frame;
    uint64_t serial;
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance* pending;  // the second of two instances, else null
    CInstance** array;   // three or more: null, then all but the first visited
    CInstance** cursor;  // just past the entry to visit next, walking backward
};

std::vector<WithState> g_states;
uint64_t g_nextSerial = 1;

constexpr int kWithListCapacity = 32;
constexpr uint32_t kEarlyExit = 0xf0u;

void FreeState(WithState& state) {
    MemoryManager_Free(state.array);
    state.array = nullptr;
    state.cursor = nullptr;
}

void EnsureWithList() {
    if (g_VMState.withList != nullptr) return;
    g_VMState.withList = static_cast<void**>(MemoryManager_Alloc(sizeof(void*) * kWithListCapacity, "List", 50, true));
    g_VMState.withCapacity = kWithListCapacity;
    g_VMState.withCount = 0;
}

void Append(CInstance* instance) {
    EnsureWithList();
    if (g_VMState.withCount >= g_VMState.withCapacity) {
        int capacity = g_VMState.withCapacity * 2;
        g_VMState.withList = static_cast<void**>(MemoryManager_Realloc(
            g_VMState.withList, sizeof(void*) * static_cast<size_t>(capacity), "MemoryManager", 74));
        g_VMState.withCapacity = capacity;
    }
    g_VMState.withList[g_VMState.withCount++] = instance;
}

bool IsLive(CInstance* instance) {
    return instance != nullptr && ScriptHost()->Instance_IsLive(instance);
}

// Hands the collected instances to the block: none, one (self), two (self
// and the pending second) or an array of three or more. False when there
// was none. The with-list is emptied.
bool Distribute(WithState* state, VMCallFrame* frame, int line) {
    int count = g_VMState.withCount;
    auto* list = reinterpret_cast<CInstance**>(g_VMState.withList);
    bool any = count > 0;
    if (count == 1) {
        frame->self = list[0];
    } else if (count == 2) {
        frame->self = list[0];
        state->pending = list[1];
    } else if (count >= 3) {
        auto* array = static_cast<CInstance**>(
            MemoryManager_Alloc(sizeof(CInstance*) * static_cast<size_t>(count), "VM_Exec", line, false));
        state->array = array;
        state->cursor = VM_WithListFill(array, frame);
    }
    VM_WithListClear();
    return any;
}

struct CollectContext {
    IScriptHost* host;
    bool dedup;
};

// An object's own list visits each instance once: with the list made
// beforehand, adding one is a store unless the list is full.
bool CollectLive(CInstance* instance, void* context) {
    auto* collect = static_cast<CollectContext*>(context);
    if (instance == nullptr || !collect->host->Instance_IsLive(instance)) return true;
    if (collect->dedup) {
        VM_WithListTryAdd(instance);
    } else if (g_VMState.withCount < g_VMState.withCapacity) {
        g_VMState.withList[g_VMState.withCount++] = instance;
    } else {
        Append(instance);
    }
    return true;
}

void Jump(uint32_t w, VMCallFrame* frame) {
    frame->position = frame->instructionPosition + 4 * VM_WordBranchOffset(w);
}

uint8_t* PushRecord(uint8_t* sp, VMCallFrame* frame, const WithState& state) {
    g_states.push_back(state);
    VMWithRecord record{VM_WITH_RECORD_MAGIC, 0, state.serial};
    sp -= sizeof record;
    VM_Store(sp, &record, sizeof record);
    return VM_GrowStack(sp, frame);
}

// The state that the record at sp names, as an index into the table; -1 when
// the stack holds no record of this frame there.
int FindState(const uint8_t* sp, VMCallFrame* frame) {
    auto record = VM_Load<VMWithRecord>(sp);
    if (record.magic != VM_WITH_RECORD_MAGIC) return -1;
    for (size_t i = g_states.size(); i-- > 0;) {
        if (g_states[i].frame == frame && g_states[i].serial == record.serial) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

bool VM_WithListTryAdd(CInstance* instance) {
    EnsureWithList();
    for (int i = 0; i < g_VMState.withCount; ++i) {
        if (g_VMState.withList[i] == instance) return true;
    }
    Append(instance);
    return false;
}

CInstance** VM_WithListFill(CInstance** array, VMCallFrame* frame) {
    int count = g_VMState.withCount;
    auto* list = reinterpret_cast<CInstance**>(g_VMState.withList);
    CInstance** at = array;
    *at++ = nullptr;
    if (count <= 0) return at;
    std::memcpy(at, list, sizeof(CInstance*) * static_cast<size_t>(count - 1));
    frame->self = list[count - 1];
    return at + (count - 1);
}

int VM_WithListCount() {
    return g_VMState.withCount;
}

void VM_WithListClear() {
    g_VMState.withCount = 0;
}

namespace {

// Out of line, so that the test every frame makes needs no stack frame.
__attribute__((noinline)) void ReleaseFrameStates(VMCallFrame* frame) {
    for (size_t i = g_states.size(); i-- > 0;) {
        if (g_states[i].frame != frame) continue;
        FreeState(g_states[i]);
        g_states.erase(g_states.begin() + static_cast<ptrdiff_t>(i));
    }
}

}  // namespace

void VM_WithReleaseFrame(VMCallFrame* frame) {
    // Every frame that ends asks; few have a block open.
    if (!g_states.empty()) ReleaseFrameStates(frame);
}

void VM_WithReleaseAll() {
    for (WithState& state : g_states)
        FreeState(state);
    g_states.clear();
    g_states.shrink_to_fit();
}

int VM_WithOpenCount() {
    return static_cast<int>(g_states.size());
}

uint8_t* DoPushEnv(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    WithState state{frame, g_nextSerial++, frame->self, frame->other, nullptr, nullptr, nullptr};
    if ((w & (1u << 23)) != 0) {
        if (!VM_StackHas(sp, frame, 16)) return sp;
        RValue value = VM_Load<RValue>(sp);
        if (value.Kind() != VALUE_OBJECT) {
            RValue_Release(&value);
            VM_Store(sp, &value, sizeof value);
            VM_FrameErrorEnd(frame, "FOo");
            return sp + 16;
        }
        frame->other = state.savedSelf;
        frame->self = Object_Instance(value.pObj);
        return PushRecord(sp + 16, frame, state);
    }
    if (!VM_StackHas(sp, frame, 4)) return sp;
    auto target = VM_Load<int32_t>(sp);
    sp += 4;
    if (target == VM_SCOPE_LOCAL) {
        VM_FrameErrorEnd(frame, "Cannot use local in with statement");
        return sp;
    }
    if (target == VM_SCOPE_GLOBAL) {
        VM_FrameErrorEnd(frame, "Cannot use global in with statement");
        return sp;
    }
    IScriptHost* host = ScriptHost();
    bool run = true;
    if (target == VM_SCOPE_SELF || target == VM_SCOPE_GLOBAL_OR_SELF) {
        frame->other = state.savedSelf;
    } else if (target == VM_SCOPE_OTHER) {
        frame->self = state.savedOther;
        frame->other = state.savedSelf;
    } else if (target == VM_SCOPE_ALL) {
        frame->other = state.savedSelf;
        VM_WithListClear();
        for (CInstance* instance = host->Room_FirstInstance(); instance != nullptr;
             instance = host->Room_NextInstance(instance)) {
            if (IsLive(instance)) Append(instance);
        }
        run = Distribute(&state, frame, 6778);
    } else if (target >= 0 && target < VM_INSTANCE_ID_BASE) {
        frame->other = state.savedSelf;
        VM_WithListClear();
        // An object's own list holds each instance once; the pending lists
        // may repeat one of them.
        EnsureWithList();
        CollectContext own{host, false};
        host->Object_VisitInstances(target, InstanceListKind::Object, CollectLive, &own);
        CollectContext pending{host, true};
        host->Object_VisitInstances(target, InstanceListKind::PendingObjectChange, CollectLive, &pending);
        host->Object_VisitInstances(target, InstanceListKind::PendingActivation, CollectLive, &pending);
        run = Distribute(&state, frame, 6911);
    } else if (target >= VM_INSTANCE_ID_BASE) {
        CInstance* instance = host->Instance_Find(target);
        run = IsLive(instance);
        if (run) {
            frame->self = instance;
            frame->other = state.savedSelf;
        }
    } else {
        // noone, and every other negative target: the body does not run.
        run = false;
    }
    sp = PushRecord(sp, frame, state);
    if (!run) Jump(w, frame);
    return sp;
}

CInstance* VM_WithNextPass(const uint8_t* sp, VMCallFrame* frame) {
    if (g_states.empty()) return nullptr;
    WithState& state = g_states.back();
    auto record = VM_Load<VMWithRecord>(sp);
    if (record.magic != VM_WITH_RECORD_MAGIC || state.frame != frame || state.serial != record.serial) return nullptr;
    CInstance* next = nullptr;
    if (state.array != nullptr) {
        next = state.cursor[-1];
        if (next == nullptr) return nullptr;
        --state.cursor;
    } else {
        next = state.pending;
        if (next == nullptr) return nullptr;
        state.pending = nullptr;
    }
    frame->self = next;
    return next;
}

uint8_t* DoPopEnv(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    if (!VM_StackHas(sp, frame, sizeof(VMWithRecord))) return sp;
    int index = FindState(sp, frame);
    if (index < 0) {
        VM_FrameErrorEnd(frame, "popenv without a matching pushenv");
        return sp;
    }
    // Blocks opened after this one and never closed (a return from inside
    // their body) went with the stack above this record.
    for (size_t i = static_cast<size_t>(index) + 1; i < g_states.size(); ++i)
        FreeState(g_states[i]);
    g_states.erase(g_states.begin() + index + 1, g_states.end());
    WithState& state = g_states[static_cast<size_t>(index)];
    if (((w >> 16) & 0xffu) != kEarlyExit) {
        if (state.array != nullptr) {
            CInstance* next = *--state.cursor;
            if (next != nullptr) {
                frame->self = next;
                Jump(w, frame);
                return sp;
            }
        } else if (state.pending != nullptr) {
            frame->self = state.pending;
            state.pending = nullptr;
            Jump(w, frame);
            return sp;
        }
    }
    frame->self = state.savedSelf;
    frame->other = state.savedOther;
    FreeState(state);
    g_states.pop_back();
    return sp + sizeof(VMWithRecord);
}
