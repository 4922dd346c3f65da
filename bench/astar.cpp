// Our A* against Boost Graph's astar_search with the same Euclidean heuristic, on a 256 x 256
// grid with 8-neighbour edges and on a random geometric graph of 20,000 vertices; 1,000
// random queries per graph. Prints both times and their ratio.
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
    }

    std::string name;
    EdgeList graph;
    CSpatialGraph* ours = nullptr;
    BoostGraph* boost = nullptr;
    std::vector<std::pair<int, int>> queries;
};

void Build(Problem& p, unsigned seed) {
    p.ours = new CSpatialGraph;
    AddToGraph(p.graph, *p.ours);
    p.boost = new BoostGraph(p.graph.points.size());
    AddToGraph(p.graph, *p.boost);
    std::mt19937 rng(seed);
    p.queries = RandomQueries(rng, int(p.graph.points.size()), 1000);
}

Problem* Grid() {
    auto* p = new Problem;
    p->name = "grid256";
    const int n = 256;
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
    Build(*p, 1);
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
    Build(*p, 3);
    return p;
}

// ---- Boost's search, stopped at the goal

class BoostDistance : public boost::astar_heuristic<BoostGraph, float> {
public:
    BoostDistance(const std::vector<CVector3>& points, BoostVertex goal)
        : m_points(points), m_goal(goal) {}
    float operator()(BoostVertex v) const {
        return EdgeList::Distance(m_points[v], m_points[m_goal]);
    }

private:
    const std::vector<CVector3>& m_points;
    BoostVertex m_goal;
};

struct BoostSearch {
    explicit BoostSearch(size_t n) : predecessors(n), distances(n) {}
    // The cost of the path, or -1 without one.
    float Run(const Problem& p, int s, int t) {
        try {
            boost::astar_search(
                *p.boost, BoostVertex(s), BoostDistance(p.graph.points, BoostVertex(t)),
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
    for (auto [s, t] : p.queries) {
        float a = ours.Run(p, s, t), b = theirs.Run(p, s, t);
        if (std::fabs(a - b) > 1e-3f * (1.0f + std::fabs(b))) {
            std::fprintf(stderr, "%s: %d -> %d costs %g here, %g in Boost\n", p.name.c_str(), s, t,
                         double(a), double(b));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    InstallHost(OpenLevelHost(16));
    g_problems = {Grid(), Geometric()};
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
    }
    for (Problem* p : g_problems) {
        for (auto [label, fn] : {std::pair{"ours/", BM_Ours}, std::pair{"boost/", BM_Boost}})
            benchmark::RegisterBenchmark((label + p->name).c_str(), fn, p)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(9)
                ->ComputeStatistics("min",
                                    [](const std::vector<double>& v) {
                                        return *std::min_element(v.begin(), v.end());
                                    })
                ->ReportAggregatesOnly(true);
    }
    // Repetitions of ours and Boost's interleaved, so that both see the same machine load.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nfastest of 9 interleaved runs of 1,000 queries\n%-16s %14s %14s %8s\n", "graph",
                "ours (ms)", "boost (ms)", "ratio");
    for (Problem* p : g_problems) {
        double ours = reporter.Time("ours/" + p->name);
        double theirs = reporter.Time("boost/" + p->name);
        if (ours > 0 && theirs > 0)
            std::printf("%-16s %14.2f %14.2f %8.3f\n", p->name.c_str(), ours, theirs,
                        ours / theirs);
    }
    benchmark::Shutdown();
    release();
    return 0;
}
