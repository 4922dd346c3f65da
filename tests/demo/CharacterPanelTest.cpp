// The soldiers' panels: where the three stack, what they draw, their zones and texts, their
// actions while the button is held, and the markers they put in the level.

#include "DemoFixtures.h"

#include "demo/CharacterPanel.h"
#include "demo/DefaultClasses.h"
#include "demo/HostServices.h"
#include "demo/SoldierBrain.h"
#include "framework/app/InputManager.h"
#include "framework/objects/Character.h"
#include "framework/objects/GameClump.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/engine/scene/Scene.h"
#include "zelm/core/Library.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using Engine::V3;

namespace {

constexpr int kWalker = 0, kPusher = 1, kJumper = 2;
const char* const kKindNames[3] = {"Walker", "Pusher", "Jumper"};

// A soldier: its character (with an engine clump for a frame), entity and brain.
struct Soldier {
    CCharacter* character = nullptr;
    Zelm::CEntity* entity = nullptr;
    CSoldierBrain* brain = nullptr;
};

V3 FramePosition(const CGameClump* c) {
    return Engine::GetFrameLTM(c->GetFrame()).pos;
}

void ExpectAt(const CGameClump* c, const V3& p) {
    ASSERT_NE(c, nullptr);
    const V3 at = FramePosition(c);
    EXPECT_NEAR(at.x, p.x, 1e-4f);
    EXPECT_NEAR(at.y, p.y, 1e-4f);
    EXPECT_NEAR(at.z, p.z, 1e-4f);
}

// Each test: the test level as the framework's world, the game folder as the working folder
// (the panel names its files from there), an 800 x 600 raster, the recording device.
class CharacterPanelTest : public DemoTests::TestLevelFixture {
protected:
    void SetUp() override {
        TestLevelFixture::SetUp();
        if (IsSkipped())
            return;
        Zelm::AiPlatformCallbacks table;
        FillPlatformCallbacks(&table);
        ASSERT_TRUE(Zelm::InstallHostInterface(&table));
        // Brains take their kind from their place in the brain list: Jumper, Pusher, Walker.
        if (CSoldierBrain::GetBrainCount() != 0)
            GTEST_SKIP() << "brains made by an earlier test are still alive in this process";
        for (int kind : {kJumper, kPusher, kWalker}) {
            Soldier& s = soldiers[kind];
            s.character = new CCharacter;
            s.character->clump = Engine::CreateClump();
            s.character->playerControlled = 0;
            s.entity = CDefaultEntityClass::Create(kKindNames[kind], s.character);
            ASSERT_NE(s.entity, nullptr);
            s.brain = new CSoldierBrain(s.entity, &CDefaultActionClass::s_classInfo);
            ASSERT_EQ(s.brain->GetKind(), kind);
        }
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedFolder = cwd;
        ASSERT_EQ(chdir(game.c_str()), 0);
        savedSettings = Platform::GetSettings();
        Platform::GetSettings().width = 800;
        Platform::GetSettings().height = 600;
        input = CInputManager::GetInstance();
        Point(-1.0f, -1.0f, false);
        Engine::UseRecordingDevice();
        Engine::GetRecordingDevice()->Clear();
        Platform::ClearHeadlessMessages();
    }
    void TearDown() override {
        panels.clear(); // before the level, which owns the markers
        for (Soldier& s : soldiers) {
            delete s.brain;
            delete s.entity;
            if (s.character)
                s.character->Release();
            delete s.character;
            s = Soldier();
        }
        if (!savedFolder.empty()) {
            EXPECT_EQ(chdir(savedFolder.c_str()), 0);
            Platform::GetSettings() = savedSettings;
            Point(0.0f, 0.0f, false);
        }
        Framework().configurationError = false;
        TestLevelFixture::TearDown();
    }

    CCharacterPanel* MakePanel(int kind) {
        panels.emplace_back(new CCharacterPanel);
        panels.back()->Init(kind < 0 ? nullptr : soldiers[kind].brain);
        return panels.back().get();
    }
    void Point(float x, float y, bool down) {
        input->mouseX = x;
        input->mouseY = y;
        input->leftButton = down ? 1 : 0;
    }
    // The pointer at an offset from the panel's picture (reset) or inset corner (areas).
    void PointAt(const CCharacterPanel* p, bool inset, float dx, float dy, bool down) {
        float x, y;
        if (inset)
            p->GetInsetCorner(800.0f, &x, &y);
        else
            p->GetPictureCorner(800.0f, &x, &y);
        Point(x + dx, y + dy, down);
    }

