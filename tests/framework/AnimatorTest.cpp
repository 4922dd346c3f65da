// The animator on a synthetic skeleton: one-, two- and four-entry blends, the cross-fade, the
// command pool, and the animation cache.

#include "CharacterTestRig.h"

#include "framework/app/Framework.h"
#include "platform/app/Skeleton.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

using namespace CharacterTests;

namespace {

// Named poses as cache entries of their own (not loaded through the cache).
struct PoseEntry {
    explicit PoseEntry(float x, V3 travel = V3()) : animation(RigPose(x, travel)) {
        entry.animation = &animation;
        entry.references = 1;
    }
    Engine::Animation animation;
    CAnimationCacheEntry entry;
};

// An output handle on a rig hierarchy and the animator playing into it.
class AnimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        output.hierarchy = RigHierarchy();
        output.owned = 1;
        animator.reset(new CAnimator);
        animator->Init(&output);
    }
    void TearDown() override { animator.reset(); }

    CAnimationCommand* Command(std::initializer_list<std::pair<const PoseEntry*, float>> entries) {
        CAnimationCommand* c = AllocateAnimationCommand(CAnimationCommand::kKind);
        EXPECT_NE(c, nullptr);
        for (const auto& e : entries) {
            c->entries[c->count].animation = &e.first->entry;
            c->entries[c->count].weight = e.second;
            ++c->count;
        }
        return c;
    }

    CAnimHierarchyHandle output;
    std::unique_ptr<CAnimator> animator;
    PoseEntry a{1.0f}, b{3.0f}, c{10.0f}, d{20.0f};
};

TEST_F(AnimatorTest, BlendOfTwoPosesGivesEachAtItsEnd) {
    CAnimHierarchyHandle first, second, out;
    first.CreateFrom(output);
    second.CreateFrom(output);
    out.CreateFrom(output);
    first.SetCurrentAnim(&a.entry);
    second.SetCurrentAnim(&b.entry);
    for (float f : {0.0f, 0.25f, 1.0f}) {
        SCOPED_TRACE(f);
        out.Blend(first, second, f);
        ExpectNear(Node0(out), V3(1.0f + 2.0f * f, 0.0f, 0.0f));
    }
    // The matrices follow the pose: node 2 two units above node 0.
    out.Blend(first, second, 1.0f);
    out.UpdateMatrices();
    ExpectNear(Engine::GetHierarchyMatrices(out.hierarchy)[2].pos, V3(3.0f, 2.0f, 0.0f));
}

