#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/ClassInfo.h"
#include "zelm/core/PoolList.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;
class CEntity;

// A group of entities of fixed capacity.
class CTeam : public CBaseObject {
public:
    CTeam(uint32_t capacity, const char* name);
    ~CTeam() override;
    CTeam(const CTeam&) = delete;
    CTeam& operator=(const CTeam&) = delete;

    virtual const CTeamClassInfo* GetClassInfo() const;
    // False when the member list is full.
    virtual bool AddEntity(CEntity* entity);
    virtual void RemoveEntity(CEntity* entity);
    virtual void SetFlag(bool value);
    // True for a null node; else the shared loop.
    virtual bool Initialize(const CConfigNode* node);
    virtual bool ReadParameter(const CConfigNode* node);

    const char* GetName() const { return m_name; }
    const CPoolList* GetMembers() const { return m_members; }
    bool GetFlag() const { return m_flag; }
    CPoolListNode* GetWorldNode() const { return m_worldNode; }
    void SetWorldNode(CPoolListNode* node) { m_worldNode = node; }

    static CTeamClassInfo s_classInfo;

private:
    char* m_name;
    CPoolList* m_members;
    CPoolListNode* m_worldNode = nullptr;
    bool m_flag = false;
};

} // namespace Zelm
