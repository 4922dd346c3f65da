// Our chunk formats read back what was written: clumps, worlds, texture dictionaries, splines,
// and files holding several chunks.

#include "platform/engine/scene/Formats.h"
#include "platform/engine/spline/Spline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Engine;

// Copies the data out because it lives in the stream's memory; call this before CloseStream.
std::vector<uint8_t> Bytes(Stream* s) {
    size_t n = 0;
    const unsigned char* p = GetMemoryStreamData(s, &n);
    return std::vector<uint8_t>(p, p + n);
}

// Runs a writer on a memory stream and returns what it wrote. The check is EXPECT_TRUE because the
// ASSERT macros need a function returning void, so a failed write still returns its bytes.
template <typename Write>
std::vector<uint8_t> Written(Write write) {
    Stream* s = OpenMemoryWriteStream();
    EXPECT_TRUE(write(s));
    std::vector<uint8_t> out = Bytes(s);
    CloseStream(s);
    return out;
}

// A geometry with every array, two materials and (optionally) a skin.
Geometry* FullGeometry(bool skinned, Texture* texture) {
    Geometry* g = CreateGeometry(4, 2, GeometryTextured | GeometryPrelit | GeometryNormals | GeometryLight);
    for (int i = 0; i < 4; ++i) {
        // The three axes get different values, so swapped components or vertices show up: vertex 3
        // is (3, 9, -3).
        g->positions[size_t(i)] = {float(i), float(i * i), -float(i)};
        g->normals[size_t(i)] = Normalize({1, float(i), 0});
        // The x of 1 keeps the vector from being zero at i = 0, where it could not be normalized.
        g->uvs[size_t(i) * 2] = 0.25f * float(i);
        // Texture coordinates are interleaved, u then v: vertex 1 fills slots 2 and 3 with 0.25
        // and 0.75.
        g->uvs[size_t(i) * 2 + 1] = 1.0f - 0.25f * float(i);
        g->colours[size_t(i)] = {uint8_t(10 * i), 20, 30, uint8_t(255 - i)};
    }
    g->triangles[0].v[0] = 0, g->triangles[0].v[1] = 1, g->triangles[0].v[2] = 2;
    g->triangles[1].v[0] = 2, g->triangles[1].v[1] = 3, g->triangles[1].v[2] = 0;
    Material* plain = CreateMaterial();
    plain->colour = {200, 100, 50, 25};
    plain->ambient = 0.5f, plain->specular = 0.25f, plain->diffuse = 0.75f;
    Material* textured = CreateMaterial();
    // texture may be null, and then this second material is untextured too.
    SetMaterialTexture(textured, texture);
    // The order fixes the material slots: plain becomes materials[0] and textured materials[1],
    // which the tests look up by index.
    SetTriangleMaterial(g, 0, plain);
    SetTriangleMaterial(g, 1, textured);
    // The geometry holds its own references by now, so these calls just give up the local ones.
    DestroyMaterial(plain);
    DestroyMaterial(textured);
    // Has to follow the positions, since the sphere is computed from them.
    g->bounding = ComputeMorphTargetSphere(g);
    if (skinned) {
        g->skin = std::make_unique<SkinData>();
        // Four entries a vertex, sixteen in all. Vertex 0 is split evenly between bones 0 and 1,
        // and vertex 3 names bone 1 four times with a quarter each.
        g->skin->bones = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
        g->skin->weights = {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f};
        g->skin->inverseBind.resize(2);
        // Bone 1 gets an offset so that its matrix differs from bone 0's; ExpectSameGeometry
        // compares this position.
        TranslateMatrix(&g->skin->inverseBind[1], {0, -1, 0}, CombineReplace);
    }
    return g;
}

