/*
 * Builds a call tree from nested markers and turns it into either a text summary or binary
 * records. FrameBegin opens a frame, Begin and End walk down and up the tree between, and FrameEnd
 * adds the totals, stores the capture record and decides whether a dump is due. Nodes link to each
 * other by index in one vector whose entry 0 is the root. The time Begin spends is gathered in
 * m_overhead and subtracted from later clock readings, so most times here lie on a shortened clock
 * that restarts its correction at each FrameBegin.
 */
#include "core/profiler.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <unordered_map>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/timing.h"

CProfiler g_Profiler;
bool g_ProfilerActive = false;

namespace {

// Indexed by ProfileEngineMarker, so a new phase needs its name at the same position. A name left
// out at the end would still compile and leave a null pointer for Label to append.
constexpr const char* kEngineMarkerNames[kProfileEngineMarkerCount] = {"HandleCollision",
                                                                       "Collision_Instance",
                                                                       "Compute_BoundingBox",
                                                                       "PreciseCollision",
                                                                       "HandleStep",
                                                                       "HandleInstanceMovement",
                                                                       "PhysicsWorldUpdate",
                                                                       "UpdateActiveLists",
                                                                       "HandleAlarm",
                                                                       "HandleMouse",
                                                                       "HandleOther",
                                                                       "ParticleSystem_UpdateAll",
                                                                       "DrawRoom",
                                                                       "DrawTheRoom",
                                                                       "GraphicsFlush",
                                                                       "SpriteDraw",
                                                                       "SpriteDrawSimple",
                                                                       "SoundTick",
                                                                       "ProcessMessages",
                                                                       "Mainloop_Process",
                                                                       "RoomSpeedSync",
                                                                       "DoAStep",
                                                                       "RoundTrip",
                                                                       "ProfileCode",
                                                                       "TickDebugger",
                                                                       "Start_Frame",
                                                                       "End_Frame"};

constexpr size_t kInitialNodes = 128;
constexpr size_t kStackStep = 10;
constexpr size_t kInitialCaptureWords = 32768;
constexpr size_t kDumpLineMax = 1022;
// The platform name the runner reports (os_type 0).
constexpr const char* kPlatformName = "Win32";

// The category takes the top four bits and the id the lower 28: category 6 with id 21 gives
// 0x60000015. Category 0 with id 0 gives key 0, the same as the root's, so the root is told apart
// by its index and not by its key.
uint32_t KeyOf(int category, int id) {
    return (static_cast<uint32_t>(category) << 28) | (static_cast<uint32_t>(id) & 0x0FFFFFFF);
}
uint32_t CategoryOf(uint32_t key) {
    return key >> 28;
}
uint32_t IdOf(uint32_t key) {
    return key & 0x0FFFFFFF;
}
// A decimal form of the key: category 6 with id 21 becomes 600021. Codes stay distinct between
// categories only while ids are below 100000.
uint32_t ReportCode(uint32_t key) {
    return CategoryOf(key) * 100000 + IdOf(key);
}

// Fixed-point text that no locale can change.
std::string Fixed(double value, int precision) {
    // The largest double has 309 digits before the point, so 400 characters hold any finite value
    // at the two or three decimals used here.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) return "0";
    return std::string(text, result.ptr);
}

// One line of the dump: cut to 1022 characters, then the text-mode line end.
void AppendLine(std::string& out, const char* format, ...) RUNNER_PRINTF(2, 3);
void AppendLine(std::string& out, const char* format, ...) {
    char line[kDumpLineMax + 2];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the full length even when it cut the text, so the count is limited before
    // the copy. An empty or failed format adds only the line end.
    if (n > 0) out.append(line, std::min(static_cast<size_t>(n), kDumpLineMax));
    out += "\r\n";
}

}  // namespace

int64_t CProfiler::Now() const {
    return m_clock != nullptr ? m_clock() : Timing_GetTime();
}

