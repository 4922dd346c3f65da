// The soldiers' panel assets the asset compiler writes into the game folder: the three pictures
// with their reset buttons where the panel takes that click, the pole and the three flags.

#include "platform/engine/scene/Formats.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/stream/Stream.h"
#include "tests/support/GameFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string Game() {
    return TestSupport::GameFolder("models/textures/WALKER.BMP");
}

struct Bounds {
    Engine::V3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
};

// The clump of the model file, or null.
Engine::Clump* LoadModel(const std::string& path) {
    Engine::Stream* s = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Read);
    if (!s)
        return nullptr;
    uint32_t length = 0, version = 0;
    Engine::Clump* c = nullptr;
    if (Engine::FindStreamChunk(s, Engine::ChunkClump, &length, &version))
        c = Engine::ReadClumpFromStream(s, length);
    Engine::CloseStream(s);
    return c;
}

Bounds ModelBounds(const Engine::Clump* c) {
    Bounds b;
    for (const Engine::Atomic* a : c->atomics)
        for (const Engine::V3& p : a->geometry->positions) {
            b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
            b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
        }
    return b;
}

// Which of r, g, b is the largest.
int Dominant(int r, int g, int b) {
    return r > g && r > b ? 0 : g > b ? 1 : 2;
}

struct KindAssets {
    const char* picture;
    const char* flag;
    int colour; // 0 red, 1 green, 2 blue
};
const KindAssets kKinds[] = {
    {"WALKER.BMP", "BLUEFLAG.DFF", 2},
    {"PUSHER.BMP", "GREENFLAG.DFF", 1},
    {"JUMPER.BMP", "REDFLAG.DFF", 0},
};

class AssetcPanelTest : public ::testing::TestWithParam<KindAssets> {
protected:
    void SetUp() override {
        game = Game();
        if (game.empty())
            GTEST_SKIP() << "the panel assets are not in the build's game folder";
    }
    std::string game;
};

// The picture is 114 x 81; its reset button fills the click zone's pixels (55..108 x 28..43) in
// the soldier's colour and the panel's dark shows just outside it.
TEST_P(AssetcPanelTest, PictureShowsTheResetButtonInTheSoldiersColour) {
    Engine::SetImagePath((game + "/models/textures/").c_str());
    Engine::Texture* t = Engine::ReadTexture(GetParam().picture, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 114);
    EXPECT_EQ(t->height, 81);
    auto px = [t](int x, int y) {
        return &t->rgba[(size_t(y) * size_t(t->width) + size_t(x)) * 4];
    };
    auto brightness = [&](int x, int y) { return px(x, y)[0] + px(x, y)[1] + px(x, y)[2]; };
    int r = 0, g = 0, b = 0;
    for (int y = 30; y <= 41; ++y)
        for (int x : {57, 58, 106}) {
            r += px(x, y)[0];
            g += px(x, y)[1];
            b += px(x, y)[2];
            EXPECT_EQ(px(x, y)[3], 255);
        }
    EXPECT_EQ(Dominant(r, g, b), GetParam().colour);
    for (int y = 29; y <= 42; ++y) {
        // Panel dark beside the button, the button bright on its edge columns.
        EXPECT_LT(brightness(53, y), 200) << y;
        EXPECT_LT(brightness(110, y), 200) << y;
        EXPECT_GT(brightness(56, y), 250) << y;
        EXPECT_GT(brightness(107, y), 250) << y;
    }
    for (int x = 58; x <= 105; ++x) {
        EXPECT_GT(brightness(x, 28), 250) << x;
        EXPECT_GT(brightness(x, 43), 250) << x;
    }
    Engine::DestroyTexture(t);
}

// The flag hangs from its origin (the pole's top) toward +x, in the soldier's colour.
TEST_P(AssetcPanelTest, FlagHangsFromThePoleTop) {
    Engine::Clump* c = LoadModel(game + "/models/" + GetParam().flag);
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(c->atomics.empty());
    const Bounds b = ModelBounds(c);
    EXPECT_LE(b.hi.y, 0.0f);
    EXPECT_GT(b.lo.y, -1.0f);
    EXPECT_GE(b.lo.x, 0.0f);
    EXPECT_GT(b.hi.x, 0.5f);
    EXPECT_LT(b.hi.x, 1.5f);
    EXPECT_LT(std::max(-b.lo.z, b.hi.z), 0.2f);
    const Engine::Material* m = c->atomics[0]->geometry->materials.at(0);
    EXPECT_EQ(Dominant(m->colour.r, m->colour.g, m->colour.b), GetParam().colour);
    Engine::DestroyClump(c);
}

