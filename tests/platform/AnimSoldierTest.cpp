// The soldiers the asset compiler put in the build's game folder, read back as the framework
// reads them: the skeleton found on the clump, the skin, the height, every profile animation on
// that skeleton, gaits whose planted feet keep still while the character moves as the framework
// moves it for that animation, and aiming poses whose gun hand points where they aim.

#include "tests/support/GameFolder.h"
#include "platform/app/FileSystem.h"
#include "platform/engine/anim/Anim.h"
#include "platform/engine/scene/Formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Engine;

constexpr int kNodes = 36;
constexpr int kGunHand = 35;
constexpr int kFeet[] = {3, 7};

// build/tests/test_platform -> build/game
std::string GameFolder() {
    return TestSupport::GameFolder("models/anims");
}

struct ClumpDeleter {
    void operator()(Clump* c) const { DestroyClump(c); }
};
using ClumpPtr = std::unique_ptr<Clump, ClumpDeleter>;
struct AnimationDeleter {
    void operator()(Animation* a) const { DestroyAnimation(a); }
};
using AnimationPtr = std::unique_ptr<Animation, AnimationDeleter>;

ClumpPtr ReadClumpFile(const std::string& name) {
    Stream* s = OpenFileStream(Platform::ResolvePath(name.c_str()).c_str(), StreamAccess::Read);
    uint32_t length = 0;
    Clump* c = s && FindStreamChunk(s, ChunkClump, &length, nullptr) ? ReadClumpFromStream(s, length)
                                                                       : nullptr;
    CloseStream(s);
    return ClumpPtr(c);
}

// The first frame below the root that carries a hierarchy, as the framework looks for it.
AnimHierarchy* FindHierarchy(Frame* frame) {
    AnimHierarchy* found = nullptr;
    ForEachChildFrame(frame, [&found](Frame* child) {
        found = GetFrameHierarchy(child);
        if (!found)
            found = FindHierarchy(child);
        return found == nullptr;
    });
    return found;
}

class AnimSoldier : public ::testing::Test {
protected:
    void SetUp() override {
        game = GameFolder();
        if (game.empty())
            GTEST_SKIP() << "no game folder beside the tests";
        clump = ReadClumpFile(game + "/models/soldier_red.dff");
        ASSERT_TRUE(clump);
        // Placed as the framework places a character: scaled by 0.002, turned and moved.
        ScaleFrame(clump->frame, {0.002f, 0.002f, 0.002f}, CombinePreConcat);
        skeleton = FindHierarchy(clump->frame);
        ASSERT_NE(skeleton, nullptr);
        SetHierarchyFlags(skeleton, HierarchyUpdateModelling | HierarchySkinned);
    }
    AnimationPtr Load(const std::string& kind) {
        return AnimationPtr(ReadAnimationFile((game + "/models/anims/" + kind + ".anm").c_str()));
    }
    // Node world matrices at time t of the animation.
    std::vector<Matrix> PoseAt(const Animation& a, float t) {
        SetCurrentAnimation(skeleton, &a);
        AddAnimationTime(skeleton, t);
        AttachHierarchyToFrames(skeleton);
        UpdateHierarchyMatrices(skeleton);
        const Matrix* m = GetHierarchyMatrices(skeleton);
        return std::vector<Matrix>(m, m + kNodes);
    }

    std::string game;
    ClumpPtr clump;
    AnimHierarchy* skeleton = nullptr;
};

} // namespace

