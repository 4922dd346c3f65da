/*
 * Links framework characters to the AI library in both directions. CDefaultEntityClass::Update
 * copies a character's state into the entity and its attributes, and CDefaultActionClass::Apply
 * writes the wanted actions back into the same character's move mode, axes, target and fire
 * request. The two depend on each other: Apply steers by the orientation that Update last stored,
 * and Update derives speed and heading from the axes that Apply last set. Attributes and actions
 * that could not be created stay null, and both paths step around them.
 */
#include "demo/DefaultClasses.h"

#include "framework/objects/Character.h"
#include "framework/objects/CharacterProfile.h"
#include "platform/engine/scene/Frame.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/World.h"

#include <cmath>

using namespace Zelm;

namespace {

float ClampTurn(float turn) {
    const float limit = CDefaultActionClass::kTurnLimit;
    return turn > limit ? limit : turn < -limit ? -limit : turn;
}

// The yaw of a direction; a direction without length has no heading of its own and keeps the
// last one.
float YawOf(const CVector3& direction, float lastYaw) {
    // Written as a negated comparison so that a NaN length also falls back to the last yaw.
    if (!(direction.SquaredLength() > 0.0f))
        return lastYaw;
    const float yaw = DirectionToAngles(direction).y;
    return std::isfinite(yaw) ? yaw : lastYaw;
}

// An entity that is not in a world yet uses the current world's scale.
float OneMeterOf(const CEntity* entity) {
    return entity->GetWorld() ? GetWorldOneMeter(entity->GetWorld()) : GetCurrentWorldOneMeter();
}

// Without a frame the identity matrix stands in, which faces +z, yaw 0.
Engine::Matrix FrameOf(const CCharacter* character) {
    const Engine::Frame* frame = character->GetFrame();
    return frame ? Engine::GetFrameLTM(frame) : Engine::IdentityMatrix();
}

CVector3 ToVector(const Engine::V3& v) {
    return CVector3(v.x, v.y, v.z);
}

Engine::V3 ToV3(const CVector3& v) {
    return {v.x, v.y, v.z};
}

CActionSet* CreateDefaultActionSet() {
    return CDefaultActionClass::Create();
}

} // namespace

// Gives the short way round between two yaws: 170 - (-170) = 340 becomes -20. One step is enough
// for the difference of two yaws within 180 either way; 700 would come out as 340, still out of
// range.
float WrapAngle180(float a) {
    if (a > 180.0f)
        return a - 360.0f;
    if (a < -180.0f)
        return a + 360.0f;
    return a;
}

// ---- The action set ----------------------------------------------------------------------------

CActionSetClassInfo CDefaultActionClass::s_classInfo("CDefaultActionClass", CreateDefaultActionSet);

CActionSet* CDefaultActionClass::Create() {
    return new CDefaultActionClass;
}

CDefaultActionClass::CDefaultActionClass() {
    // Each creation may fail. The action then stays null, which Apply treats like one that is not
    // set.
    if ((rotate = CActionSet::Create<CActionRotate>()))
        rotate->Set(0.0f);
    if ((speed = CActionSet::Create<CActionSpeed>()))
        speed->Set(0.0f);
    if ((torso = CActionSet::Create<CActionTorsoRotate>()))
        torso->Set(0.0f, 0.0f);
    if ((shoot = CActionSet::Create<CActionShoot>()))
        shoot->Set(CVector3(0.0f, 0.0f, 0.0f), false);
    if ((crouch = CActionSet::Create<CActionCrouch>()))
        crouch->Set(false);
    if ((jump = CActionSet::Create<CActionJump>()))
        jump->Set(false);
}

