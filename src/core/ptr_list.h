// A list of pointers without duplicates, read by index. Emptying it only
// resets the count; the item block doubles when full and is never shrunk.
#pragma once

#include "core/memory_manager.h"

template <typename T>
class List {
public:
    static constexpr int kInitialCapacity = 32;

    List() : m_items(MemoryManager_AllocTyped<T*>(kInitialCapacity * sizeof(T*))), m_capacity(kInitialCapacity) {}
    ~List() { MemoryManager_Free(m_items); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // Index of the pointer, appended when not yet present. A full list
    // doubles before the search, so it may grow without adding anything.
    int AddUnique(T* item) {
        if (m_count >= m_capacity) {
            m_capacity *= 2;
            m_items = MemoryManager_ReallocTyped(m_items, static_cast<size_t>(m_capacity) * sizeof(T*));
        }
        for (int i = 0; i < m_count; ++i) {
            if (m_items[i] == item) return i;
        }
        m_items[m_count] = item;
        return m_count++;
    }

    T* Get(int index) const { return m_items[index]; }
    T* operator[](int index) const { return m_items[index]; }
    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    void Clear() { m_count = 0; }

private:
    T** m_items;
    int m_capacity;
    int m_count = 0;
};
