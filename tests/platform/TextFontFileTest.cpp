// Font metrics files: the bytes the writer makes, the round trip, and malformed files refused.

#include "platform/engine/stream/Stream.h"
#include "platform/engine/text/FontFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Engine::FontMetrics;
using Engine::Glyph2D;
using Bytes = std::vector<unsigned char>;

// The file layout written out by hand, field by field, independently of the writer.
struct Layout {
    // The defaults describe a valid file with one page and two glyphs, so a test that bends a
    // field knows what caused the refusal.
    uint32_t type = Engine::kFontChunk;
    uint32_t format = Engine::kFontFormat;
    float size = 16, lineHeight = 19, baseline = 4;
    std::vector<std::string> pages{"Page.png"};
    // An index into glyphs, not a character code: 1 picks the box glyph, whose code is 0. With two
    // glyphs, 2 is the first bad value.
    uint32_t fallback = 1;
    std::vector<Glyph2D> glyphs;
    Bytes trailing;        // extra payload bytes after the glyphs
    // Signed, so the header can claim less than the payload holds as well as more.
    long lengthDelta = 0;  // added to the true payload length in the header
    // Added to the count alone; no glyph is written for it. The sum may wrap: 2 + 0xFFFFFFF0 is
    // stored as 0xFFFFFFF2.
    uint32_t glyphCountDelta = 0;

    Layout() {
        Glyph2D a;
        a.code = 'A';
        a.advance = 10, a.bearingX = 1, a.bearingY = 12, a.width = 8, a.height = 12;
        a.u0 = 0, a.v0 = 0, a.u1 = 0.5f, a.v1 = 0.75f;
        // The box copies the metrics of A and takes the right half of the texture, u from 0.5 to
        // 1, beside A's 0 to 0.5.
        Glyph2D box = a;
        box.code = 0;
        box.u0 = 0.5f, box.u1 = 1;
        glyphs = {a, box};
    }
};

// Writes the low byte first whatever the host's byte order: 0x10001 becomes 01 00 01 00.
void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Copies the bit pattern instead of converting the value, so NaN, infinities and fractions reach
// the file unchanged.
void PutF32(Bytes& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(b, v);
}

// The payload is built first because the header in front of it needs its length. The default
// layout takes 40 bytes up to the glyph count and 2 * 44 for the glyphs, 128 in all, or 140 with
// the 12-byte header.
Bytes Encode(const Layout& l) {
    Bytes p;
    PutU32(p, l.format);
    PutF32(p, l.size);
    PutF32(p, l.lineHeight);
    PutF32(p, l.baseline);
    PutU32(p, uint32_t(l.pages.size()));
    for (const std::string& name : l.pages) {
        // Names carry a length and no terminator, so a name with a zero byte inside can be written
        // for the malformed cases.
        PutU32(p, uint32_t(name.size()));
        p.insert(p.end(), name.begin(), name.end());
    }
    PutU32(p, l.fallback);
    PutU32(p, uint32_t(l.glyphs.size()) + l.glyphCountDelta);
    for (const Glyph2D& g : l.glyphs) {
        PutU32(p, g.code);
        PutU32(p, g.page);
        for (float f : {g.advance, g.bearingX, g.bearingY, g.width, g.height, g.u0, g.v0, g.u1, g.v1})
            PutF32(p, f);
    }
    p.insert(p.end(), l.trailing.begin(), l.trailing.end());
    Bytes file;
    PutU32(file, l.type);
    // The sum is made in a signed type so that a delta of -1 turns 128 into 127.
    PutU32(file, uint32_t(long(p.size()) + l.lengthDelta));
    PutU32(file, Engine::MakeVersionStamp(Engine::kStreamVersion, Engine::kStreamBuild));
    file.insert(file.end(), p.begin(), p.end());
    return file;
}

bool Read(const Bytes& bytes, FontMetrics* out) {
    Engine::Stream* s = Engine::OpenMemoryStream(bytes.data(), bytes.size());
    const bool ok = Engine::ReadFontMetrics(s, out);
    Engine::CloseStream(s);
    return ok;
}

// Returns whatever the stream holds even when the writer refuses, so callers have to look at ok
// before using the bytes.
Bytes Write(const FontMetrics& m, bool* ok) {
    Engine::Stream* s = Engine::OpenMemoryWriteStream();
    *ok = Engine::WriteFontMetrics(s, m);
    std::size_t size = 0;
    const unsigned char* data = Engine::GetMemoryStreamData(s, &size);
    // The bytes are copied out before the stream is closed, so the result does not depend on the
    // stream's buffer.
    Bytes bytes(data, data + size);
    Engine::CloseStream(s);
    return bytes;
}

