/*
 * Loads a game's data image, a FORM container of tagged chunks, and prepares it for the
 * interpreter. RunnerLoadGame finds the file and copies it into memory,
 * GameData_GetHeaderInformation walks the chunks once for the header and the table positions, and
 * GameData_ProcessChunks walks them again to fill the runner's tables and check the bytecode. They
 * must run in that order, because the chunk loaders choose their layout by the version kept from
 * the header. What the passes learn is held in one State, mostly as offsets into the image, and
 * the getters at the end read it. GameData_Free releases it.
 */
#include "runner/game_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/ini_file.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "runner/chunk_readers.h"
#include "runner/game_options.h"
#include "runner/path.h"
#include "script/builtin_registry.h"
#include "script/bytecode.h"
#include "script/code.h"
#include "script/image_read.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/variable.h"

namespace {

constexpr char kDefaultDisplayName[] = "Made with Tessellor: Vireon";
// Four tag bytes and a length word. The length counts only the data behind this header.
constexpr size_t kChunkHeader = 8;
constexpr size_t kTPageEntrySize = 22;
// The texture page number is the last 16-bit word of a 22-byte entry. TXTR_Load overwrites it with
// the slot the texture was loaded into.
constexpr size_t kTPageWordPage = 20;
// From this version on, variable entries take 20 bytes instead of 12, code entries point to their
// bytecode instead of holding it, and opcodes are not translated.
constexpr int kNewFormatVersion = 15;
constexpr size_t kSaveFolderNameMax = 255;
// A reference is an instruction word followed by its operand word.
constexpr size_t kReferenceSize = 8;
// More variables of one kind than the name tables can hold.
constexpr uint32_t kMaxVariables = 1u << 20;

// The offset counts from the start of the debug file, so it means nothing without g.debugFile. A
// count of 0 means the file has no such table.
struct DebugTable {
    size_t offset = 0;  // of the table, after its count
    uint32_t count = 0;
};

// Everything the module remembers about the loaded game. The raw pointers other than base are
// owned here and released in GameData_Free, so a new owned pointer needs its release there too.
struct State {
    // The copy this module owns.
    uint8_t* image = nullptr;
    // Without the extra zero byte that GameData_LoadImage puts behind the copy.
    size_t imageSize = 0;
    // The image the passes read (the copy, unless a caller handed another).
    uint8_t* base = nullptr;
    size_t baseSize = 0;
    char* gameFile = nullptr;
    IniFile* ini = nullptr;
    GameCodeDescriptor* descriptor = nullptr;

    uint8_t* debugFile = nullptr;
    size_t debugSize = 0;
    DebugTable debugLines;
    DebugTable debugTexts;
    DebugTable debugInstances;

    // 800 for a GEN8 header chunk, 700 for the other header tags, 0 before the first pass.
    int headerFormat = 0;
    GameHeaderInfo header;
    // Image offset of the header chunk's data, past its tag and length. Room order entries are
    // found from it.
    size_t headerChunk = 0;
    char* configName = nullptr;
    char* gameName = nullptr;
    char* saveFolderName = nullptr;
    char* displayName = nullptr;
    bool sandbox = false;
    bool objectRuntime = false;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;

    bool hasCode = false;
    // Every variable and function reference of the code is patched.
    bool codeResolved = false;
    // Image offset of the first table entry, past the count word. stringTable is kept the same
    // way.
    size_t codeTable = 0;
    uint32_t codeCount = 0;
    size_t stringTable = 0;
    uint32_t stringCount = 0;
    size_t variChunk = 0;
    uint32_t variWords = 0;
    int32_t globalCount = 0;
    int32_t instanceCount = 0;
    int32_t localCount = 0;
    // Taken from the descriptor of compiled code. The global object is made large enough for this
    // count as well as for globalCount.
    int32_t instanceSlotCount = 0;

