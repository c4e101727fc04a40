// The requests the link answers with data. Each handler reads its request
// through a bounded reader; the request is first read whole without acting
// (no reply buffer), and only a request that reads cleanly is then handled.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/profiler.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/buffer/debug_writers.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "debugger/debug_handles.h"
#include "debugger/debug_reply.h"
#include "debugger/debug_request.h"
#include "debugger/debugger_graphics.h"
#include "debugger/debugger_internal.h"
#include "debugger/debugger_link.h"
#include "debugger/debugger_watch.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "runner/frame.h"
#include "runner/instance.h"
#include "runner/room.h"
#include "runner/sprite_queries.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/interpreter.h"
#include "script/object_base.h"
#include "script/rvalue.h"
#include "script/script.h"
#include "script/variable.h"
#include "script/variable_list.h"
#include "script/vm_debug.h"

namespace {

// Stands where a count or size would go to say that the thing itself is not there, so that zero
// can still mean present but empty. WriteCallStack, WriteMapWindow and Buffers send it.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Added to a slot number so that one id space tells owners apart: slot 7 goes out as 7 for a
// global, 100007 for an instance and 200007 for a local.
constexpr int32_t kInstanceVariableBase = 100000;
constexpr int32_t kLocalVariableBase = 200000;
// The most rows of one array that a single reply carries.
constexpr int32_t kArrayWindow = 10;
// The unit of the page number in a buffer request and the most bytes of one buffer sent at a time.
constexpr int32_t kBufferPage = 1024;

// Bits of the status and state flags.
constexpr int32_t kFlagInstances = 1 << 0;
// Bits 0 and 1 are read differently by command. Status takes bit 0 as the profiler switch and bit
// 1 as the request to stop the frame sleep; State takes them as requests for the instance list and
// the draw state.
constexpr int32_t kFlagDrawState = 1 << 1;
constexpr int32_t kFlagSurfaces = 1 << 2;
constexpr int32_t kFlagGlobals = 1 << 3;
constexpr int32_t kFlagLocals = 1 << 4;
constexpr int32_t kFlagSelf = 1 << 5;
constexpr int32_t kFlagCallStack = 1 << 6;

// The id of the request's own temporary buffer while it is handled.
int32_t g_requestBuffer = -1;

// Lets the profiler write its figures straight into the reply. Numbers arrive as doubles and are
// narrowed here to the width the type asks for.
class ProfileReply : public IProfilerReply {
public:
    explicit ProfileReply(IBuffer* buffer) : m_buffer(buffer) {}
    void WriteValue(int type, double value) override {
        switch (type) {
            case kProfileReplyS32:
                Reply_S32(m_buffer, static_cast<int32_t>(value));
                break;
            case kProfileReplyF32:
                Reply_F32(m_buffer, static_cast<float>(value));
                break;
            default:
                // The step through int64_t matters: converting a negative double straight to an
                // unsigned type is undefined, while -1.0 taken this way becomes 0xFFFFFFFF.
                Reply_U32(m_buffer, static_cast<uint32_t>(static_cast<int64_t>(value)));
                break;
        }
    }
    void WriteBytes(const void* bytes, size_t count) override {
        Reply_Bytes(m_buffer, bytes, static_cast<int32_t>(count));
    }

private:
    // Borrowed from the caller, never freed here; it must outlive this object.
    IBuffer* m_buffer;
};

// Goes through the VM hook to get the id. A null instance and a hook that is not set both give 0.
int32_t IdOf(CInstance* instance) {
    if (instance == nullptr) return 0;
    const VMHooks& hooks = VM_GetHooks();
    return hooks.instanceId != nullptr ? hooks.instanceId(instance) : 0;
}

// ---- Writers of game state ----

// The object's numbered slots, then the variables it keeps by id in its
// named list (games of the older format keep them there).
void WriteObjectSlots(IBuffer* out, QVObjectBase* object, bool wanted, int32_t firstId) {
    // A zero count is still written, so the reader finds a count word here whether or not the part
    // was asked for.
    if (!wanted || object == nullptr) {
        Reply_U32(out, 0);
        return;
    }
    // The number of entries is known only after unset values have been skipped, so it is filled in
    // through n once both loops are done.
    ReplyPatch n(out);
    uint32_t written = 0;
    for (int32_t slot = 0; object->m_slots != nullptr && slot < object->m_slotCount; ++slot) {
        // Only the low 24 bits of kind are compared. Skipped slots leave gaps in the ids: with
        // firstId 100000 and only slots 0 and 2 set, the reply holds ids 100000 and 100002 and a
        // count of 2.
        if ((object->m_slots[slot].kind & 0x00FFFFFFu) == VALUE_UNSET) continue;
        Reply_S32(out, firstId + slot);
        Debug_WriteValue(&object->m_slots[slot], out);
        ++written;
    }
    // Entries from the list go on under the same count as the slots, so the reader sees one run of
    // id and value pairs.
    if (object->m_pVariables != nullptr) {
        CVariableListIterator it(object->m_pVariables);
        for (CVariableListNode* node = it.m_pCurrent; node != nullptr; node = it.Next()) {
            uint32_t keyKind = node->m_key.kind & 0x00FFFFFFu;
            // Only a number can be a variable id. Entries under other keys, such as strings, are
            // left out here; WriteObjectProperties sends entries by name.
            if (keyKind != VALUE_INT32 && keyKind != VALUE_REAL) continue;
            if ((node->m_value.kind & 0x00FFFFFFu) == VALUE_UNSET) continue;
            int64_t id = keyKind == VALUE_INT32 ? node->m_key.v32 : static_cast<int64_t>(node->m_key.val);
            // Ids count from the first user variable, as slots count from 0.
            Reply_S32(out, static_cast<int32_t>(id - VARIABLE_USER_BASE + firstId));
            Debug_WriteValue(&node->m_value, out);
            ++written;
        }
    }
    n.Set(written);
}

// Sends name and value pairs where WriteObjectSlots sends ids, and looks only at the named list,
// not at the numbered slots. As there, an unwanted or null object gives a plain zero count.
void WriteObjectProperties(IBuffer* out, QVObjectBase* object, bool wanted) {
    if (!wanted || object == nullptr) {
        Reply_U32(out, 0);
        return;
    }
    ReplyPatch n(out);
    uint32_t written = 0;
    if (object->m_pVariables != nullptr) {
        CVariableListIterator it(object->m_pVariables);
        for (CVariableListNode* node = it.m_pCurrent; node != nullptr; node = it.Next()) {
            // Entries not marked enumerable are hidden from the debugger and do not add to the
            // count.
            if ((node->m_value.flags & RVFLAG_ENUMERABLE) == 0) continue;
            const char* name = nullptr;
            uint32_t keyKind = node->m_key.kind & 0x00FFFFFFu;
            // A string key is the name itself; a numeric key is an id that has to be turned into a
            // name first.
            if (keyKind == VALUE_STRING && node->m_key.pRefString != nullptr) {
                name = node->m_key.pRefString->m_pString;
            } else if (keyKind == VALUE_INT32) {
                name = Variable_GetName(nullptr, SCOPE_SELF, node->m_key.v32);
            } else {
                name = Variable_GetName(nullptr, SCOPE_SELF, static_cast<int32_t>(node->m_key.val));
            }
            Debug_WriteString(out, name);
            Debug_WriteValue(&node->m_value, out);
            ++written;
        }
    }
    n.Set(written);
}

// One entry of the physics part of the instance record. The flag picks the type on the wire, so it
// has to agree with what the reader expects for that field.
struct PhysicsField {
    const char* name;
    bool real;  // f32, else u32
};
// The 18 physics fields of the instance record, read through their builtin
// variables so that they carry the units scripts see.
constexpr PhysicsField kPhysicsFields[] = {
    {"phy_active", false},
    {"phy_fixed_rotation", false},
    {"phy_angular_velocity", true},
    {"phy_linear_velocity_x", true},
    {"phy_linear_velocity_y", true},
    {"phy_speed_x", true},
    {"phy_speed_y", true},
    {"phy_position_x", true},
    {"phy_position_y", true},
    {"phy_rotation", true},
    {"phy_bullet", false},
    {"phy_com_x", true},
    {"phy_com_y", true},
    {"phy_dynamic", false},
    {"phy_kinematic", false},
    {"phy_inertia", true},
    {"phy_mass", true},
    {"phy_sleeping", false},
};

// Finds the builtin by name, calls its getter as a script read without an array index would, and
// brings the result to a double. An unknown name, a variable without a getter and a getter that
// refuses all give 0.
double ReadBuiltin(CInstance* instance, const char* name) {
    int index = BuiltinVariable_Find(name);
    const BuiltinVariable* entry = index >= 0 ? BuiltinVariable_Entry(index) : nullptr;
    if (entry == nullptr || entry->getter == nullptr) return 0.0;
    RValue value;
    // Starting from a real zero keeps the value valid for the release below, even when the getter
    // fails or writes nothing.
    RValue_InitReal(&value, 0.0);
    if (!entry->getter(instance, ARRAY_INDEX_NONE, &value)) {
        RValue_Release(&value);
        return 0.0;
    }
    double result = 0.0;
    // Only numeric kinds are converted; a string, an undefined value or anything else leaves the
    // result at 0.
    switch (value.kind & 0x00FFFFFFu) {
        case VALUE_REAL:
        case VALUE_BOOL:
            result = value.val;
            break;
        case VALUE_INT32:
            result = value.v32;
            break;
        case VALUE_INT64:
            result = static_cast<double>(value.v64);
            break;
        default:
            break;
    }
    RValue_Release(&value);
    // NaN compares unequal to zero, so without this test WriteInstance would send it as 1 for an
    // on/off field.
    return std::isfinite(result) ? result : 0.0;
}

// Writes one instance as a fixed run of fields without tags, used by both Instances and State. The
// reader can tell fields apart only by order and width, so adding, dropping or moving one shifts
// all that follow.
void WriteInstance(IBuffer* out, CInstance* inst) {
    Reply_U32(out, static_cast<uint32_t>(inst->m_id));
    Reply_U32(out, static_cast<uint32_t>(inst->m_objectIndex));
    Reply_F32(out, inst->m_x);
    Reply_F32(out, inst->m_y);
    Reply_F32(out, inst->m_direction);
    Reply_F32(out, inst->m_friction);
    Reply_F32(out, inst->m_gravity);
    Reply_F32(out, inst->m_gravityDirection);
    Reply_F32(out, inst->m_hspeed);
    Reply_F32(out, inst->m_vspeed);
    Reply_F32(out, inst->m_speed);
    Reply_F32(out, inst->m_xPrevious);
    Reply_F32(out, inst->m_yPrevious);
    Reply_U32(out, static_cast<uint32_t>(inst->m_spriteIndex));
    Reply_F32(out, inst->m_imageAlpha);
    Reply_F32(out, inst->m_imageAngle);
    Reply_U32(out, inst->m_imageBlend);
    Reply_F32(out, inst->m_imageIndex);
    Reply_U32(out, static_cast<uint32_t>(inst->GetImageNumber()));
    Reply_F32(out, inst->m_imageSpeed);
    Reply_F32(out, inst->m_imageXScale);
    Reply_F32(out, inst->m_imageYScale);
    // No count goes ahead of the alarms; the reader has to know INSTANCE_ALARM_COUNT.
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i)
        Reply_U32(out, static_cast<uint32_t>(inst->GetAlarm(i)));
    Reply_U32(out, static_cast<uint32_t>(inst->m_pathIndex));
    Reply_F32(out, inst->m_pathPosition);
    Reply_F32(out, inst->m_pathPositionPrevious);
    Reply_U32(out, static_cast<uint32_t>(inst->m_pathEndAction));
    Reply_F32(out, inst->m_pathScale);
    Reply_F32(out, inst->m_pathSpeed);
    Reply_F32(out, inst->m_pathOrientation);
    Reply_F32(out, inst->m_xStart);
    Reply_F32(out, inst->m_yStart);
    Reply_Bool(out, inst->m_persistent);
    Reply_F32(out, inst->m_depth);
    Reply_Bool(out, inst->m_visible);
    Reply_S32(out, inst->m_maskIndex);
    Reply_Bool(out, inst->m_solid);
    // Has to come before the four reads below, so that they see the box brought up to date and not
    // one left from an earlier state. Note the order sent: top, bottom, left, right.
    inst->UpdateBoundingBox();
    Reply_S32(out, inst->m_bbox.top);
    Reply_S32(out, inst->m_bbox.bottom);
    Reply_S32(out, inst->m_bbox.left);
    Reply_S32(out, inst->m_bbox.right);
    SpriteInfo sprite{};
    // The index test comes first, so the sprite query is not made for an instance without a
    // sprite; its four size fields then go out as 0.
    bool hasSprite = inst->m_spriteIndex >= 0 && SpriteQueries()->Sprite_GetInfo(inst->m_spriteIndex, &sprite);
    // Sizes and origins are sent scaled, and a mirrored sprite gives negative ones: a width of 32
    // at x scale -1 goes out as -32.
    Reply_F32(out, hasSprite ? static_cast<float>(sprite.width) * inst->m_imageXScale : 0.0f);
    Reply_F32(out, hasSprite ? static_cast<float>(sprite.height) * inst->m_imageYScale : 0.0f);
    Reply_F32(out, hasSprite ? static_cast<float>(sprite.xOrigin) * inst->m_imageXScale : 0.0f);
    Reply_F32(out, hasSprite ? static_cast<float>(sprite.yOrigin) * inst->m_imageYScale : 0.0f);
    bool body = inst->m_pPhysicsBody != nullptr;
    // Without a physics body the getters are not called, but the fields are still sent as zeros,
    // so the record keeps its length.
    for (const PhysicsField& field : kPhysicsFields) {
        double value = body ? ReadBuiltin(inst, field.name) : 0.0;
        if (field.real) {
            Reply_F32(out, static_cast<float>(value));
        } else {
            Reply_U32(out, value != 0.0 ? 1u : 0u);
        }
    }
    Reply_U32(out, static_cast<uint32_t>(inst->m_timelineIndex));
    Reply_Bool(out, inst->m_timelineRunning);
    Reply_F32(out, inst->m_timelineSpeed);
    Reply_F32(out, inst->m_timelinePosition);
    Reply_Bool(out, inst->m_timelineLoop);
    // The variables vary in number, so they close the record after the fixed fields.
    WriteObjectSlots(out, inst, true, kInstanceVariableBase);
}

