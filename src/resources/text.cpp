/*
 * Breaks a text into lines, then measures or draws them with the selected font and alignment.
 * Text_BreakLines decodes the caller's text to 16-bit characters and fills a TStringList, with or
 * without wrapping. Text_Width and Text_Height work from that list directly, while the drawing
 * functions reach it through Layout, which adds the font and line spacing. The font index,
 * alignments and built-in font live in g_text, so a setter affects later calls until
 * Text_ResetState. Text_Shutdown frees the built-in font and also resets the renderer's colour and
 * alpha, so it needs Font_Renderer to be usable still.
 */
#include "resources/text.h"

#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "core/text_util.h"
#include "core/utf8.h"
#include "resources/debug_overlay.h"
#include "resources/font.h"
#include "resources/font_render.h"
#include "script/vm_support.h"

namespace {

// A font of -1 selects no loaded font, and Text_FontInUse then falls back to the built-in one.
// Alignment 0 applies no shift, 1 shifts by half the extent and 2 by all of it.
struct TextState {
    int32_t font = -1;
    int32_t halign = 0;
    int32_t valign = 0;
    CFontTL* builtin = nullptr;
};
TextState g_text;

constexpr uint16_t kCR = 13;
constexpr uint16_t kLF = 10;
constexpr uint16_t kSpace = 32;

// Short texts are decoded in buffers on the stack.
constexpr size_t kLocalText = 256;

// The text after the '#' rewriting, decoded into 16-bit characters: a
// private copy, so the caller's text is never changed. The result is the
// local buffer when it fits, else a block the caller frees.
uint16_t* DecodeText(const char* text, uint16_t* local, int32_t* outCount) {
    // The strict comparison leaves room for the terminator: 255 bytes fit in the local copy, 256
    // go to the heap.
    size_t length = std::strlen(text);
    char localCopy[kLocalText];
    char* copy = length < kLocalText ? localCopy : String_Duplicate(text);
    if (copy == localCopy) std::memcpy(localCopy, text, length + 1);
    int32_t n = Text_ConvertHashNewlines(copy);
    // The buffer is chosen by the length after rewriting, so a long text can still end up in the
    // local array. Both choices have room for n characters and the terminator.
    uint16_t* chars = static_cast<size_t>(n) < kLocalText
                          ? local
                          : static_cast<uint16_t*>(MemoryManager_Alloc(sizeof(uint16_t) * static_cast<size_t>(n + 1),
                                                                       __FILE__, __LINE__, true));
    const char* cursor = copy;
    int32_t count = 0;
    while (count < n) {
        // Decoding moves the cursor by whole characters, so count can end below n when the text
        // has multi-byte characters. The limit n keeps the writes within the buffer.
        int c = UTF8_DecodeChar(&cursor);
        if (c == 0) break;
        chars[count++] = static_cast<uint16_t>(c);
    }
    chars[count] = 0;
    if (copy != localCopy) MemoryManager_Free(copy);
    *outCount = count;
    return chars;
}

// Cuts at each CR or LF and counts a mixed pair as one break. The characters a, CR, LF, b give the
// lines "a" and "b", while a, LF, LF, b give "a", an empty line and "b". A break at the very end
// adds no empty line after it.
void BreakUnwrapped(const uint16_t* c, int32_t n, TStringList* lines) {
    int32_t s = 0;
    uint16_t lastBreak = 0;
    while (s < n) {
        int32_t i = s;
        while (i < n && c[i] != kCR && c[i] != kLF)
            ++i;
        if (i < n && i == s && ((c[i] == kCR && lastBreak == kLF) || (c[i] == kLF && lastBreak == kCR))) {
            // The second character of a CR LF or LF CR pair.
            lastBreak = 0;
            s = i + 1;
            continue;
        }
        lines->Add(c + s, i - s);
        lastBreak = i < n ? c[i] : 0;
        s = i + 1;
    }
}

// Fills each line greedily up to w, then backs up to a space if the cut falls inside a word. With
// glyphs 10 wide and w 70, "hello world" stops at index 7 inside "world", backs up to the space at
// 5 and yields "hello", then "world".
void BreakWrapped(const uint16_t* c, int32_t n, int32_t w, CFontTL* font, TStringList* lines) {
    int32_t s = 0;
    while (s < n) {
        int32_t i = s;
        // Leading spaces are passed over without being measured, but they stay part of the line
        // because s does not move.
        while (i < n && c[i] == kSpace)
            ++i;
        int64_t sum = 0;
        while (i < n && sum < w && c[i] != kCR) {
            sum += font != nullptr ? font->GetGlyphShift(c[i]) : 0;
            ++i;
        }
        // The loop stops only after the glyph that reaches or passes the limit. A sum equal to w
        // still fits; a larger one gives the last glyph back.
        if (sum > w) --i;
        // Tested before the check for an empty line, so two CRs in a row keep the blank line
        // between them.
        if (i < n && c[i] == kCR) {
            lines->Add(c + s, i - s);
            s = i + 1;
            continue;
        }
        // Not even one glyph fits, so breaking ends here and the rest of the text gives no lines.
        // Without this the loop would never advance.
        if (i == s) return;
        int32_t b = i;
        bool split = false;
        // At the end of the text or on a space the cut is already at a word boundary and needs no
        // search backwards.
        if (i < n && c[i] != kSpace) {
            int32_t j = i - 1;
            while (j > s && c[j] != kSpace)
                --j;
            if (j > s) {
                b = j;
            } else {
                // One word fills the line: cut it after what fits.
                split = true;
            }
        }
        int32_t e = b;
        while (e > s && c[e - 1] == kSpace)
            --e;
        // Only spaces were left before the cut. One is dropped and the line is tried again from
        // the next character, so no blank line is added.
        if (e == s) {
            ++s;
            continue;
        }
        lines->Add(c + s, e - s);
        // A cut inside a word continues with the very next character. Otherwise the space at e is
        // skipped, and at the end of the text s passes n, which ends the loop.
        s = split && e == b ? b : e + 1;
    }
}

// Creates the built-in font on first need. g_text owns it until Text_Shutdown, so callers must not
// delete it.
CFontTL* BuiltinFont() {
    if (g_text.builtin == nullptr) {
        g_text.builtin = new CFontTL();
        g_text.builtin->LoadBuiltin();
    }
    return g_text.builtin;
}

// Lines, separation and the font of one drawing call.
struct Layout {
    TStringList lines;
    CFontTL* font;
    int32_t separation;
    Layout(const char* text, int32_t sep, int32_t wrap) {
        font = Text_FontInUse();
        Text_BreakLines(text, wrap, &lines);
        // A negative separation means the font's own height; zero is kept and puts the lines on
        // top of each other.
        separation = sep < 0 ? font->GetHeight() : sep;
    }
};

// Draws unrotated lines downwards from y. When coloured is false, colours may be null and alpha is
// ignored, as the renderer's current colour and alpha are used.
void DrawLines(float x, float y, const char* text, int32_t sep, int32_t wrap, bool coloured, const uint32_t* colours,
               float alpha) {
    Layout layout(text, sep, wrap);
    // The block height counts one separation for each line, blank ones included. Three lines at 20
    // make 60, so y moves up by 30 for alignment 1 and by 60 for alignment 2.
    int32_t total = layout.separation * layout.lines.count;
    if (g_text.valign == 1)
        y -= static_cast<float>(total / 2);
    else if (g_text.valign == 2)
        y -= static_cast<float>(total);
    IFontRenderer& r = Font_Renderer();
    for (TStringList::Line* line = layout.lines.head; line != nullptr; line = line->next) {
        // A blank line draws nothing but still moves y on below.
        if (line->length > 0) {
            // Each line is aligned by its own width. The halving is done in integers: a width of
            // 25 shifts by 12.
            float dx = 0.0f;
            if (g_text.halign == 1)
                dx = static_cast<float>(-(layout.font->TextWidth(line->text) / 2));
            else if (g_text.halign == 2)
                dx = static_cast<float>(-layout.font->TextWidth(line->text));
            if (coloured)
                layout.font->DrawLineColour(x + dx, y, line->text, colours[0], colours[1], colours[2], colours[3],
                                            alpha);
            else
                layout.font->DrawLine(x + dx, y, line->text, r.DrawColour(), r.DrawAlpha());
        }
        y += static_cast<float>(layout.separation);
    }
}

// Does the work of DrawLines along rotated axes: (dx, dy) is the step from one line to the next,
// and h is the shift along the line itself. The angle is in degrees.
void DrawLinesTransformed(float x, float y, const char* text, int32_t sep, int32_t wrap, float sx, float sy,
                          float angle, bool coloured, const uint32_t* colours, float alpha) {
    Layout layout(text, sep, wrap);
    float theta = angle * 3.1415927f / 180.0f;
    float s = std::sin(theta), c = std::cos(theta);
    // The step is at right angles to the text direction. At angle 0 it is straight down by sy
    // times the separation; at 90 it points along positive x.
    float dx = s * sy * static_cast<float>(layout.separation);
    float dy = c * sy * static_cast<float>(layout.separation);
    float lines = static_cast<float>(layout.lines.count);
    if (g_text.valign == 1) {
        x -= lines * dx * 0.5f;
        y -= lines * dy * 0.5f;
    } else if (g_text.valign == 2) {
        x -= lines * dx;
        y -= lines * dy;
    }
    IFontRenderer& r = Font_Renderer();
    for (TStringList::Line* line = layout.lines.head; line != nullptr; line = line->next) {
        if (line->length > 0) {
            float width = static_cast<float>(layout.font->TextWidth(line->text));
            float h = 0.0f;
            if (g_text.halign == 1)
                h = -(width * sx * 0.5f);
            else if (g_text.halign == 2)
                h = -(width * sx);
            // Moves along the baseline. The sine is subtracted because y grows downwards, so at 90
            // degrees a negative h puts the start lower and the text runs up.
            float lx = x + h * c, ly = y - h * s;
            if (coloured)
                layout.font->DrawLineTransformedColour(lx, ly, line->text, sx, sy, angle, colours[0], colours[1],
                                                       colours[2], colours[3], alpha);
            else
                layout.font->DrawLineTransformed(lx, ly, line->text, sx, sy, angle, r.DrawColour(), r.DrawAlpha());
        }
        x += dx;
        y += dy;
    }
}

}  // namespace

