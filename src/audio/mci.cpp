/*
 * Turns text commands into actions on named media devices and writes a short text reply.
 * Mci_SendString locks the shared State and hands the string to Interpret, which splits it into
 * words, looks up the device and passes the rest as Args to a Do function. A CD command goes on to
 * the installed drive, while an MP3 file has an Mp3Device whose own thread keeps a queue of
 * decoded buffers filled. The State mutex puts commands in sequence; each player's m_mutex divides
 * its decoder and queue between commands and that thread. Commands count in milliseconds, the
 * player in sample frames.
 */
#include "audio/mci.h"

#include <mpg123.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/worker_pause.h"
#include "platform/audio/audio_device.h"

namespace {

// Counts characters without the terminator, so a caller's buffer of 256 bytes holds the longest
// reply.
constexpr size_t kReplyLimit = 255;

// Indexed directly by MciError, so the texts must stay in the order of the enum.
const char* const kErrorTexts[MCI_ERR_COUNT] = {
    "",
    "The command is empty.",
    "The command word is not known.",
    "A quoted name has no closing quote.",
    "The command names no device.",
    "No open device has that name or alias.",
    "Only \"type mpegvideo\" files and cdaudio can be opened.",
    "The alias is already in use.",
    "The file cannot be found or is not a regular file.",
    "The file cannot be decoded as MP3 audio.",
    "No audio voice is free for the file.",
    "There is no CD audio drive.",
    "The command has a keyword this device does not know.",
    "A keyword is missing its value.",
    "A value is not a valid number or position.",
    "A position or track is out of range.",
    "There is no disc in the drive.",
    "The device cannot do that.",
};

// Changes ASCII letters only, so the result does not depend on the locale and other bytes of a
// UTF-8 name stay as they are.
std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A quote has meaning only at the start of a word: "a b"c gives the two words a b and c, while x"y
// stays one word. An empty pair of quotes gives an empty word. On a missing closing quote the
// words found so far remain in the vector.
bool Tokenise(const char* text, std::vector<std::string>* words) {
    const char* p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p) break;
        std::string word;
        if (*p == '"') {
            ++p;
            const char* end = strchr(p, '"');
            if (!end) return false;
            word.assign(p, end);
            p = end + 1;
        } else {
            while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
                word.push_back(*p++);
        }
        words->push_back(word);
    }
    return true;
}

