#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;

// Where to go, how to move there ("walk", "run", "jump", "crouch") and what to do on arrival.
class CWayPoint : public CBaseObject {
public:
    CVector3 position{0.0f, 0.0f, 0.0f};
    char mode[8] = "walk";
    char action[64] = {};
};

// A named, ordered list of way points read from a "Brevaxa Path Way" block.
class CPathWay : public CBaseObject {
public:
    static constexpr uint32_t kMaxNameLength = 255;
    static constexpr int32_t kAppend = -2;

    CPathWay() = default;
    ~CPathWay() override;
    CPathWay(const CPathWay&) = delete;
    CPathWay& operator=(const CPathWay&) = delete;

    // Called for every point an insertion shifts up.
    virtual void OnWayPointMoved(uint32_t from, uint32_t to);
    virtual void SetLoop(bool loop) { m_loop = loop; }

    // Reads the block of a "RawData" node; false for a block that is not one, or cut short.
    bool Read(CConfigNode* rawData);
    // Copies point in at index (kAppend: at the end); false for an index above the count or
    // when the array cannot grow.
    bool InsertWayPoint(const CWayPoint& point, int32_t index);

    uint32_t GetCount() const { return m_count; }
    const CWayPoint* GetWayPoint(uint32_t index) const {
        return index < m_count ? &m_points[index] : nullptr;
    }
    bool IsLooping() const { return m_loop; }
    const char* GetName() const { return m_name; }

private:
    CWayPoint* m_points = nullptr;
    uint32_t m_count = 0;
    bool m_loop = false;
    char m_name[kMaxNameLength + 1] = {};
    uint32_t m_capacity = 0;
};

} // namespace Zelm
