// The general IK unit's per-joint write: each chain joint takes its solved world matrix (or a slerp
// toward it by the blend weight) when the model reaches it, its scale restored; the effector keeps,
// takes or fits its orientation to the ground.

#include "engine/model/constraint/ik_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <cmath>

namespace ik_apply {

// Shared by the length tests and the blend-weight guard below, so both treat the same tiny values
// as zero.
constexpr f32 kEps = uCnsIK::kEpsilon;

Vector3 rowOf(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}
// Divides rows 0-2 by their lengths and leaves the position row alone. A row shorter than kEps is
// copied as it stands, which avoids a division by zero.
Matrix44 unitRows(const Matrix44& m) {
    Matrix44 out = m;
    for (u32 r = 0; r < 3; ++r) {
        const f32 l = length4(matrixRow(m, r));
        if (l >= kEps)
            for (u32 c = 0; c < 4; ++c)
                out.m[r][c] = m.m[r][c] / l;
    }
    return out;
}
// A joint without a parent hangs on the matrix the model returns for joint number -1. The
// reference is to live data, so a parent already rewritten in this pass is seen in its new pose.
const Matrix44& parentWorldOf(uModel* model, const uModel::Joint& joint) {
    const uModel::Joint* parent = joint.getParentJoint();
    return parent != nullptr ? parent->mWmat : *model->getJointMatrix(-1);
}
// Rows 0-2 of `m` become the rotation rows of q (as q stands, not normalised).
void setRotationRows(Matrix44& m, const Vector4& q) {
    // Row 3 is left out on purpose: callers replace the orientation while the joint keeps its
    // position. Any scale in rows 0-2 is lost and has to be put back afterwards.
    const Matrix44 r = makePoseMatrix(Vector3{}, q);
    for (u32 row = 0; row < 3; ++row)
        for (u32 c = 0; c < 4; ++c)
            m.m[row][c] = c < 3 ? r.m[row][c] : 0.0f;
}
Vector4 lerp4(const Vector4& a, const Vector4& b, f32 ka, f32 kb) {
    return {a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb};
}
Vector4 negated(const Vector4& q) {
    return {-q.x, -q.y, -q.z, -q.w};
}
// `t` at the length `len` when it has a direction to keep.
Vector3 atLength(const Vector3& t, f32 len) {
    // The test is on the squared length, so vectors up to about 0.00035 long come back unchanged.
    const f32 l2 = dot(t, t);
    return l2 > kEps ? scale(t, len / std::sqrt(l2)) : t;
}
// The ground frame at `pos` whose `dirCode` axis is `normal` and whose `upCode` axis is nearest
// `up`; false for two codes on one axis.
bool groundFrame(Matrix44* out, s32 dirCode, s32 upCode, const Vector3& normal, const Vector3& up,
                 const Vector4& pos) {
    // The remainder drops the sign of a code: 4 (-Y) and 1 (+Y) both give axis 1. A caller wanting
    // the negative axis passes a negated normal.
    const u32 a = static_cast<u32>(dirCode) % 3u;
    const u32 b = static_cast<u32>(upCode) % 3u;
    if (a == b)
        return false;
    if (a == 0 && b == 1)
        uConstraint::makeLookMatrixXZ(out, normal, up, pos);
    else if (a == 0 && b == 2)
        uConstraint::makeLookMatrixXY(out, normal, up, pos);
    else if (a == 1 && b == 0)
        uConstraint::makeLookMatrixYZ(out, normal, up, pos);
    else if (a == 1 && b == 2)
        uConstraint::makeLookMatrixYX(out, normal, up, pos);
    else if (a == 2 && b == 0)
        uConstraint::makeLookMatrixZY(out, normal, up, pos);
    else
        uConstraint::makeLookMatrixZX(out, normal, up, pos);
    return true;
}

} // namespace ik_apply

