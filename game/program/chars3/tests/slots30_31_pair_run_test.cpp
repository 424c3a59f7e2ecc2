#include "game/program/base/address_space.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/chars3/slot31_character.h"
#include "game/program/players/player_record.h"
#include "tests/support/effect_census.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// The linked pair on the battle frame: fight state 2, records 2 and 3 as slots 30 and 31, linked
// by their set-up hooks, against slot 0 in record 0.
namespace slots30_31_pair_run_test {
namespace {

using namespace board;
using F = PairField;

class PairRunTest : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
    }
    // Records 2 (slot 30) and 3 (slot 31) against record 0; record 1 sits out.
    static void placeTeam(bool cpu30, bool cpu31) {
        pair(0, 0, 544, 900);
        // Records 2 and 3 from nothing, so no row inherits the last one's state or gauge mode.
        for (u32 n = 2; n < 4; ++n)
            for (u32 i = 0; i < kPlayerRecordSize; i += 4)
                setRec32(n, i, 0);
        setRec8(1, F::kActive, 0);
        setGlobal16(WorkRamGlobals::kFightState, 2);
        fight::PlayerRecordBuilder(2).slot(kPairSlotA).x(736).facing(0).cpu(cpu30).opponent(0).build();
        fight::PlayerRecordBuilder(3).slot(kPairSlotB).x(800).facing(0).cpu(cpu31).opponent(0).build();
        for (u32 n = 2; n < 4; ++n) {
            setRec8(n, F::kSideIndex, static_cast<u8>(n));
            setRec8(n, F::kPowerLevel, 16);
        }
        setRec16(0, F::kOpponent, wordFromAddress(record(2)));
        runOn(2, &setupHook30);
        runOn(3, &setupHook31);
    }

    // The pair's gauge: record 3 takes record 2's as the gauge pass runs.
    static void setTeamGauge() {
        setRec16(2, F::kGauge, 144);
        setRec16(3, F::kGauge, 144);
    }

