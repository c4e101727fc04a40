/*
 * Carries out the instructions that move values between the script stack and variables.
 * PopReference decodes the instruction word, its operand and the stack slots into a Reference, and
 * a switch on the scope then picks the storage: locals slots, named lists, the variable layer or
 * the object runtime's hooks. The stack grows downwards, and each handler returns the stack
 * pointer to continue with, also after an error has ended the frame. Popped values are owned by
 * the handler, which must pass them on or release them. Index and instance failures are reported
 * through shared globals that are cleared before an access and read after it.
 */
#include "script/vm_variables.h"

#include <cstdio>
#include <cstring>

#include "script/object/js_internal.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/variable.h"
#include "script/variable_list.h"
#include "script/vm_error.h"

namespace {

// The attributes given to a property that a store creates. An existing property keeps its own
// instead.
constexpr uint32_t kAllAttributes = RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;

// A variable reference resolved from the instruction word, its operand and
// the operands on the stack.
struct Reference {
    // Stays -1 for an instruction word without an operand, which names no variable.
    int32_t id = -1;
    int32_t scope = 0;
    int32_t index = ARRAY_INDEX_NONE;
    uint32_t ref = 0;  // the reference word (0 for pushv and popv)
    RValue object;     // scopes -9 and -10
    RValue key;        // scope -10
};

// Overwrites without releasing, so the value must own nothing when this is called.
void SetUnset(RValue* value) {
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNSET;
}

bool IsUnset(const RValue& value) {
    return value.Kind() == VALUE_UNSET;
}

// The name of a variable for an error text: a local and a global by their own
// tables, anything an instance holds by the instance-variable table.
const char* NameOf(VMCallFrame* frame, int32_t scope, int32_t id) {
    // Serves each scope not matched below, including VM_SCOPE_GLOBAL_OR_SELF when the variable's
    // global flag is not 1, because reads and stores go to self in that case too.
    int32_t kind = VM_SCOPE_SELF;
    if (scope == VM_SCOPE_LOCAL || scope == VM_SCOPE_LOCAL_CHAIN) {
        kind = VM_SCOPE_LOCAL;
    } else if (scope == VM_SCOPE_GLOBAL || (scope == VM_SCOPE_GLOBAL_OR_SELF && Variable_GlobalFlag(id) == 1)) {
        kind = VM_SCOPE_GLOBAL;
    }
    return Variable_GetName(frame->codeName, kind, id);
}

int32_t SelfId(VMCallFrame* frame) {
    const VMHooks& hooks = VM_GetHooks();
    // The result only goes into an error text, so -1 stands in when there is no self or no hook to
    // ask.
    if (frame->self == nullptr || hooks.instanceId == nullptr) return -1;
    return hooks.instanceId(frame->self);
}

// The object name error texts give a target: self stands for its own id, so
// that other negative scopes name no object.
const char* TargetName(VMCallFrame* frame, int32_t scope) {
    if (scope == VM_SCOPE_SELF) {
        IScriptHost* host = ScriptHost();
        if (frame->self == nullptr || host->Instance_IsMarked(frame->self)) return "<unknown_object>";
        return host->Object_GetName(host->Instance_ObjectIndex(frame->self));
    }
    return Variable_GetTargetObjectName(scope);
}

// Pops the array index, the scope and the object-runtime operands of a
// reference, in that order, top first. False when the stack runs short.
bool PopReference(uint32_t w, const uint8_t* operand, uint8_t*& sp, VMCallFrame* frame, Reference* reference) {
    // Both start unset so that callers can release them whatever the scope turns out to be, even
    // when no object operands are popped.
    SetUnset(&reference->object);
    SetUnset(&reference->key);
    // These defaults are the form without an operand: the scope comes from the instruction word
    // and there is no array index.
    bool scopeInWord = true;
    bool indexed = false;
    if (VM_WordHasOperand(w)) {
        reference->ref = VM_Load<uint32_t>(operand);
        reference->id = static_cast<int32_t>(reference->ref & VMREF_ID_MASK);
        scopeInWord = (reference->ref & VMREF_SCOPE_IN_WORD) != 0;
        indexed = (reference->ref & VMREF_NO_INDEX) == 0;
    }
    // The index lies above the scope. With both on the stack, the index is read at sp and the
    // scope at sp + 4, and 8 bytes are popped. As sp is a reference, a later failure leaves it
    // past what was already popped.
    if (indexed) {
        if (!VM_StackHas(sp, frame, 4)) return false;
        reference->index = VM_Load<int32_t>(sp);
        sp += 4;
    }
    if (scopeInWord) {
        reference->scope = VM_WordLow16(w);
    } else {
        if (!VM_StackHas(sp, frame, 4)) return false;
        reference->scope = VM_Load<int32_t>(sp);
        sp += 4;
    }
    // The base is added before the scope is tested or used, so everything after this line sees the
    // full instance id.
    if ((reference->ref & VMREF_INSTANCE_SCOPE) != 0) reference->scope += VM_INSTANCE_ID_BASE;
    bool property = reference->scope == VM_SCOPE_PROPERTY || reference->scope == VM_SCOPE_INDEXED_PROPERTY;
    // The load-time check proves the object operands of a scope the word
    // names; a scope read from the stack cannot bring them.
    if (property && !scopeInWord) {
        VM_FrameErrorEnd(frame, "scope %d read from the stack names a property", reference->scope);
        return false;
    }
    if (property) {
        // An indexed property brings two 16-byte values, the object at sp and the key 16 bytes
        // above it. A plain property brings only the object.
        size_t bytes = reference->scope == VM_SCOPE_PROPERTY ? 16 : 32;
        if (!VM_StackHas(sp, frame, bytes)) return false;
        // The bytes are moved without counting a reference, so the slot's reference now belongs to
        // the Reference and the caller has to release it.
        reference->object = VM_Load<RValue>(sp);
        if (bytes == 32) reference->key = VM_Load<RValue>(sp + 16);
        sp += bytes;
    }
    return true;
}

// The locals slot of a user variable, null when the object has no such slot.
RValue* SlotOf(QVObjectBase* object, int32_t id) {
    if (object == nullptr || object->m_slots == nullptr) return nullptr;
    // User ids start at VM_VARIABLE_USER_BASE, so that id maps to slot 0 and a smaller one gives a
    // negative n, which is refused. The 64-bit subtraction cannot overflow for any 32-bit id.
    int64_t n = static_cast<int64_t>(id) - VM_VARIABLE_USER_BASE;
    if (n < 0 || n >= object->m_slotCount) return nullptr;
    return &object->m_slots[n];
}

// Reads the value of the locals object (slots, or its named list).
bool ReadLocal(QVObjectBase* locals, int32_t id, int32_t index, RValue* out) {
    if (locals == nullptr) return false;
    // An object with slots is read by slot alone: a missing slot fails the read and the named list
    // is not tried.
    if (locals->m_slots != nullptr) {
        RValue* slot = SlotOf(locals, id);
        return slot != nullptr && RValue_ReadIndexed(out, slot, index);
    }
    return locals->m_pVariables != nullptr && locals->m_pVariables->GetById(id, index, out);
}

CInstance* SelfOrOther(VMCallFrame* frame, int32_t scope) {
    return scope == VM_SCOPE_OTHER ? frame->other : frame->self;
}

// The object of a -9 or -10 reference. Errors are raised here; null then.
QVObjectBase* ObjectOf(VMCallFrame* frame, Reference* reference, bool* temporary) {
    *temporary = false;
    RValue& value = reference->object;
    uint32_t kind = value.Kind();
    // The pointer is borrowed from the value, so the reference must not be released before the
    // object has been used. A null pointer also passes through here without an error being raised.
    if (kind == VALUE_OBJECT || kind == VALUE_PTR) return static_cast<QVObjectBase*>(value.ptr);
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        char text[1024];
        std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.",
                      TargetName(frame, reference->scope), NameOf(frame, reference->scope, reference->id),
                      reference->id, reference->index);
        VM_ThrowOrFail(frame, kind == VALUE_UNSET, text);
        return nullptr;
    }
    QVObjectBase* object = nullptr;
    // A conversion may create an object just for this access; temporary then tells the caller to
    // free it after the read.
    if (!VM_ValueToObject(&value, &object, temporary) || object == nullptr) {
        VM_ThrowOrFail(frame, false, "unable to convert to object");
        return nullptr;
    }
    return object;
}

