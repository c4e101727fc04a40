/*
 * Tests the runner's object table: filling it from a game image, finding objects by index and
 * name, adding and deleting them at run time, linking parents and freeing it all. Most tests
 * describe a small game in JSON, which Load builds into an image, passes through an optional edit
 * of its bytes and hands to the runner. The fixture installs a script host and object hooks before
 * any load and unloads the game before it removes them. The hook appends to a vector shared by the
 * tests, which SetUp clears.
 */
#include "runner/object_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/console.h"
#include "image_builder.h"
#include "runner/object.h"
#include "runner_load.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"

namespace {

// Lives outside the fixture because RecordContext is a free function and cannot reach the test
// object.
std::vector<int> g_contextObjects;
void RecordContext(int index) {
    g_contextObjects.push_back(index);
}

class ObjectTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptHost_Install(&host_);
        ObjectHooks hooks;
        hooks.setErrorContextObject = RecordContext;
        Object_SetHooks(hooks);
        g_contextObjects.clear();
    }
    void TearDown() override {
        // The game is unloaded while the hooks and the host are still installed. The host pointer
        // is cleared as well because host_ is a member and dies with the fixture.
        ImageBuilder_UnloadFromRunner();
        Object_SetHooks(ObjectHooks());
        QVObjectBase_FreePool();
        ScriptHost_Install(nullptr);
    }

    // The edit runs on the finished image, between building and loading, so a test can make the
    // runner read offsets that differ from those the builder wrote. The status is returned
    // unchecked because some tests expect a refusal.
    GameDataStatus Load(const std::string& json, const std::function<void(std::vector<uint8_t>&)>& edit = nullptr) {
        BuiltImage built;
        std::string error;
        EXPECT_TRUE(ImageBuilder_BuildFromJson(json, "", &built, &error)) << error;
        if (edit) edit(built.image);
        return ImageBuilder_LoadIntoRunner(built);
    }

    // Offset of the OBJT chunk's data in a built image.
    static size_t ObjectChunk(const std::vector<uint8_t>& image) {
        std::string dump = ImageBuilder_Dump(image.data(), image.size());
        size_t at = dump.find("OBJT at ");
        // The first 8 skips the text "OBJT at ", the second goes from the chunk's start to its
        // data: "OBJT at 120" gives 128.
        return std::stoul(dump.substr(at + 8)) + 8;
    }

    IScriptHost host_;
};

// Objects(2) gives {"objects": [{"name": "o0"}, {"name": "o1"}]}, so each name carries its index.
std::string Objects(int count) {
    std::string json = R"({"objects": [)";
    for (int i = 0; i < count; ++i)
        json += std::string(i > 0 ? ", " : "") + R"({"name": "o)" + std::to_string(i) + R"("})";
    return json + "]}";
}

TEST_F(ObjectTableTest, AnEmptySlotLeavesItsIndexWithoutObject) {
    ASSERT_EQ(Load(Objects(5),
                   [](std::vector<uint8_t>& image) {
                       size_t chunk = ObjectChunk(image);
                       // The record offsets begin 4 bytes into the chunk data and take 4 bytes
                       // each, so slot 3 is at 4 + 12 = 16.
                       memset(image.data() + chunk + 4 + 4 * 3, 0, 4);
                   }),
              GameDataStatus::Ok);
    EXPECT_FALSE(Object_Exists(3));
    EXPECT_STREQ(Object_GetName(3), "<undefined>");
    EXPECT_TRUE(Object_Exists(4));
    // The empty slot still counts, so the next added object gets index 5 and does not fill the gap
    // at 3.
    EXPECT_EQ(Object_Count(), 5);
    EXPECT_EQ(Object_Add(), 5);
}

TEST_F(ObjectTableTest, AddedObjectsTakeTheNextIndicesAndGeneratedNames) {
    ASSERT_EQ(Load(Objects(7)), GameDataStatus::Ok);
    EXPECT_EQ(Object_Add(), 7);
    EXPECT_EQ(Object_Add(), 8);
    EXPECT_STREQ(Object_GetName(7), "__newobject7");
    EXPECT_STREQ(Object_GetName(8), "__newobject8");
    EXPECT_EQ(Object_Count(), 9);
    // A deleted index is not handed out again.
    EXPECT_TRUE(Object_Delete(8));
    // Deleting the same index again also reports success.
    EXPECT_TRUE(Object_Delete(8));
    EXPECT_EQ(Object_Add(), 9);
}

TEST_F(ObjectTableTest, ParentsAreLinkedOnlyWhenTheyNameAnObject) {
    ASSERT_EQ(Load(R"({"objects": [{"name": "a", "parent": -1}, {"name": "b", "parent": "a"},
                                    {"name": "c", "parent": 100000}, {"name": "d", "parent": 40}]})"),
              GameDataStatus::Ok);
    EXPECT_EQ(Object_Lookup(0)->m_pParent, nullptr);
    EXPECT_EQ(Object_Lookup(1)->m_pParent, Object_Lookup(0));
    EXPECT_EQ(Object_Lookup(2)->m_pParent, nullptr);
    EXPECT_EQ(Object_Lookup(3)->m_pParent, nullptr);
    // The index is kept as the image gave it, although no object 40 exists and the link is null.
    EXPECT_EQ(Object_Lookup(3)->m_parentIndex, 40);
}

