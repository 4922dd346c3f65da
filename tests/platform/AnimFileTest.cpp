// .ANM files: round trips through files and memory, and a table of malformed chunks (wrong
// fields, counts that do not fit, every truncation) that all give null.

#include "platform/engine/anim/Anim.h"
#include "platform/engine/scene/Formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Engine;

namespace {

// Copies the bytes of the float unchanged, so NaN and infinity can be put in a payload word like
// any other value; 1.0f becomes 0x3F800000.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The payload of a two-node animation of duration 1, word by word: node 0 has keys at 0 and
// 0.5, node 1 one key at 0.
std::vector<uint32_t> ValidPayload() {
    std::vector<uint32_t> w = {1, 2, Bits(1.0f)};
    // Appends one key as eight words: time, rotation x, y, z, w, then translation. Rotation x, y
    // and z are always 0, so qw = 1 is the identity, and clearing that single word leaves a
    // rotation of length zero, which the ZeroRotation case uses.
    auto key = [&w](float t, float qw, V3 p) {
        for (float f : {t, 0.0f, 0.0f, 0.0f, qw, p.x, p.y, p.z})
            w.push_back(Bits(f));
    };
    w.push_back(2);
    key(0.0f, 1.0f, {1, 2, 3});
    key(0.5f, 1.0f, {4, 5, 6});
    w.push_back(1);
    key(0.0f, 1.0f, {0, 0, 0});
    return w;
}
// Word indices of the payload's fields.
enum : size_t {
    // These follow the order in which ValidPayload pushes its words and must change with it. Node
    // 0's count is word 3 and its two keys of eight words fill 4 to 19, so node 1's count is word
    // 20 and its key ends the payload at word 28: 29 words, 116 bytes.
    kKeyType = 0, kNodeCount = 1, kDuration = 2, kNode0Keys = 3,
    kKey0Time = 4, kKey0Rot = 5, kKey0Pos = 9, kKey1Time = 12, kNode1Keys = 20,
};

// The length is passed apart from the words so that the header can disagree with the data behind
// it. The three header words must add up to kChunkHeaderSize, because the truncation test cuts at
// that offset.
std::vector<unsigned char> Chunk(const std::vector<uint32_t>& words, uint32_t length) {
    std::vector<unsigned char> b;
    auto put = [&b](uint32_t v) {
        // Lowest byte first, whatever the byte order of the machine running the test.
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    put(kChunkAnimation);
    put(length);
    put(MakeVersionStamp(kStreamVersion, kStreamBuild));
    for (uint32_t v : words)
        put(v);
    return b;
}
std::vector<unsigned char> Chunk(const std::vector<uint32_t>& words) {
    return Chunk(words, uint32_t(words.size() * 4));
}

// Null means either that no animation chunk was found or that its payload was refused. The stream
// is closed on both paths, and a non-null result is the caller's to destroy.
Animation* ReadFromBytes(const std::vector<unsigned char>& bytes) {
    Stream* s = OpenMemoryStream(bytes.data(), bytes.size());
    uint32_t length = 0;
    Animation* a = FindStreamChunk(s, kChunkAnimation, &length, nullptr)
                       ? ReadAnimationFromStream(s, length)
                       : nullptr;
    CloseStream(s);
    return a;
}

std::string TempPath(const char* name) {
    return (::testing::TempDir() + "/anim_file_test_") + name;
}

} // namespace

TEST(AnimFile, ValidChunkReadsEveryField) {
    Animation* a = ReadFromBytes(Chunk(ValidPayload()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->duration, 1.0f);
    // The sizes are asserted, not just expected, because the lines below index into the vectors.
    ASSERT_EQ(a->nodes.size(), 2u);
    ASSERT_EQ(a->nodes[0].size(), 2u);
    EXPECT_EQ(a->nodes[0][1].time, 0.5f);
    EXPECT_EQ(a->nodes[0][1].translation, (V3{4, 5, 6}));
    EXPECT_EQ(a->nodes[1].size(), 1u);
    DestroyAnimation(a);
}

TEST(AnimFile, RoundTripThroughAFileKeepsTheKeys) {
    Animation a;
    a.duration = 1.5f;
    a.nodes.resize(3);
    for (size_t n = 0; n < 3; ++n)
        for (int k = 0; k < 4; ++k) {
            AnimKeyFrame key;
            // Times run 0, 0.25, 0.5, 0.75: they start at zero, rise and stay within the duration
            // of 1.5, as a valid animation must.
            key.time = 0.25f * float(k);
            key.rotation = QuatFromMatrix(RotationMatrix({1, 2, float(n)}, 20.0f * float(k)));
            key.translation = {float(n), float(k), -1.5f};
            a.nodes[n].push_back(key);
        }
    const std::string path = TempPath("round.anm");
    ASSERT_TRUE(WriteAnimationFile(&a, path.c_str()));
    Animation* b = ReadAnimationFile(path.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->duration, a.duration);
    ASSERT_EQ(b->nodes.size(), a.nodes.size());
    for (size_t n = 0; n < 3; ++n) {
        ASSERT_EQ(b->nodes[n].size(), a.nodes[n].size());
        for (size_t k = 0; k < a.nodes[n].size(); ++k) {
            const AnimKeyFrame &x = a.nodes[n][k], &y = b->nodes[n][k];
            EXPECT_EQ(x.time, y.time);
            EXPECT_EQ(x.translation, y.translation);
            // Times and translations must come back exactly, while rotation components may differ
            // by up to 1e-6.
            EXPECT_NEAR(x.rotation.x, y.rotation.x, 1e-6f);
            EXPECT_NEAR(x.rotation.w, y.rotation.w, 1e-6f);
        }
    }
    DestroyAnimation(b);
    std::remove(path.c_str());

    // Invalid animations are not written; a missing file or one without the chunk reads null.
    Animation bad = a;
    // 0.1 still lies before the next key at 0.25, so the only rule broken is that a node's first
    // key is at time 0.
    bad.nodes[1][0].time = 0.1f;
    EXPECT_FALSE(WriteAnimationFile(&bad, path.c_str()));
    EXPECT_EQ(ReadAnimationFile(TempPath("missing.anm").c_str()), nullptr);
    FILE* f = std::fopen(path.c_str(), "wb");
    // A complete chunk header with type 0x10 and length 0, so the search meets a well-formed chunk
    // of another type and then the end of the file.
    const std::vector<unsigned char> other = {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::fwrite(other.data(), 1, other.size(), f);
    std::fclose(f);
    EXPECT_EQ(ReadAnimationFile(path.c_str()), nullptr);
    std::remove(path.c_str());
}

TEST(AnimFile, MalformedChunksGiveNull) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint32_t>&)> edit;
    };
    // Each edit breaks the payload in one place. With three nodes announced, the 29 words are used
    // up before a third key count. 0x40000000 keys of 32 bytes make 2^35 bytes, which is 0 in
    // 32-bit arithmetic, so a size check done in 32 bits would let that count through.
    const Case cases[] = {
        {"UnknownKeyType", [](auto& w) { w[kKeyType] = 2; }},
        {"NoNodes", [](auto& w) { w[kNodeCount] = 0; }},
        {"MoreNodesThanTheChunkHolds", [](auto& w) { w[kNodeCount] = 3; }},
        {"NodeCountHuge", [](auto& w) { w[kNodeCount] = 0xFFFFFFFFu; }},
        {"NegativeDuration", [](auto& w) { w[kDuration] = Bits(-1.0f); }},
        {"NanDuration", [](auto& w) { w[kDuration] = Bits(std::nanf("")); }},
        {"NodeWithoutKeys", [](auto& w) { w[kNode0Keys] = 0; }},
        {"MoreKeysThanTheChunkHolds", [](auto& w) { w[kNode0Keys] = 0x40000000u; }},
        {"FirstKeyNotAtZero", [](auto& w) { w[kKey0Time] = Bits(0.1f); }},
        {"KeysGoBackInTime", [](auto& w) { w[kKey1Time] = Bits(-0.5f); }},
        {"KeyAfterTheDuration", [](auto& w) { w[kKey1Time] = Bits(1.5f); }},
        {"ZeroRotation", [](auto& w) { w[kKey0Rot + 3] = 0; }},
        {"InfiniteRotation", [](auto& w) { w[kKey0Rot] = Bits(INFINITY); }},
        {"NanTranslation", [](auto& w) { w[kKey0Pos + 1] = Bits(std::nanf("")); }},
        {"SecondNodeWithoutKeys", [](auto& w) { w[kNode1Keys] = 0; }},
        {"BytesAfterTheLastNode", [](auto& w) { w.push_back(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh payload for each case, so edits never add up.
        std::vector<uint32_t> w = ValidPayload();
        c.edit(w);
        // The header length is taken after the edit, so the word added by BytesAfterTheLastNode
        // counts as part of the chunk: 120 bytes, of which the nodes use 116.
        EXPECT_EQ(ReadFromBytes(Chunk(w)), nullptr);
    }

    // Every truncation: a chunk whose length says it is shorter, and a file that ends before the
    // length it announces.
    const std::vector<uint32_t> valid = ValidPayload();
    const std::vector<unsigned char> full = Chunk(valid);
    // Runs from 0 to 115 bytes, so cuts also fall inside a word; 116 would be the valid chunk.
    for (uint32_t n = 0; n < valid.size() * 4; ++n) {
        SCOPED_TRACE(n);
        // Here header and data agree on n bytes, so only the payload's own counts show that
        // something is lacking. At n = 84 node 1's count is present but its key is not.
        std::vector<unsigned char> shortChunk = Chunk(valid, n);
        shortChunk.resize(kChunkHeaderSize + n);
        EXPECT_EQ(ReadFromBytes(shortChunk), nullptr);
        // Here the header still announces 116 bytes although only n follow it.
        const std::vector<unsigned char> cut(full.begin(), full.begin() + kChunkHeaderSize + n);
        EXPECT_EQ(ReadFromBytes(cut), nullptr);
    }
}
