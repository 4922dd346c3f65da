/*
 * Converts font metrics to and from a single chunk, holding both directions to the same validity
 * rules. Reading takes the whole payload into memory, walks it with a bounds-checked cursor into a
 * local object, validates that and only then moves it to the caller. Writing validates first,
 * computes the payload length, then emits the fields in the order the parser expects. A change to
 * the field order or sizes must therefore be made in the parser, the writer and the length sum
 * together.
 */
#include "platform/engine/text/FontFile.h"

#include <cmath>
#include <cstring>

namespace Engine {

namespace {

// The largest payload the layout allows: nothing longer is ever allocated for.
constexpr std::size_t kMaxFontPayload = 5 * 4 + kMaxFontPages * (4 + kMaxPageNameLength) + 2 * 4 +
                                        kMaxFontGlyphs * kFontGlyphRecordSize;

// Refusing separators, colons and the two dot names keeps a page name a plain file name, since the
// text toolkit hands it to the texture reader beside a folder. The null check matters because
// names are later passed on as C strings, which would end early.
bool ValidPageName(const std::string& name) {
    if (name.empty() || name.size() > kMaxPageNameLength || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '\0' || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

// NaN fails both comparisons, so texture coordinates need no separate finite check.
bool Unit(float v) { return v >= 0.0f && v <= 1.0f; }

class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    bool U32(uint32_t* v) {
        // Subtracting the position from the size cannot wrap, because the position only advances
        // after this check; adding to the position instead could overflow for a large count.
        if (m_size - m_pos < 4)
            return false;
        const unsigned char* p = m_data + m_pos;
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        m_pos += 4;
        return true;
    }
    bool F32(float* v) {
        uint32_t bits;
        if (!U32(&bits))
            return false;
        // Copying the bits reinterprets them as a float without breaking aliasing rules.
        // Infinities and NaN make the read fail.
        std::memcpy(v, &bits, 4);
        return std::isfinite(*v);
    }
    bool Bytes(std::string* s, std::size_t n) {
        if (m_size - m_pos < n)
            return false;
        s->assign(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return true;
    }
    std::size_t Left() const { return m_size - m_pos; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

bool ParseFont(Reader& in, FontMetrics* out) {
    FontMetrics m;
    uint32_t format, pageCount, glyphCount;
    if (!in.U32(&format) || format != kFontFormat || !in.F32(&m.size) || !in.F32(&m.lineHeight) ||
        !in.F32(&m.baseline) || !in.U32(&pageCount) || pageCount < 1 || pageCount > kMaxFontPages)
        return false;
    m.pages.resize(pageCount);
    for (std::string& name : m.pages) {
        uint32_t length;
        if (!in.U32(&length) || length < 1 || length > kMaxPageNameLength || !in.Bytes(&name, length))
            return false;
    }
    // Requiring the remainder to match exactly rejects both truncated and trailing data before the
    // glyph array is sized: 2 glyphs need exactly 88 bytes left.
    if (!in.U32(&m.fallback) || !in.U32(&glyphCount) || glyphCount < 1 ||
        glyphCount > kMaxFontGlyphs || in.Left() != glyphCount * kFontGlyphRecordSize)
        return false;
    m.glyphs.resize(glyphCount);
    for (Glyph2D& g : m.glyphs) {
        if (!in.U32(&g.code) || !in.U32(&g.page) || !in.F32(&g.advance) || !in.F32(&g.bearingX) ||
            !in.F32(&g.bearingY) || !in.F32(&g.width) || !in.F32(&g.height) || !in.F32(&g.u0) ||
            !in.F32(&g.v0) || !in.F32(&g.u1) || !in.F32(&g.v1))
            return false;
    }
    if (!ValidFontMetrics(m))
        return false;
    *out = std::move(m);
    return true;
}

} // namespace

bool ValidFontMetrics(const FontMetrics& m) {
    auto finite = [](float v) { return std::isfinite(v); };
    if (!finite(m.size) || m.size <= 0 || !finite(m.lineHeight) || m.lineHeight <= 0 ||
        !finite(m.baseline) || m.baseline < 0 || m.baseline > m.lineHeight)
        return false;
    if (m.pages.empty() || m.pages.size() > kMaxFontPages)
        return false;
    for (const std::string& name : m.pages)
        if (!ValidPageName(name))
            return false;
    // The fallback is an index into the glyph array, not a character code.
    if (m.glyphs.empty() || m.glyphs.size() > kMaxFontGlyphs || m.fallback >= m.glyphs.size())
        return false;
    bool seen[256] = {};
    for (const Glyph2D& g : m.glyphs) {
        // The range test must come first, as it guards the index into seen. Duplicate codes are
        // refused because each byte value maps to one glyph.
        if (g.code > 255 || seen[g.code] || g.page >= m.pages.size())
            return false;
        seen[g.code] = true;
        if (!finite(g.advance) || !finite(g.bearingX) || !finite(g.bearingY) || !finite(g.width) ||
            !finite(g.height) || g.width < 0 || g.height < 0)
            return false;
        if (!Unit(g.u0) || !Unit(g.v0) || !Unit(g.u1) || !Unit(g.v1))
            return false;
    }
    return true;
}

bool ReadFontMetrics(Stream* stream, FontMetrics* out) {
    ChunkHeaderInfo header;
    // The length is checked before allocating, so a header can ask for at most 20 + 16 * 259 + 8 +
    // 256 * 44 = 15436 bytes.
    if (!out || !ReadChunkHeaderInfo(stream, &header) || header.type != kFontChunk ||
        header.length > kMaxFontPayload)
        return false;
    std::vector<unsigned char> payload(header.length);
    if (header.length && ReadStream(stream, payload.data(), payload.size()) != payload.size())
        return false;
    Reader in(payload.data(), payload.size());
    return ParseFont(in, out);
}

bool WriteFontMetrics(Stream* stream, const FontMetrics& m) {
    if (!ValidFontMetrics(m))
        return false;
    // The header precedes the payload, so the length has to be known up front. One page with a
    // 5-character name and one glyph give 20 + 8 + 44 + 9 = 81 bytes.
    std::size_t length = 5 * 4 + 2 * 4 + m.glyphs.size() * kFontGlyphRecordSize;
    for (const std::string& name : m.pages)
        length += 4 + name.size();
    auto f32 = [stream](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return WriteUint32(stream, bits);
    };
    bool ok = WriteChunkHeader(stream, kFontChunk, uint32_t(length)) &&
              WriteUint32(stream, kFontFormat) && f32(m.size) && f32(m.lineHeight) &&
              f32(m.baseline) && WriteUint32(stream, uint32_t(m.pages.size()));
    // Once ok is false the remaining writes are skipped, but what was already written stays in the
    // stream.
    for (const std::string& name : m.pages)
        ok = ok && WriteUint32(stream, uint32_t(name.size())) &&
             WriteStream(stream, name.data(), name.size());
    ok = ok && WriteUint32(stream, m.fallback) && WriteUint32(stream, uint32_t(m.glyphs.size()));
    for (const Glyph2D& g : m.glyphs)
        ok = ok && WriteUint32(stream, g.code) && WriteUint32(stream, g.page) && f32(g.advance) &&
             f32(g.bearingX) && f32(g.bearingY) && f32(g.width) && f32(g.height) && f32(g.u0) &&
             f32(g.v0) && f32(g.u1) && f32(g.v1);
    return ok;
}

} // namespace Engine
