// The Steam service as the runner sees it: the calls its Steam builtins make
// on the Steam client library, and the records the client hands back. A back
// end stands in for the library: none installed means the service is absent
// (the library cannot be loaded); SteamFakeBackend keeps everything in memory
// and a folder for tests.
//
// Asynchronous answers are queued by the back end and delivered only from
// RunCallbacks, on the main thread: a callback by its id, a call result by the
// API call handle the starting call returned (0 never answers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using SteamAPICall = uint64_t;

// Callback ids of the records the runner handles.
enum SteamCallbackId : int32_t {
    kSteamGameOverlayActivated = 331,
    kSteamUserStatsReceived = 1101,
    kSteamUserStatsStored = 1102,
    kSteamUserAchievementStored = 1103,
    kSteamLeaderboardFindResult = 1104,
    kSteamLeaderboardScoresDownloaded = 1105,
    kSteamLeaderboardScoreUploaded = 1106,
    kSteamFileShareResult = 1307,
    kSteamPublishFileResult = 1309,
    kSteamSubscribeResult = 1313,
    kSteamUnsubscribeResult = 1315,
    kSteamDownloadUGCResult = 1317,
    kSteamPublishedFileSubscribed = 1321,
    kSteamPublishedFileUnsubscribed = 1322,
    kSteamScreenshotRequested = 2302,
    kSteamUGCQueryCompleted = 3401,
    kSteamUGCDetailsResult = 3402,
    kSteamCreateItemResult = 3403,
    kSteamSubmitItemUpdateResult = 3404,
    kSteamItemInstalled = 3405,
};

// The client's interfaces, in the order the runner asks for them.
enum SteamInterface : int32_t {
    kSteamUser,
    kSteamFriends,
    kSteamUtils,
    kSteamMatchmaking,
    kSteamMatchmakingServers,
    kSteamUserStats,
    kSteamApps,
    kSteamNetworking,
    kSteamRemoteStorage,
    kSteamScreenshots,
    kSteamHTTP,
    kSteamUnifiedMessages,
    kSteamController,
    kSteamUGC,
    kSteamAppList,
    kSteamMusic,
    kSteamMusicRemote,
    kSteamHTMLSurface,
    kSteamInventory,
    kSteamVideo,
    kSteamInterfaceCount
};
extern const char* const kSteamInterfaceVersions[kSteamInterfaceCount];

struct SteamLeaderboardEntry {
    uint64_t user = 0;
    int32_t globalRank = 0;
    int32_t score = 0;
    int32_t details = 0;
    uint64_t ugc = 0;
};

struct SteamUGCDetails {
    uint64_t publishedFileId = 0;
    int32_t result = 0;
    int32_t fileType = 0;
    uint32_t creatorAppId = 0;
    uint32_t consumerAppId = 0;
    std::string title;
    std::string description;
    uint64_t owner = 0;
    uint32_t timeCreated = 0;
    uint32_t timeUpdated = 0;
    uint32_t timeAddedToUserList = 0;
    int32_t visibility = 0;
    bool banned = false;
    bool acceptedForUse = false;
    bool tagsTruncated = false;
    std::string tags;
    uint64_t file = 0;
    uint64_t previewFile = 0;
    std::string fileName;
    int32_t fileSize = 0;
    int32_t previewFileSize = 0;
    std::string url;
    uint32_t votesUp = 0;
    uint32_t votesDown = 0;
    float score = 0;
    uint32_t numChildren = 0;
};

// One answer. Which fields a record fills depends on its id:
//   331  active
//   1101, 1102, 1103  gameId, result
//   1104  handle (leaderboard), found
//   1105  handle (leaderboard), entries, count
//   1106  result (1 success), handle (leaderboard), score, changed
//   1307  result
//   1309, 3403  result, fileId, legal (3403)
//   1313, 1315  result, fileId
//   1317  result, handle (content), appId, fileName
//   1321, 1322, 3405  appId, fileId
//   3401  handle (query), result, count, total, cached
//   3402  details, cached
//   3404  result, legal
struct SteamRecord {
    int32_t id = 0;
    int32_t result = 0;
    uint64_t gameId = 0;
    uint32_t appId = 0;
    uint64_t handle = 0;
    uint64_t entries = 0;
    uint64_t fileId = 0;
    int32_t count = 0;
    int32_t total = 0;
    int32_t score = 0;
    bool found = false;
    bool changed = false;
    bool active = false;
    bool legal = false;
    bool cached = false;
    std::string fileName;
    SteamUGCDetails details;
};

// Receives what RunCallbacks delivers.
class SteamResultSink {
public:
    virtual ~SteamResultSink() = default;
    virtual void OnCallback(const SteamRecord& record) = 0;
    virtual void OnCallResult(SteamAPICall call, const SteamRecord& record, bool ioFailure) = 0;
};

class SteamBackend {
public:
    virtual ~SteamBackend() = default;

    // ---- Library and client ----
    // False with the system error code when the library cannot be loaded.
    virtual bool Load(int* errorCode) = 0;
    // The library's exports that cannot be resolved (none for a complete library).
    virtual std::vector<std::string> MissingExports() { return {}; }
    virtual void Unload() = 0;
    virtual bool InitSafe() = 0;
    virtual bool HasClient() = 0;
    virtual bool HasInterface(SteamInterface which) = 0;
    virtual void SetWarningHook(void (*hook)(int severity, const char* text)) = 0;
    virtual void RunCallbacks(SteamResultSink* sink) = 0;
    virtual void Shutdown() = 0;

