#include "tests/core/WorldFixture.h"

#include <cfloat>

using namespace Zelm;
using namespace WorldTesting;

namespace {

// A world of three entities in slots 0, 1, 2 on the simulated clock; frame budget 10 ms.
// Aperiodic tasks: 0 "Search" (priority 5, 2 ms, 2 calls), 1 "Heavy" (priority 10, 100 ms,
// 10 calls), 2 "Loose" (no keys). Periodic: 0 "Look" (100 ms), 1 "Idle" (no period).
class TimeManagerTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        MakeRoot("4", "10");
        Key(root, "MaxAperiodicTask", "4");
        Key(root, "MaxPeriodicTask", "3");
        CConfigNode* timeMgt = root->GetChild("TimeMgt");
        CConfigNode* heavy = Element(timeMgt, "Aperiodic", "Heavy");
        Key(heavy, "Priority", "10");
        Key(heavy, "Tpf", "100");
        Key(heavy, "MaxCall", "10");
        Element(timeMgt, "Aperiodic", "Loose");
        Element(timeMgt, "Periodic", "Idle");
        DefineEntity("Plain");
        ASSERT_NE(Create(), nullptr);
        tm = PeekTimeManager();
        ASSERT_NE(tm, nullptr);
        e[0] = Spawn("e0", "Plain");
        e[1] = Spawn("e1", "Plain");
        e[2] = Spawn("e2", "Plain");
        ASSERT_TRUE(e[0] && e[1] && e[2]);
        host().now = 1.0;
    }

    void Frame(double now) {
        host().now = now;
        tm->BeginFrame();
    }

    std::vector<int32_t> ThinkOrder() {
        std::vector<int32_t> order;
        for (int32_t slot = tm->NextEntityToThink(); slot >= 0; slot = tm->NextEntityToThink())
            order.push_back(slot);
        return order;
    }

    static constexpr int kSearch = 0, kHeavy = 1, kLoose = 2;
    static constexpr int kLook = 0, kIdle = 1;
    CTimeManager* tm = nullptr;
    CEntity* e[3] = {};
};

TEST_F(TimeManagerTest, ConfiguredTimesAreKeptInSeconds) {
    EXPECT_FLOAT_EQ(tm->GetFrameBudget(), 0.010f);
    EXPECT_EQ(tm->GetAperiodicCount(), 3);
    EXPECT_EQ(tm->FindAperiodicTask("HEAVY"), kHeavy);
    EXPECT_FLOAT_EQ(tm->GetAperiodicPriority(kSearch), 5.0f);
    EXPECT_FLOAT_EQ(tm->GetAperiodicBudget(kSearch), 0.002f);
    EXPECT_EQ(tm->GetAperiodicMaxCall(kSearch), 2);
    EXPECT_FLOAT_EQ(tm->GetAperiodicBudget(kHeavy), 0.1f);
    // A configured task without keys: priority 0, budget 0, no calls.
    EXPECT_FLOAT_EQ(tm->GetAperiodicPriority(kLoose), 0.0f);
    EXPECT_FLOAT_EQ(tm->GetAperiodicBudget(kLoose), 0.0f);
    EXPECT_EQ(tm->GetAperiodicMaxCall(kLoose), 0);
    EXPECT_FLOAT_EQ(tm->GetPeriod(kLook), 0.1f);
    EXPECT_FLOAT_EQ(tm->GetPeriod(kIdle), 1000000.0f);
    EXPECT_EQ(tm->FindPeriodicTask("nothing"), -1);

    // Tasks registered by code get the construction defaults.
    int32_t late = tm->RegisterAperiodicTask("Late");
    EXPECT_EQ(late, 3);
    EXPECT_FLOAT_EQ(tm->GetAperiodicBudget(late), 60.0f);
    EXPECT_EQ(tm->GetAperiodicMaxCall(late), 10);
    EXPECT_FLOAT_EQ(tm->GetAperiodicPriority(late), 0.0f);
    EXPECT_EQ(tm->RegisterAperiodicTask("OneTooMany"), -1);
    int32_t periodic = tm->RegisterPeriodicTask("LatePeriodic");
    EXPECT_FLOAT_EQ(tm->GetPeriod(periodic), 0.1f);
    EXPECT_STREQ(tm->GetPeriodicName(periodic), "LatePeriodic");

    // Setters ignore indices outside the registered tasks.
    tm->SetAperiodicBudget(4, 1.0f);
    tm->SetAperiodicMaxCall(-1, 1);
    tm->SetPeriod(3, 1.0f);
    EXPECT_EQ(tm->GetAperiodicBudget(4), 0.0f);
    EXPECT_EQ(tm->GetPeriod(3), 0.0f);
}

