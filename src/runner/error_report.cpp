/*
 * Collects where an error happened, lays the details out as one text and carries that text through
 * dialog, log and shutdown. Runner_ReportError gathers the event context, the running code and
 * both call chains, then hands the finished text to Runner_ShowError, which can also be called
 * directly with a ready text. A fatal outcome there sets the abort flag, and until
 * Runner_ClearAbort resets it later errors are dropped. The hooks and the code source start out
 * empty, so ErrorReport_Install has to run before reports can name interpreter code.
 */
#include "runner/error_report.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "runner/error_dialog.h"
#include "runner/event_names.h"
#include "runner/object_table.h"
#include "script/builtin_registry.h"
#include "script/bytecode.h"
#include "script/code.h"
#include "script/interpreter.h"
#include "script/rvalue.h"
#include "script/vm_error.h"
#include "script/vm_support.h"

// The event dispatch overwrites kind, index and number before a handler runs and puts them back
// after it, so a report made in between names the innermost event.
ErrorContext g_ErrorContext;

namespace {

ErrorCodeSource g_codeSource;
ErrorReportHooks g_hooks;

// The header of the report being shown (where and what), for the one-line
// account of a fatal error; null when a text is shown as it stands.
const char* g_reportHeader = nullptr;

bool g_abortUnderWay = false;
bool g_showErrors = true;
bool g_abortOnAllErrors = false;
bool g_errorOccurred = false;
RValue g_errorLast = {{0.0}, 0, VALUE_UNDEFINED};

// snprintf cuts the header at 32767 characters plus the terminating zero. A longer message loses
// its tail, but the closing rule and the call stack are added separately and still appear.
constexpr size_t kHeaderSize = 32768;
const char kDashLine[] =
    "--------------------------------------------------------------------------------------------\n";
const char kHashLine[] =
    "############################################################################################\n";
// 94 is 92 rule characters, the line feed and the terminating zero.
static_assert(sizeof kDashLine == 94 && sizeof kHashLine == 94, "92 characters and a line end");

// The line table's pairs, copied out of the image so that they are read aligned.
std::vector<VMLinePair> LinePairs(const VMBuffer* table) {
    std::vector<VMLinePair> pairs;
    if (table == nullptr || table->m_pBuffer == nullptr || table->m_size <= 0) return pairs;
    // The division rounds down, so trailing bytes that do not fill a whole pair are ignored.
    size_t count = static_cast<size_t>(table->m_size) / sizeof(VMLinePair);
    pairs.resize(count);
    if (count > 0) std::memcpy(pairs.data(), table->m_pBuffer, count * sizeof(VMLinePair));
    return pairs;
}

// Compiled event routines are named for their event and end in the action number.
bool ActionFromRoutineName(const char* name, int* action) {
    // The output is written only on success, so a caller can preset a default that survives any
    // name without the prefix or without digits at its end.
    if (name == nullptr || std::strncmp(name, "tsl_Object", 10) != 0) return false;
    size_t end = std::strlen(name);
    size_t start = end;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    if (start == end) return false;
    int value = 0;
    // The bound is tested before each digit, so the value reaches at most 999999999 and cannot
    // overflow an int. A tail of 1234567890 gives 123456789.
    for (size_t i = start; i < end && value < 100000000; ++i)
        value = value * 10 + (name[i] - '0');
    *action = value;
    return true;
}

const char* TimelineName(int index) {
    const char* name = g_hooks.timelineName != nullptr ? g_hooks.timelineName(index) : nullptr;
    return name != nullptr ? name : "<undefined>";
}

// Shared by the interpreter's chain and the compiled routines' records, so both read alike in the
// report. The context must be a TErrStreamConsole, and a negative line leaves the line number out.
void AppendCallStackLine(void* context, const char* name, int line) {
    auto* text = static_cast<TErrStreamConsole*>(context);
    if (name == nullptr) name = "";
    if (line < 0)
        text->Output("called from - %s\n", name);
    else
        text->Output("called from - %s (line %d)\n", name, line);
}

// The text as the dialog's edit box shows it: a rule first, every line ended
// by CR LF, a CR LF or LF CR pair (or a doubled line end) one break, tabs as
// seven blanks.
std::string LayOutForDialog(const char* text) {
    std::string out = "\r\n";
    out.append(43, '_');
    out += "\r\n";
    if (text == nullptr) return out;
    size_t length = std::strlen(text);
    out.reserve(out.size() + length * 2 + 256);
    size_t i = 0;
    while (i < length) {
        while (i < length && text[i] != '\r' && text[i] != '\n') {
            if (text[i] == '\t')
                out.append(7, ' ');
            else
                out.push_back(text[i]);
            ++i;
        }
        // The break is added even when the text stops without a line end, so "a" and "a\n" both
        // come out as one finished line.
        out += "\r\n";
        if (i < length) {
            ++i;
            // Takes the second character of a pair whatever its kind. The "\n\n\n" before a
            // report's message thus becomes two breaks, which show as one blank line.
            if (i < length && (text[i] == '\r' || text[i] == '\n')) ++i;
        }
    }
    return out;
}

// The interpreter's view: the innermost running frame, at the instruction
// being executed, and the chain of active calls.
bool InterpreterCurrentCode(ErrorCodePosition* out) {
    // The pointers copied out are borrowed from the frame and its code, so they serve only while
    // that frame is still running. Without a frame the output stays untouched.
    const VMCallFrame* frame = g_VMState.currentFrame;
    if (frame == nullptr) return false;
    out->name = frame->codeName;
    out->lineTable = frame->lineTable;
    out->source = frame->sourceText;
    out->position = frame->instructionPosition;
    return true;
}

// A builtin's entry stands on the chain for its name.
static_assert(offsetof(BuiltinFunction, name) == 0, "an entry's address is its name's");

void InterpreterCallStack(CallStackVisitor visit, void* context) {
    for (const CallStackEntry* entry = g_VMState.callStack; entry != nullptr; entry = entry->next)
        visit(context, static_cast<const char*>(entry->name), entry->line);
}

}  // namespace

