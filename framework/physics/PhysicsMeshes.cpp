/*
 * Makes drawable meshes out of collision volumes and moves or frees the bodies behind them. For a
 * simple volume, the support points in a fixed set of directions are wrapped by a convex hull,
 * which is then cut into triangle fans; a compound volume recurses into its children and hangs
 * their meshes below an invisible parent. Two function-local statics are shared: the direction
 * table, filled on first use, and the map from each invisible parent to its parts. Because only
 * that map knows the parts, such meshes have to be freed through DestroyBodyMesh. The placement
 * helpers share one write path, so frame and body stay in step.
 */
#include "framework/physics/PhysicsMeshes.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

using Engine::V3;

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kMeshFormat = Engine::GeometryTextured | Engine::GeometryNormals |
                                 Engine::GeometryLight | Engine::GeometryModulateMaterialColour;
// A hull volume is drawn at least this much larger than its points.
constexpr float kMinHullMargin = 0.005f;
// 180 / pi: angles come in as radians, while RotateMatrix is given degrees.
constexpr float kRadiansToDegrees = 57.295776f;

// A count of 0 doubles as the sign that the table has not been filled yet.
struct DirectionTable {
    V3 directions[kMaxHullDirections];
    int count = 0;
};

// The step is about 0.2298, which gives seven rows between the poles holding 3, 8, 12, 13, 12, 8
// and 2 directions, 58 in all. The capacity checks in both loops keep a changed step from writing
// past the array.
DirectionTable& Directions() {
    static DirectionTable table;
    if (table.count == 0) {
        // Rows of polar angle phi = step, 3 step, ...; along each row azimuths 2 dtheta apart,
        // every other row shifted by step.
        const float step = 1.78f / std::sqrt(60.0f);
        int row = 0;
        for (float phi = step; phi < kPi && table.count < kMaxHullDirections;
             phi += 2.0f * step, ++row) {
            const float s = std::sin(phi);
            const float c = std::cos(phi);
            // A row's circle has radius s, so the azimuth step grows as s shrinks and neighbours
            // stay about 2 step apart on the sphere, near a pole as well as at the equator.
            const float dTheta = step / std::fabs(s);
            const float offset = row % 2 == 0 ? 0.0f : step;
            // Stopping dTheta short of a full turn keeps the last direction of a row from crowding
            // the first one.
            for (float theta = offset;
                 theta < 2.0f * kPi - dTheta && table.count < kMaxHullDirections;
                 theta += 2.0f * dTheta)
                table.directions[table.count++] = V3(std::cos(theta) * s, std::sin(theta) * s, c);
        }
    }
    return table;
}

// The parts of the placeholders made here, freed with them.
std::unordered_map<Engine::Atomic*, std::vector<Engine::Atomic*>>& Parts() {
    // Keyed by placeholder only. A placeholder whose children all failed still gets an entry, with
    // an empty list; a plain hull mesh has none.
    static std::unordered_map<Engine::Atomic*, std::vector<Engine::Atomic*>> parts;
    return parts;
}

// Border of the unit square walked by the corner's place k among the polygon's n corners.
void BorderUV(int k, int n, float* u, float* v) {
    // t runs from 0 to 4 round the square, one unit per side. For a pentagon, corner 2 gives t =
    // 1.6: side 1, f = 0.6, so (1, 0.6). A quad's corners land exactly on the corners of the
    // square.
    const float t = 4.0f * float(k) / float(n);
    // Without the limit, k == n would fall on a fifth side; with it, t = 4 gives f = 1 on the last
    // side, back at (0, 0).
    const int segment = std::min(3, int(t));
    const float f = t - float(segment);
    switch (segment) {
    case 0: *u = f, *v = 0.0f; break;
    case 1: *u = 1.0f, *v = f; break;
    case 2: *u = 1.0f - f, *v = 1.0f; break;
    default: *u = 0.0f, *v = 1.0f - f; break;
    }
}

