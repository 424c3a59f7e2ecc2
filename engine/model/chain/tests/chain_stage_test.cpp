#include "engine/collision/collision_param.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/chain/chain_constraint.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/tests/chain_collision_test_rig.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <memory>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace chain_stage_test {

using chain_collision_rig::expectVector;
using chain_collision_rig::KernelChain;
using chain_collision_rig::p4;
using chain_collision_rig::v3;

// The sweeps stop 0.1 off the surface along its normal.
constexpr f32 kStopOffset = 0.1f;

// A collision system of the test's own holding the floor y = 0, 100 square about the origin, one
// static body of two triangles facing up; the instance before it put back when it goes.
class FloorStage {
public:
    FloorStage() : mpPrevious(sCollision::spInstance) {
        mpSystem = std::make_unique<sCollision>();
        const f32 h = 50.0f;
        const Vector3 a{-h, 0, -h, 0}, b{-h, 0, h, 0}, c{h, 0, h, 0}, d{h, 0, -h, 0};
        collision_fixtures::SbcMeshSpec spec;
        spec.parts = {{{{a, b, c}}, {{a, c, d}}}};
        spec.rootKind = 3;
        mBytes = collision_fixtures::writeSbc(spec).bytes;
        DvMemoryStream in(mBytes.data(), static_cast<u32>(mBytes.size()), DvMemoryStream::kModeReadable);
        mReady = mMesh.load(&in) && mpSystem->registerSbc(&mMesh, 1, 0, true, 0) != 0xFFFFFFFFu;
    }
    ~FloorStage() {
        mHits.release();
        mpSystem.reset(); // before the mesh it holds
        sCollision::spInstance = mpPrevious;
    }
    FloorStage(const FloorStage&) = delete;
    FloorStage& operator=(const FloorStage&) = delete;

    bool ready() const { return mReady; }
    sCollision& system() { return *mpSystem; }
    // The floor's triangles inside the box, as the unit gathers them once a frame.
    const CollisionPoolBlock* gather(const Vector3& lo, const Vector3& hi) {
        DvGeomAABB box;
        box.mAABB = {lo, hi};
        sCollision::Param param(0x7FFFFFFFu, 0x3FFFFFFFu, 0, 0, 10, 0, 1, 1, 0, 1);
        mpSystem->collideGeometry(&box, &mHits, &param);
        return &mHits;
    }

private:
    sCollision* mpPrevious;
    std::unique_ptr<sCollision> mpSystem;
    std::vector<u8> mBytes;
    rCollision mMesh;
    CollisionPoolBlock mHits;
    bool mReady = false;
};

