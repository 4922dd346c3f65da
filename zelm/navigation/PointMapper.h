#pragma once
#include "zelm/core/Manager.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;
class CPathTarget;
class CPointContainer;
class CVector3;

// For every point of every container (in practice the world's navigation graphs) and every
// other container, the nearest point of that container at nearly the same height that can
// be seen from it. Read from a "Brevaxa Point mapping data" block or built from the
// configured containers.
class CPointMapper : public CManager {
public:
    static CManagerClassInfo s_classInfo;
    static constexpr uint16_t kNone = 65535;
    // Longest container name a block may hold, terminator excluded.
    static constexpr uint32_t kMaxNameLength = 127;

    CPointMapper() = default;
    ~CPointMapper() override;
    CPointMapper(const CPointMapper&) = delete;
    CPointMapper& operator=(const CPointMapper&) = delete;

    // "MaxDeltaUp", "ForceRebuild", "RawData", the "Container" children and "OutputFile".
    bool Initialize(const CConfigNode* node) override;
    const CManagerClassInfo* GetClassInfo() const override { return &s_classInfo; }

    // The first container named so, ignoring case.
    virtual bool FindContainer(const char* name, uint16_t& index) const;
    // The point of container that target's vertex is mapped to; target's own vertex when
    // target lies in container. False for no mapped point or indices outside the mapping.
    virtual bool MapPoint(const CPathTarget& target, uint16_t container, uint16_t& point) const;
    // Makes the containers of the "Container" children and maps every pair.
    virtual bool BuildMapping(const CConfigNode* node);
    // The nearest point of target within the height limit that position sees (the lower
    // index among equals); kNone when there is none. source is not used.
    virtual uint16_t FindNearestPoint(CPointContainer* source, CPointContainer* target,
                                      const CVector3& position) const;
    // Replaces the contents with the block of a "RawData" node; a block that fails leaves
    // the mapper empty.
    virtual bool ReadRawData(CConfigNode* node);
    // A standalone file with the block's layout; false on the first short write.
    virtual bool WriteFile(const char* path) const;

    // Frees every array; the mapper is empty afterwards.
    void Clear();

    float GetMaxDeltaUp() const { return m_maxDeltaUp; }
    uint16_t GetContainerCount() const { return m_count; }
    uint16_t GetPointCount(uint16_t container) const;
    const char* GetContainerName(uint16_t container) const;
    // map[from][to][point], kNone outside the mapping.
    uint16_t GetMapping(uint16_t from, uint16_t to, uint16_t point) const;

private:
    // The counts, the names and the outer map array, all empty.
    bool AllocateTables(uint16_t count);
    // map[container] with one null entry per container; made for containers with points.
    bool AllocateRow(uint16_t container);

    float m_maxDeltaUp = 0.0f;
    uint16_t m_count = 0;
    uint16_t* m_pointCounts = nullptr;
    char** m_names = nullptr;
    uint16_t*** m_map = nullptr;
};

} // namespace Zelm