void CDefaultActionClass::Apply(CEntity* entity) {
    // The class check has to come before the cast to CDefaultEntityClass, which does not check
    // anything itself.
    if (!entity || !IsKindOf(entity->GetClassInfo(), &CDefaultEntityClass::s_classInfo))
        return;
    CCharacter* c = static_cast<CDefaultEntityClass*>(entity)->GetCharacter();
    if (!c)
        return;

    float s = speed && speed->isSet ? speed->value : 0.0f;
    // Bridges a single frame without a wanted speed, so the character does not stop and start
    // again. Wanted speeds 1, 0, 0 give 1, 1, 0: the second frame uses up the remembered value and
    // the third really stands.
    if (rememberedSpeed > 0.0f && s == 0.0f) {
        s = rememberedSpeed;
        rememberedSpeed = 0.0f;
    } else {
        rememberedSpeed = s;
    }
    c->moveMode = CCharacter::ModeRun;
    // Done ahead of the branches below, whose early returns would otherwise skip the jump.
    if (jump && jump->isSet && jump->value)
        c->jumpRequest = 1;

    const float h = entity->GetOrientation().y;
    // Without a set rotation the current heading is the wanted one, so the turn error is 0.
    const float wanted = rotate && rotate->isSet ? rotate->yaw : h;
    const bool shootSet = shoot && shoot->isSet;
    const bool fire = shoot && shoot->fire;
    // Reads shoot without a test. Both calls are behind shootSet or fire, which are true only when
    // shoot exists. The distance is converted to world units: with one metre equal to 2 units the
    // point lies 200 units along a direction of length 1.
    auto aim = [&]() {
        const CVector3 point =
            entity->GetPosition() + (kAimDistance * OneMeterOf(entity)) * shoot->direction;
        c->SetTarget(ToV3(point));
    };

    if (s == 0.0f) {
        if (shootSet) {
            const float a = YawOf(shoot->direction, h);
            const float error = WrapAngle180(a - h);
            const float e = std::fabs(error);
            bool turn = false;
            // Two thresholds keep the turn from flickering. An error of 50 degrees starts it, it
            // goes on through 20, and it ends below 5; a standing character that is not already
            // turning aims at 20 degrees without turning its body.
            if (turningInPlace) {
                if (e < kStopTurnInPlace)
                    turningInPlace = 0;
                else if (e > kStopTurnInPlace)
                    turn = true;
            }
            if (e > kStartTurnInPlace)
                turn = true;
            if (turn) {
                c->moveMode = CCharacter::ModeAlert;
                // An error of 90 degrees gives a turn of 3; from about 120 on the limit of 4
                // holds. Aiming and firing wait until the turn is done.
                c->turnAxis = ClampTurn(error * kTurnInPlaceGain);
                c->forwardAxis = 0.0f;
                c->lateralAxis = 0.0f;
                turningInPlace = 1;
                return;
            }
            c->moveMode = crouch && crouch->isSet && crouch->value ? CCharacter::ModeCrouchAim
                                                                   : CCharacter::ModeIdleAim;
            // The target is set before the fire request, so the shot is asked for with this
            // frame's aim.
            aim();
            if (fire)
                c->RequestFire();
            return;
        }
        c->moveMode = CCharacter::ModeWalk;
        c->forwardAxis = 0.0f;
        c->lateralAxis = 0.0f;
        // Reaches the limit of 4 at an error of 40 degrees.
        c->turnAxis = ClampTurn(WrapAngle180(wanted - h) * kStandingTurnGain);
        return;
    }

    c->moveMode = CCharacter::ModeWalk;
    if (torso && torso->isSet) {
        const float t = torso->yaw;
        // The body's yaw comes from the frame, not from h. Update stores the direction of motion
        // as the orientation, which differs from the body's facing while the character moves
        // sideways.
        const float b = YawOf(ToVector(FrameOf(c).at), h);
        c->turnAxis = ClampTurn(WrapAngle180(t - b) * kStandingTurnGain);
        // The walking direction relative to the torso, in radians (degrees / 180 * pi). With torso
        // 0 and wanted 90 the forward axis is about 0 and the lateral one 0.75, a pure sidestep.
        const float g = WrapAngle180(wanted - t) * 0.0055555557f * 3.141592f;
        const CVector3 d = NormalizeVector(CVector3(std::cos(g), std::sin(g), 0.0f));
        c->forwardAxis = kWalkingForward * d.x;
        c->lateralAxis = kWalkingForward * d.y;
        if (fire) {
            c->moveMode = CCharacter::ModeAlert;
            aim();
            c->RequestFire();
        }
        return;
    }
    // The speed value only decides between standing and moving; the forward axis is the same for
    // each non-zero speed.
    c->forwardAxis = kWalkingForward;
    c->lateralAxis = 0.0f;
    c->turnAxis = ClampTurn(WrapAngle180(wanted - h) * kWalkingTurnGain);
}

