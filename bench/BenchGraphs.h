#pragma once
// What the benchmarks share: a host with plain memory and an open level, graphs given as
// points and directed edges, their copies in our spatial graph and in Boost Graph, random
// queries, a Boost visitor that stops at the goal, repetition statistics and a reporter that
// keeps the times.
#include "zelm/core/Library.h"
#include "zelm/core/Vector3.h"
#include "zelm/navigation/SpatialGraph.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace Bench {

// ---- The host

inline float NoClock(void*) {
    return 0.0f;
}
inline float NoRay(const float*, const float*, Zelm::CEntity*, int, float length, float*) {
    return length;
}
inline bool Free(const float*, const float*, Zelm::CEntity*, int) {
    return true;
}
inline bool SweptFree(const float*, const float*, float, Zelm::CEntity*, int) {
    return true;
}

// Plain memory, a clock at 0 and a level where every ray and segment is free.
inline Zelm::AiPlatformCallbacks OpenLevelHost(uint32_t maxEntities) {
    Zelm::AiPlatformCallbacks table{};
    table.maxEntities = maxEntities;
    table.allocate = std::malloc;
    table.free = std::free;
    table.allocatorChildCount = 4;
    table.clock = NoClock;
    table.rayCast = NoRay;
    table.isSegmentFree = Free;
    table.isSweptSegmentFree = SweptFree;
    return table;
}

// Starts the library on the table, or ends the program.
inline void InstallHost(const Zelm::AiPlatformCallbacks& table) {
    if (!Zelm::InstallHostInterface(&table)) {
        std::fprintf(stderr, "cannot start the library\n");
        std::exit(1);
    }
}

// ---- Graphs

// Points and directed edges, in the order both libraries get them.
struct EdgeList {
    struct Edge {
        int source, target;
        float length;
    };
    std::vector<Zelm::CVector3> points;
    std::vector<Edge> edges;

    // An edge from a to b as long as the distance between them.
    void Link(int a, int b) {
        edges.push_back({a, b, Distance(points[size_t(a)], points[size_t(b)])});
    }
    static float Distance(const Zelm::CVector3& a, const Zelm::CVector3& b) {
        return Zelm::Length(b - a);
    }
};

// Adds the points as vertices and the edges, of cost their length.
inline void AddToGraph(const EdgeList& list, Zelm::CSpatialGraph& graph) {
    graph.ReserveVertices(static_cast<int32_t>(list.points.size()));
    graph.ReserveEdges(static_cast<int32_t>(list.edges.size()));
    for (const Zelm::CVector3& point : list.points)
        graph.AddVertexAtPosition(point);
    for (const EdgeList::Edge& e : list.edges) {
        Zelm::CEdgeData data;
        data.length = data.cost = e.length;
        graph.AddEdge(data, graph.GetVertex(e.source), graph.GetVertex(e.target), -1);
    }
}

using BoostGraph =
    boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                          boost::property<boost::edge_weight_t, float>>;
using BoostVertex = boost::graph_traits<BoostGraph>::vertex_descriptor;

// The same graph in Boost, weighted by length.
inline void AddToGraph(const EdgeList& list, BoostGraph& graph) {
    for (const EdgeList::Edge& e : list.edges)
        boost::add_edge(BoostVertex(e.source), BoostVertex(e.target), e.length, graph);
}

// The same graph as Boost's compressed sparse rows: the out-edges of each vertex in one array
// with their weights beside them.
struct CsrWeight {
    float weight;
};
using CsrGraph =
    boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, CsrWeight>;
using CsrVertex = boost::graph_traits<CsrGraph>::vertex_descriptor;

inline CsrGraph* MakeCsrGraph(const EdgeList& list) {
    std::vector<std::pair<CsrVertex, CsrVertex>> edges;
    std::vector<CsrWeight> weights;
    edges.reserve(list.edges.size());
    weights.reserve(list.edges.size());
    for (const EdgeList::Edge& e : list.edges) {
        edges.push_back({CsrVertex(e.source), CsrVertex(e.target)});
        weights.push_back({e.length});
    }
    return new CsrGraph(boost::edges_are_unsorted_multi_pass, edges.begin(), edges.end(),
                        weights.begin(), list.points.size());
}

// count (source, target) pairs of vertices below n.
inline std::vector<std::pair<int, int>> RandomQueries(std::mt19937& rng, int n, int count) {
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::vector<std::pair<int, int>> queries;
    for (int i = 0; i < count; ++i)
        queries.push_back({pick(rng), pick(rng)});
    return queries;
}

// ---- Boost's A*, stopped at the goal by throwing FoundGoal

struct FoundGoal {};

class StopAtGoal : public boost::default_astar_visitor {
public:
    explicit StopAtGoal(std::size_t goal) : m_goal(goal) {}
    template <class Graph> void examine_vertex(std::size_t v, const Graph&) const {
        if (v == m_goal)
            throw FoundGoal();
    }

private:
    std::size_t m_goal;
};

// ---- Times

// Statistics over a benchmark's repetitions: the fastest and the slowest.
inline double Fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
inline double Slowest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// The console report; keeps each benchmark's adjusted real time by the name it was
// registered under (and by its full name with arguments): that of its "min" aggregate where
// one is computed, else of its last run.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if ((r.run_type == Run::RT_Iteration && r.iterations > 0) ||
                (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")) {
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
                times[r.run_name.str()] = r.GetAdjustedRealTime(); // with the arguments
            } else if (r.run_type == Run::RT_Aggregate) {
                // Other statistics under the name and the statistic's, as "name_max".
                times[r.run_name.function_name + "_" + r.aggregate_name] = r.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // 0 for a benchmark that did not run.
    double Time(const std::string& name) const {
        auto found = times.find(name);
        return found != times.end() ? found->second : 0.0;
    }
    std::map<std::string, double> times;
};

// Runs the registered benchmarks with their repetitions interleaved, so that ours and the peers
// see the same machine load; the command line's own options still apply.
inline void RunInterleaved(int argc, char** argv, benchmark::BenchmarkReporter* reporter) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(reporter);
}

} // namespace Bench
