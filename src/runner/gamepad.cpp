/*
 * Keeps a table of gamepad slots and answers the gamepad builtins from values copied out of the
 * SDL layer. Gamepad_RegisterFunctions starts the back end through XInput_Init, which fills the
 * table and scans for devices; from then on XInput_Poll moves the current values to the previous
 * ones and reads new ones. A builtin turns the game's button or axis constant into a slot number
 * and asks the CGamepad, which tests its two samples against the threshold or dead zone.
 * Connection changes leave as asynchronous events, and vibration is stored until the next poll
 * sends it.
 */
#include "runner/gamepad.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "data/ds/ds_index.h"
#include "platform/sdl/sdl_gamepad.h"
#include "runner/async_request.h"
#include "runner/game_data.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"
#include "script/rvalue.h"
#include "script/value_getters.h"

namespace {

// The records live until Gamepad_FreeAll, or the end of the process when a
// run never shuts its input down.
std::vector<std::unique_ptr<CGamepad>> g_pads;
// Result of the last SdlPad_Init. Read it through XInput_IsLoaded, which first carries out a start
// that was put off.
bool g_loaded = false;
// The back end's start was put off (see XInput_Init); whether it loads is
// known at the first question.
bool g_pending = false;
// Limits the missing-support message to one until Gamepad_FreeAll.
bool g_warned = false;

// A count of zero or less still gets one float, so the block is never empty. The CGamepad
// destructor gives the blocks back with MemoryManager_Free.
float* NewValues(int count) {
    return static_cast<float*>(
        MemoryManager_Alloc(static_cast<size_t>(count > 0 ? count : 1) * sizeof(float), __FILE__, __LINE__, true));
}

// Gamepad feature bit of the game header.
bool GamepadsAllowed() {
    // A header version without the feature word keeps the all-ones default, so this bit then reads
    // as set.
    return (GameData_FeatureFlags() & 4u) != 0;
}

// Null for a subtype without a text, such as 7; ReadDescription then leaves the pad's description
// as it is.
const char* SubtypeDescription(int subtype) {
    switch (subtype) {
        case 1:
            return "Xbox 360 Controller (XInput STANDARD GAMEPAD)";
        case 2:
            return "Xbox 360 Controller (XInput WHEEL)";
        case 3:
            return "Xbox 360 Controller (XInput ARCADE STICK)";
        case 4:
            return "Xbox 360 Controller (XInput FLIGHT STICK)";
        case 5:
            return "Xbox 360 Controller (XInput DANCE PAD)";
        case 6:
            return "Xbox 360 Controller (XInput GUITAR)";
        case 8:
            return "Xbox 360 Controller (XInput DRUM KIT)";
        default:
            return nullptr;
    }
}

// The slot must hold a pad, since it is not tested here; XInput_Scan has done so before calling.
void ReadDescription(int pad) {
    const char* text = SubtypeDescription(SdlPad_Subtype(pad));
    if (text != nullptr) g_pads[static_cast<size_t>(pad)]->SetDescription(text);
}

// The text is cleared only when a connection is really lost, but SetConnected(false) zeroes the
// values on each call, also for a pad that was already gone.
void Disconnect(CGamepad* pad) {
    if (pad->IsConnected()) pad->SetDescription("");
    pad->SetConnected(false);
}

// Turns one device sample into floats and sends the stored vibration back. The pad must have been
// built with the GAMEPAD_XINPUT counts, because UpdateValues copies as many values as the pad has,
// not as many as these arrays hold.
void ReadState(int index, CGamepad* pad, const SdlPadState& state) {
    float buttons[GAMEPAD_XINPUT_BUTTONS];
    for (int i = 0; i < GAMEPAD_XINPUT_BUTTONS; ++i)
        buttons[i] = (state.buttons >> i) & 1u ? 1.0f : 0.0f;
    // The triggers are analogue and replace whatever bits 10 and 11 gave in the loop, so this has
    // to come after it. A reading of 128 becomes 0.5.
    buttons[10] = static_cast<float>(state.leftTrigger) / 256.0f;
    buttons[11] = static_cast<float>(state.rightTrigger) / 256.0f;
    // The order here fixes the axis numbers that XInput_MapAxis answers. Dividing by 32768 maps
    // -32768 to exactly -1, while 32767 stays just below 1.
    const float axes[GAMEPAD_XINPUT_AXES] = {
        static_cast<float>(state.thumbLX) / 32768.0f,
        static_cast<float>(state.thumbLY) / 32768.0f,
        static_cast<float>(state.thumbRX) / 32768.0f,
        static_cast<float>(state.thumbRY) / 32768.0f,
    };
    pad->UpdateValues(buttons, axes);
    // SetVibration keeps both strengths within 0 to 1, so the product fits 16 bits: 0.5 gives
    // 32767. It is sent with each successful read, not only when it changed.
    SdlPad_SetVibration(index, static_cast<uint16_t>(pad->m_vibrationLeft * 65535.0f),
                        static_cast<uint16_t>(pad->m_vibrationRight * 65535.0f));
}

// Drops what the result held before writing the number over it.
void SetReal(RValue& result, double value) {
    RValue_Release(&result);
    RValue_InitReal(&result, value);
}

// The pad an argument names, else null (the builtin then keeps its default).
CGamepad* PadArg(RValue* args) {
    return Gamepad_Get(QVGI32(args, 0));
}

}  // namespace

