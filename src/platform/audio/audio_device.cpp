#include "platform/audio/audio_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;
bool g_loopback = false;
bool g_alut = false;
LPALCRENDERSAMPLESSOFT g_render = nullptr;

// The older sound layer takes four sources per sound beside the engine's
// pool, so the context asks for far more than OpenAL's default 256.
constexpr ALCint kMonoSources = 4096;

// The open started ahead of its first use (see AudioDevice_OpenInBackground).
// Only the thread that started it joins it; the device's records above are
// the opening thread's until then.
std::thread* g_opening = nullptr;

// Set when the process is about to end: the close that follows leaves the
// device and its context to the process's end (see AudioDevice_LeaveOpen).
bool g_leaveOpen = false;
// The device and context so left, still held so that nothing counts them lost.
bool g_left = false;
ALCdevice* g_leftDevice = nullptr;
ALCcontext* g_leftContext = nullptr;

void WaitForPendingOpen() {
    if (g_opening == nullptr) return;
    g_opening->join();
    delete g_opening;
    g_opening = nullptr;
}

bool Live() {
    if (g_left) return false;
    WaitForPendingOpen();
    return g_context != nullptr;
}

ALenum SourceParam(AudioParam p) {
    switch (p) {
        case AudioParam::SourceRelative:
            return AL_SOURCE_RELATIVE;
        case AudioParam::Gain:
            return AL_GAIN;
        case AudioParam::Pitch:
            return AL_PITCH;
        case AudioParam::MaxDistance:
            return AL_MAX_DISTANCE;
        case AudioParam::ReferenceDistance:
            return AL_REFERENCE_DISTANCE;
        case AudioParam::RolloffFactor:
            return AL_ROLLOFF_FACTOR;
        case AudioParam::Position:
            return AL_POSITION;
        case AudioParam::Velocity:
            return AL_VELOCITY;
        case AudioParam::Buffer:
            return AL_BUFFER;
        case AudioParam::Looping:
            return AL_LOOPING;
        case AudioParam::SecOffset:
            return AL_SEC_OFFSET;
        case AudioParam::SampleOffset:
            return AL_SAMPLE_OFFSET;
        case AudioParam::BuffersQueued:
            return AL_BUFFERS_QUEUED;
        case AudioParam::BuffersProcessed:
            return AL_BUFFERS_PROCESSED;
        case AudioParam::State:
            return AL_SOURCE_STATE;
    }
    return AL_NONE;
}

// OpenAL Soft and the ALSA library it loads both write to standard error
// while they probe for a device; on a machine without a sound card that is a
// screen of noise for every game. Opening is done with both kept quiet (the
// caller says in its own words when no device opened); a log level the user
// set for OpenAL is kept.
class QuietAudioProbe {
public:
    QuietAudioProbe() : m_setHandler(AlsaHandlerSetter()) {
        if (std::getenv("ALSOFT_LOGLEVEL") == nullptr) setenv("ALSOFT_LOGLEVEL", "0", 0);
        if (m_setHandler != nullptr) m_setHandler(&Silent);
    }
    ~QuietAudioProbe() {
        // ALSA's own reports come back for anything after the probe.
        if (m_setHandler != nullptr) m_setHandler(nullptr);
    }
    QuietAudioProbe(const QuietAudioProbe&) = delete;
    QuietAudioProbe& operator=(const QuietAudioProbe&) = delete;

private:
    using ErrorHandlerFn = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandlerFn = int (*)(ErrorHandlerFn);
    static void Silent(const char*, int, const char*, int, const char*, ...) {}

    // Looked up once in the same library OpenAL's ALSA back end loads, so
    // the handler reaches it. The library stays loaded: OpenAL may hold it,
    // and unloading a library under running threads leaves them stale
    // thread-local records.
    static SetHandlerFn AlsaHandlerSetter() {
        static const SetHandlerFn setter = [] {
            void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
            return alsa != nullptr ? reinterpret_cast<SetHandlerFn>(dlsym(alsa, "snd_lib_error_set_handler")) : nullptr;
        }();
        return setter;
    }

