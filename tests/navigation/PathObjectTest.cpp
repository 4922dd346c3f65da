/*
 * Tests how path objects take over the edges of a navigation graph, how A* and the path tables
 * respect their refusals, and how a manager connects them as they enter and leave a world. Each
 * test starts from a small square graph with two routes, on which doors are linked either directly
 * or by joining a world. The doors write their callbacks to one shared log, so tests can check
 * order as well as results. Pools must be allocated before a search, and the global observer table
 * is released after each test.
 */
#include "zelm/navigation/PathObject.h"
#include "tests/navigation/TableFixtures.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathObjectManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TableTesting;
using TestSupport::FakeHost;

namespace {

// Shared by all doors of a test, in call order. SetUp empties it, and tests clear it again when
// only the later steps matter.
std::vector<std::string> g_log;

// The door's class info names CPathObject's as its parent while the plain one has none, which
// gives the manager tests an entity that is not a path object.
CEntityClassInfo g_doorInfo("TestDoorPathObject", nullptr, &CPathObject::s_classInfo);
CEntityClassInfo g_plainInfo("TestPlainEntity", nullptr);

// Links the edges it is told to in every graph it is connected to; refuses the traverser
// it is told to (every traverser with refuseAll).
class Door : public CPathObject {
public:
    // Construction alone gives no room for linked edges: LinkEdge fails until Initialize has run,
    // which is why tests normally go through MakeDoor.
    explicit Door(const char* name) : CPathObject(name, nullptr) {}
    const CEntityClassInfo* GetClassInfo() const override { return &g_doorInfo; }
    void Update() override {}
    // The log line is written before any linking and even when edges is empty, so it counts the
    // graphs offered to the door, not the edges taken.
    void ConnectToGraph(CSpatialGraph* graph) override {
        g_log.push_back(std::string("connect ") + GetName());
        for (int32_t e : edges)
            LinkEdge(graph, graph->GetEdge(e));
    }
    // The null check on refused matters: searches and table computations may pass a null
    // traverser, and without it a door with nobody to refuse would match null and block them.
    // Whatever is not refused gets the base's answer and cost.
    bool CanTraverse(CEntity* traverser, CGraphEdge* edge, CConstraint* constraint,
                     float& cost) override {
        if (refuseAll || (refused && traverser == refused))
            return false;
        return CPathObject::CanTraverse(traverser, edge, constraint, cost);
    }
    // The base must still be called, as the leaving test expects observers to hear of the change
    // through this path.
    void OnGraphChanged(CSpatialGraph* graph) override {
        g_log.push_back(std::string("changed ") + GetName());
        CPathObject::OnGraphChanged(graph);
    }
    void OnUnlinkEdge(CSpatialGraph*, CGraphEdge* edge) override {
        g_log.push_back(std::string("unlink ") + GetName() + " " + std::to_string(edge->index));
    }
    uint32_t GetSeedSegmentCount() override { return static_cast<uint32_t>(seeds.size()); }
    // An empty list gives null, to agree with a segment count of 0.
    CSeedSegment* GetSeedSegments() override { return seeds.empty() ? nullptr : seeds.data(); }

    std::vector<int32_t> edges;
    CEntity* refused = nullptr;
    bool refuseAll = false;
    std::vector<CSeedSegment> seeds;
};

class Plain : public CEntity {
public:
    Plain() : CEntity("plain", nullptr) {}
    const CEntityClassInfo* GetClassInfo() const override { return &g_plainInfo; }
    void Update() override {}
};

CConfigNode* Key(CConfigNode& parent, const char* tag, const char* value) {
    return AddConfigNode(&parent, nullptr, tag, value);
}

// A square 0 -> 1 -> 3 and 0 -> 2 -> 3 where the way through 1 is shorter.
void Square(CSpatialGraph& g) {
    // Insertion order fixes the indices the tests rely on. By straight-line distance the way
    // through 1 is about 1.41 + 1.41 = 2.83 and the way through 2 is 3 + 2.24 = 5.24, so only a
    // refusal can make the second one win.
    g.AddVertexAtPosition(CVector3(0, 0, 0));
    g.AddVertexAtPosition(CVector3(1, 0, 1));
    g.AddVertexAtPosition(CVector3(0, 0, 3));
    g.AddVertexAtPosition(CVector3(2, 0, 2));
    Link(g, 0, 1); // 0
    Link(g, 1, 3); // 1
    Link(g, 0, 2); // 2
    Link(g, 2, 3); // 3
}

class PathObjectTest : public ::testing::Test {
protected:
    // The search pools are set up before any test calls Path or computes a table. The square gets
    // filled here because the fixture, and so its graph, is new for each test.
    void SetUp() override {
        FakeHost::Get().ResetCounters();
        g_log.clear();
        ASSERT_TRUE(AstarAllocatePools(64));
        Square(graph);
    }
    // The observer table is global and would outlive the test, keeping user pointers to Heard
    // objects that are locals of the test body.
    void TearDown() override { ReleasePathObjectObservers(); }

