/*
 * Drives a unit that registers a mesh as a body in the collision system and keeps that body on an
 * owner. The fixture holds a live system, a three-part mesh, an owner and the unit. Data flows one
 * way: the unit's move reads the owner's pose or matrix and queues a placement request, and the
 * system's move applies it. Keep that order, because a cast between the two still meets the body
 * at its old place. The last test repeats this in a larger world.
 */
#include "engine/collision/collision_param.h"
#include "engine/collision/hit_records.h"
#include "engine/collision/static_bodies.h"
#include "engine/collision/units/scroll_collision_sbc.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/collision_world/collision_world.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace scroll_collision_sbc_test {

using Unit = uScrollCollisionSbc;

// Three parts at x = 0, 10 and 20 with the keys 100, 101, 102.
struct Mesh {
    // Writes the mesh to bytes and loads it back through a stream; both are locals, so loading has
    // to finish in here. Part p is one triangle in the plane y = 0: for p = 2 its corners are (20,
    // 0, 0), (21, 0, 0) and (20, 0, 1).
    Mesh() {
        collision_fixtures::SbcMeshSpec spec;
        for (u32 p = 0; p < 3; ++p) {
            const f32 x = 10.0f * static_cast<f32>(p);
            spec.parts.push_back({{{{x, 0, 0, 0}, {x + 1, 0, 0, 0}, {x, 0, 1, 0}}}});
        }
        spec.rootKind = 1;
        const std::vector<u8> bytes = collision_fixtures::writeSbc(spec).bytes;
        DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
    }
    rCollision mesh;
    bool loaded = false;
};

// A transform unit that is no model.
class Marker : public uCoord {
public:
    Matrix44* getJointMatrix(s32) override { return &mWorld; }
    Matrix44 mWorld{};
};

struct SbcUnit : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(mesh.loaded);
        owner.setBeFlag(cUnit::kBeAlive);
        owner.setMove(true);
        owner.mPos = {1, 2, 3, 0};
        unit->setMoveLine(5);
        owner.setMoveLine(2);
        unit->setResource(&mesh.mesh);
        ASSERT_NE(unit->mSbcHandle, Unit::kNoHandle);
    }
    u32 handle() const { return static_cast<u32>(unit->mSbcHandle); }
    sCollision::Sbc& body() { return *system->mpSbcArray->body(handle()); }
    // One frame: the unit's move, then the collision move; the move requests it queued.
    s32 frame() {
        // The count has to be taken between the two moves, because the system's move works off the
        // queue it reads.
        unit->move();
        const s32 queued = system->pendingCount(sCollision::kReserveMoveAll);
        system->move();
        return queued;
    }

    // Members are destroyed in reverse order: the unit first, then the owner and the meshes, the
    // system last. Keep the system on top so that it outlives what is registered in it.
    std::unique_ptr<sCollision> system{new sCollision()};
    Mesh mesh, other;
    uModel owner;
    std::unique_ptr<Unit> unit{new Unit()};
};

TEST_F(SbcUnit, ResourceChangesReRegisterKeepingTypeAndGroup) {
    const u32 first = handle();
    EXPECT_EQ(system->getSbcType(first), 0xFFFFFFFFu);
    EXPECT_EQ(system->getSbcGroupIndex(first), 0);
    DvPropertyList list;
    unit->registerProperties(&list);
    list.findByName("SbcType")->setU32(0x24);
    list.findByName("SbcGroup")->setU32(0x8);
    EXPECT_EQ(system->getSbcGroupIndex(first), 3);
    // The same resource again changes nothing.
    unit->setResource(&mesh.mesh);
    EXPECT_EQ(handle(), first);
    ASSERT_TRUE(other.loaded);
    // Another resource means another body. Type and group are carried over by the unit, while the
    // old handle is looked up only after a collision move, which is when its body is let go.
    unit->setResource(&other.mesh);
    const u32 second = handle();
    EXPECT_NE(second, first);
    EXPECT_EQ(system->getSbcType(second), 0x24u);
    EXPECT_EQ(system->getSbcGroupIndex(second), 3);
    EXPECT_EQ(unit->mpResource, &other.mesh);
    system->move();
    EXPECT_EQ(system->getSbcResource(first), nullptr);
    unit->setResource(nullptr);
    EXPECT_EQ(unit->mSbcHandle, Unit::kNoHandle);
    EXPECT_EQ(unit->mpResource, nullptr);
    system->move();
    EXPECT_EQ(system->getSbcResource(second), nullptr);
}

