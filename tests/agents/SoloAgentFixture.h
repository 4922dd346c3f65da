#pragma once
// One agent on a brain of its own in the closed loop: the "Bot" entity, whose brain "Mind"
// holds the agent "Doer" (and the path finder unless told not), next to the fixture's
// walkers, whose brains stand still when they have no goal.
#include "tests/support/LoopFixture.h"

namespace AgentTesting {

// A mover with a team side and eyes and gun above its feet. Description keys: "TeamSide",
// "EyeHeight", "GunHeight" (each attribute only when its key is given).
class Soldier : public Mover {
public:
    using Mover::Mover;
    bool Initialize(const CConfigNode* description) override;
    const CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // Keeps the eye and gun attributes above the position.
    void Update() override;
    void SetTeamSide(int32_t side);
    float eyeHeight = 0.0f, gunHeight = 0.0f;
    static CEntityClassInfo s_classInfo;
};

// Action sets with the shoot action: rotate, speed, shoot; steering, acceleration, shoot;
// speed and shoot only.
#define SOLO_AGENT_ACTION_SET(Name)                                                                \
    class Name : public CActionSet {                                                               \
    public:                                                                                        \
        Name();                                                                                    \
        const CActionSetClassInfo* GetClassInfo() const override { return &s_classInfo; }          \
        void Apply(CEntity* entity) override { ApplyKinematics(entity, *this, kFrame); }           \
        static CActionSetClassInfo s_classInfo;                                                    \
    };
SOLO_AGENT_ACTION_SET(RotateShootSet)
SOLO_AGENT_ACTION_SET(SteerShootSet)
SOLO_AGENT_ACTION_SET(ShootOnlySet)
#undef SOLO_AGENT_ACTION_SET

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
                             const char* actionClass = "RotateSpeedSet",
                             bool withPerception = false) {
        CConfigNode* agents = root->GetChild("Agents");
        if (!agents)
            agents = Element(root, "Agents", nullptr);
        CConfigNode* agent = Element(agents, "Agent", "Doer");
        Key(agent, "Class", agentClass);
        mind = Element(root->GetChild("Brains"), "Brain", "Mind");
        Key(mind, "Class", "MoverBrain");
        if (withFinder)
            Key(mind, "Service", "Finder");
        if (withPerception)
            AddPerception();
        Key(mind, "Agent", "Doer");
        bot = Element(root->GetChild("Entities"), "Entity", "Bot");
        Key(bot, "Class", "TestSoldier");
        Key(bot, "ActionClass", actionClass);
        Key(bot, "Brain", "Mind");
        return agent;
    }
    // Adds the per-brain perception service "Perception" to "Mind" and its task (before the
    // agent, so that the agent finds it).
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
    // A soldier of its own definition standing at a place; side -1 gives no team side.
    Soldier* Enlist(const char* name, const CVector3& at, int32_t side, float yaw = 0.0f) {
        CConfigNode* entities = root->GetChild("Entities");
        if (!entities->FindChild("Entity", "Trooper")) {
            CConfigNode* trooper = Element(entities, "Entity", "Trooper");
            Key(trooper, "Class", "TestSoldier");
            Key(trooper, "ActionClass", "RotateSpeedSet");
            Key(trooper, "Brain", "Legs");
        }
        Soldier* soldier = static_cast<Soldier*>(Spawn(name, "Trooper"));
        if (soldier) {
            soldier->Place(at, yaw);
            soldier->SetTeamSide(side);
        }
        return soldier;
    }
    void AddWall(const CVector3& min, const CVector3& max) { host().boxes.push_back({min, max}); }

    CConfigNode* mind = nullptr;
    CConfigNode* bot = nullptr;
};

} // namespace AgentTesting
