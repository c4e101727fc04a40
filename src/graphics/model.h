// 3-D models: script-built lists of drawing items (primitive begin and end,
// vertices of eight kinds, the six solid shapes), their text file, and the
// model builtins. A model is drawn through one graphics recorder per
// texture value. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct RValue;
class CInstance;
class GraphicsRecorder;

struct ModelItem {
    int32_t kind;
    // value 1 .. value 10: floats, or integers in the kind's integer fields.
    uint32_t values[10];
};
static_assert(sizeof(ModelItem) == 44);

class CModel3D {
public:
    int32_t itemCount = 0;
    int32_t itemCapacity = 0;
    ModelItem** items = nullptr;
    GraphicsRecorder* first = nullptr;
    GraphicsRecorder* last = nullptr;
    int32_t recorderCount = 0;

    ~CModel3D() { Clear(); }
    void Clear();
    bool AddItem(const ModelItem& item);
};

int32_t Model_Create();
void Model_Destroy(int32_t id);
void Model_Clear(int32_t id);
// Null for an id outside the table or naming an empty slot.
CModel3D* Model_Get(int32_t id);
// values: value 1 to value 10; the kind's integer fields are rounded to
// integers, the rest kept as floats. Nothing for an unknown id.
void Model_AddItem(int32_t id, int32_t kind, const double* values);
bool Model_Load(int32_t id, const char* path);
bool Model_Save(int32_t id, const char* path);
void Model_Draw(int32_t id, float x, float y, float z, intptr_t texture);
// Every model destroyed (their device buffers released).
void Model_DestroyAll();

// The model's items from text (the model cleared first); false when the
// text is no model (the model stays empty).
bool Model_ReadText(CModel3D* model, const char* text, size_t length);
// The model's text as the file holds it.
std::string Model_WriteText(const CModel3D* model);

void F_D3DModelCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelLoad(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelDraw(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelPrimitiveBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelPrimitiveEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelVertex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelVertexColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelVertexTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelVertexTextureColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelVertexNormal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelVertexNormalColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelVertexNormalTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelVertexNormalTextureColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelBlock(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelCylinder(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelCone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelEllipsoid(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelWall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DModelFloor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