    // tpageLength 0 means that no page chunk has been accepted, and the offset is then not used.
    size_t tpageChunk = 0;
    uint32_t tpageLength = 0;
    // What the texture loader returned for each entry of the TXTR table, textureCount of them;
    // null until textures are loaded.
    int* textureSlots = nullptr;
    uint32_t textureCount = 0;
};

State g;
GameDataHooks g_hooks;

// The old text is freed before the new one is copied, so text must not point into the slot's own
// buffer.
void ReplaceText(char** slot, const char* text) {
    MemoryManager_Free(*slot);
    *slot = Text_Copy(text);
}

bool Chained() {
    return g_hooks.chained != nullptr && g_hooks.chained();
}

// Put together byte by byte, so it works at any alignment and on any host byte order: the bytes 78
// 56 34 12 give 0x12345678. The caller checks that four bytes are there.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// The four tag letters for a log line; bytes that are not printable show as '?'.
void TagText(const uint8_t* tag, char out[5]) {
    for (int i = 0; i < 4; ++i)
        out[i] = (tag[i] >= 0x20 && tag[i] < 0x7F) ? static_cast<char>(tag[i]) : '?';
    out[4] = '\0';
}

// Tags are not zero-terminated, so exactly four bytes are compared.
bool TagIs(const uint8_t* tag, const char* text) {
    return memcmp(tag, text, 4) == 0;
}

// The text at an image offset: null for 0, false when it does not end inside the image.
bool OptionalText(const ImageReader& image, uint32_t offset, const char** out) {
    *out = nullptr;
    if (offset == 0) return true;
    *out = image.Text(offset);
    return *out != nullptr;
}

// A table chunk {u32 count, count u32 offsets}: false unless the offsets fit.
bool CountedTable(const GameDataChunk& chunk, uint32_t* count) {
    ImageReader reader(chunk.Data(), chunk.length);
    // The product is taken in 64 bits. In 32 bits a count of 0x40000001 would wrap to 4 bytes and
    // pass the test.
    return reader.U32(0, count) && reader.Has(4, static_cast<uint64_t>(*count) * 4);
}

// What the last load step that failed found wrong, for the exit report.
std::string* g_failure = new std::string();

void ShowFailure(const std::string& text) {
    *g_failure = text;
    ScriptHost()->Dialog_ShowMessage(text.c_str());
}

const char* GameFileText() {
    return g.gameFile != nullptr ? g.gameFile : "";
}

void ShowNoGame() {
    ShowFailure(std::string("Unable to find game!!: ") + GameFileText());
}

// An image that is there but cannot be read is not reported as a missing
// game: the message says what is wrong with it.
void ShowDamaged(const std::string& reason) {
    ShowFailure(std::string("The data image ") + GameFileText() + " is damaged: " + reason);
}

std::string ChunkUnreadable(const uint8_t* tag) {
    char text[5];
    TagText(tag, text);
    return std::string("its ") + text + " chunk cannot be read";
}

// Every code entry is checked once its names are resolved, so that the
// interpreter may trust the shape of what it runs: operands present, branches
// inside the code, strings, builtins and scripts inside their tables, and on
// every path the stack slots of the kinds each instruction reads. Variable
// slots are bounded where they are read.
bool CheckBytecode(std::string* why) {
    // The limits are read from the tables as they stand now, so this has to run after the second
    // pass has filled them.
    VMCodeLimits limits;
    limits.stringCount = static_cast<int>(g.stringCount);
    limits.debugStringCount = 0;
    limits.builtinFunctionCount = Builtin_Count();
    limits.scriptCount = Script_Count();
    limits.extensionFunctionCount = -1;
    limits.builtinVariableCount = BuiltinVariable_Count();
    int32_t hook = -1;
    // When the hook builtin is not registered the limit is -1, which matches no function index.
    limits.tryHookFunction = Builtin_Find("@@try_hook@@", &hook) ? hook : -1;
    char error[512];
    if (Code_CheckBytecode(limits, error, sizeof error)) return true;
    *why = error;
    return false;
}

void ShowLoadError(const char* what, const char* name) {
    std::string text = std::string("Error on load\nUnable to find ") + what + " " + name + "\n";
    *g_failure = text;
    ScriptHost()->Runner_ShowError(text.c_str(), true);
}

// Follows a reference chain of count entries from the one at first, giving
// each operand the id: whole operand words (functions), or the low 28 bits
// with the next distance in the low deltaBits bits (variables).
// Each reference takes eight bytes of its own, so the references of one
// chunk together can be no more than the image holds; more can only be loops.
bool PatchChain(uint8_t* image, size_t size, uint32_t count, uint32_t first, uint32_t id, bool whole, int deltaBits,
                size_t* budget) {
    // A name without references carries no chain, so its first offset is not looked at.
    if (count == 0) return true;
    // The budget is shared by all chains of one chunk and shrinks with each. An image of 8000
    // bytes allows 1000 references in total, which also bounds the time a looping chain can take.
    if (count > *budget) return false;
    *budget -= count;
    ImageReader reader(image, size);
    // Signed and 64 bits wide, so a distance that leads in front of the image shows up as a
    // negative number and is refused by the test in the loop.
    int64_t position = first;
    for (uint32_t k = 0; k < count; ++k) {
        if (position < 0 || !reader.Has(static_cast<size_t>(position), kReferenceSize)) return false;
        uint8_t* operand = image + position + 4;
        // The operand holds the distance to the next reference until it is patched, so it must be
        // read before the id goes over it.
        uint32_t old = ReadU32(operand);
        // For variables the top four bits belong to the instruction and stay. An operand of
        // 0x80000010 with id 5 becomes 0x80000005, and the next reference lies 16 bytes further
        // on.
        WriteU32(operand, whole ? id : (old & 0xF0000000u) | (id & 0x0FFFFFFFu));
        int64_t delta = static_cast<int32_t>(old);
        if (!whole) {
            // Sign extension of the low bits by hand. With 28 bits, 0x0FFFFFF0 is 268435440 with
            // its sign bit set, and taking away 268435456 gives -16, a step backwards.
            uint32_t low = old & ((1u << deltaBits) - 1);
            uint32_t sign = 1u << (deltaBits - 1);
            delta = static_cast<int64_t>(low) - ((low & sign) != 0 ? (int64_t{1} << deltaBits) : 0);
        }
        position += delta;
    }
    return true;
}

// The operand size the loader's walk uses for a type nibble.
int OperandSize(uint32_t type) {
    static const uint8_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return kSizes[type & 15u];
}

// Walks a FORM container; visit gets each chunk with data (length above 0).
template <typename Visit>
void WalkChunks(const uint8_t* data, size_t size, Visit visit) {
    // Starts behind the container's own tag and length. visit gets the position of the tag, not of
    // the data, and ends the walk by returning false. A chunk at 8 with 12 bytes of data puts the
    // next one at 28.
    size_t position = kChunkHeader;
    while (position + kChunkHeader <= size) {
        uint32_t length = ReadU32(data + position + 4);
        // Written as a subtraction so that a huge length cannot overflow the sum. The loop
        // condition guarantees that the right side does not go below zero.
        if (length > size - position - kChunkHeader) return;
        if (length > 0 && !visit(position, length)) return;
        position += kChunkHeader + length;
    }
}

// FORM tag, length word and chunks that fill the container exactly.
bool CheckForm(const uint8_t* data, size_t size, const char** reason) {
    // Callers that don't need the text pass a null reason.
    auto refuse = [reason](const char* why) {
        if (reason != nullptr) *reason = why;
        return false;
    };
    if (data == nullptr || size < kChunkHeader || memcmp(data, "FORM", 4) != 0) return refuse("no FORM tag");
    // The length word counts what follows the first eight bytes, so an image of 1000 bytes must
    // say 992.
    if (ReadU32(data + 4) != size - kChunkHeader) return refuse("the length word does not match the size");
    size_t position = kChunkHeader;
    while (position < size) {
        if (size - position < kChunkHeader) return refuse("a chunk header is cut short");
        uint32_t length = ReadU32(data + position + 4);
        if (length > size - position - kChunkHeader) return refuse("a chunk runs past the end");
        position += kChunkHeader + length;
    }
    return true;
}

// Keeps copies, because the header's own texts point into the image, which can be replaced.
// Missing names become empty texts, and a display name is taken only from version 10 on.
void RememberHeaderTexts(const GameHeaderInfo& header) {
    ReplaceText(&g.configName, header.configName != nullptr ? header.configName : "");
    ReplaceText(&g.gameName, header.gameName != nullptr ? header.gameName : "");
    ReplaceText(&g.displayName,
                header.version >= 10 && header.displayName != nullptr ? header.displayName : kDefaultDisplayName);
    // The save folder is named after the game: one path component, nothing
    // that could climb out of the save area or name a device.
    std::string safe;
    // Control characters and both kinds of slash become underscores, so "a/b" gives the folder
    // name "a_b".
    for (const char* p = g.gameName; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        safe += (c < 0x20 || c == 0x7F || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
    }
    if (safe.size() > kSaveFolderNameMax) {
        // Cut on a character boundary.
        size_t cut = kSaveFolderNameMax;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts
        // at byte 254, byte 255 is a continuation, so the cut moves back to 254 and the whole
        // character is dropped.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut;
        safe.resize(cut);
    }
    // These two names pass the character filter but mean the folder itself and its parent. They
    // become "_" and "__".
    if (safe == "." || safe == "..") safe.assign(safe.size(), '_');
    ReplaceText(&g.saveFolderName, safe.c_str());
}

// Hands the interpreter a fresh description of the image and the debug tables. It has to be called
// again whenever one of these fields changes, as after each pass and after a debug file is loaded.
void UpdateCodeImage() {
    CodeImageInfo info;
    info.image = g.base;
    info.imageSize = g.baseSize;
    info.codeTableOffset = g.codeTable;
    info.codeCount = g.hasCode ? g.codeCount : 0;
    info.newFormat = g.header.version >= kNewFormatVersion;
    // Stays false until the second pass has patched and checked the code.
    info.referencesResolved = g.codeResolved;
    info.debugFile = g.debugFile;
    info.debugSize = g.debugSize;
    info.debugTextTableOffset = g.debugTexts.offset;
    info.debugTextCount = g.debugTexts.count;
    info.debugLineTableOffset = g.debugLines.offset;
    info.debugLineCount = g.debugLines.count;
    Code_SetImage(&info);
}

void FreeDescriptor() {
    MemoryManager_Free(g.descriptor);
    g.descriptor = nullptr;
}

// The resolved path of the game file: where it lies when it exists there,
// else in the save area by the write rule; "" when neither allows it. The game
// file comes from the command line or the player's pick, so it may be read
// wherever it lies, like any file the player chose.
std::string ResolveGameFile(const char* name) {
    std::string full = name;
    // A relative name is joined to the current directory, since the read list and the read rule
    // are asked about the full path.
    if (full.empty() || full[0] != '/') {
        char* current = File_GetCurrentDirectory();
        full = std::string(current != nullptr ? current : "") + "/" + full;
        MemoryManager_Free(current);
    }
    PathWhitelist* readable = LoadSave_GetReadList();
    // The name must be on the read list before the resolve call below, or the read rule would have
    // no entry for this file. A name already covered is not added twice.
    if (!LoadSave_IsNameInList(readable, full.c_str())) LoadSave_AddName(readable, full.c_str(), false);
    char path[kLoadSavePathSize];
    if (LoadSave_ResolveReadPath(path, sizeof path, full.c_str()) && File_Exists(path)) return path;
    // The fallback gets the name as it was given, not the joined path, because the write rule
    // places it in the save area.
    if (LoadSave_ResolveWritePath(path, sizeof path, name)) return path;
    return "";
}

// Looks for options.ini in the game file's folder. A path without a slash or backslash names no
// folder and leaves the current settings alone.
void ReadOptionsIni(const char* gameFile) {
    const char* slash = strrchr(gameFile, '/');
    if (slash == nullptr) slash = strrchr(gameFile, '\\');
    if (slash == nullptr) return;
    std::string path(gameFile, static_cast<size_t>(slash - gameFile));
    path += "/options.ini";
    DebugConsole->Output("Checking if INIFile %s Exists\n", path.c_str());
    if (!File_Exists(path.c_str())) {
        DebugConsole->Output("!!!!No INI File %s\n", path.c_str());
        return;
    }
    // Getters hand this object out, so pointers taken from GameData_IniFile before this point end
    // here.
    delete g.ini;
    g.ini = new IniFile(path.c_str(), false);
    if (g_hooks.readVirtualButtons != nullptr) g_hooks.readVirtualButtons(g.ini);
    Runner_ReadWindowsOptions(g.ini);
}

// The tables are offsets into the file, so both go together; a table that outlived its file would
// point into freed memory.
void ForgetDebugFile() {
    MemoryManager_Free(g.debugFile);
    g.debugFile = nullptr;
    g.debugSize = 0;
    g.debugLines = g.debugTexts = g.debugInstances = DebugTable();
}

void ReadDebugFile(const char* gameFile) {
    // The extension is the name's own: a dot in a folder name does not count.
    const char* name = gameFile;
    for (const char* p = gameFile; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    const char* dot = strrchr(name, '.');
    if (dot == nullptr) return;
    // The debug file lies beside the game under the same name: "/a.b/game.dat" leads to
    // "/a.b/game.qvdebug", while "/a.b/game" has no extension and none is looked for.
    std::string path(gameFile, static_cast<size_t>(dot - gameFile));
    path += ".qvdebug";
    if (!File_Exists(path.c_str())) return;
    int64_t size = 0;
    auto* bytes = static_cast<uint8_t*>(LoadSave_ReadWholeFile(path.c_str(), &size));
    if (bytes == nullptr) return;
    ForgetDebugFile();
    // The buffer is taken over as it is, not copied. ForgetDebugFile frees it when the content
    // turns out not to be usable.
    g.debugFile = bytes;
    g.debugSize = static_cast<size_t>(size);
    // A debug file that is not one is only left unused.
    if (!DebugInfo_Load(g.debugFile, g.debugSize)) ForgetDebugFile();
}

// Clears what the passes derive from an image, so that nothing of an earlier game shows through.
// The image copy, the header texts and the debug file are not part of this.
void ResetPassState() {
    g.headerFormat = 0;
    g.sandbox = false;
    g.objectRuntime = false;
    g.header = GameHeaderInfo();
    g.headerChunk = 0;
    g.hasCode = false;
    g.codeResolved = false;
    g.codeTable = 0;
    g.codeCount = 0;
    g.stringTable = 0;
    g.stringCount = 0;
    g.variChunk = 0;
    g.variWords = 0;
    g.tpageChunk = 0;
    g.tpageLength = 0;
    MemoryManager_Free(g.textureSlots);
    g.textureSlots = nullptr;
    g.textureCount = 0;
}

}  // namespace

// The pointer is good until the next failure or load changes the text.
const char* GameData_FailureText() {
    return g_failure->c_str();
}

// An unknown chunk yields 0 like a successful load; the three cases listed here yield 1.
int GameData_ExitCode(GameDataStatus status) {
    switch (status) {
        case GameDataStatus::NoGame:
        case GameDataStatus::Cancelled:
        case GameDataStatus::UnresolvedName:
            return 1;
        default:
            return 0;
    }
}

void GameData_SetHooks(const GameDataHooks& hooks) {
    g_hooks = hooks;
}

const GameDataHooks& GameData_Hooks() {
    return g_hooks;
}

// ---- Header ----

size_t GameHeader_RoomOrderOffset(int version) {
    // The room order follows the last header word, so its place moves as versions add words.
    // Versions 8 and 9 have 25 words (0x64 bytes), version 10 adds one for the display name, 11
    // and 12 add two each, and 13 and 14 one each. Later versions keep 0x80.
    if (version < 8) return 0x24;
    if (version <= 9) return 0x64;
    if (version == 10) return 0x68;
    if (version == 11) return 0x70;
    if (version == 12) return 0x78;
    if (version == 13) return 0x7c;
    return 0x80;
}

// Reads the header without touching the module's state. The fields are gathered in a local copy
// and handed out only after the last check, so out is unchanged on failure. The texts in it point
// into the image and live as long as the image does.
bool GameHeader_Parse(const uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength,
                      GameHeaderInfo* out) {
    ImageReader whole(image, imageSize);
    if (!whole.Has(chunkOffset, chunkLength)) return false;
    ImageReader chunk(image + chunkOffset, chunkLength);
    GameHeaderInfo h;
    // Zeroed, so words that a version does not have read as 0.
    uint32_t w[33] = {};
    // Words 0 to 14 exist in every version.
    for (int i = 0; i < 15; ++i) {
        if (!chunk.U32(4 * static_cast<size_t>(i), &w[i])) return false;
    }
    h.word0 = w[0];
    h.debugByte = static_cast<uint8_t>(w[0]);
    // The version is the second byte of the first word: 0x0F01 means version 15 with debug byte 1.
    h.version = static_cast<int>((w[0] >> 8) & 0xFF);
    size_t roomOrder = GameHeader_RoomOrderOffset(h.version);
    // Every word in front of the room order must be there.
    if (h.version >= 8 && !chunk.Has(0, roomOrder)) return false;
    // Stops at the room order, because what follows is its count and not a header word. For
    // version 13 that reads words 15 to 30.
    for (size_t i = 15; i < roomOrder / 4 && i < 33; ++i)
        chunk.U32(4 * i, &w[i]);
    if (!OptionalText(whole, w[1], &h.fileName) || !OptionalText(whole, w[2], &h.configName) ||
        !OptionalText(whole, w[10], &h.gameName))
        return false;
    h.lastInstanceId = static_cast<int32_t>(w[3]);
    h.lastTileId = static_cast<int32_t>(w[4]);
    h.gameId = static_cast<int32_t>(w[5]);
    // Words 6 to 9 are taken apart low byte first, which gives the 16 bytes back in the order they
    // have in the image. Words 11 to 14 are the version numbers.
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b)
            h.guid[4 * i + b] = static_cast<uint8_t>(w[6 + i] >> (8 * b));
        h.versionNumbers[i] = static_cast<int32_t>(w[11 + i]);
    }
    // Each group is read only from the version that introduced it; otherwise the field keeps the
    // default from GameHeaderInfo.
    if (h.version >= 8) {
        h.windowWidth = static_cast<int32_t>(w[15]);
        h.windowHeight = static_cast<int32_t>(w[16]);
        h.infoFlags = w[17];
    }
    if (h.version >= 10 && !OptionalText(whole, w[25], &h.displayName)) return false;
    if (h.version >= 11) h.value64 = w[26] | static_cast<uint64_t>(w[27]) << 32;
    if (h.version >= 12) h.featureFlags = w[28] | static_cast<uint64_t>(w[29]) << 32;
    if (h.version >= 13) h.steamAppId = static_cast<int32_t>(w[30]);
    if (h.version >= 14) h.word31 = static_cast<int32_t>(w[31]);
    h.roomOrderOffset = roomOrder;
    // The count and all its entries must lie inside the chunk. GameHeader_RoomOrderEntry relies on
    // this and checks only the index.
    if (!chunk.U32(roomOrder, &h.roomOrderCount) ||
        !chunk.Has(roomOrder + 4, static_cast<uint64_t>(h.roomOrderCount) * 4))
        return false;
    *out = h;
    return true;
}

