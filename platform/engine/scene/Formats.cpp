// Finding chunks in a stream; the world and texture-dictionary chunks.
#include "platform/engine/scene/Formats.h"

#include "platform/engine/scene/ChunkIo.h"
#include "platform/engine/scene/GeometryFormat.h"

#include <memory>

namespace Engine {

namespace {

// The reader and the writer apply the same two limits, so the writer refuses a name or side that
// the reader would reject.
constexpr uint32_t kMaxNameLength = 255;
// The largest texture is 16384 x 16384 x 4 = 1,073,741,824 bytes, which still fits in 32 bits.
constexpr uint32_t kMaxTextureSide = 16384;
// A texture's fixed fields after its name.
constexpr uint64_t kTextureFixedSize = 4 * 6;

struct WorldDeleter {
    void operator()(World* w) const { DestroyWorld(w); }
};
struct DictionaryDeleter {
    void operator()(TexDictionary* d) const { DestroyTexDictionary(d); }
};

// After the fixed fields, the rest of the payload must be exactly the pixels: a 2 x 2 texture
// needs 16 bytes. A zero side is accepted if no pixel bytes follow.
Texture* ParseTexture(ChunkCursor in) {
    std::string name;
    uint32_t w, h, filter, au, av;
    if (!(in.String(&name, kMaxNameLength) && in.U32(&w) && in.U32(&h) && in.U32(&filter) &&
          in.U32(&au) && in.U32(&av)))
        return nullptr;
    // The sides are limited first and multiplied in 64 bits, so the product cannot wrap to a small
    // size that would pass the test.
    if (w > kMaxTextureSide || h > kMaxTextureSide || !in.Fits(uint64_t(w) * h, 4) ||
        in.Left() != uint64_t(w) * h * 4)
        return nullptr;
    Texture* t = CreateTexture(name.c_str(), int(w), int(h), nullptr);
    in.Bytes(t->rgba.data(), t->rgba.size());
    t->filter = int(filter);
    t->addressU = int(au);
    t->addressV = int(av);
    return t;
}

} // namespace

bool FindStreamChunk(Stream* stream, uint32_t type, uint32_t* length, uint32_t* version) {
    // Dropping the old record first means a failed search leaves none behind, and the readers
    // without a length then give null instead of using a stale one.
    ForgetFoundChunk(stream);
    if (!stream)
        return false;
    ChunkHeaderInfo h;
    uint8_t scratch[4096];
    while (ReadChunkHeaderInfo(stream, &h)) {
        if (h.type == type) {
            if (length)
                *length = h.length;
            if (version)
                *version = h.version;
            // This record is what TakeFoundChunkLength hands to the readers that take only a
            // stream.
            RememberFoundChunk(stream, h.type, h.length);
            return true;
        }
        // Skips by reading, so the stream need not seek: 10000 bytes go in steps of 4096, 4096 and
        // 1808. Chunks nested in the payload are passed over with it and cannot match.
        for (uint32_t left = h.length; left;) {
            const uint32_t step = left < sizeof scratch ? left : uint32_t(sizeof scratch);
            if (ReadStream(stream, scratch, step) != step)
                return false;
            left -= step;
        }
    }
    return false;
}

TexDictionary* ReadTexDictionaryFromStream(Stream* stream, uint32_t length) {
    std::vector<uint8_t> payload;
    if (!ReadChunkPayload(stream, length, &payload))
        return nullptr;
    ChunkCursor in(payload.data(), payload.size());
    uint32_t count;
    // The smallest texture child is a 12-byte header plus 24 bytes: the name length and five
    // fields. A count of 100 therefore needs at least 3600 bytes left, which keeps a false count
    // from causing a huge reserve.
    if (!in.U32(&count) || !in.Fits(count, kChunkHeaderSize + kTextureFixedSize))
        return nullptr;
    // Until release, an early return destroys the dictionary along with the textures already
    // added.
    std::unique_ptr<TexDictionary, DictionaryDeleter> d(CreateTexDictionary());
    d->textures.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ChunkCursor child;
        if (!in.Child(ChunkTexture, &child))
            return nullptr;
        Texture* t = ParseTexture(child);
        if (!t)
            return nullptr;
        d->textures.push_back(t);
    }
    // Bytes left after the last counted texture make the whole payload malformed.
    return in.AtEnd() ? d.release() : nullptr;
}

