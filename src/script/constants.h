// Named constants: the built-in names registered at start-up, the game's own
// and those of extension packages, looked up by name.
#pragma once

#include "script/rvalue.h"

void Constant_Add(const char* name, const RValue& value);
void Constant_AddReal(const char* name, double value);
// The value of the latest entry whose name matches ignoring ASCII case, or null.
const RValue* Constant_Find(const char* name);
// A letter or '_' first, then letters, digits or '_'.
bool Constant_IsValidName(const char* text);
// Trims the text and adds it with the value 0; an invalid name shows
// "Constant name %s  is not valid." and gives false.
bool Constant_Define(const char* name);
// Defines each of the game's constant names in order; stops at the first failure.
bool Code_Constant_Prepare(const char* const* names, int count);
// The backend of asset_get_index: resources first (objects, sprites, sounds,
// audio, backgrounds, paths, fonts, timelines, scripts, rooms, shaders), then
// the constants, latest first, compared exactly. Out is the real -1 when
// nothing has the name.
bool Constant_LookupAsset(const char* name, RValue* out);
void Constant_InitBuiltin();
void Constant_InitPlatform();
void Constant_FreeAll();

int Constant_Count();
// The name of entry index (registration order), null outside the table.
const char* Constant_GetName(int index);
