/*
 * Fills the global Options record from the options chunk and settles which of the chunk, the ini
 * file and the command line decides a setting. Options_Load tells two word layouts apart, checks
 * the whole chunk, then lets one layout reader copy the fixed words and ReadConstants copy the
 * named pairs. Options_Reset gives the values that remain when a chunk is refused or malformed, so
 * it belongs before the load. The switches given to Options_SetCommandLine are consulted only
 * while the chunk and the ini file are being read, so they must be set before both.
 */
#include "runner/game_options.h"

#include <cstring>

#include "core/console.h"
#include "core/ini_file.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "core/timing.h"
#include "runner/error_report.h"
#include "script/image_read.h"

// Zeroed at start, which is not the default state: the cursor, for one, is off here and on after
// Options_Reset. The zero count lets FreeConstants run before any load.
GameOptions Options = {};

namespace {

OptionsCommandLine g_commandLine;
RunnerWindowsOptions g_windowsOptions;
GameOptionsHooks g_hooks;

// Bit numbers of the new layout's flag word.
enum : int {
    kBitFullScreen = 0,
    kBitOption1 = 1,
    kBitNewAudio = 2,
    kBitOption3 = 3,
    kBitCursor = 4,
    kBitOption5 = 5,
    kBitOption6 = 6,
    kBitSetDisplayMode = 7,
    kBitOption8 = 8,
    kBitAltEnter = 9,
    // Bits 11 to 14 have no names of their own; ReadNewLayout reaches them as this number plus 1
    // to 4, so changing it moves five options.
    kBitOption10 = 10,
    kBitPauseInactive = 15,
    kBitOption16 = 16,
    kBitOption17 = 17,
    kBitOption18 = 18,
    kBitOption20 = 20,
    kBitErrorsFatal = 21,
    kBitMissingVariables = 22,
    kBitOption23 = 23,
    kBitOption24 = 24,
    kBitOption25 = 25,
};

// Both sizes include the constant count, which is the last fixed word: word 15 here and word 35 in
// the old layout. The name and value offsets follow directly, from byte 64 or byte 144.
constexpr int kNewLayoutWords = 16;
constexpr int kOldLayoutWords = 36;

// Multi-string filter of the open-file dialog: name, pattern, end.
constexpr char kGameFileFilter[] = "All Files (*.*)\0*.*\0";
// Includes the terminator, so the longest path that can come back has 2047 bytes.
constexpr size_t kGameFileBufferLength = 2048;

// Frees the texts before the arrays that hold them, then leaves null arrays and a zero count, so a
// second call walks no entries.
void FreeConstants() {
    for (int32_t i = 0; i < Options.constantCount; ++i) {
        MemoryManager_Free(Options.constantNames[i]);
        MemoryManager_Free(Options.constantValues[i]);
    }
    MemoryManager_Free(Options.constantNames);
    MemoryManager_Free(Options.constantValues);
    Options.constantNames = nullptr;
    Options.constantValues = nullptr;
    Options.constantCount = 0;
}

// The bit number must lie between 0 and 31, since a wider shift of a 32-bit word is undefined.
bool Bit(uint32_t word, int bit) {
    return ((word >> bit) & 1u) != 0;
}

// atoi without the locale: white space, a sign, digits; saturating.
int32_t TextToInt(const char* text) {
    // A constant without a value text arrives here as null and counts as 0.
    if (text == nullptr) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    // Takes one sign at most: "+-5" gives 0, because the second sign is not a digit and ends the
    // number.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // Holds the magnitude at 2147483648, one above the largest int32, so that negating it
        // gives exactly the smallest one. "-9999999999" thus becomes -2147483648, while the same
        // digits without the sign are cut to 2147483647 below. The cap also keeps the next
        // multiplication inside 64 bits.
        if (value > INT32_MAX + int64_t{1}) value = INT32_MAX + int64_t{1};
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// A text offset of the image: null for 0; false when the text does not end
// inside the image.
bool TextAt(const ImageReader& image, uint32_t offset, const char** out) {
    *out = nullptr;
    // Offset 0 means "no text" and succeeds, so callers must expect a null text together with a
    // true result.
    if (offset == 0) return true;
    *out = image.Text(offset);
    return *out != nullptr;
}

// The constant pairs that start at word firstWord of the chunk.
bool ReadConstants(const ImageReader& chunk, size_t firstWord, const ImageReader& image) {
    uint32_t count = 0;
    if (!chunk.U32(firstWord * 4, &count)) return false;
    size_t pairs = (firstWord + 1) * 4;
    // A pair is two 4-byte offsets. The product is taken in 64 bits because a count of 0x20000000
    // times 8 would wrap to 0 in 32 bits and pass.
    if (!chunk.Has(pairs, static_cast<uint64_t>(count) * 8)) return false;
    // Every text is checked before anything is kept, so a malformed chunk
    // leaves no constants behind.
    for (uint32_t i = 0; i < count * 2; ++i) {
        uint32_t offset = 0;
        const char* text = nullptr;
        chunk.U32(pairs + 4 * static_cast<size_t>(i), &offset);
        if (!TextAt(image, offset, &text)) return false;
    }
    // The previous constants go only now, after the new ones have passed. With a count of 0 the
    // arrays simply stay null.
    FreeConstants();
    if (count == 0) return true;
    Options.constantNames = static_cast<char**>(MemoryManager_Alloc(sizeof(char*) * count, __FILE__, __LINE__, true));
    Options.constantValues = static_cast<char**>(MemoryManager_Alloc(sizeof(char*) * count, __FILE__, __LINE__, true));
    Options.constantCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameOffset = 0, valueOffset = 0;
        const char* name = nullptr;
        const char* value = nullptr;
        chunk.U32(pairs + 8 * static_cast<size_t>(i), &nameOffset);
        chunk.U32(pairs + 8 * static_cast<size_t>(i) + 4, &valueOffset);
        TextAt(image, nameOffset, &name);
        TextAt(image, valueOffset, &value);
        // The texts are copied, so they do not depend on the image staying in place and
        // FreeConstants can release them. An absent text keeps its null entry, which leaves names
        // and values paired by index.
        Options.constantNames[i] = name != nullptr ? Text_Copy(name) : nullptr;
        Options.constantValues[i] = value != nullptr ? Text_Copy(value) : nullptr;
        // A nameless entry is kept in the arrays, but strcmp must not be given null.
        if (name == nullptr) continue;
        // When a name occurs twice the later entry wins; when it does not occur the field keeps
        // its earlier value.
        if (strcmp(name, "VersionMajor") == 0) Options.versionMajor = TextToInt(value);
        if (strcmp(name, "VersionMinor") == 0) Options.versionMinor = TextToInt(value);
    }
    return true;
}

// Checks that the first byte lies inside the image and nothing about the length of the data there.
// An offset equal to the image size is already outside.
const uint8_t* ImagePointer(const uint8_t* image, size_t imageSize, uint32_t offset) {
    if (offset == 0 || image == nullptr || offset >= imageSize) return nullptr;
    return image + offset;
}

// Takes the switches from the bits of word 2: flags of 0x211 have bits 0, 4 and 9 set and turn on
// full screen, the cursor and the Alt+Enter switch, with the other bits read as off. Options_Load
// has already proved that all 16 words are present, so the results of the reads are not tested.
// Words 3, 11 and 12 are skipped.
void ReadNewLayout(const ImageReader& chunk, const uint8_t* image, size_t imageSize, int imageVersion) {
    uint32_t w[kNewLayoutWords] = {};
    for (int i = 0; i < kNewLayoutWords; ++i)
        chunk.U32(4 * static_cast<size_t>(i), &w[i]);
    uint32_t flags = w[2];
    Options.fullScreen = Bit(flags, kBitFullScreen);
    Options.option1 = Bit(flags, kBitOption1);
    Options.newAudioEngine = Bit(flags, kBitNewAudio);
    Options.option3 = Bit(flags, kBitOption3);
    Options.cursorShown = Bit(flags, kBitCursor);
    Options.option5 = Bit(flags, kBitOption5);
    Options.option6 = Bit(flags, kBitOption6);
    Options.setDisplayMode = Bit(flags, kBitSetDisplayMode);
    Options.option8 = Bit(flags, kBitOption8);
    Options.altEnterFullScreen = Bit(flags, kBitAltEnter);
    Options.option10 = Bit(flags, kBitOption10);
    Options.option11 = Bit(flags, kBitOption10 + 1);
    Options.option12 = Bit(flags, kBitOption10 + 2);
    Options.option13 = Bit(flags, kBitOption10 + 3);
    Options.option14 = Bit(flags, kBitOption10 + 4);
    Options.pauseWhenInactive = Bit(flags, kBitPauseInactive);
    Options.option16 = Bit(flags, kBitOption16);
    Options.option17 = Bit(flags, kBitOption17);
    Options.option18 = Bit(flags, kBitOption18);
    Options.option20 = Bit(flags, kBitOption20);
    Options.errorsFatal = Bit(flags, kBitErrorsFatal);
    Options.missingVariablesAreErrors = Bit(flags, kBitMissingVariables);
    // An image below version 5 leaves this option as it was, and Options_Reset does not touch it
    // either.
    if (imageVersion >= 5) Options.option23 = Bit(flags, kBitOption23);
    Options.option24 = Bit(flags, kBitOption24);
    Options.option25 = Bit(flags, kBitOption25);

    Options.numberA = static_cast<int32_t>(w[4]);
    Options.windowColour = w[5];
    // The window gets the colour at once when a hook is installed; otherwise it is only kept in
    // Options.
    if (g_hooks.setWindowColour != nullptr) g_hooks.setWindowColour(w[5]);
    Options.colourDepthCode = static_cast<int32_t>(w[6]);
    Options.resolutionCode = static_cast<int32_t>(w[7]);
    Options.frequencyCode = static_cast<int32_t>(w[8]);
    Options.numberB = static_cast<int32_t>(w[9]);
    Options.numberC = static_cast<int32_t>(w[10]);
    Options.imagePointerD = ImagePointer(image, imageSize, w[13]);
    // Reduced to 0 or 1, so the 255 set by Options_Reset still shows that no chunk was read.
    Options.flagE = w[14] != 0 ? 1 : 0;
}

// Here each switch has a word of its own and any non-zero value turns it on. The order differs
// from the new layout, with numbers lying between the switches, so the two readers cannot share
// indexes. Words 24, 25 and 30 are skipped and word 35 is the constant count.
void ReadOldLayout(const ImageReader& chunk, const uint8_t* image, size_t imageSize, int imageVersion) {
    uint32_t w[kOldLayoutWords] = {};
    for (int i = 0; i < kOldLayoutWords; ++i)
        chunk.U32(4 * static_cast<size_t>(i), &w[i]);
    Options.fullScreen = w[0] != 0;
    Options.option1 = w[1] != 0;
    Options.newAudioEngine = w[2] != 0;
    Options.option3 = w[3] != 0;
    Options.cursorShown = w[4] != 0;
    Options.numberA = static_cast<int32_t>(w[5]);
    Options.option5 = w[6] != 0;
    Options.option6 = w[7] != 0;
    Options.windowColour = w[8];
    Options.setDisplayMode = w[9] != 0;
    Options.colourDepthCode = static_cast<int32_t>(w[10]);
    Options.resolutionCode = static_cast<int32_t>(w[11]);
    Options.frequencyCode = static_cast<int32_t>(w[12]);
    Options.option8 = w[13] != 0;
    Options.numberB = static_cast<int32_t>(w[14]);
    Options.altEnterFullScreen = w[15] != 0;
    Options.option10 = w[16] != 0;
    Options.option11 = w[17] != 0;
    Options.option12 = w[18] != 0;
    Options.option13 = w[19] != 0;
    Options.option14 = w[20] != 0;
    Options.numberC = static_cast<int32_t>(w[21]);
    Options.pauseWhenInactive = w[22] != 0;
    // This layout has no words for these two, and Options_Reset leaves them alone, so they are
    // cleared here to drop a value from an earlier load.
    Options.option24 = false;
    Options.option25 = false;
    Options.option16 = w[23] != 0;
    Options.imagePointerD = ImagePointer(image, imageSize, w[26]);
    Options.option17 = w[27] != 0;
    Options.flagE = w[28] != 0 ? 1 : 0;
    Options.option18 = w[29] != 0;
    Options.option20 = w[31] != 0;
    Options.errorsFatal = w[32] != 0;
    Options.missingVariablesAreErrors = w[33] != 0;
    if (imageVersion >= 5) Options.option23 = w[34] != 0;
}

}  // namespace

