// The generator's brain and agent: configuration keys, refusals and the phase machine.
#include "tests/agents/GraphGenFixture.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/FindNearestData.h"

#include <cstring>
#include <filesystem>

namespace AgentTesting {

namespace {

class GraphGenerator : public GraphGenFixture {
protected:
    // A fresh world whose explorer's agent has these keys; null when it cannot be made.
    CGraphGeneratorAgent* AgentWith(const Keys& keys) {
        // Agents from an earlier call die with their world, so a test must take the new pointer
        // each time. Both members are nulled so that TearDown does not delete them twice if a
        // later step fails.
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
        MakeRoot(keys);
        if (!Create())
            return nullptr;
        // A refused spawn gives null, which AgentOf passes on, so callers have a single pointer to
        // check.
        return AgentOf(Spawn("explorer"));
    }
};

// A value outside the range is dropped in favour of the default 36 rather than clamped: 2 gives
// 36, not 3, while the two ends 3 and 35 are taken as they are.
TEST_F(GraphGenerator, SectorCountIsTakenFrom3To35) {
    const std::pair<const char*, int32_t> cases[] = {
        {"36", 36}, {"2", 36}, {"35", 35}, {"3", 3}, {"-4", 36}};
    for (auto [text, expected] : cases) {
        CGraphGeneratorAgent* agent = AgentWith({{"NB_SECTORS", text}});
        ASSERT_NE(agent, nullptr) << text;
        EXPECT_EQ(agent->GetSectorCount(), expected) << text;
    }
}

TEST_F(GraphGenerator, AverageRadiusSetsTheMaximumAndEdgeLimitUnlessTheyFollow) {
    // The average alone sets the others: 2 x 4 = 8 for the maximum and 3 x 4 = 12 for the edge
    // limit.
    CGraphGeneratorAgent* agent = AgentWith({{"RADIUS_AVERAGE", "4"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_FLOAT_EQ(agent->GetRadiusAverage(), 4.0f);
    EXPECT_FLOAT_EQ(agent->GetRadiusMax(), 8.0f);
    EXPECT_FLOAT_EQ(agent->GetMaxEdgeLength(), 12.0f);

    // Later keys of the table win, wherever they stand in the node.
    agent =
        AgentWith({{"MAX_LENGTH_VALID_EDGE", "20"}, {"RADIUS_MAX", "7"}, {"RADIUS_AVERAGE", "4"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_FLOAT_EQ(agent->GetRadiusMax(), 7.0f);
    EXPECT_FLOAT_EQ(agent->GetMaxEdgeLength(), 20.0f);

    // Without the key nothing is derived for the edge limit: it stays at 100, although 3 x 5 would
    // be 15.
    agent = AgentWith({});
    ASSERT_NE(agent, nullptr);
    EXPECT_FLOAT_EQ(agent->GetRadiusAverage(), 5.0f);
    EXPECT_FLOAT_EQ(agent->GetRadiusMax(), 10.0f);
    EXPECT_FLOAT_EQ(agent->GetMaxEdgeLength(), 100.0f);
    EXPECT_EQ(agent->GetSectorCount(), 36);
}

// Lengths are given in OneMeter units, ratios are plain factors of the entity's width
// (0.8) and height (1.8).
TEST_F(GraphGenerator, LengthKeysScaleWithOneMeterAndRatiosDoNot) {
    // With OneMeter at 2 the default radius 5 becomes 10 and the edge limit 100 becomes 200. In
    // the last row the body width is 0.5 x 0.8 = 0.4, the knee height 0.1 x 1.8 = 0.18 and the
    // hole depth 2 x 1.8 = 3.6, all untouched by OneMeter; the stop distance 0.25 is a length and
    // doubles to 0.5. The timer ratios come through as written.
    const struct {
        Keys keys;
        float radius, radiusMax, maxEdge, bodyWidth, knee, destination, holeStep;
        float holeDepth, emptyDepth, emptyOffset, stop, denseTimer, arcsTimer;
    } cases[] = {
        {{}, 10, 20, 200, 0.2f, 0, 1.35f, 0.63f, 1.8f, 2.7f, 0.1f, 1, 3, 3},
        {{{"RADIUS_AVERAGE", "4"}}, 8, 16, 24, 0.2f, 0, 1.35f, 0.63f, 1.8f, 2.7f, 0.1f, 1, 3, 3},
        {{{"RADIUS_AVERAGE", "4"},
          {"RADIUS_MAX", "3"},
          {"MAX_LENGTH_VALID_EDGE", "5"},
          {"RATIO_BODY_WIDTH", "0.5"},
          {"RATIO_BODY_TO_KNEES", "0.1"},
          {"RATIO_HEIGHT_DESTINATION", "0.5"},
          {"RATIO_STEP_TEST_HOLE", "0.2"},
          {"RATIO_DEPTH_TEST_HOLE", "2"},
          {"RATIO_DEPTH_TEST_EMPTY", "0.5"},
          {"RATIO_DECAL_HORI_TEST_EMPTY", "0.25"},
          {"DistStop", "0.25"},
          {"RATIO_TIMER_DENSE_GRAPH", "4"},
          {"RATIO_TIMER_CREATE_ARCS", "5"}},
         8,
         6,
         10,
         0.4f,
         0.18f,
         0.9f,
         0.36f,
         3.6f,
         0.9f,
         0.2f,
         0.5f,
         4,
         5},
    };
    for (const auto& c : cases) {
        delete world;
        world = nullptr;
        delete root;
        MakeRoot(c.keys);
        // MakeRoot writes 1, so the unit is changed here, before Create and Spawn read the tree.
        root->GetChild("OneMeter")->SetValue("2");
        ASSERT_NE(Create(), nullptr);
        CGraphGeneratorAgent* agent = AgentOf(Spawn("explorer"));
        ASSERT_NE(agent, nullptr);
        // The body measures are compared after one CanUpdate, the call that also precedes each
        // Update made by hand in these tests.
        agent->CanUpdate();
        EXPECT_FLOAT_EQ(agent->GetRadiusAverage(), c.radius);
        EXPECT_FLOAT_EQ(agent->GetRadiusMax(), c.radiusMax);
        EXPECT_FLOAT_EQ(agent->GetMaxEdgeLength(), c.maxEdge);
        EXPECT_FLOAT_EQ(agent->GetBodyWidth(), c.bodyWidth);
        EXPECT_FLOAT_EQ(agent->GetKneeHeight(), c.knee);
        EXPECT_FLOAT_EQ(agent->GetDestinationHeight(), c.destination);
        EXPECT_FLOAT_EQ(agent->GetHoleTestStep(), c.holeStep);
        EXPECT_FLOAT_EQ(agent->GetHoleTestDepth(), c.holeDepth);
        EXPECT_FLOAT_EQ(agent->GetEmptyTestDepth(), c.emptyDepth);
        EXPECT_FLOAT_EQ(agent->GetEmptyTestOffset(), c.emptyOffset);
        EXPECT_FLOAT_EQ(agent->GetStopDistance(), c.stop);
        EXPECT_FLOAT_EQ(agent->GetDenseTimerRatio(), c.denseTimer);
        EXPECT_FLOAT_EQ(agent->GetArcsTimerRatio(), c.arcsTimer);
    }
}

// The speed bands of a walk, with the default distances of 2 and 1 OneMeter (here 4 and
// 2): full speed beyond 4, half up to 4, a fifth up to 2; the rotation faces the target.
TEST_F(GraphGenerator, SteeringSpeedBandsScaleWithOneMeter) {
    MakeRoot({}, false);
    root->GetChild("OneMeter")->SetValue("2");
    ASSERT_NE(Create(), nullptr);
    CEntity* entity = Spawn("explorer");
    CGraphGeneratorAgent* agent = AgentOf(entity);
    ASSERT_NE(agent, nullptr);
    agent->CanUpdate();
    // The graph is part of the shared state and exists only while there is an explorer, so it is
    // fetched after the spawn.
    CSpatialGraph* graph = GetGraphGeneratorState().graph;
    agent->AddDenseVertex(CVector3(0, 0, 0), false);
    agent->AddDenseVertex(CVector3(10, 0, 0), false);
    ASSERT_TRUE(agent->ConnectVertices(graph->GetVertex(0), graph->GetVertex(1), false, false));
    // The pointers to the two actions are kept through the whole test: the agent changes the
    // values in place.
    const CActionRotate* rotate = agent->GetActionSet()->Get<CActionRotate>();
    ASSERT_TRUE(agent->TakeNextEdge()); // target (10, 0, 0)
    EXPECT_TRUE(rotate->isSet) << "placed facing the target";
    EXPECT_FLOAT_EQ(rotate->yaw, 90.0f);
    const CActionSpeed* speed = agent->GetActionSet()->Get<CActionSpeed>();
    // The distances left to the target at x = 10 are 4.5, 4, 2.5, 2 and 0.5. Exactly 4 and exactly
    // 2 already belong to the slower band, and with a full speed of 8 the bands give 8, 4 and 1.6.
    const struct {
        float x, speed;
    } cases[] = {{5.5f, 8}, {6, 4}, {7.5f, 4}, {8, 1.6f}, {9.5f, 1.6f}};
    for (const auto& c : cases) {
        entity->SetPosition(CVector3(c.x, 0, 0));
        agent->SteerToTarget(8);
        EXPECT_FLOAT_EQ(speed->value, c.speed) << c.x;
        EXPECT_FLOAT_EQ(rotate->yaw, 90.0f) << c.x;
    }
    // With no distance left there is no direction to face, and the yaw falls back to 0 instead of
    // keeping 90.
    entity->SetPosition(CVector3(10, 0, 0));
    agent->SteerToTarget(8);
    EXPECT_FLOAT_EQ(rotate->yaw, 0.0f) << "on the target";
}

TEST_F(GraphGenerator, FirstStepChoosesThePhaseFlags) {
    // A flag of 1 marks a phase that is still to run. Unknown text counts as a start from the
    // dense graph, and the lower-case row shows that the comparison ignores case. Starting at the
    // additional data clears all four flags.
    const struct {
        const char* text;
        uint8_t flags[4];
        int32_t phase;
    } cases[] = {
        {"DENSE_GRAPH", {1, 1, 1, 1}, kGenPhaseDense},
        {"whatever", {1, 1, 1, 1}, kGenPhaseDense},
        {"simplify_edges", {0, 1, 1, 1}, kGenPhaseSimplify},
        {"ADDITIONAL_DATA", {0, 0, 0, 0}, kGenPhaseAdditionalData},
    };
    for (const auto& c : cases) {
        CGraphGeneratorAgent* agent = AgentWith({{"FIRST_STEP", c.text}});
        ASSERT_NE(agent, nullptr) << c.text;
        EXPECT_EQ(std::memcmp(agent->GetPhaseFlags(), c.flags, 4), 0) << c.text;
        EXPECT_EQ(GetGraphGeneratorState().phase, c.phase) << c.text;
    }
}

// In each case the world itself is made without complaint; the refusal comes at Spawn, when the
// explorer's brain and agent are built from their nodes. Each case needs a fresh tree, as the edit
// before it would otherwise still apply.
TEST_F(GraphGenerator, RefusedConfigurations) {
    // Without "DenseGraph", even when starting at the additional data.
    MakeRoot({{"FIRST_STEP", "ADDITIONAL_DATA"}});
    // Renaming the tag hides the key from the agent, which has the same effect as leaving it out
    // of the tree.
    agent->GetChild("DenseGraph")->SetTag("Other");
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(Spawn("a"), nullptr);
    // The agent fails after the shared state may have been set up, so a refusal has to give that
    // state back as well.
    EXPECT_EQ(GetGraphGeneratorState().graph, nullptr) << "released with the failed agent";
    delete world;
    delete root;
    // The pointer is cleared because TearDown deletes world again, also when an assertion below
    // ends the test early.
    world = nullptr;

    MakeRoot();
    agent->GetChild("FinalGraph")->SetTag("Other");
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(Spawn("b"), nullptr);
    delete world;
    delete root;
    world = nullptr;

    // A point node lacking a coordinate.
    MakeRoot();
    // Only x is given; y and z do not default to 0, so the whole agent is refused.
    Key(Element(agent, "STARTING_POINT", nullptr), "x", "1");
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(Spawn("c"), nullptr);
    delete world;
    delete root;
    world = nullptr;

    // A parameter of the generator brain itself.
    MakeRoot();
    Key(root->GetChild("Brains")->FindChild("Brain", "Gen"), "Speed", "1");
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(Spawn("d"), nullptr);
    delete world;
    delete root;
    world = nullptr;

    // An explorer without a height attribute.
    MakeRoot();
    root->GetChild("Entities")->FindChild("Entity", "Explorer")->GetChild("Height")->SetTag("X");
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(Spawn("e"), nullptr);
    delete world;
    delete root;
    world = nullptr;

    // A path longer than the 1023 characters of a path field.
    MakeRoot();
    // One character too many: 1023 plus the terminating zero fill a field of 1024 bytes. The path
    // is refused, not cut short.
    agent->GetChild("DenseGraph")->SetValue(std::string(1024, 'd').c_str());
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(Spawn("f"), nullptr);
}

TEST_F(GraphGenerator, AdditionalDataNodesAndPaths) {
    MakeRoot();
    agent->GetChild("DenseGraph")->SetValue("out/dense.graph");
    // A null argument leaves its key out of the node, which gives the incomplete case below.
    auto data = [&](const char* output, const char* cls) {
        CConfigNode* node = Element(agent, "AdditionalData", nullptr);
        if (output)
            Key(node, "OutputFile", output);
        if (cls)
            Key(node, "Class", cls);
    };
    // Two complete nodes name the same class, and the first one keeps the entry: the file stays
    // first.data. The node without an output file and the one with an unknown class are passed
    // over without refusing the agent.
    data("out/first.data", "CAstarData");
    data("second.data", "CAstarData");
    data("lower.data", "castardata");
    data(nullptr, "CFindNearestData");
    data("unknown.data", "CNoSuchData");
    ASSERT_NE(Create(), nullptr);
    ASSERT_NE(Spawn("a"), nullptr);
    const GraphGeneratorState& s = GetGraphGeneratorState();
    // Forward slashes are stored as backslashes, both here and in the table paths.
    EXPECT_STREQ(s.denseFile, "out\\dense.graph");
    EXPECT_STREQ(s.finalFile, "final.graph");
    // Both arrays are indexed by class id, so there is one object and one file name per data
    // class. An unused entry is a null object with an empty name.
    const int32_t astar = CAstarData::s_classInfo.classId;
    const int32_t nearest = CFindNearestData::s_classInfo.classId;
    ASSERT_NE(s.additionalData[astar], nullptr);
    EXPECT_EQ(s.additionalData[astar]->GetClassInfo(), &CAstarData::s_classInfo);
    EXPECT_STREQ(s.additionalDataFiles[astar], "out\\first.data");
    EXPECT_EQ(s.additionalData[nearest], nullptr);
    EXPECT_STREQ(s.additionalDataFiles[nearest], "");
}

// Starting at the additional data: the final graph is read, both tables are computed and
// written after one frame, and the run then stays done without writing again.
TEST_F(GraphGenerator, AdditionalDataRunWritesEachTableOnce) {
    // Written before the explorer exists, because a run that starts at this phase reads its graph
    // from the file instead of building it.
    WriteGraph("final.graph", {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}}, {{0, 1}, {1, 0}, {1, 2}, {2, 1}});
    MakeRoot({{"FIRST_STEP", "ADDITIONAL_DATA"}});
    for (const char* cls : {"CFindNearestData", "CAstarData"}) {
        CConfigNode* node = Element(agent, "AdditionalData", nullptr);
        Key(node, "OutputFile", (std::string(cls) + ".out").c_str());
        Key(node, "Class", cls);
    }
    ASSERT_NE(Create(), nullptr);
    CEntity* explorer = Spawn("a");
    ASSERT_NE(explorer, nullptr);
    // From here on the name hides the fixture's configuration node agent, so the table nodes have
    // to be added above.
    CGraphGeneratorAgent* agent = AgentOf(explorer);
    Frame();
    EXPECT_EQ(GetGraphGeneratorState().phase, kGenPhaseDone);
    EXPECT_EQ(GetGraphGeneratorState().graph->GetVertexCount(), 3);
    ASSERT_TRUE(FileExists("CAstarData.out"));
    ASSERT_TRUE(FileExists("CFindNearestData.out"));
    EXPECT_GT(std::filesystem::file_size("CAstarData.out"), 0u);
    // Computing the tables needs a search pool, which must not outlive the phase.
    EXPECT_EQ(AstarGetPoolSize(), 0) << "working set freed";

    // With the files gone, a second write would show up as a new file.
    std::filesystem::remove("CAstarData.out");
    std::filesystem::remove("CFindNearestData.out");
    for (int i = 0; i < 3; ++i) {
        agent->CanUpdate();
        // A finished run answers true at every further update and does nothing else.
        EXPECT_TRUE(agent->Update());
    }
    Frame();
    EXPECT_EQ(GetGraphGeneratorState().phase, kGenPhaseDone);
    EXPECT_FALSE(FileExists("CAstarData.out"));
    EXPECT_FALSE(FileExists("CFindNearestData.out"));
}

// With no table requested there is nothing to compute, yet a single update must still end the
// phase and answer true, or a run would hang here.
TEST_F(GraphGenerator, AdditionalDataPhaseWithoutTablesStillEnds) {
    WriteGraph("final.graph", {{0, 0, 0}}, {});
    MakeRoot({{"FIRST_STEP", "ADDITIONAL_DATA"}});
    ASSERT_NE(Create(), nullptr);
    CGraphGeneratorAgent* agent = AgentOf(Spawn("a"));
    ASSERT_NE(agent, nullptr);
    agent->CanUpdate();
    EXPECT_TRUE(agent->Update());
    EXPECT_EQ(GetGraphGeneratorState().phase, kGenPhaseDone);
    EXPECT_EQ(AstarGetPoolSize(), 0);
}

// Stands in for the host's check of a point and looks at x alone. The limit of 50 lies between the
// idle explorer's surroundings and the busy one's at x = 100.
bool RightOf50(const float* p) {
    return p[0] > 50.0f;
}

// Two explorers in an empty level: the one whose every sector point the host refuses runs
// out of work at once, yet the dense phase goes on while the other still walks; once the
// other leaves the world, the first ends the phase alone.
TEST_F(GraphGenerator, DensePhaseEndsWhenEveryExplorerInAWorldIsOutOfWork) {
    MakeRoot({}, false);
    ASSERT_NE(Create(), nullptr);
    // Set before the first frame, so no point is tried without it; TearDown takes it away again.
    SetCheckPointCallback(RightOf50);
    CEntity* idle = Spawn("idle");
    CEntity* busy = Spawn("busy");
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(busy, nullptr);
    busy->SetPosition(CVector3(100, 0, 0));
    const GraphGeneratorState& s = GetGraphGeneratorState();
    EXPECT_EQ(s.explorerCount, 2);
    // Slots are given in spawn order, and the entries of explorerFlags below follow the same
    // numbers.
    EXPECT_EQ(AgentOf(idle)->GetSlot(), 0);
    EXPECT_EQ(AgentOf(busy)->GetSlot(), 1);
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(s.phase, kGenPhaseDense);
    // A flag of 1 means out of work. One flag alone does not end the phase; it takes those of all
    // explorers in a world.
    EXPECT_EQ(s.explorerFlags[0], 1);
    EXPECT_EQ(s.explorerFlags[1], 0);
    EXPECT_EQ(s.store->GetVertexRecord(0)->explored, 1) << "no sector point accepted";
    EXPECT_TRUE(AgentOf(busy)->IsMoving());

    // Leaving the world lowers the count at once, though the entity itself lives on and still has
    // to be destroyed at the end.
    ASSERT_TRUE(RemoveEntityFromWorld(world, busy));
    EXPECT_EQ(s.explorerCount, 1);
    Frame();
    // The vertices have no neighbours: every later phase ends within the same update.
    EXPECT_EQ(s.phase, kGenPhaseDone);
    EXPECT_TRUE(FileExists("final.graph"));
    EXPECT_TRUE(FileExists("dense.graph"));
    EXPECT_TRUE(FileExists("edges.graph"));
    DestroyEntity(busy);
}

// A reset of the slot-0 explorer starts the run again on an empty graph in the same phase,
// with fresh objects for the requested tables; other explorers keep the graph.
TEST_F(GraphGenerator, ResetOfSlotZeroReplacesTheGraph) {
    MakeRoot();
    CConfigNode* node = Element(agent, "AdditionalData", nullptr);
    Key(node, "OutputFile", "astar.out");
    Key(node, "Class", "CAstarData");
    ASSERT_NE(Create(), nullptr);
    CEntity* first = Spawn("first");
    CEntity* second = Spawn("second");
    ASSERT_NE(second, nullptr);
    Frame();
    // The reference stays good across a reset, but the graph pointer inside it does not, so the
    // graph is read through s each time.
    GraphGeneratorState& s = GetGraphGeneratorState();
    ASSERT_GT(s.graph->GetVertexCount(), 0);
    // The second explorer has slot 1, and its reset must leave the common graph alone.
    second->Reset();
    EXPECT_GT(s.graph->GetVertexCount(), 0);
    // Both values are set opposite to what the reset should leave, so the checks below cannot pass
    // by chance.
    s.graphChanged = 0;
    s.explorerFlags[0] = 1;
    first->Reset();
    EXPECT_EQ(s.explorerFlags[0], 0);
    EXPECT_EQ(s.graph->GetVertexCount(), 0);
    EXPECT_EQ(s.graphChanged, 1);
    EXPECT_EQ(s.phase, kGenPhaseDense);
    ASSERT_NE(s.additionalData[CAstarData::s_classInfo.classId], nullptr);
    EXPECT_STREQ(s.additionalDataFiles[CAstarData::s_classInfo.classId], "astar.out");
    // A table object is tied to the graph it was made for, so keeping the old object would leave
    // it pointing at the replaced graph.
    EXPECT_EQ(
        static_cast<CAstarData*>(s.additionalData[CAstarData::s_classInfo.classId])->GetGraph(),
        s.graph)
        << "made again for the new graph";
    // Both explorers go on with the new graph.
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_GT(s.graph->GetVertexCount(), 0);
}

// An explorer that goes away gives its vertex back, and the shared state goes with the
// last one.
TEST_F(GraphGenerator, DestroyedExplorerReleasesItsVertex) {
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    CEntity* first = Spawn("first");
    CEntity* second = Spawn("second");
    ASSERT_NE(second, nullptr);
    // Moved far off so that the two explorers work on different vertices and the first one's claim
    // can be watched alone.
    second->SetPosition(CVector3(100, 0, 0));
    Frame();
    GraphGeneratorState& s = GetGraphGeneratorState();
    const int32_t taken = AgentOf(first)->GetCurrentVertex();
    ASSERT_GE(taken, 0);
    // The owner field holds the slot number of the explorer, here 0 for the first.
    EXPECT_EQ(s.store->GetVertexRecord(taken)->owner, 0);
    DestroyEntity(first);
    // The second explorer keeps the shared state alive, so the store can still be read after the
    // first is gone.
    EXPECT_EQ(s.explorerCount, 1);
    EXPECT_EQ(s.store->GetVertexRecord(taken)->owner, -1);
    // In phase 3 the edge being walked is given back.
    CGraphGeneratorAgent* walker = AgentOf(second);
    walker->CanUpdate();
    ASSERT_TRUE(
        walker->ConnectVertices(s.graph->GetVertex(0), s.graph->GetVertex(1), false, false));
    // The phase is set by hand to skip the exploration; the edge just connected is the work it
    // finds.
    s.phase = kGenPhaseArcs;
    ASSERT_TRUE(walker->TakeNextEdge());
    const int32_t edge = walker->GetCurrentEdge();
    // The mark is set when the edge is taken, not when the walk ends, which keeps another explorer
    // from choosing it meanwhile.
    EXPECT_EQ(s.store->GetEdgeRecord(edge)->tested, 1);
    // Without a third explorer, destroying the second would free the store before its edge record
    // could be checked.
    CEntity* third = Spawn("third");
    ASSERT_NE(third, nullptr);
    DestroyEntity(second);
    // The walk was not finished, so the mark is taken back and another explorer can still test the
    // edge.
    EXPECT_EQ(s.store->GetEdgeRecord(edge)->tested, 0);
    DestroyEntity(third);
    // The last explorer takes the graph and the explorer list with it and sets the phase back to
    // unset, so that the next spawn starts from nothing.
    EXPECT_EQ(s.graph, nullptr);
    EXPECT_EQ(s.phase, kGenPhaseUnset);
    EXPECT_EQ(s.explorers, nullptr);
}

} // namespace
} // namespace AgentTesting
