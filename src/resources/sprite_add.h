// Sprites added and replaced at run time from files and URLs.
#pragma once

#include <cstdint>

#include "runner/async_request.h"

// The parameters of a sprite requested by URL, kept with the request.
struct SpriteRequest {
    int32_t slot;
    int32_t frames;
    int32_t xOrigin;
    int32_t yOrigin;
    // Bit 0 precise, bit 1 remove background, bit 2 smooth, bit 3 preload.
    int32_t flags;
};
static_assert(sizeof(SpriteRequest) == 20);

// The new index, or -1 (the slot given back) when nothing could be loaded; a
// URL answers its new, still empty slot at once.
int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin);
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin);
int32_t Sprite_AddAlpha(const char* name, int32_t frames, bool precise, bool preload, int32_t xOrigin, int32_t yOrigin);
bool Sprite_ReplaceAlpha(int32_t index, const char* name, int32_t frames, bool precise, bool preload, int32_t xOrigin,
                         int32_t yOrigin);
// The completion of a URL request: the event map, always event 60.
int Sprite_HttpLoaded(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap);
void Sprite_HttpCleanup(HTTP_REQ_CONTEXT* record);