    // A door initialised with the node (its own table of records).
    Door* MakeDoor(const char* name, CConfigNode* node = nullptr) {
        // The caller owns the door unless it hands it on. With a null node the door gets the
        // default table size; the result of Initialize is not checked here.
        Door* d = new Door(name);
        d->Initialize(node);
        return d;
    }
    // Runs one search from corner 0 to corner 3 and gives the vertex indices along the way, or an
    // empty vector when there is no path. The traverser may be null. Eight places are plenty,
    // since the square has four vertices.
    std::vector<int32_t> Path(CEntity* traverser) {
        CConstraintShortestPath shortest;
        CZeroHeuristic zero;
        // The graph only borrows these two locals, so they have to be taken out again before the
        // function returns.
        graph.constraint = &shortest;
        graph.heuristic = &zero;
        CPathBuffer b;
        b.Resize(8);
        std::vector<int32_t> points;
        if (AstarSearch(&graph, &b, graph.GetVertex(0), graph.GetVertex(3), traverser))
            points.assign(b.vertexIndices, b.vertexIndices + b.count);
        graph.constraint = nullptr;
        graph.heuristic = nullptr;
        return points;
    }

    CSpatialGraph graph;
};

// Follows one edge through several holders. The edge names the newest holder and each holder's
// record names the one beneath, so unlinking must mend either the edge itself or the record of the
// holder above.
TEST_F(PathObjectTest, HoldersStackOnAnEdge) {
    std::unique_ptr<Door> a(MakeDoor("a")), b(MakeDoor("b")), c(MakeDoor("c"));
    CGraphEdge* e = graph.GetEdge(1);
    EXPECT_FALSE(a->LinkEdge(nullptr, e));
    EXPECT_FALSE(a->LinkEdge(&graph, nullptr));

    // A then B: the edge names B, B's record names A; unlinking B gives it back to A.
    ASSERT_TRUE(a->LinkEdge(&graph, e));
    ASSERT_TRUE(b->LinkEdge(&graph, e));
    EXPECT_EQ(e->data.pathObject, b.get());
    EXPECT_EQ(b->FindLinkedEdge(e)->previous, a.get());
    EXPECT_EQ(a->FindLinkedEdge(e)->previous, nullptr);
    EXPECT_TRUE(b->UnlinkEdge(&graph, e));
    EXPECT_EQ(e->data.pathObject, a.get());
    EXPECT_EQ(b->GetLinkedCount(), 0u);

    // A then B, A unlinked first: the edge stays with B, whose record now names the plain
    // edge.
    ASSERT_TRUE(b->LinkEdge(&graph, e));
    // Here a is not on top, so the edge is left alone and b's record takes over what a's record
    // named, which is null.
    EXPECT_TRUE(a->UnlinkEdge(&graph, e));
    EXPECT_EQ(e->data.pathObject, b.get());
    EXPECT_EQ(b->FindLinkedEdge(e)->previous, nullptr);
    EXPECT_TRUE(b->UnlinkEdge(&graph, e));
    EXPECT_EQ(e->data.pathObject, nullptr);

    // A, B, C: unlinking B makes C's record name A.
    ASSERT_TRUE(a->LinkEdge(&graph, e));
    ASSERT_TRUE(b->LinkEdge(&graph, e));
    ASSERT_TRUE(c->LinkEdge(&graph, e));
    EXPECT_TRUE(b->UnlinkEdge(&graph, e));
    EXPECT_EQ(e->data.pathObject, c.get());
    EXPECT_EQ(c->FindLinkedEdge(e)->previous, a.get());
    // One entry for each successful unlink so far, whether the door was on top, in the middle or
    // at the bottom.
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"unlink b 1", "unlink a 1", "unlink b 1", "unlink b 1"}));

    // Linking again while holding the edge appends nothing; an unlinked edge links anew.
    EXPECT_TRUE(c->LinkEdge(&graph, e));
    EXPECT_EQ(c->GetLinkedCount(), 1u);
    EXPECT_FALSE(b->UnlinkEdge(&graph, e)); // never linked (any more)
    EXPECT_FALSE(b->UnlinkEdge(&graph, graph.GetEdge(0)));
    // After its earlier unlink b does not return to its old place between a and c; it goes on top,
    // so its record names c.
    ASSERT_TRUE(b->LinkEdge(&graph, e));
    EXPECT_EQ(e->data.pathObject, b.get());
    EXPECT_EQ(b->FindLinkedEdge(e)->previous, c.get());
}

