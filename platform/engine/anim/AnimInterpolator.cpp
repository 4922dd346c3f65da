// Quaternions, animations and the interpolator: sampling key frames, playing, copying and
// blending poses.
#include "platform/engine/anim/Anim.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {

// glm's constructor takes w first while Quat stores it last, so the components are reordered here.
glm::quat ToGlm(Quat q) { return glm::quat(q.w, q.x, q.y, q.z); }
Quat FromGlm(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

// A zero, infinite or NaN length gives the identity; the negated comparison is what catches NaN.
// For example, (0, 0, 0, 2) becomes (0, 0, 0, 1).
Quat NormalizeQuat(Quat q) {
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(l > 0.0f) || !std::isfinite(l))
        return Quat();
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

V3 Lerp(V3 a, V3 b, float f) { return a + (b - a) * f; }

bool Finite(float v) { return std::isfinite(v); }

} // namespace

// An axis that normalises to zero leaves no usable rotation, so the result is then the identity.
Quat QuatFromMatrix(const Matrix& m) {
    V3 r = Normalize(m.right), u = Normalize(m.up), a = Normalize(m.at);
    if (r == V3{} || u == V3{} || a == V3{})
        return Quat();
    // The engine's rows go in as glm's columns. MatrixFromQuat reads columns back into rows, so
    // the two functions undo each other for a pure rotation.
    glm::mat3 rot(glm::vec3(r.x, r.y, r.z), glm::vec3(u.x, u.y, u.z), glm::vec3(a.x, a.y, a.z));
    return NormalizeQuat(FromGlm(glm::quat_cast(rot)));
}

Matrix MatrixFromQuat(Quat q, V3 pos) {
    const glm::mat3 m = glm::mat3_cast(ToGlm(NormalizeQuat(q)));
    Matrix out;
    out.right = {m[0].x, m[0].y, m[0].z};
    out.up = {m[1].x, m[1].y, m[1].z};
    out.at = {m[2].x, m[2].y, m[2].z};
    out.pos = pos;
    // The flag holds because the quaternion was normalised before the axes were taken from it.
    out.flags = MatrixOrthonormal;
    return out;
}

// At or beyond either end the input comes back unchanged, without the rounding of a slerp, so a
// blend with f = 0 reproduces a exactly.
Quat SlerpQuat(Quat a, Quat b, float f) {
    if (f <= 0.0f)
        return a;
    if (f >= 1.0f)
        return b;
    return NormalizeQuat(FromGlm(glm::slerp(ToGlm(a), ToGlm(b), f)));
}

// Hierarchies keep a plain pointer to their current animation, so clear it with
// SetCurrentAnimation(h, nullptr) first; otherwise the next AddAnimationTime reads freed memory.
void DestroyAnimation(Animation* animation) { delete animation; }

// Both the reader and the writer of animation files pass through this check, so a rule changed
// here changes what can be loaded and what can be saved.
bool IsAnimationValid(const Animation& a) {
    if (a.keyType != kAnimKeyRotTrans || a.nodes.empty() || a.nodes.size() > size_t(kAnimMaxNodes) ||
        !Finite(a.duration) || a.duration < 0.0f)
        return false;
    for (const std::vector<AnimKeyFrame>& keys : a.nodes) {
        if (keys.empty() || keys[0].time != 0.0f)
            return false;
        // Equal times are allowed, and the last key may come before the duration. With duration 1,
        // times 0, 0.5, 0.5, 1 pass, while 0, 0.6, 0.5 fail at the third key.
        float last = 0.0f;
        for (const AnimKeyFrame& k : keys) {
            const Quat& q = k.rotation;
            const float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
            // The tolerance applies to the squared length, so lengths from about 0.9995 to 1.0005
            // pass. A finite squared length also means that all four components are finite.
            if (!Finite(k.time) || k.time < last || k.time > a.duration || !Finite(len2) ||
                std::fabs(len2 - 1.0f) > 1e-3f || !Finite(k.translation.x) ||
                !Finite(k.translation.y) || !Finite(k.translation.z))
                return false;
            last = k.time;
        }
    }
    return true;
}