// Sends id and object index for the instances in the current room's active list. With no current
// room the answer is the same zero count as when the list was not asked for.
void WriteInstanceList(IBuffer* out, bool wanted) {
    CRoom* room = Run_CurrentRoom();
    if (!wanted || room == nullptr) {
        Reply_U32(out, 0);
        return;
    }
    ReplyPatch n(out);
    uint32_t written = 0;
    for (CInstance* inst = room->m_active.m_pFirst; inst != nullptr; inst = inst->m_pNext) {
        Reply_U32(out, static_cast<uint32_t>(inst->m_id));
        Reply_U32(out, static_cast<uint32_t>(inst->m_objectIndex));
        ++written;
    }
    n.Set(written);
}

// Base 0 keeps global ids equal to their slot numbers.
void WriteGlobals(IBuffer* out, bool wanted) {
    WriteObjectSlots(out, Variable_GlobalObject(), wanted, 0);
}

void WriteSurfaceList(IBuffer* out, bool wanted) {
    if (!wanted) {
        Reply_U32(out, 0);
        return;
    }
    int32_t slots = GR_Texture_SlotCount();
    Reply_S32(out, slots);
    // The slot count doubles as a marker: a value below 1 ends this part, and neither the
    // application surface id nor a list follows.
    if (slots < 1) return;
    Reply_S32(out, GR_ApplicationSurface.id);
    ReplyPatch n(out);
    // The visitor below is a lambda without captures taking a context pointer, so the buffer and
    // the running count travel through this struct.
    struct Visit {
        IBuffer* out;
        uint32_t written;
    } visit{out, 0};
    Surface_ForEachId(
        [](int32_t id, void* context) {
            auto* v = static_cast<Visit*>(context);
            Reply_U32(v->out, static_cast<uint32_t>(id));
            ++v->written;
        },
        &visit);
    n.Set(visit.written);
}

