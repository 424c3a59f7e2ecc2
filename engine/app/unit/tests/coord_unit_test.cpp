/*
 * Checks how a uCoord turns its position, quaternion, scale and parent link into matrices, and how
 * the same state is read and written as Euler angles and properties. The path runs from the angles
 * to mQuat, then through updateLocalMatrix into mLmat, and through updateWorldMatrix, which adds
 * the scale and the parent, into mWmat. The order of calls matters: the local matrix comes before
 * the world matrix, and a parent's world matrix must be ready before its child's is built.
 * Expected matrices come from separate double arithmetic, so an error in the unit's own
 * conversions cannot cancel itself out. Vectors are rows here: the translation sits in row 3, and
 * in a product the left factor acts first.
 */
#include "engine/app/unit/coord_unit.h"
#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// References are built in double, from the rotation matrices of each axis.
struct Mat {
    // Has to start at zero: operator* adds its sums straight into a fresh Mat, and identity()
    // writes only the diagonal.
    double m[4][4] = {};
};

Mat identity() {
    Mat r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0;
    return r;
}

Mat operator*(const Mat& a, const Mat& b) {
    Mat r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Row i is where axis i ends up. With a at 90 degrees row 1 becomes (0, 0, 1), so y turns onto z;
// in the same way rotY turns z onto x and rotZ turns x onto y. A flipped sign in one of them would
// reverse the expected turn in every order.
Mat rotX(double a) {
    Mat r = identity();
    r.m[1][1] = std::cos(a), r.m[1][2] = std::sin(a);
    r.m[2][1] = -std::sin(a), r.m[2][2] = std::cos(a);
    return r;
}
Mat rotY(double b) {
    Mat r = identity();
    r.m[0][0] = std::cos(b), r.m[0][2] = -std::sin(b);
    r.m[2][0] = std::sin(b), r.m[2][2] = std::cos(b);
    return r;
}
Mat rotZ(double c) {
    Mat r = identity();
    r.m[0][0] = std::cos(c), r.m[0][1] = std::sin(c);
    r.m[1][0] = -std::sin(c), r.m[1][1] = std::cos(c);
    return r;
}

// The rotation of order `order` (0 xyz ... 5 zyx), x turning first in order 0.
Mat eulerRotation(u16 order, const Vector3& a) {
    // Angles are in radians. Because the left factor acts first, order 4 is z, then x, then y. The
    // default branch stands for order 5; the tests pass no higher number here, as the unit treats
    // those as no rotation.
    const Mat x = rotX(a.x), y = rotY(a.y), z = rotZ(a.z);
    switch (order) {
    case 0:
        return x * y * z;
    case 1:
        return x * z * y;
    case 2:
        return y * x * z;
    case 3:
        return y * z * x;
    case 4:
        return z * x * y;
    default:
        return z * y * x;
    }
}

// Rows 0 to 2 scaled by s, row 3 the translation t.
Mat placed(const Mat& rotation, const Vector3& t, const Vector3& s = {1.0f, 1.0f, 1.0f}) {
    // Scaling whole rows equals a scale matrix in front of the rotation, so the lengths follow the
    // object's own axes before they are turned. With s.x = 1.5 row 0 becomes 1.5 long whatever its
    // direction; scaling columns would stretch along the outer axes instead.
    Mat r = rotation;
    const double k[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] *= k[i];
    r.m[3][0] = t.x, r.m[3][1] = t.y, r.m[3][2] = t.z, r.m[3][3] = 1.0;
    return r;
}

Mat translation(double x, double y, double z) {
    Mat r = identity();
    r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z;
    return r;
}

Matrix44 toF32(const Mat& a) {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = static_cast<f32>(a.m[i][j]);
    return r;
}

// Pass rows = 3 to compare the axes alone when the expected matrix does not carry the right
// translation row.
void expectMatrix(const Matrix44& actual, const Mat& expected, int rows = 4, double tolerance = 2e-5) {
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << "element " << i << j;
}

// Looks at the upper 3x3 only. Its elements are at most 1 in size, which allows a tighter
// tolerance than whole matrices with translations in them.
void expectRotation(const Matrix44& actual, const Mat& expected) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], 2e-6) << "element " << i << j;
}

// A coordinate unit that the unit manager would move: created and alive.
struct AliveCoord : uCoord {
    // No manager runs in these tests to bring a unit to life, and a parent that is neither created
    // nor alive is dropped when its child updates.
    AliveCoord() { setBeFlag(kBeAlive); }
};

