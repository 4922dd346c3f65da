// Hierarchical animation on synthetic skeletons: clump skeletons tied to their frames, node
// matrices of a chain, playing with wrapping time, copying and blending poses, and layouts made
// like another hierarchy.

#include "platform/engine/anim/Anim.h"
#include "platform/engine/scene/Formats.h"
#include "platform/engine/scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Engine;

namespace {

constexpr float kEps = 1e-4f;

void ExpectNear(V3 a, V3 b, float eps = kEps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectMatrixNear(const Matrix& a, const Matrix& b, float eps = kEps) {
    ExpectNear(a.right, b.right, eps);
    ExpectNear(a.up, b.up, eps);
    ExpectNear(a.at, b.at, eps);
    ExpectNear(a.pos, b.pos, eps);
}

Quat AxisAngle(V3 axis, float degrees) { return QuatFromMatrix(RotationMatrix(axis, degrees)); }

// Angle in degrees between two rotations.
float AngleBetween(Quat a, Quat b) {
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::min(1.0f, d)) * 180.0f / 3.14159265f;
}

struct ClumpDeleter {
    void operator()(Clump* c) const { DestroyClump(c); }
};
using ClumpPtr = std::unique_ptr<Clump, ClumpDeleter>;

// The clump root (moved and scaled, as the framework places models) above a skeleton frame
// "pelvis" (id 7) with two chains: a plain frame (no id) then "thigh" (id 3) then "shin" (id 5),
// and "spine" (id 9). The marker on pelvis lists the ids in depth-first order.
ClumpPtr SkeletonClump() {
    ClumpPtr c(CreateClump());
    TranslateFrame(c->frame, {10, 0, 0}, CombineReplace);
    ScaleFrame(c->frame, {2, 2, 2}, CombinePreConcat);
    auto add = [](Frame* parent, int id, V3 pos) {
        Frame* f = CreateFrame();
        f->nodeId = id;
        f->modelling.pos = pos;
        AddChildFrame(parent, f);
        return f;
    };
    Frame* pelvis = add(c->frame, 7, {0, 1, 0});
    Frame* plain = add(pelvis, -1, {0, 0, 0});
    Frame* thigh = add(plain, 3, {0.2f, 0, 0});
    add(thigh, 5, {0, -0.5f, 0});
    add(pelvis, 9, {0, 0.3f, 0});
    RotateFrame(thigh, {1, 0, 0}, 30, CombinePreConcat);
    c->hierarchies.push_back({pelvis, {7, 3, 5, 9}});
    return c;
}

// An animation of n nodes, each keyed by the given (time, rotation, translation) list.
Animation MakeAnimation(int n, float duration, std::vector<AnimKeyFrame> keys) {
    Animation a;
    a.duration = duration;
    a.nodes.assign(size_t(n), keys);
    return a;
}

AnimKeyFrame Key(float t, Quat q, V3 p) {
    AnimKeyFrame k;
    k.time = t;
    k.rotation = q;
    k.translation = p;
    return k;
}

} // namespace

TEST(AnimHierarchy, ClumpReadFromAStreamCarriesItsSkeletonOnTheMarkedFrame) {
    ClumpPtr built = SkeletonClump();
    Stream* out = OpenMemoryWriteStream();
    ASSERT_TRUE(WriteClumpToStream(built.get(), out));
    size_t size = 0;
    const unsigned char* data = GetMemoryStreamData(out, &size);
    std::vector<unsigned char> bytes(data, data + size);
    CloseStream(out);

    Stream* in = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0;
    ASSERT_TRUE(FindStreamChunk(in, ChunkClump, &length, nullptr));
    ClumpPtr c(ReadClumpFromStream(in, length));
    CloseStream(in);
    ASSERT_TRUE(c);

    // The framework looks for the first frame below the root that carries a hierarchy.
    EXPECT_EQ(GetFrameHierarchy(c->frame), nullptr);
    Frame* pelvis = c->frame->child;
    AnimHierarchy* h = GetFrameHierarchy(pelvis);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->nodes.size(), 4u);
    Frame* thigh = pelvis->child->child;
    Frame* shin = thigh->child;
    Frame* spine = pelvis->child->next;
    const Frame* frames[] = {pelvis, thigh, shin, spine};
    const int32_t ids[] = {7, 3, 5, 9};
    const int32_t parents[] = {-1, 0, 1, 0}; // the plain frame between is not a node
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(h->nodes[i].nodeId, ids[i]);
        EXPECT_EQ(h->nodes[i].frame, frames[i]);
        EXPECT_EQ(h->nodes[i].parent, parents[i]);
        EXPECT_EQ(GetHierarchyNodeIndex(h, ids[i]), i);
    }
    // The pose starts as the frames' matrices, and so do the node matrices.
    for (int i = 0; i < 4; ++i)
        ExpectMatrixNear(GetHierarchyMatrices(h)[i], GetFrameLTM(frames[i]));
    EXPECT_NEAR(AngleBetween(h->interpolator.rotations[1], AxisAngle({1, 0, 0}, 30)), 0, 0.01f);
    // DestroyClump frees the hierarchy with the frames (the sanitizer build sees a leak).
}

