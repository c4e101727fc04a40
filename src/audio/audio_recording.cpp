/*
 * Captures sound from recording devices through the platform's capture backend and passes it to
 * the game in buffers. Audio_GetRecorderCount must run first, since it fills the name list against
 * which the other calls check device numbers. Audio_StartRecording opens a channel for a device,
 * Audio_RecordingTick delivers what has gathered in each channel, and Audio_StopRecording closes
 * it. Backend functions may be absent, so each one is tested before it is called.
 */
#include "audio/audio_recording.h"

#include <algorithm>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_index.h"
#include "platform/audio/audio_device.h"
#include "runner/async_request.h"

namespace {

// One open capture device. It is made when recording starts and deleted when it stops.
struct Channel {
    int32_t sampleRate = 0;
    std::string device;
    bool recording = false;
    int handle = -1;
};

// Device numbers are positions in this list, as last read.
std::vector<std::string> g_names;
// Channel numbers are positions here. A closed channel leaves a null slot for reuse instead of
// being erased, so the other numbers stay valid.
std::vector<Channel*> g_channels;

// buffer_s16 and audio_mono, as the game's buffers and sounds name them.
constexpr int32_t kSigned16 = 4;
constexpr int32_t kMono = 0;
constexpr int32_t kFastBuffer = 3;
// One event never carries more than the device can hold, whatever it claims.
constexpr int32_t kMaxDelivery = AUDIO_RECORDING_RING;

Channel* ChannelAt(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_channels.size()) return nullptr;
    return g_channels[static_cast<size_t>(index)];
}

// Stops the device before closing it, then frees the record. The caller must clear the table slot.
void CloseChannel(Channel* c) {
    const AudioCaptureBackend& b = AudioCapture_Backend();
    if (c->handle >= 0) {
        if (b.stop != nullptr) b.stop(c->handle);
        if (b.close != nullptr) b.close(c->handle);
    }
    delete c;
}

// Does nothing until enough samples wait; they stay in the device and are counted again at the
// next tick.
void Deliver(int32_t index, Channel* c) {
    const AudioCaptureBackend& b = AudioCapture_Backend();
    if (b.available == nullptr || b.read == nullptr) return;
    int32_t n = std::min(b.available(c->handle), kMaxDelivery);
    // The wait must be more than a tenth of a second: at 16,000 Hz, 1600 samples are still held
    // back and 1601 go out.
    if (n <= 0 || static_cast<float>(n) / static_cast<float>(c->sampleRate) <= 0.1f) return;
    // Two bytes per sample, so 1601 samples need 3202 bytes.
    int32_t buffer = Buffer_Create(n * 2, kFastBuffer, 0);
    IBuffer* game = Buffer_Get(buffer);
    if (game == nullptr || game->Data() == nullptr) return;
    int32_t read = b.read(c->handle, reinterpret_cast<int16_t*>(game->Data()), n);
    // The backend's result is kept between 0 and n, so a negative or too large count cannot mark
    // more bytes as written than the buffer was made for.
    read = std::clamp(read, 0, n);
    game->NoteWritten(static_cast<int64_t>(read) * 2);
    const char* none = nullptr;
    // Each key is followed by a number and a string, the string being null for numeric values. The
    // length is given in bytes, not samples.
    int32_t map =
        DS_CreateMapFromPairs(3, "buffer_id", static_cast<double>(buffer), none, "channel_index",
                              static_cast<double>(index), none, "data_len", static_cast<double>(read * 2), none);
    Async_PostEventWithBuffer(map, buffer, AUDIO_RECORDING_EVENT);
}

}  // namespace

int32_t Audio_GetRecorderCount() {
    g_names.clear();
    const AudioCaptureBackend& b = AudioCapture_Backend();
    int count = b.deviceCount != nullptr ? b.deviceCount() : 0;
    for (int i = 0; i < count; ++i) {
        const char* name = b.deviceName != nullptr ? b.deviceName(i) : nullptr;
        // A device without a name still takes a place as an empty string, so that positions keep
        // matching the backend's numbers.
        g_names.emplace_back(name != nullptr ? name : "");
    }
    return static_cast<int32_t>(g_names.size());
}

