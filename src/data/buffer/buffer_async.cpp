/*
 * Collects buffer saves and loads as entries and turns them into requests whose file work happens
 * later. Inside an open group a call just adds its entry; outside one, or at the group's end,
 * MakeRequest moves the pending list into a BufferAsyncGroup and hands it to the installed poster.
 * When the request runs, Perform handles the entries and lowers the status on failure, and
 * MakeResultMap then packs that status for the script. The open group's name, both lists and the
 * options are globals shared by these functions without locking.
 */
#include "data/buffer/buffer_async.h"

#include <cstring>
#include <string>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_index.h"
#include "script/vm_error.h"

namespace {

BufferAsyncPoster g_poster = nullptr;
// Non-null is the mark of an open group. The text is owned here until BufferAsync_End or
// BufferAsync_Reset frees it.
char* g_groupName = nullptr;
BufferAsyncEntry* g_pendingSaves = nullptr;
BufferAsyncEntry* g_pendingLoads = nullptr;

char* g_subtitle = nullptr;
char* g_slotTitle = nullptr;
bool g_showDialog = false;
double g_savePadIndex = 0.0;
double g_saveSlotSize = 0.0;

void FreeEntries(BufferAsyncEntry* entry) {
    // The next pointer is read first because the entry holding it is freed in the same pass.
    while (entry != nullptr) {
        BufferAsyncEntry* next = entry->next;
        MemoryManager_Free(entry->fileName);
        MemoryManager_Free(entry->data);
        MemoryManager_Free(entry);
        entry = next;
    }
}

// The name is copied since the entry outlives the call. Load entries never set data, yet
// FreeEntries releases that field, so the block has to arrive cleared.
BufferAsyncEntry* NewEntry(const char* name, int32_t size, int32_t offset) {
    auto* entry =
        static_cast<BufferAsyncEntry*>(MemoryManager_Alloc(sizeof(BufferAsyncEntry), __FILE__, __LINE__, true));
    entry->fileName = Text_Copy(name != nullptr ? name : "");
    entry->bufferIndex = -1;
    entry->size = size;
    entry->offset = offset;
    return entry;
}

// Moves the pending entries into a group and queues it. Pending loads take precedence, and saves
// waiting beside them are released. The answer is -1 for an empty list or a missing poster, else
// the poster's id.
int32_t MakeRequest(const char* groupName, bool fromGroupEnd) {
    BufferAsyncEntry* entries = nullptr;
    bool save = false;
    if (g_pendingLoads != nullptr) {
        entries = g_pendingLoads;
        FreeEntries(g_pendingSaves);
    } else if (g_pendingSaves != nullptr) {
        entries = g_pendingSaves;
        save = true;
    }
    // Both lists are emptied before the group is built: it owns the entries from here on, and a
    // later reset must not free them again.
    g_pendingLoads = nullptr;
    g_pendingSaves = nullptr;
    if (entries == nullptr) {
        VM_Error("no content in group to save");
        return -1;
    }
    auto* group = new BufferAsyncGroup(entries, groupName, save, fromGroupEnd);
    if (g_poster == nullptr) {
        DebugConsole->Output("buffer group \"%s\" dropped: no asynchronous request list\n", groupName);
        delete group;
        return -1;
    }
    return g_poster(group);
}

// Reads a file from the save area when it is there, else from the game's folder.
void* ReadEitherPlace(const char* name, int64_t* length) {
    // A save file that exists but gives no block also falls back to the game's folder. The caller
    // frees the block; null means neither place had one.
    void* block = nullptr;
    if (LoadSave_SaveFileExists(name)) block = LoadSave_ReadSaveFile(name, length);
    if (block == nullptr) block = LoadSave_ReadBundleFile(name, length);
    return block;
}

// Whether a folder may join the write list: it must lie in the per-run
// temporary folder, or in the save area where the file rules leave it unchanged.
bool FolderAdmitted(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return false;
    const char* temp = TempFolder_Get();
    if (temp != nullptr && temp[0] != '\0') {
        // A list with a single name lets the file rules' own prefix test decide, instead of a
        // plain text comparison here.
        PathWhitelist area;
        LoadSave_AddName(&area, temp, true);
        bool inTemp = LoadSave_IsUnderPrefixInList(&area, folder);
        LoadSave_ClearList(&area);
        if (inTemp) return true;
    }
    char resolved[kLoadSavePathSize];
    if (!LoadSave_ResolveWritePath(resolved, sizeof resolved, folder)) return false;
    PathWhitelist same;
    LoadSave_AddName(&same, resolved, false);
    bool unchanged = LoadSave_IsNameInList(&same, folder);
    LoadSave_ClearList(&same);
    return unchanged;
}

}  // namespace

