/*
 * Turns a camera's frame, view window and clip distances into the world-to-eye and eye-to-clip
 * matrices that the GL device loads as uniforms.
 */
#include "platform/engine/render/CameraView.h"

#include <algorithm>
#include <cmath>

namespace Engine {

Matrix CameraViewMatrix(const Camera& c) {
    Matrix inv;
    InvertMatrix(&inv, GetFrameLTM(c.frame));
    Matrix flip;
    // Negating x and z together is a half turn about y, so handedness and triangle winding are
    // kept.
    flip.right = {-1, 0, 0};
    flip.at = {0, 0, -1};
    flip.flags = MatrixOrthonormal;
    return Multiply(inv, flip);
}

void CameraProjectionGL(const Camera& c, float p[16]) {
    auto usable = [](float v, float fallback) { return std::isfinite(v) && v > 0 ? v : fallback; };
    const float wx = usable(c.viewWindowX, 1.0f), wy = usable(c.viewWindowY, 1.0f);
    const float n = usable(c.nearClip, 1e-4f);
    float f = std::isfinite(c.farClip) ? c.farClip : n * 1000.0f;
    f = std::max(f, n * 1.001f);
    std::fill(p, p + 16, 0.0f);
    p[0] = 1.0f / wx;
    p[5] = 1.0f / wy;
    if (c.projection == 2) {
        p[10] = -2.0f / (f - n);
        p[14] = -(f + n) / (f - n);
        p[15] = 1.0f;
    } else {
        // With n = 1 and f = 3, p[10] is -2 and p[14] is -3: eye z -1 gives -1 / 1 and eye z -3
        // gives 3 / 3, the two ends of GL's depth range.
        p[10] = -(f + n) / (f - n);
        p[11] = -1.0f;
        p[14] = -2.0f * f * n / (f - n);
    }
}

} // namespace Engine
