// The interpreter against Lua 5.4 on the same small programs: an empty
// counting loop of 10^7, fib(27), string concatenation, array fills,
// instance variables read and written through self and other, and a with
// block over 1,000 instances calling a builtin.
// Google Benchmark times the interpreter; each program's Lua peer under
// bench/lua runs as a "lua5.4" subprocess that times itself with os.clock.
// After the benchmark table one line per program reads "NAME ratio R", with
// R = interpreter time / Lua time: on each side the CPU time of the best
// single run. A shared machine goes through faster and slower phases, so the
// two sides are measured in turns: each repetition times five runs of ours,
// then one Lua process times five of its own.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asm/asm_image.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/interpreter.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/variable.h"

extern char** environ;

namespace {

// The programs, in the assembler's text form, written as a compiler of this
// bytecode emits them: locals in the locals object, values as 16-byte values.
const char* const kPrograms = R"(
.code count
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 10000000
    set.i.v lt
    bf done
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v

.code fib27
    push.e 27
    conv.i.v
    call.i fib, 1
    ret.v

.script fib
    push.v self.argument0
    push.e 2
    set.i.v lt
    bf recurse
    push.v self.argument0
    ret.v
recurse:
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i fib, 1
    push.v self.argument0
    push.e 2
    sub.i.v
    call.i fib, 1
    add.v.v
    ret.v

.code strings
.local i j s
    push.e 0
    conv.i.v
    pop.v.v local.i
outer:
    push.v local.i
    push.i 10000
    set.i.v lt
    bf finished
    push.s ""
    conv.s.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.j
inner:
    push.v local.j
    push.e 100
    set.i.v lt
    bf next
    push.v local.s
    push.s "x"
    conv.s.v
    add.v.v
    pop.v.v local.s
    push.v local.j
    push.e 1
    add.i.v
    pop.v.v local.j
    b inner
next:
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b outer
finished:
    push.v local.s
    ret.v

; Arrays of this engine grow to exactly the size written, so they are filled
; from the last element down: one allocation per array. A one-dimensional
; array holds at most 32000 elements.
.code array
.local n i a
    push.e 0
    conv.i.v
    pop.v.v local.n
again:
    push.v local.n
    push.e 30
    set.i.v lt
    bf finish
    push.e 0
    conv.i.v
    pop.v.v local.a
    push.i 31999
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.e 0
    set.i.v ge
    bf filled
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.v local.i
    push.e 1
    sub.i.v
    pop.v.v local.i
    b fill
filled:
    push.v local.n
    push.e 1
    add.i.v
    pop.v.v local.n
    b again
finish:
    push.i 31999
    push.v local.a[]
    ret.v

; Instance variables: self.x += other.y; other.y += 1, 10^6 times. Self is
; one instance and other another, as in a collision event.
.instance x y
.code inst
.local i
    push.e 0
    conv.i.v
    pop.v.v self.x
    push.e 0
    conv.i.v
    pop.v.v other.y
    push.e 0
    conv.i.v
    pop.v.v local.i
step:
    push.v local.i
    push.i 1000000
    set.i.v lt
    bf stepped
    push.v self.x
    push.v other.y
    add.v.v
    pop.v.v self.x
    push.v other.y
    push.e 1
    add.i.v
    pop.v.v other.y
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b step
stepped:
    push.v self.x
    ret.v

; A with block over the 1,000 instances of object 0, each calling a builtin
; on its own variable; 1,000 passes.
.code with
.local n
    push.e 0
    conv.i.v
    pop.v.v local.n
pass:
    push.v local.n
    push.i 1000
    set.i.v lt
    bf passed
    push.i 0
    pushenv over
visit:
    push.v self.x
    call.i abs, 1
    popz.v
over:
    popenv visit
    push.v local.n
    push.e 1
    add.i.v
    pop.v.v local.n
    b pass
passed:
    push.v local.n
    ret.v
)";

// Instances as the script layer sees them: objects with variable slots. The
// host lists them for with blocks: object 0 has kWithInstances of them.
constexpr int kWithInstances = 1000;

struct BenchInstance : QVObjectBase {
    BenchInstance(int32_t instanceId, int32_t objectIndex, int slots)
        : QVObjectBase(slots, VALUE_UNSET), id(instanceId), object(objectIndex) {
        m_objectKind = QVOBJECT_INSTANCE;
    }
    int32_t id;
    int32_t object;
    BenchInstance* next = nullptr;
};

BenchInstance* AsBench(CInstance* instance) {
    return static_cast<BenchInstance*>(Instance_Object(instance));
}

class BenchHost : public IScriptHost {
public:
    std::vector<std::unique_ptr<BenchInstance>> instances;

    CInstance* Room_FirstInstance() override {
        return instances.empty() ? nullptr : Object_Instance(instances.front().get());
    }
    CInstance* Room_NextInstance(CInstance* instance) override {
        BenchInstance* next = AsBench(instance)->next;
        return next != nullptr ? Object_Instance(next) : nullptr;
    }
    bool Instance_IsLive(CInstance*) override { return true; }
    bool Instance_IsMarked(CInstance*) override { return false; }
    CInstance* Instance_Find(int32_t id) override {
        for (auto& instance : instances) {
            if (instance->id == id) return Object_Instance(instance.get());
        }
        return nullptr;
    }
    int32_t Instance_ObjectIndex(CInstance* instance) override { return AsBench(instance)->object; }
    void Object_VisitInstances(int32_t objectIndex, InstanceListKind list, InstanceVisitor visit,
                               void* context) override {
        if (list != InstanceListKind::Object) return;
        for (auto& instance : instances) {
            if (instance->object == objectIndex && !visit(Object_Instance(instance.get()), context)) return;
        }
    }
};

