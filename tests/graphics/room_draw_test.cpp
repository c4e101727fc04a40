// The room draw pass on the recording device with a room of its own: the
// depth merge of instances, tiles and particle systems, views that follow an
// instance, two views drawing the room twice, the application surface and
// its letterbox; and the window-to-room mapping with the answers worked out
// by hand from the view and port rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/render_state_cache.h"
#include "graphics/room_draw.h"
#include "graphics/views_mapping.h"
#include "graphics/window_builtins.h"
#include "recording_fixture.h"
#include "runner/frame.h"
#include "runner/input.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "script/code.h"

namespace {

struct Fakes {
    CRoom* room = nullptr;
    std::vector<std::string> drawn;
    std::vector<float> particleDepths;
    // Surfaces: id 7 is the application surface once made.
    bool surfaces = false;
    int32_t surfaceW = 0, surfaceH = 0;
    std::vector<std::string> surfaceCalls;
    std::vector<float> stretched;
    // The application surface's pixels are in the back buffer.
    bool inBack = false;
    bool broughtBack = false;
};
Fakes* g_fakes = nullptr;

std::string Name(const CInstance* inst) {
    return "i" + std::to_string(static_cast<int>(inst->m_x));
}

class DrawPassTest : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        g_fakes = &fakes_;
        room_ = new CRoom();
        room_->m_width = 2000;
        room_->m_height = 1000;
        room_->m_showColour = false;
        fakes_.room = room_;
        // Instance ids start where the data image's would.
        Room_SetLastInstanceId(100000);
        RoomServices services = Room_Services();
        previousRoom_ = services;
        services.currentRoom = [] { return g_fakes->room; };
        Room_SetServices(services);

        DrawResourceServices draw;
        draw.drawInstanceSprite = [](CInstance* inst) { g_fakes->drawn.push_back(Name(inst)); };
        draw.backgroundExists = [](int32_t index) { return index == 1; };
        draw.drawBackgroundPart = [](int32_t, float, float, float, float, float x, float, float, float, uint32_t,
                                     float) { g_fakes->drawn.push_back("t" + std::to_string(static_cast<int>(x))); };
        draw.particleTopDepth = [] {
            return g_fakes->particleDepths.empty() ? -1e9f : g_fakes->particleDepths.front();
        };
        draw.particleNextDepth = [](float depth) {
            std::vector<float>& d = g_fakes->particleDepths;
            for (size_t i = 0; i + 1 < d.size(); ++i)
                if (d[i] == depth) return d[i + 1];
            return -1e9f;
        };
        draw.particleDrawAtDepth = [](float depth) {
            g_fakes->drawn.push_back("p" + std::to_string(static_cast<int>(depth)));
        };
        previousDraw_ = Draw_SetResourceServices(draw);
        previousSurfaces_ = Draw_SetSurfaceServices(DrawSurfaceServices());
        GR_DrawPass = DrawPassState();
        WindowMapping_ResetAll();
        Run_Game.applicationSurfaceDraw = true;
        GR_D3D_StartFrame();
    }
    void TearDown() override {
        GR_D3D_EndFrame(false);
        delete room_;
        Room_SetServices(previousRoom_);
        Draw_SetResourceServices(previousDraw_);
        Draw_SetSurfaceServices(previousSurfaces_);
        GR_DrawPass = DrawPassState();
        WindowMapping_ResetAll();
        g_fakes = nullptr;
        RecordingTest::TearDown();
    }

    CInstance* Add(float x, float depth, bool visible = true) {
        CInstance* inst = room_->CreateInstance(x, 10, -1);
        // A sprite index for the fake sprite draw: without one there is nothing to draw.
        inst->m_spriteIndex = 0;
        InstanceList_Remove(&room_->m_active, inst);
        inst->m_depth = depth;
        inst->m_visible = visible;
        InstanceList_InsertByDepth(&room_->m_active, inst);
        return inst;
    }
    void AddTile(float x, float depth) {
        CRoomTile tile = {};
        tile.x = x;
        tile.y = 10;
        tile.background = 1;
        tile.width = tile.height = 16;
        tile.depth = depth;
        tile.xscale = tile.yscale = 1;
        tile.blend = 0xFFFFFF;
        tile.alpha = 1;
        tile.visible = true;
        tile.id = static_cast<int32_t>(x);
        room_->AddRunningTile(tile);
    }
    void InstallSurfaces() {
        DrawSurfaceServices s;
        s.exists = [](int32_t id) { return g_fakes->surfaces && id == 7; };
        s.create = [](int32_t w, int32_t h) {
            g_fakes->surfaces = true;
            g_fakes->surfaceW = w;
            g_fakes->surfaceH = h;
            g_fakes->surfaceCalls.push_back("create " + std::to_string(w) + "x" + std::to_string(h));
            return 7;
        };
        s.resize = [](int32_t, int32_t w, int32_t h) {
            g_fakes->surfaceW = w;
            g_fakes->surfaceH = h;
            g_fakes->surfaceCalls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
        };
        s.setTarget = [](int32_t id) { g_fakes->surfaceCalls.push_back("set " + std::to_string(id)); };
        s.resetTarget = [] { g_fakes->surfaceCalls.push_back("reset"); };
        s.stackDepth = [] { return 0; };
        s.width = [](int32_t) { return g_fakes->surfaceW; };
        s.height = [](int32_t) { return g_fakes->surfaceH; };
        s.texture = [](int32_t) { return FakeTexture(1); };
        s.drawStretched = [](int32_t, float x, float y, float w, float h, uint32_t, float) {
            g_fakes->stretched = {x, y, w, h};
        };
        Draw_SetSurfaceServices(s);
    }

    Fakes fakes_;
    CRoom* room_ = nullptr;
    RoomServices previousRoom_;
    DrawResourceServices previousDraw_;
    DrawSurfaceServices previousSurfaces_;
};

