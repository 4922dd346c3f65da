// What the level objects draw, on the recording device: a laser beam's crossed quads, the jump
// helper's markers, the teleporter's particle column, and through the level container the first
// world's objects and a switch's hint.

#include "LevelObjectTestScene.h"

#include "platform/engine/particles/Particles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace LevelObjectTests;
using Engine::RecordedCall;

namespace {

class LevelObjectDrawingTest : public LevelObjectFixture {
protected:
    std::vector<const RecordedCall*> Draws3D(Engine::RecordingDevice* device) {
        std::vector<const RecordedCall*> out;
        for (const RecordedCall* d : device->Draws())
            if (d->kind == RecordedCall::Draw3D)
                out.push_back(d);
        return out;
    }
};

// Vertices within a box.
bool Inside(const std::vector<Engine::Im3DVertex>& v, size_t from, size_t to, const V3& lo,
            const V3& hi) {
    for (size_t i = from; i < to; ++i) {
        const V3 p = v[i].position;
        if (p.x < lo.x - 1e-5f || p.y < lo.y - 1e-5f || p.z < lo.z - 1e-5f || p.x > hi.x + 1e-5f ||
            p.y > hi.y + 1e-5f || p.z > hi.z + 1e-5f)
            return false;
    }
    return true;
}

// While on: 12 vertices of translucent red, a triangle list with the identity matrix, drawn
// untextured with culling off; the cull mode in force before comes back. Off, nothing. A vertical
// beam is as wide as any other.
TEST_F(LevelObjectDrawingTest, LaserBeamIsTwelveRedVerticesWithoutCulling) {
    struct Case {
        const char* what;
        V3 p1, p2;
        V3 lo, hi;
    };
    const Case cases[] = {
        {"along x", V3(0, 1, 0), V3(4, 1, 0), V3(0, 0.96f, -0.04f), V3(4, 1.04f, 0.04f)},
        {"vertical", V3(1, 0, 1), V3(1, 3, 1), V3(0.96f, 0, 0.96f), V3(1.04f, 3, 1.04f)},
    };
    for (const Case& c : cases) {
        CLaserBeam beam;
        beam.p1 = c.p1;
        beam.p2 = c.p2;
        Engine::RecordingDevice* device = Device();
        beam.Render();
        EXPECT_TRUE(device->Draws().empty()) << c.what; // off at construction
        beam.on = true;
        Engine::SetRenderState(Engine::StateCullMode, 3);
        Engine::SetRenderState(Engine::StateTextureRaster, 1234);
        beam.Render();
        const std::vector<const RecordedCall*> draws = Draws3D(device);
        ASSERT_EQ(draws.size(), 1u) << c.what;
        const RecordedCall& d = *draws[0];
        EXPECT_EQ(d.primitive, Engine::PrimTriList);
        ASSERT_EQ(d.vertices3D.size(), 12u);
        for (const Engine::Im3DVertex& v : d.vertices3D)
            EXPECT_EQ(v.colour, 0xC0FF0000u) << c.what;
        EXPECT_EQ(d.states[Engine::StateCullMode], 1) << c.what;
        EXPECT_EQ(d.states[Engine::StateTextureRaster], 0) << c.what;
        const Engine::Matrix& m = d.matrix;
        EXPECT_EQ(m.right, V3(1, 0, 0));
        EXPECT_EQ(m.up, V3(0, 1, 0));
        EXPECT_EQ(m.at, V3(0, 0, 1));
        EXPECT_EQ(m.pos, V3());
        EXPECT_TRUE(Inside(d.vertices3D, 0, 12, c.lo, c.hi)) << c.what;
        // Both quads are 0.08 across: the beam is no line.
        float spanX = 0, spanY = 0, spanZ = 0;
        for (const Engine::Im3DVertex& v : d.vertices3D) {
            spanX = std::max(spanX, std::fabs(v.position.x - c.p1.x));
            spanY = std::max(spanY, std::fabs(v.position.y - c.p1.y));
            spanZ = std::max(spanZ, std::fabs(v.position.z - c.p1.z));
        }
        const int wide = (std::fabs(spanX - 0.04f) < 1e-5f) + (std::fabs(spanY - 0.04f) < 1e-5f) +
                         (std::fabs(spanZ - 0.04f) < 1e-5f);
        EXPECT_EQ(wide, 2) << c.what;
        EXPECT_EQ(Engine::GetRenderState(Engine::StateCullMode), 3) << c.what;
    }
    Engine::SetRenderState(Engine::StateCullMode, 2);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
}

// At debug level 2 and above: a white marker 1.0 tall on p1 and a black one on p2, 24 vertices
// in one untextured list without culling. Below, nothing.
TEST_F(LevelObjectDrawingTest, JumpHelperMarkersAtDebugLevelTwo) {
    CJumpHelper* helper =
        MakeTwoPoints<CJumpHelper>("JumpHelper", V3(1.0f, 0.5f, 2.0f), V3(-3.0f, 1.0f, 2.0f));
    Framework().debugLevel = 1;
    Engine::RecordingDevice* device = Device();
    helper->Render();
    EXPECT_TRUE(device->Draws().empty());
    Framework().debugLevel = 2;
    helper->Render();
    const std::vector<const RecordedCall*> draws = Draws3D(device);
    ASSERT_EQ(draws.size(), 1u);
    const RecordedCall& d = *draws[0];
    ASSERT_EQ(d.vertices3D.size(), 24u);
    EXPECT_EQ(d.primitive, Engine::PrimTriList);
    EXPECT_EQ(d.states[Engine::StateCullMode], 1);
    EXPECT_EQ(d.states[Engine::StateTextureRaster], 0);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ(d.vertices3D[i].colour, i < 12 ? 0xC0FFFFFFu : 0xC0000000u) << i;
    EXPECT_TRUE(Inside(d.vertices3D, 0, 12, V3(0.96f, 0.5f, 1.96f), V3(1.04f, 1.5f, 2.04f)));
    EXPECT_TRUE(Inside(d.vertices3D, 12, 24, V3(-3.04f, 1.0f, 1.96f), V3(-2.96f, 2.0f, 2.04f)));
    EXPECT_EQ(Engine::GetRenderState(Engine::StateCullMode), 2);
    delete helper;
}

// 50 particles of 0.05 in two opposite spirals of radius 0.5 about p1's vertical, rising 0.4 a
// second and starting again at p1 once 2.0 above; drawn additively without depth writes.
TEST_F(LevelObjectDrawingTest, TeleporterParticlesRiseInTwoSpirals) {
    const V3 p1(2.0f, 1.0f, -3.0f);
    CTeleporter* t = MakeTwoPoints<CTeleporter>("Teleporter", p1, V3(0.0f, 0.5f, 0.0f));
    ASSERT_NE(t->batch, nullptr);
    Engine::ParticleBatch* batch = Engine::GetParticleBatch(t->batch);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->capacity, 50);
    EXPECT_EQ(batch->liveCount, 50);
    EXPECT_FLOAT_EQ(batch->width, 0.05f);
    EXPECT_EQ(batch->srcBlend, Engine::BlendOne);
    EXPECT_EQ(batch->destBlend, Engine::BlendOne);
    EXPECT_EQ(batch->material->texture, t->texture);

