// The first-edge and path-cost tables against N runs of Boost Graph's dijkstra_shortest_paths
// on random geometric graphs of 1,000, 4,000 and 8,000 vertices, on its compressed sparse row graph
// with the property maps allocated once (its strongest fair configuration) and on an
// adjacency list; and reading a path from the first-edge table against our A* per query.
// Runs are repeated and interleaved; prints the fastest times, their ratios and each table's
// memory.
#include "BenchGraphs.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathCostData.h"

#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Zelm;
using namespace Bench;

namespace {

// One graph size: the same random edge list as three graphs, two tables over our graph, and the
// paths to ask for. It owns all five raw pointers, so copying is deleted: a copy would free them
// twice. Geometric fills it, and each benchmark only borrows the pointer, so it must outlive the
// run.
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
        delete csr;
    }

    std::string name;
    int n = 0;
    CSpatialGraph* ours = nullptr;
    BoostGraph* boost = nullptr;
    CsrGraph* csr = nullptr;
    // Holds paths only after Compute. TablesAgree calls Compute on both tables before any
    // benchmark is registered, and BM_GetPath relies on that.
    CAstarData* first = nullptr;
    CPathCostData* cost = nullptr;
    // Start and goal vertex indices, shared by BM_GetPath and BM_Astar so that both answer the
    // same questions.
    std::vector<std::pair<int, int>> queries;
};

// n points in a square whose side keeps about eight neighbours within the radius, joined
// both ways to every neighbour within the radius.
Problem* Geometric(int n, unsigned seed) {
    auto* p = new Problem;
    p->name = std::to_string(n);
    p->n = n;
    const float radius = 10.0f;
    // Solves n * pi * radius^2 / side^2 = 8 for the side. With n = 1000 that is sqrt(39270), about
    // 198; with n = 4000 the side doubles to about 396, so the density stays the same. Points near
    // the border have fewer neighbours.
    const float side = std::sqrt(float(n) * 3.14159f * radius * radius / 8.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, side);
    EdgeList graph;
    for (int i = 0; i < n; ++i)
        graph.points.push_back(CVector3(u(rng), 0.0f, u(rng)));
    // Tests every ordered pair, so Link(i, j) adds one direction and the visit to (j, i) adds the
    // other. At n = 8000 that is 64 million tests, all outside the timed loops. The i != j test
    // keeps out self-loops.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j &&
                EdgeList::Distance(graph.points[size_t(i)], graph.points[size_t(j)]) <= radius)
                graph.Link(i, j);
    // All three graphs are filled from one edge list, and the code then uses the same integer for
    // a vertex in each of them. The point order must therefore survive every conversion, or
    // TablesAgree would compare different vertices.
    p->ours = new CSpatialGraph;
    AddToGraph(graph, *p->ours);
    p->boost = new BoostGraph(size_t(n));
    AddToGraph(graph, *p->boost);
    p->csr = MakeCsrGraph(graph);
    p->queries = RandomQueries(rng, n, 1000);
    p->first = new CAstarData(p->ours);
    p->cost = new CPathCostData(p->ours);
    return p;
}

