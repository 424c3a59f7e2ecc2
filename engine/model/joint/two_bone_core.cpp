/*
 * Turns a run of joints and a goal into bend angles and world frames, then back into local poses.
 * legFront opens a leg: it resolves and snapshots the joints, rebuilds the parent frame and places
 * the goal. bendBySign or bendMirrored turns bone lengths and goal distance into angles, hintFrame
 * or poleFrame supplies the axes those angles turn about, and storeLocal converts a finished frame
 * to a pose. Vectors are rows, so a child's matrix stands to the left of its parent's.
 */
#include "engine/model/joint/two_bone_core.h"

#include <cmath>

#include "engine/core/math/vector_math.h"

namespace two_bone {

bool lookUpChain(uModel& model, u32 no, u32 count, uModel::Joint** out) {
    if (model.mpJointNoTable == nullptr || model.mpJoint == nullptr)
        return false;
    // Entries before a failing one are already written, so `out` is meaningful only when the
    // result is true.
    for (u32 i = 0; i < count; ++i) {
        const u8 index = model.mpJointNoTable[(no + i) & 0xFFu];
        if (index == uModel::kNoJoint || index >= model.mJointNum)
            return false;
        out[i] = &model.mpJoint[index];
    }
    return true;
}

Matrix44 parentMatrix(const uModel& model, const uModel::Joint& upper, const Matrix44& base) {
    Matrix44 p = identityMatrix();
    bool any = false;
    // A parent index is below its child's, so the walk ends; the count guards a corrupt table.
    u32 steps = 0;
    for (u8 j = upper.mParent; j != uModel::kNoJoint && j < model.mJointNum && steps < model.mJointNum;
         j = model.mpJoint[j].mParent, ++steps) {
        const Matrix44 local = localOf(model.mpJoint[j]);
        p = any ? multiply(p, local) : local;
        any = true;
    }
    return any ? multiply(p, base) : base;
}

Vector3 chainRoot(const uModel::Joint& upper, const Matrix44& parent) {
    return rowTimes(upper.mOffset, parent, true);
}

Matrix44 frameOf(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& t) {
    return Matrix44{
        {{x.x, x.y, x.z, 0.0f}, {y.x, y.y, y.z, 0.0f}, {z.x, z.y, z.z, 0.0f}, {t.x, t.y, t.z, 1.0f}}};
}

Matrix44 localOf(const uModel::Joint& joint) {
    return makePoseMatrix(joint.mTrans, joint.mQuat);
}

void storeLocal(uModel::Joint& joint, const Matrix44& world, const Matrix44& parentWorld) {
    joint.setLocalMatrix(multiply(world, rigidInverse(parentWorld)));
}

bool lengthsDegenerate(f32 l1, f32 l2, f32 d) {
    // Each test is a negated >=, because a NaN fails every comparison and so counts as degenerate
    // too.
    return !(l1 >= kNormaliseEpsilon) || !(l2 >= kNormaliseEpsilon) || !(d >= kNormaliseEpsilon);
}

bool hingeDegenerate(const Vector3& hinge) {
    return !(length(hinge) >= kNormaliseEpsilon);
}

namespace {

// Rounding, or a goal nearer than |l1 - l2|, pushes a cosine outside [-1, 1], where acos gives
// NaN. With l1 = 3, l2 = 1, d = 1 both cosines are 1.5 and clamp to 1, which folds the chain: h =
// 0, k = pi.
f32 clampCosine(f32 c) {
    if (c < -1.0f)
        return -1.0f;
    if (c > 1.0f)
        return 1.0f;
    return c;
}

} // namespace

Bend bendBySign(f32 l1, f32 l2, f32 d, f32 sign) {
    Bend b;
    if (!(l1 + l2 > d))
        return b;
    // With l1 = l2 = d = 1 and sign 1, both cosines are 0.5, so h is -60 degrees and k is 120.
    const f32 ca = clampCosine((l1 * l1 - l2 * l2 + d * d) / (2.0f * l1 * d));
    const f32 cb = clampCosine((l1 * l1 + l2 * l2 - d * d) / (2.0f * l1 * l2));
    b.h = -std::acos(ca) * sign;
    b.k = (kPi - std::acos(cb)) * sign;
    b.reach = true;
    return b;
}

Bend bendMirrored(f32 l1, f32 l2, f32 d, f32 mirrorSign) {
    Bend b = bendBySign(l1, l2, d, 1.0f);
    if (!b.reach) {
        b.h = mirrorSign < 0.0f ? kPi : 0.0f;
        return b;
    }
    // The same unit triangle mirrored gives h = 240 degrees and k = -120.
    if (!(mirrorSign > 0.0f)) {
        b.h = kPi - b.h; // pi + acos(ca)
        b.k = -b.k;      // acos(cb) - pi
    }
    return b;
}

SplitBend splitLowerBend(f32 k) {
    constexpr f32 kSplitAngle = 0.87266463f;
    if (!(k > kSplitAngle))
        return SplitBend{k, 0.0f};
    // For k = 70 degrees e is 20, giving k1 = 56 and k2 = 19. Negative angles, such as the
    // mirrored ones, returned above unsplit.
    const f32 e = k - kSplitAngle;
    return SplitBend{k - 0.7f * e, e * 0.25f + e * 0.7f};
}

Matrix44 HintFrame::at(TwoBoneAxisLayout layout, f32 c, f32 s, const Vector3& t) const {
    const Vector3 bone = add(scale(dir, c), scale(side, s));
    // The bone direction a quarter turn further on, which keeps the rows of both layouts
    // right-handed.
    const Vector3 normal = add(scale(dir, -s), scale(side, c));
    if (layout == TwoBoneAxisLayout::BoneXHingeZ)
        return frameOf(bone, normal, hinge, t);
    return frameOf(hinge, bone, normal, t);
}

HintFrame hintFrame(const Vector3& hint, const Vector3& d) {
    const Vector3 c = cross(hint, d);
    const Vector3 b = cross(d, c);
    // Flatness is judged on the raw product: its length, |hint| x |d|^2 x sin of their angle,
    // vanishes with either vector or when they line up.
    return HintFrame{normalised(b), normalised(c), normalised(d), hingeDegenerate(b)};
}

Matrix44 PoleFrame::at(f32 a, const Vector3& t) const {
    const f32 c = std::cos(a), s = std::sin(a);
    return frameOf(sub(scale(dir, c), scale(normal, s)), hinge, add(scale(dir, s), scale(normal, c)), t);
}

PoleFrame poleFrame(const Vector3& d, const Vector3& pole) {
    const Vector3 n = cross(d, pole);
    // This is the part of the pole perpendicular to d, scaled by |d|^2: d = (1, 0, 0) and pole =
    // (1, 1, 0) give (0, 1, 0).
    const Vector3 s = cross(n, d);
    return PoleFrame{normalised(d), normalised(s), normalised(n), hingeDegenerate(s)};
}

Matrix44 stretchedEnd(const Matrix44& goal, const Vector3& endOffset, const Matrix44& parentWorld) {
    // The goal's own position drops out here; only its rotation survives the trip through the
    // parent's space.
    Matrix44 local = multiply(goal, rigidInverse(parentWorld));
    local.m[3][0] = endOffset.x;
    local.m[3][1] = endOffset.y;
    local.m[3][2] = endOffset.z;
    local.m[3][3] = 1.0f;
    return multiply(local, parentWorld);
}

bool legFront(uModel& model, const Matrix44& base, u32 no, u32 count, u32 goal, u32 from, LegFront& f) {
    if (!lookUpChain(model, no, count, f.joint))
        return false;
    // The snapshot must come before the goal's mWmat is overwritten below, or restore would put
    // the goal back instead of the motion's matrix. `count` may not exceed kMaxChain, the size of
    // f.joint.
    f.posed.take(f.joint, count);
    f.parent = parentMatrix(model, *f.joint[0], base);
    f.root = chainRoot(*f.joint[0], f.parent);
    f.animated = multiply(localOf(*f.joint[from]), base);
    f.joint[goal]->mWmat = f.animated;
    model.adjustJointToGround(f.joint[goal], f.root);
    return true;
}

void ChainSnapshot::take(uModel::Joint* const* joints, u32 n) {
    count = n < kMaxChain ? n : kMaxChain;
    for (u32 i = 0; i < count; ++i) {
        joint[i] = joints[i];
        quat[i] = joints[i]->mQuat;
        trans[i] = joints[i]->mTrans;
        wmat[i] = joints[i]->mWmat;
    }
}

void ChainSnapshot::restore() const {
    for (u32 i = 0; i < count; ++i) {
        joint[i]->mQuat = quat[i];
        joint[i]->mTrans = trans[i];
        joint[i]->mWmat = wmat[i];
    }
}

} // namespace two_bone
