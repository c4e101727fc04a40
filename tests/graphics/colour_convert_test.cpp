/*
 * Checks the colour functions against answers worked by hand. Colours are 0x00BBGGRR integers, and
 * the functions turn them into 0xAARRGGBB words, split them into HSV or BGR triples and back, or
 * mix two of them. The tables are chosen around rounding, since conversion to a word truncates
 * alpha while mixing and HSV round to nearest, and a change from one to the other would show as a
 * difference of one.
 */
#include "graphics/colour_convert.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ColourToARGB, AlphaIsTruncatedAndClampedRedAndBlueSwap) {
    struct Case {
        uint32_t colour;
        float alpha;
        uint32_t word;
    };
    // Alpha is clamped to 0..1 before scaling: 1.5 gives 0xFF and -0.2 gives 0. In the last case
    // 0.999 x 255 = 254.7 becomes 0xFE, where rounding would give 0xFF.
    const Case cases[] = {
        {0x0000FF, 0.5f, 0x7FFF0000},  // 127.5 truncates to 127
        {0x0000FF, 1.5f, 0xFFFF0000}, {0x0000FF, -0.2f, 0x00FF0000},  {0x123456, 1.0f, 0xFF563412},
        {0xFF0000, 0.0f, 0x000000FF}, {0x00FF00, 0.999f, 0xFE00FF00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Colour_ToARGB(c.colour, c.alpha), c.word) << std::hex << c.colour << " " << c.alpha;
    }
}

// Known answers of the hexcone model (hue in 0..255 for 0..360 degrees),
// worked by hand: hue = 255 x degrees / 360 rounded, saturation and value
// as fractions of 255.
TEST(ColourHSV, KnownColours) {
    struct Case {
        uint32_t colour;  // 0x00BBGGRR
        int hue, saturation, value;
    };
    const Case cases[] = {
        {0x0000FF, 0, 255, 255},    // red
        {0x00FF00, 85, 255, 255},   // green, 120 degrees
        {0xFF0000, 170, 255, 255},  // blue, 240 degrees
        {0x00FFFF, 43, 255, 255},   // yellow, 60 degrees: 42.5 rounds up
        {0xFF00FF, 213, 255, 255},  // magenta, 300 degrees: 212.5 rounds up
        {0x808080, 0, 0, 128},      // grey: no hue, no saturation
        {0x000000, 0, 0, 0},        // black
        {0x00007F, 0, 255, 127},    // dark red
        {0x8080FF, 0, 127, 255},    // pink: (255 - 128) / 255
        {0x0080FF, 21, 255, 255},   // orange: 60 x 128 / 255 = 30.1 degrees
        {0xFF00FE, 212, 255, 255},  // blue the maximum, red just below: 299.8 degrees
    };
    for (const Case& c : cases) {
        // For orange, 30.1 degrees x 255 / 360 = 21.3 gives hue 21.
        HSVTriple hsv = Colour_GetHSV(c.colour);
        EXPECT_EQ(hsv.hue, c.hue) << std::hex << c.colour;
        EXPECT_EQ(hsv.saturation, c.saturation) << std::hex << c.colour;
        EXPECT_EQ(hsv.value, c.value) << std::hex << c.colour;
    }
}

TEST(ColourHSV, FromHSVKnownColoursAndHueWrap) {
    struct Case {
        int hue, saturation, value;
        uint32_t colour;
    };
    // With saturation 0 the three channels all equal the value, so 200 gives 0xC8 in each.
    const Case cases[] = {
        {0, 255, 255, 0x0000FF},
        {85, 255, 255, 0x00FF00},
        {170, 255, 255, 0xFF0000},
        {255, 255, 255, 0x0000FF},  // hue 255 is 360 degrees, taken as 0
        {0, 0, 200, 0xC8C8C8},
        {0, 0, 0, 0x000000},
        // 30 degrees (hue 21.25 would be; hue 21 is 29.65): sector 0, f = 0.494, t = 0.494 x 255 = 126
        {21, 255, 255, 0x007EFF},
    };
    for (const Case& c : cases) {
        HSVTriple hsv;
        Colour_PackHSV(&hsv, static_cast<uint8_t>(c.hue), static_cast<uint8_t>(c.saturation),
                       static_cast<uint8_t>(c.value));
        EXPECT_EQ(Colour_FromHSV(&hsv), c.colour) << c.hue << " " << c.saturation << " " << c.value;
    }
}

TEST(ColourHSV, RoundTripStaysCloseForEveryHueSector) {
    // Steps of 5 from 0 end exactly on 255, so the wrapping hue is among those tried.
    for (int hue = 0; hue < 256; hue += 5) {
        HSVTriple hsv;
        Colour_PackHSV(&hsv, static_cast<uint8_t>(hue), 255, 255);
        HSVTriple back = Colour_GetHSV(Colour_FromHSV(&hsv));
        // Hue 255 is the same angle as 0 and comes back as 0. The channels are whole bytes in
        // between, so other hues may move by one step.
        EXPECT_LE(std::abs(back.hue - (hue == 255 ? 0 : hue)), 1) << hue;
        EXPECT_EQ(back.value, 255);
    }
}

TEST(ColourTriples, PackAndCombine) {
    BGRTriple bgr;
    // The arguments run red, green, blue, while the combined colour has blue on top: 1, 2, 3 gives
    // 0x030201.
    Colour_PackBGR(&bgr, 1, 2, 3);
    EXPECT_EQ(bgr.blue, 3);
    EXPECT_EQ(bgr.green, 2);
    EXPECT_EQ(bgr.red, 1);
    EXPECT_EQ(Colour_FromBGRTriple(&bgr), 0x030201u);
}

TEST(ColourMerge, RoundsHalvesToEvenAndClearsTheTopByte) {
    struct Case {
        uint32_t a, b;
        float amount;
        uint32_t merged;
    };
    // A half goes to the even neighbour, so 1.5 and 2.5 both give 2. In the last case a quarter of
    // the way takes 0x10 to 0x18 and 0x30 to 0x28, while the equal middle channel stays 0x20.
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 0.5f, 0x808080},  // 127.5 -> 128
        {0x000000, 0x030303, 0.5f, 0x020202},  // 1.5 -> 2
        {0x000000, 0x050505, 0.5f, 0x020202},  // 2.5 -> 2
        {0xFF0000FF, 0xFF00FF00, 0.0f, 0x0000FF}, {0x0000FF, 0x00FF00, 1.0f, 0x00FF00},
        {0x102030, 0x302010, 0.25f, 0x182028},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Colour_Merge(c.a, c.b, c.amount), c.merged) << std::hex << c.a;
}

TEST(ColourLerp, ChannelsInDoublePrecision) {
    // 127.5 becomes 128 here too, but 128 is both the even and the upper neighbour, so this line
    // does not settle how other halves round.
    EXPECT_EQ(Colour_Lerp(0x000000, 0xFFFFFF, 0.5), 0x808080u);
    EXPECT_EQ(Colour_Lerp(0x0000FF, 0xFF0000, 0.25), 0x4000BFu);  // 191.25 -> 191, 63.75 -> 64
    // An amount of 0 returns the first colour with its top byte cleared.
    EXPECT_EQ(Colour_Lerp(0xFF123456, 0x000000, 0.0), 0x123456u);
}

}  // namespace