    // ---- User, friends, utils, apps ----
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;
    virtual std::string GetPersonaName() = 0;
    virtual std::string GetFriendPersonaName(uint64_t user) = 0;
    virtual bool RequestUserInformation(uint64_t user, bool namesOnly) = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual void ActivateGameOverlayToUser(const char* dialog, uint64_t user) = 0;
    virtual void ActivateGameOverlayToStore(uint32_t app, int32_t flag) = 0;
    virtual uint32_t GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;
    virtual bool BIsDlcInstalled(uint32_t app) = 0;
    virtual std::string GetCurrentGameLanguage() = 0;
    virtual std::string GetAvailableGameLanguages() = 0;

    // ---- User stats and leaderboards ----
    virtual bool RequestCurrentStats() = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool UpdateAvgRateStat(const char* name, float count, double length) = 0;
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual bool StoreStats() = 0;
    virtual SteamAPICall FindLeaderboard(const char* name) = 0;
    virtual SteamAPICall FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) = 0;
    virtual SteamAPICall UploadLeaderboardScore(uint64_t board, int32_t method, int32_t score, const int32_t* details,
                                                int32_t count) = 0;
    virtual SteamAPICall DownloadLeaderboardEntries(uint64_t board, int32_t kind, int32_t start, int32_t end) = 0;
    virtual std::string GetLeaderboardName(uint64_t board) = 0;
    virtual bool GetDownloadedLeaderboardEntry(uint64_t entries, int32_t index, SteamLeaderboardEntry* entry,
                                               int32_t* details, int32_t maxDetails) = 0;

    // ---- Screenshots ----
    virtual void HookScreenshots(bool hook) = 0;
    virtual uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int32_t width, int32_t height) = 0;

    // ---- Remote storage ----
    virtual bool IsCloudEnabledForApp() = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool GetQuota(int32_t* total, int32_t* available) = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual int32_t GetFileSize(const char* name) = 0;
    virtual bool FileDelete(const char* name) = 0;
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileWrite(const char* name, const void* data, int32_t length) = 0;
    virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
    virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
    virtual SteamAPICall FileShare(const char* name) = 0;
    virtual SteamAPICall PublishWorkshopFile(const char* file, const char* preview, uint32_t app, const char* title,
                                             const char* description, int32_t visibility, int32_t fileType) = 0;
    virtual SteamAPICall UGCDownloadToLocation(uint64_t content, const char* location, uint32_t priority) = 0;

    // ---- Workshop (UGC) ----
    virtual SteamAPICall CreateItem(uint32_t app, int32_t fileType) = 0;
    virtual uint64_t StartItemUpdate(uint32_t app, uint64_t file) = 0;
    virtual bool SetItemTitle(uint64_t update, const char* text) = 0;
    virtual bool SetItemDescription(uint64_t update, const char* text) = 0;
    virtual bool SetItemVisibility(uint64_t update, int32_t visibility) = 0;
    virtual bool SetItemTags(uint64_t update, const std::vector<std::string>& tags) = 0;
    virtual bool SetItemContent(uint64_t update, const char* folder) = 0;
    virtual bool SetItemPreview(uint64_t update, const char* file) = 0;
    virtual SteamAPICall SubmitItemUpdate(uint64_t update, const char* note) = 0;
    virtual int32_t GetItemUpdateProgress(uint64_t update, uint64_t* processed, uint64_t* total) = 0;
    virtual SteamAPICall SubscribeItem(uint64_t file) = 0;
    virtual SteamAPICall UnsubscribeItem(uint64_t file) = 0;
    virtual uint32_t GetNumSubscribedItems() = 0;
    virtual uint32_t GetSubscribedItems(uint64_t* files, uint32_t max) = 0;
    virtual uint32_t GetItemState(uint64_t file) = 0;
    virtual bool GetItemInstallInfo(uint64_t file, uint64_t* size, std::string* folder, uint32_t* stamp) = 0;
    virtual bool GetItemDownloadInfo(uint64_t file, uint64_t* downloaded, uint64_t* total) = 0;
    virtual SteamAPICall RequestUGCDetails(uint64_t file, uint32_t maxAge) = 0;
    virtual uint64_t CreateQueryUserUGCRequest(uint32_t account, int32_t list, int32_t matching, int32_t sort,
                                               uint32_t creator, uint32_t consumer, uint32_t page) = 0;
    virtual uint64_t CreateQueryAllUGCRequest(int32_t query, int32_t matching, uint32_t creator, uint32_t consumer,
                                              uint32_t page) = 0;
    virtual bool SetCloudFileNameFilter(uint64_t query, const char* text) = 0;
    virtual bool SetMatchAnyTag(uint64_t query, bool any) = 0;
    virtual bool SetSearchText(uint64_t query, const char* text) = 0;
    virtual bool SetRankedByTrendDays(uint64_t query, uint32_t days) = 0;
    virtual bool AddRequiredTag(uint64_t query, const char* tag) = 0;
    virtual bool AddExcludedTag(uint64_t query, const char* tag) = 0;
    virtual bool SetReturnLongDescription(uint64_t query, bool on) = 0;
    virtual bool SetReturnTotalOnly(uint64_t query, bool on) = 0;
    virtual bool SetAllowCachedResponse(uint64_t query, uint32_t seconds) = 0;
    virtual SteamAPICall SendQueryUGCRequest(uint64_t query) = 0;
    virtual bool GetQueryUGCResult(uint64_t query, uint32_t index, SteamUGCDetails* details) = 0;
    virtual bool ReleaseQueryUGCRequest(uint64_t query) = 0;
};
