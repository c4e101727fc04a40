// The frame profiler. Code brackets the work it wants measured with markers
// (a category and an id); the profiler builds a call tree of markers, counts
// calls and microseconds per node and either writes a summary file every few
// seconds ("-profiledump") or keeps per-frame records for the debugger. Its
// own bookkeeping time is measured and left out of every figure. Call sites
// test Profiler_IsActive() first, so an unprofiled run pays one test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Categories of marker keys (category << 28 | id).
constexpr int kProfileBuiltin = 0;  // id: builtin function index
constexpr int kProfileCode = 1;     // id: code record index
constexpr int kProfileEngine = 6;   // id: one of the engine phases below

// Engine phase ids (category 6).
enum ProfileEngineMarker {
    kProfileHandleCollision = 0,
    kProfileCollisionInstance,
    kProfileComputeBoundingBox,
    kProfilePreciseCollision,
    kProfileHandleStep,
    kProfileHandleInstanceMovement,
    kProfilePhysicsWorldUpdate,
    kProfileUpdateActiveLists,
    kProfileHandleAlarm,
    kProfileHandleMouse,
    kProfileHandleOther,
    kProfileParticleSystemUpdateAll,
    kProfileDrawRoom,
    kProfileDrawTheRoom,
    kProfileGraphicsFlush,
    kProfileSpriteDraw,
    kProfileSpriteDrawSimple,
    kProfileSoundTick,
    kProfileProcessMessages,
    kProfileMainloopProcess,
    kProfileRoomSpeedSync,
    kProfileDoAStep,
    kProfileRoundTrip,
    kProfileProfileCode,
    kProfileTickDebugger,
    kProfileStartFrame,
    kProfileEndFrame,
    kProfileEngineMarkerCount
};

// Names the dump prints; the runner and the script layer supply them.
class IProfilerNames {
public:
    virtual ~IProfilerNames() = default;
    virtual const char* GameFile() = 0;
    // Null when the index is outside the builtin table.
    virtual const char* BuiltinName(int index) = 0;
    // The code records by index; read once, at the first dump.
    virtual int CodeCount() = 0;
    virtual const char* CodeName(int index) = 0;
};

// Where the debugger's status reply is assembled (a byte buffer). Value type
// codes are the buffers' own: 5 unsigned 32-bit, 6 signed 32-bit, 8 float.
class IProfilerReply {
public:
    virtual ~IProfilerReply() = default;
    virtual void WriteValue(int type, double value) = 0;
    virtual void WriteBytes(const void* bytes, size_t count) = 0;
};
constexpr int kProfileReplyU32 = 5;
constexpr int kProfileReplyS32 = 6;
constexpr int kProfileReplyF32 = 8;

class CProfiler {
public:
    // Dump mode with a file (enabled at once; a bare file name goes into the
    // save area), else capture mode for the debugger (enabled by it).
    void Start(const char* dumpFile, int intervalSeconds);
    void FrameBegin();
    void FrameEnd();
    void StepBegin();
    void StepEnd();
    void Begin(int category, int id);
    void End();
    void SetEnabled(bool enabled);
    void SetSuspended(bool suspended);
    // Writes the accumulated profile into the debugger's reply, then resets.
    void WriteToBuffer(IProfilerReply* buffer);
    void Reset();
    void DumpToFile();
    void Destroy();

    void SetNames(IProfilerNames* names) { m_names = names; }
    // The clock the profiler reads (microseconds); Timing_GetTime by default.
    void SetClock(int64_t (*clock)()) { m_clock = clock; }

    bool IsInitialised() const { return m_initialised; }
    bool IsEnabled() const { return m_enabled; }
    bool IsDumpMode() const { return m_dumpMode; }
    bool IsCaptureMode() const { return m_captureMode; }
    int GetDumpInterval() const { return m_dumpInterval; }
    const char* GetDumpFile() const { return m_dumpFile.c_str(); }
    // Microseconds spent in the profiler during the current frame.
    int64_t GetOverhead() const { return m_overhead; }
    int64_t GetFrameCount() const { return m_frameCount; }

private:
    struct Node {
        uint32_t key;
        int64_t calls;
        int64_t time;
        int32_t firstChild;
        int32_t nextSibling;
        int32_t frameTime;
    };
    struct StackEntry {
        int category;
        int id;
        int32_t node;
        int64_t start;
    };

    int64_t Now() const;
    void AddRoot();
    std::string Label(uint32_t key);

    int64_t (*m_clock)() = nullptr;
    IProfilerNames* m_names = nullptr;
    int64_t m_overhead = 0;
    std::vector<StackEntry> m_stack;
    std::vector<Node> m_nodes;
    int32_t m_current = 0;
    bool m_initialised = false;
    bool m_enabled = false;
    bool m_suspended = false;
    bool m_inFrame = false;
    bool m_captureMode = false;
    bool m_dumpMode = false;
    std::string m_dumpFile;
    int m_dumpInterval = 0;
    int64_t m_lastDump = 0;
    bool m_dumpTimeNoted = false;
    int64_t m_frameCount = 0;
    int64_t m_totalFrameTime = 0;
    int64_t m_totalBetweenFrames = 0;
    int64_t m_frameStart = 0;
    bool m_frameStartKnown = false;
    int64_t m_stepStart = 0;
    int64_t m_totalStepTime = 0;
    int64_t m_lastStepTime = 0;
    std::vector<uint32_t> m_capture;
    bool m_codeNamesBuilt = false;
    std::vector<std::string> m_codeNames;
};

extern CProfiler g_Profiler;
// Profiling is on for the current frame.
extern bool g_ProfilerActive;
inline bool Profiler_IsActive() {
    return g_ProfilerActive;
}

// A marker of the global profiler for the enclosing scope; it closes its
// marker however the scope is left. Nothing happens when profiling is off.
class ProfilerScope {
public:
    ProfilerScope(int category, int id) : m_open(g_ProfilerActive) {
        if (m_open) g_Profiler.Begin(category, id);
    }
    ~ProfilerScope() {
        if (m_open) g_Profiler.End();
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    bool m_open;
};
