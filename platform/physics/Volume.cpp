// Collision volumes and their Bullet shapes.

#include "platform/physics/PhysicsInternal.h"

#include <BulletCollision/CollisionShapes/btEmptyShape.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Physics {

// Keeps the data of collision volumes, builds their Bullet shapes at first need and frees them
// when that data changes. The init functions empty a volume through Reset, which refuses one that
// is in use by a world or by bodies. Aggregates and grids own their children, and parent links
// decide who may destroy a volume, whether it is in use and which compound shapes a change makes
// stale. A triangle list with a source is gathered again before a step, and its mesh in the world
// is kept, refitted or rebuilt depending on what changed.
static_assert(sizeof(V3) == 3 * sizeof(float), "triangle meshes read V3 arrays as floats");

// The local static is built at the first call, so counting works even during the start-up of other
// static objects.
LiveCounters& Live() {
    static LiveCounters counters;
    return counters;
}

PhysicsLiveCounts GetPhysicsLiveCounts() {
    const LiveCounters& c = Live();
    PhysicsLiveCounts r;
    r.worlds = c.worlds;
    r.volumes = c.volumes;
    r.definitions = c.definitions;
    r.bodies = c.bodies;
    r.joints = c.joints;
    r.hulls = c.hulls;
    r.bulletObjects = c.bullet;
    return r;
}

// ---- Conversions ------------------------------------------------------------------------------

