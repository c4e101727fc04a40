/*
 * Runs HTTP requests on worker threads and hands the finished records back to the main thread. A
 * LoadSave_Http function makes a record and passes it to Start, which gives it a worker or marks
 * it as waiting. The worker runs Http_Transfer, whose RecordSink fills the record, and then sets
 * m_workerDone; Http_ReapThreads joins it, marks the record complete and starts waiting ones. The
 * thread table has no lock because workers never touch it. What both sides share goes through the
 * record's atomics and its receive lock, and the settings have a mutex of their own.
 */
#include "online/http_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "platform/http/http_transfer.h"

namespace {

// The kind is not stored in the record. While a request waits, its waiting state carries the kind,
// and KindOfWaiting turns that back.
enum class HttpKind { Get, Post, Full };

// The slot does not own the record, which stays on the request list. The record must not be
// deleted until the thread is joined.
struct HttpThreadSlot {
    std::thread thread;
    HTTP_REQ_CONTEXT_WIN32* request = nullptr;
};

// Running workers fill slots 0 to count - 1 without gaps, so slots[count] is the next free one.
struct HttpThreadTableT {
    HttpThreadSlot slots[kHttpMaxThreads];
    int count = 0;
};

HttpThreadTableT HttpThreadTable;

// What a worker needs besides its record, fixed when it starts.
struct HttpSettings {
    std::string caFile;
    int64_t bodyLimit = kHttpBodyLimit;
    long stallSeconds = kHttpStallSeconds;
};

std::mutex g_settingsLock;
HttpSettings g_settings;

// Returns a copy, so a worker keeps the values it started with whatever the setters do later.
HttpSettings CurrentSettings() {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return g_settings;
}

// The name becomes the prefix of the error text; every step other than sending and reading counts
// as connecting.
const char* StepName(HttpStep step) {
    switch (step) {
        case HttpStep::Send:
            return "HttpSendRequest";
        case HttpStep::Read:
            return "InternetReadFile";
        default:
            return "InternetConnect";
    }
}

// Receives the response into the record; all growth is bounded by the limit.
class RecordSink : public HttpTransferSink {
public:
    RecordSink(HTTP_REQ_CONTEXT_WIN32* record, int64_t limit) : m_record(record), m_limit(limit) {}

    bool OnHead(int32_t status, const std::string& headerText, int64_t contentLength, std::string* why) override {
        // The status and headers are stored before any check, so a response refused below still
        // shows them.
        m_record->m_httpStatus.store(status);
        m_record->ParseHeaders(headerText.c_str());
        if (contentLength > m_limit) {
            *why = "The response's Content-Length " + std::to_string(contentLength) + " is above the limit of " +
                   std::to_string(m_limit) + " bytes";
            return false;
        }
        // The file is opened only after the length check, so a response refused for its announced
        // size creates none.
        if (!m_record->m_filePath.empty()) {
            m_record->m_file = std::make_unique<PlatformFileWriter>();
            if (!m_record->m_file->Open(m_record->m_filePath.c_str())) {
                *why = "Cannot create a file beside " + m_record->m_filePath;
                return false;
            }
        }
        // A negative length means none was announced. The casts to 32 bits hold because the limit
        // checked above is at most kHttpBodyLimit. A length of 200000 exceeds the initial 131072
        // bytes and grows the buffer to 200001; a download to a file needs no buffer.
        if (contentLength >= 0) {
            m_record->m_contentLength.store(static_cast<int32_t>(contentLength));
            if (contentLength > m_record->m_receiveSize && !m_record->m_file)
                Grow(static_cast<int32_t>(contentLength) + 1);
        }
        m_record->m_state.store(eAsync_Receiving);
        return true;
    }