TEST_F(DrawPassTest, LargerDepthsDrawFirstWithInstancesBeforeParticlesBeforeTiles) {
    Add(1, 100);
    Add(2, 50);
    Add(3, -20);
    Add(4, 50, false);  // invisible: skipped
    AddTile(10, 50);
    AddTile(11, 200);
    AddTile(12, -30);
    fakes_.particleDepths = {50, 0};
    room_->SortTiles();
    Draw_Instances({0, 0, 2000, 1000});
    EXPECT_EQ(fakes_.drawn, (std::vector<std::string>{"t11", "i1", "i2", "p50", "t10", "p0", "i3", "t12"}));
}

// In 3-D mode each instance that draws sees its own depth, clamped to
// 11000; one without a sprite or a draw event is not drawn and leaves the
// depth as the last draw set it.
TEST_F(DrawPassTest, OnlyWhatDrawsSetsTheDepthAndEachDrawSeesItsOwn) {
    DrawResourceServices draw = Draw_SetResourceServices(DrawResourceServices());
    draw.drawInstanceSprite = [](CInstance* inst) {
        g_fakes->drawn.push_back(Name(inst) + " at " + std::to_string(static_cast<int>(GR_Transform.depth)));
    };
    Draw_SetResourceServices(draw);
    Add(1, 20000);
    Add(2, 300)->m_spriteIndex = -1;
    Add(3, 40);
    Add(4, -5)->m_spriteIndex = -1;
    GR_Transform.mode3D = true;
    GR_D3D_SetDepth(12000.0f);
    Draw_InstancesOnly();
    const float left = GR_Transform.depth;
    GR_Transform.mode3D = false;
    EXPECT_EQ(fakes_.drawn, (std::vector<std::string>{"i1 at 11000", "i3 at 40"}));
    EXPECT_EQ(left, 40.0f);
}

TEST_F(DrawPassTest, AnInstanceWhoseObjectWasDeletedDrawsItsSprite) {
    CInstance* inst = Add(1, 0);
    // The object table no longer has the instance's object; the pointer the
    // instance kept must not be followed.
    inst->m_objectIndex = 12345;
    CGameObject* kept = inst->m_pObject;
    inst->m_pObject = reinterpret_cast<CGameObject*>(static_cast<uintptr_t>(0x10));
    Draw_PerformEvent({0, 0, 100, 100}, 8, 72);
    Draw_InstancesOnly();
    inst->m_pObject = kept;
    EXPECT_EQ(fakes_.drawn, (std::vector<std::string>{"i1"}));
}

