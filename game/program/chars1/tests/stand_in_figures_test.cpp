#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars1/testing/chars1_fixture.h"
#include "game/program/players/figure_sprites.h"
#include "game/program/players/players_data.h"

#include <gtest/gtest.h>

namespace {

using namespace board;
using figures::Pose;
using standin::kLastFrame;
using standin::kLinkedFrame;

class StandInFigures : public chars1::Chars1Test {
protected:
    // The first tile of a frame's picture, and its piece count.
    static u32 pictureTile(BoardAddress frame) { return read16(read32(frame + PlayerFrame::kPicture) + 10); }
    static u32 pieceCount(BoardAddress frame) {
        return read16(read32(frame + PlayerFrame::kPicture) + 4) + 1u;
    }
    static BoardAddress frameOf(BoardAddress table, u32 number, u32 frame) {
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * number))) +
               frame * PlayerFrame::kSize;
    }
};

// The writer's frames show the pose they give; a frame that attacks shows an attack pose with the
// reach, and a frame of a record without a box shows no reach.
TEST_F(StandInFigures, TheWritersFramesShowTheirPosesAndTheAttacksTheirReach) {
    // An area no slot uses.
    standin::Writer w(slotArea(5), slotArea(5) + kSlotAreaSize);
    w.setAttackBox(1, {-40, 56, 24, 12});
    const u32 animation = w.animation(
        {{.pose = Pose::crouch}, {.attack = 1}, {.attack = 1, .pose = Pose::heavyCrouch}, {.attack = 2}, {}});
    const BoardAddress first = chars1Data(animation);
    const struct {
        Pose pose;
        u32 pieces;
    } expected[] = {{Pose::crouch, 1},
                    {Pose::mediumStand, 2},
                    {Pose::heavyCrouch, 2},
                    {Pose::mediumStand, 1},
                    {Pose::stand, 1}};
    for (u32 i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pictureTile(first + i * PlayerFrame::kSize), figures::figureCode(expected[i].pose, 1));
        EXPECT_EQ(pieceCount(first + i * PlayerFrame::kSize), expected[i].pieces);
    }
    // One sprite frame a picture: the same pose shares it.
    const u32 again = w.animation({{.pose = Pose::crouch}});
    EXPECT_EQ(read32(chars1Data(again) + PlayerFrame::kPicture), read32(first + PlayerFrame::kPicture));
    EXPECT_EQ(w.framesOf(again).size(), 1u);
    EXPECT_TRUE(w.framesOf(animation + 4).empty());
}

// A looping animation's last frame links back to the frame it names, the link after its frames;
// one without a loop ends on its last frame.
TEST_F(StandInFigures, ALoopingAnimationLinksBackAndKeepsItsLinkApart) {
    standin::Writer w(slotArea(5), slotArea(5) + kSlotAreaSize);
    const u32 loops = w.animation({{.cue = 1}, {.duration = 5}, {.duration = 1, .loopTo = 1}});
    const u32 next = w.animation({{.duration = 3}, {}});
    const BoardAddress first = chars1Data(loops);
    EXPECT_EQ(read8(first + 1), 0);
    EXPECT_EQ(read8(first + PlayerFrame::kSize + 1), 0);
    const BoardAddress last = first + 2 * PlayerFrame::kSize;
    EXPECT_EQ(read8(last + 1), 0x80);
    EXPECT_EQ(read32(last + PlayerFrame::kSize), first + PlayerFrame::kSize);
    EXPECT_GE(next, loops + 3 * PlayerFrame::kSize + 4);
    EXPECT_EQ(read8(chars1Data(next) + 1), 0);
    EXPECT_EQ(read8(chars1Data(next) + PlayerFrame::kSize + 1), 0x40);
    EXPECT_EQ(w.framesOf(loops).back().loopTo, 1);
}

// Slot 0's stand-in tables: each action shows its own pose by the common rule, the timing of the
// shared animation kept, and an attack frame reaches its record's box.
TEST_F(StandInFigures, TheGenericSlotsActionsEachShowTheirPose) {
    const BoardAddress block = characterTableEntry(characterRow(CharacterRow::CharacterAnimationTables), 0);
    const BoardAddress table0 = read32(block), table2 = read32(block + 4), table3 = read32(block + 12);
    const struct {
        BoardAddress table;
        u32 number, frame;
        Pose pose;
    } cases[] = {
        {table0, 0, 0, Pose::stand},       {table0, 7, 0, Pose::crouch},
        {table0, 18, 0, Pose::jumpUp},     {table0, 18, 2, Pose::jumpDown},
        {table0, 21, 0, Pose::guardStand}, {table0, 24, 0, Pose::guardCrouch},
        {table0, 35, 0, Pose::win},        {table0, 40, 0, Pose::lose},
        {table2, 1, 0, Pose::hitHigh},     {table2, 20, 0, Pose::knockedDown},
        {table2, 25, 0, Pose::rising},     {table2, 26, 0, Pose::dizzy},
        {table3, 0, 0, Pose::stand},       {table3, 0, 1, Pose::lightStand},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pictureTile(frameOf(c.table, c.number, c.frame)), figures::figureCode(c.pose, 1))
            << c.number << " " << c.frame;
    EXPECT_EQ(pieceCount(frameOf(table3, 0, 1)), 2u);
    // The posed copies keep the shared animation's timing: standing and crouching frames last alike.
    for (u32 f = 0; f < 3; ++f) {
        EXPECT_EQ(read8(frameOf(table0, 7, f)), read8(frameOf(table0, 0, f))) << f;
        EXPECT_EQ(read8(frameOf(table0, 7, f) + 1), read8(frameOf(table0, 0, f) + 1)) << f;
    }
}

