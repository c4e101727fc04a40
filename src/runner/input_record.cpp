/*
 * Converts the frame-side input state to and from a packed 3,034-byte frame and moves such frames
 * through one open file. IO_OpenRecordOrPlayback chooses the mode and opens the file; after that
 * IO_Update's hooks ask IO_Recording or IO_PlayingBack and write or read one frame per step. The
 * mode flags and the file are separate state: a mode can be on without a file, and the frame
 * functions then do nothing. The field offsets are the file format, so a change to them makes
 * existing recordings unreadable.
 */
#include "runner/input_record.h"

#include <cstdio>
#include <cstring>

#include "runner/input.h"

namespace {

bool g_record = false;
bool g_playback = false;
FILE* g_file = nullptr;

// Field offsets of a frame.
constexpr size_t kLastChar = 0;
// 1,025 units of 2 bytes, so the field ends at 2 + 2050 = 2052, where the last key begins.
constexpr size_t kString = 2;
constexpr size_t kLastKey = 2052;
constexpr size_t kKey = 2056;
constexpr size_t kKeyDown = 2060;
// Released comes before pressed here and in the mouse tables, the reverse of their order in
// IOFrameState, so the struct cannot be copied as one block.
constexpr size_t kKeyReleased = 2316;
constexpr size_t kKeyPressed = 2572;
constexpr size_t kMouseLast = 2828;
constexpr size_t kMouseHeld = 2868;
constexpr size_t kMouseDown = 2908;
constexpr size_t kMouseReleased = 2938;
constexpr size_t kMousePressed = 2968;
constexpr size_t kWheelUp = 2998;
constexpr size_t kWheelDown = 3008;
constexpr size_t kCursor = 3018;
// Fields are packed without padding: 3026 is not a multiple of 4, which is why numbers go through
// the byte helpers instead of pointer casts.
constexpr size_t kMouseX = 3026;
constexpr size_t kMouseY = 3030;
// These two checks catch a change of table sizes or string length that would shift the layout.
static_assert(kMouseY + 4 == INPUT_RECORD_FRAME_SIZE);
static_assert(kString + 2 * IO_STRING_UNITS == kLastKey);

// Writes the low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Shifting the unsigned form keeps negative values well defined; -1 becomes four FF bytes and
// Get32 turns them back into -1.
void Put32(uint8_t* at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

uint16_t Get16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

int32_t Get32(const uint8_t* at) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

// Rows are devices, so button 3 of device 2 lands at byte 2 * 3 + 2 = 8 of the table. The array
// reference makes a table of another shape fail to compile.
void PutMouseTable(uint8_t* at, const uint8_t (&table)[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS]) {
    std::memcpy(at, table, IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS);
}

}  // namespace

void InputRecord_Encode(const IOFrameState& s, uint8_t* frame) {
    // Zeroing first supplies the string's terminator and clears the units behind it, so equal
    // input gives equal bytes. Per-device positions and the key map have no field and are not
    // recorded.
    std::memset(frame, 0, INPUT_RECORD_FRAME_SIZE);
    Put16(frame + kLastChar, s.keyboardLastChar);
    for (int i = 0; i < IO_STRING_CHARS && s.keyboardString[i] != 0; ++i)
        Put16(frame + kString + 2 * static_cast<size_t>(i), s.keyboardString[i]);
    Put32(frame + kLastKey, s.keyboardLastKey);
    Put32(frame + kKey, s.keyboardKey);
    std::memcpy(frame + kKeyDown, s.keyDown, IO_KEY_COUNT);
    std::memcpy(frame + kKeyReleased, s.keyReleased, IO_KEY_COUNT);
    std::memcpy(frame + kKeyPressed, s.keyPressed, IO_KEY_COUNT);
    for (int d = 0; d < IO_MOUSE_DEVICES; ++d) {
        Put32(frame + kMouseLast + 4 * static_cast<size_t>(d), s.mouseLastButton[d]);
        Put32(frame + kMouseHeld + 4 * static_cast<size_t>(d), s.mouseButton[d]);
    }
    PutMouseTable(frame + kMouseDown, s.mouseDown);
    PutMouseTable(frame + kMouseReleased, s.mouseReleased);
    PutMouseTable(frame + kMousePressed, s.mousePressed);
    std::memcpy(frame + kWheelUp, s.wheelUp, IO_MOUSE_DEVICES);
    std::memcpy(frame + kWheelDown, s.wheelDown, IO_MOUSE_DEVICES);
    Put32(frame + kCursor, s.cursorScreenX);
    Put32(frame + kCursor + 4, s.cursorScreenY);
    Put32(frame + kMouseX, s.mouseX);
    Put32(frame + kMouseY, s.mouseY);
}

void InputRecord_Decode(const uint8_t* frame, size_t length, IOFrameState* s) {
    // A field is taken whole or not at all. With 3,000 bytes, the pressed table ending at 2998 is
    // read, but wheelUp, which needs bytes up to 3008, keeps its old value.
    auto has = [length](size_t offset, size_t size) { return offset + size <= length; };
    if (has(kLastChar, 2)) s->keyboardLastChar = Get16(frame + kLastChar);
    if (has(kString, 2 * IO_STRING_UNITS)) {
        for (int i = 0; i < IO_STRING_UNITS; ++i)
            s->keyboardString[i] = Get16(frame + kString + 2 * static_cast<size_t>(i));
        // Forces a terminator even if the file's last unit is not 0, because readers of the string
        // rely on finding one.
        s->keyboardString[IO_STRING_CHARS] = 0;
    }
    if (has(kLastKey, 4)) s->keyboardLastKey = Get32(frame + kLastKey);
    if (has(kKey, 4)) s->keyboardKey = Get32(frame + kKey);
    if (has(kKeyDown, IO_KEY_COUNT)) std::memcpy(s->keyDown, frame + kKeyDown, IO_KEY_COUNT);
    if (has(kKeyReleased, IO_KEY_COUNT)) std::memcpy(s->keyReleased, frame + kKeyReleased, IO_KEY_COUNT);
    if (has(kKeyPressed, IO_KEY_COUNT)) std::memcpy(s->keyPressed, frame + kKeyPressed, IO_KEY_COUNT);
    if (has(kMouseLast, 4 * IO_MOUSE_DEVICES)) {
        for (int d = 0; d < IO_MOUSE_DEVICES; ++d)
            s->mouseLastButton[d] = Get32(frame + kMouseLast + 4 * static_cast<size_t>(d));
    }
    if (has(kMouseHeld, 4 * IO_MOUSE_DEVICES)) {
        for (int d = 0; d < IO_MOUSE_DEVICES; ++d)
            s->mouseButton[d] = Get32(frame + kMouseHeld + 4 * static_cast<size_t>(d));
    }
    constexpr size_t kTable = IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS;
    if (has(kMouseDown, kTable)) std::memcpy(s->mouseDown, frame + kMouseDown, kTable);
    if (has(kMouseReleased, kTable)) std::memcpy(s->mouseReleased, frame + kMouseReleased, kTable);
    if (has(kMousePressed, kTable)) std::memcpy(s->mousePressed, frame + kMousePressed, kTable);
    if (has(kWheelUp, IO_MOUSE_DEVICES)) std::memcpy(s->wheelUp, frame + kWheelUp, IO_MOUSE_DEVICES);
    if (has(kWheelDown, IO_MOUSE_DEVICES)) std::memcpy(s->wheelDown, frame + kWheelDown, IO_MOUSE_DEVICES);
    if (has(kCursor, 8)) {
        s->cursorScreenX = Get32(frame + kCursor);
        s->cursorScreenY = Get32(frame + kCursor + 4);
    }
    if (has(kMouseX, 4)) s->mouseX = Get32(frame + kMouseX);
    if (has(kMouseY, 4)) s->mouseY = Get32(frame + kMouseY);
}

void IO_OpenRecordOrPlayback(bool record, bool playback, const char* fileName) {
    // The flags are set before the file name is looked at, so the mode follows the options even
    // when no file gets opened.
    g_record = record && !playback;
    g_playback = playback;
    if (!g_record && !g_playback) return;
    if (fileName == nullptr || fileName[0] == '\0') return;
    IO_CloseRecordOrPlayback();
    // Recording truncates an existing file; playback needs one that exists.
    g_file = std::fopen(fileName, g_playback ? "rb" : "w+b");
    // setvbuf has to come before the first read or write on the stream.
    if (g_file != nullptr) std::setvbuf(g_file, nullptr, _IONBF, 0);
}

void IO_CloseRecordOrPlayback() {
    if (g_file != nullptr) std::fclose(g_file);
    g_file = nullptr;
}

bool IO_Recording() {
    return g_record;
}

bool IO_PlayingBack() {
    return g_playback;
}

void IO_RecordWriteFrame(const IOFrameState* state) {
    if (g_file == nullptr || state == nullptr) return;
    uint8_t frame[INPUT_RECORD_FRAME_SIZE];
    InputRecord_Encode(*state, frame);
    std::fwrite(frame, 1, sizeof frame, g_file);
    std::fflush(g_file);
}

// A short last frame is decoded as far as it goes. At the end of the file nothing is decoded: held
// keys stay as the last frame left them, while IO_Update has already cleared the edges.
void IO_PlaybackReadFrame(IOFrameState* state) {
    if (g_file == nullptr || state == nullptr) return;
    uint8_t frame[INPUT_RECORD_FRAME_SIZE];
    const size_t got = std::fread(frame, 1, sizeof frame, g_file);
    if (got > 0) InputRecord_Decode(frame, got, state);
}
