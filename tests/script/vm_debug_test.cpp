// The interpreter's debugging support: the breakpoint table and the words it
// patches, stepping into, over and out of scripts in the debugging loop, and
// the state writers' byte layouts.
#include "script/vm_debug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asm/asm_image.h"
#include "data/buffer/buffer.h"
#include "data/buffer/debug_writers.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/script.h"
#include "script_fakes.h"

namespace {

// Runs real assembled programs under the interpreter's debugging support. Load gives each code
// record source text and a line table, Address turns a code name and byte offset into a breakpoint
// address, and RunDebug executes a code by name. Breakpoints, hooks and step state are global to
// the VM, so TearDown has to put them back for the next test.
class DebugTest : public scripttest::ScriptTest {
protected:
    void SetUp() override {
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        Variable_SetGlobalObject(nullptr);
        warm->AddReal("a", 1, 0);
        warm->AddReal("b", 1, 0);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();
        ScriptTest::SetUp();
        VM_Init();
    }
    void TearDown() override {
        // Breakpoint entries hold addresses inside the code buffers of program_, so the table is
        // emptied while that program is still loaded.
        VM_ClearBreakpoints();
        VM_SetHooks(VMHooks());
        // A mode of -1 means no step is in progress; a leftover mode or request would make the
        // next test stop where it expects to run on.
        g_VMState.stepMode = -1;
        g_VMState.stepRequest = 0;
        self_.reset();
        program_.reset();
        // Walks the whole table by slot up to its capacity, after the instance and program are
        // gone and before the pool and VM are shut down.
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        VM_Shutdown();
        ScriptTest::TearDown();
    }

