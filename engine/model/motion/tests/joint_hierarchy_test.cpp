/*
 * Tests how a unit's joints get their matrices: local poses and builders, evaluation order with
 * constraints, bounds, cross-fades and the rest pose. Each test builds a small joint table, writes
 * poses, depths or world matrices straight into the unit, calls one or two update steps and
 * compares the result with references computed by the helpers at the top. updateLocalMatrix has to
 * run before updateWorldMatrix or updateJointMatrices for a changed pose to show. Constraints are
 * locals linked to a joint and are detached before the test ends.
 */
#include "engine/model/model_unit.h"
#include "engine/model/motion/joint_rotation.h"
#include "engine/model/tests/fake_constraint.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using model_fixtures::JointTableBuilder;
using model_test::FakeConstraint;

// References built here, apart from the code under test: turns about one axis written out as
// matrices, and a plain row-by-column product.
Matrix44 turnMatrix(int axis, f32 angle, f32 x, f32 y, f32 z, const f32 scale[3] = nullptr) {
    // Rows are the turned axes and the last row is the translation, as row vectors need.
    const f32 c = std::cos(angle), s = std::sin(angle);
    Matrix44 m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
    // The two axes that turn, in cyclic order. Axis 2 gives a = 0 and b = 1, so row 0 becomes (c,
    // s, 0) and a quarter turn about z carries x onto y.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    m.m[a][a] = c;
    m.m[a][b] = s;
    m.m[b][a] = -s;
    m.m[b][b] = c;
    // Scales whole rows, which means the scale acts before the turn. The translation row is not
    // touched.
    for (int k = 0; scale != nullptr && k < 3; ++k)
        for (int col = 0; col < 3; ++col)
            m.m[k][col] *= scale[k];
    return m;
}
// Half angles: a quarter turn about z gives (0, 0, 0.7071, 0.7071). It turns the same way as
// turnMatrix, so one can serve as input and the other as reference.
Vector4 turnQuat(int axis, f32 angle) {
    Vector4 q{0.0f, 0.0f, 0.0f, std::cos(angle / 2)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(angle / 2);
    return q;
}
// Entries are summed into `r`, which counts on a default Matrix44 being all zero. With row vectors
// `a` acts first, so a world matrix is product(local, parent).
Matrix44 product(const Matrix44& a, const Matrix44& b) {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
// The length of a row is the scale the matrix gives to that axis.
f32 axisLength(const Matrix44& m, int row) {
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}
void expectMatrixNear(const Matrix44& got, const Matrix44& want) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << "row " << r << " column " << c;
}
// Leaves mScale as it is; a test that wants a scaled joint sets it separately.
void pose(uModel::Joint& joint, int axis, f32 angle, f32 x, f32 y, f32 z) {
    joint.mQuat = turnQuat(axis, angle);
    joint.mTrans = {x, y, z, 0.0f};
}
// The turn by `degrees` about the unit axis `n`, by the axis-angle form (row vectors).
Matrix44 axisTurnMatrix(const f32 n[3], f32 degrees) {
    const f32 angle = degrees * std::numbers::pi_v<f32> / 180.0f;
    const f32 c = std::cos(angle), s = std::sin(angle);
    const f32 cross[3][3] = {{0, -n[2], n[1]}, {n[2], 0, -n[0]}, {-n[1], n[0], 0}};
    Matrix44 m;
    // The sine term is subtracted because these are row vectors: for n = (0, 0, 1), cross[0][1] is
    // -1 and entry (0, 1) becomes +s, as in turnMatrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = (i == j ? c : 0.0f) + (1.0f - c) * n[i] * n[j] - s * cross[i][j];
    m.m[3][3] = 1.0f;
    return m;
}
std::vector<u32> depthsOf(const uModel& unit) {
    std::vector<u32> depths;
    for (u32 i = 0; i < unit.mJointNum; ++i)
        depths.push_back(unit.mpJoint[i].mDepth);
    return depths;
}
std::vector<u8> orderOf(const uModel& unit) {
    return std::vector<u8>(unit.mpJointOrder, unit.mpJointOrder + unit.mJointNum);
}
std::vector<bool> onPathOf(const uModel& unit) {
    std::vector<bool> flags;
    for (u32 i = 0; i < unit.mJointNum; ++i)
        flags.push_back((unit.mpJoint[i].mDepFlags & uModel::Joint::kDepOnPath) != 0);
    return flags;
}
// A joint's number is its place in the list and the value is its parent; 255 makes a root. {1,
// 255} hangs joint 0 under joint 1.
JointTableBuilder withParents(std::initializer_list<u8> parents) {
    JointTableBuilder b;
    u8 i = 0;
    for (u8 parent : parents)
        b.joint(i++, parent);
    return b;
}

// Returns mJointNum when the joint is not in the order.
u32 placeInOrder(const uModel& unit, u8 index) {
    return static_cast<u32>(std::find(unit.mpJointOrder, unit.mpJointOrder + unit.mJointNum, index) -
                            unit.mpJointOrder);
}

// A root, A under it and B under A.
JointTableBuilder chain() {
    JointTableBuilder b;
    b.joint(0, 255).joint(1, 0).joint(2, 1);
    return b;
}

// The three-joint chain with a different turn axis and translation at each level, so that a wrong
// order of products or a skipped level changes the result. localRoot, localA and localB repeat the
// numbers of SetUp and have to change with them.
struct JointChain : ::testing::Test {
    void SetUp() override {
        unit.mPos = {5.0f, 0.0f, -2.0f, 0.0f};
        unit.mQuat = turnQuat(1, 0.7f);
        pose(root(), 2, 0.5f, 0.0f, 1.0f, 0.0f);
        pose(a(), 0, 0.8f, 2.0f, 0.0f, 0.0f);
        // An uneven scale in the middle of the chain: B's world matrix shows whether its parent's
        // scale reached it.
        a().mScale = {1.0f, 2.0f, 1.0f, 0.0f};
        pose(b(), 1, 1.1f, 0.0f, 0.0f, 3.0f);
    }
    uModel::Joint& root() { return unit.mpJoint[0]; }
    uModel::Joint& a() { return unit.mpJoint[1]; }
    uModel::Joint& b() { return unit.mpJoint[2]; }
    Matrix44 localRoot() const { return turnMatrix(2, 0.5f, 0.0f, 1.0f, 0.0f); }
    Matrix44 localA() const {
        const f32 scale[3] = {1.0f, 2.0f, 1.0f};
        return turnMatrix(0, 0.8f, 2.0f, 0.0f, 0.0f, scale);
    }
    Matrix44 localB() const { return turnMatrix(1, 1.1f, 0.0f, 0.0f, 3.0f); }

    // Declared before `unit`, which is a reference into it and is initialised from it.
    std::unique_ptr<model_fixtures::JointTableUnit> built = chain().buildUnit();
    uModel& unit = built->unit;
};

// The reference multiplies from the leaf upwards, local matrix on the left, and ends in the unit's
// own world matrix.
TEST_F(JointChain, AChildIsItsLocalMatrixTimesItsParentsWorldMatrix) {
    unit.updateLocalMatrix();
    unit.updateWorldMatrix();
    const Matrix44 rootWorld = product(localRoot(), unit.mWmat);
    expectMatrixNear(root().mWmat, rootWorld);
    expectMatrixNear(b().mWmat, product(localB(), product(localA(), rootWorld)));
    EXPECT_EQ(unit.mModelStatus & uModel::kStatusJointsComputed, 1u);
}

// The stale matrix has nothing to do with A's pose, so a rebuilt A would show at once. B is still
// evaluated and takes the stale matrix as its parent.
TEST_F(JointChain, AJointLeftOutKeepsItsStaleMatrixAndItsChildFollowsIt) {
    const Matrix44 stale = turnMatrix(2, 0.3f, 9.0f, 9.0f, 9.0f);
    a().mWmat = stale;
    a().mAttr = uModel::Joint::kAttrNotEvaluated;
    unit.updateLocalMatrix();
    unit.updateWorldMatrix();
    expectMatrixNear(a().mWmat, stale);
    expectMatrixNear(b().mWmat, product(localB(), stale));
}

// The constraint raises A by 100 in y. B has to come out under the raised A, which holds only if
// the constraint runs after A is built and before B is.
TEST_F(JointChain, EachLinkCorrectsItsJointBeforeTheChildrenAreBuilt) {
    FakeConstraint lift;
    lift.link(&a());
    lift.mOnApply = [](uModel::Joint* joint, uModel*) { joint->mWmat.m[3][1] += 100.0f; };
    const struct {
        const char* name;
        u32 calcFlag, flags;
        int applied;
    } cases[] = {
        {"constraints on", uModel::kCalcConstraints, 0, 1},
        {"the caller skips them", uModel::kCalcConstraints, uModel::kUpdateNoConstraints, 0},
        {"constraints off", 0, 0, 0},
        {"no builder: constraints alone", uModel::kCalcConstraints | uModel::kCalcNoBuilder, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings every joint back to its uncorrected matrix first; mMotionCalcFlag is 0 here, so
        // the constraint does not run. Without this, the lift of one case would carry over into
        // the next where no builder runs.
        unit.updateLocalMatrix();
        unit.updateJointMatrices(0);
        const Matrix44 rootBefore = root().mWmat;
        const Matrix44 aBefore = a().mWmat;
        unit.mMotionCalcFlag = c.calcFlag;
        lift.mApplied = 0;
        unit.updateJointMatrices(c.flags);
        EXPECT_EQ(lift.mApplied, c.applied);
        expectMatrixNear(root().mWmat, rootBefore);
        // With a builder A starts again from its local pose; without one the constraint works on
        // the matrix A already has. Either way the lift is added just once.
        Matrix44 aWant = (c.calcFlag & uModel::kCalcNoBuilder) != 0 ? aBefore : product(localA(), rootBefore);
        if (c.applied != 0)
            aWant.m[3][1] += 100.0f;
        expectMatrixNear(a().mWmat, aWant);
        if ((c.calcFlag & uModel::kCalcNoBuilder) == 0)
            expectMatrixNear(b().mWmat, product(localB(), aWant));
        unit.mMotionCalcFlag = 0;
    }
    // The constraint is a local and goes before the fixture's unit, so its link is undone while
    // both exist.
    lift.detach();
}

TEST_F(JointChain, UpdateJointMatricesCanStopAtTheUnitOrAtTheBounds) {
    unit.updateLocalMatrix();
    unit.updateWorldMatrix();
    const Matrix44 jointBefore = b().mWmat;
    const Vector4 sphereBefore = unit.mWorldSphere;
    // Cleared so that the checks below show which call sets the status again.
    unit.mModelStatus = 0;
    unit.mPos.x = 50.0f;
    unit.updateLocalMatrix();
    // Only the unit's own matrix follows the move to x = 50. The joints, the status and the bounds
    // stay as they were.
    unit.updateJointMatrices(uModel::kUpdateUnitOnly);
    EXPECT_EQ(unit.mWmat.m[3][0], 50.0f);
    expectMatrixNear(b().mWmat, jointBefore);
    EXPECT_EQ(unit.mModelStatus, 0u);
    EXPECT_EQ(unit.mWorldSphere.x, sphereBefore.x);

    // Path only: nothing lies on a constraint path, so no joint moves; the bounds stay.
    unit.updateJointMatrices(uModel::kUpdatePathOnly);
    EXPECT_EQ(unit.mModelStatus, 1u);
    expectMatrixNear(b().mWmat, jointBefore);
    EXPECT_EQ(unit.mWorldSphere.x, sphereBefore.x);
}

// The pose is unchanged and only the unit moves, so the sphere and the box centre must shift by
// the same 50.
TEST_F(JointChain, UpdateJointMatricesRefreshesTheBoundsByDefault) {
    unit.updateLocalMatrix();
    unit.updateWorldMatrix();
    const Vector4 sphereBefore = unit.mWorldSphere;
    unit.mPos.x += 50.0f;
    unit.updateLocalMatrix();
    unit.updateJointMatrices(0);
    EXPECT_NEAR(unit.mWorldSphere.x, sphereBefore.x + 50.0f, 1e-4f);
    EXPECT_NEAR(unit.mWorldObb.m[3][0], sphereBefore.x + 50.0f, 1e-4f);
}

TEST_F(JointChain, LocalPosesComeBackFromTheWorldMatrices) {
    // The two parents scale evenly on purpose. An uneven scale above a turned joint shears it, and
    // a sheared matrix cannot be split back into turn, scale and translation. B has no children
    // and may scale unevenly.
    root().mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    a().mScale = {1.5f, 1.5f, 1.5f, 0.0f};
    b().mScale = {1.0f, 2.0f, 0.5f, 0.0f};
    unit.updateLocalMatrix();
    unit.updateWorldMatrix();
    // Copies, taken before the poses are wiped below.
    const uModel::Joint wantRoot = root();
    const uModel::Joint wantA = a();
    const uModel::Joint wantB = b();
    // Wiped so that a pose which was not recomputed cannot pass for a match.
    root().mQuat = a().mQuat = b().mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    root().mTrans = a().mTrans = b().mTrans = root().mScale = a().mScale = b().mScale = {};
    unit.recalcJointLocalPoses();
    for (auto [got, want] :
         {std::pair{&root(), &wantRoot}, std::pair{&a(), &wantA}, std::pair{&b(), &wantB}}) {
        // Compared sign by sign, although a negated quaternion is the same turn. The turns here
        // are small, so w is positive in every one.
        EXPECT_NEAR(got->mQuat.x, want->mQuat.x, 1e-5f);
        EXPECT_NEAR(got->mQuat.y, want->mQuat.y, 1e-5f);
        EXPECT_NEAR(got->mQuat.z, want->mQuat.z, 1e-5f);
        EXPECT_NEAR(got->mQuat.w, want->mQuat.w, 1e-5f);
        EXPECT_NEAR(got->mTrans.x, want->mTrans.x, 1e-5f);
        EXPECT_NEAR(got->mTrans.y, want->mTrans.y, 1e-5f);
        EXPECT_NEAR(got->mTrans.z, want->mTrans.z, 1e-5f);
        EXPECT_NEAR(got->mScale.x, want->mScale.x, 1e-5f);
        EXPECT_NEAR(got->mScale.y, want->mScale.y, 1e-5f);
        EXPECT_NEAR(got->mScale.z, want->mScale.z, 1e-5f);
    }
}

// Built by the parent-scale builder under a root turned and scaled (1, 2, 0.5): each of the child's
// axes and its translation along it come back divided by the parent's length on that axis.
TEST(JointBuilderTest, UnderAnUnevenlyScaledParentTheLocalPoseComesBackAxisByAxis) {
    const struct {
        const char* name;
        f32 angle; // of the child's own turn about z
    } cases[] = {{"no turn of its own", 0.0f}, {"turned about z", 0.7f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        b.joint(0, 255).joint(1, 0);
        auto built = b.buildUnit();
        uModel& unit = built->unit;
        unit.mPos = {3.0f, 4.0f, 5.0f, 0.0f};
        // The parent's axis lengths are its scale (1, 2, 0.5), since the unit has none. The
        // child's scale (3, 1, 2) then gives world lengths (3, 2, 1), and its translation (1, -2,
        // 4) is stretched to (1, -4, 2). Dividing by (1, 2, 0.5) brings both back.
        pose(unit.mpJoint[0], 0, 0.6f, 1.0f, 2.0f, 3.0f);
        unit.mpJoint[0].mScale = {1.0f, 2.0f, 0.5f, 0.0f};
        uModel::Joint& child = unit.mpJoint[1];
        pose(child, 2, c.angle, 1.0f, -2.0f, 4.0f);
        child.mScale = {3.0f, 1.0f, 2.0f, 0.0f};
        unit.mMotionCalcFlag = uModel::kCalcSpecialBuilder;
        unit.updateLocalMatrix();
        unit.updateWorldMatrix();
        // All zero, not even a valid rotation, so the values below can only come from
        // recalcJointLocalPoses.
        child.mQuat = {};
        child.mScale = {};
        child.mTrans = {};
        unit.recalcJointLocalPoses();
        const Vector4 turn = turnQuat(2, c.angle);
        EXPECT_NEAR(child.mQuat.x, 0.0f, 1e-5f);
        EXPECT_NEAR(child.mQuat.y, 0.0f, 1e-5f);
        EXPECT_NEAR(child.mQuat.z, turn.z, 1e-5f);
        EXPECT_NEAR(child.mQuat.w, turn.w, 1e-5f);
        EXPECT_NEAR(child.mScale.x, 3.0f, 1e-5f);
        EXPECT_NEAR(child.mScale.y, 1.0f, 1e-5f);
        EXPECT_NEAR(child.mScale.z, 2.0f, 1e-5f);
        EXPECT_NEAR(child.mTrans.x, 1.0f, 1e-5f);
        EXPECT_NEAR(child.mTrans.y, -2.0f, 1e-5f);
        EXPECT_NEAR(child.mTrans.z, 4.0f, 1e-5f);
    }
}

// A root scaled (2, 1, 1) and a child at (1, 0, 0) turned a quarter about z (its x along the
// parent's y), under an identity unit.
TEST(JointBuilderTest, TheBuilderDecidesWhereScaleGoes) {
    // The child's x axis lies along the parent's y and its y axis along the parent's x. The full
    // builder multiplies matrices, so the parent's 2 lands on the child's y axis. The parent-scale
    // builder puts it on the axis of the same number, x. Both move the child from 1 to 2; without
    // scale everything stays 1. The transformed flag follows the special bit, even where the full
    // result is asked for.
    const struct {
        const char* name;
        u32 calcFlag;
        f32 x, xAxis, yAxis;
    } cases[] = {
        {"full", 0, 2.0f, 1.0f, 2.0f},
        {"parent scale", uModel::kCalcSpecialBuilder, 2.0f, 2.0f, 1.0f},
        {"full by the special bits", uModel::kCalcSpecialBuilder | uModel::kCalcFullBuilder, 2.0f, 1.0f,
         2.0f},
        {"no scale", uModel::kCalcNoScaleBuilder, 1.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        b.joint(0, 255).joint(1, 0);
        auto built = b.buildUnit();
        uModel& unit = built->unit;
        unit.mpJoint[0].mTrans = {};
        unit.mpJoint[0].mScale = {2.0f, 1.0f, 1.0f, 0.0f};
        pose(unit.mpJoint[1], 2, std::numbers::pi_v<f32> / 2, 1.0f, 0.0f, 0.0f);
        unit.mMotionCalcFlag = c.calcFlag;
        unit.updateLocalMatrix();
        unit.updateWorldMatrix();
        const Matrix44& child = unit.mpJoint[1].mWmat;
        EXPECT_NEAR(child.m[3][0], c.x, 1e-5f);
        EXPECT_NEAR(child.m[3][1], 0.0f, 1e-5f);
        EXPECT_NEAR(axisLength(child, 0), c.xAxis, 1e-5f);
        EXPECT_NEAR(axisLength(child, 1), c.yAxis, 1e-5f);
        // The special builders force the transformed drawing and bounds paths.
        EXPECT_EQ((unit.mRenderAttr & uBaseModel::kRenderTransformed) != 0,
                  (c.calcFlag & uModel::kCalcSpecialBuilder) != 0);
    }
}

// A root turned and scaled (2, 3, 0.5) under a turned unit, and a child of its own scale.
TEST(JointBuilderTest, TheScaledBuildersPutTheParentsAxisLengthsOnTheChildsAxes) {
    // No two scales of one set are equal, so a length put on the wrong axis shows.
    const f32 rootScale[3] = {2.0f, 3.0f, 0.5f};
    const f32 childScale[3] = {1.5f, 1.0f, 0.25f};
    const f32 unitScale[3] = {2.0f, 0.5f, 1.5f};
    enum class Want { Full, ParentScale, UnitScale, NoScale };
    const struct {
        const char* name;
        u32 calcFlag;
        Want want;
    } cases[] = {
        {"full", 0, Want::Full},
        {"parent scale", uModel::kCalcSpecialBuilder, Want::ParentScale},
        {"unit scale", uModel::kCalcSpecialBuilder | uModel::kCalcUnitScaleBuilder, Want::UnitScale},
        {"no scale", uModel::kCalcNoScaleBuilder, Want::NoScale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        b.joint(0, 255).joint(1, 0);
        auto built = b.buildUnit();
        uModel& unit = built->unit;
        unit.mPos = {1.0f, -2.0f, 4.0f, 0.0f};
        unit.mQuat = turnQuat(1, 0.4f);
        unit.mScale = {unitScale[0], unitScale[1], unitScale[2], 0.0f};
        pose(unit.mpJoint[0], 0, 0.6f, 1.0f, 2.0f, 3.0f);
        unit.mpJoint[0].mScale = {rootScale[0], rootScale[1], rootScale[2], 0.0f};
        pose(unit.mpJoint[1], 2, 0.9f, 0.5f, -1.0f, 2.0f);
        unit.mpJoint[1].mScale = {childScale[0], childScale[1], childScale[2], 0.0f};
        unit.mMotionCalcFlag = c.calcFlag;
        unit.updateLocalMatrix();
        unit.updateWorldMatrix();

        // Without scale the root loses its own scale but still sits under the unit's matrix, which
        // has one. The other three builders agree on the root and differ only at the child.
        const Matrix44 parent = c.want == Want::NoScale
                                    ? product(turnMatrix(0, 0.6f, 1.0f, 2.0f, 3.0f), unit.mWmat)
                                    : product(turnMatrix(0, 0.6f, 1.0f, 2.0f, 3.0f, rootScale), unit.mWmat);
        expectMatrixNear(unit.mpJoint[0].mWmat, parent);
        Matrix44 want;
        if (c.want == Want::Full) {
            want = product(turnMatrix(2, 0.9f, 0.5f, -1.0f, 2.0f, childScale), parent);
        } else if (c.want == Want::NoScale) {
            want = product(turnMatrix(2, 0.9f, 0.5f, -1.0f, 2.0f), parent);
        } else {
            // The parent's axes of unit length; its lengths scale the child's translation.
            f32 l[3], s[3];
            Matrix44 axes = parent;
            for (int k = 0; k < 3; ++k) {
                // Measured on the parent's world matrix, so the unit's scale is part of these
                // lengths.
                l[k] = axisLength(parent, k);
                for (int col = 0; col < 3; ++col)
                    axes.m[k][col] /= l[k];
                // By the unit's scale the child gets (1.5 * 2, 1 * 0.5, 0.25 * 1.5) = (3, 0.5,
                // 0.375), whatever the root's scale is.
                s[k] = childScale[k] * (c.want == Want::ParentScale ? l[k] : unitScale[k]);
            }
            // The lengths were divided out of the parent's axes, so the child's translation must
            // carry them itself. The parent's translation row is left whole.
            want = product(turnMatrix(2, 0.9f, 0.5f * l[0], -1.0f * l[1], 2.0f * l[2], s), axes);
        }
        expectMatrixNear(unit.mpJoint[1].mWmat, want);
    }
}

// Joint 1 names joint 2 of a two-joint table as its parent.
TEST(JointBuilderTest, AParentIndexPastTheTableMakesARoot) {
    // Valid numbers are 0 and 1, so 2 is the first one past the table.
    JointTableBuilder b;
    b.joint(0, 255).joint(1, 2);
    auto built = b.buildUnit();
    uModel& unit = built->unit;
    EXPECT_EQ(depthsOf(unit), (std::vector<u32>{0, 0}));
    // The depths must be the same from the build and from a rebuild.
    unit.rebuildJointOrder();
    EXPECT_EQ(depthsOf(unit), (std::vector<u32>{0, 0}));

    unit.mPos = {3.0f, 0.0f, 1.0f, 0.0f};
    unit.mQuat = turnQuat(2, 0.3f);
    // Joint 0 gets a pose of its own, so that hanging joint 1 under it by mistake would move joint
    // 1.
    pose(unit.mpJoint[0], 0, 0.5f, 9.0f, 0.0f, 0.0f);
    pose(unit.mpJoint[1], 1, 0.8f, 1.0f, 2.0f, 0.0f);
    unit.updateLocalMatrix();
    unit.updateWorldMatrix();
    expectMatrixNear(unit.mpJoint[1].mWmat, product(turnMatrix(1, 0.8f, 1.0f, 2.0f, 0.0f), unit.mWmat));

    unit.mpJoint[1].mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    unit.mpJoint[1].mTrans = {};
    // The way back must also treat the joint as a root and undo only the unit's matrix. The turn
    // was 0.8, so y is sin(0.4).
    unit.recalcJointLocalPoses();
    EXPECT_NEAR(unit.mpJoint[1].mQuat.y, std::sin(0.4f), 1e-5f);
    EXPECT_NEAR(unit.mpJoint[1].mTrans.x, 1.0f, 1e-5f);
    EXPECT_NEAR(unit.mpJoint[1].mTrans.y, 2.0f, 1e-5f);
}

TEST(JointBuilderTest, OrderEntriesPastTheTableAndAMissingOrderAreSkipped) {
    auto built = chain().buildUnit();
    uModel& unit = built->unit;
    const Matrix44 stale = turnMatrix(2, 0.3f, 9.0f, 9.0f, 9.0f);
    for (u32 j = 0; j < 3; ++j)
        unit.mpJoint[j].mWmat = stale;
    pose(unit.mpJoint[2], 0, 0.5f, 1.0f, 0.0f, 0.0f);
    // Of three joints, 3 is the first number past the table and 200 is far beyond it. Joint 2
    // between them is still evaluated, under joint 1, which is not in the order and keeps its
    // stale matrix.
    const u8 order[] = {3, 2, 200};
    unit.updateJointHierarchy(order, 3, 0);
    expectMatrixNear(unit.mpJoint[0].mWmat, stale);
    expectMatrixNear(unit.mpJoint[2].mWmat, product(turnMatrix(0, 0.5f, 1.0f, 0.0f, 0.0f), stale));

    // Made stale again, because the call above rebuilt it. A null order must change nothing even
    // though the count says 3.
    unit.mpJoint[2].mWmat = stale;
    unit.updateJointHierarchy(nullptr, 3, 0);
    expectMatrixNear(unit.mpJoint[2].mWmat, stale);
}

// Turns of more than 120 degrees have a negative trace: the largest of x, y and z comes first and
// stays positive (on a tie the earlier axis), and w keeps the sign that gives it. Only the turn's
// own diagonal picks that axis: neither the other entries nor the translation row take part.
TEST(JointRotationTest, TurnsWithANegativeTraceComeBackFromTheirMatrices) {
    // The trace is 1 + 2 cos(angle): at 150 degrees it is -0.732. At a half turn each diagonal
    // entry is 2 * n * n - 1, so the axis (0.6, 0.64, -0.48) gives -0.28, -0.18 and -0.54, all
    // below zero with y the largest.
    const struct {
        const char* name;
        f32 axis[3];
        f32 degrees;
        f32 at[3] = {0.0f, 0.0f, 0.0f}; // the translation row
    } cases[] = {
        {"half turn about x", {1.0f, 0.0f, 0.0f}, 180.0f},
        {"half turn about y", {0.0f, 1.0f, 0.0f}, 180.0f},
        {"half turn about z", {0.0f, 0.0f, 1.0f}, 180.0f},
        {"x largest, z next", {0.8f, -0.36f, 0.48f}, 170.0f},
        {"y largest, x next", {-0.48f, 0.8f, -0.36f}, 170.0f},
        {"z largest, y next", {0.36f, -0.48f, 0.8f}, 170.0f},
        {"z largest, x next", {-0.48f, 0.36f, 0.8f}, 170.0f},
        {"w negative", {0.48f, 0.8f, -0.36f}, 190.0f},
        // Entry (1, 0) or (0, 1) above (1, 1) while (0, 0) is not.
        {"x largest, y against it", {0.8f, -0.6f, 0.0f}, 150.0f},
        // Entry (2, 1) above (0, 0) while (1, 1) is not.
        {"y largest, x against it", {-0.6f, 0.8f, 0.0f}, 210.0f},
        // Every diagonal entry below 0.
        {"y largest of three negatives", {0.6f, 0.64f, -0.48f}, 180.0f},
        {"moved far along z", {-0.48f, 0.8f, -0.36f}, 170.0f, {5.0f, -7.0f, 9.0f}},
        {"x and y tied", {std::numbers::sqrt2_v<f32> / 2, -std::numbers::sqrt2_v<f32> / 2, 0.0f}, 180.0f},
        {"x and z tied", {std::numbers::sqrt2_v<f32> / 2, 0.0f, -std::numbers::sqrt2_v<f32> / 2}, 180.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Half the angle in radians, hence 360 and not 180. At 190 degrees it is 95 degrees, whose
        // cosine is negative: this is the case where w comes back below zero.
        const f32 half = c.degrees * std::numbers::pi_v<f32> / 360.0f;
        Matrix44 turn = axisTurnMatrix(c.axis, c.degrees);
        for (int k = 0; k < 3; ++k)
            turn.m[3][k] = c.at[k];
        const Vector4 got = rotationQuaternion(turn);
        // Signs count here. The same rotation with all four values negated would fail, which pins
        // the rule that the largest component is positive.
        EXPECT_NEAR(got.x, c.axis[0] * std::sin(half), 1e-5f);
        EXPECT_NEAR(got.y, c.axis[1] * std::sin(half), 1e-5f);
        EXPECT_NEAR(got.z, c.axis[2] * std::sin(half), 1e-5f);
        EXPECT_NEAR(got.w, std::cos(half), 1e-5f);
    }
}

// The orders are those of swapping the first smallest depth into each place. Depths 0, 2, 1, 0
// keep joint 0, then swap joint 3 with joint 1, which gives 0, 3, 2, 1.
TEST(JointOrderTest, TheOrderIsByDepthWithEqualDepthsExchanged) {
    const struct {
        std::vector<u32> depths;
        std::vector<u8> order;
    } cases[] = {
        {{0, 0}, {0, 1}},
        {{1, 0}, {1, 0}},
        {{1, 1, 0}, {2, 1, 0}},
        {{0, 2, 1, 0}, {0, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.depths));
        JointTableBuilder b;
        // Every joint is built as a root and the depths are written afterwards, so the sort has
        // only those depths to go by.
        for (u8 i = 0; i < c.depths.size(); ++i)
            b.joint(i, 255);
        auto built = b.buildUnit();
        uModel& unit = built->unit;
        for (u32 i = 0; i < c.depths.size(); ++i)
            unit.mpJoint[i].mDepth = c.depths[i];
        unit.sortJointOrder();
        EXPECT_EQ(orderOf(unit), c.order);
    }
}

// A stable sort would give 2, 0, 1. Bringing joint 2 to the front sends joint 0 to the back
// instead, and code that relies on the order has to expect that.
TEST(JointOrderTest, EqualDepthsDoNotKeepTheirIndexOrder) {
    auto built = chain().buildUnit();
    uModel& unit = built->unit;
    const u32 depths[] = {1, 1, 0};
    for (u32 i = 0; i < 3; ++i)
        unit.mpJoint[i].mDepth = depths[i];
    unit.sortJointOrder();
    EXPECT_EQ(std::vector<u8>(unit.mpJointOrder, unit.mpJointOrder + 3), (std::vector<u8>{2, 1, 0}));
}

// Ten joints numbered by index: 1-3 and 9 down from 0 through 1 and 2, 4-5 and 6-8 two more branches.
JointTableBuilder tree() {
    JointTableBuilder b;
    // The depths by ancestor count are 0, 1, 2, 3, 1, 2, 1, 2, 3, 3 for joints 0 to 9.
    const u8 parents[] = {255, 0, 1, 2, 0, 4, 0, 6, 7, 2};
    for (u8 i = 0; i < 10; ++i)
        b.joint(i, parents[i]);
    return b;
}

// Joint 5 has only two ancestors, but it reads joint 9 at depth 3, so it must move to depth 4 or
// deeper.
TEST(JointOrderTest, AConstraintOrdersItsJointAfterTheJointsItReads) {
    auto built = tree().buildUnit();
    uModel& unit = built->unit;
    ASSERT_EQ(unit.mpJoint[9].mDepth, 3u);
    FakeConstraint reads9;
    reads9.mReads = {&unit.mpJoint[9]};
    reads9.link(&unit.mpJoint[5]);
    // updateWorldMatrix does the rebuild itself when this is set, and clears it.
    unit.mRebuildJointOrder = 1;
    unit.updateWorldMatrix();
    EXPECT_EQ(unit.mRebuildJointOrder, 0);
    EXPECT_GE(unit.mpJoint[5].mDepth, 4u);
    EXPECT_GT(placeInOrder(unit, 5), placeInOrder(unit, 9));
    for (u8 i = 0; i < 10; ++i) {
        SCOPED_TRACE(static_cast<int>(i));
        // The path is the constrained joint 5 with its ancestors 4 and 0, and the joint it reads,
        // 9, with its ancestors 2, 1 and 0. The branch of 6, 7 and 8 and the leaf 3 stay off it.
        const bool onPath = i == 5 || i == 4 || i == 9 || i == 2 || i == 1 || i == 0;
        EXPECT_EQ((unit.mpJoint[i].mDepFlags & uModel::Joint::kDepOnPath) != 0, onPath);
    }
    reads9.detach();
}

// Joint 9 lies below the root, so reading it would ask the root to come after its own descendant.
// The root keeps depth 0 and the first place all the same.
TEST(JointOrderTest, ARootWithAConstraintStaysAtDepthZero) {
    auto built = tree().buildUnit();
    uModel& unit = built->unit;
    FakeConstraint reads9;
    reads9.mReads = {&unit.mpJoint[9]};
    reads9.link(&unit.mpJoint[0]);
    unit.rebuildJointOrder();
    EXPECT_EQ(unit.mpJoint[0].mDepth, 0u);
    EXPECT_EQ(unit.mpJointOrder[0], 0);
    reads9.detach();
}

TEST(JointOrderTest, ConstraintsThatReadEachOtherEndWithFiniteDepths) {
    auto built = tree().buildUnit();
    uModel& unit = built->unit;
    // Joint 4 waits for joint 8 and joint 8 for joint 4, a loop that no order can satisfy.
    FakeConstraint on4, on8;
    on4.mReads = {&unit.mpJoint[8]};
    on8.mReads = {&unit.mpJoint[4]};
    on4.link(&unit.mpJoint[4]);
    on8.link(&unit.mpJoint[8]);
    unit.rebuildJointOrder();
    for (u8 i = 0; i < 10; ++i) {
        SCOPED_TRACE(static_cast<int>(i));
        // Twice the joint count: a loose limit that only shows the walk round the loop came to an
        // end. The exact depths are not fixed here.
        EXPECT_LT(unit.mpJoint[i].mDepth, 20u);
        // The mark of a joint still being walked must not outlive the rebuild.
        EXPECT_EQ(unit.mpJoint[i].mDepFlags & uModel::Joint::kDepVisiting, 0);
        // Still after its parent.
        if (unit.mpJoint[i].mParent != 255) {
            EXPECT_GT(unit.mpJoint[i].mDepth, unit.mpJoint[unit.mpJoint[i].mParent].mDepth);
        }
    }
    on4.detach();
    on8.detach();
}

TEST(JointOrderTest, MadeJointsAreOrderedByAncestorCountWithTheirConstraintPathsFlagged) {
    // Joint 0 hangs under joint 1; a constraint on joint 0 flags it and its ancestor only.
    auto built = withParents({1, 255, 255, 2}).buildUnit();
    uModel& unit = built->unit;
    FakeConstraint on0;
    on0.link(&unit.mpJoint[0]);
    // Depths and flags that are wrong on purpose: initJointOrder has to overwrite both, including
    // the path flag set on joint 3, which no constraint touches.
    for (u32 i = 0; i < 4; ++i) {
        unit.mpJoint[i].mDepth = 7;
        unit.mpJoint[i].mDepFlags = 0;
    }
    unit.mpJoint[3].mDepFlags = uModel::Joint::kDepOnPath;
    unit.initJointOrder();
    EXPECT_EQ(depthsOf(unit), (std::vector<u32>{1, 0, 0, 1}));
    EXPECT_EQ(onPathOf(unit), (std::vector<bool>{true, true, false, false}));
    // Depths 1, 0, 0, 1: joint 1 swaps with joint 0, then joint 2 swaps with joint 0, and joint 3
    // stays last.
    EXPECT_EQ(orderOf(unit), (std::vector<u8>{1, 2, 0, 3}));
    on0.detach();
}

// A constraint that asks only for the joints it has.
struct CountedReads : FakeConstraint {
    // Fails the test when a caller asks for a joint at or past the number of reads, then answers
    // as the base does.
    uModel::Joint* getDependJoint(u32 index) override {
        EXPECT_LT(index, mReads.size());
        return FakeConstraint::getDependJoint(index);
    }
};

TEST(JointOrderTest, ARebuiltOrderStartsAfreshFromEveryJoint) {
    // Joint 0 is a leaf under joint 1, with a stale depth and flag; its constraint reads nothing.
    auto built = withParents({1, 255, 1, 2}).buildUnit();
    uModel& unit = built->unit;
    // Linked but reading nothing: joint 0 is still on a constraint path, without any dependency to
    // push it deeper.
    CountedReads none;
    none.link(&unit.mpJoint[0]);
    unit.mpJoint[0].mDepth = 7;
    // Set on every joint, so the rebuild has to clear the flags of joints 2 and 3.
    for (u32 i = 0; i < 4; ++i)
        unit.mpJoint[i].mDepFlags = uModel::Joint::kDepOnPath;
    unit.rebuildJointOrder();
    // Without reads a joint's dependency depth is its ancestor count.
    EXPECT_EQ(depthsOf(unit), (std::vector<u32>{1, 0, 1, 2}));
    EXPECT_EQ(onPathOf(unit), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(orderOf(unit), (std::vector<u8>{1, 0, 2, 3}));

    // Reading joint 3 puts joint 0 after it.
    none.mReads = {&unit.mpJoint[3]};
    unit.rebuildJointOrder();
    // Joint 3 stands at depth 2, so joint 0 moves from 1 to 3. The path now takes in joint 3 and
    // its ancestors 2 and 1, which makes it every joint.
    EXPECT_EQ(depthsOf(unit), (std::vector<u32>{3, 0, 1, 2}));
    EXPECT_EQ(orderOf(unit).back(), 0);
    EXPECT_EQ(onPathOf(unit), (std::vector<bool>{true, true, true, true}));
    none.detach();
}

TEST(JointBoundsTest, TheBoxIsAlignedToTheWorldAroundEveryJoint) {
    // Joint 0 at (1, 2, 3), its child at (3, 2, 4).
    const struct {
        // In "child the larger" the child's radius 1.5 counts around both positions. x runs from 1
        // - 1.5 to 3 + 1.5, so the centre is 2 and the half size 2.5. The sphere reaches the
        // farther edge from the box centre: sqrt(1 + 0.25) to either joint, plus 1.5.
        const char* name;
        bool transformed;
        // A joint's radius is multiplied by its longest row. Three cases put the 3 on a different
        // row and must give equal bounds: radii 3 and 1.5 make x run from -2 to 4.5, with centre
        // 1.25 and half size 3.25.
        f32 rowScale[3]; // of both joints, transformed only
        f32 radius[2];
        Vector4 sphere;
        f32 half[3];
    } cases[] = {
        {"parent the larger", false, {1, 1, 1}, {3.0f, 0.5f}, {1.0f, 2.0f, 3.0f, 3.0f}, {3.0f, 3.0f, 3.0f}},
        // The child's radius around its parent's position too.
        {"child the larger",
         false,
         {1, 1, 1},
         {0.5f, 1.5f},
         {2.0f, 2.0f, 3.5f, 1.5f + std::sqrt(1.25f)},
         {2.5f, 1.5f, 2.0f}},
        {"longest row x",
         true,
         {3, 1, 2},
         {1.0f, 0.5f},
         {1.25f, 2.0f, 3.0f, 1.5f + std::sqrt(4.0625f)},
         {3.25f, 3.0f, 3.0f}},
        {"longest row y",
         true,
         {1, 3, 2},
         {1.0f, 0.5f},
         {1.25f, 2.0f, 3.0f, 1.5f + std::sqrt(4.0625f)},
         {3.25f, 3.0f, 3.0f}},
        {"longest row z",
         true,
         {2, 1, 3},
         {1.0f, 0.5f},
         {1.25f, 2.0f, 3.0f, 1.5f + std::sqrt(4.0625f)},
         {3.25f, 3.0f, 3.0f}},
        // Transformed: no pass around the parent.
        {"transformed, child the larger",
         true,
         {2, 1, 1},
         {0.5f, 3.0f},
         {3.0f, 2.0f, 4.0f, 6.0f},
         {6.0f, 6.0f, 6.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        b.joint(0, 255).joint(1, 0);
        b.joints[0].radius = c.radius[0];
        b.joints[1].radius = c.radius[1];
        auto built = b.buildUnit();
        uModel& unit = built->unit;
        const f32 at[2][3] = {{1.0f, 2.0f, 3.0f}, {3.0f, 2.0f, 4.0f}};
        for (u32 j = 0; j < 2; ++j) {
            // World matrices are written directly and updateBounds is called alone, so no builder
            // takes part.
            Matrix44& m = unit.mpJoint[j].mWmat;
            m = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at[j][0], at[j][1], at[j][2], 1}}};
            for (int k = 0; c.transformed && k < 3; ++k)
                m.m[k][k] = c.rowScale[k];
        }
        if (c.transformed)
            unit.mRenderAttr |= uBaseModel::kRenderTransformed;
        unit.updateBounds();
        EXPECT_NEAR(unit.mWorldSphere.x, c.sphere.x, 1e-5f);
        EXPECT_NEAR(unit.mWorldSphere.y, c.sphere.y, 1e-5f);
        EXPECT_NEAR(unit.mWorldSphere.z, c.sphere.z, 1e-5f);
        EXPECT_NEAR(unit.mWorldSphere.w, c.sphere.w, 1e-5f);
        // The box keeps unit axes even where the joints are scaled; its size is in the extent
        // alone.
        expectMatrixNear(
            unit.mWorldObb,
            Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {c.sphere.x, c.sphere.y, c.sphere.z, 1}}});
        EXPECT_NEAR(unit.mWorldObbExtent.x, c.half[0], 1e-5f);
        EXPECT_NEAR(unit.mWorldObbExtent.y, c.half[1], 1e-5f);
        EXPECT_NEAR(unit.mWorldObbExtent.z, c.half[2], 1e-5f);
        // Only the centre of the light sphere is compared.
        EXPECT_NEAR(unit.mLightSphere.x, c.sphere.x, 1e-5f);
        EXPECT_NEAR(unit.mLightSphere.y, c.sphere.y, 1e-5f);
        EXPECT_NEAR(unit.mLightSphere.z, c.sphere.z, 1e-5f);
    }
}

TEST(JointBoundsTest, ASingleJointsSphereIsTheBounds) {
    JointTableBuilder b;
    b.joint(0, 255);
    b.joints[0].radius = 2.0f;
    auto built = b.buildUnit();
    uModel& unit = built->unit;
    // Far from the joint's sphere, so falling back on the model's own bounds would show.
    built->model.get()->mBoundingSphere = {9.0f, 9.0f, 9.0f, 9.0f};
    unit.mpJoint[0].mWmat.m[3][0] = 1.0f, unit.mpJoint[0].mWmat.m[3][1] = 2.0f,
    unit.mpJoint[0].mWmat.m[3][2] = 3.0f;
    unit.updateBounds();
    EXPECT_FLOAT_EQ(unit.mWorldSphere.x, 1.0f);
    EXPECT_FLOAT_EQ(unit.mWorldSphere.y, 2.0f);
    EXPECT_FLOAT_EQ(unit.mWorldSphere.z, 3.0f);
    EXPECT_FLOAT_EQ(unit.mWorldSphere.w, 2.0f);
}

TEST(JointBoundsTest, WithoutJointRecordsForEveryJointTheModelsOwnBoundsServe) {
    // Both ways of lacking a record for some joint: no table, or a table of one for two joints. In
    // either case the joints are left out altogether, not just the one without a record.
    const struct {
        const char* name;
        bool noRecords;
        u32 modelJoints;
    } cases[] = {{"no records", true, 2}, {"fewer records than joints", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        b.joint(0, 255, 10.0f, 0.0f, 0.0f).joint(1, 0, 20.0f, 0.0f, 0.0f);
        auto built = b.buildUnit();
        uModel& unit = built->unit;
        rModel* model = built->model.get();
        model->mBoundingSphere = {1.0f, 2.0f, 3.0f, 4.0f};
        rModel::JointInfo* info = model->mpJointInfo;
        if (c.noRecords)
            model->mpJointInfo = nullptr;
        model->mJointNum = c.modelJoints;
        unit.updateBounds();
        EXPECT_FLOAT_EQ(unit.mWorldSphere.x, 1.0f);
        EXPECT_FLOAT_EQ(unit.mWorldSphere.w, 4.0f);
        // Put back so that the model is torn down with the records and the count it was built
        // with.
        model->mpJointInfo = info;
        model->mJointNum = 2;
    }
}

TEST(JointBoundsTest, TheBoundsHoldEveryJointsSphere) {
    const struct {
        // The joints lie at x = 0 and x = 2. Two roots of radius 0.5 span -0.5 to 2.5, half size
        // 1.5. A child of radius 1 counts around its parent too and spans -1 to 3, half size 2.
        // Scaled by 2, the radii of 0.5 become 1 and give the same span.
        const char* name;
        u8 secondParent;
        f32 secondRadius;
        bool transformed;
        f32 centreX, half[3], radius;
    } cases[] = {
        {"two roots", 255, 0.5f, false, 1.0f, {1.5f, 0.5f, 0.5f}, 1.5f},
        // The child's radius also around its parent's position.
        {"child and parent", 0, 1.0f, false, 1.0f, {2.0f, 1.0f, 1.0f}, 2.0f},
        // Scaled by 2: radii times the longest axis, no parent pass.
        {"transformed", 0, 0.5f, true, 1.0f, {2.0f, 1.0f, 1.0f}, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        b.joint(0, 255).joint(1, c.secondParent, 2.0f, 0.0f, 0.0f);
        b.joints[0].radius = 0.5f;
        b.joints[1].radius = c.secondRadius;
        auto built = b.buildUnit();
        uModel& unit = built->unit;
        if (c.transformed) {
            for (u32 j = 0; j < 2; ++j)
                for (int k = 0; k < 3; ++k)
                    unit.mpJoint[j].mWmat.m[k][k] = 2.0f;
            unit.mRenderAttr |= uBaseModel::kRenderTransformed;
        }
        unit.updateBounds();
        EXPECT_FLOAT_EQ(unit.mWorldSphere.x, c.centreX);
        EXPECT_FLOAT_EQ(unit.mWorldSphere.y, 0.0f);
        EXPECT_FLOAT_EQ(unit.mWorldSphere.w, c.radius);
        EXPECT_FLOAT_EQ(unit.mWorldObb.m[3][0], c.centreX);
        EXPECT_FLOAT_EQ(unit.mWorldObbExtent.x, c.half[0]);
        EXPECT_FLOAT_EQ(unit.mWorldObbExtent.y, c.half[1]);
        EXPECT_FLOAT_EQ(unit.mWorldObbExtent.z, c.half[2]);
    }
}

// With joints the bounds come from the joints, and a unit-only update does not move those. Without
// joints the bounds hang on the unit itself and follow it by 40.
TEST(JointBoundsTest, OnlyAJointedUnitKeepsItsBoundsWhenTheUnitAloneMoves) {
    const struct {
        const char* name;
        u32 joints;
        bool kept;
    } cases[] = {{"one joint", 1, true}, {"two joints", 2, true}, {"no joints", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        for (u32 j = 0; j < c.joints; ++j)
            b.joint(static_cast<u8>(j), j == 0 ? 255 : 0, 0.0f, 5.0f, 0.0f);
        auto built = b.buildUnit();
        uModel& unit = built->unit;
        ASSERT_EQ(unit.mJointNum, c.joints);
        unit.updateLocalMatrix();
        unit.updateWorldMatrix();
        const Vector4 before = unit.mWorldSphere;
        unit.mPos.x = 40.0f;
        unit.updateLocalMatrix();
        unit.updateJointMatrices(uModel::kUpdateUnitOnly);
        EXPECT_FLOAT_EQ(unit.mWorldSphere.x, c.kept ? before.x : before.x + 40.0f);
    }
}

TEST(JointCrossFadeTest, OnlyAFadeBlendsTheSavedPoseByTheLayersFadeWeight) {
    const struct {
        const char* name;
        u32 fadingLayer;
        f32 wantTransX;
        u32 wantHeld;
    } cases[] = {
        {"layer 0 fading", 0, 2.0f, 5},
        {"layer 1 fading", 1, 2.0f, 5},
        {"a layer past the active ones", 2, 0.0f, 0},
        {"nothing fading", 99, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        b.joint(0, 255);
        auto built = b.buildUnit();
        uModel& unit = built->unit;
        // Layers 0 and 1 are active. The loop below gives layer 2 the same weight, so only its
        // being past mBlendNum can keep its fade out.
        unit.mBlendNum = 2;
        for (u32 L = 0; L < 3; ++L) {
            unit.mMotion[L].mInterWeight = 0.5f;
            if (L == c.fadingLayer)
                unit.mMotion[L].mState |= uModel::Motion::kStateFading;
        }
        // Any value but 0 would do: it must last while an active layer fades and be cleared when
        // none does.
        unit.mHeldMotionCalcFlag = 5;
        unit.mpJoint[0].mTrans = {};
        // The saved pose belongs to the fading layer, whose weight 0.5 takes x from 0 to half of
        // 4. When nothing fades it names layer 0, which has a weight too, so the weight alone must
        // not start a blend.
        unit.mpSavedPose[0].mLayer = c.fadingLayer < 3 ? static_cast<s32>(c.fadingLayer) : 0;
        unit.mpSavedPose[0].mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        unit.mpSavedPose[0].mTrans = {4.0f, 0.0f, 0.0f, 0.0f};
        unit.mpSavedPose[0].mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        unit.updateLocalMatrix();
        EXPECT_FLOAT_EQ(unit.mpJoint[0].mTrans.x, c.wantTransX);
        EXPECT_EQ(unit.mHeldMotionCalcFlag, c.wantHeld);
    }
}

TEST(JointCrossFadeTest, JointsMoveTowardsTheirSavedPoseByTheirLayersWeight) {
    const Vector4 turned = turnQuat(2, 0.6f);
    const struct {
        const char* name;
        s32 layer;
        u8 attr;
        Vector4 saved;
        f32 wantTransX, wantScaleX;
        Vector4 wantQuat;
    } cases[] = {
        // The negated rotation is the same rotation: the shorter arc leaves it.
        {"shorter arc", 1, 0, {-turned.x, -turned.y, -turned.z, -turned.w}, 1.0f, 1.5f, turned},
        {"layer without weight", 2, 0, {0, 0, 0, 1}, 0.0f, 1.0f, turned},
        {"no layer", -1, 0, {0, 0, 0, 1}, 0.0f, 1.0f, turned},
        {"left alone", 1, uModel::Joint::kAttrNoFade40, {0, 0, 0, 1}, 0.0f, 1.0f, turned},
        {"layer 0, halfway", 0, 0, {0, 0, 0, 1}, 2.0f, 2.0f, turnQuat(2, 0.3f)},
        {"past the layers", static_cast<s32>(uModel::kMotionLayers), 0, {0, 0, 0, 1}, 0.0f, 1.0f, turned},
    };
    // The weight is the share of the saved pose. Layer 1 at 0.25 moves x from 0 to 1 of 4 and the
    // scale from 1 to 1.5 on its way to 3. Layer 0 at 0.5 gives 2 and 2, and turns 0.6 back to
    // 0.3.
    const f32 weights[uModel::kMotionLayers] = {0.5f, 0.25f, 0.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        b.joint(0, 255);
        auto built = b.buildUnit();
        uModel& unit = built->unit;
        uModel::Joint& joint = unit.mpJoint[0];
        joint.mQuat = turned;
        joint.mTrans = {};
        joint.mAttr = c.attr;
        // -1 and kMotionLayers lie just outside the weights on either side; a joint with such a
        // layer must keep its pose.
        unit.mpSavedPose[0].mLayer = c.layer;
        unit.mpSavedPose[0].mQuat = c.saved;
        unit.mpSavedPose[0].mTrans = {4.0f, 0.0f, 0.0f, 0.0f};
        unit.mpSavedPose[0].mScale = {3.0f, 1.0f, 1.0f, 0.0f};
        unit.blendSavedPose(weights);
        // Every turn here is about z, so z and w tell the whole rotation.
        EXPECT_NEAR(joint.mQuat.z, c.wantQuat.z, 1e-6f);
        EXPECT_NEAR(joint.mQuat.w, c.wantQuat.w, 1e-6f);
        EXPECT_FLOAT_EQ(joint.mTrans.x, c.wantTransX);
        EXPECT_FLOAT_EQ(joint.mScale.x, c.wantScaleX);
    }
}

TEST(JointRestPoseTest, TheRestPoseIsTheModelsOrTheIdentity) {
    JointTableBuilder b;
    b.joint(0, 255, 1.0f, 2.0f, 3.0f);
    // Replaces the record's rest matrix by a quarter turn about z at the same place, so that the
    // rest rotation is not the identity: z and w are both sqrt(0.5).
    b.joints[0].rest = turnMatrix(2, std::numbers::pi_v<f32> / 2, 1.0f, 2.0f, 3.0f);
    auto built = b.buildUnit();
    uModel& unit = built->unit;
    uModel::Joint& joint = unit.mpJoint[0];
    const f32 h = std::sqrt(0.5f);
    for (u32 flag : {0u, uModel::kCalcIdentityRest}) {
        SCOPED_TRACE(flag);
        // A pose that matches neither answer, written anew for each flag, so the second round
        // cannot pass on the result of the first.
        joint.mQuat = {1, 0, 0, 0};
        joint.mTrans = joint.mScale = {9, 9, 9, 0};
        unit.mMotionCalcFlag = flag;
        unit.resetJointPose();
        const bool identity = flag != 0;
        EXPECT_FLOAT_EQ(joint.mTrans.y, identity ? 0.0f : 2.0f);
        EXPECT_NEAR(joint.mQuat.z, identity ? 0.0f : h, 1e-6f);
        EXPECT_NEAR(joint.mQuat.w, identity ? 1.0f : h, 1e-6f);
        // The scale is 1 in both cases; the flag decides only the turn and the translation.
        EXPECT_EQ(joint.mScale.x, 1.0f);
    }
}

} // namespace
