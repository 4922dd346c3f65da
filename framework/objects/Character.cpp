/*
 * Turns input or outside requests into a character's movement, animation and weapon fire. Update
 * is the centre: it reads the input, picks either a gait by the axes or a four-way aim blend by
 * the target, plays the choice through the animator's command pool, runs motion and animation, and
 * then updates the weapon on the new pose. SetProfile has to come first, since without a profile
 * Update goes no further than dying and input. Requests and weapon targets last for one update.
 * Constructed characters also enter a global list, through which their ground contact is checked
 * together.
 */
#include "framework/objects/Character.h"

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/objects/CharacterProfile.h"
#include "framework/objects/Weapon.h"
#include "framework/view/Camera.h"
#include "platform/engine/scene/Frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using Engine::V3;

namespace {

CCharacter* g_characters[CCharacter::kMaxCharacters] = {};
int g_characterCount = 0;

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = 180.0f / kPi;
// The bounds of the angle table: pi/8, 3 pi/8, 5 pi/8, 7 pi/8.
constexpr float kAngle1 = 0.392699f;
constexpr float kAngle3 = 1.178097f;
constexpr float kAngle5 = 1.963495f;
constexpr float kAngle7 = 2.748893f;

// The aim kinds of a mode must stay consecutive in the enumeration, row by row with three columns
// each: row 1, column 2 is the first kind plus 5.
int AimKind(int mode, int row, int column) {
    const int first = mode == CCharacter::ModeIdleAim ? AnimIdleAimUpLeft : AnimCrouchAimUpLeft;
    return first + 3 * row + column;
}

// Rounding can push the dot product of two unit vectors just past 1, for which acos gives NaN.
float ClampUnit(float v) {
    return std::min(1.0f, std::max(-1.0f, v));
}

bool PickUnderPointer(V3* point) {
    CCamera* camera = Framework().camera;
    return camera && camera->Pick(point, nullptr, nullptr);
}

} // namespace

int GetCharacterCount() {
    return g_characterCount;
}

CCharacter* GetCharacter(int index) {
    return index >= 0 && index < g_characterCount ? g_characters[index] : nullptr;
}

void CheckCharactersGroundContact(float dt) {
    for (int i = 0; i < g_characterCount; ++i)
        g_characters[i]->CheckGroundContact(dt);
}

CCharacter::CCharacter() {
    if (g_characterCount < kMaxCharacters)
        g_characters[g_characterCount++] = this;
}

CCharacter::~CCharacter() {
    for (int i = 0; i < g_characterCount; ++i) {
        if (g_characters[i] != this)
            continue;
        // The later characters move down one place, which keeps the list dense and in order but
        // changes their indices.
        for (int k = i + 1; k < g_characterCount; ++k)
            g_characters[k - 1] = g_characters[k];
        g_characters[--g_characterCount] = nullptr;
        break;
    }
    if (weapon) {
        weapon->Release();
        delete weapon;
    }
}

void CCharacter::SetProfile(const char* profileName, const V3& start) {
    CCharacterProfile* p = FindCharacterProfile(profileName);
    if (!p) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "Can not find character profile definition '%.200s'\nplease check the "
                      "'Characters' section in your XML file",
                      profileName ? profileName : "");
        ShowError(text);
        return;
    }
    profile = p;
    CAnimatedObject::Load(p->clumpFile);
    CGameClump::SetScale(p->scale);
    Init(start);
    CMotionController::scale = p->scale;
    slideIntensity = p->slideIntensity;
    slideCreaseYComponent = p->slideCreaseYComponent;
    accuracy = p->accuracy;
    gravity = p->gravity;
    sphereRadius[0] = sphereRadius[1] = p->sphereRadius;
    if (weapon) {
        weapon->Release();
        delete weapon;
    }
    weapon = new CWeapon;
    weapon->Init(this);
}

// Both bases are told the position, while GetPosition reads the clump's frame alone.
void CCharacter::SetPosition(const V3& position) {
    CMotionController::SetPosition(position);
    CGameClump::SetPosition(position);
}

bool CCharacter::Release() {
    if (weapon) {
        weapon->Release();
        delete weapon;
        weapon = nullptr;
    }
    currentCommand = nullptr;
    return CAnimatedObject::Release();
}

float CCharacter::GetMoveSpeed() const {
    if (!profile)
        return 0.0f;
    if (moveMode == ModeWalk)
        return profile->forwardWalk;
    if (moveMode == ModeRun)
        return profile->forwardRun;
    return 0.0f;
}

void CCharacter::SetTarget(const V3& point) {
    if (weapon)
        weapon->SetTarget(true, &point);
    target = point;
}

void CCharacter::RequestFire() {
    fireRequest = 1;
}

bool CCharacter::GetGunFrame(V3* position, V3* up, V3* at, V3* right) const {
    return weapon && weapon->GetMuzzleFrame(position, up, at, right);
}

