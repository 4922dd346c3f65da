// Weapons on a small level: the shot period while the trigger is held, aiming, the nearest
// character along the barrel from node 35, tracer lengths and flight, the 32 tracers reused,
// world impacts, bodies pushed by the hit, the muzzle flash's phases, the drawing of a tracer
// and a missing flash model.

#include "MotionTestLevel.h"

#include "framework/objects/Character.h"
#include "framework/objects/ParticleSystem.h"
#include "framework/objects/Weapon.h"
#include "framework/physics/PhysicsMeshes.h"
#include "platform/engine/anim/Anim.h"
#include "platform/engine/render/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace MotionTests {
namespace {

constexpr float kDt = 1.0f / 64.0f; // exact in binary: the timer and the flash phase add up
const V3 kBarrel(1.0f, 0.0f, 0.0f);

// A hand matrix: right along the barrel, up as near (0, 1, 0) as the barrel allows.
Engine::Matrix HandMatrix(const V3& position, const V3& barrel) {
    Engine::Matrix m;
    m.right = Engine::Normalize(barrel);
    const V3 up0 = std::fabs(m.right.y) > 0.9f ? V3(1, 0, 0) : V3(0, 1, 0);
    m.at = Engine::Normalize(Engine::Cross(m.right, up0));
    m.up = Engine::Cross(m.at, m.right);
    m.pos = position;
    m.flags = 0;
    return m;
}

V3 MuzzleOf(const Engine::Matrix& hand) {
    return hand.pos + hand.up * 0.05f + hand.at * 0.11f + hand.right * 0.6f;
}

class WeaponTest : public LevelFixture {
protected:
    void SetUp() override {
        LevelFixture::SetUp();
        WriteModels(false, true, true);
        MakeLevel();
    }
    void TearDown() override {
        weapon.Release();
        for (CCharacter* c : characters) {
            c->CGameClump::Release();
            c->CAnimHierarchyHandle::Release();
            delete c;
        }
        characters.clear();
        LevelFixture::TearDown();
    }

    // A character standing at feet: a frame there and, with a hand, a skeleton of 36 nodes whose
    // node 35 has that matrix. Not driven by the player (5 per hit).
    CCharacter* MakeCharacter(const V3& feet, const Engine::Matrix* hand = nullptr) {
        CCharacter* c = new CCharacter();
        c->playerControlled = 0;
        c->clump = Engine::CreateClump();
        Engine::GetFrameMatrix(c->GetFrame())->pos = feet;
        if (hand) {
            std::vector<int32_t> ids(36), parents(36, -1);
            for (int i = 0; i < 36; ++i)
                ids[size_t(i)] = i;
            c->hierarchy =
                Engine::CreateHierarchy(36, ids.data(), parents.data(), 0, Engine::kAnimKeyFrameSize);
            c->owned = 1;
            c->hierarchy->matrices.assign(36, Engine::IdentityMatrix());
            c->hierarchy->matrices[35] = *hand;
        }
        characters.push_back(c);
        return c;
    }
    // The shooter at the origin with its hand at 1.3 m, the barrel along the direction.
    CCharacter* MakeShooter(const V3& barrel = kBarrel) {
        hand = HandMatrix(V3(0.0f, 1.3f, 0.0f), barrel);
        CCharacter* c = MakeCharacter(V3(), &hand);
        weapon.Init(c);
        return c;
    }
    // Projectiles that became active in the last update (a new one has flown one step).
    int NewShots() const {
        int n = 0;
        for (const CProjectile& p : weapon.projectiles)
            n += p.active && std::fabs(p.travelled - kDt * CProjectile::kSpeed) < 1e-6f;
        return n;
    }
    const CProjectile* LastShot() const {
        for (const CProjectile& p : weapon.projectiles)
            if (p.active && std::fabs(p.travelled - kDt * CProjectile::kSpeed) < 1e-6f)
                return &p;
        return nullptr;
    }
    // Holds the trigger until the first shot leaves.
    const CProjectile* FireOnce() {
        weapon.trigger = 1;
        for (int i = 0; i < 20; ++i) {
            weapon.Update(kDt);
            if (NewShots())
                return LastShot();
        }
        return nullptr;
    }
    V3 FlashPosition() const { return FramePosition(weapon.flashClump); }

