// Lays a description out as a data image. Chunks are written in the usual
// order; fields that point at something written later (strings, texture-page
// entries) are patched once everything is in place.
#include <algorithm>
#include <cstring>
#include <map>

#include "builtin_names.h"
#include "image_builder.h"
#include "png_reader.h"
#include "resources/skeleton_scramble.h"

namespace {

// Null means that Assemble asks ImageBuilder_DefaultAssembler instead. The setting is process-wide
// and holds for later builds too.
AssembleRoutine g_assembler = nullptr;

// From this version the CODE, VARI and FUNC chunks use their newer layouts and instructions keep
// the assembler's opcode numbers.
constexpr int kNewFormatVersion = 15;
// Every object record has this many event rows, empty ones included, since a row is found by its
// event type.
constexpr int kEventRows = 12;
// An event's action is 14 words, all zero but word 8, which holds the index of the code entry.
constexpr int kActionWords = 14;
constexpr int kActionCodeWord = 8;
// The top bit makes the first word of OPTN negative as a signed number, which is how a reader
// tells the new layout from the old.
constexpr uint32_t kNewLayoutMarker = 0x80000000u;

// Instruction word fields.
constexpr uint32_t kOperandBit = 1u << 30;
// Opcodes sit in bits 24 to 28 of the instruction word and the operand type in bits 16 to 19. An
// instruction with kOperandBit set is followed by an operand of OperandSize bytes.
constexpr uint32_t kOpPush = 0;
constexpr uint32_t kOpPushLocal = 1;
constexpr uint32_t kOpPushGlobal = 2;
constexpr uint32_t kOpPushBuiltin = 3;
constexpr uint32_t kOpPop = 5;
constexpr uint32_t kOpSet = 21;
constexpr uint32_t kOpCall = 25;
constexpr uint32_t kTypeInt = 2;
constexpr uint32_t kTypeVariable = 5;
constexpr uint32_t kTypeDebugString = 7;
// These flags are in the operand word of a variable reference, above the 28-bit id.
constexpr uint32_t kRefScopeInWord = 1u << 29;
constexpr uint32_t kRefNotConfigurable = 1u << 28;
// Scopes come from the low 16 bits of the instruction word, read as a signed number: 0xFFFB is -5,
// global.
constexpr int32_t kScopeGlobal = -5;
constexpr int32_t kScopeLocal = -7;
constexpr int32_t kScopeLocalOrSelf = -8;
constexpr int32_t kScopeInstance = -1;
constexpr int32_t kIndexBuiltin = -6;
// Ids from here up are slots counted from zero, so 100002 is slot 2. Globals, instance variables,
// locals and scripts all use this base, and only the instruction tells which table is meant.
constexpr int32_t kUserBase = 100000;
// One past the last script id, so script slots end at 499998.
constexpr int32_t kScriptExecute = 499999;

// The operand sizes the interpreter skips, which the assembler writes.
int OperandSize(uint32_t type) {
    static const uint8_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    return kSizes[type & 15u];
}

// The opcode numbering of images before version 15; -1 where the older
// numbering has no such instruction.
int OldOpcode(uint32_t op, uint32_t compareKind) {
    switch (op) {
        case 0:
            return 0;
        case kOpSet:
            return compareKind >= 1 && compareKind <= 6 ? static_cast<int>(16 + compareKind) : -1;
        case 31:
            return 31;
        default:
            break;
    }
    if (op >= 5 && op <= 20) return static_cast<int>(op) - 4;
    if (op >= 22 && op <= 29) return static_cast<int>(op) + 1;
    return -1;
}

// A growing byte buffer that writes numbers low byte first whatever the host's order. Positions
// count from its first byte, which is also the first byte of the finished file, so Here() can be
// stored directly as a file offset.
class Buffer {
public:
    std::vector<uint8_t> b;

    size_t Here() const { return b.size(); }
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void S32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Stores the float's bit pattern; memcpy is the defined way to get at it.
    void F32(float f) {
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        U32(bits);
    }
    void Append(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
    void Align4() {
        while (b.size() % 4 != 0)
            b.push_back(0);
    }
    // Overwrites four bytes that already exist and does not grow the buffer, so the place must
    // have been written or reserved before.
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t Get32(size_t at) const {
        return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
               static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }
    // A word to fill in later.
    size_t Reserve() {
        size_t at = Here();
        U32(0);
        return at;
    }
    // Takes the first four characters of the tag. The result is the position of the length word,
    // which must be handed to EndChunk once the data is written.
    size_t BeginChunk(const char* tag) {
        Append(reinterpret_cast<const uint8_t*>(tag), 4);
        return Reserve();
    }
    // Pads before measuring, so the length includes the padding and the next chunk starts on a
    // multiple of four. With the length word at 12 and data from 16 to 26, the buffer is padded to
    // 28 and the length is 12.
    void EndChunk(size_t lengthAt) {
        Align4();
        Put32(lengthAt, static_cast<uint32_t>(Here() - lengthAt - 4));
    }
};

// One picture file, known by its path as the description gives it. The file's bytes go into TXTR
// unchanged; the decoded picture serves only for sizes, bounding boxes and masks.
struct Page {
    std::string path;
    std::vector<uint8_t> bytes;
    RgbaPicture picture;
};

// A texture-page entry as its eleven 16-bit words, filled by AddTPage.
struct TPage {
    int16_t words[11];
};

// Tells which name table a VarUse index belongs to. A Local index counts within the use's own code
// entry, the others within tables shared by all the code.
enum class VarTable { Global, Instance, Local, Builtin };

// One variable operand found in the assembled code. blobPos is the position of the instruction
// word; the operand follows four bytes later.
struct VarUse {
    int code;
    size_t blobPos;
    VarTable table;
    int index;
};

struct FuncUse {
    int code;
    size_t blobPos;
    std::string name;
};

// One VARI entry being built. refs holds image positions of instructions, not blob positions.
struct VarEntry {
    std::string name;
    int32_t scope;
    int32_t index;
    std::vector<size_t> refs;
};

// Turns one description into an image in a single Run. Preparation comes first: the code is
// assembled and scanned for names, pictures are loaded, ids are settled. The chunk writers then
// append to m_out in file order. Texts and texture-page entries that have no position yet are
// written as zero and noted in m_fixups, and PatchFixups fills them in at the end. The tables a
// writer fills are read by later writers, so their order matters. State is never reset: use one
// Builder for one build.
class Builder {
public:
    Builder(const ImageDescription& d, std::string* error) : m_d(d), m_error(error) {}

    // On failure *out is left as it was, because it is assigned only after the last step that can
    // fail.
    bool Run(BuiltImage* out) {
        // Each step relies on those before it or feeds the writers: Assemble supplies the code
        // names that objects and rooms refer to, LoadPages the page numbers, and Resolve the ids
        // and the room order.
        if (!Check() || !Assemble() || !LoadPages() || !Resolve()) return false;
        m_out.U32(0x4D524F46u);  // "FORM"
        size_t formLength = m_out.Reserve();
        WriteHeader();
        WriteOptions();
        WriteExtensions();
        if (!WriteSounds()) return false;
        WriteSprites();
        WriteBackgrounds();
        WriteScripts();
        WriteShaders();
        WriteFonts();
        if (!WriteObjects() || !WriteRooms()) return false;
        // Sprites, backgrounds and fonts add texture-page entries as they are written, so TPAG can
        // only follow all three.
        WriteTexturePages();
        // Records where each code entry landed. WriteVariables and WriteFunctions need those
        // positions and then write into the code's operands.
        if (!WriteCode()) return false;
        WriteVariables();
        WriteFunctions();
        // Stores every text interned so far. A writer that uses String must run before this, or
        // its text would have no position to patch in.
        WriteStrings();
        WriteTextures();
        WriteAudio();
        WriteExtraChunks("");
        // The FORM length leaves out the eight bytes of its own tag and length.
        m_out.Put32(formLength, static_cast<uint32_t>(m_out.Here() - 8));
        if (!PatchFixups()) return false;
        out->image = std::move(m_out.b);
        // Clears what a reused BuiltImage may still hold, so that a description without code
        // leaves the debug file empty.
        out->debugFile.clear();
        if (m_hasCode) WriteDebugFile(&out->debugFile);
        return true;
    }

private:
    // What a fixup points at: Text is the first character of a string, Record the length word
    // before it, TPage a texture-page entry.
    enum class FixKind { Text, Record, TPage };
    // at is the position of the reserved word. index counts in m_strings for the two text kinds
    // and in m_tpages for TPage.
    struct Fixup {
        size_t at;
        FixKind kind;
        size_t index;
    };

    // Returns false so that a caller can report and leave in one statement.
    bool Fail(const std::string& message) {
        *m_error = message;
        return false;
    }

    bool Version(int from) const { return m_d.header.version >= from; }

    // ---- Strings and fixups ----

    size_t Intern(const std::string& text) {
        auto it = m_stringIndex.find(text);
        if (it != m_stringIndex.end()) return it->second;
        m_strings.push_back(text);
        m_stringIndex.emplace(text, m_strings.size() - 1);
        return m_strings.size() - 1;
    }
    // The offset of the text's first byte.
    void String(const std::string& text) { m_fixups.push_back({m_out.Reserve(), FixKind::Text, Intern(text)}); }
    // 0 for an empty text.
    void OptionalString(const std::string& text) {
        if (text.empty()) {
            m_out.U32(0);
        } else {
            String(text);
        }
    }
    // Reserves a word for the image offset of an entry that AddTPage returned.
    void TPageRef(size_t entry) { m_fixups.push_back({m_out.Reserve(), FixKind::TPage, entry}); }

