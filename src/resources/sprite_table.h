// The sprite table: every sprite of the game by index, filled from the SPRT
// chunk, grown at the end by sprites made at run time (a deleted sprite
// leaves an empty slot that is never reused), emptied at shut-down.
#pragma once

#include <cstddef>
#include <cstdint>

class CSprite;

void Sprite_DeleteAll();
// Fills the table from the SPRT chunk's body inside the image. False when a
// record does not lie inside the image (the table is then left empty).
bool Sprite_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength);
void Sprite_InitTextures();
int32_t Sprite_GetCount();
bool Sprite_Exists(int32_t index);
// "<undefined>" for an empty slot or an index outside the table.
const char* Sprite_GetName(int32_t index);
int32_t Sprite_Find(const char* name);
CSprite* Sprite_Get(int32_t index);
int32_t Sprite_AddEmpty();
bool Sprite_Delete(int32_t index);
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);
// Takes back the last slot when it is the given one (a failed add).
void Sprite_GiveBack(int32_t index);
// An empty slot of the table gets a new, empty sprite.
void Sprite_Fill(int32_t index);
// The sprite of the slot takes the table's name and index again (after a
// load that started from a freed sprite).
void Sprite_Relabel(int32_t index);
void Sprite_Shutdown();
void Sprite_FreeAllStub();
