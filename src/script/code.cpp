/*
 * Binds a code index either to a compiled routine of the game or to bytecode in the data image,
 * and runs the resulting record through one shared path. The image or compiled table has to be set
 * before records are built, because a CCode looks at that state once, in its constructor. Records
 * live in two places: the table filled by Code_Add, which owns them, and a linked list that each
 * record with an index of 0 or more joins by itself. All state is held in file-level globals
 * without locking.
 */
#include "script/code.h"

#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "script/bytecode.h"
#include "script/image_read.h"
#include "script/interpreter.h"
#include "script/script.h"
#include "script/vm_error.h"

// m_pBuffer is not freed here: a view only borrows its bytes from the image or the debug file.
VMBuffer::~VMBuffer() {
    VM_FreeTranslation(m_pTranslation);
    delete m_pShapes;
}

namespace {

CodeImageInfo g_image;
bool g_hasImage = false;
const GameCodeEntry* g_compiled = nullptr;
int g_compiledCount = 0;
bool g_executionEnabled = true;

// Code_SetVMExecute sets both, so a plain routine is present only together with the full one.
VMExecuteRoutine g_vmExecute = nullptr;
VMExecutePlainRoutine g_vmExecutePlain = nullptr;
CodeProfilerHooks g_profiler;

CCode* g_listHead = nullptr;
int g_listCount = 0;

// Maps positions to records and may hold null entries; a position is not the same thing as a code
// index.
CCode** g_table = nullptr;
int g_tableCount = 0;
int g_tableCapacity = 0;

constexpr int kProfilerCategoryCode = 1;

// A set enabledAt wins over the enabled callback, and with neither set the profiler counts as off.
bool ProfilerOn() {
    if (g_profiler.enabledAt != nullptr) return *g_profiler.enabledAt;
    return g_profiler.enabled != nullptr && g_profiler.enabled();
}

// The text at an offset of the debug file's SCPT record table for a code index.
const char* DebugTextOf(int index) {
    // The negative test has to come before the cast, which would turn -1 into a huge unsigned
    // index.
    if (!g_hasImage || g_image.debugFile == nullptr || index < 0 ||
        static_cast<uint32_t>(index) >= g_image.debugTextCount)
        return nullptr;
    ImageReader debug(g_image.debugFile, g_image.debugSize);
    uint32_t record = 0, textOffset = 0;
    // Two steps lead to the text: the table slot holds the offset of a record, and the record's
    // first word holds the offset of the text. Index 3 reads its slot 12 bytes into the table.
    if (!debug.U32(g_image.debugTextTableOffset + 4 * static_cast<size_t>(index), &record)) return nullptr;
    if (!debug.U32(record, &textOffset)) return nullptr;
    return debug.Text(textOffset);
}

VMBuffer* LineTableOf(int index) {
    if (!g_hasImage || g_image.debugFile == nullptr || index < 0 ||
        static_cast<uint32_t>(index) >= g_image.debugLineCount)
        return nullptr;
    ImageReader debug(g_image.debugFile, g_image.debugSize);
    uint32_t table = 0, words = 0;
    if (!debug.U32(g_image.debugLineTableOffset + 4 * static_cast<size_t>(index), &table)) return nullptr;
    if (!debug.U32(table, &words)) return nullptr;
    // Widened to 64 bits before multiplying: 0x40000000 words would wrap to 0 bytes in 32 bits,
    // but here give 4294967296, which the INT32_MAX test rejects.
    uint64_t bytes = static_cast<uint64_t>(words) * 4;
    if (bytes > INT32_MAX || !debug.Has(static_cast<size_t>(table) + 4, bytes)) return nullptr;
    VMBuffer* view = new VMBuffer();
    view->m_size = static_cast<int32_t>(bytes);
    // The line data starts after the 4-byte word count. The caller owns the view; the CCode
    // destructor deletes it.
    view->m_pBuffer = g_image.debugFile + table + 4;
    return view;
}

// What CODE entry index holds: its bytecode in the image and the fields of
// its entry. False when the entry does not fit the image.
struct CodeEntry {
    const uint8_t* words = nullptr;
    uint32_t length = 0;
    uint32_t nameOffset = 0;
    uint16_t locals = 0;
    uint16_t args = 0;
    uint32_t flags = 0;
};

bool ReadEntry(int index, CodeEntry* out) {
    ImageReader image(g_image.image, g_image.imageSize);
    uint32_t entry = 0;
    if (!image.U32(g_image.codeTableOffset + 4 * static_cast<size_t>(index), &entry)) return false;
    if (!image.U32(entry, &out->nameOffset) || !image.U32(static_cast<size_t>(entry) + 4, &out->length)) return false;
    // Lengths end up in int32_t sizes and int parameters, so anything larger is refused here and
    // later casts cannot go negative.
    if (out->length > INT32_MAX) return false;

    size_t words = 0;
    if (g_image.newFormat) {
        int32_t relative = 0;
        if (!image.U16(static_cast<size_t>(entry) + 8, &out->locals) ||
            !image.U16(static_cast<size_t>(entry) + 10, &out->args) ||
            !image.S32(static_cast<size_t>(entry) + 12, &relative) ||
            !image.U32(static_cast<size_t>(entry) + 16, &out->flags))
            return false;
        // The relative offset counts from its own field at entry + 12 and may be negative, so
        // bytecode can lie before its entry: entry 1000 with -200 starts at 812. The signed 64-bit
        // sum lets a start before the image be caught.
        int64_t start = static_cast<int64_t>(entry) + 12 + relative;
        if (start < 0) return false;
        words = static_cast<size_t>(start);
    } else {
        // In the old format the bytecode follows the name offset and length directly, 8 bytes into
        // the entry.
        words = static_cast<size_t>(entry) + 8;
        // The view's locals and argument fields are read at the same offsets in
        // either format; in the old one they are the first bytecode bytes.
        if (out->length >= 4) {
            image.U16(static_cast<size_t>(entry) + 8, &out->locals);
            image.U16(static_cast<size_t>(entry) + 10, &out->args);
        }
    }
    // The whole range is checked before the pointer is formed, so out->words is set only when all
    // length bytes lie in the image.
    if (!image.Has(words, out->length)) return false;
    out->words = g_image.image + words;
    return true;
}

// Makes the bytecode view of CODE entry index and fills the record from the
// entry; leaves the record without bytecode when the entry does not fit the image.
void BindBytecode(CCode* code, int index) {
    CodeEntry entry;
    // On failure m_pVM stays null, which ExecuteWithArguments treats as nothing to run.
    if (!ReadEntry(index, &entry)) return;
    ImageReader image(g_image.image, g_image.imageSize);
    VMBuffer* view = new VMBuffer();
    view->m_size = static_cast<int32_t>(entry.length);
    view->m_numLocalVarsUsed = entry.locals;
    view->m_numArguments = entry.args;
    view->m_pBuffer = entry.words;
    code->m_pVM = view;
    code->m_pName = image.Text(entry.nameOffset);
    // Proven as it is bound, before a debugger can patch its words; code
    // that cannot be proven is refused, with its reason, when it would run.
    if (g_image.referencesResolved) VM_CodeShapes(view, code->m_pName, nullptr, 0);
    // Old-format entries have no such fields, so the record keeps its zeros even though the view
    // above received the raw values.
    if (g_image.newFormat) {
        code->m_localsCount = entry.locals;
        code->m_argsCount = entry.args;
        code->m_codeFlags = entry.flags;
    }
    const char* text = DebugTextOf(index);
    // m_pText is kept non-null, so readers can use it without a test.
    code->m_pText = text != nullptr ? text : "";
    code->m_pLineTable = LineTableOf(index);
}

}  // namespace

