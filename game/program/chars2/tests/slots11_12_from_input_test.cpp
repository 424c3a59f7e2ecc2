/*
 * Plays controller input into player record 0 and checks which move starts, how it ends and which
 * projectiles and effects appear on the way. The chain tests hand a table of commands to one
 * shared loop, which sets the fighters up afresh for each gauge level, plays the words and
 * compares the outcome. The gauge-mode and powered-mode tests keep playing input after the move
 * has started, to see what state it leads to. The pose test uses no input: it steps two pose
 * routines and the effect objects itself and records the props it sees.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/slot06_character.h"
#include "game/program/chars1/slot11_character.h"
#include "game/program/chars1/slot12_character.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"
#include "tests/support/effect_census.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace slots11_12_from_input_test {
namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

// Raw directions of a record facing 0 (record 0 stands on the right), and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6, kUpFwd = kUp | kFwd;
// Directions use the low four bits and buttons the high byte, so one word carries both: kDownFwd |
// kKick is 0x1006.
constexpr u16 kPunch = 0x0100, kKick = 0x1000, kExtra = 0x8000;

// Slots 11 and 12 as record 0 against slot 0, each command from input on the battle frame.
class FromInputTest : public chars2::CommandRunTest {
protected:
    // Both libraries are registered before the load, so that their blocks and builders are in
    // place when it runs. The fault counters are cleared last, which keeps anything counted during
    // the load out of the tests. A failed registration is fatal, and the test body is then
    // skipped.
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
    }
    // The gauge fields are written after pair, so these values stand whatever pair sets up. The
    // level is signed but stored as a byte: -1 goes in as 0xFF.
    static void place(u8 slot, s8 level) {
        pair(slot, 0, 736, 544);
        setRec8(0, F::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, F::kGauge, 144);
    }
    // Reads, writes and calls are summed, so one comparison with zero covers the three kinds.
    static u32 faults() {
        return addressSpaceFaults().reads + addressSpaceFaults().writes + addressSpaceFaults().calls;
    }

    // A command of the chain: the move it starts at levels -1, 0 and 1 (kOther: another move, or
    // none, takes the input), the projectile type it throws from side 0 (0 none) and whether it
    // shows the gauge move's flash (effect type 7).
    static constexpr int kOther = -1;
    // byLevel is indexed by level + 1. A row {kOther, kC11GaugeProjectile, kOther} therefore
    // expects the move at level 0 only, and at -1 and 1 it expects that this move does not start.
    struct Candidate {
        const char* name;
        std::vector<u16> words;
        int byLevel[3];
        u8 projectile;
        bool flash;
    };
    // Runs each command at the three levels, from a fresh placement each time. The trace names the
    // command and level in a failure message. A wrong move is fatal and returns from here, so the
    // later rows of the chain are not run; the other checks let the loop go on.
    static void expectChain(u8 slot, const std::vector<Candidate>& chain) {
        for (const Candidate& c : chain) {
            for (u32 i = 0; i < 3; ++i) {
                const s8 level = static_cast<s8>(static_cast<s32>(i) - 1);
                SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
                place(slot, level);
                std::vector<u16> words = c.words;
                // Two empty words follow the command, so its last direction and button are
                // released before the run continues.
                words.insert(words.end(), {0, 0});
                const CommandRun run = runCommand(words);
                if (c.byLevel[i] == kOther) {
                    // The input may still start something else here, because a long command can
                    // end in the words of a shorter one. The run is therefore compared only with
                    // the moves that this row names for its other levels.
                    for (const int other : c.byLevel) {
                        if (other != kOther) {
                            EXPECT_NE(run.move, other);
                        }
                    }
                    continue;
                }
                ASSERT_EQ(run.move, c.byLevel[i]);
                EXPECT_TRUE(run.ended) << "back in neutral within 600 frames";
                // The height must be back at the floor value, so a leap has to land and not merely
                // finish.
                EXPECT_EQ(rec16(0, F::kY), rec16(0, F::kFloorY));
                // The loop below passes on an empty list, so this comparison is what catches a
                // projectile that failed to appear, as well as one that should not be there.
                EXPECT_EQ(run.shown.projectiles.empty(), c.projectile == 0) << run.shown.describe();
                for (const auto& [type, subtype] : run.shown.projectiles)
                    EXPECT_EQ(type, c.projectile) << run.shown.describe();
                EXPECT_EQ(run.shown.effects.count(7), c.flash ? 1u : 0u) << run.shown.describe();
                EXPECT_EQ(faults(), 0u);
                // Clearing here keeps the next run's count its own.
                clearAddressSpaceFaults();
            }
        }
    }
};

// The two leap rows name the same move but split the levels: the command ending in up-forward
// gives it at -1, the one ending in down-forward at 0 and 1. Each row so also checks that its
// input does not give the leap at the other row's levels.
TEST_F(FromInputTest, EachCommandOfSlot11sChainRunsItsMoveToItsEndAtItsLevels) {
    expectChain(11, {
                        {"gauge leap",
                         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kKick},
                         {kC11GaugeLeap, kC11GaugeLeap, kOther},
                         0,
                         true},
                        {"gauge projectile",
                         {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kPunch},
                         {kOther, kC11GaugeProjectile, kOther},
                         11,
                         false},
                        {"gauge dash",
                         {kDown, kDownBack, kBack, kDown, kDownBack | kKick},
                         {kOther, kC11GaugeDash, kOther},
                         0,
                         true},
                        {"rising attack, its other version at a negative level",
                         {kFwd, kDown, kDownFwd | kPunch},
                         {kC11RisingVariant, kC11RisingAttack, kC11RisingAttack},
                         0,
                         false},
                        {"leap by command 47",
                         {kDown, kDownFwd, kFwd, kUpFwd | kKick},
                         {kC11LeapingAttack, kOther, kOther},
                         0,
                         false},
                        {"leap by command 54",
                         {kFwd, kDown, kDownFwd | kKick},
                         {kOther, kC11LeapingAttack, kC11LeapingAttack},
                         0,
                         false},
                        {"projectile",
                         {kDown, kDownFwd, kFwd | kPunch},
                         {kC11Projectile, kC11Projectile, kC11Projectile},
                         11,
                         false},
                        {"crouched projectile",
                         {kDown, kDownFwd, kFwd | kKick},
                         {kC11CrouchedProjectile, kC11CrouchedProjectile, kC11CrouchedProjectile},
                         11,
                         false},
                        {"charge", {kDown, kDownFwd, kFwd | kExtra}, {kOther, kC11Charge, kOther}, 0, true},
                    });
}

// The gauge shot's last three words are the plain projectile's whole command, so at levels -1 and
// 1 the plain projectile may take the input and the row still passes. The final row is a lone
// button with no direction: kExtra is 0x8000, which is bit 15.
TEST_F(FromInputTest, EachCommandOfSlot12sChainRunsItsMoveToItsEndAtItsLevels) {
    expectChain(12, {
                        {"gauge shot",
                         {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kPunch},
                         {kOther, kC12GaugeShot, kOther},
                         12,
                         true},
                        {"gauge move 0x0C",
                         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kKick},
                         {kOther, kC12GaugeMove0C, kOther},
                         0,
                         true},
                        {"gauge move 0x16",
                         {kDown, kDownBack, kBack, kDown, kDownBack | kKick},
                         {kC12GaugeMove16, kC12GaugeMove16, kOther},
                         0,
                         true},
                        {"leaping attack",
                         {kFwd, kDown, kDownFwd | kPunch},
                         {kC12LeapingAttack, kC12LeapingAttack, kC12LeapingAttack},
                         0,
                         false},
                        {"projectile",
                         {kDown, kDownFwd, kFwd | kPunch},
                         {kC12Projectile, kC12Projectile, kC12Projectile},
                         12,
                         false},
                        {"hop series, command 29",
                         {kDown, kDownFwd, kFwd, kDownFwd | kExtra},
                         {kC12HopSeries, kC12HopSeries, kC12HopSeries},
                         0,
                         false},
                        {"button 15", {kExtra}, {kC12Pose, kC12Pose, kC12Pose}, 0, false},
                    });
}

// The light pair on the ground: at level 1 slot 12's gauge-mode activation, which runs to its
// end into the gauge mode; pressed again while the mode runs, no move; at level 0, no pair move.
TEST_F(FromInputTest, Slot12sPairStartsTheGaugeModeAtLevel1Only) {
    constexpr u16 kLightPair = kPunch | kKick;
    for (const s8 level : {s8{1}, s8{0}}) {
        SCOPED_TRACE(level);
        place(12, level);
        const CommandRun run = runCommand({kLightPair, 0, 0});
        // Only the activation is ruled out at level 0; another move may take the input.
        if (level == 0) {
            EXPECT_NE(run.move, kC12GaugeModeActivation);
            continue;
        }
        ASSERT_EQ(run.move, kC12GaugeModeActivation);
        EXPECT_EQ(run.state, 0x00100002u);
        EXPECT_TRUE(run.ended);
        // The mode is confirmed as running before the pair is pressed again, so that the refusal
        // below is tested inside the mode.
        EXPECT_NE(rec8(0, F::kGaugeModeActive), 0) << "the gauge mode runs";
        EXPECT_NE(playUntilMove({kLightPair, 0, 0}), kC12GaugeModeActivation) << "not again in the mode";
        EXPECT_EQ(faults(), 0u);
    }
}

// Slot 12's powered mode from input: command 26 with the extra button at level 0 and a full gauge
// enters it; 1,200 frames later it ends and the player is free again.
TEST_F(FromInputTest, Slot12EntersItsPoweredModeFromInputFightsInItAndLeavesIt) {
    place(12, 0);
    // The motion down, down-back, back is made twice with each direction held for two words, and
    // the button joins the very last back. The empty words at both ends give a clean start and a
    // release.
    const std::vector<u16> words = {0,     kDown, kDown,     kDownBack, kDownBack, kBack,          kBack,
                                    kDown, kDown, kDownBack, kDownBack, kBack,     kBack | kExtra, 0};
    ASSERT_EQ(playUntilMove(words), kC12PoweredMode);
    EXPECT_EQ(rec16(0, F::kGauge), 0) << "spent";
    // The loop's cap of 1500 lies above the 1400 limit checked afterwards, so a mode that never
    // ends stops the loop and fails that check. Presses fall on frames 20, 60, 100 and so on,
    // which makes 30 within the first 1200 frames.
    u32 frames = 0, attacks = 0;
    u8 last = 0;
    // Fights in it: a punch every 40 frames while the mode runs.
    while (commandMove() == kC12PoweredMode && frames < 1500) {
        ASSERT_EQ(play({frames % 40 == 20 ? kPunch : u16{0}}), "");
        const u8 subPhase = rec8(0, Slot12Field::kModeSubPhase);
        // Counts entries into sub-phase 4, not frames spent there: the sequence 0, 4, 4, 0, 4 adds
        // two.
        attacks += subPhase == 4 && last != 4;
        last = subPhase;
        ++frames;
    }
    EXPECT_GT(frames, 1200u) << "the mode's 1,200 frames, then its end pose";
    EXPECT_LT(frames, 1400u);
    EXPECT_GT(attacks, 10u) << "its own attacks while it lasts";
    // The top byte is masked off, so only the low 24 bits have to match.
    EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, 0x000002u) << "free again";
    EXPECT_EQ(faults(), 0u);
}

// Slot 6 against slot 12, each in its pose: both bring out their type-58 props, slot 6's from its
// own animations and slot 12's from the others'.
TEST_F(FromInputTest, Slot6AgainstSlot12ShowsTheType58PropsOfBothSlotsPoses) {
    pair(6, 12, 736, 544);
    setupEffectPool();
    write8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask), 0);
    setRec32(0, F::kRoutine, 0x00000002);
    setRec32(1, F::kRoutine, 0x00000002);
    setRec8(0, Slot6Field::kPoseChoice, 6); // the pose whose cue brings the floating pair
    // A prop is seen again on frame after frame, and the set reduces those sightings to one entry
    // for each owner and subtype.
    std::set<std::pair<u32, u8>> props;     // (owner record, subtype)
    bool slot6Table = false, slot12Table = false;
    for (u32 frame = 0; frame < 400; ++frame) {
        // Both poses run before the effect objects, and the census comes last, so a prop brought
        // out in this frame has its turn to run before its fields are read.
        runOn(0, &c6Pose08);
        runOn(1, &c12Pose0A);
        runEffectObjects();
        for (const EffectCensusEntry& e : effectsOfType(58)) {
            // The owner is kept as a 16-bit address word, so record 0's address is reduced to the
            // same form for the comparison. An owner that does not match is counted as record 1.
            const u32 owner = read16(e.object + EffectField::kOwner) == wordFromAddress(record(0)) ? 0 : 1;
            props.insert({owner, e.subtype});
            const BoardAddress frameAt = read32(e.object + EffectField::kFramePointer);
            // The frame pointer shows which animation table a prop plays from. The window is half
            // open: first + 0x1FF is inside, first + 0x200 is not.
            const auto within = [&](u32 table) {
                const BoardAddress first = propEffectsData(table);
                return frameAt >= first && frameAt < first + 0x200;
            };
            // One matching frame out of the 400 is enough to set a flag, and it then stays set.
            slot6Table |= owner == 0 && within(CharacterPropsData::kEffect58AnimationsSlot6);
            slot12Table |= owner == 1 && within(CharacterPropsData::kEffect58Animations);
        }
    }
    EXPECT_TRUE(props.count({0, 0}) && props.count({0, 1})) << "slot 6's floating pair";
    EXPECT_TRUE(props.count({1, 7})) << "slot 12's round-over prop";
    EXPECT_TRUE(slot6Table);
    EXPECT_TRUE(slot12Table);
    EXPECT_EQ(faults(), 0u);
}

} // namespace
} // namespace slots11_12_from_input_test
