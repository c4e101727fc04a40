/*
 * Runs the game's Steam side through a SteamBackend: start-up, stats, leaderboards, Workshop items
 * and cloud files. Steam_InitApp loads the library, notes which interfaces exist and opens the
 * callback areas. From then on Steam_Update pumps the backend, and a Dispatcher hands broadcasts
 * to the open areas and call results to the handlers waiting in g_bound. Leaderboard requests need
 * a handle, so they wait in g_queue until a lookup has filled their entry in g_cache. Results
 * reach scripts as maps of event 69, posted directly or made from an async request record.
 * Steam_Shutdown drops all waiting work before it closes the backend.
 */
#include "online/steam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "core/base64.h"
#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_index.h"
#include "online/steam_backend.h"
#include "online/steam_fake.h"
#include "runner/async_request.h"
#include "runner/entry.h"
#include "runner/frame_hooks.h"
#include "runner/game_data.h"
#include "runner/startup.h"
#include "script/builtin_registry.h"
#include "script/value_getters.h"

// The length is tied to kSteamInterfaceCount: one string too many does not compile, while one too
// few leaves a null pointer at the end.
const char* const kSteamInterfaceVersions[kSteamInterfaceCount] = {
    "SteamUser018",
    "SteamFriends015",
    "SteamUtils007",
    "SteamMatchMaking009",
    "SteamMatchMakingServers002",
    "STEAMUSERSTATS_INTERFACE_VERSION011",
    "STEAMAPPS_INTERFACE_VERSION007",
    "SteamNetworking005",
    "STEAMREMOTESTORAGE_INTERFACE_VERSION013",
    "STEAMSCREENSHOTS_INTERFACE_VERSION002",
    "STEAMHTTP_INTERFACE_VERSION002",
    "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
    "SteamController003",
    "STEAMUGC_INTERFACE_VERSION007",
    "STEAMAPPLIST_INTERFACE_VERSION001",
    "STEAMMUSIC_INTERFACE_VERSION001",
    "STEAMMUSICREMOTE_INTERFACE_VERSION001",
    "STEAMHTMLSURFACE_INTERFACE_VERSION_003",
    "STEAMINVENTORY_INTERFACE_V001",
    "STEAMVIDEO_INTERFACE_V001",
};

// Turned on at the end of a successful start and off by Steam_Shutdown. While it is false,
// Steam_Update and Steam_Shutdown return at once.
bool g_bSteamInitialised = false;

