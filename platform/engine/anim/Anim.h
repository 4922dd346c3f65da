#pragma once
// Hierarchical animation: a hierarchy is the node layout of a skeleton (node ids and parents in
// depth-first order), tied to the frames of a clump that carry those node ids. Its interpolator
// holds one pose (a rotation and a translation per node, in the parent node's space) and plays
// key-framed animations into it; poses can be copied and blended between hierarchies of the same
// layout. UpdateHierarchyMatrices turns the pose into the node matrices (each node's world
// matrix, in node index order) and, with HierarchyUpdateModelling, into the node frames'
// modelling matrices. Skinned atomics take their matrix palette from the node matrices.
//
// Animations are read from and written to .ANM files: one chunk in the engine's chunk stream.
//
// Choices of this layer:
// - A top node (one without a parent node) sits in the space of its frame's parent frame; a
//   node without a frame sits in the identity space.
// - Key frames of a node start at time 0 and never go back in time; between the last key and the
//   duration the pose moves back toward the first key, so a loop has no jump.
// - AddAnimationTime wraps the time into [0, duration); a negative step wraps the same way.
// - CopyInterpolator and BlendInterpolators work on poses only: the current animation and time
//   of the output stay as they were.

#include "platform/engine/core/Math.h"
#include "platform/engine/scene/Frame.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/stream/Stream.h"

#include <cstdint>
#include <vector>

namespace Engine {

// A rotation as a unit quaternion: x, y, z the vector part, w the scalar part.
struct Quat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};
// The rotation of m's right, up and at rows (normalised first, so a scale is dropped).
Quat QuatFromMatrix(const Matrix& m);
// The rotation matrix of q (normalised first) with pos as its position.
Matrix MatrixFromQuat(Quat q, V3 pos);
// Spherical interpolation along the shorter arc: f = 0 gives a, 1 gives b.
Quat SlerpQuat(Quat a, Quat b, float f);

// ---- Animations -----------------------------------------------------------------------------

// The one key-frame kind: a rotation quaternion and a translation.
constexpr uint32_t kAnimKeyRotTrans = 1;
// Bytes of one such key frame in a file and in the interpolator's accounting (time, quaternion,
// translation).
constexpr int kAnimKeyFrameSize = 32;
// Limits of a hierarchy and of an animation file (skin bone indices are bytes).
constexpr int kAnimMaxNodes = 256;

struct AnimKeyFrame {
    float time = 0.0f;
    Quat rotation;
    V3 translation;
};

struct Animation {
    uint32_t keyType = kAnimKeyRotTrans;
    float duration = 0.0f;
    // Per node, in node index order: its key frames in time order, the first at time 0.
    std::vector<std::vector<AnimKeyFrame>> nodes;
};

void DestroyAnimation(Animation* animation);
// Whether the animation keeps the rules above (at least one node, each with keys from time 0 in
// order up to the duration, unit-length rotations, finite values).
bool IsAnimationValid(const Animation& animation);

// ---- Hierarchies ----------------------------------------------------------------------------

enum AnimHierarchyFlags : uint32_t {
    // UpdateHierarchyMatrices writes each node's pose into its frame's modelling matrix.
    HierarchyUpdateModelling = 0x1000,
    // Marks a skin hierarchy; kept and copied, no effect of its own.
    HierarchySkinned = 0x2000,
};

struct AnimNode {
    int32_t nodeId = -1;
    int32_t parent = -1;     // index of the parent node, always below this node's index; -1 top
    Frame* frame = nullptr;  // the frame with this node id below the root, once attached
};

// The interpolator: the current animation, its time and the pose it gives.
struct AnimInterpolator {
    const Animation* animation = nullptr; // not owned
    float time = 0.0f;
    int maxKeyFrameSize = kAnimKeyFrameSize;
    std::vector<Quat> rotations;   // per node, in the parent node's space
    std::vector<V3> translations;
};

struct AnimHierarchy {
    uint32_t flags = 0;
    std::vector<AnimNode> nodes;
    std::vector<Matrix> matrices;  // per node: its world matrix, kept by UpdateHierarchyMatrices
    AnimInterpolator interpolator;
    Frame* root = nullptr;         // the frame that carries the hierarchy (null for poses)
    Clump* clump = nullptr;        // the clump that made it and frees it, if any
};

// A hierarchy of count nodes. parents[i] is the index of node i's parent (below i) or -1; a
// parent out of that range makes node i a top node. The pose starts as the identity. Null when
// count is outside 1 .. kAnimMaxNodes or maxKeyFrameSize is not positive.
AnimHierarchy* CreateHierarchy(int count, const int32_t* nodeIds, const int32_t* parents,
                               uint32_t flags, int maxKeyFrameSize);
// A hierarchy with source's node layout (ids and parents) and pose, the given flags and maximum
// key-frame size; tied to no frame and no animation.
AnimHierarchy* CreateHierarchyLike(const AnimHierarchy* source, uint32_t flags,
                                   int maxKeyFrameSize);
