/*
 * Spawns hit sparks, effect type 4, and one impact effect, then runs the effect pass and checks
 * their sounds, colours, pictures and release. Most tests build a spark with the fixture's spark()
 * and adjust its fields before the first pass, since that pass does the set-up and queues the
 * sound. The last two tests go through the real spawn routines, which take their arguments in the
 * emulated CPU's registers. A finished object first moves to routine 4, and a later pass frees its
 * slot.
 */
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/effects/tests/effects_fixture.h"
#include <algorithm>

namespace {

using namespace board;

using HitSparkTest = EffectsTest;

TEST_F(HitSparkTest, ASparkPlaysItsSoundAndAnimationAndEndsAfterIt) {
    const BoardAddress s = spark(2, 1, 3);
    runEffectObjects();
    EXPECT_EQ(read8(s + E::kRoutine), 2);
    // The expected code is 0x202 + 0x500 = 0x702; the codes expected for side 0 in the tests below
    // have no 0x500 added.
    EXPECT_EQ(queuedSoundCodes(), std::vector<u32>{0x202 + 0x500}) << "row 3, side 1";
    // The table starts with word offsets from its own address, so kind 2 reads the word at +4 and
    // adds it to the table's start.
    const BoardAddress animation2 = effectsData(EffectsData::kEffectAnimationTable) +
                                    read16(effectsData(EffectsData::kEffectAnimationTable + 2 * 2));
    EXPECT_EQ(read32(s + E::kFramePointer), animation2);
    EXPECT_EQ(read8(s + E::kPaletteMode), 0) << "side 1 keeps its colours";
    for (u32 frame = 0; frame < 16 && read8(s) != 0; ++frame)
        runEffectObjects();
    EXPECT_EQ(read8(s), 0);
    // All 32 slots are free again, so the spark left no other object behind.
    EXPECT_EQ(freeSlots(), 32);
}

TEST_F(HitSparkTest, TheKnockOutHitPlaysTheSecondColumnAndSide0IsTinted) {
    const BoardAddress s = spark(0, 0, 1);
    write8(s + HitSparkField::kSoundColumn, 2);
    runEffectObjects();
    EXPECT_EQ(queuedSoundCodes(), std::vector<u32>{0x210});
    EXPECT_EQ(read8(s + E::kPaletteMode), 0xFF);
    EXPECT_EQ(read8(s + E::kPaletteNumber), 2);
}

TEST_F(HitSparkTest, TheOwnersCharacterSoundAndNoneForANegativeClass) {
    write8(player(1) + PlayerField::kCharacterSlot, 6);
    spark(0, 0, 0);
    // 0x80 is negative as a signed byte. Both sparks run in the same pass, and the single code in
    // the queue is that of the first.
    spark(0, 0, 0x80);
    runEffectObjects();
    EXPECT_EQ(queuedSoundCodes(), std::vector<u32>{0x23A});
}

TEST_F(HitSparkTest, AKindPastTheTablePlaysAsKind14WithoutSound) {
    const BoardAddress s = spark(0x41, 0, 2);
    write8(s + E::kNoJitter, 0);
    runEffectObjects();
    // Kind 0x41 is replaced in the object itself, so the subtype reads 14 afterwards. Sound row 2
    // was given, yet nothing is queued.
    EXPECT_EQ(read8(s + E::kObjectSubtype), 14);
    EXPECT_TRUE(queuedSounds().empty());
    EXPECT_EQ(read8(s + E::kRoutine), 4) << "no picture";
    runEffectObjects();
    EXPECT_EQ(read8(s), 0);
}

TEST_F(HitSparkTest, AFlashSwitchesThePaletteBaseAndBackTwoRunsLater) {
    const BoardAddress base = wram(WorkRamGlobals::kPaletteBase);
    write32(base, boardAddress(kPaletteRamOffset));
    const BoardAddress s = spark(0);
    write8(s + HitSparkField::kFlashFrames, 2);
    runEffectObjects();
    // With a flash of 2 the base is switched in the first run, still switched after the second and
    // put back in the third.
    EXPECT_EQ(read32(base), boardAddress(kFlashPaletteOffset));
    runEffectObjects();
    EXPECT_EQ(read32(base), boardAddress(kFlashPaletteOffset));
    runEffectObjects();
    EXPECT_EQ(read32(base), boardAddress(kPaletteRamOffset));
    // Changed by someone else meanwhile: left alone.
    const BoardAddress t = spark(0);
    write8(t + HitSparkField::kFlashFrames, 2);
    runEffectObjects();
    // The spark puts the base back only if it still holds the flash palette; a value written in
    // between must survive.
    write32(base, boardAddress(0x30000));
    runEffectObjects();
    runEffectObjects();
    EXPECT_EQ(read32(base), boardAddress(0x30000));
}

TEST_F(HitSparkTest, WhileHeldASparkKeepsItsPictureAndNeverEnds) {
    const BoardAddress s = spark(0);
    runEffectObjects();
    const BoardAddress frame = read32(s + E::kFramePointer);
    write8(wram(WorkRamGlobals::kPlayersHaltedB), 1);
    for (u32 i = 0; i < 20; ++i)
        runEffectObjects();
    EXPECT_EQ(read8(s), 1);
    EXPECT_EQ(read32(s + E::kFramePointer), frame);
    write8(wram(WorkRamGlobals::kPlayersHaltedB), 0);
}

TEST_F(HitSparkTest, KindsWithCompanionsSpawnThem) {
    spark(6);
    spark(22);
    runEffectObjects();
    std::vector<u32> kinds;
    for (const EffectCensusEntry& e : effectsOfType(4))
        kinds.push_back(e.subtype);
    // Sorted because the census order depends on the slots taken. Kinds 34 and 40 are the
    // companions, also of type 4.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<u32>{6, 22, 34, 40}));
}

TEST_F(HitSparkTest, TheSpawnedSparkLiesInsideTheAttackBoxOfTheNamedPlayer) {
    // An attack record in work RAM: box (-40, 56, 16, 8) relative to the defender (+0x0E set).
    const BoardAddress record = wram(WorkRamGlobals::kBackdropController);
    write16(record, static_cast<u16>(-40));
    write16(record + 2, 56);
    write16(record + 4, 16);
    write16(record + 6, 8);
    write8(record + board::AttackRecord::kHitNumber, 1);
    write8(record + board::AttackRecord::kSparkParameter, 4);
    write8(record + board::AttackRecord::kSparkKind, 8);
    write8(player(1) + PlayerField::kFacing, 1); // faces +x: the offset is mirrored
    // The exact spot may differ between spawns, so the spawn is repeated and checked against the
    // box. The offset -40 is mirrored to +40, so x lies within 340 ± 8 and y within 96 ± 4.
    for (u32 i = 0; i < 16; ++i) {
        // An empty pool for each round makes the one spark found the one just spawned.
        setupEffectPool();
        gCpu.A6 = player(0);
        gCpu.A1 = player(1);
        gCpu.A3 = record;
        spawnHitSpark();
        const auto sparks = effectsOfType(4);
        ASSERT_EQ(sparks.size(), 1u);
        const s16 x = static_cast<s16>(read16(sparks[0].object + E::kX));
        const s16 y = static_cast<s16>(read16(sparks[0].object + E::kY));
        EXPECT_GE(x, 300 + 32) << i;
        EXPECT_LE(x, 300 + 40 + 8) << i;
        EXPECT_GE(y, 40 + 56 + 4 - 8) << i;
        EXPECT_LE(y, 40 + 56 + 4) << i;
        EXPECT_EQ(sparks[0].subtype, 8);
        EXPECT_EQ(read8(sparks[0].object + E::kPlayerSide), 0);
    }
}

TEST_F(HitSparkTest, AnImpactEffectPlaysItsAnimationOnceMoreThenGoes) {
    gCpu.A6 = player(0);
    gCpu.D0 = 3;
    gCpu.D1 = 2;
    gCpu.D2 = 7;
    spawnEffect5();
    // D0 carries an argument in and the result out, 1 for success; A4 then holds the new object
    // and is copied before a pass can change it.
    ASSERT_EQ(gCpu.D0, 1u);
    const BoardAddress e = gCpu.A4;
    EXPECT_EQ(read16(e + E::kX), 200);
    runEffectObjects();
    u32 frames = 1;
    while (read8(e) != 0 && frames < 20) {
        runEffectObjects();
        ++frames;
    }
    EXPECT_EQ(read8(e), 0);
    EXPECT_EQ(frames, 7u) << "set-up, the frames up to the last one (which marks the end), then the release";
}

} // namespace
