// Malformed clump, world, texture-dictionary and spline files: every one gives null, never a
// crash or a wild allocation (the suite also runs under the sanitizers).

#include "platform/engine/scene/ChunkIo.h"
#include "platform/engine/scene/Formats.h"
#include "platform/engine/spline/Spline.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Engine;

// The fields of a small clump, written by hand so that each can be made wrong.
struct ClumpFields {
    // The counts come in pairs: the first is stored in the file, the second says how many records
    // really follow. Changing one of a pair makes the file lie about its contents.
    uint32_t frameCount = 2, framesWritten = 2;
    // Parents are frame indices. The root has -1, and a child must name an earlier frame, so frame
    // 1 can take nothing but 0.
    int32_t rootParent = -1, childParent = 0;
    bool hierarchy = true;
    uint32_t hierarchyFrame = 1, nodeCount = 2, nodesWritten = 2;
    uint32_t geometryFlags = GeometryNormals | GeometryTextured | GeometryPrelit;
    uint32_t vertexCount = 3, verticesWritten = 3;
    uint32_t triangleCount = 1, trianglesWritten = 1;
    // The highest valid values: index 2 of three vertices and index 0 of one material. Adding one
    // to either gives the smallest index that is out of range.
    uint32_t triangleVertex = 2, triangleMaterial = 0;
    uint32_t materialCount = 1, materialsWritten = 1;
    // Matches the four bytes of "none", which ClumpFile writes whatever this field says.
    uint32_t nameLength = 4;
    uint32_t materialType = ChunkMaterial;
    bool skin = true;
    uint32_t boneCount = 2;
    // The last of the two bones; 2 is the first index out of range.
    uint8_t lastBone = 1;
    uint32_t atomicFrame = 1, atomicGeometry = 0;
    uint32_t atomicExtra = 0; // words after the atomic's fields
    uint32_t frameListType = ChunkFrameList;
    uint32_t frameListLengthExtra = 0;
    bool trailingChunk = false;
};