// ---- CGamepad ----

CGamepad::CGamepad(int buttonCount, int axisCount)
    : m_buttonCount(buttonCount),
      m_axisCount(axisCount),
      m_previousButtons(NewValues(buttonCount)),
      m_buttons(NewValues(buttonCount)),
      m_axes(NewValues(axisCount)),
      m_previousAxes(NewValues(axisCount)) {
    // The cast keeps the low 32 bits of the address, which is what the format expects.
    DebugConsole->Output("GAMEPAD: %d axis values (last) at 0x%x\n", axisCount,
                         static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_previousAxes)));
}

// Destroying a connected pad posts no "gamepad lost" event; only SetConnected does.
CGamepad::~CGamepad() {
    MemoryManager_Free(m_previousButtons);
    MemoryManager_Free(m_buttons);
    MemoryManager_Free(m_axes);
    MemoryManager_Free(m_previousAxes);
}

// An event goes out only when the state changes, so repeated calls with the same value are silent.
// The pad must already sit in the table, otherwise the event carries pad_index -1.
void CGamepad::SetConnected(bool on) {
    if (on != m_connected) {
        m_connected = on;
        const int32_t map = DS_CreateMapFromPairs(2, "event_type", 0.0, on ? "gamepad discovered" : "gamepad lost",
                                                  "pad_index", static_cast<double>(Gamepad_IndexOf(this)), nullptr);
        Async_PostEvent(map, GAMEPAD_ASYNC_EVENT);
    }
    // Both samples are zeroed, so a button held at the moment of disconnection does not show up as
    // a release later.
    if (!m_connected) ClearValues();
}

void CGamepad::SetDescription(const char* text) {
    if (text == nullptr) text = "";
    // Compares only as many characters as can be stored, so a long text that was cut off earlier
    // still counts as unchanged.
    if (std::strncmp(text, m_description, sizeof m_description - 1) == 0) return;
    std::strncpy(m_description, text, sizeof m_description - 1);
    // strncpy writes no terminator when the text fills the space.
    m_description[sizeof m_description - 1] = '\0';
}

int CGamepad::ButtonCount() const {
    // Games see 0 while the pad is away, but the arrays keep their size; range checks inside the
    // class therefore use m_buttonCount.
    return m_connected ? m_buttonCount : 0;
}

int CGamepad::AxisCount() const {
    return m_connected ? m_axisCount : 0;
}

void CGamepad::ClearValues() {
    std::memset(m_previousButtons, 0, sizeof(float) * static_cast<size_t>(m_buttonCount));
    std::memset(m_buttons, 0, sizeof(float) * static_cast<size_t>(m_buttonCount));
    std::memset(m_axes, 0, sizeof(float) * static_cast<size_t>(m_axisCount));
    std::memset(m_previousAxes, 0, sizeof(float) * static_cast<size_t>(m_axisCount));
}

