#include "direct_calls.h"

#include <initializer_list>
#include <vector>

#include "script/builtin_registry.h"
#include "script/rvalue.h"

namespace game {

namespace {

// Calls the named builtin when one is registered; arguments are reals or one text.
void CallByName(CInstance* self, const char* name, std::initializer_list<double> reals, const char* text = nullptr) {
    int32_t index = -1;
    if (!Builtin_Find(name, &index) || index < 0 || index >= Builtin_Count()) return;
    std::vector<RValue> values;
    values.reserve(reals.size() + 1);
    if (text != nullptr) {
        RValue value;
        RValue_InitUndefined(&value);
        RValue_InitString(&value, text);
        values.push_back(value);
    }
    for (double real : reals) {
        RValue value;
        RValue_InitReal(&value, real);
        values.push_back(value);
    }
    std::vector<RValue*> args;
    for (RValue& value : values)
        args.push_back(&value);
    RValue result;
    RValue_InitUndefined(&result);
    Builtin_CallByIndex(self, self, result, static_cast<int>(args.size()), index, args.empty() ? nullptr : args.data());
    RValue_Release(&result);
    for (RValue& value : values)
        RValue_Release(&value);
}

}  // namespace

void WindowSetCaption(const char* text) {
    CallByName(nullptr, "window_set_caption", {}, text);
}

void DrawSetFont(int32_t font) {
    CallByName(nullptr, "draw_set_font", {static_cast<double>(font)});
}

void DrawSetHAlign(int32_t align) {
    CallByName(nullptr, "draw_set_halign", {static_cast<double>(align)});
}

void DrawSetColour(uint32_t colour) {
    CallByName(nullptr, "draw_set_colour", {static_cast<double>(colour)});
}

void DrawSpriteExt(CInstance* self, int32_t sprite, int32_t subimage, float x, float y, float xscale, float yscale,
                   float angle, uint32_t colour, float alpha) {
    CallByName(self, "draw_sprite_ext",
               {static_cast<double>(sprite), static_cast<double>(subimage), x, y, xscale, yscale, angle,
                static_cast<double>(colour), alpha});
}

}  // namespace game
