// Text layout and drawing with the current font: the text state, the line
// breaker ('#' breaks a line, "\#" shows '#', optional wrapping at a width),
// the measures behind string_width and string_height, and the drawing
// families behind draw_text.
#pragma once

#include <cstdint>

class CFontTL;

// The lines of one text. Every line is a zero-terminated run of 16-bit
// characters in the list's own buffer, so a line keeps its characters when
// a later line is cut from the same text.
struct TStringList {
    struct Line {
        Line* next;
        int32_t length;
        uint16_t* text;
    };
    Line* head = nullptr;
    Line* tail = nullptr;
    int32_t count = 0;

    TStringList() = default;
    ~TStringList() { Clear(); }
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;
    void Clear();
    void Add(const uint16_t* chars, int32_t length);
};

constexpr int32_t TEXT_NO_WRAP = 10000000;

void Text_SetFont(int32_t index);
int32_t Text_GetFont();
void Text_SetHAlign(int32_t n);
void Text_SetVAlign(int32_t n);
int32_t Text_GetHAlign();
int32_t Text_GetVAlign();
void Text_ResetState();
void Text_Shutdown();
// The current font when it exists, else the built-in font (made on first use).
CFontTL* Text_FontInUse();

void Text_BreakLines(const char* text, int32_t wrapWidth, TStringList* lines);
int32_t Text_Width(const char* text, int32_t separation, int32_t wrapWidth);
int32_t Text_Height(const char* text, int32_t separation, int32_t wrapWidth);
void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth);
void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                          float yscale, float angle);
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, uint32_t c1,
                     uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);

// Units of a zero-terminated 16-bit text.
int32_t UTF16_Length(const uint16_t* text);

// The text builtins (graphics family).
void Text_RegisterFunctions();
// Entries for compiled game code.
void DirectCall_DrawSetFont(int32_t index);
void DirectCall_DrawSetHAlign(int32_t n);
