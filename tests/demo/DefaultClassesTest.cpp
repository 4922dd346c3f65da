// The default action set turning merged actions into a character's inputs, and the default
// entity following its character.

#include "demo/DefaultClasses.h"
#include "demo/HostServices.h"
#include "framework/objects/Character.h"
#include "framework/objects/CharacterProfile.h"
#include "platform/engine/scene/Frame.h"
#include "platform/engine/scene/Scene.h"
#include "zelm/core/Library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Zelm;

namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

CVector3 YawDirection(float degrees) {
    return CVector3(std::sin(degrees * kDeg), 0.0f, std::cos(degrees * kDeg));
}

// An entity of another class, with a character as its host object all the same.
class OtherEntity : public CEntity {
public:
    using CEntity::CEntity;
    const CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Update() override {}
    static CEntityClassInfo s_classInfo;
};
CEntity* CreateOther(const char* name, void* user) {
    return new OtherEntity(name, user);
}
CEntityClassInfo OtherEntity::s_classInfo("DemoTestOtherEntity", CreateOther);

// The library on the demo's host table; a character with an engine clump for a frame.
class DefaultClassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        AiPlatformCallbacks table;
        FillPlatformCallbacks(&table);
        ASSERT_TRUE(InstallHostInterface(&table));
        character.reset(new CCharacter);
        character->clump = Engine::CreateClump();
        character->playerControlled = 0;
    }
    void TearDown() override {
        delete entity;
        delete set;
        character->Release();
        character.reset();
        delete profile;
    }
    // The profile the entity reads: height 1.8, width 0.5, walk 2, run 6.
    void GiveProfile() {
        profile = CCharacterProfile::Create("DemoTestProfile", 1.0f);
        ASSERT_NE(profile, nullptr);
        profile->height = 1.8f;
        profile->width = 0.5f;
        profile->forwardWalk = 2.0f;
        profile->forwardRun = 6.0f;
        character->profile = profile;
    }
    void MakeEntity() {
        entity = static_cast<CDefaultEntityClass*>(
            CDefaultEntityClass::Create("Soldier", character.get()));
        ASSERT_NE(entity, nullptr);
        set = static_cast<CDefaultActionClass*>(CDefaultActionClass::Create());
        ASSERT_NE(set, nullptr);
    }
    // A frame of the brain: nothing set but what the case sets, the entity heading h.
    void Frame(float heading, const std::function<void(CDefaultActionClass&)>& wishes) {
        set->ClearAll();
        wishes(*set);
        entity->SetOrientation(CVector3(0.0f, heading, 0.0f));
        set->Apply(entity);
    }

    std::unique_ptr<CCharacter> character;
    CCharacterProfile* profile = nullptr;
    CDefaultEntityClass* entity = nullptr;
    CDefaultActionClass* set = nullptr;
};

TEST(WrapAngleTest, OneStepIntoTheHalfTurn) {
    const float cases[][2] = {{200, -160}, {-200, 160}, {180, 180}, {-180, -180},
                              {0, 0},      {45, 45},    {540, 180}, {-361, -1}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(WrapAngle180(c[0]), c[1]) << c[0];
}

TEST_F(DefaultClassesTest, ActionSetHoldsItsSixActionsSet) {
    MakeEntity();
    for (CActionObject* a : std::vector<CActionObject*>{set->rotate, set->speed, set->torso,
                                                        set->shoot, set->crouch, set->jump}) {
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isSet);
    }
    EXPECT_EQ(set->GetAction(&CActionSpeed::s_classInfo), set->speed);
    EXPECT_FLOAT_EQ(set->rotate->yaw, 0.0f);
    EXPECT_FALSE(set->shoot->fire);
    EXPECT_EQ(set->turningInPlace, 0);
    EXPECT_EQ(set->rememberedSpeed, 0.0f);
}