// A property of an object by the variable's name, else its slot, along the
// prototype chain while nothing is found.
void ReadProperty(QVObjectBase* object, const Reference& reference, RValue* out) {
    uint32_t hash = 0;
    const char* name = Variable_GetPropertyName(reference.id, &hash);
    // An unset out doubles as "nothing found yet", so a property that holds an unset value does
    // not stop the search. The depth limit ends the walk if the prototype chain forms a loop.
    for (int depth = 0; object != nullptr && IsUnset(*out) && depth < 4096; ++depth) {
        CVariableListNode* node = object->m_pVariables != nullptr ? object->m_pVariables->Find(name, hash) : nullptr;
        // A named entry wins over a slot of the same object, and the array index is applied only
        // to the slot.
        if (node != nullptr) {
            RValue_Assign(out, &node->m_value);
        } else if (RValue* slot = SlotOf(object, reference.id)) {
            RValue_ReadIndexed(out, slot, reference.index);
        }
        if (!IsUnset(*out)) break;
        object = JS_PrototypeOf(object);
    }
    const VMObjectRuntimeHooks& hooks = VM_GetObjectRuntimeHooks();
    // A native object found as the value is treated as an accessor: the getter's result replaces
    // it. Its pointer is saved first because out is emptied to receive that result. Without the
    // hook, the native object itself is the value read.
    if (out->Kind() == VALUE_OBJECT && out->pObj != nullptr && out->pObj->m_objectKind == QVOBJECT_NATIVE &&
        hooks.callGetter != nullptr) {
        QVObjectBase* accessor = out->pObj;
        RValue_Release(out);
        hooks.callGetter(object, accessor, out);
    }
}

bool IsArrayObject(QVObjectBase* object) {
    return JS_HasClass(object, "Array");
}

// The text of a key value, as a new string value; false when it has none.
bool KeyText(const RValue& key, RValue* text) {
    const VMObjectRuntimeHooks& hooks = VM_GetObjectRuntimeHooks();
    RValue_InitUndefined(text);
    // A string key needs no hook and just gains a reference; other kinds depend on the runtime's
    // toString. The caller releases text even when the answer is false.
    if (key.Kind() == VALUE_STRING) {
        RValue_Assign(text, &key);
        return true;
    }
    return hooks.toString != nullptr && hooks.toString(&key, text) && text->Kind() == VALUE_STRING;
}

