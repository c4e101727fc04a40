/*
 * Stores script values under script keys in a hash table of doubly linked nodes. A key's hash
 * gives a bucket, and a slot covers a run of neighbouring buckets with its chain sorted by bucket,
 * so walking the slots in turn visits the entries in bucket order however many slots there are.
 * Lookups, the first/next walk and the text form all rely on that order. Add, Set and Replace
 * claim marked values for this map; Clear destroys the structures they name, while RemoveAll only
 * frees the entries. The slot array appears with the first entry and grows and shrinks with the
 * count.
 */
#include "data/ds/ds_map.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/crc32.h"
#include "data/ds/ds_text.h"

namespace {

// The 8 payload bytes of a value as a number: what a number key hashes and
// what the map text writes. Kinds whose payload is an address or unused give
// 0, so no address ever reaches a text; an int32 uses its own 4 bytes only.
uint64_t NumberPayload(const RValue* v) {
    // An int32 of -1 gives 0x00000000FFFFFFFF: it is widened without its sign. A real gives the
    // bits of its double, so 1.0 is 0x3FF0000000000000.
    switch (v->Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
        case VALUE_INT64:
            return static_cast<uint64_t>(v->v64);
        case VALUE_INT32:
            return static_cast<uint32_t>(v->v32);
        default:
            return 0;
    }
}

// Addresses may take part in a hash, which stays in memory, though not in the text. Number kinds
// share NumberPayload, so an int32 5 and an int64 5 hash alike, while a real 5 hashes other bytes.
uint64_t HashPayload(const RValue* v) {
    switch (v->Kind()) {
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
        case VALUE_ITERATOR:
            return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v->ptr));
        default:
            return NumberPayload(v);
    }
}

// Key equality: the values' own, except that two bools are equal when their
// payloads are, so that a bool key can be found again.
bool KeyEqual(const RValue* stored, const RValue* key) {
    if (stored->Kind() == VALUE_BOOL && key->Kind() == VALUE_BOOL) return stored->val == key->val;
    return RValue_Equal(stored, key);
}

// Compares bytes after lengths, so zero bytes inside a text count too.
bool SameText(const RValue* a, const RValue* b) {
    const int32_t length = DSValue_TextLength(a);
    return length == DSValue_TextLength(b) &&
           std::memcmp(DSValue_Text(a), DSValue_Text(b), static_cast<size_t>(length)) == 0;
}

// The exact match of FindNext and FindPrevious.
bool ExactMatch(const RValue* key, const RValue* stored) {
    // Looks at the whole kind field of the searched key, mark bits included. Kinds other than
    // real, int64 and string never match, nor does a NaN, which differs from itself.
    if (key->kind != stored->Kind()) return false;
    switch (key->kind) {
        case VALUE_REAL:
            return key->val == stored->val;
        case VALUE_INT64:
            return key->v64 == stored->v64;
        case VALUE_STRING:
            return key->pRefString != nullptr && stored->pRefString != nullptr && SameText(key, stored);
        default:
            return false;
    }
}

constexpr char kDigits[] = "0123456789ABCDEF";

// Lower-case letters give -1 as well, so the reader accepts only the digits the writer produces.
int UpperDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendText(char** text, size_t* length, size_t* capacity, const char* bytes, size_t n) {
    // Keeps one byte spare beyond the new text. With 60 bytes used in a block of 64, adding 10
    // needs 71, and the block doubles to 128.
    if (*length + n + 1 > *capacity) {
        size_t grown = *capacity < 64 ? 64 : *capacity;
        while (grown < *length + n + 1)
            grown *= 2;
        *text = static_cast<char*>(MemoryManager_Realloc(*text, grown, __FILE__, __LINE__));
        *capacity = grown;
    }
    std::memcpy(*text + *length, bytes, n);
    *length += n;
}

