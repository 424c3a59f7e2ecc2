#include "engine/collision/collider.h"
#include "engine/core/memory/allocator.h"
#include "engine/model/chain/chain_constraint.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/tests/chain_collision_test_rig.h"
#include "tests/fixtures/model/chain_collision_file.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace chain_collision_setup_test {

using chain_collision_rig::expectVector;
using chain_collision_rig::p4;
using chain_collision_rig::v3;

Matrix44 rows(const Vector3& r0, const Vector3& r1, const Vector3& r2, const Vector3& t) {
    return {{{r0.x, r0.y, r0.z, 0}, {r1.x, r1.y, r1.z, 0}, {r2.x, r2.y, r2.z, 0}, {t.x, t.y, t.z, 1}}};
}

// A unit, a collision resource over records of the test's own and a collision model of joints 3
// (scaled 2, 4, 8 along its rows, at (1, 2, 3)), 4 (a quarter turn about z, scale 2, at (1, 2, 3))
// and 5 (at (3, 2, 3)). Everything the unit was given is taken back before it goes.
class ColSetupRig {
public:
    ColSetupRig() {
        built = model_fixtures::JointTableBuilder().joint(3, 255).joint(4, 255).joint(5, 255).buildUnit();
        joint(3).mWmat = rows(v3(2, 0, 0), v3(0, 4, 0), v3(0, 0, 8), v3(1, 2, 3));
        joint(4).mWmat = rows(v3(0, 2, 0), v3(-2, 0, 0), v3(0, 0, 2), v3(1, 2, 3));
        joint(5).mWmat = rows(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(3, 2, 3));
    }
    ~ColSetupRig() {
        unit.setCollision(nullptr);
        delete unit.mpColliderNode;
        unit.mpColliderNode = nullptr;
        unit.mColliderCollision = 0;
        unit.mpColModel = nullptr;
        resource.mpShapes = nullptr;
        resource.mShapeNum = 0;
    }
    ColSetupRig(const ColSetupRig&) = delete;
    ColSetupRig& operator=(const ColSetupRig&) = delete;

    uModel::Joint& joint(u8 no) { return *built->unit.getJoint(no); }
    void carry(std::vector<ChainColRecord> shapes, bool withModel = true) {
        records = std::move(shapes);
        resource.mpShapes = records.data();
        resource.mShapeNum = static_cast<u32>(records.size());
        resource.mGen = 41;
        unit.mpColModel = withModel ? &built->unit : nullptr;
        unit.setCollision(&resource);
    }

    std::vector<ChainColRecord> records;
    std::unique_ptr<model_fixtures::JointTableUnit> built;
    rChainCollision resource;
    uCnsChain unit;
};

TEST(ChainCollisionSetupTest, AResourceWithoutShapesAllocatesNothingAndTurnsTheShapesOff) {
    ColSetupRig rig;
    rig.unit.mStaticColEnable = 1;
    rig.carry({});
    EXPECT_EQ(rig.unit.getCollision(), &rig.resource);
    EXPECT_EQ(rig.unit.mColShapes, nullptr);
    EXPECT_EQ(rig.unit.mColShapeNum, 0u);
    EXPECT_EQ(rig.unit.mCP.mColInfoNum, 0u);
    EXPECT_EQ(rig.unit.mColGen, 41u);
    EXPECT_EQ(rig.unit.mStaticColEnable, 0);
}

TEST(ChainCollisionSetupTest, OnlyAChainCollisionResourceIsTakenAndNullDropsIt) {
    ColSetupRig rig;
    rig.carry({model_fixtures::ccmSphere(3, {0, 0, 0}, 1)});
    ASSERT_NE(rig.unit.mColShapes, nullptr);
    rCnsChain notShapes;
    for (cResource* other : {static_cast<cResource*>(&notShapes), static_cast<cResource*>(nullptr)}) {
        rig.unit.setCollision(&rig.resource);
        rig.unit.setCollision(other);
        EXPECT_EQ(rig.unit.getCollision(), nullptr);
        EXPECT_EQ(rig.unit.mColShapes, nullptr);
        EXPECT_EQ(rig.unit.mCP.mColInfoNum, 0u);
        EXPECT_EQ(rig.unit.mStaticColEnable, 0);
    }
}

