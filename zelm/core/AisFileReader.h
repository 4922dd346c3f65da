#pragma once
#include "zelm/core/DataReader.h"

namespace Zelm {

// Reader of .AIS chunk streams: the configuration tree, then the raw-data blocks.
class CAisFileReader : public CDataReader {
public:
    CAisFileReader();

    bool Open(ReadStream* stream, CConfigNode* root) override;
    bool OpenRawData(CConfigNode* node) override;
    uint32_t Read(CConfigNode* node, void* buffer, uint32_t count) override;
    void CloseRawData(CConfigNode* node) override;
    uint32_t GetRawDataSize(CConfigNode* node) override;
    virtual bool ReadNode(CConfigNode* node);

private:
    CConfigNode* m_root;
    ReadStream* m_stream;
    uint32_t m_remaining;
    uint32_t m_size;
};

// The process's one reader, made on first use; null when it cannot be allocated.
CAisFileReader* GetAisFileReader();

// Reads an .AIS stream opened by the host into a new tree; the tree is returned even when
// the read fails (then empty or partly filled). Null only when no node can be allocated.
CConfigNode* LoadAisFile(ReadStream* stream);

} // namespace Zelm
