/*
 * Checks how a chain group's nodes react to outside geometry, in two halves. The stage tests load
 * a flat floor into a private collision system, call collideStage and compare node positions with
 * values worked out by hand. The collider tests build the group's collision node with
 * updateCollisionNode, then let collideCollider push the chain away from one passive sphere. Both
 * halves reach the collision code through the global sCollision::spInstance, so the fixtures swap
 * that pointer and restore it in reverse order of construction. For a push to happen, the passive
 * sphere must be registered and a collider pass run before collideCollider is called.
 */
#include "engine/collision/collider.h"
#include "engine/collision/collision_param.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/tinychain/tests/tiny_chain_test_rig.h"
#include "engine/model/tinychain/tiny_chain.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace tiny_chain_stage_collider_test {

using tiny_chain_rig::ChainRig;
using tiny_chain_rig::expectAt;
using tiny_chain_rig::expectVector;
using tiny_chain_rig::Node;
using tiny_chain_rig::v3;

// A collision system of the test's own, the instance before it put back when it goes.
class OwnCollisionSystem {
public:
    // The old instance is saved in the initializer list, before the body creates a system that
    // takes over spInstance.
    OwnCollisionSystem() : mpPrevious(sCollision::spInstance) { mpSystem = std::make_unique<sCollision>(); }
    // The system is destroyed first and the pointer restored last, so whatever the system's
    // destructor leaves in spInstance is overwritten.
    ~OwnCollisionSystem() {
        mpSystem.reset();
        sCollision::spInstance = mpPrevious;
    }
    // A copy would put the saved instance back a second time, at the wrong moment.
    OwnCollisionSystem(const OwnCollisionSystem&) = delete;
    OwnCollisionSystem& operator=(const OwnCollisionSystem&) = delete;

    sCollision& system() { return *mpSystem; }

private:
    sCollision* mpPrevious;

protected:
    // Open to derived classes so that one holding data the system refers to can end the system
    // early.
    std::unique_ptr<sCollision> mpSystem;
};

// The floor y = 0, 100 square about the origin, as one static body of two triangles facing up.
class StageFloor : public OwnCollisionSystem {
public:
    StageFloor() {
        // Half the side: the corners lie at -50 and 50. Both triangles are wound so that (second -
        // first) x (third - first) points along +y, for a, b, c (0, 0, 100) x (100, 0, 100) = (0,
        // 10000, 0).
        const f32 h = 50.0f;
        const Vector3 a{-h, 0, -h, 0}, b{-h, 0, h, 0}, c{h, 0, h, 0}, d{h, 0, -h, 0};
        collision_fixtures::SbcMeshSpec spec;
        spec.parts = {{{{a, b, c}}, {{a, c, d}}}};
        spec.rootKind = 3;
        mBytes = collision_fixtures::writeSbc(spec).bytes;
        DvMemoryStream in(mBytes.data(), static_cast<u32>(mBytes.size()), DvMemoryStream::kModeReadable);
        // A mesh that fails to load is not registered, and 0xFFFFFFFF from registerSbc counts as
        // failure. Tests must assert ready() first, since a missing floor would also leave nodes
        // unmoved.
        mReady = mMesh.load(&in) && system().registerSbc(&mMesh, 1, 0, true, 0) != 0xFFFFFFFFu;
    }
    // Members of a derived class are destroyed before the base destructor runs, so without this
    // reset mMesh would be gone while the system still existed. The base destructor then resets an
    // empty pointer and only restores the instance.
    ~StageFloor() { mpSystem.reset(); } // the system goes before the mesh it holds

    bool ready() const { return mReady; }
    // No run of the collision system's pool is held.
    bool poolIdle() {
        // The table is read run by run: the entry at a run's start gives its length, which leads
        // to the next start. A length of 0 ends the walk, as it could not advance.
        const sCollision::BlockPool& pool = system().blockPool();
        for (u32 at = 0; at < pool.blockNum() && pool.runTable()[at].blockNum != 0;
             at += pool.runTable()[at].blockNum)
            if (pool.runTable()[at].inUse != 0)
                return false;
        return true;
    }

private:
    std::vector<u8> mBytes;
    rCollision mMesh;
    bool mReady = false;
};

// No collision system while it lives.
struct NoCollisionSystem {
    NoCollisionSystem() : previous(sCollision::spInstance) { sCollision::spInstance = nullptr; }
    ~NoCollisionSystem() { sCollision::spInstance = previous; }
    sCollision* previous;
};

