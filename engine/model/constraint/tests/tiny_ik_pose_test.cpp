#include "engine/model/constraint/tiny_ik.h"

#include "engine/model/constraint/tests/tiny_ik_test_rig.h"
#include "engine/model/motion/motion_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tiny_ik_pose_test {

using namespace tiny_ik_rig;

constexpr f32 kPi = std::numbers::pi_v<f32>;

Vector3 rowOf(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

// Rotation rows of two matrices alike up to the quaternion's sign.
void expectSameRotation(const Matrix44& a, const Matrix44& b, f32 tolerance = 1e-5f) {
    for (u32 r = 0; r < 3; ++r)
        expectNear(rowOf(a, r), rowOf(b, r), tolerance);
}

// Bones 3 and 4 posed already where the solve puts them for a target on the effector: the mid in
// the bend plane of the root's side row (+x), on the +z side. The root is turned about x, which
// keeps that plane.
std::unique_ptr<JointTableUnit> solvedPoseModel() {
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 0, -1.8f, 2.4f).joint(3, 1, 0, -3.2f, -2.4f);
    auto built = b.buildUnit();
    built->unit.mpJoint[0].mQuat = turn(1, 0, 0, 0.4f);
    built->unit.mpJoint[2].mQuat = turn(0, 0, 1, 0.3f);
    built->unit.updateWorldMatrix();
    return built;
}

struct BoundUnit {
    explicit BoundUnit(uModel& model, u32 joints = 3) {
        for (u32 i = 0; i < joints; ++i)
            unit.mJointNo[i] = static_cast<u8>(i + 1);
        unit.setModel(&model);
    }
    ~BoundUnit() { unit.detach(); }
    uCnsTinyIK unit;
};

TEST(TinyIKPoseTest, ShortestArcTurnsFromOntoTo) {
    const Vector3 cases[][2] = {
        {v3(0, 1, 0), v3(1, 0, 0)},
        {v3(0, 0, 1), normalised(v3(1, 2, 3))},
        {v3(1, 0, 0), v3(1, 0, 0)},
        {v3(0, 1, 0), v3(0, -1, 0)}, // half turn about an axis across +y
        {normalised(v3(1, 1, 0)), normalised(v3(-1, -1, 0.001f))},
    };
    for (const auto& c : cases) {
        const Vector4 q = uCnsTinyIK::shortestArc(c[0], c[1]);
        EXPECT_NEAR(length4(q), 1.0f, 1e-5f);
        expectNear(rotateByQuat(c[0], q), c[1], 2e-3f);
    }
    // The half turn about world Z when from is +y (its x below 0.01 picks the X auxiliary axis).
    const Vector4 half = uCnsTinyIK::shortestArc(v3(0, 1, 0), v3(0, -1, 0));
    EXPECT_NEAR(half.z, -1.0f, 1e-6f);
}

TEST(TinyIKPoseTest, TheApproximateSlerpMeetsBothEndsAndTheArcBetween) {
    const Vector4 identity{0, 0, 0, 1};
    for (const f32 angle : {0.3f, 1.5f, 2.8f}) {
        SCOPED_TRACE(angle);
        const Vector4 r = turn(0, 0, 1, angle);
        const Vector4 at0 = uCnsTinyIK::approxSlerp(identity, r, 0.0f);
        const Vector4 at1 = uCnsTinyIK::approxSlerp(identity, r, 1.0f);
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_NEAR((&at0.x)[k], (&identity.x)[k], 1e-3f);
            EXPECT_NEAR((&at1.x)[k], (&r.x)[k], 1e-3f);
        }
        const Vector4 mid = uCnsTinyIK::approxSlerp(identity, r, 0.25f);
        const Vector4 exact = turn(0, 0, 1, angle * 0.25f);
        EXPECT_NEAR(dot4(mid, exact), 1.0f, 1e-3f);
    }
    // A far hemisphere takes the short way.
    const Vector4 r = scale4(turn(0, 0, 1, 0.5f), -1.0f);
    const Vector4 mid = uCnsTinyIK::approxSlerp(identity, r, 0.5f);
    EXPECT_NEAR(std::fabs(dot4(mid, turn(0, 0, 1, 0.25f))), 1.0f, 1e-3f);
}

TEST(TinyIKPoseTest, ShortestArcTurnsKeepAPoseTheSolveAlreadyHolds) {
    auto built = solvedPoseModel();
    const Matrix44 posed[3] = {built->unit.mpJoint[0].mWmat, built->unit.mpJoint[1].mWmat,
                               built->unit.mpJoint[2].mWmat};
    BoundUnit bound(built->unit);
    built->unit.updateWorldMatrix();
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectMatrixNear(built->unit.mpJoint[i].mWmat, posed[i]);
    }
}

