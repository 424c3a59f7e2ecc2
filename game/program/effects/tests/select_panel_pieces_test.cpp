#include "game/program/base/board_memory.h"
#include "game/program/effects/screen_pieces.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"
#include "tests/support/sound_queue.h"

#include <algorithm>
#include <vector>

namespace {

using namespace board;
using Glide = ScreenSlideField;

constexpr u8 kSelectPanelType = 16;
// The record's choices done (kept from screen to screen) and made on this screen: bit 0 the
// character, 1 the level, 2 the speed.
constexpr u32 kChoicesDone = PlayerField::kMatchEnd, kChoicesMade = 0x3C;

// The character select's panels for the records at A5+0x400 (side 0) and A5+0x800 (side 1), made
// as the screen makes them; which sides play, and the records' choices, set by hand.
class SelectPanelPiecesTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        setWram8(WorkRamGlobals::kLowerCountdown2, 0);
        setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
        plays(1);
        for (u32 n = 0; n < 2; ++n) {
            write8(player(n) + PlayerField::kSideIndex, static_cast<u8>(n));
            write8(player(n) + kChoicesDone, 0);
            write8(player(n) + kChoicesMade, 0);
        }
    }
    static void plays(u8 sides) {
        setWram8(WorkRamGlobals::kHumanSides, sides);
        setWram8(WorkRamGlobals::kSidesAtStart, 0);
    }
    static BoardAddress make(u8 subtype, s32 side, u8 index = 0) {
        const BoardAddress p = take();
        write8(p, 1);
        write8(p + E::kObjectType, kSelectPanelType);
        write8(p + E::kObjectSubtype, subtype);
        write8(p + E::kSpawnVariant, index);
        if (side >= 0)
            write16(p + E::kParent, wordFromAddress(player(static_cast<u32>(side))));
        return p;
    }
    static void frame() {
        for (u32 i = 0; i < kEffectSlotCount; ++i)
            write8(wram(WorkRamGlobals::kEffectSlotsBase + static_cast<s32>(i * kEffectObjectSize)) +
                       E::kOnScreen,
                   0);
        resetDisplayLists();
        runEffectObjects();
    }
    static void frames(u32 n) {
        for (u32 i = 0; i < n; ++i)
            frame();
    }
    // Empties the sound-request ring.
    static void clearSoundQueue() {
        write16(wram(WorkRamGlobals::kReadIndex), read16(wram(WorkRamGlobals::kWriteIndex)));
    }
    static u8 panelBits() { return wram8(WorkRamGlobals::kLowerCountdown2); }
    static bool shown(BoardAddress p) { return read8(p + E::kOnScreen) != 0; }
    static s16 xOf(BoardAddress p) { return static_cast<s16>(read16(p + E::kX)); }
    static s16 yOf(BoardAddress p) { return static_cast<s16>(read16(p + E::kY)); }
};

// The halves' frames report 3 however many sides play, each on its 16th run: the screen waits
// for them before it takes choices.
TEST_F(SelectPanelPiecesTest, TheHalvesFramesReportBothHalvesWhoeverPlays) {
    for (u8 sides : {u8{1}, u8{2}, u8{3}, u8{0}}) {
        SCOPED_TRACE(testing::Message() << "sides " << int{sides});
        setupEffectPool();
        setWram8(WorkRamGlobals::kLowerCountdown2, 0);
        plays(sides);
        const BoardAddress left = make(0, -1, 0);
        const BoardAddress right = make(0, -1, 1);
        frame(); // set-up
        EXPECT_TRUE(shown(left));
        std::vector<u8> seen;
        for (u32 i = 0; i < 16; ++i) {
            seen.push_back(panelBits());
            frame();
        }
        EXPECT_EQ(seen.back(), 0) << "not before the 16th run";
        EXPECT_EQ(panelBits(), 3);
        EXPECT_EQ(xOf(left), 96);
        EXPECT_EQ(xOf(right), 288);
        EXPECT_EQ(read16(left + E::kPosX), 0);
        frame();
        EXPECT_TRUE(shown(left) && shown(right)) << "they stay";
    }
}

