#pragma once
// A small level for the motion and weapon tests: a world file of flat ground and slopes read by
// the level container (which makes the physics world), the proxy and flash models, the particle
// texture, in a fresh folder on a headless host.

#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/objects/GameClump.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/scene/Formats.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/stream/Stream.h"
#include "platform/physics/Physics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace MotionTests {

using Engine::V3;

// Ground of the test level: y = height(x) over x0 .. x1, z0 .. z1, facing up.
struct GroundPatch {
    float x0, x1, z0, z1;
    float baseY;
    float slopeDegrees; // rising along +x from x0
};

inline float PatchHeight(const GroundPatch& p, float x) {
    return p.baseY + (x - p.x0) * std::tan(p.slopeDegrees * 3.14159265f / 180.0f);
}

// Flat ground around the origin, a 30 degree slope and a 70 degree one.
inline std::vector<GroundPatch> DefaultGround() {
    return {{-10, 10, -10, 10, 0, 0}, {20, 40, -10, 10, 0, 30}, {60, 64, -10, 10, 0, 70}};
}

inline Engine::Geometry* GroundGeometry(const std::vector<GroundPatch>& patches) {
    Engine::Geometry* g =
        Engine::CreateGeometry(int(patches.size()) * 4, int(patches.size()) * 2,
                               Engine::GeometryPositions);
    Engine::Material* m = Engine::CreateMaterial();
    for (size_t i = 0; i < patches.size(); ++i) {
        const GroundPatch& p = patches[i];
        const uint32_t b = uint32_t(i * 4);
        g->positions[b + 0] = {p.x0, PatchHeight(p, p.x0), p.z0};
        g->positions[b + 1] = {p.x0, PatchHeight(p, p.x0), p.z1};
        g->positions[b + 2] = {p.x1, PatchHeight(p, p.x1), p.z0};
        g->positions[b + 3] = {p.x1, PatchHeight(p, p.x1), p.z1};
        // (v2 - v1) x (v3 - v1) points up for both.
        g->triangles[i * 2].v[0] = b, g->triangles[i * 2].v[1] = b + 1, g->triangles[i * 2].v[2] = b + 2;
        g->triangles[i * 2 + 1].v[0] = b + 2, g->triangles[i * 2 + 1].v[1] = b + 1,
                                g->triangles[i * 2 + 1].v[2] = b + 3;
        Engine::SetTriangleMaterial(g, int(i * 2), m);
        Engine::SetTriangleMaterial(g, int(i * 2 + 1), m);
    }
    Engine::DestroyMaterial(m);
    g->bounding = Engine::ComputeMorphTargetSphere(g);
    return g;
}

// A clump of one atomic with a horizontal square of half size at height y, on the root frame.
inline Engine::Clump* SquareClump(float half, float y) {
    Engine::Clump* c = Engine::CreateClump();
    Engine::Atomic* a = Engine::CreateAtomic();
    Engine::Geometry* g = GroundGeometry({{-half, half, -half, half, y, 0}});
    Engine::SetAtomicGeometry(a, g);
    Engine::DestroyGeometry(g);
    Engine::SetAtomicFrame(a, c->frame);
    Engine::AddAtomicToClump(c, a);
    return c;
}

inline bool WriteClumpFile(const std::string& path, Engine::Clump* clump) {
    Engine::Stream* s = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Write);
    if (!s)
        return false;
    const bool ok = Engine::WriteClumpToStream(clump, s);
    return Engine::CloseStream(s) && ok;
}

inline bool WriteWorldFile(const std::string& path, const std::vector<GroundPatch>& patches) {
    Engine::Stream* s = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Write);
    if (!s)
        return false;
    Engine::World* w = Engine::CreateWorld();
    w->sectors.push_back({GroundGeometry(patches)});
    w->bounding = w->sectors[0].geometry->bounding;
    const bool ok = Engine::WriteWorldToStream(w, s);
    Engine::DestroyWorld(w);
    return Engine::CloseStream(s) && ok;
}

// A 24-bit BMP of one colour (the image reader goes by the content, whatever the name says).
inline bool WriteBmp(const std::string& path, int w, int h) {
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t size = 54 + uint32_t(stride) * uint32_t(h);
    std::vector<uint8_t> f(size, 255);
    auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = uint8_t(v >> (8 * i));
    };
    std::fill(f.begin(), f.begin() + 54, uint8_t(0));
    f[0] = 'B';
    f[1] = 'M';
    u32(2, size);
    u32(10, 54);
    u32(14, 40);
    u32(18, uint32_t(w));
    u32(22, uint32_t(h));
    f[26] = 1;
    f[28] = 24;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    return std::fclose(out) == 0 && ok;
}

// The folder, the models, a level container with the world loaded; the level is released and
// the folder left at the end.
class LevelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trellis-motion-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousDir = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        mkdir("MODELS", 0755);
        mkdir("MODELS/TEXTURES", 0755);
        Framework() = FrameworkState();
        Platform::ClearHeadlessMessages();
    }

    void TearDown() override {
        if (CGameWorld* world = Framework().world) {
            world->ReleaseLevel();
            delete world;
        }
        Framework() = FrameworkState();
        Platform::ClearHeadlessMessages();
        ASSERT_EQ(chdir(previousDir.c_str()), 0);
        std::system(("rm -rf " + dir).c_str());
    }

    void WriteModels(bool proxy = true, bool flash = true, bool particle = true) {
        if (proxy) {
            // As the game's: one atomic without triangles.
            Engine::Clump* c = Engine::CreateClump();
            Engine::Atomic* a = Engine::CreateAtomic();
            Engine::Geometry* g = Engine::CreateEmptyGeometry(0.4f);
            Engine::SetAtomicGeometry(a, g);
            Engine::DestroyGeometry(g);
            Engine::SetAtomicFrame(a, c->frame);
            Engine::AddAtomicToClump(c, a);
            ASSERT_TRUE(WriteClumpFile("MODELS/World.dff", c));
            Engine::DestroyClump(c);
        }
        if (flash) {
            Engine::Clump* c = SquareClump(50.0f, 0.0f);
            ASSERT_TRUE(WriteClumpFile("MODELS/FIRE.DFF", c));
            Engine::DestroyClump(c);
        }
        if (particle) {
            ASSERT_TRUE(WriteBmp("MODELS/TEXTURES/PARTICLE.PNG", 8, 8));
        }
    }

    // The level container with the world file of the patches loaded: its physics world is made.
    CGameWorld* MakeLevel(const std::vector<GroundPatch>& patches = DefaultGround(),
                          float solidSlide = 1.0f, int maxActive = 100) {
        EXPECT_TRUE(WriteWorldFile("level.bsp", patches));
        CGameWorld* world = new CGameWorld();
        Framework().world = world;
        world->solidSlide = solidSlide;
        world->maxActiveBodies = maxActive;
        EXPECT_TRUE(world->LoadWorld("level.bsp", 0));
        EXPECT_NE(world->physicsWorld, nullptr);
        return world;
    }

    // A clump object with an empty engine clump: only its frame is used. Not registered.
    static CGameClump* MakeOwner() {
        CGameClump* owner = new CGameClump();
        owner->clump = Engine::CreateClump();
        return owner;
    }
    static void DestroyOwner(CGameClump* owner) {
        owner->Release();
        delete owner;
    }

    static V3 FramePosition(const CGameClump* clump) {
        return Engine::GetFrameMatrix(clump->GetFrame())->pos;
    }

    std::string dir;
    std::string previousDir;
};

} // namespace MotionTests
