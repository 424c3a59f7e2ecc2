#include "engine/model/constraint/tiny_ik.h"

#include "engine/model/constraint/tests/tiny_ik_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tiny_ik_solve_test {

using namespace tiny_ik_rig;

constexpr f32 kPi = std::numbers::pi_v<f32>;

// A seeded generator of points in a box, for the invariant sweeps.
struct TinyIkPoints {
    u32 state;
    f32 next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<f32>(state >> 8) / static_cast<f32>(1u << 24);
    }
    Vector3 in(f32 half) {
        return v3((next() * 2 - 1) * half, (next() * 2 - 1) * half, (next() * 2 - 1) * half);
    }
};

f32 degreesBetween(const Vector3& a, const Vector3& b) {
    const f32 c = dot(a, b) / (length(a) * length(b));
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c))) * 180.0f / kPi;
}

// The distance of p from the line through a along unit direction u.
f32 offLine(const Vector3& p, const Vector3& a, const Vector3& u) {
    return length(cross(sub(p, a), u));
}

// Root at the origin turned a quarter about +y, so that its side row (X) is (0, 0, -1).
TEST(TinyIKTwoBoneTest, TheJointsLandWhereTheLawOfCosinesPutsThem) {
    struct Case {
        const char* name;
        f32 l1, l2;
        Vector3 target;
        u32 attr;
        Vector3 mid, end;
        f32 kneeTurn = 0.0f; // the knee's own turn about z
    };
    const Case cases[] = {
        {"bent", 3, 4, v3(5, 0, 0), 0, v3(1.8f, 2.4f, 0), v3(5, 0, 0)},
        {"a knee turned apart from the hip still bends by the hip's side row", 3, 4, v3(5, 0, 0), 0,
         v3(1.8f, 2.4f, 0), v3(5, 0, 0), kPi / 2},
        {"bent the other way (bit 2)", 3, 4, v3(5, 0, 0), uCnsTinyIK::kAttrFlipBend, v3(1.8f, -2.4f, 0),
         v3(5, 0, 0)},
        {"out of reach: straight at the target", 3, 4, v3(8, 0, 0), 0, v3(3, 0, 0), v3(7, 0, 0)},
        {"exactly in reach counts as straight", 3, 4, v3(7, 0, 0), 0, v3(3, 0, 0), v3(7, 0, 0)},
        {"too close: folded back", 5, 2, v3(1, 0, 0), 0, v3(-5, 0, 0), v3(-3, 0, 0)},
        // D = |L1 - L2| is not folded: the law of cosines stretches the knee past the target.
        {"exactly at the fold is bent, flat", 5, 2, v3(3, 0, 0), 0, v3(5, 0, 0), v3(3, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig({c.l1, c.l2});
        rig.joint(0).mQuat = turn(0, 1, 0, kPi / 2);
        rig.joint(1).mQuat = turn(0, 0, 1, c.kneeTurn);
        rig.target(c.target);
        rig.unit.setAttr(rig.unit.getAttr() | c.attr);
        rig.evaluate();
        expectNear(rig.position(0), v3(0, 0, 0));
        expectNear(rig.position(1), c.mid);
        expectNear(rig.position(2), c.end);
        expectNear(xyzOf(rig.unit.mChainPos[1]), c.mid);
        EXPECT_EQ(rig.unit.mChainPos[1].w, 0.0f);
    }
}

TEST(TinyIKTwoBoneTest, EveryTargetKeepsTheBonesAndReachesOrPointsAtIt) {
    TinyIkPoints points{7};
    for (u32 i = 0; i < 60; ++i) {
        const Vector3 target = points.in(8.0f);
        SCOPED_TRACE(testing::Message() << "target " << target.x << " " << target.y << " " << target.z);
        ChainRig rig({3, 4}, v3(0.5f, 1, -0.5f));
        rig.target(target);
        rig.evaluate();
        const Vector3 p0 = rig.position(0), p1 = rig.position(1), p2 = rig.position(2);
        const f32 dist = distance(target, p0);
        const Vector3 dir = scale(sub(target, p0), 1.0f / dist);
        EXPECT_NEAR(distance(p1, p0), 3.0f, 1e-4f);
        EXPECT_NEAR(distance(p2, p1), 4.0f, 1e-4f);
        if (dist >= 7.0f) {
            EXPECT_LT(offLine(p1, p0, dir), 1e-4f) << "stretched: straight";
            EXPECT_LT(offLine(p2, p0, dir), 1e-4f);
        } else if (dist >= 1.0f) {
            expectNear(p2, target);
        } else {
            EXPECT_LT(offLine(p1, p0, dir), 1e-4f) << "folded: on the line";
        }

        // Bit 2 mirrors the mid joint across the line from the root to the target.
        const Vector3 bent = p1;
        rig.unit.setAttr(rig.unit.getAttr() | uCnsTinyIK::kAttrFlipBend);
        rig.evaluate();
        const Vector3 foot = add(p0, scale(dir, dot(sub(bent, p0), dir)));
        expectNear(rig.position(1), sub(scale(foot, 2.0f), bent));
        expectNear(rig.position(2), p2);
    }
}

TEST(TinyIKTwoBoneTest, TheWeightMovesTheTargetOrBlendsTheSolvedRotations) {
    const Vector3 target = v3(4, -4, 1);
    ChainRig full({3, 4});
    full.target(target);
    full.evaluate();
    const Vector4 solvedRoot = rotationQuaternion(full.joint(0).mWmat);

    {
        SCOPED_TRACE("blend mode 1: halfway from where the effector stands");
        ChainRig rig({3, 4});
        const Vector3 animated = rig.position(2);
        rig.target(target);
        rig.unit.mBlendWeight = 0.5f;
        rig.evaluate();
        expectNear(rig.position(2), scale(add(animated, target), 0.5f));
        EXPECT_NEAR(distance(rig.position(1), rig.position(0)), 3.0f, 1e-4f);
    }
    {
        SCOPED_TRACE("blend mode 0: the full solve, then half of each local rotation");
        ChainRig rig({3, 4});
        rig.target(target);
        rig.unit.setBlendMode(0);
        rig.unit.mBlendWeight = 0.5f;
        rig.evaluate();
        const Vector4 q = rotationQuaternion(rig.joint(0).mWmat);
        // The normalised lerp from the animated identity, along the shorter arc.
        const Vector4 solved = solvedRoot.w < 0.0f ? scale4(solvedRoot, -1.0f) : solvedRoot;
        const Vector4 half = normalised4(scale4(add4(solved, Vector4{0, 0, 0, 1}), 0.5f));
        EXPECT_NEAR(std::fabs(dot4(q, half)), 1.0f, 1e-5f);
        EXPECT_NEAR(distance(rig.position(1), rig.position(0)), 3.0f, 1e-4f);
        EXPECT_NEAR(distance(rig.position(2), rig.position(1)), 4.0f, 1e-4f);
        EXPECT_GT(distance(rig.position(2), target), 0.5f);
    }
}

TEST(TinyIKTwoBoneTest, DegenerateSettingsLeaveTheChainAsPosed) {
    struct Case {
        const char* name;
        std::vector<f32> lengths;
        f32 weight, modelScale;
        Vector3 target;
    };
    const Case cases[] = {
        {"weight 0", {3, 4}, 0.0f, 1.0f, v3(4, -4, 1)},
        {"model scale 0", {3, 4}, 1.0f, 0.0f, v3(4, -4, 1)},
        {"target on the root", {3, 4}, 1.0f, 1.0f, v3(0, 0, 0)},
        {"zero first bone", {0, 4}, 1.0f, 1.0f, v3(1, -2, 1)},
        {"zero second bone", {3, 0}, 1.0f, 1.0f, v3(1, -2, 1)},
        {"a bone below 2^-23", {3, 1e-8f}, 1.0f, 1.0f, v3(1, -2, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig(c.lengths);
        rig.model->unit.mScale = v3(c.modelScale, c.modelScale, c.modelScale);
        // bent out of the plane a solve would put it in
        rig.joint(1).mQuat = turn(0, 0, 1, 0.5f);
        rig.unit.mEnable = 0;
        rig.evaluate();
        const Matrix44 posed[3] = {rig.joint(0).mWmat, rig.joint(1).mWmat, rig.joint(2).mWmat};
        rig.unit.mEnable = 1;
        rig.unit.mBlendWeight = c.weight;
        rig.target(c.target);
        rig.evaluate();
        for (u32 i = 0; i < 3; ++i)
            expectMatrixNear(rig.joint(i).mWmat, posed[i], 0.0f);
        EXPECT_EQ(nonFiniteCount(rig.model->unit), 0u);
    }
}

TEST(TinyIKTwoBoneTest, ASideCodeOfZeroBendsAsTheDefaultSide) {
    ChainRig plain({3, 4});
    plain.joint(0).mQuat = turn(0, 1, 0, 0.3f);
    plain.target(v3(2, -5, 1));
    plain.evaluate();
    ChainRig shared({3, 4});
    shared.joint(0).mQuat = turn(0, 1, 0, 0.3f);
    shared.unit.setIKUp(6); // the same axis as mIKDir: no side
    ASSERT_EQ(shared.unit.getIKSideAxis(), 0u);
    shared.target(v3(2, -5, 1));
    shared.evaluate();
    for (u32 i = 0; i < 3; ++i)
        expectNear(shared.position(i), plain.position(i), 0.0f);
    EXPECT_EQ(nonFiniteCount(shared.model->unit), 0u);
}

// Out of reach, straight along +x: the measured bone shows in where the joints land.
TEST(TinyIKTwoBoneTest, MeasuredBonesFollowTheAnimatedTranslationsInTheSameFrame) {
    struct Case {
        const char* name;
        std::vector<f32> lengths;
        u32 changed;
        f32 changedLength;
        Vector3 target;
        std::vector<f32> measured;
        Vector3 mid, end;
        u32 attr = uCnsTinyIK::kAttrMeasureLengths;
    };
    const Case cases[] = {
        {"two bones: the thigh", {3, 4}, 1, 6, v3(20, 0, 0), {6, 4}, v3(6, 0, 0), v3(10, 0, 0)},
        {"two bones: the shin", {3, 4}, 2, 6, v3(20, 0, 0), {3, 6}, v3(3, 0, 0), v3(9, 0, 0)},
        {"without bit 1 the bind lengths stay",
         {3, 4},
         1,
         6,
         v3(20, 0, 0),
         {3, 4},
         v3(3, 0, 0),
         v3(7, 0, 0),
         0},
        {"three bones without bit 1", {5, 5, 2}, 3, 4, v3(30, 0, 0), {5, 5, 2}, v3(5, 0, 0), v3(12, 0, 0), 0},
        {"three bones: the thigh", {5, 5, 2}, 1, 7, v3(30, 0, 0), {7, 5, 2}, v3(7, 0, 0), v3(14, 0, 0)},
        {"three bones: the last bone", {5, 5, 2}, 3, 4, v3(30, 0, 0), {5, 5, 4}, v3(5, 0, 0), v3(14, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig(c.lengths);
        rig.target(c.target);
        rig.unit.setAttr(rig.unit.getAttr() | c.attr);
        rig.joint(c.changed).mTrans = v3(0, -c.changedLength, 0);
        rig.evaluate();
        for (u32 i = 0; i < c.measured.size(); ++i)
            EXPECT_FLOAT_EQ(rig.unit.mBoneLength[i], c.measured[i]) << "bone " << i;
        expectNear(rig.position(1), c.mid);
        expectNear(rig.position(static_cast<u32>(c.lengths.size())), c.end);
    }
}

TEST(TinyIKTwoBoneTest, AModelScaleScalesTheBones) {
    ChainRig rig({3, 4});
    rig.model->unit.mScale = v3(2, 2, 2);
    rig.target(v3(30, 0, 0));
    rig.evaluate();
    expectNear(rig.position(1), v3(6, 0, 0));
    expectNear(rig.position(2), v3(14, 0, 0));
}

TEST(TinyIKThreeBoneTest, TheLastBoneGivesWayByTheResistances) {
    struct Case {
        const char* name;
        f32 curLen, dist, lsum, push, pull, t;
    };
    const Case cases[] = {
        {"push", 10, 8, 12, 1, 1, 0.2f},
        {"push against a tenth: clamped", 10, 8, 12, 0.1f, 1, 1.0f},
        {"push without resistance", 10, 8, 12, 0, 1, 1.0f},
        {"pull", 10, 11, 12, 1, 1, 0.5f},
        {"pull against 2", 10, 11, 12, 1, 2, 0.25f},
        {"pull at full stretch", 12, 13, 12, 1, 1, 1.0f},
        {"no change", 10, 10, 12, 1, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(uCnsTinyIK::lastBoneGive(c.curLen, c.dist, c.lsum, c.push, c.pull), c.t);
    }
}

// A straight leg 5, 5, 2 down -y pushed to 9.6 from its root: the last bone turns t x 90 degrees
// from straight down toward the bend direction +z (side row +x), the first two bones reaching its
// start.
TEST(TinyIKThreeBoneTest, APushTurnsTheLastBoneTowardTheBend) {
    struct Case {
        const char* name;
        f32 resist;
        u32 attr;
        f32 degrees;
        f32 zSign;
        f32 kneeTwist = 0.0f; // the knee's own turn about its bone, which moves no joint
    };
    const Case cases[] = {
        {"t 0.2", 1.0f, 0, 18.0f, 1.0f},
        {"a knee twisted apart from the hip still bends by the hip's side row", 1.0f, 0, 18.0f, 1.0f,
         kPi / 2},
        {"t clamped to 1", 0.1f, 0, 90.0f, 1.0f},
        {"bit 3 turns it the other way", 0.1f, uCnsTinyIK::kAttrFlipLast, 90.0f, -1.0f},
        {"bit 4 keeps it", 0.1f, uCnsTinyIK::kAttrKeepLast, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig({5, 5, 2});
        rig.unit.m3BonePushResist = c.resist;
        rig.joint(1).mQuat = turn(0, 1, 0, c.kneeTwist);
        rig.target(v3(0, -9.6f, 0));
        rig.unit.setAttr(rig.unit.getAttr() | c.attr);
        rig.evaluate();
        const Vector3 p[4] = {rig.position(0), rig.position(1), rig.position(2), rig.position(3)};
        expectNear(p[3], v3(0, -9.6f, 0));
        const Vector3 last = sub(p[3], p[2]);
        EXPECT_NEAR(length(last), 2.0f, 1e-4f);
        EXPECT_NEAR(degreesBetween(last, v3(0, -1, 0)), c.degrees, 0.05f);
        EXPECT_NEAR(last.x, 0.0f, 1e-5f);
        if (c.zSign != 0.0f) {
            EXPECT_GT(last.z * c.zSign, 0.0f);
        }
        EXPECT_NEAR(distance(p[1], p[0]), 5.0f, 1e-4f);
        EXPECT_NEAR(distance(p[2], p[1]), 5.0f, 1e-4f);
    }
}

// The straight 5, 5, 2 leg pushed to 11 against a tenth: the last bone turns fully to +z, which
// puts its start beyond the first two bones' reach; they straighten toward the third joint of the
// triangle (10, 2, 11): a = 217 / 22 along the leg, h = sqrt(100 - a^2) off it, on -z (bit 3: +z).
TEST(TinyIKThreeBoneTest, ALastBoneOutOfTheFirstTwosReachClosesTheTriangleOnTheTarget) {
    const f32 a = 217.0f / 22.0f;
    const f32 h = std::sqrt(100.0f - a * a);
    for (const u32 attr : {0u, uCnsTinyIK::kAttrFlipLast}) {
        SCOPED_TRACE(attr);
        ChainRig rig({5, 5, 2});
        rig.unit.m3BonePushResist = 0.1f;
        rig.target(v3(0, -11, 0));
        rig.unit.setAttr(rig.unit.getAttr() | attr);
        rig.evaluate();
        const f32 side = attr != 0 ? 1.0f : -1.0f;
        expectNear(rig.position(2), v3(0, -a, side * h));
        expectNear(rig.position(1), scale(v3(0, -a, side * h), 0.5f));
        expectNear(rig.position(3), v3(0, -11, 0));
    }
}

// A straight leg 5, 5, 2 down -y keeping its last bone (bit 4): the bone is carried with the
// chain's turn toward the target, so it keeps lying along the root-to-target line.
TEST(TinyIKThreeBoneTest, TheKeptLastBoneTurnsWithTheChain) {
    for (const Vector3& target : {v3(0, -6, -6), v3(3, -6, -2), v3(-7, -1, 2)}) {
        SCOPED_TRACE(testing::Message() << target.x << " " << target.y << " " << target.z);
        ChainRig rig({5, 5, 2});
        rig.target(target);
        rig.unit.setAttr(rig.unit.getAttr() | uCnsTinyIK::kAttrKeepLast);
        rig.evaluate();
        const Vector3 last = sub(rig.position(3), rig.position(2));
        expectNear(last, scale(normalised(target), 2.0f));
        expectNear(rig.position(3), target);
    }
}

// A bent leg whose effector is already the target: the last bone keeps its world direction and the
// first two bones are solved to its start, the mid joint bending along the bend direction +z.
TEST(TinyIKThreeBoneTest, ATargetOnTheEffectorKeepsTheLastBone) {
    for (const u32 attr : {0u, uCnsTinyIK::kAttrKeepLast}) {
        SCOPED_TRACE(attr);
        JointTableBuilder b;
        b.joint(1, 255).joint(2, 0, 3, -4, 0).joint(3, 1, -3, -4, 0).joint(4, 2, 0, -2, 0);
        auto built = b.buildUnit();
        uCnsTinyIK unit;
        for (u8 i = 0; i < 4; ++i)
            unit.mJointNo[i] = static_cast<u8>(i + 1);
        unit.setAttr(attr);
        unit.setModel(&built->unit);
        built->unit.updateWorldMatrix();
        expectNear(positionOf(built->unit.mpJoint[3]), v3(0, -10, 0));
        expectNear(positionOf(built->unit.mpJoint[2]), v3(0, -8, 0));
        expectNear(positionOf(built->unit.mpJoint[1]), v3(0, -4, 3));
        unit.detach();
    }
}

// A leg laid along its root's side row (+x): the effector's frame about the side row cannot be
// built, so the kept last bone is carried unchanged, still along +x, and ends on the target.
TEST(TinyIKThreeBoneTest, AnEffectorAlongTheSideRowCarriesTheLastBoneUnchanged) {
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 5, 0, 0).joint(3, 1, 5, 0, 0).joint(4, 2, 2, 0, 0);
    auto built = b.buildUnit();
    uCnsTinyIK unit;
    for (u8 i = 0; i < 4; ++i)
        unit.mJointNo[i] = static_cast<u8>(i + 1);
    unit.setAttr(uCnsTinyIK::kAttrKeepLast | uCnsTinyIK::kAttrTargetPos);
    unit.mEffPos = v3(0, -6, -6);
    unit.setModel(&built->unit);
    built->unit.updateWorldMatrix();
    const Vector3 last = sub(positionOf(built->unit.mpJoint[3]), positionOf(built->unit.mpJoint[2]));
    expectNear(last, v3(2, 0, 0));
    expectNear(positionOf(built->unit.mpJoint[3]), v3(0, -6, -6));
    EXPECT_EQ(nonFiniteCount(built->unit), 0u);
    unit.detach();
}

TEST(TinyIKThreeBoneTest, AFoldedChainEndsOnTheCarriedLastBone) {
    // 5, 2, 2 straight down, target 2 below the root: t = 7 / 9 of the quarter turn, and the sub
    // target is within |L1 - L2| of the root.
    ChainRig rig({5, 2, 2});
    rig.target(v3(0, -2, 0));
    rig.evaluate();
    const Vector3 p[4] = {rig.position(0), rig.position(1), rig.position(2), rig.position(3)};
    const Vector3 last = sub(p[3], p[2]);
    EXPECT_NEAR(length(last), 2.0f, 1e-4f);
    EXPECT_NEAR(degreesBetween(last, v3(0, -1, 0)), 70.0f, 0.05f);
    EXPECT_GT(distance(p[3], v3(0, -2, 0)), 0.1f) << "folded: the end is carried, not on the target";
    EXPECT_NEAR(distance(p[1], p[0]), 5.0f, 1e-4f);
    EXPECT_NEAR(distance(p[2], p[1]), 2.0f, 1e-4f);
    // The two first bones lie on one line through the root.
    const Vector3 dir2 = scale(sub(p[0], p[1]), 1.0f / 5.0f);
    EXPECT_LT(offLine(p[2], p[0], dir2), 1e-4f);
}

TEST(TinyIKThreeBoneTest, EveryTargetKeepsTheBonesAndFiniteJoints) {
    TinyIkPoints points{11};
    for (u32 i = 0; i < 60; ++i) {
        const Vector3 target = points.in(10.0f);
        SCOPED_TRACE(testing::Message() << "target " << target.x << " " << target.y << " " << target.z);
        ChainRig rig({5, 5, 2}, v3(0, 2, 0));
        rig.target(target);
        rig.evaluate();
        const Vector3 p[4] = {rig.position(0), rig.position(1), rig.position(2), rig.position(3)};
        EXPECT_NEAR(distance(p[1], p[0]), 5.0f, 1e-3f);
        EXPECT_NEAR(distance(p[2], p[1]), 5.0f, 1e-3f);
        EXPECT_NEAR(distance(p[3], p[2]), 2.0f, 1e-3f);
        const f32 dist = distance(target, p[0]);
        if (dist >= 12.0f) {
            const Vector3 dir = scale(sub(target, p[0]), 1.0f / dist);
            EXPECT_LT(offLine(p[3], p[0], dir), 1e-3f) << "stretched: straight";
        }
        EXPECT_EQ(nonFiniteCount(rig.model->unit), 0u);
    }
}

// Bones 1, 1, 5 with the target 1 from the root: the first two bones straighten toward a third
// joint the triangle (2, 5, 1) cannot place, so it lies on the root-target line.
TEST(TinyIKThreeBoneTest, AnUnclosableTriangleFoldsFlatInsteadOfMakingNaNs) {
    ChainRig rig({1, 1, 5});
    rig.target(v3(0, -1, 0));
    rig.evaluate();
    EXPECT_EQ(nonFiniteCount(rig.model->unit), 0u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_TRUE(
            std::isfinite(rig.unit.mChainPos[i].x + rig.unit.mChainPos[i].y + rig.unit.mChainPos[i].z));
    const Vector3 p2 = xyzOf(rig.unit.mChainPos[2]);
    EXPECT_LT(offLine(p2, v3(0, 0, 0), v3(0, -1, 0)), 1e-5f) << "h is 0";
    expectNear(rig.position(3), v3(0, -1, 0));
}

// The knee bent about z, out of the bend plane a solve would put it in.
TEST(TinyIKThreeBoneTest, DegenerateSettingsLeaveTheChainAsPosed) {
    struct Case {
        const char* name;
        std::vector<f32> lengths;
        f32 weight, modelScale;
    };
    const Case cases[] = {
        {"zero middle bone", {5, 0, 2}, 1.0f, 1.0f},
        {"a middle bone below 2^-23", {5, 1e-8f, 2}, 1.0f, 1.0f},
        {"weight 0", {5, 5, 2}, 0.0f, 1.0f},
        {"model scale 0", {5, 5, 2}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig(c.lengths);
        rig.model->unit.mScale = v3(c.modelScale, c.modelScale, c.modelScale);
        rig.joint(1).mQuat = turn(0, 0, 1, 0.5f);
        rig.unit.mEnable = 0;
        rig.evaluate();
        const Matrix44 posed[4] = {rig.joint(0).mWmat, rig.joint(1).mWmat, rig.joint(2).mWmat,
                                   rig.joint(3).mWmat};
        rig.unit.mEnable = 1;
        rig.unit.mBlendWeight = c.weight;
        rig.target(v3(3, -3, 0));
        rig.evaluate();
        for (u32 i = 0; i < 4; ++i)
            expectMatrixNear(rig.joint(i).mWmat, posed[i], 0.0f);
        EXPECT_EQ(nonFiniteCount(rig.model->unit), 0u);
    }
}

TEST(TinyIKThreeBoneTest, TheWeightMovesTheTargetOrBlendsTheSolvedRotations) {
    const Vector3 target = v3(4, -6, 3);
    ChainRig full({5, 5, 2});
    full.target(target);
    full.evaluate();
    const Vector4 solvedRoot = rotationQuaternion(full.joint(0).mWmat);

    {
        SCOPED_TRACE("blend mode 1: halfway from where the effector stands, nothing blended after");
        ChainRig rig({5, 5, 2});
        const Vector3 animated = rig.position(3);
        rig.target(target);
        rig.unit.mBlendWeight = 0.5f;
        rig.evaluate();
        expectNear(rig.position(3), scale(add(animated, target), 0.5f));
        EXPECT_NEAR(distance(rig.position(1), rig.position(0)), 5.0f, 1e-4f);
        EXPECT_NEAR(distance(rig.position(2), rig.position(1)), 5.0f, 1e-4f);
    }
    {
        SCOPED_TRACE("blend mode 0: the full solve, then half of each local rotation");
        ChainRig rig({5, 5, 2});
        rig.target(target);
        rig.unit.setBlendMode(0);
        rig.unit.mBlendWeight = 0.5f;
        rig.evaluate();
        const Vector4 q = rotationQuaternion(rig.joint(0).mWmat);
        const Vector4 solved = solvedRoot.w < 0.0f ? scale4(solvedRoot, -1.0f) : solvedRoot;
        const Vector4 half = normalised4(scale4(add4(solved, Vector4{0, 0, 0, 1}), 0.5f));
        EXPECT_NEAR(std::fabs(dot4(q, half)), 1.0f, 1e-5f);
        EXPECT_NEAR(distance(rig.position(3), rig.position(2)), 2.0f, 1e-4f);
        EXPECT_GT(distance(rig.position(3), target), 0.5f);
    }
}

} // namespace tiny_ik_solve_test