    Soldier soldiers[3];
    CInputManager* input = nullptr;
    std::string savedFolder;
    Platform::Settings savedSettings;
    std::vector<std::unique_ptr<CCharacterPanel>> panels;
};

// The three panels stack at the right edge, the Jumper's on top, each inset over its picture's
// lower right part; the corners follow the raster's width.
TEST_F(CharacterPanelTest, CornersByKindStackAtTheRightEdge) {
    struct Case {
        int kind;
        float width, px, py, ix, iy;
    } cases[] = {
        {kWalker, 800, 676, 189, 730, 234},
        {kPusher, 800, 676, 99, 730, 144},
        {kJumper, 800, 676, 9, 730, 54},
        {kWalker, 1280, 1156, 189, 1210, 234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kKindNames[c.kind]);
        CCharacterPanel* p = MakePanel(c.kind);
        float x, y;
        p->GetPictureCorner(c.width, &x, &y);
        EXPECT_FLOAT_EQ(x, c.px);
        EXPECT_FLOAT_EQ(y, c.py);
        p->GetInsetCorner(c.width, &x, &y);
        EXPECT_FLOAT_EQ(x, c.ix);
        EXPECT_FLOAT_EQ(y, c.iy);
    }
}

// Each frame draws the picture, then area 0's inset: two indexed quads of opaque white vertices
// at the near depth, with depth test and writes off while they are drawn and on again after.
TEST_F(CharacterPanelTest, DrawsPictureThenInsetWithDepthTestOff) {
    for (int kind : {kWalker, kPusher, kJumper}) {
        SCOPED_TRACE(kKindNames[kind]);
        CCharacterPanel* p = MakePanel(kind);
        Engine::GetRecordingDevice()->Clear();
        p->DrawAndClick();
        const auto draws = Engine::GetRecordingDevice()->Draws();
        ASSERT_EQ(draws.size(), 2u);
        float corner[2][2];
        p->GetPictureCorner(800.0f, &corner[0][0], &corner[0][1]);
        p->GetInsetCorner(800.0f, &corner[1][0], &corner[1][1]);
        const float size[2][2] = {{114, 81}, {59, 33}};
        const std::string textures[2] = {std::string(kKindNames[kind]) + ".BMP", "R0.BMP"};
        for (int r = 0; r < 2; ++r) {
            const Engine::RecordedCall& d = *draws[size_t(r)];
            EXPECT_EQ(d.kind, Engine::RecordedCall::Draw2D);
            EXPECT_EQ(d.primitive, Engine::PrimTriList);
            EXPECT_EQ(d.indices, (std::vector<uint16_t>{2, 1, 0, 1, 3, 0}));
            EXPECT_EQ(d.states[Engine::StateZTest], 0);
            EXPECT_EQ(d.states[Engine::StateZWrite], 0);
            EXPECT_EQ(d.states[Engine::StateSrcBlend], Engine::BlendSrcAlpha);
            EXPECT_EQ(d.states[Engine::StateDestBlend], Engine::BlendInvSrcAlpha);
            const auto* t =
                reinterpret_cast<const Engine::Texture*>(d.states[Engine::StateTextureRaster]);
            ASSERT_NE(t, nullptr);
            EXPECT_STRCASEEQ(t->name.c_str(), textures[r].c_str());
            ASSERT_EQ(d.vertices2D.size(), 4u);
            const float l = corner[r][0], top = corner[r][1];
            const float rr = l + size[r][0], b = top + size[r][1];
            const float expect[4][4] = {
                {l, top, 0, 0}, {rr, b, 1, 1}, {l, b, 0, 1}, {rr, top, 1, 0}};
            for (int c = 0; c < 4; ++c) {
                const Engine::Im2DVertex& v = d.vertices2D[size_t(c)];
                EXPECT_FLOAT_EQ(v.x, expect[c][0]);
                EXPECT_FLOAT_EQ(v.y, expect[c][1]);
                EXPECT_FLOAT_EQ(v.u, expect[c][2]);
                EXPECT_FLOAT_EQ(v.v, expect[c][3]);
                EXPECT_FLOAT_EQ(v.z, Engine::GetNearScreenZ());
                EXPECT_EQ(v.colour, 0xFFFFFFFFu);
            }
        }
        EXPECT_EQ(Engine::GetRenderState(Engine::StateZTest), 1);
        EXPECT_EQ(Engine::GetRenderState(Engine::StateZWrite), 1);
    }
}

// The zones in their order (reset, then areas 0 to 3), their help texts letter for letter, and
// their strict bounds: a pointer on any border is outside.
TEST_F(CharacterPanelTest, ZonesHaveStrictBoundsAndTheirKindsTexts) {
    struct Zone {
        bool inset;
        float x0, x1, y0, y1;
        const char* text; // %s: the kind
    } zones[] = {
        {false, 54, 109, 27, 44, "Click here to reset %s position"},
        {true, 3, 18, 18, 29, "Click here for the %s to move through the entiere level"},
        {true, 19, 31, 17, 29, "Click here for the %s to move in the physics area"},
        {true, 31, 43, 17, 29, "Click here for the %s to move in the platforms area"},
        {true, 44, 53, 17, 29, "Click here for the %s to move in the lasers area"},
    };
    for (int kind : {kWalker, kPusher, kJumper}) {
        CCharacterPanel* p = MakePanel(kind);
        for (const Zone& z : zones) {
            char text[128];
            std::snprintf(text, sizeof text, z.text, kKindNames[kind]);
            SCOPED_TRACE(text);
            const float mx = (z.x0 + z.x1) / 2, my = (z.y0 + z.y1) / 2;
            for (const auto& inside : {std::pair<float, float>{z.x0 + 0.5f, z.y0 + 0.5f},
                                       {z.x1 - 0.5f, z.y1 - 0.5f},
                                       {mx, my}}) {
                PointAt(p, z.inset, inside.first, inside.second, false);
                p->DrawAndClick();
                EXPECT_STREQ(p->GetHoverText(), text);
            }
            for (const auto& border :
                 {std::pair<float, float>{z.x0, my}, {z.x1, my}, {mx, z.y0}, {mx, z.y1}}) {
                PointAt(p, z.inset, border.first, border.second, false);
                p->DrawAndClick();
                EXPECT_EQ(p->GetHoverText(), nullptr) << border.first << ", " << border.second;
            }
        }
        EXPECT_EQ(p->GetArea(), 0); // hovering alone does nothing
    }
}

// Markers: pole 1 and pole 2 at the area's points moved by the kind's offset, each flag 3.5
// above its pole. The first frame shows area 0's markers and inset before any click.
TEST_F(CharacterPanelTest, MarkersFollowTheChosenArea) {
    const V3 points[4][2] = {{{-23.5f, 1.18f, 7.37f}, {-29.29f, 2.84f, 36.45f}},
                             {{-23.5f, 1.18f, 7.37f}, {19.0f, 1.19f, 6.06f}},
                             {{21.87f, 1.19f, 11.96f}, {2.8f, 2.7f, 32.84f}},
                             {{2.9f, 2.7f, 32.84f}, {-29.29f, 2.84f, 36.45f}}};
    const float offsets[3][2] = {{0.0f, 0.0f}, {-0.3f, -0.2f}, {0.2f, 0.3f}};
    const float zoneCentreX[4] = {10.5f, 25.0f, 37.0f, 48.5f};
    auto expectArea = [&](const CCharacterPanel* p, int kind, int area) {
        for (int i = 0; i < 2; ++i) {
            const V3 foot(points[area][i].x + offsets[kind][0], points[area][i].y,
                          points[area][i].z + offsets[kind][1]);
            ExpectAt(p->GetPole(i), foot);
            ExpectAt(p->GetFlag(i), V3(foot.x, foot.y + 3.5f, foot.z));
        }
    };
    for (int kind : {kWalker, kPusher, kJumper}) {
        SCOPED_TRACE(kKindNames[kind]);
        CCharacterPanel* p = MakePanel(kind);
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(p->GetPole(i), nullptr);
            ASSERT_NE(p->GetFlag(i), nullptr);
            EXPECT_NE(std::find(level->clumps.begin(), level->clumps.end(), p->GetPole(i)),
                      level->clumps.end());
        }
        EXPECT_EQ(p->GetArea(), 0);
        expectArea(p, kind, 0);
        // The order of the area zones is the order of the areas.
        for (int area : {3, 1, 2, 0}) {
            SCOPED_TRACE(area);
            PointAt(p, true, zoneCentreX[area], 23.0f, true);
            p->DrawAndClick();
            EXPECT_EQ(p->GetArea(), area);
            EXPECT_EQ(soldiers[kind].brain->GetArea(), area);
            expectArea(p, kind, area);
        }
    }
}

