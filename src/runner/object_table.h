// The object table: every CGameObject keyed by object index in a Hash of 512
// buckets. Filled by the OBJT chunk, grown by object_add, shrunk by
// object_delete; indices are never handed out twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/hash.h"

class CGameObject;

constexpr int OBJECT_TABLE_BUCKETS = 512;
// Parent indices from 0 up to this name objects; larger ones never do.
constexpr int32_t OBJECT_INDEX_LIMIT = 99999;

void Object_Init();
// The OBJT reader for a data image of that version; false for a malformed
// chunk (nothing of it is kept then).
bool Object_Load(const uint8_t* chunk, size_t length, const uint8_t* image, size_t imageSize, int version);
bool Object_Prepare();

CGameObject* Object_Lookup(int index);
bool Object_Exists(int index);
// "<undefined>" when there is no such object or it has no name.
const char* Object_GetName(int index);
// Case-sensitive; the first in table order, -1 when none.
int Object_Find(const char* name);
// The number of indices handed out so far.
int Object_Count();
int Object_Add();
bool Object_Delete(int index);
void Object_LinkParents();
void Object_ClearInstanceLists();
void Object_FreeAll();

// Table operations; the free modes are those of HashReleaseMode.
void ObjectHash_Insert(int index, CGameObject* object);
void ObjectHash_Remove(int index, int mode);
void ObjectHash_DeleteAll(int mode);
// The number of objects in the table.
int ObjectHash_Count();
// Table order: bucket by bucket, chain order within a bucket. Null at the end.
CGameObject* ObjectHash_First(HashIterator<CGameObject>* it);
CGameObject* ObjectHash_NextBucket(HashIterator<CGameObject>* it);
