/*
 * Keeps the game's sprites in one file-local slot table and serves the calls that load, add, copy,
 * empty and look up slots by index. Loading clears the table, sizes it from the chunk's count and
 * fills it record by record, and a failure part way clears it again. Textures and frame entries
 * come from a separate pass, Sprite_InitTextures, over whatever the table then holds. Paths that
 * put a sprite into a slot or assign over one finish by writing the slot's index and name into the
 * sprite, so the two agree.
 */
#include "resources/sprite_table.h"

#include <cstdio>

#include "core/console.h"
#include "core/memory_manager.h"
#include "resources/resource_slots.h"
#include "resources/sprite.h"
#include "script/image_read.h"

namespace {

ResourceSlots<CSprite> g_table("Sprite_Main");

// Puts the sprite into the slot under a copy of the name.
void Place(int32_t index, CSprite* sprite, const char* name) {
    // Rename comes first because m_name is taken from the table's own copy below, not from the
    // caller's buffer, which in PlaceNew is a local array.
    g_table.Rename(index, name);
    g_table.items[index] = sprite;
    sprite->m_index = index;
    sprite->m_name = g_table.names[index];
}

void Relabel(int32_t index) {
    CSprite* sprite = g_table.items[index];
    sprite->m_index = index;
    sprite->m_name = g_table.names[index];
}

// A new, empty sprite named after its slot.
void PlaceNew(int32_t index) {
    char name[256];
    snprintf(name, sizeof(name), "__newsprite%d", index);
    Place(index, new CSprite(), name);
}

// A new slot at the end holding an empty sprite named after its index.
int32_t AppendSlot() {
    const int32_t index = g_table.Append();
    PlaceNew(index);
    return index;
}

}  // namespace

void Sprite_DeleteAll() {
    g_table.Clear();
}

bool Sprite_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength) {
    Sprite_DeleteAll();
    ImageReader whole(image, imageSize);
    if (!whole.Has(chunkOffset, chunkLength)) return false;
    ImageReader chunk(image + chunkOffset, chunkLength);
    uint32_t count = 0;
    // The product is taken in 64 bits so that a huge count cannot wrap round and pass the test.
    // The INT32_MAX limit keeps the cast to the table's signed count valid.
    if (!chunk.U32(0, &count) || count > INT32_MAX || !chunk.Has(4, static_cast<uint64_t>(count) * 4)) {
        DebugConsole->Output("Sprite table outside its chunk\n");
        return false;
    }
    g_table.ResizeEmpty(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        chunk.U32(4 + 4 * static_cast<size_t>(i), &record);
        // A zero offset marks a slot with no sprite; it stays empty so that later sprites keep
        // their indexes.
        if (record == 0) continue;
        uint32_t nameOffset = 0;
        const char* name = whole.U32(record, &nameOffset) ? whole.Text(nameOffset) : nullptr;
        const char* why = "name outside the image";
        CSprite* sprite = new CSprite();
        // The record offset counts from the start of the image, hence the reader over the whole
        // image. When the name is missing the load is skipped and why keeps its default text.
        if (name == nullptr || !sprite->LoadFromChunk(image, imageSize, record, &why)) {
            DebugConsole->Output("Sprite %u is malformed: %s\n", i, why);
            // This sprite is not in the table yet, so clearing the table would not reach it.
            delete sprite;
            Sprite_DeleteAll();
            return false;
        }
        Place(static_cast<int32_t>(i), sprite, name);
    }
    return true;
}

void Sprite_InitTextures() {
    for (int32_t i = 0; i < g_table.count; ++i) {
        CSprite* sprite = g_table.items[i];
        if (sprite == nullptr) continue;
        sprite->CreateTextures();
        sprite->MakeFrameEntries();
    }
}

int32_t Sprite_GetCount() {
    return g_table.count;
}

bool Sprite_Exists(int32_t index) {
    return g_table.Exists(index);
}

const char* Sprite_GetName(int32_t index) {
    return g_table.NameOf(index);
}

int32_t Sprite_Find(const char* name) {
    return g_table.Find(name);
}

CSprite* Sprite_Get(int32_t index) {
    return g_table.InRange(index) ? g_table.items[index] : nullptr;
}

int32_t Sprite_AddEmpty() {
    return AppendSlot();
}

bool Sprite_Delete(int32_t index) {
    if (!Sprite_Exists(index)) return false;
    g_table.items[index]->Free();
    g_table.Empty(index);
    return true;
}

int32_t Sprite_Duplicate(int32_t index) {
    if (!Sprite_Exists(index)) return -1;
    // Points at the sprite object, not into the items array, so it does not depend on where
    // AppendSlot leaves that array.
    const CSprite* source = g_table.items[index];
    const int32_t copy = AppendSlot();
    CSprite* sprite = g_table.items[copy];
    sprite->Assign(source);
    if (sprite->m_bitmapCount == 0 && sprite->FramesAreImageEntries() && sprite->ReadBackFrames()) {
        // The duplicate owns its frames from now on: it stays drawable when
        // the source goes away.
        delete[] sprite->m_frameEntries;
        sprite->m_frameEntries = nullptr;
        sprite->CreateTextures();
        sprite->MakeFrameEntries();
    }
    Relabel(copy);
    return copy;
}

bool Sprite_Assign(int32_t destination, int32_t source) {
    if (!g_table.InRange(destination) || !Sprite_Exists(source)) return false;
    // The source was checked before this, so a refused call does not leave a new sprite in the
    // destination.
    if (g_table.items[destination] == nullptr) PlaceNew(destination);
    g_table.items[destination]->Assign(g_table.items[source]);
    Relabel(destination);
    return true;
}

void Sprite_GiveBack(int32_t index) {
    // With an empty table count - 1 is -1, so without the sign test an index of -1 would match and
    // set the count to -1.
    if (index < 0 || index != g_table.count - 1) return;
    g_table.Empty(index);
    g_table.count = index;
}

void Sprite_Fill(int32_t index) {
    if (!g_table.InRange(index) || g_table.items[index] != nullptr) return;
    PlaceNew(index);
}

void Sprite_Relabel(int32_t index) {
    if (Sprite_Exists(index)) Relabel(index);
}

void Sprite_Shutdown() {
    if (g_table.items == nullptr) return;
    // Every texture goes before any sprite does.
    for (int32_t i = 0; i < g_table.count; ++i) {
        MemoryManager_Free(g_table.names[i]);
        g_table.names[i] = nullptr;
        if (g_table.items[i] != nullptr) g_table.items[i]->FreeTextures();
    }
    for (int32_t i = 0; i < g_table.count; ++i)
        delete g_table.items[i];
    g_table.FreeArrays();
}

void Sprite_FreeAllStub() {}
