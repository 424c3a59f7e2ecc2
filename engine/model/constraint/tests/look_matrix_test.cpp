/*
 * Checks the static matrix helpers of uConstraint: the six look frame builders, the function that
 * picks one of them from axis codes, and the rest pose matrices of a model's joints. Output
 * matrices are mostly filled with 5 beforehand, so an element the helper did not write can be told
 * from one it did. The builders are first checked against vectors worked by hand and then serve as
 * the expected result for the selection by codes.
 */
#include "engine/model/constraint/constraint_unit.h"

#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Builder = void (*)(Matrix44*, const Vector3&, const Vector3&, const Vector4&);

Vector3 row(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}
f32 dot3(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector3 cross3(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
void expectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}
// The value only has to differ from what the helpers would write, so that untouched elements stand
// out.
Matrix44 filled(f32 v) {
    Matrix44 m;
    for (auto& r : m.m)
        for (f32& e : r)
            e = v;
    return m;
}

// In each pair of letters the first is the axis that takes dir and the second the one completed by
// the cross product. up goes to the axis that is not named: XY puts dir on row 0 and up on row 2.
struct Frame {
    const char* name;
    Builder build;
    u32 dirRow;
    u32 upRow; // the axis along the part of up perpendicular to dir
};
const Frame kFrames[] = {
    {"XY", &uConstraint::makeLookMatrixXY, 0, 2}, {"XZ", &uConstraint::makeLookMatrixXZ, 0, 1},
    {"YX", &uConstraint::makeLookMatrixYX, 1, 2}, {"YZ", &uConstraint::makeLookMatrixYZ, 1, 0},
    {"ZX", &uConstraint::makeLookMatrixZX, 2, 1}, {"ZY", &uConstraint::makeLookMatrixZY, 2, 0},
};

// Every frame: orthonormal right-handed axes, dir on its axis, up's perpendicular part on the third.
TEST(LookMatrixTest, EachFramePutsDirAndUpOnTheirAxes) {
    // Neither input has unit length (3 and 4), so unit rows in the result show that the builder
    // normalises them itself.
    const Vector3 dir{1.0f, 2.0f, 2.0f, 0.0f}; // length 3
    const Vector3 up{0.0f, 4.0f, 0.0f, 0.0f};
    const Vector4 pos{7.0f, 8.0f, 9.0f, 1.0f};
    // The perpendicular part of up, by hand: up - (up.d) d with d = dir / 3.
    const Vector3 d{1.0f / 3, 2.0f / 3, 2.0f / 3, 0.0f};
    const Vector3 perp{-8.0f / 9, 4.0f - 16.0f / 9, -16.0f / 9, 0.0f};
    const f32 pl = std::sqrt(dot3(perp, perp));
    const Vector3 perpUnit{perp.x / pl, perp.y / pl, perp.z / pl, 0.0f};
    for (const Frame& f : kFrames) {
        SCOPED_TRACE(f.name);
        Matrix44 m = filled(5.0f);
        f.build(&m, dir, up, pos);
        expectNear(row(m, f.dirRow), d);
        expectNear(row(m, f.upRow), perpUnit);
        expectNear(cross3(row(m, 0), row(m, 1)), row(m, 2));
        for (u32 r = 0; r < 3; ++r) {
            EXPECT_NEAR(dot3(row(m, r), row(m, r)), 1.0f, 1e-5f);
            EXPECT_EQ(m.m[r][3], 0.0f);
        }
        EXPECT_EQ(m.m[3][0], 7.0f);
        EXPECT_EQ(m.m[3][1], 8.0f);
        EXPECT_EQ(m.m[3][2], 9.0f);
        EXPECT_EQ(m.m[3][3], 1.0f);
    }
}

TEST(LookMatrixTest, ParallelDirAndUpWriteOnlyTheTranslation) {
    const Vector4 pos{1.0f, 2.0f, 3.0f, 4.0f};
    for (const Frame& f : kFrames) {
        SCOPED_TRACE(f.name);
        Matrix44 m = filled(5.0f);
        // Opposite directions count as parallel too. The three axis rows keep what the caller had
        // there, so the matrix needs valid rows before the call if this can happen.
        f.build(&m, {0.0f, 0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, -3.0f, 0.0f}, pos);
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                EXPECT_EQ(m.m[r][c], 5.0f);
        // The translation is still written, including its fourth element as given (4, not a fixed
        // 1).
        EXPECT_EQ(m.m[3][0], 1.0f);
        EXPECT_EQ(m.m[3][3], 4.0f);
    }
}

TEST(LookMatrixTest, AxisCodesSelectTheFrame) {
    const Vector3 dir{0.5f, -1.0f, 2.0f, 9.0f}; // the fourth element is not taken
    const Vector3 up{1.0f, 1.0f, 0.0f, 9.0f};
    const Vector4 pos{1.0f, 2.0f, 3.0f, 1.0f};
    const Vector3 negDir{-0.5f, 1.0f, -2.0f, 0.0f};
    const Vector3 negUp{-1.0f, -1.0f, 0.0f, 0.0f};
    // Codes 1, 2 and 3 are X, Y and Z, and adding 4 negates: 7 is -Z and 5 is -X. These are not
    // the codes 0 to 5 that uCnsLookAt takes for its axes. Look X with up Y picks XZ, since that
    // builder puts up on Y.
    const struct {
        u32 dirAxis, upAxis;
        Builder expected;
        bool negateDir, negateUp;
    } cases[] = {
        {1, 2, &uConstraint::makeLookMatrixXZ, false, false},
        {1, 3, &uConstraint::makeLookMatrixXY, false, false},
        {2, 1, &uConstraint::makeLookMatrixYZ, false, false},
        {2, 3, &uConstraint::makeLookMatrixYX, false, false},
        {3, 1, &uConstraint::makeLookMatrixZY, false, false},
        {3, 2, &uConstraint::makeLookMatrixZX, false, false},
        {7, 1, &uConstraint::makeLookMatrixZY, true, false},
        {2, 5, &uConstraint::makeLookMatrixYZ, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dirAxis * 10 + c.upAxis);
        Matrix44 got = filled(5.0f);
        Matrix44 want = filled(5.0f);
        uConstraint::makeLookMatrixByAxes(&got, c.dirAxis, c.upAxis, dir, up, pos);
        // The expected call gets 0 where the tested one got 9 as fourth element, so an exact match
        // shows the 9 has no influence.
        c.expected(&want, c.negateDir ? negDir : Vector3{0.5f, -1.0f, 2.0f, 0.0f},
                   c.negateUp ? negUp : Vector3{1.0f, 1.0f, 0.0f, 0.0f}, pos);
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                EXPECT_EQ(got.m[r][k], want.m[r][k]) << r << "," << k;
    }
    // The frame along a negated dir points the other way.
    Matrix44 m;
    uConstraint::makeLookMatrixByAxes(&m, 7, 1, {0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, pos);
    EXPECT_EQ(m.m[2][2], -1.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);

    // The pairs are one axis twice, a code 0 on either side, and 6 with 2, which is -Y with Y.
    // Unlike parallel vectors, these leave even the translation unwritten.
    for (auto [d, u] : {std::pair{2u, 2u}, std::pair{0u, 1u}, std::pair{3u, 0u}, std::pair{6u, 2u}}) {
        SCOPED_TRACE(d * 10 + u);
        Matrix44 untouched = filled(5.0f);
        uConstraint::makeLookMatrixByAxes(&untouched, d, u, dir, up, pos);
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                EXPECT_EQ(untouched.m[r][k], 5.0f);
    }
}

// Joints 4 (root at y 1), 6 (under 4, rest x 2) and 9 (root).
TEST(RestMatrixTest, RestWorldIsTheRestLocalTimesTheParentsWorld) {
    model_fixtures::JointTableBuilder b;
    // The second argument is the parent's place in the table, not its joint number: 0 refers to
    // joint 4, which was added first. 255 makes a root.
    b.joint(4, 255, 0, 1, 0).joint(6, 0, 2, 0, 0).joint(9, 255, 0, 0, 3);
    auto built = b.buildUnit();
    uModel& model = built->unit;
    // The parent's rest height is 1, so a y of 10 below proves that its current world matrix is
    // used. The unit's x of 100 must not appear for joint 6, whose parent is already in world
    // space.
    model.mpJoint[0].mWmat.m[3][1] = 10.0f; // the parent's current pose, not its rest
    model.mWmat.m[3][0] = 100.0f;

    Matrix44 out = filled(5.0f);
    uConstraint::getRestLocalMatrix(&out, &model, 6);
    EXPECT_EQ(out.m[3][0], 2.0f);
    EXPECT_EQ(out.m[0][0], 1.0f);

    uConstraint::getRestWorldMatrix(&out, &model, 6);
    EXPECT_EQ(out.m[3][0], 2.0f);
    EXPECT_EQ(out.m[3][1], 10.0f);
    EXPECT_EQ(out.m[3][3], 1.0f);
    // A root takes the unit's own world matrix as its parent.
    uConstraint::getRestWorldMatrix(&out, &model, 9);
    EXPECT_EQ(out.m[3][0], 100.0f);
    EXPECT_EQ(out.m[3][2], 3.0f);
}

// The joint and its parent come from the model asked about, never from another model's table.
TEST(RestMatrixTest, NumbersTheModelLacksGiveTheIdentity) {
    model_fixtures::JointTableBuilder big, small;
    // Joint 2 here has x = 5 and the small model's only joint has y = 7, so reading either by
    // mistake would not look like an identity.
    big.joint(0, 255).joint(1, 0).joint(2, 1, 5, 0, 0);
    small.joint(0, 255, 0, 7, 0);
    auto bigUnit = big.buildUnit();
    auto smallUnit = small.buildUnit();
    uModel noModel;
    const struct {
        const char* name;
        uModel* model;
        u32 jointNo;
    } cases[] = {{"null model", nullptr, 0},
                 {"model without joints", &noModel, 0},
                 {"number the small model lacks", &smallUnit->unit, 2},
                 {"number above 255", &bigUnit->unit, 258}};
    // The number 258 is 256 + 2, so cut to a byte it would find joint 2 of the big model and
    // return its x of 5. The identity has to be written in full, over the fives, for the local and
    // the world variant alike.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool world : {false, true}) {
            Matrix44 out = filled(5.0f);
            if (world)
                uConstraint::getRestWorldMatrix(&out, c.model, c.jointNo);
            else
                uConstraint::getRestLocalMatrix(&out, c.model, c.jointNo);
            for (u32 r = 0; r < 4; ++r)
                for (u32 k = 0; k < 4; ++k)
                    EXPECT_EQ(out.m[r][k], r == k ? 1.0f : 0.0f) << world;
        }
    }
}

} // namespace