class MapTextWriter {
public:
    ~MapTextWriter() { MemoryManager_Free(m_text); }
    void Char(char c) { AppendText(&m_text, &m_length, &m_capacity, &c, 1); }
    void Byte(uint8_t b) {
        const char digits[2] = {kDigits[b >> 4], kDigits[b & 15]};
        AppendText(&m_text, &m_length, &m_capacity, digits, 2);
    }
    void Field(const RValue* v) {
        if (v->kind == VALUE_STRING) {
            const auto* p = reinterpret_cast<const uint8_t*>(DSValue_Text(v));
            const int32_t n = DSValue_TextLength(v);
            for (int32_t i = 0; i < n; ++i)
                Byte(p[i]);
            return;
        }
        // Writes the highest byte first and stops once the rest is zero: 1.0 becomes 3FF0, 2.0
        // becomes 40 and 0 an empty field. ReadField fills the dropped bytes with zeros again.
        uint64_t word = NumberPayload(v);
        while (word != 0) {
            Byte(static_cast<uint8_t>(word >> 56));
            word <<= 8;
        }
    }
    char* Take() {
        // The terminator also makes sure a block exists when nothing was written, so an empty map
        // gives an empty text. Clearing m_text then keeps the destructor from freeing what the
        // caller now owns.
        Char('\0');
        char* text = m_text;
        m_text = nullptr;
        return text;
    }

private:
    char* m_text = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

// Reads one field of the map text up to ':' or ',' or the end; false when
// the field is malformed.
bool ReadField(const char** cursor, bool isString, RValue* out) {
    const char* start = *cursor;
    const char* end = start;
    while (*end != '\0' && *end != ':' && *end != ',') {
        if (UpperDigit(*end) < 0) return false;
        ++end;
    }
    *cursor = end;
    const size_t digits = static_cast<size_t>(end - start);
    if (isString) {
        // A lone last digit is dropped.
        const size_t n = digits / 2;
        if (n > static_cast<size_t>(INT32_MAX)) return false;
        // One byte more than needed, so that an empty string does not ask for a block of size 0.
        auto* bytes = static_cast<uint8_t*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
        for (size_t i = 0; i < n; ++i) {
            bytes[i] = static_cast<uint8_t>(UpperDigit(start[2 * i]) * 16 + UpperDigit(start[2 * i + 1]));
        }
        DSValue_SetBytes(out, bytes, static_cast<int32_t>(n));
        MemoryManager_Free(bytes);
        return true;
    }
    // A number has at most 8 bytes in whole digit pairs. An empty field passes and reads as 0.
    if (digits % 2 != 0 || digits > 16) return false;
    uint64_t word = 0;
    for (size_t i = 0; i < digits / 2; ++i) {
        const uint64_t b = static_cast<uint64_t>(UpperDigit(start[2 * i]) * 16 + UpperDigit(start[2 * i + 1]));
        // The first pair goes to the top byte: 3FF0 puts 3F at bit 56 and F0 at bit 48, which is
        // 1.0 again.
        word |= b << (56 - 8 * i);
    }
    // The caller reuses one key and one value for all entries, so what the last entry left there
    // is released first.
    RValue_Release(out);
    std::memcpy(&out->val, &word, sizeof(word));
    out->kind = VALUE_REAL;
    return true;
}

}  // namespace

CDS_Map::CDS_Map(int64_t buckets) {
    if (buckets < 1) buckets = 1;
    if (buckets > MAX_BUCKETS) buckets = MAX_BUCKETS;
    m_bucketCount = static_cast<int32_t>(buckets);
    m_mask = static_cast<uint32_t>(buckets - 1);
    // Counts the bits a bucket number needs: 512 buckets give the mask 511 and 9 bits, a single
    // bucket gives mask 0 and 0 bits. Resize takes its shift from this.
    while (m_bucketBits < 32 && (m_mask >> m_bucketBits) != 0)
        ++m_bucketBits;
}

CDS_Map::~CDS_Map() {
    Clear();
}

// The hash decides the bucket and with it the order in which scripts walk the map and entries are
// written, so changing it reorders both. Payload bytes go in lowest first, whatever the byte order
// of the machine.
uint32_t CDS_Map::KeyHash(const RValue* key) {
    if (key->kind == VALUE_STRING) {
        return CRC32_String(key->pRefString == nullptr ? nullptr : key->pRefString->m_pString);
    }
    const uint64_t payload = HashPayload(key);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(payload >> (8 * i));
    return CRC32_Block(bytes, 8);
}

