/*
 * Joins the runner's subsystems at start-up by storing functions of one library in the hook tables
 * of another, so that the libraries need not name each other. Control enters at Wiring_ConnectAll,
 * which runs one function per subsystem; these run the libraries' own install calls and the
 * Connect functions. The lambdas stored here run later, when a hook is called, and read globals
 * such as GR_DrawPass and GR_Device at that moment. Some tables, such as RunnerStartupHooks, are
 * filled in several steps, with each step setting its own fields. Order matters where one step
 * extends or wraps an earlier one.
 */
#include "app/wiring.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "audio/audio_engine.h"
#include "audio/mci_builtins.h"
#include "audio/old_sound.h"
#include "audio/sound_asset.h"
#include "audio/sound_hardware.h"
#include "builtins/function_file.h"
#include "core/hook_table.h"
#include "core/load_save.h"
#include "core/system_query.h"
#include "core/thread.h"
#include "core/timing.h"
#include "debugger/debugger_link.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/function_d3d.h"
#include "graphics/graphics_hooks.h"
#include "graphics/main_window.h"
#include "graphics/png_write.h"
#include "graphics/primitives.h"
#include "graphics/readback.h"
#include "graphics/room_draw.h"
#include "graphics/shader.h"
#include "graphics/shader_hooks.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/texture_builtins.h"
#include "graphics/texture_hooks.h"
#include "graphics/tpage_draw.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "graphics/views_mapping.h"
#include "graphics/window_builtins.h"
#include "online/dialog.h"
#include "online/function_http.h"
#include "online/highscore.h"
#include "online/http_client.h"
#include "online/interaction.h"
#include "online/message_box.h"
#include "online/network.h"
#include "online/service_backends.h"
#include "online/steam.h"
#include "physics/particles/particle_layer.h"
#include "physics/physics_debug.h"
#include "physics/physics_runtime.h"
#include "platform/audio/audio_device.h"
#include "platform/sdl/sdl_window.h"
#include "resources/background.h"
#include "resources/debug_overlay.h"
#include "resources/debug_overlay_device.h"
#include "resources/effects.h"
#include "resources/font.h"
#include "resources/font_hooks.h"
#include "resources/font_render_device.h"
#include "resources/particles.h"
#include "resources/particles_builtins.h"
#include "resources/resource_load.h"
#include "resources/sprite.h"
#include "resources/sprite_add.h"
#include "resources/sprite_graphics_device.h"
#include "resources/sprite_hooks.h"
#include "resources/sprite_table.h"
#include "resources/text.h"
#include "runner/commands.h"
#include "runner/entry.h"
#include "runner/error_dialog.h"
#include "runner/error_report.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/function_action.h"
#include "runner/function_input.h"
#include "runner/function_service.h"
#include "runner/function_variable.h"
#include "runner/game_options.h"
#include "runner/gamepad.h"
#include "runner/options.h"
#include "runner/startup.h"
#include "runner/virtual_buttons.h"
#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/vm_debug.h"