void Options_Reset() {
    FreeConstants();
    // The audio-engine choice and options 23 to 25 are not reset.
    Options.fullScreen = false;
    Options.option1 = false;
    Options.option3 = false;
    Options.cursorShown = true;
    Options.option5 = false;
    Options.option6 = false;
    Options.setDisplayMode = false;
    Options.option8 = false;
    Options.altEnterFullScreen = true;
    Options.option10 = true;
    Options.option11 = true;
    Options.option12 = true;
    Options.option13 = true;
    Options.option14 = true;
    Options.pauseWhenInactive = false;
    Options.option16 = true;
    Options.option17 = false;
    Options.option18 = true;
    Options.option20 = false;
    Options.errorsFatal = false;
    Options.missingVariablesAreErrors = false;
    Options.numberA = 100;
    Options.numberB = 0;
    Options.numberC = 0;
    // All three colour bytes at full, which is white. The window hook is not called for this
    // default.
    Options.windowColour = 0xFFFFFF;
    Options.colourDepthCode = 0;
    Options.resolutionCode = 0;
    Options.frequencyCode = 0;
    Options.imagePointerD = nullptr;
    Options.flagE = 255;
    Options.versionMajor = 0;
    Options.versionMinor = 0;
    // Keeps the error path in step with the option cleared above.
    Runner_SetAbortOnAllErrors(false);
}

