/*
 * Packs small worlds described in text into .AIS images, loads them back and checks the graph
 * manager that such a world offers as a global service. SetUp fills a map with graph blocks by
 * file name; Make sends a configuration body through the parser, the packer, a memory stream, the
 * tree loader and CreateWorld, and returns the manager or null. The fixture holds the stream, tree
 * and world, which are released in the order world, tree, stream. A static counter in the test
 * data class shows how many additional-data objects were constructed, including refused ones.
 */
#include "zelm/navigation/GraphManager.h"
#include "tests/support/FakeHost.h"
#include "tools/aistool/AisPack.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/World.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/GraphWrapper.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/SpatialGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

using namespace Zelm;
using TestSupport::FakeHost;

namespace {

using Bytes = std::vector<unsigned char>;

// Additional data that remembers its "Tag" and refuses a node with a "Fail" key.
class TestGraphData : public CGraphData {
public:
    explicit TestGraphData(CSpatialGraph* g) : graph(g) { ++made; }
    bool Read(CConfigNode* node) override {
        // A missing key may give null, which a std::string cannot be assigned, so an absent tag
        // becomes the empty string.
        const char* t = node->GetChildValue("Tag");
        tag = t ? t : "";
        // Only the presence of the key counts: "Fail = 0" would refuse as well.
        return !node->GetChild("Fail");
    }
    const CDataClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool Compute() override { return false; }
    bool Write(const char*) override { return false; }

