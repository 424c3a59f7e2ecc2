/*
 * Drives several effect types (42 to 45 and 47) on an emulated board by writing player records and
 * effect slots in work RAM, then calling runEffectObjects once per frame and reading the slots
 * back. Spawn routines take their arguments in gCpu registers, with A6 as the owning player, so
 * the registers must be loaded just before the call. Effects reach their player through an owner
 * word, which is why changing the player between frames steers or ends them. Cases that loop start
 * with setupEffectPool so that slots from the case before do not count.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <tuple>
#include <vector>

namespace {

using namespace board;
using PF = PlayerField;
using D = CharacterEffectsData;

constexpr u32 kPropNumber = 0x3C;    // type 45: its row of stageLayerPropRecords
constexpr u32 kAttributeHigh = 0x19; // type 47: the high byte of its sprite attribute word

// Adds to the shared effects fixture a player in a super move and helpers that find, run and time
// effects. The helpers that run frames advance the whole pool, so the number of calls matters to
// every live effect.
class MoveAurasTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // Player 0 stands in a super move: state 0x000E0002, its freeze request set.
        write32(player(0) + PF::kRoutine, 0x000E0002);
        write8(player(0) + PF::kExclusiveRun, 1);
        // Slot 5 selects the aura offset of -32 that the first test's expected x values are built
        // on.
        write8(player(0) + PF::kCharacterSlot, 5);
    }
    // Makes an effect without its spawn routine: only the header and the owner word are written.
    // Its set-up therefore happens on the first runEffectObjects after this, and a parameter byte
    // has to be written before that run.
    static BoardAddress make(u8 type, u8 subtype, BoardAddress owner) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, type, subtype);
        write16(e + E::kOwner, wordFromAddress(owner));
        return e;
    }
    // Each table entry is a word holding the offset of an animation from the table's start, so
    // number 0x25 is read at table + 0x4A. The frame pointer may lie up to 23 bytes past the first
    // frame, which lets an animation that has already moved on still match.
    static bool plays(BoardAddress e, u32 table, u32 number) {
        const BoardAddress first = effectsData(table) + read16(effectsData(table + 2 * number));
        const BoardAddress frame = read32(e + E::kFramePointer);
        return frame >= first && frame < first + 24;
    }
    // Runs the family once with nothing queued before: whether `e` was queued this frame.
    static bool shownThisFrame(BoardAddress e) {
        // The flag is cleared first because one left from an earlier frame would pass for being
        // queued in this one.
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        return read8(e + E::kOnScreen) != 0;
    }
    // Runs `e` until its animation has ended; then the runs it takes to be released.
    static u32 runsAfterItsAnimationEnds(BoardAddress e) {
        // Both loops are capped, so an effect that never ends gives a wrong count rather than a
        // hang. A result of 20 means it was still active when the count ran out.
        for (u32 frame = 0; frame < 100 && read8(e + E::kAnimationEnded) == 0; ++frame)
            runEffectObjects();
        u32 runs = 0;
        while (read8(e + E::kActive) != 0 && runs < 20) {
            runEffectObjects();
            ++runs;
        }
        return runs;
    }
    static std::vector<BoardAddress> liveOfType(u8 type) {
        std::vector<BoardAddress> live;
        // Walks the 32 slots of 0x80 bytes in slot order, so the result says nothing about the
        // order in which the effects were made.
        for (u32 n = 0; n < 32; ++n) {
            const BoardAddress e = workRamGlobal(WorkRamGlobals::kEffectSlotsBase) + 0x80 * n;
            if (read8(e + E::kActive) != 0 && read8(e + E::kObjectType) == type)
                live.push_back(e);
        }
        return live;
    }
};

// Player 0 stands at x 200, so the auras belong at 200 - 32 = 168 for facing 0 and 200 + 32 = 232
// for facing 1. Its y of 70 is kept apart from the floor's 40 to tell the flash, placed from the
// player, from the auras, placed on the floor.
TEST_F(MoveAurasTest, ASuperMovesFlashAndTwoAurasStandAtThePlayerUntilItsFreezeRequestClears) {
    // (facing, aura x): slot 5's aura offset is -32, mirrored for a player facing increasing x.
    for (const auto& [facing, auraX] : {std::pair<u8, s32>{0, 168}, {1, 232}}) {
        setupEffectPool();
        write8(player(0) + E::kFacing, facing);
        write8(player(0) + PF::kAirborne, 0);
        write8(player(0) + PF::kExclusiveRun, 1);
        write16(player(0) + PF::kY, 70);
        write16(player(0) + PF::kFloorY, 40);
        // D0 and D1 are the flash's offset from the player. With 10 and -5 it stands at 200 + 10 =
        // 210, or 190 when the facing mirrors x, and at y 70 - 5 = 65.
        gCpu.A6 = player(0);
        gCpu.D0 = 10;
        gCpu.D1 = static_cast<u32>(-5);
        spawnEffect43();
        EXPECT_EQ(gCpu.A6, player(0));
        // The three are told apart by subtype below, since slot order is no guide to which is
        // which.
        const std::vector<BoardAddress> all = liveOfType(43);
        ASSERT_EQ(all.size(), 3u);
        BoardAddress flash = 0, behind = 0, front = 0;
        for (const BoardAddress e : all)
            (read8(e + E::kObjectSubtype) == 2   ? flash
             : read8(e + E::kObjectSubtype) == 0 ? behind
                                                 : front) = e;
        // A repeated subtype would still give three effects but leave one of these addresses at 0,
        // and the reads below would then go to the wrong place.
        ASSERT_NE(flash, 0u);
        ASSERT_NE(behind, 0u);
        ASSERT_NE(front, 0u);
        EXPECT_EQ(static_cast<s16>(read16(flash + E::kX)), facing == 0 ? 210 : 190);
        EXPECT_EQ(read16(flash + E::kY), 65);
        EXPECT_EQ(read16(behind + E::kY), 40) << "at the feet";
        EXPECT_EQ(read16(flash + E::kOwner), wordFromAddress(player(0)));
        EXPECT_EQ(read8(behind + E::kFacing), facing);
        // The auras' x is checked only after a run, while the flash's x was already right at spawn
        // and must not change here.
        runEffectObjects();
        for (const BoardAddress aura : {behind, front})
            EXPECT_EQ(static_cast<s16>(read16(aura + E::kX)), auraX) << int(facing);
        EXPECT_EQ(read16(flash + E::kX), facing == 0 ? 210 : 190) << "the flash keeps its place";
        EXPECT_EQ(read8(behind + E::kDisplayPriority), 2);
        EXPECT_EQ(read8(front + E::kDisplayPriority), 4);
        EXPECT_EQ(read8(flash + E::kShowDuringOverride), 1);
        // The animation number follows the subtype: 0 plays 0x25 and 2 plays 0x27.
        EXPECT_TRUE(plays(behind, EffectsData::kEffectAnimationTable, 0x25));
        EXPECT_TRUE(plays(front, EffectsData::kEffectAnimationTable, 0x26));
        EXPECT_TRUE(plays(flash, EffectsData::kEffectAnimationTable, 0x27));
        // The flash ends with its animation; the auras hold while the freeze request lasts.
        for (u32 frame = 0; frame < 12; ++frame)
            EXPECT_TRUE(shownThisFrame(behind)) << frame;
        // Thirteen runs have passed since the spawn, one above and twelve in the loop, which is
        // enough for the flash's animation to end and its slot to be released.
        EXPECT_EQ(read8(flash + E::kActive), 0) << "the flash has gone";
        EXPECT_EQ(read8(behind + E::kActive), 1);
        // Ending takes three runs: the one that sees the cleared request sets routine 4 and still
        // draws, the next leaves the slot active, and the third releases it.
        write8(player(0) + PF::kExclusiveRun, 0);
        EXPECT_TRUE(shownThisFrame(behind)) << "still drawn the frame it ends";
        EXPECT_EQ(read8(behind + E::kRoutine), 4);
        runEffectObjects();
        EXPECT_EQ(read8(behind + E::kActive), 1);
        runEffectObjects();
        EXPECT_EQ(read8(behind + E::kActive), 0);
        EXPECT_EQ(read8(front + E::kActive), 0);
        // A full count of 32 shows that the flash and both auras gave their slots back.
        EXPECT_EQ(freeSlots(), 32);
    }
}

// Being airborne cuts the three effects to one. On the ground a short pool costs only the effects
// that do not fit: two free slots still give two.
TEST_F(MoveAurasTest, AnAirbornePlayersSuperMoveMakesTheFlashAloneButStillItsLevelSound) {
    // (airborne, free slots, objects made)
    for (const auto& [airborne, free, made] :
         {std::tuple<u8, u32, u32>{1, 32, 1}, {0, 32, 3}, {0, 2, 2}, {0, 0, 0}}) {
        setupEffectPool();
        // Uses up slots until just the wanted number is left. The slots taken are not of type 43,
        // as the count of made effects relies on.
        while (freeSlots() > free)
            take();
        write8(player(0) + PF::kAirborne, airborne);
        write8(player(0) + PF::kGaugeLevel, 1);
        // The sound queue is not emptied between cases, so each is judged by what it adds. Even
        // with no free slot the sound 0x24F must be queued.
        const std::vector<u32> before = queuedSoundCodes();
        gCpu.A6 = player(0);
        gCpu.D0 = 0;
        gCpu.D1 = 0;
        spawnEffect43();
        EXPECT_EQ(liveOfType(43).size(), made) << int(airborne) << " " << free;
        std::vector<u32> after = queuedSoundCodes();
        ASSERT_EQ(after.size(), before.size() + 1) << "the level sound in every case";
        EXPECT_EQ(after.back(), 0x24Fu);
    }
}

// The flicker depends on the player's side index as well as the frame counter, so the two players
// are given different sides.
TEST_F(MoveAurasTest, TheRisingFlashFollowsItsPlayerAndTheTwoSidesFlickerInOppositePhases) {
    write8(player(1) + PF::kSideIndex, 1);
    write8(player(0) + PF::kSideIndex, 0);
    write8(player(0) + E::kFacing, 1);
    write8(player(1) + E::kFacing, 0);
    std::vector<BoardAddress> flashes;
    for (u32 n = 0; n < 2; ++n) {
        gCpu.A6 = player(n);
        // D2 is the subtype, and the spawned effect comes back in A4.
        gCpu.D2 = 8;
        spawnEffect44();
        flashes.push_back(gCpu.A4);
    }
    // Subtype 8: 0x14 forward of the player, 0x74 above it.
    EXPECT_EQ(read16(flashes[0] + E::kX), 200 - 0x14);
    // In numbers, player 0 at 200 with facing 1 gives 180, player 1 at 300 with facing 0 gives
    // 320, and the height is 40 + 116 = 156.
    EXPECT_EQ(read16(flashes[1] + E::kX), 300 + 0x14);
    EXPECT_EQ(read16(flashes[0] + E::kY), 40 + 0x74);
    EXPECT_EQ(read8(flashes[0] + E::kDisplayPriority), 2);
    write8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter), 0);
    runEffectObjects();
    EXPECT_TRUE(plays(flashes[0], D::kRisingFlashAnimations, 8));
    for (u32 frame = 0; frame < 4; ++frame) {
        // The counter is written by hand on each frame, which ties the expected phase to a known
        // number.
        write8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter), static_cast<u8>(frame));
        write16(player(0) + PF::kX, static_cast<u16>(220 + frame));
        // Both flags are cleared before a single run because the two flashes must be compared in
        // the same frame; calling shownThisFrame for each would run the pool twice.
        for (const BoardAddress f : flashes)
            write8(f + E::kOnScreen, 0);
        runEffectObjects();
        const bool first = read8(flashes[0] + E::kOnScreen) != 0;
        const bool second = read8(flashes[1] + E::kOnScreen) != 0;
        EXPECT_NE(first, second) << frame;
        // Adding 8 leaves the parity alone, so player 0's flash shows on frames 1 and 3 and player
        // 1's on 0 and 2.
        EXPECT_EQ(first, ((frame + 8) & 1) != 0) << frame;
        // Checked on the hidden frames too: the flash keeps its place current even when it is not
        // queued.
        EXPECT_EQ(read16(flashes[0] + E::kX), 220 + frame - 0x14) << "follows its player";
    }
    // Subtype 7 sits 0x18 behind instead; the flash ends with its animation.
    setupEffectPool();
    gCpu.A6 = player(0);
    gCpu.D2 = 7;
    spawnEffect44();
    const BoardAddress back = gCpu.A4;
    // The loop above left player 0 at x 223, so the expected place is 223 + 24 = 247.
    EXPECT_EQ(read16(back + E::kX), 223 + 0x18);
    EXPECT_EQ(runsAfterItsAnimationEnds(back), 3u) << "the run that sees the end, the end, the release";
}

TEST_F(MoveAurasTest, TheFollowerBlinksOnItsPlayerAndEndsTheFrameItsPlayerLeavesTheMove) {
    // (what the player does, the frame of the run it is done before)
    const std::tuple<u32, u8, const char*> cases[] = {
        {PF::kAction, 0x10, "another action"},
        {PF::kSubState, 8, "its step 8"},
        {PF::kSpecialMoveNumber, 1, "byte +0xAA"},
    };
    for (const auto& [field, value, what] : cases) {
        setupEffectPool();
        // The case before has changed a byte of the player. Without restoring the move's state,
        // the next follower could end for the old reason and hide whether the new one works.
        write32(player(0) + PF::kRoutine, 0x000E0002);
        write8(player(0) + PF::kSpecialMoveNumber, 0);
        write16(player(0) + PF::kPaletteMode, 0x0203);
        const BoardAddress follower = make(42, 0, player(0));
        const BoardAddress above = make(42, 1, player(0));
        // This run is the set-up of both effects, so the animation, palette and priority checks
        // that follow need it first.
        EXPECT_TRUE(shownThisFrame(follower)) << "shown at set-up";
        EXPECT_TRUE(plays(follower, D::kFollowerAnimations, 8));
        EXPECT_TRUE(plays(above, D::kFollowerAnimations, 9));
        EXPECT_EQ(read16(follower + E::kPaletteMode), 0x0203);
        EXPECT_EQ(read8(follower + E::kDisplayPriority), 6);
        std::vector<bool> shown;
        for (u32 frame = 0; frame < 4; ++frame) {
            // The player moves one pixel per frame, and the follower must match it on the frames
            // where it is hidden as well.
            write16(player(0) + PF::kX, static_cast<u16>(210 + frame));
            shown.push_back(shownThisFrame(follower));
            EXPECT_EQ(read16(follower + E::kX), 210 + frame);
        }
        // The alternation starts after the set-up run, which also shows the follower, so it is
        // seen on two frames in a row before its first gap.
        EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false})) << "every other frame";
        // One changed byte is enough. The next run sets routine 4, and two more release the slot.
        write8(player(0) + field, value);
        runEffectObjects();
        EXPECT_EQ(read8(follower + E::kRoutine), 4) << what;
        runEffectObjects();
        runEffectObjects();
        EXPECT_EQ(read8(follower + E::kActive), 0) << what;
    }
    // The picture above ends with its animation.
    setupEffectPool();
    // The last case leaves the player's special move number at 1. Subtype 1 is expected to play
    // its animation out all the same.
    const BoardAddress above = make(42, 1, player(0));
    EXPECT_EQ(runsAfterItsAnimationEnds(above), 3u);
}

TEST_F(MoveAurasTest, StageLayerPropsPlayWhileARecordIsInState0E02) {
    write32(player(0) + PF::kRoutine, 0x00000E02);
    std::vector<BoardAddress> props;
    // Props 0 to 2 are made with subtype 0 and props 3 to 5 with subtype 1. The prop number goes
    // in before the first run, which reads the record it names.
    for (u8 n = 0; n < 6; ++n) {
        const BoardAddress e = make(45, n < 3 ? 0 : 1, player(0));
        write8(e + kPropNumber, n);
        props.push_back(e);
    }
    runEffectObjects();
    // Prop 2 and 5 as their records give them.
    EXPECT_EQ(read16(props[2] + E::kX), 0x340);
    EXPECT_EQ(read16(props[2] + E::kY), 0x10);
    EXPECT_EQ(read8(props[2] + E::kFacing), 1);
    EXPECT_EQ(read8(props[2] + E::kCoordinateFrame), 8);
    EXPECT_EQ(read16(props[2] + E::kSpriteAttributeOr), 0xE000);
    EXPECT_TRUE(plays(props[2], EffectsData::kEffectAnimationTable, 0x4E));
    EXPECT_TRUE(plays(props[5], EffectsData::kEffectAnimationTable, 0x44));
    // Prop 5: hidden on its first 49 frames (the set-up and 48 runs); then its animation (three
    // frames of two) and a pause of 5 hidden frames, over and over.
    setupEffectPool();
    const BoardAddress prop = make(45, 1, player(0));
    write8(prop + kPropNumber, 5);
    write16(workRamGlobal(WorkRamGlobals::kFrameBlock8) + ScrollLayerField::kShownX, 0x2A0);
    // The lengths of its hidden and shown runs of frames.
    std::vector<u32> runs;
    bool last = false;
    for (u32 frame = 0; frame < 140; ++frame) {
        const bool now = shownThisFrame(prop);
        if (frame == 0 || now != last)
            runs.push_back(0);
        ++runs.back();
        last = now;
    }
    // Stops the test before the entries below are indexed if the prop never got as far as
    // repeating.
    ASSERT_GE(runs.size(), 6u);
    EXPECT_EQ(runs[0], 49u) << "hidden first";
    EXPECT_GE(runs[1], 1u);
    for (size_t i = 2; i + 2 < runs.size(); i += 2) { // the last run may be cut off
        EXPECT_EQ(runs[i], 5u) << "a pause of 5 hidden frames, " << i;
        EXPECT_EQ(runs[i + 1], runs[1]) << "the same animation again, " << i;
    }
    // Nobody in 0x0E02 any more: the props end at their next chance.
    write32(player(0) + PF::kRoutine, 0x00000002);
    // A prop made after the state has gone still gets its set-up run and turns to routine 4 on the
    // second. The older prop runs along with it, and the loop below gives it up to 20 more frames.
    const BoardAddress once = make(45, 0, player(0));
    write8(once + kPropNumber, 0);
    runEffectObjects();
    runEffectObjects();
    EXPECT_EQ(read8(once + E::kRoutine), 4);
    for (u32 frame = 0; frame < 20 && read8(prop + E::kActive) != 0; ++frame)
        runEffectObjects();
    EXPECT_EQ(read8(prop + E::kActive), 0) << "ends when its animation does";
}

// Only the low word of the state counts: 0x00100E02 matches despite its high word, while 0x0E04
// and the swapped bytes of 0x020E do not. The case for record 3 shows that the search goes beyond
// the two players.
TEST_F(MoveAurasTest, NoRecordInState0E02LooksAtTheStateWordOfAllFourRecords) {
    // (record, state long, answer)
    for (const auto& [record, state, answer] : {std::tuple<u32, u32, u32>{0, 0x00000E02, 0},
                                                {3, 0x00100E02, 0},
                                                {2, 0x00000E04, 1},
                                                {1, 0x0000020E, 1},
                                                {1, 0x00000002, 1}}) {
        // The other three records get a state that cannot match, so the answer depends on the
        // chosen record alone.
        for (u32 n = 0; n < 4; ++n)
            write32(player(n) + PF::kRoutine, n == record ? state : 0x00000002);
        // Carry is set beforehand so that the check below proves the routine clears it.
        gCpu.flagCarry = 1;
        noRecordInState0E02();
        EXPECT_EQ(gCpu.D0, answer) << record << " " << std::hex << state;
        EXPECT_EQ(gCpu.flagResult != 0, answer != 0);
        EXPECT_EQ(gCpu.flagCarry, 0);
    }
}

// Follows the leaper through set-up, placing, launch, flight and its last phase. The start and
// landing places are given per side because they are not mirror images of each other.
TEST_F(MoveAurasTest, TheLeaperCrossesTheMiddleLayerOnItsSidesPathAndEnds113FramesIntoItsLastPhase) {
    for (const auto& [side, startX, landX] : {std::tuple<u8, s32, s32>{0, 0x220, 0x170}, {1, 0x2E0, 0x340}}) {
        setupEffectPool();
        write8(player(0) + PF::kSideIndex, side);
        write16(player(0) + PF::kPaletteMode, 0x0205);
        // Cleared for each side, or the 0x52 left by the first pass would satisfy the check in the
        // second.
        write8(player(0) + PF::kPaletteEffect, 0);
        const BoardAddress leaper = make(47, 0, player(0));
        runEffectObjects();
        EXPECT_EQ(read8(player(0) + PF::kPaletteEffect), 0x52);
        EXPECT_EQ(read8(leaper + E::kCoordinateFrame), 8);
        // The player's palette word is 0x0205. The mode byte comes from 05, less one, and the
        // number byte from 02, plus three; after the landing the number is 02 plus two.
        EXPECT_EQ(read8(leaper + E::kPaletteMode), 0x04) << "one less";
        EXPECT_EQ(read8(leaper + E::kPaletteNumber), 0x05) << "three more";
        EXPECT_EQ(read8(leaper + kAttributeHigh), 0x60);
        EXPECT_TRUE(plays(leaper, D::kLeaperAnimations, 0x50));
        runEffectObjects();
        EXPECT_EQ(read16(leaper + E::kX), startX);
        EXPECT_EQ(read16(leaper + E::kY), 0x100);
        EXPECT_EQ(read8(leaper + E::kObjectSubtype), 3);
        runEffectObjects(); // the launch
        runEffectObjects(); // its first flying frame: 0.5 a frame outward, 4.75 down
        // Positions are 16.16 fixed point, so 0x8000 is half a pixel. For side 1 the unsigned sum
        // wraps, and adding 0xFFFF8000 takes half a pixel away.
        EXPECT_EQ(read32(leaper + E::kPosX),
                  (static_cast<u32>(startX) << 16) + (side == 0 ? 0x8000u : 0xFFFF8000u));
        // 0x4C000 is 4.75, so y goes from 256 to 251.25.
        EXPECT_EQ(read32(leaper + E::kPosY), (0x100u << 16) - 0x4C000u);
        // Starts at 1 because the first flying frame has already been run above; the total is then
        // 34 + 128 = 162.
        u32 frames = 1;
        while (read8(leaper + E::kSubState) == 4 && frames < 400) {
            runEffectObjects();
            ++frames;
        }
        EXPECT_EQ(frames, 0x22u + 0x80u) << "34 frames, then 128 more counted down";
        EXPECT_EQ(read16(leaper + E::kX), landX);
        EXPECT_EQ(read16(leaper + E::kY), 0x90);
        EXPECT_EQ(read8(leaper + E::kFacing), side == 0 ? 1 : 0) << "side 0 turns round";
        EXPECT_EQ(read8(leaper + E::kPaletteNumber), 0x04) << "two more this time";
        EXPECT_TRUE(plays(leaper, D::kLeaperAnimations, 0x67));
        frames = 0;
        while (read8(leaper + E::kRoutine) == 2 && frames < 400) {
            runEffectObjects();
            ++frames;
        }
        EXPECT_EQ(frames, 113u);
        EXPECT_EQ(read32(leaper + E::kAccelY), 0xC00u);
        runEffectObjects();
        runEffectObjects();
        EXPECT_EQ(read8(leaper + E::kActive), 0);
    }
}

// Out-of-range numbers are looked up without stopping the program. The cases differ in whether the
// effect is then released or stays in its slot.
TEST_F(MoveAurasTest, BadPropNumbersAuraLayersAndSlotsAreCountedAndMakeNothing) {
    // While this object is in scope a bad jump is only counted, which lets the test go on and read
    // the count.
    const BadJumpAssertionsOff countedOnly;
    // (type, subtype, parameter byte +0x3C)
    // (type, subtype, parameter byte +0x3C, bad calls in two frames, released)
    for (const auto& [type, subtype, parameter, calls, released] :
         {std::tuple<u8, u8, u8, u32, bool>{45, 0, 6, 1, true},
          {45, 2, 0, 2, false},
          {43, 3, 0, 1, true},
          {42, 2, 0, 1, false}}) {
        setupEffectPool();
        clearAddressSpaceFaults();
        const BoardAddress e = make(type, subtype, player(0));
        write8(e + kPropNumber, parameter);
        // Two runs separate an effect that is counted once from one counted again on each frame,
        // as type 45 with subtype 2 is.
        runEffectObjects();
        runEffectObjects();
        EXPECT_EQ(addressSpaceFaults().calls, calls) << int(type) << " " << int(subtype);
        EXPECT_EQ(read8(e + E::kActive) == 0, released) << int(type) << " " << int(subtype);
        clearAddressSpaceFaults();
    }
    setupEffectPool();
    clearAddressSpaceFaults();
    write8(player(0) + PF::kCharacterSlot, 40);
    const BoardAddress aura = make(43, 0, player(0));
    // The mark of 100 differs from the player's x of 200, so an aura that had been placed at all
    // would show.
    write16(aura + E::kX, 100);
    runEffectObjects();
    EXPECT_EQ(read16(aura + E::kX), 100) << "no offset for a slot past the table";
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    clearAddressSpaceFaults();
}

} // namespace