namespace {

// Used both by EventMap::Post and as the return value of MakeDownloadEvent, so both routes raise
// the same event.
constexpr int32_t kSteamEvent = 69;
// Leaderboard names live in 128-byte fields.
constexpr size_t kNameMax = 127;
// Sizes the arrays in LeaderboardScores, which is why a download's count is clamped to it before
// an entry is written.
constexpr int32_t kMaxEntries = 100;
constexpr int32_t kMaxDetails = 64;
// Must stay equal to kMaxDetails times four (64 * 4 = 256), because Steam_UploadScore copies up to
// this many bytes into a block of kMaxDetails integers.
constexpr int32_t kMaxDetailBytes = 256;
// The largest cloud file read or written in one piece (Steam's own limit).
constexpr int32_t kCloudFileMax = 100 * 1024 * 1024;
constexpr int kLibraryMissing = 126;
constexpr int kExportMissing = 127;

// Null until Steam_SetBackend supplies one. Has() includes the null check, so code behind a
// successful Has() can use the pointer directly.
SteamBackend* g_backend = nullptr;
// Steam_SetSavePrefixSource replaces null with the default, so this can be called without a check.
const char* (*g_savePrefix)() = Runner_GetSavePrefix;
// Set as soon as a start with a non-zero app id is attempted, and left on when that start fails.
bool g_steamEnabled = false;
// Latches after a failed start, so that later calls of Steam_InitApp return early instead of
// loading the library again.
bool g_initFailed = false;
bool g_libraryLoaded = false;
// Points at string literals, so nothing has to be freed.
const char* g_failReason = nullptr;
// The true entries form an unbroken run from index 0, because InitInterfaces stops at the first
// interface that is absent.
bool g_interfaces[kSteamInterfaceCount] = {};

// Area objects: present while their area runs.
bool g_userStatCallbacks = false;
bool g_ugcCallbacks = false;
bool g_friendsCallbacks = false;
bool g_overlayActive = false;
bool g_screenshotCallbacks = false;
bool g_screenshotRequested = false;
bool g_remoteStorageCallbacks = false;

// Opens the way for StoreStats: changes made before Steam has delivered the stats stay pending
// until this turns true.
bool g_statsReady = false;
bool g_storePending = false;

using ResultFn = std::function<void(const SteamRecord&, bool)>;
// Handlers for calls still in flight, keyed by call id. Each is used once: OnCallResult takes it
// out before running it.
std::map<SteamAPICall, ResultFn> g_bound;

bool Has(SteamInterface which) {
    return g_backend != nullptr && g_interfaces[which];
}

// A call id of 0 means that the call did not start, so there is no answer to wait for and the
// handler is dropped. Callers that must react to this check for 0 themselves or use BindOrFail.
void Bind(SteamAPICall call, ResultFn fn) {
    if (call == 0) return;
    g_bound[call] = std::move(fn);
}

// Workshop requests never wait forever: a call that did not start answers at
// once as an I/O failure (result 0).
void BindOrFail(SteamAPICall call, const ResultFn& fn) {
    if (call == 0) {
        fn(SteamRecord{}, true);
        return;
    }
    g_bound[call] = fn;
}

// A null name becomes empty and a longer one loses its tail: 130 bytes are cut to 127. The cut
// name is the key in g_cache and g_queue, so names must pass through here before a lookup, or one
// board could get two entries.
std::string CutName(const char* name) {
    std::string text = name != nullptr ? name : "";
    if (text.size() > kNameMax) text.resize(kNameMax);
    return text;
}

uint32_t AppId() {
    return Has(kSteamUtils) ? g_backend->GetAppID() : 0;
}

// The upper 32 bits must be zero as well. With app 480, the id 480 is accepted, but 480 plus 2^32
// is refused although its low half matches.
bool OwnGame(uint64_t gameId) {
    return (gameId >> 32) == 0 && static_cast<uint32_t>(gameId) == AppId();
}

bool LoggedOn() {
    return Has(kSteamUser) && g_backend->BLoggedOn();
}

// An event 69 map built key by key in the order they are added.
class EventMap {
public:
    // The map exists from construction on, and the class has no destructor that would remove it.
    // Each instance therefore has to end in Post() or have its id handed on, as MakeDownloadEvent
    // and OnQueryResult do.
    EventMap() : m_id(DS_MapCreate()) {}
    EventMap& Num(const char* key, double value) {
        DS_MapAddReal(m_id, key, value);
        return *this;
    }
    EventMap& Text(const char* key, const std::string& value) {
        DS_MapAddString(m_id, key, value.c_str());
        return *this;
    }
    // For 64-bit ids: a real holds whole numbers exactly only up to 2^53, so Num() could change
    // the last digits of such an id.
    EventMap& Int64(const char* key, uint64_t value) {
        DS_MapAddInt64(m_id, key, static_cast<int64_t>(value));
        return *this;
    }
    int32_t Id() const { return m_id; }
    void Post() { Async_PostEvent(m_id, kSteamEvent); }

private:
    int32_t m_id;
};

// ============================================================ stats

double Accepted(bool ok) {
    // Turns the backend's yes or no into the script's 1 or 0. A success also marks the stats as
    // unsaved, and Steam_Update sends them later, so several changes in one step share one store.
    if (!ok) return 0;
    g_storePending = true;
    return 1;
}

void OnUserStatsCallback(const SteamRecord& r) {
    // Stats callbacks can concern another game, and those must not mark this one's stats as ready.
    if (!OwnGame(r.gameId)) return;
    if (r.id == kSteamUserStatsReceived) {
        if (r.result == 1) {
            DebugConsole->Output("Received stats and achievements from Steam\n");
            g_statsReady = true;
        } else {
            DebugConsole->Output("RequestStats - failed: %d\n", r.result);
        }
    } else if (r.id == kSteamUserStatsStored) {
        if (r.result == 1) {
            DebugConsole->Output("StoreStats - success\n");
        } else if (r.result == 8) {
            DebugConsole->Output("StoreStats - some failed to validate\n");
        } else {
            DebugConsole->Output("Error storing stats\n");
        }
    } else {
        // The Dispatcher passes on three callback ids, so what is left here is
        // kSteamUserAchievementStored.
        DebugConsole->Output("achievement store SUCCESS\n");
    }
}

// ============================================================ leaderboards

struct LeaderboardCacheEntry {
    // Holds a usable value only once found is true.
    uint64_t handle = 0;
    std::string name;
    // While false, a lookup for this name is under way. A failed lookup removes the entry, so the
    // next request for the name starts a new one.
    bool found = false;
    // Keeps a second create from being sent. It stays false for an entry made by a plain find,
    // which can therefore still be followed by one create.
    bool createRequested = false;
};

// One waiting upload or download. Uploads use score, postId and details, while downloads use kind,
// start, end and requestId.
struct LeaderboardRequest {
    std::string name;
    bool upload = false;
    int32_t kind = 0;
    int32_t score = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t requestId = -1;
    int32_t postId = 0;
    std::vector<int32_t> details;
};

// The result block of one download, owned by its request record and deleted by FreeScores. Row i
// of details belongs to entries[i], and only its first detailCount[i] values count.
struct LeaderboardScores {
    uint64_t handle = 0;
    std::string name;
    int32_t count = 0;
    SteamLeaderboardEntry entries[kMaxEntries];
    int32_t detailCount[kMaxEntries] = {};
    int32_t details[kMaxEntries][kMaxDetails] = {};
};

// What a lookup needs in order to be repeated. It is shared between the bound handlers, so a retry
// after an I/O error sends the same name, sort and display.
struct FindHandler {
    std::string name;
    bool create = false;
    int32_t sort = 0;
    int32_t display = 0;
};

// CacheFind returns pointers into this vector, so adding or removing an entry can leave an earlier
// pointer stale.
std::vector<LeaderboardCacheEntry> g_cache;
// Newest first.
std::vector<LeaderboardRequest> g_queue;
// Upload ids count up from 1 and are separate from async request ids, so a post id and a download
// id may be equal.
int32_t g_nextPostId = 1;

LeaderboardCacheEntry* CacheFind(const std::string& name) {
    for (auto& entry : g_cache)
        if (entry.name == name) return &entry;
    return nullptr;
}

// Answers carry the request id rather than a pointer, because the record may have left the list by
// the time they arrive. Callers must expect null.
HTTP_REQ_CONTEXT* RecordById(int32_t id) {
    for (HTTP_REQ_CONTEXT* r = AsyncRequestList; r != nullptr; r = r->m_pNext)
        if (r->m_id == id && r->m_pProcess != nullptr) return r;
    return nullptr;
}

// The status is stored before the state, so that whoever sees the record as complete also finds
// its status.
void FinishRecord(HTTP_REQ_CONTEXT* record, int32_t status) {
    record->m_httpStatus.store(status);
    record->m_state.store(eAsync_Complete);
}

void OnFindResult(const std::shared_ptr<FindHandler>& handler, const SteamRecord& r, bool ioFailure);

void StartFind(const std::shared_ptr<FindHandler>& handler) {
    SteamAPICall call = handler->create
                            ? g_backend->FindOrCreateLeaderboard(handler->name.c_str(), handler->sort, handler->display)
                            : g_backend->FindLeaderboard(handler->name.c_str());
    if (call == 0) {
        // Nothing will answer: the queued requests fail now rather than wait forever.
        SteamRecord none;
        none.found = false;
        // The failure is reported as "not found" and not as an I/O error: an I/O error would make
        // OnFindResult call StartFind again, and the two would call each other without end.
        OnFindResult(handler, none, false);
        return;
    }
    Bind(call, [handler](const SteamRecord& r, bool io) { OnFindResult(handler, r, io); });
}

// Posts one event whatever the outcome. An I/O failure or a bad result leaves both success and
// updated at 0, while success 1 with updated 0 means that the upload went through but the stored
// score stayed.
void OnUploadResult(int32_t postId, const SteamRecord& r, bool ioFailure) {
    std::string name = CutName(g_backend->GetLeaderboardName(r.handle).c_str());
    int success = 0, updated = 0;
    if (ioFailure) {
        DebugConsole->Output("IO Error uploading score %d to \"%s\"\n", r.score, name.c_str());
    } else if (r.result != 1) {
        DebugConsole->Output("Failed to upload score %d to \"%s\"\n", r.score, name.c_str());
    } else {
        success = 1;
        updated = r.changed ? 1 : 0;
        DebugConsole->Output(updated ? "uploaded score %d to lb %s - score was updated\n"
                                     : "uploaded score %d to lb %s - score was not updated\n",
                             r.score, name.c_str());
    }
    EventMap()
        .Text("event_type", "leaderboard_upload")
        .Text("lb_name", name)
        .Num("success", success)
        .Num("updated", updated)
        .Num("post_id", postId)
        .Num("score", r.score)
        .Post();
}

void OnDownloadResult(int32_t requestId, const SteamRecord& r, bool ioFailure) {
    HTTP_REQ_CONTEXT* record = RecordById(requestId);
    if (record == nullptr) {
        DebugConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
        return;
    }
    FinishRecord(record, 1);
    if (ioFailure) {
        record->m_httpStatus.store(-1);
        DebugConsole->Output("Download leaderboard scores: IO Failure\n");
        return;
    }
    auto* scores = static_cast<LeaderboardScores*>(record->m_pData);
    // The arrays have room for 100 entries, so a reported 250 is read as 100 and a negative count
    // as 0.
    int32_t count = std::clamp(r.count, 0, kMaxEntries);
    scores->handle = r.handle;
    scores->name = CutName(g_backend->GetLeaderboardName(r.handle).c_str());
    scores->count = count;
    DebugConsole->Output("got scores for lb:%s %d entries\n", scores->name.c_str(), count);
    for (int32_t i = 0; i < count; ++i) {
        scores->entries[i] = SteamLeaderboardEntry{};
        g_backend->GetDownloadedLeaderboardEntry(r.entries, i, &scores->entries[i], scores->details[i], kMaxDetails);
        // The entry's own count may exceed the room in the row. Without the clamp
        // MakeDownloadEvent would read past its 64 values.
        scores->detailCount[i] = std::clamp(scores->entries[i].details, 0, kMaxDetails);
    }
}

void SendUpload(uint64_t handle, int32_t score, const std::vector<int32_t>& details, int32_t postId) {
    SteamAPICall call = g_backend->UploadLeaderboardScore(handle, 1, score, details.empty() ? nullptr : details.data(),
                                                          static_cast<int32_t>(details.size()));
    // Only the post id has to be remembered, since the handle and score come back in the record.
    Bind(call, [postId](const SteamRecord& r, bool io) { OnUploadResult(postId, r, io); });
}

void SendDownload(uint64_t handle, int32_t kind, int32_t start, int32_t end, int32_t requestId) {
    SteamAPICall call = g_backend->DownloadLeaderboardEntries(handle, kind, start, end);
    // No answer will come for a call that did not start, so the record is completed with -1 here
    // and the script still gets its event with status -1.
    if (call == 0) {
        if (HTTP_REQ_CONTEXT* record = RecordById(requestId)) FinishRecord(record, -1);
        return;
    }
    Bind(call, [requestId](const SteamRecord& r, bool io) { OnDownloadResult(requestId, r, io); });
}

// Sends each request whose board now has a handle and leaves the others in place. New requests are
// inserted at the front, so posts 1 and 2 wait as 2, 1 and post 2 goes out first.
void SendQueue() {
    for (size_t i = 0; i < g_queue.size();) {
        LeaderboardCacheEntry* entry = CacheFind(g_queue[i].name);
        if (entry == nullptr || !entry->found) {
            ++i;
            continue;
        }
        // Moved out before the erase, which would destroy it. The index is not advanced
        // afterwards, because the next request has slid into this position.
        LeaderboardRequest request = std::move(g_queue[i]);
        g_queue.erase(g_queue.begin() + static_cast<std::ptrdiff_t>(i));
        if (request.upload) {
            DebugConsole->Output("Sending queued LB post: %s, %d \n",
                                 CutName(g_backend->GetLeaderboardName(entry->handle).c_str()).c_str(), request.score);
            SendUpload(entry->handle, request.score, request.details, request.postId);
        } else {
            DebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", request.name.c_str(),
                                 request.requestId, request.kind, request.start, request.end);
            SendDownload(entry->handle, request.kind, request.start, request.end, request.requestId);
        }
    }
}

