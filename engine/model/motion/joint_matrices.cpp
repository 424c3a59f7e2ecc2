// The joint hierarchy: local poses to world matrices in evaluation order, each joint's constraint
// chain right after its matrix, the cross-fade from the saved pose, the bounds from the joints, and
// the inverse step from world matrices back to local poses.

#include "engine/core/math/vector_ops.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion/joint_rotation.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns each joint's rotation, translation and scale into a world matrix as local times parent,
// and can recover the local pose from those matrices. updateLocalMatrix settles the local pose,
// first procedural joints and then the fade; the world updates read that result, walk the order
// array and finish with the bounds. The walk relies on parents preceding children, because a child
// multiplies by whatever its parent's mWmat holds at that moment. Constraints run inside the walk,
// so later joints inherit their effect. recalcJointLocalPoses and resetJointPose write local
// fields alone and leave the world matrices as they are.
enum class JointBuilder { None, Full, ParentScale, UnitScale, NoScale };

// For rows 0 to 2 of a joint matrix the fourth element is 0, so this is the scale along that axis.
f32 rowLength(const Matrix44& m, u32 row) {
    const f32* r = m.m[row];
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
}

// Builders 2 and 3 put the parent's row lengths on the child's own axes instead of inheriting them
// through the product, so that a non-uniformly scaled parent does not shear its children.
void buildJointMatrix(uModel::Joint& joint, const Matrix44& parent, bool isRoot, JointBuilder builder,
                      const Vector3& unitScale) {
    Matrix44 local;
    joint.getLocalMatrix(&local);
    const f32 scale[3] = {joint.mScale.x, joint.mScale.y, joint.mScale.z};
    // The joint's own mScale is dropped here, but scale already in the parent matrix still comes
    // through the product.
    if (builder == JointBuilder::NoScale) {
        multiplyJointMatrix(joint.mWmat, local, parent);
        return;
    }
    // A root takes this path under ParentScale and UnitScale too, so it inherits the unit matrix
    // whole. Scaling rows 0 to 2 leaves row 3 alone: a joint's own scale never moves the joint
    // itself.
    if (builder == JointBuilder::Full || isRoot) {
        for (u32 k = 0; k < 3; ++k)
            for (u32 c = 0; c < 3; ++c)
                local.m[k][c] *= scale[k];
        multiplyJointMatrix(joint.mWmat, local, parent);
        return;
    }
    const f32 own[3] = {unitScale.x, unitScale.y, unitScale.z};
    // Starting from a copy keeps the parent's position in row 3, and keeps any row too short to
    // divide by.
    Matrix44 axes = parent;
    f32 l[3];
    for (u32 k = 0; k < 3; ++k) {
        l[k] = rowLength(parent, k);
        if (l[k] > kNormaliseEpsilon)
            for (u32 c = 0; c < 4; ++c)
                axes.m[k][c] = parent.m[k][c] / l[k];
    }
    for (u32 k = 0; k < 3; ++k) {
        // With a joint scale of 1.5 under a parent row of length 2, ParentScale gives 3; UnitScale
        // with a unit scale of 1 gives 1.5.
        const f32 s = builder == JointBuilder::ParentScale ? scale[k] * l[k] : scale[k] * own[k];
        for (u32 c = 0; c < 3; ++c)
            local.m[k][c] *= s;
        // The normalised axes no longer stretch the child's offset, so the parent's length is put
        // back here: an offset of 10 under a row of length 2 becomes 20, where the full product
        // would place it.
        local.m[3][k] *= l[k];
    }
    multiplyJointMatrix(joint.mWmat, local, axes);
}

} // namespace

// Vectors are rows and translation sits in row 3, so the product applies a first and b second;
// callers pass the child's matrix on the left.
void multiplyJointMatrix(Matrix44& out, const Matrix44& a, const Matrix44& b) {
    // Writing straight into out would overwrite elements still to be read when it aliases an
    // operand.
    Matrix44 r;
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    out = r;
}

// Scale is left out, since the builders differ in how they apply it. The quaternion must be of
// unit length or the rows come out stretched. A quarter turn about z, (0, 0, 0.7071, 0.7071),
// gives a first row of about (0, 1, 0).
Matrix44* uModel::Joint::getLocalMatrix(Matrix44* out) const {
    const f32 x = mQuat.x, y = mQuat.y, z = mQuat.z, w = mQuat.w;
    *out = Matrix44{{{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f},
                     {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f},
                     {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f},
                     {mTrans.x, mTrans.y, mTrans.z, 1.0f}}};
    return out;
}

