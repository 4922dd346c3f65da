#pragma once
// The character motion controller: a physics sphere (the proxy) stands for the character in the
// level's physics world. Each update sets the sphere's velocity from the forward, lateral and
// turn rates, adds the level's stick forces and the velocity of a lift stood on, runs the jump
// states, and puts the owner's frame on the sphere. The level's physics step, which runs after
// the characters' updates, moves the sphere; the owner follows it at the next update.
//
// Jump states: 0 on the ground, 1 taking off (0.1 s), 2 in the air (at least 0.2 s, until the
// ground is touched again). A request is taken only in state 0.
//
// Bumpers throw characters: they give the jump velocity (SetJumpVelocity) and set the bumped
// flag. The level container's ground-contact check, after the physics step, turns a bumped flag
// into a jump request while the character stands (state 0) and clears it in any case, so the
// throw is an ordinary jump with a given velocity: it takes off at the next update and lands
// through the jump states.

#include "platform/engine/core/Math.h"

#include <cstdint>

class CGameClump;
namespace Physics {
struct Body;
struct BodyDefinition;
} // namespace Physics

// A definition of a sphere of the radius, mass 1 without turning, with the level's mobile slide
// as friction and its mobile bounce as restitution (the defaults without a level container).
Physics::BodyDefinition* CreateSphereBodyDefinition(float radius);

class CMotionController {
public:
    static constexpr const char* kProxyModel = "./Models/World.dff";
    static constexpr float kProxyRadius = 0.4f;       // times the scale; also the foot offset
    static constexpr float kGroundProbeDrop = 0.25f;  // the ground sphere's centre below P
    static constexpr float kGroundProbeRadius = 0.35f;
    static constexpr float kMovingEpsilon = 0.01f;    // |v.x| or |v.z| above it is moving
    static constexpr float kSteepNormalY = 0.5f;      // ground steeper than this gets stick
    static constexpr float kTakeOffTime = 0.1f;
    static constexpr float kMinAirTime = 0.2f;
    static constexpr float kJumpUpSpeed = 6.0f;
    static constexpr float kJumpMoveFactor = 1.5f;

    CMotionController() = default;
    virtual ~CMotionController() = default;
    CMotionController(const CMotionController&) = delete;
    CMotionController& operator=(const CMotionController&) = delete;

    // owner := the object moved; the proxy is made at the position. True (a character whose
    // proxy could not be made stays where it is: Update then only measures its speed).
    bool Init(CGameClump* owner, const Engine::V3& position);
    // The sphere body and its display clump at the position, registered with the level
    // container and its physics world. Null, with the proxy left null, when there is no level
    // container or physics world, or when the proxy's model cannot be loaded (its message).
    Physics::Body* CreateProxy(const Engine::V3& position);
    // Moves the proxy's body there (when there is one).
    void SetPosition(const Engine::V3& position);
    // The next take-off uses this velocity.
    void SetJumpVelocity(const Engine::V3& velocity);
    void Update(float dt);
    // After the level's physics step: a bumped flag becomes a jump request while the jump state
    // is 0, and is cleared.
    void CheckGroundContact();

    // The proxy's body, or null.
    Physics::Body* GetBody() const;

    float lastSpeed = 0.0f;              // |v| of the last update
    CGameClump* proxy = nullptr;         // the sphere's display clump; its body is the sphere
    float footOffset = 0.0f;             // the sphere's radius: the owner stands this far below
    float slideIntensity = 0.0f;         // profile settings, kept for the owner
    float slideCreaseYComponent = 0.0f;
    int32_t accuracy = 0;
    float gravity = 0.0f;
    float scale = 1.0f;                  // the level's scale at CreateProxy, then the profile's
    uint8_t jumpRequest = 0;             // set by the owner; cleared by every update
    int32_t jumpState = 0;               // 0 ground, 1 taking off, 2 in the air
    float jumpTimer = 0.0f;              // seconds in the current jump state
    uint8_t jumpVelocityGiven = 0;
    Engine::V3 jumpVelocity;
    float forwardSpeed = 0.0f;           // along the owner frame's at, units per second
    float lateralSpeed = 0.0f;           // along its right
    float turnRate = 0.0f;               // degrees per second about the vertical axis
    CGameClump* owner = nullptr;         // the animated object moved
    float sphereRadius[2] = {1.0f, 1.0f}; // the profile's sphereRadius, kept for the owner
    uint8_t bumped = 0;                  // set by bumpers; see CheckGroundContact
};