TEST_F(SbcUnit, AnOwnerMustMoveBeforeTheUnit) {
    struct Case {
        u32 ownerLine;
        bool accepted;
    } cases[] = {{cUnit::kNoMoveLine, true}, {4, true}, {5, false}, {9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownerLine);
        Unit u;
        u.setMoveLine(5);
        uModel o;
        o.setMoveLine(c.ownerLine);
        o.mPos = {7, 8, 9, 0};
        o.mQuat = {0, 0.6f, 0, 0.8f};
        u.setOwner(&o);
        EXPECT_EQ(u.mpOwner == &o, c.accepted);
        EXPECT_EQ(u.mFlgOwnerLink, c.accepted);
        if (c.accepted) {
            EXPECT_FLOAT_EQ(u.mPos.x, 7.0f);
            EXPECT_FLOAT_EQ(u.mQt.y, 0.6f);
        }
    }
}

// With two joints, index 1 is the last that exists. The indices 255 and 2 fall back to the owner's
// own x of 1, and index 1 gives the joint's 50.
TEST_F(SbcUnit, JointIndicesOutOfRangeFollowTheOwner) {
    uModel::Joint joints[2] = {};
    joints[1].mWmat.m[3][0] = 50;
    joints[1].mQuat = {0, 0, 0, 1};
    owner.mpJoint = joints;
    owner.mJointNum = 2;
    unit->setOwner(&owner);
    unit->setUseJointIndexFlag(true);
    struct Case {
        u32 index;
        f32 x;
    } cases[] = {{255, 1}, {2, 1}, {1, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        unit->mJointIndex = c.index;
        EXPECT_FLOAT_EQ(unit->getFollowPosition().x, c.x);
    }
    // The joints are local to this test but the owner is a fixture member that outlives them, so
    // the pointer is taken back before returning.
    owner.mpJoint = nullptr;
    owner.mJointNum = 0;
}

TEST_F(SbcUnit, AnOwnerThatIsNoModelIsFollowedItselfEvenWhenJointsAreAskedFor) {
    Marker marker;
    marker.mPos = {4, 0, 0, 0};
    marker.mWorld.m[3][0] = 4;
    for (u32 i = 0; i < 4; ++i)
        marker.mWorld.m[i][i] = 1;
    unit->setOwner(&marker);
    unit->connectOn(); // by joint number 0
    EXPECT_EQ(unit->getConnectedJoint(), nullptr);
    EXPECT_FLOAT_EQ(unit->getFollowPosition().x, 4.0f);
    unit->setUseJointIndexFlag(true);
    EXPECT_EQ(unit->getConnectedJoint(), nullptr);
    EXPECT_FLOAT_EQ(unit->getFollowMatrix().m[3][0], 4.0f);
}

// Runs the same steps with the placement read from the owner's pose and then from its world
// matrix. The first placement is one still request, x = 2 and x = 3 count as moving, and the first
// repeat of 3 sends one more request to mark the stop. The second repeat sends none.
TEST_F(SbcUnit, AMovingOwnerGivesMovingRequestsFromItsSecondFrame) {
    for (bool byMatrix : {false, true}) {
        SCOPED_TRACE(byMatrix);
        unit->mFlgUseWorldMatrix = byMatrix;
        // Undoes the previous pass by hand, so that the second mode also starts unlinked and
        // still.
        unit->setOwner(nullptr);
        unit->mFlgOwnerLink = false;
        unit->mLastStationary = true;
        owner.mPos = {1, 2, 3, 0};
        owner.mWmat = Matrix44{};
        for (u32 i = 0; i < 4; ++i)
            owner.mWmat.m[i][i] = 1;
        unit->setOwner(&owner);
        struct Step {
            f32 x;
            s32 requests;
            bool stationary;
        } steps[] = {{1, 1, true}, {2, 1, false}, {3, 1, false}, {3, 1, true}, {3, 0, true}};
        for (const Step& s : steps) {
            SCOPED_TRACE(s.x);
            owner.mPos.x = s.x;
            owner.mWmat.m[3][0] = s.x;
            EXPECT_EQ(frame(), s.requests);
            EXPECT_EQ(unit->mLastStationary, s.stationary);
        }
        EXPECT_FLOAT_EQ(body().mMoveMatrix.mpMatrix[nCollision::kMoveMatrixCurrent]->m[3][0], 3.0f);
    }
}

TEST_F(SbcUnit, OwnerMoveSyncDisablesTheBodyOfAStoppedOwner) {
    unit->setOwner(&owner);
    // With the owner stopped, the unit's move queues nothing and the body is disabled;
    // setSbcActive is turned down while this sync is on. One frame with the owner moving enables
    // the body again.
    owner.setMove(false);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(system->isSbcEnable(handle()), 0);
    EXPECT_FALSE(unit->setSbcActive(true)); // the owner decides
    owner.setMove(true);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(system->isSbcEnable(handle()), 1);
}

TEST_F(SbcUnit, SbcActiveEnablesAndForcesAStillPlacement) {
    unit->mFlgOwnerMoveSync = false;
    unit->setOwner(&owner);
    frame();
    DvPropertyList list;
    unit->registerProperties(&list);
    DvProperty* active = list.findByName("Sbc Active");
    ASSERT_NE(active, nullptr);
    active->setU8(0);
    EXPECT_EQ(system->isSbcEnable(handle()), 0);
    owner.mPos.x = 9;
    EXPECT_EQ(frame(), 0); // the move is refused while the body is disabled
    // Enabling arms one forced update. The owner went from x = 1 to 9 while the body was off, and
    // the request is a still one, so the jump does not count as motion.
    active->setU8(1);
    EXPECT_EQ(active->getU8(), 1);
    EXPECT_TRUE(unit->mFlgNextForceUpdate);
    EXPECT_EQ(frame(), 1);
    EXPECT_TRUE(unit->mLastStationary);
    Unit none;
    EXPECT_FALSE(none.setSbcActive(true));
}

// Key 101 belongs to the middle part, index 1. While the owner stands, that part alone is off;
// once the owner moves it is on again, and its move has been applied with none left pending.
TEST_F(SbcUnit, LimitModeTwoSwitchesThePartsWithTheKey) {
    unit->mLimitMode = 2;
    unit->mTargetPartsID = 101;
    unit->setOwner(&owner);
    owner.setMove(false);
    frame();
    EXPECT_EQ(body().mpParts[0].mFlgActive, 1);
    EXPECT_EQ(body().mpParts[1].mFlgActive, 0);
    EXPECT_EQ(body().mpParts[2].mFlgActive, 1);
    owner.setMove(true);
    frame();
    EXPECT_EQ(body().mpParts[1].mFlgActive, 1);
    EXPECT_EQ(system->pendingCount(sCollision::kReserveMovePart), 0);
    EXPECT_NE(body().mpParts[1].mpPartLeaf, nullptr); // moved by key
}

TEST_F(SbcUnit, TheUnitEndsWithItsOwner) {
    unit->setOwner(&owner);
    unit->setBeFlag(cUnit::kBeAlive);
    frame();
    EXPECT_EQ(unit->getBeFlag(), cUnit::kBeAlive);
    owner.kill();
    frame();
    EXPECT_EQ(unit->getBeFlag(), cUnit::kBeKill);
    // Destroyed: its body is released by the next collision move.
    unit.reset();
    system->move();
    EXPECT_EQ(system->getSbcResource(0), nullptr);
}

TEST_F(SbcUnit, TheSavedFormKeepsAJointNumberConnection) {
    unit->setUseJointNoFlag(true);
    unit->mJointNo = 3;
    DvPropertyList saved;
    unit->registerProperties(&saved);
    EXPECT_EQ(saved.findByName("ConnectJointNo(IO)")->getU8(), 1);
    EXPECT_EQ(saved.findByName("UseJointNo(IO)")->getU32(), 3u);
    Unit loaded;
    DvPropertyList target;
    loaded.registerProperties(&target);
    for (const char* name : {"ConnectModelJoint(IO)", "ConnectModelJointIndex(IO)", "ConnectJointNo(IO)"})
        target.findByName(name)->setU8(saved.findByName(name)->getU8());
    for (const char* name : {"UseJointIndex(IO)", "UseJointNo(IO)"})
        target.findByName(name)->setU32(saved.findByName(name)->getU32());
    EXPECT_TRUE(loaded.mFlgConnect);
    EXPECT_TRUE(loaded.mFlgUseJointNo);
    EXPECT_FALSE(loaded.mFlgUseJointIndex);
    EXPECT_EQ(loaded.mJointNo, 3u);
}

// The body is found where the owner took it in the frame whose collision move applied the request.
TEST_F(SbcUnit, ABodyFollowingItsOwnerIsHitWhereTheOwnerMovedIt) {
    owner.mPos = {1, 0, 0, 0};
    unit->setOwner(&owner);
    frame();
    // Casts straight down at x + 0.25, z = 0.25, inside the first part's triangle when the owner
    // stands at x. With the owner at 1 the parts start at 1, 11 and 21, so a probe at 40 misses
    // them.
    auto hits = [&](f32 x) {
        const Vector3 seg[2] = {{x + 0.25f, 5, 0.25f, 0}, {x + 0.25f, -5, 0.25f, 0}};
        sCollision::Param p;
        sCollision::TriangleInfo out;
        return system->castSegment(seg, true, &out, &p) != 0 && out.mSbcIndex == static_cast<s32>(handle());
    };
    EXPECT_TRUE(hits(1));
    owner.mPos = {40, 0, 0, 0};
    unit->move();
    EXPECT_TRUE(hits(1)); // queued, not yet applied
    EXPECT_FALSE(hits(40));
    system->move();
    EXPECT_FALSE(hits(1));
    EXPECT_TRUE(hits(40));
}

// In the busy world the square is found by the same cast as the brute force finds it, and where
// its owner took it in the frame whose collision move applied the request, not before.
TEST(SbcUnitWorldTest, TheOwnersSquareIsHitWhereTheOwnerMovedIt) {
    collision_world::WorldSpec spec;
    spec.sbcUnit = true;
    collision_world::World world(spec);
    ASSERT_TRUE(world.loaded);
    uScrollCollisionSbc& unit = *world.sbcUnit;
    uModel& owner = *world.sbcOwner;
    const s32 handle = unit.mSbcHandle;
    struct Cast {
        bool square;
        Vector3 at;
    };
    auto cast = [&](f32 x, f32 z) {
        const Vector3 seg[2] = {{x, spec.span + 5, z, 0}, {x, -spec.span, z, 0}};
        sCollision::Param p;
        sCollision::TriangleInfo out;
        const bool hit = world.system.castSegment(seg, false, &out, &p) != 0;
        return Cast{hit && out.mSbcIndex == handle, out.mHitPos};
    };
    const Vector3 start = owner.mPos;
    {
        // Brute force first: the nearest crossing on this line must belong to the square, or the
        // casts below would prove nothing. FLT_MAX stands for no crossing, and stopping there
        // keeps -1 from being used as an index.
        const Vector3 p0{start.x + 1, spec.span + 5, start.z + 3, 0},
            p1{start.x + 1, -spec.span, start.z + 3, 0};
        s32 which = -1;
        ASSERT_LT(collision_world::nearestCrossing(world, p0, p1, false, &which), FLT_MAX);
        EXPECT_EQ(world.triangles[which].body, handle);
    }
    const Cast first = cast(start.x + 1, start.z + 3);
    EXPECT_TRUE(first.square);
    EXPECT_NEAR(first.at.y, spec.span, 1e-4f);

    // The owner moves by 20 in x and -10 in z, so the probe offset (1, 3) becomes (21, -7) and
    // meets the same point of the square.
    owner.mPos = {start.x + 20, spec.span, start.z - 10, 0};
    unit.move();
    EXPECT_TRUE(cast(start.x + 1, start.z + 3).square); // queued, not yet applied
    EXPECT_FALSE(cast(start.x + 21, start.z - 7).square);
    world.system.move();
    EXPECT_FALSE(cast(start.x + 1, start.z + 3).square);
    const Cast moved = cast(start.x + 21, start.z - 7);
    ASSERT_TRUE(moved.square);
    EXPECT_NEAR(moved.at.x, start.x + 21, 1e-4f);
    EXPECT_NEAR(moved.at.y, spec.span, 1e-4f);
    EXPECT_NEAR(moved.at.z, start.z - 7, 1e-4f);
}

} // namespace scroll_collision_sbc_test
