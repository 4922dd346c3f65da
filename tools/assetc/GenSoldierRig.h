#pragma once
// The soldiers' skeleton and its procedural poses, shared by the model and the animations.
//
// Model space: metres, y up, the character faces +z and stands on the origin. The frame's right
// vector is +x, which is the character's left hand side; "left" and "right" in node names are
// the character's own (the gun hand, node 35, is on the -x side). Files are written at 500 units
// per metre (the framework scales clump frames by 0.002).

#include "platform/engine/core/Math.h"

#include <string>
#include <vector>

namespace Assetc {
namespace Soldier {

using Engine::Matrix;
using Engine::V3;

constexpr float kUnitsPerMetre = 500.0f;

enum Node : int {
    Hips, LThigh, LShin, LFoot, LToe, RThigh, RShin, RFoot, RToe, Holster,
    Spine, Spine1, Spine2, Chest, Neck, Head, Helmet, Backpack,
    LClavicle, LUpperArm, LUpperTwist, LForearm, LForeTwist, LHand,
    LThumb1, LThumb2, LIndex1, LIndex2, LFingers1, LFingers2,
    RClavicle, RUpperArm, RUpperTwist, RForearm, RForeTwist, RHand,
    kNodeCount
};
static_assert(RHand == 35, "the hand holding the gun is node 35");

// Parents in depth-first order: every parent comes before its children.
extern const int kParent[kNodeCount];

// The bind pose in model space: each node's position and world rotation (rotation only).
struct Skeleton {
    V3 pos[kNodeCount];
    Matrix rot[kNodeCount];
    // The bind matrix of node i relative to its parent (rotation and translation, metres).
    Matrix Local(int i) const;
};
const Skeleton& BindSkeleton();

// Offsets of the gun and of the hands, in gun space: x to the character's left, y up, z along
// the barrel, from the right wrist (node 35). The right hand's frame has its right vector along
// the barrel and its at vector up, so a gun-space offset g is the hand-local (g.z, g.x, g.y).
V3 GunToRightHandLocal(V3 g);
// Hand-local offsets of the right and left hands to bind model space.
V3 RightHandLocalToModel(V3 local);
V3 LeftHandLocalToModel(V3 local);

// A pose: every node's matrix relative to its parent and in model space (metres).
struct Pose {
    Matrix local[kNodeCount];
    Matrix world[kNodeCount];
};

// What an animation shows.
enum class Upper { LowReady, Aim, Run };
enum class Lower { Stand, Crouch, Walk, Strafe, Run };
struct Motion {
    std::string kind;        // the profile's animation kind
    Upper upper;
    Lower lower;
    V3 direction;            // model-space direction of travel (gaits)
    float metresPerSecond;   // travel at animation speed 1 (gaits)
    float duration;          // seconds of one loop
    int keys;                // key frames per loop
    float yaw = 0.0f;        // aim: degrees toward +x (the character's left)
    float pitch = 0.0f;      // aim: degrees up
};
// The animations of a character profile: every kind the profile checks, and "Run".
const std::vector<Motion>& Motions();
// The pose of a motion at phase 0 .. 1 of its loop.
Pose PoseAt(const Motion& motion, float phase);
// How far the IK of the last PoseAt fell short of its targets (metres, the worst limb).
float LastReachError();

} // namespace Soldier
} // namespace Assetc