TEST(AnimHierarchy, NodeMatricesOfATwoBoneChainFollowThePose) {
    ClumpPtr c(CreateClump());
    TranslateFrame(c->frame, {0, 0, 5}, CombineReplace);
    Frame* upper = CreateFrame();
    upper->nodeId = 1;
    Frame* lower = CreateFrame();
    lower->nodeId = 2;
    AddChildFrame(c->frame, upper);
    AddChildFrame(upper, lower);
    c->hierarchies.push_back({upper, {1, 2}});
    ASSERT_EQ(CreateClumpHierarchies(c.get()), 1);
    AnimHierarchy* h = GetFrameHierarchy(upper);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CreateClumpHierarchies(c.get()), 0); // a marked frame keeps its hierarchy

    // Upper bone turned 90 degrees about z at (1, 0, 0); the lower bone 1 along the upper's y,
    // turned 90 degrees more.
    AnimInterpolator& in = h->interpolator;
    in.rotations = {AxisAngle({0, 0, 1}, 90), AxisAngle({0, 0, 1}, 90)};
    in.translations = {{1, 0, 0}, {0, 1, 0}};
    ASSERT_TRUE(UpdateHierarchyMatrices(h));
    const Matrix* m = GetHierarchyMatrices(h);
    ExpectNear(m[0].pos, {1, 0, 5});
    ExpectNear(m[0].right, {0, 1, 0});
    ExpectNear(m[1].pos, {0, 0, 5}); // the upper's y axis is world -x
    ExpectNear(m[1].right, {-1, 0, 0});
    ExpectNear(m[1].up, {0, -1, 0});
    // Without the modelling flag the frames keep their matrices ...
    ExpectNear(GetFrameLTM(lower).pos, {0, 0, 5});
    ExpectNear(upper->modelling.pos, {0, 0, 0});
    // ... with it they take the pose, and their world matrices are the node matrices.
    SetHierarchyFlags(h, HierarchyUpdateModelling);
    upper->dirty = lower->dirty = false;
    ASSERT_TRUE(UpdateHierarchyMatrices(h));
    EXPECT_TRUE(upper->dirty && lower->dirty);
    ExpectMatrixNear(GetFrameLTM(upper), m[0]);
    ExpectMatrixNear(GetFrameLTM(lower), m[1]);
    // A moved clump moves the skeleton.
    TranslateFrame(c->frame, {0, 3, 0}, CombinePostConcat);
    ASSERT_TRUE(UpdateHierarchyMatrices(h));
    ExpectNear(GetHierarchyMatrices(h)[1].pos, {0, 3, 5});
}

TEST(AnimHierarchy, AttachFindsNodesBelowTheRootOnly) {
    ClumpPtr c = SkeletonClump();
    Frame* pelvis = c->frame->child;
    // A frame with a node id outside the skeleton's tree is never taken.
    Frame* stray = CreateFrame();
    stray->nodeId = 9;
    AddChildFrame(c->frame, stray);
    ASSERT_EQ(CreateClumpHierarchies(c.get()), 1);
    AnimHierarchy* h = GetFrameHierarchy(pelvis);
    EXPECT_EQ(h->nodes[3].frame, pelvis->child->next);
    // A node whose frame went away is left without one, and still gets a matrix.
    Frame* spine = pelvis->child->next;
    RemoveChildFrame(spine);
    ASSERT_TRUE(AttachHierarchyToFrames(h));
    EXPECT_EQ(h->nodes[3].frame, nullptr);
    EXPECT_TRUE(UpdateHierarchyMatrices(h));
    DestroyFrame(spine);
    // A pose hierarchy has no root to attach to.
    AnimHierarchy* pose = CreateHierarchyLike(h, 0, kAnimKeyFrameSize);
    EXPECT_FALSE(AttachHierarchyToFrames(pose));
    DestroyHierarchy(pose);
}