// The header must come from a successful parse of the same image and chunk. In a version 15
// header, entry 3 lies at 0x80 + 4 + 12 = 144 bytes into the chunk. Beyond the count the answer is
// -1.
int32_t GameHeader_RoomOrderEntry(const uint8_t* image, size_t chunkOffset, const GameHeaderInfo& header, uint32_t i) {
    if (image == nullptr || i >= header.roomOrderCount) return -1;
    return static_cast<int32_t>(ReadU32(image + chunkOffset + header.roomOrderOffset + 4 + 4 * static_cast<size_t>(i)));
}

// The second reading of the header. It refreshes the numbers and starts the object runtime when
// bit 0x8000 is set, but leaves the texts, the sandbox flag and the header format from the first
// pass.
bool GameHeader_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength) {
    GameHeaderInfo header;
    if (!GameHeader_Parse(image, imageSize, chunkOffset, chunkLength, &header)) return false;
    g.header = header;
    g.headerChunk = chunkOffset;
    g.lastInstanceId = header.lastInstanceId;
    g.lastTileId = header.lastTileId;
    g.objectRuntime = (header.infoFlags & 0x8000u) != 0;
    if (g.objectRuntime && g_hooks.startObjectRuntime != nullptr) g_hooks.startObjectRuntime();
    return true;
}