// The order is frame list, optional skeleton, one geometry holding its materials and skin, one
// atomic, then an optional unknown chunk. Fields are written as given and nothing is checked here,
// so a wrong value reaches the reader unchanged.
std::vector<uint8_t> ClumpFile(const ClumpFields& f) {
    ChunkBuilder b;
    // Stays open until the last End, so the chunks below nest inside the clump and count towards
    // its length.
    const size_t top = b.Begin(ChunkClump);
    size_t c = b.Begin(f.frameListType);
    b.U32(f.frameCount);
    for (uint32_t i = 0; i < f.framesWritten; ++i) {
        b.Mat(Matrix());
        b.I32(i == 0 ? f.rootParent : f.childParent);
        b.I32(int32_t(i));
    }
    b.End(c);
    // End has already stored the true length, so a false one must be patched in afterwards. The
    // frame list is the last thing in the buffer at this point, which makes its body everything
    // after the header at c. The length sits 4 bytes into the header, low byte first.
    if (f.frameListLengthExtra) {
        std::vector<uint8_t> bytes = b.Data();
        const uint32_t length = uint32_t(bytes.size() - c - kChunkHeaderSize) + f.frameListLengthExtra;
        for (int k = 0; k < 4; ++k)
            bytes[c + 4 + size_t(k)] = uint8_t(length >> (8 * k));
        // A new builder takes over the patched bytes. They keep their positions, so the offset in
        // top still points at the clump's header when End closes it.
        b = ChunkBuilder();
        b.Bytes(bytes.data(), bytes.size());
    }
    if (f.hierarchy) {
        c = b.Begin(ChunkHierarchy);
        b.U32(f.hierarchyFrame);
        b.U32(f.nodeCount);
        for (uint32_t i = 0; i < f.nodesWritten; ++i)
            b.I32(int32_t(i));
        b.End(c);
    }
    c = b.Begin(ChunkGeometry);
    // The vertex arrays below are written whatever the flags say. Clearing GeometryNormals
    // therefore leaves three normals in the file that the flags do not account for.
    b.U32(f.geometryFlags);
    b.U32(f.vertexCount);
    b.U32(f.triangleCount);
    b.U32(f.materialCount);
    b.Vec({0, 0, 0});
    b.F32(1);
    // verticesWritten drives the four vertex arrays and the skin alike, so they agree with one
    // another and a changed vertexCount is the one mismatch.
    for (uint32_t i = 0; i < f.verticesWritten; ++i)
        b.Vec({float(i), 0, 0});
    for (uint32_t i = 0; i < f.verticesWritten; ++i)
        b.Vec({0, 1, 0});
    for (uint32_t i = 0; i < f.verticesWritten * 2; ++i)
        b.F32(0.5f);
    for (uint32_t i = 0; i < f.verticesWritten; ++i)
        b.U32(0xFFFFFFFF);
    for (uint32_t i = 0; i < f.trianglesWritten; ++i) {
        b.U32(0);
        b.U32(1);
        b.U32(f.triangleVertex);
        b.U32(f.triangleMaterial);
    }
    for (uint32_t i = 0; i < f.materialsWritten; ++i) {
        const size_t m = b.Begin(f.materialType);
        b.Bytes("\xff\x80\x40\xff", 4); // r, g, b, a
        b.F32(1);
        b.F32(1);
        b.F32(1);
        // With 3, one byte of the name is left over inside the material; with 0x80000000 the name
        // would run far past its end.
        b.U32(f.nameLength);
        b.Bytes("none", 4); // no such texture: the material stays untextured
        b.End(m);
    }
    if (f.skin) {
        const size_t s = b.Begin(ChunkSkin);
        b.U32(f.boneCount);
        // Four bone indices a vertex, twelve in all. Just the twelfth holds lastBone, so a reader
        // that stopped checking early would miss the fault.
        for (uint32_t i = 0; i < f.verticesWritten * 4; ++i) {
            const uint8_t bone = i + 1 == f.verticesWritten * 4 ? f.lastBone : 0;
            b.Bytes(&bone, 1);
        }
        for (uint32_t i = 0; i < f.verticesWritten * 4; ++i)
            b.F32(0.25f);
        // The cap keeps a huge boneCount from swelling the file. The 257 case stays below it and
        // gets all its matrices, so the count itself is what is wrong: a one-byte index reaches
        // bones 0 to 255.
        for (uint32_t i = 0; i < f.boneCount && i < 300; ++i)
            b.Mat(Matrix());
        b.End(s);
    }
    b.End(c);
    c = b.Begin(ChunkAtomic);
    b.U32(f.atomicFrame);
    b.U32(f.atomicGeometry);
    b.U32(1);
    // Written before End, so the atomic's length includes the extra words and the chunk stays
    // consistent in itself.
    for (uint32_t i = 0; i < f.atomicExtra; ++i)
        b.U32(0);
    b.End(c);
    if (f.trailingChunk) {
        // A well-formed chunk whose type is its sole fault; it lands inside the clump because top
        // is still open.
        c = b.Begin(0x7777);
        b.U32(0);
        b.End(c);
    }
    b.End(top);
    return b.Data();
}

// Null means either that no clump chunk was found or that the reader refused it. The stream is
// closed on both paths, and a clump that is returned belongs to the caller.
Clump* ReadClump(const std::vector<uint8_t>& bytes) {
    Stream* s = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0;
    Clump* c = FindStreamChunk(s, ChunkClump, &length, nullptr) ? ReadClumpFromStream(s, length) : nullptr;
    CloseStream(s);
    return c;
}

// Works as ReadClump does. The "no world chunk" case ends in the search here and does not reach
// the world reader.
World* ReadWorld(const std::vector<uint8_t>& bytes) {
    Stream* s = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0;
    World* w = FindStreamChunk(s, ChunkWorld, &length, nullptr) ? ReadWorldFromStream(s, length) : nullptr;
    CloseStream(s);
    return w;
}

TexDictionary* ReadDictionary(const std::vector<uint8_t>& bytes) {
    Stream* s = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0;
    TexDictionary* d = FindStreamChunk(s, ChunkTexDictionary, &length, nullptr)
                           ? ReadTexDictionaryFromStream(s, length)
                           : nullptr;
    CloseStream(s);
    return d;
}

Spline* ReadSpline(const std::vector<uint8_t>& bytes) {
    Stream* s = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0;
    Spline* p = FindStreamChunk(s, ChunkSpline, &length, nullptr) ? ReadSplineFromStream(s, length) : nullptr;
    CloseStream(s);
    return p;
}

