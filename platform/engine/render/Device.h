#pragma once
// The backend interface behind Render.h: a device keeps the render states and draws immediate 3D
// and 2D primitives and geometry, clears, begins and ends camera updates, presents and reads the
// finished frame back. Render.cpp checks the arguments (counts, indices in range) before they
// reach a device, so a device may take them as valid.
//
// Two devices: GLDevice (OpenGL 3.3 core) and RecordingDevice (keeps every call, for tests).

#include "platform/engine/core/Math.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Engine {

using RenderStates = std::array<intptr_t, kRenderStateSlots>;
// The states a device starts with (see Render.h).
RenderStates DefaultRenderStates();

// The lights in effect for a draw, in world space.
struct LightSet {
    static constexpr int kMaxDirectional = 8;
    float ambient[3] = {0, 0, 0}; // the sum of the ambient lights
    int count = 0;                // directional lights
    V3 direction[kMaxDirectional]; // the way each shines (unit)
    float colour[kMaxDirectional][3] = {};
};
// The lights of a world: ambient colours summed, the first 8 directional lights along their
// frame's at vector. A null world gives no light.
LightSet GatherLights(const World* world);

// One geometry draw: the geometry in world space through `world`, lit by `lights`, with an
// optional skinning palette (one matrix per hierarchy node, bone to world space).
struct GeometryDraw {
    Geometry* geometry = nullptr;
    Matrix world;
    LightSet lights;
    const Matrix* palette = nullptr;
    int paletteCount = 0;
};

class RenderDevice {
public:
    RenderDevice();
    virtual ~RenderDevice() = default;
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // States outside 0 .. kRenderStateSlots - 1 are ignored (Get answers 0).
    void SetState(int state, intptr_t value);
    intptr_t GetState(int state) const;
    const RenderStates& States() const { return states_; }
    void ResetStates() { states_ = DefaultRenderStates(); }

    // Vertices and indices are valid for the call only.
    virtual bool DrawImmediate3D(int primitive, const Im3DVertex* vertices, int count,
                                 const uint16_t* indices, int indexCount, const Matrix& ltm) = 0;
    virtual bool DrawImmediate2D(int primitive, const Im2DVertex* vertices, int count,
                                 const uint16_t* indices, int indexCount) = 0;
    virtual bool DrawGeometry(const GeometryDraw& draw) = 0;

    virtual bool Clear(Camera* camera, Rgba colour, int flags) = 0;
    virtual bool BeginCamera(Camera* camera) = 0;
    virtual bool EndCamera(Camera* camera) = 0;
    virtual bool Present(Camera* camera) = 0;
    virtual bool ReadPixels(int* width, int* height, std::vector<uint8_t>* rgba) = 0;

private:
    RenderStates states_;
};

// The provider set with SetSkinPaletteProvider, or null.
SkinPaletteProvider GetSkinPaletteProvider();

} // namespace Engine
