// Convex hulls through qhull's reentrant interface.

#include "platform/physics/PhysicsInternal.h"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace Physics {

namespace {

struct Corner {
    int index;
    double angle;
};

// Reads the facets of a finished run into the hull record.
void ReadHull(qhT* qh, ConvexHull* hull) {
    std::map<const vertexT*, int> indexOf;
    facetT* facet;
    FORALLfacets {
        if (!facet->normal)
            continue;
        const V3 n = Engine::Normalize(V3(float(facet->normal[0]), float(facet->normal[1]),
                                          float(facet->normal[2])));
        std::vector<int> face;
        vertexT* vertex;
        vertexT** vertexp;
        FOREACHvertex_(facet->vertices) {
            auto found = indexOf.find(vertex);
            if (found == indexOf.end()) {
                found = indexOf.emplace(vertex, int(hull->vertices.size())).first;
                hull->vertices.push_back(
                    V3(float(vertex->point[0]), float(vertex->point[1]), float(vertex->point[2])));
            }
            face.push_back(found->second);
        }
        if (face.size() < 3 || n == V3())
            continue;
        // A facet is a convex polygon: order its corners by their angle round its centre,
        // counter-clockwise about the outward normal.
        V3 c;
        for (int i : face)
            c += hull->vertices[size_t(i)];
        c = c * (1.0f / float(face.size()));
        V3 u = Engine::Normalize(hull->vertices[size_t(face[0])] - c);
        if (u == V3())
            continue;
        const V3 w = Engine::Cross(n, u);
        std::vector<Corner> corners;
        for (int i : face) {
            const V3 d = hull->vertices[size_t(i)] - c;
            corners.push_back({i, std::atan2(double(Engine::Dot(d, w)), double(Engine::Dot(d, u)))});
        }
        std::sort(corners.begin(), corners.end(),
                  [](const Corner& a, const Corner& b) { return a.angle < b.angle; });
        for (size_t k = 0; k < corners.size(); ++k)
            face[k] = corners[k].index;
        hull->faces.push_back(face);
        hull->faceNormals.push_back(n);
    }
    hull->vertexFaces.assign(hull->vertices.size(), {});
    for (size_t f = 0; f < hull->faces.size(); ++f)
        for (int i : hull->faces[f])
            hull->vertexFaces[size_t(i)].push_back(int(f));
    V3 centre;
    for (const V3& v : hull->vertices)
        centre += v;
    if (!hull->vertices.empty())
        centre = centre * (1.0f / float(hull->vertices.size()));
    hull->centre = centre;
}

} // namespace

ConvexHull* BuildConvexHullVolume(int count, const V3* points) {
    if (!points || count < 4)
        return nullptr;
    std::vector<coordT> coords;
    coords.reserve(size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
        if (!IsFinite(points[i]))
            return nullptr;
        coords.push_back(points[i].x);
        coords.push_back(points[i].y);
        coords.push_back(points[i].z);
    }
    // qhull reports degenerate input on its error stream: keep it quiet.
    FILE* quiet = std::fopen("/dev/null", "w");
    FILE* err = quiet ? quiet : stderr;
    qhT qhStorage;
    qhT* qh = &qhStorage;
    qh_zero(qh, err);
    char options[] = "qhull s Pp";
    const int status = qh_new_qhull(qh, 3, count, coords.data(), False, options, nullptr, err);
    ConvexHull* hull = nullptr;
    if (status == 0) {
        hull = new ConvexHull;
        ReadHull(qh, hull);
        if (hull->faces.size() < 4) {
            delete hull;
            hull = nullptr;
        } else {
            ++Live().hulls;
        }
    }
    qh->NOerrexit = True;
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
    if (quiet)
        std::fclose(quiet);
    return hull;
}

void ReleaseConvexHull(ConvexHull* hull) {
    if (!hull)
        return;
    delete hull;
    --Live().hulls;
}

} // namespace Physics
