// The slots of a resource table by index, as the sprite and background tables
// keep them: a resource and a name per slot, in two memory-manager arrays
// counted under the table's own source name. A table grows at the end; a
// deleted resource leaves its slot empty, and an index is never reused.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/memory_manager.h"

template <class T>
struct ResourceSlots {
    // The name the memory manager's report gives the table's blocks.
    const char* sourceFile;
    int32_t count = 0;
    T** items = nullptr;
    char** names = nullptr;

    explicit constexpr ResourceSlots(const char* source) : sourceFile(source) {}

    bool InRange(int32_t index) const { return index >= 0 && index < count; }
    bool Exists(int32_t index) const { return InRange(index) && items[index] != nullptr; }
    // "<undefined>" for an empty slot or an index outside the table.
    const char* NameOf(int32_t index) const { return Exists(index) ? names[index] : "<undefined>"; }

    // The first resource of that name, or -1.
    int32_t Find(const char* name) const {
        if (name == nullptr) return -1;
        for (int32_t i = 0; i < count; ++i) {
            if (items[i] != nullptr && std::strcmp(names[i], name) == 0) return i;
        }
        return -1;
    }

    // New slots hold whatever the allocator left: callers fill them.
    void Resize(int32_t newCount) {
        const size_t n = newCount > 0 ? static_cast<size_t>(newCount) : 1;
        void* itemBlock = items;
        void* nameBlock = names;
        if (itemBlock == nullptr) {
            itemBlock = MemoryManager_Alloc(n * sizeof(T*), sourceFile, __LINE__, true);
            nameBlock = MemoryManager_Alloc(n * sizeof(char*), sourceFile, __LINE__, true);
        } else {
            MemoryManager_ReallocRef(&itemBlock, n * sizeof(T*), sourceFile, __LINE__);
            MemoryManager_ReallocRef(&nameBlock, n * sizeof(char*), sourceFile, __LINE__);
        }
        items = static_cast<T**>(itemBlock);
        names = static_cast<char**>(nameBlock);
        count = newCount;
    }

    // A table of that many empty slots.
    void ResizeEmpty(int32_t newCount) {
        Resize(newCount);
        for (int32_t i = 0; i < newCount; ++i) {
            items[i] = nullptr;
            names[i] = nullptr;
        }
    }

    // One empty slot at the end; its index.
    int32_t Append() {
        const int32_t index = count;
        Resize(index + 1);
        items[index] = nullptr;
        names[index] = nullptr;
        return index;
    }

    // The slot's name becomes a copy of the text.
    void Rename(int32_t index, const char* name) {
        const size_t length = std::strlen(name);
        char* copy = static_cast<char*>(MemoryManager_Alloc(length + 1, sourceFile, __LINE__, true));
        std::memcpy(copy, name, length + 1);
        MemoryManager_Free(names[index]);
        names[index] = copy;
    }

    // Deletes the slot's resource and name; the slot stays, empty.
    void Empty(int32_t index) {
        delete items[index];
        items[index] = nullptr;
        MemoryManager_Free(names[index]);
        names[index] = nullptr;
    }

    // Deletes every resource and name and the arrays: a table of no slots.
    void Clear() {
        if (items == nullptr) return;
        for (int32_t i = 0; i < count; ++i) {
            delete items[i];
            MemoryManager_Free(names[i]);
        }
        FreeArrays();
    }

    // Frees the arrays alone (their contents are gone already).
    void FreeArrays() {
        MemoryManager_Free(items);
        MemoryManager_Free(names);
        items = nullptr;
        names = nullptr;
        count = 0;
    }
};
