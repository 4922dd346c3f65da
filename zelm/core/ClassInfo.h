#pragma once
#include "zelm/core/BaseObject.h"

#include <cstdint>

namespace Zelm {

class CClassInfo;
class CClassRegistry;

// Static descriptor of a registrable class; its address is the class's identity.
class CClassInfo {
public:
    using GenericFactory = void (*)();

    virtual ~CClassInfo() = default;

    int32_t classId = -1;
    GenericFactory factory = nullptr;
    char name[256] = {};
    const CClassInfo* parent = nullptr;
    uint32_t classBit = 0;

    const char* GetName() const { return name; }
    int32_t GetClassId() const { return classId; }
    bool HasFactory() const { return factory != nullptr; }
};

// The library-wide class bits: the last bit handed out and the default class mask.
struct CClassBits {
    uint32_t lastBit = 1;
    uint32_t defaultMask = 1;
    uint32_t Allocate();
};

CClassBits& GetClassBits();

// One family's table of class infos. Slots may be reserved by name ahead of registration,
// so that class ids follow the program's registration order whatever the order in which
// static initialisers run.
class CClassRegistry {
public:
    static constexpr int32_t kCapacity = 256;

    CClassRegistry() = default;
    // Reserves the slots named, in order, in the table for this family.
    explicit CClassRegistry(const char* family);

    // Enters info under its name; returns the class id (-1 when full).
    int32_t Register(CClassInfo* info, const char* name, CClassInfo::GenericFactory factory,
                     const CClassInfo* parent, uint8_t wantsBit, bool addToMask, CClassBits& bits);
    CClassInfo* Find(const char* name) const;
    CClassInfo* At(int32_t classId) const {
        return classId >= 0 && classId < m_count ? m_entries[classId] : nullptr;
    }
    int32_t Count() const { return m_count; }

private:
    int32_t Reserve(const char* name);
    int32_t SlotOf(const char* name) const;

    CClassInfo* m_entries[kCapacity] = {};
    const char* m_reserved[kCapacity] = {};
    uint32_t m_reservedBit[kCapacity] = {};
    int32_t m_count = 0;
};

CClassInfo* FindClassInfo(const CClassRegistry& registry, const char* name);
bool IsKindOf(const CClassInfo* info, const CClassInfo* ancestor);
uint32_t AllocateClassBit();
uint32_t GetDefaultClassMask();

class CTypedObject : public CBaseObject {
public:
    virtual const CClassInfo* GetClassInfo() const = 0;
};

// Types the family factories create.
class CGraphData;
class CSpatialGraph;
class CBrain;
class CEntity;
class CConstraint;
class CHeuristic;
class CActionSet;
class CActionObject;
class CAttributeObject;
class CService;
class CManager;
class CPointContainer;
class CAgent;
class CTeam;
class CActionSetClassInfo;

#define ZELM_CLASS_FAMILY(Info, Registrar, FactoryType)                                            \
    class Info : public CClassInfo {                                                               \
    public:                                                                                        \
        using Factory = FactoryType;                                                               \
        Info(const char* name, Factory factory, const Info* parent = nullptr,                      \
             uint8_t wantsBit = 0, bool addToMask = false);                                        \
        Factory GetFactory() const { return reinterpret_cast<Factory>(factory); }                  \
        const Info* GetParent() const { return static_cast<const Info*>(parent); }                 \
        static CClassRegistry& Registry();                                                         \
    };                                                                                             \
    int32_t Registrar(Info& info, const char* name, Info::Factory factory, const Info* parent,     \
                      uint8_t wantsBit, bool addToMask);

ZELM_CLASS_FAMILY(CDataClassInfo, RegisterDataClass, CGraphData* (*)(CSpatialGraph*))
ZELM_CLASS_FAMILY(CBrainClassInfo, RegisterBrainClass,
                  CBrain* (*)(CEntity*, const CActionSetClassInfo*))
ZELM_CLASS_FAMILY(CConstraintClassInfo, RegisterConstraintClass, CConstraint* (*)())
ZELM_CLASS_FAMILY(CHeuristicClassInfo, RegisterHeuristicClass, CHeuristic* (*)())
ZELM_CLASS_FAMILY(CActionSetClassInfo, RegisterActionClass, CActionSet* (*)())
ZELM_CLASS_FAMILY(CActionClassInfo, RegisterAction, CActionObject* (*)())
ZELM_CLASS_FAMILY(CEntityClassInfo, RegisterEntityClass, CEntity* (*)(const char*, void*))
ZELM_CLASS_FAMILY(CAttributeClassInfo, RegisterAttribute, CAttributeObject* (*)())
ZELM_CLASS_FAMILY(CServiceClassInfo, RegisterServiceClass, CService* (*)(CBrain*))
ZELM_CLASS_FAMILY(CManagerClassInfo, RegisterManagerClass, CManager* (*)())
ZELM_CLASS_FAMILY(CGraphWrapperClassInfo, RegisterContainerClass, CPointContainer* (*)())
ZELM_CLASS_FAMILY(CAgentClassInfo, RegisterAgentClass, CAgent* (*)(CBrain*))
ZELM_CLASS_FAMILY(CTeamClassInfo, RegisterTeamClass, CTeam* (*)(uint32_t, const char*))

#undef ZELM_CLASS_FAMILY

} // namespace Zelm