    // What a command of a human record of the pair shows, from its first input to both records
    // free again.
    struct HumanRun {
        int move = -1;
        u32 state = 0; // the state long, its fight-state nibble masked off
        u8 strength = 0;
        bool ended = false;         // both records free within 600 frames of the start
        bool partnerInMove = false; // the partner was taken into a move of the pair
        bool bothLeapt = false;     // both left the floor in one frame with the handshake 0xFF
        bool aiPosted =
            false; // the partner's AI request words 0x0202 as it was taken in, the request's high byte
        u8 aiRequest = 0;
        s16 vitalityGain = 0; // the record's own
        s16 vitalityMost = 0;
        bool opponentHit = false;
        bool crossed = false;  // the steering set the partner at the player's mirror across record 0
        bool bothFell = false; // both in the joint strike's fall back (sub-state 0x0A) in one frame
        std::set<u8> effects;  // the effect types that showed
    };
    static int commandMoveOf(u32 n) {
        const u8 action = rec8(n, F::kAction);
        return rec8(n, F::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(n, F::kSpecialMoveNumber)
                                                                            : -1;
    }
    static bool free(u32 n) { return (rec32(n, F::kRoutine) & kMaskedStateLong) == 0x000002; }
    // The player pass latches input words into records 0 and 1 only; a record of a pair's second
    // side gets its words here as that pass hands them on (the history rotated, the word decoded
    // by the record's own input step).
    static void latchInput(u32 n, u16 word) {
        setRec16(n, F::kInputLast3, rec16(n, F::kInputLast2));
        setRec16(n, F::kInputLast2, rec16(n, F::kInputLast1));
        setRec16(n, F::kInputLast1, rec16(n, F::kDirectionInput));
        setRec16(n, F::kInputWordPrevious, rec16(n, F::kInputWord));
        setRec16(n, F::kRawInput, word);
        setRec16(n, F::kDirectionInput, static_cast<u16>(word & 0xF70F));
        setRec16(n, F::kInputWord, static_cast<u16>(word & 0xF70F));
    }
    // A computer partner between two plans of its script: it stands (its wait activity) for
    // `frames` frames, then goes on with its script. Its script's own plans would have it walk or
    // attack, and a partner joins a pair move only from its standing frames.
    static void partnerStandsBy(u32 n, u16 frames = 600) {
        setRec8(n, F::kAiActivityRunning, 2);
        setRec16(n, F::kAiActivityPhase, 0);
        setRec16(n, F::kAiTimer, frames);
    }
    // Battle frames until the computer partner `n` has its script and is free, then it stands by.
    static void settlePartner(u32 n) {
        for (u32 i = 0; i < 600 && !(rec8(n, F::kAiScriptLoaded) != 0 && free(n)); ++i)
            ASSERT_EQ(fight::battleFrame(), "");
        ASSERT_TRUE(free(n));
        partnerStandsBy(n);
    }
    // Record `n` plays `words` from input, one a frame, again until a move starts, then nothing;
    // record 0 stands idle. `withPartner`: the words wait while the partner is in a move of its
    // own, which keeps it from being ready; a computer partner then stands by.
    static HumanRun humanCommand(u32 n, const std::vector<u16>& words, bool withPartner = false) {
        const u32 partner = n == 2 ? 3 : 2;
        HumanRun out;
        const s16 vitalityStart = static_cast<s16>(rec16(n, F::kVitality));
        const s16 opponentStart = static_cast<s16>(rec16(0, F::kVitality));
        out.vitalityMost = vitalityStart;
        u32 started = 0, given = 0;
        for (u32 frame = 1; frame <= 1200; ++frame) {
            const bool floor = rec8(n, F::kAirborne) == 0 && rec8(partner, F::kAirborne) == 0;
            const u8 steering = rec8(n, F::kPartnerPhase);
            setRec16(0, F::kRawInput, 0);
            // A pair move's words wait while the partner is in a move of its own.
            const bool cpuPartner = withPartner && rec8(partner, F::kCpuControlled) != 0;
            const bool play = out.move < 0 && (!withPartner || free(partner)) &&
                              (!cpuPartner || rec8(partner, F::kAiScriptLoaded) != 0);
            if (play && given == 0 && cpuPartner)
                partnerStandsBy(partner);
            latchInput(n, play ? words[given++ % words.size()] : 0);
            EXPECT_EQ(fight::battleFrame(), "") << "frame " << frame;
            if (out.move < 0) {
                if ((out.move = commandMoveOf(n)) < 0)
                    continue;
                started = frame;
                out.state = rec32(n, F::kRoutine) & 0x00FFFF0Fu;
                out.strength = rec8(n, F::kStrength);
            }
            const u8 partnerAction = rec8(partner, F::kAction);
            const bool partnerInMove = (partnerAction == 0x0E || partnerAction == 0x10) &&
                                       (rec8(partner, F::kSpecialMoveNumber) == kPairHeal ||
                                        rec8(partner, F::kSpecialMoveNumber) == kPairJointRush ||
                                        rec8(partner, F::kSpecialMoveNumber) == kPairJointStrike);
            // A computer's own script marks +0x200 too: the request shows the frame the partner is
            // taken in.
            if (partnerInMove && !out.partnerInMove && rec16(partner, F::kAiRequestMark) == 0x0202) {
                out.aiPosted = true;
                out.aiRequest = rec8(partner, F::kAiRequestHigh);
            }
            out.partnerInMove |= partnerInMove;
            for (const EffectCensusEntry& e : effectCensus())
                out.effects.insert(e.type);
            if (rec8(n, F::kSpecialMoveNumber) == kPairJointRush && steering == 2 &&
                rec8(n, F::kPartnerPhase) == 4)
                out.crossed = static_cast<s16>(rec16(partner, F::kX)) ==
                              2 * static_cast<s16>(rec16(0, F::kX)) - static_cast<s16>(rec16(n, F::kX));
            if (floor && rec8(n, F::kAirborne) != 0 && rec8(partner, F::kAirborne) != 0)
                out.bothLeapt |= rec8(n, F::kHandshake) == 0xFF;
            out.bothFell |= rec8(n, F::kSpecialMoveNumber) == kPairJointStrike &&
                            rec8(n, F::kSubState) == 0x0A && rec8(partner, F::kSubState) == 0x0A;
            const s16 vitality = static_cast<s16>(rec16(n, F::kVitality));
            out.vitalityGain = std::max<s16>(out.vitalityGain, static_cast<s16>(vitality - vitalityStart));
            out.vitalityMost = std::max(out.vitalityMost, vitality);
            out.opponentHit |= static_cast<s16>(rec16(0, F::kVitality)) < opponentStart;
            if (free(n) && free(partner)) {
                out.ended = frame - started < 600;
                break;
            }
        }
        return out;
    }
};

// Raw directions of a record facing 0, and the buttons by strength.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownBack = 5, kDownFwd = 6;
const std::vector<std::pair<u16, u8>> kLight = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
                                      kHeavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}};