TEST_F(DrawPassTest, TilesOutsideTheVisibleRectangleAreNotDrawn) {
    AddTile(100, 0);
    AddTile(500, 0);
    Draw_Instances({0, 0, 200, 200});
    EXPECT_EQ(fakes_.drawn, (std::vector<std::string>{"t100"}));
}

TEST_F(DrawPassTest, TwoViewsDrawTheRoomTwiceIntoTheirPorts) {
    Add(1, 0);
    Add(2, 0);
    room_->m_enableViews = true;
    CRoomView& a = *room_->m_pViews[0];
    CRoomView& b = *room_->m_pViews[1];
    a = CRoomView();
    b = CRoomView();
    a.visible = b.visible = true;
    a.wview = b.wview = 320;
    a.hview = b.hview = 480;
    a.wport = b.wport = 320;
    a.hport = b.hport = 480;
    b.xport = 320;
    b.xview = 1000;
    Draw_Room();
    // Equal depths draw the later instance first: the list is walked from its end.
    EXPECT_EQ(fakes_.drawn, (std::vector<std::string>{"i2", "i1", "i2", "i1"}));
    std::vector<std::string> viewports = device_->Calls("SetViewport");
    auto has = [&](const std::string& v) {
        for (const std::string& s : viewports)
            if (s.find(v) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("SetViewport 0 0 320 480")) << ::testing::PrintToString(viewports);
    EXPECT_TRUE(has("SetViewport 320 0 320 480")) << ::testing::PrintToString(viewports);
    ASSERT_NE(WindowMapping_Entry(1), nullptr);
    EXPECT_TRUE(WindowMapping_Entry(1)->used);
    EXPECT_FLOAT_EQ(WindowMapping_Entry(1)->viewX, 1000);
    EXPECT_EQ(WindowMapping_UsedCount(), 2);
    EXPECT_EQ(Run_Game.viewCurrent, 0);
}

TEST_F(DrawPassTest, ViewFollowsWithinItsBordersAndSpeeds) {
    CInstance* target = Add(300, 0);
    room_->m_enableViews = true;
    CRoomView& v = *room_->m_pViews[0];
    v = CRoomView();
    v.visible = true;
    v.objectFollowed = target->m_id;
    v.hborder = 32;
    v.vborder = 32;
    GR_DrawPass.surfaceWidth = 640;
    GR_DrawPass.surfaceHeight = 480;
    const struct {
        float x;
        int32_t hspeed;
        float before, after;
    } cases[] = {
        {300, -1, 0, 0},      // well inside: stays
        {620, -1, 0, 12},     // within 32 of the right edge
        {620, 4, 0, 4},       // at most 4 a step
        {100, -1, 200, 68},   // within 32 of the left edge
        {1990, -1, 0, 1360},  // clamped to the room's right edge
        {5, -1, 300, 0},      // clamped to 0
    };
    for (const auto& c : cases) {
        target->m_x = c.x;
        v.xview = c.before;
        v.hspeed = c.hspeed;
        Draw_UpdateViews();
        EXPECT_FLOAT_EQ(v.xview, c.after) << c.x << " " << c.hspeed;
    }
    // A view wider than the room ends at room width - view width.
    room_->m_width = 500;
    v.xview = 0;
    v.hspeed = -1;
    Draw_UpdateViews();
    EXPECT_FLOAT_EQ(v.xview, -140);
}

TEST_F(DrawPassTest, ApplicationSurfaceIsLetterboxedIntoTheWindow) {
    InstallSurfaces();
    GR_Device.keepAspect = true;
    GR_DrawPass.enableWidth = 640;
    GR_DrawPass.enableHeight = 480;
    GR_Device.backBufferWidth = 1000;
    GR_Device.backBufferHeight = 600;
    Draw_Room();
    EXPECT_EQ(fakes_.surfaceCalls.front(), "create 640x480");
    EXPECT_EQ(fakes_.stretched, (std::vector<float>{100, 0, 800, 600}));
    int32_t l, t, r, b;
    GR_Window_GetLetterboxRect(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{100, 0, 900, 600}));

    // The window grows taller: the surface keeps its size, the picture is
    // as wide as the window.
    GR_Device.backBufferWidth = 800;
    GR_Device.backBufferHeight = 800;
    Draw_Room();
    EXPECT_EQ(fakes_.surfaceW, 640);
    EXPECT_EQ(fakes_.stretched, (std::vector<float>{0, 100, 800, 600}));

    // A requested resize is applied by the next pass.
    GR_DrawPass.resizeRequested = true;
    GR_DrawPass.resizeWidth = 320;
    GR_DrawPass.resizeHeight = 240;
    Draw_Room();
    EXPECT_NE(std::find(fakes_.surfaceCalls.begin(), fakes_.surfaceCalls.end(), "resize 320x240"),
              fakes_.surfaceCalls.end());
    EXPECT_EQ(GR_DrawPass.surfaceWidth, 320);

    // Without keep-aspect it fills the window.
    GR_Device.keepAspect = false;
    Draw_Room();
    EXPECT_EQ(fakes_.stretched, (std::vector<float>{0, 0, 800, 800}));
}