// A side nobody plays: its pieces neither show nor report, until the side joins.
TEST_F(SelectPanelPiecesTest, ThePiecesOfASideNobodyPlaysDoNothingUntilItJoins) {
    const std::vector<BoardAddress> pieces = {make(1, 1, 0), make(2, 1, 0), make(6, 1), make(5, 1)};
    write8(player(1) + kChoicesDone, 3); // the speed pieces' choice is open
    frames(40);
    for (BoardAddress p : pieces) {
        EXPECT_FALSE(shown(p));
        EXPECT_EQ(read8(p + E::kSubState), 0);
    }
    EXPECT_EQ(panelBits(), 0);
    setWram8(WorkRamGlobals::kSidesAtStart, 2); // a challenger on side 1
    frames(18);
    EXPECT_TRUE(shown(pieces[2]));
    EXPECT_EQ(xOf(pieces[2]), 288);
    EXPECT_EQ(panelBits(), 2) << "the last choice's piece reports its side";
}

// The level piece waits for the character, flies in, follows the level with the side's cursor
// sound, and once the level is chosen flies back out and is no longer shown.
TEST_F(SelectPanelPiecesTest, TheLevelPieceFollowsItsChoiceFromTheCharacterToTheLevelsConfirm) {
    write8(player(0) + PlayerField::kGaugeLevel, 0);
    const BoardAddress level = make(2, 0, 0);
    frames(10);
    EXPECT_FALSE(shown(level)) << "the character is not chosen yet";
    write8(player(0) + kChoicesDone, 1);
    frame();
    EXPECT_EQ(xOf(level), -96);
    for (u32 i = 0; i < 16; ++i)
        frame();
    EXPECT_EQ(xOf(level), 96);
    EXPECT_EQ(yOf(level), 0x90);
    clearSoundQueue();
    write8(player(0) + PlayerField::kGaugeLevel, 0xFF); // level -1
    frame();
    EXPECT_EQ(yOf(level), 0x80);
    EXPECT_EQ(queuedSoundCodes(), std::vector<u32>{0x0C0});
    clearSoundQueue();
    write8(player(0) + kChoicesMade, 3);
    frame();
    EXPECT_EQ(queuedSoundCodes(), std::vector<u32>{0x0C1});
    u32 out = 0;
    while (shown(level) && out < 40) {
        frame();
        ++out;
    }
    EXPECT_LT(out, 40u);
    EXPECT_LE(xOf(level), -96) << "back off the screen";
    frames(5);
    EXPECT_FALSE(shown(level));
    EXPECT_EQ(read8(level), 1) << "only the last choice's pieces end";
}

// The speed pieces end as soon as the speed is done, also when it was done before the screen (the
// settings without a speed choice).
TEST_F(SelectPanelPiecesTest, TheLastChoicesPiecesEndOnceItIsDone) {
    for (const u8 doneAtStart : {u8{4}, u8{3}}) {
        SCOPED_TRACE(testing::Message() << "done " << int{doneAtStart});
        setupEffectPool();
        write8(player(0) + kChoicesDone, doneAtStart);
        const std::vector<BoardAddress> pieces = {make(3, 0), make(4, 0), make(6, 0)};
        frames(20);
        for (BoardAddress p : pieces)
            EXPECT_EQ(read8(p), doneAtStart == 4 ? 0 : 1);
        write8(player(0) + kChoicesDone, 7);
        frames(2);
        for (BoardAddress p : pieces)
            EXPECT_EQ(read8(p), 0);
    }
}

