// The harness itself: scripted clicks reach the panels at their zones, and the hook stops the run.
// The tour of scripts/run.sh: its clicks send every soldier to each area in turn.

#include "DemoRun.h"

#include "demo/InputScript.h"

namespace E2E {
namespace {

TEST_F(DemoRun, ClicksOnEachPanelsZonesReachItsBrainAndTheHookStopsTheRun) {
    // Each panel gets a different area, one after the other, then the Walker's reset.
    ClickArea(5, kJumper, 1);
    ClickArea(10, kPusher, 3);
    ClickArea(15, kWalker, 2);
    ClickArea(20, kJumper, 0);
    std::vector<int> areas;
    onFrame = [&](long frame) {
        if (frame == 4 || frame == 9 || frame == 14 || frame == 19 || frame == 24)
            for (int k = 0; k < 3; ++k)
                areas.push_back(Panel(k) && Brain(k) ? Brain(k)->GetArea() * 10 + Panel(k)->GetArea()
                                                     : -1);
        return frame < 24;
    };
    maxFrames = 1000;
    Run();
    EXPECT_TRUE(InitSucceeded());
    EXPECT_EQ(Frames(), 25);
    // brain area * 10 + panel area, per panel, at frames 4, 9, 14, 19 and 24.
    const std::vector<int> expected = {0, 0, 0, 11, 0, 0, 11, 33, 0, 11, 33, 22, 0, 33, 22};
    EXPECT_EQ(areas, expected);
}

// The game folder's tour with its 20 s stays cut to 1 s: every soldier's area goes 1, 2, 3, 0.
TEST_F(DemoRun, TheToursClicksSendEverySoldierToEachAreaInTurn) {
    std::string error;
    ASSERT_TRUE(ReadInputScript((game + "/tour.txt").c_str(), &options.script, &error)) << error;
    constexpr uint32_t kFirst = 500, kStay = 20000, kCut = 1000;
    for (Platform::ScriptEvent& e : options.script)
        if (e.at >= kFirst)
            e.at = kFirst + (e.at - kFirst) / kStay * kCut + (e.at - kFirst) % kStay;
    std::vector<int> areas[3];
    onFrame = [&](long) {
        for (int k = 0; k < 3; ++k)
            if (Brain(k) && (areas[k].empty() || areas[k].back() != Brain(k)->GetArea()))
                areas[k].push_back(Brain(k)->GetArea());
        return true;
    };
    maxFrames = 600;
    Run();
    EXPECT_TRUE(InitSucceeded());
    EXPECT_LT(Frames(), 600) << "the tour's quit did not come";
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(areas[k], (std::vector<int>{0, 1, 2, 3, 0})) << "panel " << k;
}

} // namespace
} // namespace E2E
