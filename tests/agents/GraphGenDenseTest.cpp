// Dense exploration: placement, sector rating and choice, walks, seeds and the ground tests.
#include "tests/agents/GraphGenFixture.h"
#include "zelm/navigation/VertexSearch.h"

#include <cmath>

namespace AgentTesting {

namespace {

class GraphGenDense : public GraphGenFixture {
protected:
    CGraphGeneratorAgent* Explorer(const Keys& keys, bool seed = false) {
        MakeRoot(keys, seed);
        if (!Create())
            return nullptr;
        entity = Spawn("explorer");
        CGraphGeneratorAgent* agent = AgentOf(entity);
        if (agent)
            agent->CanUpdate();
        return agent;
    }
    CGraphGenVertex* Record(int32_t index) const {
        return GetGraphGeneratorState().store->GetVertexRecord(index);
    }
    CSpatialGraph* Graph() const { return GetGraphGeneratorState().graph; }
    CEntity* entity = nullptr;
};

void AddPoint(CConfigNode* agent, const char* tag, float x, float y, float z) {
    CConfigNode* node = Element(agent, tag, nullptr);
    Key(node, "x", std::to_string(x).c_str());
    Key(node, "y", std::to_string(y).c_str());
    Key(node, "z", std::to_string(z).c_str());
}

// Nothing to stand on: the explorer drops 99.5 heights below the starting point, the first
// vertex goes there, and every sector is rated 3 / L (no ray hits).
TEST_F(GraphGenDense, EmptyLevelPlacementAndRatings) {
    MakeRoot({{"NB_SECTORS", "8"}});
    AddPoint(agent, "STARTING_POINT", 0, 10, 0);
    ASSERT_NE(Create(), nullptr);
    entity = Spawn("explorer");
    ASSERT_NE(entity, nullptr);
    Frame();
    ASSERT_EQ(Graph()->GetVertexCount(), 1);
    const CVector3 placed = Graph()->GetVertex(0)->data.position;
    EXPECT_NEAR(placed.y, 10.0f - 99.5f * 1.8f, 1e-3f);
    EXPECT_EQ(entity->GetPosition(), placed);
    const CGraphGenVertex* r = Record(0);
    EXPECT_EQ(r->owner, 0);
    EXPECT_FLOAT_EQ(r->radius, 5.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(r->sectorValues[i], 3.0f / 10.0f) << i;
    // Equal values: sector 0, along +z on flat ground, is walked first and closed.
    CGraphGeneratorAgent* agent = AgentOf(entity);
    EXPECT_TRUE(agent->IsMoving());
    EXPECT_EQ(r->sectorOpen[0], 0);
    EXPECT_EQ(r->sectorOpen[1], 1);
    const CVector3 target = agent->GetTarget();
    EXPECT_NEAR(target.x, 0.0f, 1e-4f);
    EXPECT_NEAR(target.z, 5.0f, 1e-4f);
}

bool ZAtMostHalf(const float* p) {
    return p[2] <= 0.5f;
}

// Sector points lie in the ground plane when its normal is steep enough (y >= 0.2), else
// on the level plane; a point the host refuses closes its sector; a sector rated 1,000,000
// or more is never walked, though it stays open.
TEST_F(GraphGenDense, SectorPlanesRefusedPointsAndClosedValues) {
    CGraphGeneratorAgent* agent = Explorer({{"NB_SECTORS", "4"}});
    ASSERT_NE(agent, nullptr);
    host().forceRay = true;
    host().forcedDistance = 10.0f;
    const struct {
        CVector3 normal, side;
    } planes[] = {
        {{0.6f, 0.8f, 0}, {0.8f, -0.6f, 0}},
        {{0.995f, 0.1f, 0}, {1, 0, 0}},
    };
    for (const auto& plane : planes) {
        host().forcedNormal = plane.normal;
        ASSERT_TRUE(agent->AddDenseVertex(CVector3(plane.side.x * 100, 0, 0), false));
        CGraphVertex* v =
            FindNearestVertex(Graph(), CVector3(plane.side.x * 100, 0, 0), false, false);
        ASSERT_TRUE(agent->ComputeSectors(v));
        const CGraphGenVertex* r = Record(v->index);
        const CVector3 want = v->data.position + 5.0f * plane.side;
        EXPECT_NEAR(r->sectorPoints[1].x, want.x, 1e-4f) << plane.normal.y;
        EXPECT_NEAR(r->sectorPoints[1].y, want.y, 1e-4f) << plane.normal.y;
        EXPECT_NEAR(r->sectorPoints[1].z, want.z, 1e-4f) << plane.normal.y;
        EXPECT_NEAR(r->sectorPoints[0].z, v->data.position.z + 5.0f, 1e-4f);
        EXPECT_FLOAT_EQ(r->sectorValues[0], 0.3f);
    }
    host().forceRay = false;
    Graph()->Clear();

    // Sectors 0 (+z) and, of eight, 1 are refused; 2 (+x) is the first one walked.
    delete world;
    world = nullptr;
    delete root;
    agent = Explorer({{"NB_SECTORS", "8"}});
    ASSERT_NE(agent, nullptr);
    SetCheckPointCallback(ZAtMostHalf);
    ASSERT_TRUE(agent->AddDenseVertex(CVector3(0, 0, 0), false));
    ASSERT_TRUE(agent->TakeNextVertex());
    const CGraphGenVertex* r = Record(0);
    EXPECT_EQ(r->sectorOpen[0], 0);
    EXPECT_EQ(r->sectorOpen[1], 0);
    EXPECT_EQ(r->sectorOpen[2], 0) << "chosen";
    EXPECT_EQ(r->sectorOpen[3], 1);
    EXPECT_NEAR(agent->GetTarget().x, 5.0f, 1e-4f);
    EXPECT_NEAR(agent->GetTarget().z, 0.0f, 1e-4f);
    SetCheckPointCallback(nullptr);

    // Every ray hits at once: all values are far above the limit.
    host().forceRay = true;
    host().forcedDistance = 1e-7f;
    host().forcedNormal = CVector3(0, 1, 0);
    ASSERT_TRUE(agent->AddDenseVertex(CVector3(50, 0, 0), false));
    EXPECT_FALSE(agent->TakeNextVertex());
    const CGraphGenVertex* closed = Record(1);
    EXPECT_EQ(closed->explored, 1);
    EXPECT_EQ(closed->sectorOpen[0], 1);
    EXPECT_GE(closed->sectorValues[0], 1000000.0f);
    host().forceRay = false;
}

// A walk step by step, the entity moved by hand: from the vertex at (0, 0.9, 1) toward its
// first sector point (0, 0.9, 6) on a floor.
class GraphGenWalk : public GraphGenDense {
protected:
    CGraphGeneratorAgent* Start(const Keys& keys) {
        MakeRoot(keys);
        AddPoint(agent, "STARTING_POINT", 0, 2, 0);
        if (!Create())
            return nullptr;
        AddFloor(20);
        entity = Spawn("explorer");
        gen = AgentOf(entity);
        if (!gen)
            return nullptr;
        gen->CanUpdate();
        // A vertex within a third of the radius of the placement: no second one there.
        gen->AddDenseVertex(CVector3(0, 0.9f, 1), false);
        host().now += 0.01;
        gen->DenseGraphStep();
        return gen;
    }
    // One walk step with the entity at z.
    void StepAt(float z, double dt = 0.01) {
        host().now += dt;
        entity->SetPosition(CVector3(0, 0.9f, z));
        gen->DenseGraphStep();
    }
    CGraphGeneratorAgent* gen = nullptr;
};

TEST_F(GraphGenWalk, PlacementNextToAVertexAddsNone) {
    ASSERT_NE(Start({}), nullptr);
    EXPECT_EQ(Graph()->GetVertexCount(), 1);
    EXPECT_EQ(gen->GetCurrentVertex(), 0);
    EXPECT_TRUE(gen->IsMoving());
    EXPECT_NEAR(gen->GetTarget().z, 6.0f, 1e-4f);
}

// Losing sight of the vertex beyond half the radius ends the walk at the last position
// seen, which becomes a vertex when its ground lies between knee and destination height
// below it (0.9 here).
TEST_F(GraphGenWalk, LostSightEndsTheWalkAtTheLastPositionSeen) {
    const struct {
        const char* name;
        Keys keys;
        bool added;
    } cases[] = {
        {"defaults", {}, true},
        {"knees above the ground", {{"RATIO_BODY_TO_KNEES", "0.6"}}, false},
        {"destination above the ground", {{"RATIO_HEIGHT_DESTINATION", "0.4"}}, false},
    };
    for (const auto& c : cases) {
        delete world;
        world = nullptr;
        delete root;
        ASSERT_NE(Start(c.keys), nullptr) << c.name;
        StepAt(4.0f);
        ASSERT_TRUE(gen->IsMoving()) << c.name;
        host().boxes.push_back({CVector3(-1, 0, 4.2f), CVector3(1, 3, 4.3f)});
        StepAt(4.5f);
        EXPECT_FALSE(gen->IsMoving()) << c.name;
        EXPECT_EQ(Graph()->GetVertexCount(), c.added ? 2 : 1) << c.name;
        if (c.added) {
            ASSERT_NE(Graph()->GetVertex(1), nullptr) << c.name;
            EXPECT_EQ(Graph()->GetVertex(1)->data.position, CVector3(0, 0.9f, 4)) << c.name;
        }
    }
}

// A walk that reaches 0.9 radius from its vertex ends there, with a new vertex unless a
// visible vertex stands within half the radius.
TEST_F(GraphGenWalk, AWalkEndsAtNineTenthsOfTheRadius) {
    for (bool neighbour : {false, true}) {
        delete world;
        world = nullptr;
        delete root;
        ASSERT_NE(Start({}), nullptr);
        if (neighbour)
            gen->AddDenseVertex(CVector3(0, 0.9f, 7.5f), false);
        StepAt(5.0f);
        EXPECT_TRUE(gen->IsMoving()) << neighbour;
        StepAt(5.6f);
        EXPECT_FALSE(gen->IsMoving()) << neighbour;
        EXPECT_EQ(Graph()->GetVertexCount(), 2) << neighbour;
        const CVector3 last = Graph()->GetVertex(1)->data.position;
        EXPECT_EQ(last, neighbour ? CVector3(0, 0.9f, 7.5f) : CVector3(0, 0.9f, 5.6f));
    }
}

// Within half the radius a lost sight stops the walk without a vertex.
TEST_F(GraphGenWalk, LostSightCloseToTheVertexAddsNone) {
    ASSERT_NE(Start({}), nullptr);
    StepAt(3.0f);
    host().boxes.push_back({CVector3(-1, 0, 3.2f), CVector3(1, 3, 3.3f)});
    StepAt(3.5f);
    EXPECT_FALSE(gen->IsMoving());
    EXPECT_EQ(Graph()->GetVertexCount(), 1);
    // The next sector of the same vertex: work again.
    GetGraphGeneratorState().explorerFlags[0] = 1;
    StepAt(3.5f);
    EXPECT_TRUE(gen->IsMoving());
    EXPECT_EQ(GetGraphGeneratorState().explorerFlags[0], 0);
}

// Stuck: the smoothed speed (a fifth of each sample) falls to 0.3 x max speed (2.4).
TEST_F(GraphGenWalk, AWalkSlowerThanThreeTenthsOfTheMaxSpeedStops) {
    for (float speed : {2.0f, 3.0f}) {
        delete world;
        world = nullptr;
        delete root;
        ASSERT_NE(Start({}), nullptr);
        float z = 1.0f;
        for (int i = 0; i < 110 && gen->IsMoving(); ++i)
            StepAt(z += speed * 0.01f);
        EXPECT_EQ(gen->IsMoving(), speed > 2.4f) << speed;
    }
}

// An entity that does not move at all: the first sample, from the unset last position
// over the second since the clock's start, gives a smoothed speed near 3,400, which then
// falls by a factor 0.8 per step: some thirty steps to reach 2.4.
TEST_F(GraphGenWalk, ASmoothedSpeedFallsByAFifthPerStep) {
    ASSERT_NE(Start({}), nullptr);
    int steps = 0;
    while (gen->IsMoving() && steps < 100) {
        StepAt(1.0f);
        ++steps;
    }
    EXPECT_GT(steps, 28);
    EXPECT_LT(steps, 40);
}

// The three rays of a sector rating: from the origin and half a width to each side; a post
// only the left one meets adds 1 / 2 to the 2 x 1 / 10 of the others.
TEST_F(GraphGenDense, SectorValueSumsTheThreeRays) {
    CGraphGeneratorAgent* agent = Explorer({});
    ASSERT_NE(agent, nullptr);
    host().boxes.push_back({CVector3(-0.5f, 0, 2), CVector3(-0.3f, 3, 2.2f)});
    host().lines.clear();
    const CVector3 o(0, 0.9f, 0);
    EXPECT_FLOAT_EQ(agent->ComputeSectorValue(CVector3(0, 0.9f, 5), o, 10), 0.7f);
    ASSERT_EQ(host().lines.size(), 3u);
    EXPECT_EQ(host().lines[0].r, 255);
    EXPECT_EQ(host().lines[1].g, 255);
    EXPECT_EQ(host().lines[2].b, 255);
    EXPECT_EQ(host().lines[1].from, CVector3(-0.4f, 0.9f, 0));
    EXPECT_NEAR(host().lines[1].to.z, 2.0f, 1e-4f);
    EXPECT_EQ(host().lines[2].from, CVector3(0.4f, 0.9f, 0));
    EXPECT_NEAR(host().lines[2].to.z, 10.0f, 1e-4f);
}

// A walk that cannot progress stops once it took longer than (distance / speed) x 3.
TEST_F(GraphGenDense, WalkStopsAtItsTimeLimit) {
    ASSERT_NE(Explorer({}), nullptr);
    static_cast<Mover*>(entity)->frozen = true;
    CGraphGeneratorAgent* agent = AgentOf(entity);
    Frame(); // placement: the first sector walk starts (distance 5, speed 8)
    ASSERT_TRUE(agent->IsMoving());
    const double start = host().now;
    while (agent->IsMoving() && host().now - start < 10.0)
        Frame();
    const double took = host().now - start;
    EXPECT_GT(took, 5.0 / 8.0 * 3.0 - kFrame);
    EXPECT_LT(took, 5.0 / 8.0 * 3.0 + 2 * kFrame);
}

// A box of non-zero size keeps sector points inside; equal corners do not clamp.
TEST_F(GraphGenDense, BoxClampsSectorPoints) {
    MakeRoot({{"NB_SECTORS", "12"}});
    AddPoint(agent, "BB_MIN", -1, -200, -2);
    AddPoint(agent, "BB_MAX", 3, 200, 2);
    ASSERT_NE(Create(), nullptr);
    entity = Spawn("explorer");
    Frame();
    const CGraphGenVertex* r = Record(0);
    bool clamped = false;
    for (int i = 0; i < 12; ++i) {
        const CVector3& p = r->sectorPoints[i];
        EXPECT_TRUE(p.x >= -1 && p.x <= 3 && p.z >= -2 && p.z <= 2) << i;
        clamped = clamped || p.x == -1 || p.z == 2 || p.z == -2;
    }
    EXPECT_TRUE(clamped);

    CGraphGeneratorAgent* unboxed = AgentOf(entity);
    CVector3 far(100, 100, 100);
    delete world;
    world = nullptr;
    delete root;
    unboxed = Explorer({});
    ASSERT_NE(unboxed, nullptr);
    unboxed->ClampToBox(far);
    EXPECT_EQ(far, CVector3(100, 100, 100));
}

// Seeds come from the seed graph: inside ends become seed vertices, an edge only when both
// ends are inside the box.
TEST_F(GraphGenDense, SeedSegmentsOutsideTheBoxGiveOnlyTheirInsideEnd) {
    MakeRoot({{"SEED_GRAPH", "Seed"}}, true);
    AddPoint(agent, "BB_MIN", -1, 0, -1);
    AddPoint(agent, "BB_MAX", 1.5f, 2, 1);
    ASSERT_NE(Create(), nullptr);
    entity = Spawn("explorer");
    ASSERT_NE(entity, nullptr);
    ASSERT_NE(GetGraphGeneratorState().seedObject, nullptr);
    entity->SetPosition(CVector3(0.5f, 0.9f, 0.5f));
    Frame();
    CSpatialGraph* g = Graph();
    CGraphVertex* v0 = g->GetVertex(0);
    CGraphVertex* v1 = g->GetVertex(1);
    ASSERT_NE(v0, nullptr);
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v0->data.position, CVector3(0, 0.9f, 0));
    EXPECT_EQ(v1->data.position, CVector3(1, 0.9f, 0));
    EXPECT_EQ(Record(0)->seed, 1);
    EXPECT_EQ(Record(1)->seed, 1);
    for (int32_t i = 0; i <= g->GetHighestVertexIndex(); ++i)
        if (g->GetVertex(i)) {
            EXPECT_NE(g->GetVertex(i)->data.position, CVector3(2, 0.9f, 0));
        }
    CGraphEdge* e01 = FindEdge(v0, v1);
    CGraphEdge* e10 = FindEdge(v1, v0);
    ASSERT_NE(e01, nullptr);
    ASSERT_NE(e10, nullptr);
    EXPECT_FLOAT_EQ(e01->data.cost, 1.0f);
    EXPECT_EQ(GetGraphGeneratorState().store->GetEdgeRecord(e01->index)->seed, 1);
    EXPECT_NE(FindEdge(v0, v0), nullptr) << "a vertex segment gives a loop";
    EXPECT_EQ(v1->GetOutEdgeCount(), 2) << "to v0 and to itself, none toward the outside end";
}

// Rays down over the hole-test depth at the inner checkpoints 1 to K - 2.
TEST_F(GraphGenDense, HoleTests) {
    CGraphGeneratorAgent* agent = Explorer({});
    ASSERT_NE(agent, nullptr);
    // Floor with a gap from x = 3.5 to 4.5, under the checkpoint at x = 4.
    host().boxes.push_back({CVector3(-10, -1, -10), CVector3(3.5f, 0, 10)});
    host().boxes.push_back({CVector3(4.5f, -1, -10), CVector3(20, 0, 10)});
    const CVector3 a(0, 0.9f, 0), b(10, 0.9f, 0), c(3, 0.9f, 0);
    EXPECT_TRUE(agent->IsHoleBetween(a, b));
    EXPECT_FALSE(agent->IsHoleBetween(a, c));
    // A step higher than 0.35 H between checkpoints counts as a hole.
    host().boxes.push_back({CVector3(1, 0, -10), CVector3(2, 0.7f, 10)});
    EXPECT_TRUE(agent->IsHoleBetween(a, c));

    CGraphGeneratorAgent* few = nullptr;
    delete world;
    world = nullptr;
    delete root;
    few = Explorer({{"HOLE_NB_CHECKPOINTS", "2"}});
    ASSERT_NE(few, nullptr);
    const std::size_t before = host().rayCasts;
    EXPECT_FALSE(few->IsHoleBetween(a, b));
    EXPECT_EQ(host().rayCasts, before + 1) << "only the start point is measured";
}

TEST_F(GraphGenDense, EmptyBelowAndNearestVisibleVertex) {
    CGraphGeneratorAgent* agent = Explorer({});
    ASSERT_NE(agent, nullptr);
    AddFloor(4);
    EXPECT_FALSE(agent->IsEmptyBelow(CVector3(0, 0.9f, 0)));
    EXPECT_TRUE(agent->IsEmptyBelow(CVector3(3.95f, 0.9f, 0))) << "one offset ray misses";
    EXPECT_TRUE(agent->IsEmptyBelow(CVector3(0, 3.0f, 0))) << "ground deeper than 1.5 H";

    EXPECT_FLOAT_EQ(agent->NearestVisibleVertexDistance(CVector3(0, 0.9f, 0)), 1e9f);
    EXPECT_TRUE(agent->AddDenseVertex(CVector3(0, 0.9f, 0), false));
    EXPECT_FALSE(agent->AddDenseVertex(CVector3(0, 0.9f, 0), true)) << "one already there";
    EXPECT_EQ(Record(0)->seed, 1);
    EXPECT_TRUE(agent->AddDenseVertex(CVector3(3, 0.9f, 0), false));
    EXPECT_FLOAT_EQ(agent->NearestVisibleVertexDistance(CVector3(2, 0.9f, 0)), 1.0f);
    // A wall hides the nearer vertex.
    host().boxes.push_back({CVector3(2.4f, 0, -1), CVector3(2.6f, 3, 1)});
    EXPECT_FLOAT_EQ(agent->NearestVisibleVertexDistance(CVector3(2, 0.9f, 0)), 2.0f);
    host().boxes.pop_back();
    // The search stops at the first vertex within a third of the radius (5 / 3), in index
    // order, even when a later one is nearer.
    EXPECT_TRUE(agent->AddDenseVertex(CVector3(0, 0.9f, -2), false));
    EXPECT_TRUE(agent->AddDenseVertex(CVector3(0, 0.9f, -3.5f), false));
    EXPECT_FLOAT_EQ(agent->NearestVisibleVertexDistance(CVector3(0, 0.9f, -3)), 1.0f);
    EXPECT_NEAR(agent->NearestVisibleVertexDistance(CVector3(0, 0.9f, -3.9f)), 0.4f, 1e-5f)
        << "none within a third before the nearest";
}

// In a walled floor the explorers end the dense phase with a cloud of vertices inside the
// walls, each at half a body height above the floor.
TEST_F(GraphGenDense, WalledRoomIsCoveredWithVertices) {
    MakeRoot({{"RADIUS_AVERAGE", "1.5"},
              {"NB_SECTORS", "8"},
              {"FULL_SPEED_DIST", "0.5"},
              {"HALF_SPEED_DIST", "0.25"}});
    ASSERT_NE(Create(), nullptr);
    AddFloor(6);
    for (float sign : {-1.0f, 1.0f}) {
        host().boxes.push_back({CVector3(sign * 3 - 0.1f, 0, -3), CVector3(sign * 3 + 0.1f, 3, 3)});
        host().boxes.push_back({CVector3(-3, 0, sign * 3 - 0.1f), CVector3(3, 3, sign * 3 + 0.1f)});
    }
    entity = Spawn("explorer");
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(RunToPhase(kGenPhaseSimplify, 20000), kGenPhaseSimplify);
    EXPECT_TRUE(FileExists("dense.graph"));
    CSpatialGraph dense;
    ASSERT_TRUE(dense.ReadSpatialGraphFile("dense.graph"));
    EXPECT_GE(dense.GetVertexCount(), 6);
    EXPECT_EQ(dense.GetEdgeCount(), 0);
    EXPECT_FLOAT_EQ(dense.GetCoverageDistance(), 1.5f) << "the average radius";
    for (int32_t i = 0; i < dense.GetVertexCount(); ++i) {
        const CVector3& p = dense.GetVertex(i)->data.position;
        EXPECT_LT(std::fabs(p.x), 3.0f) << i;
        EXPECT_LT(std::fabs(p.z), 3.0f) << i;
        EXPECT_NEAR(p.y, 0.9f, 1e-3f) << i;
    }
    CSpatialGraph edges;
    ASSERT_TRUE(edges.ReadSpatialGraphFile("edges.graph"));
    EXPECT_EQ(edges.GetVertexCount(), dense.GetVertexCount());
    EXPECT_GT(edges.GetEdgeCount(), 0);
}

} // namespace
} // namespace AgentTesting
