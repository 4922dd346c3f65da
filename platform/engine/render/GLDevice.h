#pragma once
// The OpenGL 3.3 core backend, on an SDL window made with SDL_WINDOW_OPENGL.
//
// Each camera raster is drawn into a framebuffer object of the raster's size (colour and depth;
// the camera's separate depth raster is not used): camera copies sharing a raster share it.
// ShowCameraRaster copies the raster into the device's own frame image (read back by
// ReadFramePixels), then onto the window, and swaps (swap interval 1 with a display, 0 on the
// offscreen driver).
//
// Geometry drawn with a skinning palette is skinned in the vertex shader: each vertex takes the
// weighted sum of its (up to 4) bones' palette matrices, which already lead to world space, so
// the draw's world matrix is not applied on top; vertices that no bone in the palette weighs
// stay with the world matrix. Bone indices and weights travel in the geometry's vertex buffer.
// Such a draw is refused (nothing drawn, false) when the palette has more than kMaxSkinBones
// (GLShaders.h) matrices or the skin data does not give every vertex 4 bones and 4 weights.
//
// GL objects of scene objects live in their `device` slots and are rebuilt when `version`
// changes or when they belong to an earlier context; once the context is gone they are dropped
// without GL calls.

#include "platform/engine/render/Device.h"

#include <memory>
#include <string>

struct SDL_Window;

namespace Engine {

// Null, with the reason in *error, when no GL 3.3 core context can be made on the window.
std::unique_ptr<RenderDevice> CreateGLDevice(SDL_Window* window, std::string* error);

} // namespace Engine