TEST(TinyIKPoseTest, LookFramesAimTheBoneAxisAlongEachBoneAndTheSideAtThePole) {
    ChainRig rig({3, 4});
    rig.unit.setJntRotMode(0);
    rig.target(v3(3, -4, 2));
    rig.evaluate();
    const Vector3 p0 = rig.position(0), p1 = rig.position(1), p2 = rig.position(2);
    const Vector3 bones[2] = {normalised(sub(p1, p0)), normalised(sub(p2, p1))};
    const Vector3 d = sub(p2, p0);
    const Vector3 c = normalised(cross(d, v3(1, 0, 0)));
    const Vector3 pole = cross(c, d);
    for (u32 k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Matrix44& m = rig.joint(k).mWmat;
        // mIKDir -Y along the bone
        expectNear(rowOf(m, 1), scale(bones[k], -1.0f));
        EXPECT_NEAR(dot(rowOf(m, 0), bones[k]), 0.0f, 1e-5f);
        EXPECT_GT(dot(rowOf(m, 0), pole), 0.0f) << "the side axis toward the pole";
        // right-handed
        expectNear(cross(rowOf(m, 0), rowOf(m, 1)), rowOf(m, 2));
    }
}

TEST(TinyIKPoseTest, TheEffectorFollowsItsParentOrKeepsItsWorldRotation) {
    for (const u32 mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        auto built = chainModel({3, 4});
        built->unit.mpJoint[2].mQuat = turn(0, 0, 1, 0.5f);
        built->unit.updateWorldMatrix();
        const Matrix44 animated = built->unit.mpJoint[2].mWmat;
        BoundUnit bound(built->unit);
        bound.unit.setAttr(uCnsTinyIK::kAttrTargetPos);
        bound.unit.mEffPos = v3(2, -5, 1);
        bound.unit.setEffRotMode(mode);
        built->unit.updateWorldMatrix();
        const uModel::Joint& effector = built->unit.mpJoint[2];
        expectNear(positionOf(effector), v3(2, -5, 1));
        if (mode == 1) {
            Matrix44 local;
            effector.getLocalMatrix(&local);
            expectSameRotation(effector.mWmat, multiply(local, built->unit.mpJoint[1].mWmat));
        } else {
            expectSameRotation(effector.mWmat, animated);
        }
    }
}

// A flat ground at -5 (offset 0) under a target at -6: state 2, the target lifted onto it, and the
// effector's +Y row turned to the ground normal by the fit.
struct FitRig {
    FitRig() : rig({3, 4}) {
        rig.joint(2).mQuat = turn(0, 0, 1, 0.5f);
        rig.unit.setAttr(uCnsTinyIK::kAttrGroundCheck | uCnsTinyIK::kAttrGroundFit);
        rig.target(v3(1, -6, 0.5f));
        rig.unit.mCollisionMode = uCnsTinyIK::kCollisionFlat;
        rig.unit.mGroundLevel = -5.0f;
        rig.unit.mGroundOffset = 0.0f;
    }
    ChainRig rig;
};

