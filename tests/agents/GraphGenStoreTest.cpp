// The generator's working store and the seed path object.
#include "tests/agents/GraphGenFixture.h"
#include "zelm/agents/SeedPathObject.h"
#include "zelm/navigation/PathObjectManager.h"

#include <filesystem>

namespace AgentTesting {

namespace {

// Most of these tests put a store on a local graph and need no world; the fixture gives them the
// temporary directory and the check for leftover host blocks.
class GraphGenStore : public GraphGenFixture {};

// Each capacity is the larger of 10000 and its own count: 20000 vertices without edges give 20000
// vertex records but still 10000 edge records.
TEST_F(GraphGenStore, CapacitiesFollowTheGraphWithAFloorOf10000) {
    CSpatialGraph empty;
    CGraphGenData small(&empty);
    EXPECT_EQ(small.GetVertexCapacity(), 10000u);
    EXPECT_EQ(small.GetEdgeCapacity(), 10000u);
    EXPECT_EQ(small.GetVertexRecord(0), nullptr) << "no records before Read";
    // Read with no file name still succeeds; it is what creates the records and gives them their
    // starting values.
    ASSERT_TRUE(small.Read(nullptr));
    // Index 9999 is the last of the 10000 records, and sector 35 the last of its 36, so the far
    // end of the array is seen to be initialised too. An owner of -1 means that no explorer holds
    // the vertex.
    const CGraphGenVertex* fresh = small.GetVertexRecord(9999);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->explored, 0);
    EXPECT_EQ(fresh->owner, -1);
    EXPECT_EQ(fresh->sectorOpen[35], 1);
    // A negative index is answered with null, whereas one past the end makes the array grow.
    EXPECT_EQ(small.GetVertexRecord(-1), nullptr);

