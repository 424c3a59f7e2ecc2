// A moving particle at the scene: what the collision step asks the scene, the bounces and the final
// contact with their hit effects and hooks; the emission and spawn-shape directions; and the strip
// vertex and triangle a new particle spawns on.
#include "engine/app/unit/unit_manager.h"
#include "engine/collision/hit_records.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/scripted_scene_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using effect_fixtures::ScopedSceneServices;
using effect_fixtures::ScriptedHit;
using effect_fixtures::ScriptedSceneServices;
using particle_test::EffectSystemScope;

using CollisionTestGenerator = generator_test::InertGenerator;

// An owner whose hit hooks and material hooks tell which was asked.
class CollisionOwner : public uEffect {
public:
    // The argument is kept so a test can see what reached the hook. The return is a single bit
    // found in no other result, so 0x40030 from collideParticle shows that the hook's answer was
    // or-ed into the 0x30 of a bounce.
    u32 onParticleHit(const EffectDataView&, const sCollision::TriangleInfo*, u32 result) override {
        bounceHooks.push_back(result);
        return 0x40000;
    }
    // The counterpart for the last contact. Its bit differs from the bounce hook's, so 0x80010
    // tells which of the two was asked.
    u32 onParticleHit2(const EffectDataView&, const sCollision::TriangleInfo*, u32 result) override {
        finalHooks.push_back(result);
        return 0x80000;
    }
    // The two material hooks give different values, so the mMaterialFlag of a spawned hit effect
    // tells whether the bounce path or the final path asked for it.
    u32 getMaterialFlag(const sCollision::TriangleInfo*) override { return 0x11; }
    u32 getMaterialFlag2(const sCollision::TriangleInfo*) override { return 0x22; }
    std::vector<u32> bounceHooks;
    std::vector<u32> finalHooks;
};

// The tolerance covers x, y and z only; w must be exactly 0, so a direction or position that picks
// up a stray w fails even with a wide eps.
void collisionExpectVec(const Vector4& v, f32 x, f32 y, f32 z, f32 eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
    EXPECT_EQ(v.w, 0.0f);
}