    bool PatchFixups() {
        for (const Fixup& fixup : m_fixups) {
            size_t target = 0;
            if (fixup.kind == FixKind::TPage) {
                target = m_tpagePositions[fixup.index];
            } else {
                // Positions are those of the length word. For a string record at 1000, a Text
                // fixup gets 1004 and a Record fixup gets 1000.
                target = m_stringPositions[fixup.index] + (fixup.kind == FixKind::Text ? 4 : 0);
            }
            // Image offsets are 32 bits wide, so a larger target could not be stored whole.
            if (target > UINT32_MAX) return Fail("the image is larger than 4 GiB");
            m_out.Put32(fixup.at, static_cast<uint32_t>(target));
        }
        return true;
    }

    // ---- Preparation ----

    bool Check() {
        const DescHeader& h = m_d.header;
        if (h.version < 8 || h.version > 15) return Fail("the builder writes header versions 8 to 15");
        for (const DescRoom& room : m_d.rooms) {
            if (room.backgrounds.size() > 8 || room.views.size() > 8)
                return Fail("room " + room.name + ": at most 8 backgrounds and 8 views");
            if (!room.layers.empty() && room.format < 2)
                return Fail("room " + room.name + ": layers need format 2 or more");
        }
        return true;
    }

    bool Assemble() {
        // m_hasCode stays false and m_module stays empty, so CODE, VARI and FUNC come out as
        // chunks of length zero and no debug file is made.
        if (m_d.code.empty()) return true;
        AssembleRoutine routine = g_assembler != nullptr ? g_assembler : ImageBuilder_DefaultAssembler();
        if (routine == nullptr) return Fail("code needs the bytecode assembler (tools/asm), which this build lacks");
        AssemblerNames names;
        // Builtin variables get ids in the order they are first asked for: the first name is 9000,
        // the next 9001, and a repeated name gets its old id. AddVariableUse subtracts the base to
        // get the name back.
        names.builtinVariable = [this](const std::string& name) -> int {
            if (!ImageBuild_IsBuiltinVariable(name)) return -1;
            return IMAGEBUILD_BUILTIN_VARIABLE_BASE + static_cast<int>(Position(&m_builtinVariables, name));
        };
        // Accepts every name it is asked about and numbers it from 90000 in order of first use.
        // The name itself is later written to FUNC.
        names.builtinFunction = [this](const std::string& name) -> int {
            return IMAGEBUILD_BUILTIN_FUNCTION_BASE + static_cast<int>(Position(&m_builtinFunctions, name));
        };
        names.extensionFunction = [](const std::string&) { return -1; };
        std::string error;
        if (!routine(m_d.code, names, &m_module, &error)) return Fail("code: " + error);
        m_hasCode = true;
        return CollectReferences();
    }

    // Finds the name or appends it. Entries are never moved or removed, so ids already handed to
    // the assembler stay valid.
    static size_t Position(std::vector<std::string>* table, const std::string& name) {
        for (size_t i = 0; i < table->size(); ++i) {
            if ((*table)[i] == name) return i;
        }
        table->push_back(name);
        return table->size() - 1;
    }

    // Finds every variable and function operand that the runner resolves by
    // name at load, and checks that older images can hold the code.
    bool CollectReferences() {
        bool old = !Version(kNewFormatVersion);
        for (size_t c = 0; c < m_module.codes.size(); ++c) {
            const AssembledCode& code = m_module.codes[c];
            size_t end = static_cast<size_t>(code.offset) + static_cast<size_t>(code.length);
            if (code.offset < 0 || code.length < 0 || end > m_module.blob.size())
                return Fail("code " + code.name + ": outside the assembled blob");
            for (size_t p = static_cast<size_t>(code.offset); p + 4 <= end;) {
                uint32_t word = ReadWord(p);
                uint32_t op = (word >> 24) & 31u;
                uint32_t typeA = (word >> 16) & 15u;
                bool operand = (word & kOperandBit) != 0;
                // The instruction word plus its operand, if it has one: an eight-byte operand puts
                // the next instruction 12 bytes on.
                size_t next = p + 4 + (operand ? static_cast<size_t>(OperandSize(typeA)) : 0);
                std::string where =
                    "code " + code.name + " at +" + std::to_string(p - static_cast<size_t>(code.offset));
                if (old) {
                    if ((word >> 24) != 0xFFu && OldOpcode(op, (word >> 8) & 15u) < 0)
                        return Fail(where + ": the instruction has no form in images before version 15");
                    if (operand && typeA == kTypeDebugString)
                        return Fail(where + ": debugger strings have no form in images before version 15");
                }
                // An operand cut off by the end of the entry ends the scan, so the ReadWord calls
                // below stay inside the entry.
                if (next > end) break;
                // Only pushes and pops with a variable operand name a variable. Other instructions
                // keep their operands as assembled.
                if (operand && typeA == kTypeVariable &&
                    (op == kOpPush || op == kOpPushLocal || op == kOpPushGlobal || op == kOpPushBuiltin ||
                     op == kOpPop)) {
                    uint32_t ref = ReadWord(p + 4);
                    if (old && (ref & kRefNotConfigurable) != 0)
                        return Fail(where + ": noconfig has no form in images before version 15");
                    AddVariableUse(static_cast<int>(c), p, word, ref);
                }
                if (operand && op == kOpCall && typeA == kTypeInt)
                    AddFunctionUse(static_cast<int>(c), p, ReadWord(p + 4));
                p = next;
            }
        }
        return true;
    }

    // Reads a little-endian word of the blob. The caller must make sure that four bytes are there.
    uint32_t ReadWord(size_t at) const {
        const uint8_t* p = m_module.blob.data() + at;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }

    // Works out which name table an operand's id belongs to. An id that fits no table is not
    // recorded, so its operand stays as the assembler wrote it.
    void AddVariableUse(int code, size_t p, uint32_t word, uint32_t ref) {
        int32_t id = static_cast<int32_t>(ref & 0x0FFFFFFFu);
        bool scopeInWord = (ref & kRefScopeInWord) != 0;
        // The cast to 16 bits extends the sign, so 0xFFF9 becomes -7, a local.
        int32_t scope = static_cast<int16_t>(word & 0xFFFFu);
        uint32_t op = (word >> 24) & 31u;
        const AssembledCode& entry = m_module.codes[static_cast<size_t>(code)];
        int slot = id - kUserBase;
        // The tables are told apart the way the assembler chose them.
        if (op == kOpPushLocal || (scopeInWord && (scope == kScopeLocal || scope == kScopeLocalOrSelf))) {
            if (slot >= 0 && static_cast<size_t>(slot) < entry.localNames.size())
                m_varUses.push_back({code, p, VarTable::Local, slot});
        } else if (scopeInWord && scope == kScopeGlobal) {
            if (slot >= 0 && static_cast<size_t>(slot) < m_module.globalNames.size())
                m_varUses.push_back({code, p, VarTable::Global, slot});
        } else if (id >= IMAGEBUILD_BUILTIN_VARIABLE_BASE && id < IMAGEBUILD_BUILTIN_VARIABLE_BASE + 1000) {
            int k = id - IMAGEBUILD_BUILTIN_VARIABLE_BASE;
            if (static_cast<size_t>(k) < m_builtinVariables.size())
                m_varUses.push_back({code, p, VarTable::Builtin, k});
        } else if (slot >= 0 && static_cast<size_t>(slot) < m_module.instanceNames.size()) {
            m_varUses.push_back({code, p, VarTable::Instance, slot});
        }
    }

    // Ids fall into bands: 90000 to 99999 are builtin functions, 100000 to 499998 scripts, and
    // 499999 script_execute. So 90003 is the fourth builtin name asked for and 100000 the first
    // script.
    void AddFunctionUse(int code, size_t p, uint32_t operand) {
        auto id = static_cast<int32_t>(operand);
        std::string name;
        if (id >= IMAGEBUILD_BUILTIN_FUNCTION_BASE && id < kUserBase) {
            size_t k = static_cast<size_t>(id - IMAGEBUILD_BUILTIN_FUNCTION_BASE);
            if (k < m_builtinFunctions.size()) name = m_builtinFunctions[k];
        } else if (id >= kUserBase && id < kScriptExecute) {
            size_t k = static_cast<size_t>(id - kUserBase);
            if (k < m_module.scripts.size()) name = m_module.scripts[k].name;
        } else if (id == kScriptExecute) {
            name = "script_execute";
        }
        // With no name found, the call is left out of FUNC and keeps its operand.
        if (!name.empty()) m_funcUses.push_back({code, p, name});
    }

    // Loads the pictures and fills m_spritePages, m_backgroundPages and m_fontPages with exactly
    // one entry per item, since the writers index them by the item's number. All pictures are
    // checked here, before the first byte is written.
    bool LoadPages() {
        for (const DescSprite& sprite : m_d.sprites) {
            if (sprite.skeleton) {
                if (!LoadSkeleton(sprite)) return false;
                // Keeps the list in step with the sprites. A skeleton sprite has no texture page;
                // its picture is stored inside its own record.
                m_spritePages.push_back(-1);
                continue;
            }
            int page = 0;
            if (!LoadPage(sprite.png, &page)) return false;
            const RgbaPicture& picture = m_pages[static_cast<size_t>(page)].picture;
            if (sprite.region) {
                const std::array<int32_t, 4>& r = *sprite.region;
                // The region is left, top, width and height of the first frame, with the other
                // frames to its right. Left 10, width 16 and 4 frames need a picture at least 10 +
                // 16 * 4 = 74 wide. The sums are done in 64 bits so that large values cannot wrap.
                if (int64_t{r[0]} + int64_t{r[2]} * sprite.frames > picture.width ||
                    int64_t{r[1]} + r[3] > picture.height)
                    return Fail("sprite " + sprite.name + ": the region's frames do not lie inside the picture");
            } else if (picture.width % sprite.frames != 0) {
                // Without a region the frames share the width equally: 64 pixels and 4 frames give
                // 16 each, while 66 leaves 2 over and is refused.
                return Fail("sprite " + sprite.name + ": the picture's width is not a multiple of the frame count");
            }
            m_spritePages.push_back(page);
        }
        for (const DescBackground& background : m_d.backgrounds) {
            // Stays -1 for a background without a picture, which WriteBackgrounds turns into a
            // zero texture-page offset.
            int page = -1;
            if (!background.png.empty()) {
                if (!LoadPage(background.png, &page)) return false;
                const RgbaPicture& picture = m_pages[static_cast<size_t>(page)].picture;
                if (background.region) {
                    const std::array<int32_t, 4>& r = *background.region;
                    if (int64_t{r[0]} + r[2] > picture.width || int64_t{r[1]} + r[3] > picture.height)
                        return Fail("background " + background.name + ": the region does not lie inside the picture");
                }
            }
            m_backgroundPages.push_back(page);
        }
        for (const DescFont& font : m_d.fonts) {
            int page = 0;
            if (!LoadPage(font.png, &page)) return false;
            const RgbaPicture& picture = m_pages[static_cast<size_t>(page)].picture;
            if (font.region) {
                const std::array<int32_t, 4>& r = *font.region;
                if (int64_t{r[0]} + r[2] > picture.width || int64_t{r[1]} + r[3] > picture.height)
                    return Fail("font " + font.name + ": the region does not lie inside the picture");
            }
            m_fontPages.push_back(page);
        }
        return true;
    }

