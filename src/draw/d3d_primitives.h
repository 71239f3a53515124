// The 3D primitive builder and the ready-made shapes. One global builder
// collects 36-byte vertices (position, normal, colour, texture coordinates)
// and hands each finished primitive to the vertex batch, or to the target
// recorder while a model is being recorded.
//
// Vertices without a colour of their own carry the draw colour with bit 0
// cleared; own colours have the lowest bit of red set. A model recolours its
// draw-colour vertices by that mark.
#pragma once
#include <cstdint>

#include "graphics/recorder.h"

// Room for vertices before a long primitive is sent in pieces.
constexpr int kBuilderMaxVertices = 1000;

// kind: 1 point list ... 6 triangle fan; another kind collects nothing.
// texture: -1 none, an existing texture index, or a page-entry handle
// (texture coordinates are then mapped into the entry's rectangle); anything
// else draws untextured.
void D3D_PrimitiveBegin(int32_t kind, int32_t texture);
void D3D_PrimitiveEnd();

void D3D_Vertex(float x, float y, float z);
void D3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void D3D_VertexTexture(float x, float y, float z, float u, float v);
void D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                   uint32_t colour, float alpha);

// The shapes: each draws with texture repeat on and restores the flag. h
// and v repeat the texture; steps are clamped to 3..128.
void D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v);
void D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                      bool closed, int32_t steps);
void D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                  bool closed, int32_t steps);
void D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                       int32_t steps);
// Nothing for a wall of no length.
void D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v);
void D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v);

// The vertices each shape hands the builder, so a caller can weigh the work
// before asking for it.
constexpr int kBlockVertices = 36;
constexpr int kWallVertices = 4;
constexpr int kFloorVertices = 4;
int D3D_CylinderVertices(bool closed, int32_t steps);
int D3D_ConeVertices(bool closed, int32_t steps);
int D3D_EllipsoidVertices(int32_t steps);

// While set, finished primitives go to this recorder instead of the batch.
void D3D_SetTargetRecorder(CGraphicsRecorder* recorder);
CGraphicsRecorder* D3D_TargetRecorder();
// No primitive under way and no target (reset).
void D3D_BuilderReset();
// Vertices held now (tests).
int D3D_BuilderCount();