TEST_F(PathObjectTest, UnlinkFailsWhenTheStackDoesNotLeadToTheObject) {
    std::unique_ptr<Door> a(MakeDoor("a")), b(MakeDoor("b")), c(MakeDoor("c"));
    CGraphEdge* e = graph.GetEdge(2);
    ASSERT_TRUE(a->LinkEdge(&graph, e));
    ASSERT_TRUE(b->LinkEdge(&graph, e));
    // Overwrites the holder directly, bypassing LinkEdge, so the graph has to be told with
    // NotifyEdgesChanged, as after every direct write in these tests.
    e->data.pathObject = c.get(); // a holder that has no record of the edge
    graph.NotifyEdgesChanged();
    // Reaching a means going from the edge's holder down through the records, and c has none for
    // this edge. The failed call changes neither the edge nor a's record.
    EXPECT_FALSE(a->UnlinkEdge(&graph, e));
    EXPECT_EQ(e->data.pathObject, c.get());
    EXPECT_EQ(a->GetLinkedCount(), 1u);
    e->data.pathObject = nullptr;
    graph.NotifyEdgesChanged();
    EXPECT_FALSE(a->UnlinkEdge(&graph, e));
    // A plain edge is linked again even while a record of it is left.
    EXPECT_TRUE(a->LinkEdge(&graph, e));
    EXPECT_EQ(e->data.pathObject, a.get());
    // The stale record was not reused: being linked already is not judged by the record alone, so
    // a second one is appended.
    EXPECT_EQ(a->GetLinkedCount(), 2u);
    // The doors die at the end of the test but the graph belongs to the fixture, so the edge must
    // stop naming one.
    e->data.pathObject = nullptr;
    graph.NotifyEdgesChanged();
}

// Without a graph manager UnlinkAll does nothing at all: the records and the holder stay.
TEST_F(PathObjectTest, UnlinkAllWithoutAGraphManager) {
    std::unique_ptr<Door> a(MakeDoor("a"));
    CGraphEdge* e = graph.GetEdge(0);
    ASSERT_TRUE(a->LinkEdge(&graph, e));
    a->UnlinkAll();
    EXPECT_EQ(a->GetLinkedCount(), 1u);
    EXPECT_EQ(e->data.pathObject, a.get());
    EXPECT_TRUE(g_log.empty());
    // UnlinkEdge is handed its graph, so it works where UnlinkAll had no manager to find one
    // through.
    EXPECT_TRUE(a->UnlinkEdge(&graph, e));
}