bool ParseInt(const std::string& s, int* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    // *end catches trailing text such as "12x", errno a value too big for long, and INT_MAX one
    // that fits only a wider long. On failure *out keeps its old value.
    if (*end || errno || v < 0 || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

// The words after the device name, with "wait" and "notify" dropped.
struct Args {
    std::vector<std::string> words;
    // Index of the next unread word. It only moves forward, and a handler has used up its command
    // once Done() holds.
    size_t at = 0;
    bool Done() const { return at >= words.size(); }
    // The end of the words and a quoted empty word both give an empty string here; Done() tells
    // them apart.
    std::string Peek() const { return Done() ? std::string() : Lower(words[at]); }
    bool Take(const char* word) {
        if (Peek() == word) {
            ++at;
            return true;
        }
        return false;
    }
    // Hands over the next word in its original case, which file names and aliases need. It takes
    // whatever follows, even a keyword: in "type alias x" the type becomes "alias".
    bool Value(std::string* out) {
        if (Done()) return false;
        *out = words[at++];
        return true;
    }
};

void SetReply(std::string* reply, const std::string& text) {
    *reply = text;
}

// ---- MP3 ----

constexpr int kMp3Buffers = 4;
// At 44100 Hz a chunk lasts about 186 ms, so four queued buffers cover roughly 743 ms in which the
// worker may be late.
constexpr size_t kMp3ChunkFrames = 8192;

// Streams one file through one source. Methods ending in Locked expect m_mutex to be held by the
// caller. Open runs once per object; when it fails halfway, the destructor's Close releases what
// was already acquired.
class Mp3Device {
public:
    ~Mp3Device() { Close(); }

    int Open(const std::string& path) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return MCI_ERR_NOT_A_FILE;
        // The library is initialised once per process, before the first handle is made, however
        // many files are opened.
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        int err = MPG123_OK;
        m_handle = mpg123_new(nullptr, &err);
        if (!m_handle) return MCI_ERR_BAD_MP3;
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        if (mpg123_open(m_handle, path.c_str()) != MPG123_OK) return MCI_ERR_BAD_MP3;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
            (channels != 1 && channels != 2))
            return MCI_ERR_BAD_MP3;
        // Drops the other output formats and allows just the file's own rate and channels in
        // 16-bit form, because m_samples and the byte counts in DecodeChunkLocked assume two bytes
        // per sample.
        mpg123_format_none(m_handle);
        if (mpg123_format(m_handle, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return MCI_ERR_BAD_MP3;
        // Parses the whole file so that the length below is counted and not estimated, which
        // matters for files of variable bit rate. The length bounds later positions and ends
        // playback.
        mpg123_scan(m_handle);
        off_t frames = mpg123_length(m_handle);
        if (frames <= 0) return MCI_ERR_BAD_MP3;
        m_rate = static_cast<int>(rate);
        m_channels = channels;
        m_lengthFrames = static_cast<int64_t>(frames);
        int wholeError = 0;
        if (AudioAL_GenSources(1, &m_source, &wholeError) != 1) return MCI_ERR_NO_VOICE;
        // Each flag is set as soon as its resource exists, so Close frees exactly what was
        // obtained.
        m_haveSource = true;
        // Clears an older error, so that the check on the next line tells only about these
        // buffers.
        AudioAL_GetError();
        if (!AudioAL_GenBuffers(kMp3Buffers, m_buffers) || AudioAL_GetError() != 0) return MCI_ERR_NO_VOICE;
        m_haveBuffers = true;
        // Places the source relative to the listener, so that moving the listener does not pan or
        // fade the music.
        AudioAL_SourceI(m_source, AudioParam::SourceRelative, 1);
        AudioAL_SourceF(m_source, AudioParam::Gain, 1.0f);
        m_samples.resize(kMp3ChunkFrames * static_cast<size_t>(m_channels));
        // Started last, when the fields the worker reads are set. The mode is still Stopped, so it
        // idles until Play.
        m_thread = std::thread([this] { Worker(); });
        return MCI_OK;
    }

    // The order matters: the worker is joined first because it uses the source and the decoder,
    // and the buffers are detached before deletion because OpenAL refuses to delete a buffer still
    // attached to a source. m_quit is set before Wake so that the woken worker sees it.
    void Close() {
        if (m_thread.joinable()) {
            m_quit = true;
            m_pause.Wake();
            m_thread.join();
        }
        if (m_haveSource) {
            AudioAL_Stop(m_source);
            AudioAL_SourceI(m_source, AudioParam::Buffer, 0);
            AudioAL_DeleteSources(1, &m_source);
            m_haveSource = false;
        }
        if (m_haveBuffers) {
            AudioAL_DeleteBuffers(kMp3Buffers, m_buffers);
            m_haveBuffers = false;
        }
        if (m_handle) {
            mpg123_delete(m_handle);
            m_handle = nullptr;
        }
    }

    // Needs no lock, as rate and length do not change after Open. 441000 frames at 44100 Hz give
    // 10000 ms.
    int64_t LengthMs() const { return m_lengthFrames * 1000 / m_rate; }

    // A negative position means that the command did not give it. Paused playback continues in
    // place only if neither a position nor repeat is given; otherwise the queue is rebuilt from
    // the starting frame.
    int Play(int64_t fromMs, int64_t toMs, bool repeat) {
        std::lock_guard<std::mutex> lock(m_mutex);
        int64_t length = LengthMs();
        if (fromMs > length || toMs > length || (fromMs >= 0 && toMs >= 0 && toMs < fromMs))
            return MCI_ERR_OUT_OF_RANGE;
        if (fromMs < 0 && m_mode == Mode::Paused && toMs < 0 && !repeat) {
            AudioAL_Play(m_source);
            m_mode = Mode::Playing;
            return MCI_OK;
        }
        int64_t start = fromMs >= 0 ? FramesOf(fromMs) : CurrentFrameLocked();
        // A plain play after the file has run out begins again at the top, whereas an explicit
        // "from" at the very end is kept and ends at once.
        if (start >= m_lengthFrames && fromMs < 0) start = 0;
        m_endFrame = toMs >= 0 ? FramesOf(toMs) : m_lengthFrames;
        // Repeating returns to where this play began, not to the start of the file.
        m_loopFrame = start;
        m_repeat = repeat;
        RestartAtLocked(start);
        m_mode = Mode::Playing;
        // Buffers must be queued before the source is started, since a source with an empty queue
        // stops immediately.
        FillLocked();
        AudioAL_Play(m_source);
        return MCI_OK;
    }

    void Stop() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The position is read before the restart, which stops the source and so loses its offset.
        // Storing it again lets a later plain play go on from the same place.
        int64_t at = CurrentFrameLocked();
        RestartAtLocked(at);
        m_mode = Mode::Stopped;
    }

    void Pause() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Source and mode change under one lock; otherwise the worker could find a paused source
        // in Playing mode and start it again.
        if (m_mode == Mode::Playing) {
            AudioAL_Pause(m_source);
            m_mode = Mode::Paused;
        }
    }

    void Resume() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mode == Mode::Paused) {
            AudioAL_Play(m_source);
            m_mode = Mode::Playing;
        }
    }

    // Leaves the player stopped at the new place, even if it was playing; the next plain play
    // starts there.
    int Seek(int64_t ms) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ms > LengthMs()) return MCI_ERR_OUT_OF_RANGE;
        RestartAtLocked(FramesOf(ms));
        m_mode = Mode::Stopped;
        return MCI_OK;
    }

    // 1000 is full gain, so 500 becomes 0.5. The caller, DoSetAudio, limits the range to 0 to
    // 1000.
    void SetVolume(int volume) {
        m_volume = volume;
        AudioAL_SourceF(m_source, AudioParam::Gain, static_cast<float>(volume) / 1000.0f);
    }
    int Volume() const { return m_volume; }

    const char* ModeText() {
        std::lock_guard<std::mutex> lock(m_mutex);
        switch (m_mode) {
            case Mode::Playing:
                return "playing";
            case Mode::Paused:
                return "paused";
            default:
                return "stopped";
        }
    }

    int64_t PositionMs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return CurrentFrameLocked() * 1000 / m_rate;
    }

