/*
 * Checks how far a model is lowered at the waist and how a joint's rotation is freed from its
 * parent's. The height tests follow one path: waistAdjustTarget derives a goal from plane tilt,
 * factor and offset, stepWaistAdjust moves mWaistAdjust toward it, and proceduralBaseMatrix and
 * lowerRootJoint then apply the stored value, so a step must come before either. The rotation
 * tests try the quaternion blend alone first, then through a model's joints.
 */
#include "engine/model/joint/waist_adjust.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A unit with two joints: index 0 the root, index 1 its child.
struct WaistRig {
    WaistRig() {
        joints[1].mParent = 0;
        model.mpJoint = joints;
        model.mJointNum = 2;
    }
    ~WaistRig() {
        // The joints are a member array declared after the model, so they are destroyed before it.
        // Detaching them here leaves the model's own destructor no pointer to them.
        model.mpJoint = nullptr;
        model.mJointNum = 0;
    }
    uModel model;
    uModel::Joint joints[2] = {};
};

} // namespace

TEST(WaistAdjustTest, DefaultsLowerNothing) {
    WaistRig rig;
    rig.model.mLmat.m[3][1] = 7.0f;
    rig.joints[0].mTrans.y = 3.0f;
    EXPECT_FLOAT_EQ(waistAdjustTarget(rig.model), 0.0f);
    stepWaistAdjust(rig.model);
    EXPECT_FLOAT_EQ(rig.model.mWaistAdjust, 0.0f);
    const Matrix44 base = proceduralBaseMatrix(rig.model);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(base.m[r][c], rig.model.mLmat.m[r][c]) << r << c;
    lowerRootJoint(rig.model);
    EXPECT_FLOAT_EQ(rig.joints[0].mTrans.y, 3.0f);
}

TEST(WaistAdjustTest, StepsTowardTheTargetWithoutOvershoot) {
    WaistRig rig;
    rig.model.mWaistAdjustSpeed = 2.0f;
    // A level plane gives t 0 and a curve value 0, so the target is minus the offset.
    struct Phase {
        f32 target;
        f32 expected[3];
    } const phases[] = {{5.0f, {2.0f, 4.0f, 5.0f}}, {0.0f, {3.0f, 1.0f, 0.0f}}};
    // The rig is shared by both phases, so the second starts from the 5 the first reached: 2, 4, 5
    // going up, then 3, 1, 0 coming down. The last step of each covers only the 1 that remains.
    for (const Phase& phase : phases) {
        rig.model.mWaistOffset = -phase.target;
        ASSERT_FLOAT_EQ(waistAdjustTarget(rig.model), phase.target);
        for (f32 expected : phase.expected) {
            stepWaistAdjust(rig.model);
            EXPECT_FLOAT_EQ(rig.model.mWaistAdjust, expected) << "target " << phase.target;
        }
    }
}

TEST(WaistAdjustTest, BaseMatrixAndRootAreLoweredByTheAdjustment) {
    WaistRig rig;
    rig.model.mWaistOffset = -5.0f;
    rig.model.mLmat.m[3][0] = 1.0f;
    rig.model.mLmat.m[3][1] = 10.0f;
    rig.joints[0].mNo = 42; // the array index counts, not the number
    rig.joints[0].mTrans.y = 20.0f;
    rig.joints[1].mTrans.y = 30.0f;
    // One step at the speed the rig starts with gives an adjustment of 2, short of the target of
    // 5. The expected heights follow from it: 10 - 2 = 8 for the matrix and 20 - 2 = 18 for the
    // root.
    stepWaistAdjust(rig.model);
    const Matrix44 base = proceduralBaseMatrix(rig.model);
    EXPECT_FLOAT_EQ(base.m[3][1], 8.0f);
    EXPECT_FLOAT_EQ(base.m[3][0], 1.0f);
    // The lowering shows only in the returned matrix; the model's own stays at 10.
    EXPECT_FLOAT_EQ(rig.model.mLmat.m[3][1], 10.0f);
    lowerRootJoint(rig.model);
    EXPECT_FLOAT_EQ(rig.joints[0].mTrans.y, 18.0f);
    EXPECT_FLOAT_EQ(rig.joints[1].mTrans.y, 30.0f);
}

