// The path finder's registration, policy registries, configuration keys, failures and
// selection of graph, constraint and heuristic.
#include "tests/support/LoopFixture.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathCostData.h"
#include "zelm/navigation/PathObjectManager.h"

#include <cmath>

namespace AgentTesting {
namespace {

// Plain tests check the policy registries and the class registration without a world. The fixture
// tests build a definition tree, edit its keys, create a world from it, spawn a walker and
// question the finder its brain holds. Order matters: the metre scale and the service and walker
// keys are edited before Create, while finder keys may follow it, since a walker spawned
// afterwards still picks them up. A refused finder shows as a null FinderOf on a walker that
// exists, not as a failed spawn. Tests that loop over cases delete the fixture's world and root
// after each one, so that no key leaks into the next.
TEST(PathFinderPolicies, BuiltInRegistriesHoldTheSixteenFunctionsInOrder) {
    const auto& check = GetCheckFunctionRegistry();
    const auto& find = GetFindVertexFunctionRegistry();
    const auto& canGo = GetCanGoFunctionRegistry();
    const auto& move = GetMoveFunctionRegistry();
    // The counts are asserted first because the loops below dereference At(i) for each expected
    // index. Together they make 3 + 3 + 6 + 4 = 16.
    ASSERT_EQ(check.Count(), 3);
    ASSERT_EQ(find.Count(), 3);
    ASSERT_EQ(canGo.Count(), 6);
    ASSERT_EQ(move.Count(), 4);
    const char* checks[] = {"SimpleStopCondition", "SimpleCheck", "ComplexCheck"};
    const char* finds[] = {"NearestVertex", "LocallyVisibleVertex", "NearestVertexOpt"};
    const char* canGos[] = {"VisibleGo",       "AlwaysGo",  "VisibleWithoutHoleGo",
                            "VisibilityCheck", "HoleCheck", "NoCheck"};
    const char* moves[] = {"VisibleMove", "InvisibleMove", "VisibleAvoidDynMove",
                           "StopAndRelaunchPath"};
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(check.At(i)->name, checks[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(find.At(i)->name, finds[i]);
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(canGo.At(i)->name, canGos[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(move.At(i)->name, moves[i]);
    // Two names share one function each.
    EXPECT_EQ(canGo.Find("VisibilityCheck")->function, canGo.Find("VisibleGo")->function);
    EXPECT_EQ(canGo.Find("NoCheck")->function, canGo.Find("AlwaysGo")->function);
    // Lookup compares case: the entry is "SimpleCheck", so the lower-case spelling finds nothing.
    EXPECT_EQ(check.Find("simplecheck"), nullptr);
}

// Serves only as a function pointer of the right type to fill the records; the test below does not
// call it.
bool Never(CPathFinder*) {
    return false;
}

TEST(PathFinderPolicies, ARegistryTakesSixteenRecordsAndReplacesByName) {
    PolicyRegistry<CheckFunction> registry;
    CheckFunctionRecord records[17];
    for (int i = 0; i < 17; ++i) {
        std::snprintf(records[i].name, sizeof records[i].name, "Check%d", i);
        records[i].function = Never;
        // i = 0 to 15 fill the sixteen places and must be accepted; i = 16 brings a new name to a
        // full registry and must be refused.
        EXPECT_EQ(registry.Enter(&records[i]), i < 16) << i;
    }
    EXPECT_EQ(registry.Count(), 16);
    EXPECT_EQ(registry.Find("Check16"), nullptr);
    // A record of a name already entered takes its place, even in a full registry.
    CheckFunctionRecord again;
    std::snprintf(again.name, sizeof again.name, "Check3");
    EXPECT_TRUE(registry.Enter(&again));
    // The address of the new record comes back, so the registry refers to the caller's record
    // instead of a copy. A record therefore has to stay alive for as long as it may be looked up.
    EXPECT_EQ(registry.Find("Check3"), &again);
    EXPECT_EQ(registry.Count(), 16);
}

TEST(PathFinderPolicies, EveryGraphClassRegistered) {
    EXPECT_TRUE(CheckGraphClassesRegistered());
    EXPECT_NE(CPathFinder::s_classInfo.GetClassId(), -1);
    EXPECT_EQ(CPathFinder::s_classInfo.GetParent(), &IPathFinder::s_classInfo);
    // Tested apart from the mask below: a class bit of 0 would make that AND 0 whatever the mask
    // holds, and the failure would point at the wrong cause.
    EXPECT_NE(CPathFinder::s_classInfo.classBit, 0u);
    EXPECT_NE(GetDefaultClassMask() & CPathFinder::s_classInfo.classBit, 0u);
}

class PathFinderConfig : public LoopFixture {
protected:
    // Spawns a walker with one extra path-finder key; null when creation failed.
    Mover* SpawnWith(const char* tag, const char* value) {
        // A null tag leaves the definition as MakeRoot built it. A null value with a tag still
        // goes to Key, which is how a key without a value is tried.
        if (tag)
            Key(Finder(), tag, value);
        return Spawn("walker");
    }
};

TEST_F(PathFinderConfig, DefaultsInWorldUnits) {
    MakeRoot();
    // Distances are configured in metres and multiplied by this scale, so "DistGoal" 2 reads back
    // as 200. Angles, ratios and times further down keep their plain numbers.
    root->GetChild("OneMeter")->SetValue("100");
    ASSERT_NE(Create(), nullptr);
    Mover* walker = SpawnWith("DistGoal", "2");
    ASSERT_NE(walker, nullptr);
    CPathFinder* f = FinderOf(walker);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->GetDistGoal(), 200.0f);
    // From here on no key is given, so the built-in defaults show, scaled where they are
    // distances: 0.5 m becomes 50.
    EXPECT_FLOAT_EQ(f->GetDistMinNewGoal(), 50.0f);
    EXPECT_FLOAT_EQ(f->GetDistStop(), 75.0f);
    EXPECT_FLOAT_EQ(f->GetDistSlowDown(), 100.0f);
    EXPECT_FLOAT_EQ(f->GetDistGoalSlowDown(), 300.0f);
    EXPECT_FLOAT_EQ(f->GetMaxDeltaHeight(), 100.0f);
    EXPECT_FLOAT_EQ(f->GetDistSubgoalMax(), 10000.0f);
    EXPECT_FLOAT_EQ(f->GetHoleHeight(), 50.0f);
    EXPECT_FLOAT_EQ(f->GetHoleDistToEdge(), 100.0f);
    EXPECT_FLOAT_EQ(f->GetMaxDeltaAngle(), 45.0f);
    EXPECT_EQ(f->GetNbMaxSubgoal(), 1u);
    EXPECT_FLOAT_EQ(f->GetWidthRatioForHoleDetection(), 1.0f);
    EXPECT_FLOAT_EQ(f->GetCpuPrudence(), 0.2f);
    EXPECT_FALSE(f->GetAvoidCpuPeaks());
    EXPECT_FLOAT_EQ(f->GetDynDelayTime(), 0.4f);
    EXPECT_FLOAT_EQ(f->GetDynRatioAttrRep(), 0.5f);
    EXPECT_FLOAT_EQ(f->GetTimeMinTrigger(), -1.0f);
    EXPECT_FLOAT_EQ(f->GetTimeMaxTrigger(), 10.0f);
    // Policies are compared by function, not by name. A default of "NoCheck" would pass for
    // "AlwaysGo" as well, because both names share one function.
    EXPECT_EQ(f->GetStopCondition(), &CPathFinder::SimpleStopCondition);
    EXPECT_EQ(f->GetFindVertex(), &CPathFinder::LocallyVisibleVertex);
    EXPECT_EQ(f->GetCanGo(), &CPathFinder::AlwaysGo);
    EXPECT_EQ(f->GetNextSubgoal(), &CPathFinder::SimpleCheck);
    EXPECT_EQ(f->GetMoveModeCheck(), &CPathFinder::AlwaysGo);
    EXPECT_EQ(f->GetSimpleMove(), &CPathFinder::VisibleMove);
    EXPECT_EQ(f->GetComplexMove(), &CPathFinder::InvisibleMove);
    EXPECT_EQ(f->GetPath().capacity, 50);
    EXPECT_EQ(f->GetConstraint()->GetClassInfo(), &CConstraintShortestPath::s_classInfo);
    EXPECT_EQ(f->GetHeuristic()->GetClassInfo(), &CHeuristicEuclidianDistance::s_classInfo);
    EXPECT_EQ(f->GetGraph(), Grid());
    // No AddMapper call in this test, so the graph belongs to no container of a point mapper.
    EXPECT_EQ(f->GetContainer(), CPathFinder::kNoContainer);
    // -1 stands for a task the time manager does not know; here the search task was found by its
    // name.
    EXPECT_NE(f->GetAstarTask(), -1);
    // Each action the set holds starts at 0, marked set.
    const CActionSet* set = f->GetActionSet();
    EXPECT_TRUE(set->Get<CActionRotate>()->isSet);
    EXPECT_TRUE(set->Get<CActionSpeed>()->isSet);
    EXPECT_EQ(set->Get<CActionSpeed>()->value, 0.0f);
    // Fresh: the goal counts as reached until the first call; a reset clears that.
    EXPECT_TRUE(f->IsGoalReached());
    f->Reset();
    EXPECT_FALSE(f->IsGoalReached());
    // With no path to follow, the reset puts the sub-goal on the entity itself, so it has nowhere
    // to go.
    EXPECT_EQ(f->GetSubGoal(), walker->GetPosition());
}

// One key to try on the finder. accepted says whether the brain still has a finder after the
// spawn; value may be null for a key without a value.
struct KeyCase {
    const char* tag;
    const char* value;
    bool accepted;
};

TEST_F(PathFinderConfig, KeysAndRefusals) {
    // Graph names ignore case, as "grid" shows, unlike policy names. Of the two oversized
    // "MaxPathSize" values, 100000000 fits in 32 bits and is refused for its size alone, whereas
    // the longer one, about 1e20, does not fit in 64 bits and must not slip through as some
    // wrapped or clamped number.
    const KeyCase cases[] = {
        {"DistStop", "2", true},
        {"diststop", "2", true}, // keys ignore case
        {"Speed", "2", false},   // not a key
        {"DistGoal", nullptr, false},
        {"StopCondition", "SimpleStopCondition", true},
        {"StopCondition", "simpleStopCondition", false}, // policy names keep their case
        {"FindVertex", "NearestVertex", true},
        {"FindVertex", "NearestVertexOpt", false}, // the graph has no nearest-vertex data
        {"CanGo", "HoleCheck", true},
        {"CanGo", "VisibleMove", false}, // a move, not a can-go policy
        {"MoveModeCheck", "VisibilityCheck", true},
        {"SimpleMove", "VisibleAvoidDynMove", true},
        {"ComplexMove", "StopAndRelaunchPath", true},
        {"NextSubgoal", "ComplexCheck", true},
        {"NextSubgoal", "SimpleStopCondition", true},
        {"Graph", "Grid", true},
        {"Graph", "grid", true},
        {"Graph", "Nowhere", false},
        {"MaxPathSize", "10", true},
        {"MaxPathSize", "-1", false},
        {"MaxPathSize", "100000000", false},
        {"MaxPathSize", "99999999999999999999", false},
        {"AvoidCpuPeaks", "1", true},
        {"TimeMaxTrigger", "3", true},
    };
    for (const KeyCase& c : cases) {
        // The null value has to be replaced before the concatenation: adding a null char pointer
        // to a std::string is undefined behaviour.
        SCOPED_TRACE(std::string(c.tag) + " = " + (c.value ? c.value : "(none)"));
        MakeRoot();
        ASSERT_NE(Create(), nullptr);
        Mover* walker = SpawnWith(c.tag, c.value);
        // The walker must exist in the refused cases too; otherwise a failed spawn would pass for
        // a refused key.
        ASSERT_NE(walker, nullptr);
        // A refused configuration makes the brain drop its path finder.
        EXPECT_EQ(FinderOf(walker) != nullptr, c.accepted);
        // Deleted in this order, the world goes while the definition tree it was created from
        // still exists. Both pointers are cleared at once so that the fixture holds no deleted
        // object if an assertion ends the test in the next round.
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
    }
}

TEST_F(PathFinderConfig, ConvertedValues) {
    // Angles outside the circle are shifted by one turn: 400 - 360 = 40 and -30 + 360 = 330. The
    // 720 case pins down that a full turn stays 360; a plain modulo would give 0.
    struct Case {
        const char* tag;
        const char* value;
        float (CPathFinder::*read)() const;
        float expected;
    } cases[] = {
        {"MaxDeltaAngle", "400", &CPathFinder::GetMaxDeltaAngle, 40.0f},
        {"MaxDeltaAngle", "-30", &CPathFinder::GetMaxDeltaAngle, 330.0f},
        {"MaxDeltaAngle", "720", &CPathFinder::GetMaxDeltaAngle, 360.0f},
        {"DynDelayTime", "2", &CPathFinder::GetDynDelayTime, 2.0f},
        {"TimeMinTrigger", "0.5", &CPathFinder::GetTimeMinTrigger, 0.5f},
        {"HoleDistToEdge", "3", &CPathFinder::GetHoleDistToEdge, 6.0f},
        {"WidthRatioForHoleDetection", "2", &CPathFinder::GetWidthRatioForHoleDetection, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " = " + c.value);
        MakeRoot();
        // A scale other than 1 separates the distances from the rest: "HoleDistToEdge" 3 becomes 3
        // * 2 = 6, while "DynDelayTime" 2 stays 2.
        root->GetChild("OneMeter")->SetValue("2");
        ASSERT_NE(Create(), nullptr);
        Mover* walker = SpawnWith(c.tag, c.value);
        ASSERT_NE(FinderOf(walker), nullptr);
        // The extra parentheses are required, since a call binds tighter than the member-pointer
        // operator.
        EXPECT_FLOAT_EQ((FinderOf(walker)->*c.read)(), c.expected);
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
    }
}

TEST_F(PathFinderConfig, PathSizeAndPrudence) {
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    Key(Finder(), "MaxPathSize", "10");
    Key(Finder(), "CpuPrudence", "0.7");
    // The key is present but 0: its value decides, not its mere presence.
    Key(Finder(), "AvoidCpuPeaks", "0");
    Mover* walker = Spawn("walker");
    CPathFinder* f = FinderOf(walker);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->GetAvoidCpuPeaks());
    EXPECT_EQ(f->GetPath().capacity, 10);
    // Time statistics are kept per constraint class and looked up by class id; this is the default
    // constraint's entry.
    const CAstarTimeStats* stats = f->GetTimeStats(CConstraintShortestPath::s_classInfo.classId);
    ASSERT_NE(stats, nullptr);
    EXPECT_FLOAT_EQ(stats->prudence, 0.7f);
    EXPECT_EQ(stats->count, 0u);
    // No search has been timed yet, as the count of 0 shows, but the mean already starts from a
    // small positive estimate.
    EXPECT_FLOAT_EQ(stats->mean, 0.0005f);
}

TEST_F(PathFinderConfig, ActionsAndAttributesItNeeds) {
    // Going by the cases, the finder wants one action for turning and one for speed: rotate with
    // speed, or steer with acceleration. Two of a kind, or none, cost the brain its finder, and so
    // does a missing width or speed attribute.
    struct Case {
        const char* actionClass;
        const char* attributeKey;
        bool accepted;
    } cases[] = {
        {"RotateSpeedSet", nullptr, true},    {"SteerAccelSet", nullptr, true},
        {"BothRotationSet", nullptr, false},  {"NoSpeedSet", nullptr, false},
        {"NoRotationSet", nullptr, false},    {"BothSpeedSet", nullptr, false},
        {"RotateSpeedSet", "NoWidth", false}, {"RotateSpeedSet", "NoSpeed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.actionClass) + " " + (c.attributeKey ? c.attributeKey : ""));
        MakeRoot();
        WalkerDefinition()->GetChild("ActionClass")->SetValue(c.actionClass);
        // Goes on the walker's own definition, not on the finder's, and before Create, like the
        // action class above.
        if (c.attributeKey)
            Key(WalkerDefinition(), c.attributeKey, "1");
        ASSERT_NE(Create(), nullptr);
        Mover* walker = Spawn("walker");
        ASSERT_NE(walker, nullptr);
        EXPECT_EQ(FinderOf(walker) != nullptr, c.accepted);
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
    }
}

TEST_F(PathFinderConfig, UnknownTasksDoNotFailAndNeverPlan) {
    MakeRoot();
    // With the task nodes gone, the finder cannot resolve any task name, yet its creation must
    // still succeed.
    root->GetChild("TimeMgt")->DeleteChildren();
    ASSERT_NE(Create(), nullptr);
    Mover* walker = Spawn("walker");
    ASSERT_NE(FinderOf(walker), nullptr);
    EXPECT_EQ(FinderOf(walker)->GetAstarTask(), -1);
    walker->Place(CVector3(0, 0, 0));
    BrainOf(walker)->hasGoal = true;
    // Far from the start, so that a move would need a path and hence the search that is refused.
    BrainOf(walker)->goal = CVector3(14, 0, 14);
    for (int i = 0; i < 5; ++i)
        Frame();
    // An absent search task is refused while the frame budget is positive.
    EXPECT_FALSE(BrainOf(walker)->lastResult);
    // The refusal does not drop the request: after five frames the search is still waiting to be
    // granted.
    EXPECT_TRUE(FinderOf(walker)->IsSearchPending());
}

TEST_F(PathFinderConfig, HeuristicSelection) {
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    CPathFinder* f = FinderOf(Spawn("walker"));
    ASSERT_NE(f, nullptr);
    CHeuristic* euclid = f->GetHeuristic();
    EXPECT_TRUE(f->SetHeuristic(&CZeroHeuristic::s_classInfo));
    CHeuristic* zero = f->GetHeuristic();
    // Both instances are alive at this point, so different addresses prove two objects; the later
    // comparisons rely on that.
    EXPECT_NE(zero, euclid);
    EXPECT_TRUE(f->SetHeuristic(&CHeuristicEuclidianDistance::s_classInfo));
    EXPECT_EQ(f->GetHeuristic(), euclid); // cached: one instance per class
    EXPECT_TRUE(f->SetHeuristic(&CZeroHeuristic::s_classInfo));
    EXPECT_EQ(f->GetHeuristic(), zero);

    // A class of another family, an id beyond the table and null fail, keeping the current.
    EXPECT_FALSE(f->SetHeuristic(&CConstraintShortestPath::s_classInfo));
    CHeuristicClassInfo stray("NotRegisteredHeuristic", nullptr);
    // The id is set by hand, so a lookup that indexed its table without a range check would read
    // past the end.
    stray.classId = 200;
    EXPECT_FALSE(f->SetHeuristic(&stray));
    EXPECT_FALSE(f->SetHeuristic(nullptr));
    EXPECT_EQ(f->GetHeuristic(), zero);
}

// Records the graph it was last bound to.
class BindingConstraint : public CountingConstraint {
public:
    // Without this override the object would report CountingConstraint's class, and the finder
    // could not tell the two apart.
    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // The graph may be null: the finder passes that on when its own graph is taken away.
    void Bind(CSpatialGraph* graph) override {
        bound = graph;
        ++binds;
    }
    CSpatialGraph* bound = nullptr;
    // Tells a second binding to the same graph from no binding at all, which the pointer alone
    // cannot show.
    int binds = 0;
    static CConstraintClassInfo s_classInfo;
};
CConstraint* MakeBinding() {
    return new BindingConstraint;
}
// The registered parent is CConstraint although the C++ base is CountingConstraint: the class tree
// is declared here by hand and does not follow the inheritance. The factory given here is what
// lets SetConstraint create an instance.
CConstraintClassInfo BindingConstraint::s_classInfo("BindingConstraint", MakeBinding,
                                                    &CConstraint::s_classInfo);

TEST_F(PathFinderConfig, ConstraintsFollowTheGraph) {
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    CPathFinder* f = FinderOf(Spawn("walker"));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->SetConstraint(&BindingConstraint::s_classInfo));
    // The downcast is valid because the assertion above ensures that the current constraint is of
    // this class.
    auto* binding = static_cast<BindingConstraint*>(f->GetConstraint());
    EXPECT_EQ(binding->bound, Grid()); // made now: bound to the current graph
    ASSERT_TRUE(f->SetConstraint(&CConstraintShortestPath::s_classInfo));
    EXPECT_TRUE(f->SetGraph(nullptr)); // cached, not current: bound all the same
    EXPECT_EQ(binding->bound, nullptr);
    EXPECT_TRUE(f->SetGraphByName("Grid"));
    EXPECT_EQ(binding->bound, Grid());
    // Read after the last graph change, so that any further binding shows as a difference. The
    // test does not fix how many there were up to here.
    const int binds = binding->binds;
    ASSERT_TRUE(f->SetConstraint(&BindingConstraint::s_classInfo));
    EXPECT_EQ(binding->binds, binds); // taken from the cache: not bound again
}

TEST_F(PathFinderConfig, ConstraintSelectionAndGraphs) {
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    CPathFinder* f = FinderOf(Spawn("walker"));
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->SetConstraint(&CConstraint::s_classInfo)); // abstract: no factory
    EXPECT_TRUE(f->SetConstraint(&CountingConstraint::s_classInfo));
    // Selecting the class that is already current must hand back this same instance, not make a
    // second one.
    CConstraint* counting = f->GetConstraint();
    EXPECT_TRUE(f->SetConstraint(&CountingConstraint::s_classInfo));
    EXPECT_EQ(f->GetConstraint(), counting);

    EXPECT_TRUE(f->SetGraph(nullptr));
    EXPECT_EQ(f->GetGraph(), nullptr);
    EXPECT_FALSE(f->SetGraphByName("Nowhere"));
    EXPECT_TRUE(f->SetGraph(Grid()));
    EXPECT_EQ(f->GetGraph(), Grid());
    EXPECT_EQ(f->GetFirstEdgeData(), nullptr);
    AddFirstEdgeData();
    // The first-edge data is picked up when a graph is set, not when it is added. That is why the
    // graph is set again although it is already the current one; skipping an unchanged graph would
    // leave the data null.
    EXPECT_TRUE(f->SetGraphByName("GRID"));
    EXPECT_NE(f->GetFirstEdgeData(), nullptr);
}

TEST_F(PathFinderConfig, EstimateCostAndRemainingLength) {
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    Mover* walker = Spawn("walker");
    CPathFinder* f = FinderOf(walker);
    ASSERT_NE(f, nullptr);
    CSpatialGraph* g = Grid();
    float cost = -1.0f;
    EXPECT_TRUE(f->EstimateCost(cost, CPathTarget(g->GetVertex(0), 65535),
                                CPathTarget(g->GetVertex(9), 65535)));
    // The grid has 8 vertices a row, 2 apart, so vertex 9 = 1 * 8 + 1 lies at (2, 0, 2). The
    // estimate is the straight distance from vertex 0, the root of 8, about 2.83.
    EXPECT_FLOAT_EQ(cost, std::sqrt(2.0f * 2.0f + 2.0f * 2.0f));
    // A target that names no vertex is no place: no estimate, no move.
    EXPECT_FALSE(
        f->EstimateCost(cost, CPathTarget(nullptr, 65535), CPathTarget(g->GetVertex(9), 65535)));
    EXPECT_FALSE(f->FindNextMove(CPathTarget(nullptr, 0)));
    // A fresh finder reports its goal as reached, so this also shows that a refused call ends that
    // state.
    EXPECT_FALSE(f->IsGoalReached());

    walker->Place(CVector3(0, 0, 0));
    BrainOf(walker)->hasGoal = true;
    BrainOf(walker)->goal = CVector3(14, 0, 0);
    Frame();
    ASSERT_TRUE(BrainOf(walker)->lastResult);
    // From the entity to its sub-goal, along the path, then to the goal.
    const CPathBuffer& path = f->GetPath();
    ASSERT_GT(path.count, 1);
    float expected = Length(f->GetSubGoal() - walker->GetPosition());
    // Sums the legs after the current point. With eight points and index 1, i runs from 1 to 6 and
    // adds six legs; the stretch to the current point is already in the sum.
    for (int32_t i = f->GetPointIndex(); i < path.count - 1; ++i)
        expected += Length(path.positions[i + 1] - path.positions[i]);
    expected += Length(f->GetGoal() - path.positions[path.count - 1]);
    EXPECT_NEAR(f->GetRemainingLength(), expected, 1e-4f);
}

TEST_F(PathFinderConfig, GoalsOfAnotherGraphAreMappedThroughThePointMapper) {
    MakeRoot();
    CSpatialGraph other; // coarser, shifted: each vertex maps to its nearest grid vertex
    // Four vertices a row, 4 apart: index 2 * 4 + 1 is row 2, column 1, hence (4, 0, 8).
    BuildGrid(other, 4, 4, 4.0f);
    AddMapper(other);
    ASSERT_NE(Create(), nullptr);
    CPathFinder* f = FinderOf(Spawn("walker"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetContainer(), 0);
    // The vertices come from the graphs the world's manager holds, since targets are mapped
    // between those and not from the local graph given to AddMapper.
    CGraphManager* graphs = world->GlobalService<CGraphManager>();
    CSpatialGraph* grid = graphs->FindByName("Grid");
    CSpatialGraph* coarse = graphs->FindByName("Other");
    // Own container: the vertex of that index, no mapping.
    EXPECT_EQ(f->MapGoal(CPathTarget(grid->GetVertex(5), 0)), grid->GetVertex(5));
    // The other graph's vertex at (4, 0, 8) is grid vertex 4 * 8 + 2.
    CGraphVertex* mapped = f->MapGoal(CPathTarget(coarse->GetVertex(2 * 4 + 1), 1));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->data.position, CVector3(4, 0, 8));
    // Without a container the position is searched.
    EXPECT_EQ(f->MapGoal(CPathTarget(coarse->GetVertex(2 * 4 + 1), 65535)), mapped);
    // A graph the mapper does not list: container none.
    EXPECT_TRUE(f->SetGraph(nullptr));
    EXPECT_EQ(f->GetContainer(), CPathFinder::kNoContainer);
    // The container follows the graph and is worked out anew with each change: 0 for the grid, 1
    // for the coarse graph, none without a graph.
    EXPECT_TRUE(f->SetGraph(coarse));
    EXPECT_EQ(f->GetContainer(), 1);
}

// A search leaves the finder's constraint and heuristic in the graph; a finder that goes
// takes them out of every graph still pointing at them (and only those), so that a table
// computed afterwards prices the graph as if the finder had never been.
TEST_F(PathFinderConfig, AGoneFinderLeavesNoConstraintOrHeuristicInItsGraphs) {
    MakeRoot();
    CSpatialGraph other;
    BuildGrid(other, 4, 4, 4.0f);
    AddMapper(other);
    ASSERT_NE(Create(), nullptr);
    CSpatialGraph* grid = Grid();
    // The reference table is computed before any walker has searched, while no finder has left
    // anything in the graph.
    CAstarData expected(grid);
    ASSERT_TRUE(expected.Compute());

    // Returns null if the spawn fails. It uses EXPECT because ASSERT contains a bare return, which
    // a lambda with a result cannot have, and it returns the null walker itself because a literal
    // nullptr would clash with the deduced type.
    auto searchOnce = [&](const char* name) {
        Mover* walker = Spawn(name);
        EXPECT_NE(walker, nullptr);
        if (!walker)
            return walker;
        walker->Place(CVector3(0, 0, 0));
        BrainOf(walker)->hasGoal = true;
        BrainOf(walker)->goal = CVector3(14, 0, 14);
        Frame();
        EXPECT_TRUE(BrainOf(walker)->lastResult) << name;
        // Without a goal this walker does not search again in the other one's frame, where it
        // could put its own constraint and heuristic back into the graph.
        BrainOf(walker)->hasGoal = false;
        return walker;
    };
    // Removal from the world comes before destruction. A failed assertion leaves only this lambda,
    // not the test.
    auto destroy = [&](Mover* walker) {
        ASSERT_TRUE(RemoveEntityFromWorld(world, walker));
        ASSERT_TRUE(DestroyEntity(walker));
    };

    Mover* first = searchOnce("first");
    Mover* second = searchOnce("second");
    ASSERT_TRUE(first && second);
    CPathFinder* survivor = FinderOf(second);
    // The second search replaced what the first had left, which makes the first finder the one the
    // graph no longer refers to.
    ASSERT_EQ(grid->constraint, survivor->GetConstraint());
    ASSERT_EQ(grid->heuristic, survivor->GetHeuristic());
    // The graph points at the second finder's instances: the first one's going leaves them.
    destroy(first);
    EXPECT_EQ(grid->constraint, survivor->GetConstraint());
    EXPECT_EQ(grid->heuristic, survivor->GetHeuristic());
    // A finder that moved on to another graph still clears the one it searched.
    EXPECT_TRUE(survivor->SetGraphByName("Other"));
    // The finder goes with its walker, so survivor must not be used from here on; the checks below
    // read only the graph, which the world keeps.
    destroy(second);
    EXPECT_EQ(grid->constraint, nullptr);
    EXPECT_EQ(grid->heuristic, nullptr);

    // Computed again on the used graph and compared with the reference for each ordered pair of
    // vertices. The assertion stops at the first difference and prints the pair.
    CAstarData table(grid);
    ASSERT_TRUE(table.Compute());
    for (int32_t from = 0; from < grid->GetVertexCount(); ++from)
        for (int32_t to = 0; to < grid->GetVertexCount(); ++to)
            ASSERT_EQ(table.GetEntry(from, to), expected.GetEntry(from, to)) << from << " " << to;
    CPathCostData costs(grid);
    EXPECT_TRUE(costs.Compute());
}

TEST_F(PathFinderConfig, PathObjectCapacitiesThatCannotBeRight) {
    // "LinkedEdgeMax": 0 gives one record; negative, or more than 65536, cannot be made.
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    // Accepted up to and including the limit of 65536.
    for (const char* value : {"0", "3", "65536"})
        EXPECT_NE(SpawnGate(value), nullptr) << value;
    // The last two exceed 32 and 64 bits, so the range check has to hold for numbers too large to
    // convert as well.
    for (const char* value : {"-4", "65537", "99999999999", "99999999999999999999999"})
        EXPECT_EQ(SpawnGate(value), nullptr) << value;
    // The second half needs a new world, because the manager's key is read when the world creates
    // its services.
    delete world;
    world = nullptr;
    delete root;
    root = nullptr;

    // "MaxNbPathObjects": negative, or more than the library can hold entities, makes the
    // world drop the manager.
    struct Case {
        const char* value;
        bool kept;
    } cases[] = {{"0", true},   {"20", true},   {"256", true},
                 {"-1", false}, {"257", false}, {"4294967316", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        MakeRoot();
        Key(root->GetChild("Services")->FindChild("Service", "PathObjects"), "MaxNbPathObjects",
            c.value);
        ASSERT_NE(Create(), nullptr);
        // Creation of the world succeeds in either case; a refused capacity costs only this
        // service.
        EXPECT_EQ(world->GlobalService<CPathObjectManager>() != nullptr, c.kept);
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
    }
}

} // namespace
} // namespace AgentTesting
