/*
 * Holds asynchronous results in a linked list of records and delivers them to the game from the
 * main thread. Creating a record links it, and Event_HandleAsync later polls it and reads its
 * state to choose a progress or a final delivery. During a delivery AsyncLoadMap holds the result
 * map, which is destroyed once the event has run. A finished record is then cleaned up and
 * deleted, while a receiving one stays for later passes. Posted events and buffer groups are two
 * producers built on the same record type.
 */
#include "runner/async_request.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/text_util.h"
#include "data/buffer/buffer_async.h"
#include "data/buffer/buffer_table.h"
#include "data/buffer/file_handle.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"

HTTP_REQ_CONTEXT* AsyncRequestList = nullptr;
int32_t AsyncLoadMap = -1;

namespace {

// Shared by records and Async_TakeRequestId, so an id taken without a record does not clash with
// that of a later request.
int32_t g_nextId = 0;
// Kept apart from the ids because it counts records only; Event_HandleAsync compares against it to
// leave out records created during a pass.
uint64_t g_nextSerial = 0;
// Raised before use, so the first pass is 1 and a new record, marked 0, does not look visited.
uint64_t g_pass = 0;
AsyncHooks g_hooks;

constexpr int32_t kHttpEvent = 62;

// The payload of a posted result.
struct PostedEvent {
    int32_t mapIndex;
    int32_t eventNumber;
    // Negative when no buffer goes with the event.
    int32_t bufferIndex;
};

// Destroys a map that still exists; an emptied slot is left alone.
void DestroyMapIfLive(int32_t index) {
    if (index >= 0 && DS_Maps.Get(index) != nullptr) DS_Maps.Destroy(index);
}

// Walks the links rather than the records, so removing the head needs no separate case. A record
// that is not on the list leaves the list unchanged.
void Unlink(HTTP_REQ_CONTEXT* record) {
    HTTP_REQ_CONTEXT** link = &AsyncRequestList;
    while (*link != nullptr && *link != record)
        link = &(*link)->m_pNext;
    if (*link == record) *link = record->m_pNext;
    record->m_pNext = nullptr;
}

// The record's own m_pNext must already be null, as the constructor leaves it, or the list would
// not end here.
void LinkAtTail(HTTP_REQ_CONTEXT* record) {
    HTTP_REQ_CONTEXT** link = &AsyncRequestList;
    while (*link != nullptr)
        link = &(*link)->m_pNext;
    *link = record;
}

void DeliverComplete(HTTP_REQ_CONTEXT* record) {
    // Done before any game code runs, so a pass started from inside the event cannot find this
    // record and deliver it again.
    Unlink(record);
    AsyncLoadMap = -1;
    if (record->m_pProcess != nullptr) {
        int number = record->m_pProcess(record, record->m_pData, &AsyncLoadMap);
        // A smaller number means the process routine wants no event; its map and the record are
        // still released below.
        if (number >= 60) Event_PerformOther(number);
    }
    // The event may have destroyed the map itself, hence the check for a live one.
    DestroyMapIfLive(AsyncLoadMap);
    AsyncLoadMap = -1;
    // Cleanup comes after the event, which may still use the producer's data, and before the
    // delete, because it reads the record.
    if (record->m_pCleanup != nullptr) record->m_pCleanup(record);
    delete record;
}

// Reports a transfer still under way and leaves the record listed. The process routine is not
// called here; it is only tested, so a record without one reports no progress. The record is not
// touched after the event, since game code may have changed the list.
void DeliverProgress(HTTP_REQ_CONTEXT* record) {
    AsyncLoadMap = -1;
    if (record->m_pProcess != nullptr) {
        Async_ProgressMap(record, record->m_pData, &AsyncLoadMap);
        Event_PerformOther(kHttpEvent);
    }
    DestroyMapIfLive(AsyncLoadMap);
    AsyncLoadMap = -1;
}

// ---- Buffer groups ----

void SaveLoadPoll(HTTP_REQ_CONTEXT* record) {
    // The group is performed once: the state moves on below, so a later poll returns here.
    if (record->m_state.load() != eAsync_Created) return;
    static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(record)->Group()->Perform();
    // Event_HandleAsync reads the state after polling, so the result is delivered in this same
    // visit.
    record->m_state.store(eAsync_Complete);
}

int SaveLoadProcess(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
    *outMap = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(record)->Group()->MakeResultMap(record->m_id);
    return kBufferAsyncEvent;
}

// The constructor links the record, so the list holds it and the pointer need not be kept. The id
// returned is the one SaveLoadProcess later puts in the result map.
int32_t PostBufferGroup(BufferAsyncGroup* group) {
    return (new ASYNC_SAVE_LOAD_REQ_CONTEXT(group))->m_id;
}

}  // namespace