void TStringList::Clear() {
    Line* line = head;
    while (line != nullptr) {
        // The link is read before the block that holds it is freed.
        Line* next = line->next;
        MemoryManager_Free(line);
        line = next;
    }
    head = tail = nullptr;
    count = 0;
}

void TStringList::Add(const uint16_t* chars, int32_t length) {
    // The line and its characters in one block.
    size_t bytes = sizeof(Line) + sizeof(uint16_t) * static_cast<size_t>(length + 1);
    Line* line = static_cast<Line*>(MemoryManager_Alloc(bytes, __FILE__, __LINE__, true));
    line->next = nullptr;
    line->length = length;
    // The characters follow the header directly, so the one free in Clear releases both, and text
    // must never be freed by itself.
    line->text = reinterpret_cast<uint16_t*>(line + 1);
    if (length > 0) std::memcpy(line->text, chars, sizeof(uint16_t) * static_cast<size_t>(length));
    line->text[length] = 0;
    if (tail != nullptr)
        tail->next = line;
    else
        head = line;
    tail = line;
    ++count;
}

void Text_SetFont(int32_t index) {
    if (Font_Exists(index)) {
        g_text.font = index;
    } else {
        // Prepares the fallback at once, so an unknown index makes Text_GetFont return -1 rather
        // than the index asked for.
        BuiltinFont();
        g_text.font = -1;
    }
}