// Slots 1-4 take the same rule: their shared animations show each action's own pose, and an
// animation a move starts keeps its cues whatever pose its copy shows.
TEST_F(StandInFigures, SlotsOneToFourShowEachActionsPoseWithTheirAnimationsTiming) {
    for (const u32 slot : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(slot);
        const BoardAddress block =
            characterTableEntry(characterRow(CharacterRow::CharacterAnimationTables), slot);
        const BoardAddress table0 = read32(block), table2 = read32(block + 4);
        const struct {
            BoardAddress table;
            u32 number, frame;
            Pose pose;
        } cases[] = {
            {table0, 0, 0, Pose::stand},        {table0, 3, 0, Pose::walkA},
            {table0, 3, 1, Pose::walkB},        {table0, 7, 0, Pose::crouch},
            {table0, 18, 0, Pose::jumpUp},      {table0, 21, 0, Pose::guardStand},
            {table0, 24, 0, Pose::guardCrouch}, {table2, 1, 0, Pose::hitHigh},
            {table2, 20, 0, Pose::knockedDown}, {table2, 25, 0, Pose::rising},
        };
        for (const auto& c : cases)
            EXPECT_EQ(pictureTile(frameOf(c.table, c.number, c.frame)), figures::figureCode(c.pose, 1))
                << c.number << " " << c.frame;
        // The jump's last frame comes down; each posed copy lasts as long as standing does.
        u32 last = 0;
        while ((read8(frameOf(table0, 18, last) + 1) & 0x40) == 0)
            ++last;
        EXPECT_GT(last, 0u);
        EXPECT_EQ(pictureTile(frameOf(table0, 18, last)), figures::figureCode(Pose::jumpDown, 1));
        for (u32 f = 0; f <= last; ++f) {
            EXPECT_EQ(read8(frameOf(table0, 7, f)), read8(frameOf(table0, 0, f))) << f;
            EXPECT_EQ(read8(frameOf(table0, 7, f) + 3), read8(frameOf(table0, 0, f) + 3)) << f;
        }
    }
}

// Table 3's crouching kicks (0x0F-0x11) hit low and its air attacks (0x12-0x1D) high: each hit
// frame of a number at either edge of the two ranges uses a record whose guard-break bits let
// through only the guard that height beats; the standing attack before and the moves after break
// neither.
TEST_F(StandInFigures, TheLowAndHighBasicAttacksBreakOnlyTheGuardTheyBeat) {
    using F = PlayerField;
    // Guard-break bits: a standing guard lets bit 0 through, a crouching guard bit 1.
    constexpr u8 kNone = 0x00, kStandingOnly = 0x01, kCrouchingOnly = 0x02;
    const struct {
        u32 number;
        u8 breaks;
    } cases[] = {{0x0E, kNone},          {0x0F, kStandingOnly},  {0x11, kStandingOnly},
                 {0x12, kCrouchingOnly}, {0x1D, kCrouchingOnly}, {0x1E, kNone}};
    constexpr u32 kAttackTableIndex = (F::kAttackTable - F::kBoxTables) / 4;
    // The generic fighter, a slot of its own with its own moves at 0x1E-0x1F, and one with none.
    for (const u32 slot : {0u, 2u, 5u}) {
        const BoardAddress block =
            characterTableEntry(characterRow(CharacterRow::CharacterAnimationTables), slot);
        const BoardAddress table3 = read32(block + 12);
        const BoardAddress boxSet = read32(characterTableEntry(characterRow(CharacterRow::boxSetRow), slot));
        const BoardAddress attacks =
            boxSet + static_cast<u32>(static_cast<s16>(read16(boxSet + 2 * kAttackTableIndex)));
        for (const auto& c : cases) {
            u32 hits = 0;
            for (u32 f = 0;; ++f) {
                const BoardAddress frame = frameOf(table3, c.number, f);
                if (const u8 attack = read8(frame + PlayerFrame::kAttackIndex); attack != 0) {
                    ++hits;
                    EXPECT_EQ(read8(attacks + AttackRecord::kSize * attack + AttackRecord::kGuardBreak),
                              c.breaks)
                        << "slot " << slot << " number " << c.number << " frame " << f;
                }
                if ((read8(frame + PlayerFrame::kControl) & (kLastFrame | kLinkedFrame)) != 0)
                    break;
            }
            EXPECT_GT(hits, 0u) << "slot " << slot << " number " << c.number;
        }
    }
}

} // namespace
