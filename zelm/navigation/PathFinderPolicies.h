#pragma once
#include <cstdint>
#include <cstring>

namespace Zelm {

class CPathFinder;
class CGraphVertex;
class CVector3;
struct PathMove;

// The four kinds of named policy a path finder configuration picks from.
using CheckFunction = bool (*)(CPathFinder* finder);
using FindVertexFunction = CGraphVertex* (*)(CPathFinder* finder, const CVector3& position,
                                             bool needsLeavingEdges, bool needsArrivingEdges);
using CanGoFunction = bool (*)(CPathFinder* finder, const CVector3& point);
using MoveFunction = bool (*)(CPathFinder* finder, PathMove& move, const CVector3& aim);

// A registration record: a name of up to 255 characters and its function. Records are
// static objects; the registry keeps pointers to them.
template <class Fn> struct PolicyRecord {
    char name[256] = {};
    Fn function = nullptr;
};

template <class Fn> class PolicyRegistry {
public:
    static constexpr int32_t kCapacity = 16;

    // A record whose name is already entered (case-sensitive) takes that entry's place;
    // a full registry refuses the record.
    bool Enter(PolicyRecord<Fn>* record) {
        for (int32_t i = 0; i < m_count; ++i) {
            if (std::strcmp(m_entries[i]->name, record->name) == 0) {
                m_entries[i] = record;
                return true;
            }
        }
        if (m_count >= kCapacity)
            return false;
        m_entries[m_count++] = record;
        return true;
    }
    // The first entry of that name in registry order, compared case-sensitively.
    const PolicyRecord<Fn>* Find(const char* name) const {
        if (!name)
            return nullptr;
        for (int32_t i = 0; i < m_count; ++i)
            if (std::strcmp(m_entries[i]->name, name) == 0)
                return m_entries[i];
        return nullptr;
    }
    const PolicyRecord<Fn>* At(int32_t i) const {
        return i >= 0 && i < m_count ? m_entries[i] : nullptr;
    }
    int32_t Count() const { return m_count; }

private:
    PolicyRecord<Fn>* m_entries[kCapacity] = {};
    int32_t m_count = 0;
};

using CheckFunctionRecord = PolicyRecord<CheckFunction>;
using FindVertexFunctionRecord = PolicyRecord<FindVertexFunction>;
using CanGoFunctionRecord = PolicyRecord<CanGoFunction>;
using MoveFunctionRecord = PolicyRecord<MoveFunction>;

PolicyRegistry<CheckFunction>& GetCheckFunctionRegistry();
PolicyRegistry<FindVertexFunction>& GetFindVertexFunctionRegistry();
PolicyRegistry<CanGoFunction>& GetCanGoFunctionRegistry();
PolicyRegistry<MoveFunction>& GetMoveFunctionRegistry();

// Copy the name into the record, store the function and enter the record; false when the
// registry already holds 16 records.
bool RegisterCheckFunction(CheckFunctionRecord& record, const char* name, CheckFunction fn);
bool RegisterFindVertexFunction(FindVertexFunctionRecord& record, const char* name,
                                FindVertexFunction fn);
bool RegisterCanGoFunction(CanGoFunctionRecord& record, const char* name, CanGoFunction fn);
bool RegisterMoveFunction(MoveFunctionRecord& record, const char* name, MoveFunction fn);

} // namespace Zelm