    CSpatialGraph big;
    for (int i = 0; i < 20000; ++i)
        big.AddVertexAtPosition(CVector3(static_cast<float>(i), 0, 0));
    CGraphGenData large(&big);
    EXPECT_EQ(large.GetVertexCapacity(), 20000u);
    EXPECT_EQ(large.GetEdgeCapacity(), 10000u);
}

// The new capacity is twice the index asked for, not twice the old capacity: 15000 gives 30000 and
// 12000 gives 24000.
TEST_F(GraphGenStore, RecordsPastTheEndGrowTheArrayAndKeepTheOldOnes) {
    CSpatialGraph graph;
    CGraphGenData store(&graph);
    ASSERT_TRUE(store.Read(nullptr));
    CGraphGenVertex* first = store.GetVertexRecord(7);
    first->explored = 1;
    first->seed = 1;
    first->owner = 3;
    first->sectorPoints[5] = CVector3(1, 2, 3);
    first->sectorValues[5] = 0.5f;
    first->sectorOpen[5] = 0;
    // The last edge record before growth, so a copy that stops one short would show.
    store.GetEdgeRecord(9999)->tested = 1;

    ASSERT_NE(store.GetVertexRecord(15000), nullptr);
    EXPECT_EQ(store.GetVertexCapacity(), 30000u);
    // Fetched again rather than read through first, because growing may move the records and leave
    // older pointers dangling.
    const CGraphGenVertex* kept = store.GetVertexRecord(7);
    EXPECT_EQ(kept->explored, 1);
    EXPECT_EQ(kept->seed, 1);
    EXPECT_EQ(kept->owner, 3);
    EXPECT_EQ(kept->sectorPoints[5], CVector3(1, 2, 3));
    EXPECT_EQ(kept->sectorValues[5], 0.5f);
    EXPECT_EQ(kept->sectorOpen[5], 0);

    ASSERT_NE(store.GetEdgeRecord(12000), nullptr);
    EXPECT_EQ(store.GetEdgeCapacity(), 24000u);
    EXPECT_EQ(store.GetEdgeRecord(9999)->tested, 1);
}

TEST_F(GraphGenStore, WriteCreatesAnEmptyFileOnlyWhereItCan) {
    CSpatialGraph graph;
    CGraphGenData store(&graph);
    EXPECT_TRUE(store.Compute());
    // The store has nothing to save, so success means a file of zero bytes; the whole-run test
    // expects the same of its table.
    EXPECT_TRUE(store.Write("store.out"));
    ASSERT_TRUE(std::filesystem::exists("store.out"));
    EXPECT_EQ(std::filesystem::file_size("store.out"), 0u);
    // Write does not create missing folders; it answers false and leaves the disk as it was.
    EXPECT_FALSE(store.Write("no-such-folder/store.out"));
    EXPECT_FALSE(std::filesystem::exists("no-such-folder"));
}

TEST_F(GraphGenStore, RegisteredByName) {
    EXPECT_TRUE(CheckGraphGeneratorClassesRegistered());
    // Data classes and entity classes have separate registries. The results are compared by
    // address, so a second record under the same name would not pass.
    EXPECT_EQ(FindClassInfo(CDataClassInfo::Registry(), "CGraphGenData"),
              &CGraphGenData::s_classInfo);
    EXPECT_EQ(FindClassInfo(CEntityClassInfo::Registry(), "CSeedPathObject"),
              &CSeedPathObject::s_classInfo);
    EXPECT_TRUE(IsKindOf(&CSeedPathObject::s_classInfo, &CPathObject::s_classInfo));
}

// A seed object with "SEED_GRAPH" naming a graph of the manager (any case) exports one
// zero-length segment per vertex, then the edges in index order; the manager gathers them.
TEST_F(GraphGenStore, SeedObjectExportsVerticesThenEdges) {
    MakeRoot({}, true);
    CConfigNode* entities = root->GetChild("Entities");
    CConfigNode* seedDef = Element(entities, "Entity", "SeedDef");
    Key(seedDef, "Class", "CSeedPathObject");
    Key(seedDef, "SEED_GRAPH", "sEeD");
    CConfigNode* badDef = Element(entities, "Entity", "BadDef");
    Key(badDef, "Class", "CSeedPathObject");
    Key(badDef, "SEED_GRAPH", "Missing");
    CConfigNode* noneDef = Element(entities, "Entity", "NoneDef");
    Key(noneDef, "Class", "CSeedPathObject");
    ASSERT_NE(Create(), nullptr);

    // One definition names a graph the manager lacks, the other names none. Either way no entity
    // results, and the shared seedObject pointer must not be left on the failed object.
    for (const char* refused : {"BadDef", "NoneDef"}) {
        CConfigNode* d = FindEntityDescription(world, refused);
        EXPECT_EQ(SpawnEntity("x", d, 0, nullptr), nullptr) << refused;
        ReleaseEntityDescription(d);
        EXPECT_EQ(GetGraphGeneratorState().seedObject, nullptr) << refused;
    }

    CConfigNode* d = FindEntityDescription(world, "SeedDef");
    CEntity* entity = SpawnEntity("seed", d, 0, nullptr);
    ReleaseEntityDescription(d);
    ASSERT_NE(entity, nullptr);
    auto* seed = static_cast<CSeedPathObject*>(entity);
    EXPECT_EQ(GetGraphGeneratorState().seedObject, seed);
    // Three vertices and two edges make 5, and the count is right even before the segments are
    // first asked for.
    EXPECT_EQ(seed->GetSeedSegmentCount(), 5u);
    const CSeedSegment* s = seed->GetSeedSegments();
    ASSERT_NE(s, nullptr);
    const CVector3 p0(0, 0.9f, 0), p1(1, 0.9f, 0), p2(2, 0.9f, 0);
    // A vertex appears as a segment with equal ends, so the edges start at index 3, the vertex
    // count.
    const CVector3 want[5][2] = {{p0, p0}, {p1, p1}, {p2, p2}, {p0, p1}, {p1, p2}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i].a, want[i][0]) << i;
        EXPECT_EQ(s[i].b, want[i][1]) << i;
    }
    // The same address shows that the segments are built once and then reused.
    EXPECT_EQ(seed->GetSeedSegments(), s) << "kept";

    // Once built, the count stays that of the segments even when the graph grows.
    seed->GetSeedGraph()->AddVertexAtPosition(CVector3(9, 9, 9));
    EXPECT_EQ(seed->GetSeedSegmentCount(), 5u);

    // The manager is asked once the object is in the world; gathered[4] is the edge 1->2, which
    // ends at p2.
    ASSERT_TRUE(InsertEntity(world, seed));
    CSeedSegment* gathered = nullptr;
    EXPECT_EQ(world->GlobalService<CPathObjectManager>()->GetSeedSegments(gathered), 5u);
    ASSERT_NE(gathered, nullptr);
    EXPECT_EQ(gathered[4].b, p2);

    // Destroying the object also clears the shared pointer, so later code cannot reach a dead seed
    // object.
    DestroyEntity(seed);
    EXPECT_EQ(GetGraphGeneratorState().seedObject, nullptr);
}

} // namespace
} // namespace AgentTesting
