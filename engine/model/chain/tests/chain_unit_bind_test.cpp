// The chain unit's binding: made by name and stepped by the unit manager, the chains it builds and
// the ones it refuses, which keep their model's animation.

#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/chain/tests/chain_unit_sim_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace chain_unit_bind_test {

using namespace chain_unit_sim_rig;

DvProperty* chainUnitProperty(DvPropertyList& list, DvObject& object, const char* name) {
    list.clear();
    object.registerProperties(&list);
    return list.findByName(name);
}

void expectIdentity(const Matrix44& m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f) << r << " " << c;
}

TEST(ChainUnitBindTest, MadeByTheRegistryAndSteppedByTheUnitManagerTheChainFallsOnTheModel) {
    DvDTI* record = DvDTI::findByName("uChain", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uChain::sDTI);
    EXPECT_EQ(record->parent(), &uJointAnimator::sDTI);

    ScopedForceLock unforced(false);
    sMain main;
    main.move();
    main.mDeltaTime = 1.0f;
    ChainUnitSimRig rig;
    const std::vector<Matrix44> animated = rig.animated();
    {
        sUnit manager(2, 16);
        auto* unit = static_cast<uChain*>(record->newInstance());
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(unit) % 16, 0u);
        EXPECT_EQ(unit->getDrawMode(), 1u);
        ASSERT_TRUE(manager.add(0, unit));

        DvPropertyList list;
        cResource* given = &rig.chain.resource;
        chainUnitProperty(list, *unit, "mpChain")->accessorSet(&given);
        chainUnitProperty(list, *unit, "mpTargetModel")->setObject(&rig.model->unit);
        EXPECT_EQ(unit->mCP.mChainInfoNum, 2u);

        manager.move();
        manager.lateMove();
        ASSERT_TRUE(unit->chainBuilt(0));
        // Chain 0: three nodes, two solver passes: six sub-steps of a sixth of the frame.
        const f32 fall = freeFall(unit->mCP.mGravity, unit->mDeltaTime, 6);
        EXPECT_NEAR(unit->mpNodeStates[0][2].mPos.y, -fall, 1e-4f);
        // The fixed root keeps its place; only its turn follows the chain.
        EXPECT_NEAR(rig.world(1).m[3][0], animated[0].m[3][0], 1e-6f);
        EXPECT_NEAR(rig.world(1).m[3][1], animated[0].m[3][1], 1e-6f);
        // The node's joint hangs from the moved middle joint, below its animated place.
        EXPECT_LT(rig.world(3).m[3][1], -1e-3f);
        for (u32 j = 0; j < rig.model->unit.mJointNum; ++j)
            EXPECT_TRUE(finiteMatrix(rig.model->unit.mpJoint[j].mWmat)) << j;
        // The manager deletes the unit, which releases the resource before the rig goes.
    }
}

TEST(ChainUnitBindTest, AResourceWithoutChainsBuildsNothingAndLeavesTheAnimation) {
    ChainUnitSimRig rig(levelJoints(), {});
    rig.bind();
    const std::vector<Matrix44> animated = rig.animated();
    for (u32 f = 0; f < 3; ++f)
        rig.frame();
    EXPECT_EQ(rig.unit->mCP.mChainInfoNum, 0u);
    EXPECT_EQ(rig.unit->mpNodeStates, nullptr);
    EXPECT_FALSE(rig.unit->chainBuilt(0));
    for (u32 j = 0; j < animated.size(); ++j)
        EXPECT_TRUE(sameMatrix(rig.model->unit.mpJoint[j].mWmat, animated[j])) << j;
}

