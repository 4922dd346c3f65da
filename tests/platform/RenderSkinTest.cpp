// Skinning in the GL backend on SDL's offscreen driver, read back: a skinned draw gives the same
// pixels as the CPU-skinned vertices drawn unskinned, for a bent two-bone ribbon and for a posed
// soldier from the game folder; palettes too large for the shader and skins that do not cover
// the vertices are refused. Skipped when no GL 3.3 context can be made.

#include "OffscreenGL.h"
#include "tests/support/GameFolder.h"
#include "platform/app/FileSystem.h"
#include "platform/engine/anim/Anim.h"
#include "platform/engine/render/Device.h"
#include "platform/engine/render/GLShaders.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Formats.h"
#include "platform/engine/scene/Scene.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Engine;

namespace {

constexpr int kW = 320, kH = 240;
const Rgba kBackground{0, 0, 255, 255};

struct ClumpDeleter {
    void operator()(Clump* c) const { DestroyClump(c); }
};
using ClumpPtr = std::unique_ptr<Clump, ClumpDeleter>;
struct AnimationDeleter {
    void operator()(Animation* a) const { DestroyAnimation(a); }
};
using AnimationPtr = std::unique_ptr<Animation, AnimationDeleter>;

// build-x/tests/test_platform -> build-x/game
std::string GameFolder() {
    return TestSupport::GameFolder("models/anims");
}

ClumpPtr ReadClumpFile(const std::string& name) {
    Stream* s = OpenFileStream(Platform::ResolvePath(name.c_str()).c_str(), StreamAccess::Read);
    uint32_t length = 0;
    Clump* c = s && FindStreamChunk(s, ChunkClump, &length, nullptr) ? ReadClumpFromStream(s, length)
                                                                       : nullptr;
    CloseStream(s);
    return ClumpPtr(c);
}

AnimHierarchy* FindHierarchy(Frame* frame) {
    AnimHierarchy* found = nullptr;
    ForEachChildFrame(frame, [&found](Frame* child) {
        found = GetFrameHierarchy(child);
        if (!found)
            found = FindHierarchy(child);
        return found == nullptr;
    });
    return found;
}

// The geometry's triangles, materials and flags on the given world-space vertices, without skin:
// what the CPU skinning gives, to be drawn as a sector.
Geometry* UnskinnedCopy(const Geometry& g, const std::vector<V3>& positions,
                        const std::vector<V3>& normals) {
    Geometry* out = CreateGeometry(0, 0, g.flags);
    out->positions = positions;
    out->normals = normals;
    out->uvs = g.uvs;
    out->colours = g.colours;
    out->triangles = g.triangles;
    for (Material* m : g.materials) {
        AddRef(m);
        out->materials.push_back(m);
    }
    return out;
}

// A two-bone ribbon, 0.4 wide, standing 2 high from the shoulder (node 0, 1 above the clump's
// origin) past the elbow (node 1, 1 above the shoulder), facing -z; vertices near the elbow
// shared by both bones. Beside it a small triangle that no bone weighs. The clump stands 5 in
// front of the camera, turned about z, so that applying its placement twice would show.
struct Ribbon {
    static constexpr int kRows = 17;
    ClumpPtr clump{CreateClump()};
    Atomic* atomic = CreateAtomic();
    AnimHierarchy* h = nullptr;
    Material* material = CreateMaterial();