    bool OnBody(const uint8_t* bytes, size_t count, std::string* why) override {
        int64_t have = m_record->m_bytesReceived.load();
        // Checked for each piece, because the announced length may be missing or too small.
        if (have + static_cast<int64_t>(count) > m_limit) {
            *why = "The response body is above the limit of " + std::to_string(m_limit) + " bytes";
            // A body refused for its size is not handed on in part.
            m_record->m_bytesReceived.store(0);
            return false;
        }
        int32_t need = static_cast<int32_t>(have + static_cast<int64_t>(count));
        if (m_record->m_file) {
            if (!m_record->m_file->Write(bytes, count)) {
                *why = "Cannot write the file " + m_record->m_filePath;
                return false;
            }
            m_record->m_bytesReceived.store(need);
            return true;
        }
        // Growth is by half, or to the needed size when that is more. With 131000 of 131072 bytes
        // used, a piece of 10000 needs 141000, and half as much again gives 196608.
        if (static_cast<int64_t>(count) > m_record->m_receiveSize - have) {
            int64_t grown = static_cast<int64_t>(m_record->m_receiveSize) * 3 / 2;
            Grow(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(grown, need), INT32_MAX)));
        }
        {
            // Grow takes the same lock, which is not recursive, so it has to be called outside
            // this block.
            std::lock_guard<std::mutex> lock(m_record->m_receiveLock);
            std::memcpy(m_record->m_pReceiveBuffer + have, bytes, count);
        }
        // The count is raised after the copy, so a reader that goes by it never reaches bytes not
        // yet written.
        m_record->m_bytesReceived.store(need);
        return true;
    }

private:
    void Grow(int32_t size) {
        // Growing can move the block, so the pointer and the size change together under the lock.
        std::lock_guard<std::mutex> lock(m_record->m_receiveLock);
        if (size <= m_record->m_receiveSize) return;
        void* block =
            m_record->m_pReceiveBuffer == nullptr
                ? MemoryManager_Alloc(static_cast<size_t>(size), __FILE__, __LINE__, true)
                : MemoryManager_Realloc(m_record->m_pReceiveBuffer, static_cast<size_t>(size), __FILE__, __LINE__);
        m_record->m_pReceiveBuffer = static_cast<uint8_t*>(block);
        m_record->m_receiveSize = size;
    }

    HTTP_REQ_CONTEXT_WIN32* m_record;
    int64_t m_limit;
};

// Splits the record's URL; a URL that cannot be split fails the connection.
bool Http_SplitUrl(const char* url, HttpUrlParts* parts, std::string* error) {
    return HttpUrl_Split(url, parts, error);
}

// Any run of CR and LF ends a line and empty lines vanish: "A: 1", two CR LF pairs and "B: 2" give
// two lines.
std::vector<std::string> HeaderLines(const char* text) {
    std::vector<std::string> lines;
    if (text == nullptr) return lines;
    const char* p = text;
    while (*p != '\0') {
        size_t length = std::strcspn(p, "\r\n");
        if (length > 0) lines.emplace_back(p, length);
        p += length;
        while (*p == '\r' || *p == '\n')
            ++p;
    }
    return lines;
}

// The work of one request on its thread: 0 when it ended well, else -1 with
// the error text set.
int Http_Transfer(HTTP_REQ_CONTEXT_WIN32* record, HttpKind kind, const HttpSettings& settings) {
    HttpTransferRequest request;
    std::string error;
    if (!Http_SplitUrl(record->m_pURL, &request.url, &error)) {
        Http_SetWinINetError(error.c_str(), "InternetConnect", record);
        return -1;
    }
    request.caFile = settings.caFile;
    request.connectTimeoutSeconds = kHttpConnectTimeoutSeconds;
    request.stallSeconds = settings.stallSeconds;
    request.userAgent = "Tessellor HTTP";
    // The transfer gets a pointer to the record's own flag, so Http_Shutdown can stop it from the
    // main thread. The body is likewise passed by pointer, so the record has to outlive the
    // worker.
    request.abort = &record->m_abort;
    request.body = record->m_pBody;
    request.bodyLength = static_cast<size_t>(record->m_bodyLength);
    switch (kind) {
        case HttpKind::Get:
            request.method = "GET";
            record->m_state.store(eHttp_Opened);
            break;
        case HttpKind::Post:
            request.method = "POST";
            request.headers.emplace_back("Content-Type: application/x-www-form-urlencoded");
            record->m_state.store(eHttp_Opened);
            break;
        case HttpKind::Full: {
            // The cast holds because this kind comes only from LoadSave_HttpRequest, which makes a
            // full record, or from that record's waiting state.
            auto* full = static_cast<HTTP_REQ_CONTEXT_FULL*>(record);
            request.method = full->m_pMethod;
            request.headers = HeaderLines(full->m_pHeaders);
            // Any other method stays in state 1 until its head arrives.
            if (request.method == "POST") {
                record->m_state.store(eHttp_OpenedPost);
            } else if (request.method == "GET") {
                record->m_state.store(eHttp_Opened);
            }
            break;
        }
    }
    RecordSink sink(record, settings.bodyLimit);
    // The status stays 200 until a response's head has been read.
    HttpTransferResult result = HttpTransfer_Perform(request, sink);
    // What came of a download is on the disk before the game hears of it.
    if (record->m_file && !record->m_file->Finish() && result.ok) {
        // Finish is called even after a failed transfer, but its own failure counts only when the
        // transfer went well, so the first error is the one reported.
        result.ok = false;
        result.step = HttpStep::Read;
        result.message = "Cannot write the file " + record->m_filePath;
    }
    // The error text is in place before the calling routine sets m_workerDone. The main thread
    // reads it only after that.
    if (!result.ok) Http_SetWinINetError(result.message.c_str(), StepName(result.step), record);
    return result.ok ? 0 : -1;
}

