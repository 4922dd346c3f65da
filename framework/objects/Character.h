#pragma once
// The framework's soldier: an animated object bound to a character profile, carrying a weapon,
// health, a move mode and three input axes. Each update turns the axes and the mode into the
// animation to play, the motion controller's speeds and the weapon's trigger. Every character is
// listed in one character list, in construction order.

#include "framework/objects/AnimatedObject.h"

#include <cstdint>

class CCharacterProfile;
class CWeapon;

class CCharacter : public CAnimatedObject {
public:
    static constexpr int kMaxCharacters = 256;

    enum MoveMode { ModeWalk = 0, ModeRun = 1, ModeAlert = 2, ModeCrouchAim = 3, ModeIdleAim = 4 };

    static constexpr float kTurnUnit = 200.0f;    // degrees per second of turn axis 1
    static constexpr float kSwitchDelay = 0.1f;   // seconds between animation switches
    static constexpr float kAimRefresh = 0.25f;   // for characters the player does not drive
    static constexpr float kAimCone = 0.72f;      // cosine: targets outside use the front aim
    static constexpr float kAimLimit = 45.0f;     // degrees of yaw and pitch the aims cover
    static constexpr float kStillAxis = 0.05f;    // both axes inside: standing
    static constexpr float kRunThreshold = 0.33f; // forward axis above it: running
    static constexpr float kRunSpeed = 9.0f;      // per unit of forward axis and scale
    static constexpr float kDyingRate = 200.0f;   // progress per second; dead above 100
    static constexpr float kDyingScale = 490.0f;  // SetScale step: the model shrinks by 0.98

    // Appended to the character list when it has room.
    CCharacter();
    // Leaves the character list.
    ~CCharacter() override;

    // The motion controller's body, then the frame.
    void SetPosition(const Engine::V3& position) override;
    void Update(float dt) override;
    // The weapon released and deleted, then the animated object's release. True.
    bool Release() override;
    // Binds the profile of that name: its model loaded and scaled, the proxy made at the start,
    // the dynamics handed to the motion controller, the weapon made. Without such a profile
    // only the message: the character stays without profile, weapon or proxy.
    virtual void SetProfile(const char* profileName, const Engine::V3& start);

    // The profile's walk speed in mode 0, its run speed in mode 1, else 0.
    float GetMoveSpeed() const;
    // Aims the weapon at the point.
    void SetTarget(const Engine::V3& point);
    void RequestFire();
    // The weapon's muzzle; false without a weapon (or a skeleton).
    bool GetGunFrame(Engine::V3* position, Engine::V3* up, Engine::V3* at, Engine::V3* right) const;
    void RenderProjectiles();
    // A hit: 1.5 off the player's health, 5.0 off the others'; never below 0.
    void Damage();
    // After the level's physics step (see CMotionController::CheckGroundContact).
    void CheckGroundContact(float dt);
    // The frame's position (the feet), or the origin without a model.
    Engine::V3 GetPosition() const;

    float switchTimer = 1000.0f;
    uint8_t playerControlled = 1;
    CCharacterProfile* profile = nullptr;
    float forwardAxis = 0.0f;
    float lateralAxis = 0.0f;
    float turnAxis = 0.0f;
    int32_t moveMode = ModeWalk;
    CAnimationCommand* currentCommand = nullptr;
    float health = 100.0f;
    uint8_t dead = 0;
    int32_t dyingSteps = 0;
    float dyingProgress = 0.0f;
    CWeapon* weapon = nullptr;
    uint8_t fireRequest = 0;
    Engine::V3 target;
    float aimRefreshTimer = 0.0f;
    uint8_t jumpRequest = 0;

private:
    struct Choice {
        const CAnimationCacheEntry* animation = nullptr;
        bool changed = false;
        float animationSpeed = 1.0f;
        float forwardSpeed = 0.0f;
        float lateralSpeed = 0.0f;
    };
    void UpdateDying(float dt);
    void ReadInput(float* k);
    void ChooseMove(float k, float s, Choice* choice) const;
    void Aim(float dt, float s, Choice* choice);
    void SwitchAnimation(const Choice& choice);
    // Plays the command and makes it current; a command the animator refuses goes back to the
    // pool, and so does a current command the animator does not hold.
    bool PlayCommand(CAnimationCommand* command);
    // The command becomes current; the previous current command goes back to the pool unless
    // the animator holds it.
    void MakeCurrent(CAnimationCommand* command);
    const CAnimationCacheEntry* FirstAnimation() const;
};

// The character list.
int GetCharacterCount();
CCharacter* GetCharacter(int index);
// The ground-contact check of every listed character, after the level's physics step.
void CheckCharactersGroundContact(float dt);
