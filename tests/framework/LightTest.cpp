// Lights: the "Light" section, the default pair, and one copy per engine world.

#include "SceneFiles.h"
#include "TestApp.h"

#include "framework/level/Light.h"

using namespace FrameworkTests;
using Engine::V3;

namespace {

// Each test writes two world files, feeds a small configuration to the application and compares
// the level container's light entries with the lights held by each engine world. Most tests call
// Read, which parses the configuration without running the application, so they see only lights
// made from it. The default-pair test goes through Run and does its checks from the onInit
// callback, while the pair still exists.
class LightTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        WriteWorldFile(Path("a.bsp"), 0);
        WriteWorldFile(Path("b.bsp"), 0);
    }
    static std::string Worlds(int count) {
        std::string s = "<Worlds>";
        // Index 0 names a.bsp and every later index b.bsp, so a count above 2 would repeat b.bsp.
        for (int i = 0; i < count; ++i)
            s += std::string("<World filename='") + (i ? "b" : "a") + ".bsp' x='' flags='0'/>";
        return s + "</Worlds>";
    }
    // Reads <Config>body</Config>; answers the level container.
    CGameWorld* Read(const std::string& body) {
        TestApp& a = MakeApp("<Config>" + body + "</Config>");
        a.ReadConfiguration();
        return Framework().world;
    }
};