// ---- Image checks ----

bool GameData_CheckImage(const uint8_t* image, size_t size, const char** reason) {
    if (!CheckForm(image, size, reason)) return false;
    auto refuse = [reason](const char* why) {
        if (reason != nullptr) *reason = why;
        return false;
    };
    int headers = 0;
    bool duplicate = false;
    bool seenOptions = false, seenPages = false, audioBeforeOptions = false, texturesBeforePages = false;
    // Repeats are found by comparing reader entries, not tags, so a chunk without a reader is not
    // counted here.
    const ChunkReaderEntry* seen[64] = {};
    size_t seenCount = 0;
    WalkChunks(image, size, [&](size_t position, uint32_t) {
        const uint8_t* tag = image + position;
        if (TagIs(tag, "GEN8") || TagIs(tag, "GEN7") || TagIs(tag, "GENL")) ++headers;
        if (TagIs(tag, "OPTN")) seenOptions = true;
        if (TagIs(tag, "TPAG")) seenPages = true;
        // Only noted at this point. It becomes a refusal after the walk, and only if OPTN does
        // turn up later; an image without OPTN is accepted.
        if (!seenOptions && (TagIs(tag, "SOND") || TagIs(tag, "AUDO") || TagIs(tag, "AGRP"))) audioBeforeOptions = true;
        // TXTR_Load rewrites the page numbers of the entries that TPAG_Remember kept. With TXTR in
        // front there would be nothing to rewrite, and the pages would keep raw table indices
        // instead of slots.
        if (!seenPages && TagIs(tag, "TXTR")) texturesBeforePages = true;
        const ChunkReaderEntry* entry = GameData_FindChunkReader(tag);
        if (entry == nullptr) return true;
        for (size_t i = 0; i < seenCount; ++i) {
            if (seen[i] == entry) duplicate = true;
        }
        if (seenCount < sizeof seen / sizeof seen[0]) seen[seenCount++] = entry;
        return true;
    });
    // The loaders depend on one version number, so neither a missing header nor a second one will
    // do.
    if (headers != 1) return refuse("the image needs exactly one header chunk");
    if (duplicate) return refuse("a chunk appears twice");
    if (audioBeforeOptions && seenOptions) return refuse("an audio chunk comes before OPTN");
    if (texturesBeforePages && seenPages) return refuse("TXTR comes before TPAG");
    return true;
}

// ---- Chunk readers of this module ----

bool GameData_ReadHeaderFirstPass(const GameDataChunk& chunk, GameDataStatus*) {
    DebugConsole->Output("Get Header Information\n");
    GameHeaderInfo header;
    if (!GameHeader_Parse(chunk.image, chunk.imageSize, chunk.offset, chunk.length, &header)) return false;
    // The chunk offset points at the data, so the tag lies eight bytes before it.
    const uint8_t* tag = chunk.image + chunk.offset - kChunkHeader;
    g.header = header;
    g.headerChunk = chunk.offset;
    RememberHeaderTexts(header);
    // One of three signs is enough: the header's 0x1000 bit, a chained game or the Steam option.
    g.sandbox =
        (header.infoFlags & 0x1000u) != 0 || Chained() || (g_hooks.steamOption != nullptr && g_hooks.steamOption());
    g.headerFormat = TagIs(tag, "GEN8") ? 800 : 700;
    g.lastInstanceId = header.lastInstanceId;
    g.lastTileId = header.lastTileId;
    // Known from the header alone: the interpreter is set up from it before
    // the second pass starts the runtime itself.
    g.objectRuntime = (header.infoFlags & 0x8000u) != 0;
    Variable_SetNewFormat(header.version >= kNewFormatVersion);
    DebugConsole->Output("InitTSLFunctions\n");
    if (g_hooks.initTSLFunctions != nullptr) g_hooks.initTSLFunctions();
    return true;
}

bool GameData_ReadHeaderSecondPass(const GameDataChunk& chunk, GameDataStatus*) {
    return GameHeader_Load(chunk.image, chunk.imageSize, chunk.offset, chunk.length);
}

// Only notes where the code table is. Its entries are checked and, for old images, rewritten by
// Code_PrepareChunk in the second pass.
bool GameData_ReadCodeFirstPass(const GameDataChunk& chunk, GameDataStatus*) {
    DebugConsole->Output("Code_Load()\n");
    uint32_t count = 0;
    if (!CountedTable(chunk, &count)) return false;
    g.hasCode = true;
    g.codeCount = count;
    g.codeTable = chunk.offset + 4;
    return true;
}

bool GameData_ReadCodeSecondPass(const GameDataChunk& chunk, GameDataStatus*) {
    return Code_PrepareChunk(chunk.image, chunk.imageSize, chunk.offset, chunk.length);
}

// Only the table of offsets is checked here. Each string is checked by GameData_String when it is
// asked for.
bool GameData_ReadStringsFirstPass(const GameDataChunk& chunk, GameDataStatus*) {
    DebugConsole->Output("ID_STRG\n");
    uint32_t count = 0;
    if (!CountedTable(chunk, &count)) return false;
    g.stringCount = count;
    g.stringTable = chunk.offset + 4;
    return true;
}

bool GameData_ReadVariablesFirstPass(const GameDataChunk& chunk, GameDataStatus* status) {
    DebugConsole->Output("VARI_Load()\n");
    if (!VARI_Load(chunk.image, chunk.imageSize, chunk.offset, chunk.length, status)) return false;
    g.variChunk = chunk.offset;
    g.variWords = chunk.length / 4;
    return true;
}

bool GameData_ReadFunctions(const GameDataChunk& chunk, GameDataStatus* status) {
    return FUNC_Load(chunk.image, chunk.imageSize, chunk.offset, chunk.length, status);
}

bool GameData_ReadTexturePages(const GameDataChunk& chunk, GameDataStatus*) {
    return TPAG_Remember(chunk.image, chunk.imageSize, chunk.offset, chunk.length);
}

bool GameData_ReadTextures(const GameDataChunk& chunk, GameDataStatus*) {
    return TXTR_Load(chunk.image, chunk.imageSize, chunk.offset, chunk.length);
}

