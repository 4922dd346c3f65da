// The vertex searches on flat square-lattice graphs of 5,000, 20,000 and 80,000 vertices
// (spacing 2, edges both ways to the four neighbours, coverage 1.5 x 2, one meter 1: the
// graph of bench/pathfinder, larger): the walk over every vertex against the vertex grid,
// with Boost.Geometry's rtree (packed, nearest single point, Euclidean) as the peer for the
// nearest-vertex query. The grid runs are the library's searches as callers see them, on the
// graph's own grid. Each run answers the same 1,000 random positions over the graph's area;
// the grid's answers are checked against the walk's first. Also the cost of building a grid.
#include "zelm/navigation/VertexSearch.h"
#include "BenchGraphs.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/World.h"
#include "zelm/navigation/SpatialGraph.h"
#include "zelm/navigation/VertexGrid.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Zelm;
using namespace Bench;

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

constexpr float kSpacing = 2.0f;
constexpr int kQueries = 1000;

using Point = bg::model::point<float, 3, bg::cs::cartesian>;
using Value = std::pair<Point, int>;
using Rtree = bgi::rtree<Value, bgi::quadratic<16>>;

// One lattice size. The graph and the rtree hold the same points, and the queries are shared by
// all the searches so that their times can be compared.
struct Problem {
    std::string name;
    int columns = 0, rows = 0;
    std::unique_ptr<CSpatialGraph> graph;
    std::unique_ptr<Rtree> rtree;
    std::vector<CVector3> queries;
};

// The caller owns the result; main frees it through release.
Problem* Lattice(int columns, int rows, uint32_t seed) {
    Problem* p = new Problem;
    p->name = std::to_string(columns * rows);
    p->columns = columns;
    p->rows = rows;
    EdgeList list;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            list.points.push_back(CVector3(kSpacing * c, 0.0f, kSpacing * r));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Vertices are numbered row by row: with 100 columns, row 2 column 3 is 203, its right
            // neighbour 204 and the one in the next row 303. Each vertex links only to those two,
            // in both directions, so no edge is added twice. The bounds tests stop the last column
            // from joining the start of the next row.
            const int v = r * columns + c;
            if (c + 1 < columns) {
                list.Link(v, v + 1);
                list.Link(v + 1, v);
            }
            if (r + 1 < rows) {
                list.Link(v, v + columns);
                list.Link(v + columns, v);
            }
        }
    p->graph.reset(new CSpatialGraph);
    AddToGraph(list, *p->graph);
    std::vector<Value> values;
    for (std::size_t i = 0; i < list.points.size(); ++i) {
        const CVector3& q = list.points[i];
        // The index travels with the point, so an rtree hit names its vertex.
        values.push_back({Point(q.x, q.y, q.z), static_cast<int>(i)});
    }
    // Building from the whole range lets Boost pack the tree; inserting the points one by one
    // would give a different, usually looser one.
    p->rtree.reset(new Rtree(values.begin(), values.end()));
    std::mt19937 rng(seed);
    // Reaches half a spacing beyond the lattice on each side: 100 columns span 0 to 198, and the
    // queries -1 to 199. The heights lie up to 0.5 above the flat graph, so a query is rarely
    // exactly on a vertex.
    std::uniform_real_distribution<float> x(-1.0f, kSpacing * columns - 1.0f);
    std::uniform_real_distribution<float> y(0.0f, 0.5f);
    std::uniform_real_distribution<float> z(-1.0f, kSpacing * rows - 1.0f);
    for (int i = 0; i < kQueries; ++i)
        p->queries.push_back(CVector3(x(rng), y(rng), z(rng)));
    return p;
}

// Also leaves the graph's grid built.
bool Agree(Problem& p) {
    // Both searches get identical arguments and must return the very same vertex, so even a tie in
    // distance has to be settled alike. The rtree's answers are not compared.
    for (const CVector3& q : p.queries) {
        if (FindNearestVertex(p.graph.get(), q, true, false) !=
                ScanNearestVertex(p.graph.get(), q, true, false) ||
            FindLocallyVisibleVertex(p.graph.get(), q, nullptr, 1.0f, true, false) !=
                ScanLocallyVisibleVertex(p.graph.get(), q, nullptr, 1.0f, true, false))
            return false;
    }
    // A missing or outdated grid also counts as failure, since the grid benchmarks are meant to
    // time searches on a grid that is already built.
    return p.graph->vertexGrid && p.graph->vertexGrid->IsCurrent(*p.graph);
}

void BM_NearestWalk(benchmark::State& state, Problem* p) {
    for (auto _ : state)
        for (const CVector3& q : p->queries)
            benchmark::DoNotOptimize(ScanNearestVertex(p->graph.get(), q, true, false));
}

void BM_NearestGrid(benchmark::State& state, Problem* p) {
    for (auto _ : state)
        for (const CVector3& q : p->queries)
            benchmark::DoNotOptimize(FindNearestVertex(p->graph.get(), q, true, false));
}