TEST(ChainCollisionSetupTest, WithoutACollisionModelWithJointsNoShapeIsBuilt) {
    for (bool noJoints : {false, true}) {
        SCOPED_TRACE(noJoints);
        ColSetupRig rig;
        auto empty = model_fixtures::JointTableBuilder().buildUnit();
        rig.carry({model_fixtures::ccmSphere(3, {0, 0, 0}, 1), model_fixtures::ccmBox(3, {}, {1, 1, 1})},
                  false);
        if (noJoints) {
            rig.unit.mpColModel = &empty->unit;
            rig.unit.setupColShapes();
        }
        ASSERT_NE(rig.unit.mColShapes, nullptr);
        EXPECT_EQ(rig.unit.mColShapeNum, 2u);
        EXPECT_EQ(rig.unit.mColShapes[0].mpShape, nullptr);
        EXPECT_EQ(rig.unit.mColShapes[1].mpShape, nullptr);
        EXPECT_EQ(rig.unit.mStaticColEnable, 0);
        rig.unit.mpColModel = nullptr;
    }
}

// The shapes' data in their joint's space, worked from joints 3, 4 and 5 of the rig.
TEST(ChainCollisionSetupTest, ShapesAreBuiltByKindAndScaledByJointA) {
    ChainColRecord unscaledSphere = model_fixtures::ccmSphere(3, {1, 1, 1}, 0.5f);
    unscaledSphere.mFlags = 0;
    ChainColRecord unscaledCapsule = model_fixtures::ccmCapsule(3, 5, {2, 4, 8}, {4, 8, 16}, 0.25f);
    unscaledCapsule.mFlags = 0;
    // A rotated box that follows no joint keeps its turn in its matrix: the settle at the end of the
    // set-up puts a following shape at its target placement, which the next frame's targets give.
    ChainColRecord fixedRotatedBox = model_fixtures::ccmRotatedBox(3, {1, 2, 3}, {2, 4, 6}, {0, 0, 1.5707964f});
    fixedRotatedBox.mFlags = 0;
    ChainColRecord otherKind = model_fixtures::ccmSphere(3, {}, 1);
    otherKind.mKind = 7;
    ColSetupRig rig;
    rig.carry({
        model_fixtures::ccmSphere(3, {1, 1, 1}, 0.5f),
        unscaledSphere,
        // Ends divided by the row lengths 2, 4, 8; radius by row 1's 4. 0xAFFF is no joint B too.
        model_fixtures::ccmCapsule(3, 0xAFFF, {2, 4, 8}, {4, 8, 16}, 0.25f),
        unscaledCapsule,
        // Joint 5 lies (2, 0, 0) from joint 4, that is (1, 0, 0) unscaled, (0, -1, 0) in 4's turned frame.
        model_fixtures::ccmCapsule(4, 5, {2, 4, 8}, {1, 1, 1}, 0.25f),
        model_fixtures::ccmBox(3, {1, 2, 3}, {2, 4, 6}),
        fixedRotatedBox,
        otherKind,
    });
    ASSERT_EQ(rig.unit.mCP.mColInfoNum, 8u);
    EXPECT_EQ(rig.unit.mStaticColEnable, 1);
    const ChainColShapeWork* s = rig.unit.mColShapes;

    auto sphereOf = [&](u32 i) { return static_cast<DvGeomSphere*>(s[i].mpShape)->mSphere; };
    auto capsuleOf = [&](u32 i) { return static_cast<DvGeomCapsule*>(s[i].mpShape)->mCapsule; };
    auto boxOf = [&](u32 i) { return static_cast<DvGeomAABB*>(s[i].mpShape)->mAABB; };
    for (u32 i = 0; i < 7; ++i) {
        ASSERT_NE(s[i].mpShape, nullptr) << i;
        EXPECT_EQ(s[i].mpShape->mType, i < 2 ? 5u : (i < 5 ? 6u : 7u)) << i;
    }
    EXPECT_EQ(sphereOf(0).r, 2.0f);
    EXPECT_EQ(sphereOf(0).pos.y, 1.0f);
    EXPECT_EQ(sphereOf(1).r, 0.5f);
    expectVector(capsuleOf(2).p0, v3(1, 1, 1));
    expectVector(capsuleOf(2).p1, v3(2, 2, 2));
    EXPECT_EQ(capsuleOf(2).r, 1.0f);
    expectVector(capsuleOf(3).p0, v3(2, 4, 8));
    expectVector(capsuleOf(3).p1, v3(4, 8, 16));
    EXPECT_EQ(capsuleOf(3).r, 0.25f);
    expectVector(capsuleOf(4).p0, v3(2, 4, 8));
    expectVector(capsuleOf(4).p1, v3(1, 0, 1));
    EXPECT_EQ(capsuleOf(4).r, 0.5f);
    // Boxes are not scaled; the rotated one keeps its turn in its matrix.
    for (u32 i : {5u, 6u}) {
        expectVector(boxOf(i).minpos, v3(0, 0, 0));
        expectVector(boxOf(i).maxpos, v3(2, 4, 6));
        EXPECT_EQ(s[i].mKind, i - 3);
    }
    expectVector(Vector4{s[5].mMatrix.m[0][0], s[5].mMatrix.m[0][1], s[5].mMatrix.m[0][2], 0}, v3(1, 0, 0));
    expectVector(Vector4{s[6].mMatrix.m[0][0], s[6].mMatrix.m[0][1], s[6].mMatrix.m[0][2], 0}, v3(0, 1, 0));
    expectVector(Vector4{s[6].mMatrix.m[1][0], s[6].mMatrix.m[1][1], s[6].mMatrix.m[1][2], 0}, v3(-1, 0, 0));
    EXPECT_EQ(s[6].mMatrix.m[3][3], 1.0f);
    EXPECT_EQ(s[7].mpShape, nullptr);
    EXPECT_EQ(s[7].mKind, 7u);
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(s[i].mFlags, rig.records[i].mFlags) << i;
        EXPECT_EQ(s[i].mBlendStep, 1.0f) << i;
        EXPECT_EQ(s[i].mStartQuat.w, 1.0f) << i;
    }

    // Set up again (a restart): the shapes are rebuilt in place of the old ones.
    rig.joint(3).mWmat.m[1][1] = 1.0f;
    rig.unit.setupColShapes();
    EXPECT_EQ(static_cast<DvGeomSphere*>(s[0].mpShape)->mSphere.r, 0.5f);
}

