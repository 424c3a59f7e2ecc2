/*
 * Checks short-lived effects tied to a fighter: copies that replay its trail ring, overlays that
 * follow its step or frame, and a counter shown over the other player. One call of frame() pushes
 * a trail entry and runs the effect objects once, so delays, replays and endings are counted in
 * those calls. An object's first call is its set-up. The trail copies, type 30 overlays and
 * counter end by setting their routine to 4 and are released later, while the slot 28 overlay goes
 * at once. CounterTest builds on the trail fixture.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/animation_steps.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using namespace board;
using TrailT = TrailCopyField;
using PF = PlayerField;
using D = CharacterEffectsData;

constexpr u32 kSpawnPalette = 0x50;   // type 17: the owner's palette word at the spawn
constexpr u32 kTrailFramePart = 0x12; // byte of a trail frame: bit 7 asks for a shared animation
constexpr u32 kOwnerStep = 0x3C;      // byte of the owner that ends slot 10's overlays
// Type 23, the counter.
constexpr u32 kShownPlayer = 0x38, kSecondPart = 0x2E, kCounterFrame = 0x60, kSpriteList = 0x70;
constexpr u32 kPieceOffsets = 0x78, kTensTile = 0x7C, kOnesTile = 0x7E;

// Player 0 (sideIndex 0) in state 0x100002 writes its trail ring; entry n shows frame n % 4 of
// four 20-byte frames in record 3's place (their byte +0x12 zero unless a test sets it), at x
// 1000 + n.
class StateTrailCopiesTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        write8(player(0) + PF::kSideIndex, 0);
        write8(player(0) + E::kOnScreen, 1);
        write16(player(0) + E::kPaletteMode, 0x1002);
        // A dash copy keeps this state from its spawn and lives as long as its owner stays in it,
        // so a test ends the copy by writing another value here.
        write32(player(0) + PF::kRoutine, 0x00100002u);
        write8(player(0) + PF::kCharacterSlot, 10);
        // Four pushes give each of the four frames one entry, so there is history in the ring
        // before anything is spawned.
        for (u32 n = 0; n < 4; ++n)
            push();
    }
    // Frames lie 0x20 apart, so a frame pointer less player(3), divided by 0x20, gives back k.
    static BoardAddress frameAt(u32 k) { return player(3) + 0x20 * k; }
    static BoardAddress ring() { return workRamGlobal(WorkRamGlobals::kTrailRings); }
    static BoardAddress indexWord() { return workRamGlobal(WorkRamGlobals::kTrailOffsets); }
    static void push() {
        // Entries are 8 bytes in a ring of 0x400. Offset 0x3F8 is entry 127 with x 1127, and the
        // next push wraps to entry 0 with x 1000. As 128 is a multiple of 4, the frames keep their
        // turn across the wrap.
        const u16 offset = static_cast<u16>((read16(indexWord()) + 8) & 0x3FF);
        write16(indexWord(), offset);
        const u32 n = offset / 8;
        write32(ring() + offset, frameAt(n % 4));
        write16(ring() + offset + 4, static_cast<u16>(1000 + n));
        write16(ring() + offset + 6, 40);
    }
    static bool frame(BoardAddress e) {
        // The new entry goes in before the objects run, so they see this frame's position. The
        // on-screen flag is cleared first, so a true result comes from this run and not from an
        // earlier one.
        push();
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        return read8(e + E::kOnScreen) != 0;
    }
    static bool plays(BoardAddress e, u32 table, u32 number) {
        // The table opens with one offset word per animation, counted from the table's start. A
        // frame pointer within the first 24 bytes of the animation counts as playing it, so this
        // holds near its beginning and not necessarily for a long animation's later frames.
        const BoardAddress first = effectsData(table) + read16(effectsData(table + 2 * number));
        const BoardAddress f = read32(e + E::kFramePointer);
        return f >= first && f < first + 24;
    }
    static BoardAddress make(u8 type, u8 subtype, BoardAddress owner) {
        // The effect is put together without its spawn routine, so fields beyond the header and
        // the owner, such as a trail index or delay, are left to the caller.
        const BoardAddress e = take();
        effects::writeEffectHeader(e, type, subtype);
        write16(e + E::kOwner, wordFromAddress(owner));
        return e;
    }
    static std::vector<BoardAddress> ofType(u8 type) {
        std::vector<BoardAddress> found;
        for (const auto& e : effectsOfType(type))
            found.push_back(e.object);
        return found;
    }
};

TEST_F(StateTrailCopiesTest, ThreeDashCopiesOrNoneAtAll) {
    gCpu.A6 = player(0);
    spawnTrailEffect17();
    EXPECT_EQ(gCpu.A6, player(0));
    std::vector<BoardAddress> copies = ofType(17);
    ASSERT_EQ(copies.size(), 3u);
    // Sorting by address frees the comparison from the order in which effectsOfType lists the
    // copies.
    std::sort(copies.begin(), copies.end());
    // (subtype, delay) in ascending address order: A2, A3, A4.
    const std::pair<u8, u8> expected[] = {{4, 24}, {4, 16}, {3, 8}};
    for (u32 n = 0; n < 3; ++n) {
        EXPECT_EQ(read8(copies[n] + E::kObjectSubtype), expected[n].first) << n;
        EXPECT_EQ(read8(copies[n] + TrailT::kReplayDelay), expected[n].second) << n;
        EXPECT_EQ(read16(copies[n] + TrailT::kTrailIndex), read16(indexWord()));
        EXPECT_EQ(read32(copies[n] + TrailT::kKeptState), 0x100002u);
        EXPECT_EQ(read16(copies[n] + kSpawnPalette), 0x1002) << "the spawn's colours";
        EXPECT_EQ(read8(copies[n] + E::kShowDuringOverride), 1);
    }
    EXPECT_EQ(read8(player(0) + PF::kPaletteEffect), 8);
    setupEffectPool();
    write8(player(0) + PF::kPaletteEffect, 0);
    // Two free slots are one too few for three copies. The spawn must then leave both slots free
    // and the owner's palette effect at 0, so that it happens completely or not at all.
    while (freeSlots() > 2)
        take();
    gCpu.A6 = player(0);
    spawnTrailEffect17();
    EXPECT_EQ(freeSlots(), 2);
    EXPECT_EQ(read8(player(0) + PF::kPaletteEffect), 0);
}

TEST_F(StateTrailCopiesTest, ADashCopyWaitsUnseenThenReplaysAndGoesWithoutALastPicture) {
    // The value 0x85 is bit 7 with the number 5, so an entry showing frame 2 makes the copy play
    // shared animation 5 instead.
    write8(frameAt(2) + kTrailFramePart, 0x85);
    gCpu.A6 = player(0);
    spawnTrailEffect17();
    BoardAddress copy = 0;
    for (const BoardAddress e : ofType(17))
        if (read8(e + TrailT::kReplayDelay) == 8)
            copy = e;
    ASSERT_NE(copy, 0u);
    EXPECT_FALSE(frame(copy)) << "set-up";
    for (u32 n = 0; n < 8; ++n)
        EXPECT_FALSE(frame(copy)) << "in its delay, " << n;
    std::vector<u32> shownFrames;
    // Four calls in a row cover all four values of n % 4, so frame 2 comes up once wherever the
    // replay starts.
    for (u32 n = 0; n < 4; ++n) {
        EXPECT_TRUE(frame(copy)) << n;
        const BoardAddress shown = read32(copy + E::kFramePointer);
        if (plays(copy, D::kSharedEffectAnimationsA, 5)) {
            shownFrames.push_back(0x85);
            EXPECT_EQ(read16(copy + E::kPaletteMode), 0x1002) << "the spawn's colours as they are";
        } else {
            shownFrames.push_back((shown - player(3)) / 0x20);
            // The spawn's word 0x1002 is mode byte 0x02 with colour row 0x10. A replayed frame
            // keeps the mode and takes row 0x10 + 3 = 0x13.
            EXPECT_EQ(read8(copy + E::kPaletteMode), 0x02);
            EXPECT_EQ(read8(copy + E::kPaletteNumber), 0x13) << "its colour row, three on";
        }
    }
    // The copy replays the ring's entries in turn; frame 2 asks for shared animation 5.
    EXPECT_NE(std::find(shownFrames.begin(), shownFrames.end(), 0x85u), shownFrames.end());
    const u16 x = read16(copy + E::kX);
    // This no longer matches the kept 0x100002. The call that notices neither shows nor moves the
    // copy, and the next one releases its slot.
    write32(player(0) + PF::kRoutine, 0x00000002u);
    EXPECT_FALSE(frame(copy)) << "no last picture";
    EXPECT_EQ(read16(copy + E::kX), x) << "nor a step";
    EXPECT_EQ(read8(copy + E::kRoutine), 4);
    frame(copy);
    EXPECT_EQ(read8(copy + E::kActive), 0);
}

TEST_F(StateTrailCopiesTest, AGaugeModeCopyStandsShownInItsDelayAndHidesWhileItsOwnerIsHeld) {
    write8(player(0) + PF::kGaugeModeActive, 1);
    const BoardAddress copy = make(20, 0, player(0));
    write8(copy + TrailT::kTrailNumber, 0);
    write16(copy + TrailT::kTrailIndex, read16(indexWord()));
    write8(copy + TrailT::kReplayDelay, 3);
    frame(copy); // set-up: its first picture
    const u16 x = read16(copy + E::kX);
    // Each call still pushes an entry with a new x, so an unchanged x means that the copy is
    // waiting and not following the ring.
    for (u32 n = 0; n < 3; ++n) {
        EXPECT_TRUE(frame(copy)) << n;
        EXPECT_EQ(read16(copy + E::kX), x) << "not moving, " << n;
    }
    EXPECT_TRUE(frame(copy));
    EXPECT_NE(read16(copy + E::kX), x) << "replaying";
    write8(player(0) + PF::kByte25C, 1);
    const u16 held = read16(copy + E::kX);
    for (u32 n = 0; n < 3; ++n) {
        EXPECT_FALSE(frame(copy)) << n;
        EXPECT_EQ(read16(copy + E::kX), held);
    }
    // Being held hides the copy without ending it: once the byte is 0 again, the same object shows
    // on the next call.
    write8(player(0) + PF::kByte25C, 0);
    EXPECT_TRUE(frame(copy));
    write8(player(0) + PF::kGaugeModeActive, 0);
    frame(copy);
    EXPECT_EQ(read8(copy + E::kRoutine), 4);
    frame(copy);
    EXPECT_EQ(read8(copy + E::kActive), 0);
}

TEST_F(StateTrailCopiesTest, Slot10sOverlaysEndOnTheirOwnersStepOrAnimationAndTheFlickerAlternates) {
    // Floor and y differ, so the y checks tell which one an overlay uses: subtypes 0 and 2 stand
    // on the floor at 40, subtype 4 at the owner's 90.
    write16(player(0) + PF::kFloorY, 40);
    write16(player(0) + PF::kY, 90);
    write8(player(0) + kOwnerStep, 0);
    // (subtype, animation table, animation, y, the owner's step that ends it)
    const std::tuple<u8, u32, u32, u16, u8> cases[] = {
        {0, D::kSharedEffectAnimationsA, 0x15, 40, 2},
        {2, EffectsData::kEffectAnimationTable, 0x47, 40, 1},
    };
    for (const auto& [subtype, table, animation, y, step] : cases) {
        setupEffectPool();
        // The pass before left its ending step in the owner, so it is reset before the next
        // overlay is made.
        write8(player(0) + kOwnerStep, 0);
        const BoardAddress e = make(30, subtype, player(0));
        EXPECT_TRUE(frame(e)) << int(subtype);
        EXPECT_TRUE(plays(e, table, animation)) << int(subtype);
        EXPECT_EQ(read16(e + E::kY), y);
        EXPECT_TRUE(frame(e));
        write8(player(0) + kOwnerStep, step);
        frame(e);
        EXPECT_EQ(read32(e + E::kRoutine), 4u) << int(subtype);
        frame(e);
        EXPECT_EQ(read8(e + E::kActive), 0) << int(subtype);
    }
    // Subtype 4 at the owner's y: colour rows 0x10 and 0x11 in turn until its animation ends.
    setupEffectPool();
    const BoardAddress e = make(30, 4, player(0));
    std::vector<u8> rows;
    for (u32 n = 0; n < 4; ++n) {
        frame(e);
        rows.push_back(read8(e + E::kPaletteNumber));
    }
    EXPECT_EQ(rows, (std::vector<u8>{0x11, 0x10, 0x11, 0x10}));
    EXPECT_EQ(read16(e + E::kY), 90);
    EXPECT_TRUE(plays(e, D::kSharedEffectAnimationsA, 0x43));
    // The limit of 20 keeps an animation that does not end from hanging the test; the routine
    // check below would fail instead. The extra call after the loop is the one in which the
    // overlay acts on the end flag.
    for (u32 n = 0; n < 20 && read8(e + E::kAnimationEnded) == 0; ++n)
        frame(e);
    frame(e);
    EXPECT_EQ(read32(e + E::kRoutine), 4u);
    // A change of character ends any of them.
    setupEffectPool();
    const BoardAddress other = make(30, 0, player(0));
    frame(other);
    write8(player(0) + PF::kCharacterSlot, 11);
    frame(other);
    EXPECT_EQ(read32(other + E::kRoutine), 4u);
}

TEST_F(StateTrailCopiesTest, Slot28sOverlayMatchesItsOwnersFrameWhilePosingOrInAMove) {
    write8(player(0) + PF::kCharacterSlot, 28);
    // (state long, action, shown)
    for (const auto& [state, keeps] : {std::pair<u32, bool>{0x00000802, true},
                                       {0x000E0002, true},
                                       {0x00100002, false},
                                       {0x00000202, false}}) {
        setupEffectPool();
        // Each overlay is made in state 0x802, which keeps it, and the state is switched
        // afterwards. A release is then due to the new state and not to a failed set-up.
        write32(player(0) + PF::kRoutine, 0x00000802);
        write8(player(0) + PF::kFrameCue, 0);
        const BoardAddress e = make(32, 28, player(0));
        EXPECT_TRUE(frame(e));
        EXPECT_TRUE(plays(e, D::kFrameOverlayAnimations, 2));
        EXPECT_EQ(read8(e + E::kObjectSubtype), 28);
        write32(player(0) + PF::kRoutine, state);
        // The animation number is the owner's cue plus 2: cue 0 gives 2 at set-up, 5 gives 7 and 9
        // gives 11.
        for (u8 cue : {u8{5}, u8{9}}) {
            write8(player(0) + PF::kFrameCue, cue);
            const bool shown = frame(e);
            if (!keeps) {
                EXPECT_FALSE(shown) << std::hex << state;
                EXPECT_EQ(read8(e + E::kActive), 0) << std::hex << state << ": released at once";
                // The object is already released, so the second cue would have nothing to act on.
                break;
            }
            EXPECT_TRUE(shown);
            EXPECT_TRUE(plays(e, D::kFrameOverlayAnimations, cue + 2u))
                << std::hex << state << " " << int(cue);
        }
    }
    // Another character in the slot: gone at once.
    setupEffectPool();
    write32(player(0) + PF::kRoutine, 0x00000802);
    const BoardAddress e = make(32, 28, player(0));
    frame(e);
    write8(player(0) + PF::kCharacterSlot, 27);
    EXPECT_FALSE(frame(e));
    EXPECT_EQ(read8(e + E::kActive), 0);
}

} // namespace

namespace {

// The counter over player 1 (slot 17), made by player 0's move.
class CounterTest : public StateTrailCopiesTest {
protected:
    void SetUp() override {
        StateTrailCopiesTest::SetUp();
        board::setupAttachedPool();
        write8(player(1) + PF::kCharacterSlot, 17);
        write16(player(1) + PF::kX, 260);
        write16(player(1) + PF::kY, 40);
        // Twelve counts at 4 each come to 48, below the vitality of 100, so the counter starts in
        // its ordinary colour.
        write16(player(1) + PF::kTimedDamageA, 12);
        write16(player(1) + PF::kTimedDamagePerTick, 4);
        write16(player(1) + PF::kVitality, 100);
        write16(workRamGlobal(WorkRamGlobals::kFrameBlock8) + ScrollLayerField::kShownX, 100);
    }
    static BoardAddress makeCounter() {
        const BoardAddress e = make(23, 0, player(0));
        write16(e + kShownPlayer, wordFromAddress(player(1)));
        // The maker's word points back at the counter. The counter has to clear it on ending, or
        // player 0 would go on referring to a released slot.
        write16(player(0) + E::kOwner, wordFromAddress(e));
        return e;
    }
    static u16 tens(BoardAddress e) { return read16(e + kTensTile); }
    static u16 ones(BoardAddress e) { return read16(e + kOnesTile); }
    static u32 rowOf(BoardAddress e) {
        // The rows are 12 bytes long, and the long at byte 8 of the second one marks the two-digit
        // layout. Anything else counts as row 1, so a result of 1 means just that the layout is
        // not the two-digit one.
        return read32(e + kPieceOffsets) == read32(effectsData(D::kCounterPieceRows + 12 + 8)) ? 2 : 1;
    }
};

TEST_F(CounterTest, TheCounterShowsItsPlayersCountInOneOrTwoDigitsAndEndsAtZero) {
    const BoardAddress counter = makeCounter();
    frame(counter);
    EXPECT_TRUE(frame(counter)) << "shown over its player";
    // The frame record and its sprite list lie inside the counter object itself, so its digits can
    // change without touching shared animation data.
    EXPECT_EQ(read32(counter + E::kFramePointer), counter + kCounterFrame);
    EXPECT_EQ(read32(counter + kCounterFrame + AnimationFrame::kData), counter + kSpriteList);
    EXPECT_EQ(read16(counter + E::kY), 40 + 91) << "slot 17's height";
    EXPECT_EQ(read16(counter + E::kX), 260);
    EXPECT_EQ(rowOf(counter), 2u);
    EXPECT_EQ(tens(counter), 0x08D5);
    EXPECT_EQ(ones(counter), 0x08E5);
    EXPECT_EQ(read16(counter + E::kPaletteMode), 0) << "4 x 12 is not above 100";
    // A count of 9 needs one digit, and 4 x 9 = 36 passes the vitality of 30, so layout and colour
    // change in the same call.
    write16(player(1) + PF::kTimedDamageA, 9);
    write16(player(1) + PF::kVitality, 30);
    frame(counter);
    EXPECT_EQ(rowOf(counter), 1u);
    EXPECT_EQ(tens(counter), 0x097D);
    EXPECT_EQ(ones(counter), 0x0955);
    EXPECT_EQ(read16(counter + E::kPaletteMode), 0x1701) << "4 x 9 above 30: the warning colour";
    EXPECT_EQ(read8(player(1) + PF::kPaletteEffect), 2);
    // The count holds: five frames on it hangs its first one-shot part on itself.
    for (u32 n = 0; n < 5; ++n)
        frame(counter);
    // The word is kept in a local because the counter clears its own copy on ending, and the part
    // still has to be looked at after that.
    const u16 part = read16(counter + kSecondPart);
    ASSERT_NE(part, 0);
    EXPECT_EQ(read8(addressFromWord(part) + E::kObjectType), 30);
    EXPECT_EQ(read16(addressFromWord(part) + E::kOwner), wordFromAddress(counter));
    // Twelve frames later the digits are emptied until the count changes.
    for (u32 n = 0; n < 12; ++n)
        frame(counter);
    EXPECT_EQ(read16(counter + kSpriteList), 0x0012);
    EXPECT_EQ(read8(player(1) + PF::kPaletteEffect), 0);
    write16(player(1) + PF::kTimedDamageA, 0);
    // The ending takes three calls: the routine goes to 4, then the part is told to go and the
    // links in counter and maker are cleared, then the slot is released.
    frame(counter);
    EXPECT_EQ(read8(counter + E::kRoutine), 4) << "ends at zero";
    frame(counter);
    EXPECT_EQ(read8(addressFromWord(part) + E::kRoutine), 6) << "its part removes itself";
    EXPECT_EQ(read16(counter + kSecondPart), 0);
    EXPECT_EQ(read16(player(0) + E::kOwner), 0) << "its maker forgets it";
    frame(counter);
    EXPECT_EQ(read8(counter + E::kActive), 0);
}

TEST_F(CounterTest, TheCounterEndsWhileTheFightIsBlocked) {
    for (const s32 global :
         {WorkRamGlobals::kTimeOver, WorkRamGlobals::kFightInactive, WorkRamGlobals::kChallengerInterrupt}) {
        setupEffectPool();
        // The shown player's count stays at 12 in each pass, so the ending is caused by the global
        // and not by a count of zero.
        const BoardAddress counter = makeCounter();
        frame(counter);
        write8(workRamGlobal(global), 0xFF);
        frame(counter);
        EXPECT_EQ(read8(counter + E::kRoutine), 4) << global;
        // Each global is cleared again, so the next pass tests its own one alone.
        write8(workRamGlobal(global), 0);
    }
}

} // namespace