private:
    enum class Mode { Stopped, Playing, Paused };

    // 1500 ms at 44100 Hz are 66150 frames. The product is made in 64 bits, and the result is
    // capped at the end of the file.
    int64_t FramesOf(int64_t ms) const { return std::min(m_lengthFrames, ms * m_rate / 1000); }

    // m_playedFrame is the file frame where the front queued piece starts, and OpenAL counts the
    // sample offset from the front of its queue. With the front at 16384 and an offset of 1000,
    // the position is 17384. ServiceLocked moves both together, so they stay in step.
    int64_t CurrentFrameLocked() {
        if (m_mode == Mode::Stopped || m_queued.empty()) return std::min(m_playedFrame, m_lengthFrames);
        int64_t offset = AudioAL_GetSourceI(m_source, AudioParam::SampleOffset);
        return std::min(m_playedFrame + std::max<int64_t>(0, offset), m_lengthFrames);
    }

    // Empties the queue and puts the decoder at frame.
    void RestartAtLocked(int64_t frame) {
        // The source has to be stopped before setting buffer 0, which detaches its whole queue.
        // After that the four buffers can be listed as free again.
        AudioAL_Stop(m_source);
        AudioAL_SourceI(m_source, AudioParam::Buffer, 0);
        m_queued.clear();
        m_free.assign(m_buffers, m_buffers + kMp3Buffers);
        mpg123_seek(m_handle, static_cast<off_t>(frame), SEEK_SET);
        m_decodeFrame = frame;
        m_playedFrame = frame;
        m_decodeDone = false;
    }

    // Decodes up to one chunk; the frames got (0 at the end of the range).
    size_t DecodeChunkLocked() {
        // m_endFrame is exclusive. With the end at 20000 and the decoder at 16384, 3616 frames are
        // left, or 14464 bytes in stereo.
        int64_t left = m_endFrame - m_decodeFrame;
        if (left <= 0) return 0;
        size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kMp3ChunkFrames)));
        size_t bytesWanted = want * static_cast<size_t>(m_channels) * 2;
        size_t got = 0;
        unsigned char* out = reinterpret_cast<unsigned char*>(m_samples.data());
        while (got < bytesWanted) {
            size_t done = 0;
            int r = mpg123_read(m_handle, out + got, bytesWanted - got, &done);
            got += done;
            // A read may return less than asked, and a format notice may carry no data, so both go
            // round again. End of file, an error or an empty success leaves the loop, and what was
            // decoded until then is still used.
            if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done > 0)) continue;
            break;
        }
        size_t frames = got / (static_cast<size_t>(m_channels) * 2);
        m_decodeFrame += static_cast<int64_t>(frames);
        return frames;
    }

    void FillLocked() {
        while (!m_free.empty() && !m_decodeDone) {
            size_t frames = DecodeChunkLocked();
            if (frames == 0) {
                // Joins the loop without a gap by queueing its first piece right after the last.
                // The comparison requires that something was decoded since the loop start; without
                // it an empty range would seek and retry forever while holding the lock.
                if (m_repeat && m_decodeFrame > m_loopFrame) {
                    mpg123_seek(m_handle, static_cast<off_t>(m_loopFrame), SEEK_SET);
                    m_decodeFrame = m_loopFrame;
                    continue;
                }
                m_decodeDone = true;
                break;
            }
            uint32_t buffer = m_free.back();
            m_free.pop_back();
            AudioAL_BufferData(buffer, m_channels, m_samples.data(), frames * static_cast<size_t>(m_channels) * 2,
                               m_rate);
            AudioAL_QueueBuffers(m_source, 1, &buffer);
            // DecodeChunkLocked has already moved m_decodeFrame past this piece, so its start is
            // found by subtracting the length.
            m_queued.push_back({buffer, static_cast<int64_t>(frames), m_decodeFrame - static_cast<int64_t>(frames)});
        }
    }

    // The lock is released before sleeping, so that commands are not held up between rounds. Only
    // Playing mode is serviced; a paused queue is left untouched.
    void Worker() {
        while (!m_quit) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_mode == Mode::Playing) ServiceLocked();
            }
            m_pause.Sleep(5);
        }
    }

    // Takes back finished buffers, refills them and keeps the source running. m_queued mirrors the
    // source's first-in, first-out queue, so its front piece is the buffer being unqueued.
    void ServiceLocked() {
        int processed = AudioAL_GetSourceI(m_source, AudioParam::BuffersProcessed);
        while (processed-- > 0 && !m_queued.empty()) {
            Piece piece = m_queued.front();
            m_queued.pop_front();
            uint32_t name = 0;
            AudioAL_UnqueueBuffers(m_source, 1, &name);
            m_free.push_back(piece.buffer);
            // The position moves to the next piece, which after a loop starts at m_loopFrame, so
            // the reported position wraps too. With nothing queued it rests at the end of the last
            // piece.
            m_playedFrame = m_queued.empty() ? piece.start + piece.frames : m_queued.front().start;
        }
        FillLocked();
        // Still empty after a refill means that the range is finished. m_playedFrame stays at its
        // end, so after "play from 0 to 1000" a plain play continues from 1000 ms.
        if (m_queued.empty()) {
            m_mode = Mode::Stopped;
            return;
        }
        // A source that used up its queue before the refill has stopped by itself and must be
        // started again.
        if (AudioAL_GetSourceState(m_source) != AudioSourceState::Playing) AudioAL_Play(m_source);
    }

    // One queued buffer, with its length in frames and the file frame of its first sample.
    struct Piece {
        uint32_t buffer;
        int64_t frames;
        int64_t start;
    };

    mpg123_handle* m_handle = nullptr;
    int m_rate = 44100;
    int m_channels = 2;
    int64_t m_lengthFrames = 0;
    uint32_t m_source = 0;
    uint32_t m_buffers[kMp3Buffers] = {};
    bool m_haveSource = false;
    bool m_haveBuffers = false;
    int m_volume = 1000;

    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    WorkerPause m_pause;
    Mode m_mode = Mode::Stopped;
    bool m_repeat = false;
    // Set when the range has no more data; RestartAtLocked clears it. It keeps FillLocked from
    // asking the decoder again on each round.
    bool m_decodeDone = true;
    // The next frame the decoder will deliver. It runs ahead of m_playedFrame by what is queued.
    int64_t m_decodeFrame = 0;
    int64_t m_playedFrame = 0;
    int64_t m_endFrame = 0;
    int64_t m_loopFrame = 0;
    std::deque<Piece> m_queued;
    // From the first restart on, each of the four buffers is either here or in m_queued.
    std::vector<uint32_t> m_free;
    std::vector<int16_t> m_samples;
};

