/*
 * Checks how a soft body turns collision shapes into texels, by running lateMove on a prepared
 * unit and reading the textures back as floats. Contacts queued in mColliderHit are moved into the
 * reference joint's space and sorted into sphere, capsule and box textures, with a count for each
 * kind. Static floor triangles come from the collision system near the body's box or its drawn
 * primitives' boxes. Textures come in pairs, and mFrameParity names the one the last lateMove
 * wrote, so the number of lateMove calls decides which to read. One test takes the whole path:
 * move, the collider's pass, then lateMove.
 */
#include "engine/collision/collider.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/static_bodies.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/softbody/tests/soft_body_test_support.h"
#include "tests/fixtures/collision/static_body_scene.h"
#include "tests/fixtures/model/leg_slope_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace soft_body_test {
namespace {

// The packing as the shaders read it, in doubles: exact for every sum below 2^24.
f64 packedReference(f64 x, f64 y, f64 z) {
    // Y fills the middle byte, x the low byte and z the seven bits above them. An x of 0.25 gives
    // 1.25 * 0.5 * 255 = 159.375, which floors to 159.
    return std::floor((y + 1.0) * 0.5 * 255.0) * 256.0 + std::floor((x + 1.0) * 0.5 * 255.0) +
           std::floor((z + 1.0) * 0.5 * 127.0) * 65536.0;
}

TEST(SoftBodyPackTest, PacksEightEightAndSevenBitsIntoOneFloat) {
    const struct {
        Vector3 v;
        f32 expected;
    } cases[] = {
        {{1.0f, 1.0f, 1.0f, 0.0f}, 8388607.0f},
        {{-1.0f, -1.0f, -1.0f, 0.0f}, 0.0f},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 127.0f * 256.0f + 127.0f + 63.0f * 65536.0f},
        {{1.0f, -1.0f, 0.0f, 0.0f}, 255.0f + 63.0f * 65536.0f},
        {{-1.0f, 1.0f, -1.0f, 0.0f}, 255.0f * 256.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uSimSoftBody::packUnitVector(&c.v), c.expected) << c.v.x << " " << c.v.y << " " << c.v.z;
    // For these inputs each scaled component lies more than 0.1 from a whole number, for example
    // 12.75 for x = -0.9, so the rounding of single precision cannot push a floor to the
    // neighbouring value.
    for (const f32 x : {-0.9f, -0.3f, 0.25f, 0.7f})
        for (const f32 z : {-0.6f, 0.1f, 0.95f}) {
            const Vector3 v{x, -x * 0.5f, z, 0.0f};
            EXPECT_EQ(static_cast<f64>(uSimSoftBody::packUnitVector(&v)), packedReference(x, -x * 0.5f, z));
        }
}

// A unit set up and stepped, its target's reference joint (number 11, index 1) at (0, 10, 0).
class SoftBodyGatherTest : public SoftBodyTest {
protected:
    // Sets the state directly instead of running a simulation. Translation sits in row 3 of the
    // matrix, so going into the joint's space takes 10 off a world y: (3, 14, 5) becomes (3, 4,
    // 5).
    void SetUp() override {
        SoftBodyTest::SetUp();
        setUp({2});
        mUnit->mEnableVTF = true;
        mUnit->mSimState = 1;
        mUnit->mStepNum = 1;
        mUnit->BaseJointNo = 11;
        mUnit->mColliderCollision = true;
        target().mpJoint[1].mWmat = identityMatrix();
        target().mpJoint[1].mWmat.m[3][1] = 10.0f;
    }

    // The fixture owns the shapes, since mColliderHit stores bare pointers. Holding them by
    // unique_ptr keeps their addresses fixed when the vector grows, so shapes queued earlier stay
    // valid.
    template <class Shape> Shape* shape() {
        mShapes.push_back(std::make_unique<Shape>());
        return static_cast<Shape*>(mShapes.back().get());
    }
    // Stands in for the collider's pass. The list outlives lateMove, so a test that calls it twice
    // presents the same contacts again; move is what empties it. No bound is checked here, and the
    // largest test queues 18 entries.
    void hit(DvGeometry* geometry) { mUnit->mColliderHit[mUnit->mColliderHitNum++] = geometry; }
    DvGeomSphere* sphere(f32 x, f32 y, f32 z, f32 r) {
        DvGeomSphere* s = shape<DvGeomSphere>();
        s->mSphere.pos = {x, y, z};
        s->mSphere.r = r;
        return s;
    }
    // 256 floats are 64 texels of four, so texel n starts at index n * 4.
    static std::vector<f32> floats(nDraw::Texture* texture) { return textureFloats(texture, 256); }

