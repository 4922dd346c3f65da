/*
 * Fires a character's weapon and shows the result. Update needs the flash clump loaded by Init;
 * while the trigger is held it counts time and hands a free projectile slot to Fire, which settles
 * the hit, damage and push at once. The projectile is then only a tracer that Update moves and
 * RenderProjectiles draws. Fire also leaves its verdict in shotAllowed, which the muzzle flash
 * reads later in the same update. Release gives back the flash and this weapon's share of the
 * impact rings, and the destructor does not call it.
 */
#include "framework/objects/Weapon.h"

#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/level/Geometry.h"
#include "framework/objects/Character.h"
#include "framework/objects/GameClump.h"
#include "framework/objects/ParticleSystem.h"
#include "platform/engine/scene/Frame.h"
#include "platform/physics/Physics.h"

#include <algorithm>
#include <cmath>

using Engine::V3;

namespace {

// Only ever goes up, so numbers start at 0 and are not reused.
int32_t g_weaponCount = 0;

const V3 kFlashStart{13.0f, 1.0f, 1.97f};
const V3 kFlashParked{0.0f, -1000.0f, 0.0f};

// The position of a character's frame; false without one.
bool CharacterPosition(CCharacter* character, V3* position) {
    Engine::Frame* frame = character ? character->GetFrame() : nullptr;
    if (!frame)
        return false;
    *position = Engine::GetFrameMatrix(frame)->pos;
    return true;
}

// The world matrix of the character's node, or null when it has no such node.
const Engine::Matrix* NodeMatrix(CCharacter* character, int node) {
    return character ? character->GetBoneMatrix(node) : nullptr;
}

} // namespace

int32_t GetWeaponCount() { return g_weaponCount; }

// ---- Projectiles ------------------------------------------------------------------------------

void CProjectile::Update(float dt) {
    const float step = dt * kSpeed;
    position += direction * step;
    travelled += step;
    // Clearing the flag frees the slot for another shot. A full 30 unit shot takes 0.75 s at speed
    // 40, so about five tracers fly at once under steady fire.
    if (travelled > length)
        active = 0;
}

void CProjectile::BuildVertices(Engine::Im3DVertex out[12]) const {
    BuildCrossedQuads(out, position, direction, sideA, sideB, kArrowLength, kArrowHalfWidth, 0.0f);
    for (int i = 0; i < 12; ++i)
        out[i].colour = kColour;
}