// The room goes straight into the back buffer only when the copy to the
// window would change no pixel and the back buffer keeps the surface's pixels
// until the next frame; every row breaks one condition.
TEST_F(DrawPassTest, TheRoomSkipsTheSurfaceOnlyWhenNothingCouldTell) {
    struct Row {
        const char* what;
        void (*change)(CRoom* room);
        bool direct;
    };
    const Row rows[] = {
        {"everything holds", [](CRoom*) {}, true},
        {"views", [](CRoom* room) { room->m_enableViews = true; }, false},
        {"no room colour", [](CRoom* room) { room->m_showColour = false; }, false},
        {"a smaller surface",
         [](CRoom*) {
             GR_DrawPass.resizeRequested = true;
             GR_DrawPass.resizeWidth = 320;
             GR_DrawPass.resizeHeight = 240;
         },
         false},
        {"no automatic copy", [](CRoom*) { Run_Game.applicationSurfaceDraw = false; }, false},
        {"a cursor sprite", [](CRoom*) { Run_Game.cursorSprite = 0; }, false},
        {"3-D mode", [](CRoom*) { GR_Transform.mode3D = true; }, false},
        {"a device that loses the back buffer", [](CRoom*) { g_recording->keepsBackBuffer = false; }, false},
        {"pixels brought back before", [](CRoom*) { g_fakes->broughtBack = true; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        InstallSurfaces();
        DrawSurfaceServices s = Draw_SetSurfaceServices(DrawSurfaceServices());
        s.setTargetInBackBuffer = [](int32_t id) {
            g_fakes->surfaceCalls.push_back("back " + std::to_string(id));
            g_fakes->inBack = true;
            return true;
        };
        s.resetTargetInBackBuffer = [] { g_fakes->surfaceCalls.push_back("back reset"); };
        s.inBackBuffer = [] { return g_fakes->inBack; };
        s.broughtBack = [] { return g_fakes->broughtBack; };
        Draw_SetSurfaceServices(s);
        fakes_ = Fakes();
        fakes_.room = room_;
        GR_DrawPass = DrawPassState();
        Run_Game.applicationSurfaceDraw = true;
        Run_Game.cursorSprite = -1;
        GR_Transform.mode3D = false;
        GR_Device.backBufferWidth = 640;
        GR_Device.backBufferHeight = 480;
        g_recording->keepsBackBuffer = true;
        room_->m_enableViews = false;
        room_->m_showColour = true;
        row.change(room_);
        Draw_Room();
        GR_Transform.mode3D = false;
        const std::vector<std::string> calls(fakes_.surfaceCalls.begin() + 1, fakes_.surfaceCalls.end());
        if (row.direct) {
            EXPECT_EQ(calls, (std::vector<std::string>{"back 7", "back reset"}));
            EXPECT_TRUE(fakes_.stretched.empty());
        } else {
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "set 7"), 1);
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "back 7"), 0);
        }
        EXPECT_EQ(!fakes_.stretched.empty(), !row.direct && Run_Game.applicationSurfaceDraw);
    }
    room_->m_showColour = false;
    Run_Game.cursorSprite = -1;
}