    SetHandlerFn m_setHandler;
};

// ---- Choosing the back-end order ----

// The files OpenAL Soft reads its settings from, in its own order.
std::vector<std::string> ConfigFiles() {
    std::vector<std::string> files = {"/etc/openal/alsoft.conf"};
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) files.push_back(list.substr(start, end - start) + "/alsoft.conf");
        start = end + 1;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') files.push_back(std::string(home) + "/.alsoftrc");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] != '\0') {
        files.push_back(std::string(config) + "/alsoft.conf");
    } else if (home != nullptr && home[0] != '\0') {
        files.push_back(std::string(home) + "/.config/alsoft.conf");
    }
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string path(exe, static_cast<size_t>(n));
        files.push_back(path.substr(0, path.rfind('/') + 1) + "alsoft.conf");
    }
    const char* named = std::getenv("ALSOFT_CONF");
    if (named != nullptr && named[0] != '\0') files.emplace_back(named);
    return files;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A settings file that picks the back ends itself: a "drivers" list, or a
// say in whether OpenAL starts a JACK server.
bool ConfigChoosesBackends(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::string section = "general";
    while (std::getline(in, line)) {
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        if (line.front() == '[') {
            section = Trim(line.substr(1, line.find(']') - 1));
            continue;
        }
        std::string key = Trim(line.substr(0, line.find('=')));
        if ((section == "general" && key == "drivers") || (section == "jack" && key == "spawn-server")) return true;
    }
    return false;
}

// A JACK server of this user may be running: a server is named, or one's
// sockets are in /dev/shm (jack_NAME_UID_0 for JACK 2, jack-UID/ for JACK 1).
bool JackServerRunning() {
    if (std::getenv("JACK_DEFAULT_SERVER") != nullptr) return true;
    const std::string uid = std::to_string(getuid());
    struct stat st;
    if (stat(("/dev/shm/jack-" + uid).c_str(), &st) == 0) return true;
    const std::string suffix = "_" + uid + "_0";
    bool found = false;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.compare(0, 5, "jack_") == 0 && name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                found = true;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

// OpenAL Soft tries JACK first: without a JACK server that costs a client
// start with its retries before the sound servers anyone has are asked.
// Where neither the user nor a settings file picked the back ends and no
// JACK server runs, the sound servers go first and everything else follows
// in OpenAL's own order, so the device found is the one it would have found.
void ChooseBackendOrder() {
    if (std::getenv("ALSOFT_DRIVERS") != nullptr || JackServerRunning()) return;
    for (const std::string& file : ConfigFiles()) {
        if (ConfigChoosesBackends(file)) return;
    }
    setenv("ALSOFT_DRIVERS", "pulse,alsa,", 0);
}

bool StartContext(const ALCint* attributes) {
    g_context = alcCreateContext(g_device, attributes);
    if (g_context == nullptr || alcMakeContextCurrent(g_context) != ALC_TRUE) {
        if (g_context != nullptr) alcDestroyContext(g_context);
        g_context = nullptr;
        alcCloseDevice(g_device);
        g_device = nullptr;
        return false;
    }
    g_alut = alutInitWithoutContext(nullptr, nullptr) == AL_TRUE;
    return true;
}

bool OpenDefault() {
    if (g_device != nullptr) return true;
    {
        QuietAudioProbe quiet;
        g_device = alcOpenDevice(nullptr);
    }
    if (g_device == nullptr) return false;
    const ALCint attributes[] = {ALC_MONO_SOURCES, kMonoSources, 0};
    g_loopback = false;
    return StartContext(attributes);
}

// Destroying the context joins its event thread and stopping the device
// joins its mixer thread, which sleeps up to one mixing period first; at the
// process's end that only hands back what the end takes anyway. The sources
// are stopped and deleted by then, and the listener falls silent from the
// next mix on, so nothing more is heard. An open still under way is left to
// run out with the process.
void LeaveToProcessEnd() {
    if (g_left) return;
    g_left = true;
    if (g_opening != nullptr) {
        // The device's records are the opening thread's until it ends.
        g_opening->detach();
        delete g_opening;
        g_opening = nullptr;
        return;
    }
    if (g_context != nullptr) alListenerf(AL_GAIN, 0.0f);
    g_leftDevice = g_device;
    g_leftContext = g_context;
    g_device = nullptr;
    g_context = nullptr;
}

}  // namespace