std::vector<u16> motion(std::vector<u16> directions, u16 button) {
    directions.back() = static_cast<u16>(directions.back() | button);
    directions.insert(directions.end(), {0, 0});
    return directions;
}

TEST_F(PairRunTest, TheSetUpHooksLinkTheTwoRecordsBothWays) {
    placeTeam(false, false);
    EXPECT_EQ(rec16(2, F::kPartnerLink), wordFromAddress(record(3)));
    EXPECT_EQ(rec16(3, F::kPartnerLink), wordFromAddress(record(2)));
}

// The computer plays slot 30 linked for 14,400 frames: every move ends within 600 frames, the
// joint rush among them, and no fault is counted.
TEST_F(PairRunTest, TheComputerPlaysSlot30LinkedWithEveryMoveEnding) {
    placeTeam(true, false);
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x3031);
    std::set<u8> ran;
    u32 inMove = 0, longest = 0;
    for (u32 frame = 0; frame < 14400; ++frame) {
        for (const u32 n : {0u, 2u, 3u})
            if (static_cast<s16>(rec16(n, F::kVitality)) < 60)
                setRec16(n, F::kVitality, 144);
        setRec16(0, F::kRawInput, 0);
        ASSERT_EQ(fight::battleFrame(), "") << "frame " << frame;
        // The gauge mode the pair activation turns on would drain the kept gauge.
        if (rec8(2, F::kSpecialMoveNumber) != kS30PairActivation) {
            setRec8(2, F::kGaugeModeActive, 0);
            setRec16(2, F::kGaugeDrainTimer, 0);
        }
        setRec16(2, F::kGauge, 144);
        setRec8(2, F::kSetupPermission, 1);
        const u8 action = rec8(2, F::kAction);
        if (action == 0x0E || action == 0x10) {
            ran.insert(rec8(2, F::kSpecialMoveNumber));
            longest = std::max(longest, ++inMove);
        } else {
            inMove = 0;
        }
    }
    EXPECT_LT(longest, 600u);
    EXPECT_TRUE(ran.count(kS30JointRush) != 0) << [&] {
        std::string s;
        for (const u8 m : ran)
            s += std::to_string(m) + " ";
        return s + "state " + std::to_string(rec32(2, F::kRoutine));
    }();
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    EXPECT_EQ(addressSpaceFaults().writes, 0u);
}

// Slot 31's side: records 3 (slot 31) runs; a frame cap, the states both records show.
struct Slot31Run {
    bool partnerPassive = false; // record 2 entered the move's passive phase
    bool bothLeapt = false;      // both became airborne in one frame, the handshake 0xFF
    bool crossed = false;        // the partner stood at the mirror of record 3 across record 0
    bool aiPosted = false;
    bool ended = false; // both out of the move within 600 frames
};

// The computer plays slot 31 linked for 14,400 frames against an idle opponent, its partner an idle
// human: every move ends within 600 frames, the joint rush and the joint strike among them.
TEST_F(PairRunTest, TheComputerPlaysSlot31LinkedWithEveryMoveEnding) {
    placeTeam(false, true);
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x3130);
    std::set<u8> ran;
    u32 inMove = 0, longest = 0;
    for (u32 frame = 0; frame < 14400; ++frame) {
        for (const u32 n : {0u, 2u, 3u})
            if (static_cast<s16>(rec16(n, F::kVitality)) < 60)
                setRec16(n, F::kVitality, 144);
        setRec16(0, F::kRawInput, 0);
        setRec16(2, F::kRawInput, 0);
        ASSERT_EQ(fight::battleFrame(), "") << "frame " << frame;
        if (rec8(3, F::kSpecialMoveNumber) != kS31PairActivation) {
            setRec8(3, F::kGaugeModeActive, 0);
            setRec16(3, F::kGaugeDrainTimer, 0);
        }
        setRec16(3, F::kGauge, 144);
        setRec8(3, F::kSetupPermission, 1);
        const u8 action = rec8(3, F::kAction);
        if (rec8(3, F::kMode) == 0 && (action == 0x0E || action == 0x10)) {
            ran.insert(rec8(3, F::kSpecialMoveNumber));
            longest = std::max(longest, ++inMove);
        } else {
            inMove = 0;
        }
    }
    EXPECT_LT(longest, 600u);
    for (const u8 move : {kS31JointRush, kS31JointStrike, kS31PartnerHeal})
        EXPECT_TRUE(ran.count(move) != 0) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    EXPECT_EQ(addressSpaceFaults().writes, 0u);
}

