// A* on a random geometric graph of 5,000 vertices with every tenth edge held by one of the
// demo's path objects (lasers, lifts, doors, teleporters and crates, all letting the Pusher
// through), against the same graph without objects: the cost of asking each edge's holder
// during the search. 500 random queries per run; the paths are checked equal first. Prints the
// times and their ratio.
#include "demo/pathobjects/PathObjects.h"
#include "BenchGraphs.h"
#include "framework/level/LevelObjects.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace Zelm;
using namespace Bench;

namespace {

// Also sizes the path buffer and the A* pools, so a path that visits every vertex once still fits.
constexpr int kVertices = 5000;
constexpr int kQueries = 500;
constexpr int kObjects = 10;

// Makes the traverser a Pusher that no crate blocks. The equality check in main rests on these
// answers: an edge refused to the soldier could force a detour and change a path's cost.
class PusherBrain : public CBrain, public ISoldierTraits {
public:
    explicit PusherBrain(CEntity* entity) : CBrain(entity, nullptr) {}
    const CBrainClassInfo* GetClassInfo() const override { return &s_classInfo; }
    int32_t GetSoldierKind() const override { return Pusher; }
    uint8_t IsCrateBlocking(const CPhysicsPathObject*) const override { return 0; }
    inline static CBrainClassInfo s_classInfo{"BenchPusherBrain", nullptr};
};

class Soldier : public CEntity {
public:
    Soldier() : CEntity("pusher", nullptr) { SetBrain(new PusherBrain(this)); }
    const CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Update() override {}
    inline static CEntityClassInfo s_classInfo{"BenchSoldier", nullptr};
};

// The graphs point at the constraint and heuristic inside the same Setup, and the path objects at
// its beam, lift, door and teleporter, so a Setup must stay at one address; Build makes it on the
// heap.
struct Setup {
    EdgeList list;
    CSpatialGraph plain, held;
    std::vector<std::pair<int, int>> queries;
    CConstraintShortestPath constraint;
    CHeuristicEuclidianDistance heuristic;
    CLaserBeam beam;
    CLift lift;
    CDoor door;
    CTeleporter teleporter;
    std::vector<CPathObject*> objects;
    Soldier soldier;
    CPathBuffer buffer;
    // Counts successful links only, and also picks the next object as heldEdges % kObjects: after
    // a refused edge the same object is offered the next tenth edge.
    int heldEdges = 0;

    // The body runs before the members are destroyed, so the objects go while the beam, lift,
    // door, teleporter and graphs they were given still exist.
    ~Setup() {
        for (CPathObject* o : objects)
            delete o;
    }
};

// The benchmark functions receive only the state, so the Setup reaches them through this pointer;
// main sets it before the first run.
Setup* g_setup = nullptr;

// The fixed seed gives the same graph on every run. At 5,000 points on 500 x 500, a circle of
// radius 13 holds about 10.6 other points, which is the usual number of neighbours away from the
// border.
void Geometric(EdgeList& list) {
    const float side = 500.0f, radius = 13.0f;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, side);
    for (int i = 0; i < kVertices; ++i)
        list.points.push_back(CVector3(u(rng), 0.0f, u(rng)));
    // int(500 / 13) + 1 = 39 cells a side. A cell is as wide as the radius, so whatever lies
    // within reach of a point is in its own cell or the eight around it.
    const int cells = int(side / radius) + 1;
    std::vector<std::vector<int>> bucket(size_t(cells * cells));
    auto cell = [&](float c) { return std::min(cells - 1, int(c / radius)); };
    for (int i = 0; i < kVertices; ++i)
        bucket[size_t(cell(list.points[size_t(i)].z) * cells + cell(list.points[size_t(i)].x))]
            .push_back(i);
    for (int i = 0; i < kVertices; ++i) {
        const int cx = cell(list.points[size_t(i)].x), cz = cell(list.points[size_t(i)].z);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = cx + dx, z = cz + dz;
                if (x < 0 || z < 0 || x >= cells || z >= cells)
                    continue;
                // A pair within the radius is met from both ends, so Link is called as (i, j) and
                // as (j, i).
                for (int j : bucket[size_t(z * cells + x)])
                    if (j != i && EdgeList::Distance(list.points[size_t(i)],
                                                     list.points[size_t(j)]) <= radius)
                        list.Link(i, j);
            }
    }
}

