#pragma once
// The framework's plain 3D object: one engine clump with a name, a scale, an optional physics
// body, a visibility flag and a debug drawing of its axes.

#include "platform/engine/core/Math.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/stream/Stream.h"

#include <cstdint>

namespace Physics {
struct Body;
}

class CGameClump {
public:
    static constexpr unsigned kNameSize = 32; // 31 characters and the terminator
    static constexpr float kModelScale = 0.002f;

    CGameClump() = default;
    // The engine clump is not destroyed here: owners call Release.
    virtual ~CGameClump() = default;
    CGameClump(const CGameClump&) = delete;
    CGameClump& operator=(const CGameClump&) = delete;

    // Writes the point into the frame's position.
    virtual void SetPosition(const Engine::V3& position);
    // Reads the first clump of a model file; false, with the message, when the file cannot be
    // opened or holds no readable clump.
    virtual bool Load(const char* fileName);
    // Draws the frame's axes and, when there is one, the bounding sphere's.
    virtual void RenderDebug();

    // Copies the name, cut to 31 characters; null gives "Noname". True.
    bool SetName(const char* text);
    const char* GetName() const { return name; }
    // Reads the clump of the chunk the stream was last positioned in; true when one was read.
    bool LoadFromStream(Engine::Stream* stream);
    // Leaves the level container when in its world, then destroys the engine clump. True.
    bool Release();

    Engine::Frame* GetFrame() const;
    Engine::Atomic* GetFirstAtomic() const;
    // The world-space bounding sphere of the last atomic; false without atomics.
    bool GetBoundingSphere(Engine::Sphere* sphere) const;
    uint8_t IsVisible() const { return visible; }
    // Stores the flag; the level container, when there is one, follows it.
    void SetVisible(uint8_t on);
    // Scales the frame by s * 0.002 before its current matrix; calls compound.
    void SetScale(float s);
    // Turns the object about the vertical axis, keeping its position and scale.
    void SetYaw(float degrees);

    char name[kNameSize] = "Noname";
    Engine::Clump* clump = nullptr;
    float scale = 1.0f;
    Engine::Im3DVertex debugVertices[36];
    int32_t physical = 0;
    uint8_t visible = 1;
    uint8_t inWorld = 0;
    Physics::Body* body = nullptr; // the physics body that moves the object, not owned

private:
    void DrawDebugVertices();
};
