#include "engine/model/chain/tests/chain_kernel_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>

// Named: a unity batch shares one anonymous namespace between the test files.
namespace chain_angle_limit_test {

using namespace chain_kernel_rig;

constexpr f32 kTol = 2e-5f;

TEST(ChainShortestArcTest, TurnsAOntoBAndHalfTurnsOppositeVectorsAboutAnAuxiliaryAxis) {
    struct Case {
        const char* name;
        Vector3 a, b;
        Vector4 q;
    };
    const f32 h = std::sqrt(0.5f);
    // cos of the single-precision quarter turn, in double precision.
    const f32 c = static_cast<f32>(std::cos(static_cast<f64>(1.5707963705062866)));
    const Case cases[] = {
        {"x to y", v3(1, 0, 0), v3(0, 1, 0), {0, 0, h, h}},
        {"same", v3(0, 0, 1), v3(0, 0, 1), {0, 0, 0, 1}},
        // |a.x| < 0.01: the axis is a x (1, 0, 0).
        {"y to -y", v3(0, 1, 0), v3(0, -1, 0), {0, 0, -1, c}},
        // |a.y| < 0.01 next: a x (0, 1, 0).
        {"x to -x", v3(1, 0, 0), v3(-1, 0, 0), {0, 0, 1, c}},
        // Neither: a x (0, 0, 1).
        {"slanted", v3(0.6f, 0.8f, 0), v3(-0.6f, -0.8f, 0), {0.8f, -0.6f, 0, c}},
    };
    for (const Case& tc : cases) {
        const Vector4 q = chainShortestArc(tc.a, tc.b);
        EXPECT_NEAR(q.x, tc.q.x, 1e-6f) << tc.name;
        EXPECT_NEAR(q.y, tc.q.y, 1e-6f) << tc.name;
        EXPECT_NEAR(q.z, tc.q.z, 1e-6f) << tc.name;
        EXPECT_NEAR(q.w, tc.q.w, 1e-6f) << tc.name;
    }
}

// Node 0 the parent at the origin, a root with an identity joint; node 1 limited on z only, its
// rest direction toward the parent (0, 1, 0) (it hangs below), 2 from it.
struct LimitRig : KernelRig {
    LimitRig() : KernelRig(2) {
        node(0).mFlags = ChainNode::kFlagFixed;
        w(0).mRole = ChainNodeWork::kRoleRoot;
        link(1, 0, 0, ChainNodeWork::kLinkShallower, v4(0, 1, 0), 2.0f, 2.0f);
        node(1).mAngleLimit = 1;
        for (u32 a = 0; a < 3; ++a) {
            node(1).mAngleMin[a] = -0.5f;
            node(1).mAngleMax[a] = 0.5f;
        }
    }
    // Node 1 swung by `a` about z from its rest place: the direction to the parent turned by `a`.
    void swing(f32 a) { place(1, v4(2.0f * std::sin(a), -2.0f * std::cos(a), 0)); }
};

TEST(ChainAngleLimitTest, ClampsTheSwingAndRebuildsTheNodeFrame) {
    struct Case {
        const char* name;
        f32 swing;
        f32 minZ, maxZ;
        f32 expected;
    };
    const Case cases[] = {
        {"past the limit", 1.0f, -0.5f, 0.5f, 0.5f},
        {"below the limit", -1.0f, -0.5f, 0.5f, -0.5f},
        {"inside", 0.3f, -0.5f, 0.5f, 0.3f},
        {"inverted pair pins to the upper bound", 0.0f, 0.6f, 0.2f, 0.2f},
    };
    for (const Case& tc : cases) {
        LimitRig rig;
        rig.node(1).mAngleMin[2] = tc.minZ;
        rig.node(1).mAngleMax[2] = tc.maxZ;
        rig.swing(tc.swing);
        rig.w(1).mMatrix = translated(turnZ(2.0f), 9, 9, 9);
        chainLimitNodeAngles(rig.context());
        const f32 e = tc.expected;
        expectVec(rig.w(1).mPos, v3(2.0f * std::sin(e), -2.0f * std::cos(e), 0), kTol, tc.name);
        EXPECT_EQ(rig.w(1).mPos.w, 0.0f) << tc.name;
        expectRows(rig.w(1).mMatrix, translated(turnZ(e), 2.0f * std::sin(e), -2.0f * std::cos(e), 0), 4,
                   kTol, tc.name);
    }
}

TEST(ChainAngleLimitTest, RemovesOnlyTheForceAgainstTheCorrection) {
    // Swung by 1 and pulled back to 0.5: the correction runs along -(cos 0.75, sin 0.75, 0).
    const Vector3 along = v3(-std::cos(0.75f), -std::sin(0.75f), 0);
    struct Case {
        const char* name;
        Vector3 force, expected;
    };
    const Case cases[] = {
        {"against", v3(-along.x * 3, -along.y * 3, 1), v3(0, 0, 1)},
        {"along", v3(along.x * 3, along.y * 3, 1), v3(along.x * 3, along.y * 3, 1)},
    };
    for (const Case& tc : cases) {
        LimitRig rig;
        rig.swing(1.0f);
        rig.w(1).mForce = {tc.force.x, tc.force.y, tc.force.z, 0};
        chainLimitNodeAngles(rig.context());
        expectVec(rig.w(1).mForce, tc.expected, kTol, tc.name);
    }
}

TEST(ChainAngleLimitTest, ARootOrJointFrameParentMeasuresInItsAnimatedFrame) {
    // The parent's joint is turned a quarter about z; its simulated frame is the identity. Node 1
    // sits at rest in the animated frame, a quarter turn off in the simulated one.
    struct Case {
        const char* name;
        s32 role;
        u8 flags;
        bool moved;
    };
    const Case cases[] = {
        {"root parent", ChainNodeWork::kRoleRoot, 0, false},
        {"joint-frame parent", ChainNodeWork::kRoleInner, ChainNode::kFlagJointFrame, false},
        {"inner parent", ChainNodeWork::kRoleInner, 0, true},
    };
    for (const Case& tc : cases) {
        LimitRig rig;
        rig.node(0).mFlags = static_cast<u8>(ChainNode::kFlagFixed | tc.flags);
        rig.w(0).mRole = tc.role;
        rig.in[0].mMatrix = turnZ(1.5707963f);
        rig.place(1, v4(2, 0, 0));
        chainLimitNodeAngles(rig.context());
        const Vector3 want = tc.moved ? v3(2.0f * std::sin(0.5f), -2.0f * std::cos(0.5f), 0) : v3(2, 0, 0);
        expectVec(rig.w(1).mPos, want, kTol, tc.name);
    }
}

// The parent's frame: a turn by `turn` about z with its X, Y and Z rows scaled by sx, sy and sz.
Matrix44 scaledTurn(f32 turn, f32 sx, f32 sy, f32 sz) {
    Matrix44 m = turnZ(turn);
    const f32 s[3] = {sx, sy, sz};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            m.m[r][c] *= s[r];
    return m;
}

TEST(ChainAngleLimitTest, AScaledParentMeasuresInItsRotation) {
    // The angles are read in the parent's rotation whatever its scale: a node no limit binds keeps
    // its place, and a bound node is swung to the limit inside the turned frame, at its distance.
    struct Case {
        const char* name;
        f32 turn, sx, sy, sz;
        f32 limit;      // on every axis
        Vector3 placed; // node 1's position, the parent at the origin
        Vector3 expected;
    };
    const f32 b = 0.4f;
    const Case cases[] = {
        {"X row doubled, free", 0.0f, 2, 1, 1, 3.0f, v3(2, 0, 0), v3(2, 0, 0)},
        {"turned, X row doubled, free", b, 2, 1, 1, 3.0f, v3(2, 0, 0), v3(2, 0, 0)},
        {"turned, rows 2, 1, 3, free", b, 2, 1, 3, 3.0f, v3(1, -1.5f, 0.5f), v3(1, -1.5f, 0.5f)},
        {"turned, Y row halved, free", b, 1, 0.5f, 1, 3.0f, v3(-0.5f, -1, 1), v3(-0.5f, -1, 1)},
        // Swung by 1 from the turned rest place, held at 0.5 in the turned frame.
        {"turned, X row doubled, bound", b, 2, 1, 1, 0.5f, v3(2 * std::sin(1 + b), -2 * std::cos(1 + b), 0),
         v3(2 * std::sin(0.5f + b), -2 * std::cos(0.5f + b), 0)},
    };
    for (const Case& tc : cases) {
        LimitRig rig;
        for (u32 a = 0; a < 3; ++a) {
            rig.node(1).mAngleMin[a] = -tc.limit;
            rig.node(1).mAngleMax[a] = tc.limit;
        }
        rig.in[0].mMatrix = scaledTurn(tc.turn, tc.sx, tc.sy, tc.sz);
        rig.place(1, v4(tc.placed.x, tc.placed.y, tc.placed.z));
        chainLimitNodeAngles(rig.context());
        expectVec(rig.w(1).mPos, tc.expected, 1e-4f, tc.name);
        EXPECT_NEAR(length(v3(rig.w(1).mPos.x, rig.w(1).mPos.y, rig.w(1).mPos.z)), length(tc.placed), 1e-4f)
            << tc.name;
    }
}

TEST(ChainAngleLimitTest, AnOppositeDirectionHalfTurnsTheFrame) {
    // Node 1 straight above its parent against a rest direction pointing up: a half turn about -z,
    // inside limits of 4.
    LimitRig rig;
    for (u32 a = 0; a < 3; ++a) {
        rig.node(1).mAngleMin[a] = -4.0f;
        rig.node(1).mAngleMax[a] = 4.0f;
    }
    rig.place(1, v4(0, 2, 0));
    chainLimitNodeAngles(rig.context());
    expectVec(rig.w(1).mPos, v3(0, 2, 0), kTol, "position");
    expectRows(rig.w(1).mMatrix, translated(turnZ(3.14159265f), 0, 2, 0), 4, kTol, "frame");
}

TEST(ChainAngleLimitTest, SkippedNodesAreLeftAlone) {
    struct Case {
        const char* name;
        u8 flags;
        u8 limit;
        s32 linkType;
        f32 distance; // from the parent, at a swing of 1
    };
    const Case cases[] = {
        {"fixed", ChainNode::kFlagFixed, 1, ChainNodeWork::kLinkShallower, 2.0f},
        {"joint frame", ChainNode::kFlagJointFrame, 1, ChainNodeWork::kLinkShallower, 2.0f},
        {"no limit", 0, 0, ChainNodeWork::kLinkShallower, 2.0f},
        {"first link not toward the root", 0, 1, ChainNodeWork::kLinkSameDepth, 2.0f},
        {"on its parent", 0, 1, ChainNodeWork::kLinkShallower, 1e-8f},
    };
    for (const Case& tc : cases) {
        LimitRig rig;
        rig.node(1).mFlags = tc.flags;
        rig.node(1).mAngleLimit = tc.limit;
        rig.w(1).mLinkType[0] = tc.linkType;
        const Vector4 p = v4(tc.distance * std::sin(1.0f), -tc.distance * std::cos(1.0f), 0);
        rig.place(1, p);
        const Matrix44 frame = translated(turnZ(2.0f), 9, 9, 9);
        rig.w(1).mMatrix = frame;
        chainLimitNodeAngles(rig.context());
        expectVec(rig.w(1).mPos, v3(p.x, p.y, p.z), 0.0f, tc.name);
        expectRows(rig.w(1).mMatrix, frame, 4, 0.0f, tc.name);
    }
}

} // namespace chain_angle_limit_test