TEST_F(AnimatorTest, CommandsBlendTheirEntries) {
    struct Case {
        const char* what;
        std::vector<std::pair<const PoseEntry*, float>> entries;
        float x;
    };
    // Two entries mix by entry 0's weight: 0 gives entry 0, 1 gives entry 1. Four entries: the
    // first pair by w0 / (w0 + w1), the second by w2 / (w2 + w3), the pairs by w0 + w1.
    const float w0 = 0.2f, w1 = 0.4f, w2 = 0.1f, w3 = 0.3f;
    const float top = 1.0f + (3.0f - 1.0f) * (w0 / (w0 + w1));
    const float bottom = 10.0f + (20.0f - 10.0f) * (w2 / (w2 + w3));
    const std::vector<Case> cases = {
        {"one entry", {{&c, 1.0f}}, 10.0f},
        {"two entries, weight near 0", {{&a, 1e-5f}, {&b, 1.0f}}, 1.0f + 2e-5f},
        {"two entries, weight 1", {{&a, 1.0f}, {&b, 1.0f}}, 3.0f},
        {"two entries, weight 0.25", {{&a, 0.25f}, {&b, 0.75f}}, 0.75f * 1.0f + 0.25f * 3.0f},
        {"four entries",
         {{&a, w0}, {&b, w1}, {&c, w2}, {&d, w3}},
         top + (bottom - top) * (w0 + w1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CAnimationCommand* cmd = AllocateAnimationCommand(CAnimationCommand::kKind);
        ASSERT_NE(cmd, nullptr);
        for (const auto& e : k.entries) {
            cmd->entries[cmd->count].animation = &e.first->entry;
            cmd->entries[cmd->count].weight = e.second;
            ++cmd->count;
        }
        ASSERT_TRUE(animator->Play(cmd));
        animator->transition = 1.0f; // no cross-fade: the output is the command's pose
        animator->Update(0.0f);
        EXPECT_NEAR(Node0(output).x, k.x, 1e-4f);
    }
}

TEST_F(AnimatorTest, ThreeEntriesLeaveTheSlotPoseAsItWas) {
    ASSERT_TRUE(animator->Play(Command({{&a, 1.0f}})));
    animator->Update(1.0f);
    ASSERT_NEAR(Node0(output).x, 1.0f, 1e-5f);
    PoseEntry moving(20.0f, V3(4.0f, 0.0f, 0.0f));
    ASSERT_TRUE(animator->Play(Command({{&b, 0.5f}, {&c, 0.5f}, {&moving, 0.5f}})));
    // Play leaves the slot on its last animation's first key; the entries advance, the slot's
    // pose does not follow them.
    for (float dt : {1.0f, 0.25f}) {
        animator->Update(dt);
        EXPECT_NEAR(Node0(output).x, 20.0f, 1e-5f);
    }
}

TEST_F(AnimatorTest, EntriesAdvanceByTheCommandSpeedAndLoop) {
    PoseEntry moving(0.0f, V3(4.0f, 0.0f, 0.0f)); // x goes 0 -> 4 over 0.5 s, back by 1.0 s
    CAnimationCommand* cmd = Command({{&moving, 1.0f}});
    cmd->speed = 2.0f;
    ASSERT_TRUE(animator->Play(cmd));
    animator->Update(0.125f); // 0.25 s of animation
    EXPECT_NEAR(Node0(output).x, 2.0f, 1e-4f);
    EXPECT_EQ(cmd->loopCount, 1);
    EXPECT_EQ(cmd->finished, 0);
    animator->Update(0.5f); // 1.25 s: wrapped to 0.25 s
    EXPECT_NEAR(Node0(output).x, 2.0f, 1e-4f);
}

TEST_F(AnimatorTest, CrossFadeLastsOneOverTheTransitionSpeed) {
    for (float speed : {5.0f, 10.0f, 2.5f}) {
        SCOPED_TRACE(speed);
        animator->transitionSpeed = speed;
        ASSERT_TRUE(animator->Play(Command({{&a, 1.0f}})));
        animator->Update(10.0f);
        ASSERT_NEAR(Node0(output).x, 1.0f, 1e-5f);

        ASSERT_TRUE(animator->Play(Command({{&b, 1.0f}})));
        animator->Update(0.0f); // right after Play: the previous pose
        EXPECT_NEAR(Node0(output).x, 1.0f, 1e-5f);
        const float fade = 1.0f / speed; // 0.2 s at 5.0
        animator->Update(0.5f * fade);
        EXPECT_NEAR(Node0(output).x, 2.0f, 1e-4f);
        animator->Update(0.4f * fade);
        EXPECT_GT(3.0f - Node0(output).x, 0.1f);
        animator->Update(0.1f * fade + 1e-4f);
        EXPECT_EQ(animator->transition, 1.0f);
        EXPECT_EQ(Node0(output).x, 3.0f); // exactly the new pose: blending has stopped
    }
}

TEST_F(AnimatorTest, PlayTakesTurnsWithTheSlotsAndReturnsThePreviousCommand) {
    CAnimationCommand* first = Command({{&a, 1.0f}});
    CAnimationCommand* second = Command({{&b, 1.0f}});
    CAnimationCommand* third = Command({{&c, 1.0f}});
    ASSERT_TRUE(animator->Play(first));
    ASSERT_TRUE(animator->Play(second));
    EXPECT_EQ(animator->current->command, second);
    EXPECT_EQ(animator->previous->command, first);
    EXPECT_EQ(first->free, 0);
    ASSERT_TRUE(animator->Play(third));
    EXPECT_EQ(first->free, 1);
    EXPECT_EQ(animator->previous->command, second);

    // Nothing to play: refused, nothing changes.
    CAnimationCommand* silent = Command({{&d, 0.0f}, {&a, 0.0f}});
    animator->Update(0.05f);
    const float factor = animator->transition;
    EXPECT_FALSE(animator->Play(silent));
    EXPECT_EQ(animator->current->command, third);
    EXPECT_EQ(animator->previous->command, second);
    EXPECT_EQ(animator->transition, factor);

    // The release hands back what the slots held (the pool stays while another animator lives).
    CAnimator keeper;
    const int freeBefore = CountFreeAnimationCommands();
    animator->Release();
    EXPECT_EQ(CountFreeAnimationCommands(), freeBefore + 2);
}

TEST(AnimationCommandPool, HoldsSeventyTwoCommandsTakenInIndexOrder) {
    EXPECT_EQ(AllocateAnimationCommand(CAnimationCommand::kKind), nullptr); // no animator: no pool
    CAnimator animator;
    std::vector<CAnimationCommand*> taken;
    for (int i = 0; i < MAX_ANIMATION_COMMANDS; ++i) {
        CAnimationCommand* c = AllocateAnimationCommand(CAnimationCommand::kKind);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c, GetAnimationCommand(i));
        taken.push_back(c);
    }
    EXPECT_EQ(AllocateAnimationCommand(CAnimationCommand::kKind), nullptr); // the 73rd
    EXPECT_EQ(CountFreeAnimationCommands(), 0);

    // A freed command comes back reset (its pose handle kept).
    taken[5]->count = 3;
    taken[5]->speed = 4.0f;
    taken[5]->loop = 0;
    FreeAnimationCommand(taken[5]);
    FreeAnimationCommand(taken[9]);
    CAnimationCommand* again = AllocateAnimationCommand(CAnimationCommand::kKind);
    EXPECT_EQ(again, taken[5]);
    EXPECT_EQ(again->count, 0);
    EXPECT_EQ(again->speed, 1.0f);
    EXPECT_EQ(again->loop, 1);
    EXPECT_EQ(AllocateAnimationCommand(2), nullptr); // only kind 1
}

TEST(AnimationCommandPool, LivesUntilTheLastAnimatorIsReleased) {
    CAnimHierarchyHandle rig;
    rig.hierarchy = RigHierarchy();
    rig.owned = 1;
    auto first = std::make_unique<CAnimator>();
    auto second = std::make_unique<CAnimator>();
    first->Init(&rig);
    second->Init(&rig);
    ASSERT_NE(GetAnimationCommand(0), nullptr);
    // Every entry of the pool got a pose shaped like the first object's skeleton.
    ASSERT_NE(GetAnimationCommand(71)->entries[3].pose, nullptr);
    EXPECT_EQ(GetAnimationCommand(71)->entries[3].pose->hierarchy->nodes.size(), size_t(kRigNodes));
    first->Release();
    EXPECT_NE(GetAnimationCommand(0), nullptr); // the second still plays from it
    second->Release();
    EXPECT_EQ(GetAnimationCommand(0), nullptr);
}

// The cache in a folder of its own, emptied after each test.
class AnimationCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trellis-anim-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousDir = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        Framework() = FrameworkState();
        Platform::ClearHeadlessMessages();
        ResetAnimationCache();
        const Engine::Animation pose = RigPose(7.0f);
        ASSERT_TRUE(Engine::WriteAnimationFile(&pose, "walk.anm"));
    }
    void TearDown() override {
        ResetAnimationCache();
        Framework() = FrameworkState();
        Platform::ClearHeadlessMessages();
        ASSERT_EQ(chdir(previousDir.c_str()), 0);
        std::system(("rm -rf " + dir).c_str());
    }
    // Copies of walk.anm under n distinct names.
    static void CopyAnimation(int n) {
        std::ifstream in("walk.anm", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        for (int i = 0; i < n; ++i)
            std::ofstream("copy" + std::to_string(i) + ".anm", std::ios::binary) << bytes;
    }
    std::string dir, previousDir;
};

