// The hide agent finding a vertex that no danger sees and walking there, in the closed loop.
#include "zelm/agents/HideAgent.h"
#include "tests/agents/SoloAgentFixture.h"

#include <ostream>

namespace AgentTesting {
namespace {

constexpr const char* kCompute = "CHideAgent::ComputeDestination";
constexpr const char* kCheck = "CHideAgent::CheckPositionVisible";

// Puts one danger and one hider on the near side of a wall. Prepare writes the configuration,
// creates the system, then adds the wall and the movers. It returns null when creation or a mover
// fails, so a test asserts on its result before using danger or hider. A test may run it twice
// with TearDown and SetUp between; both pointers are then assigned anew.
class Hide : public SoloAgentFixture {
protected:
    // The 8 x 8 grid spaced 2; a wall at x = 7 hides every vertex with x >= 8 from a danger
    // at (2, 0, 2).
    CHideAgent* Prepare(std::initializer_list<std::pair<const char*, const char*>> keys,
                        bool withMapper = false, const char* checkCalls = "1000",
                        const char* eyeHeight = nullptr, const char* dangerEyeHeight = nullptr) {
        MakeRoot();
        AddFloor(-5, 20, -5, 20);
        if (withMapper) {
            CSpatialGraph other;
            BuildGrid(other, 2, 2, 4.0f);
            AddMapper(other);
        }
        AddAperiodicTask(kCompute);
        // checkCalls limits the visibility checks granted in a frame. The default of 1000 lies far
        // above 64 vertices times two dangers, 128 pairs, so a scan can end in the frame it starts
        // in; one test passes 2 to cut it up.
        AddAperiodicTask(kCheck, checkCalls);
        CConfigNode* agent = DefineAgent("CHideAgent", true, "RotateSpeedSet", true);
        Key(agent, "Graph", "Grid");
        for (const auto& key : keys)
            Key(agent, key.first, key.second);
        if (eyeHeight)
            Key(bot, "EyeHeight", eyeHeight);
        if (dangerEyeHeight) {
            CConfigNode* trooper = Element(root->GetChild("Entities"), "Entity", "Trooper");
            Key(trooper, "Class", "TestSoldier");
            Key(trooper, "ActionClass", "RotateSpeedSet");
            Key(trooper, "Brain", "Legs");
            Key(trooper, "EyeHeight", dangerEyeHeight);
        }
        if (!Create())
            return nullptr;
        // The wall stands between the columns x = 6 and x = 8 without touching a vertex, and spans
        // the floor's depth from z = -5 to 20. Two tests lower it through host().boxes.back(), so
        // it must remain the last box added.
        AddWall(CVector3(7, -1, -5), CVector3(7.5f, 3, 20));
        danger = Enlist("danger", CVector3(2, 0, 2), 2);
        hider = Spawn("bot", "Bot");
        if (!danger || !hider)
            return nullptr;
        // The hider starts on a vertex. The nearest hidden one is straight across the wall at (8,
        // 0, 6), 4 away, ahead of (8, 0, 4) and (8, 0, 8) at about 4.47.
        hider->Place(CVector3(4, 0, 6));
        return AgentOf<CHideAgent>(hider);
    }
    // Measures against the path finder's own goal distance, because a mover may stop short of the
    // exact vertex; height is left out.
    bool Reached(const CVector3& spot) const {
        return Horizontal(hider->GetPosition(), spot) < FinderOf(hider)->GetDistGoal();
    }