Vector4 uCnsIK::effectorSlerp(const Vector4& qj, const Vector4& qe, f32 w) {
    const f32 d = dot4(qj, qe);
    const f32 c = std::fabs(d);
    // q and -q are the same rotation; flipping the weight of qe when the dot product is negative
    // keeps the turn on the shorter arc.
    const f32 sign = d < 0.0f ? -1.0f : 1.0f;
    const f32 u = 1.0f / (c + 1.0f);
    const f32 a = ((0.00584870623f * c - 0.0156718977f) * c + 0.014189627f) * c - 0.004354103f;
    const f32 b = ((0.107927963f - 0.0143939778f * c) * c - 0.173043698f) * c + 0.0794982389f;
    const f32 cc = ((0.0861032382f - 0.034651231f * c) * c + 0.594565809f) * c - 0.646139622f;
    const f32 dd = ((0.0431994945f * c - 0.178365767f) * c + 0.564292967f) * c + 1.57099438f;
    // Approximates sin(t * theta) / sin(theta) with cos(theta) = c, without dividing by a sine
    // that vanishes for equal rotations. For c = 0 and t = 0.5 it gives about 0.707, for c = 1
    // about t itself.
    auto weight = [&](f32 t) {
        const f32 t2 = t * t;
        return (((a * t2 + b) * t2 + cc) * t2 + dd) * t * u;
    };
    return ik_apply::lerp4(qe, qj, weight(w) * sign, weight(1.0f - w));
}