// A unit sphere node that moved from (2, 5, 2) to (3, 0.5, 2) in the step: swept, it stops 0.1 above
// the floor at y 1.1, but only the rise along the normal, 0.6, is applied; x stays at 3.
TEST(ChainStageCollisionTest, OnlyTheNormalPartOfTheStopIsAppliedAndFrictionOnlyAgainstAPressingForce) {
    struct Case {
        const char* name;
        Vector3 force;
        f32 friction;
        Vector3 forceAfter;
    } const cases[] = {
        // Pressing (s = -5): the tangential part (2, 0, 0) braked by half.
        {"a pressing force", v3(2, -5, 0), 0.5f, v3(1, -5, 0)},
        {"a force pulling away", v3(2, 5, 0), 0.5f, v3(2, 5, 0)},
        {"no friction", v3(2, -5, 0), 0.0f, v3(2, -5, 0)},
        {"negative friction", v3(2, -5, 0), -0.5f, v3(2, -5, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloorStage stage;
        ASSERT_TRUE(stage.ready());
        KernelChain chain(1);
        chain.place(0, v3(3, 0.5f, 2), 1.0f, v3(1, -4.5f, 0), c.force, c.friction);
        ChainKernelContext ctx = chain.context();
        ctx.stageHits = stage.gather(v3(-10, -10, -10), v3(10, 10, 10));
        ASSERT_GT(ctx.stageHits->mNum, 0u);
        u32 code = 0x22u;
        ctx.hitCode = &code;
        chainCollideScroll(ctx);
        EXPECT_EQ(code, 0xDEADBEEFu); // a stage hit's mark
        const f32 rise = 1.0f + kStopOffset - 0.5f;
        expectVector(chain.work[0].mPos, v3(3, 0.5f + rise, 2), 1e-3f);
        EXPECT_EQ(chain.work[0].mPos.w, 0.0f);
        expectVector(chain.work[0].mVelocity, v3(1, -4.5f + rise, 0), 1e-3f);
        expectVector(chain.work[0].mForce, c.forceAfter, 1e-4f);
    }
}

TEST(ChainStageCollisionTest, NodesThatMeetNothingOrAreFixedAreLeftAlone) {
    FloorStage stage;
    ASSERT_TRUE(stage.ready());
    KernelChain chain(2);
    chain.place(0, v3(0, 3, 0), 1.0f, v3(0, -1, 0), v3(0, -5, 0), 1.0f);
    chain.place(1, v3(5, 0.5f, 0), 1.0f, v3(0, -4.5f, 0));
    chain.nodes[1].mFlags = ChainNode::kFlagFixed;
    ChainKernelContext ctx = chain.context();
    ctx.stageHits = stage.gather(v3(-10, -10, -10), v3(10, 10, 10));
    u32 code = 0x22u;
    ctx.hitCode = &code;
    chainCollideScroll(ctx);
    EXPECT_EQ(code, 0x22u);
    expectVector(chain.work[0].mPos, v3(0, 3, 0));
    expectVector(chain.work[0].mForce, v3(0, -5, 0));
    expectVector(chain.work[1].mPos, v3(5, 0.5f, 0));

    // No triangle list, or no collision system: no stage.
    chain.nodes[1].mFlags = 0;
    ctx.stageHits = nullptr;
    chainCollideScroll(ctx);
    expectVector(chain.work[1].mPos, v3(5, 0.5f, 0));
}

// Node 0 (joint 5) and node 1 (joint 3) linked as capsules, radius 0.5, 4 apart along x: node 0
// fell 5.5 to y -0.5 with node 1 beside it. Only node 0's end sweeps the link; it stops at 0.6 and
// hands the same rise to node 1's velocity, not to its place.
TEST(ChainStageCollisionTest, ACapsuleIsSweptFromTheDeeperEndAndLiftsItsVelocityAtBothEnds) {
    FloorStage stage;
    ASSERT_TRUE(stage.ready());
    // The same capsule with its ends stored in either order: the deeper end (joint 5) sweeps.
    for (const s32 deep : {0, 1}) {
        SCOPED_TRACE("deeper end at node " + std::to_string(deep));
        const s32 other = 1 - deep;
        KernelChain chain(2);
        chain.place(deep, v3(-2, -0.5f, 0), 0.5f, v3(0, -5.5f, 0), v3(1, -2, 0), 1.0f);
        chain.place(other, v3(2, -0.5f, 0), 0.5f, v3(0, 0, 0), v3(0, -1, 0), 1.0f);
        chain.work[deep].mJointNo = 5;
        chain.work[other].mJointNo = 3;
        chain.link(deep, {other});
        chain.link(other, {deep});
        ChainKernelContext ctx = chain.context();
        ctx.stageHits = stage.gather(v3(-10, -10, -10), v3(10, 10, 10));
        chainCollideScroll(ctx);
        const f32 rise = 0.5f + kStopOffset + 0.5f;
        expectVector(chain.work[deep].mPos, v3(-2, -0.5f + rise, 0), 1e-3f);
        expectVector(chain.work[deep].mVelocity, v3(0, -5.5f + rise, 0), 1e-3f);
        expectVector(chain.work[other].mPos, v3(2, -0.5f, 0));
        expectVector(chain.work[other].mVelocity, v3(0, rise, 0), 1e-3f);
        // The deeper end's force pressed: the tangential (1, 0, 0) comes off both ends.
        expectVector(chain.work[deep].mForce, v3(0, -2, 0), 1e-4f);
        expectVector(chain.work[other].mForce, v3(-1, -1, 0), 1e-4f);
    }
}

// ---- the unit's stage query ----

// A step keeps one set of stage faces (with the sweeps' parameters and hit record) over all its
// calls; each call then gives the bits of a call making its own. Sub-steps of nodes falling onto
// the floor, resting and sliding on it, crossing its halves' shared edge, sweeping a link, and
// staying clear of it.
TEST(ChainStageCollisionTest, FacesKeptOverAStepGiveTheBitsOfFacesMadeEachCall) {
    FloorStage stage;
    ASSERT_TRUE(stage.ready());
    auto build = [](KernelChain& chain) {
        chain.place(0, v3(3, 0.5f, 2), 1.0f, v3(1, -4.5f, 0), v3(2, -5, 0), 0.5f);
        chain.place(1, v3(-4, 0.9f, -4), 1.0f, v3(0.3f, -0.2f, 0.4f), v3(0, -5, 1), 0.3f);
        chain.place(2, v3(1.1f, 0.6f, 0.9f), 0.7f, v3(0.4f, -0.3f, -0.4f), v3(0, -2, 0), 0.2f);
        chain.place(3, v3(0, 30, 0), 1.0f, v3(0, -1, 0));
        chain.place(4, v3(6, 0.2f, 6), 0.5f, v3(0.5f, -2, 0), v3(1, -1, 0), 0.4f);
        chain.place(5, v3(10, 0.4f, 6), 0.5f, v3(0, -1, 0));
        chain.link(4, {5});
        chain.work[5].mJointNo = 1; // node 4 sweeps the link
    };
    KernelChain kept(6), fresh(6);
    build(kept);
    build(fresh);
    const CollisionPoolBlock* hits = stage.gather(v3(-20, -5, -20), v3(20, 40, 20));
    ASSERT_GT(hits->mNum, 0u);
    ChainStageFaces faces;
    u32 moved = 0;
    for (u32 step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        ChainKernelContext a = kept.context();
        a.stageHits = hits;
        a.stageFaces = &faces;
        ChainKernelContext b = fresh.context();
        b.stageHits = hits;
        const std::vector<ChainNodeWork> before = kept.work;
        chainCollideScroll(a);
        chainCollideScroll(b);
        for (u32 i = 0; i < kept.work.size(); ++i) {
            SCOPED_TRACE(i);
            const ChainNodeWork &x = kept.work[i], &y = fresh.work[i];
            EXPECT_EQ(std::memcmp(&x.mPos, &y.mPos, sizeof(x.mPos)), 0);
            EXPECT_EQ(std::memcmp(&x.mVelocity, &y.mVelocity, sizeof(x.mVelocity)), 0);
            EXPECT_EQ(std::memcmp(&x.mForce, &y.mForce, sizeof(x.mForce)), 0);
            moved += std::memcmp(&x.mPos, &before[i].mPos, sizeof(x.mPos)) != 0 ? 1u : 0u;
        }
        // The next sub-step: every node on along its velocity, gravity pulling it down.
        for (KernelChain* chain : {&kept, &fresh})
            for (ChainNodeWork& w : chain->work) {
                w.mVelocity.y -= 0.3f;
                w.mPos = p4(w.mPos.x + w.mVelocity.x, w.mPos.y + w.mVelocity.y, w.mPos.z + w.mVelocity.z);
            }
    }
    EXPECT_TRUE(faces.made);
    // The sweeps pushed nodes out: the comparison is of contacts, not only of misses.
    EXPECT_GT(moved, 12u);
}

TEST(ChainStageCollisionTest, TheUnitGathersTheStageInsideItsBoundsOnlyWithStageCollisionOn) {
    FloorStage stage;
    ASSERT_TRUE(stage.ready());
    // One chain of one node of radius 1, its records and work node given by hand.
    std::vector<u8> block(sizeof(ChainInfo) + sizeof(ChainNode), 0);
    auto* info = reinterpret_cast<ChainInfo*>(block.data());
    info->mNodeNum = 1;
    info->mNodeOffset = sizeof(ChainInfo);
    reinterpret_cast<ChainNode*>(block.data() + sizeof(ChainInfo))->mRadius = 1.0f;
    rCnsChain chain;
    chain.mpBlock = block.data();
    chain.mChainNum = 1;
    ChainNodeWork work[1];
    ChainNodeWork* lists[1] = {work};
    struct Case {
        const char* name;
        u8 scr, collider;
        Vector3 at;
        bool some;
    } const cases[] = {
        {"on the floor", 1, 0, v3(0, 0.5f, 0), true},
        {"high above it", 1, 0, v3(0, 20, 0), false},
        {"collider only", 0, 1, v3(0, 0.5f, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsChain unit;
        unit.mpChain = &chain;
        unit.mNodeWork = lists;
        unit.mCP.mChainInfoNum = 1;
        unit.mScrCollision = c.scr;
        unit.mColliderCollision = c.collider;
        work[0].mPos = p4(c.at.x, c.at.y, c.at.z);
        unit.updateBounds();
        EXPECT_EQ(unit.mScrHits.mNum > 0, c.some);
        // With no nodes the last frame's triangles are not kept.
        unit.mCP.mChainInfoNum = 0;
        unit.updateBounds();
        EXPECT_EQ(unit.mScrHits.mNum, 0u);
        unit.mScrHits.release();
        unit.mpChain = nullptr;
        unit.mNodeWork = nullptr;
        unit.mColliderCollision = 0;
    }
    chain.mpBlock = nullptr;
    chain.mChainNum = 0;
}

} // namespace chain_stage_test
