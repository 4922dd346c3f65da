// Cameras and their rasters.
#include "platform/engine/scene/Scene.h"

namespace Engine {

// Zero sizes are accepted and only negative ones refused; CameraPixelRay allows for an empty
// raster.
Camera* CreateCameraWithRasters(int width, int height, bool zBuffer) {
    if (width < 0 || height < 0)
        return nullptr;
    Camera* c = new Camera();
    c->frame = CreateFrame();
    c->raster = new Raster();
    c->raster->kind = RasterCamera;
    c->raster->width = width;
    c->raster->height = height;
    if (zBuffer) {
        c->zRaster = new Raster();
        c->zRaster->kind = RasterZBuffer;
        c->zRaster->width = width;
        c->zRaster->height = height;
    }
    return c;
}

void DestroyCameraWithRasters(Camera* c) {
    if (!c)
        return;
    if (c->world)
        RemoveCameraFromWorld(c->world, c);
    DestroyFrame(c->frame);
    // A clone shares its source's rasters and has ownsRasters false, which avoids a double delete.
    // The source must therefore outlive any use of the clone's rasters.
    if (c->ownsRasters) {
        delete c->raster;
        delete c->zRaster;
    }
    delete c;
}

Camera* CloneCamera(const Camera* src) {
    if (!src)
        return nullptr;
    Camera* c = new Camera();
    c->frame = CreateFrame();
    // The clone gets its own frame, set to the source's world matrix, so it starts at the same
    // place but does not follow the source afterwards.
    if (src->frame)
        c->frame->modelling = GetFrameLTM(src->frame);
    c->raster = src->raster;
    c->zRaster = src->zRaster;
    c->ownsRasters = false;
    c->nearClip = src->nearClip;
    c->farClip = src->farClip;
    c->fogDistance = src->fogDistance;
    c->viewWindowX = src->viewWindowX;
    c->viewWindowY = src->viewWindowY;
    c->viewOffsetX = src->viewOffsetX;
    c->viewOffsetY = src->viewOffsetY;
    c->projection = src->projection;
    return c;
}

void SetCameraNearClip(Camera* c, float d) {
    if (c)
        c->nearClip = d;
}

void SetCameraFarClip(Camera* c, float d) {
    if (c)
        c->farClip = d;
}

void SetCameraViewWindow(Camera* c, float x, float y) {
    if (!c)
        return;
    c->viewWindowX = x;
    c->viewWindowY = y;
}

void SetObjectFrame(Camera* c, Frame* f) {
    if (!c || !f || !c->frame || c->frame == f)
        return;
    // Copies the pose of f once; the camera keeps its own frame and is not attached to f.
    c->frame->modelling = GetFrameLTM(f);
    MarkFrameDirty(c->frame);
}

void CameraPixelRay(const Camera* c, float x, float y, V3* from, V3* to) {
    if (!c)
        return;
    const Matrix m = c->frame ? GetFrameLTM(c->frame) : Matrix();
    // Normalised so that scale in the frame does not widen the view or move the clip distances.
    const V3 right = Normalize(m.right), up = Normalize(m.up), at = Normalize(m.at);
    // Screen coordinates in -1..1, x to the screen's right, y up.
    float sx = 0.0f, sy = 0.0f;
    if (c->raster && c->raster->width > 0 && c->raster->height > 0) {
        // On a 640 x 480 raster, pixel (480, 120) gives sx = 0.5 and sy = 0.5, and (320, 240)
        // gives 0, 0. Without a sized raster both stay 0 and the ray runs through the centre.
        sx = 2.0f * x / float(c->raster->width) - 1.0f;
        sy = 1.0f - 2.0f * y / float(c->raster->height);
    }
    // The frame's right vector points to the screen's left.
    const V3 across = right * (-sx * c->viewWindowX) + up * (sy * c->viewWindowY);
    V3 a, b;
    if (c->projection == 2) {
        a = m.pos + across + at * c->nearClip;
        b = m.pos + across + at * c->farClip;
    } else {
        // dir is left unnormalised: its part along at is 1, so scaling by a clip distance lands
        // exactly on that clip plane.
        const V3 dir = at + across;
        a = m.pos + dir * c->nearClip;
        b = m.pos + dir * c->farClip;
    }
    if (from)
        *from = a;
    if (to)
        *to = b;
}

void ResizeCamera(Camera* c, int width, int height) {
    if (!c || width <= 0 || height <= 0)
        return;
    for (Raster* r : {c->raster, c->zRaster}) {
        if (r) {
            r->width = width;
            r->height = height;
        }
    }
    // Keeps the horizontal view and fits the vertical one to the new shape: viewWindowX 0.5 at 640
    // x 480 gives 0.375.
    c->viewWindowY = c->viewWindowX * float(height) / float(width);
}

} // namespace Engine
