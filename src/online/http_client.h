// The HTTP client: GET, form POST and full requests, each carried out on its
// own worker thread (at most eight at once) and handed back through the
// asynchronous request list, where the caller's process callback turns the
// finished record into asynchronous event 62. Later requests wait on the list
// and start, oldest first, as running ones are reaped.
//
// Outside input is bounded: only http and https (redirects too, at most ten),
// certificates verified, a body limit checked before anything is allocated
// for it, a connect time-out and an end to stalled transfers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix/files.h"
#include "runner/async_request.h"

// States of an HTTP record besides those of the list.
enum HttpRequestState : int32_t {
    eHttp_Opened = 5,
    eHttp_OpenedPost = 6,
    eHttp_WaitingPost = 8,
    eHttp_WaitingGet = 9,
    eHttp_WaitingFull = 10,
};

constexpr int kHttpMaxThreads = 8;
constexpr int32_t kHttpInitialBufferSize = 128 * 1024;
constexpr int32_t kHttpErrorTextSize = 512;
// The largest response body accepted.
constexpr int64_t kHttpBodyLimit = 256LL * 1024 * 1024;
constexpr long kHttpConnectTimeoutSeconds = 30;
constexpr long kHttpStallSeconds = 60;

class HTTP_REQ_CONTEXT_WIN32 : public HTTP_REQ_CONTEXT {
public:
    // The body (bodyLength bytes, none for 0) is copied; the receive buffer
    // starts at 128 KB, or at the body's length when that is larger.
    HTTP_REQ_CONTEXT_WIN32(const char* url, const uint8_t* body, int32_t bodyLength, AsyncProcessFn process,
                           AsyncCleanupFn cleanup, void* data);
    ~HTTP_REQ_CONTEXT_WIN32() override;

    // The error text, null when the request met no error.
    const char* ErrorText() const { return m_pErrorText; }
    // True when the request ended without error.
    bool Succeeded() const { return m_pErrorText == nullptr; }

    int32_t m_bodyLength;
    uint8_t* m_pBody;
    char* m_pErrorText;
    // Set by the worker as its last act; the reaper joins it then.
    std::atomic<bool> m_workerDone;
    // Asks the worker to give up (restart and exit).
    std::atomic<bool> m_abort;
    // A download to a file: the body goes to the file as it arrives, not to
    // the receive buffer. The worker opens and finishes the file; the
    // delivery on the main thread puts it in place (CommitFile).
    std::string m_filePath;
    std::unique_ptr<PlatformFileWriter> m_file;

    // Main thread, once the worker has ended: true when the body's file was
    // finished and now stands at its path.
    bool CommitFile();
};

class HTTP_REQ_CONTEXT_FULL : public HTTP_REQ_CONTEXT_WIN32 {
public:
    HTTP_REQ_CONTEXT_FULL(const char* url, const char* method, const char* headers, const uint8_t* body,
                          int32_t bodyLength, AsyncProcessFn process, AsyncCleanupFn cleanup, void* data);
    ~HTTP_REQ_CONTEXT_FULL() override;

    char* m_pMethod;
    // "Name: value" lines, each ended by CR LF.
    char* m_pHeaders;
};

// "name: message\n" into the request's 512-byte error text, made on the first
// error (by the request's worker, or by the main thread before it has one).
void Http_SetWinINetError(const char* message, const char* name, HTTP_REQ_CONTEXT_WIN32* request);

// Each returns the new request's id. A request that cannot start (no client,
// no thread) is still delivered, as a failure, so the caller always hears back.
int32_t LoadSave_HttpGet(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* data);
// The body text (its strlen) with "Content-Type: application/x-www-form-urlencoded".
int32_t LoadSave_HttpPost(const char* url, const char* body, AsyncProcessFn process, AsyncCleanupFn cleanup,
                          void* data);
// A GET whose body is written to the file at the path (already resolved in
// the save area) while it arrives; the process callback calls CommitFile.
int32_t LoadSave_HttpGetFile(const char* url, const char* path, AsyncProcessFn process, AsyncCleanupFn cleanup,
                             void* data);
// Any method with the caller's header text; a negative body length means strlen of the body.
int32_t LoadSave_HttpRequest(const char* url, const char* method, const char* headers, const uint8_t* body,
                             AsyncProcessFn process, AsyncCleanupFn cleanup, void* data, int32_t bodyLength);

// Main thread, once per step before the request list is walked: every
// request whose worker has ended is joined, logged when it failed and set to
// state 7; waiting requests start while fewer than eight run.
void Http_ReapThreads();
// Restart and exit: running transfers are told to stop, their threads
// joined, and every HTTP record (running, waiting or undelivered) is
// removed from the list without being delivered.
void Http_Shutdown();
// Workers running now.
int Http_RunningCount();

// Settings, read when a request starts. The certificate authorities of a PEM
// file to trust (empty: the system's); the body limit and the stall time may
// only be lowered below their defaults.
void Http_SetCaFile(const std::string& path);
void Http_SetBodyLimit(int64_t bytes);
void Http_SetStallSeconds(long seconds);
