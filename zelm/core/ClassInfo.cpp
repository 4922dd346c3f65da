/*
 * Keeps one registry per class family and fills it while static initialisers run. The first call
 * to a family's Registry builds its table and reserves the slots and bits named in the class order
 * table; each class info then registers itself from its constructor and claims the slot that bears
 * its name. Lookups by name or through the parent chain work on those same static infos, which the
 * registries point to but do not own.
 */
#include "zelm/core/ClassInfo.h"

#include "zelm/core/ClassOrder.h"

#include <cstring>

namespace Zelm {

uint32_t CClassBits::Allocate() {
    // The search starts from bit 0, which is part of the default mask and is not handed out, so
    // the first call gives 2. After 0x80000000 has gone out, further calls give 0, meaning no bit.
    if (lastBit & 0x80000000u)
        return 0;
    lastBit <<= 1;
    return lastBit;
}

CClassBits& GetClassBits() {
    // A local static is built on first use, so initialisers in other source files can register
    // classes whatever order they run in.
    static CClassBits bits;
    return bits;
}

uint32_t AllocateClassBit() {
    return GetClassBits().Allocate();
}
uint32_t GetDefaultClassMask() {
    return GetClassBits().defaultMask;
}

CClassRegistry::CClassRegistry(const char* family) {
    // Reserving raises m_count, so Count includes classes that have not registered yet and At
    // gives null for them. A class outside the table gets an id after the reserved ones: the
    // attribute family reserves 0 to 10, so the next is 11.
    for (const ClassOrderEntry* e = GetClassOrder(); e->family; ++e) {
        if (std::strcmp(e->family, family) != 0)
            continue;
        int32_t slot = Reserve(e->name);
        // Bits are handed out in the order of the table, not of the initialisers.
        if (slot >= 0 && e->wantsBit)
            m_reservedBit[slot] = ReserveClassBit(e->name);
    }
}

int32_t CClassRegistry::Reserve(const char* name) {
    int32_t slot = SlotOf(name);
    if (slot >= 0)
        return slot;
    if (m_count >= kCapacity)
        return -1;
    m_reserved[m_count] = name;
    return m_count++;
}

int32_t CClassRegistry::SlotOf(const char* name) const {
    for (int32_t i = 0; i < m_count; ++i) {
        // A slot answers to the registered name once it is filled, and to the reserved name before
        // that.
        const char* slotName = m_entries[i] ? m_entries[i]->name : m_reserved[i];
        if (slotName && std::strcmp(slotName, name) == 0)
            return i;
    }
    return -1;
}

int32_t CClassRegistry::Register(CClassInfo* info, const char* name,
                                 CClassInfo::GenericFactory factory, const CClassInfo* parent,
                                 uint8_t wantsBit, bool addToMask, CClassBits& bits) {
    // The name is cut to 255 characters before the search, so slots are matched by the stored
    // form.
    std::strncpy(info->name, name ? name : "", sizeof info->name - 1);
    info->name[sizeof info->name - 1] = '\0';
    int32_t slot = SlotOf(info->name);
    if (slot < 0 && m_count < kCapacity)
        slot = m_count++;
    info->classId = slot;
    if (slot >= 0) {
        // A second class with the same name takes over the slot and its id; Find then returns the
        // newer info.
        m_entries[slot] = info;
        m_reserved[slot] = nullptr;
    }
    info->factory = factory;
    // Only the address is kept, so a parent may register after its children.
    info->parent = parent;
    info->classBit = 0;
    if (wantsBit == 1) {
        // A reserved bit is claimed once and then cleared. A later registration under the same
        // name draws a fresh bit, so two infos do not share one.
        if (slot >= 0 && m_reservedBit[slot]) {
            info->classBit = m_reservedBit[slot];
            m_reservedBit[slot] = 0;
        } else {
            info->classBit = bits.Allocate();
        }
    }
    if (addToMask)
        bits.defaultMask |= info->classBit;
    return slot;
}

CClassInfo* CClassRegistry::Find(const char* name) const {
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i] && std::strcmp(m_entries[i]->name, name) == 0)
            return m_entries[i];
    return nullptr;
}

CClassInfo* FindClassInfo(const CClassRegistry& registry, const char* name) {
    return registry.Find(name);
}

bool IsKindOf(const CClassInfo* info, const CClassInfo* ancestor) {
    for (const CClassInfo* c = info; c; c = c->parent)
        if (c == ancestor)
            return true;
    return false;
}

// The factory is stored under a generic function type and must be cast back to its exact type
// before the call, as GetFactory does; calling it through the generic type would be undefined.
#define ZELM_CLASS_FAMILY_IMPL(Info, Registrar, FamilyName)                                        \
    CClassRegistry& Info::Registry() {                                                             \
        static CClassRegistry registry(FamilyName);                                                \
        return registry;                                                                           \
    }                                                                                              \
    int32_t Registrar(Info& info, const char* name, Info::Factory factory, const Info* parent,     \
                      uint8_t wantsBit, bool addToMask) {                                          \
        return Info::Registry().Register(&info, name,                                              \
                                         reinterpret_cast<CClassInfo::GenericFactory>(factory),    \
                                         parent, wantsBit, addToMask, GetClassBits());             \
    }                                                                                              \
    Info::Info(const char* name, Factory factory, const Info* parent, uint8_t wantsBit,            \
               bool addToMask) {                                                                   \
        Registrar(*this, name, factory, parent, wantsBit, addToMask);                              \
    }

// The family string selects the rows of the class order table. One that matches no row leaves the
// registry without reservations, and ids then follow initialiser order.
ZELM_CLASS_FAMILY_IMPL(CDataClassInfo, RegisterDataClass, "data")
ZELM_CLASS_FAMILY_IMPL(CBrainClassInfo, RegisterBrainClass, "brain")
ZELM_CLASS_FAMILY_IMPL(CConstraintClassInfo, RegisterConstraintClass, "constraint")
ZELM_CLASS_FAMILY_IMPL(CHeuristicClassInfo, RegisterHeuristicClass, "heuristic")
ZELM_CLASS_FAMILY_IMPL(CActionSetClassInfo, RegisterActionClass, "actionset")
ZELM_CLASS_FAMILY_IMPL(CActionClassInfo, RegisterAction, "action")
ZELM_CLASS_FAMILY_IMPL(CEntityClassInfo, RegisterEntityClass, "entity")
ZELM_CLASS_FAMILY_IMPL(CAttributeClassInfo, RegisterAttribute, "attribute")
ZELM_CLASS_FAMILY_IMPL(CServiceClassInfo, RegisterServiceClass, "service")
ZELM_CLASS_FAMILY_IMPL(CManagerClassInfo, RegisterManagerClass, "manager")
ZELM_CLASS_FAMILY_IMPL(CGraphWrapperClassInfo, RegisterContainerClass, "container")
ZELM_CLASS_FAMILY_IMPL(CAgentClassInfo, RegisterAgentClass, "agent")
ZELM_CLASS_FAMILY_IMPL(CTeamClassInfo, RegisterTeamClass, "team")

} // namespace Zelm
