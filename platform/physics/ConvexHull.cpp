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

struct RawFacet {
    std::vector<int> vertices;
    V3 normal;
};

// Points of the hull's plane in its own 2-D coordinates, for ordering a face's corners.
struct Planar {
    int index;
    double u, w;
};

double Turn(const Planar& o, const Planar& a, const Planar& b) {
    return (a.u - o.u) * (b.w - o.w) - (a.w - o.w) * (b.u - o.u);
}

// The corners of a face: the convex polygon round the points, counter-clockwise about n, points
// inside it or on its sides (within eps) left out.
std::vector<int> FacePolygon(const std::vector<V3>& vertices, const std::vector<int>& members, V3 n,
                             double eps) {
    const V3 u = std::fabs(n.x) < 0.9f ? Engine::Normalize(Engine::Cross(V3(1, 0, 0), n))
                                       : Engine::Normalize(Engine::Cross(V3(0, 1, 0), n));
    const V3 w = Engine::Cross(n, u);
    if (members.size() < 3)
        return {};
    std::vector<Planar> pts;
    for (int i : members) {
        const V3 p = vertices[size_t(i)];
        pts.push_back({i, double(Engine::Dot(p, u)), double(Engine::Dot(p, w))});
    }
    std::sort(pts.begin(), pts.end(), [](const Planar& a, const Planar& b) {
        return a.u < b.u || (a.u == b.u && a.w < b.w);
    });
    // Andrew's monotone chain; a turn below eps * length is taken as straight.
    std::vector<Planar> chain(2 * pts.size());
    size_t k = 0;
    auto straight = [eps](const Planar& o, const Planar& a, const Planar& b) {
        const double len = std::hypot(b.u - o.u, b.w - o.w);
        return Turn(o, a, b) <= eps * len;
    };
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && straight(chain[k - 2], chain[k - 1], pts[i]))
            --k;
        chain[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && straight(chain[k - 2], chain[k - 1], pts[i]))
            --k;
        chain[k++] = pts[i];
    }
    std::vector<int> polygon;
    for (size_t i = 0; i + 1 < k; ++i)
        polygon.push_back(chain[i].index);
    return polygon;
}

// Reads the facets of a finished run into the hull record. qhull merges facets that are
// coplanar within double rounding; points that came from floats lie on their planes only to
// float rounding, so facets on one plane within that are merged here into one face.
void ReadHull(qhT* qh, ConvexHull* hull) {
    std::map<const vertexT*, int> indexOf;
    std::vector<V3> points;
    std::vector<RawFacet> raw;
    facetT* facet;
    FORALLfacets {
        if (!facet->normal)
            continue;
        RawFacet f;
        f.normal = Engine::Normalize(V3(float(facet->normal[0]), float(facet->normal[1]),
                                        float(facet->normal[2])));
        vertexT* vertex;
        vertexT** vertexp;
        FOREACHvertex_(facet->vertices) {
            auto found = indexOf.find(vertex);
            if (found == indexOf.end()) {
                found = indexOf.emplace(vertex, int(points.size())).first;
                points.push_back(
                    V3(float(vertex->point[0]), float(vertex->point[1]), float(vertex->point[2])));
            }
            f.vertices.push_back(found->second);
        }
        if (f.vertices.size() >= 3 && f.normal != V3())
            raw.push_back(f);
    }
    float extent = 0.0f;
    for (const V3& p : points)
        extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    const double eps = 1e-5 * std::max(double(extent), 1e-30);

    // Group the facets by plane.
    std::vector<int> group(raw.size(), -1);
    std::vector<std::vector<int>> members;
    std::vector<V3> normals;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (group[i] >= 0)
            continue;
        group[i] = int(members.size());
        std::vector<int> m = raw[i].vertices;
        const V3 n = raw[i].normal;
        const float offset = Engine::Dot(n, points[size_t(raw[i].vertices[0])]);
        for (size_t j = i + 1; j < raw.size(); ++j) {
            if (group[j] >= 0 || Engine::Dot(raw[j].normal, n) < 0.999f)
                continue;
            bool on = true;
            for (int v : raw[j].vertices)
                on = on && std::fabs(double(Engine::Dot(n, points[size_t(v)]) - offset)) <= eps;
            if (!on)
                continue;
            group[j] = group[i];
            m.insert(m.end(), raw[j].vertices.begin(), raw[j].vertices.end());
        }
        std::sort(m.begin(), m.end());
        m.erase(std::unique(m.begin(), m.end()), m.end());
        members.push_back(m);
        normals.push_back(n);
    }

    // Faces, and only the vertices that are corners of some face.
    std::vector<int> newIndex(points.size(), -1);
    for (size_t g = 0; g < members.size(); ++g) {
        std::vector<int> face = FacePolygon(points, members[g], normals[g], eps);
        if (face.size() < 3)
            continue;
        for (int& v : face) {
            if (newIndex[size_t(v)] < 0) {
                newIndex[size_t(v)] = int(hull->vertices.size());
                hull->vertices.push_back(points[size_t(v)]);
            }
            v = newIndex[size_t(v)];
        }
        hull->faces.push_back(face);
        hull->faceNormals.push_back(normals[g]);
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
