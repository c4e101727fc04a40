// The bytecode interpreter: its global state, the frame of one VM_Execute,
// the interpreter stack with its call records, the instruction loop and the
// handlers of calls, returns, branches and stack operations.
//
// Stack layout
// ------------
// Each VM_Execute owns one stack block (a memory-manager block, 16384 bytes
// at first, 16384 more per growth). The stack grows downward from the end of
// the block; sp is the address of the top slot. Slots keep the sizes of the
// bytecode format, so bytecode runs unchanged:
//
//   .i .f .b   4 bytes   the 32-bit integer, float or boolean
//   .s         4 bytes   a string handle (VM_StringHandle*): 0 is the null
//                        reference, any other value names a live handle that
//                        owns one count of an RValueString
//   .d .l      8 bytes   the double or 64-bit integer
//   .v        16 bytes   a whole RValue (8-byte payload, flags, kind)
//
// sp is a multiple of 4 only, so 8- and 16-byte slots may be misaligned:
// every slot is read and written with memcpy. Call records and with-records
// are native structs, also copied in and out with memcpy.
//
//   block end ->  +--------------------------------+
//                 | 16 spare bytes                 |
//                 | argument n-1 ... argument 0    |  VM_Execute's arguments, 16 bytes
//                 +--------------------------------+  each, first argument lowest
//                 | base VMCallRecord              |  all null but the argument count,
//                 |                                |  call record distance -1
//   start sp  ->  +--------------------------------+
//                 | slots of the frame's own code  |
//                 | argument c-1 ... argument 0    |  pushed by the caller before call
//                 +--------------------------------+
//                 | VMCallRecord of the call       |  written by DoCallScript
//                 +--------------------------------+
//                 | slots of the callee            |
//                 | VMWithRecord                   |  written by pushenv, removed by popenv
//                 | ...                            |
//   sp        ->  +--------------------------------+
//                 | free (at least 1024 bytes after every push and call)
//   block start-> +--------------------------------+
//
// Script arguments are handed over as 16-byte values whose address must be
// 8-aligned for the routines that read them; when the caller's sp is not, the
// arguments are first moved down by 4 bytes (the record keeps the shift, so
// that the result still lands where the last argument was).
//
// Call records hold pointers to the caller's record and argument array as
// distances from the block's end: growing the stack copies the old block to
// the upper end of the new one, so only those distances stay valid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/console.h"
#include "script/bytecode.h"
#include "script/rvalue.h"

class CCode;
class CInstance;
class CScript;
struct QVObjectBase;
class VMBuffer;
struct BuiltinFunction;
struct RValueString;

// The chain of active calls that error reports print as "called from".
// Lives in the native stack frame of whoever pushed it.
struct CallStackEntry {
    CallStackEntry* next;
    const void* name;  // a BuiltinFunction (its first field is the name) or a routine name
    int line;
};

struct VMCallFrame {
    VMCallFrame* inner;  // the frame of a nested VM_Execute while one runs
    VMCallFrame* outer;  // the frame that was current when this one began
    uint8_t* stack;      // the stack block
    bool localsSupplied;
    QVObjectBase* locals;
    CInstance* self;
    CInstance* other;
    const uint8_t* code;  // the first word of the running blob
    uint8_t* callRecord;  // the innermost VMCallRecord on this frame's stack
    VMBuffer* bytecode;
    const char* codeName;
    VMBuffer* lineTable;
    const char* sourceText;
    int32_t stackSize;
    int32_t position;   // of the next instruction
    int32_t callDepth;  // script calls active in this frame
    int32_t codeLength;
    int32_t instructionPosition;  // of the instruction being executed

    // The lowest address the running call level may pop to (its call record),
    // and the starting stack pointer of the frame (its base record).
    uint8_t* stackLimit;
    uint8_t* stackStart;
    // The code record whose bytecode runs (for the profiler and the listing).
    CCode* codeRecord;
    // Set by a runtime error: no more instructions run and the frame's
    // script calls are unwound.
    bool ending;
    // The locals object is made when first needed (VM_FrameLocals), with
    // this many slots.
    int32_t localsCount;
    // Arguments VM_Execute copied to the end of the block, each holding its
    // own reference; released when the frame ends.
    int32_t ownedArgCount;
    // The profiler was on when the frame began: its script calls open markers.
    bool profiling;
    // Set by the exception handler search on the call level that was running
    // an instruction when the search met the frame: the level's base (its
    // record), its code and the instruction. What that level still holds
    // is known only when the instruction's handler returns to the loop,
    // which then releases it.
    uint8_t* abandonedBase;
    VMBuffer* abandonedCode;
    int32_t abandonedPosition;
    // The ret or exit that ended the frame's own code, -1 none.
    int32_t endPosition;
};