TEST_F(DefaultClassesTest, StandingAimTurnsInPlaceWithHysteresis) {
    MakeEntity();
    const CVector3 aim = YawDirection(46.0f);
    auto aimAt = [&](CDefaultActionClass& s) { s.shoot->Set(aim, false); };

    struct Step {
        float heading;
        int mode;
        float turn; // when turning in place
    };
    // 46 degrees off turns in place (mode 2, 46 / 30 per unit); it goes on below 45 until the
    // error is under 5, then the character aims (mode 4); an error of 10 does not start again.
    const Step steps[] = {{0, CCharacter::ModeAlert, 46.0f * 0.033333335f},
                          {20, CCharacter::ModeAlert, 26.0f * 0.033333335f},
                          {40, CCharacter::ModeAlert, 6.0f * 0.033333335f},
                          {42, CCharacter::ModeIdleAim, 0},
                          {36, CCharacter::ModeIdleAim, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.heading);
        character->turnAxis = 0.0f;
        Frame(step.heading, aimAt);
        EXPECT_EQ(character->moveMode, step.mode);
        if (step.mode == CCharacter::ModeAlert) {
            EXPECT_NEAR(character->turnAxis, step.turn, 1e-5f);
            EXPECT_EQ(character->forwardAxis, 0.0f);
            EXPECT_EQ(character->lateralAxis, 0.0f);
        } else {
            EXPECT_EQ(character->turnAxis, 0.0f);
        }
    }
    EXPECT_NEAR(46.0f * 0.033333335f, 1.53f, 0.01f);

    // 30 degrees off never starts a turn: the character aims 100 metres out (no world: 0 m).
    set->turningInPlace = 0;
    entity->SetPosition(CVector3(1, 2, 3));
    Frame(0, [&](CDefaultActionClass& s) { s.shoot->Set(YawDirection(30.0f), true); });
    EXPECT_EQ(character->moveMode, CCharacter::ModeIdleAim);
    EXPECT_EQ(character->fireRequest, 1);
    EXPECT_FLOAT_EQ(character->target.x, 1.0f);
    EXPECT_FLOAT_EQ(character->target.z, 3.0f);
    Frame(0, [&](CDefaultActionClass& s) {
        s.shoot->Set(YawDirection(30.0f), false);
        s.crouch->Set(true);
    });
    EXPECT_EQ(character->moveMode, CCharacter::ModeCrouchAim);

    // An aim without a direction has no heading of its own: no turn, no NaN.
    Frame(10, [&](CDefaultActionClass& s) { s.shoot->Set(CVector3(0, 0, 0), false); });
    EXPECT_EQ(character->moveMode, CCharacter::ModeIdleAim);
    EXPECT_EQ(set->turningInPlace, 0);
}

