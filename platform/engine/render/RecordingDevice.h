#pragma once
// The recording backend: keeps every call in order, each draw with copies of its vertices and
// indices, its matrix and the render states at the moment of the draw, so that tests see what
// is drawn without a GPU. It draws nothing and has no pixels to read. Clear() forgets the calls.

#include "platform/engine/render/Device.h"

#include <vector>

namespace Engine {

struct RecordedCall {
    enum Kind { ClearCamera, BeginCamera, EndCamera, Present, Draw3D, Draw2D, DrawGeometry };
    Kind kind = Draw3D;
    Camera* camera = nullptr;      // camera calls; draws: the camera in update (or null)
    Rgba colour;                   // ClearCamera
    int flags = 0;                 // ClearCamera
    int primitive = 0;             // Draw3D, Draw2D
    std::vector<Im3DVertex> vertices3D;
    std::vector<Im2DVertex> vertices2D;
    std::vector<uint16_t> indices; // empty when the draw was not indexed
    Matrix matrix;                 // Draw3D: the batch matrix; DrawGeometry: the world matrix
    Geometry* geometry = nullptr;  // DrawGeometry
    LightSet lights;               // DrawGeometry
    std::vector<Matrix> palette;   // DrawGeometry, when skinned
    RenderStates states{};         // at the time of the call
};

class RecordingDevice : public RenderDevice {
public:
    const std::vector<RecordedCall>& Calls() const { return calls_; }
    // The draws only (3D, 2D and geometry), in order.
    std::vector<const RecordedCall*> Draws() const;
    void Clear() { calls_.clear(); }

    bool DrawImmediate3D(int primitive, const Im3DVertex* vertices, int count,
                         const uint16_t* indices, int indexCount, const Matrix& ltm) override;
    bool DrawImmediate2D(int primitive, const Im2DVertex* vertices, int count,
                         const uint16_t* indices, int indexCount) override;
    bool DrawGeometry(const GeometryDraw& draw) override;
    bool Clear(Camera* camera, Rgba colour, int flags) override;
    bool BeginCamera(Camera* camera) override;
    bool EndCamera(Camera* camera) override;
    bool Present(Camera* camera) override;
    bool ReadPixels(int* width, int* height, std::vector<uint8_t>* rgba) override;

private:
    RecordedCall& Add(RecordedCall::Kind kind, Camera* camera);

    std::vector<RecordedCall> calls_;
    Camera* inUpdate_ = nullptr;
};

} // namespace Engine