// Values of a stack of 16-byte slots, each copied out whole (slots may be
// misaligned). Only slots inside [low, high) are read.
void WriteStackValues(IBuffer* out, const uint8_t* first, int32_t count, const uint8_t* low, const uint8_t* high) {
    for (int32_t i = 0; i < count; ++i) {
        // The step is a fixed 16 bytes, the size of a stack slot.
        const uint8_t* at = first + 16 * static_cast<size_t>(i);
        RValue value;
        // The caller has already sent the count, so a slot outside the stack is sent as undefined
        // and not skipped. If a record claims 3 arguments and only 2 lie inside the stack, the
        // reader still gets 3 values.
        if (first == nullptr || at < low || at + 16 > high) {
            RValue_InitUndefined(&value);
        } else {
            // A byte copy takes no reference to whatever the value points at, which is why nothing
            // is released after it is written.
            std::memcpy(&value, at, sizeof value);
        }
        Debug_WriteValue(&value, out);
    }
}

// Sends the arguments of the running call, then one entry for each call record, found by following
// the links from frame->callRecord outwards. An unwanted stack is marked with kNone, since 0 here
// means a call without arguments.
void WriteCallStack(IBuffer* out, VMCallFrame* frame, bool wanted) {
    if (!wanted) {
        Reply_U32(out, kNone);
        return;
    }
    int32_t argc = VM_ArgCount > 0 && VM_Args != nullptr ? VM_ArgCount : 0;
    Reply_U32(out, static_cast<uint32_t>(argc));
    for (int32_t i = 0; i < argc; ++i)
        Debug_WriteValue(&VM_Args[i], out);
    ReplyPatch n(out);
    uint32_t written = 0;
    if (frame != nullptr && frame->stack != nullptr) {
        const uint8_t* low = frame->stack;
        // The offsets kept in the call records count back from this end of the stack.
        const uint8_t* high = frame->stack + frame->stackSize;
        const uint8_t* at = frame->callRecord;
        // The depth bounds the walk, so links that form a loop cannot keep it going for ever.
        for (int32_t depth = 0; depth < frame->callDepth; ++depth) {
            // The whole record has to lie inside the stack before any of it is copied.
            if (at == nullptr || at < low || at + sizeof(VMCallRecord) > high) break;
            VMCallRecord record;
            std::memcpy(&record, at, sizeof record);
            // The caller's bytecode comes from its code record.
            const VMBuffer* bytecode = record.codeRecord != nullptr ? record.codeRecord->m_pVM : nullptr;
            // Leaves before any field of this entry is written. A break further down, between the
            // writes and ++written, would leave bytes in the reply that the count does not cover.
            if (bytecode == nullptr) break;
            Reply_U64(out, DebugCode_AddressOfBytes(bytecode->m_pBuffer));
            Reply_U32(out, static_cast<uint32_t>(record.position));
            Reply_U32(out, static_cast<uint32_t>(IdOf(record.self)));
            Reply_U32(out, static_cast<uint32_t>(IdOf(record.other)));
            // The count is cut to 0 when the offset is negative, so the number sent agrees with
            // the number of values that follow.
            int32_t args = record.argCount > 0 && record.argsFromEnd >= 0 ? record.argCount : 0;
            Reply_U32(out, static_cast<uint32_t>(args));
            // With a stack of 4096 bytes and argsFromEnd 64, the arguments start at byte 4032.
            // WriteStackValues checks each slot, so this pointer need not be in range here.
            const uint8_t* argv = args > 0 ? high - record.argsFromEnd : nullptr;
            WriteStackValues(out, argv, args, low, high);
            WriteObjectSlots(out, record.locals, true, kLocalVariableBase);
            ++written;
            // A negative link marks the outermost call; its entry is already written and counted.
            if (record.callRecordFromEnd < 0) break;
            at = high - record.callRecordFromEnd;
        }
    }
    n.Set(written);
}