void* BufferAsyncGroup::operator new(size_t size) {
    return MemoryManager_Alloc(size, __FILE__, __LINE__, true);
}

void BufferAsyncGroup::operator delete(void* p) {
    MemoryManager_Free(p);
}

// Takes over the entries but copies the name, so the caller may free its own text afterwards. The
// status starts at 1 and Perform only lowers it.
BufferAsyncGroup::BufferAsyncGroup(BufferAsyncEntry* entries, const char* groupName, bool save, bool fromGroupEnd)
    : m_pEntries(entries),
      m_pGroupName(Text_Copy(groupName != nullptr ? groupName : "default")),
      m_save(save),
      m_status(1),
      m_error(0),
      m_fromGroupEnd(fromGroupEnd) {}

BufferAsyncGroup::~BufferAsyncGroup() {
    FreeEntries(m_pEntries);
    MemoryManager_Free(m_pGroupName);
}

// Entries run newest first, as each was pushed at the front. A failure does not end the loop: with
// one bad entry out of three, the other two are still handled and the status ends at 0.
void BufferAsyncGroup::Perform() {
    if (m_save) {
        char folder[kLoadSavePathSize];
        bool haveFolder = LoadSave_ResolveWritePath(folder, sizeof folder, m_pGroupName);
        for (BufferAsyncEntry* e = m_pEntries; e != nullptr; e = e->next) {
            std::string path = std::string(folder) + "/" + e->fileName;
            if (!haveFolder || !LoadSave_WriteFile(path.c_str(), e->data, e->size)) m_status = 0;
        }
        return;
    }
    for (BufferAsyncEntry* e = m_pEntries; e != nullptr; e = e->next) {
        std::string path = std::string(m_pGroupName) + "/" + e->fileName;
        int64_t length = 0;
        void* data = ReadEitherPlace(path.c_str(), &length);
        // For group "slot1" and file "a.bin", slot1/a.bin is tried in the save area and then the
        // game's folder, and after that plain a.bin in the same two places.
        if (data == nullptr) data = ReadEitherPlace(e->fileName, &length);
        IBuffer* target = Buffer_Get(e->bufferIndex);
        // A buffer deleted since the call is not written, nor one that took its slot.
        if (target != nullptr && target->Serial() != e->bufferSerial) target = nullptr;
        if (data == nullptr || target == nullptr) {
            m_status = 0;
        } else if (length > 0) {
            // The target may be enlarged whatever its kind, and neither side wraps. An empty file
            // skips the copy, leaving the buffer as it was and the status at 1.
            Buffer_CopyFromMemory(target, data, length, 0, e->size, e->offset, true, false, false);
        }
        MemoryManager_Free(data);
    }
}

int32_t BufferAsyncGroup::MakeResultMap(int32_t requestId) const {
    // Each key is followed by a number and a text pointer, null here because the values are
    // numeric. Request 7 with a failed entry gives id 7, status 0, error 0.
    return DS_CreateMapFromPairs(3, "id", static_cast<double>(requestId), static_cast<const char*>(nullptr), "status",
                                 static_cast<double>(m_status), static_cast<const char*>(nullptr), "error",
                                 static_cast<double>(m_error), static_cast<const char*>(nullptr));
}

void BufferAsync_SetPoster(BufferAsyncPoster poster) {
    g_poster = poster;
}

bool BufferAsync_GroupOpen() {
    return g_groupName != nullptr;
}

const char* BufferAsync_GroupName() {
    return g_groupName;
}

bool BufferAsync_Begin(const char* name) {
    if (g_groupName != nullptr) {
        VM_Error("only one buffer group at a time");
        return false;
    }
    if (name == nullptr) name = "";
    // The name becomes a folder in Perform, where a slash would add further levels. A null name
    // counts as an empty one, which passes.
    if (std::strpbrk(name, " \t\r\n\\/") != nullptr) {
        VM_Error("Group name should not contain whitespace or slash characters.");
        return false;
    }
    g_groupName = Text_Copy(name);
    return true;
}