    auto onSpiral = [&](int i, const V3& p) {
        const float a = (p.y - p1.y) * 5.0f;
        const float side = (i % 2) ? 0.5f : -0.5f;
        return std::fabs(p.x - (p1.x + side * std::cos(a))) < 1e-4f &&
               std::fabs(p.z - (p1.z + side * std::sin(a))) < 1e-4f;
    };
    t->Update(kDt);
    for (int i = 0; i < 50; ++i) {
        const V3 p = batch->positions[size_t(i)];
        EXPECT_NEAR(p.y, p1.y + 0.04f * float(i) + 0.4f * kDt, 1e-5f) << i;
        EXPECT_TRUE(onSpiral(i, p)) << i;
        const Engine::Rgba c = batch->colours[size_t(i)];
        EXPECT_EQ(c.r + c.g + c.b + c.a, 4 * 255) << i;
    }
    // Over 5 s every particle goes round at least once: all stay within the column, those that
    // just started again stand at p1's height, the others on their spiral.
    bool restarted[50] = {};
    for (int k = 0; k < int(5.2f / kDt); ++k) {
        t->Update(kDt);
        for (int i = 0; i < 50; ++i) {
            const V3 p = batch->positions[size_t(i)];
            ASSERT_GE(p.y, p1.y) << i;
            ASSERT_LE(p.y, p1.y + 2.0f) << i;
            if (p.y == p1.y)
                restarted[i] = true;
            else
                ASSERT_TRUE(onSpiral(i, p)) << i << " " << k;
        }
    }
    EXPECT_EQ(std::count(restarted, restarted + 50, true), 50);

