#include "core/startup_globals.h"

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/hash.h"
#include "core/memory_manager.h"
#include "core/ptr_list.h"
#include "core/random.h"

namespace {

// Built by a static constructor, as the engine's own globals are: the core's
// facilities must already work then, whatever the order of initialisation.
struct BuiltBeforeMain {
    BuiltBeforeMain()
        : instances(kStartup_InstanceHashBuckets), surfaces(kStartup_SurfaceHashBuckets), seed(Random_GetSeed()) {
        block = static_cast<int*>(MemoryManager_Alloc(16, __FILE__, __LINE__, true));
        consolesReady = DebugConsole != nullptr && OutputConsole != nullptr;
        firstDraw = Random_Next();
        Random_Seed(kStartup_RandomSeed);
    }
    ~BuiltBeforeMain() { MemoryManager_Free(block); }
    Hash<int> instances;
    Hash<int> surfaces;
    List<int> changes;
    int32_t seed;
    int* block = nullptr;
    bool consolesReady = false;
    uint32_t firstDraw = 0;
};

BuiltBeforeMain g_early;

TEST(StartupGlobals, CoreFacilitiesWorkBeforeTheEntryPoint) {
    EXPECT_TRUE(g_early.consolesReady);
    EXPECT_EQ(g_early.seed, kStartup_RandomSeed);
    ASSERT_NE(g_early.block, nullptr);
    EXPECT_TRUE(MemoryManager_IsAllocated(g_early.block));
    EXPECT_EQ(g_early.changes.GetCapacity(), kStartup_StepChangeListCapacity);
    int value = 5;
    g_early.instances.Insert(100001, &value);
    EXPECT_EQ(g_early.instances.Find(100001), &value);
    g_early.instances.Delete(100001, HASH_KEEP);
    // The generator seeded with 0 gives the same first draw as a fresh seed of 0.
    Random_Seed(0);
    EXPECT_EQ(Random_Next(), g_early.firstDraw);
}

}  // namespace