TEST_F(TimeManagerTest, ZeroFrameBudgetGrantsEverything) {
    tm->SetFrameBudget(0.0f);
    Frame(1.0);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(tm->BeginAperiodicTask(kLoose, e[0]));
    EXPECT_TRUE(tm->BeginAperiodicTask(99, nullptr));
    EXPECT_EQ(tm->GetRemainingTime(kSearch), FLT_MAX);
    EXPECT_EQ(tm->GetRemainingTime(99), 0.0f);
}

TEST_F(TimeManagerTest, CallLimitAndWaitingWeight) {
    Frame(1.0);
    EXPECT_TRUE(tm->BeginAperiodicTask(kSearch, e[0]));
    tm->EndAperiodicTask(kSearch, e[0]);
    EXPECT_TRUE(tm->BeginAperiodicTask(kSearch, e[1]));
    tm->EndAperiodicTask(kSearch, e[1]);
    EXPECT_FALSE(tm->BeginAperiodicTask(kSearch, e[2]));
    EXPECT_FALSE(tm->BeginAperiodicTask(kSearch, e[2]));
    EXPECT_FLOAT_EQ(tm->GetWaitingWeight(kSearch, 2), 10.0f);
    EXPECT_FLOAT_EQ(tm->GetWaitingWeight(kSearch, 0), 0.0f);
    // A task with no configured call limit is never granted.
    EXPECT_FALSE(tm->BeginAperiodicTask(kLoose, e[0]));

    // The weight survives into the next frame and is cleared by the next grant.
    Frame(1.1);
    EXPECT_FLOAT_EQ(tm->GetTotalWeight(2), 10.0f);
    EXPECT_TRUE(tm->BeginAperiodicTask(kSearch, e[2]));
    EXPECT_FLOAT_EQ(tm->GetWaitingWeight(kSearch, 2), 0.0f);

    // Bad tasks and entities outside the world are refused.
    CConfigNode* d = FindEntityDescription(world, "Plain");
    CEntity* outside = SpawnEntity("outside", d, 0, nullptr);
    ReleaseEntityDescription(d);
    EXPECT_FALSE(tm->BeginAperiodicTask(kSearch, outside));
    EXPECT_FALSE(tm->BeginAperiodicTask(3, e[0]));
    EXPECT_FALSE(tm->BeginAperiodicTask(-1, e[0]));
    EXPECT_FALSE(tm->BeginAperiodicTask(kSearch, nullptr));
}

TEST_F(TimeManagerTest, OverBudgetRefusesWithoutReadingTheClock) {
    Frame(1.0);
    host().now = 1.02; // past the 10 ms of the frame
    EXPECT_FALSE(tm->BeginAperiodicTask(kHeavy, e[0]));
    EXPECT_FLOAT_EQ(tm->GetWaitingWeight(kHeavy, 0), 10.0f);
    const std::size_t reads = host().clockReads;
    EXPECT_FALSE(tm->BeginAperiodicTask(kHeavy, e[1]));
    EXPECT_FALSE(tm->BeginAperiodicTask(kSearch, e[1]));
    EXPECT_EQ(host().clockReads, reads);
    EXPECT_FLOAT_EQ(tm->GetWaitingWeight(kHeavy, 1), 10.0f);
    EXPECT_FLOAT_EQ(tm->GetWaitingWeight(kSearch, 1), 5.0f);
    // A new frame opens a new budget.
    Frame(1.02);
    EXPECT_TRUE(tm->BeginAperiodicTask(kHeavy, e[1]));
}

TEST_F(TimeManagerTest, TaskBudgetAndRemainingTime) {
    Frame(1.0);
    EXPECT_NEAR(tm->GetRemainingTime(kSearch), 0.002f, 1e-6f);
    EXPECT_NEAR(tm->GetRemainingTime(kHeavy), 0.010f, 1e-6f);
    ASSERT_TRUE(tm->BeginAperiodicTask(kSearch, e[0]));
    host().now = 1.003;
    tm->EndAperiodicTask(kSearch, e[0]);
    // 3 ms spent against 2 allowed: refused although one call is left.
    EXPECT_FALSE(tm->BeginAperiodicTask(kSearch, e[1]));
    EXPECT_EQ(tm->GetRemainingTime(kSearch), 0.0f);
    EXPECT_NEAR(tm->GetRemainingTime(kHeavy), 0.007f, 1e-5f);
    host().now = 5.0;
    EXPECT_EQ(tm->GetRemainingTime(kHeavy), 0.0f);
    EXPECT_EQ(tm->GetRemainingTime(7), 0.0f);
}

