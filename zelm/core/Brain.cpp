/*
 * Builds a brain from its configuration node and owns what it builds. The constructor makes the
 * action set, without which Initialize refuses to run. Initialize first sizes the two pointer
 * arrays, then creates services and agents through their registered factories, and last hands the
 * remaining keys to ReadParameter, which can therefore rely on the finished agents and services.
 */
#include "zelm/core/Brain.h"

#include "zelm/core/ActionSet.h"
#include "zelm/core/Agent.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Memory.h"
#include "zelm/core/Service.h"

namespace Zelm {

CBrain::CBrain(CEntity* entity, const CActionSetClassInfo* actionSetClass) : m_entity(entity) {
    if (actionSetClass && actionSetClass->HasFactory())
        m_actionSet = actionSetClass->GetFactory()();
}

CBrain::~CBrain() {
    // The action set goes first, so destructors of agents and services must not use it. Services
    // outlive the agents, so they still exist while an agent is destroyed.
    delete m_actionSet;
    for (int32_t i = 0; i < m_agentCount; ++i)
        delete m_agents[i];
    for (int32_t i = 0; i < m_serviceCount; ++i)
        delete m_services[i];
    LibraryFree(m_agents);
    LibraryFree(m_services);
}

// The arrays hold as many agents and services as the node names, whatever the number of
// classes registered.
bool CBrain::MakeRoom(const CConfigNode* node) {
    int32_t agents = 0, services = 0;
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        const char* tag = node->GetChildAt(i)->GetTag();
        if (EqualsIgnoreCase(tag, "Agent"))
            ++agents;
        else if (EqualsIgnoreCase(tag, "Service"))
            ++services;
    }
    // Room is counted on top of what is already held, so a repeated Initialize appends. With
    // capacity 3, 2 agents held and 2 more named, 2 > 1 holds and a new array of 4 replaces the
    // old one.
    if (agents > m_agentCapacity - m_agentCount) {
        CAgent** grown = AllocateArray<CAgent*>(static_cast<std::size_t>(m_agentCount + agents));
        if (!grown)
            return false;
        for (int32_t i = 0; i < m_agentCount; ++i)
            grown[i] = m_agents[i];
        LibraryFree(m_agents);
        m_agents = grown;
        m_agentCapacity = m_agentCount + agents;
    }
    if (services > m_serviceCapacity - m_serviceCount) {
        CService** grown =
            AllocateArray<CService*>(static_cast<std::size_t>(m_serviceCount + services));
        // A failure here leaves the brain consistent: the agent array may already have grown, but
        // its pointer and capacity were updated together.
        if (!grown)
            return false;
        for (int32_t i = 0; i < m_serviceCount; ++i)
            grown[i] = m_services[i];
        LibraryFree(m_services);
        m_services = grown;
        m_serviceCapacity = m_serviceCount + services;
    }
    return true;
}

// Children without a tag are no keys: both passes skip them.
bool CBrain::Initialize(const CConfigNode* node) {
    if (!m_actionSet)
        return false;
    if (!node)
        return true;
    if (!MakeRoom(node))
        return false;
    // Creation and initialisation happen in one pass, so during its own Initialize an agent finds
    // only the services listed before it in the node.
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        const CConfigNode* child = node->GetChildAt(i);
        const char* tag = child->GetTag();
        if (!tag)
            continue;
        const char* className = child->GetChildValue("Class");
        if (EqualsIgnoreCase(tag, "Service")) {
            auto* info = static_cast<CServiceClassInfo*>(
                FindClassInfo(CServiceClassInfo::Registry(), className));
            // An unknown class, a missing "Class" value, a null from the factory or a failed
            // Initialize drops this child only; the brain still loads.
            if (!info || !info->HasFactory())
                continue;
            CService* service = info->GetFactory()(this);
            if (!service)
                continue;
            // No bounds check is needed, because MakeRoom counted every child with this tag,
            // including those that end up dropped.
            if (service->Initialize(child))
                m_services[m_serviceCount++] = service;
            else
                delete service;
        } else if (EqualsIgnoreCase(tag, "Agent")) {
            auto* info = static_cast<CAgentClassInfo*>(
                FindClassInfo(CAgentClassInfo::Registry(), className));
            if (!info || !info->HasFactory())
                continue;
            CAgent* agent = info->GetFactory()(this);
            if (!agent)
                continue;
            if (agent->Initialize(child))
                m_agents[m_agentCount++] = agent;
            else
                delete agent;
        }
    }
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        const CConfigNode* child = node->GetChildAt(i);
        const char* tag = child->GetTag();
        if (!tag || EqualsIgnoreCase(tag, "Class") || EqualsIgnoreCase(tag, "Service") ||
            EqualsIgnoreCase(tag, "Agent"))
            continue;
        // The first refused key fails the whole call, yet the agents and services made above stay
        // in the brain until it is destroyed.
        if (!ReadParameter(child))
            return false;
    }
    return true;
}

// Refuses every key, so a derived brain must override this to accept parameters of its own.
bool CBrain::ReadParameter(const CConfigNode*) {
    return false;
}

void CBrain::Reset() {
    // With services reset first, an agent's Reset already sees them in their fresh state.
    for (int32_t i = 0; i < m_serviceCount; ++i)
        m_services[i]->Reset();
    for (int32_t i = 0; i < m_agentCount; ++i)
        m_agents[i]->Reset();
}

uint8_t CBrain::Think() {
    return 0;
}

CAgent* CBrain::FindAgent(const CAgentClassInfo* info) const {
    for (int32_t i = 0; i < m_agentCount; ++i)
        if (m_agents[i]->GetClassInfo() == info)
            return m_agents[i];
    return nullptr;
}

CService* CBrain::FindService(const CServiceClassInfo* info) const {
    // Walks the parent chain, so asking for a base class returns the first service derived from
    // it, in node order. A null info matches nothing.
    for (int32_t i = 0; i < m_serviceCount; ++i)
        if (IsKindOf(m_services[i]->GetClassInfo(), info))
            return m_services[i];
    return nullptr;
}

} // namespace Zelm