// Reads one half of an axis as a button. With a dead zone of 0.2, an axis at -0.6 gives 0.6 when
// the negative flag is set and 0 without it. The value is not rescaled as in AxisValue.
float CGamepad::AxisAsButton(int32_t index, const float* values) const {
    int32_t i = index & ~(GAMEPAD_AXIS_AS_BUTTON | GAMEPAD_IGNORED_FLAG);
    if ((i & GAMEPAD_NEGATIVE_AXIS) != 0) {
        const int32_t axis = i & ~GAMEPAD_NEGATIVE_AXIS;
        if (axis < 0 || axis >= m_axisCount) return 0.0f;
        return values[axis] < -m_deadZone ? std::fabs(values[axis]) : 0.0f;
    }
    if (i < 0 || i >= m_axisCount) return 0.0f;
    return values[i] > m_deadZone ? values[i] : 0.0f;
}

// Common reader of the button queries for the current or previous sample. An index outside the
// range gives 0, not an error.
float CGamepad::Value(int32_t index, bool previous) const {
    if (index < 0) return 0.0f;
    if ((index & GAMEPAD_AXIS_AS_BUTTON) != 0) return AxisAsButton(index, previous ? m_previousAxes : m_axes);
    if (index >= m_buttonCount) return 0.0f;
    return previous ? m_previousButtons[index] : m_buttons[index];
}

bool CGamepad::ButtonDown(int32_t index) const {
    if (index < 0) return false;
    // Needed although Value checks the range too: its 0 for a bad index would still meet a
    // threshold of 0, and a missing button would count as down.
    if ((index & GAMEPAD_AXIS_AS_BUTTON) == 0 && index >= m_buttonCount) return false;
    return Value(index, false) >= m_threshold;
}

bool CGamepad::ButtonPressed(int32_t index) const {
    if (index < 0) return false;
    if ((index & GAMEPAD_AXIS_AS_BUTTON) == 0 && index >= m_buttonCount) return false;
    // True for the one poll in which the value crosses the threshold upwards: with 0.5, a previous
    // 0.3 and a current 0.7. Both samples are tested against today's threshold.
    return Value(index, false) >= m_threshold && Value(index, true) < m_threshold;
}

bool CGamepad::ButtonReleased(int32_t index) const {
    if (index < 0) return false;
    if ((index & GAMEPAD_AXIS_AS_BUTTON) == 0 && index >= m_buttonCount) return false;
    // The opposite crossing: previous 0.7, current 0.3 with a threshold of 0.5.
    return Value(index, false) < m_threshold && Value(index, true) >= m_threshold;
}

float CGamepad::ButtonValue(int32_t index) const {
    return Value(index, false);
}

float CGamepad::AxisValue(int32_t index) const {
    if (index < 0) return 0.0f;
    // The mirror of AxisAsButton: the flag makes an axis query read a button's current value, with
    // no dead zone or negation.
    if ((index & GAMEPAD_AXIS_AS_BUTTON) != 0) {
        const int32_t button = index & ~GAMEPAD_AXIS_AS_BUTTON;
        return button < m_buttonCount ? m_buttons[button] : 0.0f;
    }
    const bool negate = (index & GAMEPAD_NEGATE) != 0;
    const int32_t axis = index & ~GAMEPAD_NEGATE;
    if (axis >= m_axisCount) return 0.0f;
    float v = m_axes[axis];
    const float d = m_deadZone;
    // A dead zone of 0 passes the raw value through.
    if (d > 0.0f) {
        if (std::fabs(v) < d) {
            v = 0.0f;
        } else if (d >= 1.0f) {
            // A dead zone of 1 leaves only full deflection, which reads as full.
            v = std::copysign(1.0f, v);
        } else {
            // Stretches the rest of the travel over the full range, so output starts from 0 at the
            // edge of the dead zone instead of jumping. With d = 0.2, 0.6 becomes 0.4 / 0.8 = 0.5
            // and -1 stays -1.
            v = std::copysign((std::fabs(v) - d) / (1.0f - d), v);
        }
    }
    // Negation comes last, so the dead zone treats both directions alike.
    return negate ? -v : v;
}