// Used for the ends of scene queries; w is not looked at here.
void collisionExpectVec3(const Vector3& v, f32 x, f32 y, f32 z, f32 eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// The collision sub-block: flags, then at 64 the bounce hit-effect record and at 160 the stop one.
constexpr u32 kCollisionBounceRecordAt = 64;
constexpr u32 kCollisionStopRecordAt = 160;

class CollisionStepTest : public testing::Test {
protected:
    void SetUp() override {
        units = std::make_unique<sUnit>(kLines, 64);
        owner = new CollisionOwner();
        ASSERT_TRUE(units->add(1, owner));
        // A non-zero group on the owner makes it visible when a hit effect takes the owner's group
        // because its own record holds 0.
        owner->mGroupFlag = 0x44;
        generator.mpOwner = owner;
        generator.mpElementInfo = &info;
        generator.mVertexSubBlock = EffectDataView(subBlock, sizeof(subBlock));
        bounceList = particle_test::loadList(particle_test::elementList(nullptr));
        stopList = particle_test::loadList(particle_test::elementList(nullptr));
        header = {};
        header.setState(VertexBlockHeader::kColliding);
        // With the default world scale the radius stays 0.5, and both numbers feed the expected
        // values below: a push of 0.5 + 0.1 and a step of half its length.
        header.mCollisionRadius = 0.5f;
        header.mBounceFactor = 0.5f;
    }
    void TearDown() override {
        // The lists are owned by the fixture's unique_ptrs and info only borrows them. The manager
        // goes next, while the lists its spawned effects point at are still alive.
        info.mpHitList[0] = info.mpHitList[1] = nullptr;
        units.reset();
        sUnit::mpInstance = nullptr;
    }
    // The flags are the first four bytes of the sub-block. A test that does not call this runs
    // with flags 0: segment casts and no hooks.
    void setFlags(u32 flags) { std::memcpy(subBlock, &flags, 4); }
    // Both hit-effect records, with group and material 0 (the owner's) and Euler order 2, axis 3.
    void withHitEffects() {
        info.mpHitList[0] = bounceList.get();
        info.mpHitList[1] = stopList.get();
        // The sub-block finds its records through two 16-bit offsets at byte 28, the bounce record
        // first. The last bytes written for the stop record end at 160 + 76 = 236, inside the 256
        // of the buffer.
        const u16 at[2] = {kCollisionBounceRecordAt, kCollisionStopRecordAt};
        std::memcpy(subBlock + 28, at, sizeof(at));
        const u32 codes = 0x23;
        std::memcpy(subBlock + kCollisionBounceRecordAt + 72, &codes, 4);
        std::memcpy(subBlock + kCollisionStopRecordAt + 72, &codes, 4);
    }
    // Queues one contact with an upward normal. The default point is where the path from (0, 1, 0)
    // to (1, -1, 0) crosses y = 0, halfway along, hence x = 0.5. One call serves one cast, so
    // tests queue it again before each contact.
    void floorHit(const Vector3& at = {0.5f, 0.0f, 0.0f, 0.0f}) {
        ScriptedHit hit;
        hit.result = 1;
        hit.hitPos = at;
        hit.hitNormal = {0.0f, 1.0f, 0.0f, 0.0f};
        scene.segmentResults.push_back(hit);
    }
    // Collects a unit line in list order, which the tests read as spawn order. The cast is
    // unchecked, so it may only be used on lines that hold nothing but effects.
    std::vector<uEffect*> line(u32 index) {
        std::vector<uEffect*> out;
        for (cUnit* u = units->getLine(index).head(); u != nullptr; u = u->nextInLine())
            out.push_back(static_cast<uEffect*>(u));
        return out;
    }

    static constexpr u32 kLines = 4;
    EffectSystemScope effect;
    ScriptedSceneServices scene;
    // Must be declared after scene: it refers to it, so it has to be built later and destroyed
    // earlier.
    ScopedSceneServices sceneScope{scene};
    std::unique_ptr<rEffectList> bounceList;
    std::unique_ptr<rEffectList> stopList;
    std::unique_ptr<sUnit> units;
    CollisionOwner* owner = nullptr; // held by the unit manager
    EffectElementInfo info;
    CollisionTestGenerator generator;
    alignas(16) u8 subBlock[256] = {};
    VertexBlockHeader header;
    // previous + step gives (1, -1, 0), the position most tests start from, so the three arguments
    // describe one consistent frame of movement.
    const Vector4 previous{0.0f, 1.0f, 0.0f, 0.0f};
    const Vector4 step{1.0f, -2.0f, 0.0f, 0.0f};
};

TEST_F(CollisionStepTest, TheSegmentReachesTheRadiusAlongTheNextStepPastBothEnds) {
    Vector4 position{1.0f, -1.0f, 0.0f, 0.0f};
    // The next step points straight down while the current one is slanted, so the expected ends
    // tell which of them gives the direction. With d = (0, -1, 0) and r = 1 the start is (0, 1, 0)
    // - d = (0, 2, 0) and the end is (1, -1, 0) + d = (1, -2, 0).
    Vector4 next{0.0f, -3.0f, 0.0f, 0.0f};
    header.mBounceCount = 1;
    // The radius is taken in world scale: 0.5 x 2. Unscaled, the ends would move by only half a
    // unit.
    generator.mWorldScale = 2.0f; // r = 1
    EXPECT_EQ(generator.collideParticle(&header, previous, step, position, next), 0u);
    ASSERT_EQ(scene.segmentQueries.size(), 1u);
    collisionExpectVec3(scene.segmentQueries[0].start, 0.0f, 2.0f, 0.0f);
    collisionExpectVec3(scene.segmentQueries[0].end, 1.0f, -2.0f, 0.0f);
    // Without a contact nothing changes.
    collisionExpectVec(position, 1.0f, -1.0f, 0.0f);
    collisionExpectVec(next, 0.0f, -3.0f, 0.0f);
    EXPECT_EQ(header.mBounceCount, 1);
    EXPECT_TRUE(scene.sweepQueries.empty());
}

TEST_F(CollisionStepTest, TwoBouncesReflectTwiceAndTheThirdContactStopsTheParticle) {
    withHitEffects();
    // The count is the number of bounces still allowed. It goes 2, 1, 0 over the first two
    // contacts, and a contact met at 0 is the final one.
    header.mBounceCount = 2;
    for (u32 contact = 0; contact < 2; ++contact) {
        SCOPED_TRACE(contact);
        floorHit();
        // Both are set again on each pass because the call writes its results into them; keeping
        // the old next would feed the reflected step back in.
        Vector4 position{1.0f, -1.0f, 0.0f, 0.0f};
        Vector4 next = step;
        EXPECT_EQ(generator.collideParticle(&header, previous, step, position, next), 0x30u);
        // The reflected step, its length scaled by the bounce factor: (1, 2, 0)/sqrt5 x 0.5 sqrt5.
        collisionExpectVec(next, 0.5f, 1.0f, 0.0f);
        collisionExpectVec(position, 0.5f, 0.6f, 0.0f); // r + 0.1 off the contact
        EXPECT_EQ(header.mBounceCount, 1 - contact);
        EXPECT_EQ(header.state(), VertexBlockHeader::kColliding);
    }
    floorHit();
    Vector4 position{1.0f, -1.0f, 0.0f, 0.0f};
    Vector4 next = step;
    // The final contact returns 0x10 without the 0x20 seen on bounces, and leaves next as it was
    // passed in.
    EXPECT_EQ(generator.collideParticle(&header, previous, step, position, next), 0x10u);
    EXPECT_EQ(header.state(), VertexBlockHeader::kDead);
    collisionExpectVec(position, 0.5f, 0.5f, 0.0f); // pushed out by r
    collisionExpectVec(next, 1.0f, -2.0f, 0.0f);

    // One hit effect a contact, after the owner's line: the bounce list twice, the stop list once.
    const std::vector<uEffect*> spawned = line(2);
    // Asserted rather than expected, since the loop below indexes three entries.
    ASSERT_EQ(spawned.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(spawned[i]->mpEffectList, i < 2 ? bounceList.get() : stopList.get());
        EXPECT_EQ(spawned[i]->mGroupFlag, 0x44u);
        EXPECT_EQ(spawned[i]->mMaterialFlag, i < 2 ? 0x11u : 0x22u);
        EXPECT_FLOAT_EQ(spawned[i]->mPos.x, 0.5f);
        EXPECT_FLOAT_EQ(spawned[i]->mPos.y, 0.0f);
        EXPECT_EQ(spawned[i]->mChainLevel, 1u);
    }
    // The hook bits in the flags are 0 here, so contacts alone must not reach the hooks.
    EXPECT_TRUE(owner->bounceHooks.empty());
    EXPECT_TRUE(owner->finalHooks.empty());
}

TEST_F(CollisionStepTest, AHitEffectRecordsOwnMasksAreTakenOverTheOwners) {
    withHitEffects();
    // Group then material, at bytes 64 and 68 of the record. A value of 0 there means the owner's
    // is used, so both must be non-zero to show that the record wins over 0x44 and 0x11.
    const u32 masks[2] = {0x55, 0x66};
    std::memcpy(subBlock + kCollisionBounceRecordAt + 64, masks, sizeof(masks));
    header.mBounceCount = 1;
    floorHit();
    Vector4 position{1.0f, -1.0f, 0.0f, 0.0f};
    Vector4 next = step;
    generator.collideParticle(&header, previous, step, position, next);
    const std::vector<uEffect*> spawned = line(2);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0]->mGroupFlag, 0x55u);
    EXPECT_EQ(spawned[0]->mMaterialFlag, 0x66u);
}

