/*
 * Reads and builds nested binary chunks, each a header of type, payload length and version stamp
 * followed by the payload, with little-endian numbers. A table keyed by stream, guarded by a
 * mutex, hands the length of a found chunk from RememberFoundChunk to TakeFoundChunkLength.
 * ReadChunkPayload loads a payload into memory, where a ChunkCursor can walk it with bounds checks
 * and step into children. ChunkBuilder works the other way: Begin leaves the length at 0, End
 * patches it, and WriteTo sends the finished buffer.
 */
#include "platform/engine/scene/ChunkIo.h"

#include "platform/engine/scene/Formats.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace Engine {

namespace {

// Payloads are read in steps of 1 MiB, so memory grows with the data that arrives and a false
// length on a short stream does not claim it all up front.
constexpr size_t kReadStep = size_t(1) << 20;

// Built byte by byte, so p needs no alignment and the host's byte order does not matter: 10 02 00
// 00 in hex gives 0x210.
uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

struct FoundChunk {
    uint32_t type;
    uint32_t length;
};

std::mutex& FoundMutex() {
    static std::mutex m;
    return m;
}
std::map<const Stream*, FoundChunk>& Found() {
    static std::map<const Stream*, FoundChunk> found;
    return found;
}

} // namespace

// One entry per stream: a second find replaces the first.
void RememberFoundChunk(Stream* stream, uint32_t type, uint32_t length) {
    std::lock_guard<std::mutex> lock(FoundMutex());
    Found()[stream] = {type, length};
}

void ForgetFoundChunk(Stream* stream) {
    std::lock_guard<std::mutex> lock(FoundMutex());
    Found().erase(stream);
}

bool TakeFoundChunkLength(Stream* stream, uint32_t type, uint32_t* length) {
    std::lock_guard<std::mutex> lock(FoundMutex());
    auto it = Found().find(stream);
    // A different type leaves the entry for a later call, while a match removes it, so a length is
    // handed out once.
    if (it == Found().end() || it->second.type != type)
        return false;
    *length = it->second.length;
    Found().erase(it);
    return true;
}

bool ReadChunkPayload(Stream* stream, uint32_t length, std::vector<uint8_t>* out) {
    // Reading moves the stream on, after which a remembered header would no longer describe its
    // position.
    ForgetFoundChunk(stream);
    out->clear();
    size_t left = length;
    while (left) {
        const size_t step = left < kReadStep ? left : kReadStep;
        const size_t at = out->size();
        out->resize(at + step);
        // On a short read, out keeps a partly filled last step, so its contents count only when
        // the result is true.
        if (ReadStream(stream, out->data() + at, step) != step)
            return false;
        left -= step;
    }
    return true;
}

bool ChunkCursor::Bytes(void* out, size_t n) {
    if (n > left_)
        return false;
    if (n)
        std::memcpy(out, p_, n);
    p_ += n;
    left_ -= n;
    return true;
}

bool ChunkCursor::U32(uint32_t* v) {
    if (left_ < 4)
        return false;
    *v = Load32(p_);
    p_ += 4;
    left_ -= 4;
    return true;
}

bool ChunkCursor::I32(int32_t* v) {
    uint32_t u;
    if (!U32(&u))
        return false;
    *v = int32_t(u);
    return true;
}

bool ChunkCursor::F32(float* v) {
    uint32_t u;
    if (!U32(&u))
        return false;
    std::memcpy(v, &u, 4);
    return true;
}

// Not all or nothing: with 8 bytes left, x and y are consumed before z fails.
bool ChunkCursor::Vec(V3* v) { return F32(&v->x) && F32(&v->y) && F32(&v->z); }

bool ChunkCursor::Mat(Matrix* m) {
    if (!(Vec(&m->right) && Vec(&m->up) && Vec(&m->at) && Vec(&m->pos)))
        return false;
    // The stream holds only the four vectors, so the flags are worked out from them.
    m->flags = DeriveMatrixFlags(*m);
    return true;
}

