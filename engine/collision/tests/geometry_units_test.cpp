/*
 * Checks that a geometry unit copies the shapes of its resource, carries them along with an owner
 * model's joints and dies with that owner, and that a group unit keeps one such member per entry
 * of a group resource. The helpers build sphere resources whose world centres can be worked out by
 * hand: local centre plus joint place. A test hands a resource and often an owner to a unit, calls
 * move, reload or shiftOrigin, then reads back shapes, reference counts or state flags. GroupMoves
 * swaps in a recording member class to show which thread moved each member.
 */
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/main_system.h"
#include "engine/collision/units/geometry_group_resources.h"
#include "engine/collision/units/geometry_units.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

// A member that notes each move and the thread it ran on.
class RecordingGeometry : public uGeometry2 {
    DV_DECLARE_CLASS(RecordingGeometry)
public:
    // Both notes are taken before the base move, so they stand whatever that call does to the
    // unit.
    void move() override {
        moves.fetch_add(1, std::memory_order_relaxed);
        thread = std::this_thread::get_id();
        uGeometry2::move();
    }
    std::atomic<u32> moves{0};
    // A plain field, not an atomic: the tests read it as soon as the group's move returns, so they
    // count on that call to have finished its members' jobs.
    std::thread::id thread;
};
DV_DEFINE_CLASS(RecordingGeometry)

