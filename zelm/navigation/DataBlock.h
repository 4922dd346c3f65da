#pragma once
// Little-endian data blocks: read from a raw-data node through the current world's data
// reader, written as standalone files through the host's file callbacks.

#include <cstddef>
#include <cstdint>

namespace Zelm {

class CConfigNode;
class CDataReader;

// One open raw-data block; closed by the destructor. Every read delivers all it asks for
// or reports false.
class CBlockReader {
public:
    // Opens the block of a "RawData" node; IsOpen tells whether that worked.
    explicit CBlockReader(CConfigNode* rawData);
    ~CBlockReader();
    CBlockReader(const CBlockReader&) = delete;
    CBlockReader& operator=(const CBlockReader&) = delete;

    bool IsOpen() const { return m_reader != nullptr; }
    // Size of the whole block in bytes.
    uint32_t Size() const { return m_size; }

    // The title (length bytes, letter case ignored) and the version 1.
    bool ReadHeader(const char* title, uint32_t length);
    bool ReadBytes(void* buffer, uint32_t count);
    bool ReadU16(uint16_t& value);
    bool ReadU32(uint32_t& value);
    bool ReadF32(float& value);
    // count values decoded in place.
    bool ReadI16Array(int16_t* values, uint32_t count);
    bool ReadU16Array(uint16_t* values, uint32_t count);
    bool ReadI32Array(int32_t* values, uint32_t count);

private:
    CDataReader* m_reader = nullptr;
    CConfigNode* m_node;
    uint32_t m_size = 0;
};

// One file opened with mode "wb"; closed by the destructor. Each write must report its
// whole element count; the first short one fails it and every later write.
class CBlockWriter {
public:
    explicit CBlockWriter(const char* path);
    ~CBlockWriter();
    CBlockWriter(const CBlockWriter&) = delete;
    CBlockWriter& operator=(const CBlockWriter&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    bool Ok() const { return m_file != nullptr && m_ok; }

    // The title as single bytes, then the version 1 as one 4-byte element.
    bool WriteHeader(const char* title, uint32_t length);
    bool WriteBytes(const void* bytes, uint32_t count);
    bool WriteU16(uint16_t value);
    bool WriteU32(uint32_t value);
    bool WriteF32(float value);
    // count elements of 2 or 4 bytes, little-endian.
    bool WriteI16Array(const int16_t* values, uint32_t count);
    bool WriteU16Array(const uint16_t* values, uint32_t count);
    bool WriteI32Array(const int32_t* values, uint32_t count);

private:
    bool Put(const void* bytes, std::size_t elementSize, std::size_t count);

    void* m_file = nullptr;
    bool m_ok = true;
};

inline uint16_t GetLittleU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t GetLittleU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void PutLittleU16(unsigned char* p, uint16_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}
inline void PutLittleU32(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace Zelm
