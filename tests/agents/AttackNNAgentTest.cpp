// The neural-net attack agent: what it tells its net, the spot it picks around the enemy,
// and how it gets there, in the closed loop.
#include "zelm/agents/AttackNNAgent.h"

#include "tests/agents/NeuralNetBlock.h"
#include "tests/agents/SoloAgentFixture.h"
#include "zelm/agents/EntityManager.h"
#include "zelm/agents/NeuralNet.h"
#include "zelm/core/World.h"

#include <array>
#include <cmath>
#include <vector>

namespace AgentTesting {
namespace {

using NeuralNetTesting::NetBlock;
using Bytes = std::vector<unsigned char>;

// Head rotate, rotate, speed and shoot; and steering, speed and shoot.
class HeadAimSet : public CActionSet {
public:
    HeadAimSet() {
        Create<CActionHeadRotate>();
        Create<CActionRotate>();
        Create<CActionSpeed>();
        Create<CActionShoot>();
    }
    const CActionSetClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Apply(CEntity* entity) override { ApplyKinematics(entity, *this, kFrame); }
    static CActionSetClassInfo s_classInfo;
};
class SteerSpeedShootSet : public CActionSet {
public:
    SteerSpeedShootSet() {
        Create<CActionSteering>();
        Create<CActionSpeed>();
        Create<CActionShoot>();
    }
    const CActionSetClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Apply(CEntity* entity) override { ApplyKinematics(entity, *this, kFrame); }
    static CActionSetClassInfo s_classInfo;
};
template <class Set> CActionSet* MakeSet() {
    return new Set;
}
CActionSetClassInfo HeadAimSet::s_classInfo("AttackHeadAimSet", MakeSet<HeadAimSet>);
CActionSetClassInfo SteerSpeedShootSet::s_classInfo("AttackSteerSpeedShootSet",
                                                    MakeSet<SteerSpeedShootSet>);

using Outputs = std::array<float, 7>;

// A 7-7 linear net whose outputs are its bias weights, whatever the inputs.
Bytes ConstantNet(const Outputs& outputs, int32_t inputs = 7) {
    std::vector<float> weights;
    for (float o : outputs) {
        weights.push_back(o);
        weights.insert(weights.end(), inputs, 0.0f);
    }
    return NetBlock({inputs, 7}, weights, true);
}

// Behind the enemy (side 2) at contact distance (class 2).
const Outputs kBehindInContact = {0, 0, 1, 0, 0, 0, 1};

class Attack : public SoloAgentFixture {
protected:
    // A net manager holding "Strategy" (and "Narrow", with three inputs), an enemy of side 1
    // at (7, 0, 7) facing yaw, and "Bot" of side 0 at from.
    CAttackNNAgent* Arm(const CVector3& from, std::vector<std::pair<const char*, const char*>> keys,
                        const Outputs& outputs = kBehindInContact,
                        const char* actionClass = "AttackHeadAimSet", float foeYaw = 0.0f,
                        bool perception = true, bool nets = true) {
        MakeRoot();
        AddFloor(-5, 20, -5, 20);
        if (nets) {
            blocks[0] = ConstantNet(outputs);
            blocks[1] = ConstantNet(outputs, 3);
            Key(root->GetChild("GlobalServices"), "Service", "Nets");
            CConfigNode* manager = Element(root->GetChild("Services"), "Service", "Nets");
            Key(manager, "Class", "CNeuralNetManager");
            const char* names[] = {"Strategy", "Narrow"};
            for (size_t i = 0; i < 2; ++i) {
                CConfigNode* raw = Key(Element(manager, "NeuralNet", names[i]), "RawData", nullptr);
                descriptors[i].inMemory = 1;
                descriptors[i].bytes = blocks[i].data();
                raw->rawData = &descriptors[i];
                raw->rawDataSize = static_cast<uint32_t>(blocks[i].size());
            }
        }
        CConfigNode* agent = DefineAgent("CAttackNNAgent", true, actionClass, perception);
        for (const auto& key : keys)
            Key(agent, key.first, key.second);
        Key(bot, "TeamSide", "0");
        if (!Create())
            return nullptr;
        foe = Enlist("foe", kFoe, 1, foeYaw);
        attacker = static_cast<Soldier*>(Spawn("bot", "Bot"));
        if (!foe || !attacker)
            return nullptr;
        attacker->Place(from, 180.0f);
        return AgentOf<CAttackNNAgent>(attacker);
    }
    // One direct update of the agent; false when it could not update.
    bool Step(CAttackNNAgent* a) { return a->CanUpdate() && a->Update(); }
    std::vector<float> Inputs(CAttackNNAgent* a) const {
        const float* in = a->GetStrategyNet()->GetInputValues();
        return std::vector<float>(in, in + 7);
    }
    // The attacker at distance from the enemy, at bearing rel from the enemy's heading.
    void PlaceAround(float rel, float distance) {
        const CVector3 at = kFoe + distance * AnglesToDirection(CVector3(0.0f, rel, 0.0f));
        attacker->Place(at, attacker->GetOrientation().y);
    }
    const CActionSet& Own(CAttackNNAgent* a) const { return *a->GetActionSet(); }

