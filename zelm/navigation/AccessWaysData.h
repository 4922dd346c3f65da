#pragma once
#include "zelm/navigation/GraphManager.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;
class CSpatialGraph;

// For every vertex V, its access ways: the edges from a vertex V cannot see to a vertex V
// sees ("CAccessWaysData"). Indices are 16-bit.
class CAccessWaysData : public CGraphData {
public:
    explicit CAccessWaysData(CSpatialGraph* graph);
    ~CAccessWaysData() override;
    CAccessWaysData(const CAccessWaysData&) = delete;
    CAccessWaysData& operator=(const CAccessWaysData&) = delete;

    // Loads a "Brevaxa AccessWays Data" block for the graph's vertex count; negative list
    // lengths and lists that do not fill the block exactly are refused.
    bool Read(CConfigNode* node) override;
    const CDataClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // False without vertices or edges, for a graph whose vertex indices are not 0 ... N - 1,
    // or when a count would not fit 16 bits.
    bool Compute() override;
    bool Write(const char* path) override;

    int16_t GetCount() const { return m_count; }
    // Number of access ways of vertex v and the list itself (null when empty).
    int16_t GetLength(int32_t v) const;
    const int16_t* GetList(int32_t v) const;

    static CDataClassInfo s_classInfo;

private:
    void Release();

    CSpatialGraph* m_graph;
    int16_t** m_lists = nullptr;
    int16_t* m_lengths = nullptr;
    int16_t m_count = 0;
};

} // namespace Zelm