// Placed by a script call directly below its arguments: what the return
// needs. The caller's bytecode, line table, source text and name come back
// from its code record.
struct VMCallRecord {
    CInstance* self;
    CInstance* other;
    QVObjectBase* locals;
    CCode* codeRecord;  // the caller's
    void* tryHandlers;
    int32_t position;
    int32_t argCount;           // the caller's argument count
    int32_t callRecordFromEnd;  // the caller's record, as a distance from the block's end; -1 none
    int32_t argsFromEnd;        // the caller's argument array, as a distance from the block's end; -1 none
    int32_t calleeArgCount;     // the arguments above this record
    int32_t localsCount;        // the caller's locals slot count
    uint8_t localsSupplied;
    uint8_t argShift;  // bytes the arguments were moved down to align them
    uint8_t profiled;  // a profiler marker was opened for the call
    uint8_t reserved;
    // The caller's translated form where the translated loop made the call,
    // valid while the code generation is still callerGeneration (0, never a
    // generation, for calls made otherwise).
    uint32_t callerGeneration;
    const void* callerOps;
};
static_assert(sizeof(VMCallRecord) % 8 == 0, "call records keep arguments above them aligned");

// The stack's share of a with block, placed by pushenv and removed by
// popenv. The block's state itself (saved self and other, the instances
// still to visit) lives in the interpreter's with-state table under the
// record's serial, so nothing that bytecode can write on the stack is ever
// taken for an instance or a block to free.
struct VMWithRecord {
    uint32_t magic;  // VM_WITH_RECORD_MAGIC
    uint32_t reserved;
    uint64_t serial;
};
constexpr uint32_t VM_WITH_RECORD_MAGIC = 0x48544957u;
static_assert(sizeof(VMWithRecord) % 4 == 0, "with-records keep the stack in whole words");

// The interpreter's global state. The quiet-errors byte (g_VMQuietErrors),
// the argument array and count (VM_Args, VM_ArgCount) and the current
// builtin entry (Builtin_Current) live beside the modules that read them.
struct VMState {
    uint8_t stepRequest;
    uint8_t objectRuntime;
    const char* stepTargetText;
    int32_t stepTargetDepth;
    // The debugger's step: -1 none, 0 into, 1 over, 2 out; the line the step
    // began on (-1 none).
    int32_t stepMode = -1;
    int32_t stepStartLine = -1;
    // De-duplication list of instances for with blocks.
    void** withList;
    int32_t withCount;
    int32_t withCapacity;
    uint8_t traceListing;  // list every code record that runs
    uint8_t traceCalls;    // "-trace": print every script and script call
    uint32_t branchCounter;
    VMCallFrame* currentFrame;
    QVObjectBase* scopeChainHead;
    CallStackEntry* callStack;
    uint32_t debugInstructionCounter;
    int64_t lastDebugTick;

    // The object runtime's exceptions: a thrown value in flight, the frame
    // that handles it and the stack address it resumes at.
    uint8_t exceptionInFlight;
    VMCallFrame* exceptionFrame;
    uint8_t* exceptionResume;
    RValue exceptionValue;

    // Nested VM_Execute calls, and the native stack address of the outermost.
    int32_t nativeDepth;
    uintptr_t nativeStackBase;
    // The nesting depth at which native recursion ran out of stack, 0 when it
    // has not: until that frame's VM_Execute returns, every recursive native
    // path returns at once.
    int32_t nativeOverflowDepth;
    // Local variable count the game declares (the locals object of VM_Execute).
    int32_t gameLocalCount;
};
extern VMState g_VMState;

// Limits that stop runaway recursion before it crashes: nested VM_Execute
// calls, native stack used by them, and the size of one frame's interpreter
// stack. Reaching one shows the code's name in a box captioned "Stack
// overflow..." and ends the frame normally (a call that would nest deeper
// does not run).
constexpr int32_t VM_MAX_NATIVE_DEPTH = 512;
constexpr uintptr_t VM_MAX_NATIVE_STACK = 4u << 20;
constexpr int32_t VM_MAX_STACK_SIZE = 4 << 20;
constexpr int32_t VM_STACK_STEP = 16384;
constexpr int32_t VM_STACK_MARGIN = 1024;