ScriptCallRecord* ScriptCallStackHead = nullptr;

// Replaces the whole struct, so a member left null switches that part of the report off. The
// returned copy lets the caller put the former source back.
ErrorCodeSource ErrorReport_SetCodeSource(const ErrorCodeSource& source) {
    ErrorCodeSource previous = g_codeSource;
    g_codeSource = source;
    return previous;
}

ErrorReportHooks ErrorReport_SetHooks(const ErrorReportHooks& hooks) {
    ErrorReportHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

int Runner_ReportError(const char* message, bool fatal) {
    if (message == nullptr) message = "";
    const ErrorContext& context = g_ErrorContext;

    ErrorCodePosition code;
    // When nothing runs, the report simply lacks its "at ..." line, and the action number comes
    // from the context alone.
    bool haveCode = g_codeSource.currentCode != nullptr && g_codeSource.currentCode(&code);
    if (haveCode && code.name == nullptr) code.name = "";

    // The context counts from 0 and the report from 1, so action 0 reads "action number 1". A
    // number found in a routine name replaces this one as it stands, without adding 1.
    int action = context.action + 1;
    int line = -1;
    const char* sourceLine = nullptr;
    std::string codeName;
    bool withLines = false;
    if (haveCode) {
        codeName = code.name;
        if (code.lineTable != nullptr) {
            withLines = true;
            std::vector<VMLinePair> pairs = LinePairs(code.lineTable);
            const VMLinePair* pair =
                VM_FindLineEntry(pairs.data(), static_cast<int>(pairs.size()), static_cast<int>(code.position));
            char* markerName = nullptr;
            line = VM_GetLineNumber(pair, code.source, &markerName);
            // A marker found in the source names the code better than its own name. It is copied
            // before being freed, and it is this name that the action number is later read from.
            if (markerName != nullptr) {
                codeName = markerName;
                std::free(markerName);
            }
            sourceLine = (code.source != nullptr && code.source[0] != '\0') ? VM_GetSourceLine(pair, code.source)
                                                                            : "<unknown source line>";
        }
        ActionFromRoutineName(codeName.c_str(), &action);
    }

    // The chain is collected in its own buffer because it goes below the header. The interpreter's
    // calls come first, then the compiled routines' records, each list starting with its innermost
    // call.
    TErrStreamConsole callStack;
    callStack.Append(kDashLine);
    if (g_codeSource.visitCallStack != nullptr) g_codeSource.visitCallStack(AppendCallStackLine, &callStack);
    for (const ScriptCallRecord* record = ScriptCallStackHead; record != nullptr; record = record->previous)
        AppendCallStackLine(&callStack, record->name, record->line);

    // The header is built apart from the prefix: a buffer is never both the
    // target and a source of one format.
    std::vector<char> header(kHeaderSize, '\0');
    const char* prefix = fatal ? "FATAL " : "";
    // A shader compilation has no action, event or object to name, so its header carries only the
    // shader's name and the message.
    if (context.kind == ERROR_CONTEXT_SHADER) {
        prefix = context.fragmentShader ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                        : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        std::snprintf(header.data(), kHeaderSize, "%s%s\n\n\n%s\n", prefix,
                      context.shaderName != nullptr ? context.shaderName : "", message);
    } else if (context.kind == ERROR_CONTEXT_TIMELINE) {
        // For a timeline, number is the moment's time and index is the timeline. Action 0 at time
        // 30 gives "action number 1" and "at time step30".
        std::snprintf(header.data(), kHeaderSize,
                      "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix, action,
                      context.number, TimelineName(context.index), message);
    } else {
        // The event's description lives in a static buffer; copy it before the
        // object's name is looked up.
        std::string event = Event_GetName(context.kind, context.number);
        std::snprintf(header.data(), kHeaderSize, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix,
                      action, event.c_str(), Object_GetName(context.index), message);
    }

    TErrStreamConsole report;
    report.Append(kHashLine);
    report.Append(header.data());
    report.Append("\n");
    if (haveCode) {
        if (withLines)
            report.Output(" at %s (line %d) - %s\n", codeName.c_str(), line, sourceLine);
        else
            report.Output("at %s\n", codeName.c_str());
    }
    report.Append(kHashLine);
    report.Append(callStack.Text());

    // Leaves before the header pointer is touched; Runner_ShowError would drop the text anyway.
    if (g_abortUnderWay) return 0;
    // The pointer refers to this call's local buffer, so it is set just for the call below and
    // cleared afterwards, or it would dangle.
    g_reportHeader = header.data();
    int shown = Runner_ShowError(report.Text(), fatal);
    g_reportHeader = nullptr;
    return shown;
}

int Runner_ShowError(const char* text, bool fatal) {
    // A dropped error leaves no trace: it is neither logged nor stored as the last error.
    if (g_abortUnderWay) return 0;
    if (text == nullptr) text = "";
    // Must come before failed is taken, so that an error made fatal by this option also counts as
    // a failure of the game.
    if (g_abortOnAllErrors) fatal = true;
    // The player's Abort stops the game as a fatal error does, but the game
    // did not fail: the run still ends as a normal one.
    const bool failed = fatal;

    // Only the visible part depends on these switches. Headless, or with showing turned off, the
    // error is still logged and stored, and a non-fatal one lets the game go on because nobody can
    // choose Abort.
    if (!Console_Options().headless) {
        if (g_hooks.leaveFullScreen != nullptr) g_hooks.leaveFullScreen();
        if (g_showErrors) {
            if (fatal)
                Runner_ShowErrorDialog(text, false);
            else if (Runner_ShowErrorDialog(text, true))
                fatal = true;
        }
    }
    if (g_hooks.clearInput != nullptr) g_hooks.clearInput();

    RValue_SetString(&g_errorLast, text);
    // Quiet mode silences just this log line; the last error and the occurred flag are set
    // regardless.
    if (g_VMQuietErrors == 0) OutputConsole->Output("ERROR!!! :: %s\n", text);
    g_errorOccurred = true;

    if (fatal) {
        // Set before the hooks run, so an error raised inside one of them is dropped at the top
        // instead of opening another dialog.
        g_abortUnderWay = true;
        if (failed && g_hooks.gameFailed != nullptr)
            g_hooks.gameFailed(Runner_ErrorSummary(g_reportHeader != nullptr ? g_reportHeader : text).c_str());
        if (g_hooks.requestAbort != nullptr) g_hooks.requestAbort();
        if (g_hooks.postQuit != nullptr) g_hooks.postQuit();
        // Nothing more of the failing code runs, in any frame it runs in.
        if (const VMErrorHooks& vm = VM_GetErrorHooks(); vm.endAllFrames != nullptr) vm.endAllFrames();
    }
    return 1;
}

bool Runner_ShowErrorDialog(const char* text, bool mayIgnore) {
    // Runner_ShowError has already made this call, so the hook must bear being called twice for
    // one error. It is repeated for callers that come here directly.
    if (g_hooks.leaveFullScreen != nullptr) g_hooks.leaveFullScreen();
    std::string laidOut = LayOutForDialog(text);
    // With a debugger attached the box is not opened and the answer is false, so a non-fatal error
    // stays non-fatal. A fatal one still ends the game, since its caller ignores the result.
    if (g_hooks.debuggerAttached != nullptr && g_hooks.debuggerAttached()) {
        if (g_hooks.debuggerShowError != nullptr) g_hooks.debuggerShowError(laidOut.c_str(), mayIgnore);
        return false;
    }
    // The record borrows the local string. That holds because the dialog is modal, and the pointer
    // is cleared before the string goes away.
    g_ErrorRecord.text = laidOut.c_str();
    g_ErrorRecord.mayIgnore = mayIgnore;
    bool abort = ErrorDialog_Show() == 1;
    g_ErrorRecord.text = nullptr;
    return abort;
}

// Takes the text line by line: "###\n A \nB\n---\nC" gives "A B".
std::string Runner_ErrorSummary(const char* text) {
    std::string line;
    const char* at = text != nullptr ? text : "";
    while (*at != '\0') {
        const char* end = at;
        while (*end != '\0' && *end != '\n' && *end != '\r')
            ++end;
        std::string part(at, end);
        // Steps over one line-end character only; the LF of a CR LF then yields an empty part,
        // which is skipped as blank.
        at = *end != '\0' ? end + 1 : end;
        const size_t first = part.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        part = part.substr(first, part.find_last_not_of(" \t") - first + 1);
        // The rules around the report and the call stack under it say nothing.
        if (part.find_first_not_of("#-_") == std::string::npos) {
            // Reached only with a non-blank part, so its first character exists and decides
            // whether the rule ends the summary or is passed over.
            if (part[0] == '-') break;
            continue;
        }
        if (!line.empty()) line += ' ';
        line += part;
    }
    return line;
}

bool Runner_AbortUnderWay() {
    return g_abortUnderWay;
}

// Resets the flag alone; the last error's text and the occurred flag stay.
void Runner_ClearAbort() {
    g_abortUnderWay = false;
}

void Runner_SetShowErrors(bool show) {
    g_showErrors = show;
}

bool Runner_GetShowErrors() {
    return g_showErrors;
}

void Runner_SetAbortOnAllErrors(bool abort) {
    g_abortOnAllErrors = abort;
}

bool Runner_GetAbortOnAllErrors() {
    return g_abortOnAllErrors;
}

bool Runner_GetErrorOccurred() {
    return g_errorOccurred;
}

void Runner_SetErrorOccurred(bool occurred) {
    g_errorOccurred = occurred;
}

// Hands out the stored value itself, so a write through this pointer changes what
// Runner_GetLastErrorText returns.
RValue* Runner_ErrorLastValue() {
    return &g_errorLast;
}

const char* Runner_GetLastErrorText() {
    const char* text = RValue_GetString(Runner_ErrorLastValue());
    return text != nullptr ? text : "";
}

// The leading :: is needed: inside the class the plain name finds this method, which would then
// call itself without end.
void RunnerErrorHost::Runner_ReportError(const char* text, bool fatal) {
    ::Runner_ReportError(text, fatal);
}

void RunnerErrorHost::Runner_ShowError(const char* text, bool fatal) {
    ::Runner_ShowError(text, fatal);
}

const char* RunnerErrorHost::LastErrorText() {
    return Runner_GetLastErrorText();
}

void ErrorReport_Install() {
    ErrorCodeSource source;
    source.currentCode = InterpreterCurrentCode;
    source.visitCallStack = InterpreterCallStack;
    ErrorReport_SetCodeSource(source);
    // Starts from the hooks already set and changes one member, so that others, such as
    // endAllFrames, are kept.
    VMErrorHooks hooks = VM_GetErrorHooks();
    hooks.reportError = Runner_ReportError;
    VM_SetErrorHooks(hooks);
    // Static because the script layer is given its address, which must outlive this call.
    static RunnerErrorHost host;
    ScriptHost_Install(&host);
}
