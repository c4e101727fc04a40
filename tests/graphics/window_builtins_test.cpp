// The display and window builtins and the layout of the graphics family:
// its first and last names, the sprite rows at their place, the cursor
// table, colours, the vector-sprite level, the mode choice over a
// hand-made adapter list, and window size requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/d3d_device.h"
#include "graphics/main_window.h"
#include "graphics/window_builtins.h"
#include "graphics_test_util.h"
#include "runner/frame.h"
#include "script/builtin_registry.h"

namespace {

using gtest_graphics::Value;

// The sprite hook is a plain function without a context argument, so it reaches the running test's
// list through this pointer. It is not owned: it is set in SetUp before registration and cleared
// in TearDown.
std::vector<std::string>* g_spriteRows = nullptr;

// Stands in for the sprite family: it notes the order of the names and registers each with a null
// routine, so that the entries after it keep their real indices. These entries are there to be
// counted and must not be called.
bool FakeSpriteRow(const char* name) {
    g_spriteRows->push_back(name);
    Builtin_Register(name, nullptr, 0);
    return true;
}

class WindowBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is global, and the tests expect the family to start at index 0, so it is
        // emptied first. The hooks must be in place before Graphics_RegisterFunctions, because
        // registration is what calls them.
        Builtin_FreeAll();
        g_spriteRows = &spriteRows_;
        GraphicsFamilyHooks hooks;
        hooks.registerSpriteDrawFunction = FakeSpriteRow;
        previous_ = Graphics_SetFamilyHooks(hooks);
        Graphics_RegisterFunctions();
    }
    void TearDown() override {
        Graphics_SetFamilyHooks(previous_);
        Builtin_FreeAll();
        g_spriteRows = nullptr;
    }
    static std::string NameAt(int index) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        int argCount = 0;
        Builtin_GetEntry(index, &name, &routine, &argCount);
        return name != nullptr ? name : "";
    }
    static int IndexOf(const char* name) {
        int32_t index = -1;
        Builtin_Find(name, &index);
        return index;
    }
    // Runs a builtin as a script would reach it: looked up by name, checked against its registered
    // argument count, then called with the arguments laid out in one array. The args parameter
    // lives until the function returns, so the values behind the array stay valid during the call.
    Value Call(const char* name, std::vector<Value> args) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        const char* entryName = nullptr;
        TRoutine routine = nullptr;
        int argCount = 0;
        Builtin_GetEntry(index, &entryName, &routine, &argCount);
        EXPECT_EQ(argCount, static_cast<int>(args.size())) << name;
        Value result;
        std::vector<RValue> raw;
        for (Value& a : args)
            raw.push_back(a.v);
        routine(result.v, nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
        return result;
    }

    std::vector<std::string> spriteRows_;
    GraphicsFamilyHooks previous_;
};

// Pins the indices as well as the names, so inserting or moving a builtin fails here. The window
// names fill 0 to 61, the drawing names start at 62, and the tail is found by counting back from
// the end.
TEST_F(WindowBuiltins, FamilyStartsWithTheWindowNamesAndEndsWithTheVectorSpriteSwitches) {
    EXPECT_EQ(NameAt(0), "display_get_width");
    EXPECT_EQ(NameAt(14), "draw_enable_drawevent");
    EXPECT_EQ(NameAt(61), "window_views_mouse_set");
    EXPECT_EQ(NameAt(62), "draw_set_colour");
    const int count = Builtin_Count();
    EXPECT_EQ(NameAt(count - 3), "draw_enable_swf_aa");
    EXPECT_EQ(NameAt(count - 2), "draw_set_swf_aa_level");
    EXPECT_EQ(NameAt(count - 1), "draw_get_swf_aa_level");
    // The sprite rows come in their order, after the shapes and blend states.
    ASSERT_EQ(spriteRows_.size(), 11u);
    EXPECT_EQ(spriteRows_.front(), "draw_sprite");
    EXPECT_EQ(spriteRows_.back(), "draw_self");
    EXPECT_LT(IndexOf("draw_vertex_texture_color"), IndexOf("draw_sprite"));
    EXPECT_LT(IndexOf("draw_set_blend_mode"), IndexOf("draw_sprite"));
    EXPECT_EQ(IndexOf("draw_self") + 1, IndexOf("draw_enable_swf_aa"));
}