// Checks the whole code table and brings old bytecode to the current opcodes in place. The format
// comes from g.header, so the header must have been read before. New images are checked but not
// changed.
bool Code_PrepareChunk(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength) {
    ImageReader whole(image, imageSize);
    if (!whole.Has(chunkOffset, chunkLength)) return false;
    ImageReader chunk(image + chunkOffset, chunkLength);
    uint32_t count = 0;
    if (!chunk.U32(0, &count) || !chunk.Has(4, static_cast<uint64_t>(count) * 4)) return false;
    bool newFormat = g.header.version >= kNewFormatVersion;
    // Every entry is checked before any is rewritten. Older entries hold their
    // own bytecode: a table that names one twice, or entries that overlap,
    // would have words rewritten twice.
    std::vector<std::pair<size_t, size_t>> ranges;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0, name = 0, length = 0;
        chunk.U32(4 + 4 * static_cast<size_t>(i), &entry);
        // An entry begins with the offset of its name and the length of its bytecode. A name
        // offset of 0 is allowed and means no name.
        if (!whole.U32(entry, &name) || !whole.U32(static_cast<size_t>(entry) + 4, &length) ||
            (name != 0 && whole.Text(name) == nullptr))
            return false;
        if (newFormat) {
            int32_t relative = 0;
            if (!whole.S32(static_cast<size_t>(entry) + 12, &relative) ||
                !whole.Has(static_cast<size_t>(entry) + 16, 4))
                return false;
            // The offset in the entry counts from its own place, 12 bytes in. An entry at 1000
            // with -500 there has its bytecode at 1000 + 12 - 500 = 512.
            int64_t start = static_cast<int64_t>(entry) + 12 + relative;
            if (start < 0 || !whole.Has(static_cast<size_t>(start), length)) return false;
            continue;
        }
        if (!whole.Has(static_cast<size_t>(entry) + 8, length)) return false;
        ranges.emplace_back(static_cast<size_t>(entry) + 8, static_cast<size_t>(entry) + 8 + length);
    }
    // Sorted by start, each range has to be compared only with the one before it. An entry listed
    // twice is reduced to one and translated once, and ranges that merely touch, such as 100 to
    // 140 and 140 to 180, are accepted.
    std::sort(ranges.begin(), ranges.end());
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second) return false;
    }
    for (const auto& [from, to] : ranges)
        Code_TranslateOldOpcodes(image + from, to - from);
    return true;
}

// Walks old bytecode word by word and replaces the five opcode bits, leaving the top three bits of
// the word as they are. It must run once per piece of code, because a second run would translate
// the new opcodes again.
void Code_TranslateOldOpcodes(uint8_t* bytecode, size_t length) {
    static const uint8_t kNewOpcode[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                           20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    constexpr uint32_t kCompare = 21;
    size_t position = 0;
    // The length is tested first because length - 4 would wrap around for shorter code.
    while (length >= 4 && position <= length - 4) {
        uint32_t word = ReadU32(bytecode + position);
        uint32_t old = (word >> 24) & 31u;
        uint32_t translated = (word & ~(31u << 24)) | (static_cast<uint32_t>(kNewOpcode[old]) << 24);
        // The old format has a separate opcode for each comparison; they now share one, and the
        // kind moves into bits 8 to 15. Old opcode 18 becomes 21 with kind 18 - 16 = 2.
        if (kNewOpcode[old] == kCompare) translated = (translated & ~0xFF00u) | ((old - 16) << 8);
        WriteU32(bytecode + position, translated);
        position += 4;
        // Bit 30 says that an operand follows, with its size given by the type in bits 16 to 19.
        // It has to be skipped, or its bytes would be translated as if they were instructions.
        if ((word & (1u << 30)) != 0) position += static_cast<size_t>(OperandSize((word >> 16) & 15u));
    }
}

// Gives each variable name of the chunk an id and writes that id into every reference along its
// chain. False means the chunk is damaged. A name that gets no id is reported here and returns
// true with the status set, so the walk stops without calling the image damaged.
bool VARI_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength, GameDataStatus* status) {
    g.globalCount = g.instanceCount = g.localCount = 0;
    ImageReader whole(image, imageSize);
    if (!whole.Has(chunkOffset, chunkLength)) return false;
    ImageReader chunk(image + chunkOffset, chunkLength);
    bool newFormat = g.header.version >= kNewFormatVersion;
    size_t first = 0;
    size_t entrySize = 12;
    if (newFormat) {
        uint32_t globals = 0, instances = 0, locals = 0;
        if (!chunk.U32(0, &globals) || !chunk.U32(4, &instances) || !chunk.U32(8, &locals)) return false;
        // The global object gets a slot per global variable: a count no game
        // can have only asks for memory.
        if (globals > kMaxVariables || instances > kMaxVariables || locals > kMaxVariables) return false;
        if (instances == 0) instances = 2;
        g.globalCount = static_cast<int32_t>(globals);
        g.instanceCount = static_cast<int32_t>(instances);
        g.localCount = static_cast<int32_t>(locals);
        first = 12;
        entrySize = 20;
    }
    // The rest must be a whole number of entries. In the new format, 112 bytes are the three
    // counts and five entries of 20 bytes.
    if ((chunkLength - first) % entrySize != 0) return false;
    // Every name is checked before the tables change.
    for (size_t at = first; at < chunkLength; at += entrySize) {
        uint32_t name = 0;
        chunk.U32(at, &name);
        if (whole.Text(name) == nullptr) return false;
    }
    // Each reference takes eight bytes, so this is the most the image can hold, over all names of
    // the chunk.
    size_t budget = imageSize / kReferenceSize;
    if (newFormat) {
        // The tables are sized from the chunk's counts before the loop below defines names in
        // them.
        Variable_AllocNameTables(g.globalCount, g.instanceCount);
        DebugConsole->Output("got %d global variables\n", g.globalCount);
        DebugConsole->Output("got %d instance variables\n", g.instanceCount);
        DebugConsole->Output("got %d local variables\n", g.localCount);
    }
    for (size_t at = first; at < chunkLength; at += entrySize) {
        uint32_t nameOffset = 0, count = 0, reference = 0;
        chunk.U32(at, &nameOffset);
        // Read again: patching an earlier chain may have written over it.
        const char* name = whole.Text(nameOffset);
        if (name == nullptr) return false;
        int32_t id = -1;
        if (newFormat) {
            int32_t scope = 0, index = 0;
            chunk.S32(at + 4, &scope);
            chunk.S32(at + 8, &index);
            chunk.U32(at + 12, &count);
            chunk.U32(at + 16, &reference);
            // A builtin variable is marked in the index field, which then takes precedence over
            // the scope stored beside it.
            id = Variable_DefineName(name, index == SCOPE_BUILTIN ? SCOPE_BUILTIN : scope, index);
        } else {
            chunk.U32(at + 4, &count);
            chunk.U32(at + 8, &reference);
            id = Variable_FindOrAddId(name);
        }
        if (id < 0) {
            ShowLoadError("variable", name);
            *status = GameDataStatus::UnresolvedName;
            return true;
        }
        // The distance field is 28 bits wide in new images and 29 in older ones; the id written
        // over it takes 28 bits in both.
        if (!PatchChain(image, imageSize, count, reference, static_cast<uint32_t>(id), false, newFormat ? 28 : 29,
                        &budget))
            return false;
    }
    return true;
}

// The counterpart of VARI_Load for functions, with the same meaning of the return value and the
// status. Names are only looked up among the builtins, never added, so these must be registered
// before this runs.
bool FUNC_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength, GameDataStatus* status) {
    ImageReader whole(image, imageSize);
    if (!whole.Has(chunkOffset, chunkLength)) return false;
    ImageReader chunk(image + chunkOffset, chunkLength);
    bool newFormat = g.header.version >= kNewFormatVersion;
    size_t first = 0;
    size_t end = chunkLength;
    if (newFormat) {
        uint32_t count = 0;
        // The new format puts a count in front, and the chunk may go on behind the table: three
        // entries end at 4 + 36 = 40, and what follows is read as local names at the end.
        if (!chunk.U32(0, &count) || !chunk.Has(4, static_cast<uint64_t>(count) * 12)) return false;
        first = 4;
        end = 4 + static_cast<size_t>(count) * 12;
    } else if (chunkLength % 12 != 0) {
        return false;
    }
    for (size_t at = first; at < end; at += 12) {
        uint32_t name = 0;
        chunk.U32(at, &name);
        if (whole.Text(name) == nullptr) return false;
    }
    size_t budget = imageSize / kReferenceSize;
    for (size_t at = first; at < end; at += 12) {
        uint32_t nameOffset = 0, count = 0, reference = 0;
        chunk.U32(at, &nameOffset);
        chunk.U32(at + 4, &count);
        chunk.U32(at + 8, &reference);
        // Read again: patching an earlier chain may have written over it.
        const char* name = whole.Text(nameOffset);
        if (name == nullptr) return false;
        int32_t id = -1;
        if (!Builtin_Find(name, &id) || id < 0) {
            ShowLoadError("function", name);
            *status = GameDataStatus::UnresolvedName;
            return true;
        }
        // A function reference uses its whole operand word for the id, and before that for a plain
        // signed 32-bit distance, so the bit count is not used.
        if (!PatchChain(image, imageSize, count, reference, static_cast<uint32_t>(id), true, 0, &budget)) return false;
    }
    if (newFormat && end < chunkLength &&
        !Variable_ReadLocalNames(image + chunkOffset + end, chunkLength - end, image, imageSize))
        return false;
    return true;
}

