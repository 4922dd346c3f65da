// Physics steps: piles of 10, 100 and 1,000 boxes on a floor mesh, one step per iteration, with
// the cost of 1,000 against 100 printed at the end; and the ways of keeping up a triangle mesh of
// up to 128 triangles that changes every step (rebuilt tree, refitted tree, refitted GImpact
// mesh), next to the layer's own triangle-source step.

#include "platform/physics/Physics.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Engine::V3;

namespace {

constexpr float kFrame = 1.0f / 30.0f;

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

struct Pile {
    explicit Pile(int n) {
        level = FloorLevel(100.0f);
        Physics::PhysicsWorldParams p;
        p.maxBodies = n;
        p.maxActiveBodies = n;
        world = Physics::CreatePhysicsWorld(p);
        floor = Physics::CreateVolume();
        Physics::InitWorldTriangleVolume(floor, level);
        Physics::SetVolumeFriction(floor, 10.0f);
        Physics::AddFixedVolume(world, floor);
        Physics::BodyDefinition* d = Physics::CreateBodyDefinition();
        Physics::Volume* v = Physics::GetBodyDefinitionVolume(d);
        Physics::InitBoxVolume(v, 0.5f, 0.5f, 0.5f);
        Physics::SetVolumeTolerance(v, 0.001f);
        Physics::SetVolumeFriction(v, 1.0f);
        Physics::SetBodyMass(d, 30.0f, 1);
        // Layers of a square footprint, a little apart so that they settle into a pile.
        const int layers = int(std::ceil(std::cbrt(double(n))));
        const int side = int(std::ceil(std::sqrt(double(n) / layers)));
        for (int i = 0; i < n; ++i) {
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
        Physics::ReleaseBodyDefinition(d);
        for (int i = 0; i < 30; ++i)
            Physics::StepPhysicsWorld(world, kFrame);
    }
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
    state.counters["active"] = Physics::GetActiveBodyCount(Physics::GetPhysicsContext(pile.world));
}
BENCHMARK(BM_BoxPileStep)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// ---- A small mesh that changes every step -------------------------------------------------------

// n triangles of a wavy strip; `phase` moves every vertex.
void Strip(int n, float phase, std::vector<btVector3>* vertices, std::vector<int>* indices) {
    vertices->clear();
    indices->clear();
    for (int i = 0; i < n; ++i) {
        const float x = float(i / 2), z = float(i % 2);
        const float y = 0.2f * std::sin(0.5f * x + phase);
        const int base = int(vertices->size());
        vertices->push_back(btVector3(x, y, z));
        vertices->push_back(btVector3(x + 1, y, z));
        vertices->push_back(btVector3(x + 1, y + 0.1f, z + 1));
        indices->insert(indices->end(), {base, base + 1, base + 2});
    }
}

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
        std::unique_ptr<btTriangleIndexVertexArray> mesh(MeshOver(v, idx));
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
        std::copy(next.begin(), next.end(), v.begin());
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
    shape.updateBound();
    std::vector<btVector3> next;
    std::vector<int> nextIdx;
    float phase = 0.0f;
    for (auto _ : state) {
        Strip(int(state.range(0)), phase += 0.1f, &next, &nextIdx);
        std::copy(next.begin(), next.end(), v.begin());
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
    if (gimpact)
        btGImpactCollisionAlgorithm::registerAlgorithm(&dispatcher);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    std::unique_ptr<btCollisionShape> shape;
    if (gimpact) {
        auto* g = new btGImpactMeshShape(mesh.get());
        g->updateBound();
        shape.reset(g);
    } else {
        shape.reset(new btBvhTriangleMeshShape(mesh.get(), true, true));
    }
    btCollisionObject ground;
    ground.setCollisionShape(shape.get());
    world.addCollisionObject(&ground, btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    btBoxShape box(btVector3(0.4f, 0.4f, 0.4f));
    btVector3 inertia;
    box.calculateLocalInertia(1.0f, inertia);
    std::vector<std::unique_ptr<btRigidBody>> boxes;
    for (int i = 0; i < 20; ++i) {
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &box, inertia);
        info.m_startWorldTransform.setOrigin(btVector3(float(i) * 1.5f + 0.5f, 0.45f, 0.5f));
        boxes.emplace_back(new btRigidBody(info));
        boxes.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(boxes.back().get());
    }
    for (int i = 0; i < 60; ++i)
        world.stepSimulation(1.0f / 120.0f, 0, 1.0f / 120.0f);
    for (auto _ : state)
        world.stepSimulation(1.0f / 120.0f, 0, 1.0f / 120.0f);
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
    float phase = 0.0f;
};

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
    Physics::InitTriangleSourceVolume(v, MovingTriangles, &m, 128);
    Physics::AddFixedVolume(w, v);
    for (auto _ : state)
        Physics::StepPhysicsWorld(w, kFrame);
    Physics::DestroyVolume(v);
    Physics::DestroyPhysicsWorld(w);
}
BENCHMARK(BM_LayerStepWithMovingSource)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration so that main can compare them.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto a = reporter.times.find("BM_BoxPileStep/100"), b = reporter.times.find("BM_BoxPileStep/1000");
    if (a != reporter.times.end() && b != reporter.times.end() && a->second > 0)
        std::printf("box pile step, 1000 boxes / 100 boxes: %.2f\n", b->second / a->second);
    benchmark::Shutdown();
    return 0;
}
