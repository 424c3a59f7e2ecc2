#include "engine/core/math/vector_math.h"
#include "engine/model/chain/chain_constraint.h"
#include "engine/model/chain/tests/chain_collision_test_rig.h"
#include "tests/fixtures/model/chain_collision_file.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace chain_shape_test {

using chain_collision_rig::expectVector;
using chain_collision_rig::KernelChain;
using chain_collision_rig::p4;
using chain_collision_rig::v3;

constexpr f32 kHalfPi = 1.5707964f;
constexpr f32 kRootHalf = 0.70710678f;

Matrix44 rows(const Vector3& r0, const Vector3& r1, const Vector3& r2, const Vector3& t) {
    return {{{r0.x, r0.y, r0.z, 0}, {r1.x, r1.y, r1.z, 0}, {r2.x, r2.y, r2.z, 0}, {t.x, t.y, t.z, 1}}};
}

void expectMatrix(const Matrix44& actual, const Matrix44& expected, f32 tolerance = 1e-5f) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << r << "," << c;
}

void expectQuat(const Vector4& actual, const Vector4& expected, f32 tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// ---- shape motion ----

// A unit with a collision model of joints 1 to 3 and the shapes given; the shapes' work records
// are set up by the unit and then set by hand.
class ShapeMotionRig {
public:
    explicit ShapeMotionRig(std::vector<ChainColRecord> shapes) : records(std::move(shapes)) {
        built = model_fixtures::JointTableBuilder().joint(1, 255).joint(2, 255).joint(3, 255).buildUnit();
        resource.mpShapes = records.data();
        resource.mShapeNum = static_cast<u32>(records.size());
        unit.mpColModel = &built->unit;
        unit.setCollision(&resource);
    }
    ~ShapeMotionRig() {
        unit.setCollision(nullptr);
        unit.mpColModel = nullptr;
        resource.mpShapes = nullptr;
        resource.mShapeNum = 0;
    }
    ShapeMotionRig(const ShapeMotionRig&) = delete;
    ShapeMotionRig& operator=(const ShapeMotionRig&) = delete;

    uModel::Joint& joint(u8 no) { return *built->unit.getJoint(no); }
    ChainColShapeWork& shape(u32 i) { return unit.mColShapes[i]; }

    std::vector<ChainColRecord> records;
    std::unique_ptr<model_fixtures::JointTableUnit> built;
    rChainCollision resource;
    uCnsChain unit;
};

TEST(ChainShapeMotionTest, TargetsComeFromTheJointsWithTheirScaleAndSteps) {
    // Joint 1: a quarter turn about z, scale 2, at (4, 0, 0). Joint 2: a quarter turn about x.
    const Matrix44 turnedZ = rows(v3(0, 2, 0), v3(-2, 0, 0), v3(0, 0, 2), v3(4, 0, 0));
    const Matrix44 turnedX = rows(v3(1, 0, 0), v3(0, 0, 1), v3(0, -1, 0), v3(0, 0, 6));
    ShapeMotionRig rig({model_fixtures::ccmSphere(1, {0, 0, 0}, 1),
                        // Turned a quarter about z before the joint's own quarter about x.
                        model_fixtures::ccmRotatedBox(2, {0, 0, 0}, {1, 1, 1}, {0, 0, kHalfPi}),
                        model_fixtures::ccmBox(3, {0, 0, 0}, {1, 1, 1})});
    rig.records[2].mFlags = 0;
    rig.unit.setCollision(&rig.resource);
    ASSERT_EQ(rig.unit.mStaticColEnable, 1);
    rig.joint(1).mWmat = turnedZ;
    rig.joint(2).mWmat = turnedX;
    rig.unit.mCP.mSolve = 2;
    rig.shape(1).mTrans = p4(0, 0, 2);
    const Matrix44 keep = rows(v3(0, 0, 1), v3(0, 1, 0), v3(-1, 0, 0), v3(7, 8, 9));
    rig.shape(2).mMatrix = keep;
    rig.shape(2).mScale = {3, 3, 3, 0};
    rig.unit.updateColShapeTargets();

    const ChainColShapeWork& s = rig.shape(0);
    expectMatrix(s.mTargetMatrix, turnedZ);
    expectQuat(s.mScale, {2, 2, 2, 0});
    expectQuat(s.mTargetQuat, {0, 0, kRootHalf, kRootHalf});
    expectQuat(s.mTargetTrans, {4, 0, 0, 0});
    expectQuat(s.mTransStep, {2, 0, 0, 0});
    EXPECT_EQ(s.mBlendStep, 0.5f);
    EXPECT_EQ(s.mBlend, 0.0f);

    // E J: row 0 of E, (0, 1, 0), takes joint row 1; J E would give (0, 1, 0) itself.
    const ChainColShapeWork& box = rig.shape(1);
    expectMatrix(box.mTargetMatrix, rows(v3(0, 0, 1), v3(-1, 0, 0), v3(0, -1, 0), v3(0, 0, 6)));
    expectQuat(box.mTransStep, {0, 0, 2, 0});

    // A shape that follows no joint keeps its placement; its scale is reset.
    expectMatrix(rig.shape(2).mMatrix, keep);
    expectQuat(rig.shape(2).mScale, {1, 1, 1, 0});
    expectQuat(rig.shape(2).mTargetQuat, {0, 0, 0, 1});
}

// A joint the model lacks and a joint scaled flat both leave the shape where it stands this frame.
TEST(ChainShapeMotionTest, AShapeWithoutAJointOrWithAZeroRowHoldsStill) {
    struct Case {
        const char* name;
        u16 joint;
        Matrix44 world;
    } const cases[] = {
        {"a joint the model lacks", 9, identityMatrix()},
        {"a zero row", 1, rows(v3(1, 0, 0), v3(0, 0, 0), v3(0, 0, 1), v3(3, 3, 3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeMotionRig rig({model_fixtures::ccmSphere(c.joint, {0, 0, 0}, 1)});
        rig.records[0].mJointNoA = c.joint;
        rig.joint(1).mWmat = c.world;
        ChainColShapeWork& s = rig.shape(0);
        s.mFlags = ChainColRecord::kFlagFollowJoint;
        const Matrix44 last = rows(v3(0, 1, 0), v3(-1, 0, 0), v3(0, 0, 1), v3(5, 5, 5));
        s.mTargetMatrix = last;
        s.mTargetQuat = {0, 0, kRootHalf, kRootHalf};
        s.mTargetTrans = s.mTrans = p4(5, 5, 5);
        s.mScale = {1, 1, 1, 0};
        rig.unit.mCP.mSolve = 4;
        rig.unit.updateColShapeTargets();
        expectMatrix(s.mTargetMatrix, last);
        expectQuat(s.mTargetQuat, {0, 0, kRootHalf, kRootHalf});
        expectQuat(s.mTargetTrans, {5, 5, 5, 0});
        expectQuat(s.mTransStep, {0, 0, 0, 0});
        EXPECT_EQ(s.mBlendStep, 0.25f);
    }
}

TEST(ChainShapeMotionTest, NothingMovesWithoutACollisionModelOrWithTheShapesOff) {
    ShapeMotionRig rig({model_fixtures::ccmSphere(1, {0, 0, 0}, 1)});
    rig.joint(1).mWmat = rows(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(4, 0, 0));
    ChainColShapeWork& s = rig.shape(0);
    for (int off = 0; off < 3; ++off) {
        SCOPED_TRACE(off);
        rig.unit.mpColModel = off == 0 ? nullptr : &rig.built->unit;
        rig.unit.mStaticColEnable = off == 1 ? 0 : 1;
        rig.unit.mForcedInvalid = off == 2 ? 1 : 0;
        s.mStartTrans = p4(1, 0, 0);
        s.mTrans = p4(9, 9, 9);
        s.mTransStep = p4(1, 1, 1);
        rig.unit.beginColShapeSteps();
        if (off == 2) {
            // Forced invalid stops only the rewind.
            expectVector(s.mTrans, v3(9, 9, 9));
            rig.unit.stepColShapes();
            expectVector(s.mTrans, v3(10, 10, 10));
            continue;
        }
        rig.unit.updateColShapeTargets();
        rig.unit.stepColShapes();
        expectVector(s.mTrans, v3(9, 9, 9));
        expectVector(s.mTargetTrans, v3(0, 0, 0));
    }
}

// A shape 90 degrees about z and 4 along x away from its start, stepped by the shared kernels.
ChainColShapeWork movingShape(const Vector4& startQuat, const Vector4& targetQuat, u32 solve) {
    ChainColShapeWork s;
    s.mFlags = ChainColRecord::kFlagFollowJoint;
    s.mStartQuat = s.mQuat = startQuat;
    s.mTargetQuat = targetQuat;
    s.mStartTrans = s.mTrans = p4(0, 0, 0);
    s.mTargetTrans = p4(4, 0, 0);
    s.mTransStep = p4(4.0f / static_cast<f32>(solve), 0, 0);
    s.mBlendStep = 1.0f / static_cast<f32>(solve);
    return s;
}

TEST(ChainShapeMotionTest, StepsInterpolateFromTheStartAlongTheShortArc) {
    const Vector4 identity{0, 0, 0, 1};
    const Vector4 quarterZ{0, 0, kRootHalf, kRootHalf};
    const f32 c8 = 0.70710678f; // cos 45
    struct Case {
        const char* name;
        Vector4 start, target;
        u32 solve, steps;
        Matrix44 expected;
        f32 blend;
    } const cases[] = {
        {"one solve step reaches the target", identity, quarterZ, 1, 1,
         rows(v3(0, 1, 0), v3(-1, 0, 0), v3(0, 0, 1), v3(4, 0, 0)), 1.0f},
        // c = 1: weights 1 - t and t, the rotation stays.
        {"an unchanged rotation", quarterZ, quarterZ, 4, 1,
         rows(v3(0, 1, 0), v3(-1, 0, 0), v3(0, 0, 1), v3(1, 0, 0)), 0.25f},
        // The target's negative is the same quarter turn: half way is 45 degrees, not -135.
        {"opposite hemispheres",
         identity,
         {0, 0, -kRootHalf, -kRootHalf},
         2,
         1,
         rows(v3(c8, c8, 0), v3(-c8, c8, 0), v3(0, 0, 1), v3(2, 0, 0)),
         0.5f},
        {"the last of two steps", identity, quarterZ, 2, 2,
         rows(v3(0, 1, 0), v3(-1, 0, 0), v3(0, 0, 1), v3(4, 0, 0)), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainColShapeWork shapes[2] = {movingShape(c.start, c.target, c.solve),
                                       movingShape(c.start, c.target, c.solve)};
        shapes[1].mFlags = 0;
        const Matrix44 untouched = shapes[1].mMatrix;
        for (u32 k = 0; k < c.steps; ++k)
            chainStepColShapes(shapes, 2);
        expectMatrix(shapes[0].mMatrix, c.expected);
        EXPECT_NEAR(shapes[0].mBlend, c.blend, 1e-6f);
        expectMatrix(shapes[1].mMatrix, untouched);
        expectVector(shapes[1].mTrans, v3(0, 0, 0));
    }
}

TEST(ChainShapeMotionTest, TheRewindPutsEveryFollowingShapeBackAtItsStart) {
    ChainColShapeWork shapes[2] = {movingShape({0, 0, 0, 1}, {0, 0, kRootHalf, kRootHalf}, 2),
                                   movingShape({0, 0, 0, 1}, {0, 0, kRootHalf, kRootHalf}, 2)};
    shapes[1].mFlags = 0;
    for (ChainColShapeWork& s : shapes) {
        s.mStartTrans = p4(1, 2, 3);
        s.mTrans = p4(7, 7, 7);
        s.mQuat = {1, 0, 0, 0};
        s.mBlend = 0.5f;
    }
    chainBeginColShapeSteps(shapes, 2);
    expectVector(shapes[0].mTrans, v3(1, 2, 3));
    EXPECT_EQ(shapes[0].mTrans.w, 0.0f);
    expectQuat(shapes[0].mQuat, {0, 0, 0, 1});
    EXPECT_EQ(shapes[0].mBlend, 0.0f);
    expectVector(shapes[1].mTrans, v3(7, 7, 7));
    EXPECT_EQ(shapes[1].mBlend, 0.5f);
    // Replayed after the rewind: the same placement as the first time.
    chainStepColShapes(shapes, 1);
    expectVector(shapes[0].mTrans, v3(3, 2, 3));
}

// ---- shape collision ----

// A collider sphere of radius 1 at `centre`.
struct ColliderBall {
    explicit ColliderBall(const Vector3& centre, f32 r = 1.0f) {
        sphere.mSphere = {{centre.x, centre.y, centre.z}, r};
    }
    DvGeomSphere sphere;
};

// A unit sphere node at the origin against a sphere at (1.5, 0, 0): 0.5 deep, normal +x.
TEST(ChainShapeCollisionTest, ASphereNodeIsPushedOutAndItsForceBrakedAlongTheContact) {
    struct Case {
        const char* name;
        Vector3 ball;
        Vector3 force;
        f32 friction;
        bool fixed;
        Vector3 pos, velocity, forceAfter;
    } const cases[] = {
        {"pushed, the tangential force braked by half", v3(1.5f, 0, 0), v3(2, 3, 0), 0.5f, false,
         v3(-0.5f, 0, 0), v3(-0.5f, 1, 0), v3(2, 1.5f, 0)},
        {"touching: no push, the friction still", v3(2, 0, 0), v3(2, 3, 0), 0.5f, false, v3(0, 0, 0),
         v3(0, 1, 0), v3(2, 1.5f, 0)},
        {"a force away from the shape", v3(1.5f, 0, 0), v3(-2, 3, 0), 0.5f, false, v3(-0.5f, 0, 0),
         v3(-0.5f, 1, 0), v3(-2, 3, 0)},
        {"no friction", v3(1.5f, 0, 0), v3(2, 3, 0), 0.0f, false, v3(-0.5f, 0, 0), v3(-0.5f, 1, 0),
         v3(2, 3, 0)},
        {"negative friction", v3(1.5f, 0, 0), v3(2, 3, 0), -1.0f, false, v3(-0.5f, 0, 0), v3(-0.5f, 1, 0),
         v3(2, 3, 0)},
        {"a fixed node", v3(1.5f, 0, 0), v3(2, 3, 0), 0.5f, true, v3(0, 0, 0), v3(0, 1, 0), v3(2, 3, 0)},
        {"no contact", v3(2.5f, 0, 0), v3(2, 3, 0), 0.5f, false, v3(0, 0, 0), v3(0, 1, 0), v3(2, 3, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelChain chain(1);
        chain.place(0, v3(0, 0, 0), 1.0f, v3(0, 1, 0), c.force, c.friction);
        chain.nodes[0].mFlags = c.fixed ? ChainNode::kFlagFixed : 0;
        ColliderBall ball(c.ball);
        DvGeometry* hits[] = {&ball.sphere};
        ChainKernelContext ctx = chain.context();
        ctx.colliders = hits;
        ctx.colliderNum = 1;
        chainCollideColliders(ctx);
        expectVector(chain.work[0].mPos, c.pos);
        EXPECT_EQ(chain.work[0].mPos.w, 0.0f);
        expectVector(chain.work[0].mVelocity, c.velocity);
        expectVector(chain.work[0].mForce, c.forceAfter);
    }
}

// Two contacts of one sphere: the second push starts again from where the node stood, and the
// velocity takes the net move.
TEST(ChainShapeCollisionTest, EveryPushOfOneVolumeStartsFromTheNodesStart) {
    KernelChain chain(1);
    chain.place(0, v3(0, 0, 0), 1.0f);
    ColliderBall right(v3(1.5f, 0, 0)), up(v3(0, 1.75f, 0));
    DvGeometry* hits[] = {&right.sphere, &up.sphere};
    ChainKernelContext ctx = chain.context();
    ctx.colliders = hits;
    ctx.colliderNum = 2;
    chainCollideColliders(ctx);
    expectVector(chain.work[0].mPos, v3(0, -0.25f, 0));
    expectVector(chain.work[0].mVelocity, v3(0, -0.25f, 0));

    // Nothing reported: nothing done.
    ctx.colliderNum = 0;
    chain.place(0, v3(0, 0, 0), 1.0f);
    chainCollideColliders(ctx);
    expectVector(chain.work[0].mPos, v3(0, 0, 0));
}

TEST(ChainShapeCollisionTest, ColliderKindsOtherThanSphereCapsuleAndBoxesAreIgnored) {
    KernelChain chain(1);
    chain.place(0, v3(0, 0, 0), 1.0f);
    DvGeomCapsule capsule;
    capsule.mCapsule = {v3(-1, 1.5f, 0), v3(1, 1.5f, 0), 1.0f};
    DvGeomAABB box;
    box.mAABB = {v3(-1, -1, 0.5f), v3(1, 1, 3)};
    DvGeomOBB obb;
    obb.mOBB.coord = rows(v3(0, 1, 0), v3(-1, 0, 0), v3(0, 0, 1), v3(0, 0, -2.25f));
    obb.mOBB.extent = v3(1, 1, 1.5f);
    DvGeomAABB4 other;
    other.mAABB4 = {};
    struct Case {
        const char* name;
        DvGeometry* shape;
        Vector3 pos;
    } const cases[] = {
        {"capsule", &capsule, v3(0, -0.5f, 0)},
        {"box", &box, v3(0, 0, -0.5f)},
        {"oriented box", &obb, v3(0, 0, 0.25f)},
        {"four boxes", &other, v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chain.place(0, v3(0, 0, 0), 1.0f);
        DvGeometry* hits[] = {c.shape};
        ChainKernelContext ctx = chain.context();
        ctx.colliders = hits;
        ctx.colliderNum = 1;
        chainCollideColliders(ctx);
        expectVector(chain.work[0].mPos, c.pos, 1e-4f);
    }
}

// Nodes 0 at the origin and 1 at (4, 0, 0), radius 0.5, linked to each other as capsules; a ball
// of radius 1 at (4, 0.5, 0) is 1 deep at whichever end the capsule is tested from.
TEST(ChainShapeCollisionTest, ACapsuleLinkIsTestedFromItsEndWithTheLargerJointNumber) {
    struct Case {
        const char* name;
        s32 joint0, joint1;
        Vector3 pos0, pos1, velocity0, velocity1;
    } const cases[] = {
        {"node 1 deeper", 5, 7, v3(0, 0, 0), v3(4, -1, 0), v3(0, -1, 0), v3(0, -1, 0)},
        {"node 0 deeper", 9, 7, v3(0, -1, 0), v3(4, 0, 0), v3(0, -1, 0), v3(0, -1, 0)},
        // Both ends: node 0 first, then node 1 against the link as node 0 left it.
        {"the same joint number", 7, 7, v3(0, -1, 0), v3(4, -1, 0), v3(0, -2, 0), v3(0, -2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelChain chain(2);
        chain.place(0, v3(0, 0, 0), 0.5f, {}, v3(0, 2, 1), 0.5f);
        chain.place(1, v3(4, 0, 0), 0.5f, {}, v3(0, 2, 1), 0.5f);
        chain.work[0].mJointNo = c.joint0;
        chain.work[1].mJointNo = c.joint1;
        chain.link(0, {1});
        chain.link(1, {0});
        ColliderBall ball(v3(4, 0.5f, 0));
        DvGeometry* hits[] = {&ball.sphere};
        ChainKernelContext ctx = chain.context();
        ctx.colliders = hits;
        ctx.colliderNum = 1;
        chainCollideColliders(ctx);
        expectVector(chain.work[0].mPos, c.pos0);
        expectVector(chain.work[1].mPos, c.pos1);
        expectVector(chain.work[0].mVelocity, c.velocity0);
        expectVector(chain.work[1].mVelocity, c.velocity1);
        // Each contact brakes the z part of the force at both ends by half.
        const f32 z = c.joint0 == c.joint1 ? 0.25f : 0.5f;
        expectVector(chain.work[0].mForce, v3(0, 2, z));
        expectVector(chain.work[1].mForce, v3(0, 2, z));
    }

    // A capsule node without links meets nothing.
    KernelChain lone(1);
    lone.place(0, v3(4, 0, 0), 0.5f);
    lone.nodes[0].mColKind = ChainNode::kColCapsules;
    ColliderBall ball(v3(4, 0.5f, 0));
    DvGeometry* hits[] = {&ball.sphere};
    ChainKernelContext ctx = lone.context();
    ctx.colliders = hits;
    ctx.colliderNum = 1;
    chainCollideColliders(ctx);
    expectVector(lone.work[0].mPos, v3(4, 0, 0));
}

// The collision model's shapes at their placement: the matrix carries points, the scale enters as
// the table of each kind and node volume gives it.
TEST(ChainShapeCollisionTest, CollisionModelShapesArePlacedByTheirMatrixAndScale) {
    DvGeomSphere sphere;
    sphere.mSphere = {{0.5f, 0, 0}, 1.0f};
    DvGeomCapsule capsule;
    capsule.mCapsule = {v3(0, 1.25f, 0), v3(4, 1.25f, 0), 0.5f};
    DvGeomAABB cube;
    cube.mAABB = {v3(-1, -1, -1), v3(1, 1, 1)};
    DvGeomAABB bar;
    bar.mAABB = {v3(0, -1, -1), v3(2, 1, 1)};
    const Matrix44 quarterZ = rows(v3(0, 1, 0), v3(-1, 0, 0), v3(0, 0, 1), v3(0, 0, 0));
    struct Case {
        const char* name;
        u32 kind;
        DvGeometry* geometry;
        Matrix44 matrix;
        Vector4 scale;
        bool capsuleNode;
        Vector3 node;
        Vector3 expected; // where the node (node 1 for a capsule) ends
    } const cases[] = {
        // Centre (0.5, 0, 0) carried to (1.5, 0, 0); the radius is not scaled for a sphere node.
        {"sphere",
         0,
         &sphere,
         rows(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(1, 0, 0)),
         {2, 2, 2, 0},
         false,
         v3(0, 0, 0),
         v3(-0.5f, 0, 0)},
        // The radius doubles against a capsule: 1.5 reaches the link 1.25 away.
        {"capsule against a capsule node",
         1,
         &capsule,
         identityMatrix(),
         {1, 2, 1, 0},
         true,
         v3(4, 0, 0),
         v3(4, -0.25f, 0)},
        {"capsule unscaled against a sphere node",
         1,
         &capsule,
         identityMatrix(),
         {1, 2, 1, 0},
         false,
         v3(4, 0, 0),
         v3(4, -0.25f, 0)},
        // Corners scaled by 0.5, then moved by (2, 0, 0): x from 1.5; a unit node at 0.8 is 0.3 deep.
        {"box against a sphere node",
         2,
         &cube,
         rows(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(2, 0, 0)),
         {0.5f, 0.5f, 0.5f, 0},
         false,
         v3(0.8f, 0, 0),
         v3(0.5f, 0, 0)},
        // The rotated box's centre (1, 0, 0) turned onto (0, 1, 0): y from 0 to 2.
        {"rotated box", 3, &bar, quarterZ, {1, 1, 1, 0}, false, v3(0, 2.5f, 0), v3(0, 3, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelChain chain(2);
        chain.place(0, c.capsuleNode ? v3(0, 0, 0) : v3(50, 50, 50), 0.5f);
        chain.place(1, c.node, c.capsuleNode ? 0.5f : 1.0f);
        chain.nodes[0].mFlags = ChainNode::kFlagFixed;
        if (c.capsuleNode)
            chain.link(1, {0});
        ChainColShapeWork shape;
        shape.mKind = c.kind;
        shape.mMatrix = c.matrix;
        shape.mScale = c.scale;
        shape.mpShape = c.geometry;
        ChainKernelContext ctx = chain.context();
        ctx.shapes = &shape;
        ctx.shapeNum = 1;
        chainCollideColModel(ctx);
        expectVector(chain.work[1].mPos, c.expected, 1e-4f);
    }
}

TEST(ChainShapeCollisionTest, BoxesScaleDifferentlyForCapsuleNodes) {
    // A cube of half size 1 moved by (2, 0, 0) and scaled by 0.5 afterwards: x from 0.5 to 1.5.
    DvGeomAABB cube;
    cube.mAABB = {v3(-1, -1, -1), v3(1, 1, 1)};
    KernelChain chain(2);
    chain.place(0, v3(0, 3, 0), 0.25f);
    chain.place(1, v3(0, -3, 0), 0.25f);
    chain.nodes[0].mFlags = ChainNode::kFlagFixed;
    chain.link(1, {0});
    ChainColShapeWork shape;
    shape.mKind = ChainColRecord::kKindBox;
    shape.mMatrix = rows(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(2, 0, 0));
    shape.mScale = {0.5f, 0.5f, 0.5f, 0};
    shape.mpShape = &cube;
    ChainKernelContext ctx = chain.context();
    ctx.shapes = &shape;
    ctx.shapeNum = 1;
    chainCollideColModel(ctx);
    // The link along x = 0 with radius 0.25 stops short of x = 0.5.
    expectVector(chain.work[1].mPos, v3(0, -3, 0));
    // Along x = 0.6 it is 0.35 deep through the face x = 0.5 (scaled after the move the box would
    // start at 1.5 and be missed).
    chain.place(1, v3(0.6f, -3, 0), 0.25f);
    chain.work[0].mPos = p4(0.6f, 3, 0);
    chainCollideColModel(ctx);
    expectVector(chain.work[1].mPos, v3(0.25f, -3, 0), 1e-4f);
}

TEST(ChainShapeCollisionTest, TheHitCodeIsTheShapeRecordsOrTheFixedOne) {
    DvGeomSphere far, near;
    far.mSphere = {{20, 0, 0}, 1.0f};
    near.mSphere = {{1.5f, 0, 0}, 1.0f};
    ChainColShapeWork shapes[2];
    shapes[0].mKind = shapes[1].mKind = ChainColRecord::kKindSphere;
    shapes[0].mpShape = &far;
    shapes[1].mpShape = &near;
    ChainColRecord records[2] = {model_fixtures::ccmSphere(1, {}, 1, 0x11),
                                 model_fixtures::ccmSphere(1, {}, 1, 0x22)};
    const ChainColRecord fixed = model_fixtures::ccmSphere(1, {}, 1, 0x99);
    struct Case {
        const char* name;
        const ChainColRecord* fixedRecord;
        u32 expected;
    } const cases[] = {{"the shape hit", nullptr, 0x22u}, {"the job's one record", &fixed, 0x99u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelChain chain(1);
        chain.place(0, v3(0, 0, 0), 1.0f);
        u32 code = 0;
        ChainKernelContext ctx = chain.context();
        ctx.shapes = shapes;
        ctx.shapeNum = 2;
        ctx.colRecords = records;
        ctx.fixedHitRecord = c.fixedRecord;
        ctx.hitCode = &code;
        chainCollideColModel(ctx);
        EXPECT_EQ(code, c.expected);
        expectVector(chain.work[0].mPos, v3(-0.5f, 0, 0));
    }
}

// Another collider's shape has no record of its own: a hit marks the code, a miss leaves it.
TEST(ChainShapeCollisionTest, AColliderHitMarksTheHitCode) {
    struct Case {
        const char* name;
        Vector3 ball;
        u32 expected;
    } const cases[] = {{"hit", v3(1.5f, 0, 0), 0xBADFACEu}, {"miss", v3(2.5f, 0, 0), 0x22u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelChain chain(1);
        chain.place(0, v3(0, 0, 0), 1.0f);
        ColliderBall ball(c.ball);
        DvGeometry* hits[] = {&ball.sphere};
        u32 code = 0x22u;
        ChainKernelContext ctx = chain.context();
        ctx.colliders = hits;
        ctx.colliderNum = 1;
        ctx.hitCode = &code;
        chainCollideColliders(ctx);
        EXPECT_EQ(code, c.expected);
    }
}

// The job's copies are read in place of the shapes' own geometry, and a geometry that is missing
// or not of the shape's kind is never read as one.
TEST(ChainShapeCollisionTest, TheGeometryIsTakenFromTheCopiesWhenGivenAndMustMatchTheKind) {
    DvGeomSphere own, copy;
    own.mSphere = {{1.5f, 0, 0}, 1.0f};
    copy.mSphere = {{0, 1.5f, 0}, 1.0f};
    DvGeomAABB wrongKind;
    wrongKind.mAABB = {v3(-1, -1, -1), v3(1, 1, 1)};
    struct Case {
        const char* name;
        DvGeometry* own;
        DvGeometry* copy;
        bool useCopies;
        Vector3 expected;
    } const cases[] = {
        {"own geometry", &own, nullptr, false, v3(-0.5f, 0, 0)},
        {"the copies", &own, &copy, true, v3(0, -0.5f, 0)},
        {"a box for a sphere", &wrongKind, nullptr, false, v3(0, 0, 0)},
        {"no geometry", nullptr, nullptr, false, v3(0, 0, 0)},
        {"a missing copy", &own, nullptr, true, v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelChain chain(1);
        chain.place(0, v3(0, 0, 0), 1.0f);
        ChainColShapeWork shape;
        shape.mKind = ChainColRecord::kKindSphere;
        shape.mpShape = c.own;
        DvGeometry* copies[] = {c.copy};
        ChainKernelContext ctx = chain.context();
        ctx.shapes = &shape;
        ctx.shapeNum = 1;
        if (c.useCopies)
            ctx.shapeGeometry = copies;
        chainCollideColModel(ctx);
        expectVector(chain.work[0].mPos, c.expected);
    }
}

} // namespace chain_shape_test