void AudioDevice_OpenInBackground() {
    if (g_opening != nullptr || g_device != nullptr) return;
    // The environment is only changed here, on the caller's thread: other
    // threads read it while the device opens.
    if (std::getenv("ALSOFT_LOGLEVEL") == nullptr) setenv("ALSOFT_LOGLEVEL", "0", 0);
    ChooseBackendOrder();
    g_opening = new std::thread([] { OpenDefault(); });
}

bool AudioDevice_Open() {
    WaitForPendingOpen();
    if (g_device == nullptr) ChooseBackendOrder();
    return OpenDefault();
}

bool AudioDevice_OpenLoopback(int sampleRate) {
    WaitForPendingOpen();
    if (g_device != nullptr) return false;
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    g_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (open == nullptr || g_render == nullptr) return false;
    g_device = open(nullptr);
    if (g_device == nullptr) return false;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,           ALC_FREQUENCY,   sampleRate,
                                 ALC_MONO_SOURCES,         kMonoSources,    0};
    g_loopback = true;
    return StartContext(attributes);
}

bool AudioDevice_Render(float* out, int frames) {
    WaitForPendingOpen();
    if (!g_loopback || g_device == nullptr || frames < 0) return false;
    g_render(g_device, out, frames);
    return true;
}

void AudioDevice_LeaveOpen() {
    g_leaveOpen = true;
}

void AudioDevice_Close() {
    if (g_leaveOpen) {
        LeaveToProcessEnd();
        return;
    }
    WaitForPendingOpen();
    if (g_alut) alutExit();
    g_alut = false;
    if (g_context != nullptr) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(g_context);
    }
    g_context = nullptr;
    if (g_device != nullptr) alcCloseDevice(g_device);
    g_device = nullptr;
    g_loopback = false;
}

bool AudioDevice_IsOpen() {
    return Live();
}
bool AudioDevice_IsLoopback() {
    return Live() && g_loopback;
}

int AudioAL_GetError() {
    return Live() ? static_cast<int>(alGetError()) : 0;
}

const char* AudioAL_ErrorText(int error) {
    const ALchar* text = Live() ? alGetString(static_cast<ALenum>(error)) : nullptr;
    return text != nullptr ? text : "";
}

int AudioAL_GenSources(int n, uint32_t* names, int* wholeError) {
    if (wholeError != nullptr) *wholeError = 0;
    if (!Live() || n <= 0) return 0;
    alGetError();
    std::vector<ALuint> made(static_cast<size_t>(n), 0);
    alGenSources(n, made.data());
    ALenum error = alGetError();
    if (error == AL_NO_ERROR) {
        for (int i = 0; i < n; ++i)
            names[i] = made[static_cast<size_t>(i)];
        return n;
    }
    if (wholeError != nullptr) *wholeError = error;
    int count = 0;
    while (count < n) {
        ALuint one = 0;
        alGenSources(1, &one);
        if (alGetError() != AL_NO_ERROR) break;
        names[count++] = one;
    }
    return count;
}

void AudioAL_DeleteSources(int n, const uint32_t* names) {
    if (!Live() || n <= 0) return;
    alDeleteSources(n, names);
}

