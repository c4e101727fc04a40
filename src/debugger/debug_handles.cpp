/*
 * Gives the debugger numbers to use in place of pointers, from two separate tables. Records get
 * handles that are looked up in both directions and dropped when the record is forgotten. Code
 * gets ranges of made-up addresses, each tied to the bytecode block and size seen when the range
 * was assigned. Resolving an address compares that snapshot with the live code list before it
 * gives out a pointer.
 */
#include "debugger/debug_handles.h"

#include <unordered_map>
#include <vector>

#include "script/code.h"

namespace {

struct HandleEntry {
    const void* record;
    uint32_t kind;
};

// The two maps mirror each other, so an entry is added to or removed from both together. Counting
// starts at 1 because 0 stands for null.
struct HandleTable {
    std::unordered_map<uint64_t, HandleEntry> byHandle;
    std::unordered_map<const void*, uint64_t> byRecord;
    uint64_t next = 1;
};

HandleTable& Handles() {
    // Never destroyed, so the table can still be used while other static objects are torn down at
    // exit.
    static auto* table = new HandleTable();
    return *table;
}

constexpr uint32_t kFirstCodeBase = 0x10000000u;

// What a code record looked like when it got its base. A later difference in bytes or size means
// the base no longer describes the record.
struct CodeEntry {
    CCode* code;
    const uint8_t* bytes;
    int32_t size;
    uint32_t base;
};

// Entries are only appended until the table is cleared, so the indices in both maps stay right
// even when the vector moves its storage.
struct CodeTable {
    std::vector<CodeEntry> entries;
    std::unordered_map<const CCode*, size_t> byCode;
    std::unordered_map<const uint8_t*, size_t> byBytes;
    uint32_t next = kFirstCodeBase;
};

CodeTable& Codes() {
    static auto* table = new CodeTable();
    return *table;
}

// 0x10000000 stays as it is, while 0x80000000 becomes 0xFFFFFFFF80000000.
uint64_t SignExtend(uint32_t base) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(base)));
}

const uint8_t* BytesOf(const CCode* code, int32_t* size) {
    const VMBuffer* vm = code->m_pVM;
    if (vm == nullptr || vm->m_pBuffer == nullptr || vm->m_size <= 0) {
        *size = 0;
        return nullptr;
    }
    *size = vm->m_size;
    return vm->m_pBuffer;
}

// Compares pointers only and never reads through the one it is given, so it can be asked about a
// record that may be gone.
bool OnCodeList(const CCode* code) {
    for (CCode* c = Code_ListHead(); c != nullptr; c = c->m_pNext) {
        if (c == code) return true;
    }
    return false;
}

// Returns the record's entry, adding one when there is none or its bytecode has changed. The old
// entry stays behind, so its address range is not given to other code. The pointer holds only
// until the next entry is added; callers read the base at once.
const CodeEntry* Ensure(CCode* code) {
    CodeTable& t = Codes();
    int32_t size = 0;
    const uint8_t* bytes = BytesOf(code, &size);
    auto found = t.byCode.find(code);
    if (found != t.byCode.end()) {
        const CodeEntry& e = t.entries[found->second];
        if (e.bytes == bytes && e.size == size) return &e;
    }
    // Zero-length records still take a word, so no two records share a base.
    uint32_t span = static_cast<uint32_t>((static_cast<int64_t>(size) + 3) / 4 * 4);
    if (span == 0) span = 4;
    CodeEntry entry{code, bytes, size, t.next};
    t.next += span;
    t.entries.push_back(entry);
    size_t index = t.entries.size() - 1;
    t.byCode[code] = index;
    if (bytes != nullptr) t.byBytes[bytes] = index;
    return &t.entries[index];
}

}  // namespace

uint64_t DebugHandle_Of(const void* record, uint32_t kind) {
    if (record == nullptr) return 0;
    HandleTable& t = Handles();
    auto found = t.byRecord.find(record);
    if (found != t.byRecord.end()) {
        HandleEntry& entry = t.byHandle[found->second];
        if (entry.kind == kind) return found->second;
        // The same memory now holds a record of another kind.
        t.byHandle.erase(found->second);
        t.byRecord.erase(found);
    }
    // Numbers are not reused, so a handle whose record is gone cannot come to name a newer one.
    uint64_t handle = t.next++;
    t.byHandle[handle] = HandleEntry{record, kind};
    t.byRecord[record] = handle;
    return handle;
}

void* DebugHandle_Find(uint64_t handle, uint32_t kind) {
    HandleTable& t = Handles();
    auto found = t.byHandle.find(handle);
    if (found == t.byHandle.end() || found->second.kind != kind) return nullptr;
    return const_cast<void*>(found->second.record);
}

void DebugHandle_Forget(const void* record) {
    HandleTable& t = Handles();
    if (t.byRecord.empty()) return;
    auto found = t.byRecord.find(record);
    if (found == t.byRecord.end()) return;
    t.byHandle.erase(found->second);
    t.byRecord.erase(found);
}

// The counter is left alone, so handles given out before the clear stay missing afterwards.
void DebugHandle_Clear() {
    HandleTable& t = Handles();
    t.byHandle.clear();
    t.byRecord.clear();
}

int DebugHandle_Count() {
    return static_cast<int>(Handles().byHandle.size());
}

void DebugCode_AssignAll() {
    for (CCode* code = Code_ListHead(); code != nullptr; code = code->m_pNext)
        Ensure(code);
}

uint64_t DebugCode_Address(CCode* code) {
    if (code == nullptr) return 0;
    return SignExtend(Ensure(code)->base);
}

uint64_t DebugCode_AddressOfBytes(const uint8_t* words) {
    if (words == nullptr) return 0;
    CodeTable& t = Codes();
    auto found = t.byBytes.find(words);
    if (found == t.byBytes.end()) {
        // The bytecode has not been seen yet. If a listed record owns it, that record gets its
        // base now.
        for (CCode* code = Code_ListHead(); code != nullptr; code = code->m_pNext) {
            int32_t size = 0;
            if (BytesOf(code, &size) == words) return SignExtend(Ensure(code)->base);
        }
        return 0;
    }
    const CodeEntry& e = t.entries[found->second];
    int32_t size = 0;
    if (BytesOf(e.code, &size) != words || !OnCodeList(e.code)) return 0;
    return SignExtend(e.base);
}

uint8_t* DebugCode_Resolve(uint64_t address) {
    // Only sign-extended 32-bit values are addresses we hand out.
    auto low = static_cast<uint32_t>(address);
    // A plain 0x80000000 is refused, because its sign-extended form is a different number.
    if (SignExtend(low) != address) return nullptr;
    for (const CodeEntry& e : Codes().entries) {
        // Testing against the base first keeps the subtraction from wrapping. Padding is not part
        // of the range: with 10 bytes of code, offsets 10 and 11 name nothing.
        if (e.bytes == nullptr || low < e.base || low - e.base >= static_cast<uint32_t>(e.size)) continue;
        int32_t size = 0;
        // The list check has to come first, since BytesOf reads the record and an entry can
        // outlive it.
        if (!OnCodeList(e.code) || BytesOf(e.code, &size) != e.bytes || size != e.size) continue;
        return const_cast<uint8_t*>(e.bytes) + (low - e.base);
    }
    return nullptr;
}

void DebugCode_Clear() {
    CodeTable& t = Codes();
    t.entries.clear();
    t.byCode.clear();
    t.byBytes.clear();
    // Addresses start over, unlike handles, so one kept from before the clear may name other code
    // afterwards.
    t.next = kFirstCodeBase;
}
