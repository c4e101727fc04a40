#include "script/rvalue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/crc32.h"
#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/text_util.h"
#include "script/vm_error.h"

ArrayIndexFailureRecord ArrayIndexFailure = {0, 0, 0, 0, 0};
double g_MathEpsilon = 1e-10;

namespace {

constexpr const char* kSource = "Code_Main";

// Rows and elements get room for at least this many when they first grow.
constexpr int32_t kMinimumCapacity = 4;
// A packed index reaches rows 0 to INT32_MAX / 32000.
constexpr int32_t kMaxRows = INT32_MAX / ARRAY_ROW_WIDTH + 1;

RValueString* AllocStringRecord() {
    auto* record = static_cast<RValueString*>(MemoryManager_Alloc(sizeof(RValueString), kSource, __LINE__, true));
    return record;
}

// Releasing an array can release arrays nested in it; past this depth the
// records wait in a list that the outermost release works through, so a
// deeply nested chain cannot exhaust the native stack.
constexpr int kMaxFreeDepth = 64;
int g_freeDepth = 0;
std::vector<RValueArray*>& DeferredFrees() {
    static auto* deferred = new std::vector<RValueArray*>();
    return *deferred;
}

RValueFreeObserver g_freeObserver = nullptr;

void FreeArrayRecord(RValueArray* record) {
    if (g_freeDepth >= kMaxFreeDepth) {
        DeferredFrees().push_back(record);
        return;
    }
    if (g_freeObserver != nullptr) g_freeObserver(record);
    ++g_freeDepth;
    for (int32_t i = 0; i < record->length; ++i) {
        RValueArrayRow& row = record->pArray[i];
        // Strings, arrays and pointers (kinds 1 to 3) are the only
        // elements RValue_Free has anything to do for.
        static_assert(VALUE_STRING == 1 && VALUE_ARRAY == 2 && VALUE_PTR == 3, "the kinds that hold something");
        // The bounds are read once: a release can't change this row.
        RValue* const end = row.pArray + row.length;
        for (RValue* element = row.pArray; element < end; ++element) {
            if ((element->kind & KIND_MASK) - 1u < 3u) RValue_Free(element);
        }
        MemoryManager_Free(row.pArray);
    }
    MemoryManager_Free(record->pArray);
    MemoryManager_Free(record);
    if (--g_freeDepth == 0) {
        std::vector<RValueArray*>& deferred = DeferredFrees();
        while (!deferred.empty()) {
            RValueArray* next = deferred.back();
            deferred.pop_back();
            FreeArrayRecord(next);
        }
    }
}

void DropArray(RValue* holder) {
    RValueArray* record = holder->pRefArray;
    if (record == nullptr) return;
    if ((holder->flags & RVFLAG_ARRAY_OWNER) != 0) record->owned = 0;
    holder->flags &= ~RVFLAG_ARRAY_OWNER;
    if (--record->refcount <= 0) FreeArrayRecord(record);
}

// Strings, arrays and owned pointers are the only payloads with something to drop.
bool NeedsFree(const RValue* v) {
    uint32_t k = v->kind & KIND_MASK;
    return k == VALUE_STRING || k == VALUE_ARRAY || (k == VALUE_PTR && (v->flags & RVFLAG_OWNS_POINTER) != 0);
}

// The words of a copy, kept in registers: writing a record piecewise and
// then reading it back whole would stall on store forwarding.
struct CopiedValue {
    int64_t payload;
    uint32_t flags;
    uint32_t kind;
};

// The payload copy every value copy follows: references are counted, and
// with claim set the copy becomes the owner of an array record without one.
inline CopiedValue CopyOf(const RValue* source, bool claim) {
    // Ownership never travels with a copy: an owned pointer copied with its
    // flag would be deleted twice.
    CopiedValue c{0, source->flags & ~(RVFLAG_ARRAY_OWNER | RVFLAG_OWNS_POINTER), source->kind};
    switch (source->kind & KIND_MASK) {
        case VALUE_REAL:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_PTR:
        case VALUE_OBJECT:
        case VALUE_ITERATOR:
        case VALUE_ACCESSOR:
            // Pointers are full width on this platform.
            c.payload = source->v64;
            break;
        case VALUE_INT32:
            c.payload = static_cast<int64_t>(static_cast<uint32_t>(source->v32));
            break;
        case VALUE_STRING:
            c.payload = source->v64;
            if (source->pRefString != nullptr) ++source->pRefString->m_refCount;
            break;
        case VALUE_ARRAY:
            c.payload = source->v64;
            if (RValueArray* record = source->pRefArray; record != nullptr) {
                ++record->refcount;
                if (claim && record->owned == 0) {
                    record->owned = 1;
                    c.flags |= RVFLAG_ARRAY_OWNER;
                }
            }
            break;
        default:
            break;
    }
    return c;
}

inline void Store(RValue* target, const CopiedValue& c) {
    target->v64 = c.payload;
    target->flags = c.flags;
    target->kind = c.kind;
}

void CopyPayload(RValue* target, const RValue* source) {
    Store(target, CopyOf(source, true));
}

// Makes the holder the record's owner when the record has none.
void ClaimIfUnowned(RValue* holder) {
    RValueArray* record = holder->pRefArray;
    if (record != nullptr && record->owned == 0) {
        record->owned = 1;
        holder->flags |= RVFLAG_ARRAY_OWNER;
    }
}

// Before a write through a holder that is not the owner of a shared record,
// the holder takes a private copy and gives its reference to the shared one back.
void MakeWritable(RValue* holder) {
    RValueArray* record = holder->pRefArray;
    if ((holder->flags & RVFLAG_ARRAY_OWNER) == 0 && record->refcount != 1) {
        RValueArray* copy = RValueArray_Copy(record, holder);
        --record->refcount;
        holder->pRefArray = copy;
    }
    ClaimIfUnowned(holder);
}

// Room for `wanted` items where `held` fit: at least twice as many, so that
// filling one at a time moves each item a bounded number of times, but never
// past `limit` (the most a packed index can reach) unless more are wanted.
int32_t GrownCapacity(int32_t held, int32_t wanted, int32_t limit) {
    int64_t grown = std::max<int64_t>({wanted, int64_t{held} * 2, kMinimumCapacity});
    return static_cast<int32_t>(std::min<int64_t>(grown, std::max(wanted, limit)));
}

void GrowRows(RValueArray* record, int32_t rows) {
    int32_t room = std::max(record->rowCapacity, record->length);
    if (rows > room) {
        room = GrownCapacity(room, rows, kMaxRows);
        record->pArray = static_cast<RValueArrayRow*>(MemoryManager_Realloc(
            record->pArray, static_cast<size_t>(room) * sizeof(RValueArrayRow), kSource, __LINE__));
        record->rowCapacity = room;
    }
    // New rows are empty.
    std::memset(static_cast<void*>(record->pArray + record->length), 0,
                static_cast<size_t>(rows - record->length) * sizeof(RValueArrayRow));
    record->length = rows;
}

void GrowRow(RValueArrayRow* row, int32_t length) {
    int32_t room = std::max(row->capacity, row->length);
    if (length > room) {
        room = GrownCapacity(room, length, ARRAY_ROW_WIDTH);
        row->pArray = static_cast<RValue*>(
            MemoryManager_Realloc(row->pArray, static_cast<size_t>(room) * sizeof(RValue), kSource, __LINE__));
        row->capacity = room;
    }
    // New elements are the real 0.0 (all bits zero).
    std::memset(static_cast<void*>(row->pArray + row->length), 0,
                static_cast<size_t>(length - row->length) * sizeof(RValue));
    row->length = length;
}

void MakeArrayHolder(RValue* holder) {
    holder->v64 = 0;
    holder->flags = 0;
    holder->kind = VALUE_ARRAY;
    holder->pRefArray = RValueArray_New(holder);
}

void FillFailure(int32_t i, int32_t j, int32_t rowCount, int32_t rowLength) {
    ArrayIndexFailure.failed = 1;
    ArrayIndexFailure.i = i;
    ArrayIndexFailure.j = j;
    ArrayIndexFailure.rowCount = rowCount;
    ArrayIndexFailure.rowLength = rowLength;
}

// Moves *taken (a counted copy) into element [i][j], growing as needed; an
// array taken in becomes owned by the element when it has no owner. False,
// with the failure record filled and nothing stored, for a negative index.
bool StoreElement(RValueArray* record, RValue* taken, int32_t index) {
    int32_t i, j;
    RValue_SplitIndex(index, &i, &j);
    if (i >= record->length) GrowRows(record, i + 1);
    if (i < 0 || j < 0) {
        FillFailure(i, j, record->length, i >= 0 ? record->pArray[i].length : -1);
        return false;
    }
    RValueArrayRow& row = record->pArray[i];
    if (j >= row.length) GrowRow(&row, j + 1);
    RValue* element = &row.pArray[j];
    if (NeedsFree(element)) RValue_Free(element);
    element->v64 = taken->v64;
    element->flags = taken->flags;
    element->kind = taken->kind;
    return true;
}

int Sign64(int64_t d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Differences with wrap-around, as the engine's integer comparisons compute them.
int32_t WrapSub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int64_t WrapSub64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int FloatDifferenceRule(float difference, double epsilon) {
    if (epsilon > std::fabs(static_cast<double>(difference))) return 0;
    if (difference >= 0.0f || std::isnan(difference)) return 1;
    return -1;
}

bool IsRealOrBool(uint32_t k) {
    return k == VALUE_REAL || k == VALUE_BOOL;
}
bool IsNumberKind(uint32_t k) {
    return IsRealOrBool(k) || k == VALUE_INT32 || k == VALUE_INT64;
}

// The numeric value of a number kind, exact for int64 and double alike.
long double NumberOf(const RValue* v) {
    switch (v->Kind()) {
        case VALUE_INT32:
            return static_cast<long double>(v->v32);
        case VALUE_INT64:
            return static_cast<long double>(v->v64);
        default:
            return static_cast<long double>(v->val);
    }
}

int TieBreak(const RValue* a, const RValue* b) {
    uint32_t ka = a->Kind();
    uint32_t kb = b->Kind();
    bool na = IsNumberKind(ka);
    bool nb = IsNumberKind(kb);
    if (na != nb) return na ? -1 : 1;
    if (na) {
        long double x = NumberOf(a);
        long double y = NumberOf(b);
        bool xnan = std::isnan(x);
        bool ynan = std::isnan(y);
        if (xnan || ynan) return xnan == ynan ? 0 : (xnan ? 1 : -1);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ka != kb) return ka < kb ? -1 : 1;
    if (ka == VALUE_STRING) {
        const char* sa = a->pRefString != nullptr ? a->pRefString->m_pString : nullptr;
        const char* sb = b->pRefString != nullptr ? b->pRefString->m_pString : nullptr;
        if (a->pRefString == nullptr || b->pRefString == nullptr) {
            if (a->pRefString == b->pRefString) return 0;
            return a->pRefString == nullptr ? -1 : 1;
        }
        int c = std::strcmp(sa != nullptr ? sa : "", sb != nullptr ? sb : "");
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    switch (ka) {
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
        case VALUE_ITERATOR: {
            auto pa = reinterpret_cast<uintptr_t>(a->ptr);
            auto pb = reinterpret_cast<uintptr_t>(b->ptr);
            return pa < pb ? -1 : (pa > pb ? 1 : 0);
        }
        default:
            return 0;
    }
}

}  // namespace

RValueFreeObserver RValue_SetFreeObserver(RValueFreeObserver observer) {
    RValueFreeObserver previous = g_freeObserver;
    g_freeObserver = observer;
    return previous;
}

void RValue_NotifyFree(const void* record) {
    if (g_freeObserver != nullptr) g_freeObserver(record);
}

// ---- RValueString ----

void RValueString::Init(const char* text) {
    if (text == nullptr) {
        m_pString = nullptr;
        m_size = 0;
    } else {
        size_t length = std::strlen(text);
        m_pString = Text_CopyBytes(text, length);
        m_size = static_cast<int32_t>(length);
    }
    m_refCount = 1;
}

RValueString* RValueString::InitSized(int32_t length) {
    if (length < 0) length = 0;
    m_pString = static_cast<char*>(MemoryManager_Alloc(static_cast<size_t>(length) + 1, "VM_Exec", __LINE__, false));
    m_size = length;
    m_refCount = 1;
    return this;
}

void RValueString::Release() {
    if (--m_refCount == 0) {
        if (m_block == RVSTRING_JOINED) {
            // The text may have been replaced by a block of its own.
            if (m_pString != reinterpret_cast<char*>(this + 1)) MemoryManager_Free(m_pString);
            std::free(this);
            return;
        }
        MemoryManager_Free(m_pString);
        m_pString = nullptr;
        m_size = 0;
        MemoryManager_Free(this);
    }
}

RValueString* RValueString::Delete(uint32_t flags) {
    // The count is already 0 here, so the release frees nothing further.
    if (m_refCount > 0) {
        Release();
        return this;
    }
    --m_refCount;
    if ((flags & 1u) != 0) {
        if (m_block == RVSTRING_JOINED) {
            std::free(this);
        } else {
            MemoryManager_Free(this);
        }
    }
    return this;
}

RValueString* RValueString_NewSized(int32_t length) {
    if (length < 0) length = 0;
    // Strings are made and dropped at the rate of the code that builds them:
    // one plain heap block each, outside the memory manager's registry.
    void* block = std::malloc(sizeof(RValueString) + static_cast<size_t>(length) + 1);
    if (block == nullptr) return nullptr;
    auto* record = static_cast<RValueString*>(block);
    record->m_pString = reinterpret_cast<char*>(record + 1);
    record->m_refCount = 1;
    record->m_size = length;
    record->m_block = RVSTRING_JOINED;
    return record;
}

RValueString* RValueString_New(const char* text) {
    if (text != nullptr) {
        size_t length = std::strlen(text);
        if (length <= static_cast<size_t>(INT32_MAX - 64)) {
            RValueString* record = RValueString_NewSized(static_cast<int32_t>(length));
            if (record != nullptr) std::memcpy(record->m_pString, text, length + 1);
            return record;
        }
    }
    RValueString* record = AllocStringRecord();
    if (record != nullptr) record->Init(text);
    return record;
}

RValueString* RValueString_Drop(RValueString* record) {
    if (record != nullptr) record->Release();
    return nullptr;
}

// ---- Release and copy ----

void RValue_Free(RValue* v) {
    switch (v->Kind()) {
        case VALUE_STRING:
            if (v->pRefString != nullptr) v->pRefString->Release();
            break;
        case VALUE_ARRAY:
            DropArray(v);
            break;
        case VALUE_PTR:
            if ((v->flags & RVFLAG_OWNS_POINTER) != 0 && v->ptr != nullptr) {
                delete static_cast<RValueOwnedObject*>(v->ptr);
            }
            break;
        default:
            break;
    }
}

void RValue_Release(RValue* v) {
    if (NeedsFree(v)) RValue_Free(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

void RValue_AssignSlow(RValue* target, const RValue* source) {
    if (target == source) return;
    // Take the new reference before dropping the old one, so assigning a
    // value to the holder of its only other reference cannot free it. The
    // ownership claim waits until the target's old array is gone.
    CopiedValue c = CopyOf(source, false);
    if (NeedsFree(target)) RValue_Free(target);
    Store(target, c);
    if ((c.kind & KIND_MASK) == VALUE_ARRAY) ClaimIfUnowned(target);
}

void RValue_CopyNew(RValue* target, const RValue* source) {
    if (target == source) return;
    CopyPayload(target, source);
}

// ---- Strings ----

void RValue_SetString(RValue* v, const char* text) {
    RValueString* record = RValueString_New(text);
    RValue_Release(v);
    v->kind = VALUE_STRING;
    v->pRefString = record;
}

void RValue_InitString(RValue* v, const char* text) {
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_STRING;
    v->pRefString = RValueString_New(text);
}

void RValue_SetStringRecordCopy(RValue* v, RValueString* record) {
    if (record != nullptr) ++record->m_refCount;
    RValue_Release(v);
    v->kind = VALUE_STRING;
    v->pRefString = record;
}

// ---- Arrays ----

RValueArray* RValueArray_New(RValue* owner) {
    auto* record = static_cast<RValueArray*>(MemoryManager_Alloc(sizeof(RValueArray), kSource, __LINE__, true));
    record->refcount = 1;
    record->pArray = nullptr;
    record->visited = 0;
    record->length = 0;
    record->rowCapacity = 0;
    record->owned = 0;
    if (owner != nullptr) {
        record->owned = 1;
        owner->flags |= RVFLAG_ARRAY_OWNER;
    }
    return record;
}

RValueArray* RValueArray_Copy(const RValueArray* record, RValue* newOwner) {
    RValueArray* copy = RValueArray_New(newOwner);
    if (record->length > 0) {
        GrowRows(copy, record->length);
        for (int32_t i = 0; i < record->length; ++i) {
            const RValueArrayRow& from = record->pArray[i];
            RValueArrayRow& to = copy->pArray[i];
            if (from.length <= 0) continue;
            // The row's words are copied whole; only strings and arrays then
            // need their references counted.
            size_t bytes = static_cast<size_t>(from.length) * sizeof(RValue);
            to.pArray = static_cast<RValue*>(MemoryManager_Alloc(bytes, kSource, __LINE__, false));
            to.length = from.length;
            std::memcpy(static_cast<void*>(to.pArray), from.pArray, bytes);
            for (int32_t j = 0; j < from.length; ++j) {
                uint32_t k = from.pArray[j].kind & KIND_MASK;
                if (k == VALUE_STRING || k == VALUE_ARRAY || k == VALUE_PTR) {
                    Store(&to.pArray[j], CopyOf(&from.pArray[j], true));
                }
            }
        }
    }
    return copy;
}

bool RValue_ReadIndexed(RValue* out, RValue* stored, int32_t index) {
    if (stored->Kind() == VALUE_ARRAY) {
        ClaimIfUnowned(stored);
        if (index == ARRAY_INDEX_NONE) {
            RValue_Assign(out, stored);
            return true;
        }
        int32_t i, j;
        RValue_SplitIndex(index, &i, &j);
        RValueArray* record = stored->pRefArray;
        if (i >= 0 && record != nullptr && i < record->length && j >= 0 && j < record->pArray[i].length) {
            RValue_Assign(out, &record->pArray[i].pArray[j]);
            return true;
        }
        int32_t rowCount = record != nullptr ? record->length : 0;
        int32_t rowLength = (record != nullptr && i >= 0 && i < record->length) ? record->pArray[i].length : -1;
        FillFailure(i, j, rowCount, rowLength);
        RValue_SetReal(out, 0.0);
        return false;
    }
    if (index != ARRAY_INDEX_NONE) VM_Error("trying to index a variable which is not an array");
    RValue_Assign(out, stored);
    return true;
}

void RValue_WriteIndexed(RValue* stored, RValue* value, int32_t index) {
    if (index == ARRAY_INDEX_NONE) {
        if (value->Kind() == VALUE_ARRAY) ClaimIfUnowned(value);
        RValue_Assign(stored, value);
        return;
    }
    // Keep the value alive and in place while stored is rebuilt around it:
    // it may be stored itself or live inside stored's array.
    RValue held;
    RValue_CopyNew(&held, value);
    if (stored->Kind() != VALUE_ARRAY) {
        RValue_Release(stored);
        stored->kind = VALUE_ARRAY;
    }
    if (stored->pRefArray == nullptr) {
        stored->flags &= ~RVFLAG_ARRAY_OWNER;
        stored->pRefArray = RValueArray_New(stored);
    } else {
        MakeWritable(stored);
    }
    if (!StoreElement(stored->pRefArray, &held, index)) RValue_Release(&held);
}

void Array_SetElement(RValue* holder, const RValue* value, int32_t index) {
    RValueArray* record = holder->pRefArray;
    if (record == nullptr) return;
    RValue copy;
    RValue_CopyNew(&copy, value);
    if (!StoreElement(record, &copy, index)) RValue_Release(&copy);
}

RValue* Array_ElementForWrite(RValue* holder, int32_t index) {
    if (holder->Kind() != VALUE_ARRAY || holder->pRefArray == nullptr) {
        RValue_Release(holder);
        MakeArrayHolder(holder);
    } else {
        MakeWritable(holder);
    }
    RValueArray* record = holder->pRefArray;
    int32_t i, j;
    RValue_SplitIndex(index, &i, &j);
    if (i >= record->length) GrowRows(record, i + 1);
    if (i < 0 || j < 0) return nullptr;
    RValueArrayRow& row = record->pArray[i];
    if (j >= row.length) GrowRow(&row, j + 1);
    return &row.pArray[j];
}

RValue* Array_ElementForRead(RValue* value, int32_t index) {
    if (value->Kind() != VALUE_ARRAY || value->pRefArray == nullptr) {
        VM_Error("trying to index variable that is not an array");
        return value;
    }
    ClaimIfUnowned(value);
    RValueArray* record = value->pRefArray;
    int32_t i, j;
    RValue_SplitIndex(index, &i, &j);
    if (i < 0 || i >= record->length) {
        VM_Error("first index out of bounds request %d maximum size is %d", i, record->length);
        return nullptr;
    }
    RValueArrayRow& row = record->pArray[i];
    if (j < 0 || j >= row.length) {
        VM_Error("second index out of bounds request %d,%d maximum size is %d", i, j, record->length);
        return nullptr;
    }
    return &row.pArray[j];
}

// ---- Comparison and hashing ----

bool RValue_Equal(const RValue* a, const RValue* b) {
    uint32_t k = a->Kind();
    if (k != b->Kind()) return false;
    switch (k) {
        case VALUE_REAL:
            return std::fabs(a->val - b->val) <= g_MathEpsilon;
        case VALUE_STRING: {
            const RValueString* sa = a->pRefString;
            const RValueString* sb = b->pRefString;
            if (sa == sb) return true;
            if (sa == nullptr || sb == nullptr) return false;
            const char* ta = sa->m_pString != nullptr ? sa->m_pString : "";
            const char* tb = sb->m_pString != nullptr ? sb->m_pString : "";
            return std::strcmp(ta, tb) == 0;
        }
        case VALUE_UNDEFINED:
            return true;
        case VALUE_ARRAY: {
            const RValueArray* ra = a->pRefArray;
            const RValueArray* rb = b->pRefArray;
            if (ra == rb) return true;
            return ra != nullptr && rb != nullptr && ra->pArray == rb->pArray;
        }
        case VALUE_INT32:
            return a->v32 == b->v32;
        case VALUE_PTR:
        case VALUE_OBJECT:
            return a->ptr == b->ptr;
        case VALUE_INT64:
            return a->v64 == b->v64;
        default:
            return false;
    }
}

int32_t RValue_Hash(const RValue* v) {
    switch (v->Kind()) {
        case VALUE_REAL:
            return Num_RealToInt32(v->val);
        case VALUE_STRING:
            if (v->pRefString == nullptr) return 0;
            return static_cast<int32_t>(CRC32_String(v->pRefString->m_pString));
        case VALUE_ARRAY:
            if (v->pRefArray == nullptr) return 0;
            return static_cast<int32_t>(reinterpret_cast<uintptr_t>(v->pRefArray->pArray));
        case VALUE_UNDEFINED:
            return 0;
        default:
            return static_cast<int32_t>(static_cast<uint32_t>(v->v64));
    }
}

int RValue_Compare(const RValue* a, const RValue* b, double epsilon) {
    uint32_t ka = a->Kind();
    uint32_t kb = b->Kind();
    if (IsRealOrBool(ka) && IsRealOrBool(kb)) {
        float fa = static_cast<float>(a->val);
        float fb = static_cast<float>(b->val);
        return FloatDifferenceRule(static_cast<float>(fa - fb), epsilon);
    }
    if (ka == VALUE_REAL && kb == VALUE_INT32) {
        double fb = static_cast<double>(static_cast<float>(b->v32));
        return FloatDifferenceRule(static_cast<float>(a->val - fb), epsilon);
    }
    if (ka == VALUE_INT32 && kb == VALUE_REAL) {
        double fa = static_cast<double>(static_cast<float>(a->v32));
        return FloatDifferenceRule(static_cast<float>(fa - b->val), epsilon);
    }
    if (ka == VALUE_REAL && kb == VALUE_INT64) return Sign64(WrapSub64(Num_RealToInt64(a->val), b->v64));
    if (ka == VALUE_BOOL && kb == VALUE_INT32) return Sign64(WrapSub32(Num_RealToInt32(a->val), b->v32));
    if (ka == VALUE_INT32 && kb == VALUE_BOOL) return Sign64(WrapSub32(a->v32, Num_RealToInt32(b->val)));
    if (ka == VALUE_BOOL && kb == VALUE_INT64) return Sign64(WrapSub64(Num_RealToInt64(a->val), b->v64));
    if (ka == VALUE_INT64 && IsRealOrBool(kb)) return Sign64(WrapSub64(a->v64, Num_RealToInt64(b->val)));
    if (ka == VALUE_INT32 && kb == VALUE_INT32) return Sign64(WrapSub32(a->v32, b->v32));
    if (ka == VALUE_INT32 && kb == VALUE_INT64) return Sign64(WrapSub64(a->v32, b->v64));
    if (ka == VALUE_INT64 && kb == VALUE_INT32) return Sign64(WrapSub64(a->v64, b->v32));
    if (ka == VALUE_INT64 && kb == VALUE_INT64) return Sign64(WrapSub64(a->v64, b->v64));
    if (ka == VALUE_STRING && kb == VALUE_STRING) {
        if (a->pRefString == nullptr || b->pRefString == nullptr) return 1;
        const char* ta = a->pRefString->m_pString != nullptr ? a->pRefString->m_pString : "";
        const char* tb = b->pRefString->m_pString != nullptr ? b->pRefString->m_pString : "";
        int c = std::strcmp(ta, tb);  // compares bytes as unsigned char
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (ka == VALUE_PTR && kb == VALUE_PTR) {
        auto pa = reinterpret_cast<uintptr_t>(a->ptr);
        auto pb = reinterpret_cast<uintptr_t>(b->ptr);
        if (pa == pb) return 0;
        return pa < pb ? 1 : -1;
    }
    if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
    return ka != VALUE_REAL ? 1 : -1;
}

int RValue_CompareForSort(const RValue* a, const RValue* b, double epsilon) {
    int r = RValue_Compare(a, b, epsilon);
    int s = RValue_Compare(b, a, epsilon);
    if (r == -s) return r;
    return TieBreak(a, b);
}

void RValue_Subtract(RValue* result, const RValue* a, const RValue* b) {
    if (a->kind == VALUE_REAL && b->kind == VALUE_REAL) {
        double d = a->val - b->val;
        RValue_SetReal(result, d);
        return;
    }
    RValue_Assign(result, a);
}
