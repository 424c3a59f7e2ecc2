/*
 * Checks slot 31 one routine call at a time: a case writes a record into the state it wants, calls
 * a dispatcher through runOn, and reads the record, the globals or the effect pool afterwards. The
 * fixture's place() resets the two fighters, linkPartner() adds a third record after it, and
 * inMove() drops record 0 into a chosen phase of a move. Because the earlier phases are skipped, a
 * case also has to set the timers, cues, flags and speeds they would have left. The frame cue is
 * often forced by hand so that a count of frames does not depend on the animation.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot31_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"
#include "tests/support/effect_census.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

// Slot 31's rows, moves, poses and entrance stepped routine by routine on records set up for the
// fight: record 0 of slot 31 against record 1 of slot 0; a slot-30 partner in record 2 where a
// case links one.
namespace slot31_test {
namespace {

using namespace board;
using S31 = Slot31Field;
using D31 = Slot31Data;

// Index of the settings byte the cases switch: bit 5 (0x20) through setSetting2 for the grab
// heights, and bit 3 (0x08) as the pair setting of the button rows.
constexpr u8 kSettingByte2 = 2;

// Signed 16.16 fixed point as the records hold it: fx(-3.4375) is -225280, or 0xFFFC9000. The step
// through s32 is needed because converting a negative double straight to an unsigned type is
// undefined. The value must stay within -32768 up to, but not including, 32768.
constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

class Slot31Test : public chars2::CommandRunTest {
protected:
    // The base class sets up first, then both data sets are registered before the game data is
    // loaded. Clearing the faults afterwards lets a case compare the count with 0.
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    // A negative level is stored as its byte, -1 as 0xFF. The cases use 144, 48 and the values one
    // below them to stand on either side of a gauge cost.
    static void place(s8 level = 0, u16 gauge = 144) {
        pair(31, 0, 736, 544);
        setRec8(0, S31::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S31::kGauge, gauge);
    }
    // Record 2 as a slot-30 partner of record 0, standing on a frame it may join on.
    static void linkPartner(bool cpu = false) {
        // The record is zeroed one long at a time first, so nothing from an earlier partner
        // survives a second call in the same case.
        for (u32 i = 0; i < kPlayerRecordSize; i += 4)
            setRec32(2, i, 0);
        fight::PlayerRecordBuilder(2).slot(kPairSlotA).x(600).facing(0).build();
        setRec8(2, S31::kSideIndex, 2);
        setRec8(2, S31::kCpuControlled, cpu ? 1 : 0);
        // Zero or more counts as standing; the cases write 0xFFFF, which is -1 as a signed word,
        // for a partner knocked out.
        setRec16(2, S31::kVitality, 100);
        setRec32(2, S31::kFramePointer, animationStart(0, S31::kAnimationTable0, 0));
        // The link is a 16-bit word made from the address of record 2, and it is what makes the
        // partner exist for record 0. Call place() before this function, since that sets the
        // fighters up anew.
        setRec16(0, S31::kPartnerLink, wordFromAddress(record(2)));
    }
    // The phase goes into the top byte of the routine long and the state fills the rest: phase 6
    // gives state | 0x06000000. The dispatcher then continues from that phase as if the move had
    // reached it.
    static void inMove(u8 move, u8 phase, u32 state = kSpecialClassState) {
        setRec32(0, S31::kRoutine, state | static_cast<u32>(phase) << 24);
        setRec8(0, S31::kSpecialMoveNumber, move);
    }
    static u8 phase() { return rec8(0, S31::kSubState); }
    // Reads the byte and changes bit 5 alone, because the other bits of the same byte are settings
    // too.
    static void setSetting2(bool bit5) {
        const BoardAddress a = settingSwitchByteAddress(kSettingByte2);
        write8(a, bit5 ? static_cast<u8>(read8(a) | 0x20) : static_cast<u8>(read8(a) & ~0x20));
    }
    // Runs move frames on record 0 until it leaves `move` or `limit` frames pass: the frames run.
    static u32 runMove(u8 move, u32 limit, const std::function<void()>& eachFrame = {}) {
        u32 n = 0;
        for (; n < limit && rec8(0, S31::kSpecialMoveNumber) == move &&
               (rec8(0, S31::kAction) == 0x0E || rec8(0, S31::kAction) == 0x10) && rec8(0, S31::kMode) == 0;
             ++n) {
            runOn(0, &specialMoveDispatch31);
            if (eachFrame)
                eachFrame();
        }
        return n;
    }
};

TEST_F(Slot31Test, WalksAndJumpsAtThePairsSpeedsAtEveryLevel) {
    // Forward is negative here and back positive. The speeds differ by table, and slot 31 has its
    // own entry in each.
    const u32 forward[3] = {fx(-3.4375), fx(-3.5625), fx(-3.5)};
    const u32 back[3] = {fx(2.4375), fx(2.5625), fx(2.5)};
    // The same four rows are expected in each of the three tables; only the walk speeds change
    // with the table.
    const u32 jumps[4][4] = {{0, fx(7.5), 0, fx(-0.3125)},
                             {0, fx(7.5), 0, fx(-0.3125)},
                             {fx(-3.5), fx(7.3125), fx(0.01953125), fx(-0.3125)},
                             {fx(4.0), fx(7.5625), fx(-0.01953125), fx(-0.3125)}};
    for (u32 table = 0; table < 3; ++table) {
        SCOPED_TRACE(table);
        for (const u32 slot : {31u}) {
            // A table is 256 bytes and an entry 8, forward then back: slot 31 in table 1 is at 256
            // + 248 = 504, its back speed at 508.
            const u32 walk = PlayersData::kWalkSpeedTables + 256 * table + 8 * slot;
            EXPECT_EQ(read32(playersData(walk)), forward[table]) << slot;
            EXPECT_EQ(read32(playersData(walk + 4)), back[table]) << slot;
            for (u32 j = 0; j < 4; ++j)
                for (u32 i = 0; i < 4; ++i)
                    EXPECT_EQ(read32(playersData(PlayersData::kJumpTables + 2048 * table + 64 * slot +
                                                 16 * j + 4 * i)),
                              jumps[j][i])
                        << slot << " jump " << j << " " << i;
        }
    }
}

// Both columns of the pair take slot 22's attack, box and held-frame blocks, and keep animations
// of their own.
TEST_F(Slot31Test, ThePairsColumnsBorrowSlot22sBoxAndHeldFrameBlocks) {
    for (const u32 slot : {30u, 31u}) {
        SCOPED_TRACE(slot);
        for (const CharacterRow row : {CharacterRow::boxSetRow, CharacterRow::frameBoxIndexRow,
                                       CharacterRow::frameAttributeRow, CharacterRow::ThrowHoldTable}) {
            // Without this check the comparison below would also pass if both entries were 0.
            EXPECT_NE(characterTableEntry(characterRow(row), 22), 0u);
            EXPECT_EQ(characterTableEntry(characterRow(row), slot),
                      characterTableEntry(characterRow(row), 22));
        }
        EXPECT_NE(characterTableEntry(characterRow(CharacterRow::CharacterAnimationTables), slot),
                  characterTableEntry(characterRow(CharacterRow::CharacterAnimationTables), 22));
    }
}

// --- the computer's answers ---

TEST_F(Slot31Test, TheComputersAnswersByMove) {
    // The rows sit on the edges of the conditions. Move 0x0C is taken at level 0 with a gauge of
    // 48 and refused with 47; move 0x1C needs level 0, a partner and the full 144, and 143 is
    // refused.
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        bool partner, airborne, yes;
    } rows[] = {
        {0x00, 0, 0, false, false, true},    {0x06, 0, 0, false, false, true},
        {0x06, 0, 0, false, true, false},    {0x08, 0, 144, true, false, false},
        {0x0C, 0, 48, false, false, true},   {0x0C, 1, 144, false, false, false},
        {0x0C, 0, 47, false, false, false},  {0x0E, 0, 0, false, false, true},
        {0x14, 0, 144, true, false, false},  {0x1C, 0, 144, true, false, true},
        {0x1C, 0, 144, false, false, false}, {0x1C, 0, 143, true, false, false},
        {0x1C, 1, 144, true, false, false},  {0x22, 0, 48, false, false, false},
        {0x26, -1, 48, false, false, true},  {0x26, 1, 144, false, false, false},
        {0x28, 0, 144, true, false, false},  {0x1E, 0, 144, true, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level) + " partner " +
                     std::to_string(r.partner));
        place(r.level, r.gauge);
        if (r.partner)
            linkPartner(true);
        setRec8(0, S31::kAirborne, r.airborne ? 1 : 0);
        setRec8(0, S31::kSpecialMoveNumber, r.move);
        // D0 starts nonzero, so a row that expects a refusal passes only if the hook itself writes
        // 0.
        gCpu.D0 = 7;
        runOn(0, &cpuHook31);
        EXPECT_EQ(gCpu.D0 != 0, r.yes);
    }
}

TEST_F(Slot31Test, TheComputersJointStrikeTakesAReadyPartnerAlong) {
    place(0, 48);
    linkPartner(true);
    setRec8(0, S31::kSpecialMoveNumber, kS31JointStrike);
    // A marker value: the hook works on the partner's record too, and its caller's A4 has to come
    // back unchanged.
    gCpu.A4 = 0x1234;
    runOn(0, &cpuHook31);
    EXPECT_NE(gCpu.D0, 0u);
    EXPECT_EQ(gCpu.A4, 0x1234u) << "A4 kept";
    // The hook starts the partner as well: its routine is written with phase 0x0E, and its move
    // number, passive flag and request fields are set in the same call.
    EXPECT_EQ(rec32(2, S31::kRoutine), 0x0E100002u);
    EXPECT_EQ(rec8(2, S31::kSpecialMoveNumber), kPairJointStrike);
    EXPECT_EQ(rec8(2, S31::kPassiveFlag), 0xFF);
    EXPECT_EQ(rec16(2, S31::kAiRequestMark), 0x0202);
    EXPECT_EQ(rec8(2, S31::kAiRequestHigh), 0x0A);
    // A partner knocked out is not ready: refused, the partner untouched.
    place(0, 48);
    // Linking again wipes record 2. Otherwise the move number from the first half would still be
    // there and the last check could not tell a refusal from a start.
    linkPartner(true);
    setRec16(2, S31::kVitality, 0xFFFF);
    setRec8(0, S31::kSpecialMoveNumber, kS31JointStrike);
    runOn(0, &cpuHook31);
    EXPECT_EQ(gCpu.D0, 0u);
    EXPECT_NE(rec8(2, S31::kSpecialMoveNumber), kPairJointStrike);
}

// --- the moves ---

TEST_F(Slot31Test, AMoveNumberWithoutAMoveRunsTheGaugeCharge) {
    for (const u8 move : {0x00, 0x08, 0x14, 0x18, 0x1A, 0x1E, 0x20, 0x24, 0x28}) {
        SCOPED_TRACE(+move);
        place();
        inMove(move, 0);
        runOn(0, &specialMoveDispatch31);
        // The charge's first phase has run: it moves on to phase 2 and loads the timer with 0x7F,
        // which is 127.
        EXPECT_EQ(phase(), 2);
        EXPECT_EQ(rec8(0, S31::kMoveTimer), 0x7F);
    }
}

TEST_F(Slot31Test, TheGaugeChargeEndsOnAHumansReleaseAfter32FramesAndRunsAComputers128) {
    for (const bool cpu : {false, true}) {
        SCOPED_TRACE(cpu);
        place();
        setRec8(0, S31::kCpuControlled, cpu ? 1 : 0);
        inMove(kS31GaugeCharge, 0);
        setRec16(0, S31::kGauge, 0);
        setRec8(0, 0x371, 0); // nothing held
        u32 frames = 0;
        // The mask leaves out the phase byte, so the loop runs on through the phases and stops
        // when the move's state is left.
        for (; frames < 300 && (rec32(0, S31::kRoutine) & 0xFFFFFF) == kSpecialClassState; ++frames) {
            setRec8(0, S31::kFrameCue, 0); // quiet frames: the loop charges on every one
            runOn(0, &specialMoveDispatch31);
        }
        // The start, then the loop: a human lets go and is free once 32 frames have run.
        EXPECT_EQ(frames, cpu ? 129u : 34u);
        EXPECT_GT(rec16(0, S31::kGauge), 0);
    }
}

TEST_F(Slot31Test, TheFlyingStrikeFromTheAirStopsByStrength) {
    for (const auto& [strength, frames] : {std::pair<u8, u32>{0, 12}, {2, 16}, {4, 20}}) {
        SCOPED_TRACE(+strength);
        place();
        setRec8(0, S31::kAirborne, 1);
        setRec16(0, S31::kY, static_cast<u16>(rec16(0, S31::kFloorY) + 200));
        inMove(kS31FlyingStrike, 0);
        setRec8(0, S31::kStrength, strength);
        runOn(0, &specialMoveDispatch31);
        // The start notes that the move began in the air; the phases checked below belong to that
        // version.
        ASSERT_EQ(rec8(0, S31::kAirVersion), 1);
        while (phase() == 2) {
            // The cue is cleared before each call so that the phase is left by its own end rather
            // than by a cue.
            setRec8(0, S31::kFrameCue, 0);
            runOn(0, &specialMoveDispatch31);
        }
        ASSERT_EQ(phase(), 4);
        u32 flight = 0;
        while (phase() == 4 && flight < 100) {
            runOn(0, &specialMoveDispatch31);
            ++flight;
        }
        // A count of 12 is still 0 after twelve frames and goes below it on the thirteenth, so
        // strength 0 flies 13 frames, strength 2 flies 17 and strength 4 flies 21.
        EXPECT_EQ(flight, frames + 1) << "the frame the count passes 0 stops it";
        EXPECT_EQ(phase(), 0x0C);
        // On stopping, the flight speed is replaced by a fixed drift of 2.0 and a fall that gains
        // 0.375 a frame, the same for the three strengths.
        EXPECT_EQ(rec32(0, S31::kVelX), fx(2.0));
        EXPECT_EQ(rec32(0, S31::kAccelY), fx(-0.375));
    }
}

TEST_F(Slot31Test, TheJumpingGrabsHeightByTheOpponentsSlotAndSetting) {
    for (const bool bit5 : {true, false}) {
        SCOPED_TRACE(bit5);
        place();
        setRec8(1, S31::kCharacterSlot, 3);
        setSetting2(bit5);
        inMove(kS31JumpingGrab, 0);
        runOn(0, &specialMoveDispatch31);
        // The first phase looks the height up by the opponent's slot and keeps it in the record
        // for the later catch. For slot 3 the setting bit decides between 62 and 60.
        EXPECT_EQ(rec16(0, S31::kGrabHeight), bit5 ? 62 : 60);
    }
    // Every slot's height, both halves.
    for (u32 i = 0; i < kS31GrabHeights; ++i)
        EXPECT_LE(read16(chars3Data(D31::kGrabHeight + 2 * i)), 79) << i;
    EXPECT_EQ(read16(chars3Data(D31::kGrabHeight + 2 * 31)), 0);
    EXPECT_EQ(read16(chars3Data(D31::kGrabHeight + 2 * 63)), 54);
}

TEST_F(Slot31Test, TheJumpingGrabsCatchByTheOpponentAndTheStick) {
    const struct {
        const char* name;
        u16 directions;
        bool opponentAirborne;
        s16 above; // own y above the opponent's
        u8 phase;
    } rows[] = {
        {"airborne opponent", 2, true, 0, 0x0A},
        {"grounded, low", 2, false, 10, 0x08},
        {"grounded, above the grab height", 2, false, 40, 0x0A},
        {"no direction", 0, false, 10, 0x0E},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec16(1, S31::kX, static_cast<u16>(rec16(0, S31::kX) - 30));
        inMove(kS31JumpingGrab, 6);
        // The stored height decides low from high: 10 above the opponent is within 30 and 40 is
        // beyond it. Both are far enough from 30 that the one pixel fallen in this frame cannot
        // change the outcome.
        setRec16(0, S31::kGrabHeight, 30);
        setRec8(0, S31::kAirborne, 1);
        setRec8(1, S31::kAirborne, r.opponentAirborne ? 1 : 0);
        const u16 floor = rec16(0, S31::kFloorY);
        setRec16(1, S31::kY, floor);
        setRec16(0, S31::kY, static_cast<u16>(floor + 40 + r.above));
        setRec16(1, S31::kY, static_cast<u16>(floor + 40));
        setRec32(0, S31::kVelY, fx(-1.0));
        setRec32(0, S31::kAccelY, 0);
        setRec32(0, S31::kVelX, 0);
        setRec16(0, S31::kDirectionInput, r.directions);
        // The same button is down in the four rows, so the last one differs from the second by its
        // missing direction alone.
        setRec8(0, S31::kPressedHigh, 0x10);
        runOn(0, &specialMoveDispatch31);
        EXPECT_EQ(phase(), r.phase);
    }
}

TEST_F(Slot31Test, TheSlideLegEndsAtTheScreenEdgeAndLasts39FramesAtStrength4) {
    // Facing = +0xAC - 1: the leg ends at once.
    place();
    inMove(kS31RepeatingSlide, 2);
    setRec8(0, S31::kStrength, 4);
    runOn(0, &startSlideLeg);
    EXPECT_EQ(rec16(0, S31::kLegTimer), 39);
    // Contact is stored as the facing plus 1, which leaves 0 free to mean no edge. It has to match
    // the side the slide is heading for, and it ends a leg whose timer still holds 39.
    setRec8(0, S31::kEdgeContact, static_cast<u8>(rec8(0, S31::kFacing) + 1));
    setRec8(0, S31::kFrameCue, 1);
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(phase(), 4);
    // Away from the edge the leg runs its 39 frames, then brakes.
    place();
    inMove(kS31RepeatingSlide, 2);
    setRec8(0, S31::kStrength, 4);
    runOn(0, &startSlideLeg);
    u32 frames = 0;
    while (phase() == 2 && frames < 100) {
        setRec8(0, S31::kFrameCue, 1);
        runOn(0, &specialMoveDispatch31);
        ++frames;
    }
    // The timer starts at 39 and the leg ends on the frame that takes it below 0: 39 frames and
    // that one make 40.
    EXPECT_EQ(frames, 40u);
    EXPECT_EQ(phase(), 4);
}

TEST_F(Slot31Test, TheHealGivesAPointEverySecondQuietFrameForEightyOneFramesUpTo144) {
    // 60 gains the full 40 points and ends at 100; 130 would reach 170 and is held at 144.
    for (const s16 start : {60, 130}) {
        SCOPED_TRACE(start);
        place();
        // The pool is set up again for each start value, so the props of the first run are not
        // counted in the second.
        setupEffectPool();
        setRec16(0, S31::kVitality, static_cast<u16>(start));
        inMove(kS31PartnerHeal, 0);
        runOn(0, &specialMoveDispatch31);
        ASSERT_EQ(phase(), 2);
        // Taken after the starting frame, so that props made by the start itself do not count
        // toward the loop's 13.
        const size_t propsAtStart = effectsOfType(57).size();
        u32 loop = 0;
        for (; phase() == 2 && loop < 200; ++loop) {
            setRec8(0, S31::kFrameCue, 0);
            runOn(0, &specialMoveDispatch31);
        }
        // 81 frames hold 40 full pairs, hence 40 points, and 13 full groups of six, hence 13
        // effects.
        EXPECT_EQ(loop, 81u);
        EXPECT_EQ(static_cast<s16>(rec16(0, S31::kVitality)), std::min<s16>(144, start + 40));
        // An effect every sixth frame (13 in 81), each with the next even row.
        const auto props = effectsOfType(57);
        EXPECT_EQ(props.size() - propsAtStart, 13u);
        std::set<u8> rows;
        for (const auto& e : props)
            if (e.subtype == 4)
                rows.insert(read8(e.object + CharacterPropField::kRowIndex));
        EXPECT_EQ(rows.size(), 13u);
        // Thirteen even rows beginning at 0 end at 2 * 12 = 24. The set would be smaller than 13
        // if a row came twice.
        EXPECT_EQ(*rows.rbegin(), 24);
    }
}

TEST_F(Slot31Test, TheHealsPassiveSideEndsAsSoonAsThePartnerLeavesItsMove) {
    place();
    linkPartner();
    inMove(kS31PartnerHeal, 6);
    setRec8(0, S31::kProtection, 0x7F);
    // First the partner is still inside a special move and the passive side stays in its phase;
    // then the partner is put to neutral and one call is enough to end it.
    setRec32(2, S31::kRoutine, kSpecialClassState);
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(phase(), 6);
    EXPECT_EQ(rec8(0, S31::kPassiveFlag), 0xFF);
    setRec32(2, S31::kRoutine, 0x00000002);
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(rec32(0, S31::kRoutine) & 0xFFFF, 0x0002u) << "neutral";
    // The 0x7F set above must not outlive the move, or the fighter would stay protected in
    // neutral.
    EXPECT_EQ(rec8(0, S31::kProtection), 0);
}

// --- the button rows of the command input ---

TEST_F(Slot31Test, TheHealAndButton15RowsStartOnlyUnderTheirConditions) {
    // The first heal row meets the conditions and each of the next three breaks one of them: the
    // fight state, the partner or the setting. For button 15 either the stock or the gauge mode is
    // enough.
    const struct {
        const char* name;
        u16 pressed;
        u16 fightState;
        bool partner, pairSetting;
        u8 gaugeMode, stock;
        int move; // -1: nothing starts
    } rows[] = {
        {"heal", 0x7000, 2, true, true, 0, 0, kS31PartnerHeal},
        {"heal in fight state 0", 0x7000, 0, true, true, 0, 0, -1},
        {"heal without a partner", 0x7000, 2, false, true, 0, 0, -1},
        {"heal with the pair setting off", 0x7000, 2, true, false, 0, 0, -1},
        {"button 15 with the stock", 0x8000, 0, false, true, 0, 1, kS31Button15Move},
        {"button 15 in the gauge mode", 0x8000, 0, false, true, 1, 0, kS31Button15Move},
        {"button 15 with neither", 0x8000, 0, false, true, 0, 0, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        if (r.partner)
            linkPartner();
        // Written after place() and linkPartner(), because the fight state is a global that the
        // rows vary on their own.
        setGlobal16(WorkRamGlobals::kFightState, r.fightState);
        const BoardAddress setting = settingSwitchByteAddress(kSettingByte2);
        write8(setting, r.pairSetting ? static_cast<u8>(read8(setting) | 0x08)
                                      : static_cast<u8>(read8(setting) & ~0x08));
        setRec8(0, S31::kGaugeModeActive, r.gaugeMode);
        setRec8(0, S31::kSetupPermission, r.stock);
        setRec32(0, S31::kRoutine, 0x00000002);
        // A marker that a started move has to overwrite with 0; starting from 0 would prove
        // nothing.
        setRec8(0, S31::kCounterHittable, 0xAA);
        setRec16(0, S31::kPressedButtons, r.pressed);
        setRec16(0, S31::kReleasedButtons, 0);
        runOn(0, &commandInput31);
        if (r.move < 0) {
            // A refusal shows twice: the routine reports 0 in the flag result, and the neutral
            // routine long is left as it was.
            EXPECT_EQ(gCpu.flagResult, 0u);
            EXPECT_EQ(rec32(0, S31::kRoutine), 0x00000002u);
            continue;
        }
        EXPECT_EQ(rec32(0, S31::kRoutine), kSpecialClassState);
        EXPECT_EQ(rec8(0, S31::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S31::kCounterHittable), 0) << "neither move attacks";
    }
}

// --- the counter rows and the ground attacks ---

TEST_F(Slot31Test, TheCounterSlidesAtLevel0AndIsSlot22sRisingCounterAtOtherLevels) {
    // Both slots share one counter entry, which is why slot 30's start routine is run on a slot 31
    // record below.
    EXPECT_EQ(characterTableEntry(characterRow(CharacterRow::counterMoveRowAir), 31),
              characterTableEntry(characterRow(CharacterRow::counterMoveRowAir), 30));
    for (const s8 level : {0, 1, -1}) {
        SCOPED_TRACE(+level);
        place(level);
        runOn(0, &counterStart30);
        const bool slide = level == 0;
        // The counter does not begin at phase 0: the top byte enters the slide at phase 6 and the
        // rising punch at phase 0x0C.
        EXPECT_EQ(rec32(0, S31::kRoutine), slide ? 0x060E0002u : 0x0C0E0002u);
        EXPECT_EQ(rec8(0, S31::kSpecialMoveNumber), slide ? kS31RepeatingSlide : kS31RisingDashPunch);
        EXPECT_EQ(rec8(0, S31::kStrength), 4);
        // Slot 31's own table runs the phase the counter enters at, and the move ends.
        u32 frames = 0;
        // The entry phase was written by slot 30's routine but is looked up in slot 31's table.
        // Running to the end shows that the numbers fit it, and the 600 frames stop a move that
        // would never finish.
        for (; frames < 600 && (rec8(0, S31::kAction) == 0x0E || rec8(0, S31::kAction) == 0x10); ++frames)
            runOn(0, &specialMoveDispatch31);
        EXPECT_LT(frames, 600u);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

TEST_F(Slot31Test, TheGroundAttacksByStrengthDistanceAndTheForwardKick) {
    // The frame index is 3 * group + strength, plus 1 when far: a far medium kick is 6 + 2 + 1 =
    // 9. The last near distance is 48 for the light punch and 40 for the heavy one. Forward
    // changes the medium kick alone, to frame 0x1E and phase 4.
    const struct {
        const char* name;
        u8 group, strength, direction;
        u16 distance;
        u32 frame;
        u8 phase;
    } rows[] = {
        {"near light punch", 0, 0, 0, 48, 0, 2},       {"far light punch", 0, 0, 0, 49, 1, 2},
        {"near heavy punch", 0, 4, 0, 40, 4, 2},       {"far heavy punch", 0, 4, 0, 41, 5, 2},
        {"far medium kick", 2, 2, 0, 65, 9, 2},        {"near strong kick", 2, 4, 0, 56, 10, 2},
        {"forward medium kick", 2, 2, 2, 10, 0x1E, 4}, {"forward light kick", 2, 0, 2, 10, 6, 2},
        {"forward strong kick", 2, 4, 2, 100, 11, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        // The phase byte is 0, so this one call picks the attack, sets its first frame and moves
        // to the phase it will run in.
        setRec32(0, S31::kRoutine, 0x000A0002);
        setRec8(0, S31::kStance, 0);
        setRec8(0, S31::kButtonGroup, r.group);
        setRec8(0, S31::kStrength, r.strength);
        setRec8(0, S31::kStartDirection, r.direction);
        setRec16(0, S31::kOpponentBoxDistance, r.distance);
        runOn(0, &groundAttackDispatch31);
        EXPECT_EQ(phase(), r.phase);
        EXPECT_EQ(rec32(0, S31::kFramePointer), animationStart(0, S31::kFrameBlockTable, r.frame));
        EXPECT_EQ(rec8(0, S31::kCrouchPosture), 0);
    }
}

TEST_F(Slot31Test, TheLiftingThrowGrabsOnItsCueUnlessRefusedSlamsAndReleases) {
    // Refused (the opponent protected): the generic miss at phase 4.
    place();
    setRec16(1, S31::kX, static_cast<u16>(rec16(0, S31::kX) - 30));
    inMove(kS31LiftingThrow, 2);
    setRec8(1, S31::kInvulnerableTimer, 5);
    // The grab is tried on the cue frame. The cue is forced here so that the try happens in this
    // single call.
    setRec8(0, S31::kFrameCue, 1);
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(phase(), 4);
    // Allowed: the lift by strength and facing.
    for (const auto& [strength, vx, vy] :
         {std::tuple<u8, double, double>{0, -2.0, 8.0}, {2, -2.25, 11.0}, {4, -2.5, 14.0}}) {
        SCOPED_TRACE(+strength);
        place();
        setRec16(1, S31::kX, static_cast<u16>(rec16(0, S31::kX) - 30));
        inMove(kS31LiftingThrow, 2);
        setRec8(0, S31::kStrength, strength);
        setRec8(0, S31::kFrameCue, 1);
        runOn(0, &specialMoveDispatch31);
        ASSERT_EQ(phase(), 6);
        EXPECT_EQ(rec8(0, S31::kAirborne), 1);
        // The listed speeds are those of a nonzero facing, and facing 0 mirrors them. 0u - x is
        // negation on the unsigned long: fx(-2.0) is 0xFFFE0000 and becomes 0x00020000.
        EXPECT_EQ(rec32(0, S31::kVelX), rec8(0, S31::kFacing) != 0 ? fx(vx) : 0u - fx(vx));
        EXPECT_EQ(rec32(0, S31::kVelY), fx(vy));
    }
    // The slam at the floor: the hold, the shake, the opponent's animation 0x2E of its table 2.
    setRec8(0, S31::kFrameCue, 0);
    // Continues from the strength 4 throw that the loop left in phase 6. At floor height with a
    // downward speed the next move of the body lands it.
    setRec16(0, S31::kY, rec16(0, S31::kFloorY));
    setRec32(0, S31::kVelY, fx(-1.0));
    for (int i = 0; i < 10 && phase() == 6; ++i) {
        setRec8(0, S31::kFrameCue, 0);
        runOn(0, &specialMoveDispatch31);
    }
    ASSERT_EQ(phase(), 8);
    EXPECT_EQ(rec8(0, S31::kMoveTimer), 24);
    EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kShakeCounter)), 0x30);
    // The start is looked up through record 1, as the animation comes from the opponent's own
    // table and not from the thrower's.
    EXPECT_EQ(rec32(1, S31::kFramePointer), animationStart(1, S31::kAnimationTable2, 0x2E));
    // The release after the hold: thrown back by facing.
    u32 frames = 0;
    while (phase() == 8 && frames < 60) {
        runOn(0, &specialMoveDispatch31);
        ++frames;
    }
    // The hold timer starts at 24 and lets go on the frame that takes it below 0.
    EXPECT_EQ(frames, 25u) << "24 frames held, the 25th lets go";
    EXPECT_EQ(phase(), 0x0A);
    EXPECT_EQ(rec8(0, S31::kNoPush), 1);
    EXPECT_EQ(rec32(0, S31::kVelX), rec8(0, S31::kFacing) != 0 ? fx(-2.0) : 0u - fx(-2.0));
}

TEST_F(Slot31Test, TheAirDiveLandsIntoItsEndAndTheLeapStrikeBouncesOnlyOnACuedHit) {
    place();
    inMove(kS31AirDive, 6);
    setRec8(0, S31::kCancelLock, 1);
    // Two above the floor with a speed of -4.0 would end two below it, so the landing also has to
    // put y back on the floor.
    setRec16(0, S31::kY, static_cast<u16>(rec16(0, S31::kFloorY) + 2));
    setRec32(0, S31::kVelY, fx(-4.0));
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(phase(), 8);
    EXPECT_EQ(rec8(0, S31::kCancelLock), 0);
    EXPECT_EQ(rec16(0, S31::kY), rec16(0, S31::kFloorY));
    EXPECT_EQ(rec32(0, S31::kFramePointer), animationStart(0, S31::kAnimationTable1, 0x2C));
    // A hit bounces into phase 0x10 only if the cue is set in the same frame; without it the phase
    // stays and the hit flag is dropped, so an early hit cannot cause a bounce later.
    const struct {
        u8 phase, cue, hit, next;
    } rows[] = {{0x0C, 1, 1, 0x10}, {0x0C, 0, 1, 0x0C}, {0x0E, 1, 1, 0x10}, {0x0E, 0, 1, 0x0E}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.phase) + " cue " + std::to_string(r.cue));
        place();
        inMove(kS31GaugeLeapStrike, r.phase, kGaugeClassState);
        setRec8(0, S31::kAirborne, 1);
        setRec16(0, S31::kY, static_cast<u16>(rec16(0, S31::kFloorY) + 100));
        // The upward 2.0 differs from the bounce's 10.0, so the check below shows that the speed
        // was replaced.
        setRec32(0, S31::kVelY, fx(2.0));
        setRec8(0, S31::kPhaseTimer, 5);
        setRec8(0, S31::kFrameCue, r.cue);
        setRec8(0, S31::kHitFlag, r.hit);
        runOn(0, &specialMoveDispatch31);
        EXPECT_EQ(phase(), r.next);
        if (r.next == r.phase)
            EXPECT_EQ(rec8(0, S31::kHitFlag), 0) << "a hit without the cue is cleared";
        else
            EXPECT_EQ(rec32(0, S31::kVelY), fx(10.0)) << "the bounce";
    }
}

// --- the joint moves, slot 31 the active side ---

TEST_F(Slot31Test, TheJointRushCallsAReadyPartnerOnlyOnTheFirstHit) {
    for (const u8 hitFlag : {1, 2}) {
        SCOPED_TRACE(+hitFlag);
        place();
        linkPartner(true);
        // Keeps the opponent close, 40 away, while the hit itself is given by the flag and not by
        // a collision.
        setRec16(1, S31::kX, static_cast<u16>(rec16(0, S31::kX) - 40));
        inMove(kS31JointRush, 6, kGaugeClassState);
        setRec32(0, S31::kFramePointer, animationStart(0, S31::kAnimationTable1, 0x62));
        setRec8(0, S31::kFrameCue, 0);
        setRec8(0, S31::kHitFlag, hitFlag);
        runOn(0, &specialMoveDispatch31);
        const bool called = hitFlag == 1;
        EXPECT_EQ(phase(), called ? 8 : 6);
        // Compared as a bool so that both outcomes are checked: with flag 2 the partner's routine
        // must not be the called one.
        EXPECT_EQ(rec32(2, S31::kRoutine) == 0x10100002u, called);
        if (called) {
            EXPECT_EQ(rec8(2, S31::kSpecialMoveNumber), kPairJointRush);
            EXPECT_EQ(rec8(2, S31::kStrength), 4);
            EXPECT_EQ(rec16(2, S31::kAiRequestMark), 0x0202);
            EXPECT_EQ(rec8(2, S31::kAiRequestHigh), 0x0A);
            EXPECT_EQ(rec8(2, S31::kAiRequestLow), 0x00);
            EXPECT_EQ(rec8(0, S31::kPartnerPhase), 2) << "the steering's first step ran";
        }
    }
}

TEST_F(Slot31Test, BothSidesOfTheJointRushLeapInTheFrameTheHandshakeHoldsBothBits) {
    for (const u8 partnerBit : {0, 2}) {
        SCOPED_TRACE(+partnerBit);
        place();
        linkPartner();
        inMove(kS31JointRush, 0x0A, kGaugeClassState);
        setRec8(0, S31::kPartnerPhase, 0x0A);
        // Bit 0 is this side's and bit 1 the partner's. From 0 this side can reach only 1 and
        // waits; from 2 it reaches 3, leaps at once and leaves 0xFF as the sign for the partner.
        setRec8(0, S31::kHandshake, partnerBit);
        // The side offers its own bit once its animation is over, so the end is marked by hand.
        setRec8(0, S31::kAnimationEnded, 0xFF);
        runOn(0, &specialMoveDispatch31);
        if (partnerBit == 0) {
            EXPECT_EQ(phase(), 0x0A);
            EXPECT_EQ(rec8(0, S31::kHandshake), 1) << "its own bit waits for the partner's";
            EXPECT_EQ(rec8(0, S31::kAirborne), 0);
            continue;
        }
        EXPECT_EQ(phase(), 0x0C);
        EXPECT_EQ(rec8(0, S31::kHandshake), 0xFF);
        EXPECT_EQ(rec8(0, S31::kAirborne), 1);
        EXPECT_EQ(rec32(0, S31::kVelX), rec8(0, S31::kFacing) != 0 ? fx(7.0) : 0u - fx(7.0));
        EXPECT_EQ(rec32(0, S31::kVelY), fx(4.0));
    }
}

TEST_F(Slot31Test, TheJointRushsDashImpactAndFlightSteps) {
    // The dash: after its timer the protection and the forward speed.
    for (const u8 force : {0, 1}) {
        place();
        linkPartner();
        inMove(kS31JointRush, 4, kGaugeClassState);
        setRec8(0, S31::kForceStrong, force);
        // An expired timer makes this call the one that starts the dash.
        setRec8(0, S31::kMoveTimer, 0);
        runOn(0, &specialMoveDispatch31);
        EXPECT_EQ(phase(), 6);
        // The dash carries a protection of 18 unless the force flag is set, which takes it away
        // but leaves the speeds alone.
        EXPECT_EQ(rec8(0, S31::kProtection), force != 0 ? 0 : 18);
        EXPECT_EQ(rec32(0, S31::kVelX), rec8(0, S31::kFacing) != 0 ? fx(9.0) : 0u - fx(9.0));
        // The acceleration opposes the speed: 9.0 losing 0.5 a frame is used up after 18 frames.
        EXPECT_EQ(rec32(0, S31::kAccelX), rec8(0, S31::kFacing) != 0 ? fx(-0.5) : 0u - fx(-0.5));
    }
    // A hit with no ready partner is forgotten.
    place();
    linkPartner();
    // -1 as a signed word, so the linked partner is not ready. The hit is then cleared and the
    // rush stays in its phase.
    setRec16(2, S31::kVitality, 0xFFFF);
    inMove(kS31JointRush, 6, kGaugeClassState);
    setRec32(0, S31::kFramePointer, animationStart(0, S31::kAnimationTable1, 0x62));
    setRec8(0, S31::kHitFlag, 1);
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(phase(), 6);
    EXPECT_EQ(rec8(0, S31::kHitFlag), 0);
    // The impact waits for the partner's handshake.
    place();
    linkPartner();
    inMove(kS31JointRush, 8, kGaugeClassState);
    setRec8(0, S31::kPartnerPhase, 0x0A);
    setRec8(0, S31::kHandshake, 0);
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(phase(), 8);
    // Second half of the same setup: the first call found 0 and stayed. 0xFF lets the impact go
    // on, and the handshake returns to 0 so that the leap's own exchange starts empty.
    setRec8(0, S31::kHandshake, 0xFF);
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(phase(), 0x0A);
    EXPECT_EQ(rec8(0, S31::kHandshake), 0);
    // The flight: a cue frame makes the two props, a quiet one none.
    for (const u8 cue : {0, 1}) {
        SCOPED_TRACE(+cue);
        place();
        linkPartner();
        // A fresh pool for each cue value; otherwise props from one pass could be counted in the
        // other.
        setupEffectPool();
        inMove(kS31JointRush, 0x0C, kGaugeClassState);
        setRec8(0, S31::kPartnerPhase, 0x0A);
        setRec8(0, S31::kAirborne, 1);
        setRec16(0, S31::kY, static_cast<u16>(rec16(0, S31::kFloorY) + 80));
        setRec32(0, S31::kFramePointer, animationStart(0, S31::kAnimationTable1, 0x64));
        setRec8(0, S31::kFrameTimer, 9);
        setRec8(0, S31::kFrameCue, cue);
        runOn(0, &specialMoveDispatch31);
        std::set<u8> subtypes;
        for (const auto& e : effectsOfType(57))
            subtypes.insert(e.subtype);
        EXPECT_EQ(subtypes, cue != 0 ? (std::set<u8>{6, 7}) : std::set<u8>{});
        EXPECT_EQ(phase(), 0x0C);
    }
}

TEST_F(Slot31Test, TheJointStrikeSteersThePartnerOnlyFromTheActiveSide) {
    for (const u8 passive : {0, 0xFF}) {
        SCOPED_TRACE(+passive);
        place();
        linkPartner();
        setRec32(2, S31::kRoutine, 0x0E100002);
        inMove(kS31JointStrike, 6, kGaugeClassState);
        setRec8(0, S31::kPassiveFlag, passive);
        setRec8(0, S31::kPartnerPhase, 0);
        // A timer still running keeps the launch from happening in this call, so the partner phase
        // is the thing that changes: 0 to 2 on the active side, untouched when the passive flag is
        // 0xFF.
        setRec8(0, S31::kMoveTimer, 5);
        runOn(0, &specialMoveDispatch31);
        EXPECT_EQ(rec8(0, S31::kPartnerPhase), passive != 0 ? 0 : 2);
    }
}

TEST_F(Slot31Test, TheJointStrikesLaunchAndHitBudgetByStrength) {
    const struct {
        u8 strength;
        u8 protection, hits;
        double vx, vy;
    } rows[] = {{0, 4, 3, 5.0, 3.0}, {2, 8, 6, 6.0, 4.5}, {4, 12, 10, 7.0, 6.625}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.strength);
        place();
        linkPartner();
        // The partner must be seen inside the joint strike, or the flight would fall back before
        // the budget is used.
        setRec32(2, S31::kRoutine, 0x0E100002);
        inMove(kS31JointStrike, 6, kGaugeClassState);
        setRec8(0, S31::kPassiveFlag, 0xFF); // no steering: the launch alone
        setRec8(0, S31::kStrength, r.strength);
        setRec8(0, S31::kMoveTimer, 0);
        runOn(0, &specialMoveDispatch31);
        ASSERT_EQ(phase(), 8);
        EXPECT_EQ(rec8(0, S31::kProtection), r.protection);
        // From the launch on, the move timer no longer counts frames but the hits left.
        EXPECT_EQ(rec8(0, S31::kMoveTimer), r.hits);
        EXPECT_EQ(rec32(0, S31::kVelY), fx(r.vy));
        EXPECT_EQ(rec32(0, S31::kVelX), rec8(0, S31::kFacing) != 0 ? fx(r.vx) : 0u - fx(r.vx));
        // Each connection spends one of the budget; the last one falls back.
        setRec16(0, S31::kY, static_cast<u16>(rec16(0, S31::kFloorY) + 100));
        u32 hits = 0;
        while (phase() == 8 && hits < 20) {
            setRec8(0, S31::kHitFlag, 1);
            // Lifted back to 100 before each call so that the flight cannot land before the budget
            // is spent. The hit flag is likewise raised again, since a connection uses it up.
            setRec16(0, S31::kY, static_cast<u16>(rec16(0, S31::kFloorY) + 100));
            runOn(0, &specialMoveDispatch31);
            ++hits;
        }
        EXPECT_EQ(hits, r.hits);
        EXPECT_EQ(phase(), 0x0A);
    }
    // With +0x3F the protection is 0 and the budget 3.
    place();
    linkPartner();
    setRec32(2, S31::kRoutine, 0x0E100002);
    inMove(kS31JointStrike, 6, kGaugeClassState);
    setRec8(0, S31::kPassiveFlag, 0xFF);
    setRec8(0, S31::kStrength, 4);
    // Strength 4 would give a protection of 12 and 10 hits; the flag overrides both.
    setRec8(0, S31::kForceStrong, 1);
    setRec8(0, S31::kMoveTimer, 0);
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(rec8(0, S31::kProtection), 0);
    EXPECT_EQ(rec8(0, S31::kMoveTimer), 3);
}

TEST_F(Slot31Test, WhenThePartnerLeavesTheJointStrikeBothSidesFallBackThePassiveOneFaster) {
    // Active slot 31: the partner left, the flight falls back at once.
    place();
    linkPartner();
    inMove(kS31JointStrike, 8, kGaugeClassState);
    setRec8(0, S31::kPassiveFlag, 0xFF);
    setRec16(0, S31::kY, static_cast<u16>(rec16(0, S31::kFloorY) + 100));
    setRec32(2, S31::kRoutine, 0x00000002);
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(phase(), 0x0A);
    // Kept for the passive half below, since place() resets the record.
    const u32 activeVx = rec32(0, S31::kVelX);
    // Passive slot 31: its wait ends with vx doubled.
    place();
    linkPartner();
    inMove(kS31JointStrike, 0x0E, kGaugeClassState);
    setRec32(2, S31::kRoutine, 0x00000002);
    runOn(0, &specialMoveDispatch31);
    EXPECT_EQ(phase(), 0x0A);
    // Doubling the unsigned long also works for a negative speed, because two's complement wraps
    // to the right value.
    EXPECT_EQ(rec32(0, S31::kVelX), activeVx * 2);
    EXPECT_EQ(rec8(0, S31::kPassiveFlag), 0xFF);
}

// --- the win poses and the entrance ---

TEST_F(Slot31Test, TheWinPoseWaitsForAPartnerOnlyAndNoLongerThan600Frames) {
    // Alone: straight to the sequence.
    place();
    setRec32(0, S31::kRoutine, 0x00040802);
    setRec8(0, S31::kPoseChoice, 2);
    runOn(0, &winPoseDispatch31);
    EXPECT_EQ(rec8(0, S31::kAction), 8);
    EXPECT_EQ(rec8(0, S31::kPoseNumber), 0);
    // With a partner: the wait, ended by the timer (pose 0) or by the partner's knock-out.
    for (const bool knockedOut : {false, true}) {
        SCOPED_TRACE(knockedOut);
        place();
        linkPartner();
        setRec32(0, S31::kRoutine, 0x00040802);
        // With a partner the choice is kept as the pose number during the wait, and it survives
        // only if the wait ends by the knock-out.
        setRec8(0, S31::kPoseChoice, 6);
        runOn(0, &winPoseDispatch31);
        ASSERT_EQ(rec8(0, S31::kAction), 6);
        EXPECT_EQ(rec8(0, S31::kPoseNumber), 6) << "choice 6: entry 2 of the partner half";
        u32 frames = 0;
        // A partner at 0 vitality is still standing: only a negative one ends the wait.
        setRec16(2, S31::kVitality, knockedOut ? 0xFFFF : 0);
        // The bound of 1000 lies above the expected 601, so a wait that never ended would fail the
        // check instead of hanging the test.
        while (rec8(0, S31::kAction) == 6 && frames < 1000) {
            runOn(0, &winPoseDispatch31);
            ++frames;
        }
        // The knock-out is noticed on the first call. The timer of 600 ends the wait on the frame
        // after it has run down, the 601st, and the pose falls back to 0.
        EXPECT_EQ(frames, knockedOut ? 1u : 601u);
        EXPECT_EQ(rec8(0, S31::kPoseNumber), knockedOut ? 6 : 0);
    }
}

TEST_F(Slot31Test, AComputersWinDrawsPoses0To3AloneAnd4To6WithAPartner) {
    for (const bool partner : {false, true}) {
        SCOPED_TRACE(partner);
        std::set<u8> drawn;
        for (u16 seed = 1; seed < 200; ++seed) {
            place();
            if (partner)
                linkPartner();
            // Written after place() so that the setup cannot disturb it. The product is cut to 16
            // bits: seed 9 gives 71271 - 65536 = 5735. Fixed seeds make the draws repeat from run
            // to run.
            write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(seed * 7919));
            setRec32(0, S31::kRoutine, 0x00040802);
            setRec8(0, S31::kPoseChoice, 0);
            runOn(0, &winPoseDispatch31);
            drawn.insert(rec8(0, S31::kPoseNumber));
        }
        // The whole set is compared, so a pose that is never drawn fails just as one from the
        // other half does.
        const std::set<u8> expected = partner ? std::set<u8>{4, 5, 6} : std::set<u8>{0, 1, 2, 3};
        EXPECT_EQ(drawn, expected);
    }
}

TEST_F(Slot31Test, TheTauntMarksTheOpponentUnlessItIsSlot10) {
    for (const u8 opponentSlot : {0, 10}) {
        SCOPED_TRACE(+opponentSlot);
        place();
        setupEffectPool();
        setRec8(1, S31::kCharacterSlot, opponentSlot);
        // Both hold fields are cleared first, so a value found afterwards was written by the
        // taunt.
        setRec8(1, S31::kOpponentHoldKind, 0);
        setRec32(1, S31::kOpponentHoldRecord, 0);
        setRec32(0, S31::kRoutine, 0x02080802);
        setRec8(0, S31::kPoseNumber, 1);
        setRec8(0, S31::kMoveTimer, 60);
        // The taunt acts on the cue frame, so the cue is forced and a single call is enough.
        setRec8(0, S31::kFrameCue, 1);
        runOn(0, &winPoseDispatch31);
        const bool marked = opponentSlot != 10;
        EXPECT_EQ(rec8(1, S31::kOpponentHoldKind), marked ? 1 : 0);
        EXPECT_EQ(rec32(1, S31::kOpponentHoldRecord), marked ? chars3Data(D31::kTauntBlock) : 0u);
        EXPECT_EQ(effectsOfType(57).size(), marked ? 1u : 0u);
        EXPECT_EQ(rec8(0, S31::kFrameCue), 0) << "the cue is taken either way";
    }
}

TEST_F(Slot31Test, TheEntranceAlonePlaysItsEndPoseAtOnceAndWithAPartnerHidesUntilTheRoundStarts) {
    place();
    // The entrance starts from action 0. Alone it goes to action 6 within this call, without the
    // hidden wait and the drop.
    setRec32(0, S31::kRoutine, 0x00000E02);
    runOn(0, &entranceDispatch31);
    EXPECT_EQ(rec8(0, S31::kAction), 6);
    EXPECT_EQ(rec32(0, S31::kFramePointer), animationStart(0, S31::kAnimationTable0, 0x22));

    place();
    linkPartner();
    setupEffectPool();
    // Any state but 4 keeps the fighter waiting off screen; the change to 4 below is what releases
    // it.
    setGlobal16(WorkRamGlobals::kRoundState, 2);
    setRec32(0, S31::kRoutine, 0x00000E02);
    runOn(0, &entranceDispatch31);
    EXPECT_EQ(rec8(0, S31::kAction), 2);
    EXPECT_EQ(rec8(0, S31::kOnScreen), 0);
    for (int i = 0; i < 30; ++i)
        runOn(0, &entranceDispatch31);
    EXPECT_EQ(rec8(0, S31::kAction), 2) << "hidden while the round state is not 4";
    setGlobal16(WorkRamGlobals::kRoundState, 4);
    runOn(0, &entranceDispatch31);
    EXPECT_EQ(rec8(0, S31::kAction), 4);
    EXPECT_EQ(rec8(0, S31::kOnScreen), 1);
    std::set<u8> rows;
    for (const auto& e : effectsOfType(57))
        if (e.subtype == 8)
            rows.insert(read8(e.object + CharacterPropField::kRowIndex));
    EXPECT_EQ(rows, (std::set<u8>{0, 1, 2, 3, 4, 5, 6, 7})) << "eight props, rows 7 down to 0";
    u32 frames = 0;
    while (rec8(0, S31::kAction) == 4 && frames < 300) {
        runOn(0, &entranceDispatch31);
        ++frames;
    }
    EXPECT_EQ(rec8(0, S31::kAction), 6) << "landed";
    EXPECT_EQ(rec16(0, S31::kY), rec16(0, S31::kFloorY));
    // Landing later than 25 calls shows that the wait came before the fall. The limit of 300 in
    // the loop keeps a drop that never lands from hanging.
    EXPECT_GT(frames, 25u) << "the drop waits out its 24 frames first";
}

// --- bad data ---

TEST_F(Slot31Test, APoseNumberPastItsTableFailsOrIsCounted) {
    place();
    setRec32(0, S31::kRoutine, 0x00080802);
    setRec8(0, S31::kPoseNumber, 7);
    // A copy of the whole board memory: with assertions off the bad number has to be counted and
    // must change nothing else.
    const std::vector<u8> before = boardMemory();
    const u32 calls = addressSpaceFaults().calls;
    {
        // The guard's scope ends before the checks, so the assertion setting is switched off for
        // this one call.
        BadJumpAssertionsOff off;
        runOn(0, &winPoseDispatch31);
    }
    EXPECT_EQ(addressSpaceFaults().calls, calls + 1);
    EXPECT_EQ(boardMemory(), before);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        // EXPECT_DEATH runs the call in a child process, so the crash does not reach this one; the
        // text has to match the message it prints.
        EXPECT_DEATH(runOn(0, &winPoseDispatch31), "slot 31 pose sequences");
    }
}

TEST_F(Slot31Test, AMoveNumberPastTheTableFailsOrIsCounted) {
    // The dispatcher and the computer's hook are both indexed by the move number, so both must
    // stop 0x2C before using it.
    for (const Routine routine : {&specialMoveDispatch31, &cpuHook31}) {
        place();
        setRec8(0, S31::kSpecialMoveNumber, 0x2C);
        const u32 calls = addressSpaceFaults().calls;
        {
            BadJumpAssertionsOff off;
            runOn(0, routine);
        }
        EXPECT_EQ(addressSpaceFaults().calls, calls + 1);
        // Resets the count, so the second routine starts from no faults.
        clearAddressSpaceFaults();
        {
            const board::BadJumpAssertionsOn asserting;
            EXPECT_DEATH(runOn(0, routine), "slot 31");
        }
    }
}

} // namespace
} // namespace slot31_test