// Every proper prefix of a valid file is refused.
template <typename Read, typename Destroy>
void ExpectEveryTruncationRefused(const std::vector<uint8_t>& bytes, Read read, Destroy destroy) {
    for (size_t n = 0; n < bytes.size(); ++n) {
        // The prefix is copied into a vector of its own, so a read past the cut leaves that
        // allocation and a sanitizer can report it. At n = 0 the reader gets an empty stream.
        auto* r = read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        EXPECT_EQ(r, nullptr) << "cut at " << n << " of " << bytes.size();
        if (r)
            destroy(r);
    }
}

// The baseline for the refusal cases: if the default fields were not accepted, those cases would
// pass without testing their own fault.
TEST(FormatMalformedTest, TheHandWrittenClumpIsValid) {
    Clump* c = ReadClump(ClumpFile({}));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->atomics.size(), 1u);
    const Geometry* g = c->atomics[0]->geometry;
    EXPECT_EQ(g->positions.size(), 3u);
    ASSERT_TRUE(g->skin);
    EXPECT_EQ(g->skin->inverseBind.size(), 2u);
    EXPECT_EQ(g->materials[0]->texture, nullptr);
    // The file holds ff 80 40 ff as r, g, b, a; with alpha moved to the top byte that becomes
    // 0xFFFF8040.
    EXPECT_EQ(ArgbFromRgba(g->materials[0]->colour), 0xFFFF8040u);
    DestroyClump(c);
    // Optional parts may be left out.
    ClumpFields f;
    f.hierarchy = false;
    f.skin = false;
    c = ReadClump(ClumpFile(f));
    ASSERT_NE(c, nullptr);
    DestroyClump(c);
}

TEST(FormatMalformedTest, ClumpTruncatedAnywhereIsRefused) {
    ExpectEveryTruncationRefused(ClumpFile({}), ReadClump, DestroyClump);
}

TEST(FormatMalformedTest, ClumpWithBadFieldsIsRefused) {
    // Counts that are too large must fail before anything is sized from them. For example,
    // 0x40000000 nodes of 4 bytes come to 2^32, which is 0 in 32-bit arithmetic. Counts that are
    // too small must fail as well, because records would be left unread in the chunk.
    const struct {
        const char* name;
        std::function<void(ClumpFields&)> change;
    } cases[] = {
        {"no frames", [](ClumpFields& f) { f.frameCount = f.framesWritten = 0; }},
        {"frame count past the chunk", [](ClumpFields& f) { f.frameCount = 0x10000000; }},
        {"frame count below the records", [](ClumpFields& f) { f.frameCount = 1; }},
        {"root frame with a parent", [](ClumpFields& f) { f.rootParent = 0; }},
        {"parent not an earlier frame", [](ClumpFields& f) { f.childParent = 1; }},
        {"negative parent", [](ClumpFields& f) { f.childParent = -5; }},
        {"frame list of another type", [](ClumpFields& f) { f.frameListType = ChunkGeometry; }},
        {"frame list longer than the clump", [](ClumpFields& f) { f.frameListLengthExtra = 100000; }},
        {"skeleton on a missing frame", [](ClumpFields& f) { f.hierarchyFrame = 2; }},
        {"skeleton node count past the chunk", [](ClumpFields& f) { f.nodeCount = 0x40000000; }},
        {"skeleton node count short", [](ClumpFields& f) { f.nodeCount = 1; }},
        {"vertex count past the chunk", [](ClumpFields& f) { f.vertexCount = 0x0FFFFFFF; }},
        {"vertex count huge", [](ClumpFields& f) { f.vertexCount = 0xFFFFFFFF; }},
        {"triangle count past the chunk", [](ClumpFields& f) { f.triangleCount = 0x0FFFFFFF; }},
        {"triangle on a missing vertex", [](ClumpFields& f) { f.triangleVertex = 3; }},
        {"triangle on a missing material", [](ClumpFields& f) { f.triangleMaterial = 1; }},
        {"material count past the chunk", [](ClumpFields& f) { f.materialCount = 0x7FFFFFFF; }},
        {"material count above the chunks", [](ClumpFields& f) { f.materialCount = 2; }},
        {"material of another type", [](ClumpFields& f) { f.materialType = ChunkAtomic; }},
        {"texture name past the material", [](ClumpFields& f) { f.nameLength = 0x80000000; }},
        {"texture name short", [](ClumpFields& f) { f.nameLength = 3; }},
        {"no bones", [](ClumpFields& f) { f.boneCount = 0; }},
        {"more bones than indices reach", [](ClumpFields& f) { f.boneCount = 257; }},
        {"bone index past the bones", [](ClumpFields& f) { f.lastBone = 2; }},
        {"flags not matching the arrays", [](ClumpFields& f) { f.geometryFlags &= ~GeometryNormals; }},
        {"atomic on a missing frame", [](ClumpFields& f) { f.atomicFrame = 2; }},
        {"atomic on a missing geometry", [](ClumpFields& f) { f.atomicGeometry = 1; }},
        {"atomic with extra words", [](ClumpFields& f) { f.atomicExtra = 1; }},
        {"unknown chunk inside", [](ClumpFields& f) { f.trailingChunk = true; }},
    };
    for (const auto& c : cases) {
        // Fresh defaults for each case, so one case's fault does not carry over into the next.
        ClumpFields f;
        c.change(f);
        Clump* clump = ReadClump(ClumpFile(f));
        EXPECT_EQ(clump, nullptr) << c.name;
        // The expected value here is null, so this relies on DestroyClump accepting null; a clump
        // returned by mistake is still released.
        DestroyClump(clump);
    }
}