// ---- the stage ----

// A sphere of radius 1 that fell from 5 to 0.5 into the floor within the sub-step: the stage stops it
// above the floor by the query's contact offset and the reflection sends it back up at 0.1 of the 5.5
// it fell.
TEST(TinyChainStageTest, ASphereFallingThroughTheFloorStopsOnItAndBounces) {
    // Both query modes must give the same result, each with a fresh floor and chain.
    for (u32 attr : {0u, uCnsTinyChain::kGroupOneStageQuery}) {
        SCOPED_TRACE(attr);
        StageFloor floor;
        ASSERT_TRUE(floor.ready());
        ChainRig rig({2});
        rig.group(0)->mGroupAttr = uCnsTinyChain::kGroupStageCollision | attr;
        rig.group(0)->mReflectCoef = 0.1f;
        Node* n = rig.place(0, 0, v3(3, -0.5f, 2), 1.0f);
        // The start position gives the stage the path to test, and the previous position gives the
        // fall of 5.5 that the reflection scales.
        n->mStepStartPos = n->mPrevPos = {3, 5, 2, 0};
        // One still above the floor, and one held: neither moves.
        Node* high = rig.place(0, 1, v3(-3, 3, 0), 1.0f);
        // Its path from 5 to 3 leaves the sphere's lowest point at 2, clear of the floor.
        high->mStepStartPos = {-3, 5, 0, 0};
        rig.group(0)->collideStage();

        const f32 skin = rig.unit.mScrollParam.mSkinWidth;
        // A resting centre is one radius plus the skin width above the floor. The upper bound is
        // looser than the lower one, so the sphere may stop slightly high but hardly low.
        EXPECT_GE(n->mMat.m[3][1], 1 + skin - 1e-3f);
        EXPECT_LE(n->mMat.m[3][1], 1 + skin + 0.011f);
        EXPECT_NEAR(n->mMat.m[3][0], 3, 1e-3f);
        EXPECT_NEAR(n->mMat.m[3][2], 2, 1e-3f);
        // The bounce is stored as the gap between the two positions: mPrevPos ends 0.1 x 5.5 =
        // 0.55 below the corrected position.
        EXPECT_NEAR(n->mMat.m[3][1] - n->mPrevPos.y, 0.55f, 1e-4f);
        expectAt(high, v3(-3, 3, 0));
        EXPECT_TRUE(floor.poolIdle());

        // Now its path from 5 to -0.5 does cross the floor, so only the attachment can keep it in
        // place.
        high->mAttach = uCnsTinyChain::kAttachJoint;
        high->setPosition(v3(-3, -0.5f, 0));
        rig.group(0)->collideStage();
        expectAt(high, v3(-3, -0.5f, 0));
    }
}

// The capsule's first end is stopped above the floor; with no contact point the two ends share
// that correction equally.
TEST(TinyChainStageTest, ACapsuleFallingThroughTheFloorLiftsBothEndsByHalf) {
    for (u32 attr : {0u, uCnsTinyChain::kGroupOneStageQuery}) {
        SCOPED_TRACE(attr);
        StageFloor floor;
        ASSERT_TRUE(floor.ready());
        ChainRig rig({2});
        rig.group(0)->mGroupAttr = uCnsTinyChain::kGroupStageCollision | attr;
        Node* n0 = rig.place(0, 0, v3(-2, -0.5f, 0), 0.5f);
        Node* n1 = rig.place(0, 1, v3(2, -0.5f, 0), 0.5f);
        // The first node carries the capsule that reaches to the second, which has no stage shape
        // of its own.
        n0->ShapeScroll = 2;
        n1->ShapeScroll = 0;
        n0->mStepStartPos = {-2, 5, 0, 0};
        rig.group(0)->collideStage();

        const f32 skin = rig.unit.mScrollParam.mSkinWidth;
        // The end began at -0.5, so this is the distance it was raised. Stopping it at 0.5 + skin
        // takes a correction of 1 + skin, and each end gets half, which leaves both at skin / 2.
        // Hence the bounds are on twice the lift.
        const f32 lift = n0->mMat.m[3][1] + 0.5f;
        EXPECT_GE(2 * lift, 0.5f + skin + 0.5f - 1e-3f);
        EXPECT_LE(2 * lift, 0.5f + skin + 0.5f + 0.011f);
        EXPECT_NEAR(n1->mMat.m[3][1], n0->mMat.m[3][1], 1e-5f);
        EXPECT_NEAR(n0->mMat.m[3][0], -2, 1e-3f);
        EXPECT_NEAR(n1->mMat.m[3][0], 2, 1e-3f);
        EXPECT_TRUE(floor.poolIdle());
    }
}

