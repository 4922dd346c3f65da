// Dense exploration: placement, sector rating and choice, walks, seeds and the ground tests.
#include "tests/agents/GraphGenFixture.h"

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
