/*
 * Checks uCnsJointOffset against matrices composed separately from elementary turns. Most pose
 * tests write world matrices straight into a parent and child joint, apply the unit to one of them
 * and compare the result: rotation acts about the joint's own axes, translation along the parent's
 * rows, scale on the joint's rows, and the weight blends all three. The other tests follow the
 * settings in through setters, properties and a resource, and see which joint gets bound. The last
 * one runs a registered unit inside the model's own evaluation.
 */
#include "engine/model/constraint/joint_offset_constraint.h"

#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/serialised_constraint_resources.h"
#include "engine/model/constraint/stream_constraint_resources.h"
#include "engine/model/constraint/tests/joint_constraint_test_rig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace joint_offset_test {

namespace rig = joint_constraint_rig;

// The offset rotation of an order, composed from the elementary turns: the first-named axis first.
Matrix44 composed(u32 order, f32 x, f32 y, f32 z) {
    // Angles are in radians here, while the unit's mRot is in degrees, so callers convert first.
    const Matrix44 rx = rig::turnX(x), ry = rig::turnY(y), rz = rig::turnZ(z);
    // Rows are indexed by order, 0 to 5: XYZ, XZY, YXZ, YZX, ZXY, ZYX. Points are row vectors, so
    // the leftmost factor acts first; order 2, for example, gives ry x rx x rz and turns about Y
    // before X and Z. An order above 5 would read past the table.
    const Matrix44* const turns[6][3] = {{&rx, &ry, &rz}, {&rx, &rz, &ry}, {&ry, &rx, &rz},
                                         {&ry, &rz, &rx}, {&rz, &rx, &ry}, {&rz, &ry, &rx}};
    return rig::times(rig::times(*turns[order][0], *turns[order][1]), *turns[order][2]);
}

// A parent joint turned and scaled 2 at (5, 0, 0), and its child turned and scaled 1.5 one up
// from it in the parent's space.
struct OffsetRig {
    // The model's default initialiser runs before this body, so the joints can be looked up here.
    // The parent must be written first because the child is multiplied into it. The child ends up
    // with rows of length 3 (1.5 x 2) at about (4.41, 1.91, 0).
    OffsetRig() {
        parent().mWmat = rig::placed(rig::turnZ(0.3f), 2, 2, 2, 5, 0, 0);
        child().mWmat = rig::times(rig::placed(rig::turnX(0.2f), 1.5f, 1.5f, 1.5f, 0, 1, 0), parent().mWmat);
    }
    uModel::Joint& parent() { return *model->unit.getJoint(3); }
    uModel::Joint& child() { return *model->unit.getJoint(8); }
    // The child's world matrix after the unit's apply.
    Matrix44 run(uCnsJointOffset& unit) {
        // The unit changes the joint's matrix in place, so a second run would start from the
        // offset result. Tests that loop over cases put the incoming matrix back before each run.
        unit.apply(&child(), &model->unit);
        return child().mWmat;
    }

    std::unique_ptr<model_fixtures::JointTableUnit> model = rig::threeJointModel();
};

// `m`'s axis rows turned by `turn` about the joint's own axes (turn x m), row 3 kept.
Matrix44 turnedAboutOwnAxes(const Matrix44& turn, const Matrix44& m) {
    // The turn stands on the left, so it acts in the joint's space before the joint's matrix, and
    // its own row 3 of (0, 0, 0, 1) leaves the position alone. The product matches the unit only
    // when the rows being mixed have equal lengths, as in the rig. With unequal ones it would mix
    // the lengths too, whereas the unit keeps the length with the row.
    return rig::times(turn, m);
}

TEST(JointOffsetConstraintTest, ANewUnitOffsetsNothing) {
    uCnsJointOffset unit;
    EXPECT_EQ(unit.mScl.x, 1.0f);
    EXPECT_EQ(unit.mScl.y, 1.0f);
    EXPECT_EQ(unit.mScl.z, 1.0f);
    EXPECT_EQ(unit.mRot.y, 0.0f);
    EXPECT_EQ(unit.mTrans.x, 0.0f);
    EXPECT_EQ(unit.mOrder, 0u);
    EXPECT_EQ(unit.Joint, 0u);
    EXPECT_EQ(unit.getResource(), nullptr);
    OffsetRig r;
    const Matrix44 before = r.child().mWmat;
    rig::expectMatrixNear(r.run(unit), before);
    // Switched off, a unit with offsets changes nothing either.
    unit.mTrans = {0, 1, 0};
    // With the switch on, these values would both move and turn the joint, so an unchanged matrix
    // shows that mEnable 0 skips the whole offset.
    unit.mRot = {0, 90, 0};
    unit.mEnable = 0;
    rig::expectMatrixNear(r.run(unit), before);
}

