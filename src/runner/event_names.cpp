/*
 * Turns event, key and button numbers into the display texts of error reports. Event_Describe
 * chooses a phrase by event type and fills it with a name from the key, mouse, other or async
 * lookup, or from the object table for collisions. Fixed names come back as constant strings,
 * while built ones are formatted into one of two static buffers, so a caller that keeps a text
 * must copy it before the next call. A number without a name gives a placeholder text, so the
 * lookups never return null.
 */
#include "runner/event_names.h"

#include <cstdio>

#include "runner/object_table.h"

namespace {

// Separate from g_description because Event_Describe formats a key name here and then copies it
// into the description. With one shared buffer, snprintf would read and write the same memory,
// which is undefined.
char g_keyName[64];
char g_description[512];

// The position is the mouse event number, so the null gaps must stay: 16 is "Joystick 1 Left", 50
// is "Glob Left Button" and 61 is "Mouse Wheel Down". Dropping a gap would shift every name after
// it.
const char* const kMouseNames[62] = {
    "Left Button",
    "Right Button",
    "Middle Button",
    "No Button",
    "Left Pressed",
    "Right Pressed",
    "Middle Pressed",
    "Left Released",
    "Right Released",
    "Middle Released",
    "Mouse Enter",
    "Mouse Leave",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Joystick 1 Left",
    "Joystick 1 Right",
    "Joystick 1 Up",
    "Joystick 1 Down",
    nullptr,
    "Joystick 1 Button 1",
    "Joystick 1 Button 2",
    "Joystick 1 Button 3",
    "Joystick 1 Button 4",
    "Joystick 1 Button 5",
    "Joystick 1 Button 6",
    "Joystick 1 Button 7",
    "Joystick 1 Button 8",
    nullptr,
    nullptr,
    "Joystick 2 Left",
    "Joystick 2 Right",
    "Joystick 2 Up",
    "Joystick 2 Down",
    nullptr,
    "Joystick 2 Button 1",
    "Joystick 2 Button 2",
    "Joystick 2 Button 3",
    "Joystick 2 Button 4",
    "Joystick 2 Button 5",
    "Joystick 2 Button 6",
    "Joystick 2 Button 7",
    "Joystick 2 Button 8",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Glob Left Button",
    "Glob Right Button",
    "Glob Middle Button",
    "Glob Left Pressed",
    "Glob Right Pressed",
    "Glob Middle Pressed",
    "Glob Left Released",
    "Glob Right Released",
    "Glob Middle Released",
    nullptr,
    "Mouse Wheel Up",
    "Mouse Wheel Down",
};

// Indexed by the number of an other event. User event n sits at 10 + n, so number 12 reads "User
// Defined 2". The room code performs numbers 2 to 5 from here: game start, game end, room start
// and room end.
const char* const kOtherNames[59] = {
    "Outside Room",
    "Intersect Boundary",
    "Game Start",
    "Game End",
    "Room Start",
    "Room End",
    "No More Lives",
    "Animation End",
    "End Of Path",
    "No More Health",
    "User Defined 0",
    "User Defined 1",
    "User Defined 2",
    "User Defined 3",
    "User Defined 4",
    "User Defined 5",
    "User Defined 6",
    "User Defined 7",
    "User Defined 8",
    "User Defined 9",
    "User Defined 10",
    "User Defined 11",
    "User Defined 12",
    "User Defined 13",
    "User Defined 14",
    "User Defined 15",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Close Button",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Outside View 0",
    "Outside View 1",
    "Outside View 2",
    "Outside View 3",
    "Outside View 4",
    "Outside View 5",
    "Outside View 6",
    "Outside View 7",
    nullptr,
    nullptr,
    "Boundary View 0",
    "Boundary View 1",
    "Boundary View 2",
    "Boundary View 3",
    "Boundary View 4",
    "Boundary View 5",
    "Boundary View 6",
    "Boundary View 7",
    "Animation Update",
};

// Numbers 60 to 75.
const char* const kAsyncNames[16] = {
    "Image Loaded", "Sound Loaded",    "HTTP",           "Dialog",       nullptr,  nullptr,
    "IAP",          "Cloud",           "Networking",     "Steam",        "Social", "Push",
    "Save-Load",    "Audio Recording", "Audio Playback", "System Event",
};

// The bounds are tested before the table is read, so a negative index is fine to pass. The count
// must match the table's length, since the pointer alone does not carry it.
const char* FromTable(const char* const* table, int count, int index) {
    if (index < 0 || index >= count || table[index] == nullptr) return "<unknown>";
    return table[index];
}

}  // namespace

