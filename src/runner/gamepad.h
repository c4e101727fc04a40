// Gamepads: a table of CGamepad records (connection, this step's and the
// previous step's button and axis values, threshold, dead zone, vibration),
// filled once per step from the controller back end (SDL's game controllers
// standing in for XInput), read by the gamepad_* builtins. Connecting and
// disconnecting a pad post "gamepad discovered" / "gamepad lost" maps for
// asynchronous event 75. Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

constexpr int GAMEPAD_XINPUT_PADS = 4;
constexpr int GAMEPAD_XINPUT_BUTTONS = 16;
constexpr int GAMEPAD_XINPUT_AXES = 4;
constexpr int GAMEPAD_DESCRIPTION_SIZE = 512;
constexpr int32_t GAMEPAD_ASYNC_EVENT = 75;

// Index flags of the record operations.
constexpr int32_t GAMEPAD_AXIS_AS_BUTTON = 0x1000;
constexpr int32_t GAMEPAD_NEGATIVE_AXIS = 0x2000;
constexpr int32_t GAMEPAD_IGNORED_FLAG = 0x4000;
constexpr int32_t GAMEPAD_NEGATE = 0x8000;

class CGamepad {
public:
    CGamepad(int buttonCount, int axisCount);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    void SetConnected(bool on);
    bool IsConnected() const { return m_connected; }
    void SetDescription(const char* text);
    const char* Description() const { return m_description; }
    int ButtonCount() const;
    int AxisCount() const;
    void ClearValues();

    bool ButtonDown(int32_t index) const;
    bool ButtonPressed(int32_t index) const;
    bool ButtonReleased(int32_t index) const;
    float ButtonValue(int32_t index) const;
    float AxisValue(int32_t index) const;
    float AxisAsButton(int32_t index, const float* values) const;
    // previous := current, then current := the new values.
    void UpdateValues(const float* buttons, const float* axes);
    void SetVibration(float left, float right);
    void SetColour(uint32_t colour);

    float m_threshold = 0.5f;
    float m_deadZone = 0.0f;
    float m_vibrationLeft = 0.0f;
    float m_vibrationRight = 0.0f;

private:
    float Value(int32_t index, bool previous) const;

    bool m_connected = false;
    int m_buttonCount;
    int m_axisCount;
    float* m_previousButtons;
    float* m_buttons;
    float* m_axes;
    float* m_previousAxes;
    char m_description[GAMEPAD_DESCRIPTION_SIZE] = {};
};

// ---- The table ----

void Gamepad_ResizeTable(int count);
int Gamepad_Count();
// Null outside the table or for an empty slot.
CGamepad* Gamepad_Get(int index);
int Gamepad_IndexOf(const CGamepad* pad);
void Gamepad_FreeAll();
void Gamepad_AnnounceAll();
void Gamepad_WarnIfUnsupported();

// ---- The controller back end ----

// Starts the back end, makes four pads and scans once.
void XInput_Init();
bool XInput_Load();
bool XInput_IsLoaded();
void XInput_Scan();
// Reads every connected pad (a device change scans first).
void XInput_Poll();
int32_t XInput_MapButton(int32_t button);
int32_t XInput_MapAxis(int32_t axis);

// Registers the gamepad_* builtins (and starts the back end).
void Gamepad_RegisterFunctions();

void F_GamepadIsSupported(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadGetDeviceCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadIsConnected(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadGetDescription(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadGetButtonThreshold(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadSetButtonThreshold(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadGetAxisDeadzone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadSetAxisDeadzone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadButtonCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadButtonCheck(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadButtonCheckPressed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadButtonCheckReleased(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadButtonValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadAxisCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadAxisValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadSetVibration(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GamepadSetColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
