/*
 * Holds the lists of animation cues that moves wait for against the frames in the built image, and
 * plays one entrance that depends on a signal from another object. The checker answers with text,
 * one line per wait that can't be met and an empty string when all can, so the tests compare or
 * search that text. One test damages the shared image a byte at a time and repairs it before going
 * on.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/stand_in_cues.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/slot29_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cue_waits_test {
namespace {

using namespace board;
using namespace board::standin;
using S29 = Slot29Field;

class CueWaitsTest : public chars2::Chars2Test {
protected:
    // The frames of animation `n` of `slot`'s table `table` (0, 1, 2, attack frames) as the image
    // holds them, up to its last frame or the first that repeats.
    static std::vector<BoardAddress> frames(u8 slot, u8 table, u8 n) {
        // Byte offsets of the table pointers in the block, indexed by table number and not in
        // memory order: table 1's pointer lies at 8 and table 2's at 4.
        constexpr u32 kInBlock[4] = {0, 8, 4, 12};
        const BoardAddress block =
            characterTableEntry(characterRow(CharacterRow::CharacterAnimationTables), slot);
        const BoardAddress base = read32(block + kInBlock[table]);
        // The table opens with signed 16-bit offsets from its own base, so animation 39 is found
        // through the word at base + 78, and a negative offset reaches a frame stored before the
        // table.
        BoardAddress frame = base + static_cast<u32>(static_cast<s16>(read16(base + 2 * n)));
        std::vector<BoardAddress> out;
        // A looping animation has no last frame, so the walk also stops at an address already
        // listed; that frame isn't added twice, and an index into the result is the order of first
        // play.
        while (std::find(out.begin(), out.end(), frame) == out.end()) {
            out.push_back(frame);
            const u8 flags = read8(frame + 1);
            // Bit 0x80 is tested before 0x40: a frame with both set follows the pointer stored
            // right behind it and doesn't end the walk.
            if ((flags & 0x80) != 0)
                frame = read32(frame + kFrameSize);
            else if ((flags & 0x40) != 0)
                break;
            else
                frame += kFrameSize;
        }
        return out;
    }
    // Writes `value` over a byte of the image; the old byte.
    static u8 poke(BoardAddress at, u8 value) {
        const u8 old = read8(at);
        // The write takes an offset into the converted data, while the reads take a full address,
        // hence the subtraction.
        EXPECT_TRUE(writeConvertedByte(at - kConvertedGameDataBase, value));
        return old;
    }
};

TEST_F(CueWaitsTest, EveryListedWaitHasItsCueInTheBuiltImage) {
    struct List {
        const char* name;
        std::span<const CueWait> waits;
    };
    for (const List& list : {List{"chars1", chars1CueWaits()}, List{"chars2", chars2CueWaits()},
                             List{"chars3", chars3CueWaits()}}) {
        SCOPED_TRACE(list.name);
        EXPECT_EQ(checkCueWaits(list.waits), "");
    }
    // An empty list has nothing that could fail, so the loop above would prove nothing for it.
    EXPECT_FALSE(chars2CueWaits().empty());
    EXPECT_FALSE(chars3CueWaits().empty());
}

// One cue byte of one frame cleared: the check names the slot, move and phase that would wait on.
TEST_F(CueWaitsTest, ClearingTheOneFrameThatGivesACueNamesTheWaitingPhase) {
    struct Case {
        u8 slot, table, animation;
        u32 frame;  // the frame whose byte is cleared
        bool event; // the event byte (+2), else the cue byte (+3)
        const char* named;
    };
    // Frames count from 0 in the order frames() returns them. In the second row frame 3 is
    // cleared, and the message says "from frame 2 on" because that wait starts its search partway
    // through the animation.
    const Case cases[] = {
        {13, 1, 10, 0, false,
         "slot 13 move 0x08 phase 1 run: table 1 animation 10 never gives a positive cue"},
        {29, 1, 48, 3, false,
         "slot 29 move 0x10 phase 3 lunge: table 1 animation 48 never gives a nonzero cue from frame 2 on"},
        {29, 1, 39, 2, false,
         "slot 29 move 0x18 phase 3 hold: table 1 animation 39 never gives a negative cue"},
        {29, 0, 43, 0, true,
         "slot 29 move 0x00 phase 1 flash: table 0 animation 43 never gives a nonzero event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const std::vector<BoardAddress> f = frames(c.slot, c.table, c.animation);
        // Both asserts come before the poke, so leaving the test here leaves the image unchanged.
        ASSERT_LT(c.frame, f.size());
        const BoardAddress at = f[c.frame] + (c.event ? 2 : 3);
        ASSERT_NE(read8(at), 0) << "the frame gives the value";
        const u8 old = poke(at, 0);
        // The three lists are checked together because the rows don't say which list holds the
        // wait. The text is searched, not compared whole, since one cleared byte may starve
        // several waits.
        std::string faults = checkCueWaits(chars1CueWaits());
        faults += checkCueWaits(chars2CueWaits());
        faults += checkCueWaits(chars3CueWaits());
        EXPECT_NE(faults.find(c.named), std::string::npos) << faults;
        // The next case reads the same image, so the byte goes back first and the check after it
        // confirms the repair.
        poke(at, old);
        EXPECT_EQ(checkCueWaits(chars3CueWaits()), "");
    }
}

TEST_F(CueWaitsTest, AWaitTheDataCannotMeetIsNamed) {
    struct Case {
        const char* name;
        std::vector<CueWait> waits;
        std::string expected;
    };
    // Consecutive waits on one animation are searched in order. In the third case phase 4 looks
    // for cue 0x01 only from frame 2 on, where phase 3 met its negative cue, so an earlier 0x01
    // doesn't count; the last case changes animation and the search begins afresh.
    const Case cases[] = {
        {"a value no frame has",
         {{29, 0x04, "1 take-off", 1, 30, CueField::cue, CueTest::equals, 0x77}},
         "slot 29 move 0x04 phase 1 take-off: table 1 animation 30 never gives cue 0x77\n"},
        {"more cues than the animation counts",
         {{29, 0x18, "3 hold", 1, 39, CueField::cue, CueTest::equals, 1},
          {29, 0x18, "3 hold", 1, 39, CueField::cue, CueTest::equals, 1, true},
          {29, 0x18, "3 hold", 1, 39, CueField::cue, CueTest::equals, 1, true}},
         "slot 29 move 0x18 phase 3 hold: table 1 animation 39 never gives cue 0x01 from frame 2 on\n"},
        {"a value only before the one the wait follows",
         {{29, 0x18, "3 hold", 1, 39, CueField::cue, CueTest::negative},
          {29, 0x18, "4 throw", 1, 39, CueField::cue, CueTest::equals, 1}},
         "slot 29 move 0x18 phase 4 throw: table 1 animation 39 never gives cue 0x01 from frame 2 on\n"},
        {"no such table",
         {{29, kThrowMove, "0 start", 4, 0, CueField::cue, CueTest::nonzero}},
         "slot 29 move throw phase 0 start: table 4 animation 0 is missing or its frames run out of the "
         "image\n"},
        // Each table is read from its own place in the animation block.
        {"a quiet frame in each of the four tables",
         {{29, 0x04, "0", 0, 0, CueField::cue, CueTest::notNegative},
          {29, 0x04, "1", 1, 30, CueField::cue, CueTest::notNegative},
          {29, 0x04, "2", 2, 12, CueField::cue, CueTest::notNegative},
          {29, 0x04, "3", 3, 1, CueField::cue, CueTest::notNegative}},
         ""},
        {"the same cue again on another animation starts over",
         {{29, 0x18, "3 hold", 1, 39, CueField::cue, CueTest::negative},
          {29, 0x18, "4 throw", 1, 40, CueField::cue, CueTest::nonzero}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole text must match, so an extra fault line fails the case as well.
        EXPECT_EQ(checkCueWaits(c.waits), c.expected);
    }
}

// The computer's slot 29 enters by the summoned object against a human of slot 7 or 13: hidden
// until the object calls it in, then it falls in and the entrance ends.
TEST_F(CueWaitsTest, Slot29sEffectEntranceShowsTheFighterAgainstSlots7And13) {
    constexpr u32 kEntranceFrames = 240;
    for (const u8 opponent : {7, 13}) {
        SCOPED_TRACE(+opponent);
        makeFighters(29, opponent);
        setupEffectPool();
        setRec8(0, S29::kCpuControlled, 1);
        setRec8(1, S29::kCpuControlled, 0);
        setGlobal16(WorkRamGlobals::kStageNumber, 0); // a stage of the effect entrance
        setRec32(0, S29::kRoutine, 0x000E0802);
        setRec8(0, S29::kOnScreen, 1);
        bool hidden = false;
        // Both hold a frame number with 0 for "not yet", which is why the loop counts from 1.
        u32 shown = 0, ended = 0;
        for (u32 frame = 1; frame <= kEntranceFrames && ended == 0; ++frame) {
            // The fighter runs before the objects, so what an object writes in one frame reaches
            // the fighter's code in the next, while the checks below see the results of both.
            runOn(0, &entranceDispatch29);
            runEffectObjects();
            // The shown byte starts at 1, so it counts as being called in only after it has been
            // seen at 0.
            if (rec8(0, S29::kOnScreen) == 0)
                hidden = true;
            else if (hidden && shown == 0)
                shown = frame;
            if (rec32(0, S29::kRoutine) == 0x00000002) // neutral after the last animation
                ended = frame;
        }
        EXPECT_TRUE(hidden) << "the effect entrance hides the fighter first";
        EXPECT_NE(shown, 0u) << "the summoned object calls the fighter in";
        EXPECT_NE(ended, 0u) << "the entrance runs to its last phase";
    }
}

} // namespace
} // namespace cue_waits_test
