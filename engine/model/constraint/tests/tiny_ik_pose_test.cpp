#include "engine/model/constraint/tiny_ik.h"

#include "engine/model/constraint/tests/tiny_ik_test_rig.h"
#include "engine/model/motion/motion_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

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
        // a cosine of exactly -0.999 still takes the general arc
        {v3(1, 0, 0), v3(-0.999f, std::sqrt(1.0f - 0.999f * 0.999f), 0)},
    };
    for (const auto& c : cases) {
        const Vector4 q = uCnsTinyIK::shortestArc(c[0], c[1]);
        EXPECT_NEAR(length4(q), 1.0f, 1e-5f);
        expectNear(rotateByQuat(c[0], q), c[1], 2e-3f);
    }
    // The half turn about world Z when from is +y (its x below 0.01 picks the X auxiliary axis).
    const Vector4 half = uCnsTinyIK::shortestArc(v3(0, 1, 0), v3(0, -1, 0));
    EXPECT_NEAR(half.z, -1.0f, 1e-6f);
    // An x of exactly 0.01 is not below it: the Z auxiliary axis, so the turn is about an axis across Z.
    const Vector3 from = v3(0.01f, std::sqrt(1.0f - 0.0001f), 0);
    const Vector4 across = uCnsTinyIK::shortestArc(from, scale(from, -1.0f));
    expectNear(rotateByQuat(from, across), scale(from, -1.0f), 1e-5f);
    EXPECT_NEAR(across.z, 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(across.x), 1.0f, 1e-3f);
    // So is a y of exactly 0.01: the turn is about an axis across Z, not about Z.
    const Vector3 fromY = v3(std::sqrt(1.0f - 0.0001f), 0.01f, 0);
    const Vector4 acrossY = uCnsTinyIK::shortestArc(fromY, scale(fromY, -1.0f));
    EXPECT_NEAR(acrossY.z, 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(acrossY.y), 1.0f, 1e-3f);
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