// An invisible atomic of bounding radius 1 on frame, with the built parts below it.
Engine::Atomic* BuildPlaceholder(Engine::Frame* frame, const std::vector<const Physics::Volume*>& children,
                                 Engine::World* world, Engine::Rgba colour) {
    std::vector<Engine::Atomic*> parts;
    for (const Physics::Volume* child : children) {
        // Recursion: a child may itself be an aggregate or a grid. The world is passed on, so each
        // part adds itself to it.
        Engine::Atomic* part = BuildBodyMesh(child, world, colour);
        if (!part)
            continue;
        // Linked below the parent frame, the part follows when the placeholder's frame moves.
        Engine::AddChildFrame(frame, part->frame);
        parts.push_back(part);
    }
    Engine::Atomic* atomic = Engine::CreateAtomic();
    Engine::Geometry* empty = Engine::CreateEmptyGeometry(1.0f);
    Engine::SetAtomicGeometry(atomic, empty);
    // Gives up the creator's hold only; the atomic goes on using the geometry.
    Engine::DestroyGeometry(empty);
    atomic->visible = false;
    Engine::SetAtomicFrame(atomic, frame);
    // The atomic itself does not list its parts, so this entry is what lets DestroyBodyMesh find
    // them.
    Parts()[atomic] = std::move(parts);
    return atomic;
}

} // namespace

int GetHullDirectionCount() {
    return Directions().count;
}

const V3* GetHullDirections() {
    return Directions().directions;
}

// Each direction d with support point p yields p * scale + d * margin. The points thus move
// outward along the direction they were sampled in, which rounds corners and edges when the margin
// is not zero.
Physics::ConvexHull* BuildVolumeHull(const Physics::Volume* volume, float scale,
                                     const Engine::Matrix& matrix) {
    if (!volume)
        return nullptr;
    const DirectionTable& table = Directions();
    float margin = scale * Physics::GetVolumeTolerance(volume);
    // The sphere's support point is already its centre (placed by the matrix), so the points
    // keep the scale: the margin alone makes the round shape.
    const float k = scale;
    // The minimum is applied after scaling, so it does not shrink with a small scale: tolerance
    // 0.001 at scale 2 gives 0.002, raised to 0.005.
    if (Physics::GetVolumeType(volume) == Physics::VolumeConvexHull)
        margin = std::max(margin, kMinHullMargin);
    V3 points[kMaxHullDirections];
    for (int i = 0; i < table.count; ++i) {
        V3 p;
        // One failed direction gives up the whole hull. Nothing has been allocated at this point,
        // so there is nothing to free.
        if (!Physics::GetVolumeSupportPoint(volume, matrix, table.directions[i], &p))
            return nullptr;
        points[i] = p * k + table.directions[i] * margin;
    }
    return Physics::BuildConvexHullVolume(table.count, points);
}

