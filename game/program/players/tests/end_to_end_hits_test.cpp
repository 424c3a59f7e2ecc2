/*
 * Plays short scripted fights between two neutral players and checks their records, effects, sound
 * requests and round globals after chosen frames. A test builds one input timeline and steps it
 * with run, often in several calls whose frame ranges follow on from each other, so the fight goes
 * on where the last call stopped. The frame numbers are exact: a punch pressed on frame 1 lands on
 * frame 5, so moving the players or the press shifts the expectations that follow.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/play/round_sequence.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/neutral_character.h"
#include "game/program/players/tests/hit_fixture.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>

namespace {

using namespace board;
using namespace fight;

// Two neutral players through the whole battle frame, their inputs by timeline: record 0 at 544
// facing +x, record 1 at 600 facing it.
class EndToEndHitsTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        facingPair();
    }
    // Kept apart from SetUp so that a test can start the fight over midway, as the blocking test
    // does for each direction. Each target mask has the bit of the other record's number: 0x02 is
    // bit 1 for record 1, 0x01 is bit 0 for record 0. With the sound ring emptied, a code found
    // later was queued by the frames run since.
    static void facingPair() {
        freshPair(544, 600);
        setRec8(0, F::kTargetMask, 0x02);
        setRec8(1, F::kTargetMask, 0x01);
        setRec8(1, F::kAttackerSlot, 1);
        clearSoundRequestRing();
    }
    // Frames `from` to `to` of `timeline`; the first broken invariant, or "".
    static std::string run(InputTimeline& timeline, u32 from, u32 to) {
        // Both ends are included, so run(timeline, 5, 5) is a single frame. The inputs go in
        // before the battle frame, which therefore acts on its own frame's inputs.
        for (u32 frame = from; frame <= to; ++frame) {
            timeline.apply(frame);
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(frame) + ": " + broken;
        }
        return "";
    }
    static bool queued(u32 code) {
        const std::vector<u32> codes = queuedSoundCodes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
};

TEST_F(EndToEndHitsTest, APunchTakesItsDamageAndShowsASparkWithItsSound) {
    InputTimeline timeline;
    // An input word stays in force until the next entry for that side, so this is a press on frame
    // 1 and a release on frame 2.
    timeline.at(1, 0, 0x0100).at(2, 0, 0);
    ASSERT_EQ(run(timeline, 1, 4), "");
    EXPECT_EQ(vitality(1), 144) << "the fist is not out yet";
    EXPECT_TRUE(effectsOfType(4).empty());
    // Frame 5 runs alone to pin the hit to it: 144 before, 144 - 10 = 134 after.
    ASSERT_EQ(run(timeline, 5, 5), "");
    EXPECT_EQ(vitality(1), 134);
    EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 3);
    EXPECT_EQ(rec8(1, F::kComboCount), 1);
    EXPECT_EQ(effectsOfType(4).size(), 1u);
    ASSERT_EQ(run(timeline, 6, 6), "");
    EXPECT_TRUE(queued(0x200)) << "the spark's sound";
    ASSERT_EQ(run(timeline, 7, 30), "");
    EXPECT_EQ(vitality(1), 134) << "one swing, one hit";
}

TEST_F(EndToEndHitsTest, ASecondSwingHitsAgainOnceTheAttackerWalksBackInReach) {
    // The hit slides the defender back out of the fist's reach; the attacker walks after it.
    InputTimeline timeline;
    // The attacker walks toward +x on frames 26 to 39, stops on 40 and presses again on 41; the
    // second hit takes 134 to 124.
    timeline.at(1, 0, 0x0100).at(2, 0, 0).at(26, 0, 0x0001).at(40, 0, 0).at(41, 0, 0x0100).at(42, 0, 0);
    ASSERT_EQ(run(timeline, 1, 25), "");
    EXPECT_EQ(vitality(1), 134);
    EXPECT_GT(static_cast<s16>(rec16(1, F::kX)), 600) << "slid back";
    ASSERT_EQ(run(timeline, 26, 70), "");
    EXPECT_EQ(vitality(1), 124);
}

TEST_F(EndToEndHitsTest, HoldingBackBlocksAndTheOtherDirectionsDoNot) {
    // 0x0001 is +x: toward the opponent for record 0, but away from it for record 1, so it is the
    // one direction here that blocks.
    for (u16 held : {0x0001, 0x0002, 0x0004, 0x0008}) {
        SCOPED_TRACE(held);
        facingPair();
        InputTimeline timeline;
        timeline.at(1, 0, 0x0100).at(2, 0, 0).hold(1, 30, 1, held);
        ASSERT_EQ(run(timeline, 1, 5), "");
        const std::vector<EffectCensusEntry> sparks = effectsOfType(4);
        ASSERT_EQ(sparks.size(), 1u);
        if (held == 0x0001) {
            EXPECT_EQ(vitality(1), 144);
            EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 0xFF);
            EXPECT_GT(rec8(1, board::PlayerField::kGuardDamage), 0);
            EXPECT_EQ(sparks[0].subtype, 26) << "the block's spark";
        } else {
            EXPECT_EQ(vitality(1), 134);
            EXPECT_EQ(rec8(1, board::PlayerField::kGuardDamage), 0);
            EXPECT_EQ(sparks[0].subtype, 0) << "the hit's spark";
        }
        ASSERT_EQ(run(timeline, 6, 20), "");
        EXPECT_EQ(vitality(1), held == 0x0001 ? 144 : 134);
    }
}

TEST_F(EndToEndHitsTest, AKnockOutSlowsTheGameStartsItsEffectAndTheRoundNamesTheWinner) {
    // 5 is less than the 10 this punch costs a full bar, so the same hit on frame 5 takes vitality
    // below zero.
    setRec16(1, F::kVitality, 5);
    InputTimeline timeline;
    timeline.at(1, 0, 0x0100).at(2, 0, 0);
    ASSERT_EQ(run(timeline, 1, 5), "");
    EXPECT_LT(vitality(1), 0);
    EXPECT_EQ(rec8(1, board::PlayerField::kKnockedOut), 1);
    EXPECT_EQ(global8(WorkRamGlobals::kSlowMotionSteps), 15);
    EXPECT_EQ(global8(WorkRamGlobals::kSlowMotionDelay), 8);
    EXPECT_EQ(global8(WorkRamGlobals::kSlowMotionPeriod), 2);
    EXPECT_EQ(global8(WorkRamGlobals::kWinnerSide), 0);
    EXPECT_EQ(effectsOfType(6).size(), 1u);

    // Called directly once the knock-out is on record. The result is 1 for side B being down,
    // while the winner side above is 0 and the winner word holds record 0's address.
    decideRound();
    EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kRoundResult)), 1) << "side B is down";
    EXPECT_EQ(read16(workRamGlobal(WorkRamGlobals::kWinner)), wordFromAddress(record(0)))
        << "the round's winner";
}

TEST_F(EndToEndHitsTest, AThrowHoldsTheOpponentThenLandsWithDamageAndEventCodeSix) {
    // Toward the opponent and two punches: the throw asked for, taken up the next frame.
    InputTimeline timeline;
    timeline.at(1, 0, 0x0301).at(2, 0, 0);
    ASSERT_EQ(run(timeline, 1, 2), "");
    EXPECT_EQ(rec8(0, F::kHoldingOpponent), 2);
    EXPECT_EQ(rec16(1, F::kRoutine), 0x0602);
    EXPECT_EQ(static_cast<s16>(rec16(1, F::kX)), 544 + 40) << "held 40 pixels in front";
    EXPECT_EQ(rec8(1, F::kFacing), 0) << "facing the thrower";
    // Frame 2 is the first held frame, so the hold lasts through frame kNeutralThrowHoldFrames + 1
    // and the landing comes on the next one, which is run alone below.
    ASSERT_EQ(run(timeline, 3, 2 + kNeutralThrowHoldFrames - 1), "");
    EXPECT_EQ(rec16(1, F::kRoutine), 0x0602) << "still held";
    EXPECT_EQ(vitality(1), 144);
    ASSERT_EQ(run(timeline, 2 + kNeutralThrowHoldFrames, 2 + kNeutralThrowHoldFrames), "");
    EXPECT_EQ(rec16(1, F::kRoutine), 0x0202) << "in its reaction";
    EXPECT_LT(vitality(1), 144);
    // The OR is zero only when both records' hold bytes are zero.
    EXPECT_EQ(rec8(0, F::kHoldingOpponent) | rec8(1, F::kHoldingOpponent), 0);
    EXPECT_EQ(rec8(0, board::PlayerField::kEventCode), 6);
    EXPECT_EQ(rec16(0, F::kRoutine), 0x0002) << "the thrower back in normal play";
    const s16 landed = vitality(1);
    ASSERT_EQ(run(timeline, 3 + kNeutralThrowHoldFrames, 120), "");
    EXPECT_EQ(vitality(1), landed) << "one throw, one impact";
}

TEST_F(EndToEndHitsTest, AHeldHumanWhoInputsTheEscapeInTheWindowIsLetGoUnhurt) {
    // Side 1 presses away and two kicks on the third frame held.
    InputTimeline timeline;
    // The hold starts on frame 2, so frame 4 is its third. 0x3001 joins the +x bit, away for side
    // 1, with the two kicks.
    timeline.at(1, 0, 0x0301).at(2, 0, 0).at(4, 1, 0x3001).at(5, 1, 0);
    ASSERT_EQ(run(timeline, 1, 4), "");
    EXPECT_EQ(rec8(1, board::PlayerField::kEscapeInput), 1) << "the escape is input";
    EXPECT_EQ(rec16(1, F::kRoutine), 0x0602);
    ASSERT_EQ(run(timeline, 5, 5), "");
    // Read as a long, so the two bytes after the routine word must be zero as well.
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00000002u) << "released into normal play";
    EXPECT_EQ(rec8(0, F::kHoldingOpponent) | rec8(1, F::kHoldingOpponent), 0);
    EXPECT_EQ(rec8(1, board::PlayerField::kCameraExcluded), 0) << "back in the camera";
    ASSERT_EQ(run(timeline, 6, 120), "");
    EXPECT_EQ(vitality(1), 144);
    EXPECT_EQ(rec8(0, board::PlayerField::kEventCode), 8) << "the round's first throw, no landing";
}

} // namespace
