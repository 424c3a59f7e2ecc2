/*
 * Drives the type 35 effect objects through board memory and checks their places, frames, palettes
 * and links after a known number of frames. The fixture points the ranking global at a record the
 * tests fill, then either the full set is spawned or part() makes a single object. Each call of
 * runEffectObjects() is one frame, and a new object's first frame is its set-up, so the record,
 * the owner and the cue bytes are written before it. Later frames are steered through the owner's
 * position and through work RAM bytes for the story line, the ranking scroll and the busy screen.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/effects/win_screen_data.h"
#include "game/program/services/object_pools.h"

#include <map>
#include <vector>

namespace {

using namespace board;
using PoseField = PoseScreenField;

// The shown record (a ranking entry: character +0x08, colour +0x09, version +0x0F) in the spare
// bytes of the fourth player record.

class PoseScreenPartsTest : public EffectsTest {
protected:
    // The base set-up has to come first, since the lines after it write to board memory. The
    // record gets a default (character 3, colour 1, version 0), so a test that never calls shown()
    // still reads defined values.
    void SetUp() override {
        EffectsTest::SetUp();
        setByteAt(WorkRamGlobals::kScreenBusy, 0);
        setLongAt(WorkRamGlobals::kRankingShownTable, shownRecord());
        shown(3, 1, 0);
    }
    static BoardAddress shownRecord() { return player(3) + 0x380; } // the address is the point
    static void shown(u8 character, u8 colour, u8 version) {
        const BoardAddress record = shownRecord();
        write8(record + 0x08, character); // the address is the point
        write8(record + 0x09, colour);    // the address is the point
        write8(record + 0x0F, version);   // the address is the point
    }
    // Makes one object without spawnPoseScreenParts(), so a test sees a single subtype alone. With
    // the default owner of 0 the owner word is not written at all.
    static BoardAddress part(u8 subtype, BoardAddress owner = 0) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, 35, subtype);
        if (owner != 0)
            write16(e + E::kOwner, wordFromAddress(owner));
        return e;
    }
    static std::vector<BoardAddress> ofSubtype(u8 subtype) { return effectsOf(35, subtype); }
    static s16 x(BoardAddress e) { return static_cast<s16>(read16(e + E::kX)); }
    static s16 y(BoardAddress e) { return static_cast<s16>(read16(e + E::kY)); }
    // The frame word holds the width with its two bytes swapped: a stored 0x4001 gives 0x0140,
    // that is 320. The inner cast drops the bits that the left shift pushes above 16.
    static s16 width(BoardAddress e) {
        const u16 word = read16(e + E::kFrameWord);
        return static_cast<s16>(static_cast<u16>(word << 8 | word >> 8));
    }
};

TEST_F(PoseScreenPartsTest, TheRankingSetNeedsFourSlotsAndPlacesItsStripsByTheVersion) {
    // The fillers get type 120, so the count of type 35 objects below sees none of them.
    while (freeSlots() > 3)
        effects::writeEffectHeader(take(), 120, 0);
    spawnPoseScreenParts();
    EXPECT_TRUE(effectsOfType(35).empty()) << "3 free: nothing";
    // Versions 2 and 3 stand on either side of the change: up to 2 the bottom strip starts at
    // 0x1A0, from 3 on at 0x160.
    for (const auto& [version, bottomX] :
         {std::pair<u8, s16>{0, 0x1A0}, {2, 0x1A0}, {3, 0x160}, {5, 0x160}}) {
        setupEffectPool();
        shown(3, 0, version);
        spawnPoseScreenParts();
        ASSERT_EQ(effectsOfType(35).size(), 4u);
        const BoardAddress top = ofSubtype(12).at(0), bottom = ofSubtype(14).at(0);
        EXPECT_EQ(x(top), 0);
        EXPECT_EQ(y(top), 0x18);
        EXPECT_EQ(x(bottom), bottomX) << int(version);
        EXPECT_EQ(y(bottom), 0xE8);
        // A word read here checks two neighbouring bytes at once, the one at kPaletteMode and the
        // one after it.
        EXPECT_EQ(read16(bottom + E::kPaletteMode), 0x0901);
        EXPECT_EQ(static_cast<s32>(read32(ofSubtype(6).at(0) + E::kVelX)), 0x40000);
        EXPECT_EQ(read16(ofSubtype(8).at(0) + PoseField::kTargetX), 0x140);
    }
}

TEST_F(PoseScreenPartsTest, TheSidePiecesGlideInSlowingAndStopExactlyOnTheirTargets) {
    spawnPoseScreenParts();
    const BoardAddress left = ofSubtype(6).at(0), right = ofSubtype(8).at(0);
    // Both bounds lie 112 pixels outside their targets: -64 to 0x30 (48) on the left, 432 to 0x140
    // (320) on the right.
    s16 lastLeft = -64, lastRight = 432;
    u32 frames = 0;
    // The limit of 200 ends the loop if a piece never arrives; the check after it then fails
    // instead of the test hanging.
    while ((x(left) != 0x30 || x(right) != 0x140) && frames < 200) {
        runEffectObjects();
        ++frames;
        // Equal values pass, because a slowing piece may move less than a whole pixel in a frame.
        EXPECT_GE(x(left), lastLeft);
        EXPECT_LE(x(left), 0x30) << "never past its target";
        EXPECT_LE(x(right), lastRight);
        EXPECT_GE(x(right), 0x140);
        lastLeft = x(left);
        lastRight = x(right);
    }
    EXPECT_LT(frames, 64u) << "it arrives before it would stop";
    // Ten further frames show that no speed is left over to carry a piece off its target.
    for (u32 f = 0; f < 10; ++f)
        runEffectObjects();
    EXPECT_EQ(x(left), 0x30);
    EXPECT_EQ(x(right), 0x140);
    EXPECT_EQ(read32(left + E::kVelX), 0u);
}

TEST_F(PoseScreenPartsTest, TheStripsScrollAndWrapByTheirWidth) {
    spawnPoseScreenParts();
    const BoardAddress top = ofSubtype(12).at(0), bottom = ofSubtype(14).at(0);
    // The first run comes before the width is read, and the width must be positive: at 0 no x
    // could meet both limits in the loop.
    runEffectObjects();
    const s16 w = width(top);
    ASSERT_GT(w, 0);
    for (u32 f = 0; f < 400; ++f) {
        runEffectObjects();
        ASSERT_GE(x(top), 0);
        ASSERT_LT(x(top), w) << "the top strip wraps once x reaches its width";
        ASSERT_GE(x(bottom), 0) << "the bottom strip wraps below 0";
    }
}

// Covers the pose's three phases in order: set-up with the line byte at 0, the change once that
// byte is negative, and the freeze while the screen is busy.
TEST_F(PoseScreenPartsTest, TheWinPoseChangesItsAnimationOnTheStoryLineAndStopsWhenTheScreenClears) {
    write8(player(1) + PlayerField::kSideIndex, 1);
    write8(player(1) + PlayerField::kCharacterSlot, 5);
    const BoardAddress pose = part(16, player(1));
    setByteAt(WorkRamGlobals::kStoryLineByte, 0);
    runEffectObjects();
    EXPECT_EQ(x(pose), 0x80) << "side 1 stands on the left";
    EXPECT_EQ(y(pose), 0x50);
    EXPECT_EQ(read8(pose + E::kFacing), 1);
    EXPECT_EQ(read8(pose + PoseField::kShownCharacter), 5);
    // The table opens with words that are offsets from its own start, so an animation's address is
    // the table plus the word at twice its index. The first pose is index 0.
    const BoardAddress table = winScreenData(WinScreenData::kPoseFigureAnimations);
    const BoardAddress first = table + read16(table);
    EXPECT_EQ(read32(pose + E::kFramePointer), first);
    runEffectObjects();
    EXPECT_EQ(read32(pose + E::kFramePointer), first) << "the first pose until the line turns negative";
    setByteAt(WorkRamGlobals::kStoryLineByte, 0xFF);
    runEffectObjects();
    // The second pose's index comes from a byte table with one entry per character, here entry 5.
    const u32 second = read8(winScreenData(WinScreenData::kPoseAnimationIndexTable) + 5);
    EXPECT_EQ(read32(pose + E::kFramePointer), table + read16(table + 2 * second));
    setByteAt(WorkRamGlobals::kScreenBusy, 1);
    // The flag is cleared by hand so that a pose still being drawn would show by setting it again.
    write8(pose + E::kOnScreen, 0);
    runEffectObjects();
    EXPECT_EQ(read8(pose + E::kOnScreen), 0) << "neither run nor drawn";
    EXPECT_EQ(read8(pose + E::kActive), 1) << "the win pose stays until the pool is rebuilt";
}

TEST_F(PoseScreenPartsTest, RowPartsFollowTheirRowAndGoWithIt) {
    // A player record stands in for the ranking row, as these parts read a position and an active
    // byte from their owner.
    const BoardAddress row = player(0);
    const BoardAddress flare = part(0, row), portrait = part(2, row);
    write8(portrait + PoseField::kLevel, 0);
    runEffectObjects();
    EXPECT_EQ(x(flare), 200 + 0x70) << "set up beside its row";
    write16(row + E::kX, 0x50);
    runEffectObjects();
    // The following offset differs from the one at set-up: 0x50 + 0x80 = 0xD0, against 0x70 on the
    // first frame.
    EXPECT_EQ(x(flare), 0xD0);
    EXPECT_EQ(y(flare), 40 + 8);
    EXPECT_EQ(x(portrait), 0xD0);
    EXPECT_EQ(read16(portrait + E::kPaletteMode), 0x1001) << "rank 0's row, mode 1";
    // Clearing the row's first byte marks it as gone, and both parts free their slots in the next
    // run.
    write8(row, 0);
    runEffectObjects();
    EXPECT_TRUE(effectsOfType(35).empty());
}

TEST_F(PoseScreenPartsTest, ASubtypePast16FailsTheAssertionOrWithItOffIsCountedOnce) {
    // 18 is the next even number after 16, the last valid subtype.
    expectBadRowOfType(35, 18, "effect type 35 subtypes");
}

// Subtype 4 rides on its owner at (0x1B, 0x60) with the portrait of the shown character in the
// set of the record's version (sets marked apart here; a version past the table takes the last).
TEST_F(PoseScreenPartsTest, TheShownPortraitTakesTheSetOfTheVersionAndRidesOnItsOwner) {
    // Each set's offset is moved 8 bytes, one frame, past the one before. With the character fixed
    // at 6, the frame address then tells the sets apart: version 3 gives 8 * 3 + 8 * 6 = 72 bytes
    // past the offset words.
    const u32 table = kScreenPiecesDataSectionOffset + ScreenPiecesData::kPortraitFrames;
    for (u32 set = 0; set < kPortraitSetCount; ++set)
        writeConvertedWord(table + 2 * set, static_cast<u16>(2 * kPortraitSetCount + 8 * set));
    const BoardAddress owner = player(0);
    for (const auto& [version, set] : {std::pair<u8, u32>{0, 0}, {3, 3}, {7, 7}, {12, 7}}) {
        SCOPED_TRACE(testing::Message() << "version " << int{version});
        setupEffectPool();
        shown(6, 0, version);
        write16(owner + E::kX, 0x40);
        write16(owner + E::kY, 0x20);
        const BoardAddress portrait = part(4, owner);
        runEffectObjects();
        EXPECT_EQ(read8(portrait + E::kDisplayPriority), 2);
        EXPECT_EQ(read32(portrait + E::kFramePointer),
                  convertedDataAddress(table + 2 * kPortraitSetCount + 8 * set + 8 * 6));
        EXPECT_EQ(x(portrait), 0x40 + 0x1B);
        EXPECT_EQ(y(portrait), 0x20 + 0x60);
        // Moving the owner after set-up shows that the place is worked out again each frame and
        // not kept from the first.
        write16(owner + E::kX, 0x90);
        write16(owner + E::kY, 0x30);
        runEffectObjects();
        EXPECT_EQ(x(portrait), 0x90 + 0x1B);
        EXPECT_EQ(y(portrait), 0x30 + 0x60);
    }
}

// Subtype 10: the shown character's pose beside its owner with its sprite part (attached type 34
// subtype 4 at +0x2C), and the two columns (subtypes 0 and 2) for the two-part character 0x1C;
// its first pose until the ranking's scroll state turns positive, then the character's second.
TEST_F(PoseScreenPartsTest, TheShownPoseCarriesItsPartsAndTakesItsSecondPoseOnTheRankingsCue) {
    const BoardAddress table = winScreenData(WinScreenData::kPoseFigureAnimations);
    const BoardAddress owner = player(0);
    for (const auto& [character, columns] : {std::pair<u8, bool>{6, false}, {0x1C, true}}) {
        SCOPED_TRACE(testing::Message() << "character " << int{character});
        // Both pools are rebuilt for each character, since the parts of the pass before would
        // still hold attached slots.
        setupEffectPool();
        setupAttachedPool();
        shown(character, 1, 2);
        // The state is read as a signed byte: 0x80 is -128, which holds the first pose, and the 1
        // written further down releases the second.
        setByteAt(WorkRamGlobals::kRankingScrollState, 0x80);
        write16(owner + E::kX, 0x10);
        write16(owner + E::kY, 0x08);
        const BoardAddress pose = part(10, owner);
        runEffectObjects();
        EXPECT_EQ(read8(pose + PoseField::kShownCharacter), character);
        EXPECT_EQ(read8(pose + PoseField::kColour), 1);
        EXPECT_EQ(read8(pose + PoseField::kLevel), 2) << "the version";
        const u16 sprite = read16(pose + E::kCompanion1);
        ASSERT_NE(sprite, 0);
        EXPECT_EQ(read8(addressFromWord(sprite) + E::kObjectType), 34);
        EXPECT_EQ(read8(addressFromWord(sprite) + E::kObjectSubtype), 4);
        EXPECT_EQ(read16(addressFromWord(sprite) + E::kOwner), wordFromAddress(pose));
        // The column links must be zero for character 6 and filled for 0x1C, so a column made for
        // the wrong character fails as well as a missing one.
        for (const auto& [link, subtype] : {std::pair<u32, u8>{E::kCompanion0, 0}, {E::kCompanion0B, 2}}) {
            const u16 word = read16(pose + link);
            EXPECT_EQ(word != 0, columns) << "link " << std::hex << link;
            if (word != 0) {
                EXPECT_EQ(read8(addressFromWord(word) + E::kObjectSubtype), subtype);
            }
        }
        const BoardAddress first = table + read16(table);
        EXPECT_EQ(read32(pose + E::kFramePointer), first);
        runEffectObjects();
        EXPECT_EQ(x(pose), 0x10 + 0xA0) << "placed from its first run";
        EXPECT_EQ(y(pose), 0x08 + 0x14);
        EXPECT_EQ(read32(pose + E::kFramePointer), first) << "negative: still the first pose";
        setByteAt(WorkRamGlobals::kRankingScrollState, 1);
        runEffectObjects();
        const u32 second = read8(winScreenData(WinScreenData::kPoseAnimationIndexTable) + character);
        EXPECT_EQ(read32(pose + E::kFramePointer), table + read16(table + 2 * second));
    }
}

// With no attached slot free the pose comes alone and writes no link.
TEST_F(PoseScreenPartsTest, WithoutFreeAttachedSlotsTheShownPoseLinksNothing) {
    setupAttachedPool();
    const BoardAddress freeCount = workRamGlobal(kObjectPools[kAttachedPool].countByte);
    // Slots are taken until the pool's own count byte reads 0, which does not depend on the pool's
    // size.
    while (read8(freeCount) != 0)
        takeAttachedObject();
    // Character 0x1C asks for both columns and the sprite part, so all three links are put to the
    // test.
    shown(0x1C, 0, 0);
    const BoardAddress pose = part(10, player(0));
    runEffectObjects();
    // The routine still moves on to 2: a failed allocation does not hold up the set-up.
    EXPECT_EQ(read8(pose + E::kRoutine), 2);
    for (u32 link : {E::kCompanion0, E::kCompanion0B, E::kCompanion1})
        EXPECT_EQ(read16(pose + link), 0) << std::hex << link;
}

} // namespace
