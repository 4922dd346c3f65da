#pragma once
// The physics models: the "Physics" section of config.xml (named sphere and box models with a
// display model, and instances of them placed in the level as physical clump objects), and the
// grabbing of a physical body with the mouse while left CTRL is held, with its arrow.

#include "framework/app/XmlSectionReader.h"
#include "platform/engine/core/Math.h"
#include "platform/engine/render/Render.h"
#include "platform/physics/Physics.h"

#include <cstdint>

class CGameClump;

// Body definitions of one sphere or box volume with friction slide, restitution bounce and full
// inertia.
Physics::BodyDefinition* CreateSphereBody(float radius, float mass, float slide, float bounce);
Physics::BodyDefinition* CreateBoxBody(float dx, float dy, float dz, float mass, float slide,
                                       float bounce);

class CPhysicsModels : public CXmlSectionReader {
public:
    static constexpr int kMaxModels = 32;
    static constexpr unsigned kFileSize = 256;
    static constexpr unsigned kNameSize = 64;
    // The pull: 200 per unit from the grabbed point to the pointer, at most 1000 in all.
    static constexpr float kPullPerUnit = 200.0f;
    static constexpr float kMaxPull = 1000.0f;
    static constexpr uint32_t kArrowColour = 0xE000A000u;

    static CPhysicsModels* GetInstance();
    static void ReleaseInstance();

    bool StartElement(const char* name, const char** attributes) override;
    bool EndElement(const char* name) override;

    // Once per frame unless paused: grabs the physical body under the pointer while left CTRL is
    // held and pulls it toward the pointer.
    void UpdateDrag(float dt);
    // The arrow from the grabbed point to the pointer, while dragging.
    void RenderDrag();
    // Forgets the body held.
    void ResetDrag();

    // The impulse that pulls grab toward pointer.
    static Engine::V3 DragImpulse(const Engine::V3& pointer, const Engine::V3& grab);

    struct Model {
        char clumpFile[kFileSize] = {};
        char name[kNameSize] = {};
        Physics::BodyDefinition* definition = nullptr; // owned until the end of "Instances"
    };

    Model models[kMaxModels];
    int32_t modelCount = 0;
    uint8_t inModels = 0;
    uint8_t inInstances = 0;
    uint8_t dragging = 0;
    Physics::Body* pickedBody = nullptr;
    CGameClump* pickedClump = nullptr;
    Engine::V3 grabPoint;
    Engine::V3 pointerPoint;
    Engine::V3 localGrabPoint;
    // "Dynamics not allocated" was shown.
    uint8_t dynamicsReported = 0;
    Engine::Im3DVertex arrow[24];

private:
    CPhysicsModels() = default;
    ~CPhysicsModels() override;
    CPhysicsModels(const CPhysicsModels&) = delete;
    CPhysicsModels& operator=(const CPhysicsModels&) = delete;

    bool ReadSphere(const char** attributes);
    bool ReadBox(const char** attributes);
    bool ReadInstance(const char** attributes);
    const Model* FindModel(const char* name) const;
    void ReleaseModels();
};
