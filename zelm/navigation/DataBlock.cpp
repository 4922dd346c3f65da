/*
 * Moves little-endian values between memory and raw-data blocks or files, whatever the byte order
 * of the host. Reading goes through ReadBytes and writing through Put, so the checks for short
 * transfers sit in one place each. Both classes hold their resource from constructor to
 * destructor, and when opening fails the object still exists but its transfers report false. Calls
 * have to follow the order of the stored fields, the header first, because no method takes a
 * position.
 */
#include "zelm/navigation/DataBlock.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/DataReader.h"
#include "zelm/core/Library.h"

#include <cctype>
#include <cstring>

namespace Zelm {

namespace {

// Values converted through a small buffer so that writes allocate nothing.
constexpr uint32_t kChunk = 512;

} // namespace

// m_reader is set only after OpenRawData succeeds. It thus serves as the open flag, and the
// destructor closes nothing that was not opened.
CBlockReader::CBlockReader(CConfigNode* rawData) : m_node(rawData) {
    CAiWorld* world = GetCurrentWorld();
    CDataReader* reader = world ? world->GetDataReader() : nullptr;
    if (!rawData || !reader || !reader->OpenRawData(rawData))
        return;
    m_reader = reader;
    m_size = reader->GetRawDataSize(rawData);
}

CBlockReader::~CBlockReader() {
    if (m_reader)
        m_reader->CloseRawData(m_node);
}

bool CBlockReader::ReadBytes(void* buffer, uint32_t count) {
    return m_reader && m_reader->Read(m_node, buffer, count) == count;
}

// Title and version are both consumed before the comparison, so a mismatch leaves the block past
// the header. Titles longer than 64 bytes are refused to protect the local buffer.
bool CBlockReader::ReadHeader(const char* title, uint32_t length) {
    unsigned char text[64];
    uint32_t version = 0;
    if (length > sizeof text || !ReadBytes(text, length) || !ReadU32(version))
        return false;
    // std::tolower needs a value in the range of unsigned char, hence the unsigned buffer and the
    // cast of title.
    for (uint32_t i = 0; i < length; ++i)
        if (std::tolower(text[i]) != std::tolower(static_cast<unsigned char>(title[i])))
            return false;
    return version == 1;
}

bool CBlockReader::ReadU16(uint16_t& value) {
    unsigned char bytes[2];
    if (!ReadBytes(bytes, 2))
        return false;
    value = GetLittleU16(bytes);
    return true;
}

bool CBlockReader::ReadU32(uint32_t& value) {
    unsigned char bytes[4];
    if (!ReadBytes(bytes, 4))
        return false;
    value = GetLittleU32(bytes);
    return true;
}

bool CBlockReader::ReadF32(float& value) {
    uint32_t bits;
    if (!ReadU32(bits))
        return false;
    // Copying the bits keeps the exact float, including NaN payloads, without breaking the
    // aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

// The raw bytes land in the destination itself and each element is then decoded from its own two
// bytes, so no second buffer is needed. The count test comes first because count * 2 would wrap
// above 2147483647 and request too little.
bool CBlockReader::ReadU16Array(uint16_t* values, uint32_t count) {
    if (count > UINT32_MAX / 2 || !ReadBytes(values, count * 2))
        return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(values);
    for (uint32_t i = 0; i < count; ++i)
        values[i] = GetLittleU16(bytes + 2 * i);
    return true;
}

// Signed and unsigned forms of one integer type may alias, which lets the unsigned version do the
// work.
bool CBlockReader::ReadI16Array(int16_t* values, uint32_t count) {
    return ReadU16Array(reinterpret_cast<uint16_t*>(values), count);
}

bool CBlockReader::ReadI32Array(int32_t* values, uint32_t count) {
    if (count > UINT32_MAX / 4 || !ReadBytes(values, count * 4))
        return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(values);
    for (uint32_t i = 0; i < count; ++i)
        values[i] = static_cast<int32_t>(GetLittleU32(bytes + 4 * i));
    return true;
}

// All three callbacks are required before opening, so Put and the destructor can call theirs
// without testing it again.
CBlockWriter::CBlockWriter(const char* path) {
    const LibraryParameters& host = GetLibraryParameters();
    if (path && host.openFile && host.writeFile && host.closeFile)
        m_file = host.openFile(path, "wb");
}

CBlockWriter::~CBlockWriter() {
    if (m_file)
        GetLibraryParameters().closeFile(m_file);
}

// The callback's result is compared in elements, not bytes. Once m_ok is false the callback is not
// reached again, so a chain of writes can be judged by its last result.
bool CBlockWriter::Put(const void* bytes, std::size_t elementSize, std::size_t count) {
    if (Ok() && GetLibraryParameters().writeFile(bytes, elementSize, count, m_file) != count)
        m_ok = false;
    return Ok();
}

bool CBlockWriter::WriteBytes(const void* bytes, uint32_t count) {
    return count == 0 ? Ok() : Put(bytes, 1, count);
}

bool CBlockWriter::WriteHeader(const char* title, uint32_t length) {
    return WriteBytes(title, length) && WriteU32(1);
}

bool CBlockWriter::WriteU16(uint16_t value) {
    unsigned char bytes[2];
    PutLittleU16(bytes, value);
    return Put(bytes, 2, 1);
}

bool CBlockWriter::WriteU32(uint32_t value) {
    unsigned char bytes[4];
    PutLittleU32(bytes, value);
    return Put(bytes, 4, 1);
}

bool CBlockWriter::WriteF32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteU32(bits);
}

// Converts at most 512 values at a time, leaving the source untouched: 1200 values go out as 512,
// 512 and 176. A count of 0 writes nothing and returns the current state, which may already be a
// failure.
bool CBlockWriter::WriteU16Array(const uint16_t* values, uint32_t count) {
    unsigned char chunk[kChunk * 2];
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done < kChunk ? count - done : kChunk;
        for (uint32_t i = 0; i < n; ++i)
            PutLittleU16(chunk + 2 * i, values[done + i]);
        if (!Put(chunk, 2, n))
            return false;
        done += n;
    }
    return Ok();
}

bool CBlockWriter::WriteI16Array(const int16_t* values, uint32_t count) {
    return WriteU16Array(reinterpret_cast<const uint16_t*>(values), count);
}

bool CBlockWriter::WriteI32Array(const int32_t* values, uint32_t count) {
    unsigned char chunk[kChunk * 4];
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done < kChunk ? count - done : kChunk;
        // The cast to unsigned keeps the bit pattern of negative values, which ReadI32Array turns
        // back.
        for (uint32_t i = 0; i < n; ++i)
            PutLittleU32(chunk + 4 * i, static_cast<uint32_t>(values[done + i]));
        if (!Put(chunk, 4, n))
            return false;
        done += n;
    }
    return Ok();
}

} // namespace Zelm