    const CVector3 kFoe{7.0f, 0.0f, 7.0f};
    Bytes blocks[2];
    CRawDataDescriptor descriptors[2];
    Soldier* foe = nullptr;
    Soldier* attacker = nullptr;
};

TEST_F(Attack, InitializeRefusalsAndKeys) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> keys;
        const char* actionClass;
        bool perception, nets, made;
    };
    const std::vector<Case> cases = {
        {"rotate", {{"StrategyUsed", "strategy"}}, "AttackHeadAimSet", true, true, true},
        {"steering", {{"StrategyUsed", "Strategy"}}, "AttackSteerSpeedShootSet", true, true, true},
        {"no strategy: made", {}, "AttackHeadAimSet", true, true, true},
        {"unknown net", {{"StrategyUsed", "Tactics"}}, "AttackHeadAimSet", true, true, false},
        {"net of three inputs",
         {{"StrategyUsed", "Narrow"}},
         "AttackHeadAimSet",
         true,
         true,
         false},
        {"no net manager", {{"StrategyUsed", "Strategy"}}, "AttackHeadAimSet", true, false, false},
        {"no net manager, no key", {}, "AttackHeadAimSet", true, false, false},
        {"no perception", {}, "AttackHeadAimSet", false, true, false},
        {"no shoot action", {}, "RotateSpeedSet", true, true, false},
        {"no speed action", {}, "SteerShootSet", true, true, false},
        {"backwards maybe", {{"CanWalkBackwards", "maybe"}}, "AttackHeadAimSet", true, true, false},
        {"other key", {{"Speed", "1"}}, "AttackHeadAimSet", true, true, false},
        {"distance without value",
         {{"DistanceFar", nullptr}},
         "AttackHeadAimSet",
         true,
         true,
         false},
        {"backwards without value",
         {{"CanWalkBackwards", nullptr}},
         "AttackHeadAimSet",
         true,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAttackNNAgent* a = Arm(CVector3(7, 0, 12), c.keys, kBehindInContact, c.actionClass, 0.0f,
                                c.perception, c.nets);
        ASSERT_NE(attacker, nullptr);
        EXPECT_EQ(a != nullptr, c.made);
        if (a) {
            // Without a net nothing can be asked; with one the enemy is found.
            EXPECT_EQ(a->CanUpdate(), !c.keys.empty());
            EXPECT_EQ(a->GetTarget(), foe);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(Attack, DistancesAreMetresAndBackwardsIsABoolean) {
    // Defaults first, then every key, on a world where one metre is 2 units.
    for (bool withKeys : {false, true}) {
        MakeRoot();
        root->GetChild("OneMeter")->SetValue("2");
        CConfigNode* agent = DefineAgent("CAttackNNAgent", true, "AttackHeadAimSet", true);
        Key(root->GetChild("GlobalServices"), "Service", "Nets");
        Key(Element(root->GetChild("Services"), "Service", "Nets"), "Class", "CNeuralNetManager");
        if (withKeys) {
            Key(agent, "DistanceContact", "1.5");
            Key(agent, "distanceclose", "3");
            Key(agent, "DistanceFar", "8");
            Key(agent, "ImprecisionDist", "0.25");
            Key(agent, "SlowDist", "2");
            Key(agent, "CanWalkBackwards", "FALSE");
        }
        ASSERT_NE(Create(), nullptr);
        Soldier* s = static_cast<Soldier*>(Spawn("bot", "Bot"));
        ASSERT_NE(s, nullptr);
        CAttackNNAgent* a = AgentOf<CAttackNNAgent>(s);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetDistanceContact(), withKeys ? 3.0f : 2.0f);
        EXPECT_EQ(a->GetDistanceClose(), withKeys ? 6.0f : 10.0f);
        EXPECT_EQ(a->GetDistanceFar(), withKeys ? 16.0f : 20.0f);
        EXPECT_EQ(a->GetImprecisionDistance(), withKeys ? 0.5f : 1.0f);
        EXPECT_EQ(a->GetSlowDistance(), withKeys ? 4.0f : 2.0f);
        EXPECT_EQ(a->CanWalkBackwards(), !withKeys);
        EXPECT_EQ(a->GetWantedSide(), -1);
        EXPECT_EQ(a->GetWantedDistanceClass(), -1);
        TearDown();
        SetUp();
    }
}

TEST_F(Attack, InputsFollowTheBandsWithHysteresis) {
    CAttackNNAgent* a = Arm(CVector3(7, 0, 7.8f), {{"StrategyUsed", "Strategy"}});
    ASSERT_NE(a, nullptr);
    // 0.8 in front of the enemy: contact, side 0, and the agent fires.
    ASSERT_TRUE(Step(a));
    EXPECT_EQ(a->GetDistanceClass(), 2);
    EXPECT_EQ(a->GetSide(), 0);
    EXPECT_EQ(Inputs(a), (std::vector<float>{0, 0, 1, 1, 0, 0, 0}));
    const CActionShoot* shoot = Own(a).Get<CActionShoot>();
    ASSERT_TRUE(shoot->isSet);
    EXPECT_TRUE(shoot->fire);
    // Facing the enemy, the head looks straight at it; turned away, at most 45 degrees off.
    const CActionHeadRotate* head = Own(a).Get<CActionHeadRotate>();
    EXPECT_NEAR(head->yaw, 180.0f, 1e-3f);
    EXPECT_LT(Length(shoot->direction - CVector3(0, 0, -1)), 1e-4f);
    attacker->Place(attacker->GetPosition(), 90.0f);
    ASSERT_TRUE(Step(a));
    EXPECT_NEAR(head->yaw, 135.0f, 1e-3f);
    EXPECT_NEAR(head->pitch, 0.0f, 1e-3f);
    attacker->Place(attacker->GetPosition(), 180.0f);

    struct Band {
        float rel, distance;
        int side, distanceClass;
    };
    const Band bands[] = {
        {45, 3, 0, 2},     // between the sectors and the classes: both kept
        {100, 3, 1, 2},    // side 1
        {100, 5.2f, 1, 1}, // close
        {-140, 7, 1, 1},   // gap between sectors 3 and 2, between close and far: kept
        {-90, 9.6f, 3, 0}, // side 3, far
        {160, 4.4f, 2, 0}, // behind; 4.4 lies in the band below close: far kept
        {-175, 1.4f, 2, 2},
        {10, 50, 0, 0},
        // Just outside each band keeps the last value, just inside takes the band's.
        {100, 5.2f, 1, 1},
        {33, 9.4f, 1, 1},
        {-28, 5.7f, 0, 1},
        {55, 5.7f, 0, 1},
        {145, 9.6f, 0, 0},
        {-125, 5.7f, 0, 0},
        {-118, 4.6f, 3, 1},
        {62, 9.55f, 1, 0},
        {152, 1.45f, 2, 2},
    };
    for (const Band& b : bands) {
        PlaceAround(b.rel, b.distance);
        ASSERT_TRUE(Step(a));
        EXPECT_EQ(a->GetSide(), b.side) << b.rel;
        EXPECT_EQ(a->GetDistanceClass(), b.distanceClass) << b.distance;
        std::vector<float> expected(7, 0.0f);
        expected[b.distanceClass] = expected[3 + b.side] = 1.0f;
        EXPECT_EQ(Inputs(a), expected) << b.rel << " " << b.distance;
        EXPECT_EQ(Own(a).Get<CActionShoot>()->isSet, b.distance < 1.5f);
    }
}

TEST_F(Attack, SidesFromTheEnemysHeadingShotsWithoutAHeadAndTheHeadsYaw) {
    // The enemy faces +x; the attacker, 1.2 to its +z, stands on its left: side 3.
    CAttackNNAgent* a = Arm(CVector3(7, 0, 8.2f), {{"StrategyUsed", "Strategy"}}, kBehindInContact,
                            "AttackSteerSpeedShootSet", 90.0f);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Step(a));
    EXPECT_EQ(a->GetSide(), 3);
    const CActionShoot* shoot = Own(a).Get<CActionShoot>();
    ASSERT_TRUE(shoot->isSet);
    EXPECT_TRUE(shoot->fire);
    EXPECT_LT(Length(shoot->direction - CVector3(0, 0, -1)), 1e-5f);
    TearDown();
    SetUp();

    // Facing 170 with the enemy at a heading of -170: the head takes -170 as it stands.
    const CVector3 toFoe = AnglesToDirection(CVector3(0.0f, -170.0f, 0.0f));
    a = Arm(kFoe - 1.2f * toFoe, {{"StrategyUsed", "Strategy"}});
    ASSERT_NE(a, nullptr);
    attacker->Place(attacker->GetPosition(), 170.0f);
    ASSERT_TRUE(Step(a));
    ASSERT_TRUE(Own(a).Get<CActionShoot>()->fire);
    EXPECT_NEAR(Own(a).Get<CActionHeadRotate>()->yaw, -170.0f, 1e-3f);
    attacker->Place(attacker->GetPosition(), 90.0f);
    ASSERT_TRUE(Step(a));
    EXPECT_NEAR(Own(a).Get<CActionHeadRotate>()->yaw, 135.0f, 1e-3f);
    attacker->Place(attacker->GetPosition(), -120.0f);
    ASSERT_TRUE(Step(a));
    EXPECT_NEAR(Own(a).Get<CActionHeadRotate>()->yaw, -165.0f, 1e-3f);
}

TEST_F(Attack, TheFireValueIsClearedOutOfContact) {
    CAttackNNAgent* a = Arm(CVector3(7, 0, 8.2f), {{"StrategyUsed", "Strategy"}}, kBehindInContact,
                            "AttackSteerSpeedShootSet");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Step(a));
    const CActionShoot* shoot = Own(a).Get<CActionShoot>();
    ASSERT_TRUE(shoot->fire);
    attacker->Place(CVector3(7, 0, 12), 180.0f);
    ASSERT_TRUE(Step(a));
    EXPECT_FALSE(shoot->isSet);
    EXPECT_FALSE(shoot->fire);
}

TEST_F(Attack, OutputsPickTheSpotPulledInBeforeWalls) {
    CAttackNNAgent* a = Arm(CVector3(7, 0, 20), {{"StrategyUsed", "Strategy"}},
                            {0.1f, 0.9f, 0.9f, 0.2f, 0.3f, 0.3f, 0.1f});
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Step(a));
    EXPECT_EQ(a->GetWantedSide(), 1); // the first of the two largest
    EXPECT_EQ(a->GetWantedDistanceClass(), 0);
    // Side 1 of an enemy facing +z is +x; far is 10.
    EXPECT_EQ(a->GetDestination(), CVector3(17, 0, 7));
    // The spot's ray leaves the enemy, passes the attacker itself, with query flag 2.
    std::vector<TestSupport::FakeHost::Query> fromFoe;
    for (const auto& q : host().QueriesOf(TestSupport::FakeHost::Query::Ray))
        if (q.from == kFoe)
            fromFoe.push_back(q);
    ASSERT_EQ(fromFoe.size(), 1u);
    EXPECT_EQ(fromFoe[0].to, CVector3(17, 0, 7));
    EXPECT_EQ(fromFoe[0].ignored, attacker);
    EXPECT_EQ(fromFoe[0].mode, 2);
    TearDown();
    SetUp();