// ---- The commands ----
// Each reads its request from `in`; with out null it only reads.

void Status(DebugRequest& in, IBuffer* out) {
    uint32_t number = in.U32();
    int32_t flags = in.S32();
    // The reading pass ends here, after the whole request is taken in. The other handlers have the
    // same test, and the reads above it must be the same in both passes.
    if (out == nullptr || !in.Ok()) return;
    Reply_Bool(out, Run_DebugPaused());
    Reply_U32(out, number);
    Reply_S32(out, Debug_TakeAverageFps());
    Reply_U32(out, Debug_MemoryFigure(out));
    Reply_U64(out, 0);
    Debug_WriteConsoleOutput(out);
    // Both switches are set again by each status request, so one that arrives with bit 0 clear
    // turns the profiler off. They change before the profile is written below.
    g_Profiler.SetEnabled((flags & kFlagInstances) != 0);
    // The bit is inverted: set means the frame does not sleep.
    Run_SetFrameSleep((flags & kFlagDrawState) == 0);
    ProfileReply profile(out);
    g_Profiler.WriteToBuffer(&profile);
}

void Instances(DebugRequest& in, IBuffer* out) {
    // An id takes 4 bytes, so with 8 bytes left a count of 3 fails (12 > 8). This also keeps the
    // list from growing beyond what the request really holds.
    uint32_t n = in.Count(4);
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < n && in.Ok(); ++i)
        ids.push_back(in.S32());
    if (out == nullptr || !in.Ok()) return;
    Reply_U32(out, n);
    for (int32_t id : ids) {
        Reply_U32(out, static_cast<uint32_t>(id));
        // Negative ids are answered as not found without asking the hash.
        CInstance* inst = id >= 0 ? InstanceHash_Find(id) : nullptr;
        if (inst == nullptr) {
            Reply_U32(out, 0);
            continue;
        }
        // The word after the echoed id says whether a record follows: 1 for yes, 0 for an instance
        // that was not found.
        Reply_U32(out, 1);
        WriteInstance(out, inst);
    }
}