bool ChunkCursor::String(std::string* s, uint32_t maxLength) {
    uint32_t n;
    if (!U32(&n) || n > maxLength || n > left_)
        return false;
    s->assign(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    left_ -= n;
    return true;
}

bool ChunkCursor::PeekType(uint32_t* type) const {
    if (left_ < kChunkHeaderSize)
        return false;
    *type = Load32(p_);
    return true;
}

bool ChunkCursor::Child(uint32_t* type, ChunkCursor* child) {
    if (left_ < kChunkHeaderSize)
        return false;
    const uint32_t length = Load32(p_ + 4);
    // The check above keeps this subtraction from wrapping, and no sum with an untested length is
    // formed.
    if (length > left_ - kChunkHeaderSize)
        return false;
    *type = Load32(p_);
    *child = ChunkCursor(p_ + kChunkHeaderSize, length);
    // Steps over the whole child at once, so the next sibling can be read however much of the
    // child is used.
    p_ += kChunkHeaderSize + length;
    left_ -= kChunkHeaderSize + length;
    return true;
}

bool ChunkCursor::Child(uint32_t type, ChunkCursor* child) {
    uint32_t found;
    ChunkCursor saved = *this;
    if (!Child(&found, child))
        return false;
    // On another type the cursor goes back, so the caller can try a different one; *child has been
    // overwritten by then.
    if (found != type) {
        *this = saved;
        return false;
    }
    return true;
}

void ChunkBuilder::U32(uint32_t v) {
    uint8_t b[4];
    Store32(b, v);
    bytes_.insert(bytes_.end(), b, b + 4);
}

void ChunkBuilder::F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
}

void ChunkBuilder::Bytes(const void* data, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    if (n)
        bytes_.insert(bytes_.end(), b, b + n);
}

void ChunkBuilder::Vec(V3 v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
}

void ChunkBuilder::Mat(const Matrix& m) {
    Vec(m.right);
    Vec(m.up);
    Vec(m.at);
    Vec(m.pos);
}

void ChunkBuilder::String(const std::string& s) {
    U32(uint32_t(s.size()));
    Bytes(s.data(), s.size());
}

// Returns an offset rather than a pointer, because bytes_ may move as it grows.
size_t ChunkBuilder::Begin(uint32_t type) {
    const size_t at = bytes_.size();
    U32(type);
    U32(0);
    U32(MakeVersionStamp(kStreamVersion, kStreamBuild));
    return at;
}

void ChunkBuilder::End(size_t chunk) {
    // The length runs to the current end of the buffer, so End must come before anything that
    // follows the chunk is added. One U32 inside a chunk begun at 0 makes 16 bytes, less the 12 of
    // the header: length 4.
    Store32(bytes_.data() + chunk + 4, uint32_t(bytes_.size() - chunk - kChunkHeaderSize));
}

bool ChunkBuilder::WriteTo(Stream* stream) const {
    return WriteStream(stream, bytes_.data(), bytes_.size());
}

uint32_t DeriveMatrixFlags(const Matrix& m) {
    const Matrix id;
    if (m.right == id.right && m.up == id.up && m.at == id.at && m.pos == id.pos)
        return MatrixOrthonormal | MatrixIdentity;
    // The tolerance applies to the squared length, so an axis of length 1.00004 passes and one of
    // 1.0001 does not. Position and handedness play no part.
    const float eps = 1e-4f;
    auto unit = [&](V3 v) { return std::fabs(Dot(v, v) - 1.0f) < eps; };
    auto perp = [&](V3 a, V3 b) { return std::fabs(Dot(a, b)) < eps; };
    if (unit(m.right) && unit(m.up) && unit(m.at) && perp(m.right, m.up) && perp(m.up, m.at) &&
        perp(m.at, m.right))
        return MatrixOrthonormal;
    return 0;
}

} // namespace Engine