OptionsLoadResult Options_Load(const uint8_t* chunk, size_t length, const uint8_t* image, size_t imageSize,
                               int imageVersion) {
    ImageReader words(chunk, length);
    ImageReader whole(image, imageSize);
    int32_t first = 0;
    if (!words.S32(0, &first)) return OptionsLoadResult::Malformed;
    size_t constantWord = 0;
    // The old layout starts with its full-screen switch, which is not negative, so a first word
    // such as 0xFFFFFFFF, read as -1, marks the new layout.
    if (first < 0) {
        uint32_t layout = 0;
        if (!words.U32(4, &layout)) return OptionsLoadResult::Malformed;
        if (layout != 2) return OptionsLoadResult::Refused;
        constantWord = kNewLayoutWords - 1;
    } else {
        constantWord = kOldLayoutWords - 1;
    }
    // The fixed words and every constant text are checked before the options
    // change, so a malformed chunk leaves the defaults.
    uint32_t count = 0;
    // Being the last fixed word, a readable count also proves that the words before it are there.
    // A new-layout chunk without constants therefore needs 64 bytes and an old one 144.
    if (!words.U32(constantWord * 4, &count) || !words.Has((constantWord + 1) * 4, static_cast<uint64_t>(count) * 8))
        return OptionsLoadResult::Malformed;
    for (uint64_t i = 0; i < static_cast<uint64_t>(count) * 2; ++i) {
        uint32_t offset = 0;
        const char* text = nullptr;
        words.U32((constantWord + 1) * 4 + 4 * static_cast<size_t>(i), &offset);
        if (!TextAt(whole, offset, &text)) return OptionsLoadResult::Malformed;
    }

    if (first < 0) {
        ReadNewLayout(words, image, imageSize, imageVersion);
    } else {
        ReadOldLayout(words, image, imageSize, imageVersion);
    }
    // The switch can only force a window; without it the chunk's choice stands.
    if (g_commandLine.inAWindow) Options.fullScreen = false;
    // The error path reads the option as its abort-on-all-errors setting.
    Runner_SetAbortOnAllErrors(Options.errorsFatal);
    // The result is not needed, because the same count, pairs and texts have just passed the same
    // checks.
    ReadConstants(words, constantWord, whole);
    return OptionsLoadResult::Read;
}