TEST(TinyChainStageTest, TheGroundPlaneTakesThePlaceOfTheStageAndNoSystemMeansNoStage) {
    StageFloor floor;
    ASSERT_TRUE(floor.ready());
    ChainRig rig({1});
    rig.unit.mAttr = uCnsTinyChain::kAttrGroundPlane;
    // The sphere's lowest point is -1.5, far above this level, so the plane has nothing to correct
    // and a moved node would mean the floor had been used.
    rig.unit.mGroundLevel = -100.0f;
    Node* n = rig.place(0, 0, v3(0, -0.5f, 0), 1.0f);
    n->mStepStartPos = {0, 5, 0, 0};
    rig.group(0)->collideStage();
    expectAt(n, v3(0, -0.5f, 0));

    // With the plane off the stage is chosen again, and the node still lies in the floor, so only
    // the null instance can leave it there.
    rig.unit.mAttr = 0;
    for (u32 attr : {0u, uCnsTinyChain::kGroupOneStageQuery}) {
        NoCollisionSystem none;
        rig.group(0)->mGroupAttr = uCnsTinyChain::kGroupStageCollision | attr;
        rig.group(0)->collideStage();
        expectAt(n, v3(0, -0.5f, 0));
    }
}

// ---- the collider ----

constexpr u32 kOtherGroup = 0x40000000u;

// A passive collider node holding one sphere, in collider group 0.
struct PassiveBall {
    PassiveBall(const Vector3& centre, f32 r) {
        sphere.mSphere = {Float3{centre.x, centre.y, centre.z}, r};
        node.addGeometry(&sphere, false);
        node.mGroup = kOtherGroup;
    }
    DvGeomSphere sphere;
    sCollision::Node node; // goes before the sphere it borrows
};