// A joint the record names and the model lacks, or a capsule's scale that cannot be divided by,
// leaves the record without a shape instead of reading a joint that is not there.
TEST(ChainCollisionSetupTest, ARecordWhoseJointIsMissingGetsNoShape) {
    ColSetupRig rig;
    rig.joint(4).mWmat.m[2][2] = 0.0f;
    ChainColRecord staticOnMissing = model_fixtures::ccmSphere(9, {1, 0, 0}, 1);
    staticOnMissing.mFlags = 0;
    rig.carry({model_fixtures::ccmSphere(9, {0, 0, 0}, 1), model_fixtures::ccmCapsule(3, 9, {}, {1, 0, 0}, 1),
               model_fixtures::ccmCapsule(4, ChainColRecord::kNoJointB, {}, {1, 0, 0}, 1), staticOnMissing,
               model_fixtures::ccmSphere(5, {0, 0, 0}, 1)});
    const ChainColShapeWork* s = rig.unit.mColShapes;
    EXPECT_EQ(s[0].mpShape, nullptr);
    EXPECT_EQ(s[1].mpShape, nullptr);
    EXPECT_EQ(s[2].mpShape, nullptr);
    // A shape that does not follow its joint never reads it.
    ASSERT_NE(s[3].mpShape, nullptr);
    ASSERT_NE(s[4].mpShape, nullptr);
    EXPECT_EQ(rig.unit.mStaticColEnable, 1);
}