// Single codes with fixed names are handled first, then the three ranges whose names are computed.
// A computed name lies in g_keyName, so two of them cannot be held at once.
const char* Event_KeyName(int code) {
    switch (code) {
        case 0:
            return "<no key>";
        case 1:
            return "<any key>";
        case 8:
            return "<Backspace>";
        case 9:
            return "<Tab>";
        case 13:
            return "<Enter>";
        case 16:
            return "<Shift>";
        case 17:
            return "<Ctrl>";
        case 18:
            return "<Alt>";
        case 27:
            return "<Escape>";
        case 32:
            return "<Space>";
        case 33:
            return "<Page Up>";
        case 34:
            return "<Page Down>";
        case 35:
            return "<End>";
        case 36:
            return "<Home>";
        case 37:
            return "<Left>";
        case 38:
            return "<Up>";
        case 39:
            return "<Right>";
        case 40:
            return "<Down>";
        case 45:
            return "<Insert>";
        case 46:
            return "<Delete>";
        case 106:
            return "Keypad *";
        case 107:
            return "Keypad +";
        case 109:
            return "Keypad -";
        case 110:
            return "Keypad .";
        case 111:
            return "Keypad /";
        default:
            break;
    }
    // In these two ranges the code equals the ASCII character it stands for, so it prints
    // directly: 65 gives "A-key" and 48 gives "0-key".
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) {
        std::snprintf(g_keyName, sizeof g_keyName, "%c-key", static_cast<char>(code));
        return g_keyName;
    }
    // The ten keypad digits are consecutive: 96 gives "Keypad-0" and 105 gives "Keypad-9".
    if (code >= 96 && code <= 105) {
        std::snprintf(g_keyName, sizeof g_keyName, "Keypad-%d", code - 96);
        return g_keyName;
    }
    // Subtracting 111 makes the first function key number 1: 112 gives "F1" and 123 gives "F12".
    if (code >= 112 && code <= 123) {
        std::snprintf(g_keyName, sizeof g_keyName, "F%d", code - 111);
        return g_keyName;
    }
    return "<unknown>";
}

const char* Event_MouseName(int number) {
    return FromTable(kMouseNames, 62, number);
}

const char* Event_OtherName(int number) {
    return FromTable(kOtherNames, 59, number);
}

// The table starts at number 60, so 62 reads index 2, "HTTP". A number from 0 to 59 becomes a
// negative index, which FromTable answers with "<unknown>".
const char* Event_AsyncName(int number) {
    return FromTable(kAsyncNames, 16, number - 60);
}

// The number is ignored for create, destroy and draw events. Texts built with snprintf are cut to
// fit g_description, so a long object name shortens the text instead of overrunning the buffer.
const char* Event_Describe(int type, int number) {
    switch (type) {
        case 0:
            return "Create Event";
        case 1:
            return "Destroy Event";
        case 2:
            std::snprintf(g_description, sizeof g_description, "Alarm Event for alarm %d", number);
            return g_description;
        case 3:
            std::snprintf(g_description, sizeof g_description, " Step Event%d", number);
            return g_description;
        case 4:
            // For a collision the number is the index of the other object, which is why its name
            // comes from the object table.
            std::snprintf(g_description, sizeof g_description, "Collision Event with %s", Object_GetName(number));
            return g_description;
        case 5:
            // The key name is complete in its own buffer before this call writes the description.
            // Number 65 gives "Keyboard Event for A-key Key".
            std::snprintf(g_description, sizeof g_description, "%s%s%s", "Keyboard Event for ", Event_KeyName(number),
                          " Key");
            return g_description;
        case 6:
            std::snprintf(g_description, sizeof g_description, "%s%s", "Mouse Event for ", Event_MouseName(number));
            return g_description;
        case 7:
            // Type 7 holds two families split at 60: number 4 gives "Other Event: Room Start" and
            // 62 gives "Async Event: HTTP". Without the split, the asynchronous numbers would fall
            // past the end of kOtherNames.
            if (number >= 60)
                std::snprintf(g_description, sizeof g_description, "Async Event: %s", Event_AsyncName(number));
            else
                std::snprintf(g_description, sizeof g_description, "%s%s", "Other Event: ", Event_OtherName(number));
            return g_description;
        case 8:
            return "Draw Event";
        case 9:
            std::snprintf(g_description, sizeof g_description, "%s%s%s", "Key Press Event for ", Event_KeyName(number),
                          " Key");
            return g_description;
        case 10:
            std::snprintf(g_description, sizeof g_description, "%s%s%s", "Key Release Event for ",
                          Event_KeyName(number), " Key");
            return g_description;
        // Types above 10 end here, among them EVENT_TYPE_TIMELINE, so a running timeline moment
        // has no description of its own.
        default:
            return "<Unknown Event>";
    }
}