    CWeapon weapon;
    Engine::Matrix hand;
    std::vector<CCharacter*> characters;
};

// The timer adds up while the trigger is held and keeps its value while it is released; a shot
// leaves each time it passes 0.15 s (10 updates of 1/64 s), which starts it again from 0.
TEST_F(WeaponTest, ShotEveryPeriodWhileTheTriggerIsHeld) {
    MakeShooter(V3(1.0f, 1.0f, 0.0f)); // up into the sky: nothing is hit
    std::vector<int> shotAt;
    for (int i = 1; i <= 40; ++i) {
        weapon.trigger = (i > 5 && i <= 15) ? 0 : 1; // released for 10 updates
        weapon.Update(kDt);
        if (NewShots())
            shotAt.push_back(i);
        EXPECT_LE(NewShots(), 1);
    }
    // Held updates 1-5 and 16-20 reach 10, then every 10 held updates.
    EXPECT_EQ(shotAt, (std::vector<int>{20, 30, 40}));
    const CProjectile* p = LastShot();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->length, 30.0f);
    EXPECT_EQ(GetImpactRingNext(ImpactOnWorld), 0); // no impact without a hit
    EXPECT_EQ(GetImpactRingNext(ImpactOnCharacter), 0);
}

struct AimCase {
    const char* name;
    bool aim;
    V3 target;
    uint8_t muzzleAiming;
    bool fires;
    bool fromEye; // the shot leaves 1.4 above the feet
};

class WeaponAimTest : public WeaponTest, public ::testing::WithParamInterface<AimCase> {};

// With muzzle aiming the target must lie within the barrel's cone (cosine 0.9); without, the
// shot leaves from eye height straight at the target, wherever it is.
TEST_P(WeaponAimTest, DirectionAndOriginOfTheShot) {
    const AimCase& c = GetParam();
    MakeShooter();
    weapon.muzzleAiming = c.muzzleAiming;
    weapon.SetTarget(c.aim, &c.target);
    const CProjectile* p = FireOnce();
    if (!c.fires) {
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(weapon.shotAllowed, 0);
        return;
    }
    ASSERT_NE(p, nullptr);
    const V3 origin = c.fromEye ? V3(0.0f, 1.4f, 0.0f) : MuzzleOf(hand);
    const V3 d = c.aim ? Engine::Normalize(c.target - origin) : kBarrel;
    EXPECT_NEAR(p->direction.x, d.x, 1e-5f);
    EXPECT_NEAR(p->direction.y, d.y, 1e-5f);
    EXPECT_NEAR(p->direction.z, d.z, 1e-5f);
    const V3 start = p->position - p->direction * p->travelled;
    EXPECT_NEAR(start.x, origin.x, 1e-4f);
    EXPECT_NEAR(start.y, origin.y, 1e-4f);
    EXPECT_NEAR(start.z, origin.z, 1e-4f);
    // The side axes are the hand's at and up.
    EXPECT_NEAR(Engine::Length(p->sideA - hand.at), 0.0f, 1e-6f);
    EXPECT_NEAR(Engine::Length(p->sideB - hand.up), 0.0f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WeaponAimTest,
    ::testing::Values(AimCase{"NoTarget", false, {}, 1, true, false},
                      AimCase{"TargetInTheCone", true, {20, 4, 3}, 1, true, false},
                      AimCase{"TargetBehind", true, {-20, 1.35f, 0}, 1, false, false},
                      AimCase{"TargetBehindFromTheEye", true, {-20, 3, 5}, 0, true, true}),
    [](const ::testing::TestParamInfo<AimCase>& info) { return info.param.name; });

// Along the barrel from node 35: the shooter itself (whose point is near the muzzle), the dead
// and those farther than 0.85 from the line are passed over; of two on the line the nearer is
// hit, the tracer ends at it and the impact shows there.
TEST_F(WeaponTest, NearestCharacterAlongTheBarrelIsHit) {
    MakeShooter();
    const V3 muzzle = MuzzleOf(hand);
    const float lineY = muzzle.y - 1.0f; // feet whose point 1.0 up is on the line
    CCharacter* dead = MakeCharacter(V3(3.0f, lineY, muzzle.z));
    dead->dead = 1;
    CCharacter* aside = MakeCharacter(V3(4.0f, lineY, muzzle.z + 0.9f));
    CCharacter* far = MakeCharacter(V3(12.0f, lineY, muzzle.z));
    CCharacter* near = MakeCharacter(V3(8.0f, lineY, muzzle.z + 0.5f));
    CCharacter* player = MakeCharacter(V3(20.0f, lineY, muzzle.z));
    const CProjectile* p = FireOnce();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(near->health, 95.0f);
    EXPECT_EQ(far->health, 100.0f);
    EXPECT_EQ(dead->health, 100.0f);
    EXPECT_EQ(aside->health, 100.0f);
    EXPECT_EQ(characters[0]->health, 100.0f); // the shooter
    const float t = (8.0f - muzzle.x) / 30.0f;
    EXPECT_NEAR(p->length, 30.0f * t, 1e-4f);
    EXPECT_EQ(GetImpactRingNext(ImpactOnCharacter), 1);
    EXPECT_EQ(GetImpactRingNext(ImpactOnWorld), 0);
    const CParticleSystem* impact = GetImpactParticles(ImpactOnCharacter, 0);
    EXPECT_NEAR(impact->particles[0].position.x, 8.0f, 1e-4f);
    EXPECT_NEAR(impact->particles[0].position.y, muzzle.y, 1e-4f);

    // Without the nearer one the farther is hit; a player loses 1.5 a hit.
    near->dead = 1;
    far->dead = 1;
    player->playerControlled = 1;
    ASSERT_NE(FireOnce(), nullptr);
    EXPECT_EQ(player->health, 98.5f);
}

// A shot into the ground: the tracer is as long as the ray test's hit and flies there at 40
// units per second; the impact is in the world ring.
TEST_F(WeaponTest, TracerLengthAndFlightToAWorldHit) {
    MakeShooter(V3(1.0f, -0.5f, 0.0f));
    const V3 muzzle = MuzzleOf(hand);
    const V3 d = Engine::Normalize(V3(1.0f, -0.5f, 0.0f));
    const float distance = -muzzle.y / d.y; // to the floor at y = 0
    const CProjectile* p = FireOnce();
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->length, distance, 1e-3f);
    EXPECT_EQ(GetImpactRingNext(ImpactOnWorld), 1);
    EXPECT_NEAR(GetImpactParticles(ImpactOnWorld, 0)->particles[0].position.y, 0.0f, 1e-4f);
    weapon.trigger = 0;
    int updates = 1;
    while (p->active && updates < 100) {
        weapon.Update(kDt);
        ++updates;
    }
    EXPECT_EQ(updates, int(std::floor(distance / (kDt * CProjectile::kSpeed))) + 1);
    EXPECT_GT(p->travelled, p->length);
}

