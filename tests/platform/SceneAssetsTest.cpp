// The models, textures, test world and spline the asset compiler put in the build's game folder
// read back with the sizes and properties the framework relies on.

#include "tests/support/GameFolder.h"
#include "platform/app/FileSystem.h"
#include "platform/engine/scene/Formats.h"
#include "platform/engine/spline/Spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Engine;

// build/tests/test_platform -> build/game
std::string GameFolder() {
    return TestSupport::GameFolder("models");
}

// Looks for the first clump chunk in the file and reads it with the length found there. Returns
// null when the file does not open or holds no clump; otherwise the caller owns the clump and
// frees it with DestroyClump. Names go through ResolvePath, so the tests can pass backslashes and
// mixed case.
Clump* ReadClumpFile(const std::string& name) {
    Stream* s = OpenFileStream(Platform::ResolvePath(name.c_str()).c_str(), StreamAccess::Read);
    uint32_t length = 0;
    Clump* c = s && FindStreamChunk(s, ChunkClump, &length, nullptr) ? ReadClumpFromStream(s, length)
                                                                       : nullptr;
    CloseStream(s);
    return c;
}

// Starts inside out, so the first point replaces both corners: with x = 0.2, min(1e30, 0.2) and
// max(-1e30, 0.2) both give 0.2. A geometry without vertices leaves lo above hi.
struct Box3 {
    V3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
};
// The box is in the geometry's own space; no frame is applied.
Box3 Bounds(const Geometry* g) {
    Box3 b;
    for (V3 p : g->positions) {
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
    }
    return b;
}

// Each triangle's winding agrees with its vertex normals (front faces are counter-clockwise).
void ExpectWindingMatchesNormals(const Geometry* g) {
    // One index serves both arrays below, so their sizes must agree first. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(g->normals.size(), g->positions.size());
    for (const Triangle& t : g->triangles) {
        const V3 a = g->positions[t.v[0]], b = g->positions[t.v[1]], c = g->positions[t.v[2]];
        // For a = (0,0,0), b = (1,0,0), c = (0,1,0) the face normal is (0,0,1). With unit vertex
        // normals the dot product is the cosine of the angle between them, so 0.5 allows up to 60
        // degrees, which leaves room for smoothed normals on curved surfaces.
        const V3 face = Normalize(Cross(b - a, c - a));
        for (uint32_t v : t.v)
            EXPECT_GT(Dot(face, g->normals[v]), 0.5f);
    }
}

class SceneAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        game = GameFolder();
        if (game.empty())
            GTEST_SKIP() << "no game folder beside the tests";
    }
    // The image path outlives a single test, so it is cleared here. This also runs after a skipped
    // or failed test.
    void TearDown() override { SetImagePath(""); }
    std::string game;
};