    CSpatialGraph* graph;
    std::string tag;
    // Counts constructions and not destructions, so an object that was made and then refused still
    // shows. DerivedGraphData inherits the constructor and is counted too.
    static int made;
    static CDataClassInfo s_classInfo;
};
int TestGraphData::made = 0;
CDataClassInfo TestGraphData::s_classInfo("TestGraphData", [](CSpatialGraph* g) -> CGraphData* {
    return new TestGraphData(g);
});

// Differs from its base only in its class info, which names the base's as parent; that is enough
// to tell an exact class match from one through inheritance.
class DerivedGraphData : public TestGraphData {
public:
    using TestGraphData::TestGraphData;
    const CDataClassInfo* GetClassInfo() const override { return &s_derivedInfo; }
    static CDataClassInfo s_derivedInfo;
};
CDataClassInfo DerivedGraphData::s_derivedInfo(
    "DerivedGraphData", [](CSpatialGraph* g) -> CGraphData* { return new DerivedGraphData(g); },
    &TestGraphData::s_classInfo);

// A block of n vertices in a row, 2 units apart, joined both ways.
Bytes RowBlock(int n) {
    CSpatialGraph g;
    for (int i = 0; i < n; ++i)
        g.AddVertexAtPosition(CVector3(2.0f * float(i), 0.0f, float(i % 3)));
    // Each neighbouring pair gets two one-way edges, so n vertices give 2(n - 1): 300 make 598. As
    // z runs 0, 1, 2, 0, the longest edge is the one between z = 2 and z = 0, of length sqrt(4 +
    // 4).
    for (int i = 0; i + 1 < n; ++i)
        for (auto [s, t] : {std::pair{i, i + 1}, std::pair{i + 1, i}}) {
            CEdgeData d;
            d.length = Length(g.GetVertex(t)->data.position - g.GetVertex(s)->data.position);
            g.AddEdge(d, g.GetVertex(s), g.GetVertex(t), -1);
        }
    // The process id keeps test processes that run side by side from overwriting each other's
    // file. Calls in one process reuse the name, which works because each block is read into
    // memory before the next is written.
    std::string path = ::testing::TempDir() + std::to_string(getpid()) + "-row.graph";
    EXPECT_TRUE(g.WriteSpatialGraphFile(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A world made from an .AIS image packed by aistool, whose one global service is a graph
// manager configured with body.
class GraphManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeHost::Get().ResetCounters();
        blocks["a.graph"] = RowBlock(300);
        blocks["b.graph"] = RowBlock(120);
        // Three bytes short, so that a load runs out of data at the very end.
        blocks["bad.graph"] = Bytes(blocks["b.graph"].begin(), blocks["b.graph"].end() - 3);
        // The counter is static and would otherwise carry over from the test before.
        TestGraphData::made = 0;
    }
    void TearDown() override {
        // The world goes first because it was created from the tree, and the tree goes before the
        // stream it was loaded from. Tests that free these early set the pointers to null, which
        // makes the steps here do nothing.
        delete world;
        delete tree;
        if (stream)
            Engine::CloseStream(stream);
    }

    CGraphManager* Make(const std::string& body) {
        // The global service refers by name to the service block below it. The body is pasted
        // inside that block, so it may hold plain keys as well as Graph nodes.
        std::string text = "World Root {\n MaxEntity = 4\n OneMeter = 100\n Tpf = 10\n"
                           " GlobalServices G { Service = Graphs }\n"
                           " Services S { Service Graphs {\n  Class = CGraphManager\n" +
                           body + "\n } }\n}\n";
        AisTool::TreeNode root;
        std::string error;
        EXPECT_TRUE(AisTool::ParseTreeText(text, root, error)) << error;
        EXPECT_TRUE(AisTool::PackAis(
            root,
            [&](const std::string& file, Bytes& bytes, std::string&) {
                // A name missing from the map yields an empty block, since operator[] inserts one,
                // and packing still goes on.
                bytes = blocks[file];
                return true;
            },
            ais, error))
            << error;
        stream = Engine::OpenMemoryStream(ais.data(), ais.size());
        tree = LoadAisFile(stream);
        world = CreateWorld(tree, 0);
        EXPECT_NE(world, nullptr);
        // A manager that refuses its configuration still leaves a world, but one in which this
        // lookup finds no service; the refusal test relies on that null.
        return world ? world->GlobalService<CGraphManager>() : nullptr;
    }

    std::map<std::string, Bytes> blocks;
    Bytes ais;
    Engine::Stream* stream = nullptr;
    CConfigNode* tree = nullptr;
    CAiWorld* world = nullptr;
};

TEST_F(GraphManagerTest, LoadsNamedGraphsWithTheirData) {
    // Of D1 to D6 only D1 and D2 stay: NoSuchData is unknown, D4 refuses in Read, D5 names no
    // class and D6 differs in case. Class names are thus matched exactly, while graph names ignore
    // case.
    CGraphManager* manager = Make(R"(
  Graph MoveGraph {
    RawData = a.graph
    UpdateWithPathObjects = 3
    CoverageDistance = 2
    AdditionalData D1 { Class = TestGraphData  Tag = first }
    AdditionalData D2 { Class = TestGraphData  Tag = second }
    AdditionalData D3 { Class = NoSuchData }
    AdditionalData D4 { Class = TestGraphData  Fail = 1 }
    AdditionalData D5 { Tag = unnamed }
    AdditionalData D6 { Class = testgraphdata }
  }
  Graph Small { RawData = b.graph  CoverageDistance = -1
    AdditionalData D { Class = DerivedGraphData } })");
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->GetGraphCount(), 2u);
    CSpatialGraph* move = manager->FindByName("MOVEGRAPH");
    CSpatialGraph* small = manager->FindByName("small");
    ASSERT_NE(move, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(manager->FindByName("Other"), nullptr);
    EXPECT_EQ(manager->FindByName(nullptr), nullptr);
    EXPECT_EQ(move->GetVertexCount(), 300);
    EXPECT_EQ(small->GetVertexCount(), 120);
    EXPECT_EQ(move->GetEdgeCount(), 598);
    EXPECT_TRUE(manager->HasGraph(move));
    CSpatialGraph stranger;
    EXPECT_FALSE(manager->HasGraph(&stranger));

    EXPECT_FLOAT_EQ(move->GetCoverageDistance(), 200.0f); // 2 x "OneMeter" 100
    // A negative CoverageDistance comes out as 1.5 times the longest edge, here 1.5 x 2.83 = 4.24.
    EXPECT_FLOAT_EQ(small->GetCoverageDistance(), 1.5f * std::sqrt(4.0f + 4.0f));
    // The configured 3 is stored as 1: the value is treated as a flag.
    EXPECT_EQ(manager->GetNamedGraph(0)->updateWithPathObjects, 1);
    EXPECT_EQ(manager->GetNamedGraph(1)->updateWithPathObjects, 0);
    EXPECT_STREQ(manager->GetNamedGraph(0)->name, "MoveGraph");

    EXPECT_FALSE(manager->IsAstarMemoryConfigured());
    EXPECT_EQ(AstarGetPoolSize(), 300); // the largest graph

    EXPECT_EQ(TestGraphData::made, 4); // D1, D2, the refusing D4 and Small's D
    EXPECT_EQ(manager->GetNamedGraph(0)->additionalDataCount, 2u);
    // D1 and D2 have the same class, and the one configured first is returned.
    auto* first =
        static_cast<TestGraphData*>(manager->GetAdditionalData(move, &TestGraphData::s_classInfo));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tag, "first");
    EXPECT_EQ(first->graph, move);
    // Exact classes only: a derived object is not found by its base class, nor the reverse.
    EXPECT_EQ(manager->GetAdditionalData(small, &TestGraphData::s_classInfo), nullptr);
    EXPECT_NE(manager->GetAdditionalData(small, &DerivedGraphData::s_derivedInfo), nullptr);
    EXPECT_EQ(manager->GetAdditionalData(move, &DerivedGraphData::s_derivedInfo), nullptr);

    // A search over the loaded graph in the pools the manager sized.
    CConstraintShortestPath shortest;
    CHeuristicEuclidianDistance euclid;
    move->constraint = &shortest;
    move->heuristic = &euclid;
    CPathBuffer buffer;
    buffer.Resize(400);
    ASSERT_TRUE(AstarSearch(move, &buffer, move->GetVertex(0), move->GetVertex(299), nullptr));
    // The row has no shortcuts, so the path must visit all 300 vertices; the buffer of 400 has
    // room for them.
    EXPECT_EQ(buffer.count, 300);

    // The graph wrapper, made by class name, presents a named graph's vertices.
    auto* info = static_cast<CGraphWrapperClassInfo*>(
        FindClassInfo(CGraphWrapperClassInfo::Registry(), "CGraphWrapper"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->classId, 0);
    std::unique_ptr<CPointContainer> wrapper(info->GetFactory()());
    ASSERT_NE(wrapper, nullptr);
    CConfigNode named, other, unnamed;
    named.SetName("movegraph");
    other.SetName("Elsewhere");
    // A node without a name, a null node and an unknown name are each refused, and the same
    // wrapper can still be initialized afterwards.
    EXPECT_FALSE(wrapper->Initialize(&unnamed));
    EXPECT_FALSE(wrapper->Initialize(nullptr));
    EXPECT_FALSE(wrapper->Initialize(&other));
    ASSERT_TRUE(wrapper->Initialize(&named));
    EXPECT_EQ(wrapper->GetPointCount(), 300);
    EXPECT_EQ(wrapper->GetPoint(7), move->GetVertex(7)->data.position);
    EXPECT_EQ(wrapper->GetClassInfo(), &CGraphWrapper::s_classInfo);
}

// A configured AstarMemory wins over the size of the largest graph: the pools stay at 50 although
// the graph has 300 vertices.
TEST_F(GraphManagerTest, ConfiguredAstarMemoryIsKept) {
    CGraphManager* manager = Make(R"(
  AstarMemory = 50
  Graph MoveGraph { RawData = a.graph })");
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->IsAstarMemoryConfigured());
    EXPECT_EQ(AstarGetPoolSize(), 50);
    // Too small for the graph: searches fail without touching the pools.
    CSpatialGraph* move = manager->FindByName("MoveGraph");
    CConstraintShortestPath shortest;
    CZeroHeuristic zero;
    move->constraint = &shortest;
    move->heuristic = &zero;
    CPathBuffer buffer;
    buffer.Resize(10);
    // The path from 0 to 3 has only four points, so it is the graph's size against the pools that
    // fails the search, not the length of the path or the buffer.
    EXPECT_FALSE(AstarSearch(move, &buffer, move->GetVertex(0), move->GetVertex(3), nullptr));
    EXPECT_EQ(move->GetVertex(0)->data.startMarker, 0);
    // Deleted here rather than in TearDown so that the effect on the pools can be seen; the null
    // keeps TearDown from deleting it again. The graph goes with the world, so move must not be
    // used from here on.
    delete world;
    world = nullptr;
    EXPECT_EQ(AstarGetPoolSize(), 0); // the manager's destruction frees the pools
}

// Entries t0 to t32 are offered and 32 are kept, so the last slot, 31, holds t31. The 32
// constructions show that the surplus entry is dropped before an object is made for it.
TEST_F(GraphManagerTest, ThirtyThirdAdditionalDataIsRefused) {
    std::string body = "Graph MoveGraph { RawData = b.graph\n";
    for (int i = 0; i < 33; ++i)
        body += " AdditionalData D" + std::to_string(i) + " { Class = TestGraphData Tag = t" +
                std::to_string(i) + " }\n";
    CGraphManager* manager = Make(body + "}");
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetNamedGraph(0)->additionalDataCount, 32u);
    EXPECT_EQ(TestGraphData::made, 32);
    EXPECT_EQ(static_cast<TestGraphData*>(manager->GetNamedGraph(0)->additionalData[31])->tag,
              "t31");
}