// For string values only, since pRefString is read without looking at the kind. The text is
// borrowed and lasts no longer than the value's record.
const char* TextOf(const RValue& value) {
    return value.pRefString != nullptr && value.pRefString->m_pString != nullptr ? value.pRefString->m_pString : "";
}

// The element store slot of an enclosing call's argument: scope -13.
RValue* ArgumentSlot(VMCallFrame* frame, uint32_t ref) {
    // The low byte is the argument number and the next byte the number of scopes to step outwards.
    // A reference ending in 0x0102 means argument 2 of the locals one m_pScopeNext step out.
    int levels = static_cast<int>((ref >> 8) & 0xffu);
    int n = static_cast<int>(ref & 0xffu);
    QVObjectBase* object = VM_FrameLocals(frame);
    for (int i = 0; i < levels && object != nullptr; ++i)
        object = object->m_pScopeNext;
    if (object == nullptr || object->m_slotCount < 1) return nullptr;
    // Slot 0 of the locals holds the call's arguments, either as the whole object or as the bare
    // element store; the flags tell which.
    RValue& arguments = object->m_slots[0];
    if (arguments.Kind() != VALUE_OBJECT || arguments.pObj == nullptr) return nullptr;
    // A call that reads its arguments only by number keeps their element
    // store there in place of the whole object.
    const bool elements = arguments.flags == VM_ARGUMENT_ELEMENTS_FLAGS;
    // The whole arguments object keeps its element store in slot 1, so it needs at least two
    // slots.
    if (!elements && arguments.pObj->m_slotCount < 2) return nullptr;
    RValue& store = elements ? arguments : arguments.pObj->m_slots[1];
    // An argument number past the end of the store gives null, which a read turns into undefined
    // and a store into an error.
    if (store.Kind() != VALUE_OBJECT || store.pObj == nullptr || n >= store.pObj->m_slotCount) return nullptr;
    return &store.pObj->m_slots[n];
}

}  // namespace

// ---- Reads ----