// Expects an empty node vector, because the root must land at index 0, where m_current and the
// dump loop look for it.
void CProfiler::AddRoot() {
    m_nodes.push_back(Node{0, 0, 0, -1, -1, 0});
    m_current = 0;
}

void CProfiler::Start(const char* dumpFile, int intervalSeconds) {
    // Clears whatever an earlier run left behind. The clock and the name source are not touched by
    // Destroy, so they may be set before Start.
    Destroy();
    m_captureMode = dumpFile == nullptr;
    m_dumpMode = !m_captureMode;
    m_initialised = true;
    m_stack.reserve(kStackStep);
    m_nodes.reserve(kInitialNodes);
    AddRoot();
    // Markers stay off until the next FrameBegin, even in dump mode, so measuring starts on a
    // frame boundary.
    g_ProfilerActive = false;
    if (m_captureMode) m_capture.reserve(kInitialCaptureWords);
    if (m_dumpMode) {
        m_enabled = true;
        m_dumpInterval = intervalSeconds;
        char* folder = File_ExtractDirectory(dumpFile);
        if (folder[0] == '\0') {
            char path[kLoadSavePathSize];
            LoadSave_ResolveWritePath(path, sizeof path, dumpFile);
            m_dumpFile = path;
        } else {
            m_dumpFile = dumpFile;
        }
        // The folder string is a block of the memory manager that this method owns, so it is
        // released on both paths.
        MemoryManager_Free(folder);
    }
}

void CProfiler::FrameBegin() {
    if (!m_initialised || !m_enabled || m_suspended) {
        g_ProfilerActive = false;
        // Forgetting the frame start keeps the time spent switched off out of m_totalBetweenFrames
        // when profiling resumes.
        m_frameStartKnown = false;
        return;
    }
    g_ProfilerActive = true;
    m_inFrame = true;
    m_overhead = 0;
    // Markers still open from the last frame are dropped without being counted, since their start
    // times were taken against the old overhead.
    m_stack.clear();
    m_current = 0;
    int64_t now = Now();
    // Measures from one frame's start to the next on the raw clock, so unlike the frame and step
    // totals it includes the profiler's own time.
    if (m_frameStartKnown) m_totalBetweenFrames += now - m_frameStart;
    m_frameStart = now;
    m_frameStartKnown = true;
}

// Enters the child of the current node that has this key, creating it on first use. The same
// marker under two different parents therefore gets two nodes, and siblings stay in the order they
// were first seen. Does nothing without a root, that is before Start or after Destroy.
void CProfiler::Begin(int category, int id) {
    if (m_nodes.empty()) return;
    int64_t t0 = Now();
    uint32_t key = KeyOf(category, id);
    int32_t found = -1;
    int32_t last = -1;
    for (int32_t child = m_nodes[m_current].firstChild; child != -1; child = m_nodes[child].nextSibling) {
        if (m_nodes[child].key == key) {
            found = child;
            break;
        }
        last = child;
    }
    if (found < 0) {
        // Growing may move the nodes, which is harmless because links and stack entries hold
        // indices and not pointers. It happens between the two clock readings, so its cost counts
        // as overhead.
        if (m_nodes.size() == m_nodes.capacity()) m_nodes.reserve(m_nodes.capacity() * 2);
        found = static_cast<int32_t>(m_nodes.size());
        m_nodes.push_back(Node{key, 0, 0, -1, -1, 0});
        if (last < 0) {
            m_nodes[m_current].firstChild = found;
        } else {
            m_nodes[last].nextSibling = found;
        }
    }
    m_current = found;
    if (m_stack.size() == m_stack.capacity()) m_stack.reserve(m_stack.capacity() + kStackStep);
    m_stack.push_back(StackEntry{category, id, found, 0});
    int64_t t1 = Now();
    // Example: t0 = 100 and t1 = 103 with no earlier overhead give overhead 3 and start 100. If a
    // nested Begin then costs 2 and End reads 120, the elapsed time is 120 - 5 - 100 = 15, which
    // is the 17 since t1 less the nested 2.
    m_overhead += t1 - t0;
    m_stack.back().start = t1 - m_overhead;
}

