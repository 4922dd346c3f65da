/*
 * Moves bytes to and from a C file or a memory buffer behind one opaque handle, and builds the
 * chunk header on top of that. The kind fixed at opening decides which branch a read or write
 * takes, and a call in the wrong direction transfers nothing. Words are assembled from single
 * bytes, so the layout stays little-endian whatever the host's byte order. A handle passes from an
 * open call through reads or writes to CloseStream, which deletes it.
 */
#include "platform/engine/stream/Stream.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace Engine {

struct Stream {
    enum Kind { FileRead, FileWrite, MemoryRead, MemoryWrite } kind;
    std::FILE* file = nullptr;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    std::vector<unsigned char> written;

    explicit Stream(Kind k) : kind(k) {}
    bool Reads() const { return kind == FileRead || kind == MemoryRead; }
};

Stream* OpenFileStream(const char* path, StreamAccess access) {
    if (!path)
        return nullptr;
    bool reading = access == StreamAccess::Read;
    std::FILE* file = std::fopen(path, reading ? "rb" : "wb");
    if (!file)
        return nullptr;
    Stream* stream = new (std::nothrow) Stream(reading ? Stream::FileRead : Stream::FileWrite);
    if (!stream) {
        std::fclose(file);
        return nullptr;
    }
    stream->file = file;
    return stream;
}

Stream* OpenMemoryStream(const void* data, std::size_t size) {
    // A null pointer is accepted only with size 0, which gives a stream that is at its end from
    // the start.
    if (!data && size)
        return nullptr;
    Stream* stream = new (std::nothrow) Stream(Stream::MemoryRead);
    if (!stream)
        return nullptr;
    stream->data = static_cast<const unsigned char*>(data);
    stream->size = size;
    return stream;
}

Stream* OpenMemoryWriteStream() {
    return new (std::nothrow) Stream(Stream::MemoryWrite);
}

bool CloseStream(Stream* stream) {
    if (!stream)
        return false;
    // A memory stream has no file and closes successfully. For a file, fclose also flushes
    // buffered output, so a write that returned true can still fail here.
    bool ok = !stream->file || std::fclose(stream->file) == 0;
    delete stream;
    return ok;
}

std::size_t ReadStream(Stream* stream, void* buffer, std::size_t length) {
    if (!stream || !buffer || !length)
        return 0;
    if (stream->kind == Stream::FileRead)
        return std::fread(buffer, 1, length, stream->file);
    if (stream->kind != Stream::MemoryRead)
        return 0;
    // The position never passes the size, so this cannot wrap: with size 10 and position 8, a
    // request for 5 bytes copies 2 and the next request returns 0.
    std::size_t left = stream->size - stream->position;
    std::size_t count = length < left ? length : left;
    if (count) {
        std::memcpy(buffer, stream->data + stream->position, count);
        stream->position += count;
    }
    return count;
}

static uint32_t LoadUint32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadChunkHeaderInfo(Stream* stream, ChunkHeaderInfo* out) {
    unsigned char bytes[kChunkHeaderSize];
    if (!stream || !out || ReadStream(stream, bytes, sizeof bytes) != sizeof bytes)
        return false;
    out->type = LoadUint32(bytes);
    out->length = LoadUint32(bytes + 4);
    // A stamp of 0x00010002 splits into version 1 and build 2.
    uint32_t stamp = LoadUint32(bytes + 8);
    out->version = stamp >> 16;
    out->build = stamp & 0xFFFFu;
    return true;
}

bool WriteStream(Stream* stream, const void* buffer, std::size_t length) {
    if (!stream || stream->Reads() || (!buffer && length))
        return false;
    if (!length)
        return true;
    if (stream->kind == Stream::FileWrite)
        return std::fwrite(buffer, 1, length, stream->file) == length;
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    try {
        stream->written.insert(stream->written.end(), bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool WriteUint32(Stream* stream, uint32_t value) {
    unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return WriteStream(stream, bytes, sizeof bytes);
}

// The chain stops at the first word that fails, and words already written stay in the stream.
bool WriteChunkHeader(Stream* stream, uint32_t type, uint32_t length) {
    return WriteUint32(stream, type) && WriteUint32(stream, length) &&
           WriteUint32(stream, MakeVersionStamp(kStreamVersion, kStreamBuild));
}

const unsigned char* GetMemoryStreamData(const Stream* stream, std::size_t* size) {
    bool memory = stream && stream->kind == Stream::MemoryWrite;
    if (size)
        *size = memory ? stream->written.size() : 0;
    // The pointer refers to the vector's own storage, so a later write may move it and closing the
    // stream frees it.
    return memory && !stream->written.empty() ? stream->written.data() : nullptr;
}

} // namespace Engine
