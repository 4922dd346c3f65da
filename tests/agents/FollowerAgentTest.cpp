// The follower agent keeping its entity behind a leader in the closed loop.
#include "zelm/agents/FollowerAgent.h"
#include "tests/agents/SoloAgentFixture.h"

#include <ostream>
#include <vector>

namespace AgentTesting {
namespace {

constexpr const char* kTask = "CFollowerAgent::ComputeRealDistance";

class Follower : public SoloAgentFixture {
protected:
    // A leader at (8, 0, 8) facing +z and a bot following it with the given keys.
    CFollowerAgent* Follow(std::initializer_list<std::pair<const char*, const char*>> keys,
                           bool withTask = true, bool withFinder = true) {
        MakeRoot();
        AddFloor(-5, 20, -5, 20);
        if (withTask)
            AddAperiodicTask(kTask);
        CConfigNode* agent = DefineAgent("CFollowerAgent", withFinder);
        for (const auto& key : keys)
            Key(agent, key.first, key.second);
        if (!Create())
            return nullptr;
        leader = Stand("leader", CVector3(8, 0, 8));
        follower = Spawn("bot", "Bot");
        if (!leader || !follower)
            return nullptr;
        follower->Place(CVector3(0, 0, 0));
        return AgentOf<CFollowerAgent>(follower);
    }
    static void ExpectNear(const CVector3& a, const CVector3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }

    Mover* leader = nullptr;
    Mover* follower = nullptr;
};

TEST_F(Follower, WalksBehindTheLeaderAndFollowsItWhenItMoves) {
    CFollowerAgent* agent = Follow({{"DistFromEntity", "2"}, {"EntityToFollow", "leader"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetLeader(), leader);
    EXPECT_EQ(agent->GetDistanceFromEntity(), 2.0f);
    EXPECT_EQ(agent->GetAngleFromEntity(), 180.0f);
    EXPECT_TRUE(agent->CanUpdate());
    // Heading along +z, angle 180: two metres behind, along -z.
    const CVector3 behind(8, 0, 6);
    int frames = RunUntil([&] { return Horizontal(follower->GetPosition(), behind) < 0.75f; }, 600);
    ASSERT_LT(frames, 600);
    ExpectNear(agent->GetGoal(), behind);
    EXPECT_FLOAT_EQ(agent->GetRealDistance(), 2.0f);

    // The leader turns to +x and moves on: the spot is now two metres along -x from it.
    leader->Place(CVector3(10, 0, 12), 90.0f);
    const CVector3 next(8, 0, 12);
    frames = RunUntil([&] { return Horizontal(follower->GetPosition(), next) < 0.75f; }, 600);
    ASSERT_LT(frames, 600);
    ExpectNear(agent->GetGoal(), next);
}

TEST_F(Follower, AWallBehindTheLeaderPullsTheSpotInAndARefusedMeasureKeepsTheLastDistance) {
    CFollowerAgent* agent = Follow({{"DistFromEntity", "2"}, {"EntityToFollow", "leader"}});
    ASSERT_NE(agent, nullptr);
    follower->Place(CVector3(2, 0, 12));
    // One metre behind the leader; the bot is 0.7 wide, so it keeps 0.35 from the wall.
    AddWall(CVector3(6, -1, 6.5f), CVector3(10, 3, 7));
    host().queries.clear();
    Frame();
    EXPECT_TRUE(agent->IsMeasured());
    EXPECT_NEAR(agent->GetRealDistance(), 0.65f, 1e-5f);
    ExpectNear(agent->GetGoal(), CVector3(8, 0, 7.35f));
    // One ray from the leader over half the width and the distance, passing through the
    // leader itself, with query flag 2.
    std::vector<TestSupport::FakeHost::Query> fromLeader;
    for (const auto& q : host().QueriesOf(TestSupport::FakeHost::Query::Ray))
        if (q.from == leader->GetPosition())
            fromLeader.push_back(q);
    ASSERT_EQ(fromLeader.size(), 1u);
    ExpectNear(fromLeader[0].to, CVector3(8, 0, 8 - 2.35f));
    EXPECT_EQ(fromLeader[0].ignored, leader);
    EXPECT_EQ(fromLeader[0].mode, 2);

    // Standing still once measured, the leader keeps the goal: no new measure is taken.
    host().boxes.pop_back();
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_NEAR(agent->GetRealDistance(), 0.65f, 1e-5f);
    ExpectNear(agent->GetGoal(), CVector3(8, 0, 7.35f));

    // The leader moves while the task is refused: the last distance stays in use.
    CTimeManager* tm = PeekTimeManager();
    int32_t task = tm->FindAperiodicTask(kTask);
    ASSERT_EQ(static_cast<uint32_t>(task), agent->GetTask());
    tm->SetAperiodicMaxCall(task, 0);
    leader->Place(CVector3(8, 0, 9));
    Frame();
    EXPECT_FALSE(agent->IsMeasured());
    ExpectNear(agent->GetGoal(), CVector3(8, 0, 8.35f));
    EXPECT_GT(tm->GetWaitingWeight(task, follower->GetWorldIndex()), 0.0f);

    // Granted again, the open space gives the full distance.
    tm->SetAperiodicMaxCall(task, 10);
    Frame();
    EXPECT_TRUE(agent->IsMeasured());
    EXPECT_FLOAT_EQ(agent->GetRealDistance(), 2.0f);
    ExpectNear(agent->GetGoal(), CVector3(8, 0, 7));
}

TEST_F(Follower, AWallNearerThanHalfTheWidthPutsTheSpotOnTheLeader) {
    CFollowerAgent* agent = Follow({{"DistFromEntity", "2"}, {"EntityToFollow", "leader"}});
    ASSERT_NE(agent, nullptr);
    AddWall(CVector3(6, -1, 7.6f), CVector3(10, 3, 7.8f)); // 0.2 behind, half width 0.35
    Frame();
    ASSERT_TRUE(agent->IsMeasured());
    EXPECT_EQ(agent->GetRealDistance(), 0.0f);
    ExpectNear(agent->GetGoal(), leader->GetPosition());
}

TEST_F(Follower, MeasuresAtMostEveryTenthOfASecondWhileTheLeaderMoves) {
    CFollowerAgent* agent = Follow({{"DistFromEntity", "2"}, {"EntityToFollow", "leader"}});
    ASSERT_NE(agent, nullptr);
    // A wall appears behind the moving leader: a frame within 0.1 s of the last measure
    // keeps the old distance, and the wall is seen at the next measure.
    std::vector<float> measures;
    bool wall = false;
    for (int i = 0; i < 12; ++i) {
        leader->Place(CVector3(8, 0, 9 + 0.01f * i));
        Frame();
        if (agent->IsMeasured()) {
            measures.push_back(GetFrameStartTime());
            EXPECT_NEAR(agent->GetRealDistance(), wall ? 1.0f + 0.01f * i - 0.35f : 2.0f, 1e-4f);
        } else if (!wall) {
            EXPECT_FLOAT_EQ(agent->GetRealDistance(), 2.0f);
        }
        if (i == 0) {
            AddWall(CVector3(6, -1, 7.5f), CVector3(10, 3, 8));
            wall = true;
        }
    }
    ASSERT_GE(measures.size(), 4u);
    EXPECT_LE(measures.size(), 6u);
    for (std::size_t i = 1; i < measures.size(); ++i)
        EXPECT_GE(measures[i] - measures[i - 1], 0.1f - 1e-4f);
}

TEST_F(Follower, AtDistanceZeroItWalksOntoTheLeader) {
    CFollowerAgent* agent = Follow({{"DistFromEntity", "0"}, {"EntityToFollow", "LEADER"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetLeader(), leader);
    int frames = RunUntil(
        [&] {
            return Horizontal(follower->GetPosition(), CVector3(8, 0, 8)) <
                   FinderOf(follower)->GetDistGoal();
        },
        600);
    ASSERT_LT(frames, 600);
    EXPECT_EQ(agent->GetGoal(), leader->GetPosition());
    EXPECT_TRUE(agent->IsMeasured());
}

TEST_F(Follower, AtDistanceZeroNoMeasureIsNeeded) {
    CFollowerAgent* agent = Follow({{"DistFromEntity", "0"}, {"EntityToFollow", "leader"}});
    ASSERT_NE(agent, nullptr);
    CTimeManager* tm = PeekTimeManager();
    tm->SetAperiodicMaxCall(tm->FindAperiodicTask(kTask), 0);
    Frame();
    EXPECT_TRUE(agent->IsMeasured());
    EXPECT_EQ(agent->GetGoal(), leader->GetPosition());
}

TEST_F(Follower, TheDistanceKeyIsInMetres) {
    MakeRoot();
    root->GetChild("OneMeter")->SetValue("2");
    AddFloor(-5, 20, -5, 20);
    AddAperiodicTask(kTask);
    CConfigNode* agentNode = DefineAgent("CFollowerAgent");
    Key(agentNode, "EntityToFollow", "leader");
    Key(agentNode, "DistFromEntity", "2");
    Key(bot, "Width", "2");
    ASSERT_NE(Create(), nullptr);
    leader = Stand("leader", CVector3(8, 0, 8));
    follower = Spawn("bot", "Bot");
    ASSERT_NE(follower, nullptr);
    follower->Place(CVector3(0, 0, 0));
    CFollowerAgent* agent = AgentOf<CFollowerAgent>(follower);
    ASSERT_NE(agent, nullptr);
    EXPECT_FLOAT_EQ(agent->GetDistanceFromEntity(), 4.0f);
    // A wall 3 units behind the leader, and half the width as clearance.
    AddWall(CVector3(6, -1, 4.5f), CVector3(10, 3, 5));
    Frame();
    ASSERT_TRUE(agent->IsMeasured());
    EXPECT_NEAR(agent->GetRealDistance(), 2.0f, 1e-5f);
    ExpectNear(agent->GetGoal(), CVector3(8, 0, 6));
}

// Without a width the clearance is half of OneMeter (an agent on an entity without one,
// which no path finder would serve, measured directly).
TEST_F(Follower, WithoutAWidthTheClearanceIsHalfAMetre) {
    MakeRoot();
    root->GetChild("OneMeter")->SetValue("2");
    AddAperiodicTask(kTask);
    CConfigNode* plain = Element(root->GetChild("Entities"), "Entity", "Plain");
    Key(plain, "Class", "TestSoldier");
    Key(plain, "ActionClass", "RotateSpeedSet");
    Key(plain, "NoWidth", "1");
    Key(plain, "Brain", "Bare");
    Key(Element(root->GetChild("Brains"), "Brain", "Bare"), "Class", "MoverBrain");
    ASSERT_NE(Create(), nullptr);
    leader = Stand("leader", CVector3(8, 0, 8));
    Mover* bare = Spawn("bare", "Plain");
    ASSERT_TRUE(leader && bare);
    ASSERT_EQ(bare->Attribute<CEntityWidth>(), nullptr);
    CFollowerAgent agent(bare->GetBrain());
    CConfigNode keys;
    Key(&keys, "DistFromEntity", "2");
    Key(&keys, "EntityToFollow", "leader");
    EXPECT_FALSE(agent.Initialize(&keys));              // no path finder
    AddWall(CVector3(6, -1, 4.5f), CVector3(10, 3, 5)); // 3 units behind the leader
    Frame();
    agent.ComputeRealDistance(CVector3(0, 0, -1));
    ASSERT_TRUE(agent.IsMeasured());
    EXPECT_NEAR(agent.GetRealDistance(), 2.0f, 1e-5f);
}

TEST_F(Follower, TheDefaultDistanceIsOneMeter) {
    MakeRoot();
    root->GetChild("OneMeter")->SetValue("2");
    AddAperiodicTask(kTask);
    Key(DefineAgent("CFollowerAgent"), "EntityToFollow", "leader");
    ASSERT_NE(Create(), nullptr);
    ASSERT_NE(Stand("leader", CVector3(8, 0, 8)), nullptr);
    CFollowerAgent* agent = AgentOf<CFollowerAgent>(Spawn("bot", "Bot"));
    ASSERT_NE(agent, nullptr);
    EXPECT_FLOAT_EQ(agent->GetDistanceFromEntity(), 2.0f);
    EXPECT_FLOAT_EQ(agent->GetRealDistance(), 2.0f);
}

struct ConfigCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> keys;
    bool withTask, withFinder;
    bool made, canUpdate;
};
// A case prints as its name, so that test names and listings stay the same between builds.
void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.what;
}

class FollowerConfig : public Follower, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(FollowerConfig, Outcome) {
    const ConfigCase& c = GetParam();
    MakeRoot();
    if (c.withTask)
        AddAperiodicTask(kTask);
    CConfigNode* node = DefineAgent("CFollowerAgent", c.withFinder);
    for (const auto& key : c.keys)
        Key(node, key.first, key.second);
    ASSERT_NE(Create(), nullptr);
    ASSERT_NE(Stand("leader", CVector3(8, 0, 8)), nullptr);
    Mover* entity = Spawn("bot", "Bot");
    ASSERT_NE(entity, nullptr);
    CFollowerAgent* agent = AgentOf<CFollowerAgent>(entity);
    ASSERT_EQ(agent != nullptr, c.made);
    if (agent) {
        EXPECT_EQ(agent->CanUpdate(), c.canUpdate);
        // Called anyway, it wishes nothing and does not fail on a missing leader.
        if (!c.canUpdate && !agent->GetLeader()) {
            EXPECT_FALSE(agent->Update());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowerConfig,
    ::testing::Values(
        ConfigCase{"defaults", {{"EntityToFollow", "leader"}}, true, true, true, true},
        ConfigCase{"unknown leader", {{"EntityToFollow", "nobody"}}, true, true, true, false},
        ConfigCase{"no leader key", {}, true, true, true, false},
        ConfigCase{"negative distance",
                   {{"EntityToFollow", "leader"}, {"DistFromEntity", "-1"}},
                   true,
                   true,
                   true,
                   false},
        ConfigCase{"keys ignore case",
                   {{"entitytofollow", "leader"}, {"ANGLEFROMENTITY", "90"}},
                   true,
                   true,
                   true,
                   true},
        ConfigCase{"unknown key", {{"Speed", "2"}}, true, true, false, false},
        ConfigCase{"key without value", {{"DistFromEntity", nullptr}}, true, true, false, false},
        ConfigCase{"task not declared", {{"EntityToFollow", "leader"}}, false, true, false, false},
        ConfigCase{"no path finder", {{"EntityToFollow", "leader"}}, true, false, false, false}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

} // namespace
} // namespace AgentTesting
