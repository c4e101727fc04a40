// The game-structure dump (command 2): one reply of tagged sections naming
// the loaded game's code, objects, scripts, names, room creation code and
// timelines, with the synthetic code addresses that breakpoints use.
#include <cstring>

#include "core/console.h"
#include "core/system_query.h"
#include "data/buffer/buffer.h"
#include "data/buffer/debug_writers.h"
#include "debugger/debug_handles.h"
#include "debugger/debug_reply.h"
#include "debugger/debugger_internal.h"
#include "debugger/debugger_link.h"
#include "runner/event.h"
#include "runner/game_data.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/timeline.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/script.h"
#include "script/variable.h"

namespace {

// The first letter of each tag sits in the highest byte, so 0x56 is the V of VER_.
constexpr uint32_t kTagVersion = 0x5645525Fu;    // VER_
constexpr uint32_t kTagCode = 0x434F4445u;       // CODE
constexpr uint32_t kTagObjects = 0x4F424A5Fu;    // OBJ_
constexpr uint32_t kTagScripts = 0x53435254u;    // SCRT
constexpr uint32_t kTagNames = 0x46554E43u;      // FUNC
constexpr uint32_t kTagRoomCode = 0x43434F44u;   // CCOD
constexpr uint32_t kTagTimelines = 0x544D4C4Eu;  // TMLN
// Sent in place of a creation code index. It has the same bits as the -1 from IndexOf after its
// cast to unsigned.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Bounds the walk over an object's m_eventRows. Each object writes this many event lists, empty
// ones included, so a reader can rely on the number.
constexpr int kEventTypes = 11;

// Writes the true length, then the bytes, then zeros up to a multiple of four. A length of 10 gets
// (4 - 2) % 4 = 2 zeros; a length of 8 gets none, because the outer remainder turns 4 into 0. The
// padding is not part of the length, so a reader has to round up by itself. The length must not be
// negative.
void WriteBytesPadded(IBuffer* out, const uint8_t* bytes, int32_t length) {
    Reply_U32(out, static_cast<uint32_t>(length));
    Reply_Bytes(out, bytes, length);
    static const uint8_t zeros[4] = {};
    int32_t pad = (4 - length % 4) % 4;
    Reply_Bytes(out, zeros, pad);
}

// Gives -1 for missing code, which the callers that cast it send as 0xFFFFFFFF.
int32_t IndexOf(const CCode* code) {
    return code != nullptr ? code->m_index : -1;
}

void WriteCodeSection(IBuffer* out) {
    Reply_U32(out, kTagCode);
    // The count stands ahead of the records but is known only after the walk, so its place is held
    // here and filled by Set at the end. The other sections that skip entries do the same.
    ReplyPatch n(out);
    uint32_t written = 0;
    for (CCode* code = Code_ListHead(); code != nullptr; code = code->m_pNext) {
        Reply_U32(out, static_cast<uint32_t>(code->m_index));
        Debug_WriteString(out, code->m_pName);
        const VMBuffer* vm = code->m_pVM;
        if (vm != nullptr && vm->m_pBuffer != nullptr && vm->m_size > 0) {
            WriteBytesPadded(out, vm->m_pBuffer, vm->m_size);
        } else {
            // Code without bytecode still gets a length word, so every record keeps the shape
            // index, name, length, bytes.
            Reply_U32(out, 0);
        }
        ++written;
    }
    n.Set(written);
}

void WriteObjectSection(IBuffer* out) {
    Reply_U32(out, kTagObjects);
    ReplyPatch n(out);
    uint32_t written = 0;
    HashIterator<CGameObject> it;
    for (CGameObject* object = ObjectHash_First(&it); object != nullptr; object = ObjectHash_NextBucket(&it)) {
        Reply_U32(out, static_cast<uint32_t>(object->m_index));
        // The reply has flag bits of its own, independent of the OBJECT_FLAG values: a solid,
        // persistent object that is not visible sends 1 | 4 = 5.
        uint32_t flags = 0;
        if ((object->m_flags & OBJECT_FLAG_SOLID) != 0) flags |= 1;
        if ((object->m_flags & OBJECT_FLAG_VISIBLE) != 0) flags |= 2;
        if ((object->m_flags & OBJECT_FLAG_PERSISTENT) != 0) flags |= 4;
        Reply_U32(out, flags);
        Reply_U32(out, static_cast<uint32_t>(object->m_spriteIndex));
        Reply_U32(out, static_cast<uint32_t>(object->m_maskIndex));
        Reply_U32(out, static_cast<uint32_t>(object->m_depth));
        // Every negative parent index is sent as the same -1.
        Reply_U32(out, static_cast<uint32_t>(object->m_parentIndex >= 0 ? object->m_parentIndex : -1));
        Debug_WriteString(out, object->m_pName);
        for (int type = 0; type < kEventTypes; ++type) {
            const ObjectEventRow& row = object->m_eventRows[type];
            ReplyPatch count(out);
            uint32_t events = 0;
            // A row without an event array fails the test at once and sends a count of 0. Empty
            // slots are left out, so each record carries its slot number: with slots 0 and 3
            // filled, two records go out, numbered 0 and 3.
            for (int32_t number = 0; row.events != nullptr && number < row.count; ++number) {
                CEvent* event = row.events[number];
                if (event == nullptr) continue;
                Reply_U32(out, static_cast<uint32_t>(number));
                Reply_U32(out, static_cast<uint32_t>(IndexOf(event->m_pCode)));
                Reply_U64(out, DebugCode_Address(event->m_pCode));
                // An event without code is still listed, under its own name and with code index
                // -1.
                Debug_WriteString(out, event->m_pCode != nullptr ? event->m_pCode->m_pName : event->m_pName);
                ++events;
            }
            count.Set(events);
        }
        ++written;
    }
    n.Set(written);
}

void WriteScriptSection(IBuffer* out) {
    Reply_U32(out, kTagScripts);
    ReplyPatch n(out);
    uint32_t written = 0;
    for (int i = 0; i < Script_Count(); ++i) {
        CScript* script = Script_Data(i);
        // Empty slots are skipped, so the section's count can be lower than Script_Count and a
        // record's place is not the script's index.
        if (script == nullptr) continue;
        CCode* code = script->GetCode();
        int32_t index = IndexOf(code);
        Reply_S32(out, index);
        // The address is present only when the index is not negative, so records differ in size
        // and a reader must test the index before going on to the name.
        if (index >= 0) Reply_U64(out, DebugCode_Address(code));
        Debug_WriteString(out, script->GetName());
        ++written;
    }
    n.Set(written);
}

// Lists the named variables of one scope as pairs of id and name. Ids come from the loop index and
// not from the number written, so a skipped variable leaves a gap and later ids stay right: with
// idBase 100000, i = 5 is sent as 100005 even if earlier ones had no name.
void WriteNameTable(IBuffer* out, int32_t count, int32_t scope, int32_t idBase) {
    ReplyPatch n(out);
    uint32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = Variable_GetName(nullptr, scope, VARIABLE_USER_BASE + i);
        // The lookup can answer with this placeholder text as well as with null; both mean there
        // is no name to list.
        if (name == nullptr || std::strcmp(name, "<unknown variable>") == 0) continue;
        Reply_S32(out, idBase + i);
        Debug_WriteString(out, name);
        ++written;
    }
    n.Set(written);
}