TEST_F(ObjectTableTest, DeletingAParentUnlinksItsChildren) {
    ASSERT_EQ(Load(R"({"objects": [{"name": "a"}, {"name": "b", "parent": "a"}]})"), GameDataStatus::Ok);
    ASSERT_TRUE(Object_Delete(0));
    EXPECT_EQ(Object_Lookup(1)->m_pParent, nullptr);
    EXPECT_EQ(Object_Lookup(1)->m_parentIndex, 0);
    // Adding an instance walks the parent links, which must not lead to the
    // deleted record.
    int instance = 0;
    // The address of an int is passed as the instance, so this holds only while AddInstance stores
    // the pointer without reading through it.
    Object_Lookup(1)->AddInstance(reinterpret_cast<CInstance*>(&instance));
    EXPECT_EQ(Object_Lookup(1)->m_familyInstances.count, 1);
}

TEST_F(ObjectTableTest, AParentCycleInTheImageIsRefused) {
    // The whole load is refused, not just the link that closes the cycle, and no object stays in
    // the table.
    EXPECT_EQ(Load(R"({"objects": [{"name": "a", "parent": "b"}, {"name": "b", "parent": "a"}]})"),
              GameDataStatus::NoGame);
    EXPECT_EQ(Object_Count(), 0);
    EXPECT_EQ(Load(R"({"objects": [{"name": "a", "parent": "a"}]})"), GameDataStatus::NoGame);
}

TEST_F(ObjectTableTest, ObjectsSharingOneRecordCannotMakeMoreEventsThanTheImageHolds) {
    // Every offset of the table names the first object's record, whose
    // events are then read once per slot.
    auto share = [](int copies) {
        // Captures copies by value because the returned function outlives the call of share. Slots
        // 1 to copies - 1 get the first slot's offset.
        return [copies](std::vector<uint8_t>& image) {
            size_t chunk = ObjectChunk(image);
            uint32_t first;
            memcpy(&first, image.data() + chunk + 4, 4);
            for (int i = 1; i < copies; ++i)
                memcpy(image.data() + chunk + 4 + 4 * static_cast<size_t>(i), &first, 4);
        };
    };
    std::string json = R"({"objects": [{"name": "o", "events": [)";
    for (int i = 0; i < 30; ++i)
        json += std::string(i > 0 ? ", " : "") + R"({"type": "other", "number": )" + std::to_string(i) + "}";
    json += "]}";
    for (int i = 1; i < 300; ++i)
        json += R"(, {"name": "p)" + std::to_string(i) + R"("})";
    json += "]}";
    // The image stores 30 events. Two slots sharing the record make 60, which still loads; 300
    // slots would make 9000, which is refused.
    EXPECT_EQ(Load(json, share(2)), GameDataStatus::Ok);
    EXPECT_EQ(Object_Lookup(1)->m_eventRows[7].count, 30);
    ImageBuilder_UnloadFromRunner();
    EXPECT_EQ(Load(json, share(300)), GameDataStatus::NoGame);
}

TEST_F(ObjectTableTest, FindIsExactAndFollowsTableOrder) {
    // Index 513 shares bucket 1 with index 1; 600 lies in bucket 88.
    std::string json = R"({"objects": [)";
    for (int i = 0; i < 601; ++i) {
        std::string name = i == 1 || i == 513 ? "twin" : (i == 600 ? "Late" : "o" + std::to_string(i));
        json += std::string(i > 0 ? ", " : "") + R"({"name": ")" + name + R"("})";
    }
    ASSERT_EQ(Load(json + "]}"), GameDataStatus::Ok);
    // Both twins are in the same bucket, and the one with the lower index is found.
    EXPECT_EQ(Object_Find("twin"), 1);
    EXPECT_EQ(Object_Find("Late"), 600);
    EXPECT_EQ(Object_Find("late"), -1);
    EXPECT_EQ(Object_Find(nullptr), -1);
    // Table order: bucket by bucket; 512 comes right after 0 in bucket 0.
    HashIterator<CGameObject> it;
    std::vector<int> order;
    for (CGameObject* o = ObjectHash_First(&it); o != nullptr && order.size() < 4; o = ObjectHash_NextBucket(&it))
        order.push_back(o->m_index);
    EXPECT_EQ(order, (std::vector<int>{0, 512, 1, 513}));
    EXPECT_EQ(ObjectHash_Count(), 601);
}

// The process id in the file name keeps test processes that run at the same time from writing to
// one log.
TEST_F(ObjectTableTest, PrepareNamesEveryObjectInTableOrder) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("objects_log_" + std::to_string(::getpid()))).string();
    ASSERT_EQ(Load(R"({"objects": [{"name": "first"}, {"name": "second", "parent": "first"}]})"), GameDataStatus::Ok);
    // Cuts the link by hand so that the last check can only pass if Object_Prepare sets it again.
    Object_Lookup(1)->m_pParent = nullptr;
    ConsoleOptions saved = Console_Options();
    Console_Options().headless = true;
    Console_Options().debugOutput = true;
    Console_Options().debugOutputFile = path;
    EXPECT_TRUE(Object_Prepare());
    // The options are global, so they are restored before the log is checked and later tests do
    // not write to this file.
    Console_Options() = saved;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Preparing 2 objects:\n\tObjects 0: first\n\tObjects 1: second\n");
    std::filesystem::remove(path);
    EXPECT_EQ(g_contextObjects, (std::vector<int>{0, 1}));
    // Preparing links the parents again.
    EXPECT_EQ(Object_Lookup(1)->m_pParent, Object_Lookup(0));
}

TEST_F(ObjectTableTest, FreeAllEmptiesTheTable) {
    ASSERT_EQ(Load(Objects(3)), GameDataStatus::Ok);
    // Unlike Object_Delete, which leaves an index used up, freeing the table starts the numbering
    // again at 0.
    Object_FreeAll();
    EXPECT_EQ(Object_Count(), 0);
    EXPECT_FALSE(Object_Exists(0));
    EXPECT_EQ(ObjectHash_Count(), 0);
    // The table comes back for run-time objects.
    EXPECT_EQ(Object_Add(), 0);
}

}  // namespace
