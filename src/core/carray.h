// The engine's growable arrays, {length, item block}. The block is a
// memory-manager block that only ever grows: a smaller non-zero length keeps
// the block and the elements past the new length (they are neither deleted
// nor freed). Slots that a larger length brings in read zero. Length 0
// releases the elements as the template says and frees the block. Element
// access is unchecked.
#pragma once

#include <cstring>
#include <type_traits>

#include "core/memory_manager.h"

namespace carray_detail {

// Resizes an item block to a non-zero length.
template <typename E>
E* Grow(E* items, int oldLength, int newLength) {
    items = MemoryManager_ReallocTyped(items, static_cast<size_t>(newLength) * sizeof(E));
    // The block may already be large enough from before a shrink; its old
    // contents there must not come back as new slots.
    if (newLength > oldLength) {
        std::memset(static_cast<void*>(items + oldLength), 0, static_cast<size_t>(newLength - oldLength) * sizeof(E));
    }
    return items;
}

}  // namespace carray_detail

// Pointers to objects the array owns: length 0 deletes every non-null one.
template <typename T>
class cARRAY_CLASS {
public:
    cARRAY_CLASS() = default;
    ~cARRAY_CLASS() { Resize(0); }
    cARRAY_CLASS(const cARRAY_CLASS&) = delete;
    cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;

    void Resize(int length) {
        if (length == m_length || length < 0) return;
        if (length > 0) {
            m_items = carray_detail::Grow(m_items, m_length, length);
            m_length = length;
            return;
        }
        if (m_items != nullptr) {
            for (int i = 0; i < m_length; ++i)
                delete m_items[i];
            MemoryManager_Free(m_items);
        }
        m_items = nullptr;
        m_length = 0;
    }

    int GetLength() const { return m_length; }
    T* Get(int index) const { return m_items[index]; }
    void Set(int index, T* item) { m_items[index] = item; }
    T*& operator[](int index) { return m_items[index]; }
    T* operator[](int index) const { return m_items[index]; }
    T** GetArray() const { return m_items; }

private:
    int m_length = 0;
    T** m_items = nullptr;
};

// Pointers to objects owned elsewhere: length 0 only drops them.
template <typename T>
class cARRAY_CLASS_NO_DELETE {
public:
    cARRAY_CLASS_NO_DELETE() = default;
    ~cARRAY_CLASS_NO_DELETE() { Resize(0); }
    cARRAY_CLASS_NO_DELETE(const cARRAY_CLASS_NO_DELETE&) = delete;
    cARRAY_CLASS_NO_DELETE& operator=(const cARRAY_CLASS_NO_DELETE&) = delete;

    void Resize(int length) {
        if (length < 0) return;
        if (length > 0) {
            m_items = carray_detail::Grow(m_items, m_length, length);
            m_length = length;
            return;
        }
        if (m_items != nullptr) {
            for (int i = 0; i < m_length; ++i)
                m_items[i] = nullptr;
            MemoryManager_Free(m_items);
        }
        m_items = nullptr;
        m_length = 0;
    }

    int GetLength() const { return m_length; }
    T* Get(int index) const { return m_items[index]; }
    void Set(int index, T* item) { m_items[index] = item; }
    T*& operator[](int index) { return m_items[index]; }
    T* operator[](int index) const { return m_items[index]; }
    T** GetArray() const { return m_items; }

private:
    int m_length = 0;
    T** m_items = nullptr;
};

// Pointers to memory blocks: length 0 frees those the memory manager knows
// and leaves the others alone.
template <typename T>
class cARRAY_MEMORY {
public:
    cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { Resize(0); }
    cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
    cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

    void Resize(int length) {
        if (length < 0) return;
        if (length > 0) {
            m_items = carray_detail::Grow(m_items, m_length, length);
            m_length = length;
            return;
        }
        if (m_items != nullptr) {
            for (int i = 0; i < m_length; ++i) {
                void* block = const_cast<void*>(static_cast<const void*>(m_items[i]));
                if (MemoryManager_IsAllocated(block)) MemoryManager_Free(block);
                m_items[i] = nullptr;
            }
            MemoryManager_Free(m_items);
        }
        m_items = nullptr;
        m_length = 0;
    }

    int GetLength() const { return m_length; }
    T* Get(int index) const { return m_items[index]; }
    void Set(int index, T* item) { m_items[index] = item; }
    T*& operator[](int index) { return m_items[index]; }
    T* operator[](int index) const { return m_items[index]; }
    T** GetArray() const { return m_items; }

private:
    int m_length = 0;
    T** m_items = nullptr;
};

// Plain records stored in the block itself.
template <typename T>
class cARRAY_STRUCTURE {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved bytewise when the block grows");

public:
    cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() { Resize(0); }
    cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
    cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

    void Resize(int length) {
        if (length < 0) return;
        if (length > 0) {
            m_items = carray_detail::Grow(m_items, m_length, length);
            m_length = length;
            return;
        }
        MemoryManager_Free(m_items);
        m_items = nullptr;
        m_length = 0;
    }

    int GetLength() const { return m_length; }
    T& operator[](int index) { return m_items[index]; }
    const T& operator[](int index) const { return m_items[index]; }
    T* GetArray() const { return m_items; }

private:
    int m_length = 0;
    T* m_items = nullptr;
};

// A cARRAY_CLASS that hands out slots: an added pointer takes the first free
// slot, and a full table grows by a fixed step.
template <typename T>
class cARRAY_CLASS_POOLED {
public:
    cARRAY_CLASS_POOLED(int initialLength, int step) : m_step(step < 1 ? 1 : step) { m_array.Resize(initialLength); }

    int Add(T* item) {
        int length = m_array.GetLength();
        for (int i = 0; i < length; ++i) {
            if (m_array.Get(i) == nullptr) {
                m_array.Set(i, item);
                return i;
            }
        }
        m_array.Resize(length + m_step);
        m_array.Set(length, item);
        return length;
    }

    void Resize(int length) { m_array.Resize(length); }
    int GetLength() const { return m_array.GetLength(); }
    T* Get(int index) const { return m_array.Get(index); }
    void Set(int index, T* item) { m_array.Set(index, item); }
    int GetStep() const { return m_step; }

private:
    cARRAY_CLASS<T> m_array;
    int m_step;
};