std::string KindName(const ::testing::TestParamInfo<KindAssets>& info) {
    return std::string(info.param.flag).substr(0, std::string(info.param.flag).find("FLAG"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AssetcPanelTest, ::testing::ValuesIn(kKinds), KindName);

// The pole stands 3.5 m tall on its origin, thin, in metres as plain clumps are shown.
TEST(AssetcPanelPoleTest, PoleStandsOnItsOrigin) {
    const std::string game = Game();
    if (game.empty())
        GTEST_SKIP() << "the panel assets are not in the build's game folder";
    Engine::Clump* c = LoadModel(game + "/models/POLE.DFF");
    ASSERT_NE(c, nullptr);
    const Bounds b = ModelBounds(c);
    EXPECT_NEAR(b.lo.y, 0.0f, 1e-4f);
    EXPECT_GT(b.hi.y, 3.45f);
    EXPECT_LT(b.hi.y, 3.7f);
    for (float e : {b.lo.x, b.lo.z, b.hi.x, b.hi.z})
        EXPECT_LT(std::abs(e), 0.25f);
    Engine::DestroyClump(c);
}

// Each map inset's four area buttons are outlined just inside the panel's click zones (strict
// bounds from the inset's corner: x 3..18, 19..31, 31..43, 44..53; y 18..29 for the whole level,
// 17..29 for the areas), in the area's colour; the inset of area a lights button a.
TEST(AssetcPanelInsetTest, InsetButtonsLieInsideTheClickZones) {
    const std::string game = TestSupport::GameFolder("models/textures/R0.BMP");
    if (game.empty())
        GTEST_SKIP() << "the map insets are not in the build's game folder";
    const struct {
        int x0, x1, y0, y1;
    } zones[4] = {{3, 18, 18, 29}, {19, 31, 17, 29}, {31, 43, 17, 29}, {44, 53, 17, 29}};
    Engine::SetImagePath((game + "/models/textures/").c_str());
    for (int inset = 0; inset < 4; ++inset) {
        const std::string name = "R" + std::to_string(inset) + ".BMP";
        SCOPED_TRACE(name);
        Engine::Texture* t = Engine::ReadTexture(name.c_str(), nullptr);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->width, 59);
        ASSERT_EQ(t->height, 33);
        auto px = [t](int x, int y) {
            const uint8_t* p = &t->rgba[(size_t(y) * 59 + size_t(x)) * 4];
            return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        };
        uint32_t outline[4];
        float lit[4];
        for (int a = 0; a < 4; ++a) {
            const auto& z = zones[a];
            // The first and last pixels inside the bounds carry the outline, all round.
            outline[a] = px(z.x0 + 1, z.y0 + 1);
            for (int x = z.x0 + 1; x <= z.x1 - 1; ++x) {
                EXPECT_EQ(px(x, z.y0 + 1), outline[a]) << a << ": " << x;
                EXPECT_EQ(px(x, z.y1 - 1), outline[a]) << a << ": " << x;
            }
            for (int y = z.y0 + 1; y <= z.y1 - 1; ++y) {
                EXPECT_EQ(px(z.x0 + 1, y), outline[a]) << a << ": " << y;
                EXPECT_EQ(px(z.x1 - 1, y), outline[a]) << a << ": " << y;
            }
            // The pixels on the bounds are outside the button.
            EXPECT_NE(px(z.x0, (z.y0 + z.y1) / 2), outline[a]) << a;
            EXPECT_NE(px(z.x1, (z.y0 + z.y1) / 2), outline[a]) << a;
            float sum = 0.0f;
            for (int y = z.y0 + 2; y <= z.y1 - 2; ++y)
                for (int x = z.x0 + 2; x <= z.x1 - 2; ++x) {
                    const uint32_t c = px(x, y);
                    sum += float((c >> 16) + ((c >> 8) & 255) + (c & 255));
                }
            lit[a] = sum / float((z.y1 - z.y0 - 3) * (z.x1 - z.x0 - 3));
        }
        for (int a = 0; a < 4; ++a) {
            for (int b = a + 1; b < 4; ++b)
                EXPECT_NE(outline[a], outline[b]) << a << " " << b;
            if (a != inset) {
                EXPECT_GT(lit[inset], lit[a] + 60.0f) << a;
            }
        }
        Engine::DestroyTexture(t);
    }
}

} // namespace