// Writes a single texture whatever count says, and pixelBytes is independent of the size. A valid
// call needs width * height * 4 bytes: 2 * 2 * 4 = 16.
std::vector<uint8_t> DictionaryFile(uint32_t count, uint32_t width, uint32_t height,
                                    uint32_t pixelBytes, uint32_t childType = ChunkTexture) {
    ChunkBuilder b;
    const size_t top = b.Begin(ChunkTexDictionary);
    b.U32(count);
    const size_t c = b.Begin(childType);
    b.String("stone");
    b.U32(width);
    b.U32(height);
    b.U32(2);
    b.U32(1);
    b.U32(1);
    for (uint32_t i = 0; i < pixelBytes; ++i)
        b.Bytes("\x7f", 1);
    b.End(c);
    b.End(top);
    return b.Data();
}

TEST(FormatMalformedTest, TextureDictionaryFaultsAreRefused) {
    TexDictionary* d = ReadDictionary(DictionaryFile(1, 2, 2, 16));
    ASSERT_NE(d, nullptr);
    // Byte 5 is the second channel of the second pixel. The pixel bytes are all 0x7f, so this
    // shows that the data arrived, not its order.
    EXPECT_EQ(d->textures[0]->rgba[5], 0x7f);
    DestroyTexDictionary(d);
    ExpectEveryTruncationRefused(DictionaryFile(1, 2, 2, 16), ReadDictionary, DestroyTexDictionary);
    // Two cases have no pixel bytes on purpose. 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32
    // bits and would then match the empty data. A side of 0x100000 with height 0 really has no
    // pixels, so the side itself has to be limited.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"count past the chunk", DictionaryFile(0x20000000, 2, 2, 16)},
        {"count above the textures", DictionaryFile(2, 2, 2, 16)},
        {"count below the textures", DictionaryFile(0, 2, 2, 16)},
        {"pixels short", DictionaryFile(1, 2, 2, 15)},
        {"pixels past the size", DictionaryFile(1, 2, 2, 17)},
        {"size overflowing 32 bits", DictionaryFile(1, 0x10000, 0x10000, 0)},
        {"side too large", DictionaryFile(1, 0x100000, 0, 0)},
        {"texture of another type", DictionaryFile(1, 2, 2, 16, ChunkMaterial)},
    };
    for (const auto& c : cases) {
        TexDictionary* r = ReadDictionary(c.bytes);
        EXPECT_EQ(r, nullptr) << c.name;
        DestroyTexDictionary(r);
    }
}

