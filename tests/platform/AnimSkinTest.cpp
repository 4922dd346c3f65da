// Skinning: the palette of a skinned atomic is each bone's inverse bind matrix followed by its
// node's world matrix; the render path receives it; CPU skinning blends the bones by weight.

#include "platform/engine/anim/Anim.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Engine;

namespace {

void ExpectNear(V3 a, V3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

struct ClumpDeleter {
    void operator()(Clump* c) const { DestroyClump(c); }
};

// A two-bone arm along +y: shoulder (node 0) at y 1 and elbow (node 1) 1 above it, in a clump
// moved to x = 5. One skinned atomic on the clump root with three vertices: one on the upper
// bone, one on the lower and one shared half and half, bound where the bones stand.
struct Arm {
    std::unique_ptr<Clump, ClumpDeleter> clump{CreateClump()};
    Frame* shoulder = CreateFrame();
    Frame* elbow = CreateFrame();
    Atomic* atomic = CreateAtomic();
    AnimHierarchy* h = nullptr;

    Arm() {
        TranslateFrame(clump->frame, {5, 0, 0}, CombineReplace);
        shoulder->nodeId = 0;
        shoulder->modelling.pos = {0, 1, 0};
        elbow->nodeId = 1;
        elbow->modelling.pos = {0, 1, 0};
        AddChildFrame(clump->frame, shoulder);
        AddChildFrame(shoulder, elbow);
        clump->hierarchies.push_back({shoulder, {0, 1}});
        CreateClumpHierarchies(clump.get());
        h = GetFrameHierarchy(shoulder);

        Geometry* g = CreateGeometry(3, 1, GeometryPositions | GeometryNormals);
        g->positions = {{0.5f, 1.5f, 0}, {0, 2.0f, 0}, {0.5f, 2.5f, 0}};
        g->normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
        g->triangles[0].v[1] = 1;
        g->triangles[0].v[2] = 2;
        g->skin = std::make_unique<SkinData>();
        g->skin->bones = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
        g->skin->weights = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0};
        Matrix bind0, bind1;
        bind0.pos = {0, -1, 0};
        bind1.pos = {0, -2, 0};
        g->skin->inverseBind = {bind0, bind1};
        SetAtomicGeometry(atomic, g);
        DestroyGeometry(g);
        atomic->frame = clump->frame;
        AddAtomicToClump(clump.get(), atomic);
    }
    // Bends the elbow by 90 degrees about z.
    void Bend() {
        h->interpolator.rotations[1] = QuatFromMatrix(RotationMatrix({0, 0, 1}, 90));
        UpdateHierarchyMatrices(h);
    }
};

} // namespace

TEST(AnimSkin, PaletteIsInverseBindThenNodeWorld) {
    Arm arm;
    std::vector<Matrix> palette;
    EXPECT_FALSE(GetSkinPalette(arm.atomic, &palette)); // no skin hierarchy yet
    ASSERT_TRUE(SetAtomicSkinHierarchy(arm.atomic, arm.h));
    EXPECT_EQ(GetAtomicSkinHierarchy(arm.atomic), arm.h);
    // At the bind pose every palette matrix is the clump's placement.
    ASSERT_TRUE(GetSkinPalette(arm.atomic, &palette));
    ASSERT_EQ(palette.size(), 2u);
    for (const Matrix& m : palette) {
        ExpectNear(m.pos, {5, 0, 0});
        ExpectNear(m.right, {1, 0, 0});
    }
    arm.Bend();
    ASSERT_TRUE(GetSkinPalette(arm.atomic, &palette));
    ExpectNear(palette[0].pos, {5, 0, 0});
    // The lower bone turns about the elbow at (5, 2, 0): a point 0.5 above it goes to -x.
    ExpectNear(TransformPoint(palette[1], {0, 2.5f, 0}), {4.5f, 2, 0});

    std::vector<V3> positions, normals;
    ASSERT_TRUE(SkinGeometry(arm.atomic, &positions, &normals));
    ASSERT_EQ(positions.size(), 3u);
    ExpectNear(positions[0], {5.5f, 1.5f, 0});          // upper bone only
    ExpectNear(positions[2], {4.5f, 2.5f, 0});          // (0.5, 0.5) from the elbow, turned
    ExpectNear(normals[2], {0, 1, 0});
    ExpectNear(positions[1], {5, 2, 0});                // the elbow itself under both
    // Bones beyond the hierarchy's nodes draw unskinned with the atomic's frame.
    arm.atomic->geometry->skin->inverseBind.resize(3);
    ASSERT_TRUE(GetSkinPalette(arm.atomic, &palette));
    ExpectNear(palette[2].pos, {5, 0, 0});
    SetAtomicSkinHierarchy(arm.atomic, nullptr);
    EXPECT_FALSE(SkinGeometry(arm.atomic, &positions, &normals));
}

TEST(AnimSkin, RenderPathDrawsSkinnedAtomicsWithThePalette) {
    UseRecordingDevice();
    RecordingDevice* rec = GetRecordingDevice();
    rec->Clear();
    Arm arm;
    SetAtomicSkinHierarchy(arm.atomic, arm.h);
    arm.Bend();
    RenderClump(arm.clump.get());
    const auto draws = rec->Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0]->palette.size(), 2u);
    ExpectNear(TransformPoint(draws[0]->palette[1], {0, 2.5f, 0}), {4.5f, 2, 0});
    rec->Clear();
}