// Takes over the font's own values. Chunk type, format, trailing bytes and deltas exist in the
// file alone and have no place in FontMetrics.
FontMetrics MetricsOf(const Layout& l) {
    FontMetrics m;
    m.size = l.size, m.lineHeight = l.lineHeight, m.baseline = l.baseline;
    m.pages = l.pages;
    m.fallback = l.fallback;
    m.glyphs = l.glyphs;
    return m;
}

// Floats are compared exactly, since storing and loading their bits must not change them. The
// glyph counts are asserted first because the loop indexes both lists by the size of a.
void ExpectSame(const FontMetrics& a, const FontMetrics& b) {
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.lineHeight, b.lineHeight);
    EXPECT_EQ(a.baseline, b.baseline);
    EXPECT_EQ(a.pages, b.pages);
    EXPECT_EQ(a.fallback, b.fallback);
    ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
    for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
        const Glyph2D &x = a.glyphs[i], &y = b.glyphs[i];
        EXPECT_EQ(x.code, y.code);
        EXPECT_EQ(x.page, y.page);
        // Member pointers let one line check the nine float fields; a float added to Glyph2D has
        // to be added here and in Encode.
        for (auto field : {&Glyph2D::advance, &Glyph2D::bearingX, &Glyph2D::bearingY, &Glyph2D::width,
                           &Glyph2D::height, &Glyph2D::u0, &Glyph2D::v0, &Glyph2D::u1, &Glyph2D::v1})
            EXPECT_EQ(x.*field, y.*field) << "glyph " << i;
    }
}

TEST(TextFontFile, WriterFollowsTheLayoutAndReadsBack) {
    Layout layout;
    layout.pages = {"TSA16.png", "TSA16b.bmp"};
    // Page 1 is valid here because the layout now has two pages.
    layout.glyphs[1].page = 1;
    layout.glyphs[0].bearingX = -1.5f; // negative bearings and fractions survive
    layout.glyphs[0].advance = 9.25f;
    const FontMetrics metrics = MetricsOf(layout);

    bool ok = false;
    const Bytes written = Write(metrics, &ok);
    ASSERT_TRUE(ok);
    // Comparing with the separate encoder catches a mistake that the reader and writer share,
    // which a round trip alone would hide.
    EXPECT_EQ(written, Encode(layout));

    FontMetrics back;
    ASSERT_TRUE(Read(written, &back));
    ExpectSame(back, metrics);
}

TEST(TextFontFile, FullSizeFontRoundTrips) {
    Layout layout;
    // Page count and name length sit exactly at their limits, which are inclusive; the malformed
    // cases go one beyond.
    layout.pages.assign(Engine::kMaxFontPages, std::string(Engine::kMaxPageNameLength, 'p'));
    layout.glyphs.resize(Engine::kMaxFontGlyphs);
    for (uint32_t i = 0; i < Engine::kMaxFontGlyphs; ++i) {
        // Codes run down from 255, so they are distinct and the reader has to accept glyphs that
        // are not sorted by code.
        layout.glyphs[i].code = 255 - i;
        layout.glyphs[i].page = i % Engine::kMaxFontPages;
        layout.glyphs[i].advance = float(i);
    }
    layout.fallback = Engine::kMaxFontGlyphs - 1;
    FontMetrics back;
    ASSERT_TRUE(Read(Encode(layout), &back));
    ExpectSame(back, MetricsOf(layout));
}

TEST(TextFontFile, WriterRefusesInvalidMetrics) {
    FontMetrics m = MetricsOf(Layout());
    m.fallback = 2;
    // Starts as true so that the false checked below can come from Write alone.
    bool ok = true;
    Write(m, &ok);
    EXPECT_FALSE(ok);
}

TEST(TextFontFile, EveryTruncationIsRefused) {
    const Bytes good = Encode(Layout());
    FontMetrics out;
    ASSERT_TRUE(Read(good, &out));
    // The loop stops one byte before the full size, because the whole file is valid.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        // The file ends early, with the header's length as it was ...
        Bytes shortFile(good.begin(), good.begin() + long(cut));
        EXPECT_FALSE(Read(shortFile, &out)) << "file cut at " << cut;
        // ... and a chunk whose length says it ends there.
        if (cut >= Engine::kChunkHeaderSize) {
            // Bytes 4 to 7 of the header hold the payload length. For a cut at 139 of 140 bytes it
            // becomes 127, so header and file agree and the reader has to notice the missing byte
            // from the contents.
            const uint32_t length = uint32_t(cut - Engine::kChunkHeaderSize);
            for (int i = 0; i < 4; ++i)
                shortFile[4 + i] = static_cast<unsigned char>(length >> (8 * i));
            EXPECT_FALSE(Read(shortFile, &out)) << "chunk cut at " << cut;
        }
    }
}

// One way to spoil a valid Layout. The name also becomes part of the test's name.
struct Malformed {
    const char* name;
    std::function<void(Layout&)> mutate;
};