int32_t Audio_GetRecorderInfo(int32_t device) {
    int32_t count = static_cast<int32_t>(g_names.size());
    // A number equal to the count gets past this test and is caught by the next, which compares it
    // before reading the list.
    if (device < 0 || device > count) {
        DebugConsole->Output("audio_get_recorder_info: device %d not available\n", device);
        return -1;
    }
    if (device == count || g_names[static_cast<size_t>(device)].empty()) {
        DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", device);
        return -1;
    }
    const char* none = nullptr;
    return DS_CreateMapFromPairs(5, "name", 0.0, g_names[static_cast<size_t>(device)].c_str(), "index",
                                 static_cast<double>(device), none, "data_format", static_cast<double>(kSigned16), none,
                                 "sample_rate", static_cast<double>(AUDIO_RECORDING_RATE), none, "channels",
                                 static_cast<double>(kMono), none);
}

int32_t Audio_StartRecording(int32_t device) {
    int32_t count = static_cast<int32_t>(g_names.size());
    if (device < 0 || device > count) {
        DebugConsole->Output("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    // The list ends in an empty name, so the device at its own length has none.
    if (device == count || g_names[static_cast<size_t>(device)].empty()) {
        DebugConsole->Output("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    const std::string& name = g_names[static_cast<size_t>(device)];
    const AudioCaptureBackend& b = AudioCapture_Backend();
    int32_t index = -1;
    // Looks for the device by name, not number, because the list may have been read again since
    // the channel was opened and the numbers may have moved.
    for (size_t i = 0; i < g_channels.size(); ++i)
        if (g_channels[i] != nullptr && g_channels[i]->device == name) index = static_cast<int32_t>(i);
    if (index < 0) {
        // Takes the first empty slot, or adds one. If the device then fails to open, the slot just
        // stays null for a later call.
        for (size_t i = 0; i < g_channels.size() && index < 0; ++i)
            if (g_channels[i] == nullptr) index = static_cast<int32_t>(i);
        if (index < 0) {
            g_channels.push_back(nullptr);
            index = static_cast<int32_t>(g_channels.size() - 1);
        }
        int handle = b.open != nullptr ? b.open(device, AUDIO_RECORDING_RATE) : -1;
        Audio_CheckError("alcCaptureOpenDevice");
        if (handle < 0) {
            DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            return -1;
        }
        auto* c = new Channel();
        c->sampleRate = AUDIO_RECORDING_RATE;
        c->device = name;
        c->handle = handle;
        g_channels[static_cast<size_t>(index)] = c;
    } else if (g_channels[static_cast<size_t>(index)]->recording) {
        DebugConsole->Output("audio_start_recording: device %d already recording\n", device);
        return -1;
    }
    Channel* c = g_channels[static_cast<size_t>(index)];
    if (b.start != nullptr) b.start(c->handle);
    Audio_CheckError("alcCaptureStart");
    c->recording = true;
    return index;
}

// Clears the slot before closing, so the number may be given to a later recording. Samples not yet
// delivered are dropped with the channel.
int32_t Audio_StopRecording(int32_t channel) {
    Channel* c = ChannelAt(channel);
    if (c == nullptr || !c->recording) {
        DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", channel);
        return -1;
    }
    g_channels[static_cast<size_t>(channel)] = nullptr;
    CloseChannel(c);
    return 0;
}

void Audio_RecordingTick() {
    for (size_t i = 0; i < g_channels.size(); ++i) {
        Channel* c = g_channels[i];
        if (c != nullptr && c->recording) Deliver(static_cast<int32_t>(i), c);
    }
}

int Recording_ChannelCount() {
    int n = 0;
    // Counts open channels, not slots: a table of two channels with an empty slot between them
    // gives 2.
    for (Channel* c : g_channels)
        n += c != nullptr ? 1 : 0;
    return n;
}

void Recording_FreeAll() {
    // Taken by reference so that each slot is really set to null.
    for (Channel*& c : g_channels) {
        if (c != nullptr) CloseChannel(c);
        c = nullptr;
    }
    g_channels.clear();
    g_names.clear();
}

void Recording_InstallHooks() {
    AudioEngineHooks h = Audio_Hooks();
    h.recordingTick = Audio_RecordingTick;
    Audio_SetHooks(h);
}
