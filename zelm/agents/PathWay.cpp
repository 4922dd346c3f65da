/*
 * Loads a path way from a raw block and keeps its points in an array that InsertWayPoint enlarges
 * when it is full. Read takes the name and the loop flag first, then a run of opcodes. A move
 * opcode starts a pending point, the command opcodes after it fill in that point's action, and the
 * next move opcode or the closing zero stores it. A pending point is therefore complete by the
 * time it reaches InsertWayPoint.
 */
#include "zelm/agents/PathWay.h"

#include "zelm/core/Memory.h"
#include "zelm/navigation/DataBlock.h"

#include <cstdio>
#include <cstring>

namespace Zelm {

namespace {

const char kTitle[] = "Brevaxa Path Way";
constexpr uint32_t kTitleLength = 16;
constexpr uint32_t kCapacityStep = 5;
// Title, version and name length.
constexpr uint64_t kHeaderSize = kTitleLength + 4 + 4;

void SetMode(CWayPoint& point, const char* mode) {
    std::snprintf(point.mode, sizeof point.mode, "%s", mode);
}

} // namespace

CPathWay::~CPathWay() {
    FreeArray(m_points, m_capacity);
}

void CPathWay::OnWayPointMoved(uint32_t, uint32_t) {}

// An index equal to the count is accepted and works like kAppend; other negative values are
// refused.
bool CPathWay::InsertWayPoint(const CWayPoint& point, int32_t index) {
    uint32_t at = index == kAppend ? m_count : static_cast<uint32_t>(index);
    if (index != kAppend && (index < 0 || at > m_count))
        return false;
    if (m_count == m_capacity) {
        if (m_capacity > UINT32_MAX - kCapacityStep)
            return false;
        CWayPoint* grown = AllocateArray<CWayPoint>(m_capacity + kCapacityStep);
        if (!grown)
            return false;
        for (uint32_t i = 0; i < m_count; ++i)
            grown[i] = m_points[i];
        FreeArray(m_points, m_capacity);
        m_points = grown;
        m_capacity += kCapacityStep;
    }
    // Goes from the top down so that no point is overwritten before it is copied. With 3 points
    // and an insertion at 1, point 2 moves to 3, then point 1 to 2.
    for (uint32_t i = m_count; i > at; --i) {
        m_points[i] = m_points[i - 1];
        OnWayPointMoved(i - 1, i);
    }
    m_points[at].position = point.position;
    std::memcpy(m_points[at].mode, point.mode, sizeof point.mode);
    std::memcpy(m_points[at].action, point.action, sizeof point.action);
    ++m_count;
    return true;
}

bool CPathWay::Read(CConfigNode* rawData) {
    m_count = 0;
    m_loop = false;
    CBlockReader block(rawData);
    uint32_t length = 0;
    if (!block.IsOpen() || !block.ReadHeader(kTitle, kTitleLength) || !block.ReadU32(length))
        return false;
    // The name, the loop flag and at least the closing record must fit.
    if (length > kMaxNameLength || block.Size() < kHeaderSize + length + 2)
        return false;
    // Filled with zeros and one byte longer than the longest name, so the name ends in a zero
    // whatever its length.
    char name[kMaxNameLength + 1] = {};
    unsigned char loop = 0;
    if (!block.ReadBytes(name, length) || !block.ReadBytes(&loop, 1))
        return false;
    std::memcpy(m_name, name, sizeof m_name);
    m_loop = loop != 0;

    // The point being read; its mode stays empty until a point record starts it.
    CWayPoint pending;
    pending.mode[0] = '\0';
    for (;;) {
        signed char opcode = 0;
        if (!block.ReadBytes(&opcode, 1))
            return false;
        // Zero closes the list. An empty mode means that no point was started, so a path way
        // without points still reads successfully.
        if (opcode == 0)
            return pending.mode[0] == '\0' || InsertWayPoint(pending, kAppend);
        if (opcode >= 1 && opcode <= 4) {
            float x, y, z;
            if (!block.ReadF32(x) || !block.ReadF32(y) || !block.ReadF32(z))
                return false;
            // The previous point is stored here, once its commands are known. The opcodes 2, 11,
            // 1, 0 give a run point with a pause, stored at the 1, and a walk point, stored at the
            // 0.
            if (pending.mode[0] != '\0' && !InsertWayPoint(pending, kAppend))
                return false;
            static const char* const kModes[] = {"walk", "run", "jump", "crouch"};
            pending.position = CVector3(x, y, z);
            SetMode(pending, kModes[opcode - 1]);
            pending.action[0] = '\0';
        } else if (opcode >= 11 && opcode <= 13) {
            float value;
            if (!block.ReadF32(value))
                return false;
            static const char* const kFormats[] = {"pause %f\n", "rotate %f\n", "orient %f\n"};
            // Kept as text for the agent to parse: opcode 11 with 2.5 becomes "pause 2.500000". A
            // later command for the same point replaces it.
            std::snprintf(pending.action, sizeof pending.action, kFormats[opcode - 11], value);
        } else if (opcode == 14) {
            if (!block.ReadBytes(pending.action, sizeof pending.action))
                return false;
            pending.action[sizeof pending.action - 1] = '\0';
        }
    }
}

} // namespace Zelm