// Works in two passes: the first checks the faces and counts triangles so that the geometry can be
// made at its final size, the second fills it. Both must skip the same faces, or the fill would
// not match the allocation.
Engine::Atomic* BuildHullGeometry(const Physics::ConvexHull* hull, bool smooth) {
    if (!hull || hull->faces.empty() || hull->vertices.empty())
        return nullptr;
    const int hullVertices = int(hull->vertices.size());
    int triangles = 0;
    for (const std::vector<int>& face : hull->faces) {
        // The fill loops skip these faces too, since j + 2 < size never holds for them.
        if (face.size() < 3)
            continue;
        // Checked before anything is created; the fill below indexes the vertices without looking
        // again.
        for (int i : face)
            if (i < 0 || i >= hullVertices)
                return nullptr;
        // A fan from the first corner cuts n corners into n - 2 triangles.
        triangles += int(face.size()) - 2;
    }
    if (triangles == 0)
        return nullptr;
    // A cube of 8 vertices and 6 quads has 12 triangles: 8 shared vertices when smooth, 36 when
    // flat, because a flat corner needs a separate normal for each face.
    const int vertices = smooth ? hullVertices : 3 * triangles;
    Engine::Geometry* g = Engine::CreateGeometry(vertices, triangles, kMeshFormat);
    if (!g)
        return nullptr;
    Engine::Material* material = Engine::CreateMaterial();
    for (int t = 0; t < triangles; ++t)
        Engine::SetTriangleMaterial(g, t, material);
    // One material serves all triangles; they keep it after the creator's hold is given up.
    Engine::DestroyMaterial(material);

    if (smooth) {
        for (int i = 0; i < hullVertices; ++i) {
            const V3 p = hull->vertices[size_t(i)];
            g->positions[size_t(i)] = p;
            // A plain sum: every face touching the vertex counts the same, whatever its area. Face
            // indices without a normal are passed over.
            V3 sum;
            if (size_t(i) < hull->vertexFaces.size())
                for (int f : hull->vertexFaces[size_t(i)])
                    if (f >= 0 && size_t(f) < hull->faceNormals.size())
                        sum += hull->faceNormals[size_t(f)];
            g->normals[size_t(i)] = Engine::Normalize(sum);
            // Seen from above, round the centre; a vertex straight above or below it gets the
            // middle of the texture.
            const float dx = p.x - hull->centre.x, dy = p.y - hull->centre.y;
            const float r = std::sqrt(dx * dx + dy * dy);
            float u = 0.5f, v = 0.5f;
            // Every vertex lands on a circle of radius 0.5 in the texture. An offset of (3, 4) has
            // r = 5 and gives u = 0.8, v = 0.9. The test avoids dividing by zero.
            if (r > 0.0f) {
                u = 0.5f + dx / (2.0f * r);
                v = 0.5f + dy / (2.0f * r);
            }
            g->uvs[2 * size_t(i)] = u;
            g->uvs[2 * size_t(i) + 1] = v;
        }
        // t is not reset between faces, so the triangles fill the array without gaps, in the order
        // they were counted.
        int t = 0;
        for (const std::vector<int>& face : hull->faces)
            for (size_t j = 0; j + 2 < face.size(); ++j, ++t) {
                g->triangles[size_t(t)].v[0] = uint32_t(face[0]);
                g->triangles[size_t(t)].v[1] = uint32_t(face[j + 1]);
                g->triangles[size_t(t)].v[2] = uint32_t(face[j + 2]);
            }
    } else {
        int t = 0;
        for (size_t f = 0; f < hull->faces.size(); ++f) {
            const std::vector<int>& face = hull->faces[f];
            const int n = int(face.size());
            const V3 normal = f < hull->faceNormals.size() ? hull->faceNormals[f] : V3();
            for (int j = 0; j + 2 < n; ++j, ++t) {
                // Places within the face, not vertex indices: BorderUV needs the place, and face[]
                // turns it into the hull's vertex.
                const int corners[3] = {0, j + 1, j + 2};
                for (int c = 0; c < 3; ++c) {
                    // Triangle t owns vertices 3t to 3t + 2, so no vertex is shared, even inside
                    // one face.
                    const size_t vi = size_t(3 * t + c);
                    g->positions[vi] = hull->vertices[size_t(face[size_t(corners[c])])];
                    g->normals[vi] = normal;
                    BorderUV(corners[c], n, &g->uvs[2 * vi], &g->uvs[2 * vi + 1]);
                    g->triangles[size_t(t)].v[c] = uint32_t(vi);
                }
            }
        }
    }
    // The sphere is computed from the positions, so this has to follow the fill.
    g->bounding = Engine::ComputeMorphTargetSphere(g);
    Engine::UnlockGeometry(g);
    Engine::Atomic* atomic = Engine::CreateAtomic();
    Engine::SetAtomicGeometry(atomic, g);
    Engine::DestroyGeometry(g);
    return atomic;
}

