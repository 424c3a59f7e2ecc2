#include "engine/core/math/vector_ops.h"
#include "engine/model/constraint/chain_collision_resource.h"
#include "engine/model/tinychain/tests/tiny_chain_test_rig.h"
#include "engine/model/tinychain/tiny_chain.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace tiny_chain_collision_test {

using tiny_chain_rig::ChainRig;
using tiny_chain_rig::expectAt;
using tiny_chain_rig::expectVector;
using tiny_chain_rig::Group;
using tiny_chain_rig::Node;
using tiny_chain_rig::v3;

// ---- the responses ----

TEST(TinyChainResponseTest, ReflectionKeepsTheTangentAndReversesTheNormalScaled) {
    struct Case {
        const char* name;
        f32 coef, scaling;
        Vector3 p;
        Vector3 q;
        Vector3 m;
        Vector3 expected; // the previous position after the call
        bool reflected;
    } const cases[] = {
        // Falling 1 a step onto a push of 2 up: once p has moved by m, p - q = (0, 0.1, 0).
        {"straight in", 0.1f, 1.0f, v3(0, 3, 0), v3(0, 4, 0), v3(0, 2, 0), v3(0, 4.9f, 0), true},
        // v = (1, -1, 0): the tangent (1, 0, 0) stays, the normal part comes back at 0.1.
        {"oblique", 0.1f, 1.0f, v3(0, 3, 0), v3(-1, 4, 0), v3(0, 2, 0), v3(-1, 4.9f, 0), true},
        {"the unit's scaling", 0.1f, 2.0f, v3(0, 3, 0), v3(0, 4, 0), v3(0, 2, 0), v3(0, 4.8f, 0), true},
        {"moving out already", 0.1f, 1.0f, v3(0, 3, 0), v3(0, 2, 0), v3(0, 2, 0), v3(0, 2, 0), false},
        {"gliding along", 0.1f, 1.0f, v3(0, 3, 0), v3(-1, 3, 0), v3(0, 2, 0), v3(-1, 3, 0), false},
        {"no reflection", 0.0f, 1.0f, v3(0, 3, 0), v3(0, 4, 0), v3(0, 2, 0), v3(0, 4, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig({1});
        rig.group(0)->mReflectCoef = c.coef;
        rig.unit.mReflectScaling = c.scaling;
        Vector4 q{c.q.x, c.q.y, c.q.z, 7.0f};
        rig.group(0)->reflectVelocity(c.p, &q, c.m);
        expectVector(q, c.expected);
        EXPECT_EQ(q.w, c.reflected ? 0.0f : 7.0f);
    }
}

TEST(TinyChainResponseTest, FrictionTakesSpeedAlongTheContact) {
    const f32 root5 = std::sqrt(5.0f);
    struct Case {
        const char* name;
        f32 coef;
        Vector3 p;
        Vector4 q;
        Vector3 m;
        Vector3 expected;
    } const cases[] = {
        // v = (2, 0, 0) across a push along y: s = 1, so 0.5 x 2 of the speed goes.
        {"along the contact", 0.5f, v3(0, 5, 0), {-2, 5, 0, 0}, v3(0, 1, 0), v3(-1, 5, 0)},
        // v = (2, 1, 0): s = 1 - 1/sqrt 5 of |v| = sqrt 5, along -x.
        {"partly along", 0.5f, v3(0, 5, 0), {-2, 4, 0, 0}, v3(0, 1, 0), v3(-2 + 0.5f * (root5 - 1), 4, 0)},
        {"straight into it", 0.5f, v3(0, 5, 0), {0, 3, 0, 0}, v3(0, 1, 0), v3(0, 3, 0)},
        {"hardly moving", 0.5f, v3(0, 5, 0), {-0.03f, 5, 0, 0}, v3(0, 1, 0), v3(-0.03f, 5, 0)},
        {"hardly pushed", 0.5f, v3(0, 5, 0), {-2, 5, 0, 0}, v3(0, 0.03f, 0), v3(-2, 5, 0)},
        {"no friction", 0.0f, v3(0, 5, 0), {-2, 5, 0, 0}, v3(0, 1, 0), v3(-2, 5, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig({1});
        rig.group(0)->mFrictionCoef = c.coef;
        Vector4 q = c.q;
        rig.group(0)->applyFriction(c.p, &q, c.m);
        expectVector(q, c.expected);
    }
}

TEST(TinyChainResponseTest, PushNodeMovesOnlyFreeNodesWithTheirResponse) {
    ChainRig rig({2});
    rig.group(0)->mReflectCoef = 0.1f;
    Node* free = rig.place(0, 0, v3(0, 3, 0), 1.0f);
    free->mPrevPos = {-1, 4, 0, 0};
    Node* held = rig.place(0, 1, v3(0, 3, 0), 1.0f);
    held->mAttach = uCnsTinyChain::kAttachJoint;
    held->mPrevPos = {-1, 4, 0, 0};
    for (Node* n : {free, held})
        rig.group(0)->pushNode(n, v3(0, 2, 0));
    expectAt(free, v3(0, 5, 0));
    expectVector(free->mPrevPos, v3(-1, 4.9f, 0));
    expectAt(held, v3(0, 3, 0));
    expectVector(held->mPrevPos, v3(-1, 4, 0));
}

// ---- node against node ----

// Nodes 0 and 2 overlap by 1 on x; node 1 between them overlaps both but is their neighbour.
TEST(TinyChainPairTest, SelfCollisionOfThreeNodesSplitsTheOverlapOfTheEndsByMass) {
    struct Case {
        const char* name;
        f32 mass0, mass2;
        u8 attach2;
        f32 move0, move2; // away from each other
    } const cases[] = {
        {"equal masses", 1, 1, uCnsTinyChain::kAttachFree, 0.5f, 0.5f},
        {"the lighter moves more", 1, 3, uCnsTinyChain::kAttachFree, 0.75f, 0.25f},
        {"the other way round", 3, 1, uCnsTinyChain::kAttachFree, 0.25f, 0.75f},
        {"no mass at all", 0, 0, uCnsTinyChain::kAttachFree, 0.5f, 0.5f},
        {"a held node keeps its place, the other only its share", 1, 1, uCnsTinyChain::kAttachFixed, 0.5f,
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig({3});
        Node* a = rig.place(0, 0, v3(0, 1, 0), 2.5f);
        Node* middle = rig.place(0, 1, v3(2, 1, 0), 2.5f);
        Node* b = rig.place(0, 2, v3(4, 1, 0), 2.5f);
        a->mMass = c.mass0;
        b->mMass = c.mass2;
        b->mAttach = c.attach2;
        rig.group(0)->collideSelf();
        expectAt(a, v3(-c.move0, 1, 0));
        expectAt(middle, v3(2, 1, 0));
        expectAt(b, v3(4 + c.move2, 1, 0));
        for (Node* n : {a, middle, b})
            expectVector(n->mPrevPos, v3(n == a ? 0.0f : n == middle ? 2.0f : 4.0f, 1, 0));
    }
}

TEST(TinyChainPairTest, SelfCollisionSkipsShapesWithoutRadiusAndShortChains) {
    struct Case {
        const char* name;
        u32 nodes;
        f32 r0, r2;
        u8 shape2;
    } const cases[] = {
        {"a first node without radius", 3, 0.0f, 2.5f, 1},
        {"a last node without radius", 3, 2.5f, 0.0f, 1},
        {"a last node as a capsule has no far end", 3, 2.5f, 2.5f, 2},
        {"two nodes are neighbours", 2, 2.5f, 2.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig({c.nodes});
        std::vector<Vector3> at;
        for (u32 i = 0; i < c.nodes; ++i) {
            at.push_back(v3(2.0f * static_cast<f32>(i), 0, 0));
            rig.place(0, i, at.back(), 2.5f);
        }
        rig.node(0, 0)->mR = c.r0;
        rig.node(0, c.nodes - 1)->mR = c.r2;
        rig.node(0, c.nodes - 1)->setShapeObject(c.shape2);
        rig.group(0)->collideSelf();
        for (u32 i = 0; i < c.nodes; ++i)
            expectAt(rig.node(0, i), at[i]);
    }
}

// Capsule 0-1 along x and capsule 2-3 along z cross 1.5 apart over the middle of both: each
// capsule takes half of the 0.5 overlap, shared by its two ends.
TEST(TinyChainPairTest, SelfCollisionOfCapsulesSharesEachSideBetweenItsEnds) {
    ChainRig rig({4});
    const Vector3 at[] = {v3(0, 0, 0), v3(10, 0, 0), v3(5, 1.5f, -5), v3(5, 1.5f, 5)};
    for (u32 i = 0; i < 4; ++i)
        rig.place(0, i, at[i], 1.0f)->setShapeObject(2);
    rig.group(0)->collideSelf();
    for (u32 i = 0; i < 4; ++i)
        expectAt(rig.node(0, i), add(at[i], v3(0, i < 2 ? -0.125f : 0.125f, 0)));
}

// The moving sphere is taken once: two hits on either side move it back where it was.
TEST(TinyChainPairTest, ChainCollisionTestsTheSphereAsItWasAgainstEveryOtherNode) {
    ChainRig rig({1, 2});
    Node* a = rig.place(0, 0, v3(0, 0, 0), 1.0f);
    Node* right = rig.place(1, 0, v3(1.5f, 0, 0), 1.0f);
    Node* left = rig.place(1, 1, v3(-1.5f, 0, 0), 1.0f);
    rig.group(0)->collideChain(rig.group(1));
    expectAt(a, v3(0, 0, 0));
    expectAt(right, v3(1.75f, 0, 0));
    expectAt(left, v3(-1.75f, 0, 0));
}

// This group's capsule 0-1 along x meets the other group's first node, a sphere 1.5 above its
// middle: the capsule's half of the 0.5 overlap is shared by its ends, the sphere takes the other.
TEST(TinyChainPairTest, ChainCollisionOfACapsuleReachesTheOtherGroupsFirstSphere) {
    ChainRig rig({2, 2});
    Node* a0 = rig.place(0, 0, v3(0, 0, 0), 1.0f);
    Node* a1 = rig.place(0, 1, v3(10, 0, 0), 1.0f);
    a0->setShapeObject(2);
    Node* b = rig.place(1, 0, v3(5, 1.5f, 0), 1.0f);
    Node* far = rig.place(1, 1, v3(5, 50, 0), 1.0f);
    rig.group(0)->collideChain(rig.group(1));
    expectAt(a0, v3(0, -0.125f, 0));
    expectAt(a1, v3(10, -0.125f, 0));
    expectAt(b, v3(5, 1.75f, 0));
    expectAt(far, v3(5, 50, 0));
}

TEST(TinyChainPairTest, ChainCollisionOfASphereWithACapsuleSharesTheCapsuleSide) {
    ChainRig rig({1, 2});
    Node* a = rig.place(0, 0, v3(5, 1.5f, 0), 1.0f);
    Node* b0 = rig.place(1, 0, v3(0, 0, 0), 1.0f);
    Node* b1 = rig.place(1, 1, v3(10, 0, 0), 1.0f);
    b0->setShapeObject(2);
    rig.group(0)->collideChain(rig.group(1));
    expectAt(a, v3(5, 1.75f, 0));
    expectAt(b0, v3(0, -0.125f, 0));
    expectAt(b1, v3(10, -0.125f, 0));

    // A group without nodes meets nothing and moves nothing.
    ChainRig empty({0, 1});
    Node* alone = empty.place(1, 0, v3(0, 0, 0), 1.0f);
    empty.group(0)->collideChain(empty.group(1));
    empty.group(1)->collideChain(empty.group(0));
    expectAt(alone, v3(0, 0, 0));
}

// ---- model-collision shapes ----

ChainColRecord shapeRecord(u8 kind, u16 jointA, u16 jointB, const Vector3& pos0, const Vector3& pos1,
                           f32 radius, const Vector3& angle = {}) {
    ChainColRecord r{};
    r.mKind = kind;
    r.mJointNoA = jointA;
    r.mJointNoB = jointB;
    r.mPos0[0] = pos0.x, r.mPos0[1] = pos0.y, r.mPos0[2] = pos0.z;
    r.mPos1[0] = pos1.x, r.mPos1[1] = pos1.y, r.mPos1[2] = pos1.z;
    r.mRadius = radius;
    r.mAngle[0] = angle.x, r.mAngle[1] = angle.y, r.mAngle[2] = angle.z;
    return r;
}

Matrix44 translated(const Matrix44& rotation, const Vector3& t) {
    Matrix44 m = rotation;
    m.m[3][0] = t.x, m.m[3][1] = t.y, m.m[3][2] = t.z, m.m[3][3] = 1.0f;
    return m;
}

// 90 degrees about z: x goes to y, y to -x.
const Matrix44 kQuarterTurnZ{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Joint 7 turned a quarter about z at (10, 0, 0), joint 8 unturned at (10, 0, 10); the model at
// (0, -20, 0). The records are held by the unit's model-collision resource.
struct ModelShapes {
    ModelShapes() {
        model_fixtures::JointTableBuilder b;
        b.joint(7, 255).joint(8, 0);
        built = b.buildUnit();
        built->unit.getJoint(7)->mWmat = translated(kQuarterTurnZ, v3(10, 0, 0));
        built->unit.getJoint(8)->mWmat = translated(kTinyChainIdentity, v3(10, 0, 10));
        built->unit.mWmat = translated(kTinyChainIdentity, v3(0, -20, 0));
    }
    ~ModelShapes() {
        rig.unit.setModelColRes(nullptr);
        rig.unit.setModelCol(nullptr);
        resource.mpShapes = nullptr;
        resource.mShapeNum = 0;
    }
    void carry(std::vector<ChainColRecord> shapes, f32 scale = 1.0f) {
        records = std::move(shapes);
        resource.mpShapes = records.data();
        resource.mShapeNum = static_cast<u32>(records.size());
        built->unit.mScale = {scale, scale, scale, 0.0f};
        rig.unit.setModelCol(&built->unit);
        ASSERT_TRUE(rig.unit.setModelColRes(&resource));
    }

    std::unique_ptr<model_fixtures::JointTableUnit> built;
    std::vector<ChainColRecord> records;
    rChainCollision resource;
    ChainRig rig{{2}};
};

TEST(TinyChainModelShapeTest, ASphereNodeIsPushedOutOfTheShapesTheJointsCarry) {
    const f32 halfPi = 1.5707964f;
    const ChainColRecord onTurnedJoint = shapeRecord(0, 7, 0, v3(5, 0, 0), {}, 2);
    // A box 10 long on x turned a quarter about z, on joint 8: x from 9 to 11, y from -10 to 10.
    const ChainColRecord turnedBox = shapeRecord(3, 8, 0, {}, v3(10, 1, 1), 0, v3(0, 0, halfPi));
    struct Case {
        const char* name;
        std::vector<ChainColRecord> shapes;
        f32 scale;
        Vector3 node;
        f32 r;
        Vector3 expected;
    } const cases[] = {
        // (5, 0, 0) turned onto (0, 5, 0) and carried to (10, 5, 0), radius 2: 0.5 deep.
        {"a sphere on a turned joint", {onTurnedJoint}, 1, v3(10, 8.5f, 0), 2, v3(10, 9, 0)},
        // The offset and the radius double: (10, 10, 0), radius 4; the node's own radius does not.
        {"the carrying model's scale", {onTurnedJoint}, 2, v3(10, 15.5f, 0), 2, v3(10, 16, 0)},
        // Only the low byte names the joint.
        {"the joint number's low byte",
         {shapeRecord(0, 0x307, 0, v3(5, 0, 0), {}, 2)},
         1,
         v3(10, 8.5f, 0),
         2,
         v3(10, 9, 0)},
        {"a missing joint takes the model's matrix",
         {shapeRecord(0, 99, 0, {}, {}, 2)},
         1,
         v3(0, -17, 0),
         2,
         v3(0, -16, 0)},
        // From (10, 0, 0) on joint 7 to (10, 0, 10) on joint 8.
        {"a capsule between two joints",
         {shapeRecord(1, 7, 8, {}, {}, 1)},
         1,
         v3(10, 1.5f, 5),
         1,
         v3(10, 2, 5)},
        {"a turned box", {turnedBox}, 1, v3(12.5f, 8, 10), 2, v3(13, 8, 10)},
        {"the box's extent is not scaled", {turnedBox}, 2, v3(12.5f, 8, 10), 2, v3(13, 8, 10)},
        {"a kind without a test",
         {shapeRecord(2, 7, 0, v3(5, 0, 0), {}, 2)},
         1,
         v3(10, 8.5f, 0),
         2,
         v3(10, 8.5f, 0)},
        // Each shape pushes from the sphere as it was before the first.
        {"two shapes in one place", {onTurnedJoint, onTurnedJoint}, 1, v3(10, 8.5f, 0), 2, v3(10, 9.5f, 0)},
        {"a kind without a test after a hit",
         {onTurnedJoint, shapeRecord(2, 7, 0, {}, {}, 9)},
         1,
         v3(10, 8.5f, 0),
         2,
         v3(10, 9, 0)},
        {"no shapes", {}, 1, v3(10, 8.5f, 0), 2, v3(10, 8.5f, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelShapes s;
        s.carry(c.shapes, c.scale);
        Node* n = s.rig.place(0, 0, c.node, c.r);
        s.rig.group(0)->collideModelSphere(0);
        expectAt(n, c.expected, 1e-4f);
    }
}

TEST(TinyChainModelShapeTest, WithoutACollisionModelTheUnitsOwnModelCarriesTheShapes) {
    ModelShapes s;
    s.carry({shapeRecord(0, 7, 0, v3(5, 0, 0), {}, 2)});
    s.rig.unit.setModelCol(nullptr);
    Node* n = s.rig.place(0, 0, v3(10, 8.5f, 0), 2.0f);
    s.rig.group(0)->collideModelSphere(0);
    expectAt(n, v3(10, 8.5f, 0)); // no model at all: nowhere to put the shapes
    s.rig.unit.setModelRaw(&s.built->unit);
    s.rig.unit.mModelScale = 1.0f;
    s.rig.group(0)->collideModelSphere(0);
    expectAt(n, v3(10, 9, 0), 1e-4f);
    s.rig.unit.setModelRaw(nullptr);
}

// A capsule node from (0, 0, 0) to (10, 0, 0), radius 1, under a sphere of radius 1 at height
// 1.5: 0.5 deep, shared by the ends by how near the contact is to each.
TEST(TinyChainModelShapeTest, ACapsuleNodeSharesTheCorrectionByWhereTheShapeMeetsIt) {
    struct Case {
        const char* name;
        f32 x; // of the sphere
        u8 attach0;
        u32 index;
        f32 move0, move1; // down
    } const cases[] = {
        {"at the first end", 0, uCnsTinyChain::kAttachFree, 0, 0.5f, 0.0f},
        {"at the middle", 5, uCnsTinyChain::kAttachFree, 0, 0.25f, 0.25f},
        {"at the second end", 10, uCnsTinyChain::kAttachFree, 0, 0.0f, 0.5f},
        {"a held end keeps its place", 5, uCnsTinyChain::kAttachJoint, 0, 0.0f, 0.25f},
        {"the last node has no capsule", 5, uCnsTinyChain::kAttachFree, 1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelShapes s;
        // Joint 99 is missing: the model's matrix, moved back to the origin, carries the sphere.
        s.built->unit.mWmat = kTinyChainIdentity;
        s.carry({shapeRecord(0, 99, 0, v3(c.x, 1.5f, 0), {}, 1)});
        Node* n0 = s.rig.place(0, 0, v3(0, 0, 0), 1.0f);
        Node* n1 = s.rig.place(0, 1, v3(10, 0, 0), 1.0f);
        n0->setShapeObject(2);
        n0->mAttach = c.attach0;
        s.rig.group(0)->collideModelCapsule(c.index);
        expectAt(n0, v3(0, -c.move0, 0), 1e-4f);
        expectAt(n1, v3(10, -c.move1, 0), 1e-4f);
    }
}

TEST(TinyChainModelShapeTest, ACapsuleNodeMeetsCapsulesAndTurnedBoxesToo) {
    const f32 halfPi = 1.5707964f;
    struct Case {
        const char* name;
        ChainColRecord shape;
        Vector3 expected0, expected1;
    } const cases[] = {
        // A capsule across the node's middle, 1.5 above it: half of 0.5 at each end.
        {"a capsule", shapeRecord(1, 99, 99, v3(5, 1.5f, -5), v3(5, 1.5f, 5), 1), v3(0, -0.25f, 0),
         v3(10, -0.25f, 0)},
        // A box turned a quarter about z, x from -2.5 to -0.5: 0.5 into the first end's cap.
        {"a turned box", shapeRecord(3, 99, 0, v3(-1.5f, 0, 0), v3(3, 1, 3), 0, v3(0, 0, halfPi)),
         v3(0.5f, 0, 0), v3(10, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelShapes s;
        s.built->unit.mWmat = kTinyChainIdentity;
        s.carry({c.shape});
        Node* n0 = s.rig.place(0, 0, v3(0, 0, 0), 1.0f);
        Node* n1 = s.rig.place(0, 1, v3(10, 0, 0), 1.0f);
        n0->setShapeObject(2);
        s.rig.group(0)->collideModelCapsule(0);
        expectAt(n0, c.expected0, 1e-4f);
        expectAt(n1, c.expected1, 1e-4f);
    }
}

// ---- the ground plane ----

TEST(TinyChainGroundTest, SpheresRiseOntoTheGroundAndBounceAtTheReflection) {
    struct Case {
        const char* name;
        f32 ground, r, y, prevY;
        u8 attach;
        f32 expectedY, expectedPrevY;
    } const cases[] = {
        // Radius 5 at 3: 2 below, up by 2; falling 1 a step, it leaves at 0.1 a step.
        {"below", 0, 5, 3, 4, uCnsTinyChain::kAttachFree, 5, 4.9f},
        {"above", 0, 5, 6, 7, uCnsTinyChain::kAttachFree, 6, 7},
        {"a raised ground", 10, 1, 10.5f, 10.5f, uCnsTinyChain::kAttachFree, 11, 10.5f},
        {"held", 0, 5, 3, 4, uCnsTinyChain::kAttachJoint, 3, 4},
        {"no radius", 0, 0, -3, -3, uCnsTinyChain::kAttachFree, -3, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig({1});
        rig.unit.mAttr = uCnsTinyChain::kAttrGroundPlane;
        rig.unit.mGroundLevel = c.ground;
        rig.group(0)->mReflectCoef = 0.1f;
        Node* n = rig.place(0, 0, v3(7, c.y, -2), c.r);
        n->mPrevPos = {7, c.prevY, -2, 0};
        n->mAttach = c.attach;
        rig.group(0)->collideStage();
        expectAt(n, v3(7, c.expectedY, -2));
        expectVector(n->mPrevPos, v3(7, c.expectedPrevY, -2));
    }
}

// A capsule's ends are set onto the ground itself, held or free, with no response.
TEST(TinyChainGroundTest, CapsuleEndsBelowTheGroundStandOnItExactly) {
    struct Case {
        const char* name;
        f32 y0, y1;
        u8 attach1;
        f32 expected0, expected1;
    } const cases[] = {
        {"both ends below", -1, 0.2f, uCnsTinyChain::kAttachFree, 0, 0},
        {"a held second end too", -1, 0.2f, uCnsTinyChain::kAttachFixed, 0, 0},
        // The second end is tested with the first node's radius, 0.5.
        {"the second end high enough", -1, 0.6f, uCnsTinyChain::kAttachFree, 0, 0.6f},
        {"only the second end low", 0.7f, -3, uCnsTinyChain::kAttachFree, 0.7f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig({2});
        rig.unit.mAttr = uCnsTinyChain::kAttrGroundPlane;
        rig.group(0)->mReflectCoef = 0.1f;
        Node* n0 = rig.place(0, 0, v3(0, c.y0, 0), 0.5f);
        Node* n1 = rig.place(0, 1, v3(10, c.y1, 0), 2.0f);
        n0->ShapeScroll = 2;
        n1->ShapeScroll = 0;
        n1->mAttach = c.attach1;
        n0->mPrevPos = n1->mPrevPos = {0, 9, 0, 0};
        rig.group(0)->collideStage();
        expectAt(n0, v3(0, c.expected0, 0));
        expectAt(n1, v3(10, c.expected1, 0));
        expectVector(n0->mPrevPos, v3(0, 9, 0));
        expectVector(n1->mPrevPos, v3(0, 9, 0));
    }
    // The last node forms no capsule.
    ChainRig rig({2});
    rig.unit.mAttr = uCnsTinyChain::kAttrGroundPlane;
    Node* n0 = rig.place(0, 0, v3(0, 5, 0), 0.5f);
    Node* last = rig.place(0, 1, v3(10, -3, 0), 0.5f);
    n0->ShapeScroll = 0;
    last->ShapeScroll = 2;
    rig.group(0)->collideStage();
    expectAt(last, v3(10, -3, 0));
}

} // namespace tiny_chain_collision_test