    // Loads a program and gives every code record its own copy of the
    // program text and a line table, as the debug file would.
    bool Load(const std::string& text) {
        // Replaces any earlier program. On a load error the test is marked as failed and false
        // comes back, which callers turn into an early exit with ASSERT_TRUE.
        program_ = std::make_unique<AsmImage>();
        std::string error;
        if (!program_->Load(text, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        texts_.clear();
        const AsmModule& module = program_->Module();
        // Scripts run through code records of their own.
        std::vector<std::pair<CCode*, size_t>> records;
        for (size_t i = 0; i < program_->Codes().size(); ++i)
            records.emplace_back(program_->Codes()[i], i);
        for (size_t s = 0; s < module.scripts.size(); ++s) {
            CScript* script = Script_Data(static_cast<int>(s));
            // A script whose record is the very one in Codes() is already listed, so only separate
            // records are added; the index stays that of the script's code in the module, which
            // selects the right line table below.
            if (script != nullptr && script->GetCode() != nullptr &&
                script->GetCode() != program_->Codes()[static_cast<size_t>(module.scripts[s].code)])
                records.emplace_back(script->GetCode(), static_cast<size_t>(module.scripts[s].code));
        }
        // Each m_pText points into a string of this vector. Without the reserve, growth could move
        // the strings and leave earlier pointers dangling.
        texts_.reserve(records.size());
        for (auto [code, i] : records) {
            // One copy per record means that two codes from the same source still have different
            // text pointers.
            texts_.push_back(module.source);
            code->m_pText = texts_.back().c_str();
            auto* table = new VMBuffer;
            // The table borrows the module's line pairs instead of copying them, so it is valid
            // only as long as program_ is. The size is in bytes, not pairs.
            table->m_pBuffer = reinterpret_cast<const uint8_t*>(module.codes[i].lines.data());
            table->m_size = static_cast<int32_t>(module.codes[i].lines.size() * sizeof(VMLinePair));
            // The record's earlier table is deleted before the new one is stored; deleting a null
            // pointer does nothing.
            delete code->m_pLineTable;
            code->m_pLineTable = table;
        }
        self_ = std::make_unique<CInstance>(100001, 0, program_->InstanceSlots());
        return true;
    }

    // Scripts are looked up first because they run through their own code record: a breakpoint
    // placed in the program's record of the same name would patch words that the call doesn't
    // execute. The position is a byte offset, and a test may pass one that is out of range on
    // purpose.
    uint8_t* Address(const std::string& code, int position) {
        const AsmModule& module = program_->Module();
        for (size_t s = 0; s < module.scripts.size(); ++s) {
            if (module.scripts[s].name == code)
                return const_cast<uint8_t*>(Script_Data(static_cast<int>(s))->GetCode()->m_pVM->m_pBuffer) + position;
        }
        return const_cast<uint8_t*>(program_->Code(code)->m_pVM->m_pBuffer) + position;
    }

    // Runs the code with self_ as both instances and no arguments. The result is made undefined
    // first so that the release at the end is valid whatever the code returns.
    void RunDebug(const std::string& name) {
        RValue result;
        RValue_InitUndefined(&result);
        VM_Execute(program_->Code(name), self_.get(), self_.get(), &result, nullptr, 0, nullptr, 0, nullptr);
        RValue_Release(&result);
    }

    std::unique_ptr<AsmImage> program_;
    std::unique_ptr<CInstance> self_;
    std::vector<std::string> texts_;
};

// Each round adds two one-word instructions, 8 bytes in all, so Many(150) has 300 instructions and
// instruction i sits at byte 4 * i.
std::string Many(int count) {
    std::string text = ".code many\n";
    for (int i = 0; i < count; ++i)
        text += "    push.e 1\n    popz.i\n";
    return text;
}

TEST_F(DebugTest, BreakpointsAreSetOnceAndAtMost255) {
    ASSERT_TRUE(Load(Many(150)));
    uint8_t* first = Address("many", 0);
    VM_AddBreakpoint(first);
    VM_AddBreakpoint(first);
    EXPECT_EQ(VM_BreakpointCount(), 1);
    // Entry 0 is taken by the first address, so i = 1 to 254 fill entries 1 to 254 and the adds
    // from i = 255 on are dropped without effect.
    for (int i = 1; i < 300; ++i)
        VM_AddBreakpoint(Address("many", 4 * i));
    EXPECT_EQ(VM_BreakpointCount(), 255);
    EXPECT_EQ(VM_GetBreakpoint(254).address, Address("many", 4 * 254));
    EXPECT_EQ(VM_GetBreakpoint(255).address, nullptr);
    // Removing an address without an entry changes nothing; removing frees its entry.
    VM_RemoveBreakpoint(Address("many", 4 * 280));
    EXPECT_EQ(VM_BreakpointCount(), 255);
    VM_RemoveBreakpoint(Address("many", 4 * 3));
    EXPECT_EQ(VM_BreakpointCount(), 254);
    // The freed entry stays in place as a null address and the later ones don't move down, so an
    // index keeps naming the same breakpoint.
    EXPECT_EQ(VM_GetBreakpoint(3).address, nullptr);
    // This address was refused while the table was full; now it goes into the gap at entry 3.
    VM_AddBreakpoint(Address("many", 4 * 290));
    EXPECT_EQ(VM_GetBreakpoint(3).address, Address("many", 4 * 290));
    VM_ClearBreakpoints();
    EXPECT_EQ(VM_BreakpointCount(), 0);
}

TEST_F(DebugTest, OnlyInstructionAddressesOfKnownCodeAreTaken) {
    // The push takes 4 bytes plus an 8-byte double, so conv is at 12, ret at 16 and the code ends
    // at 20.
    ASSERT_TRUE(Load(".code main\n push.d 2.5\n conv.d.v\n ret.v\n"));
    uint8_t outside[8] = {};
    VM_AddBreakpoint(Address("main", 4));   // inside push.d's operand
    VM_AddBreakpoint(Address("main", 2));   // not on a word
    VM_AddBreakpoint(Address("main", 20));  // past the end
    VM_AddBreakpoint(outside);
    VM_AddBreakpoint(nullptr);
    EXPECT_EQ(VM_BreakpointCount(), 0);
    VM_AddBreakpoint(Address("main", 12));  // conv
    EXPECT_EQ(VM_BreakpointCount(), 1);
}

TEST_F(DebugTest, ArmingAndDisarmingRestoreTheCodeExactly) {
    ASSERT_TRUE(Load(Many(8)));
    CCode* code = program_->Code("many");
    // A copy of the code bytes before any patching, compared at the end with what the arm and
    // disarm rounds leave behind.
    std::vector<uint8_t> before(code->m_pVM->m_pBuffer, code->m_pVM->m_pBuffer + code->m_pVM->m_size);
    VM_AddBreakpoint(Address("many", 0));
    VM_AddBreakpoint(Address("many", 8));
    VM_ArmBreakpoints();
    EXPECT_EQ(VM_ReadWord(Address("many", 0)), VM_BREAK_WORD);
    EXPECT_EQ(VM_ReadWord(Address("many", 8)), VM_BREAK_WORD);
    // Only the word at the breakpoint is patched; the next instruction keeps its own.
    EXPECT_NE(VM_ReadWord(Address("many", 4)), VM_BREAK_WORD);
    VM_DisarmBreakpoints();
    // Two entries set and removed in between, one set again, another added.
    VM_RemoveBreakpoint(Address("many", 0));
    VM_RemoveBreakpoint(Address("many", 8));
    VM_AddBreakpoint(Address("many", 16));
    VM_AddBreakpoint(Address("many", 8));
    VM_ArmBreakpoints();
    // Arming twice must not save the break word as if it were the original instruction. If it did,
    // disarming would write the break word back and the final comparison would fail.
    VM_ArmBreakpoints();
    EXPECT_EQ(VM_ReadWord(Address("many", 16)), VM_BREAK_WORD);
    EXPECT_NE(VM_ReadWord(Address("many", 0)), VM_BREAK_WORD);
    VM_DisarmBreakpoints();
    std::vector<uint8_t> after(code->m_pVM->m_pBuffer, code->m_pVM->m_pBuffer + code->m_pVM->m_size);
    EXPECT_EQ(after, before);
}

// ---- Stepping ----

struct Stops {
    std::vector<std::string> at;  // "code:line" of each stop
    std::vector<int> then;        // the step mode to take at each stop (-1: resume)
};
// Global because the hook lambdas capture nothing. Each stepping test assigns a new value before
// it runs.
Stops g_stops;

int LineOf(VMCallFrame* frame) {
    // The line entry found for the bytecode position leads to a place in the source text, and the
    // line number is worked out from that text.
    return VM_GetLineNumber(VM_FindLineEntry(frame->lineTable, frame->position), frame->sourceText, nullptr);
}

void InstallDebugger() {
    VMHooks hooks;
    hooks.debuggerAttached = [] { return true; };
    // Stands in for the user at a pause: it notes where the current frame stopped, then starts the
    // next planned step or returns to let the code run on. Modes are 0 for into, 1 for over and 2
    // for out.
    hooks.debugWaitWhilePaused = [] {
        VMCallFrame* frame = g_VMState.currentFrame;
        g_stops.at.push_back(std::string(frame->codeName) + ":" + std::to_string(LineOf(frame)));
        size_t n = g_stops.at.size() - 1;
        int mode = n < g_stops.then.size() ? g_stops.then[n] : -1;
        if (mode >= 0) VM_BeginStep(frame, mode);
    };
    VM_SetHooks(hooks);
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts)
        text += (text.empty() ? "" : " ") + p;
    return text;
}

// Line numbers are lines of this text (the first line is 1).
const char* const kSteps =
    ".code main\n"            // 1
    "    push.e 1\n"          // 2
    "    popz.i\n"            // 3
    "    call.i helper, 0\n"  // 4
    "    popz.v\n"            // 5
    "    push.e 2\n"          // 6
    "    popz.i\n"            // 7
    ".script helper\n"        // 8
    "    push.e 5\n"          // 9
    "    popz.i\n"            // 10
    "    push.e 6\n"          // 11
    "    conv.i.v\n"          // 12
    "    ret.v\n";            // 13

TEST_F(DebugTest, StepOverACallBreaksAtTheNextLineOfTheSameCode) {
    ASSERT_TRUE(Load(kSteps));
    InstallDebugger();
    g_stops = Stops{{}, {1, 1}};
    VM_AddBreakpoint(Address("main", 8));  // the call
    VM_ArmBreakpoints();
    RunDebug("main");
    VM_DisarmBreakpoints();
    EXPECT_EQ(Joined(g_stops.at), "main:4 main:5 main:6");
}

TEST_F(DebugTest, StepIntoEntersTheScript) {
    ASSERT_TRUE(Load(kSteps));
    InstallDebugger();
    g_stops = Stops{{}, {0, 0}};
    VM_AddBreakpoint(Address("main", 8));
    VM_ArmBreakpoints();
    RunDebug("main");
    VM_DisarmBreakpoints();
    EXPECT_EQ(Joined(g_stops.at), "main:4 helper:9 helper:10");
}

TEST_F(DebugTest, StepOutBreaksInTheCallerAfterTheCall) {
    ASSERT_TRUE(Load(kSteps));
    InstallDebugger();
    g_stops = Stops{{}, {2}};
    VM_AddBreakpoint(Address("helper", 4));  // popz.i of line 10
    VM_ArmBreakpoints();
    RunDebug("main");
    VM_DisarmBreakpoints();
    EXPECT_EQ(Joined(g_stops.at), "helper:10 main:5");
}

TEST_F(DebugTest, AStepRequestBreaksAtOnceAndEndsTheStep) {
    ASSERT_TRUE(Load(kSteps));
    InstallDebugger();
    g_stops = Stops{};
    // No breakpoint is set here, so the request alone causes the stop at the first instruction.
    // The hook has no mode to take, so no new step begins and the mode is still -1 afterwards.
    g_VMState.stepRequest = 1;
    RunDebug("main");
    EXPECT_EQ(Joined(g_stops.at), "main:2");
    EXPECT_EQ(g_VMState.stepRequest, 0);
    EXPECT_EQ(g_VMState.stepMode, -1);
}

// Calls VM_StepTest on a hand-made frame, without running code, and varies line, call depth and
// source text one after another for each step mode.
TEST_F(DebugTest, StepTestRules) {
    ASSERT_TRUE(Load(kSteps));
    const char* textA = "a\nb\n";
    const char* textB = "c\nd\n";
    VMBuffer table;
    VMLinePair pairs[2] = {{0, 0}, {8, 2}};
    table.m_pBuffer = reinterpret_cast<const uint8_t*>(pairs);
    table.m_size = sizeof pairs;
    VMCallFrame frame = {};
    frame.lineTable = &table;
    frame.sourceText = textA;
    frame.position = 4;  // line 1
    g_VMState.stepTargetText = textA;
    g_VMState.stepTargetDepth = 1;
    g_VMState.stepStartLine = 1;
    for (int mode : {0, 1, 2}) {
        g_VMState.stepMode = mode;
        frame.callDepth = 0;
        // Same text, same line: never.
        EXPECT_FALSE(VM_StepTest(&frame)) << mode;
        frame.position = 12;  // line 2
        // A new line in the same text at a shallower depth stops steps into and over, but not a
        // step out.
        EXPECT_EQ(VM_StepTest(&frame), mode != 2) << mode;
        frame.callDepth = 2;
        // Depth 2 is deeper than the target of 1, as in a recursive call, so only a step into
        // stops.
        EXPECT_EQ(VM_StepTest(&frame), mode == 0) << mode;
        frame.sourceText = textB;
        frame.callDepth = 1;
        // Another text at the target depth stops every mode, which is how a return to the caller
        // is noticed.
        EXPECT_TRUE(VM_StepTest(&frame)) << mode;
        frame.sourceText = nullptr;
        // A frame without source text has no line to show, so it never counts as a stop.
        EXPECT_FALSE(VM_StepTest(&frame)) << mode;
        // Puts text and position back for the next mode; the depth is set again at the top of the
        // loop.
        frame.sourceText = textA;
        frame.position = 4;
    }
    g_VMState.stepMode = -1;
    EXPECT_FALSE(VM_StepTest(&frame));
}

// ---- State writers ----

// Expected bytes, built field by field.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U32(uint32_t v) { return Raw(&v, 4); }
    Bytes& S32(int32_t v) { return Raw(&v, 4); }
    Bytes& F64(double v) { return Raw(&v, 8); }
    Bytes& U64(uint64_t v) { return Raw(&v, 8); }
    Bytes& Text(const char* t) {
        // The length counts the closing zero: "hey" is written as 4 followed by 4 bytes.
        U32(static_cast<uint32_t>(std::strlen(t) + 1));
        return Raw(t, std::strlen(t) + 1);
    }
    Bytes& Raw(const void* p, size_t n) {
        auto* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
        return *this;
    }
    Bytes& RealValue(double d) { return U32(VALUE_REAL).F64(d); }
};

std::vector<uint8_t> Written(IBuffer* buffer) {
    // Stops at the write position, not the buffer's size, so unused space and bytes from earlier
    // writes are left out.
    return std::vector<uint8_t>(buffer->Data(), buffer->Data() + buffer->Position());
}

class WriterTest : public DebugTest {
protected:
    void SetUp() override {
        DebugTest::SetUp();
        // Starts at 16 bytes and relies on growth: the full 10 by 10 grid alone writes 12 + 100 *
        // 12 = 1212 bytes.
        buffer_ = new IBuffer(16, eBuffer_Grow, 1);
    }
    void TearDown() override {
        delete buffer_;
        // Structures added by a test belong to the global pools, so they are freed here, before
        // the base class shuts the VM down.
        DS_FreeAll();
        Debug_SetDrawStateSource(nullptr);
        DebugTest::TearDown();
    }
    std::vector<uint8_t> Take() {
        std::vector<uint8_t> bytes = Written(buffer_);
        // Rewinding makes the next write start at 0, so each check sees only its own bytes.
        buffer_->Seek(0, 0);
        return bytes;
    }
    IBuffer* buffer_ = nullptr;
};

TEST_F(WriterTest, ValuesByKind) {
    RValue v;
    RValue_InitReal(&v, 2.5);
    Debug_WriteValue(&v, buffer_);
    EXPECT_EQ(Take(), Bytes().U32(0).F64(2.5).b);

    // The mark is a high bit in the kind. It is written out with the kind, while the payload is
    // still treated as a real.
    v.kind = VALUE_REAL | KIND_MARK_DS_LIST;
    Debug_WriteValue(&v, buffer_);
    EXPECT_EQ(Take(), Bytes().U32(0x40000000u).F64(2.5).b);

    // A bool keeps its own kind number, but its payload is an 8-byte double, not an integer.
    RValue_InitBool(&v, true);
    Debug_WriteValue(&v, buffer_);
    EXPECT_EQ(Take(), Bytes().U32(13).F64(1).b);

    RValue_InitString(&v, "hey");
    Debug_WriteValue(&v, buffer_);
    EXPECT_EQ(Take(), Bytes().U32(1).Text("hey").b);
    RValue_Release(&v);

    // Builds a string value with no string behind it by hand; the writer puts the text "<null>" in
    // its place.
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_STRING;
    Debug_WriteValue(&v, buffer_);
    EXPECT_EQ(Take(), Bytes().U32(1).Text("<null>").b);

    RValue_InitInt32(&v, -7);
    Debug_WriteValue(&v, buffer_);
    EXPECT_EQ(Take(), Bytes().U32(7).S32(-7).b);

    RValue_InitInt64(&v, -2);
    Debug_WriteValue(&v, buffer_);
    EXPECT_EQ(Take(), Bytes().U32(10).U64(0xfffffffffffffffeull).b);

    RValue_InitPointer(&v, &v);
    Debug_WriteValue(&v, buffer_);
    EXPECT_EQ(Take(), Bytes().U32(3).U64(reinterpret_cast<uintptr_t>(&v)).b);

    // Undefined has no payload, so only the 4-byte kind is written.
    RValue_InitUndefined(&v);
    Debug_WriteValue(&v, buffer_);
    EXPECT_EQ(Take(), Bytes().U32(5).b);
}

// A window holds at most 50 entries: from 10 of 120 it is cut to 50, from 100 only 20 are left,
// and past the end it is empty. A negative start asks for everything, which works for 30 or 50
// entries but gives none for 120. The start is corrected in place to 0 if negative.
TEST_F(WriterTest, RangeWindows) {
    const struct {
        int32_t total;
        int32_t start;
        int32_t count;
        int32_t startAfter;
    } cases[] = {
        {120, -1, 0, 0}, {120, 100, 20, 100}, {120, 10, 50, 10}, {120, 130, 0, 130}, {30, -1, 30, 0}, {50, -5, 50, 0},
    };
    for (const auto& c : cases) {
        int32_t start = c.start;
        EXPECT_EQ(Debug_WriteRange(buffer_, c.total, &start), c.count);
        EXPECT_EQ(start, c.startAfter);
        EXPECT_EQ(Take(), Bytes().U32(static_cast<uint32_t>(c.total)).U32(static_cast<uint32_t>(c.count)).b);
    }
}

TEST_F(WriterTest, DataStructureWindows) {
    auto* list = new CDS_List();
    int32_t listId = DS_Lists.Add(list);
    auto* stack = new CDS_Stack();
    int32_t stackId = DS_Stacks.Add(stack);
    auto* queue = new CDS_Queue();
    int32_t queueId = DS_Queues.Add(queue);
    auto* priority = new CDS_Priority();
    int32_t priorityId = DS_Priorities.Add(priority);
    for (int i = 0; i < 3; ++i) {
        RValue v;
        RValue_InitReal(&v, 10 + i);
        list->Add(&v);
        stack->Push(&v);
        queue->Enqueue(&v);
        RValue p;
        RValue_InitReal(&p, 0.5 * i);
        priority->Add(&v, &p);
    }
    // Drops the oldest value, 10, so the queue holds 11 and 12 and a window from 1 has only 12.
    queue->Dequeue();

    Debug_WriteDSList(buffer_, listId, 1);
    EXPECT_EQ(Take(), Bytes().U32(3).U32(2).RealValue(11).RealValue(12).b);
    Debug_WriteDSList(buffer_, listId, 130);
    EXPECT_EQ(Take(), Bytes().U32(3).U32(0).b);
    Debug_WriteDSStack(buffer_, stackId, 0);
    // The stack is written from the top, so start 0 is the last value pushed and start 2 the
    // first.
    EXPECT_EQ(Take(), Bytes().U32(3).U32(3).RealValue(12).RealValue(11).RealValue(10).b);
    Debug_WriteDSStack(buffer_, stackId, 2);
    EXPECT_EQ(Take(), Bytes().U32(3).U32(1).RealValue(10).b);
    Debug_WriteDSQueue(buffer_, queueId, 1);
    EXPECT_EQ(Take(), Bytes().U32(2).U32(1).RealValue(12).b);
    Debug_WriteDSPriority(buffer_, priorityId, -1);
    // Each entry is a tagged value followed by its priority as a bare double without a kind.
    EXPECT_EQ(Take(), Bytes().U32(3).U32(3).RealValue(10).F64(0).RealValue(11).F64(0.5).RealValue(12).F64(1.0).b);
    // A missing structure: one u32 of all ones.
    for (auto writer :
         {Debug_WriteDSList, Debug_WriteDSStack, Debug_WriteDSQueue, Debug_WriteDSPriority, Debug_WriteDSGrid}) {
        writer(buffer_, 99, 0);
        EXPECT_EQ(Take(), Bytes().U32(4294967295u).b);
        writer(buffer_, -1, 0);
        EXPECT_EQ(Take(), Bytes().U32(4294967295u).b);
    }
    // A destroyed id must read as missing, just like one that was never handed out.
    DS_Lists.Destroy(listId);
    Debug_WriteDSList(buffer_, listId, 0);
    EXPECT_EQ(Take(), Bytes().U32(4294967295u).b);
}

TEST_F(WriterTest, GridWindows) {
    auto* big = new CDS_Grid(30, 20);
    int32_t bigId = DS_Grids.Add(big);
    Debug_WriteDSGrid(buffer_, bigId, -1);
    // The header is width, height and the number of columns that follow. With 600 cells a request
    // for the whole grid gets no columns, while the 100-cell grid below is written in full.
    EXPECT_EQ(Take(), Bytes().U32(30).U32(20).U32(0).b);

    auto* grid = new CDS_Grid(10, 10);
    int32_t id = DS_Grids.Add(grid);
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            RValue v;
            RValue_InitReal(&v, x * 100 + y);
            // The value encodes the cell, so column 7, row 3 holds 703 and swapped axes would show
            // up in the bytes.
            grid->SetCell(x, y, &v);
        }
    }
    Bytes all;
    all.U32(10).U32(10).U32(10);
    // Cells go out column by column, with y running fastest.
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y)
            all.RealValue(x * 100 + y);
    }
    Debug_WriteDSGrid(buffer_, id, -1);
    EXPECT_EQ(Take(), all.b);

    Bytes one;
    one.U32(10).U32(10).U32(1);
    for (int y = 0; y < 10; ++y)
        one.RealValue(700 + y);
    Debug_WriteDSGrid(buffer_, id, 7);
    EXPECT_EQ(Take(), one.b);
    // A column past the grid reads nothing.
    Debug_WriteDSGrid(buffer_, id, 10);
    EXPECT_EQ(Take(), Bytes().U32(10).U32(10).U32(0).b);
}

