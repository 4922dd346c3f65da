/*
 * Moves a character by means of a sphere in the physics world. Each update turns the owner's
 * forward and lateral speeds into a velocity along the owner's own axes, gives it to the sphere's
 * body, and copies the sphere's position back to the owner, lowered to the feet. The sphere thus
 * decides where the character is, and the owner's frame which way it faces. A jump passes through
 * three states: 0 on the ground, 1 driven take-off, 2 in the air until the ground is felt again.
 * CheckGroundContact turns a recorded bump into a jump request for the next update.
 */
#include "framework/objects/MotionController.h"

#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/objects/GameClump.h"
#include "framework/physics/PhysicsMeshes.h"
#include "platform/engine/scene/Frame.h"
#include "platform/physics/Physics.h"

#include <cstdio>

using Engine::V3;

// The caller owns the definition and must release it once the body is made, as CreateProxy does.
// The volume belongs to the definition and is not released separately.
Physics::BodyDefinition* CreateSphereBodyDefinition(float radius) {
    Physics::BodyDefinition* definition = Physics::CreateBodyDefinition();
    Physics::Volume* volume = Physics::GetBodyDefinitionVolume(definition);
    Physics::InitSphereVolume(volume, radius);
    Physics::SetBodyMass(definition, 1.0f, 0);
    // The level's defaults when there is no level container.
    const CGameWorld* world = Framework().world;
    Physics::SetVolumeFriction(volume, world ? world->mobileSlide : 1.0f);
    Physics::SetVolumeRestitution(volume, world ? world->mobileBounce : 0.0f);
    return definition;
}

// True even when no proxy could be made; GetBody tells whether there is a body to move.
bool CMotionController::Init(CGameClump* object, const V3& position) {
    owner = object;
    CreateProxy(position);
    return true;
}

Physics::Body* CMotionController::CreateProxy(const V3& position) {
    CGameWorld* world = Framework().world;
    if (!world || !world->physicsWorld)
        return nullptr;
    const float s = world->scale;
    scale = s;
    // The distance from the sphere's centre down to the feet; Update subtracts it when placing the
    // owner.
    footOffset = kProxyRadius * s;

    CGameClump* clump = new CGameClump();
    clump->SetName(nullptr);
    Engine::Atomic* atomic = nullptr;
    if (clump->Load(kProxyModel)) {
        // A failed Load has shown its own message, so this one is for a clump that was read but
        // has no atomic.
        atomic = clump->GetFirstAtomic();
        if (!atomic) {
            char message[512];
            std::snprintf(message, sizeof message,
                          "Can not load clump in file %s\n please check your data", kProxyModel);
            ShowError(message);
        }
    }
    if (!atomic) {
        // Without its sphere the character stays where it is.
        clump->Release();
        delete clump;
        return nullptr;
    }
    clump->SetScale(1.0f);

    Physics::BodyDefinition* definition = CreateSphereBodyDefinition(kProxyRadius * s);
    Physics::Body* body = Physics::CreateBodyObject(definition);
    // The atomic and the clump share one new frame, so when the body moves the atomic, the frame
    // that Update reads through the clump moves with it.
    Engine::Frame* frame = Engine::CreateFrame();
    Engine::SetAtomicFrame(atomic, frame);
    Engine::SetClumpFrame(clump->clump, frame);
    Physics::BindBodyToAtomic(atomic, body);
    clump->body = body;
    world->AddClump(clump);
    if (!Physics::AddPhysicsBody(Physics::GetPhysicsContext(world->physicsWorld), body, -1,
                                 Physics::PhysicsBodyEnabled | Physics::PhysicsBodyActive |
                                     Physics::PhysicsBodyMayRest)) {
        // Every slot of the physics world is taken: the sphere stays a shape that never moves.
        Physics::BindBodyToAtomic(atomic, nullptr);
        Physics::DestroyBodyObject(body);
        clump->body = body = nullptr;
        Engine::TranslateFrame(frame, position, Engine::CombineReplace);
    }
    SetBodyPosition(body, position.x, position.y, position.z);
    Physics::ReleaseBodyDefinition(definition);
    // Set only at the end, so a failed model leaves proxy null, while a refused body leaves a
    // proxy whose body is null. Both return null, and Update tests for each.
    proxy = clump;
    return body;
}

Physics::Body* CMotionController::GetBody() const { return proxy ? proxy->body : nullptr; }

// Moves the body alone; the owner's frame follows in the next Update.
void CMotionController::SetPosition(const V3& position) {
    if (Physics::Body* body = GetBody())
        SetBodyPosition(body, position.x, position.y, position.z);
}

// Only stores the velocity; the jump itself needs a request. Landing clears the flag, so the next
// jump is the standard one again.
void CMotionController::SetJumpVelocity(const V3& velocity) {
    jumpVelocity = velocity;
    jumpVelocityGiven = 1;
}

void CMotionController::CheckGroundContact() {
    if (!bumped)
        return;
    if (jumpState == 0)
        jumpRequest = 1;
    // Cleared even when a jump is under way, so a bump in the air does not start another jump
    // after landing.
    bumped = 0;
}