    Ribbon() {
        TranslateFrame(clump->frame, {0.3f, -1.6f, 5}, CombineReplace);
        RotateFrame(clump->frame, {0, 0, 1}, 20, CombinePreConcat);
        Frame* shoulder = CreateFrame();
        Frame* elbow = CreateFrame();
        shoulder->nodeId = 0;
        shoulder->modelling.pos = {0, 1, 0};
        elbow->nodeId = 1;
        elbow->modelling.pos = {0, 1, 0};
        AddChildFrame(clump->frame, shoulder);
        AddChildFrame(shoulder, elbow);
        clump->hierarchies.push_back({shoulder, {0, 1}});
        CreateClumpHierarchies(clump.get());
        h = GetFrameHierarchy(shoulder);

        const int n = 2 * kRows + 3;
        const int triangles = 2 * (kRows - 1) + 1;
        Geometry* g = CreateGeometry(n, triangles,
                                     GeometryNormals | GeometryLight | GeometryModulateMaterialColour);
        g->skin = std::make_unique<SkinData>();
        g->skin->bones.assign(size_t(n) * 4, 0);
        g->skin->weights.assign(size_t(n) * 4, 0.0f);
        for (int r = 0; r < kRows; ++r) {
            const float y = 1.0f + 2.0f * float(r) / float(kRows - 1);
            // Weight of the lower bone: 0 below 1.75, 1 above 2.25, a ramp between.
            const float lower = std::min(std::max((y - 1.75f) / 0.5f, 0.0f), 1.0f);
            for (int side = 0; side < 2; ++side) {
                const size_t v = size_t(2 * r + side);
                g->positions[v] = {side ? -0.2f : 0.2f, y, 0};
                g->normals[v] = {0, 0, -1};
                g->skin->bones[v * 4 + 0] = 0;
                g->skin->bones[v * 4 + 1] = 1;
                g->skin->weights[v * 4 + 0] = 1.0f - lower;
                g->skin->weights[v * 4 + 1] = lower;
            }
        }
        for (int r = 0; r + 1 < kRows; ++r) {
            const uint32_t a = uint32_t(2 * r), b = a + 1, c = a + 2, d = a + 3;
            g->triangles[size_t(2 * r)].v[0] = a;
            g->triangles[size_t(2 * r)].v[1] = c;
            g->triangles[size_t(2 * r)].v[2] = b;
            g->triangles[size_t(2 * r + 1)].v[0] = b;
            g->triangles[size_t(2 * r + 1)].v[1] = c;
            g->triangles[size_t(2 * r + 1)].v[2] = d;
        }
        // The unweighted triangle, off to the side (bone 1 named, weight 0).
        const uint32_t t = uint32_t(2 * kRows);
        g->positions[t] = {1.0f, 1.0f, 0};
        g->positions[t + 1] = {0.7f, 1.0f, 0};
        g->positions[t + 2] = {0.85f, 1.3f, 0};
        for (uint32_t i = t; i < t + 3; ++i) {
            g->normals[i] = {0, 0, -1};
            g->skin->bones[i * 4] = 1;
        }
        Triangle& last = g->triangles.back();
        last.v[0] = t;
        last.v[1] = t + 1;
        last.v[2] = t + 2;
        Matrix bind0, bind1;
        bind0.pos = {0, -1, 0};
        bind1.pos = {0, -2, 0};
        g->skin->inverseBind = {bind0, bind1};
        material->colour = {255, 200, 120, 255};
        for (int i = 0; i < triangles; ++i)
            SetTriangleMaterial(g, i, material);
        SetAtomicGeometry(atomic, g);
        DestroyGeometry(g);
        atomic->frame = clump->frame;
        AddAtomicToClump(clump.get(), atomic);
        SetAtomicSkinHierarchy(atomic, h);
    }
    ~Ribbon() { DestroyMaterial(material); }
    void Pose(V3 axis, float degrees) {
        h->interpolator.rotations[1] = QuatFromMatrix(RotationMatrix(axis, degrees));
        UpdateHierarchyMatrices(h);
    }
};

class RenderSkin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gl.Start("skin test", kW, kH); }
    static void TearDownTestSuite() { gl.Stop(); }
    void SetUp() override {
        if (!gl.started)
            GTEST_SKIP() << "no GL context: " << gl.reason;
        ASSERT_TRUE(UseGLDevice());
        GetRenderDevice()->ResetStates();
        SetRenderState(StateCullMode, 1); // bent parts may turn their backs
        camera = CreateCameraWithRasters(kW, kH, true);
        SetCameraViewWindow(camera, 0.5f, 0.375f);
        world = CreateWorld();
        AddCameraToWorld(world, camera);
        ambient = CreateLight(LightAmbient);
        SetLightColour(ambient, 0.3f, 0.3f, 0.3f);
        AddLightToWorld(world, ambient);
        sun = CreateLight(LightDirectional);
        sunFrame = CreateFrame();
        RotateFrame(sunFrame, {1, 1, 0}, 35, CombineReplace); // roughly along the view
        SetLightFrame(sun, sunFrame);
        SetLightColour(sun, 0.7f, 0.7f, 0.7f);
        AddLightToWorld(world, sun);
    }
    void TearDown() override {
        if (!gl.started)
            return;
        RemoveLightFromWorld(world, ambient);
        RemoveLightFromWorld(world, sun);
        DestroyLight(ambient);
        DestroyLight(sun);
        DestroyFrame(sunFrame);
        DestroyCameraWithRasters(camera);
        DestroyWorld(world);
        GetRenderDevice()->ResetStates();
    }

    // One frame: clear, draw, end, show; the pixels read back.
    std::vector<uint8_t> DrawFrame(const std::function<void()>& draw) {
        std::vector<uint8_t> pixels;
        EXPECT_TRUE(ClearCamera(camera, kBackground, 3));
        EXPECT_TRUE(BeginCameraUpdate(camera));
        draw();
        EXPECT_TRUE(EndCameraUpdate(camera));
        EXPECT_TRUE(ShowCameraRaster(camera));
        int w = 0, h = 0;
        EXPECT_TRUE(ReadFramePixels(&w, &h, &pixels));
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        pixels.resize(size_t(kW) * kH * 4);
        return pixels;
    }
    std::vector<uint8_t> DrawClump(Clump* c) {
        return DrawFrame([&] { RenderClump(c); });
    }
    // The CPU-skinned vertices of the atomic drawn as a world-space sector.
    std::vector<uint8_t> DrawCpuSkinned(Atomic* a) {
        std::vector<V3> positions, normals;
        EXPECT_TRUE(SkinGeometry(a, &positions, &normals));
        Geometry* g = UnskinnedCopy(*a->geometry, positions, normals);
        world->sectors = {Sector{g}};
        std::vector<uint8_t> pixels = DrawFrame([&] { RenderWorld(world); });
        world->sectors.clear();
        DestroyGeometry(g);
        return pixels;
    }

    static bool IsBackground(const std::vector<uint8_t>& px, size_t i) {
        return px[i * 4] == kBackground.r && px[i * 4 + 1] == kBackground.g &&
               px[i * 4 + 2] == kBackground.b;
    }
    static int Covered(const std::vector<uint8_t>& px) {
        int n = 0;
        for (size_t i = 0; i < size_t(kW) * kH; ++i)
            n += !IsBackground(px, i);
        return n;
    }
    // Pixels whose colour differs by more than 3 in a channel.
    static int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int n = 0;
        for (size_t i = 0; i < size_t(kW) * kH; ++i)
            for (size_t c = 0; c < 3; ++c)
                if (std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c])) > 3) {
                    ++n;
                    break;
                }
        return n;
    }
    // The raster pixel showing a point in front of the identity camera.
    static bool CoveredAt(const std::vector<uint8_t>& px, V3 p) {
        const int x = int(kW * 0.5f * (1.0f - p.x / (p.z * 0.5f)));
        const int y = int(kH * 0.5f * (1.0f - p.y / (p.z * 0.375f)));
        if (x < 0 || y < 0 || x >= kW || y >= kH)
            return false;
        return !IsBackground(px, size_t(y) * kW + size_t(x));
    }

    static inline OffscreenGL gl;
    Camera* camera = nullptr;
    World* world = nullptr;
    Light* ambient = nullptr;
    Light* sun = nullptr;
    Engine::Frame* sunFrame = nullptr;
};

} // namespace