Engine::Atomic* BuildBodyMesh(const Physics::Volume* volume, Engine::World* world,
                              Engine::Rgba colour) {
    if (!volume)
        return nullptr;
    Engine::Atomic* atomic = nullptr;
    const int type = Physics::GetVolumeType(volume);
    if (type == Physics::VolumeAggregate || type == Physics::VolumeGrid) {
        Engine::Frame* frame = Engine::CreateFrame();
        std::vector<const Physics::Volume*> children;
        if (type == Physics::VolumeAggregate) {
            // The aggregate's own matrix goes on the parent frame and is inherited by the
            // children. A grid's frame stays as created.
            Engine::TransformFrame(frame, Physics::GetVolumeMatrix(volume), Engine::CombineReplace);
            for (int i = 0; i < Physics::GetAggregateChildren(volume); ++i)
                children.push_back(Physics::GetAggregateChild(volume, i));
        } else {
            for (int i = 0; i < Physics::GetGridChildCount(volume); ++i)
                children.push_back(Physics::GetGridChild(volume, i));
        }
        atomic = BuildPlaceholder(frame, children, world, colour);
    } else {
        // The volume's matrix is worked into the points here, which is why the frame given to this
        // mesh below is left as created; setting the matrix there too would apply it twice.
        Physics::ConvexHull* hull = BuildVolumeHull(volume, 1.0f, Physics::GetVolumeMatrix(volume));
        if (!hull)
            return nullptr;
        // A volume with a tolerance has rounded edges and gets smooth shading; one without keeps
        // hard faces.
        atomic = BuildHullGeometry(hull, Physics::GetVolumeTolerance(volume) > 0.0f);
        // The geometry holds copies of what it needs, so the hull goes whether or not the atomic
        // was made.
        Physics::ReleaseConvexHull(hull);
        if (!atomic)
            return nullptr;
        Engine::SetAtomicFrame(atomic, Engine::CreateFrame());
        SetAtomicColour(atomic, colour);
    }
    if (world)
        Engine::AddAtomicToWorld(world, atomic);
    return atomic;
}

Engine::Atomic* CreateBodyAtomic(Physics::Body* body, Engine::World* world) {
    if (!body)
        return nullptr;
    const Physics::Volume* volume =
        Physics::GetBodyDefinitionVolume(Physics::GetBodyDefinition(body));
    Engine::Atomic* atomic = BuildBodyMesh(volume, world, Engine::Rgba{255, 255, 255, 255});
    // Binding needs the atomic to have its frame, which BuildBodyMesh has given it by now.
    if (atomic)
        Physics::BindBodyToAtomic(atomic, body);
    return atomic;
}

void DestroyBodyMesh(Engine::Atomic* atomic) {
    if (!atomic)
        return;
    auto found = Parts().find(atomic);
    if (found != Parts().end()) {
        // The list leaves the map before the recursion, which looks up and erases entries itself.
        // The entry must also be gone before the atomic is freed, or a later atomic at the same
        // address would find these parts.
        const std::vector<Engine::Atomic*> parts = std::move(found->second);
        Parts().erase(found);
        for (Engine::Atomic* part : parts)
            DestroyBodyMesh(part);
    }
    // Read first, because the atomic can no longer be asked once it is destroyed. The parts went
    // earlier, while their parent frame still existed.
    Engine::Frame* frame = atomic->frame;
    Engine::DestroyAtomic(atomic);
    Engine::DestroyFrame(frame);
}

// Changes the materials, so everything drawn with them changes. The parts of a placeholder are
// separate atomics and are not reached from here.
void SetAtomicColour(Engine::Atomic* atomic, Engine::Rgba colour) {
    if (!atomic || !atomic->geometry)
        return;
    for (Engine::Material* m : atomic->geometry->materials) {
        if (!m)
            continue;
        m->colour = colour;
        m->ambient = 1.0f;
        m->specular = 1.0f;
        m->diffuse = 0.5f;
    }
}

Physics::BodyDefinition* CreateBoxBodyDefinition(float x, float y, float z, float tolerance) {
    Physics::BodyDefinition* d = Physics::CreateBodyDefinition();
    Physics::Volume* v = Physics::GetBodyDefinitionVolume(d);
    Physics::InitBoxVolume(v, x, y, z);
    Physics::SetVolumeTolerance(v, tolerance);
    // The negative mass is how the density of 1 is requested; the volume must have its shape by
    // now.
    Physics::SetBodyMass(d, -1.0f, 1);
    return d;
}