// ---- HTTP_REQ_CONTEXT ----

void* HTTP_REQ_CONTEXT::operator new(size_t size) {
    // Paired with the operator delete below. Derived records inherit both, and size then covers
    // the whole derived object.
    return MemoryManager_Alloc(size, __FILE__, __LINE__, true);
}

void HTTP_REQ_CONTEXT::operator delete(void* p) {
    MemoryManager_Free(p);
}

// Links the record before a derived constructor has run its body, so it must be called on the main
// thread, where no pass can come in between.
HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int32_t bufferSize, AsyncProcessFn process, AsyncCleanupFn cleanup,
                                   void* data, bool append)
    : m_pNext(nullptr),
      m_active(true),
      m_state(eAsync_Created),
      m_pProcess(process),
      m_pCleanup(cleanup),
      m_pPoll(nullptr),
      m_pData(data),
      m_pURL(Text_Copy(url)),
      m_id(g_nextId++),
      m_httpStatus(200),
      m_mapIndex(-1),
      m_kind(0),
      m_pReceiveBuffer(nullptr),
      m_receiveSize(bufferSize > 0 ? bufferSize : 0),
      m_bytesReceived(0),
      m_contentLength(-1),
      m_pHeaderMap(nullptr),
      m_serial(g_nextSerial++),
      m_visitedPass(0) {
    if (m_receiveSize > 0) {
        m_pReceiveBuffer =
            static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(m_receiveSize), __FILE__, __LINE__, false));
        std::memset(m_pReceiveBuffer, 0xFF, static_cast<size_t>(m_receiveSize));
    }
    if (append && AsyncRequestList != nullptr) {
        LinkAtTail(this);
    } else {
        // Putting the record at the head means the newest is reached first, unlike appended
        // records, which keep their order.
        m_pNext = AsyncRequestList;
        AsyncRequestList = this;
    }
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    MemoryManager_Free(m_pReceiveBuffer);
    MemoryManager_Free(m_pURL);
    // Covers headers parsed but not yet adopted; an adopted map is in the pool and is destroyed by
    // its index on the next line.
    delete m_pHeaderMap.exchange(nullptr);
    DestroyMapIfLive(m_mapIndex);
}

void HTTP_REQ_CONTEXT::ParseHeaders(const char* text) {
    // The exchange swaps the new map in atomically. A map from an earlier call that was not yet
    // adopted comes back from it and is deleted.
    delete m_pHeaderMap.exchange(HTTP_BuildHeaderMap(text));
}

void HTTP_REQ_CONTEXT::AdoptHeaderMap() {
    // Taking the pointer out leaves null behind, so a map enters the pool only once. With nothing
    // waiting, the attached map stays as it is.
    CDS_Map* map = m_pHeaderMap.exchange(nullptr);
    if (map == nullptr) return;
    DestroyMapIfLive(m_mapIndex);
    m_mapIndex = DS_Maps.Add(map);
}

int32_t HTTP_REQ_CONTEXT::AttachedMap() {
    AdoptHeaderMap();
    return m_mapIndex;
}

// Takes ownership of the group, which the destructor deletes, whether or not the result was
// delivered.
ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(BufferAsyncGroup* group)
    : HTTP_REQ_CONTEXT(nullptr, 0, SaveLoadProcess, nullptr, nullptr, false), m_pGroup(group) {
    m_pPoll = SaveLoadPoll;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT() {
    delete m_pGroup;
}

// ---- Posting ----

AsyncHooks Async_SetHooks(const AsyncHooks& hooks) {
    AsyncHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

// The payload belongs to the record and is freed by Async_PostedCleanup. Appending makes posted
// events arrive in the order they were posted.
void Async_PostEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber) {
    auto* payload = static_cast<PostedEvent*>(MemoryManager_Alloc(sizeof(PostedEvent), __FILE__, __LINE__, true));
    *payload = PostedEvent{mapIndex, eventNumber, bufferIndex};
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, Async_PostedProcess, Async_PostedCleanup, payload, true);
    // Nothing is left to wait for, so the next pass delivers it without polling.
    record->m_state.store(eAsync_Complete);
}

