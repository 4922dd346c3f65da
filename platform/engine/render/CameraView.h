#pragma once
// The view and projection of a camera as the GL backend uses them (the convention is described
// in Render.h): world space to GL eye space, and GL eye space to clip space.

#include "platform/engine/core/Math.h"
#include "platform/engine/scene/Scene.h"

namespace Engine {

// The inverse of the camera frame's world matrix, then (x, y, z) -> (-x, y, -z).
Matrix CameraViewMatrix(const Camera& c);
// Column-major 4 x 4 projection from the view window and the clip distances (perspective, or
// parallel for projection 2). Unusable values (non-positive window or near clip, far not beyond
// near) are replaced by the nearest usable ones.
void CameraProjectionGL(const Camera& c, float out[16]);

} // namespace Engine