// A slot's chain is ordered by bucket, so the walk ends at the first node
// past the bucket.
CDS_MapNode* CDS_Map::FindHashed(uint32_t hash, const RValue* key) const {
    if (m_pSlots == nullptr) return nullptr;
    const uint32_t bucket = BucketOf(hash);
    for (CDS_MapNode* n = m_pSlots[SlotOf(bucket)].first; n != nullptr; n = n->next) {
        const uint32_t b = BucketOf(n->hash);
        if (b > bucket) break;
        // The hash is compared first, so keys that RValue_Equal would accept but that hash
        // differently remain separate entries.
        if (n->hash == hash && KeyEqual(&n->entry.key, key)) return n;
    }
    return nullptr;
}

CDS_MapNode* CDS_Map::FindNode(const RValue* key) const {
    return FindHashed(KeyHash(key), key);
}

// The pointer leads into the node. Nodes are relinked but not moved when the slots change, so it
// holds until the entry is removed.
CDS_MapEntry* CDS_Map::FindValue(const RValue* key) const {
    CDS_MapNode* n = FindNode(key);
    return n == nullptr ? nullptr : &n->entry;
}

// Each slot takes a run of 2^shift buckets: with 9 bucket bits and 3 slot bits the shift is 6, and
// bucket 130 lands in slot 2, which covers 128 to 191. The new array must start zeroed, since
// s.last is read before anything is stored there.
void CDS_Map::Resize(int bits) {
    const size_t count = size_t{1} << bits;
    auto* slots = static_cast<Slot*>(MemoryManager_Alloc(count * sizeof(Slot), __FILE__, __LINE__, true));
    // Taken in the map's order and appended, the nodes keep that order in
    // the new slots too.
    CDS_MapNode* n = First();
    const int shift = m_bucketBits - bits;
    while (n != nullptr) {
        // Fetched before the node is relinked, because Next follows the old chain and the old
        // slots. For the same reason m_pSlots and m_slotBits change only after the loop.
        CDS_MapNode* next = Next(n);
        Slot& s = slots[BucketOf(n->hash) >> shift];
        n->prev = s.last;
        n->next = nullptr;
        if (s.last != nullptr) {
            s.last->next = n;
        } else {
            s.first = n;
        }
        s.last = n;
        n = next;
    }
    MemoryManager_Free(m_pSlots);
    m_pSlots = slots;
    m_slotBits = static_cast<uint8_t>(bits);
}

void CDS_Map::Insert(CDS_MapNode* node) {
    const uint32_t bucket = BucketOf(node->hash);
    Slot& s = m_pSlots[SlotOf(bucket)];
    CDS_MapNode* after = s.last;
    // Walks back from the end past higher buckets and stops behind equal ones, so entries of one
    // bucket stay in the order they were added. In a chain of buckets 2, 5, 9 a new 5 goes between
    // 5 and 9.
    while (after != nullptr && BucketOf(after->hash) > bucket)
        after = after->prev;
    node->prev = after;
    node->next = after != nullptr ? after->next : s.first;
    if (after != nullptr) {
        after->next = node;
    } else {
        s.first = node;
    }
    if (node->next != nullptr) {
        node->next->prev = node;
    } else {
        s.last = node;
    }
}

// Does not look for the key, nor claim the value; Add does both around it. With 8 slots the ninth
// entry first doubles them to 16.
CDS_MapNode* CDS_Map::Append(uint32_t hash, const RValue* key, const RValue* value) {
    // About one entry a slot, up to one slot a bucket.
    if (m_pSlots == nullptr) {
        Resize(0);
    } else if (static_cast<size_t>(m_count) >= SlotCount() && m_slotBits < m_bucketBits) {
        Resize(m_slotBits + 1);
    }
    auto* node = static_cast<CDS_MapNode*>(MemoryManager_Alloc(sizeof(CDS_MapNode), __FILE__, __LINE__, true));
    node->hash = hash;
    // The node is fresh and holds nothing to release, hence CopyNew instead of the copy used for
    // existing entries.
    RValue_CopyNew(&node->entry.key, key);
    RValue_CopyNew(&node->entry.value, value);
    Insert(node);
    ++m_count;
    return node;
}