// Slot 31's joint rush on the battle frame: the dash's hit calls the computer partner in with its
// AI request, steers it across the opponent, both leap in one frame, and both end free.
TEST_F(PairRunTest, Slot31sJointRushCallsStepsAndLeapsWithThePartner) {
    placeTeam(true, false);
    settlePartner(2);
    setRec16(0, F::kX, static_cast<u16>(rec16(3, F::kX) - 40));
    setRec16(3, F::kGauge, 144);
    setRec32(3, F::kRoutine, kGaugeClassState);
    setRec8(3, F::kSpecialMoveNumber, kS31JointRush);
    setRec8(3, F::kStrength, 4);
    Slot31Run out;
    u32 frame = 0;
    for (; frame < 600; ++frame) {
        const u8 airborne3 = rec8(3, F::kAirborne), airborne2 = rec8(2, F::kAirborne);
        const u8 steering = rec8(3, F::kPartnerPhase);
        setRec16(0, F::kRawInput, 0);
        ASSERT_EQ(fight::battleFrame(), "") << "frame " << frame;
        const bool in3 = (rec32(3, F::kRoutine) & kMaskedStateLong) == kGaugeClassState &&
                         rec8(3, F::kSpecialMoveNumber) == kS31JointRush;
        if (rec32(2, F::kRoutine) == 0x10100002 && !out.partnerPassive) {
            out.partnerPassive = true;
            out.aiPosted = rec16(2, F::kAiRequestMark) == 0x0202 && rec8(2, F::kAiRequestHigh) == 0x0A;
        }
        if (steering == 2 && rec8(3, F::kPartnerPhase) == 4)
            out.crossed = static_cast<s16>(rec16(2, F::kX)) ==
                          2 * static_cast<s16>(rec16(0, F::kX)) - static_cast<s16>(rec16(3, F::kX));
        if (airborne3 == 0 && airborne2 == 0 && rec8(3, F::kAirborne) != 0 && rec8(2, F::kAirborne) != 0)
            out.bothLeapt = rec8(3, F::kHandshake) == 0xFF;
        if (!in3 && (rec32(2, F::kRoutine) & kMaskedStateLong) != kGaugeClassState) {
            out.ended = true;
            break;
        }
    }
    EXPECT_TRUE(out.partnerPassive);
    EXPECT_TRUE(out.aiPosted);
    EXPECT_TRUE(out.crossed);
    EXPECT_TRUE(out.bothLeapt);
    EXPECT_TRUE(out.ended) << "frame " << frame;
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// Slot 31's joint strike from the computer's answer: the partner waits as the passive side, both
// fall back and end free.
TEST_F(PairRunTest, Slot31sJointStrikeTakesThePartnerAlongAndBothEnd) {
    placeTeam(true, false);
    setRec16(0, F::kX, static_cast<u16>(rec16(3, F::kX) - 60));
    setRec16(3, F::kGauge, 144);
    setRec8(3, F::kSpecialMoveNumber, kS31JointStrike);
    runOn(3, &cpuHook31);
    ASSERT_NE(gCpu.D0, 0u);
    EXPECT_EQ(rec32(2, F::kRoutine), 0x0E100002u);
    EXPECT_EQ(rec16(2, F::kAiRequestMark), 0x0202);
    setRec32(3, F::kRoutine, kGaugeClassState);
    bool steered = false, bothFell = false;
    u32 frame = 0;
    for (; frame < 600; ++frame) {
        setRec16(0, F::kRawInput, 0);
        ASSERT_EQ(fight::battleFrame(), "") << "frame " << frame;
        steered |= rec8(3, F::kPartnerPhase) >= 8;
        bothFell |= rec8(3, F::kSubState) == 0x0A && rec8(2, F::kSubState) == 0x0A;
        const bool in3 = (rec32(3, F::kRoutine) & kMaskedStateLong) == kGaugeClassState;
        const bool in2 = (rec32(2, F::kRoutine) & kMaskedStateLong) == kGaugeClassState;
        if (!in3 && !in2)
            break;
    }
    EXPECT_TRUE(steered) << "the partner followed the launch";
    EXPECT_TRUE(bothFell);
    EXPECT_LT(frame, 600u);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// Slot 30 as the human of the linked pair, its partner the computer: every solo command at each
// strength starts its move from input and both records end free.
TEST_F(PairRunTest, Slot30sSoloCommandsFromInputWithTheComputerPartner) {
    const struct {
        const char* name;
        std::vector<u16> directions;
        std::vector<std::pair<u16, u8>> presses;
        u8 move;
        u32 state;
    } rows[] = {
        {"rising dash punch", {kFwd, kDown, kDownFwd}, kHeavy, kS30RisingDashPunch, 0x000E0002},
        {"arc leap", {kFwd, kDownFwd, kDown, kDownBack, kBack}, kLight, kS30ArcLeap, 0x000E0002},
        {"forward leap", {kDown, kDownFwd, kFwd}, kHeavy, kS30ForwardLeap, 0x000E0002},
        {"gauge leap strike",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd},
         kHeavy,
         kS30GaugeLeapStrike,
         0x00100002},
        {"hover dive", {kDown, kDownBack, kBack, kDown, kDownBack}, kHeavy, kS30HoverDive, 0x00100002},
    };
    for (const auto& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            placeTeam(false, true);
            setRec16(0, F::kX, static_cast<u16>(rec16(2, F::kX) - 160));
            setRec16(2, F::kGauge, 144);
            const HumanRun run = humanCommand(2, motion(r.directions, button));
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            if (r.state == 0x000E0002) {
                EXPECT_EQ(run.strength, strength);
            }
            EXPECT_TRUE(run.ended);
        }
    }
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    EXPECT_EQ(addressSpaceFaults().writes, 0u);
}

