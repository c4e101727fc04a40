/*
 * Copies texts into memory-manager blocks, reads the text of string values and turns values into
 * script objects. The number of slots in a new object comes from a callback that another layer
 * installs.
 */
#include "script/vm_support.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/text_util.h"
#include "script/object_base.h"

namespace {

InstanceVariableCountFn g_instanceVariableCount = nullptr;

}  // namespace

char* String_Duplicate(const char* text) {
    return Text_Copy(text);
}

char* String_DuplicateWithLength(const char* text, int* outLength) {
    if (outLength != nullptr) *outLength = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
    return String_Duplicate(text);
}

int String_BoundedLength(const char* bytes, int limit) {
    // A limit of 0 or less gives 0, while null bytes with a positive limit give the limit itself.
    if (bytes == nullptr || limit <= 0) return limit < 0 ? 0 : limit;
    const void* nul = std::memchr(bytes, 0, static_cast<size_t>(limit));
    return nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - bytes) : limit;
}

void VM_FreeMemory(void* block) {
    MemoryManager_Free(block);
}

const char* RValue_GetString(const RValue* value) {
    if (value->Kind() != VALUE_STRING || value->pRefString == nullptr) return nullptr;
    return value->pRefString->m_pString;
}

QVObjectBase* RValue_NewObject(RValue* value) {
    int slots = g_instanceVariableCount != nullptr ? g_instanceVariableCount() : 0;
    // A negative count from the callback is treated as 0 slots.
    QVObjectBase* object = QVObjectBase_Alloc(slots < 0 ? 0 : slots, VALUE_UNSET);
    // The flags are saved before the release and put back after it. The array-owner bit is left
    // out because the value no longer holds an array.
    uint32_t flags = value->flags & ~RVFLAG_ARRAY_OWNER;
    RValue_Release(value);
    value->flags = flags;
    value->kind = VALUE_OBJECT;
    value->pObj = object;
    return object;
}

InstanceVariableCountFn RValue_SetInstanceVariableCountSource(InstanceVariableCountFn source) {
    InstanceVariableCountFn previous = g_instanceVariableCount;
    g_instanceVariableCount = source;
    return previous;
}