void Options_Free() {
    FreeConstants();
}

bool Options_MissingVariablesAreErrors() {
    return Options.missingVariablesAreErrors;
}

// Each code is a 1-based index: resolution 3 gives 800 by 600, frequency 5 gives 120 and depth
// code 2 gives 32. Code 0, the default, and codes beyond the tables give -1. Widths and heights
// share one index, so both tables must change together.
void Options_DisplayMode(int* width, int* height, int* frequency, int* depth) {
    static const int kWidths[] = {320, 640, 800, 1024, 1280, 1600};
    static const int kHeights[] = {240, 480, 600, 768, 1024, 1200};
    static const int kFrequencies[] = {60, 70, 85, 100, 120};
    int r = Options.resolutionCode;
    int f = Options.frequencyCode;
    int c = Options.colourDepthCode;
    *width = (r >= 1 && r <= 6) ? kWidths[r - 1] : -1;
    *height = (r >= 1 && r <= 6) ? kHeights[r - 1] : -1;
    *frequency = (f >= 1 && f <= 5) ? kFrequencies[f - 1] : -1;
    *depth = c == 1 ? 16 : (c == 2 ? 32 : -1);
}

void Options_SetCommandLine(const OptionsCommandLine& switches) {
    g_commandLine = switches;
}

// Hands out the live record, so a caller can store a choice directly. Runner_ReadWindowsOptions
// then spares the fields whose command-line switch is set.
RunnerWindowsOptions& Runner_WindowsOptions() {
    return g_windowsOptions;
}