void BM_NearestRtree(benchmark::State& state, Problem* p) {
    std::vector<Value> found;
    for (auto _ : state)
        for (const CVector3& q : p->queries) {
            // Clearing keeps the capacity, so after the first hit the vector needs no new memory
            // inside the timed loop.
            found.clear();
            p->rtree->query(bgi::nearest(Point(q.x, q.y, q.z), 1), std::back_inserter(found));
            benchmark::DoNotOptimize(found.data());
        }
}

void BM_VisibleWalk(benchmark::State& state, Problem* p) {
    for (auto _ : state)
        for (const CVector3& q : p->queries)
            benchmark::DoNotOptimize(
                ScanLocallyVisibleVertex(p->graph.get(), q, nullptr, 1.0f, true, false));
}

void BM_VisibleGrid(benchmark::State& state, Problem* p) {
    for (auto _ : state)
        for (const CVector3& q : p->queries)
            benchmark::DoNotOptimize(
                FindLocallyVisibleVertex(p->graph.get(), q, nullptr, 1.0f, true, false));
}

void BM_GridBuild(benchmark::State& state, Problem* p) {
    // A grid of its own, so the builds leave the graph's grid alone while the search benchmarks
    // are interleaved with them.
    CVertexGrid grid;
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.Build(*p->graph));
}

} // namespace

int main(int argc, char** argv) {
    InstallHost(OpenLevelHost(16));
    CConfigNode root;
    AddConfigNode(&root, nullptr, "MaxEntity", "4");
    AddConfigNode(&root, nullptr, "OneMeter", "1");
    AddConfigNode(&root, nullptr, "Tpf", "0");
    CAiWorld* world = CreateWorld(&root, 0);
    // No problem has been built yet, so there is nothing to release on this path.
    if (!world) {
        std::fprintf(stderr, "cannot create the world\n");
        return 1;
    }
    SetCurrentWorld(world);
    // Both sides double each time, so the vertex count grows fourfold: 5,000, 20,000, 80,000.
    // Comparing rows of the output then shows how each search scales.
    std::vector<Problem*> problems = {Lattice(100, 50, 1), Lattice(200, 100, 2),
                                      Lattice(400, 200, 3)};
    auto release = [&problems] {
        for (Problem* p : problems)
            delete p;
        problems.clear();
    };
    for (Problem* p : problems)
        if (!Agree(*p)) {
            std::fprintf(stderr, "N = %s: the grid disagrees with the walk\n", p->name.c_str());
            release();
            return 1;
        }
    // The names serve twice: with "/" and the size they register the benchmarks here and find
    // their times below, so the two places must match.
    const std::pair<const char*, void (*)(benchmark::State&, Problem*)> runs[] = {
        {"nearest walk x1000", BM_NearestWalk},   {"nearest grid x1000", BM_NearestGrid},
        {"nearest rtree x1000", BM_NearestRtree}, {"visible walk x1000", BM_VisibleWalk},
        {"visible grid x1000", BM_VisibleGrid},   {"grid build", BM_GridBuild},
    };
    for (Problem* p : problems)
        for (const auto& [name, fn] : runs)
            benchmark::RegisterBenchmark((std::string(name) + "/" + p->name).c_str(), fn, p)
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(5)
                ->ComputeStatistics("min", Fastest)
                ->ReportAggregatesOnly(true);
    // Repetitions interleaved, so that every search sees the same machine load.
    TimesReporter reporter;
    RunInterleaved(argc, argv, &reporter);

    std::printf("\nmicroseconds per query, fastest of the interleaved runs\n%-6s %13s %13s "
                "%14s %10s %13s %13s %10s %15s\n",
                "N", "nearest walk", "nearest grid", "nearest rtree", "walk/grid", "visible walk",
                "visible grid", "walk/grid", "grid build (ms)");
    for (Problem* p : problems) {
        auto per = [&](const char* name) {
            // The registered unit is microseconds for a whole pass, so dividing by the 1,000
            // queries gives the time of one: 2,500 becomes 2.5.
            return reporter.Time(std::string(name) + "/" + p->name) / kQueries;
        };
        const double nw = per("nearest walk x1000"), ng = per("nearest grid x1000");
        const double nr = per("nearest rtree x1000"), vw = per("visible walk x1000");
        const double vg = per("visible grid x1000");
        // One iteration is a single build, so it is not divided by the queries; the 1000 here
        // turns microseconds into milliseconds.
        const double build = reporter.Time("grid build/" + p->name) / 1000.0;
        // All six times must be there, or the row is skipped; this also guards the two divisions.
        // A walk/grid value above 1 means the grid is faster.
        if (nw > 0 && ng > 0 && nr > 0 && vw > 0 && vg > 0 && build > 0)
            std::printf("%-6s %13.3f %13.3f %14.3f %10.1f %13.3f %13.3f %10.1f %15.3f\n",
                        p->name.c_str(), nw, ng, nr, nw / ng, vw, vg, vw / vg, build);
    }
    benchmark::Shutdown();
    // The printed rows use the problems' names, so they are freed last.
    release();
    return 0;
}