    std::vector<std::unique_ptr<DvGeometry>> mShapes;
};

// Position and radius differ for each sphere, so a wrong order or a repeated entry would show up
// as well as a wrong count.
TEST_F(SoftBodyGatherTest, NineSpheresWriteEightInTheReferenceJointsSpace) {
    for (u32 i = 0; i < 9; ++i)
        hit(sphere(static_cast<f32>(i), 10.0f + static_cast<f32>(i), 0.0f, 0.5f + static_cast<f32>(i)));
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mFrameParity, 0u);
    EXPECT_EQ(mUnit->mColSphereNum, 8u);
    const std::vector<f32> texels = floats(mUnit->mpTexColSphere[0]);
    ASSERT_EQ(texels.size(), 256u);
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texels[i * 4 + 0], static_cast<f32>(i));
        EXPECT_EQ(texels[i * 4 + 1], static_cast<f32>(i)) << "10 below, where the joint is";
        EXPECT_EQ(texels[i * 4 + 2], 0.0f);
        EXPECT_EQ(texels[i * 4 + 3], 0.5f + static_cast<f32>(i));
    }
    // Eight spheres of four floats end at index 31. A ninth would have put its x of 8 at index 32.
    for (u32 k = 32; k < 256; ++k)
        EXPECT_EQ(texels[k], 0.0f) << k;
    EXPECT_EQ(mUnit->mColBoxNum, 0u);
    EXPECT_EQ(mUnit->mColCapsuleNum, 0u);
}

// Capsules and boxes are queued alternately to show that the limit of eight counts per kind. One
// limit shared by both would have stopped at four of each.
TEST_F(SoftBodyGatherTest, EachKindKeepsItsFirstEight) {
    for (u32 i = 0; i < 9; ++i) {
        DvGeomCapsule* capsule = shape<DvGeomCapsule>();
        capsule->mCapsule = {{static_cast<f32>(i), 10, 0, 0}, {static_cast<f32>(i), 11, 0, 0}, 1.0f};
        hit(capsule);
        DvGeomOBB* obb = shape<DvGeomOBB>();
        obb->mOBB.coord = identityMatrix();
        obb->mOBB.extent = {static_cast<f32>(i), 1, 1, 0};
        hit(obb);
    }
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mColCapsuleNum, 8u);
    EXPECT_EQ(mUnit->mColBoxNum, 8u);
    const std::vector<f32> capsules = floats(mUnit->mpTexColCapsule[0]);
    const std::vector<f32> boxes = floats(mUnit->mpTexColBox[0]);
    // A capsule takes two texels, so the eighth starts at 7 * 8 = 56. A box takes three, and the
    // extent is the third float of each, which puts the eighth box's first extent at 7 * 12 + 2 =
    // 86.
    EXPECT_EQ(capsules[7 * 8], 7.0f) << "the eighth capsule's start";
    EXPECT_EQ(boxes[7 * 12 + 2], 7.0f) << "the eighth box's first extent";
}

TEST_F(SoftBodyGatherTest, ConsecutiveFramesWriteTheOtherTextureOfEachPair) {
    DvGeomCapsule* capsule = shape<DvGeomCapsule>();
    capsule->mCapsule = {{0, 10, 0, 0}, {0, 12, 0, 0}, 1.0f};
    DvGeomAABB* box = shape<DvGeomAABB>();
    box->mAABB = {{-1, 9, -1, 0}, {1, 11, 1, 0}};
    hit(sphere(1, 10, 0, 1));
    hit(capsule);
    hit(box);
    mUnit->lateMove();
    // A texture that no frame has written yet reads as zeros, which is how the untouched half of
    // each pair is recognised.
    const std::vector<f32> empty(256, 0.0f);
    for (nDraw::Texture* const* pair : {mUnit->mpTexColSphere, mUnit->mpTexColCapsule, mUnit->mpTexColBox}) {
        EXPECT_NE(floats(pair[0]), empty);
        EXPECT_EQ(floats(pair[1]), empty);
    }
    // The next frame moves the sphere; its first texture keeps the frame before.
    static_cast<DvGeomSphere*>(mUnit->mColliderHit[0])->mSphere.pos.x = 5.0f;
    // The contact list still holds the same pointers, so the moved sphere is read afresh and its
    // new x of 5 goes to the second texture only.
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mFrameParity, 1u);
    EXPECT_EQ(floats(mUnit->mpTexColSphere[0])[0], 1.0f);
    EXPECT_EQ(floats(mUnit->mpTexColSphere[1])[0], 5.0f);
    EXPECT_NE(floats(mUnit->mpTexColCapsule[1]), empty);
    EXPECT_NE(floats(mUnit->mpTexColBox[1]), empty);
    // The third frame comes back to the first texture and overwrites the 1 kept there since the
    // first frame.
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mFrameParity, 0u);
    EXPECT_EQ(floats(mUnit->mpTexColSphere[0])[0], 5.0f);
}

