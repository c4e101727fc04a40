#include "runner/step.h"

#include <cmath>

#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/timing.h"
#include "runner/async_request.h"
#include "runner/event.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/game_options.h"
#include "runner/input.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/room.h"
#include "runner/step_events.h"
#include "script/gc.h"

namespace {

// Instances waiting for one kind of change, in the order they were listed,
// each at most once. Membership is kept in a small pointer set beside the
// array so that listing and forgetting stay cheap however many are listed.
class PendingList {
public:
    int32_t Count() const { return m_count; }
    CInstance* At(int32_t index) const { return m_items[index]; }

    void Add(CInstance* instance) {
        if (instance == nullptr || Contains(instance)) return;
        if (m_count == m_capacity) {
            m_capacity = m_capacity == 0 ? 16 : m_capacity * 2;
            m_items = MemoryManager_ReallocTyped(m_items, static_cast<size_t>(m_capacity) * sizeof(CInstance*));
        }
        m_items[m_count++] = instance;
        if ((m_count + 1) * 2 > m_slotCount) {
            Rehash(m_slotCount == 0 ? 32 : m_slotCount * 2);
        } else {
            Insert(instance);
        }
    }

    bool Contains(const CInstance* instance) const {
        if (m_count == 0) return false;
        for (uint32_t at = Home(instance);; at = (at + 1) & (m_slotCount - 1)) {
            if (m_slots[at] == nullptr) return false;
            if (m_slots[at] == instance) return true;
        }
    }

    void Remove(CInstance* instance) {
        if (!Contains(instance)) return;
        int32_t to = 0;
        for (int32_t from = 0; from < m_count; ++from) {
            if (m_items[from] != instance) m_items[to++] = m_items[from];
        }
        m_count = to;
        Rehash(m_slotCount);
    }

    // Forgets every entry; the memory stays for the next step.
    void Clear() {
        if (m_count == 0) return;
        m_count = 0;
        for (int32_t i = 0; i < m_slotCount; ++i)
            m_slots[i] = nullptr;
    }

    void Free() {
        MemoryManager_Free(m_items);
        MemoryManager_Free(m_slots);
        m_items = nullptr;
        m_slots = nullptr;
        m_count = 0;
        m_capacity = 0;
        m_slotCount = 0;
    }

private:
    uint32_t Home(const CInstance* instance) const {
        auto bits = reinterpret_cast<uintptr_t>(instance);
        bits ^= bits >> 17;
        bits *= 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(bits >> 32) & static_cast<uint32_t>(m_slotCount - 1);
    }

    void Insert(CInstance* instance) {
        uint32_t at = Home(instance);
        while (m_slots[at] != nullptr)
            at = (at + 1) & static_cast<uint32_t>(m_slotCount - 1);
        m_slots[at] = instance;
    }

    void Rehash(int32_t slotCount) {
        if (slotCount != m_slotCount) {
            MemoryManager_Free(m_slots);
            m_slots = static_cast<CInstance**>(
                MemoryManager_Alloc(static_cast<size_t>(slotCount) * sizeof(CInstance*), __FILE__, __LINE__, true));
            m_slotCount = slotCount;
        } else {
            for (int32_t i = 0; i < m_slotCount; ++i)
                m_slots[i] = nullptr;
        }
        for (int32_t i = 0; i < m_count; ++i)
            Insert(m_items[i]);
    }