// Drawn through the back buffer, a frame whose copy would change pixels
// (green kept out) takes the surface's pixels back and copies after all.
TEST_F(DrawPassTest, ACopyThatChangesPixelsBringsTheSurfaceBackAndRuns) {
    InstallSurfaces();
    DrawSurfaceServices s = Draw_SetSurfaceServices(DrawSurfaceServices());
    s.setTargetInBackBuffer = [](int32_t) { return g_fakes->inBack = true; };
    s.resetTargetInBackBuffer = [] {};
    s.inBackBuffer = [] { return g_fakes->inBack; };
    s.broughtBack = [] { return false; };
    s.texture = [](int32_t) {
        if (g_fakes->inBack) g_fakes->surfaceCalls.push_back("brought back");
        g_fakes->inBack = false;
        return FakeTexture(1);
    };
    Draw_SetSurfaceServices(s);
    g_recording->keepsBackBuffer = true;
    room_->m_showColour = true;
    Run_Game.cursorSprite = -1;
    GR_Transform.mode3D = false;
    Draw_Room();
    EXPECT_TRUE(fakes_.inBack);
    EXPECT_TRUE(fakes_.stretched.empty());

    GR_D3D_SetColourWriteEnable(true, false, true, true);
    Draw_Room();
    GR_D3D_SetColourWriteEnable(true, true, true, true);
    EXPECT_FALSE(fakes_.inBack);
    EXPECT_EQ(std::count(fakes_.surfaceCalls.begin(), fakes_.surfaceCalls.end(), "brought back"), 1);
    EXPECT_EQ(fakes_.stretched, (std::vector<float>{0, 0, 640, 480}));
    room_->m_showColour = false;
}

TEST_F(DrawPassTest, WithoutSurfacesTheRoomDrawsIntoTheBackBuffer) {
    Add(1, 0);
    Draw_Room();
    EXPECT_FALSE(GR_DrawPass.surfaceInUse);
    EXPECT_EQ(GR_DrawPass.surfaceWidth, GR_Device.backBufferWidth);
    EXPECT_EQ(fakes_.drawn, (std::vector<std::string>{"i1"}));
    EXPECT_TRUE(fakes_.stretched.empty());
}

// A draw-type handler of object 0 that records its instance and takes object
// 1's parent (object 0) away: the instances of object 1 drawn after it in
// the same pass have no handler any more.
void DropParentHandler(CInstance* self, CInstance*) {
    g_fakes->drawn.push_back("d" + std::to_string(static_cast<int>(self->m_x)));
    Object_Lookup(1)->m_parentIndex = -1;
    Object_LinkParents();
    Object_EventsChanged();
}
const GameCodeEntry kDropParentCode[] = {{"drop_parent", DropParentHandler, nullptr}};

TEST_F(DrawPassTest, AHandlerFoundForAnObjectIsFoundAgainAfterItsParentChanges) {
    // Each pass: object 1 under object 0, three of its instances at one
    // depth, drawn from x 3 down; the first one's handler drops the parent.
    struct Case {
        const char* what;
        int number;
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {"draw", 0, {"d3", "i2", "i1"}},
        {"draw begin", 72, {"d3"}},
    };
    Code_SetCompiledCode(kDropParentCode, 1);
    for (const Case& c : cases) {
        Object_Init();
        Object_Add();
        Object_Add();
        Object_Lookup(1)->m_parentIndex = 0;
        Object_LinkParents();
        auto* event = new CEvent();
        event->m_pName = "";
        event->m_pCode = new CCode(0, false);
        ObjectEventRow& row = Object_Lookup(0)->m_eventRows[8];
        row.events = static_cast<CEvent**>(
            MemoryManager_Realloc(row.events, sizeof(CEvent*) * static_cast<size_t>(c.number + 1), __FILE__, __LINE__));
        for (int i = 0; i <= c.number; ++i)
            row.events[i] = i == c.number ? event : nullptr;
        row.count = c.number + 1;
        Object_EventsChanged();
        fakes_.drawn.clear();
        std::vector<CInstance*> added;
        for (int x = 1; x <= 3; ++x) {
            added.push_back(Add(static_cast<float>(x), 0));
            added.back()->m_objectIndex = 1;
        }
        if (c.number == 0)
            Draw_InstancesOnly();
        else
            Draw_PerformEvent({0, 0, 100, 100}, 8, c.number);
        EXPECT_EQ(fakes_.drawn, c.drawn) << c.what;
        // Out of the next case's way; the room still owns them.
        for (CInstance* inst : added)
            inst->m_visible = false;
    }
    Object_Init();
    Code_SetCompiledCode(nullptr, 0);
}