TEST(TinyIKPoseTest, TheFitRateComesFromTheGroundStateAndHeight) {
    struct Case {
        const char* name;
        f32 targetY, band, scale;
        u32 fitBlendMode;
        f32 userRate, rate;
    };
    const Case cases[] = {
        {"on the ground", -6.0f, 10.0f, 1.0f, 0, 0.0f, 1.0f},
        {"height 5 of 10", 0.0f, 10.0f, 1.0f, 0, 0.0f, 0.5f},
        {"height 10 of a band doubled by scale 2", 5.0f, 10.0f, 2.0f, 0, 0.0f, 0.5f},
        {"the user's rate", 0.0f, 10.0f, 1.0f, 1, 0.3f, 0.3f},
        {"auto again in mode 2", 0.0f, 10.0f, 1.0f, 2, 0.3f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitRig f;
        f.rig.model->unit.mScale = v3(c.scale, c.scale, c.scale);
        f.rig.unit.mEffPos.y = c.targetY;
        f.rig.unit.mGroundBlendDist = c.band;
        f.rig.unit.setFitBlendMode(c.fitBlendMode);
        f.rig.unit.mFitBlendRate = c.userRate;
        f.rig.evaluate();
        EXPECT_NE(f.rig.unit.mGroundState, uCnsTinyIK::kGroundNone);
        EXPECT_FLOAT_EQ(f.rig.unit.mFitBlendRate, c.rate);
    }
}

TEST(TinyIKPoseTest, TheFitModesTurnTheEffectorToTheGround) {
    FitRig plain;
    plain.rig.unit.setAttr(uCnsTinyIK::kAttrTargetPos | uCnsTinyIK::kAttrGroundCheck);
    plain.rig.evaluate();
    const Matrix44 unfitted = plain.rig.joint(2).mWmat;
    // lifted onto the ground
    expectNear(positionOf(plain.rig.joint(2)), v3(1, -5, 0.5f));
    ASSERT_GT(std::fabs(unfitted.m[1][0]), 0.1f) << "the effector leans";

    for (const u32 mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        FitRig f;
        f.rig.unit.setFitMode(mode);
        f.rig.unit.mEnable = 0;
        f.rig.evaluate();
        const Matrix44 animated = f.rig.joint(2).mWmat;
        f.rig.unit.mEnable = 1;
        f.rig.evaluate();
        const Matrix44& m = f.rig.joint(2).mWmat;
        expectNear(positionOf(f.rig.joint(2)), v3(1, -5, 0.5f));
        EXPECT_EQ(f.rig.unit.mGroundState, uCnsTinyIK::kGroundOn);
        for (u32 r = 0; r < 3; ++r)
            EXPECT_NEAR(rowLength(m, r), 1.0f, 1e-5f);
        if (mode == 0 || mode == 1) {
            // +Y on the normal
            expectNear(rowOf(m, 1), v3(0, 1, 0));
        } else if (mode == 2) {
            // a level normal gives the pre-solve rotation
            expectSameRotation(m, animated);
        } else {
            // mode 3 places the effector as without a fit
            expectMatrixNear(m, unfitted);
        }
    }
    {
        SCOPED_TRACE("a user rate of 0 fits nothing");
        FitRig f;
        f.rig.unit.setFitBlendMode(1);
        f.rig.unit.mFitBlendRate = 0.0f;
        f.rig.evaluate();
        expectMatrixNear(f.rig.joint(2).mWmat, unfitted);
    }
    {
        SCOPED_TRACE("half the rate turns half way");
        FitRig f;
        f.rig.unit.setFitBlendMode(1);
        f.rig.unit.mFitBlendRate = 0.5f;
        f.rig.evaluate();
        const f32 before = std::acos(unfitted.m[1][1]);
        const f32 after = std::acos(std::fmin(1.0f, f.rig.joint(2).mWmat.m[1][1]));
        EXPECT_NEAR(after, before * 0.5f, 0.02f);
    }
}

TEST(TinyIKPoseTest, AModelScaleOfTwoGivesEveryRewrittenRowLengthTwo) {
    struct Case {
        const char* name;
        u32 jntRotMode, attr, fitMode;
    };
    const Case cases[] = {
        {"shortest arc", 1, 0, 1},
        {"look frames", 0, 0, 1},
        {"shortest arc with a fit", 1, uCnsTinyIK::kAttrGroundCheck | uCnsTinyIK::kAttrGroundFit, 1},
        {"look frames with a fit frame", 0, uCnsTinyIK::kAttrGroundCheck | uCnsTinyIK::kAttrGroundFit, 0},
        {"fit mode 2", 1, uCnsTinyIK::kAttrGroundCheck | uCnsTinyIK::kAttrGroundFit, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitRig f;
        f.rig.model->unit.mScale = v3(2, 2, 2);
        f.rig.unit.setJntRotMode(c.jntRotMode);
        f.rig.unit.setFitMode(c.fitMode);
        f.rig.unit.setAttr(uCnsTinyIK::kAttrTargetPos | c.attr);
        f.rig.unit.mEffPos = v3(3, -9, 4);
        f.rig.unit.mGroundLevel = -8.0f;
        f.rig.evaluate();
        for (u32 j = 0; j < 3; ++j)
            for (u32 r = 0; r < 3; ++r)
                EXPECT_NEAR(rowLength(f.rig.joint(j).mWmat, r), 2.0f, 1e-4f) << "joint " << j << " row " << r;
        EXPECT_NEAR(distance(f.rig.position(1), f.rig.position(0)), 6.0f, 1e-4f);
    }
}

TEST(TinyIKPoseTest, TheBlendOfWeightZeroGivesTheAnimatedRotationsAndOneKeepsTheSolve) {
    for (const f32 scaleFactor : {1.0f, 2.0f}) {
        SCOPED_TRACE(scaleFactor);
        ChainRig rig({3, 4}, v3(1, 2, 3));
        rig.model->unit.mScale = v3(scaleFactor, scaleFactor, scaleFactor);
        rig.joint(0).mQuat = turn(0, 1, 0, 0.4f);
        rig.joint(1).mQuat = turn(1, 0, 0, -0.3f);
        rig.target(v3(4, -3, 5));
        rig.evaluate();
        uModel::Joint* joints[3] = {&rig.joint(0), &rig.joint(1), &rig.joint(2)};
        const Matrix44 solved[3] = {joints[0]->mWmat, joints[1]->mWmat, joints[2]->mWmat};

        rig.unit.mBlendWeight = 1.0f;
        rig.unit.blendChainPose(2, joints);
        for (u32 k = 0; k < 3; ++k)
            expectMatrixNear(joints[k]->mWmat, solved[k], 1e-4f);

        rig.unit.mBlendWeight = 0.0f;
        rig.unit.blendChainPose(2, joints);
        Matrix44 parent = rig.model->unit.mWmat;
        Matrix44 solvedParent = parent;
        for (u32 k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            Matrix44 inverse;
            ASSERT_TRUE(invert(solvedParent, inverse));
            const Matrix44 solvedLocal = multiply(solved[k], inverse);
            const Vector3 t{solvedLocal.m[3][0], solvedLocal.m[3][1], solvedLocal.m[3][2], 0.0f};
            const Matrix44 expected = multiply(makePoseMatrix(t, joints[k]->mQuat), parent);
            expectMatrixNear(joints[k]->mWmat, expected, 1e-4f);
            parent = joints[k]->mWmat;
            solvedParent = solved[k];
        }
    }
}

} // namespace tiny_ik_pose_test