// Dijkstra's output for one source on the adjacency list. The two vectors are allocated once and
// reused, but no colour map is passed, so Boost makes its own for each call. CsrRows supplies that
// one too.
struct BoostRows {
    explicit BoostRows(size_t n) : predecessors(n), distances(n) {}
    // Boost first sets every distance to the largest float and every predecessor to the vertex
    // itself, so nothing has to be cleared between sources. A vertex that s cannot reach keeps the
    // largest float.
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

struct CsrRows {
    explicit CsrRows(size_t n) : predecessors(n), distances(n), colors(n) {}
    void Run(const CsrGraph& g, int s) {
        auto index = boost::get(boost::vertex_index, g);
        // The weights are read from the edge bundle, so they are passed explicitly; without a
        // weight map Boost would look for its built-in edge weight property.
        boost::dijkstra_shortest_paths(
            g, CsrVertex(s),
            boost::predecessor_map(boost::make_iterator_property_map(predecessors.begin(), index))
                .distance_map(boost::make_iterator_property_map(distances.begin(), index))
                .color_map(boost::make_iterator_property_map(colors.begin(), index))
                .weight_map(boost::get(&CsrWeight::weight, g)));
    }
    std::vector<CsrVertex> predecessors;
    std::vector<float> distances;
    // Boost's visited marks. They are reset to white at the start of each run, so one vector
    // serves all sources.
    std::vector<boost::default_color_type> colors;
};

struct OurAstar {
    // Above the 8,000 vertices of the largest graph, which is the most a path without repeats can
    // visit.
    OurAstar() { buffer.Resize(8192); }
    bool Run(const Problem& p, int s, int t) {
        // The graph only borrows these two for the search. They are cleared again below because
        // this object dies at the end of BM_Astar while the graph lives on.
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
    // One iteration runs every source, n searches in all, to cover the same all-pairs work as one
    // Compute of a table. The rows are allocated before the loop and stay out of the time.
    for (auto _ : state)
        for (int s = 0; s < p->n; ++s) {
            rows.Run(*p->boost, s);
            benchmark::DoNotOptimize(rows.distances.data());
        }
}

void BM_CsrDijkstraRows(benchmark::State& state, Problem* p) {
    CsrRows rows(size_t(p->n));
    for (auto _ : state)
        for (int s = 0; s < p->n; ++s) {
            rows.Run(*p->csr, s);
            benchmark::DoNotOptimize(rows.distances.data());
        }
}

void BM_GetPath(benchmark::State& state, Problem* p) {
    CPathBuffer buffer;
    buffer.Resize(8192);
    // One iteration answers the whole query list, so the reported time is for the list and not for
    // one path.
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
    // Besides the check, this fills the tables that BM_GetPath reads later.
    if (!p.first->Compute() || !p.cost->Compute())
        return false;
    BoostRows rows(size_t(p.n));
    CsrRows csr(size_t(p.n));
    CPathBuffer buffer;
    buffer.Resize(8192);
    // A sample of sources, each against all targets: for n = 1000 the sources are 0, 37, ... 999,
    // which makes 28.
    for (int s = 0; s < p.n; s += 37) {
        rows.Run(*p.boost, s);
        csr.Run(*p.csr, s);
        for (int t = 0; t < p.n; ++t) {
            float a = csr.distances[size_t(t)], b = rows.distances[size_t(t)];
            // The two Boost runs must agree first, as the rest compares with only one of them. The
            // tolerance is 0.001 plus 0.1% of the distance, so at b = 99 a gap of 0.1 passes. Two
            // unreachable entries are equal and pass at once.
            if (a != b && std::fabs(a - b) > 1e-3f * (1.0f + b))
                return false;
        }
        for (int t = 0; t < p.n; ++t) {
            // A random graph may fall into separate parts, so GetPath has to fail exactly where
            // Boost found no way.
            bool reachable = rows.distances[size_t(t)] < std::numeric_limits<float>::max();
            if (p.first->GetPath(s, t, buffer) != reachable)
                return false;
            if (!reachable)
                continue;
            float length = 0.0f;
            // Edge k leads from path vertex k to k + 1, so a path of count vertices has count - 1
            // edges and the last slot is not read. Lengths are compared rather than vertices,
            // since two different paths can be equally short.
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
    std::vector<Problem*> problems = {Geometric(1000, 1), Geometric(4000, 2), Geometric(8000, 3)};
    // Matches the vertex count of the largest graph and must come before the first A* search.
    AstarAllocatePools(8000);
    // Everything built is freed again, so that a run under the sanitizers reports no leak.
    auto release = [&problems] {
        for (Problem* p : problems)
            delete p;
        problems.clear();
        AstarFreePools();
    };
    // All sizes are checked before anything is registered, so one disagreement ends the program
    // with no timings printed.
    for (Problem* p : problems) {
        std::printf("N = %s: %d edges\n", p->name.c_str(), p->ours->GetEdgeCount());
        if (!TablesAgree(*p)) {
            std::fprintf(stderr, "N = %s: the tables disagree with Boost\n", p->name.c_str());
            release();
            return 1;
        }
    }
    for (Problem* p : problems) {
        // A fixed count replaces the library's own search for one, since a single iteration
        // already covers all pairs: four for 1,000 vertices, one for the larger graphs.
        const int iterations = p->n > 2000 ? 1 : 4;
        auto tables = [&](const std::string& name, auto fn) {
            benchmark::RegisterBenchmark((name + "/" + p->name).c_str(), fn, p)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(iterations)
                ->Repetitions(3)
                ->ComputeStatistics("min", Fastest)
                ->ReportAggregatesOnly(true);
        };
        // These names, with "/" and the size added, are the keys that reporter.Time looks up
        // below; change both together.
        tables("first-edge table", BM_FirstEdgeTable);
        tables("path-cost table", BM_PathCostTable);
        tables("csr N x dijkstra", BM_CsrDijkstraRows);
        tables("adjlist N x dijkstra", BM_BoostDijkstraRows);
        for (auto [name, fn] :
             {std::pair{"GetPath x1000", BM_GetPath}, std::pair{"A* x1000", BM_Astar}})
            benchmark::RegisterBenchmark((std::string(name) + "/" + p->name).c_str(), fn, p)
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(5)
                ->ComputeStatistics("min", Fastest)
                ->ReportAggregatesOnly(true);
    }
    // Repetitions interleaved, so that ours and Boost's see the same machine load.
    TimesReporter reporter;
    RunInterleaved(argc, argv, &reporter);

    std::printf("\nfastest of the interleaved runs\n%-6s %11s %10s %10s %12s %8s %8s %9s %13s "
                "%10s %7s %11s %10s\n",
                "N", "first (ms)", "cost (ms)", "csr (ms)", "adjlist (ms)", "first/c", "cost/c",
                "first/adj", "GetPath (us)", "A* (us)", "A*/Get", "first (MB)", "cost (MB)");
    for (Problem* p : problems) {
        double first = reporter.Time("first-edge table/" + p->name);
        double cost = reporter.Time("path-cost table/" + p->name);
        double csr = reporter.Time("csr N x dijkstra/" + p->name);
        double adj = reporter.Time("adjlist N x dijkstra/" + p->name);
        double get = reporter.Time("GetPath x1000/" + p->name);
        double astar = reporter.Time("A* x1000/" + p->name);
        if (first > 0 && cost > 0 && csr > 0 && adj > 0 && get > 0 && astar > 0)
            std::printf("%-6s %11.1f %10.1f %10.1f %12.1f %8.3f %8.3f %9.3f %13.1f %10.1f %7.1f "
                        "%11.2f %10.2f\n",
                        p->name.c_str(), first, cost, csr, adj, first / csr, cost / csr,
                        first / adj, get, astar, astar / get, p->first->GetMemorySize() / 1048576.0,
                        p->cost->GetMemorySize() / 1048576.0);
    }
    benchmark::Shutdown();
    // Only now, because the rows above still read names and memory sizes from the problems.
    release();
    return 0;
}