void RecordHandler(CInstance* self, CInstance*) {
    g_fakes->drawn.push_back("e" + std::to_string(static_cast<int>(self->m_x)));
}
const GameCodeEntry kRecordCode[] = {{"record", RecordHandler, nullptr}};

// Whether any object has a draw-type event is remembered between passes;
// an event an object gains in between (or loses) counts in the next pass.
TEST_F(DrawPassTest, ADrawEventGainedOrLostBetweenPassesCountsInTheNext) {
    Code_SetCompiledCode(kRecordCode, 1);
    Add(5, 0)->m_objectIndex = 0;
    const int numbers[] = {72, 73, 76, 77, 64};
    for (int number : numbers) {
        SCOPED_TRACE(number);
        Object_Init();
        Object_Add();
        fakes_.drawn.clear();
        Draw_PerformEvent({0, 0, 100, 100}, 8, number);
        EXPECT_TRUE(fakes_.drawn.empty());

        auto* event = new CEvent();
        event->m_pName = "";
        event->m_pCode = new CCode(0, false);
        ObjectEventRow& row = Object_Lookup(0)->m_eventRows[8];
        row.events = static_cast<CEvent**>(
            MemoryManager_Realloc(row.events, sizeof(CEvent*) * static_cast<size_t>(number + 1), __FILE__, __LINE__));
        for (int i = 0; i <= number; ++i)
            row.events[i] = i == number ? event : nullptr;
        row.count = number + 1;
        Object_EventsChanged();
        Draw_PerformEvent({0, 0, 100, 100}, 8, number);
        EXPECT_EQ(fakes_.drawn, (std::vector<std::string>{"e5"}));

        row.events[number] = nullptr;
        Object_EventsChanged();
        Draw_PerformEvent({0, 0, 100, 100}, 8, number);
        EXPECT_EQ(fakes_.drawn, (std::vector<std::string>{"e5"}));
        // Back in its row, for the object table to free.
        row.events[number] = event;
    }
    Object_Init();
    Code_SetCompiledCode(nullptr, 0);
}

// ---- Window-to-room mapping ----

class MappingTest : public DrawPassTest {
protected:
    void SetUp() override {
        DrawPassTest::SetUp();
        room_->m_width = 640;
        room_->m_height = 480;
        GR_Device.backBufferWidth = GR_Device.clientWidth = 1280;
        GR_Device.backBufferHeight = GR_Device.clientHeight = 960;
        GR_DrawPass.surfaceWidth = 1280;
        GR_DrawPass.surfaceHeight = 960;
        GR_Device.keepAspect = false;
    }
    void View(int i, float xv, float yv, float wv, float hv, int32_t xp, int32_t yp, int32_t wp, int32_t hp,
              float angle = 0, int32_t surface = -1) {
        room_->m_enableViews = true;
        CRoomView& v = *room_->m_pViews[i];
        v = CRoomView();
        v.visible = true;
        v.xview = xv;
        v.yview = yv;
        v.wview = wv;
        v.hview = hv;
        v.xport = xp;
        v.yport = yp;
        v.wport = wp;
        v.hport = hp;
        v.angle = angle;
        v.surfaceId = surface;
    }
    std::pair<int32_t, int32_t> Map(int32_t x, int32_t y) {
        int32_t rx = -999, ry = -999;
        GR_Window_WindowToRoom(x, y, &rx, &ry);
        return {rx, ry};
    }
};

using XY = std::pair<int32_t, int32_t>;

TEST_F(MappingTest, WithoutViewsTheRoomSpansTheClientArea) {
    EXPECT_EQ(Map(640, 480), XY(320, 240));
    EXPECT_EQ(Map(1279, 0), XY(639, 0));
    // A minimised window maps to 0, 0 instead of dividing by zero.
    GR_Device.clientWidth = GR_Device.clientHeight = 0;
    EXPECT_EQ(Map(5, 5), XY(0, 0));
}

