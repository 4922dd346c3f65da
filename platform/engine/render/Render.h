#pragma once
// Drawing: render states, immediate-mode 3D and 2D primitives, and the rendering of worlds,
// clumps and atomics seen from a camera, on the current backend (GL or recording).
//
// Render state numbers and values are the framework's; states persist until set again and
// BeginCameraUpdate does not reset them.

#include "platform/engine/core/Math.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>

namespace Engine {

enum RenderState {
    StateTextureRaster = 1,  // value: Texture* (0 none)
    StateTextureAddress = 2, // 1 wrap, 2 mirror, 3 clamp
    StateZTest = 6,          // bool
    StateShadeMode = 7,      // 1 flat, 2 Gouraud
    StateZWrite = 8,         // bool
    StateTextureFilter = 9,  // 1 nearest, 2 linear, ...
    StateSrcBlend = 10,      // blend factor
    StateDestBlend = 11,     // blend factor
    StateVertexAlpha = 12,   // bool: blending on
    StateCullMode = 20,      // 1 none, 2 back (clockwise), 3 front
    StateZFunction = 100,    // our own: 1 less, 2 less-or-equal
};
constexpr int kRenderStateSlots = 101;

// Blend factors.
enum BlendFactor {
    BlendZero = 1, BlendOne = 2, BlendSrcColour = 3, BlendInvSrcColour = 4,
    BlendSrcAlpha = 5, BlendInvSrcAlpha = 6, BlendDestAlpha = 7, BlendInvDestAlpha = 8,
    BlendDestColour = 9, BlendInvDestColour = 10,
};

enum PrimitiveType { PrimLineList = 1, PrimPolyLine = 2, PrimTriList = 3, PrimTriStrip = 4, PrimTriFan = 5 };

// An immediate-mode 3D vertex: position, normal, colour (0xAARRGGBB), u, v.
struct Im3DVertex {
    V3 position;
    V3 normal;
    uint32_t colour = 0xFFFFFFFF;
    float u = 0.0f, v = 0.0f;
};
// An immediate-mode 2D vertex in raster pixels (x right, y down), screen depth, 1/z, colour.
struct Im2DVertex {
    float x = 0, y = 0, z = 0, recipZ = 1;
    uint32_t colour = 0xFFFFFFFF;
    float u = 0.0f, v = 0.0f;
};

void SetRenderState(int state, intptr_t value);
intptr_t GetRenderState(int state);

// Immediate 3D: TransformImmediateVertices keeps the vertices (copied) and the matrix (null:
// identity); RenderImmediatePrimitive draws them (indices optional); EndImmediateVertices ends
// the batch. Flags are accepted as the framework passes them.
bool TransformImmediateVertices(const Im3DVertex* vertices, int count, const Matrix* ltm, uint32_t flags);
bool RenderImmediatePrimitive(int primitive);
bool RenderImmediateIndexedPrimitive(int primitive, const uint16_t* indices, int count);
bool EndImmediateVertices();
// Immediate 2D.
bool RenderIm2DPrimitive(int primitive, const Im2DVertex* vertices, int count);
bool RenderIm2DIndexedPrimitive(int primitive, const Im2DVertex* vertices, int vcount,
                                const uint16_t* indices, int icount);
// The depth of the near plane in the 2D vertex convention, and of the far plane.
float GetNearScreenZ();
float GetFarScreenZ();

// Camera updates: everything between Begin and End is drawn into the camera's raster with its
// view. ClearCamera flags: 1 image, 2 depth.
bool ClearCamera(Camera* c, Rgba colour, int flags);
bool BeginCameraUpdate(Camera* c);
bool EndCameraUpdate(Camera* c);
Camera* GetCurrentCamera();
// Shows the camera's raster in the window.
bool ShowCameraRaster(Camera* c);

// Draws the world's sectors (through its sector callback), then its clumps and atomics, lit by
// its lights, seen from the current camera.
void RenderWorld(World* w);
void RenderClump(Clump* c);
void RenderAtomic(Atomic* a);
// Draws a sector's geometry as the default callback does.
void RenderSectorGeometry(World* w, Sector* s);

// The pixels of the last finished frame (RGBA, top row first); false when the backend has none.
bool ReadFramePixels(int* width, int* height, std::vector<uint8_t>* rgba);

} // namespace Engine
