// The tiny IK unit's pose application: the solved positions become joint world matrices (look
// frames or shortest-arc turns), the effector keeps its rotation or follows its parent and may be
// fitted to the ground, and a weight below 1 blends the solved local rotations with the animated
// ones.

#include "engine/model/constraint/tiny_ik.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/motion/motion_math.h"

#include <cmath>

namespace tiny_ik_pose {

Vector3 positionOf(const uModel::Joint* joint) {
    return {joint->mWmat.m[3][0], joint->mWmat.m[3][1], joint->mWmat.m[3][2], 0.0f};
}

Vector3 pointOf(const Vector4& p) {
    return {p.x, p.y, p.z, 0.0f};
}

void scaleAxes(Matrix44& m, f32 factor) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            m.m[r][c] *= factor;
}

void setTranslation(Matrix44& m, const Vector3& p) {
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
}

// The matrix's rotation with the model scale taken out of its axis rows.
Matrix44 withoutScale(const Matrix44& m, f32 s) {
    Matrix44 out = m;
    if (s != 1.0f)
        scaleAxes(out, 1.0f / s);
    return out;
}

} // namespace tiny_ik_pose

// Both vectors must be unit length, since their dot product is taken as the cosine. From +X to +Y
// the cosine is 0, s is 1.414 and the result is (0, 0, 0.707, 0.707), a quarter turn about Z.
Vector4 uCnsTinyIK::shortestArc(const Vector3& from, const Vector3& to) {
    const f32 c = dot(from, to);
    // Near opposition s goes to zero and the cross product gives no usable axis. `aux` is picked
    // so that it is never close to parallel with `from`: an axis `from` has almost no part of, or
    // Z once both x and y are at least 0.01.
    if (c < -0.999f) {
        Vector3 aux{0.0f, 0.0f, 1.0f, 0.0f};
        if (std::fabs(from.x) < 0.01f)
            aux = Vector3{1.0f, 0.0f, 0.0f, 0.0f};
        else if (std::fabs(from.y) < 0.01f)
            aux = Vector3{0.0f, 1.0f, 0.0f, 0.0f};
        const Vector3 k = normalised(cross(from, aux));
        // The single-precision quarter turn, taken in double precision.
        const f64 half = 1.5707963705062866;
        const f32 s = static_cast<f32>(std::sin(half));
        return {k.x * s, k.y * s, k.z * s, static_cast<f32>(std::cos(half))};
    }
    const f32 s = std::sqrt((1.0f + c) * 2.0f);
    const Vector3 axis = cross(from, to);
    return {axis.x / s, axis.y / s, axis.z / s, s * 0.5f};
}

// Each end's weight is a polynomial in t whose coefficients depend on the cosine x. No sine is
// divided by, so equal quaternions need no special case: at x = 1 the weight of tau is about tau
// itself, at x = 0 about the sine of tau times 90 degrees.
Vector4 uCnsTinyIK::approxSlerp(const Vector4& q0, const Vector4& q1, f32 t) {
    f32 x = dot4(q0, q1);
    f32 sign = 1.0f;
    // q and -q are the same rotation; flipping the sign of q1's weight takes the shorter way
    // round.
    if (x < 0.0f) {
        x = -x;
        sign = -1.0f;
    }
    const f32 k3 = ((0.00584870623f * x - 0.0156718977f) * x + 0.014189627f) * x - 0.004354103f;
    const f32 k2 = ((0.107927963f - 0.0143939778f * x) * x - 0.173043698f) * x + 0.0794982389f;
    const f32 k1 = ((0.0861032382f - 0.034651231f * x) * x + 0.594565809f) * x - 0.646139622f;
    const f32 k0 = ((0.0431994945f * x - 0.178365767f) * x + 0.564292967f) * x + 1.57099438f;
    auto f = [&](f32 tau) {
        const f32 t2 = tau * tau;
        return (((t2 * k3 + k2) * t2 + k1) * t2 + k0) * tau / (1.0f + x);
    };
    const f32 a = f(1.0f - t);
    const f32 b = sign * f(t);
    return {q0.x * a + q1.x * b, q0.y * a + q1.y * b, q0.z * a + q1.z * b, q0.w * a + q1.w * b};
}