void Objects(DebugRequest& in, IBuffer* out) {
    // Eight bytes for each handle.
    uint32_t n = in.Count(8);
    std::vector<uint64_t> handles;
    for (uint32_t i = 0; i < n && in.Ok(); ++i)
        handles.push_back(in.U64());
    if (out == nullptr || !in.Ok()) return;
    Reply_U32(out, n);
    for (uint64_t handle : handles) {
        Reply_U64(out, handle);
        // The expected kind goes into the lookup because the cast that follows checks nothing
        // itself.
        auto* object = static_cast<QVObjectBase*>(DebugHandle_Find(handle, VALUE_OBJECT));
        if (object == nullptr) {
            Reply_U32(out, 0);
            continue;
        }
        Reply_U32(out, 1);
        WriteObjectProperties(out, object, true);
    }
}

void Watches(DebugRequest& in, IBuffer* out) {
    // Four bytes is only a lower bound for a watch; the bounded reads inside Debug_ReadWatch catch
    // a request that is too short for the real size.
    uint32_t n = in.Count(4);
    std::vector<DebugWatch> watches;
    for (uint32_t i = 0; i < n && in.Ok(); ++i) {
        DebugWatch w;
        if (!Debug_ReadWatch(in, &w)) break;
        watches.push_back(std::move(w));
    }
    if (out == nullptr || !in.Ok()) return;
    Reply_U32(out, n);
    // Evaluating a watch may move the VM to another frame. The frame is put back after each one,
    // so that the next watch, and the game itself, go on from where the VM stood.
    VMCallFrame* current = g_VMState.currentFrame;
    for (DebugWatch& w : watches) {
        Reply_U32(out, w.id);
        RValue result;
        // A watch that leaves the result untouched is sent as 0.
        RValue_InitReal(&result, 0.0);
        Debug_EvaluateWatch(w, &result);
        Debug_WriteValue(&result, out);
        RValue_Release(&result);
        g_VMState.currentFrame = current;
    }
}

// Kept together because the running and the paused reply of State both carry these two parts in
// this order.
void WriteDSCountsAndInstances(IBuffer* out, int32_t flags) {
    Debug_WriteDSCounts(out);
    WriteInstanceList(out, (flags & kFlagInstances) != 0);
}

// The reply has two shapes, told apart by the paused flag at its start. A running game sends only
// globals, data structure counts and the instance list; a paused one adds the frame, call stack,
// console output, draw state, surfaces and pending message.
void State(DebugRequest& in, IBuffer* out) {
    int32_t flags = in.S32();
    if (out == nullptr || !in.Ok()) return;
    bool paused = Run_DebugPaused();
    Reply_Bool(out, paused);
    if (!paused) {
        WriteGlobals(out, (flags & kFlagGlobals) != 0);
        WriteDSCountsAndInstances(out, flags);
        return;
    }
    Reply_U32(out, Debug_MemoryFigure(out));
    Reply_U64(out, 0);
    VMCallFrame* frame = g_VMState.currentFrame;
    // Even while paused there may be no current frame. The address word is then all ones, and the
    // rest of the frame part is left out.
    if (frame != nullptr) {
        Reply_U64(out, DebugCode_AddressOfBytes(frame->code));
        Reply_U32(out, static_cast<uint32_t>(frame->position));
        Reply_U32(out, static_cast<uint32_t>(IdOf(frame->self)));
        Reply_U32(out, static_cast<uint32_t>(IdOf(frame->other)));
        WriteObjectSlots(out, frame->locals, (flags & kFlagLocals) != 0, kLocalVariableBase);
        // Finding the same pointer under its id shows that self is a registered instance, so it
        // can be written as a full instance record. Another object, or an id that leads elsewhere,
        // sends 0 instead.
        CInstance* self = frame->self != nullptr ? InstanceHash_Find(IdOf(frame->self)) : nullptr;
        if ((flags & kFlagSelf) != 0 && self != nullptr && self == frame->self) {
            Reply_U32(out, 1);
            WriteInstance(out, self);
        } else {
            Reply_U32(out, 0);
        }
        WriteCallStack(out, frame, (flags & kFlagCallStack) != 0);
    } else {
        Reply_U64(out, ~0ull);
    }
    WriteGlobals(out, (flags & kFlagGlobals) != 0);
    Debug_WriteConsoleOutput(out);
    WriteDSCountsAndInstances(out, flags);
    Debug_WriteDrawState(out, (flags & kFlagDrawState) != 0);
    // Parts that were not asked for still leave their marker, here a slot count of 0, so the
    // reader stays in step.
    WriteSurfaceList(out, (flags & kFlagSurfaces) != 0);
    Debug_WritePendingMessage(out);
}