TEST_F(WriterTest, CountsAndDrawState) {
    DS_Lists.Add(new CDS_List());
    DS_Lists.Add(new CDS_List());
    DS_Grids.Add(new CDS_Grid(1, 1));
    Debug_WriteDSCounts(buffer_);
    // Six counts in a fixed order, with lists first and grids last.
    EXPECT_EQ(Take(), Bytes().U32(2).U32(0).U32(0).U32(0).U32(0).U32(1).b);

    Debug_WriteDrawState(buffer_, false);
    EXPECT_EQ(Take(), Bytes().U32(0).b);
    // The source fills in distinct values, so a state written in the wrong place would be caught.
    Debug_SetDrawStateSource([](uint32_t states[32], uint32_t* colour, uint32_t* alpha, uint32_t* mode3D) {
        for (uint32_t i = 0; i < 32; ++i)
            states[i] = i * 3;
        *colour = 0x00ff8040u;
        *alpha = 128;
        *mode3D = 1;
        return true;
    });
    Debug_WriteDrawState(buffer_, true);
    Bytes expected;
    // 35 is the number of words that follow: 32 states, then colour, alpha and the 3D mode. With
    // false, the block above is a single zero count.
    expected.U32(35);
    for (uint32_t i = 0; i < 32; ++i)
        expected.U32(i * 3);
    expected.U32(0x00ff8040u).U32(128).U32(1);
    EXPECT_EQ(Take(), expected.b);
}

}  // namespace