// The pair's moves from slot 30's input: the heal takes the computer partner in and gives slot 30
// vitality, never above 144; the joint rush posts the partner's AI request, leaps with it in one
// frame and both end free; the joint strike takes the partner along.
TEST_F(PairRunTest, Slot30sPairMovesFromInputTakeTheComputerPartnerAlong) {
    // The operator's switches as the game starts with them (the joint rows ask setting 2's bit 3).
    const auto placeWithSwitches = [] {
        placeTeam(false, true);
        write8(settingSwitchByteAddress(2), kSettingSwitchDefaults[2]);
    };
    placeWithSwitches();
    setRec16(2, F::kVitality, 100);
    const HumanRun heal = humanCommand(2, {0x7000, 0, 0}, true);
    ASSERT_EQ(heal.move, kS30Heal);
    EXPECT_TRUE(heal.partnerInMove);
    EXPECT_GT(heal.vitalityGain, 0);
    EXPECT_LE(heal.vitalityMost, 144);
    EXPECT_TRUE(heal.effects.count(57) != 0) << "the heal's effects";
    EXPECT_TRUE(heal.ended);

    placeWithSwitches();
    setRec16(0, F::kX, static_cast<u16>(rec16(2, F::kX) - 40));
    setRec16(2, F::kGauge, 144);
    const HumanRun rush = humanCommand(2, {0x0100, 0, 0x0100, 0, kFwd, 0, 0x1000, 0, 0x0400, 0, 0}, true);
    ASSERT_EQ(rush.move, kS30JointRush);
    EXPECT_EQ(rush.state, kGaugeClassState);
    EXPECT_EQ(rush.strength, 4);
    EXPECT_TRUE(rush.partnerInMove);
    EXPECT_TRUE(rush.aiPosted);
    EXPECT_EQ(rush.aiRequest, kAiRequestJoin >> 8);
    EXPECT_TRUE(rush.bothLeapt);
    EXPECT_TRUE(rush.crossed);
    EXPECT_TRUE(rush.ended);

    for (const auto& [button, strength] : kLight) {
        SCOPED_TRACE("joint strike with " + std::to_string(button));
        placeWithSwitches();
        setRec16(0, F::kX, static_cast<u16>(rec16(2, F::kX) - 60));
        setRec16(2, F::kGauge, 144);
        const HumanRun strike =
            humanCommand(2, motion({kDown, kDownFwd, kFwd, kDown, kDownFwd}, button), true);
        ASSERT_EQ(strike.move, kS30JointStrike);
        EXPECT_EQ(strike.state, kGaugeClassState);
        EXPECT_TRUE(strike.partnerInMove);
        EXPECT_TRUE(strike.aiPosted);
        EXPECT_EQ(strike.aiRequest, kAiRequestJoin >> 8);
        EXPECT_TRUE(strike.bothFell);
        EXPECT_TRUE(strike.ended);
    }
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    EXPECT_EQ(addressSpaceFaults().writes, 0u);
}