void WriteNameSection(IBuffer* out) {
    Reply_U32(out, kTagNames);
    int builtins = Builtin_Count();
    // This count is fixed before the loop, so each entry must write exactly one string. Skipping
    // one would shift everything a reader takes after it.
    Reply_U32(out, static_cast<uint32_t>(builtins));
    for (int i = 0; i < builtins; ++i) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        int args = 0;
        Builtin_GetEntry(i, &name, &routine, &args);
        Debug_WriteString(out, name);
    }
    int variables = BuiltinVariable_Count();
    int named = 0;
    // Counts up to the first missing name, so the number sent matches the strings that follow.
    // Names after a gap are not listed.
    while (named < variables && BuiltinVariable_GetName(named) != nullptr)
        ++named;
    Reply_U32(out, static_cast<uint32_t>(named));
    for (int i = 0; i < named; ++i)
        Debug_WriteString(out, BuiltinVariable_GetName(i));
    WriteNameTable(out, GameData_GlobalVariableCount(), SCOPE_GLOBAL, 0);
    // The offset keeps instance variable ids apart from the global ones, which start at 0, as long
    // as there are fewer than 100000 globals.
    WriteNameTable(out, GameData_InstanceVariableCount(), SCOPE_SELF, 100000);
    // Local names belong to each code record; none are listed here.
    Reply_U32(out, 0);
    // The table's address stays inside the process.
    Reply_U64(out, 0);
    uint32_t strings = GameData_StringCount();
    Reply_U32(out, strings);
    for (uint32_t i = 0; i < strings; ++i)
        Debug_WriteString(out, GameData_String(i));
}

// Entry i of the debug-information file's instance table: an offset in the
// file of a NUL-terminated name; null when it lies outside the file.
const char* DebugInstanceName(uint32_t i) {
    uint32_t count = 0;
    const uint8_t* table = GameData_DebugInstances(&count);
    const CodeImageInfo* image = Code_GetImage();
    if (table == nullptr || image == nullptr || image->debugFile == nullptr || i >= count) return nullptr;
    const uint8_t* file = image->debugFile;
    size_t size = image->debugSize;
    // The whole table, four bytes an entry, has to lie inside the file before any entry is read:
    // 10 entries need 40 bytes.
    if (table < file || table + 4 * static_cast<size_t>(count) > file + size) return nullptr;
    uint32_t offset = 0;
    // Copied bytewise because the table need not be aligned for a 32-bit read.
    std::memcpy(&offset, table + 4 * static_cast<size_t>(i), 4);
    if (offset == 0 || offset >= size) return nullptr;
    const char* text = reinterpret_cast<const char*>(file + offset);
    size_t left = size - offset;
    // The terminating zero must be found before the end of the file, or writing the name would
    // read past it. The offset test above leaves at least one byte to look at. An empty name
    // counts as none.
    if (memchr(text, 0, left) == nullptr || text[0] == '\0') return nullptr;
    return text;
}