// Bits 24 to 27 ask for the bounce hook and bits 28 to 31 for the final one, each only after its
// own kind of contact: 0x0F000000 with no bounce left gives a bare 0x10. Bit 13 is not a hook bit;
// it passes into the result of a bounce, 0x30 becoming 0x2030.
TEST_F(CollisionStepTest, TheHooksAreAskedAfterTheContactsTheirBitsName) {
    const struct {
        u32 flags;
        u8 bounces;
        u32 result;
        size_t bounceHooks;
        size_t finalHooks;
    } cases[] = {
        {0x0F000000u, 1, 0x40030, 1, 0}, {0x0F000000u, 0, 0x10, 0, 0},   {0xF0000000u, 0, 0x80010, 0, 1},
        {0xF0000000u, 1, 0x30, 0, 0},    {0x00002000u, 1, 0x2030, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " bounces " << int(c.bounces));
        // The owner, header and sub-block are shared by the rows. The logs must be emptied and the
        // state set back, because a row with 0 bounces leaves the header dead.
        owner->bounceHooks.clear();
        owner->finalHooks.clear();
        setFlags(c.flags);
        header.setState(VertexBlockHeader::kColliding);
        header.mBounceCount = c.bounces;
        ScriptedHit hit;
        // An unusual non-zero result, so the hooks can be seen to receive the scene's own value
        // and not a plain 1.
        hit.result = 0x81;
        hit.hitNormal = {0.0f, 1.0f, 0.0f, 0.0f};
        scene.segmentResults.push_back(hit);
        Vector4 position{1.0f, -1.0f, 0.0f, 0.0f};
        Vector4 next = step;
        EXPECT_EQ(generator.collideParticle(&header, previous, step, position, next), c.result);
        ASSERT_EQ(owner->bounceHooks.size(), c.bounceHooks);
        ASSERT_EQ(owner->finalHooks.size(), c.finalHooks);
        for (u32 r : owner->bounceHooks)
            EXPECT_EQ(r, 0x81u); // the collision hook's return
        for (u32 r : owner->finalHooks)
            EXPECT_EQ(r, 0x81u);
    }
    EXPECT_TRUE(line(2).empty()); // no lists bound: no hit effects
}

