// By-index operations through which other areas of the engine create and
// fill data structures without going through script code: the event maps of
// asynchronous results, the maps and lists of the networking and purchase
// code, and the purchase code's queue of deferred requests.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

int32_t DS_MapCreate();
void DS_MapClear(int32_t id);
void DS_MapDestroy(int32_t id);
void DS_MapAddInt(int32_t id, const char* key, int32_t value);
void DS_MapAddReal(int32_t id, const char* key, double value);
void DS_MapAddInt64(int32_t id, const char* key, int64_t value);
void DS_MapAddString(int32_t id, const char* key, const char* value);
// The value is the list id carrying the list mark: the map owns the list.
void DS_MapAddList(int32_t id, const char* key, int32_t listId);
// True when the key was new. Unlike the name says, the id is checked: an id
// that names no map gives false (these are handed to extension libraries).
bool DS_MapAddRealNoCheck(int32_t id, const char* key, double value);
bool DS_MapAddStringNoCheck(int32_t id, const char* key, const char* value);

int32_t DS_ListCreate();
void DS_ListClear(int32_t id);
void DS_ListAddInt64(int32_t id, int64_t value);
// Adds the map id and marks it, so the list owns the map.
void DS_ListAddMap(int32_t listId, int32_t mapId);

int32_t DS_QueueCreate();
// count items of {double number, void* pointer}: a pointer value when the
// pointer is not null, else the real number.
void DS_QueueEnqueueValues(int32_t id, int32_t count, ...);
void DS_QueueDequeue(int32_t id, RValue* result);
int32_t DS_QueueSize(int32_t id);
void DS_QueueClear(int32_t id);

// count triples of {const char* key, double number, const char* text}: a new
// map in which each key holds the text when it is given, else the number; a
// key given twice keeps its first value. Returns the map's id.
int32_t DS_CreateMapFromPairs(int32_t count, ...);
