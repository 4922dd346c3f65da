// The harness itself: scripted clicks reach the panels at their zones, and the hook stops the run.

#include "DemoRun.h"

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

} // namespace
} // namespace E2E