// The current values must move to the previous ones before they are overwritten, or presses and
// releases could not be seen. A second call within a step would hide the crossings found by the
// first.
void CGamepad::UpdateValues(const float* buttons, const float* axes) {
    std::memcpy(m_previousButtons, m_buttons, sizeof(float) * static_cast<size_t>(m_buttonCount));
    std::memcpy(m_previousAxes, m_axes, sizeof(float) * static_cast<size_t>(m_axisCount));
    std::memcpy(m_buttons, buttons, sizeof(float) * static_cast<size_t>(m_buttonCount));
    std::memcpy(m_axes, axes, sizeof(float) * static_cast<size_t>(m_axisCount));
}

// Only stores the strengths; ReadState hands them to the device at the next poll of a connected
// pad.
void CGamepad::SetVibration(float left, float right) {
    // NaN fails both comparisons and would reach the integer conversion in ReadState, so it
    // becomes 0.
    auto clamp = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : (std::isnan(v) ? 0.0f : v)); };
    m_vibrationLeft = clamp(left);
    m_vibrationRight = clamp(right);
}

// The colour is accepted and dropped.
void CGamepad::SetColour(uint32_t) {}

// ---- The table ----

void Gamepad_ResizeTable(int count) {
    if (count < 0) count = 0;
    // Shrinking destroys the pads past the end, which makes pointers from Gamepad_Get to them
    // invalid. Growing adds empty slots, so users of the table test for null.
    g_pads.resize(static_cast<size_t>(count));
}

int Gamepad_Count() {
    return static_cast<int>(g_pads.size());
}

// Null both for an index outside the table and for an empty slot. The table keeps ownership.
CGamepad* Gamepad_Get(int index) {
    if (index < 0 || index >= Gamepad_Count()) return nullptr;
    return g_pads[static_cast<size_t>(index)].get();
}

int Gamepad_IndexOf(const CGamepad* pad) {
    for (size_t i = 0; i < g_pads.size(); ++i) {
        if (g_pads[i].get() == pad) return static_cast<int>(i);
    }
    return -1;
}

// Clears all three flags, so a later XInput_Init starts afresh. Until then XInput_IsLoaded answers
// false without starting anything.
void Gamepad_FreeAll() {
    Gamepad_ResizeTable(0);
    g_pads.shrink_to_fit();
    SdlPad_Quit();
    g_loaded = false;
    g_pending = false;
    g_warned = false;
}

// Posts "gamepad discovered" again for pads that are already connected, which SetConnected would
// not do because their state does not change.
void Gamepad_AnnounceAll() {
    for (size_t i = 0; i < g_pads.size(); ++i) {
        if (g_pads[i] == nullptr || !g_pads[i]->IsConnected()) continue;
        const int32_t map = DS_CreateMapFromPairs(2, "event_type", 0.0, "gamepad discovered", "pad_index",
                                                  static_cast<double>(i), nullptr);
        Async_PostEvent(map, GAMEPAD_ASYNC_EVENT);
    }
}

void Gamepad_WarnIfUnsupported() {
    // Asking XInput_IsLoaded can itself carry out the delayed start, so the first button or axis
    // query of a game may open the back end here.
    if (g_warned || XInput_IsLoaded()) return;
    g_warned = true;
    DebugConsole->Output("!!!!! xinput1_3.dll not found. Gamepad support disabled");
}

// ---- The back end ----

bool XInput_Load() {
    // Cleared before the attempt, so a failed start is not tried again at each question.
    g_pending = false;
    g_loaded = SdlPad_Init();
    return g_loaded;
}

bool XInput_IsLoaded() {
    if (g_pending) XInput_Load();
    return g_loaded;
}

void XInput_Init() {
    // A game whose header allows gamepads finds its pads now; for any other
    // the device scan waits until a gamepad or joystick query needs it.
    if (GamepadsAllowed()) {
        XInput_Load();
    } else {
        g_pending = true;
        SdlPad_InitOnFirstUse();
    }
    Gamepad_ResizeTable(GAMEPAD_XINPUT_PADS);
    // Only empty slots are filled; pads from an earlier call keep their settings and connection.
    for (std::unique_ptr<CGamepad>& pad : g_pads) {
        if (pad == nullptr) pad = std::make_unique<CGamepad>(GAMEPAD_XINPUT_BUTTONS, GAMEPAD_XINPUT_AXES);
    }
    XInput_Scan();
}