// Refuses requests of one size and hands every other to the allocator it stands in for, so that
// whatever else runs meanwhile keeps its memory.
class RefusingAllocator final : public DvAllocator {
public:
    RefusingAllocator(DvAllocator* next, u32 refused) : mpNext(next), mRefused(refused) {}
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) override {
        return size == mRefused ? nullptr : mpNext->allocateEx(size, alignment, classId, reserved);
    }
    void* allocateObject(u32 size, u32 alignment, u32 classId) override {
        return size == mRefused ? nullptr : mpNext->allocateObject(size, alignment, classId);
    }
    void* allocate(u32 size, u32 alignment) override {
        return size == mRefused ? nullptr : mpNext->allocate(size, alignment);
    }
    void free(void* p) override { mpNext->free(p); }
    u32 getSize(void* p) override { return mpNext->getSize(p); }

private:
    DvAllocator* mpNext;
    u32 mRefused;
};

TEST(ChainCollisionSetupTest, AShapeArrayThatCannotBeHadLeavesTheUnitForcedInvalid) {
    ColSetupRig rig;
    rig.records = {model_fixtures::ccmSphere(3, {}, 1)};
    rig.resource.mpShapes = rig.records.data();
    rig.resource.mShapeNum = 1;
    rig.unit.mpColModel = &rig.built->unit;
    DvAllocator* saved = allocatorTableEntry(kMemGlobal);
    RefusingAllocator refusing(saved, sizeof(ChainColShapeWork));
    setAllocatorTableEntry(kMemGlobal, &refusing);
    rig.unit.setCollision(&rig.resource);
    setAllocatorTableEntry(kMemGlobal, saved);
    EXPECT_EQ(rig.unit.mForcedInvalid, 1);
    EXPECT_EQ(rig.unit.mColShapes, nullptr);
    EXPECT_EQ(rig.unit.mCP.mColInfoNum, 0u);
    // A set-up run later finds no array and builds nothing.
    rig.unit.setupColShapes();
    EXPECT_EQ(rig.unit.mCP.mColInfoNum, 0u);
    EXPECT_EQ(rig.unit.mStaticColEnable, 0);
}

// ---- the bounds ----

// Two chains' records and work nodes given to the unit by hand, taken back before it goes.
struct BoundsRig {
    BoundsRig() {
        // Chain 0: two nodes; chain 1: one. Records first, the nodes after them.
        block.assign(2 * sizeof(ChainInfo) + 3 * sizeof(ChainNode), 0);
        auto* infos = reinterpret_cast<ChainInfo*>(block.data());
        infos[0].mNodeNum = 2;
        infos[0].mNodeOffset = 2 * sizeof(ChainInfo);
        infos[1].mNodeNum = 1;
        infos[1].mNodeOffset = sizeof(ChainInfo) + 2 * sizeof(ChainNode);
        auto* nodes = reinterpret_cast<ChainNode*>(block.data() + 2 * sizeof(ChainInfo));
        nodes[0].mRadius = 1.0f;
        nodes[1].mRadius = 0.5f;
        nodes[2].mRadius = 2.0f;
        chain.mpBlock = block.data();
        chain.mChainNum = 2;
        chain.mBlockBytes = static_cast<u32>(block.size());
        work0[0].mPos = p4(0, 0, 0);
        work0[1].mPos = p4(4, -1, 0);
        work1[0].mPos = p4(-3, 5, 2);
        lists[0] = work0;
        lists[1] = work1;
        unit.mpChain = &chain;
        unit.mNodeWork = lists;
        unit.mCP.mChainInfoNum = 2;
    }
    ~BoundsRig() {
        unit.mpChain = nullptr;
        unit.mNodeWork = nullptr;
        unit.mCP.mChainInfoNum = 0;
        delete unit.mpColliderNode;
        unit.mpColliderNode = nullptr;
        unit.mColliderCollision = 0;
        chain.mpBlock = nullptr;
        chain.mChainNum = 0;
    }
    BoundsRig(const BoundsRig&) = delete;
    BoundsRig& operator=(const BoundsRig&) = delete;