// The speed cursor takes the row the screen keeps in A5+0x12; the options' palette steps every 6
// frames with the brightness of its destination kept.
TEST_F(SelectPanelPiecesTest, TheSpeedCursorFollowsTheRowAndTheOptionPaletteCycles) {
    write8(player(1) + kChoicesDone, 3);
    plays(2);
    setWram8(WorkRamGlobals::kScreenArrivalBits, 1);
    const BoardAddress cursor = make(3, 1);
    make(4, 1); // the options
    const BoardAddress palette = boardAddress(kPaletteRamOffset + 32 * 0x15);
    write32(palette, 0xA000A000);
    frames(17);
    EXPECT_EQ(yOf(cursor), 0x98);
    clearSoundQueue();
    setWram8(WorkRamGlobals::kScreenArrivalBits, 0);
    frame();
    EXPECT_EQ(yOf(cursor), 0x88);
    EXPECT_EQ(queuedSoundCodes(), std::vector<u32>{0x0D0}) << "side 1's cursor sound";
    std::vector<u16> colours;
    for (u32 i = 0; i < 24; ++i) {
        frame();
        if (colours.empty() || read16(palette + 2) != colours.back())
            colours.push_back(read16(palette + 2));
    }
    EXPECT_GE(colours.size(), 4u) << "a new step every 6 frames";
    for (u16 c : colours)
        EXPECT_EQ(c & 0xF000, 0xA000) << std::hex << c;
    EXPECT_EQ(read16(palette) & 0xF000, 0xA000);
}

TEST_F(SelectPanelPiecesTest, ABadSubtypeIsCountedAndChangesNothing) {
    const BadJumpAssertionsOff countedOnly;
    const BoardAddress p = make(7, 0);
    frame();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_EQ(read8(p + E::kRoutine), 0);
    clearAddressSpaceFaults();
}

// The character piece carries the two columns of a two-part figure (attached type 33 subtypes 0
// and 1), each speed option a marker (subtype 4) in its side's cursor picture; made when the
// piece builds its picture, linked in the piece.
TEST_F(SelectPanelPiecesTest, PiecesTakeTheirAttachedPartsWhenTheirChoiceOpens) {
    struct Case {
        u8 subtype, index, done;
        s32 side;
        std::vector<std::pair<u32, u8>> parts; // (link, attached subtype)
    } const cases[] = {
        {1, 0, 0, 0, {{E::kCompanion0, 0}, {E::kCompanion0B, 1}}},
        {1, 1, 0, 0, {}},
        {2, 0, 1, 0, {}},
        {4, 0, 3, 0, {{E::kCompanion1, 4}}},
        {4, 1, 3, 1, {{E::kCompanion1, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "subtype " << int{c.subtype} << " index " << int{c.index});
        setupEffectPool();
        setupAttachedPool();
        plays(3);
        write8(player(static_cast<u32>(c.side)) + kChoicesDone, c.done);
        const BoardAddress piece = make(c.subtype, c.side, c.index);
        frame();
        EXPECT_EQ(read16(piece + E::kCompanion0), 0) << "the start frame builds nothing";
        frame();
        u32 made = 0;
        for (u32 link : {E::kCompanion0, E::kCompanion0B, E::kCompanion1}) {
            const u16 word = read16(piece + link);
            const auto expected =
                std::find_if(c.parts.begin(), c.parts.end(), [&](const auto& p) { return p.first == link; });
            if (expected == c.parts.end()) {
                EXPECT_EQ(word, 0) << std::hex << link;
                continue;
            }
            ASSERT_NE(word, 0) << std::hex << link;
            ++made;
            const BoardAddress part = addressFromWord(word);
            EXPECT_EQ(read8(part + AttachedField::kObjectType), 33);
            EXPECT_EQ(read8(part + AttachedField::kObjectSubtype), expected->second);
            EXPECT_EQ(read16(part + AttachedField::kOwner), wordFromAddress(piece));
            if (expected->second == 4) {
                const BoardAddress pictures = screenPiecesData(ScreenPiecesData::kSelectPanelAnimations);
                EXPECT_EQ(read32(part + AttachedField::kFramePointer),
                          pictures + read16(pictures + 2 * (14 + c.side)));
            }
        }
        EXPECT_EQ(made, c.parts.size());
        frame();
        EXPECT_EQ(read16(piece + E::kCompanion0B) != 0, c.parts.size() == 2) << "made once";
    }
}

TEST_F(SelectPanelPiecesTest, ASubtypePastTheTableIsABadJump) {
    expectBadRowOfType(kSelectPanelType, kSelectPanelSubtypes, "presentation16Table");
}

} // namespace