// Several cursor values share one handle, such as -12 and -21 with 10. Values outside the table,
// here 5 and -23, give -1.
TEST_F(WindowBuiltins, CursorValuesSelectTheirHandles) {
    const struct {
        int32_t value, handle;
    } cases[] = {{0, 0},    {-2, 0},   {-1, 1},   {-5, 1},   {-3, 2},   {-4, 3},   {-6, 4},   {-9, 7}, {-11, 9},
                 {-12, 10}, {-21, 10}, {-13, 11}, {-18, 11}, {-19, 12}, {-20, 13}, {-22, 14}, {5, -1}, {-23, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(Window_CursorHandle(c.value), c.handle) << c.value;
    // A value without a handle is still stored, and is read back as given.
    Call("window_set_cursor", {5.0});
    EXPECT_EQ(Call("window_get_cursor", {}).v.val, 5.0);
}

TEST_F(WindowBuiltins, ColoursAndTheVectorSpriteLevel) {
    // The top byte of the given colour is dropped: scripts read back 0x123456, while
    // Window_GetColour returns it with the top byte set to 0xFF.
    Call("window_set_colour", {static_cast<double>(0x7F123456)});
    EXPECT_EQ(Call("window_get_colour", {}).v.val, static_cast<double>(0x123456));
    EXPECT_EQ(Window_GetColour(), 0xFF123456u);
    // Levels are held within 0 to 1: 2 is stored as 1 and -1 as 0, while 0.25 passes through
    // unchanged.
    const struct { double given, stored; } levels[] = {{2, 1}, {-1, 0}, {0.25, 0.25}};
    for (const auto& c : levels) {
        Call("draw_set_swf_aa_level", {c.given});
        EXPECT_FLOAT_EQ(static_cast<float>(Call("draw_get_swf_aa_level", {}).v.val), static_cast<float>(c.stored));
    }
    Call("draw_enable_drawevent", {0.0});
    EXPECT_FALSE(Run_Game.automaticDrawing);
    Call("draw_enable_drawevent", {1.0});
    EXPECT_TRUE(Run_Game.automaticDrawing);
    EXPECT_EQ(Call("window_get_visible", {}).v.val, 1.0);
    EXPECT_EQ(Call("window_get_showborder", {}).v.val, 0.0);
}

TEST_F(WindowBuiltins, ModeChoiceOverTheFirstAdaptersModes) {
    D3DDisplayMode modes[] = {
        {640, 480, 32, 60, 0, 0},  {800, 600, 16, 60, 1, 0}, {1024, 768, 32, 60, 2, 0},
        {1024, 768, 32, 75, 3, 0}, {800, 600, 32, 85, 4, 0}, {800, 600, 32, 60, 5, 0},
    };
    D3DAdapterInfo adapter = {};
    adapter.modeCount = 6;
    adapter.modes = modes;
    D3DAdapterInfo* savedAdapters = GR_Adapters;
    const int32_t savedCount = GR_AdapterCount;
    // The global now points at a local, so the saved pointer and count must be put back before the
    // test returns.
    GR_Adapters = &adapter;
    GR_AdapterCount = 1;
    // The first fitting mode stays unless a later one is tighter both ways.
    EXPECT_EQ(Display_ChooseMode(700, 500), 1);
    EXPECT_EQ(Display_ChooseMode(640, 480), 0);
    EXPECT_EQ(Display_ChooseMode(1000, 700), 2);
    // Nothing fits: the closest area, 32 bits and then 60 Hz winning ties.
    EXPECT_EQ(Display_ChooseMode(2000, 2000), 2);
    // Modes 2 and 3 are now equal in size, depth and rate, and the earlier one is kept.
    modes[2].refreshRate = 75;
    EXPECT_EQ(Display_ChooseMode(2000, 2000), 2);
    // One row more than 600 rules out the 800 by 600 modes, so the first 1024 by 768 mode is
    // chosen.
    EXPECT_EQ(Display_ChooseMode(800, 601), 2);
    GR_Adapters = savedAdapters;
    GR_AdapterCount = savedCount;
}

TEST_F(WindowBuiltins, AntialiasLevelsAndWindowSizeRequests) {
    // A level of 3 ends as 0, no multisampling, while 4 is kept. Below, display_reset treats its 3
    // the same way and also sets the countdown to 1.
    Display_SetAntialias(3);
    EXPECT_EQ(GR_Device.present.multisampleType, 0u);
    Display_SetAntialias(4);
    EXPECT_EQ(GR_Device.present.multisampleType, 4u);
    Call("display_reset", {3.0, 0.0});
    EXPECT_EQ(GR_Device.present.multisampleType, 0u);
    EXPECT_EQ(Run_Timing.resizeCountdown, 1);

    GR_Device.fullScreen = false;
    GR_Device.clientWidth = 640;
    GR_Device.clientHeight = 480;
    Run_Timing.resizeCountdown = 0;
    // Asking for the current client size starts no countdown. A different size records the pending
    // width and starts one of 10.
    Window_SetSize(640, 480);
    EXPECT_EQ(Run_Timing.resizeCountdown, 0);
    Window_SetSize(800, 600);
    EXPECT_EQ(Run_Timing.resizeCountdown, 10);
    EXPECT_EQ(GR_Device.pendingWidth, 800);
    // A pending reset is not put off.
    Run_Timing.resizeCountdown = 1;
    // The countdown already stands at 1 and must stay there; restarting it at 10 would delay the
    // reset that is due.
    Window_SetSize(900, 600);
    EXPECT_EQ(Run_Timing.resizeCountdown, 1);
    // Full screen only records the size.
    GR_Device.fullScreen = true;
    Run_Timing.resizeCountdown = 0;
    Window_SetSize(1000, 700);
    EXPECT_EQ(Run_Timing.resizeCountdown, 0);
    EXPECT_EQ(GR_Device.pendingWidth, 1000);
    // These are globals shared with other tests, so the full-screen flag and the sizes set here
    // are cleared again.
    GR_Device = GraphicsDeviceState();
    Run_Timing.resizeCountdown = 0;
}

// The accented letter shows that text beyond ASCII comes back unchanged. A null caption is stored
// as an empty string, so Window_GetCaption still returns text that can be read.
TEST_F(WindowBuiltins, CaptionIsKeptAsText) {
    Window_SetCaption("Héllo");
    Value caption = Call("window_get_caption", {});
    ASSERT_EQ(caption.v.Kind(), VALUE_STRING);
    EXPECT_STREQ(Window_GetCaption(), "Héllo");
    Window_SetCaption(nullptr);
    EXPECT_STREQ(Window_GetCaption(), "");
}

}  // namespace