// Here t is 1 - normalY, held at 0 from below but not capped at 1: 0.8 gives 0.2, -0.5 gives 1.5,
// and 1.3 gives 0 rather than -0.3.
TEST(WaistAdjustTest, PlaneTiltDrivesTheCurve) {
    struct Case {
        f32 normalY;
        f32 curve; // the straight default curve: t itself, extrapolated past 1
    } const cases[] = {{0.8f, 0.2f}, {-0.5f, 1.5f}, {1.3f, 0.0f}, {1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.normalY);
        WaistRig rig;
        rig.model.mWaistAdjustFactor = 1.0f;
        rig.model.mBasePlane.y = c.normalY;
        EXPECT_NEAR(waistAdjustTarget(rig.model), c.curve, 1e-4f);
        rig.model.mWaistAdjustFactor = 4.0f;
        rig.model.mWaistOffset = 0.5f;
        // The factor scales the curve before the offset is subtracted: 0.2 * 4 - 0.5 = 0.3. A
        // level plane gives -0.5, so a target may be negative. The tolerance grows fourfold with
        // the factor.
        EXPECT_NEAR(waistAdjustTarget(rig.model), c.curve * 4.0f - 0.5f, 4e-4f);
    }
}

TEST(WaistCancelTest, BlendsTowardTheInverseParentRotation) {
    const Vector4 p{0.0f, 0.3826834f, 0.0f, 0.9238795f};  // 45 degrees about y
    const Vector4 q0{0.2588190f, 0.0f, 0.0f, 0.9659258f}; // 30 degrees about x
    struct Case {
        f32 weight;
        Vector4 expected;
    } const cases[] = {
        {1.0f, {0.2391f, -0.3696f, 0.0990f, 0.8924f}},
        {0.5f, {0.2538f, -0.1884f, 0.0505f, 0.9474f}},
        {0.0f, q0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        Vector4 q = q0;
        ASSERT_TRUE(cancelParentRotation(p, q, c.weight));
        EXPECT_NEAR(q.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-4f);
        EXPECT_NEAR(q.w, c.expected.w, 1e-4f);
    }
    // Full weight is the conjugate product: (cos a, -sin a about y) x (cos b, sin b about x).
    const f32 ca = std::cos(0.3926991f), sa = std::sin(0.3926991f);
    // Quaternions hold half angles, so these are pi/8 for 45 degrees and pi/12 for 30.
    const f32 cb = std::cos(0.2617994f), sb = std::sin(0.2617994f);
    Vector4 q = q0;
    ASSERT_TRUE(cancelParentRotation(p, q, 1.0f));
    EXPECT_NEAR(q.x, ca * sb, 1e-5f);
    EXPECT_NEAR(q.y, -sa * cb, 1e-5f);
    // The sign of z pins the order of the product: with the conjugate on the right it would be -sa
    // * sb.
    EXPECT_NEAR(q.z, sa * sb, 1e-5f);
    EXPECT_NEAR(q.w, ca * cb, 1e-5f);
}

TEST(WaistCancelTest, JointsCancelOnlyWithTheBitAndAParent) {
    const Vector4 p{0.0f, 0.3826834f, 0.0f, 0.9238795f};
    const Vector4 q0{0.2588190f, 0.0f, 0.0f, 0.9659258f};
    struct Case {
        const char* name;
        u8 attr;
        u8 parent;
        Vector4 parentQuat;
        bool applied;
    } const cases[] = {
        {"bit and parent", uModel::Joint::kAttrProcedural, 0, p, true},
        {"no bit", 0x04, 0, p, false},
        {"no parent", uModel::Joint::kAttrProcedural, uModel::kNoJoint, p, false},
        {"zero-length parent", uModel::Joint::kAttrProcedural, 0, {0.0f, 0.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaistRig rig;
        // Set even in the "no parent" case, so that the refusal there comes from mParent and not
        // from a lack of rotation.
        rig.joints[0].mQuat = c.parentQuat;
        rig.joints[1].mQuat = q0;
        rig.joints[1].mAttr = c.attr;
        rig.joints[1].mParent = c.parent;
        rig.joints[1].mType = 19; // a type without a solver still gets the cancel
        EXPECT_EQ(cancelJointParentRotation(rig.model, 1), c.applied);
        const Vector4& q = rig.joints[1].mQuat;
        // Normalizing a zero-length parent would divide by zero and spread NaN into the joint.
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
        if (c.applied) {
            EXPECT_NEAR(q.y, -0.3696f, 1e-4f);
        } else {
            // Exact comparison, since a refused cancel must leave the quaternion untouched, not
            // merely close.
            EXPECT_EQ(q.x, q0.x);
            EXPECT_EQ(q.y, q0.y);
            EXPECT_EQ(q.z, q0.z);
            EXPECT_EQ(q.w, q0.w);
        }
    }
}