uint8_t* VM_PushVariable(uint32_t w, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame) {
    Reference reference;
    if (!PopReference(w, operand, sp, frame, &reference)) return sp;
    const int32_t id = reference.id;
    const int32_t index = reference.index;
    int32_t scope = reference.scope;

    RValue value;
    // Unset marks "nothing read" until a scope below fills it in, and the chain walk and the final
    // checks rely on that.
    SetUnset(&value);
    bool success = false;
    // Cleared with the index failure so that the error chosen after the switch belongs to this
    // read and not to an earlier one.
    Variable_InstanceNotFound = false;
    ArrayIndexFailure.failed = 0;

    switch (scope) {
        case VM_SCOPE_SELF:
        case VM_SCOPE_OTHER:
            success = Variable_GetById(SelfOrOther(frame, scope), id, index, &value);
            break;
        case VM_SCOPE_GLOBAL:
            success = Variable_GetGlobal(id, index, &value);
            break;
        case VM_SCOPE_GLOBAL_OR_SELF:
            // The variable's global flag decides at run time: only a flag of 1 sends the access to
            // the globals, anything else goes to self.
            success = Variable_GlobalFlag(id) == 1 ? Variable_GetGlobal(id, index, &value)
                                                   : Variable_GetById(frame->self, id, index, &value);
            break;
        case VM_SCOPE_LOCAL:
            success = ReadLocal(VM_FrameLocals(frame), id, index, &value);
            break;
        case VM_SCOPE_LOCAL_OR_SELF: {
            // Ids below the user range have no slot and go straight to self.
            RValue* slot = id >= VM_VARIABLE_USER_BASE ? SlotOf(VM_FrameLocals(frame), id) : nullptr;
            success = slot != nullptr && RValue_ReadIndexed(&value, slot, index);
            if (!success) {
                // Anything the failed slot read may have left is wiped, so the read of self starts
                // from an unset value again.
                SetUnset(&value);
                success = Variable_GetById(frame->self, id, index, &value);
            }
            break;
        }
        case VM_SCOPE_NOONE:
            // Nothing is read, so the value stays unset and success false, and
            // VM_FinishVariableRead raises the error.
            Variable_InstanceNotFound = true;
            break;
        case VM_SCOPE_CHAIN:
            success = Variable_GetScoped(id, index, &value);
            break;
        case VM_SCOPE_LOCAL_CHAIN:
            // Starts at the innermost locals and moves outwards until a value that is not unset
            // turns up, so an inner variable hides an outer one of the same id.
            for (QVObjectBase* object = VM_FrameLocals(frame); object != nullptr && IsUnset(value);
                 object = object->m_pScopeNext) {
                bool read = false;
                if (RValue* slot = SlotOf(object, id)) {
                    read = RValue_ReadIndexed(&value, slot, index);
                } else if (object->m_pVariables != nullptr && object->m_pVariables->HasId(id)) {
                    read = object->m_pVariables->GetById(id, index, &value);
                }
                // One successful read is enough, even if its value was unset and the walk went on
                // without finding another.
                success = success || read;
            }
            break;
        case VM_SCOPE_ARGUMENT: {
            RValue* slot = ArgumentSlot(frame, reference.ref);
            if (slot != nullptr) {
                RValue_Assign(&value, slot);
            } else {
                // A missing argument is not an error: it reads as undefined.
                RValue_InitUndefined(&value);
            }
            success = true;
            break;
        }
        case VM_SCOPE_NO_VARIABLE:
            // Succeeds with the value still unset, which VM_FinishVariableRead pushes when the
            // object runtime is on and reports as an error when it is not.
            success = true;
            break;
        case VM_SCOPE_PROPERTY:
        case VM_SCOPE_INDEXED_PROPERTY: {
            bool temporary = false;
            QVObjectBase* object = ObjectOf(frame, &reference, &temporary);
            if (object == nullptr) {
                RValue_Release(&reference.object);
                RValue_Release(&reference.key);
                // An ended frame gets no result. Otherwise undefined is pushed, so that the stack
                // has the shape the following instructions expect.
                if (frame->ending) return sp;
                sp -= 16;
                RValue_InitUndefined(&value);
                VM_Store(sp, &value, sizeof value);
                return VM_GrowStack(sp, frame);
            }
            if (scope == VM_SCOPE_PROPERTY) {
                ReadProperty(object, reference, &value);
                // A missing property is no failure here; it becomes undefined after the branches.
                success = true;
            } else if (!IsArrayObject(object)) {
                // Objects other than arrays are looked up by the key's text. When the key has no
                // text or there is no hook, the value stays unset and the read still succeeds as
                // undefined.
                RValue text;
                const VMObjectRuntimeHooks& hooks = VM_GetObjectRuntimeHooks();
                if (KeyText(reference.key, &text) && hooks.getValue != nullptr)
                    hooks.getValue(object, &value, TextOf(text));
                RValue_Release(&text);
                success = true;
            } else {
                // An array is asked with the key value itself, without making a text, and only for
                // a property of its own. A false answer makes the whole read fail.
                const VMObjectRuntimeHooks& hooks = VM_GetObjectRuntimeHooks();
                success = hooks.getOwnPropertyByValue != nullptr &&
                          hooks.getOwnPropertyByValue(object, &reference.key, &value);
            }
            // Without this step VM_FinishVariableRead would report a missing property as a
            // variable that was never set when the object runtime is off.
            if (IsUnset(value)) RValue_InitUndefined(&value);
            // Freed only now, because the property reads above still needed the object.
            if (temporary) QVObjectBase_Free(object);
            RValue_Release(&reference.object);
            RValue_Release(&reference.key);
            break;
        }
        default:
            // Takes object and instance ids, "all" and the scopes below VM_SCOPE_NO_VARIABLE.
            // Other negative scopes fall through with success false.
            if (scope < VM_SCOPE_NO_VARIABLE || scope == VM_SCOPE_ALL || scope >= 0) {
                success = Variable_GetOnTarget(scope, id, index, &value);
                // Reported here because the unset check in VM_FinishVariableRead comes first there
                // and could blame the variable instead of the missing instance.
                if (!success && ArrayIndexFailure.failed == 0 && Variable_InstanceNotFound) {
                    VM_FrameErrorEnd(frame, "Unable to find any instance for object index '%d' name '%s'", scope,
                                     ScriptHost()->Object_GetName(scope));
                    RValue_Release(&value);
                    return sp;
                }
            }
            break;
    }

    return VM_FinishVariableRead(sp, frame, scope, id, index, &value, success);
}

// Takes over the value in read: on success its bytes and its reference move into a new stack slot,
// on failure it is released. The caller must not release it afterwards.
uint8_t* VM_FinishVariableRead(uint8_t* sp, VMCallFrame* frame, int32_t scope, int32_t id, int32_t index, RValue* read,
                               bool success) {
    RValue& value = *read;
    // Checked before success, so a read that worked but found an unset value is still an error
    // without the object runtime. With the object runtime, an unset value goes on to the checks
    // below.
    if (IsUnset(value) && g_VMState.objectRuntime == 0) {
        VM_FrameErrorEnd(frame, "Variable %s.%s(%d, %d) not set before reading it.", TargetName(frame, scope),
                         NameOf(frame, scope, id), id, index);
        return sp;
    }
    if (!success) {
        RValue_Release(&value);
        // The index failure is tested first because it carries the most exact details: both
        // indices and the array's bounds.
        if (ArrayIndexFailure.failed != 0) {
            VM_FrameErrorEnd(frame,
                             "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                             ArrayIndexFailure.i, ArrayIndexFailure.j, ArrayIndexFailure.rowCount,
                             ArrayIndexFailure.rowLength, scope, NameOf(frame, scope, id), id, index);
        } else if (Variable_InstanceNotFound) {
            VM_FrameErrorEnd(frame, "Unable to find any instance for object index '%d' name '%s'", scope,
                             ScriptHost()->Object_GetName(scope));
        } else {
            VM_FrameErrorEnd(frame, "Push :: Execution Error - Variable Get %d.%s(%d, %d)",
                             scope == VM_SCOPE_SELF ? SelfId(frame) : scope, NameOf(frame, scope, id), id, index);
        }
        return sp;
    }
    // The slot is filled before VM_GrowStack runs, and that function's return value, not the local
    // sp, is the pointer to continue with.
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    return VM_GrowStack(sp, frame);
}

