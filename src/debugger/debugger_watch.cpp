#include "debugger/debugger_watch.h"

#include <cstring>

#include "debugger/debug_request.h"
#include "debugger/debugger_link.h"
#include "runner/error_report.h"
#include "runner/instance.h"
#include "script/builtin_registry.h"
#include "script/bytecode.h"
#include "script/code.h"
#include "script/interpreter.h"
#include "script/script.h"
#include "script/variable.h"
#include "script/vm_debug.h"
#include "script/vm_error.h"

namespace {

int g_depth = 0;
const std::vector<std::string>* g_strings = nullptr;
uint32_t g_executed = 0;
bool g_stopped = false;

bool ReadPatches(DebugRequest& in, std::vector<std::pair<std::string, std::vector<uint32_t>>>* out) {
    // Each entry holds at least a text (5 bytes) and a count.
    uint32_t n = in.Count(9);
    for (uint32_t i = 0; i < n && in.Ok(); ++i) {
        std::string name(in.Text());
        uint32_t k = in.Count(4);
        std::vector<uint32_t> offsets;
        for (uint32_t j = 0; j < k && in.Ok(); ++j)
            offsets.push_back(in.U32());
        out->emplace_back(std::move(name), std::move(offsets));
    }
    return in.Ok();
}

uint32_t ReadWord(const std::vector<uint8_t>& code, size_t at) {
    uint32_t word = 0;
    std::memcpy(&word, code.data() + at, 4);
    return word;
}

void WriteWord(std::vector<uint8_t>* code, size_t at, uint32_t word) {
    std::memcpy(code->data() + at, &word, 4);
}

// The operand word after the instruction at o must lie in the code.
bool OperandInside(const std::vector<uint8_t>& code, uint32_t o) {
    return static_cast<uint64_t>(o) + 8 <= code.size();
}

// The scope a reference names, as far as the words say: the local and
// global pushes and a scope in the instruction's low half name their own; a
// scope taken from the stack is an instance's.
int32_t ReferenceScope(uint32_t instruction, uint32_t reference) {
    uint32_t opcode = VM_WordOpcode(instruction);
    if (opcode == VMOP_PushLocal) return SCOPE_LOCAL;
    if (opcode == VMOP_PushGlobal) return SCOPE_GLOBAL;
    if ((reference & VMREF_SCOPE_IN_WORD) == 0 || (reference & VMREF_INSTANCE_SCOPE) != 0) return SCOPE_SELF;
    int32_t scope = VM_WordLow16(instruction);
    return scope == SCOPE_GLOBAL || scope == SCOPE_LOCAL ? scope : SCOPE_SELF;
}

// Names become the ids of the game's own tables, each by the scope its
// reference names: in a game of the newer format a global, an instance
// variable and a local of the same name are different variables.
bool Patch(const DebugWatch& watch, const char* codeName, std::vector<uint8_t>* code) {
    for (const auto& [name, offsets] : watch.variables) {
        for (uint32_t o : offsets) {
            if (!OperandInside(*code, o)) return false;
            uint32_t word = ReadWord(*code, o + 4);
            int32_t id = Variable_FindOrAddIdInScope(name.c_str(), ReferenceScope(ReadWord(*code, o), word), codeName);
            WriteWord(code, o + 4, (word & 0xF0000000u) | (static_cast<uint32_t>(id) & 0x0FFFFFFFu));
        }
    }
    for (const auto& [name, offsets] : watch.functions) {
        int32_t id = -1;
        if (!Builtin_Find(name.c_str(), &id)) id = -1;
        for (uint32_t o : offsets) {
            if (!OperandInside(*code, o)) return false;
            WriteWord(code, o + 4, static_cast<uint32_t>(id));
        }
    }
    for (uint32_t o : watch.markers) {
        if (o < 4 || o > code->size()) return false;
        WriteWord(code, o - 4, kDebugWatchMarkerWord);
    }
    return true;
}

// The debugger's own break and step words (break with low half 0) have no
// place in an expression; they are refused rather than handed to the
// interpreter's break path, which expects to meet them only where it put them.
bool HasBreakWord(const std::vector<uint8_t>& code, int32_t length) {
    for (int32_t at = 0; at + 4 <= length; at += VM_InstructionLength(VM_ReadWord(code.data() + at))) {
        uint32_t w = VM_ReadWord(code.data() + at);
        if ((w >> 24) == 0xffu && (w & 0xffffu) == 0) return true;
    }
    return false;
}

bool Check(const std::vector<uint8_t>& code, int32_t length, int stringCount) {
    if (HasBreakWord(code, length)) return false;
    VMCodeLimits limits;
    limits.stringCount = VM_StringCount();
    limits.debugStringCount = stringCount;
    limits.builtinFunctionCount = Builtin_Count();
    limits.scriptCount = Script_Count();
    limits.extensionFunctionCount = -1;
    limits.builtinVariableCount = BuiltinVariable_Count();
    int32_t hook = -1;
    limits.tryHookFunction = Builtin_Find("@@try_hook@@", &hook) ? hook : -1;
    char reason[256];
    return VM_CheckCode(code.data(), length, 0, limits, reason, sizeof reason);
}

}  // namespace