// Budgets run out only once exceeded: a task without "Tpf" is granted while nothing was
// spent on it, and a frame used up exactly still grants.
TEST_F(TimeManagerTest, BudgetsRunOutOnlyWhenExceeded) {
    tm->SetAperiodicMaxCall(kLoose, 5);
    tm->SetFrameBudget(0.25f);
    Frame(1.0);
    ASSERT_TRUE(tm->BeginAperiodicTask(kLoose, e[0]));
    tm->EndAperiodicTask(kLoose, e[0]); // no time passed: nothing spent
    ASSERT_TRUE(tm->BeginAperiodicTask(kLoose, e[0]));
    host().now = 1.125;
    tm->EndAperiodicTask(kLoose, e[0]);
    EXPECT_FALSE(tm->BeginAperiodicTask(kLoose, e[1]));

    host().now = 1.25;
    EXPECT_TRUE(tm->BeginAperiodicTask(kHeavy, e[1]));
    tm->EndAperiodicTask(kHeavy, e[1]);
    host().now = 1.375;
    EXPECT_FALSE(tm->BeginAperiodicTask(kHeavy, e[1]));
    EXPECT_FLOAT_EQ(tm->GetWaitingWeight(kHeavy, 1), 10.0f);
}

TEST_F(TimeManagerTest, ThinkOrderFollowsWaitingAndPriority) {
    Frame(1.0);
    EXPECT_EQ(ThinkOrder(), (std::vector<int32_t>{0, 1, 2}));
    tm->SetAperiodicMaxCall(kSearch, 0);
    tm->SetAperiodicMaxCall(kHeavy, 0);
    // Three refusals at priority 5 outweigh one at priority 10.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(tm->BeginAperiodicTask(kSearch, e[2]));
    EXPECT_FALSE(tm->BeginAperiodicTask(kHeavy, e[1]));
    Frame(1.1);
    EXPECT_FLOAT_EQ(tm->GetTotalWeight(2), 15.0f);
    // Peeking names the coming slots, the free one (3) included, and moves nothing.
    EXPECT_EQ(tm->PeekEntityToThink(0), 2);
    EXPECT_EQ(tm->PeekEntityToThink(3), 3);
    EXPECT_EQ(tm->PeekEntityToThink(4), -1);
    EXPECT_EQ(tm->PeekEntityToThink(-1), -1);
    EXPECT_EQ(tm->NextEntityToThink(), 2);
    EXPECT_EQ(tm->PeekEntityToThink(0), 1);
    Frame(1.1);
    EXPECT_EQ(ThinkOrder(), (std::vector<int32_t>{2, 1, 0}));

    // A priority entity goes first once, however little it waited.
    SetPriorityEntity(e[0]);
    Frame(1.2);
    EXPECT_EQ(ThinkOrder(), (std::vector<int32_t>{0, 2, 1}));
    Frame(1.3);
    EXPECT_EQ(ThinkOrder(), (std::vector<int32_t>{2, 1, 0}));

    // Free slots are skipped.
    ASSERT_TRUE(RemoveEntityFromWorld(world, e[1]));
    Frame(1.4);
    EXPECT_EQ(ThinkOrder(), (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(tm->NextEntityToThink(), -1);
}

TEST_F(TimeManagerTest, PeriodicTasksFallDueByPeriod) {
    tm->SetPeriod(kIdle, 0.1f);
    // Task i starts 10 ms earlier than task i - 1.
    Frame(0.095);
    EXPECT_FALSE(tm->IsPeriodicTaskDue(kLook, e[0]));
    EXPECT_TRUE(tm->IsPeriodicTaskDue(kIdle, e[0]));
    Frame(0.11);
    EXPECT_TRUE(tm->IsPeriodicTaskDue(kLook, e[0]));
    EXPECT_FALSE(tm->IsPeriodicTaskDue(kLook, e[0])); // never twice in a frame
    EXPECT_TRUE(tm->IsPeriodicTaskDue(kLook, e[1]));  // per entity
    Frame(0.2);
    EXPECT_FALSE(tm->IsPeriodicTaskDue(kLook, e[0]));
    Frame(0.22);
    EXPECT_TRUE(tm->IsPeriodicTaskDue(kLook, e[0]));

    // Marking a run restarts the period from the frame start.
    Frame(0.5);
    tm->MarkPeriodicTaskRun(kLook, e[2]);
    Frame(0.55);
    EXPECT_FALSE(tm->IsPeriodicTaskDue(kLook, e[2]));
    Frame(0.61);
    EXPECT_TRUE(tm->IsPeriodicTaskDue(kLook, e[2]));

    // Due only once the period has passed strictly.
    tm->SetPeriod(kIdle, 0.25f);
    Frame(2.0);
    tm->MarkPeriodicTaskRun(kIdle, e[1]);
    Frame(2.25);
    EXPECT_FALSE(tm->IsPeriodicTaskDue(kIdle, e[1]));
    Frame(2.5);
    EXPECT_TRUE(tm->IsPeriodicTaskDue(kIdle, e[1]));

    EXPECT_FALSE(tm->IsPeriodicTaskDue(5, e[0]));
    EXPECT_FALSE(tm->IsPeriodicTaskDue(kLook, nullptr));
    ASSERT_TRUE(RemoveEntityFromWorld(world, e[0]));
    Frame(10.0);
    EXPECT_FALSE(tm->IsPeriodicTaskDue(kLook, e[0]));
}

} // namespace