void Arrays(DebugRequest& in, IBuffer* out) {
    // Twelve bytes an item: the 8-byte handle and the 4-byte first row.
    uint32_t n = in.Count(12);
    std::vector<std::pair<uint64_t, int32_t>> items;
    for (uint32_t i = 0; i < n && in.Ok(); ++i) {
        uint64_t handle = in.U64();
        int32_t first = in.S32();
        items.emplace_back(handle, first);
    }
    if (out == nullptr || !in.Ok()) return;
    Reply_U32(out, n);
    for (auto [handle, first] : items) {
        Reply_U64(out, handle);
        auto* array = static_cast<RValueArray*>(DebugHandle_Find(handle, VALUE_ARRAY));
        // An unknown handle and an empty array look alike to the reader: no rows.
        int32_t rows = array != nullptr && array->pArray != nullptr && array->length > 0 ? array->length : 0;
        int32_t sent = 0;
        // A negative first row asks for the whole array, given only when it fits the window: 10
        // rows are all sent, while 11 send none, just the row count, and the reader can then ask
        // for a window.
        if (first < 0) {
            first = 0;
            sent = rows <= kArrayWindow ? rows : 0;
        } else {
            // With 25 rows, first 20 leaves 5 and sends 5; first 3 leaves 22 and sends 10; first
            // 30 leaves -5 and sends none.
            int64_t left = static_cast<int64_t>(rows) - first;
            sent = static_cast<int32_t>(left < 0 ? 0 : left > kArrayWindow ? kArrayWindow : left);
        }
        Reply_U32(out, static_cast<uint32_t>(rows));
        Reply_U32(out, static_cast<uint32_t>(first));
        Reply_U32(out, static_cast<uint32_t>(sent));
        for (int32_t r = first; r < first + sent; ++r) {
            const RValueArrayRow& row = array->pArray[r];
            // The window limits rows only. The values of a sent row all go out, however long it
            // is.
            int32_t length = row.pArray != nullptr && row.length > 0 ? row.length : 0;
            Reply_U32(out, static_cast<uint32_t>(length));
            for (int32_t j = 0; j < length; ++j)
                Debug_WriteValue(&row.pArray[j], out);
        }
    }
}

void WriteMapWindow(IBuffer* out, int32_t index, int32_t start) {
    CDS_Map* map = DS_Maps.Get(index);
    if (map == nullptr) {
        Reply_U32(out, kNone);
        return;
    }
    int32_t size = map->Size();
    // start goes in by address and may be changed there, so the walk below must use it only after
    // this call.
    int32_t count = Debug_WriteRange(out, size, &start);
    CDS_MapNode* node = map->First();
    // A map has no index, so a position means steps from First(). SetDataStructureValue counts the
    // same way, which lets the debugger write back to the entry it was shown.
    for (int32_t k = 0; k < start && node != nullptr; ++k)
        node = map->Next(node);
    for (int32_t k = 0; k < count; ++k) {
        if (node == nullptr) {
            DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, count);
            continue;
        }
        Debug_WriteValue(&node->entry.key, out);
        Debug_WriteValue(&node->entry.value, out);
        node = map->Next(node);
    }
}

void DataStructures(DebugRequest& in, IBuffer* out) {
    // Twelve bytes an item: kind, index and start.
    uint32_t n = in.Count(12);
    struct Item {
        uint32_t kind;
        int32_t index;
        int32_t start;
    };
    std::vector<Item> items;
    for (uint32_t i = 0; i < n && in.Ok(); ++i) {
        Item item{};
        item.kind = in.U32();
        item.index = in.S32();
        item.start = in.S32();
        items.push_back(item);
    }
    if (out == nullptr || !in.Ok()) return;
    Reply_U32(out, n);
    for (const Item& item : items) {
        Reply_U32(out, item.kind);
        Reply_U32(out, static_cast<uint32_t>(item.index));
        // A negative start is echoed as 0, while the writers below receive it as it came.
        Reply_U32(out, static_cast<uint32_t>(item.start > 0 ? item.start : 0));
        // The kind numbers must match those in SetDataStructureValue. An unknown kind gets just
        // the three words above.
        switch (item.kind) {
            case 0:
                Debug_WriteDSList(out, item.index, item.start);
                break;
            case 1:
                WriteMapWindow(out, item.index, item.start);
                break;
            case 2:
                Debug_WriteDSStack(out, item.index, item.start);
                break;
            case 3:
                Debug_WriteDSQueue(out, item.index, item.start);
                break;
            case 4:
                Debug_WriteDSPriority(out, item.index, item.start);
                break;
            case 5:
                Debug_WriteDSGrid(out, item.index, item.start);
                break;
            default:
                break;
        }
    }
}

void Buffers(DebugRequest& in, IBuffer* out) {
    uint32_t n = in.Count(8);
    std::vector<std::pair<int32_t, uint32_t>> items;
    for (uint32_t i = 0; i < n && in.Ok(); ++i) {
        int32_t id = in.S32();
        uint32_t page = in.U32();
        items.emplace_back(id, page);
    }
    if (out == nullptr || !in.Ok()) return;
    Reply_U32(out, n);
    for (auto [id, page] : items) {
        Reply_U32(out, static_cast<uint32_t>(id));
        // The temporary buffer around the request is reported as missing; it exists only while
        // this reply is made and is no buffer of the game.
        IBuffer* buffer = id == g_requestBuffer ? nullptr : Buffer_Get(id);
        if (buffer == nullptr || buffer->Data() == nullptr) {
            Reply_U32(out, kNone);
            continue;
        }
        int64_t size = buffer->Size() > 0 ? buffer->Size() : 0;
        // Worked out in 64 bits, since a large 32-bit page number times 1024 would not fit in 32.
        int64_t offset = static_cast<int64_t>(page) * kBufferPage;
        // A page past the end falls back to the last one. For 2500 bytes, page 5 gives 5120, which
        // becomes 2499 / 1024 * 1024 = 2048 and leaves a length of 452. An empty buffer gives
        // offset 0 and length 0.
        if (offset >= size) offset = size > 0 ? (size - 1) / kBufferPage * kBufferPage : 0;
        int64_t length = size - offset;
        if (length < 0) length = 0;
        if (length > kBufferPage) length = kBufferPage;
        Reply_U32(out, static_cast<uint32_t>(size));
        Reply_U32(out, static_cast<uint32_t>(buffer->Kind()));
        Reply_U32(out, static_cast<uint32_t>(buffer->Alignment()));
        Reply_U32(out, static_cast<uint32_t>(buffer->Position()));
        // The offset really used, which tells the reader when the page it asked for was moved.
        Reply_U32(out, static_cast<uint32_t>(offset));
        Reply_U32(out, static_cast<uint32_t>(length));
        // The buffer may be the reply itself, which grows as it is written.
        std::vector<uint8_t> pageBytes(buffer->Data() + offset, buffer->Data() + offset + length);
        Reply_Bytes(out, pageBytes.data(), static_cast<int32_t>(length));
    }
}