void AudioAL_SourceF(uint32_t source, AudioParam param, float value) {
    if (Live()) alSourcef(source, SourceParam(param), value);
}

void AudioAL_Source3F(uint32_t source, AudioParam param, float x, float y, float z) {
    if (Live()) alSource3f(source, SourceParam(param), x, y, z);
}

void AudioAL_SourceI(uint32_t source, AudioParam param, int32_t value) {
    if (Live()) alSourcei(source, SourceParam(param), value);
}

float AudioAL_GetSourceF(uint32_t source, AudioParam param) {
    ALfloat value = 0.0f;
    if (Live()) alGetSourcef(source, SourceParam(param), &value);
    return value;
}

int32_t AudioAL_GetSourceI(uint32_t source, AudioParam param) {
    ALint value = 0;
    if (Live()) alGetSourcei(source, SourceParam(param), &value);
    return value;
}

AudioSourceState AudioAL_GetSourceState(uint32_t source) {
    switch (AudioAL_GetSourceI(source, AudioParam::State)) {
        case AL_PLAYING:
            return AudioSourceState::Playing;
        case AL_PAUSED:
            return AudioSourceState::Paused;
        case AL_STOPPED:
            return AudioSourceState::Stopped;
        default:
            return AudioSourceState::Initial;
    }
}

void AudioAL_Play(uint32_t source) {
    if (Live()) alSourcePlay(source);
}
void AudioAL_Stop(uint32_t source) {
    if (Live()) alSourceStop(source);
}
void AudioAL_Pause(uint32_t source) {
    if (Live()) alSourcePause(source);
}

bool AudioAL_BufferFromWav(const uint8_t* bytes, size_t length, uint32_t* buffer, int* alutError, int* alError) {
    *alutError = 0;
    *alError = 0;
    if (!Live() || !g_alut || bytes == nullptr || length > 0x7fffffffu) {
        *alutError = ALUT_ERROR_INVALID_OPERATION;
        return false;
    }
    alGetError();
    ALuint made = alutCreateBufferFromFileImage(bytes, static_cast<ALsizei>(length));
    *alutError = alutGetError();
    *alError = alGetError();
    if (*alutError != ALUT_ERROR_NO_ERROR || *alError != AL_NO_ERROR || made == AL_NONE) {
        if (made != AL_NONE && alIsBuffer(made)) alDeleteBuffers(1, &made);
        if (*alutError == ALUT_ERROR_NO_ERROR && *alError == AL_NO_ERROR) *alutError = ALUT_ERROR_INVALID_VALUE;
        return false;
    }
    *buffer = made;
    return true;
}

const char* AudioAL_UtilityErrorText(int error) {
    return alutGetErrorString(error);
}

bool AudioAL_BufferFromPcm16(const int16_t* samples, size_t frames, int channels, int rate, uint32_t* buffer) {
    if (!Live() || (channels != 1 && channels != 2) || frames * static_cast<size_t>(channels) * 2 > 0x7fffffffu)
        return false;
    alGetError();
    ALuint made = 0;
    alGenBuffers(1, &made);
    if (alGetError() != AL_NO_ERROR) return false;
    alBufferData(made, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples,
                 static_cast<ALsizei>(frames * static_cast<size_t>(channels) * 2), rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &made);
        return false;
    }
    *buffer = made;
    return true;
}

bool AudioAL_IsBuffer(uint32_t buffer) {
    return Live() && buffer != 0 && alIsBuffer(buffer) == AL_TRUE;
}

void AudioAL_DeleteBuffer(uint32_t buffer) {
    if (AudioAL_IsBuffer(buffer)) alDeleteBuffers(1, &buffer);
}

bool AudioAL_GenBuffers(int n, uint32_t* names) {
    if (!Live() || n <= 0) return false;
    alGenBuffers(n, names);
    for (int i = 0; i < n; ++i) {
        if (names[i] == 0 || alIsBuffer(names[i]) != AL_TRUE) return false;
    }
    return true;
}