TEST_F(PathObjectTest, LinkedEdgeTableCapacity) {
    CConfigNode zero, three;
    // Spelled in lower case on purpose: the key is matched without regard to case. The value 0 is
    // raised to 1 rather than refused.
    Key(zero, "linkededgemax", "0");
    Key(three, "LinkedEdgeMax", "3");
    std::unique_ptr<Door> plain(MakeDoor("d")), z(MakeDoor("z", &zero)), t(MakeDoor("t", &three));
    EXPECT_EQ(plain->GetLinkedEdgeMax(), 25u);
    EXPECT_EQ(z->GetLinkedEdgeMax(), 1u);
    EXPECT_TRUE(z->LinkEdge(&graph, graph.GetEdge(0)));
    // The single record is used up by edge 0. A link that finds no room must fail before it
    // touches the edge, or the edge would name a holder with no record of it.
    EXPECT_FALSE(z->LinkEdge(&graph, graph.GetEdge(1))); // stays plain
    EXPECT_EQ(graph.GetEdge(1)->data.pathObject, nullptr);
    for (int32_t e = 0; e < 3; ++e)
        EXPECT_TRUE(t->LinkEdge(&graph, graph.GetEdge(e)));
    EXPECT_FALSE(t->LinkEdge(&graph, graph.GetEdge(3)));
    Door uninitialised("u");
    EXPECT_FALSE(uninitialised.LinkEdge(&graph, graph.GetEdge(3)));
    // A negative or absurd capacity is refused rather than allocated.
    CConfigNode largest, tooLarge, negative;
    // The upper bound is inclusive: 65536 is accepted and 65537 makes Initialize fail.
    Key(largest, "LinkedEdgeMax", "65536");
    Key(tooLarge, "LinkedEdgeMax", "65537");
    Key(negative, "LinkedEdgeMax", "-4");
    Door big("big"), huge("huge"), below("below");
    EXPECT_TRUE(big.Initialize(&largest));
    EXPECT_EQ(big.GetLinkedEdgeMax(), 65536u);
    EXPECT_FALSE(huge.Initialize(&tooLarge));
    EXPECT_FALSE(below.Initialize(&negative));
    // Edges 0 to 2 still name doors that are about to be destroyed, so all four are made plain by
    // hand.
    for (int32_t e = 0; e < 4; ++e)
        graph.GetEdge(e)->data.pathObject = nullptr;
    graph.NotifyEdgesChanged();
}

