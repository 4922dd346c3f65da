// Segments per second of our world query (nearest hit and any hit) against Bullet's
// btBvhTriangleMeshShape ray test and a brute-force loop over every triangle, on the same
// triangles: a small room (floor, walls, a slope, a post) and 200,000 random triangles. Every
// segment's answer is compared first. Then the cost of a few-triangle geometry, built and queried
// with and without a BVH, which sets the size below which no BVH is built.
#include "platform/engine/collision/Collision.h"
#include "platform/engine/collision/CollisionMesh.h"

#include <benchmark/benchmark.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Engine;

namespace {

// Hits are given as a fraction along it: 0 at `from`, 1 at `to`.
struct Segment {
    V3 from, to;
};

// `sectors` owns the geometries and `world` only points at them. The Bullet shape refers to the
// Bullet mesh and is declared after it, so it is destroyed first. Finish fills the world, the
// corners and the Bullet members from `sectors`, so the geometry must be complete by then.
struct Dataset {
    std::string name;
    std::vector<std::unique_ptr<Geometry>> sectors;
    World world;
    std::vector<Segment> segments;
    size_t bruteSegments = 0; // the brute force is timed on the first ones only
    std::unique_ptr<btTriangleMesh> bulletMesh;
    std::unique_ptr<btBvhTriangleMeshShape> bulletShape;
    std::vector<V3> corners; // 3 per triangle, for the brute force
    // Drops the world's pointers before the geometries behind them are destroyed.
    ~Dataset() { world.sectors.clear(); }
};

// Adds three vertices per triangle and shares none: the second triangle uses 3, 4 and 5.
void AddTriangle(Geometry* g, V3 a, V3 b, V3 c) {
    const uint32_t base = uint32_t(g->positions.size());
    g->positions.insert(g->positions.end(), {a, b, c});
    Triangle t;
    t.v[0] = base;
    t.v[1] = base + 1;
    t.v[2] = base + 2;
    g->triangles.push_back(t);
}
// A quad p, p + u, p + u + v, p + v cut into n x m cells of two triangles.
void AddGrid(Geometry* g, V3 p, V3 u, V3 v, int n, int m) {
    // Each corner is computed from its own i and j, not by adding up steps. Corner b of one cell
    // and corner a of the next come from the same expression, so neighbours meet without a gap
    // from rounding. A 10 x 10 grid makes 200 triangles.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const V3 a = p + u * (float(i) / n) + v * (float(j) / m);
            const V3 b = p + u * (float(i + 1) / n) + v * (float(j) / m);
            const V3 c = p + u * (float(i + 1) / n) + v * (float(j + 1) / m);
            const V3 d = p + u * (float(i) / n) + v * (float(j + 1) / m);
            AddTriangle(g, a, b, c);
            AddTriangle(g, a, c, d);
        }
}

void Finish(Dataset* d) {
    // 32-bit indices, as 200,000 triangles with three vertices each need 600,000 of them, more
    // than 16 bits can number; vertices have three components.
    d->bulletMesh = std::make_unique<btTriangleMesh>(true, false);
    for (auto& g : d->sectors) {
        // One pass feeds the world, the brute-force corners and Bullet, so all three ways see the
        // same triangles with the same corner order.
        d->world.sectors.push_back({g.get()});
        for (const Triangle& t : g->triangles) {
            V3 c[3];
            for (int k = 0; k < 3; ++k) {
                c[k] = g->positions[t.v[k]];
                d->corners.push_back(c[k]);
            }
            d->bulletMesh->addTriangle(btVector3(c[0].x, c[0].y, c[0].z), btVector3(c[1].x, c[1].y, c[1].z),
                                       btVector3(c[2].x, c[2].y, c[2].z), false);
        }
    }
    // The tree is built in this constructor, so it must come after the last addTriangle.
    d->bulletShape = std::make_unique<btBvhTriangleMeshShape>(d->bulletMesh.get(), true, true);
    IsWorldLineBlocked(&d->world, {0, 0, 0}, {1, 1, 1}); // builds the scene before timing
}