TEST_F(AnimationCacheTest, SharesAFileNamedInAnyCase) {
    CAnimationCacheEntry* first = LoadAnimation("walk.anm");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->references, 1);
    EXPECT_EQ(first->animation->nodes.size(), size_t(kRigNodes));
    CAnimationCacheEntry* second = LoadAnimation("WALK.ANM");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->references, 2);
    EXPECT_EQ(GetAnimationCacheSlotsUsed(), 1);
    // A missing file takes no slot and says nothing (the caller reports it).
    EXPECT_EQ(LoadAnimation("missing.anm"), nullptr);
    EXPECT_EQ(GetAnimationCacheSlotsUsed(), 1);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
    ReleaseAnimation(first);
    EXPECT_EQ(first->references, 1);
    ReleaseAnimation(first);
}

TEST_F(AnimationCacheTest, AReleasedSlotIsNotReused) {
    CAnimationCacheEntry* first = LoadAnimation("walk.anm");
    ASSERT_NE(first, nullptr);
    ReleaseAnimation(first); // destroyed, its slot emptied
    CAnimationCacheEntry* again = LoadAnimation("walk.anm");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->references, 1);
    EXPECT_EQ(GetAnimationCacheSlotsUsed(), 2);
    ReleaseAnimation(again);
}

TEST_F(AnimationCacheTest, The129thFileIsRefusedWithTheMessage) {
    CopyAnimation(kMaxAnimations + 1);
    std::vector<CAnimationCacheEntry*> entries;
    for (int i = 0; i < kMaxAnimations; ++i) {
        entries.push_back(LoadAnimation(("copy" + std::to_string(i) + ".anm").c_str()));
        ASSERT_NE(entries.back(), nullptr) << i;
    }
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
    EXPECT_EQ(LoadAnimation(("copy" + std::to_string(kMaxAnimations) + ".anm").c_str()), nullptr);
    EXPECT_EQ(Platform::GetHeadlessMessages(),
              std::vector<std::string>{
                  "Too much animations ; please increase __QMAIGE_ANIMATION_MAX_ANIMATIONS value"});
    EXPECT_TRUE(Framework().configurationError);
    // Once full, the cache is checked before it is searched: a cached file is refused too.
    Platform::ClearHeadlessMessages();
    EXPECT_EQ(LoadAnimation("COPY3.anm"), nullptr);
    EXPECT_EQ(entries[3]->references, 1);
    EXPECT_EQ(Platform::GetHeadlessMessages().size(), 1u);
    // Released slots stay empty: the cache stays full.
    ReleaseAnimation(entries[0]);
    Platform::ClearHeadlessMessages();
    EXPECT_EQ(LoadAnimation("copy0.anm"), nullptr);
    EXPECT_EQ(Platform::GetHeadlessMessages().size(), 1u);
}

} // namespace
