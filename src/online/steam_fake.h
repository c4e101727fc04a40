// An in-memory Steam for tests: stats, achievements, leaderboards, Workshop
// items and persona names in memory, cloud files in a folder. Every call is
// recorded in `calls`; answers wait in a queue until RunCallbacks. The public
// members pick how it misbehaves: a library that does not load or lacks
// exports, a client that refuses InitSafe or lacks interfaces, calls that
// return handle 0, answers with an I/O failure, answers held back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "online/steam_backend.h"

// Holds no lock, so calls, changes to the public members and RunCallbacks belong on one thread.
// Set the members before the call they should affect, because answers are filled in when they are
// queued.
class SteamFakeBackend : public SteamBackend {
public:
    // One leaderboard, stored in boards under its name. The handle must be unique among the
    // boards, since lookups by handle stop at or depend on a single match.
    struct Board {
        uint64_t handle = 0;
        std::vector<SteamLeaderboardEntry> entries;
        // One row of words per entry, matched by index; it may have fewer rows than there are
        // entries.
        std::vector<std::vector<int32_t>> details;
    };
    // A score as it was passed to UploadLeaderboardScore, kept for tests to inspect.
    struct Upload {
        uint64_t board = 0;
        int32_t method = 0;
        int32_t score = 0;
        std::vector<int32_t> details;
    };
    // State of one Workshop item as a test sets it up. The fake reads these values but does not
    // advance them, so a download moves on only when the test changes the numbers.
    struct Item {
        uint32_t state = 0;
        // Empty means not installed: GetItemInstallInfo then returns false.
        std::string folder;
        uint64_t size = 0;
        uint64_t downloaded = 0;
        uint64_t total = 0;
        // Returned whole by RequestUGCDetails, so its own result and id fields need to be filled
        // in by the test.
        SteamUGCDetails details;
    };

    // Cloud files are kept in this folder.
    explicit SteamFakeBackend(std::string folder);

    // What games see through RUNNER_STEAM_FAKE: application 480, a logged-on
    // user, achievements A, B and C, the int stat "S" and the float stat "F",
    // a leaderboard "Scores" of two entries and two known persona names.
    void ConfigureForGames();

    // Queues a callback record; queues a call result and returns its handle
    // (0 when calls are made to fail).
    void PostCallback(const SteamRecord& record);
    SteamAPICall Answer(SteamRecord record);
    // Counts callbacks and call results together; RunCallbacks brings it to 0 unless results are
    // held or a handler starts something new.
    size_t PendingCount() const { return m_pending.size(); }
    bool CallsContain(const std::string& call) const;
    size_t CallCount(const std::string& call) const;

    // ---- Knobs ----
    bool loadable = true;
    // Returned as set by MissingExports; Load does not look at it, so a library can load and still
    // lack exports.
    std::vector<std::string> missingExports;
    bool initSafe = true;
    bool client = true;
    // Indexed directly by SteamInterface without a range check. The constructor sets every element
    // to true.
    bool interfaces[kSteamInterfaceCount];
    // Makes Answer return 0 and queue nothing; callbacks still arrive.
    bool zeroCalls = false;
    // Copied into each call result when it is queued, not when it is delivered.
    bool ioFailure = false;
    bool holdResults = false;
    bool loggedOn = true;
    uint64_t steamId = 0x0110000100001234ull;
    // Also stamped into the stats callbacks and the UGC download result, so set it before those
    // are requested.
    uint32_t appId = 480;
    // Result sent by the callback of RequestCurrentStats; StoreStats does not use it.
    int32_t statsResult = 1;
    bool storeAccepted = true;
    bool overlayEnabled = true;
    std::string personaName = "Player";
    std::map<uint64_t, std::string> personaNames;
    // When set, RequestUserInformation returns false for every user, as it does for one listed in
    // personaNames.
    bool knowsUsers = false;
    std::string language = "english";
    std::string languages = "english,german";
    std::vector<uint32_t> dlc;
    std::map<std::string, bool> achievements;
    std::map<std::string, int32_t> intStats;
    std::map<std::string, float> floatStats;
    // Keyed by leaderboard name. Handles given here by hand should not fall among the ones counted
    // up from 100.
    std::map<std::string, Board> boards;
    // In call order, including uploads that returned handle 0.
    std::vector<Upload> uploads;
    std::map<uint64_t, Item> items;
    std::vector<uint64_t> subscribed;
    // The answer to every query, whatever its filters.
    std::vector<SteamUGCDetails> queryResults;
    // Set apart from queryResults: 120 here with 50 results looks like the first of several pages.
    int32_t queryTotal = 0;
    // Shared by item creation, submission, subscribing, unsubscribing, queries and UGC downloads.
    // Publishing and sharing have results of their own.
    int32_t ugcResult = 1;
    int32_t shareResult = 1;
    // Results for single file names, which take precedence over shareResult.
    std::map<std::string, int32_t> shareResults;
    int32_t publishResult = 1;
    // Returned by the next AddScreenshotToLibrary and then raised by one, so a test can choose the
    // handle it will see.
    uint32_t nextScreenshot = 1;
    // One line per logged call, the method name followed by arguments separated by spaces. It is
    // never cleared here, so a test that counts calls in stages clears it itself.
    std::vector<std::string> calls;
    std::string lastDownloadLocation;