// Eight floats per capsule: start, length, unit direction, radius. The swept one runs from (0, 10,
// 0) to (3, 14, 0), a difference of (3, 4, 0), so its length is 5 and its direction (0.6, 0.8, 0).
TEST_F(SoftBodyGatherTest, CapsulesCarryStartLengthDirectionAndRadius) {
    DvGeomCapsule* upright = shape<DvGeomCapsule>();
    upright->mCapsule = {{2, 10, 0, 0}, {2, 10, 4, 0}, 0.5f};
    // Start and end coincide, so there is no length to divide by; the direction has to come out as
    // zero rather than as NaN.
    DvGeomCapsule* point = shape<DvGeomCapsule>();
    point->mCapsule = {{1, 11, 1, 0}, {1, 11, 1, 0}, 2.0f};
    DvGeomLineSweptSphere* swept = shape<DvGeomLineSweptSphere>();
    swept->mCapsule = {{0, 10, 0, 0}, {3, 14, 0, 0}, 0.25f};
    hit(upright);
    hit(point);
    hit(swept);
    mUnit->lateMove();
    ASSERT_EQ(mUnit->mColCapsuleNum, 3u);
    const std::vector<f32> t = floats(mUnit->mpTexColCapsule[0]);
    const std::vector<f32> expected = {
        2, 0, 0, 4, 0,    0,    1, 0.5f,  // along +z
        1, 1, 1, 0, 0,    0,    0, 2.0f,  // the two points coincide: no direction
        0, 0, 0, 5, 0.6f, 0.8f, 0, 0.25f, // a line-swept sphere is read as a capsule
    };
    for (u32 k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(t[k], expected[k], 1e-6f) << k;
}

TEST_F(SoftBodyGatherTest, BoxesAreThreeSlabsOfPackedAxisOffsetAndExtent) {
    // The reference joint turned a quarter about z as well: world x is its -y.
    Matrix44& r = target().mpJoint[1].mWmat;
    // Row 0 is now world +y and row 1 world -x. The turn makes the test notice axes written in
    // world space, which an unrotated joint would let through.
    r.m[0][0] = 0.0f, r.m[0][1] = 1.0f;
    r.m[1][0] = -1.0f, r.m[1][1] = 0.0f;
    DvGeomAABB* aabb = shape<DvGeomAABB>();
    // Corners (-1, 8, -3) and (3, 12, 3) give the centre (1, 10, 0) and the half sizes (2, 2, 3)
    // expected below.
    aabb->mAABB = {{-1, 8, -3, 0}, {3, 12, 3, 0}};
    DvGeomOBB* obb = shape<DvGeomOBB>();
    obb->mOBB.coord = identityMatrix();
    obb->mOBB.coord.m[3][0] = 2.0f, obb->mOBB.coord.m[3][1] = 10.0f;
    obb->mOBB.extent = {0.5f, 1.5f, 2.5f, 0.0f};
    hit(aabb);
    hit(obb);
    mUnit->lateMove();
    ASSERT_EQ(mUnit->mColBoxNum, 2u);
    Matrix44 q;
    ASSERT_TRUE(invert(r, q));
    const std::vector<f32> t = floats(mUnit->mpTexColBox[0]);
    struct Box {
        Vector3 centre; // world
        Vector3 axes[3];
        f32 half[3];
    } const boxes[] = {
        {{1, 10, 0, 0}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, {2, 2, 3}},
        {{2, 10, 0, 0}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, {0.5f, 1.5f, 2.5f}},
    };
    for (u32 b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        // The centre is a point and takes the translation, while the axes are directions and must
        // not. World (1, 10, 0) becomes (0, -1, 0) in the joint's space.
        const Vector3 c = rowTimes(boxes[b].centre, q, true);
        for (u32 k = 0; k < 3; ++k) {
            const Vector3 axis = rowTimes(boxes[b].axes[k], q, false);
            const f32* texel = &t[(b * 3 + k) * 4];
            // Exact equality works because a quarter turn leaves components of exactly 0, 1 or -1.
            // The floor is sensitive near 1: 0.999 would already pack to 254 instead of 255.
            EXPECT_EQ(texel[0], uSimSoftBody::packUnitVector(&axis)) << k;
            // The offset makes dot(axis, p) + offset zero at the box's centre, so a point is
            // inside a slab while the absolute value stays within the extent. For the first box's
            // first axis, (0, -1, 0), it is -1.
            EXPECT_NEAR(texel[1], -(axis.x * c.x + axis.y * c.y + axis.z * c.z), 1e-5f) << k;
            EXPECT_EQ(texel[2], boxes[b].half[k]) << k;
            EXPECT_EQ(texel[3], 0.0f);
        }
    }
    // World x lies along the joint's -y; packed that is x 127, y 0, z 63.
    EXPECT_EQ(t[0], 127.0f + 63.0f * 65536.0f);
}

TEST_F(SoftBodyGatherTest, AnUnknownKindIsASphereOfItsFirstFourWords) {
    DvGeomTriangle* triangle = shape<DvGeomTriangle>();
    triangle->mTriangle.p0 = {4.0f, 13.0f, 5.0f, 0.75f};
    // The second corner carries values that would stand out if anything beyond the first four
    // floats were read.
    triangle->mTriangle.p1 = {9.0f, 9.0f, 9.0f, 0.0f};
    hit(triangle);
    mUnit->lateMove();
    ASSERT_EQ(mUnit->mColSphereNum, 1u);
    const std::vector<f32> t = floats(mUnit->mpTexColSphere[0]);
    EXPECT_EQ(t[0], 4.0f);
    EXPECT_EQ(t[1], 3.0f);
    EXPECT_EQ(t[2], 5.0f);
    EXPECT_EQ(t[3], 0.75f);
}

TEST_F(SoftBodyGatherTest, ADegenerateReferenceLeavesTheWorldSpace) {
    // An all-zero matrix has no inverse, so positions are written as they are: y stays 4 instead
    // of becoming -6.
    target().mpJoint[1].mWmat = Matrix44{};
    hit(sphere(3, 4, 5, 1));
    mUnit->lateMove();
    const std::vector<f32> t = floats(mUnit->mpTexColSphere[0]);
    EXPECT_EQ(t[0], 3.0f);
    EXPECT_EQ(t[1], 4.0f);
    EXPECT_EQ(t[2], 5.0f);
}

TEST_F(SoftBodyGatherTest, WithoutTheColliderSwitchNoContactIsWritten) {
    mUnit->mColliderCollision = false;
    hit(sphere(3, 4, 5, 1));
    // A count left from an earlier frame has to be cleared even when gathering is off, or it would
    // announce spheres the texture does not hold.
    mUnit->mColSphereNum = 5;
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mColSphereNum, 0u);
    EXPECT_EQ(floats(mUnit->mpTexColSphere[0]), std::vector<f32>(256, 0.0f));
}

