/*
 * Checks a constraint that splits a joint's rotation relative to its parent into three angles,
 * clamps them and rebuilds the joint's world matrix. The pose tests give the child in LimitRig a
 * local matrix, apply the unit directly and compare the result, brought back into the parent's
 * space, with a matrix composed from the expected angles. Other tests follow joint number, binding
 * and resource, and one runs the unit through the model's own evaluation. Angles are radians in
 * matrices, stored limits and resource data, but degrees in the limit setters, getters and
 * properties.
 */
#include "engine/model/constraint/rotate_limit_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/stream_constraint_resources.h"
#include "engine/model/constraint/tests/joint_constraint_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace rotate_limit_test {

namespace rig = joint_constraint_rig;

constexpr f32 kPi = 3.14159274f;

// The rotation of an order from the elementary turns, the first-named axis turning first.
Matrix44 composed(u32 order, const Vector3& a) {
    const Matrix44 rx = rig::turnX(a.x), ry = rig::turnY(a.y), rz = rig::turnZ(a.z);
    // The row index is the unit's order number: 0 XYZ, 1 XZY, 2 YXZ, 3 YZX, 4 ZXY, 5 ZYX. Keep
    // this sequence, since tests pass the same number to setOrder and to composed.
    const Matrix44* const turns[6][3] = {{&rx, &ry, &rz}, {&rx, &rz, &ry}, {&ry, &rx, &rz},
                                         {&ry, &rz, &rx}, {&rz, &rx, &ry}, {&rz, &ry, &rx}};
    // Vectors are rows, so the left factor acts first: order 3 returns ry * rz * rx. An order
    // above 5 would read past the table.
    return rig::times(rig::times(*turns[order][0], *turns[order][1]), *turns[order][2]);
}

// A parent joint turned about Z at (5, 0, 0) and its child one up from it, posed by a local matrix.
struct LimitRig {
    // The model member is initialised before this body runs, so parent() is usable. Turning and
    // moving the parent makes local and world space differ.
    LimitRig() { parent().mWmat = rig::placed(rig::turnZ(0.3f), 1, 1, 1, 5, 0, 0); }
    uModel::Joint& parent() { return *model->unit.getJoint(3); }
    uModel::Joint& child() { return *model->unit.getJoint(8); }
    // Local times parent gives the world matrix; run undoes it by multiplying with the parent's
    // inverse on the right.
    void pose(const Matrix44& local) { child().mWmat = rig::times(local, parent().mWmat); }
    // The child's matrix relative to its parent after the unit's apply.
    Matrix44 run(uCnsRotateLimit& unit) {
        unit.apply(&child(), &model->unit);
        Matrix44 inverse;
        invert(parent().mWmat, inverse);
        return rig::times(child().mWmat, inverse);
    }

    std::unique_ptr<model_fixtures::JointTableUnit> model = rig::threeJointModel();
};

Matrix44 atOneUp(const Matrix44& rotation) {
    return rig::placed(rotation, 1, 1, 1, 0, 1, 0);
}

TEST(RotateLimitConstraintTest, ANewUnitLimitsEveryAxisToAHalfTurnInOrderYZX) {
    uCnsRotateLimit unit;
    EXPECT_EQ(unit.getJointNo(), 0u);
    EXPECT_EQ(unit.getOrder(), 3u);
    EXPECT_EQ(unit.getAxis(), 7u);
    // The order sits in bits 8 to 11 and the axis bits start at bit 12: 7 << 12 | 3 << 8 = 0x7300.
    EXPECT_EQ(unit.mLimitWord, 0x7300u);
    rig::expectVectorNear(unit.RotMax, kPi, kPi, kPi, 0.0f);
    rig::expectVectorNear(unit.RotMin, -kPi, -kPi, -kPi, 0.0f);
    rig::expectVectorNear(unit.getRotMax(), 180, 180, 180, 1e-4f);
    EXPECT_EQ(unit.getResource(), nullptr);

    // On an unscaled joint it rebuilds the pose it was given.
    LimitRig r;
    // No angle exceeds a half turn, so the default limits cut nothing. Z, the middle axis of YZX,
    // is past a quarter turn, and such a rotation can also be written with another angle triple;
    // the matrix is the same for both, so the matrix is compared.
    const Matrix44 local = atOneUp(composed(3, {0.4f, -1.1f, 2.5f, 0}));
    r.pose(local);
    rig::expectMatrixNear(r.run(unit), local, 1e-5f);
}

