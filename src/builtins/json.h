// Conversion between script values, ds maps and lists, and JSON text, over
// json-c's parser and value tree. The text is written by our own writer in
// the engine's fixed layout: spaced braces and brackets, numbers with six
// decimals, and the escapes of the older json-c releases.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

struct json_object;

// When the index names a live map, replaces *text (a memory-manager block,
// or null) with a new block holding the map's JSON text and answers true;
// otherwise leaves it alone and answers false.
bool Json_EncodeMap(int32_t mapIndex, char** text);

// Parses the text, which must hold a JSON object. With a negative index the
// object becomes a new map whose id is returned; with the index of a live
// map its members are added to that map and the answer is -1. Text that is
// not valid JSON, or not an object, gives -1 and changes nothing.
int32_t Json_DecodeIntoMap(const char* text, int32_t mapIndex);

// One value as a json-c value (the caller releases it with json_object_put);
// null for values that have no JSON form, which the writer shows as null.
// A real marked as a map or list becomes the JSON of that structure.
json_object* Json_FromValue(const RValue* value);

// One json-c value as a script value: objects and arrays become new maps and
// lists, stored as their marked ids. The out value is released first.
void Json_ToValue(json_object* json, RValue* out);

// The JSON text of a json-c value: a memory-manager block the caller frees,
// or null when the text would grow beyond what a block may hold.
char* Json_WriteText(json_object* json);

// Registers json_encode and json_decode; the File family calls it at its
// place between http_request and zip_unzip.
void File_RegisterJsonFunctions();