void ExpectNear(const V3& a, const V3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

void ExpectColour(const Engine::Light* l, float r, float g, float b) {
    // A failed assertion leaves only this helper, not the calling test; it is here to keep the
    // reads below off a null light.
    ASSERT_NE(l, nullptr);
    EXPECT_FLOAT_EQ(l->colour[0], r);
    EXPECT_FLOAT_EQ(l->colour[1], g);
    EXPECT_FLOAT_EQ(l->colour[2], b);
}

TEST_F(LightTest, SectionsGiveOneEntryEachWithACopyPerWorld) {
    // The second element spells its tag, attribute and kind in different letter case and must be
    // read just the same.
    CGameWorld* w = Read(Worlds(2) +
                         "<Light type='Ambient'><Color r='0.1' g='0.2' b='0.3'/></Light>"
                         "<LIGHT TYPE='directional'><Position x='0' y='5' z='0'/>"
                         "<Target x='0' y='5' z='4'/><Position x='9' y='9' z='9'/></LIGHT>");
    ASSERT_NE(w, nullptr);
    // Asserted rather than expected, since the loop indexes both entries.
    ASSERT_EQ(w->lights.size(), 2u);
    EXPECT_EQ(w->GetLightCount(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Engine::World* world = w->worlds[i];
        ASSERT_EQ(world->lights.size(), 2u);
        const CLight* ambient = w->lights[0].copies[i];
        const CLight* directional = w->lights[1].copies[i];
        ASSERT_NE(ambient, nullptr);
        ASSERT_NE(directional, nullptr);
        EXPECT_NE(ambient, w->lights[0].source); // copies, not the source
        // Each world lists the engine lights of its own copies, in the order of the container's
        // entries.
        EXPECT_EQ(world->lights[0], ambient->light);
        EXPECT_EQ(ambient->light->type, Engine::LightAmbient);
        ExpectColour(ambient->light, 0.1f, 0.2f, 0.3f);
        EXPECT_EQ(directional->light->type, Engine::LightDirectional);
        ExpectColour(directional->light, 1, 1, 1); // no "Color": the engine's white
        // Aimed from the position read before the target; the later position moves nothing.
        ASSERT_NE(directional->light->frame, nullptr);
        // Target (0, 5, 4) minus position (0, 5, 0) is (0, 0, 4), which normalizes to (0, 0, 1).
        ExpectNear(directional->light->frame->modelling.at, {0, 0, 1});
        ExpectNear(directional->light->frame->modelling.pos, {0, 5, 0});
    }
    EXPECT_EQ(w->worlds[0]->lights[0], w->lights[0].copies[0]->light);
    EXPECT_NE(w->worlds[0]->lights[0], w->worlds[1]->lights[0]);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
}

TEST_F(LightTest, RefusedElementsAndKindsAndTheDownwardDefault) {
    CGameWorld* w = Read(Worlds(1) +
                         "<Light type='Spot'><Color r='1' g='0' b='0'/></Light>" // unknown kind
                         "<Light kind='Ambient'/>"                                // not "type"
                         "<Light type='Directional'><Color r='0.5' g='0.5'/>"     // no blue
                         "<Target x='1'/></Light>");
    ASSERT_NE(w, nullptr);
    // The unknown kind and the element without "type" are skipped without leaving an empty entry
    // behind.
    ASSERT_EQ(w->lights.size(), 1u); // only the directional light
    const CLight* copy = w->lights[0].copies[0];
    ASSERT_NE(copy, nullptr);
    // A colour lacking one component is refused whole: red and green stay 1 instead of becoming
    // 0.5.
    ExpectColour(copy->light, 1, 1, 1);
    // The target gives only x, so it is not used for aiming and the default direction remains.
    ExpectNear(copy->light->frame->modelling.at, {0, -1, 0}); // shines straight down
    EXPECT_FALSE(Framework().configurationError);

    // Before any world file the container has nowhere to put a light.
    ResetFramework();
    w = Read("<Worlds/><Light type='Ambient'/>");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->lights.empty());
}

TEST_F(LightTest, CopiesAndColoursKeepTheSource) {
    CLight source;
    // From (1, 1, 1) to (1, 0, 1) is (0, -1, 0), the direction the copy must show below.
    ASSERT_TRUE(source.Create(CLight::Directional, {1, 1, 1}, {1, 0, 1}));
    float c[4] = {0.2f, 0.4f, 0.6f, 0.5f};
    EXPECT_TRUE(source.SetColour(c));
    EXPECT_FLOAT_EQ(c[3], 1.0f);          // the caller's alpha becomes 1
    EXPECT_FLOAT_EQ(source.colour[3], 0.5f); // the light keeps the given one
    CLight copy(source);
    EXPECT_EQ(copy.type, CLight::Directional);
    ExpectColour(copy.light, 0.2f, 0.4f, 0.6f);
    ExpectNear(copy.frame->modelling.at, {0, -1, 0});
    // The copy has its own frame with the same orientation, so the two lights do not share a
    // transform.
    EXPECT_NE(copy.frame, source.frame);

    CLight none;
    // An unknown kind makes no engine light; setting a colour then fails, copying gives another
    // empty light, and Release still succeeds.
    EXPECT_FALSE(none.Create(7, {}, {}));
    EXPECT_FALSE(none.SetColour(c));
    CLight noneCopy(none);
    EXPECT_EQ(noneCopy.light, nullptr);
    EXPECT_TRUE(none.Release());
}

TEST_F(LightTest, DefaultPairOnlyWhenTheConfigurationMadeNone) {
    struct Case {
        const char* name;
        std::string config;
        int lights;
        bool defaults;
    };
    const Case cases[] = {
        {"none", Worlds(2), 2, true},
        {"one", Worlds(2) + "<Light type='Ambient'/>", 1, false},
        {"unknownKindOnly", Worlds(2) + "<Light type='Spot'/>", 2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestApp& a = MakeApp("<Config>" + k.config + "</Config>");
        bool checked = false;
        // An ASSERT failing inside the lambda returns only from the lambda, leaving checked false,
        // which the test notices after Run.
        a.onInit = [&] {
            CGameWorld* w = Framework().world;
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->GetLightCount(), k.lights);
            EXPECT_EQ(a.GetDefaultLight(0) != nullptr, k.defaults);
            EXPECT_EQ(a.GetDefaultLight(1) != nullptr, k.defaults);
            for (int i = 0; i < w->worldCount; ++i)
                EXPECT_EQ(int(w->worlds[i]->lights.size()), k.lights);
            if (k.defaults) {
                // The last entry is the aimed light of the pair and the one at size() - 2 the
                // other; index 1 is valid because the cases with defaults load two worlds.
                const CLight* ambient = w->lights.back().copies[0];
                const CLight* sun = w->lights.back().copies[1];
                ASSERT_NE(ambient, nullptr);
                ExpectColour(w->lights[w->lights.size() - 2].copies[1]->light, 0.45f, 0.45f, 0.45f);
                ExpectColour(sun->light, 0.5f, 0.5f, 0.5f);
                // The difference is about (240.64, -32.48, -255.58) with length 352.54, so the
                // direction is about (0.683, -0.092, -0.725).
                ExpectNear(sun->light->frame->modelling.at,
                           Engine::Normalize(V3(66.62615f, -11.318087f, -8.299174f) -
                                             V3(-174.0173f, 21.1665f, 247.28175f)));
            }
            checked = true;
        };
        options.maxFrames = 1;
        EXPECT_EQ(Run(), 0);
        EXPECT_TRUE(checked);
        EXPECT_EQ(a.GetDefaultLight(0), nullptr); // destroyed at the release
        // The cases share one test body and so one SetUp; the reset keeps one case's framework
        // state out of the next.
        ResetFramework();
    }
}

} // namespace
