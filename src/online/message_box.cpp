/*
 * Shows a modal box with a single button and runs script callbacks that were queued for the main
 * thread. A queued callback is a flat run of values with no marker between one and the next, so
 * the drain has to take index, count and arguments in exactly the order they were stored. One lock
 * guards the queue id and is held for the whole drain, which keeps a producer that honours it from
 * adding values halfway through.
 */
#include "online/message_box.h"

#include <string>
#include <vector>

#include "core/number_conv.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_queue.h"
#include "online/dialog.h"
#include "platform/dialog/dialog_backend.h"
#include "runner/game_data.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/vm_error.h"

namespace {

int32_t g_callbackQueue = -1;

// Carriage returns (the game's line breaks) become line feeds for the driver.
std::string Lines(const char* text) {
    std::string out;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (*p == '\r') {
            out += '\n';
            // A pair counts as one break: "a\r\nb" becomes "a\nb", while "a\r\rb" keeps two
            // breaks.
            if (p[1] == '\n') ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Takes the queue's oldest value; false when the queue is gone or empty.
bool Take(int32_t queueId, RValue* out) {
    // The id is looked up on each call, because a script run between two takes may have destroyed
    // the queue.
    CDS_Queue* queue = DS_Queues.Get(queueId);
    if (queue == nullptr || queue->Empty()) return false;
    RValue* value = queue->Dequeue();
    RValue_CopyNew(out, value);
    return true;
}

}  // namespace

int Dialog_ShowMessage(const char* text) {
    if (Dialog_GetHooks().leaveFullScreen != nullptr) Dialog_GetHooks().leaveFullScreen();
    static const DialogButton kOk[] = {{1, "OK", true, true}};
    // The request only points at this text, so the string must outlive the ShowMessageBox call.
    std::string message = Lines(text);
    MessageBoxRequest request;
    request.title = GameData_DisplayName() != nullptr ? GameData_DisplayName() : "";
    request.message = message.c_str();
    request.buttons = kOk;
    request.buttonCount = 1;
    request.topmost = true;
    return Dialog_GetBackend()->ShowMessageBox(request);
}

void Service_SetCallbackQueue(int32_t queueId) {
    std::lock_guard<std::mutex> lock(Service_CallbackLock());
    g_callbackQueue = queueId;
}

int32_t Service_CallbackQueue() {
    std::lock_guard<std::mutex> lock(Service_CallbackLock());
    return g_callbackQueue;
}

std::mutex& Service_CallbackLock() {
    static std::mutex lock;
    return lock;
}

void Service_RunPendingCallbacks() {
    std::lock_guard<std::mutex> lock(Service_CallbackLock());
    if (g_callbackQueue == -1) return;
    RValue item;
    RValue_InitUndefined(&item);
    while (Take(g_callbackQueue, &item)) {
        bool isIndex = item.Kind() == VALUE_REAL && item.val >= 0.0;
        double index = item.val;
        RValue_Release(&item);
        // Dropping one value at a time lets the drain find its place again: with "x", 5, 0 queued,
        // "x" is skipped and script 5 runs without arguments.
        if (!isIndex) continue;

        RValue count;
        RValue_InitUndefined(&count);
        if (!Take(g_callbackQueue, &count)) break;
        double wanted = count.Kind() == VALUE_REAL ? count.val : 0.0;
        RValue_Release(&count);
        // Never more arguments than the queue still holds.
        CDS_Queue* queue = DS_Queues.Get(g_callbackQueue);
        double held = queue != nullptr ? queue->Size() : 0;
        // The count is capped and truncated: 5 wanted with 2 held gives 2, 2.7 wanted with 4 held
        // gives 2, and a negative count gives 0.
        auto n = static_cast<int>(wanted > 0.0 ? (wanted < held ? wanted : held) : 0.0);
        std::vector<RValue> arguments(static_cast<size_t>(n));
        for (RValue& argument : arguments) {
            RValue_InitUndefined(&argument);
            Take(g_callbackQueue, &argument);
        }

        RValue result;
        RValue_InitUndefined(&result);
        int savedCount = VM_ArgCount;
        VM_ArgCount = n;
        // Cleared first so that an error left over from earlier code is not reported as this
        // script's.
        g_VMErrorOccurred = 0;
        Script_Run(Num_RealToInt32(index), nullptr, nullptr, n, result, arguments.data());
        VM_ArgCount = savedCount;
        if (g_VMErrorOccurred != 0) {
            g_VMErrorOccurred = 0;
            ScriptHost()->Runner_ReportError(ScriptHost()->LastErrorText(), false);
        }
        RValue_Release(&result);
        for (RValue& argument : arguments)
            RValue_Release(&argument);
    }
}