void CCharacter::RenderProjectiles() {
    if (weapon)
        weapon->RenderProjectiles();
}

void CCharacter::Damage() {
    health -= playerControlled ? 1.5f : 5.0f;
    if (health < 0.0f)
        health = 0.0f;
}

void CCharacter::CheckGroundContact(float) {
    CMotionController::CheckGroundContact();
}

V3 CCharacter::GetPosition() const {
    Engine::Frame* frame = GetFrame();
    return frame ? Engine::GetFrameMatrix(frame)->pos : V3();
}

const CAnimationCacheEntry* CCharacter::FirstAnimation() const {
    return currentCommand ? currentCommand->entries[0].animation : nullptr;
}

void CCharacter::UpdateDying(float dt) {
    if (health > 0.0f || dead)
        return;
    dyingProgress += dt * kDyingRate;
    const int n = int(dyingProgress);
    // The scale step is applied once per whole unit of progress, however long the frame: going
    // from 2.6 to 4.1 with two steps done, n is 4 and the loop runs twice.
    for (int i = dyingSteps; i < n; ++i)
        CGameClump::SetScale(kDyingScale);
    if (dyingProgress > 100.0f)
        dead = 1;
    dyingSteps = n;
}

void CCharacter::ReadInput(float* k) {
    *k = 1.0f;
    if (!playerControlled)
        return;
    CInputManager* input = CInputManager::GetInstance();
    lateralAxis = input->sideAxis;
    forwardAxis = input->forwardAxis;
    moveMode = input->rightShiftHeld ? ModeRun : ModeWalk;
    turnAxis = input->turnAxis;
    // Left shift overrides right shift, and the FPS camera mode below overrides both, so there the
    // player does not enter the aiming branch of Update.
    if (input->leftShiftHeld)
        moveMode = ModeIdleAim;
    fireRequest = input->spaceHeld ? 1 : 0;
    if (GetCameraMode() == CameraModeFps) {
        *k = 3.0f;
        fireRequest = input->leftButton ? 1 : 0;
        moveMode = ModeWalk;
    }
    if (input->insertLatch) {
        // Clearing the latch makes one press give one jump request.
        input->insertLatch = 0;
        jumpRequest = 1;
    }
}

void CCharacter::ChooseMove(float k, float s, Choice* c) const {
    const float f = forwardAxis, l = lateralAxis;
    const CCharacterProfile* p = profile;
    if (moveMode == ModeRun) {
        if (f <= kRunThreshold) {
            c->animation = p->GetAnimation(AnimIdle);
        } else {
            c->animation = p->GetAnimation(AnimRun);
            c->animationSpeed = 2.0f * std::fabs(f);
            c->forwardSpeed = f * s * kRunSpeed;
        }
        c->changed = c->animation != FirstAnimation();
        return;
    }
    if (moveMode != ModeWalk && moveMode != ModeAlert)
        return;
    const bool alert = moveMode == ModeAlert;
    if (f > -kStillAxis && f < kStillAxis && l > -kStillAxis && l < kStillAxis) {
        c->animation = p->GetAnimation(alert ? AnimAlertIdle : AnimIdle);
        c->changed = c->animation != FirstAnimation();
        return;
    }
    // The angle runs from the lateral axis: 0 is full positive lateral, pi/2 straight forward.
    // Each gait covers a 45 degree sector, so f = 1 and l = 0.2 give 1.373, between kAngle3 and
    // kAngle5: a plain walk whose small lateral part is dropped.
    const float angle = std::atan2(f, l);
    int kind;
    bool forwardMove = true, lateralMove = true;
    // This sector straddles the jump of atan2 from pi to -pi, hence the test at both ends.
    if (angle >= kAngle7 || angle < -kAngle7) {
        kind = alert ? AnimAlertStrafeLeft : AnimStrafeLeft;
        forwardMove = false;
    } else if (angle >= kAngle5) {
        kind = alert ? AnimAlertForwardRight : AnimForwardRight;
    } else if (angle >= kAngle3) {
        kind = alert ? AnimAlertWalk : AnimWalk;
        lateralMove = false;
    } else if (angle >= kAngle1) {
        kind = alert ? AnimAlertForwardLeft : AnimForwardLeft;
    } else if (angle >= -kAngle1) {
        kind = alert ? AnimAlertStrafeRight : AnimStrafeRight;
        forwardMove = false;
    } else if (angle >= -kAngle3) {
        kind = alert ? AnimAlertBackwardLeft : AnimBackwardLeft;
    } else if (angle >= -kAngle5) {
        kind = alert ? AnimAlertBackward : AnimBackward;
        lateralMove = false;
    } else {
        kind = alert ? AnimAlertBackwardRight : AnimBackwardRight;
    }
    c->animation = p->GetAnimation(kind);
    // Strafes play by the lateral axis, the other gaits by the forward axis.
    c->animationSpeed = forwardMove ? 2.0f * k * std::fabs(f) : 2.5f * k * std::fabs(l);
    c->forwardSpeed = forwardMove ? 2.0f * k * f * s : 0.0f;
    c->lateralSpeed = lateralMove ? 2.0f * k * l * s : 0.0f;
    // The playing animation is compared, not its speed, so a change of axis within one sector
    // alters the movement but starts no new command.
    c->changed = c->animation != FirstAnimation();
}

