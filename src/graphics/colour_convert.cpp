/*
 * Converts colours by splitting words into bytes, computing in floating point and packing the
 * rounded bytes again. Engine colours keep red in the low byte, while Colour_RGBToHSV wants it
 * high, so Colour_GetHSV swaps the ends first; Colour_FromHSV goes back through a BGRTriple. The
 * functions share no state, and their pointer arguments must not be null.
 */
#include "graphics/colour_convert.h"

#include <cmath>

namespace {

// Both HSV directions round their fractions to bytes the same way.
uint8_t ByteFromFraction(float x) {
    // Adding a half before truncating rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The range
    // tests come before the cast, which is undefined for a float outside the byte's range.
    float scaled = std::trunc(x * 255.0f + 0.5f);
    if (scaled > 254.0f) return 255;
    if (scaled < 0.0f) return 0;
    return static_cast<uint8_t>(scaled);
}

uint32_t Channel(uint32_t colour, int shift) {
    return (colour >> shift) & 0xFFu;
}

}  // namespace

uint32_t Colour_ToARGB(uint32_t colour, float alpha) {
    // Truncation toward zero, then the clamp; a NaN gives 0.
    float scaled = alpha * 255.0f;
    // Starting at 0 covers values below 1, negative ones included, so those do not reach the
    // unsigned cast. Alpha 0.5 gives 127, and colour 0x000000FF then becomes 0x7FFF0000.
    uint32_t a = 0;
    if (scaled > 255.0f) {
        a = 255;
    } else if (scaled >= 1.0f) {
        a = static_cast<uint32_t>(scaled);
    }
    return (a << 24) | (Channel(colour, 0) << 16) | (Channel(colour, 8) << 8) | Channel(colour, 16);
}

void Colour_PackHSV(HSVTriple* triple, uint8_t hue, uint8_t saturation, uint8_t value) {
    triple->hue = hue;
    triple->saturation = saturation;
    triple->value = value;
}

void Colour_PackBGR(BGRTriple* triple, uint8_t red, uint8_t green, uint8_t blue) {
    triple->blue = blue;
    triple->green = green;
    triple->red = red;
}

uint32_t Colour_FromBGRTriple(const BGRTriple* triple) {
    return (static_cast<uint32_t>(triple->blue) << 16) | (static_cast<uint32_t>(triple->green) << 8) | triple->red;
}

HSVTriple Colour_GetHSV(uint32_t colour) {
    // The engine colour's red sits low; the conversion wants it high.
    uint32_t rgb = (Channel(colour, 0) << 16) | (Channel(colour, 8) << 8) | Channel(colour, 16);
    HSVTriple triple;
    Colour_RGBToHSV(&triple, rgb);
    return triple;
}

// A round trip through bytes loses precision: red 255, green 128, blue 0 becomes hue 21 and comes
// back with green 126.
uint32_t Colour_FromHSV(const HSVTriple* triple) {
    BGRTriple bgr;
    Colour_HSVToRGB(&bgr, triple);
    return Colour_FromBGRTriple(&bgr);
}

void Colour_RGBToHSV(HSVTriple* out, uint32_t rgb) {
    float r = static_cast<float>(Channel(rgb, 16)) / 255.0f;
    float g = static_cast<float>(Channel(rgb, 8)) / 255.0f;
    float b = static_cast<float>(Channel(rgb, 0)) / 255.0f;
    float max = std::fmax(r, std::fmax(g, b));
    float min = std::fmin(r, std::fmin(g, b));
    float value = max;
    // Black would divide by zero, so it gets saturation 0.
    float saturation = max != 0.0f ? (max - min) / max : 0.0f;
    float hue = 0.0f;
    // Greys keep hue 0; a saturation above zero also means delta is not zero below.
    if (saturation != 0.0f) {
        float delta = max - min;
        // Exact comparison works because max is a copy of one of the three. Red wins a tie with
        // either other channel, and green wins one with blue.
        if (r == max) {
            hue = 60.0f * (g - b) / delta;
        } else if (g != max) {
            hue = 60.0f * (r - g) / delta + 240.0f;
        } else {
            hue = 60.0f * (b - r) / delta + 120.0f;
        }
        // Only the red case goes negative, when blue exceeds green: red 1, green 0, blue 0.5 gives
        // -30, which becomes 330.
        if (hue < 0.0f) hue += 360.0f;
    }
    out->hue = ByteFromFraction(hue / 360.0f);
    out->saturation = ByteFromFraction(saturation);
    out->value = ByteFromFraction(value);
}

void Colour_HSVToRGB(BGRTriple* out, const HSVTriple* triple) {
    float s = static_cast<float>(triple->saturation) / 255.0f;
    float v = static_cast<float>(triple->value) / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        float h = static_cast<float>(triple->hue) * 360.0f / 255.0f;
        // Hue byte 255 is exactly 360 degrees, the same red as 0. Wrapping it keeps the sector
        // within 0 to 5, so the default case below is sector 5.
        if (h >= 360.0f) h = 0.0f;
        h /= 60.0f;
        int sector = static_cast<int>(h);
        float f = h - static_cast<float>(sector);
        float p = (1.0f - s) * v;
        // Within a sector one channel stays at v and one at p, while the third falls along q or
        // rises along t.
        float q = (1.0f - f * s) * v;
        float t = (1.0f - (1.0f - f) * s) * v;
        switch (sector) {
            case 0:
                r = v, g = t, b = p;
                break;
            case 1:
                r = q, g = v, b = p;
                break;
            case 2:
                r = p, g = v, b = t;
                break;
            case 3:
                r = p, g = q, b = v;
                break;
            case 4:
                r = t, g = p, b = v;
                break;
            default:
                r = v, g = p, b = q;
                break;
        }
    }
    Colour_PackBGR(out, ByteFromFraction(r), ByteFromFraction(g), ByteFromFraction(b));
}

// Amount 0 gives colour1 and 1 gives colour2. An amount outside that range is accepted, and the
// clamp stops a channel from spilling into its neighbour.
uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float amount) {
    float keep = 1.0f - amount;
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        float mixed =
            static_cast<float>(Channel(colour1, shift)) * keep + static_cast<float>(Channel(colour2, shift)) * amount;
        // Ties to even, as the default rounding mode does.
        auto byte = static_cast<uint32_t>(std::nearbyint(std::fmin(std::fmax(mixed, 0.0f), 255.0f)));
        result |= byte << shift;
    }
    return result;
}

// The same blend in double precision. From red 0 to red 255 at t 0.25 the result is 63.75, rounded
// to 64.
uint32_t Colour_Lerp(uint32_t colour1, uint32_t colour2, double t) {
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double mixed =
            static_cast<double>(Channel(colour1, shift)) * (1.0 - t) + static_cast<double>(Channel(colour2, shift)) * t;
        auto byte = static_cast<uint32_t>(std::nearbyint(std::fmin(std::fmax(mixed, 0.0), 255.0)));
        result |= byte << shift;
    }
    return result;
}