// Frees a hierarchy; the frame carrying it forgets it. Skinned atomics using it must be told
// first (SetAtomicSkinHierarchy with null).
void DestroyHierarchy(AnimHierarchy* hierarchy);

// The hierarchy the frame carries, or null.
AnimHierarchy* GetFrameHierarchy(Frame* frame);
// Ties each node to the first frame with its node id in the tree below the root (the root
// included, children in order); nodes without one keep no frame. False without a root.
bool AttachHierarchyToFrames(AnimHierarchy* hierarchy);
// The node index of a node id, or -1.
int GetHierarchyNodeIndex(const AnimHierarchy* hierarchy, int32_t nodeId);
uint32_t GetHierarchyFlags(const AnimHierarchy* hierarchy);
void SetHierarchyFlags(AnimHierarchy* hierarchy, uint32_t flags);
// Node world matrices in node index order (as many as nodes), or null.
const Matrix* GetHierarchyMatrices(const AnimHierarchy* hierarchy);
// Node world matrices from the pose (parents first); with HierarchyUpdateModelling the node
// frames' modelling matrices take the pose and are marked dirty. False for null.
bool UpdateHierarchyMatrices(AnimHierarchy* hierarchy);

// Clumps: each skeleton marker of the clump gets a hierarchy of its node ids on the marker's
// frame (parents from the frame tree, pose from the frames' modelling matrices, tied to the
// frames), owned by the clump. The clump reader calls this for every clump it reads and
// DestroyClump frees them; clumps built in code call it themselves. Markers whose frame already
// carries a hierarchy, or that list no node, are skipped. Answers how many were made.
int CreateClumpHierarchies(Clump* clump);
void DestroyClumpHierarchies(Clump* clump);

// ---- Playing ----------------------------------------------------------------------------------

// Makes the animation current at time 0 and sets the pose to it. False (nothing changed) when
// its node count differs from the hierarchy's or its key frames are larger than the
// interpolator's maximum. Null clears the current animation and keeps the pose.
bool SetCurrentAnimation(AnimHierarchy* hierarchy, const Animation* animation);
// Advances the current animation by t seconds, wrapping at its duration, and sets the pose.
// False without an animation or for a non-finite t.
bool AddAnimationTime(AnimHierarchy* hierarchy, float t);
float GetCurrentAnimationTime(const AnimHierarchy* hierarchy);
// out's pose := in's pose. False when either is null or the node counts differ.
bool CopyInterpolator(AnimHierarchy* out, const AnimHierarchy* in);
// out's pose := per node, slerp of the rotations and lerp of the translations of a and b by f
// (f = 0 gives a, 1 gives b). out may be a or b. False when the node counts differ.
bool BlendInterpolators(AnimHierarchy* out, const AnimHierarchy* a, const AnimHierarchy* b,
                        float f);
// The pose of the animation at time t (in [0, duration]), one rotation and translation per node.
void SampleAnimation(const Animation& animation, float t, std::vector<Quat>* rotations,
                     std::vector<V3>* translations);

// ---- Skinning -------------------------------------------------------------------------------

// Makes the hierarchy the atomic's skin hierarchy (null clears it). The render path then asks
// GetSkinPalette for the palette of a skinned atomic.
bool SetAtomicSkinHierarchy(Atomic* atomic, AnimHierarchy* hierarchy);
AnimHierarchy* GetAtomicSkinHierarchy(const Atomic* atomic);
// The palette of a skinned atomic: per skin bone i, inverseBind[i] then node i's world matrix,
// which takes a vertex of the geometry to world space. Bones beyond the hierarchy's nodes take
// the atomic frame's world matrix. False when the atomic has no skin or no skin hierarchy.
bool GetSkinPalette(Atomic* atomic, std::vector<Matrix>* palette);
// The skinned positions and normals (unit) of the atomic's vertices in world space, computed
// on the CPU from the palette. False as GetSkinPalette, or when the skin does not match the
// vertex count.
bool SkinGeometry(Atomic* atomic, std::vector<V3>* positions, std::vector<V3>* normals);

// ---- Files ----------------------------------------------------------------------------------

// The .ANM chunk. Payload (u32 and f32 little-endian):
//   u32 key type (1), u32 node count (1 .. kAnimMaxNodes), f32 duration (finite, >= 0);
//   per node: u32 key count (>= 1), then per key: f32 time, f32 x 4 rotation (x, y, z, w),
//   f32 x 3 translation.
// Nothing may follow the last node.
constexpr uint32_t kChunkAnimation = 0x7140;

// Reads the first animation chunk of the file (the host file layer resolves the name); null
// when the file is missing or the chunk is malformed.
Animation* ReadAnimationFile(const char* path);
// Reads an animation chunk's payload of the given length.
Animation* ReadAnimationFromStream(Stream* stream, uint32_t length);
// Writes the animation as one chunk; false for an invalid animation or a write error.
bool WriteAnimationToStream(const Animation* animation, Stream* stream);
bool WriteAnimationFile(const Animation* animation, const char* path);

} // namespace Engine