TEST(RotateLimitConstraintTest, TheLimitSettersTakeDegreesWithinAHalfTurn) {
    // A maximum is held to 0 to 180 degrees and a minimum to -180 to 0, axis by axis, so zero
    // stays within limits set this way. {200, -10, 90} as a maximum is stored as pi, 0 and pi/2
    // and read back as 180, 0 and 90.
    const struct {
        bool max;
        Vector3 degrees;
        Vector3 stored;
    } cases[] = {
        {true, {200, -10, 90}, {kPi, 0, kPi / 2}},
        {true, {0, 30, 180}, {0, 30 * rig::kDeg, kPi}},
        {false, {-200, 10, -45}, {-kPi, 0, -kPi / 4}},
        {false, {-180, 0, -1}, {-kPi, 0, -rig::kDeg}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max ? "max" : "min");
        uCnsRotateLimit unit;
        if (c.max)
            unit.setRotMax(c.degrees);
        else
            unit.setRotMin(c.degrees);
        const Vector3& stored = c.max ? unit.RotMax : unit.RotMin;
        rig::expectVectorNear(stored, c.stored.x, c.stored.y, c.stored.z, 1e-6f);
        EXPECT_EQ(stored.w, 0.0f);
        const Vector3 back = c.max ? unit.getRotMax() : unit.getRotMin();
        rig::expectVectorNear(back, c.stored.x / rig::kDeg, c.stored.y / rig::kDeg, c.stored.z / rig::kDeg,
                              1e-3f);
    }
}