// ---- Devices ----

enum class TimeFormat { Milliseconds, Tmsf };

// Either cd is true or mp3 is set, and handlers choose their branch by that. Destroying a Device
// closes its player and waits for the thread.
struct Device {
    std::string name;  // the alias, or the device or file name
    bool cd = false;
    TimeFormat format = TimeFormat::Milliseconds;
    std::unique_ptr<Mp3Device> mp3;
};

// The public functions that use this hold the mutex throughout, and the helpers rely on that
// without locking. The drive and the recorder's user pointer are borrowed.
struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<Device>> devices;
    MciCdDrive* drive = nullptr;
    MciRecorder recorder = nullptr;
    void* recorderUser = nullptr;
};

State& Mci() {
    static State state;
    return state;
}

Device* FindDevice(const std::string& name) {
    std::string key = Lower(name);
    // The pointer returned stays valid while the list grows, as the devices are held by
    // unique_ptr, but not after that device is erased.
    for (auto& d : Mci().devices)
        if (Lower(d->name) == key) return d.get();
    return nullptr;
}

// "t[:m[:s[:f]]]" in TMSF, or a plain count in milliseconds, to milliseconds
// from the start of the medium.
int ParsePosition(const Device& dev, const std::string& text, int64_t* ms) {
    if (dev.format == TimeFormat::Milliseconds) {
        int v = 0;
        if (!ParseInt(text, &v)) return MCI_ERR_BAD_NUMBER;
        *ms = v;
        return MCI_OK;
    }
    int parts[4] = {0, 0, 0, 0};
    int count = 0;
    size_t start = 0;
    while (true) {
        size_t colon = text.find(':', start);
        std::string piece = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // The count test comes first, so a fifth part is refused before it could be written past
        // the array. An empty part, as in "1::5", fails in ParseInt.
        if (count == 4 || !ParseInt(piece, &parts[count])) return MCI_ERR_BAD_NUMBER;
        ++count;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // DoSet allows TMSF only on a CD device, and Interpret turns such a device away without a
    // drive, so the pointer is set here.
    MciCdDrive* drive = Mci().drive;
    int tracks = drive->TrackCount();
    if (parts[0] < 1 || parts[0] > tracks || parts[1] > 99 || parts[2] > 59 || parts[3] > 74)
        return MCI_ERR_OUT_OF_RANGE;
    // A second has 75 frames: "2:1:30:15" is 60000 + 30000 + 200 = 90200 ms after the start of
    // track 2.
    int64_t offset = static_cast<int64_t>(parts[1]) * 60000 + parts[2] * 1000 + parts[3] * 1000 / 75;
    *ms = drive->TrackStart(parts[0]) + offset;
    return MCI_OK;
}

// The time is counted within the track: 90200 ms in track 2 gives "02:01:30:15".
std::string FormatTmsf(int track, int64_t ms) {
    char text[48];
    snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", track, static_cast<int>(ms / 60000),
             static_cast<int>(ms % 60000 / 1000), static_cast<int>(ms % 1000 * 75 / 1000));
    return text;
}

