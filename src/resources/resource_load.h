// What sprites and backgrounds made at run time share: the HTTP GET behind
// names that are URLs, reading a whole file from the save area or the
// program's folder, telling image kinds apart by their first bytes, and
// grabbing a rectangle of the screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/async_request.h"

class TBitmap;

// Starts an HTTP GET whose completion runs on the main thread through the
// asynchronous request list; the executable installs the HTTP client's.
using ResourceHttpGetFn = int32_t (*)(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* data);
void Resource_SetHttpGet(ResourceHttpGetFn get);
// Without an installed client the request is put on the list finished at
// once, with HTTP status -1 and no data, so the caller still hears back.
int32_t Resource_HttpGet(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* data);

// "http://" or "https://" at the start, case-sensitive.
bool Resource_IsUrl(const char* name);
bool Resource_FileExists(const char* name);
// The whole file, from the save area when it is there, else from the
// program's folder: a memory-manager block the caller frees, or null.
uint8_t* Resource_ReadFile(const char* name, int64_t* size);

enum class ImageKind { Unknown, Jpeg, Gif, Png };
// Only the signature is looked at; bytes that are too short are Unknown.
bool Image_IsJpeg(const uint8_t* bytes, size_t size);
bool Image_IsGif(const uint8_t* bytes, size_t size);
bool Image_IsPng(const uint8_t* bytes, size_t size);

// Decodes the bytes into 32-bit pixels (0xAARRGGBB words) by the order of
// `tryAll`: with it every decoder whose signature matches is tried in turn
// (JPEG, GIF, then PNG), and without a JPEG or GIF signature PNG is tried
// anyway; without it only a matching signature is tried. A memory-manager
// block the caller frees, or null.
uint32_t* Image_DecodeAny(const uint8_t* bytes, size_t size, bool tryPngAnyway, int32_t* width, int32_t* height);

// A rectangle of the screen (the current target of slot 0) as a new 32-bit
// TBitmap; null when nothing can be read.
TBitmap* GR_Screen_GrabToBitmap(int32_t x, int32_t y, int32_t width, int32_t height);
// A new 32-bit TBitmap holding a copy of the pixels.
TBitmap* Resource_BitmapFromPixels(const uint32_t* pixels, int32_t width, int32_t height);