// Each chain joint is turned by the arc from its animated bone to its solved one: its own bone
// translation, through its new rotation, points along the solved bone. The animated chain leans
// out of the xy plane, so the animated bones have z parts of their own.
TEST(TinyIKPoseTest, ShortestArcTurnsCarryEachAnimatedBoneOntoItsSolvedDirection) {
    for (const Vector3& target : {v3(3, -4, 2), v3(-2, -5, -3), v3(1, -1, 4)}) {
        SCOPED_TRACE(testing::Message() << target.x << " " << target.y << " " << target.z);
        ChainRig rig({3, 4});
        rig.joint(0).mQuat = turn(1, 0, 0, 0.4f);
        rig.joint(1).mQuat = turn(0, 0, 1, 0.6f);
        rig.target(target);
        rig.evaluate();
        for (u32 k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const Vector3 bone = normalised(sub(rig.position(k + 1), rig.position(k)));
            const Vector3 local = normalised(rig.joint(k + 1).mTrans);
            expectNear(rowTimes(local, rig.joint(k).mWmat, false), bone);
        }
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

// Fit mode 1 turns the row the fit axis names (negated for a negative code) onto the ground
// normal; an axis 0 names no row and fits nothing.
TEST(TinyIKPoseTest, TheFitAxisNamesTheRowTurnedToTheGround) {
    FitRig plain;
    plain.rig.unit.setAttr(uCnsTinyIK::kAttrTargetPos | uCnsTinyIK::kAttrGroundCheck);
    plain.rig.evaluate();
    const Matrix44 unfitted = plain.rig.joint(2).mWmat;
    for (const u32 code : {1u, 2u, 3u, 5u, 6u, 7u, 0u, 4u}) {
        SCOPED_TRACE(code);
        FitRig f;
        f.rig.unit.setFitDir(code);
        f.rig.evaluate();
        const Matrix44& m = f.rig.joint(2).mWmat;
        if ((code & 3u) == 0) {
            expectMatrixNear(m, unfitted);
            continue;
        }
        const Vector3 row = rowOf(m, (code & 3u) - 1u);
        expectNear((code & 4u) != 0 ? scale(row, -1.0f) : row, v3(0, 1, 0));
    }
}

f32 turnBetween(const Matrix44& a, const Matrix44& b) {
    const f32 c = std::fabs(dot4(rotationQuaternion(a), rotationQuaternion(b)));
    return 2.0f * std::acos(std::fmin(1.0f, c));
}

// The effector's rotation without a fit (U), with the full fit (F) and with the case's (H), all at
// the case's weight: H lies the case's fraction of the way from U to F.
TEST(TinyIKPoseTest, APartialFitTurnsTheEffectorPartWay) {
    struct Case {
        const char* name;
        u32 fitMode, fitBlendMode;
        f32 rate, weight;
        f32 fullRate; // the user rate that makes the fit whole at this weight
        f32 fraction;
    };
    const Case cases[] = {
        {"turn the fit axis at rate 0.5", 1, 1, 0.5f, 1.0f, 1.0f, 0.5f},
        {"fit frame at rate 0.5", 0, 1, 0.5f, 1.0f, 1.0f, 0.5f},
        {"world up to the ground at rate 0.25", 2, 1, 0.25f, 1.0f, 1.0f, 0.25f},
        {"blend mode 1: weight 0.5 halves the automatic rate", 1, 0, 0.0f, 0.5f, 2.0f, 0.5f},
        {"blend mode 1: weight 0.5 halves the user's rate", 0, 1, 1.0f, 0.5f, 2.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto effectorAfter = [&](bool fit, u32 fitBlendMode, f32 rate) {
            FitRig f;
            if (!fit)
                f.rig.unit.setAttr(uCnsTinyIK::kAttrTargetPos | uCnsTinyIK::kAttrGroundCheck);
            f.rig.unit.setFitMode(c.fitMode);
            f.rig.unit.setFitBlendMode(fitBlendMode);
            f.rig.unit.mFitBlendRate = rate;
            f.rig.unit.mBlendWeight = c.weight;
            f.rig.evaluate();
            EXPECT_EQ(f.rig.unit.mGroundState, uCnsTinyIK::kGroundOn);
            return f.rig.joint(2).mWmat;
        };
        const Matrix44 u = effectorAfter(false, 1, 0.0f);
        const Matrix44 full = effectorAfter(true, 1, c.fullRate);
        const Matrix44 h = effectorAfter(true, c.fitBlendMode, c.rate);
        expectNear(rowOf(h, 3), rowOf(u, 3));
        const f32 whole = turnBetween(u, full);
        ASSERT_GT(whole, 0.1f);
        EXPECT_NEAR(turnBetween(u, h), c.fraction * whole, 1e-3f);
        EXPECT_NEAR(turnBetween(h, full), (1.0f - c.fraction) * whole, 1e-3f);
    }
}

TEST(TinyIKPoseTest, AModelScaleOfTwoGivesEveryRewrittenRowLengthTwo) {
    struct Case {
        const char* name;
        u32 jntRotMode, attr, fitMode;
        Vector3 target = v3(3, -9, 4);
        bool bent = true;
    };
    const Case cases[] = {
        {"shortest arc", 1, 0, 1},
        {"look frames", 0, 0, 1},
        {"shortest arc with a fit", 1, uCnsTinyIK::kAttrGroundCheck | uCnsTinyIK::kAttrGroundFit, 1},
        {"look frames with a fit frame", 0, uCnsTinyIK::kAttrGroundCheck | uCnsTinyIK::kAttrGroundFit, 0},
        {"fit mode 2", 1, uCnsTinyIK::kAttrGroundCheck | uCnsTinyIK::kAttrGroundFit, 2},
        // on the root's side row: no bend direction and no pole, so the mid joint stays on the line
        // and the look frames keep the rows they had
        {"look frames without a pole", 0, 0, 1, v3(5, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitRig f;
        f.rig.model->unit.mScale = v3(2, 2, 2);
        f.rig.unit.setJntRotMode(c.jntRotMode);
        f.rig.unit.setFitMode(c.fitMode);
        f.rig.unit.setAttr(uCnsTinyIK::kAttrTargetPos | c.attr);
        f.rig.unit.mEffPos = c.target;
        f.rig.unit.mGroundLevel = -8.0f;
        f.rig.evaluate();
        for (u32 j = 0; j < 3; ++j)
            for (u32 r = 0; r < 3; ++r)
                EXPECT_NEAR(rowLength(f.rig.joint(j).mWmat, r), 2.0f, 1e-4f) << "joint " << j << " row " << r;
        if (c.bent) {
            EXPECT_NEAR(distance(f.rig.position(1), f.rig.position(0)), 6.0f, 1e-4f);
        }
    }
}

TEST(TinyIKPoseTest, TheBlendOfWeightZeroGivesTheAnimatedRotationsAndOneKeepsTheSolve) {
    // Effector rotation mode 0 keeps the effector's world rotation, so its solved local rotation
    // differs from the animated one and the blend shows on it too.
    for (const auto& [scaleFactor, effRotMode] :
         {std::pair{1.0f, 1u}, std::pair{2.0f, 1u}, std::pair{1.0f, 0u}}) {
        SCOPED_TRACE(testing::Message() << "scale " << scaleFactor << ", effector mode " << effRotMode);
        ChainRig rig({3, 4}, v3(1, 2, 3));
        rig.model->unit.mScale = v3(scaleFactor, scaleFactor, scaleFactor);
        rig.unit.setEffRotMode(effRotMode);
        rig.joint(2).mQuat = turn(0, 0, 1, 0.5f);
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

// A root without a parent joint is blended in the model's own frame, not in that of a joint the
// model happens to number 0: weight 0 puts the root back on its animated matrix.
TEST(TinyIKPoseTest, ARootWithoutAParentJointBlendsInTheModelsPlacedAndTurnedFrame) {
    JointTableBuilder b;
    b.joint(1, 255, 1, 2, 3).joint(2, 0, 0, -3, 0).joint(3, 1, 0, -4, 0).joint(0, 255, 50, 0, 0);
    auto built = b.buildUnit();
    uModel& model = built->unit;
    model.mPos = v3(10, -2, 5);
    model.mQuat = turn(0, 1, 0, 0.7f);
    model.mpJoint[3].mQuat = turn(1, 0, 0, 0.9f);
    model.mpJoint[0].mQuat = turn(0, 0, 1, 0.3f);
    model.updateLocalMatrix();
    model.updateWorldMatrix();
    const Matrix44 animatedRoot = model.mpJoint[0].mWmat;

    BoundUnit bound(model);
    bound.unit.setAttr(uCnsTinyIK::kAttrTargetPos);
    bound.unit.mEffPos = rowTimes(v3(4, -3, 2), model.mWmat, true);
    model.updateWorldMatrix();
    ASSERT_GT(turnBetween(model.mpJoint[0].mWmat, animatedRoot), 0.1f) << "the solve turned the root";

    uModel::Joint* joints[3] = {&model.mpJoint[0], &model.mpJoint[1], &model.mpJoint[2]};
    bound.unit.mBlendWeight = 0.0f;
    bound.unit.blendChainPose(2, joints);
    expectMatrixNear(model.mpJoint[0].mWmat, animatedRoot, 1e-4f);
}

} // namespace tiny_ik_pose_test
