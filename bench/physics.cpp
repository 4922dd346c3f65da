// Physics steps: piles of 10, 100 and 1,000 boxes on a floor mesh, one step per iteration, with
// the cost of 1,000 against 100 printed at the end; the level container's whole step on the test
// world with as many crates (the same ratio printed), and its ray and sphere tests per call; and
// the ways of keeping up a triangle mesh of up to 128 triangles that changes every step (rebuilt
// tree, refitted tree, refitted GImpact mesh), next to the layer's own triangle-source step.

#include "tests/support/GameFolder.h"
#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/physics/PhysicsMeshes.h"
#include "framework/physics/PhysicsModels.h"
#include "platform/physics/Physics.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Engine::V3;

namespace {

// Thirty steps make one simulated second: the piles settle for one second, the level's crates for
// two.
constexpr float kFrame = 1.0f / 30.0f;

// A square floor at y = 0 with sides of 2 * half, cut along the diagonal between corners 0 and 2.
// The caller gets the world and destroys it, as ~Pile does.
Engine::World* FloorLevel(float half) {
    Engine::World* level = Engine::CreateWorld();
    Engine::Geometry* g = Engine::CreateGeometry(4, 2, 0);
    g->positions = {V3(-half, 0, -half), V3(half, 0, -half), V3(half, 0, half), V3(-half, 0, half)};
    g->triangles[0].v[0] = 0, g->triangles[0].v[1] = 1, g->triangles[0].v[2] = 2;
    g->triangles[1].v[0] = 0, g->triangles[1].v[1] = 2, g->triangles[1].v[2] = 3;
    Engine::Sector s;
    s.geometry = g;
    level->sectors.push_back(s);
    return level;
}

// The constructor does all the building and settling, so a benchmark that makes a Pile before its
// loop times nothing but steps.
struct Pile {
    explicit Pile(int n) {
        level = FloorLevel(100.0f);
        Physics::PhysicsWorldParams p;
        // Both limits equal the box count, because every box is added as active and has to stay
        // so.
        p.maxBodies = n;
        p.maxActiveBodies = n;
        world = Physics::CreatePhysicsWorld(p);
        floor = Physics::CreateVolume();
        Physics::InitWorldTriangleVolume(floor, level);
        Physics::SetVolumeFriction(floor, 10.0f);
        Physics::AddFixedVolume(world, floor);
        Physics::BodyDefinition* d = Physics::CreateBodyDefinition();
        // The definition's own volume is set up in place, so each body created from it below gets
        // the same box, friction and mass.
        Physics::Volume* v = Physics::GetBodyDefinitionVolume(d);
        Physics::InitBoxVolume(v, 0.5f, 0.5f, 0.5f);
        Physics::SetVolumeTolerance(v, 0.001f);
        Physics::SetVolumeFriction(v, 1.0f);
        Physics::SetBodyMass(d, 30.0f, 1);
        // Layers of a square footprint, a little apart so that they settle into a pile.
        const int layers = int(std::ceil(std::cbrt(double(n))));
        // For n = 100 there are ceil(4.64) = 5 layers and a side of ceil(sqrt(20)) = 5, so 25
        // boxes to a layer and four layers filled. For n = 10 it is 3 layers and a side of 2: 4, 4
        // and 2 boxes.
        const int side = int(std::ceil(std::sqrt(double(n) / layers)));
        for (int i = 0; i < n; ++i) {
            // With a side of 5, box 37 is in layer 1 at cell 12, so column 2 and row 2, and starts
            // at (2.1, 1.52, 2.1).
            const int layer = i / (side * side), cell = i % (side * side);
            Engine::Matrix m;
            m.pos = V3(float(cell % side) * 1.05f, 0.5f + float(layer) * 1.02f, float(cell / side) * 1.05f);
            Physics::Body* b = Physics::CreateBodyObject(d);
            Physics::SetBodyMatrix(b, m);
            // Kept moving: the bench measures a pile in the active set, not one at rest.
            Physics::AddPhysicsBody(Physics::GetPhysicsContext(world), b, -1,
                                    Physics::PhysicsBodyEnabled | Physics::PhysicsBodyActive);
            bodies.push_back(b);
        }
        // Released only after the last body has been created from it.
        Physics::ReleaseBodyDefinition(d);
        // One simulated second before any timing, so that the first fall onto the floor is not
        // part of the measured steps.
        for (int i = 0; i < 30; ++i)
            Physics::StepPhysicsWorld(world, kFrame);
    }
    // Goes backwards through the construction: bodies, floor volume, physics world, and last the
    // level whose triangles the floor volume was set up from.
    ~Pile() {
        for (Physics::Body* b : bodies)
            Physics::DestroyBodyObject(b);
        Physics::DestroyVolume(floor);
        Physics::DestroyPhysicsWorld(world);
        Engine::DestroyWorld(level);
    }
    Engine::World* level;
    Physics::PhysicsWorld* world;
    Physics::Volume* floor;
    std::vector<Physics::Body*> bodies;
};

void BM_BoxPileStep(benchmark::State& state) {
    Pile pile(int(state.range(0)));
    for (auto _ : state)
        Physics::StepPhysicsWorld(pile.world, kFrame);
    // Shows how many bodies were still active after the last step, so that a time can be judged
    // against the number of boxes that really moved.
    state.counters["active"] = Physics::GetActiveBodyCount(Physics::GetPhysicsContext(pile.world));
}
BENCHMARK(BM_BoxPileStep)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// ---- A small mesh that changes every step -------------------------------------------------------

// n triangles of a wavy strip; `phase` moves every vertex.
void Strip(int n, float phase, std::vector<btVector3>* vertices, std::vector<int>* indices) {
    // Clearing keeps the vectors' capacity, so after the first call with a given n no further
    // allocation is needed when the same vectors come back.
    vertices->clear();
    indices->clear();
    for (int i = 0; i < n; ++i) {
        // Triangles come in pairs along x, one in each of two rows: number 4 starts at (2, 0),
        // number 5 at (2, 1).
        const float x = float(i / 2), z = float(i % 2);
        const float y = 0.2f * std::sin(0.5f * x + phase);
        // Each triangle has three vertices of its own. The vertex count and the indices therefore
        // depend on n alone, which lets the refitting benchmarks replace positions and leave the
        // indices as they are.
        const int base = int(vertices->size());
        vertices->push_back(btVector3(x, y, z));
        vertices->push_back(btVector3(x + 1, y, z));
        vertices->push_back(btVector3(x + 1, y + 0.1f, z + 1));
        indices->insert(indices->end(), {base, base + 1, base + 2});
    }
}

// Bullet's array keeps pointers into v and idx and copies nothing, so both vectors must outlive
// the mesh and must not reallocate while it is used. They must not be empty, since v[0] is read.
// The caller owns the result.
btTriangleIndexVertexArray* MeshOver(std::vector<btVector3>& v, std::vector<int>& idx) {
    return new btTriangleIndexVertexArray(int(idx.size() / 3), idx.data(), 3 * sizeof(int),
                                          int(v.size()), &v[0][0], sizeof(btVector3));
}

// The strip alone: what the three ways below share.
void BM_MeshStripOnly(benchmark::State& state) {
    std::vector<btVector3> v;
    std::vector<int> idx;
    float phase = 0.0f;
    for (auto _ : state) {
        // The phase grows by 0.1 per iteration, so each one produces new heights. Subtract this
        // time from the results below to see the cost of the mesh alone.
        Strip(int(state.range(0)), phase += 0.1f, &v, &idx);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_MeshStripOnly)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_MeshRebuildTree(benchmark::State& state) {
    std::vector<btVector3> v;
    std::vector<int> idx;
    float phase = 0.0f;
    for (auto _ : state) {
        Strip(int(state.range(0)), phase += 0.1f, &v, &idx);
        // Made anew in each iteration, after Strip has refilled the vectors. The shape is declared
        // after the mesh it refers to, so it is destroyed first.
        std::unique_ptr<btTriangleIndexVertexArray> mesh(MeshOver(v, idx));
        // The two flags ask for a quantized tree and for building it in the constructor, which is
        // the work being timed.
        btBvhTriangleMeshShape shape(mesh.get(), true, true);
        benchmark::DoNotOptimize(&shape);
    }
}
BENCHMARK(BM_MeshRebuildTree)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_MeshRefitTree(benchmark::State& state) {
    std::vector<btVector3> v;
    std::vector<int> idx;
    Strip(int(state.range(0)), 0.0f, &v, &idx);
    std::unique_ptr<btTriangleIndexVertexArray> mesh(MeshOver(v, idx));
    btBvhTriangleMeshShape shape(mesh.get(), true, true);
    std::vector<btVector3> next;
    std::vector<int> nextIdx;
    float phase = 0.0f;
    for (auto _ : state) {
        Strip(int(state.range(0)), phase += 0.1f, &next, &nextIdx);
        // The new positions are copied into v's existing storage, because the mesh holds a pointer
        // to it. The sizes match, as n does not change.
        std::copy(next.begin(), next.end(), v.begin());
        // The box starts inside out, so the first vertex sets both corners. refitTree needs bounds
        // that enclose the moved vertices; it keeps the tree's structure and updates the node
        // boxes.
        btVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        for (const btVector3& p : v)
            lo.setMin(p), hi.setMax(p);
        shape.refitTree(lo, hi);
        benchmark::DoNotOptimize(&shape);
    }
}
BENCHMARK(BM_MeshRefitTree)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_MeshRefitGImpact(benchmark::State& state) {
    std::vector<btVector3> v;
    std::vector<int> idx;
    Strip(int(state.range(0)), 0.0f, &v, &idx);
    std::unique_ptr<btTriangleIndexVertexArray> mesh(MeshOver(v, idx));
    btGImpactMeshShape shape(mesh.get());
    // The first call builds the box set, before the loop, so that the iterations only refit it.
    shape.updateBound();
    std::vector<btVector3> next;
    std::vector<int> nextIdx;
    float phase = 0.0f;
    for (auto _ : state) {
        Strip(int(state.range(0)), phase += 0.1f, &next, &nextIdx);
        std::copy(next.begin(), next.end(), v.begin());
        // postUpdate marks the shape as changed. Without it updateBound would find nothing to do
        // and return, and the loop would time an idle call.
        shape.postUpdate();
        shape.updateBound();
        benchmark::DoNotOptimize(&shape);
    }
}
BENCHMARK(BM_MeshRefitGImpact)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

// Boxes resting on a still 128-triangle strip: what each kind of mesh costs the collision.
void MeshCollision(benchmark::State& state, bool gimpact) {
    std::vector<btVector3> v;
    std::vector<int> idx;
    Strip(128, 0.0f, &v, &idx);
    for (btVector3& p : v)
        p.setY(0.0f); // flat, so the boxes come to a steady touch
    std::unique_ptr<btTriangleIndexVertexArray> mesh(MeshOver(v, idx));
    btDefaultCollisionConfiguration configuration;
    configuration.setConvexConvexMultipointIterations();
    btCollisionDispatcher dispatcher(&configuration);
    // Bullet's default configuration has no algorithm for GImpact shapes; unless this one is
    // registered, the boxes would get no contacts with the mesh and fall through it.
    if (gimpact)
        btGImpactCollisionAlgorithm::registerAlgorithm(&dispatcher);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    std::unique_ptr<btCollisionShape> shape;
    if (gimpact) {
        auto* g = new btGImpactMeshShape(mesh.get());
        // The bounds must be current before the shape enters the world, because the broadphase
        // takes its box from them.
        g->updateBound();
        shape.reset(g);
    } else {
        shape.reset(new btBvhTriangleMeshShape(mesh.get(), true, true));
    }
    btCollisionObject ground;
    ground.setCollisionShape(shape.get());
    // A plain collision object counts as static by default. Its mask leaves out the static group,
    // so it is paired with the moving boxes only.
    world.addCollisionObject(&ground, btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    btBoxShape box(btVector3(0.4f, 0.4f, 0.4f));
    btVector3 inertia;
    box.calculateLocalInertia(1.0f, inertia);
    std::vector<std::unique_ptr<btRigidBody>> boxes;
    // The boxes are 0.8 wide and stand 1.5 apart, from x = 0.5 to 29, so they never touch one
    // another and the contacts are all with the mesh. They start with their undersides 0.05 above
    // it.
    for (int i = 0; i < 20; ++i) {
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &box, inertia);
        info.m_startWorldTransform.setOrigin(btVector3(float(i) * 1.5f + 0.5f, 0.45f, 0.5f));
        boxes.emplace_back(new btRigidBody(info));
        // Without this, resting boxes would fall asleep and the timed steps would skip the very
        // collision work being compared.
        boxes.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(boxes.back().get());
    }
    // With 0 as the maximum of substeps, Bullet advances by exactly the time given, so one call is
    // one step. These 60 steps are half a second of settling.
    for (int i = 0; i < 60; ++i)
        world.stepSimulation(1.0f / 120.0f, 0, 1.0f / 120.0f);
    for (auto _ : state)
        world.stepSimulation(1.0f / 120.0f, 0, 1.0f / 120.0f);
    // The boxes and the ground are declared after the world and so destroyed before it; they have
    // to be taken out first, or the world would be left with pointers to dead objects.
    for (auto& b : boxes)
        world.removeRigidBody(b.get());
    world.removeCollisionObject(&ground);
}
void BM_MeshCollisionTree(benchmark::State& state) { MeshCollision(state, false); }
void BM_MeshCollisionGImpact(benchmark::State& state) { MeshCollision(state, true); }
BENCHMARK(BM_MeshCollisionTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshCollisionGImpact)->Unit(benchmark::kMicrosecond);

// The layer's step with a triangle source whose 128 triangles move every step (no bodies).
struct Moving {
    int n;
    // Lives outside the callback, so the strip moves on from one call to the next.
    float phase = 0.0f;
};

// Writes at most `capacity` triangles and returns how many it wrote: 16 wanted with room for 128
// gives 16. The strip is generated in here, so its cost, including two fresh vectors per call, is
// part of the step being timed.
int MovingTriangles(Physics::Volume*, Physics::PhysicsTriangle* out, int capacity, void* user) {
    Moving* m = static_cast<Moving*>(user);
    std::vector<btVector3> v;
    std::vector<int> idx;
    Strip(std::min(m->n, capacity), m->phase += 0.1f, &v, &idx);
    for (size_t t = 0; t < idx.size() / 3; ++t)
        for (int k = 0; k < 3; ++k) {
            const btVector3& p = v[size_t(idx[t * 3 + size_t(k)])];
            out[t].vertices[k] = V3(p.x(), p.y(), p.z());
        }
    return int(idx.size() / 3);
}

void BM_LayerStepWithMovingSource(benchmark::State& state) {
    Physics::PhysicsWorld* w = Physics::CreatePhysicsWorld({});
    Moving m{int(state.range(0))};
    Physics::Volume* v = Physics::CreateVolume();
    // The volume is handed the address of m, which has to stay alive for as long as the world is
    // stepped. The capacity of 128 equals the largest argument below, so no run is cut short.
    Physics::InitTriangleSourceVolume(v, MovingTriangles, &m, 128);
    Physics::AddFixedVolume(w, v);
    for (auto _ : state)
        Physics::StepPhysicsWorld(w, kFrame);
    Physics::DestroyVolume(v);
    Physics::DestroyPhysicsWorld(w);
}
BENCHMARK(BM_LayerStepWithMovingSource)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

// ---- The level container on the test world ----------------------------------------------------

// build/bench/physics -> build/game/testworld/testworld.bsp
std::string TestWorldFile() {
    // An empty result means that the folder was not found; Level then counts as not loaded and
    // does not try to open anything.
    const std::string dir = TestSupport::GameFolder("testworld/testworld.bsp");
    return dir.empty() ? dir : dir + "/testworld/testworld.bsp";
}

// The test world in a level container, with n crates (the physics models' boxes) in columns of
// up to 10 on the clear floor by the east wall, stepped for two seconds. Resting crates leave the
// active set as a "Physics" instance's body does; moving ones are kept in it.
struct Level {
    explicit Level(int n, bool moving = false) {
        Framework().world = &world;
        // At least 1, because the ray and sphere benchmarks make a level with no crates.
        world.maxRegisteredBodies = std::max(n, 1);
        world.maxActiveBodies = std::max(n, 1);
        loaded = !TestWorldFile().empty() && world.LoadWorld(TestWorldFile().c_str(), 0);
        // A level without crates is left as loaded, with no settling steps.
        if (!loaded || n == 0)
            return;
        Physics::BodyDefinition* d = CreateBoxBody(0.2f, 0.2f, 0.2f, 30.0f, 1.0f, 0.0f);
        // Rounds up to one layer per hundred crates: 10 and 100 give one layer, 1,000 gives ten.
        // The sides are then 4, 10 and 10.
        const int layers = (n + 99) / 100;
        const int side = int(std::ceil(std::sqrt(double(n) / layers)));
        Physics::PhysicsContext* context = Physics::GetPhysicsContext(world.physicsWorld);
        for (int i = 0; i < n; ++i) {
            const int layer = i / (side * side), cell = i % (side * side);
            Physics::Body* b = Physics::CreateBodyObject(d);
            Physics::AddPhysicsBody(context, b, -1,
                                    moving ? Physics::PhysicsBodyEnabled | Physics::PhysicsBodyActive
                                           : 7u);
            // Of 1,000 crates, number 437 is in layer 4 at cell 37, so column 7 and row 3: it
            // stands at (8.14, 1.84, -0.74).
            SetBodyPosition(b, 5.2f + float(cell % side) * 0.42f, 0.2f + float(layer) * 0.41f,
                            -2.0f + float(cell / side) * 0.42f);
        }
        Physics::ReleaseBodyDefinition(d);
        for (int i = 0; i < 60; ++i)
            world.Update(kFrame);
    }
    ~Level() {
        // The level is released while Framework().world still points at it; the pointer is cleared
        // afterwards, so it does not outlive this object.
        world.ReleaseLevel(); // with the bodies
        Framework().world = nullptr;
    }
    CGameWorld world;
    bool loaded = false;
};

// arg 1: the crates kept moving; 0: at rest once settled.
void BM_LevelStep(benchmark::State& state) {
    Level level(int(state.range(0)), state.range(1) != 0);
    if (!level.loaded) {
        // After SkipWithError the timing loop must not be relied on, and a level that did not load
        // has nothing to step, so the function returns at once.
        state.SkipWithError("no test world in the game folder");
        return;
    }
    for (auto _ : state)
        level.world.Update(kFrame);
    state.counters["active"] =
        Physics::GetActiveBodyCount(Physics::GetPhysicsContext(level.world.physicsWorld));
}
BENCHMARK(BM_LevelStep)
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Segments from above the level down through it, at points spread over the floor.
std::vector<std::pair<V3, V3>> DownRays(int count) {
    std::vector<std::pair<V3, V3>> rays;
    uint32_t seed = 12345u;
    // A linear congruential generator that wraps at 32 bits. Dropping the low 8 bits leaves 24,
    // which a float holds exactly, and dividing by 2^24 gives a value from 0 up to but not
    // including 1. The fixed seed makes the points the same on every run.
    auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
    for (int i = 0; i < count; ++i) {
        // 0 maps to -11 and 0.5 to 0. The two ends draw their x and z separately, so most segments
        // are slanted.
        const V3 top(next() * 22.0f - 11.0f, 6.0f, next() * 22.0f - 11.0f);
        const V3 bottom(next() * 22.0f - 11.0f, -1.0f, next() * 22.0f - 11.0f);
        rays.push_back({top, bottom});
    }
    return rays;
}

// arg 1: the nearest hit with its distance, normal and clump; arg 0: any hit.
void BM_LevelRayTest(benchmark::State& state) {
    Level level(0);
    if (!level.loaded) {
        state.SkipWithError("no test world in the game folder");
        return;
    }
    const std::vector<std::pair<V3, V3>> rays = DownRays(256);
    const bool nearest = state.range(0) != 0;
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        // Masking with 255 goes round the 256 rays without a division; it works only while the
        // count is a power of two and matches the one passed to DownRays.
        const auto& r = rays[i++ & 255];
        float distance;
        V3 normal;
        CGameClump* clump;
        // The null pointers are what selects the cheaper query. Summing the results and handing
        // the sum to DoNotOptimize keeps the calls from being removed.
        hits += level.world.RayTest(r.first, r.second, false, nearest ? &distance : nullptr,
                                    nearest ? &normal : nullptr, nearest ? &clump : nullptr);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_LevelRayTest)->Arg(0)->Arg(1);

// A character's proxy sphere (radius 0.4) resting on the floor at points spread over the level.
void BM_LevelSphereTest(benchmark::State& state) {
    Level level(0);
    if (!level.loaded) {
        state.SkipWithError("no test world in the game folder");
        return;
    }
    const std::vector<std::pair<V3, V3>> rays = DownRays(256);
    size_t i = 0;
    int hits = 0;
    SphereTestRecord record;
    for (auto _ : state) {
        // Only x and z of the ray's upper end are used. With its centre at 0.35, the sphere
        // reaches 0.05 below y = 0, so it overlaps a floor at that height.
        const V3 c = rays[i++ & 255].first;
        hits += level.world.SphereTest(c.x, 0.35f, c.z, 0.4f, &record);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_LevelSphereTest);

// Keeps each run's time per iteration so that main can compare them.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    // Aggregates are passed over. A repeated benchmark with the same name overwrites its earlier
    // time, so the last one counts.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own options out of argv; whatever is left is an unknown
    // argument and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark excluded by a filter has no entry, and its ratio is then left out. A ratio of 10
    // means that the cost grows in line with the number of boxes.
    const auto a = reporter.times.find("BM_BoxPileStep/100"), b = reporter.times.find("BM_BoxPileStep/1000");
    if (a != reporter.times.end() && b != reporter.times.end() && a->second > 0)
        std::printf("box pile step, 1000 boxes / 100 boxes: %.2f\n", b->second / a->second);
    // The kind is the benchmark's second argument as it appears in the name: BM_LevelStep/1000/1
    // is the moving case.
    for (const char* kind : {"0", "1"}) {
        const auto c = reporter.times.find(std::string("BM_LevelStep/100/") + kind);
        const auto d = reporter.times.find(std::string("BM_LevelStep/1000/") + kind);
        if (c != reporter.times.end() && d != reporter.times.end() && c->second > 0)
            std::printf("level step, 1000 crates / 100 crates, %s: %.2f\n",
                        kind[0] == '1' ? "moving" : "at rest", d->second / c->second);
    }
    benchmark::Shutdown();
    return 0;
}