// A* asks the object instead of the constraint; a refusal sends it the other way, for
// one traverser or for all, and the tables, computed with no traverser, see it too.
TEST_F(PathObjectTest, RefusingObjectIsAvoided) {
    std::unique_ptr<Door> door(MakeDoor("door"));
    Plain pusher, walker;
    EXPECT_EQ(Path(&walker), (std::vector<int32_t>{0, 1, 3}));
    // Edge 1 is 1 -> 3, the second half of the shorter way, so refusing it rules out that whole
    // route.
    ASSERT_TRUE(door->LinkEdge(&graph, graph.GetEdge(1)));
    door->refused = &walker;
    EXPECT_EQ(Path(&walker), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(Path(&pusher), (std::vector<int32_t>{0, 1, 3}));
    // A null traverser is not the walker, so the door lets it through and the short way stays
    // open.
    EXPECT_EQ(Path(nullptr), (std::vector<int32_t>{0, 1, 3}));
    CAstarData table(&graph);
    ASSERT_TRUE(table.Compute());
    // Entries are edge indices: from 0 towards 3 the first edge is 0, which leads to vertex 1.
    EXPECT_EQ(table.GetEntry(0, 3), 0);
    door->refuseAll = true;
    EXPECT_EQ(Path(&pusher), (std::vector<int32_t>{0, 2, 3}));
    // The table is computed again after the door's answer changes. Now 0 leaves by edge 2, and
    // vertex 1 has no way to 3 left, which is shown as -1.
    ASSERT_TRUE(table.Compute());
    EXPECT_EQ(table.GetEntry(0, 3), 2);
    EXPECT_EQ(table.GetEntry(1, 3), -1);
    EXPECT_TRUE(door->UnlinkEdge(&graph, graph.GetEdge(1)));
}

TEST_F(PathObjectTest, DefaultsOfTheBase) {
    BareWorld world(2.0f);
    std::unique_ptr<Door> door(MakeDoor("door"));
    Plain walker;
    CVector3 aim(9, 9, 9);
    // Starts as true, and aim starts away from the goal, so the first call proves that both
    // outputs are written even without a world.
    bool arrived = true;
    walker.SetPosition(CVector3(0, 0, 0));
    // Without a world, never arrived.
    EXPECT_FALSE(door->ComputeMove(&walker, CVector3(1, 0, 0), nullptr, arrived, aim));
    EXPECT_FALSE(arrived);
    EXPECT_EQ(aim, CVector3(1, 0, 0));
    ASSERT_TRUE(world.world.AddEntity(&walker));
    // The squared distance is compared with the world's 2.0: 1.4 gives 1.96 and arrives, 1.5 gives
    // 2.25 and does not. The point (1, 1, 0) gives exactly 2, so height counts and the comparison
    // is strict.
    EXPECT_FALSE(door->ComputeMove(&walker, CVector3(1.4f, 0, 0), nullptr, arrived, aim));
    EXPECT_TRUE(arrived); // 1.96 below 2
    EXPECT_FALSE(door->ComputeMove(&walker, CVector3(1.5f, 0, 0), nullptr, arrived, aim));
    EXPECT_FALSE(arrived);
    EXPECT_FALSE(door->ComputeMove(&walker, CVector3(1, 1, 0), nullptr, arrived, aim));
    EXPECT_FALSE(arrived); // exactly 2 is not below 2
    // The walker is a local declared after the world and is destroyed first, so it has to leave
    // before that.
    world.world.RemoveEntity(&walker);
    EXPECT_TRUE(door->CanChangeSubgoal(&walker, CVector3(0, 0, 0), aim));
    EXPECT_TRUE(door->AllowReplan(&walker));
    EXPECT_FALSE(door->NeedsReplan(&walker));
    EXPECT_EQ(door->GetManager(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Observers

struct Heard {
    std::vector<std::string> calls;
};
// The user pointer must be a Heard, as the cast is unchecked. The path object is ignored, which
// lets the tests notify with null.
void HearA(CPathObject*, void* user) {
    static_cast<Heard*>(user)->calls.push_back("A");
}
void HearB(CPathObject*, void* user) {
    static_cast<Heard*>(user)->calls.push_back("B");
}

TEST_F(PathObjectTest, ObserverTable) {
    BareWorld world; // "MaxEntity" 16
    Plain one, two;
    Heard heard;
    ASSERT_TRUE(AddPathObjectObserver(HearA, &heard, &one));
    ASSERT_TRUE(AddPathObjectObserver(HearB, &heard, &two));
    // An observer registered with a null entity hears every notification, whichever entity it is
    // for.
    ASSERT_TRUE(AddPathObjectObserver(HearA, &heard, nullptr));
    EXPECT_EQ(GetPathObjectObserverCapacity(), 16u);
    EXPECT_EQ(GetPathObjectObserverCount(), 3u);

    // A null entity here reaches all observers, in slot order.
    NotifyPathObjectObservers(nullptr, nullptr);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"A", "B", "A"}));
    heard.calls.clear();
    // Slot 0 matches by entity and slot 2 because it has none; slot 1 belongs to the other entity
    // and is skipped.
    NotifyPathObjectObservers(nullptr, &one);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"A", "A"}));
    heard.calls.clear();
    NotifyPathObjectObservers(nullptr, &two);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"B", "A"}));

    // Removal empties the first matching slot; the next entry takes it again.
    RemovePathObjectObserver(HearB, &heard, &one); // no match
    RemovePathObjectObserver(HearA, &heard, &one);
    // The count covers slots in use up to the last one, including emptied ones, so a removal in
    // the middle leaves it at 3.
    EXPECT_EQ(GetPathObjectObserverCount(), 3u);
    heard.calls.clear();
    NotifyPathObjectObservers(nullptr, &one);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"A"}));
    // Takes the emptied slot 0 instead of a fourth, which is why B is now heard first and the
    // count is unchanged.
    ASSERT_TRUE(AddPathObjectObserver(HearB, &heard, &one));
    EXPECT_EQ(GetPathObjectObserverCount(), 3u);
    heard.calls.clear();
    NotifyPathObjectObservers(nullptr, nullptr);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"B", "B", "A"}));

    // Full: the table doubles and keeps its slots.
    for (int i = 3; i < 16; ++i)
        ASSERT_TRUE(AddPathObjectObserver(HearA, &heard, &two));
    // Thirteen more entries fill the 16 slots exactly; growth happens on the seventeenth, not on
    // reaching the limit.
    EXPECT_EQ(GetPathObjectObserverCapacity(), 16u);
    ASSERT_TRUE(AddPathObjectObserver(HearB, &heard, &two));
    EXPECT_EQ(GetPathObjectObserverCapacity(), 32u);
    EXPECT_EQ(GetPathObjectObserverCount(), 17u);
    heard.calls.clear();
    NotifyPathObjectObservers(nullptr, &one);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"B", "A"}));
    // Drops the entries along with the storage. TearDown releases once more, so a second release
    // must do no harm.
    ReleasePathObjectObservers();
    EXPECT_EQ(GetPathObjectObserverCapacity(), 0u);
    heard.calls.clear();
    NotifyPathObjectObservers(nullptr, nullptr);
    EXPECT_TRUE(heard.calls.empty());
}

