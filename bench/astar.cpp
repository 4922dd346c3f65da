// Our A* against Boost Graph's astar_search with the same Euclidean heuristic, on square grids
// of 64 to 512 vertices a side with 8-neighbour edges and on a random geometric graph of
// 20,000 vertices; 1,000 random queries per graph (200 on the largest grid). Boost runs twice:
// on its compressed sparse row graph with every property map allocated once outside the timed
// loop (its strongest fair configuration), and on an adjacency list letting astar_search
// allocate its own maps per query. Prints the times per query and our ratio to each. Our search
// reads the graph's A* layout, made in the checks before the timed loops as Boost's compressed
// rows are; the last column is the time to remake it after a change to the graph.
#include "BenchGraphs.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Zelm;
using namespace Bench;

namespace {

// ---- The same graph in both libraries

struct Problem {
    Problem() = default;
    Problem(const Problem&) = delete;
    Problem& operator=(const Problem&) = delete;
    ~Problem() {
        delete ours;
        delete boost;
        delete csr;
    }

    std::string name;
    EdgeList graph;
    CSpatialGraph* ours = nullptr;
    BoostGraph* boost = nullptr;
    CsrGraph* csr = nullptr;
    std::vector<std::pair<int, int>> queries;
    uint64_t expansions = 0; // ours, over all queries
};

void Build(Problem& p, unsigned seed, int queries) {
    p.ours = new CSpatialGraph;
    AddToGraph(p.graph, *p.ours);
    p.boost = new BoostGraph(p.graph.points.size());
    AddToGraph(p.graph, *p.boost);
    p.csr = MakeCsrGraph(p.graph);
    std::mt19937 rng(seed);
    p.queries = RandomQueries(rng, int(p.graph.points.size()), queries);
}

Problem* Grid(int n) {
    auto* p = new Problem;
    p->name = "grid" + std::to_string(n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            p->graph.points.push_back(CVector3(float(x), 0.0f, float(y)));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int u = x + dx, v = y + dy;
                    if ((dx || dy) && u >= 0 && v >= 0 && u < n && v < n)
                        p->graph.Link(y * n + x, v * n + u);
                }
    Build(*p, unsigned(n), n > 256 ? 200 : 1000);
    return p;
}

Problem* Geometric() {
    auto* p = new Problem;
    p->name = "geometric20000";
    const int n = 20000;
    const float side = 1000.0f, radius = 13.0f;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0.0f, side);
    std::vector<CVector3>& points = p->graph.points;
    for (int i = 0; i < n; ++i) {
        const float x = u(rng), z = u(rng);
        points.push_back(CVector3(x, 0.0f, z));
    }
    const int cells = int(side / radius) + 1;
    std::vector<std::vector<int>> bucket(size_t(cells * cells));
    auto cell = [&](float c) { return std::min(cells - 1, int(c / radius)); };
    for (int i = 0; i < n; ++i)
        bucket[size_t(cell(points[size_t(i)].z) * cells + cell(points[size_t(i)].x))].push_back(i);
    for (int i = 0; i < n; ++i) {
        int cx = cell(points[size_t(i)].x), cz = cell(points[size_t(i)].z);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) {
                int x = cx + dx, z = cz + dz;
                if (x < 0 || z < 0 || x >= cells || z >= cells)
                    continue;
                for (int j : bucket[size_t(z * cells + x)])
                    if (j != i &&
                        EdgeList::Distance(points[size_t(i)], points[size_t(j)]) <= radius)
                        p->graph.Link(i, j);
            }
    }
    Build(*p, 3, 1000);
    return p;
}

// ---- Boost's search, stopped at the goal

template <class Graph> class BoostDistance : public boost::astar_heuristic<Graph, float> {
public:
    BoostDistance(const std::vector<CVector3>& points, std::size_t goal)
        : m_points(points), m_goal(goal) {}
    float operator()(std::size_t v) const {
        return EdgeList::Distance(m_points[v], m_points[m_goal]);
    }

private:
    const std::vector<CVector3>& m_points;
    std::size_t m_goal;
};