TEST(ChainUnitBindTest, ANodeWithoutLinksIsARootThatFallsUnlessItIsFixed) {
    struct Case {
        const char* name;
        u8 flags;
        bool falls;
    } const cases[] = {{"free", 0, true}, {"fixed", ChainNodeInfo::kFlagFixed, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainUnitSimRig rig(levelJoints(), {{ChainInfo::kTypeLinkSprings, {{2, c.flags, {}}}}});
        rig.bind();
        rig.frame();
        ASSERT_TRUE(rig.unit->chainBuilt(0));
        EXPECT_EQ(rig.node(0, 0).mRole, ChainNodeState::kRoleRoot);
        // One node, two passes: two sub-steps.
        const f32 expected = c.falls ? -freeFall(rig.unit->mCP.mGravity, 1.0f, 2) : 0.0f;
        EXPECT_NEAR(rig.node(0, 0).mPos.y, expected, 1e-5f);
        EXPECT_NEAR(rig.node(0, 0).mPos.x, 10.0f, 1e-5f);
        EXPECT_NEAR(rig.world(2).m[3][1], 0.0f, 1e-5f) << "a root's joint keeps its animated pose";
    }
}

// A chain listing its end node first: that node swings and its joint is written like any other.
TEST(ChainUnitBindTest, AChainsFirstNodeIsWrittenWhenItMoves) {
    ChainUnitSimRig rig(levelJoints(),
                        {{ChainInfo::kTypeLinkSprings, {{3, 0, {2}}, {2, ChainNodeInfo::kFlagFixed, {3}}}}});
    rig.bind();
    for (u32 f = 0; f < 3; ++f)
        rig.frame();
    ASSERT_TRUE(rig.unit->chainBuilt(0));
    EXPECT_EQ(rig.node(0, 0).mRole, ChainNodeState::kRoleTip);
    EXPECT_LT(rig.world(3).m[3][1], -1e-3f);
    EXPECT_NEAR(rig.world(3).m[3][1], rig.node(0, 0).mPos.y, 1e-4f);
}

// The unit holds its resource once: binding the same one again keeps it, none lets it go.
TEST(ChainUnitBindTest, TheUnitHoldsItsResourceOnceAndLetsItGoWhenReplaced) {
    LogCapture log; // the resource manager finds no resource folder here
    ScopedCurrentFolder keep(std::filesystem::current_path());
    sResource resources;
    ChainUnitSimRig rig;
    const auto alone = rig.chain.resource.mRefCount;
    rig.bind();
    EXPECT_EQ(rig.chain.resource.mRefCount, alone + 1);
    rig.unit->setChainResource(&rig.chain.resource);
    EXPECT_EQ(rig.chain.resource.mRefCount, alone + 1);
    rig.unit->setChainResource(nullptr);
    EXPECT_EQ(rig.chain.resource.mRefCount, alone);
}

// Moving the world's origin moves every node, where it was and its matrix by the offset; an unbound
// unit has nothing to move.
TEST(ChainUnitBindTest, AnOriginShiftMovesEveryNodeByTheOffset) {
    ChainUnitSimRig rig;
    Vector3 offset{5.0f, -3.0f, 2.0f, 0.0f};
    Vector3 origin{};
    rig.unit->shiftOrigin(offset, origin);
    rig.bind();
    for (u32 f = 0; f < 2; ++f)
        rig.frame();
    struct Where {
        Vector4 pos, old, at;
    };
    auto where = [&](u32 c, u32 i) {
        const ChainNodeState& w = rig.node(c, i);
        const Matrix44& m = w.mMatrix;
        return Where{w.mPos, w.mOldPos, Vector4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f}};
    };
    const u32 nodes[2] = {3, 2};
    std::vector<Where> before;
    for (u32 c = 0; c < 2; ++c)
        for (u32 i = 0; i < nodes[c]; ++i)
            before.push_back(where(c, i));
    rig.unit->shiftOrigin(offset, origin);
    u32 k = 0;
    for (u32 c = 0; c < 2; ++c)
        for (u32 i = 0; i < nodes[c]; ++i, ++k) {
            SCOPED_TRACE(::testing::Message() << "chain " << c << " node " << i);
            const Where now = where(c, i);
            for (const auto& [a, b] : {std::pair{now.pos, before[k].pos}, std::pair{now.old, before[k].old},
                                       std::pair{now.at, before[k].at}}) {
                EXPECT_NEAR(a.x - b.x, 5.0f, 1e-4f);
                EXPECT_NEAR(a.y - b.y, -3.0f, 1e-4f);
                EXPECT_NEAR(a.z - b.z, 2.0f, 1e-4f);
            }
        }
}

