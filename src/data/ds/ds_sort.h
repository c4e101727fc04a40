// A stable merge sort over plain records that stays in bounds and terminates
// whatever the comparison answers; for a consistent comparison its result is
// the one an insertion sort with the same "take the right one first" rule
// gives.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/memory_manager.h"

namespace ds_detail {

template <typename T, typename TakeRight>
void InsertionSort(T* items, int64_t n, TakeRight& takeRight) {
    for (int64_t i = 1; i < n; ++i) {
        for (int64_t j = i; j >= 1 && takeRight(items[j - 1], items[j]); --j) {
            T t = items[j - 1];
            items[j - 1] = items[j];
            items[j] = t;
        }
    }
}

}  // namespace ds_detail

// takeRight(left, right): whether `right` goes before `left`, where `left`
// came first. Runs of 16 are sorted by insertion, then merged bottom-up.
template <typename T, typename TakeRight>
void DS_MergeSort(T* items, int64_t n, TakeRight takeRight) {
    constexpr int64_t kRun = 16;
    if (n < 2) return;
    for (int64_t start = 0; start < n; start += kRun) {
        const int64_t len = n - start < kRun ? n - start : kRun;
        ds_detail::InsertionSort(items + start, len, takeRight);
    }
    if (n <= kRun) return;
    T* buffer = static_cast<T*>(MemoryManager_Alloc(static_cast<size_t>(n) * sizeof(T), __FILE__, __LINE__, false));
    T* from = items;
    T* to = buffer;
    for (int64_t width = kRun; width < n; width *= 2) {
        for (int64_t lo = 0; lo < n; lo += 2 * width) {
            const int64_t mid = lo + width < n ? lo + width : n;
            const int64_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            int64_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                to[k++] = takeRight(from[i], from[j]) ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        T* t = from;
        from = to;
        to = t;
    }
    if (from != items) std::memcpy(static_cast<void*>(items), from, static_cast<size_t>(n) * sizeof(T));
    MemoryManager_Free(buffer);
}
