#pragma once
// The engine's chunk streams: byte streams over a file or a memory buffer, read and written
// in chunks that start with a 12-byte header (type, payload length, version stamp), every
// word little-endian. Needs nothing but the C++ standard library.
#include <cstddef>
#include <cstdint>

namespace Engine {

struct Stream;

enum class StreamAccess { Read, Write };

// What a chunk header holds; the version stamp is split into version and build.
struct ChunkHeaderInfo {
    uint32_t type = 0;
    uint32_t length = 0;
    uint32_t version = 0;
    uint32_t build = 0;
};

constexpr std::size_t kChunkHeaderSize = 12;
// Written into the stamp of every header this engine writes.
constexpr uint32_t kStreamVersion = 1;
constexpr uint32_t kStreamBuild = 0;
// The stamp word of a header: version in the high 16 bits, build in the low 16.
constexpr uint32_t MakeVersionStamp(uint32_t version, uint32_t build) {
    return (version << 16) | (build & 0xFFFFu);
}

// A file stream for reading or writing (the file is created or truncated); null when the
// file cannot be opened.
Stream* OpenFileStream(const char* path, StreamAccess access);
// A read stream over size bytes the caller keeps alive until the stream is closed.
Stream* OpenMemoryStream(const void* data, std::size_t size);
// A write stream into a growing memory buffer (see GetMemoryStreamData).
Stream* OpenMemoryWriteStream();
// Closes the stream and releases it; false for null or when a file fails to close.
bool CloseStream(Stream* stream);

// Reads up to length bytes; returns how many were read (0 for a null or write stream).
std::size_t ReadStream(Stream* stream, void* buffer, std::size_t length);
// Reads a 12-byte header; false for a null stream, at the end of the stream or on a short
// header (the bytes of a short header are consumed).
bool ReadChunkHeaderInfo(Stream* stream, ChunkHeaderInfo* out);

// Writes length bytes; false when the stream is null, a read stream, or short.
bool WriteStream(Stream* stream, const void* buffer, std::size_t length);
bool WriteUint32(Stream* stream, uint32_t value);
// Writes a header with the stamp of kStreamVersion and kStreamBuild.
bool WriteChunkHeader(Stream* stream, uint32_t type, uint32_t length);

// The bytes written so far into a memory write stream; null and 0 for any other stream.
const unsigned char* GetMemoryStreamData(const Stream* stream, std::size_t* size);

} // namespace Engine