// A short path for plain locals: only the id bits of the operand count, with no index, named list
// or outer scope. An unset slot is an error here even with the object runtime on.
uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame) {
    auto id = static_cast<int32_t>(VM_Load<uint32_t>(operand) & VMREF_ID_MASK);
    RValue* slot = SlotOf(VM_FrameLocals(frame), id);
    if (slot == nullptr || IsUnset(*slot)) {
        VM_FrameErrorEnd(frame, "local variable %s(%d, %d) not set before reading it.",
                         NameOf(frame, VM_SCOPE_LOCAL, id), id, ARRAY_INDEX_NONE);
        return sp;
    }
    RValue value;
    // The variable keeps its value, so the stack slot needs a copy with a reference of its own.
    RValue_CopyNew(&value, slot);
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    return VM_GrowStack(sp, frame);
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame) {
    auto id = static_cast<int32_t>(VM_Load<uint32_t>(operand) & VMREF_ID_MASK);
    // The same rules as DoPushLocal, applied to the slots of the global object.
    RValue* slot = SlotOf(Variable_GlobalObject(), id);
    if (slot == nullptr || IsUnset(*slot)) {
        VM_FrameErrorEnd(frame, "global variable %s(%d, %d) not set before reading it.",
                         NameOf(frame, VM_SCOPE_GLOBAL, id), id, ARRAY_INDEX_NONE);
        return sp;
    }
    RValue value;
    RValue_CopyNew(&value, slot);
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    return VM_GrowStack(sp, frame);
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame) {
    auto index = static_cast<int32_t>(VM_Load<uint32_t>(operand) & VMREF_ID_MASK);
    int count = BuiltinVariable_Count();
    // For built-in variables the id bits are an index into the table, so it is checked against the
    // count before the entry is fetched.
    const BuiltinVariable* entry = index < count ? BuiltinVariable_Entry(index) : nullptr;
    if (entry == nullptr) {
        VM_FrameErrorEnd(frame, "DoPushBuiltin :: variable index is out of range %d max is %d", index, count);
        return sp;
    }
    RValue value;
    // The preset makes an entry without a getter read as 0. The getter runs with no instance and
    // no array index.
    RValue_InitReal(&value, 0.0);
    if (entry->getter != nullptr) entry->getter(nullptr, ARRAY_INDEX_NONE, &value);
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    return VM_GrowStack(sp, frame);
}

// ---- Writes ----