    CCamera* camera = AttachMainCamera(V3(0.0f, 3.0f, -10.0f), p1);
    ASSERT_TRUE(camera->BeginUpdate());
    Engine::RecordingDevice* device = Device();
    t->Render();
    camera->EndUpdate();
    const std::vector<const RecordedCall*> draws = Draws3D(device);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->vertices3D.size(), 50u * 6u);
    EXPECT_EQ(draws[0]->states[Engine::StateZTest], 1);
    EXPECT_EQ(draws[0]->states[Engine::StateZWrite], 0);
    EXPECT_EQ(draws[0]->states[Engine::StateSrcBlend], Engine::BlendOne);
    EXPECT_EQ(draws[0]->states[Engine::StateDestBlend], Engine::BlendOne);
    EXPECT_EQ(Engine::GetRenderState(Engine::StateZWrite), 1);
    t->Release();
    EXPECT_EQ(t->batch, nullptr);
    delete t;
}

// Without the particle texture there is no column: nothing is updated or drawn, and the
// teleporter still teleports.
TEST_F(LevelObjectDrawingTest, TeleporterWithoutItsTextureStillTeleports) {
    std::remove("MODELS/TEXTURES/particle.png");
    const V3 p1(-5.0f, 0.0f, 5.0f), p2(5.0f, 0.4f, 5.0f);
    CTeleporter* t = MakeTwoPoints<CTeleporter>("Teleporter", p1, p2);
    EXPECT_EQ(t->texture, nullptr);
    EXPECT_EQ(t->batch, nullptr);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
    ASSERT_TRUE(world->AddTeleporter(t));
    CCharacter* c = MakeCharacter(p1);
    AttachMainCamera(V3(0.0f, 3.0f, -10.0f), p1);
    Frame();
    LevelTests::ExpectNear(c->GetPosition(), p2);
    Engine::RecordingDevice* device = Device();
    world->RenderWorlds();
    EXPECT_TRUE(Draws3D(device).empty());
}

// The level container draws the beams, teleporters and jump helpers in its first world, within
// that world's camera copy; with the pointer on a switch over the level it shows the switch's
// hint with its on- or off-text.
TEST_F(LevelObjectDrawingTest, LevelDrawsTheFirstWorldsObjectsAndSwitchHints) {
    CLaserBeam* beam = new CLaserBeam;
    beam->p1 = V3(-2, 1, 0);
    beam->p2 = V3(2, 1, 0);
    beam->on = true;
    ASSERT_TRUE(world->AddLaserBeam(beam));
    ASSERT_TRUE(
        world->AddJumpHelper(MakeTwoPoints<CJumpHelper>("JumpHelper", V3(3, 0, 3), V3(4, 0, 3))));
    ASSERT_TRUE(world->AddTeleporter(
        MakeTwoPoints<CTeleporter>("Teleporter", V3(-3, 0, 3), V3(-4, 0.4f, 3))));
    CSwitch* button = MakeSwitch("Door", V3(0.0f, 0.0f, -5.0f));
    AttachMainCamera(V3(0.0f, 5.0f, -12.0f), V3(0.0f, 0.0f, -5.0f));
    CInputManager* input = CInputManager::GetInstance();
    input->mouseX = 320.0f;
    input->mouseY = 240.0f;
    Framework().debugLevel = 2;

    auto glyphs = [](const char* text) {
        int n = 0;
        for (const char* p = text; *p; ++p)
            n += *p != ' ';
        return n;
    };
    for (bool on : {true, false}) {
        button->on = on;
        Engine::RecordingDevice* device = Device();
        world->RenderWorlds();
        std::vector<int> sizes;
        for (const RecordedCall* d : Draws3D(device)) {
            sizes.push_back(int(d->vertices3D.size()));
            EXPECT_EQ(d->camera, world->cameraCopies[0]->GetEngineCamera());
        }
        EXPECT_EQ(sizes, (std::vector<int>{12, 300, 24})) << on; // beam, particles, markers
        std::vector<const RecordedCall*> texts;
        for (const RecordedCall* d : device->Draws())
            if (d->kind == RecordedCall::Draw2D)
                texts.push_back(d);
        ASSERT_EQ(texts.size(), 1u) << on;
        EXPECT_EQ(int(texts[0]->vertices2D.size()),
                  6 * glyphs(on ? "Click here to stop" : "Click here to start"));
    }
    // Away from the switch, or with the button held, no hint.
    input->mouseX = 40.0f;
    Engine::RecordingDevice* device = Device();
    world->RenderWorlds();
    for (const RecordedCall* d : device->Draws())
        EXPECT_NE(d->kind, RecordedCall::Draw2D);
    input->mouseX = 320.0f;
    input->leftButton = 1;
    device = Device();
    world->RenderWorlds();
    for (const RecordedCall* d : device->Draws())
        EXPECT_NE(d->kind, RecordedCall::Draw2D);
    input->leftButton = 0;
}

} // namespace
