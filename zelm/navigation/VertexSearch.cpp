#include "zelm/navigation/VertexSearch.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/navigation/FindNearestData.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/SpatialGraph.h"

#include <algorithm>
#include <cmath>

namespace Zelm {

namespace {

constexpr uint32_t kMaxCandidates = 1000;

bool Skipped(const CGraphVertex* v, bool withoutOut, bool withoutIn) {
    return (withoutOut && v->GetOutEdgeCount() == 0) || (withoutIn && v->GetInEdgeCount() == 0);
}

float WidthOf(const CEntity* entity) {
    const CAttributeObject* a = entity ? entity->GetAttribute(&CEntityWidth::s_classInfo) : nullptr;
    return a ? static_cast<const CEntityWidth*>(a)->value : 0.0f;
}

float OneMeterFor(const CEntity* entity) {
    const CAiWorld* world = entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
    return world ? world->GetOneMeter() : 0.0f;
}

class CNearestSearch : public CGraphVisitor {
public:
    CVector3 position{0.0f, 0.0f, 0.0f};
    bool withoutOut = false, withoutIn = false;
    CGraphVertex* best = nullptr;
    float bestDistance = 0.0f;

    bool VisitVertex(CGraphVertex* v) override {
        if (Skipped(v, withoutOut, withoutIn))
            return true;
        const CVector3& p = v->data.position;
        float d =
            std::fabs(p.x - position.x) + std::fabs(p.y - position.y) + std::fabs(p.z - position.z);
        if (!best || d < bestDistance) {
            best = v;
            bestDistance = d;
            if (d == 0.0f)
                return false;
        }
        return true;
    }
};

class CVisibleSearch : public CGraphVisitor {
public:
    CVector3 position{0.0f, 0.0f, 0.0f};
    CEntity* entity = nullptr;
    float height = -1.0f, radius2 = 0.0f, stop2 = 0.0f, width = 0.0f;
    bool withoutOut = false, withoutIn = false, testPassage = true;
    CGraphVertex* best = nullptr;
    float bestDistance = 0.0f;

    bool VisitVertex(CGraphVertex* v) override {
        const CVector3& p = v->data.position;
        float d2 = SquaredDistance(position, p);
        if (!(d2 < radius2) || Skipped(v, withoutOut, withoutIn))
            return true;
        if (height != -1.0f &&
            (position.y - p.y > 2.0f * height || p.y - position.y > 1.5f * height))
            return true;
        if (best && !(d2 < bestDistance))
            return true;
        if (testPassage && !TestPassability(position, p, entity, 2, width))
            return true;
        best = v;
        bestDistance = d2;
        return !(d2 < stop2);
    }
};

CNearestSearch g_nearest;
CVisibleSearch g_visible;

struct Candidate {
    float distance;
    int32_t order;
    int32_t vertex;
};
Candidate g_candidates[kMaxCandidates];

} // namespace

CGraphVertex* FindNearestVertex(CSpatialGraph* graph, const CVector3& position,
                                bool skipWithoutOutEdges, bool skipWithoutInEdges) {
    if (!graph)
        return nullptr;
    CNearestSearch& s = g_nearest;
    s.position = position;
    s.withoutOut = skipWithoutOutEdges;
    s.withoutIn = skipWithoutInEdges;
    s.best = nullptr;
    CGraphVisitor::VisitVertices(s, *graph);
    return s.best;
}

CGraphVertex* FindLocallyVisibleVertex(CSpatialGraph* graph, const CVector3& position,
                                       CEntity* entity, float heightTolerance,
                                       bool skipWithoutOutEdges, bool skipWithoutInEdges) {
    if (!graph)
        return nullptr;
    CVisibleSearch& s = g_visible;
    const float r = graph->GetCoverageDistance();
    const float stop = 0.1f * OneMeterFor(entity);
    s.position = position;
    s.entity = entity;
    s.height = heightTolerance;
    s.radius2 = r * r;
    s.stop2 = stop * stop;
    s.width = WidthOf(entity);
    s.withoutOut = skipWithoutOutEdges;
    s.withoutIn = skipWithoutInEdges;
    s.testPassage = true;
    s.best = nullptr;
    CGraphVisitor::VisitVertices(s, *graph);
    if (!s.best) {
        s.testPassage = false;
        CGraphVisitor::VisitVertices(s, *graph);
    }
    return s.best;
}

CGraphVertex* FindNearestVertexOpt(const CVector3& position, CEntity* entity, float verticalRange,
                                   CFindNearestData* data, bool skipWithoutOutEdges,
                                   bool skipWithoutInEdges) {
    CSpatialGraph* graph = data ? data->GetGraph() : nullptr;
    if (!graph)
        return nullptr;
    const int32_t* list = nullptr;
    uint32_t count = data->GetCandidates(position, verticalRange, list);
    if (count > kMaxCandidates)
        count = kMaxCandidates;
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CGraphVertex* v = graph->GetVertex(list[i]);
        if (!v)
            continue;
        float d2 = SquaredDistance(position, v->data.position);
        g_candidates[used++] = {std::isnan(d2) ? INFINITY : d2, static_cast<int32_t>(i), list[i]};
    }
    std::sort(g_candidates, g_candidates + used, [](const Candidate& a, const Candidate& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.order < b.order);
    });
    const float width = WidthOf(entity);
    CGraphVertex* fallback = nullptr;
    for (uint32_t i = 0; i < used; ++i) {
        CGraphVertex* v = graph->GetVertex(g_candidates[i].vertex);
        if (Skipped(v, skipWithoutOutEdges, skipWithoutInEdges))
            continue;
        if (TestPassability(position, v->data.position, entity, 2, width))
            return v;
        if (!fallback)
            fallback = v;
    }
    return fallback;
}

void CPathBuffer::DebugDraw() const {
    for (int32_t i = 0; i + 1 < count; ++i) {
        DrawDebugCross(positions[i], 0, 255, 255);
        if (pathObjects[i])
            DrawDebugLine(positions[i], positions[i + 1], 50, 175, 50);
        else
            DrawDebugLine(positions[i], positions[i + 1], 255, 255, 255);
    }
    if (count >= 1)
        DrawDebugCross(positions[count - 1], 0, 255, 0);
}

} // namespace Zelm
