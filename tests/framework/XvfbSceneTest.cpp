// Under a virtual X server, on the build's test world: the real window shows the rendered level
// (the renderer's readback and the X server's copy of the window agree, and hold the floor's and
// the walls' colours), and a physics crate is dragged with left CTRL and the pointer moved
// through the X server.

#include "XvfbSession.h"

#include "framework/objects/GameClump.h"
#include "framework/physics/PhysicsModels.h"
#include "platform/engine/render/Render.h"

#include <algorithm>
#include <cmath>

using namespace FrameworkTests;
using namespace XvfbTests;
using Engine::V3;

namespace {

// The test world with a free camera; the pointer in window mode (no captured mouse).
std::string LevelConfig(const std::string& physics, const V3& eye, const V3& target) {
    auto v = [](const char* name, const V3& p) {
        return std::string("<") + name + " x='" + std::to_string(p.x) + "' y='" +
               std::to_string(p.y) + "' z='" + std::to_string(p.z) + "'/>";
    };
    return "<Config><Debug level='0'/><Worlds><World filename='testworld/testworld.bsp' "
           "texturePath='testworld/textures' flags='0'/></Worlds>" +
           physics +
           "<Input><MouseMode Value='1'/></Input>"
           "<Camera nearClip='0.1' farClip='3000' fov='90'><CameraMode mode='Free'/><Free>" +
           v("InitialPosition", eye) + v("InitialTarget", target) + "</Free></Camera></Config>";
}

// Pixels of the floor's tiles (grey, a little warm) and of the walls' bricks (red-brown), as the
// default lights show them.
struct Kinds {
    int floor = 0;
    int wall = 0;
};
Kinds CountKinds(const Picture& p) {
    Kinds k;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.At(x, y);
            const int r = c[0], g = c[1], b = c[2];
            if (r >= g && g >= b && r - b >= 4 && r - b <= 12 && r >= 50 && r <= 130)
                ++k.floor;
            else if (r - g >= 15 && g - b >= 4 && g - b <= 18 && r - b >= 25)
                ++k.wall;
        }
    return k;
}

std::vector<CGameClump*> Crates() {
    std::vector<CGameClump*> out;
    if (CGameWorld* w = Framework().world)
        for (CGameClump* c : w->clumps)
            if (c && c->body && c->GetFrame())
                out.push_back(c);
    return out;
}

V3 PositionOf(CGameClump* c) {
    return Engine::GetFrameLTM(c->GetFrame()).pos;
}

class XvfbSceneTest : public XvfbFixture {};

TEST_F(XvfbSceneTest, WindowShowsTheRenderedTestWorld) {
    if (!EnterGameFolder())
        GTEST_SKIP() << "no game folder with the test world";
    TestApp& a = MakeApp(LevelConfig("", V3(8, 6, -8), V3(0, 0, 0)));
    bool viewable = false;
    Picture readback, server;
    int frames = 0;
    const uint32_t start = SDL_GetTicks();
    a.onUpdate = [&](float) {
        if (++frames == 1)
            viewable = AttachWindow();
        // A few frames in, the last one shown is read back by the renderer and from the server.
        if (frames >= 5 && viewable) {
            ASSERT_TRUE(Engine::ReadFramePixels(&readback.width, &readback.height, &readback.rgba));
            ASSERT_TRUE(window.Grab(&server));
            if (readback.DistinctColours() > 1 || SDL_GetTicks() - start > 10000)
                Platform::RequestQuit();
        }
        if (!viewable || SDL_GetTicks() - start > 10000)
            Platform::RequestQuit();
    };
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(viewable);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
    EXPECT_FALSE(Framework().configurationError);

    ASSERT_EQ(readback.width, 640);
    ASSERT_EQ(readback.height, 480);
    ASSERT_EQ(server.width, readback.width);
    ASSERT_EQ(server.height, readback.height);
    // What the window shows is the frame the renderer made.
    EXPECT_LT(CountDifferent(readback, server, 0, 0, 640, 480), 640 * 480 / 100);
    EXPECT_GT(readback.DistinctColours(), 20u);
    const Kinds k = CountKinds(server);
    EXPECT_GT(k.floor, 640 * 480 / 4);
    EXPECT_GT(k.wall, 640 * 480 / 25);
}

