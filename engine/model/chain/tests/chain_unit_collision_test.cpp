// The chain unit's collision: the other colliders' shapes it keeps, the collision model's shapes
// stepped across the solver passes, and the capsule links tested from one end.

#include "engine/collision/collider.h"
#include "engine/model/chain/chain_sim_shared.h"
#include "engine/model/chain/tests/chain_unit_sim_rig.h"
#include "tests/fixtures/model/chain_collision_file.h"

#include <gtest/gtest.h>

#include <memory>

namespace chain_unit_collision_test {

using namespace chain_unit_sim_rig;

TEST(ChainUnitCollisionTest, NineCollidersLeaveEightShapesTheNinthInTheEighthPlace) {
    DvGeomSphere spheres[9];
    sCollision::Node nodes[9]; // go before the spheres they borrow
    for (u32 k = 0; k < 9; ++k)
        nodes[k].addGeometry(&spheres[k], false);
    uChain unit;
    // Through the callback the collider calls, with the unit as its user object.
    for (u32 k = 0; k < 9; ++k)
        uChain::colliderHitCallback(&unit, 0, nullptr, &nodes[k], nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(unit.mHitShapeNum, 8u);
    for (u32 k = 0; k < 7; ++k)
        EXPECT_EQ(unit.mpHitShapes[k], &spheres[k]) << k;
    EXPECT_EQ(unit.mpHitShapes[7], &spheres[8]);

    // Not a contact, and a user that is no chain unit: nothing taken.
    unit.mHitShapeNum = 0;
    uChain::colliderHitCallback(&unit, 2, nullptr, &nodes[0], nullptr, 0, 0, 0, 0, 0);
    uChain::colliderHitCallback(&spheres[0], 0, nullptr, &nodes[0], nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(unit.mHitShapeNum, 0u);
}

TEST(ChainUnitCollisionTest, AnAttachedShapeAdvancesAnEqualPartOfItsJointsMoveEachPass) {
    ChainUnitSimRig rig;
    JointTableBuilder b;
    b.joint(7, 255, 2, 0, 0);
    auto colModel = b.buildUnit();
    colModel->unit.updateLocalMatrix();
    colModel->unit.updateWorldMatrix();
    std::vector<ChainColRecord> records = {model_fixtures::ccmSphere(7, {0, 0, 0}, 1.0f)};
    rChainCollision resource;
    resource.mpShapes = records.data();
    resource.mShapeNum = 1;
    resource.mGen = 3;

    rig.unit->mpColModel = &colModel->unit;
    rig.unit->setCollisionResource(&resource);
    rig.bind();
    rig.unit->mCP.mSolve = 4;
    rig.frame();
    ASSERT_EQ(rig.unit->mStaticColEnable, 1);
    ChainColShapeWork& shape = rig.unit->mpColShapes[0];
    EXPECT_FLOAT_EQ(shape.mTrans.x, 2.0f);

    // The joint moves four along x in this frame.
    colModel->unit.mpJoint[0].mWmat.m[3][0] = 6.0f;
    chain_sim::chainUpdateColShapeTargetsOf(*rig.unit);
    rig.unit->beginColShapeSteps();
    for (u32 pass = 1; pass <= 4; ++pass) {
        rig.unit->stepColShapes();
        EXPECT_FLOAT_EQ(shape.mTrans.x, 2.0f + static_cast<f32>(pass)) << pass;
        EXPECT_FLOAT_EQ(shape.mMatrix.m[3][0], 2.0f + static_cast<f32>(pass)) << pass;
    }

    rig.unit->setCollisionResource(nullptr);
    rig.unit->mpColModel = nullptr;
}

TEST(ChainUnitCollisionTest, ACapsuleLinkIsTestedOnceByTheNodeOfTheGreaterJointNumber) {
    JointTableBuilder b;
    b.joint(7, 255).joint(9, 0, 10, 0, 0);
    const NodeSpec seven{7, 0, {9}}, nine{9, 0, {7}};
    struct Case {
        const char* name;
        std::vector<NodeSpec> nodes;
        u32 testing; // index of the node that tests the link
    } const cases[] = {{"7 first", {seven, nine}, 1}, {"9 first", {nine, seven}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainUnitSimRig rig(b.joints, {{ChainInfo::kTypeLinkSprings, c.nodes}});
        for (u32 i = 0; i < 2; ++i)
            rig.chain.node(0, i)->mColKind = ChainNodeInfo::kColCapsules;
        rig.bind();
        ASSERT_TRUE(rig.unit->chainBuilt(0));
        ChainSolveBlock block = rig.unit->makeSolveBlock();
        const ChainKernelContext context = chain_sim::chainKernelContextOf(*rig.unit, 0, block);
        u32 tests[2] = {0, 0};
        for (u32 i = 0; i < 2; ++i)
            forEachTestedCapsuleLink(context, i, [&](ChainNodeState& far) {
                ++tests[i];
                EXPECT_EQ(far.mJointNo, 7);
            });
        EXPECT_EQ(tests[c.testing], 1u);
        EXPECT_EQ(tests[1 - c.testing], 0u);
    }
}

} // namespace chain_unit_collision_test