// All 32 tracers in flight: the shot waits (its timer starts again all the same); the first
// tracer to come free is used by the next shot.
TEST_F(WeaponTest, ThirtyTwoTracersAreReusedOnceFree) {
    MakeShooter(V3(1.0f, 1.0f, 0.0f));
    for (CProjectile& p : weapon.projectiles) {
        p.active = 1;
        p.length = 1000.0f;
        p.position = V3(0.0f, -50.0f, 0.0f);
    }
    weapon.trigger = 1;
    for (int i = 0; i < 10; ++i)
        weapon.Update(kDt);
    EXPECT_EQ(weapon.fireTimer, 0.0f);
    for (const CProjectile& p : weapon.projectiles)
        EXPECT_LT(p.position.y, -49.0f); // none started again
    weapon.projectiles[5].active = 0;
    weapon.projectiles[9].active = 0;
    for (int i = 0; i < 10; ++i)
        weapon.Update(kDt);
    EXPECT_NEAR(weapon.projectiles[5].travelled, kDt * CProjectile::kSpeed, 1e-6f);
    EXPECT_EQ(weapon.projectiles[9].active, 0);
}

// The body of a physical clump hit by the shot is woken and moves along it at 2 units per
// second.
TEST_F(WeaponTest, HitBodyIsPushedAlongTheShot) {
    CGameWorld* world = Framework().world;
    const V3 barrel(1.0f, -0.5f, 0.0f);
    MakeShooter(barrel);
    const V3 muzzle = MuzzleOf(hand);
    const V3 d = Engine::Normalize(barrel);
    // A crate resting on the floor whose top the shot meets before the floor.
    const float distance = (muzzle.y - 0.5f) / -d.y;
    const V3 top = muzzle + d * distance;
    Physics::BodyDefinition* definition = CreateBoxBodyDefinition(0.5f, 0.25f, 0.5f, 0.0f);
    Physics::Body* body = Physics::CreateBodyObject(definition);
    Physics::ReleaseBodyDefinition(definition);
    CGameClump* crate = new CGameClump();
    crate->clump = SquareClump(0.5f, 0.25f); // its top
    crate->physical = 1;
    crate->body = body;
    Physics::BindBodyToAtomic(crate->GetFirstAtomic(), body);
    ASSERT_TRUE(world->AddClump(crate));
    ASSERT_TRUE(Physics::AddPhysicsBody(Physics::GetPhysicsContext(world->physicsWorld), body, -1,
                                        Physics::PhysicsBodyEnabled | Physics::PhysicsBodyMayRest));
    SetBodyPosition(body, top.x, 0.25f, top.z);
    ASSERT_EQ(Physics::GetActiveRecord(body), nullptr); // at rest
    const CProjectile* p = FireOnce();
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->length, distance, 1e-3f);
    Physics::ActiveRecord* record = Physics::GetActiveRecord(body);
    ASSERT_NE(record, nullptr);
    const V3 v = Physics::GetActiveLinearVelocity(record);
    EXPECT_NEAR(v.x, 2.0f * d.x, 1e-5f);
    EXPECT_NEAR(v.y, 2.0f * d.y, 1e-5f);
    EXPECT_NEAR(v.z, 0.0f, 1e-5f);
    EXPECT_EQ(GetImpactRingNext(ImpactOnWorld), 1);
}

