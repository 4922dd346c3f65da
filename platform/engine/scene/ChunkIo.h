#pragma once
// Field-by-field reading and writing of chunk payloads for our file formats.
//
// Reading: a chunk's payload is first read into memory (in bounded steps, so a length larger
// than the file allocates no more than the file holds), then parsed by a ChunkCursor that
// refuses every read past the end of the payload. Writing: a ChunkBuilder collects the bytes of
// a chunk tree and patches each chunk's length when the chunk ends.

#include "platform/engine/core/Math.h"
#include "platform/engine/stream/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Engine {

// Reads length bytes of stream into out; false when the stream ends first. The chunk that
// FindStreamChunk found on the stream counts as read.
bool ReadChunkPayload(Stream* stream, uint32_t length, std::vector<uint8_t>* out);
// FindStreamChunk's record of the chunk it found on each stream (see TakeFoundChunkLength).
void RememberFoundChunk(Stream* stream, uint32_t type, uint32_t length);
void ForgetFoundChunk(Stream* stream);

class ChunkCursor {
public:
    ChunkCursor() = default;
    ChunkCursor(const uint8_t* data, size_t size) : p_(data), left_(size) {}

    size_t Left() const { return left_; }
    bool AtEnd() const { return left_ == 0; }
    // Whether count records of size bytes each can still be read.
    bool Fits(uint64_t count, uint64_t size) const {
        return size == 0 || count <= uint64_t(left_) / size;
    }

    bool U32(uint32_t* v);
    bool I32(int32_t* v);
    bool F32(float* v);
    bool Bytes(void* out, size_t n);
    bool Vec(V3* v);
    bool Mat(Matrix* m); // right, up, at, pos: 12 floats
    // A u32 length, then that many bytes (at most maxLength).
    bool String(std::string* s, uint32_t maxLength);
    // A child chunk header; the child's payload becomes *child and is skipped here. False when
    // the header does not fit or its length runs past this payload.
    bool Child(uint32_t* type, ChunkCursor* child);
    // A child chunk that must be of the given type.
    bool Child(uint32_t type, ChunkCursor* child);
    // The type of the next child chunk without consuming it; false when no header fits.
    bool PeekType(uint32_t* type) const;

private:
    const uint8_t* p_ = nullptr;
    size_t left_ = 0;
};

class ChunkBuilder {
public:
    void U32(uint32_t v);
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v);
    void Bytes(const void* data, size_t n);
    void Vec(V3 v);
    void Mat(const Matrix& m);
    void String(const std::string& s);
    // Starts a chunk; answers its position for End.
    size_t Begin(uint32_t type);
    void End(size_t chunk);
    const std::vector<uint8_t>& Data() const { return bytes_; }
    // Writes everything built so far to the stream.
    bool WriteTo(Stream* stream) const;

private:
    std::vector<uint8_t> bytes_;
};

// Matrix flags for a matrix read from a file: identity, orthonormal or neither.
uint32_t DeriveMatrixFlags(const Matrix& m);

} // namespace Engine