// A 20 x 20 room 3 high: floor, four walls, a slope and a post, about 500 triangles in two
// sectors. Segments between eye-height points, and probes straight down.
Dataset* Room() {
    auto* d = new Dataset;
    d->name = "room";
    d->sectors.push_back(std::make_unique<Geometry>());
    d->sectors.push_back(std::make_unique<Geometry>());
    Geometry* shell = d->sectors[0].get();
    Geometry* props = d->sectors[1].get();
    // The floor has 200 triangles, the four walls 60 each, the slope 32, its end 2 and the post
    // 24: 498 in all.
    AddGrid(shell, {-10, 0, -10}, {0, 0, 20}, {20, 0, 0}, 10, 10);
    AddGrid(shell, {-10, 0, -10}, {20, 0, 0}, {0, 3, 0}, 10, 3);
    AddGrid(shell, {10, 0, -10}, {0, 0, 20}, {0, 3, 0}, 10, 3);
    AddGrid(shell, {10, 0, 10}, {-20, 0, 0}, {0, 3, 0}, 10, 3);
    AddGrid(shell, {-10, 0, 10}, {0, 0, -20}, {0, 3, 0}, 10, 3);
    AddGrid(props, {2, 0, 2}, {4, 1.5f, 0}, {0, 0, 3}, 4, 4);   // the slope
    AddGrid(props, {6, 0, 2}, {0, 1.5f, 0}, {0, 0, 3}, 1, 1);   // its high end
    const V3 post{-4, 0, 3};
    const float r = 0.2f;
    AddGrid(props, post + V3{-r, 0, -r}, {2 * r, 0, 0}, {0, 3, 0}, 1, 3);
    AddGrid(props, post + V3{r, 0, -r}, {0, 0, 2 * r}, {0, 3, 0}, 1, 3);
    AddGrid(props, post + V3{r, 0, r}, {-2 * r, 0, 0}, {0, 3, 0}, 1, 3);
    AddGrid(props, post + V3{-r, 0, r}, {0, 0, -2 * r}, {0, 3, 0}, 1, 3);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> xz(-9.5f, 9.5f), eye(0.3f, 2.7f);
    for (int i = 0; i < 8000; ++i) {
        // Every fourth segment is a probe, 2,000 of the 8,000. Where nothing stands above the
        // floor, it hits at fraction 2.5 / 3 = 0.833.
        if (i % 4 == 3) {
            const float x = xz(rng), z = xz(rng);
            d->segments.push_back({{x, 2.5f, z}, {x, -0.5f, z}});
        } else {
            // Both ends lie inside the walls and above the floor, so these can hit only the slope,
            // its end or the post; many of them hit nothing, which tests the full-length walk.
            d->segments.push_back({{xz(rng), eye(rng), xz(rng)}, {xz(rng), eye(rng), xz(rng)}});
        }
    }
    // With so few triangles the brute force can afford every segment, so in this set it checks
    // them all.
    d->bruteSegments = d->segments.size();
    Finish(d);
    return d;
}

// 200,000 triangles of about a unit across, scattered in a 100-unit cube; segments of 1 to 60
// units in random directions.
Dataset* Random() {
    auto* d = new Dataset;
    d->name = "random200k";
    d->sectors.push_back(std::make_unique<Geometry>());
    Geometry* g = d->sectors[0].get();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> box(0.0f, 100.0f), off(-1.0f, 1.0f), len(1.0f, 60.0f);
    for (int i = 0; i < 200000; ++i) {
        const V3 c{box(rng), box(rng), box(rng)};
        AddTriangle(g, c + V3{off(rng), off(rng), off(rng)}, c + V3{off(rng), off(rng), off(rng)},
                    c + V3{off(rng), off(rng), off(rng)});
    }
    for (int i = 0; i < 20000; ++i) {
        const V3 from{box(rng), box(rng), box(rng)};
        // Normalized, so that the length drawn next is the segment's true length.
        const V3 dir = Normalize({off(rng), off(rng), off(rng)});
        d->segments.push_back({from, from + dir * len(rng)});
    }
    // Even 200 segments mean up to 40 million triangle tests for one pass of the brute force.
    d->bruteSegments = 200;
    Finish(d);
    return d;
}

// ---- The three ways ----------------------------------------------------------------------------

struct BulletNearest : btTriangleRaycastCallback {
    // kF_None leaves back-face filtering off, so a triangle is hit from either side.
    BulletNearest(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to, kF_None) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
        hit = true;
        return fraction; // later triangles must be nearer
    }
    bool hit = false;
};
// Bullet's walk cannot be stopped; a fraction of 0 makes every later triangle test fail at once.
struct BulletAny : btTriangleRaycastCallback {
    BulletAny(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to, kF_None) {}
    btScalar reportHit(const btVector3&, btScalar, int, int) override {
        hit = true;
        return 0;
    }
    bool hit = false;
};
btVector3 Bt(V3 v) { return btVector3(v.x, v.y, v.z); }

