// Virtual buttons: declarations from options.ini, the per-step hit test and
// its edges, the drawn rectangles and the saved block.
#include "runner/virtual_buttons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "runner/input.h"
#include "runner/window_input.h"
#include "script/constants.h"

namespace {

// Drives the virtual buttons through the input update and the end of the frame, with the window
// replaced by hooks. The hooks are plain function pointers, so the geometry they answer with lives
// in these globals; SetUp resets it, tests change it between frames, and drawn vertices land in
// g_drawn. Step places the pointer and runs one update, in which the buttons are hit-tested, and
// Key then spells out a key's edges for that step.
std::vector<VirtualButtonVertex> g_drawn;
float g_matrix[16];
int32_t g_gui[2];
int32_t g_back[2];
// Left, top, right and bottom edges, not a size: 40 and 600 make a width of 560.
int32_t g_box[4];

class VirtualButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Option values such as VK_LEFT are looked up among the builtin constants, so these must
        // exist before any options are read.
        Constant_InitBuiltin();
        IO_FreeVirtualButtons();
        IO_CreateVirtualButtons();
        IO_FrameState = {};
        IO_WindowState = {};
        IO_SeedWindowInput();
        // Installing empty hooks here serves to get hold of the previous ones for TearDown; the
        // real set follows.
        previousInput_ = IO_SetHooks(InputHooks());
        InputHooks input;
        input.updateVirtualButtons = IO_UpdateVirtualButtons;
        IO_SetHooks(input);
        // Gets the first latch after seeding out of the way, so a test's first Step is an ordinary
        // one.
        IO_Update();
        g_drawn.clear();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(g_matrix, identity, sizeof g_matrix);
        g_gui[0] = g_gui[1] = -1;
        g_back[0] = 640;
        g_back[1] = 480;
        std::memset(g_box, 0, sizeof g_box);
        VirtualButtonHooks hooks;
        hooks.windowToGui = [](float m[16]) {
            std::memcpy(m, g_matrix, sizeof g_matrix);
            return true;
        };
        hooks.guiSize = [](int32_t* w, int32_t* h) {
            *w = g_gui[0];
            *h = g_gui[1];
        };
        hooks.backBufferSize = [](int32_t* w, int32_t* h) {
            *w = g_back[0];
            *h = g_back[1];
        };
        hooks.letterbox = [](int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
            *l = g_box[0];
            *t = g_box[1];
            *r = g_box[2];
            *b = g_box[3];
        };
        // Each draw replaces the vertices of the one before. When nothing is drawn the old ones
        // stay, so a test expecting no draw must clear g_drawn first.
        hooks.drawTriangles = [](const VirtualButtonVertex* v, int32_t n) { g_drawn.assign(v, v + n); };
        previousHooks_ = IO_SetVirtualButtonHooks(hooks);
    }
    void TearDown() override {
        IO_SetVirtualButtonHooks(previousHooks_);
        IO_SetHooks(previousInput_);
        IO_FreeVirtualButtons();
        Constant_FreeAll();
        // The pointer block is global; a pointer left held would press buttons in the next test.
        std::memset(IO_PointerBlockPrevious, 0, sizeof IO_PointerBlockPrevious);
    }

    // One step with the pointer held at (x, y), or released when held is false.
    void Step(bool held, int32_t x = 0, int32_t y = 0) {
        // The hit test takes the pointer from the previous block, so the position goes there and
        // not into the current block.
        IO_PointerBlockPrevious[0] = PointerRecord{held ? IO_POINTER_HELD : 0u, x, y, 0, 0};
        IO_Update();
    }

    std::string Key(int key) {
        return std::string(IO_KeyPressed(key) ? "P" : "-") + (IO_KeyDown(key) ? "D" : "-") +
               (IO_KeyReleased(key) ? "R" : "-");
    }

    VirtualButtonHooks previousHooks_;
    InputHooks previousInput_;
};

TEST_F(VirtualButtonTest, OptionsDeclareKeysAndMouseButtons) {
    IniFile ini;
    ini.LoadFromString(
        "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=4\nTEXTURE=pad.png\n"
        "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nU=5\nV=6\nKEY=VK_LEFT\n"
        "[IO_BUTTON_1]\nKEY=Z\n"
        "[IO_BUTTON_2]\nKEY=MB_LEFT\nBUTTON=MB_RIGHT\n"
        "[IO_BUTTON_3]\nKEY= A\nBUTTON=right\n");
    IO_ReadVirtualButtonOptions(&ini);
    const VirtualButton* b = IO_VirtualButton(0);
    EXPECT_EQ(b->flags, VIRTUAL_BUTTON_IN_USE);
    EXPECT_EQ(b->key, 37);
    // The edges are derived from position and size: 10 + 30 and 20 + 40.
    EXPECT_EQ(b->right, 40);
    EXPECT_EQ(b->bottom, 60);
    EXPECT_EQ(b->u, 5);
    EXPECT_EQ(b->v, 6);
    // A single letter stands for its own key code, so Z gives 90.
    EXPECT_EQ(IO_VirtualButton(1)->key, 90);
    // A mouse constant given as KEY yields no key; the button comes from the BUTTON entry alone.
    EXPECT_EQ(IO_VirtualButton(2)->key, 0);
    EXPECT_EQ(IO_VirtualButton(2)->mouseButton, 2);
    // The ini reader trims values; a name that is no mb_ constant feeds nothing.
    EXPECT_EQ(IO_VirtualButton(3)->mouseButton, 0);
    EXPECT_EQ(IO_VirtualButton(4)->flags, 0);
    EXPECT_STREQ(IO_VirtualButtonTexture(), "pad.png");
}