void uModel::updateLocalMatrix() {
    uCoord::updateLocalMatrix();
    // The procedural joints solve the pose the motion left, before the fade blends it.
    if (mProceduralUpdate != 0)
        solveProceduralJoints();
    f32 weight[kMotionLayers] = {};
    bool fading = false;
    // The second bound keeps the index inside weight, which has kMotionLayers entries.
    for (u32 L = 0; L < mBlendNum && L < kMotionLayers; ++L) {
        weight[L] = mMotion[L].mInterWeight;
        fading |= (mMotion[L].mState & Motion::kStateFading) != 0;
    }
    // The attributes of the motions faded out are held only while a fade runs.
    if (!fading) {
        mHeldMotionCalcFlag = 0;
        return;
    }
    blendSavedPose(weight);
}

// Moves each joint from its current pose towards the saved one by the weight of the layer that
// captured it: 1 shows the saved pose, 0 the motion's.
void uModel::blendSavedPose(const f32* layerWeight) {
    for (u32 i = 0; mpJoint != nullptr && mpSavedPose != nullptr && i < mJointNum; ++i) {
        const JointSavedPose& saved = mpSavedPose[i];
        Joint& joint = mpJoint[i];
        // A negative layer marks a joint with nothing to fade from; bindPendingMotions writes -1
        // for that.
        if (saved.mLayer < 0 || saved.mLayer >= static_cast<s32>(kMotionLayers) ||
            (joint.mAttr & (Joint::kAttrNoFade | Joint::kAttrNoFade40)) != 0)
            continue;
        const f32 a = layerWeight[saved.mLayer];
        if (a == 0.0f)
            continue;
        const Vector4& q = joint.mQuat;
        // The shorter arc: towards -s when s lies in the other hemisphere.
        const Vector4 s = dot4(q, saved.mQuat) < 0.0f ? scale4(saved.mQuat, -1.0f) : saved.mQuat;
        // A straight blend of the components shortens the quaternion, hence the normalising before
        // it is stored.
        const Vector4 r{q.x + (s.x - q.x) * a, q.y + (s.y - q.y) * a, q.z + (s.z - q.z) * a,
                        q.w + (s.w - q.w) * a};
        joint.mQuat = normalised4(r);
        // With a at 0.25, a current x of 10 and a saved x of 2 give 10 + (2 - 10) * 0.25 = 8.
        joint.mTrans = add(joint.mTrans, scale(sub(saved.mTrans, joint.mTrans), a));
        joint.mScale = add(joint.mScale, scale(sub(saved.mScale, joint.mScale), a));
    }
}

void uModel::updateWorldMatrix() {
    uBaseModel::updateWorldMatrix();
    updateJointHierarchy(mpJointOrder, mJointNum, 0);
    if (mpModel != nullptr)
        mModelStatus |= kStatusJointsComputed;
    updateBounds();
}

void uModel::updateJointMatrices(u32 flags) {
    // The base model's update resets the bounds to the model's own; a jointed unit keeps its joint
    // bounds when this call leaves them alone.
    const Vector4 sphere = mWorldSphere, light = mLightSphere, extent = mWorldObbExtent;
    const Matrix44 obb = mWorldObb;
    uBaseModel::updateWorldMatrix();
    // Either flag leaves some joint matrices from an earlier update, so bounds taken from them
    // would mix two poses.
    const bool bounds = (flags & (kUpdateUnitOnly | kUpdatePathOnly)) == 0;
    if (!bounds && mJointNum > 0) {
        mWorldSphere = sphere;
        mLightSphere = light;
        mWorldObbExtent = extent;
        mWorldObb = obb;
    }
    if ((flags & kUpdateUnitOnly) != 0)
        return;
    updateJointHierarchy(mpJointOrder, mJointNum, flags);
    if (mpModel != nullptr)
        mModelStatus |= kStatusJointsComputed;
    if (bounds)
        updateBounds();
}