// Needs mChainPos solved and, for a fit, the ground state, height and normal of this pass. Joints
// are rewritten from the root on, and their axis rows stay at unit length until the scale goes
// back in at the end.
void uCnsTinyIK::applyChainPose(u32 boneNum, uModel::Joint* const* joints, const Vector3& pole) {
    using namespace tiny_ik_pose;
    uModel* model = getModel();
    const f32 s = model != nullptr ? model->mScale.x : 1.0f;
    const u32 n = boneNum;
    uModel::Joint* effector = joints[n];
    // Fit mode 2 needs the effector's animated rotation, which the steps below may overwrite.
    const Matrix44 saved = effector->mWmat;

    for (u32 k = 0; k < n; ++k) {
        Matrix44& m = joints[k]->mWmat;
        const Vector3 at = pointOf(mChainPos[k]);
        const Vector3 bone = sub(pointOf(mChainPos[k + 1]), at);
        if (mJntRotMode == 0) {
            // Unit rows first: a frame without a direction keeps them, and they are rescaled below.
            if (s != 1.0f)
                scaleAxes(m, 1.0f / s);
            makeLookMatrixByAxes(&m, mIKDir, ikSideCode(), bone, pole, Vector4{at.x, at.y, at.z, 1.0f});
        } else {
            // Joints k and k + 1 still stand where the animation put them.
            const Vector3 was = normalised(sub(positionOf(joints[k + 1]), positionOf(joints[k])));
            if (s != 1.0f)
                scaleAxes(m, 1.0f / s);
            // The turn between the old and new bone directions goes on top of the joint's own
            // rotation, so its twist about the bone is carried along.
            const Vector4 turn = shortestArc(was, normalised(bone));
            m = makePoseMatrix(at, quatMul(turn, rotationQuaternion(m)));
        }
    }

    // The effector follows the last bone with its animated local rotation. That joint's rows are
    // still unscaled here, so the scale is put in by hand; the translation does not matter, as the
    // solved end replaces it.
    if (mEffRotMode == 1) {
        Matrix44 local;
        effector->getLocalMatrix(&local);
        effector->mWmat = multiply(local, joints[n - 1]->mWmat);
        if (s != 1.0f)
            scaleAxes(effector->mWmat, s);
    }

    const Vector3 end = pointOf(mChainPos[n]);
    // Fit mode 3 defines no fit, and a fit axis of 0 names no row: both place the effector as
    // without a fit.
    const bool fit =
        (mAttr & kAttrGroundFit) != 0 && mGroundState != kGroundNone && mFitMode != 3 && (mFitDir & 3u) != 0;
    if (fit) {
        // In blend mode 1 the stored mFitBlendRate is used as it is. Otherwise it grows as the
        // ground nears: the height is a world length, so the distance is scaled too, and height 5
        // with distance 10 and scale 2 gives 1 - 5/20 = 0.75.
        if (mFitBlendMode != 1) {
            if (mGroundState == kGroundOn || mGroundBlendDist == 0.0f)
                mFitBlendRate = 1.0f;
            else
                mFitBlendRate = 1.0f - mGroundHeight / (mGroundBlendDist * s);
        }
        const f32 k = mBlendMode == 1 ? mFitBlendRate * mBlendWeight : mFitBlendRate;
        const Matrix44 current = withoutScale(effector->mWmat, s);
        const Vector4 qC = rotationQuaternion(current);
        const Vector3 normal = pointOf(mGroundNormal);
        if (mFitMode == 0) {
            if (k == 1.0f) {
                effector->mWmat = makePoseMatrix(end, qC);
                makeLookMatrixByAxes(&effector->mWmat, mFitDir, mFitSide, normal, pole,
                                     Vector4{end.x, end.y, end.z, 1.0f});
            } else {
                Matrix44 frame = identityMatrix();
                makeLookMatrixByAxes(&frame, mFitDir, mFitSide, normal, pole,
                                     Vector4{0.0f, 0.0f, 0.0f, 1.0f});
                effector->mWmat = makePoseMatrix(end, nlerpQuat(qC, rotationQuaternion(frame), k));
            }
        } else if (mFitMode == 1) {
            // The low two bits number the axis from 1, so code 7 is row 2, negated. The `fit` test
            // has ruled out 0, which would wrap here.
            const u32 row = (mFitDir & 3u) - 1u;
            Vector3 axis{current.m[row][0], current.m[row][1], current.m[row][2], 0.0f};
            if ((mFitDir & kAxisNegate) != 0)
                axis = scale(axis, -1.0f);
            Vector4 turn = shortestArc(axis, normal);
            if (k != 1.0f)
                turn = nlerpQuat(kIdentityQuat, turn, k);
            effector->mWmat = makePoseMatrix(end, quatMul(turn, qC));
        } else {
            // World up is turned onto the normal and applied to the animated rotation, so the
            // effector keeps its animated pose relative to the slope. On level ground the turn is
            // the identity.
            const Vector4 turn = shortestArc(Vector3{0.0f, 1.0f, 0.0f, 0.0f}, normal);
            const Vector4 qS = quatMul(turn, rotationQuaternion(withoutScale(saved, s)));
            effector->mWmat = makePoseMatrix(end, nlerpQuat(qC, qS, k));
        }
    } else {
        setTranslation(effector->mWmat, end);
    }

    // Every fit branch rebuilds the effector with unit rows, so it needs the scale again. Without
    // a fit it still has it, and a second factor of 2 would make 4.
    if (s != 1.0f) {
        for (u32 k = 0; k < n; ++k)
            scaleAxes(joints[k]->mWmat, s);
        if (fit)
            scaleAxes(effector->mWmat, s);
    }
}