    // Side 3 is -x. A hit at 0.9995 of the ray is no wall; one at 0.998 is.
    a = Arm(CVector3(7, 0, 20), {{"StrategyUsed", "Strategy"}}, {0, 0, 0, 1, 1, 0, 0});
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Step(a));
    EXPECT_EQ(a->GetWantedSide(), 3);
    EXPECT_EQ(a->GetDestination(), CVector3(-3, 0, 7));
    host().forceRay = true;
    host().forcedDistance = 9.995f;
    ASSERT_TRUE(Step(a));
    EXPECT_EQ(a->GetDestination(), CVector3(-3, 0, 7));
    host().forcedDistance = 9.98f;
    ASSERT_TRUE(Step(a));
    EXPECT_NEAR(a->GetDestination().x, 7.0f - (9.98f - 0.7f), 1e-3f);
    host().forceRay = false;
    TearDown();
    SetUp();

    // A wall 2 behind the enemy: the spot is 2 - width behind it.
    a = Arm(CVector3(7, 0, 20), {{"StrategyUsed", "Strategy"}}, {0, 0, 1, 0, 1, 0, 0});
    ASSERT_NE(a, nullptr);
    AddWall(CVector3(0, -1, 3), CVector3(14, 3, 5));
    ASSERT_TRUE(Step(a));
    EXPECT_EQ(a->GetWantedSide(), 2);
    EXPECT_EQ(a->GetWantedDistanceClass(), 0);
    EXPECT_NEAR(a->GetDestination().x, 7.0f, 1e-4f);
    EXPECT_NEAR(a->GetDestination().z, 7.0f - (2.0f - 0.7f), 1e-3f);
}