// Floats are compared exactly, since the format should return them unchanged. Normals and colours
// are indexed by the number of positions, so geometries with vertices must have both arrays. A
// failed ASSERT leaves this helper but not the calling test.
void ExpectSameGeometry(const Geometry* a, const Geometry* b) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->flags, b->flags);
    ASSERT_EQ(a->positions.size(), b->positions.size());
    for (size_t i = 0; i < a->positions.size(); ++i) {
        EXPECT_EQ(a->positions[i], b->positions[i]);
        EXPECT_EQ(a->normals[i], b->normals[i]);
        EXPECT_EQ(ArgbFromRgba(a->colours[i]), ArgbFromRgba(b->colours[i]));
    }
    EXPECT_EQ(a->uvs, b->uvs);
    ASSERT_EQ(a->triangles.size(), b->triangles.size());
    for (size_t i = 0; i < a->triangles.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(a->triangles[i].v[k], b->triangles[i].v[k]);
        EXPECT_EQ(a->triangles[i].material, b->triangles[i].material);
    }
    ASSERT_EQ(a->materials.size(), b->materials.size());
    for (size_t i = 0; i < a->materials.size(); ++i) {
        const Material *ma = a->materials[i], *mb = b->materials[i];
        EXPECT_EQ(ArgbFromRgba(ma->colour), ArgbFromRgba(mb->colour));
        EXPECT_EQ(ma->ambient, mb->ambient);
        EXPECT_EQ(ma->specular, mb->specular);
        EXPECT_EQ(ma->diffuse, mb->diffuse);
        // Textures are compared by presence and then by name, not by pointer, because the copy may
        // have found its texture in another dictionary.
        EXPECT_EQ(ma->texture != nullptr, mb->texture != nullptr);
        if (ma->texture && mb->texture) {
            EXPECT_EQ(ma->texture->name, mb->texture->name);
        }
    }
    EXPECT_EQ(a->bounding.center, b->bounding.center);
    EXPECT_EQ(a->bounding.radius, b->bounding.radius);
    // Once both sides are known to agree, testing a->skin alone is enough below.
    ASSERT_EQ(a->skin != nullptr, b->skin != nullptr);
    if (a->skin) {
        EXPECT_EQ(a->skin->bones, b->skin->bones);
        EXPECT_EQ(a->skin->weights, b->skin->weights);
        ASSERT_EQ(a->skin->inverseBind.size(), b->skin->inverseBind.size());
        EXPECT_EQ(a->skin->inverseBind[1].pos, b->skin->inverseBind[1].pos);
    }
}

class FormatRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        dictionary = CreateTexDictionary();
        // Two pixels of four bytes, with no value repeated, so a misplaced byte is visible.
        uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        brick = CreateTexture("Brick", 2, 1, px);
        // Three different values, so that mixed-up fields would fail the comparison.
        brick->filter = 1;
        brick->addressU = 3;
        brick->addressV = 2;
        dictionary->textures.push_back(brick);
        // A texture without pixels is a valid entry and has to survive the trip.
        dictionary->textures.push_back(CreateTexture("empty", 0, 0, nullptr));
        // Materials look up their textures by name in the current dictionary when a clump or world
        // is read.
        SetCurrentTexDictionary(dictionary);
    }
    void TearDown() override { DestroyTexDictionary(dictionary); }

    // root (node -1) > arm (node 7) > hand (node 8), root > leg.
    Clump* MakeClump() {
        Clump* c = CreateClump();
        TranslateFrame(c->frame, {1, 2, 3}, CombineReplace);
        Frame* arm = CreateFrame();
        Frame* hand = CreateFrame();
        Frame* leg = CreateFrame();
        arm->nodeId = 7;
        hand->nodeId = 8;
        // Gives arm a matrix that is not the identity, while hand keeps its default; the clump
        // test checks the flag on both.
        RotateFrame(arm, {0, 1, 0}, 90, CombineReplace);
        // The order of adding matters: the clump test expects arm as the root's first child and
        // leg as the next one.
        AddChildFrame(c->frame, arm);
        AddChildFrame(arm, hand);
        AddChildFrame(c->frame, leg);
        c->hierarchies.push_back({arm, {7, 8}});
        Geometry* skinned = FullGeometry(true, brick);
        Geometry* plain = FullGeometry(false, nullptr);
        // The skinned geometry is used by two atomics, so the file has to keep it shared. The
        // hidden atomic covers the visible flag.
        const struct {
            Frame* frame;
            Geometry* g;
            bool visible;
        } atomics[] = {{hand, skinned, true}, {leg, plain, false}, {c->frame, skinned, true}};
        for (const auto& a : atomics) {
            Atomic* at = CreateAtomic();
            SetAtomicFrame(at, a.frame);
            SetAtomicGeometry(at, a.g);
            at->visible = a.visible;
            AddAtomicToClump(c, at);
        }
        // The atomics hold references now, so giving up the creator's leaves the clump in charge
        // of both geometries.
        DestroyGeometry(skinned);
        DestroyGeometry(plain);
        return c;
    }

    TexDictionary* dictionary = nullptr;
    // Goes with the dictionary, so tests must not destroy it.
    Texture* brick = nullptr;
};

