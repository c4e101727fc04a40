/*
 * Plays the part of a Steam client from memory, so that code written against SteamBackend can run
 * without one. Methods that answer later build a SteamRecord from the public members as they stand
 * at that moment and queue it, through PostCallback for a callback or through Answer for a call
 * result. RunCallbacks hands the queue to the sink in the order it was filled, so a caller has to
 * pump it before it learns, say, the handle of a downloaded leaderboard range. Boards, ranges,
 * published files, created items and queries draw ids from one counter, so an id depends on what
 * was requested before it.
 */
#include "online/steam_fake.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Null becomes an empty string, because building a std::string from a null pointer is undefined.
// Map lookups and log texts can then take a caller's pointer as it comes.
std::string Str(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

// The interfaces array has no initialiser in the class, so it is filled here; without this
// HasInterface would read indeterminate values.
SteamFakeBackend::SteamFakeBackend(std::string folder) : m_folder(std::move(folder)) {
    std::fill(std::begin(interfaces), std::end(interfaces), true);
}

// The stat, achievement and persona maps are replaced whole, while boards only gains or overwrites
// "Scores". Names must exist in these maps before the setters accept them.
void SteamFakeBackend::ConfigureForGames() {
    achievements = {{"A", false}, {"B", false}, {"C", false}};
    intStats = {{"S", 0}};
    floatStats = {{"F", 0.0f}};
    Board board;
    // A fixed handle well away from the ones m_nextHandle counts up from 100, so "Scores" does not
    // share a handle with a board created soon after.
    board.handle = 7001;
    board.entries = {SteamLeaderboardEntry{1001, 1, 500, 0, 0}, SteamLeaderboardEntry{1002, 2, 300, 2, 0}};
    // Rows match entries by position: the first entry has no detail words, the second has two.
    board.details = {{}, {0x04030201, 0x00000005}};
    boards["Scores"] = board;
    // The quote marks and the backslash mean that code which writes these names into quoted text
    // has to escape them.
    personaNames = {{1001, "Ann \"the\" Best"}, {1002, "Bob\\B"}};
}

// Matches a whole log line including its arguments: "StoreStats" is found as it is, but "SetStat"
// does not match "SetStat S 5".
bool SteamFakeBackend::CallsContain(const std::string& call) const {
    return CallCount(call) > 0;
}

size_t SteamFakeBackend::CallCount(const std::string& call) const {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

// Callbacks go into the same queue as call results and keep their order among them. The zeroCalls
// and ioFailure settings do not touch them.
void SteamFakeBackend::PostCallback(const SteamRecord& record) {
    Pending p;
    p.record = record;
    m_pending.push_back(p);
}

// With zeroCalls set nothing is queued, so the caller gets handle 0 and no result ever follows for
// that request. The method that called Answer has already logged the call and may have used up an
// id by then.
SteamAPICall SteamFakeBackend::Answer(SteamRecord record) {
    if (zeroCalls) return 0;
    Pending p;
    p.isCall = true;
    p.call = m_nextCall++;
    p.record = std::move(record);
    // Taken when the call is made: changing ioFailure afterwards does not alter answers already
    // waiting.
    p.ioFailure = ioFailure;
    m_pending.push_back(p);
    return p.call;
}

// errorCode is written only on failure and must then point to an int; on success the caller's
// value stays as it was. Missing exports do not fail the load, they are reported separately by
// MissingExports.
bool SteamFakeBackend::Load(int* errorCode) {
    calls.push_back("Load");
    if (!loadable) *errorCode = 126;
    return loadable;
}

// Leaves the queue alone; it is Shutdown that drops waiting answers.
void SteamFakeBackend::Unload() {
    calls.push_back("Unload");
}

bool SteamFakeBackend::InitSafe() {
    calls.push_back("InitSafe");
    return initSafe;
}

// While holdResults is set the queue is kept and keeps growing, and the first run after it is
// cleared delivers everything at once.
void SteamFakeBackend::RunCallbacks(SteamResultSink* sink) {
    if (holdResults) return;
    // What the handlers start now answers at the next run.
    std::vector<Pending> now = std::move(m_pending);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly. Handlers may
    // then append to m_pending without disturbing the loop, which walks the separate vector.
    m_pending.clear();
    for (const Pending& p : now) {
        if (p.isCall) {
            sink->OnCallResult(p.call, p.record, p.ioFailure);
        } else {
            sink->OnCallback(p.record);
        }
    }
}

// Answers still waiting are dropped, so a later start does not receive results of the earlier
// session. The call and handle counters run on, so old handles are not given out again.
void SteamFakeBackend::Shutdown() {
    calls.push_back("Shutdown");
    m_pending.clear();
}

// An unknown user yields a visible placeholder, not an empty string. The lookup leaves no entry in
// calls.
std::string SteamFakeBackend::GetFriendPersonaName(uint64_t user) {
    auto it = personaNames.find(user);
    return it != personaNames.end() ? it->second : "[unknown]";
}

// Returns true just for a user whose name is not in personaNames while knowsUsers is off. No
// record is queued for it, so a test that needs the answer to arrive adds the name and uses
// PostCallback itself. The flag argument is neither used nor logged.
bool SteamFakeBackend::RequestUserInformation(uint64_t user, bool) {
    calls.push_back("RequestUserInformation " + std::to_string(user));
    return !knowsUsers && personaNames.count(user) == 0;
}

// A null dialog is logged as an empty string, which leaves a trailing space: CallsContain then
// needs "ActivateGameOverlay " with that space.
void SteamFakeBackend::ActivateGameOverlay(const char* dialog) {
    calls.push_back("ActivateGameOverlay " + Str(dialog));
}

void SteamFakeBackend::ActivateGameOverlayToWebPage(const char* url) {
    calls.push_back("ActivateGameOverlayToWebPage " + Str(url));
}

void SteamFakeBackend::ActivateGameOverlayToUser(const char* dialog, uint64_t user) {
    calls.push_back("ActivateGameOverlayToUser " + Str(dialog) + " " + std::to_string(user));
}

void SteamFakeBackend::ActivateGameOverlayToStore(uint32_t app, int32_t flag) {
    calls.push_back("ActivateGameOverlayToStore " + std::to_string(app) + " " + std::to_string(flag));
}

bool SteamFakeBackend::BIsDlcInstalled(uint32_t app) {
    return std::find(dlc.begin(), dlc.end(), app) != dlc.end();
}

// ---------------------------------------------------------------- stats

bool SteamFakeBackend::RequestCurrentStats() {
    calls.push_back("RequestCurrentStats");
    SteamRecord r;
    r.id = kSteamUserStatsReceived;
    r.gameId = appId;
    r.result = statsResult;
    PostCallback(r);
    return true;
}

// The attempt is logged even if the name is unknown. Using find and not operator[] keeps a
// misspelt name from being added to the map, so it is refused each time.
bool SteamFakeBackend::SetAchievement(const char* name) {
    calls.push_back("SetAchievement " + Str(name));
    auto it = achievements.find(Str(name));
    if (it == achievements.end()) return false;
    it->second = true;
    return true;
}

// For an unknown name the output is left untouched, so callers must look at the return value
// first. Reads like this are not logged.
bool SteamFakeBackend::GetAchievement(const char* name, bool* achieved) {
    auto it = achievements.find(Str(name));
    if (it == achievements.end()) return false;
    *achieved = it->second;
    return true;
}

bool SteamFakeBackend::ClearAchievement(const char* name) {
    calls.push_back("ClearAchievement " + Str(name));
    auto it = achievements.find(Str(name));
    if (it == achievements.end()) return false;
    it->second = false;
    return true;
}

// Integer and float stats live in separate maps, so the overload chosen by the argument type
// decides where the name is looked up: "S" set with a float is refused after ConfigureForGames.
bool SteamFakeBackend::SetStat(const char* name, int32_t value) {
    calls.push_back("SetStat " + Str(name) + " " + std::to_string(value));
    auto it = intStats.find(Str(name));
    if (it == intStats.end()) return false;
    it->second = value;
    return true;
}

bool SteamFakeBackend::SetStat(const char* name, float value) {
    char text[64];
    // %g gives short texts for the log: 0.5 is recorded as "SetStat F 0.5", where std::to_string
    // would give "0.500000".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    calls.push_back("SetStat " + Str(name) + " " + text);
    auto it = floatStats.find(Str(name));
    if (it == floatStats.end()) return false;
    it->second = value;
    return true;
}

// Stores the rate of this one call and overwrites the earlier value, without averaging over
// previous sessions: count 10 over length 4 leaves 2.5. A zero or negative length is refused
// before the division and keeps the old value. The call is not logged.
bool SteamFakeBackend::UpdateAvgRateStat(const char* name, float count, double length) {
    auto it = floatStats.find(Str(name));
    if (it == floatStats.end() || length <= 0) return false;
    it->second = static_cast<float>(count / length);
    return true;
}

bool SteamFakeBackend::GetStat(const char* name, int32_t* value) {
    auto it = intStats.find(Str(name));
    if (it == intStats.end()) return false;
    *value = it->second;
    return true;
}

bool SteamFakeBackend::GetStat(const char* name, float* value) {
    auto it = floatStats.find(Str(name));
    if (it == floatStats.end()) return false;
    *value = it->second;
    return true;
}

// Values go back to zero but the names stay, so later sets on them still succeed. No callback is
// queued.
bool SteamFakeBackend::ResetAllStats(bool achievementsToo) {
    calls.push_back(achievementsToo ? "ResetAllStats 1" : "ResetAllStats 0");
    for (auto& stat : intStats)
        stat.second = 0;
    for (auto& stat : floatStats)
        stat.second = 0;
    if (achievementsToo)
        for (auto& achievement : achievements)
            achievement.second = false;
    return true;
}

// When storeAccepted is off the call fails at once and no callback follows. Otherwise the callback
// carries result 1, whatever statsResult says.
bool SteamFakeBackend::StoreStats() {
    calls.push_back("StoreStats");
    if (!storeAccepted) return false;
    SteamRecord r;
    r.id = kSteamUserStatsStored;
    r.gameId = appId;
    r.result = 1;
    PostCallback(r);
    return true;
}

// ---------------------------------------------------------------- leaderboards

SteamAPICall SteamFakeBackend::FindLeaderboard(const char* name) {
    calls.push_back("FindLeaderboard " + Str(name));
    SteamRecord r;
    r.id = kSteamLeaderboardFindResult;
    auto it = boards.find(Str(name));
    r.found = it != boards.end();
    // found is tested first because the iterator must not be dereferenced at the end of the map.
    r.handle = r.found ? it->second.handle : 0;
    return Answer(r);
}

// A name seen for the first time gets an empty board and the next handle, 100 on a fresh fake;
// asking again returns the same handle. Sort and display are logged but not kept.
SteamAPICall SteamFakeBackend::FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) {
    calls.push_back("FindOrCreateLeaderboard " + Str(name) + " " + std::to_string(sort) + " " +
                    std::to_string(display));
    auto it = boards.find(Str(name));
    if (it == boards.end()) {
        Board board;
        board.handle = m_nextHandle++;
        it = boards.emplace(Str(name), board).first;
    }
    SteamRecord r;
    r.id = kSteamLeaderboardFindResult;
    r.found = true;
    r.handle = it->second.handle;
    return Answer(r);
}

// Appends to uploads and leaves the board's entries as they are, so a later download does not show
// the new score. The board handle is not looked up; it is logged nowhere in calls but stands in
// the Upload.
SteamAPICall SteamFakeBackend::UploadLeaderboardScore(uint64_t board, int32_t method, int32_t score,
                                                      const int32_t* details, int32_t count) {
    calls.push_back("UploadLeaderboardScore " + std::to_string(score));
    Upload upload;
    upload.board = board;
    upload.method = method;
    upload.score = score;
    // Null details or a count of zero or less leave the list empty, so the pointer is not used in
    // those cases.
    if (details != nullptr && count > 0) upload.details.assign(details, details + count);
    uploads.push_back(upload);
    SteamRecord r;
    r.id = kSteamLeaderboardScoreUploaded;
    r.result = 1;
    r.handle = board;
    r.score = score;
    r.changed = true;
    return Answer(r);
}

// Kind 0 takes start and end as ranks counted from 1; other kinds return the whole board. An
// unknown board has size 0, so its answer arrives with a count of 0.
SteamAPICall SteamFakeBackend::DownloadLeaderboardEntries(uint64_t board, int32_t kind, int32_t start, int32_t end) {
    calls.push_back("DownloadLeaderboardEntries " + std::to_string(kind) + " " + std::to_string(start) + " " +
                    std::to_string(end));
    int32_t size = 0;
    for (const auto& entry : boards)
        if (entry.second.handle == board) size = static_cast<int32_t>(entry.second.entries.size());
    int32_t first = 0, count = size;
    if (kind == 0) {
        // Ranks become a zero-based index and are cut to the board: with 2 entries, start 2 and
        // end 5 give first 1 and a count of 4 cut to 1. Since first never exceeds size, the upper
        // bound of the second clamp cannot drop below its lower one.
        first = std::clamp(start - 1, 0, size);
        count = std::clamp(end - start + 1, 0, size - first);
    }
    // Only the board and the first index are remembered under the new handle. Entries are not
    // copied, so later reads see the board as it is then.
    uint64_t entries = m_nextHandle++;
    m_ranges[entries] = {board, first};
    SteamRecord r;
    r.id = kSteamLeaderboardScoresDownloaded;
    r.handle = board;
    r.entries = entries;
    r.count = count;
    return Answer(r);
}

// A search through all boards, since the map is keyed by name and not by handle. An unknown handle
// gives an empty string.
std::string SteamFakeBackend::GetLeaderboardName(uint64_t board) {
    for (const auto& entry : boards)
        if (entry.second.handle == board) return entry.first;
    return "";
}

// The index counts from the start of the downloaded range: if the range starts at 1, index 0 reads
// the board's second entry. An unknown range handle or a board removed since gives false.
bool SteamFakeBackend::GetDownloadedLeaderboardEntry(uint64_t entries, int32_t index, SteamLeaderboardEntry* entry,
                                                     int32_t* details, int32_t maxDetails) {
    auto range = m_ranges.find(entries);
    if (range == m_ranges.end()) return false;
    for (const auto& board : boards) {
        if (board.second.handle != range->second.first) continue;
        auto at = static_cast<size_t>(range->second.second + index);
        if (index < 0 || at >= board.second.entries.size()) return false;
        *entry = board.second.entries[at];
        // A test may give fewer detail rows than entries; for an entry without a row the details
        // buffer is left as it was.
        if (at < board.second.details.size()) {
            const std::vector<int32_t>& words = board.second.details[at];
            // At most maxDetails words are copied, so with maxDetails 0 the details pointer is not
            // used and may be null.
            for (size_t i = 0; i < words.size() && static_cast<int32_t>(i) < maxDetails; ++i)
                details[i] = words[i];
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- screenshots

void SteamFakeBackend::HookScreenshots(bool hook) {
    calls.push_back(hook ? "HookScreenshots 1" : "HookScreenshots 0");
}

// The handle comes back directly and not through the queue, so zeroCalls and holdResults have no
// effect on it. The thumbnail path is ignored and not logged.
uint32_t SteamFakeBackend::AddScreenshotToLibrary(const char* path, const char*, int32_t width, int32_t height) {
    calls.push_back("AddScreenshotToLibrary " + Str(path) + " " + std::to_string(width) + " " + std::to_string(height));
    return nextScreenshot++;
}

// ---------------------------------------------------------------- cloud

std::string SteamFakeBackend::CloudPath(const char* name) const {
    std::string text = Str(name);
    if (text.empty() || text == "." || text == ".." || text.find_first_of("/\\") != std::string::npos) return "";
    return m_folder + "/" + text;
}

bool SteamFakeBackend::GetQuota(int32_t* total, int32_t* available) {
    *total = 1000000;
    *available = 900000;
    return true;
}

// Tests by opening the file for reading, so one that exists but cannot be opened counts as
// missing.
bool SteamFakeBackend::FileExists(const char* name) {
    std::string path = CloudPath(name);
    if (path.empty()) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

// Returns 0 for a missing file as well as an empty one, so FileExists is needed to tell them
// apart. Sizes that do not fit below INT32_MAX, and a failed ftell, also give 0.
int32_t SteamFakeBackend::GetFileSize(const char* name) {
    std::string path = CloudPath(name);
    if (path.empty()) return 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return 0;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fclose(file);
    return size > 0 && size < INT32_MAX ? static_cast<int32_t>(size) : 0;
}

bool SteamFakeBackend::FileDelete(const char* name) {
    std::string path = CloudPath(name);
    return !path.empty() && std::remove(path.c_str()) == 0;
}

// The file stays on disk, and FilePersisted keeps reporting it because that is answered by
// FileExists.
bool SteamFakeBackend::FileForget(const char* name) {
    calls.push_back("FileForget " + Str(name));
    return FileExists(name);
}

bool SteamFakeBackend::FileWrite(const char* name, const void* data, int32_t length) {
    calls.push_back("FileWrite " + Str(name) + " " + std::to_string(length));
    std::string path = CloudPath(name);
    // Checked before fopen, because mode "wb" empties an existing file: a negative length leaves
    // the old content in place.
    if (path.empty() || length < 0) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // With length 0 fwrite is skipped, so data may be null and the result is an empty file.
    bool ok = length == 0 || std::fwrite(data, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered data may fail to reach the disk at that point.
    return std::fclose(file) == 0 && ok;
}

// The mask is logged in hexadecimal without a prefix, so 255 appears as "ff". Nothing else is kept
// of it.
bool SteamFakeBackend::SetSyncPlatforms(const char* name, uint32_t platforms) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", platforms);
    calls.push_back("SetSyncPlatforms " + Str(name) + " " + text);
    return true;
}

// Returns the bytes actually read, which is fewer than size for a shorter file. 0 stands for a bad
// name, a missing file or an empty one alike.
int32_t SteamFakeBackend::FileRead(const char* name, void* data, int32_t size) {
    std::string path = CloudPath(name);
    if (path.empty() || size <= 0) return 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return 0;
    size_t got = std::fread(data, 1, static_cast<size_t>(size), file);
    std::fclose(file);
    return static_cast<int32_t>(got);
}

// A result set for this name in shareResults wins over the general shareResult, so one file can
// fail while others succeed. Whether the file exists is not checked.
SteamAPICall SteamFakeBackend::FileShare(const char* name) {
    calls.push_back("FileShare " + Str(name));
    SteamRecord r;
    r.id = kSteamFileShareResult;
    auto it = shareResults.find(Str(name));
    r.result = it != shareResults.end() ? it->second : shareResult;
    return Answer(r);
}

SteamAPICall SteamFakeBackend::PublishWorkshopFile(const char* file, const char* preview, uint32_t app,
                                                   const char* title, const char* description, int32_t, int32_t) {
    calls.push_back("PublishWorkshopFile " + Str(file) + " " + Str(preview) + " " + std::to_string(app) + " " +
                    Str(title) + " " + Str(description));
    SteamRecord r;
    r.id = kSteamPublishFileResult;
    r.result = publishResult;
    // A fresh id is assigned even when publishResult reports something other than 1, so the result
    // has to be checked before the id is used.
    r.fileId = m_nextHandle++;
    return Answer(r);
}

// Writes nothing to the location. The path is kept in lastDownloadLocation and left out of the log
// line, and the reported name is made from the content id: 42 gives "content_42.dat".
SteamAPICall SteamFakeBackend::UGCDownloadToLocation(uint64_t content, const char* location, uint32_t priority) {
    calls.push_back("UGCDownloadToLocation " + std::to_string(content) + " " + std::to_string(priority));
    lastDownloadLocation = Str(location);
    SteamRecord r;
    r.id = kSteamDownloadUGCResult;
    r.result = ugcResult;
    r.handle = content;
    r.appId = appId;
    r.fileName = "content_" + std::to_string(content) + ".dat";
    return Answer(r);
}

// ---------------------------------------------------------------- Workshop

SteamAPICall SteamFakeBackend::CreateItem(uint32_t app, int32_t fileType) {
    calls.push_back("CreateItem " + std::to_string(app) + " " + std::to_string(fileType));
    SteamRecord r;
    r.id = kSteamCreateItemResult;
    r.result = ugcResult;
    r.fileId = m_nextHandle++;
    r.legal = true;
    return Answer(r);
}

uint64_t SteamFakeBackend::StartItemUpdate(uint32_t app, uint64_t file) {
    calls.push_back("StartItemUpdate " + std::to_string(app) + " " + std::to_string(file));
    // The update handle follows from the file id, so a test can predict it: file 100 gives
    // 4294967396. Log lines of the later Set calls carry that decimal number.
    return 0x100000000ull + file;
}

bool SteamFakeBackend::SetItemTitle(uint64_t update, const char* text) {
    calls.push_back("SetItemTitle " + std::to_string(update) + " " + Str(text));
    return true;
}

bool SteamFakeBackend::SetItemDescription(uint64_t update, const char* text) {
    calls.push_back("SetItemDescription " + std::to_string(update) + " " + Str(text));
    return true;
}

bool SteamFakeBackend::SetItemVisibility(uint64_t update, int32_t visibility) {
    calls.push_back("SetItemVisibility " + std::to_string(update) + " " + std::to_string(visibility));
    return true;
}

// Tags are joined with spaces in the given order, so a tag that contains a space looks like two in
// the log.
bool SteamFakeBackend::SetItemTags(uint64_t update, const std::vector<std::string>& tags) {
    std::string text = "SetItemTags " + std::to_string(update);
    for (const std::string& tag : tags)
        text += " " + tag;
    calls.push_back(text);
    return true;
}

bool SteamFakeBackend::SetItemContent(uint64_t update, const char* folder) {
    calls.push_back("SetItemContent " + std::to_string(update) + " " + Str(folder));
    return true;
}

bool SteamFakeBackend::SetItemPreview(uint64_t update, const char* file) {
    calls.push_back("SetItemPreview " + std::to_string(update) + " " + Str(file));
    return true;
}

SteamAPICall SteamFakeBackend::SubmitItemUpdate(uint64_t update, const char* note) {
    calls.push_back("SubmitItemUpdate " + std::to_string(update) + " " + Str(note));
    SteamRecord r;
    r.id = kSteamSubmitItemUpdateResult;
    r.result = ugcResult;
    return Answer(r);
}

// Reports the same progress, 300 of 1000, for any handle and however often it is asked.
int32_t SteamFakeBackend::GetItemUpdateProgress(uint64_t, uint64_t* processed, uint64_t* total) {
    *processed = 300;
    *total = 1000;
    return 3;
}

// Queues the answer but does not alter the subscribed list; GetSubscribedItems keeps returning
// what the test put there.
SteamAPICall SteamFakeBackend::SubscribeItem(uint64_t file) {
    calls.push_back("SubscribeItem " + std::to_string(file));
    SteamRecord r;
    r.id = kSteamSubscribeResult;
    r.result = ugcResult;
    r.fileId = file;
    return Answer(r);
}

SteamAPICall SteamFakeBackend::UnsubscribeItem(uint64_t file) {
    calls.push_back("UnsubscribeItem " + std::to_string(file));
    SteamRecord r;
    r.id = kSteamUnsubscribeResult;
    r.result = ugcResult;
    r.fileId = file;
    return Answer(r);
}

uint32_t SteamFakeBackend::GetNumSubscribedItems() {
    return static_cast<uint32_t>(subscribed.size());
}

// Writes no more than max ids and returns how many were written; with 5 subscribed and max 3 the
// first 3 are copied.
uint32_t SteamFakeBackend::GetSubscribedItems(uint64_t* files, uint32_t max) {
    uint32_t count = std::min(max, static_cast<uint32_t>(subscribed.size()));
    for (uint32_t i = 0; i < count; ++i)
        files[i] = subscribed[i];
    return count;
}

uint32_t SteamFakeBackend::GetItemState(uint64_t file) {
    auto it = items.find(file);
    return it != items.end() ? it->second.state : 0;
}

bool SteamFakeBackend::GetItemInstallInfo(uint64_t file, uint64_t* size, std::string* folder, uint32_t* stamp) {
    auto it = items.find(file);
    // An empty folder stands for an item that is known but not installed. The outputs are left
    // untouched on false.
    if (it == items.end() || it->second.folder.empty()) return false;
    *size = it->second.size;
    *folder = it->second.folder;
    *stamp = 1;
    return true;
}

bool SteamFakeBackend::GetItemDownloadInfo(uint64_t file, uint64_t* downloaded, uint64_t* total) {
    auto it = items.find(file);
    if (it == items.end()) return false;
    *downloaded = it->second.downloaded;
    *total = it->second.total;
    return true;
}

// An unknown item still gets an answer: the outcome is in details.result, not in the record's own
// result, which is not set here. Known items return the details exactly as the test filled them
// in.
SteamAPICall SteamFakeBackend::RequestUGCDetails(uint64_t file, uint32_t maxAge) {
    calls.push_back("RequestUGCDetails " + std::to_string(file) + " " + std::to_string(maxAge));
    SteamRecord r;
    r.id = kSteamUGCDetailsResult;
    auto it = items.find(file);
    if (it != items.end()) {
        r.details = it->second.details;
    } else {
        r.details.publishedFileId = file;
        r.details.result = 9;
    }
    return Answer(r);
}

// The arguments are logged but do not filter anything; results come from queryResults. On a fresh
// fake the first query handle is 8589934692, the base plus 100.
uint64_t SteamFakeBackend::CreateQueryUserUGCRequest(uint32_t account, int32_t list, int32_t matching, int32_t sort,
                                                     uint32_t creator, uint32_t consumer, uint32_t page) {
    calls.push_back("CreateQueryUserUGCRequest " + std::to_string(account) + " " + std::to_string(list) + " " +
                    std::to_string(matching) + " " + std::to_string(sort) + " " + std::to_string(creator) + " " +
                    std::to_string(consumer) + " " + std::to_string(page));
    return 0x200000000ull + m_nextHandle++;
}

uint64_t SteamFakeBackend::CreateQueryAllUGCRequest(int32_t query, int32_t matching, uint32_t creator,
                                                    uint32_t consumer, uint32_t page) {
    calls.push_back("CreateQueryAllUGCRequest " + std::to_string(query) + " " + std::to_string(matching) + " " +
                    std::to_string(creator) + " " + std::to_string(consumer) + " " + std::to_string(page));
    return 0x200000000ull + m_nextHandle++;
}

// Shared by the query setters. The log has the setter's name and the handle but not the value
// passed, and a handle below the base of query handles, such as 0, is refused.
bool SteamFakeBackend::QueryCall(const char* what, uint64_t query) {
    calls.push_back(std::string(what) + " " + std::to_string(query));
    return query >= 0x200000000ull;
}

bool SteamFakeBackend::SetCloudFileNameFilter(uint64_t query, const char*) {
    return QueryCall("SetCloudFileNameFilter", query);
}
bool SteamFakeBackend::SetMatchAnyTag(uint64_t query, bool) {
    return QueryCall("SetMatchAnyTag", query);
}
bool SteamFakeBackend::SetSearchText(uint64_t query, const char*) {
    return QueryCall("SetSearchText", query);
}
bool SteamFakeBackend::SetRankedByTrendDays(uint64_t query, uint32_t) {
    return QueryCall("SetRankedByTrendDays", query);
}
bool SteamFakeBackend::AddRequiredTag(uint64_t query, const char*) {
    return QueryCall("AddRequiredTag", query);
}
bool SteamFakeBackend::AddExcludedTag(uint64_t query, const char*) {
    return QueryCall("AddExcludedTag", query);
}
bool SteamFakeBackend::SetReturnLongDescription(uint64_t query, bool) {
    return QueryCall("SetReturnLongDescription", query);
}
bool SteamFakeBackend::SetReturnTotalOnly(uint64_t query, bool) {
    return QueryCall("SetReturnTotalOnly", query);
}
bool SteamFakeBackend::SetAllowCachedResponse(uint64_t query, uint32_t) {
    return QueryCall("SetAllowCachedResponse", query);
}

// Count is the size of queryResults at this moment, while total comes from queryTotal, so a test
// can pretend that more pages exist.
SteamAPICall SteamFakeBackend::SendQueryUGCRequest(uint64_t query) {
    calls.push_back("SendQueryUGCRequest " + std::to_string(query));
    SteamRecord r;
    r.id = kSteamUGCQueryCompleted;
    r.handle = query;
    r.result = ugcResult;
    r.count = static_cast<int32_t>(queryResults.size());
    r.total = queryTotal;
    return Answer(r);
}

// Reads queryResults as it is now and ignores the handle, so all queries share one result list.
bool SteamFakeBackend::GetQueryUGCResult(uint64_t, uint32_t index, SteamUGCDetails* details) {
    if (index >= queryResults.size()) return false;
    *details = queryResults[index];
    return true;
}

// Frees nothing, since a query has no state of its own; the log line lets a test check that each
// query was released.
bool SteamFakeBackend::ReleaseQueryUGCRequest(uint64_t query) {
    calls.push_back("ReleaseQueryUGCRequest " + std::to_string(query));
    return true;
}
