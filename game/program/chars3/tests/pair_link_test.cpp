/*
 * Drives the hooks and helpers of a character pair directly on records in board memory and reads
 * the outcome from record fields and gCpu registers. A set-up hook stores the word form of another
 * record's address in kPartnerLink, and the readiness test, the AI request and the partner starts
 * reach the other record through that word. The hook tests seed slots, side indices and a dummy
 * link first, while the later ones write a finished link by hand. The address-space fault counter
 * is shared state, so tests that provoke a fault compare it with an earlier reading and clear it
 * afterwards. The last tests need no link.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/slot30_31_pair.h"
#include "game/program/players/player_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pair_link_test {
namespace {

using namespace board;
using P = PairField;

// Byte 0 is 4, byte 19 is 1 and all between are zero. The length follows PlayerFrame::kSize, so a
// smaller size stops compiling and a larger one fills the tail with zeros.
constexpr u8 kJoinFrame[PlayerFrame::kSize] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// The helpers that touch only board memory are static; linkTwoAndThree is not, because it needs
// the frame address that SetUp leaves in mFrame.
class PairLinkTest : public chars2::Chars2Test {
protected:
    // Records 0 to 3 of the given slots, side index = record number.
    static void placeFour(u8 s0, u8 s1, u8 s2, u8 s3) {
        const u8 slots[4] = {s0, s1, s2, s3};
        for (u32 n = 0; n < 4; ++n) {
            setRec8(n, P::kCharacterSlot, slots[n]);
            setRec8(n, P::kSideIndex, static_cast<u8>(n));
            // The dummy link is neither 0 nor a link the tests expect, so a hook that writes
            // nothing can be told from one that clears the link.
            setRec16(n, P::kPartnerLink, 0x5555);
        }
    }
    // Returns a copy of the whole board memory, so comparing two copies finds a changed byte
    // anywhere, not just in the records.
    static std::vector<u8> boardMemory() {
        return std::vector<u8>(gBoardMemory.bytes, gBoardMemory.bytes + kBoardMemorySize);
    }
    static void setFightState(u16 state) { setGlobal16(WorkRamGlobals::kFightState, state); }
    // Record 2 (slot 30) linked to record 3 (slot 31), which stands on a frame that may join.
    void linkTwoAndThree(bool partnerCpu) {
        placeFour(0, 0, kPairSlotA, kPairSlotB);
        // The link is written directly, so tests built on this helper do not depend on the set-up
        // hooks.
        setRec16(2, P::kPartnerLink, wordFromAddress(record(3)));
        setRec8(3, P::kCpuControlled, partnerCpu ? 1 : 0);
        setRec16(3, P::kVitality, 100);
        setRec8(3, P::kGaugeModeActive, 0);
        setRec32(3, P::kFramePointer, mFrame);
        // Both request words start at zero, so a request that was not posted reads back as 0.
        setRec16(3, P::kAiRequestMark, 0);
        setRec16(3, P::kAiRequestHigh, 0);
    }

    void SetUp() override {
        Chars2Test::SetUp();
        // A frame in free work RAM, past the records: the address is the point.
        mFrame = workRamGlobal(0x3000);
        // The frame is rewritten for each test because the readiness test changes its join byte.
        for (u32 i = 0; i < PlayerFrame::kSize; ++i)
            write8(mFrame + i, kJoinFrame[i]);
    }

    // An address on the board, not a host pointer; it is 0 until SetUp runs.
    BoardAddress mFrame = 0;
};

// Record number and side index are the same here, so one number in a row picks both the record to
// run on and its side.
TEST_F(PairLinkTest, SetupLinksTheOtherSlotOfThePairByFightStateAndSide) {
    const struct {
        u16 fightState;
        u32 rec;      // the slot-30 record, its side index the same
        u16 expected; // the record linked, 9 none
    } rows[] = {
        {0, 2, 9}, {2, 1, 2}, {2, 2, 3}, {2, 0, 9}, {4, 3, 2},
        {4, 2, 3}, {4, 1, 9}, {6, 1, 0}, {6, 0, 1}, {6, 2, 9},
    };
    for (const auto& r : rows) {
        for (const bool partnerIs31 : {true, false}) {
            SCOPED_TRACE("fight state " + std::to_string(r.fightState) + " side " + std::to_string(r.rec) +
                         (partnerIs31 ? " partner 31" : " partner 7"));
            // Every other record holds the partner's slot (or none), so a side without a partner
            // shows in the link.
            const u8 other = partnerIs31 ? kPairSlotB : 7;
            placeFour(other, other, other, other);
            // Must follow placeFour, which has just given this record the partner's slot too.
            setRec8(r.rec, P::kCharacterSlot, kPairSlotA);
            setFightState(r.fightState);
            runOn(r.rec, &setupHook30);
            // The row {2, 1, 2} expects the word of record 2 when the others hold slot 31, and 0
            // when they hold 7. In both cases the 0x5555 must be gone.
            const u16 want = r.expected != 9 && partnerIs31 ? wordFromAddress(record(r.expected)) : 0;
            EXPECT_EQ(rec16(r.rec, P::kPartnerLink), want);
        }
    }
}

TEST_F(PairLinkTest, SlotThirtyOneLinksSlotThirtyTheSameWay) {
    const struct {
        u16 fightState;
        u32 rec, partner;
    } rows[] = {{2, 3, 2}, {4, 2, 3}, {6, 0, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.fightState);
        placeFour(kPairSlotA, kPairSlotA, kPairSlotA, kPairSlotA);
        setRec8(r.rec, P::kCharacterSlot, kPairSlotB);
        setFightState(r.fightState);
        runOn(r.rec, &setupHook31);
        EXPECT_EQ(rec16(r.rec, P::kPartnerLink), wordFromAddress(record(r.partner)));
        setRec8(r.partner, P::kCharacterSlot, kPairSlotB); // a partner of its own slot is none
        // The first run left a good link, so the 0 expected now shows that a failed match
        // overwrites the old link instead of keeping it.
        runOn(r.rec, &setupHook31);
        EXPECT_EQ(rec16(r.rec, P::kPartnerLink), 0);
    }
    // The sides without a partner: 0 in fight state 2, 1 in 4, 2 in 6, whatever the others hold.
    for (const auto& [state, side] : {std::pair<u16, u8>{2, 0}, {4, 1}, {6, 2}}) {
        SCOPED_TRACE(state);
        // With slot 30 on all the other sides, a 0 can only come from the side having no partner
        // in this fight state.
        placeFour(kPairSlotA, kPairSlotA, kPairSlotA, kPairSlotA);
        setRec8(side, P::kCharacterSlot, kPairSlotB);
        setFightState(state);
        runOn(side, &setupHook31);
        EXPECT_EQ(rec16(side, P::kPartnerLink), 0);
    }
}

TEST_F(PairLinkTest, AFightStateWordPastTheHookTableFailsOrIsCounted) {
    placeFour(0, 0, kPairSlotA, kPairSlotB);
    // The rows above use the even states 0, 2, 4 and 6; 8 is the next one.
    setFightState(8);
    for (const Routine hook : {&setupHook30, &setupHook31}) {
        const u32 calls = addressSpaceFaults().calls;
        {
            // The guard lives only in this inner block, because the death check further down needs
            // the assertions on again.
            BadJumpAssertionsOff off;
            runOn(2, hook);
        }
        EXPECT_EQ(addressSpaceFaults().calls, calls + 1);
        EXPECT_EQ(rec16(2, P::kPartnerLink), 0x5555); // nothing ran
        // The count is reset before the next hook is tried. EXPECT_DEATH runs its statement in a
        // child process, so the crash there leaves this process's memory and counter alone.
        clearAddressSpaceFaults();
        EXPECT_DEATH(runOn(2, hook), "set-up by fight state");
    }
}

TEST_F(PairLinkTest, AStrayLinkIsNoPartnerCountedAndWritesNowhere) {
    linkTwoAndThree(true);
    setRec16(2, P::kPartnerLink, 0x8123);
    // Taken after the stray link is stored, so the later comparison covers only what the three
    // partner routines write.
    const std::vector<u8> before = boardMemory();
    const u32 calls = addressSpaceFaults().calls;
    // partnerRecord is called directly and not through runOn, so the test itself has to put the
    // current record in A6.
    gCpu.A6 = record(2);
    EXPECT_EQ(partnerRecord(), 0u);
    EXPECT_EQ(addressSpaceFaults().calls, calls + 1);
    gCpu.D0 = kAiRequestJoin;
    runOn(2, &sendPartnerAiRequest);
    runOn(2, &startJointStrikeOnPartner);
    runOn(2, &startPartnerHealOnPartner);
    EXPECT_EQ(boardMemory(), before);
    runOn(2, &isSlot31PartnerReady);
    EXPECT_EQ(gCpu.D0, 0u);
    // The link of a record one byte off the record is as stray.
    setRec16(2, P::kPartnerLink, static_cast<u16>(wordFromAddress(record(3)) + 1));
    gCpu.A6 = record(2);
    EXPECT_EQ(partnerRecord(), 0u);
    // The counterpart of the two refusals: the exact word of record 3 is accepted, so it was the
    // link's value that made the others fail.
    setRec16(2, P::kPartnerLink, wordFromAddress(record(3)));
    EXPECT_EQ(partnerRecord(), record(3));
    clearAddressSpaceFaults();
}

TEST_F(PairLinkTest, ReadyOnlyWhenTheLinkedPartnerMayJoin) {
    // Each refused row breaks a single condition. Vitality is signed: 0 still counts as ready,
    // while -1, stored as 0xFFFF, does not.
    const struct {
        const char* why;
        u8 slot;
        s16 vitality;
        u8 gaugeMode, joinByte;
        bool linked, ready;
    } rows[] = {
        {"ready", kPairSlotB, 0, 0, 1, true, true},
        {"knocked out", kPairSlotB, -1, 0, 1, true, false},
        {"gauge mode", kPairSlotB, 100, 1, 1, true, false},
        {"frame may not join", kPairSlotB, 100, 0, 0, true, false},
        {"another slot", 12, 100, 0, 1, true, false},
        {"not linked", kPairSlotB, 100, 0, 1, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        linkTwoAndThree(true);
        setRec8(3, P::kCharacterSlot, r.slot);
        setRec16(3, P::kVitality, static_cast<u16>(r.vitality));
        setRec8(3, P::kGaugeModeActive, r.gaugeMode);
        // The frame is shared by all rows, so each one writes its own join byte. The last row
        // leaves it at 1, which the slot-30 check after the loop relies on.
        write8(mFrame + kFrameJoinReady, r.joinByte);
        if (!r.linked)
            setRec16(2, P::kPartnerLink, 0);
        // Marker values show that the routine preserves A0 and A4, and carry starts at 1 so that
        // its clearing can be seen.
        gCpu.A0 = 0x11223344;
        gCpu.A4 = 0x55667788;
        gCpu.flagCarry = 1;
        runOn(2, &isSlot31PartnerReady);
        EXPECT_EQ(gCpu.D0, r.ready ? 1u : 0u);
        EXPECT_EQ(gCpu.flagResult, gCpu.D0);
        EXPECT_EQ(gCpu.flagCarry, 0u);
        EXPECT_EQ(gCpu.A0, 0x11223344u);
        EXPECT_EQ(gCpu.A4, 0x55667788u);
    }
    // Slot 31's test asks for slot 30.
    linkTwoAndThree(true);
    // linkTwoAndThree prepares record 3 only, so for the reverse direction record 2 needs its own
    // frame, vitality and gauge mode, and record 3 a link back.
    setRec16(3, P::kPartnerLink, wordFromAddress(record(2)));
    setRec32(2, P::kFramePointer, mFrame);
    setRec16(2, P::kVitality, 1);
    setRec8(2, P::kGaugeModeActive, 0);
    runOn(3, &isPartnerReady);
    EXPECT_EQ(gCpu.D0, 1u);
    runOn(2, &isPartnerReady); // its partner holds 31, not 30
    EXPECT_EQ(gCpu.D0, 0u);
}

TEST_F(PairLinkTest, AiRequestInBoardOrderOnlyToAComputerPartner) {
    for (const bool cpu : {true, false}) {
        SCOPED_TRACE(cpu ? "cpu" : "human");
        linkTwoAndThree(cpu);
        // The upper half is filler that must not reach the partner. The lower word 0x0A01 splits
        // into 0x0A for the high byte and 0x01 for the low byte.
        gCpu.D0 = 0xFFFF0A01;
        runOn(2, &sendPartnerAiRequest);
        EXPECT_EQ(rec8(3, P::kAiRequestMark), cpu ? 2 : 0);
        EXPECT_EQ(rec8(3, P::kAiRequestMark + 1), cpu ? 2 : 0);
        EXPECT_EQ(rec8(3, P::kAiRequestHigh), cpu ? 0x0A : 0);
        EXPECT_EQ(rec8(3, P::kAiRequestLow), cpu ? 0x01 : 0);
    }
}

TEST_F(PairLinkTest, PartnerStartsSetThePassiveSideAndPostTheirRequest) {
    // The 0x33 expected as the heal's passive flag is a byte of the filler long stored below, so
    // that start has to leave it untouched; the joint strike must end with 0xFF.
    const struct {
        Routine start;
        u32 state;
        u8 move, counterHittable, passive, requestHigh;
    } rows[] = {
        {&startJointStrikeOnPartner, 0x0E100002, kPairJointStrike, 1, 0xFF, 0x0A},
        {&startPartnerHealOnPartner, 0x060E0002, kPairHeal, 0, 0x33, 0x08},
    };
    for (const auto& r : rows) {
        for (const bool cpu : {true, false}) {
            SCOPED_TRACE(std::to_string(r.move) + (cpu ? " cpu" : " human"));
            linkTwoAndThree(cpu);
            // The starting values differ from the expected ones: facing 1 must become the saved 0,
            // and the 7 must become 1 or 0.
            setRec8(3, P::kSavedFacing, 0);
            setRec8(3, P::kFacing, 1);
            setRec8(3, P::kCounterHittable, 7);
            setRec32(3, P::kMoveLong84, 0x33333333);
            runOn(2, r.start);
            EXPECT_EQ(gCpu.A4, record(3));
            EXPECT_EQ(rec32(3, P::kRoutine), r.state);
            EXPECT_EQ(rec8(3, P::kSpecialMoveNumber), r.move);
            EXPECT_EQ(rec8(3, P::kCounterHittable), r.counterHittable);
            EXPECT_EQ(rec8(3, P::kFacing), 0);
            EXPECT_EQ(rec8(3, P::kPassiveFlag), r.passive);
            if (r.move == kPairJointStrike) {
                EXPECT_EQ(rec8(3, P::kPartnerPhase), 0); // the steering's long cleared
            }
            EXPECT_EQ(rec8(3, P::kAiRequestHigh), cpu ? r.requestHigh : 0);
            EXPECT_EQ(rec8(3, P::kAiRequestLow), 0);
        }
    }
}

TEST_F(PairLinkTest, JointRushAnswerNeedsTheLinkLevelZeroAndAFullGauge) {
    // The first row is the only yes, and each other row changes one condition. A gauge of 144 is
    // enough and 143 is not.
    const struct {
        bool linked;
        u8 level;
        u16 gauge;
        bool yes;
    } rows[] = {{true, 0, 144, true}, {false, 0, 144, false}, {true, 1, 144, false}, {true, 0, 143, false}};
    for (const auto& r : rows) {
        linkTwoAndThree(true);
        if (!r.linked)
            setRec16(2, P::kPartnerLink, 0);
        setRec8(2, P::kGaugeLevel, r.level);
        setRec16(2, P::kGauge, r.gauge);
        runOn(2, &cpuJointRushAllowed);
        EXPECT_EQ(gCpu.D0 != 0, r.yes) << r.linked << " " << int{r.level} << " " << r.gauge;
    }
}

TEST_F(PairLinkTest, ClearCommandStepsClearsBothBlocksAndNothingBeside) {
    makePair();
    // The fill reaches four bytes past either end of each block. Of 0x17C to 0x1F3 only 0x180 to
    // 0x1EF may be cleared, and of 0x37C to 0x39B only 0x380 to 0x397.
    for (u32 at = 0x17C; at < 0x1F4; ++at)
        setRec8(0, at, 0xEE);
    for (u32 at = 0x37C; at < 0x39C; ++at)
        setRec8(0, at, 0xEE);
    runOn(0, &clearCommandSteps);
    for (u32 at = 0x17C; at < 0x1F4; ++at)
        EXPECT_EQ(rec8(0, at), at < 0x180 || at >= 0x1F0 ? 0xEE : 0) << std::hex << at;
    for (u32 at = 0x37C; at < 0x39C; ++at)
        EXPECT_EQ(rec8(0, at), at < 0x380 || at >= 0x398 ? 0xEE : 0) << std::hex << at;
}

TEST_F(PairLinkTest, CounterAtLevelZeroIsTheSlideLoopElseSlot22sCounter) {
    // Level 0xFF goes the same way as level 1, so only an exact zero selects the slide.
    const struct {
        u8 level;
        u32 state;
        u8 move;
    } rows[] = {{0, 0x060E0002, kPairRepeatingSlide}, {1, 0x0C0E0002, 0x04}, {0xFF, 0x0C0E0002, 0x04}};
    for (const auto& r : rows) {
        SCOPED_TRACE(int{r.level});
        makePair();
        setRec8(0, P::kGaugeLevel, r.level);
        setRec8(0, P::kStrength, 0);
        setRec8(0, P::kSavedFacing, 0);
        // The fields start at values other than those expected for the slide, so each check proves
        // a write. The hit stop moves across: this record's 9 becomes 0 and the opponent's 0
        // becomes 0x14.
        setRec8(0, P::kCrouchPosture, 1);
        setRec8(0, P::kCounterHittable, 0);
        setRec8(0, P::kHitStopTimer, 9);
        setRec8(1, P::kHitStopTimer, 0);
        runOn(0, &counterStart30);
        EXPECT_EQ(rec32(0, P::kRoutine), r.state);
        EXPECT_EQ(rec8(0, P::kSpecialMoveNumber), r.move);
        if (r.level == 0) {
            EXPECT_EQ(rec8(0, P::kStrength), 4);
            EXPECT_EQ(rec8(0, P::kCrouchPosture), 0);
            EXPECT_EQ(rec8(0, P::kCounterHittable), 1);
            EXPECT_EQ(rec8(0, P::kHitStopTimer), 0);
            EXPECT_EQ(rec8(0, P::kFacing), 0);
            EXPECT_EQ(rec8(1, P::kHitStopTimer), 0x14);
            EXPECT_EQ(rec8(0, P::kProtection), 0x18);
        }
    }
}

TEST_F(PairLinkTest, LungingKickShiftsByTheFrameByteForwardsAndEndsNeutral) {
    for (const u8 facing : {u8{1}, u8{0}}) {
        makePair();
        setRec8(0, P::kFacing, facing);
        setRec32(0, P::kRoutine, 0x040A0002);
        const s16 x = static_cast<s16>(rec16(0, P::kX));
        // Six pixels for one step: added to x when facing is 1, subtracted when it is 0.
        setRec8(0, P::kFrameWord, 6);
        runOn(0, &lungingKickStep);
        EXPECT_EQ(static_cast<s16>(rec16(0, P::kX)), facing != 0 ? x + 6 : x - 6);
        // The byte is used up by the step; left standing, it would shift the player again on the
        // next call.
        EXPECT_EQ(rec8(0, P::kFrameWord), 0);
        setRec8(0, P::kAnimationEnded, 0xFF);
        runOn(0, &lungingKickStep);
        // Only the low word is compared here, and the action byte is checked separately.
        EXPECT_EQ(rec32(0, P::kRoutine) & 0xFFFF, 2u);
        EXPECT_EQ(rec8(0, P::kAction), 0);
    }
}

} // namespace
} // namespace pair_link_test