// Each expected matrix is the incoming one turned about its own axes, moved in the parent's space
// or with one row rescaled, worked from the parent's frame by hand.
TEST(JointOffsetConstraintTest, TheOffsetsAreTakenInTheJointsOwnSpaceAndScaledByTheWeight) {
    OffsetRig r;
    const Matrix44 incoming = r.child().mWmat;
    const Matrix44 parent = r.parent().mWmat;
    Matrix44 moved = incoming;
    // The parent's Y row is about (-0.59, 1.91, 0), so the joint moves by about (-0.30, 0.96, 0),
    // a world distance of 1 for half of a unit offset.
    for (int c = 0; c < 3; ++c)
        moved.m[3][c] += 0.5f * parent.m[1][c]; // half of the parent's Y row, its scale 2 included
    Matrix44 widened = incoming;
    // Scale blends from 1 and not from 0: at weight 0.5 a factor of 2 becomes 1 + 0.5 x (2 - 1) =
    // 1.5.
    for (int c = 0; c < 4; ++c)
        widened.m[0][c] *= 1.5f;
    const struct {
        const char* name;
        Vector3 rot;
        Vector3 trans;
        Vector3 scl;
        f32 weight;
        Matrix44 expected;
    } cases[] = {
        {"90 degrees about its own Y",
         {0, 90, 0},
         {},
         {1, 1, 1},
         1.0f,
         turnedAboutOwnAxes(rig::turnY(90 * rig::kDeg), incoming)},
        // 200 degrees is -160 on the shorter arc; half of it is -80.
        {"200 about Z at half weight",
         {0, 0, 200},
         {},
         {1, 1, 1},
         0.5f,
         turnedAboutOwnAxes(rig::turnZ(-80 * rig::kDeg), incoming)},
        {"half of (0, 1, 0) along the parent's Y", {}, {0, 1, 0}, {1, 1, 1}, 0.5f, moved},
        {"half of a doubled X row", {}, {}, {2, 1, 1}, 0.5f, widened},
        {"weight 0 leaves the joint as posed", {30, 40, 50}, {1, 2, 3}, {2, 3, 4}, 0.0f, incoming},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r.child().mWmat = incoming;
        // A new unit for each case starts from neutral offsets, so nothing carries over from the
        // case before.
        uCnsJointOffset unit;
        unit.mRot = c.rot;
        unit.mTrans = c.trans;
        unit.mScl = c.scl;
        unit.mBlendWeight = c.weight;
        const Matrix44 out = r.run(unit);
        rig::expectMatrixNear(out, c.expected, 1e-4f);
    }
}

TEST(JointOffsetConstraintTest, EveryOrderTurnsTheFirstNamedAxisFirst) {
    OffsetRig r;
    const Matrix44 incoming = r.child().mWmat;
    // Three different, non-zero angles make the six products differ, so a swapped pair of axes
    // cannot pass unnoticed.
    const f32 x = 20, y = 35, z = -50;
    for (u32 order = 0; order < 6; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        r.child().mWmat = incoming;
        uCnsJointOffset unit;
        unit.setOrder(order);
        unit.mRot = {x, y, z, 0};
        const Matrix44 out = r.run(unit);
        rig::expectMatrixNear(
            out, turnedAboutOwnAxes(composed(order, x * rig::kDeg, y * rig::kDeg, z * rig::kDeg), incoming),
            1e-4f);
        // A pure turn must keep each row's length, here 3, whatever the order.
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(rig::rowLength(out, row), rig::rowLength(incoming, row), 1e-4f);
    }
}

// A root joint's parent frame is the model's own world matrix.
TEST(JointOffsetConstraintTest, ARootJointIsOffsetInTheModelsFrame) {
    OffsetRig r;
    uModel& model = r.model->unit;
    // The model's Y row becomes (0, 3, 0), so an offset of one along Y must raise the root by 3 in
    // the world. The root's own Y row, scaled by 2 below, is (0, 6, 0); using that frame by
    // mistake would raise it by 6.
    model.mWmat = rig::placed(rig::turnY(90 * rig::kDeg), 3, 3, 3, 0, 0, 10);
    uModel::Joint& root = r.parent();
    // Scaled, so that its own rows are not the model's.
    root.mWmat = rig::times(rig::placed(rig::identity(), 2, 2, 2, 1, 0, 0), model.mWmat);
    Matrix44 expected = root.mWmat;
    for (int c = 0; c < 3; ++c)
        expected.m[3][c] += model.mWmat.m[1][c];
    uCnsJointOffset unit;
    unit.mTrans = {0, 1, 0};
    unit.apply(&root, &model);
    rig::expectMatrixNear(root.mWmat, expected, 1e-4f);
}

