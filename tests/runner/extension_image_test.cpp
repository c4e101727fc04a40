// Extension packages of images made by the data-image builder, read by the
// runner's second chunk pass, and the external_* names registered by the
// runner's start-up only outside the sandbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "builtins/extension.h"
#include "core/console.h"
#include "image_builder.h"
#include "runner/startup.h"
#include "runner_load.h"
#include "script/builtin_registry.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/variable.h"

namespace {

// A failed build is recorded with the builder's error text, but the image is still returned, so
// each caller has to check the load itself.
BuiltImage Build(const std::string& json) {
    BuiltImage built;
    std::string error;
    EXPECT_TRUE(ImageBuilder_BuildFromJson(json, RUNNER_TEST_DATA "/images", &built, &error)) << error;
    return built;
}

class ExtensionImageTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, since that only leaves the test body. Extension tables,
    // image, hooks and builtins are global, so anything left here would reach the next test.
    void TearDown() override {
        Extension_Free();
        ImageBuilder_UnloadFromRunner();
        GameData_SetHooks(GameDataHooks());
        Builtin_FreeAll();
        QVObjectBase_FreePool();
    }
};

TEST_F(ExtensionImageTest, BuilderPackagesReadAsWritten) {
    // Null entries keep their slots: the package "first" gets index 2, and its only real file
    // index 1.
    BuiltImage built = Build(R"({"extensions": [
        null,
        {"name": "UlvoForge", "files": [{"file": "u.dll", "init": "u_init",
          "functions": [{"name": "clash", "id": 1}]}]},
        {"name": "first", "second": "two", "files": [null,
          {"file": "a.dll", "init": "a_init", "final": "a_final", "functions": [
            {"name": "clash", "id": 3, "external": "ext_clash", "result": 1, "args": [1, 2]},
            {"name": "wide", "id": 8, "args": [1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]}]}]},
        {"name": "second", "files": [{"file": "s.gml", "kind": 4,
          "functions": [{"name": "clash", "id": 5}]}]}]})");
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    ASSERT_EQ(Extension_PackageCount(), 4);
    EXPECT_EQ(Extension_Package(0), nullptr);
    CExtensionPackage* first = Extension_Package(2);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "first");
    EXPECT_STREQ(first->GetSecondText(), "two");
    EXPECT_EQ(first->GetThirdText(), nullptr);
    CExtensionFile* file = first->GetFile(1);
    EXPECT_STREQ(file->GetFileName(), "a.dll");
    EXPECT_STREQ(file->GetInitFunction(), "a_init");
    EXPECT_STREQ(file->GetFinalFunction(), "a_final");
    // Neither the kind nor the call type below is in the description for a.dll, so 1 and 12 are
    // the values the builder fills in.
    EXPECT_EQ(file->GetKind(), 1);
    CExtensionFunction* clash = file->GetFunction(0);
    EXPECT_STREQ(clash->GetExternalName(), "ext_clash");
    EXPECT_EQ(clash->GetCallType(), 12);
    EXPECT_EQ(clash->GetReturnKind(), 1);
    EXPECT_EQ(clash->GetArgCount(), 2);
    EXPECT_EQ(clash->GetArgKind(0), 1);
    EXPECT_EQ(clash->GetArgKind(1), 2);
    CExtensionFunction* wide = file->GetFunction(1);
    // With no "external" given, the function's own name serves as the external name.
    EXPECT_STREQ(wide->GetExternalName(), "wide");
    EXPECT_EQ(wide->GetArgCount(), 20);
    // All twenty kinds are written as 1. Index 15, the sixteenth argument, is the last checked to
    // read back that way; index 16 reads as 2, while the count stays 20.
    EXPECT_EQ(wide->GetArgKind(15), 1);
    EXPECT_EQ(wide->GetArgKind(16), 2);

    EXPECT_EQ(Extension_FindFunction("clash"), 3) << "the ignored package is skipped, the earlier one wins";
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_Package(1), nullptr);
    // The ids in the image are 1, 3, 8 and 5, so the largest is 8.
    EXPECT_EQ(Extension_MaxId(), 8);
    EXPECT_EQ(Extension_FunctionKind(5), EXTENSION_KIND_SCRIPT);
    EXPECT_EQ(Extension_ExternalId(8), -1) << "more than 16 arguments never bind";
}

TEST_F(ExtensionImageTest, MalformedChunkFailsTheLoad) {
    // The process id in the name keeps test processes that run side by side from sharing a log.
    std::string log = (std::filesystem::temp_directory_path() / ("extn_log_" + std::to_string(getpid()))).string();
    ConsoleOptions saved = Console_Options();
    Console_Options().headless = true;
    Console_Options().debugOutput = true;
    Console_Options().debugOutputFile = log;
    // Five package slots, but the chunk ends after the count.
    BuiltImage built = Build(R"({"extra_chunks": [{"tag": "EXTN", "hex": "05000000", "before": "SPRT"}]})");
    // EXPECT rather than ASSERT, because the console options must be restored and the log removed
    // even when this check fails.
    EXPECT_NE(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    Console_Options() = saved;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(log);
    EXPECT_NE(text.str().find("EXTN chunk is malformed: the package table runs past the chunk\n"), std::string::npos)
        << text.str();
    // The announced five packages must not leave a count behind after the failed load.
    EXPECT_EQ(Extension_PackageCount(), 0);
}

TEST_F(ExtensionImageTest, ExternalNamesOnlyOutsideTheSandbox) {
    Runner_InstallServices();
    int32_t windowHandle[2] = {-1, -1};
    int32_t defineId = -1;
    for (int sandbox = 0; sandbox <= 1; ++sandbox) {
        BuiltImage built = Build(sandbox != 0 ? R"({"header": {"info_flags": "0x1002"}})" : "{}");
        // Names registered in the first pass would still be found in the second, so the registry
        // is emptied before each load.
        Builtin_FreeAll();
        ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
        EXPECT_EQ(Builtin_Find("external_define", &defineId), sandbox == 0);
        EXPECT_EQ(Builtin_Find("external_call8", &defineId), sandbox == 0);
        ASSERT_TRUE(Builtin_Find("window_handle", &windowHandle[sandbox]));
        ImageBuilder_UnloadFromRunner();
    }
    // Registrations left out in the sandbox move later names down: an index of 300 in the first
    // pass would be 279 in the second.
    EXPECT_EQ(windowHandle[1], windowHandle[0] - 21);
}

}  // namespace
