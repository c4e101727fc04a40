/*
 * Checks the texts the event name functions give for event types and numbers. Tables pair each
 * code with its expected text, and a loop passes every row to the function under test, so a new
 * name or range needs just a new row. Results are wrapped in std::string, which compares
 * characters instead of pointers. Collision texts also draw on the object table, so that test
 * fills the table first and resets it at the end. The last test fixes how long a returned pointer
 * keeps its text.
 */
#include "runner/event_names.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/object.h"
#include "runner/object_table.h"

namespace {

struct DescribeCase {
    int type;
    int number;
    const char* text;
};

// Type 7 covers two families: up to 59 the text starts with "Other Event: ", from 60 on with
// "Async Event: ", and 59 and 76 show the unknown text on either side of the async names. The step
// texts begin with a space and have the number attached directly; the comparison is exact, so both
// count.
const DescribeCase kDescribeCases[] = {
    {0, 0, "Create Event"},
    {1, 0, "Destroy Event"},
    {2, 0, "Alarm Event for alarm 0"},
    {2, 11, "Alarm Event for alarm 11"},
    {3, 0, " Step Event0"},
    {3, 1, " Step Event1"},
    {3, 2, " Step Event2"},
    {5, 65, "Keyboard Event for A-key Key"},
    {5, 48, "Keyboard Event for 0-key Key"},
    {5, 37, "Keyboard Event for <Left> Key"},
    {5, 200, "Keyboard Event for <unknown> Key"},
    {6, 0, "Mouse Event for Left Button"},
    {6, 12, "Mouse Event for <unknown>"},
    {6, 61, "Mouse Event for Mouse Wheel Down"},
    {7, 0, "Other Event: Outside Room"},
    {7, 10, "Other Event: User Defined 0"},
    {7, 25, "Other Event: User Defined 15"},
    {7, 26, "Other Event: <unknown>"},
    {7, 58, "Other Event: Animation Update"},
    {7, 59, "Other Event: <unknown>"},
    {7, 60, "Async Event: Image Loaded"},
    {7, 62, "Async Event: HTTP"},
    {7, 64, "Async Event: <unknown>"},
    {7, 75, "Async Event: System Event"},
    {7, 76, "Async Event: <unknown>"},
    {8, 0, "Draw Event"},
    {9, 112, "Key Press Event for F1 Key"},
    {10, 100, "Key Release Event for Keypad-4 Key"},
    {11, 0, "<Unknown Event>"},
    {-1, 0, "<Unknown Event>"},
    {100000, 3, "<Unknown Event>"},
};

TEST(EventNames, DescribesEveryType) {
    for (const auto& c : kDescribeCases) {
        // The row is printed on a mismatch, since the loop alone would not tell which type and
        // number failed.
        EXPECT_EQ(std::string(Event_Describe(c.type, c.number)), c.text) << c.type << "," << c.number;
        EXPECT_EQ(std::string(Event_GetName(c.type, c.number)), c.text);
    }
}

// For type 4 the number is an object index, so the text depends on what the table holds at the
// time of the call.
TEST(EventNames, CollisionNamesTheOtherObject) {
    Object_Init();
    Object_Add();
    Object_Add();
    // Only object 1 is renamed; object 0 keeps its default name, which the second check expects.
    Object_Lookup(1)->SetName("o_wall");
    EXPECT_EQ(std::string(Event_Describe(4, 1)), "Collision Event with o_wall");
    EXPECT_EQ(std::string(Event_Describe(4, 0)), "Collision Event with __newobject0");
    // Two objects were added, indexes 0 and 1, so 3 lies past the end and -1 below the start. Both
    // must give a text instead of failing.
    EXPECT_EQ(std::string(Event_Describe(4, 3)), "Collision Event with <undefined>");
    EXPECT_EQ(std::string(Event_Describe(4, -1)), "Collision Event with <undefined>");
    // The table is global, so it is reset to keep these objects out of later tests.
    Object_Init();
}

struct NameCase {
    int number;
    const char* text;
};

TEST(EventNames, KeyNames) {
    // Rows sit on both sides of each range edge, such as 47 and 48, or 90 and 91. The last row,
    // 256 + 65 = 321, would come out as "A-key" if the number were cut to its low byte.
    const NameCase cases[] = {
        {0, "<no key>"},    {1, "<any key>"},   {2, "<unknown>"},    {8, "<Backspace>"}, {9, "<Tab>"},
        {13, "<Enter>"},    {16, "<Shift>"},    {17, "<Ctrl>"},      {18, "<Alt>"},      {27, "<Escape>"},
        {32, "<Space>"},    {33, "<Page Up>"},  {34, "<Page Down>"}, {35, "<End>"},      {36, "<Home>"},
        {37, "<Left>"},     {38, "<Up>"},       {39, "<Right>"},     {40, "<Down>"},     {41, "<unknown>"},
        {45, "<Insert>"},   {46, "<Delete>"},   {47, "<unknown>"},   {48, "0-key"},      {57, "9-key"},
        {58, "<unknown>"},  {64, "<unknown>"},  {65, "A-key"},       {90, "Z-key"},      {91, "<unknown>"},
        {95, "<unknown>"},  {96, "Keypad-0"},   {105, "Keypad-9"},   {106, "Keypad *"},  {107, "Keypad +"},
        {108, "<unknown>"}, {109, "Keypad -"},  {110, "Keypad ."},   {111, "Keypad /"},  {112, "F1"},
        {123, "F12"},       {124, "<unknown>"}, {200, "<unknown>"},  {-1, "<unknown>"},  {256 + 65, "<unknown>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(Event_KeyName(c.number)), c.text) << c.number;
}

TEST(EventNames, MouseNames) {
    // The second joystick's numbers are the first's plus 15: 16 becomes 31 and 28 becomes 43. The
    // "Glob" names have no such fixed offset: Left Button moves from 0 to 50, but Middle Released
    // from 9 to 58.
    const NameCase cases[] = {
        {0, "Left Button"},
        {3, "No Button"},
        {9, "Middle Released"},
        {10, "Mouse Enter"},
        {11, "Mouse Leave"},
        {12, "<unknown>"},
        {13, "<unknown>"},
        {15, "<unknown>"},
        {16, "Joystick 1 Left"},
        {19, "Joystick 1 Down"},
        {20, "<unknown>"},
        {21, "Joystick 1 Button 1"},
        {28, "Joystick 1 Button 8"},
        {29, "<unknown>"},
        {30, "<unknown>"},
        {31, "Joystick 2 Left"},
        {34, "Joystick 2 Down"},
        {35, "<unknown>"},
        {36, "Joystick 2 Button 1"},
        {43, "Joystick 2 Button 8"},
        {44, "<unknown>"},
        {49, "<unknown>"},
        {50, "Glob Left Button"},
        {55, "Glob Middle Pressed"},
        {58, "Glob Middle Released"},
        {59, "<unknown>"},
        {60, "Mouse Wheel Up"},
        {61, "Mouse Wheel Down"},
        {62, "<unknown>"},
        {-1, "<unknown>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(Event_MouseName(c.number)), c.text) << c.number;
}

TEST(EventNames, OtherNames) {
    // Numbered names count from the start of their block: 17 is 10 + 7, hence "User Defined 7",
    // and 47 is 40 + 7, hence "Outside View 7". Here 60 is unknown, though Event_Describe names it
    // for type 7, because the async names come from a function of their own.
    const NameCase cases[] = {
        {0, "Outside Room"},     {1, "Intersect Boundary"}, {2, "Game Start"},       {3, "Game End"},
        {4, "Room Start"},       {5, "Room End"},           {6, "No More Lives"},    {7, "Animation End"},
        {8, "End Of Path"},      {9, "No More Health"},     {10, "User Defined 0"},  {17, "User Defined 7"},
        {25, "User Defined 15"}, {26, "<unknown>"},         {29, "<unknown>"},       {30, "Close Button"},
        {31, "<unknown>"},       {39, "<unknown>"},         {40, "Outside View 0"},  {47, "Outside View 7"},
        {48, "<unknown>"},       {50, "Boundary View 0"},   {57, "Boundary View 7"}, {58, "Animation Update"},
        {59, "<unknown>"},       {60, "<unknown>"},         {-1, "<unknown>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(Event_OtherName(c.number)), c.text) << c.number;
}

TEST(EventNames, AsyncNames) {
    // 59 and 76 lie just outside the named range, while 64 and 65 are gaps within it.
    const NameCase cases[] = {
        {59, "<unknown>"},      {60, "Image Loaded"}, {61, "Sound Loaded"}, {62, "HTTP"},      {63, "Dialog"},
        {64, "<unknown>"},      {65, "<unknown>"},    {66, "IAP"},          {67, "Cloud"},     {68, "Networking"},
        {69, "Steam"},          {70, "Social"},       {71, "Push"},         {72, "Save-Load"}, {73, "Audio Recording"},
        {74, "Audio Playback"}, {75, "System Event"}, {76, "<unknown>"},    {0, "<unknown>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(Event_AsyncName(c.number)), c.text) << c.number;
}

TEST(EventNames, FormattedTextsShareOneBuffer) {
    // The returned text stays valid until the next call that formats.
    const char* first = Event_Describe(2, 1);
    // This check has to come before the next call, which overwrites the text.
    EXPECT_STREQ(first, "Alarm Event for alarm 1");
    // The result is dropped on purpose; the call matters for what it does to the buffer behind
    // first.
    Event_Describe(2, 7);
    EXPECT_STREQ(first, "Alarm Event for alarm 7");
}

}  // namespace
