#pragma once
#include "zelm/core/Manager.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CEntity;

// One sound of the world's table; free and live records are chained through next.
class CSoundRecord : public CBaseObject {
public:
    CVector3 position{0.0f, 0.0f, 0.0f};
    CEntity* source = nullptr;
    // One of the kind bits 1, 2, 4, 8, 16, 32, 64.
    int32_t kind = 0;
    // Distance at which a listener of hearing acuteness 1 still hears the sound.
    int32_t loudness = 0;
    // Library time after which the sound is silent; -1 is never dropped by Update.
    float endTime = 0.0f;
    int32_t next = -1;
};

// The sounds audible in the world, in a fixed table; expired sounds are dropped at most once
// per frame, before any query.
class CSoundManager : public CManager {
public:
    static CManagerClassInfo s_classInfo;
    static constexpr int32_t kKindCount = 7;
    // Largest "MaxWorldSounds" the table is allocated for.
    static constexpr int32_t kMaxTableSize = 65536;

    CSoundManager() = default;
    ~CSoundManager() override;
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    bool Initialize(const CConfigNode* node) override;
    // "MaxWorldSounds" and the seven "NbReservedSounds..." keys, each an integer.
    bool ReadParameter(const CConfigNode* node) override;
    // Empties the table at the current frame-start time.
    void Reset() override;
    // Drops the sounds whose end time has come.
    void Update() override;
    const CManagerClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // At least one record, and the reserved counts fit in the table.
    virtual bool Validate();

    // Whether some live sound of source is heard by listener.
    bool IsHeardFrom(const CEntity* listener, const CEntity* source);

    // Takes a free record for a new live sound; false when the table is full or not made.
    // The reserved counts do not limit additions.
    bool AddSound(CEntity* source, const CVector3& position, int32_t kind, int32_t loudness,
                  float endTime);

    // Index of a kind bit in the live counts (bits 1, 2, 4, 32, 8, 16, 64); -1 for others.
    static int32_t KindIndex(int32_t kind);

    int32_t GetMaxWorldSounds() const { return m_maxWorldSounds; }
    int32_t GetReservedCount(int32_t i) const {
        return i >= 0 && i < kKindCount ? m_reserved[i] : 0;
    }
    int32_t GetLiveCount(int32_t i) const { return i >= 0 && i < kKindCount ? m_live[i] : 0; }
    int32_t GetFreeHead() const { return m_freeHead; }
    int32_t GetUsedHead() const { return m_usedHead; }
    float GetLastUpdate() const { return m_lastUpdate; }
    const CSoundRecord* GetRecord(int32_t i) const {
        return m_records && i >= 0 && i < m_recordCount ? &m_records[i] : nullptr;
    }

private:
    void Empty();
    bool IsHeard(const CSoundRecord& record, const CEntity& listener, float now) const;

    CSoundRecord* m_records = nullptr;
    int32_t m_maxWorldSounds = 64;
    int32_t m_reserved[kKindCount] = {1, 1, 1, 1, 1, 1, 1};
    int32_t m_live[kKindCount] = {};
    int32_t m_freeHead = -1;
    int32_t m_usedHead = -1;
    float m_lastUpdate = 0.0f;
    // Records allocated (MaxWorldSounds once the table is made).
    int32_t m_recordCount = 0;
};

} // namespace Zelm
