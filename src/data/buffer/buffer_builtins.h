// The 34 buffer builtins, registered in one fixed order (their builtin
// indices follow from it).
#pragma once

#include "script/builtin_registry.h"

// Registration order is part of the contract: putting a new builtin in tenth place would raise the
// index of the 25 that now stand tenth to last, so anything holding the old numbers would reach a
// neighbour instead. Adding at the end leaves the existing indices alone.
void Buffer_RegisterFunctions();

// The handlers share one signature, so a single function pointer type can hold them. They return
// void and hand their answer back through result; args comes without a length of its own, so argc
// is the bound to check before reading an optional argument.
void F_BUFFER_Create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A deleted id can come back: Buffer_Delete empties the slot and Buffer_Add takes the lowest empty
// one. With buffers 0, 1 and 2 alive, deleting 1 makes the next new buffer 1 again, so a stale id
// may reach a different buffer.
void F_BUFFER_Delete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Write(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Read(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Poke(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Peek(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Seek(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Save(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Save_Ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Load(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Load_Ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Load_Partial(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Save_Async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Load_Async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Async_Group_Begin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Async_Group_End(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Async_Group_Option(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Copy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Fill(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Get_Size(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Tell(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Resize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_MD5(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_SHA1(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Base64_Encode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Base64_Decode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Base64_Decode_Ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Sizeof(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Get_Address(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// IBufferGraphics moves surface pixels as packed 32-bit words, so a 64 x 32 surface takes 8192
// bytes.
void F_BUFFER_Get_Surface(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Set_Surface(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A vertex buffer's data is vertexCount x stride bytes: 100 vertices of 24 bytes make 2400, and
// one without a format has stride 0 and so no bytes.
void F_BUFFER_Create_From_Vertex_Buffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Create_From_Vertex_Buffer_Ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Copy_From_Vertex_Buffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