// Closes the innermost open marker and charges it the time since its Begin, children included. An
// empty stack is ignored, which covers a marker whose stack was cleared by Reset or Destroy while
// it was open.
void CProfiler::End() {
    if (m_stack.empty()) return;
    StackEntry entry = m_stack.back();
    m_stack.pop_back();
    int64_t elapsed = Now() - m_overhead - entry.start;
    Node& node = m_nodes[entry.node];
    node.calls += 1;
    node.time += elapsed;
    // Added as unsigned so that an overflow wraps instead of being undefined.
    node.frameTime = static_cast<int32_t>(static_cast<uint32_t>(node.frameTime) + static_cast<uint32_t>(elapsed));
    m_current = m_stack.empty() ? 0 : m_stack.back().node;
}

void CProfiler::StepBegin() {
    // Taken before the DoAStep marker opens; StepEnd closes that marker before its own reading.
    // The overhead is subtracted at both ends, so what Begin costs in between drops out.
    m_stepStart = Now() - m_overhead;
    m_lastStepTime = 0;
    Begin(kProfileEngine, kProfileDoAStep);
}

void CProfiler::StepEnd() {
    End();
    m_lastStepTime = Now() - m_overhead - m_stepStart;
    m_totalStepTime += m_lastStepTime;
}

void CProfiler::FrameEnd() {
    m_inFrame = false;
    // A frame that was switched off part way is not counted, though nodes closed during it keep
    // their calls and times.
    if (!g_ProfilerActive) return;
    m_frameCount += 1;
    int64_t frameTime = Now() - m_overhead - m_frameStart;
    m_totalFrameTime += frameTime;

    if (m_captureMode) {
        // Three words for the frame plus three for each node, root included. With 68 words free of
        // 32768 and 27 nodes, 84 are needed, so the capacity doubles to 65536.
        size_t needed = 3 * m_nodes.size() + 3;
        if (m_capture.capacity() - m_capture.size() < needed) {
            size_t capacity = std::max(m_capture.capacity() * 2, kInitialCaptureWords);
            while (capacity - m_capture.size() < needed)
                capacity *= 2;
            m_capture.reserve(capacity);
        }
        m_capture.push_back(static_cast<uint32_t>(frameTime));
        m_capture.push_back(static_cast<uint32_t>(m_lastStepTime));
        m_capture.push_back(static_cast<uint32_t>(m_nodes.size()));
        if (m_nodes.size() > 1) {
            for (Node& node : m_nodes) {
                m_capture.push_back(ReportCode(node.key));
                m_capture.push_back(static_cast<uint32_t>(node.frameTime));
                // Packs the next sibling into the high half and the first child into the low half.
                // The -1 for none becomes 0xFFFF, so sibling 5 without a child gives 0x0005FFFF.
                m_capture.push_back((static_cast<uint32_t>(node.nextSibling) << 16) |
                                    (static_cast<uint32_t>(node.firstChild) & 0xFFFF));
            }
        }
    }
    // Runs after the capture record has been written, since that record needs the per-frame times.
    for (Node& node : m_nodes)
        node.frameTime = 0;

    if (m_dumpMode && m_dumpInterval > 0) {
        int64_t now = Now();
        // The first counted frame only starts the interval. An interval of 10 then waits for more
        // than 10000000 microseconds, and reading the clock again after a dump keeps the writing
        // time out of the next interval.
        if (!m_dumpTimeNoted) {
            m_lastDump = now;
            m_dumpTimeNoted = true;
        } else if (now - m_lastDump > static_cast<int64_t>(m_dumpInterval) * 1000000) {
            DumpToFile();
            m_lastDump = Now();
        }
    }
}

// Switching off stops new markers at once, while switching on waits for the next FrameBegin.
// SetSuspended works the same way on its own flag, and both must allow profiling.
void CProfiler::SetEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) g_ProfilerActive = false;
}