// Axis bit 1 is X, 2 is Y and 4 is Z. With axis 1, {0.5, -0.5, 0.05} becomes {0.2, -0.5, 0.05}: X
// is cut to its maximum, while Y stays under its minimum of -0.3 because its bit is clear.
TEST(RotateLimitConstraintTest, OnlyTheAxesNamedByAxisAreClamped) {
    const struct {
        u32 axis;
        Vector3 angles;
        Vector3 clamped;
    } cases[] = {
        {7, {0.5f, -0.5f, 0.05f}, {0.2f, -0.3f, 0.05f}}, {1, {0.5f, -0.5f, 0.05f}, {0.2f, -0.5f, 0.05f}},
        {2, {0.5f, -0.5f, 0.05f}, {0.5f, -0.3f, 0.05f}}, {4, {0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.1f}},
        {0, {0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}},   {7, {-0.5f, 0.5f, -0.5f}, {-0.3f, 0.2f, -0.3f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("axis " + std::to_string(c.axis));
        uCnsRotateLimit unit;
        unit.setAxis(c.axis);
        unit.RotMax = {0.2f, 0.2f, 0.1f, 0};
        unit.RotMin = {-0.3f, -0.3f, -0.3f, 0};
        Vector3 a = c.angles;
        // The angles are clamped in place, and the returned reference is the argument itself.
        EXPECT_EQ(&unit.clampAngles(a), &a);
        rig::expectVectorNear(a, c.clamped.x, c.clamped.y, c.clamped.z, 0.0f);
    }
}

TEST(RotateLimitConstraintTest, AYTurnOf45DegreesInOrderYZXIsHeldAt30) {
    LimitRig r;
    const Vector3 given{0.2f, 45 * rig::kDeg, -0.3f, 0};
    r.pose(atOneUp(composed(3, given)));
    uCnsRotateLimit unit;
    unit.setAxis(uCnsRotateLimit::kLimitY);
    // This also sets the X and Z maxima to 0. The X angle of 0.2 survives only because axis names
    // Y alone; with the default axis 7 it would be cut to 0.
    unit.setRotMax({0, 30, 0, 0});
    const Matrix44 local = r.run(unit);
    rig::expectMatrixNear(local, atOneUp(composed(3, {0.2f, 30 * rig::kDeg, -0.3f, 0})), 1e-5f);
    const Vector3 back = matrixToEulerYZX(local);
    rig::expectVectorNear(back, 0.2f, 30 * rig::kDeg, -0.3f, 1e-5f);
}

// In each order, angles past the limits on all three axes come back clamped, the composition being
// that order's: the ZXY and ZYX orders take their own decompositions.
TEST(RotateLimitConstraintTest, EveryOrderDecomposesAndRebuildsInItsOwnOrder) {
    const Vector3 given{0.5f, -0.6f, 0.7f, 0};
    const Vector3 limited{0.3f, -0.4f, 0.5f, 0};
    // Each angle is past its limit: 0.5 goes to 0.3, -0.6 to -0.4 and 0.7 to 0.5. Decomposing in
    // another order than the pose was composed in would read other angles and give another matrix.
    for (u32 order = 0; order < 6; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        LimitRig r;
        r.pose(atOneUp(composed(order, given)));
        uCnsRotateLimit unit;
        unit.setOrder(order);
        unit.RotMax = {0.3f, 0.4f, 0.5f, 0};
        unit.RotMin = {-0.3f, -0.4f, -0.5f, 0};
        rig::expectMatrixNear(r.run(unit), atOneUp(composed(order, limited)), 1e-5f);
    }
}

// The angles are read from the scaled local matrix as it is; whatever they come to, the rebuilt
// axes are a pure rotation, and a turn about one axis keeps its angle.
TEST(RotateLimitConstraintTest, TheRebuiltJointHasUnitAxesInItsParentsSpace) {
    {
        SCOPED_TRACE("a general turn, scaled 2");
        LimitRig r;
        r.pose(rig::placed(composed(3, {0.1f, 0.2f, 0.3f, 0}), 2, 2, 2, 0, 1, 0));
        uCnsRotateLimit unit;
        const Matrix44 local = r.run(unit);
        // Unit rows at right angles, checked as pairs 0-1, 1-2 and 2-0, prove the scale is gone
        // without fixing which angles were read.
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(rig::rowLength(local, row), 1.0f, 1e-5f) << "row " << row;
            EXPECT_NEAR(dot(rig::row(local, row), rig::row(local, (row + 1) % 3)), 0.0f, 1e-5f)
                << "row " << row;
        }
        rig::expectVectorNear(rig::row(local, 3), 0, 1, 0);
    }
    {
        SCOPED_TRACE("a turn about Y, scaled 2");
        LimitRig r;
        r.pose(rig::placed(rig::turnY(0.7f), 2, 2, 2, 0, 1, 0));
        uCnsRotateLimit unit;
        rig::expectMatrixNear(r.run(unit), atOneUp(rig::turnY(0.7f)), 1e-5f);
    }
}

TEST(RotateLimitConstraintTest, AHalfWeightBlendsHalfWayToTheLimit) {
    LimitRig r;
    r.pose(atOneUp(rig::turnY(45 * rig::kDeg)));
    uCnsRotateLimit unit;
    unit.setRotMax({0, 30, 0, 0});
    // Full weight would give 30 degrees; at 0.5 the result is 45 + 0.5 * (30 - 45) = 37.5.
    unit.mBlendWeight = 0.5f;
    rig::expectMatrixNear(r.run(unit), atOneUp(rig::turnY(37.5f * rig::kDeg)), 1e-5f);
}

TEST(RotateLimitConstraintTest, ARootOrADisabledUnitLeavesTheJointAsItIs) {
    LimitRig r;
    uCnsRotateLimit unit;
    // With zero limits on all three axes a working unit would flatten any turn, so an unchanged
    // matrix means the joint was left alone.
    unit.RotMax = {0, 0, 0, 0};
    unit.RotMin = {0, 0, 0, 0};
    uModel::Joint& root = r.parent();
    const Matrix44 rootBefore = root.mWmat;
    unit.apply(&root, &r.model->unit);
    rig::expectSameMatrix(root.mWmat, rootBefore);

    r.pose(atOneUp(rig::turnX(1.0f)));
    const Matrix44 childBefore = r.child().mWmat;
    unit.mEnable = 0;
    unit.apply(&r.child(), &r.model->unit);
    rig::expectSameMatrix(r.child().mWmat, childBefore);
}

TEST(RotateLimitConstraintTest, OrderAndAxisKeepTheirFieldsAndAnOrderAboveFiveIsFive) {
    const struct {
        const char* name;
        u32 order;
        u32 axis;
        u32 word;
    } cases[] = {
        {"in range", 4, 2, 0x2400},
        {"order above five", 9, 5, 0x5500},
        {"order past four bits", 0x13, 0x1F, 0xF500},
    };
    // The order is capped at 5 before it is packed: 0x13 gives 5, where its low four bits alone
    // would give 3. The axis is masked instead, 0x1F giving 0xF, so the last word is 0xF500.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsRotateLimit unit;
        unit.setOrder(c.order);
        unit.setAxis(c.axis);
        EXPECT_EQ(unit.mLimitWord, c.word);
        DvPropertyList list;
        unit.registerProperties(&list);
        list.findByName("Order")->setU32(c.order);
        list.findByName("Axis")->setU32(c.axis);
        EXPECT_EQ(unit.mLimitWord, c.word);
        EXPECT_EQ(list.findByName("Order")->getU32(), (c.word >> 8) & 0xF);
    }
    // Order 6 and up would select no decomposition; taken as five, order 6 limits as ZYX does.
    LimitRig r;
    r.pose(atOneUp(composed(5, {0.5f, -0.6f, 0.7f, 0})));
    uCnsRotateLimit unit;
    rCnsRotateLimit resource;
    resource.mData = {0, 6, 7, 0, {0.3f, 0.4f, 0.5f}, {-0.3f, -0.4f, -0.5f}};
    unit.setResource(&resource);
    EXPECT_EQ(unit.getOrder(), 5u);
    rig::expectMatrixNear(r.run(unit), atOneUp(composed(5, {0.3f, -0.4f, 0.5f, 0})), 1e-5f);
}