void XInput_Scan() {
    // The header test comes first so that a game without gamepads does not trigger the delayed
    // start here. Such a game can still see gamepad_is_supported answer 1, while its pads stay
    // unconnected.
    if (!GamepadsAllowed() || !XInput_IsLoaded()) return;
    // The answer is not needed, as a full scan follows either way.
    SdlPad_DevicesChanged();
    SdlPad_Scan();
    const int count = Gamepad_Count() < GAMEPAD_XINPUT_PADS ? Gamepad_Count() : GAMEPAD_XINPUT_PADS;
    for (int i = 0; i < count; ++i) {
        CGamepad* pad = g_pads[static_cast<size_t>(i)].get();
        if (pad == nullptr) continue;
        if (!SdlPad_Connected(i)) {
            Disconnect(pad);
        } else if (!pad->IsConnected()) {
            // Only a newly found pad gets here; one that stays connected posts no event and keeps
            // its description.
            pad->SetConnected(true);
            ReadDescription(i);
        }
    }
}

void XInput_Poll() {
    if (!GamepadsAllowed() || !XInput_IsLoaded()) return;
    // The device-change message of the window: new pads are found by a scan.
    if (SdlPad_DevicesChanged()) XInput_Scan();
    const int count = Gamepad_Count() < GAMEPAD_XINPUT_PADS ? Gamepad_Count() : GAMEPAD_XINPUT_PADS;
    for (int i = 0; i < count; ++i) {
        CGamepad* pad = g_pads[static_cast<size_t>(i)].get();
        if (pad == nullptr || !pad->IsConnected()) continue;
        SdlPadState state{};
        // A failed read counts as a disconnection, with its event and zeroed values. The pad
        // returns only through a later scan.
        if (!SdlPad_GetState(i, &state)) {
            Disconnect(pad);
            continue;
        }
        ReadState(i, pad, state);
    }
}

// Numbers below 0x8000 pass through as plain slots. Constants from 32769 on go through the table:
// 32775 has offset 6 and gives slot 10, where ReadState puts the left trigger. An unknown constant
// falls back to slot 0.
int32_t XInput_MapButton(int32_t button) {
    if (button < 0x8000) return button;
    static const int32_t kMap[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    const int32_t offset = button - 32769;
    if (offset >= 0 && offset < 16) return kMap[offset];
    return 0;
}

// The two vertical axes carry the negate flag, which AxisValue applies: a thumbLY of 16384 is
// stored as 0.5 and reads as -0.5 without a dead zone. Unknown constants give axis 0.
int32_t XInput_MapAxis(int32_t axis) {
    if (axis < 0x8000) return axis;
    switch (axis) {
        case 32785:
            return 0;
        case 32786:
            return 1 | GAMEPAD_NEGATE;
        case 32787:
            return 2;
        case 32788:
            return 3 | GAMEPAD_NEGATE;
        default:
            return 0;
    }
}

// ---- Builtins ----

void F_GamepadIsSupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, XInput_IsLoaded() ? 1.0 : 0.0);
}

void F_GamepadGetDeviceCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Counts the slots of the table, connected or not.
    SetReal(result, Gamepad_Count());
}

void F_GamepadIsConnected(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CGamepad* pad = PadArg(args)) SetReal(result, pad->IsConnected() ? 1.0 : 0.0);
}

void F_GamepadGetDescription(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    RValue_Release(&result);
    // Unlike the numeric queries, this sets a result for a bad index too: the empty string.
    RValue_SetString(&result, pad != nullptr ? pad->Description() : "");
}

void F_GamepadGetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CGamepad* pad = PadArg(args)) SetReal(result, pad->m_threshold);
}

void F_GamepadSetButtonThreshold(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    if (pad == nullptr) return;
    const float value = QVGF(args, 1);
    // Written as a negated range test so that NaN is refused as well. The old threshold stays in
    // force after the error.
    if (!(value >= 0.0f && value <= 1.0f)) {
        ScriptHost()->Runner_ShowError("Button threshold is outside the accepted range", false);
        return;
    }
    pad->m_threshold = value;
}

void F_GamepadGetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CGamepad* pad = PadArg(args)) SetReal(result, pad->m_deadZone);
}

