// Asynchronous save and load of buffer files in groups. Calls between
// buffer_async_group_begin and buffer_async_group_end collect entries; the
// group end (or a single call outside a group) turns them into one request
// whose work runs in the step's asynchronous pass and whose result reaches
// the game as the "other" event 72. The request list belongs to the runner,
// which installs the poster that queues a group.
#pragma once

#include <cstddef>
#include <cstdint>

// One file of a group, pushed at the front of its list.
struct BufferAsyncEntry {
    BufferAsyncEntry* next;
    char* fileName;
    // Save: a copy of the bytes taken when the call was made.
    uint8_t* data;
    // Load: the target buffer, told apart from a later one in the same slot by its serial.
    int32_t bufferIndex;
    uint64_t bufferSerial;
    // Save: bytes to write. Load: bytes to take from the file, -1 all.
    int32_t size;
    // Save: where the bytes were taken from. Load: where they go in the target.
    int32_t offset;
};

// The work of one request: the entries it took over and its outcome.
class BufferAsyncGroup {
public:
    static void* operator new(size_t size);
    static void operator delete(void* p);

    BufferAsyncGroup(BufferAsyncEntry* entries, const char* groupName, bool save, bool fromGroupEnd);
    ~BufferAsyncGroup();
    BufferAsyncGroup(const BufferAsyncGroup&) = delete;
    BufferAsyncGroup& operator=(const BufferAsyncGroup&) = delete;

    // Writes or reads every entry at once; a failed entry sets the status to 0.
    void Perform();
    // A new ds map {"id", "status", "error"} for the event; its index.
    int32_t MakeResultMap(int32_t requestId) const;

    const char* GroupName() const { return m_pGroupName; }
    bool IsSave() const { return m_save; }
    bool FromGroupEnd() const { return m_fromGroupEnd; }
    int32_t Status() const { return m_status; }
    int32_t Error() const { return m_error; }
    const BufferAsyncEntry* Entries() const { return m_pEntries; }

private:
    BufferAsyncEntry* m_pEntries;
    char* m_pGroupName;
    bool m_save;
    int32_t m_status;
    int32_t m_error;
    bool m_fromGroupEnd;
};

// The "other" event number of buffer group results.
constexpr int32_t kBufferAsyncEvent = 72;

// Queues a group on the asynchronous request list, taking ownership of it;
// returns the request's id.
using BufferAsyncPoster = int32_t (*)(BufferAsyncGroup* group);
void BufferAsync_SetPoster(BufferAsyncPoster poster);

// ---- The pending group (the builtins' state) ----

// True when buffer_async_group_begin opened a group that has not ended.
bool BufferAsync_GroupOpen();
const char* BufferAsync_GroupName();
// Opens a group: false (and the runtime error raised) with one open already
// or a name holding white space or a slash.
bool BufferAsync_Begin(const char* name);
// The entry of buffer_save_async / buffer_load_async; the request id, or -1
// inside a group.
int32_t BufferAsync_Save(int32_t bufferIndex, const char* name, int32_t offset, int32_t size);
int32_t BufferAsync_Load(int32_t bufferIndex, const char* name, int32_t offset, int32_t size);
// Closes the group and queues its request; its id, or -1.
int32_t BufferAsync_End();
// buffer_async_group_option: 1 for subtitle, slottitle and showdialog, else 0.
int32_t BufferAsync_SetOption(const char* option, const char* text, double number);
// The stored options, which this platform does not use further.
const char* BufferAsync_Subtitle();
const char* BufferAsync_SlotTitle();
bool BufferAsync_ShowDialog();
double BufferAsync_SavePadIndex();
double BufferAsync_SaveSlotSize();
// Drops the open group, its pending entries and the options.
void BufferAsync_Reset();
