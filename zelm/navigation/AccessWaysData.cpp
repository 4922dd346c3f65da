/*
 * Holds, for each graph vertex, the edges that lead from a place it cannot see to one it can,
 * which are the ways into its view. The lists come from Compute, which tests visibility between
 * vertices, or from Read, which loads a stored block; Write produces the layout Read expects. That
 * layout is the header, the vertex count, one length per vertex, then the lists back to back in
 * vertex order. The count, the lengths and the lists change together, and Release empties all
 * three.
 */
#include "zelm/navigation/AccessWaysData.h"

#include "zelm/core/ConfigNode.h"
#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/DataBlock.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cstring>

namespace Zelm {

namespace {

const char kTitle[] = "Brevaxa AccessWays Data";
constexpr uint32_t kTitleLength = 23;
constexpr uint64_t kHeaderSize = kTitleLength + 4 + 2;

CGraphData* CreateAccessWaysData(CSpatialGraph* graph) {
    return new CAccessWaysData(graph);
}

} // namespace

CDataClassInfo CAccessWaysData::s_classInfo("CAccessWaysData", CreateAccessWaysData);

CAccessWaysData::CAccessWaysData(CSpatialGraph* graph) : m_graph(graph) {}

CAccessWaysData::~CAccessWaysData() {
    Release();
}

// Also clears a table that Compute or Read filled only in part, so an entry without a list must be
// null. The lists go first because reaching them needs both the table and the count.
void CAccessWaysData::Release() {
    if (m_lists)
        for (int32_t v = 0; v < m_count; ++v)
            LibraryFree(m_lists[v]);
    LibraryFree(m_lists);
    LibraryFree(m_lengths);
    m_lists = nullptr;
    m_lengths = nullptr;
    m_count = 0;
}

int16_t CAccessWaysData::GetLength(int32_t v) const {
    return m_lengths && v >= 0 && v < m_count ? m_lengths[v] : 0;
}

// Null also for a vertex without access ways, so GetLength has to bound any walk over the list.
const int16_t* CAccessWaysData::GetList(int32_t v) const {
    return m_lists && v >= 0 && v < m_count ? m_lists[v] : nullptr;
}

// A graph refused by the first checks leaves the earlier lists in place; a failure after Release
// leaves the object empty.
bool CAccessWaysData::Compute() {
    if (!m_graph)
        return false;
    CSpatialGraph& graph = *m_graph;
    const int32_t n = graph.GetVertexCount();
    const int32_t edgeSlots = graph.GetHighestEdgeIndex() + 1;
    // The highest index must be n - 1, so vertex numbers have no gaps and the loops can use each
    // GetVertex result unchecked. Five vertices with highest index 6 are refused. Edge numbers may
    // have gaps.
    if (n < 1 || graph.GetEdgeCount() < 1 || n > INT16_MAX ||
        graph.GetHighestVertexIndex() != n - 1)
        return false;
    Release();
    m_lengths = AllocateArray<int16_t>(static_cast<std::size_t>(n));
    m_lists = AllocateArray<int16_t*>(static_cast<std::size_t>(n));
    bool* visible = AllocateArray<bool>(static_cast<std::size_t>(n));
    // One entry per edge slot, so a vertex that collects every edge still fits.
    int16_t* found = AllocateArray<int16_t>(static_cast<std::size_t>(edgeSlots));
    bool ok = m_lengths && m_lists && visible && found;
    if (ok)
        m_count = static_cast<int16_t>(n);
    for (int32_t v = 0; ok && v < n; ++v) {
        const CVector3& from = graph.GetVertex(v)->data.position;
        // Visibility is worked out once per vertex here, so the edge loop only looks up flags. Ten
        // vertices cost 100 tests, however many edges there are.
        for (int32_t w = 0; w < n; ++w)
            visible[w] = TestVisibility(from, graph.GetVertex(w)->data.position, nullptr, 1);
        int32_t count = 0;
        for (int32_t e = 0; e < edgeSlots; ++e) {
            const CGraphEdge* edge = graph.GetEdge(e);
            // Direction matters: if v sees B but not A, the edge A to B is kept and B to A is not.
            // An edge with both ends visible, or neither, is left out.
            if (edge && visible[edge->target->index] && !visible[edge->source->index])
                found[count++] = static_cast<int16_t>(edge->index);
        }
        if (count > INT16_MAX) {
            ok = false;
            break;
        }
        m_lengths[v] = static_cast<int16_t>(count);
        if (count > 0) {
            m_lists[v] = AllocateArray<int16_t>(static_cast<std::size_t>(count));
            if (!m_lists[v]) {
                ok = false;
                break;
            }
            std::memcpy(m_lists[v], found, sizeof *found * count);
        }
    }
    // Failures in the loop break instead of returning so that both scratch arrays are freed here.
    LibraryFree(visible);
    LibraryFree(found);
    if (!ok)
        Release();
    return ok;
}

bool CAccessWaysData::Read(CConfigNode* node) {
    Release();
    CConfigNode* raw = node ? node->GetChild("RawData") : nullptr;
    if (!raw || !m_graph)
        return false;
    CBlockReader block(raw);
    uint16_t stored = 0;
    if (!block.IsOpen() || !block.ReadHeader(kTitle, kTitleLength) || !block.ReadU16(stored))
        return false;
    const int16_t n = static_cast<int16_t>(stored);
    // A stored count above 32767 turns negative in the cast and is refused. The size test makes
    // sure the lengths are present before anything is allocated: 3 vertices need at least 29 + 6 =
    // 35 bytes.
    if (n != static_cast<int16_t>(m_graph->GetVertexCount()) || n < 0 ||
        block.Size() < kHeaderSize + 2 * static_cast<uint64_t>(n))
        return false;
    if (n == 0)
        return block.Size() == kHeaderSize;
    m_lengths = AllocateArray<int16_t>(static_cast<std::size_t>(n));
    m_lists = AllocateArray<int16_t*>(static_cast<std::size_t>(n));
    if (!m_lengths || !m_lists) {
        Release();
        return false;
    }
    // Set only once both arrays exist, since Release and the getters use it as their bound.
    m_count = n;
    if (!block.ReadI16Array(m_lengths, static_cast<uint32_t>(n))) {
        Release();
        return false;
    }
    uint64_t total = 0;
    for (int32_t v = 0; v < n; ++v) {
        // A negative length would become a huge unsigned number in the sum below.
        if (m_lengths[v] < 0) {
            Release();
            return false;
        }
        total += static_cast<uint64_t>(m_lengths[v]);
    }
    // The size must match exactly, checked before any list is allocated. Lengths 2, 0 and 1 need
    // 29 + 6 + 6 = 41 bytes.
    if (block.Size() != kHeaderSize + 2 * static_cast<uint64_t>(n) + 2 * total) {
        Release();
        return false;
    }
    for (int32_t v = 0; v < n; ++v) {
        const int16_t length = m_lengths[v];
        if (length == 0)
            continue;
        m_lists[v] = AllocateArray<int16_t>(static_cast<std::size_t>(length));
        // A list left unread would leave a length without its entries.
        if (!m_lists[v] || !block.ReadI16Array(m_lists[v], static_cast<uint32_t>(length))) {
            Release();
            return false;
        }
    }
    return true;
}

bool CAccessWaysData::Write(const char* path) {
    CBlockWriter file(path);
    if (!file.IsOpen() || !file.WriteHeader(kTitle, kTitleLength) ||
        !file.WriteU16(static_cast<uint16_t>(m_count)))
        return false;
    if (m_count > 0 && !file.WriteI16Array(m_lengths, static_cast<uint32_t>(m_count)))
        return false;
    // A vertex with length 0 writes nothing here, just as Read skips it; the two loops must stay
    // in step or later lists would shift.
    for (int32_t v = 0; v < m_count; ++v)
        if (m_lengths[v] > 0 &&
            !file.WriteI16Array(m_lists[v], static_cast<uint32_t>(m_lengths[v])))
            return false;
    return file.Ok();
}

} // namespace Zelm