// While the button stays down the zone acts at every frame: a soldier sent elsewhere meanwhile
// is sent back, and over the reset zone the soldier is put back at its reset point each frame.
TEST_F(CharacterPanelTest, HeldButtonActsAtEveryFrame) {
    CCharacterPanel* p = MakePanel(kPusher);
    CSoldierBrain* brain = soldiers[kPusher].brain;
    PointAt(p, true, 37.0f, 23.0f, true); // platforms area
    for (int frame = 0; frame < 3; ++frame) {
        brain->SetArea(0);
        p->DrawAndClick();
        EXPECT_EQ(brain->GetArea(), 2) << frame;
    }
    CCharacter* character = soldiers[kPusher].character;
    PointAt(p, false, 80.0f, 35.0f, true);
    for (int frame = 0; frame < 3; ++frame) {
        character->SetPosition(V3(0.0f, 10.0f, 0.0f));
        p->DrawAndClick();
        const Zelm::CVector3 reset = CSoldierBrain::GetResetPoint(2);
        ExpectAt(character, V3(reset.x, reset.y, reset.z));
    }
    // Released: nothing more happens.
    PointAt(p, false, 80.0f, 35.0f, false);
    character->SetPosition(V3(0.0f, 10.0f, 0.0f));
    p->DrawAndClick();
    ExpectAt(character, V3(0.0f, 10.0f, 0.0f));
}