TEST_F(VirtualButtonTest, DeclarationsBeyondTheTableAreIgnored) {
    IniFile ini;
    ini.LoadFromString("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1000\n");
    IO_ReadVirtualButtonOptions(&ini);
    // Of the 1000 declared, slots 0 to 127 are filled. The add below then finds no free slot and
    // answers 0, which is no handle, as handles start at 1.
    EXPECT_EQ(IO_VirtualButton(127)->flags, VIRTUAL_BUTTON_IN_USE);
    EXPECT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 65), 0);
}

TEST_F(VirtualButtonTest, AHoldIsPressedThenDownThenReleased) {
    ASSERT_EQ(IO_AddVirtualKey(100, 100, 50, 50, 'K'), 1);
    Step(false);
    EXPECT_EQ(Key('K'), "---");
    Step(true, 120, 130);
    EXPECT_EQ(Key('K'), "P--");
    // The rectangle covers 100 to 149 on both axes, so this is its last pixel. Pressed shows for
    // one step alone, and down starts in the step after it.
    Step(true, 149, 149);
    EXPECT_EQ(Key('K'), "-D-");
    Step(true, 100, 100);
    EXPECT_EQ(Key('K'), "-D-");
    // The right and bottom edges lie outside.
    Step(true, 150, 120);
    EXPECT_EQ(Key('K'), "--R");
    Step(false);
    EXPECT_EQ(Key('K'), "---");
}

TEST_F(VirtualButtonTest, MouseButtonsAndTheGuiMappingAndSlot40) {
    // The table is empty, so this is slot 0, and the loop below can start at 1.
    VirtualButton* mouse = IO_AllocVirtualButton();
    *mouse = VirtualButton{VIRTUAL_BUTTON_IN_USE, mouse->index, 0, 0, 10, 10, 10, 10, 0, 0, 0, 3};
    // Slots from 32 up never hit.
    for (int i = 1; i < 40; ++i)
        IO_VirtualButton(i)->flags = VIRTUAL_BUTTON_IN_USE;
    // Slot 40 has the same rectangle as the mouse button. The pointer is inside both, so a silent
    // 'L' shows that the slot number decides.
    VirtualButton* late = IO_VirtualButton(40);
    *late = VirtualButton{VIRTUAL_BUTTON_IN_USE, 40, 0, 0, 10, 10, 10, 10, 0, 0, 'L', 0};
    // The window is twice the GUI's size, shifted by 4 GUI units.
    g_matrix[0] = 0.5f;
    g_matrix[5] = 0.5f;
    // Elements 0 and 5 scale x and y, 12 and 13 shift them: window 20 becomes 20 * 0.5 - 4 = 6,
    // window 30 becomes 11.
    g_matrix[12] = -4.0f;
    g_matrix[13] = -4.0f;
    Step(true, 20, 20);  // GUI (6, 6)
    EXPECT_TRUE(IO_MouseButtonPressed(3, 0));
    EXPECT_FALSE(IO_MouseButtonDown(3, 0));
    EXPECT_FALSE(IO_KeyPressed('L'));
    Step(true, 20, 20);
    EXPECT_TRUE(IO_MouseButtonDown(3, 0));
    Step(true, 30, 30);  // GUI (11, 11): outside
    // The pointer is still held; leaving the rectangle is enough to release the button.
    EXPECT_TRUE(IO_MouseButtonReleased(3, 0));
    EXPECT_FALSE(IO_MouseButtonDown(3, 0));
}