void SampleAnimation(const Animation& animation, float t, std::vector<Quat>* rotations,
                     std::vector<V3>* translations) {
    const size_t n = animation.nodes.size();
    rotations->resize(n);
    translations->resize(n);
    // Written as a negation so that NaN, like a negative time, becomes 0.
    if (!(t > 0.0f))
        t = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const std::vector<AnimKeyFrame>& keys = animation.nodes[i];
        if (keys.empty()) {
            (*rotations)[i] = Quat();
            (*translations)[i] = V3{};
            continue;
        }
        // The last key at or before t.
        auto it = std::upper_bound(keys.begin(), keys.end(), t,
                                   [](float time, const AnimKeyFrame& k) { return time < k.time; });
        // upper_bound finds the first key later than t, and the one before it is wanted. With keys
        // at 0, 0.5 and 1 and t = 0.7, it stops at index 2 and k is 1. Of several keys at the same
        // time, the last is used.
        const size_t k = it == keys.begin() ? 0 : size_t(it - keys.begin()) - 1;
        const AnimKeyFrame& k0 = keys[k];
        const AnimKeyFrame* k1;
        float span;
        if (k + 1 < keys.size()) {
            k1 = &keys[k + 1];
            span = k1->time - k0.time;
        } else {
            // Past the last key the pose returns toward the first one, ready for the loop.
            k1 = &keys[0];
            // With the last key at 0.8, a duration of 1 and t = 0.9, the pose is halfway between
            // the last key and the first. A node with a single key blends with itself and stays
            // still.
            span = animation.duration - k0.time;
        }
        // A last key exactly at the duration has a span of 0; f is then 0 and that key is held,
        // with no division by zero.
        const float f = span > 0.0f ? std::min(1.0f, (t - k0.time) / span) : 0.0f;
        (*rotations)[i] = SlerpQuat(k0.rotation, k1->rotation, f);
        (*translations)[i] = Lerp(k0.translation, k1->translation, f);
    }
}

// The hierarchy does not own the animation, which must outlive its use here. Only the pose
// changes; UpdateHierarchyMatrices must follow before the node matrices show it.
bool SetCurrentAnimation(AnimHierarchy* h, const Animation* animation) {
    if (!h)
        return false;
    AnimInterpolator& in = h->interpolator;
    if (!animation) {
        in.animation = nullptr;
        in.time = 0.0f;
        return true;
    }
    // SampleAnimation resizes the pose to the animation's node count, so a different count would
    // break the rule of one pose entry per node.
    if (animation->nodes.size() != h->nodes.size() || kAnimKeyFrameSize > in.maxKeyFrameSize)
        return false;
    in.animation = animation;
    in.time = 0.0f;
    SampleAnimation(*animation, 0.0f, &in.rotations, &in.translations);
    return true;
}

bool AddAnimationTime(AnimHierarchy* h, float t) {
    if (!h || !h->interpolator.animation || !std::isfinite(t))
        return false;
    AnimInterpolator& in = h->interpolator;
    const float d = in.animation->duration;
    float time = in.time + t;
    // A zero duration, or a sum that overflows to infinity, puts the time back to 0.
    if (d > 0.0f && std::isfinite(time)) {
        // fmod keeps the sign of the time, so a negative remainder is moved up by one duration.
        // With d = 2 and the time at 1.5, a step of 1 gives 0.5, and a step of -2 gives -0.5 and
        // then 1.5.
        time = std::fmod(time, d);
        if (time < 0.0f)
            time += d;
        if (!(time < d)) // rounding of a tiny negative remainder
            time = 0.0f;
    } else {
        time = 0.0f;
    }
    in.time = time;
    SampleAnimation(*in.animation, time, &in.rotations, &in.translations);
    return true;
}

float GetCurrentAnimationTime(const AnimHierarchy* h) { return h ? h->interpolator.time : 0.0f; }

// Nodes are paired by index and only their number is compared, so both hierarchies should share
// one layout. The output's matrices stay old until its next update.
bool CopyInterpolator(AnimHierarchy* out, const AnimHierarchy* in) {
    if (!out || !in || out->nodes.size() != in->nodes.size())
        return false;
    if (out != in) {
        out->interpolator.rotations = in->interpolator.rotations;
        out->interpolator.translations = in->interpolator.translations;
    }
    return true;
}

bool BlendInterpolators(AnimHierarchy* out, const AnimHierarchy* a, const AnimHierarchy* b,
                        float f) {
    if (!out || !a || !b || !std::isfinite(f))
        return false;
    const size_t n = out->nodes.size();
    if (a->nodes.size() != n || b->nodes.size() != n)
        return false;
    // Values outside the range act as the nearest end: 1.5 gives b's pose.
    f = std::min(1.0f, std::max(0.0f, f));
    AnimInterpolator& o = out->interpolator;
    const AnimInterpolator& ia = a->interpolator;
    const AnimInterpolator& ib = b->interpolator;
    // When out is also an input, its vectors already have n entries, so resizing does not disturb
    // the pose about to be read.
    o.rotations.resize(n);
    o.translations.resize(n);
    // Node by node, each output written after both inputs are read, so out may be a or b.
    for (size_t i = 0; i < n; ++i) {
        const Quat qa = ia.rotations[i], qb = ib.rotations[i];
        const V3 ta = ia.translations[i], tb = ib.translations[i];
        o.rotations[i] = SlerpQuat(qa, qb, f);
        o.translations[i] = Lerp(ta, tb, f);
    }
    return true;
}

} // namespace Engine