void CProjectile::Render() {
    Engine::Im3DVertex vertices[12];
    BuildVertices(vertices);
    Engine::SetRenderState(Engine::StateCullMode, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    if (Engine::TransformImmediateVertices(vertices, 12, nullptr, 24)) {
        Engine::RenderImmediatePrimitive(Engine::PrimTriList);
        Engine::EndImmediateVertices();
    }
    // Outside the condition, so the cull mode is set back even when the transform fails and
    // nothing is drawn.
    Engine::SetRenderState(Engine::StateCullMode, 2);
}

// ---- Weapon -----------------------------------------------------------------------------------

CWeapon::CWeapon() : weaponNumber(g_weaponCount++) {}

void CWeapon::Init(CCharacter* character) {
    owner = character;
    // The flag makes repeated Init calls count as one ring user, matching the single release. The
    // rings are taken before the flash is loaded, so Release must still be called when the load
    // fails.
    if (!m_ringsHeld) {
        AcquireImpactRings();
        m_ringsHeld = true;
    }
    if (flashClump)
        return;
    CGameClump* flash = new CGameClump();
    flash->SetName(nullptr);
    if (!flash->Load(kFlashModel)) {
        // Without its flash the weapon stays inert.
        delete flash;
        return;
    }
    flash->SetPosition(kFlashStart);
    flash->SetScale(1.0f);
    CGameWorld* world = Framework().world;
    // Stays null when there is no level or it refuses the clump; Release then knows that the
    // weapon alone owns the flash.
    m_flashLevel = world && world->AddClump(flash) ? world : nullptr;
    flashClump = flash;
}

void CWeapon::SetTarget(bool aim, const V3* point) {
    // The point is copied, so a moving target has to be passed again to be followed.
    aimAtTarget = aim ? 1 : 0;
    if (point)
        target = *point;
}

bool CWeapon::GetMuzzleFrame(V3* position, V3* up, V3* at, V3* right) const {
    const Engine::Matrix* m = NodeMatrix(owner, kMuzzleNode);
    if (!m)
        return false;
    // The axes are normalized so that a scaled node changes neither the offsets below nor the unit
    // shot direction.
    const V3 r = Engine::Normalize(m->right);
    const V3 u = Engine::Normalize(m->up);
    const V3 a = Engine::Normalize(m->at);
    if (position)
        *position = m->pos + u * 0.05f + a * 0.11f + r * 0.6f;
    if (up)
        *up = u;
    if (at)
        *at = a;
    if (right)
        *right = r;
    return true;
}

void CWeapon::Update(float dt) {
    if (!flashClump)
        return;
    if (trigger) {
        fireTimer += dt;
        if (fireTimer > kShotPeriod) {
            // Reset to zero rather than reduced by the period, so the excess is lost and one
            // update fires at most once: with dt 0.04 shots come every 0.16 s. If no slot is free,
            // the shot is dropped. Releasing the trigger keeps the time counted so far.
            fireTimer = 0.0f;
            for (CProjectile& p : projectiles)
                if (!p.active) {
                    Fire(&p);
                    break;
                }
        }
    }
    // Runs after Fire because it depends on the shotAllowed just decided.
    UpdateFlash(dt);
    for (CProjectile& p : projectiles)
        if (p.active)
            p.Update(dt);
}

void CWeapon::Fire(CProjectile* projectile) {
    V3 origin, up, at, d;
    if (!GetMuzzleFrame(&origin, &up, &at, &d)) {
        shotAllowed = 0;
        return;
    }
    // Only the origin moves to eye height; the direction is still the muzzle's right axis unless a
    // target replaces it below.
    if (!muzzleAiming) {
        V3 feet;
        if (CharacterPosition(owner, &feet))
            origin = feet + V3(0.0f, kEyeHeight, 0.0f);
    }
    if (aimAtTarget) {
        const V3 v = target - origin;
        shotAllowed = 0;
        // A target exactly at the origin gives no direction, so the shot is refused instead of
        // normalizing a zero vector.
        if (Engine::Length(v) > 0.0f) {
            const V3 u = Engine::Normalize(v);
            // A dot product above 0.9 means the target is within about 26 degrees of the muzzle
            // direction. The shot then goes exactly at the target; without muzzle aiming any angle
            // passes.
            if (Engine::Dot(d, u) > kAimCone || !muzzleAiming) {
                d = u;
                shotAllowed = 1;
            }
        }
    } else {
        shotAllowed = 1;
    }
    // The slot has not been touched yet, so a refused shot leaves it free.
    if (!shotAllowed)
        return;

    const V3 end = origin + d * kRange;
    const V3 segment = end - origin;
    const float segmentSquared = Engine::Dot(segment, segment);
    CCharacter* best = nullptr;
    // Above the largest clamped t, 1, so the first character within reach is accepted.
    float bestT = 2.0f;
    for (int i = 0; i < GetCharacterCount(); ++i) {
        CCharacter* c = GetCharacter(i);
        V3 feet;
        if (!c || c == owner || c->dead || !CharacterPosition(c, &feet))
            continue;
        const V3 q = feet + V3(0.0f, kCharacterHitHeight, 0.0f);
        // Finds the point of the shot nearest to q as a fraction of its length. For q 15 ahead and
        // 0.5 aside, t is 450 / 900 = 0.5 and the distance 0.5 is under 0.85: a hit at length 15.
        // Clamping means a character just behind the origin can still be hit.
        float t = Engine::Dot(q - origin, segment) / segmentSquared;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        if (Engine::Length(origin + segment * t - q) < kHitRadius && t < bestT) {
            best = c;
            bestT = t;
        }
    }

    float length = kRange;
    bool hit = false;
    ImpactRing ring = ImpactOnWorld;
    CGameClump* hitClump = nullptr;
    if (best) {
        best->Damage();
        length = kRange * bestT;
        hit = true;
        ring = ImpactOnCharacter;
    } else if (CGameWorld* world = Framework().world) {
        float distance = 0.0f;
        V3 normal;
        if (world->RayTest(origin, end, true, &distance, &normal, &hitClump)) {
            // The ray test's distance is used as a fraction of the segment, so 0.5 means 15 units.
            length = kRange * distance;
            hit = true;
        }
    }

    projectile->position = origin;
    projectile->sideA = at;
    projectile->direction = d;
    projectile->sideB = up;
    projectile->length = length;
    projectile->travelled = 0.0f;
    projectile->active = 1;

    if (hit)
        BurstImpact(ring, origin + d * length);
    // hitClump is set only by the ray test, so a hit on a character pushes nothing. A body without
    // an active record is activated first, and the record is looked up again because the velocity
    // is set on it.
    if (Physics::Body* body = hitClump ? hitClump->body : nullptr) {
        if (!Physics::GetActiveRecord(body)) {
            Physics::ActivatePhysicsBody(body);
            Physics::SetPhysicsBodyEnabled(body, true);
        }
        if (Physics::ActiveRecord* record = Physics::GetActiveRecord(body))
            Physics::SetActiveLinearVelocity(record, d * kPushSpeed);
    }
}

void CWeapon::UpdateFlash(float dt) {
    const Engine::Matrix* hand = NodeMatrix(owner, kMuzzleNode);
    Engine::Frame* frame = flashClump->GetFrame();
    if (muzzleAiming && trigger && shotAllowed && hand && frame) {
        flashPhase += dt * kFlashRate;
        // True just after each whole phase, up to a quarter past it: 3.2 leaves 0.8 and shows, 3.5
        // leaves 0.5 and parks. At 10 phases per second the flash blinks for about 0.025 s in
        // every 0.1 s.
        if (std::ceil(flashPhase) - flashPhase >= kFlashShown) {
            *Engine::GetFrameMatrix(frame) = *hand;
            // The matrix was overwritten directly, so the engine has to be told that both it and
            // the frame changed.
            Engine::MarkMatrixChanged(Engine::GetFrameMatrix(frame));
            Engine::MarkFrameDirty(frame);
            return;
        }
    }
    ParkFlash();
}

void CWeapon::ParkFlash() {
    if (Engine::Frame* frame = flashClump->GetFrame())
        Engine::GetFrameMatrix(frame)->pos = kFlashParked;
    // The flash is hidden by moving it far below, so it stays registered with the level between
    // blinks.
    flashClump->SetPosition(kFlashParked);
}

void CWeapon::RenderProjectiles() {
    if (!owner)
        return;
    for (CProjectile& p : projectiles)
        if (p.active)
            p.Render();
}

void CWeapon::Release() {
    if (flashClump) {
        // A flash given to the level is the level's once the level is released.
        CGameWorld* world = Framework().world;
        // The clump is looked up by pointer as well, since a new level could sit at the old one's
        // address without holding this flash.
        const bool inLevel =
            world && world == m_flashLevel &&
            std::find(world->clumps.begin(), world->clumps.end(), flashClump) != world->clumps.end();
        if (inLevel || !m_flashLevel) {
            if (inLevel)
                world->RemoveClump(flashClump);
            flashClump->Release();
            delete flashClump;
        }
        flashClump = nullptr;
        m_flashLevel = nullptr;
    }
    if (m_ringsHeld) {
        ReleaseImpactRings();
        // Cleared so that a second Release cannot give up another weapon's share.
        m_ringsHeld = false;
    }
}