namespace {

// The popped value of a store, by type B, as a value of its own.
bool ValueOfSlot(uint32_t type, uint8_t*& sp, VMCallFrame* frame, RValue* value) {
    // These types cannot be stored, and they are refused before the stack is touched.
    if (type == VMTYPE_FLOAT || type == VMTYPE_DEBUGSTRING || type > VMTYPE_DECLARE) {
        VM_FrameErrorEnd(frame, "Pop :: Execution Engine");
        return false;
    }
    size_t size = static_cast<size_t>(VM_StackSlotSize(static_cast<int>(type)));
    if (size > 0 && !VM_StackHas(sp, frame, size)) return false;
    switch (type) {
        case VMTYPE_DOUBLE:
            RValue_InitReal(value, VM_Load<double>(sp));
            break;
        case VMTYPE_INT:
            // Integers are stored as reals, since script variables hold no separate kind for them
            // on this path.
            RValue_InitReal(value, VM_Load<int32_t>(sp));
            break;
        case VMTYPE_LONG:
            // Above 2^53 a real cannot hold each integer: 9007199254740993 is stored as
            // 9007199254740992.
            RValue_InitReal(value, static_cast<double>(VM_Load<int64_t>(sp)));
            break;
        case VMTYPE_BOOL:
            RValue_InitBool(value, VM_Load<int32_t>(sp) != 0);
            break;
        case VMTYPE_STRING:
            value->v64 = 0;
            value->flags = 0;
            value->kind = VALUE_STRING;
            // Taking the handle frees it and hands its reference to the value. A handle that is
            // not valid gives a string value with a null record.
            value->pRefString = VM_StringHandleTake(VM_Load<uint32_t>(sp));
            break;
        // The slot's bytes are moved, so its reference passes to the value without being counted
        // again.
        case VMTYPE_VARIABLE:
            *value = VM_Load<RValue>(sp);
            break;
        default:
            // Delete and declare carry no value to store; the unset value stands for that, and
            // DoPop exempts them from its check for invalid values.
            SetUnset(value);
            break;
    }
    sp += size;
    return true;
}

// The answer is pushed as a full 16-byte value, not as a 4-byte bool slot.
uint8_t* PushBool(uint8_t* sp, VMCallFrame* frame, bool b) {
    RValue value;
    RValue_InitBool(&value, b);
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    return VM_GrowStack(sp, frame);
}

uint8_t* PushReal(uint8_t* sp, VMCallFrame* frame, double d) {
    RValue value;
    RValue_InitReal(&value, d);
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    return VM_GrowStack(sp, frame);
}

// The stack rotation of pop with type A ".e".
uint8_t* Rotate(uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    // Type B gives the size h of the slot that moves. The low byte of the word times 4 is the
    // distance l, and the next byte times 4 is the signed change of sp. Bytes of 0x04 and 0xff
    // give l = 16 and drop = -4, so the stack ends 4 bytes larger.
    size_t h = static_cast<size_t>(VM_StackSlotSize(static_cast<int>(VM_WordTypeB(w))));
    int32_t l = 4 * static_cast<int8_t>(w & 0xffu);
    int32_t drop = 4 * static_cast<int8_t>((w >> 8) & 0xffu);
    if (l < 0 || !VM_StackHas(sp, frame, h + static_cast<size_t>(l))) {
        if (l < 0) VM_FrameErrorEnd(frame, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // Room is made before anything moves: a frame that ends here leaves its
    // slots where the instruction found them.
    if (drop < 0 && !VM_EnsureRoom(sp, frame, static_cast<size_t>(-drop))) return sp;
    if (drop > 0 && !VM_StackHas(sp, frame, static_cast<size_t>(drop))) return sp;
    // The h bytes at sp go l bytes up; the l bytes above them come down.
    uint8_t saved[16];
    // With h = 4 and l = 16, bytes 4 to 19 come down to 0 to 15 and the saved four go to 16 to 19.
    // The copy has to come first because the move overwrites them, and memmove is needed because
    // the two ranges can overlap.
    std::memcpy(saved, sp, h);
    std::memmove(sp, sp + h, static_cast<size_t>(l));
    std::memcpy(sp + l, saved, h);
    return sp + drop;
}

}  // namespace

// Works in three stages: pop the value and the reference, store by scope, then release what was
// popped. A type B of delete turns the store into a removal that pushes its answer, and one of
// declare resets a local.
uint8_t* DoPop(uint32_t w, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame) {
    uint32_t typeA = VM_WordTypeA(w);
    uint32_t typeB = VM_WordTypeB(w);
    if (typeA == VMTYPE_NONE) return Rotate(w, sp, frame);
    if (typeA != VMTYPE_INT && typeA != VMTYPE_VARIABLE) {
        VM_FrameErrorEnd(frame, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    RValue value;
    Reference reference;
    // Type A sets the order on the stack: for an integer the value lies above the reference, for a
    // variable the reference lies above the value. Reading them the other way round would misread
    // the slots.
    if (typeA == VMTYPE_INT) {
        if (!ValueOfSlot(typeB, sp, frame, &value)) return sp;
        if (!PopReference(w, operand, sp, frame, &reference)) {
            // The value is already owned at this point, so each early return has to release it.
            RValue_Release(&value);
            return sp;
        }
        // Removing a chained local asks for this flag, so clearing it marks a variable that is not
        // to be deleted.
        if ((reference.ref & VMREF_NOT_CONFIGURABLE) != 0 && typeB == VMTYPE_VARIABLE)
            value.flags &= ~RVFLAG_CONFIGURABLE;
    } else {
        if (!PopReference(w, operand, sp, frame, &reference)) return sp;
        if (!ValueOfSlot(typeB, sp, frame, &value)) {
            RValue_Release(&reference.object);
            RValue_Release(&reference.key);
            return sp;
        }
    }
    const int32_t id = reference.id;
    const int32_t index = reference.index;
    const int32_t scope = reference.scope;
    const bool deleting = typeB == VMTYPE_DELETE;
    const VMObjectRuntimeHooks& hooks = VM_GetObjectRuntimeHooks();

    // Must run exactly once on each way out from here on. As it releases the value after the
    // store, the store functions have to take a reference of their own.
    auto finish = [&]() {
        RValue_Release(&value);
        RValue_Release(&reference.object);
        RValue_Release(&reference.key);
    };

    if (deleting && (scope == VM_SCOPE_PROPERTY || scope == VM_SCOPE_INDEXED_PROPERTY) && IsUnset(reference.object)) {
        VM_ThrowOrFail(frame, true, "Cannot find variable to delete");
        finish();
        return sp;
    }
    // With the object runtime on, an unset value may not be stored. Delete and the declaration of
    // a chained local are exempt because they have no value to begin with.
    if (g_VMState.objectRuntime != 0 && IsUnset(value) && !deleting &&
        !(typeB == VMTYPE_DECLARE && scope == VM_SCOPE_LOCAL_CHAIN)) {
        char text[1024];
        std::snprintf(text, sizeof text, "Attempting to set variable %s to an invalid value", NameOf(frame, scope, id));
        VM_ThrowOrFail(frame, true, text);
        finish();
        return sp;
    }

    ArrayIndexFailure.failed = 0;
    // Starts true because some setters, such as Variable_SetGlobal, return no result, and because
    // several branches drop a store without raising an error.
    bool stored = true;
    switch (scope) {
        case VM_SCOPE_SELF:
        case VM_SCOPE_OTHER:
            stored = Variable_SetById(SelfOrOther(frame, scope), id, index, &value);
            break;
        case VM_SCOPE_GLOBAL:
            Variable_SetGlobal(id, index, &value);
            break;
        case VM_SCOPE_GLOBAL_OR_SELF:
            if (Variable_GlobalFlag(id) == 1) {
                Variable_SetGlobal(id, index, &value);
            } else {
                stored = Variable_SetById(frame->self, id, index, &value);
            }
            break;
        case VM_SCOPE_LOCAL: {
            QVObjectBase* locals = VM_FrameLocals(frame);
            // A plain local is not removed. The answer is true only when its slot exists and
            // already holds undefined.
            if (deleting) {
                RValue* slot = SlotOf(locals, id);
                finish();
                return PushBool(sp, frame, slot != nullptr && slot->Kind() == VALUE_UNDEFINED);
            }
            // A frame without locals drops the store silently.
            if (locals == nullptr) break;
            if (locals->m_slots != nullptr) {
                RValue* slot = SlotOf(locals, id);
                if (slot != nullptr) {
                    RValue_WriteIndexed(slot, &value, index);
                } else {
                    // A missing slot leads to the "set failed" error after the switch; the named
                    // list is used only by locals without slots.
                    stored = false;
                }
            } else if (locals->m_pVariables != nullptr) {
                locals->m_pVariables->SetById(id, index, &value);
            }
            break;
        }
        case VM_SCOPE_LOCAL_OR_SELF:
            // Self is used only when the frame has no locals object at all. A locals object that
            // lacks the slot makes the store fail.
            if (VM_FrameLocals(frame) != nullptr) {
                RValue* slot = SlotOf(VM_FrameLocals(frame), id);
                if (slot != nullptr) {
                    RValue_WriteIndexed(slot, &value, index);
                } else {
                    stored = false;
                }
            } else if (frame->self != nullptr) {
                stored = Variable_SetById(frame->self, id, index, &value);
            }
            break;
        case VM_SCOPE_CHAIN:
            if (deleting) {
                bool result = Variable_DeleteScoped(id, index);
                finish();
                return PushBool(sp, frame, result);
            }
            Variable_SetScoped(id, index, &value);
            break;
        case VM_SCOPE_LOCAL_CHAIN: {
            if (VM_FrameLocals(frame) == nullptr) {
                // With no locals there is nothing to store to or remove, but a delete still owes
                // the stack an answer.
                finish();
                return deleting ? PushBool(sp, frame, false) : sp;
            }
            if (typeB == VMTYPE_DECLARE) {
                // The first user id is slot 0, where ArgumentSlot finds the call's arguments, so
                // declaring it must not wipe them.
                if (id != VM_VARIABLE_USER_BASE) {
                    // Declaring creates nothing: it only releases what an existing slot, or else a
                    // named entry, holds.
                    if (RValue* slot = SlotOf(VM_FrameLocals(frame), id)) {
                        RValue_Release(slot);
                    } else if (VM_FrameLocals(frame)->m_pVariables != nullptr) {
                        if (CVariableListNode* node = VM_FrameLocals(frame)->m_pVariables->FindById(id))
                            RValue_Release(&node->m_value);
                    }
                }
                finish();
                return sp;
            }
            bool found = false;
            // The innermost variable that exists takes the store. A slot that is still unset
            // counts as absent, so the search moves on outwards.
            for (QVObjectBase* object = VM_FrameLocals(frame); object != nullptr && !found;
                 object = object->m_pScopeNext) {
                RValue* slot = SlotOf(object, id);
                if (slot != nullptr && !IsUnset(*slot)) {
                    found = true;
                    if (deleting) {
                        // Only a configurable variable is released. The flag is read first because
                        // the release may change the slot.
                        bool configurable = (slot->flags & RVFLAG_CONFIGURABLE) != 0;
                        if (configurable) RValue_Release(slot);
                        finish();
                        return PushBool(sp, frame, configurable);
                    }
                    RValue_WriteIndexed(slot, &value, index);
                } else if (object->m_pVariables != nullptr && object->m_pVariables->HasId(id)) {
                    found = true;
                    if (deleting) {
                        // A named entry is left in place; the answer only tells whether it holds
                        // undefined.
                        bool undefined = object->m_pVariables->FindById(id)->m_value.Kind() == VALUE_UNDEFINED;
                        finish();
                        return PushBool(sp, frame, undefined);
                    }
                    object->m_pVariables->SetById(id, index, &value);
                }
            }
            // A store to a name that no level knows is an error; no variable is created for it.
            stored = found;
            break;
        }
        case VM_SCOPE_ARGUMENT: {
            RValue* slot = ArgumentSlot(frame, reference.ref);
            // Unlike a read, which gives undefined, a store to a missing argument ends the frame.
            if (slot == nullptr) {
                VM_FrameErrorEnd(frame, "Unable to find any instance for argument scope '%d / %d'",
                                 static_cast<int>(reference.ref & 0xffu),
                                 static_cast<int>((reference.ref >> 8) & 0xffu));
                finish();
                return sp;
            }
            if (deleting) {
                finish();
                return PushBool(sp, frame, false);
            }
            // Replaces the whole argument; the array index of the reference plays no part.
            RValue_Assign(slot, &value);
            break;
        }
        case VM_SCOPE_PROPERTY: {
            QVObjectBase* object = nullptr;
            uint32_t kind = reference.object.Kind();
            if ((kind == VALUE_OBJECT || kind == VALUE_PTR) && reference.object.ptr != nullptr)
                object = static_cast<QVObjectBase*>(reference.object.ptr);
            // Only values that already hold an object pointer are accepted, with no conversion as
            // in a read. Other stores are dropped, and a delete answers with a real 0 here, not a
            // bool.
            if (object == nullptr) {
                finish();
                return deleting ? PushReal(sp, frame, 0.0) : sp;
            }
            uint32_t hash = 0;
            const char* name = Variable_GetPropertyName(id, &hash);
            if (deleting) {
                bool result = hooks.deleteProperty != nullptr && hooks.deleteProperty(object, name);
                finish();
                return PushBool(sp, frame, result);
            }
            RValue* target = SlotOf(object, id);
            // An unset slot counts as missing, so the object's named list is searched next.
            if (target != nullptr && IsUnset(*target)) target = nullptr;
            bool absent = false;
            if (target == nullptr) {
                CVariableListNode* node =
                    object->m_pVariables != nullptr ? object->m_pVariables->Find(name, hash) : nullptr;
                if (node != nullptr) {
                    target = &node->m_value;
                } else {
                    absent = true;
                }
            }
            // An accessor takes the store through its setter and is not overwritten itself.
            // Without the hook the store has no effect.
            if (target != nullptr && target->Kind() == VALUE_OBJECT && target->pObj != nullptr &&
                target->pObj->m_objectKind == QVOBJECT_NATIVE) {
                if (hooks.callSetter != nullptr) hooks.callSetter(object, target->pObj, &value);
                break;
            }
            // A refused store is silent: stored stays true, so no error follows.
            if (hooks.canPut != nullptr && !hooks.canPut(object, name)) break;
            if (absent) {
                if (object->m_pVariables == nullptr) break;
                // The node goes into the list before it is written, and from then on belongs to
                // the object.
                CVariableListNode* node = CVariableList_NewNameNode(name);
                object->m_pVariables->Insert(node);
                RValue_WriteIndexed(&node->m_value, &value, index);
                // Sets all attributes whatever flags the write left. Only the array-owner bit is
                // kept, because it describes the stored value and not the property.
                node->m_value.flags = kAllAttributes | (node->m_value.flags & RVFLAG_ARRAY_OWNER);
            } else if ((target->flags & RVFLAG_WRITABLE) != 0) {
                // The property's attributes survive the write. If it was enumerable and writable
                // and the new value's flags say configurable, it stays enumerable and writable;
                // only the array-owner bit follows the new value. A property that is not writable
                // is left alone without an error.
                uint32_t flags = target->flags & ~RVFLAG_ARRAY_OWNER;
                RValue_WriteIndexed(target, &value, index);
                target->flags = flags | (target->flags & RVFLAG_ARRAY_OWNER);
            }
            break;
        }
        case VM_SCOPE_INDEXED_PROPERTY: {
            // Anything but a real object is ignored here, and a delete then answers false.
            if (reference.object.Kind() != VALUE_OBJECT || reference.object.pObj == nullptr) {
                finish();
                return deleting ? PushBool(sp, frame, false) : sp;
            }
            QVObjectBase* object = reference.object.pObj;
            RValue text;
            // The text is released on this path too, since KeyText may have filled it before
            // failing.
            if (!KeyText(reference.key, &text)) {
                RValue_Release(&text);
                VM_ThrowOrFail(frame, false, "could not convert array-style access key to a string");
                finish();
                return sp;
            }
            if (deleting) {
                bool result = hooks.deleteProperty != nullptr && hooks.deleteProperty(object, TextOf(text));
                RValue_Release(&text);
                finish();
                return PushBool(sp, frame, result);
            }
            // Attributes, accessors and the creation of missing properties are left to the hook.
            // The text must live until it returns.
            if (hooks.put != nullptr) hooks.put(object, &value, TextOf(text));
            RValue_Release(&text);
            break;
        }
        case VM_SCOPE_ALL:
        case VM_SCOPE_NOONE:
            VM_FrameErrorEnd(frame, "Pop :: Execution Error - Variable references invalid object (%d).%s", scope,
                             NameOf(frame, scope, id));
            finish();
            return sp;
        default:
            // Only ids of 0 and above reach the variable layer. Negative scopes without a case of
            // their own are errors, including some that a read accepts.
            if (scope >= 0) {
                stored = Variable_SetOnObject(scope, id, index, &value);
            } else {
                VM_FrameErrorEnd(frame, "Pop :: Execution Error - Variable references invalid object (%d).%s", scope,
                                 NameOf(frame, scope, id));
                finish();
                return sp;
            }
            break;
    }

    // An index failure counts even when the setter reported success or returns nothing, as with
    // globals.
    if (!stored || ArrayIndexFailure.failed != 0) {
        if (ArrayIndexFailure.failed != 0) {
            VM_FrameErrorEnd(frame,
                             "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                             ArrayIndexFailure.i, ArrayIndexFailure.j, ArrayIndexFailure.rowCount,
                             ArrayIndexFailure.rowLength, scope, NameOf(frame, scope, id), id, index);
        } else {
            VM_FrameErrorEnd(frame, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                             NameOf(frame, scope, id));
        }
    }
    // Shared exit of the branches that left the switch, failed stores included. A delete in a
    // scope without a delete branch of its own, such as self or global, also arrives here.
    finish();
    // A delete always gives its answer: the code after it pops one value.
    if (deleting && !frame->ending && g_VMState.exceptionInFlight == 0) return PushBool(sp, frame, false);
    return sp;
}
