// Chained hash table keyed by 32-bit integers. The key itself picks the
// bucket (key AND mask), keys need not be unique, and lookups find the first
// node in chain order. Bucket count is fixed at construction.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/memory_manager.h"

// What Delete and Clear do with the value of a removed node.
enum HashReleaseMode : int {
    HASH_KEEP = 0,              // the table does not own the value
    HASH_DELETE = 1,            // delete: destructor, then its storage
    HASH_FREE = 2,              // a memory-manager block, freed
    HASH_DESTRUCT_AND_FREE = 3  // destructor in place, then MemoryManager_Free
};

template <typename T>
struct HashNode {
    HashNode* m_pPrev;
    HashNode* m_pNext;
    int m_key;
    T* m_pObj;
};

template <typename T>
struct HashBucket {
    HashNode<T>* m_pFirst;
    HashNode<T>* m_pLast;
};

template <typename T>
class Hash;

// Walks buckets in ascending order and each chain from head to tail.
template <typename T>
struct HashIterator {
    int m_bucket = -1;  // -1 at the end
    HashNode<T>* m_pNode = nullptr;
    Hash<T>* m_pTable = nullptr;

    T* Next();
};

template <typename T>
class Hash {
    static_assert(!std::is_void_v<T>, "a Hash needs the value type to release its values");

public:
    explicit Hash(int bucketCount) {
        unsigned count = std::bit_ceil(static_cast<unsigned>(bucketCount < 1 ? 1 : bucketCount));
        m_buckets = MemoryManager_AllocTyped<HashBucket<T>>(count * sizeof(HashBucket<T>));
        m_mask = static_cast<int>(count - 1);
    }
    // Values are not the table's unless its owner says so through Clear.
    ~Hash() {
        Clear(HASH_KEEP);
        MemoryManager_Free(m_buckets);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // Appends at the tail of the key's bucket; an existing key is not replaced.
    HashNode<T>* Insert(int key, T* value) {
        auto* node = MemoryManager_AllocTyped<HashNode<T>>(sizeof(HashNode<T>));
        node->m_key = key;
        node->m_pObj = value;
        HashBucket<T>& bucket = m_buckets[BucketOf(key)];
        node->m_pPrev = bucket.m_pLast;
        if (bucket.m_pLast != nullptr) {
            bucket.m_pLast->m_pNext = node;
        } else {
            bucket.m_pFirst = node;
        }
        bucket.m_pLast = node;
        ++m_count;
        return node;
    }

    T* Find(int key) const {
        for (HashNode<T>* node = m_buckets[BucketOf(key)].m_pFirst; node != nullptr; node = node->m_pNext) {
            if (node->m_key == key) return node->m_pObj;
        }
        return nullptr;
    }

    bool Delete(int key, int mode) {
        HashBucket<T>& bucket = m_buckets[BucketOf(key)];
        for (HashNode<T>* node = bucket.m_pFirst; node != nullptr; node = node->m_pNext) {
            if (node->m_key != key) continue;
            if (node->m_pPrev != nullptr) {
                node->m_pPrev->m_pNext = node->m_pNext;
            } else {
                bucket.m_pFirst = node->m_pNext;
            }
            if (node->m_pNext != nullptr) {
                node->m_pNext->m_pPrev = node->m_pPrev;
            } else {
                bucket.m_pLast = node->m_pPrev;
            }
            Release(node->m_pObj, mode);
            MemoryManager_Free(node);
            --m_count;
            return true;
        }
        return false;
    }

    // Buckets from the last down to the first, each chain from head to tail.
    void Clear(int mode) {
        for (int b = m_mask; b >= 0; --b) {
            HashNode<T>* node = m_buckets[b].m_pFirst;
            m_buckets[b].m_pFirst = nullptr;
            m_buckets[b].m_pLast = nullptr;
            while (node != nullptr) {
                HashNode<T>* next = node->m_pNext;
                Release(node->m_pObj, mode);
                MemoryManager_Free(node);
                --m_count;
                node = next;
            }
        }
    }

    T* IterateFirst(HashIterator<T>* it) {
        it->m_pTable = this;
        it->m_bucket = 0;
        it->m_pNode = nullptr;
        return NextFromBucket(it, 0);
    }

    int GetCount() const { return m_count; }
    int GetBucketCount() const { return m_mask + 1; }

private:
    friend struct HashIterator<T>;

    unsigned BucketOf(int key) const { return static_cast<unsigned>(key) & static_cast<unsigned>(m_mask); }

    T* NextFromBucket(HashIterator<T>* it, int bucket) const {
        for (; bucket <= m_mask; ++bucket) {
            if (m_buckets[bucket].m_pFirst != nullptr) {
                it->m_bucket = bucket;
                it->m_pNode = m_buckets[bucket].m_pFirst;
                return it->m_pNode->m_pObj;
            }
        }
        it->m_bucket = -1;
        it->m_pNode = nullptr;
        return nullptr;
    }

    static void Release(T* value, int mode) {
        switch (mode) {
            case HASH_DELETE:
                delete value;
                break;
            case HASH_FREE:
                MemoryManager_Free(const_cast<void*>(static_cast<const void*>(value)));
                break;
            case HASH_DESTRUCT_AND_FREE:
                if (value != nullptr) {
                    std::destroy_at(value);
                    MemoryManager_Free(const_cast<void*>(static_cast<const void*>(value)));
                }
                break;
            default:
                break;
        }
    }

    HashBucket<T>* m_buckets = nullptr;
    int m_mask = 0;
    int m_count = 0;
};

template <typename T>
T* HashIterator<T>::Next() {
    if (m_pTable == nullptr || m_bucket < 0) return nullptr;
    if (m_pNode != nullptr && m_pNode->m_pNext != nullptr) {
        m_pNode = m_pNode->m_pNext;
        return m_pNode->m_pObj;
    }
    return m_pTable->NextFromBucket(this, m_bucket + 1);
}