// Checks that each page entry lies fully inside the image and then keeps the chunk's place. The
// place is stored only after all entries pass, so TXTR_Load and the getters can rely on it.
bool TPAG_Remember(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength) {
    ImageReader whole(image, imageSize);
    if (!whole.Has(chunkOffset, chunkLength)) return false;
    ImageReader chunk(image + chunkOffset, chunkLength);
    uint32_t count = 0;
    if (!chunk.U32(0, &count) || !chunk.Has(4, static_cast<uint64_t>(count) * 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0;
        chunk.U32(4 + 4 * static_cast<size_t>(i), &entry);
        if (!whole.Has(entry, kTPageEntrySize)) return false;
    }
    g.tpageChunk = chunkOffset;
    g.tpageLength = chunkLength;
    return true;
}

// Loads the textures and then replaces the texture index in each page entry with the slot its
// texture got. The image is changed in place, so this must run once per image: afterwards the
// words hold slots and no longer indices.
bool TXTR_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength) {
    ImageReader whole(image, imageSize);
    if (!whole.Has(chunkOffset, chunkLength)) return false;
    ImageReader chunk(image + chunkOffset, chunkLength);
    uint32_t count = 0;
    if (!chunk.U32(0, &count) || !chunk.Has(4, static_cast<uint64_t>(count) * 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0, bytes = 0;
        chunk.U32(4 + 4 * static_cast<size_t>(i), &entry);
        // Every entry is checked before the first texture is made, so a damaged table leaves the
        // earlier slots in place.
        if (!whole.Has(entry, 8) || !whole.U32(static_cast<size_t>(entry) + 4, &bytes) || bytes >= imageSize)
            return false;
    }
    // This module's hook goes first; the one of the chunk readers is used when it is not set.
    auto load = g_hooks.loadTexture != nullptr ? g_hooks.loadTexture : GameData_ChunkReaderHooks().loadTexture;
    // Without a graphics device there is nothing to make textures in.
    if (load == nullptr) return true;

    MemoryManager_Free(g.textureSlots);
    g.textureSlots =
        count > 0 ? static_cast<int*>(MemoryManager_Alloc(sizeof(int) * count, __FILE__, __LINE__, false)) : nullptr;
    g.textureCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0, flags = 0, bytes = 0;
        chunk.U32(4 + 4 * static_cast<size_t>(i), &entry);
        whole.U32(entry, &flags);
        whole.U32(static_cast<size_t>(entry) + 4, &bytes);
        // The image bytes run at most to the end of the image.
        size_t size = bytes == 0 ? 0 : imageSize - bytes;
        // The entry does not say how long its data is, so the loader gets an upper bound. With an
        // image of 10000 bytes, data at 4000 and a chunk of 5000, the 6000 bytes to the end are
        // cut to 5000.
        if (size > chunkLength) size = chunkLength;
        // An entry with offset 0 still gets a slot, so later indices keep their places; the loader
        // is called with null and size 0 for it.
        g.textureSlots[i] = load(bytes != 0 ? image + bytes : nullptr, size, (flags & 1u) != 0);
    }
    if (g.tpageLength == 0) return true;
    ImageReader pages(image + g.tpageChunk, g.tpageLength);
    uint32_t pageCount = 0;
    pages.U32(0, &pageCount);
    for (uint32_t i = 0; i < pageCount; ++i) {
        uint32_t entry = 0;
        uint16_t page = 0;
        pages.U32(4 + 4 * static_cast<size_t>(i), &entry);
        if (!whole.U16(static_cast<size_t>(entry) + kTPageWordPage, &page)) continue;
        auto index = static_cast<int16_t>(page);
        // A page that names no texture of the table is logged and keeps its old word. The test
        // also protects the array access below.
        if (index < 0 || static_cast<uint32_t>(index) >= count) {
            DebugConsole->Output("what!!!!\n");
            continue;
        }
        // Only the low 16 bits of the slot are kept, as that is the room the entry has.
        auto slot = static_cast<uint16_t>(g.textureSlots[index]);
        image[entry + kTPageWordPage] = static_cast<uint8_t>(slot);
        image[entry + kTPageWordPage + 1] = static_cast<uint8_t>(slot >> 8);
    }
    return true;
}

// Finds three tables in a debug file and keeps their offsets in the module's state, so the bytes
// must be those held in g.debugFile. The tables are cleared at the start and again on failure, so
// a bad file leaves none of them half filled.
bool DebugInfo_Load(const uint8_t* file, size_t size) {
    g.debugLines = g.debugTexts = g.debugInstances = DebugTable();
    if (!CheckForm(file, size, nullptr)) return false;
    bool ok = true;
    WalkChunks(file, size, [&](size_t position, uint32_t length) {
        char tag[5];
        TagText(file + position, tag);
        DebugConsole->Output("Process Chunk: %s   %d\n", tag, static_cast<int>(length));
        DebugTable* table = nullptr;
        if (TagIs(file + position, "DBGI")) table = &g.debugLines;
        if (TagIs(file + position, "SCPT")) table = &g.debugTexts;
        if (TagIs(file + position, "INST")) table = &g.debugInstances;
        if (table == nullptr) return true;
        ImageReader chunk(file + position + kChunkHeader, length);
        uint32_t count = 0;
        if (!chunk.U32(0, &count) || !chunk.Has(4, static_cast<uint64_t>(count) * 4)) {
            ok = false;
            return false;
        }
        // Points past the chunk header and the count word, at the first table entry.
        table->offset = position + kChunkHeader + 4;
        table->count = count;
        return true;
    });
    if (!ok) g.debugLines = g.debugTexts = g.debugInstances = DebugTable();
    return ok;
}

// Works on its own copy, so the caller keeps its bytes. The earlier debug file is dropped even
// when the new one is refused.
bool GameData_LoadDebugFile(const uint8_t* bytes, size_t size) {
    ForgetDebugFile();
    if (bytes == nullptr || size == 0) return false;
    g.debugFile = static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
    memcpy(g.debugFile, bytes, size);
    g.debugSize = size;
    if (!DebugInfo_Load(g.debugFile, g.debugSize)) {
        ForgetDebugFile();
        return false;
    }
    // If an image has already been passed over, the interpreter still holds the old debug tables
    // and must be told of the new ones.
    if (g.base != nullptr) UpdateCodeImage();
    return true;
}

// ---- The passes ----

bool GameData_LoadImage(const uint8_t* bytes, size_t size) {
    // Replaces the owned image. The old one is freed first, so bytes must not point into it. After
    // a refusal there is no image at all, which RunnerLoadGame uses as its sign of failure.
    MemoryManager_Free(g.image);
    g.image = nullptr;
    g.imageSize = 0;
    if (bytes == nullptr || size == 0) return false;
    // A zero byte after the image: texts the readers checked stay ended
    // there even when a later reference chain writes over their own end.
    g.image = static_cast<uint8_t*>(MemoryManager_Alloc(size + 1, __FILE__, __LINE__, false));
    memcpy(g.image, bytes, size);
    g.image[size] = 0;
    g.imageSize = size;
    return true;
}