// What the interpreter needs of the layers above it; a null member is off.
struct VMHooks {
    // Runner_PumpMessages: called every 4096 branches.
    void (*pumpMessages)() = nullptr;
    // The frame profiler: markers of category 0 (builtins) and 1 (code records).
    bool (*profilerOn)() = nullptr;
    // Where profilerOn's answer lies, read in place of it when set: every
    // frame asks.
    const bool* profilerOnAt = nullptr;
    void (*profilerBegin)(int category, int id) = nullptr;
    void (*profilerEnd)() = nullptr;
    void (*profilerSuspend)() = nullptr;
    // The debugger link: attached, its periodic tick, the wait at a break.
    bool (*debuggerAttached)() = nullptr;
    // Where debuggerAttached's answer lies, read in place of it when set:
    // every frame asks.
    const bool* debuggerAttachedAt = nullptr;
    void (*debugTick)() = nullptr;
    void (*debugWaitWhilePaused)() = nullptr;
    // Breakpoint patching and the step test (true: break before this
    // instruction); when not installed, the interpreter's own breakpoint
    // table and step test (vm_debug.h) serve.
    void (*clearBreakpoints)() = nullptr;
    void (*armBreakpoints)() = nullptr;
    void (*disarmBreakpoints)() = nullptr;
    bool (*stepTest)(VMCallFrame* frame) = nullptr;
    // Timing_GetTime: microseconds.
    int64_t (*timeMicros)() = nullptr;
    // Extension_Call (function id, argument count, arguments, result).
    void (*extensionCall)(int id, int argc, RValue* args, RValue* result) = nullptr;
    // The debugger's string table of the running watch expression.
    const char* (*debugString)(int index) = nullptr;
    // The id of an instance, for error texts that name self by its id.
    int32_t (*instanceId)(CInstance* instance) = nullptr;
};
void VM_SetHooks(const VMHooks& hooks);
const VMHooks& VM_GetHooks();

// The game's string table (STRG): entry n's text, null for an entry whose
// offset is 0. The table belongs to the caller and outlives the run.
void VM_SetStringTable(const char* const* strings, int count);
int VM_StringCount();
const char* VM_String(int index, bool* found);

// String handles of ".s" slots. A handle owns one count of its record.
uint32_t VM_StringHandleNew(RValueString* record);
bool VM_StringHandleValid(uint32_t handle);
RValueString* VM_StringHandleGet(uint32_t handle);
// Frees the handle; its count passes to the caller.
RValueString* VM_StringHandleTake(uint32_t handle);
// Frees the handle and drops its count.
void VM_StringHandleRelease(uint32_t handle);
int VM_StringHandleCount();

// The load-time check of a code record's bytecode (VM_CheckCode) against
// the engine's tables: the string table, the builtin functions and
// variables, the scripts, and the variable slot counts the loader knows (a
// count below 0 is not checked). On refusal error holds "Bytecode of NAME
// refused: REASON" and the result is false.
bool VM_CheckCodeRecord(const CCode* code, int instanceSlots, int globalSlots, int localSlots, char* error,
                        size_t errorSize);

// The proven stacks of a blob, made now when it has none (VM_CheckCode with
// the engine's try hook); null when the blob is refused, with error
// holding "Bytecode of NAME refused: REASON".
const VMCodeShapes* VM_CodeShapes(VMBuffer* bytecode, const char* name, char* error, size_t errorSize);

// The exception handler search's side of the stack: the running level of a
// frame it meets is noted (its values are released when its instruction
// returns to the loop); a level that it ends or resumes at after ending the
// calls above it has its values released at once.
void VM_NoteAbandonedLevel(VMCallFrame* frame);
void VM_ReleaseLevel(VMCallFrame* frame);

// Dispatch of the instruction loop: computed goto where the compiler has it,
// or the portable switch. Both run the same handlers.
enum VMDispatch { VM_DISPATCH_GOTO, VM_DISPATCH_SWITCH };
void VM_SetDispatch(VMDispatch dispatch);
// The loops run the common forms of hot instructions inline; off, every
// instruction goes to its handler (the tests compare the two).
void VM_SetFastPaths(bool on);
VMDispatch VM_GetDispatch();
bool VM_HasComputedGoto();

