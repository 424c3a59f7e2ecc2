#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace board;
using F = PlayerField;

// Every slot, with the data the game loads (its own, a stand-in or the neutral character's).
class PostureChangeTest : public chars1::SlotFightTest {
protected:
    static constexpr u16 kDown = 4; // the raw word of record 0
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
    }
    // The animation of record 0's table 0 its frame pointer starts, among `first` to `first + 2`;
    // -1 when it starts none of them.
    static int startedAmong(u32 first) {
        for (u32 n = first; n <= first + kLastPostureCue; ++n)
            if (rec32(0, F::kFramePointer) == animationStart(0, F::kAnimationTable0, n))
                return static_cast<int>(n);
        return -1;
    }
};

// A posture change goes on with an animation numbered by the cue of the frame it leaves: on every
// frame of a crouch or a stand-up, of every slot, that is one of the slot's own animations of the
// group, never a word past its table read as a frame.
TEST_F(PostureChangeTest, ACrouchLetGoOrAStandUpPressedDownAgainGoesOnWithinItsGroup) {
    struct Case {
        const char* name;
        bool standFirst; // let go of a full crouch before the frames counted
        u16 held;        // the word of the counted frames
        u32 during;      // the state long while they run
        u32 after;       // the state long of the change, the frame the word flips
        u32 group;       // its first animation
    };
    const Case cases[] = {
        {"down let go while crouching down", false, kDown, 0x02020002, 0x04020002, 4},
        {"down again while standing up", true, 0, 0x06020002, 0x00020002, 7},
    };
    for (const Case& c : cases) {
        for (u8 slot = 0; slot < kCharacterSlotCount; ++slot) {
            u32 changes = 0;
            for (u32 frames = 1; frames <= 16; ++frames) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", slot " << int{slot} << ", after " << frames << " frames");
                pair(slot, 0, 400, 800);
                if (c.standFirst) {
                    ASSERT_EQ(holdThen(kDown, 40, {0}), "");
                    ASSERT_EQ(rec32(0, F::kRoutine), 0x04020002u);
                }
                ASSERT_EQ(holdThen(c.held, frames, {}), "");
                if (rec32(0, F::kRoutine) != c.during)
                    continue; // not yet, or no longer, on its way
                ASSERT_EQ(play({static_cast<u16>(c.held ^ kDown)}), "");
                if (rec32(0, F::kRoutine) != c.after)
                    continue;
                ++changes;
                EXPECT_NE(startedAmong(c.group), -1);
            }
            EXPECT_GT(changes, 0u) << c.name << ", slot " << int{slot} << ": the change never came";
        }
    }
    EXPECT_EQ(addressSpaceFaults().reads, 0u);
}

} // namespace
