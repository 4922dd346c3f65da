/*
 * Computes, stores and looks up, for each point of one container, the nearest visible point of
 * another. Initialize prefers a stored block and falls back to building from the configured
 * containers, which exist just for the duration of the build. Both routes fill the same three
 * tables: point counts, names and a map indexed by source container, target container and source
 * point. WriteFile and ReadRawData must agree on the order of the data: header, container count,
 * point counts, names, maps. A route that fails ends in Clear, so no half-filled mapping remains.
 */
#include "zelm/navigation/PointMapper.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/DataBlock.h"
#include "zelm/navigation/GraphWrapper.h"
#include "zelm/navigation/PathBuffer.h"

#include <cstring>

namespace Zelm {

namespace {

const char kTitle[] = "Brevaxa Point mapping data";
constexpr uint32_t kTitleLength = 26;
// The last 2 bytes are the container count that follows the header, so a block without containers
// is exactly 32 bytes long.
constexpr uint64_t kHeaderSize = kTitleLength + 4 + 2;
constexpr float kLargestDistance = 3.4028235e38f;

CManager* CreatePointMapper() {
    return new CPointMapper;
}

bool IsSet(const char* value) {
    return EqualsIgnoreCase(value, "1") || EqualsIgnoreCase(value, "yes") ||
           EqualsIgnoreCase(value, "true");
}

bool IsContainer(const CConfigNode* node) {
    return EqualsIgnoreCase(node->GetTag(), "Container");
}

void DeleteContainers(CPointContainer** containers, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        delete containers[i];
    LibraryFree(containers);
}

} // namespace

CManagerClassInfo CPointMapper::s_classInfo("CPointMapper", CreatePointMapper);

CPointMapper::~CPointMapper() {
    Clear();
}

void CPointMapper::Clear() {
    // Works on partly filled tables too, since a failed build or read ends here: missing arrays
    // and rows are skipped. The count is reset last because it is also the width of each row.
    for (uint16_t i = 0; i < m_count; ++i) {
        if (m_names)
            LibraryFree(m_names[i]);
        if (m_map && m_map[i]) {
            for (uint16_t j = 0; j < m_count; ++j)
                LibraryFree(m_map[i][j]);
            LibraryFree(m_map[i]);
        }
    }
    LibraryFree(m_names);
    LibraryFree(m_pointCounts);
    LibraryFree(m_map);
    m_names = nullptr;
    m_pointCounts = nullptr;
    m_map = nullptr;
    m_count = 0;
}

bool CPointMapper::AllocateTables(uint16_t count) {
    Clear();
    m_count = count;
    m_pointCounts = AllocateArray<uint16_t>(count);
    m_names = AllocateArray<char*>(count);
    m_map = AllocateArray<uint16_t**>(count);
    bool ok = m_pointCounts && m_names && m_map;
    if (!ok)
        Clear();
    return ok;
}

bool CPointMapper::AllocateRow(uint16_t container) {
    m_map[container] = AllocateArray<uint16_t*>(m_count);
    return m_map[container] != nullptr;
}

bool CPointMapper::Initialize(const CConfigNode* node) {
    if (!node)
        return false;
    CAiWorld* world = GetCurrentWorld();
    // The height limit has to be set before BuildMapping, as FindNearestPoint reads it. It
    // defaults to one and a half metres in world units, 150 when OneMeter is 100; a negative
    // configured value leaves that default.
    m_maxDeltaUp = world ? 1.5f * world->GetOneMeter() : 0.0f;
    if (const char* value = node->GetChildValue("MaxDeltaUp")) {
        float up = ParseConfigFloat(value);
        if (up >= 0.0f)
            m_maxDeltaUp = up;
    }
    // A block that is absent or fails to read is not an error: control falls through to the build.
    // A valid block returns early, so OutputFile is written just after a build.
    if (!IsSet(node->GetChildValue("ForceRebuild"))) {
        CConfigNode* raw = node->GetChild("RawData");
        if (raw && ReadRawData(raw))
            return true;
    }
    if (!BuildMapping(node))
        return false;
    if (const char* output = node->GetChildValue("OutputFile")) {
        char* path = DuplicateText(output);
        // The result of the write is ignored: the mapping in memory is complete, and a failed file
        // does not fail the initialization.
        if (path && ConvertSlashesToBackslashes(output, path))
            WriteFile(path);
        LibraryFree(path);
    }
    return true;
}

bool CPointMapper::FindContainer(const char* name, uint16_t& index) const {
    for (uint16_t i = 0; i < m_count; ++i) {
        if (EqualsIgnoreCase(m_names[i], name)) {
            index = i;
            return true;
        }
    }
    return false;
}

bool CPointMapper::MapPoint(const CPathTarget& target, uint16_t container, uint16_t& point) const {
    uint16_t vertex = 0, own = 0;
    if (!target.GetVertex(vertex, own))
        return false;
    // A container has no map to itself and GetMapping answers kNone for such a pair, so the vertex
    // is returned directly.
    if (own == container) {
        point = vertex;
        return true;
    }
    point = GetMapping(own, container, vertex);
    return point != kNone;
}

uint16_t CPointMapper::GetPointCount(uint16_t container) const {
    return container < m_count ? m_pointCounts[container] : 0;
}

const char* CPointMapper::GetContainerName(uint16_t container) const {
    return container < m_count ? m_names[container] : nullptr;
}

uint16_t CPointMapper::GetMapping(uint16_t from, uint16_t to, uint16_t point) const {
    // The container indices are tested first because the later tests use them to read the counts
    // and rows.
    if (from >= m_count || to >= m_count || from == to || point >= m_pointCounts[from] ||
        !m_map[from] || !m_map[from][to])
        return kNone;
    return m_map[from][to][point];
}

uint16_t CPointMapper::FindNearestPoint(CPointContainer*, CPointContainer* target,
                                        const CVector3& position) const {
    uint16_t best = kNone;
    float bestDistance = kLargestDistance;
    const uint16_t count = target ? target->GetPointCount() : 0;
    for (uint16_t q = 0; q < count; ++q) {
        const CVector3& p = target->GetPoint(q);
        const float dy = p.y - position.y;
        // The limit applies downwards as well as upwards: with 150 and a position at height 100,
        // points from -50 to 250 qualify.
        if (dy > m_maxDeltaUp || -dy > m_maxDeltaUp)
            continue;
        const float dx = p.x - position.x, dz = p.z - position.z;
        const float d = dx * dx + dy * dy + dz * dz;
        // Squared distances suffice for comparing. The visibility test runs after the distance
        // test, so points farther than the best so far skip it. The strict comparison keeps the
        // earlier point on a tie: visible points at 9, 4 and 4 give index 1.
        if (d <= bestDistance && TestVisibility(position, p, nullptr, 2) && d < bestDistance) {
            best = q;
            bestDistance = d;
        }
    }
    return best;
}

bool CPointMapper::BuildMapping(const CConfigNode* node) {
    Clear();
    if (!node)
        return false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < node->GetChildCount(); ++i)
        n += IsContainer(node->GetChildAt(i));
    // No containers is a valid, empty mapping, not a failure.
    if (n == 0)
        return true;
    // 65535 names no container.
    if (n >= kNone || !AllocateTables(static_cast<uint16_t>(n)))
        return false;
    CPointContainer** containers = AllocateArray<CPointContainer*>(n);
    if (!containers) {
        Clear();
        return false;
    }
    uint32_t made = 0;
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        const CConfigNode* child = node->GetChildAt(i);
        if (!IsContainer(child))
            continue;
        // The class named in the configuration is looked up among the registered graph wrappers;
        // an unknown one, or one without a factory, fails the whole build.
        const CGraphWrapperClassInfo* info = static_cast<const CGraphWrapperClassInfo*>(
            FindClassInfo(CGraphWrapperClassInfo::Registry(), child->GetChildValue("Class")));
        CPointContainer* container = info && info->HasFactory() ? info->GetFactory()() : nullptr;
        // Stored before Initialize is tried, so that DeleteContainers also frees a container whose
        // initialization fails.
        if (container)
            containers[made++] = container;
        if (!container || !container->Initialize(child)) {
            DeleteContainers(containers, made);
            Clear();
            return false;
        }
        m_names[made - 1] = DuplicateText(child->GetName());
    }
    bool ok = true;
    for (uint16_t i = 0; i < m_count; ++i)
        m_pointCounts[i] = containers[i]->GetPointCount();
    // Each ordered pair is computed separately because the relation is not symmetric: point 3 of
    // one container may map to point 0 of another while that point 0 maps back to point 5.
    for (uint16_t i = 0; ok && i < m_count; ++i) {
        // A container without points maps nothing: no row, nothing to compute.
        if (m_pointCounts[i] == 0)
            continue;
        ok = AllocateRow(i);
        for (uint16_t j = 0; ok && j < m_count; ++j) {
            if (i == j)
                continue;
            uint16_t* points = AllocateArray<uint16_t>(m_pointCounts[i]);
            m_map[i][j] = points;
            ok = points != nullptr;
            for (uint16_t p = 0; ok && p < m_pointCounts[i]; ++p)
                points[p] =
                    FindNearestPoint(containers[i], containers[j], containers[i]->GetPoint(p));
        }
    }
    // The mapping keeps counts, names and indices but no container pointers, so the containers can
    // go whether or not the build succeeded.
    DeleteContainers(containers, made);
    if (!ok)
        Clear();
    return ok;
}