    CInstance** m_items = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    // A power of two, at least twice the count.
    CInstance** m_slots = nullptr;
    int32_t m_slotCount = 0;
};

PendingList g_objectChanges;
PendingList g_depthChanges;
PendingList g_activationChanges;
int32_t g_layerChangeCount = 0;

int64_t g_stepStart = 0;
int64_t g_deltaTime = 0;
bool g_windowResized = false;

// After a phase: the pending changes reach the room's lists, and true when a
// room change ends the step here.
bool PhaseEndsStep() {
    Run_ApplyPending();
    return Run_RoomChangeRequest() != ROOM_CHANGE_NONE;
}

void RemoveMarked() {
    if (CRoom* room = Run_CurrentRoom()) room->DeleteMarked();
}

class Section {
public:
    explicit Section(const char* name) {
        if (Run_Hooks().beginSection != nullptr) Run_Hooks().beginSection(name);
    }
    ~Section() {
        if (Run_Hooks().endSection != nullptr) Run_Hooks().endSection();
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
};

// The "Update" phase; notes whether any instance runs a timeline or follows a path.
void UpdateInstances(bool* anyTimeline, bool* anyPath) {
    if (g_windowResized) {
        g_windowResized = false;
        RemoveMarked();
        PerformEventAll(EVENT_DRAW, 65);
        RemoveMarked();
    }
    CRoom* room = Run_CurrentRoom();
    if (room == nullptr) return;
    // The list holds every object with an animation-end handler, own or
    // inherited: with none listed, no wrap has a handler to run.
    const EventObjectList& animationEnd = Event_ObjectList(EVENT_OTHER, 7);
    bool timeline = false;
    bool path = false;
    CInstance* instance = room->m_active.m_pFirst;
    while (instance != nullptr) {
        CInstance* next = instance->m_pNext;
        instance->m_xPrevious = instance->m_x;
        instance->m_yPrevious = instance->m_y;
        instance->m_pathPositionPrevious = instance->m_pathPosition;

        float index = instance->m_imageIndex + instance->m_imageSpeed;
        bool wrapped;
        if (instance->m_spriteIndex < 0) {
            // No sprite, no frames: taking 0 away or adding it leaves the
            // index as it is, and every index but NaN wraps, since its
            // integer part is either 0 or more or the index is below 0.
            wrapped = !std::isnan(index);
        } else {
            const auto frames = static_cast<float>(instance->GetImageNumber());
            wrapped = true;
            // The integer part of the index against the frame count; trunc
            // keeps any value a script stored (NaN, huge) free of a
            // conversion overflow.
            if (std::trunc(static_cast<double>(index)) >= frames)
                index -= frames;
            else if (index < 0.0f)
                index += frames;
            else
                wrapped = false;
        }
        instance->m_imageIndex = index;
        if (wrapped && animationEnd.count > 0) PerformEventForInstance(instance, instance, EVENT_OTHER, 7);

        timeline |= instance->m_timelineRunning;
        path |= instance->m_pathIndex >= 0;
        instance = next;
    }
    *anyTimeline = timeline;
    *anyPath = path;
}

}  // namespace

// ---- Pending lists ----

void Run_AddObjectChange(CInstance* instance) {
    g_objectChanges.Add(instance);
}

void Run_AddDepthChange(CInstance* instance) {
    g_depthChanges.Add(instance);
}

void Run_AddActivationChange(CInstance* instance) {
    g_activationChanges.Add(instance);
}

void Run_NoteLayerChange() {
    ++g_layerChangeCount;
}

void Run_ClearLayerChanges() {
    g_layerChangeCount = 0;
}

void Run_ForgetInstance(CInstance* instance) {
    g_objectChanges.Remove(instance);
    g_depthChanges.Remove(instance);
    g_activationChanges.Remove(instance);
}

int32_t Run_ObjectChangeCount() {
    return g_objectChanges.Count();
}

CInstance* Run_ObjectChange(int32_t index) {
    return index >= 0 && index < g_objectChanges.Count() ? g_objectChanges.At(index) : nullptr;
}

int32_t Run_DepthChangeCount() {
    return g_depthChanges.Count();
}

CInstance* Run_ActivationChange(int32_t index) {
    return index >= 0 && index < g_activationChanges.Count() ? g_activationChanges.At(index) : nullptr;
}

int32_t Run_ActivationChangeCount() {
    return g_activationChanges.Count();
}

void Run_ClearPendingLists() {
    g_objectChanges.Clear();
    g_depthChanges.Clear();
    g_activationChanges.Clear();
}

void Run_FreePendingLists() {
    g_objectChanges.Free();
    g_depthChanges.Free();
    g_activationChanges.Free();
    g_layerChangeCount = 0;
}

void Run_ApplyObjectChanges() {
    CRoom* room = Run_CurrentRoom();
    for (int32_t i = 0; i < g_objectChanges.Count(); ++i) {
        CInstance* instance = g_objectChanges.At(i);
        instance->ApplyObjectChange(room != nullptr ? &room->m_active : nullptr);
    }
    g_objectChanges.Clear();
}

void Run_ApplyDepthChanges() {
    // Unlinking every listed instance first and then inserting each again in
    // list order gives the same list as moving them one by one in list order,
    // since an insertion always lands behind the instances of equal depth.
    if (CRoom* room = Run_CurrentRoom()) {
        CInstanceList& active = room->m_active;
        for (int32_t i = 0; i < g_depthChanges.Count(); ++i) {
            CInstance* instance = g_depthChanges.At(i);
            if (instance->m_deactivated || !InstanceList_Contains(&active, instance)) continue;
            InstanceList_Remove(&active, instance);
            InstanceList_InsertByDepth(&active, instance);
        }
    }
    g_depthChanges.Clear();
}

void Run_ApplyPending() {
    ProfilerScope marker(kProfileEngine, kProfileUpdateActiveLists);
    // Activation first, so that the lists agree with the deactivated flags
    // before the object and depth changes sort instances into them.
    if (g_activationChanges.Count() > 0) {
        if (CRoom* room = Run_CurrentRoom()) room->UpdateActivation();
        g_activationChanges.Clear();
    }
    if (g_objectChanges.Count() > 0) Run_ApplyObjectChanges();
    if (g_depthChanges.Count() > 0) Run_ApplyDepthChanges();
    if (g_layerChangeCount != 0) {
        CRoom* room = Run_CurrentRoom();
        if (room != nullptr && Run_Hooks().applyLayerChanges != nullptr) Run_Hooks().applyLayerChanges(room);
        g_layerChangeCount = 0;
    }
}

// ---- Motion ----

bool Run_MoveInstances(bool anyPath) {
    ProfilerScope marker(kProfileEngine, kProfileHandleInstanceMovement);
    CRoom* room = Run_CurrentRoom();
    if (room == nullptr) return false;
    if (room->m_pPhysicsWorld != nullptr) {
        if (Run_Hooks().physicsStep != nullptr) Run_Hooks().physicsStep(room, room->m_speed, anyPath);
        return true;
    }
    const int64_t stamp = Event_CaptureStamp();
    // Instances never leave the list during a phase, so the successor is read
    // after the end-of-path event: an instance that event creates behind this
    // one moves in this phase too, only without an event of its own.
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr; instance = instance->m_pNext) {
        if (instance->StandsStill()) continue;
        instance->ApplyFrictionGravity();
        if (instance->FollowPath() && instance->m_creationStamp <= stamp)
            PerformEventForInstance(instance, instance, EVENT_OTHER, 8);
        instance->SetPosition(Instance_ToFloat(static_cast<double>(instance->m_x) + instance->m_hspeed),
                              Instance_ToFloat(static_cast<double>(instance->m_y) + instance->m_vspeed));
    }
    return false;
}

