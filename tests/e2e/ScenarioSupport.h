#pragma once
// What the scenarios on the bureaux level share: routes planned as the soldiers' brains plan
// them (A* over the live MoveGraph with the soldier as traverser, so that every path object on
// an edge is asked whether this soldier may cross it), the time bound of a walk, the path
// objects holding an edge, the soldiers' own paths, and a watch on the laser's beams.

#include "DemoRun.h"

#include "framework/app/Framework.h"
#include "framework/level/LevelObjects.h"
#include "framework/view/GameFont.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/engine/text/Text2D.h"
#include "zelm/agents/GotoAgent.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathFinder.h"
#include "zelm/navigation/PathObject.h"
#include "zelm/navigation/SpatialGraph.h"
#include "zelm/navigation/VertexSearch.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace E2E {

using Zelm::CVector3;

inline CVector3 ToVector(const Engine::V3& v) {
    return CVector3(v.x, v.y, v.z);
}
inline float Distance(const CVector3& a, const CVector3& b) {
    return Zelm::Length(a - b);
}
inline float Horizontal(const CVector3& a, const CVector3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}
inline std::string Text(const CVector3& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", double(p.x), double(p.y), double(p.z));
    return text;
}

inline Zelm::CPathFinder* FinderOf(const CSoldierBrain* brain) {
    return brain ? dynamic_cast<Zelm::CPathFinder*>(brain->GetPathFinder()) : nullptr;
}

// The objects stacked on an edge, the top first.
inline std::vector<Zelm::CPathObject*> HoldersOf(const Zelm::CGraphEdge* edge) {
    std::vector<Zelm::CPathObject*> out;
    for (Zelm::CPathObject* o = edge ? edge->data.pathObject : nullptr; o && out.size() < 64;) {
        out.push_back(o);
        const Zelm::CLinkedEdge* record = o->FindLinkedEdge(edge);
        o = record ? record->previous : nullptr;
    }
    return out;
}

inline bool IsA(const Zelm::CPathObject* o, const Zelm::CEntityClassInfo& info) {
    return o && o->GetClassInfo() == &info;
}

// A path of MoveGraph: its points and the objects holding its edges, in order, each once.
struct Route {
    bool found = false;
    float length = 0.0f; // from the start position through the points to the goal position
    std::vector<CVector3> points;
    std::vector<Zelm::CPathObject*> objects;

    bool Holds(const Zelm::CEntityClassInfo& info) const {
        for (const Zelm::CPathObject* o : objects)
            if (IsA(o, info))
                return true;
        return false;
    }
    bool Holds(const Zelm::CPathObject* object) const {
        return std::find(objects.begin(), objects.end(), object) != objects.end();
    }
    std::string Describe() const {
        std::string s = found ? "route of " + std::to_string(points.size()) + " points, " +
                                    std::to_string(length) + " m:"
                              : "no route";
        for (const Zelm::CPathObject* o : objects)
            s += std::string(" ") + (o->GetName() ? o->GetName() : "?");
        return s;
    }
};

// The route of a path buffer from `from` to `goal` (the goal is the buffer's last point when
// goal is null).
inline Route RouteOf(const Zelm::CPathBuffer& path, const CVector3& from, const CVector3* goal) {
    Route r;
    r.found = path.count > 0;
    CVector3 at = from;
    for (int32_t i = 0; i < path.count; ++i) {
        r.points.push_back(path.positions[i]);
        r.length += Distance(at, path.positions[i]);
        at = path.positions[i];
        const int32_t e = path.edgeIndices ? path.edgeIndices[i] : -1;
        Zelm::CGraphEdge* edge = e >= 0 && path.graph ? path.graph->GetEdge(e) : nullptr;
        for (Zelm::CPathObject* o : HoldersOf(edge))
            if (!r.Holds(o))
                r.objects.push_back(o);
    }
    if (goal)
        r.length += Distance(at, *goal);
    r.length += path.truncated ? path.cost : 0.0f;
    return r;
}

