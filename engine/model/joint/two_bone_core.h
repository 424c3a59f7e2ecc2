#pragma once

// What every two-bone solver of the procedural pass shares: the chain lookup by joint number, the
// parent matrix rebuilt from local poses, the law-of-cosines angles, the bend frames and the
// write-back of world frames as local poses.

#include "engine/core/math/math_types.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/model_unit.h"

namespace two_bone {

inline constexpr f32 kPi = 3.14159274f;
inline constexpr u32 kMaxChain = 4;

// Joints numbered no, no + 1, ... (modulo 256) into `out`; false when any of them is missing.
bool lookUpChain(uModel& model, u32 no, u32 count, uModel::Joint** out);

// L(parent) x L(grandparent) x ... x L(root) x base: the upper joint's parent frame from local
// poses only (the world matrices are stale while the pass runs). `base` when it has no parent.
Matrix44 parentMatrix(const uModel& model, const uModel::Joint& upper, const Matrix44& base);

// The upper joint's world position: its bind offset through the parent frame.
Vector3 chainRoot(const uModel::Joint& upper, const Matrix44& parent);

inline Vector3 translationOf(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}
inline Vector3 rowOf(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}
// The length of a bone: its child's bind offset (x, y, z).
inline f32 boneLength(const Vector3& offset) {
    return length(offset);
}
inline Matrix44 withTranslation(Matrix44 m, const Vector3& t) {
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    m.m[3][3] = 1.0f;
    return m;
}
// Rows x, y, z and translation t, fourth column (0, 0, 0, 1).
Matrix44 frameOf(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& t);
// The local matrix of a joint: R(mQuat) with mTrans.
Matrix44 localOf(const uModel::Joint& joint);
// Stores world frame `world` under the parent world frame `parentWorld` as the joint's local pose.
void storeLocal(uModel::Joint& joint, const Matrix44& world, const Matrix44& parentWorld);

// A chain too short or too flat to solve: a bone or the goal distance below 2^-23 (or not a
// number), where the law of cosines divides by zero. Such chains are left as the motion posed them.
bool lengthsDegenerate(f32 l1, f32 l2, f32 d);
// A hinge below 2^-23 (a hint or pole along the root-to-goal line, or none): the frame has no axis.
bool hingeDegenerate(const Vector3& hinge);

// The bend from the law of cosines. `reach` when l1 + l2 > d; otherwise both angles are 0.
struct Bend {
    f32 h = 0.0f; // upper angle
    f32 k = 0.0f; // middle angle
    bool reach = false;
};
// h = -acos(ca) x sign, k = (pi - acos(cb)) x sign, the cosines clamped to [-1, 1].
Bend bendBySign(f32 l1, f32 l2, f32 d, f32 sign);
// The mirrored form for chains along x: the sign > 0 side as bendBySign(1); the other side turned a
// half turn (h = pi + acos(ca), k = acos(cb) - pi; stretched h = pi).
Bend bendMirrored(f32 l1, f32 l2, f32 d, f32 mirrorSign);

// A middle angle beyond 50 degrees shared out along a split lower bone: the middle joint keeps 50
// degrees and 0.3 of the excess, the split joint bends by 0.95 of it.
struct SplitBend {
    f32 k1 = 0.0f; // at the middle joint
    f32 k2 = 0.0f; // at the lower split joint
};
SplitBend splitLowerBend(f32 k);

// Which rows of a chain joint's world matrix take the bone direction and the hinge axis.
enum class TwoBoneAxisLayout : u8 {
    BoneYHingeX, // rows hinge, bone, normal
    BoneXHingeZ, // rows bone, normal, hinge
};

// The frame of the hint-driven core: hinge B̂, in-plane side Ĉ, root-from-goal D̂.
struct HintFrame {
    Vector3 hinge, side, dir;
    bool flat = false; // no hinge: the hint lies along the root-to-goal line
    // The world frame at angle a about the hinge, translation t.
    Matrix44 at(TwoBoneAxisLayout layout, f32 cosA, f32 sinA, const Vector3& t) const;
};
// From the hint V and D (root minus goal): C = V x D, B = D x C, each normalised.
HintFrame hintFrame(const Vector3& hint, const Vector3& d);

// The frame of the pole-driven free chains: rows D̂, Ŝ (hinge), N̂, turned by Ry(a).
struct PoleFrame {
    Vector3 dir, hinge, normal;
    bool flat = false;
    Matrix44 at(f32 a, const Vector3& t) const;
};
// From D and the pole direction E: N = D x E, S = N x D, each normalised.
PoleFrame poleFrame(const Vector3& d, const Vector3& pole);

// The end joint's world matrix when the chain is stretched: the goal's rotation at the tip of the
// straight chain, (end mOffset) x `parentWorld`.
Matrix44 stretchedEnd(const Matrix44& goal, const Vector3& endOffset, const Matrix44& parentWorld);

// The hint-driven core of the ground-following legs: bends upper and middle so that end reaches
// `goal` (or lies straight toward it), writes the three joints' local poses and end's mWmat. False,
// with nothing written, when the chain is too short or the hint gives no hinge.
struct TwoBoneAngleRule {
    bool mirrored = false; // bendMirrored with `sign` as the mirror sign, else bendBySign
    f32 sign = 1.0f;
};
bool solveTwoBoneChain(uModel::Joint& upper, uModel::Joint& middle, uModel::Joint& end,
                       const Matrix44& parent, const Vector3& root, const Matrix44& goal, const Vector3& hint,
                       TwoBoneAxisLayout layout, TwoBoneAngleRule rule);

// The core of the legs bending toward an axis of the upper joint's own frame; end's mWmat holds
// the goal on entry. False, with nothing written, when the chain cannot be solved.
bool solveTwoBoneBendAxisChain(uModel::Joint& upper, uModel::Joint& middle, uModel::Joint& end,
                               const Matrix44& parent, const Vector3& root, const Vector3& axis);

// The joints' poses as the motion left them, put back when a chain turns out unsolvable.
struct ChainSnapshot {
    void take(uModel::Joint* const* joints, u32 count);
    void restore() const;
    uModel::Joint* joint[kMaxChain] = {};
    Vector4 quat[kMaxChain];
    Vector3 trans[kMaxChain];
    Matrix44 wmat[kMaxChain];
    u32 count = 0;
};

// The start every ground-following leg shares: the chain of `count` joints as the motion posed it,
// the upper joint's parent frame and root, and the goal: joint `from`'s animated pose read in the
// base, stored as joint `goal`'s mWmat and offered to the ground. False when a joint is missing.
struct LegFront {
    uModel::Joint* joint[kMaxChain] = {};
    ChainSnapshot posed;
    Matrix44 parent;
    Vector3 root;
    Matrix44 animated; // the goal before the ground moved it
};
bool legFront(uModel& model, const Matrix44& base, u32 no, u32 count, u32 goal, u32 from, LegFront& f);

} // namespace two_bone
