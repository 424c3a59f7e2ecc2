// The per-frame motion update: bind pending layers, move the unit by the layers' root motion, pose
// the joints from the layers' tracks (blended, added or overriding in layer order), then advance.

#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion/joint_rotation.h"
#include "engine/model/motion/motion_math.h"

#include <algorithm>
#include <cmath>

namespace {

using Motion = uModel::Motion;

// A cursor without a track gives the zero vector, so a motion with no root translation leaves the
// unit in place. The mirror is applied to the sampled value, so the stored previous root is in
// mirrored space too and differences between frames stay consistent.
Vector3 rootTransAt(TrackCursor* cursor, f32 frame, bool mirror) {
    Vector3 t{};
    if (cursor->mpTrack != nullptr) {
        Vector4 v;
        evaluateVectorTrack(&v, cursor, frame);
        t = {v.x, v.y, v.z, 0.0f};
    }
    return mirror ? mirrorTrans(t) : t;
}

Vector4 rootQuatAt(TrackCursor* cursor, f32 frame, bool mirror) {
    Vector4 q;
    evaluateVectorTrack(&q, cursor, frame);
    return mirror ? mirrorQuat(q) : q;
}

// Either attribute mirrors the root. The joints are mirrored by kAttrMirror alone, which
// poseJoints tests for itself.
bool mirrorsRoot(const Motion& m) {
    return (m.mAttr & (Motion::kAttrMirrorRoot | Motion::kAttrMirror)) != 0;
}

bool playing(const Motion& m) {
    return m.mMotionNo != Motion::kNoMotion;
}

// The rotation of the first three rows of `m`, each normalised over its four elements.
Matrix44 rowRotation(const Matrix44& m) {
    // Starting from identity keeps the fourth row at 0, 0, 0, 1, so the translation of `m` is
    // dropped.
    Matrix44 r{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (u32 k = 0; k < 3; ++k) {
        // Normalising removes scale: a row of (2, 0, 0, 0) becomes (1, 0, 0, 0).
        const Vector4 row = normalised4({m.m[k][0], m.m[k][1], m.m[k][2], m.m[k][3]});
        r.m[k][0] = row.x;
        r.m[k][1] = row.y;
        r.m[k][2] = row.z;
        r.m[k][3] = row.w;
    }
    return r;
}

// For a matrix from rowRotation whose rows are at right angles this is also the inverse, which is
// how mirrorJointPose uses it.
Matrix44 transposed(const Matrix44& m) {
    Matrix44 r;
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            r.m[i][j] = m.m[j][i];
    return r;
}

// Goes through a scratch Joint so that the matrix follows the same conventions as a real joint's.
// The scale is whatever a new Joint starts with.
Matrix44 poseMatrix(const Vector4& q, const Vector3& t) {
    uModel::Joint scratch;
    scratch.mQuat = q;
    scratch.mTrans = t;
    Matrix44 m;
    scratch.getLocalMatrix(&m);
    return m;
}

// The joint types at which poseJoints works out a new anchor. The aim joints that come later in
// the joint order measure from it.
bool chainHead(u8 type) {
    return type == 5 || type == 6 || (type >= 15 && type <= 18) || type == 21 || type == 22 ||
           (type >= 44 && type <= 51);
}
// A joint of this type holds a unit direction in mTrans and the distance in mLength, instead of an
// offset.
constexpr u8 kAimJoint = 20;

} // namespace

// Takes the rotation and the translation in row 3. mScale is left as it was, so scale in `local`
// does not reach it.
void uModel::Joint::setLocalMatrix(const Matrix44& local) {
    mQuat = rotationQuaternion(local);
    mTrans = {local.m[3][0], local.m[3][1], local.m[3][2], 0.0f};
}

// The pose is made for the mNextFrame that the previous call left behind. Advancing first would
// skip the start frame of a new motion.
void uModel::updateMotion() {
    if (mpModel == nullptr || mBlendNum == 0)
        return;
    bool pending = false;
    for (u32 L = 0; L < mBlendNum; ++L)
        pending |= (mMotion[L].mState & Motion::kStateBindPending) != 0;
    if (pending)
        bindPendingMotions();
    u32 attrs = mHeldMotionCalcFlag;
    for (u32 L = 0; L < mBlendNum; ++L)
        attrs |= mMotion[L].mAttr;
    // The low 24 bits are rebuilt on each call and the top 8 are kept: flags 0x81000010 with
    // attributes 0x02000003 give 0x81000003.
    mMotionCalcFlag = (mMotionCalcFlag & 0xFF000000u) | (attrs & 0xFFFFFFu);
    evaluateMotion();
    advanceMotionLayers();
}

void uModel::evaluateMotion() {
    // With motion off neither root nor joints are evaluated. A layer that is still fading resets
    // the pose, and one such layer is enough. The layers advance all the same.
    if ((mMotionCalcFlag & kCalcMotionOn) == 0) {
        for (u32 L = 0; L < mBlendNum; ++L)
            if ((mMotion[L].mState & Motion::kStateFading) != 0) {
                resetJointPose();
                break;
            }
        return;
    }
    const f32 dt = mDeltaTime;
    for (u32 L = 0; L < mBlendNum; ++L) {
        Motion& m = mMotion[L];
        if (!playing(m))
            continue;
        // mNextFrame can lie outside the motion, for example after a negative start frame, so it
        // is held to 0..mFrameMax before any track is read.
        f32 f = std::clamp(m.mNextFrame, 0.0f, m.mFrameMax);
        if ((m.mAttr & Motion::kAttrWholeFrame) != 0)
            f = std::floor(f);
        m.mEvalFrame = f;
        // Where this tick's step will end, for the root delta. From 58 with a step of 2 and
        // mFrameMax 59 it is 59, not 60.
        m.mEvalFrameEnd = std::clamp(m.mNextFrame + m.mSpeed * dt, 0.0f, m.mFrameMax);
    }
    // The root goes first because poseJoints turns joint positions into world space with the new
    // mPos and mQuat.
    evaluateRootMotion();
    if (mJointNum > 0 && mpJoint != nullptr && (mMotion[0].mAttr & Motion::kAttrRootOnly) == 0) {
        // Scale, mirroring and procedural joints are handled on the full path alone, so one layer
        // that asks for them moves the whole pose onto it.
        constexpr u32 kFullPathBits = kCalcFullPathForced | kCalcProcedural | Motion::kAttrFullPath |
                                      Motion::kAttrMirror | Motion::kAttrHasScale;
        poseJoints((mMotionCalcFlag & kFullPathBits) != 0);
    }
}

// Gathers one translation T and one rotation Q over the playing layers, then applies them to the
// unit once. Layer 0's attributes decide how they are applied, whichever layers contributed.
void uModel::evaluateRootMotion() {
    bool any = false;
    Vector3 T{};
    Vector4 Q = kIdentityQuat;
    for (u32 L = 0; L < mBlendNum; ++L) {
        Motion& m = mMotion[L];
        if (!playing(m))
            continue;
        const bool mirror = mirrorsRoot(m);
        // Sampled even for a layer that does not move the unit, since its root delta and previous
        // root are still kept up below.
        m.mRootTrans = rootTransAt(&m.mRootTransCursor, m.mEvalFrame, mirror);
        m.mRootQuat = rootQuatAt(&m.mRootQuatCursor, m.mEvalFrame, mirror);
        if ((m.mAttr & Motion::kAttrNoRoot) == 0) {
            const f32 wT = m.mRootTransCursor.mWeight * m.mBlend;
            const f32 wR = m.mRootQuatCursor.mWeight * m.mBlend;
            Vector3 vt;
            Vector4 vq;
            if ((m.mAttr & (Motion::kAttrAbsoluteRoot | Motion::kAttrAbsoluteScaledRoot)) != 0) {
                vt = m.mRootTrans;
                vq = m.mRootQuat;
            } else {
                // The turn since the last evaluation. The translation difference is taken out of
                // the previous root rotation and into the unit's facing: with both at identity, a
                // root going from x 3 to x 5 gives (2, 0, 0).
                const Vector4 invPrev = quatInv(m.mPrevQuat);
                vq = quatMul(invPrev, m.mRootQuat);
                vt = rotateByQuat(sub(m.mRootTrans, m.mPrevTrans), quatMul(mQuat, invPrev));
            }
            // The first contributing layer is taken in full, without its weights. Later layers add
            // to it or blend over it.
            if (!any) {
                T = vt;
                Q = vq;
                any = true;
            } else if ((m.mAttr & Motion::kAttrAdditive) != 0) {
                T = add(T, scale(vt, wT));
                Q = quatMul(nlerpQuat(kIdentityQuat, vq, wR), Q);
            } else {
                T = lerp3(T, vt, wT);
                Q = nlerpQuat(Q, vq, wR);
            }
        }
        // Picks the frames the root delta spans. Near the end it runs to the last frame, in normal
        // play over this tick's step, and just after an end from the frame before. A layer that
        // ended after being marked at the end keeps its old delta.
        f32 from = 0.0f, to = 0.0f;
        bool measure = true;
        if ((m.mState & Motion::kStateAtEnd) != 0) {
            from = m.mEvalFrame;
            to = m.mFrameMax;
        } else if ((m.mState & Motion::kStateEnded) == 0) {
            from = m.mEvalFrame;
            to = m.mEvalFrameEnd;
        } else if ((m.mPrevState & Motion::kStateAtEnd) == 0) {
            from = m.mFrame;
            to = m.mFrameMax;
        } else {
            measure = false;
        }
        if (measure) {
            const Vector4 r0 = rootQuatAt(&m.mRootQuatCursor, from, mirror);
            const Vector4 r1 = rootQuatAt(&m.mRootQuatCursor, to, mirror);
            const Vector3 t0 = rootTransAt(&m.mRootTransCursor, from, mirror);
            const Vector3 t1 = rootTransAt(&m.mRootTransCursor, to, mirror);
            const Vector4 inv0 = quatInv(r0);
            // Both deltas are expressed in the rotation at the start frame, so they do not depend
            // on which way the root faces in the motion.
            m.mRootDeltaQuat = quatMul(inv0, r1);
            m.mRootDeltaTrans = rotateByQuat(sub(t1, t0), inv0);
        }
        // Stored after use, for the next call's differences. advanceMotionLayers shifts these two
        // when the motion loops, so that the difference stays right over the seam.
        m.mPrevTrans = m.mRootTrans;
        m.mPrevQuat = m.mRootQuat;
    }

    // With no layer contributing, the unit keeps its place and facing and reports no movement.
    if (!any) {
        mDeltaQuat = kIdentityQuat;
        mDeltaPos = {};
        return;
    }
    const u32 attr0 = mMotion[0].mAttr;
    if ((attr0 & (Motion::kAttrAbsoluteRoot | Motion::kAttrAbsoluteScaledRoot)) != 0) {
        mPos = T;
        if ((attr0 & Motion::kAttrAbsoluteScaledRoot) != 0)
            mPos = {T.x * mScale.x, T.y * mScale.y, T.z * mScale.z, 0.0f};
        mPos.w = 0.0f;
        // An absolute placement is not reported as movement.
        mDeltaPos = {};
    } else {
        // The scales work along the unit's own axes, so T is turned into local space and back. For
        // a unit turned 90 degrees about y, a z scale of 2 makes a world x step of 1 into 2. This
        // must come before mQuat changes below.
        Vector3 local = rotateByQuat(T, quatInv(mQuat));
        local = {local.x * mNullTransScale.x * mScale.x, local.y * mNullTransScale.y * mScale.y,
                 local.z * mNullTransScale.z * mScale.z, 0.0f};
        const Vector3 d = rotateByQuat(local, mQuat);
        mPos = add(mPos, d);
        mDeltaPos = d;
    }
    if ((attr0 & Motion::kAttrSetRotation) != 0) {
        mQuat = Q;
        mDeltaQuat = kIdentityQuat;
    } else {
        // Normalising before the product keeps rounding errors from building up over many frames.
        mQuat = quatMul(normalised4(mQuat), Q);
        mDeltaQuat = Q;
    }
}

// On entry `trans` and `quat` hold the partner joint's pose, on return the pose for `joint`.
// Without bind tables or a valid partner both are simply reflected.
void uModel::mirrorJointPose(const Joint& joint, Vector3* trans, Vector4* quat, bool hasTrans, bool hasQuat) {
    const Matrix44 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const u8 partner = joint.mSymmetry;
    // `joint` must be an element of mpJoint, as its index is found from its address.
    const u32 self = static_cast<u32>(&joint - mpJoint);
    const bool haveTables = mpModel != nullptr && mpModel->mpJointMatrix != nullptr &&
                            mpModel->mpInvBindMatrix != nullptr && mpModel->mJointNum >= mJointNum;
    if (!haveTables || partner >= mJointNum || self >= mJointNum) {
        *trans = mirrorTrans(*trans);
        *quat = mirrorQuat(*quat);
        return;
    }
    // Starts from the partner's rest matrix, so a part that has no track keeps its rest value.
    Matrix44 lp = mpModel->mpJointMatrix[partner];
    if (hasQuat) {
        const Matrix44 r = poseMatrix(*quat, {});
        for (u32 k = 0; k < 3; ++k)
            for (u32 c = 0; c < 4; ++c)
                lp.m[k][c] = r.m[k][c];
    }
    if (hasTrans) {
        lp.m[3][0] = trans->x;
        lp.m[3][1] = trans->y;
        lp.m[3][2] = trans->z;
        lp.m[3][3] = 1.0f;
    }
    // An index outside the joints, such as the missing parent of a root, gives identity.
    auto basis = [&](u8 index) {
        return index < mJointNum ? rowRotation(mpModel->mpInvBindMatrix[index]) : identity;
    };
    const Matrix44 bt = basis(static_cast<u8>(self));
    const Matrix44 btp = basis(joint.mParent);
    const Matrix44 bp = basis(partner);
    const Matrix44 bpp = basis(mpJoint[partner].mParent);
    Matrix44 s = identity;
    s.m[0][0] = -1.0f;
    Matrix44 l;
    // Read left to right: from the joint's bind axes to model axes, reflect in x, into the
    // partner's axes, through the partner's pose, from its parent's axes back to the model,
    // reflect again, into the joint's own parent. The two reflections cancel in handedness, so the
    // result is still a rotation. The output is also passed as an input.
    multiplyJointMatrix(l, transposed(bt), s);
    multiplyJointMatrix(l, l, bp);
    multiplyJointMatrix(l, l, lp);
    multiplyJointMatrix(l, l, transposed(bpp));
    multiplyJointMatrix(l, l, s);
    multiplyJointMatrix(l, l, btp);
    *trans = {l.m[3][0], l.m[3][1], l.m[3][2], 0.0f};
    *quat = rotationQuaternion(l);
}

// Layers are applied in order straight onto the joints. The full path adds mirroring, anchors, aim
// joints and scale.
void uModel::poseJoints(bool fullPath) {
    const bool haveRest =
        mpModel != nullptr && mpModel->mpJointMatrix != nullptr && mpModel->mJointNum >= mJointNum;
    auto restRotation = [&](u32 j) {
        return haveRest ? rotationQuaternion(mpModel->mpJointMatrix[j]) : kIdentityQuat;
    };
    if (fullPath)
        mProceduralUpdate = 0;
    // Local poses of one layer, from which the chains find their anchors.
    Vector4 layerQuat[kJointNumbers];
    // Both arrays are fixed in size, so mJointNum must not exceed kJointNumbers.
    Vector3 layerTrans[kJointNumbers];
    bool firstLayer = true;
    for (u32 L = 0; L < mBlendNum; ++L) {
        Motion& m = mMotion[L];
        if (!playing(m) || m.mpJointTracks == nullptr)
            continue;
        // The first layer that plays and has tracks, which need not be layer 0.
        const bool first = firstLayer;
        firstLayer = false;
        const bool overriding = (m.mAttr & Motion::kAttrOverride) != 0;
        const bool additive = (m.mAttr & Motion::kAttrAdditive) != 0;
        // A missing track in an additive layer must add nothing, so it reads as identity and zero
        // instead of the rest pose.
        const bool zeroDefault = additive || (mMotionCalcFlag & kCalcIdentityRest) != 0;
        const bool sets = first || overriding;
        const bool mirrors = fullPath && (m.mAttr & Motion::kAttrMirror) != 0;
        const f32 t = m.mEvalFrame, w = m.mBlend;
        if (fullPath)
            for (u32 j = 0; j < mJointNum; ++j) {
                // Joints skipped below keep these values, so a walk up the parents finds a pose
                // for them as well.
                layerQuat[j] = mpJoint[j].mQuat;
                layerTrans[j] = mpJoint[j].mTrans;
            }
        Vector3 anchor = mPos;
        for (u32 j = 0; j < mJointNum; ++j) {
            Joint& joint = mpJoint[j];
            JointTrackBlock& own = m.mpJointTracks[j];
            if ((joint.mAttr & Joint::kAttrNoFade) != 0)
                continue;
            // The first layer, unless overriding, poses joints without tracks too, which clears
            // last frame's pose. Other layers leave such joints alone.
            if (!(first && !overriding) && (own.mFlags & 0xFu) == 0)
                continue;
            const bool mirrored = mirrors && joint.mSymmetry != kNoJoint && joint.mSymmetry < mJointNum;
            const u32 src = mirrored ? joint.mSymmetry : j;
            JointTrackBlock& block = m.mpJointTracks[src];

            Vector4 r;
            Vector3 p;
            const bool hasQuat = block.mRot.mpTrack != nullptr;
            const bool hasTrans = block.mTrans.mpTrack != nullptr;
            if (hasQuat)
                evaluateVectorTrack(&r, &block.mRot, t);
            else
                r = zeroDefault && !mirrored ? kIdentityQuat : restRotation(src);
            if (hasTrans) {
                Vector4 v;
                evaluateVectorTrack(&v, &block.mTrans, t);
                p = {v.x, v.y, v.z, 0.0f};
            } else {
                // A mirrored joint uses its partner's rest offset even in an additive layer.
                p = zeroDefault && !mirrored ? Vector3{} : mpJoint[src].mOffset;
                p.w = 0.0f;
            }
            if (mirrored)
                mirrorJointPose(joint, &p, &r, hasTrans, hasQuat);

            const f32 wr = block.mRot.mWeight * w;
            const f32 wp = block.mTrans.mWeight * w;
            if (fullPath) {
                if (joint.mType != 0)
                    mProceduralUpdate = 1;
                if (chainHead(joint.mType)) {
                    // Walks from the parent up to the root, turning and moving the point by each
                    // joint's pose in this layer, then places it in the world. Parents earlier in
                    // the order already hold this layer's pose, later ones the seeded one.
                    Vector3 at{};
                    for (u8 k = joint.mParent; k != kNoJoint && k < mJointNum; k = mpJoint[k].mParent)
                        at = add(rotateByQuat(at, layerQuat[k]), layerTrans[k]);
                    anchor = add(rotateByQuat(at, mQuat), mPos);
                } else if (joint.mType == kAimJoint) {
                    // With the anchor at the origin, a target at (0, 3, 4) gives length 5 and
                    // direction (0, 0.6, 0.8). A length near zero is not divided by.
                    const Vector3 v = sub(add(rotateByQuat(p, mQuat), mPos), anchor);
                    const f32 len = length(v);
                    p = len < kNormaliseEpsilon ? v : scale(v, 1.0f / len);
                    joint.mLength = sets ? len : (1.0f - wp) * joint.mLength + wp * len;
                }
                layerQuat[j] = r;
                layerTrans[j] = p;
            }

            // Replaces the pose without regard to the weights. Scale returns to 1 here, which is
            // what the short path leaves.
            if (sets) {
                joint.mQuat = r;
                joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
                joint.mTrans = {p.x, p.y, p.z, 0.0f};
            } else if (additive) {
                joint.mQuat = quatMul(nlerpQuat(kIdentityQuat, r, wr), joint.mQuat);
                joint.mTrans = add(joint.mTrans, scale(p, wp));
            } else {
                joint.mQuat = nlerpQuat(joint.mQuat, r, wr);
                joint.mTrans = lerp3(joint.mTrans, p, wp);
            }
            // Blended directions lose length: halfway between (1, 0, 0) and (0, 1, 0) it is about
            // 0.71. mLength carries the distance, so the direction is brought back to 1.
            if (fullPath && joint.mType == kAimJoint && !sets)
                joint.mTrans = normalised(joint.mTrans);
            if (!fullPath)
                continue;
            Vector3 s{1.0f, 1.0f, 1.0f, 0.0f};
            if (block.mScale.mpTrack != nullptr) {
                Vector4 v;
                evaluateVectorTrack(&v, &block.mScale, t);
                s = {v.x, v.y, v.z, 0.0f};
            }
            // An additive layer multiplies by a weighted factor: a scale of 1.5 at weight 0.5
            // gives 1.25.
            const f32 ws = block.mScale.mWeight * w;
            if (sets)
                joint.mScale = s;
            else if (additive)
                joint.mScale = {joint.mScale.x * (1.0f + (s.x - 1.0f) * ws),
                                joint.mScale.y * (1.0f + (s.y - 1.0f) * ws),
                                joint.mScale.z * (1.0f + (s.z - 1.0f) * ws), 0.0f};
            else
                joint.mScale = lerp3(joint.mScale, s, ws);
        }
    }
}
