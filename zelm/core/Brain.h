#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/ClassInfo.h"

#include <cstdint>

namespace Zelm {

class CActionSet;
class CAgent;
class CConfigNode;
class CEntity;
class CService;

// Owns the agents and per-brain services that decide what its entity does, and the action
// set into which their wishes are merged.
class CBrain : public CBaseObject {
public:
    // The action set is made by the set class's factory (none without one).
    CBrain(CEntity* entity, const CActionSetClassInfo* actionSetClass);
    ~CBrain() override;
    CBrain(const CBrain&) = delete;
    CBrain& operator=(const CBrain&) = delete;

    virtual const CBrainClassInfo* GetClassInfo() const = 0;
    // Creates the "Service" and "Agent" children in node order, then reads every other key.
    virtual bool Initialize(const CConfigNode* node);
    virtual bool ReadParameter(const CConfigNode* node);
    // Services first, then agents, each in order.
    virtual void Reset();
    // 1 asks the world to apply the action set this frame.
    virtual uint8_t Think();

    // First agent of exactly that class.
    CAgent* FindAgent(const CAgentClassInfo* info) const;
    // First service of that class or one derived from it.
    CService* FindService(const CServiceClassInfo* info) const;
    template <class T> T* Agent() const { return static_cast<T*>(FindAgent(&T::s_classInfo)); }
    template <class T> T* Service() const { return static_cast<T*>(FindService(&T::s_classInfo)); }

    int32_t GetAgentCount() const { return m_agentCount; }
    CAgent* GetAgent(int32_t i) const { return i >= 0 && i < m_agentCount ? m_agents[i] : nullptr; }
    // The agents and services in order, GetAgentCount() and GetServiceCount() of them.
    CAgent* const* GetAgents() const { return m_agents; }
    CService* const* GetServices() const { return m_services; }
    int32_t GetServiceCount() const { return m_serviceCount; }
    CService* GetService(int32_t i) const {
        return i >= 0 && i < m_serviceCount ? m_services[i] : nullptr;
    }
    CEntity* GetEntity() const { return m_entity; }
    CActionSet* GetActionSet() const { return m_actionSet; }

private:
    bool MakeRoom(const CConfigNode* node);

    CAgent** m_agents = nullptr;
    int32_t m_agentCount = 0;
    CService** m_services = nullptr;
    int32_t m_serviceCount = 0;
    CEntity* m_entity;
    CActionSet* m_actionSet = nullptr;
    int32_t m_agentCapacity = 0;
    int32_t m_serviceCapacity = 0;
};

} // namespace Zelm