void F_GamepadSetAxisDeadzone(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    if (pad == nullptr) return;
    const float value = QVGF(args, 1);
    // Refuses NaN like the threshold setter. Exactly 1 is allowed, and AxisValue has its own
    // branch for it because its rescaling would divide by zero.
    if (!(value >= 0.0f && value <= 1.0f)) {
        ScriptHost()->Runner_ShowError("Axis dead zone is outside the accepted range", false);
        return;
    }
    pad->m_deadZone = value;
}

void F_GamepadButtonCount(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CGamepad* pad = PadArg(args)) SetReal(result, pad->ButtonCount());
}

void F_GamepadButtonCheck(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Gamepad_WarnIfUnsupported();
    if (CGamepad* pad = PadArg(args)) SetReal(result, pad->ButtonDown(XInput_MapButton(QVGI32(args, 1))) ? 1.0 : 0.0);
}

void F_GamepadButtonCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Gamepad_WarnIfUnsupported();
    if (CGamepad* pad = PadArg(args))
        SetReal(result, pad->ButtonPressed(XInput_MapButton(QVGI32(args, 1))) ? 1.0 : 0.0);
}

void F_GamepadButtonCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Gamepad_WarnIfUnsupported();
    if (CGamepad* pad = PadArg(args))
        SetReal(result, pad->ButtonReleased(XInput_MapButton(QVGI32(args, 1))) ? 1.0 : 0.0);
}

void F_GamepadButtonValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Gamepad_WarnIfUnsupported();
    // Gives the analogue value itself; the threshold plays no part.
    if (CGamepad* pad = PadArg(args)) SetReal(result, pad->ButtonValue(XInput_MapButton(QVGI32(args, 1))));
}

void F_GamepadAxisCount(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CGamepad* pad = PadArg(args)) SetReal(result, pad->AxisCount());
}

void F_GamepadAxisValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Gamepad_WarnIfUnsupported();
    if (CGamepad* pad = PadArg(args)) SetReal(result, pad->AxisValue(XInput_MapAxis(QVGI32(args, 1))));
}

void F_GamepadSetVibration(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Gamepad_WarnIfUnsupported();
    if (CGamepad* pad = PadArg(args)) pad->SetVibration(QVGF(args, 1), QVGF(args, 2));
}

void F_GamepadSetColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Gamepad_WarnIfUnsupported();
    CGamepad* pad = PadArg(args);
    if (pad == nullptr) return;
    const uint32_t colour = QVGU32(args, 1);
    // Swaps the lowest and third bytes, drops the top byte and sets bit 24: 0x123456 becomes
    // 0x1563412.
    const uint32_t arranged = ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu) | 0x1000000u;
    DebugConsole->Output("setting pad color to 0x%x\n", arranged);
    pad->SetColour(arranged);
}

void Gamepad_RegisterFunctions() {
    // The header must have been read by now, because XInput_Init decides from its feature flags
    // whether to start the back end at once.
    XInput_Init();
    static const struct {
        const char* name;
        TRoutine routine;
        int argCount;
    } kTable[] = {
        {"gamepad_is_supported", F_GamepadIsSupported, 0},
        {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
        {"gamepad_is_connected", F_GamepadIsConnected, 1},
        {"gamepad_get_description", F_GamepadGetDescription, 1},
        {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
        {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
        {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
        {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
        {"gamepad_button_count", F_GamepadButtonCount, 1},
        {"gamepad_button_check", F_GamepadButtonCheck, 2},
        {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2},
        {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2},
        {"gamepad_button_value", F_GamepadButtonValue, 2},
        {"gamepad_axis_count", F_GamepadAxisCount, 1},
        {"gamepad_axis_value", F_GamepadAxisValue, 2},
        {"gamepad_set_vibration", F_GamepadSetVibration, 3},
        {"gamepad_set_color", F_GamepadSetColour, 2},
        {"gamepad_set_colour", F_GamepadSetColour, 2},
    };
    // Both spellings of the colour builtin lead to the same routine. The argument counts matter,
    // as the routines read args without looking at argc.
    for (const auto& entry : kTable)
        Builtin_Register(entry.name, entry.routine, entry.argCount, true);
}