TEST_F(SoftBodyGatherTest, AKindWithoutTextureUploadsNothingAndCountsNone) {
    // The reference is given up before the pointer is cleared, since nothing could release the
    // texture afterwards.
    mUnit->mpTexColSphere[0]->release();
    mUnit->mpTexColSphere[0] = nullptr;
    hit(sphere(3, 4, 5, 1));
    DvGeomCapsule* capsule = shape<DvGeomCapsule>();
    hit(capsule);
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mColSphereNum, 0u);
    EXPECT_EQ(mUnit->mColCapsuleNum, 1u);
    // One skip for the sphere alone; the capsule has its texture and is still counted. The number
    // adds up over frames: it remains 1 after the next frame, which skips nothing.
    EXPECT_EQ(mUnit->mSkippedUploadNum, 1u);
    // The other frame has its texture.
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mColSphereNum, 1u);
    EXPECT_EQ(mUnit->mSkippedUploadNum, 1u);
}

// The request is raised on the frame that takes mApproxScrReady from 0 to 1, not on every frame
// with the switch on. Clearing the flag by hand shows that the second lateMove does not raise it
// again.
TEST_F(SoftBodyGatherTest, TheApproximateScreenTextureIsAskedForOnce) {
    mUnit->mColliderCollision = false;
    mUnit->mApproxScrCollision = true;
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mApproxScrReady, 1u);
    EXPECT_TRUE(mUnit->mApproxScrRequest);
    mUnit->mApproxScrRequest = false; // the frame builds it
    mUnit->lateMove();
    EXPECT_FALSE(mUnit->mApproxScrRequest);
    mUnit->mApproxScrCollision = false;
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mApproxScrReady, 0u);
    EXPECT_FALSE(mUnit->mApproxScrRequest);
}

