// The asynchronous request list: the one road on which every asynchronous
// result (HTTP, dialogs, buffer groups, audio groups, recording, gamepads,
// Steam) reaches the game. A producer puts a record on AsyncRequestList; once
// per step Event_HandleAsync walks the list on the main thread, lets each
// finished record fill the async_load map and name an "other" event number,
// performs that event on every instance that has it, and destroys the map
// and the record.
//
// The list, the id counter and AsyncLoadMap belong to the main thread. A
// worker thread touches only the fields of its own record marked below as
// shared, which are atomic or guarded by the record's receive lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class CDS_Map;
class HTTP_REQ_CONTEXT;
class BufferAsyncGroup;

// Fills the result map (its index into *outMap) and returns the event number.
using AsyncProcessFn = int (*)(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap);
// Releases the producer's data.
using AsyncCleanupFn = void (*)(HTTP_REQ_CONTEXT* record);
// Called once per step while the record is on the list.
using AsyncPollFn = void (*)(HTTP_REQ_CONTEXT* record);

// Record states; the HTTP client also uses 5 and 6 while a worker connects
// and sends, and 8, 9 and 10 for requests waiting for a worker.
enum AsyncRequestState : int32_t {
    eAsync_Created = 1,
    eAsync_Receiving = 3,
    eAsync_Complete = 7,
};

class HTTP_REQ_CONTEXT {
public:
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // State 1, active, the next id, status 200, no attached map, the URL
    // copied, a receive buffer of bufferSize bytes 0xFF (none for 0). Linked
    // at the tail when append is set and the list is not empty, else at the head.
    HTTP_REQ_CONTEXT(const char* url, int32_t bufferSize, AsyncProcessFn process, AsyncCleanupFn cleanup, void* data,
                     bool append);
    // Frees the receive buffer and the URL and destroys the attached map. It
    // does not unlink the record.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Builds the map of the response's header lines; the record owns it. May
    // run on the worker that received the response: the map joins the map
    // pool (and becomes the attached map) on the main thread, at the record's
    // next visit by Event_HandleAsync or the first AttachedMap call.
    void ParseHeaders(const char* text);
    // The attached map's index, -1 for none. Main thread.
    int32_t AttachedMap();

    HTTP_REQ_CONTEXT* m_pNext;
    bool m_active;
    std::atomic<int32_t> m_state;  // shared
    AsyncProcessFn m_pProcess;
    AsyncCleanupFn m_pCleanup;
    AsyncPollFn m_pPoll;
    void* m_pData;
    char* m_pURL;
    int32_t m_id;
    std::atomic<int32_t> m_httpStatus;  // shared
    int32_t m_mapIndex;
    int32_t m_kind;
    // The receive buffer and its size are shared: a worker that replaces or
    // fills them holds m_receiveLock, and so does the main thread reading them.
    uint8_t* m_pReceiveBuffer;
    int32_t m_receiveSize;
    std::mutex m_receiveLock;
    std::atomic<int32_t> m_bytesReceived;  // shared
    std::atomic<int32_t> m_contentLength;  // shared

private:
    friend void Event_HandleAsync();
    void AdoptHeaderMap();

    std::atomic<CDS_Map*> m_pHeaderMap;
    // Order of creation, so that a step delivers only what was listed when it began.
    uint64_t m_serial;
    // The last step that visited the record.
    uint64_t m_visitedPass;
};

// A group of buffer saves or loads; its poll routine does all the work on the
// main thread, and its result is the event 72 map {id, status, error}.
class ASYNC_SAVE_LOAD_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
public:
    explicit ASYNC_SAVE_LOAD_REQ_CONTEXT(BufferAsyncGroup* group);
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

    BufferAsyncGroup* Group() const { return m_pGroup; }

private:
    BufferAsyncGroup* m_pGroup;
};

extern HTTP_REQ_CONTEXT* AsyncRequestList;
// The map of the result being delivered (async_load); -1 otherwise.
extern int32_t AsyncLoadMap;

// What the consumer needs from the rest of the runner; every hook may be null.
struct AsyncHooks {
    // In-app purchase events, which deliver themselves.
    void (*deliverPurchases)() = nullptr;
    // The platform's own asynchronous work (none on this platform).
    void (*platformPoll)() = nullptr;
    // Queued deferred script calls.
    void (*runDeferredCalls)() = nullptr;
    // Turns every HTTP request whose worker has ended into state 7 and starts waiting ones.
    void (*reapHttpThreads)() = nullptr;
    // Performs the "other" event of that number on every instance that has it.
    void (*performOther)(int32_t number) = nullptr;
};
// Installs the hooks; returns the previous set.
AsyncHooks Async_SetHooks(const AsyncHooks& hooks);

// The id the next request will take.
int32_t Async_NextRequestId();

// A finished result: delivered at the next asynchronous pass as async_load in
// the "other" event of that number; the map is destroyed afterwards.
void Async_PostEvent(int32_t mapIndex, int32_t eventNumber);
// The same, also deleting the buffer after the delivery.
void Async_PostEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber);
int Async_PostedProcess(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap);
void Async_PostedCleanup(HTTP_REQ_CONTEXT* record);
// The progress map {id, status 1, url, contentLength, sizeDownloaded} of a
// record still receiving; returns the HTTP event number 62.
int Async_ProgressMap(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap);
// Performs an accepted asynchronous event number (60-64, 67, 69-75).
void Event_PerformOther(int32_t number);
// The asynchronous pass of the step. Only records that were listed when the
// pass began are handled, each at most once, so a handler that posts again
// cannot keep the pass going; what it posts is delivered at the next pass.
void Event_HandleAsync();

// Takes the next request id without a record, for asynchronous operations
// whose answer is posted later (or never) under that id.
int32_t Async_TakeRequestId();

// Queues buffer save/load groups on this list (the poster of the buffer
// builtins); the runner calls it at start-up.
void Async_InstallBufferPoster();
// Deletes every record without delivering it (process teardown and tests).
void Async_FreeAll();