using HttpThreadRoutine = int (*)(HTTP_REQ_CONTEXT_WIN32* record, const HttpSettings& settings);

// Each routine marks its record done as its last act; the reaper joins it then.
int Http_GetThread(HTTP_REQ_CONTEXT_WIN32* record, const HttpSettings& settings) {
    // std::thread discards the returned code; the main thread learns of a failure from the
    // record's error text.
    int code = Http_Transfer(record, HttpKind::Get, settings);
    record->m_workerDone.store(true);
    return code;
}

int Http_PostThread(HTTP_REQ_CONTEXT_WIN32* record, const HttpSettings& settings) {
    int code = Http_Transfer(record, HttpKind::Post, settings);
    record->m_workerDone.store(true);
    return code;
}

int Http_RequestThread(HTTP_REQ_CONTEXT_WIN32* record, const HttpSettings& settings) {
    int code = Http_Transfer(record, HttpKind::Full, settings);
    record->m_workerDone.store(true);
    return code;
}

HttpThreadRoutine RoutineFor(HttpKind kind) {
    return kind == HttpKind::Get ? Http_GetThread : kind == HttpKind::Post ? Http_PostThread : Http_RequestThread;
}

// Removes the record from the list and deletes it without delivering it.
void Http_RemoveRequest(HTTP_REQ_CONTEXT* record) {
    // Walking the links rather than the records lets the head be unlinked in the same way as any
    // other record.
    HTTP_REQ_CONTEXT** link = &AsyncRequestList;
    while (*link != nullptr && *link != record)
        link = &(*link)->m_pNext;
    if (*link == record) *link = record->m_pNext;
    record->m_pNext = nullptr;
    // The cleanup callback runs while the record still exists, because it is given the record
    // itself.
    if (record->m_pCleanup != nullptr) record->m_pCleanup(record);
    delete record;
}

// Undoes the choice made in Start. Anything that is not one of the other two waiting states counts
// as a GET.
HttpKind KindOfWaiting(int32_t state) {
    return state == eHttp_WaitingPost ? HttpKind::Post : state == eHttp_WaitingFull ? HttpKind::Full : HttpKind::Get;
}

// Ends a request that never reached a worker; it is delivered as failed.
void FailAtOnce(HTTP_REQ_CONTEXT_WIN32* record, const char* name, const char* message) {
    // The text is set before the state, because eAsync_Complete marks the record as ready for
    // delivery. No worker exists, so the reaper has no part in this.
    Http_SetWinINetError(message, name, record);
    DebugConsole->Output("HttpError:%s\n", record->ErrorText());
    record->m_state.store(eAsync_Complete);
}

// False when eight workers run. A thread that cannot be made fails the request.
bool Http_StartThread(HTTP_REQ_CONTEXT_WIN32* record, HttpKind kind) {
    // False tells the caller that the record has not been started and has to wait.
    if (HttpThreadTable.count >= kHttpMaxThreads) return false;
    HttpThreadSlot& slot = HttpThreadTable.slots[HttpThreadTable.count];
    try {
        // std::thread copies the settings, and the routine's reference is to that copy, not to
        // g_settings.
        slot.thread = std::thread(RoutineFor(kind), record, CurrentSettings());
    } catch (const std::system_error& e) {
        // The count has not been raised yet, so the slot stays free. Returning true keeps the
        // caller from queueing a request that has already failed.
        FailAtOnce(record, "Create Http Thread", e.what());
        return true;
    }
    slot.request = record;
    ++HttpThreadTable.count;
    return true;
}