    std::vector<u8> block;
    rCnsChain chain;
    ChainNodeWork work0[2];
    ChainNodeWork work1[1];
    ChainNodeWork* lists[2] = {};
    uCnsChain unit;
};

TEST(ChainCollisionSetupTest, TheBoundsHoldEveryNodeGrownByItsRadiusOnlyWhileACollisionNeedsThem) {
    BoundsRig rig;
    const AabbRecord before{v3(7, 7, 7), v3(8, 8, 8)};
    rig.unit.mBounds.mAABB = before;
    rig.unit.updateBounds();
    expectVector(rig.unit.mBounds.mAABB.minpos, v3(7, 7, 7));
    expectVector(rig.unit.mBounds.mAABB.maxpos, v3(8, 8, 8));

    rig.unit.mColliderCollision = 1;
    rig.unit.updateBounds();
    expectVector(rig.unit.mBounds.mAABB.minpos, v3(-5, -1.5f, -1));
    expectVector(rig.unit.mBounds.mAABB.maxpos, v3(4.5f, 7, 4));
    EXPECT_EQ(rig.unit.mBounds.mAABB.minpos.w, 0.0f);

    // No chains: the box is left inverted.
    rig.unit.mCP.mChainInfoNum = 0;
    rig.unit.updateBounds();
    EXPECT_EQ(rig.unit.mBounds.mAABB.minpos.x, FLT_MAX);
    EXPECT_EQ(rig.unit.mBounds.mAABB.maxpos.x, -FLT_MAX);
}

// ---- the collider ----

TEST(ChainCollisionSetupTest, TheColliderNodeHoldsTheBoundsAndIsRebuiltInPlaceWhenTurnedOnAgain) {
    ColSetupRig rig;
    rig.unit.mColliderFilter = 0x5;
    rig.unit.setColliderCollision(true);
    EXPECT_TRUE(rig.unit.getColliderCollision());
    sCollision::Node* node = rig.unit.mpColliderNode;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mAttribute, 0x5u);
    ASSERT_EQ(node->getEntryCount(), 1u);
    EXPECT_EQ(node->getGeometryAt(0), &rig.unit.mBounds);

    // Rebuilt: the filter word read again, still one entry. The node object stays, since the
    // collider's lists may hold it until the pass after next.
    rig.unit.mColliderFilter = 0x9;
    rig.unit.setColliderCollision(true);
    EXPECT_EQ(rig.unit.mpColliderNode, node);
    EXPECT_EQ(node->mAttribute, 0x9u);
    EXPECT_EQ(node->getEntryCount(), 1u);

    // A set-up of the shapes rebuilds it too.
    rig.unit.mColliderFilter = 0x3;
    rig.carry({model_fixtures::ccmSphere(3, {}, 1)});
    EXPECT_EQ(node->mAttribute, 0x3u);
    EXPECT_EQ(node->getEntryCount(), 1u);

    rig.unit.mColliderHitNum = 3;
    rig.unit.setColliderCollision(false);
    EXPECT_FALSE(rig.unit.getColliderCollision());
    EXPECT_EQ(rig.unit.mColliderHitNum, 0u);
    rig.unit.mColliderFilter = 0x4;
    rig.carry({model_fixtures::ccmSphere(3, {}, 1)});
    EXPECT_EQ(node->mAttribute, 0x3u);
}

// Nine nodes of a sphere each, and one of two entries.
struct HitNodes {
    HitNodes() {
        for (u32 k = 0; k < 9; ++k)
            nodes[k].addGeometry(&spheres[k], false);
        pair.addGeometry(&spheres[9], false);
        pair.addGeometry(&spheres[10], false);
    }
    DvGeomSphere spheres[11];
    sCollision::Node nodes[9]; // go before the spheres they borrow
    sCollision::Node pair;
};

