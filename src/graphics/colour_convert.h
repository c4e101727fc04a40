// Conversions between engine colours (0x00BBGGRR, what scripts pass), vertex
// colour words (0xAARRGGBB), hue-saturation-value triples and blends.
#pragma once

#include <cstdint>

// Hue, saturation, value, each 0..255; hue 0..255 stands for 0..360 degrees.
struct HSVTriple {
    uint8_t hue;
    uint8_t saturation;
    uint8_t value;
};

// Blue, green, red.
struct BGRTriple {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
};

// The alpha byte is alpha x 255 truncated and clamped to 0..255; red and blue swap.
uint32_t Colour_ToARGB(uint32_t colour, float alpha);
void Colour_PackHSV(HSVTriple* triple, uint8_t hue, uint8_t saturation, uint8_t value);
void Colour_PackBGR(BGRTriple* triple, uint8_t red, uint8_t green, uint8_t blue);
uint32_t Colour_FromBGRTriple(const BGRTriple* triple);
HSVTriple Colour_GetHSV(uint32_t colour);
uint32_t Colour_FromHSV(const HSVTriple* triple);
// The colour word is 0x??RRGGBB.
void Colour_RGBToHSV(HSVTriple* out, uint32_t rgb);
void Colour_HSVToRGB(BGRTriple* out, const HSVTriple* triple);
// Channel by channel, rounded to nearest with ties to even; the top byte is 0.
uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float amount);
uint32_t Colour_Lerp(uint32_t colour1, uint32_t colour2, double t);
