// The path finder in the closed loop: entities cross the grid on the simulated clock, the
// kinematic mover applying their actions every frame.
#include "tests/support/LoopFixture.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/PathObject.h"

#include <cmath>

namespace AgentTesting {
namespace {

class PathFinderLoop : public LoopFixture {
protected:
    // A walker at from, sent to goal.
    Mover* Send(const char* name, const CVector3& from, const CVector3& goal, float yaw = 0.0f) {
        Mover* walker = Spawn(name);
        if (!walker || !FinderOf(walker))
            return nullptr;
        walker->Place(from, yaw);
        BrainOf(walker)->hasGoal = true;
        BrainOf(walker)->goal = goal;
        return walker;
    }
    void Period(const char* task, const char* milliseconds) {
        TaskNode(task)->GetChild("Period")->SetValue(milliseconds);
    }
    void QuietAccidents() { Period("CPathFinder::FindNextMove::CheckAccident", "1000000"); }
};

TEST_F(PathFinderLoop, CrossesTheGraphAndStopsAtTheGoal) {
    MakeRoot();
    AddFloor(-5, 20, -5, 20);
    ASSERT_NE(Create(), nullptr);
    // Off the graph, farther than "DistGoal" from the nearest vertex (14, 0, 14).
    const CVector3 goal(14, 0, 14.9f);
    Mover* w = Send("walker", CVector3(0, 0, 0), goal);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    int frames = RunUntil([&] { return f->IsGoalReached(); }, 600);
    ASSERT_LT(frames, 600);
    EXPECT_TRUE(BrainOf(w)->lastResult);
    EXPECT_LT(Horizontal(w->GetPosition(), goal), f->GetDistGoal());
    EXPECT_GT(f->GetPath().count, 7); // it went by the grid, vertex after vertex
    // Arrived, it stays.
    CVector3 at = w->GetPosition();
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(w->GetPosition(), at);
    EXPECT_TRUE(f->IsGoalReached());
    EXPECT_EQ(w->GetSpeed(), 0.0f);
}

TEST_F(PathFinderLoop, SteeringAndAccelerationReachTheGoalToo) {
    MakeRoot();
    WalkerDefinition()->GetChild("ActionClass")->SetValue("SteerAccelSet");
    Key(Finder(), "NextSubgoal", "ComplexCheck");
    Key(Finder(), "NbMaxSubgoal", "3");
    ASSERT_NE(Create(), nullptr);
    const CVector3 goal(14, 0, 6);
    Mover* w = Send("walker", CVector3(0, 0, 0), goal);
    ASSERT_NE(w, nullptr);
    int frames = RunUntil([&] { return FinderOf(w)->IsGoalReached(); }, 800);
    ASSERT_LT(frames, 800);
    EXPECT_LT(Horizontal(w->GetPosition(), goal), FinderOf(w)->GetDistGoal());
}

TEST_F(PathFinderLoop, AGoalMovedJustPastDistMinNewGoalReplansOnce) {
    MakeRoot();
    QuietAccidents();
    ASSERT_NE(Create(), nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(14, 0, 14));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    EXPECT_EQ(Frame(), 1); // the first plan
    EXPECT_EQ(Frame(), 0);
    // Exactly "DistMinNewGoal" (0.5) away: no new plan.
    BrainOf(w)->goal = CVector3(14, 0, 13.5f);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(f->GetPlannedGoal(), CVector3(14, 0, 14));
    // A hair more: exactly one.
    BrainOf(w)->goal = CVector3(14, 0, 13.49f);
    int searches = 0;
    for (int i = 0; i < 20; ++i)
        searches += Frame();
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(f->GetPlannedGoal(), CVector3(14, 0, 13.49f));
}

TEST_F(PathFinderLoop, AGoalNearTheOriginIsPlannedAtOnce) {
    MakeRoot();
    QuietAccidents();
    ASSERT_NE(Create(), nullptr);
    const CVector3 goal(0, 0, 0.2f);
    Mover* w = Send("walker", CVector3(14, 0, 14), goal);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    EXPECT_EQ(Frame(), 1);
    EXPECT_TRUE(BrainOf(w)->lastResult);
    int frames = RunUntil([&] { return f->IsGoalReached(); }, 600);
    EXPECT_LT(frames, 600);
    // After a reset the same goal is planned again.
    w->Place(CVector3(14, 0, 0));
    f->Reset();
    EXPECT_EQ(Frame(), 1);
    EXPECT_TRUE(BrainOf(w)->lastResult);
    EXPECT_GT(f->GetPath().count, 1);
}

TEST_F(PathFinderLoop, ANewPathThroughTheSubGoalKeepsIt) {
    MakeRoot();
    QuietAccidents();
    ASSERT_NE(Create(), nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(14, 0, 0), 90.0f);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    // Past (4, 0, 0) by more than "DistStop", heading for (6, 0, 0): the new path will start
    // behind the entity.
    RunUntil([&] { return w->GetPosition().x > 4.75f; }, 200);
    ASSERT_EQ(f->GetPointIndex(), 3);
    const CVector3 subGoal = f->GetSubGoal();
    ASSERT_EQ(subGoal, CVector3(6, 0, 0));
    // The new goal's path runs through the sub-goal: the entity goes on toward it.
    BrainOf(w)->goal = CVector3(14, 0, 2);
    EXPECT_EQ(Frame(), 1);
    ASSERT_EQ(f->GetPath().positions[0], CVector3(4, 0, 0));
    EXPECT_EQ(f->GetSubGoal(), subGoal);
    EXPECT_EQ(f->GetPointIndex(), 1);
    EXPECT_EQ(f->GetPath().positions[f->GetPointIndex()], subGoal);
    EXPECT_EQ(f->GetPath().positions[f->GetPath().count - 1], CVector3(14, 0, 2));
}

TEST_F(PathFinderLoop, ComplexCheckSkipsAtMostNbMaxSubgoalPoints) {
    // Eight points on the way to a goal just off the last one. The goal itself becomes the
    // sub-goal only when the check reached the last point with skips to spare.
    const CVector3 goal(14, 0, 0.3f);
    struct Case {
        const char* most;
        int32_t index;
        bool toGoal;
    } cases[] = {{"1", 1, false}, {"3", 3, false}, {"7", 7, false}, {"8", 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.most);
        MakeRoot();
        Key(Finder(), "NextSubgoal", "ComplexCheck");
        Key(Finder(), "NbMaxSubgoal", c.most);
        ASSERT_NE(Create(), nullptr);
        Mover* w = Send("walker", CVector3(0, 0, 0), goal, 90.0f);
        ASSERT_NE(w, nullptr);
        Frame();
        ASSERT_EQ(FinderOf(w)->GetPath().count, 8);
        EXPECT_EQ(FinderOf(w)->GetPointIndex(), c.index);
        EXPECT_EQ(FinderOf(w)->GetSubGoal(), c.toGoal ? goal : CVector3(2.0f * c.index, 0, 0));
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
    }
}

TEST_F(PathFinderLoop, ComplexCheckWhereTheWayIsBlocked) {
    MakeRoot();
    Key(WalkerDefinition(), "Width", "0.1");
    Key(Finder(), "NextSubgoal", "ComplexCheck");
    Key(Finder(), "CanGo", "VisibleGo");
    // A post between (13.5, 0, 0) and the goal, none on the way to the last point.
    host().boxes.push_back({CVector3(13.7f, -1, 0.4f), CVector3(13.8f, 2, 0.5f)});
    // A wall across the edge from (12, 0, 0) to (14, 0, 0).
    host().boxes.push_back({CVector3(12.8f, -1, -0.2f), CVector3(13, 2, 0.2f)});
    ASSERT_NE(Create(), nullptr);
    const CVector3 goal(14, 0, 0.9f);

    // At the last point, within "DistStop": the goal is taken although it cannot be seen.
    Mover* atLast = Send("atLast", CVector3(13.5f, 0, 0), goal, 90.0f);
    ASSERT_NE(atLast, nullptr);
    ASSERT_TRUE(FinderOf(atLast)->FindNextMove(goal));
    ASSERT_EQ(FinderOf(atLast)->GetPath().count, 1);
    EXPECT_EQ(FinderOf(atLast)->GetSubGoal(), goal);

    // The next point cannot be seen, the current one is within "DistStop": one step on.
    Mover* before = Send("before", CVector3(11.5f, 0, 0), goal, 90.0f);
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(FinderOf(before)->FindNextMove(goal));
    ASSERT_EQ(FinderOf(before)->GetPath().count, 2);
    EXPECT_EQ(FinderOf(before)->GetPointIndex(), 1);
    EXPECT_EQ(FinderOf(before)->GetSubGoal(), CVector3(14, 0, 0));

    // A goal in line beyond the last point costs no less straight: no shortcut.
    const CVector3 inLine(14.5f, 0, 0);
    Mover* behind = Send("behind", CVector3(13.5f, 0, 0), inLine, 90.0f);
    ASSERT_NE(behind, nullptr);
    ASSERT_TRUE(FinderOf(behind)->FindNextMove(inLine));
    ASSERT_EQ(FinderOf(behind)->GetPath().count, 1);
    EXPECT_EQ(FinderOf(behind)->GetSubGoal(), CVector3(14, 0, 0));
}

TEST_F(PathFinderLoop, TheGoalIsReachedWithinDistGoalAndMaxDeltaHeight) {
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    struct Case {
        CVector3 goal;
        bool reached;
    } cases[] = {
        {CVector3(0.74f, 0, 0), true},   {CVector3(0.75f, 0, 0), false},
        {CVector3(0.3f, 0.9f, 0), true}, {CVector3(0.3f, 1, 0), false},
        {CVector3(0, -1.5f, 0), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Mover* w = Send(("walker" + std::to_string(n++)).c_str(), CVector3(0, 0, 0), c.goal);
        ASSERT_NE(w, nullptr);
        FinderOf(w)->FindNextMove(c.goal);
        EXPECT_EQ(FinderOf(w)->IsGoalReached(), c.reached);
    }
}

TEST_F(PathFinderLoop, APathObjectNotificationForcesOneReplan) {
    MakeRoot();
    QuietAccidents();
    ASSERT_NE(Create(), nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(14, 0, 14));
    Mover* other = Send("other", CVector3(0, 0, 14), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(other, nullptr);
    Frame();
    ASSERT_TRUE(FinderOf(other)->SetConstraint(&CountingConstraint::s_classInfo));
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(CountingConstraint::priced, 0);
    // Meant for the other entity only: this one keeps its plan.
    NotifyPathObjectObservers(nullptr, other);
    EXPECT_FALSE(FinderOf(w)->IsReplanRequested());
    EXPECT_TRUE(FinderOf(other)->IsReplanRequested());
    EXPECT_EQ(Frame(), 1);
    // Same ends as before, yet searched again.
    EXPECT_GT(CountingConstraint::priced, 0);
    // For everyone: each plans exactly once.
    NotifyPathObjectObservers(nullptr, nullptr);
    EXPECT_EQ(Frame(), 2);
    int searches = 0;
    for (int i = 0; i < 10; ++i)
        searches += Frame();
    EXPECT_EQ(searches, 0);
    EXPECT_FALSE(FinderOf(w)->IsReplanRequested());
}

TEST_F(PathFinderLoop, AnObjectThatRefusesReplanningKeepsThePath) {
    MakeRoot();
    QuietAccidents();
    ASSERT_NE(Create(), nullptr);
    Gate* object = SpawnGate();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(Grid()->GetEdge(0)->data.pathObject, object);
    object->allowReplan = false;

    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    EXPECT_EQ(Frame(), 1);
    RunUntil([&] { return f->GetPointIndex() >= 1; }, 50);
    ASSERT_GE(f->GetPointIndex(), 1);
    const int32_t count = f->GetPath().count;
    const int32_t lastVertex = f->GetPath().vertexIndices[count - 1];

    // The request stays unserved while the object refuses; so does a goal moved far.
    object->NotifyObservers(nullptr);
    BrainOf(w)->goal = CVector3(0, 0, 14);
    int searches = 0;
    for (int i = 0; i < 5; ++i)
        searches += Frame();
    EXPECT_EQ(searches, 0);
    EXPECT_TRUE(f->IsReplanRequested());
    EXPECT_EQ(f->GetLastMove().speed, 0.0f); // a request stops the replayed move either way
    EXPECT_EQ(f->GetPath().count, count);
    EXPECT_EQ(f->GetPath().vertexIndices[count - 1], lastVertex);

    // Allowed again: one plan toward the new goal.
    object->allowReplan = true;
    EXPECT_EQ(Frame(), 1);
    EXPECT_FALSE(f->IsReplanRequested());
    EXPECT_EQ(f->GetPlannedGoal(), CVector3(0, 0, 14));

    // On the object's edges the object computes each move; taking over, it leaves the path
    // finder's actions unset.
    RunUntil([&] { return f->GetPointIndex() >= 1; }, 50);
    ASSERT_GE(f->GetPointIndex(), 1);
    EXPECT_GT(object->moves, 0);
    object->takeOver = true;
    Frame();
    EXPECT_TRUE(BrainOf(w)->lastResult);
    EXPECT_FALSE(f->GetActionSet()->Get<CActionSpeed>()->isSet);
    EXPECT_FALSE(f->GetActionSet()->Get<CActionRotate>()->isSet);
    EXPECT_EQ(w->GetSpeed(), 0.0f);
}

TEST_F(PathFinderLoop, OnObjectEdgesTheObjectsArrivalsAdvanceThePath) {
    MakeRoot();
    QuietAccidents();
    Key(Finder(), "DistStop", "2");
    ASSERT_NE(Create(), nullptr);
    Gate* object = SpawnGate();
    ASSERT_NE(object, nullptr);
    const CVector3 goal(14, 0, 14);
    Mover* w = Send("walker", CVector3(0, 0, 0), goal);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    RunUntil([&] { return f->GetPointIndex() >= 2; }, 100);
    ASSERT_GE(f->GetPointIndex(), 2);

    // The sub-goal check keeps the sub-goal while the object behind it says so.
    const CPathBuffer& path = f->GetPath();
    const int32_t index = f->GetPointIndex();
    const CVector3 subGoal = f->GetSubGoal();
    const CVector3 along = NormalizeVector(subGoal - path.positions[index - 1]);
    w->Place(subGoal - 1.5f * along);
    object->canChangeSubgoal = false;
    f->FindNextMove(goal); // 1.5 away: no arrival
    ASSERT_EQ(f->GetPointIndex(), index);
    EXPECT_TRUE(CPathFinder::SimpleCheck(f));
    EXPECT_EQ(f->GetSubGoal(), subGoal);
    object->canChangeSubgoal = true;
    EXPECT_TRUE(CPathFinder::SimpleCheck(f));
    EXPECT_EQ(f->GetPointIndex(), index + 1);

    // Every move is the object's from now on; its arrivals carry the entity to the goal.
    int frames = RunUntil([&] { return f->IsGoalReached(); }, 600);
    EXPECT_LT(frames, 600);
    EXPECT_LT(Horizontal(w->GetPosition(), goal), f->GetDistGoal());
}

TEST_F(PathFinderLoop, BetweenDueRunsTheLastMoveIsReplayed) {
    MakeRoot();
    QuietAccidents();
    Period("CPathFinder::FindNextMove::Goto", "500");
    Period("CPathFinder::FindNextMove::NewSubGoal", "1000");
    ASSERT_NE(Create(), nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(14, 0, 0), 90.0f);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    EXPECT_EQ(Frame(), 1);
    const PathMove planned = f->GetLastMove();
    ASSERT_GT(planned.speed, 0.0f);
    for (int i = 0; i < 8; ++i) {
        const float x = w->GetPosition().x;
        Frame();
        EXPECT_GT(w->GetPosition().x, x + 0.05f) << i;
        EXPECT_EQ(f->GetLastMove().speed, planned.speed);
        EXPECT_TRUE(f->GetActionSet()->Get<CActionSpeed>()->isSet);
    }
}

TEST_F(PathFinderLoop, AMoverThatMakesNoProgressTripsTheAccidentCheck) {
    for (bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "moving");
        MakeRoot();
        Period("CPathFinder::FindNextMove::CheckAccident", "500");
        ASSERT_NE(Create(), nullptr);
        Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(14, 0, 0), 90.0f);
        ASSERT_NE(w, nullptr);
        w->frozen = frozen;
        EXPECT_EQ(Frame(), 1);
        int searches = 0;
        for (int i = 0; i < 40; ++i)
            searches += Frame();
        // A frozen mover got no closer to its sub-goal and plans again; a moving one never.
        if (frozen)
            EXPECT_GE(searches, 1);
        else
            EXPECT_EQ(searches, 0);
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
    }
}

TEST_F(PathFinderLoop, AMoverThatStopsMidwayReplansFromThePathStart) {
    MakeRoot();
    Period("CPathFinder::FindNextMove::CheckAccident", "200");
    ASSERT_NE(Create(), nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(14, 0, 0), 90.0f);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    // It got closer to (6, 0, 0) at every check since heading for it, then it stops: the
    // second check after that finds it no closer than the first.
    int searches = 0;
    RunUntil([&] { return w->GetPosition().x > 4.75f; }, 200);
    ASSERT_EQ(f->GetSubGoal(), CVector3(6, 0, 0));
    w->frozen = true;
    for (int i = 0; i < 12 && searches == 0; ++i)
        searches += Frame();
    // Measured against its last check, not against its distance when the sub-goal was set.
    ASSERT_EQ(searches, 1);
    // After an accident the new path, from the nearest vertex behind the entity, is followed
    // from its first point although it runs through the old sub-goal.
    const CPathBuffer& path = f->GetPath();
    EXPECT_EQ(path.positions[0], CVector3(4, 0, 0));
    EXPECT_EQ(path.positions[1], CVector3(6, 0, 0));
    EXPECT_EQ(f->GetPointIndex(), 0);
    EXPECT_EQ(f->GetSubGoal(), path.positions[0]);
    EXPECT_FALSE(f->HasAccident());
}

// Every priced edge costs simulated CPU time, so that a search spans frames.
class SlowConstraint : public CountingConstraint {
public:
    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool GetEdgeCost(CEntity* traverser, CGraphEdge* edge, float& cost) override {
        TestSupport::FakeHost::Get().now += 0.00005;
        return CountingConstraint::GetEdgeCost(traverser, edge, cost);
    }
    static CConstraintClassInfo s_classInfo;
};
CConstraint* MakeSlow() {
    return new SlowConstraint;
}
CConstraintClassInfo SlowConstraint::s_classInfo("SlowConstraint", MakeSlow,
                                                 &CConstraint::s_classInfo);

TEST_F(PathFinderLoop, AvoidCpuPeaksSpreadsTheSearchAndGivesPriority) {
    CSpatialGraph big;
    BuildGrid(big, 16, 16, 2.0f);
    MakeRoot(&big);
    QuietAccidents();
    TaskNode("CPathFinder::FindNextMove::ASTAR")->GetChild("Tpf")->SetValue("0.5");
    Key(Finder(), "AvoidCpuPeaks", "1");
    ASSERT_NE(Create(), nullptr);
    Mover* idle = Spawn("idle"); // first in the pool, never searching
    ASSERT_NE(idle, nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(30, 0, 30));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    ASSERT_TRUE(f->SetConstraint(&SlowConstraint::s_classInfo));

    int inProgress = 0, prioritised = 0;
    for (int frame = 0; frame < 100 && !f->IsPathValid(); ++frame) {
        g_thinkOrder.clear();
        host().now += kFrame;
        RunWorldFrame(world);
        if (!f->IsSearchInProgress())
            continue;
        ++inProgress;
        EXPECT_EQ(w->GetSpeed(), 0.0f); // it waits while the search runs
        // Cut short: it thinks first in the next frame.
        g_thinkOrder.clear();
        host().now += kFrame;
        RunWorldFrame(world);
        ASSERT_FALSE(g_thinkOrder.empty());
        prioritised += g_thinkOrder.front() == "walker";
    }
    EXPECT_GE(inProgress, 3);
    EXPECT_EQ(prioritised, inProgress);
    ASSERT_TRUE(f->IsPathValid());
    EXPECT_GT(f->GetTimeStats(SlowConstraint::s_classInfo.classId)->count, 0u);
    // The sliced search gives the whole search's path.
    CPathBuffer whole;
    whole.Resize(50);
    CSpatialGraph* g = Grid();
    g->constraint = f->GetConstraint();
    g->heuristic = f->GetHeuristic();
    ASSERT_TRUE(AstarSearch(g, &whole, f->GetStartVertex(), f->GetGoalVertex(), w));
    ASSERT_EQ(whole.count, f->GetPath().count);
    for (int32_t i = 0; i < whole.count; ++i)
        EXPECT_EQ(whole.vertexIndices[i], f->GetPath().vertexIndices[i]);
    int frames = RunUntil([&] { return f->IsGoalReached(); }, 1000);
    EXPECT_LT(frames, 1000);
}

TEST_F(PathFinderLoop, ACutSearchKeepsItsPriorityWhenRefusedAndRestartsOnRequest) {
    CSpatialGraph big;
    BuildGrid(big, 16, 16, 2.0f);
    MakeRoot(&big);
    QuietAccidents();
    TaskNode("CPathFinder::FindNextMove::ASTAR")->GetChild("Tpf")->SetValue("0.5");
    Key(Finder(), "AvoidCpuPeaks", "1");
    ASSERT_NE(Create(), nullptr);
    Mover* idle = Spawn("idle");
    ASSERT_NE(idle, nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(30, 0, 30));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    ASSERT_TRUE(f->SetConstraint(&SlowConstraint::s_classInfo));
    auto thinkFrame = [&] {
        g_thinkOrder.clear();
        Frame();
        return g_thinkOrder.empty() ? std::string() : g_thinkOrder.front();
    };
    thinkFrame();
    ASSERT_TRUE(f->IsSearchInProgress());

    // Refused while cut short: still first in the next frame, to resume before another
    // search takes the suspended one's place.
    CTimeManager* tm = PeekTimeManager();
    tm->SetAperiodicMaxCall(f->GetAstarTask(), 0);
    EXPECT_EQ(thinkFrame(), "walker");
    EXPECT_TRUE(f->IsSearchPending());
    EXPECT_EQ(thinkFrame(), "walker");
    tm->SetAperiodicMaxCall(f->GetAstarTask(), 10);

    // A request while cut short starts the search over instead of resuming it.
    thinkFrame();
    ASSERT_TRUE(f->IsSearchInProgress());
    const long before = CountingConstraint::priced;
    ASSERT_GT(before, 0);
    f->RequestReplan();
    for (int i = 0; i < 100 && !f->IsPathValid(); ++i)
        thinkFrame();
    ASSERT_TRUE(f->IsPathValid());
    const long sliced = CountingConstraint::priced;
    CountingConstraint::priced = 0;
    CPathBuffer whole;
    whole.Resize(50);
    CSpatialGraph* g = Grid();
    g->constraint = f->GetConstraint();
    g->heuristic = f->GetHeuristic();
    ASSERT_TRUE(AstarSearch(g, &whole, f->GetStartVertex(), f->GetGoalVertex(), w));
    EXPECT_EQ(sliced - before, CountingConstraint::priced);
}

TEST_F(PathFinderLoop, ARefusedSearchKeepsTheOldPath) {
    MakeRoot();
    QuietAccidents();
    ASSERT_NE(Create(), nullptr);
    const CVector3 first(14, 0, 0);
    Mover* w = Send("walker", CVector3(0, 0, 0), first);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    EXPECT_EQ(Frame(), 1);
    const CPathBuffer& path = f->GetPath();
    std::vector<int32_t> before(path.vertexIndices, path.vertexIndices + path.count);

    CTimeManager* tm = PeekTimeManager();
    const int32_t task = f->GetAstarTask();
    tm->SetAperiodicMaxCall(task, 0); // every search refused from now on
    BrainOf(w)->goal = CVector3(0, 0, 14);
    const float xBefore = w->GetPosition().x;
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_TRUE(f->IsSearchPending());
    EXPECT_FALSE(f->IsGoalReached());
    EXPECT_TRUE(BrainOf(w)->lastResult);
    EXPECT_EQ(f->GetGoal(), first); // it goes on toward the granted goal
    EXPECT_EQ(std::vector<int32_t>(path.vertexIndices, path.vertexIndices + path.count), before);
    EXPECT_GT(w->GetPosition().x, xBefore + 0.5f);
    // Each refusal added the task's priority to the entity's waiting weight.
    EXPECT_FLOAT_EQ(tm->GetWaitingWeight(task, w->GetWorldIndex()), 10.0f);

    tm->SetAperiodicMaxCall(task, 10);
    Frame();
    EXPECT_FALSE(f->IsSearchPending());
    EXPECT_EQ(f->GetPlannedGoal(), CVector3(0, 0, 14));
    EXPECT_EQ(tm->GetWaitingWeight(task, w->GetWorldIndex()), 0.0f);
}

TEST_F(PathFinderLoop, AtTheOldGoalARefusedSearchIsNoArrival) {
    MakeRoot();
    QuietAccidents();
    ASSERT_NE(Create(), nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(4, 0, 0), 90.0f);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    ASSERT_LT(RunUntil([&] { return f->IsGoalReached(); }, 200), 200);
    PeekTimeManager()->SetAperiodicMaxCall(f->GetAstarTask(), 0);
    BrainOf(w)->goal = CVector3(14, 0, 14);
    // The calls alternate between the refused new goal and the granted old one, where the
    // entity stands: neither counts as arrival.
    for (int i = 0; i < 6; ++i) {
        Frame();
        EXPECT_FALSE(f->IsGoalReached()) << i;
    }
}

TEST_F(PathFinderLoop, AResetForgetsThePath) {
    MakeRoot();
    QuietAccidents();
    ASSERT_NE(Create(), nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(14, 0, 0), 90.0f);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    for (int i = 0; i < 10; ++i)
        Frame();
    ASSERT_GT(f->GetPath().count, 0);
    CActionSet* set = f->GetActionSet();
    ASSERT_GT(set->Get<CActionSpeed>()->value, 0.0f);
    set->Get<CActionRotate>()->yaw = 30.0f;
    set->ClearAll();
    f->Reset();
    EXPECT_EQ(f->GetPath().count, 0);
    EXPECT_EQ(f->GetPointIndex(), -1);
    EXPECT_EQ(f->GetStartVertex(), nullptr);
    EXPECT_FALSE(f->IsPathValid());
    EXPECT_FALSE(f->IsGoalReached());
    EXPECT_EQ(f->GetSubGoal(), w->GetPosition());
    EXPECT_EQ(f->GetGoal(), w->GetPosition());
    // Stand still, heading 0.
    EXPECT_TRUE(set->Get<CActionSpeed>()->isSet);
    EXPECT_EQ(set->Get<CActionSpeed>()->value, 0.0f);
    EXPECT_TRUE(set->Get<CActionRotate>()->isSet);
    EXPECT_EQ(set->Get<CActionRotate>()->yaw, 0.0f);
}

TEST_F(PathFinderLoop, ARefusedFirstSearchGivesNoMove) {
    MakeRoot();
    TaskNode("CPathFinder::FindNextMove::ASTAR")->GetChild("MaxCall")->SetValue("0");
    ASSERT_NE(Create(), nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_FALSE(BrainOf(w)->lastResult);
    EXPECT_EQ(w->GetPosition(), CVector3(0, 0, 0));
}

TEST_F(PathFinderLoop, WithFirstEdgeDataNoAstarRuns) {
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    AddFirstEdgeData();
    const CVector3 goal(14, 0, 10);
    Mover* w = Send("walker", CVector3(0, 0, 0), goal);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    ASSERT_NE(f->GetFirstEdgeData(), nullptr);
    int frames = RunUntil([&] { return f->IsGoalReached(); }, 600);
    ASSERT_LT(frames, 600);
    EXPECT_LT(Horizontal(w->GetPosition(), goal), f->GetDistGoal());
    // No vertex was ever touched by a search.
    CSpatialGraph* g = Grid();
    for (int32_t i = 0; i < g->GetVertexCount(); ++i)
        ASSERT_EQ(g->GetVertex(i)->data.g, -1.0f) << i;
    // Another constraint than the shortest path: A* again.
    ASSERT_TRUE(f->SetConstraint(&CountingConstraint::s_classInfo));
    BrainOf(w)->goal = CVector3(0, 0, 0);
    Frame();
    EXPECT_GT(CountingConstraint::priced, 0);
}

TEST_F(PathFinderLoop, TwoEntitiesMeetingHeadOnAvoidEachOther) {
    CSpatialGraph corridor;
    for (int i = 0; i < 11; ++i)
        corridor.AddVertexAtPosition(CVector3(2.0f * i, 0, 0));
    for (int i = 0; i < 10; ++i) {
        CEdgeData data;
        data.length = data.cost = 2.0f;
        corridor.AddEdge(data, corridor.GetVertex(i), corridor.GetVertex(i + 1), -1);
        corridor.AddEdge(data, corridor.GetVertex(i + 1), corridor.GetVertex(i), -1);
    }
    MakeRoot(&corridor);
    QuietAccidents();
    Key(Finder(), "SimpleMove", "VisibleAvoidDynMove");
    ASSERT_NE(Create(), nullptr);
    Mover* a = Send("a", CVector3(0, 0, 0), CVector3(20, 0, 0), 90.0f);
    Mover* b = Send("b", CVector3(20, 0, 0), CVector3(0, 0, 0), -90.0f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    float closest = 1e9f;
    bool avoidedA = false, avoidedB = false;
    RunUntil(
        [&] {
            closest = std::min(closest, Horizontal(a->GetPosition(), b->GetPosition()));
            avoidedA = avoidedA || FinderOf(a)->IsAvoiding();
            avoidedB = avoidedB || FinderOf(b)->IsAvoiding();
            return FinderOf(a)->IsGoalReached() && FinderOf(b)->IsGoalReached();
        },
        800);
    EXPECT_TRUE(avoidedA);
    EXPECT_TRUE(avoidedB);
    const float width = a->Attribute<CEntityWidth>()->value;
    EXPECT_GT(closest, width); // never touched
    EXPECT_TRUE(FinderOf(a)->IsGoalReached());
    EXPECT_TRUE(FinderOf(b)->IsGoalReached());
}

TEST_F(PathFinderLoop, ATruncatedPathIsPlannedAgainBeforeItsEnd) {
    CSpatialGraph line;
    for (int i = 0; i < 30; ++i)
        line.AddVertexAtPosition(CVector3(2.0f * i, 0, 0));
    for (int i = 0; i < 29; ++i) {
        CEdgeData data;
        data.length = data.cost = 2.0f;
        line.AddEdge(data, line.GetVertex(i), line.GetVertex(i + 1), -1);
    }
    MakeRoot(&line);
    QuietAccidents();
    Key(Finder(), "MaxPathSize", "8");
    ASSERT_NE(Create(), nullptr);
    Mover* w = Send("walker", CVector3(0, 0, 0), CVector3(58, 0, 0), 90.0f);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    EXPECT_EQ(Frame(), 1);
    EXPECT_TRUE(f->GetPath().truncated);
    EXPECT_EQ(f->GetPath().count, 8);
    // The next plan comes when the entity heads for the last point but one, and starts over
    // from where it is although the goal did not move.
    int32_t index = f->GetPointIndex();
    for (int i = 0; i < 400; ++i) {
        index = f->GetPointIndex();
        if (Frame() > 0)
            break;
    }
    EXPECT_EQ(index, 6);
    EXPECT_NE(f->GetPath().vertexIndices[0], 0);
    int frames = RunUntil([&] { return f->IsGoalReached(); }, 1200);
    EXPECT_LT(frames, 1200);
    EXPECT_LT(Horizontal(w->GetPosition(), CVector3(58, 0, 0)), f->GetDistGoal());
}

} // namespace
} // namespace AgentTesting