// A compiled table takes precedence: while one is set, the image is not consulted, even for an
// index outside that table. An index that matches nothing still gives a valid record, with neither
// routine nor bytecode.
CCode::CCode(int index, bool flag) : m_index(index) {
    if (Code_IsCompiled()) {
        if (index >= 0 && index < g_compiledCount) {
            m_pFunc = &g_compiled[index];
            m_pName = m_pFunc->name;
        }
    } else if (index >= 0 && static_cast<uint32_t>(index) < Code_EntryCount() && g_hasImage) {
        BindBytecode(this, index);
    }
    // Copied only after binding, so that both pointers name the text found in the debug file.
    m_pText2 = m_pText;
    m_marker = 1;
    m_kind = flag ? CODE_KIND_FLAGGED : CODE_KIND_CODE;
    // Records with a negative index stay off the list, and m_onList tells the destructor whether
    // there is anything to unlink.
    if (index >= 0) {
        m_pNext = g_listHead;
        g_listHead = this;
        ++g_listCount;
        m_onList = true;
    }
}

CCode::~CCode() {
    delete m_pVM;
    delete m_pLineTable;
    if (m_keep || !m_onList) return;
    // Walking the links rather than the records lets the head be removed the same way as any later
    // record.
    for (CCode** link = &g_listHead; *link != nullptr; link = &(*link)->m_pNext) {
        if (*link == this) {
            *link = m_pNext;
            --g_listCount;
            break;
        }
    }
}

