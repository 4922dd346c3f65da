// MoveGraph against the level's geometry: every object's way points are vertices with the
// object's edges between them; every other edge is free for a standing soldier in the engine's
// swept test and has floor all along; no plain edge slips past a door or a laser, or near a pad
// that would throw or teleport a soldier passing by; the throws and jumps, the lift's travel,
// the door leaves, the plank and the crates all have their room.

#include "BureauxLevel.h"

#include "zelm/navigation/VertexSearch.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace BureauxTests;

namespace {

constexpr float kSoldierRadius = 0.4f;

float Horizontal(V3 a, V3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

V3 Pos(Zelm::CGraphVertex* v) {
    return ToV3(v->data.position);
}

// The floor under p, looked for from `above` over p down to `below` under it.
bool FloorUnder(CGameWorld* w, V3 p, float above, float below, float* y) {
    float distance = 0;
    Vec3 normal;
    const V3 from = p + V3{0, above, 0}, to = p - V3{0, below, 0};
    if (!w->RayTest(from, to, true, &distance, &normal, nullptr))
        return false;
    *y = from.y + (to.y - from.y) * distance;
    return true;
}

// Whether the segments a-b and c-d cross in x and z.
bool Cross2D(V3 a, V3 b, V3 c, V3 d) {
    auto side = [](V3 p, V3 q, V3 r) { return (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x); };
    const float d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

float SegmentDistance2D(V3 p, V3 a, V3 b) {
    const float dx = b.x - a.x, dz = b.z - a.z, len2 = dx * dx + dz * dz;
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
    t = std::fmin(1.0f, std::fmax(0.0f, t));
    return std::hypot(a.x + dx * t - p.x, a.z + dz * t - p.z);
}

// The twelve edges of a box (centre, axes scaled by the half extents) hit nothing.
bool BoxClear(CGameWorld* w, V3 c, V3 x, V3 y, V3 z) {
    for (int axis = 0; axis < 3; ++axis) {
        const V3 along = axis == 0 ? x : axis == 1 ? y : z;
        const V3 u = axis == 0 ? y : axis == 1 ? z : x, v = axis == 0 ? z : axis == 1 ? x : y;
        for (float s : {1.0f, -1.0f})
            for (float t : {1.0f, -1.0f}) {
                const V3 p = c + u * s + v * t;
                if (w->RayTest(p - along, p + along, true, nullptr, nullptr, nullptr))
                    return false;
            }
    }
    // and the four diagonals through the centre
    for (float s : {1.0f, -1.0f})
        for (float t : {1.0f, -1.0f})
            if (w->RayTest(c - x - y * s - z * t, c + x + y * s + z * t, true, nullptr, nullptr, nullptr))
                return false;
    return true;
}

// A character's flight as the motion controller makes it: the take-off holds the launch
// velocity for 7 frames of 1/60 s, then it falls freely. The sphere (a little under the
// soldier's radius, so that the floor it leaves is not taken for an obstacle) must touch
// nothing until it comes down to the landing floor; the landing point is returned.
bool Fly(CGameWorld* w, V3 feet, V3 velocity, float landingFloor, V3* landing, std::string* why) {
    const float dt = 1.0f / 120.0f, hold = 7.0f / 60.0f;
    V3 centre = feet + V3{0, kSoldierRadius, 0}, v = velocity;
    for (float t = 0; t < 6.0f; t += dt) {
        if (t >= hold)
            v.y -= 10.0f * dt;
        centre += v * dt;
        if (v.y < 0 && centre.y - kSoldierRadius <= landingFloor + 0.05f) {
            *landing = centre - V3{0, kSoldierRadius, 0};
            return true;
        }
        SphereTestRecord record;
        if (t > 0.08f && w->SphereTest(centre.x, centre.y, centre.z, kSoldierRadius - 0.05f, &record)) {
            *why = "the flight touches the level at " + std::to_string(centre.x) + " " +
                   std::to_string(centre.y) + " " + std::to_string(centre.z);
            return false;
        }
    }
    *why = "the flight never comes down";
    return false;
}

TEST(BureauxGraph, ObjectWayPointsAreVerticesWithTheirEdges) {
    BUREAUX_LEVEL_OR_SKIP(l);
    for (const Object& o : l.objects) {
        if (o.type == Object::Crate)
            continue;
        SCOPED_TRACE(o.Name());
        // The objects link to the vertices nearest to their points, skipping none.
        Zelm::CGraphVertex* a = Zelm::FindNearestVertex(l.graph, {o.a.x, o.a.y, o.a.z}, false, false);
        Zelm::CGraphVertex* b = Zelm::FindNearestVertex(l.graph, {o.b.x, o.b.y, o.b.z}, false, false);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_LT(Engine::Length(Pos(a) - o.a), 0.01f);
        EXPECT_LT(Engine::Length(Pos(b) - o.b), 0.01f);
        EXPECT_NE(Zelm::FindEdge(a, b), nullptr);
        if (o.twoWay)
            EXPECT_NE(Zelm::FindEdge(b, a), nullptr);
        else
            EXPECT_EQ(Zelm::FindEdge(b, a), nullptr);
    }
}

// Every edge that no object but a crate holds: a standing soldier passes along it (the swept
// test of the level container with the soldier's radius, from its centre over the floor at one
// end to its centre at the other), there is floor under it all along, it is no steeper than a
// ramp, and it goes both ways unless it enters a pad.
TEST(BureauxGraph, PlainEdgesAreWalkable) {
    BUREAUX_LEVEL_OR_SKIP(l);
    std::set<Zelm::CGraphVertex*> pads;
    for (const Object& o : l.objects)
        if (o.type == Object::Bumper || o.type == Object::Teleporter)
            pads.insert(Zelm::FindNearestVertex(l.graph, {o.a.x, o.a.y, o.a.z}, false, false));
    int plain = 0;
    for (int32_t i = 0; i <= l.graph->GetHighestEdgeIndex(); ++i) {
        if (!l.plain[size_t(i)])
            continue;
        ++plain;
        Zelm::CGraphEdge* e = l.graph->GetEdge(i);
        const V3 a = SoldierCentre(l, Pos(e->source)), b = SoldierCentre(l, Pos(e->target));
        SCOPED_TRACE("edge " + std::to_string(i) + " from " + std::to_string(a.x) + " " +
                     std::to_string(a.y) + " " + std::to_string(a.z) + " to " + std::to_string(b.x) +
                     " " + std::to_string(b.y) + " " + std::to_string(b.z));
        EXPECT_FALSE(l.level->IsSweptSegmentBlocked(a, b, kSoldierRadius, true));
        EXPECT_LE(std::fabs(a.y - b.y), 0.3f * Horizontal(a, b) + 0.05f);
        const int steps = int(std::ceil(Engine::Length(b - a) / 0.25f));
        for (int k = 0; k <= steps; ++k) {
            const V3 p = a + (b - a) * (float(k) / float(steps));
            float floor = 0;
            EXPECT_TRUE(FloorUnder(l.level, p, 0.0f, 1.3f, &floor)) << "no floor at step " << k;
        }
        if (pads.count(e->target))
            EXPECT_EQ(Zelm::FindEdge(e->target, e->source), nullptr);
        else
            EXPECT_NE(Zelm::FindEdge(e->target, e->source), nullptr) << "one way only";
    }
    EXPECT_GT(plain, 1000);
}

// The path finder starts from the nearest vertex within the graph's coverage distance that the
// host's swept test at half the soldier's width attribute (1.2) lets it reach, the vertex not
// more than 2 below or 1.5 above it: from anywhere on the graph's plain edges there is one.
TEST(BureauxGraph, SoldiersOnTheGraphFindAVertexAsThePathFinderLooks) {
    BUREAUX_LEVEL_OR_SKIP(l);
    const float coverage = l.graph->GetCoverageDistance();
    ASSERT_GT(coverage, 0.0f);
    for (int32_t i = 0; i <= l.graph->GetHighestEdgeIndex(); ++i) {
        if (!l.plain[size_t(i)])
            continue;
        Zelm::CGraphEdge* e = l.graph->GetEdge(i);
        if (e->source->index > e->target->index && Zelm::FindEdge(e->target, e->source))
            continue; // the other way of the same pair
        const V3 mid = (SoldierCentre(l, Pos(e->source)) + SoldierCentre(l, Pos(e->target))) * 0.5f;
        std::vector<std::pair<float, V3>> near;
        for (int32_t j = 0; j <= l.graph->GetHighestVertexIndex(); ++j) {
            const V3 v = Pos(l.graph->GetVertex(j));
            const float d = Engine::Length(v - mid);
            if (d < coverage && mid.y - v.y <= 2.0f && v.y - mid.y <= 1.5f)
                near.push_back({d, v});
        }
        std::sort(near.begin(), near.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        bool found = false;
        for (size_t k = 0; k < near.size() && !found; ++k)
            found = !l.level->IsSweptSegmentBlocked(mid, near[k].second, 0.6f, false);
        EXPECT_TRUE(found) << "edge " << i << " at " << mid.x << " " << mid.y << " " << mid.z;
    }
}

// A plain edge through a doorway or across a laser would let every soldier pass it as if it
// were not there.
TEST(BureauxGraph, NoPlainEdgePassesADoorOrALaser) {
    BUREAUX_LEVEL_OR_SKIP(l);
    struct Barrier {
        V3 a, b;
        float low, high;
        std::string what;
    };
    std::vector<Barrier> barriers;
    for (const Element& e : l.config) {
        if (e.name == "Door") {
            const V3 p = e.Point(0, "p");
            const float w = e.F(3, "width"), h = e.F(4, "height");
            const V3 along = e.F(6, "axis") == 0.0f ? V3{0, 0, 2 * w + 0.02f} : V3{2 * w + 0.02f, 0, 0};
            barriers.push_back({p - along, p + along, p.y - h / 2, p.y + 1.5f * h, "a door"});
        }
        if (e.name == "LaserBeam") {
            const V3 p1 = e.Point(0, "p1"), p2 = e.Point(3, "p2");
            barriers.push_back({p1, p2, std::fmin(p1.y, p2.y) - 2.0f, std::fmax(p1.y, p2.y) + 0.5f, "a laser"});
        }
    }
    ASSERT_GE(barriers.size(), 4u);
    for (int32_t i = 0; i <= l.graph->GetHighestEdgeIndex(); ++i) {
        if (!l.plain[size_t(i)])
            continue;
        Zelm::CGraphEdge* e = l.graph->GetEdge(i);
        const V3 a = Pos(e->source), b = Pos(e->target);
        for (const Barrier& r : barriers)
            EXPECT_FALSE(Cross2D(a, b, r.a, r.b) && a.y + 1.0f > r.low && a.y < r.high)
                << "edge " << i << " crosses " << r.what;
    }
}

// A bumper throws whatever comes within 2.0 of its pad and a teleporter moves whatever comes
// within 1.0: only the way in to the pad comes that near, and no plain edge leaves it.
TEST(BureauxGraph, OnlyTheWayInComesNearAPad) {
    BUREAUX_LEVEL_OR_SKIP(l);
    for (const Object& o : l.objects) {
        if (o.type != Object::Bumper && o.type != Object::Teleporter)
            continue;
        SCOPED_TRACE(o.Name());
        const float reach = (o.type == Object::Bumper ? 2.0f : 1.0f) + kSoldierRadius;
        Zelm::CGraphVertex* pad = Zelm::FindNearestVertex(l.graph, {o.a.x, o.a.y, o.a.z}, false, false);
        ASSERT_NE(pad, nullptr);
        for (int32_t i = 0; i <= l.graph->GetHighestVertexIndex(); ++i) {
            Zelm::CGraphVertex* v = l.graph->GetVertex(i);
            if (v != pad && std::fabs(Pos(v).y - o.a.y) < 1.5f) {
                EXPECT_GE(Horizontal(Pos(v), o.a), reach) << "vertex " << i;
            }
        }
        for (int32_t i = 0; i <= l.graph->GetHighestEdgeIndex(); ++i) {
            Zelm::CGraphEdge* e = l.graph->GetEdge(i);
            if (!l.plain[size_t(i)])
                continue;
            EXPECT_NE(e->source, pad) << "edge " << i << " leaves the pad";
            if (e->target != pad && std::fabs(Pos(e->source).y - o.a.y) < 1.5f) {
                EXPECT_GE(SegmentDistance2D(o.a, Pos(e->source), Pos(e->target)), reach) << "edge " << i;
            }
        }
    }
}

// The bumper's throw from where its way in meets the bumper's reach, and the jump helper's jump
// from its pad or from as far short of it as the jump may start, fly clear and land by B.
TEST(BureauxGraph, ThrowsAndJumpsFlyClearAndLandByTheirEnd) {
    BUREAUX_LEVEL_OR_SKIP(l);
    for (const Object& o : l.objects) {
        if (o.type != Object::Bumper && o.type != Object::JumpHelper)
            continue;
        SCOPED_TRACE(o.Name());
        Zelm::CGraphVertex* pad = Zelm::FindNearestVertex(l.graph, {o.a.x, o.a.y, o.a.z}, false, false);
        ASSERT_NE(pad, nullptr);
        const float landingFloor = FloorBelow(l, o.b);
        std::vector<std::pair<V3, V3>> launches; // feet, velocity
        if (o.type == Object::Bumper) {
            for (int32_t k = 0; k < pad->GetInEdgeCount(); ++k) {
                const V3 from = Pos(pad->GetInEdge(k)->source);
                const V3 d = Engine::Normalize(V3{from.x - o.a.x, 0, from.z - o.a.z});
                const V3 at = o.a + d * 1.99f;
                launches.push_back({{at.x, FloorBelow(l, at), at.z}, V3{-6.0f, 12.0f, 0.0f}});
            }
        } else {
            const V3 d = Engine::Normalize(V3{o.b.x - o.a.x, 0, o.b.z - o.a.z});
            for (float back : {0.0f, 0.79f}) {
                const V3 at = o.a - d * back;
                launches.push_back({{at.x, FloorBelow(l, at), at.z}, V3{2 * d.x, 8.0f, 2 * d.z}});
            }
        }
        ASSERT_FALSE(launches.empty());
        for (auto [feet, velocity] : launches) {
            V3 landing;
            std::string why;
            ASSERT_TRUE(Fly(l.level, feet, velocity, landingFloor, &landing, &why)) << why;
            EXPECT_LT(Horizontal(landing, o.b), o.type == Object::Bumper ? 2.5f : 1.5f);
            float floor = 0;
            ASSERT_TRUE(FloorUnder(l.level, landing, 0.5f, 1.0f, &floor));
            EXPECT_NEAR(floor, landingFloor, 0.05f);
        }
    }
}

// The lift's platform (2 x 0.2 x 2) rides from p1 to p2 without touching the level, and at each
// stop its top is level with the floor under the way point beside it.
TEST(BureauxGraph, LiftRidesClearBetweenItsFloors) {
    BUREAUX_LEVEL_OR_SKIP(l);
    int lifts = 0;
    for (const Element& e : l.config) {
        if (e.name != "Lift")
            continue;
        ++lifts;
        const V3 p1 = e.Point(0, "p1"), p2 = e.Point(3, "p2"), pw1 = e.Point(6, "pw1"), pw2 = e.Point(9, "pw2");
        for (int s = 0; s <= 16; ++s) {
            const V3 c = p1 + (p2 - p1) * (float(s) / 16.0f);
            EXPECT_TRUE(BoxClear(l.level, c, {0.97f, 0, 0}, {0, 0.07f, 0}, {0, 0, 0.97f})) << "at step " << s;
        }
        EXPECT_NEAR(p1.y + 0.1f, FloorBelow(l, pw1), 0.05f);
        EXPECT_NEAR(p2.y + 0.1f, FloorBelow(l, pw2), 0.05f);
    }
    EXPECT_EQ(lifts, 1);
}

// The door leaves stand clear of the level closed and swung open either way.
TEST(BureauxGraph, DoorLeavesSwingClear) {
    BUREAUX_LEVEL_OR_SKIP(l);
    for (const Element& e : l.config) {
        if (e.name != "Door")
            continue;
        const V3 p = e.Point(0, "p");
        const float w = e.F(3, "width"), h = e.F(4, "height"), d = e.F(5, "depth");
        const bool alongZ = e.F(6, "axis") == 0.0f;
        for (float side : {1.0f, -1.0f}) {
            const V3 along = alongZ ? V3{0, 0, side} : V3{side, 0, 0};
            const V3 across = alongZ ? V3{1, 0, 0} : V3{0, 0, 1};
            const V3 centre = p + V3{0, h / 2, 0} + along * (w + 0.02f);
            const V3 hinge = p + V3{0, h / 2, 0} + along * (2 * w + 0.02f);
            const V3 up{0, h - 0.03f, 0};
            EXPECT_TRUE(BoxClear(l.level, centre, across * (d - 0.02f), up, along * (w - 0.03f))) << "closed";
            for (float swing : {1.0f, -1.0f}) {
                // Turned a quarter about the hinge: the leaf lies across the doorway's line.
                const V3 open = hinge + across * (swing * w);
                EXPECT_TRUE(BoxClear(l.level, open, across * (w - 0.03f), up, along * (d - 0.02f))) << "open";
            }
        }
    }
}

// The plank lies on the floor at both ends over a real gap, touching nothing else.
TEST(BureauxGraph, PlankSpansTheGapOnItsSupports) {
    BUREAUX_LEVEL_OR_SKIP(l);
    for (const Body& b : l.bodies) {
        if (Engine::Length(b.position - V3{4.0f, 3.2f, 0.0f}) >= 4.0f)
            continue;
        Engine::Matrix m = Engine::RotationMatrix(b.axis, b.angle);
        const V3 x = m.right * (b.half.x - 0.02f), y = m.up * (b.half.y - 0.02f), z = m.at * (b.half.z - 0.02f);
        EXPECT_TRUE(BoxClear(l.level, b.position, x, y, z));
        const float bottom = b.position.y - b.half.y;
        for (float end : {1.0f, -1.0f}) {
            float floor = 0;
            ASSERT_TRUE(FloorUnder(l.level, b.position + m.at * (end * (b.half.z - 0.3f)), 0.0f, 2.0f, &floor));
            EXPECT_NEAR(floor, bottom, 0.05f);
        }
        float floor = -100;
        FloorUnder(l.level, b.position, 0.0f, 10.0f, &floor);
        EXPECT_LT(floor, bottom - 1.0f);
    }
}

// Each crate stands on the floor clear of the walls, no vertex lies inside it, every edge that
// crosses it is one it blocks, and it blocks no more edges than its list holds (32).
TEST(BureauxGraph, CratesStandClearAndBlockTheirEdges) {
    BUREAUX_LEVEL_OR_SKIP(l);
    std::vector<int> blocked(l.objects.size(), 0);
    for (size_t i = 0; i < l.holders.size(); ++i)
        for (int id : l.holders[i])
            ++blocked[size_t(id)];
    for (size_t id = 0; id < l.objects.size(); ++id) {
        const Object& o = l.objects[id];
        if (o.type != Object::Crate)
            continue;
        SCOPED_TRACE(o.Name());
        const Body& b = l.bodies[l.crateBodies[size_t(o.index)]];
        const V3 c = b.position;
        EXPECT_TRUE(BoxClear(l.level, c, {0.97f, 0, 0}, {0, 0.97f, 0}, {0, 0, 0.97f}));
        float floor = 0;
        ASSERT_TRUE(FloorUnder(l.level, c, 0.0f, 1.5f, &floor));
        EXPECT_NEAR(floor, c.y - 1.0f, 0.05f);
        for (int32_t i = 0; i <= l.graph->GetHighestVertexIndex(); ++i) {
            const V3 v = Pos(l.graph->GetVertex(i));
            EXPECT_FALSE(std::fabs(v.x - c.x) < 1.0f + kSoldierRadius && std::fabs(v.z - c.z) < 1.0f + kSoldierRadius &&
                         v.y > c.y - 1.0f && v.y < c.y + 1.0f)
                << "vertex " << i << " inside";
        }
        for (int32_t i = 0; i <= l.graph->GetHighestEdgeIndex(); ++i) {
            Zelm::CGraphEdge* e = l.graph->GetEdge(i);
            const V3 a = Pos(e->source), d = Pos(e->target) - a;
            // The segment against the crate's box (slabs; the crates stand square).
            float t0 = 0, t1 = 1;
            for (int k = 0; k < 3; ++k) {
                const float p = k == 0 ? a.x - c.x : k == 1 ? a.y - c.y : a.z - c.z;
                const float q = k == 0 ? d.x : k == 1 ? d.y : d.z;
                if (std::fabs(q) < 1e-9f) {
                    if (std::fabs(p) > 1.0f)
                        t0 = 2;
                    continue;
                }
                float u = (-1.0f - p) / q, v = (1.0f - p) / q;
                if (u > v)
                    std::swap(u, v);
                t0 = std::fmax(t0, u);
                t1 = std::fmin(t1, v);
            }
            if (t0 <= t1 && l.plain[size_t(i)]) {
                bool held = false;
                for (int h : l.holders[size_t(i)])
                    held = held || h == int(id);
                EXPECT_TRUE(held) << "edge " << i << " crosses the crate unblocked";
            }
        }
        EXPECT_GT(blocked[id], 0);
        EXPECT_LE(blocked[id], 32);
    }
}

} // namespace
