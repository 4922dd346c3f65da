#pragma once
#include "zelm/core/DataReader.h"

#include <cstdint>

namespace Zelm {

// Chunk types of an .AIS stream.
constexpr uint32_t kAisStructChunk = 1;
constexpr uint32_t kAisElementChunk = 0x10001;
constexpr uint32_t kAisParameterChunk = 0x10002;
constexpr uint32_t kAisRawDataChunk = 0x10003;
constexpr uint32_t kAisBlockChunk = 0x10004;

constexpr char kAisMagic[] = "QMAI .AIS FILE"; // 14 characters, stored without terminator
constexpr uint32_t kAisMagicLength = 14;
constexpr uint32_t kAisFormatVersion = 1;
constexpr uint32_t kAisTextSize = 128;      // a text field, zero byte included
constexpr uint32_t kAisElementSize = 260;   // name, tag, child count
constexpr uint32_t kAisParameterSize = 256; // tag, value
constexpr uint32_t kAisRawDataDescriptors = 127;
// Elements nested deeper than this are refused.
constexpr uint32_t kAisMaxDepth = 256;

// Reader of .AIS chunk streams: the configuration tree, then the raw-data blocks. A text
// field without a zero byte in its 128 bytes is refused as malformed.
class CAisFileReader : public CDataReader {
public:
    // Zeroes the fields, the process's descriptor count and the block cursor.
    CAisFileReader();

    bool Open(Engine::Stream* stream, CConfigNode* root) override;
    bool OpenRawData(CConfigNode* node) override;
    uint32_t Read(CConfigNode* node, void* buffer, uint32_t count) override;
    void CloseRawData(CConfigNode* node) override;
    uint32_t GetRawDataSize(CConfigNode* node) override;
    virtual bool ReadNode(CConfigNode* node);

private:
    CConfigNode* m_root;
    Engine::Stream* m_stream;
    uint32_t m_remaining;
    uint32_t m_size;
    uint32_t m_depth;      // elements open in ReadNode
    uint32_t m_references; // raw-data references read since Open
};

// The process's one reader, made on first use; null when it cannot be allocated.
CAisFileReader* GetAisFileReader();

// Reads an .AIS stream opened by the host into a new tree; the tree is returned even when
// the read fails (then empty or partly filled). Null only when no node can be allocated.
CConfigNode* LoadAisFile(Engine::Stream* stream);

// Descriptors handed out so far in this process, and the sequence number of the next block
// chunk in the stream.
uint32_t GetRawDataDescriptorCount();
uint32_t GetRawDataBlockCursor();

} // namespace Zelm