TEST_F(AnimSoldier, EveryColourHasTheSkeletonAndASkinBelowTwoMetres) {
    for (const char* colour : {"red", "green", "blue"}) {
        SCOPED_TRACE(colour);
        ClumpPtr c = ReadClumpFile(game + "/models/soldier_" + colour + ".dff");
        ASSERT_TRUE(c);
        AnimHierarchy* h = FindHierarchy(c->frame);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->nodes.size(), size_t(kNodes));
        for (const AnimNode& n : h->nodes)
            EXPECT_NE(n.frame, nullptr);
        ASSERT_EQ(c->atomics.size(), 1u);
        const Geometry* g = c->atomics[0]->geometry;
        ASSERT_TRUE(g && g->skin);
        EXPECT_EQ(g->skin->inverseBind.size(), size_t(kNodes));
        float top = 0.0f;
        for (V3 p : g->positions)
            top = std::max(top, p.y * 0.002f);
        EXPECT_GT(top, 1.5f);
        EXPECT_LT(top, 2.0f);
        // Skinned at the bind pose, every vertex stays where it is.
        SetAtomicSkinHierarchy(c->atomics[0], h);
        std::vector<V3> skinned, normals;
        ASSERT_TRUE(SkinGeometry(c->atomics[0], &skinned, &normals));
        float worst = 0.0f;
        for (size_t i = 0; i < skinned.size(); ++i)
            worst = std::max(worst, Length(skinned[i] - g->positions[i]));
        EXPECT_LT(worst, 0.01f); // units: 0.02 mm
        // Front faces are counter-clockwise seen from where their normals point.
        int bad = 0;
        for (const Triangle& t : g->triangles) {
            const V3 a = g->positions[t.v[0]], b = g->positions[t.v[1]], d = g->positions[t.v[2]];
            const V3 face = Normalize(Cross(b - a, d - a));
            for (uint32_t v : t.v)
                bad += Dot(face, g->normals[v]) < 0.3f;
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(AnimSoldier, PlantedFeetKeepStillWhileTheCharacterMovesAsTheFrameworkMovesIt) {
    // Travel per second of animation (in the character's frame: x its right vector, z its at
    // vector) that the framework's speeds give for each animation's own animation speed.
    const struct {
        const char* kind;
        V3 travel;
    } gaits[] = {
        {"Walk", {0, 0, 1}},          {"Backward", {0, 0, -1}},     {"StrafeRight", {0.8f, 0, 0}},
        {"StrafeLeft", {-0.8f, 0, 0}}, {"ForwardLeft", {1, 0, 1}},  {"ForwardRight", {-1, 0, 1}},
        {"BackwardLeft", {1, 0, -1}}, {"BackwardRight", {-1, 0, -1}}, {"Run", {0, 0, 4.5f}},
    };
    for (const auto& gait : gaits)
        for (const std::string prefix : {"", "Alert"}) {
            const std::string kind = prefix + gait.kind;
            if (kind == "AlertRun")
                continue;
            SCOPED_TRACE(kind);
            AnimationPtr a = Load(kind);
            ASSERT_TRUE(a);
            // Over the loop, each foot spends a good part of it planted: its position plus the
            // distance travelled stays put (to 3 mm a step).
            const int steps = 40;
            const float dt = a->duration / float(steps);
            for (int foot : kFeet) {
                int planted = 0;
                for (int i = 0; i < steps; ++i) {
                    const V3 p0 = PoseAt(*a, dt * float(i))[size_t(foot)].pos;
                    const V3 p1 = PoseAt(*a, dt * float(i + 1))[size_t(foot)].pos;
                    planted += Length(p1 + gait.travel * dt - p0) < 0.003f;
                }
                EXPECT_GE(planted, steps / 5) << "foot node " << foot;
            }
        }
}

TEST_F(AnimSoldier, AimingPosesPointTheGunHandWhereTheyAim) {
    const struct {
        const char* row;
        float pitch;
    } rows[] = {{"Up", 45}, {"Middle", 0}, {"Down", -45}};
    // The framework picks Left when the target lies toward the frame's right vector (+x).
    const struct {
        const char* column;
        float yaw;
    } columns[] = {{"Left", 45}, {"Front", 0}, {"Right", -45}};
    for (const char* stance : {"IdleAim", "CrouchAim"})
        for (const auto& r : rows)
            for (const auto& c : columns) {
                const std::string kind = std::string(stance) + r.row + c.column;
                SCOPED_TRACE(kind);
                AnimationPtr a = Load(kind);
                ASSERT_TRUE(a);
                const float yaw = c.yaw * 3.14159265f / 180, pitch = r.pitch * 3.14159265f / 180;
                const V3 aim{std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                             std::cos(pitch) * std::cos(yaw)};
                for (float t : {0.0f, 0.7f}) {
                    const Matrix hand = PoseAt(*a, t)[kGunHand];
                    EXPECT_GT(Dot(Normalize(hand.right), aim), std::cos(2.0f * 3.14159265f / 180));
                    // The hand's matrix carries the clump's scale, as the muzzle flash expects.
                    EXPECT_NEAR(Length(hand.right), 0.002f, 1e-5f);
                }
            }
    // Blending two aims halfway points halfway (the framework's four-way aim blend).
    AnimationPtr front = Load("IdleAimMiddleFront"), left = Load("IdleAimMiddleLeft");
    AnimHierarchy* p0 = CreateHierarchyLike(skeleton, skeleton->flags, kAnimKeyFrameSize);
    AnimHierarchy* p1 = CreateHierarchyLike(skeleton, skeleton->flags, kAnimKeyFrameSize);
    ASSERT_TRUE(SetCurrentAnimation(p0, front.get()));
    ASSERT_TRUE(SetCurrentAnimation(p1, left.get()));
    ASSERT_TRUE(BlendInterpolators(skeleton, p0, p1, 0.5f));
    UpdateHierarchyMatrices(skeleton);
    const V3 r = Normalize(GetHierarchyMatrices(skeleton)[kGunHand].right);
    EXPECT_NEAR(std::atan2(r.x, r.z) * 180 / 3.14159265f, 22.5f, 3.0f);
    DestroyHierarchy(p0);
    DestroyHierarchy(p1);
}

TEST_F(AnimSoldier, EveryProfileAnimationFitsTheSkeletonAndLoops) {
    const char* kinds[] = {
        "Run", "Walk", "Idle", "StrafeLeft", "StrafeRight", "Backward", "BackwardLeft",
        "BackwardRight", "ForwardLeft", "ForwardRight", "AlertWalk", "AlertIdle",
        "AlertStrafeLeft", "AlertStrafeRight", "AlertBackward", "AlertBackwardLeft",
        "AlertBackwardRight", "AlertForwardLeft", "AlertForwardRight"};
    std::vector<std::string> all(std::begin(kinds), std::end(kinds));
    for (const char* stance : {"CrouchAim", "IdleAim"})
        for (const char* row : {"Up", "Middle", "Down"})
            for (const char* column : {"Left", "Front", "Right"})
                all.push_back(std::string(stance) + row + column);
    ASSERT_EQ(all.size(), 37u);
    for (const std::string& kind : all) {
        SCOPED_TRACE(kind);
        AnimationPtr a = Load(kind);
        ASSERT_TRUE(a);
        EXPECT_GT(a->duration, 0.0f);
        ASSERT_TRUE(SetCurrentAnimation(skeleton, a.get()));
        // The loop closes: the end of the loop is its start.
        const std::vector<Matrix> start = PoseAt(*a, 0.0f);
        const std::vector<Matrix> end = PoseAt(*a, a->duration * 0.9999f);
        for (int i = 0; i < kNodes; ++i)
            EXPECT_LT(Length(start[size_t(i)].pos - end[size_t(i)].pos), 0.002f) << "node " << i;
    }
}
