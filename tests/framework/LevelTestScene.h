#pragma once
// Small levels for the level-container tests: triangle lists, boxes, worlds and box clumps built
// in memory or written as world files, and a level container of the test's own.

#include "TestApp.h"

#include "framework/level/GameWorld.h"
#include "framework/objects/GameClump.h"
#include "platform/engine/collision/CollisionMesh.h"
#include "platform/engine/scene/Formats.h"
#include "platform/engine/stream/Stream.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace LevelTests {

using Engine::V3;
using Tri = std::array<V3, 3>;

// Two triangles of the quad a b c d (in that order round it), facing along (b - a) x (c - a).
inline void AddQuad(std::vector<Tri>* out, V3 a, V3 b, V3 c, V3 d) {
    out->push_back({a, b, c});
    out->push_back({a, c, d});
}

// A horizontal square of half size h at height y, facing up.
inline std::vector<Tri> Floor(float y, float h, V3 centre = {}) {
    std::vector<Tri> t;
    const V3 o = centre + V3(0, y, 0);
    AddQuad(&t, o + V3(-h, 0, -h), o + V3(-h, 0, h), o + V3(h, 0, h), o + V3(h, 0, -h));
    return t;
}

// The twelve triangles of a box, each facing out.
inline std::vector<Tri> Box(V3 centre, V3 half) {
    std::vector<Tri> t;
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            V3 n, u, v;
            float* np = &n.x;
            float* up = &u.x;
            float* vp = &v.x;
            const float* hp = &half.x;
            np[axis] = sign * hp[axis];
            up[(axis + 1) % 3] = hp[(axis + 1) % 3];
            vp[(axis + 2) % 3] = hp[(axis + 2) % 3];
            const V3 c = centre + n;
            std::vector<Tri> face;
            AddQuad(&face, c - u - v, c + u - v, c + u + v, c - u + v);
            for (Tri& f : face) {
                if (Engine::Dot(Engine::TriangleNormal(f[0], f[1], f[2]), n) < 0)
                    std::swap(f[1], f[2]);
                t.push_back(f);
            }
        }
    return t;
}

inline std::vector<Tri> Join(std::vector<Tri> a, const std::vector<Tri>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A geometry of the triangles (three vertices each) with one plain material.
inline Engine::Geometry* MakeGeometry(const std::vector<Tri>& tris) {
    Engine::Geometry* g =
        Engine::CreateGeometry(int(tris.size() * 3), int(tris.size()), Engine::GeometryPositions);
    Engine::Material* m = Engine::CreateMaterial();
    for (size_t i = 0; i < tris.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            g->positions[3 * i + k] = tris[i][k];
            g->triangles[i].v[k] = uint32_t(3 * i + k);
        }
        Engine::SetTriangleMaterial(g, int(i), m);
    }
    Engine::DestroyMaterial(m);
    g->bounding = Engine::ComputeMorphTargetSphere(g);
    Engine::UnlockGeometry(g);
    return g;
}

// A world of one sector per triangle list.
inline Engine::World* MakeWorld(const std::vector<std::vector<Tri>>& sectors) {
    Engine::World* w = Engine::CreateWorld();
    for (const std::vector<Tri>& s : sectors)
        w->sectors.push_back({MakeGeometry(s)});
    w->bounding = {{0, 0, 0}, 100.0f};
    return w;
}

// A world file of those sectors.
inline void WriteWorldFile(const std::string& path, const std::vector<std::vector<Tri>>& sectors) {
    Engine::Stream* s = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Write);
    ASSERT_NE(s, nullptr);
    Engine::World* w = MakeWorld(sectors);
    ASSERT_TRUE(Engine::WriteWorldToStream(w, s));
    Engine::DestroyWorld(w);
    ASSERT_TRUE(Engine::CloseStream(s));
}

// A physical clump object of one box atomic (centred on the clump's frame), its frame at
// position, turned by degrees about axis and scaled by s. Not registered anywhere.
inline CGameClump* BoxClump(V3 position, V3 half, V3 axis = {0, 1, 0}, float degrees = 0.0f,
                            float s = 1.0f) {
    CGameClump* c = new CGameClump;
    c->clump = Engine::CreateClump();
    Engine::Atomic* a = Engine::CreateAtomic();
    Engine::Geometry* g = MakeGeometry(Box({}, half));
    Engine::SetAtomicGeometry(a, g);
    Engine::DestroyGeometry(g);
    Engine::SetAtomicFrame(a, c->clump->frame);
    Engine::AddAtomicToClump(c->clump, a);
    Engine::Frame* f = c->GetFrame();
    Engine::ScaleFrame(f, {s, s, s}, Engine::CombineReplace);
    Engine::RotateFrame(f, axis, degrees, Engine::CombinePostConcat);
    Engine::TranslateFrame(f, position, Engine::CombinePostConcat);
    c->physical = 1;
    return c;
}

inline void ExpectNear(const V3& a, const V3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A level container of the test's own (the framework's), in a fresh game folder.
class LevelFixture : public FrameworkTests::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        world = Framework().world = new CGameWorld;
    }
    void TearDown() override {
        AppFixture::TearDown(); // destroys the container with everything in it
        world = nullptr;
    }
    // Puts an engine world into the container directly (no physics).
    Engine::World* AddWorld(const std::vector<std::vector<Tri>>& sectors, int mode = 0) {
        Engine::World* w = MakeWorld(sectors);
        world->worldRenderModes[world->worldCount] = mode;
        world->worlds[world->worldCount++] = w;
        return w;
    }
    CGameClump* AddClump(CGameClump* c) {
        EXPECT_TRUE(world->AddClump(c));
        return c;
    }
    CCollisionTriangle* AddTriangle(V3 a, V3 b, V3 c, bool rayOnly = false) {
        CCollisionTriangle* t = new CCollisionTriangle;
        t->corners[0] = a;
        t->corners[1] = b;
        t->corners[2] = c;
        t->rayOnly = rayOnly;
        EXPECT_TRUE(world->AddCollisionTriangle(t));
        return t;
    }
    CCollisionPlane* AddPlane(V3 position, V3 normal, V3 right, float length, float width) {
        CCollisionPlane* p = new CCollisionPlane;
        p->position = position;
        p->normal = normal;
        p->right = right;
        p->length = length;
        p->width = width;
        EXPECT_TRUE(world->AddCollisionPlane(p));
        return p;
    }

    CGameWorld* world = nullptr;
};

} // namespace LevelTests