std::string FormatMsf(int64_t ms) {
    char text[40];
    snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(ms / 60000), static_cast<int>(ms % 60000 / 1000),
             static_cast<int>(ms % 1000 * 75 / 1000));
    return text;
}

std::string Number(int64_t v) {
    return std::to_string(v);
}

// The last track starting at or before the position wins. With starts at 0, 200000 and 400000,
// 250000 ms is in track 2. A position before the first start counts as track 1.
int CdTrackAt(MciCdDrive* drive, int64_t ms) {
    int tracks = drive->TrackCount();
    int track = 1;
    for (int t = 1; t <= tracks; ++t)
        if (drive->TrackStart(t) <= ms) track = t;
    return track;
}

// Options may come in any order, and a repeated one replaces the earlier value. A device enters
// the list only after it opened, so a failed open leaves its name free.
int DoOpen(Args& args, const std::string& target) {
    State& s = Mci();
    std::string type, alias;
    while (!args.Done()) {
        if (args.Take("type")) {
            if (!args.Value(&type)) return MCI_ERR_MISSING_VALUE;
        } else if (args.Take("alias")) {
            if (!args.Value(&alias)) return MCI_ERR_MISSING_VALUE;
        } else if (args.Take("shareable")) {
        } else {
            return MCI_ERR_BAD_KEYWORD;
        }
    }
    bool cd = Lower(target) == "cdaudio";
    if (cd) {
        if (!type.empty() && Lower(type) != "cdaudio") return MCI_ERR_UNKNOWN_TYPE;
        if (!s.drive) return MCI_ERR_NO_CD_DRIVE;
        std::string name = alias.empty() ? target : alias;
        // Opening a CD name again succeeds and changes nothing, so callers may open before each
        // use. No disc is needed to open.
        if (Device* existing = FindDevice(name)) return existing->cd ? MCI_OK : MCI_ERR_ALIAS_IN_USE;
        auto dev = std::make_unique<Device>();
        dev->name = name;
        dev->cd = true;
        s.devices.push_back(std::move(dev));
        return MCI_OK;
    }
    if (Lower(type) != "mpegvideo") return MCI_ERR_UNKNOWN_TYPE;
    std::string name = alias.empty() ? target : alias;
    if (FindDevice(name)) return MCI_ERR_ALIAS_IN_USE;
    auto dev = std::make_unique<Device>();
    dev->name = name;
    dev->mp3 = std::make_unique<Mp3Device>();
    int err = dev->mp3->Open(target);
    if (err != MCI_OK) return err;
    s.devices.push_back(std::move(dev));
    return MCI_OK;
}

