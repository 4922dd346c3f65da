// The GL backend on SDL's offscreen driver (Mesa through EGL), read back: lighting, textures,
// the camera's orientation, culling, depth functions, 2D blending, screenshots and a restart of
// the renderer. Skipped when no GL 3.3 context can be made.

#include "OffscreenGL.h"
#include "platform/engine/render/Device.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Engine;

namespace {

constexpr int kW = 64, kH = 48;
const Rgba kBackground{0, 0, 255, 0};

struct Pixel {
    int r, g, b;
};

// Geometry of one quad: corner c, then c + u, c + u + v, c + v; its front face is the side of
// u x v. Texture coordinates put (0, 0) at c + v and (1, 1) at c + u.
Geometry* Quad(V3 c, V3 u, V3 v, uint32_t flags) {
    Geometry* g = CreateGeometry(4, 2, flags | GeometryNormals);
    const V3 n = Normalize(Cross(u, v));
    g->positions = {c, c + u, c + u + v, c + v};
    g->normals.assign(4, n);
    if (flags & GeometryTextured)
        g->uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    g->triangles[0].v[0] = 0;
    g->triangles[0].v[1] = 1;
    g->triangles[0].v[2] = 2;
    g->triangles[1].v[0] = 0;
    g->triangles[1].v[1] = 2;
    g->triangles[1].v[2] = 3;
    return g;
}

// The identity camera looks along +z with +y up; the screen's right is world -x. A quad facing
// it at depth z, covering the view from screen x0 to x1 (in -1 .. 1, left to right) and y0 to y1
// (bottom to top), in view-window units at that depth.
Geometry* FacingQuad(float z, float x0, float x1, float y0, float y1, uint32_t flags,
                     float windowX = 0.5f, float windowY = 0.375f) {
    const float sx = windowX * z, sy = windowY * z;
    return Quad({-x0 * sx, y0 * sy, z}, {-(x1 - x0) * sx, 0, 0}, {0, (y1 - y0) * sy, 0}, flags);
}

class RenderGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gl.Start("render test", kW, kH); }
    static void TearDownTestSuite() { gl.Stop(); }
    void SetUp() override {
        if (!gl.started)
            GTEST_SKIP() << "no GL context: " << gl.reason;
        ASSERT_TRUE(UseGLDevice());
        GetRenderDevice()->ResetStates();
        camera = CreateCameraWithRasters(kW, kH, true);
        world = CreateWorld();
        AddCameraToWorld(world, camera);
    }
    void TearDown() override {
        if (!gl.started)
            return;
        for (Geometry* g : geometries)
            DestroyGeometry(g);
        for (Light* l : lights)
            DestroyLight(l);
        for (Engine::Frame* f : frames)
            DestroyFrame(f);
        geometries.clear();
        lights.clear();
        frames.clear();
        DestroyCameraWithRasters(camera);
        DestroyWorld(world);
        GetRenderDevice()->ResetStates();
    }

    Geometry* Keep(Geometry* g) {
        geometries.push_back(g);
        return g;
    }
    void AddLight(int type, float r, float g, float b, V3 axis = {}, float degrees = 0) {
        Light* l = CreateLight(type);
        SetLightColour(l, r, g, b);
        if (type == LightDirectional) {
            Engine::Frame* f = CreateFrame();
            RotateFrame(f, axis, degrees, CombineReplace);
            SetLightFrame(l, f);
            frames.push_back(f);
        }
        AddLightToWorld(world, l);
        lights.push_back(l);
    }
    // One frame: clear, draw, end, show, read back.
    void DrawFrame(const std::function<void()>& draw) {
        ASSERT_TRUE(ClearCamera(camera, kBackground, 3));
        ASSERT_TRUE(BeginCameraUpdate(camera));
        draw();
        ASSERT_TRUE(EndCameraUpdate(camera));
        ASSERT_TRUE(ShowCameraRaster(camera));
        int w = 0, h = 0;
        ASSERT_TRUE(ReadFramePixels(&w, &h, &pixels));
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
    }
    // Raster pixel (x right, y down).
    Pixel At(int x, int y) const {
        const uint8_t* p = &pixels[(size_t(y) * kW + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }

    static inline OffscreenGL gl;
    Camera* camera = nullptr;
    World* world = nullptr;
    std::vector<Geometry*> geometries;
    std::vector<Light*> lights;
    std::vector<Engine::Frame*> frames;
    std::vector<uint8_t> pixels;
};

#define EXPECT_PIXEL_NEAR(px, R, G, B)                                                             \
    do {                                                                                           \
        const Pixel p_ = (px);                                                                     \
        EXPECT_NEAR(p_.r, (R), 3);                                                                 \
        EXPECT_NEAR(p_.g, (G), 3);                                                                 \
        EXPECT_NEAR(p_.b, (B), 3);                                                                 \
    } while (0)

TEST_F(RenderGL, LitQuadUnderAmbientAndDirectionalLight) {
    // Ambient 0.2 and a directional light of 0.5 turned about x away from the view direction:
    // the quad facing the camera gets 0.2 + 0.5 cos(angle), times its material colour.
    const struct {
        float degrees;
        float level;
    } cases[] = {{0, 0.7f}, {60, 0.45f}, {120, 0.2f}, {180, 0.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        TearDown();
        SetUp();
        AddLight(LightAmbient, 0.2f, 0.2f, 0.2f);
        AddLight(LightDirectional, 0.5f, 0.5f, 0.5f, {1, 0, 0}, c.degrees);
        Geometry* g = Keep(FacingQuad(4, -2, 2, -2, 2, GeometryLight | GeometryModulateMaterialColour));
        Material* m = CreateMaterial();
        m->colour = {255, 200, 100, 255};
        SetTriangleMaterial(g, 0, m);
        SetTriangleMaterial(g, 1, m);
        DestroyMaterial(m);
        world->sectors.push_back(Sector{g});
        DrawFrame([&] { RenderWorld(world); });
        world->sectors.clear();
        EXPECT_PIXEL_NEAR(At(kW / 2, kH / 2), 255 * c.level, 200 * c.level, 100 * c.level);
    }
}

TEST_F(RenderGL, PrelitColoursAddToTheLightAndUnlitGeometryKeepsThem) {
    AddLight(LightAmbient, 0.25f, 0.25f, 0.25f);
    Geometry* lit = Keep(FacingQuad(4, -1, 0, -1, 1, GeometryLight | GeometryPrelit));
    Geometry* unlit = Keep(FacingQuad(4, 0, 1, -1, 1, GeometryPrelit));
    lit->colours.assign(4, Rgba{100, 0, 0, 255});
    unlit->colours.assign(4, Rgba{0, 100, 0, 255});
    world->sectors = {Sector{lit}, Sector{unlit}};
    DrawFrame([&] { RenderWorld(world); });
    world->sectors.clear();
    EXPECT_PIXEL_NEAR(At(kW / 4, kH / 2), 100 + 64, 64, 64);
    EXPECT_PIXEL_NEAR(At(3 * kW / 4, kH / 2), 0, 100, 0);
}

TEST_F(RenderGL, TheFramesRightVectorShowsOnTheScreensLeft) {
    // A red quad on the camera's right (+x) side and a green one above; the camera turned half
    // way round about y looks along -z with +x on the screen's right.
    Geometry* right = Keep(Quad({0.2f, -0.2f, 2}, {1, 0, 0}, {0, 0.4f, 0}, GeometryPrelit));
    Geometry* up = Keep(Quad({0.2f, 0.2f, 2}, {-0.4f, 0, 0}, {0, 1, 0}, GeometryPrelit));
    right->colours.assign(4, Rgba{255, 0, 0, 255});
    up->colours.assign(4, Rgba{0, 255, 0, 255});
    SetRenderState(StateCullMode, 1);
    world->sectors = {Sector{right}, Sector{up}};
    DrawFrame([&] { RenderWorld(world); });
    EXPECT_PIXEL_NEAR(At(4, kH / 2), 255, 0, 0);
    EXPECT_PIXEL_NEAR(At(kW - 4, kH / 2), 0, 0, 255);
    EXPECT_PIXEL_NEAR(At(kW / 2, 4), 0, 255, 0);
    EXPECT_PIXEL_NEAR(At(kW / 2, kH - 4), 0, 0, 255);

    RotateFrame(camera->frame, {0, 1, 0}, 180, CombineReplace);
    for (Geometry* g : {right, up})
        for (V3& p : g->positions)
            p.z = -p.z;
    right->version++;
    up->version++;
    DrawFrame([&] { RenderWorld(world); });
    world->sectors.clear();
    EXPECT_PIXEL_NEAR(At(kW - 4, kH / 2), 255, 0, 0);
    EXPECT_PIXEL_NEAR(At(4, kH / 2), 0, 0, 255);
    EXPECT_PIXEL_NEAR(At(kW / 2, 4), 0, 255, 0);
}

TEST_F(RenderGL, TexturedQuadShowsItsTextureUpright) {
    // 2 x 2 texture, top row red then green, bottom row blue then white; nearest filtering.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Texture* t = CreateTexture("quad", 2, 2, texels);
    t->filter = 1;
    Material* m = CreateMaterial();
    SetMaterialTexture(m, t);
    DestroyTexture(t);
    Geometry* g = Keep(FacingQuad(4, -1, 1, -1, 1, GeometryTextured));
    SetTriangleMaterial(g, 0, m);
    SetTriangleMaterial(g, 1, m);
    DestroyMaterial(m);
    world->sectors = {Sector{g}};
    DrawFrame([&] { RenderWorld(world); });
    EXPECT_PIXEL_NEAR(At(kW / 4, kH / 4), 255, 0, 0);
    EXPECT_PIXEL_NEAR(At(3 * kW / 4, kH / 4), 0, 255, 0);
    EXPECT_PIXEL_NEAR(At(kW / 4, 3 * kH / 4), 0, 0, 255);
    EXPECT_PIXEL_NEAR(At(3 * kW / 4, 3 * kH / 4), 255, 255, 255);

    // New pixels with a new version are uploaded again.
    t->rgba[0] = 0;
    t->rgba[2] = 255;
    t->version++;
    DrawFrame([&] { RenderWorld(world); });
    world->sectors.clear();
    EXPECT_PIXEL_NEAR(At(kW / 4, kH / 4), 0, 0, 255);
}

// An immediate triangle covering the view's centre at depth z, wound as seen from the camera.
std::vector<Im3DVertex> CentreTriangle(float z, uint32_t colour, bool facing) {
    std::vector<Im3DVertex> v(3);
    v[0].position = {z, -z, z};
    v[1].position = {-z, -z, z}; // the screen's right
    v[2].position = {0, z, z};
    if (!facing)
        std::swap(v[1], v[2]);
    for (Im3DVertex& x : v)
        x.colour = colour;
    return v;
}

TEST_F(RenderGL, CullModes) {
    const struct {
        int mode;
        bool facing;
        bool shown;
    } cases[] = {{1, true, true}, {1, false, true}, {2, true, true},
                 {2, false, false}, {3, true, false}, {3, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " facing " << c.facing);
        const auto tri = CentreTriangle(2, 0xFFFF0000, c.facing);
        SetRenderState(StateCullMode, c.mode);
        DrawFrame([&] {
            ASSERT_TRUE(TransformImmediateVertices(tri.data(), 3, nullptr, 0));
            ASSERT_TRUE(RenderImmediatePrimitive(PrimTriList));
            EndImmediateVertices();
        });
        if (c.shown)
            EXPECT_PIXEL_NEAR(At(kW / 2, kH / 2), 255, 0, 0);
        else
            EXPECT_PIXEL_NEAR(At(kW / 2, kH / 2), 0, 0, 255);
    }
}

TEST_F(RenderGL, DepthTestAndFunction) {
    // Red first, then green at the same depth or behind it.
    const struct {
        int zTest, zFunction;
        float greenDepth;
        bool greenShown;
    } cases[] = {{1, 1, 2, false}, {1, 2, 2, true}, {1, 2, 3, false}, {0, 1, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zTest << " " << c.zFunction << " " << c.greenDepth);
        SetRenderState(StateZTest, 1);
        SetRenderState(StateZFunction, 1);
        const auto red = CentreTriangle(2, 0xFFFF0000, true);
        const auto green = CentreTriangle(c.greenDepth, 0xFF00FF00, true);
        DrawFrame([&] {
            ASSERT_TRUE(TransformImmediateVertices(red.data(), 3, nullptr, 0));
            ASSERT_TRUE(RenderImmediatePrimitive(PrimTriList));
            SetRenderState(StateZTest, c.zTest);
            SetRenderState(StateZFunction, c.zFunction);
            ASSERT_TRUE(TransformImmediateVertices(green.data(), 3, nullptr, 0));
            ASSERT_TRUE(RenderImmediatePrimitive(PrimTriList));
            EndImmediateVertices();
        });
        if (c.greenShown)
            EXPECT_PIXEL_NEAR(At(kW / 2, kH / 2), 0, 255, 0);
        else
            EXPECT_PIXEL_NEAR(At(kW / 2, kH / 2), 255, 0, 0);
    }
}

// A 2D quad over the top-left quarter of the raster, as the framework builds its quads.
std::vector<Im2DVertex> TopLeftQuad(uint32_t colour) {
    std::vector<Im2DVertex> v(4);
    const float x[] = {0, kW / 2, 0, kW / 2}, y[] = {0, kH / 2, kH / 2, 0};
    const float u[] = {0, 1, 0, 1}, t[] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        v[size_t(i)].x = x[i];
        v[size_t(i)].y = y[i];
        v[size_t(i)].z = GetNearScreenZ();
        v[size_t(i)].u = u[i];
        v[size_t(i)].v = t[i];
        v[size_t(i)].colour = colour;
    }
    return v;
}

TEST_F(RenderGL, Blending2DQuadOverTheBackground) {
    // A quad of colour (255, 0, 0) with the vertex alpha given, optionally textured with a
    // texel of alpha 64, drawn with depth test off over the blue background.
    const uint8_t texel[] = {255, 255, 255, 64};
    Texture* t = CreateTexture("alpha", 1, 1, texel);
    const struct {
        const char* name;
        bool vertexAlpha;
        uint32_t colour;
        bool textured;
        Pixel expected;
    } cases[] = {
        {"opaque", false, 0xFFFF0000, false, {255, 0, 0}},
        {"vertex alpha off", false, 0x80FF0000, false, {255, 0, 0}},
        {"vertex alpha on", true, 0x80FF0000, false, {128, 0, 127}},
        {"texture alpha", false, 0xFFFF0000, true, {64, 0, 191}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto quad = TopLeftQuad(c.colour);
        const uint16_t idx[] = {2, 1, 0, 1, 3, 0};
        DrawFrame([&] {
            SetRenderState(StateVertexAlpha, c.vertexAlpha);
            SetRenderState(StateZTest, 0);
            SetRenderState(StateTextureRaster, c.textured ? reinterpret_cast<intptr_t>(t) : 0);
            ASSERT_TRUE(RenderIm2DIndexedPrimitive(PrimTriList, quad.data(), 4, idx, 6));
            SetRenderState(StateTextureRaster, 0);
        });
        EXPECT_PIXEL_NEAR(At(5, 5), c.expected.r, c.expected.g, c.expected.b);
        EXPECT_PIXEL_NEAR(At(kW / 2 - 1, kH / 2 - 1), c.expected.r, c.expected.g, c.expected.b);
        EXPECT_PIXEL_NEAR(At(kW / 2, kH / 2), 0, 0, 255);
        EXPECT_PIXEL_NEAR(At(kW - 5, 5), 0, 0, 255);
    }
    DestroyTexture(t);
}

TEST_F(RenderGL, Lines2DLandOnTheirPixels) {
    // The frame-time graph's vertical and horizontal lines at whole pixel coordinates.
    std::vector<Im2DVertex> v(4);
    v[0].x = 10, v[0].y = kH - 4;
    v[1].x = 10, v[1].y = 4;
    v[2].x = 20, v[2].y = 30;
    v[3].x = kW, v[3].y = 30;
    DrawFrame([&] {
        SetRenderState(StateZTest, 0);
        ASSERT_TRUE(RenderIm2DPrimitive(PrimLineList, v.data(), 4));
    });
    EXPECT_PIXEL_NEAR(At(10, 20), 255, 255, 255);
    EXPECT_PIXEL_NEAR(At(11, 20), 0, 0, 255);
    EXPECT_PIXEL_NEAR(At(9, 20), 0, 0, 255);
    EXPECT_PIXEL_NEAR(At(40, 30), 255, 255, 255);
    EXPECT_PIXEL_NEAR(At(40, 29), 0, 0, 255);
    EXPECT_PIXEL_NEAR(At(40, 31), 0, 0, 255);
}

// A small room seen from inside: a floor, a wall on each side and a back wall with a texture,
// lit by a light coming from the screen's right. Kept as a PNG for a look.
TEST_F(RenderGL, ScreenshotOfALitScene) {
    AddLight(LightAmbient, 0.15f, 0.15f, 0.15f);
    AddLight(LightDirectional, 0.8f, 0.8f, 0.8f, {0, 1, 0}, 80); // shines along +x, leftward
    const uint32_t lit = GeometryLight | GeometryModulateMaterialColour;
    Geometry* floor = Keep(Quad({2, -1, 1}, {-4, 0, 0}, {0, 0, 5}, lit));
    Geometry* left = Keep(Quad({2, -1, 1}, {0, 0, 5}, {0, 2, 0}, lit));   // faces -x: screen right
    Geometry* right = Keep(Quad({-2, -1, 1}, {0, 2, 0}, {0, 0, 5}, lit)); // faces +x
    // The back wall shows an "L": dark texels down the left column and along the bottom.
    std::vector<uint8_t> texels(8 * 8 * 4, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if ((x == 1 && y >= 1 && y <= 6) || (y == 6 && x >= 1 && x <= 5))
                for (int k = 0; k < 3; ++k)
                    texels[size_t((y * 8 + x) * 4 + k)] = 0;
    Texture* t = CreateTexture("L", 8, 8, texels.data());
    t->filter = 1;
    Geometry* back = Keep(Quad({1, -1, 6}, {-2, 0, 0}, {0, 2, 0}, GeometryTextured));
    Material* tex = CreateMaterial();
    SetMaterialTexture(tex, t);
    DestroyTexture(t);
    Material* grey = CreateMaterial();
    grey->colour = {200, 200, 200, 255};
    Material* red = CreateMaterial();
    red->colour = {220, 60, 60, 255};
    for (int i = 0; i < 2; ++i) {
        SetTriangleMaterial(floor, i, grey);
        SetTriangleMaterial(left, i, red);
        SetTriangleMaterial(right, i, red);
        SetTriangleMaterial(back, i, tex);
    }
    for (Material* m : {tex, grey, red})
        DestroyMaterial(m);
    // The camera a little up, looking slightly down.
    RotateFrame(camera->frame, {1, 0, 0}, 10, CombineReplace);
    TranslateFrame(camera->frame, {0, 0.3f, -1}, CombinePostConcat);
    world->sectors = {Sector{floor}, Sector{left}, Sector{right}, Sector{back}};
    DrawFrame([&] { RenderWorld(world); });
    world->sectors.clear();

    const std::string path = testing::TempDir() + "render_scene.png";
    ASSERT_TRUE(WriteScreenshotPng(path.c_str()));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t head[24] = {};
    ASSERT_EQ(std::fread(head, 1, 24, f), 24u);
    std::fclose(f);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::vector<uint8_t>(head, head + 8), std::vector<uint8_t>(signature, signature + 8));
    EXPECT_EQ((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19], kW);
    EXPECT_EQ((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23], kH);
    EXPECT_FALSE(WriteScreenshotPng("/nonexistent-folder/x.png"));

    // The wall on the screen's left faces the light on the right and is the bright one.
    const Pixel l = At(3, kH / 2), r = At(kW - 4, kH / 2);
    EXPECT_GT(l.r, r.r + 60);
}

TEST_F(RenderGL, TheLastFrameOutlivesItsCameraAndARestartRebuilds) {
    Geometry* g = Keep(FacingQuad(4, -2, 2, -2, 2, GeometryPrelit));
    g->colours.assign(4, Rgba{10, 200, 30, 255});
    world->sectors = {Sector{g}};
    DrawFrame([&] { RenderWorld(world); });
    EXPECT_PIXEL_NEAR(At(kW / 2, kH / 2), 10, 200, 30);
    // The raster goes; its last shown frame stays readable.
    Camera* gone = CreateCameraWithRasters(16, 8, true);
    ASSERT_TRUE(ClearCamera(gone, Rgba{255, 255, 0, 255}, 3));
    ASSERT_TRUE(ShowCameraRaster(gone));
    DestroyCameraWithRasters(gone);
    int w = 0, h = 0;
    ASSERT_TRUE(ReadFramePixels(&w, &h, &pixels));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[2], 0);

    // A new context: the geometry's and the raster's GL objects are made again.
    StopRenderer();
    EXPECT_FALSE(IsRendererStarted());
    EXPECT_FALSE(ReadFramePixels(&w, &h, &pixels)); // the recording device has no pixels
    ASSERT_TRUE(StartRenderer(gl.window)) << GetRendererError();
    g->colours.assign(4, Rgba{200, 20, 90, 255}); // same version: the old buffers cannot be reused
    DrawFrame([&] { RenderWorld(world); });
    world->sectors.clear();
    EXPECT_PIXEL_NEAR(At(kW / 2, kH / 2), 200, 20, 90);
}

TEST_F(RenderGL, DrawsOutsideACameraUpdateAreRefused) {
    Im2DVertex v[3];
    EXPECT_FALSE(RenderIm2DPrimitive(PrimTriList, v, 3));
    Camera* empty = CreateCameraWithRasters(0, 0, true);
    EXPECT_FALSE(BeginCameraUpdate(empty));
    EXPECT_FALSE(ClearCamera(empty, kBackground, 3));
    DestroyCameraWithRasters(empty);
}

} // namespace
