#pragma once
// The AI entity that follows a framework character, and the action set that drives one.
//
// Each AI frame CDefaultEntityClass copies its character's position, motion, heading, gun, eyes
// and health into the entity; when a brain asks, CDefaultActionClass turns its merged actions
// into the character's inputs (move mode, forward, lateral and turn axes, jump, aim and fire).
// Headings are degrees: yaw 0 faces +z, 90 faces +x.

#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Entity.h"

class CCharacter;

// a - 360 above 180, a + 360 below -180, else a (one step only).
float WrapAngle180(float a);

class CDefaultActionClass : public Zelm::CActionSet {
public:
    static Zelm::CActionSetClassInfo s_classInfo;
    static constexpr float kTurnLimit = 4.0f;
    static constexpr float kStartTurnInPlace = 45.0f; // degrees off the aim
    static constexpr float kStopTurnInPlace = 5.0f;
    static constexpr float kTurnInPlaceGain = 0.033333335f;
    static constexpr float kStandingTurnGain = 0.1f;
    static constexpr float kWalkingTurnGain = 0.05f;
    static constexpr float kWalkingForward = 0.75f;
    static constexpr float kAimDistance = 100.0f; // metres to the point aimed at

    // Null when the library allocator has no memory.
    static Zelm::CActionSet* Create();

    // The six actions, each marked set: rotate 0, speed 0, torso (0, 0), shoot (no fire,
    // direction 0), crouch off, jump off.
    CDefaultActionClass();

    const Zelm::CActionSetClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // Drives the character of a CDefaultEntityClass entity; any other entity is ignored.
    void Apply(Zelm::CEntity* entity) override;

    Zelm::CActionSpeed* speed = nullptr;
    Zelm::CActionRotate* rotate = nullptr;
    Zelm::CActionTorsoRotate* torso = nullptr;
    Zelm::CActionShoot* shoot = nullptr;
    Zelm::CActionCrouch* crouch = nullptr;
    Zelm::CActionJump* jump = nullptr;
    uint8_t turningInPlace = 0;
    float rememberedSpeed = 0.0f; // the last wanted speed, for one frame that wants none
};

class CDefaultEntityClass : public Zelm::CEntity {
public:
    static Zelm::CEntityClassInfo s_classInfo;
    static constexpr float kWidthFactor = 2.4f;
    static constexpr float kMaxSpeedFactor = 2.0f;
    static constexpr float kViewAngle = 90.0f;
    static constexpr float kViewRange = 60.0f; // metres

    // The factory: the host user data is the character. Null when the library allocator has no
    // memory.
    static Zelm::CEntity* Create(const char* name, void* character);

    // Without a name or a character the entity stays bare (no character, no attributes). Else
    // the character runs (move mode 1) and the seven attributes are made from it and its
    // profile.
    CDefaultEntityClass(const char* name, CCharacter* character);

    bool Initialize(const Zelm::CConfigNode*) override { return true; }
    const Zelm::CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // Copies the character's state; a motion direction without horizontal length keeps the last
    // heading.
    void Update() override;

    CCharacter* GetCharacter() const { return character; }

    CCharacter* character = nullptr;
    Zelm::CEntityMaxSpeed* maxSpeed = nullptr;
    Zelm::CEntityWidth* width = nullptr;
    Zelm::CEntityHeight* height = nullptr;
    Zelm::CEntityGunPosition* gunPosition = nullptr;
    Zelm::CEntityEyePosition* eyePosition = nullptr;
    Zelm::CEntityVisualAcuteness* visualAcuteness = nullptr;
    Zelm::CEntityHealth* health = nullptr;
};