TEST_F(Attack, WalksToTheSpotFacingTheEnemyAndFires) {
    CAttackNNAgent* a =
        Arm(CVector3(7, 0, 13), {{"StrategyUsed", "Strategy"}, {"CanWalkBackwards", "false"}});
    ASSERT_NE(a, nullptr);
    const CVector3 spot(7, 0, 6);
    bool fired = false;
    int frames = RunUntil(
        [&] {
            const CActionSpeed* speed = Own(a).Get<CActionSpeed>();
            EXPECT_FALSE(speed->isSet && speed->value < 0.0f);
            const CActionShoot* shoot = Own(a).Get<CActionShoot>();
            if (shoot->isSet && shoot->fire) {
                fired = true;
                // Aimed along the head.
                const CActionHeadRotate* head = Own(a).Get<CActionHeadRotate>();
                EXPECT_TRUE(head->isSet);
                const CVector3 aim = AnglesToDirection(CVector3(head->pitch, head->yaw, 0.0f));
                EXPECT_LT(Length(shoot->direction - aim), 1e-4f);
            }
            return a->IsNear();
        },
        800);
    ASSERT_LT(frames, 800);
    EXPECT_EQ(a->GetDestination(), spot);
    EXPECT_LE(Horizontal(attacker->GetPosition(), spot), a->GetImprecisionDistance());
    EXPECT_TRUE(fired);
    EXPECT_FALSE(a->IsWalkingBackwards());
    // Holding the spot: no speed, facing the enemy (yaw 0 from behind it).
    Frame();
    EXPECT_EQ(Own(a).Get<CActionSpeed>()->value, 0.0f);
    EXPECT_NEAR(Own(a).Get<CActionRotate>()->yaw, 0.0f, 1e-3f);
}