bool WriteTexDictionaryToStream(const TexDictionary* d, Stream* stream) {
    if (!d || !stream)
        return false;
    ChunkBuilder out;
    const size_t top = out.Begin(ChunkTexDictionary);
    out.U32(uint32_t(d->textures.size()));
    for (const Texture* t : d->textures) {
        // The pixel array must match the sides exactly, since ParseTexture derives the expected
        // size from them. One bad texture fails the dictionary before anything reaches the stream.
        if (!t || t->name.size() > kMaxNameLength || t->width < 0 || t->height < 0 ||
            uint32_t(t->width) > kMaxTextureSide || uint32_t(t->height) > kMaxTextureSide ||
            t->rgba.size() != size_t(t->width) * size_t(t->height) * 4)
            return false;
        const size_t chunk = out.Begin(ChunkTexture);
        out.String(t->name);
        out.U32(uint32_t(t->width));
        out.U32(uint32_t(t->height));
        out.U32(uint32_t(t->filter));
        out.U32(uint32_t(t->addressU));
        out.U32(uint32_t(t->addressV));
        out.Bytes(t->rgba.data(), t->rgba.size());
        out.End(chunk);
    }
    out.End(top);
    return out.WriteTo(stream);
}

World* ReadWorldFromStream(Stream* stream, uint32_t length) {
    std::vector<uint8_t> payload;
    if (!ReadChunkPayload(stream, length, &payload))
        return nullptr;
    ChunkCursor in(payload.data(), payload.size());
    Sphere bounding;
    uint32_t count;
    // A geometry's size is not known yet, so the count is checked against bare chunk headers only.
    // That is enough to bound the reserve by the payload.
    if (!(in.Vec(&bounding.center) && in.F32(&bounding.radius) && in.U32(&count)) ||
        !in.Fits(count, kChunkHeaderSize))
        return nullptr;
    std::unique_ptr<World, WorldDeleter> w(CreateWorld());
    w->bounding = bounding;
    w->sectors.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ChunkCursor child;
        if (!in.Child(ChunkGeometry, &child))
            return nullptr;
        Sector s;
        s.geometry = ParseGeometry(child);
        if (!s.geometry)
            return nullptr;
        // The sector joins the world as soon as its geometry is parsed, so a failure in a later
        // sector releases it through WorldDeleter.
        w->sectors.push_back(s);
    }
    return in.AtEnd() ? w.release() : nullptr;
}

bool WriteWorldToStream(const World* w, Stream* stream) {
    if (!w || !stream)
        return false;
    ChunkBuilder out;
    const size_t top = out.Begin(ChunkWorld);
    out.Vec(w->bounding.center);
    out.F32(w->bounding.radius);
    out.U32(uint32_t(w->sectors.size()));
    // Sectors do not share geometry in the file: one used by two sectors is written twice, which
    // keeps the chunk count equal to the sector count.
    for (const Sector& s : w->sectors)
        if (!BuildGeometry(s.geometry, &out))
            return false;
    out.End(top);
    return out.WriteTo(stream);
}

// With no matching record this gives null without reading from the stream here. A caller must run
// FindStreamChunk for each world it wants.
World* ReadWorldFromStream(Stream* stream) {
    uint32_t length;
    return TakeFoundChunkLength(stream, ChunkWorld, &length) ? ReadWorldFromStream(stream, length)
                                                             : nullptr;
}

TexDictionary* ReadTexDictionaryFromStream(Stream* stream) {
    uint32_t length;
    return TakeFoundChunkLength(stream, ChunkTexDictionary, &length)
               ? ReadTexDictionaryFromStream(stream, length)
               : nullptr;
}

} // namespace Engine
