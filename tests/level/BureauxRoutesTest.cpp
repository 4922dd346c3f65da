// The soldiers' routes over MoveGraph with the library's A*: each kind reaches every area's
// points from its start, from the other points of the areas and from the reset points, crossing
// only the objects its kind may cross; the Walker never a door, a jump helper or a crate; every
// object of the level lies on some route; and with the lift stopped every point is still
// reached.

#include "BureauxLevel.h"

#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/VertexSearch.h"

#include <cmath>
#include <set>

using namespace BureauxTests;

namespace {

// The edges a kind may cross: those of no object, and those whose every holder it may cross.
class KindConstraint : public Zelm::CConstraint {
public:
    KindConstraint(const Level& level, int kind, bool liftRunning) {
        allowed.assign(level.holders.size(), true);
        for (size_t i = 0; i < level.holders.size(); ++i)
            for (int id : level.holders[i]) {
                const Object& o = level.objects[size_t(id)];
                if (!MayCross(kind, o.type) || (o.type == Object::Lift && !liftRunning))
                    allowed[i] = false;
            }
    }
    bool GetEdgeCost(Zelm::CEntity*, Zelm::CGraphEdge* edge, float& cost) override {
        cost = edge->data.length;
        return allowed[size_t(edge->index)];
    }
    std::vector<bool> allowed;
};

struct Route {
    bool found = false;
    std::set<int> objects; // ids of the objects on it
};

// A* as the soldiers' path finder runs it: from the vertex nearest to the start that has a way
// out to the vertex nearest to the goal that has a way in.
Route FindRoute(const Level& l, int kind, V3 from, V3 to, bool liftRunning = true) {
    KindConstraint constraint(l, kind, liftRunning);
    Zelm::CHeuristicEuclidianDistance heuristic;
    l.graph->constraint = &constraint;
    l.graph->heuristic = &heuristic;
    Zelm::CGraphVertex* start = Zelm::FindNearestVertex(l.graph, {from.x, from.y, from.z}, true, false);
    Zelm::CGraphVertex* goal = Zelm::FindNearestVertex(l.graph, {to.x, to.y, to.z}, false, true);
    Zelm::CPathBuffer path;
    Route route;
    if (start && goal && path.Resize(1024)) {
        route.found = Zelm::AstarSearch(l.graph, &path, start, goal, nullptr) && !path.truncated;
        for (int32_t i = 0; route.found && i < path.count; ++i) {
            const int32_t e = path.edgeIndices[i];
            if (e >= 0)
                for (int id : l.holders[size_t(e)])
                    route.objects.insert(id);
        }
    }
    l.graph->constraint = nullptr;
    l.graph->heuristic = nullptr;
    return route;
}

std::string Name(V3 p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", double(p.x), double(p.y), double(p.z));
    return text;
}

// The points a soldier walks between and from: starts, area points, reset points.
std::vector<V3> Sources() {
    std::vector<V3> points;
    for (int k = 0; k < 3; ++k)
        points.push_back(StartOf(k));
    for (int a = 0; a < 4; ++a) {
        points.push_back(AreaPoint(a, 0));
        points.push_back(AreaPoint(a, 1));
        points.push_back(ResetPoint(a));
    }
    return points;
}

// Every fixed point has a vertex near it on its own floor, so that the searches start and end
// where the soldier stands.
TEST(BureauxRoutes, FixedPointsHaveAVertexOnTheirFloor) {
    BUREAUX_LEVEL_OR_SKIP(l);
    for (const V3& p : Sources()) {
        Zelm::CGraphVertex* v = Zelm::FindNearestVertex(l.graph, {p.x, p.y, p.z}, false, false);
        ASSERT_NE(v, nullptr);
        const V3 q = ToV3(v->data.position);
        EXPECT_LT(std::hypot(q.x - p.x, q.z - p.z), 1.0f) << Name(p);
        EXPECT_NEAR(FloorBelow(l, q), FloorBelow(l, p + V3{0, 0.2f, 0}), 0.1f) << Name(p);
    }
}

TEST(BureauxRoutes, EachKindReachesEveryAreaFromItsStart) {
    BUREAUX_LEVEL_OR_SKIP(l);
    for (int kind = 0; kind < 3; ++kind)
        for (int area = 0; area < 4; ++area)
            for (int which = 0; which < 2; ++which) {
                const Route r = FindRoute(l, kind, StartOf(kind), AreaPoint(area, which));
                EXPECT_TRUE(r.found) << KindName(kind) << " to area " << area << " point " << which;
                if (kind == Walker)
                    for (int id : r.objects) {
                        const Object::Type t = l.objects[size_t(id)].type;
                        EXPECT_TRUE(t != Object::Door && t != Object::JumpHelper && t != Object::Crate)
                            << "the Walker's route to area " << area << " crosses "
                            << l.objects[size_t(id)].Name();
                    }
            }
}

// A soldier walks to and fro between an area's points and may be sent on from wherever it
// stands, or put back at a reset point: every kind gets from each of those points to every
// other, and between them the routes take every object of the level.
TEST(BureauxRoutes, RoutesBetweenAllPointsUseEveryObject) {
    BUREAUX_LEVEL_OR_SKIP(l);
    std::set<int> used;
    for (int kind = 0; kind < 3; ++kind)
        for (const V3& from : Sources())
            for (const V3& to : Sources()) {
                const Route r = FindRoute(l, kind, from, to);
                EXPECT_TRUE(r.found) << KindName(kind) << " from " << Name(from) << " to " << Name(to);
                used.insert(r.objects.begin(), r.objects.end());
            }
    for (size_t id = 0; id < l.objects.size(); ++id)
        EXPECT_TRUE(used.count(int(id))) << l.objects[id].Name() << " lies on no route";
}

// A stopped lift may not be used: the ramp still takes everyone between the floors.
TEST(BureauxRoutes, WithTheLiftStoppedEveryPointIsStillReached) {
    BUREAUX_LEVEL_OR_SKIP(l);
    for (int kind = 0; kind < 3; ++kind)
        for (const V3& from : Sources())
            for (int area = 0; area < 4; ++area)
                for (int which = 0; which < 2; ++which)
                    EXPECT_TRUE(FindRoute(l, kind, from, AreaPoint(area, which), false).found)
                        << KindName(kind) << " from " << Name(from) << " to area " << area;
}

} // namespace