Setup* Build() {
    auto* s = new Setup;
    Geometric(s->list);
    // Both graphs are filled from one list, so the query vertices and the edges correspond and
    // only the held edges differ.
    AddToGraph(s->list, s->plain);
    AddToGraph(s->list, s->held);
    for (CSpatialGraph* g : {&s->plain, &s->held}) {
        g->constraint = &s->constraint;
        g->heuristic = &s->heuristic;
    }
    CConfigNode node;
    AddConfigNode(&node, nullptr, "LinkedEdgeMax", "4000");
    for (int i = 0; i < kObjects; ++i) {
        CPathObject* o = nullptr;
        // i % 5 gives two objects of each kind: 0 and 5 are lasers sharing one beam, 4 and 9 are
        // crates.
        switch (i % 5) {
        case 0:
            o = new CLaserPathObject("laser", &s->beam);
            break;
        case 1:
            o = new CLiftPathObject("lift", &s->lift);
            break;
        case 2:
            o = new CDoorPathObject("door", &s->door);
            break;
        case 3:
            o = new CTeleporterPathObject("teleporter", &s->teleporter);
            break;
        default:
            o = new CPhysicsPathObject("crate", nullptr);
            break;
        }
        if (!o || !o->Initialize(&node)) {
            std::fprintf(stderr, "cannot make the path objects\n");
            std::exit(1);
        }
        s->objects.push_back(o);
    }
    // Every tenth edge, the objects in turn.
    for (int32_t e = 0; e <= s->held.GetHighestEdgeIndex(); e += 10)
        if (s->objects[size_t(s->heldEdges % kObjects)]->LinkEdge(&s->held, s->held.GetEdge(e)))
            ++s->heldEdges;
    std::mt19937 rng(9);
    s->queries = RandomQueries(rng, kVertices, kQueries);
    s->buffer.Resize(kVertices);
    return s;
}

// Returns -1 when there is no path, so two failures compare equal while a failure in one graph
// alone shows as a difference. A path of a single position costs 0.
float Cost(CSpatialGraph& g, CPathBuffer& buffer, int a, int b, CEntity* traverser) {
    if (!AstarSearch(&g, &buffer, g.GetVertex(a), g.GetVertex(b), traverser))
        return -1.0f;
    float cost = 0.0f;
    for (int32_t i = 1; i < buffer.count; ++i)
        cost += Length(buffer.positions[i] - buffer.positions[i - 1]);
    return cost;
}

// The soldier is passed for the plain graph too, so both runs make the same call. One iteration is
// all 500 queries.
void Run(benchmark::State& state, bool withObjects) {
    Setup& s = *g_setup;
    CSpatialGraph& g = withObjects ? s.held : s.plain;
    for (auto _ : state)
        for (const auto& [a, b] : s.queries)
            benchmark::DoNotOptimize(
                AstarSearch(&g, &s.buffer, g.GetVertex(a), g.GetVertex(b), &s.soldier));
}

void BM_Plain(benchmark::State& state) {
    Run(state, false);
}
void BM_Held(benchmark::State& state) {
    Run(state, true);
}

} // namespace

int main(int argc, char** argv) {
    InstallHost(OpenLevelHost(16));
    g_setup = Build();
    // Must come before the first search, which is the Cost call below; Build itself does not
    // search.
    AstarAllocatePools(kVertices);
    std::printf("%d vertices, %d edges, %d held by %d path objects, %d queries\n",
                g_setup->plain.GetVertexCount(), g_setup->plain.GetEdgeCount(), g_setup->heldEdges,
                kObjects, kQueries);
    // The objects let the Pusher through: both graphs give paths of the same cost.
    for (const auto& [a, b] : g_setup->queries) {
        const float p = Cost(g_setup->plain, g_setup->buffer, a, b, &g_setup->soldier);
        const float h = Cost(g_setup->held, g_setup->buffer, a, b, &g_setup->soldier);
        // Costs are compared, not vertices, since two different paths may tie. The tolerance is
        // relative above 1: a cost of 300 may differ by 0.3, a cost of 0.5 by 0.001.
        if (std::fabs(p - h) > 1e-3f * std::max(1.0f, p)) {
            std::fprintf(stderr, "%d -> %d costs %g plain, %g with path objects\n", a, b, double(p),
                         double(h));
            delete g_setup;
            AstarFreePools();
            return 1;
        }
    }
    for (auto [name, fn] : {std::pair{"plain", BM_Plain}, std::pair{"held", BM_Held}})
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(9)
            ->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly(true);
    TimesReporter reporter;
    RunInterleaved(argc, argv, &reporter);
    const double plain = reporter.Time("plain"), held = reporter.Time("held");
    // Skips the summary when either time is not positive, which also keeps the division valid.
    // Plain 10 ms and held 12 ms would print a ratio of 1.200.
    if (plain > 0 && held > 0)
        std::printf("\nfastest of 9 interleaved runs of %d queries: plain %.2f ms, with path "
                    "objects %.2f ms, ratio %.3f\n",
                    kQueries, plain, held, held / plain);
    benchmark::Shutdown();
    delete g_setup;
    AstarFreePools();
    return 0;
}
