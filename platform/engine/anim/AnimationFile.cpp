// .ANM files: one animation chunk in the chunk stream, read field by field with every count
// checked against what is left of the chunk.
#include "platform/app/FileSystem.h"
#include "platform/engine/anim/Anim.h"
#include "platform/engine/scene/ChunkIo.h"
#include "platform/engine/scene/Formats.h"

#include <cmath>
#include <memory>
#include <string>

namespace Engine {

namespace {

// The eight floats that ReadKey takes: one for time, four for rotation and three for translation,
// at 4 bytes each.
constexpr uint64_t kKeyBytes = uint64_t(kAnimKeyFrameSize);

// The field order must match the one in WriteAnimationToStream. Time and translation are not
// checked here; ParseAnimation leaves that to IsAnimationValid.
bool ReadKey(ChunkCursor* in, AnimKeyFrame* k) {
    Quat& q = k->rotation;
    if (!(in->F32(&k->time) && in->F32(&q.x) && in->F32(&q.y) && in->F32(&q.z) &&
          in->F32(&q.w) && in->Vec(&k->translation)))
        return false;
    // Stored rotations are brought to unit length, so (0, 0, 0, 2) is accepted as (0, 0, 0, 1).
    // One too short to have a direction, or not finite, fails the key.
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(len > 1e-6f) || !std::isfinite(len))
        return false;
    q = {q.x / len, q.y / len, q.z / len, q.w / len};
    return true;
}

Animation* ParseAnimation(ChunkCursor in) {
    uint32_t keyType, nodeCount;
    auto a = std::make_unique<Animation>();
    // A node takes at least 36 bytes, its key count and one key, so 10 nodes need 360. Checking
    // this before the resize keeps a bad count from causing a large allocation.
    if (!(in.U32(&keyType) && in.U32(&nodeCount) && in.F32(&a->duration)) ||
        keyType != kAnimKeyRotTrans || nodeCount == 0 || nodeCount > uint32_t(kAnimMaxNodes) ||
        !in.Fits(nodeCount, 4 + kKeyBytes))
        return nullptr;
    a->keyType = keyType;
    a->nodes.resize(nodeCount);
    for (std::vector<AnimKeyFrame>& keys : a->nodes) {
        uint32_t count;
        // The same guard for keys: the count must fit in what is left before memory is taken for
        // it.
        if (!in.U32(&count) || count == 0 || !in.Fits(count, kKeyBytes))
            return nullptr;
        keys.resize(count);
        for (AnimKeyFrame& k : keys)
            if (!ReadKey(&in, &k))
                return nullptr;
    }
    // Leftover bytes mean the counts and the payload disagree, so the whole animation is refused.
    // On any early return the unique_ptr frees what was read.
    if (!in.AtEnd() || !IsAnimationValid(*a))
        return nullptr;
    return a.release();
}

} // namespace

// The caller owns the result and frees it with DestroyAnimation.
Animation* ReadAnimationFromStream(Stream* stream, uint32_t length) {
    std::vector<uint8_t> payload;
    if (!stream || !ReadChunkPayload(stream, length, &payload))
        return nullptr;
    return ParseAnimation(ChunkCursor(payload.data(), payload.size()));
}

Animation* ReadAnimationFile(const char* path) {
    if (!path)
        return nullptr;
    const std::string resolved = Platform::ResolvePath(path);
    Stream* s = OpenFileStream(resolved.c_str(), StreamAccess::Read);
    if (!s)
        return nullptr;
    uint32_t length = 0;
    Animation* a = nullptr;
    if (FindStreamChunk(s, kChunkAnimation, &length, nullptr))
        a = ReadAnimationFromStream(s, length);
    // Reached whether or not a chunk was found or parsed, so the stream is closed in every case.
    CloseStream(s);
    return a;
}

bool WriteAnimationToStream(const Animation* a, Stream* stream) {
    if (!a || !stream || !IsAnimationValid(*a))
        return false;
    ChunkBuilder out;
    // The chunk is built in memory and reaches the stream only in WriteTo. Begin's result must go
    // to End once the payload is complete.
    const size_t chunk = out.Begin(kChunkAnimation);
    out.U32(a->keyType);
    out.U32(uint32_t(a->nodes.size()));
    out.F32(a->duration);
    for (const std::vector<AnimKeyFrame>& keys : a->nodes) {
        out.U32(uint32_t(keys.size()));
        for (const AnimKeyFrame& k : keys) {
            out.F32(k.time);
            out.F32(k.rotation.x);
            out.F32(k.rotation.y);
            out.F32(k.rotation.z);
            out.F32(k.rotation.w);
            out.Vec(k.translation);
        }
    }
    out.End(chunk);
    return out.WriteTo(stream);
}

bool WriteAnimationFile(const Animation* a, const char* path) {
    // Validity is checked before the file is opened for writing, so an invalid animation does not
    // touch an existing file.
    if (!a || !path || !IsAnimationValid(*a))
        return false;
    Stream* s = OpenFileStream(Platform::ResolvePath(path).c_str(), StreamAccess::Write);
    if (!s)
        return false;
    const bool ok = WriteAnimationToStream(a, s);
    // CloseStream stands first so that it runs even after a failed write; a failed close also
    // makes the result false.
    return CloseStream(s) && ok;
}

} // namespace Engine