TEST(ChainCollisionSetupTest, TheHitListKeepsEightAndTheLastHitTakesTheEighthPlace) {
    HitNodes hits;
    uCnsChain unit;
    for (u32 k = 0; k < 9; ++k)
        unit.onColliderHit(0, &hits.nodes[k], 0);
    EXPECT_EQ(unit.mColliderHitNum, 8u);
    for (u32 k = 0; k < 7; ++k)
        EXPECT_EQ(unit.mColliderHits[k], &hits.spheres[k]) << k;
    EXPECT_EQ(unit.mColliderHits[7], &hits.spheres[8]);

    unit.mColliderHitNum = 0;
    struct Case {
        const char* name;
        u32 kind;
        nCollision::cCollisionNode* other;
        u32 entry;
        u8 forcedInvalid;
        DvGeometry* expected; // null: nothing stored
    } const cases[] = {
        {"the other node's entry", 0, &hits.pair, 1, 0, &hits.spheres[10]},
        {"not a contact", 2, &hits.pair, 0, 0, nullptr},
        {"an entry past the node's", 0, &hits.pair, 5, 0, nullptr},
        {"no other node", 0, nullptr, 0, 0, nullptr},
        {"forced invalid", 0, &hits.pair, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit.mColliderHitNum = 0;
        unit.mForcedInvalid = c.forcedInvalid;
        unit.onColliderHit(c.kind, c.other, c.entry);
        EXPECT_EQ(unit.mColliderHitNum, c.expected != nullptr ? 1u : 0u);
        if (c.expected != nullptr) {
            EXPECT_EQ(unit.mColliderHits[0], c.expected);
        }
    }
}

// A collision system of the test's own, the instance before it put back when it goes.
class OwnSystem {
public:
    OwnSystem() : mpPrevious(sCollision::spInstance) { mpSystem = std::make_unique<sCollision>(); }
    ~OwnSystem() {
        mpSystem.reset();
        sCollision::spInstance = mpPrevious;
    }
    OwnSystem(const OwnSystem&) = delete;
    OwnSystem& operator=(const OwnSystem&) = delete;
    sCollision& system() { return *mpSystem; }

private:
    sCollision* mpPrevious;
    std::unique_ptr<sCollision> mpSystem;
};

// The unit's node registered as the unit's move registers it: a passive ball touching the bounds
// is reported once, through the callback's forwarding; one far away, the pass's other calls
// (not contacts) and the unit's own node are not.
TEST(ChainCollisionSetupTest, TheColliderReportsTheShapesTouchingTheBounds) {
    OwnSystem own;
    sCollision::Collider* collider = own.system().collider();
    ASSERT_NE(collider, nullptr);
    ColSetupRig rig;
    rig.unit.setColliderCollision(true);
    rig.unit.mBounds.mAABB = {v3(-1, -1, -1), v3(1, 1, 1)};
    DvGeomSphere touching, far;
    touching.mSphere = {{1.5f, 0, 0}, 1.0f};
    far.mSphere = {{40, 0, 0}, 1.0f};
    sCollision::Node ballNode, farNode;
    ballNode.addGeometry(&touching, false);
    farNode.addGeometry(&far, false);
    collider->registerPassive(&ballNode, 1);
    collider->registerPassive(&farNode, 1);
    collider->registerPassive(rig.unit.mpColliderNode, rig.unit.mColliderType);
    collider->registerActive(rig.unit.mpColliderNode, rig.unit.mColliderType, &rig.unit,
                             &uCnsChain::colliderHitCallback, 0, nCollision::kNodeTestContact);
    collider->runPass();
    EXPECT_EQ(rig.unit.mColliderHitNum, 1u);
    EXPECT_EQ(rig.unit.mColliderHits[0], &touching);
    // The nodes go before the system that listed them.
    collider->clearLists();
}

} // namespace chain_collision_setup_test