void OnFindResult(const std::shared_ptr<FindHandler>& handler, const SteamRecord& r, bool ioFailure) {
    LeaderboardCacheEntry* entry = CacheFind(handler->name);
    if (entry == nullptr) {
        DebugConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", handler->name.c_str());
        return;
    }
    if (ioFailure) {
        DebugConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", handler->name.c_str());
        // The cache entry and the queued requests stay as they are, so a later success still
        // serves them. The number of retries has no limit.
        StartFind(handler);
        return;
    }
    if (r.found) {
        DebugConsole->Output("found leaderboard: %s\n", handler->name.c_str());
        entry->handle = r.handle;
        entry->found = true;
        SendQueue();
        return;
    }
    DebugConsole->Output("Failed to find leaderboard \"%s\"\n", handler->name.c_str());
    // The board cannot be reached, so its requests leave the queue. Downloads are completed with
    // -1, which still gives the script an event, while uploads have no record to complete.
    for (size_t i = 0; i < g_queue.size();) {
        if (g_queue[i].name != handler->name) {
            ++i;
            continue;
        }
        if (!g_queue[i].upload) {
            if (HTTP_REQ_CONTEXT* record = RecordById(g_queue[i].requestId)) FinishRecord(record, -1);
        }
        g_queue.erase(g_queue.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Order in the cache has no meaning, so the last entry fills the gap instead of the rest being
    // shifted. With the entry gone, a later request can look the name up again.
    size_t at = static_cast<size_t>(entry - g_cache.data());
    g_cache[at] = std::move(g_cache.back());
    g_cache.pop_back();
}

// True only when the handle is already known; otherwise the handle is left untouched. An unknown
// name starts a lookup, while a name whose lookup is under way just returns false.
bool Leaderboard_Find(const std::string& name, uint64_t* handle) {
    if (LeaderboardCacheEntry* entry = CacheFind(name)) {
        if (!entry->found) return false;
        *handle = entry->handle;
        return true;
    }
    LeaderboardCacheEntry added;
    added.name = name;
    // The entry must exist before StartFind, which can call OnFindResult at once and needs the
    // entry there.
    g_cache.push_back(added);
    auto handler = std::make_shared<FindHandler>();
    handler->name = name;
    StartFind(handler);
    return false;
}

bool Leaderboard_FindOrCreate(const std::string& name, uint64_t* handle, int32_t sort, int32_t display) {
    LeaderboardCacheEntry* entry = CacheFind(name);
    if (entry != nullptr && entry->found) {
        *handle = entry->handle;
        return true;
    }
    // A plain find may be under way for this name, but it cannot create the board, so one create
    // request is sent besides it.
    if (entry != nullptr) {
        if (entry->createRequested) return false;
        entry->createRequested = true;
    } else {
        LeaderboardCacheEntry added;
        added.name = name;
        added.createRequested = true;
        g_cache.push_back(added);
    }
    auto handler = std::make_shared<FindHandler>();
    handler->name = name;
    handler->create = true;
    handler->sort = sort;
    handler->display = display;
    StartFind(handler);
    return false;
}

// A result of 1 means that the board is known or has been asked for, not that it exists yet.
double Steam_CreateLeaderboard(const char* name, int32_t sort, int32_t display) {
    if (!LoggedOn()) {
        DebugConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    uint64_t handle = 0;
    Leaderboard_FindOrCreate(CutName(name), &handle, sort, display);
    return 1;
}

// Returns the post id that the later leaderboard_upload event repeats, or -1 when nobody is logged
// on. With a known handle the score is sent at once, otherwise it waits in g_queue for the lookup.
double Steam_UploadScore(const char* name, double score, int32_t bufferIndex) {
    if (!LoggedOn()) {
        DebugConsole->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    std::vector<int32_t> details;
    if (bufferIndex >= 0) {
        IBuffer* buffer = Buffer_Get(bufferIndex);
        // A missing buffer costs only the extra data; the score itself is still uploaded.
        if (buffer == nullptr) {
            DebugConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
        } else {
            // Only the bytes before the buffer's current position are taken, so a buffer rewound
            // to 0 sends no details.
            int32_t bytes = std::clamp(buffer->Position(), 0, buffer->Size());
            if (bytes > kMaxDetailBytes) {
                DebugConsole->Output(
                    "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n",
                    bytes);
                bytes = kMaxDetailBytes;
            }
            if (bytes > 0 && buffer->Data() != nullptr) {
                int32_t block[kMaxDetails] = {};
                std::memcpy(block, buffer->Data(), static_cast<size_t>(bytes));
                // Rounds up to whole integers: 5 bytes give (5 + 3) / 4 = 2 values, and the zeroed
                // block pads the last three bytes.
                details.assign(block, block + (bytes + 3) / 4);
            }
        }
    }
    // Truncated toward zero; what lies outside the 32-bit range wraps as a
    // 64-bit conversion would, and a value that is no number counts as 0.
    int32_t value = 0;
    // For example, 3000000000 becomes -1294967296 and -2.9 becomes -2. The bound lies just below
    // 2^63, above which the cast to 64 bits would be undefined.
    if (std::isfinite(score) && std::fabs(score) < 9.2e18) value = static_cast<int32_t>(static_cast<int64_t>(score));
    std::string board = CutName(name);
    int32_t postId = g_nextPostId++;
    LeaderboardCacheEntry* cached = CacheFind(board);
    if (cached != nullptr && cached->found) {
        SendUpload(cached->handle, value, details, postId);
    } else {
        // Queued before the lookup starts, so that a lookup failing at once finds it.
        LeaderboardRequest request;
        request.name = board;
        request.upload = true;
        request.score = value;
        request.postId = postId;
        request.details = std::move(details);
        g_queue.insert(g_queue.begin(), std::move(request));
        uint64_t handle = 0;
        // The handle is not needed here. The queued request leaves through SendQueue once the
        // lookup succeeds, and a lookup already under way is not started twice.
        Leaderboard_Find(board, &handle);
    }
    return postId;
}

int MakeDownloadEvent(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap);

// The counterpart of the allocation in Steam_DownloadScores. The cast must name the allocated
// type, as deleting a void pointer would be undefined.
void FreeScores(HTTP_REQ_CONTEXT* record) {
    delete static_cast<LeaderboardScores*>(record->m_pData);
    record->m_pData = nullptr;
}

double Steam_DownloadScores(const char* name, int32_t kind, int32_t start, int32_t end) {
    if (!LoggedOn()) {
        DebugConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, MakeDownloadEvent, FreeScores, new LeaderboardScores, false);
    // From here on the request is followed by its id alone, which the queue, the bound handler and
    // the script all hold.
    int32_t id = record->m_id;
    std::string board = CutName(name);
    LeaderboardCacheEntry* cached = CacheFind(board);
    if (cached != nullptr && cached->found) {
        SendDownload(cached->handle, kind, start, end, id);
    } else {
        LeaderboardRequest request;
        request.name = board;
        request.kind = kind;
        request.start = start;
        request.end = end;
        request.requestId = id;
        // Queued before the lookup, so that a lookup failing at once finds the request and
        // completes its record with -1.
        g_queue.insert(g_queue.begin(), std::move(request));
        uint64_t handle = 0;
        Leaderboard_Find(board, &handle);
    }
    return id;
}

std::string PersonaName(uint64_t user) {
    if (!Has(kSteamFriends)) return "Unknown";
    return g_backend->GetFriendPersonaName(user);
}

// Builds the download event from a completed record. Player names are looked up now and not when
// the scores arrived.
int MakeDownloadEvent(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap) {
    const auto* scores = static_cast<const LeaderboardScores*>(data);
    EventMap map;
    map.Text("event_type", "leaderboard_download").Num("id", record->m_id);
    // A failed download still fills the same keys, but lb_name and entries are then the number 0
    // instead of text, so scripts should test status first.
    if (record->m_httpStatus.load() < 0 || scores == nullptr) {
        map.Num("status", -1).Num("lb_name", 0).Num("num_entries", 0).Num("entries", 0);
    } else {
        std::vector<SteamTextEntry> entries(static_cast<size_t>(scores->count));
        for (int32_t i = 0; i < scores->count; ++i) {
            SteamTextEntry& e = entries[static_cast<size_t>(i)];
            e.name = PersonaName(scores->entries[i].user);
            e.score = scores->entries[i].score;
            e.rank = scores->entries[i].globalRank;
            e.details.assign(scores->details[i], scores->details[i] + scores->detailCount[i]);
        }
        map.Num("status", 0)
            .Text("lb_name", scores->name)
            .Num("num_entries", scores->count)
            .Text("entries", Steam_LeaderboardText(entries));
    }
    *outMap = map.Id();
    return kSteamEvent;
}

void FreeLeaderboards() {
    g_queue.clear();
    g_cache.clear();
    g_cache.shrink_to_fit();
}

// ============================================================ Workshop

void WhitelistInstalledItem(uint64_t file) {
    uint32_t state = g_backend->GetItemState(file);
    uint64_t size = 0;
    uint32_t stamp = 0;
    std::string folder;
    // An item with no install information has no folder to allow yet; the installed callback
    // brings it here again.
    if (!g_backend->GetItemInstallInfo(file, &size, &folder, &stamp)) return;
    if (folder.size() > 1023) folder.resize(1023);
    // Only a whole absolute path can name what the player installed.
    if (folder.empty() || folder[0] != '/') return;
    // With this bit set, the directory part of the path is allowed instead of the path itself. The
    // extracted string belongs to this function and is freed once copied, and an empty result adds
    // nothing.
    if ((state & 2u) != 0) {
        char* directory = File_ExtractDirectory(folder.c_str());
        folder = directory != nullptr ? directory : "";
        MemoryManager_Free(directory);
        if (folder.empty()) return;
    }
    // An item can come by at start-up and again through the installed callback, so the check keeps
    // its folder from being listed twice.
    if (!PathWhitelist_HasFolder(LoadSave_GetReadList(), folder.c_str())) {
        DebugConsole->Output("Adding Workshop Item to whitelist: %s\n", folder.c_str());
        PathWhitelist_Add(LoadSave_GetReadList(), folder.c_str(), true);
    }
}

// Copies one item into the map. The 64-bit ids go in as int64, and account_id_owner is the low 32
// bits of the owner's id.
void FillDetails(EventMap& map, const SteamUGCDetails& d) {
    map.Int64("published_file_id", d.publishedFileId)
        .Num("result", d.result)
        .Num("file_type", d.fileType)
        .Num("creator_app_id", d.creatorAppId)
        .Num("consumer_app_id", d.consumerAppId)
        .Text("title", d.title)
        .Text("description", d.description)
        .Int64("steam_id_owner", d.owner)
        .Num("time_created", d.timeCreated)
        .Num("time_updated", d.timeUpdated)
        .Num("time_added_to_user_list", d.timeAddedToUserList)
        .Num("visibility", d.visibility)
        .Num("banned", d.banned ? 1 : 0)
        .Num("accepted_for_use", d.acceptedForUse ? 1 : 0)
        .Num("tags_truncated", d.tagsTruncated ? 1 : 0)
        .Text("tags", d.tags)
        .Int64("handle_file", d.file)
        .Int64("handle_preview_file", d.previewFile)
        .Text("filename", d.fileName)
        .Num("file_size", d.fileSize)
        .Num("preview_file_size", d.previewFileSize)
        .Text("url", d.url)
        .Num("votes_up", d.votesUp)
        .Num("votes_down", d.votesDown)
        .Num("score", d.score)
        .Num("num_children", d.numChildren)
        .Num("account_id_owner", static_cast<uint32_t>(d.owner));
}

double Result(const SteamRecord& r, bool io) {
    return io ? 0 : r.result;
}

void OnUGCCallback(const SteamRecord& r) {
    // Other apps' items also raise these callbacks, and they are ignored.
    if (r.appId != AppId()) return;
    // Only for the log, which shows the low 32 bits; the event carries the whole id.
    auto low = static_cast<long>(static_cast<uint32_t>(r.fileId));
    const char* type = nullptr;
    if (r.id == kSteamPublishedFileSubscribed) {
        DebugConsole->Output("Steam UGC - an item was subscribed (%ld)\n", low);
        type = "ugc_item_subscribed";
    } else if (r.id == kSteamPublishedFileUnsubscribed) {
        DebugConsole->Output("Steam UGC - an item was unsubscribed (%ld)\n", low);
        type = "ugc_item_unsubscribed";
    } else {
        DebugConsole->Output("SteamUGC - an item was installed (%x)\n", static_cast<uint32_t>(r.fileId));
        // Done before the event is posted, so the folder is already readable when the game learns
        // of the item.
        if (Has(kSteamUGC)) WhitelistInstalledItem(r.fileId);
        type = "ugc_item_installed";
    }
    EventMap().Text("event_type", type).Int64("published_file_id", r.fileId).Post();
}

// Gives the script an id and passes the same id to the handler. If the call did not start, the
// handler runs before this returns, so it must not depend on the script already knowing the id.
double StartRequest(SteamAPICall call, const std::function<void(int32_t, const SteamRecord&, bool)>& handler) {
    int32_t id = Async_TakeRequestId();
    BindOrFail(call, [id, handler](const SteamRecord& r, bool io) { handler(id, r, io); });
    return id;
}

void OnQueryResult(int32_t id, uint64_t query, const SteamRecord& r, bool io) {
    EventMap map;
    map.Num("id", id)
        .Text("event_type", "ugc_query")
        .Num("result", Result(r, io))
        .Num("num_results", io ? 0 : r.count)
        .Num("total_matching", io ? 0 : r.total)
        .Int64("ugc_query_handle", query)
        .Num("cached_data", !io && r.cached ? 1 : 0);
    // The results_list key exists only for a successful query with at least one result, so scripts
    // must check for it before reading.
    if (!io && r.result == 1 && r.count > 0) {
        int32_t list = DS_ListCreate();
        DS_MapAddList(map.Id(), "results_list", list);
        for (int32_t i = 0; i < r.count; ++i) {
            SteamUGCDetails details;
            // An item that cannot be read is skipped, which can make the list shorter than
            // num_results.
            if (!g_backend->GetQueryUGCResult(query, static_cast<uint32_t>(i), &details)) continue;
            EventMap item;
            FillDetails(item, details);
            DS_ListAddMap(list, item.Id());
        }
    }
    map.Post();
    // Released last, because the results above are read through this handle. It happens after
    // failed queries too, so the handle is not usable once the event is out.
    g_backend->ReleaseQueryUGCRequest(query);
}

// ============================================================ remote storage

bool g_publishInProgress = false;
bool g_shareFailed = false;
// Share answers still awaited for the current publish. The answer that brings it to 0 decides
// whether publishing goes ahead.
int32_t g_sharesOutstanding = 0;
// Kept as copies because the publish call is made from a later callback, not while the shares are
// being started.
std::string g_publishFile, g_publishPreview, g_publishTitle, g_publishDescription;

void OnPublishResult(const SteamRecord& r, bool io) {
    if (r.result == 1 && !io) {
        DebugConsole->Output("workshop publish success\n");
    } else {
        DebugConsole->Output("Error publishing to workshop - error code %d\n", r.result);
    }
    // Cleared on success and failure alike, so that another publish can begin.
    g_publishInProgress = false;
}

void OnPublishShare(const SteamRecord& r, bool io) {
    if (r.result == 1 && !io) {
        DebugConsole->Output("File share success\n");
    } else {
        if (io) {
            DebugConsole->Output("File share failed: IO Failure\n");
        } else {
            DebugConsole->Output("File share failed with error: %d\n", r.result);
        }
        g_shareFailed = true;
    }
    // With two shares under way the first answer takes the count to 1 and returns, and the second
    // takes it to 0 and goes on. A failure in either is remembered in g_shareFailed.
    if (--g_sharesOutstanding > 0) return;
    if (g_shareFailed || !g_remoteStorageCallbacks) {
        g_publishInProgress = false;
        return;
    }
    SteamAPICall call = g_backend->PublishWorkshopFile(g_publishFile.c_str(), g_publishPreview.c_str(), AppId(),
                                                       g_publishTitle.c_str(), g_publishDescription.c_str(), 0, 0);
    // BindOrFail and not Bind: a publish that did not start must still reach OnPublishResult, or
    // g_publishInProgress would stay set.
    BindOrFail(call, OnPublishResult);
}

void OnFileShare(const SteamRecord& r, bool io) {
    if (io) {
        DebugConsole->Output("File share failed : IO Failure\n");
    } else if (r.result != 1) {
        DebugConsole->Output("File share failed with error: %d\n", r.result);
    } else {
        DebugConsole->Output("File share success\n");
    }
}

// Finds a file in the save area, else beside the program.
bool FindLocalFile(const char* name, char* path, size_t size) {
    if (name == nullptr) return false;
    if (LoadSave_SaveFileExists(name)) return LoadSave_ResolveWritePath(path, size, name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ResolveReadPath(path, size, name);
    return false;
}

// Forgets the file, writes it, then sets the platforms it syncs to, where all bits set means every
// platform. A failed write returns 0 before that last step.
double CloudWrite(const char* name, const void* bytes, int32_t length) {
    g_backend->FileForget(name);
    if (!g_backend->FileWrite(name, bytes, length)) return 0;
    g_backend->SetSyncPlatforms(name, 0xFFFFFFFFu);
    return 1;
}

// ============================================================ dispatch

class Dispatcher : public SteamResultSink {
public:
    // Passes a broadcast on only while its area is open. The flags are set during start-up and
    // cleared by Steam_Shutdown.
    void OnCallback(const SteamRecord& r) override {
        switch (r.id) {
            case kSteamUserStatsReceived:
            case kSteamUserStatsStored:
            case kSteamUserAchievementStored:
                if (g_userStatCallbacks) OnUserStatsCallback(r);
                break;
            case kSteamPublishedFileSubscribed:
            case kSteamPublishedFileUnsubscribed:
            case kSteamItemInstalled:
                if (g_ugcCallbacks) OnUGCCallback(r);
                break;
            case kSteamGameOverlayActivated:
                if (g_friendsCallbacks) {
                    g_overlayActive = r.active;
                    DebugConsole->Output(r.active ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
                }
                break;
            case kSteamScreenshotRequested:
                // Only noted here; the flag outlives the callback, so the request can be picked up
                // afterwards.
                if (g_screenshotCallbacks) g_screenshotRequested = true;
                break;
            default:
                break;
        }
    }
    void OnCallResult(SteamAPICall call, const SteamRecord& r, bool ioFailure) override {
        auto it = g_bound.find(call);
        if (it == g_bound.end()) return;
        // Taken out of the map before it runs, because the handler may bind new calls itself, as a
        // leaderboard retry does. Erasing afterwards could remove a new handler filed under the
        // same id.
        ResultFn fn = std::move(it->second);
        g_bound.erase(it);
        fn(r, ioFailure);
    }
};

// ============================================================ start-up

bool LoadSteamLib() {
    // The value logged when there is no backend, or when a failing Load leaves it unchanged.
    int error = kLibraryMissing;
    if (g_backend == nullptr || !g_backend->Load(&error)) {
        DebugConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", error);
        g_failReason = "Error loading steam_api.dll";
        return false;
    }
    // Set before the exports are checked, so that a library lacking functions is still unloaded by
    // ReleaseLibrary.
    g_libraryLoaded = true;
    std::vector<std::string> missing = g_backend->MissingExports();
    for (const std::string& name : missing)
        DebugConsole->Output("ERROR: Failed to find function %s error %d\n", name.c_str(), kExportMissing);
    if (!missing.empty()) {
        g_failReason = "Failed to find steam api functions";
        return false;
    }
    return true;
}

void OnWarning(int, const char* text) {
    // The text is passed as an argument and not as the format, so percent signs in it are printed
    // as they are.
    DebugConsole->Output("%s", text != nullptr ? text : "");
}

void InitInterfaces() {
    for (bool& present : g_interfaces)
        present = false;
    if (!g_backend->HasClient()) return;
    for (int i = 0; i < kSteamInterfaceCount; ++i) {
        // Stops at the first absent interface: if index 3 is missing, 0 to 2 are marked and
        // everything from 3 on counts as absent, even if the backend has it.
        if (!g_backend->HasInterface(static_cast<SteamInterface>(i))) break;
        g_interfaces[i] = true;
    }
}

void UGC_Init() {
    // Set before the interface check, so Workshop callbacks are still delivered when the interface
    // is absent.
    g_ugcCallbacks = true;
    if (LoggedOn()) {
        DebugConsole->Output("Logged in steam user id %ld\n",
                             static_cast<long>(static_cast<uint32_t>(g_backend->GetSteamID())));
    }
    if (!Has(kSteamUGC)) {
        DebugConsole->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    uint32_t count = g_backend->GetNumSubscribedItems();
    DebugConsole->Output("Found %d subscribed items\n", static_cast<int>(count));
    if (count == 0) return;
    std::vector<uint64_t> ids(count);
    // Never reads past the vector, even if the backend reports more ids than there was room for.
    uint32_t got = std::min(g_backend->GetSubscribedItems(ids.data(), count), count);
    // Covers items installed before this run; those installed later arrive through OnUGCCallback.
    for (uint32_t i = 0; i < got; ++i)
        WhitelistInstalledItem(ids[i]);
}

bool SteamInitInner() {
    DebugConsole->Output("Steam - SteamAPI_InitSafe\n");
    if (!g_backend->InitSafe()) {
        DebugConsole->Output("SteamAPI_InitSafe() failed\n");
        g_failReason = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
        return false;
    }
    InitInterfaces();
    DebugConsole->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
    if (g_backend->HasClient()) g_backend->SetWarningHook(OnWarning);

    DebugConsole->Output("Steam - Steam_UserStats_Init()\n");
    // Opened before the stats are requested below, since the Dispatcher drops the answer while
    // this flag is false.
    g_userStatCallbacks = true;
    g_cache.clear();
    g_cache.reserve(64);
    g_statsReady = false;
    g_storePending = false;
    if (Has(kSteamUserStats)) g_backend->RequestCurrentStats();

    DebugConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
    g_remoteStorageCallbacks = true;
    g_publishInProgress = false;

    DebugConsole->Output("Steam - Steam_Screenshots_Init()\n");
    g_screenshotCallbacks = true;
    g_screenshotRequested = false;
    if (Has(kSteamScreenshots)) g_backend->HookScreenshots(true);

    DebugConsole->Output("Steam - Steam_Friends_Init()\n");
    g_friendsCallbacks = true;
    g_overlayActive = false;

    DebugConsole->Output("Steam - Steam_UGC_Init()\n");
    UGC_Init();

    g_bSteamInitialised = true;
    DebugConsole->Output("g_bSteamInitialised being set to true");
    return true;
}

// The flag makes a repeated call harmless and skips the unload when Load never succeeded.
void ReleaseLibrary() {
    if (g_libraryLoaded && g_backend != nullptr) g_backend->Unload();
    g_libraryLoaded = false;
}

}  // namespace

// The pointer is kept as it is, so the backend must outlive its use here. It has to be set before
// Steam_InitApp, which otherwise fails and latches g_initFailed.
void Steam_SetBackend(SteamBackend* backend) {
    g_backend = backend;
}

void Steam_SetSavePrefixSource(const char* (*source)()) {
    g_savePrefix = source != nullptr ? source : Runner_GetSavePrefix;
}

SteamBackend* Steam_GetBackend() {
    return g_backend;
}

bool Steam_IsInitialised() {
    return g_bSteamInitialised;
}

// Lifts only the latch of a failed start. A running Steam has to be ended with Steam_Shutdown.
void Steam_ResetForTests() {
    g_initFailed = false;
    g_failReason = nullptr;
}

void Steam_Init() {
    Steam_InitApp(GameData_SteamAppId());
}

void Steam_InitApp(int32_t appId) {
    if (g_bSteamInitialised || g_initFailed) {
        DebugConsole->Output("Steam already initialised\n");
        return;
    }
    // An id of 0 means that the game does not use Steam. This is no failure, so a later call with
    // a real id can still start it.
    if (appId == 0) return;
    g_steamEnabled = true;
    // A positive id is written to steam_appid.txt beside the program; failing to write it does not
    // stop the start. A negative id writes no file and is logged with its sign turned, so -480
    // shows as 480.
    if (appId > 0) {
        char* folder = File_ExtractDirectory(Runner_GetExePath());
        char path[1024];
        std::snprintf(path, sizeof path, "%s/steam_appid.txt", folder != nullptr ? folder : "");
        MemoryManager_Free(folder);
        DebugConsole->Output("steamfile:%s\n", path);
        if (FILE* file = std::fopen(path, "wb")) {
            std::fprintf(file, "%d", appId);
            std::fclose(file);
        } else {
            DebugConsole->Output("Failed to open %s\n", path);
        }
    } else {
        // Widened before the sign is turned, because negating the smallest 32-bit value would
        // overflow.
        DebugConsole->Output("Steam being initialised with appId %lld\n", -static_cast<long long>(appId));
    }
    DebugConsole->Output("Steam_Init\n");
    g_failReason = nullptr;
    bool ok = LoadSteamLib();
    if (!ok) {
        DebugConsole->Output("Failed LoadSteamLib() call: %s\n", g_failReason);
    } else {
        ok = SteamInitInner();
        DebugConsole->Output("Steam_Init\n");
        if (ok) {
            DebugConsole->Output("LoadSteamLib and _steamInit both ok\n");
            return;
        }
    }
    // Both failure paths meet here: the latch is set, the reason logged and the library unloaded
    // if it had been loaded.
    g_initFailed = true;
    if (g_failReason != nullptr) {
        DebugConsole->Output("SteamInit failed: %s\n", g_failReason);
    } else {
        DebugConsole->Output("SteamInit failed with no msg\n");
    }
    ReleaseLibrary();
}

void Steam_Update() {
    if (!g_bSteamInitialised) return;
    Dispatcher dispatcher;
    // Runs before the store check, so stats that arrive in this step can release a waiting store
    // in the same step.
    g_backend->RunCallbacks(&dispatcher);
    if (g_statsReady && g_storePending && Has(kSteamUserStats)) {
        DebugConsole->Output("StoreStats called\n");
        // The pending flag is cleared only when the store was accepted; otherwise it is tried
        // again at the next update.
        if (g_backend->StoreStats()) g_storePending = false;
    }
}

void Steam_Shutdown() {
    if (!g_bSteamInitialised) return;
    DebugConsole->Output("Steam_Shutdown\n");
    g_userStatCallbacks = false;
    g_statsReady = false;
    g_storePending = false;
    FreeLeaderboards();
    g_remoteStorageCallbacks = false;
    g_publishInProgress = false;
    g_publishFile.clear();
    g_publishPreview.clear();
    g_publishTitle.clear();
    g_publishDescription.clear();
    g_screenshotCallbacks = false;
    g_friendsCallbacks = false;
    g_ugcCallbacks = false;
    // Dropped before the backend shuts down, so that no handler is left to act on the state
    // cleared above.
    g_bound.clear();
    g_backend->Shutdown();
    g_bSteamInitialised = false;
    // The library goes last, since the Shutdown call above still needs it.
    ReleaseLibrary();
}

// Writes the entries as JSON text, adding a data field only to those with details. An empty list
// still gives a valid object with an empty array.
std::string Steam_LeaderboardText(const std::vector<SteamTextEntry>& entries) {
    std::string text = "{\n\"entries\": [\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const SteamTextEntry& e = entries[i];
        std::string name;
        for (char c : e.name) {
            // Taken as unsigned so that the bytes of UTF-8 letters, which can be negative as plain
            // char, are not mistaken for control characters below 0x20.
            auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                name += '\\';
                name += c;
            } else if (u < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                name += escaped;
            } else {
                name += c;
            }
        }
        char head[96];
        std::snprintf(head, sizeof head, "\" , \"score\":%d , \"rank\":%d", e.score, e.rank);
        text += "{ \"name\":\"" + name + head;
        size_t count = std::min(e.details.size(), static_cast<size_t>(kMaxDetails));
        if (count > 0) {
            // Room for the encoded text and its terminator: 64 values are 256 bytes, which encode
            // to 344 characters, and the formula gives 341 + 8 = 349.
            std::string encoded(4 * count * 4 / 3 + 8, '\0');
            Base64_Encode(e.details.data(), static_cast<int>(count * 4), encoded.data());
            // The string was filled with zeros, so the first zero byte marks the end of the
            // encoded text and the unused rest is cut off.
            encoded.resize(std::strlen(encoded.c_str()));
            text += ", \"data\":\"" + encoded + "\" }";
        } else {
            text += " }";
        }
        // JSON allows no comma after the last element, so only the entries before it get one.
        text += i + 1 < entries.size() ? ",\n" : "\n";
    }
    text += "]}";
    return text;
}

#include "online/steam_builtins.inc"