// ---------------------------------------------------------------------------------------
// Manager

// A world with a graph manager holding "Moves" (accepts path objects, the square) and
// "Other" (does not), and a path-object manager.
class ManagerTest : public PathObjectTest {
protected:
    // The base comes first because it builds the square that is written out here. Reading the file
    // twice gives two separate nodes, so "Moves" and "Other" become independent copies with the
    // same edge numbers, both distinct from the fixture's own graph.
    void SetUp() override {
        PathObjectTest::SetUp();
        const std::string path = TempPath("square.graph");
        ASSERT_TRUE(graph.WriteSpatialGraphFile(path.c_str()));
        movesNode = world.Node(ReadFileBytes(path))->GetChild("RawData");
        otherNode = world.Node(ReadFileBytes(path))->GetChild("RawData");
    }
    // A null max leaves the key out, so the manager keeps its default of 20.
    CPathObjectManager* AddManager(const char* max = nullptr) {
        CConfigNode node;
        Key(node, "Class", "CPathObjectManager");
        if (max)
            Key(node, "MaxNbPathObjects", max);
        auto* m = new CPathObjectManager;
        EXPECT_TRUE(m->Initialize(&node));
        world.world.AddGlobalService(m);
        return m;
    }
    // May be called before or after doors have joined; the tests use both orders. The last
    // argument of AddGraph says whether path objects may connect.
    CGraphManager* AddGraphs() {
        auto* graphs = new CGraphManager;
        world.world.AddGlobalService(graphs);
        moves = graphs->AddGraph("Moves", movesNode, true);
        other = graphs->AddGraph("Other", otherNode, false);
        return graphs;
    }
    // The edges are set before AddEntity because joining may call ConnectToGraph at once. The
    // world accepts the door even when the manager has no room for it.
    Door* Join(const char* name, std::vector<int32_t> edges = {1}) {
        Door* d = MakeDoor(name);
        d->edges = std::move(edges);
        EXPECT_TRUE(world.world.AddEntity(d));
        return d;
    }

    BareWorld world;
    CConfigNode* movesNode = nullptr;
    CConfigNode* otherNode = nullptr;
    CNamedGraph* moves = nullptr;
    CNamedGraph* other = nullptr;
};

TEST_F(ManagerTest, Configuration) {
    // A null tag adds no key at all, while a null value adds the key without a value, which is
    // refused. Zero is a valid maximum here, unlike in the door's table. The last row shows that a
    // key belonging to doors is not accepted by the manager.
    const struct {
        const char* tag;
        const char* value;
        bool ok;
        uint32_t max;
    } cases[] = {
        {nullptr, nullptr, true, 20},
        {"maxnbpathobjects", "3", true, 3},
        {"MaxNbPathObjects", nullptr, false, 0},
        {"MaxNbPathObjects", "-1", false, 0},
        {"MaxNbPathObjects", "0", true, 0},
        {"MaxNbPathObjects", "256", true, 256}, // the fake host's entity limit
        {"MaxNbPathObjects", "257", false, 0},
        {"LinkedEdgeMax", "3", false, 0},
    };
    for (const auto& c : cases) {
        CConfigNode node;
        Key(node, "Class", "CPathObjectManager");
        if (c.tag)
            Key(node, c.tag, c.value);
        CPathObjectManager m;
        EXPECT_EQ(m.Initialize(&node), c.ok) << (c.tag ? c.tag : "none");
        if (c.ok) {
            EXPECT_EQ(m.GetMaxNbPathObjects(), c.max);
        }
    }
    CPathObjectManager m;
    EXPECT_FALSE(m.ReadParameter(nullptr));
    const CManagerClassInfo* info = static_cast<const CManagerClassInfo*>(
        FindClassInfo(CManagerClassInfo::Registry(), "CPathObjectManager"));
    // Stops the test before the factory is used if the lookup by name did not give the manager's
    // own class info.
    ASSERT_EQ(info, &CPathObjectManager::s_classInfo);
    CManager* made = info->GetFactory()();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassInfo(), &CPathObjectManager::s_classInfo);
    delete made;
}