// Slot 31 as the human of the linked pair, its partner the computer: every solo command at each
// strength starts its move from input and both records end free. Slot 30 stands behind slot 31.
TEST_F(PairRunTest, Slot31sSoloCommandsFromInputWithTheComputerPartner) {
    constexpr u16 kUp = 8;
    const std::vector<std::pair<u16, u8>> kLightByLevel = {{0x0100, 0xFF}, {0x0400, 0xFF}},
                                          kHeavyByLevel = {{0x1000, 0xFF}, {0x4000, 0xFF}};
    // `held` for 64 frames, then the motion.
    const auto charged = [](u16 held, std::vector<u16> then, u16 button) {
        std::vector<u16> words(64, held);
        const std::vector<u16> rest = motion(std::move(then), button);
        words.insert(words.end(), rest.begin(), rest.end());
        return words;
    };
    const struct {
        const char* name;
        std::vector<u16> directions; // the last one with the button
        u16 chargeHeld;              // 0: a motion without a charge
        std::vector<std::pair<u16, u8>> presses;
        u8 move;
        u32 state;
        s16 distance; // to the opponent
    } rows[] = {
        {"lifting throw",
         {kFwd, kDownFwd, kDown, kDownBack, kBack, kUp},
         0,
         kLight,
         kS31LiftingThrow,
         kSpecialClassState,
         40},
        {"jumping grab",
         {kDownBack, kDown, kDownFwd, kUp | kFwd},
         0,
         kLight,
         kS31JumpingGrab,
         kSpecialClassState,
         160},
        {"repeating slide", {kDown, kDownFwd, kFwd}, 0, kHeavy, kS31RepeatingSlide, kSpecialClassState, 160},
        {"projectile", {kFwd, kBack, kFwd}, kBack, kLightByLevel, kS31GaugeProjectile, kGaugeClassState, 200},
        {"gauge leap strike",
         {kDownFwd, kDownBack, kUp},
         kDownBack,
         kHeavyByLevel,
         kS31GaugeLeapStrike,
         kGaugeClassState,
         160},
        {"rising dash punch", {kUp}, kDown, kHeavy, kS31RisingDashPunch, kSpecialClassState, 160},
        {"flying strike", {kFwd}, kBack, kHeavy, kS31FlyingStrike, kSpecialClassState, 200},
    };
    for (const auto& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            placeTeam(true, false);
            setRec16(2, F::kX, static_cast<u16>(rec16(3, F::kX) + 64));
            setRec16(0, F::kX, static_cast<u16>(rec16(3, F::kX) - r.distance));
            setTeamGauge();
            const HumanRun run =
                humanCommand(3, r.chargeHeld != 0 ? charged(r.chargeHeld, r.directions, button)
                                                  : motion(r.directions, button));
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            if (strength != 0xFF) {
                EXPECT_EQ(run.strength, strength);
            }
            EXPECT_TRUE(run.ended);
        }
    }
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    EXPECT_EQ(addressSpaceFaults().writes, 0u);
}