void CCharacter::Aim(float dt, float s, Choice* c) {
    const int mode = moveMode;
    if (playerControlled) {
        V3 point;
        if (PickUnderPointer(&point)) {
            if (weapon)
                weapon->SetTarget(true, &point);
            target = point;
        }
    }
    Engine::Frame* frame = GetFrame();
    bool fallback = !weapon || !frame;
    V3 d, at, right, up;
    if (!fallback) {
        const Engine::Matrix& m = *Engine::GetFrameMatrix(frame);
        const V3 eye = m.pos + V3(0.0f, s, 0.0f);
        at = Engine::Normalize(m.at);
        right = Engine::Normalize(m.right);
        up = m.up;
        d = Engine::Normalize(target - eye);
        // Both are unit vectors, so this compares the cosine of the angle off the facing
        // direction; a target too far off gets the plain front aim.
        fallback = Engine::Dot(at, d) <= kAimCone;
    }
    if (fallback) {
        c->animation = profile->GetAnimation(AimKind(mode, AimMiddle, AimFront));
        c->changed =
            !(c->animation == FirstAnimation() && currentCommand && currentCommand->count == 1);
        return;
    }

    const V3 h = Engine::Normalize(V3(d.x, 0.0f, d.z));
    float yaw = std::acos(ClampUnit(Engine::Dot(at, h))) * kDegrees;
    if (Engine::Dot(right, h) < 0.0f)
        yaw = -yaw;
    yaw = std::min(kAimLimit, std::max(-kAimLimit, yaw));
    // Removing the part along right leaves the direction in the plane of at and up, so pitch does
    // not depend on how far the target is to the side.
    const V3 p = Engine::Normalize(d - right * Engine::Dot(d, right));
    float pitch = std::acos(ClampUnit(Engine::Dot(at, p))) * kDegrees;
    if (Engine::Dot(up, p) < 0.0f)
        pitch = -pitch;
    pitch = std::min(kAimLimit, std::max(-kAimLimit, pitch));
    const float u = -yaw;

    // Keeping a and b off 0 and 1 keeps all four weights above zero. Play skips entries of weight
    // 0, whose poses would then keep their earlier animation.
    const float a = std::min(0.99f, std::max(0.01f, std::fabs(u) / kAimLimit));
    const float b = std::min(0.99f, std::max(0.01f, std::fabs(pitch) / kAimLimit));
    const bool toRight = u >= 0.0f, upward = pitch >= 0.0f;
    const int side = toRight ? AimRight : AimLeft;
    const int row = upward ? AimUp : AimDown;
    int kinds[4];
    float weights[4];
    kinds[0] = AimKind(mode, AimMiddle, side);
    kinds[1] = AimKind(mode, AimMiddle, AimFront);
    // The weights are written for UpdateSlot, where each pulls towards the other pose of its pair.
    // Half the limit sideways and a quarter up give a = 0.5 and b = 0.25, hence 0.125, 0.125,
    // 0.375 and 0.375: the result lies midway between front and side, a quarter of the way from
    // the middle row to the upper one.
    weights[0] = (1.0f - a) * b;
    weights[1] = a * b;
    if (toRight && upward) {
        kinds[2] = AimKind(mode, AimUp, AimFront);
        kinds[3] = AimKind(mode, AimUp, AimRight);
        weights[2] = a * (1.0f - b);
        weights[3] = (1.0f - a) * (1.0f - b);
    } else {
        // The other rows: the side aim, then the front aim.
        kinds[2] = AimKind(mode, row, side);
        kinds[3] = AimKind(mode, row, AimFront);
        weights[2] = (1.0f - a) * (1.0f - b);
        weights[3] = a * (1.0f - b);
    }
    const CAnimationCacheEntry* animations[4];
    for (int i = 0; i < 4; ++i)
        animations[i] = profile->GetAnimation(kinds[i]);

    // While the player's aim needs the same four animations, the playing command is re-weighted in
    // place, so the pose follows the pointer without a new command or cross-fade.
    if (playerControlled) {
        bool same = currentCommand && currentCommand->count == 4;
        for (int i = 0; same && i < 4; ++i)
            same = currentCommand->entries[i].animation == animations[i];
        if (same) {
            for (int i = 0; i < 4; ++i)
                currentCommand->entries[i].weight = weights[i];
            return;
        }
    } else {
        // Other characters get a whole new command, at most once per kAimRefresh, and the
        // cross-fade smooths the steps between.
        aimRefreshTimer += dt;
        if (aimRefreshTimer <= kAimRefresh)
            return;
    }
    CAnimationCommand* command = AllocateAnimationCommand(CAnimationCommand::kKind);
    if (!command)
        return;
    command->count = 4;
    for (int i = 0; i < 4; ++i) {
        command->entries[i].animation = animations[i];
        command->entries[i].weight = weights[i];
    }
    PlayCommand(command);
    if (!playerControlled)
        aimRefreshTimer = 0.0f;
}