void Runner_ReadWindowsOptions(IniFile* ini) {
    if (ini == nullptr) return;
    // A missing key and an empty value both become null, so an empty entry leaves its setting
    // alone instead of being read as 0.
    auto value = [ini](const char* key) -> const char* {
        IniKey* found = ini->FindKey("Windows", key);
        return found != nullptr && found->value != nullptr && found->value[0] != '\0' ? found->value : nullptr;
    };
    if (const char* text = value("CreateTexturesOnDemand"))
        g_windowsOptions.createTexturesOnDemand = TextToInt(text) != 0;
    if (const char* text = value("VertexBufferMethod")) {
        int method = TextToInt(text);
        // Either buffer switch shuts out the ini value. A number outside 0 to 2 is ignored, but
        // text that is no number reads as 0 and selects method 0.
        if (!g_commandLine.multiVB && !g_commandLine.noVB && method >= 0 && method <= 2)
            g_windowsOptions.vertexBufferMethod = method;
    }
    if (const char* text = value("AlternateSyncMethod")) {
        if (!g_commandLine.manualVSync) g_windowsOptions.alternateSync = TextToInt(text) != 0;
    }
    if (const char* text = value("SleepMargin")) {
        if (!g_commandLine.sleepMargin) {
            int margin = TextToInt(text);
            // Negative values and text without a number end up as 0; "10" is taken as 10.
            SleepMargin = margin < 1 ? 0 : margin;
        }
    }
}

void Options_SetHooks(const GameOptionsHooks& hooks) {
    g_hooks = hooks;
}

const GameOptionsHooks& Options_Hooks() {
    return g_hooks;
}

// The buffer is cleared first, so a headless run or a missing hook leaves an empty string behind.
bool Runner_OpenFileDialog(void* /*owner*/, const char* filter, char* buffer, size_t length) {
    if (buffer == nullptr || length == 0) return false;
    memset(buffer, 0, length);
    if (Console_Options().headless || g_hooks.openFileDialog == nullptr) return false;
    if (!g_hooks.openFileDialog(filter, buffer, length)) return false;
    // Ends the text even if the dialog filled the buffer to its last byte. An empty path then
    // counts as no choice.
    buffer[length - 1] = '\0';
    return buffer[0] != '\0';
}

// On success the block passes to the caller; without a choice it is freed here.
char* Runner_ChooseGameFile() {
    char* buffer = static_cast<char*>(MemoryManager_Alloc(kGameFileBufferLength, __FILE__, __LINE__, true));
    if (!Runner_OpenFileDialog(nullptr, kGameFileFilter, buffer, kGameFileBufferLength)) {
        MemoryManager_Free(buffer);
        return nullptr;
    }
    return buffer;
}

void Runner_OnGameImage() {}