namespace {

// The interaction family reaches the highscore table, the input layer's
// routines and its file dialogs through its hooks; they must be in place
// before the family registers.
void ConnectInteraction() {
    // Only these fields are set here. ConnectHighscoreText later sets drawText and textWidth in
    // the same table, so neither function may replace the table as a whole.
    Hooks_Change(Interaction_SetHooks, [](InteractionHooks& hooks) {
        hooks.scoreClear = Score_Clear;
        hooks.scoreAdd = Score_Add;
        hooks.scoreGetValue = Score_GetValue;
        hooks.scoreGetName = Score_GetName;
        hooks.scoreShow = Score_Show;
        hooks.scoreSetDefaultName = Score_SetDefaultName;
        hooks.getOpenFilename = Dialog_GetOpenFilename;
        hooks.getSaveFilename = Dialog_GetSaveFilename;
    });

    // Unlike the hooks above, the input routines are gathered in a fresh local and handed over in
    // one call. A routine not assigned here keeps whatever default the struct gives it.
    InteractionInputRoutines input;
    input.keyboardGetNumlock = F_KeyboardGetNumlock;
    input.keyboardSetNumlock = F_KeyboardSetNumlock;
    input.keyboardKeyPress = F_KeyboardKeyPress;
    input.keyboardKeyRelease = F_KeyboardKeyRelease;
    input.keyboardCheckDirect = F_KeyboardCheckDirect;
    input.mouseCheckButton = F_MouseCheckButton;
    input.mouseCheckButtonPressed = F_MouseCheckButtonPressed;
    input.mouseCheckButtonReleased = F_MouseCheckButtonReleased;
    input.joystickExists = F_JoystickExists;
    input.joystickDirection = F_JoystickDirection;
    input.joystickName = F_JoystickName;
    input.joystickAxes = F_JoystickAxes;
    input.joystickButtons = F_JoystickButtons;
    input.joystickHasPov = F_JoystickHasPov;
    input.joystickCheckButton = F_JoystickCheckButton;
    input.joystickXpos = F_JoystickXpos;
    input.joystickYpos = F_JoystickYpos;
    input.joystickZpos = F_JoystickZpos;
    input.joystickRpos = F_JoystickRpos;
    input.joystickUpos = F_JoystickUpos;
    input.joystickVpos = F_JoystickVpos;
    input.joystickPov = F_JoystickPov;
    input.keyboardWait = F_KeyboardWait;
    input.mouseWait = F_MouseWait;
    Interaction_SetInputRoutines(input);
}

// The actions that show dialogs and the highscore table, draw sprites, text
// and shapes, play sounds, change the window, or end and start the device's
// frame reach those libraries here, where all libraries are visible.
void ConnectActions() {
    // The actions are installed before their operations are filled in. ConnectCdActions adds the
    // cd fields to the same table afterwards, so it has to follow this function.
    Action_Install();
    Hooks_Change(Action_Operations, Action_SetOperations, [](ActionOperations& ops) {
        ops.showMessage = Dialog_ShowMessage;
        ops.showQuestion = Dialog_ShowQuestion;
        ops.scoreClear = Score_Clear;
        ops.drawHighscore = Interaction_DrawHighscore;
        ops.spriteExists = Sprite_Exists;
        // The sprite is looked up on each call, because the game can replace or delete it between
        // calls. An index without a record answers width 0 instead of reading through null.
        ops.spriteWidth = [](int32_t sprite) {
            CSprite* record = Sprite_Get(sprite);
            return record != nullptr ? record->m_width : 0;
        };
        // An index without a record draws nothing, and the action goes on without an error from
        // here.
        ops.spriteDrawExt = [](int32_t sprite, int32_t subimage, float x, float y, float xscale, float yscale,
                               float angle, uint32_t colour, float alpha) {
            CSprite* record = Sprite_Get(sprite);
            if (record != nullptr) record->DrawExt(subimage, x, y, xscale, yscale, angle, colour, alpha);
        };
        ops.textDraw = Text_Draw;
        // The action has no values for the two arguments that follow the text, so both are fixed
        // at -1.
        ops.textDrawTransformed = [](float x, float y, const char* text, float xscale, float yscale, float angle) {
            Text_DrawTransformed(x, y, text, -1, -1, xscale, yscale, angle);
        };
        ops.setFont = Text_SetFont;
        ops.setHAlign = Text_SetHAlign;
        ops.setColour = Draw_SetColour;
        ops.drawRectangle = Draw_Rectangle;
        ops.drawRectangleColour = Draw_RectangleColour;
        ops.drawEllipse = Draw_Ellipse;
        ops.drawEllipseColour = Draw_EllipseColour;
        ops.drawLine = Draw_Line;
        ops.drawArrow = Draw_Arrow;
        // The actions hand over the amount as a double while the drawing call takes a float, hence
        // a wrapper instead of a plain function pointer. The particle wrappers below narrow their
        // values in the same way. Whole numbers up to 16777216 survive the cast exactly; a
        // fraction such as 0.1 becomes the nearest float.
        ops.drawHealthbar = [](float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t minimum,
                               uint32_t middle, uint32_t maximum, int32_t direction, bool showBack, bool showBorder) {
            Draw_Healthbar(x1, y1, x2, y2, static_cast<float>(amount), back, minimum, middle, maximum, direction,
                           showBack, showBorder);
        };
        // The loop flag becomes 1 or 0 and whatever the play call gives back is dropped, so the
        // action cannot get at the started sound through this hook.
        ops.audioPlaySound = [](int32_t sound, double priority, bool loop) {
            Audio_PlaySound(sound, static_cast<float>(priority), loop ? 1 : 0);
        };
        ops.audioStopSound = Audio_StopSound;
        ops.audioIsPlaying = Audio_IsPlaying;
        // There is no separate existence query in use here: a sound exists when its lookup gives a
        // record.
        ops.soundExists = [](int32_t sound) { return OldSound_Get(sound) != nullptr; };
        ops.soundPlay = Sound_ActionPlay;
        ops.soundStop = Sound_ActionStop;
        ops.soundIsPlaying = Sound_ActionIsPlaying;
        ops.soundReplace = Sound_ActionReplace;
        ops.windowSetFullScreen = Window_SetFullScreen;
        ops.windowGetFullScreen = Window_GetFullScreen;
        ops.windowSetCursor = Window_SetCursor;
        ops.partSystemCreate = ParticleSystem_Create;
        ops.partSystemDestroy = ParticleSystem_Destroy;
        ops.partSystemClear = ParticleSystem_Clear;
        ops.partSystemDepth = [](int32_t system, double depth) {
            ParticleSystem_SetDepth(system, static_cast<float>(depth));
        };
        ops.partParticlesClear = ParticleSystem_ClearParticles;
        ops.partTypeCreate = ParticleType_Create;
        ops.partTypeShape = ParticleType_SetShape;
        ops.partTypeSprite = ParticleType_SetSprite;
        ops.partTypeSize = [](int32_t type, double minimum, double maximum, double increment, double wiggle) {
            ParticleType_SetSize(type, static_cast<float>(minimum), static_cast<float>(maximum),
                                 static_cast<float>(increment), static_cast<float>(wiggle));
        };
        ops.partTypeColour2 = ParticleType_SetColour2;
        ops.partTypeColourMix = ParticleType_SetColourMix;
        ops.partTypeAlpha2 = [](int32_t type, double alpha1, double alpha2) {
            ParticleType_SetAlpha2(type, static_cast<float>(alpha1), static_cast<float>(alpha2));
        };
        ops.partTypeLife = ParticleType_SetLife;
        ops.partTypeSpeed = [](int32_t type, double minimum, double maximum, double increment, double wiggle) {
            ParticleType_SetSpeed(type, static_cast<float>(minimum), static_cast<float>(maximum),
                                  static_cast<float>(increment), static_cast<float>(wiggle));
        };
        ops.partTypeDirection = [](int32_t type, double minimum, double maximum, double increment, double wiggle) {
            ParticleType_SetDirection(type, static_cast<float>(minimum), static_cast<float>(maximum),
                                      static_cast<float>(increment), static_cast<float>(wiggle));
        };
        ops.partTypeGravity = [](int32_t type, double amount, double direction) {
            ParticleType_SetGravity(type, static_cast<float>(amount), static_cast<float>(direction));
        };
        ops.partTypeStep = ParticleType_SetStep;
        ops.partTypeDeath = ParticleType_SetDeath;
        ops.partEmitterCreate = ParticleEmitter_Create;
        ops.partEmitterDestroy = ParticleEmitter_Destroy;
        ops.partEmitterRegion = [](int32_t system, int32_t emitter, double xmin, double xmax, double ymin, double ymax,
                                   int32_t shape, int32_t distribution) {
            ParticleEmitter_SetRegion(system, emitter, static_cast<float>(xmin), static_cast<float>(xmax),
                                      static_cast<float>(ymin), static_cast<float>(ymax), shape, distribution);
        };
        ops.partEmitterBurst = ParticleEmitter_Burst;
        ops.partEmitterStream = ParticleEmitter_Stream;
        ops.effectCreate = [](bool below, int32_t kind, double x, double y, int32_t size, uint32_t colour) {
            Effect_Create(below, kind, static_cast<float>(x), static_cast<float>(y), size, colour);
        };
        // The action names only a file and a frame count. The other settings are read from the
        // present record before the replacement starts, so the new image keeps the old flags and
        // origin. A missing sprite answers false and the file is not touched.
        ops.spriteReplace = [](int32_t sprite, const char* path, int32_t frames) {
            CSprite* record = Sprite_Get(sprite);
            return record != nullptr &&
                   Sprite_Replace(sprite, path, frames, record->m_precise, record->m_transparent, record->m_smooth,
                                  record->m_preload, record->m_xOrigin, record->m_yOrigin);
        };
        ops.backgroundExists = Background_Exists;
        // The tiling area is the room: it starts at 0, 0 and takes the room's size, converted from
        // whole numbers. A missing background draws nothing.
        ops.backgroundDrawTiled = [](int32_t background, float x, float y, float xscale, float yscale, bool htiled,
                                     bool vtiled, int32_t roomWidth, int32_t roomHeight, uint32_t colour, float alpha) {
            CBackground* record = Background_Get(background);
            if (record != nullptr)
                record->DrawTiled(x, y, xscale, yscale, htiled, vtiled, 0.0f, 0.0f, static_cast<float>(roomWidth),
                                  static_cast<float>(roomHeight), colour, alpha);
        };
        // As with sprites, the transparency, smoothing and preload flags are taken from the
        // present record and carried over. The null test comes first, so the record's getters are
        // not reached for a missing background.
        ops.backgroundReplace = [](int32_t background, const char* path) {
            CBackground* record = Background_Get(background);
            return record != nullptr && Background_ReplaceFromFile(background, path, record->GetTransparent(),
                                                                   record->GetSmooth(), record->GetPreload());
        };
        ops.drawRoom = Draw_Room;
        ops.endFrame = [] { GR_D3D_EndFrame(true); };
        ops.startFrame = [] { GR_D3D_StartFrame(); };
    });
}

// The object runtime's "resource" object walks the audio engine's sounds and
// the shaders by index too; other kinds go on to the resources library's hooks.
RunnerStartupHooks g_assetsBelow;

// The two kinds answered here never reach the hooks below. For other kinds the saved hook is
// asked, and 0 is the answer when none was installed, which makes a walk over that kind end at
// once.
int32_t AssetCount(AssetKind kind) {
    if (kind == AssetKind::Audio) return Audio_GetSoundCount();
    if (kind == AssetKind::Shader) return Shader_Count();
    return g_assetsBelow.assetCount != nullptr ? g_assetsBelow.assetCount(kind) : 0;
}

// Existence is tested before the name is read, so an index without an asset gives nullptr and the
// shader lookup is not read through for it. Callers that walk by index must be ready for nullptr
// within the count too.
const char* AssetName(AssetKind kind, int32_t index) {
    if (kind == AssetKind::Audio) return Audio_Exists(index) ? Audio_GetName(index) : nullptr;
    if (kind == AssetKind::Shader) return Shader_Exists(index) ? Shader_Get(index)->m_name : nullptr;
    return g_assetsBelow.assetName != nullptr ? g_assetsBelow.assetName(kind, index) : nullptr;
}

// This must run once, and after the libraries that set these two hooks. A second run would save
// AssetCount and AssetName as their own fallback, and a query for another kind would then call
// itself without end.
void ConnectAssets() {
    Hooks_Change(Runner_StartupHooks, Runner_SetStartupHooks, [](RunnerStartupHooks& hooks) {
        // The old hooks are saved before the two fields are overwritten; in the other order the
        // fallback would be lost. It is a copy, so an assetCount or assetName installed later
        // would replace these wrappers and not be reached through them.
        g_assetsBelow = hooks;
        hooks.assetCount = AssetCount;
        hooks.assetName = AssetName;
    });
}

// Physics debug drawing goes through the 2-D primitives.
void ConnectPhysicsDrawing() {
    // The primitives already have the signatures the physics side wants, so they are stored
    // without wrappers. The struct is handed over whole once it is filled.
    PhysicsDrawHooks hooks;
    hooks.makeColour = Colour_MakeRGB;
    hooks.setColour = Draw_SetColour;
    hooks.line = Draw_Line;
    hooks.triangle = Draw_Triangle;
    hooks.ellipse = Draw_Ellipse;
    Physics_SetDrawHooks(hooks);

    // Physics particles are drawn as quads of a sprite frame into the batch.
    PhysicsParticleDrawHooks particles;
    // Turns a sprite frame into the numbers needed to place a quad. It answers false, with out
    // untouched, when there is no sprite, no table of texture-page entries, no such frame, or no
    // entry for that frame.
    particles.spriteFrame = [](int32_t index, int32_t frame, PhysicsParticleFrame* out) {
        CSprite* sprite = Sprite_Get(index);
        // The frame is not wrapped round: with 4 frames only 0 to 3 pass, while 4 and -1 are
        // refused. The table is tested before it is indexed below.
        if (sprite == nullptr || sprite->m_frameEntries == nullptr || frame < 0 || frame >= sprite->m_frameCount)
            return false;
        const uint8_t* entry = sprite->m_frameEntries[frame];
        if (entry == nullptr) return false;
        out->xOrigin = sprite->m_xOrigin;
        out->yOrigin = sprite->m_yOrigin;
        // The source rectangle says where the pixels lie on the texture page. The target rectangle
        // says where that piece sits within the sprite, so the two positions must not be mixed up.
        out->sourceX = TPage_Word(entry, TPAGE_X);
        out->sourceY = TPage_Word(entry, TPAGE_Y);
        out->sourceWidth = TPage_Word(entry, TPAGE_W);
        out->sourceHeight = TPage_Word(entry, TPAGE_H);
        out->targetX = TPage_Word(entry, TPAGE_XOFFSET);
        out->targetY = TPage_Word(entry, TPAGE_YOFFSET);
        out->targetWidth = TPage_Word(entry, TPAGE_CROP_W);
        out->targetHeight = TPage_Word(entry, TPAGE_CROP_H);
        out->texture = TPage_Word(entry, TPAGE_PAGE);
        return true;
    };
    // The inverse sizes let the caller turn page pixels into texture coordinates by multiplying:
    // on a page 2048 wide, pixel 512 times 1/2048 gives 0.25. On false the outputs are left as
    // they were.
    particles.texture = [](int32_t texture, float* inverseWidth, float* inverseHeight) {
        if (!GR_Texture_Exists(texture)) return false;
        const TextureSlot* slot = GR_Texture_Slot(texture);
        if (slot == nullptr) return false;
        *inverseWidth = slot->inverseWidth;
        *inverseHeight = slot->inverseHeight;
        return true;
    };
    particles.allocVertices = [](int32_t texture, int32_t count) {
        // The vertex size given to the batch comes from PhysicsParticleVertex itself, and the
        // returned memory is written as that struct. A change to its fields or their order
        // therefore changes what the graphics layer receives.
        return reinterpret_cast<PhysicsParticleVertex*>(GR_D3D_AllocVertices(
            gfx::PRIM_TRIANGLELIST, GR_Texture_GetD3DTexture(texture), sizeof(PhysicsParticleVertex), count));
    };
    // The depth is read when the hook is called, so particles use the value current at that time
    // and not the one at start-up.
    particles.depth = [] { return GR_Transform.depth; };
    PhysicsParticles_SetDrawHooks(particles);
}

// The platform-service builtins reach the GUI layer settings and the
// application surface, which the draw pass keeps.
void ConnectServices() {
    Hooks_Change(Service_SetHooks, [](ServiceHooks& hooks) {
        hooks.letterboxRect = [](float* left, float* top, float* width, float* height) {
            int32_t l, t, r, b;
            // The window gives edges, while the hook promises a position and a size. Edges 160 and
            // 1120 give left 160 and width 960.
            GR_Window_GetLetterboxRect(&l, &t, &r, &b);
            *left = static_cast<float>(l);
            *top = static_cast<float>(t);
            *width = static_cast<float>(r - l);
            *height = static_cast<float>(b - t);
        };
        hooks.readGuiSettings = [](ServiceGuiSettings* out) {
            // The settings are copied out, so changing the copy has no effect until it is given to
            // writeGuiSettings. The two functions must list the same fields: a setting handled by
            // one alone would be lost in a read, change and write.
            const DrawPassState& s = GR_DrawPass;
            out->width = s.guiWidth;
            out->height = s.guiHeight;
            out->maximise = s.guiMaximise;
            out->xScale = s.guiMaxScaleX;
            out->yScale = s.guiMaxScaleY;
            out->xOffset = s.guiMaxOffsetX;
            out->yOffset = s.guiMaxOffsetY;
        };
        hooks.writeGuiSettings = [](const ServiceGuiSettings& in) {
            // Only the stored settings change here. The view computed from them is a separate
            // step, which the service side can ask for through recomputeGuiView.
            DrawPassState& s = GR_DrawPass;
            s.guiWidth = in.width;
            s.guiHeight = in.height;
            s.guiMaximise = in.maximise;
            s.guiMaxScaleX = in.xScale;
            s.guiMaxScaleY = in.yScale;
            s.guiMaxOffsetX = in.xOffset;
            s.guiMaxOffsetY = in.yOffset;
        };
        hooks.guiPassRunning = [] { return GR_DrawPass.guiPhase; };
        hooks.recomputeGuiView = Draw_SetGUIView;
        hooks.appSurfaceEnabled = [] { return GR_DrawPass.surfaceEnabled; };
        // This changes the flag and nothing else: it neither makes nor frees a surface.
        hooks.setAppSurfaceEnabled = [](bool on) { GR_DrawPass.surfaceEnabled = on; };
        hooks.saveAppSurfaceSize = Draw_SaveApplicationSurfaceSize;
    });
}

// The room draw pass keeps the frame in the application surface and may keep
// a view in a surface of its own; both live in the surface table. The pass
// makes and frees only the application surface, so those two services also
// keep the table's record of which surface that is.
void ConnectDrawPassSurfaces() {
    // Most of these are the surface table's functions as they are. The lambdas are there to fix an
    // argument the draw pass does not choose, or to keep GR_ApplicationSurface in step.
    DrawSurfaceServices services;
    services.exists = Surface_Exists;
    // The id and size are recorded in the same step as the creation, so code that reads
    // GR_ApplicationSurface afterwards sees the surface the pass has just made.
    services.create = [](int32_t width, int32_t height) {
        int32_t id = Surface_Create(width, height, -1);
        GR_ApplicationSurface.id = id;
        GR_ApplicationSurface.width = width;
        GR_ApplicationSurface.height = height;
        return id;
    };
    services.resize = [](int32_t id, int32_t width, int32_t height) { Surface_Resize(id, width, height); };
    services.free = [](int32_t id) {
        Surface_Free(id, true);
        // The record is cleared only when the freed id is the one it names, so freeing another
        // surface cannot make the application surface look gone. Without the reset the record
        // would go on naming a freed id.
        if (id == GR_ApplicationSurface.id) GR_ApplicationSurface = ApplicationSurfaceState();
    };
    // The draw pass knows a single target, so the target index is always 0 here.
    services.setTarget = [](int32_t id) { Surface_SetTarget(0, id); };
    services.setTargetInBackBuffer = Surface_SetTargetInBackBuffer;
    services.resetTargetInBackBuffer = [] { Surface_ResetTargetInBackBuffer(); };
    services.inBackBuffer = Surface_ApplicationInBackBuffer;
    services.broughtBack = Surface_ApplicationBroughtBack;
    services.resetTarget = [] { Surface_ResetTarget(); };
    services.stackDepth = Surface_StackDepth;
    services.width = Surface_GetWidth;
    services.height = Surface_GetHeight;
    services.texture = Surface_GetRecord;
    services.drawStretched = [](int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha) {
        Surface_DrawStretched(id, x, y, width, height, colour, alpha);
    };
    Draw_SetSurfaceServices(services);

    // A target reset inside the GUI events goes back to the GUI projection,
    // not to the room view saved when the target was set.
    SurfaceHooks surfaces;
    // The phase is asked at the time of the reset, as it changes within each frame. It is the same
    // flag that guiPassRunning reports to the service builtins.
    surfaces.inGuiPhase = [] { return GR_DrawPass.guiPhase; };
    surfaces.restoreGuiProjection = Draw_SetGUIProjection;
    Surface_SetHooks(surfaces);
}

// draw_getpixel reads the window pixel that a room point was drawn at, through
// the view being drawn.
void ConnectReadback() {
    ReadbackHooks hooks;
    hooks.roomToWindow = [](float* x, float* y) {
        // The parameters are both input and output. The mapping writes to locals, so x and y are
        // both read before either is overwritten. The results are whole pixels, turned back into
        // floats only to fit the hook.
        int32_t wx = 0, wy = 0;
        WindowMapping_RoomToWindow(Run_Game.viewCurrent, *x, *y, &wx, &wy);
        *x = static_cast<float>(wx);
        *y = static_cast<float>(wy);
    };
    Readback_SetHooks(hooks);
}

// action_snapshot saves the whole back buffer as it is, alpha included.
void ConnectScreenSave() {
    CommandScreenServices services;
    // The outputs are first set to the back buffer's size, because the same two values then serve
    // as the size of the area to read from 0, 0. They are also passed by address, so the caller
    // must use the size found there after the call.
    services.readScreen = [](int32_t* width, int32_t* height) {
        *width = GR_Device.backBufferWidth;
        *height = GR_Device.backBufferHeight;
        return GR_D3D_ReadScreenPixels(*width, *height, 0, 0, width, height);
    };
    services.writePng = [](const char* name, const uint32_t* pixels, int32_t width, int32_t height) {
        // The PNG writer takes bytes, so the 32-bit pixels are passed on as they lie in memory. No
        // channel is moved or converted at this point.
        return write_png_file(name, reinterpret_cast<const uint8_t*>(pixels), width, height);
    };
    Command_SetScreenServices(services);
}

// Fonts made from sprites measure and draw their glyphs as sprite frames.
void ConnectSpriteFonts() {
    // The font code works with sprite indices and never holds a sprite record. Each hook looks the
    // record up anew, and a sprite that is gone measures 0 and draws nothing.
    FontSpriteHooks hooks;
    hooks.exists = Sprite_Exists;
    hooks.frameCount = [](int32_t sprite) {
        CSprite* record = Sprite_Get(sprite);
        return record != nullptr ? record->m_frameCount : 0;
    };
    hooks.width = [](int32_t sprite) {
        CSprite* record = Sprite_Get(sprite);
        return record != nullptr ? record->m_width : 0;
    };
    hooks.height = [](int32_t sprite) {
        CSprite* record = Sprite_Get(sprite);
        return record != nullptr ? record->m_height : 0;
    };
    // Finds the columns that a glyph really covers, so that a proportional font can leave out the
    // empty margins. It answers false for a missing sprite or frame, and the outputs are then not
    // set.
    hooks.frameExtent = [](int32_t sprite, int32_t frame, int32_t* left, int32_t* right) {
        CSprite* record = Sprite_Get(sprite);
        if (record == nullptr || frame < 0 || frame >= record->m_frameCount) return false;
        // A frame on a texture page has its margins already recorded, so no pixels are looked at.
        // An offset of 3 and a crop width of 10 give left 3 and right 13.
        if (record->m_frameEntries != nullptr && record->m_frameEntries[frame] != nullptr) {
            const uint8_t* entry = record->m_frameEntries[frame];
            *left = TPage_Word(entry, TPAGE_XOFFSET);
            *right = *left + TPage_Word(entry, TPAGE_CROP_W);
            return true;
        }
        // A frame without an entry, such as one that is not on a texture page, is measured from
        // its own bitmap. This path is taken for a single frame too when only that frame's entry
        // is null.
        const SpriteBitmap* bitmap = record->GetFrameBitmap(frame);
        if (bitmap == nullptr) return false;
        InstanceBBox bounds = bitmap->OpaqueBounds();
        *left = bounds.left;
        *right = bounds.right;
        return true;
    };
    hooks.drawExt = [](int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                       uint32_t colour, float alpha) {
        CSprite* record = Sprite_Get(sprite);
        if (record != nullptr) record->DrawExt(frame, x, y, xscale, yscale, angle, colour, alpha);
    };
    hooks.drawGeneral = [](int32_t sprite, int32_t frame, float left, float top, float width, float height, float x,
                           float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                           uint32_t c4, float alpha) {
        CSprite* record = Sprite_Get(sprite);
        if (record != nullptr)
            record->DrawGeneral(frame, left, top, width, height, x, y, xscale, yscale, angle, c1, c2, c3, c4, alpha);
    };
    Font_SetSpriteHooks(hooks);
}

// A modal dialog leaves full screen first and keeps the window's messages
// flowing while it waits.
void ConnectDialogs() {
    Hooks_Change(Dialog_GetHooks, Dialog_SetHooks, [](DialogHooks& hooks) {
        // The state is tested first, so a window that is not in full screen gets no mode change
        // from opening a dialog.
        hooks.leaveFullScreen = [] {
            if (Window_GetFullScreen()) Window_SetFullScreen(false);
        };
        hooks.sleepMilliseconds = Thread_Sleep;
    });
}

// Streamed sounds play from a file beside the game, found through the read
// rules of the file layer.
void ConnectStreamedSounds() {
    Hooks_Change(Audio_Hooks, Audio_SetHooks, [](AudioEngineHooks& hooks) {
        // Both tests must pass: the name has to resolve to a path that fits the buffer's rules,
        // and the file has to be there. The buffer may have been written even when the answer is
        // false, so callers must go by the result.
        hooks.resolveStreamPath = [](const char* name, char* out, size_t size) {
            return LoadSave_ResolveReadPath(out, size, name) && LoadSave_BundleFileExists(name);
        };
    });
}

// The CD actions run the cd_* builtins; on this platform no drive is
// installed, so they answer as a machine without one does.
double CdCall(TRoutine routine, std::initializer_list<double> values) {
    // There is room for two arguments, which is what cdPlay needs. A call with more values would
    // write past the array, so it must grow with any longer list. For tracks 2 and 5 the array
    // holds 2.0 and 5.0, and argc is 2.
    RValue args[2];
    int argc = 0;
    for (double v : values)
        RValue_SetReal(&args[argc++], v);
    RValue result;
    // The result starts as the real 0, so a routine that sets nothing reads as 0, which the two
    // queries below turn into false.
    RValue_SetReal(&result, 0.0);
    // There is no calling instance here, so both instance arguments are null. Only builtins that
    // do not use them can be run through this function.
    routine(result, nullptr, nullptr, argc, args);
    // The number is read only when the result really is a real; another kind counts as 0. It is
    // copied out before the release, after which the result must not be read.
    double answer = result.Kind() == VALUE_REAL ? result.val : 0.0;
    RValue_Release(&result);
    return answer;
}

// This extends the operations that ConnectActions filled. The commands drop the builtin's answer,
// while the two queries treat any value other than 0 as true.
void ConnectCdActions() {
    Hooks_Change(Action_Operations, Action_SetOperations, [](ActionOperations& ops) {
        ops.cdPlay = [](int32_t first, int32_t last) {
            CdCall(F_CdPlay, {static_cast<double>(first), static_cast<double>(last)});
        };
        ops.cdStop = [] { CdCall(F_CdStop, {}); };
        ops.cdPause = [] { CdCall(F_CdPause, {}); };
        ops.cdResume = [] { CdCall(F_CdResume, {}); };
        ops.cdPresent = [] { return CdCall(F_CdPresent, {}) != 0.0; };
        ops.cdPlaying = [] { return CdCall(F_CdPlaying, {}) != 0.0; };
    });
}

// Error reports and dialogs take the window out of full screen before they
// show, and the error box sleeps between polls of its answer.
void LeaveFullScreen() {
    // Shared by name with the error reports; the dialogs use a lambda with the same test.
    if (Window_GetFullScreen()) Window_SetFullScreen(false);
}

void ConnectErrorReports() {
    Hooks_Change(ErrorReport_SetHooks, [](ErrorReportHooks& errors) { errors.leaveFullScreen = LeaveFullScreen; });
    Hooks_Change(ErrorDialog_SetHooks, [](ErrorDialogHooks& dialog) { dialog.sleepMilliseconds = Thread_Sleep; });
}

// The highscore table is drawn in the current font.
void ConnectHighscoreText() {
    // These two fields complete the table that ConnectInteraction began. The width is measured by
    // the same text library that draws, so the columns of the table agree with what appears.
    Hooks_Change(Interaction_SetHooks, [](InteractionHooks& hooks) {
        hooks.drawText = Text_Draw;
        hooks.textWidth = [](const char* text) { return static_cast<float>(Text_Width(text, -1, -1)); };
    });
}

// The adapter list of os_get_info and its kin is the graphics layer's.
void ConnectAdapters() {
    PlatformAdapterSource source;
    // The list may not exist yet when this is wired, or when it is asked, so the pointer is tested
    // on each call and a missing list counts as empty.
    source.count = [] { return GR_Adapters != nullptr ? GR_AdapterCount : 0; };
    source.get = [](int32_t index, PlatformAdapter* out) {
        // The index is checked against the present count, so with 2 adapters only 0 and 1 are
        // answered. On false the caller's record is left unchanged.
        if (GR_Adapters == nullptr || index < 0 || index >= GR_AdapterCount) return false;
        const D3DAdapterInfo& adapter = GR_Adapters[index];
        *out = PlatformAdapter{};
        // The record was reset just before, so a field not filled here holds its default and not a
        // value from an earlier adapter.
        out->name = adapter.description;
        out->deviceName = adapter.deviceName;
        return true;
    };
    Platform_SetAdapterSource(source);
}

// background_get_texture and font_get_texture: the texture-page entry of a
// resource of the data image, else its texture slot.
void ConnectResourceTextures() {
    // Both hooks report Missing apart from the value, because the value alone could not tell a
    // missing resource from a valid answer. The value is written only when Found is returned.
    Hooks_Change(GR_Texture_SetResourceHooks, [](TextureResourceHooks& hooks) {
        hooks.backgroundTexture = [](int32_t index, int64_t* value) {
            CBackground* background = Background_Get(index);
            if (background == nullptr) return TextureLookup::Missing;
            *value = static_cast<int64_t>(background->GetTexture());
            return TextureLookup::Found;
        };
        hooks.fontTexture = [](int32_t index, int64_t* value) {
            // The existence test comes before the lookup, so a bad index is settled without asking
            // Font_Get for it.
            CFontTL* font = Font_Exists(index) ? Font_Get(index) : nullptr;
            if (font == nullptr) return TextureLookup::Missing;
            // The value can be one of two things: the address of a texture-page entry, or a
            // texture slot number when the font has no entry. The address goes through intptr_t to
            // keep its full width in the 64-bit value.
            const uint8_t* entry = font->GetTPageEntry();
            *value = entry != nullptr ? static_cast<int64_t>(reinterpret_cast<intptr_t>(entry)) : font->DrawTexture();
            return TextureLookup::Found;
        };
    });
}

// The start-up picture "splash.png": one texture, drawn as a quad over the
// client area, freed when the game starts.
int32_t g_splashTexture = -1;

// The three hooks share g_splashTexture: load sets it, draw reads it and free clears it. It holds
// one slot, so a second picture must not be loaded before the first is freed, or the first slot's
// number is lost.
void ConnectSplash() {
    Hooks_Change(Runner_StartupHooks, Runner_SetStartupHooks, [](RunnerStartupHooks& hooks) {
        hooks.splashLoad = [](const uint8_t* bytes, size_t size, int* width, int* height) {
            int32_t slot = GR_Texture_LoadFromGameData(bytes, size, false);
            const TextureSlot* record = slot >= 0 ? GR_Texture_Slot(slot) : nullptr;
            // The sizes must be above zero because splashDraw divides by them. This test at
            // loading is what lets the drawing do without its own.
            if (record == nullptr || record->width <= 0 || record->height <= 0) {
                // A slot that was made but cannot be used is given back here. g_splashTexture has
                // not been set yet, so splashFree would not find it.
                if (slot >= 0) GR_Texture_Free(slot);
                return false;
            }
            g_splashTexture = slot;
            *width = record->width;
            *height = record->height;
            return true;
        };
        hooks.splashDraw = [](float left, float top, float right, float bottom) {
            // With no picture loaded, or after it was freed, the index is -1 and nothing is drawn,
            // not even the viewport is changed.
            const TextureSlot* record = g_splashTexture >= 0 ? GR_Texture_Slot(g_splashTexture) : nullptr;
            if (record == nullptr) return;
            int width = GR_Device.clientWidth, height = GR_Device.clientHeight;
            GR_D3D_SetViewport(0, 0, width, height);
            // The view has the same size as the client area and no rotation, so one unit is one
            // pixel and the rectangle passed in is in client pixels.
            GR_D3D_SetView(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f);
            // The scale is the wanted size over the picture's size: a picture 640 wide drawn from
            // 0 to 960 gets 1.5. The differences are floats, so this is not a whole-number
            // division.
            GR_Texture_DrawExt(g_splashTexture, 0, 0, left, top, (right - left) / record->width,
                               (bottom - top) / record->height, 0, 0xFFFFFF, 1.0f);
            // The quad has only been put in the batch so far. It is flushed while the viewport and
            // view set above still apply.
            GR_D3D_FlushBatch();
        };
        hooks.splashFree = [] {
            if (g_splashTexture >= 0) GR_Texture_Free(g_splashTexture);
            // Resetting the index makes a second free do nothing and stops a later draw from using
            // a slot that may by then belong to another texture.
            g_splashTexture = -1;
        };
    });
}

// Stages of the start-up and the builtin registration that have a default
// in the runner get it named here, so that the whole set is visible in one place.
void ConnectRunnerStages() {
    // These fields are separate from those of the audio, splash and asset functions, which fill
    // the same table, so their order among each other does not matter.
    Hooks_Change(Runner_StartupHooks, Runner_SetStartupHooks, [](RunnerStartupHooks& hooks) {
        hooks.readVirtualButtons = [](IniFile* ini) { IO_ReadVirtualButtonOptions(ini); };
        hooks.registerFileLast = File_RegisterZipFunctions;
        hooks.registerGamepad = Gamepad_RegisterFunctions;
        hooks.closeTextFiles = File_CloseTextFiles;
        // An offscreen window shows nothing and holds nothing outside the process.
        hooks.deviceUnseen = [] { return std::strcmp(PlatformVideo_DriverName(), "offscreen") == 0; };
    });
}

// pause_when_inactive: the game waits while another window is active. A
// window that never heard of focus (an offscreen driver) counts as active.
void ConnectWindowActivity() {
    Hooks_Change(Run_Hooks, Run_SetHooks, [](FrameHooks& frame) {
        // Only a window known to take part in focus, and without it now, counts as inactive. With
        // focusKnown false the answer is true whatever focus says.
        frame.mainWindowActive = [] { return GR_Window.focus || !GR_Window.focusKnown; };
    });
}

// The frame-timing overlay reads the runner's clock.
void ConnectOverlayClock() {
    Hooks_Change(DebugOverlay_SetHooks, [](DebugOverlayHooks& overlay) {
        overlay.now = [] { return static_cast<uint64_t>(Timing_GetTime()); };
    });
}

// The debugger's breakpoints are the interpreter's own break words.
void ConnectBreakpoints() {
    // The debugger reaches the interpreter only through these three entries. Debugger_Install runs
    // before this function, so they are the last to be written.
    Hooks_Change(VM_GetHooks, VM_SetHooks, [](VMHooks& vm) {
        vm.armBreakpoints = VM_ArmBreakpoints;
        vm.disarmBreakpoints = VM_DisarmBreakpoints;
        vm.clearBreakpoints = Debug_ClearBreakpoints;
    });
}

// script_execute with a function value of the object runtime calls it.
void ConnectFunctionValues() {
    Hooks_Change(FunctionVariable_SetHooks, [](FunctionVariableHooks& hooks) {
        hooks.isCallable = JS_IsCallable;
        hooks.callValue = [](CInstance* self, RValue* result, RValue* function, int argc, RValue* args) {
            // The object pointer is read without a look at the value's kind, so callValue may be
            // given only values for which isCallable has answered true.
            JS_CallFunction(self, result, function->pObj, argc, args);
        };
    });
}

// The options' "open a game file" prompt uses the dialog driver's picker.
void ConnectGameFilePicker() {
    // The picker works with a std::string while the options hold a fixed buffer, so this wrapper
    // copies between them. It answers true only when a whole, terminated path is in the buffer.
    Hooks_Change(Options_Hooks, Options_SetHooks, [](GameOptionsHooks& hooks) {
        hooks.openFileDialog = [](const char* filter, char* buffer, size_t length) {
            std::string path;
            // The buffer is checked before the picker is called, so no dialog opens when its
            // answer could not be stored. A cancelled dialog ends here as well, with the buffer
            // unchanged.
            if (buffer == nullptr || length == 0 || !Dialog_ChooseFile(false, filter, "", "", "", &path)) return false;
            // One byte is needed for the terminator, so equal length is already too long: a buffer
            // of 260 takes a path of at most 259 bytes. A longer path is refused and not cut
            // short, since a shortened one would name another file.
            if (path.size() >= length) return false;
            // The extra byte copies the terminator along with the path.
            std::memcpy(buffer, path.c_str(), path.size() + 1);
            return true;
        };
    });
}

// url_open of a file of the save area or the game folder.
void ConnectFileOpener() {
    Hooks_Change(Service_SetHooks, [](ServiceHooks& hooks) {
        // This adds one field to the table that ConnectServices filled. The path goes on with an
        // empty argument string.
        hooks.openFile = [](const char* path) { return File_ShellExecute(path, "", nullptr); };
    });
}

// ---- One function per subsystem ----

// The sound device opens on a thread of its own while the window and the
// graphics device are made (the slowest stages of the start-up); the sound
// stage waits for it. A game that stops before that stage leaves a device
// nobody took, closed with the rest.
void ConnectEarlyAudioDevice() {
    Hooks_Change(Runner_StartupHooks, Runner_SetStartupHooks, [](RunnerStartupHooks& hooks) {
        hooks.startAudioDevice = [] {
            // The option is tested when the stage runs. This wiring is done before Runner_Main
            // receives the command line, so a test made here at once would come too early.
            if (!Runner_Options().audioOff) AudioDevice_OpenInBackground();
        };
        // Closing and leaving open are two separate hooks, so the runner can choose at its end
        // whether the device is taken down or stays until the process goes.
        hooks.releaseAudioDevice = AudioDevice_Close;
        hooks.leaveAudioDevice = AudioDevice_LeaveOpen;
    });
}

// The library's own hooks go in first, and the two functions after it add to them, so their fields
// are the last written.
void ConnectAudio() {
    Audio_InstallRunnerHooks();
    ConnectStreamedSounds();
    ConnectEarlyAudioDevice();
}

// The libraries install first and the Connect functions follow. These join graphics to parts it
// does not know itself, such as the draw pass, the current view and the start-up stages.
void ConnectGraphics() {
    Graphics_InstallHooks();
    // Before the textures' hooks, which free the textures after the backgrounds.
    Background_InstallHooks();
    Textures_InstallHooks();
    Shaders_InstallHooks();
    ConnectDrawPassSurfaces();
    ConnectReadback();
    ConnectAdapters();
    ConnectSplash();
    ConnectWindowActivity();
}

// Several pairs here depend on order. ConnectActions installs the actions and must precede
// ConnectCdActions, and the service hooks are added to after Service_Install. ConnectHighscoreText
// adds to the interaction table, so it stays behind Interaction_Install.
void ConnectOnline() {
    Highscore_InstallHooks();
    Interaction_Install();
    ConnectInteraction();
    ConnectDialogs();
    Http_Install();
    Resource_SetHttpGet(LoadSave_HttpGet);
    Network_Install();
    Steam_Install();
    ConnectActions();
    ConnectCdActions();
    ServiceBackends_Install();
    Service_Install();
    ConnectServices();
    ConnectFileOpener();
    ConnectHighscoreText();
}

// Sprites and fonts install their own hooks before ConnectSpriteFonts links the two, and the
// device-side installs follow. ConnectResourceTextures changes a table of the texture library,
// whose hooks ConnectGraphics has installed by then.
void ConnectResources() {
    Sprite_InstallHooks();
    Font_InstallHooks();
    ConnectSpriteFonts();
    SpriteGraphicsDevice_Install();
    FontRenderDevice_Install();
    DebugOverlayDevice_Install();
    Particle_InstallHooks();
    ConnectResourceTextures();
    ConnectOverlayClock();
}

void ConnectPhysics() {
    Physics_Install();
    ConnectPhysicsDrawing();
}

void ConnectDebugger() {
    Debugger_Install();
    ConnectBreakpoints();
}

// ConnectAssets comes first, and nothing after it sets assetCount or assetName, so its wrappers
// stay in front. The later steps touch other fields or other tables.
void ConnectRunner() {
    ConnectAssets();
    ConnectScreenSave();
    ConnectErrorReports();
    ConnectFunctionValues();
    ConnectGameFilePicker();
    ConnectRunnerStages();
    Hooks_Change(Runner_StartupHooks, Runner_SetStartupHooks,
                 [](RunnerStartupHooks& hooks) { hooks.registerD3D = D3D_RegisterFunctions; });
}

}  // namespace

// main calls this once, before Runner_Main, so the hooks are in place when the start-up stages ask
// for them. A new subsystem that sets the asset queries has to be added before ConnectRunner.
void Wiring_ConnectAll() {
    ConnectAudio();
    ConnectGraphics();
    ConnectOnline();
    ConnectResources();
    ConnectPhysics();
    ConnectDebugger();
    // Last: the asset queries wrap what the resource libraries installed.
    ConnectRunner();
}
