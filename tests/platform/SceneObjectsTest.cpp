// Scene objects: reference counts, clumps and their frame trees, worlds, bounding spheres.

#include "platform/engine/scene/Scene.h"

#include <gtest/gtest.h>

namespace {

using namespace Engine;

TEST(SceneObjectsTest, ReferencesKeepSharedObjectsAlive) {
    Texture* t = CreateTexture("t", 1, 1, nullptr);
    Material* m = CreateMaterial();
    SetMaterialTexture(m, t);
    EXPECT_EQ(t->refs, 2);
    DestroyTexture(t); // the material's reference remains
    EXPECT_EQ(m->texture->name, "t");

    Geometry* g = CreateGeometry(3, 2, GeometryNormals);
    SetTriangleMaterial(g, 0, m);
    SetTriangleMaterial(g, 1, m); // the same material is listed once
    ASSERT_EQ(g->materials.size(), 1u);
    EXPECT_EQ(m->refs, 2);
    DestroyMaterial(m);

    Atomic* a = CreateAtomic();
    Atomic* b = CreateAtomic();
    SetAtomicGeometry(a, g);
    SetAtomicGeometry(b, g);
    DestroyGeometry(g);
    EXPECT_EQ(g->refs, 2);
    DestroyAtomic(a);
    EXPECT_EQ(g->refs, 1);
    EXPECT_EQ(g->materials[0]->texture->refs, 1);
    DestroyAtomic(b); // frees geometry, material and texture (the sanitizer checks)
}

TEST(SceneObjectsTest, TriangleMaterialsIndexTheList) {
    Geometry* g = CreateGeometry(3, 3, 0);
    Material* m1 = CreateMaterial();
    Material* m2 = CreateMaterial();
    SetTriangleMaterial(g, 0, m1);
    SetTriangleMaterial(g, 1, m2);
    SetTriangleMaterial(g, 2, m1);
    SetTriangleMaterial(g, 3, m2);  // no such triangle
    SetTriangleMaterial(g, -1, m2); // nor this
    EXPECT_EQ(g->triangles[0].material, 0u);
    EXPECT_EQ(g->triangles[1].material, 1u);
    EXPECT_EQ(g->triangles[2].material, 0u);
    EXPECT_EQ(m2->refs, 2);
    DestroyMaterial(m1);
    DestroyMaterial(m2);
    DestroyGeometry(g);
}

TEST(SceneObjectsTest, CreateGeometryMakesTheArraysItsFlagsName) {
    Geometry* g = CreateGeometry(4, 2, 0x74);
    EXPECT_EQ(g->positions.size(), 4u);
    EXPECT_EQ(g->normals.size(), 4u);
    EXPECT_EQ(g->uvs.size(), 8u);
    EXPECT_TRUE(g->colours.empty());
    EXPECT_EQ(g->triangles.size(), 2u);
    DestroyGeometry(g);
    EXPECT_EQ(CreateGeometry(-1, 0, 0), nullptr);
}

TEST(SceneObjectsTest, MorphTargetSphereCentresOnTheBox) {
    Geometry* g = CreateGeometry(3, 0, 0);
    g->positions = {{0, 0, 0}, {4, 0, 0}, {1, 2, 0}};
    Sphere s = ComputeMorphTargetSphere(g);
    EXPECT_FLOAT_EQ(s.center.x, 2.0f);
    EXPECT_FLOAT_EQ(s.center.y, 1.0f);
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(5.0f)); // to (0, 0) and (4, 0)
    g->positions.clear();
    EXPECT_EQ(ComputeMorphTargetSphere(g).radius, 0.0f);
    uint32_t v = g->version;
    UnlockGeometry(g);
    EXPECT_EQ(g->version, v + 1);
    DestroyGeometry(g);
}

TEST(SceneObjectsTest, AtomicWorldSphereFollowsItsFrame) {
    Geometry* g = CreateEmptyGeometry(2.0f);
    g->bounding.center = {1, 0, 0};
    Atomic* a = CreateAtomic();
    SetAtomicGeometry(a, g);
    DestroyGeometry(g);
    Frame* parent = CreateFrame();
    Frame* f = CreateFrame();
    AddChildFrame(parent, f);
    ScaleFrame(f, {3, 3, 3}, CombineReplace);
    TranslateFrame(parent, {0, 10, 0}, CombineReplace);
    SetAtomicFrame(a, f);
    Sphere s = GetAtomicWorldBoundingSphere(a);
    EXPECT_FLOAT_EQ(s.center.x, 3.0f);
    EXPECT_FLOAT_EQ(s.center.y, 10.0f);
    EXPECT_FLOAT_EQ(s.radius, 6.0f);
    DestroyAtomic(a);
    DestroyFrameTree(parent);
}

