#pragma once
// The build's game folder and the test level loaded into a level container of its own, which
// the host queries reach as the framework's world.

#include "tests/support/GameFolder.h"
#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/objects/GameClump.h"
#include "platform/engine/scene/Frame.h"
#include "platform/engine/scene/Scene.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace DemoTests {

// build/tests/test_demo -> build/game; empty when the assets are not there.
inline std::string GameFolder() {
    return TestSupport::GameFolder("testworld/testworld.bsp");
}

// The test level: a 20 x 20 m floor (top at y = 0) walled round, an inner wall over
// x -4..0, z 3.9..4.1 up to y = 2, a crate clump at (4, 0.5, 4) and a block at (-6, 0.25, 6).
class TestLevelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        game = GameFolder();
        if (game.empty())
            GTEST_SKIP() << "no test level in the build's game folder";
        Framework() = FrameworkState();
        level = new CGameWorld;
        ASSERT_TRUE(level->LoadWorld((game + "/testworld/testworld.bsp").c_str(), 2));
        ASSERT_GE(level->worldCount, 1);
        Framework().world = level;
    }
    void TearDown() override {
        Framework().world = nullptr;
        delete level;
        level = nullptr;
        Framework() = FrameworkState();
    }

    // The clump whose frame stands at the point, or null.
    CGameClump* ClumpAt(const Engine::V3& point) const {
        for (CGameClump* c : level->clumps)
            if (c && c->GetFrame() &&
                Engine::Length(Engine::GetFrameLTM(c->GetFrame()).pos - point) < 1e-4f)
                return c;
        return nullptr;
    }

    std::string game;
    CGameWorld* level = nullptr;
};

} // namespace DemoTests