TEST(AnimHierarchy, CreateHierarchyLikeCopiesTheLayout) {
    ClumpPtr c = SkeletonClump();
    ASSERT_EQ(CreateClumpHierarchies(c.get()), 1);
    AnimHierarchy* h = GetFrameHierarchy(c->frame->child);
    SetHierarchyFlags(h, 0x3000);
    AnimHierarchy* like = CreateHierarchyLike(h, GetHierarchyFlags(h), 64);
    ASSERT_NE(like, nullptr);
    ASSERT_EQ(like->nodes.size(), h->nodes.size());
    for (size_t i = 0; i < h->nodes.size(); ++i) {
        EXPECT_EQ(like->nodes[i].nodeId, h->nodes[i].nodeId);
        EXPECT_EQ(like->nodes[i].parent, h->nodes[i].parent);
        EXPECT_EQ(like->nodes[i].frame, nullptr);
    }
    EXPECT_EQ(like->flags, 0x3000u);
    EXPECT_EQ(like->interpolator.maxKeyFrameSize, 64);
    EXPECT_EQ(like->root, nullptr);
    EXPECT_EQ(like->interpolator.animation, nullptr);
    // Destroying the copy leaves the original on its frame.
    DestroyHierarchy(like);
    EXPECT_EQ(GetFrameHierarchy(c->frame->child), h);

    // Bad layouts give no hierarchy; a parent that is not an earlier node makes a top node.
    EXPECT_EQ(CreateHierarchy(0, nullptr, nullptr, 0, kAnimKeyFrameSize), nullptr);
    EXPECT_EQ(CreateHierarchy(kAnimMaxNodes + 1, nullptr, nullptr, 0, kAnimKeyFrameSize), nullptr);
    EXPECT_EQ(CreateHierarchy(2, nullptr, nullptr, 0, 0), nullptr);
    const int32_t parents[] = {1, 0, 7};
    AnimHierarchy* odd = CreateHierarchy(3, nullptr, parents, 0, kAnimKeyFrameSize);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->nodes[0].parent, -1);
    EXPECT_EQ(odd->nodes[1].parent, 0);
    EXPECT_EQ(odd->nodes[2].parent, -1);
    DestroyHierarchy(odd);
}

TEST(AnimHierarchy, SetCurrentAnimationNeedsTheSameLayoutAndRoomForItsKeys) {
    AnimHierarchy* h = CreateHierarchy(2, nullptr, nullptr, 0, kAnimKeyFrameSize);
    const Animation three = MakeAnimation(3, 1, {Key(0, Quat(), {})});
    const Animation two = MakeAnimation(2, 1, {Key(0, AxisAngle({0, 1, 0}, 40), {1, 2, 3})});
    EXPECT_FALSE(SetCurrentAnimation(h, &three));
    EXPECT_EQ(h->interpolator.animation, nullptr);
    EXPECT_FALSE(AddAnimationTime(h, 0.1f)); // nothing to play
    ASSERT_TRUE(SetCurrentAnimation(h, &two));
    ExpectNear(h->interpolator.translations[1], {1, 2, 3});
    AnimHierarchy* small = CreateHierarchy(2, nullptr, nullptr, 0, kAnimKeyFrameSize - 1);
    EXPECT_FALSE(SetCurrentAnimation(small, &two));
    DestroyHierarchy(small);
    DestroyHierarchy(h);
}

TEST(AnimHierarchy, TimeWrapsAtTheDurationAndThePoseLoopsBackToTheFirstKey) {
    AnimHierarchy* h = CreateHierarchy(1, nullptr, nullptr, 0, kAnimKeyFrameSize);
    // Keys at 0 and 1 of a 2-second loop: between 1 and 2 the pose returns to the first key.
    const Animation a = MakeAnimation(1, 2.0f, {Key(0, Quat(), {0, 0, 0}),
                                                Key(1, AxisAngle({0, 1, 0}, 90), {4, 0, 0})});
    ASSERT_TRUE(SetCurrentAnimation(h, &a));
    struct Step {
        float dt, time, x, degrees;
    };
    const Step steps[] = {
        {0.5f, 0.5f, 2, 45},   // between the two keys
        {0.5f, 1.0f, 4, 90},   // on the last key
        {0.5f, 1.5f, 2, 45},   // on the way back to the first
        {0.5f, 0.0f, 0, 0},    // exactly the duration wraps to 0
        {5.25f, 1.25f, 3, 67.5f}, // several loops at once
        {-1.5f, 1.75f, 1, 22.5f}, // a negative step wraps below 0
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(AddAnimationTime(h, s.dt));
        EXPECT_NEAR(GetCurrentAnimationTime(h), s.time, kEps) << "dt " << s.dt;
        EXPECT_NEAR(h->interpolator.translations[0].x, s.x, kEps) << "dt " << s.dt;
        EXPECT_NEAR(AngleBetween(h->interpolator.rotations[0], Quat()), s.degrees, 0.05f);
    }
    EXPECT_FALSE(AddAnimationTime(h, std::nanf("")));
    EXPECT_NEAR(GetCurrentAnimationTime(h), 1.75f, kEps);
    // Setting an animation starts it at time 0.
    ASSERT_TRUE(SetCurrentAnimation(h, &a));
    EXPECT_EQ(GetCurrentAnimationTime(h), 0.0f);
    DestroyHierarchy(h);
}