TEST_F(ManagerTest, JoiningConnectsToGraphsThatAcceptPathObjects) {
    AddGraphs();
    CPathObjectManager* m = AddManager();
    Door* door = Join("door");
    // Two graphs exist but the door is offered only one, since "Other" does not accept path
    // objects.
    EXPECT_EQ(g_log, (std::vector<std::string>{"connect door"}));
    EXPECT_EQ(moves->graph->GetEdge(1)->data.pathObject, door);
    EXPECT_EQ(other->graph->GetEdge(1)->data.pathObject, nullptr);
    EXPECT_EQ(door->GetManager(), m);
    // The manager ignores entities that are not path objects, so the count stays at 1.
    Plain* plain = new Plain;
    ASSERT_TRUE(world.world.AddEntity(plain));
    EXPECT_EQ(m->GetCount(), 1u);
}

TEST_F(ManagerTest, CapacityRefusesCleanly) {
    AddGraphs();
    CPathObjectManager* m = AddManager("2");
    Door* a = Join("a", {0});
    Door* b = Join("b", {1});
    Door* c = Join("c", {2}); // refused: never connected, edges stay plain
    EXPECT_EQ(m->GetCount(), 2u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"connect a", "connect b"}));
    EXPECT_EQ(moves->graph->GetEdge(2)->data.pathObject, nullptr);
    EXPECT_EQ(c->GetLinkedCount(), 0u);
    // A refused object leaving the world changes nothing for the others.
    EXPECT_TRUE(world.world.RemoveEntity(c));
    delete c;
    EXPECT_EQ(m->GetCount(), 2u);
    EXPECT_EQ(m->GetPathObject(0), a);
    EXPECT_EQ(m->GetPathObject(1), b);
}

TEST_F(ManagerTest, ObjectsBeforeTheGraphManagerAreConnectedLater) {
    CPathObjectManager* m = AddManager();
    Door* a = Join("a", {0});
    std::unique_ptr<Door> direct(MakeDoor("direct"));
    // False does not mean rejected here: the object is in the table, as the count shows, but could
    // not be connected.
    EXPECT_FALSE(m->AddPathObject(direct.get())); // registered, but no graph manager
    EXPECT_EQ(m->GetCount(), 2u);
    // This door never joined the world, so it has to be taken out by hand before its owner
    // destroys it.
    EXPECT_TRUE(m->RemovePathObject(direct.get()));
    Door* b = Join("b", {1});
    EXPECT_EQ(m->GetCount(), 2u); // registered, connected to nothing
    EXPECT_TRUE(g_log.empty());
    AddGraphs();
    // By the time c has joined, the doors that were waiting are connected too, in the order they
    // joined and ahead of c.
    Door* c = Join("c", {2});
    EXPECT_EQ(g_log, (std::vector<std::string>{"connect a", "connect b", "connect c"}));
    EXPECT_EQ(moves->graph->GetEdge(0)->data.pathObject, a);
    EXPECT_EQ(moves->graph->GetEdge(1)->data.pathObject, b);
    EXPECT_EQ(moves->graph->GetEdge(2)->data.pathObject, c);
    Join("d", {3});
    EXPECT_EQ(g_log.back(), "connect d");
    // Four entries for four doors: a later arrival does not connect the earlier ones again.
    EXPECT_EQ(g_log.size(), 4u);
}