// Comparisons with NaN are false, so a check such as size <= 0 would let it pass; these cases need
// a test for finite values.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Many cases sit just past a limit of the default layout: baseline 20 on a line of 19, fallback 2
// with two glyphs, page 1 with one page, u1 at 1.01. A changed default can therefore make a case
// valid by accident.
const Malformed kMalformed[] = {
    {"WrongChunkType", [](Layout& l) { l.type = 0x10001; }},
    {"WrongFormat", [](Layout& l) { l.format = 2; }},
    {"HugeLength", [](Layout& l) { l.lengthDelta = 0x7FFFFFF0; }},
    {"LengthOneShort", [](Layout& l) { l.lengthDelta = -1; }},
    {"TrailingBytes", [](Layout& l) { l.trailing = {0, 0, 0, 0}; }},
    {"ZeroSize", [](Layout& l) { l.size = 0; }},
    {"NaNSize", [](Layout& l) { l.size = kNaN; }},
    {"NegativeLineHeight", [](Layout& l) { l.lineHeight = -19; }},
    {"InfiniteLineHeight", [](Layout& l) { l.lineHeight = kInf; }},
    {"BaselineAboveLine", [](Layout& l) { l.baseline = 20; }},
    {"NegativeBaseline", [](Layout& l) { l.baseline = -1; }},
    {"NoPages", [](Layout& l) { l.pages.clear(); }},
    {"TooManyPages", [](Layout& l) { l.pages.assign(Engine::kMaxFontPages + 1, "p.png"); }},
    {"EmptyPageName", [](Layout& l) { l.pages = {""}; }},
    {"LongPageName", [](Layout& l) { l.pages = {std::string(Engine::kMaxPageNameLength + 1, 'p')}; }},
    {"PageNameWithFolder", [](Layout& l) { l.pages = {"../secret.png"}; }},
    {"PageNameWithBackslash", [](Layout& l) { l.pages = {"sub\\a.png"}; }},
    {"PageNameDotDot", [](Layout& l) { l.pages = {".."}; }},
    {"PageNameWithNul", [](Layout& l) { l.pages = {std::string("a\0b", 3)}; }},
    {"FallbackOutOfRange", [](Layout& l) { l.fallback = 2; }},
    {"NoGlyphs", [](Layout& l) { l.glyphs.clear(); l.fallback = 0; }},
    {"TooManyGlyphs", [](Layout& l) { l.glyphs.resize(Engine::kMaxFontGlyphs + 1); }},
    {"GlyphCountBeyondPayload", [](Layout& l) { l.glyphCountDelta = 1; }},
    {"GlyphCountHuge", [](Layout& l) { l.glyphCountDelta = 0xFFFFFFF0u; }},
    {"CodeAboveByte", [](Layout& l) { l.glyphs[0].code = 256; }},
    {"DuplicateCode", [](Layout& l) { l.glyphs[1].code = l.glyphs[0].code; }},
    {"PageOutOfRange", [](Layout& l) { l.glyphs[0].page = 1; }},
    {"NegativeWidth", [](Layout& l) { l.glyphs[0].width = -1; }},
    {"NegativeHeight", [](Layout& l) { l.glyphs[1].height = -0.5f; }},
    {"NaNAdvance", [](Layout& l) { l.glyphs[0].advance = kNaN; }},
    {"InfiniteBearing", [](Layout& l) { l.glyphs[0].bearingY = -kInf; }},
    {"UBeyondTexture", [](Layout& l) { l.glyphs[0].u1 = 1.01f; }},
    {"NegativeV", [](Layout& l) { l.glyphs[1].v0 = -0.01f; }},
};

class TextFontFileMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(TextFontFileMalformed, IsRefusedAndLeavesTheOutputAlone) {
    Layout layout;
    GetParam().mutate(layout);
    FontMetrics out;
    // A marker that differs from the layout's size of 16. If the reader stored fields as it went,
    // a late failure such as a bad glyph would leave 16 here.
    out.size = 123;
    EXPECT_FALSE(Read(Encode(layout), &out));
    EXPECT_EQ(out.size, 123);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFontFileMalformed, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<Malformed>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and needs them to be unique, so new entries in the table have to
                             // follow that.
                             return std::string(info.param.name);
                         });

TEST(TextFontFile, NullStreamAndOutputAreRefused) {
    FontMetrics out;
    EXPECT_FALSE(Engine::ReadFontMetrics(nullptr, &out));
    const Bytes good = Encode(Layout());
    Engine::Stream* s = Engine::OpenMemoryStream(good.data(), good.size());
    EXPECT_FALSE(Engine::ReadFontMetrics(s, nullptr));
    // A refused read leaves the stream open, so closing it remains the caller's job.
    Engine::CloseStream(s);
}

} // namespace
