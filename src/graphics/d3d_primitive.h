// The 3-D primitive that scripts and models build vertex by vertex, with
// normals and texture coordinates; the six solid shapes tessellated into it;
// and the 3-D drawing builtins. A finished primitive goes to the vertex
// batch, or to the active model recorder while one is recording. Main
// thread only.
#pragma once

#include <cstdint>

#include "graphics/vertex_batch.h"

// Forward declarations are enough here because the builtins take RValue and CInstance only by
// reference or pointer. A file that reads a field of either type has to include its full
// definition itself.
struct RValue;
class CInstance;

constexpr int32_t D3D_PRIMITIVE_STORE = 1000;

// Opens the primitive that the vertex calls below then fill, so it has to come before them, and
// GR_D3D_PrimitiveEnd after them. The texture travels as intptr_t, which is wide enough for a slot
// number as well as for a pointer to a texture-page entry, the two forms GR_D3D_ResolveTexture
// tells apart.
void GR_D3D_PrimitiveBegin(int32_t kind, intptr_t texture);
void GR_D3D_Vertex(float x, float y, float z);
// The vertex variants keep one parameter order: position, then normal, then texture coordinates,
// then colour and alpha, leaving out what a variant lacks. Nearly all parameters are plain floats,
// so the compiler accepts a normal passed where texture coordinates belong as long as the count
// fits; check the order when switching a caller from one variant to another.
void GR_D3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void GR_D3D_VertexTexture(float x, float y, float z, float u, float v);
void GR_D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void GR_D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void GR_D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                      uint32_t colour, float alpha);
void GR_D3D_PrimitiveEnd();
void GR_D3D_PrimitiveContinue();

// The shapes share their leading parameters: two points, the texture value, then the horizontal
// and vertical repeat. Block, wall and floor stop there, while the round shapes add a step count
// for their tessellation.
void GR_D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                      float vrepeat);
void GR_D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                     float vrepeat);
void GR_D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                      float vrepeat);
// Cylinder and cone take closed before steps. A bool and an int32_t convert into each other
// silently, so swapped arguments still compile: closed true with 24 steps would arrive as closed
// true with 1 step.
void GR_D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                         float vrepeat, bool closed, int32_t steps);
void GR_D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                     float vrepeat, bool closed, int32_t steps);
// An ellipsoid has no open end, so it takes steps without the closed flag; its argument list is
// one shorter than that of the cylinder and the cone.
void GR_D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                          float vrepeat, int32_t steps);

// The slot and device texture a texture value names: a used slot, the page
// of a live texture-page entry, else none (-1, null). entry gets the page
// entry or null.
int32_t GR_D3D_ResolveTexture(intptr_t value, D3DTexture** texture, const uint8_t** entry);

// The drawing builtins of the family (render states, primitives, shapes).
void F_DrawEnableAlphaBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Each builtin has the same signature, so all of them fit one function pointer type. The result
// goes out through the reference, and argc gives the number of values behind args.
void F_DrawTextureFlush(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawFlush(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DSetPerspective(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DSetHidden(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DSetDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DSetLighting(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DSetShading(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DSetFog(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DSetCulling(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DSetZWriteEnable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DPrimitiveBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DPrimitiveBeginTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DPrimitiveEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DVertex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DVertexColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DVertexTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DVertexTextureColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DVertexNormal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DVertexNormalColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DVertexNormalTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DVertexNormalTextureColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DDrawBlock(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DDrawCylinder(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DDrawCone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DDrawEllipsoid(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DDrawWall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DDrawFloor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