// Named: the unity build joins this file's helpers with its neighbours'.
namespace geometry_units_test {

Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

// The offset sits in the last group of four, the layout for row vectors: a local centre (1, 0, 0)
// under translation(0, 10, 0) lands at (1, 10, 0).
Matrix44 translation(f32 x, f32 y, f32 z) {
    return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

// A sphere of radius 1 at `centre` attached by the joint frame of joint number `joint`.
void addSphere(rGeometry2::cGeometryArray& node, const Vector3& centre, u8 joint) {
    // A failed ASSERT leaves just this helper, not the test that called it.
    const s32 at = node.addGeometry(nullptr, false);
    ASSERT_GE(at, 0);
    rGeometry2::cGeometry* entry = node.getGeometry(static_cast<u32>(at));
    ASSERT_NE(entry, nullptr);
    // The type has to be set first, since the cast below is unchecked and takes mpGeometry to be a
    // sphere already.
    entry->setGeometryType(GeomType::Sphere);
    static_cast<DvGeomSphere*>(entry->mpGeometry)->mSphere = {Float3{centre.x, centre.y, centre.z}, 1.0f};
    entry->onGeometryChanged();
    entry->mAttachMode = rGeometry2::kAttachJointFrame;
    entry->mJointNo0 = joint;
}

// A resource of `count` spheres at (i, 0, 0) on joint i (mod the joints).
rGeometry2* newResource(u32 count, u32 joints) {
    // The caller owns the one reference a new resource starts with and gives it back through
    // cResource::release. `joints` must not be 0, as it is a divisor. With count 2 and joints 4,
    // entry 0 is at (0, 0, 0) on joint 0 and entry 1 at (1, 0, 0) on joint 1.
    auto* resource = new rGeometry2;
    resource->mpGeometry = new rGeometry2::cGeometryArray;
    for (u32 i = 0; i < count; ++i)
        addSphere(*resource->mpGeometry, v(static_cast<f32>(i), 0, 0), static_cast<u8>(i % joints));
    return resource;
}

// A group resource of `count` members of two spheres each, every member bound to the group.
void fillGroup(rGeometry2Group& group, u32 count) {
    // Emptying first lets a test refill the same group resource with another count. A group unit
    // already built on it has to be reloaded afterwards, because its members still name the former
    // entries.
    group.unload();
    for (u32 i = 0; i < count; ++i) {
        rGeometry2* member = newResource(2, 4);
        // The parent decides how a unit treats the resource: with one set, setResource takes no
        // reference on the member itself.
        member->setParentResource(&group);
        group.mGeometryResourceArray.push(member);
    }
}

Vector3 centreOf(const DvGeometry* shape) {
    // The cast is unchecked, so the shape must be a non-null sphere; the tests assert on the
    // pointer or the count where that is in doubt.
    const SphereRecord& s = static_cast<const DvGeomSphere*>(shape)->mSphere;
    return v(s.pos.x, s.pos.y, s.pos.z);
}

void expectAt(const Vector3& got, const Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// A resource manager for the reference counts and a model with four joints, joint number n at
// (0, 10 n, 0).
struct GeometryUnits : ::testing::Test {
    void SetUp() override {
        model.setBeFlag(cUnit::kBeAlive);
        // Joint numbers without an entry have to read as absent, so the whole table is filled
        // before numbers 0 to 3 get their joints.
        std::fill(std::begin(jointTable), std::end(jointTable), uModel::kNoJoint);
        for (u32 i = 0; i < 4; ++i) {
            joints[i].mWmat = translation(0, 10.0f * static_cast<f32>(i), 0);
            jointTable[i] = static_cast<u8>(i);
        }
        // The model reads these arrays in place. A test can therefore write to joints[1] and see
        // the effect at the next move.
        model.mpJointNoTable = jointTable;
        model.mpJoint = joints;
        model.mJointNum = 4;
    }

    // Declared first, so it exists before the model and outlives it, as well as the units that
    // tests and derived fixtures create.
    std::unique_ptr<sResource> resources = std::make_unique<sResource>();
    uModel model;
    u8 jointTable[uModel::kJointNumbers];
    uModel::Joint joints[4];
};

TEST_F(GeometryUnits, AUnitFollowsItsOwnerAndListsItsShapes) {
    rGeometry2* resource = newResource(2, 4);
    // An addon on the array but none on its entries lets the checks below tell the two lookups
    // apart, and a copied addon from a shared one.
    resource->mpGeometry->mpAddonObject = new DvArray;
    uGeometry2 unit;
    unit.setResource(resource);
    ASSERT_EQ(unit.getGeometryCount(), 2u);
    // Its own copy: the resource's entries stay unattached.
    EXPECT_NE(unit.getWorldShape(0), resource->mpGeometry->getAttachGeometry(0));
    EXPECT_NE(unit.getNodeAddon(), nullptr);
    EXPECT_NE(unit.getNodeAddon(), resource->mpGeometry->mpAddonObject);
    EXPECT_EQ(unit.getEntryAddon(0), nullptr);
    // Index 2 is the first one past the end, and 0xFFFFFFFF below would pass a check that treated
    // the index as signed.
    EXPECT_EQ(unit.getWorldShape(2), nullptr);
    EXPECT_EQ(unit.getEntryAddon(2), nullptr);
    EXPECT_EQ(unit.getWorldShape(0xFFFFFFFFu), nullptr);

    // The shapes are placed as soon as the owner is set, with no move in between: entry 1 goes
    // from (1, 0, 0) to (1, 10, 0) through joint 1.
    unit.setOwner(&model);
    expectAt(centreOf(unit.getWorldShape(0)), v(0, 0, 0));
    expectAt(centreOf(unit.getWorldShape(1)), v(1, 10, 0));
    // Each move follows the joints.
    joints[1].mWmat = translation(5, 20, 0);
    // Joint 1 now stands at (5, 20, 0), so the local centre (1, 0, 0) gives (6, 20, 0).
    unit.move();
    expectAt(centreOf(unit.getWorldShape(1)), v(6, 20, 0));

    // "Num" and "Active" through the property list.
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* num = list.find(PropertyType::U32, "Num");
    DvProperty* active = list.find(PropertyType::Bool, "Active");
    ASSERT_NE(num, nullptr);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(num->getU32(), 2u);
    // The write goes through the property and is read back from the unit, which shows that the
    // property is bound to the unit's own flag.
    active->setU8(0);
    EXPECT_FALSE(unit.isGeometryActive());
    // This drops the creator's reference while the unit still holds its own, which goes when the
    // unit is destroyed at the end of the scope.
    cResource::release(resource);
}

TEST_F(GeometryUnits, AUnitKillsItselfOnlyOnceARegisteredOwnerIsGone) {
    rGeometry2* resource = newResource(1, 4);
    // The last row has no owner at all: a unit that was never given one must stay alive, so a
    // missing owner alone is no reason to die.
    const struct {
        bool registered;
        bool ownerKilled;
        u32 state;
    } cases[] = {
        {true, true, cUnit::kBeKill},
        {true, false, cUnit::kBeAlive},
        {false, false, cUnit::kBeAlive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.registered << c.ownerKilled);
        // Declared before the unit so that it is destroyed after it.
        uModel owner;
        owner.setBeFlag(cUnit::kBeAlive);
        uGeometry2 unit;
        unit.setBeFlag(cUnit::kBeAlive);
        unit.setResource(resource);
        if (c.registered)
            unit.setOwner(&owner);
        if (c.ownerKilled)
            owner.kill();
        unit.move();
        EXPECT_EQ(unit.getBeFlag(), c.state);
    }
    cResource::release(resource);
}

TEST_F(GeometryUnits, OnlyAResourceWithoutAParentIsReferenced) {
    rGeometry2* single = newResource(1, 4);
    auto* group = new rGeometry2Group;
    fillGroup(*group, 1);
    auto* member = static_cast<rGeometry2*>(group->mGeometryResourceArray.getAt(0));
    {
        uGeometry2 unit;
        unit.setResource(single);
        EXPECT_EQ(single->mRefCount, 2);
        // Set again: still one reference of its own.
        unit.setResource(single);
        EXPECT_EQ(single->mRefCount, 2);
        // Switching to a member gives back the reference on `single` (2 to 1) and takes none on
        // the member, whose count stays at 1.
        unit.setResource(member);
        EXPECT_EQ(single->mRefCount, 1);
        EXPECT_EQ(member->mRefCount, 1);
        EXPECT_EQ(unit.getGeometryCount(), 2u);
    }
    // The destroyed unit must not release a reference it did not take, or the group would be left
    // with a dead member.
    EXPECT_EQ(member->mRefCount, 1);
    {
        uGeometry2 unit;
        unit.setResource(single);
    }
    EXPECT_EQ(single->mRefCount, 1);
    cResource::release(single);
    cResource::release(group);
}

TEST_F(GeometryUnits, AGroupMakesAMemberPerResourceMemberAndReloadsFromTheEnd) {
    auto* resource = new rGeometry2Group;
    fillGroup(*resource, 3);
    uGeometry2Group group;
    group.setOwner(&model);
    group.setResource(resource);
    EXPECT_EQ(resource->mRefCount, 2);
    ASSERT_EQ(group.getMemberCount(), 3u);
    // The addresses are kept to show that a reload reuses the same unit objects rather than making
    // new ones.
    uGeometry2* kept[2] = {group.getMember(0), group.getMember(1)};
    for (u32 i = 0; i < 3; ++i) {
        uGeometry2* member = group.getMember(i);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->getResource(), resource->mGeometryResourceArray.getAt(i));
        EXPECT_EQ(member->getGroupUnit(), &group);
        // The owner was set while the group had no members, so it has to be handed on as they are
        // made.
        EXPECT_EQ(member->mOwnerSystem.mpOwner, &model);
    }
    EXPECT_EQ(group.getMember(3), nullptr);

    // Fewer: the surplus goes from the end, the others are kept.
    fillGroup(*resource, 2);
    group.reload();
    ASSERT_EQ(group.getMemberCount(), 2u);
    EXPECT_EQ(group.getMember(0), kept[0]);
    EXPECT_EQ(group.getMember(1), kept[1]);
    // fillGroup replaced the resource objects, so a kept member must have been pointed at the new
    // one in its slot.
    EXPECT_EQ(kept[1]->getResource(), resource->mGeometryResourceArray.getAt(1));

    // More, through the event: new members bound to the group and its owner.
    fillGroup(*resource, 4);
    DvPropertyList list;
    group.registerProperties(&list);
    DvProperty* reload = list.find(PropertyType::Event, "リロード");
    ASSERT_NE(reload, nullptr);
    reload->fireEvent();
    ASSERT_EQ(group.getMemberCount(), 4u);
    for (u32 i = 2; i < 4; ++i) {
        uGeometry2* member = group.getMember(i);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->getGroupUnit(), &group);
        EXPECT_EQ(member->mOwnerSystem.mpOwner, &model);
        EXPECT_EQ(member->getResource(), resource->mGeometryResourceArray.getAt(i));
        EXPECT_NE(member->getWorldShape(1), nullptr);
        expectAt(centreOf(member->getWorldShape(1)), v(1, 10, 0));
    }

    // A slot without a geometry resource: its member is made but gets no resource.
    fillGroup(*resource, 1);
    // One null slot and one object of another class. Both still get a member, which keeps member
    // index and resource index in step.
    resource->mGeometryResourceArray.push(nullptr);
    resource->mGeometryResourceArray.push(new DvArray);
    {
        uGeometry2Group other;
        other.setResource(resource);
        ASSERT_EQ(other.getMemberCount(), 3u);
        EXPECT_EQ(other.getMember(0)->getResource(), resource->mGeometryResourceArray.getAt(0));
        for (u32 i = 1; i < 3; ++i) {
            ASSERT_NE(other.getMember(i), nullptr);
            EXPECT_EQ(other.getMember(i)->getResource(), nullptr) << i;
            EXPECT_EQ(other.getMember(i)->getGeometryCount(), 0u) << i;
        }
    }
    // The resource shrank while `group` still had four members, so both are brought back in line
    // before the group is emptied.
    fillGroup(*resource, 4);
    group.reload();

    // None: no member left, the resource given back.
    group.setResource(nullptr);
    EXPECT_EQ(group.getMemberCount(), 0u);
    EXPECT_EQ(resource->mRefCount, 1);
    cResource::release(resource);
}

// The group with recording members on a main system's delayed-job threads.
struct GroupMoves : GeometryUnits {
    static void SetUpTestSuite() {
        // The registration lasts for the whole process, while this function runs again under
        // --gtest_repeat, hence the flag.
        static bool registered = false;
        if (!registered)
            registerClass<RecordingGeometry>("RecordingGeometry", &uGeometry2::sDTI);
        registered = true;
    }
    void SetUp() override {
        GeometryUnits::SetUp();
        resource = new rGeometry2Group;
        // This has to precede the first setResource, since members are made from this class and
        // member() casts to it without a check.
        group.mGeometryGroupArray.mElementClass.setRecord(&RecordingGeometry::sDTI);
        group.setOwner(&model);
    }
    void TearDown() override {
        // The members and the group's reference go first, so the release below drops the last one.
        group.setResource(nullptr);
        cResource::release(resource);
    }
    void setMembers(u32 count) {
        fillGroup(*resource, count);
        // The first call binds the resource and later ones reload it. A reload keeps existing
        // members and with them their move counts.
        if (group.getResource() != resource)
            group.setResource(resource);
        else
            group.reload();
        ASSERT_EQ(group.getMemberCount(), count);
    }
    RecordingGeometry* member(u32 i) { return static_cast<RecordingGeometry*>(group.getMember(i)); }
    // Every member moved `moves` times in all, the last time on the calling thread or not.
    void expectMoved(u32 moves, bool onCaller) {
        // A default thread id equals no running thread's, so a member that has not moved counts as
        // not on the caller; expectMoved(0, false) rests on that.
        for (u32 i = 0; i < group.getMemberCount(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_NE(member(i), nullptr);
            EXPECT_EQ(member(i)->moves.load(), moves);
            EXPECT_EQ(member(i)->thread == std::this_thread::get_id(), onCaller);
        }
    }

    // Declared before the group, so the job threads' system outlives the group and its members.
    sMain main;
    rGeometry2Group* resource = nullptr;
    uGeometry2Group group;
};

TEST_F(GroupMoves, MoreMembersThanTheMinimumMoveOnTheDelayedJobThreads) {
    ASSERT_GE(main.mDelayJobThreadNum, 1u);
    // The minimum has to be exceeded, not just reached: 10 members with minimum 10 stay on the
    // caller, 11 do not. With the flag off the count does not matter.
    const struct {
        u32 members;
        bool multithread;
        u32 minimum;
        bool onCaller;
    } cases[] = {
        {10, true, 10, true},
        {11, true, 10, false},
        {11, false, 10, true},
        {10, true, 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.members << " " << c.multithread << " " << c.minimum);
        setMembers(c.members);
        // Members carry over from the case before, so their counts start again from zero.
        for (u32 i = 0; i < c.members; ++i)
            member(i)->moves = 0;
        group.mFlgMultiThread = c.multithread;
        group.mMinGroupCount = c.minimum;
        group.move();
        expectMoved(1, c.onCaller);
    }
}

TEST_F(GroupMoves, AReloadToMoreMembersGivesTheThreadedMoveATicketForEach) {
    // Neither the flag nor the minimum is set here, so the group's defaults have to send 11
    // members to the threads.
    setMembers(11);
    group.move();
    expectMoved(1, false);
    // Far more members than the first resource had tickets for.
    setMembers(200);
    // The 11 kept members reach two moves and the 189 new ones have one.
    group.move();
    for (u32 i = 0; i < 11; ++i)
        EXPECT_EQ(member(i)->moves.load(), 2u);
    for (u32 i = 11; i < 200; ++i)
        EXPECT_EQ(member(i)->moves.load(), 1u);
    EXPECT_NE(member(199)->thread, std::this_thread::get_id());
    EXPECT_GE(group.mJobTicketCount, 200u);
}

TEST_F(GroupMoves, AGroupWhoseOwnerIsGoneKillsItselfAndMovesNoMember) {
    // Twelve members would be enough for a threaded move, so the group must notice the dead owner
    // before it hands out any job.
    setMembers(12);
    group.setBeFlag(cUnit::kBeAlive);
    model.kill();
    group.move();
    EXPECT_EQ(group.getBeFlag(), cUnit::kBeKill);
    expectMoved(0, false);
}

TEST_F(GeometryUnits, AnOriginShiftMovesOnlyAUnitWithoutOwner) {
    rGeometry2* resource = newResource(1, 4);
    const Vector3 offset = v(5, 0, 0);
    const struct {
        bool owner;
        Vector3 origin;
        Vector3 centre; // of the local sphere, first at (0, 0, 0), moved once before by (1, 2, 3)
    } cases[] = {
        {false, v(0, 0, 0), v(6, 2, 3)},       // relative: moved on by the offset
        {false, v(100, 0, 50), v(100, 0, 50)}, // absolute: the resource's place plus the origin
        {true, v(0, 0, 0), v(1, 2, 3)},        // its owner moves it
        {true, v(100, 0, 50), v(1, 2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.owner << " " << c.origin.x);
        uGeometry2 unit;
        unit.setResource(resource);
        Vector3 first = v(1, 2, 3), none = v(0, 0, 0);
        // With a zero origin this shifts by (1, 2, 3). The unit's place then differs from the
        // resource's, so an absolute shift that wrongly added to it would give (101, 2, 53).
        unit.shiftOrigin(first, none);
        if (c.owner)
            unit.setOwner(&model);
        Vector3 shift = offset, origin = c.origin;
        unit.shiftOrigin(shift, origin);
        // The local shape is read here, not the world shape, so joint placement plays no part in
        // the result.
        expectAt(centreOf(unit.getGeometryArray().getShape(0)), c.centre);
    }
    cResource::release(resource);
}

} // namespace geometry_units_test