// ---- The step ----

int64_t Run_DeltaTime() {
    return g_deltaTime;
}

void Run_StartStepTimer() {
    g_stepStart = Timing_GetTime();
}

void Run_SetWindowResized() {
    g_windowResized = true;
}

void Run_Step() {
    const FrameHooks& hooks = Run_Hooks();
    const int64_t now = Timing_GetTime();
    g_deltaTime = now - g_stepStart;
    g_stepStart = now;

    GC_Collect();
    if (hooks.applyQueuedLoad != nullptr) hooks.applyQueuedLoad();

    {
        Section section("IO&Ulvo");
        IO_Update();
        if (hooks.serviceTick != nullptr) hooks.serviceTick();
    }
    if (Options.pauseWhenInactive && hooks.mainWindowActive != nullptr && !hooks.mainWindowActive()) return;

    bool anyTimeline = false;
    bool anyPath = false;
    {
        Section section("Update");
        UpdateInstances(&anyTimeline, &anyPath);
    }

    Event_HandleStep(1);
    if (PhaseEndsStep()) return;
    if (hooks.pollNetwork != nullptr) hooks.pollNetwork();
    if (hooks.steamCallbacks != nullptr) hooks.steamCallbacks();
    if (PhaseEndsStep()) return;
    if (anyTimeline) Event_HandleTimelines();
    if (PhaseEndsStep()) return;
    Event_HandleAlarms();
    if (PhaseEndsStep()) return;
    Event_HandleKeyboard();
    if (PhaseEndsStep()) return;
    Event_HandleJoystick();
    if (PhaseEndsStep()) return;
    Event_HandleMouse();
    if (PhaseEndsStep()) return;
    Event_HandleStep(0);
    if (PhaseEndsStep()) return;
    const bool physics = Run_MoveInstances(anyPath);
    if (PhaseEndsStep()) return;
    Event_HandleOutside();
    if (PhaseEndsStep()) return;
    Event_HandleAsync();
    if (PhaseEndsStep()) return;
    if (!physics) Event_HandleCollisions();
    if (PhaseEndsStep()) return;
    Event_HandleStep(2);
    if (PhaseEndsStep()) return;

    if (hooks.updateParticles != nullptr) hooks.updateParticles();
    {
        Section section("Draw");
        RemoveMarked();
        if (Run_Game.automaticDrawing) {
            if (hooks.drawRoom != nullptr) hooks.drawRoom();
            Run_ApplyPending();
        }
    }
    {
        Section section("Scroll");
        if (CRoom* room = Run_CurrentRoom()) {
            room->ScrollBackgrounds();
            if (hooks.viewsFollow != nullptr) hooks.viewsFollow(room);
        }
        Run_ApplyPending();
        ++Run_Game.stepCounter;
    }
}