TEST_F(MappingTest, OverlappingViewsMapThroughTheHigherIndex) {
    View(0, 0, 0, 640, 480, 0, 0, 640, 480);
    View(1, 1000, 1000, 320, 240, 0, 0, 320, 240);
    GR_DrawPass.surfaceWidth = 640;
    GR_DrawPass.surfaceHeight = 480;
    Draw_UpdateViews();
    // Client 1280x960 over a 640x480 surface: factor 0.5; the port box is
    // 640x480 so the port scale is 1.
    EXPECT_EQ(Map(200, 200), XY(1100, 1100));
    // Outside view 1's port (beyond 320x240): view 1 maps it outside its
    // rectangle, so view 0 answers.
    EXPECT_EQ(Map(1000, 800), XY(500, 400));
}

TEST_F(MappingTest, APointOutsideEveryViewMapsThroughTheLowestEligibleOne) {
    View(2, 100, 100, 100, 100, 0, 0, 100, 100);
    View(3, 500, 500, 100, 100, 100, 0, 100, 100);
    GR_DrawPass.surfaceWidth = 200;
    GR_DrawPass.surfaceHeight = 100;
    Draw_UpdateViews();
    // Client 1280x960 over a 200x100 surface; a point below both ports.
    // Through view 2: px = trunc(200/1280 * 100) = 15, py = trunc(100/960 * 900) = 93 + 0
    // -> (115, 193), outside view 2 (100..199): the answer still.
    EXPECT_EQ(Map(100, 900), XY(115, 193));
}

TEST_F(MappingTest, RotatedViewTurnsAroundItsCentre) {
    View(0, 0, 0, 100, 100, 0, 0, 100, 100, 90);
    GR_DrawPass.surfaceWidth = 100;
    GR_DrawPass.surfaceHeight = 100;
    GR_Device.clientWidth = 100;
    GR_Device.clientHeight = 100;
    GR_Device.backBufferWidth = GR_Device.backBufferHeight = 100;
    Draw_UpdateViews();
    // Port point (99, 50): rx = 49, ry = 0, theta = -90 degrees:
    // x = 50 + 49 cos - 0 = 50, y = 50 - 49 * sin(-90) = 99.
    int32_t rx = 0, ry = 0;
    ASSERT_TRUE(WindowMapping_WindowToRoom(0, 99, 50, &rx, &ry));
    EXPECT_EQ(XY(rx, ry), XY(50, 99));
    int32_t wx = 0, wy = 0;
    WindowMapping_RoomToWindow(0, 50, 99, &wx, &wy);
    EXPECT_EQ(XY(wx, wy), XY(99, 50));
}

TEST_F(MappingTest, AViewDrawingToASurfaceIsNeverUsedForTheMouse) {
    View(0, 300, 300, 100, 100, 0, 0, 100, 100, 0, 5);
    Draw_UpdateViews();
    EXPECT_EQ(WindowMapping_UsedCount(), 1);
    EXPECT_EQ(Map(640, 480), XY(320, 240));
}

TEST_F(MappingTest, LetterboxOfA43SurfaceInAWideWindow) {
    GR_Device.keepAspect = true;
    GR_DrawPass.surfaceInUse = true;
    GR_DrawPass.surfaceWidth = 640;
    GR_DrawPass.surfaceHeight = 480;
    GR_Device.backBufferWidth = GR_Device.clientWidth = 1000;
    GR_Device.backBufferHeight = GR_Device.clientHeight = 600;
    int32_t l, t, r, b;
    GR_Window_GetLetterboxRect(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{100, 0, 900, 600}));
    // Left of the picture maps to a negative room x.
    EXPECT_LT(Map(50, 300).first, 0);
    EXPECT_EQ(Map(500, 300), XY(320, 240));
}

TEST_F(MappingTest, DeviceMiceAndViewMice) {
    int32_t x = 1, y = 1;
    Window_DeviceMouse(&x, &y, 12);
    EXPECT_EQ(XY(x, y), XY(0, 0));
    // An unused entry answers the letterbox's left edge.
    EXPECT_EQ(Window_ViewMouseX(4), 0);
    EXPECT_EQ(Window_ViewMouseX(40), 0);
    fakes_.room = nullptr;
    IO_FrameState.deviceMouseX[3] = 77;
    IO_FrameState.deviceMouseY[3] = 55;
    EXPECT_EQ(Window_MouseX(3), 77);
    EXPECT_EQ(Window_MouseY(3), 55);
}

}  // namespace
