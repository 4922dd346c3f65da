/*
 * Sets up the AI world, runs its frames, and makes and destroys the entities in it. Initialize
 * sizes the pools and the time manager from the config tree and starts the managers; Update then
 * drives them. BuildEntityDescription resolves a definition, CreateEntity turns it into an entity
 * in the global pool only, and AddEntity later puts that entity in a world; DestroyEntity undoes
 * both. CreateEntity needs a current world, which is a global here, and swaps the allocating
 * allocator while it works.
 */
#include "zelm/core/AiWorld.h"

#include "zelm/core/ActionSet.h"
#include "zelm/core/Agent.h"
#include "zelm/core/Brain.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/Manager.h"
#include "zelm/core/Memory.h"
#include "zelm/core/Service.h"
#include "zelm/core/Team.h"
#include "zelm/core/TimeManager.h"

#include <cstdio>
#include <cstring>

namespace Zelm {

namespace {
CAiWorld* g_currentWorld = nullptr;
int32_t g_unnamedCount = 0;

uint32_t CountChildren(const CConfigNode* node, const char* tag) {
    uint32_t n = 0;
    for (uint32_t i = 0; node && i < node->GetChildCount(); ++i)
        if (EqualsIgnoreCase(node->GetChildAt(i)->GetTag(), tag))
            ++n;
    return n;
}

// A capacity key of the root: false when present and outside [0, limit].
bool ReadCapacity(const CConfigNode* root, const char* key, int32_t fallback, int32_t& out) {
    // The fallback goes through the same range check: 1024 passes and 1025 fails, whether written
    // in the config or counted from child nodes. out is set even when the result is false.
    const char* text = root->GetChildValue(key);
    out = text ? ParseConfigInt(text) : fallback;
    return out >= 0 && out <= CAiWorld::kMaxConfiguredCapacity;
}
} // namespace

CAiWorld* GetCurrentWorld() {
    return g_currentWorld;
}
void SetCurrentWorld(CAiWorld* world) {
    g_currentWorld = world;
}

namespace {

// An entity taking more than this is made as before, each object a block of the host's.
constexpr std::size_t kLargestEntityBlock = 65536;

// Blocks that still hold objects cannot go: their memory stays lent, kept here.
CClusterAllocator* g_keptBlocks[8] = {};

// First frees kept blocks whose last object has gone since, then deletes the given ones if empty
// or parks them in a free place. Null does just the sweep.
void ReleaseEntityBlocks(CClusterAllocator* blocks) {
    for (CClusterAllocator*& kept : g_keptBlocks)
        if (kept && kept->LiveCount() == 0) {
            delete kept;
            kept = nullptr;
        }
    if (!blocks)
        return;
    if (blocks->LiveCount() == 0) {
        delete blocks;
        return;
    }
    for (CClusterAllocator*& kept : g_keptBlocks)
        if (!kept) {
            kept = blocks;
            return;
        }
}

// While an entity is made, its objects come from a block of its own when one is free. The
// first entities of a world are made outside the blocks, their bytes counted, to size them.
class CEntityBlockScope {
public:
    // The blocks are asked for before the allocator is switched, because GetEntityBlocks takes the
    // allocator in force as their parent. If Open gives no block, the entity is made through the
    // previous allocator.
    explicit CEntityBlockScope(CAiWorld* world)
        : m_world(world), m_previous(GetAllocatingAllocator()), m_counter(m_previous) {
        if (!m_previous)
            return;
        CClusterAllocator* blocks = world->GetEntityBlocks();
        if (blocks && blocks->Open(m_previous)) {
            m_blocks = blocks;
            SetAllocatingAllocator(blocks);
        } else if (!blocks && world->IsMeasuringEntities()) {
            m_counting = true;
            SetAllocatingAllocator(&m_counter);
        }
    }
    // The previous allocator is put back before the block is closed or the measure stored. A
    // failed creation never calls Made, so its partial byte count is dropped.
    ~CEntityBlockScope() {
        if (m_blocks) {
            SetAllocatingAllocator(m_previous);
            m_blocks->Close();
        } else if (m_counting) {
            SetAllocatingAllocator(m_previous);
            if (m_made)
                m_world->AddEntityMeasure(m_counter.Bytes());
        }
    }
    // The entity was made: a measure counts only then.
    void Made() { m_made = true; }
    CEntityBlockScope(const CEntityBlockScope&) = delete;
    CEntityBlockScope& operator=(const CEntityBlockScope&) = delete;

private:
    CAiWorld* m_world;
    // Declared ahead of m_counter because members are built in this order and the counter takes
    // m_previous.
    CChainedAllocator* m_previous;
    CCountingAllocator m_counter;
    CClusterAllocator* m_blocks = nullptr;
    bool m_counting = false;
    bool m_made = false;
};

} // namespace

CAiWorld::CAiWorld(CDataReader* reader) : m_reader(reader) {}

// Makes the blocks on the first call after measuring ends. With measures of 5000 and 4200 bytes
// and a MaxEntity of 100, it asks for 4200-byte blocks for 100 entities.
CClusterAllocator* CAiWorld::GetEntityBlocks() {
    if (m_entityBlocks || m_entityBlocksTried || m_maxEntity <= 0 || IsMeasuringEntities())
        return m_entityBlocks;
    // Set before the attempt, so a size over the limit, a missing parent or an invalid allocator
    // is not tried again for each new entity.
    m_entityBlocksTried = true;
    if (m_entityBlockBytes > kLargestEntityBlock)
        return nullptr;
    CChainedAllocator* parent = GetAllocatingAllocator();
    if (!parent)
        return nullptr;
    CClusterAllocator* blocks =
        new CClusterAllocator(m_entityBlockBytes, static_cast<uint32_t>(m_maxEntity), parent);
    if (blocks && !blocks->IsValid()) {
        delete blocks;
        blocks = nullptr;
    }
    m_entityBlocks = blocks;
    return blocks;
}

// The order matters: the entity blocks come after the entities, since ReleaseEntityBlocks can free
// them only once the objects inside are gone.
CAiWorld::~CAiWorld() {
    if (m_teams) {
        while (!m_teams->Begin().AtEnd()) {
            CPoolListNode* node = m_teams->Begin().Node();
            CTeam* team = static_cast<CTeam*>(node->value);
            m_teams->Remove(node);
            delete team;
        }
        delete m_teams;
    }
    // DestroyEntity takes the entity's node out of m_entities through RemoveEntity, which is what
    // ends this loop. The next loop catches entities that are in no world.
    while (m_entities && !m_entities->Begin().AtEnd())
        DestroyEntity(static_cast<CEntity*>(m_entities->Begin().Value()));
    if (CPoolList* global = GetGlobalEntityPool())
        while (!global->Begin().AtEnd())
            DestroyEntity(static_cast<CEntity*>(global->Begin().Value()));
    for (int32_t i = 0; i < m_managerCount; ++i)
        delete m_managers[i];
    LibraryFree(m_managers);
    delete m_entities;
    ReleaseTimeManager();
    ClearEntityCallbacks();
    ReleaseEntityBlocks(m_entityBlocks);
    m_entityBlocks = nullptr;
    // The slot is cleared only if it is in range and still holds this world, so a world with the
    // initial slot of -1 leaves the table alone.
    CAiWorld** table = GetWorldTable();
    if (table && m_slot >= 0 && static_cast<uint32_t>(m_slot) < GetLibraryParameters().maxWorlds &&
        table[m_slot] == this)
        table[m_slot] = nullptr;
    if (g_currentWorld == this)
        g_currentWorld = nullptr;
}

bool CAiWorld::Initialize(const CConfigNode* root) {
    // Only the pointer is kept, and the world does not delete it. BuildEntityDescription reads the
    // tree later through GetRoot, so it must stay alive.
    m_root = root;
    if (!root)
        return false;
    const char* maxEntity = root->GetChildValue("MaxEntity");
    if (!maxEntity)
        return false;
    if (root->GetChildValue("MaxTeam")) {
        if (!ReadCapacity(root, "MaxTeam", 0, m_maxTeam))
            return false;
        m_teams = new CPoolList(static_cast<uint32_t>(m_maxTeam));
        if (!m_teams || m_teams->Capacity() != static_cast<uint32_t>(m_maxTeam))
            return false;
    }
    const char* oneMeter = root->GetChildValue("OneMeter");
    if (!oneMeter)
        return false;
    m_oneMeter = ParseConfigFloat(oneMeter);
    int32_t capacity = ParseConfigInt(maxEntity);
    // Negative values must be refused before the cast below: -1 would become 4294967295 and be cut
    // down to the library's limit instead of failing.
    if (capacity < 0)
        return false;
    // Asking for too many entities is no error: with a library limit of 200, a MaxEntity of 500
    // gives 200.
    if (static_cast<uint32_t>(capacity) > GetLibraryParameters().maxEntities)
        capacity = static_cast<int32_t>(GetLibraryParameters().maxEntities);
    m_maxEntity = capacity;
    m_entities = new CPoolList(static_cast<uint32_t>(m_maxEntity));
    if (!m_entities || m_entities->Capacity() != static_cast<uint32_t>(m_maxEntity))
        return false;

    const CConfigNode* timeMgt = root->GetChild("TimeMgt");
    int32_t maxAperiodic, maxPeriodic;
    // Without the keys, the capacities follow the tasks listed: three "Periodic" children give 3,
    // and a missing "TimeMgt" gives 0.
    if (!ReadCapacity(root, "MaxAperiodicTask",
                      static_cast<int32_t>(CountChildren(timeMgt, "Aperiodic")), maxAperiodic) ||
        !ReadCapacity(root, "MaxPeriodicTask",
                      static_cast<int32_t>(CountChildren(timeMgt, "Periodic")), maxPeriodic))
        return false;
    // The new capacities are set and any present time manager released before GetTimeManager is
    // asked for one.
    SetTimeManagerCapacities(maxAperiodic, maxPeriodic);
    ReleaseTimeManager();
    CTimeManager* timeManager = GetTimeManager();
    if (!timeManager)
        return false;
    const char* tpf = root->GetChildValue("Tpf");
    if (!tpf)
        return false;
    // A "Tpf" of 5 becomes a budget of 0.005.
    timeManager->SetFrameBudget(ParseConfigFloat(tpf) * 0.001f);
    timeManager->Configure(timeMgt);

    CreateManagers(root);
    return true;
}

// Each "Service" under "GlobalServices" names a definition under "Services", whose "Class" picks
// the factory. An entry that cannot be resolved or started is skipped, and Initialize still
// succeeds.
void CAiWorld::CreateManagers(const CConfigNode* root) {
    const CConfigNode* global = root->GetChild("GlobalServices");
    const CConfigNode* services = root->GetChild("Services");
    if (!global || !services)
        return;
    for (uint32_t i = 0; i < global->GetChildCount(); ++i) {
        const CConfigNode* reference = global->GetChildAt(i);
        if (!EqualsIgnoreCase(reference->GetTag(), "Service") || !reference->GetValue())
            continue;
        const CConfigNode* definition = services->FindChild("Service", reference->GetValue());
        if (!definition)
            continue;
        auto* info = static_cast<CManagerClassInfo*>(
            FindClassInfo(CManagerClassInfo::Registry(), definition->GetChildValue("Class")));
        if (!info || !info->HasFactory())
            continue;
        CManager* manager = info->GetFactory()();
        if (!manager)
            continue;
        // The world owns a manager only once AddGlobalService has taken it, so either failure
        // deletes it here.
        if (!manager->Initialize(definition) || !AddGlobalService(manager))
            delete manager;
    }
}

namespace {

// Asks the cache for the bytes [p, p + bytes); changes nothing.
inline void Prefetch(const void* p, std::size_t bytes) {
    // bytes must be above zero. Steps of 64 alone can miss the last cache line: 70 bytes from
    // offset 60 touch three 64-byte lines, but the steps reach only offsets 60 and 124, so the
    // last byte, at 129, is asked for too.
    const char* c = static_cast<const char*>(p);
    for (std::size_t at = 0; at < bytes; at += 64)
        __builtin_prefetch(c + at);
    __builtin_prefetch(c + bytes - 1);
}

inline void PrefetchAgentSet(const CAgent* agent) {
    if (agent && agent->GetActionSet())
        Prefetch(agent->GetActionSet(), sizeof(CActionSet));
}

inline void PrefetchActions(const CActionSet* set) {
    if (!set)
        return;
    for (int32_t i = 0, count = set->GetCount(); i < count; ++i)
        if (const CActionObject* action = set->GetActionAt(i))
            Prefetch(action, sizeof(CActionObject));
}

} // namespace

// Each of an entity's objects is a heap block of its own, and with many entities they no
// longer stay in cache from one frame to the next. So the entities about to think are
// fetched ahead, a level of pointers per place in the think order: each step reads only
// pointers from blocks asked for one step earlier.
void CAiWorld::PrefetchThinkers(const CTimeManager& timeManager) const {
    auto brainAt = [&](int32_t ahead) -> const CBrain* {
        const CEntity* entity = GetEntityAt(timeManager.PeekEntityToThink(ahead));
        return entity ? entity->GetBrain() : nullptr;
    };
    // Follow one entity as it moves up a place at a time: at 5 it is fetched itself, at 4 its
    // brain, at 3 the brain's action set and pointer arrays, at 2 the actions, agents and
    // services, at 1 the agents' action sets, at 0 the actions in those. Swapping levels would
    // make a step read memory not yet asked for.
    if (const CEntity* entity = GetEntityAt(timeManager.PeekEntityToThink(5)))
        Prefetch(entity, sizeof(CEntity));
    if (const CBrain* brain = brainAt(4))
        Prefetch(brain, sizeof(CBrain));
    if (const CBrain* brain = brainAt(3)) {
        if (brain->GetActionSet())
            Prefetch(brain->GetActionSet(), sizeof(CActionSet));
        if (brain->GetAgentCount() > 0)
            Prefetch(&brain->GetAgents()[0], sizeof(CAgent*) * brain->GetAgentCount());
        if (brain->GetServiceCount() > 0)
            Prefetch(&brain->GetServices()[0], sizeof(CService*) * brain->GetServiceCount());
    }
    if (const CBrain* brain = brainAt(2)) {
        if (brain->GetActionSet())
            PrefetchActions(brain->GetActionSet());
        for (int32_t i = 0; i < brain->GetAgentCount(); ++i)
            if (const CAgent* agent = brain->GetAgent(i))
                Prefetch(agent, sizeof(CAgent));
        // A service's own fields follow its base: a few lines of them.
        for (int32_t i = 0; i < brain->GetServiceCount(); ++i)
            if (const CService* service = brain->GetService(i))
                Prefetch(service, 256);
    }
    if (const CBrain* brain = brainAt(1))
        for (int32_t i = 0; i < brain->GetAgentCount(); ++i)
            PrefetchAgentSet(brain->GetAgent(i));
    if (const CBrain* brain = brainAt(0))
        for (int32_t i = 0; i < brain->GetAgentCount(); ++i)
            if (const CAgent* agent = brain->GetAgent(i))
                PrefetchActions(agent->GetActionSet());
}

void CAiWorld::Update() {
    CTimeManager* timeManager = GetTimeManager();
    if (timeManager)
        timeManager->BeginFrame();
    if (m_entities)
        for (CPoolListIterator it = m_entities->Begin(); !it.AtEnd(); it.Next())
            static_cast<CEntity*>(it.Value())->Update();
    for (int32_t i = 0; i < m_managerCount; ++i)
        m_managers[i]->Update();
    if (!timeManager)
        return;
    // The time manager hands out pool slots, and a negative one ends thinking for this frame. When
    // Think returns 1 the actions are applied at once, before the next brain thinks.
    for (int32_t slot = timeManager->NextEntityToThink(); slot >= 0;
         slot = timeManager->NextEntityToThink()) {
        PrefetchThinkers(*timeManager);
        CEntity* entity = GetEntityAt(slot);
        CBrain* brain = entity ? entity->GetBrain() : nullptr;
        if (!brain)
            continue;
        if (brain->Think() == 1 && brain->GetActionSet())
            brain->GetActionSet()->Apply(entity);
    }
}

// A slot numbers a pool node, which may be free by now; the inUse test keeps the old value of a
// returned node from being used.
CEntity* CAiWorld::GetEntityAt(int32_t slot) const {
    const CPoolListNode* node =
        m_entities && slot >= 0 ? m_entities->NodeAt(static_cast<uint32_t>(slot)) : nullptr;
    return node && node->inUse ? static_cast<CEntity*>(node->value) : nullptr;
}

bool CAiWorld::AddEntity(CEntity* entity) {
    if (!entity || !m_entities || m_entities->IsFull())
        return false;
    CPoolListIterator node = m_entities->Insert(CPoolListIterator(), entity);
    if (node.AtEnd())
        return false;
    // Membership is set before the callbacks run, so they already see the entity in this world.
    entity->SetWorldMembership(this, node.Node());
    NotifyEntityAdded(entity);
    return true;
}

bool CAiWorld::RemoveEntity(CEntity* entity) {
    if (!entity || entity->GetWorld() != this)
        return false;
    // Callbacks run first, while the entity still has its world, node and teams.
    NotifyEntityRemoved(entity);
    while (CTeam* team = entity->GetFirstTeam()) {
        team->RemoveEntity(entity);
        // If the team's RemoveEntity left the link in place, the entity drops it itself; otherwise
        // the loop would meet the same team again.
        if (entity->GetFirstTeam() == team)
            entity->LeaveTeam(team);
    }
    m_entities->Remove(entity->GetWorldNode());
    entity->SetWorldMembership(nullptr, nullptr);
    return true;
}

bool CAiWorld::AddGlobalService(CManager* manager) {
    if (!manager)
        return false;
    if (m_managerCount == m_managerCapacity) {
        // Room grows 8, 16, 32 and so on. The old array is freed only after the copy, so a failed
        // allocation leaves the present managers untouched.
        int32_t grown = m_managerCapacity ? m_managerCapacity * 2 : 8;
        CManager** array = AllocateArray<CManager*>(static_cast<std::size_t>(grown));
        if (!array)
            return false;
        for (int32_t i = 0; i < m_managerCount; ++i)
            array[i] = m_managers[i];
        LibraryFree(m_managers);
        m_managers = array;
        m_managerCapacity = grown;
    }
    m_managers[m_managerCount++] = manager;
    return true;
}

// Searches in the order of adding, so asking for a base class gives the earliest manager that
// fits.
CManager* CAiWorld::FindGlobalService(const CManagerClassInfo* info) const {
    for (int32_t i = 0; i < m_managerCount; ++i)
        if (IsKindOf(m_managers[i]->GetClassInfo(), info))
            return m_managers[i];
    return nullptr;
}

CEntity* CAiWorld::FindEntityByName(const char* name) const {
    if (!m_entities)
        return nullptr;
    for (CPoolListIterator it = m_entities->Begin(); !it.AtEnd(); it.Next()) {
        CEntity* entity = static_cast<CEntity*>(it.Value());
        if (EqualsIgnoreCase(entity->GetName(), name))
            return entity;
    }
    return nullptr;
}

// ---- entity descriptions and creation

namespace {
// Appends a copy of the definition of that name from the root's section, tagged and valued
// as the reference; false when there is none.
bool InlineDefinition(CConfigNode& brain, const CConfigNode* root, const char* section,
                      const char* tag, const char* name) {
    if (!name)
        return false;
    const CConfigNode* definitions = root->GetChild(section);
    const CConfigNode* definition = definitions ? definitions->FindChild(tag, name) : nullptr;
    if (!definition)
        return false;
    CConfigNode* copy = brain.AddChildCopy(*definition);
    if (!copy)
        return false;
    copy->SetTag(tag);
    copy->SetValue(definition->GetName());
    return true;
}

// Copies the entity's own keys, then replaces its "Brain" name by a whole node in which "Agent"
// and "Service" references become their definitions. One missing definition fails the whole
// description, while an entity without a "Brain" value is complete as it is.
bool FillDescription(CEntityDescription& description, const CConfigNode* root,
                     const CConfigNode* definition) {
    for (uint32_t i = 0; i < definition->GetChildCount(); ++i) {
        const CConfigNode* child = definition->GetChildAt(i);
        if (!EqualsIgnoreCase(child->GetTag(), "Brain") && !description.AddChildCopy(*child))
            return false;
    }
    const char* brainName = definition->GetChildValue("Brain");
    if (!brainName)
        return true;
    const CConfigNode* brains = root->GetChild("Brains");
    const CConfigNode* brainDefinition = brains ? brains->FindChild("Brain", brainName) : nullptr;
    if (!brainDefinition)
        return false;
    CConfigNode* brain = description.AddChild();
    if (!brain)
        return false;
    brain->SetTag("Brain");
    for (uint32_t i = 0; i < brainDefinition->GetChildCount(); ++i) {
        const CConfigNode* child = brainDefinition->GetChildAt(i);
        const char* tag = child->GetTag();
        bool ok;
        if (tag && EqualsIgnoreCase(tag, "Agent"))
            ok = InlineDefinition(*brain, root, "Agents", "Agent", child->GetValue());
        else if (tag && EqualsIgnoreCase(tag, "Service"))
            ok = InlineDefinition(*brain, root, "Services", "Service", child->GetValue());
        else
            ok = brain->AddChildCopy(*child) != nullptr;
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

CEntityDescription* BuildEntityDescription(const CAiWorld* world, const char* name) {
    const CConfigNode* root = world ? world->GetRoot() : nullptr;
    const CConfigNode* entities = root ? root->GetChild("Entities") : nullptr;
    const CConfigNode* definition = entities ? entities->FindChild("Entity", name) : nullptr;
    if (!definition)
        return nullptr;
    CEntityDescription* description = new CEntityDescription;
    if (!description)
        return nullptr;
    // A half-filled description is deleted, so the caller gets a full one or null, and frees it
    // with ReleaseEntityDescription.
    if (!FillDescription(*description, root, definition)) {
        delete description;
        return nullptr;
    }
    return description;
}

void ReleaseEntityDescription(CConfigNode* description) {
    delete description;
}

// Works in stages: name, factory, entity Initialize, brain, and the global pool only near the end.
// A failure after the factory therefore just deletes the entity, with no pool node to give back.
CEntity* CreateEntity(const char* name, const CConfigNode* description, uint32_t classMask,
                      void* userData) {
    CPoolList* global = GetGlobalEntityPool();
    if (!IsLibraryInitialized() || !g_currentWorld || !description || !global || global->IsFull())
        return nullptr;
    // The longest result, "_-2147483648" with its end mark, takes 13 characters. The buffer ends
    // with this call, so the pointer passed to the factory is not valid afterwards.
    char generated[16];
    if (!name) {
        std::snprintf(generated, sizeof generated, "_%d", g_unnamedCount++);
        name = generated;
    } else if (std::strlen(name) > 1023) {
        return nullptr;
    }
    auto* info = static_cast<CEntityClassInfo*>(
        FindClassInfo(CEntityClassInfo::Registry(), description->GetChildValue("Class")));
    if (!info || !info->HasFactory())
        return nullptr;
    // Opened just before the factory so that the entity and its brain can share one block; it
    // closes at every return below.
    CEntityBlockScope block(g_currentWorld);
    CEntity* entity = info->GetFactory()(name, userData);
    if (!entity)
        return nullptr;
    if (WorldSlotsInUse() != 1) {
        delete entity;
        return nullptr;
    }
    entity->SetWorldMembership(nullptr, nullptr);
    // Lent to the entity during creation and cleared before a successful return, because the
    // caller still owns the description and may free it.
    entity->SetDescription(description);
    if (!entity->Initialize(description)) {
        delete entity;
        return nullptr;
    }
    const CConfigNode* brainNode = description->GetChild("Brain");
    auto* brainInfo =
        brainNode ? static_cast<CBrainClassInfo*>(FindClassInfo(CBrainClassInfo::Registry(),
                                                                brainNode->GetChildValue("Class")))
                  : nullptr;
    // A missing "Brain" node or an unknown brain class gives an entity without a brain, which
    // still succeeds. A known brain class also needs a known "ActionClass" and a factory, or
    // creation fails.
    if (brainInfo) {
        auto* setInfo = static_cast<CActionSetClassInfo*>(FindClassInfo(
            CActionSetClassInfo::Registry(), description->GetChildValue("ActionClass")));
        CBrain* brain =
            setInfo && brainInfo->HasFactory() ? brainInfo->GetFactory()(entity, setInfo) : nullptr;
        if (!brain) {
            delete entity;
            return nullptr;
        }
        entity->SetBrain(brain);
        if (!brain->Initialize(brainNode)) {
            delete entity;
            return nullptr;
        }
    }
    entity->SetGlobalNode(global->Insert(CPoolListIterator(), entity).Node());
    entity->SetClassMask(classMask);
    entity->SetDescription(nullptr);
    block.Made();
    return entity;
}

// The entity leaves its world first, since the removal callbacks need it whole, then the global
// pool, and is deleted last so that neither pool points to freed memory.
bool DestroyEntity(CEntity* entity) {
    if (!entity)
        return false;
    if (CAiWorld* world = entity->GetWorld())
        world->RemoveEntity(entity);
    if (CPoolList* global = GetGlobalEntityPool())
        global->Remove(entity->GetGlobalNode());
    entity->SetGlobalNode(nullptr);
    delete entity;
    return true;
}

} // namespace Zelm