    // ---- SteamBackend ----
    bool Load(int* errorCode) override;
    std::vector<std::string> MissingExports() override { return missingExports; }
    void Unload() override;
    bool InitSafe() override;
    bool HasClient() override { return client; }
    bool HasInterface(SteamInterface which) override { return interfaces[which]; }
    void SetWarningHook(void (*hook)(int, const char*)) override { m_warning = hook; }
    void RunCallbacks(SteamResultSink* sink) override;
    void Shutdown() override;

    bool BLoggedOn() override { return loggedOn; }
    uint64_t GetSteamID() override { return steamId; }
    std::string GetPersonaName() override { return personaName; }
    std::string GetFriendPersonaName(uint64_t user) override;
    bool RequestUserInformation(uint64_t user, bool namesOnly) override;
    void ActivateGameOverlay(const char* dialog) override;
    void ActivateGameOverlayToWebPage(const char* url) override;
    void ActivateGameOverlayToUser(const char* dialog, uint64_t user) override;
    void ActivateGameOverlayToStore(uint32_t app, int32_t flag) override;
    uint32_t GetAppID() override { return appId; }
    bool IsOverlayEnabled() override { return overlayEnabled; }
    bool BIsDlcInstalled(uint32_t app) override;
    std::string GetCurrentGameLanguage() override { return language; }
    std::string GetAvailableGameLanguages() override { return languages; }

