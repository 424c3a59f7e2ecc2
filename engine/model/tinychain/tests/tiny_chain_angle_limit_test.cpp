#include "engine/core/math/vector_math.h"
#include "engine/model/tinychain/tiny_chain.h"

#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Named: a unity batch shares one anonymous namespace between the test files.
namespace tiny_chain_angle_limit_test {

using Unit = uCnsTinyChain;
using Node = uCnsTinyChain::cChainNode;

constexpr f64 kC45 = 0.70710678118654752; // cos 45 = sin 45
constexpr f64 kS60 = 0.86602540378443865;
constexpr f32 kQuarterTurn = 1.5707964f; // a limit of pi/2: 45 degrees each side

struct Vec {
    f64 x, y, z;
};
Vec operator+(const Vec& a, const Vec& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(const Vec& a, f64 s) {
    return {a.x * s, a.y * s, a.z * s};
}

using Rows = Vec[3];

// One attached group of free nodes over an optional joint-table model (for its scale).
struct Chain {
    explicit Chain(u32 nodes) {
        model_fixtures::JointTableBuilder b;
        b.joint(0, 255);
        model = b.buildUnit();
        chain = std::make_unique<Unit>();
        chain->setGroupNum(1);
        group = chain->chainGroup(0);
        group->setNodeNum(nodes);
        group->mAttached = 1;
        for (u32 i = 0; i < nodes; ++i)
            node(i)->mAttach = Unit::kAttachFree;
    }
    ~Chain() { chain.reset(); }
    Node* node(u32 i) { return group->node(i); }
    void place(u32 i, const Vec& p) {
        node(i)->setPosition(Vector3{f32(p.x), f32(p.y), f32(p.z), 0});
        node(i)->mPrevPos = Vector4{f32(p.x), f32(p.y), f32(p.z), 0};
    }
    // The model whose mScale the scale-aware forms read.
    void useModelScale(f32 x, f32 y, f32 z) {
        model->unit.mScale = Vector3{x, y, z, 0};
        chain->setModelRaw(&model->unit);
    }

    std::unique_ptr<model_fixtures::JointTableUnit> model;
    std::unique_ptr<Unit> chain; // goes before the model
    Unit::cChainGroup* group = nullptr;
};

void expectAt(const Vector4& got, const Vec& want, f64 tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

void expectRows(const Matrix44& m, const Rows& want, f64 tolerance, const char* what) {
    for (u32 r = 0; r < 3; ++r) {
        EXPECT_NEAR(m.m[r][0], want[r].x, tolerance) << what << " row " << r;
        EXPECT_NEAR(m.m[r][1], want[r].y, tolerance) << what << " row " << r;
        EXPECT_NEAR(m.m[r][2], want[r].z, tolerance) << what << " row " << r;
    }
}

Matrix44 diagonal(f32 x, f32 y, f32 z) {
    Matrix44 m = kTinyChainIdentity;
    m.m[0][0] = x, m.m[1][1] = y, m.m[2][2] = z;
    return m;
}

// A quarter turn about Z (x onto y) with a translation.
Matrix44 quarterTurnZ(f32 x, f32 y, f32 z) {
    Matrix44 m = kTinyChainIdentity;
    m.m[0][0] = 0.0f, m.m[0][1] = 1.0f;
    m.m[1][0] = -1.0f, m.m[1][1] = 0.0f;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// ---- angle limit ----

// The parent at (5, 0, 0), the child 2 away at 60 degrees from X in the X-Y plane; the cone allows
// 45. Target 2 (cos 45, sin 45, 0), so the child's offset must change by delta.
const Vec kParent{5, 0, 0};
const Vec kSixty{1, 2 * kS60, 0};
const Vec kDelta = Vec{2 * kC45, 2 * kC45, 0} - kSixty;

struct SplitCase {
    const char* name;
    u32 groupAttr;
    u8 attachP, attachC;
    f32 massP, massC;
    f32 reflectScaling;
    f64 shareP, shareC; // each node's move as a multiple of delta
    f64 keep;           // share of its move that goes into each previous position
};

constexpr u8 kFree = Unit::kAttachFree, kPinned = Unit::kAttachJoint;

const SplitCase kSplitCases[] = {
    {"equal masses share it", 0, kFree, kFree, 1, 1, 1, -0.5, 0.5, 0.9},
    {"masses 1 and 3", 0, kFree, kFree, 1, 3, 1, -0.75, 0.25, 0.9},
    {"massless nodes share it", 0, kFree, kFree, 0, 0, 1, -0.5, 0.5, 0.9},
    {"half the reflection", 0, kFree, kFree, 1, 1, 0.5f, -0.5, 0.5, 0.95},
    {"lower only", Unit::kGroupLowerOnly, kFree, kFree, 1, 1, 1, 0, 1, 0.9},
    {"parent pinned", 0, kPinned, kFree, 1, 1, 1, 0, 1, 0.9},
    {"child pinned", 0, kFree, kPinned, 1, 1, 1, -1, 0, 0.9},
    {"lower only, child pinned", Unit::kGroupLowerOnly, kFree, kPinned, 1, 1, 1, 0, 0, 0.9},
    {"both pinned", 0, kPinned, kPinned, 1, 1, 1, 0, 0, 0.9},
};

TEST(TinyChainAngleLimitTest, ASegmentOutsideTheConeIsTurnedOntoItsEdge) {
    for (const SplitCase& c : kSplitCases) {
        Chain chain(2);
        chain.group->mGroupAttr = c.groupAttr;
        chain.chain->mReflectScaling = c.reflectScaling;
        Node* p = chain.node(0);
        Node* n = chain.node(1);
        p->setAngleLimitRadians(kQuarterTurn);
        p->mAttach = c.attachP;
        n->mAttach = c.attachC;
        p->mMass = c.massP;
        n->mMass = c.massC;
        chain.place(0, kParent);
        chain.place(1, kParent + kSixty);
        chain.group->solveAngleLimit();
        const Vec pMove = kDelta * c.shareP, cMove = kDelta * c.shareC;
        expectAt(p->position(), kParent + pMove, 1e-5, c.name);
        expectAt(n->position(), kParent + kSixty + cMove, 1e-5, c.name);
        expectAt(p->mPrevPos, kParent + pMove * c.keep, 1e-5, c.name);
        expectAt(n->mPrevPos, kParent + kSixty + cMove * c.keep, 1e-5, c.name);
    }
}

TEST(TinyChainAngleLimitTest, WithTheRestLengthBitTheCorrectedSegmentTakesItsRestLength) {
    Chain chain(2);
    chain.group->mGroupAttr = Unit::kGroupLengthVelocity;
    Node* p = chain.node(0);
    p->setAngleLimitRadians(kQuarterTurn);
    p->mAttach = kPinned;
    p->mRestLength = 1.5f;
    chain.place(0, kParent);
    chain.place(1, kParent + kSixty);
    chain.group->solveAngleLimit();
    expectAt(chain.node(1)->position(), kParent + Vec{1.5 * kC45, 1.5 * kC45, 0}, 1e-5, "on the edge at 1.5");
}

struct ConeCase {
    const char* name;
    u8 mode;
    Matrix44 axis;
    Vec child;    // offset from the pinned parent
    Vec expected; // the child's offset afterwards
};

// The child at (1, sqrt 3, 1) lies outside the cone: its edge in the same azimuth, (0, sqrt 3, 1)
// / 2 about X, at the same distance sqrt 5.
const Vec kOffPlane{1, 2 * kS60, 1};
const f64 kRoot5 = std::sqrt(5.0);

const ConeCase kConeCases[] = {
    {"inside stays", 1, kTinyChainIdentity, {2, 0.5, 0.3}, {2, 0.5, 0.3}},
    {"mode 0 limits nothing", 0, kTinyChainIdentity, kSixty, kSixty},
    {"other modes act as mode 1", 3, kTinyChainIdentity, kSixty, {2 * kC45, 2 * kC45, 0}},
    {"outside, out of the plane",
     1,
     kTinyChainIdentity,
     kOffPlane,
     {kRoot5 * kC45, kRoot5* kC45* kS60, kRoot5* kC45 * 0.5}},
    {"mode 2 drops what is off its plane", 2, kTinyChainIdentity, {2, 0.5, 1}, {2, 0.5, 0}},
    {"mode 2 outside: into the plane and onto the edge",
     2,
     kTinyChainIdentity,
     kOffPlane,
     {2 * kC45, 2 * kC45, 0}},
    // The axis frame's X is world Y: along Y is inside, along X is 90 degrees out.
    {"a turned axis, inside", 1, quarterTurnZ(0, 0, 0), {0, 2, 0}, {0, 2, 0}},
    {"a turned axis, outside", 1, quarterTurnZ(0, 0, 0), {2, 0, 0}, {2 * kC45, 2 * kC45, 0}},
    {"no length, no direction", 1, kTinyChainIdentity, {0, 0, 0}, {0, 0, 0}},
};

TEST(TinyChainAngleLimitTest, TheConeAndThePlaneModesAroundTheAxisFrame) {
    for (const ConeCase& c : kConeCases) {
        Chain chain(2);
        Node* p = chain.node(0);
        p->setAngleLimitRadians(kQuarterTurn);
        p->mAngleMode = c.mode;
        p->mAngleAxis = c.axis;
        p->mAttach = kPinned;
        chain.place(0, kParent);
        chain.place(1, kParent + c.child);
        chain.group->solveAngleLimit();
        expectAt(chain.node(1)->position(), kParent + c.expected, 1e-5, c.name);
        expectAt(p->position(), kParent, 0, c.name);
    }
}

TEST(TinyChainAngleLimitTest, AFullTurnLimitLetsEveryDirectionIn) {
    const Vec directions[] = {{-2, 0, 0}, {0, -2, 0}, {0, 0, 2}, {-2, 0.001, 0}, {1, 1, 1}};
    for (const Vec& d : directions) {
        Chain chain(2);
        Node* p = chain.node(0);
        p->setAngleLimit(400.0f);
        ASSERT_EQ(p->mAngleLimit, Unit::kMaxAngleLimit);
        ASSERT_FLOAT_EQ(p->mLimitCos, -1.0f);
        chain.place(0, kParent);
        chain.place(1, kParent + d);
        chain.group->solveAngleLimit();
        expectAt(chain.node(0)->position(), kParent, 1e-6, "parent");
        expectAt(chain.node(1)->position(), kParent + d, 1e-6, "child");
    }
}

TEST(TinyChainAngleLimitTest, TheModelsScaleComesOffTheBaseFrame) {
    // The same 60-degree child as above under a scaled base frame: the limit sees angles only.
    struct Case {
        const char* name;
        Vec scale;
        u8 scaled, nonUniform;
        f32 modelScale;
    } cases[] = {
        {"unscaled", {1, 1, 1}, 0, 0, 1},
        {"uniform 2", {2, 2, 2}, 1, 0, 2},
        {"per axis (1, 2, 1)", {1, 2, 1}, 1, 1, 2},
    };
    for (const Case& c : cases) {
        Chain chain(2);
        chain.useModelScale(f32(c.scale.x), f32(c.scale.y), f32(c.scale.z));
        chain.chain->mScaledModel = c.scaled;
        chain.chain->mNonUniformScale = c.nonUniform;
        chain.chain->mModelScale = c.modelScale;
        chain.group->mBaseMat = diagonal(f32(c.scale.x), f32(c.scale.y), f32(c.scale.z));
        Node* p = chain.node(0);
        p->setAngleLimitRadians(kQuarterTurn);
        p->mAttach = kPinned;
        chain.place(0, kParent);
        chain.place(1, kParent + kSixty);
        chain.group->solveAngleLimit();
        expectAt(chain.node(1)->position(), kParent + Vec{2 * kC45, 2 * kC45, 0}, 1e-5, c.name);
    }
}

TEST(TinyChainAngleLimitTest, EachLimitIsTakenInTheFrameAimedAlongTheSegmentsBefore) {
    // Node 0 has no limit and rests along X; its segment points along Y, so node 1's frame has X
    // turned onto Y. Node 1's cone then opens around Y: a child straight on along Y is inside, one
    // along X is 90 degrees out and goes to the edge between the two.
    struct Case {
        const char* name;
        Vec child, expected; // offsets from node 1
    } cases[] = {
        {"straight on", {0, 2, 0}, {0, 2, 0}},
        {"bent a quarter", {2, 0, 0}, {2 * kC45, 2 * kC45, 0}},
    };
    for (const Case& c : cases) {
        Chain chain(3);
        Node* root = chain.node(0);
        root->mAngleMode = 0;
        root->mAttach = kPinned;
        root->mRestAxis = Vector4{1, 0, 0, 0};
        chain.node(1)->mAttach = kPinned;
        chain.node(1)->setAngleLimitRadians(kQuarterTurn);
        chain.place(0, {0, 0, 0});
        chain.place(1, {0, 3, 0});
        chain.place(2, Vec{0, 3, 0} + c.child);
        chain.group->solveAngleLimit();
        expectAt(chain.node(2)->position(), Vec{0, 3, 0} + c.expected, 1e-5, c.name);
    }
}

// ---- rotation rebuild ----

struct AimCase {
    const char* name;
    Vec rest, segment;
    Rows rows; // node 0's rotation rows afterwards
};

const AimCase kAimCases[] = {
    {"along the rest axis", {0, 1, 0}, {0, 3, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"a quarter turn, Y onto X", {0, 1, 0}, {2, 0, 0}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
    // Opposite: half turns about rest x X, rest x Y and rest x Z, by which axis the rest direction
    // is clear of.
    {"opposite to Y", {0, 1, 0}, {0, -2, 0}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
    {"opposite to X", {1, 0, 0}, {-2, 0, 0}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
    {"opposite to (0.6, 0.8, 0)",
     {0.6, 0.8, 0},
     {-1.2, -1.6, 0},
     {{0.28, -0.96, 0}, {-0.96, -0.28, 0}, {0, 0, -1}}},
};

TEST(TinyChainRotationTest, EachNodeTurnsItsRestAxisOntoItsSegment) {
    for (const AimCase& c : kAimCases) {
        Chain chain(2);
        Node* p = chain.node(0);
        p->mRestAxis = Vector4{f32(c.rest.x), f32(c.rest.y), f32(c.rest.z), 0};
        chain.place(0, {1, 2, 3});
        chain.place(1, Vec{1, 2, 3} + c.segment);
        chain.group->rebuildRotations();
        expectRows(p->mMat, c.rows, 1e-5, c.name);
        expectRows(chain.node(1)->mMat, c.rows, 1e-5, c.name);
        const Vec& s = c.segment;
        EXPECT_NEAR(chain.node(1)->mCurLength, std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z), 1e-5) << c.name;
        expectAt(p->position(), {1, 2, 3}, 0, c.name);
        expectAt(chain.node(1)->position(), Vec{1, 2, 3} + s, 1e-6, c.name);
        // The rows are a proper rotation: the recorded quaternion is of unit length.
        const Vector4& q = p->mAimQuat;
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-5) << c.name;
    }
}

TEST(TinyChainRotationTest, TheFrameIsCarriedDownTheChainAndTheLastNodeCopiesTheOneBefore) {
    // Node 0 aims Y onto X; node 1's rest Y, carried, is then X, and its segment along -Y turns it a
    // further quarter: a half turn about Z in all.
    const Rows quarter = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    const Rows half = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    const Rows own = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    for (u8 rotMode : {0, 1}) {
        Chain chain(3);
        for (u32 i = 0; i < 3; ++i)
            chain.node(i)->mRestAxis = Vector4{0, 1, 0, 0};
        Node* last = chain.node(2);
        last->mRotMode = rotMode;
        for (u32 r = 0; r < 3; ++r)
            setMatrixRow(last->mMat, r, Vector4{f32(own[r].x), f32(own[r].y), f32(own[r].z), 0});
        chain.place(0, {0, 0, 0});
        chain.place(1, {2, 0, 0});
        chain.place(2, {2, -3, 0});
        chain.group->rebuildRotations();
        expectRows(chain.node(0)->mMat, quarter, 1e-5, "node 0");
        expectRows(chain.node(1)->mMat, half, 1e-5, "node 1");
        expectRows(last->mMat, rotMode != 0 ? own : half, 1e-5, rotMode != 0 ? "kept" : "copied");
        EXPECT_NEAR(chain.node(1)->mCurLength, 2.0f, 1e-6);
        EXPECT_NEAR(last->mCurLength, 3.0f, 1e-6);
    }
}

TEST(TinyChainRotationTest, AZeroLengthSegmentAimsNowhereAndKeepsTheFrame) {
    Chain chain(2);
    chain.group->mBaseMat = quarterTurnZ(7, 8, 9);
    Node* p = chain.node(0);
    p->mRestAxis = Vector4{0, 1, 0, 0};
    p->mAimQuat = Vector4{1, 0, 0, 0};
    chain.place(0, {4, 4, 4});
    chain.place(1, {4, 4, 4});
    chain.group->rebuildRotations();
    expectAt(p->mAimQuat, {0, 0, 0}, 0, "identity");
    EXPECT_EQ(p->mAimQuat.w, 1.0f);
    expectRows(p->mMat, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 0, "the base frame's rows");
    expectAt(p->position(), {4, 4, 4}, 0, "position kept");
    EXPECT_EQ(chain.node(1)->mCurLength, 0.0f);
}

TEST(TinyChainRotationTest, ADetachedGroupKeepsItsRotations) {
    Chain chain(2);
    chain.group->mAttached = 0;
    chain.node(0)->mRestAxis = Vector4{0, 1, 0, 0};
    chain.place(0, {0, 0, 0});
    chain.place(1, {2, 0, 0});
    chain.group->rebuildRotations();
    expectRows(chain.node(0)->mMat, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, "untouched");
    EXPECT_EQ(chain.node(1)->mCurLength, 0.0f);
}

TEST(TinyChainRotationTest, AScaledModelsFrameKeepsItsScaleOnTheRows) {
    // Scale (1, 2, 1) and the child at (1, 2, 0). The plain form aims the normalised rest Y at
    // (1, 2, 0) / sqrt 5 and keeps the base frame's scale in the rows. The per-axis form works on
    // the unscaled segment (1, 1, 0), 45 degrees, and puts the scale back per column.
    const f64 s5 = 1.0 / std::sqrt(5.0);
    struct Case {
        const char* name;
        u32 unitAttr;
        Vec scale;
        u8 nonUniform;
        f64 length;
        Rows rows;
    } cases[] = {
        {"uniform 2",
         0,
         {2, 2, 2},
         0,
         std::sqrt(5.0),
         {{4 * s5, -2 * s5, 0}, {2 * s5, 4 * s5, 0}, {0, 0, 2}}},
        {"plain", 0, {1, 2, 1}, 1, std::sqrt(5.0), {{2 * s5, -s5, 0}, {2 * s5, 4 * s5, 0}, {0, 0, 1}}},
        {"per axis",
         Unit::kAttrPerAxisScale,
         {1, 2, 1},
         1,
         std::sqrt(2.0),
         {{kC45, -2 * kC45, 0}, {kC45, 2 * kC45, 0}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        Chain chain(2);
        chain.useModelScale(f32(c.scale.x), f32(c.scale.y), f32(c.scale.z));
        chain.chain->mAttr = c.unitAttr;
        chain.chain->mScaledModel = 1;
        chain.chain->mNonUniformScale = c.nonUniform;
        chain.group->mBaseMat = diagonal(f32(c.scale.x), f32(c.scale.y), f32(c.scale.z));
        chain.node(0)->mRestAxis = Vector4{0, 1, 0, 0};
        chain.place(0, {0, 0, 0});
        chain.place(1, {1, 2, 0});
        chain.group->rebuildRotations();
        expectRows(chain.node(0)->mMat, c.rows, 1e-5, c.name);
        expectRows(chain.node(1)->mMat, c.rows, 1e-5, c.name);
        EXPECT_NEAR(chain.node(1)->mCurLength, c.length, 1e-5) << c.name;
    }
}

} // namespace tiny_chain_angle_limit_test