void Code_SetVMExecute(VMExecuteRoutine routine, VMExecutePlainRoutine plain) {
    g_vmExecute = routine;
    // Without the full routine the plain one is dropped too, since runs with arguments or with the
    // profiler on may need the full entry.
    g_vmExecutePlain = routine != nullptr ? plain : nullptr;
}
void Code_SetProfilerHooks(const CodeProfilerHooks& hooks) {
    g_profiler = hooks;
}

const CodeProfilerHooks& Code_ProfilerHooks() {
    return g_profiler;
}

// Copies the description but not the bytes it points to. Views and names of existing records point
// into those bytes, so they must outlive the records.
void Code_SetImage(const CodeImageInfo* image) {
    g_hasImage = image != nullptr;
    g_image = image != nullptr ? *image : CodeImageInfo();
}

const CodeImageInfo* Code_GetImage() {
    return g_hasImage ? &g_image : nullptr;
}

void Code_SetCompiledCode(const GameCodeEntry* table, int count) {
    // A null table or a count of 0 or less clears both values, so Code_IsCompiled and the count
    // agree.
    g_compiled = count > 0 ? table : nullptr;
    g_compiledCount = table != nullptr && count > 0 ? count : 0;
}

bool Code_IsCompiled() {
    return g_compiled != nullptr;
}
int Code_CompiledCount() {
    return g_compiledCount;
}

const GameCodeEntry* Code_CompiledEntry(int index) {
    if (index < 0 || index >= g_compiledCount) return nullptr;
    return &g_compiled[index];
}

// Stops at the first refused entry and reports only that one. An image without bytecode passes,
// and error is then the empty string.
bool Code_CheckBytecode(const VMCodeLimits& limits, char* error, size_t errorSize) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    if (!Code_HasBytecode()) return true;
    uint32_t count = Code_EntryCount();
    for (uint32_t index = 0; index < count; ++index) {
        CodeEntry entry;
        // An entry that does not fit the image binds no bytecode at all.
        if (!ReadEntry(static_cast<int>(index), &entry)) continue;
        char reason[256];
        if (VM_CheckCode(entry.words, static_cast<int>(entry.length), 0, limits, reason, sizeof reason)) continue;
        if (error != nullptr && errorSize > 0) {
            const char* name = ImageReader(g_image.image, g_image.imageSize).Text(entry.nameOffset);
            std::snprintf(error, errorSize, "Bytecode of %s refused: %s", name != nullptr ? name : "<unnamed>", reason);
        }
        return false;
    }
    return true;
}

bool Code_HasBytecode() {
    return g_hasImage && g_image.image != nullptr && g_image.codeCount > 0;
}

uint32_t Code_EntryCount() {
    if (Code_HasBytecode()) {
        // Only as many entries as the offset table really holds.
        ImageReader image(g_image.image, g_image.imageSize);
        // The zero-length check proves the table offset lies within the image, so the subtraction
        // cannot wrap. An image of 1000 bytes with its table at 900 has room for 25 entries; a
        // codeCount of 40 is then cut to 25.
        uint64_t fits = image.Has(g_image.codeTableOffset, 0) ? (g_image.imageSize - g_image.codeTableOffset) / 4 : 0;
        return fits < g_image.codeCount ? static_cast<uint32_t>(fits) : g_image.codeCount;
    }
    return Code_IsCompiled() ? static_cast<uint32_t>(g_compiledCount) : 0;
}

void Code_SetExecutionEnabled(bool enabled) {
    g_executionEnabled = enabled;
}
bool Code_ExecutionEnabled() {
    return g_executionEnabled;
}

int Code_Add(int index, bool flag) {
    if (g_tableCapacity < g_tableCount + 1) {
        // Grows by half, rounded up: 100 becomes 150, and the + 1 is what lets 1 become 2. From 0
        // the result is 0, so the first allocation is sized for all entries of the game at once.
        int capacity = (g_tableCapacity * 3 + 1) / 2;
        if (capacity == 0) capacity = static_cast<int>(Code_EntryCount());
        if (capacity > g_tableCapacity) {
            g_table = static_cast<CCode**>(
                MemoryManager_Realloc(g_table, sizeof(CCode*) * static_cast<size_t>(capacity), __FILE__, __LINE__));
            g_tableCapacity = capacity;
        }
        if (g_tableCapacity < g_tableCount + 1) return 0;
    }
    CCode* code = nullptr;
    // An index of -1, or a game with no code at all, still takes up a position but stores null
    // there. Code_Get then returns null, which the execute functions accept.
    if ((Code_HasBytecode() || Code_IsCompiled()) && index != -1) code = new CCode(index, flag);
    g_table[g_tableCount] = code;
    return g_tableCount++;
}