void uModel::updateJointHierarchy(const u8* order, u32 count, u32 flags) {
    // The caller can switch constraints off for one call, but cannot switch them on when the
    // motion flags lack them.
    const bool constraints = (flags & kUpdateNoConstraints) == 0 && (mMotionCalcFlag & kCalcConstraints) != 0;
    // The rebuild rewrites mpJointOrder in place, so an order pointer passed in by the callers
    // above sees the new order in this same walk.
    if (mRebuildJointOrder != 0) {
        rebuildJointOrder();
        mRebuildJointOrder = 0;
    }
    // Precedence runs None, NoScale, then the special group; the full and unit-scale flags count
    // for nothing unless kCalcSpecialBuilder is set. Full chosen inside that group still sets
    // kRenderTransformed, unlike the default Full.
    JointBuilder builder = JointBuilder::Full;
    if ((mMotionCalcFlag & kCalcNoBuilder) != 0) {
        builder = JointBuilder::None;
    } else if ((mMotionCalcFlag & kCalcNoScaleBuilder) != 0) {
        builder = JointBuilder::NoScale;
    } else if ((mMotionCalcFlag & kCalcSpecialBuilder) != 0) {
        if ((mMotionCalcFlag & kCalcFullBuilder) != 0)
            builder = JointBuilder::Full;
        else if ((mMotionCalcFlag & kCalcUnitScaleBuilder) != 0)
            builder = JointBuilder::UnitScale;
        else
            builder = JointBuilder::ParentScale;
        // Drawing and the bounds take their transformed paths this frame.
        mRenderAttr |= kRenderTransformed;
    }
    if (order == nullptr || mpJoint == nullptr)
        return;
    for (u32 i = 0; i < count; ++i) {
        if (order[i] >= mJointNum)
            continue;
        Joint& joint = mpJoint[order[i]];
        // A skipped joint keeps its last mWmat, and children that are evaluated multiply by it.
        if ((joint.mAttr & Joint::kAttrNotEvaluated) != 0 ||
            ((flags & kUpdatePathOnly) != 0 && (joint.mDepFlags & Joint::kDepOnPath) == 0))
            continue;
        // None leaves the matrices as they stand, yet the constraints below still run on them.
        if (builder != JointBuilder::None) {
            const bool isRoot = joint.mParent == kNoJoint || joint.mParent >= mJointNum;
            const Matrix44& parent = isRoot ? mWmat : mpJoint[joint.mParent].mWmat;
            buildJointMatrix(joint, parent, isRoot, builder, mScale);
        }
        if (constraints && joint.mpConstraint != nullptr)
            joint.mpConstraint->apply(&joint, this);
    }
}

void uModel::updateBounds() {
    if (mpModel == nullptr)
        return;
    // Without a radius for every joint the base model's bounds are used instead.
    if (mJointNum == 0 || mpJoint == nullptr || mpModel->mpJointInfo == nullptr ||
        mpModel->mJointNum < mJointNum) {
        uBaseModel::updateBounds();
        return;
    }
    const bool transformed = (mRenderAttr & kRenderTransformed) != 0;
    auto position = [this](u32 j) {
        const Matrix44& m = mpJoint[j].mWmat;
        return Vector3{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
    };
    auto radiusOf = [&](u32 j) {
        const f32 r = mpModel->mpJointInfo[j].mRadius;
        if (!transformed)
            return r;
        const Matrix44& m = mpJoint[j].mWmat;
        // The longest axis covers a non-uniform scale: radius 5 with rows 1, 2 and 1 gives 10.
        return r * std::max({rowLength(m, 0), rowLength(m, 1), rowLength(m, 2)});
    };
    constexpr f32 kHuge = 3.4028235e38f;
    // The box starts inside out, so the first grow sets both corners.
    Vector3 lo{kHuge, kHuge, kHuge, 0.0f};
    Vector3 hi{-kHuge, -kHuge, -kHuge, 0.0f};
    auto grow = [&](const Vector3& p, f32 r) {
        lo = {std::min(lo.x, p.x - r), std::min(lo.y, p.y - r), std::min(lo.z, p.z - r), 0.0f};
        hi = {std::max(hi.x, p.x + r), std::max(hi.y, p.y + r), std::max(hi.z, p.z + r), 0.0f};
    };
    for (u32 j = 0; j < mJointNum; ++j) {
        const f32 r = radiusOf(j);
        grow(position(j), r);
        // A bone reaches back to its parent: the child's radius around the parent's position too.
        const u8 parent = mpJoint[j].mParent;
        if (!transformed && parent != kNoJoint && parent < mJointNum)
            grow(position(parent), r);
    }
    const Vector3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.0f};
    // A second pass is needed because the centre is known once the box is complete. Joints at x 0
    // and 10 with radius 1 give a box from -1 to 11, centre 5 and sphere radius 5 + 1 = 6.
    f32 radius = 0.0f;
    for (u32 j = 0; j < mJointNum; ++j)
        radius = std::max(radius, length(sub(position(j), centre)) + radiusOf(j));
    mWorldSphere = {centre.x, centre.y, centre.z, radius};
    // The box stays aligned to the world axes, so its matrix carries the centre and no rotation.
    mWorldObb = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {centre.x, centre.y, centre.z, 1.0f}}};
    mWorldObbExtent = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f, 0.0f};
    // The light sphere follows the centre but keeps its own radius.
    mLightSphere.x = centre.x;
    mLightSphere.y = centre.y;
    mLightSphere.z = centre.z;
}