TEST_F(FormatRoundTripTest, ClumpKeepsFramesSkeletonGeometryAndAtomics) {
    Clump* c = MakeClump();
    std::vector<uint8_t> bytes = Written([&](Stream* s) { return WriteClumpToStream(c, s); });

    Stream* in = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0, version = 0;
    ASSERT_TRUE(FindStreamChunk(in, ChunkClump, &length, &version));
    // The stored length leaves out the header, and the clump is the one top-level chunk in these
    // bytes.
    EXPECT_EQ(length, bytes.size() - kChunkHeaderSize);
    EXPECT_EQ(version, kStreamVersion);
    // No length is passed: the reader goes on with the chunk the search has just found.
    Clump* r = ReadClumpFromStream(in);
    CloseStream(in);
    ASSERT_NE(r, nullptr);

    // Frames in the same tree shape, with matrices and node ids.
    Frame* root = r->frame;
    EXPECT_EQ(GetFrameMatrix(root)->pos, (V3{1, 2, 3}));
    ASSERT_NE(root->child, nullptr);
    Frame* arm = root->child;
    Frame* leg = arm->next;
    ASSERT_NE(leg, nullptr);
    EXPECT_EQ(leg->next, nullptr);
    ASSERT_NE(arm->child, nullptr);
    Frame* hand = arm->child;
    EXPECT_EQ(arm->nodeId, 7);
    EXPECT_EQ(hand->nodeId, 8);
    EXPECT_EQ(leg->nodeId, -1);
    EXPECT_EQ(arm->modelling.at, c->frame->child->modelling.at);
    EXPECT_EQ(arm->modelling.flags & MatrixIdentity, 0u);
    // hand was not transformed, and its identity flag must come back set.
    EXPECT_NE(root->child->child->modelling.flags & MatrixIdentity, 0u);

    ASSERT_EQ(r->hierarchies.size(), 1u);
    EXPECT_EQ(r->hierarchies[0].frame, arm);
    EXPECT_EQ(r->hierarchies[0].nodeIds, (std::vector<int32_t>{7, 8}));

    ASSERT_EQ(r->atomics.size(), 3u);
    EXPECT_EQ(r->atomics[0]->frame, hand);
    EXPECT_EQ(r->atomics[1]->frame, leg);
    EXPECT_EQ(r->atomics[2]->frame, root);
    EXPECT_FALSE(r->atomics[1]->visible);
    EXPECT_EQ(r->atomics[0]->geometry, r->atomics[2]->geometry); // shared stays shared
    // One reference for each of the two atomics that share it; the reader keeps none for itself.
    EXPECT_EQ(r->atomics[0]->geometry->refs, 2);
    EXPECT_EQ(r->atomics[0]->clump, r);
    ExpectSameGeometry(c->atomics[0]->geometry, r->atomics[0]->geometry);
    ExpectSameGeometry(c->atomics[1]->geometry, r->atomics[1]->geometry);
    // The material's texture came from the current dictionary.
    EXPECT_EQ(r->atomics[0]->geometry->materials[1]->texture, brick);

    // Writing what was read gives the same bytes.
    EXPECT_EQ(Written([&](Stream* s) { return WriteClumpToStream(r, s); }), bytes);
    DestroyClump(r);
    DestroyClump(c);
    // The materials of both clumps have released the texture, which leaves the dictionary's
    // reference.
    EXPECT_EQ(brick->refs, 1);
}

