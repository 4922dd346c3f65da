/*
 * Builds, stores and reads a byte table of path costs between vertices, and offers it to A* as a
 * heuristic. Compute searches from each vertex, finds the largest cost, derives the scale from it
 * and quantizes the costs; Read and Write move the scale and table through a data block.
 * CPathCostHeuristic must be bound to a graph first, then divides a table byte by the scale to get
 * a cost back.
 */
#include "zelm/navigation/PathCostData.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/DataBlock.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cmath>

namespace Zelm {

namespace {

const char kTitle[] = "Brevaxa PathCost Data";
constexpr uint32_t kTitleLength = 21;
constexpr uint64_t kHeaderSize = kTitleLength + 4 + 4;

CGraphData* CreatePathCostData(CSpatialGraph* graph) {
    return new CPathCostData(graph);
}

CHeuristic* CreatePathCostHeuristic() {
    return new CPathCostHeuristic;
}

// An uninitialised block of count values; null on overflow or when memory runs out.
template <class T> T* AllocateRaw(uint64_t count) {
    // Dividing the limit avoids the overflow that multiplying first could cause. A count of 0 also
    // gives null.
    if (count == 0 || count > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T*>(LibraryAllocate(static_cast<std::size_t>(count) * sizeof(T)));
}

} // namespace

CDataClassInfo CPathCostData::s_classInfo("CPathCostData", CreatePathCostData);
CHeuristicClassInfo CPathCostHeuristic::s_classInfo("CPathCostHeuristic", CreatePathCostHeuristic);

CPathCostData::CPathCostData(CSpatialGraph* graph)
    : m_graph(graph), m_count(graph ? graph->GetVertexCount() : 0) {
    // The bytes have no meaning until Read or Compute fills them.
    if (m_count > 0)
        m_table = AllocateRaw<uint8_t>(static_cast<uint64_t>(m_count) * m_count);
}

CPathCostData::~CPathCostData() {
    LibraryFree(m_table);
}

uint8_t CPathCostData::Quantize(float cost, float scale) {
    // With scale 2.54 a cost of 25 becomes 63.5 and is stored as 63, while a cost of -1 is stored
    // as 255.
    if (cost < 0.0f)
        return kNoPath;
    // Exact in double: 10 × (254 ÷ 10 as f32) stays just below 254.
    double scaled = static_cast<double>(cost) * static_cast<double>(scale);
    // Written as a negation so that NaN also ends here rather than in the cast.
    if (!(scaled < 254.0))
        return 254;
    return static_cast<uint8_t>(scaled);
}

float CPathCostData::ScaleFor(float largest) {
    // A largest cost of 100 gives 2.54. A largest cost of 0 gives infinity, which the next line
    // turns into 1.
    float scale = 254.0f / largest;
    return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
}

bool CPathCostData::Compute(TableMethod method) {
    // The old table goes first, so a failed run leaves none and GetEntry then answers 255.
    LibraryFree(m_table);
    m_table = nullptr;
    if (!m_graph)
        return false;
    m_count = m_graph->GetVertexCount();
    if (m_count < 1)
        return true;
    const uint64_t n = static_cast<uint64_t>(m_count);
    m_table = AllocateRaw<uint8_t>(n * n);
    if (!m_table)
        return false;
    CPairTableSearch search(*m_graph, method);
    // The costs are kept until the largest is known; without room for them every row is
    // searched twice.
    float* all = AllocateRaw<float>(n * n);
    // One row is enough for the fallback, because each row is used up before the next is searched.
    float* row = all ? nullptr : AllocateRaw<float>(n);
    if (!search.IsReady() || (!all && !row)) {
        LibraryFree(row);
        LibraryFree(all);
        LibraryFree(m_table);
        m_table = nullptr;
        return false;
    }
    // Starting at 0 keeps the negative costs of unreachable pairs out of the maximum.
    float largest = 0.0f;
    for (int32_t i = 0; i < m_count; ++i) {
        float* costs = all ? all + i * n : row;
        search.Row(i, nullptr, costs);
        for (int32_t j = 0; j < m_count; ++j)
            if (costs[j] > largest)
                largest = costs[j];
    }
    m_scale = ScaleFor(largest);
    // Quantizing needs the final scale, so it cannot be merged into the first pass.
    for (int32_t i = 0; i < m_count; ++i) {
        float* costs = all ? all + i * n : row;
        if (!all)
            search.Row(i, nullptr, costs);
        uint8_t* bytes = m_table + i * n;
        for (int32_t j = 0; j < m_count; ++j)
            bytes[j] = Quantize(costs[j], m_scale);
    }
    LibraryFree(row);
    LibraryFree(all);
    return true;
}

bool CPathCostData::Read(CConfigNode* node) {
    CConfigNode* raw = node ? node->GetChild("RawData") : nullptr;
    if (!raw)
        return false;
    CBlockReader block(raw);
    // The size must match exactly: 100 vertices need kHeaderSize + 10000 bytes. A table of another
    // graph size is refused before its contents are read.
    const uint64_t n = m_count > 0 ? static_cast<uint64_t>(m_count) : 0;
    float scale = 0.0f;
    if (!block.IsOpen() || block.Size() != kHeaderSize + n * n ||
        !block.ReadHeader(kTitle, kTitleLength) || !block.ReadF32(scale) ||
        !(std::isfinite(scale) && scale > 0.0f))
        return false;
    // Stored only after every header check has passed, so a refused header leaves the previous
    // scale in place.
    m_scale = scale;
    if (n == 0)
        return true;
    if (!m_table)
        m_table = AllocateRaw<uint8_t>(n * n);
    return m_table && block.ReadBytes(m_table, static_cast<uint32_t>(n * n));
}

bool CPathCostData::Write(const char* path) {
    if (m_count < 1 || !m_table)
        return false;
    CBlockWriter file(path);
    const uint64_t n = static_cast<uint64_t>(m_count);
    // The size test comes before the narrowing cast. 65535 is the largest vertex count whose
    // square still fits 32 bits.
    return file.IsOpen() && file.WriteHeader(kTitle, kTitleLength) && file.WriteF32(m_scale) &&
           n * n <= UINT32_MAX && file.WriteBytes(m_table, static_cast<uint32_t>(n * n));
}

uint8_t CPathCostData::GetEntry(int32_t from, int32_t to) const {
    if (!m_table || from < 0 || to < 0 || from >= m_count || to >= m_count)
        return kNoPath;
    // Rows are start vertices: with 100 vertices, entry (2, 5) is byte 205. The cast makes the
    // product a size_t, not a 32-bit int.
    return m_table[static_cast<std::size_t>(from) * m_count + to];
}

std::size_t CPathCostData::GetMemorySize() const {
    return m_table ? static_cast<std::size_t>(m_count) * m_count : 0;
}

void CPathCostHeuristic::Bind(CSpatialGraph* graph) {
    CAiWorld* world = GetCurrentWorld();
    CGraphManager* manager =
        world ? static_cast<CGraphManager*>(world->FindGlobalService(&CGraphManager::s_classInfo))
              : nullptr;
    // The lookup matches the exact class, which is what makes this downcast valid.
    m_data = manager ? static_cast<CPathCostData*>(
                           manager->GetAdditionalData(graph, &CPathCostData::s_classInfo))
                     : nullptr;
}

bool CPathCostHeuristic::Estimate(CEntity*, CGraphVertex* vertex, CGraphVertex* goal, float& h) {
    if (!m_data || !m_data->GetTable()) {
        h = 0.0f;
        return false;
    }
    if (!vertex || !goal)
        return false;
    const uint8_t b = m_data->GetEntry(vertex->index, goal->index);
    // Must be tested before the division, or 255 would pass for a real, slightly larger cost.
    if (b == CPathCostData::kNoPath)
        return false;
    // Byte 63 at scale 2.54 gives about 24.8 for a stored cost of 25, since quantizing rounds
    // down.
    h = static_cast<float>(b) / m_data->GetScale();
    return true;
}

} // namespace Zelm