// A panel without a soldier draws nothing, shows no text and takes no click; a panel whose models
// cannot be read reports them and works without its markers.
TEST_F(CharacterPanelTest, PanelsWithoutBrainOrModels) {
    CCharacterPanel* none = MakePanel(-1);
    Point(755.0f, 257.0f, true); // inside the lowest panel's physics zone
    Engine::GetRecordingDevice()->Clear();
    none->DrawAndClick();
    EXPECT_TRUE(Engine::GetRecordingDevice()->Draws().empty());
    EXPECT_EQ(none->GetHoverText(), nullptr);
    EXPECT_EQ(none->GetBrain(), nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(none->GetPole(i), nullptr);
        EXPECT_EQ(none->GetFlag(i), nullptr);
    }

    char folder[] = "/tmp/panel-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    const size_t clumps = level->clumps.size();
    CCharacterPanel* bare = MakePanel(kWalker);
    EXPECT_EQ(level->clumps.size(), clumps);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bare->GetPole(i), nullptr);
        EXPECT_EQ(bare->GetFlag(i), nullptr);
    }
    const auto& messages = Platform::GetHeadlessMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Can not load clump in file MODELS/POLE.DFF\n please check your data"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Can not load clump in file MODELS/BLUEFLAG.DFF\n please check your data"),
              messages.end());
    Point(755.0f, 257.0f, true);
    bare->DrawAndClick();
    EXPECT_EQ(bare->GetArea(), 1);
    EXPECT_EQ(soldiers[kWalker].brain->GetArea(), 1);
    EXPECT_EQ(chdir(game.c_str()), 0);
    rmdir(folder);
}

// Each kind's markers are the pole and its own flag model, and after a click the next frame shows
// the chosen area's inset.
TEST_F(CharacterPanelTest, FlagModelByKindAndInsetByArea) {
    const char* const flags[3] = {"MODELS/BLUEFLAG.DFF", "MODELS/GREENFLAG.DFF",
                                  "MODELS/REDFLAG.DFF"};
    auto colourOf = [](const CGameClump* c) {
        const Engine::Atomic* a = c ? c->GetFirstAtomic() : nullptr;
        EXPECT_TRUE(a && a->geometry && !a->geometry->materials.empty());
        const Engine::Rgba k = a && a->geometry && !a->geometry->materials.empty()
                                   ? a->geometry->materials[0]->colour
                                   : Engine::Rgba{};
        return (uint32_t(k.r) << 24) | (uint32_t(k.g) << 16) | (uint32_t(k.b) << 8) | k.a;
    };
    auto modelColour = [&](const char* file) {
        CGameClump model;
        EXPECT_TRUE(model.Load(file)) << file;
        const uint32_t colour = colourOf(&model);
        model.Release();
        return colour;
    };
    const uint32_t pole = modelColour("MODELS/POLE.DFF");
    const float zoneCentreX[4] = {10.5f, 25.0f, 37.0f, 48.5f};
    for (int kind : {kWalker, kPusher, kJumper}) {
        SCOPED_TRACE(kKindNames[kind]);
        CCharacterPanel* p = MakePanel(kind);
        const uint32_t flag = modelColour(flags[kind]);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(colourOf(p->GetPole(i)), pole);
            EXPECT_EQ(colourOf(p->GetFlag(i)), flag);
            EXPECT_STREQ(p->GetFlag(i)->GetName(), "Noname");
        }
        for (int area : {3, 1, 2, 0}) {
            SCOPED_TRACE(area);
            PointAt(p, true, zoneCentreX[area], 23.0f, true);
            p->DrawAndClick();
            Point(-1.0f, -1.0f, false);
            Engine::GetRecordingDevice()->Clear();
            p->DrawAndClick();
            const auto draws = Engine::GetRecordingDevice()->Draws();
            ASSERT_EQ(draws.size(), 2u);
            const auto* t = reinterpret_cast<const Engine::Texture*>(
                draws[1]->states[Engine::StateTextureRaster]);
            ASSERT_NE(t, nullptr);
            EXPECT_STRCASEEQ(t->name.c_str(), ("R" + std::to_string(area) + ".BMP").c_str());
        }
    }
}

} // namespace