// Overwrites a value in the container's own storage, reached through a const view. The result is
// always true, so that callers can return it directly.
bool SetElement(const RValue* element, const RValue* value) {
    auto* target = const_cast<RValue*>(element);
    RValue_Assign(target, value);
    return true;
}

// Position counts the way the debugger shows each structure, which is not always storage order.
// False means that nothing was changed. Row matters only for a grid.
bool SetDataStructureValue(uint32_t kind, int32_t index, int32_t position, int32_t row, const RValue* value) {
    // Refusing negatives once here lets the cases below test the upper bound alone.
    if (position < 0) return false;
    switch (kind) {
        case 0: {
            CDS_List* list = DS_Lists.Get(index);
            if (list == nullptr || position >= list->Size()) return false;
            list->Replace(position, value);
            return true;
        }
        case 1: {
            CDS_Map* map = DS_Maps.Get(index);
            if (map == nullptr || position >= map->Size()) return false;
            CDS_MapNode* node = map->First();
            for (int32_t k = 0; k < position && node != nullptr; ++k)
                node = map->Next(node);
            // Only the value changes; the key stays, so the entry keeps its place in the map.
            return node != nullptr && SetElement(&node->entry.value, value);
        }
        case 2: {
            CDS_Stack* stack = DS_Stacks.Get(index);
            if (stack == nullptr || position >= stack->Size()) return false;
            // Position 0 is the top of the stack: with 5 values, position 0 is index 4 and
            // position 4 is index 0.
            return SetElement(&stack->Values()[stack->Size() - 1 - position], value);
        }
        case 3: {
            CDS_Queue* queue = DS_Queues.Get(index);
            if (queue == nullptr || position >= queue->Size()) return false;
            // Position 0 is the head, which need not be at the start of the storage: with the head
            // at index 3, position 2 is index 5.
            return SetElement(&queue->Values()[queue->HeadIndex() + position], value);
        }
        case 4: {
            CDS_Priority* priority = DS_Priorities.Get(index);
            if (priority == nullptr || position >= priority->Size()) return false;
            // Replaces the stored value and leaves its priority as it was.
            return SetElement(&priority->Values()[position], value);
        }
        case 5: {
            CDS_Grid* grid = DS_Grids.Get(index);
            // A grid cell takes both numbers, position first and row second; Contains also has to
            // deal with a negative row, which the test at the top does not cover.
            if (grid == nullptr || !grid->Contains(position, row)) return false;
            grid->SetCell(position, row, value);
            return true;
        }
        default:
            return false;
    }
}

void SetDataStructure(DebugRequest& in, IBuffer* out) {
    uint32_t kind = in.U32();
    int32_t index = in.S32();
    int32_t position = in.S32();
    int32_t row = in.S32();
    uint32_t valueKind = in.U32();
    std::string text;
    double number = 0.0;
    // The value kind decides what comes next in the request: 1 is a text, anything else an 8-byte
    // double.
    if (valueKind == 1) {
        // Copied because the reader hands out a view into the request; the string also supplies
        // the zero byte that c_str() promises below.
        text = std::string(in.Text());
    } else {
        number = in.F64();
    }
    if (out == nullptr || !in.Ok()) return;
    RValue value;
    if (valueKind == 1) {
        RValue_InitString(&value, text.c_str());
    } else {
        RValue_InitReal(&value, number);
    }
    bool done = SetDataStructureValue(kind, index, position, row, &value);
    RValue_Release(&value);
    // The reply is a single flag, false for an unknown kind, a missing structure or a position
    // outside it.
    Reply_Bool(out, done);
}

void Pixels(DebugRequest& in, IBuffer* out) {
    uint32_t n = in.Count(8);
    std::vector<std::pair<int32_t, bool>> items;
    for (uint32_t i = 0; i < n && in.Ok(); ++i) {
        int32_t id = in.S32();
        bool texture = in.U32() != 0;
        items.emplace_back(id, texture);
    }
    if (out == nullptr || !in.Ok()) return;
    Reply_U32(out, n);
    for (auto [id, isTexture] : items) {
        int32_t slot = -1;
        int32_t surface = -1;
        if (isTexture) {
            // A texture item names the slot directly; a surface item is first looked up to find
            // the slot of its texture. An unknown surface leaves the slot at -1.
            slot = id;
        } else if (CSurface* s = Surface_Find(id); s != nullptr) {
            slot = s->texture;
            surface = id;
        }
        uint32_t* pixels = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        if (slot >= 0 && Debug_ReadTexturePixels(slot, !isTexture, &pixels, &width, &height)) {
            Reply_S32(out, slot);
            Reply_S32(out, surface);
            Reply_U32(out, static_cast<uint32_t>(width));
            Reply_U32(out, static_cast<uint32_t>(height));
            // Four bytes a pixel: 64 by 32 gives 8192.
            int64_t bytes = static_cast<int64_t>(width) * height * 4;
            Reply_U32(out, static_cast<uint32_t>(bytes));
            Reply_Bytes(out, pixels, static_cast<int32_t>(bytes));
            // The pixels are this function's to free after a successful read, and only once they
            // have been copied into the reply.
            Debug_FreePixels(pixels);
        } else {
            // Stands where the slot would be; no other field follows for this item.
            Reply_S32(out, -1);
        }
    }
}