// Finds the game, reads its side files, then its image, and checks the container. It takes the
// image embedded in the program if there is one, else the named file, else what the player
// chooses. The passes are not run here; Ok means only that an image is ready for them.
GameDataStatus RunnerLoadGame(const char* gameFile) {
    DebugConsole->Output("RunnerLoadGame: %s\n", gameFile != nullptr ? gameFile : "");
    g_failure->clear();
    MemoryManager_Free(g.image);
    g.image = nullptr;
    g.imageSize = 0;
    FreeDescriptor();
    g.descriptor =
        static_cast<GameCodeDescriptor*>(MemoryManager_Alloc(sizeof(GameCodeDescriptor), __FILE__, __LINE__, true));
    if (g_hooks.fillDescriptor != nullptr) g_hooks.fillDescriptor(g.descriptor);
    if (g.descriptor->events != nullptr && g.descriptor->eventCount > 0)
        Code_SetCompiledCode(g.descriptor->events, g.descriptor->eventCount);

    std::string path;
    // An embedded image wins over the file name. The program's own path then stands in for the
    // game file, so options.ini and the debug file are looked for beside the program.
    bool embedded = g.descriptor->image != nullptr && g.descriptor->imageLength > 0;
    if (embedded) {
        const char* exe = g_hooks.exePath != nullptr ? g_hooks.exePath() : nullptr;
        path = exe != nullptr ? exe : "";
    } else if (gameFile != nullptr && gameFile[0] != '\0') {
        if (g_hooks.setWorkingDirectory != nullptr) g_hooks.setWorkingDirectory(gameFile);
        path = ResolveGameFile(gameFile);
    } else {
        char* chosen = Runner_ChooseGameFile();
        // A cancelled choice sets the failure text but shows no message.
        if (chosen == nullptr) {
            *g_failure = "No game file was chosen";
            return GameDataStatus::Cancelled;
        }
        path = ResolveGameFile(chosen);
        MemoryManager_Free(chosen);
        DebugConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    }
    // A name that no rule allows is kept for the message, but never read.
    ReplaceText(&g.gameFile, path.empty() && gameFile != nullptr ? gameFile : path.c_str());
    if (g_hooks.setWorkingDirectory != nullptr && !path.empty()) g_hooks.setWorkingDirectory(path.c_str());

    if (!path.empty()) {
        ReadOptionsIni(path.c_str());
        ReadDebugFile(path.c_str());
    }

    DebugConsole->Output("Reading File %s\n", path.c_str());
    if (embedded) {
        GameData_LoadImage(g.descriptor->image, g.descriptor->imageLength);
    } else if (!path.empty()) {
        int64_t size = 0;
        auto* bytes = static_cast<uint8_t*>(LoadSave_ReadWholeFile(path.c_str(), &size));
        // GameData_LoadImage copies the bytes, so the buffer read here is freed below whether the
        // load worked or not.
        if (bytes != nullptr && GameData_LoadImage(bytes, static_cast<size_t>(size))) {
            DebugConsole->Output("Loaded File %s(%d)\n", path.c_str(), static_cast<int>(size));
        } else {
            DebugConsole->Output("FAILED to load File %s\n", path.c_str());
        }
        MemoryManager_Free(bytes);
    }
    if (g.image == nullptr) {
        ShowNoGame();
        return GameDataStatus::NoGame;
    }
    // The reversed tag also counts as a game image for this call, although the check that follows
    // accepts only FORM.
    if (g.imageSize >= 4 && (memcmp(g.image, "FORM", 4) == 0 || memcmp(g.image, "MROF", 4) == 0)) Runner_OnGameImage();
    const char* reason = nullptr;
    if (!GameData_CheckImage(g.image, g.imageSize, &reason)) {
        ShowDamaged(reason);
        return GameDataStatus::NoGame;
    }
    // Reached only with an image that passed the check, so a failed load does not change the
    // current game file.
    if (g_hooks.setCurrentGameFile != nullptr) g_hooks.setCurrentGameFile(g.gameFile);
    return GameDataStatus::Ok;
}

// The first pass. It clears what was derived from an earlier image, checks the container and gives
// each chunk to its first-pass reader, stopping at the first one that fails or sets a status.
// Chunks without a reader are passed over without a word; the second pass reports them.
GameDataStatus GameData_GetHeaderInformation(uint8_t* image, size_t size) {
    ResetPassState();
    g.base = image;
    g.baseSize = size;
    const char* reason = nullptr;
    if (!GameData_CheckImage(image, size, &reason)) {
        ShowDamaged(reason);
        return GameDataStatus::NoGame;
    }
    GameDataStatus status = GameDataStatus::Ok;
    bool ok = true;
    const uint8_t* failed = nullptr;
    WalkChunks(image, size, [&](size_t position, uint32_t length) {
        const ChunkReaderEntry* entry = GameData_FindChunkReader(image + position);
        if (entry == nullptr || entry->firstPass == nullptr) return true;
        GameDataChunk chunk{image, size, position + kChunkHeader, length};
        ok = entry->firstPass(chunk, &status);
        if (!ok) failed = image + position;
        return ok && status == GameDataStatus::Ok;
    });
    if (!ok) {
        ShowDamaged(ChunkUnreadable(failed));
        return GameDataStatus::NoGame;
    }
    // Also done when a status stopped the walk. The references still count as unresolved at this
    // point.
    UpdateCodeImage();
    return status;
}

// The second pass. It resets the runner's tables, makes a new global object, lets the second-pass
// readers fill the tables and checks the finished bytecode. It needs the header values and
// variable counts of the first pass.
GameDataStatus GameData_ProcessChunks(uint8_t* image, size_t size) {
    DebugConsole->Output("initialise everything!\n");
    g.base = image;
    g.baseSize = size;
    // The readers fill these tables anew, so entries of an earlier game must be gone before the
    // walk starts.
    for (size_t i = 0; i < GameData_TableResetCount; ++i) {
        if (GameData_TableResets[i].reset != nullptr) GameData_TableResets[i].reset();
    }

    const GameCodeDescriptor* descriptor = g.descriptor;
    QVObjectBase* previous = Variable_GlobalObject();
    if (descriptor != nullptr && descriptor->globalCount > 0 && previous == nullptr)
        g.globalCount = descriptor->globalCount;
    if (descriptor != nullptr && descriptor->instanceCount > 0) g.instanceSlotCount = descriptor->instanceCount;
    // The larger count decides: 40 globals and 64 instance slots give an object with 64 slots.
    int slots = g.globalCount > g.instanceSlotCount ? g.globalCount : g.instanceSlotCount;
    if (previous != nullptr) {
        // The object is taken out of its global place before it is freed, so nothing can reach it
        // through there in between.
        Variable_SetGlobalObject(nullptr);
        QVObjectBase_Free(previous);
    }
    Variable_SetGlobalObject(QVObjectBase_New(slots));

    const char* reason = nullptr;
    // Checked again because the caller may pass another image than the one the earlier steps saw.
    if (!GameData_CheckImage(image, size, &reason)) {
        ShowDamaged(reason);
        return GameDataStatus::NoGame;
    }
    GameDataStatus status = GameDataStatus::Ok;
    bool known = true;
    bool ok = true;
    const uint8_t* failed = nullptr;
    WalkChunks(image, size, [&](size_t position, uint32_t length) {
        char tag[5];
        TagText(image + position, tag);
        DebugConsole->Output("Process Chunk: %s   %d\n", tag, static_cast<int>(length));
        const ChunkReaderEntry* entry = GameData_FindChunkReader(image + position);
        if (entry == nullptr) {
            DebugConsole->Output("unknown Chunk %s:%d\n", tag, static_cast<int>(ReadU32(image + position)));
            // The first unknown tag says why the game does not start.
            if (known) *g_failure = std::string("unknown chunk ") + tag;
            known = false;
            // An unknown chunk does not end the walk. The rest is still loaded, and the caller
            // learns of it through the UnknownChunk status at the end.
            return true;
        }
        if (entry->secondPass == nullptr) return true;
        GameDataChunk chunk{image, size, position + kChunkHeader, length};
        ok = entry->secondPass(chunk, &status);
        if (!ok) failed = image + position;
        return ok && status == GameDataStatus::Ok;
    });
    if (!ok) {
        ShowDamaged(ChunkUnreadable(failed));
        return GameDataStatus::NoGame;
    }
    if (status != GameDataStatus::Ok) return status;
    std::string refused;
    // Must wait until the walk is over, because the check looks at the ids written into the
    // operands. Only code that passes is marked as resolved.
    if (!CheckBytecode(&refused)) {
        ShowDamaged(refused);
        return GameDataStatus::NoGame;
    }
    g.codeResolved = true;
    UpdateCodeImage();
    if (g.objectRuntime && g_hooks.createResourceObject != nullptr) g_hooks.createResourceObject();

    if (descriptor != nullptr && descriptor->variables != nullptr) {
        // The list ends with a null pointer. Compiled code gets its variable ids here, after the
        // image's own names have theirs.
        for (GameCodeVariableRef** ref = descriptor->variables; *ref != nullptr; ++ref)
            (*ref)->id = Variable_FindOrAddId((*ref)->name);
    }
    if (descriptor != nullptr && descriptor->functions != nullptr) {
        for (GameCodeFunctionRef** ref = descriptor->functions; *ref != nullptr; ++ref) {
            int32_t id = -1;
            // A function that compiled code names but nobody registered gets -1 and does not stop
            // the load.
            if (!Builtin_Find((*ref)->name, &id)) id = -1;
            (*ref)->index = id;
        }
    }
    return known ? GameDataStatus::Ok : GameDataStatus::UnknownChunk;
}

