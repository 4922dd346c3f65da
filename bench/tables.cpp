// The first-edge and path-cost tables against N runs of Boost Graph's dijkstra_shortest_paths
// on random geometric graphs of 1,000 and 4,000 vertices, and reading a path from the
// first-edge table against our A* per query. Prints the times, their ratios and each
// table's memory.
#include "BenchGraphs.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathCostData.h"

#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Zelm;
using namespace Bench;

namespace {

struct Problem {
    Problem() = default;
    Problem(const Problem&) = delete;
    Problem& operator=(const Problem&) = delete;
    // The tables go before the graph they were made for.
    ~Problem() {
        delete first;
        delete cost;
        delete ours;
        delete boost;
    }

    std::string name;
    int n = 0;
    CSpatialGraph* ours = nullptr;
    BoostGraph* boost = nullptr;
    CAstarData* first = nullptr;
    CPathCostData* cost = nullptr;
    std::vector<std::pair<int, int>> queries;
};

// n points in a square whose side keeps about eight neighbours within the radius, joined
// both ways to every neighbour within the radius.
Problem* Geometric(int n, unsigned seed) {
    auto* p = new Problem;
    p->name = std::to_string(n);
    p->n = n;
    const float radius = 10.0f;
    const float side = std::sqrt(float(n) * 3.14159f * radius * radius / 8.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, side);
    EdgeList graph;
    for (int i = 0; i < n; ++i)
        graph.points.push_back(CVector3(u(rng), 0.0f, u(rng)));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j &&
                EdgeList::Distance(graph.points[size_t(i)], graph.points[size_t(j)]) <= radius)
                graph.Link(i, j);
    p->ours = new CSpatialGraph;
    AddToGraph(graph, *p->ours);
    p->boost = new BoostGraph(size_t(n));
    AddToGraph(graph, *p->boost);
    p->queries = RandomQueries(rng, n, 1000);
    p->first = new CAstarData(p->ours);
    p->cost = new CPathCostData(p->ours);
    return p;
}

struct BoostRows {
    explicit BoostRows(size_t n) : predecessors(n), distances(n) {}
    void Run(const BoostGraph& g, int s) {
        boost::dijkstra_shortest_paths(
            g, BoostVertex(s),
            boost::predecessor_map(boost::make_iterator_property_map(
                                       predecessors.begin(), boost::get(boost::vertex_index, g)))
                .distance_map(boost::make_iterator_property_map(
                    distances.begin(), boost::get(boost::vertex_index, g))));
    }
    std::vector<BoostVertex> predecessors;
    std::vector<float> distances;
};

struct OurAstar {
    OurAstar() { buffer.Resize(8192); }
    bool Run(const Problem& p, int s, int t) {
        p.ours->constraint = &constraint;
        p.ours->heuristic = &heuristic;
        bool found =
            AstarSearch(p.ours, &buffer, p.ours->GetVertex(s), p.ours->GetVertex(t), nullptr);
        p.ours->constraint = nullptr;
        p.ours->heuristic = nullptr;
        return found;
    }
    CConstraintShortestPath constraint;
    CHeuristicEuclidianDistance heuristic;
    CPathBuffer buffer;
};

void BM_FirstEdgeTable(benchmark::State& state, Problem* p) {
    for (auto _ : state)
        benchmark::DoNotOptimize(p->first->Compute());
}

void BM_PathCostTable(benchmark::State& state, Problem* p) {
    for (auto _ : state)
        benchmark::DoNotOptimize(p->cost->Compute());
}

void BM_BoostDijkstraRows(benchmark::State& state, Problem* p) {
    BoostRows rows(size_t(p->n));
    for (auto _ : state)
        for (int s = 0; s < p->n; ++s) {
            rows.Run(*p->boost, s);
            benchmark::DoNotOptimize(rows.distances.data());
        }
}

void BM_GetPath(benchmark::State& state, Problem* p) {
    CPathBuffer buffer;
    buffer.Resize(8192);
    for (auto _ : state)
        for (auto [s, t] : p->queries)
            benchmark::DoNotOptimize(p->first->GetPath(s, t, buffer));
}

