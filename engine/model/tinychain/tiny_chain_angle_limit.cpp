/*
 * Two passes walk a chain from root to tip while carrying a running frame, which is turned by the
 * shortest arc onto each segment so that the next joint is measured relative to its parent.
 * solveAngleLimit moves node positions until each segment lies within its parent's limit.
 * rebuildRotations leaves positions alone and derives the nodes' rotation rows from them, so it
 * reflects whatever the position passes last produced. Both start from mBaseMat and work on a
 * copy.
 */
#include "engine/model/tinychain/tiny_chain.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <cmath>

namespace {
// Helpers of this file only; named, since a unity batch shares one anonymous namespace.
namespace chain_angle {

using Node = uCnsTinyChain::cChainNode;
constexpr f32 kEps = uCnsTinyChain::kEpsilon;

// The shortest arc from `from` (the rest direction in the current frame) onto the unit direction
// `to`, as a quaternion (x, y, z, w).
Vector4 aimRotation(const Vector3& from, const Vector3& to) {
    // Both inputs must have unit length, since the dot product is used directly as the cosine of
    // the angle.
    const f32 c = dot(from, to);
    if (c >= -0.999f) {
        // s is twice the cosine of the half angle, so cross / s has the length of its sine. For a
        // 90 degree arc c = 0, s = 1.414, and both the axis part and w come out at 0.707. Near c =
        // -1 the divisor would vanish, hence the separate branch.
        const f32 s = std::sqrt(2.0f * (c + 1.0f));
        const Vector3 axis = scale(cross(from, to), 1.0f / s);
        return {axis.x, axis.y, axis.z, s * 0.5f};
    }
    // Nearly opposite: the cross product says nothing, so turn half way round an axis
    // perpendicular to the rest direction, taken against a world axis it is not close to.
    Vector3 e{0.0f, 0.0f, 1.0f, 0.0f};
    if (std::fabs(from.x) < 0.01f)
        e = {1.0f, 0.0f, 0.0f, 0.0f};
    else if (std::fabs(from.y) < 0.01f)
        e = {0.0f, 1.0f, 0.0f, 0.0f};
    const Vector3 u = normalised(cross(from, e));
    return {u.x, u.y, u.z, 0.0f};
}

void advance(Matrix44& frame, const Vector4& q) {
    // Vectors are rows, so the right-hand factor applies last: q turns the frame about axes of the
    // outer space, the one `rest` and the segment are expressed in.
    frame = multiply(frame, makePoseMatrix(Vector3{}, q));
}

// The frame's rotation rows only; row 3 the identity's.
Matrix44 rotationRows(const Matrix44& m) {
    Matrix44 r = m;
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    r.m[3][3] = 1.0f;
    return r;
}

void copyRotationRows(Matrix44& to, const Matrix44& from) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            to.m[r][c] = from.m[r][c];
}

} // namespace chain_angle
} // namespace

void uCnsTinyChain::cChainGroup::solveAngleLimit() {
    using namespace chain_angle;
    if (mpChainOwner == nullptr || NodeNum < 2)
        return;
    const uCnsTinyChain& unit = *mpChainOwner;
    uModel* model = mpChainOwner->getModel();

    // The limits are angles: the base frame's scale comes off first.
    Matrix44 frame = mBaseMat;
    if (unit.mNonUniformScale != 0 && model != nullptr) {
        // kEps keeps a zero scale component from dividing by zero.
        const f32 s[3] = {model->mScale.x + kEps, model->mScale.y + kEps, model->mScale.z + kEps};
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                frame.m[r][c] /= s[r];
    } else if (unit.mScaledModel != 0 && unit.mModelScale != 0.0f) {
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                frame.m[r][c] /= unit.mModelScale;
    }
    // Share of each correction also added to the previous position. With a product of 0.1, a
    // correction of 10 moves the previous position by 9, so only 1 remains as velocity.
    const f32 keep = 1.0f - unit.mReflectScaling * mReflectCoef;
    const bool lowerOnly = (mGroupAttr & kGroupLowerOnly) != 0;
    const bool restoreLength = (mGroupAttr & kGroupLengthVelocity) != 0;

    for (u32 i = 1; i < NodeNum; ++i) {
        cChainNode* p = node(i - 1);
        cChainNode* c = node(i);
        if (p->mAngleMode != 0) {
            const Vector3 axes[3] = {
                xyzOf(rowTimesMatrix(matrixRow(p->mAngleAxis, 0), frame)),
                xyzOf(rowTimesMatrix(matrixRow(p->mAngleAxis, 1), frame)),
                xyzOf(rowTimesMatrix(matrixRow(p->mAngleAxis, 2), frame)),
            };
            // Axis 0 is the centre of the cone. Mode 2 ignores the axis 2 component, confining the
            // segment to the plane of axes 0 and 1.
            const bool inPlane = p->mAngleMode == 2;
            const Vector3 d = sub(c->place(), p->place());
            Vector3 l{dot(d, axes[0]), dot(d, axes[1]), inPlane ? 0.0f : dot(d, axes[2]), 0.0f};
            const f32 lambda = length(l);
            // This skips the frame's advance too, so the next joint uses the frame unturned.
            if (lambda <= kEps)
                continue;

            bool correct = true;
            Vector3 target = l;
            if (l.x / lambda >= p->mLimitCos) {
                // Inside the cone: the plane mode still drops what lies off its plane.
                correct = inPlane;
            } else {
                const f32 ly = l.y / lambda, lz = l.z / lambda;
                // Scales the sideways part to the limit's sine, keeping its direction. With cosine
                // 0.5, sine 0.866 and l = (0, 3, 4), the target is (2.5, 2.6, 3.46), still 5 long.
                const f32 sigma = p->mLimitSin / (std::sqrt(ly * ly + lz * lz) + kEps);
                const f32 reach = restoreLength ? p->mRestLength : lambda;
                target = scale(Vector3{p->mLimitCos, sigma * ly, sigma * lz, 0.0f}, reach);
            }

            if (correct) {
                const Vector3 placed =
                    add(add(scale(axes[0], target.x), scale(axes[1], target.y)), scale(axes[2], target.z));
                const Vector3 delta = sub(placed, d);
                if (!lowerOnly && p->isFree()) {
                    if (c->isFree()) {
                        // The two moves differ by exactly delta, and the heavier node moves less:
                        // with masses 1 (p) and 3 (c), p takes -0.75 of delta and c 0.25. Moving p
                        // also shifts the end of the previous segment, which this pass has already
                        // handled.
                        const f32 m = p->mMass + c->mMass;
                        const Vector3 pMove = m != 0.0f ? scale(delta, -c->mMass / m) : scale(delta, -0.5f);
                        const Vector3 cMove = m != 0.0f ? scale(delta, p->mMass / m) : scale(delta, 0.5f);
                        p->moveBy(pMove);
                        p->movePrevBy(scale(pMove, keep));
                        c->moveBy(cMove);
                        c->movePrevBy(scale(cMove, keep));
                    } else {
                        // A child that is not free stays put, so the parent takes the whole
                        // correction, reversed.
                        p->moveBy(scale(delta, -1.0f));
                        p->movePrevBy(scale(delta, -keep));
                    }
                } else if (c->isFree()) {
                    c->moveBy(delta);
                    c->movePrevBy(scale(delta, keep));
                }
            }
        }
        // The last segment has no joint after it to need the turned frame.
        if (i + 1 >= NodeNum)
            continue;
        // Measured again because the correction above may have moved either node.
        const Vector3 segment = sub(c->place(), p->place());
        const f32 len = length(segment);
        if (len <= kEps)
            continue;
        const Vector3 rest = rowTimes(xyzOf(p->mRestAxis), frame, false);
        advance(frame, aimRotation(rest, scale(segment, 1.0f / len)));
    }
}