// ---- static triangles

void floorUp(Vector3 out[3]) {
    // The winding sets the facing: edges (0, 0, 4) and (4, 0, 0) have the cross product (0, 16,
    // 0), which points up.
    out[0] = {0, 0, 0, 0};
    out[1] = {0, 0, 4, 0};
    out[2] = {4, 0, 0, 0};
}
// The same triangle with its last two corners swapped, which turns the normal to -y.
void floorDown(Vector3 out[3]) {
    out[0] = {0, 0, 0, 0};
    out[1] = {4, 0, 0, 0};
    out[2] = {0, 0, 4, 0};
}

// Upward floor triangles in a collision system of their own, which is sCollision::spInstance while
// it lives; the instance before comes back when it goes.
class FloorField {
public:
    explicit FloorField(const std::vector<std::array<f32, 2>>& corners) : mScene(upwardSquares(corners)) {}
    bool ready() const { return mScene.ready(); }

private:
    // Each x, z pair yields one right triangle with legs of 4, half of a square, wound like
    // floorUp. Being static, it can run in the constructor's initialiser before mScene exists.
    static std::vector<collision_fixtures::SoupTriangle>
    upwardSquares(const std::vector<std::array<f32, 2>>& corners) {
        std::vector<collision_fixtures::SoupTriangle> part;
        for (const auto& at : corners) {
            collision_fixtures::SoupTriangle t;
            t.v[0] = {at[0], 0, at[1], 0};
            t.v[1] = {at[0], 0, at[1] + 4, 0};
            t.v[2] = {at[0] + 4, 0, at[1], 0};
            part.push_back(t);
        }
        return part;
    }

    collision_fixtures::StaticBodyScene mScene;
};

class SoftBodyTriangleTest : public SoftBodyGatherTest {
protected:
    // Collider contacts are switched off so that only the search for static triangles is at work.
    void SetUp() override {
        SoftBodyGatherTest::SetUp();
        mUnit->mColliderCollision = false;
        mUnit->mScrCollision = true;
        // The body's box: (0, 0.5, 0) to (2, 1.5, 2), centre (1, 1, 1).
        target().mWorldObb = identityMatrix();
        target().mWorldObb.m[3][0] = 1.0f, target().mWorldObb.m[3][1] = 1.0f,
        target().mWorldObb.m[3][2] = 1.0f;
        target().mWorldObbExtent = {1.0f, 0.5f, 1.0f, 0.0f};
    }
    void TearDown() override {
        // The model points at the test's records only while it runs.
        rModel* model = target().mpModel;
        // The records are locals of the test bodies and are gone by now. Pointers and counts are
        // cleared together, so no count is left describing a null array.
        model->mpPrimitive = nullptr, model->mPrimitiveNum = 0;
        model->mpPrimitiveBounds = nullptr, model->mPrimitiveBoundsNum = 0;
    }
};

