// The description of a game that the builder turns into a data image. Every
// field has the default the builder writes when the description leaves it out
// (tools/README.md lists them). Resources refer to one another by name or by
// index.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A reference by name (resolved against the kind of resource the field
// names) or by plain index.
struct DescRef {
    std::string name;
    int32_t index = -1;

    static DescRef Index(int32_t value) {
        DescRef ref;
        ref.index = value;
        return ref;
    }
    static DescRef Named(const std::string& text) {
        DescRef ref;
        ref.name = text;
        return ref;
    }
    bool ByName() const { return !name.empty(); }
};

struct DescHeader {
    int version = 15;
    int debugByte = 0;
    std::string fileName = "data.win";
    std::string configName = "Default";
    // Default: above every placed instance (tile) id, at least 100000 (10000000).
    std::optional<int32_t> lastInstanceId;
    std::optional<int32_t> lastTileId;
    int32_t gameId = 0;
    std::array<uint8_t, 16> guid = {};
    std::string name = "Game";
    std::array<int32_t, 4> versionNumbers = {1, 0, 0, 0};
    int32_t windowWidth = 800;
    int32_t windowHeight = 480;
    uint32_t infoFlags = 2;
    // Empty: word 25 is 0 and the runner keeps its own display name.
    std::string displayName;
    uint64_t value64 = 0;
    uint64_t featureFlags = 0;
    int32_t steamAppId = 0;
    int32_t word31 = 6502;
    // Default: every room in table order.
    std::optional<std::vector<DescRef>> roomOrder;
};

struct DescConstant {
    std::optional<std::string> name;
    std::optional<std::string> value;
};

struct DescOptions {
    bool oldLayout = false;
    uint32_t layoutVersion = 2;
    // Bit n is option n of the runner's option table.
    uint32_t flags = (1u << 4) | (1u << 9) | (0x1Fu << 10) | (1u << 16) | (1u << 18);
    int32_t numberA = 100;
    int32_t numberB = 0;
    int32_t numberC = 0;
    uint32_t windowColour = 0xFFFFFF;
    int32_t colourDepth = 0;
    int32_t resolution = 0;
    int32_t frequency = 0;
    uint32_t imagePointer = 0;
    int32_t flagE = 1;
    std::vector<DescConstant> constants;
};

struct DescSprite {
    std::string name;
    std::string png;
    // The picture is a horizontal strip of this many frames of equal width.
    int frames = 1;
    int32_t xorigin = 0;
    int32_t yorigin = 0;
    // 0 automatic (from the opaque pixels), 1 full image, 2 manual (bbox).
    int bboxMode = 0;
    // left, top, right, bottom.
    std::array<int32_t, 4> bbox = {0, 0, 0, 0};
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool precise = false;
    // Default: one collision mask per frame when precise.
    std::optional<bool> masks;
    // Where the frames lie when the picture is shared: left, top, frame width,
    // frame height, the frames side by side from there. Default: the whole
    // picture is the strip.
    std::optional<std::array<int32_t, 4>> region;
    // A skeleton sprite (kind 2) instead of frames: its JSON, atlas and page
    // image files. The record stores the two texts scrambled and the page as
    // it is; width and height are the page's.
    struct Skeleton {
        std::string json, atlas, png;
    };
    std::optional<Skeleton> skeleton;
};

// A background: a whole picture, or a region of a shared one. Without a png
// the record has no texture-page entry (a background of size 0 x 0).
struct DescBackground {
    std::string name;
    std::string png;
    bool transparent = false;
    bool smooth = false;
    bool preload = true;
    // left, top, width, height.
    std::optional<std::array<int32_t, 4>> region;
};

struct DescGlyph {
    uint16_t code = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t shift = 0;
    int16_t offset = 0;
};

struct DescFont {
    std::string name;
    std::string png;
    std::string typeface = "Arial";
    int32_t size = 12;
    bool bold = false;
    bool italic = false;
    int32_t charset = 0;
    int32_t antialias = 1;
    int32_t first = 32;
    int32_t last = 127;
    float xscale = 1.0f;
    float yscale = 1.0f;
    std::vector<DescGlyph> glyphs;
    // The font's part of a shared picture (left, top, width, height); glyph
    // positions count from its corner. Default: the whole picture.
    std::optional<std::array<int32_t, 4>> region;
};

struct DescEvent {
    int type = 0;
    // An object for collision events.
    DescRef number = DescRef::Index(0);
    // A code entry of the assembled code; -1 binds none.
    DescRef code = DescRef::Index(-1);
};

struct DescPhysics {
    bool enabled = false;
    bool sensor = false;
    int32_t shape = 0;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<std::array<float, 2>> points;
};

struct DescObject {
    std::string name;
    DescRef sprite = DescRef::Index(-1);
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    DescRef parent = DescRef::Index(-100);
    DescRef mask = DescRef::Index(-1);
    DescPhysics physics;
    std::vector<DescEvent> events;
};