int DoPlay(Device& dev, Args& args) {
    int64_t from = -1, to = -1;
    bool repeat = false;
    while (!args.Done()) {
        std::string value;
        if (args.Take("from")) {
            if (!args.Value(&value)) return MCI_ERR_MISSING_VALUE;
            if (int err = ParsePosition(dev, value, &from)) return err;
        } else if (args.Take("to")) {
            if (!args.Value(&value)) return MCI_ERR_MISSING_VALUE;
            if (int err = ParsePosition(dev, value, &to)) return err;
        } else if (args.Take("repeat")) {
            repeat = true;
        } else {
            return MCI_ERR_BAD_KEYWORD;
        }
    }
    if (dev.mp3) return dev.mp3->Play(from, to, repeat);
    MciCdDrive* drive = Mci().drive;
    if (!drive->MediaPresent()) return MCI_ERR_NO_MEDIA;
    if (repeat) return MCI_ERR_UNSUPPORTED;
    if (!strcmp(drive->Mode(), "paused") && from < 0 && to < 0) {
        drive->Play(drive->Position(), -1);
        return MCI_OK;
    }
    // A "to" of -1 passes through as the drive's own value for the end of the disc. In TMSF, "from
    // 3 to 4" stops where track 4 starts and so plays track 3 alone.
    drive->Play(static_cast<int>(from >= 0 ? from : drive->Position()), static_cast<int>(to));
    return MCI_OK;
}

int DoSeek(Device& dev, Args& args) {
    if (!args.Take("to")) return MCI_ERR_MISSING_VALUE;
    int64_t ms = 0;
    if (args.Take("start")) {
        // Track 1 need not start at 0 ms, so the start of a CD is asked from the drive.
        ms = dev.cd && Mci().drive->TrackCount() > 0 ? Mci().drive->TrackStart(1) : 0;
    } else if (args.Take("end")) {
        if (dev.mp3) {
            ms = dev.mp3->LengthMs();
        } else {
            MciCdDrive* d = Mci().drive;
            int n = d->TrackCount();
            ms = n > 0 ? d->TrackStart(n) + d->TrackLength(n) : 0;
        }
    } else {
        std::string value;
        if (!args.Value(&value)) return MCI_ERR_MISSING_VALUE;
        if (int err = ParsePosition(dev, value, &ms)) return err;
    }
    // Leftover words are refused before anything moves.
    if (!args.Done()) return MCI_ERR_BAD_KEYWORD;
    if (dev.mp3) return dev.mp3->Seek(ms);
    if (!Mci().drive->MediaPresent()) return MCI_ERR_NO_MEDIA;
    Mci().drive->Seek(static_cast<int>(ms));
    return MCI_OK;
}

// Settings apply from left to right as they are read, so an error in a later word leaves the
// earlier ones in force.
int DoSet(Device& dev, Args& args) {
    while (!args.Done()) {
        if (args.Take("time")) {
            if (!args.Take("format")) return MCI_ERR_MISSING_VALUE;
            if (args.Take("milliseconds") || args.Take("ms")) {
                dev.format = TimeFormat::Milliseconds;
            } else if (args.Take("tmsf")) {
                if (!dev.cd) return MCI_ERR_UNSUPPORTED;
                dev.format = TimeFormat::Tmsf;
            } else {
                return args.Done() ? MCI_ERR_MISSING_VALUE : MCI_ERR_BAD_KEYWORD;
            }
        } else if (args.Take("seek")) {
            // Accepted for MP3 devices without any effect.
            if (!args.Take("exactly") || !(args.Take("on") || args.Take("off"))) return MCI_ERR_BAD_KEYWORD;
            if (!dev.mp3) return MCI_ERR_UNSUPPORTED;
        } else if (args.Take("door")) {
            if (!dev.cd) return MCI_ERR_UNSUPPORTED;
            if (args.Take("open"))
                Mci().drive->SetDoor(true);
            else if (args.Take("closed"))
                Mci().drive->SetDoor(false);
            else
                return MCI_ERR_BAD_KEYWORD;
        } else {
            return MCI_ERR_BAD_KEYWORD;
        }
    }
    return MCI_OK;
}

int DoSetAudio(Device& dev, Args& args) {
    if (!args.Take("volume") || !args.Take("to")) return MCI_ERR_BAD_KEYWORD;
    std::string value;
    int volume = 0;
    if (!args.Value(&value)) return MCI_ERR_MISSING_VALUE;
    if (!ParseInt(value, &volume)) return MCI_ERR_BAD_NUMBER;
    if (!args.Done()) return MCI_ERR_BAD_KEYWORD;
    if (!dev.mp3) return MCI_ERR_UNSUPPORTED;
    if (volume > 1000) return MCI_ERR_OUT_OF_RANGE;
    dev.mp3->SetVolume(volume);
    return MCI_OK;
}