TEST_F(SoftBodyTriangleTest, OnlyATriangleFacingTheBodyCentreIsWritten) {
    const struct {
        const char* name;
        void (*corners)(Vector3 out[3]);
        u32 written;
    } cases[] = {{"facing up to the body", &floorUp, 1}, {"facing away", &floorDown, 0}};
    // The body's centre is (1, 1, 1). Against the upward normal it lies 1 in front of the floor's
    // plane, against the downward one 1 behind it, so the second triangle is dropped although it
    // is just as near.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_fixtures::LegSlopeGround ground(c.corners);
        ASSERT_TRUE(ground.ready());
        mUnit->lateMove();
        EXPECT_EQ(mUnit->mColTriangleNum, c.written);
        if (c.written == 0)
            continue;
        const std::vector<f32> t = floats(mUnit->mpTexColTriangle[mUnit->mFrameParity]);
        Vector3 corners[3];
        c.corners(corners);
        for (u32 v = 0; v < 3; ++v) {
            EXPECT_EQ(t[v * 4 + 0], corners[v].x) << v;
            EXPECT_EQ(t[v * 4 + 1], corners[v].y - 10.0f) << v;
            EXPECT_EQ(t[v * 4 + 2], corners[v].z) << v;
            EXPECT_EQ(t[v * 4 + 3], 0.0f);
        }
    }
}

TEST_F(SoftBodyTriangleTest, DrawnPrimitivesJointBoxesReplaceTheBodysBox) {
    model_fixtures::LegSlopeGround ground(&floorUp);
    ASSERT_TRUE(ground.ready());
    // The body's own box far above the floor: nothing near it.
    target().mWorldObb.m[3][1] = 50.0f;
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mColTriangleNum, 0u);

    // A drawn primitive whose joint box (about joint 0 at the origin) lies on the floor.
    ModPrimitive primitives[2];
    primitives[0].mFlags = 1;
    primitives[0].mPartsNo = 3;
    primitives[0].mFirstBounds = 0;
    primitives[0].mBoundsNum = 1;
    // Not drawn: its box, far away, is not merged.
    primitives[1].mFlags = 0;
    primitives[1].mFirstBounds = 1;
    primitives[1].mBoundsNum = 1;
    ModPrimitiveBounds bounds[2];
    // About joint 0 at (20, 40, 60): the box (0.5, 0.2, 0.5) to (1.5, 1, 1.5).
    bounds[0].mJointNo = 0;
    bounds[0].mMin[0] = -19.5f, bounds[0].mMin[1] = -39.8f, bounds[0].mMin[2] = -59.5f;
    bounds[0].mMax[0] = -18.5f, bounds[0].mMax[1] = -39.0f, bounds[0].mMax[2] = -58.5f;
    bounds[1].mJointNo = 255;
    bounds[1].mMin[1] = 500.0f, bounds[1].mMax[1] = 600.0f;
    rModel* model = target().mpModel;
    model->mpPrimitive = primitives, model->mPrimitiveNum = 2;
    model->mpPrimitiveBounds = bounds, model->mPrimitiveBoundsNum = 2;
    target().mpJoint[0].mWmat = identityMatrix();
    // If the scale were applied, the box's x range would become -19.5 * 3 + 20 = -38.5 to -35.5,
    // far from the floor, and the count would be 0.
    target().mpJoint[0].mWmat.m[0][0] = 3.0f; // its rotation and scale are not applied
    target().mpJoint[0].mWmat.m[3][0] = 20.0f;
    target().mpJoint[0].mWmat.m[3][1] = 40.0f;
    target().mpJoint[0].mWmat.m[3][2] = 60.0f;
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mColTriangleNum, 1u);

    // A hidden part's boxes are not taken either.
    target().setPartsVisible(3, false);
    // With no box left from the primitives, the body's own box at y 50 meets nothing either, so
    // the count is 0.
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mColTriangleNum, 0u);
    target().setPartsVisible(3, true);

    // A record range past the model's records is never read.
    primitives[0].mFirstBounds = 2;
    // The model has two records, so a range starting at index 2 lies wholly past the end and must
    // be skipped, not clamped onto an existing box.
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mColTriangleNum, 0u);
}