bool CPointMapper::ReadRawData(CConfigNode* node) {
    Clear();
    CBlockReader block(node);
    uint16_t n = 0;
    if (!block.IsOpen() || !block.ReadHeader(kTitle, kTitleLength) || !block.ReadU16(n))
        return false;
    uint64_t size = kHeaderSize + 2 * static_cast<uint64_t>(n);
    // An empty block of the exact size counts as success, and Initialize then does not build.
    if (n == 0)
        return block.Size() == kHeaderSize;
    if (block.Size() < size)
        return false;
    // The size a block claims may be more than it holds: each array waits until the bytes
    // that justify it have been read (the counts, at most 128 KB, are read into their own).
    m_count = n;
    m_pointCounts = AllocateArray<uint16_t>(n);
    bool ok = m_pointCounts && block.ReadU16Array(m_pointCounts, n);
    ok = ok && (m_names = AllocateArray<char*>(n)) != nullptr;
    // Names: at most kMaxNameLength characters and their terminator.
    for (uint16_t i = 0; ok && i < n; ++i) {
        char name[kMaxNameLength + 1];
        uint32_t length = 0;
        for (;;) {
            // The length is tested before the byte is stored: 127 characters plus the terminator
            // just fill the buffer, and a 128th character ends the read as a failure.
            ok = length <= kMaxNameLength && block.ReadBytes(&name[length], 1);
            if (!ok || name[length] == '\0')
                break;
            ++length;
        }
        ok = ok && (m_names[i] = DuplicateText(name)) != nullptr;
        size += length + 1;
    }
    // The maps must fill the rest of the block exactly; only then are their rows made.
    for (uint16_t i = 0; ok && i < n; ++i)
        size += 2 * static_cast<uint64_t>(m_pointCounts[i]) * (n - 1);
    ok = ok && block.Size() == size && (m_map = AllocateArray<uint16_t**>(n)) != nullptr;
    for (uint16_t i = 0; ok && i < n; ++i) {
        const uint16_t count = m_pointCounts[i];
        if (count == 0)
            continue;
        ok = AllocateRow(i);
        for (uint16_t j = 0; ok && j < n; ++j) {
            if (i == j)
                continue;
            uint16_t* points = AllocateArray<uint16_t>(count);
            m_map[i][j] = points;
            ok = points && block.ReadU16Array(points, count);
            for (uint16_t p = 0; ok && p < count; ++p)
                ok = points[p] == kNone || points[p] < m_pointCounts[j];
        }
    }
    if (!ok)
        Clear();
    return ok;
}

bool CPointMapper::WriteFile(const char* path) const {
    CBlockWriter file(path);
    if (!file.IsOpen() || !file.WriteHeader(kTitle, kTitleLength) || !file.WriteU16(m_count) ||
        !file.WriteU16Array(m_pointCounts, m_count))
        return false;
    for (uint16_t i = 0; i < m_count; ++i) {
        // A missing name becomes a lone terminator, which keeps the names aligned with the
        // containers when the block is read back.
        const char* name = m_names[i] ? m_names[i] : "";
        if (!file.WriteBytes(name, static_cast<uint32_t>(std::strlen(name) + 1)))
            return false;
    }
    for (uint16_t i = 0; i < m_count; ++i)
        for (uint16_t j = 0; m_pointCounts[i] > 0 && j < m_count; ++j)
            if (i != j && !file.WriteU16Array(m_map[i][j], m_pointCounts[i]))
                return false;
    return file.Ok();
}

} // namespace Zelm
