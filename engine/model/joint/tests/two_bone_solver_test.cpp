/*
 * Poses small joint chains, solves them, and compares the composed result with geometry worked out
 * independently in the test. ReachRig chains are solved by calling the solver methods directly,
 * while LegRig chains go through solveType, which sets a type number on joint 1 and runs the
 * procedural pass. A successful solve overwrites the channels that carried the hint and the goal,
 * so expected goals and saved rotations must be taken before it. Matrices follow the row-vector
 * order: a local matrix multiplies on the left of its parent, rows 0 to 2 are the axes and row 3
 * is the position. Bones of length 3 and 4 recur because a goal 5 away gives a right-angled knee
 * that can be checked by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/model/joint/tests/chain_rig.h"
#include "engine/model/joint/two_bone_core.h"

using chain_test::ChainModel;
using chain_test::positionOf;

namespace {

// Absolute, not relative, tolerance. Coordinates here reach about 10, where neighbouring floats
// are roughly 1e-6 apart, so this leaves room for accumulated rounding; checks that need more room
// pass 1e-3 themselves.
constexpr f32 kSolverTol = 1e-4f;

// The fourth component is set to zero explicitly because the pose comparisons with memcmp read the
// whole Vector3, not just x, y and z.
Vector3 solverVec(f32 x, f32 y, f32 z) {
    return Vector3{x, y, z, 0.0f};
}

// Builds the quaternion from the half angle, with w last. The axis may have any nonzero length
// because it is normalised first. For example, the y axis with an angle of pi/2 gives (0, 0.7071,
// 0, 0.7071).
Vector4 solverTurn(const Vector3& axis, f32 angle) {
    const Vector3 n = normalised(axis);
    const f32 s = std::sin(angle * 0.5f);
    return Vector4{n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

void solverExpectNear(const Vector3& a, const Vector3& b, f32 tol = kSolverTol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Quaternions equal up to sign.
void solverExpectQuat(const Vector4& q, const Vector4& want, f32 tol = kSolverTol) {
    // q and -q describe the same rotation, so q is flipped onto the side of want before the
    // components are compared. Without this a correct result could fail with all four signs
    // reversed.
    const f32 s = dot4(q, want) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(q.x * s, want.x, tol);
    EXPECT_NEAR(q.y * s, want.y, tol);
    EXPECT_NEAR(q.z * s, want.z, tol);
    EXPECT_NEAR(q.w * s, want.w, tol);
}

// p mirrored through the line from a to b (a half turn about it).
Vector3 solverAcrossLine(const Vector3& p, const Vector3& a, const Vector3& b) {
    // a and b must be distinct, or the line has no direction. With p = (1.8, 0, -2.4) and the line
    // from the origin to (5, 0, 0), the foot is (1.8, 0, 0) and the result is (1.8, 0, 2.4).
    const Vector3 u = normalised(sub(b, a));
    const Vector3 foot = add(a, scale(u, dot(sub(p, a), u)));
    return sub(scale(foot, 2.0f), p);
}

// A tilted, shifted frame the model stands in.
Matrix44 solverBase() {
    // Being neither at the origin nor axis-aligned, this base makes a mix-up between model space
    // and world space show as a wrong position or rotation.
    return makePoseMatrix(solverVec(2.0f, -1.0f, 0.5f), solverTurn(solverVec(0.3f, 1.0f, -0.2f), 0.4f));
}

// The free-chain setting: identity base and ancestors at the origin, bones along -mirror x of
// lengths 3 and 4, the goal 5 along x, the pole offset up.
struct ReachRig {
    // count is 4 for a plain chain and 5 for one with a second joint at the knee; the end is the
    // last joint in both cases. mirror is 1 or -1 and flips the direction of the bones, while the
    // goal stays on +x.
    ReachRig(u32 count, f32 mirror) : model(count) {
        model.joint(1).mTrans = solverVec(0.0f, 1.0f, 0.0f);
        model.joint(2).mOffset = solverVec(-3.0f * mirror, 0.0f, 0.0f);
        if (count == 5)
            model.joint(3).mOffset = solverVec(0.3f, 0.2f, -0.1f); // the lower joint: any offset
        // The goal distance is carried by mTrans together with mLength. A length of 1 makes the
        // translation (5, 0, 0) the goal offset itself. Joint is declared further down, which is
        // allowed because member function bodies see the complete class.
        Joint& end = model.joint(count - 1);
        end.mOffset = solverVec(-4.0f * mirror, 0.0f, 0.0f);
        end.mLength = 1.0f;
        end.mTrans = solverVec(5.0f, 0.0f, 0.0f);
    }
    using Joint = uModel::Joint;
    ChainModel model;
    Matrix44 base = identityMatrix();
};

// A leg hanging from a root: upper joint 1 at (1, 0, 0) from the root, bones along -y, the hint in
// the upper joint's translation, the goal in the end joint's own channels, model space.
struct LegRig {
    // `split`: 0 a plain leg, 1 the upper bone in two, 2 the lower bone in two.
    explicit LegRig(int split = 0) : model(6) {
        // The root is raised and turned so that the parent frame of the upper joint differs from
        // the base. A hint read in the wrong frame then gives a different bend.
        model.joint(0).mTrans = solverVec(0.0f, 10.0f, 0.0f);
        model.joint(0).mQuat = solverTurn(solverVec(0.0f, 1.0f, 0.0f), 0.35f);
        model.joint(1).mOffset = solverVec(1.0f, 0.0f, 0.0f);
        // This translation is input for the solver, not a position: until the solve, the joint's
        // place on its parent is given by mOffset.
        model.joint(1).mTrans = solverVec(0.0f, 0.0f, -1.0f);
        if (split == 0) {
            model.joint(2).mOffset = solverVec(0.0f, -3.0f, 0.0f);
            model.joint(3).mOffset = solverVec(0.0f, -4.0f, 0.0f);
            end = 3;
        } else {
            // Both splits keep the totals of the plain leg: 1.5 + 1.5 and 4 for the upper split, 3
            // and 2 + 2 for the lower one. The same lengths 3 and 4 and the same reach of 7
            // therefore hold for all three rigs.
            const f32 upper[3] = {-1.5f, -1.5f, -4.0f}, lower[3] = {-3.0f, -2.0f, -2.0f};
            for (u32 i = 0; i < 3; ++i)
                model.joint(2 + i).mOffset = solverVec(0.0f, split == 1 ? upper[i] : lower[i], 0.0f);
            end = 4;
        }
        // The tip joint follows the end joint, so its index depends on end. This line and setGoal
        // must come after end has been chosen, or they would write to a joint inside a split leg.
        model.joint(end + 1).mOffset = solverVec(0.0f, 0.0f, 1.0f);
        // The default goal lies about 4 units from the hip, well between the fully folded distance
        // of 1 and the stretched distance of 7, so the knee has a real bend.
        setGoal(solverVec(1.5f, 6.5f, 2.0f), solverTurn(solverVec(1.0f, 0.0f, 0.5f), 0.3f));
    }
    // Writes into whichever joint is the end of this rig. The values are relative to the base, not
    // to the joint's parent, and the solve replaces them with a local pose.
    void setGoal(const Vector3& at, const Vector4& turn) {
        model.joint(end).mTrans = at;
        model.joint(end).mQuat = turn;
    }
    Vector3 world(u32 i) const { return positionOf(model.composedWorld(i, base)); }
    // Gives the hip only after a solve. Before it, joint 1's translation still holds the hint,
    // which is why tests that need the hip earlier go through two_bone::chainRoot.
    Vector3 root() const { return world(1); }
    ChainModel model;
    Matrix44 base = solverBase();
    u32 end = 3;
};

// Every joint's local pose and world matrix, for comparing two solved copies.
struct SolverPose {
    // Copies the values, so a snapshot taken before a solve is unaffected by it. count may not
    // exceed kMaxJoints; the comparisons stop at n, so entries beyond it play no part.
    explicit SolverPose(ChainModel& m, u32 count) {
        for (u32 i = 0; i < count; ++i) {
            quat[i] = m.joint(i).mQuat;
            trans[i] = m.joint(i).mTrans;
            wmat[i] = m.joint(i).mWmat;
        }
        n = count;
    }
    Vector4 quat[ChainModel::kMaxJoints];
    Vector3 trans[ChainModel::kMaxJoints];
    Matrix44 wmat[ChainModel::kMaxJoints];
    u32 n = 0;
};

// Compares local rotations and translations within tol and leaves the world matrices out. Both
// snapshots must cover at least a.n joints.
void solverExpectSamePose(const SolverPose& a, const SolverPose& b, f32 tol) {
    for (u32 i = 0; i < a.n; ++i) {
        SCOPED_TRACE(i);
        solverExpectQuat(a.quat[i], b.quat[i], tol);
        solverExpectNear(a.trans[i], b.trans[i], tol);
    }
}

// Stricter than a tolerance: it includes the stored world matrices and even tells 0.0 from -0.0.
// It suits claims that nothing was written, or that two types run the same arithmetic.
bool solverBitsEqual(const SolverPose& a, const SolverPose& b) {
    return std::memcmp(a.quat, b.quat, sizeof(Vector4) * a.n) == 0 &&
           std::memcmp(a.trans, b.trans, sizeof(Vector3) * a.n) == 0 &&
           std::memcmp(a.wmat, b.wmat, sizeof(Matrix44) * a.n) == 0;
}

// The solver of `type` through the pass's table, on the chain that starts at joint 1.
void solveType(ChainModel& model, const Matrix44& base, u8 type) {
    // The type on the first chain joint selects the solver, and mLmat supplies the base, so both
    // must be set before the pass runs. Chains that start at another joint set these fields
    // themselves.
    model.joint(1).mType = type;
    model.mLmat = base;
    model.solveProceduralJoints();
}

} // namespace

// h is the turn at the upper joint and k the turn at the knee, measured from a straight leg. For
// 3, 4, 5: cos h = (9 + 25 - 16) / 30 = 0.6, and the inner knee angle is pi/2, so k is pi - pi/2.
// For 3, 1, 1 the cosine comes to 9/6 = 1.5 and has to be clamped to 1, giving h = 0 and k = pi
// instead of NaN. A goal exactly at l1 + l2 already counts as out of reach, with both angles zero.
TEST(TwoBoneBendTest, LawOfCosinesClampsAndStretches) {
    const f32 pi = 3.14159274f;
    struct Case {
        const char* name;
        f32 l1, l2, d;
        bool reach;
        f32 h, k;
    } const cases[] = {
        {"right angle", 3.0f, 4.0f, 5.0f, true, -std::acos(0.6f), pi * 0.5f},
        {"closer than the difference, long upper", 3.0f, 1.0f, 1.0f, true, 0.0f, pi},
        {"closer than the difference, long lower", 1.0f, 3.0f, 1.0f, true, -pi, pi},
        {"exactly stretched", 3.0f, 4.0f, 7.0f, false, 0.0f, 0.0f},
        {"beyond reach", 3.0f, 4.0f, 9.0f, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const two_bone::Bend b = two_bone::bendBySign(c.l1, c.l2, c.d, 1.0f);
        EXPECT_EQ(b.reach, c.reach);
        EXPECT_NEAR(b.h, c.h, 1e-6f);
        EXPECT_NEAR(b.k, c.k, 1e-6f);
        // Reversing the sign must negate both angles and nothing else, which puts the knee on the
        // other side of the line to the goal.
        const two_bone::Bend neg = two_bone::bendBySign(c.l1, c.l2, c.d, -1.0f);
        EXPECT_NEAR(neg.h, -c.h, 1e-6f);
        EXPECT_NEAR(neg.k, -c.k, 1e-6f);
        // The other side of a chain along x: a half turn, the bend reversed.
        const two_bone::Bend m = two_bone::bendMirrored(c.l1, c.l2, c.d, -1.0f);
        // With 3, 4, 5 the unmirrored h is -0.9273, so the mirrored one is pi + 0.9273 = 4.0689.
        // Out of reach the bend is gone but the half turn remains, hence plain pi.
        EXPECT_NEAR(m.h, c.reach ? pi - c.h : pi, 1e-6f);
        EXPECT_NEAR(m.k, -c.k, 1e-6f);
    }
}

// The threshold is 0.87266463, which is 50 degrees. With k = pi the excess e is 2.268928, so k1 =
// k - 0.7e = 1.553343 and k2 = 0.95e = 2.155482. The shares add up to k + 0.25e, not to k, so
// neither can be derived from the other by subtraction. At the threshold itself e is zero and the
// whole bend stays in k1.
TEST(TwoBoneBendTest, SplitLowerBendSharesTheExcessPastFiftyDegrees) {
    const two_bone::SplitBend folded = two_bone::splitLowerBend(3.14159274f);
    EXPECT_NEAR(folded.k1, 1.5533432f, 1e-6f);
    EXPECT_NEAR(folded.k2, 2.1554816f, 1e-6f);
    const two_bone::SplitBend edge = two_bone::splitLowerBend(0.87266463f);
    EXPECT_EQ(edge.k1, 0.87266463f);
    EXPECT_EQ(edge.k2, 0.0f);
    const two_bone::SplitBend back = two_bone::splitLowerBend(-2.0f); // bent the other way: never split
    EXPECT_EQ(back.k1, -2.0f);
    EXPECT_EQ(back.k2, 0.0f);
}

// The goal is 5 along x and the pole points along +y. The knee sits 3 x 0.6 = 1.8 along the goal
// line and 3 x 0.8 = 2.4 off it. With crossPole 0 the pole acts as the hinge, so the knee moves
// along z and changes side with mirror; with crossPole 1 the knee moves toward the pole on both
// sides. Parent and grandparent frames are identical here, so poleFromGrandparent must make no
// difference.
TEST(TwoBoneReachTest, WorkedExamplePlacesTheChain) {
    struct Case {
        f32 mirror;
        u32 poleFromGrandparent, crossPole;
        Vector3 middle;
    } const cases[] = {
        {1.0f, 1, 0, solverVec(1.8f, 0.0f, -2.4f)}, {-1.0f, 1, 0, solverVec(1.8f, 0.0f, 2.4f)},
        {1.0f, 0, 0, solverVec(1.8f, 0.0f, -2.4f)}, {-1.0f, 0, 0, solverVec(1.8f, 0.0f, 2.4f)},
        {1.0f, 1, 1, solverVec(1.8f, 2.4f, 0.0f)},  {-1.0f, 0, 1, solverVec(1.8f, 2.4f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mirror << " " << c.poleFromGrandparent << " " << c.crossPole);
        ReachRig rig(4, c.mirror);
        rig.model.solveTwoBoneIKReach(&rig.base, 1, c.mirror, c.poleFromGrandparent, c.crossPole);
        // A reach chain has to raise freeCalls exactly once and leave groundCalls alone; the leg
        // types are checked for the opposite counter.
        EXPECT_EQ(rig.model.freeCalls, 1);
        EXPECT_EQ(rig.model.groundCalls, 0);
        solverExpectNear(positionOf(rig.model.composedWorld(2, rig.base)), c.middle);
        solverExpectNear(positionOf(rig.model.composedWorld(3, rig.base)), solverVec(5.0f, 0.0f, 0.0f));
        // The 3-4-5 knee turns by pi/2 about y, so the quaternion holds the sine and cosine of
        // pi/4, 0.7071, with the sign of mirror on the axis.
        if (c.crossPole == 0)
            solverExpectQuat(rig.model.joint(2).mQuat,
                             Vector4{0.0f, 0.7071068f * c.mirror, 0.0f, 0.7071068f});
        // The upper joint is back at its bind offset: the next frame's motion supplies the pole again.
        solverExpectNear(rig.model.joint(1).mTrans, rig.model.joint(1).mOffset);
    }
}

// Joints 2 and 3 must both end up at the knee point. With crossPole 0, joint 2 keeps an identity
// rotation and joint 3 takes the whole quarter turn.
TEST(TwoBoneReachTest, SplitMiddleJointSharesTheKnee) {
    for (f32 mirror : {1.0f, -1.0f}) {
        for (u32 crossPole : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << mirror << " " << crossPole);
            ReachRig rig(5, mirror);
            rig.model.solveTwoBoneIKReachSplit(&rig.base, 1, mirror, crossPole);
            const Vector3 knee =
                crossPole ? solverVec(1.8f, 2.4f, 0.0f) : solverVec(1.8f, 0.0f, -2.4f * mirror);
            solverExpectNear(positionOf(rig.model.composedWorld(2, rig.base)), knee);
            solverExpectNear(positionOf(rig.model.composedWorld(3, rig.base)), knee);
            solverExpectNear(positionOf(rig.model.composedWorld(4, rig.base)), solverVec(5.0f, 0.0f, 0.0f));
            if (crossPole == 0) {
                solverExpectQuat(rig.model.joint(2).mQuat, Vector4{0.0f, 0.0f, 0.0f, 1.0f});
                solverExpectNear(rig.model.joint(2).mTrans, solverVec(-3.0f * mirror, 0.0f, 0.0f));
                solverExpectQuat(rig.model.joint(3).mQuat,
                                 Vector4{0.0f, 0.7071068f * mirror, 0.0f, 0.7071068f});
            }
            // Joint 3 started with the bind offset (0.3, 0.2, -0.1). The solver has to replace it
            // with zero, or the two knee joints would not coincide and the end would miss the
            // goal.
            solverExpectNear(rig.model.joint(3).mTrans, solverVec(0.0f, 0.0f, 0.0f));
        }
    }
}

// Solves two equal chains, one with an animated rotation on the upper joint. The joints below must
// have the same world matrices in both, so the middle joint's local pose has to cancel the extra
// turn.
TEST(TwoBoneReachTest, AnimatedUpperTurnMovesOnlyTheUpperJoint) {
    ReachRig plain(4, 1.0f), turned(4, 1.0f);
    const Vector4 animated = solverTurn(solverVec(1.0f, 0.0f, 0.0f), 0.7f);
    turned.model.joint(1).mQuat = animated;
    plain.model.solveTwoBoneIKReach(&plain.base, 1, 1.0f, 1, 0);
    turned.model.solveTwoBoneIKReach(&turned.base, 1, 1.0f, 1, 0);
    for (u32 i : {2u, 3u}) {
        const Matrix44 a = plain.model.composedWorld(i, plain.base),
                       b = turned.model.composedWorld(i, turned.base);
        for (u32 r = 0; r < 4; ++r)
            solverExpectNear(two_bone::rowOf(a, r), two_bone::rowOf(b, r));
    }
    // The upper joint's own frame is the solved one turned by its animated rotation.
    const Matrix44 solved = plain.model.composedWorld(1, plain.base);
    // The animated rotation stands on the left, so it is applied in the joint's own frame before
    // the solved one. The reverse order would turn the joint about the outer axes.
    const Matrix44 expect = multiply(makePoseMatrix(Vector3{}, animated), solved);
    const Matrix44 got = turned.model.composedWorld(1, turned.base);
    for (u32 r = 0; r < 3; ++r)
        solverExpectNear(two_bone::rowOf(got, r), two_bone::rowOf(expect, r));
}

// Mirror and poleFromGrandparent change together in this loop, so it pins down the end joint's
// rotation for these two combinations, not which of the two arguments selects it.
TEST(TwoBonePoleTest, UpperJointCarriesTheSolvedRotationOnce) {
    // Goal in second-bone lengths: 1.25 x 4 = 5 along x, as in the reach setting.
    for (f32 mirror : {1.0f, -1.0f}) {
        SCOPED_TRACE(mirror);
        ReachRig rig(4, mirror);
        rig.model.joint(3).mTrans = solverVec(1.25f, 0.0f, 0.0f);
        rig.model.joint(3).mQuat = solverTurn(solverVec(0.0f, 0.0f, 1.0f), 0.5f);
        rig.model.solveTwoBoneIKPole(&rig.base, 1, mirror, mirror > 0.0f ? 1 : 0, 0);
        const Matrix44 upper = rig.model.composedWorld(1, rig.base);
        const Vector3 knee = positionOf(rig.model.composedWorld(2, rig.base));
        solverExpectNear(knee, solverVec(1.8f, 0.0f, -2.4f * mirror));
        // Bones run along -mirror x: the upper joint's x axis points from the knee back to it.
        solverExpectNear(two_bone::rowOf(upper, 0), scale(sub(positionOf(upper), knee), mirror / 3.0f));
        // The pole offset is +y and the expected y axis is -y for both mirrors; the hinge lies
        // along the pole but points against it.
        solverExpectNear(two_bone::rowOf(upper, 1), solverVec(0.0f, -1.0f, 0.0f));
        const Matrix44 end = rig.model.composedWorld(3, rig.base);
        solverExpectNear(positionOf(end), solverVec(5.0f, 0.0f, 0.0f));
        if (mirror > 0.0f) {
            // Keeps the goal's rotation.
            const Matrix44 goal = makePoseMatrix(Vector3{}, solverTurn(solverVec(0.0f, 0.0f, 1.0f), 0.5f));
            for (u32 r = 0; r < 3; ++r)
                solverExpectNear(two_bone::rowOf(end, r), two_bone::rowOf(goal, r));
        } else {
            // Turned with the middle joint: no rotation of its own.
            solverExpectQuat(rig.model.joint(3).mQuat, Vector4{0.0f, 0.0f, 0.0f, 1.0f});
        }
    }
}

// Solves a type and its partner with opposite hints and expects identical bits. Negating a float
// is exact, so once the sign is applied both runs should work on the same numbers and no tolerance
// is needed.
TEST(TwoBoneLegTest, MirroredTypesMatchWithTheHintNegated) {
    // Type 4, 8, 12, 14 differ from 3, 7, 11, 13 only in the hint's sign.
    struct Case {
        u8 type, partner;
        int split;
    } const cases[] = {{3, 4, 0}, {7, 8, 0}, {11, 12, 1}, {13, 14, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        LegRig a(c.split), b(c.split);
        b.model.joint(1).mTrans = scale(b.model.joint(1).mTrans, -1.0f);
        solveType(a.model, a.base, c.type);
        solveType(b.model, b.base, c.partner);
        const SolverPose pa(a.model, 6), pb(b.model, 6);
        // The comparison starts at the chain's first joint and covers the tip and the joint after
        // the chain as well.
        for (u32 i = 1; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::memcmp(&pa.quat[i], &pb.quat[i], sizeof(Vector4)), 0);
            EXPECT_EQ(std::memcmp(&pa.trans[i], &pb.trans[i], sizeof(Vector3)), 0);
        }
        EXPECT_EQ(a.model.groundCalls, 1);
    }
}

// A reachable goal must be met in position and in rotation, whether the leg is plain, split above
// or split below the knee.
TEST(TwoBoneLegTest, ReachableLegsMeetTheirGoal) {
    struct Case {
        u8 type;
        int split;
        u32 end;
        f32 l1;
    } const cases[] = {{7, 0, 3, 3.0f}, {9, 0, 3, 3.0f}, {11, 1, 4, 3.0f}, {13, 2, 4, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        LegRig rig(c.split);
        // Read before the solve, because the end joint's channels are rewritten to a local pose.
        // They are multiplied by the base alone, since the goal is in model space and the root's
        // turn must not be added.
        const Matrix44 goal = multiply(two_bone::localOf(rig.model.joint(c.end)), rig.base);
        solveType(rig.model, rig.base, c.type);
        const Matrix44 end = rig.model.composedWorld(c.end, rig.base);
        for (u32 r = 0; r < 4; ++r)
            solverExpectNear(two_bone::rowOf(end, r), two_bone::rowOf(goal, r));
        // The knee at the upper bone's length from the hip.
        const u32 knee = c.split == 1 ? 3 : 2;
        // In an upper split joints 2 and 3 both lie along the upper bone, so the knee is joint 3;
        // otherwise it is joint 2. The distance must stay 3 even when joint 2 takes part of the
        // bend.
        EXPECT_NEAR(length(sub(rig.world(knee), rig.root())), c.l1, kSolverTol);
    }
}

// Both types solve the same triangle with the knee on opposite sides. A half turn about the line
// from hip to goal leaves hip and goal in place and carries one knee onto the other.
TEST(TwoBoneLegTest, OppositeBendTypesMirrorAboutTheHipToGoalLine) {
    const u8 pairs[2][2] = {{7, 9}, {8, 10}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(static_cast<int>(pair[0]));
        LegRig a, b;
        solveType(a.model, a.base, pair[0]);
        solveType(b.model, b.base, pair[1]);
        const Vector3 hip = a.root(), goal = a.world(3);
        solverExpectNear(b.world(3), goal);
        solverExpectNear(b.world(2), solverAcrossLine(a.world(2), hip, goal));
    }
}

// For type 3 the end joint's channels describe where the tip goes, and the tip's rotation
// describes the end joint relative to it. The end is therefore found by working backwards from the
// tip, and the two channel sets trade roles in the solve.
TEST(TwoBoneLegTest, ToeGoalHangsTheAnkleOffTheToe) {
    LegRig rig;
    // The end joint's channels place the tip; the tip's rotation is the end's relative to it.
    rig.model.joint(4).mQuat = solverTurn(solverVec(0.0f, 1.0f, 1.0f), 0.4f);
    const Vector4 tipTurn = rig.model.joint(4).mQuat;
    const Matrix44 tipGoal = multiply(two_bone::localOf(rig.model.joint(3)), rig.base);
    solveType(rig.model, rig.base, 3);
    const Matrix44 tip = rig.model.composedWorld(4, rig.base);
    for (u32 r = 0; r < 4; ++r)
        solverExpectNear(two_bone::rowOf(tip, r), two_bone::rowOf(tipGoal, r));
    solverExpectNear(rig.model.joint(4).mTrans, rig.model.joint(4).mOffset);
    // The input was the end's turn seen from the tip; the local pose afterwards is the tip's turn
    // seen from the end. That is the inverse, which for a unit quaternion is the conjugate with x,
    // y and z negated.
    solverExpectQuat(rig.model.joint(4).mQuat, Vector4{-tipTurn.x, -tipTurn.y, -tipTurn.z, tipTurn.w});
    EXPECT_NEAR(length(sub(rig.world(2), rig.root())), 3.0f, kSolverTol);
}

// Type 41 reads the upper joint's translation as a point rather than a direction. Moving that
// point to the far side of the hip-to-goal line must reverse the hinge and carry the knee across
// the same line.
TEST(TwoBoneLegTest, PolePointTypeBendsTowardItsSideOfTheLine) {
    LegRig a, b;
    // The pole point (upper mTrans through the parent frame) in front of the leg, then behind it.
    a.model.joint(1).mTrans = solverVec(1.0f, -2.0f, 3.0f);
    const Matrix44 parent = two_bone::parentMatrix(a.model, a.model.joint(1), a.base);
    const Vector3 hip = two_bone::chainRoot(a.model.joint(1), parent);
    const Vector3 goal = positionOf(multiply(two_bone::localOf(a.model.joint(3)), a.base));
    // The last argument adds the translation, which a point needs. The mirrored point is computed
    // in world space and has to go back through the inverse parent matrix before it can be stored
    // in the joint.
    const Vector3 pole = rowTimes(a.model.joint(1).mTrans, parent, true);
    const Vector3 across = solverAcrossLine(pole, hip, goal);
    b.model.joint(1).mTrans = rowTimes(across, rigidInverse(parent), true);
    solveType(a.model, a.base, 41);
    solveType(b.model, b.base, 41);
    const Vector3 hingeA = two_bone::rowOf(a.model.composedWorld(1, a.base), 0);
    const Vector3 hingeB = two_bone::rowOf(b.model.composedWorld(1, b.base), 0);
    solverExpectNear(hingeB, scale(hingeA, -1.0f));
    // The hinge is normal to the plane of hip, pole and goal, and the order of the factors fixes
    // its sign. A pole on the hip-to-goal line would make this product zero.
    solverExpectNear(hingeA, normalised(cross(sub(hip, pole), sub(hip, goal))));
    solverExpectNear(b.world(2), solverAcrossLine(a.world(2), hip, goal));
}

// The bones point in opposite local directions but have the same lengths, hint and goal. The two
// solvers must absorb the difference in the joint frames, so knee and end land at the same world
// positions.
TEST(TwoBoneLegTest, AxisXTypesPlaceTheKneeAlikeOnBothSides) {
    // Type 42 with bones along +x and type 43 with bones along -x bend the same way.
    LegRig a, b;
    for (LegRig* rig : {&a, &b}) {
        const f32 s = rig == &a ? 1.0f : -1.0f;
        rig->model.joint(2).mOffset = solverVec(3.0f * s, 0.0f, 0.0f);
        rig->model.joint(3).mOffset = solverVec(4.0f * s, 0.0f, 0.0f);
    }
    solveType(a.model, a.base, 42);
    solveType(b.model, b.base, 43);
    solverExpectNear(a.world(2), b.world(2));
    solverExpectNear(a.world(3), b.world(3));
    EXPECT_NEAR(length(sub(a.world(2), a.root())), 3.0f, kSolverTol);
    // The hinge is the z axis of both frames.
    solverExpectNear(two_bone::rowOf(a.model.composedWorld(1, a.base), 2),
                     two_bone::rowOf(a.model.composedWorld(2, a.base), 2));
}

// Runs types 23 to 28 against 35 to 40 in the same order and requires equal bits, stored world
// matrices included. It also checks that the first of each pair reaches the goal, so matching but
// unsolved poses would not pass.
TEST(TwoBoneBendAxisTest, SecondFamilyMatchesTheFirst) {
    for (u8 i = 0; i < 6; ++i) {
        SCOPED_TRACE(static_cast<int>(i));
        LegRig a, b;
        // An axis parallel to the bones has no hinge: lay the bones along x for the y axes.
        for (LegRig* rig : {&a, &b})
            if (i == 2 || i == 3) {
                rig->model.joint(2).mOffset = solverVec(-3.0f, 0.0f, 0.0f);
                rig->model.joint(3).mOffset = solverVec(-4.0f, 0.0f, 0.0f);
            }
        const Vector3 goal = positionOf(multiply(two_bone::localOf(a.model.joint(3)), a.base));
        solveType(a.model, a.base, static_cast<u8>(23 + i));
        solveType(b.model, b.base, static_cast<u8>(35 + i));
        EXPECT_TRUE(solverBitsEqual(SolverPose(a.model, 6), SolverPose(b.model, 6)));
        EXPECT_NEAR(length(sub(a.world(2), a.root())), 3.0f, kSolverTol);
        solverExpectNear(a.world(3), goal, 1e-3f);
    }
}

// Opposite axes put the knee on opposite sides when there is a bend. When the leg is stretched the
// bend is zero, so its sign must drop out and both types must give nearly the same local pose.
TEST(TwoBoneBendAxisTest, OppositeAxesMirrorTheBendAndStretchAlike) {
    const u8 pairs[3][2] = {{23, 24}, {25, 26}, {27, 28}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(static_cast<int>(pair[0]));
        for (bool stretched : {false, true}) {
            LegRig a, b;
            for (LegRig* rig : {&a, &b}) {
                // Types 25 and 26 bend about y, which runs along the rig's default bones and gives
                // no hinge, so their bones are laid along -x with the same lengths.
                if (pair[0] == 25) {
                    rig->model.joint(2).mOffset = solverVec(-3.0f, 0.0f, 0.0f);
                    rig->model.joint(3).mOffset = solverVec(-4.0f, 0.0f, 0.0f);
                }
                if (stretched)
                    rig->setGoal(solverVec(3.0f, -4.0f, 6.0f), Vector4{0.0f, 0.0f, 0.0f, 1.0f});
            }
            const Vector3 goal = positionOf(multiply(two_bone::localOf(a.model.joint(3)), a.base));
            solveType(a.model, a.base, pair[0]);
            solveType(b.model, b.base, pair[1]);
            const Vector3 hip = a.root();
            if (stretched) {
                solverExpectSamePose(SolverPose(a.model, 6), SolverPose(b.model, 6), 1e-5f);
                // Straight at the goal.
                solverExpectNear(a.world(2), add(hip, scale(normalised(sub(goal, hip)), 3.0f)));
            } else {
                solverExpectNear(b.world(2), solverAcrossLine(a.world(2), hip, goal), 1e-3f);
                solverExpectNear(a.world(3), goal, 1e-3f);
            }
        }
    }
}

// Differs from the type 3 case in where the inputs sit: for type 29 the tip's channels hold the
// tip goal, and the end joint's rotation gives its turn relative to the tip. After the solve the
// tip therefore carries the inverse of the end's former rotation.
TEST(TwoBoneBendAxisTest, ToeGoalPutsTheTipOnItsGoal) {
    LegRig rig;
    // The tip's own channels hold its goal here.
    rig.model.joint(4).mTrans = solverVec(1.5f, 6.0f, 2.5f);
    rig.model.joint(4).mQuat = solverTurn(solverVec(0.0f, 1.0f, 0.0f), 0.6f);
    rig.model.joint(3).mQuat = solverTurn(solverVec(1.0f, 0.0f, 0.0f), 0.2f);
    const Vector4 endTurn = rig.model.joint(3).mQuat;
    const Matrix44 tipGoal = multiply(two_bone::localOf(rig.model.joint(4)), rig.base);
    solveType(rig.model, rig.base, 29);
    const Matrix44 tip = rig.model.composedWorld(4, rig.base);
    for (u32 r = 0; r < 4; ++r)
        solverExpectNear(two_bone::rowOf(tip, r), two_bone::rowOf(tipGoal, r), 1e-3f);
    solverExpectNear(rig.model.joint(4).mTrans, rig.model.joint(4).mOffset, 1e-3f);
    solverExpectQuat(rig.model.joint(4).mQuat, Vector4{-endTurn.x, -endTurn.y, -endTurn.z, endTurn.w}, 1e-3f);
}

// Each case removes something the solution needs, such as a bone length, a bend direction or a
// direction to the goal. The solver must give up before writing anything, so the pose keeps its
// bits and no half-solved chain is left behind.
TEST(TwoBoneDegenerateTest, UnsolvableChainsStayAsPosed) {
    struct Case {
        const char* name;
        u8 type;
        // The cases use lambdas without captures, which convert to this plain function pointer, so
        // the table needs no allocation.
        void (*spoil)(LegRig&);
    } const cases[] = {
        {"zero upper bone", 7, [](LegRig& r) { r.model.joint(2).mOffset = Vector3{}; }},
        {"zero lower bone, toe goal", 3, [](LegRig& r) { r.model.joint(3).mOffset = Vector3{}; }},
        {"zero hint", 7, [](LegRig& r) { r.model.joint(1).mTrans = Vector3{}; }},
        {"zero hint, axis x", 43, [](LegRig& r) { r.model.joint(1).mTrans = Vector3{}; }},
        {"goal at the hip, equal bones", 7,
         [](LegRig& r) {
             // Equal bones of length 4 can fold back to distance zero, so the length alone does
             // not rule this goal out; what is lacking is a direction from hip to goal. The hip is
             // taken back through the inverse base because the goal channel is in model space.
             r.model.joint(2).mOffset = solverVec(0.0f, -4.0f, 0.0f);
             const Matrix44 p = two_bone::parentMatrix(r.model, r.model.joint(1), r.base);
             const Vector3 hip = two_bone::chainRoot(r.model.joint(1), p);
             r.model.joint(3).mTrans = rowTimes(hip, rigidInverse(r.base), true);
         }},
        {"split leg with zero bones", 11,
         [](LegRig& r) {
             r.model.joint(2).mOffset = Vector3{};
             r.model.joint(3).mOffset = Vector3{};
         }},
        {"bend axis along the bone", 25, [](LegRig&) {}},
        {"pole chain, zero pole", 17, [](LegRig& r) { r.model.joint(1).mTrans = Vector3{}; }},
        {"reach, zero end length", 5, [](LegRig& r) { r.model.joint(3).mOffset = Vector3{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegRig rig(c.type == 11 ? 1 : 0);
        c.spoil(rig);
        // Gives the joints known, differing world matrices, so a write to a stored matrix shows up
        // in the byte comparison. The snapshot has to follow both this loop and the spoiling step.
        for (u32 i = 0; i < 6; ++i)
            rig.model.joint(i).mWmat = makePoseMatrix(solverVec(0.1f * i, 0.2f, 0.3f), Vector4{0, 0, 0, 1});
        const SolverPose before(rig.model, 6);
        solveType(rig.model, rig.base, c.type);
        EXPECT_TRUE(solverBitsEqual(before, SolverPose(rig.model, 6)));
    }
}

// Removes joint number 3, which belongs to the chain for all the listed types: the end of a plain
// leg or an inner joint of a split one. The solver has to look up its joints before it changes a
// pose or raises either counter.
TEST(TwoBoneDegenerateTest, MissingJointChangesNothingAndCastsNothing) {
    for (u8 type : {3, 7, 11, 13, 23, 29, 42, 5, 15, 17}) {
        SCOPED_TRACE(static_cast<int>(type));
        LegRig rig(type == 11 || type == 13 || type == 15 ? 1 : 0);
        rig.model.dropNumber(3);
        const SolverPose before(rig.model, 6);
        solveType(rig.model, rig.base, type);
        EXPECT_TRUE(solverBitsEqual(before, SolverPose(rig.model, 6)));
        EXPECT_EQ(rig.model.groundCalls, 0);
        EXPECT_EQ(rig.model.freeCalls, 0);
    }
}

TEST(TwoBoneLegTest, SplitJointsTakeTheirShareOfTheBend) {
    // The knee angle from the triangle hip, knee, goal: k = pi - the inner angle at the knee.
    auto kneeAngle = [](LegRig& rig, f32 l1, f32 l2) {
        const Matrix44 p = two_bone::parentMatrix(rig.model, rig.model.joint(1), rig.base);
        const Vector3 hip = two_bone::chainRoot(rig.model.joint(1), p);
        const Vector3 goal = positionOf(multiply(two_bone::localOf(rig.model.joint(4)), rig.base));
        // Uses the law of cosines on the pose before the solve, while the goal is still in the end
        // joint. With d = 5 the cosine is (9 + 16 - 25) / 24 = 0, the inner angle is pi/2 and k is
        // pi/2. The distance is held in f64 to keep rounding small near the steep ends of acos.
        const f64 d = length(sub(goal, hip));
        return static_cast<f32>(3.14159265358979 - std::acos((l1 * l1 + l2 * l2 - d * d) / (2.0 * l1 * l2)));
    };
    {
        SCOPED_TRACE("split upper");
        LegRig rig(1);
        const f32 k = kneeAngle(rig, 3.0f, 4.0f);
        solveType(rig.model, rig.base, 11);
        solverExpectNear(rig.model.joint(2).mTrans, rig.model.joint(2).mOffset);
        // Joint 2 turns by 0.35k about x, and a quaternion stores the half angle, hence 0.175k.
        // Joint 3's translation is not compared with its offset here.
        solverExpectQuat(rig.model.joint(2).mQuat,
                         Vector4{std::sin(0.175f * k), 0.0f, 0.0f, std::cos(0.175f * k)});
    }
    {
        SCOPED_TRACE("split lower");
        LegRig rig(2);
        const f32 k = kneeAngle(rig, 3.0f, 4.0f);
        // Below this threshold the second share is zero and the check would say nothing about the
        // split, so the test stops if the rig's goal no longer bends the knee far enough.
        ASSERT_GT(k, 0.87266463f);
        const f32 e = k - 0.87266463f;
        solveType(rig.model, rig.base, 13);
        solverExpectNear(rig.model.joint(2).mTrans, rig.model.joint(2).mOffset);
        // For k = 1.87266 the excess e is 1, so joint 2 turns by 1.17266 and joint 3 by 0.95.
        // These follow the same shares as splitLowerBend, applied to a whole leg.
        const f32 k1 = k - 0.7f * e, k2 = 0.95f * e;
        solverExpectQuat(rig.model.joint(2).mQuat,
                         Vector4{std::sin(k1 * 0.5f), 0.0f, 0.0f, std::cos(k1 * 0.5f)});
        solverExpectQuat(rig.model.joint(3).mQuat,
                         Vector4{std::sin(k2 * 0.5f), 0.0f, 0.0f, std::cos(k2 * 0.5f)});
        solverExpectNear(rig.model.joint(4).mTrans, rig.model.joint(4).mOffset);
    }
}

// Parent and grandparent have different rotations here, so reading the pole in the wrong frame
// tilts the knee out of the expected plane. The ReachRig tests cannot show this because their
// ancestor frames are identity.
TEST(TwoBoneReachTest, PoleFrameFollowsTheParentOrTheGrandparent) {
    // Joint 0 a turned grandparent, joint 1 a turned parent, the chain 2-4 off the origin.
    struct Case {
        const char* name;
        u8 type;
        bool poleFromGrandparent;
        bool goalInBoneLengths;
    } const cases[] = {
        {"reach, grandparent frame", 5, true, false},
        {"reach, parent frame", 21, false, false},
        {"split reach, grandparent frame", 15, true, false},
        {"pole, parent frame", 17, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool split = c.type == 15;
        ChainModel model(split ? 6 : 5);
        model.joint(0).mTrans = solverVec(0.5f, 2.0f, -1.0f);
        model.joint(0).mQuat = solverTurn(solverVec(0.0f, 1.0f, 0.2f), 0.9f);
        model.joint(1).mTrans = solverVec(0.0f, 1.0f, 0.5f);
        model.joint(1).mQuat = solverTurn(solverVec(1.0f, 0.0f, 0.3f), -0.7f);
        model.joint(2).mOffset = solverVec(0.4f, -0.2f, 0.1f);
        model.joint(2).mTrans = solverVec(0.0f, 0.5f, 1.0f); // the pole offset
        model.joint(2).mQuat = solverTurn(solverVec(0.0f, 0.0f, 1.0f), 0.3f);
        model.joint(3).mOffset = solverVec(-3.0f, 0.0f, 0.0f);
        const u32 end = split ? 5 : 4;
        model.joint(end).mOffset = solverVec(-4.0f, 0.0f, 0.0f);
        model.joint(end).mTrans = normalised(solverVec(1.0f, -0.5f, 0.6f));
        // The translation is a unit direction, so the goal is 5.5 from the parent. The hip is
        // about 0.46 from the parent, which keeps the goal between 5.04 and 5.96 from the hip and
        // inside the reach of 7.
        model.joint(end).mLength = 5.5f;
        // Type 17 measures the goal in lengths of the second bone: 5.5 / 4 = 1.375 units of length
        // 4 give the same 5.5.
        if (c.goalInBoneLengths)
            model.joint(end).mTrans = scale(model.joint(end).mTrans, 5.5f / 4.0f);
        const Matrix44 base = solverBase();
        const Matrix44 grand = multiply(two_bone::localOf(model.joint(0)), base);
        const Matrix44 parent = multiply(two_bone::localOf(model.joint(1)), grand);
        const Vector3 hip = rowTimes(model.joint(2).mOffset, parent, true);
        // The goal direction is added in world axes from the parent's position, without the
        // rotation of the base or of the ancestors. Only the pole is turned by a parent or
        // grandparent frame.
        const Vector3 goal = add(positionOf(parent), scale(normalised(solverVec(1.0f, -0.5f, 0.6f)), 5.5f));
        // The last argument leaves out the translation, because the pole is a direction here and
        // not a point.
        const Vector3 pole = rowTimes(model.joint(2).mTrans, c.poleFromGrandparent ? grand : parent, false);

        model.joint(2).mType = c.type;
        model.mLmat = base;
        model.solveProceduralJoints();

        const Vector3 knee = positionOf(model.composedWorld(3, base));
        EXPECT_NEAR(length(sub(knee, hip)), 3.0f, kSolverTol);
        solverExpectNear(positionOf(model.composedWorld(end, base)), goal, 1e-3f);
        // The knee stays in the plane through hip and goal across the pole direction.
        const Vector3 d = normalised(sub(goal, hip));
        // Subtracting the part along d leaves the part of the pole at right angles to the goal
        // line, which is the hinge. A knee turned about that hinge has no component along it, so
        // the dot product must be zero.
        const Vector3 across = normalised(sub(pole, scale(d, dot(pole, d))));
        EXPECT_NEAR(dot(sub(knee, hip), across), 0.0f, 1e-3f);
        if (c.type == 17) {
            // The pole chain ignores the upper joint's animated rotation: its x axis runs from the
            // knee back to the hip.
            solverExpectNear(two_bone::rowOf(model.composedWorld(2, base), 0),
                             scale(sub(hip, knee), 1.0f / 3.0f), 1e-3f);
        }
    }
}

// A goal out of reach must leave the leg straight, 3 + 4 = 7 from the hip toward the goal, without
// stretching the bones. For the types other than 3 the end joint's rotation is also compared with
// the goal's.
TEST(TwoBoneLegTest, GoalBeyondReachStretchesTheLegWithTheGoalRotation) {
    for (u8 type : {3, 7, 11, 13}) {
        SCOPED_TRACE(static_cast<int>(type));
        const int split = type == 11 ? 1 : type == 13 ? 2 : 0;
        LegRig rig(split);
        rig.setGoal(solverVec(4.0f, -3.0f, 6.0f), solverTurn(solverVec(0.2f, 1.0f, 0.0f), 0.8f));
        const Matrix44 goal = multiply(two_bone::localOf(rig.model.joint(rig.end)), rig.base);
        solveType(rig.model, rig.base, type);
        const Vector3 hip = rig.root();
        // The toe-goal leg aims its end joint at the ankle hung off the tip goal.
        Vector3 toward = positionOf(goal);
        if (type == 3) // the tip joint's rotation is the identity here
            toward = sub(toward, rowTimes(rig.model.joint(4).mOffset, goal, false));
        const Vector3 dir = normalised(sub(toward, hip));
        const u32 endJoint = split ? 4 : 3;
        const Matrix44 end = rig.model.composedWorld(endJoint, rig.base);
        solverExpectNear(positionOf(end), add(hip, scale(dir, 7.0f)), 1e-3f);
        if (type != 3)
            for (u32 r = 0; r < 3; ++r)
                solverExpectNear(two_bone::rowOf(end, r), two_bone::rowOf(goal, r), 1e-4f);
        // The end joint sits at its bind offset from the joint before it.
        solverExpectNear(rig.model.joint(endJoint).mTrans, rig.model.joint(endJoint).mOffset, 1e-4f);
    }
    {
        SCOPED_TRACE("end offset off the bone line");
        LegRig rig;
        // With the end bone not parallel to the upper bone, the end still has to keep its full
        // bind offset, including the sideways parts 0.5 and 0.3.
        rig.model.joint(3).mOffset = solverVec(0.5f, -4.0f, 0.3f);
        rig.setGoal(solverVec(4.0f, -3.0f, 6.0f), Vector4{0.0f, 0.0f, 0.0f, 1.0f});
        solveType(rig.model, rig.base, 7);
        solverExpectNear(rig.model.joint(3).mTrans, rig.model.joint(3).mOffset, 1e-4f);
    }
}

// The chain starts at joint 0, so the base takes the place of the parent matrix for both the hip
// and the hint. The goal is about 5.4 from the hip, within the reach of 7, so an exact match of
// position and rotation can be expected.
TEST(TwoBoneLegTest, UpperJointWithoutAParentIsSolvedInTheBase) {
    ChainModel model(3);
    model.joint(0).mOffset = solverVec(0.5f, 9.0f, 0.0f);
    model.joint(0).mTrans = solverVec(0.0f, 0.0f, -1.0f);
    model.joint(1).mOffset = solverVec(0.0f, -3.0f, 0.0f);
    model.joint(2).mOffset = solverVec(0.0f, -4.0f, 0.0f);
    model.joint(2).mTrans = solverVec(1.0f, 4.0f, 2.0f);
    const Matrix44 base = solverBase();
    const Vector3 hip = rowTimes(model.joint(0).mOffset, base, true);
    const Matrix44 goal = multiply(two_bone::localOf(model.joint(2)), base);
    model.joint(0).mType = 7;
    model.mLmat = base;
    model.solveProceduralJoints();
    EXPECT_NEAR(length(sub(positionOf(model.composedWorld(1, base)), hip)), 3.0f, kSolverTol);
    const Matrix44 end = model.composedWorld(2, base);
    for (u32 r = 0; r < 4; ++r)
        solverExpectNear(two_bone::rowOf(end, r), two_bone::rowOf(goal, r));
}

// At exactly 7 the chain is already treated as stretched, the same as at 9. From the hip at x = 1
// the knee comes to 1 + 3 = 4 and the tip to 4 + 4 = 8, with y and z unchanged.
TEST(TwoBoneReachTest, GoalAtOrBeyondReachStraightensTheChain) {
    struct Case {
        const char* name;
        f32 goalX;
        bool pole;
    } const cases[] = {
        {"exactly at reach", 7.0f, false},
        {"beyond reach", 9.0f, false},
        {"pole chain beyond reach", 9.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReachRig rig(4, 1.0f);
        // Off the origin, so that the tip is laid off from the knee, not from the hip.
        rig.model.joint(0).mTrans = solverVec(1.0f, 2.0f, 3.0f);
        const Vector4 turn = solverTurn(solverVec(0.0f, 1.0f, 0.0f), 0.4f);
        rig.model.joint(3).mQuat = turn;
        // The pole solver multiplies by the second bone's length, so a goal 9 away is entered as 9
        // / 4 = 2.25.
        rig.model.joint(3).mTrans = solverVec(c.pole ? c.goalX / 4.0f : c.goalX, 0.0f, 0.0f);
        if (c.pole)
            rig.model.solveTwoBoneIKPole(&rig.base, 1, 1.0f, 1, 0);
        else
            rig.model.solveTwoBoneIKReach(&rig.base, 1, 1.0f, 0, 0);
        solverExpectNear(positionOf(rig.model.composedWorld(2, rig.base)), solverVec(4.0f, 2.0f, 3.0f));
        const Matrix44 end = rig.model.composedWorld(3, rig.base);
        solverExpectNear(positionOf(end), solverVec(8.0f, 2.0f, 3.0f));
        // The end keeps the rotation stored in its own channel even though the goal position was
        // not reached; its translation goes back to the bind offset.
        const Matrix44 goal = makePoseMatrix(Vector3{}, turn);
        for (u32 r = 0; r < 3; ++r)
            solverExpectNear(two_bone::rowOf(end, r), two_bone::rowOf(goal, r));
        solverExpectNear(rig.model.joint(3).mTrans, rig.model.joint(3).mOffset);
    }
}