void CMotionController::Update(float dt) {
    if (jumpRequest && jumpState == 0) {
        jumpState = 1;
        jumpTimer = 0.0f;
    }
    // Dropped whether or not it started a jump: a request made in the air is not kept for the
    // landing.
    jumpRequest = 0;

    Engine::Frame* ownerFrame = owner ? owner->GetFrame() : nullptr;
    V3 v;
    if (ownerFrame) {
        const Engine::Matrix* m = Engine::GetFrameMatrix(ownerFrame);
        // The owner's axes carry its model scale, so they are normalized to make the speeds count
        // in full.
        v = Engine::Normalize(m->at) * forwardSpeed + Engine::Normalize(m->right) * lateralSpeed;
    }
    Engine::Frame* proxyFrame = proxy ? proxy->GetFrame() : nullptr;
    CGameWorld* world = Framework().world;
    if (!proxyFrame || !world) {
        lastSpeed = Engine::Length(v);
        return;
    }

    Physics::Body* body = proxy->body;
    // A body allowed to rest may have lost its active record, and velocities can be given only
    // through one. It is woken here, and the record is fetched again below because it may still be
    // null.
    if (body && !Physics::GetActiveRecord(body)) {
        Physics::ActivatePhysicsBody(body);
        Physics::SetPhysicsBodyEnabled(body, true);
    }
    Physics::ActiveRecord* record = body ? Physics::GetActiveRecord(body) : nullptr;

    const float s = scale;
    const V3 p = Engine::GetFrameMatrix(proxyFrame)->pos;
    SphereTestRecord ground;
    const bool onGround = world->SphereTest(p.x, p.y - kGroundProbeDrop * s, p.z,
                                            kGroundProbeRadius * s, &ground);
    // The driven velocity replaces what gravity built up, so a downward part is added to keep the
    // character falling. Only state 0 uses it; a take-off sets its own vertical speed.
    if (!onGround) {
        v.y -= world->stickInAir * s;
    } else {
        const float still = kMovingEpsilon * s;
        const bool moving = v.x < -still || v.x > still || v.z < -still || v.z > still;
        // A flat floor has a normal.y of 1 and a wall 0, so a small value means a steep slope,
        // where a moving character is pressed down to stay in contact. A standing one gets no
        // pull: its velocity must remain exactly zero to reach the stopping branch below.
        if (moving && ground.normal.y < kSteepNormalY)
            v.y -= world->stickOnGround * s;
    }

    if (onGround && world->liftCount > 0) {
        float distance = 0.0f;
        Vec3 normal;
        CGameClump* hit = nullptr;
        // The sphere test does not tell which clump was touched, so a ray straight down from the
        // centre finds it. If it is a lift's platform, the lift's velocity is added, and even a
        // standing character is carried along.
        if (world->RayTest(p, V3(p.x, p.y - s, p.z), true, &distance, &normal, &hit) && hit) {
            for (int i = 0; i < world->liftCount; ++i) {
                CLift* lift = world->lifts[i];
                if (lift && lift->platformClump == hit) {
                    Vec3 liftVelocity;
                    lift->GetVelocity(&liftVelocity);
                    v += liftVelocity;
                    break;
                }
            }
        }
    }

    // Walking and take-off velocities are driven, not only set: the physics step runs in
    // sub-steps of 1/120 s, and with the level's frictions (10 x 1) the solver's friction would
    // cancel a velocity set once within the first of them (a character given 1.5 m/s moved at
    // about 0.2 m/s). Driven, the sphere keeps its velocity through every sub-step of the coming
    // step with its friction off, as a physics engine that keeps a body's set velocity against
    // friction does. A stop and the air phase of a jump are left to the physics engine with the
    // sphere's friction, so a standing character holds on the slopes it grips.
    if (record) {
        switch (jumpState) {
        case 0:
            if (Engine::Length(v) != 0.0f) {
                Physics::DriveActiveLinearVelocity(record, v);
            } else {
                // The linear velocity is cleared only in the first update after a movement; later
                // ones leave it to the solver. The spin is cleared every time, so the sphere does
                // not start rolling.
                if (lastSpeed != 0.0f)
                    Physics::SetActiveLinearVelocity(record, V3());
                Physics::SetActiveAngularVelocity(record, V3());
            }
            break;
        case 1:
            if (jumpVelocityGiven) {
                // A timer of 0 marks the first update of the take-off, when what is left of the
                // earlier motion is removed.
                if (jumpTimer == 0.0f) {
                    Physics::SetActiveLinearVelocity(record, V3());
                    Physics::SetActiveAngularVelocity(record, V3());
                }
                Physics::DriveActiveLinearVelocity(record, jumpVelocity);
            } else {
                Physics::DriveActiveLinearVelocity(
                    record, V3(kJumpMoveFactor * v.x, kJumpUpSpeed, kJumpMoveFactor * v.z));
            }
            // The time is added after the drive, so even a dt longer than kTakeOffTime gives one
            // driven step.
            jumpTimer += dt;
            if (jumpTimer > kTakeOffTime) {
                jumpState = 2;
                jumpTimer = 0.0f;
            }
            break;
        default:
            jumpTimer += dt;
            // Just after take-off the probe can still touch the ground; the minimum time keeps
            // that from counting as a landing.
            if (jumpTimer > kMinAirTime && onGround) {
                jumpState = 0;
                jumpTimer = 0.0f;
                jumpVelocityGiven = 0;
            }
            break;
        }
    }

    if (ownerFrame) {
        Engine::Matrix* m = Engine::GetFrameMatrix(ownerFrame);
        // p was read at the start of this update, so the owner shows the sphere's place before the
        // coming physics step.
        m->pos = V3(p.x, p.y - footOffset, p.z);
        Engine::MarkMatrixChanged(m);
        Engine::MarkFrameDirty(ownerFrame);
        // The turn is applied before the matrix, about the owner's own origin, so the position
        // just written stays. At 200 degrees per second, a dt of 0.02 turns it by 4 degrees; the
        // velocity follows the new heading from the next update.
        Engine::RotateFrame(ownerFrame, V3(0.0f, 1.0f, 0.0f), dt * turnRate,
                            Engine::CombinePreConcat);
    }
    lastSpeed = Engine::Length(v);
}