// The oldest waiting request (records are linked at the head, so the last
// one found) is started.
bool Http_StartPendingRequest() {
    HTTP_REQ_CONTEXT_WIN32* oldest = nullptr;
    for (HTTP_REQ_CONTEXT* r = AsyncRequestList; r != nullptr; r = r->m_pNext) {
        int32_t state = r->m_state.load();
        if (!r->m_active || (state != eHttp_WaitingPost && state != eHttp_WaitingGet && state != eHttp_WaitingFull))
            continue;
        // The list also holds records of other types, so the state number alone does not prove
        // that this is an HTTP record.
        if (auto* http = dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(r)) oldest = http;
    }
    if (oldest == nullptr) return false;
    HttpKind kind = KindOfWaiting(oldest->m_state.load());
    // Leaving the waiting state keeps the next search from finding this record again. The caller
    // must have made sure of a free slot, since a record refused here would no longer be marked as
    // waiting.
    oldest->m_state.store(eAsync_Created);
    return Http_StartThread(oldest, kind);
}

int32_t Start(HTTP_REQ_CONTEXT_WIN32* record, HttpKind kind) {
    int32_t id = record->m_id;
    std::string error;
    if (!HttpTransfer_GlobalInit(&error)) {
        FailAtOnce(record, "InternetOpen", error.c_str());
        return id;
    }
    // With the table full the record stays on the list, and Http_ReapThreads picks it up once a
    // slot is free.
    if (!Http_StartThread(record, kind)) {
        record->m_state.store(kind == HttpKind::Get    ? eHttp_WaitingGet
                              : kind == HttpKind::Post ? eHttp_WaitingPost
                                                       : eHttp_WaitingFull);
    }
    return id;
}

char* CopyOrNull(const char* text) {
    return text != nullptr ? Text_Copy(text) : nullptr;
}

}  // namespace

// ---- Records ----

HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* url, const uint8_t* body, int32_t bodyLength,
                                               AsyncProcessFn process, AsyncCleanupFn cleanup, void* data)
    : HTTP_REQ_CONTEXT(url, std::max(kHttpInitialBufferSize, bodyLength), process, cleanup, data, false),
      m_bodyLength(body != nullptr && bodyLength > 0 ? bodyLength : 0),
      m_pBody(nullptr),
      m_pErrorText(nullptr),
      m_workerDone(false),
      m_abort(false) {
    // The length is already 0 for a null body or a length below 1, so m_pBody then stays null.
    if (m_bodyLength > 0) {
        m_pBody =
            static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(m_bodyLength), __FILE__, __LINE__, false));
        std::memcpy(m_pBody, body, static_cast<size_t>(m_bodyLength));
    }
}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32() {
    MemoryManager_Free(m_pBody);
    MemoryManager_Free(m_pErrorText);
}

void Http_SetWinINetError(const char* message, const char* name, HTTP_REQ_CONTEXT_WIN32* request) {
    if (request->m_pErrorText == nullptr)
        request->m_pErrorText = static_cast<char*>(MemoryManager_Alloc(kHttpErrorTextSize, __FILE__, __LINE__, true));
    // The buffer is used again for a later error, which replaces the earlier text. Longer messages
    // are cut to fit, terminator included.
    std::snprintf(request->m_pErrorText, kHttpErrorTextSize, "%s: %s\n", name, message != nullptr ? message : "");
}

// A null method becomes "GET" and null headers an empty text, so the worker can read both without
// a check.
HTTP_REQ_CONTEXT_FULL::HTTP_REQ_CONTEXT_FULL(const char* url, const char* method, const char* headers,
                                             const uint8_t* body, int32_t bodyLength, AsyncProcessFn process,
                                             AsyncCleanupFn cleanup, void* data)
    : HTTP_REQ_CONTEXT_WIN32(url, body, bodyLength, process, cleanup, data),
      m_pMethod(CopyOrNull(method != nullptr ? method : "GET")),
      m_pHeaders(CopyOrNull(headers != nullptr ? headers : "")) {}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL() {
    MemoryManager_Free(m_pMethod);
    MemoryManager_Free(m_pHeaders);
}

bool HTTP_REQ_CONTEXT_WIN32::CommitFile() {
    // False as well when no file was ever opened, as after a transfer that failed before its head
    // arrived.
    return m_file && m_file->Finished() && m_file->Commit();
}

// ---- Starting ----

int32_t LoadSave_HttpGet(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* data) {
    return Start(new HTTP_REQ_CONTEXT_WIN32(url, nullptr, 0, process, cleanup, data), HttpKind::Get);
}

int32_t LoadSave_HttpGetFile(const char* url, const char* path, AsyncProcessFn process, AsyncCleanupFn cleanup,
                             void* data) {
    auto* record = new HTTP_REQ_CONTEXT_WIN32(url, nullptr, 0, process, cleanup, data);
    // Has to be set before Start, because the worker reads it as soon as the head arrives. A null
    // path leaves it empty, and the body then goes to the receive buffer.
    record->m_filePath = path != nullptr ? path : "";
    return Start(record, HttpKind::Get);
}