void AudioAL_DeleteBuffers(int n, const uint32_t* names) {
    if (Live() && n > 0) alDeleteBuffers(n, names);
}

void AudioAL_BufferData(uint32_t buffer, int channels, const void* samples, size_t bytes, int rate) {
    if (!Live() || bytes > 0x7fffffffu) return;
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples, static_cast<ALsizei>(bytes),
                 rate);
}

void AudioAL_QueueBuffers(uint32_t source, int n, const uint32_t* names) {
    if (Live() && n > 0) alSourceQueueBuffers(source, n, names);
}

void AudioAL_UnqueueBuffers(uint32_t source, int n, uint32_t* names) {
    if (Live() && n > 0) alSourceUnqueueBuffers(source, n, names);
}

int32_t AudioAL_GetBufferI(uint32_t buffer, AudioBufferParam param) {
    if (!Live()) return 0;
    ALenum name = AL_SIZE;
    switch (param) {
        case AudioBufferParam::Size:
            name = AL_SIZE;
            break;
        case AudioBufferParam::Bits:
            name = AL_BITS;
            break;
        case AudioBufferParam::Channels:
            name = AL_CHANNELS;
            break;
        case AudioBufferParam::Frequency:
            name = AL_FREQUENCY;
            break;
    }
    ALint value = 0;
    alGetBufferi(buffer, name, &value);
    return value;
}

void AudioAL_Listener3F(AudioParam param, float x, float y, float z) {
    if (Live()) alListener3f(SourceParam(param), x, y, z);
}

void AudioAL_ListenerOrientation(const float values[6]) {
    if (Live()) alListenerfv(AL_ORIENTATION, values);
}

void AudioAL_ListenerGain(float gain) {
    if (Live()) alListenerf(AL_GAIN, gain);
}