// A* from the vertex nearest `from` with a way out to the vertex nearest `goal` with a way in,
// on the soldier's own graph, the soldier as traverser, under the shortest-path constraint: the
// search its brain makes. The graph's own constraint and heuristic are put back after.
inline Route PlanRoute(CSoldierBrain* brain, const CVector3& from, const CVector3& goal) {
    Route r;
    Zelm::CPathFinder* finder = FinderOf(brain);
    Zelm::CSpatialGraph* graph = finder ? finder->GetGraph() : nullptr;
    if (!graph)
        return r;
    Zelm::CConstraintShortestPath constraint;
    Zelm::CHeuristicEuclidianDistance heuristic;
    Zelm::CConstraint* savedConstraint = graph->constraint;
    Zelm::CHeuristic* savedHeuristic = graph->heuristic;
    graph->constraint = &constraint;
    graph->heuristic = &heuristic;
    Zelm::CPathBuffer path;
    Zelm::CGraphVertex* start = Zelm::FindNearestVertex(graph, from, true, false);
    Zelm::CGraphVertex* end = Zelm::FindNearestVertex(graph, goal, false, true);
    if (start && end && path.Resize(1024) &&
        Zelm::AstarSearch(graph, &path, start, end, brain->GetEntity())) {
        path.graph = graph;
        r = RouteOf(path, from, &goal);
    }
    graph->constraint = savedConstraint;
    graph->heuristic = savedHeuristic;
    return r;
}

// The longest the objects of a route can hold a soldier up, in seconds: a laser a whole cycle
// of its beams and the off time, a lift a whole round of its platform and the ride, a bumper
// its flight, a jump helper its turn and flight.
inline float ObjectWaits(const Route& r) {
    float waits = 0.0f;
    for (const Zelm::CPathObject* o : r.objects) {
        if (IsA(o, CLaserPathObject::s_classInfo)) {
            const auto* laser = static_cast<const CLaserPathObject*>(o);
            float cycle = 0.0f;
            for (const CLaserBeam* b : {laser->GetFirstBeam(), laser->GetSecondBeam()})
                if (b)
                    cycle = std::max(cycle, b->timeOn + b->timeOff);
            waits += 2.0f * cycle + CLaserPathObject::kOffTime;
        } else if (IsA(o, CLiftPathObject::s_classInfo)) {
            const CLift* lift = static_cast<const CLift*>(o->GetUserData());
            const float travel = lift ? lift->travelLength / CLift::kSpeed : 0.0f;
            const float round = lift ? lift->waitAtP1 + lift->waitAtP2 + 2.0f * travel : 0.0f;
            waits += round + travel + CLift::kWait;
        } else if (IsA(o, CBumperPathObject::s_classInfo)) {
            waits += CBumperPathObject::kFlight;
        } else if (IsA(o, CJumpPathObject::s_classInfo)) {
            waits += CJumpPathObject::kTurn + CJumpPathObject::kFlight;
        }
    }
    return waits;
}

// 2 x length / speed, and the objects' waits: a soldier that takes longer is stuck.
inline float TimeBound(const Route& r, float speed) {
    return (speed > 0.0f ? 2.0f * r.length / speed : 1e9f) + ObjectWaits(r);
}

// A timed step of a scenario: its name, the frame it began at and the most it may take, in
// seconds; where the bound comes from a route, the goal and the route.
struct Leg {
    std::string name;
    long start = 0;
    double bound = 0.0;
    CVector3 goal;
    Route route;

    Leg() = default;
    Leg(const std::string& what, long frame, double seconds)
        : name(what), start(frame), bound(seconds) {}

    void Begin(long frame, const std::string& what, double seconds) {
        name = what;
        start = frame;
        bound = seconds;
    }
    double Elapsed(long frame) const { return (frame - start) * double(DemoRun::kFrameTime); }
    bool Over(long frame) const { return Elapsed(frame) > bound; }
};