TEST_F(Attack, SteeringTakesTheShortWayRound) {
    CAttackNNAgent* a = Arm(CVector3(18, 0, 9.75f), {{"StrategyUsed", "Strategy"}},
                            {0, 1, 0, 0, 1, 0, 0}, "AttackSteerSpeedShootSet");
    ASSERT_NE(a, nullptr);
    // The spot (17, 0, 7) lies at a heading of about 200, which the body faces as -160.
    const float heading = DirectionToAngles(CVector3(17, 0, 7) - attacker->GetPosition()).y;
    ASSERT_GT(heading, 180.0f);
    const struct {
        float yaw, steering;
    } cases[] = {{heading - 360.0f, 0.0f},
                 {heading - 350.0f, -1.0f},
                 {heading - 370.0f, 1.0f},
                 {heading + 170.0f, -1.0f},
                 {heading + 2.0f, 0.0f}};
    for (const auto& c : cases) {
        attacker->Place(attacker->GetPosition(), c.yaw);
        ASSERT_TRUE(Step(a));
        EXPECT_EQ(a->GetDestination(), CVector3(17, 0, 7));
        EXPECT_EQ(Own(a).Get<CActionSteering>()->value, c.steering) << c.yaw;
    }
}

TEST_F(Attack, WalksBackwardsWhenTheSpotLiesBehindItsLook) {
    // In front of the enemy and facing it; the spot, 10 in front of the enemy, lies behind
    // the attacker's back.
    CAttackNNAgent* a =
        Arm(CVector3(7, 0, 9), {{"StrategyUsed", "Strategy"}}, {1, 0, 0, 0, 1, 0, 0});
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Step(a));
    EXPECT_EQ(a->GetDestination(), CVector3(7, 0, 17));
    EXPECT_TRUE(a->IsWalkingBackwards());
    const CActionSpeed* speed = Own(a).Get<CActionSpeed>();
    // Facing -z, moving toward +z: the back leads, at full speed.
    EXPECT_EQ(speed->value, -2.0f);
    EXPECT_NEAR(Own(a).Get<CActionRotate>()->yaw, 180.0f, 1e-3f);
}

