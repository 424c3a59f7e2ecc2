/*
 * Checks what holds for the effect family as a whole: the order in which slots are handed out, the
 * frame walk over them, a full pool, and types that have no routine or lie past the table. Pool
 * routines pass their results through the register block: a taken slot arrives in A4 with a
 * non-zero flag, and A6 names the slot to release. spawn() fills in just the active, type and
 * subtype bytes, so a test adds what else its type needs before the pool runs.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/object_pools.h"

#include <string>

namespace {

using namespace board;
using E = EffectField;

class EffectFamilyTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        ASSERT_TRUE(registerEffectsData());
        loadConvertedGameData();
        // Cleared after loading, so a test's count starts from zero.
        clearAddressSpaceFaults();
        setupEffectPool();
    }
    static BoardAddress slot(u32 n) {
        // Slots lie 0x80 bytes apart: slot 31 is 0xF80 past the base, slot 5 is 0x280 past it.
        return wram(WorkRamGlobals::kEffectSlotsBase + static_cast<s32>(0x80 * n));
    }
    static BoardAddress take() {
        takeEffectObject();
        EXPECT_NE(gCpu.flagResult, 0);
        return gCpu.A4;
    }
    static BoardAddress spawn(u8 type, u8 subtype) {
        const BoardAddress e = take();
        write8(e + E::kActive, 1);
        write8(e + E::kObjectType, type);
        write8(e + E::kObjectSubtype, subtype);
        return e;
    }
    static u8 freeSlots() { return wram8(WorkRamGlobals::kEffectPoolCount); }
};

// The pool hands out slots last in, first out, starting from the highest.
TEST_F(EffectFamilyTest, TheFirstTakeIsSlot31AndARelease1dSlotComesBackFirst) {
    EXPECT_EQ(take(), wram(0x3F80)); // slot 31: the address is the point
    const BoardAddress five = slot(5);
    gCpu.A6 = five;
    releaseEffectObject();
    EXPECT_EQ(take(), five);
}

TEST_F(EffectFamilyTest, ADebugTypeReportsItselfOnceAndIsFreed) {
    const BoardAddress e = spawn(12, 3);
    testing::internal::CaptureStdout();
    // Run twice: a second line of output would show that the object outlived its first frame.
    runEffectObjects();
    runEffectObjects();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "set0c    (type=03)\n");
    EXPECT_EQ(read8(e + E::kActive), 0);
    EXPECT_EQ(freeSlots(), 32);
}

TEST_F(EffectFamilyTest, TypesWithoutARoutineAreFreedOnTheirFirstFrame) {
    for (u8 type : {54, 67, 68, 69, 71, 81, 117, 120}) {
        const BoardAddress e = spawn(type, 0);
        // A non-zero position, so that a release that cleared the record would show.
        write32(e + E::kPosX, 0x00120000);
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kActive), 0) << int(type);
        EXPECT_EQ(read32(e + E::kPosX), 0x00120000u) << "the position is kept, type " << int(type);
        EXPECT_EQ(freeSlots(), 32) << int(type);
    }
}

TEST_F(EffectFamilyTest, AnEffectSpawnedAfterTheCurrentSlotRunsInTheSameFrame) {
    // A spark of kind 6 in slot 30 spawns its companion into slot 31, behind it: the companion
    // sets up in the same walk. Its owner is a record whose frame has hotspot 0.
    const BoardAddress owner = wram(WorkRamGlobals::kPlayerRecordBase);
    write32(owner + ObjectHeader::kFramePointer, effectsData(EffectsData::kNeutralHotspots));
    const BoardAddress first = take();
    const BoardAddress spark = spawn(4, 6);
    // Slot 31 is released after the spark has taken slot 30, so it is the next one handed out and
    // the spark's companion lands behind the spark in the walk.
    gCpu.A6 = first;
    releaseEffectObject();
    write16(spark + E::kOwner, wordFromAddress(owner));
    write8(spark + E::kSoundClass, 0xFF);
    write8(spark + E::kNoJitter, 0xFF);
    runEffectObjects();
    ASSERT_EQ(read8(first + E::kObjectType), 4);
    EXPECT_EQ(read8(first + E::kObjectSubtype), 34);
    // Routine 2 means set-up has run. A walk that passed over slots filled during the frame would
    // leave the companion waiting for the next one.
    EXPECT_EQ(read8(first + E::kRoutine), 2);
    EXPECT_EQ(read8(spark + E::kRoutine), 2);
}

TEST_F(EffectFamilyTest, WithEverySlotTakenASpawnDoesNothing) {
    for (u32 n = 0; n < kEffectSlotCount; ++n)
        write8(spawn(5, 0) + ImpactField::kAnimation, 1);
    gCpu.A6 = slot(0);
    gCpu.D0 = 0;
    gCpu.D2 = 1;
    spawnEffect5();
    EXPECT_EQ(gCpu.D0, 0u);
    // A zero flag is how the spawn reports that it found no slot; the loop after it shows the 32
    // objects already there still run.
    EXPECT_EQ(gCpu.flagResult, 0);
    runEffectObjects();
    for (u32 n = 0; n < kEffectSlotCount; ++n)
        EXPECT_EQ(read8(slot(n) + E::kRoutine), 2) << n;
}

TEST_F(EffectFamilyTest, ATypePastTheTableIsABadJump) {
    // Keeps the assertion off until the test ends, so the bad jump is counted and the process goes
    // on.
    const BadJumpAssertionsOff countedOnly;
    spawn(121, 0);
    runEffectObjects();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    clearAddressSpaceFaults();
}

} // namespace
