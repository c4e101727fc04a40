/*
 * Holds the current host in one pointer that starts at a static default object, whose error
 * methods both forward to VM_ReportError.
 */
#include "script/runner_hooks.h"

#include "core/console.h"
#include "script/vm_error.h"

namespace {

IScriptHost g_defaultHost;
IScriptHost* g_host = &g_defaultHost;

}  // namespace

const char* IScriptHost::Object_GetName(int32_t /*objectIndex*/) {
    return "<undefined>";
}

void IScriptHost::Dialog_ShowMessage(const char* text) {
    DebugConsole->Output("%s\n", text != nullptr ? text : "");
}

void IScriptHost::Dialog_ShowCaptionedMessage(const char* text, const char* caption) {
    // The caption prints first, on its own line; a null caption still leaves an empty line.
    DebugConsole->Output("%s\n%s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
}

void IScriptHost::Runner_ReportError(const char* text, bool fatal) {
    VM_ReportError(text != nullptr ? text : "", fatal);
}

void IScriptHost::Runner_ShowError(const char* text, bool fatal) {
    VM_ReportError(text != nullptr ? text : "", fatal);
}

IScriptHost* ScriptHost() {
    return g_host;
}

void ScriptHost_Install(IScriptHost* host) {
    // Only the pointer is kept: the host must outlive its installation, and a replaced one is not
    // deleted.
    g_host = host != nullptr ? host : &g_defaultHost;
}
