/*
 * Builds the graph that soldiers plan their paths on, and writes it out as bytes and as text.
 * BuildMoveGraph hands one Builder the world, the blockers and an empty graph. The Builder adds
 * authored points, fills the walkable rectangles with grid points, links what a soldier can walk
 * between, adds the objects' edges, and finally drops what no start can reach. Later stages use
 * indices and counts from earlier ones, so their order matters. GraphBlock and GraphDump then need
 * only the finished graph.
 */
#include "tools/assetc/GenLevelGraph.h"

#include "platform/engine/collision/Collision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <queue>
#include <set>

namespace Assetc {
namespace Bureaux {

namespace {

using namespace Engine;

// Grid neighbours are at most this far apart along each axis. The diagonal of a full cell is about
// 2.83, just inside the link reach of 2.9, while two full steps in a row, 4.0, are outside it.
constexpr float kGridSpacing = 2.0f;
constexpr float kLinkReach = 2.9f;         // horizontal reach of a plain link
constexpr float kMaxSlope = 0.3f;          // rise over run of a plain link
constexpr float kGroundStep = 0.25f;       // floor probes along a link
constexpr float kClearRadius = 0.5f;       // room round a grid vertex at a soldier's centre
constexpr float kBumperReach = 2.0f + kSoldierRadius;     // bumpers throw what comes nearer
constexpr float kTeleporterReach = 1.0f + kSoldierRadius; // teleporters move what comes nearer

float Horizontal(V3 a, V3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The nearest hit going down from `from` to `to`; false when none.
bool Probe(World* world, V3 from, V3 to, V3* point, V3* normal) {
    SegmentHit hit;
    // On a miss, point and normal keep their old contents, so callers must look at the result
    // before they read them.
    if (!IntersectWorldLine(world, from, to, &hit))
        return false;
    *point = from + (to - from) * hit.fraction;
    *normal = hit.normal;
    return true;
}

// Answers only whether something touches. The callback ends the search at the first hit and
// reports it through the flag.
bool SphereTouches(World* world, V3 centre, float radius) {
    bool hit = false;
    ForAllWorldIntersections(world, SpherePrimitive(centre, radius), StopAtFirstHitCallback, &hit);
    return hit;
}

// There is floor all along under a soldier walking between two points at its centre's height.
bool GroundAlong(World* world, V3 a, V3 b) {
    // A link of length 2 gets 8 steps and so 9 probes, both ends included. The minimum of 1 keeps
    // the division below valid when a and b coincide.
    const int steps = std::max(1, int(std::ceil(Length(b - a) / kGroundStep)));
    for (int i = 0; i <= steps; ++i) {
        const V3 p = a + (b - a) * (float(i) / float(steps));
        V3 point, normal;
        // Each probe reaches 0.4 below where the floor should be, so slopes and small dips pass,
        // while a gap or a deeper drop ends the link.
        if (!Probe(world, p, p - V3{0, kSoldierCentre + 0.4f, 0}, &point, &normal))
            return false;
    }
    return true;
}

// Distance in x and z from point p to the segment a-b.
float SegmentDistance2D(V3 p, V3 a, V3 b) {
    const float dx = b.x - a.x, dz = b.z - a.z, len2 = dx * dx + dz * dz;
    // t is how far along a-b the nearest point lies, clamped to the ends. For a = (0, 0), b = (4,
    // 0) and p = (6, 2), t is 1.5, becomes 1, and the distance is about 2.83. A segment of no
    // length counts as the point a.
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
    t = std::fmin(1.0f, std::fmax(0.0f, t));
    return std::hypot(a.x + dx * t - p.x, a.z + dz * t - p.z);
}

// The room a body takes: its box's bounds in the world, widened by a soldier's radius and some.
// A vertex is in it when a soldier standing there, feet to head, would overlap the box.
struct BodyRoom {
    V3 min, max;
    bool Holds(V3 v) const {
        // v is at a soldier's centre height, so the feet are found first and the head is 1.75
        // above them. The comparisons are strict: feet exactly on the top of a box do not count as
        // inside.
        const float feet = v.y - kSoldierCentre, head = feet + 1.75f;
        return v.x > min.x && v.x < max.x && v.z > min.z && v.z < max.z && head > min.y && feet < max.y;
    }
};

std::vector<BodyRoom> BodyRooms(const Level& level) {
    std::vector<BodyRoom> rooms;
    for (const Body& b : level.bodies) {
        V3 half;
        for (const BodyModel& m : level.models)
            if (m.name == b.model)
                half = m.half;
        const Matrix r = RotationMatrix(b.axis, b.angle);
        // The bounds start inside out, so the first corner sets both of them.
        V3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (int i = 0; i < 8; ++i) {
            // The three bits of i choose the signs, which visits all eight corners: i = 5 is
            // +right, -up, +at. For a turned box, the upright bounds of the corners are larger
            // than the box itself.
            const V3 c = b.position + r.right * (i & 1 ? half.x : -half.x) +
                         r.up * (i & 2 ? half.y : -half.y) + r.at * (i & 4 ? half.z : -half.z);
            lo = {std::fmin(lo.x, c.x), std::fmin(lo.y, c.y), std::fmin(lo.z, c.z)};
            hi = {std::fmax(hi.x, c.x), std::fmax(hi.y, c.y), std::fmax(hi.z, c.z)};
        }
        // Only x and z are widened, because Holds already compares heights from feet to head.
        const float room = kSoldierRadius + 0.02f;
        rooms.push_back({lo - V3{room, 0.0f, room}, hi + V3{room, 0.0f, room}});
    }
    return rooms;
}

// The working state of one build. The per-vertex vectors run parallel to graph->vertices and grow
// together in Vertex alone, so adding a vertex elsewhere would shift them out of step. They are
// not renumbered by Prune, which must therefore come last.
struct Builder {
    const Level& level;
    World* world;
    World* blockers;
    NavGraph* graph;
    std::string* error;

    // Per vertex: the pad it approaches (-1), and whether it is a pad entry (no plain links).
    std::vector<int> approachOf;
    std::vector<bool> isPadEntry;
    // Tells Prune which vertices must be reachable; the others may be dropped without an error.
    std::vector<bool> explicitVertex;
    std::vector<float> floorOf; // the floor under each vertex
    // The directed pairs already in the graph, so a-b and b-a count as two.
    std::set<std::pair<uint32_t, uint32_t>> edgeSet;
    std::vector<BodyRoom> bodies = BodyRooms(level);

    // Returns the index of a vertex within 1 cm if there is one, so objects that share a way point
    // share the vertex. The flag of a reused vertex does not change, which works because Build
    // adds the explicit points before the grid.
    uint32_t Vertex(V3 p, bool explicitOne) {
        for (uint32_t i = 0; i < graph->vertices.size(); ++i)
            if (Length(graph->vertices[i] - p) < 0.01f)
                return i;
        V3 point, normal;
        // Looks from slightly above the point to 1.5 below it. Without a floor there, the point's
        // own height stands in for it.
        floorOf.push_back(Probe(world, p + V3{0, 0.1f, 0}, p - V3{0, 1.5f, 0}, &point, &normal) ? point.y
                                                                                                : p.y);
        graph->vertices.push_back(p);
        approachOf.push_back(-1);
        isPadEntry.push_back(false);
        explicitVertex.push_back(explicitOne);
        return uint32_t(graph->vertices.size() - 1);
    }

    // The first kind given to a directed pair stays. Build adds plain links first, so an object's
    // edge gets in only where PlainLinkAllowed has refused the pair.
    void Edge(uint32_t a, uint32_t b, NavGraph::EdgeKind kind) {
        if (a == b || !edgeSet.insert({a, b}).second)
            return;
        graph->edges.push_back({a, b, kind});
    }

    // Where a standing soldier's centre is at the vertex.
    V3 Centre(uint32_t v) const {
        // Authored points may have any height above the floor, so the centre is measured from the
        // floor and not from the point.
        const V3 p = graph->vertices[v];
        return {p.x, floorOf[v] + kSoldierCentre, p.z};
    }

    bool Blocked(uint32_t a, uint32_t b) const {
        return SweptSegmentBlocked(world, Centre(a), Centre(b), kSoldierRadius) ||
               SweptSegmentBlocked(blockers, Centre(a), Centre(b), kSoldierRadius);
    }

    // A grid vertex may stand here: floor in range, flat and wide enough, room to stand, not on
    // a pad's reach or in a door's swing.
    bool GridVertex(float x, float z, const NavRect& r, V3* out) const {
        V3 point, normal;
        // The probe starts 1 above the range, so something hanging just over it is hit first and
        // then refused by the height test.
        if (!Probe(world, {x, r.ymax + 1.0f, z}, {x, r.ymin - 0.5f, z}, &point, &normal))
            return false;
        // A normal.y of 0.9 corresponds to a slope of about 26 degrees.
        if (point.y < r.ymin || point.y > r.ymax || normal.y < 0.9f)
            return false;
        // Four more probes, 0.35 out on each side, must find floor within 0.12 of the same height.
        // This keeps vertices off ledges and the edges of steps.
        for (V3 d : {V3{0.35f, 0, 0}, V3{-0.35f, 0, 0}, V3{0, 0, 0.35f}, V3{0, 0, -0.35f}}) {
            V3 p, n;
            if (!Probe(world, point + d + V3{0, 0.3f, 0}, point + d - V3{0, 0.3f, 0}, &p, &n) ||
                std::fabs(p.y - point.y) > 0.12f)
                return false;
        }
        const V3 v = point + V3{0, kSoldierCentre, 0};
        if (SphereTouches(world, v, kClearRadius))
            return false;
        for (const Pad& pad : level.pads) {
            const float reach = pad.kind == Pad::Bumper       ? kBumperReach
                                : pad.kind == Pad::Teleporter ? kTeleporterReach
                                                              : 0.0f;
            // The height test keeps a pad from clearing vertices on another storey. A jump helper
            // has reach 0 and so excludes nothing.
            if (Horizontal(v, pad.p1) < reach && std::fabs(point.y - pad.p1.y) < 1.5f)
                return false;
        }
        for (const BodyRoom& b : bodies)
            if (b.Holds(v))
                return false;
        for (const Door& d : level.doors) {
            // The kept-free area is a square round the door: a width of 1 keeps 2.3 clear each way
            // along x and z.
            const float reach = 2.0f * d.width + 0.3f;
            if (std::fabs(v.x - d.position.x) < reach && std::fabs(v.z - d.position.z) < reach &&
                std::fabs(point.y - d.position.y) < 2.0f)
                return false;
        }
        *out = v;
        return true;
    }

    bool PlainLinkAllowed(uint32_t a, uint32_t b) const {
        // Pad entries are reached through Approach edges, so that a path steps on a pad only on
        // purpose.
        if (isPadEntry[a] || isPadEntry[b])
            return false;
        const V3 pa = graph->vertices[a], pb = graph->vertices[b];
        const float h = Horizontal(pa, pb);
        // At a horizontal distance of 2, the floors may differ by 0.3 * 2 + 0.05 = 0.65. Two
        // vertices directly above each other have h = 0 and are refused before any slope is
        // considered.
        if (h <= 0.0f || h > kLinkReach || std::fabs(floorOf[a] - floorOf[b]) > kMaxSlope * h + 0.05f)
            return false;
        for (const Pad& pad : level.pads) {
            const float reach = pad.kind == Pad::Bumper       ? kBumperReach
                                : pad.kind == Pad::Teleporter ? kTeleporterReach
                                                              : 0.0f;
            // Checks the whole link, since both ends can be clear of a pad while the line between
            // them crosses it. One floor height is enough here, as the slope test has already
            // limited the difference to under 1.
            if (reach > 0 && std::fabs(floorOf[a] - pad.p1.y) < 1.5f &&
                SegmentDistance2D(pad.p1, pa, pb) < reach)
                return false;
        }
        // The ray tests come last because they cost most: up to 96 lines in each of the two
        // worlds, then the floor probes.
        return !Blocked(a, b) && GroundAlong(world, Centre(a), Centre(b));
    }

    // Returns false with *error set as soon as a stage fails, leaving the graph half built.
    bool Build() {
        // Explicit vertices: the objects' way points first, then the demo's points and the
        // authored ones.
        const uint32_t bridgeA = Vertex(BridgeA(), true), bridgeB = Vertex(BridgeB(), true);
        std::vector<std::pair<uint32_t, uint32_t>> doors, lasers, lifts;
        for (const Door& d : level.doors)
            doors.push_back({Vertex(d.pw1, true), Vertex(d.pw2, true)});
        // Several beams across one passage share pw1, and the passage should get one pair of
        // edges. A laser is skipped when an earlier one has exactly the same pw1.
        for (size_t i = 0; i < level.lasers.size(); ++i) {
            const Laser& z = level.lasers[i];
            bool second = false;
            for (size_t j = 0; j < i; ++j)
                second = second || level.lasers[j].pw1 == z.pw1;
            if (!second)
                lasers.push_back({Vertex(z.pw1, true), Vertex(z.pw2, true)});
        }
        for (const Lift& f : level.lifts)
            lifts.push_back({Vertex(f.pw1, true), Vertex(f.pw2, true)});
        std::vector<std::pair<uint32_t, uint32_t>> pads;
        // The new list has the same order as level.pads, and the code below uses one index for
        // both. Jump helpers are not marked as entries, so their first point can have plain links
        // as well.
        for (const Pad& p : level.pads) {
            pads.push_back({Vertex(p.p1, true), Vertex(p.p2, true)});
            if (p.kind != Pad::JumpHelper)
                isPadEntry[pads.back().first] = true;
        }
        for (const Level::Start& s : level.starts) {
            V3 point, normal;
            if (!Probe(world, s.p + V3{0, 0.5f, 0}, s.p - V3{0, 1.0f, 0}, &point, &normal)) {
                *error = "no floor under the start of the " + s.name;
                return false;
            }
            Vertex(point + V3{0, kSoldierCentre, 0}, true);
        }
        for (int a = 0; a < 4; ++a)
            for (int k = 0; k < 2; ++k)
                Vertex(level.areaPoints[a][k], true);
        for (int a = 0; a < 4; ++a) {
            // A reset point next to a vertex already is served by it.
            bool near = false;
            for (const V3& v : graph->vertices)
                near = near || Length(v - level.resetPoints[a]) < 0.3f;
            if (!near)
                Vertex(level.resetPoints[a], true);
        }
        // An approach point remembers the index of its pad; the edge itself waits until all
        // vertices and plain links exist.
        for (const NavPoint& p : level.navPoints) {
            const uint32_t v = Vertex(p.p, true);
            if (p.approach)
                approachOf[v] = p.padObject;
        }
        // From here on, an index below this count means an explicit vertex; the grid vertices
        // follow.
        const size_t explicitCount = graph->vertices.size();
        // The exception for i > 1 works only because the bridge's ends are the first two vertices
        // added, so nothing may be added before them.
        for (size_t i = 0; i < explicitCount; ++i)
            for (const BodyRoom& b : bodies)
                if (b.Holds(graph->vertices[i]) && i > 1) { // the bridge's ends lie on its plank
                    char text[160];
                    std::snprintf(text, sizeof text, "the point (%.2f, %.2f, %.2f) lies where a body stands",
                                  double(graph->vertices[i].x), double(graph->vertices[i].y),
                                  double(graph->vertices[i].z));
                    *error = text;
                    return false;
                }

        // The grids.
        for (const NavRect& r : level.navRects) {
            // A side of 5 divides into ceil(2.5) = 3 intervals, hence 4 points about 1.67 apart,
            // with the outer ones exactly on the rectangle's edges. The small subtraction keeps
            // rounding from turning a side of 4 into 3 intervals. A side without extent gets a
            // single row.
            const int cols = r.x1 > r.x0 ? int(std::ceil((r.x1 - r.x0) / kGridSpacing - 1e-4f)) + 1 : 1;
            const int rows = r.z1 > r.z0 ? int(std::ceil((r.z1 - r.z0) / kGridSpacing - 1e-4f)) + 1 : 1;
            for (int j = 0; j < rows; ++j)
                for (int i = 0; i < cols; ++i) {
                    const float x = cols > 1 ? r.x0 + (r.x1 - r.x0) * float(i) / float(cols - 1) : r.x0;
                    const float z = rows > 1 ? r.z0 + (r.z1 - r.z0) * float(j) / float(rows - 1) : r.z0;
                    V3 v;
                    if (!GridVertex(x, z, r, &v))
                        continue;
                    bool crowded = false;
                    const float floor = v.y - kSoldierCentre;
                    for (size_t k = 0; k < graph->vertices.size() && !crowded; ++k) {
                        // Grid points keep 1.0 from explicit vertices and 0.8 from one another,
                        // which thins out overlapping rectangles. The height test lets points on
                        // two storeys stand above each other.
                        const float room = k < explicitCount ? 1.0f : 0.8f;
                        crowded = Horizontal(graph->vertices[k], v) < room && std::fabs(floorOf[k] - floor) < 0.6f;
                    }
                    if (!crowded)
                        Vertex(v, false);
                }
        }

        // Plain links, both ways.
        const uint32_t n = uint32_t(graph->vertices.size());
        // Each pair is tested once and the answer serves both directions. No vertices are added
        // after n is taken, so the loops below can use it too.
        for (uint32_t a = 0; a < n; ++a)
            for (uint32_t b = a + 1; b < n; ++b)
                if (PlainLinkAllowed(a, b)) {
                    Edge(a, b, NavGraph::Plain);
                    Edge(b, a, NavGraph::Plain);
                }
        // The objects' edges.
        Edge(bridgeA, bridgeB, NavGraph::Bridge);
        Edge(bridgeB, bridgeA, NavGraph::Bridge);
        for (auto [a, b] : doors) {
            Edge(a, b, NavGraph::Door);
            Edge(b, a, NavGraph::Door);
        }
        for (auto [a, b] : lasers) {
            Edge(a, b, NavGraph::Laser);
            Edge(b, a, NavGraph::Laser);
        }
        for (auto [a, b] : lifts) {
            Edge(a, b, NavGraph::Lift);
            Edge(b, a, NavGraph::Lift);
        }
        // Pads work one way, from the first point to the second, so no reverse edge is added.
        for (size_t i = 0; i < pads.size(); ++i) {
            const Pad::Kind kind = level.pads[i].kind;
            Edge(pads[i].first, pads[i].second,
                 kind == Pad::Teleporter ? NavGraph::Teleporter
                 : kind == Pad::Bumper   ? NavGraph::Bumper
                                         : NavGraph::JumpHelper);
        }
        for (uint32_t v = 0; v < n; ++v)
            if (approachOf[v] >= 0) {
                const uint32_t pad = pads[size_t(approachOf[v])].first;
                // An authored approach that is blocked stops the build, unlike a plain link, which
                // would just be left out.
                if (Blocked(v, pad) || !GroundAlong(world, Centre(v), Centre(pad))) {
                    *error = "an approach point has no free way to its pad";
                    return false;
                }
                Edge(v, pad, NavGraph::Approach);
            }
        return Prune();
    }

    // Keeps the vertices that the soldiers' starts reach, renumbered in order.
    bool Prune() {
        // A breadth-first search over directed edges from all the starts together. A vertex
        // survives if at least one start leads to it.
        const uint32_t n = uint32_t(graph->vertices.size());
        std::vector<std::vector<uint32_t>> out(n);
        for (const NavGraph::Edge& e : graph->edges)
            out[e.from].push_back(e.to);
        std::vector<bool> reached(n, false);
        std::queue<uint32_t> open;
        for (const Level::Start& s : level.starts) {
            uint32_t best = 0;
            // The start's vertex is looked up by distance, since Vertex may have merged it with
            // another and Build does not keep its index.
            for (uint32_t i = 1; i < n; ++i)
                if (Length(graph->vertices[i] - s.p) < Length(graph->vertices[best] - s.p))
                    best = i;
            if (!reached[best]) {
                // Marked when queued, not when taken out, so no vertex enters the queue twice.
                reached[best] = true;
                open.push(best);
            }
        }
        while (!open.empty()) {
            const uint32_t v = open.front();
            open.pop();
            for (uint32_t w : out[v])
                if (!reached[w]) {
                    reached[w] = true;
                    open.push(w);
                }
        }
        // Maps old indices to new ones, with UINT32_MAX for dropped vertices. If 0, 2 and 3 are
        // reached out of four, they become 0, 1 and 2.
        std::vector<uint32_t> index(n, UINT32_MAX);
        std::vector<V3> kept;
        for (uint32_t i = 0; i < n; ++i) {
            if (!reached[i])
                continue;
            index[i] = uint32_t(kept.size());
            kept.push_back(graph->vertices[i]);
        }
        // Unreached grid points vanish silently, but an authored point that no start reaches is an
        // error in the level.
        for (uint32_t i = 0; i < n; ++i)
            if (!reached[i] && explicitVertex[i]) {
                char text[160];
                std::snprintf(text, sizeof text, "no way from the starts to the point (%.2f, %.2f, %.2f)",
                              double(graph->vertices[i].x), double(graph->vertices[i].y),
                              double(graph->vertices[i].z));
                *error = text;
                return false;
            }
        std::vector<NavGraph::Edge> edges;
        float longest = 0.0f;
        for (const NavGraph::Edge& e : graph->edges) {
            if (index[e.from] == UINT32_MAX || index[e.to] == UINT32_MAX)
                continue;
            edges.push_back({index[e.from], index[e.to], e.kind});
            // Uses the old indices, so it has to run before the vertices are replaced below.
            if (e.kind == NavGraph::Plain)
                longest = std::max(longest, Length(graph->vertices[e.to] - graph->vertices[e.from]));
        }
        // Directed pairs are unique, so from and then to settle the order completely and the
        // output is the same on every run.
        std::sort(edges.begin(), edges.end(), [](const NavGraph::Edge& a, const NavGraph::Edge& b) {
            return a.from != b.from ? a.from < b.from : a.to < b.to;
        });
        graph->vertices = std::move(kept);
        graph->edges = std::move(edges);
        // Half as much again as the longest plain link kept: 2.8 gives 4.2. Edges of objects, such
        // as lifts, do not count.
        graph->coverage = 1.5f * longest;
        if (graph->edges.empty()) {
            *error = "the graph has no edges";
            return false;
        }
        return true;
    }
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutF32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    // Copies the float's bits unchanged; a cast to uint32_t would convert the value instead.
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

} // namespace

const char* EdgeKindName(NavGraph::EdgeKind kind) {
    // Indexed by the enum's value, so the names must follow the order of NavGraph::EdgeKind and
    // grow with it.
    static const char* names[] = {"plain", "bridge", "door", "laser", "lift",
                                  "teleporter", "bumper", "jumphelper", "approach"};
    return names[kind];
}

bool SweptSegmentBlocked(World* world, V3 from, V3 to, float radius) {
    // Approximates a thick path by 96 lines parallel to it, on six rings of 16 that reach out to
    // the radius. The ends must differ in x or z, because side is taken from the horizontal part
    // of the direction.
    const V3 d = Normalize(to - from);
    const V3 side = Normalize(V3{d.z, 0.0f, -d.x}) * radius;
    const V3 up = Normalize(Cross(side, d)) * radius;
    for (int k = 1; k <= 6; ++k)
        for (int j = 0; j < 16; ++j) {
            // The step is a sixteenth of a full turn in radians.
            const float a = float(j) * 0.392699f;
            const V3 offset = (side * std::cos(a) + up * std::sin(a)) * (float(k) / 6.0f);
            if (IsWorldLineBlocked(world, from + offset, to + offset))
                return true;
        }
    return false;
}

bool BuildMoveGraph(const Level& level, World* world, World* blockers, NavGraph* graph,
                    std::string* error) {
    *graph = NavGraph();
    // The five empty braces stand for the members from approachOf to edgeSet. bodies is left out
    // so that its own initializer runs; one pair of braces too many would leave it empty.
    Builder builder{level, world, blockers, graph, error, {}, {}, {}, {}, {}};
    return builder.Build();
}

std::vector<uint8_t> GraphBlock(const NavGraph& graph) {
    // Edge counts are gathered first, because each vertex record carries its incoming and outgoing
    // number ahead of the edge list.
    std::vector<uint32_t> in(graph.vertices.size(), 0), out(graph.vertices.size(), 0);
    for (const NavGraph::Edge& e : graph.edges) {
        ++out[e.from];
        ++in[e.to];
    }
    std::vector<uint8_t> block;
    // Looping over a std::string writes the characters without a terminating zero.
    for (const char c : std::string("Brevaxa Spatial graph"))
        block.push_back(uint8_t(c));
    PutU32(block, 1);
    PutF32(block, graph.coverage);
    PutU32(block, uint32_t(graph.vertices.size()));
    for (size_t i = 0; i < graph.vertices.size(); ++i) {
        PutF32(block, graph.vertices[i].x);
        PutF32(block, graph.vertices[i].y);
        PutF32(block, graph.vertices[i].z);
        PutU32(block, in[i]);
        PutU32(block, out[i]);
    }
    PutU32(block, uint32_t(graph.edges.size()));
    // Only the two ends are stored. The kind of an edge appears in GraphDump alone.
    for (const NavGraph::Edge& e : graph.edges) {
        PutU32(block, e.from);
        PutU32(block, e.to);
    }
    return block;
}

std::string GraphDump(const NavGraph& graph) {
    std::string text;
    char line[160];
    std::snprintf(line, sizeof line,
                  "# MoveGraph: %zu vertices, %zu edges, coverage %.9g\n"
                  "# v index x y z | e source target kind\n",
                  graph.vertices.size(), graph.edges.size(), double(graph.coverage));
    text += line;
    for (size_t i = 0; i < graph.vertices.size(); ++i) {
        // Nine significant digits are enough to read back exactly the same float.
        std::snprintf(line, sizeof line, "v %zu %.9g %.9g %.9g\n", i, double(graph.vertices[i].x),
                      double(graph.vertices[i].y), double(graph.vertices[i].z));
        text += line;
    }
    for (const NavGraph::Edge& e : graph.edges) {
        std::snprintf(line, sizeof line, "e %u %u %s\n", e.from, e.to, EdgeKindName(e.kind));
        text += line;
    }
    return text;
}

} // namespace Bureaux
} // namespace Assetc