// On the compressed rows, with the distance, cost, colour and predecessor maps allocated once.
struct CsrSearch {
    explicit CsrSearch(size_t n) : predecessors(n), distances(n), costs(n), colors(n) {}
    float Run(const Problem& p, int s, int t) {
        const CsrGraph& g = *p.csr;
        auto index = boost::get(boost::vertex_index, g);
        try {
            boost::astar_search(
                g, CsrVertex(s), BoostDistance<CsrGraph>(p.graph.points, CsrVertex(t)),
                boost::predecessor_map(
                    boost::make_iterator_property_map(predecessors.begin(), index))
                    .distance_map(boost::make_iterator_property_map(distances.begin(), index))
                    .rank_map(boost::make_iterator_property_map(costs.begin(), index))
                    .color_map(boost::make_iterator_property_map(colors.begin(), index))
                    .weight_map(boost::get(&CsrWeight::weight, g))
                    .visitor(StopAtGoal(CsrVertex(t))));
        } catch (const FoundGoal&) {
            return distances[size_t(t)];
        }
        return -1.0f;
    }
    std::vector<CsrVertex> predecessors;
    std::vector<float> distances;
    std::vector<float> costs;
    std::vector<boost::default_color_type> colors;
};

struct BoostSearch {
    explicit BoostSearch(size_t n) : predecessors(n), distances(n) {}
    // The cost of the path, or -1 without one.
    float Run(const Problem& p, int s, int t) {
        try {
            boost::astar_search(
                *p.boost, BoostVertex(s), BoostDistance<BoostGraph>(p.graph.points, BoostVertex(t)),
                boost::predecessor_map(
                    boost::make_iterator_property_map(predecessors.begin(),
                                                      boost::get(boost::vertex_index, *p.boost)))
                    .distance_map(boost::make_iterator_property_map(
                        distances.begin(), boost::get(boost::vertex_index, *p.boost)))
                    .visitor(StopAtGoal(BoostVertex(t))));
        } catch (const FoundGoal&) {
            return distances[size_t(t)];
        }
        return -1.0f;
    }
    std::vector<BoostVertex> predecessors;
    std::vector<float> distances;
};

// ---- Ours

struct OurSearch {
    OurSearch() { buffer.Resize(4096); }
    float Run(const Problem& p, int s, int t) {
        p.ours->constraint = &constraint;
        p.ours->heuristic = &heuristic;
        if (!AstarSearch(p.ours, &buffer, p.ours->GetVertex(s), p.ours->GetVertex(t), nullptr))
            return -1.0f;
        return p.ours->GetVertex(t)->data.g;
    }
    // The vertices the queries expand, counted by the sliced search given all the time.
    uint64_t CountExpansions(const Problem& p) {
        p.ours->constraint = &constraint;
        p.ours->heuristic = &heuristic;
        uint32_t count = 0;
        float mean = 0.0005f, deviation = 0.0f;
        for (auto [s, t] : p.queries)
            AstarSearchTimeSliced(p.ours, &buffer, p.ours->GetVertex(s), p.ours->GetVertex(t),
                                  nullptr, count, mean, deviation, 0.2f, 1e30f, true);
        return count;
    }
    CConstraintShortestPath constraint;
    CHeuristicEuclidianDistance heuristic;
    CPathBuffer buffer;
};

std::vector<Problem*> g_problems;

void BM_Ours(benchmark::State& state, Problem* p) {
    OurSearch search;
    for (auto _ : state)
        for (auto [s, t] : p->queries)
            benchmark::DoNotOptimize(search.Run(*p, s, t));
}

// A change to the graph, then a search from a vertex to itself: the layout is remade.
void BM_Relayout(benchmark::State& state, Problem* p) {
    OurSearch search;
    for (auto _ : state) {
        p->ours->NotifyEdgesChanged();
        benchmark::DoNotOptimize(search.Run(*p, 0, 0));
    }
}

