/*
 * Calls slot 30's routines directly, one frame per call, and checks the phases, speeds, counters
 * and partner signals they leave in the player records. A test places the fighters, links record 2
 * where a partner is needed, writes the routine long and the few fields a phase reads, then steps
 * with runOn until the phase or action changes. Loops that wait for a change carry a frame limit,
 * so a move that never ends fails its check and does not hang. The two linked records talk through
 * record 0's handshake and partner phase. A few tests read data tables or feed real input instead.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "tests/support/effect_census.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Slot 30's moves stepped phase by phase, alone and linked: record 0 is slot 30, record 1 its
// opponent (slot 0), record 2 the partner (slot 31 by its +0x102, slot 30's animations until slot
// 31's own are in).
namespace slot30_test {
namespace {

using namespace board;
using S30 = Slot30Field;
using D30 = Slot30Data;

// Records 0 and 1 belong to the player and the opponent, so the partner takes the next one.
constexpr u32 kPartner = 2;

// Turns a number into 16.16 fixed point, cutting towards zero. The step through s32 matters for
// negative values, whose direct conversion to unsigned would be undefined: -3.5 becomes -229376,
// stored as 0xFFFC8000.
constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

class Slot30Test : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    static void place(s8 level = 0) {
        pair(30, 0, 736, 544);
        setRec8(0, S30::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S30::kGauge, 144);
        // The operator's switches as the game starts with them (the pair's rows ask setting 2's bit 3).
        write8(settingSwitchByteAddress(2), kSettingSwitchDefaults[2]);
    }
    // Record 2 linked both ways with record 0, standing on a frame it may join on.
    static void link(bool cpu = false) {
        // Cleared first, so that fields the builder does not set hold nothing from an earlier
        // case.
        for (u32 i = 0; i < kPlayerRecordSize; i += 4)
            setRec32(kPartner, i, 0);
        fight::PlayerRecordBuilder(kPartner).slot(30).x(800).facing(0).cpu(cpu).opponent(1).build();
        // Written after build(), which was given slot 30; in the other order the builder's slot
        // number would replace this one.
        setRec8(kPartner, S30::kCharacterSlot, kPairSlotB);
        setRec8(kPartner, S30::kSideIndex, 2);
        // The link is a 16-bit word made from the record's address, and both records need one:
        // each side finds the other through its own field.
        setRec16(0, S30::kPartnerLink, wordFromAddress(record(kPartner)));
        setRec16(kPartner, S30::kPartnerLink, wordFromAddress(record(0)));
    }
    // Packs the phase into the top byte of the routine long, above the action byte: phase 6 over
    // 0x000E0002 gives 0x060E0002. The state passed in must leave its top byte zero, because the
    // two are joined with OR.
    static void inMove(u32 n, u8 move, u8 phase, u32 state = kSpecialClassState) {
        setRec32(n, S30::kRoutine, state | static_cast<u32>(phase) << 24);
        setRec8(n, S30::kSpecialMoveNumber, move);
    }
    // Points the record back at the first frame of animation 0. The slide test does this before
    // each step, so that the animation does not move on while the leg is being counted.
    static void freeze(u32 n) {
        setRec32(n, S30::kFramePointer, animationStart(n, S30::kAnimationTable1, 0));
    }
    static u8 phase(u32 n) { return rec8(n, S30::kSubState); }
    // Type-57 objects of `subtype` made since the last call; they are freed again.
    static u32 takeProps(u8 subtype) {
        u32 count = 0;
        for (const EffectCensusEntry& e : effectCensus())
            if (e.type == 57 && e.subtype == subtype) {
                // Clearing the object's first byte frees it, so an object is counted once: a
                // second call in the same frame returns 0.
                ++count;
                write8(e.object, 0);
            }
        return count;
    }
    // The frame block lookup works through registers: it takes the record in A6 and leaves the
    // block's address in A3. The call therefore overwrites both.
    static u16 screenLeft() {
        gCpu.A6 = record(0);
        getObjectFrameBlock();
        return read16(gCpu.A3 + ScrollLayerField::kShownX);
    }
};

TEST_F(Slot30Test, WalkingJumpingAndTablesByRule) {
    // Forward speeds are negative because the tables are written for facing 0, where forward means
    // lower X; the walking test below sees the same numbers with the sign turned for facing 1.
    const u32 forward[3] = {fx(-3.4375), fx(-3.5625), fx(-3.5)};
    const u32 back[3] = {fx(2.4375), fx(2.5625), fx(2.5)};
    const u32 jumps[4][4] = {{0, fx(7.5), 0, fx(-0.3125)},
                             {0, fx(7.5), 0, fx(-0.3125)},
                             {fx(-3.5), fx(7.3125), fx(0.01953125), fx(-0.3125)},
                             {fx(4.0), fx(7.5625), fx(-0.01953125), fx(-0.3125)}};
    for (u32 table = 0; table < 3; ++table) {
        SCOPED_TRACE(table);
        // A walk table has 8 bytes for a slot, forward then back, and is 256 bytes long, room for
        // 32 slots. Slot 30 starts at byte 240 of each table. The jump tables below work alike
        // with 64 bytes for a slot, as four rows of four longs, and 2048 for a table.
        const u32 walk = PlayersData::kWalkSpeedTables + 256 * table + 8 * 30;
        EXPECT_EQ(read32(playersData(walk)), forward[table]);
        EXPECT_EQ(read32(playersData(walk + 4)), back[table]);
        for (u32 j = 0; j < 4; ++j)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(
                    read32(playersData(PlayersData::kJumpTables + 2048 * table + 64 * 30 + 16 * j + 4 * i)),
                    jumps[j][i])
                    << j << " " << i;
    }
    // The mask table holds longs, so entry 5 lies 20 bytes in; the first entry, the last and one
    // between are sampled.
    EXPECT_EQ(read32(chars3Data(D30::kHurryMask)), 1u);
    EXPECT_EQ(read32(chars3Data(D30::kHurryMask + 4 * 5)), 7u);
    EXPECT_EQ(read32(chars3Data(D30::kHurryMask + 4 * 31)), 0xFFFFu);
    // The first 16 entries repeat 0 to 3 and the last 16 repeat 4 to 6. Since 16 is not a multiple
    // of 3, pose 4 comes six times and poses 5 and 6 five times. The halves match the ranges the
    // win pose test expects alone and with a partner.
    const u8 poses[] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3,
                        4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4};
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(read8(chars3Data(D30::kPoseTable + i)), poses[i]) << i;
}

// Walking at level 0 facing 1 moves +3.4375 forwards and -2.4375 backwards a frame.
TEST_F(Slot30Test, WalkingMovesByTheSlotsSpeeds) {
    for (const auto& [word, dx] : {std::pair<u16, double>{1, 3.4375}, {2, -2.4375}}) {
        SCOPED_TRACE(word);
        pair(30, 0, 544, 736); // record 0 faces 1
        fight::InputTimeline timeline;
        // The direction is held for longer than the 30 frames run below, so the walk is not cut
        // short by a release.
        timeline.hold(1, 40, 0, word);
        const u32 before = rec32(0, S30::kPosX);
        u32 last = before, step = 0;
        ASSERT_EQ(run(timeline, 30,
                      [&] {
                          // Only the last frame's step is kept, so frames spent getting into the
                          // walk do not count. The unsigned difference wraps for a backward step
                          // and then equals fx of a negative number.
                          step = rec32(0, S30::kPosX) - last;
                          last = rec32(0, S30::kPosX);
                      }),
                  "");
        EXPECT_EQ(step, fx(dx));
    }
}

// Puts one move number at a time to the computer's hook and reads its answer from D0, where
// nonzero means yes. The rows sit on the limits: 48 gauge is enough for the leap strike, hover
// dive and joint strike, but at level 1 even 144 is refused. The joint rush is accepted with 144
// and refused with 143, and unlike the heal it does not ask for a ready partner.
TEST_F(Slot30Test, ComputerAnswersByLevelGaugeFightStateAndPartner) {
    const struct {
        u8 move;
        s8 level;
        u16 gauge, fightState;
        bool linked, ready, yes;
    } rows[] = {
        {kS30ArcLeap, 1, 0, 0, false, false, true},
        {0x06, 0, 144, 0, false, false, false},
        {kS30GaugeLeapStrike, 0, 48, 0, false, false, true},
        {kS30GaugeLeapStrike, 1, 144, 0, false, false, false},
        {kS30HoverDive, -1, 48, 0, false, false, true},
        {kS30HoverDive, 1, 144, 0, false, false, false},
        {kS30Heal, 0, 144, 0, false, false, false},
        {kS30Heal, 0, 144, 2, true, true, true},
        {kS30Heal, 0, 144, 6, true, true, false},
        {kS30Heal, 0, 144, 2, true, false, false},
        {kS30JointRush, 0, 144, 0, false, false, false},
        {kS30JointRush, 0, 144, 2, true, false, true},
        {kS30JointRush, 0, 143, 2, true, true, false},
        {kS30JointStrike, 0, 48, 0, false, false, false},
        {kS30JointStrike, 0, 48, 2, true, true, true},
        {kS30JointStrike, 1, 144, 2, true, true, false},
        {kS30Button15Move, 0, 0, 0, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("move " + std::to_string(r.move) + " fight state " + std::to_string(r.fightState));
        place(r.level);
        setRec16(0, S30::kGauge, r.gauge);
        setGlobal16(WorkRamGlobals::kFightState, r.fightState);
        if (r.linked) {
            link(true);
            // Read as a signed word this is -1, below zero vitality, which makes the partner count
            // as knocked out and not ready.
            if (!r.ready)
                setRec16(kPartner, S30::kVitality, 0xFFFF);
        }
        setRec8(0, S30::kSpecialMoveNumber, r.move);
        // A4 gets a known value because the hook must give the register back unchanged, also when
        // it went through the partner's record to answer.
        gCpu.A4 = 0x1234;
        runOn(0, &cpuHook30);
        EXPECT_EQ(gCpu.D0 != 0, r.yes);
        EXPECT_EQ(gCpu.A4, 0x1234u);
        // A yes for the heal or the strike has put the partner in its passive side, its request posted.
        if (r.yes && (r.move == kS30Heal || r.move == kS30JointStrike)) {
            EXPECT_EQ(rec8(kPartner, S30::kSpecialMoveNumber), r.move);
            EXPECT_EQ(rec8(kPartner, S30::kAiRequestHigh), r.move == kS30Heal ? 0x08 : 0x0A);
        }
    }
}

// Runs each bad jump twice. With assertions off it must count one fault and leave the phase as it
// was; with assertions on it must stop the process with the table's name in the message.
TEST_F(Slot30Test, AMoveNumberPastTheTableOrAStrayStepFailsOrIsCounted) {
    const struct {
        const char* what;
        Routine routine;
        u8 move, partnerPhase, phase;
        const char* table;
    } rows[] = {
        {"move 0x2C", &specialMoveDispatch30, 0x2C, 0, 0, "slot 30 moves"},
        {"computer 0x2C", &cpuHook30, 0x2C, 0, 0, "slot 30 computer"},
        {"rush steering 0x0C", &specialMoveDispatch30, kS30JointRush, 0x0C, 8, "slot 30 joint rush steering"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        place();
        link();
        inMove(0, r.move, r.phase, kGaugeClassState);
        setRec8(0, S30::kPartnerPhase, r.partnerPhase);
        setRec8(0, S30::kHandshake, 0);
        const u32 calls = addressSpaceFaults().calls;
        {
            // The switch lasts as long as this object, so the inner block ends it before the
            // checks and before the opposite switch is made.
            BadJumpAssertionsOff off;
            runOn(0, r.routine);
        }
        EXPECT_EQ(addressSpaceFaults().calls, calls + 1);
        EXPECT_EQ(phase(0), r.phase);
        clearAddressSpaceFaults();
        {
            const board::BadJumpAssertionsOn asserting;
            // The death check runs its statement in a child process, so the records and the fault
            // count here stay as they were.
            EXPECT_DEATH(runOn(0, r.routine), r.table);
        }
    }
}

// A move number without a move runs the gauge charge; a human's ends once the buttons are let go
// after 32 frames, a computer's runs its 128.
TEST_F(Slot30Test, TheGaugeChargeEndsByReleaseOrItsTime) {
    for (const bool cpu : {false, true}) {
        SCOPED_TRACE(cpu ? "computer" : "human");
        place();
        setRec8(0, S30::kCpuControlled, cpu ? 1 : 0);
        // Set up before the first step, because that step already makes the two objects counted
        // below.
        setupEffectPool();
        inMove(0, 0x14, 0);
        setRec16(0, S30::kGauge, 0);
        runOn(0, &specialMoveDispatch30);
        EXPECT_EQ(phase(0), 2);
        EXPECT_EQ(takeProps(2), 1u);
        EXPECT_EQ(takeProps(3), 1u);
        setRec8(0, S30::kHeldButtons, 0); // nothing held from the start
        u32 frames = 0;
        // The action byte leaves 0x0E when the move ends; 300 is well above the longer expected
        // run of 128 frames.
        while (rec8(0, S30::kAction) == 0x0E && frames < 300) {
            // Cleared before each step, so a cue left by the animation cannot take part in the
            // count.
            setRec8(0, S30::kFrameCue, 0);
            runOn(0, &specialMoveDispatch30);
            ++frames;
        }
        EXPECT_EQ(frames, cpu ? 128u : 33u);
        // Whole thirds only: 128 / 3 gives 42 and 33 / 3 gives 11, counted up from the gauge of 0
        // set above.
        EXPECT_EQ(rec16(0, S30::kGauge), cpu ? 42u : 11u); // one point every third frame
    }
}

// The first half enters through the counter's start and follows one slide leg to its end by count.
// The second half starts inside the slide with a full leg, so only the edge can end it on the
// first step.
TEST_F(Slot30Test, TheCounterAtStrength4SlidesLegsOf39AndTheBrakeEndsAtTheEdge) {
    place();
    runOn(0, &counterStart30);
    ASSERT_EQ(rec32(0, S30::kRoutine), 0x060E0002u);
    // Marks the animation as over, so that phase 6 hands on to the slide in the next step without
    // playing it through.
    setRec8(0, S30::kAnimationEnded, 0xFF);
    runOn(0, &specialMoveDispatch30);
    EXPECT_EQ(phase(0), 2);
    EXPECT_EQ(rec16(0, S30::kSlideLeg), 39);
    EXPECT_EQ(rec32(0, S30::kVelX), 0u - fx(7)); // facing 0
    u32 frames = 0;
    while (phase(0) == 2 && frames < 100) {
        // Done before every step: without it the animation could run on during the 40 frames and
        // change what the slide phase sees.
        freeze(0);
        runOn(0, &specialMoveDispatch30);
        ++frames;
    }
    EXPECT_EQ(frames, 40u); // 39 down past 0
    // Facing the edge it holds (facing = +0xAC - 1) the leg ends at once.
    place();
    inMove(0, kS30RepeatingSlide, 2);
    setRec16(0, S30::kSlideLeg, 39);
    setRec8(0, S30::kFacing, 0);
    setRec8(0, S30::kEdgeContact, 1);
    runOn(0, &specialMoveDispatch30);
    EXPECT_EQ(phase(0), 4);
    // The leg's end also changes the speed, from 7 to 3 a frame, still forwards for facing 0.
    EXPECT_EQ(rec32(0, S30::kVelX), 0u - fx(3));
}

TEST_F(Slot30Test, TheHealGivesVitalityAfterThePartnersSignalUntilItsCountEnds) {
    // The two starts separate the full gain from the limited one: 50 rises by 40 to 90, while 130
    // stops after 14 at 144.
    for (const s16 start : {s16{50}, s16{130}}) {
        SCOPED_TRACE(start);
        place();
        link();
        setupEffectPool();
        setGlobal16(WorkRamGlobals::kFightState, 2);
        inMove(0, kS30Heal, 0);
        // Called on the player, but it sets up the partner's passive side through the link, so
        // link() has to come first. Without it the heal would find no partner in the move.
        runOn(0, &startPartnerHealOnPartner);
        setRec16(0, S30::kVitality, static_cast<u16>(start));
        u32 frames = 0, counted = 0, effects = 0;
        s16 gained = 0;
        while (phase(0) != 4 && frames < 600) {
            const s16 before = static_cast<s16>(rec16(0, S30::kVitality));
            // Read before the step, because the step itself may raise the signal. A frame counts
            // as healing only if the signal stood when it began; in the others vitality must not
            // move.
            const bool signalled = rec8(0, S30::kHandshake) != 0;
            runOn(0, &partnerHealMove30);
            ++frames;
            if (signalled) {
                ++counted;
                gained = static_cast<s16>(gained + static_cast<s16>(rec16(0, S30::kVitality)) - before);
                effects += takeProps(4);
            } else {
                EXPECT_EQ(static_cast<s16>(rec16(0, S30::kVitality)), before);
            }
        }
        // The healing lasts 81 frames whether or not vitality reaches its limit, so the effects
        // are the same 13 for both starts.
        EXPECT_EQ(counted, 81u);
        EXPECT_EQ(gained, start == 50 ? 40 : 14); // never above 144
        EXPECT_EQ(effects, 13u);
        // 0xFF in the handshake tells the partner that the shared part is over.
        EXPECT_EQ(rec8(0, S30::kHandshake), 0xFF);
        // The partner was placed behind the player and leaves with animation 0x66.
        EXPECT_EQ(static_cast<s16>(rec16(kPartner, S30::kX)), static_cast<s16>(rec16(0, S30::kX) + 0x30));
        runOn(0, &partnerHealMove30);
        EXPECT_EQ(rec8(0, S30::kPartnerPhase), 0x0A);
    }
    // The partner leaving its move ends the loop at once.
    place();
    link();
    inMove(0, kS30Heal, 0);
    runOn(0, &startPartnerHealOnPartner);
    runOn(0, &partnerHealMove30);
    runOn(0, &partnerHealMove30);
    ASSERT_EQ(phase(0), 2);
    // Routine 2 is the free state, so the partner is no longer in the heal although the link still
    // stands.
    setRec32(kPartner, S30::kRoutine, 2);
    runOn(0, &partnerHealMove30);
    EXPECT_EQ(phase(0), 4);
    EXPECT_EQ(rec8(0, S30::kHandshake), 0xFF);
}

// The partner lands as far beyond the opponent as the player stands before it, at 2 * opponent -
// player: 2 * 700 - 600 = 800. If that spot plus or minus the margin leaves the screen, the
// partner keeps it and the player is moved by the overlap.
TEST_F(Slot30Test, PartnerCrossOverMirrorsThePartnerAndKeepsItOnScreen) {
    const struct {
        s16 player, opponent, margin;
        s16 partnerX, playerAfter;
    } rows[] = {
        {600, 700, 16, 800, 600}, // inside
        {600, 700, 40, 800, 592}, // 840 past the right edge 832: the player moves left by 8
        {760, 640, 30, 520, 760}, // 520 - 30 = 490 is on the screen
        {700, 560, 30, 420, 758}, // 390 is 58 left of the screen: the player moves right by 58
    };
    const s16 left = static_cast<s16>(screenLeft());
    // The rows' numbers hold only for this screen position, with edges at 448 and 832, so the test
    // stops here if it differs.
    ASSERT_EQ(left, 448);
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.player) + " " + std::to_string(r.opponent));
        place();
        link();
        setRec16(0, S30::kX, static_cast<u16>(r.player));
        setRec16(1, S30::kX, static_cast<u16>(r.opponent));
        setRec16(0, S30::kHalfWidth, static_cast<u16>(r.margin));
        setRec8(0, S30::kFacing, 1);
        // The ended animation together with partner phase 2 is what lets the cross-over happen in
        // this one call.
        setRec8(kPartner, S30::kAnimationEnded, 0xFF);
        setRec8(0, S30::kPartnerPhase, 2);
        // The routine expects the partner's record in A4; here it is called directly, so the test
        // has to load the register.
        gCpu.A4 = record(kPartner);
        runOn(0, &partnerCrossOver);
        EXPECT_EQ(static_cast<s16>(rec16(kPartner, S30::kX)), r.partnerX);
        EXPECT_EQ(static_cast<s16>(rec16(0, S30::kX)), r.playerAfter);
        // The player faces 1, and the partner, now on the opponent's far side, must face the other
        // way to look at it.
        EXPECT_EQ(rec8(kPartner, S30::kFacing), 0);
        EXPECT_EQ(rec8(0, S30::kPartnerPhase), 4);
        EXPECT_EQ(rec8(kPartner, S30::kProtection), 26);
    }
}

// The rush's leap: the player's animation end gives bit 0, the partner's bit 1; both leap in the
// frame the byte holds both, whichever came first.
TEST_F(Slot30Test, TheJointRushsSidesLeapInTheSameFrame) {
    for (const u32 playerLater : {0u, 4u}) {
        SCOPED_TRACE(playerLater);
        place();
        link();
        inMove(0, kS30JointRush, 0x0A, kGaugeClassState);
        setRec8(0, S30::kHandshake, 0);
        setRec8(0, S30::kPartnerPhase, 6);
        setRec32(0, S30::kFramePointer, animationStart(0, S30::kAnimationTable1, 0x63));
        // Only the player's timer differs between the cases, 2 or 6, so its animation ends four
        // frames later in the second while the partner's set-up stays the same.
        setRec8(0, S30::kFrameTimer, static_cast<u8>(2 + playerLater));
        setRec8(0, S30::kAnimationEnded, 0);
        setRec32(kPartner, S30::kFramePointer, animationStart(kPartner, S30::kAnimationTable1, 0x63));
        setRec8(kPartner, S30::kAnimationEnded, 0);
        int playerLeap = -1, partnerLeap = -1;
        for (int f = 0; f < 60 && (playerLeap < 0 || partnerLeap < 0); ++f) {
            runOn(0, &jointRushMove30);
            // Two separate checks, so that both leaps can be noted in the same frame; each keeps
            // the first frame in which its side is airborne.
            if (playerLeap < 0 && rec8(0, S30::kAirborne) == 1)
                playerLeap = f;
            if (partnerLeap < 0 && rec8(kPartner, S30::kAirborne) == 1)
                partnerLeap = f;
        }
        // Needed before the comparison: if neither side ever leapt, both would be -1 and would
        // compare equal.
        ASSERT_GE(playerLeap, 0);
        EXPECT_EQ(playerLeap, partnerLeap);
        EXPECT_EQ(rec8(0, S30::kHandshake), 0xFF);
        EXPECT_EQ(phase(0), 0x0C);
        EXPECT_EQ(rec8(0, S30::kPartnerPhase), 8);
    }
}

// Walks the active side from phase 6 into its flight, then feeds it a hit in every step until it
// falls back. The number of hits it takes depends on strength: 3, 6 and 10 for strengths 0, 2 and
// 4.
TEST_F(Slot30Test, TheJointStrikeFallsBackAfterItsHitsOrWhenASideLeaves) {
    for (const u8 strength : {u8{0}, u8{2}, u8{4}}) {
        SCOPED_TRACE(+strength);
        place();
        link();
        setRec8(0, S30::kStrength, strength);
        inMove(0, kS30JointStrike, 6, kGaugeClassState);
        setRec8(0, S30::kMoveTimer, 0);
        setRec8(0, S30::kPassiveFlag, 0xFF); // the steering aside
        runOn(0, &specialMoveDispatch30);
        ASSERT_EQ(phase(0), 8);
        // The partner must be in the gauge action too, or the flight would end for that reason and
        // not by its hits, as the last part of this test shows.
        inMove(kPartner, kS30JointStrike, 0x0E, kGaugeClassState);
        // Held 100 above the floor with no vertical speed or acceleration, so that landing cannot
        // end the flight before the hits do.
        setRec16(0, S30::kY, static_cast<u16>(rec16(0, S30::kFloorY) + 100));
        setRec32(0, S30::kVelY, 0);
        setRec32(0, S30::kAccelY, 0);
        u32 hits = 0;
        while (phase(0) == 8 && hits < 20) {
            // Set again before each step, so every pass through phase 8 sees a fresh hit.
            setRec8(0, S30::kAttackContact, 1);
            runOn(0, &specialMoveDispatch30);
            ++hits;
        }
        EXPECT_EQ(hits, strength == 0 ? 3u : strength == 2 ? 6u : 10u);
        EXPECT_EQ(phase(0), 0x0A);
        EXPECT_EQ(rec8(0, S30::kHandshake), 0xFF);
        // The passive side falls back too, twice as fast.
        runOn(kPartner, &specialMoveDispatch30);
        EXPECT_EQ(phase(kPartner), 0x0A);
        // Falling back is away from the opponent, which for facing 0 means higher X: 0 - 2 *
        // fx(-1) wraps to 0x00020000, +2 a frame.
        EXPECT_EQ(rec32(kPartner, S30::kVelX), 0u - 2u * fx(-1)); // facing 0
    }
    // The partner leaving the gauge action ends the active side's flight.
    place();
    link();
    inMove(0, kS30JointStrike, 8, kGaugeClassState);
    setRec8(0, S30::kPassiveFlag, 0xFF);
    setRec8(0, S30::kMoveTimer, 5);
    setRec16(0, S30::kY, static_cast<u16>(rec16(0, S30::kFloorY) + 100));
    // The partner goes back to the free state while the player is still in the air and has made no
    // hit in this case.
    setRec32(kPartner, S30::kRoutine, 2);
    runOn(0, &specialMoveDispatch30);
    EXPECT_EQ(phase(0), 0x0A);
}

TEST_F(Slot30Test, TheWinPoseWaitsForThePartnerOnlyWhenLinked) {
    const struct {
        const char* what;
        bool linked;
        s16 partnerVitality;
        // Alone, the three steps before the loop already pass the wait, so nothing is counted. A
        // living partner that never becomes ready holds the pose for 601 frames, and one with
        // vitality -1 for a single frame.
        u32 frames; // frames in the wait
    } rows[] = {{"alone", false, 0, 0}, {"partner", true, 100, 601}, {"partner knocked out", true, -1, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        place();
        if (r.linked) {
            link();
            setRec16(kPartner, S30::kVitality, static_cast<u16>(r.partnerVitality));
        }
        setGlobal8(WorkRamGlobals::kSlowMotionSteps, 0);
        setRec32(0, S30::kRoutine, 0x00000802);
        setRec8(0, S30::kPoseChoice, 2);
        for (int i = 0; i < 3; ++i)
            runOn(0, &winPoseDispatch30);
        u32 frames = 0;
        // The limit of 700 leaves room above the 601 frames expected, so a longer wait shows up as
        // a wrong count.
        while (rec8(0, S30::kAction) == 6 && frames < 700) {
            runOn(0, &winPoseDispatch30);
            ++frames;
        }
        EXPECT_EQ(rec8(0, S30::kAction), 8);
        EXPECT_EQ(frames, r.frames);
    }
    // A computer's win draws 0-3 alone, 4-6 with a partner.
    for (const bool linked : {false, true}) {
        for (u16 seed = 0; seed < 8; ++seed) {
            place();
            if (linked)
                link();
            // Eight different random states, from 7 to 0x777E. Only the range of the drawn pose is
            // checked, not which pose a state gives.
            write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(0x1111 * seed + 7));
            setRec32(0, S30::kRoutine, 0x04000802);
            // Replaces the action byte of the long just written, so the order of the two writes
            // matters.
            setRec8(0, S30::kAction, 4);
            setRec8(0, S30::kPoseChoice, 0);
            runOn(0, &winPoseDispatch30);
            const u8 pose = rec8(0, S30::kPoseNumber);
            EXPECT_TRUE(linked ? pose >= 4 && pose <= 6 : pose <= 3) << linked << " " << +pose;
        }
    }
}

TEST_F(Slot30Test, TheTauntGivesTheOpponentTheFixedBlockExceptSlot10) {
    for (const u8 slot : {u8{0}, u8{10}}) {
        SCOPED_TRACE(+slot);
        place();
        setupEffectPool();
        setRec8(1, S30::kCharacterSlot, slot);
        // Both fields are zeroed first, so that for slot 10 a remaining zero proves nothing was
        // written.
        setRec32(1, S30::kSavedA0, 0);
        setRec8(1, S30::kCharacterByte6A, 0);
        setRec32(0, S30::kRoutine, 0x02080802);
        setRec8(0, S30::kPoseNumber, 1);
        setRec8(0, S30::kFrameCue, 1);
        setRec8(0, S30::kMoveTimer, 60);
        // One step is enough: the cue of 1 is used up in it for either opponent, while the block's
        // address is handed over only if the opponent is not slot 10.
        runOn(0, &winPoseDispatch30);
        EXPECT_EQ(rec8(0, S30::kFrameCue), 0);
        EXPECT_EQ(rec32(1, S30::kSavedA0), slot == 10 ? 0u : chars3Data(D30::kTauntBlock));
        EXPECT_EQ(rec8(1, S30::kCharacterByte6A), slot == 10 ? 0 : 0x0E);
    }
}

// A direction (0x0001) and a button (0x0100) must both hurry the ascent. Untouched, the frame
// timer goes from 5 to 4; hurried, it is cut to 1, runs out in the same step and takes the next
// frame's time, so it does not read 4.
TEST_F(Slot30Test, AHumanHoldingAnythingHurriesTheHoverDivesAscent) {
    for (const u16 held : {u16{0}, u16{0x0001}, u16{0x0100}}) {
        SCOPED_TRACE(held);
        place();
        inMove(0, kS30HoverDive, 8, kGaugeClassState);
        setRec32(0, S30::kVelY, fx(7));
        setRec32(0, S30::kAccelY, fx(-0.34375));
        setRec16(0, S30::kPressedButtons, held);
        setRec8(0, S30::kFrameTimer, 5);
        runOn(0, &specialMoveDispatch30);
        // Timer 1 is stepped at once to the next frame; left alone it only counts down.
        EXPECT_EQ(rec8(0, S30::kFrameTimer) == 4, held == 0);
    }
}

// The ground throws from their first phase: the opponent held, hit and let go, the thrower free
// again; the air throw out of reach falls back down.
TEST_F(Slot30Test, TheThrowsReachTheirImpactAndGiveThePlayerBack) {
    for (const u8 group : {u8{0}, u8{2}}) {
        SCOPED_TRACE(+group);
        place();
        // Record 0 faces lower X, so 40 below its position puts the opponent in front and within
        // reach.
        setRec16(1, S30::kX, static_cast<u16>(rec16(0, S30::kX) - 40));
        setRec32(0, S30::kRoutine, 0x00000402);
        setRec8(0, S30::kStance, 0);
        setRec8(0, S30::kButtonGroup, group);
        chars2::ShownEffects shown;
        shown.start();
        bool held = false;
        // Only the low word is compared, since the phase and action bytes above it change during
        // the throw. The loop ends when the low word leaves 0x0402.
        for (int i = 0; i < 600 && (rec32(0, S30::kRoutine) & 0xFFFF) == 0x0402; ++i) {
            runOn(0, &throwDispatch30);
            // Remembers that a holding phase was passed at some point, 6 or 0x0E depending on the
            // throw; by the end of the loop the phase has moved on.
            held = held || phase(0) == 6 || phase(0) == 0x0E;
            // Observed after each step, because the hit shows only for part of the throw and would
            // be missed by a look at the end.
            shown.observe();
        }
        EXPECT_TRUE(held);
        EXPECT_TRUE(shown.opponentHit) << shown.describe();
        EXPECT_EQ(rec32(0, S30::kRoutine) & 0xFFFF, 2u) << "free again";
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
    // Out of reach in the air: the whiff falls back to the floor and the player is free.
    place();
    setRec16(1, S30::kX, static_cast<u16>(rec16(0, S30::kX) - 300));
    setRec32(0, S30::kRoutine, 0x00000402);
    // Stance 4 selects the air throw, where the ground throws above use 0. With no upward speed
    // and an acceleration of -0.5, the player can only come down from the 60 above the floor.
    setRec8(0, S30::kStance, 4);
    setRec8(0, S30::kAirborne, 1);
    setRec16(0, S30::kY, static_cast<u16>(rec16(0, S30::kFloorY) + 60));
    setRec32(0, S30::kVelY, 0);
    setRec32(0, S30::kAccelY, fx(-0.5));
    runOn(0, &throwDispatch30);
    EXPECT_EQ(phase(0), 2);
    for (int i = 0; i < 600 && (rec32(0, S30::kRoutine) & 0xFFFF) == 0x0402; ++i)
        runOn(0, &throwDispatch30);
    EXPECT_EQ(rec8(0, S30::kAirborne), 0);
}

TEST_F(Slot30Test, TheEntranceEndsAtOnceAloneAndHidesUntilTheCueWithAPartner) {
    place();
    setRec32(0, S30::kRoutine, 0x00000E02);
    runOn(0, &entranceDispatch30);
    EXPECT_EQ(rec8(0, S30::kAction), 6);
    // With a partner: hidden until the round's word A5+0x0C is 4, then at the partner's side on
    // its cue 2.
    place();
    link();
    setRec32(0, S30::kRoutine, 0x00000E02);
    setGlobal16(WorkRamGlobals::kRoundState, 0);
    runOn(0, &entranceDispatch30);
    EXPECT_EQ(rec8(0, S30::kAction), 2);
    EXPECT_EQ(rec8(0, S30::kDisplay), 0);
    // More steps with the round word still 0 must change nothing: the wait depends on that word
    // and not on time.
    for (int i = 0; i < 5; ++i)
        runOn(0, &entranceDispatch30);
    EXPECT_EQ(rec8(0, S30::kAction), 2);
    setGlobal16(WorkRamGlobals::kRoundState, 4);
    runOn(0, &entranceDispatch30);
    EXPECT_EQ(rec8(0, S30::kAction), 4);
    EXPECT_EQ(rec8(0, S30::kDisplay), 1);
    // The partner's cue is what releases the player from action 4, so it is set by hand here.
    // Facing is fixed as well because it decides the side: for facing 0 the player appears 0x20
    // lower, in front of the partner.
    setRec8(kPartner, S30::kFrameCue, 2);
    setRec8(0, S30::kFacing, 0);
    runOn(0, &entranceDispatch30);
    EXPECT_EQ(rec8(0, S30::kAction), 6);
    EXPECT_EQ(static_cast<s16>(rec16(0, S30::kX)), static_cast<s16>(rec16(kPartner, S30::kX) - 0x20));
}

// The partner rows from input, record 0 linked to record 2 (the link written as the set-up of a
// pair would): the joint strike with a ready partner
// (else not), the heal outside fight state 6, the charge also in it.
TEST_F(Slot30Test, ThePartnerRowsFromInputByFightStateAndReadiness) {
    constexpr u16 kFwd = 2, kDown = 4, kDownFwd = 6;
    // One word is one frame, with the button in the last direction's frame and two neutral frames
    // after it.
    const std::vector<u16> strike = {kDown, kDownFwd, kFwd, kDown, static_cast<u16>(kDownFwd | 0x0100), 0, 0};
    const struct {
        const char* what;
        u16 fightState;
        bool ready;
        std::vector<u16> words;
        // -2 means that neither the strike nor the heal may start while any other result is
        // accepted, -1 for no move included.
        int move;
        u8 partnerMove; // 0xFF: the partner left alone
    } rows[] = {
        {"joint strike", 0, true, strike, kS30JointStrike, kS30JointStrike},
        {"joint strike, partner knocked out", 0, false, strike, -2, 0xFF},
        {"heal", 2, true, {0x7000, 0, 0}, kS30Heal, kS30Heal},
        {"heal in fight state 6", 6, true, {0x7000, 0, 0}, -2, 0xFF},
        {"charge in fight state 6", 6, true, {0x0700, 0, 0}, kS30GaugeCharge, 0xFF},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        place();
        link();
        // A known value before the input: it is still 0xFF afterwards if the player's command did
        // not put the partner into a move.
        setRec8(kPartner, S30::kSpecialMoveNumber, 0xFF);
        // The fight states of four records fight with record 3 too.
        fight::PlayerRecordBuilder(3).slot(0).x(480).facing(1).opponent(0).build();
        setRec8(3, S30::kSideIndex, 3);
        if (!r.ready)
            setRec16(kPartner, S30::kVitality, 0xFFFF);
        setGlobal16(WorkRamGlobals::kFightState, r.fightState);
        const int move = playUntilMove(r.words);
        if (r.move >= 0)
            EXPECT_EQ(move, r.move);
        else
            EXPECT_TRUE(move != kS30JointStrike && move != kS30Heal) << move;
        // Shows that the command reached the partner as well: the strike and the heal give it the
        // same move number, while the charge and the refused rows leave it alone.
        EXPECT_EQ(rec8(kPartner, S30::kSpecialMoveNumber), r.partnerMove);
    }
}

} // namespace
} // namespace slot30_test