void uCnsTinyChain::cChainGroup::rebuildRotations() {
    using namespace chain_angle;
    if (mAttached == 0 || mpChainOwner == nullptr)
        return;
    const uCnsTinyChain& unit = *mpChainOwner;
    uModel* model = mpChainOwner->getModel();
    const bool perAxis = isPerAxisScale() && model != nullptr;

    Matrix44 frame = rotationRows(mBaseMat);
    Vector3 s{1.0f, 1.0f, 1.0f, 0.0f};
    if (perAxis) {
        s = {model->mScale.x + kEps, model->mScale.y + kEps, model->mScale.z + kEps, 0.0f};
        for (u32 r = 0; r < 3; ++r) {
            const Vector4 row = matrixRow(frame, r);
            // A row of almost no length is left as it is, since it cannot be normalised.
            if (length4(row) >= kEps)
                setMatrixRow(frame, r, normalised4(row));
        }
    }
    // Under a uniform scale the frame keeps its scaled rows, so the node matrices inherit the
    // scale; only the rest direction has to be brought to unit length for aimRotation.
    const bool normaliseRest = !perAxis && unit.mScaledModel != 0;

    for (u32 i = 1; i < NodeNum; ++i) {
        cChainNode* p = node(i - 1);
        cChainNode* c = node(i);
        Vector3 d = sub(c->place(), p->place());
        if (perAxis)
            d = {d.x / s.x, d.y / s.y, d.z / s.z, 0.0f};
        const f32 lambda = length(d);
        // With per-axis scale this length is in unscaled units; otherwise it includes the model's
        // scale.
        c->mCurLength = lambda;
        if (lambda <= kEps) {
            // Coincident nodes give no direction, so the parent simply carries on the frame it
            // received.
            p->mAimQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        } else {
            Vector3 rest = rowTimes(xyzOf(p->mRestAxis), frame, false);
            if (normaliseRest)
                rest = normalised(rest);
            p->mAimQuat = aimRotation(rest, scale(d, 1.0f / lambda));
        }
        advance(frame, p->mAimQuat);
        // Row 3 is not copied, so the node keeps its simulated position.
        copyRotationRows(p->mMat, frame);
    }

    if (perAxis) {
        // The aim worked on unscaled directions; the model's scale goes back on the rows.
        for (u32 i = 0; i + 1 < NodeNum; ++i) {
            Matrix44& m = node(i)->mMat;
            for (u32 r = 0; r < 3; ++r) {
                m.m[r][0] *= s.x;
                m.m[r][1] *= s.y;
                m.m[r][2] *= s.z;
            }
        }
    }

    if (NodeNum > 1) {
        cChainNode* last = node(NodeNum - 1);
        // The tip has no segment of its own to aim along. This copy must follow the scaling loop,
        // which stops before the tip, so that the tip receives rows already scaled.
        if (last->mRotMode == 0)
            copyRotationRows(last->mMat, node(NodeNum - 2)->mMat);
    }
}
