// Neighbour edges, edge collapses and the walked arcs.
#include "tests/agents/GraphGenFixture.h"

namespace AgentTesting {

namespace {

class GraphGenArcs : public GraphGenFixture {
protected:
    CGraphGeneratorAgent* Explorer(const Keys& keys = {}) {
        MakeRoot(keys, false);
        if (!Create())
            return nullptr;
        AddFloor(20);
        entity = Spawn("explorer");
        CGraphGeneratorAgent* agent = AgentOf(entity);
        if (agent)
            agent->CanUpdate();
        return agent;
    }
    CSpatialGraph* Graph() const { return GetGraphGeneratorState().graph; }
    CGraphVertex* V(int32_t i) const { return Graph()->GetVertex(i); }
    CGraphGenData* Store() const { return GetGraphGeneratorState().store; }
    void Join(CGraphGeneratorAgent* agent, int32_t a, int32_t b, bool bothWays = true) {
        ASSERT_TRUE(agent->ConnectVertices(V(a), V(b), bothWays, false));
    }
    CEntity* entity = nullptr;
};

TEST_F(GraphGenArcs, NeighboursCloserThan1Point2RadiiAreJoinedBothWays) {
    CGraphGeneratorAgent* agent = Explorer();
    ASSERT_NE(agent, nullptr);
    // Radius 5: 5.95 apart are joined, 6 apart are not.
    agent->AddDenseVertex(CVector3(0, 0.9f, 0), false);
    agent->AddDenseVertex(CVector3(5.95f, 0.9f, 0), false);
    agent->AddDenseVertex(CVector3(0, 0.9f, 6), false);
    agent->ConnectNeighbours(true);
    EXPECT_NE(FindEdge(V(0), V(1)), nullptr);
    EXPECT_NE(FindEdge(V(1), V(0)), nullptr);
    EXPECT_EQ(FindEdge(V(0), V(2)), nullptr);
    EXPECT_EQ(FindEdge(V(2), V(0)), nullptr);
    EXPECT_EQ(Graph()->GetEdgeCount(), 2);
    EXPECT_FLOAT_EQ(FindEdge(V(0), V(1))->data.cost, 5.95f);

    // A wall between two close vertices keeps them apart.
    host().boxes.push_back({CVector3(10, 0, -1), CVector3(10.2f, 3, 1)});
    agent->AddDenseVertex(CVector3(8, 0.9f, 0), false);
    agent->AddDenseVertex(CVector3(12, 0.9f, 0), false);
    agent->ConnectNeighbours(true);
    EXPECT_EQ(FindEdge(V(3), V(4)), nullptr);
}

// X - A - B - Y joined both ways, and Z joined to A and B: the edge A -> B collapses into a
// vertex at its midpoint, half a height above the floor, which takes over every other
// neighbour of A and B in both directions; a seed end or a one-way edge keeps it.
TEST_F(GraphGenArcs, CollapseMergesATwoWayEdgeIntoItsMidpoint) {
    const struct {
        const char* name;
        bool twoWay;
        bool seedEnd;
        bool collapses;
    } cases[] = {
        {"two-way", true, false, true},
        {"one-way", false, false, false},
        {"seed end", true, true, false},
    };
    for (const auto& c : cases) {
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
        CGraphGeneratorAgent* agent = Explorer();
        ASSERT_NE(agent, nullptr) << c.name;
        ASSERT_EQ(agent->GetSlot(), 0);
        const CVector3 points[] = {{0, 2, 0}, {2, 2, 0}, {-2, 0.9f, 0}, {4, 0.9f, 0}, {1, 0.9f, 1}};
        for (const CVector3& p : points)
            agent->AddDenseVertex(p, false);
        enum { A, B, X, Y, Z };
        Join(agent, X, A);
        Join(agent, A, B, c.twoWay);
        Join(agent, B, Y);
        Join(agent, Z, A);
        Join(agent, Z, B);
        if (c.seedEnd)
            Store()->GetVertexRecord(A)->seed = 1;
        if (!c.collapses) {
            CVector3 merge;
            EXPECT_FALSE(agent->IsCollapsible(FindEdge(V(A), V(B)), merge)) << c.name;
            continue;
        }
        // Edges before A -> B fail on X's single out-edge.
        EXPECT_TRUE(agent->CollapseOneEdge());
        EXPECT_EQ(Graph()->GetVertex(A), nullptr);
        EXPECT_EQ(Graph()->GetVertex(B), nullptr);
        CGraphVertex* n = Graph()->GetVertex(5);
        ASSERT_NE(n, nullptr);
        EXPECT_NEAR(n->data.position.x, 1.0f, 1e-5f);
        EXPECT_NEAR(n->data.position.y, 0.9f, 1e-4f) << "dropped to half a height";
        EXPECT_NEAR(n->data.position.z, 0.0f, 1e-5f);
        for (int32_t x : {X, Y, Z}) {
            ASSERT_NE(FindEdge(n, V(x)), nullptr) << x;
            ASSERT_NE(FindEdge(V(x), n), nullptr) << x;
            EXPECT_FLOAT_EQ(FindEdge(n, V(x))->data.cost,
                            Length(V(x)->data.position - n->data.position));
        }
        EXPECT_EQ(n->GetOutEdgeCount(), 3);
        EXPECT_EQ(n->GetInEdgeCount(), 3);
        EXPECT_EQ(Graph()->GetEdgeCount(), 6);
        // Nothing left to merge: every remaining end has a single edge each way.
        EXPECT_FALSE(agent->CollapseOneEdge());
    }
}

// The same five vertices: the edge A -> B collapses only while every check holds.
TEST_F(GraphGenArcs, EachCheckOfACollapseCanRefuseIt) {
    enum { A, B, X, Y, Z };
    const struct {
        const char* name;
        Keys keys;
        void (*prepare)(CGraphGenData* store, std::vector<TestSupport::Box>& boxes);
        bool collapses;
    } cases[] = {
        {"open floor", {{"MAX_LENGTH_VALID_EDGE", "3.5"}}, nullptr, true},
        {"seed edge",
         {},
         [](CGraphGenData* s, std::vector<TestSupport::Box>&) { s->GetEdgeRecord(2)->seed = 1; },
         false},
        {"seed target",
         {},
         [](CGraphGenData* s, std::vector<TestSupport::Box>&) { s->GetVertexRecord(B)->seed = 1; },
         false},
        {"tested",
         {},
         [](CGraphGenData* s, std::vector<TestSupport::Box>&) { s->GetEdgeRecord(2)->tested = 1; },
         false},
        // A neighbour farther from the merge point (X and Y are 3 away) than the limit.
        {"edge limit", {{"MAX_LENGTH_VALID_EDGE", "2.5"}}, nullptr, false},
        // A small hole in the floor beside the merge point (1, 0, 0), met only by the
        // offset rays of the ground test.
        {"empty below",
         {},
         [](CGraphGenData*, std::vector<TestSupport::Box>& b) {
             b.clear();
             b.push_back({CVector3(-20, -1, -20), CVector3(0.97f, 0, 20)});
             b.push_back({CVector3(1.03f, -1, -20), CVector3(20, 0, 20)});
             b.push_back({CVector3(0.97f, -1, -20), CVector3(1.03f, 0, -0.13f)});
             b.push_back({CVector3(0.97f, -1, -0.07f), CVector3(1.03f, 0, 20)});
         },
         false},
        // A gap in the floor between the merge point and Y.
        {"hole",
         {},
         [](CGraphGenData*, std::vector<TestSupport::Box>& b) {
             b.clear();
             b.push_back({CVector3(-20, -1, -20), CVector3(2.9f, 0, 20)});
             b.push_back({CVector3(3.2f, -1, -20), CVector3(20, 0, 20)});
         },
         false},
    };
    for (const auto& c : cases) {
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
        CGraphGeneratorAgent* agent = Explorer(c.keys);
        ASSERT_NE(agent, nullptr) << c.name;
        const CVector3 points[] = {{0, 2, 0}, {2, 2, 0}, {-2, 0.9f, 0}, {4, 0.9f, 0}, {1, 0.9f, 1}};
        for (const CVector3& p : points)
            agent->AddDenseVertex(p, false);
        Join(agent, X, A);
        Join(agent, A, B); // edges 2 and 3
        Join(agent, B, Y);
        Join(agent, Z, A);
        Join(agent, Z, B);
        if (c.prepare)
            c.prepare(Store(), host().boxes);
        CVector3 merge;
        EXPECT_EQ(agent->IsCollapsible(FindEdge(V(A), V(B)), merge), c.collapses) << c.name;
        if (c.collapses) {
            EXPECT_NEAR(merge.y, 0.9f, 1e-4f);
            EXPECT_FALSE(agent->IsCollapsible(FindEdge(V(A), V(B)), merge)) << "now tested";
        }
    }
}

// An in-neighbour that the end also reaches by an out-edge was checked with the
// out-neighbours: only one-way in-neighbours are checked again, so on the five vertices
// (all joined both ways) the body is swept once per out-neighbour of each end; a one-way
// in-neighbour too far from the merge point refuses the collapse.
TEST_F(GraphGenArcs, ACollapseChecksInNeighboursOnlyWithoutABackEdge) {
    enum { A, B, X, Y, Z, W };
    for (bool oneWayNeighbour : {false, true}) {
        SCOPED_TRACE(oneWayNeighbour);
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
        CGraphGeneratorAgent* agent = Explorer({{"MAX_LENGTH_VALID_EDGE", "3.5"}});
        ASSERT_NE(agent, nullptr);
        const CVector3 points[] = {{0, 2, 0},    {2, 2, 0},    {-2, 0.9f, 0},
                                   {4, 0.9f, 0}, {1, 0.9f, 1}, {1, 0.9f, -6}};
        for (const CVector3& p : points)
            agent->AddDenseVertex(p, false);
        Join(agent, X, A);
        Join(agent, A, B);
        Join(agent, B, Y);
        Join(agent, Z, A);
        Join(agent, Z, B);
        if (oneWayNeighbour)
            Join(agent, W, A, false);
        host().queries.clear();
        CVector3 merge;
        EXPECT_EQ(agent->IsCollapsible(FindEdge(V(A), V(B)), merge), !oneWayNeighbour);
        if (!oneWayNeighbour) {
            EXPECT_EQ(host().QueriesOf(TestSupport::FakeHost::Query::Swept).size(), 6u);
        }
    }
}

// At the end of the arcs a vertex goes when it lacks either its in-edges or its out-edges.
TEST_F(GraphGenArcs, AVertexWithoutInEdgesOrWithoutOutEdgesIsRemoved) {
    CGraphGeneratorAgent* agent = Explorer();
    ASSERT_NE(agent, nullptr);
    enum { R, S, T, U };
    for (int i = 0; i < 4; ++i)
        agent->AddDenseVertex(CVector3(2.0f * i, 0.9f, 0), false);
    Join(agent, R, S);
    Join(agent, T, R, false); // T has no in-edge
    Join(agent, R, U, false); // U has no out-edge
    agent->RemoveDanglingVertices();
    EXPECT_EQ(Graph()->GetVertex(T), nullptr);
    EXPECT_EQ(Graph()->GetVertex(U), nullptr);
    ASSERT_NE(Graph()->GetVertex(R), nullptr);
    ASSERT_NE(Graph()->GetVertex(S), nullptr);
    EXPECT_EQ(Graph()->GetVertexCount(), 2);
    EXPECT_EQ(Graph()->GetEdgeCount(), 2);
}

// A collapse first drops vertices without edges both ways, and clears the tested marks
// of every edge at the neighbours, in-edges from elsewhere included; explorers other than
// slot 0 never collapse.
TEST_F(GraphGenArcs, CollapseClearsTestedMarksAroundAndOnlySlotZeroCollapses) {
    CGraphGeneratorAgent* agent = Explorer();
    ASSERT_NE(agent, nullptr);
    CGraphGeneratorAgent* other = AgentOf(Spawn("other"));
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->GetSlot(), 1);
    const CVector3 points[] = {{0, 2, 0},    {2, 2, 0},    {-2, 0.9f, 0}, {4, 0.9f, 0},
                               {1, 0.9f, 1}, {1, 0.9f, 4}, {9, 0.9f, 9}};
    for (const CVector3& p : points)
        agent->AddDenseVertex(p, false);
    enum { A, B, X, Y, Z, P, W };
    Join(agent, X, A);
    Join(agent, A, B);
    Join(agent, B, Y);
    Join(agent, Z, A);
    Join(agent, Z, B);
    Join(agent, P, Z);
    for (int32_t i = 0; i <= Graph()->GetHighestEdgeIndex(); ++i)
        if (i != 2)
            Store()->GetEdgeRecord(i)->tested = 1;
    const int32_t pz = FindEdge(V(P), V(Z))->index;
    const int32_t zp = FindEdge(V(Z), V(P))->index;