TEST_F(SceneAssetsTest, ModelsHaveTheirSizes) {
    const struct {
        const char* name;
        V3 half;      // half extents of the geometry's box, centred on the frame
        float tolerance;
    } models[] = {
        {"MODELS/lift.dff", {1.0f, 0.1f, 1.0f}, 1e-6f},
        {"models\\box.dff", {1, 1, 1}, 1e-6f},
        {"models/SPHERE.DFF", {1, 1, 1}, 1e-5f},
        {"models\\BoutonVert.dff", {0.15f, 0.15f, 0.15f}, 1e-6f},
        {"models\\BoutonVertOn.dff", {0.15f, 0.15f, 0.15f}, 1e-6f},
        {"models\\BoutonRouge.dff", {0.15f, 0.15f, 0.15f}, 1e-6f},
        {"models\\BoutonRougeOn.dff", {0.15f, 0.15f, 0.15f}, 1e-6f},
    };
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        Clump* c = ReadClumpFile(game + "/" + m.name);
        ASSERT_NE(c, nullptr);
        // Checked with ASSERT because atomics[0] is used below.
        ASSERT_EQ(c->atomics.size(), 1u);
        // The framework replaces the first atomic's frame: nothing may hang on the file's frames.
        EXPECT_NE(c->frame->modelling.flags & MatrixIdentity, 0u);
        // With the atomic on the clump's own identity frame, the geometry's coordinates are also
        // the clump's, so the box can be compared without a transform.
        EXPECT_EQ(c->atomics[0]->frame, c->frame);
        const Geometry* g = c->atomics[0]->geometry;
        const Box3 b = Bounds(g);
        EXPECT_NEAR(b.hi.x, m.half.x, m.tolerance);
        EXPECT_NEAR(b.hi.y, m.half.y, m.tolerance);
        EXPECT_NEAR(b.hi.z, m.half.z, m.tolerance);
        EXPECT_NEAR(b.lo.x, -m.half.x, m.tolerance);
        EXPECT_NEAR(b.lo.y, -m.half.y, m.tolerance);
        EXPECT_NEAR(b.lo.z, -m.half.z, m.tolerance);
        EXPECT_NE(g->flags & GeometryLight, 0u);
        EXPECT_GT(g->bounding.radius, 0.0f);
        ExpectWindingMatchesNormals(g);
        // Closed solids face outward.
        for (const Triangle& t : g->triangles) {
            const V3 a = g->positions[t.v[0]], b2 = g->positions[t.v[1]], c2 = g->positions[t.v[2]];
            // Twice the area times the face normal, dotted with three times the triangle's centre;
            // only the sign counts. It works because these shapes are convex and centred on the
            // origin. On a box's x = 1 side, (1,-1,-1), (1,1,-1), (1,1,1) give (4,0,0) · (3,1,-1)
            // = 12; swapping the last two corners gives -12.
            EXPECT_GT(Dot(Cross(b2 - a, c2 - a), a + b2 + c2), 0.0f);
        }
        DestroyClump(c);
    }
    // Lit buttons glow with vertex colours of their own.
    Clump* off = ReadClumpFile(game + "/models/BoutonRouge.dff");
    Clump* on = ReadClumpFile(game + "/models/BoutonRougeOn.dff");
    ASSERT_TRUE(off && on);
    EXPECT_EQ(off->atomics[0]->geometry->flags & GeometryPrelit, 0u);
    EXPECT_NE(on->atomics[0]->geometry->flags & GeometryPrelit, 0u);
    EXPECT_GT(on->atomics[0]->geometry->materials[0]->colour.r,
              off->atomics[0]->geometry->materials[0]->colour.r);
    DestroyClump(off);
    DestroyClump(on);
}

TEST_F(SceneAssetsTest, MuzzleFlashIsAtFiveHundredUnitsPerMetre) {
    Clump* c = ReadClumpFile(game + "/MODELS/FIRE.DFF");
    ASSERT_NE(c, nullptr);
    const Geometry* g = c->atomics[0]->geometry;
    // Read back unscaled: 0.6 m is 300 model units and 0.9 m is 450, and the tolerance of 1e-4 m
    // is 0.05 units.
    const Box3 b = Bounds(g);
    // In metres once scaled by 0.002: from 0.6 m along the hand's right vector, 0.3 m long.
    EXPECT_NEAR(b.lo.x * 0.002f, 0.6f, 1e-4f);
    EXPECT_NEAR(b.hi.x * 0.002f, 0.9f, 1e-4f);
    EXPECT_LT((b.hi.y - b.lo.y) * 0.002f, 0.3f);
    ASSERT_EQ(g->colours.size(), g->positions.size());
    EXPECT_EQ(g->flags & GeometryLight, 0u); // glows, unlit
    ExpectWindingMatchesNormals(g);
    DestroyClump(c);
}

TEST_F(SceneAssetsTest, TexturesReadAsTheFrameworkNamesThem) {
    // Must come before the reads below, which pass bare file names.
    SetImagePath((game + "/MODELS/TEXTURES/").c_str());
    // Pixels are stored row by row from the top, four bytes each with alpha last: (15, 0) reads
    // byte 63. The point must lie inside the image.
    auto alphaAt = [](const Texture* t, int x, int y) {
        return t->rgba[(size_t(y) * size_t(t->width) + size_t(x)) * 4 + 3];
    };
    Texture* pointer = ReadTexture("POINTER.BMP", nullptr);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->width, 16);
    EXPECT_EQ(pointer->height, 16);
    EXPECT_EQ(alphaAt(pointer, 0, 0), 255); // the arrow's tip, top-left
    EXPECT_EQ(alphaAt(pointer, 15, 0), 0);  // clear beside it
    DestroyTexture(pointer);

    Texture* target = ReadTexture("TARGET.BMP", nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(alphaAt(target, 0, 0), 0);
    EXPECT_GT(alphaAt(target, target->width / 2, target->height / 2), 200);
    DestroyTexture(target);

    // Both spellings must find the same picture.
    for (const char* name : {"PARTICLE.PNG", "particle.png"}) {
        Texture* dot = ReadTexture(name, nullptr);
        ASSERT_NE(dot, nullptr) << name;
        EXPECT_EQ(alphaAt(dot, 0, 0), 0);
        EXPECT_GT(alphaAt(dot, dot->width / 2, dot->height / 2), 240);
        DestroyTexture(dot);
    }
}

