// Tremor over arbitrary bytes through the memory-stream callbacks: open,
// read the length, decode a few blocks looping (wrapping with ov_raw_seek),
// then seek by time and decode again.
#include <tremor/ivorbisfile.h>

#include <cstddef>
#include <cstdint>

#include "audio/ogg_audio.h"
#include "audio/sound_asset.h"

namespace {

class QuietLog : public COggLog {
public:
    void Log(const char*, ...) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSoundAsset sound;
    sound.compressed = true;
    sound.compressedData = data;
    sound.compressedSize = static_cast<uint32_t>(size);
    SOggChannel channel;
    channel.sound = &sound;
    channel.block = new uint8_t[2 * static_cast<size_t>(OGG_HALF_BYTES)];
    QuietLog log;
    if (Ogg_OpenStream(&channel, &log)) {
        channel.state = OGG_LOOPING;
        (void)ov_pcm_total(channel.decoder, -1);
        const uint8_t* out = nullptr;
        for (int i = 0; i < 4; ++i) {
            if (Ogg_DecodeHalf(&channel, true, &log, &out) <= 0) break;
        }
        ov_time_seek(channel.decoder, 10);
        (void)Ogg_DecodeHalf(&channel, false, &log, &out);
    }
    Ogg_FreeChannel(&channel);
    return 0;
}