TEST_F(RenderSkin, SkinnedRibbonMatchesTheCpuSkinnedVertices) {
    const struct {
        const char* name;
        V3 axis;
        float degrees;
    } poses[] = {
        {"bind pose", {0, 0, 1}, 0},
        {"bent sideways", {0, 0, 1}, 90},
        {"bent away and turned", {1, 0.5f, 0.4f}, 70},
    };
    Ribbon ribbon;
    const Matrix placement = GetFrameLTM(ribbon.clump->frame);
    // The tip's middle in bind pose, in world space.
    const V3 bindTip = TransformPoint(placement, {0, 2.9f, 0});
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose.name);
        ribbon.Pose(pose.axis, pose.degrees);
        const std::vector<uint8_t> gpu = DrawClump(ribbon.clump.get());
        const std::vector<uint8_t> cpu = DrawCpuSkinned(ribbon.atomic);
        EXPECT_GT(Covered(cpu), 400);
        EXPECT_LE(Differing(gpu, cpu), 6);
        // The tip is where the pose puts it; bent, it has left its bind place.
        std::vector<V3> skinned, normals;
        ASSERT_TRUE(SkinGeometry(ribbon.atomic, &skinned, &normals));
        const size_t tipRow = 2 * (Ribbon::kRows - 2);
        const V3 tip = (skinned[tipRow] + skinned[tipRow + 1]) * 0.5f;
        EXPECT_TRUE(CoveredAt(gpu, tip));
        EXPECT_EQ(CoveredAt(gpu, bindTip), pose.degrees == 0);
        // The unweighted triangle stays with the clump's placement.
        EXPECT_TRUE(CoveredAt(gpu, TransformPoint(placement, {0.85f, 1.1f, 0})));
    }
    // Without its skin hierarchy the atomic is drawn unskinned: the bind pose through its frame,
    // from the same vertex buffer.
    ribbon.Pose({0, 0, 1}, 0);
    const std::vector<uint8_t> bind = DrawCpuSkinned(ribbon.atomic);
    ribbon.Pose({0, 0, 1}, 90);
    SetAtomicSkinHierarchy(ribbon.atomic, nullptr);
    EXPECT_LE(Differing(DrawClump(ribbon.clump.get()), bind), 6);
}