void BM_Csr(benchmark::State& state, Problem* p) {
    CsrSearch search(p->graph.points.size());
    for (auto _ : state)
        for (auto [s, t] : p->queries)
            benchmark::DoNotOptimize(search.Run(*p, s, t));
}

void BM_Boost(benchmark::State& state, Problem* p) {
    BoostSearch search(p->graph.points.size());
    for (auto _ : state)
        for (auto [s, t] : p->queries)
            benchmark::DoNotOptimize(search.Run(*p, s, t));
}

// Both searches must agree on every query's cost before any timing counts.
bool SameCosts(Problem& p) {
    OurSearch ours;
    BoostSearch theirs(p.graph.points.size());
    CsrSearch rows(p.graph.points.size());
    for (auto [s, t] : p.queries) {
        float a = ours.Run(p, s, t), b = theirs.Run(p, s, t), c = rows.Run(p, s, t);
        if (std::fabs(a - b) > 1e-3f * (1.0f + std::fabs(b)) ||
            std::fabs(a - c) > 1e-3f * (1.0f + std::fabs(c))) {
            std::fprintf(stderr, "%s: %d -> %d costs %g here, %g and %g in Boost\n", p.name.c_str(),
                         s, t, double(a), double(b), double(c));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    InstallHost(OpenLevelHost(16));
    g_problems = {Grid(64), Grid(128), Grid(256), Grid(512), Geometric()};
    int32_t largest = 0;
    for (Problem* p : g_problems) {
        largest = std::max(largest, p->ours->GetVertexCount());
        std::printf("%s: %d vertices, %d edges, %zu queries\n", p->name.c_str(),
                    p->ours->GetVertexCount(), p->ours->GetEdgeCount(), p->queries.size());
    }
    AstarAllocatePools(largest);
    // Everything built is freed again, so that a run under the sanitizers reports no leak.
    auto release = [] {
        for (Problem* p : g_problems)
            delete p;
        g_problems.clear();
        AstarFreePools();
    };
    for (Problem* p : g_problems) {
        if (!SameCosts(*p)) {
            release();
            return 1;
        }
        p->expansions = OurSearch().CountExpansions(*p);
    }
    for (Problem* p : g_problems) {
        for (auto [label, fn] :
             {std::pair{"ours/", BM_Ours}, std::pair{"csr/", BM_Csr},
              std::pair{"adjlist/", BM_Boost}, std::pair{"relayout/", BM_Relayout}})
            benchmark::RegisterBenchmark((label + p->name).c_str(), fn, p)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(9)
                ->ComputeStatistics("min", Fastest)
                ->ReportAggregatesOnly(true);
    }
    // Repetitions of ours and Boost's interleaved, so that both see the same machine load.
    TimesReporter reporter;
    RunInterleaved(argc, argv, &reporter);
    std::printf("\nfastest of 9 interleaved runs, per query\n%-16s %10s %10s %12s %9s %11s "
                "%14s %14s\n",
                "graph", "ours (us)", "csr (us)", "adjlist (us)", "ours/csr", "ours/adjl",
                "ns/expansion", "relayout (us)");
    for (Problem* p : g_problems) {
        const double perQuery = 1000.0 / double(p->queries.size()); // ms per run to us
        double ours = reporter.Time("ours/" + p->name) * perQuery;
        double csr = reporter.Time("csr/" + p->name) * perQuery;
        double adj = reporter.Time("adjlist/" + p->name) * perQuery;
        double relayout = reporter.Time("relayout/" + p->name) * 1000.0;
        if (ours > 0 && csr > 0 && adj > 0)
            std::printf("%-16s %10.2f %10.2f %12.2f %9.3f %11.3f %14.1f %14.1f\n", p->name.c_str(),
                        ours, csr, adj, ours / csr, ours / adj,
                        ours * 1e3 * double(p->queries.size()) / double(p->expansions), relayout);
    }
    benchmark::Shutdown();
    release();
    return 0;
}