// One fault at a time is put in and undone before the next. The attempts share one stream, so its
// final size of zero shows that no refused write left a partial chunk behind.
TEST_F(FormatRoundTripTest, UnwritableClumpsWriteNothing) {
    Clump* c = MakeClump();
    Stream* s = OpenMemoryWriteStream();
    Frame* stray = CreateFrame();
    c->hierarchies.push_back({stray, {1}}); // a marker outside the tree
    EXPECT_FALSE(WriteClumpToStream(c, s));
    c->hierarchies.pop_back();
    SetAtomicFrame(c->atomics[1], stray); // an atomic outside the tree
    EXPECT_FALSE(WriteClumpToStream(c, s));
    // The root serves as well as the original leg here; the atomic just has to be inside the tree.
    SetAtomicFrame(c->atomics[1], c->frame);
    c->atomics[1]->geometry->normals.pop_back(); // arrays that do not match the flags
    EXPECT_FALSE(WriteClumpToStream(c, s));
    // Restores the array's size; the value of the normal does not matter to the check.
    c->atomics[1]->geometry->normals.push_back({});
    // This slot has weight 0, yet the index must still be in range.
    c->atomics[0]->geometry->skin->bones[3] = 2; // no bone 2
    EXPECT_FALSE(WriteClumpToStream(c, s));
    c->atomics[0]->geometry->skin->bones[3] = 1;
    c->atomics[0]->geometry->triangles[0].v[2] = 4; // no vertex 4
    EXPECT_FALSE(WriteClumpToStream(c, s));
    size_t n = 0;
    GetMemoryStreamData(s, &n);
    EXPECT_EQ(n, 0u);
    c->atomics[0]->geometry->triangles[0].v[2] = 3;
    // The write succeeds once the edits are undone, so the refusals came from the edits and not
    // from the clump itself.
    EXPECT_TRUE(WriteClumpToStream(c, s));
    CloseStream(s);
    // The stray frame never joined the tree, so destroying the clump would not release it.
    DestroyFrame(stray);
    DestroyClump(c);
}

TEST_F(FormatRoundTripTest, TextureDictionaryKeepsPixelsAndModes) {
    std::vector<uint8_t> bytes =
        Written([&](Stream* s) { return WriteTexDictionaryToStream(dictionary, s); });
    Stream* in = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0;
    ASSERT_TRUE(FindStreamChunk(in, ChunkTexDictionary, &length, nullptr));
    TexDictionary* d = ReadTexDictionaryFromStream(in, length);
    CloseStream(in);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->textures.size(), 2u);
    const Texture* t = d->textures[0];
    EXPECT_EQ(t->name, "Brick");
    EXPECT_EQ(t->width, 2);
    EXPECT_EQ(t->height, 1);
    EXPECT_EQ(t->rgba, brick->rgba);
    EXPECT_EQ(t->filter, 1);
    EXPECT_EQ(t->addressU, 3);
    EXPECT_EQ(t->addressV, 2);
    EXPECT_EQ(d->textures[1]->width, 0);
    DestroyTexDictionary(d);
}

TEST_F(FormatRoundTripTest, WorldKeepsSectorsAndBounds) {
    World* w = CreateWorld();
    // Set by hand and unrelated to the sectors, so the reader must return the stored sphere rather
    // than compute one.
    w->bounding = {{1, 2, 3}, 40};
    // The world takes over the geometry's reference, and DestroyWorld releases it.
    w->sectors.push_back({FullGeometry(false, brick)});
    // An empty sector, with no vertices, triangles or flags, must be written and read as well.
    w->sectors.push_back({CreateGeometry(0, 0, 0)});
    std::vector<uint8_t> bytes = Written([&](Stream* s) { return WriteWorldToStream(w, s); });
    Stream* in = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0;
    ASSERT_TRUE(FindStreamChunk(in, ChunkWorld, &length, nullptr));
    World* r = ReadWorldFromStream(in);
    CloseStream(in);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->bounding.center, (V3{1, 2, 3}));
    EXPECT_EQ(r->bounding.radius, 40.0f);
    ASSERT_EQ(r->sectors.size(), 2u);
    ExpectSameGeometry(w->sectors[0].geometry, r->sectors[0].geometry);
    EXPECT_TRUE(r->sectors[1].geometry->positions.empty());
    DestroyWorld(r);
    DestroyWorld(w);
}