int DoStatus(Device& dev, Args& args, std::string* reply) {
    MciCdDrive* drive = dev.cd ? Mci().drive : nullptr;
    // Kept before the Take calls so that the last branch can tell a missing word from an unknown
    // one.
    std::string what = args.Peek();
    if (args.Take("mode")) {
        SetReply(reply, dev.mp3 ? dev.mp3->ModeText() : drive->Mode());
    } else if (args.Take("ready")) {
        SetReply(reply, "true");
    } else if (args.Take("volume")) {
        if (!dev.mp3) return MCI_ERR_UNSUPPORTED;
        SetReply(reply, Number(dev.mp3->Volume()));
    } else if (args.Take("time")) {
        if (!args.Take("format")) return MCI_ERR_BAD_KEYWORD;
        SetReply(reply, dev.format == TimeFormat::Tmsf ? "tmsf" : "milliseconds");
    } else if (args.Take("media")) {
        if (!args.Take("present")) return MCI_ERR_BAD_KEYWORD;
        SetReply(reply, !drive || drive->MediaPresent() ? "true" : "false");
    } else if (args.Take("number")) {
        if (!args.Take("of") || !args.Take("tracks")) return MCI_ERR_BAD_KEYWORD;
        if (drive && !drive->MediaPresent()) return MCI_ERR_NO_MEDIA;
        // An MP3 file counts as a single track, which is why "length track" accepts only 1 for it.
        SetReply(reply, Number(drive ? drive->TrackCount() : 1));
    } else if (args.Take("position")) {
        if (dev.mp3) {
            SetReply(reply, Number(dev.mp3->PositionMs()));
        } else {
            if (!drive->MediaPresent()) return MCI_ERR_NO_MEDIA;
            int64_t ms = drive->Position();
            if (dev.format == TimeFormat::Milliseconds) {
                SetReply(reply, Number(ms));
            } else {
                int track = CdTrackAt(drive, ms);
                // CdTrackAt gives track 1 even before its start, where the difference would be
                // negative; the clamp shows zero instead.
                SetReply(reply, FormatTmsf(track, std::max<int64_t>(0, ms - drive->TrackStart(track))));
            }
        }
    } else if (args.Take("length")) {
        int64_t ms = 0;
        if (args.Take("track")) {
            std::string value;
            int track = 0;
            if (!args.Value(&value)) return MCI_ERR_MISSING_VALUE;
            if (!ParseInt(value, &track)) return MCI_ERR_BAD_NUMBER;
            if (dev.mp3) {
                if (track != 1) return MCI_ERR_OUT_OF_RANGE;
                ms = dev.mp3->LengthMs();
            } else {
                if (!drive->MediaPresent()) return MCI_ERR_NO_MEDIA;
                if (track < 1 || track > drive->TrackCount()) return MCI_ERR_OUT_OF_RANGE;
                ms = drive->TrackLength(track);
            }
        } else if (dev.mp3) {
            ms = dev.mp3->LengthMs();
        } else {
            if (!drive->MediaPresent()) return MCI_ERR_NO_MEDIA;
            int n = drive->TrackCount();
            // Measured from the start of track 1, not from 0. With track 1 at 2000 and the last at
            // 200000 lasting 60000, the length is 258000 ms.
            ms = n > 0 ? drive->TrackStart(n) + drive->TrackLength(n) - drive->TrackStart(1) : 0;
        }
        SetReply(reply, dev.format == TimeFormat::Tmsf ? FormatMsf(ms) : Number(ms));
    } else {
        return what.empty() ? MCI_ERR_MISSING_VALUE : MCI_ERR_BAD_KEYWORD;
    }
    // Extra words turn a finished query into an error, and Mci_SendString then drops the reply.
    return args.Done() ? MCI_OK : MCI_ERR_BAD_KEYWORD;
}