// The pair's moves from slot 31's input: the heal gives slot 31 vitality alone, never above 144,
// and leaves the computer partner to itself; the joint rush's hit posts the partner's AI request,
// steers it to slot 31's mirror across the opponent, both leap in one frame and both end free; the
// joint strike at each strength takes the partner along with its AI request and both fall back.
TEST_F(PairRunTest, Slot31sPairMovesFromInputTakeTheComputerPartnerAlong) {
    const auto placeWithSwitches = [] {
        placeTeam(true, false);
        write8(settingSwitchByteAddress(2), kSettingSwitchDefaults[2]);
    };
    constexpr u8 kJoin = kAiRequestJoin >> 8;
    placeWithSwitches();
    setRec16(3, F::kVitality, 100);
    const HumanRun heal = humanCommand(3, {0x7000, 0, 0}, true);
    ASSERT_EQ(heal.move, kS31PartnerHeal);
    EXPECT_EQ(heal.state, kSpecialClassState);
    EXPECT_FALSE(heal.partnerInMove) << "slot 31 heals alone";
    EXPECT_FALSE(heal.aiPosted);
    EXPECT_GT(heal.vitalityGain, 0);
    EXPECT_LE(heal.vitalityMost, 144);
    EXPECT_TRUE(heal.effects.count(57) != 0) << "the heal's effects";
    EXPECT_TRUE(heal.ended);

    placeWithSwitches();
    setRec16(0, F::kX, static_cast<u16>(rec16(3, F::kX) - 40));
    setTeamGauge();
    const HumanRun rush = humanCommand(3, {0x0100, 0, 0x0100, 0, kFwd, 0, 0x1000, 0, 0x0400, 0, 0}, true);
    ASSERT_EQ(rush.move, kS31JointRush);
    EXPECT_EQ(rush.state, kGaugeClassState);
    EXPECT_EQ(rush.strength, 4);
    EXPECT_TRUE(rush.partnerInMove);
    EXPECT_TRUE(rush.aiPosted);
    EXPECT_EQ(rush.aiRequest, kJoin);
    EXPECT_TRUE(rush.bothLeapt);
    EXPECT_TRUE(rush.crossed);
    EXPECT_TRUE(rush.ended);

    for (const auto& [button, strength] : kLight) {
        SCOPED_TRACE("joint strike with " + std::to_string(button));
        placeWithSwitches();
        setRec16(0, F::kX, static_cast<u16>(rec16(3, F::kX) - 60));
        setTeamGauge();
        const HumanRun strike =
            humanCommand(3, motion({kDown, kDownFwd, kFwd, kDown, kDownFwd}, button), true);
        ASSERT_EQ(strike.move, kS31JointStrike);
        EXPECT_EQ(strike.state, kGaugeClassState);
        EXPECT_TRUE(strike.partnerInMove);
        EXPECT_TRUE(strike.aiPosted);
        EXPECT_EQ(strike.aiRequest, kJoin);
        EXPECT_TRUE(strike.bothFell);
        EXPECT_TRUE(strike.ended);
    }
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    EXPECT_EQ(addressSpaceFaults().writes, 0u);
}

