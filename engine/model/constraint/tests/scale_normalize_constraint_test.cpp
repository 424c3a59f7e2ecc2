/*
 * Checks a constraint that brings the three axis rows of a joint's world matrix to unit length and
 * leaves its position as it was. Each test builds the same two-joint model, binds a unit by joint
 * number, selection, resource or property, and looks at the bound pointer or at the matrix after
 * the model's evaluation. The joint number and the binding are separate state: a number can be
 * held while nothing is bound, and it is looked up once a model is there.
 */
#include "engine/model/constraint/scale_normalize_constraint.h"

#include "constraint_apply_rig.h"
#include "engine/model/constraint/stream_constraint_resources.h"
#include "engine/model/constraint/tests/constraint_test_files.h"
#include "tests/fixtures/model/constraint_files.h"

#include <gtest/gtest.h>

#include <memory>

namespace scale_normalize_cns_test {

using namespace constraint_apply_rig;

// Joint 1 (root) and joint 2 ten along its Y; the root is turned a quarter about Z.
std::unique_ptr<JointTableUnit> scaledModel(Vector3 rootScale) {
    JointTableBuilder b;
    // The first argument is the joint's number, the second its parent's index in the table, with
    // 255 for none. Joint number 2 is therefore mpJoint[1], and its parent index 0 means joint
    // number 1.
    b.joint(1, 255).joint(2, 0, 0, 10, 0);
    auto built = b.buildUnit();
    built->unit.mpJoint[0].mQuat = quatZ(90.0f);
    built->unit.mpJoint[0].mScale = rootScale;
    return built;
}

TEST(ScaleNormalizeConstraintTest, TheJointsRowsLoseTheInheritedScaleAndKeepTheirDirections) {
    struct Case {
        const char* name;
        Vector3 rootScale;
        u8 enable;
        f32 weight;
        Matrix44 expected;
    };
    // The root's rows (0, 2, 0), (-3, 0, 0), (0, 0, 4) carry the joint ten along -X.
    const Matrix44 unscaled = rows({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {-30, 0, 0, 1});
    // The joint's offset (0, 10, 0) goes through the root's second row (-3, 0, 0) and lands at
    // (-30, 0, 0). Normalising leaves that scaled position alone. With a Y scale of 0 the row and
    // the position are both zero, and the row must stay zero instead of being divided by its
    // length.
    const Case cases[] = {
        {"parent scaled (2, 3, 4)", {2, 3, 4, 0}, 1, 1.0f, unscaled},
        {"weight 0 normalises too", {2, 3, 4, 0}, 1, 0.0f, unscaled},
        {"a zero axis stays zero",
         {2, 0, 4, 0},
         1,
         1.0f,
         rows({0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1})},
        {"disabled", {2, 3, 4, 0}, 0, 1.0f, rows({0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {-30, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = scaledModel(c.rootScale);
        uCnsScaleNormalize unit;
        unit.setModel(&built->unit);
        unit.setJoint(2);
        ASSERT_EQ(unit.mpParentJnt, &built->unit.mpJoint[1]);
        unit.mEnable = c.enable;
        // The weight has no influence on this constraint: 0 and 1 expect the same matrix.
        unit.mBlendWeight = c.weight;
        built->unit.updateLocalMatrix();
        built->unit.updateWorldMatrix();
        const Matrix44& result = built->unit.mpJoint[1].mWmat;
        EXPECT_TRUE(allFinite(result));
        expectMatrixNear(result, c.expected);
    }
}

TEST(ScaleNormalizeConstraintTest, AJointNumberTheModelLacksIsRefusedAndTheBindingKept) {
    auto built = scaledModel({1, 1, 1, 0});
    uCnsScaleNormalize unit;
    // Without a model any joint number is kept, nothing bound.
    unit.setJoint(9);
    EXPECT_EQ(unit.Joint, 9u);
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    // Joint numbers stop at 255 even with no model to check against, so 256 leaves the 9 in place.
    unit.setJoint(256);
    EXPECT_EQ(unit.Joint, 9u) << "above 255";

    unit.setModel(&built->unit);
    EXPECT_EQ(unit.mpParentJnt, nullptr) << "attach leaves a number the model lacks";
    unit.setJoint(1);
    EXPECT_EQ(unit.Joint, 1u);
    EXPECT_EQ(unit.mpParentJnt, &built->unit.mpJoint[0]);
    // With a model set, a number it lacks changes neither the number nor the binding, unlike the
    // first call above, which had no model and stored the 9.
    unit.setJoint(9);
    EXPECT_EQ(unit.Joint, 1u);
    EXPECT_EQ(unit.mpParentJnt, &built->unit.mpJoint[0]);

    // A number set before the model binds at the attach.
    uCnsScaleNormalize early;
    early.setJoint(2);
    early.setModel(&built->unit);
    EXPECT_EQ(early.mpParentJnt, &built->unit.mpJoint[1]);
    uModel::Joint* picked[] = {&built->unit.mpJoint[0]};
    early.setJointsFromSelection(picked, 1);
    EXPECT_EQ(early.Joint, 1u);
    EXPECT_EQ(early.mpParentJnt, &built->unit.mpJoint[0]);
    uModel::Joint* other[] = {&built->unit.mpJoint[1]};
    // The count decides, not the array: with 0 the joint in it is not looked at.
    early.setJointsFromSelection(other, 0);
    EXPECT_EQ(early.mpParentJnt, &built->unit.mpJoint[0]) << "an empty selection changes nothing";
}

TEST(ScaleNormalizeConstraintTest, AResourceSetsTheJointOnceAndOtherClassesAreIgnored) {
    auto built = scaledModel({1, 1, 1, 0});
    rCnsScaleNormalize resource;
    resource.mID = 2;
    resource.mPri = 90;
    resource.mJointNo = 2;
    uCnsScaleNormalize unit;
    unit.setModel(&built->unit);
    // With the model already set, giving the resource binds joint 2 at once and no separate attach
    // is needed.
    unit.setResource(&resource);
    EXPECT_EQ(unit.getResource(), &resource);
    EXPECT_EQ(unit.mID, 2u);
    EXPECT_EQ(unit.Pri, 90u);
    EXPECT_EQ(unit.Joint, 2u);
    EXPECT_EQ(unit.mpParentJnt, &built->unit.mpJoint[1]);

    // Moving to joint 1 makes a second copy visible, as it would bring back the resource's 2.
    unit.setJoint(1);
    unit.setResource(&resource);
    EXPECT_EQ(unit.Joint, 1u) << "the held resource is not copied again";
    rCnsParent other;
    unit.setResource(&other);
    EXPECT_EQ(unit.getResource(), &resource);
    unit.setResource(nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
}

TEST(ScaleNormalizeConstraintTest, MadeByNameItNormalisesTheJointThroughTheModelsEvaluation) {
    auto unit = makeByName<uCnsScaleNormalize>("uCnsScaleNormalize");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(uCnsScaleNormalize::sDTI.parent(), &uConstraint::sDTI);
    EXPECT_EQ(unit->Joint, 0u);
    EXPECT_EQ(unit->getResource(), nullptr);

    auto built = scaledModel({2, 3, 4, 0});
    rCnsScaleNormalize resource;
    ASSERT_TRUE(constraint_test::loadBytes(resource, model_fixtures::sclFile({}, 2)));
    DvPropertyList list;
    // The model has to be assigned before the resource, because the check below expects the
    // binding as soon as the resource is in. The accessor takes the address of the resource
    // pointer, not the pointer itself.
    propertyOf(list, *unit, "mpModel")->setObject(&built->unit);
    cResource* const assigned = &resource;
    propertyOf(list, *unit, "mpResource")->accessorSet(&assigned);
    ASSERT_EQ(unit->mpParentJnt, &built->unit.mpJoint[1]);
    built->unit.updateLocalMatrix();
    built->unit.updateWorldMatrix();
    expectMatrixNear(built->unit.mpJoint[1].mWmat,
                     rows({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {-30, 0, 0, 1}));
    // The root itself keeps its scale.
    expectMatrixNear(built->unit.mpJoint[0].mWmat,
                     rows({0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}));

    propertyOf(list, *unit, "Joint")->setU32(1);
    EXPECT_EQ(unit->mpParentJnt, &built->unit.mpJoint[0]);
}

} // namespace scale_normalize_cns_test