    Mover* danger = nullptr;
    Mover* hider = nullptr;
};

TEST_F(Hide, CloseToMeWalksToTheNearestHiddenVertex) {
    CHideAgent* agent = Prepare({});
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetResearchType(), CHideAgent::kCloseToMe);
    EXPECT_EQ(agent->GetMaxDangerousEntities(), 20u);
    EXPECT_EQ(agent->GetContainer(), CHideAgent::kNoContainer);
    EXPECT_EQ(agent->GetNearestData(), nullptr);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    const CVector3 spot(8, 0, 6);
    int frames = RunUntil([&] { return Reached(spot); }, 600);
    ASSERT_LT(frames, 600);
    EXPECT_TRUE(agent->IsFound());
    EXPECT_EQ(agent->GetDestination(), spot);
    // Indices run along x first: row z / 2 = 3 times 8, plus column x / 2 = 4, gives 28.
    EXPECT_EQ(agent->GetDestinationIndex(), 3u * 8u + 4u);
    RunUntil([&] { return agent->HasArrived(); }, 100);
    EXPECT_TRUE(agent->HasArrived());
    // Still hidden: the destination is kept at every compute time.
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(agent->GetDestination(), spot);
}

TEST_F(Hide, PlacesAreTestedAtTheHidersEyeHeight) {
    // Over a wall 1.5 high, eyes 2.5 above a vertex are seen from the danger's feet unless
    // the vertex lies at x = 12 or beyond.
    CHideAgent* agent = Prepare({}, false, "1000", "2.5");
    ASSERT_NE(agent, nullptr);
    // The line from (2, 0, 2) to eyes 2.5 above x = 10 is 2.5 x 5 / 8 = 1.56 high where it meets
    // the wall at x = 7, so it passes. For x = 12 it is 2.5 x 5 / 10 = 1.25 high and is blocked.
    // The nearest hidden vertex is then the one at x = 12 in the hider's own row.
    host().boxes.back().max.y = 1.5f;
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    Frame();
    EXPECT_TRUE(agent->IsFound());
    EXPECT_EQ(agent->GetDestination(), CVector3(12, 0, 6));
}

TEST_F(Hide, DangersLookFromTheirEyes) {
    // Over a wall 1 high, eyes 2.5 above the danger's feet see the ground beyond x = 10.
    CHideAgent* agent =
        Prepare({{"ResearchType", "FAR_FROM_ENEMY"}}, false, "1000", nullptr, "2.5");
    ASSERT_NE(agent, nullptr);
    // This line falls towards the ground, so the wall's far face at x = 7.5 decides. For a vertex
    // at x = 10 it is 2.5 x (1 - 5.5 / 8) = 0.78 high there and blocked; for x = 12 it is 2.5 x (1
    // - 5.5 / 10) = 1.13 high and passes. The farthest hidden vertex is therefore at x = 10 and
    // not in the corner.
    host().boxes.back().max.y = 1.0f;
    Frame(); // the danger's eyes follow its position
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    // One frame has already gone by without a danger, so the search gets up to ten frames here
    // instead of one.
    RunUntil([&] { return agent->IsFound(); }, 10);
    EXPECT_TRUE(agent->IsFound());
    EXPECT_EQ(agent->GetDestination(), CVector3(10, 0, 14));
}

TEST_F(Hide, FarFromEnemyTakesTheHiddenVertexFarthestFromTheDangers) {
    CHideAgent* agent = Prepare({{"ResearchType", "far_from_enemy"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetResearchType(), CHideAgent::kFarFromEnemy);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    Frame();
    EXPECT_TRUE(agent->IsFound());
    EXPECT_EQ(agent->GetDestination(), CVector3(14, 0, 14));
    TearDown();
    SetUp();

    // Two dangers: the distances add up, so (14, 0, 14) beats (14, 0, 0), which a sum of
    // squared distances would take.
    agent = Prepare({{"ResearchType", "FAR_FROM_ENEMY"}});
    ASSERT_NE(agent, nullptr);
    // The position matters. From the two dangers (14, 0, 14) scores 16.97 + 14.14, about 31.1, and
    // (14, 0, 0) scores 12.17 + 18.44, about 30.6. The squares tie at 488 (288 + 200 and 148 +
    // 340), and since a tie keeps the earlier vertex, index 7 would then win over index 63.
    Mover* other = Enlist("other", CVector3(0, 0, 12), 2);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    ASSERT_TRUE(agent->AddDangerousEntity(other));
    Frame();
    EXPECT_TRUE(agent->IsFound());
    EXPECT_EQ(agent->GetDestination(), CVector3(14, 0, 14));
}

TEST_F(Hide, ADestinationThatADangerSeesIsGivenUpForAnother) {
    CHideAgent* agent = Prepare({});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    Frame();
    ASSERT_EQ(agent->GetDestination(), CVector3(8, 0, 6));
    // The danger walks round the wall and now sees the place.
    danger->Place(CVector3(12, 0, 2));
    RunUntil([&] { return agent->GetDestination() != CVector3(8, 0, 6); }, 10);
    // Seen from x = 12, the columns up to x = 6 are now the hidden ones. The hider may have walked
    // on in the meantime, so the test asks for some hidden place and not for a fixed vertex.
    const CVector3 moved = agent->GetDestination();
    EXPECT_NE(moved, CVector3(8, 0, 6));
    EXPECT_FALSE(TestVisibility(CVector3(12, 0, 2), moved, nullptr, 1));
}

TEST_F(Hide, WithoutDangersCloseToMeTakesTheNearestVertexAndFarFromEnemyFindsNothing) {
    CHideAgent* agent = Prepare({});
    ASSERT_NE(agent, nullptr);
    hider->frozen = true;
    Frame();
    EXPECT_TRUE(agent->IsFound());
    EXPECT_EQ(agent->GetDestination(), CVector3(4, 0, 6));
    // The next computation skips the current destination.
    RunUntil([&] { return agent->GetDestination() != CVector3(4, 0, 6); }, 4);
    // The four neighbours (4, 0, 4), (2, 0, 6), (6, 0, 6) and (4, 0, 8) have the indices 18, 25,
    // 27 and 34.
    EXPECT_EQ(SquaredDistance(agent->GetDestination(), hider->GetPosition()), 4.0f);
    // Of the four at that distance, the first in index order: a tie does not replace it.
    EXPECT_EQ(agent->GetDestination(), CVector3(4, 0, 4));
    TearDown();
    SetUp();

    agent = Prepare({{"ResearchType", "FAR_FROM_ENEMY"}});
    ASSERT_NE(agent, nullptr);
    // This point lies between vertices, so a destination equal to the hider's position cannot be a
    // vertex that the search picked.
    hider->Place(CVector3(5, 0, 5));
    hider->frozen = true;
    Frame();
    EXPECT_FALSE(agent->IsFound());
    // Without a place Update reports failure, the destination is where the hider stands, and no
    // speed is requested.
    EXPECT_FALSE(agent->Update());
    EXPECT_EQ(agent->GetDestination(), hider->GetPosition());
    EXPECT_FALSE(hider->GetBrain()->GetActionSet()->Get<CActionSpeed>()->isSet);
}

TEST_F(Hide, ARefusedVisibilityCheckSuspendsTheScanWhichResumesAtTheSameVertex) {
    // Unlimited checks: how many the whole scan takes and where it ends.
    CHideAgent* agent = Prepare({{"ResearchType", "FAR_FROM_ENEMY"}});
    ASSERT_NE(agent, nullptr);
    hider->frozen = true;
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    // The count runs on across frames, so each half of the test takes the difference from its own
    // starting value.
    std::size_t before = host().segmentTests;
    Frame();
    ASSERT_TRUE(agent->IsSearchComplete());
    const std::size_t wholeScan = host().segmentTests - before;
    const CVector3 best = agent->GetDestination();
    TearDown();
    SetUp();

    // Two checks a frame: the scan is cut into pieces, the entity waits, and no vertex is
    // checked twice.
    agent = Prepare({{"ResearchType", "FAR_FROM_ENEMY"}}, false, "2");
    ASSERT_NE(agent, nullptr);
    hider->frozen = true;
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    before = host().segmentTests;
    Frame();
    ASSERT_FALSE(agent->IsSearchComplete());
    uint32_t resume = agent->GetResumeIndex();
    float bestSoFar = agent->GetBestFarScore();
    int pieces = 1;
    while (!agent->IsSearchComplete() && pieces < 100) {
        Frame();
        // The finishing frame skips the checks below. The best score reads zero once the scan is
        // complete, so comparing it with an earlier positive best would fail.
        if (agent->IsSearchComplete())
            break;
        EXPECT_FALSE(hider->GetBrain()->GetActionSet()->Get<CActionSpeed>()->isSet);
        ++pieces;
        // A falling index would mean that the scan had started over, and a falling score that it
        // had lost its best candidate.
        EXPECT_GE(agent->GetResumeIndex(), resume);
        EXPECT_GE(agent->GetBestFarScore(), bestSoFar);
        resume = agent->GetResumeIndex();
        bestSoFar = agent->GetBestFarScore();
    }
    EXPECT_GT(pieces, 2);
    EXPECT_TRUE(agent->IsSearchComplete());
    EXPECT_EQ(host().segmentTests - before, wholeScan);
    EXPECT_EQ(agent->GetDestination(), best);
    EXPECT_EQ(agent->GetBestFarScore(), 0.0f);
}

TEST_F(Hide, WithAPointMapperItPricesThroughThePathFinderAndWalksToAVertexTarget) {
    CHideAgent* agent = Prepare({}, true);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetContainer(), 0);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    const CVector3 spot(8, 0, 6);
    int frames = RunUntil([&] { return Reached(spot); }, 600);
    ASSERT_LT(frames, 600);
    EXPECT_EQ(agent->GetDestination(), spot);
    TearDown();
    SetUp();

    // A danger off the graph has no vertex: the search ends without a place.
    agent = Prepare({{"ResearchType", "FAR_FROM_ENEMY"}}, true);
    ASSERT_NE(agent, nullptr);
    danger->Place(CVector3(100, 0, 100));
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    Frame();
    // Complete but not found tells this outcome apart from a refused check, which leaves the
    // search incomplete.
    EXPECT_TRUE(agent->IsSearchComplete());
    EXPECT_FALSE(agent->IsFound());
}

TEST_F(Hide, TheDangerListKeepsItsCapacityAndResetEmptiesIt) {
    CHideAgent* agent = Prepare({{"MaxDangerousEntities", "2"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->AddDangerousEntity(danger));
    EXPECT_TRUE(agent->AddDangerousEntity(hider));
    EXPECT_FALSE(agent->AddDangerousEntity(danger));
    EXPECT_EQ(agent->GetDangerCount(), 2u);
    // A frame runs first so that Reset has to clear an agent that has been updated, not a fresh
    // one.
    Frame();
    agent->Reset();
    EXPECT_EQ(agent->GetDangerCount(), 0u);
    EXPECT_FALSE(agent->IsFound());
    EXPECT_EQ(agent->GetDestinationIndex(), CHideAgent::kNone);
    EXPECT_EQ(agent->GetResumeIndex(), CHideAgent::kNone);
}

// One configuration and its outcome. The three flags compute, check and perception say which
// prerequisites are set up besides the keys. canUpdate is compared just when an agent was made, so
// in the refused cases its value has no effect.
struct HideConfigCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold nothing but
    // letters, digits and underscores.
    const char* what;
    std::vector<std::pair<const char*, const char*>> keys;
    bool compute, check, perception;
    bool made, canUpdate;
};
// A case prints as its name, so that test names and listings stay the same between builds.
void PrintTo(const HideConfigCase& c, std::ostream* os) {
    *os << c.what;
}

class HideConfig : public Hide, public ::testing::WithParamInterface<HideConfigCase> {};

TEST_P(HideConfig, Outcome) {
    const HideConfigCase& c = GetParam();
    MakeRoot();
    if (c.compute)
        AddAperiodicTask(kCompute);
    if (c.check)
        AddAperiodicTask(kCheck);
    CConfigNode* node = DefineAgent("CHideAgent", true, "RotateSpeedSet", c.perception);
    for (const auto& key : c.keys)
        Key(node, key.first, key.second);
    // Creation and spawning must succeed even in the refused cases: a bad agent configuration
    // costs the entity its agent, not its existence.
    ASSERT_NE(Create(), nullptr);
    Mover* entity = Spawn("bot", "Bot");
    ASSERT_NE(entity, nullptr);
    CHideAgent* agent = AgentOf<CHideAgent>(entity);
    ASSERT_EQ(agent != nullptr, c.made);
    if (agent) {
        EXPECT_EQ(agent->CanUpdate(), c.canUpdate);
    }
}

// A missing Graph still makes an agent, though one that cannot update. The last three cases also
// have no keys, so their refusal comes from the absent task or perception. Names match in either
// case ("grid" finds "Grid"), and a capacity of 0 is accepted while -1 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, HideConfig,
    ::testing::Values(
        HideConfigCase{"ready", {{"Graph", "grid"}}, true, true, true, true, true},
        HideConfigCase{"no_graph", {}, true, true, true, true, false},
        HideConfigCase{"every_key",
                       {{"Graph", "Grid"},
                        {"ResearchType", "Close_To_Me"},
                        {"MaxDeltaHeight", "2"},
                        {"MaxDangerousEntities", "0"}},
                       true,
                       true,
                       true,
                       true,
                       true},
        HideConfigCase{"unknown_graph", {{"Graph", "Elsewhere"}}, true, true, true, false, false},
        HideConfigCase{"unknown_research_type",
                       {{"ResearchType", "NEAR_ENEMY"}},
                       true,
                       true,
                       true,
                       false,
                       false},
        HideConfigCase{
            "negative_capacity", {{"MaxDangerousEntities", "-1"}}, true, true, true, false, false},
        HideConfigCase{"capacity_above_the_entity_limit",
                       {{"MaxDangerousEntities", "100000"}},
                       true,
                       true,
                       true,
                       false,
                       false},
        HideConfigCase{"unknown_key", {{"Range", "3"}}, true, true, true, false, false},
        HideConfigCase{"key_without_value", {{"Graph", nullptr}}, true, true, true, false, false},
        HideConfigCase{"no_compute_task", {}, false, true, true, false, false},
        HideConfigCase{"no_check_task", {}, true, false, true, false, false},
        HideConfigCase{"no_perception", {}, true, true, false, false, false}),
    [](const ::testing::TestParamInfo<HideConfigCase>& info) {
        return std::string(info.param.what);
    });

} // namespace
} // namespace AgentTesting
