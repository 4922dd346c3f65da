// The soldiers' skeleton and procedural poses: legs and arms placed by two-bone IK (feet on
// gait paths, hands on the gun), the spine turned toward the aim, the gun held at the shoulder
// or low, and the hand frames chosen so that the aiming pose bends the wrists least.
#include "tools/assetc/GenSoldierRig.h"

#include "platform/engine/anim/Anim.h"

#include <algorithm>
#include <cmath>

namespace Assetc {
namespace Soldier {

using namespace Engine;

const int kParent[kNodeCount] = {
    -1,        Hips,      LThigh,    LShin,      LFoot,     Hips,      RThigh,   RShin,
    RFoot,     Hips,      Hips,      Spine,      Spine1,    Spine2,    Chest,    Neck,
    Head,      Chest,     Chest,     LClavicle,  LUpperArm, LUpperArm, LForearm, LForearm,
    LHand,     LThumb1,   LHand,     LIndex1,    LHand,     LFingers1, Chest,    RClavicle,
    RUpperArm, RUpperArm, RForearm,  RForearm,
};

namespace {

constexpr float kPi = 3.14159265358979f;

Matrix RotX(float degrees) { return RotationMatrix({1, 0, 0}, degrees); }
Matrix RotY(float degrees) { return RotationMatrix({0, 1, 0}, degrees); }
Matrix RotZ(float degrees) { return RotationMatrix({0, 0, 1}, degrees); }
// a, then b.
Matrix Then(const Matrix& a, const Matrix& b) { return Multiply(a, b); }
Matrix RotationOf(Matrix m) {
    m.pos = {};
    return m;
}
Matrix Transposed(const Matrix& m) {
    Matrix t;
    t.right = {m.right.x, m.up.x, m.at.x};
    t.up = {m.right.y, m.up.y, m.at.y};
    t.at = {m.right.z, m.up.z, m.at.z};
    return t;
}
Matrix Basis(V3 right, V3 up, V3 at) {
    Matrix m;
    m.right = right;
    m.up = up;
    m.at = at;
    MarkMatrixChanged(&m);
    return m;
}
// The part f of a rotation, about the same axis.
Matrix Fraction(const Matrix& r, float f) {
    return MatrixFromQuat(SlerpQuat(Quat(), QuatFromMatrix(r), f), {});
}
Matrix SlerpRotation(const Matrix& a, const Matrix& b, float f) {
    return MatrixFromQuat(SlerpQuat(QuatFromMatrix(a), QuatFromMatrix(b), f), {});
}
float Smooth(float u) { return u * u * (3.0f - 2.0f * u); }

// A bone whose local -y runs along dir, its local x as near the hinge as can be.
Matrix AlongBone(V3 dir, V3 hinge) {
    const V3 y = -Normalize(dir);
    V3 x = Normalize(hinge - y * Dot(hinge, y));
    if (x == V3{})
        x = Normalize(Cross(y, {0, 0, 1}));
    return Basis(x, y, Cross(x, y));
}

// Hand frames for the gun held level along +z: the right hand's right vector along the barrel
// and its at vector up; the left hand under the fore-end, palm up, fingers toward the gun's
// right, thumb along the barrel.
const Matrix kRightGrip = Basis({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
const Matrix kLeftGrip = Basis({0, -1, 0}, {1, 0, 0}, {0, 0, 1});
// The stock's butt at the right shoulder, in chest space at bind; the wrists in gun space.
const V3 kPocket{-0.12f, 1.42f, 0.11f};
const V3 kRightWristFromPocket{-0.05f, -0.08f, 0.25f};
const V3 kLeftWristFromRight{0.12f, 0.03f, 0.16f};

float g_reachError = 0.0f;

class Poser {
public:
    explicit Poser(const Skeleton& s) : s_(s) {
        for (int i = 0; i < kNodeCount; ++i)
            local_[i] = s.Local(i);
    }
    const Skeleton& skeleton() const { return s_; }

    void SetHips(V3 pos, const Matrix& rot) {
        local_[Hips] = RotationOf(rot);
        local_[Hips].pos = pos;
        MarkMatrixChanged(&local_[Hips]);
    }
    // A rotation in the node's own bind frame, before its bind placement.
    void Delta(int i, const Matrix& d) {
        const Matrix bind = s_.Local(i);
        local_[i] = Then(RotationOf(d), RotationOf(bind));
        local_[i].pos = bind.pos;
    }
    // The node's model-space rotation, whatever its parents do.
    void WorldRotation(int i, const Matrix& r) {
        Update();
        const V3 pos = local_[i].pos;
        local_[i] = Then(RotationOf(r), Transposed(RotationOf(world_[kParent[i]])));
        local_[i].pos = pos;
    }
    const Matrix& World(int i) {
        Update();
        return world_[i];
    }
    void Update() {
        for (int i = 0; i < kNodeCount; ++i)
            world_[i] = kParent[i] < 0 ? local_[i] : Then(local_[i], world_[kParent[i]]);
    }
    Pose Result() {
        Update();
        Pose p;
        for (int i = 0; i < kNodeCount; ++i) {
            p.local[i] = local_[i];
            p.world[i] = world_[i];
        }
        return p;
    }

    // Bends upper and lower so that end reaches target (as near as the bones allow), the middle
    // joint toward pole; hingeSign picks the way the joint folds. Answers the shortfall.
    float TwoBone(int upper, int lower, int end, V3 target, V3 pole, float hingeSign) {
        const float l1 = Length(s_.pos[lower] - s_.pos[upper]);
        const float l2 = Length(s_.pos[end] - s_.pos[lower]);
        const V3 a = World(upper).pos;
        const V3 d = target - a;
        const float dist = Length(d);
        const V3 n = dist > 1e-6f ? d * (1.0f / dist) : V3{0, -1, 0};
        const float reach = std::min(std::max(dist, std::fabs(l1 - l2) + 1e-4f), l1 + l2 - 1e-4f);
        const float cosA = (l1 * l1 + reach * reach - l2 * l2) / (2.0f * l1 * reach);
        const float sinA = std::sqrt(std::max(0.0f, 1.0f - cosA * cosA));
        V3 m = Normalize(pole - n * Dot(pole, n));
        if (m == V3{})
            m = Normalize(Cross(n, {1, 0, 0}));
        const V3 b = a + n * (l1 * cosA) + m * (l1 * sinA);
        const V3 t = a + n * reach;
        const V3 hinge = Normalize(Cross(m, n)) * hingeSign;
        WorldRotation(upper, AlongBone(b - a, hinge));
        WorldRotation(lower, AlongBone(t - b, hinge));
        return std::fabs(dist - reach);
    }

private:
    const Skeleton& s_;
    Matrix local_[kNodeCount];
    Matrix world_[kNodeCount];
};

struct GaitStyle {
    float hipsY, bob, bobSign, sway, hipYaw, duty, lift, halfWidth;
};
const GaitStyle kWalk{0.95f, 0.018f, 1.0f, 0.02f, 5.0f, 0.58f, 0.09f, 0.11f};
const GaitStyle kStrafe{0.95f, 0.012f, 1.0f, 0.0f, 0.0f, 0.5f, 0.07f, 0.20f};
const GaitStyle kRun{0.86f, 0.03f, -1.0f, 0.015f, 8.0f, 0.30f, 0.18f, 0.10f};

// A foot on its gait path at phase 0 .. 1 (0: it lands in front, along dir): its ankle target
// and its pitch (toe down positive), for a stride of s metres per loop. Walking forward the foot
// rolls from heel to toe; sideways and backward it stays flat.
V3 FootOnGait(const GaitStyle& g, V3 dir, float s, float phase, float side, float* pitch) {
    const float b = g.duty;
    const float roll = std::max(0.0f, dir.z);
    const float toeRoll = 0.13f; // ankle to the ball of the foot
    float e, h = 0.0f, p = 0.0f;
    if (phase < b) {
        // Planted: the foot keeps still on the ground while the body passes over it.
        e = b * s * 0.5f - phase * s;
        const float u = phase / b;
        if (u < 0.15f)
            p = -8.0f * (1.0f - u / 0.15f) * roll; // the heel down, toes coming down
        else if (u > 0.7f)
            p = 20.0f * (u - 0.7f) / 0.3f * roll; // the heel up, rolling on the ball
        if (p > 0.0f)
            h = toeRoll * std::sin(p * kPi / 180.0f);
    } else {
        const float u = (phase - b) / (1.0f - b);
        e = -b * s * 0.5f + b * s * Smooth(u);
        p = (20.0f - 28.0f * Smooth(u)) * roll;
        h = g.lift * std::sin(kPi * u) + toeRoll * std::sin(20.0f * roll * kPi / 180.0f) * (1.0f - u);
    }
    *pitch = p;
    return V3{side * g.halfWidth, 0.08f, 0.0f} + dir * e + V3{0, h, 0};
}

float Wrap(float p) { return p - std::floor(p); }

// The gun's orientation and the chest's and head's for the upper-body kind.
struct UpperPose {
    Matrix gun, chest, head;
};
UpperPose Upper(const Motion& m, float breath) {
    UpperPose u;
    switch (m.upper) {
    case Upper::Aim:
        u.gun = Then(RotX(-m.pitch), RotY(m.yaw));
        u.chest = Then(RotX(-0.6f * m.pitch + breath), RotY(0.8f * m.yaw));
        u.head = Then(RotX(-0.9f * m.pitch + 8.0f), RotY(m.yaw));
        break;
    case Upper::LowReady:
        u.gun = Then(RotX(35.0f), RotY(20.0f));
        u.chest = RotX(3.0f + breath);
        u.head = RotX(6.0f);
        break;
    case Upper::Run:
        u.gun = Then(RotX(25.0f), RotY(25.0f));
        u.chest = RotX(12.0f + breath);
        u.head = RotX(-2.0f);
        break;
    }
    return u;
}

Pose PoseWith(const Skeleton& s, const Motion& m, float phase) {
    Poser p(s);
    float reachError = 0.0f;
    const float breath = 0.8f * std::sin(2.0f * kPi * phase);

    // Hips and feet.
    V3 feet[2];
    float footPitch[2] = {0, 0}, footYaw[2] = {0, 0};
    V3 hipsPos;
    Matrix hipsRot;
    const V3 dir = Normalize(m.direction);
    switch (m.lower) {
    case Lower::Stand:
        hipsPos = {0.005f * std::sin(2.0f * kPi * phase), 0.97f, 0.0f};
        hipsRot = RotY(-8.0f);
        feet[0] = {0.12f, 0.08f, 0.07f};
        feet[1] = {-0.13f, 0.08f, -0.06f};
        footYaw[0] = 8.0f;
        footYaw[1] = -15.0f;
        break;
    case Lower::Crouch:
        hipsPos = {0.0f, 0.60f + 0.004f * std::sin(2.0f * kPi * phase), -0.03f};
        hipsRot = Then(RotX(12.0f), RotY(-10.0f));
        feet[0] = {0.15f, 0.08f, 0.25f};
        feet[1] = {-0.16f, 0.08f + 0.13f * std::sin(25.0f * kPi / 180.0f), -0.18f};
        footYaw[0] = 10.0f;
        footYaw[1] = -20.0f;
        footPitch[1] = 25.0f;
        break;
    case Lower::Walk:
    case Lower::Strafe:
    case Lower::Run: {
        const GaitStyle& g = m.lower == Lower::Walk ? kWalk : m.lower == Lower::Strafe ? kStrafe : kRun;
        const float stride = m.metresPerSecond * m.duration;
        hipsPos = {g.sway * std::sin(2.0f * kPi * phase),
                   g.hipsY + g.bobSign * g.bob * std::cos(4.0f * kPi * (phase - g.duty * 0.5f)), 0.0f};
        hipsRot = RotY(-g.hipYaw * std::cos(2.0f * kPi * phase) * dir.z);
        feet[0] = FootOnGait(g, dir, stride, phase, 1.0f, &footPitch[0]);
        feet[1] = FootOnGait(g, dir, stride, Wrap(phase + 0.5f), -1.0f, &footPitch[1]);
        break;
    }
    }
    p.SetHips(hipsPos, hipsRot);

    const int legs[2][4] = {{LThigh, LShin, LFoot, LToe}, {RThigh, RShin, RFoot, RToe}};
    for (int side = 0; side < 2; ++side) {
        const int* leg = legs[side];
        const Matrix yaw = RotY(footYaw[side]);
        const V3 pole = TransformVector(yaw, {side == 0 ? 0.15f : -0.15f, 0.0f, 1.0f});
        reachError = std::max(reachError, p.TwoBone(leg[0], leg[1], leg[2], feet[side], pole, 1.0f));
        p.WorldRotation(leg[2], Then(RotX(footPitch[side]), yaw));
        p.Delta(leg[3], RotX(-0.6f * std::max(0.0f, footPitch[side])));
    }

    // Spine toward the chest's rotation, neck and head toward the look.
    const UpperPose up = Upper(m, breath);
    const Matrix hipsWorld = RotationOf(p.World(Hips));
    const Matrix piece = Fraction(Then(up.chest, Transposed(hipsWorld)), 0.25f);
    for (int i : {Spine, Spine1, Spine2, Chest})
        p.Delta(i, piece);
    p.WorldRotation(Neck, SlerpRotation(up.chest, up.head, 0.5f));
    p.WorldRotation(Head, up.head);

    // Shoulders forward to hold the gun, the wrists where the gun puts them.
    p.Delta(LClavicle, RotY(-15.0f));
    p.Delta(RClavicle, RotY(8.0f));
    const Matrix& chest = p.World(Chest);
    const V3 pocket = TransformPoint(chest, kPocket - s.pos[Chest]);
    const V3 rightWrist = pocket + TransformVector(up.gun, kRightWristFromPocket);
    const V3 leftWrist = rightWrist + TransformVector(up.gun, kLeftWristFromRight);
    reachError = std::max(reachError, p.TwoBone(RUpperArm, RForearm, RHand, rightWrist,
                                                 {-0.7f, -1.0f, -0.3f}, -1.0f));
    reachError = std::max(reachError, p.TwoBone(LUpperArm, LForearm, LHand, leftWrist,
                                                 {0.5f, -1.0f, -0.2f}, -1.0f));
    p.WorldRotation(RHand, Then(kRightGrip, up.gun));
    p.WorldRotation(LHand, Then(kLeftGrip, up.gun));

    // The left fingers close round the fore-end.
    p.Delta(LThumb1, RotZ(-20.0f));
    p.Delta(LThumb2, RotZ(-15.0f));
    p.Delta(LIndex1, RotZ(-60.0f));
    p.Delta(LIndex2, RotZ(-50.0f));
    p.Delta(LFingers1, RotZ(-65.0f));
    p.Delta(LFingers2, RotZ(-55.0f));

    g_reachError = reachError;
    return p.Result();
}

// Left-hand joints and the fingers' tips, in the hand's own frame (fingers along -y, palm
// toward -x, thumb along +z), from the wrist.
const V3 kLeftHandJoints[] = {
    {-0.010f, -0.020f, 0.045f}, // LThumb1
    {-0.020f, -0.050f, 0.065f}, // LThumb2
    {0.0f, -0.085f, 0.028f},    // LIndex1
    {0.0f, -0.120f, 0.028f},    // LIndex2
    {0.0f, -0.085f, -0.012f},   // LFingers1
    {0.0f, -0.120f, -0.012f},   // LFingers2
};

Skeleton MakeSkeleton() {
    Skeleton s;
    const struct {
        int node;
        V3 pos;
    } body[] = {
        {Hips, {0, 1.00f, 0}},         {LThigh, {0.10f, 0.95f, 0}},    {LShin, {0.10f, 0.51f, 0}},
        {LFoot, {0.10f, 0.08f, 0}},    {LToe, {0.10f, 0.02f, 0.13f}},  {RThigh, {-0.10f, 0.95f, 0}},
        {RShin, {-0.10f, 0.51f, 0}},   {RFoot, {-0.10f, 0.08f, 0}},    {RToe, {-0.10f, 0.02f, 0.13f}},
        {Holster, {-0.17f, 0.90f, 0.02f}}, {Spine, {0, 1.10f, 0}},     {Spine1, {0, 1.22f, 0}},
        {Spine2, {0, 1.34f, 0}},       {Chest, {0, 1.45f, 0}},         {Neck, {0, 1.55f, 0}},
        {Head, {0, 1.63f, 0.01f}},     {Helmet, {0, 1.76f, 0}},        {Backpack, {0, 1.36f, -0.18f}},
        {LClavicle, {0.04f, 1.50f, 0}}, {LUpperArm, {0.19f, 1.48f, 0}}, {LUpperTwist, {0.19f, 1.33f, 0}},
        {LForearm, {0.19f, 1.18f, 0}}, {LForeTwist, {0.19f, 1.04f, 0}}, {LHand, {0.19f, 0.90f, 0}},
        {RClavicle, {-0.04f, 1.50f, 0}}, {RUpperArm, {-0.19f, 1.48f, 0}},
        {RUpperTwist, {-0.19f, 1.33f, 0}}, {RForearm, {-0.19f, 1.18f, 0}},
        {RForeTwist, {-0.19f, 1.04f, 0}}, {RHand, {-0.19f, 0.90f, 0}},
    };
    for (const auto& b : body)
        s.pos[b.node] = b.pos;
    // The hands' bind frames: their rotation against the forearm in the level aiming pose, so
    // that aiming, the common pose, bends the wrists least.
    const Motion aim{"", Upper::Aim, Lower::Stand, {}, 0, 1, 1};
    const Pose p = PoseWith(s, aim, 0.0f);
    for (int hand : {LHand, RHand}) {
        const Matrix forearm = RotationOf(p.world[kParent[hand]]);
        s.rot[hand] = Then(RotationOf(p.world[hand]), Transposed(forearm));
    }
    for (int i = LThumb1; i <= LFingers2; ++i) {
        s.rot[i] = s.rot[LHand];
        s.pos[i] = s.pos[LHand] + TransformVector(s.rot[LHand], kLeftHandJoints[i - LThumb1]);
    }
    return s;
}

} // namespace

Matrix Skeleton::Local(int i) const {
    const int parent = kParent[i];
    if (parent < 0) {
        Matrix m = rot[i];
        m.pos = pos[i];
        return m;
    }
    const Matrix inv = Transposed(rot[parent]);
    Matrix m = Then(rot[i], inv);
    m.pos = TransformVector(inv, pos[i] - pos[parent]);
    MarkMatrixChanged(&m);
    return m;
}

const Skeleton& BindSkeleton() {
    static const Skeleton s = MakeSkeleton();
    return s;
}

V3 GunToRightHandLocal(V3 g) { return {g.z, g.x, g.y}; }

V3 RightHandLocalToModel(V3 local) {
    const Skeleton& s = BindSkeleton();
    return s.pos[RHand] + TransformVector(s.rot[RHand], local);
}

V3 LeftHandLocalToModel(V3 local) {
    const Skeleton& s = BindSkeleton();
    return s.pos[LHand] + TransformVector(s.rot[LHand], local);
}

const std::vector<Motion>& Motions() {
    static const std::vector<Motion> motions = [] {
        const float d = 0.70710678f;
        const V3 fwd{0, 0, 1}, back{0, 0, -1}, left{1, 0, 0}, right{-1, 0, 0};
        const V3 fl{d, 0, d}, fr{-d, 0, d}, bl{d, 0, -d}, br{-d, 0, -d};
        // Each gait moves the way the character travels while it plays (the framework moves
        // along the frame's right vector, +x, for a positive lateral axis): at animation speed
        // 1 a walk covers 1 m per second, a diagonal 1 m forward and 1 m sideways, a strafe
        // 0.8 m and a run 4.5 m, so the planted feet keep still on the ground.
        std::vector<Motion> m = {
            {"Run", Upper::Run, Lower::Run, fwd, 4.5f, 0.5f, 24},
            {"Walk", Upper::LowReady, Lower::Walk, fwd, 1.0f, 1.1f, 16},
            {"Idle", Upper::LowReady, Lower::Stand, {}, 0, 3.0f, 12},
            {"StrafeLeft", Upper::LowReady, Lower::Strafe, right, 0.8f, 0.7f, 12},
            {"StrafeRight", Upper::LowReady, Lower::Strafe, left, 0.8f, 0.7f, 12},
            {"Backward", Upper::LowReady, Lower::Walk, back, 1.0f, 1.1f, 16},
            {"BackwardLeft", Upper::LowReady, Lower::Walk, bl, 1.41421356f, 0.8f, 16},
            {"BackwardRight", Upper::LowReady, Lower::Walk, br, 1.41421356f, 0.8f, 16},
            {"ForwardLeft", Upper::LowReady, Lower::Walk, fl, 1.41421356f, 0.8f, 16},
            {"ForwardRight", Upper::LowReady, Lower::Walk, fr, 1.41421356f, 0.8f, 16},
        };
        // The alert forms: the same legs with the gun raised.
        const size_t plain = m.size();
        for (size_t i = 1; i < plain; ++i) {
            Motion a = m[i];
            a.kind = "Alert" + a.kind;
            a.upper = Upper::Aim;
            a.pitch = -4.0f;
            m.push_back(a);
        }
        // Aiming in nine directions, crouched and standing.
        const struct {
            const char* name;
            float pitch;
        } rows[] = {{"Up", 45.0f}, {"Middle", 0.0f}, {"Down", -45.0f}};
        const struct {
            const char* name;
            float yaw;
        } columns[] = {{"Left", 45.0f}, {"Front", 0.0f}, {"Right", -45.0f}};
        for (Lower stance : {Lower::Crouch, Lower::Stand})
            for (const auto& r : rows)
                for (const auto& c : columns)
                    m.push_back({std::string(stance == Lower::Crouch ? "CrouchAim" : "IdleAim") +
                                     r.name + c.name,
                                 Upper::Aim, stance, {}, 0.0f, 2.0f, 4, c.yaw, r.pitch});
        return m;
    }();
    return motions;
}

Pose PoseAt(const Motion& motion, float phase) { return PoseWith(BindSkeleton(), motion, Wrap(phase)); }

float LastReachError() { return g_reachError; }

} // namespace Soldier
} // namespace Assetc