int32_t LoadSave_HttpPost(const char* url, const char* body, AsyncProcessFn process, AsyncCleanupFn cleanup,
                          void* data) {
    const char* text = body != nullptr ? body : "";
    auto length = static_cast<int32_t>(std::min<size_t>(std::strlen(text), INT32_MAX));
    auto* record =
        new HTTP_REQ_CONTEXT_WIN32(url, reinterpret_cast<const uint8_t*>(text), length, process, cleanup, data);
    return Start(record, HttpKind::Post);
}

int32_t LoadSave_HttpRequest(const char* url, const char* method, const char* headers, const uint8_t* body,
                             AsyncProcessFn process, AsyncCleanupFn cleanup, void* data, int32_t bodyLength) {
    // A null body has no length whatever the caller passed. A negative length requires a body that
    // ends in a zero byte; with a length given, the body may contain zero bytes.
    if (body == nullptr) {
        bodyLength = 0;
    } else if (bodyLength < 0) {
        bodyLength =
            static_cast<int32_t>(std::min<size_t>(std::strlen(reinterpret_cast<const char*>(body)), INT32_MAX));
    }
    auto* record = new HTTP_REQ_CONTEXT_FULL(url, method, headers, body, bodyLength, process, cleanup, data);
    return Start(record, HttpKind::Full);
}

// ---- The main thread's side ----

void Http_ReapThreads() {
    int i = 0;
    while (i < HttpThreadTable.count) {
        HttpThreadSlot& slot = HttpThreadTable.slots[i];
        if (!slot.request->m_workerDone.load()) {
            ++i;
            continue;
        }
        // The flag was the worker's last act, so this wait is short. The record is marked complete
        // only after the join, since delivery may delete it.
        slot.thread.join();
        if (slot.request->ErrorText() != nullptr) DebugConsole->Output("HttpError:%s\n", slot.request->ErrorText());
        slot.request->m_state.store(eAsync_Complete);
        // The last slot fills the gap to keep the running ones together. Moving into slot.thread
        // is allowed because it was just joined; assigning to a thread that is still joinable ends
        // the process.
        HttpThreadSlot& last = HttpThreadTable.slots[HttpThreadTable.count - 1];
        if (&last != &slot) {
            slot.thread = std::move(last.thread);
            slot.request = last.request;
        }
        last.request = nullptr;
        --HttpThreadTable.count;
        // The slot now holds the moved one; it is looked at in the next step.
        ++i;
    }
    // A request whose thread could not be made counts as started but takes no slot, so the loop
    // goes on to the next waiting one.
    while (HttpThreadTable.count < kHttpMaxThreads && Http_StartPendingRequest()) {
    }
}

void Http_Shutdown() {
    // Every flag is raised before the first join, so the transfers wind down side by side and not
    // one after another.
    for (int i = 0; i < HttpThreadTable.count; ++i)
        HttpThreadTable.slots[i].request->m_abort.store(true);
    for (int i = 0; i < HttpThreadTable.count; ++i) {
        HttpThreadTable.slots[i].thread.join();
        HttpThreadTable.slots[i].request = nullptr;
    }
    HttpThreadTable.count = 0;
    bool removed = true;
    while (removed) {
        // Removal deletes the record, so its link can no longer be followed and the walk begins
        // again at the head. Records of other types stay on the list.
        removed = false;
        for (HTTP_REQ_CONTEXT* r = AsyncRequestList; r != nullptr; r = r->m_pNext) {
            if (dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(r) != nullptr) {
                Http_RemoveRequest(r);
                removed = true;
                break;
            }
        }
    }
}

int Http_RunningCount() {
    // Includes workers that have finished but are not yet reaped.
    return HttpThreadTable.count;
}

void Http_SetCaFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    g_settings.caFile = path;
}

void Http_SetBodyLimit(int64_t bytes) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    // A value above the default is cut to it, and a negative one becomes 0, which refuses any body
    // that is not empty.
    g_settings.bodyLimit = std::clamp<int64_t>(bytes, 0, kHttpBodyLimit);
}

void Http_SetStallSeconds(long seconds) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    // 0 becomes 1 and 120 becomes 60.
    g_settings.stallSeconds = std::clamp<long>(seconds, 1, kHttpStallSeconds);
}
