/*
 * Eases a waist lowering toward a value set by the ground's tilt, and applies it to the solvers'
 * base matrix and to the root joint. stepWaistAdjust changes mWaistAdjust, which
 * proceduralBaseMatrix and lowerRootJoint both read, so a step between those two would make them
 * disagree. Apart from that, it blends a parent's rotation out of marked joints.
 */
#include "engine/model/joint/waist_adjust.h"

#include <cmath>

f32 waistAdjustTarget(const uModel& model) {
    f32 t = 1.0f - model.mBasePlane.y; // 1 minus the normal's dot with the up axis
    // Rounding can leave the normal's y slightly above 1, so the tilt is held at 0 or more. A 60
    // degree slope gives 0.5.
    if (t < 0.0f)
        t = 0.0f;
    return model.mWaistAdjustCurve.evaluate(t) * model.mWaistAdjustFactor - model.mWaistOffset;
}

void stepWaistAdjust(uModel& model) {
    const f32 target = waistAdjustTarget(model);
    const f32 speed = model.mWaistAdjustSpeed;
    // From 0 toward 5 at speed 2 the value goes 2, 4, 5. The clamp stops a rise at the target, so
    // the second branch does not undo it.
    if (model.mWaistAdjust < target) {
        model.mWaistAdjust += speed;
        if (model.mWaistAdjust > target)
            model.mWaistAdjust = target;
    }
    if (model.mWaistAdjust > target) {
        model.mWaistAdjust -= speed;
        if (model.mWaistAdjust < target)
            model.mWaistAdjust = target;
    }
}

Matrix44 proceduralBaseMatrix(const uModel& model) {
    Matrix44 base = model.mLmat;
    base.m[3][1] -= model.mWaistAdjust;
    return base;
}

bool cancelParentRotation(const Vector4& p, Vector4& q, f32 weight) {
    const f32 n = p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w;
    if (!(n > 0.0f))
        return false;
    // Dividing the conjugate by the squared length gives a true inverse even when p is not unit
    // length.
    const Vector4 i{-p.x / n, -p.y / n, -p.z / n, p.w / n};
    Vector4 r{i.w * q.x + q.w * i.x + i.y * q.z - i.z * q.y, i.w * q.y + q.w * i.y + i.z * q.x - i.x * q.z,
              i.w * q.z + q.w * i.z + i.x * q.y - i.y * q.x, i.w * q.w - i.x * q.x - i.y * q.y - i.z * q.z};
    // r and -r are the same rotation; taking the one on q's side makes the blend go the short way
    // round.
    if (q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w < 0.0f)
        r = Vector4{-r.x, -r.y, -r.z, -r.w};
    Vector4 b{q.x + (r.x - q.x) * weight, q.y + (r.y - q.y) * weight, q.z + (r.z - q.z) * weight,
              q.w + (r.w - q.w) * weight};
    const f32 len = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w);
    if (!(len > 0.0f))
        return false; // a zero q blends to nothing to normalise
    q = Vector4{b.x / len, b.y / len, b.z / len, b.w / len};
    return true;
}

bool cancelJointParentRotation(uModel& model, u32 index) {
    uModel::Joint* joint = model.getJointAt(index);
    if (joint == nullptr || (joint->mAttr & uModel::Joint::kAttrProcedural) == 0)
        return false;
    const uModel::Joint* parent = model.getJointAt(joint->mParent);
    if (joint->mParent == uModel::kNoJoint || parent == nullptr)
        return false;
    // Working on a copy leaves the joint as it was if the cancel is refused.
    Vector4 q = joint->mQuat;
    if (!cancelParentRotation(parent->mQuat, q, model.mRotInverseWeight))
        return false;
    joint->setQuat(&q);
    return true;
}

void lowerRootJoint(uModel& model) {
    // The subtraction acts on the current mTrans, so a second call on the same pose lowers the
    // root twice.
    if (uModel::Joint* root = model.getJointAt(0))
        root->mTrans.y -= model.mWaistAdjust;
}