BenchHost* g_host = nullptr;

void BuiltinAbs(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_InitReal(&result, argc > 0 && args[0].Kind() == VALUE_REAL ? std::fabs(args[0].val) : 0.0);
}

bool GetArgument0(CInstance*, int, RValue* out) {
    if (VM_ArgCount < 1 || VM_Args == nullptr) {
        RValue_InitUndefined(out);
        return true;
    }
    RValue_CopyNew(out, &VM_Args[0]);
    return true;
}

AsmImage* g_image = nullptr;

bool Setup() {
    VM_Init();
    BuiltinVariable_Register("argument0", GetArgument0, nullptr);
    Builtin_Register("abs", BuiltinAbs, 1);
    g_image = new AsmImage();
    std::string error;
    if (!g_image->Load(kPrograms, &error)) {
        std::fprintf(stderr, "bench_interpreter: %s\n", error.c_str());
        return false;
    }
    // Instances 100001 and 100002 are self and other of the instance
    // program (object 1); the with block's instances belong to object 0 and
    // hold x = -k.
    g_host = new BenchHost();
    int slots = g_image->InstanceSlots();
    BenchInstance* last = nullptr;
    for (int k = 0; k < kWithInstances + 2; ++k) {
        auto instance = std::make_unique<BenchInstance>(100001 + k, k < 2 ? 1 : 0, slots);
        RValue_InitReal(&instance->m_slots[0], -static_cast<double>(k));
        if (last != nullptr) last->next = instance.get();
        last = instance.get();
        g_host->instances.push_back(std::move(instance));
    }
    ScriptHost_Install(g_host);
    return true;
}

double Run(const char* name) {
    RValue result;
    RValue_InitUndefined(&result);
    CInstance* self = Object_Instance(g_host->instances[0].get());
    CInstance* other = Object_Instance(g_host->instances[1].get());
    VM_Execute(g_image->Code(name), self, other, &result, nullptr, 0, nullptr, 0, nullptr);
    double value = result.Kind() == VALUE_REAL ? result.val : -1;
    RValue_Release(&result);
    return value;
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double LuaSeconds(const std::string& script);

// The best single run of each program, ours and Lua's, in seconds.
std::map<std::string, double> g_ours;
std::map<std::string, double> g_lua;

void KeepBest(std::map<std::string, double>& best, const std::string& program, double seconds) {
    auto found = best.find(program);
    if (found == best.end() || seconds < found->second) best[program] = seconds;
}

void BM_Program(benchmark::State& state, const char* program, const char* name, double expected) {
    for (auto _ : state) {
        const double start = ThreadSeconds();
        double value = Run(name);
        KeepBest(g_ours, program, ThreadSeconds() - start);
        if (value != expected) {
            state.SkipWithError("wrong result");
            return;
        }
        benchmark::DoNotOptimize(value);
    }
    const std::filesystem::path script =
        std::filesystem::path(__FILE__).parent_path() / "lua" / (std::string(program) + ".lua");
    const double lua = LuaSeconds(script.string());
    if (lua > 0) KeepBest(g_lua, program, lua);
}

#define PROGRAM(program, name, expected)                             \
    BENCHMARK_CAPTURE(BM_Program, program, #program, name, expected) \
        ->Unit(benchmark::kMillisecond)                              \
        ->Iterations(5)                                              \
        ->Repetitions(5)
PROGRAM(count, "count", 10000000.0);
PROGRAM(fib, "fib27", 196418.0);
PROGRAM(strings, "strings", -1.0);
PROGRAM(array, "array", 31999.0);
PROGRAM(inst, "inst", 499999500000.0);
PROGRAM(with, "with", 1000.0);
#undef PROGRAM

// The baseline: the same loop as a plain C++ loop over doubles.
void BM_PlainLoop(benchmark::State& state) {
    for (auto _ : state) {
        double i = 0;
        while (i < 10000000) {
            benchmark::DoNotOptimize(i);
            i = i + 1;
        }
        benchmark::DoNotOptimize(i);
    }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

// Runs "lua5.4 SCRIPT" (no shell) and reads the seconds it prints; -1 when it cannot.
double LuaSeconds(const std::string& script) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string program = "lua5.4";
    std::vector<char*> argv = {program.data(), const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "lua5.4", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    ssize_t n = 0;
    while (spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    double seconds = -1;
    size_t end = output.find_first_of("\r\n");
    std::from_chars(output.data(), output.data() + (end == std::string::npos ? output.size() : end), seconds);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!Setup()) return 1;
    benchmark::RunSpecifiedBenchmarks();

    for (const char* name : {"count", "fib", "strings", "array", "inst", "with"}) {
        auto ours = g_ours.find(name);
        if (ours == g_ours.end()) continue;
        auto lua = g_lua.find(name);
        if (lua == g_lua.end()) {
            std::printf("%s ratio n/a (lua5.4 did not run %s.lua)\n", name, name);
        } else {
            std::printf("%s ratio %.2f\n", name, ours->second / lua->second);
        }
    }
    delete g_image;
    VM_Shutdown();
    ScriptHost_Install(nullptr);
    delete g_host;
    return 0;
}