// While firing with muzzle aiming the flash takes node 35's matrix for the first quarter of each
// tenth of a second; otherwise it is parked at (0, -1000, 0).
TEST_F(WeaponTest, MuzzleFlashShowsInPhases) {
    MakeShooter(V3(1.0f, 1.0f, 0.0f));
    EXPECT_EQ(FlashPosition(), V3(13.0f, 1.0f, 1.97f));
    ASSERT_NE(FireOnce(), nullptr); // the flash starts with the first allowed shot
    EXPECT_EQ(FlashPosition(), hand.pos);
    std::string shown;
    for (int i = 0; i < 8; ++i) {
        weapon.Update(kDt);
        shown += FlashPosition() == hand.pos ? 'S' : (FlashPosition() == V3(0, -1000, 0) ? 'P' : '?');
    }
    // Phases 0.3125 ... 1.40625 in steps of 0.15625.
    EXPECT_EQ(shown, "PPPPPSSP");
    weapon.trigger = 0;
    weapon.Update(kDt);
    EXPECT_EQ(FlashPosition(), V3(0, -1000, 0));
}

TEST_F(WeaponTest, TracerIsAWhiteArrowDrawnWithoutCulling) {
    Engine::UseRecordingDevice();
    Engine::RecordingDevice* device = Engine::GetRecordingDevice();
    MakeShooter(V3(1.0f, 1.0f, 0.0f));
    const CProjectile* p = FireOnce();
    ASSERT_NE(p, nullptr);
    device->Clear();
    weapon.RenderProjectiles();
    const std::vector<const Engine::RecordedCall*> draws = device->Draws();
    ASSERT_EQ(draws.size(), 1u);
    const Engine::RecordedCall& arrow = *draws[0];
    EXPECT_EQ(arrow.primitive, Engine::PrimTriList);
    ASSERT_EQ(arrow.vertices3D.size(), 12u);
    EXPECT_EQ(arrow.states[Engine::StateCullMode], 1);
    EXPECT_EQ(arrow.states[Engine::StateTextureRaster], 0);
    float longest = 0.0f;
    for (const Engine::Im3DVertex& v : arrow.vertices3D) {
        EXPECT_EQ(v.colour, 0xB0FFFFFFu);
        const V3 off = v.position - p->position;
        const float along = Engine::Dot(off, p->direction);
        longest = std::max(longest, along);
        // A point at the base, 0.02 to each side at the tip.
        const float side = Engine::Length(off - p->direction * along);
        EXPECT_NEAR(side, along < 0.1f ? 0.0f : 0.02f, 1e-5f);
    }
    EXPECT_NEAR(longest, 0.25f, 1e-5f);
    EXPECT_EQ(Engine::GetRenderState(Engine::StateCullMode), 2);
}

// Without its flash model the weapon stays inert: the message, no shot, no tracer.
TEST_F(WeaponTest, MissingFlashModelLeavesTheWeaponInert) {
    std::remove("MODELS/FIRE.DFF");
    MakeShooter();
    const std::vector<std::string>& messages = Platform::GetHeadlessMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Can not load clump in file MODELS/FIRE.DFF\n please check your data"),
              std::string::npos);
    EXPECT_EQ(weapon.flashClump, nullptr);
    EXPECT_EQ(FireOnce(), nullptr);
    EXPECT_EQ(weapon.fireTimer, 0.0f);
}

// The level releases its clumps, the flash among them: a weapon released after the level leaves
// the flash alone (the sanitizer build sees any use of it).
TEST_F(WeaponTest, WeaponReleasedAfterTheLevel) {
    MakeShooter();
    ASSERT_NE(weapon.flashClump, nullptr);
    CGameWorld* world = Framework().world;
    world->ReleaseLevel();
    delete world;
    Framework().world = nullptr;
    weapon.Release();
    EXPECT_EQ(weapon.flashClump, nullptr);
    EXPECT_EQ(GetImpactParticles(ImpactOnWorld, 0), nullptr);
}

} // namespace
} // namespace MotionTests