TEST_F(CollisionStepTest, ASweptSphereTakesTheSweepsEndAndBouncesHalfItsRadiusOff) {
    // Bit 12 asks for a swept sphere in place of the segment.
    setFlags(1u << 12);
    header.mBounceCount = 1;
    ScriptedHit hit;
    hit.result = 1;
    hit.hitPos = {0.5f, 0.0f, 0.0f, 0.0f};
    hit.hitNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    // Differs from hitPos in both x and y, so the expected position shows which one was used:
    // (0.7, 0.5) plus half the radius along the normal, 0.5 + 0.25 = 0.75. The fixed 0.1 of a
    // segment bounce is not added here.
    hit.sweptEnd = {0.7f, 0.5f, 0.0f, 0.0f};
    scene.sweepResults.push_back(hit);
    Vector4 position{1.0f, -1.0f, 0.0f, 0.0f};
    Vector4 next = step;
    EXPECT_EQ(generator.collideParticle(&header, previous, step, position, next), 0x30u);
    ASSERT_EQ(scene.sweepQueries.size(), 1u);
    // The sweep runs between the bare previous and current positions. Its sphere carries the
    // radius, so the ends are not lengthened as a segment's are.
    collisionExpectVec3(scene.sweepQueries[0].start, 0.0f, 1.0f, 0.0f);
    collisionExpectVec3(scene.sweepQueries[0].end, 1.0f, -1.0f, 0.0f);
    EXPECT_FLOAT_EQ(scene.sweepQueries[0].sphere.r, 0.5f);
    collisionExpectVec(position, 0.7f, 0.75f, 0.0f);
    EXPECT_TRUE(scene.segmentQueries.empty());

    // A final contact of a sweep keeps the sweep's end.
    scene.sweepResults.push_back(hit);
    position = {1.0f, -1.0f, 0.0f, 0.0f};
    // The first call used up the single bounce, so the same scripted hit is now a final contact.
    // No push is added: y stays 0.5 instead of 0.75.
    EXPECT_EQ(generator.collideParticle(&header, previous, step, position, next), 0x10u);
    collisionExpectVec(position, 0.7f, 0.5f, 0.0f);
    EXPECT_EQ(header.state(), VertexBlockHeader::kDead);
}