// The checks run in a fixed order: quotes, empty command, verb, device name, then the device
// itself. A command with several mistakes reports the first of these.
int Interpret(const char* command, std::string* reply) {
    std::vector<std::string> words;
    if (!Tokenise(command, &words)) return MCI_ERR_BAD_QUOTE;
    if (words.empty()) return MCI_ERR_EMPTY_COMMAND;
    std::string verb = Lower(words[0]);
    static const char* const kVerbs[] = {"open",   "close", "play", "stop",     "pause",
                                         "resume", "seek",  "set",  "setaudio", "status"};
    if (std::none_of(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return verb == v; }))
        return MCI_ERR_UNKNOWN_COMMAND;
    if (words.size() < 2) return MCI_ERR_NO_DEVICE_NAME;
    Args args;
    for (size_t i = 2; i < words.size(); ++i) {
        std::string w = Lower(words[i]);
        // Both words are dropped wherever they stand after the device name, even where a value is
        // expected.
        if (w != "wait" && w != "notify") args.words.push_back(words[i]);
    }
    State& s = Mci();
    if (verb == "open") return DoOpen(args, words[1]);
    if (verb == "close" && Lower(words[1]) == "all") {
        s.devices.clear();
        return args.Done() ? MCI_OK : MCI_ERR_BAD_KEYWORD;
    }
    Device* dev = FindDevice(words[1]);
    if (!dev) return MCI_ERR_UNKNOWN_DEVICE;
    // From here on the handlers use the drive of a CD device without testing it for null.
    if (dev->cd && !s.drive) return MCI_ERR_NO_CD_DRIVE;
    if (verb == "close") {
        if (!args.Done()) return MCI_ERR_BAD_KEYWORD;
        auto it = std::find_if(s.devices.begin(), s.devices.end(), [&](auto& d) { return d.get() == dev; });
        // Destroys the device, joining its player's thread; dev must not be used afterwards.
        s.devices.erase(it);
        return MCI_OK;
    }
    if (verb == "play") return DoPlay(*dev, args);
    if (verb == "seek") return DoSeek(*dev, args);
    if (verb == "set") return DoSet(*dev, args);
    if (verb == "setaudio") return DoSetAudio(*dev, args);
    if (verb == "status") return DoStatus(*dev, args, reply);
    // stop, pause, resume
    if (!args.Done()) return MCI_ERR_BAD_KEYWORD;
    if (dev->mp3) {
        if (verb == "stop")
            dev->mp3->Stop();
        else if (verb == "pause")
            dev->mp3->Pause();
        else
            dev->mp3->Resume();
        return MCI_OK;
    }
    MciCdDrive* drive = s.drive;
    if (!drive->MediaPresent()) return MCI_ERR_NO_MEDIA;
    if (verb == "stop") {
        drive->Stop();
    } else if (verb == "pause") {
        drive->Pause();
    } else if (!strcmp(drive->Mode(), "paused")) {
        drive->Play(drive->Position(), -1);
    }
    return MCI_OK;
}

void CopyOut(const std::string& text, char* out, int size) {
    if (!out || size <= 0) return;
    // The size includes the terminator, so a 20-byte buffer receives at most 19 characters.
    size_t n = std::min({text.size(), kReplyLimit, static_cast<size_t>(size) - 1});
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

int Mci_SendString(const char* command, char* reply, int size) {
    State& s = Mci();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Runs with the mutex held, and that mutex is not recursive, so a recorder must not call back
    // into functions that lock it. A null command is recorded as an empty string.
    if (s.recorder) s.recorder(command ? command : "", s.recorderUser);
    std::string text;
    int err = command ? Interpret(command, &text) : MCI_ERR_EMPTY_COMMAND;
    CopyOut(err == MCI_OK ? text : std::string(), reply, size);
    return err;
}

bool Mci_GetErrorString(int error, char* text, int size) {
    if (error <= MCI_OK || error >= MCI_ERR_COUNT) {
        CopyOut(std::string(), text, size);
        return false;
    }
    CopyOut(kErrorTexts[error], text, size);
    return true;
}

void Mci_CloseAll() {
    State& s = Mci();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Joins the player threads under the State lock. They take only their own m_mutex, so the wait
    // cannot deadlock on this one.
    s.devices.clear();
}

MciCdDrive* Mci_SetCdDrive(MciCdDrive* drive) {
    State& s = Mci();
    std::lock_guard<std::mutex> lock(s.mutex);
    MciCdDrive* old = s.drive;
    s.drive = drive;
    // CD devices cannot work without a drive and are removed with it. Replacing one drive by
    // another keeps them open with their time format.
    if (!drive)
        s.devices.erase(std::remove_if(s.devices.begin(), s.devices.end(), [](auto& d) { return d->cd; }),
                        s.devices.end());
    return old;
}

void Mci_SetRecorder(MciRecorder recorder, void* user) {
    State& s = Mci();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Function and user pointer change under one lock, so a command sees a matching pair.
    s.recorder = recorder;
    s.recorderUser = user;
}