bool BulletNearestHit(Dataset* d, const Segment& s, float* fraction) {
    BulletNearest cb(Bt(s.from), Bt(s.to));
    // The callback's hit fraction starts at 1 and shrinks with each accepted hit, so after a miss
    // the caller gets 1.
    d->bulletShape->performRaycast(&cb, Bt(s.from), Bt(s.to));
    *fraction = float(cb.m_hitFraction);
    return cb.hit;
}
bool BulletAnyHit(Dataset* d, const Segment& s) {
    BulletAny cb(Bt(s.from), Bt(s.to));
    d->bulletShape->performRaycast(&cb, Bt(s.from), Bt(s.to));
    return cb.hit;
}
bool BruteNearest(const Dataset* d, const Segment& s, float* fraction) {
    bool hit = false;
    // Starts above the end of the segment, so that a hit at fraction 1 still counts. After a miss
    // the caller receives 2, so the return value has to be looked at first.
    float best = 2.0f;
    for (size_t i = 0; i < d->corners.size(); i += 3) {
        float f;
        if (SegmentTriangleFraction(s.from, s.to, d->corners[i], d->corners[i + 1], d->corners[i + 2], &f) &&
            f < best) {
            best = f;
            hit = true;
        }
    }
    *fraction = best;
    return hit;
}
bool BruteAny(const Dataset* d, const Segment& s) {
    // Stops at the first triangle hit, in storage order; a miss costs the full loop.
    for (size_t i = 0; i < d->corners.size(); i += 3) {
        float f;
        if (SegmentTriangleFraction(s.from, s.to, d->corners[i], d->corners[i + 1], d->corners[i + 2], &f))
            return true;
    }
    return false;
}

// How near the segment passes to a triangle's border where it crosses the triangle's plane
// (or how near the crossing is to an end): below a millimetre the ways may honestly differ.
double Closeness(const Segment& s, V3 a, V3 b, V3 c) {
    const V3 d = s.to - s.from, n = Cross(b - a, c - a);
    const double denom = Dot(n, d);
    // A segment parallel to the plane has no crossing, and a triangle without area has no normal;
    // both give a huge distance, which counts as not borderline.
    if (std::fabs(denom) < 1e-12)
        return 1e9;
    // The fraction at which the segment crosses the plane. Going from y = 2 to y = -2 across y = 0
    // gives t = 0.5, which is 2 units from either end.
    const double t = Dot(n, a - s.from) / denom;
    const double length = Length(d);
    double close = std::min(std::fabs(t) * length, std::fabs(1.0 - t) * length);
    const V3 p = s.from + d * float(t);
    const V3 corners[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        const V3 e0 = corners[k], e1 = corners[(k + 1) % 3];
        // The part of the cross product along the normal, divided by the edge's length, is the
        // distance from p to the edge's line. For an edge 2 long and a point 0.5 away the product
        // is 1, and 1 / 2 = 0.5.
        close = std::min(close, double(std::fabs(Dot(Normalize(n), Cross(e1 - e0, p - e0))) / Length(e1 - e0)));
    }
    // A crossing up to 1% beyond an end still counts, because rounding may put such a hit on
    // either side of the end.
    return (t > -0.01 && t < 1.01) ? close : 1e9;
}
bool Borderline(const Dataset* d, const Segment& s) {
    // Goes through the whole set, so SameHits asks it only about segments on which the ways
    // disagree.
    for (size_t i = 0; i < d->corners.size(); i += 3)
        if (Closeness(s, d->corners[i], d->corners[i + 1], d->corners[i + 2]) < 1e-3)
            return true;
    return false;
}