// Reads mWmat and writes local fields, so joints can be taken in index order whatever the
// hierarchy.
void uModel::recalcJointLocalPoses() {
    for (u32 i = 0; mpJoint != nullptr && i < mJointNum; ++i) {
        Joint& joint = mpJoint[i];
        const bool isRoot = joint.mParent == kNoJoint || joint.mParent >= mJointNum;
        const Matrix44& p = isRoot ? mWmat : mpJoint[joint.mParent].mWmat;
        const Matrix44& w = joint.mWmat;
        Matrix44 pn = p, wn = w;
        f32 l[3], m[3];
        for (u32 k = 0; k < 3; ++k) {
            l[k] = rowLength(p, k);
            m[k] = rowLength(w, k);
            // A row of no length stays as it is rather than turning the pose into NaN.
            for (u32 c = 0; c < 4; ++c) {
                if (l[k] != 0.0f)
                    pn.m[k][c] = p.m[k][c] / l[k];
                if (m[k] != 0.0f)
                    wn.m[k][c] = w.m[k][c] / m[k];
            }
        }
        Matrix44 inverse;
        for (u32 r = 0; r < 3; ++r) {
            // With scale divided out, the transpose serves as the inverse of the parent's
            // rotation.
            for (u32 c = 0; c < 3; ++c)
                inverse.m[r][c] = pn.m[c][r];
            inverse.m[r][3] = 0.0f;
        }
        // Projecting the parent's position on its own axes and negating it maps that position to
        // the local origin.
        for (u32 c = 0; c < 3; ++c)
            inverse.m[3][c] = -(p.m[3][0] * pn.m[c][0] + p.m[3][1] * pn.m[c][1] + p.m[3][2] * pn.m[c][2]);
        inverse.m[3][3] = 1.0f;
        Matrix44 local;
        multiplyJointMatrix(local, wn, inverse);
        joint.mQuat = rotationQuaternion(local);
        auto ratio = [](f32 a, f32 b) { return b != 0.0f ? a / b : a; };
        // World length 3 under a parent length of 1.5 gives scale 2. A zero divisor returns the
        // numerator, which avoids an infinity.
        joint.mScale = {ratio(m[0], l[0]), ratio(m[1], l[1]), ratio(m[2], l[2]), 0.0f};
        // The offset was measured along unit axes, so the parent's length comes out here: 20 along
        // a row of length 2 is a local 10.
        joint.mTrans = {ratio(local.m[3][0], l[0]), ratio(local.m[3][1], l[1]), ratio(local.m[3][2], l[2]),
                        0.0f};
    }
}

void uModel::resetJointPose() {
    const bool identityRest = (mMotionCalcFlag & kCalcIdentityRest) != 0;
    // The rest matrices are used when the model has one for every joint; otherwise joints keep
    // their offsets with no rotation.
    const bool haveRest =
        mpModel != nullptr && mpModel->mpJointMatrix != nullptr && mpModel->mJointNum >= mJointNum;
    for (u32 i = 0; mpJoint != nullptr && i < mJointNum; ++i) {
        Joint& joint = mpJoint[i];
        joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        if (identityRest) {
            joint.mTrans = {};
            joint.mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
            continue;
        }
        joint.mTrans = {joint.mOffset.x, joint.mOffset.y, joint.mOffset.z, 0.0f};
        joint.mQuat =
            haveRest ? rotationQuaternion(mpModel->mpJointMatrix[i]) : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    }
}
