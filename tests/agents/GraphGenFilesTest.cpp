// The generator's files: a whole run to the final graph and its tables, seed marks of a
// graph read back, a final file that cannot be written, and the brain's drawing.
#include "tests/agents/GraphGenFixture.h"

#include <cmath>
#include <filesystem>

namespace AgentTesting {

namespace {

class GraphGenFiles : public GraphGenFixture {
protected:
    CSpatialGraph* Graph() const { return GetGraphGeneratorState().graph; }
    CGraphGenData* Store() const { return GetGraphGeneratorState().store; }
};

// A walled room explored from end to end: every phase runs, the final file holds the graph
// the generator keeps, and the requested tables are written next to it.
TEST_F(GraphGenFiles, WholeRunWritesEveryFile) {
    MakeRoot({{"RADIUS_AVERAGE", "1.5"},
              {"NB_SECTORS", "8"},
              {"FULL_SPEED_DIST", "0.5"},
              {"HALF_SPEED_DIST", "0.25"}});
    for (const char* cls : {"CGraphGenData", "CAstarData"}) {
        CConfigNode* node = Element(agent, "AdditionalData", nullptr);
        Key(node, "OutputFile", (std::string(cls) + ".out").c_str());
        Key(node, "Class", cls);
    }
    ASSERT_NE(Create(), nullptr);
    AddFloor(6);
    for (float sign : {-1.0f, 1.0f}) {
        host().boxes.push_back({CVector3(sign * 3 - 0.1f, 0, -3), CVector3(sign * 3 + 0.1f, 3, 3)});
        host().boxes.push_back({CVector3(-3, 0, sign * 3 - 0.1f), CVector3(3, 3, sign * 3 + 0.1f)});
    }
    CEntity* explorer = Spawn("explorer");
    ASSERT_NE(explorer, nullptr);
    ASSERT_EQ(RunToPhase(kGenPhaseDone, 40000), kGenPhaseDone);
    for (const char* name : {"dense.graph", "edges.graph", "final.graph", "CAstarData.out"})
        EXPECT_TRUE(FileExists(name)) << name;
    ASSERT_TRUE(FileExists("CGraphGenData.out"));
    EXPECT_EQ(std::filesystem::file_size("CGraphGenData.out"), 0u);

    CSpatialGraph dense, final;
    ASSERT_TRUE(dense.ReadSpatialGraphFile("dense.graph"));
    ASSERT_TRUE(final.ReadSpatialGraphFile("final.graph"));
    EXPECT_EQ(final.GetVertexCount(), Graph()->GetVertexCount());
    EXPECT_EQ(final.GetEdgeCount(), Graph()->GetEdgeCount());
    EXPECT_GT(final.GetEdgeCount(), 0);
    EXPECT_LT(final.GetVertexCount(), dense.GetVertexCount()) << "simplified";
    EXPECT_FLOAT_EQ(final.GetCoverageDistance(), 4.5f) << "the edge limit, 3 x 1.5";
    for (int32_t i = 0; i < final.GetEdgeCount(); ++i) {
        const CGraphEdge* e = final.GetEdge(i);
        EXPECT_LE(Length(e->target->data.position - e->source->data.position), 4.5f);
        EXPECT_LT(std::fabs(e->source->data.position.x), 3.0f);
    }
    EXPECT_GT(std::filesystem::file_size("CAstarData.out"), 0u);
}

// Seeds of a graph read from a file: a vertex within 0.01 OneMeter of a seed point is
// marked, with the edges between two marked ends; one 0.02 away is not, unless OneMeter
// is 3; a seed point outside the box marks nothing.
TEST_F(GraphGenFiles, SeedsAreMarkedAgainOnAGraphReadBack) {
    WriteGraph("final.graph", {{0, 0.9f, 0}, {1.005f, 0.9f, 0}, {2.02f, 0.9f, 0}},
               {{0, 1}, {1, 0}, {1, 2}, {2, 1}});
    const struct {
        const char* oneMeter;
        bool box;
        uint8_t third;
    } cases[] = {{"1", false, 0}, {"3", false, 1}, {"3", true, 0}};
    for (const auto& c : cases) {
        delete world;
        world = nullptr;
        delete root;
        MakeRoot({{"FIRST_STEP", "ADDITIONAL_DATA"}, {"SEED_GRAPH", "Seed"}}, true);
        root->GetChild("OneMeter")->SetValue(c.oneMeter);
        if (c.box) {
            const struct {
                const char *tag, *x, *y, *z;
            } corners[] = {{"BB_MIN", "-1", "0", "-1"}, {"BB_MAX", "1.5", "2", "1"}};
            for (const auto& corner : corners) {
                CConfigNode* node = Element(agent, corner.tag, nullptr);
                Key(node, "x", corner.x);
                Key(node, "y", corner.y);
                Key(node, "z", corner.z);
            }
        }
        ASSERT_NE(Create(), nullptr);
        ASSERT_NE(Spawn("explorer"), nullptr);
        Frame();
        ASSERT_EQ(GetGraphGeneratorState().phase, kGenPhaseDone);
        ASSERT_EQ(Graph()->GetVertexCount(), 3);
        EXPECT_EQ(Store()->GetVertexRecord(0)->seed, 1) << c.oneMeter << c.box;
        EXPECT_EQ(Store()->GetVertexRecord(1)->seed, 1) << c.oneMeter << c.box;
        EXPECT_EQ(Store()->GetVertexRecord(2)->seed, c.third) << c.oneMeter << c.box;
        auto edgeSeed = [&](int a, int b) {
            return Store()
                ->GetEdgeRecord(FindEdge(Graph()->GetVertex(a), Graph()->GetVertex(b))->index)
                ->seed;
        };
        EXPECT_EQ(edgeSeed(0, 1), 1);
        EXPECT_EQ(edgeSeed(1, 0), 1);
        EXPECT_EQ(edgeSeed(1, 2), c.third);
        EXPECT_EQ(edgeSeed(2, 1), c.third);
    }
}

TEST_F(GraphGenFiles, MissingFinalFileAtAdditionalDataLeavesAnEmptyGraph) {
    MakeRoot({{"FIRST_STEP", "ADDITIONAL_DATA"}});
    ASSERT_NE(Create(), nullptr);
    ASSERT_NE(Spawn("explorer"), nullptr);
    Frame();
    EXPECT_EQ(GetGraphGeneratorState().phase, kGenPhaseDone);
    EXPECT_EQ(Graph()->GetVertexCount(), 0);
}

// A final file that cannot be written empties the graph and keeps phase 3 open; each
// following update tries again.
TEST_F(GraphGenFiles, UnwritableFinalFileKeepsTheArcPhase) {
    MakeRoot();
    // A directory of that name: the file cannot be opened for writing.
    std::filesystem::create_directory("blocked");
    agent->GetChild("FinalGraph")->SetValue("blocked");
    ASSERT_NE(Create(), nullptr);
    CEntity* explorer = Spawn("explorer");
    CGraphGeneratorAgent* gen = AgentOf(explorer);
    ASSERT_NE(gen, nullptr);
    gen->AddDenseVertex(CVector3(0, 0, 0), false);
    GetGraphGeneratorState().phase = kGenPhaseArcs;
    for (int i = 0; i < 3; ++i) {
        gen->CanUpdate();
        EXPECT_FALSE(gen->Update()) << i;
        EXPECT_EQ(GetGraphGeneratorState().phase, kGenPhaseArcs) << i;
        EXPECT_EQ(gen->IsPhaseDone(), 1);
        EXPECT_EQ(Graph()->GetVertexCount(), 0);
    }
}

// The lowest explorer draws: blue crosses for open vertices and, in phase 3, red crosses,
// red two-way and orange one-way tested edges, blue untested ones; the box in white.
TEST_F(GraphGenFiles, BrainDrawsTheGraphInThePhaseColours) {
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    CEntity* first = Spawn("first");
    CEntity* second = Spawn("second");
    CGraphGeneratorAgent* gen = AgentOf(first);
    ASSERT_NE(gen, nullptr);
    ASSERT_NE(second, nullptr);
    gen->AddDenseVertex(CVector3(0, 0, 0), false);
    gen->AddDenseVertex(CVector3(1, 0, 0), false);
    gen->ConnectVertices(Graph()->GetVertex(0), Graph()->GetVertex(1), false, false);
    // Phase 4 has no step: the update answers false and the box is not drawn.
    GetGraphGeneratorState().phase = 4;
    first->GetBrain()->Think();
    EXPECT_EQ(host().lines.size(), 1u);
    // Explored vertices and seed edges in red.
    Store()->GetVertexRecord(0)->explored = 1;
    Store()->GetEdgeRecord(0)->seed = 1;
    host().crosses.clear();
    host().lines.clear();
    first->GetBrain()->Think();
    ASSERT_EQ(host().crosses.size(), 2u);
    EXPECT_EQ(host().crosses[0].r, 255);
    EXPECT_EQ(host().crosses[0].b, 0);
    EXPECT_EQ(host().crosses[1].b, 255);
    ASSERT_EQ(host().lines.size(), 1u);
    EXPECT_EQ(host().lines[0].r, 255);
    EXPECT_EQ(host().lines[0].b, 0);
    Store()->GetVertexRecord(0)->explored = 0;
    Store()->GetEdgeRecord(0)->seed = 0;
    GetGraphGeneratorState().phase = kGenPhaseDone;
    host().crosses.clear();
    host().lines.clear();
    first->GetBrain()->Think();
    ASSERT_EQ(host().crosses.size(), 2u);
    EXPECT_EQ(host().crosses[0].b, 255);
    EXPECT_EQ(host().crosses[0].r, 0);
    ASSERT_EQ(host().lines.size(), 13u) << "one edge, twelve box edges";
    EXPECT_EQ(host().lines[0].from, CVector3(1, 0, 0)) << "drawn from the target";
    EXPECT_EQ(host().lines[12].r, 255);
    EXPECT_EQ(host().lines[12].g, 255);

    host().crosses.clear();
    host().lines.clear();
    second->GetBrain()->Think();
    EXPECT_TRUE(host().crosses.empty()) << "only the lowest slot draws";

    GetGraphGeneratorState().phase = kGenPhaseArcs;
    Store()->GetEdgeRecord(0)->tested = 1;
    first->GetBrain()->Think();
    ASSERT_GE(host().crosses.size(), 2u);
    EXPECT_EQ(host().crosses[0].r, 255);
    ASSERT_FALSE(host().lines.empty());
    EXPECT_EQ(host().lines[0].from, CVector3(0, 0, 0));
    EXPECT_EQ(host().lines[0].r, 255);
    EXPECT_EQ(host().lines[0].g, 200);
    EXPECT_EQ(host().lines[0].b, 0);
    // A tested edge with its reverse in red.
    gen->ConnectVertices(Graph()->GetVertex(1), Graph()->GetVertex(0), false, false);
    host().lines.clear();
    first->GetBrain()->Think();
    ASSERT_FALSE(host().lines.empty());
    EXPECT_EQ(host().lines[0].r, 255);
    EXPECT_EQ(host().lines[0].g, 0);
}

} // namespace
} // namespace AgentTesting