    other->CanUpdate();
    EXPECT_TRUE(other->CollapseOneEdge());
    EXPECT_EQ(Graph()->GetVertexCount(), 7) << "slot 1 changes nothing";
    EXPECT_EQ(Store()->GetEdgeRecord(2)->tested, 0);

    EXPECT_TRUE(agent->CollapseOneEdge());
    EXPECT_EQ(Graph()->GetVertex(W), nullptr) << "no edges: removed";
    EXPECT_EQ(Graph()->GetVertexCount(), 5);
    EXPECT_EQ(Store()->GetEdgeRecord(pz)->tested, 0) << "in-edge of Z from P";
    EXPECT_EQ(Store()->GetEdgeRecord(zp)->tested, 0);
}

TEST_F(GraphGenArcs, WalkableNeedsBothSegmentsAndTheSweptBody) {
    CGraphGeneratorAgent* agent = Explorer({{"RATIO_BODY_TO_KNEES", "0.25"}});
    ASSERT_NE(agent, nullptr);
    const CVector3 a(0, 0.9f, 0), b(4, 0.9f, 0);
    EXPECT_TRUE(agent->IsWalkableBetween(a, b));
    EXPECT_FLOAT_EQ(host().lastRadius, 0.2f) << "width x 0.25";
    // A low wall only the knee segment meets.
    host().boxes.push_back({CVector3(2, 0, -1), CVector3(2.1f, 0.6f, 1)});
    EXPECT_FALSE(agent->IsWalkableBetween(a, b));
    host().boxes.pop_back();
    // A bar in the air only the segment at full height meets.
    host().boxes.push_back({CVector3(2, 0.8f, -1), CVector3(2.1f, 1.0f, 1)});
    EXPECT_FALSE(agent->IsWalkableBetween(a, b));
    host().boxes.pop_back();
    // A post beside the line only the swept body meets.
    host().boxes.push_back({CVector3(2, 0, 0.1f), CVector3(2.1f, 3, 0.3f)});
    EXPECT_FALSE(agent->IsWalkableBetween(a, b));
}

// Phase 3: an edge the explorer cannot walk in 3 x its walk time is removed; one it walks
// stays; the final graph read back has the counts of the graph written.
TEST_F(GraphGenArcs, EdgesThatCannotBeWalkedInTimeAreRemoved) {
    for (bool frozen : {false, true}) {
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
        CGraphGeneratorAgent* agent =
            Explorer({{"FULL_SPEED_DIST", "0.5"}, {"HALF_SPEED_DIST", "0.25"}});
        ASSERT_NE(agent, nullptr);
        static_cast<Mover*>(entity)->frozen = frozen;
        agent->AddDenseVertex(CVector3(0, 0.9f, 0), false);
        agent->AddDenseVertex(CVector3(2, 0.9f, 0), false);
        Join(agent, 0, 1);
        GetGraphGeneratorState().phase = kGenPhaseArcs;
        Frame();
        EXPECT_TRUE(agent->IsMoving());
        EXPECT_EQ(agent->GetCurrentEdge(), 0);
        EXPECT_NEAR(entity->GetPosition().x, -0.2f, 1e-4f)
            << "placed a tenth of the edge behind its source";
        // Walk time (2.2 / 8) x 3 = 0.825 s.
        for (int i = 0; i < 20 && agent->GetCurrentEdge() == 0; ++i)
            Frame();
        EXPECT_EQ(Graph()->GetEdge(0) == nullptr, frozen);
        ASSERT_EQ(RunToPhase(kGenPhaseDone, 200), kGenPhaseDone);
        CSpatialGraph final;
        ASSERT_TRUE(final.ReadSpatialGraphFile("final.graph"));
        EXPECT_EQ(final.GetVertexCount(), Graph()->GetVertexCount());
        EXPECT_EQ(final.GetEdgeCount(), Graph()->GetEdgeCount());
        EXPECT_EQ(final.GetVertexCount(), frozen ? 0 : 2) << "dangling vertices removed";
        EXPECT_EQ(final.GetEdgeCount(), frozen ? 0 : 2);
    }
}

// Two explorers on the two edges of a pair of vertices, the second one frozen: the first
// one, out of edges, waits while the other still walks (the flags left over from an earlier
// phase were cleared); the phase ends once the frozen walk is given up.
TEST_F(GraphGenArcs, AnExplorerOutOfEdgesWaitsForTheOthers) {
    CGraphGeneratorAgent* agent =
        Explorer({{"FULL_SPEED_DIST", "0.5"}, {"HALF_SPEED_DIST", "0.25"}});
    ASSERT_NE(agent, nullptr);
    CEntity* second = Spawn("second");
    ASSERT_NE(AgentOf(second), nullptr);
    static_cast<Mover*>(second)->frozen = true;
    agent->AddDenseVertex(CVector3(0, 0.9f, 0), false);
    agent->AddDenseVertex(CVector3(2, 0.9f, 0), false);
    Join(agent, 0, 1);
    GraphGeneratorState& s = GetGraphGeneratorState();
    s.phase = kGenPhaseArcs;
    s.explorerFlags[0] = s.explorerFlags[1] = 1;
    Frame();
    EXPECT_EQ(agent->GetCurrentEdge(), 0);
    EXPECT_EQ(AgentOf(second)->GetCurrentEdge(), 1);
    for (int i = 0; i < 12; ++i)
        Frame();
    EXPECT_FALSE(agent->IsMoving()) << "arrived, nothing left";
    EXPECT_EQ(s.explorerFlags[0], 1);
    EXPECT_EQ(s.phase, kGenPhaseArcs);
    EXPECT_TRUE(AgentOf(second)->IsMoving());
    EXPECT_EQ(RunToPhase(kGenPhaseDone, 40), kGenPhaseDone);
}

TEST_F(GraphGenArcs, NoEdgeToWalkEndsThePhaseAtTheFirstStep) {
    CGraphGeneratorAgent* agent = Explorer();
    ASSERT_NE(agent, nullptr);
    agent->AddDenseVertex(CVector3(0, 0.9f, 0), false);
    Join(agent, 0, 0); // a loop is never walked
    agent->AddDenseVertex(CVector3(2, 0.9f, 0), false);
    ASSERT_TRUE(agent->ConnectVertices(V(0), V(1), true, true)); // nor is a seed edge
    GetGraphGeneratorState().phase = kGenPhaseArcs;
    Frame();
    EXPECT_EQ(GetGraphGeneratorState().phase, kGenPhaseDone);
    EXPECT_TRUE(FileExists("final.graph"));
}

// Starting at "SIMPLIFY_EDGES": the graph comes from the dense-with-edges file; without
// that path the first step fails and loads nothing.
TEST_F(GraphGenArcs, SimplifyStartsFromTheDenseWithEdgesFile) {
    WriteGraph("edges.graph",
               {{0, 0.9f, 0}, {2, 0.9f, 0}, {-2, 0.9f, 0}, {4, 0.9f, 0}, {1, 0.9f, 1}},
               {{2, 0}, {0, 2}, {0, 1}, {1, 0}, {1, 3}, {3, 1}, {4, 0}, {0, 4}, {4, 1}, {1, 4}});
    MakeRoot({{"FIRST_STEP", "SIMPLIFY_EDGES"}}, false);
    ASSERT_NE(Create(), nullptr);
    AddFloor(20);
    entity = Spawn("explorer");
    ASSERT_NE(entity, nullptr);
    Frame();
    EXPECT_EQ(Graph()->GetVertexCount(), 4) << "one collapse per frame";
    ASSERT_EQ(RunToPhase(kGenPhaseArcs, 400), kGenPhaseArcs);
    EXPECT_EQ(Graph()->GetHighestVertexIndex() + 1, Graph()->GetVertexCount()) << "compacted";
    RunToPhase(kGenPhaseDone, 400);
    EXPECT_EQ(GetGraphGeneratorState().phase, kGenPhaseDone);

    delete world;
    world = nullptr;
    delete root;
    root = nullptr;
    MakeRoot({{"FIRST_STEP", "SIMPLIFY_EDGES"}}, false);
    agent->GetChild("DenseGraphWithEdges")->SetTag("Other");
    ASSERT_NE(Create(), nullptr);
    entity = Spawn("explorer");
    CGraphGeneratorAgent* gen = AgentOf(entity);
    ASSERT_NE(gen, nullptr);
    gen->CanUpdate();
    EXPECT_FALSE(gen->SimplifyEdgesStep()) << "no file to start from";
    EXPECT_EQ(Graph()->GetVertexCount(), 0);
}

// The graph read at a "SIMPLIFY_EDGES" start gets its seed marks again: the vertices on
// the seed graph's points keep their edges.
TEST_F(GraphGenArcs, SimplifyStartMarksTheSeedsOfTheFile) {
    WriteGraph("edges.graph",
               {{0, 0.9f, 0}, {2, 0.9f, 0}, {-2, 0.9f, 0}, {4, 0.9f, 0}, {1, 0.9f, 1}},
               {{2, 0}, {0, 2}, {0, 1}, {1, 0}, {1, 3}, {3, 1}, {4, 0}, {0, 4}, {4, 1}, {1, 4}});
    MakeRoot({{"FIRST_STEP", "SIMPLIFY_EDGES"}, {"SEED_GRAPH", "Seed"}}, true);
    ASSERT_NE(Create(), nullptr);
    AddFloor(20);
    ASSERT_NE(Spawn("explorer"), nullptr);
    Frame();
    ASSERT_NE(V(0), nullptr);
    EXPECT_EQ(V(0)->data.position, CVector3(0, 0.9f, 0));
    EXPECT_EQ(Store()->GetVertexRecord(0)->seed, 1);
    EXPECT_EQ(Store()->GetVertexRecord(1)->seed, 1) << "on the seed graph's last point";
    EXPECT_EQ(Store()->GetVertexRecord(2)->seed, 0);
}

} // namespace
} // namespace AgentTesting