// Leaving the world: the graphs that accept path objects hear of it (every observer), the
// object's edges go back to their previous holders, and it leaves the table.
TEST_F(ManagerTest, LeavingRestoresEdgesAndNotifiesEveryPathFinder) {
    AddGraphs();
    CPathObjectManager* m = AddManager();
    Plain* finder1 = new Plain;
    Plain* finder2 = new Plain;
    Heard heard;
    AddPathObjectObserver(HearA, &heard, finder1);
    AddPathObjectObserver(HearB, &heard, finder2);
    // Edge 1 is shared, with door stacked on below; edge 2 is held by door alone and edge 3 by
    // below alone. That covers both outcomes of leaving: back to a previous holder, or back to
    // plain.
    Door* below = Join("below", {1, 3});
    Door* door = Join("door", {1, 2});
    CSpatialGraph& g = *moves->graph;
    EXPECT_EQ(g.GetEdge(1)->data.pathObject, door);
    g_log.clear();
    EXPECT_TRUE(world.world.RemoveEntity(door));
    // The change is announced once and before any unlinking, so it is handled while the door still
    // holds its edges.
    EXPECT_EQ(g_log, (std::vector<std::string>{"changed door", "unlink door 1", "unlink door 2"}));
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(g.GetEdge(1)->data.pathObject, below);
    EXPECT_EQ(g.GetEdge(2)->data.pathObject, nullptr);
    EXPECT_EQ(g.GetEdge(3)->data.pathObject, below);
    EXPECT_EQ(door->GetLinkedCount(), 0u);
    EXPECT_EQ(m->GetCount(), 1u);
    // The door already left the table with the world, so a second removal finds nothing.
    EXPECT_FALSE(m->RemovePathObject(door));
    delete door;

    // An object notifying with an entity reaches that entity's path finder only.
    heard.calls.clear();
    below->NotifyObservers(finder2);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"B"}));
    delete finder1;
    delete finder2;
}

// Only edges of graphs the graph manager holds are unlinked; the table empties all the same.
TEST_F(ManagerTest, LeavingSkipsEdgesOfGraphsTheManagerDoesNotHold) {
    AddGraphs();
    AddManager();
    Door* door = Join("door", {1});
    // Links an edge of a graph unknown to the graph manager, so the door holds one record of each
    // kind when it leaves.
    ASSERT_TRUE(door->LinkEdge(&graph, graph.GetEdge(0))); // the fixture's own square
    ASSERT_EQ(door->GetLinkedCount(), 2u);
    g_log.clear();
    EXPECT_TRUE(world.world.RemoveEntity(door));
    EXPECT_EQ(g_log, (std::vector<std::string>{"changed door", "unlink door 1"}));
    EXPECT_EQ(moves->graph->GetEdge(1)->data.pathObject, nullptr);
    // The record is gone but the edge still names the door, so it must be cleared by hand before
    // the door is deleted.
    EXPECT_EQ(graph.GetEdge(0)->data.pathObject, door);
    EXPECT_EQ(door->GetLinkedCount(), 0u);
    graph.GetEdge(0)->data.pathObject = nullptr;
    graph.NotifyEdgesChanged();
    delete door;
}

TEST_F(ManagerTest, SeedSegmentsAreGatheredOnce) {
    AddGraphs();
    CPathObjectManager* m = AddManager();
    CSeedSegment* segments = nullptr;
    // A door without segments yields 0 and a null pointer. That empty result is not kept: the next
    // call, after a has joined, gathers again.
    Join("none", {});
    EXPECT_EQ(m->GetSeedSegments(segments), 0u);
    EXPECT_EQ(segments, nullptr);
    Door* a = MakeDoor("a");
    a->seeds.resize(2);
    a->seeds[0].a = CVector3(1, 2, 3);
    a->seeds[1].b = CVector3(4, 5, 6);
    ASSERT_TRUE(world.world.AddEntity(a));
    ASSERT_EQ(m->GetSeedSegments(segments), 2u);
    EXPECT_EQ(segments[0].a, CVector3(1, 2, 3));
    EXPECT_EQ(segments[1].b, CVector3(4, 5, 6));
    // The manager hands out its own array, not the door's storage.
    EXPECT_NE(segments, a->seeds.data());
    Door* b = MakeDoor("b");
    b->seeds.resize(3);
    ASSERT_TRUE(world.world.AddEntity(b));
    // Once segments were gathered, later doors are not added: with b's three there would be five,
    // but the call still gives 2 and the same array.
    CSeedSegment* again = nullptr;
    EXPECT_EQ(m->GetSeedSegments(again), 2u);
    EXPECT_EQ(again, segments);
}

} // namespace
