#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/ClassInfo.h"
#include "zelm/core/PoolList.h"
#include "zelm/core/ValueObject.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CAiWorld;
class CBrain;
class CConfigNode;
class CTeam;

// One autonomous thing of the AI world. Host classes derive from it and copy their own
// object's state in Update.
class CEntity : public CBaseObject {
public:
    // A null name gives "none".
    CEntity(const char* name, void* userData);
    ~CEntity() override;
    CEntity(const CEntity&) = delete;
    CEntity& operator=(const CEntity&) = delete;

    virtual bool Initialize(const CConfigNode* description);
    virtual void Reset();
    virtual const CEntityClassInfo* GetClassInfo() const = 0;
    virtual void Update() = 0;

    // The entity's slot in its world's entity pool, -1 when in no world.
    int32_t GetWorldIndex() const;

    CAttributeObject* GetAttribute(const CAttributeClassInfo* info) const;
    // Made by the class's factory into its slot (replacing one there); null for an id
    // outside the table or a class without factory.
    CAttributeObject* CreateAttribute(const CAttributeClassInfo* info);
    template <class T> T* Attribute() const {
        return static_cast<T*>(GetAttribute(&T::s_classInfo));
    }
    template <class T> T* CreateAttribute() {
        return static_cast<T*>(CreateAttribute(&T::s_classInfo));
    }
    int32_t GetAttributeCount() const { return m_attributeCount; }

    // Team membership as the teams record it (CTeam::AddEntity / RemoveEntity call these).
    bool JoinTeam(CTeam* team);
    void LeaveTeam(CTeam* team);
    const CPoolList* GetTeams() const { return m_teams; }
    CTeam* GetFirstTeam() const;

    const char* GetName() const { return m_name; }
    void* GetUserData() const { return m_userData; }
    CBrain* GetBrain() const { return m_brain; }
    // Takes ownership; the previous brain is deleted.
    void SetBrain(CBrain* brain);
    uint32_t GetClassMask() const { return m_classMask; }
    void SetClassMask(uint32_t mask) { m_classMask = mask; }
    CAiWorld* GetWorld() const { return m_world; }
    const CConfigNode* GetDescription() const { return m_description; }

    const CVector3& GetPosition() const { return m_position; }
    void SetPosition(const CVector3& p) { m_position = p; }
    // Pitch, yaw, 0 in degrees.
    const CVector3& GetOrientation() const { return m_orientation; }
    void SetOrientation(const CVector3& o) { m_orientation = o; }
    // Unit facing direction matching the orientation.
    const CVector3& GetDirection() const { return m_direction; }
    void SetDirection(const CVector3& d) { m_direction = d; }
    float GetSpeed() const { return m_speed; }
    void SetSpeed(float speed) { m_speed = speed; }

    // Bookkeeping of the world and the global entity pool.
    CPoolListNode* GetGlobalNode() const { return m_globalNode; }
    void SetGlobalNode(CPoolListNode* node) { m_globalNode = node; }
    CPoolListNode* GetWorldNode() const { return m_worldNode; }
    void SetWorldMembership(CAiWorld* world, CPoolListNode* node) {
        m_world = world;
        m_worldNode = node;
    }
    void SetDescription(const CConfigNode* description) { m_description = description; }

private:
    char* m_name;
    CPoolListNode* m_globalNode = nullptr;
    CPoolListNode* m_worldNode = nullptr;
    CBrain* m_brain = nullptr;
    uint32_t m_classMask = 0;
    void* m_userData;
    const CConfigNode* m_description = nullptr;
    CAiWorld* m_world = nullptr;
    CPoolList* m_teams;
    CVector3 m_position{0.0f, 0.0f, 0.0f};
    CVector3 m_orientation{0.0f, 0.0f, 0.0f};
    CVector3 m_direction{0.0f, 0.0f, 1.0f};
    float m_speed = 0.0f;
    int32_t m_attributeCount = 0;
    CAttributeObject** m_attributes = nullptr;
};

} // namespace Zelm