    // A skeleton sprite's three files, read whole; the page is decoded only
    // for its size.
    struct SkeletonFiles {
        // json and atlas are held scrambled, ready to be stored; png is held as it was read.
        std::vector<uint8_t> json, atlas, png;
        int32_t width = 0, height = 0;
    };

    std::string FullPath(const std::string& path) const {
        // An absolute path, or an empty base folder, leaves the path as given.
        return m_d.baseDir.empty() || (!path.empty() && path[0] == '/') ? path : m_d.baseDir + "/" + path;
    }

    bool LoadSkeleton(const DescSprite& sprite) {
        SkeletonFiles files;
        const DescSprite::Skeleton& names = *sprite.skeleton;
        if (!ImageBuilder_ReadFile(FullPath(names.json), &files.json))
            return Fail("cannot read " + FullPath(names.json));
        if (!ImageBuilder_ReadFile(FullPath(names.atlas), &files.atlas))
            return Fail("cannot read " + FullPath(names.atlas));
        if (!ImageBuilder_ReadFile(FullPath(names.png), &files.png)) return Fail("cannot read " + FullPath(names.png));
        RgbaPicture picture;
        std::string error;
        if (!ImageBuild_DecodePng(files.png, &picture, &error)) return Fail(FullPath(names.png) + ": " + error);
        files.width = picture.width;
        files.height = picture.height;
        // Scrambled in place once the files are read, so WriteSkeletonSprite can copy the blocks
        // as they are. The PNG is stored unscrambled.
        Skeleton_Scramble(files.json.data(), files.json.size());
        Skeleton_Scramble(files.atlas.data(), files.atlas.size());
        m_skeletons[sprite.name] = std::move(files);
        return true;
    }

    // A kind-2 record after the name: page-sized box, frame count -1, the
    // kind, the five words and the three blocks.
    void WriteSkeletonSprite(const DescSprite& s) {
        const SkeletonFiles& files = m_skeletons.at(s.name);
        m_out.S32(files.width);
        m_out.S32(files.height);
        m_out.S32(0);
        m_out.S32(files.width - 1);
        m_out.S32(files.height - 1);
        m_out.S32(0);
        m_out.U32(s.transparent ? 1 : 0);
        m_out.U32(s.smooth ? 1 : 0);
        m_out.U32(s.preload ? 1 : 0);
        m_out.S32(1);
        m_out.U32(0);
        m_out.S32(s.xorigin);
        m_out.S32(s.yorigin);
        m_out.S32(-1);
        m_out.U32(0);
        m_out.U32(2);
        m_out.U32(0);
        // The three sizes are exact and come before the blocks, which follow one another without
        // padding. Only the end of the whole record is aligned.
        m_out.U32(static_cast<uint32_t>(files.json.size()));
        m_out.U32(static_cast<uint32_t>(files.atlas.size()));
        m_out.U32(static_cast<uint32_t>(files.png.size()));
        m_out.U32(static_cast<uint32_t>(files.width));
        m_out.U32(static_cast<uint32_t>(files.height));
        m_out.Append(files.json.data(), files.json.size());
        m_out.Append(files.atlas.data(), files.atlas.size());
        m_out.Append(files.png.data(), files.png.size());
        m_out.Align4();
    }

    // Loads each path once, so sprites, backgrounds and fonts that name the same file share one
    // page. The comparison uses the path as written in the description. The page number is the
    // position in m_pages and so also in TXTR.
    bool LoadPage(const std::string& path, int* page) {
        for (size_t i = 0; i < m_pages.size(); ++i) {
            if (m_pages[i].path == path) {
                *page = static_cast<int>(i);
                return true;
            }
        }
        Page loaded;
        loaded.path = path;
        std::string full = m_d.baseDir.empty() || (!path.empty() && path[0] == '/') ? path : m_d.baseDir + "/" + path;
        if (!ImageBuilder_ReadFile(full, &loaded.bytes)) return Fail("cannot read " + full);
        std::string error;
        if (!ImageBuild_DecodePng(loaded.bytes, &loaded.picture, &error)) return Fail(full + ": " + error);
        m_pages.push_back(std::move(loaded));
        *page = static_cast<int>(m_pages.size() - 1);
        return true;
    }

    // ---- Names ----

