// Whole steps of a room whose instances all have a trivial step event (a
// compiled routine that counts its calls), beside a plain loop that calls the
// same routine once per instance. The ratio is what a step costs around the
// event code itself: input, animation, the phases and their visits, motion.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/memory_manager.h"
#include "runner/event.h"
#include "runner/frame.h"
#include "runner/input.h"
#include "runner/instance.h"
#include "runner/layer.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/step.h"
#include "script/code.h"

namespace {

int64_t g_calls = 0;

void StepRoutine(CInstance*, CInstance*) {
    ++g_calls;
}

const GameCodeEntry kCode[] = {{"step", StepRoutine, nullptr}};

// One object with the step event and a running room of `count` instances of it.
class SteppedRoom {
public:
    explicit SteppedRoom(int count) {
        Code_SetCompiledCode(kCode, 1);
        Object_Init();
        Room_SetLastInstanceId(100000);
        const int object = Object_Add();
        ObjectEventRow& row = Object_Lookup(object)->m_eventRows[EVENT_STEP];
        row.events = static_cast<CEvent**>(MemoryManager_Alloc(sizeof(CEvent*), __FILE__, __LINE__, true));
        row.count = 1;
        row.events[0] = new CEvent();
        row.events[0]->m_pName = "";
        row.events[0]->m_pCode = new CCode(0, false);
        Object_BuildEventLists();

        Runner_InitGlobals();
        Run_InstallWorld();
        IO_Init();
        m_room = new CRoom();
        for (int i = 0; i < count; ++i) {
            CInstance* instance =
                m_room->CreateInstance(static_cast<float>(i % 640), static_cast<float>(i / 640), object);
            m_instances.push_back(instance);
        }
        Run_SetCurrentRoom(m_room);
    }

    ~SteppedRoom() {
        Run_SetCurrentRoom(nullptr);
        delete m_room;
        Object_FreeEventLists();
        Object_FreeAll();
        Run_FreePendingLists();
        Runner_FreeGlobals();
        Run_FreeCarriedInstances();
        InstanceWorld_Install(nullptr);
        Code_SetCompiledCode(nullptr, 0);
    }

    SteppedRoom(const SteppedRoom&) = delete;
    SteppedRoom& operator=(const SteppedRoom&) = delete;

    const std::vector<CInstance*>& Instances() const { return m_instances; }

private:
    CRoom* m_room = nullptr;
    std::vector<CInstance*> m_instances;
};

void BM_RunStep(benchmark::State& state) {
    SteppedRoom room(static_cast<int>(state.range(0)));
    g_calls = 0;
    for (auto _ : state)
        Run_Step();
    if (g_calls != static_cast<int64_t>(state.iterations()) * state.range(0)) state.SkipWithError("missed events");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunStep)->Arg(100)->Arg(1000)->Arg(10000);

void BM_PlainLoop(benchmark::State& state) {
    SteppedRoom room(static_cast<int>(state.range(0)));
    const std::vector<CInstance*>& instances = room.Instances();
    void (*routine)(CInstance*, CInstance*) = StepRoutine;
    benchmark::DoNotOptimize(routine);
    g_calls = 0;
    for (auto _ : state) {
        for (CInstance* instance : instances)
            routine(instance, instance);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainLoop)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