TEST(RotateLimitConstraintTest, JointNumbersTheModelLacksAreRefused) {
    // Declared before the unit, so the unit is destroyed first and unlinks itself from a joint
    // that still exists.
    auto model = rig::threeJointModel();
    uCnsRotateLimit unit;
    unit.setModelRaw(&model->unit);
    EXPECT_FALSE(unit.setJoint(99));
    EXPECT_EQ(unit.getJointNo(), 0u);
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    EXPECT_TRUE(unit.setJoint(8));
    EXPECT_EQ(unit.getJointNo(), 8u);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(8));

    DvPropertyList list;
    unit.registerProperties(&list);
    list.findByName("Joint")->setU32(77);
    EXPECT_EQ(unit.getJointNo(), 8u);
    list.findByName("Joint")->setU32(9);
    EXPECT_EQ(unit.getJointNo(), 9u);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(9));

    uModel::Joint* picked[] = {model->unit.getJoint(3)};
    unit.setJointsFromSelection(picked, 1);
    EXPECT_EQ(unit.getJointNo(), 3u);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(3));

    // attach re-binds to the stored joint after a detach.
    unit.detach();
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    unit.attach();
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(3));
}

TEST(RotateLimitConstraintTest, TheResourceGivesItsLimitsAsStoredWithoutRebinding) {
    auto model = rig::threeJointModel();
    uCnsRotateLimit unit;
    unit.setModelRaw(&model->unit);
    ASSERT_TRUE(unit.setJoint(8));
    rCnsRotateLimit resource;
    resource.mPri = 200;
    resource.mID = 5;
    // Limits beyond a half turn are kept as the file has them.
    resource.mData = {9, 2, 0x15, 0, {4.0f, 0.5f, 0.1f}, {-4.0f, 0.2f, -0.1f}};
    // The copy skips the setters' range check: 4.0 stays above pi and the Y minimum of 0.2 stays
    // positive. The axis still loses its upper bits, 0x15 becoming 5.
    unit.setResource(&resource);
    EXPECT_EQ(unit.getResource(), &resource);
    EXPECT_EQ(unit.Pri, 200u);
    EXPECT_EQ(unit.mID, 5u);
    EXPECT_EQ(unit.getJointNo(), 9u);
    EXPECT_EQ(unit.getOrder(), 2u);
    EXPECT_EQ(unit.getAxis(), 5u);
    rig::expectVectorNear(unit.RotMax, 4.0f, 0.5f, 0.1f, 0.0f);
    rig::expectVectorNear(unit.RotMin, -4.0f, 0.2f, -0.1f, 0.0f);
    // Number and binding disagree at this point: the unit reports joint 9 but is bound to joint 8.
    // A caller has to attach after giving a resource.
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(8)) << "bound where it was until attach";
    unit.attach();
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(9));

    unit.setOrder(0);
    unit.setResource(&resource);
    EXPECT_EQ(unit.getOrder(), 0u) << "the resource already held copies nothing";
    // A resource of another class is ignored and the held one kept, whereas null clears it.
    rCnsLookAt other;
    unit.setResource(&other);
    EXPECT_EQ(unit.getResource(), &resource);
    unit.setResource(nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
}

TEST(RotateLimitConstraintTest, ThePropertiesFollowTheConstraintBaseAndTakeDegrees) {
    uCnsRotateLimit unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    rig::expectPropertiesAfterBase(list, {
                                             {"mpResouce", 0},
                                             {"Joint", 0x800006},
                                             {"Order", 0x800006},
                                             {"Axis", 0x800006},
                                             {"RotMax", 0x800014},
                                             {"RotMin", 0x800014},
                                         });

    list.findByName("RotMax")->setVector3({90, 200, -5, 0});
    rig::expectVectorNear(unit.RotMax, kPi / 2, kPi, 0, 1e-6f);
    rig::expectVectorNear(list.findByName("RotMax")->getVector3(), 90, 180, 0, 1e-3f);
    list.findByName("RotMin")->setVector3({-90, 5, -400, 0});
    rig::expectVectorNear(unit.RotMin, -kPi / 2, 0, -kPi, 1e-6f);
}