// The pre-decoded form of a blob (made by the loops when fast paths are on).
// VM_CodeChanged marks every translation stale: called whenever words of
// loaded code are rewritten (breakpoints armed or disarmed).
struct VMTranslation;
void VM_FreeTranslation(VMTranslation* translation);
void VM_CodeChanged();

// Native routines that can recurse without bound (conversions calling
// toString, join, sort and map callbacks, accessors, JSON) ask this before
// going deeper. True when the native stack is nearly used up: the running
// frame then ends as at any stack overflow (the code's name in a box captioned
// "Stack overflow..."), and until it has ended every such path answers true,
// so the native calls unwind as for a thrown exception that nothing catches.
bool VM_NativeStackExhausted();
bool VM_NativeOverflowUnwinding();

void VM_Init();
void VM_Shutdown();
void VM_SetObjectRuntime(bool on);
void VM_SetGameLocalCount(int count);

// Runs the record's bytecode. The result value (when given) receives the
// value left on top of the stack. flags bit 0: self is linked in front of the
// scope chain; bit 1 (VM_EXECUTE_OWN_LOCALS): the given locals object is the
// run's own, freed when the run ends unless a function made during the run
// keeps it as its scope; bit 2 (VM_EXECUTE_OWN_ARGUMENTS): the callee is an
// arguments object that only this run reaches (VM_NewArgumentElements),
// freed with the locals.
void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, QVObjectBase* locals, int argc,
                RValue* args, int flags, QVObjectBase* callee);
// VM_Execute with no arguments, no locals and no callee, as every event's
// code runs.
void VM_ExecutePlain(CCode* code, CInstance* self, CInstance* other, RValue* result, int flags);
constexpr int VM_EXECUTE_OWN_LOCALS = 2;
constexpr int VM_EXECUTE_OWN_ARGUMENTS = 4;
void VM_Run(VMCallFrame* frame, RValue* out);

// What a call of a function's code needs of the arguments object that its
// first local holds. Code that reads that local (by a locals scope or a scope
// the stack gives), or that makes functions (whose calls may read it through
// their scope), needs the whole object; code that reads its arguments only
// through the argument scope needs their elements alone, and nothing else
// reaches them; other code needs nothing. While a debugger is attached every
// call gets the whole object.
enum VMArgumentsUse { VM_ARGUMENTS_NONE = 0, VM_ARGUMENTS_ELEMENTS = 1, VM_ARGUMENTS_OBJECT = 2 };
VMArgumentsUse VM_CodeArgumentsUse(CCode* code);
// The arguments of a call whose code needs the elements alone: the element
// store itself, size slots (at least argc), the first argc copies of the
// arguments and the rest undefined. The call's first local holds it with the
// flags VM_ARGUMENT_ELEMENTS_FLAGS where it would hold an arguments object
// (whose slot 1 is such a store); the argument scope reads either. No value
// a script stores carries these flags (copies drop the pointer-owner bit).
QVObjectBase* VM_NewArgumentElements(int size, int argc, const RValue* args);
constexpr uint32_t VM_ARGUMENT_ELEMENTS_FLAGS = RVFLAG_ENUMERABLE | RVFLAG_WRITABLE | RVFLAG_OWNS_POINTER;
void VM_RunDebug(VMCallFrame* frame, RValue* out, bool freeLocals);
uint8_t* VM_GrowStack(uint8_t* sp, VMCallFrame* frame);
// Grows the stack until bytes more fit below sp with the usual margin; false
// when it may not grow (the frame has then ended at the stack cap).
bool VM_EnsureRoom(uint8_t*& sp, VMCallFrame* frame, size_t bytes);
// The locals object of the running code, made on first use.
QVObjectBase* VM_FrameLocals(VMCallFrame* frame);
// Ends the innermost script call of the frame with the result real 0.
uint8_t* VM_PopFrame(uint8_t* sp, VMCallFrame* frame);
// Ends the frame: its loop stops at the next test and its script calls are
// unwound. Installed as the quiet-mode end of VM_FrameError.
void VM_EndFrame(VMCallFrame* frame);
// A runtime error of an instruction: VM_FrameError, after which nothing more
// of the frame runs, also when the error path returns (quiet mode, or a game
// that ends instead of the process).
void VM_FrameErrorEnd(VMCallFrame* frame, const char* format, ...) RUNNER_PRINTF(2, 3);
// True when the running call level has at least bytes on its stack; else the
// frame ends with a stack underflow error.
bool VM_StackHas(uint8_t* sp, VMCallFrame* frame, size_t bytes);
uint8_t* DoCallScript(CScript* script, int argc, uint8_t* sp, VMCallFrame* frame, QVObjectBase* locals,
                      QVObjectBase* callee);