TEST(AnimHierarchy, BlendGivesTheFirstPoseAtZeroAndTheSecondAtOne) {
    AnimHierarchy* a = CreateHierarchy(2, nullptr, nullptr, 0, kAnimKeyFrameSize);
    AnimHierarchy* b = CreateHierarchyLike(a, 0, kAnimKeyFrameSize);
    AnimHierarchy* out = CreateHierarchyLike(a, 0, kAnimKeyFrameSize);
    const Quat qa0 = AxisAngle({0, 1, 0}, 10), qa1 = AxisAngle({1, 0, 0}, -20);
    const Quat qb0 = AxisAngle({0, 1, 0}, 110), qb1 = AxisAngle({0, 0, 1}, 60);
    a->interpolator.rotations = {qa0, qa1};
    a->interpolator.translations = {{0, 0, 0}, {1, 1, 1}};
    b->interpolator.rotations = {qb0, qb1};
    b->interpolator.translations = {{4, 0, 0}, {1, 3, 1}};

    ASSERT_TRUE(BlendInterpolators(out, a, b, 0.0f));
    EXPECT_NEAR(AngleBetween(out->interpolator.rotations[0], qa0), 0, 0.01f);
    EXPECT_NEAR(AngleBetween(out->interpolator.rotations[1], qa1), 0, 0.01f);
    ExpectNear(out->interpolator.translations[1], {1, 1, 1});
    ASSERT_TRUE(BlendInterpolators(out, a, b, 1.0f));
    EXPECT_NEAR(AngleBetween(out->interpolator.rotations[0], qb0), 0, 0.01f);
    EXPECT_NEAR(AngleBetween(out->interpolator.rotations[1], qb1), 0, 0.01f);
    ExpectNear(out->interpolator.translations[0], {4, 0, 0});
    // A quarter of the way: the rotation turns a quarter of the 100 degrees about the same axis.
    ASSERT_TRUE(BlendInterpolators(out, a, b, 0.25f));
    EXPECT_NEAR(AngleBetween(out->interpolator.rotations[0], AxisAngle({0, 1, 0}, 35)), 0, 0.05f);
    ExpectNear(out->interpolator.translations[0], {1, 0, 0});
    // Into one of its own inputs.
    ASSERT_TRUE(BlendInterpolators(a, a, b, 0.5f));
    ExpectNear(a->interpolator.translations[0], {2, 0, 0});
    // Copying takes the pose and nothing else.
    ASSERT_TRUE(CopyInterpolator(out, b));
    EXPECT_NEAR(AngleBetween(out->interpolator.rotations[1], qb1), 0, 0.01f);
    EXPECT_EQ(out->interpolator.animation, nullptr);

    AnimHierarchy* other = CreateHierarchy(3, nullptr, nullptr, 0, kAnimKeyFrameSize);
    EXPECT_FALSE(BlendInterpolators(out, a, other, 0.5f));
    EXPECT_FALSE(CopyInterpolator(out, other));
    EXPECT_FALSE(BlendInterpolators(out, a, b, std::nanf("")));
    for (AnimHierarchy* h : {a, b, out, other})
        DestroyHierarchy(h);
}

TEST(AnimHierarchy, BlendedAnimationsPlayedInPosesOfTheSameLayout) {
    // What an animator does: two pose hierarchies like the skeleton play two animations, the
    // skeleton takes their blend and updates its matrices.
    ClumpPtr c = SkeletonClump();
    ASSERT_EQ(CreateClumpHierarchies(c.get()), 1);
    AnimHierarchy* skeleton = GetFrameHierarchy(c->frame->child);
    AnimHierarchy* p0 = CreateHierarchyLike(skeleton, 0, kAnimKeyFrameSize);
    AnimHierarchy* p1 = CreateHierarchyLike(skeleton, 0, kAnimKeyFrameSize);
    const Animation up = MakeAnimation(4, 1, {Key(0, Quat(), {0, 1, 0})});
    const Animation down = MakeAnimation(4, 1, {Key(0, Quat(), {0, -1, 0})});
    ASSERT_TRUE(SetCurrentAnimation(p0, &up));
    ASSERT_TRUE(SetCurrentAnimation(p1, &down));
    ASSERT_TRUE(BlendInterpolators(skeleton, p0, p1, 0.25f));
    ASSERT_TRUE(UpdateHierarchyMatrices(skeleton));
    // Pelvis at y 0.5 in the clump, whose root doubles and moves by 10 along x.
    ExpectNear(GetHierarchyMatrices(skeleton)[0].pos, {10, 1, 0});
    ExpectNear(GetHierarchyMatrices(skeleton)[1].pos, {10, 2, 0});
    DestroyHierarchy(p0);
    DestroyHierarchy(p1);
}