TEST(SceneObjectsTest, ClumpOwnsAtomicsAndEveryFrameTreeItHeld) {
    Clump* c = CreateClump();
    ASSERT_NE(GetClumpFrame(c), nullptr);
    Frame* child = CreateFrame();
    AddChildFrame(c->frame, child);
    for (int i = 0; i < 3; ++i) {
        Atomic* a = CreateAtomic();
        SetAtomicFrame(a, child);
        AddAtomicToClump(c, a);
    }
    int seen = 0;
    ForEachClumpAtomic(c, [&](Atomic* a) {
        EXPECT_EQ(a->clump, c);
        return ++seen < 2;
    });
    EXPECT_EQ(seen, 2); // stopped by the callback

    // As a physics instance does: a new frame for the first atomic and the clump.
    Frame* fresh = CreateFrame();
    SetAtomicFrame(c->atomics[0], fresh);
    SetClumpFrame(c, fresh);
    EXPECT_EQ(GetClumpFrame(c), fresh);
    // A later frame inside the retired tree is not freed twice.
    Frame* inner = CreateFrame();
    AddChildFrame(child, inner);
    SetClumpFrame(c, inner);

    // An atomic moved to another clump leaves the first.
    Clump* other = CreateClump();
    AddAtomicToClump(other, c->atomics[2]);
    EXPECT_EQ(c->atomics.size(), 2u);
    EXPECT_EQ(other->atomics.size(), 1u);
    DestroyAtomic(c->atomics[1]);
    EXPECT_EQ(c->atomics.size(), 1u);
    DestroyClump(other);
    DestroyClump(c); // the sanitizer checks nothing leaks or is freed twice
}

TEST(SceneObjectsTest, WorldMembershipIsExclusiveAndCleared) {
    World* w1 = CreateWorld();
    World* w2 = CreateWorld();
    Clump* c = CreateClump();
    Light* l = CreateLight(LightDirectional);
    Camera* cam = CreateCameraWithRasters(64, 48, true);
    Atomic* a = CreateAtomic();

    AddClumpToWorld(w1, c);
    AddClumpToWorld(w1, c); // once only
    EXPECT_EQ(w1->clumps.size(), 1u);
    AddClumpToWorld(w2, c); // moves
    EXPECT_TRUE(w1->clumps.empty());
    EXPECT_EQ(c->world, w2);
    RemoveClumpFromWorld(w1, c); // not there: nothing
    EXPECT_EQ(c->world, w2);

    AddLightToWorld(w1, l);
    AddCameraToWorld(w1, cam);
    AddAtomicToWorld(w1, a);
    DestroyLight(l); // leaves the world
    EXPECT_TRUE(w1->lights.empty());
    DestroyWorld(w1); // the camera and atomic are not owned: only their world is cleared
    EXPECT_EQ(cam->world, nullptr);
    EXPECT_EQ(a->world, nullptr);

    DestroyClump(c); // leaves w2
    EXPECT_TRUE(w2->clumps.empty());
    SetSectorRenderCallback(w2, [](World*, Sector*) {});
    EXPECT_NE(w2->sectorRender, &DefaultSectorRender);
    SetSectorRenderCallback(w2, nullptr);
    EXPECT_EQ(w2->sectorRender, &DefaultSectorRender);
    DestroyWorld(w2);
    DestroyCameraWithRasters(cam);
    DestroyAtomic(a);
    EXPECT_EQ(CreateLight(7), nullptr);
}

TEST(SceneObjectsTest, WorldFreesItsSectors) {
    World* w = CreateWorld();
    Geometry* g = CreateGeometry(3, 1, 0);
    Material* m = CreateMaterial();
    SetTriangleMaterial(g, 0, m);
    DestroyMaterial(m);
    w->sectors.push_back({g});
    DestroyWorld(w); // drops the sector geometry and its material
}

} // namespace