// Edges of MoveGraph crossing the vertical plane x = planeX at a z in [z0, z1].
inline std::vector<Zelm::CGraphEdge*> EdgesAcross(Zelm::CSpatialGraph* graph, float planeX,
                                                  float z0, float z1) {
    std::vector<Zelm::CGraphEdge*> out;
    for (int32_t i = 0; graph && i <= graph->GetHighestEdgeIndex(); ++i) {
        Zelm::CGraphEdge* e = graph->GetEdge(i);
        if (!e || !e->source || !e->target)
            continue;
        const CVector3& a = e->source->data.position;
        const CVector3& b = e->target->data.position;
        if ((a.x - planeX) * (b.x - planeX) >= 0.0f)
            continue;
        const float t = (planeX - a.x) / (b.x - a.x);
        const float z = a.z + t * (b.z - a.z);
        if (z >= z0 && z <= z1)
            out.push_back(e);
    }
    return out;
}

// The crate room's partition Q (x = -4) is open between z 15.5 and 18: without that opening the
// only ways east through it are its two crate gates.
inline int CloseOpeningBesideTheCrateGates(Zelm::CSpatialGraph* graph) {
    int n = 0;
    for (Zelm::CGraphEdge* e : EdgesAcross(graph, -4.0f, 15.0f, 18.5f)) {
        e->data.disabled = 1;
        ++n;
    }
    if (graph)
        graph->NotifyEdgesChanged();
    return n;
}

// The object's edges disabled: no soldier plans over them any more.
inline int CloseEdgesOf(const Zelm::CPathObject* object) {
    int n = 0;
    for (uint32_t k = 0; object && k < object->GetLinkedCount(); ++k) {
        Zelm::CGraphEdge* edge = object->GetLinkedEdge(k)->edge;
        edge->data.disabled = 1;
        if (Zelm::CSpatialGraph* graph = object->GetLinkedEdge(k)->graph)
            graph->NotifyEdgesChanged();
        ++n;
    }
    return n;
}

// Every path object whose user is the entity.
inline std::vector<std::string> ObjectsUsedBy(const Zelm::CEntity* soldier) {
    std::vector<std::string> out;
    auto scan = [&](auto& list) {
        for (int i = 0; i < list.count; ++i)
            if (list.items[i]->GetUser() == soldier)
                out.push_back(list.items[i]->GetName() ? list.items[i]->GetName() : "?");
    };
    scan(CBridgePathObject::s_list);
    scan(CBumperPathObject::s_list);
    scan(CDoorPathObject::s_list);
    scan(CJumpPathObject::s_list);
    scan(CLaserPathObject::s_list);
    scan(CLiftPathObject::s_list);
    scan(CTeleporterPathObject::s_list);
    return out;
}

// The soldier's own path (its path finder's) while it is valid.
inline Route OwnRoute(const CSoldierBrain* brain) {
    Zelm::CPathFinder* finder = FinderOf(brain);
    if (!finder || !finder->IsPathValid() || !brain->GetEntity())
        return Route{};
    Route r = RouteOf(finder->GetPath(), brain->GetEntity()->GetPosition(), nullptr);
    return r;
}

// Frames in a row, up to the last one looked at, in which both beams of the laser were off.
class BeamWatch {
public:
    explicit BeamWatch(const CLaserPathObject* laser) : m_laser(laser) {}
    void Look() { m_offFrames = m_laser && !m_laser->BeamsOn() ? m_offFrames + 1 : 0; }
    long OffFrames() const { return m_offFrames; }

private:
    const CLaserPathObject* m_laser;
    long m_offFrames = 0;
};

// The draw of a text by the framework's font at (x, y) with height h among the frame's draws:
// its vertices are those the text toolkit makes for that text there.
inline bool TextDrawn(const char* text, float x, float y, float h) {
    CGameFont* font = Framework().font;
    int w = 0, hh = 0;
    GetRasterSize(&w, &hh);
    if (!font || !font->font || font->font->textures.empty())
        return false;
    Engine::TextPlacement p;
    p.x = x * float(w) - 0.5f;
    p.y = (1.0f - y) * float(hh) - 0.5f;
    p.pixelHeight = h * float(hh);
    std::vector<Engine::Im2DVertex> expected;
    Engine::BuildTextVertices(*font->font, text, p, 0, &expected);
    if (expected.empty())
        return false;
    for (const Engine::RecordedCall* call : Engine::GetRecordingDevice()->Draws()) {
        if (call->kind != Engine::RecordedCall::Draw2D ||
            call->vertices2D.size() != expected.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < expected.size() && same; ++i)
            same = std::fabs(call->vertices2D[i].x - expected[i].x) < 0.01f &&
                   std::fabs(call->vertices2D[i].y - expected[i].y) < 0.01f &&
                   call->vertices2D[i].u == expected[i].u && call->vertices2D[i].v == expected[i].v;
        if (same)
            return true;
    }
    return false;
}