void uCnsIK::uCnsJoint::apply(uModel::Joint* joint, uModel* model) {
    using namespace ik_apply;
    uCnsIK* ik = mpCnsIK;
    JointInfo* record = mpJointInfo;
    if (ik == nullptr || record == nullptr || joint == nullptr || model == nullptr)
        return;
    // Written as !(weight > kEps) so that a NaN weight also leaves the joint untouched.
    if ((ik->mJointNum != 3 && ik->mJointNum != 4) || !(ik->mBlendWeight > kEps) || ik->mEnable == 0 ||
        mEnable == 0 || ik->mSolved == 0 || ik->hasRepeatedJoint())
        return;
    const f32 w = ik->mBlendWeight;
    const bool useScale = ik->mUseScale;
    const f32 prevLen = record->mIndex > 0 ? ik->mJointInfo[record->mIndex - 1].mLen : 0.0f;
    Matrix44& j = joint->mWmat;

    if (!mIsEffector) {
        if (w == 1.0f) {
            j = record->mSolvedWorld;
        } else {
            // Blend in the parent's space: the rotation by slerp, the bone at its solved length.
            const Matrix44& p = parentWorldOf(model, *joint);
            // rigidInverse suits a rotation plus translation only, so with scale in use the rows
            // are brought to unit length first.
            const Matrix44 ph = useScale ? unitRows(p) : p;
            const Matrix44 jh = useScale ? unitRows(j) : j;
            const Matrix44 inv = rigidInverse(ph);
            const Matrix44 current = multiply(jh, inv);
            const Matrix44 solved = multiply(record->mSolvedWorld, inv);
            Vector3 t = rowOf(current, 3);
            // The direction comes from the current pose and only the length from the solve: (0,
            // -30, 0) with prevLen 40 becomes (0, -40, 0). The first chain joint has no bone
            // before it and keeps its offset.
            if (record->mIndex > 0)
                t = atLength(t, prevLen);
            Vector4 qc = rotationQuaternion(current);
            const Vector4 qs = rotationQuaternion(solved);
            f32 d = dot4(qc, qs);
            if (d < 0.0f) {
                d = -d;
                qc = negated(qc);
            }
            f32 kc = 1.0f - w;
            f32 ks = w;
            // Near d = 1 the sine tends to zero, so the plain weights 1 - w and w stay in use;
            // this also keeps a d rounded above 1 out of acos. With d = 0.5 and w = 0.5, theta is
            // 60 degrees and both weights are about 0.577.
            if (d < 0.999999881f) {
                const f32 theta = std::acos(d);
                const f32 st = std::sin(theta);
                kc = std::sin((1.0f - w) * theta) / st;
                ks = std::sin(w * theta) / st;
            }
            Matrix44 local = identityMatrix();
            setRotationRows(local, lerp4(qc, qs, kc, ks));
            local.m[3][0] = t.x;
            local.m[3][1] = t.y;
            local.m[3][2] = t.z;
            j = multiply(local, ph);
        }
        if (useScale) {
            const f32 axis[3] = {record->mAxisScale.x, record->mAxisScale.y, record->mAxisScale.z};
            for (u32 r = 0; r < 3; ++r) {
                f32 k = axis[r];
                // Only the row along the bone also takes the record's scale offset; Dir code 4
                // selects row 1. The position row is not scaled.
                if (r == static_cast<u32>(ik->mDir) % 3u)
                    k *= record->mScaleOffset;
                for (u32 c = 0; c < 4; ++c)
                    j.m[r][c] *= k;
            }
        }
        return;
    }

    const bool given = ik->mManipulateEffectorRot || ik->mEffectorBehavior == 1;
    const bool fit = ik->mFitHeel && (ik->mIKStatus & kStatusNearGround) != 0;
    if (!fit) {
        if (given) {
            // Measured before setRotationRows overwrites the rows, since the lengths cannot be
            // recovered afterwards.
            const f32 lengths[3] = {length(rowOf(j, 0)), length(rowOf(j, 1)), length(rowOf(j, 2))};
            const Vector4 q =
                effectorSlerp(rotationQuaternion(j), rotationQuaternion(ik->mEffectorRotMat), w);
            setRotationRows(j, q);
            if (useScale)
                for (u32 r = 0; r < 3; ++r)
                    for (u32 c = 0; c < 3; ++c)
                        j.m[r][c] *= lengths[r];
        }
    } else {
        const Vector4 qb = rotationQuaternion(given ? ik->mEffectorRotMat : (useScale ? unitRows(j) : j));
        // groundFrame ignores the sign of a code, so codes 3-5 are honoured here: with mFitDir 4
        // on level ground, the Y row is aimed at (0, -1, 0).
        const f32 sign = ik->mFitDir >= 3 ? -1.0f : 1.0f;
        const Vector3 normal = scale(ik->mGroundNormal, sign);
        const Vector3 up = rowOf(j, static_cast<u32>(ik->mFitUp) % 3u);
        // Starts as the joint's own frame, so when mFitDir and mFitUp share an axis and
        // groundFrame writes nothing, the fit has no ground turn to add.
        Matrix44 g = useScale ? unitRows(j) : j;
        groundFrame(&g, ik->mFitDir, ik->mFitUp, normal, up, matrixRow(j, 3));
        Vector4 qg = rotationQuaternion(g);
        const f32 h = ik->mHeelHeight * ik->mJointInfo[0].mDirScale;
        // The cap keeps f below from going negative when the ground is farther away than the heel
        // height.
        const f32 gd = std::min(ik->mGroundDistance, h);
        Vector4 q = qb;
        // A heel height this small would make the division by h unstable, so the fit becomes all
        // or nothing, decided by the contact bit.
        if (h <= 0.1f) {
            if ((ik->mIKStatus & kStatusOnGround) != 0)
                q = qg;
        } else {
            // Fully on the ground frame at contact, the own orientation at the heel height.
            const f32 f = (h - gd) / h;
            // Opposite signs would partly cancel in the linear blend, so both quaternions are
            // brought to the same side first.
            if (dot4(qg, qb) < 0.0f)
                qg = negated(qg);
            // setRotationRows uses the quaternion as it stands, so the shortened result of the
            // blend is normalised here.
            q = normalised4(lerp4(qb, qg, 1.0f - f, f));
            ik->mIKStatus |= kStatusFitted;
        }
        setRotationRows(j, q);
    }

    if (useScale) {
        const Matrix44 ph = unitRows(parentWorldOf(model, *joint));
        const Matrix44 inv = rigidInverse(ph);
        // unitRows removes any scale the branch above put back, so the axis scale below is applied
        // just once.
        Matrix44 local = multiply(unitRows(j), inv);
        const f32 axis[3] = {record->mAxisScale.x, record->mAxisScale.y, record->mAxisScale.z};
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                local.m[r][c] *= axis[r];
        Vector3 t = rowOf(local, 3);
        // Resets the distance to the parent's present position, so the last bone keeps its
        // corrected length after the parent has moved.
        if (record->mIndex > 0)
            t = atLength(t, prevLen);
        local.m[3][0] = t.x;
        local.m[3][1] = t.y;
        local.m[3][2] = t.z;
        local.m[3][3] = 1.0f;
        j = multiply(local, ph);
    }
}
