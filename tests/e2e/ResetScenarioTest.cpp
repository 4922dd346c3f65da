// The reset zone: clicked while the Jumper is crossing a path object, it puts the Jumper at its
// area's reset point and no object keeps it as its user; held for 30 frames, it keeps it there.

#include "ScenarioSupport.h"

namespace E2E {
namespace {

using ResetScenario = Scenario;

TEST_F(ResetScenario, PutsTheSoldierAtItsResetPointAndHoldingKeepsItThere) {
    const long kHold = 30;
    long clickAt = -1; // the frame at which the pointer goes to the zone
    std::vector<std::string> usedAtClick;
    int heldFrames = 0;
    float farthest = 0.0f;
    const CVector3 resetPoint = CSoldierBrain::GetResetPoint(0);

    PointerBack(150);
    onFrame = [&](long frame) {
        CSoldierBrain* brain = Brain(kJumper);
        if (!brain || !brain->GetEntity())
            return false;
        Zelm::CEntity* jumper = brain->GetEntity();
        if (clickAt < 0) {
            // On its way to area 0's first point the Jumper takes the jump helper: the reset
            // comes while an object has it as its user.
            usedAtClick = ObjectsUsedBy(jumper);
            if ((frame > 160 && !usedAtClick.empty()) || frame == 60 * 60) {
                clickAt = frame + 1;
                ClickPanel(clickAt, kJumper, PanelZone::Reset, kHold);
            }
            return true;
        }
        // The button is down from clickAt + 1 to clickAt + kHold; the zone acts in the frames'
        // drawing.
        if (frame >= clickAt + 1 && frame <= clickAt + kHold) {
            ++heldFrames;
            const CVector3 at = ToVector(SoldierCharacter(kJumper)->GetPosition());
            farthest = std::max(farthest, Distance(at, resetPoint));
            EXPECT_TRUE(ObjectsUsedBy(jumper).empty())
                << "frame " << frame << ": " << ObjectsUsedBy(jumper).front()
                << " keeps the Jumper as its user";
            EXPECT_EQ(brain->GetComplexState(), CSoldierBrain::Undefined) << "frame " << frame;
        }
        return frame < clickAt + kHold + 5;
    };
    maxFrames = 60 * 70;
    RunRecorded();
    ASSERT_TRUE(InitSucceeded());
    EXPECT_FALSE(usedAtClick.empty()) << "the Jumper was nobody's user in its first minute";
    if (!usedAtClick.empty())
        std::printf("reset at frame %ld while the user of %s\n", clickAt, usedAtClick[0].c_str());
    EXPECT_EQ(heldFrames, kHold);
    EXPECT_LT(farthest, 0.05f) << "the Jumper left its reset point " << Text(resetPoint)
                               << " while the reset was held";
}

} // namespace
} // namespace E2E
