/*
 * Saves sound tables for joints, soft bodies and rigid bodies as object files and loads them into
 * fresh objects. The load does more than copy: it puts entries in order and fills the lookup
 * tables that getFirstEntry reads, so the tests push entries out of order and check positions
 * after the load. Numbers that do not fit a lookup table make the load fail. The last test checks
 * who owns the entries, with a file whose array contains the resource itself.
 */
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/tables/sound_physics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Saves `resource` as its object file and loads the bytes into `into`.
template <typename R> bool roundTrip(R& resource, R& into) {
    // A failed save and a refused load both come out as false. The string keeps the bytes alive
    // while the second stream reads them.
    DvMemoryStream out;
    if (!resource.save(&out))
        return false;
    std::string bytes(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return into.load(&in);
}

// The entry is allocated for the array it is pushed into, whose resource deletes it. The request
// number is the speed cut to a whole number, so 5.0 gives 5.
rSoundPhysicsJoint::cSoundJointRequestData* jointEntry(u32 joint, f32 speed) {
    auto* e = new rSoundPhysicsJoint::cSoundJointRequestData;
    e->mJointNo = joint;
    e->mSpeed = speed;
    e->mRequestNo = static_cast<u32>(speed);
    return e;
}

rSoundPhysicsSoftBody::cSoundPhysicsRequestData* softEntry(u32 id, f32 distance) {
    auto* e = new rSoundPhysicsSoftBody::cSoundPhysicsRequestData;
    e->mId = id;
    e->mDistance = distance;
    return e;
}

// Pushed as joint 7 at speed 5, joint 3 at 1 and joint 7 at 2; loaded as 3 at 1, 7 at 2, 7 at 5.
// The table for joint 7 therefore gives index 1, its slowest entry, and a joint without entries
// gives -1.
TEST(SoundPhysics, JointEntriesAreSortedBySpeedAndTheTablePointsAtTheFirst) {
    rSoundPhysicsJoint saved, loaded;
    saved.mSoundJointDataArray.push(jointEntry(7, 5.0f));
    saved.mSoundJointDataArray.push(jointEntry(3, 1.0f));
    saved.mSoundJointDataArray.push(jointEntry(7, 2.0f));
    ASSERT_TRUE(roundTrip(saved, loaded));
    ASSERT_EQ(loaded.mSoundJointDataArray.getLength(), 3u);
    EXPECT_EQ(loaded.getEntry(0)->mJointNo, 3u);
    EXPECT_EQ(loaded.getEntry(1)->mSpeed, 2.0f);
    EXPECT_EQ(loaded.getEntry(2)->mSpeed, 5.0f);
    EXPECT_EQ(loaded.getFirstEntry(7), 1);
    EXPECT_EQ(loaded.getFirstEntry(3), 0);
    EXPECT_EQ(loaded.getFirstEntry(4), -1);
    EXPECT_EQ(loaded.getEntry(1)->mSoundJointNo, -1);
    // Joint 499 converts to itself. It is the last one the tables take, as 500 is refused further
    // down.
    EXPECT_EQ(loaded.mJointNoConvTbl[499], 499u);
}

// The order after the load is id 1 at 30, id 2 at 5, id 2 at 10: by id first and by distance
// within an id. The largest distance thus sits at index 0, and taking it from the last entry would
// give 10.
TEST(SoundPhysics, SoftBodiesKeepTheLargestDistance) {
    rSoundPhysicsSoftBody saved, loaded, empty, loadedEmpty;
    saved.mSoundPhysicsDataArray.push(softEntry(2, 10.0f));
    saved.mSoundPhysicsDataArray.push(softEntry(1, 30.0f));
    saved.mSoundPhysicsDataArray.push(softEntry(2, 5.0f));
    ASSERT_TRUE(roundTrip(saved, loaded));
    EXPECT_EQ(loaded.getLargestDistance(), 30.0f);
    EXPECT_EQ(loaded.getFirstEntry(2), 1);
    EXPECT_EQ(loaded.getEntry(1)->mDistance, 5.0f);
    ASSERT_TRUE(roundTrip(empty, loadedEmpty));
    // Without entries there is no maximum to take, and the answer is 100 instead of 0.
    EXPECT_EQ(loadedEmpty.getLargestDistance(), 100.0f);
    EXPECT_EQ(loaded.convertId(5), 5);
    // Ids run from 0 to 63; one step outside at either end gives -1, and getFirstEntry answers the
    // same way for 64.
    EXPECT_EQ(loaded.convertId(64), -1);
    EXPECT_EQ(loaded.convertId(-1), -1);
    EXPECT_EQ(loaded.getFirstEntry(64), -1);
}

TEST(SoundPhysics, RigidBodyTablesByKind) {
    using R = rSoundPhysicsRigidBody;
    R saved, loaded;
    // Takes the entry as a DvObject and casts it to the base the request kinds share. The cast is
    // not checked, so pass nothing that does not derive from cSoundRigidEntry.
    auto add = [](DvArray& array, DvObject* e, s8 material, f32 value) {
        static_cast<R::cSoundRigidEntry*>(e)->mTargetMaterialNo = material;
        static_cast<R::cSoundRigidEntry*>(e)->mValue = value;
        array.push(e);
    };
    add(saved.mSoundFirstDataArray, new R::cSoundFirstRequestData, 4, 0);
    add(saved.mSoundFirstDataArray, new R::cSoundFirstRequestData, -1, 0);
    add(saved.mSoundFirstDataArray, new R::cSoundFirstRequestData, 4, 0);
    add(saved.mSoundSlideDataArray, new R::cSoundSlideRequestData, 2, 9.0f);
    add(saved.mSoundSlideDataArray, new R::cSoundSlideRequestData, 1, 3.0f);
    add(saved.mSoundSlideDataArray, new R::cSoundSlideRequestData, 2, 4.0f);
    add(saved.mSoundRollDataArray, new R::cSoundRollRequestData, 1, 6.2831855f);
    // Turns the material lookup off for slides, the kind that getFirstEntry knows as 2.
    saved.mIsUsingMaterialNo[2] = false;
    ASSERT_TRUE(roundTrip(saved, loaded));
    EXPECT_EQ(loaded.getFirstEntry(0, 4), 2); // the later entry for a material replaces the earlier
    // Material -1 has a table place of its own and is not an error value when passed in.
    EXPECT_EQ(loaded.getFirstEntry(0, -1), 1);
    // Slides without materials: by speed only, the table left empty.
    EXPECT_EQ(static_cast<R::cSoundRigidEntry*>(loaded.mSoundSlideDataArray.getAt(0))->mValue, 3.0f);
    EXPECT_EQ(static_cast<R::cSoundRigidEntry*>(loaded.mSoundSlideDataArray.getAt(1))->mValue, 4.0f);
    // Material 2 has two slide entries, yet the answer is -1 because its table was not filled.
    EXPECT_EQ(loaded.getFirstEntry(2, 2), -1);
    auto* roll = static_cast<R::cSoundRollRequestData*>(loaded.mSoundRollDataArray.getAt(0));
    // 6.2831855 is two pi, so a roll value in radians comes out as one revolution, while mValue
    // stays in radians.
    EXPECT_NEAR(roll->getRevolution(), 1.0f, 1e-6f);
    EXPECT_NEAR(roll->mValue, 6.2831855f, 1e-5f);
}

TEST(SoundPhysics, EntriesOutsideTheTablesAreRefused) {
    {
        rSoundPhysicsJoint saved, loaded;
        // One past joint 499. The refused load must also leave no entry behind.
        saved.mSoundJointDataArray.push(jointEntry(500, 1.0f));
        EXPECT_FALSE(roundTrip(saved, loaded));
        EXPECT_EQ(loaded.mSoundJointDataArray.getLength(), 0u);
    }
    {
        rSoundPhysicsSoftBody saved, loaded;
        saved.mSoundPhysicsDataArray.push(softEntry(64, 1.0f));
        EXPECT_FALSE(roundTrip(saved, loaded));
        EXPECT_EQ(loaded.getFirstEntry(63), -1);
    }
    // 64 and -2 lie just outside the accepted materials, since -1 is a valid key.
    for (s8 material : {s8(64), s8(-2)}) {
        rSoundPhysicsRigidBody saved, loaded;
        auto* e = new rSoundPhysicsRigidBody::cSoundPhysicsRequestData;
        e->mTargetMaterialNo = material;
        saved.mSoundPhysicsDataArray.push(e);
        // Printed as an int because a stream would show an s8 as a character.
        EXPECT_FALSE(roundTrip(saved, loaded)) << int(material);
        EXPECT_EQ(loaded.mSoundPhysicsDataArray.getLength(), 0u);
    }
}

// A joint file whose entry array holds the resource itself after two entries, whole and cut off
// before its end: the load fails and nothing of the resource is left inside its own array, so the
// unload and the destructor delete only entries.
TEST(SoundPhysics, AFileThatPutsTheResourceInItsOwnArrayFailsAndLeavesItOut) {
    std::string bytes;
    {
        rSoundPhysicsJoint writer;
        writer.mSoundJointDataArray.push(jointEntry(1, 1.0f));
        writer.mSoundJointDataArray.push(jointEntry(2, 1.0f));
        // The writer lives on the stack and now sits in an array whose entries its destructor
        // deletes, so it has to come out again before the scope ends.
        writer.mSoundJointDataArray.push(&writer);
        DvMemoryStream out;
        const bool saved = writer.save(&out);
        // This comes before the ASSERT because a failed ASSERT returns at once and would run the
        // destructor with the writer still in its own array.
        writer.mSoundJointDataArray.setAt(nullptr, 2);
        ASSERT_TRUE(saved);
        bytes.assign(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
    }
    // A cut of 0 gives the whole file, a cut of 8 one that ends 8 bytes early, so the failure is
    // met at two different points of the load.
    for (size_t cut : {size_t(0), size_t(8)}) {
        SCOPED_TRACE(cut);
        auto* loaded = new rSoundPhysicsJoint;
        std::string file = bytes.substr(0, bytes.size() - cut);
        DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
        EXPECT_FALSE(loaded->load(&in));
        // Entries read before the failure may remain; what matters is that none of them is the
        // object itself, or unload would delete the object it is running on.
        for (u32 i = 0; i < loaded->mSoundJointDataArray.getLength(); ++i)
            EXPECT_NE(loaded->mSoundJointDataArray.getAt(i), static_cast<DvObject*>(loaded)) << i;
        loaded->unload();
        EXPECT_EQ(loaded->mSoundJointDataArray.getLength(), 0u);
        delete loaded;
    }
}

} // namespace