TEST(TinyChainColliderTest, TheCollisionNodeHasAnEntryPerNodeAndFollowsTheNodes) {
    struct Case {
        const char* name;
        u32 attr;
        // One per node: 0 is no shape, 1 a sphere, 2 a capsule reaching to the next node.
        std::vector<u8> shapes;
        std::vector<u32> entryKinds; // 0 an empty entry, else the shape's type
    } const cases[] = {
        {"capsules: none for the last node", uCnsTinyChain::kGroupActiveCollider, {2, 2, 2}, {6, 6}},
        {"sphere, nothing, sphere", uCnsTinyChain::kGroupPassiveCollider, {1, 0, 1}, {5, 0, 5}},
        {"no collider bit", uCnsTinyChain::kGroupSelfCollision, {1, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig({static_cast<u32>(c.shapes.size())});
        auto* g = rig.group(0);
        g->mGroupAttr = c.attr;
        g->mColGroup = 0x123;
        g->mColAttribute = 0x456;
        for (u32 i = 0; i < c.shapes.size(); ++i) {
            // Radii of 1, 2, 3 differ per node, so a shape that took its radius from the wrong
            // node would show.
            Node* n = rig.place(0, i, v3(10.0f * static_cast<f32>(i), 1, 0), 1.0f + static_cast<f32>(i));
            n->setShapeObject(c.shapes[i]);
            // A marker to tell a cleared push from an untouched one.
            n->mPush = {9, 9, 9, 9};
        }
        g->updateCollisionNode();
        ASSERT_EQ(g->mCollisionNode.getEntryCount(), c.entryKinds.size());
        if (c.entryKinds.empty()) {
            // Without a collider bit the update builds nothing and leaves the shapes marked dirty.
            EXPECT_EQ(g->mShapeDirty, 1);
            continue;
        }
        EXPECT_EQ(g->mShapeDirty, 0);
        EXPECT_EQ(g->mCollisionNode.mGroup, 0x123u);
        EXPECT_EQ(g->mCollisionNode.mAttribute, 0x456u);
        EXPECT_EQ(g->mCollisionNode.mpUserDataPtr, g);
        for (u32 k = 0; k < c.entryKinds.size(); ++k) {
            // Entry k belongs to node k. A node without a shape keeps an empty entry, so later
            // indices do not shift.
            DvGeometry* shape = g->mCollisionNode.getGeometryAt(k);
            EXPECT_EQ(shape != nullptr ? shape->mType : 0u, c.entryKinds[k]) << k;
            if (c.entryKinds[k] == 5) {
                // The entry points at the shape inside the node, not at a copy, so later updates
                // can move it in place.
                EXPECT_EQ(shape, &rig.node(0, k)->mSphereGeom);
            }
            if (c.entryKinds[k] == 6) {
                EXPECT_EQ(shape, &rig.node(0, k)->mCapsuleGeom);
            }
        }
        // The push is cleared for nodes with a shape, even the last capsule node that has no
        // entry, and kept for those without.
        for (u32 i = 0; i < c.shapes.size(); ++i)
            expectVector(rig.node(0, i)->mPush, c.shapes[i] == 0 ? v3(9, 9, 9) : v3(0, 0, 0));

        // Moved nodes: the same entries, the shapes where the nodes are now.
        DvGeometry* first = g->mCollisionNode.getGeometryAt(0);
        for (u32 i = 0; i < c.shapes.size(); ++i)
            rig.node(0, i)->setPosition(v3(0, -5.0f * static_cast<f32>(i), 3));
        g->updateCollisionNode();
        EXPECT_EQ(g->mCollisionNode.getGeometryAt(0), first);
        const Node* n0 = rig.node(0, 0);
        if (c.shapes[0] == 1) {
            EXPECT_EQ(n0->mSphereGeom.mSphere.pos.z, 3.0f);
            EXPECT_EQ(n0->mSphereGeom.mSphere.r, 1.0f);
        } else {
            expectVector({n0->mCapsuleGeom.mCapsule.p0.x, n0->mCapsuleGeom.mCapsule.p0.y,
                          n0->mCapsuleGeom.mCapsule.p0.z, n0->mCapsuleGeom.mCapsule.p0.w},
                         v3(0, 0, 3));
            expectVector({n0->mCapsuleGeom.mCapsule.p1.x, n0->mCapsuleGeom.mCapsule.p1.y,
                          n0->mCapsuleGeom.mCapsule.p1.z, n0->mCapsuleGeom.mCapsule.p1.w},
                         v3(0, -5, 3));
            EXPECT_EQ(n0->mCapsuleGeom.mCapsule.p1.w, 0.0f);
            // The capsule takes the radius of its first node, 1, not the 2 of the node at its far
            // end.
            EXPECT_EQ(n0->mCapsuleGeom.mCapsule.r, 1.0f);
        }
    }
}

// Before the collider's first pass no list holds anything to test against.
TEST(TinyChainColliderTest, WithNoListOpenNothingHappens) {
    for (bool withSystem : {true, false}) {
        SCOPED_TRACE(withSystem);
        OwnCollisionSystem own;
        // Made after own, so it hides that system too, and goes before it, so the pointers are
        // restored in the right order.
        NoCollisionSystem none;
        if (withSystem)
            sCollision::spInstance = &own.system();
        PassiveBall ball(v3(1.5f, 0, 0), 1.0f);
        if (withSystem) {
            own.system().collider()->registerPassive(&ball.node, 1);
            // The ball is registered but no pass has run, which is the state under test.
            ASSERT_EQ(own.system().collider()->passCounter(), 0u);
        }
        ChainRig rig({2});
        rig.group(0)->mGroupAttr = uCnsTinyChain::kGroupActiveCollider;
        // Centres 1.5 apart with radii adding up to 2 overlap by 0.5, so any test against the ball
        // would move the node.
        Node* n = rig.place(0, 0, v3(0, 0, 0), 1.0f);
        n->mHitFlags = uCnsTinyChain::kHitCollider;
        n->mPush = {0, 1, 0, 0};
        rig.group(0)->collideCollider();
        expectAt(n, v3(0, 0, 0));
        expectVector(n->mPush, v3(0, 1, 0));
        // The call returns before it builds the collision node: still dirty, no entries, and the
        // old push kept.
        EXPECT_EQ(rig.group(0)->mShapeDirty, 1);
        EXPECT_EQ(rig.group(0)->mCollisionNode.getEntryCount(), 0u);
    }
}

// A passive sphere of radius 1 at (1.5, 0, 0), registered in the collider's pass before: the
// chain's shapes that reach it are pushed out at once, held nodes too.
TEST(TinyChainColliderTest, PushesOfThePassiveNodesAreTakenAtOnce) {
    struct Case {
        const char* name;
        std::vector<u8> shapes;
        std::vector<Vector3> at;
        u8 attach0;
        // The ball is registered with 1 and has filter group kOtherGroup and attribute 1. Each
        // missing case changes one value: type 2, the ball's own group, or attribute 0, which
        // shares no bit with 1.
        u32 colType, colGroup, colAttribute;
        // Overlap is 2 - 1.5 = 0.5 in each hit, so x goes from 0 to -0.5, or from 3 to 3.5 on the
        // other side. The capsule passes 1.5 below the ball's centre and both ends drop from -1.5
        // to -2, unlike the stage, which shares its correction.
        std::vector<Vector3> expected;
        std::vector<bool> hit;
    } const cases[] = {
        {"a sphere",
         {1, 1},
         {v3(0, 0, 0), v3(0, 50, 0)},
         uCnsTinyChain::kAttachFree,
         1,
         1,
         ~0u,
         {v3(-0.5f, 0, 0), v3(0, 50, 0)},
         {true, false}},
        {"a held sphere",
         {1, 1},
         {v3(0, 0, 0), v3(0, 50, 0)},
         uCnsTinyChain::kAttachJoint,
         1,
         1,
         ~0u,
         {v3(-0.5f, 0, 0), v3(0, 50, 0)},
         {true, false}},
        // The contact's whole push goes to each end.
        {"a capsule",
         {2, 1},
         {v3(1.5f, -1.5f, -5), v3(1.5f, -1.5f, 5)},
         uCnsTinyChain::kAttachFree,
         1,
         1,
         ~0u,
         {v3(1.5f, -2, -5), v3(1.5f, -2, 5)},
         {true, true}},
        {"the entry after an empty one",
         {1, 0, 1},
         {v3(0, 50, 0), v3(0, 60, 0), v3(3, 0, 0)},
         uCnsTinyChain::kAttachFree,
         1,
         1,
         ~0u,
         {v3(0, 50, 0), v3(0, 60, 0), v3(3.5f, 0, 0)},
         {false, false, true}},
        {"another collider group",
         {1},
         {v3(0, 0, 0)},
         uCnsTinyChain::kAttachFree,
         2,
         1,
         ~0u,
         {v3(0, 0, 0)},
         {false}},
        {"the passive node's own filter group",
         {1},
         {v3(0, 0, 0)},
         uCnsTinyChain::kAttachFree,
         1,
         kOtherGroup,
         ~0u,
         {v3(0, 0, 0)},
         {false}},
        {"no attribute in common",
         {1},
         {v3(0, 0, 0)},
         uCnsTinyChain::kAttachFree,
         1,
         1,
         0,
         {v3(0, 0, 0)},
         {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnCollisionSystem own;
        sCollision::Collider* collider = own.system().collider();
        ASSERT_NE(collider, nullptr);
        PassiveBall ball(v3(1.5f, 0, 0), 1.0f);
        ball.node.mAttribute = 0x1;
        collider->registerPassive(&ball.node, 1);
        // The chain tests against the lists of a finished pass, so this must follow the
        // registration.
        collider->runPass();
        ASSERT_EQ(collider->passCounter(), 1u);

        ChainRig rig({static_cast<u32>(c.shapes.size())});
        auto* g = rig.group(0);
        g->mGroupAttr = uCnsTinyChain::kGroupActiveCollider;
        g->mColType = c.colType;
        g->mColGroup = c.colGroup;
        g->mColAttribute = c.colAttribute;
        for (u32 i = 0; i < c.shapes.size(); ++i)
            rig.place(0, i, c.at[i], 1.0f)->setShapeObject(c.shapes[i]);
        // Unlike the stage, the collider moves a held node as well.
        rig.node(0, 0)->mAttach = c.attach0;
        g->collideCollider();
        for (u32 i = 0; i < c.shapes.size(); ++i) {
            SCOPED_TRACE(i);
            const Node* n = rig.node(0, i);
            expectAt(n, c.expected[i], 1e-4f);
            EXPECT_EQ((n->mHitFlags & uCnsTinyChain::kHitCollider) != 0, c.hit[i]);
            // The push has been added to the position and cleared, while mPrevPos keeps the place
            // from before it.
            expectVector(n->mPush, v3(0, 0, 0));
            expectVector(n->mPrevPos, c.at[i]);
        }
    }
}

} // namespace tiny_chain_stage_collider_test