TEST_F(DefaultClassesTest, HeadingErrorsWrapAndTurnsAreClamped) {
    MakeEntity();
    struct Case {
        const char* name;
        float speed, wanted, heading;
        int mode;
        float forward, turn;
    };
    const Case cases[] = {
        // Standing: 0.1 per degree; moving: 0.75 forward and 0.05 per degree.
        {"StandingSmall", 0, 30, 0, CCharacter::ModeWalk, 0, 3.0f},
        {"MovingSmall", 2, 30, 0, CCharacter::ModeWalk, 0.75f, 1.5f},
        // 200 degrees wraps to -160 before the gain, then the turn is held to -4.
        {"StandingWrapped", 0, 200, 0, CCharacter::ModeWalk, 0, -4.0f},
        {"MovingWrapped", 2, 100, -100, CCharacter::ModeWalk, 0.75f, -4.0f},
        {"MovingLarge", 2, 170, 100, CCharacter::ModeWalk, 0.75f, 3.5f},
        {"MovingBackWrap", 2, -170, 170, CCharacter::ModeWalk, 0.75f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set->rememberedSpeed = 0.0f;
        Frame(c.heading, [&](CDefaultActionClass& s) {
            if (c.speed != 0.0f)
                s.speed->Set(c.speed);
            s.rotate->Set(c.wanted);
        });
        EXPECT_EQ(character->moveMode, c.mode);
        EXPECT_FLOAT_EQ(character->forwardAxis, c.forward);
        EXPECT_EQ(character->lateralAxis, 0.0f);
        EXPECT_NEAR(character->turnAxis, c.turn, 1e-5f);
    }

    // Standing with no rotate action keeps the heading; a jump raises the request.
    Frame(50, [](CDefaultActionClass& s) { s.jump->Set(true); });
    EXPECT_EQ(character->turnAxis, 0.0f);
    EXPECT_EQ(character->jumpRequest, 1);

    // The torso action steers the body and walks sideways toward the wanted heading.
    Frame(0, [](CDefaultActionClass& s) {
        s.speed->Set(2);
        s.rotate->Set(90);
        s.torso->Set(0, 0);
    });
    EXPECT_EQ(character->moveMode, CCharacter::ModeWalk);
    EXPECT_NEAR(character->forwardAxis, 0.0f, 1e-5f);
    EXPECT_NEAR(character->lateralAxis, 0.75f, 1e-5f);
    EXPECT_NEAR(character->turnAxis, 0.0f, 1e-5f);
}

TEST_F(DefaultClassesTest, OneStillFrameKeepsTheLastSpeed) {
    MakeEntity();
    // Wanted speeds frame by frame (0: none set) and whether the character walks.
    const float speeds[] = {2, 0, 0, 3, 0, 0, 0};
    const bool walks[] = {true, true, false, true, true, false, false};
    for (size_t i = 0; i < sizeof speeds / sizeof speeds[0]; ++i) {
        SCOPED_TRACE(i);
        Frame(0, [&](CDefaultActionClass& s) {
            if (speeds[i] != 0.0f || i == 4)
                s.speed->Set(speeds[i]); // frame 4 sets 0 explicitly
        });
        EXPECT_FLOAT_EQ(character->forwardAxis, walks[i] ? 0.75f : 0.0f);
    }
}

TEST_F(DefaultClassesTest, ForeignEntityIsIgnored) {
    MakeEntity();
    OtherEntity* other = static_cast<OtherEntity*>(CreateOther("Other", character.get()));
    ASSERT_NE(other, nullptr);
    character->moveMode = CCharacter::ModeIdleAim;
    character->turnAxis = 0.25f;
    set->speed->Set(2);
    set->rotate->Set(90);
    set->jump->Set(true);
    set->Apply(other);
    EXPECT_EQ(character->moveMode, CCharacter::ModeIdleAim);
    EXPECT_EQ(character->turnAxis, 0.25f);
    EXPECT_EQ(character->forwardAxis, 0.0f);
    EXPECT_EQ(character->jumpRequest, 0);
    EXPECT_EQ(set->rememberedSpeed, 0.0f);
    set->Apply(nullptr);
    delete other;
}

TEST_F(DefaultClassesTest, EntityTakesItsAttributesFromTheProfile) {
    GiveProfile();
    character->health = 87.6f;
    MakeEntity();
    EXPECT_EQ(entity->GetUserData(), character.get());
    EXPECT_EQ(entity->GetCharacter(), character.get());
    EXPECT_EQ(character->moveMode, CCharacter::ModeRun);
    ASSERT_NE(entity->maxSpeed, nullptr);
    EXPECT_FLOAT_EQ(entity->Attribute<CEntityMaxSpeed>()->value, 12.0f); // twice the run speed
    EXPECT_FLOAT_EQ(entity->Attribute<CEntityWidth>()->value, 1.2f);     // 2.4 x 0.5
    EXPECT_FLOAT_EQ(entity->Attribute<CEntityHeight>()->value, 1.8f);
    EXPECT_NE(entity->Attribute<CEntityGunPosition>(), nullptr);
    EXPECT_NE(entity->Attribute<CEntityEyePosition>(), nullptr);
    const CEntityVisualAcuteness* sight = entity->Attribute<CEntityVisualAcuteness>();
    ASSERT_NE(sight, nullptr);
    EXPECT_FLOAT_EQ(sight->angle, 90.0f);
    EXPECT_FLOAT_EQ(sight->range, 0.0f); // no world
    EXPECT_EQ(entity->Attribute<CEntityHealth>()->current, 87);
    EXPECT_EQ(entity->Attribute<CEntityHealth>()->maximum, 87);

    // Without a character the entity stays bare.
    CEntity* bare = CDefaultEntityClass::Create("Bare", nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->Attribute<CEntityWidth>(), nullptr);
    bare->Update();
    delete bare;
}

TEST_F(DefaultClassesTest, EntityFollowsItsCharacterEachFrame) {
    GiveProfile();
    MakeEntity();
    Engine::Frame* frame = character->GetFrame();
    ASSERT_NE(frame, nullptr);

    struct Step {
        Engine::V3 feet;
        float yaw;
        float forward, lateral;
        int mode;
        float speed;  // sqrt(f^2 + l^2) x the mode's speed
        float motion; // yaw of the motion direction
    };
    const Step steps[] = {
        {{1, 0, 2}, 0, 0, 0, CCharacter::ModeRun, 0, 0},        // standing: faces the frame
        {{1.5f, 0, 2}, 90, 1, 0, CCharacter::ModeRun, 6, 90},   // running along +x
        {{2, 0.5f, 2}, 90, 0, 1, CCharacter::ModeWalk, 2, 180}, // side step along right
        {{2, 0.5f, 2}, 0, 0.6f, -0.8f, CCharacter::ModeWalk, 2, -53.130102f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.motion);
        character->SetYaw(s.yaw);
        Engine::GetFrameMatrix(frame)->pos = s.feet;
        Engine::MarkFrameDirty(frame);
        character->forwardAxis = s.forward;
        character->lateralAxis = s.lateral;
        character->moveMode = s.mode;
        character->health = 50.0f;
        entity->Update();

        EXPECT_FLOAT_EQ(entity->GetPosition().x, s.feet.x);
        EXPECT_FLOAT_EQ(entity->GetPosition().y, s.feet.y + 0.9f);
        EXPECT_FLOAT_EQ(entity->GetPosition().z, s.feet.z);
        EXPECT_NEAR(entity->GetSpeed(), s.speed, 1e-5f);
        const Engine::Matrix m = Engine::GetFrameLTM(frame);
        const Engine::V3 expected = Engine::Normalize(
            m.at * (s.forward == 0 && s.lateral == 0 ? 1.0f : s.forward) + m.right * s.lateral);
        EXPECT_NEAR(entity->GetDirection().x, expected.x, 1e-5f);
        EXPECT_NEAR(entity->GetDirection().y, 0.0f, 1e-6f);
        EXPECT_NEAR(entity->GetDirection().z, expected.z, 1e-5f);
        EXPECT_NEAR(std::fabs(WrapAngle180(entity->GetOrientation().y - s.motion)), 0.0f, 1e-3f);
        EXPECT_EQ(entity->GetOrientation().z, 0.0f);
        const CVector3& eye = entity->Attribute<CEntityEyePosition>()->value;
        EXPECT_FLOAT_EQ(eye.y, s.feet.y + 1.8f);
        EXPECT_EQ(entity->Attribute<CEntityHealth>()->current, 50);
        // No weapon: the gun is held at the eyes.
        EXPECT_FLOAT_EQ(entity->Attribute<CEntityGunPosition>()->value.y, eye.y);
    }

    // A frame looking straight down has no heading: the last one stays, no NaN.
    const CVector3 lastDirection = entity->GetDirection();
    const float lastYaw = entity->GetOrientation().y;
    Engine::Matrix* down = Engine::GetFrameMatrix(frame);
    down->right = {0.002f, 0, 0};
    down->up = {0, 0, 0.002f};
    down->at = {0, -0.002f, 0};
    Engine::MarkFrameDirty(frame);
    character->forwardAxis = 1.0f;
    character->lateralAxis = 0.0f;
    entity->Update();
    EXPECT_EQ(entity->GetOrientation().y, lastYaw);
    EXPECT_EQ(entity->GetDirection(), lastDirection);
}

} // namespace