// Takes the node out of its chain and frees it. The value is released without DSMark_DestroyNamed,
// so a structure it names is not destroyed here.
void CDS_Map::Unlink(CDS_MapNode* node) {
    Slot& s = m_pSlots[SlotOf(BucketOf(node->hash))];
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        s.first = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        s.last = node->prev;
    }
    RValue_Release(&node->entry.key);
    RValue_Release(&node->entry.value);
    MemoryManager_Free(node);
    --m_count;
    // Slots follow the entries down as well, so that walking a map that has
    // lost most of its entries does not pass thousands of empty slots.
    if (m_slotBits > 3 && static_cast<size_t>(m_count) * 4 < SlotCount()) Resize(m_slotBits - 1);
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
    const uint32_t h = KeyHash(key);
    if (FindHashed(h, key) != nullptr) return false;
    CDS_MapNode* node = Append(h, key, value);
    DSMark_Claim(&m_link, &node->entry.value);
    return true;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* old) {
    CDS_MapNode* n = FindNode(key);
    if (n == nullptr) {
        if (old != nullptr) DSValue_Copy(old, value);
        Add(key, value);
        return;
    }
    if (old != nullptr) DSValue_Copy(old, &n->entry.value);
    DSValue_Copy(&n->entry.key, key);
    DSValue_Copy(&n->entry.value, value);
    DSMark_Claim(&m_link, &n->entry.value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
    CDS_MapNode* n = FindNode(key);
    if (n == nullptr) {
        Add(key, value);
        return false;
    }
    DSValue_Copy(&n->entry.value, value);
    DSMark_Claim(&m_link, &n->entry.value);
    return true;
}

bool CDS_Map::AddNamedValue(const char* key, double number, const char* text) {
    RValue k;
    RValue v;
    RValue_InitString(&k, key);
    if (text != nullptr) {
        RValue_InitString(&v, text);
    } else {
        RValue_InitReal(&v, number);
    }
    const bool added = Add(&k, &v);
    RValue_Release(&k);
    RValue_Release(&v);
    return added;
}

bool CDS_Map::Delete(const RValue* key) {
    CDS_MapNode* n = FindNode(key);
    if (n == nullptr) return false;
    Unlink(n);
    return true;
}

void CDS_Map::RemoveAll() {
    const size_t slots = SlotCount();
    for (size_t i = 0; i < slots; ++i) {
        CDS_MapNode* n = m_pSlots[i].first;
        while (n != nullptr) {
            CDS_MapNode* next = n->next;
            RValue_Release(&n->entry.key);
            RValue_Release(&n->entry.value);
            MemoryManager_Free(n);
            n = next;
        }
    }
    MemoryManager_Free(m_pSlots);
    m_pSlots = nullptr;
    m_slotBits = 0;
    m_count = 0;
}

void CDS_Map::Clear() {
    // Destroying what the values own never touches this map: a structure
    // cannot own one of its owners.
    for (CDS_MapNode* n = First(); n != nullptr; n = Next(n))
        DSMark_DestroyNamed(&m_link, &n->entry.value);
    RemoveAll();
}

void CDS_Map::Assign(const CDS_Map* source) {
    if (source == this) return;
    RemoveAll();
    if (source == nullptr) return;
    for (const CDS_MapNode* n = source->First(); n != nullptr; n = source->Next(n)) {
        Append(KeyHash(&n->entry.key), &n->entry.key, &n->entry.value);
    }
}

CDS_MapNode* CDS_Map::First() const {
    const size_t slots = SlotCount();
    for (size_t i = 0; i < slots; ++i) {
        if (m_pSlots[i].first != nullptr) return m_pSlots[i].first;
    }
    return nullptr;
}

CDS_MapNode* CDS_Map::Next(const CDS_MapNode* node) const {
    if (node->next != nullptr) return node->next;
    const size_t slots = SlotCount();
    for (size_t i = SlotOf(BucketOf(node->hash)) + size_t{1}; i < slots; ++i) {
        if (m_pSlots[i].first != nullptr) return m_pSlots[i].first;
    }
    return nullptr;
}

CDS_MapNode* CDS_Map::Last() const {
    for (size_t i = SlotCount(); i-- > 0;) {
        if (m_pSlots[i].last != nullptr) return m_pSlots[i].last;
    }
    return nullptr;
}

CDS_MapNode* CDS_Map::Previous(const CDS_MapNode* node) const {
    if (node->prev != nullptr) return node->prev;
    for (size_t i = SlotOf(BucketOf(node->hash)); i-- > 0;) {
        if (m_pSlots[i].last != nullptr) return m_pSlots[i].last;
    }
    return nullptr;
}

// The first entry in the map's order that matches exactly. Keys that match
// exactly hash alike (the same text, the same 64 bits, the same double),
// except that 0 matches -0, so only their buckets need a look.
CDS_MapNode* CDS_Map::FindExact(const RValue* key) const {
    if (m_pSlots == nullptr) return nullptr;
    uint32_t buckets[2] = {BucketOf(KeyHash(key)), 0};
    int count = 1;
    switch (key->kind) {
        case VALUE_STRING:
        case VALUE_INT64:
            break;
        case VALUE_REAL:
            if (key->val == 0.0) {
                RValue other;
                RValue_InitReal(&other, std::signbit(key->val) ? 0.0 : -0.0);
                buckets[count++] = BucketOf(KeyHash(&other));
                if (buckets[1] < buckets[0]) std::swap(buckets[0], buckets[1]);
            }
            break;
        default:
            return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        for (CDS_MapNode* n = m_pSlots[SlotOf(buckets[i])].first; n != nullptr; n = n->next) {
            const uint32_t b = BucketOf(n->hash);
            if (b > buckets[i]) break;
            if (b == buckets[i] && ExactMatch(key, &n->entry.key)) return n;
        }
    }
    return nullptr;
}

const RValue* CDS_Map::FindFirst() const {
    const CDS_MapNode* n = First();
    return n == nullptr ? nullptr : &n->entry.key;
}

const RValue* CDS_Map::FindLast() const {
    const CDS_MapNode* n = Last();
    return n == nullptr ? nullptr : &n->entry.key;
}

const RValue* CDS_Map::FindNext(const RValue* key) const {
    const CDS_MapNode* n = FindExact(key);
    if (n == nullptr) return nullptr;
    n = Next(n);
    return n == nullptr ? nullptr : &n->entry.key;
}

const RValue* CDS_Map::FindPrevious(const RValue* key) const {
    const CDS_MapNode* n = FindExact(key);
    if (n == nullptr) return nullptr;
    n = Previous(n);
    return n == nullptr ? nullptr : &n->entry.key;
}

void CDS_Map::WriteToString(char** out) const {
    MapTextWriter w;
    bool first = true;
    for (const CDS_MapNode* n = First(); n != nullptr; n = Next(n)) {
        if (!first) w.Char(',');
        first = false;
        const int type = (n->entry.key.kind == VALUE_STRING ? 1 : 0) + (n->entry.value.kind == VALUE_STRING ? 2 : 0);
        w.Char(static_cast<char>('0' + type));
        w.Char(':');
        w.Field(&n->entry.key);
        w.Char(':');
        w.Field(&n->entry.value);
    }
    *out = w.Take();
}

bool CDS_Map::ReadFromString(const char* text) {
    RemoveAll();
    if (text == nullptr) return true;
    const char* p = text;
    RValue key;
    RValue value;
    RValue_InitUndefined(&key);
    RValue_InitUndefined(&value);
    bool ok = true;
    while (*p != '\0') {
        const char type = *p;
        if (type < '0' || type > '3' || p[1] != ':') {
            ok = false;
            break;
        }
        p += 2;
        if (!ReadField(&p, ((type - '0') & 1) != 0, &key) || *p != ':') {
            ok = false;
            break;
        }
        ++p;
        if (!ReadField(&p, ((type - '0') & 2) != 0, &value)) {
            ok = false;
            break;
        }
        Append(KeyHash(&key), &key, &value);
        if (*p == ',') ++p;
    }
    RValue_Release(&key);
    RValue_Release(&value);
    if (ok) return true;
    RemoveAll();
    DSText_ReportMalformed("ds_map_read");
    return false;
}