void CProfiler::SetSuspended(bool suspended) {
    m_suspended = suspended;
    if (suspended) g_ProfilerActive = false;
}

void CProfiler::WriteToBuffer(IProfilerReply* buffer) {
    if (buffer == nullptr) return;
    // Inside a frame, or with no frame counted, the reply is a single zero and nothing is reset,
    // so the data waits for a later request.
    if (m_inFrame || m_frameCount == 0) {
        buffer->WriteValue(kProfileReplyS32, 0);
        return;
    }
    buffer->WriteValue(kProfileReplyS32, static_cast<double>(static_cast<int32_t>(m_frameCount)));
    // Microseconds become milliseconds: 16667 is sent as 16.667.
    buffer->WriteValue(kProfileReplyF32, static_cast<double>(m_totalFrameTime) / 1000.0);
    buffer->WriteValue(kProfileReplyF32, static_cast<double>(m_totalStepTime) / 1000.0);
    buffer->WriteValue(kProfileReplyF32, static_cast<double>(m_totalBetweenFrames) / 1000.0);
    buffer->WriteValue(kProfileReplyS32, static_cast<double>(m_nodes.size()));
    if (m_nodes.size() > 1) {
        for (const Node& node : m_nodes) {
            buffer->WriteValue(kProfileReplyU32, ReportCode(node.key));
            buffer->WriteValue(kProfileReplyU32, static_cast<uint32_t>(node.calls));
            buffer->WriteValue(kProfileReplyU32, static_cast<uint32_t>(node.time));
            buffer->WriteValue(kProfileReplyS32, node.firstChild);
            buffer->WriteValue(kProfileReplyS32, node.nextSibling);
        }
    }
    // The flag tells the reader whether raw capture records follow. Clearing keeps the buffer's
    // capacity for the next frames.
    if (m_captureMode) {
        buffer->WriteValue(kProfileReplyU32, 1);
        if (!m_capture.empty()) buffer->WriteBytes(m_capture.data(), m_capture.size() * sizeof(uint32_t));
        m_capture.clear();
    } else {
        buffer->WriteValue(kProfileReplyU32, 0);
    }
    Reset();
}

// The stack must go together with the nodes, because its entries index them. Capture records, mode
// and enabled state are kept.
void CProfiler::Reset() {
    m_frameCount = 0;
    m_totalFrameTime = 0;
    m_totalStepTime = 0;
    m_totalBetweenFrames = 0;
    m_lastStepTime = 0;
    m_stack.clear();
    m_nodes.clear();
    AddRoot();
}

// Code names come from the table DumpToFile fills, so a code key has no name before that.
std::string CProfiler::Label(uint32_t key) {
    uint32_t category = CategoryOf(key);
    uint32_t id = IdOf(key);
    if (category == kProfileEngine) {
        if (id < kProfileEngineMarkerCount) return std::string("[") + kEngineMarkerNames[id] + "]";
        return "<?>";
    }
    if (category == kProfileCode) {
        if (id < m_codeNames.size() && !m_codeNames[id].empty()) return m_codeNames[id];
        return "<?>";
    }
    if (category == kProfileBuiltin && m_names != nullptr) {
        const char* name = m_names->BuiltinName(static_cast<int>(id));
        if (name != nullptr) return name;
    }
    return "<?>";
}

