// Reads SOND, AGRP and AUDO chunks from arbitrary bytes taken as the whole
// data image, prepares every sound on OpenAL's null device and plays each.
// The first 24 bytes place the three chunks (offset and length words).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/audio_emitter.h"
#include "audio/audio_engine.h"
#include "audio/sound_asset.h"
#include "platform/audio/audio_device.h"

namespace {

uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A chunk inside the image, or none.
bool Place(const uint8_t* data, size_t size, size_t at, size_t* offset, uint32_t* length) {
    *offset = Word(data + at) % size;
    uint32_t wanted = Word(data + at + 4);
    size_t room = size - *offset;
    *length = wanted < room ? wanted : static_cast<uint32_t>(room);
    return *length > 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    AudioDevice_Open();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 24) return 0;
    Audio_SetDisabled(false);
    Audio_SetNewSystem(true);
    size_t offset = 0;
    uint32_t length = 0;
    if (Place(data, size, 8, &offset, &length)) AudioGroup_Load(data + offset, length, data, size);
    if (Place(data, size, 0, &offset, &length)) Audio_Load(data + offset, length, data, size);
    if (Place(data, size, 16, &offset, &length)) Audio_WAVs(data + offset, length, data, size, 0);
    Audio_Init(nullptr);
    Audio_PrepareSounds();
    for (int i = 0; i < Audio_GetSoundCount() && i < 64; ++i) {
        int32_t voice = Audio_PlaySound(i, 1.0f, 0);
        Audio_GetSoundLength(i);
        Audio_GetName(voice);
        Audio_FindByName(Audio_GetSoundName(i));
    }
    Audio_Tick();
    Audio_Shutdown();
    Audio_FreeEmitters();
    Audio_FreeListener();
    return 0;
}