float AudioAL_GetListenerGain() {
    ALfloat gain = 0.0f;
    if (Live()) alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void AudioAL_SetDistanceModel(AudioDistanceModel model) {
    if (!Live()) return;
    static const ALenum kModels[] = {AL_NONE,
                                     AL_INVERSE_DISTANCE,
                                     AL_INVERSE_DISTANCE_CLAMPED,
                                     AL_LINEAR_DISTANCE,
                                     AL_LINEAR_DISTANCE_CLAMPED,
                                     AL_EXPONENT_DISTANCE,
                                     AL_EXPONENT_DISTANCE_CLAMPED};
    alDistanceModel(kModels[static_cast<int>(model)]);
}

AudioDistanceModel AudioAL_GetDistanceModel() {
    if (!Live()) return AudioDistanceModel::Inverse;
    switch (alGetInteger(AL_DISTANCE_MODEL)) {
        case AL_NONE:
            return AudioDistanceModel::None;
        case AL_INVERSE_DISTANCE_CLAMPED:
            return AudioDistanceModel::InverseClamped;
        case AL_LINEAR_DISTANCE:
            return AudioDistanceModel::Linear;
        case AL_LINEAR_DISTANCE_CLAMPED:
            return AudioDistanceModel::LinearClamped;
        case AL_EXPONENT_DISTANCE:
            return AudioDistanceModel::Exponent;
        case AL_EXPONENT_DISTANCE_CLAMPED:
            return AudioDistanceModel::ExponentClamped;
        default:
            return AudioDistanceModel::Inverse;
    }
}

// ---- Capture ----

namespace {

struct CaptureSlot {
    ALCdevice* device = nullptr;
    ALCint ringSamples = 0;
};
std::vector<CaptureSlot> g_captures;
std::vector<std::string>* g_captureNames = nullptr;

void ReadCaptureNames() {
    WaitForPendingOpen();
    if (g_captureNames == nullptr) g_captureNames = new std::vector<std::string>();
    g_captureNames->clear();
    const ALCchar* list = nullptr;
    {
        QuietAudioProbe quiet;
        list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    }
    while (list != nullptr && *list != '\0') {
        g_captureNames->emplace_back(list);
        list += g_captureNames->back().size() + 1;
    }
}

int AlCaptureCount() {
    ReadCaptureNames();
    return static_cast<int>(g_captureNames->size());
}

const char* AlCaptureName(int index) {
    if (g_captureNames == nullptr) ReadCaptureNames();
    if (index < 0 || static_cast<size_t>(index) >= g_captureNames->size()) return nullptr;
    return (*g_captureNames)[static_cast<size_t>(index)].c_str();
}

int AlCaptureOpen(int index, int sampleRate) {
    const char* name = AlCaptureName(index);
    if (name == nullptr) return -1;
    if (sampleRate <= 0 || sampleRate > 192000) return -1;
    // Two seconds of samples: a game that misses a few frames loses nothing.
    ALCint ring = sampleRate * 2;
    ALCdevice* device = nullptr;
    {
        QuietAudioProbe quiet;
        device = alcCaptureOpenDevice(name, static_cast<ALCuint>(sampleRate), AL_FORMAT_MONO16, ring);
    }
    if (device == nullptr) return -1;
    for (size_t i = 0; i < g_captures.size(); ++i) {
        if (g_captures[i].device == nullptr) {
            g_captures[i] = CaptureSlot{device, ring};
            return static_cast<int>(i);
        }
    }
    g_captures.push_back(CaptureSlot{device, ring});
    return static_cast<int>(g_captures.size() - 1);
}

ALCdevice* CaptureDevice(int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= g_captures.size()) return nullptr;
    return g_captures[static_cast<size_t>(handle)].device;
}

void AlCaptureStart(int handle) {
    if (ALCdevice* d = CaptureDevice(handle)) alcCaptureStart(d);
}
void AlCaptureStop(int handle) {
    if (ALCdevice* d = CaptureDevice(handle)) alcCaptureStop(d);
}
void AlCaptureClose(int handle) {
    if (ALCdevice* d = CaptureDevice(handle)) {
        alcCaptureCloseDevice(d);
        g_captures[static_cast<size_t>(handle)].device = nullptr;
    }
}
int AlCaptureAvailable(int handle) {
    ALCint count = 0;
    ALCdevice* d = CaptureDevice(handle);
    if (d == nullptr) return 0;
    alcGetIntegerv(d, ALC_CAPTURE_SAMPLES, 1, &count);
    // Some back ends (ALSA's null device) claim far more than the ring can
    // hold; no more than the ring is ever waiting.
    ALCint ring = g_captures[static_cast<size_t>(handle)].ringSamples;
    if (count > ring) count = ring;
    return count < 0 ? 0 : count;
}
int AlCaptureRead(int handle, int16_t* out, int max) {
    ALCdevice* d = CaptureDevice(handle);
    if (d == nullptr || max <= 0) return 0;
    int count = AlCaptureAvailable(handle);
    if (count > max) count = max;
    if (count > 0) alcCaptureSamples(d, out, count);
    return count;
}

AudioCaptureBackend g_backend = AudioCapture_OpenALBackend();

}  // namespace

AudioCaptureBackend AudioCapture_OpenALBackend() {
    AudioCaptureBackend b;
    b.deviceCount = AlCaptureCount;
    b.deviceName = AlCaptureName;
    b.open = AlCaptureOpen;
    b.start = AlCaptureStart;
    b.stop = AlCaptureStop;
    b.close = AlCaptureClose;
    b.available = AlCaptureAvailable;
    b.read = AlCaptureRead;
    return b;
}

AudioCaptureBackend AudioCapture_SetBackend(const AudioCaptureBackend& backend) {
    AudioCaptureBackend old = g_backend;
    g_backend = backend;
    return old;
}

const AudioCaptureBackend& AudioCapture_Backend() {
    return g_backend;
}