int32_t Text_GetFont() {
    return g_text.font;
}

void DirectCall_DrawSetFont(int32_t index) {
    Text_SetFont(index);
}

void Text_SetHAlign(int32_t n) {
    // A value outside 0 to 2 becomes 0, so 3 selects 0 and does not keep the previous alignment.
    g_text.halign = n >= 0 && n <= 2 ? n : 0;
}

void DirectCall_DrawSetHAlign(int32_t n) {
    Text_SetHAlign(n);
}

void Text_SetVAlign(int32_t n) {
    g_text.valign = n >= 0 && n <= 2 ? n : 0;
}

int32_t Text_GetHAlign() {
    return g_text.halign;
}

int32_t Text_GetVAlign() {
    return g_text.valign;
}

void Text_ResetState() {
    g_text.font = -1;
    g_text.halign = 0;
    g_text.valign = 0;
    Font_Renderer().SetDrawColourAndAlpha(0, 1.0f);
}

void Text_Shutdown() {
    delete g_text.builtin;
    // Cleared so that a later use creates the font again instead of using the deleted one.
    g_text.builtin = nullptr;
    Text_ResetState();
}

CFontTL* Text_FontInUse() {
    // Looked up at each call, so an index whose font no longer exists falls back here, even though
    // Text_GetFont still returns it.
    CFontTL* font = Font_Get(g_text.font);
    return font != nullptr ? font : BuiltinFont();
}