TEST_F(FormatRoundTripTest, ReadersFindEachChunkOfAWorldFile) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/trellis-fmt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, file = dir + "/level.bsp";

    World* w = CreateWorld();
    w->sectors.push_back({FullGeometry(false, brick)});
    Clump* c = MakeClump();
    Stream* out = OpenFileStream(file.c_str(), StreamAccess::Write);
    ASSERT_TRUE(WriteTexDictionaryToStream(dictionary, out));
    ASSERT_TRUE(WriteClumpToStream(c, out)); // a clump before the world as well
    ASSERT_TRUE(WriteWorldToStream(w, out));
    ASSERT_TRUE(WriteClumpToStream(c, out));
    ASSERT_TRUE(CloseStream(out));
    DestroyWorld(w);
    DestroyClump(c);
    // Clears the fixture's dictionary, so that the textures found below can come from the file
    // alone.
    SetCurrentTexDictionary(nullptr);

    // As the level loader does: the dictionary, then the world, then every clump.
    Stream* in = OpenFileStream(file.c_str(), StreamAccess::Read);
    uint32_t length;
    ASSERT_TRUE(FindStreamChunk(in, ChunkTexDictionary, &length, nullptr));
    TexDictionary* d = ReadTexDictionaryFromStream(in);
    ASSERT_NE(d, nullptr);
    SetCurrentTexDictionary(d);
    // The search moves forwards through the file, so it is opened again to start each pass from
    // the beginning.
    CloseStream(in);

    in = OpenFileStream(file.c_str(), StreamAccess::Read);
    ASSERT_TRUE(FindStreamChunk(in, ChunkWorld, &length, nullptr));
    EXPECT_EQ(ReadClumpFromStream(in), nullptr); // the found chunk is no clump
    CloseStream(in);
    in = OpenFileStream(file.c_str(), StreamAccess::Read);
    // The dictionary and the first clump lie ahead of the world and have to be skipped.
    ASSERT_TRUE(FindStreamChunk(in, ChunkWorld, &length, nullptr));
    World* r = ReadWorldFromStream(in);
    ASSERT_NE(r, nullptr);
    // Matches the dictionary read from the file, not the fixture's brick of the same name.
    EXPECT_EQ(r->sectors[0].geometry->materials[1]->texture, d->textures[0]);
    CloseStream(in);

    in = OpenFileStream(file.c_str(), StreamAccess::Read);
    int clumps = 0;
    // A read must leave the stream at the end of its chunk for the next search to work. The world
    // between the two clumps is passed over, which gives two.
    while (FindStreamChunk(in, ChunkClump, &length, nullptr)) {
        Clump* k = ReadClumpFromStream(in);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->atomics.size(), 3u);
        DestroyClump(k);
        ++clumps;
    }
    EXPECT_EQ(clumps, 2);
    EXPECT_FALSE(FindStreamChunk(in, ChunkClump, &length, nullptr));
    CloseStream(in);

    // The world goes before the dictionary whose texture its material uses, and d stops being
    // current before it is destroyed. The fixture's dictionary is then made current again, as
    // SetUp left it.
    DestroyWorld(r);
    SetCurrentTexDictionary(nullptr);
    DestroyTexDictionary(d);
    SetCurrentTexDictionary(dictionary);
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(FormatSplineTest, FileRoundTripAndSmoothCurve) {
    char pattern[] = "/tmp/trellis-spl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/models/gyrewood'").c_str()), 0);
    Spline* s = CreateSpline({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}});
    ASSERT_TRUE(WriteSplineFile(s, (dir + "/models/gyrewood/spline.zbn").c_str()));
    // The path differs from the written one in case and separators, so opening a file must cope
    // with both, even on a file system that tells case apart.
    Spline* r = ReadSplineFile((dir + "\\MODELS\\gyrewood\\SPLINE.ZBN").c_str());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->points.size(), 4u);
    EXPECT_EQ(r->points[2], (V3{2, 1, 0}));
    EXPECT_EQ(ReadSplineFile((dir + "/none.zbn").c_str()), nullptr);

    // Through every control point, at t = i / 3.
    for (int i = 0; i < 4; ++i) {
        V3 p, tangent;
        // Four points make three segments, so t = i / 3 falls on point i.
        ASSERT_TRUE(SplinePointAt(r, float(i) / 3.0f, kSplineSmooth, &p, &tangent));
        EXPECT_NEAR(p.x, r->points[size_t(i)].x, 1e-5f);
        EXPECT_NEAR(p.y, r->points[size_t(i)].y, 1e-5f);
        EXPECT_NEAR(Length(tangent), 1.0f, 1e-5f);
    }
    // Smooth: the middle segment's midpoint is symmetric, and the curve rises monotonically there.
    V3 mid, tangent;
    // t = 0.5 lies 1.5 segments along, halfway between (1, 0, 0) and (2, 1, 0).
    ASSERT_TRUE(SplinePointAt(r, 0.5f, kSplineSmooth, &mid, &tangent));
    EXPECT_NEAR(mid.x, 1.5f, 1e-5f);
    EXPECT_NEAR(mid.y, 0.5f, 1e-5f);
    EXPECT_GT(tangent.y, 0.0f);
    // Outside 0..1 the ends hold; other kinds and empty splines are refused.
    V3 p;
    ASSERT_TRUE(SplinePointAt(r, 2.0f, kSplineSmooth, &p, nullptr));
    EXPECT_EQ(p, (V3{3, 1, 0}));
    ASSERT_TRUE(SplinePointAt(r, -1.0f, kSplineSmooth, &p, nullptr));
    EXPECT_EQ(p, (V3{0, 0, 0}));
    EXPECT_FALSE(SplinePointAt(r, 0.5f, 3, &p, nullptr));
    Spline empty;
    EXPECT_FALSE(SplinePointAt(&empty, 0.5f, kSplineSmooth, &p, nullptr));
    Spline one{{{4, 5, 6}}};
    // A single point is returned for t = 0.7 too. The tangent still holds the earlier slope, so
    // the zero expected below proves that it is overwritten.
    ASSERT_TRUE(SplinePointAt(&one, 0.7f, kSplineSmooth, &p, &tangent));
    EXPECT_EQ(p, (V3{4, 5, 6}));
    EXPECT_EQ(tangent, V3());

    DestroySpline(s);
    DestroySpline(r);
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(FormatFindTest, SkipsOtherChunksAndStopsAtShortOnes) {
    Stream* s = OpenMemoryWriteStream();
    // The body is 3 bytes long, so the search has to skip exactly the stored length, without
    // rounding to whole words.
    WriteChunkHeader(s, 0x55, 3);
    WriteStream(s, "abc", 3);
    WriteChunkHeader(s, ChunkSpline, 4);
    // A count of zero is a complete spline, and its reader returns an object without points rather
    // than null.
    WriteUint32(s, 0);
    WriteChunkHeader(s, 0x66, 100); // runs past the end
    std::vector<uint8_t> bytes = Bytes(s);
    CloseStream(s);

    Stream* in = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0;
    ASSERT_TRUE(FindStreamChunk(in, ChunkSpline, &length, nullptr));
    EXPECT_EQ(length, 4u);
    Spline* sp = ReadSplineFromStream(in, length);
    ASSERT_NE(sp, nullptr);
    EXPECT_TRUE(sp->points.empty());
    DestroySpline(sp);
    // The search meets the 0x66 header, whose 100 bytes are not there, and must report failure.
    EXPECT_FALSE(FindStreamChunk(in, ChunkClump, &length, nullptr));
    CloseStream(in);
    // A null stream counts as nothing found or read.
    EXPECT_FALSE(FindStreamChunk(nullptr, ChunkClump, &length, nullptr));
    EXPECT_EQ(ReadClumpFromStream(nullptr), nullptr);
}

TEST(FormatFindTest, AFoundChunkIsReadOnce) {
    Clump* c = CreateClump();
    // A new clump with just its root frame is the smallest one written here, and it has to read
    // back without atomics.
    std::vector<uint8_t> bytes = Written([&](Stream* s) { return WriteClumpToStream(c, s); });
    DestroyClump(c);
    Stream* in = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0;
    ASSERT_TRUE(FindStreamChunk(in, ChunkClump, &length, nullptr));
    c = ReadClumpFromStream(in, length);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->atomics.empty());
    // The search marks a chunk as pending and a read uses it up, so a second read needs another
    // FindStreamChunk first.
    EXPECT_EQ(ReadClumpFromStream(in), nullptr); // no chunk is pending any more
    DestroyClump(c);
    CloseStream(in);
}

} // namespace