struct DescRoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    int32_t x = 0;
    int32_t y = 0;
    bool htiled = true;
    bool vtiled = true;
    int32_t hspeed = 0;
    int32_t vspeed = 0;
    bool stretch = false;
};

struct DescRoomView {
    bool visible = false;
    int32_t xview = 0;
    int32_t yview = 0;
    int32_t wview = 640;
    int32_t hview = 480;
    int32_t xport = 0;
    int32_t yport = 0;
    int32_t wport = 640;
    int32_t hport = 480;
    int32_t hborder = 32;
    int32_t vborder = 32;
    int32_t hspeed = -1;
    int32_t vspeed = -1;
    DescRef object = DescRef::Index(-1);
};

struct DescRoomInstance {
    int32_t x = 0;
    int32_t y = 0;
    DescRef object;
    // Default: the next id above the last one handed out.
    std::optional<int32_t> id;
    DescRef creationCode = DescRef::Index(-1);
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float rotation = 0.0f;
};

struct DescRoomTile {
    int32_t x = 0;
    int32_t y = 0;
    int32_t background = -1;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    std::optional<int32_t> id;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

struct DescRoomLayer {
    int32_t id = 0;
    // 1 background, 2 instances, 3 tiles; others have no data.
    int32_t kind = 2;
    int32_t order = 0;
    DescRoomBackground background;
    uint32_t backgroundColour = 0xFFFFFFFF;
    // Kind 2: instance ids.
    std::vector<int32_t> instances;
    // Kind 3.
    std::vector<DescRoomTile> tiles;
};

struct DescRoom {
    std::string name;
    std::string caption;
    int32_t width = 640;
    int32_t height = 480;
    int32_t speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    DescRef creationCode = DescRef::Index(-1);
    bool viewsEnabled = false;
    bool clearWindowColour = false;
    bool clearDisplay = true;
    int32_t format = 0;
    bool physics = false;
    float gravityX = 0.0f;
    float gravityY = 10.0f;
    float pixelsToMetres = 0.1f;
    std::vector<DescRoomBackground> backgrounds;
    std::vector<DescRoomView> views;
    std::vector<DescRoomInstance> instances;
    std::vector<DescRoomTile> tiles;
    std::vector<DescRoomLayer> layers;
};

// Extension packages (the EXTN chunk). A missing package or file is an
// empty slot (offset 0); an empty text is written as offset 0.
struct DescExtensionFunction {
    std::string name;
    uint32_t id = 0;
    uint32_t callType = 12;
    // 1 text, else real.
    uint32_t resultKind = 2;
    // Default: the name.
    std::optional<std::string> externalName;
    std::vector<uint32_t> argKinds;
};

struct DescExtensionFile {
    std::string fileName;
    std::string finalFunction;
    std::string initFunction;
    // 1 shared library, 4 script functions.
    uint32_t kind = 1;
    std::vector<DescExtensionFunction> functions;
};

struct DescExtensionPackage {
    std::string name;
    std::string second;
    std::string third;
    std::vector<std::optional<DescExtensionFile>> files;
};

// A SOND entry and its data: a WAV (or any) file copied whole into AUDO.
struct DescSound {
    std::string name;
    int32_t kind = 0;
    std::string extension = ".wav";
    std::string file;
    float volume = 1.0f;
    float pan = 0.0f;
    int32_t group = 0;
    // Relative to the description's folder; empty: the sound has no data.
    std::string data;
    // The AUDO index written into the entry; -1: the sound's own data's index.
    int32_t dataIndex = -1;
};

// A shader record of the SHDR chunk: GLSL 330 vertex and pixel texts in
// words 4 and 5, the vertex inputs' names, and an optional extended tail.
struct DescShader {
    std::string name;
    int32_t type = 1;
    // Empty: offset 0.
    std::string vertex;
    std::string pixel;
    std::vector<std::string> attributes;
    // -1: no extended tail (type word's top bit clear); else the tail version.
    int32_t tail = -1;
};

struct DescExtraChunk {
    std::string tag;
    std::vector<uint8_t> data;
    // Written in front of this chunk; empty: at the end.
    std::string before;
};

struct ImageDescription {
    DescHeader header;
    DescOptions options;
    std::vector<DescSprite> sprites;
    std::vector<DescBackground> backgrounds;
    std::vector<DescFont> fonts;
    // The SHDR chunk is written only when there are shaders.
    std::vector<DescShader> shaders;
    std::vector<DescObject> objects;
    std::vector<DescRoom> rooms;
    // String-table entries after those of the code; an empty optional is an
    // entry without text.
    std::vector<std::optional<std::string>> strings;
    // Code in the bytecode assembler's text form.
    std::string code;
    // The folder that PNG paths are relative to.
    std::string baseDir;
    std::vector<DescExtraChunk> extraChunks;
    // Present: the image has an EXTN chunk.
    std::optional<std::vector<std::optional<DescExtensionPackage>>> extensions;
    // SOND, AGRP (when groups are named) and AUDO are written only for sounds.
    std::vector<DescSound> sounds;
    std::vector<std::string> audioGroups;
};