// A collapsed axis row has no direction: it is carried as it came, and no division makes the
// joint's matrix non-finite.
TEST(JointOffsetConstraintTest, AZeroLengthRowStaysZeroAndTheJointStaysFinite) {
    const struct {
        const char* name;
        Vector3 rot;
    } cases[] = {
        {"about the collapsed X axis", {90, 0, 0}},
        {"about Y, turning X into Z", {0, 90, 0}},
        {"no turn", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OffsetRig r;
        Matrix44 incoming = r.child().mWmat;
        for (int k = 0; k < 4; ++k)
            incoming.m[0][k] = 0.0f;
        r.child().mWmat = incoming;
        uCnsJointOffset unit;
        unit.mRot = c.rot;
        const Matrix44 out = r.run(unit);
        EXPECT_TRUE(rig::allFinite(out));
        // With a 90 degree turn about Y, a plain matrix product would put the Z row, of length 3,
        // into row 0. The unit keeps lengths with their rows, so row 0 must stay at zero; this is
        // why the loop checks lengths and position and does not compare with turnedAboutOwnAxes.
        EXPECT_NEAR(rig::rowLength(out, 0), 0.0f, 1e-6f);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(out.m[3][k], incoming.m[3][k], 1e-5f);
    }
    // Turning about the collapsed axis still turns the other two.
    OffsetRig r;
    Matrix44 incoming = r.child().mWmat;
    for (int k = 0; k < 4; ++k)
        incoming.m[0][k] = 0.0f;
    r.child().mWmat = incoming;
    uCnsJointOffset unit;
    // A turn about X mixes just the Y and Z rows, which still have equal lengths, so here the full
    // matrix can be compared with the plain product.
    unit.mRot = {90, 0, 0};
    rig::expectMatrixNear(r.run(unit), turnedAboutOwnAxes(rig::turnX(90 * rig::kDeg), incoming), 1e-4f);
}

TEST(JointOffsetConstraintTest, AnOrderAboveFiveIsTakenAsFive) {
    OffsetRig r;
    uCnsJointOffset unit;
    unit.setOrder(7);
    EXPECT_EQ(unit.mOrder, 5u);
    unit.setOrder(3);
    EXPECT_EQ(unit.mOrder, 3u);
    DvPropertyList list;
    unit.registerProperties(&list);
    // The limit has to hold on the property path as well as in setOrder. 0x109 is above five both
    // as a whole and in its low byte, 9, so the result is 5 either way.
    list.findByName("mOrder")->setU32(0x109);
    EXPECT_EQ(unit.mOrder, 5u);
    EXPECT_EQ(list.findByName("mOrder")->getU32(), 5u);

    rCnsJointOffset resource;
    // Copying from a resource is the third way in, and it must apply the same limit.
    resource.mOrder = 6;
    unit.setResource(&resource);
    EXPECT_EQ(unit.mOrder, 5u);

    // Order 5 turns as ZYX does.
    const Matrix44 incoming = r.child().mWmat;
    unit.mRot = {10, 20, 30, 0};
    rig::expectMatrixNear(
        r.run(unit),
        turnedAboutOwnAxes(composed(5, 10 * rig::kDeg, 20 * rig::kDeg, 30 * rig::kDeg), incoming), 1e-4f);
}

TEST(JointOffsetConstraintTest, TheResourceGivesTheOffsetsAndTheJoint) {
    auto model = rig::threeJointModel();
    rCnsJointOffset resource;
    // 300 does not fit in a byte; a narrowed copy would give 44.
    resource.mPri = 300;
    resource.mID = 4;
    resource.mOrder = 2;
    // The fourth components are set to 9 on purpose: the unit must take x, y and z and leave its
    // own w at 0, as the loop below checks.
    resource.mRot = {10, 20, 30, 9};
    resource.mScl = {2, 3, 4, 9};
    resource.mTrans = {5, 6, 7, 9};
    resource.mJoint = 8;
    uCnsJointOffset unit;
    // The model has to be known before the resource arrives for joint 8 to be bound during the
    // copy.
    unit.setModelRaw(&model->unit);
    unit.setResource(&resource);
    EXPECT_EQ(unit.getResource(), &resource);
    EXPECT_EQ(unit.Pri, 300u);
    EXPECT_EQ(unit.mID, 4u);
    EXPECT_EQ(unit.mOrder, 2u);
    rig::expectVectorNear(unit.mRot, 10, 20, 30, 0.0f);
    rig::expectVectorNear(unit.mScl, 2, 3, 4, 0.0f);
    rig::expectVectorNear(unit.mTrans, 5, 6, 7, 0.0f);
    for (const Vector3* v : {&unit.mRot, &unit.mScl, &unit.mTrans})
        EXPECT_EQ(v->w, 0.0f);
    EXPECT_EQ(unit.Joint, 8u);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(8));

    unit.mRot = {};
    unit.setResource(&resource);
    EXPECT_EQ(unit.mRot.x, 0.0f) << "the resource already held copies nothing";
    rCnsRotateLimit other;
    unit.setResource(&other);
    EXPECT_EQ(unit.getResource(), &resource);
    // Dropping the resource ends the hold but does not reset the settings copied from it, so the
    // order stays 2.
    unit.setResource(nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
    EXPECT_EQ(unit.mOrder, 2u);
}

TEST(JointOffsetConstraintTest, TheJointIsStoredAndBoundWhenTheModelHasIt) {
    auto model = rig::threeJointModel();
    uCnsJointOffset unit;
    unit.setJoint(8);
    EXPECT_EQ(unit.Joint, 8u) << "without a model only stored";
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    // The number stored earlier is looked up now, so setting the joint and the model works in this
    // order too.
    unit.setModel(&model->unit);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(8));
    unit.setJoint(99);
    EXPECT_EQ(unit.Joint, 99u);
    EXPECT_EQ(unit.mpParentJnt, nullptr) << "a number without a joint leaves the unit unbound";
    // A selection supplies joint pointers, and the unit takes the joint's number, 9, from the one
    // it is given and binds to it.
    uModel::Joint* picked[] = {model->unit.getJoint(9)};
    unit.setJointsFromSelection(picked, 1);
    EXPECT_EQ(unit.Joint, 9u);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(9));
}

