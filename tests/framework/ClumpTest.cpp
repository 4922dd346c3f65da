// Clump objects: names, loading and its failures, scale and yaw, the debug axes on the recording
// device, and clumps in the level container.

#include "SceneFiles.h"
#include "TestApp.h"

#include "framework/objects/GameClump.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/engine/render/Render.h"

#include <cmath>
#include <cstring>

using namespace FrameworkTests;
using Engine::V3;

namespace {

// Exercises clump objects alone and inside the level container. Models are built in memory or
// written to the test's folder and loaded back; the results are read from the clump's fields, its
// frame matrix, the draws kept by the recording device and the headless messages. A clump owns an
// engine clump only after loading or assignment, and until then its operations must do nothing or
// report failure. In the container, a clump's visibility decides whether it is also listed in the
// first engine world.
class ClumpTest : public AppFixture {
protected:
    const std::vector<std::string>& Messages() { return Platform::GetHeadlessMessages(); }
    // The file name appears as the caller passed it, not as a resolved path.
    static std::string LoadMessage(const std::string& file) {
        return "Can not load clump in file " + file + "\n please check your data";
    }
};

void ExpectNear(const V3& a, const V3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(ClumpTest, NamesAreBoundedAndNullGivesNoname) {
    CGameClump c;
    EXPECT_STREQ(c.GetName(), "Noname"); // never unset
    // 31 characters are the longest name that is kept. A longer one is cut to 31 and still counts
    // as success, so the return value does not tell that a name was shortened.
    const std::string fits(31, 'a'), tooLong(200, 'b');
    EXPECT_TRUE(c.SetName(fits.c_str()));
    EXPECT_EQ(c.GetName(), fits);
    EXPECT_TRUE(c.SetName(tooLong.c_str()));
    EXPECT_EQ(c.GetName(), std::string(31, 'b'));
    EXPECT_TRUE(c.SetName(nullptr));
    EXPECT_STREQ(c.GetName(), "Noname");
    EXPECT_FLOAT_EQ(c.scale, 1.0f); // set before any SetScale
    EXPECT_EQ(c.visible, 1);
    EXPECT_EQ(c.physical, 0);
}

TEST_F(ClumpTest, LoadReadsTheFirstClumpAndReportsEveryFailure) {
    Engine::Clump* model = TriangleClump({{0, 0, 0}, {5, 0, 0}});
    Engine::Stream* s = Engine::OpenFileStream(Path("Model.dff").c_str(), Engine::StreamAccess::Write);
    ASSERT_TRUE(Engine::WriteClumpToStream(model, s));
    ASSERT_TRUE(Engine::CloseStream(s));
    Engine::DestroyClump(model);

    CGameClump good;
    // The file was written as "Model.dff", so this works even where the file system tells upper
    // and lower case apart.
    EXPECT_TRUE(good.Load("model.DFF")); // found ignoring case
    ASSERT_NE(good.clump, nullptr);
    EXPECT_EQ(good.clump->atomics.size(), 2u);
    EXPECT_TRUE(Messages().empty());
    good.Release();
    EXPECT_EQ(good.clump, nullptr);

    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    WriteFile("broken.dff", std::string("\x10\0\0\0\x04\0\0\0\0\0\x01\0\xff\xff\xff\xff", 16));
    WriteFile("empty.dff", "");
    // 704 characters, longer than the message buffer. The load must fail in the ordinary way, with
    // the text cut to 511 characters.
    const std::string longName = std::string(700, 'x') + ".dff";
    for (const std::string& file : {std::string("absent.dff"), std::string("broken.dff"),
                                    std::string("empty.dff"), longName}) {
        SCOPED_TRACE(file.substr(0, 20));
        Platform::ClearHeadlessMessages();
        // Both the flag and the messages persist between loads, so they are reset here; otherwise
        // the first failure would satisfy the checks for the later files.
        Framework().configurationError = false;
        CGameClump c;
        EXPECT_FALSE(c.Load(file.c_str()));
        EXPECT_EQ(c.clump, nullptr);
        EXPECT_TRUE(Framework().configurationError);
        ASSERT_EQ(Messages().size(), 1u);
        if (file == longName) // cut to the message buffer
            EXPECT_EQ(Messages()[0], LoadMessage(file).substr(0, 511));
        else
            EXPECT_EQ(Messages()[0], LoadMessage(file));
    }
}

TEST_F(ClumpTest, ScaleCompoundsAndYawKeepsPositionAndScale) {
    CGameClump c;
    c.clump = TriangleClump({{0, 0, 0}});
    c.SetPosition({1, 2, 3});
    c.SetScale(500.0f); // 500 x 0.002: unit size
    // A reference to the frame's own matrix, so the expectations below see each change without
    // fetching it again.
    const Engine::Matrix& m = c.GetFrame()->modelling;
    EXPECT_NEAR(Engine::Length(m.right), 1.0f, 1e-6f);
    ExpectNear(m.pos, {1, 2, 3});
    // The frame was at unit size and is multiplied by 250 x 0.002 = 0.5. The scale field holds the
    // last value given, not the product.
    c.SetScale(250.0f); // compounds: 0.5
    EXPECT_NEAR(Engine::Length(m.up), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(c.scale, 250.0f);

    // At 90 degrees the right vector turns to -z and the at vector to +x, each with length 0.5.
    // Since the rotation is replaced, the later call with -90 gives that angle itself and not a
    // turn back to zero.
    c.SetYaw(90.0f); // the rotation is replaced: one scale of 250 x 0.002 stays
    ExpectNear(m.pos, {1, 2, 3});
    ExpectNear(m.right, {0, 0, -0.5f});
    ExpectNear(m.up, {0, 0.5f, 0});
    ExpectNear(m.at, {0.5f, 0, 0});
    c.SetYaw(-90.0f);
    ExpectNear(m.right, {0, 0, 0.5f});
    ExpectNear(m.up, {0, 0.5f, 0});
    c.SetYaw(0.0f);
    ExpectNear(m.right, {0.5f, 0, 0});
    c.Release();

    CGameClump empty; // no clump: nothing to move
    empty.SetScale(3.0f);
    empty.SetYaw(10.0f);
    empty.SetPosition({1, 1, 1});
    EXPECT_EQ(empty.GetFrame(), nullptr);
    EXPECT_EQ(empty.GetFirstAtomic(), nullptr);
    Engine::Sphere sphere;
    EXPECT_FALSE(empty.GetBoundingSphere(&sphere));
}

TEST_F(ClumpTest, DebugAxesAreThirtySixVerticesInThreeColoursAndCullingComesBack) {
    Engine::UseRecordingDevice();
    Engine::RecordingDevice* device = Engine::GetRecordingDevice();
    // The atomics to build and the draws expected: one for the axes, and a second for the bounding
    // sphere when there is an atomic.
    struct Case {
        std::vector<V3> atomics;
        size_t draws;
    };
    for (const Case& k : {Case{{}, 1u}, Case{{{0, 0, 0}, {4, 0, 0}}, 2u}}) {
        SCOPED_TRACE(k.draws);
        CGameClump c;
        c.clump = TriangleClump(k.atomics);
        c.SetPosition({1, 2, 3});
        // Set on the field directly, which leaves the frame unscaled; RenderDebug takes the arrow
        // length from it, 2.0 x 0.5 = 1.
        c.scale = 2.0f;
        // A raster is set beforehand so that the zero found in the recorded draw proves that
        // RenderDebug removed it.
        Engine::SetRenderState(Engine::StateTextureRaster, 7);
        device->Clear();
        c.RenderDebug();
        const std::vector<const Engine::RecordedCall*> draws = device->Draws();
        ASSERT_EQ(draws.size(), k.draws);
        const Engine::RecordedCall& axes = *draws[0];
        EXPECT_EQ(axes.kind, Engine::RecordedCall::Draw3D);
        EXPECT_EQ(axes.primitive, Engine::PrimTriList);
        ASSERT_EQ(axes.vertices3D.size(), 36u);
        EXPECT_EQ(axes.states[Engine::StateCullMode], 1);
        EXPECT_EQ(axes.states[Engine::StateTextureRaster], 0);
        const uint32_t colours[3] = {0x80ff0000u, 0x8000ff00u, 0x800000ffu};
        const V3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // Each axis has twelve vertices, so i / 12 selects the colour and direction: 0 to 11 for
        // x, 12 to 23 for y and 24 to 35 for z. Measured along its axis, a vertex lies at one of
        // the two ends, 0 or 1.
        for (int i = 0; i < 36; ++i) {
            EXPECT_EQ(axes.vertices3D[i].colour, colours[i / 12]) << i;
            // Each arrow runs from the position along its axis, length scale x 0.5.
            const float along = Engine::Dot(axes.vertices3D[i].position - V3(1, 2, 3), axis[i / 12]);
            EXPECT_TRUE(std::fabs(along) < 1e-5f || std::fabs(along - 1.0f) < 1e-5f) << i;
        }
        if (k.draws == 2) { // the last atomic's bounding sphere, in yellow
            const Engine::RecordedCall& sphere = *draws[1];
            ASSERT_EQ(sphere.vertices3D.size(), 36u);
            for (const Engine::Im3DVertex& v : sphere.vertices3D)
                EXPECT_EQ(v.colour, 0x80ffff00u);
            Engine::Sphere s;
            ASSERT_TRUE(c.GetBoundingSphere(&s));
            EXPECT_NEAR(s.center.x, 5.5f, 1e-5f); // the box centre of (4..5, 0, 0..1), moved by x 1
            ExpectNear(sphere.vertices3D[0].position - s.center, {0, 0, 2 * 0.01f});
        }
        // Culling was 1 during the draw and must be 2 again afterwards, or later drawing would
        // inherit the debug setting.
        EXPECT_EQ(Engine::GetRenderState(Engine::StateCullMode), 2);
        c.Release();
    }
}

TEST_F(ClumpTest, LevelContainerKeepsClumpsOfTheWorldFileInItsFirstWorld) {
    WriteWorldFile(Path("level.bsp"), 3, 1); // the second clump chunk is unreadable
    WriteWorldFile(Path("second.bsp"), 0);
    TestApp& a = MakeApp("<Config><Worlds><World filename='level.bsp' x='' flags='0'/>"
                         "<World filename='second.bsp' x='' flags='0'/></Worlds></Config>");
    a.ReadConfiguration();
    CGameWorld* w = Framework().world;
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->worldCount, 2);
    EXPECT_TRUE(Messages().empty());
    // Of three clumps in the file one can't be read. It is skipped without a message and the clump
    // after it is still loaded.
    ASSERT_EQ(w->clumps.size(), 2u); // the readable two
    for (CGameClump* c : w->clumps) {
        EXPECT_EQ(c->physical, 1);
        EXPECT_EQ(c->inWorld, 1);
    }
    Engine::World* first = w->worlds[0];
    EXPECT_EQ(first->clumps.size(), 2u);
    EXPECT_TRUE(w->worlds[1]->clumps.empty());

    CGameClump* c = w->clumps[0];
    // Hiding takes the clump out of the engine world while the container keeps it, which is why it
    // can be shown again. Showing it twice must not list it twice.
    c->SetVisible(0);
    EXPECT_EQ(c->inWorld, 0);
    EXPECT_EQ(first->clumps.size(), 1u);
    c->SetVisible(1);
    c->SetVisible(1); // not added twice
    EXPECT_EQ(first->clumps.size(), 2u);

    // Release leaves the container: the slot is free for the next clump.
    c->Release();
    delete c;
    // The slot becomes null instead of being erased, so the other clumps keep their indices. Code
    // that walks the list has to expect null entries, and AddClump fills this one again.
    EXPECT_EQ(w->clumps[0], nullptr);
    EXPECT_EQ(first->clumps.size(), 1u);
    CGameClump* added = new CGameClump;
    added->clump = TriangleClump({{0, 0, 0}});
    EXPECT_TRUE(w->AddClump(added));
    EXPECT_EQ(w->clumps[0], added);
    EXPECT_FALSE(w->UpdateClumpVisibility(nullptr));
    CGameClump stranger;
    EXPECT_FALSE(w->UpdateClumpVisibility(&stranger));
}

// The container exists even when none of its files gives a world, but it then has no engine world
// for a clump to join. A file holding clumps alone is passed over silently; a broken one is
// reported by name.
TEST_F(ClumpTest, WorldFilesThatGiveNoWorld) {
    WriteWorldFile(Path("clumps.bsp"), 2, -1, false);        // clumps only: skipped silently
    WriteFile("broken.bsp", std::string("\x20\x71\0\0\x04\0\0\0\0\0\x01\0\0\0\0\0", 16));
    TestApp& a = MakeApp("<Config><Worlds><World filename='clumps.bsp' x='' flags='0'/>"
                         "<World filename='broken.bsp' x='' flags='0'/></Worlds></Config>");
    a.ReadConfiguration();
    CGameWorld* w = Framework().world;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->worldCount, 0);
    EXPECT_TRUE(w->clumps.empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can not load world in file broken.bsp\n "
                                                   "please check your data"});
    CGameClump c;
    EXPECT_FALSE(w->AddClump(&c)); // no engine world
}

} // namespace