    template <typename T>
    static int FindByName(const std::vector<T>& table, const std::string& name) {
        // The first of several equal names wins.
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].name == name) return static_cast<int>(i);
        }
        return -1;
    }

    // A reference by number is copied as it stands and the lookup result is ignored. A reference
    // by name fails when found is negative, and owner tells the user which item holds it.
    bool ResolveRef(const DescRef& ref, int found, const std::string& what, const std::string& owner, int32_t* out) {
        if (!ref.ByName()) {
            *out = ref.index;
            return true;
        }
        if (found < 0) return Fail(owner + ": no " + what + " named \"" + ref.name + "\"");
        *out = found;
        return true;
    }
    bool Sprite(const DescRef& ref, const std::string& owner, int32_t* out) {
        return ResolveRef(ref, FindByName(m_d.sprites, ref.name), "sprite", owner, out);
    }
    bool Object(const DescRef& ref, const std::string& owner, int32_t* out) {
        return ResolveRef(ref, FindByName(m_d.objects, ref.name), "object", owner, out);
    }
    bool Room(const DescRef& ref, const std::string& owner, int32_t* out) {
        return ResolveRef(ref, FindByName(m_d.rooms, ref.name), "room", owner, out);
    }
    // Looks in the assembled module, not in the description, so it works only after Assemble.
    bool Code(const DescRef& ref, const std::string& owner, int32_t* out) {
        return ResolveRef(ref, FindByName(m_module.codes, ref.name), "code entry", owner, out);
    }

    // Instance and tile ids, the header's counters and the room order.
    bool Resolve() {
        int32_t lastInstance = m_d.header.lastInstanceId.value_or(100000);
        int32_t lastTile = m_d.header.lastTileId.value_or(10000000);
        int32_t nextInstance = lastInstance;
        int32_t nextTile = lastTile;
        for (const DescRoom& room : m_d.rooms) {
            std::vector<int32_t> ids;
            for (const DescRoomInstance& instance : room.instances) {
                int32_t id = instance.id.has_value() ? *instance.id : ++nextInstance;
                // An explicit id above the counter raises it, so ids given out later do not
                // collide with it.
                if (id > nextInstance) nextInstance = id;
                ids.push_back(id);
            }
            m_instanceIds.push_back(ids);
            std::vector<int32_t> tileIds;
            // Numbers the room's own tiles first, then those of its layers in order, all in one
            // list. WriteRooms must take them back in exactly this order.
            auto tileId = [&](const DescRoomTile& tile) {
                int32_t id = tile.id.has_value() ? *tile.id : ++nextTile;
                if (id > nextTile) nextTile = id;
                return id;
            };
            for (const DescRoomTile& tile : room.tiles)
                tileIds.push_back(tileId(tile));
            for (const DescRoomLayer& layer : room.layers) {
                for (const DescRoomTile& tile : layer.tiles)
                    tileIds.push_back(tileId(tile));
            }
            m_tileIds.push_back(tileIds);
        }
        // The stored counter is the larger of the header's own value and the highest id used.
        m_lastInstanceId = m_d.header.lastInstanceId.has_value() && *m_d.header.lastInstanceId >= nextInstance
                               ? *m_d.header.lastInstanceId
                               : nextInstance;
        m_lastTileId =
            m_d.header.lastTileId.has_value() && *m_d.header.lastTileId >= nextTile ? *m_d.header.lastTileId : nextTile;
        // A given order is used as it is, even when it is empty. Only a missing one falls back to
        // all rooms in the order of the description.
        if (m_d.header.roomOrder.has_value()) {
            for (const DescRef& ref : *m_d.header.roomOrder) {
                int32_t index = -1;
                if (!Room(ref, "header.room_order", &index)) return false;
                m_roomOrder.push_back(index);
            }
        } else {
            for (size_t i = 0; i < m_d.rooms.size(); ++i)
                m_roomOrder.push_back(static_cast<int32_t>(i));
        }
        return true;
    }

    // ---- Chunks ----

    void WriteExtraChunks(const char* before) {
        for (const DescExtraChunk& chunk : m_d.extraChunks) {
            // An extra chunk is written just ahead of the chunk it names; one that names no chunk
            // goes to the end through the call with an empty tag.
            if (chunk.before != before) continue;
            size_t length = m_out.BeginChunk(chunk.tag.c_str());
            m_out.Append(chunk.data.data(), chunk.data.size());
            // Extra chunks keep their exact length.
            m_out.Put32(length, static_cast<uint32_t>(chunk.data.size()));
            m_out.Align4();
        }
    }

    // Chunk writers must use this and not the buffer's own method, or extra chunks meant to go
    // before the tag would be left out.
    size_t BeginChunk(const char* tag) {
        WriteExtraChunks(tag);
        return m_out.BeginChunk(tag);
    }

    // count, then count reserved offsets.
    size_t Table(size_t count) {
        m_out.U32(static_cast<uint32_t>(count));
        size_t at = m_out.Here();
        for (size_t i = 0; i < count; ++i)
            m_out.U32(0);
        return at;
    }
    // Points entry i at the current end of the buffer, so it has to be called right before the
    // record is written. With the table at 100, entry 2 is the word at 108.
    void SetTableEntry(size_t table, size_t i) { m_out.Put32(table + 4 * i, static_cast<uint32_t>(m_out.Here())); }

    void WriteHeader() {
        const DescHeader& h = m_d.header;
        size_t chunk = BeginChunk("GEN8");
        // The debug byte is the lowest byte and the version the next: version 15 with debug 1
        // gives 0x0F01.
        m_out.U32(static_cast<uint32_t>(h.debugByte) | static_cast<uint32_t>(h.version) << 8);
        OptionalString(h.fileName);
        OptionalString(h.configName);
        m_out.S32(m_lastInstanceId);
        m_out.S32(m_lastTileId);
        m_out.S32(h.gameId);
        m_out.Append(h.guid.data(), h.guid.size());
        OptionalString(h.name);
        for (int32_t number : h.versionNumbers)
            m_out.S32(number);
        m_out.S32(h.windowWidth);
        m_out.S32(h.windowHeight);
        m_out.U32(h.infoFlags);
        for (int i = 0; i < 7; ++i)
            m_out.U32(0);
        // From here on a field exists only from its version up. The order is fixed, because a
        // reader finds the room order by counting the fields of the version.
        if (Version(10)) OptionalString(h.displayName);
        if (Version(11)) {
            // 64-bit values are stored with the low word first.
            m_out.U32(static_cast<uint32_t>(h.value64));
            m_out.U32(static_cast<uint32_t>(h.value64 >> 32));
        }
        if (Version(12)) {
            m_out.U32(static_cast<uint32_t>(h.featureFlags));
            m_out.U32(static_cast<uint32_t>(h.featureFlags >> 32));
        }
        if (Version(13)) m_out.S32(h.steamAppId);
        if (Version(14)) m_out.S32(h.word31);
        // The room order follows the last field of the version.
        m_out.U32(static_cast<uint32_t>(m_roomOrder.size()));
        for (int32_t room : m_roomOrder)
            m_out.S32(room);
        m_out.EndChunk(chunk);
    }

    // Writes 15 fixed words in the new layout or 35 in the old, then the constants. The new layout
    // stores the flags as one word, the old one gives each flag a word of its own. Adding or
    // dropping a word would move the constant count away from where readers look for it.
    void WriteOptions() {
        const DescOptions& o = m_d.options;
        size_t chunk = BeginChunk("OPTN");
        auto bit = [&o](int n) { return (o.flags >> n) & 1u; };
        if (!o.oldLayout) {
            m_out.U32(kNewLayoutMarker);
            m_out.U32(o.layoutVersion);
            m_out.U32(o.flags);
            m_out.U32(0);
            m_out.S32(o.numberA);
            m_out.U32(o.windowColour);
            m_out.S32(o.colourDepth);
            m_out.S32(o.resolution);
            m_out.S32(o.frequency);
            m_out.S32(o.numberB);
            m_out.S32(o.numberC);
            m_out.U32(0);
            m_out.U32(0);
            m_out.U32(o.imagePointer);
            m_out.S32(o.flagE);
        } else {
            const uint32_t words[35] = {
                bit(0),
                bit(1),
                bit(2),
                bit(3),
                bit(4),
                static_cast<uint32_t>(o.numberA),
                bit(5),
                bit(6),
                o.windowColour,
                bit(7),
                static_cast<uint32_t>(o.colourDepth),
                static_cast<uint32_t>(o.resolution),
                static_cast<uint32_t>(o.frequency),
                bit(8),
                static_cast<uint32_t>(o.numberB),
                bit(9),
                bit(10),
                bit(11),
                bit(12),
                bit(13),
                bit(14),
                static_cast<uint32_t>(o.numberC),
                bit(15),
                bit(16),
                0,
                0,
                o.imagePointer,
                bit(17),
                static_cast<uint32_t>(o.flagE),
                bit(18),
                0,
                bit(20),
                bit(21),
                bit(22),
                bit(23),
            };
            for (uint32_t word : words)
                m_out.U32(word);
        }
        m_out.U32(static_cast<uint32_t>(o.constants.size()));
        for (const DescConstant& constant : o.constants) {
            // A missing text is a zero offset, but an empty one still gets a string record.
            // OptionalString would make the two look the same.
            if (constant.name.has_value()) {
                String(*constant.name);
            } else {
                m_out.U32(0);
            }
            if (constant.value.has_value()) {
                String(*constant.value);
            } else {
                m_out.U32(0);
            }
        }
        m_out.EndChunk(chunk);
    }

    // Adds an entry for a rectangle of a page and returns its index for TPageRef. The size is
    // given three times with a zero offset in between: a 16 by 16 frame at x 32 on page 1 is 32,
    // 0, 16, 16, 0, 0, 16, 16, 16, 16, 1.
    size_t AddTPage(int16_t x, int16_t y, int16_t w, int16_t h, int page) {
        TPage entry = {{x, y, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(page)}};
        m_tpages.push_back(entry);
        return m_tpages.size() - 1;
    }

    void WriteSprites() {
        size_t chunk = BeginChunk("SPRT");
        size_t table = Table(m_d.sprites.size());
        for (size_t i = 0; i < m_d.sprites.size(); ++i) {
            const DescSprite& s = m_d.sprites[i];
            // Must be handled before the page lookup below, because a skeleton sprite's page is
            // -1.
            if (s.skeleton) {
                SetTableEntry(table, i);
                String(s.name);
                WriteSkeletonSprite(s);
                continue;
            }
            int page = m_spritePages[i];
            const RgbaPicture& picture = m_pages[static_cast<size_t>(page)].picture;
            int regionLeft = 0, regionTop = 0;
            // Width and height are those of one frame; frames lie side by side from the left edge.
            int width = picture.width / s.frames;
            int height = picture.height;
            if (s.region) {
                regionLeft = (*s.region)[0];
                regionTop = (*s.region)[1];
                width = (*s.region)[2];
                height = (*s.region)[3];
            }
            // The alpha of pixel (x, y) of frame f.
            auto alpha = [&](int f, int x, int y) { return picture.Alpha(regionLeft + f * width + x, regionTop + y); };
            // Left, top, right and bottom, with both ends included. Mode 2 takes the description's
            // box, mode 0 measures the pixels, and other modes keep this full frame.
            std::array<int32_t, 4> box = {0, 0, width - 1, height - 1};
            if (s.bboxMode == 2) {
                box = s.bbox;
            } else if (s.bboxMode == 0) {
                // Starts inside out, so the first pixel that is not fully transparent sets all
                // four sides. One box covers every frame: pixels at (3, 4) and (10, 12), in
                // whichever frames, give 3, 4, 10, 12.
                int left = width, top = height, right = -1, bottom = -1;
                for (int f = 0; f < s.frames; ++f) {
                    for (int y = 0; y < height; ++y) {
                        for (int x = 0; x < width; ++x) {
                            if (alpha(f, x, y) == 0) continue;
                            left = std::min(left, x);
                            right = std::max(right, x);
                            top = std::min(top, y);
                            bottom = std::max(bottom, y);
                        }
                    }
                }
                // right is still -1 when every frame is fully transparent; the box then stays the
                // full frame.
                if (right >= 0) box = {left, top, right, bottom};
            }
            SetTableEntry(table, i);
            String(s.name);
            m_out.S32(width);
            m_out.S32(height);
            // The record wants left, right, bottom, top, which is not the order of box.
            m_out.S32(box[0]);
            m_out.S32(box[2]);
            m_out.S32(box[3]);
            m_out.S32(box[1]);
            m_out.U32(s.transparent ? 1 : 0);
            m_out.U32(s.smooth ? 1 : 0);
            m_out.U32(s.preload ? 1 : 0);
            m_out.S32(s.bboxMode);
            m_out.U32(s.precise ? 1 : 0);
            m_out.S32(s.xorigin);
            m_out.S32(s.yorigin);
            m_out.S32(s.frames);
            // Each frame gets its own texture-page entry, even when frames share a page.
            for (int f = 0; f < s.frames; ++f)
                TPageRef(AddTPage(static_cast<int16_t>(regionLeft + f * width), static_cast<int16_t>(regionTop),
                                  static_cast<int16_t>(width), static_cast<int16_t>(height), page));
            // Unless the description says otherwise, masks are written for precise sprites only. A
            // mask count of zero means that no mask bytes follow.
            bool masks = s.masks.value_or(s.precise);
            m_out.S32(masks ? s.frames : 0);
            if (masks) {
                // One bit per pixel, rounded up to whole bytes in each row: 10 pixels take 2
                // bytes.
                size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
                for (int f = 0; f < s.frames; ++f) {
                    for (int y = 0; y < height; ++y) {
                        std::vector<uint8_t> row(rowBytes, 0);
                        for (int x = 0; x < width; ++x) {
                            // The highest bit is the leftmost pixel, so x = 9 sets 0x40 in the
                            // second byte.
                            if (alpha(f, x, y) != 0)
                                row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                        }
                        m_out.Append(row.data(), row.size());
                    }
                }
            }
            // Mask rows may end at an odd byte, and the next sprite record has to start on a
            // multiple of four.
            m_out.Align4();
        }
        m_out.EndChunk(chunk);
    }

    // Records follow their table in the chunk: packages, each package's
    // files, each file's functions.
    void WriteExtensions() {
        // No extension list means no chunk, while an empty list still writes a chunk with count
        // zero.
        if (!m_d.extensions.has_value()) return;
        const auto& packages = *m_d.extensions;
        size_t chunk = BeginChunk("EXTN");
        size_t table = Table(packages.size());
        for (size_t p = 0; p < packages.size(); ++p) {
            // Leaves the package's offset at zero, so the packages after it keep their index.
            // Missing files are handled the same way below.
            if (!packages[p].has_value()) continue;
            const DescExtensionPackage& package = *packages[p];
            SetTableEntry(table, p);
            OptionalString(package.name);
            OptionalString(package.second);
            OptionalString(package.third);
            // The file table is part of the package record and comes right after its three texts;
            // each file's function table likewise ends the file record.
            size_t files = Table(package.files.size());
            for (size_t f = 0; f < package.files.size(); ++f) {
                if (!package.files[f].has_value()) continue;
                const DescExtensionFile& file = *package.files[f];
                SetTableEntry(files, f);
                OptionalString(file.fileName);
                OptionalString(file.finalFunction);
                OptionalString(file.initFunction);
                m_out.U32(file.kind);
                size_t functions = Table(file.functions.size());
                for (size_t i = 0; i < file.functions.size(); ++i) {
                    const DescExtensionFunction& function = file.functions[i];
                    SetTableEntry(functions, i);
                    OptionalString(function.name);
                    m_out.U32(function.id);
                    m_out.U32(function.callType);
                    m_out.U32(function.resultKind);
                    // Without a separate external name, the function's own name is used.
                    OptionalString(function.externalName.value_or(function.name));
                    m_out.U32(static_cast<uint32_t>(function.argKinds.size()));
                    for (uint32_t kind : function.argKinds)
                        m_out.U32(kind);
                }
            }
        }
        m_out.EndChunk(chunk);
    }

    // Keeps the assembler's order, because script k is called by id 100000 + k in the assembled
    // code.
    void WriteScripts() {
        size_t chunk = BeginChunk("SCPT");
        size_t table = Table(m_module.scripts.size());
        for (size_t i = 0; i < m_module.scripts.size(); ++i) {
            SetTableEntry(table, i);
            String(m_module.scripts[i].name);
            m_out.S32(m_module.scripts[i].code);
        }
        m_out.EndChunk(chunk);
    }

    void WriteShaders() {
        if (m_d.shaders.empty()) return;
        size_t chunk = BeginChunk("SHDR");
        size_t table = Table(m_d.shaders.size());
        for (size_t i = 0; i < m_d.shaders.size(); ++i) {
            const DescShader& s = m_d.shaders[i];
            SetTableEntry(table, i);
            String(s.name);
            uint32_t type = static_cast<uint32_t>(s.type) & 0x7FFFFFFFu;
            // The top bit announces the tail words after the attributes, which is why the type is
            // limited to 31 bits.
            m_out.U32(s.tail >= 0 ? type | 0x80000000u : type);
            // Words 2-9: two texts for other targets, the GLSL texts, the rest unused.
            m_out.U32(0);
            m_out.U32(0);
            OptionalString(s.vertex);
            OptionalString(s.pixel);
            for (int w = 6; w < 10; ++w)
                m_out.U32(0);
            m_out.U32(static_cast<uint32_t>(s.attributes.size()));
            for (const std::string& a : s.attributes)
                String(a);
            // A negative tail writes nothing, 0 only its own word, 1 adds eight zero words and 2
            // or more adds twelve.
            if (s.tail >= 0) {
                m_out.U32(static_cast<uint32_t>(s.tail));
                if (s.tail > 0) {
                    for (int w = 0; w < 8; ++w)
                        m_out.U32(0);
                }
                if (s.tail >= 2) {
                    for (int w = 0; w < 4; ++w)
                        m_out.U32(0);
                }
            }
        }
        m_out.EndChunk(chunk);
    }

    // BGND: a table of 20-byte records {name, transparent, smooth, preload,
    // texture-page entry}.
    void WriteBackgrounds() {
        if (m_d.backgrounds.empty()) return;
        size_t chunk = BeginChunk("BGND");
        size_t table = Table(m_d.backgrounds.size());
        for (size_t i = 0; i < m_d.backgrounds.size(); ++i) {
            const DescBackground& b = m_d.backgrounds[i];
            SetTableEntry(table, i);
            String(b.name);
            m_out.U32(b.transparent ? 1 : 0);
            m_out.U32(b.smooth ? 1 : 0);
            m_out.U32(b.preload ? 1 : 0);
            const int page = m_backgroundPages[i];
            if (page < 0) {
                // No picture: a zero offset in place of the texture-page entry.
                m_out.U32(0);
                continue;
            }
            const RgbaPicture& picture = m_pages[static_cast<size_t>(page)].picture;
            std::array<int32_t, 4> r = {0, 0, picture.width, picture.height};
            if (b.region) r = *b.region;
            TPageRef(AddTPage(static_cast<int16_t>(r[0]), static_cast<int16_t>(r[1]), static_cast<int16_t>(r[2]),
                              static_cast<int16_t>(r[3]), page));
        }
        m_out.EndChunk(chunk);
    }

    void WriteFonts() {
        size_t chunk = BeginChunk("FONT");
        size_t table = Table(m_d.fonts.size());
        for (size_t i = 0; i < m_d.fonts.size(); ++i) {
            const DescFont& f = m_d.fonts[i];
            const RgbaPicture& picture = m_pages[static_cast<size_t>(m_fontPages[i])].picture;
            // A copy, since the description is constant. Glyphs are stored in ascending character
            // code, and the stable sort keeps equal codes in their given order, so the same
            // description gives the same bytes.
            std::vector<DescGlyph> glyphs = f.glyphs;
            std::stable_sort(glyphs.begin(), glyphs.end(),
                             [](const DescGlyph& a, const DescGlyph& b) { return a.code < b.code; });
            SetTableEntry(table, i);
            String(f.name);
            String(f.typeface);
            m_out.S32(f.size);
            m_out.U32(f.bold ? 1 : 0);
            m_out.U32(f.italic ? 1 : 0);
            // Packs three values into one word: the first character in the low 16 bits, the
            // charset in the next 8 and antialias plus one on top. First 32, charset 1 and
            // antialias 1 give 0x02010020.
            m_out.U32((static_cast<uint32_t>(f.first) & 0xFFFFu) | (static_cast<uint32_t>(f.charset) & 0xFFu) << 16 |
                      (static_cast<uint32_t>(f.antialias + 1) & 0xFFu) << 24);
            m_out.S32(f.last);
            std::array<int32_t, 4> region = {0, 0, picture.width, picture.height};
            if (f.region) region = *f.region;
            TPageRef(AddTPage(static_cast<int16_t>(region[0]), static_cast<int16_t>(region[1]),
                              static_cast<int16_t>(region[2]), static_cast<int16_t>(region[3]), m_fontPages[i]));
            m_out.F32(f.xscale);
            m_out.F32(f.yscale);
            m_out.U32(static_cast<uint32_t>(glyphs.size()));
            // Glyph records are eight 16-bit words, 16 bytes each, so their offsets are known in
            // advance. With three glyphs and the table at 1000, the records lie at 1012, 1028 and
            // 1044.
            size_t first = m_out.Here() + 4 * glyphs.size();
            for (size_t g = 0; g < glyphs.size(); ++g)
                m_out.U32(static_cast<uint32_t>(first + 16 * g));
            for (const DescGlyph& g : glyphs) {
                const int16_t words[8] = {
                    static_cast<int16_t>(g.code), g.x, g.y, g.width, g.height, g.shift, g.offset, 0};
                for (int16_t word : words)
                    m_out.U16(static_cast<uint16_t>(word));
            }
        }
        // The character table fills the chunk's last 512 bytes: 0 to 127 map
        // to themselves, the rest to '?'.
        for (int c = 0; c < 256; ++c)
            m_out.U16(static_cast<uint16_t>(c < 128 ? c : '?'));
        // Everything in this chunk is a multiple of four bytes long, so no padding is added and
        // the character table stays at the very end.
        m_out.EndChunk(chunk);
    }

    bool WriteObjects() {
        size_t chunk = BeginChunk("OBJT");
        size_t table = Table(m_d.objects.size());
        for (size_t i = 0; i < m_d.objects.size(); ++i) {
            const DescObject& o = m_d.objects[i];
            std::string owner = "object " + o.name;
            int32_t sprite = -1, parent = -100, mask = -1;
            // References are resolved before the record begins, and an unknown name ends the build
            // with an error that names the object.
            if (!Sprite(o.sprite, owner + " sprite", &sprite) || !Object(o.parent, owner + " parent", &parent) ||
                !Sprite(o.mask, owner + " mask", &mask))
                return false;
            SetTableEntry(table, i);
            String(o.name);
            m_out.S32(sprite);
            m_out.U32(o.visible ? 1 : 0);
            m_out.U32(o.solid ? 1 : 0);
            m_out.S32(o.depth);
            m_out.U32(o.persistent ? 1 : 0);
            m_out.S32(parent);
            m_out.S32(mask);
            const DescPhysics& p = o.physics;
            m_out.U32(p.enabled ? 1 : 0);
            m_out.U32(p.sensor ? 1 : 0);
            m_out.S32(p.shape);
            m_out.F32(p.density);
            m_out.F32(p.restitution);
            m_out.S32(p.group);
            m_out.F32(p.linearDamping);
            m_out.F32(p.angularDamping);
            m_out.U32(static_cast<uint32_t>(p.points.size()));
            // These three words go between the point count and the points themselves, so a reader
            // must know the version to find the points.
            if (Version(9)) {
                m_out.F32(p.friction);
                m_out.U32(p.awake ? 1 : 0);
                m_out.U32(p.kinematic ? 1 : 0);
            }
            for (const auto& point : p.points) {
                m_out.F32(point[0]);
                m_out.F32(point[1]);
            }
            size_t rows = Table(kEventRows);
            for (int type = 0; type < kEventRows; ++type) {
                std::vector<const DescEvent*> events;
                // Gathers the events of one type and keeps the order they have in the description.
                for (const DescEvent& event : o.events) {
                    if (event.type == type) events.push_back(&event);
                }
                SetTableEntry(rows, static_cast<size_t>(type));
                size_t entries = Table(events.size());
                for (size_t e = 0; e < events.size(); ++e) {
                    int32_t number = 0, code = -1;
                    std::string what = owner + " event " + std::to_string(type);
                    // For type 4 the event number is an object, so it may be given by name. For
                    // other types nothing can be looked up, so a name there is an error and only a
                    // number works.
                    bool ok = type == 4 ? Object(events[e]->number, what, &number)
                                        : ResolveRef(events[e]->number, -1, "event", what, &number);
                    if (!ok || !Code(events[e]->code, what + " code", &code)) return false;
                    SetTableEntry(entries, e);
                    m_out.S32(number);
                    m_out.U32(1);
                    // The action follows directly after this word. Here() is read before the word
                    // is added, so a word at 2000 stores 2004.
                    m_out.U32(static_cast<uint32_t>(m_out.Here() + 4));
                    for (int w = 0; w < kActionWords; ++w)
                        m_out.S32(w == kActionCodeWord ? code : 0);
                }
            }
        }
        m_out.EndChunk(chunk);
        return true;
    }

    // Ten words, used both for a room's own backgrounds and for background layers.
    void WriteBackground(const DescRoomBackground& b) {
        m_out.U32(b.visible ? 1 : 0);
        m_out.U32(b.foreground ? 1 : 0);
        m_out.S32(b.index);
        m_out.S32(b.x);
        m_out.S32(b.y);
        m_out.U32(b.htiled ? 1 : 0);
        m_out.U32(b.vtiled ? 1 : 0);
        m_out.S32(b.hspeed);
        m_out.S32(b.vspeed);
        m_out.U32(b.stretch ? 1 : 0);
    }

    // The id is passed in because Resolve may have chosen it; t.id can be empty.
    void WriteTile(const DescRoomTile& t, int32_t id) {
        m_out.S32(t.x);
        m_out.S32(t.y);
        m_out.S32(t.background);
        m_out.S32(t.left);
        m_out.S32(t.top);
        m_out.S32(t.width);
        m_out.S32(t.height);
        m_out.S32(t.depth);
        m_out.S32(id);
        m_out.F32(t.xscale);
        m_out.F32(t.yscale);
        m_out.U32(t.colour);
    }

    // Each room is a fixed record of 92 bytes followed by its lists. The offsets of the lists are
    // zero at first and are patched at record + 40, 44, 48, 52 and 88, so a change to the fixed
    // fields must adjust those numbers too.
    bool WriteRooms() {
        size_t chunk = BeginChunk("ROOM");
        size_t table = Table(m_d.rooms.size());
        for (size_t i = 0; i < m_d.rooms.size(); ++i) {
            const DescRoom& r = m_d.rooms[i];
            std::string owner = "room " + r.name;
            int32_t creation = -1;
            if (!Code(r.creationCode, owner + " creation code", &creation)) return false;
            SetTableEntry(table, i);
            size_t record = m_out.Here();
            String(r.name);
            OptionalString(r.caption);
            m_out.S32(r.width);
            m_out.S32(r.height);
            m_out.S32(r.speed);
            m_out.U32(r.persistent ? 1 : 0);
            m_out.U32(r.colour);
            m_out.U32(r.showColour ? 1 : 0);
            m_out.S32(creation);
            // Flag 4 is inverted: it is set when the display is not cleared. The format goes into
            // the upper half, so format 2 with views enabled and the display cleared gives
            // 0x00020001.
            m_out.U32((r.viewsEnabled ? 1u : 0u) | (r.clearWindowColour ? 2u : 0u) | (r.clearDisplay ? 0u : 4u) |
                      static_cast<uint32_t>(r.format) << 16);
            // Placeholders for the offsets of the background, view, instance and tile lists, at
            // bytes 40 to 55 of the record.
            for (int w = 0; w < 4; ++w)
                m_out.U32(0);
            m_out.U32(r.physics ? 1 : 0);
            for (int w = 0; w < 4; ++w)
                m_out.U32(0);
            m_out.F32(r.gravityX);
            m_out.F32(r.gravityY);
            m_out.F32(r.pixelsToMetres);
            // Byte 88, the offset of the layer list; it stays zero for a room without layers.
            m_out.U32(0);

            m_out.Put32(record + 40, static_cast<uint32_t>(m_out.Here()));
            size_t list = Table(r.backgrounds.size());
            for (size_t b = 0; b < r.backgrounds.size(); ++b) {
                SetTableEntry(list, b);
                WriteBackground(r.backgrounds[b]);
            }
            m_out.Put32(record + 44, static_cast<uint32_t>(m_out.Here()));
            list = Table(r.views.size());
            for (size_t v = 0; v < r.views.size(); ++v) {
                const DescRoomView& view = r.views[v];
                int32_t object = -1;
                if (!Object(view.object, owner + " view object", &object)) return false;
                SetTableEntry(list, v);
                const int32_t words[14] = {view.visible ? 1 : 0, view.xview,  view.yview,  view.wview, view.hview,
                                           view.xport,           view.yport,  view.wport,  view.hport, view.hborder,
                                           view.vborder,         view.hspeed, view.vspeed, object};
                for (int32_t word : words)
                    m_out.S32(word);
            }
            m_out.Put32(record + 48, static_cast<uint32_t>(m_out.Here()));
            list = Table(r.instances.size());
            for (size_t n = 0; n < r.instances.size(); ++n) {
                const DescRoomInstance& inst = r.instances[n];
                int32_t object = -1, code = -1;
                if (!Object(inst.object, owner + " instance", &object) ||
                    !Code(inst.creationCode, owner + " instance creation code", &code))
                    return false;
                SetTableEntry(list, n);
                m_out.S32(inst.x);
                m_out.S32(inst.y);
                m_out.S32(object);
                // The id settled by Resolve, whose lists have the same order as the rooms and
                // their instances.
                m_out.S32(m_instanceIds[i][n]);
                m_out.S32(code);
                m_out.F32(inst.xscale);
                m_out.F32(inst.yscale);
                m_out.U32(inst.colour);
                m_out.F32(inst.rotation);
            }
            m_out.Put32(record + 52, static_cast<uint32_t>(m_out.Here()));
            // Runs on through the room's tiles and then those of its layers, the order in which
            // Resolve numbered them. Restarting it for the layers would give their tiles the ids
            // of others.
            size_t tile = 0;
            list = Table(r.tiles.size());
            for (size_t t = 0; t < r.tiles.size(); ++t) {
                SetTableEntry(list, t);
                WriteTile(r.tiles[t], m_tileIds[i][tile++]);
            }
            if (r.layers.empty()) continue;
            m_out.Put32(record + 88, static_cast<uint32_t>(m_out.Here()));
            list = Table(r.layers.size());
            for (size_t l = 0; l < r.layers.size(); ++l) {
                const DescRoomLayer& layer = r.layers[l];
                SetTableEntry(list, l);
                m_out.S32(layer.id);
                m_out.S32(layer.kind);
                m_out.S32(layer.order);
                // What follows the three common words depends on the kind; a kind other than 1, 2
                // or 3 adds nothing.
                if (layer.kind == 1) {
                    WriteBackground(layer.background);
                    m_out.U32(layer.backgroundColour);
                } else if (layer.kind == 2) {
                    // Instance layers list instance ids, not positions in the room's instance
                    // list.
                    m_out.U32(static_cast<uint32_t>(layer.instances.size()));
                    for (int32_t id : layer.instances)
                        m_out.S32(id);
                } else if (layer.kind == 3) {
                    // A tile layer holds an offset to its tile table, which here follows directly
                    // after the offset word.
                    size_t at = m_out.Reserve();
                    m_out.Put32(at, static_cast<uint32_t>(m_out.Here()));
                    size_t tiles = Table(layer.tiles.size());
                    for (size_t t = 0; t < layer.tiles.size(); ++t) {
                        SetTableEntry(tiles, t);
                        WriteTile(layer.tiles[t], m_tileIds[i][tile++]);
                    }
                }
            }
        }
        m_out.EndChunk(chunk);
        return true;
    }

    void WriteTexturePages() {
        size_t chunk = BeginChunk("TPAG");
        size_t table = Table(m_tpages.size());
        for (size_t i = 0; i < m_tpages.size(); ++i) {
            SetTableEntry(table, i);
            // Remembered for PatchFixups. An entry added by AddTPage after this chunk would have
            // no position.
            m_tpagePositions.push_back(m_out.Here());
            for (int16_t word : m_tpages[i].words)
                m_out.U16(static_cast<uint16_t>(word));
        }
        m_out.EndChunk(chunk);
    }

    // The bytes of one code entry as the image stores them.
    std::vector<uint8_t> CodeBytes(const AssembledCode& code) const {
        std::vector<uint8_t> bytes(m_module.blob.begin() + code.offset,
                                   m_module.blob.begin() + code.offset + code.length);
        // From version 15 the assembler's bytes are used unchanged. For older versions only the
        // opcode in the top byte of each instruction is replaced, so the length and all positions
        // stay the same.
        if (Version(kNewFormatVersion)) return bytes;
        for (size_t p = 0; p + 4 <= bytes.size();) {
            uint32_t word = static_cast<uint32_t>(bytes[p]) | static_cast<uint32_t>(bytes[p + 1]) << 8 |
                            static_cast<uint32_t>(bytes[p + 2]) << 16 | static_cast<uint32_t>(bytes[p + 3]) << 24;
            uint32_t op = (word >> 24) & 31u;
            int old = OldOpcode(op, (word >> 8) & 15u);
            // Keeps the top three bits, among them the operand flag. A call with an operand has
            // 0x59 there, opcode 25, and becomes 0x5A, opcode 26.
            if (old >= 0) bytes[p + 3] = static_cast<uint8_t>((bytes[p + 3] & 0xE0u) | static_cast<uint32_t>(old));
            // Uses the word as it was read above, not the rewritten bytes.
            p += 4 + ((word & kOperandBit) != 0 ? static_cast<size_t>(OperandSize((word >> 16) & 15u)) : 0);
        }
        return bytes;
    }

    // Writes the code and fills m_codeStart with the image position of each entry's first
    // instruction. Version 15 puts all records first and then the blob in one piece; older
    // versions put each entry's bytes directly after its name and length.
    bool WriteCode() {
        size_t chunk = BeginChunk("CODE");
        if (!m_hasCode) {
            m_out.EndChunk(chunk);
            return true;
        }
        const auto& codes = m_module.codes;
        size_t table = Table(codes.size());
        if (Version(kNewFormatVersion)) {
            std::vector<size_t> entries;
            for (size_t i = 0; i < codes.size(); ++i) {
                SetTableEntry(table, i);
                // The record is 20 bytes: name, length, two 16-bit counts, the distance to the
                // code at byte 12, and a zero word.
                entries.push_back(m_out.Here());
                String(codes[i].name);
                m_out.U32(static_cast<uint32_t>(codes[i].length));
                m_out.U16(static_cast<uint16_t>(codes[i].localCount));
                m_out.U16(static_cast<uint16_t>(codes[i].argumentCount));
                m_out.Reserve();
                m_out.U32(0);
            }
            m_out.Align4();
            size_t blob = m_out.Here();
            m_out.Append(m_module.blob.data(), m_module.blob.size());
            for (size_t i = 0; i < codes.size(); ++i) {
                // The distance counts from the word that holds it. With the blob at 5000, an entry
                // offset of 40 and the record at 4000, it is 5040 - 4012 = 1028.
                int64_t relative = static_cast<int64_t>(blob) + codes[i].offset - static_cast<int64_t>(entries[i] + 12);
                m_out.Put32(entries[i] + 12, static_cast<uint32_t>(relative));
                m_codeStart.push_back(blob + static_cast<size_t>(codes[i].offset));
            }
        } else {
            for (size_t i = 0; i < codes.size(); ++i) {
                SetTableEntry(table, i);
                String(codes[i].name);
                m_out.U32(static_cast<uint32_t>(codes[i].length));
                // Taken after the length word, so it is the place of the first instruction.
                m_codeStart.push_back(m_out.Here());
                std::vector<uint8_t> bytes = CodeBytes(codes[i]);
                m_out.Append(bytes.data(), bytes.size());
                m_out.Align4();
            }
        }
        m_out.EndChunk(chunk);
        return true;
    }

    // Turns a blob position into an image position; valid only once WriteCode has filled
    // m_codeStart. For an entry at blob offset 40 that starts at 5040 in the image, blob position
    // 52 becomes 5052.
    size_t ImagePosition(int code, size_t blobPos) const {
        const AssembledCode& entry = m_module.codes[static_cast<size_t>(code)];
        return m_codeStart[static_cast<size_t>(code)] + (blobPos - static_cast<size_t>(entry.offset));
    }

    // Links the references of one name: each operand holds the distance to
    // the next (in the low deltaBits bits, or whole).
    void Chain(const std::vector<size_t>& refs, bool whole, int deltaBits) {
        // refs must be in ascending order, or the distances would be negative. For instructions at
        // 100, 140 and 200, the operands at 104, 144 and 204 get 40, 60 and 0, and the 0 marks the
        // end.
        for (size_t k = 0; k < refs.size(); ++k) {
            size_t operand = refs[k] + 4;
            uint32_t delta = k + 1 < refs.size() ? static_cast<uint32_t>(refs[k + 1] - refs[k]) : 0;
            if (whole) {
                m_out.Put32(operand, delta);
            } else {
                // Keeps the flag bits above the distance, which the runner still needs after the
                // id has been replaced.
                uint32_t mask = (1u << deltaBits) - 1;
                m_out.Put32(operand, (m_out.Get32(operand) & ~mask) | (delta & mask));
            }
        }
    }

    std::string VariableName(const VarUse& use) const {
        switch (use.table) {
            case VarTable::Global:
                return m_module.globalNames[static_cast<size_t>(use.index)];
            case VarTable::Instance:
                return m_module.instanceNames[static_cast<size_t>(use.index)];
            case VarTable::Local:
                return m_module.codes[static_cast<size_t>(use.code)].localNames[static_cast<size_t>(use.index)];
            case VarTable::Builtin:
                return m_builtinVariables[static_cast<size_t>(use.index)];
        }
        return "";
    }

    // Lists each variable once and threads its uses into a chain through the code already in
    // m_out. This overwrites the assembler's ids in the operands, so it must come after WriteCode.
    void WriteVariables() {
        size_t chunk = BeginChunk("VARI");
        if (!m_hasCode) {
            m_out.EndChunk(chunk);
            return;
        }
        std::vector<VarEntry> entries;
        bool newFormat = Version(kNewFormatVersion);
        if (newFormat) {
            // Globals and instance variables by slot, builtins by name,
            // locals by the slot the code gives them (one entry per name and
            // slot, with scope kind -7, as a game's compiler lists them).
            for (size_t i = 0; i < m_module.globalNames.size(); ++i)
                entries.push_back({m_module.globalNames[i], kScopeGlobal, static_cast<int32_t>(i), {}});
            for (size_t i = 0; i < m_module.instanceNames.size(); ++i)
                entries.push_back({m_module.instanceNames[i], kScopeInstance, static_cast<int32_t>(i), {}});
            for (const std::string& name : m_builtinVariables)
                entries.push_back({name, kScopeInstance, kIndexBuiltin, {}});
            // Index of the first instance entry, and below it that of the first builtin. They turn
            // a table's own index into one in entries, so they must match the order of the three
            // loops above.
            size_t instances = m_module.globalNames.size();
            size_t builtins = instances + m_module.instanceNames.size();
            // Two code entries that both keep a local i in slot 0 share one entry; an i in slot 2
            // gets another.
            std::map<std::pair<std::string, int32_t>, size_t> locals;
            for (const VarUse& use : m_varUses) {
                size_t at = 0;
                if (use.table == VarTable::Local) {
                    auto key = std::make_pair(VariableName(use), static_cast<int32_t>(use.index));
                    auto found = locals.find(key);
                    if (found == locals.end()) {
                        // The size before the push is the index the new entry is about to get.
                        found = locals.emplace(key, entries.size()).first;
                        entries.push_back({key.first, kScopeLocal, key.second, {}});
                    }
                    entries[found->second].refs.push_back(ImagePosition(use.code, use.blobPos));
                    continue;
                }
                if (use.table == VarTable::Global) at = static_cast<size_t>(use.index);
                if (use.table == VarTable::Instance) at = instances + static_cast<size_t>(use.index);
                if (use.table == VarTable::Builtin) at = builtins + static_cast<size_t>(use.index);
                entries[at].refs.push_back(ImagePosition(use.code, use.blobPos));
            }
        } else {
            // One namespace: every name once, locals included.
            std::map<std::string, size_t> byName;
            auto add = [&](const std::string& name) {
                // A global and a local with the same name fall together in one entry here, and so
                // do all their references.
                if (byName.count(name) == 0) {
                    byName.emplace(name, entries.size());
                    entries.push_back({name, 0, 0, {}});
                }
                return byName[name];
            };
            for (const std::string& name : m_module.globalNames)
                add(name);
            for (const std::string& name : m_module.instanceNames)
                add(name);
            for (const VarUse& use : m_varUses)
                entries[add(VariableName(use))].refs.push_back(ImagePosition(use.code, use.blobPos));
        }
        if (newFormat) {
            int localMax = 0;
            // The third count is the largest number of locals in one code entry, not their sum.
            for (const AssembledCode& code : m_module.codes)
                localMax = std::max(localMax, static_cast<int>(code.localNames.size()));
            m_out.U32(static_cast<uint32_t>(m_module.globalNames.size()));
            m_out.U32(static_cast<uint32_t>(m_module.instanceNames.size()));
            m_out.U32(static_cast<uint32_t>(localMax));
        }
        for (VarEntry& entry : entries) {
            // Uses were collected entry by entry, which need not be their order in the image, and
            // Chain needs ascending positions.
            std::sort(entry.refs.begin(), entry.refs.end());
            String(entry.name);
            if (newFormat) {
                m_out.S32(entry.scope);
                m_out.S32(entry.index);
            }
            m_out.U32(static_cast<uint32_t>(entry.refs.size()));
            // Image position of the first instruction that uses the name, where the chain starts,
            // or 0 for a name without uses.
            m_out.U32(entry.refs.empty() ? 0 : static_cast<uint32_t>(entry.refs[0]));
            // Version 15 keeps the flag in bit 28, so 28 bits are left for the distance. Older
            // images have no such flag, as CollectReferences refuses it, and use 29.
            Chain(entry.refs, false, newFormat ? 28 : 29);
        }
        m_out.EndChunk(chunk);
    }

    // Lists the called functions in order of first use, scripts included, and chains their calls.
    // Then, from version 15, it lists the local names of every code entry.
    void WriteFunctions() {
        size_t chunk = BeginChunk("FUNC");
        if (!m_hasCode) {
            m_out.EndChunk(chunk);
            return;
        }
        std::vector<std::pair<std::string, std::vector<size_t>>> entries;
        for (const FuncUse& use : m_funcUses) {
            // One past the end stands for "not found yet"; the name is then added at that index.
            size_t at = entries.size();
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].first == use.name) at = i;
            }
            if (at == entries.size()) entries.emplace_back(use.name, std::vector<size_t>());
            entries[at].second.push_back(ImagePosition(use.code, use.blobPos));
        }
        bool newFormat = Version(kNewFormatVersion);
        if (newFormat) m_out.U32(static_cast<uint32_t>(entries.size()));
        for (auto& [name, refs] : entries) {
            std::sort(refs.begin(), refs.end());
            String(name);
            m_out.U32(static_cast<uint32_t>(refs.size()));
            // There is always a first reference, because an entry is made only when a use is
            // found.
            m_out.U32(static_cast<uint32_t>(refs[0]));
            // The whole operand becomes the distance, so the placeholder id is gone; only the name
            // in this entry tells what is called.
            Chain(refs, true, 0);
        }
        if (newFormat) {
            m_out.U32(static_cast<uint32_t>(m_module.codes.size()));
            for (const AssembledCode& code : m_module.codes) {
                m_out.U32(static_cast<uint32_t>(code.localNames.size()));
                String(code.name);
                for (size_t i = 0; i < code.localNames.size(); ++i) {
                    m_out.U32(static_cast<uint32_t>(i));
                    String(code.localNames[i]);
                }
            }
        }
        m_out.EndChunk(chunk);
    }

    // Writes the table of numbered strings, then every interned text. The assembler's strings come
    // first so that the string ids in the code stay valid; those of the description follow.
    void WriteStrings() {
        size_t chunk = BeginChunk("STRG");
        std::vector<std::optional<std::string>> table = m_module.strings;
        table.insert(table.end(), m_d.strings.begin(), m_d.strings.end());
        m_out.U32(static_cast<uint32_t>(table.size()));
        for (const auto& text : table) {
            if (text.has_value()) {
                // Points at the record's length word, not at its text. Interning here still adds
                // to m_strings, so this loop must finish before the records below are written.
                m_fixups.push_back({m_out.Reserve(), FixKind::Record, Intern(*text)});
            } else {
                m_out.U32(0);
            }
        }
        // Every text of the image lives here, in the order first used.
        for (const std::string& text : m_strings) {
            m_out.Align4();
            m_stringPositions.push_back(m_out.Here());
            m_out.U32(static_cast<uint32_t>(text.size()));
            m_out.Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
            // The closing zero is not part of the stored length: "abc" has length 3 and takes
            // eight bytes in all.
            m_out.U8(0);
        }
        m_out.EndChunk(chunk);
    }

    // SOND: nine words per sound (name, kind, extension, file name, effects,
    // volume, pan, group, data index); AGRP: one name offset per group.
    bool WriteSounds() {
        if (m_d.sounds.empty()) return true;
        // Reads all sound files before the chunk begins, in the order of the sounds, so m_audio
        // and the numbering below agree.
        for (const DescSound& sound : m_d.sounds) {
            if (sound.data.empty()) continue;
            std::vector<uint8_t> bytes;
            std::string full = m_d.baseDir.empty() ? sound.data : m_d.baseDir + "/" + sound.data;
            if (!ImageBuilder_ReadFile(full, &bytes)) return Fail("cannot read " + full);
            m_audio.push_back(std::move(bytes));
        }
        size_t chunk = BeginChunk("SOND");
        size_t table = Table(m_d.sounds.size());
        int32_t next = 0;
        for (size_t i = 0; i < m_d.sounds.size(); ++i) {
            const DescSound& sound = m_d.sounds[i];
            SetTableEntry(table, i);
            String(sound.name);
            m_out.S32(sound.kind);
            OptionalString(sound.extension);
            OptionalString(sound.file);
            m_out.S32(0);
            m_out.F32(sound.volume);
            m_out.F32(sound.pan);
            m_out.S32(sound.group);
            // Numbers only the sounds that bring data: with data, without, with data gives 0, -1,
            // 1. An explicit dataIndex wins below, but a sound with its own data still uses up its
            // number.
            int32_t own = sound.data.empty() ? -1 : next++;
            m_out.S32(sound.dataIndex >= 0 ? sound.dataIndex : own);
        }
        m_out.EndChunk(chunk);
        if (!m_d.audioGroups.empty()) {
            chunk = BeginChunk("AGRP");
            table = Table(m_d.audioGroups.size());
            for (size_t i = 0; i < m_d.audioGroups.size(); ++i) {
                SetTableEntry(table, i);
                String(m_d.audioGroups[i]);
            }
            m_out.EndChunk(chunk);
        }
        return true;
    }

    // AUDO: one entry per data file, its byte length then its bytes.
    void WriteAudio() {
        if (m_d.sounds.empty()) return;
        size_t chunk = BeginChunk("AUDO");
        size_t table = Table(m_audio.size());
        for (size_t i = 0; i < m_audio.size(); ++i) {
            // Sound data can have any length, so the padding goes in before the table entry is
            // set, and each length word starts on a multiple of four.
            m_out.Align4();
            SetTableEntry(table, i);
            m_out.U32(static_cast<uint32_t>(m_audio[i].size()));
            m_out.Append(m_audio[i].data(), m_audio[i].size());
        }
        m_out.EndChunk(chunk);
    }

    // Writes one record of two words per page, then the picture files. The bytes are those of the
    // PNG as read, and the page numbers in the texture-page entries refer to this order.
    void WriteTextures() {
        size_t chunk = BeginChunk("TXTR");
        size_t table = Table(m_pages.size());
        std::vector<size_t> entries;
        for (size_t i = 0; i < m_pages.size(); ++i) {
            SetTableEntry(table, i);
            m_out.U32(0);
            entries.push_back(m_out.Reserve());
        }
        for (size_t i = 0; i < m_pages.size(); ++i) {
            m_out.Align4();
            // Set after the padding, so the offset is that of the first picture byte.
            m_out.Put32(entries[i], static_cast<uint32_t>(m_out.Here()));
            m_out.Append(m_pages[i].bytes.data(), m_pages[i].bytes.size());
        }
        m_out.EndChunk(chunk);
    }

    // DBGI line tables, SCPT source texts and an empty INST table, one entry per code entry.
    void WriteDebugFile(std::vector<uint8_t>* out) const {
        Buffer d;
        d.U32(0x4D524F46u);
        size_t form = d.Reserve();
        size_t chunk = d.BeginChunk("DBGI");
        d.U32(static_cast<uint32_t>(m_module.codes.size()));
        size_t table = d.Here();
        for (size_t i = 0; i < m_module.codes.size(); ++i)
            d.U32(0);
        for (size_t i = 0; i < m_module.codes.size(); ++i) {
            const AssembledCode& code = m_module.codes[i];
            d.Put32(table + 4 * i, static_cast<uint32_t>(d.Here()));
            // Counts words, not lines: three lines are stored as 6.
            d.U32(static_cast<uint32_t>(code.lines.size() * 2));
            for (const AssembledLine& line : code.lines) {
                d.U32(line.codePos);
                d.U32(line.textPos);
            }
        }
        d.EndChunk(chunk);
        chunk = d.BeginChunk("SCPT");
        d.U32(static_cast<uint32_t>(m_module.codes.size()));
        table = d.Here();
        for (size_t i = 0; i < m_module.codes.size(); ++i)
            d.U32(0);
        // The source is one text for all the code, so every table entry points at this one record,
        // which holds the offset of the text right after it.
        size_t record = d.Here();
        d.U32(0);
        for (size_t i = 0; i < m_module.codes.size(); ++i)
            d.Put32(table + 4 * i, static_cast<uint32_t>(record));
        d.Put32(record, static_cast<uint32_t>(d.Here()));
        d.Append(reinterpret_cast<const uint8_t*>(m_module.source.data()), m_module.source.size());
        d.U8(0);
        d.EndChunk(chunk);
        chunk = d.BeginChunk("INST");
        d.U32(0);
        d.EndChunk(chunk);
        d.Put32(form, static_cast<uint32_t>(d.Here() - 8));
        *out = std::move(d.b);
    }

    // Held by reference: the description must outlive the builder.
    const ImageDescription& m_d;
    // Must not be null, because Fail writes through it.
    std::string* m_error;
    Buffer m_out;

    AssembledModule m_module;
    bool m_hasCode = false;
    // A name's position plus the placeholder base is the id the assembler was given; the same goes
    // for m_builtinFunctions.
    std::vector<std::string> m_builtinVariables;
    std::vector<std::string> m_builtinFunctions;
    std::vector<VarUse> m_varUses;
    std::vector<FuncUse> m_funcUses;
    // Image position of each code entry's first instruction, empty until WriteCode has run.
    std::vector<size_t> m_codeStart;

    std::vector<Page> m_pages;
    std::vector<std::vector<uint8_t>> m_audio;
    std::vector<int> m_spritePages;
    std::map<std::string, SkeletonFiles> m_skeletons;
    std::vector<int> m_fontPages;
    std::vector<int> m_backgroundPages;
    std::vector<TPage> m_tpages;
    // Runs parallel to m_tpages and is filled by WriteTexturePages.
    std::vector<size_t> m_tpagePositions;

    std::vector<std::vector<int32_t>> m_instanceIds;
    std::vector<std::vector<int32_t>> m_tileIds;
    int32_t m_lastInstanceId = 0;
    int32_t m_lastTileId = 0;
    std::vector<int32_t> m_roomOrder;

    std::vector<std::string> m_strings;
    std::map<std::string, size_t> m_stringIndex;
    // Runs parallel to m_strings and is filled by WriteStrings.
    std::vector<size_t> m_stringPositions;
    std::vector<Fixup> m_fixups;
};

}  // namespace

void ImageBuilder_SetAssembler(AssembleRoutine routine) {
    g_assembler = routine;
}

// Makes a fresh Builder for each call, so nothing carries over between builds. error is written
// only when the result is false.
bool ImageBuilder_Build(const ImageDescription& description, BuiltImage* out, std::string* error) {
    Builder builder(description, error);
    return builder.Run(out);
}