namespace {

// The body takes its frame's new matrix (or m directly without a frame) and wakes.
void PlaceBody(Physics::Body* body, Engine::Frame* frame, const Engine::Matrix& m) {
    if (frame) {
        // Writing the matrix directly skips the engine's bookkeeping, so both marks must follow,
        // and the body is synchronised last because it reads the frame.
        frame->modelling = m;
        Engine::MarkMatrixChanged(&frame->modelling);
        Engine::MarkFrameDirty(frame);
        Physics::SyncBodyPartFromFrame(body, 0);
    } else {
        Physics::SetBodyMatrix(body, m);
    }
    // A body that is in no context yet is only placed; there is nothing to refresh or wake.
    if (Physics::GetBodyContext(body)) {
        Physics::RefreshBodyAfterMove(body);
        Physics::SetPhysicsBodyEnabled(body, true);
    }
}

// Reads from the same place PlaceBody writes to, so the part of the matrix a caller does not
// change survives.
Engine::Matrix CurrentMatrix(Physics::Body* body, Engine::Frame* frame) {
    return frame ? frame->modelling : Physics::GetBodyMatrix(body);
}

} // namespace

void SetBodyPosition(Physics::Body* body, float x, float y, float z) {
    if (!body)
        return;
    Engine::Frame* frame = Physics::GetBodyFrame(body);
    Engine::Matrix m = CurrentMatrix(body, frame);
    m.pos = V3(x, y, z);
    PlaceBody(body, frame, m);
}

void SetBodyRotation(Physics::Body* body, float ax, float ay, float az, float angle) {
    if (!body)
        return;
    Engine::Frame* frame = Physics::GetBodyFrame(body);
    Engine::Matrix m = CurrentMatrix(body, frame);
    // Saved because CombineReplace overwrites the whole matrix, position included. PlaceBody then
    // receives new axes with the old position.
    const V3 position = m.pos;
    Engine::RotateMatrix(&m, Engine::Normalize(V3(ax, ay, az)), angle * kRadiansToDegrees,
                         Engine::CombineReplace);
    m.pos = position;
    PlaceBody(body, frame, m);
}

void SetBodyVelocity(Physics::Body* body, float vx, float vy, float vz) {
    if (!body)
        return;
    if (!Physics::IsPhysicsBodyActive(body))
        Physics::ActivatePhysicsBody(body);
    // There may be no record even after activation. The velocity is then dropped, but the body is
    // still enabled.
    if (Physics::ActiveRecord* record = Physics::GetActiveRecord(body))
        Physics::SetActiveLinearVelocity(record, V3(vx, vy, vz));
    Physics::SetPhysicsBodyEnabled(body, true);
}

void ReleasePhysicsWorldContents(Physics::PhysicsWorld* world) {
    Physics::PhysicsContext* context = Physics::GetPhysicsContext(world);
    if (!context)
        return;
    // Joints go before the bodies they connect, so none is left pointing at a freed body. Each
    // callback removes the entry being visited, which relies on the walk allowing that.
    Physics::ForEachPhysicsJoint(context, [context](Physics::PhysicsJoint* joint) {
        Physics::RemovePhysicsJoint(context, joint);
        Physics::ReleasePhysicsJoint(joint);
        return true;
    });
    Physics::ForEachPhysicsBody(context, [context](Physics::Body* body) {
        Physics::RemovePhysicsBody(context, body);
        // Objects of another kind share the walk but need their own destroy call.
        if (Physics::GetPhysicsObjectKind(body) == Physics::PhysicsObjectBody)
            Physics::DestroyBodyObject(body);
        else
            Physics::DestroyPhysicsObject(body);
        return true;
    });
    Physics::ForEachFixedVolume(world, [world](Physics::Volume* volume) {
        Physics::RemoveFixedVolume(world, volume);
        Physics::DestroyVolume(volume);
        return true;
    });
}