int32_t BufferAsync_Save(int32_t bufferIndex, const char* name, int32_t offset, int32_t size) {
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) return -1;
    if (g_pendingLoads != nullptr) VM_Error("mixing async save and loads in the same group");
    uint8_t* data = nullptr;
    int32_t length = 0;
    // The bytes are copied now, so changing or deleting the buffer later does not alter the file.
    // The range is clamped, so the entry records the length obtained rather than the size asked
    // for.
    buffer->ExtractRange(&data, &length, offset, size);
    BufferAsyncEntry* entry = NewEntry(name, length, offset);
    entry->data = data;
    entry->next = g_pendingSaves;
    g_pendingSaves = entry;
    if (g_groupName != nullptr) return -1;
    return MakeRequest("default", false);
}

int32_t BufferAsync_Load(int32_t bufferIndex, const char* name, int32_t offset, int32_t size) {
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) return -1;
    if (g_pendingSaves != nullptr) {
        VM_Error("mixing async save and loads in the same group");
        return -1;
    }
    BufferAsyncEntry* entry = NewEntry(name, size, offset);
    entry->bufferIndex = bufferIndex;
    entry->bufferSerial = buffer->Serial();
    entry->next = g_pendingLoads;
    g_pendingLoads = entry;
    // Inside a group -1 is the normal answer; the id comes from BufferAsync_End.
    if (g_groupName != nullptr) return -1;
    return MakeRequest("default", false);
}

int32_t BufferAsync_End() {
    if (g_groupName == nullptr) {
        VM_Error("no matching buffer_group_begin");
        return -1;
    }
    // The name has to survive until the group has copied it. The group closes even when this gives
    // -1, so the script can begin another.
    int32_t id = MakeRequest(g_groupName, true);
    MemoryManager_Free(g_groupName);
    g_groupName = nullptr;
    return id;
}

int32_t BufferAsync_SetOption(const char* option, const char* text, double number) {
    if (option == nullptr) option = "";
    if (std::strcmp(option, "subtitle") == 0) {
        MemoryManager_Free(g_subtitle);
        g_subtitle = Text_Copy(text);
        return 1;
    }
    if (std::strcmp(option, "slottitle") == 0) {
        MemoryManager_Free(g_slotTitle);
        g_slotTitle = Text_Copy(text);
        return 1;
    }
    if (std::strcmp(option, "showdialog") == 0) {
        g_showDialog = number > 0.0;
        return 1;
    }
    if (std::strcmp(option, "savepadindex") == 0) {
        g_savePadIndex = number;
        return 0;
    }
    if (std::strcmp(option, "saveslotsize") == 0) {
        g_saveSlotSize = number;
        return 0;
    }
    if (std::strcmp(option, "temprloc") == 0) {
        // Adding a folder widens where later writes may go, hence the test first. The script gets
        // 0 either way; a refusal shows only in the console.
        if (FolderAdmitted(text)) {
            LoadSave_AddName(LoadSave_GetWriteList(), text, true);
        } else {
            DebugConsole->Output("temprloc folder '%s' refused: only the save area and the temporary folder\n",
                                 text != nullptr ? text : "");
        }
        return 0;
    }
    DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    return 0;
}

const char* BufferAsync_Subtitle() {
    return g_subtitle;
}
const char* BufferAsync_SlotTitle() {
    return g_slotTitle;
}
bool BufferAsync_ShowDialog() {
    return g_showDialog;
}
double BufferAsync_SavePadIndex() {
    return g_savePadIndex;
}
double BufferAsync_SaveSlotSize() {
    return g_saveSlotSize;
}

// Groups already handed to the poster are not touched, and the poster stays installed. Pointers
// are nulled after freeing so that the next use does not meet released memory.
void BufferAsync_Reset() {
    MemoryManager_Free(g_groupName);
    g_groupName = nullptr;
    FreeEntries(g_pendingSaves);
    FreeEntries(g_pendingLoads);
    g_pendingSaves = nullptr;
    g_pendingLoads = nullptr;
    MemoryManager_Free(g_subtitle);
    MemoryManager_Free(g_slotTitle);
    g_subtitle = nullptr;
    g_slotTitle = nullptr;
    g_showDialog = false;
    g_savePadIndex = 0.0;
    g_saveSlotSize = 0.0;
}
