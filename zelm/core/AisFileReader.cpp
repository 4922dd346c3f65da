/*
 * Reads a chunked binary stream into a tree of config nodes, then serves the raw-data blocks that
 * follow the tree. Open must come first: it numbers the raw-data nodes as it meets them, and
 * OpenRawData later matches those numbers against a count of the blocks passed. For each block the
 * calls run OpenRawData, Read until it returns 0, CloseRawData, in file order, because the stream
 * is only read forwards. The descriptor table and block cursor are globals shared through one
 * reader.
 */
#include "zelm/core/AisFileReader.h"

#include "zelm/core/ConfigNode.h"

#include <cstring>
#include <strings.h>

namespace Zelm {

namespace {

CRawDataDescriptor g_descriptors[kAisRawDataDescriptors];
uint32_t g_descriptorCount = 0;
uint32_t g_blockCursor = 0;
CAisFileReader* g_reader = nullptr;

constexpr uint32_t kDiscardPiece = 4096;

// Lowest byte first, whatever the host's byte order or alignment: 01 02 00 00 gives 513.
uint32_t LoadUint32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadExactly(Engine::Stream* stream, void* buffer, std::size_t count) {
    return Engine::ReadStream(stream, buffer, count) == count;
}

// A text field must hold its end mark within its fixed size, or the setters would read past the
// buffer.
bool IsTerminated(const unsigned char* text) {
    return std::memchr(text, 0, kAisTextSize) != nullptr;
}

} // namespace

uint32_t GetRawDataDescriptorCount() {
    return g_descriptorCount;
}

uint32_t GetRawDataBlockCursor() {
    return g_blockCursor;
}

CAisFileReader::CAisFileReader()
    : m_root(nullptr), m_stream(nullptr), m_remaining(0), m_size(0), m_depth(0), m_references(0) {
    // Only making a reader restarts the descriptor table; Open does not, so files read through one
    // reader share its places.
    g_descriptorCount = 0;
    g_blockCursor = 0;
}

bool CAisFileReader::Open(Engine::Stream* stream, CConfigNode* root) {
    m_stream = stream;
    m_root = root;
    m_depth = 0;
    m_references = 0;
    if (!stream || !root)
        return false;

    char magic[kAisMagicLength];
    if (!ReadExactly(stream, magic, sizeof magic) ||
        strncasecmp(magic, kAisMagic, kAisMagicLength) != 0)
        return false;
    unsigned char version[4];
    if (!ReadExactly(stream, version, sizeof version) || LoadUint32(version) != kAisFormatVersion)
        return false;

    bool ok = ReadNode(root);
    // Blocks are counted from 0 after the tree, to match the sequence numbers given out while
    // reading it.
    g_blockCursor = 0;
    return ok;
}

// Fills the node from the next chunk and calls itself for children. A false result ends the whole
// read but leaves the nodes made so far in the tree.
bool CAisFileReader::ReadNode(CConfigNode* node) {
    Engine::ChunkHeaderInfo header;
    if (!node || !Engine::ReadChunkHeaderInfo(m_stream, &header))
        return false;

    switch (header.type) {
    case kAisElementChunk: {
        // Limits the recursion, and so the stack used, however deeply the stream nests its
        // elements.
        if (m_depth >= kAisMaxDepth)
            return false;
        Engine::ChunkHeaderInfo structure;
        if (!Engine::ReadChunkHeaderInfo(m_stream, &structure) || structure.type != kAisStructChunk)
            return false;
        unsigned char fields[kAisElementSize];
        if (!ReadExactly(m_stream, fields, sizeof fields))
            return false;
        if (!IsTerminated(fields) || !IsTerminated(fields + kAisTextSize))
            return false;
        node->SetName(reinterpret_cast<const char*>(fields));
        node->SetTag(reinterpret_cast<const char*>(fields + kAisTextSize));
        uint32_t count = LoadUint32(fields + 2 * kAisTextSize);
        // Children are appended one by one as they are read, so a count larger than the
        // stream holds ends at the end of the stream rather than in one allocation.
        ++m_depth;
        bool ok = true;
        for (uint32_t i = 0; ok && i < count; ++i) {
            CConfigNode* child = node->AddChild();
            ok = child && ReadNode(child);
        }
        --m_depth;
        return ok;
    }
    case kAisParameterChunk: {
        // The length must match exactly, as the fields are read into a buffer of fixed size.
        if (header.length != kAisParameterSize)
            return false;
        unsigned char fields[kAisParameterSize];
        if (!ReadExactly(m_stream, fields, sizeof fields))
            return false;
        if (!IsTerminated(fields) || !IsTerminated(fields + kAisTextSize))
            return false;
        node->SetTag(reinterpret_cast<const char*>(fields));
        node->SetValue(reinterpret_cast<const char*>(fields + kAisTextSize));
        return true;
    }
    case kAisRawDataChunk: {
        unsigned char ignored[4];
        if (!ReadExactly(m_stream, ignored, sizeof ignored))
            return false;
        node->SetTag("RawData");
        if (g_descriptorCount >= kAisRawDataDescriptors)
            return false;
        CRawDataDescriptor* descriptor = &g_descriptors[g_descriptorCount++];
        descriptor->inMemory = 0;
        // The first raw-data node gets 0, the next 1; this is the block it will wait for.
        descriptor->sequence = m_references++;
        descriptor->bytes = nullptr;
        node->rawData = descriptor;
        return true;
    }
    default:
        // Unknown chunks leave the node empty; their payload is read as the next chunk.
        return true;
    }
}

// With the cursor at 0, a node of sequence 2 skips blocks 0 and 1 and opens the third. An open
// block must be closed first, or the next header would be read from the middle of its data. Data
// in memory needs no stream and leaves the cursor alone.
bool CAisFileReader::OpenRawData(CConfigNode* node) {
    for (;;) {
        m_remaining = m_size = 0;
        if (!node || !node->rawData)
            return false;
        const CRawDataDescriptor* descriptor = node->rawData;
        if (descriptor->inMemory) {
            m_remaining = m_size = node->rawDataSize;
            return true;
        }
        Engine::ChunkHeaderInfo header;
        if (!Engine::ReadChunkHeaderInfo(m_stream, &header) || header.type != kAisBlockChunk)
            return false;
        m_remaining = m_size = header.length;
        uint32_t cursor = g_blockCursor++;
        if (descriptor->sequence < cursor)
            return false; // passed; blocks open only in file order
        if (descriptor->sequence == cursor)
            return true;
        CloseRawData(node); // skip a block nobody opened
    }
}

uint32_t CAisFileReader::Read(CConfigNode* node, void* buffer, uint32_t count) {
    uint32_t wanted = count < m_remaining ? count : m_remaining;
    if (!buffer || !wanted)
        return 0;
    const CRawDataDescriptor* descriptor = node ? node->rawData : nullptr;
    if (descriptor && descriptor->inMemory) {
        if (!descriptor->bytes)
            return 0;
        // The offset is what has been read so far: size 100 with 60 remaining continues at byte
        // 40.
        std::memcpy(buffer, descriptor->bytes + (m_size - m_remaining), wanted);
        m_remaining -= wanted;
        return wanted;
    }
    uint32_t got = static_cast<uint32_t>(Engine::ReadStream(m_stream, buffer, wanted));
    m_remaining -= got;
    return got;
}

void CAisFileReader::CloseRawData(CConfigNode* node) {
    const CRawDataDescriptor* descriptor = node ? node->rawData : nullptr;
    if (!descriptor || !descriptor->inMemory) {
        unsigned char discard[kDiscardPiece];
        // Reads the rest away so the stream stands at the next header: 10000 bytes go as 4096,
        // 4096 and 1808. A read of nothing ends the loop, which would otherwise never finish on a
        // cut-off stream.
        while (m_remaining) {
            uint32_t piece = m_remaining < kDiscardPiece ? m_remaining : kDiscardPiece;
            uint32_t got = static_cast<uint32_t>(Engine::ReadStream(m_stream, discard, piece));
            if (!got)
                break;
            m_remaining -= got;
        }
    }
    m_remaining = m_size = 0;
}

// Gives the size of the block now open, whichever node is passed, and 0 after closing.
uint32_t CAisFileReader::GetRawDataSize(CConfigNode*) {
    return m_size;
}

CAisFileReader* GetAisFileReader() {
    if (!g_reader)
        g_reader = new CAisFileReader();
    return g_reader;
}

CConfigNode* LoadAisFile(Engine::Stream* stream) {
    CAisFileReader* reader = GetAisFileReader();
    CConfigNode* root = new CConfigNode();
    // Open's result is not passed on: an unreadable stream gives an empty or partly filled root,
    // which the caller owns.
    if (root && reader)
        reader->Open(stream, root);
    return root;
}

} // namespace Zelm