// The eye look-at keeps rotation limits as members and sets them in degrees.
TEST(RotateLimitConstraintTest, EmbeddedUnitsAreBuiltAndDestroyedInPlace) {
    auto model = rig::threeJointModel();
    struct Eyes {
        uCnsRotateLimit left;
        uCnsRotateLimit right;
    };
    {
        // Leaving this scope destroys both units, which must take their links off joints 8 and 9,
        // or the joints would point at dead stack memory.
        Eyes eyes;
        for (uCnsRotateLimit* eye : {&eyes.left, &eyes.right}) {
            EXPECT_EQ(eye->mLimitWord, 0x7300u);
            eye->setModelRaw(&model->unit);
        }
        EXPECT_TRUE(eyes.left.setJoint(8));
        EXPECT_TRUE(eyes.right.setJoint(9));
        eyes.left.setRotMax({20, 30, 0, 0});
        rig::expectVectorNear(eyes.left.getRotMax(), 20, 30, 0, 1e-4f);
    }
    EXPECT_EQ(model->unit.getJoint(8)->mpConstraint, nullptr);
    EXPECT_EQ(model->unit.getJoint(9)->mpConstraint, nullptr);

    // A byte array has no alignment of its own, hence alignas. Nothing destroys the object
    // automatically either, so the destructor is called by hand below.
    alignas(16) unsigned char storage[sizeof(uCnsRotateLimit)];
    auto* unit = new (storage) uCnsRotateLimit();
    unit->setModelRaw(&model->unit);
    EXPECT_TRUE(unit->setJoint(8));
    EXPECT_EQ(model->unit.getJoint(8)->mpConstraint, unit->getLink());
    unit->~uCnsRotateLimit();
    EXPECT_EQ(model->unit.getJoint(8)->mpConstraint, nullptr);
}

// Made by name and run by the model's joint evaluation: joint 8, posed 45 degrees about Y by its
// local rotation, is held at 30, and its child follows.
TEST(RotateLimitConstraintTest, TheRegisteredUnitLimitsAJointInTheModelsEvaluation) {
    DvDTI* record = DvDTI::findByName("uCnsRotateLimit", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uCnsRotateLimit::sDTI);
    EXPECT_EQ(record->parent(), &uConstraint::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 16, 0u);
    auto& unit = static_cast<uCnsRotateLimit&>(*made);

    auto model = rig::threeJointModel();
    uModel& m = model->unit;
    // A quaternion holds half the angle: sine and cosine of 22.5 degrees make a turn of 45.
    const f32 half = 45 * rig::kDeg / 2;
    m.getJoint(8)->mQuat = {0, std::sin(half), 0, std::cos(half)};
    rCnsRotateLimit resource;
    resource.mData = {8, 3, uCnsRotateLimit::kLimitY, 0, {0, 30 * rig::kDeg, 0}, {0, -30 * rig::kDeg, 0}};
    // The unit's joint number is still 0 here, which the model lacks, so nothing is bound. The
    // resource then brings number 8, and only the explicit attach puts the unit on that joint.
    unit.setModel(&m);
    DvPropertyList list;
    unit.registerProperties(&list);
    cResource* given = &resource;
    list.findByName("mpResouce")->accessorSet(&given);
    EXPECT_EQ(unit.mpParentJnt, nullptr) << "the resource does not bind";
    unit.attach();
    ASSERT_EQ(unit.mpParentJnt, m.getJoint(8));

    // Joint 9 is computed from the limited joint 8. It sits one up along Y, which a Y turn does
    // not move, so its position is (0, 2, 0); its first row (cos 30, 0, -sin 30) shows that it
    // inherits 30 degrees, not 45.
    m.updateWorldMatrix();
    rig::expectMatrixNear(m.getJoint(8)->mWmat, atOneUp(rig::turnY(30 * rig::kDeg)));
    rig::expectVectorNear(rig::row(m.getJoint(9)->mWmat, 3), 0, 2, 0);
    rig::expectVectorNear(rig::row(m.getJoint(9)->mWmat, 0), std::cos(30 * rig::kDeg), 0,
                          -std::sin(30 * rig::kDeg));

    // Destroying the unit unlinks it. The next evaluation gives 45 degrees again because the limit
    // changed the world matrix and left mQuat alone.
    made.reset();
    m.updateWorldMatrix();
    rig::expectMatrixNear(m.getJoint(8)->mWmat, atOneUp(rig::turnY(45 * rig::kDeg)));
}

} // namespace rotate_limit_test
