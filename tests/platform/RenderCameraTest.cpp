// The GL backend's view and projection agree with the scene's pixel rays: a point on the ray of
// raster position (x, y) projects back onto (x, y), for turned and moved cameras, perspective and
// parallel; points in front of the camera land inside the depth range.

#include "platform/engine/render/CameraView.h"
#include "platform/engine/scene/Scene.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace {

// Raster position of a world point (x right, y down, raster edges at 0 and the size), and its
// depth in 0 .. 1.
void Project(const Camera& c, V3 p, float* x, float* y, float* depth) {
    const V3 e = TransformPoint(CameraViewMatrix(c), p);
    float proj[16];
    CameraProjectionGL(c, proj);
    const float clip[4] = {proj[0] * e.x + proj[4] * e.y + proj[8] * e.z + proj[12],
                           proj[1] * e.x + proj[5] * e.y + proj[9] * e.z + proj[13],
                           proj[2] * e.x + proj[6] * e.y + proj[10] * e.z + proj[14],
                           proj[3] * e.x + proj[7] * e.y + proj[11] * e.z + proj[15]};
    *x = (clip[0] / clip[3] + 1) * 0.5f * float(c.raster->width);
    *y = (1 - clip[1] / clip[3]) * 0.5f * float(c.raster->height);
    *depth = (clip[2] / clip[3] + 1) * 0.5f;
}

TEST(RenderCamera, PixelRaysProjectBackOntoTheirPixel) {
    const struct {
        const char* name;
        V3 axis;
        float degrees;
        V3 position;
        int projection;
    } cameras[] = {
        {"identity", {0, 1, 0}, 0, {0, 0, 0}, 1},
        {"turned about y", {0, 1, 0}, 135, {3, 1, -2}, 1},
        {"tilted", {1, 0.3f, 0.2f}, 40, {-5, 2, 7}, 1},
        {"parallel", {0, 1, 1}, 70, {1, 1, 1}, 2},
    };
    const float pixels[][2] = {{0, 0}, {160, 120}, {40, 200}, {300, 15}};
    for (const auto& cam : cameras) {
        Camera* c = CreateCameraWithRasters(320, 240, true);
        RotateFrame(c->frame, cam.axis, cam.degrees, CombineReplace);
        TranslateFrame(c->frame, cam.position, CombinePostConcat);
        c->projection = cam.projection;
        SetCameraNearClip(c, 0.5f);
        SetCameraFarClip(c, 100.0f);
        for (const auto& px : pixels) {
            SCOPED_TRACE(testing::Message() << cam.name << " at " << px[0] << ", " << px[1]);
            V3 from, to;
            CameraPixelRay(c, px[0], px[1], &from, &to);
            for (float t : {0.0f, 0.3f, 1.0f}) {
                float x = 0, y = 0, depth = 0;
                Project(*c, from + (to - from) * t, &x, &y, &depth);
                EXPECT_NEAR(x, px[0], 0.01f);
                EXPECT_NEAR(y, px[1], 0.01f);
                EXPECT_GE(depth, -1e-4f);
                EXPECT_LE(depth, 1 + 1e-4f);
            }
        }
        DestroyCameraWithRasters(c);
    }
}

TEST(RenderCamera, UnusableValuesStillGiveAFiniteProjection) {
    Camera* c = CreateCameraWithRasters(8, 8, true);
    c->viewWindowX = 0;
    c->viewWindowY = -1;
    c->nearClip = 0;
    c->farClip = -5;
    float p[16];
    CameraProjectionGL(*c, p);
    for (float v : p)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(p[0], 0);
    EXPECT_GT(p[5], 0);
    DestroyCameraWithRasters(c);
}

} // namespace