TEST_F(GraphManagerTest, RefusedConfigurations) {
    // In order: two names equal but for case, a graph without RawData, a block cut short, and a
    // key the manager does not accept.
    const char* bodies[] = {
        "Graph MoveGraph { RawData = a.graph }\n Graph MOVEGRAPH { RawData = b.graph }",
        "Graph MoveGraph { CoverageDistance = 1 }",
        "Graph MoveGraph { RawData = bad.graph }",
        "Graph MoveGraph { RawData = a.graph }\n Speed = 3",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Make(body), nullptr);
        // Make overwrites these three pointers, so each round has to release its own set before
        // the next.
        delete world;
        world = nullptr;
        delete tree;
        tree = nullptr;
        Engine::CloseStream(stream);
        stream = nullptr;
    }
    // No current world: no reader to load through.
    CSpatialGraph g;
    CConfigNode raw;
    EXPECT_FALSE(g.ReadSpatialGraph(&raw));
    CGraphManager alone;
    EXPECT_EQ(alone.AddGraph("X", &raw, false), nullptr);
    EXPECT_EQ(alone.AddGraph(nullptr, &raw, false), nullptr);
    EXPECT_FALSE(alone.Initialize(nullptr));
}

TEST_F(GraphManagerTest, ManyGraphsGrowTheTable) {
    std::string body;
    for (int i = 0; i < 9; ++i)
        body += "Graph G" + std::to_string(i) + " { RawData = b.graph }\n";
    CGraphManager* manager = Make(body);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetGraphCount(), 9u);
    EXPECT_NE(manager->FindByName("g8"), nullptr);
    // Indices run from 0 to 8, and the first one past the end gives null.
    EXPECT_EQ(manager->GetNamedGraph(9), nullptr);
}

} // namespace