TEST_F(Attack, SpeedAndHeadingNearAndAwayFromTheSpot) {
    // The spot is 1 in front of the enemy: (7, 0, 8). Max speed 2, slow distance 1,
    // imprecision 0.5.
    CAttackNNAgent* a =
        Arm(CVector3(7, 1, 8.8f), {{"StrategyUsed", "Strategy"}}, {1, 0, 0, 0, 0, 0, 1});
    ASSERT_NE(a, nullptr);
    const CActionSpeed* speed = Own(a).Get<CActionSpeed>();
    const CActionRotate* rotate = Own(a).Get<CActionRotate>();
    const CActionHeadRotate* head = Own(a).Get<CActionHeadRotate>();
    struct Case {
        const char* what;
        CVector3 at;
        float yaw;
        bool near;
        float speed, rotate;
        bool head;
    } const cases[] = {
        {"slow approach at a quarter of the distance", {7, 1, 8.8f}, 180, false, 0.2f, 180, true},
        {"arrived: stands and faces the enemy", {7, 0, 8.3f}, 90, true, 0.0f, 180, true},
        {"near holds within twice the slow distance", {7, 0, 9.5f}, 180, true, 0.375f, 180, true},
        {"beyond it: full speed", {7, 0, 10.5f}, 180, false, 2.0f, 180, false},
        {"turned 50 away: a third", {7, 0, 10.5f}, 130, false, 2.0f * 0.33333334f, 180, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        attacker->Place(c.at, c.yaw);
        ASSERT_TRUE(Step(a));
        ASSERT_EQ(a->GetDestination(), CVector3(7, 0, 8));
        EXPECT_EQ(a->IsNear(), c.near);
        EXPECT_FALSE(a->IsWalkingBackwards());
        EXPECT_FLOAT_EQ(speed->value, c.speed);
        EXPECT_NEAR(rotate->yaw, c.rotate, 1e-3f);
        EXPECT_EQ(head->isSet, c.head);
    }
    // The first case looked down at the enemy, a metre below and 1.8 away.
    attacker->Place(CVector3(7, 1, 8.8f), 180.0f);
    ASSERT_TRUE(Step(a));
    EXPECT_NEAR(head->pitch, -std::atan2(1.0f, 1.8f) * 57.29578f, 1e-3f);
    EXPECT_NEAR(head->yaw, 180.0f, 1e-3f);
}

TEST_F(Attack, TheBackwardsDecisionIsRetakenOnlyWhenTheSpotMoves) {
    // The spot is 10 in front of the enemy: (7, 0, 17).
    CAttackNNAgent* a =
        Arm(CVector3(9.33f, 0, 12), {{"StrategyUsed", "Strategy"}}, {1, 0, 0, 0, 1, 0, 0});
    ASSERT_NE(a, nullptr);
    // Enemy and spot about 130 degrees apart as seen from the attacker: forwards.
    ASSERT_TRUE(Step(a));
    EXPECT_EQ(a->GetDestination(), CVector3(7, 0, 17));
    EXPECT_FALSE(a->IsWalkingBackwards());
    // Right between them, but the spot has not moved: the decision stays.
    attacker->Place(CVector3(7, 0, 9), 180.0f);
    ASSERT_TRUE(Step(a));
    EXPECT_FALSE(a->IsWalkingBackwards());
    // The spot moves by 1: decided again, backwards.
    foe->Place(CVector3(7, 0, 6), 0.0f);
    ASSERT_TRUE(Step(a));
    EXPECT_EQ(a->GetDestination(), CVector3(7, 0, 16));
    EXPECT_TRUE(a->IsWalkingBackwards());
    EXPECT_EQ(Own(a).Get<CActionSpeed>()->value, -2.0f);
    // Backwards with the back 60 degrees off the way: a third of the speed, still backwards.
    attacker->Place(CVector3(7, 0, 9), 120.0f);
    ASSERT_TRUE(Step(a));
    EXPECT_TRUE(a->IsWalkingBackwards());
    EXPECT_FLOAT_EQ(Own(a).Get<CActionSpeed>()->value, -2.0f * 0.33333334f);
    // Slowing down 0.8 before the spot, the back still leads.
    attacker->Place(CVector3(7, 0, 15.2f), 180.0f);
    ASSERT_TRUE(Step(a));
    EXPECT_FALSE(a->IsNear());
    EXPECT_TRUE(a->IsWalkingBackwards());
    EXPECT_NEAR(Own(a).Get<CActionSpeed>()->value, -0.25f * 0.8f, 1e-5f);
    EXPECT_NEAR(Own(a).Get<CActionRotate>()->yaw, 180.0f, 1e-3f);
}

TEST_F(Attack, OutOfSightItGoesThroughThePathFinder) {
    CAttackNNAgent* a = Arm(CVector3(7, 0, 13), {{"StrategyUsed", "Strategy"}});
    ASSERT_NE(a, nullptr);
    AddWall(CVector3(5, -1, 9.5f), CVector3(9, 3, 10.5f));
    CEntityManager* perception = attacker->GetBrain()->Service<CEntityManager>();
    ASSERT_TRUE(RunUntil([&] { return perception->GetEntityInfo(foe)->occluded != 0; }, 40) < 40);
    Frame();
    const CActionSpeed* own = Own(a).Get<CActionSpeed>();
    const CActionSpeed* finder = FinderOf(attacker)->GetActionSet()->Get<CActionSpeed>();
    ASSERT_TRUE(own->isSet);
    EXPECT_EQ(own->value, finder->value);
    EXPECT_FALSE(Own(a).Get<CActionHeadRotate>()->isSet);
}

TEST_F(Attack, AnEnemyThatLeavesTheWorldIsForgotten) {
    CAttackNNAgent* a = Arm(CVector3(7, 0, 13), {{"StrategyUsed", "Strategy"}});
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Step(a));
    ASSERT_EQ(a->GetTarget(), foe);
    ASSERT_TRUE(RemoveEntityFromWorld(world, foe));
    DestroyEntity(foe);
    foe = nullptr;
    EXPECT_EQ(a->GetTarget(), nullptr);
    EXPECT_FALSE(a->CanUpdate());
    Frame();
}

} // namespace
} // namespace AgentTesting