    bool RequestCurrentStats() override;
    bool SetAchievement(const char* name) override;
    bool GetAchievement(const char* name, bool* achieved) override;
    bool ClearAchievement(const char* name) override;
    bool SetStat(const char* name, int32_t value) override;
    bool SetStat(const char* name, float value) override;
    bool UpdateAvgRateStat(const char* name, float count, double length) override;
    bool GetStat(const char* name, int32_t* value) override;
    bool GetStat(const char* name, float* value) override;
    bool ResetAllStats(bool achievementsToo) override;
    bool StoreStats() override;
    SteamAPICall FindLeaderboard(const char* name) override;
    SteamAPICall FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) override;
    SteamAPICall UploadLeaderboardScore(uint64_t board, int32_t method, int32_t score, const int32_t* details,
                                        int32_t count) override;
    SteamAPICall DownloadLeaderboardEntries(uint64_t board, int32_t kind, int32_t start, int32_t end) override;
    std::string GetLeaderboardName(uint64_t board) override;
    bool GetDownloadedLeaderboardEntry(uint64_t entries, int32_t index, SteamLeaderboardEntry* entry, int32_t* details,
                                       int32_t maxDetails) override;

    void HookScreenshots(bool hook) override;
    uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int32_t width, int32_t height) override;

    bool IsCloudEnabledForApp() override { return true; }
    bool IsCloudEnabledForAccount() override { return true; }
    bool GetQuota(int32_t* total, int32_t* available) override;
    // There is no separate cloud state: a file counts as persisted as soon as it is in the folder.
    bool FilePersisted(const char* name) override { return FileExists(name); }
    bool FileExists(const char* name) override;
    int32_t GetFileSize(const char* name) override;
    bool FileDelete(const char* name) override;
    bool FileForget(const char* name) override;
    bool FileWrite(const char* name, const void* data, int32_t length) override;
    bool SetSyncPlatforms(const char* name, uint32_t platforms) override;
    int32_t FileRead(const char* name, void* data, int32_t size) override;
    SteamAPICall FileShare(const char* name) override;
    SteamAPICall PublishWorkshopFile(const char* file, const char* preview, uint32_t app, const char* title,
                                     const char* description, int32_t visibility, int32_t fileType) override;
    SteamAPICall UGCDownloadToLocation(uint64_t content, const char* location, uint32_t priority) override;

    SteamAPICall CreateItem(uint32_t app, int32_t fileType) override;
    uint64_t StartItemUpdate(uint32_t app, uint64_t file) override;
    bool SetItemTitle(uint64_t update, const char* text) override;
    bool SetItemDescription(uint64_t update, const char* text) override;
    bool SetItemVisibility(uint64_t update, int32_t visibility) override;
    bool SetItemTags(uint64_t update, const std::vector<std::string>& tags) override;
    bool SetItemContent(uint64_t update, const char* folder) override;
    bool SetItemPreview(uint64_t update, const char* file) override;
    SteamAPICall SubmitItemUpdate(uint64_t update, const char* note) override;
    int32_t GetItemUpdateProgress(uint64_t update, uint64_t* processed, uint64_t* total) override;
    SteamAPICall SubscribeItem(uint64_t file) override;
    SteamAPICall UnsubscribeItem(uint64_t file) override;
    uint32_t GetNumSubscribedItems() override;
    uint32_t GetSubscribedItems(uint64_t* files, uint32_t max) override;
    uint32_t GetItemState(uint64_t file) override;
    bool GetItemInstallInfo(uint64_t file, uint64_t* size, std::string* folder, uint32_t* stamp) override;
    bool GetItemDownloadInfo(uint64_t file, uint64_t* downloaded, uint64_t* total) override;
    SteamAPICall RequestUGCDetails(uint64_t file, uint32_t maxAge) override;
    uint64_t CreateQueryUserUGCRequest(uint32_t account, int32_t list, int32_t matching, int32_t sort, uint32_t creator,
                                       uint32_t consumer, uint32_t page) override;
    uint64_t CreateQueryAllUGCRequest(int32_t query, int32_t matching, uint32_t creator, uint32_t consumer,
                                      uint32_t page) override;
    bool SetCloudFileNameFilter(uint64_t query, const char* text) override;
    bool SetMatchAnyTag(uint64_t query, bool any) override;
    bool SetSearchText(uint64_t query, const char* text) override;
    bool SetRankedByTrendDays(uint64_t query, uint32_t days) override;
    bool AddRequiredTag(uint64_t query, const char* tag) override;
    bool AddExcludedTag(uint64_t query, const char* tag) override;
    bool SetReturnLongDescription(uint64_t query, bool on) override;
    bool SetReturnTotalOnly(uint64_t query, bool on) override;
    bool SetAllowCachedResponse(uint64_t query, uint32_t seconds) override;
    SteamAPICall SendQueryUGCRequest(uint64_t query) override;
    bool GetQueryUGCResult(uint64_t query, uint32_t index, SteamUGCDetails* details) override;
    bool ReleaseQueryUGCRequest(uint64_t query) override;

private:
    // One waiting answer. For a callback, isCall stays false and the handle and ioFailure are not
    // used.
    struct Pending {
        bool isCall = false;
        SteamAPICall call = 0;
        SteamRecord record;
        bool ioFailure = false;
    };
    // The cloud file's path, or "" for a name that would leave the folder.
    std::string CloudPath(const char* name) const;
    // Logs a query setter and tells whether the handle is in the range given to queries.
    bool QueryCall(const char* what, uint64_t query);

    std::string m_folder;
    std::vector<Pending> m_pending;
    // Starts at 1 because 0 is the handle that stands for a failed call.
    SteamAPICall m_nextCall = 1;
    // Shared by boards, downloaded ranges, files, items and queries, so any of them shifts the ids
    // that follow: a board created first gets 100 and a range downloaded next gets 101.
    uint64_t m_nextHandle = 100;
    // A downloaded range: its board and the index of its first entry.
    std::map<uint64_t, std::pair<uint64_t, int32_t>> m_ranges;
    void (*m_warning)(int, const char*) = nullptr;
};