void BM_Astar(benchmark::State& state, Problem* p) {
    OurAstar search;
    for (auto _ : state)
        for (auto [s, t] : p->queries)
            benchmark::DoNotOptimize(search.Run(*p, s, t));
}

// The tables must hold Boost's shortest paths before any timing counts.
bool TablesAgree(Problem& p) {
    if (!p.first->Compute() || !p.cost->Compute())
        return false;
    BoostRows rows(size_t(p.n));
    CPathBuffer buffer;
    buffer.Resize(8192);
    for (int s = 0; s < p.n; s += 37) {
        rows.Run(*p.boost, s);
        for (int t = 0; t < p.n; ++t) {
            bool reachable = rows.distances[size_t(t)] < std::numeric_limits<float>::max();
            if (p.first->GetPath(s, t, buffer) != reachable)
                return false;
            if (!reachable)
                continue;
            float length = 0.0f;
            for (int k = 0; k + 1 < buffer.count; ++k)
                length += p.ours->GetEdge(buffer.edgeIndices[k])->data.length;
            float d = rows.distances[size_t(t)];
            if (std::fabs(length - d) > 1e-3f * (1.0f + d)) {
                std::fprintf(stderr, "%s: %d -> %d: %g here, %g in Boost\n", p.name.c_str(), s, t,
                             double(length), double(d));
                return false;
            }
            // Boost sums in its own order: one step of the byte's resolution either way.
            if (std::abs(p.cost->GetEntry(s, t) - CPathCostData::Quantize(d, p.cost->GetScale())) >
                1)
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    InstallHost(OpenLevelHost(16));
    std::vector<Problem*> problems = {Geometric(1000, 1), Geometric(4000, 2)};
    AstarAllocatePools(4000);
    // Everything built is freed again, so that a run under the sanitizers reports no leak.
    auto release = [&problems] {
        for (Problem* p : problems)
            delete p;
        problems.clear();
        AstarFreePools();
    };
    for (Problem* p : problems) {
        std::printf("N = %s: %d edges\n", p->name.c_str(), p->ours->GetEdgeCount());
        if (!TablesAgree(*p)) {
            std::fprintf(stderr, "N = %s: the tables disagree with Boost\n", p->name.c_str());
            release();
            return 1;
        }
    }
    for (Problem* p : problems) {
        const int iterations = p->n > 2000 ? 2 : 6;
        benchmark::RegisterBenchmark(("first-edge table/" + p->name).c_str(), BM_FirstEdgeTable, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark(("path-cost table/" + p->name).c_str(), BM_PathCostTable, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark(("boost N x dijkstra/" + p->name).c_str(),
                                     BM_BoostDijkstraRows, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark(("GetPath x1000/" + p->name).c_str(), BM_GetPath, p)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("A* x1000/" + p->name).c_str(), BM_Astar, p)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-6s %12s %12s %12s %9s %9s %12s %12s %8s %12s %12s\n", "N", "first (ms)",
                "cost (ms)", "boost (ms)", "first/b", "cost/b", "GetPath (us)", "A* (us)", "A*/Get",
                "first (MB)", "cost (MB)");
    for (Problem* p : problems) {
        double first = reporter.Time("first-edge table/" + p->name);
        double cost = reporter.Time("path-cost table/" + p->name);
        double boost = reporter.Time("boost N x dijkstra/" + p->name);
        double get = reporter.Time("GetPath x1000/" + p->name);
        double astar = reporter.Time("A* x1000/" + p->name);
        if (first > 0 && cost > 0 && boost > 0 && get > 0 && astar > 0)
            std::printf("%-6s %12.1f %12.1f %12.1f %9.3f %9.3f %12.1f %12.1f %8.1f %12.2f %12.2f\n",
                        p->name.c_str(), first, cost, boost, first / boost, cost / boost, get,
                        astar, astar / get, p->first->GetMemorySize() / 1048576.0,
                        p->cost->GetMemorySize() / 1048576.0);
    }
    benchmark::Shutdown();
    release();
    return 0;
}