bool IsFinite(V3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Expects a unit vector. The helper axis is switched when a lies near X, because the cross product
// of almost parallel vectors is close to zero: for (1, 0, 0) Y is used and the result lies along
// Z.
static V3 AnyPerpendicular(V3 a) {
    const V3 t = std::fabs(a.x) < 0.9f ? V3(1, 0, 0) : V3(0, 1, 0);
    return Engine::Normalize(Engine::Cross(t, a));
}

// Makes a pure rotation and position, dropping scale, shear and mirroring. The direction of at is
// kept, up is made perpendicular to it and right is derived from both. With at (0, 0, 2) and up
// (0, 3, 1), at becomes (0, 0, 1), up loses its z part and becomes (0, 1, 0), and right is (1, 0,
// 0).
Matrix RigidMatrix(const Matrix& m) {
    Matrix r;
    r.pos = IsFinite(m.pos) ? m.pos : V3();
    V3 at = Engine::Normalize(m.at);
    // A zero at is recovered from the other two axes: right along X and up along Y give Z.
    if (at == V3()) at = Engine::Normalize(Engine::Cross(m.right, m.up));
    if (at == V3()) return r; // identity rotation
    V3 up = Engine::Normalize(m.up - at * Engine::Dot(m.up, at));
    // Reached when up is zero or parallel to at. The given right axis is tried before an arbitrary
    // perpendicular, to keep as much of the pose as possible.
    if (up == V3()) up = Engine::Normalize(Engine::Cross(at, m.right));
    if (up == V3()) up = AnyPerpendicular(at);
    r.at = at;
    r.up = up;
    r.right = Engine::Cross(up, at);
    Engine::MarkMatrixChanged(&r);
    r.flags |= Engine::MatrixOrthonormal;
    return r;
}

// Goes through RigidMatrix, so a scale in the matrix does not reach Bullet.
btTransform ToBtTransform(const Matrix& m) {
    const Matrix r = RigidMatrix(m);
    // Bullet's basis has the local axes as columns.
    const btMatrix3x3 basis(r.right.x, r.up.x, r.at.x, r.right.y, r.up.y, r.at.y, r.right.z,
                            r.up.z, r.at.z);
    return btTransform(basis, ToBt(r.pos));
}

Matrix FromBtTransform(const btTransform& t) {
    Matrix m;
    const btMatrix3x3& b = t.getBasis();
    m.right = FromBt(b.getColumn(0));
    m.up = FromBt(b.getColumn(1));
    m.at = FromBt(b.getColumn(2));
    m.pos = FromBt(t.getOrigin());
    Engine::MarkMatrixChanged(&m);
    m.flags |= Engine::MatrixOrthonormal;
    return m;
}

// Compares exactly, so a pose that is off by a rounding error is not an identity.
bool IsIdentityPose(const Matrix& m) {
    return m.right == V3(1, 0, 0) && m.up == V3(0, 1, 0) && m.at == V3(0, 0, 1) && m.pos == V3();
}

// ---- Creation and ownership -------------------------------------------------------------------

Volume* CreateVolume() {
    ++Live().volumes;
    return new Volume;
}

// Frees the tree from the leaves up but leaves v's own shape alone. The caller must free that too,
// since a compound would still point at the deleted child shapes.
static void FreeChildren(Volume* v) {
    for (Volume* c : v->children) {
        FreeChildren(c);
        FreeVolumeShape(c);
        delete c;
        --Live().volumes;
    }
    v->children.clear();
    v->cells.clear();
}

void FreeVolumeShape(Volume* v) {
    // The triangle shape refers to the mesh, so it goes first.
    DeleteBullet(v->shape);
    DeleteBullet(v->mesh);
}

// Frees a volume no one else holds (also used by definitions for their own volume).
void FreeOwnedVolume(Volume* v) {
    FreeChildren(v);
    FreeVolumeShape(v);
    delete v;
    --Live().volumes;
}

void DestroyVolume(Volume* v) {
    // Children and definition volumes are left alone here, because their owner frees them.
    if (!v || v->parent || v->definition)
        return;
    // Leaving the world first removes the collision object that still uses the shape.
    if (v->world)
        RemoveFixedVolume(v->world, v);
    FreeOwnedVolume(v);
}

static const Volume* RootOf(const Volume* v) {
    while (v->parent)
        v = v->parent;
    return v;
}

// Asks the root, since a child is used through its topmost parent. A definition without bodies
// does not count as use, so its volume can still be edited.
static bool InUse(const Volume* v) {
    const Volume* root = RootOf(v);
    return root->world || (root->definition && root->definition->bodies > 0);
}

// Climbs to the root because each compound above holds pointers to the shapes below it. The volume
// must not be in use, or a collision object would keep a freed shape.
void InvalidateVolumeShape(Volume* v) {
    for (Volume* p = v; p; p = p->parent)
        FreeVolumeShape(p);
}

// Empties the volume for a new type; false when it is in use.
static bool Reset(Volume* v, int type) {
    // Matrix, friction, restitution and tolerance are not reset and carry over to the new type.
    if (!v || InUse(v))
        return false;
    FreeChildren(v);
    InvalidateVolumeShape(v);
    v->type = type;
    v->radius = 0.0f;
    v->half = V3();
    v->hullPoints.clear();
    v->hullSize = 0.0f;
    v->cellSize = 0.0f;
    v->positions.clear();
    v->indices.clear();
    v->source = nullptr;
    v->sourceUser = nullptr;
    v->records.clear();
    return true;
}

static bool Positive(float f) { return std::isfinite(f) && f > 0.0f; }

bool InitNullVolume(Volume* v) { return Reset(v, VolumeNull); }

bool InitSphereVolume(Volume* v, float radius) {
    // The radius is tested before Reset, which empties the volume: a bad argument leaves the old
    // contents in place. The other init functions keep the same order.
    if (!Positive(radius) || !Reset(v, VolumeSphere))
        return false;
    v->radius = radius;
    return true;
}

bool InitBoxVolume(Volume* v, float hx, float hy, float hz) {
    // These are half extents: 1, 1, 1 makes a box two units wide on each axis.
    if (!Positive(hx) || !Positive(hy) || !Positive(hz) || !Reset(v, VolumeBox))
        return false;
    v->half = V3(hx, hy, hz);
    return true;
}

bool InitConvexHullVolume(Volume* v, int count, const V3* points) {
    if (!v || InUse(v))
        return false;
    // The hull is built before the volume is emptied, so points that make no hull leave it
    // unchanged. Reset cannot fail afterwards, as use was checked above.
    ConvexHull* hull = BuildConvexHullVolume(count, points);
    if (!hull)
        return false;
    Reset(v, VolumeConvexHull);
    v->hullPoints = hull->vertices;
    // The enclosed size from the outward faces: a cone from the origin to each fan triangle.
    double size = 0.0;
    // A face 0, 1, 2, 3 splits into the triangles 0, 1, 2 and 0, 2, 3. The cones are signed, so
    // parts outside the hull cancel. For a unit cube with a corner at the origin, the three far
    // faces give 1/3 each and the others zero, in total 1.
    for (const std::vector<int>& f : hull->faces) {
        for (size_t j = 1; j + 1 < f.size(); ++j) {
            const V3 a = hull->vertices[f[0]], b = hull->vertices[f[j]], c = hull->vertices[f[j + 1]];
            size += double(Engine::Dot(a, Engine::Cross(b, c))) / 6.0;
        }
    }
    v->hullSize = float(std::fabs(size));
    ReleaseConvexHull(hull);
    return true;
}

bool InitAggregateVolume(Volume* v) { return Reset(v, VolumeAggregate); }

static bool Adoptable(const Volume* parent, const Volume* child) {
    if (!parent || !child || child == parent || child->parent || child->definition || child->world)
        return false;
    // A change to the parent's children alters its shape, so a parent in use takes no more of
    // them.
    if (child->type == VolumeTriangleList || InUse(parent))
        return false;
    // Prevents cycles: if A holds B, adding A to B climbs from B to A and is refused. A cycle
    // would make the recursive walks endless.
    for (const Volume* p = parent; p; p = p->parent)
        if (p == child)
            return false;
    return true;
}

bool AddAggregateChild(Volume* aggregate, Volume* child) {
    if (!aggregate || aggregate->type != VolumeAggregate || !Adoptable(aggregate, child))
        return false;
    // From here on the aggregate owns the child and frees it with itself.
    child->parent = aggregate;
    aggregate->children.push_back(child);
    InvalidateVolumeShape(aggregate);
    return true;
}

int GetAggregateChildren(const Volume* v) {
    return v && v->type == VolumeAggregate ? int(v->children.size()) : 0;
}

Volume* GetAggregateChild(const Volume* v, int index) {
    if (!v || v->type != VolumeAggregate || index < 0 || index >= int(v->children.size()))
        return nullptr;
    return v->children[size_t(index)];
}

bool InitGridVolume(Volume* v, float cellSize) {
    if (!Positive(cellSize) || !Reset(v, VolumeGrid))
        return false;
    v->cellSize = cellSize;
    return true;
}

bool AddGridChild(Volume* grid, Volume* child, int ix, int iy, int iz) {
    if (!grid || grid->type != VolumeGrid || !Adoptable(grid, child))
        return false;
    const std::array<int, 3> cell{ix, iy, iz};
    // A cell holds one child at most. Indices may be negative.
    if (std::find(grid->cells.begin(), grid->cells.end(), cell) != grid->cells.end())
        return false;
    // With a cell size of 2, index 3 spans 6 to 8 and gets the centre 7, and index -1 spans -2 to
    // 0 and gets -1.
    const V3 centre((float(ix) + 0.5f) * grid->cellSize, (float(iy) + 0.5f) * grid->cellSize,
                    (float(iz) + 0.5f) * grid->cellSize);
    if (!IsFinite(centre))
        return false;
    // Replaces the position and keeps the rotation the child had. This comes after the last check,
    // so a refused child is not moved.
    child->matrix.pos = centre;
    Engine::MarkMatrixChanged(&child->matrix);
    child->parent = grid;
    grid->children.push_back(child);
    grid->cells.push_back(cell);
    InvalidateVolumeShape(grid);
    return true;
}

int GetGridChildCount(const Volume* v) {
    return v && v->type == VolumeGrid ? int(v->children.size()) : 0;
}

Volume* GetGridChild(const Volume* v, int index) {
    if (!v || v->type != VolumeGrid || index < 0 || index >= int(v->children.size()))
        return nullptr;
    return v->children[size_t(index)];
}

// Appends the triangle when its corners are finite and it has an area.
static void AppendTriangle(Volume* v, V3 a, V3 b, V3 c) {
    if (!IsFinite(a) || !IsFinite(b) || !IsFinite(c))
        return;
    // The squared length of the cross product is four times the squared area. It must fit in a
    // float: legs of 1e-12 underflow to zero and legs of 1e10 overflow to infinity, so both
    // triangles are dropped.
    const V3 n = Engine::Cross(b - a, c - a);
    if (!(Engine::Dot(n, n) > 0.0f) || !std::isfinite(Engine::Dot(n, n)))
        return;
    // Corners are not shared between triangles: the third one starts at 6. The indices therefore
    // follow from the number of positions alone, which GatherTriangleSource relies on.
    const int base = int(v->positions.size());
    v->positions.push_back(a);
    v->positions.push_back(b);
    v->positions.push_back(c);
    v->indices.push_back(base);
    v->indices.push_back(base + 1);
    v->indices.push_back(base + 2);
}

bool InitWorldTriangleVolume(Volume* v, const Engine::World* world) {
    if (!world || !Reset(v, VolumeTriangleList))
        return false;
    for (const Engine::Sector& s : world->sectors) {
        const Engine::Geometry* g = s.geometry;
        if (!g)
            continue;
        const size_t n = g->positions.size();
        for (const Engine::Triangle& t : g->triangles) {
            // A triangle that refers to a missing vertex is skipped instead of read past the
            // array.
            if (t.v[0] >= n || t.v[1] >= n || t.v[2] >= n)
                continue;
            AppendTriangle(v, g->positions[t.v[0]], g->positions[t.v[1]], g->positions[t.v[2]]);
        }
    }
    return true;
}

bool InitTriangleSourceVolume(Volume* v, TriangleSource source, void* user, int capacity) {
    if (!source || capacity < 1 || capacity > kMaxPhysicsCapacity || !Reset(v, VolumeTriangleList))
        return false;
    v->source = source;
    v->sourceUser = user;
    // Fixes the largest number of triangles a source can deliver. The list stays empty until the
    // first gathering.
    v->records.resize(size_t(capacity));
    return true;
}

int GetVolumeTriangleCount(const Volume* v) {
    return v && v->type == VolumeTriangleList ? int(v->indices.size() / 3) : 0;
}

// ---- Properties -------------------------------------------------------------------------------

int GetVolumeType(const Volume* v) { return v ? v->type : VolumeNull; }

void SetVolumeMatrix(Volume* v, const Matrix& m) {
    if (!v)
        return;
    if (v->parent && InUse(v))
        return; // the aggregate's shape is in use: its children stay where they are
    v->matrix = RigidMatrix(m);
    // The parent's compound stores a copy of the child's transform, so it has to be built again.
    if (v->parent)
        InvalidateVolumeShape(v->parent);
    if (v->object && v->world) {
        btVector3 lo, hi;
        // The old bounds are taken before the move. Bodies are woken in both places: those at the
        // old one may lose their support, those at the new one may now be hit.
        v->object->getCollisionShape()->getAabb(v->object->getWorldTransform(), lo, hi);
        v->object->setWorldTransform(ToBtTransform(v->matrix));
        if (v->objectInWorld) {
            v->world->dynamics->updateSingleAabb(v->object);
            WakeBodiesIn(v->world, FromBt(lo), FromBt(hi));
            v->object->getCollisionShape()->getAabb(v->object->getWorldTransform(), lo, hi);
            WakeBodiesIn(v->world, FromBt(lo), FromBt(hi));
        }
    }
}

Matrix GetVolumeMatrix(const Volume* v) { return v ? v->matrix : Matrix(); }

static float Clean(float f, float fallback) { return std::isfinite(f) ? f : fallback; }

void SetVolumeFriction(Volume* v, float f) {
    // A non-finite value becomes 0.5 and a negative one 0.
    if (v)
        v->friction = std::max(0.0f, Clean(f, 0.5f));
}
float GetVolumeFriction(const Volume* v) { return v ? v->friction : 0.0f; }
void SetVolumeRestitution(Volume* v, float r) {
    if (v)
        v->restitution = std::max(0.0f, Clean(r, 0.0f));
}
float GetVolumeRestitution(const Volume* v) { return v ? v->restitution : 0.0f; }

void SetVolumeTolerance(Volume* v, float t) {
    if (!v)
        return;
    v->tolerance = std::max(0.0f, Clean(t, 0.0f));
    // A Bullet sphere uses its radius as margin, so the shape is left alone. The value is still
    // stored and counts if the volume later gets another type.
    if (v->type == VolumeSphere)
        return;
    if (v->shape)
        v->shape->setMargin(v->tolerance);
}

float GetVolumeTolerance(const Volume* v) {
    if (!v)
        return 0.0f;
    return v->type == VolumeSphere ? v->radius : v->tolerance;
}

float GetSphereVolumeRadius(const Volume* v) { return v && v->type == VolumeSphere ? v->radius : 0; }
V3 GetBoxVolumeHalfExtents(const Volume* v) { return v && v->type == VolumeBox ? v->half : V3(); }

// Half extents 1, 2, 3 give 48. Compounds add up their children, so space where children overlap
// counts twice. Triangle lists and null volumes enclose nothing and give 0.
float VolumeSize(const Volume* v) {
    if (!v)
        return 0.0f;
    switch (v->type) {
    case VolumeSphere: return 4.0f / 3.0f * float(M_PI) * v->radius * v->radius * v->radius;
    case VolumeBox: return 8.0f * v->half.x * v->half.y * v->half.z;
    case VolumeConvexHull: return v->hullSize;
    case VolumeAggregate:
    case VolumeGrid: {
        float s = 0.0f;
        for (const Volume* c : v->children)
            s += VolumeSize(c);
        return s;
    }
    default: return 0.0f;
    }
}

// ---- Support points ---------------------------------------------------------------------------

bool GetVolumeSupportPoint(const Volume* v, const Matrix& m, V3 d, V3* point) {
    // The direction need not have unit length, but zero has no farthest point.
    if (!v || !point || !IsFinite(d) || d == V3())
        return false;
    // The direction in the volume's space: its components along the matrix rows.
    const V3 l(Engine::Dot(m.right, d), Engine::Dot(m.up, d), Engine::Dot(m.at, d));
    V3 p;
    switch (v->type) {
    // The centre is the answer because the radius is reported as the tolerance: points here leave
    // out the rounding around the core.
    case VolumeSphere: p = V3(); break;
    case VolumeBox: {
        // The margin lies inside a box, so the core is smaller: a half extent of 1 with a
        // tolerance of 0.1 gives 0.9. A tolerance larger than the box gives 0.
        const float m2 = v->tolerance;
        const V3 inner(std::max(0.0f, v->half.x - m2), std::max(0.0f, v->half.y - m2),
                       std::max(0.0f, v->half.z - m2));
        p = V3(l.x >= 0 ? inner.x : -inner.x, l.y >= 0 ? inner.y : -inner.y,
               l.z >= 0 ? inner.z : -inner.z);
        break;
    }
    case VolumeConvexHull: {
        if (v->hullPoints.empty())
            return false;
        // Starting at minus infinity lets the first point win even with a negative product. On a
        // tie the earlier point stays.
        float best = -INFINITY;
        for (const V3& q : v->hullPoints) {
            const float s = Engine::Dot(q, l);
            if (s > best) {
                best = s;
                p = q;
            }
        }
        break;
    }
    default: return false;
    }
    *point = Engine::TransformPoint(m, p);
    // The point is written even when it is not finite, so the caller must check the result before
    // using it.
    return IsFinite(*point);
}

// ---- Bullet shapes ----------------------------------------------------------------------------

static btCollisionShape* BuildTriangleShape(Volume* v) {
    // A triangle tree needs at least one triangle; the empty shape stands for none and touches
    // nothing.
    if (v->indices.empty())
        return NewBullet<btEmptyShape>();
    // The mesh keeps pointers to both arrays and copies nothing, so they must not be reallocated
    // or freed while the shape lives.
    v->mesh = NewBullet<btTriangleIndexVertexArray>(
        int(v->indices.size() / 3), v->indices.data(), int(3 * sizeof(int)),
        int(v->positions.size()), reinterpret_cast<btScalar*>(&v->positions[0].x),
        int(sizeof(V3)));
    btBvhTriangleMeshShape* shape = NewBullet<btBvhTriangleMeshShape>(v->mesh, true, true);
    shape->setMargin(v->tolerance);
    return shape;
}

// Builds the shape once and returns the same one later. The volume owns it, and callers only
// borrow it.
btCollisionShape* VolumeShape(Volume* v) {
    if (v->shape)
        return v->shape;
    switch (v->type) {
    case VolumeSphere: v->shape = NewBullet<btSphereShape>(v->radius); break;
    case VolumeBox: {
        btBoxShape* box = NewBullet<btBoxShape>(ToBt(v->half));
        // Bullet keeps the outer size of a box when its margin changes, whereas a hull's margin is
        // added around its points.
        box->setMargin(v->tolerance);
        v->shape = box;
        break;
    }
    case VolumeConvexHull: {
        btConvexHullShape* hull = NewBullet<btConvexHullShape>(
            reinterpret_cast<const btScalar*>(&v->hullPoints[0].x), int(v->hullPoints.size()),
            int(sizeof(V3)));
        hull->setMargin(v->tolerance);
        v->shape = hull;
        break;
    }
    case VolumeAggregate:
    case VolumeGrid: {
        btCompoundShape* compound = NewBullet<btCompoundShape>();
        // The compound does not own its child shapes. Each child keeps its own and is built first
        // through the recursion.
        for (Volume* c : v->children)
            compound->addChildShape(ToBtTransform(c->matrix), VolumeShape(c));
        v->shape = compound;
        break;
    }
    case VolumeTriangleList: v->shape = BuildTriangleShape(v); break;
    default: v->shape = NewBullet<btEmptyShape>(); break;
    }
    return v->shape;
}

// ---- Triangle sources -------------------------------------------------------------------------

void GatherTriangleSource(Volume* v) {
    if (!v->source || v->records.empty())
        return;
    // Clears the records so that entries the source leaves unfilled do not repeat the triangles of
    // the last call.
    for (PhysicsTriangle& r : v->records)
        r = PhysicsTriangle();
    const int capacity = int(v->records.size());
    int n = v->source(v, v->records.data(), capacity, v->sourceUser);
    // A source that reports 12 for a capacity of 8 is read up to 8, and a negative count means
    // none.
    n = std::max(0, std::min(n, capacity));
    std::vector<V3> oldPositions;
    std::vector<int> oldIndices;
    // Swapping moves the buffers without changing their addresses, so an existing mesh still reads
    // valid memory during the comparison.
    oldPositions.swap(v->positions);
    oldIndices.swap(v->indices);
    for (int i = 0; i < n; ++i) {
        const PhysicsTriangle& r = v->records[size_t(i)];
        AppendTriangle(v, r.vertices[0], r.vertices[1], r.vertices[2]);
    }
    // Comparing the positions is enough, since equal counts imply equal indices. The comparison is
    // bitwise, so 0 and -0 count as a change and cost only an update.
    const bool same = oldPositions.size() == v->positions.size() &&
                      (v->positions.empty() ||
                       std::memcmp(oldPositions.data(), v->positions.data(),
                                   v->positions.size() * sizeof(V3)) == 0);
    if (same) {
        // The mesh points at the arrays: keep the old ones.
        v->positions.swap(oldPositions);
        v->indices.swap(oldIndices);
        return;
    }
    PhysicsWorld* w = v->world;
    // Outside a world no collision object needs updating: the stale shape is freed and built again
    // when next asked for.
    if (!v->object) {
        FreeVolumeShape(v);
        return;
    }
    btVector3 oldLo, oldHi;
    const bool wasIn = v->objectInWorld;
    if (wasIn)
        v->object->getCollisionShape()->getAabb(v->object->getWorldTransform(), oldLo, oldHi);
    btDiscreteDynamicsWorld* dw = w->dynamics;
    // A list that was empty has an empty shape, which cannot be refitted.
    btBvhTriangleMeshShape* tree =
        v->shape && v->shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE
            ? static_cast<btBvhTriangleMeshShape*>(v->shape)
            : nullptr;
    if (tree && wasIn && oldPositions.size() == v->positions.size()) {
        // As many triangles as before: the tree is refitted over the arrays it reads (cheaper
        // than building it again, bench/physics).
        std::copy(v->positions.begin(), v->positions.end(), oldPositions.begin());
        // The new corners now sit in the old buffers, whose addresses the mesh holds. Equal sizes
        // make the copy fit without reallocation.
        v->positions.swap(oldPositions);
        v->indices.swap(oldIndices);
        // The inverted start box makes the first corner set both ends.
        btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
        for (const V3& p : v->positions) {
            lo.setMin(ToBt(p));
            hi.setMax(ToBt(p));
        }
        // The bounds must enclose all corners, because the compressed tree measures its nodes
        // within them.
        tree->refitTree(lo, hi);
        // Drops contacts cached against the old triangles, so that they are found afresh.
        dw->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(
            v->object->getBroadphaseHandle(), dw->getDispatcher());
        dw->updateSingleAabb(v->object);
    } else {
        // Rebuilt: the old shape leaves the world before its arrays go.
        if (wasIn) {
            dw->removeCollisionObject(v->object);
            v->objectInWorld = false;
        }
        FreeVolumeShape(v);
        oldPositions.clear();
        oldIndices.clear();
        v->object->setCollisionShape(VolumeShape(v));
        if (!v->indices.empty()) {
            dw->addCollisionObject(v->object, btBroadphaseProxy::StaticFilter,
                                   btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
            v->objectInWorld = true;
        }
    }
    // Bodies resting where the triangles were or now are must see the change.
    if (wasIn)
        WakeBodiesIn(w, FromBt(oldLo), FromBt(oldHi));
    // Also covers a list that was empty before and has just entered the world.
    if (v->objectInWorld) {
        btVector3 lo, hi;
        v->object->getCollisionShape()->getAabb(v->object->getWorldTransform(), lo, hi);
        WakeBodiesIn(w, FromBt(lo), FromBt(hi));
    }
}

} // namespace Physics