// One command's data; false when the command is not known (nothing read).
bool ReadCommand(uint32_t command, DebugRequest& in, IBuffer* out) {
    switch (command) {
        case eDebugStatus:
            Status(in, out);
            return true;
        case eDebugInstances:
            Instances(in, out);
            return true;
        case eDebugObjects:
            Objects(in, out);
            return true;
        case eDebugWatches:
            Watches(in, out);
            return true;
        case eDebugState:
            State(in, out);
            return true;
        case eDebugArrays:
            Arrays(in, out);
            return true;
        case eDebugDataStructures:
            DataStructures(in, out);
            return true;
        case eDebugBuffers:
            Buffers(in, out);
            return true;
        case eDebugSetDataStructure:
            SetDataStructure(in, out);
            return true;
        case eDebugPixels:
            Pixels(in, out);
            return true;
        default:
            // The reading pass stays silent, so an unknown command is logged once and not twice.
            if (out != nullptr)
                DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", static_cast<int>(command));
            return false;
    }
}

// The whole request once; out null only reads it.
void RunRequest(uint32_t command, DebugRequest& in, IBuffer* out) {
    // A request that is not a batch is one command, and its data follows the reply header without
    // the command being repeated.
    if (command != eDebugBatch) {
        ReadCommand(command, in, out);
        return;
    }
    int32_t n = in.S32();
    // A sub-command takes at least its own 4-byte number, so 5 of them with 16 bytes left fail (20
    // > 16). The sign is tested first, since a negative count would turn huge in the cast.
    if (n < 0 || static_cast<uint64_t>(n) * 4 > in.Left()) {
        in.Fail("a batch count larger than the request");
        return;
    }
    if (out != nullptr) Reply_U32(out, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n && in.Ok(); ++i) {
        uint32_t sub = in.U32();
        // Written ahead of the data so that the reader knows how to take the part that follows.
        if (out != nullptr) Reply_U32(out, sub);
        // A batch inside a batch is not a command of its own.
        if (sub == eDebugBatch) {
            if (out != nullptr) DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", static_cast<int>(sub));
            // Only the number itself has been used up; the next word is read as the next
            // sub-command. Refusing it here also keeps batches from recursing.
            continue;
        }
        // Sub-commands lie back to back without lengths, so the next one is found only because
        // each handler reads exactly its own bytes. An unknown one adds nothing beyond its number,
        // and the loop goes on.
        ReadCommand(sub, in, out);
    }
}

}  // namespace

// Runs the request twice: first with no reply, to prove that it reads to the end, then for real.
// The reply is built behind three header words and sent once its length is known.
void Debug_ReplyCommand(uint32_t command, qvSocket* connection, IBuffer* reply, const uint8_t* request,
                        int32_t length) {
    if (request == nullptr || length < kDebugRequestHeader) return;
    {
        // A reader of its own, so that the second pass starts again from the beginning of the
        // request.
        DebugRequest check(request, static_cast<size_t>(length));
        check.Skip(kDebugRequestHeader);
        RunRequest(command, check, nullptr);
        if (!check.Ok()) {
            // A request that does not read cleanly is logged and gets no reply; the reply buffer
            // has not been touched yet.
            Debug_LogMalformed(command, check.Reason());
            return;
        }
    }
    reply->Seek(0, 0);
    Reply_U32(reply, kDebugPacketTag);
    // Holds the place of the total length, at byte 4, until everything is written.
    Reply_U32(reply, 0);
    Reply_U32(reply, command);
    // The id is kept in the global so that Buffers can leave this buffer out while the request
    // runs.
    g_requestBuffer = Buffer_WrapMemory(const_cast<uint8_t*>(request), length, false);
    DebugRequest in(request, static_cast<size_t>(length));
    in.Skip(kDebugRequestHeader);
    RunRequest(command, in, reply);
    if (g_requestBuffer >= 0) Buffer_Delete(g_requestBuffer);
    // Cleared so that a later buffer given the same id is not hidden by mistake.
    g_requestBuffer = -1;
    // The length includes the header: a reply without any data gives 12.
    uint32_t total = static_cast<uint32_t>(reply->Position());
    // Data() is asked for only now, since the reply grows while it is written and an earlier
    // pointer could be stale.
    std::memcpy(reply->Data() + 4, &total, 4);
    Debug_SendToConnection(connection, reply);
}

void Debug_SetBreakpoints(const uint8_t* request, int32_t length) {
    // A null request or a length of zero or less leaves nothing to read, so the reader fails and
    // the request is logged as malformed.
    DebugRequest in(request, length > 0 ? static_cast<size_t>(length) : 0);
    in.Skip(kDebugRequestHeader);
    // Twelve bytes an item: the 8-byte code address and a 4-byte word, nonzero to set and zero to
    // remove.
    uint32_t n = in.Count(12);
    std::vector<std::pair<uint64_t, bool>> items;
    for (uint32_t i = 0; i < n && in.Ok(); ++i) {
        uint64_t address = in.U64();
        bool set = in.U32() != 0;
        items.emplace_back(address, set);
    }
    // No breakpoint is touched until the whole list has been read, so a request cut short leaves
    // them all as they were.
    if (!in.Ok()) {
        Debug_LogMalformed(eDebugBreakpoints, in.Reason());
        return;
    }
    // Applied in the order of the request, so when an address appears twice the later item has the
    // last word.
    for (auto [address, set] : items) {
        uint8_t* at = DebugCode_Resolve(address);
        // An address that does not resolve to bytecode is passed over, and the remaining items
        // still take effect.
        if (at == nullptr) continue;
        if (set) {
            VM_AddBreakpoint(at);
        } else {
            VM_RemoveBreakpoint(at);
        }
    }
}