void Async_PostEvent(int32_t mapIndex, int32_t eventNumber) {
    Async_PostEventWithBuffer(mapIndex, -1, eventNumber);
}

int Async_PostedProcess(HTTP_REQ_CONTEXT*, void* data, int32_t* outMap) {
    const auto* payload = static_cast<const PostedEvent*>(data);
    *outMap = payload->mapIndex;
    return payload->eventNumber;
}

void Async_PostedCleanup(HTTP_REQ_CONTEXT* record) {
    auto* payload = static_cast<PostedEvent*>(record->m_pData);
    if (payload == nullptr) return;
    // After a delivery the map is normally gone already. This matters when Async_FreeAll drops the
    // record undelivered.
    DestroyMapIfLive(payload->mapIndex);
    if (payload->bufferIndex >= 0) Buffer_Delete(payload->bufferIndex);
    MemoryManager_Free(payload);
    // A second call then finds no payload and returns early.
    record->m_pData = nullptr;
}

// Each entry is a key, a number and a text, with a null text for the numeric ones. The leading 5
// must match the number of entries.
int Async_ProgressMap(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
    *outMap = DS_CreateMapFromPairs(
        5, "id", static_cast<double>(record->m_id), static_cast<const char*>(nullptr), "status", 1.0,
        static_cast<const char*>(nullptr), "url", 0.0, static_cast<const char*>(record->m_pURL), "contentLength",
        static_cast<double>(record->m_contentLength.load()), static_cast<const char*>(nullptr), "sizeDownloaded",
        static_cast<double>(record->m_bytesReceived.load()), static_cast<const char*>(nullptr));
    return kHttpEvent;
}

// ---- The consumer ----

int32_t Async_NextRequestId() {
    return g_nextId;
}

void Event_PerformOther(int32_t number) {
    // Other numbers are dropped silently: 72 passes, 65 does not.
    bool accepted = (number >= 60 && number <= 64) || number == 67 || (number >= 69 && number <= 75);
    if (accepted && g_hooks.performOther != nullptr) g_hooks.performOther(number);
}

void Event_HandleAsync() {
    if (g_hooks.deliverPurchases != nullptr) g_hooks.deliverPurchases();
    if (g_hooks.platformPoll != nullptr) g_hooks.platformPoll();
    if (g_hooks.runDeferredCalls != nullptr) g_hooks.runDeferredCalls();
    if (g_hooks.reapHttpThreads != nullptr) g_hooks.reapHttpThreads();

    // Read after the hooks, so records they create still belong to this pass. With a limit of 5,
    // serials 0 to 4 qualify and a record posted by a handler gets 5 and waits.
    const uint64_t limit = g_nextSerial;
    const uint64_t pass = ++g_pass;
    // Every visit may run game code that changes the list, so the walk starts
    // over from the head after each; visited records are passed over.
    HTTP_REQ_CONTEXT* record = AsyncRequestList;
    while (record != nullptr) {
        // Records passed over stay on the list; an inactive one is not even polled until m_active
        // is set again.
        if (!record->m_active || record->m_serial >= limit || record->m_visitedPass == pass) {
            record = record->m_pNext;
            continue;
        }
        record->m_visitedPass = pass;
        record->AdoptHeaderMap();
        if (record->m_pPoll != nullptr) record->m_pPoll(record);
        // Read once, so a worker changing the state meanwhile cannot lead to both deliveries in
        // one visit.
        int32_t state = record->m_state.load();
        if (state == eAsync_Receiving) {
            DeliverProgress(record);
        } else if (state == eAsync_Complete) {
            DeliverComplete(record);
        }
        // The old pointer must not be followed here, because DeliverComplete has deleted that
        // record.
        record = AsyncRequestList;
    }
}

int32_t Async_TakeRequestId() {
    return g_nextId++;
}

void Async_InstallBufferPoster() {
    BufferAsync_SetPoster(PostBufferGroup);
}

void Async_FreeAll() {
    while (AsyncRequestList != nullptr) {
        HTTP_REQ_CONTEXT* record = AsyncRequestList;
        // The head moves on before cleanup, so the list no longer refers to the record being
        // deleted. The counters are not reset, so later requests get new ids.
        AsyncRequestList = record->m_pNext;
        if (record->m_pCleanup != nullptr) record->m_pCleanup(record);
        delete record;
    }
    AsyncLoadMap = -1;
}