TEST(CoordUnit, ANewUnitStandsAtTheOriginWithoutAParent) {
    uCoord c;
    EXPECT_EQ(c.mOrder, 4);
    EXPECT_EQ(c.mParentFlags, 3);
    EXPECT_EQ(c.mParentNo, -1);
    EXPECT_EQ(c.mpParent, nullptr);
    const f32 pos[] = {c.mPos.x,  c.mPos.y,  c.mPos.z,   c.mQuat.x,  c.mQuat.y,
                       c.mQuat.z, c.mQuat.w, c.mScale.x, c.mScale.y, c.mScale.z};
    const f32 expected[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    for (size_t i = 0; i < std::size(pos); ++i)
        EXPECT_EQ(pos[i], expected[i]) << i;
    // Followers that read it before its first update see the world origin, not garbage.
    expectMatrix(c.mWmat, identity());
    // Without joints every joint number follows the unit itself.
    for (s32 joint : {-1, 0, 5, 255})
        EXPECT_EQ(c.getJointMatrix(joint), &c.mWmat) << joint;
}

// The check compares matrices and not quaternion elements, since q and -q are the same rotation.
// At 3 radians about x the quaternion is about (0.997, 0, 0, 0.071), so dividing by such a small w
// would lose precision. At 4 radians the half angle is past a quarter turn and the sign has to be
// flipped to keep w positive.
TEST(CoordUnit, SetAngleBuildsTheRotationOfEachOrder) {
    const Vector3 angleSets[] = {
        {0.3f, -0.7f, 1.1f}, {3.0f, 0.0f, 0.0f}, // near half turns: the conversion pivots on x, y and z
        {0.0f, 3.0f, 0.0f},  {0.0f, 0.0f, 3.0f}, {4.0f, 0.0f, 0.0f}, {2.9f, -0.4f, 2.6f},
    };
    for (u16 order = 0; order <= 5; ++order) {
        for (const Vector3& angles : angleSets) {
            SCOPED_TRACE(testing::Message() << "order " << order << " angles " << angles.x << ", " << angles.y
                                            << ", " << angles.z);
            uCoord c;
            c.mOrder = order;
            c.setAngle(angles);
            const Vector4& q = c.mQuat;
            EXPECT_GE(q.w, 0.0f);
            EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
            c.updateLocalMatrix();
            expectRotation(c.mLmat, eulerRotation(order, angles));
        }
    }
}

TEST(CoordUnit, GetAngleReadsBackTheAnglesInEachOrder) {
    for (u16 order = 0; order <= 5; ++order) {
        SCOPED_TRACE(order);
        uCoord c;
        c.mOrder = order;
        // Each angle is below a quarter turn in size, so whichever axis comes second in the order,
        // the rotation has one set of angles near these and the read-back can be compared
        // directly.
        c.setAngle({0.3f, -0.7f, 1.1f, 0.0f});
        // Filled with 9 so that a component getAngle leaves unwritten is noticed, w included.
        Vector3 out{9.0f, 9.0f, 9.0f, 9.0f};
        EXPECT_EQ(c.getAngle(&out), &out);
        EXPECT_NEAR(out.x, 0.3f, 1e-5f);
        EXPECT_NEAR(out.y, -0.7f, 1e-5f);
        EXPECT_NEAR(out.z, 1.1f, 1e-5f);
        EXPECT_EQ(out.w, 0.0f);
    }
}

TEST(CoordUnit, AHalfTurnPastPiIsStoredWithAPositiveW) {
    uCoord c;
    c.mOrder = uCoord::kOrderXYZ;
    c.setAngle({4.0f, 0.0f, 0.0f, 0.0f});
    // 4 radians about x is (sin 2, 0, 0, cos 2) with cos 2 < 0: the negated form is kept.
    EXPECT_GT(c.mQuat.w, 0.0f);
    // sin 2 is about 0.909 and cos 2 about -0.416, so the stored pair is x = -0.909 and w = 0.416.
    EXPECT_NEAR(c.mQuat.x, -std::sin(2.0), 1e-6);
    EXPECT_NEAR(c.mQuat.w, -std::cos(2.0), 1e-6);
    EXPECT_NEAR(c.mQuat.y, 0.0f, 1e-6f);
    EXPECT_NEAR(c.mQuat.z, 0.0f, 1e-6f);
}

TEST(CoordUnit, AnOrderPastFiveIsNoRotation) {
    uCoord c;
    c.mOrder = 7;
    // A real rotation, so the zero angles below come from the unknown order and not from an
    // identity quaternion. setAngle then has to overwrite it with the identity instead of leaving
    // it as it was.
    c.mQuat = {0.5f, 0.5f, 0.5f, 0.5f};
    Vector3 out{9.0f, 9.0f, 9.0f, 9.0f};
    c.getAngle(&out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(out.w, 0.0f);
    c.setAngle({0.3f, -0.7f, 1.1f, 0.0f});
    EXPECT_EQ(c.mQuat.x, 0.0f);
    EXPECT_EQ(c.mQuat.y, 0.0f);
    EXPECT_EQ(c.mQuat.z, 0.0f);
    EXPECT_EQ(c.mQuat.w, 1.0f);
}

TEST(CoordUnit, SetAngleYKeepsTheOtherTwoAngles) {
    for (u16 order = 0; order <= 5; ++order) {
        SCOPED_TRACE(order);
        uCoord c;
        c.mOrder = order;
        c.setAngle({0.2f, 0.5f, 0.1f, 0.0f});
        // y is the first, second or last turn depending on the order, yet the other two angles
        // must survive the trip through the quaternion. All values stay below a quarter turn,
        // which keeps the read-back unique.
        c.setAngleY(1.0f);
        Vector3 out;
        c.getAngle(&out);
        EXPECT_NEAR(out.x, 0.2f, 1e-5f);
        EXPECT_NEAR(out.y, 1.0f, 1e-5f);
        EXPECT_NEAR(out.z, 0.1f, 1e-5f);
    }
}

TEST(CoordUnit, TheLocalMatrixTakesTheQuaternionAsItIs) {
    uCoord c;
    c.mQuat = {1.0f, 0.0f, 0.0f, 1.0f}; // twice the length of a quarter turn about x
    c.mPos = {4.0f, -5.0f, 6.0f, 0.0f};
    c.mScale = {3.0f, 3.0f, 3.0f, 0.0f}; // the local matrix has no scale
    c.updateLocalMatrix();
    Mat expected;
    // With x = w = 1 the diagonal terms are 1 - 2 * 1 * 1 = -1 and the off-diagonal ones 2 * 1 * 1
    // = 2. A version that normalised first would give 0 and 1 there.
    const double rows[4][4] = {{1, 0, 0, 0}, {0, -1, 2, 0}, {0, -2, -1, 0}, {4, -5, 6, 1}};
    std::memcpy(expected.m, rows, sizeof(rows));
    expectMatrix(c.mLmat, expected);
}

// A parent turned by (0.4, -0.3, 0.9), at (5, -2, 7), and a child turned by (-0.6, 0.2, 0.5) at
// (1, 2, 3) with its own scale (1.5, 0.25, 4) under it; all in order 0.
class CoordParentTest : public testing::Test {
protected:
    static constexpr Vector3 kParentAngles{0.4f, -0.3f, 0.9f, 0.0f};
    static constexpr Vector3 kParentPos{5.0f, -2.0f, 7.0f, 0.0f};
    static constexpr Vector3 kChildAngles{-0.6f, 0.2f, 0.5f, 0.0f};
    static constexpr Vector3 kChildPos{1.0f, 2.0f, 3.0f, 0.0f};
    static constexpr Vector3 kChildScale{1.5f, 0.25f, 4.0f, 0.0f};

    // Sets every input afresh, so cases can run one after another on the same two units. The
    // parent's world matrix is finished before the child's update reads it.
    void place(const Vector3& parentScale, u16 parentFlags) {
        parent.mOrder = uCoord::kOrderXYZ;
        parent.setAngle(kParentAngles);
        parent.mPos = kParentPos;
        parent.mScale = parentScale;
        parent.updateLocalMatrix();
        parent.updateWorldMatrix();
        child.mOrder = uCoord::kOrderXYZ;
        child.setAngle(kChildAngles);
        child.mPos = kChildPos;
        child.mScale = kChildScale;
        child.mParentFlags = parentFlags;
        child.setParent(&parent, -1);
        child.updateLocalMatrix();
        child.updateWorldMatrix();
        parentWorld = placed(eulerRotation(0, kParentAngles), kParentPos, parentScale);
        // No scale goes in here, as the unit's local matrix has none; the cases multiply the
        // child's scale in front of it.
        childLocal = placed(eulerRotation(0, kChildAngles), kChildPos);
    }

    AliveCoord parent;
    AliveCoord child;
    Mat parentWorld;
    Mat childLocal;
};

// The flags act on the product of the child's local matrix and the parent's, not on the parent
// alone. That is why the cases without rotation lose the child's own turn as well, and with 0 only
// the child's scale is left on the axes.
TEST_F(CoordParentTest, TheFlagsChooseWhatTheChildInheritsOfItsParent) {
    const Mat childScale = placed(identity(), {}, kChildScale);
    struct Case {
        const char* name;
        u16 flags;
        Vector3 parentScale;
        // Rows 0 to 2 of the child's world matrix.
        Mat (*axes)(const Mat& local, const Mat& parent, const Mat& childScale);
    } const cases[] = {
        {"position only",
         0,
         {2.0f, 3.0f, 0.5f, 0.0f},
         [](const Mat&, const Mat&, const Mat& s) { return s; }},
        // With a parent scaled 2 evenly, dropping the scale leaves the two rotations.
        {"rotation only",
         1,
         {2.0f, 2.0f, 2.0f, 0.0f},
         [](const Mat&, const Mat&, const Mat& s) {
             // The even parent scale matters: normalising a row takes out a common factor of 2
             // exactly, but under an uneven scale the rows would also be skewed and would no
             // longer equal the two rotations.
             return s * eulerRotation(0, kChildAngles) * eulerRotation(0, kParentAngles);
         }},
        // Every axis of the product is 2 long: the parent's even scale, no rotation.
        {"scale only",
         2,
         {2.0f, 2.0f, 2.0f, 0.0f},
         [](const Mat&, const Mat&, const Mat& s) {
             return placed(identity(), {}, {2.0f, 2.0f, 2.0f}) * s;
         }},
        {"everything",
         3,
         {2.0f, 3.0f, 0.5f, 0.0f},
         [](const Mat& l, const Mat& p, const Mat& s) { return s * l * p; }},
        {"a value past 3 inherits everything",
         9,
         {2.0f, 3.0f, 0.5f, 0.0f},
         [](const Mat& l, const Mat& p, const Mat& s) { return s * l * p; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.parentScale, c.flags);
        // Only the axes, because for flags 0 to 2 the expected matrices have no position in row 3.
        // The position does not depend on the flags and is checked on its own below.
        expectMatrix(child.mWmat, c.axes(childLocal, parentWorld, childScale), 3);
        // The translation row is the local position carried through the parent's whole matrix.
        const Mat position = translation(kChildPos.x, kChildPos.y, kChildPos.z) * parentWorld;
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(child.mWmat.m[3][j], position.m[3][j], 2e-5) << j;
        EXPECT_EQ(child.mpParent, &parent);
    }
}

// The child is unturned, so its x axis times the parent's matrix is (0, 0, 0). Dividing by that
// length would fill the row with NaN; it must stay zero, and the child's scale of 2 keeps it zero.
// The other two axes still come out with length 1.
TEST_F(CoordParentTest, RotationOnlyLeavesAnAxisTooShortToNormalise) {
    // The parent's x axis is flattened to nothing; the child's own axes are not turned.
    parent.mScale = {0.0f, 1.0f, 1.0f, 0.0f};
    parent.updateLocalMatrix();
    parent.updateWorldMatrix();
    child.mParentFlags = uCoord::kInheritRotation;
    child.mScale = {2.0f, 1.0f, 1.0f, 0.0f};
    child.setParent(&parent, -1);
    child.updateLocalMatrix();
    child.updateWorldMatrix();
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(child.mWmat.m[0][j], 0.0f) << j;
        EXPECT_TRUE(std::isfinite(child.mWmat.m[1][j]) && std::isfinite(child.mWmat.m[2][j])) << j;
    }
    EXPECT_NEAR(child.mWmat.m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(child.mWmat.m[2][2], 1.0f, 1e-6f);
}

// A parent with one joint, number 5, at (100, 0, 0); other numbers give no matrix.
struct JointedParent : AliveCoord {
    // The null result for other numbers is what makes the child fall back to the parent's own
    // matrix.
    Matrix44* getJointMatrix(s32 jointNo) override { return jointNo == 5 ? &mJoint : nullptr; }
    Matrix44 mJoint = toF32(translation(100, 0, 0));
};

TEST(CoordUnit, AJointNumberFollowsTheJointThatTheParentGives) {
    AliveCoord plain;
    // Written directly and never updated on the parent, because an update would rebuild it from
    // mPos and lose the value. Adding the child's (1, 2, 3) gives (11, 22, 33) through this matrix
    // and (101, 2, 3) through the joint.
    plain.mWmat = toF32(translation(10, 20, 30));
    JointedParent jointed;
    jointed.mWmat = toF32(translation(10, 20, 30));
    struct Case {
        const char* name;
        uCoord* parent;
        s32 parentNo;
        Mat expected;
    } const cases[] = {
        {"a plain parent answers every number with its own matrix", &plain, 5, translation(11, 22, 33)},
        {"the parent's joint 5", &jointed, 5, translation(101, 2, 3)},
        {"a negative number is the parent's own matrix", &jointed, -1, translation(11, 22, 33)},
        {"a joint the parent does not have falls back to the parent itself", &jointed, 4,
         translation(11, 22, 33)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uCoord child;
        child.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
        child.setParent(c.parent, c.parentNo);
        EXPECT_EQ(child.mParentNo, c.parentNo);
        child.updateLocalMatrix();
        child.updateWorldMatrix();
        expectMatrix(child.mWmat, c.expected);
    }
}

// The child's state is left untouched throughout; only the parent's decides. An unfollowed parent
// is also cleared from mpParent, and the child then stands at its own position with its own scale
// still applied.
TEST(CoordUnit, AParentIsFollowedOnlyWhileItIsCreatedOrAlive) {
    struct Case {
        u32 state;
        bool followed;
    } const cases[] = {
        {cUnit::kBeNone, false}, {cUnit::kBeCreated, true}, {cUnit::kBeAlive, true},
        {cUnit::kBeKill, false}, {cUnit::kBeDying, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        uCoord parent;
        parent.setBeFlag(c.state);
        parent.mWmat = toF32(translation(10, 20, 30));
        uCoord child;
        child.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
        child.mScale = {2.0f, 1.0f, 1.0f, 0.0f};
        child.setParent(&parent, -1);
        child.updateLocalMatrix();
        child.updateWorldMatrix();
        EXPECT_EQ(child.mpParent, c.followed ? &parent : nullptr);
        const Mat expected = placed(
            identity(), c.followed ? Vector3{11.0f, 22.0f, 33.0f} : Vector3{1.0f, 2.0f, 3.0f}, child.mScale);
        expectMatrix(child.mWmat, expected);
    }
}

TEST(CoordUnit, AKilledParentIsDroppedAtTheNextUpdate) {
    AliveCoord parent;
    parent.mWmat = toF32(translation(10, 20, 30));
    uCoord child;
    child.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    child.setParent(&parent, 5);
    // Once is enough: the child's position and rotation do not change below, and each world update
    // starts again from this local matrix.
    child.updateLocalMatrix();

    // A fixed parent ignores the kill and is still followed.
    parent.setFix(true);
    parent.kill();
    child.updateWorldMatrix();
    EXPECT_EQ(child.mpParent, &parent);
    expectMatrix(child.mWmat, translation(11, 22, 33));

    parent.setFix(false);
    parent.kill();
    // The kill itself leaves the child alone; the link is cleared when the child next builds its
    // world matrix.
    child.updateWorldMatrix();
    EXPECT_EQ(child.mpParent, nullptr);
    expectMatrix(child.mWmat, translation(1, 2, 3));

    // Once dropped, the link stays gone.
    parent.setBeFlag(cUnit::kBeAlive);
    // The parent's matrix still holds (10, 20, 30), so a link that came back would show up as (11,
    // 22, 33).
    child.updateWorldMatrix();
    EXPECT_EQ(child.mpParent, nullptr);
    expectMatrix(child.mWmat, translation(1, 2, 3));
}

// The world matrix moves in both cases, from (4, 5, 6) to (14, 5, 5). With a parent, mPos is
// relative to it, and shifting that too would count the offset twice once the parent has moved.
TEST(CoordUnit, ShiftOriginMovesThePositionOnlyOfAUnitWithoutParent) {
    AliveCoord parent;
    for (bool withParent : {false, true}) {
        SCOPED_TRACE(withParent);
        uCoord c;
        c.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
        c.mWmat = toF32(translation(4, 5, 6));
        if (withParent)
            c.setParent(&parent, -1);
        Vector3 offset{10.0f, 0.0f, -1.0f, 0.0f};
        Vector3 origin{};
        c.shiftOrigin(offset, origin);
        expectMatrix(c.mWmat, translation(14, 5, 5));
        const Vector3 pos = withParent ? Vector3{1.0f, 2.0f, 3.0f, 0.0f} : Vector3{11.0f, 2.0f, 2.0f, 0.0f};
        EXPECT_EQ(c.mPos.x, pos.x);
        EXPECT_EQ(c.mPos.y, pos.y);
        EXPECT_EQ(c.mPos.z, pos.z);
    }
}

TEST(CoordUnit, PropertiesFollowTheUnitsInTheCoordGroup) {
    uCoord c;
    DvPropertyList list;
    c.registerProperties(&list);
    ASSERT_NE(list.first(), nullptr);
    EXPECT_STREQ(list.first()->mName, "Unit");

    struct Entry {
        const char* name;
        PropertyType type;
        u32 attributes; // the high half of the flags word
    } const entries[] = {
        {"Coord", PropertyType::Group, 0x6},        {"mPos", PropertyType::Vector3, 0x400},
        {"mAngle", PropertyType::Vector3, 0x82},    {"mScale", PropertyType::Vector3, 0x400},
        {"mQuat", PropertyType::Quaternion, 0x400}, {"mParentFlags", PropertyType::U32, 0x80},
        {"mOrder", PropertyType::U32, 0x80},        {"mParentNo", PropertyType::S32, 0x0},
        {"mpParent", PropertyType::ClassRef, 0x10}, {"", PropertyType::GroupEnd, 0x2},
    };
    const u32 total = list.count();
    // The subtraction below is unsigned and would wrap to a huge start index if the list were
    // shorter than the table.
    ASSERT_GE(total, std::size(entries));
    // Counts back from the end, so the properties registered earlier for the unit itself can
    // change in number without breaking this test.
    const u32 start = total - static_cast<u32>(std::size(entries));
    for (u32 i = 0; i < std::size(entries); ++i) {
        const DvProperty* p = list.getAt(start + i);
        SCOPED_TRACE(entries[i].name);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->mName, entries[i].name);
        EXPECT_EQ(p->propertyType(), entries[i].type);
        EXPECT_EQ(p->attributes(), entries[i].attributes);
    }
}

TEST(CoordUnit, PropertyAccessorsGoThroughTheAnglesAndTheNarrowFields) {
    uCoord c;
    AliveCoord parent;
    c.setParent(&parent, 3);
    DvPropertyList list;
    c.registerProperties(&list);
    DvProperty* angle = list.findByName("mAngle");
    DvProperty* flags = list.findByName("mParentFlags");
    DvProperty* order = list.findByName("mOrder");
    DvProperty* parentRef = list.findByName("mpParent");
    DvProperty* parentNo = list.findByName("mParentNo");
    ASSERT_TRUE(angle && flags && order && parentRef && parentNo);

    // The angle is no field: writing it sets the quaternion in the unit's order.
    angle->setVector3({0.3f, -0.7f, 1.1f, 0.0f});
    c.updateLocalMatrix();
    // Order 4 is the default of a new unit, and it has not been changed yet at this point.
    expectRotation(c.mLmat, eulerRotation(4, {0.3f, -0.7f, 1.1f, 0.0f}));
    const Vector3 read = angle->getVector3();
    EXPECT_NEAR(read.x, 0.3f, 1e-5f);
    EXPECT_NEAR(read.y, -0.7f, 1e-5f);
    EXPECT_NEAR(read.z, 1.1f, 1e-5f);

    // The property is 32 bits wide but the field behind it has 16, so 0x10001 is stored as 1, and
    // 0x20005 for the order below as 5. Reading back gives the shortened value, not the one
    // written.
    flags->setU32(0x10001); // only the low 16 bits are kept
    EXPECT_EQ(c.mParentFlags, 1);
    EXPECT_EQ(flags->getU32(), 1u);
    order->setU32(0x20005);
    EXPECT_EQ(c.mOrder, 5);
    EXPECT_EQ(order->getU32(), 5u);
    EXPECT_EQ(parentRef->getObject(), &parent);
    // The signed number is read through the unsigned accessor, so it is cast back; a parent number
    // of -1 would otherwise compare as 4294967295.
    EXPECT_EQ(static_cast<s32>(parentNo->getU32()), 3);
}

} // namespace