TEST(JointOffsetConstraintTest, ThePropertiesFollowTheConstraintBase) {
    uCnsJointOffset unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    // The rows are compared in registration order and the list must end after the last one, so
    // adding, moving or removing a property means changing this table.
    rig::expectPropertiesAfterBase(list, {
                                             {"mpCnsJointOffsetRes", 0},
                                             {"Joint", 0x80000a},
                                             {"mScl", 0x14},
                                             {"mOrder", 0x800006},
                                             {"mRot", 0x14},
                                             {"mTrans", 0x14},
                                         });
}

// Made by name, given its resource, and run by the model's joint evaluation: joint 8 turns a
// quarter about its own Y, and its child turns with it.
TEST(JointOffsetConstraintTest, TheRegisteredUnitOffsetsAJointInTheModelsEvaluation) {
    DvDTI* record = DvDTI::findByName("uCnsJointOffset", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uCnsJointOffset::sDTI);
    EXPECT_EQ(record->parent(), &uConstraint::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 16, 0u);
    auto& unit = static_cast<uCnsJointOffset&>(*made);

    auto model = rig::threeJointModel();
    uModel& m = model->unit;
    rCnsJointOffset resource;
    resource.mRot = {0, 90, 0, 0};
    resource.mTrans = {0, 0, 2, 0};
    resource.mJoint = 8;
    unit.setModel(&m);
    unit.setResource(&resource);
    ASSERT_EQ(unit.mpParentJnt, m.getJoint(8));
    m.updateWorldMatrix();
    // Joint 8 rests at (0, 1, 0) under an unturned root, so the offset of 2 along Z puts it at (0,
    // 1, 2). Joint 9 sits one up along Y, the axis of the turn, and so lands at (0, 2, 2) with the
    // same rotation.
    const Matrix44 expected = rig::placed(rig::turnY(90 * rig::kDeg), 1, 1, 1, 0, 1, 2);
    rig::expectMatrixNear(m.getJoint(8)->mWmat, expected);
    // The child, one up from joint 8 in its space.
    rig::expectMatrixNear(m.getJoint(9)->mWmat, rig::placed(rig::turnY(90 * rig::kDeg), 1, 1, 1, 0, 2, 2));

    // Destroying the unit must also take it off the model, which goes on evaluating. The joint
    // returns to its rest pose, which shows that the offset is applied afresh in each evaluation
    // and not built up in the joint.
    made.reset();
    m.updateWorldMatrix();
    rig::expectMatrixNear(m.getJoint(8)->mWmat, rig::placed(rig::identity(), 1, 1, 1, 0, 1, 0));
}

} // namespace joint_offset_test