// Every segment: ours (nearest and any) against Bullet; the brute force on the ones it is timed on.
bool SameHits(Dataset* d) {
    int hits = 0, borderline = 0, wrong = 0;
    for (size_t i = 0; i < d->segments.size(); ++i) {
        const Segment& s = d->segments[i];
        SegmentHit ours;
        const bool hit = IntersectWorldLine(&d->world, s.from, s.to, &ours);
        // A value that is never computed prints as 1; that is what the brute force shows for
        // segments beyond bruteSegments.
        float bullet = 1.0f, brute = 1.0f;
        const bool bulletHit = BulletNearestHit(d, s, &bullet);
        // Each any-hit query must agree with the nearest-hit query of its own library, then the
        // two libraries with each other. Fractions are compared only on a hit, as they mean
        // nothing after a miss.
        bool agree = IsWorldLineBlocked(&d->world, s.from, s.to) == hit && BulletAnyHit(d, s) == bulletHit &&
                     bulletHit == hit && (!hit || std::fabs(bullet - ours.fraction) < 1e-4f);
        if (i < d->bruteSegments)
            agree = agree && BruteNearest(d, s, &brute) == hit && BruteAny(d, s) == hit &&
                    (!hit || std::fabs(brute - ours.fraction) < 1e-5f);
        hits += hit;
        if (agree)
            continue;
        if (Borderline(d, s)) {
            ++borderline;
            continue;
        }
        // Only the first five differences are printed, but all are counted, and a single one makes
        // the function return false.
        if (++wrong <= 5)
            std::fprintf(stderr, "%s: segment %zu: ours %d %.7f, Bullet %d %.7f, brute force %.7f\n",
                         d->name.c_str(), i, hit, hit ? ours.fraction : 1.0f, bulletHit, bullet, brute);
    }
    std::printf("%s: %zu triangles, %zu segments (%d hit), answers equal on all but %d borderline "
                "(within 1 mm of a triangle's border), %d different\n",
                d->name.c_str(), d->corners.size() / 3, d->segments.size(), hits, borderline, wrong);
    return wrong == 0;
}

// ---- Benchmarks: one iteration runs every segment of the set -----------------------------------

std::vector<Dataset*> g_data;

void BM_OursNearest(benchmark::State& state, Dataset* d) {
    for (auto _ : state)
        for (const Segment& s : d->segments) {
            SegmentHit h;
            benchmark::DoNotOptimize(IntersectWorldLine(&d->world, s.from, s.to, &h));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d->segments.size()));
}
void BM_OursAny(benchmark::State& state, Dataset* d) {
    for (auto _ : state)
        for (const Segment& s : d->segments)
            benchmark::DoNotOptimize(IsWorldLineBlocked(&d->world, s.from, s.to));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d->segments.size()));
}
void BM_BulletNearest(benchmark::State& state, Dataset* d) {
    for (auto _ : state)
        for (const Segment& s : d->segments) {
            float f;
            benchmark::DoNotOptimize(BulletNearestHit(d, s, &f));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d->segments.size()));
}
void BM_BulletAny(benchmark::State& state, Dataset* d) {
    for (auto _ : state)
        for (const Segment& s : d->segments)
            benchmark::DoNotOptimize(BulletAnyHit(d, s));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d->segments.size()));
}
void BM_BruteNearest(benchmark::State& state, Dataset* d) {
    // Only the first bruteSegments are run, and the item count below uses the same number, so the
    // rate stays per segment.
    for (auto _ : state)
        for (size_t i = 0; i < d->bruteSegments; ++i) {
            float f;
            benchmark::DoNotOptimize(BruteNearest(d, d->segments[i], &f));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d->bruteSegments));
}
void BM_BruteAny(benchmark::State& state, Dataset* d) {
    for (auto _ : state)
        for (size_t i = 0; i < d->bruteSegments; ++i)
            benchmark::DoNotOptimize(BruteAny(d, d->segments[i]));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d->bruteSegments));
}

// A few-triangle geometry: built (a dynamic collision object is rebuilt every frame) and then
// crossed by 16 segments, or only crossed (a crate's geometry stays); its triangles tested one by
// one or through a BVH.
struct Tiny {
    Geometry geometry;
    std::vector<Segment> segments;
    // Points into this object's own vectors, so a Tiny must not be copied or its geometry changed
    // once it is built.
    CollisionPart part;
    explicit Tiny(int n) {
        // The same seed for every Tiny, so the list and the BVH are measured on the same triangles
        // and segments.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < n; ++i)
            AddTriangle(&geometry, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)});
        // The ends lie in a cube twice the size of the triangles' own, so a segment may start
        // outside, cross, or miss altogether.
        for (int i = 0; i < 16; ++i)
            segments.push_back({{u(rng) * 2, u(rng) * 2, u(rng) * 2}, {u(rng) * 2, u(rng) * 2, u(rng) * 2}});
        // Taken only after the last triangle, because adding more could move the arrays it points
        // to.
        part = {geometry.positions.data(), geometry.positions.size(), geometry.triangles.data(),
                geometry.triangles.size()};
    }
    void Cross(const CollisionMesh& mesh) const {
        for (const Segment& s : segments) {
            SegmentHit h;
            benchmark::DoNotOptimize(mesh.Nearest(s.from, s.to, &h));
        }
    }
};
void BM_TinyBuilt(benchmark::State& state, bool bvh) {
    const Tiny tiny(int(state.range(0)));
    for (auto _ : state) {
        // The second argument chooses the way: 0 asks for a BVH even for one triangle, and the
        // geometry's own count keeps the plain list. Building inside the loop makes its cost part
        // of the time.
        CollisionMesh mesh({tiny.part}, bvh ? 0 : tiny.geometry.triangles.size());
        tiny.Cross(mesh);
    }
}
void BM_TinyKept(benchmark::State& state, bool bvh) {
    const Tiny tiny(int(state.range(0)));
    // Built once outside the loop, so only the 16 queries are timed.
    CollisionMesh mesh({tiny.part}, bvh ? 0 : tiny.geometry.triangles.size());
    for (auto _ : state)
        tiny.Cross(mesh);
}

class RatesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Takes plain runs and, for repeated benchmarks, the "min" aggregate. The key is the
        // registered name without arguments or repetition suffixes, which is how main looks it up.
        for (const Run& r : runs)
            if ((r.run_type == Run::RT_Iteration && r.iterations > 0) ||
                (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min"))
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime() * 1e-6; // microseconds
        ConsoleReporter::ReportRuns(runs);
    }
    // Returns 0 for a benchmark that did not run, which main takes as a reason to leave out the
    // row.
    double Seconds(const std::string& name) const {
        auto found = seconds.find(name);
        return found != seconds.end() ? found->second : 0.0;
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    g_data = {Room(), Random()};
    // Nothing is timed unless the answers agree: speeds of queries with different results would
    // not be comparable.
    for (Dataset* d : g_data)
        if (!SameHits(d))
            return 1;
    // Registered below under the name "min", which RatesReporter looks for; the two must match.
    auto min = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    for (Dataset* d : g_data)
        for (auto [label, fn] : {std::pair{"ours-nearest/", BM_OursNearest}, std::pair{"bullet-nearest/", BM_BulletNearest},
                                 std::pair{"brute-nearest/", BM_BruteNearest}, std::pair{"ours-any/", BM_OursAny},
                                 std::pair{"bullet-any/", BM_BulletAny}, std::pair{"brute-any/", BM_BruteAny}})
            benchmark::RegisterBenchmark((label + d->name).c_str(), fn, d)
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(5)
                ->ComputeStatistics("min", min)
                ->ReportAggregatesOnly(true);
    // Doubling the count from 1 to 64 shows where the BVH overtakes the list. These results appear
    // only in the console output and not in the table at the end.
    for (auto [label, fn] : {std::pair{"tiny-built", BM_TinyBuilt}, std::pair{"tiny-kept", BM_TinyKept}})
        for (auto [way, bvh] : {std::pair{"/list", false}, std::pair{"/bvh", true}})
            benchmark::RegisterBenchmark((std::string(label) + way).c_str(), fn, bvh)
                ->Unit(benchmark::kMicrosecond)
                ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

    // Repetitions interleaved, so that every way sees the same machine load.
    std::vector<char*> args(argv, argv + argc);
    // A writable array, since Initialize takes char** and a string literal is const.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program's name, ahead of the user's own options, so that a later
    // option on the command line can still override it.
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nsegments per second (fastest of 5 interleaved runs)\n%-12s %-8s %14s %14s %14s %10s %10s\n",
                "mesh", "query", "ours", "Bullet", "brute force", "/Bullet", "/brute");
    for (Dataset* d : g_data)
        for (const char* query : {"nearest", "any"}) {
            // Rebuilds the registered names, such as "ours-nearest/room".
            const std::string tail = std::string(query) + "/" + d->name;
            const double ours = reporter.Seconds("ours-" + tail), bullet = reporter.Seconds("bullet-" + tail),
                         brute = reporter.Seconds("brute-" + tail);
            if (ours <= 0 || bullet <= 0 || brute <= 0)
                continue;
            const double n = double(d->segments.size());
            // The brute force is divided by its own, smaller number of segments. If it took 0.4 s
            // for 200 and ours 0.01 s for 20,000, the rates would be 500 and 2,000,000, and the
            // last column 4000.0x.
            const double rOurs = n / ours, rBullet = n / bullet, rBrute = double(d->bruteSegments) / brute;
            std::printf("%-12s %-8s %14.0f %14.0f %14.0f %9.1fx %9.1fx\n", d->name.c_str(), query, rOurs, rBullet,
                        rBrute, rOurs / rBullet, rOurs / rBrute);
        }
    benchmark::Shutdown();
    // The registered benchmarks hold these pointers, so the sets are deleted only after the last
    // run.
    for (Dataset* d : g_data)
        delete d;
    return 0;
}