// The node that move registers meets a passive node of the collision system's collider; the
// contact reaches the sphere texture.
TEST_F(SoftBodyGatherTest, TheCollidersContactsReachTheSphereTexture) {
    model_fixtures::LegSlopeGround ground(&floorUp);
    ASSERT_TRUE(ground.ready());
    sCollision::Collider* collider = sCollision::spInstance->collider();
    ASSERT_NE(collider, nullptr);
    target().mWorldSphere = {0.0f, 10.0f, 0.0f, 1.0f};
    // Goes through the setter and not the bare field, because the test needs the collider node it
    // provides.
    mUnit->setColliderCollision(true);
    ASSERT_NE(mUnit->mpColliderNode, nullptr);
    // The contact list keeps the address of this shape, so it has to live until lateMove has read
    // it.
    DvGeomSphere ball;
    ball.mSphere.pos = {0.5f, 10.5f, 0.0f};
    ball.mSphere.r = 0.75f;
    DvGeomSphere far;
    far.mSphere.pos = {50.0f, 10.0f, 0.0f};
    far.mSphere.r = 0.5f;
    sCollision::Node near;
    near.addGeometry(&ball, false);
    sCollision::Node away;
    away.addGeometry(&far, false);
    mUnit->mColliderHitNum = 5; // what the frame before left
    // The order matters: move empties the old contacts and registers the unit's node, runPass
    // fills the list, and lateMove reads it.
    mUnit->move();
    EXPECT_EQ(mUnit->mColliderHitNum, 0u);
    collider->registerPassive(&near, 1);
    collider->registerPassive(&away, 1);
    collider->runPass();
    // The ball's centre is about 0.71 from the body's, within the radii's sum of 1.75. The other
    // sphere is 50 away against a sum of 1.5.
    ASSERT_EQ(mUnit->mColliderHitNum, 1u);
    EXPECT_EQ(mUnit->mColliderHit[0], &ball);
    mUnit->lateMove();
    ASSERT_EQ(mUnit->mColSphereNum, 1u);
    const std::vector<f32> t = floats(mUnit->mpTexColSphere[0]);
    EXPECT_EQ(t[0], 0.5f);
    EXPECT_EQ(t[1], 0.5f);
    EXPECT_EQ(t[3], 0.75f);
}

// A joint box read from the wrong component moves the query sphere by tens of units and widens it
// as much: the floor triangles placed around the right one would then be met too.
TEST_F(SoftBodyTriangleTest, TheJointBoxIsTakenAboutTheJointsPosition) {
    // The right box is centred on (1, 0.6, 1) with a half diagonal of about 0.81. It touches the
    // first triangle, while the nearest of the others is about 9 away.
    FloorField floor({{0, 0}, {14, 0}, {-12, 0}, {0, 14}, {0, -12}, {-12, -12}, {14, 14}});
    ASSERT_TRUE(floor.ready());
    // Lifts the body's own box clear of the floor, so a triangle can only be found through the
    // primitive's box.
    target().mWorldObb.m[3][1] = 50.0f;
    ModPrimitive primitive;
    primitive.mFlags = 1;
    primitive.mFirstBounds = 0;
    primitive.mBoundsNum = 1;
    ModPrimitiveBounds bounds;
    bounds.mJointNo = 0;
    // About joint 0 at (20, 40, 60): the box (0.5, 0.2, 0.5) to (1.5, 1, 1.5).
    bounds.mMin[0] = -19.5f, bounds.mMin[1] = -39.8f, bounds.mMin[2] = -59.5f;
    bounds.mMax[0] = -18.5f, bounds.mMax[1] = -39.0f, bounds.mMax[2] = -58.5f;
    rModel* model = target().mpModel;
    model->mpPrimitive = &primitive, model->mPrimitiveNum = 1;
    model->mpPrimitiveBounds = &bounds, model->mPrimitiveBoundsNum = 1;
    target().mpJoint[0].mWmat = identityMatrix();
    target().mpJoint[0].mWmat.m[3][0] = 20.0f;
    target().mpJoint[0].mWmat.m[3][1] = 40.0f;
    target().mpJoint[0].mWmat.m[3][2] = 60.0f;
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mColTriangleNum, 1u);
    const std::vector<f32> t = floats(mUnit->mpTexColTriangle[mUnit->mFrameParity]);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[4 * 2], 4.0f) << "the first floor's third corner";

    // Joint 255 is the model's own matrix.
    bounds.mJointNo = 255;
    target().mWmat = target().mpJoint[0].mWmat;
    // Joint 0 loses its position at the same time. Were it still used for 255, the box would land
    // near (-19, -39.4, -59) and meet no triangle.
    target().mpJoint[0].mWmat = identityMatrix();
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mColTriangleNum, 1u);
}

} // namespace
} // namespace soft_body_test