TEST_F(VirtualButtonTest, ShownButtonsAreWhiteRectanglesInWindowPixels) {
    const int32_t handle = IO_AddVirtualKey(10, 10, 100, 50, 65);
    IO_EndFrame();
    // A new button works but isn't drawn until it is shown.
    EXPECT_TRUE(g_drawn.empty());
    ASSERT_TRUE(IO_ShowVirtualKey(handle, true));
    IO_EndFrame();
    // Two triangles of three vertices, which repeat two opposite corners. Right and bottom are 10
    // + 100 and 10 + 50.
    ASSERT_EQ(g_drawn.size(), 6u);
    const float corners[6][2] = {{10, 10}, {110, 10}, {110, 60}, {110, 60}, {10, 60}, {10, 10}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(g_drawn[i].x, corners[i][0]) << i;
        EXPECT_EQ(g_drawn[i].y, corners[i][1]) << i;
        EXPECT_EQ(g_drawn[i].z, 0.5f);
        EXPECT_EQ(g_drawn[i].colour, 0xFFFFFFFFu);
    }
    // A GUI of 320 x 240 in a letterboxed 640 x 480 back buffer (40 left and
    // right, 0 top): x = gx / 320 * 560 + 40.
    g_gui[0] = 320;
    g_gui[1] = 240;
    g_box[0] = 40;
    g_box[2] = 600;
    g_box[3] = 480;
    IO_EndFrame();
    ASSERT_EQ(g_drawn.size(), 6u);
    // That is 57.5 for the left edge and 232.5 for the right; the bottom edge is at 120.
    EXPECT_FLOAT_EQ(g_drawn[0].x, 10.0f / 320.0f * 560.0f + 40.0f);
    EXPECT_FLOAT_EQ(g_drawn[2].x, 110.0f / 320.0f * 560.0f + 40.0f);
    EXPECT_FLOAT_EQ(g_drawn[2].y, 60.0f / 240.0f * 480.0f);
    ASSERT_TRUE(IO_ShowVirtualKey(handle, false));
    g_drawn.clear();
    IO_EndFrame();
    EXPECT_TRUE(g_drawn.empty());
}

TEST_F(VirtualButtonTest, DeletingByHandleAndAll) {
    const int32_t a = IO_AddVirtualKey(0, 0, 1, 1, 65);
    const int32_t b = IO_AddVirtualKey(0, 0, 1, 1, 66);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // Deletion takes the slot index, which is one less than the handle. The next add reuses the
    // freed slot 0 and so answers handle 1 again, while b keeps slot 1.
    IO_DeleteVirtualButton(a - 1);
    EXPECT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 67), 1);
    // Indices just outside 0 to 127 are accepted and do nothing.
    IO_DeleteVirtualButton(-1);
    IO_DeleteVirtualButton(128);
    IO_DeleteAllVirtualButtons();
    EXPECT_EQ(IO_AllocVirtualButton(), IO_VirtualButton(0));
    // Handles run from 1 to 128, so 0 and 129 are refused.
    EXPECT_FALSE(IO_ShowVirtualKey(0, true));
    EXPECT_FALSE(IO_ShowVirtualKey(129, true));
}

TEST_F(VirtualButtonTest, ALoadBlockWithAnotherTagOrTooManySlotsIsRefused) {
    IO_AddVirtualKey(1, 2, 3, 4, 65);
    struct Case {
        int32_t tag;
        int32_t count;
        bool loads;
    };
    // The good block comes last because it replaces the table, while the refused ones must leave
    // key 65 in slot 0.
    for (Case c : {Case{850, 0, false}, Case{851, 129, false}, Case{851, -1, false}, Case{851, 2, true}}) {
        const int32_t id = Buffer_Create(64, eBuffer_Grow, 1);
        IBuffer* buffer = Buffer_Get(id);
        RValue v;
        RValue_InitReal(&v, c.tag);
        buffer->Write(eBuffer_S32, &v);
        RValue_InitReal(&v, c.count);
        buffer->Write(eBuffer_S32, &v);
        for (int slot = 0; slot < 2; ++slot) {
            // A slot is two 16-bit values, flags and index, then ten 32-bit values with the key at
            // position 8. Only slot 1 is marked in use. Header and two slots take 96 bytes, so the
            // 64-byte buffer has to grow.
            RValue_InitReal(&v, slot == 1 ? 1 : 0);
            buffer->Write(eBuffer_S16, &v);
            RValue_InitReal(&v, slot);
            buffer->Write(eBuffer_S16, &v);
            for (int k = 0; k < 10; ++k) {
                RValue_InitReal(&v, k == 8 ? 70 : 0);
                buffer->Write(eBuffer_S32, &v);
            }
        }
        // Writing left the position at the end, and the load has to start at the tag.
        buffer->Seek(0, 0);
        EXPECT_EQ(IO_LoadVirtualButtons(buffer), c.loads) << c.tag << " " << c.count;
        Buffer_Delete(id);
        if (!c.loads) {
            EXPECT_EQ(IO_VirtualButton(0)->key, 65);
        }
    }
    // The loaded count becomes the size of the table, so slot 2, valid before, now answers null.
    EXPECT_EQ(IO_VirtualButtonCount(), 2);
    EXPECT_EQ(IO_VirtualButton(0)->flags, 0);
    EXPECT_EQ(IO_VirtualButton(1)->key, 70);
    EXPECT_EQ(IO_VirtualButton(2), nullptr);
}

}  // namespace