// The demo run with its drawing on the engine's recording device instead of GL: every drawing
// and click-handling call of the demo runs as before, the GPU work (llvmpipe here, some 7 ms a
// frame) is left out. The calls of each frame are there for the hook to look at, and forgotten
// after it.
class Scenario : public DemoRun {
protected:
    // The camera's flight over the level ends after some 1.8 s in the first-person view, which
    // holds the pointer at the middle of the screen: the 'c' key moves the camera on to the
    // follow view, where the pointer reaches the panels again.
    void PointerBack(long frame) {
        Key(frame, SDLK_c, true);
        Key(frame + 1, SDLK_c, false);
    }

    // The leg's bound from this frame on: the time it has taken so far and the time bound of the
    // route the soldier's brain would plan from where it stands to its target at the soldier's
    // speed. False where there is no such route.
    bool BoundByRoute(Leg& leg, long frame, int soldier) {
        CSoldierBrain* brain = Brain(soldier);
        CCharacter* character = SoldierCharacter(soldier);
        if (!brain || !brain->GetEntity() || !character)
            return false;
        leg.goal = brain->GetTarget();
        leg.route = PlanRoute(brain, brain->GetEntity()->GetPosition(), leg.goal);
        leg.bound = leg.Elapsed(frame) + TimeBound(leg.route, character->GetMoveSpeed());
        std::printf("frame %ld %s to %s: %s, bound %.1f s\n", frame, leg.name.c_str(),
                    Text(leg.goal).c_str(), leg.route.Describe().c_str(), leg.bound);
        return leg.route.found;
    }
    // True once the brain, sent to the physics area's point, has reached it and turned to the
    // area's other point; the soldier must then stand within 1 of the point.
    static bool TurnedAtPhysicsArea(const CSoldierBrain* brain, const CVector3& point,
                                    const CVector3& at) {
        if (brain->GetTarget() == point ||
            !(brain->GetSavedTarget() == CSoldierBrain::GetAreaPoint(1, 1)))
            return false;
        EXPECT_LT(Horizontal(at, point), 1.0f);
        return true;
    }
    // True, with a failure naming the step and its goal, where BoundByRoute finds no route.
    bool RouteMissing(Leg& step, long frame, int soldier) {
        if (BoundByRoute(step, frame, soldier))
            return false;
        ADD_FAILURE() << step.name << ": no route to " << Text(step.goal);
        return true;
    }
    // True, with a failure naming the step and where the soldier stands in which state, once
    // the step has taken longer than its bound.
    static bool StepOverran(const Leg& step, long frame, const char* soldier, const CVector3& at,
                            int32_t state) {
        if (!step.Over(frame))
            return false;
        ADD_FAILURE() << step.name << " took more than " << step.bound << " s; the " << soldier
                      << " stands at " << Text(at) << " in state " << state;
        return true;
    }
    // A leg of the soldier to its brain's target, begun at this frame, bound by its route.
    Leg StartLeg(long frame, int soldier, const std::string& name = "the leg") {
        Leg leg;
        leg.name = name;
        leg.start = frame;
        BoundByRoute(leg, frame, soldier);
        return leg;
    }

    void RunRecorded() {
        At(0, [] {
            Engine::UseRecordingDevice();
            Engine::GetRecordingDevice()->Clear();
        });
        std::function<bool(long)> inner = onFrame;
        onFrame = [inner](long frame) {
            const bool go = inner ? inner(frame) : true;
            Engine::GetRecordingDevice()->Clear();
            return go;
        };
        Run();
    }
};

} // namespace E2E
