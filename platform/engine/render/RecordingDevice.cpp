/*
 * Turns device calls into entries of one list, calls_, whose order is the call order. The drawing,
 * clearing, camera and present overrides go through Add, which fills in the common fields, then
 * copy their own arguments into the new entry. BeginCamera and EndCamera also keep inUpdate_, the
 * camera stamped on the draws made between them.
 */
#include "platform/engine/render/RecordingDevice.h"

namespace Engine {

// The pointers aim into calls_, so they hold only until the next recorded call, which may move the
// entries, or until Clear() empties the list.
std::vector<const RecordedCall*> RecordingDevice::Draws() const {
    std::vector<const RecordedCall*> out;
    for (const RecordedCall& c : calls_)
        if (c.kind == RecordedCall::Draw3D || c.kind == RecordedCall::Draw2D ||
            c.kind == RecordedCall::DrawGeometry)
            out.push_back(&c);
    return out;
}

// The reference is good only until the next Add, since growth can move the entries.
RecordedCall& RecordingDevice::Add(RecordedCall::Kind kind, Camera* camera) {
    calls_.emplace_back();
    RecordedCall& c = calls_.back();
    c.kind = kind;
    c.camera = camera;
    c.states = States();
    return c;
}

bool RecordingDevice::DrawImmediate3D(int primitive, const Im3DVertex* vertices, int count,
                                      const uint16_t* indices, int indexCount, const Matrix& ltm) {
    RecordedCall& c = Add(RecordedCall::Draw3D, inUpdate_);
    c.primitive = primitive;
    c.vertices3D.assign(vertices, vertices + count);
    if (indices)
        c.indices.assign(indices, indices + indexCount);
    c.matrix = ltm;
    return true;
}

bool RecordingDevice::DrawImmediate2D(int primitive, const Im2DVertex* vertices, int count,
                                      const uint16_t* indices, int indexCount) {
    RecordedCall& c = Add(RecordedCall::Draw2D, inUpdate_);
    c.primitive = primitive;
    c.vertices2D.assign(vertices, vertices + count);
    if (indices)
        c.indices.assign(indices, indices + indexCount);
    return true;
}

bool RecordingDevice::DrawGeometry(const GeometryDraw& draw) {
    RecordedCall& c = Add(RecordedCall::DrawGeometry, inUpdate_);
    c.geometry = draw.geometry;
    c.matrix = draw.world;
    c.lights = draw.lights;
    // The geometry stays a bare pointer, but the palette is copied because DrawAtomic passes a
    // local vector that dies after the call.
    if (draw.palette)
        c.palette.assign(draw.palette, draw.palette + draw.paletteCount);
    return true;
}

bool RecordingDevice::Clear(Camera* camera, Rgba colour, int flags) {
    RecordedCall& c = Add(RecordedCall::ClearCamera, camera);
    c.colour = colour;
    c.flags = flags;
    return true;
}

bool RecordingDevice::BeginCamera(Camera* camera) {
    Add(RecordedCall::BeginCamera, camera);
    inUpdate_ = camera;
    return true;
}

bool RecordingDevice::EndCamera(Camera* camera) {
    Add(RecordedCall::EndCamera, camera);
    inUpdate_ = nullptr;
    return true;
}

bool RecordingDevice::Present(Camera* camera) {
    Add(RecordedCall::Present, camera);
    return true;
}

bool RecordingDevice::ReadPixels(int*, int*, std::vector<uint8_t>*) {
    return false;
}

} // namespace Engine