void WriteRoomCodeSection(IBuffer* out) {
    Reply_U32(out, kTagRoomCode);
    int rooms = Room_Count();
    Reply_U32(out, static_cast<uint32_t>(rooms));
    // Runs on across all rooms and moves only when a record is written: if the first room writes
    // two, the next room's first record takes name entry 2. A change to the skip tests below
    // therefore also changes which name each later instance gets.
    uint32_t instanceEntry = 0;
    for (int i = 0; i < rooms; ++i) {
        CRoom* room = Room_Data(i);
        // A missing room still sends its record, with no creation code and no instances, because
        // Room_Count has already been written.
        Debug_WriteString(out, room != nullptr ? room->m_pName : nullptr);
        CCode* creation = room != nullptr ? room->m_pCreationCode : nullptr;
        if (creation != nullptr) {
            Reply_U32(out, static_cast<uint32_t>(creation->m_index));
            Reply_U64(out, DebugCode_Address(creation));
        } else {
            // No address follows here, so a reader must compare the index with this value first.
            Reply_U32(out, kNone);
        }
        ReplyPatch n(out);
        uint32_t written = 0;
        const RoomInstanceList* list = room != nullptr ? room->m_pInstanceRecords : nullptr;
        for (int32_t k = 0; list != nullptr && list->items != nullptr && k < list->count; ++k) {
            const RoomInstanceRecord* record = list->items[k];
            if (record == nullptr || record->objectIndex < 0 || record->creationCode < 0) continue;
            CCode* code = Code_Get(record->creationCode);
            if (code == nullptr || code->m_index == -1) continue;
            Reply_U32(out, static_cast<uint32_t>(code->m_index));
            Reply_U64(out, DebugCode_Address(code));
            Debug_WriteString(out, DebugInstanceName(instanceEntry++));
            Reply_U32(out, static_cast<uint32_t>(record->objectIndex));
            ++written;
        }
        n.Set(written);
    }
}

// Finds the code behind a moment, which is held either as a script or as an event. A missing
// script or event gives null, which the timeline section sends as index -1.
CCode* MomentCode(TimeLineEntry entry) {
    if (TimeLineEntry_IsScript(entry)) {
        CScript* script = Script_Data(TimeLineEntry_Script(entry));
        return script != nullptr ? script->GetCode() : nullptr;
    }
    CEvent* event = TimeLineEntry_Event(entry);
    return event != nullptr ? event->m_pCode : nullptr;
}

void WriteTimelineSection(IBuffer* out) {
    Reply_U32(out, kTagTimelines);
    int count = TimeLine_Count();
    Reply_U32(out, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        CTimeLine* timeline = TimeLine_Data(i);
        Debug_WriteString(out, TimeLine_GetName(i));
        // A missing timeline counts as having no moments, which also keeps the loop below from
        // using the null pointer.
        int moments = timeline != nullptr ? timeline->GetMomentCount() : 0;
        Reply_U32(out, static_cast<uint32_t>(moments));
        for (int m = 0; m < moments; ++m) {
            CCode* code = MomentCode(timeline->GetMomentEntry(m));
            Reply_U32(out, static_cast<uint32_t>(timeline->GetMomentTime(m)));
            Reply_U32(out, static_cast<uint32_t>(IndexOf(code)));
            Reply_U64(out, DebugCode_Address(code));
        }
    }
}

}  // namespace

void Debug_SendGameStructure(qvSocket* connection, IBuffer* reply) {
    // Comes before the sections because they write the codes' addresses.
    DebugCode_AssignAll();
    reply->Seek(0, 0);
    Reply_U32(reply, kDebugPacketTag);
    // Holds the place of the packet length at byte 4, which is filled in once all sections are
    // written.
    Reply_U32(reply, 0);
    Reply_U32(reply, eDebugGameStructure);
    Reply_U32(reply, kTagVersion);
    Reply_U32(reply, 4);
    Reply_U32(reply, static_cast<uint32_t>(Platform_GetOSType()));
    WriteCodeSection(reply);
    WriteObjectSection(reply);
    WriteScriptSection(reply);
    WriteNameSection(reply);
    WriteRoomCodeSection(reply);
    WriteTimelineSection(reply);
    // Writing began at position 0, so the length covers the whole packet, header included.
    uint32_t total = static_cast<uint32_t>(reply->Position());
    std::memcpy(reply->Data() + 4, &total, 4);
    DebugConsole->Output("Debug_SendGameStructure: packet size %d\n", static_cast<int>(total));
    Debug_SendToConnection(connection, reply);
}