// The first two radii, 0 and the float nearest 1e-5, still cast a segment, while 2e-5 sweeps. The
// limit itself therefore counts as too small for a sweep.
TEST_F(CollisionStepTest, ARadiusAtMostTheLimitCastsASegmentEvenWhenASweepIsAskedFor) {
    setFlags(1u << 12);
    const struct {
        f32 radius;
        bool swept;
    } cases[] = {{0.0f, false}, {9.9999997e-06f, false}, {2.0e-5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        // The scene keeps logging over the rows, so the counts below would add up without this.
        scene.segmentQueries.clear();
        scene.sweepQueries.clear();
        header.mCollisionRadius = c.radius;
        Vector4 position{1.0f, -1.0f, 0.0f, 0.0f};
        Vector4 next = step;
        EXPECT_EQ(generator.collideParticle(&header, previous, step, position, next), 0u);
        EXPECT_EQ(scene.sweepQueries.size(), c.swept ? 1u : 0u);
        ASSERT_EQ(scene.segmentQueries.size(), c.swept ? 0u : 1u);
        if (c.radius == 0.0f) {
            // d x 0 adds nothing: the bare segment.
            collisionExpectVec3(scene.segmentQueries[0].start, 0.0f, 1.0f, 0.0f);
            collisionExpectVec3(scene.segmentQueries[0].end, 1.0f, -1.0f, 0.0f);
        }
    }
}

// Calls bounceParticle directly with a zero step, which has no direction to normalise. The result
// must be an exact rest, not NaN; EXPECT_NEAR fails on NaN, so the check on next covers that.
TEST_F(CollisionStepTest, ABounceWithoutAStepOnlyPushesTheParticleOut) {
    header.mBounceCount = 3;
    setFlags(1u << 13);
    Vector4 position{9.0f, 9.0f, 9.0f, 0.0f};
    Vector4 next{5.0f, 5.0f, 5.0f, 0.0f};
    // Radius 1 gives a push of 1.1, and 0.5 gave 0.6 earlier, so the extra 0.1 is a fixed distance
    // and not a share of the radius. The result holds bit 13 from the flags and 0x20, without the
    // 0x10 that collideParticle returns.
    EXPECT_EQ(generator.bounceParticle(&header, {1.0f, 0.0f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {}, 1.0f,
                                       false, position, next),
              0x2020u);
    collisionExpectVec(next, 0.0f, 0.0f, 0.0f);
    collisionExpectVec(position, 1.0f, 1.1f, 2.0f);
    EXPECT_EQ(header.mBounceCount, 2);
}

// Checks calcEmitDirection and calcShapeDirection. The last argument of calcEmitDirection is a set
// of flags: 0x80 blends in the spawn direction, 0x100 marks that direction as world-space, and
// 0x200 leaves out the turn by the joint matrix.
class CollisionEmitTest : public testing::Test {
protected:
    void SetUp() override {
        generator.mpOwner = &owner;
        generator.mCommonBlock = EffectDataView(common, sizeof(common));
    }
    // The weight is base + draw x range. A range of 0 makes it exact, though the draw is still
    // taken and moves mCounterA.
    void setWeight(f32 base, f32 range) {
        std::memcpy(common + 128, &base, 4);
        std::memcpy(common + 132, &range, 4);
    }
    // The emission axis `axis` turned by `angles` in Euler order 0.
    static Vector4 axisTurned(const Vector3& angles, u32 axis) {
        Vector4 out;
        rotateAxisByEuler(out, angles, 0, axis);
        return out;
    }

    EffectSystemScope effect;
    CollisionOwner owner;
    CollisionTestGenerator generator;
    EffectJointSlot slot;
    alignas(16) u8 common[256] = {};
};

// 2.6415927 is pi - 0.5. Axes 0 and 1 negate x and take pi - y, axes 2 and 3 negate y and z, and
// axes 4 and 5 negate y alone.
TEST_F(CollisionEmitTest, AMirroredJointMirrorsTheAnglesByTheAxis) {
    const Vector3 a{0.2f, 0.5f, 0.1f, 0.0f};
    const struct {
        u32 axis;
        Vector3 mirrored;
    } cases[] = {
        {0, {-0.2f, 2.6415927f, 0.1f, 0.0f}}, {1, {-0.2f, 2.6415927f, 0.1f, 0.0f}},
        {2, {0.2f, -0.5f, -0.1f, 0.0f}},      {3, {0.2f, -0.5f, -0.1f, 0.0f}},
        {4, {0.2f, -0.5f, 0.1f, 0.0f}},       {5, {0.2f, -0.5f, 0.1f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        // The axis sits above the low four bits, which hold the Euler order.
        generator.mGenFlags = c.axis << 4; // order 0
        // This bit marks the joint as mirrored; without it the same call must use the angles
        // untouched.
        generator.mRecordInitFlags = 0x4000;
        Vector4 out;
        generator.calcEmitDirection(out, a, {}, 0x200);
        const Vector4 expected = axisTurned(c.mirrored, c.axis);
        collisionExpectVec(out, expected.x, expected.y, expected.z);
        // Unmirrored, the angles are taken as they are.
        generator.mRecordInitFlags = 0;
        generator.calcEmitDirection(out, a, {}, 0x200);
        const Vector4 plain = axisTurned(a, c.axis);
        collisionExpectVec(out, plain.x, plain.y, plain.z);
    }
}

TEST_F(CollisionEmitTest, TheDirectionIsScaledAndTurnedIntoTheJointsFrame) {
    // Three different scales, so a scale applied to the wrong component shows. +X times 2, sent
    // through row 0, becomes (0, 2, 0).
    slot.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
    // Rows: x -> y, y -> -x, z -> z (a quarter turn about z) and a translation that must not count.
    slot.mPrimaryMatrix.m[0][1] = 1.0f;
    slot.mPrimaryMatrix.m[1][0] = -1.0f;
    slot.mPrimaryMatrix.m[2][2] = 1.0f;
    slot.mPrimaryMatrix.m[3][0] = 50.0f;
    generator.mpJointSlot = &slot;
    generator.mGenFlags = 0u << 4; // axis +X
    Vector4 out;
    generator.calcEmitDirection(out, {}, {}, 0);
    collisionExpectVec(out, 0.0f, 2.0f, 0.0f);
    // The same call without the turn keeps the scale: (2, 0, 0), not (1, 0, 0).
    generator.calcEmitDirection(out, {}, {}, 0x200);
    collisionExpectVec(out, 2.0f, 0.0f, 0.0f);
    EXPECT_EQ(generator.mCounterA, 0u); // no spawn direction, no draw
}

TEST_F(CollisionEmitTest, EveryRowOfTheJointTakesItsComponent) {
    slot.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
    // Nine different entries show up any swapped row and column. For x the sum is 2/3 x 1 + 2 x 4
    // + 8/3 x 7 = 27.33; the 90s of the translation row must not enter it.
    const f32 rows[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {90, 90, 90, 1}};
    std::memcpy(slot.mPrimaryMatrix.m, rows, sizeof(rows));
    generator.mpJointSlot = &slot;
    setWeight(1.0f, 0.0f);
    // Weight 1 without 0x100: the normalised spawn direction (1, 2, 2) / 3, scaled, then turned.
    Vector4 out;
    generator.calcEmitDirection(out, {}, {1.0f, 2.0f, 2.0f, 0.0f}, 0x80);
    const f32 v[3] = {2.0f / 3.0f, 2.0f, 8.0f / 3.0f};
    collisionExpectVec(out, v[0] * 1 + v[1] * 4 + v[2] * 7, v[0] * 2 + v[1] * 5 + v[2] * 8,
                       v[0] * 3 + v[1] * 6 + v[2] * 9, 1e-4f);

    // Without a joint slot the direction is neither scaled nor turned.
    generator.mpJointSlot = nullptr;
    generator.mGenFlags = 4u << 4; // axis +Z
    generator.calcEmitDirection(out, {}, {}, 0);
    collisionExpectVec(out, 0.0f, 0.0f, 1.0f);
}

TEST_F(CollisionEmitTest, TheSpawnDirectionIsBlendedByItsWeight) {
    slot.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
    slot.mPrimaryMatrix.m[0][1] = 1.0f;
    slot.mPrimaryMatrix.m[1][0] = -1.0f;
    slot.mPrimaryMatrix.m[2][2] = 1.0f;
    generator.mpJointSlot = &slot;
    generator.mGenFlags = 4u << 4; // axis +Z
    // The spawn direction is +X and the axis +Z, so each side of the blend lands in its own
    // component.
    const Vector4 g{1.0f, 0.0f, 0.0f, 0.0f};
    const Vector3 angles{0.3f, -1.2f, 0.7f, 0.0f};

    // Weight 1 with a world-space spawn direction: the spawn direction times the axis scales,
    // whatever the angles.
    setWeight(1.0f, 0.0f);
    Vector4 out;
    // Turned by the matrix, this would be (0, 2, 0); the x result shows that a world-space
    // direction is scaled but not turned.
    generator.calcEmitDirection(out, angles, g, 0x80 | 0x100);
    collisionExpectVec(out, 2.0f, 0.0f, 0.0f);
    EXPECT_EQ(generator.mCounterA, 1u); // the weight's draw

    // Weight base 0 and range 1: the draw itself is the weight.
    setWeight(0.0f, 1.0f);
    generator.mCounterA = 0;
    // A draw advances the counter before reading the table, so after a reset to 0 the first value
    // is entry 1.
    const f32 h = EffectRandomTable::floatAt(1);
    generator.calcEmitDirection(out, {}, g, 0x80 | 0x100 | 0x200);
    // With 0x100 the blend is not normalised: (h, 0, 1 - h) goes straight to the scales 2 and 4.
    collisionExpectVec(out, 2.0f * h, 0.0f, 4.0f * (1.0f - h));

    // Without 0x100 the blend is normalised, then scaled and turned: (0.7071, 0, 0.7071) x s, then
    // x -> y.
    setWeight(0.5f, 0.0f);
    generator.calcEmitDirection(out, {}, g, 0x80);
    const f32 k = std::sqrt(0.5f);
    collisionExpectVec(out, 0.0f, 2.0f * k, 4.0f * k);
}

TEST_F(CollisionEmitTest, TheShapeGivesItsPointsTheirDirections) {
    // Kept away from +Z, so mode 3, which takes the owner's direction, cannot be mistaken for the
    // fallback of modes 0 and 9.
    owner.mDir = {0.0f, -1.0f, 0.0f, 0.0f};
    const struct {
        u8 mode;
        Vector4 point;
        Vector4 direction;
    } cases[] = {
        {1, {3.0f, 0.0f, 4.0f, 7.0f}, {0.6f, 0.0f, 0.8f, 0.0f}},
        {2, {3.0f, 0.0f, 4.0f, 7.0f}, {-0.6f, 0.0f, -0.8f, 0.0f}},
        {1, {1.0e-8f, 0.0f, 0.0f, 0.0f}, {1.0e-8f, 0.0f, 0.0f, 0.0f}}, // too short: unchanged
        {3, {3.0f, 0.0f, 4.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}},
        {0, {3.0f, 0.0f, 4.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
        {9, {3.0f, 0.0f, 4.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        generator.mShapeDirMode = c.mode;
        Vector4 out;
        generator.calcShapeDirection(out, c.point);
        // A tolerance of 0 asks for exact values. The w of 7 in the first two points must neither
        // count in the length, 5 for (3, 0, 4), nor reach the output.
        collisionExpectVec(out, c.direction.x, c.direction.y, c.direction.z, 0.0f);
    }
    // The centre of the shape has no direction away from it: a negated zero vector.
    generator.mShapeDirMode = 2;
    Vector4 out{1.0f, 1.0f, 1.0f, 1.0f};
    generator.calcShapeDirection(out, {});
    EXPECT_EQ(out.x, 0.0f);
    // The equality above also holds for -0.0, so only the sign bits show that the zero vector was
    // negated and not replaced.
    EXPECT_TRUE(std::signbit(out.x) && std::signbit(out.y) && std::signbit(out.z));
    EXPECT_EQ(out.w, 0.0f);
}

// Picks from a strip of three parts: five vertices with three triangles, two vertices without
// triangles, and an empty part. selectStripVertex and selectStripTriangle read the pick flags and
// the part from the common block and write their choice into params.
class CollisionStripPickTest : public testing::Test {
protected:
    void SetUp() override {
        using effect_fixtures::efsVertex;
        effect_fixtures::EfsPart five;
        for (u32 i = 0; i < 5; ++i)
            five.vertices.push_back(efsVertex(static_cast<f32>(i), 0, 0));
        // Three triangles against five vertices, so one serial gives different remainders and a
        // pick that divides by the wrong count is caught.
        five.triangles = {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}};
        effect_fixtures::EfsPart bare; // vertices, no triangles
        bare.vertices = {efsVertex(0, 0, 0), efsVertex(1, 0, 0)};
        std::vector<u8> bytes = effect_fixtures::EfsBuilder().part(five).part(bare).part({}).build().bytes;
        DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        ASSERT_TRUE(strip.load(&stream));
        info.mpStrip = &strip;
        generator.mpElementInfo = &info;
        generator.mpOwner = &owner;
        generator.mCommonBlock = EffectDataView(common, sizeof(common));
        params = {};
    }
    // info only borrows the strip, so it lets go of it before the fixture's members are destroyed.
    void TearDown() override { info.mpStrip = nullptr; }
    // Byte 125 holds the flags: 0x1 forwards, 0x2 backwards, neither for a random index, 0x10
    // fixed weights, 0x20 a random part, 0x40 the placed form. Bytes 126 and 127 hold the part
    // used when none is drawn.
    void pick(u8 flags, u16 part) {
        common[125] = flags;
        std::memcpy(common + 126, &part, 2);
    }

    EffectSystemScope effect;
    CollisionOwner owner;
    rEffectStrip strip;
    EffectElementInfo info;
    CollisionTestGenerator generator;
    alignas(16) u8 common[256] = {};
    ParticleSpawnParams params;
};

// Forwards is serial mod count and backwards is count - 1 minus that. Serial 6 gives vertex 6 mod
// 5 = 1 or 4 - 1 = 3, and triangle 6 mod 3 = 0 or 2 - 0 = 2. With both bits set forwards wins:
// serial 7 gives vertex 2 and triangle 1.
TEST_F(CollisionStripPickTest, SequentialPicksRunForwardsOrBackwardsOverThePart) {
    const struct {
        u8 flags;
        u32 serial;
        u16 vertex;
        u16 triangle;
    } cases[] = {
        {0x1, 6, 1, 0}, {0x2, 6, 3, 2}, {0x1, 4, 4, 1}, {0x2, 0, 4, 2}, {0x3, 7, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.flags) << " serial " << c.serial);
        pick(c.flags, 0);
        // The word starts with a wrong part in its low 16 bits, the placed bit 26 set and other
        // bits at the top, so clearing too little or too much both show.
        params.mPickWord = 0xF000FFFFu | (1u << 26);
        ASSERT_TRUE(generator.selectStripVertex(params, c.serial));
        EXPECT_EQ(params.mSegment, c.vertex);
        EXPECT_EQ(params.mVertexCount, 5);
        // The part and the placed bit are rewritten; the other bits stay.
        EXPECT_EQ(params.mPickWord, 0xF0000000u);
        ASSERT_TRUE(generator.selectStripTriangle(params, c.serial));
        EXPECT_EQ(params.mSegment, c.triangle);
        EXPECT_EQ(params.mVertexCount, 3);
    }
    // Ordered picks draw no index: only the triangles' two weights.
    EXPECT_EQ(generator.mCounterA, 2 * std::size(cases));
}

TEST_F(CollisionStripPickTest, RandomPicksAndWeightsComeFromTheGeneratorsDraws) {
    pick(0x10, 0); // random index, fixed weights
    ASSERT_TRUE(generator.selectStripTriangle(params, 0));
    // The index is the only draw when the weights are fixed, so it reads entry 1.
    EXPECT_EQ(params.mSegment, EffectRandomTable::integerAt(1) % 3);
    EXPECT_FLOAT_EQ(params.mFraction, 0.33333334f);
    EXPECT_FLOAT_EQ(params.mSecondFraction, 0.33333334f);
    EXPECT_EQ(generator.mCounterA, 1u);

    pick(0x1, 0); // random weights
    generator.mCounterA = 0;
    ASSERT_TRUE(generator.selectStripTriangle(params, 0));
    const f32 e = EffectRandomTable::floatAt(1);
    EXPECT_FLOAT_EQ(params.mFraction, e);
    // The second weight is scaled by what the first leaves, so for draws from 0 to 1 the two never
    // add up to more than 1 and the point stays on the triangle.
    EXPECT_FLOAT_EQ(params.mSecondFraction, (1.0f - e) * EffectRandomTable::floatAt(2));

    // A random part: drawn from the strip's three parts (the third has no vertices to pick).
    pick(0x21, 0);
    generator.mCounterA = 0;
    const u32 drawn = EffectRandomTable::integerAt(1) % 3;
    // A vertex pick that draws the empty part is refused. It does not fall back to the common part
    // as a triangle pick does.
    ASSERT_EQ(generator.selectStripVertex(params, 0), drawn != 2);
    if (drawn != 2) {
        EXPECT_EQ(params.mPickWord & 0xFFFF, drawn);
    }
}

TEST_F(CollisionStripPickTest, APartWithNothingToPickIsRefusedWithoutDividing) {
    // Strip part 2 has no vertices, part 1 no triangles, part 7 does not exist.
    const struct {
        u16 part;
        bool vertex;
        bool triangle;
    } cases[] = {{2, false, false}, {1, true, false}, {7, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        // Random, forwards and backwards each take a remainder by the count, so each must refuse a
        // count of 0 first.
        for (u8 flags : {u8{0x0}, u8{0x1}, u8{0x2}}) {
            pick(flags, c.part);
            // A marker value: a refused pick must leave the word as it found it, with no part half
            // written.
            params.mPickWord = 0xABCD;
            EXPECT_EQ(generator.selectStripVertex(params, 3), c.vertex);
            EXPECT_EQ(generator.selectStripTriangle(params, 3), c.triangle);
            if (!c.vertex) {
                EXPECT_EQ(params.mPickWord, 0xABCDu);
            }
        }
    }
    // Without a strip there is nothing to pick either.
    info.mpStrip = nullptr;
    pick(0x21, 0);
    EXPECT_FALSE(generator.selectStripVertex(params, 0));
    EXPECT_FALSE(generator.selectStripTriangle(params, 0));
}

TEST_F(CollisionStripPickTest, ARandomPartWithoutTrianglesFallsBackToTheCommonPart) {
    pick(0x21, 0);
    // Find a counter whose drawn part is 1 (no triangles).
    u32 counter = 0;
    // Looks one entry ahead because the draw advances the counter before reading. The part is the
    // first draw of the pick, so starting there makes it part 1.
    while (EffectRandomTable::integerAt(counter + 1) % 3 != 1)
        ++counter;
    generator.mCounterA = counter;
    ASSERT_TRUE(generator.selectStripTriangle(params, 4));
    // The word names the part really used, not the one drawn, so that mSegment is an index into
    // the right triangles.
    EXPECT_EQ(params.mPickWord & 0xFFFF, 0u);
    EXPECT_EQ(params.mSegment, 1); // 4 mod 3
}

// Bit 26 needs both the 0x40 pick flag and an owner whose parent is a model. The test adds the two
// in turn, then drops the flag while the parent stays a model, and the bit must clear again.
TEST_F(CollisionStripPickTest, ThePlacedFormIsTakenOnlyOnAModelParent) {
    pick(0x41, 0);
    ASSERT_TRUE(generator.selectStripVertex(params, 0));
    EXPECT_EQ(params.mPickWord & (1u << 26), 0u);
    owner.mPackedParams |= uBaseEffect::kParentIsModel;
    ASSERT_TRUE(generator.selectStripVertex(params, 0));
    EXPECT_NE(params.mPickWord & (1u << 26), 0u);
    pick(0x01, 0);
    ASSERT_TRUE(generator.selectStripVertex(params, 0));
    EXPECT_EQ(params.mPickWord & (1u << 26), 0u);
    // Set by hand, because the vertex pick above has just cleared it; otherwise the check on the
    // triangle pick would prove nothing.
    params.mPickWord |= 1u << 26;
    ASSERT_TRUE(generator.selectStripTriangle(params, 0));
    EXPECT_EQ(params.mPickWord & (1u << 26), 0u);
}

TEST_F(CollisionStripPickTest, AStripWithoutPartsGivesNoRandomPart) {
    rEffectStrip empty; // nothing loaded: no parts
    info.mpStrip = &empty;
    pick(0x21, 0);
    EXPECT_FALSE(generator.selectStripVertex(params, 0));
    EXPECT_FALSE(generator.selectStripTriangle(params, 0));
    // With no parts the refusal comes before the draw, which would otherwise take a remainder by
    // 0.
    EXPECT_EQ(generator.mCounterA, 0u);
    // The empty strip is local to this test while info outlives it, so the pointer must not be
    // left behind.
    info.mpStrip = nullptr;
}

} // namespace