bool CCharacter::PlayCommand(CAnimationCommand* command) {
    if (!CAnimator::Play(command)) {
        FreeAnimationCommand(command);
        return false;
    }
    MakeCurrent(command);
    return true;
}

void CCharacter::MakeCurrent(CAnimationCommand* command) {
    CAnimationCommand* old = currentCommand;
    currentCommand = command;
    // A command still in a slot is being played or faded out, and the animator will free it.
    // Others, such as the empty one made in Update or one that Play refused, are freed here. Call
    // this after Play, when the slots are up to date.
    if (old && old != slots[0].command && old != slots[1].command)
        FreeAnimationCommand(old);
}

void CCharacter::SwitchAnimation(const Choice& choice) {
    CAnimationCommand* command = AllocateAnimationCommand(CAnimationCommand::kKind);
    if (!command) {
        ShowError("No more animation command in animation command pool\n increase "
                  "MAX_ANIMATION_COMMANDS to \n(max characters in game) * 3");
        return;
    }
    if (!choice.animation)
        ShowError("Animation is missing in character profile\n please check your .ANM data");
    command->count = 1;
    command->loop = 1;
    command->speed = choice.animationSpeed;
    command->entries[0].animation = choice.animation;
    command->entries[0].weight = 1.0f;
    // A command without animation is refused by the animator, which goes on with the last one;
    // it still becomes current, so the same missing kind is not reported again.
    CAnimator::Play(command);
    MakeCurrent(command);
}

void CCharacter::Update(float dt) {
    UpdateDying(dt);
    float k = 1.0f;
    ReadInput(&k);
    if (dead) {
        forwardAxis = lateralAxis = turnAxis = 0.0f;
        fireRequest = 0;
        jumpRequest = 0;
    }
    if (!profile) {
        // Nothing to play, move or fire without a profile.
        fireRequest = jumpRequest = 0;
        return;
    }
    const float s = profile->scale;

    // An empty placeholder that is not played; MakeCurrent frees it when the first real command
    // replaces it. When the pool is used up it stays null.
    if (!currentCommand)
        currentCommand = AllocateAnimationCommand(CAnimationCommand::kKind);

    Choice choice;
    if (moveMode == ModeCrouchAim || moveMode == ModeIdleAim)
        Aim(dt, s, &choice);
    else
        ChooseMove(k, s, &choice);

    switchTimer += dt;
    // A choice made too soon after the last switch waits; it is worked out afresh on each update,
    // so it is played later only if still wanted. The timer restarts even when the pool is used
    // up, which spaces out the error messages.
    if (choice.changed && switchTimer > kSwitchDelay) {
        switchTimer = 0.0f;
        SwitchAnimation(choice);
    }

    if (jumpRequest)
        CMotionController::jumpRequest = 1;

    if (moveMode == ModeCrouchAim || moveMode == ModeIdleAim) {
        turnRate = forwardSpeed = lateralSpeed = 0.0f;
    } else {
        turnRate = turnAxis * kTurnUnit;
        forwardSpeed = choice.forwardSpeed;
        lateralSpeed = choice.lateralSpeed;
    }

    CAnimatedObject::Update(dt);

    if (weapon) {
        // FPS mode forces ModeWalk, which does not count as armed below, so the player's trigger
        // is set directly here.
        if (playerControlled && GetCameraMode() == CameraModeFps) {
            V3 point;
            if (PickUnderPointer(&point))
                weapon->SetTarget(true, &point);
            weapon->muzzleAiming = 0;
            weapon->trigger = fireRequest;
        } else {
            const bool armed =
                moveMode == ModeAlert || moveMode == ModeCrouchAim || moveMode == ModeIdleAim;
            weapon->trigger = armed ? fireRequest : 0;
        }
        weapon->Update(dt);
        // Muzzle aiming and target are put back after each weapon update, so a target must be set
        // again before the next one.
        weapon->muzzleAiming = 1;
        weapon->SetTarget(false, nullptr);
    }
    // Requests hold for one update: RequestFire has to be called again to keep firing.
    fireRequest = 0;
    jumpRequest = 0;
}