// The animated pose the unit holds, read by joint number: a joint it does not hold, or a unit
// holding none, reads as the identity.
TEST(ChainUnitBindTest, APoseMatrixOfAJointTheUnitDoesNotHoldIsTheIdentity) {
    ChainUnitSimRig rig;
    expectIdentity(rig.unit->getPoseMatrixA(2));
    rig.bind();
    rig.frame();
    const Matrix44 held = rig.unit->getPoseMatrixA(2);
    EXPECT_NEAR(held.m[3][0], 10.0f, 1e-5f);
    expectIdentity(rig.unit->getPoseMatrixA(8));
}

TEST(ChainUnitBindTest, AChainThatDoesNotFitTheModelIsRefusedAndKeepsItsAnimation) {
    struct Case {
        const char* name;
        std::function<void(ChainResourceRig&)> spoil;
    } const cases[] = {
        {"a link joint the model lacks", [](ChainResourceRig& r) { r.node(0, 2)->mLinkJointNo[0] = 9; }},
        {"a node joint the model lacks", [](ChainResourceRig& r) { r.node(0, 1)->mJointNo = 7; }},
        {"a link to a joint of no node", [](ChainResourceRig& r) { r.node(0, 2)->mLinkJointNo[0] = 4; }},
        {"five links", [](ChainResourceRig& r) { r.node(0, 1)->mLinkNum = 5; }},
        {"nodes past the block",
         [](ChainResourceRig& r) { const_cast<ChainInfo*>(r.resource.getChain(0))->mNodeOffset += 4 * 92; }},
        {"nodes before the block",
         [](ChainResourceRig& r) { const_cast<ChainInfo*>(r.resource.getChain(0))->mNodeOffset = -64; }},
        {"an unaligned node offset",
         [](ChainResourceRig& r) { const_cast<ChainInfo*>(r.resource.getChain(0))->mNodeOffset += 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainUnitSimRig rig;
        c.spoil(rig.chain);
        rig.bind();
        const std::vector<Matrix44> animated = rig.animated();
        for (u32 f = 0; f < 3; ++f)
            rig.frame();
        EXPECT_EQ(rig.unit->mForcedInvalid, 0);
        EXPECT_FALSE(rig.unit->chainBuilt(0));
        for (u32 j = 0; j < 3; ++j)
            EXPECT_TRUE(sameMatrix(rig.model->unit.mpJoint[j].mWmat, animated[j])) << "joint index " << j;
        // The other chain fits and swings.
        EXPECT_TRUE(rig.unit->chainBuilt(1));
        EXPECT_LT(rig.world(5).m[3][1], -1e-3f);
    }
}

TEST(ChainUnitBindTest, ANewTargetRestartsFromItsPoseAndADeletedOneIsDropped) {
    ChainUnitSimRig rig;
    rig.bind();
    for (u32 f = 0; f < 3; ++f)
        rig.frame();
    ASSERT_LT(rig.node(0, 2).mPos.y, -1e-3f);

    // The same joints twenty higher: the nodes start again at rest on it.
    JointTableBuilder b;
    b.joint(1, 255, 0, 20, 0).joint(2, 0, 10, 0, 0).joint(3, 1, 10, 0, 0).joint(4, 255).joint(5, 3, 1, 0, 0);
    auto other = b.buildUnit();
    other->unit.updateLocalMatrix();
    other->unit.updateWorldMatrix();
    rig.unit->mpModel = &other->unit;
    EXPECT_TRUE(rig.unit->updateBinding());
    EXPECT_NEAR(rig.node(0, 2).mPos.y, 20.0f, 1e-5f);
    EXPECT_NEAR(rig.node(0, 2).mPos.x, 20.0f, 1e-5f);
    EXPECT_EQ(rig.node(0, 2).mVelocity.y, 0.0f);

    other.reset();
    EXPECT_FALSE(rig.unit->updateBinding());
    EXPECT_EQ(rig.unit->mpModel, nullptr);
    // Nothing of the deleted model is read again.
    rig.frame();
    EXPECT_EQ(rig.unit->mpModel, nullptr);
}

} // namespace chain_unit_bind_test
