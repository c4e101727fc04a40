// Code records: one piece of event code (an event, a script, a creation code,
// a timeline moment), bound either to a compiled routine of the game or to
// bytecode in the data image, and the single entry through which it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rvalue.h"

class CInstance;
struct QVObjectBase;

// An entry of the game code descriptor's code table, indexed by code index.
// Event code is called through the event routine, scripts through the script
// routine (the other one is null).
using GameCodeEventRoutine = void (*)(CInstance* self, CInstance* other);
using GameCodeScriptRoutine = void (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
struct GameCodeEntry {
    const char* name;
    GameCodeEventRoutine routine;
    GameCodeScriptRoutine scriptRoutine;
};

// What the data-image reader keeps of the CODE chunk and the debug file for
// the code records. Offsets count from the start of their own file; every one
// is checked against the file's size before it is used.
struct CodeImageInfo {
    const uint8_t* image = nullptr;
    size_t imageSize = 0;
    // Byte offset in the image of the CODE chunk's offset table (after its count).
    size_t codeTableOffset = 0;
    uint32_t codeCount = 0;
    // Format version 15 and later.
    bool newFormat = false;
    // The variable and function operands hold their final ids. While the
    // reader still patches them, what a call names is not yet known, so a
    // record bound then is proven only when it first runs.
    bool referencesResolved = true;

    const uint8_t* debugFile = nullptr;
    size_t debugSize = 0;
    // Offset tables of the debug file's SCPT (source texts) and DBGI (line
    // tables) chunks, after their counts; a count of 0 means the table is absent.
    size_t debugTextTableOffset = 0;
    uint32_t debugTextCount = 0;
    size_t debugLineTableOffset = 0;
    uint32_t debugLineCount = 0;
};

// A view on bytes that belong to the data image or the debug file.
struct VMTranslation;
struct VMCodeShapes;

class VMBuffer {
public:
    VMBuffer() = default;
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t m_size = 0;
    int32_t m_numLocalVarsUsed = 0;
    int32_t m_numArguments = 0;
    const uint8_t* m_pBuffer = nullptr;
    // The interpreter's pre-decoded form of the words, made when they first
    // run; rebuilt when the words move or breakpoints patch code.
    VMTranslation* m_pTranslation = nullptr;
    // What the stack holds at each instruction, proven before the words
    // first run; code that cannot be proven never runs.
    VMCodeShapes* m_pShapes = nullptr;
};

constexpr int CODE_KIND_CODE = 1;
constexpr int CODE_KIND_FLAGGED = 2;

class CCode {
public:
    CCode(int index, bool flag);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    // Link of the global code list.
    CCode* m_pNext = nullptr;
    int32_t m_kind = CODE_KIND_CODE;
    int32_t m_marker = 1;
    // Source text from the debug file, else the empty text.
    const char* m_pText = "";
    uint32_t m_workArea[11] = {};
    RValue m_value = {};
    VMBuffer* m_pVM = nullptr;
    VMBuffer* m_pLineTable = nullptr;
    const char* m_pText2 = "";
    const char* m_pName = nullptr;
    int32_t m_index = -1;
    const GameCodeEntry* m_pFunc = nullptr;
    // Keeps the destructor away from the code list.
    bool m_keep = false;
    uint32_t m_codeFlags = 0;
    uint16_t m_localsCount = 0;
    uint16_t m_argsCount = 0;
    // What a call of the bytecode needs of its arguments object
    // (VM_CodeArgumentsUse): -1 not yet known, else a VMArgumentsUse.
    int8_t m_argumentsUse = -1;

private:
    bool m_onList = false;
};

// The interpreter's entry, installed when the interpreter starts.
using VMExecuteRoutine = void (*)(CCode* code, CInstance* self, CInstance* other, RValue* result, QVObjectBase* locals,
                                  int argc, RValue* args, int flags, QVObjectBase* callee);
// The same entry for code run with no arguments, as every event's is:
// the interpreter's shorter way in. Without one, such code goes through the
// entry above.
using VMExecutePlainRoutine = void (*)(CCode* code, CInstance* self, CInstance* other, RValue* result, int flags);
void Code_SetVMExecute(VMExecuteRoutine routine, VMExecutePlainRoutine plain = nullptr);

// Bytecode runs, for the frame profiler: called around each bytecode run of
// Code_Execute while the profiler is on (category 1, the record's index).
struct CodeProfilerHooks {
    bool (*enabled)() = nullptr;
    // Where the answer lies, read in place of enabled when set: every event
    // of every instance asks.
    const bool* enabledAt = nullptr;
    void (*begin)(int category, int id) = nullptr;
    void (*end)() = nullptr;
};
void Code_SetProfilerHooks(const CodeProfilerHooks& hooks);
const CodeProfilerHooks& Code_ProfilerHooks();

// The code of the running game: the data image's CODE chunk, and the
// compiled routines when the game runs compiled code (then no bytecode is read).
void Code_SetImage(const CodeImageInfo* image);
const CodeImageInfo* Code_GetImage();
void Code_SetCompiledCode(const GameCodeEntry* table, int count);
bool Code_IsCompiled();
int Code_CompiledCount();
const GameCodeEntry* Code_CompiledEntry(int index);
// True when the data image carries a CODE chunk.
bool Code_HasBytecode();
uint32_t Code_EntryCount();
// Checks the bytecode of every CODE entry (VM_CheckCode, from its start)
// against the limits, so that no instruction of the image can read past its
// code or name something that is not there. On refusal error holds "Bytecode
// of NAME refused: REASON" and the result is false.
struct VMCodeLimits;
bool Code_CheckBytecode(const VMCodeLimits& limits, char* error, size_t errorSize);

// Cleared by "-oldexec": then no event code, creation code or bytecode script runs.
void Code_SetExecutionEnabled(bool enabled);
bool Code_ExecutionEnabled();

int Code_Add(int index, bool flag);
CCode* Code_Get(int position);
int Code_TableCount();
int Code_TableCapacity();
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags);
bool Code_ExecuteReportErrors(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags);
bool Code_ExecuteForScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags);

void* Code_AllocMemory(size_t size);
void* Code_ReallocMemory(void* block, size_t size);
void Code_FreeMemory(void* block);
// The code module's shutdown hook; it does nothing.
void Code_Shutdown();
// Deletes the records of the code table and empties it, before the chunks are
// read again and at free-all.
void Code_FreeTable();

// The global code list: every record built with an index of 0 or more, newest first.
CCode* Code_ListHead();
int Code_ListCount();

// Source text of a code index from the debug file, null when absent.
const char* Code_DebugText(int index);