// ---- The entity --------------------------------------------------------------------------------

CEntityClassInfo CDefaultEntityClass::s_classInfo("CDefaultEntityClass",
                                                  CDefaultEntityClass::Create);

// The pointer must have started as a CCharacter pointer, since the cast from void cannot check it.
CEntity* CDefaultEntityClass::Create(const char* name, void* character) {
    return new CDefaultEntityClass(name, static_cast<CCharacter*>(character));
}

CDefaultEntityClass::CDefaultEntityClass(const char* name, CCharacter* c) : CEntity(name, c) {
    if (!name || !c)
        return;
    character = c;
    c->moveMode = CCharacter::ModeRun;
    const CCharacterProfile* profile = c->profile;
    if ((maxSpeed = CreateAttribute<CEntityMaxSpeed>()))
        maxSpeed->value = kMaxSpeedFactor * c->GetMoveSpeed();
    // The attribute is created before the profile is tested, so a character without a profile
    // still has it, with its default value.
    if ((width = CreateAttribute<CEntityWidth>()) && profile)
        width->value = kWidthFactor * profile->width;
    if ((height = CreateAttribute<CEntityHeight>()) && profile)
        height->value = profile->height;
    gunPosition = CreateAttribute<CEntityGunPosition>();
    eyePosition = CreateAttribute<CEntityEyePosition>();
    if ((visualAcuteness = CreateAttribute<CEntityVisualAcuteness>())) {
        visualAcuteness->SetAngle(kViewAngle);
        // Uses the current world's scale, because the entity is still being built. Converts metres
        // to world units.
        const float range = kViewRange * GetCurrentWorldOneMeter();
        visualAcuteness->range = range > 0.0f ? range : 0.0f;
    }
    if ((health = CreateAttribute<CEntityHealth>())) {
        health->current = int32_t(c->health);
        // The health at creation becomes the maximum; Update changes only the current value.
        health->maximum = int32_t(c->health);
    }
}

void CDefaultEntityClass::Update() {
    CCharacter* c = character;
    if (!c)
        return;
    // The entity sits half a height above the character's position and the eyes another half above
    // that: at height 1.8 these are 0.9 and 1.8. Without a profile both fall on the character's
    // position.
    const float halfHeight = c->profile ? 0.5f * c->profile->height : 0.0f;
    const CVector3 position = ToVector(c->GetPosition()) + CVector3(0.0f, halfHeight, 0.0f);
    SetPosition(position);

    float f = c->forwardAxis, l = c->lateralAxis;
    // Taken before f is replaced below, or a standing character would report a speed. Axes 0.75
    // and 0 with move speed 4 give 3.
    SetSpeed(std::sqrt(f * f + l * l) * c->GetMoveSpeed());
    // A standing character has no motion direction, so its facing is used instead.
    if (f == 0.0f && l == 0.0f)
        f = 1.0f;
    const Engine::Matrix m = FrameOf(c);
    Engine::V3 d = m.at * f + m.right * l;
    // Flattened, so a slope or a tilted frame does not alter the heading.
    d.y = 0.0f;
    const float length = Engine::Length(d);
    // A frame looking straight up or down has no heading: the last one stays.
    if (length > 0.0f && std::isfinite(length)) {
        const CVector3 direction = ToVector(d * (1.0f / length));
        SetDirection(direction);
        const CVector3 angles = DirectionToAngles(direction);
        SetOrientation(CVector3(angles.x, angles.y, 0.0f));
    }

    const CVector3 eye = position + CVector3(0.0f, halfHeight, 0.0f);
    if (gunPosition) {
        Engine::V3 muzzle, up, at, right;
        // Without a weapon the gun is held at the eyes.
        gunPosition->value = c->GetGunFrame(&muzzle, &up, &at, &right) ? ToVector(muzzle) : eye;
    }
    if (health)
        health->current = int32_t(c->health);
    if (eyePosition)
        eyePosition->value = eye;
}
