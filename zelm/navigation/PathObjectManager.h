#pragma once
#include "zelm/core/Manager.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;
class CEntity;
class CGraphManager;
class CPathObject;
class CSeedSegment;

// The world's path objects: every entity of a path-object class is registered when it joins
// the world, connected to each graph that accepts path objects, and unlinked when it leaves.
class CPathObjectManager : public CManager {
public:
    static CManagerClassInfo s_classInfo;
    static constexpr uint32_t kDefaultMaxNbPathObjects = 20;

    // Listens to the world's entity insertions and removals.
    CPathObjectManager();
    // Also releases the library's path-object observer table.
    ~CPathObjectManager() override;
    CPathObjectManager(const CPathObjectManager&) = delete;
    CPathObjectManager& operator=(const CPathObjectManager&) = delete;

    bool Initialize(const CConfigNode* node) override;
    // Only "MaxNbPathObjects", with a value from 0 to the library's entity limit.
    bool ReadParameter(const CConfigNode* node) override;
    const CManagerClassInfo* GetClassInfo() const override { return &s_classInfo; }

    static void OnEntityAdded(CEntity* entity, void* manager);
    static void OnEntityRemoved(CEntity* entity, void* manager);

    // False when the table is full (the object stays out) or when no graph manager exists
    // yet (the object stays registered, connected to nothing).
    bool AddPathObject(CPathObject* object);
    // Unlinks the object, then takes it out of the table; false when it was not there.
    bool RemovePathObject(CPathObject* object);
    // The segments of every registered object, gathered once; null with 0.
    uint32_t GetSeedSegments(CSeedSegment*& segments);

    uint32_t GetCount() const { return m_count; }
    CPathObject* GetPathObject(uint32_t i) const { return i < m_count ? m_objects[i] : nullptr; }
    uint32_t GetMaxNbPathObjects() const { return m_maxNbPathObjects; }
    CGraphManager* GetGraphManager() const { return m_graphManager; }

private:
    CPathObject** m_objects = nullptr;
    uint32_t m_count = 0;
    CGraphManager* m_graphManager = nullptr;
    uint32_t m_maxNbPathObjects = 0;
    CSeedSegment* m_seedSegments = nullptr;
    uint32_t m_seedSegmentCount = 0;
};

} // namespace Zelm
