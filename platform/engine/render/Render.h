#pragma once
// Drawing: render states, immediate-mode 3D and 2D primitives, and the rendering of worlds,
// clumps and atomics seen from a camera, on the current backend (GL or recording).
//
// Render state numbers and values are the framework's; states persist until set again and
// BeginCameraUpdate does not reset them.
//
// Conventions of this layer:
// - Winding: a triangle's front face is the one its corners go round counter-clockwise on the
//   screen, which is the side its right-handed normal (v1 - v0) x (v2 - v0) points to. Cull mode
//   2 drops the faces seen clockwise (back faces), 3 the counter-clockwise ones, 1 none. 2D
//   primitives are screen overlays and are never culled.
// - Camera: camera space has x along the frame's right vector, y along up and z along at (the
//   view direction); right shows on the screen's left (see Scene.h). The view is the inverse of
//   the camera frame's world matrix followed by (x, y, z) -> (-x, y, -z) into GL eye space, a
//   rotation. A perspective camera shows camera-space point p at screen offset
//   (-p.x / (p.z * viewWindowX), p.y / (p.z * viewWindowY)) from the raster's centre, in units of
//   half the raster; a parallel camera at (-p.x / viewWindowX, p.y / viewWindowY). The view offset
//   is not used.
// - 2D vertices are raster pixels with pixel centres on whole numbers (x right, y down); z is
//   the depth from GetNearScreenZ (0) to GetFarScreenZ (1), never clipped; recipZ is not used.
// - Default states: no texture, wrap, depth test and depth writes on, Gouraud shading, linear
//   filter, blend source alpha / inverse source alpha, vertex alpha off, cull mode 2, z function
//   less.
// - Blending is on while vertex alpha is on, and also while the texture drawn (or, for geometry,
//   its material colour or vertex colours) is not fully opaque.
// - Lighting of geometry with the light flag: ambient light x the material's ambient
//   coefficient, plus for each directional light (at most 8) its colour x the material's diffuse
//   coefficient x max(0, N . -direction); prelit vertex colours are added, the sum is clamped to
//   1 and multiplied by the material colour when the geometry modulates it, then by the texture.

#include "platform/engine/core/Math.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>
#include <vector>

struct SDL_Window;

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

// The pixels of the last finished frame, the raster last shown with ShowCameraRaster (RGBA, top
// row first, alpha 255 as the window shows them; kept by the backend, so they outlive the camera).
// False when the backend has none.
bool ReadFramePixels(int* width, int* height, std::vector<uint8_t>* rgba);
// Writes the last finished frame as a PNG file; false when there is no frame or the file cannot
// be written.
bool WriteScreenshotPng(const char* path);

// ---- Backends -------------------------------------------------------------------------------

class RenderDevice;
class RecordingDevice;

// Starts the GL backend on the window (an OpenGL 3.3 core context on it) and makes it the current
// device. False, with the reason in GetRendererError, when no such context can be made.
bool StartRenderer(SDL_Window* window);
// Stops the GL backend (its context and GL objects); the recording device becomes current.
void StopRenderer();
const char* GetRendererError();
bool IsRendererStarted();

// The device the drawing functions go to. The recording device is current until the GL backend
// starts, and again after it stops.
RenderDevice* GetRenderDevice();
RecordingDevice* GetRecordingDevice();
void UseRecordingDevice();
// False when the GL backend has not been started.
bool UseGLDevice();

// Skinned atomics (geometry with skin data and an atomic skin hierarchy) ask this provider for
// their matrix palette (one matrix per hierarchy node, bone space to world space); without a
// provider, or when it answers false, they are drawn unskinned with their frame's matrix.
using SkinPaletteProvider = bool (*)(Atomic* atomic, std::vector<Matrix>* palette);
void SetSkinPaletteProvider(SkinPaletteProvider provider);

} // namespace Engine
