// Two services other parts of the runner call: the modal message box with the
// game's name as its caption, and the drain of script callbacks that another
// component (possibly on another thread) queued for the main thread.
#pragma once

#include <cstdint>
#include <mutex>

// Shows the text (UTF-8) in a modal box with one OK button, above every
// window; returns the button's id (1), DIALOG_NO_ANSWER when it was closed
// without one, or DIALOG_NOT_SHOWN when no box could be shown.
int Dialog_ShowMessage(const char* text);

// The callback queue: the id of a ds queue, -1 (the start) for none. A
// producer stores its queue's id here and enqueues, holding the lock, one
// callback at a time as: the script index (a real, 0 or more), the argument
// count n (a real), then n argument values.
void Service_SetCallbackQueue(int32_t queueId);
int32_t Service_CallbackQueue();
std::mutex& Service_CallbackLock();

// Runs every queued callback in order on the main thread: the script with no
// self or other and its arguments; a run-time error is reported after the
// script returns and the drain goes on. An item where a script index belongs
// that is not a real of 0 or more is dropped.
void Service_RunPendingCallbacks();