void Text_BreakLines(const char* text, int32_t wrapWidth, TStringList* lines) {
    // Any lines from an earlier use are freed first; a null text therefore leaves the list empty.
    lines->Clear();
    if (text == nullptr) return;
    int32_t w = wrapWidth < 0 ? TEXT_NO_WRAP : wrapWidth;
    int32_t n = 0;
    uint16_t local[kLocalText];
    uint16_t* chars = DecodeText(text, local, &n);
    if (w == TEXT_NO_WRAP)
        BreakUnwrapped(chars, n, lines);
    else
        BreakWrapped(chars, n, w, Text_FontInUse(), lines);
    if (chars != local) MemoryManager_Free(chars);
}

// Returns the widest line, or 0 when there are none. The separation is unnamed because it has no
// effect on width.
int32_t Text_Width(const char* text, int32_t, int32_t wrapWidth) {
    CFontTL* font = Text_FontInUse();
    TStringList lines;
    Text_BreakLines(text, wrapWidth, &lines);
    int32_t width = 0;
    for (TStringList::Line* line = lines.head; line != nullptr; line = line->next) {
        int32_t w = font->TextWidth(line->text);
        if (w > width) width = w;
    }
    return width;
}

int32_t Text_Height(const char* text, int32_t separation, int32_t wrapWidth) {
    CFontTL* font = Text_FontInUse();
    TStringList lines;
    Text_BreakLines(text, wrapWidth, &lines);
    if (lines.count == 0) return 0;
    int32_t sep = separation < 0 ? font->GetHeight() : separation;
    // The separation counts only between lines, and the last line adds the font height. Height 16,
    // separation 20 and three lines give 16 + 40 = 56.
    return font->GetHeight() + sep * (lines.count - 1);
}

void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth) {
    DebugOverlay_BeginSection(0xffff00, "Text");
    DrawLines(x, y, text, separation, wrapWidth, false, nullptr, 1.0f);
    DebugOverlay_EndSection();
}

void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                          float yscale, float angle) {
    DebugOverlay_BeginSection(0xffff00, "Text");
    DrawLinesTransformed(x, y, text, separation, wrapWidth, xscale, yscale, angle, false, nullptr, 1.0f);
    DebugOverlay_EndSection();
}

void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, uint32_t c1,
                     uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    const uint32_t colours[4] = {c1, c2, c3, c4};
    DrawLines(x, y, text, separation, wrapWidth, true, colours, alpha);
}

void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha) {
    const uint32_t colours[4] = {c1, c2, c3, c4};
    DrawLinesTransformed(x, y, text, separation, wrapWidth, xscale, yscale, angle, true, colours, alpha);
}

// Counts units, not characters: a surrogate pair counts as two. A null text has length 0.
int32_t UTF16_Length(const uint16_t* text) {
    int32_t n = 0;
    while (text != nullptr && text[n] != 0)
        ++n;
    return n;
}
