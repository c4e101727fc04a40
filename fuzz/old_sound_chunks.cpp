// Reads SOND and AUDO chunks with the older sound layer's readers from
// arbitrary bytes taken as the whole data image, prepares every sound on
// OpenAL's null device and plays, fades and stops each. The first 24 bytes
// place the chunks as in audio_chunks (SOND at 0, AUDO at 16).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/audio_engine.h"
#include "audio/old_sound.h"
#include "audio/sound_hardware.h"
#include "platform/audio/audio_device.h"

namespace {

uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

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
    Audio_SetNewSystem(false);
    Sound_InitHardware();
    size_t offset = 0;
    uint32_t length = 0;
    Sound_Clear();
    if (Place(data, size, 0, &offset, &length)) Sound_Init(data + offset, length, data, size);
    if (Place(data, size, 16, &offset, &length)) Wave_Init(data + offset, length, data, size);
    Sound_PrepareAll();
    for (int32_t i = 0; i < Sound_GetCount() && i < 64; ++i) {
        CSound* sound = OldSound_Get(i);
        if (sound == nullptr) continue;
        int32_t slot = sound->GetSoundId();
        // Music names would open files: only buffers are played here.
        if (Sound_GetSlot(slot) != nullptr && Sound_GetSlot(slot)->record != nullptr) {
            Sound_Play("", slot, i % 2 == 0);
            Sound_SetVolume(slot, 0.5, 100);
            Sound_IsPlaying("", slot);
        }
        Sound_FindByName(OldSound_Name(i));
        if (i % 3 == 0) sound->Discard();
    }
    Sound_Hardware()->Tick();
    Sound_StopAll();
    Sound_DeleteAll();
    Sound_FreeSlots();
    return 0;
}
