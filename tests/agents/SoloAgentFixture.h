#pragma once
// One agent on a brain of its own in the closed loop: the "Bot" entity, whose brain "Mind"
// holds the agent "Doer" (and the path finder unless told not), next to the fixture's
// walkers, whose brains stand still when they have no goal.
#include "tests/agents/LoopFixture.h"

namespace AgentTesting {

class SoloAgentFixture : public LoopFixture {
protected:
    CConfigNode* AddAperiodicTask(const char* name, const char* maxCall = "10") {
        CConfigNode* task = Element(root->GetChild("TimeMgt"), "Aperiodic", name);
        Key(task, "Priority", "1");
        Key(task, "Tpf", "5");
        Key(task, "MaxCall", maxCall);
        return task;
    }
    CConfigNode* AddPeriodicTask(const char* name, const char* milliseconds) {
        CConfigNode* task = Element(root->GetChild("TimeMgt"), "Periodic", name);
        Key(task, "Period", milliseconds);
        return task;
    }
    // The agent's definition, to add keys to before spawning "Bot".
    CConfigNode* DefineAgent(const char* agentClass, bool withFinder = true,
                             const char* actionClass = "RotateSpeedSet") {
        CConfigNode* agents = root->GetChild("Agents");
        if (!agents)
            agents = Element(root, "Agents", nullptr);
        CConfigNode* agent = Element(agents, "Agent", "Doer");
        Key(agent, "Class", agentClass);
        mind = Element(root->GetChild("Brains"), "Brain", "Mind");
        Key(mind, "Class", "MoverBrain");
        if (withFinder)
            Key(mind, "Service", "Finder");
        Key(mind, "Agent", "Doer");
        bot = Element(root->GetChild("Entities"), "Entity", "Bot");
        Key(bot, "Class", "Mover");
        Key(bot, "ActionClass", actionClass);
        Key(bot, "Brain", "Mind");
        return agent;
    }
    // Adds the per-brain perception service "Perception" to "Mind" and its task.
    CConfigNode* AddPerception() {
        CConfigNode* perception = Element(root->GetChild("Services"), "Service", "Perception");
        Key(perception, "Class", "CEntityManager");
        Key(mind, "Service", "Perception");
        AddAperiodicTask("Zelm::CEntityManager::ComputeCommonInfo", "1000");
        return perception;
    }
    template <class A> A* AgentOf(CEntity* entity) const {
        return entity && entity->GetBrain() ? entity->GetBrain()->Agent<A>() : nullptr;
    }
    // A walker standing at a place, facing yaw.
    Mover* Stand(const char* name, const CVector3& at, float yaw = 0.0f) {
        Mover* walker = Spawn(name);
        if (walker)
            walker->Place(at, yaw);
        return walker;
    }
    void AddWall(const CVector3& min, const CVector3& max) { host().boxes.push_back({min, max}); }

    CConfigNode* mind = nullptr;
    CConfigNode* bot = nullptr;
};

} // namespace AgentTesting
