// Cameras: pixel rays, clones and resizing.

#include "platform/engine/scene/Scene.h"

#include <gtest/gtest.h>

namespace {

using namespace Engine;

// The tolerance is absolute and applies to each component, so some checks on points about 100
// units away pass a wider 1e-3f.
void ExpectNear(V3 a, V3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

class SceneCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        cam = CreateCameraWithRasters(200, 100, true);
        SetCameraNearClip(cam, 0.5f);
        SetCameraFarClip(cam, 100.0f);
        // These are half extents at depth 1: a ray through the raster's edge drifts 1.0 sideways
        // or 0.5 vertically per unit of depth. The 2:1 ratio matches the 200 x 100 raster.
        SetCameraViewWindow(cam, 1.0f, 0.5f);
        // Looking along -x from (1, 2, 3), y up: at = (-1, 0, 0), right = up x at = (0, 0, 1).
        Matrix* m = GetFrameMatrix(cam->frame);
        m->right = {0, 0, 1};
        m->up = {0, 1, 0};
        m->at = {-1, 0, 0};
        m->pos = {1, 2, 3};
    }
    void TearDown() override { DestroyCameraWithRasters(cam); }
    Camera* cam = nullptr;
};

TEST_F(SceneCameraTest, CentreRayIsTheAtAxisFromNearToFar) {
    V3 from, to;
    CameraPixelRay(cam, 100, 50, &from, &to);
    // Pixel (100, 50) is the middle of the raster, so x alone changes: 1 - 0.5 = 0.5 at the near
    // clip and 1 - 100 = -99 at the far one.
    ExpectNear(from, {0.5f, 2, 3});
    ExpectNear(to, {-99.0f, 2, 3});
}

TEST_F(SceneCameraTest, CornersSpanTheViewWindow) {
    V3 from, to;
    // Top-left pixel corner: the screen's left is the frame's right vector (+z), up is +y.
    CameraPixelRay(cam, 0, 0, &from, &to);
    // Clip distances are measured along the at axis, not along the ray. The corner direction (-1,
    // 0.5, 1) has length 1.5, so the far point lies 150 units from the camera although its depth
    // is 100.
    ExpectNear(to - V3{1, 2, 3}, V3{-1, 0.5f, 1} * 100.0f, 1e-3f);
    ExpectNear(from - V3{1, 2, 3}, V3{-1, 0.5f, 1} * 0.5f);
    // Bottom-right: toward -z and down.
    CameraPixelRay(cam, 200, 100, &from, &to);
    ExpectNear(to - V3{1, 2, 3}, V3{-1, -0.5f, -1} * 100.0f, 1e-3f);
}

TEST_F(SceneCameraTest, ParallelRaysKeepTheirDirection) {
    // With projection 2 the sideways offset no longer grows with depth. Pixel (0, 100) is the
    // bottom-left corner, so z = 3 + 1 = 4 and y = 2 - 0.5 = 1.5 at both ends.
    cam->projection = 2;
    V3 from, to;
    CameraPixelRay(cam, 0, 100, &from, &to);
    ExpectNear(from, {0.5f, 1.5f, 4});
    ExpectNear(to, {-99.0f, 1.5f, 4}, 1e-3f);
}

TEST_F(SceneCameraTest, RayFollowsParentFramesAndIgnoresScale) {
    Frame* parent = CreateFrame();
    AddChildFrame(parent, cam->frame);
    TranslateFrame(parent, {0, 10, 0}, CombineReplace);
    ScaleFrame(cam->frame, {2, 2, 2}, CombinePreConcat);
    V3 from, to;
    CameraPixelRay(cam, 100, 50, &from, &to);
    // The parent adds 10 to y, giving 12. Had the scale of 2 stretched the at axis, the near point
    // would be at x = 1 - 2 * 0.5 = 0 instead of 0.5.
    ExpectNear(from, {0.5f, 12, 3});
    // The camera's frame is detached before its parent goes, because TearDown still destroys the
    // camera through it.
    RemoveChildFrame(cam->frame);
    DestroyFrame(parent);
}

TEST_F(SceneCameraTest, CloneSharesRastersAndCopiesTheView) {
    Camera* copy = CloneCamera(cam);
    EXPECT_EQ(copy->raster, cam->raster);
    EXPECT_EQ(copy->zRaster, cam->zRaster);
    EXPECT_NE(copy->frame, cam->frame);
    EXPECT_EQ(copy->nearClip, 0.5f);
    EXPECT_EQ(copy->viewWindowY, 0.5f);
    V3 a, b, c, d;
    // An off-centre pixel depends on the matrix, the view window and the raster size together, so
    // a clone that missed one of them would give another ray.
    CameraPixelRay(cam, 30, 70, &a, &b);
    CameraPixelRay(copy, 30, 70, &c, &d);
    ExpectNear(a, c);
    ExpectNear(b, d);

    // SetObjectFrame copies the matrix only.
    Frame* f = CreateFrame();
    TranslateFrame(f, {5, 6, 7}, CombineReplace);
    SetObjectFrame(copy, f);
    EXPECT_EQ(GetFrameMatrix(copy->frame)->pos, (V3{5, 6, 7}));
    DestroyFrame(f);
    DestroyCameraWithRasters(copy); // the rasters stay with the source
    EXPECT_EQ(cam->raster->width, 200);
}

TEST_F(SceneCameraTest, ResizeKeepsTheAspect) {
    ResizeCamera(cam, 400, 300);
    EXPECT_EQ(cam->raster->width, 400);
    EXPECT_EQ(cam->zRaster->height, 300);
    // The horizontal half extent is 1.0, so the vertical one becomes 300 / 400 = 0.75 to match the
    // new raster.
    EXPECT_FLOAT_EQ(cam->viewWindowY, 0.75f);
    V3 from, to;
    CameraPixelRay(cam, 200, 150, &from, &to); // still the centre
    ExpectNear(from, {0.5f, 2, 3});
}

} // namespace
