/*
 * Checks how the ground adjustment stands a foot on whatever its cast hits. The cast runs from a
 * root point through the joint and a heel height beyond it. A hit moves the joint to a heel height
 * short of the hit on that line and can turn it to the ground's normal, while a miss leaves its
 * matrix alone. The cast is a callback with a context pointer, so the tests pass a scripted plane
 * that records the request and answers it. The last test goes through the model's own method with
 * no collision instance set.
 */
#include "engine/model/joint/ground_adjust.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/math/vector_math.h"

namespace {

// A scripted ground: the horizontal plane y = height, reporting `normal` at its hits, or no ground.
struct GroundPlane {
    bool present = true;
    f32 height = 0.0f;
    // Independent of the plane's shape: the hit point comes from height alone, so a test can tilt
    // or reverse the normal without moving the spot where the foot lands.
    Vector3 normal{0.0f, 1.0f, 0.0f, 0.0f};
    int calls = 0;
    Vector3 segment[2];
    u32 typeMask = 0;
    void* owner = nullptr;
};

// Records the request before deciding on a hit, so a test can read the segment, mask and owner
// after a miss too.
u32 groundPlaneCast(void* context, const Vector3 segment[2], sCollision::TriangleInfo* hit,
                    sCollision::Param* param) {
    auto* plane = static_cast<GroundPlane*>(context);
    ++plane->calls;
    plane->segment[0] = segment[0];
    plane->segment[1] = segment[1];
    plane->typeMask = param->mTypeMask;
    plane->owner = param->mIgnoreOwnerId;
    const f32 a = segment[0].y - plane->height, b = segment[1].y - plane->height;
    // Ends on the same side give a positive product. A segment lying in the plane has a and b both
    // zero, which only the a == b test catches; without it t would be 0 / 0.
    if (!plane->present || a * b > 0.0f || a == b)
        return 0;
    // For a segment from y = 100 to y = -5 and ground at 0, t is 100 / 105, about 0.952.
    const f32 t = a / (a - b);
    hit->mHitPos = Vector3{segment[0].x + (segment[1].x - segment[0].x) * t, plane->height,
                           segment[0].z + (segment[1].z - segment[0].z) * t, 0.0f};
    hit->mHitNormal = plane->normal;
    return 1;
}

struct GroundRig {
    GroundRig() {
        model.mHeelHeight = 5.0f;
        // The chain left the foot sunk to the ground at the origin, turned 30 degrees about y.
        joint.mWmat =
            makePoseMatrix(Vector3{0.0f, 0.0f, 0.0f, 0.0f}, Vector4{0.0f, 0.2588190f, 0.0f, 0.9659258f});
    }
    bool adjust() { return adjustJointToGroundWith(model, &joint, from, groundPlaneCast, &plane); }
    uModel model;
    uModel::Joint joint;
    GroundPlane plane;
    Vector3 from{0.0f, 100.0f, 0.0f, 0.0f};
};

void groundExpectMatrix(const Matrix44& actual, const Matrix44& expected) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << "row " << r << " column " << c;
}

} // namespace

TEST(GroundAdjustTest, FlatGroundStandsTheFootAtHeelHeight) {
    GroundRig rig;
    const Matrix44 before = rig.joint.mWmat;
    ASSERT_TRUE(rig.adjust());
    ASSERT_EQ(rig.plane.calls, 1);
    EXPECT_FLOAT_EQ(rig.plane.segment[0].y, 100.0f);
    EXPECT_NEAR(rig.plane.segment[1].x, 0.0f, 1e-6f);
    // The joint is 100 from the root, so the cast is 105 long and ends 5 under the ground.
    EXPECT_NEAR(rig.plane.segment[1].y, -5.0f, 1e-5f);
    EXPECT_EQ(rig.plane.typeMask, 0xFFFFFFFFu);
    EXPECT_EQ(rig.plane.owner, rig.model.mpCastOwner);
    Matrix44 expected = before;
    expected.m[3][1] = 5.0f; // normal equals up: only the position moves
    groundExpectMatrix(rig.joint.mWmat, expected);
}

TEST(GroundAdjustTest, TheSegmentEndsHeelHeightBelowTheJoint) {
    // A foot 10 above flat ground at 0 with heel 5: the cast stops at (0, 5, 0) and finds no ground,
    // so a foot in the air stays where the chain put it.
    GroundRig rig;
    rig.joint.mWmat.m[3][1] = 10.0f;
    // Both bits start set, so the zero expected below shows that a miss clears them.
    rig.joint.mAttr = 0x02 | 0x04;
    const Matrix44 before = rig.joint.mWmat;
    EXPECT_FALSE(rig.adjust());
    EXPECT_NEAR(rig.plane.segment[1].y, 5.0f, 1e-5f);
    EXPECT_EQ(rig.joint.mAttr, 0);
    groundExpectMatrix(rig.joint.mWmat, before);
    // Sideways: from (0, 100, 0) through (30, 60, 0), 50 long, the cast runs 55 along that line.
    rig.joint.mWmat.m[3][0] = 30.0f;
    rig.joint.mWmat.m[3][1] = 60.0f;
    rig.plane.height = 60.0f;
    ASSERT_TRUE(rig.adjust());
    // The unit direction is (0.6, -0.8, 0), so 55 along it from (0, 100, 0) is (33, 56, 0).
    EXPECT_NEAR(rig.plane.segment[1].x, 33.0f, 1e-4f);
    EXPECT_NEAR(rig.plane.segment[1].y, 56.0f, 1e-4f);
    // The hit at (30, 60, 0) is 50 from the root; the joint stands 45 along the line.
    EXPECT_NEAR(rig.joint.mWmat.m[3][0], 27.0f, 1e-4f);
    EXPECT_NEAR(rig.joint.mWmat.m[3][1], 64.0f, 1e-4f);
}