void GameData_Free() {
    // Paths keep pointers into the image.
    Path_DeleteAll();
    // The interpreter lets go of the image and the compiled code before the memory behind them is
    // freed.
    Code_SetImage(nullptr);
    Code_SetCompiledCode(nullptr, 0);
    if (QVObjectBase* global = Variable_GlobalObject()) {
        Variable_SetGlobalObject(nullptr);
        QVObjectBase_Free(global);
    }
    MemoryManager_Free(g.image);
    MemoryManager_Free(g.gameFile);
    delete g.ini;
    MemoryManager_Free(g.descriptor);
    MemoryManager_Free(g.debugFile);
    MemoryManager_Free(g.configName);
    MemoryManager_Free(g.gameName);
    MemoryManager_Free(g.saveFolderName);
    MemoryManager_Free(g.displayName);
    MemoryManager_Free(g.textureSlots);
    // A fresh State clears all the freed pointers at once, so the getters answer as they did
    // before a load and a second call finds nothing left to free.
    g = State();
}

// ---- What the passes kept ----

uint8_t* GameData_Image() {
    return g.image;
}
size_t GameData_ImageSize() {
    return g.imageSize;
}
// Null until a game file has been set, unlike the name getters below, which fall back to a text.
const char* GameData_GameFile() {
    return g.gameFile;
}
IniFile* GameData_IniFile() {
    return g.ini;
}
GameCodeDescriptor* GameData_Descriptor() {
    return g.descriptor;
}
int GameData_HeaderFormat() {
    return g.headerFormat;
}
int GameData_Version() {
    return g.header.version;
}
bool GameData_NewFormat() {
    return g.header.version >= kNewFormatVersion;
}
const GameHeaderInfo& GameData_Header() {
    return g.header;
}
uint8_t GameData_DebugByte() {
    return g.header.debugByte;
}
const char* GameData_ConfigName() {
    return g.configName != nullptr ? g.configName : "";
}
const char* GameData_GameName() {
    return g.gameName != nullptr ? g.gameName : "";
}
const char* GameData_SaveFolderName() {
    return g.saveFolderName != nullptr ? g.saveFolderName : "";
}
// Before a header has been read this is already the default title, so a window can be named early.
const char* GameData_DisplayName() {
    return g.displayName != nullptr ? g.displayName : kDefaultDisplayName;
}
int32_t GameData_GameId() {
    return g.header.gameId;
}
int32_t GameData_WindowWidth() {
    return g.header.windowWidth;
}
int32_t GameData_WindowHeight() {
    return g.header.windowHeight;
}
uint32_t GameData_InfoFlags() {
    return g.header.infoFlags;
}
uint64_t GameData_FeatureFlags() {
    return g.header.featureFlags;
}
int32_t GameData_SteamAppId() {
    return g.header.steamAppId;
}
int32_t GameData_LastInstanceId() {
    return g.lastInstanceId;
}
int32_t GameData_LastTileId() {
    return g.lastTileId;
}
bool GameData_Sandbox() {
    return g.sandbox;
}
bool GameData_ObjectRuntime() {
    return g.objectRuntime;
}
uint32_t GameData_RoomOrderCount() {
    // Tied to the image: without one there are no entries to read, whatever count the header
    // holds.
    return g.base != nullptr ? g.header.roomOrderCount : 0;
}
int32_t GameData_RoomOrderEntry(uint32_t position) {
    return GameHeader_RoomOrderEntry(g.base, g.headerChunk, g.header, position);
}
int32_t GameData_GlobalVariableCount() {
    return g.globalCount;
}
int32_t GameData_InstanceVariableCount() {
    return g.instanceCount;
}
int32_t GameData_LocalVariableCount() {
    return g.localCount;
}
int32_t GameData_InstanceSlotCount() {
    return g.instanceSlotCount;
}
uint32_t GameData_CodeCount() {
    return g.hasCode ? g.codeCount : 0;
}
uint32_t GameData_StringCount() {
    return g.stringCount;
}
// The table entry leads to a length word with the text right behind it. The pointer goes into the
// image and lives as long as the image does. Null stands for an index out of range, an empty entry
// or a damaged string.
const char* GameData_String(uint32_t index) {
    if (g.base == nullptr || index >= g.stringCount) return nullptr;
    ImageReader whole(g.base, g.baseSize);
    uint32_t offset = 0, length = 0;
    if (!whole.U32(g.stringTable + 4 * static_cast<size_t>(index), &offset) || offset == 0) return nullptr;
    if (!whole.U32(offset, &length) || !whole.Has(static_cast<size_t>(offset) + 4, static_cast<uint64_t>(length) + 1))
        return nullptr;
    const char* text = reinterpret_cast<const char*>(g.base + offset + 4);
    // The zero must stand exactly where the length says: a text of three letters needs it seven
    // bytes after the length word begins.
    return text[length] == '\0' ? text : nullptr;
}
uint8_t* GameData_TPageChunk() {
    return g.tpageLength > 0 && g.base != nullptr ? g.base + g.tpageChunk : nullptr;
}
uint32_t GameData_TPageChunkLength() {
    return g.tpageLength;
}
// Indices without a loaded texture give -1, which also covers the time before any textures are
// loaded.
int GameData_TextureSlot(uint32_t index) {
    return index < g.textureCount ? g.textureSlots[index] : -1;
}
uint32_t GameData_TextureCount() {
    return g.textureCount;
}
// Gives the table behind its count word, inside the debug file's buffer, so the pointer ends when
// that file is dropped or replaced. Without a table the count is 0 and the pointer null.
const uint8_t* GameData_DebugInstances(uint32_t* count) {
    *count = g.debugFile != nullptr ? g.debugInstances.count : 0;
    return g.debugFile != nullptr && g.debugInstances.count > 0 ? g.debugFile + g.debugInstances.offset : nullptr;
}