// The game's crates, settled on the test world; the camera over the highest, looking down. Left
// CTRL goes down with the pointer over it, the pointer moves across the floor, CTRL goes up.
TEST_F(XvfbSceneTest, CrateIsDraggedWithControlAndThePointer) {
    if (!EnterGameFolder())
        GTEST_SKIP() << "no game folder with the test world";
    const std::string physics = ConfigElements("Physics");
    if (physics.empty())
        GTEST_SKIP() << "the game's config.xml has no Physics section";
    if (!window.x.HasXTest())
        GTEST_SKIP() << "no XTest library to move the pointer with";
    TestApp& a = MakeApp(LevelConfig(physics, V3(0, 12, -8), V3(0, 0, 0)));

    enum Step { Settle, Point, Grab, Pull, Release, Done };
    Step step = Settle;
    bool viewable = false, pointerSeen = false;
    CGameClump* crate = nullptr;
    V3 before, grabbed, direction;
    bool pulled = false;
    float progress = 0.0f;
    int draggedFrames = 0;
    const uint32_t start = SDL_GetTicks();
    uint32_t pullStart = 0;
    a.onUpdate = [&](float) {
        const uint32_t now = SDL_GetTicks();
        CInputManager* in = CInputManager::GetInstance();
        CPhysicsModels* models = CPhysicsModels::GetInstance();
        if (a.updates.size() == 1)
            viewable = AttachWindow();
        switch (step) {
        case Settle: // the dropped crates come to rest
            if (viewable && now - start > 1000) {
                for (CGameClump* c : Crates())
                    if (!crate || PositionOf(c).y > PositionOf(crate).y)
                        crate = c;
                if (!crate)
                    break;
                const V3 p = PositionOf(crate);
                Framework().camera->PlaceAndLookAt(V3(p.x, p.y + 8.0f, p.z + 0.01f),
                                                   V3(p.x, 0.0f, p.z));
                ASSERT_TRUE(window.PointerTo(320, 240));
                step = Point;
            }
            break;
        case Point:
            if (in->mouseX == 320.0f && in->mouseY == 240.0f) {
                pointerSeen = true;
                window.Key(XK_Control_L, true);
                step = Grab;
            }
            break;
        case Grab:
            if (models->dragging) {
                before = PositionOf(crate);
                grabbed = models->grabPoint;
                window.PointerTo(320 + 90, 240 + 30);
                pullStart = now;
                step = Pull;
            }
            break;
        case Pull: {
            // Progress along the first pull's direction on the floor; once the crate nears the
            // pointer's point the pick lands on the crate itself, so the pull is judged early.
            draggedFrames += models->dragging && models->pickedClump == crate;
            const V3 pull = models->pointerPoint - grabbed;
            if (!pulled && std::hypot(pull.x, pull.z) > 1.0f) {
                pulled = true;
                direction = Engine::Normalize(V3(pull.x, 0.0f, pull.z));
            }
            if (pulled) {
                const V3 moved = PositionOf(crate) - before;
                progress = std::max(progress, moved.x * direction.x + moved.z * direction.z);
            }
            if (progress > 1.0f || now - pullStart > 2000) {
                window.Key(XK_Control_L, false);
                step = Release;
            }
            break;
        }
        case Release:
            if (!models->dragging && !in->leftControlHeld)
                step = Done;
            break;
        case Done:
            break;
        }
        if (step == Done || !viewable || now - start > 15000)
            Platform::RequestQuit();
        SDL_Delay(2);
    };
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(viewable);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
    ASSERT_NE(crate, nullptr);
    ASSERT_TRUE(pointerSeen) << "the pointer's motion did not reach the input manager";
    ASSERT_GE(step, Pull) << "CTRL over the crate did not grab it";
    ASSERT_EQ(step, Done) << "letting CTRL go did not drop the crate";
    EXPECT_GT(draggedFrames, 2);
    // Grabbed on its top, pulled a metre toward the pointer's point on the floor.
    EXPECT_NEAR(grabbed.x, before.x, 1.5f);
    EXPECT_NEAR(grabbed.z, before.z, 1.5f);
    EXPECT_GT(grabbed.y, before.y);
    ASSERT_TRUE(pulled) << "the pointer's point did not follow the pointer";
    EXPECT_GT(progress, 1.0f);
}

} // namespace