// Writes totals gathered since Start or the last Reset; dumping does not clear them, so successive
// dumps keep growing and each replaces the file's contents.
void CProfiler::DumpToFile() {
    DebugConsole->Output("Dumping profile data to %s\n", m_dumpFile.c_str());
    FILE* f = m_dumpFile.empty() ? nullptr : std::fopen(m_dumpFile.c_str(), "wb");
    if (f == nullptr) {
        DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    // The names are copied once and kept until Destroy. An absent name is stored as an empty
    // string so that indices still match the ids.
    if (!m_codeNamesBuilt && m_names != nullptr) {
        int count = m_names->CodeCount();
        for (int i = 0; i < count; ++i) {
            const char* name = m_names->CodeName(i);
            m_codeNames.emplace_back(name != nullptr ? name : "");
        }
        m_codeNamesBuilt = true;
    }

    struct Entry {
        uint32_t key;
        int64_t calls;
        int64_t time;
    };
    std::vector<Entry> entries;
    std::unordered_map<uint32_t, size_t> byKey;
    // Starts at 1 to skip the root. Nodes with the same key under different parents are merged
    // into one line: 3 calls in one place and 2 in another show as 5.
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        const Node& node = m_nodes[i];
        auto [it, added] = byKey.emplace(node.key, entries.size());
        if (added) {
            entries.push_back(Entry{node.key, node.calls, node.time});
        } else {
            entries[it->second].calls += node.calls;
            entries[it->second].time += node.time;
        }
    }
    // Longest total time first; equal times keep the order in which their keys first appeared.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });

    const char* gameFile = m_names != nullptr ? m_names->GameFile() : nullptr;
    double frames = static_cast<double>(m_frameCount);
    double totalFrameMs = static_cast<double>(m_totalFrameTime) / 1000.0;
    double totalStepMs = static_cast<double>(m_totalStepTime) / 1000.0;
    std::string out;
    AppendLine(out, "%s (%s)", gameFile != nullptr ? gameFile : "", kPlatformName);
    AppendLine(out, "%s", "");
    AppendLine(out, "%-30s %d", "Frame Count:", static_cast<int>(m_frameCount));
    AppendLine(out, "%-30s %d", "Frame total ms:", static_cast<int>(m_totalFrameTime / 1000));
    AppendLine(out, "%-30s %s", "Average frame time(ms):", Fixed(frames > 0 ? totalFrameMs / frames : 0.0, 2).c_str());
    AppendLine(out, "%-30s %s", "Average step time(ms):", Fixed(frames > 0 ? totalStepMs / frames : 0.0, 2).c_str());
    AppendLine(out, "%s", "");
    AppendLine(out, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    // The zero tests below matter when a dump is requested before any frame has been counted, or
    // for a marker that was opened but never closed.
    auto frameCount = static_cast<float>(m_frameCount);
    for (const Entry& e : entries) {
        auto time = static_cast<float>(e.time);
        auto calls = static_cast<float>(e.calls);
        float msPerFrame = frameCount > 0 ? time / frameCount / 1000.0f : 0.0f;
        float msPerCall = calls > 0 ? time / calls / 1000.0f : 0.0f;
        float callsPerFrame = frameCount > 0 ? calls / frameCount : 0.0f;
        AppendLine(out, "%-50s %-12s %-12s %s", Label(e.key).c_str(), Fixed(msPerFrame, 3).c_str(),
                   Fixed(msPerCall, 3).c_str(), Fixed(callsPerFrame, 3).c_str());
    }
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

void CProfiler::Destroy() {
    g_ProfilerActive = false;
    m_overhead = 0;
    // Swapping with an empty vector releases the storage, which clear would keep.
    std::vector<StackEntry>().swap(m_stack);
    std::vector<Node>().swap(m_nodes);
    std::vector<uint32_t>().swap(m_capture);
    std::vector<std::string>().swap(m_codeNames);
    m_codeNamesBuilt = false;
    m_current = 0;
    m_initialised = false;
    m_enabled = false;
    m_suspended = false;
    m_inFrame = false;
    m_captureMode = false;
    m_dumpMode = false;
    m_dumpFile.clear();
    m_dumpInterval = 0;
    m_lastDump = 0;
    m_dumpTimeNoted = false;
    m_frameCount = 0;
    m_totalFrameTime = 0;
    m_totalBetweenFrames = 0;
    m_frameStart = 0;
    m_frameStartKnown = false;
    m_stepStart = 0;
    m_totalStepTime = 0;
    m_lastStepTime = 0;
}