TEST_F(SceneAssetsTest, TestWorldHoldsDictionaryWorldAndClumps) {
    const std::string file = game + "/testworld/testworld.bsp";
    Stream* s = OpenFileStream(file.c_str(), StreamAccess::Read);
    ASSERT_NE(s, nullptr);
    uint32_t length;
    ASSERT_TRUE(FindStreamChunk(s, ChunkTexDictionary, &length, nullptr));
    TexDictionary* d = ReadTexDictionaryFromStream(s);
    CloseStream(s);
    ASSERT_NE(d, nullptr);
    // Made current before the world is read, so that its materials pick up these textures; the
    // pointer comparison below checks that they share the dictionary's entries rather than hold
    // copies.
    SetCurrentTexDictionary(d);
    for (const char* name : {"floor", "wall", "post", "slope"})
        EXPECT_NE(FindTexture(d, name), nullptr) << name;

    // Each part is sought from a freshly opened stream, so the test does not depend on the order
    // of the chunks in the file.
    s = OpenFileStream(file.c_str(), StreamAccess::Read);
    ASSERT_TRUE(FindStreamChunk(s, ChunkWorld, &length, nullptr));
    World* w = ReadWorldFromStream(s);
    CloseStream(s);
    ASSERT_NE(w, nullptr);
    ASSERT_GE(w->sectors.size(), 2u);
    Box3 all;
    for (const Sector& sector : w->sectors) {
        const Geometry* g = sector.geometry;
        EXPECT_NE(g->flags & GeometryTextured, 0u);
        ExpectWindingMatchesNormals(g);
        for (const Material* m : g->materials) {
            ASSERT_NE(m->texture, nullptr);
            EXPECT_EQ(m->texture, FindTexture(d, m->texture->name.c_str()));
        }
        const Box3 b = Bounds(g);
        all.lo = {std::min(all.lo.x, b.lo.x), std::min(all.lo.y, b.lo.y), std::min(all.lo.z, b.lo.z)};
        all.hi = {std::max(all.hi.x, b.hi.x), std::max(all.hi.y, b.hi.y), std::max(all.hi.z, b.hi.z)};
    }
    // A 20 m floor with its top at 0, walls 3 m high round it.
    EXPECT_NEAR(all.lo.y, -0.5f, 1e-5f);
    EXPECT_NEAR(all.hi.y, 3.0f, 1e-5f);
    EXPECT_NEAR(all.hi.x, 10.2f, 1e-5f);
    // Half the diagonal of a 20 m square is about 14.14, so no sphere round the whole floor can be
    // smaller than this.
    EXPECT_GT(w->bounding.radius, 14.0f);
    // The slope: normals neither flat nor vertical.
    bool slope = false;
    // For unit normals this range means a tilt of roughly 8 to 60 degrees, which leaves out the
    // level floor (1) and upright walls (0).
    for (const Sector& sector : w->sectors)
        for (V3 n : sector.geometry->normals)
            slope = slope || (n.y > 0.5f && n.y < 0.99f);
    EXPECT_TRUE(slope);

    s = OpenFileStream(file.c_str(), StreamAccess::Read);
    int clumps = 0;
    // Each read has to leave the stream at the clump's end, so that the next search finds the
    // following one; the loop stops when none is left.
    while (FindStreamChunk(s, ChunkClump, &length, nullptr)) {
        Clump* c = ReadClumpFromStream(s);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->atomics.size(), 1u);
        EXPECT_GT(GetFrameMatrix(c->frame)->pos.y, 0.0f); // standing on the floor
        DestroyClump(c);
        ++clumps;
    }
    CloseStream(s);
    EXPECT_EQ(clumps, 2);
    // The world goes first because its materials point at the dictionary's textures, and the
    // current dictionary is unset before it is destroyed so that no dangling pointer stays behind
    // for later tests.
    DestroyWorld(w);
    SetCurrentTexDictionary(nullptr);
    DestroyTexDictionary(d);
}

TEST_F(SceneAssetsTest, CameraPathSplineReads) {
    // Unlike the clumps, this path goes to the reader with its mixed separators as they are,
    // without ResolvePath.
    Spline* s = ReadSplineFile((game + "/models\\gyrewood\\spline.zbn").c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->points.size(), 4u);
    V3 p, tangent;
    ASSERT_TRUE(SplinePointAt(s, 0.0f, kSplineSmooth, &p, &tangent));
    // Compared exactly, without a tolerance: at parameter 0 the smooth curve has to start on the
    // first point itself.
    EXPECT_EQ(p, s->points[0]);
    DestroySpline(s);
}

} // namespace
