#include "resources/sprite_table.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "resources/sprite.h"
#include "script/image_read.h"

namespace {

constexpr const char* kSourceFile = "Sprite_Main";

struct SpriteTable {
    int32_t count = 0;
    CSprite** sprites = nullptr;
    char** names = nullptr;
};

SpriteTable g_table;

char* CopyName(const char* text) {
    const size_t length = strlen(text);
    char* copy = static_cast<char*>(MemoryManager_Alloc(length + 1, kSourceFile, __LINE__, true));
    memcpy(copy, text, length + 1);
    return copy;
}

void Resize(int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
    void* sprites = g_table.sprites;
    void* names = g_table.names;
    if (sprites == nullptr) {
        sprites = MemoryManager_Alloc(n * sizeof(CSprite*), kSourceFile, __LINE__, true);
        names = MemoryManager_Alloc(n * sizeof(char*), kSourceFile, __LINE__, true);
    } else {
        MemoryManager_ReallocRef(&sprites, n * sizeof(CSprite*), kSourceFile, __LINE__);
        MemoryManager_ReallocRef(&names, n * sizeof(char*), kSourceFile, __LINE__);
    }
    g_table.sprites = static_cast<CSprite**>(sprites);
    g_table.names = static_cast<char**>(names);
    g_table.count = count;
}

// Puts the sprite into the slot under a copy of the name.
void Place(int32_t index, CSprite* sprite, const char* name) {
    MemoryManager_Free(g_table.names[index]);
    g_table.names[index] = CopyName(name);
    g_table.sprites[index] = sprite;
    sprite->m_index = index;
    sprite->m_name = g_table.names[index];
}

void Relabel(int32_t index) {
    CSprite* sprite = g_table.sprites[index];
    sprite->m_index = index;
    sprite->m_name = g_table.names[index];
}

// A new slot at the end holding an empty sprite named after its index.
int32_t AppendSlot() {
    const int32_t index = g_table.count;
    Resize(index + 1);
    g_table.names[index] = nullptr;
    char name[256];
    snprintf(name, sizeof(name), "__newsprite%d", index);
    Place(index, new CSprite(), name);
    return index;
}

}  // namespace

void Sprite_DeleteAll() {
    if (g_table.sprites == nullptr) return;
    for (int32_t i = 0; i < g_table.count; ++i) {
        delete g_table.sprites[i];
        MemoryManager_Free(g_table.names[i]);
    }
    MemoryManager_Free(g_table.sprites);
    MemoryManager_Free(g_table.names);
    g_table = SpriteTable();
}

bool Sprite_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength) {
    Sprite_DeleteAll();
    ImageReader whole(image, imageSize);
    if (!whole.Has(chunkOffset, chunkLength)) return false;
    ImageReader chunk(image + chunkOffset, chunkLength);
    uint32_t count = 0;
    if (!chunk.U32(0, &count) || count > INT32_MAX || !chunk.Has(4, static_cast<uint64_t>(count) * 4)) {
        DebugConsole->Output("Sprite table outside its chunk\n");
        return false;
    }
    Resize(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        g_table.sprites[i] = nullptr;
        g_table.names[i] = nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        chunk.U32(4 + 4 * static_cast<size_t>(i), &record);
        if (record == 0) continue;
        uint32_t nameOffset = 0;
        const char* name = whole.U32(record, &nameOffset) ? whole.Text(nameOffset) : nullptr;
        const char* why = "name outside the image";
        CSprite* sprite = new CSprite();
        if (name == nullptr || !sprite->LoadFromChunk(image, imageSize, record, &why)) {
            DebugConsole->Output("Sprite %u is malformed: %s\n", i, why);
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
        CSprite* sprite = g_table.sprites[i];
        if (sprite == nullptr) continue;
        sprite->CreateTextures();
        sprite->MakeFrameEntries();
    }
}

int32_t Sprite_GetCount() {
    return g_table.count;
}

bool Sprite_Exists(int32_t index) {
    return index >= 0 && index < g_table.count && g_table.sprites[index] != nullptr;
}

const char* Sprite_GetName(int32_t index) {
    return Sprite_Exists(index) ? g_table.names[index] : "<undefined>";
}

int32_t Sprite_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (g_table.sprites[i] != nullptr && strcmp(g_table.names[i], name) == 0) return i;
    }
    return -1;
}

CSprite* Sprite_Get(int32_t index) {
    return index >= 0 && index < g_table.count ? g_table.sprites[index] : nullptr;
}

int32_t Sprite_AddEmpty() {
    return AppendSlot();
}

bool Sprite_Delete(int32_t index) {
    if (!Sprite_Exists(index)) return false;
    CSprite* sprite = g_table.sprites[index];
    sprite->Free();
    delete sprite;
    MemoryManager_Free(g_table.names[index]);
    g_table.sprites[index] = nullptr;
    g_table.names[index] = nullptr;
    return true;
}

int32_t Sprite_Duplicate(int32_t index) {
    if (!Sprite_Exists(index)) return -1;
    const CSprite* source = g_table.sprites[index];
    const int32_t copy = AppendSlot();
    CSprite* sprite = g_table.sprites[copy];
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
    if (destination < 0 || destination >= g_table.count || !Sprite_Exists(source)) return false;
    if (g_table.sprites[destination] == nullptr) {
        char name[256];
        snprintf(name, sizeof(name), "__newsprite%d", destination);
        Place(destination, new CSprite(), name);
    }
    g_table.sprites[destination]->Assign(g_table.sprites[source]);
    Relabel(destination);
    return true;
}

void Sprite_GiveBack(int32_t index) {
    if (index < 0 || index != g_table.count - 1) return;
    delete g_table.sprites[index];
    MemoryManager_Free(g_table.names[index]);
    g_table.sprites[index] = nullptr;
    g_table.names[index] = nullptr;
    g_table.count = index;
}

void Sprite_Fill(int32_t index) {
    if (index < 0 || index >= g_table.count || g_table.sprites[index] != nullptr) return;
    char name[256];
    snprintf(name, sizeof(name), "__newsprite%d", index);
    Place(index, new CSprite(), name);
}

void Sprite_Relabel(int32_t index) {
    if (Sprite_Exists(index)) Relabel(index);
}

void Sprite_Shutdown() {
    if (g_table.sprites == nullptr) return;
    for (int32_t i = 0; i < g_table.count; ++i) {
        MemoryManager_Free(g_table.names[i]);
        g_table.names[i] = nullptr;
        if (g_table.sprites[i] != nullptr) g_table.sprites[i]->FreeTextures();
    }
    MemoryManager_Free(g_table.names);
    for (int32_t i = 0; i < g_table.count; ++i)
        delete g_table.sprites[i];
    MemoryManager_Free(g_table.sprites);
    g_table = SpriteTable();
}

void Sprite_FreeAllStub() {}
