/*
 * Ties a saved map to the machine that wrote it: saving encodes the map as JSON, turns that into
 * base64 and puts a tag in front; loading rebuilds the tag and decodes only when the first 80
 * bytes match. Both directions take the text from DS_SecureMachineText and the tag from
 * DS_SecureTagFor, so a change to either makes existing files unreadable. An override replaces the
 * machine id for both until it is cleared with null.
 */
#include "builtins/ds_secure.h"

#include <cstdio>
#include <cstring>

#include "builtins/json.h"
#include "core/base64.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/sha1.h"

namespace {

constexpr const char* kNoMachineText = "NOT SUPPORTED";
constexpr const char* kMachineIdPath = "/etc/machine-id";
constexpr int kMachineTextSize = 256;

char g_machineTextOverride[kMachineTextSize];
bool g_hasOverride = false;

void CopyText(char* out, int outSize, const char* text) {
    std::snprintf(out, static_cast<size_t>(outSize), "%s", text);
}

// The first line of the machine-id file, without surrounding blanks; false
// when there is none.
bool ReadMachineId(char* out, int outSize) {
    FILE* f = std::fopen(kMachineIdPath, "rb");
    if (f == nullptr) return false;
    char line[kMachineTextSize];
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    size_t start = 0;
    size_t end = std::strlen(line);
    while (start < end && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    // Blanks inside the line stay. For a space, "ab", a space and a newline, start stops at 1 and
    // end falls from 5 to 3, leaving "ab"; a blank line ends with end == start and counts as no
    // id.
    while (end > start &&
           (line[end - 1] == '\n' || line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    if (end == start) return false;
    line[end] = '\0';
    CopyText(out, outSize, line + start);
    return true;
}

void Digest(const void* bytes, size_t length, uint32_t words[5]) {
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, bytes, length);
    SHA1_Result(&context);
    std::memcpy(words, context.intermediateHash, sizeof context.intermediateHash);
}

}  // namespace

void DS_SecureMachineText(char* out, int outSize) {
    if (out == nullptr || outSize <= 0) return;
    if (g_hasOverride) {
        CopyText(out, outSize, g_machineTextOverride);
    } else if (!ReadMachineId(out, outSize)) {
        CopyText(out, outSize, kNoMachineText);
    }
}

void DS_SecureSetMachineText(const char* text) {
    g_hasOverride = text != nullptr;
    if (g_hasOverride) CopyText(g_machineTextOverride, sizeof g_machineTextOverride, text);
}

void DS_SecureTagFor(const char* machineText, char tag[DS_SECURE_TAG_LENGTH + 1]) {
    // An empty text has no last character to pick with, and its length of 0 would make the modulo
    // below divide by zero.
    if (machineText == nullptr || machineText[0] == '\0') machineText = kNoMachineText;
    size_t length = 0;
    while (length < kMachineTextSize - 1 && machineText[length] != '\0')
        ++length;

    // The last character picks where three mixing digits go into the text;
    // the character found there picks the digits.
    const size_t position = static_cast<unsigned char>(machineText[length - 1]) % length;
    // For "AB" the last character, 66, modulo 2 gives position 0; the character there, 65, gives
    // (65 * 7919 + 104729) % 1000 = 464, so the mixed text is "464AB".
    const unsigned picked = static_cast<unsigned char>(machineText[position]);
    char mix[4];
    std::snprintf(mix, sizeof mix, "%03u", (picked * 7919u + 104729u) % 1000u);

    // Machine text with the digits inserted, and the digits, each with its
    // terminating zero byte.
    char mixed[kMachineTextSize + 4];
    // position is below length, so the digits land before the last character at the latest. A text
    // of 255 characters needs 255 + 3 + 1 = 259 of the 260 bytes.
    std::memcpy(mixed, machineText, position);
    std::memcpy(mixed + position, mix, 3);
    std::memcpy(mixed + position + 3, machineText + position, length - position);
    mixed[length + 3] = '\0';

    uint32_t a[5];
    uint32_t b[5];
    Digest(mixed, length + 4, a);
    Digest(mix, sizeof mix, b);
    // The two digests interleave in groups of eight digits: a[0], b[0], a[1] and so on. The zero
    // byte after each group is overwritten by the next group, and the last one lands on tag[80].
    for (int i = 0; i < 5; ++i) {
        std::snprintf(tag + 16 * i, 9, "%08x", a[i]);
        std::snprintf(tag + 16 * i + 8, 9, "%08x", b[i]);
    }
    tag[DS_SECURE_TAG_LENGTH] = '\0';
}

bool DS_MapSecureSave(int32_t mapIndex, const char* name) {
    char machine[kMachineTextSize];
    DS_SecureMachineText(machine, sizeof machine);
    char tag[DS_SECURE_TAG_LENGTH + 1];
    DS_SecureTagFor(machine, tag);

    char* json = nullptr;
    if (!Json_EncodeMap(mapIndex, &json)) json = nullptr;
    const char* text = json != nullptr ? json : "{ }";
    // The base64 text covers the JSON and its terminating zero byte.
    const size_t length = std::strlen(text) + 1;
    bool written = false;
    if (length < static_cast<size_t>(INT32_MAX / 2)) {
        // Padded base64 takes four characters for every three bytes begun, plus a zero byte: a
        // length of 4 needs 9, and 4 * 4 / 3 + 4 gives 5 + 4 = 9.
        const size_t size = DS_SECURE_TAG_LENGTH + 4 * length / 3 + 4;
        auto* file = static_cast<char*>(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
        std::memcpy(file, tag, DS_SECURE_TAG_LENGTH);
        Base64_Encode(text, static_cast<int>(length), file + DS_SECURE_TAG_LENGTH);
        written = LoadSave_WriteFile(
            name, file, static_cast<int64_t>(std::strlen(file + DS_SECURE_TAG_LENGTH)) + DS_SECURE_TAG_LENGTH);
        MemoryManager_Free(file);
    }
    MemoryManager_Free(json);
    return written;
}

int32_t DS_MapSecureLoad(const char* name) {
    char path[kLoadSavePathSize];
    if (name == nullptr || !LoadSave_ResolveWritePath(path, sizeof path, name)) return -1;
    int64_t size = 0;
    auto* bytes = static_cast<char*>(LoadSave_ReadWholeFile(path, &size));
    if (bytes == nullptr) return -1;

    char machine[kMachineTextSize];
    DS_SecureMachineText(machine, sizeof machine);
    char tag[DS_SECURE_TAG_LENGTH + 1];
    DS_SecureTagFor(machine, tag);

    int32_t id = -1;
    // The size test comes first, so memcmp never reads past the end of a short file.
    if (size >= DS_SECURE_TAG_LENGTH && size - DS_SECURE_TAG_LENGTH < INT32_MAX / 2 &&
        std::memcmp(bytes, tag, DS_SECURE_TAG_LENGTH) == 0) {
        const auto textLength = static_cast<size_t>(size - DS_SECURE_TAG_LENGTH);
        auto* encoded = static_cast<char*>(MemoryManager_Alloc(textLength + 1, __FILE__, __LINE__, false));
        std::memcpy(encoded, bytes + DS_SECURE_TAG_LENGTH, textLength);
        // The file ends with the last base64 character, so the copy gets its own zero byte; the
        // terminator of the JSON comes out of the decoding.
        encoded[textLength] = '\0';
        const size_t decodedSize = (textLength + 1) * 3 / 4 + 4;
        auto* decoded = static_cast<char*>(MemoryManager_Alloc(decodedSize, __FILE__, __LINE__, false));
        Base64_Decode(encoded, static_cast<int>(decodedSize), decoded, true);
        id = Json_DecodeIntoMap(decoded, -1);
        MemoryManager_Free(decoded);
        MemoryManager_Free(encoded);
    }
    MemoryManager_Free(bytes);
    return id;
}