TEST(GroundAdjustTest, FlagsFollowHitsAndMisses) {
    GroundRig rig;
    rig.joint.mAttr = uModel::Joint::kAttrProcedural; // other bits survive
    // Bit 0x02 marks a hit and stays set while hits continue. Bit 0x04 appears just on the hit
    // that follows a miss, so the third step, a second hit in a row, has lost it. A miss clears
    // both.
    struct Step {
        bool ground;
        bool moved;
        u8 attr;
    } const steps[] = {
        {false, false, 0x08}, {true, true, 0x08 | 0x02 | 0x04}, {true, true, 0x08 | 0x02},
        {false, false, 0x08}, {true, true, 0x08 | 0x02 | 0x04},
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(index++);
        rig.joint.mWmat.m[3][1] = 0.0f; // the chain puts the foot back each frame
        const Matrix44 before = rig.joint.mWmat;
        rig.plane.present = s.ground;
        EXPECT_EQ(rig.adjust(), s.moved);
        EXPECT_EQ(rig.joint.mAttr, s.attr);
        if (!s.moved)
            groundExpectMatrix(rig.joint.mWmat, before);
        else
            EXPECT_NEAR(rig.joint.mWmat.m[3][1], 5.0f, 1e-5f);
    }
}

// The first two normals have lengths 3 and about 2.83, so the turn must depend on their direction
// alone. For the reversed normal the cross product with up is zero and gives no axis, so the
// expected half turn about z has to be a chosen one.
TEST(GroundAdjustTest, AnkleTurnsToTheGroundNormal) {
    const f32 s = std::sqrt(0.5f);
    struct Case {
        const char* name;
        Vector3 normal;
        bool ankle;
        Matrix44 turn; // rotation taking up onto the normal, rows of the row-vector convention
    } const cases[] = {
        {"opposite to up: half turn about z",
         {0.0f, -3.0f, 0.0f, 0.0f},
         true,
         {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
        {"tilted 45 degrees toward -x",
         {-2.0f, 2.0f, 0.0f, 0.0f},
         true,
         {{{s, s, 0, 0}, {-s, s, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
        {"ankle adjustment off",
         {0.0f, -1.0f, 0.0f, 0.0f},
         false,
         {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroundRig rig;
        // Drops the rig's 30 degree turn, so the rotation expected afterwards is the ankle's turn
        // by itself.
        rig.joint.mWmat = identityMatrix();
        rig.model.mAnkleAdjust = c.ankle;
        rig.plane.normal = c.normal;
        ASSERT_TRUE(rig.adjust());
        Matrix44 expected = c.turn;
        // The lift is the same in each case, as neither the normal nor the ankle switch affects
        // the position.
        expected.m[3][1] = 5.0f;
        groundExpectMatrix(rig.joint.mWmat, expected);
        // The up axis (row 1) follows the normal.
        const f32 len = std::sqrt(c.normal.x * c.normal.x + c.normal.y * c.normal.y);
        if (c.ankle) {
            EXPECT_NEAR(rig.joint.mWmat.m[1][0], c.normal.x / len, 1e-5f);
            EXPECT_NEAR(rig.joint.mWmat.m[1][1], c.normal.y / len, 1e-5f);
        }
    }
}

TEST(GroundAdjustTest, FootAdjustOffChangesNothing) {
    GroundRig rig;
    rig.model.mFootAdjust = false;
    rig.joint.mAttr = 0x02 | 0x04;
    const Matrix44 before = rig.joint.mWmat;
    EXPECT_FALSE(rig.adjust());
    EXPECT_EQ(rig.plane.calls, 0);
    // Unlike a miss, the switched-off adjustment leaves the flags as they were.
    EXPECT_EQ(rig.joint.mAttr, 0x06);
    groundExpectMatrix(rig.joint.mWmat, before);
}

TEST(GroundAdjustTest, JointAtTheRootCastsWithoutADirection) {
    GroundRig rig;
    // Root and joint coincide, so dividing by their distance would give NaN. A NaN end would slip
    // past both comparisons in groundPlaneCast and be reported as a hit.
    rig.from = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    rig.plane.height = -20.0f;
    EXPECT_FALSE(rig.adjust()); // a zero-length segment reaches no ground
    EXPECT_EQ(rig.plane.segment[1].y, 0.0f);
    EXPECT_TRUE(std::isfinite(rig.joint.mWmat.m[3][1]));
}

TEST(GroundAdjustTest, NoCollisionSystemIsAMiss) {
    GroundRig rig;
    sCollision* const saved = sCollision::spInstance;
    sCollision::spInstance = nullptr;
    rig.joint.mAttr = 0x02;
    const bool moved = rig.model.adjustJointToGround(&rig.joint, rig.from);
    // The instance pointer is shared by the whole process, so it is restored before the checks.
    sCollision::spInstance = saved;
    EXPECT_FALSE(moved);
    EXPECT_EQ(rig.joint.mAttr, 0);
    EXPECT_FLOAT_EQ(rig.joint.mWmat.m[3][1], 0.0f);
}