// Slot 30's ground throws on the battle frame in the linked pair, by the punch and the kick group
// the core hands them: each holds record 0, reaches its impact and gives slot 30 back.
TEST_F(PairRunTest, Slot30sThrowsReachTheirImpactInThePair) {
    for (const u8 group : {u8{0}, u8{2}}) {
        SCOPED_TRACE(+group);
        placeTeam(false, true);
        setRec16(0, F::kX, static_cast<u16>(rec16(2, F::kX) - 40));
        const s16 vitality = static_cast<s16>(rec16(0, F::kVitality));
        setRec32(2, F::kRoutine, 0x00000402);
        setRec8(2, Slot30Field::kStance, 0);
        setRec8(2, Slot30Field::kButtonGroup, group);
        bool hit = false;
        u32 frame = 0;
        for (; frame < 600 && (rec32(2, F::kRoutine) & 0xFFFF) == 0x0402; ++frame) {
            setRec16(0, F::kRawInput, 0);
            latchInput(2, 0);
            ASSERT_EQ(fight::battleFrame(), "") << "frame " << frame;
            hit |= static_cast<s16>(rec16(0, F::kVitality)) < vitality;
        }
        EXPECT_TRUE(hit) << "the impact";
        EXPECT_LT(frame, 600u);
        EXPECT_EQ(rec32(2, F::kRoutine) & 0xFFFF, 2u) << "free again";
    }
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// Both entrances with the partner linked play in the intro, while the fight is not yet on: both
// stay hidden until the round's word A5+0x0C is 4; then slot 31 drops in and slot 30 joins it at
// its side on its signal, and both stand.
TEST_F(PairRunTest, BothEntrancesWithThePartnerHideUntilTheCueAndJoin) {
    placeTeam(false, false);
    const BoardAddress inactive = workRamGlobal(WorkRamGlobals::kFightInactive);
    write8(inactive, 1);
    setGlobal16(WorkRamGlobals::kRoundState, 0);
    for (const u32 n : {2u, 3u}) {
        setRec32(n, F::kRoutine, 0x00000E02);
        setRec8(n, F::kAction, 0);
    }
    for (int frame = 0; frame < 30; ++frame) {
        setRec16(0, F::kRawInput, 0);
        ASSERT_EQ(fight::battleFrame(), "") << "frame " << frame;
        for (const u32 n : {2u, 3u}) {
            EXPECT_EQ(rec32(n, F::kRoutine) & 0xFFFF, 0x0E02u) << n << " frame " << frame;
            EXPECT_EQ(rec8(n, F::kOnScreen), 0) << n << " frame " << frame;
        }
    }
    setGlobal16(WorkRamGlobals::kRoundState, 4);
    bool shown31 = false, joined = false;
    u32 frame = 0;
    for (; frame < 600 && !(free(2) && free(3)); ++frame) {
        const u8 action30 = rec8(2, F::kAction);
        setRec16(0, F::kRawInput, 0);
        ASSERT_EQ(fight::battleFrame(), "") << "frame " << frame;
        shown31 |= rec8(3, F::kOnScreen) != 0;
        // The frame slot 30 leaves its wait for the signal it stands 32 pixels in front of slot 31.
        if (action30 == 4 && rec8(2, F::kAction) != 4)
            joined = static_cast<s16>(rec16(2, F::kX)) == static_cast<s16>(rec16(3, F::kX) - 0x20) &&
                     rec16(2, F::kY) == rec16(3, F::kY);
    }
    EXPECT_TRUE(shown31);
    EXPECT_TRUE(joined) << "slot 30 at slot 31's side";
    EXPECT_TRUE(free(2) && free(3)) << "both stand within 600 frames";
    EXPECT_EQ(rec8(2, F::kOnScreen), 1);
    EXPECT_EQ(rec8(3, F::kOnScreen), 1);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    write8(inactive, 0);
}

// The win poses of both with a partner linked reach both done bits.
TEST_F(PairRunTest, BothWinPosesWithThePartnerReachBothDoneBits) {
    placeTeam(false, false);
    for (const u32 n : {2u, 3u}) {
        setRec32(n, F::kRoutine, 0x00000802);
        setRec8(n, F::kByte2C4, 0);
    }
    setRec16(0, F::kVitality, 0xFFFF);
    write8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask), 0);
    // Frames each spends in its wait for the partner, and the pose it leaves the wait with: slot
    // 30 hands its pose to the waiting partner.
    u32 waited[4] = {}, pose[4] = {};
    u32 frame = 0;
    for (; frame < 1200 && (read8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask)) & 0x0C) != 0x0C; ++frame) {
        ASSERT_EQ(fight::battleFrame(), "") << "frame " << frame;
        for (const u32 n : {2u, 3u})
            if ((rec32(n, F::kRoutine) & 0xFFFF) == 0x0802) {
                waited[n] += rec8(n, F::kAction) == 6;
                pose[n] = rec8(n, F::kMoveLong84);
            }
    }
    EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask)) & 0x0C, 0x0C);
    for (const u32 n : {2u, 3u}) {
        EXPECT_GT(waited[n], 0u) << n << " waits for its partner";
        EXPECT_LE(waited[n], 601u) << n;
        EXPECT_GE(pose[n], 4u) << n << ": with a partner the pose is 4 to 6";
        EXPECT_LE(pose[n], 6u) << n;
    }
    EXPECT_EQ(pose[3], pose[2]) << "the partner takes slot 30's pose";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

} // namespace
} // namespace slots30_31_pair_run_test