// Works on the matrices applyChainPose has left: takes them to local space, blends the rotations
// there and rebuilds the chain. Weight 0 gives the animated rotations and 1 the solved ones; the
// translations stay the solved ones.
void uCnsTinyIK::blendChainPose(u32 boneNum, uModel::Joint* const* joints) {
    uModel* model = getModel();
    if (model == nullptr)
        return;
    const f32 s = model->mScale.x;
    const f32 w = mBlendWeight;
    const u32 n = boneNum;
    const uModel::Joint* parentJoint = joints[0]->getParentJoint();
    const Matrix44 parent = parentJoint != nullptr ? parentJoint->mWmat : *model->getJointMatrix(-1);
    // rigidInverse holds only for unit axis rows, so a scaled model takes the general inverse,
    // with the identity standing in for a matrix that has none.
    auto inverseOf = [s](const Matrix44& m) {
        if (s == 1.0f)
            return rigidInverse(m);
        Matrix44 out;
        if (!invert(m, out))
            out = identityMatrix();
        return out;
    };

    // All locals are taken before any world matrix is rewritten, since each needs its parent's
    // solved matrix.
    Matrix44 local[kChainJoints];
    for (u32 k = n; k >= 1; --k)
        local[k] = multiply(joints[k]->mWmat, inverseOf(joints[k - 1]->mWmat));
    local[0] = multiply(joints[0]->mWmat, inverseOf(parent));
    for (u32 k = 0; k <= n; ++k) {
        const Vector4 q = nlerpQuat(joints[k]->mQuat, rotationQuaternion(local[k]), w);
        const Vector3 t{local[k].m[3][0], local[k].m[3][1], local[k].m[3][2], 0.0f};
        local[k] = makePoseMatrix(t, q);
    }
    // Root first, because each joint builds on its parent's new matrix. The blended locals have
    // unit rows, so any scale comes down from `parent`.
    joints[0]->mWmat = multiply(local[0], parent);
    for (u32 k = 1; k <= n; ++k)
        joints[k]->mWmat = multiply(local[k], joints[k - 1]->mWmat);
}