// What the instructions need of the object runtime; installed when it starts.
// Without it its errors are runtime errors and its operations fail.
struct VMObjectRuntimeHooks {
    void (*throwReferenceError)(const char* text) = nullptr;
    void (*throwTypeError)(const char* text) = nullptr;
    // F_JS_ToObject: the object of a value; temporary when made for the caller,
    // who frees it.
    bool (*toObject)(RValue* value, QVObjectBase** object, bool* temporary) = nullptr;
    // JS_CreateArgumentsObject of a call's arguments to the function.
    QVObjectBase* (*createArguments)(QVObjectBase* function, int argc, RValue* args) = nullptr;
    void (*callGetter)(QVObjectBase* holder, QVObjectBase* accessor, RValue* out) = nullptr;
    void (*callSetter)(QVObjectBase* holder, QVObjectBase* accessor, RValue* value) = nullptr;
    // JS_ToString into a new string value.
    bool (*toString)(const RValue* value, RValue* out) = nullptr;
    // JS_GetValue, JS_GetOwnPropertyByValue, JS_CanPut, JS_Put (no throw), [[Delete]].
    void (*getValue)(QVObjectBase* object, RValue* out, const char* key) = nullptr;
    bool (*getOwnPropertyByValue)(QVObjectBase* object, const RValue* key, RValue* out) = nullptr;
    bool (*canPut)(QVObjectBase* object, const char* name) = nullptr;
    void (*put)(QVObjectBase* object, RValue* value, const char* key) = nullptr;
    bool (*deleteProperty)(QVObjectBase* object, const char* name) = nullptr;

    // The conversions and comparisons that the operators' object-runtime
    // forms use. Those returning int give a status: 0 done, 1 not
    // convertible, 2 a script exception in flight.
    // F_JS_ToPrimitive (hint 0: none).
    int (*toPrimitive)(RValue* out, RValue* value, int hint) = nullptr;
    // JS_ToNumber; JS_ToNumber of js_number.h when not installed.
    int (*toNumber)(RValue* out, RValue* value) = nullptr;
    bool (*toBoolean)(const RValue* value) = nullptr;
    // JS_ToInt32 and JS_ToUint32: out receives the number as a real.
    int (*toInt32)(RValue* out, RValue* value) = nullptr;
    int (*toUint32)(RValue* out, RValue* value) = nullptr;
    // JS_AbstractRelationalCompare: out receives what x < y gives (true,
    // false or undefined); JS_AbstractEquals; JS_StrictEquals.
    int (*relationalCompare)(RValue* out, RValue* x, RValue* y, bool leftFirst) = nullptr;
    int (*abstractEquals)(RValue* out, RValue* a, RValue* b) = nullptr;
    bool (*strictEquals)(const RValue* a, const RValue* b) = nullptr;
    // JS_GetProperty: out is left unset when the object has no such property.
    void (*getProperty)(QVObjectBase* object, RValue* out, const char* name) = nullptr;
    // Frees the try handlers left on a call record that ends.
    void (*freeTryHandlers)(void* head) = nullptr;
};
void VM_SetObjectRuntimeHooks(const VMObjectRuntimeHooks& hooks);
const VMObjectRuntimeHooks& VM_GetObjectRuntimeHooks();
// Throws the object runtime's ReferenceError (reference) or TypeError; a
// runtime error when the object runtime is not there.
void VM_ThrowOrFail(VMCallFrame* frame, bool reference, const char* text);
bool VM_ValueToObject(RValue* value, QVObjectBase** object, bool* temporary);

// Instruction handlers: (instruction word, stack pointer, operand, frame) -> new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t w, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame);
#define VM_SLOT(slot, Name, Handler) \
    uint8_t* Handler(uint32_t w, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame);
#include "script/opcodes.def"
extern const VMHandler VM_HandlerTable[VMOP_COUNT];

// Stack slot access.
inline void VM_Store(uint8_t* at, const void* value, size_t size) {
    std::memcpy(at, value, size);
}
template <typename T>
inline T VM_Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