// The stored count and the number of sectors written are separate, so either can exceed the other.
// A sector is a bare geometry chunk with three positions and one triangle.
std::vector<uint8_t> WorldFile(uint32_t count, uint32_t sectors, uint32_t vertexIndex = 2,
                               uint32_t childType = ChunkGeometry) {
    ChunkBuilder b;
    const size_t top = b.Begin(ChunkWorld);
    b.Vec({0, 0, 0});
    b.F32(10);
    b.U32(count);
    for (uint32_t s = 0; s < sectors; ++s) {
        const size_t c = b.Begin(childType);
        b.U32(GeometryPositions);
        b.U32(3);
        b.U32(1);
        // No materials, yet the triangle below stores material 0. The valid world in the test has
        // this shape, so index 0 must be accepted when the material list is empty.
        b.U32(0);
        b.Vec({0, 0, 0});
        b.F32(1);
        for (int i = 0; i < 3; ++i)
            b.Vec({float(i), 0, float(s)});
        b.U32(0);
        b.U32(1);
        // The default 2 is the last of the three vertices; the test passes 3, one past the end.
        b.U32(vertexIndex);
        b.U32(0);
        b.End(c);
    }
    b.End(top);
    return b.Data();
}

TEST(FormatMalformedTest, WorldFaultsAreRefused) {
    World* w = ReadWorld(WorldFile(2, 2));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->sectors.size(), 2u);
    DestroyWorld(w);
    ExpectEveryTruncationRefused(WorldFile(2, 2), ReadWorld, DestroyWorld);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"sector count past the chunk", WorldFile(0x40000000, 2)},
        {"sector count above the sectors", WorldFile(3, 2)},
        {"sector count below the sectors", WorldFile(1, 2)},
        {"sector triangle on a missing vertex", WorldFile(2, 2, 3)},
        {"sector of another type", WorldFile(2, 2, 2, ChunkClump)},
        {"no world chunk", DictionaryFile(1, 2, 2, 16)},
    };
    for (const auto& c : cases) {
        World* r = ReadWorld(c.bytes);
        EXPECT_EQ(r, nullptr) << c.name;
        DestroyWorld(r);
    }
}

// A count and then the points, so written must equal count for the file to be valid.
std::vector<uint8_t> SplineFile(uint32_t count, uint32_t written) {
    ChunkBuilder b;
    const size_t top = b.Begin(ChunkSpline);
    b.U32(count);
    for (uint32_t i = 0; i < written; ++i)
        b.Vec({float(i), 1, 2});
    b.End(top);
    return b.Data();
}

TEST(FormatMalformedTest, SplineFaultsAreRefused) {
    Spline* s = ReadSpline(SplineFile(3, 3));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->points.size(), 3u);
    DestroySpline(s);
    ExpectEveryTruncationRefused(SplineFile(3, 3), ReadSpline, DestroySpline);
    // A count far past the data, one point too many, and one too few, which leaves a whole point
    // unread.
    for (auto bytes : {SplineFile(0xFFFFFFFF, 3), SplineFile(4, 3), SplineFile(2, 3)})
        EXPECT_EQ(ReadSpline(bytes), nullptr);
}

TEST(FormatMalformedTest, LengthsPastTheStreamAllocateNoMoreThanItHolds) {
    // A header promising 4 GB over a few bytes: the readers stop when the data ends.
    for (uint32_t type : {uint32_t(ChunkClump), uint32_t(ChunkWorld), uint32_t(ChunkTexDictionary),
                          uint32_t(ChunkSpline)}) {
        ChunkBuilder b;
        // The header is written by hand as type, length and version, because Begin and End would
        // store the true length.
        b.U32(type);
        b.U32(0xFFFFFFF0u);
        b.U32(MakeVersionStamp(1, 0));
        // The whole body. For the dictionary and the spline it reads as a count of 1 with no item
        // behind it.
        b.U32(1);
        const std::vector<uint8_t>& bytes = b.Data();
        Stream* s = OpenMemoryStream(bytes.data(), bytes.size());
        uint32_t length = 0;
        // The search must succeed although the body is cut short, so the refusal has to come from
        // the reader.
        ASSERT_TRUE(FindStreamChunk(s, type, &length, nullptr));
        if (type == ChunkClump)
            EXPECT_EQ(ReadClumpFromStream(s), nullptr);
        else if (type == ChunkWorld)
            EXPECT_EQ(ReadWorldFromStream(s), nullptr);
        else if (type == ChunkTexDictionary)
            EXPECT_EQ(ReadTexDictionaryFromStream(s), nullptr);
        else
            EXPECT_EQ(ReadSplineFromStream(s, length), nullptr);
        CloseStream(s);
    }
}

} // namespace
