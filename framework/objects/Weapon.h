#pragma once
// A character's weapon: while the trigger is held it fires a hit-scan shot every 0.15 s from the
// muzzle at the character's hand (node 35). The shot damages the first character it passes near
// or else pushes the physical body it hits; it leaves a tracer that flies along its path, flashes
// the muzzle-fire model and bursts an impact effect (ParticleSystem.h) where it hit.
//
// Shots are tested against characters and the level's ray test, which skips only the dynamic
// collision objects: a character behind a wall is hit through it.

#include "platform/engine/core/Math.h"
#include "platform/engine/render/Render.h"

#include <cstdint>

class CCharacter;
class CGameClump;
class CGameWorld;

// A tracer: a short arrow flying at 40 units per second along the shot until it has flown the
// shot's length.
class CProjectile {
public:
    static constexpr float kSpeed = 40.0f;
    static constexpr float kArrowLength = 0.25f;
    static constexpr float kArrowHalfWidth = 0.02f;
    static constexpr uint32_t kColour = 0xB0FFFFFFu;

    void Update(float dt);
    // 12 vertices, drawn with culling off and no texture.
    void Render();
    // The arrow's vertices, for Render.
    void BuildVertices(Engine::Im3DVertex out[12]) const;

    Engine::V3 position;
    Engine::V3 sideA;     // the first side axis
    Engine::V3 direction; // unit
    Engine::V3 sideB;     // the second side axis
    float length = 0.0f;
    float travelled = 0.0f;
    uint8_t active = 0;
};

class CWeapon {
public:
    static constexpr int kProjectiles = 32;
    static constexpr int kMuzzleNode = 35;
    static constexpr float kShotPeriod = 0.15f;
    static constexpr float kRange = 30.0f;
    static constexpr float kHitRadius = 0.85f;     // from a character's point 1.0 above its feet
    static constexpr float kCharacterHitHeight = 1.0f;
    static constexpr float kEyeHeight = 1.4f;       // the origin without muzzle aiming
    static constexpr float kAimCone = 0.9f;         // cosine: the target must lie within it
    static constexpr float kPushSpeed = 2.0f;
    static constexpr float kFlashRate = 10.0f;      // flash phases per second
    static constexpr float kFlashShown = 0.75f;     // the part of a phase the flash shows
    static constexpr const char* kFlashModel = "MODELS/FIRE.DFF";

    CWeapon();
    ~CWeapon() = default;
    CWeapon(const CWeapon&) = delete;
    CWeapon& operator=(const CWeapon&) = delete;

    // owner := the character; the flash clump is loaded and registered with the level
    // container; the impact rings are filled. Without the flash model (its message) the weapon
    // stays inert: Update does nothing.
    void Init(CCharacter* character);
    // Aim at the point (aim on) or not. A null point keeps the last target.
    void SetTarget(bool aim, const Engine::V3* point);
    // The muzzle from the owner's node 35: unit right, up and at; the position 0.05 up, 0.11
    // along at and 0.6 along right from the node. Shots leave along right. False (nothing
    // written) without an owner or node 35.
    bool GetMuzzleFrame(Engine::V3* position, Engine::V3* up, Engine::V3* at,
                        Engine::V3* right) const;
    void Update(float dt);
    void RenderProjectiles();
    // The flash clump leaves the level and is released (unless the level went first and took
    // it); this weapon lets go of the rings.
    void Release();

    CCharacter* owner = nullptr;
    uint8_t muzzleAiming = 1;
    uint8_t trigger = 0;
    float flashPhase = 0.0f;
    float fireTimer = 0.0f;
    CGameClump* flashClump = nullptr;
    uint8_t shotAllowed = 0;
    CProjectile projectiles[kProjectiles];
    uint8_t aimAtTarget = 0;
    Engine::V3 target;
    int32_t weaponNumber = 0;

private:
    void Fire(CProjectile* projectile);
    void UpdateFlash(float dt);
    void ParkFlash();
    bool m_ringsHeld = false;
    CGameWorld* m_flashLevel = nullptr; // the level container holding the flash clump
};

// Weapons made so far.
int32_t GetWeaponCount();
