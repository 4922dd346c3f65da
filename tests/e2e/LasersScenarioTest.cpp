// The Walker's lasers zone: the pointer over it shows its help text, a click sends the Walker
// to area 3 (the brain's and the panel's area, the R3 inset, the markers at the area's points),
// and the Walker reaches the area's point within the bound, crossing the laser only after both
// beams have been off for 0.33 s and standing within 0.7 of the entry while it waits.

#include "ScenarioSupport.h"

#include "framework/objects/GameClump.h"

namespace E2E {
namespace {

using Engine::V3;

const char* const kHover = "Click here for the Walker to move in the lasers area";

// The name of the texture of the quad drawn with its corners at the panel's inset.
std::string InsetTextureName(CCharacterPanel* panel) {
    int w = 0, h = 0;
    GetRasterSize(&w, &h);
    float ix = 0.0f, iy = 0.0f;
    panel->GetInsetCorner(float(w), &ix, &iy);
    for (const Engine::RecordedCall* call : Engine::GetRecordingDevice()->Draws()) {
        if (call->kind != Engine::RecordedCall::Draw2D || call->vertices2D.size() != 4)
            continue;
        if (call->vertices2D[0].x != ix || call->vertices2D[0].y != iy)
            continue;
        const auto* t = reinterpret_cast<const Engine::Texture*>(
            call->states[Engine::StateTextureRaster]);
        return t ? t->name : "(none)";
    }
    return "(no inset drawn)";
}

using LasersScenario = Scenario;

TEST_F(LasersScenario, TheWalkerWaitsForTheBeamsAndReachesTheLasersArea) {
    const long kClick = 10;
    bool hoverChecked = false, clickChecked = false, failed = false;
    Leg leg{"the walk to the area", -1, 0.0}; // begun at the click
    long reachedAt = -1;
    CLaserPathObject* laser = nullptr;
    BeamWatch beams(nullptr);
    int32_t lastPhase = 0;
    CVector3 entry;
    int crossings = 0, waitFrames = 0;
    float farthestWait = 0.0f;

    onFrame = [&](long frame) {
        CSoldierBrain* brain = Brain(kWalker);
        CCharacterPanel* panel = Panel(kWalker);
        if (!brain || !panel || !brain->GetEntity())
            return false;
        Zelm::CEntity* walker = brain->GetEntity();
        if (frame == 0) {
            laser = dynamic_cast<CLaserPathObject*>(Entity("LaserBeam0"));
            beams = BeamWatch(laser);
            const V3 p = ZonePoint(kWalker, PanelZone::LasersArea);
            MovePointer(1, int(p.x), int(p.y));
        }
        if (!laser)
            return false;
        if (frame == 3) {
            // The pointer alone: the help text, the area unchanged.
            hoverChecked = true;
            EXPECT_STREQ(panel->GetHoverText(), kHover);
            EXPECT_TRUE(TextDrawn(kHover, 0.05f, 0.15f, 0.04f))
                << "the help text was not printed at (0.05, 0.15)";
            EXPECT_EQ(brain->GetArea(), 0);
            EXPECT_EQ(InsetTextureName(panel), "R0.BMP");
            ClickArea(kClick, kWalker, 3);
        }
        if (frame == kClick + 4) {
            clickChecked = true;
            EXPECT_EQ(brain->GetArea(), 3);
            EXPECT_EQ(panel->GetArea(), 3);
            EXPECT_EQ(InsetTextureName(panel), "R3.BMP");
            const V3 poles[2] = {{2.9f, 2.7f, 32.84f}, {-29.29f, 2.84f, 36.45f}};
            for (int i = 0; i < 2; ++i) {
                const V3 pole = PositionOf(panel->GetPole(i));
                const V3 flag = PositionOf(panel->GetFlag(i));
                EXPECT_LT(Engine::Length(pole - poles[i]), 1e-3f) << "pole " << i;
                EXPECT_LT(Engine::Length(flag - (poles[i] + V3{0.0f, 3.5f, 0.0f})), 1e-3f)
                    << "flag " << i;
            }
            leg = StartLeg(frame, kWalker, "the walk to the area");
            EXPECT_TRUE(leg.goal == CSoldierBrain::GetAreaPoint(3, 0) ||
                        leg.goal == CSoldierBrain::GetAreaPoint(3, 1));
            EXPECT_TRUE(leg.route.Holds(laser)) << "the route does not cross the laser";
        }
        if (leg.start >= 0) {
            // The laser's phases for the Walker: 2 waits at the entry, 3 crosses.
            const int32_t phase = laser->GetUser() == walker ? laser->GetPhase() : 0;
            if (phase == 2 && lastPhase != 2)
                entry = Horizontal(walker->GetPosition(), laser->GetA()) <
                                Horizontal(walker->GetPosition(), laser->GetB())
                            ? laser->GetA()
                            : laser->GetB();
            if (phase == 2) {
                ++waitFrames;
                farthestWait = std::max(farthestWait, Horizontal(walker->GetPosition(), entry));
            }
            if (phase == 3 && lastPhase == 2) {
                ++crossings;
                // The laser saw the beams of the frames before this one.
                EXPECT_GE(beams.OffFrames() * double(kFrameTime), 0.33)
                    << "crossing at frame " << frame << " after " << beams.OffFrames()
                    << " frames with both beams off";
            }
            lastPhase = phase;
            if (!(brain->GetTarget() == leg.goal)) {
                reachedAt = frame;
                EXPECT_LT(Horizontal(walker->GetPosition(), leg.goal), 1.0f);
                return false;
            }
            if (leg.Over(frame)) {
                failed = true;
                ADD_FAILURE() << "the Walker did not reach " << Text(leg.goal) << " in "
                              << leg.bound << " s; it stands at " << Text(walker->GetPosition());
                return false;
            }
        }
        beams.Look();
        return true;
    };
    maxFrames = 60 * 60 * 6;
    RunRecorded();
    ASSERT_TRUE(InitSucceeded());
    EXPECT_TRUE(hoverChecked);
    EXPECT_TRUE(clickChecked);
    EXPECT_FALSE(failed);
    EXPECT_GE(reachedAt, 0);
    EXPECT_GE(crossings, 1) << "the Walker never waited at the laser and crossed";
    EXPECT_GT(waitFrames, 0);
    EXPECT_LT(farthestWait, 0.7f) << "the Walker left the entry while it waited";
    std::printf("crossings %d, waited %d frames, at most %.2f from the entry\n", crossings,
                waitFrames, double(farthestWait));
}

} // namespace
} // namespace E2E