namespace {

TEST_F(DefaultClassesTest, GraphGeneratorPlacesAndTurnsTheCharacter) {
    MakeEntity();
    character->forwardAxis = 0.75f;
    character->turnAxis = 2.0f;
    const float position[3] = {3, 1, -2};
    PlaceCharacterCallback(position, entity);
    EXPECT_EQ(character->GetPosition(), Engine::V3(3, 1, -2));
    EXPECT_EQ(character->forwardAxis, 0.0f);
    EXPECT_EQ(character->turnAxis, 0.0f);

    character->forwardAxis = 0.75f;
    character->turnAxis = 2.0f;
    const float direction[3] = {1, 0, 0}, angles[3] = {0, 90, 0};
    OrientCharacterCallback(direction, angles, entity);
    const Engine::Matrix m = Engine::GetFrameLTM(character->GetFrame());
    EXPECT_NEAR(Engine::Normalize(m.at).x, 1.0f, 1e-5f); // yaw 90 faces +x
    EXPECT_EQ(character->GetPosition(), Engine::V3(3, 1, -2));
    EXPECT_EQ(character->forwardAxis, 0.0f);
    EXPECT_EQ(character->turnAxis, 0.0f);

    // Another class's entity is left alone; every point passes the check.
    OtherEntity* other = static_cast<OtherEntity*>(CreateOther("Other", character.get()));
    ASSERT_NE(other, nullptr);
    character->turnAxis = 2.0f;
    const float elsewhere[3] = {9, 9, 9};
    PlaceCharacterCallback(elsewhere, other);
    EXPECT_EQ(character->GetPosition(), Engine::V3(3, 1, -2));
    EXPECT_EQ(character->turnAxis, 2.0f);
    delete other;
    EXPECT_TRUE(ReturnOne(elsewhere));
}

} // namespace
