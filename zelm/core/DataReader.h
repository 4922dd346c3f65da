#pragma once
#include "platform/engine/stream/Stream.h"
#include "zelm/core/BaseObject.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;

// Opens, reads and closes the raw-data blocks that "RawData" nodes stand for, in file order.
class CDataReader : public CBaseObject {
public:
    virtual bool Open(Engine::Stream* stream, CConfigNode* root);
    virtual bool OpenRawData(CConfigNode* node) = 0;
    virtual uint32_t Read(CConfigNode* node, void* buffer, uint32_t count) = 0;
    virtual void CloseRawData(CConfigNode* node) = 0;
    virtual uint32_t GetRawDataSize(CConfigNode* node) = 0;
};

// Where a "RawData" node's block lives: in the file (by sequence number) or in memory.
struct CRawDataDescriptor {
    uint32_t inMemory = 0;
    uint32_t sequence = 0;
    const unsigned char* bytes = nullptr;
};

} // namespace Zelm