bool Debug_ReadWatch(DebugRequest& in, DebugWatch* watch) {
    watch->id = in.U32();
    watch->expression = std::string(in.Text());
    uint32_t length = in.U32();
    const uint8_t* bytes = in.Bytes(length);
    if (bytes != nullptr) watch->bytecode.assign(bytes, bytes + length);
    if (!in.Ok()) return false;
    if (!ReadPatches(in, &watch->variables) || !ReadPatches(in, &watch->functions)) return false;
    uint32_t strings = in.Count(5);
    for (uint32_t i = 0; i < strings && in.Ok(); ++i)
        watch->strings.emplace_back(in.Text());
    uint32_t markers = in.Count(4);
    for (uint32_t i = 0; i < markers && in.Ok(); ++i)
        watch->markers.push_back(in.U32());
    return in.Ok();
}

void Debug_EvaluateWatch(const DebugWatch& watch, RValue* result) {
    RValue_Release(result);
    RValue_InitReal(result, 0.0);
    // Whole words, with room for a word past the end of an odd length.
    std::vector<uint8_t> code(watch.bytecode);
    auto length = static_cast<int32_t>(code.size());
    VMCallFrame* frame = g_VMState.currentFrame;
    bool ok = Patch(watch, frame != nullptr ? frame->codeName : nullptr, &code) && length % 4 == 0 &&
              Check(code, length, static_cast<int>(watch.strings.size()));
    if (ok && length > 0) {
        // Without running code a spare instance at (0, 0), in no list, is self
        // and other; it lives only as long as the watch, so the collector and
        // the game never hold it.
        CInstance* spare =
            frame == nullptr || frame->self == nullptr ? new CInstance(0.0f, 0.0f, 0, 0, false) : nullptr;
        CInstance* self = spare != nullptr ? spare : frame->self;
        CInstance* other = frame != nullptr && frame->other != nullptr ? frame->other : self;

        uint8_t quiet = g_VMQuietErrors;
        uint8_t occurred = g_VMErrorOccurred;
        bool showErrors = Runner_GetShowErrors();
        bool runnerOccurred = Runner_GetErrorOccurred();
        RValue lastError;
        RValue_InitReal(&lastError, 0.0);
        RValue_Assign(&lastError, Runner_ErrorLastValue());
        int32_t stepMode = g_VMState.stepMode;
        uint8_t stepRequest = g_VMState.stepRequest;
        const std::vector<std::string>* strings = g_strings;
        uint32_t executed = g_executed;
        bool stopped = g_stopped;

        g_VMQuietErrors = 1;
        g_VMErrorOccurred = 0;
        Runner_SetShowErrors(false);
        Runner_SetErrorOccurred(false);
        g_VMState.stepMode = -1;
        g_VMState.stepRequest = 0;
        g_strings = &watch.strings;
        g_executed = 0;
        g_stopped = false;

        auto* record = new CCode(-1, false);
        record->m_pName = "watch";
        auto* vm = new VMBuffer();
        vm->m_pBuffer = code.data();
        vm->m_size = length;
        record->m_pVM = vm;
        ++g_depth;
        Debug_RefreshAttached();
        VM_Execute(record, self, other, result, frame != nullptr ? frame->locals : nullptr, 0, nullptr, 0, nullptr);
        --g_depth;
        Debug_RefreshAttached();
        delete record;
        delete spare;

        ok = g_VMErrorOccurred == 0 && !g_stopped && !Runner_GetErrorOccurred();

        g_VMQuietErrors = quiet;
        g_VMErrorOccurred = occurred;
        Runner_SetShowErrors(showErrors);
        Runner_SetErrorOccurred(runnerOccurred);
        RValue_Assign(Runner_ErrorLastValue(), &lastError);
        RValue_Release(&lastError);
        g_VMState.stepMode = stepMode;
        g_VMState.stepRequest = stepRequest;
        g_VMState.currentFrame = frame;
        g_strings = strings;
        g_executed = executed;
        g_stopped = stopped;
    }
    if (!ok) {
        RValue_Release(result);
        RValue_InitString(result, "Unable to evaluate");
    }
}

bool Debug_InWatch() {
    return g_depth > 0;
}

void Debug_WatchBreak() {
    // The break's handler goes on from the same position, so the frame ends
    // at the next instruction's test rather than under the handler.
    g_stopped = true;
}

bool Debug_WatchStepTest(VMCallFrame* frame) {
    if (g_depth == 0) return VM_StepTest(frame);
    if (++g_executed > kDebugWatchBudget || g_stopped) {
        g_stopped = true;
        VM_EndFrame(frame);
    }
    return false;
}

const char* Debug_WatchString(int index) {
    if (g_strings == nullptr || index < 0 || static_cast<size_t>(index) >= g_strings->size()) return nullptr;
    return (*g_strings)[static_cast<size_t>(index)].c_str();
}