CCode* Code_Get(int position) {
    if (position < 0 || position >= g_tableCount) return nullptr;
    return g_table[position];
}

int Code_TableCount() {
    return g_tableCount;
}
int Code_TableCapacity() {
    return g_tableCapacity;
}

namespace {

// Runs a code record's bytecode the way that needs remembering something
// across the run: the profiler's marker, or arguments.
__attribute__((noinline)) void ExecuteBytecode(CInstance* self, CInstance* other, CCode* code, RValue* result,
                                               int flags, int argc, RValue* args) {
    // Asked once and remembered, so that begin and end stay paired even if the profiler is
    // switched during the run.
    bool profiling = ProfilerOn();
    if (profiling && g_profiler.begin != nullptr) g_profiler.begin(kProfilerCategoryCode, code->m_index);
    // Tested again because a run without arguments also arrives here when the profiler is on.
    if (argc == 0 && g_vmExecutePlain != nullptr) {
        g_vmExecutePlain(code, self, other, result, flags);
    } else {
        g_vmExecute(code, self, other, result, nullptr, argc, args, flags, nullptr);
    }
    if (profiling && g_profiler.end != nullptr) g_profiler.end();
}

__attribute__((noinline)) void ExecuteCompiled(CInstance* self, CInstance* other, CCode* code) {
    // Entries for scripts carry a null event routine and are skipped.
    if (code->m_pFunc->routine != nullptr) code->m_pFunc->routine(self, other);
}

// Runs a code record; bytecode receives the given arguments. Built into
// each entry point: every event of every instance comes through one.
__attribute__((always_inline)) inline bool ExecuteWithArguments(CInstance* self, CInstance* other, CCode* code,
                                                                RValue* result, int flags, int argc, RValue* args) {
    // With execution disabled this returns before g_VMErrorOccurred is cleared, so the flag keeps
    // its earlier value. Later exits, including the one for null code, leave it at 0.
    if (!g_executionEnabled) return true;
    g_VMErrorOccurred = 0;
    if (code == nullptr) return true;
    if (code->m_kind != CODE_KIND_CODE && code->m_kind != CODE_KIND_FLAGGED) return true;
    // A compiled routine is tried before bytecode and receives only self and other; result, flags
    // and arguments are not passed on.
    if (code->m_pFunc != nullptr) {
        ExecuteCompiled(self, other, code);
        return true;
    }
    // Covers records whose entry did not fit the image, empty bytecode, and calls made before an
    // interpreter is installed.
    if (code->m_pVM == nullptr || code->m_pVM->m_size <= 0 || g_vmExecute == nullptr) return true;
    // Event code, the usual case, goes straight in: nothing to remember
    // across the run.
    if (argc == 0 && g_vmExecutePlain != nullptr && !ProfilerOn()) {
        g_vmExecutePlain(code, self, other, result, flags);
    } else {
        ExecuteBytecode(self, other, code, result, flags, argc, args);
    }
    return true;
}

}  // namespace

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags) {
    return ExecuteWithArguments(self, other, code, result, flags, 0, nullptr);
}

bool Code_ExecuteReportErrors(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags) {
    return ExecuteWithArguments(self, other, code, result, flags, 0, nullptr);
}

// A script's bytecode sees the arguments Script_Run has set up.
bool Code_ExecuteForScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags) {
    // The argument globals are read at the moment of the call, so they must be set before it. A
    // count of 0 can take the plain entry, as events do.
    return ExecuteWithArguments(self, other, code, result, flags, VM_ArgCount, VM_Args);
}

void* Code_AllocMemory(size_t size) {
    return MemoryManager_Alloc(size, __FILE__, __LINE__, false);
}
void* Code_ReallocMemory(void* block, size_t size) {
    return MemoryManager_Realloc(block, size, __FILE__, __LINE__);
}
void Code_FreeMemory(void* block) {
    MemoryManager_Free(block);
}

void Code_Shutdown() {}

void Code_FreeTable() {
    // Each delete also unlinks the record from the global list, and null positions are harmless to
    // delete. Pointers obtained earlier from Code_Get are invalid afterwards.
    for (int i = 0; i < g_tableCount; ++i)
        delete g_table[i];
    MemoryManager_Free(g_table);
    g_table = nullptr;
    g_tableCount = 0;
    // A capacity of 0 makes the next Code_Add size the table from the entry count of whatever game
    // is then loaded.
    g_tableCapacity = 0;
}

CCode* Code_ListHead() {
    return g_listHead;
}
int Code_ListCount() {
    return g_listCount;
}

const char* Code_DebugText(int index) {
    return DebugTextOf(index);
}