TEST_F(RenderSkin, PalettesTheShaderCannotHoldAndSkinsMissingVerticesAreRefused) {
    Ribbon ribbon;
    Geometry* g = ribbon.atomic->geometry;
    const Matrix placement = GetFrameLTM(ribbon.clump->frame);
    const struct {
        const char* name;
        int paletteCount;
        bool skinCoversVertices;
        bool drawn;
    } cases[] = {
        {"full palette", kMaxSkinBones, true, true},
        {"one bone too many", kMaxSkinBones + 1, true, false},
        {"skin short of the vertices", 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g->skin->weights.resize(g->positions.size() * 4 - (c.skinCoversVertices ? 0 : 4), 0.0f);
        g->version++;
        std::vector<Matrix> palette(size_t(c.paletteCount), placement);
        GeometryDraw d;
        d.geometry = g;
        d.world = placement;
        d.palette = palette.data();
        d.paletteCount = c.paletteCount;
        bool drawn = false;
        const std::vector<uint8_t> px =
            DrawFrame([&] { drawn = GetRenderDevice()->DrawGeometry(d); });
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(Covered(px) > 0, c.drawn);
        g->skin->weights.resize(g->positions.size() * 4, 0.0f);
    }
}

TEST_F(RenderSkin, PosedSoldierMatchesTheCpuSkinnedVertices) {
    const std::string game = GameFolder();
    if (game.empty())
        GTEST_SKIP() << "no game folder beside the tests";
    ClumpPtr soldier = ReadClumpFile(game + "/models/soldier_red.dff");
    ASSERT_TRUE(soldier);
    AnimHierarchy* skeleton = FindHierarchy(soldier->frame);
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(soldier->atomics.size(), 1u);
    Atomic* atomic = soldier->atomics[0];
    // Placed as the framework places a character (scaled to metres), 2.7 in front of the camera
    // with its feet 0.9 below the view's centre, facing it, a little turned.
    SetHierarchyFlags(skeleton, HierarchyUpdateModelling | HierarchySkinned);
    ScaleFrame(soldier->frame, {0.002f, 0.002f, 0.002f}, CombinePreConcat);
    RotateFrame(soldier->frame, {0, 1, 0}, 150, CombinePostConcat);
    TranslateFrame(soldier->frame, {0, -0.9f, 2.7f}, CombinePostConcat);
    SetAtomicSkinHierarchy(atomic, skeleton);

    AttachHierarchyToFrames(skeleton);
    UpdateHierarchyMatrices(skeleton);
    const std::vector<uint8_t> bindPose = DrawCpuSkinned(atomic);

    AnimationPtr aim(ReadAnimationFile((game + "/models/anims/IdleAimMiddleLeft.anm").c_str()));
    ASSERT_TRUE(aim);
    ASSERT_TRUE(SetCurrentAnimation(skeleton, aim.get()));
    AddAnimationTime(skeleton, 0.3f);
    UpdateHierarchyMatrices(skeleton);
    const std::vector<uint8_t> gpu = DrawClump(soldier.get());
    ASSERT_TRUE(WriteScreenshotPng("/tmp/render_skin_soldier.png"));
    const std::vector<uint8_t> cpu = DrawCpuSkinned(atomic);
    EXPECT_GT(Covered(cpu), 800);
    EXPECT_LE(Differing(gpu, cpu), 20);
    // The pose moves a good part of the figure away from its bind pose.
    EXPECT_GT(Differing(gpu, bindPose), 300);
}
