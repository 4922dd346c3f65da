#pragma once
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/Heuristic.h"

#include <cstddef>
#include <cstdint>

namespace Zelm {

class CConfigNode;
class CSpatialGraph;

// The cost of the best path between every ordered pair of vertices, one byte each
// ("CPathCostData"): cost × scale truncated (0 ... 254), 255 for no path.
class CPathCostData : public CGraphData {
public:
    static constexpr uint8_t kNoPath = 255;

    explicit CPathCostData(CSpatialGraph* graph);
    ~CPathCostData() override;
    CPathCostData(const CPathCostData&) = delete;
    CPathCostData& operator=(const CPathCostData&) = delete;

    // Loads a "Brevaxa PathCost Data" block sized for the graph; a scale that is not a
    // positive finite number is refused.
    bool Read(CConfigNode* node) override;
    const CDataClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool Compute() override { return Compute(TableMethod::kAuto); }
    bool Compute(TableMethod method);
    bool Write(const char* path) override;

    int32_t GetCount() const { return m_count; }
    float GetScale() const { return m_scale; }
    const uint8_t* GetTable() const { return m_table; }
    // Entry (from, to); 255 outside the table.
    uint8_t GetEntry(int32_t from, int32_t to) const;
    std::size_t GetMemorySize() const;

    // The byte stored for a path cost (negative: no path) at scale: the product taken
    // exactly, then truncated.
    static uint8_t Quantize(float cost, float scale);
    // 254 ÷ largest; 1 when that is not a positive finite number (no two vertices joined).
    static float ScaleFor(float largest);

    static CDataClassInfo s_classInfo;

private:
    CSpatialGraph* m_graph;
    uint8_t* m_table = nullptr;
    int32_t m_count;
    float m_scale = 0.0f;
};

// Estimates from the path-cost table of the graph it is bound to ("CPathCostHeuristic"):
// h = the table byte ÷ scale; false where the table has no path.
class CPathCostHeuristic : public CHeuristic {
public:
    static CHeuristicClassInfo s_classInfo;

    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool Estimate(CEntity* traverser, CGraphVertex* vertex, CGraphVertex* goal, float& h) override;
    // The graph's path-cost data from the world's graph manager; none without one.
    void Bind(CSpatialGraph* graph) override;

    CPathCostData* GetData() const { return m_data; }
    void SetData(CPathCostData* data) { m_data = data; }

private:
    CPathCostData* m_data = nullptr;
};

} // namespace Zelm
