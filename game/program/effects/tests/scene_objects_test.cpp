/*
 * Drives the scene objects' routines on emulated board memory and checks the fields, palettes and
 * tile cells they leave. A test takes a record from the scene pool, fills in type, subtype and
 * position, runs whole frames of the pool and reads the record back; a few call one routine
 * directly, handing it the record in gCpu.A6. The pool, the work RAM globals and the gCpu
 * registers are shared, so loops that spawn set the pool up again for each pass. An object's first
 * frame runs its start, so a test that overrides a field the start fills does so after that frame.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/scene_data.h"
#include "game/program/effects/scene_local.h"
#include "game/program/effects/scene_objects.h"
#include "game/program/effects/stage_tiles.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <map>
#include <set>

using namespace board;

namespace {

using SF = SceneObjectField;

// The types' own fields that the tests look at.
constexpr u32 kPlacementShown = 0x3C; // type 3: 0 placement A, 1 placement B
constexpr u32 kWaitWord = 0x3A;       // types 10 and 23: the wait or pause counter
constexpr u32 kClockOrTrack = 0x50;   // type 17: the emission clock; type 28: the track offset (long)
constexpr u32 kSway = 0x48;           // type 18: the sway acceleration (long)
// The integer half of the 16.16 long at 0x50: with 480 << 16 written there and a step of 0x10000
// taken, 481 is read here.
constexpr u32 kTrackWord = 0x52;      // type 28: the track offset's integer word
constexpr u32 kTrackVelocity = 0x40;  // type 28: long
constexpr u32 kTrackPause = 0x44;     // type 28: word
constexpr u32 kWatchedAddress = 0x60; // type 33 flyers: the watched word's address
constexpr u32 kFlyerWait = 0x3B;      // type 33 flyers
// Each channel is a pair of bytes, the step right after the timer. The pairs run downward: 0x6E -
// 2 * 7 = 0x60 for channel 7.
constexpr u32 kChannel0 = 0x6E;       // type 12: channel 0's (timer, step); channel 7's at 0x60
constexpr u32 kChannel7 = 0x60;

class SceneObjects : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // The pending tile maps of the three layers, where the tile animators write.
        for (s32 n = 0; n < 3; ++n)
            setWram32(WorkRamGlobals::kVideoBases + 4 * n,
                      boardAddress(kTileLayer1Offset + kTileLayerSize * static_cast<u32>(n)));
        setupScenePool();
        setWram16(WorkRamGlobals::kStageNumber, 0);
    }

    // A scene object as a stage list makes it.
    static BoardAddress spawn(u8 type, u8 subtype, u16 x = 0x200, u16 y = 0x40, u8 parameter = 0,
                              u8 facing = 0) {
        // The take answers in two registers: flagResult is nonzero when a slot was free, and A4
        // then holds the record. The expectation reports an empty pool but does not stop the
        // function, so callers need a free slot.
        takeSceneObject();
        EXPECT_NE(gCpu.flagResult, 0);
        const BoardAddress o = gCpu.A4;
        write8(o + SF::kActive, 1);
        write8(o + SF::kObjectType, type);
        write8(o + SF::kObjectSubtype, subtype);
        write16(o + SF::kX, x);
        write16(o + SF::kY, y);
        write8(o + SF::kParameter, parameter);
        write8(o + SF::kDisplayPriority, 2);
        write8(o + SF::kFacing, facing);
        write8(o + SF::kCoordinateFrame, 8);
        return o;
    }
    // A frame runs the whole pool and not one record, so whatever an object makes can run too.
    static void frames(u32 n) {
        for (u32 i = 0; i < n; ++i)
            runSceneObjects();
    }
    static u8 freeScene() { return wram8(kObjectPools[kScenePool].countByte); }
    // The table opens with one word per animation, a signed offset from the table's own start, and
    // a frame takes 8 bytes. Animation 2's frame 2 is thus at table + the word at table + 4, plus
    // 16. The cast through s16 lets a negative offset reach back before the table by u32
    // wrap-around.
    static BoardAddress stageAnimationFrame(u32 animation, u32 frame) {
        const BoardAddress table = sceneData(SceneData::kStageAnimations);
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * animation))) + 8 * frame;
    }
    static BoardAddress palette(u32 n) { return boardAddress(kPaletteRamOffset + 0x20 * n); }
};

TEST_F(SceneObjects, APropLoopsItsAnimationAndIsQueuedEveryFrameWithMarginZero) {
    const BoardAddress o = spawn(0, 2, 0x7000); // far from the view: margin 0 skips the screen test
    frames(1);
    EXPECT_EQ(read8(o + SF::kRoutine), 2);
    EXPECT_EQ(read32(o + SF::kFramePointer), stageAnimationFrame(2, 0));
    for (u32 f = 0; f < 2 * kSceneAnimationFrameDuration; ++f) {
        // Cleared before each run, so the 1 read afterwards can only come from this frame and not
        // from an earlier one.
        write8(o + SF::kOnScreen, 0);
        frames(1);
        EXPECT_EQ(read8(o + SF::kOnScreen), 1);
    }
    // One animation step takes kSceneAnimationFrameDuration frames, so twice that many leave the
    // pointer two frames on.
    EXPECT_EQ(read32(o + SF::kFramePointer), stageAnimationFrame(2, 2));
}

TEST_F(SceneObjects, EitherFreezeFlagHoldsTheAnimationButKeepsTheObjectShown) {
    for (s32 flag : {WorkRamGlobals::kActionFreeze, WorkRamGlobals::kFrameHoldFlag}) {
        SCOPED_TRACE(flag);
        setupScenePool();
        const BoardAddress o = spawn(1, 0);
        frames(1);
        setWram8(flag, 1);
        // The word read covers the timer byte and its neighbour; neither may move in the 20 held
        // frames.
        const u16 timer = read16(o + SF::kFrameTimer);
        frames(20);
        EXPECT_EQ(read16(o + SF::kFrameTimer), timer);
        EXPECT_EQ(read32(o + SF::kFramePointer), stageAnimationFrame(0, 0));
        EXPECT_EQ(read8(o + SF::kOnScreen), 1);
        // Shows that the hold ends with the flag, and leaves the next pass with only its own flag
        // set.
        setWram8(flag, 0);
        frames(1);
        EXPECT_NE(read16(o + SF::kFrameTimer), timer);
    }
}

// Type 11 subtype 1 with the selector word 0 advances at its start, again the next frame, and is
// released the frame after, never shown; the slot is not run again that frame and is the next take.
TEST_F(SceneObjects, AReleasedRecordIsNotRunAgainAndIsTheNextTake) {
    setWram16(WorkRamGlobals::kSettingRecord, 0);
    const BoardAddress o = spawn(11, 1);
    frames(1);
    // Routine 4 is the leaving state: the record is still active here and is given back on the
    // next frame.
    EXPECT_EQ(read8(o + SF::kRoutine), 4);
    EXPECT_EQ(read8(o + SF::kOnScreen), 0);
    frames(1);
    EXPECT_EQ(read8(o + SF::kActive), 0);
    EXPECT_EQ(freeScene(), 16);
    takeSceneObject();
    EXPECT_EQ(gCpu.A4, o);

    setupScenePool();
    // With the selector at 2 the same subtype stays in routine 2 and is shown, so this word
    // decides between showing and leaving.
    setWram16(WorkRamGlobals::kSettingRecord, 2);
    const BoardAddress shown = spawn(11, 1, 0x100);
    frames(3);
    EXPECT_EQ(read8(shown + SF::kRoutine), 2);
    EXPECT_EQ(read8(shown + SF::kOnScreen), 1);
}

// The parameter byte holds the zone shown as a multiple of 8 (0, 8, 16 or 24), and a call moves it
// by at most 8 toward the nearer player's zone. A player 200 to the left wants 0, but from 16 the
// result is 8.
TEST_F(SceneObjects, AWatcherFollowsTheNearerPlayerAndPlayerTwoOnATie) {
    struct Case {
        u16 x1, x2;
        u8 shown, expected;
    };
    // The object at 0x300; the zones: below -128, below 0, below 128, else.
    const Case cases[] = {
        {0x300 - 10, 0x300 + 10, 8, 16},   // a tie: player 2 (right), one step from 8 toward 24
        {0x300 - 200, 0x300 + 300, 16, 8}, // player 1 nearer, far left: one step toward 0
        {0x300 + 5, 0x300 + 400, 16, 16},  // no change
        {0x300 + 400, 0x300 + 200, 16, 24},
    };
    const BoardAddress o = spawn(20, 0, 0x300);
    // The routine is called directly and takes its object from A6, so the register is loaded by
    // hand.
    gCpu.A6 = o;
    // In the tie both players are 10 away. Player 1, on the left, would want zone 8, which is
    // already shown, so only the choice of player 2 can move the byte to 16.
    for (const Case& c : cases) {
        write16(player(0) + SF::kX, c.x1);
        write16(player(1) + SF::kX, c.x2);
        write8(o + SF::kParameter, c.shown);
        pickNearerPlayerZone();
        EXPECT_EQ(read8(o + SF::kParameter), c.expected) << c.x1 << " " << c.x2;
        // The flag tells the caller whether the zone changed: 1 for a step, 0 when the byte stays,
        // as in the third case.
        EXPECT_EQ(gCpu.flagResult, c.expected != c.shown ? 1 : 0);
    }
}

TEST_F(SceneObjects, TwoPlacementsSwitchAboveTheThresholdWithoutAnAnimationStep) {
    const BoardAddress o = spawn(3, 0, 0x123, 0x45, 1);
    // The table's first word is the limit for the middle layer's X. The comparison is strict: at
    // the limit placement A stays, one more brings B.
    const u16 threshold = read16(sceneData(SceneData::kSceneTwoPlacementTable));
    setWram16(WorkRamGlobals::kMiddleLayerX, threshold);
    frames(1);
    EXPECT_EQ(read16(o + SF::kX), 0x123);
    EXPECT_EQ(read8(o + kPlacementShown), 0);
    // Takes animation 1 on to frame 1, so that the return to placement A below can be seen to
    // restart it at frame 0.
    frames(kSceneAnimationFrameDuration);
    EXPECT_EQ(read32(o + SF::kFramePointer), stageAnimationFrame(1, 1));
    setWram16(WorkRamGlobals::kMiddleLayerX, threshold + 1);
    frames(1);
    // Placement B has a position, attribute bits, row index and animation of its own; none of them
    // are the values given to spawn.
    EXPECT_EQ(read16(o + SF::kX), 0x3D0);
    EXPECT_EQ(read16(o + SF::kY), 0x30);
    EXPECT_EQ(read16(o + SF::kSpriteAttributeOr), 0xE000);
    EXPECT_EQ(read16(o + SF::kRowIndex), 0x0008);
    EXPECT_EQ(read32(o + SF::kFramePointer), stageAnimationFrame(3, 0));
    EXPECT_EQ(read8(o + SF::kFrameTimer), kSceneAnimationFrameDuration); // not stepped on the switch
    setWram16(WorkRamGlobals::kMiddleLayerX, threshold);
    frames(1);
    // The spawned position comes back, so placement A's coordinates have to survive while B is
    // shown.
    EXPECT_EQ(read16(o + SF::kX), 0x123);
    EXPECT_EQ(read32(o + SF::kFramePointer), stageAnimationFrame(1, 0)); // restarted
}

// k/16 of a, as the table's rows compute it with arithmetic shifts.
s32 sixteenths(u32 k, s32 a) {
    // The split into shifts matters, as each shift rounds down by itself. For k = 9 and a = 15 the
    // row gives 0 + 7 = 7, where (9 * 15) >> 4 is 8; for k = 7 and a = -1 it gives -1 + 1 + 1 = 1,
    // where a single shift gives -1. All rows are computed on each call, so 5 * a must fit in 32
    // bits, and k must stay within 0 to 20.
    const s32 r[21] = {0,
                       a >> 4,
                       a >> 3,
                       (3 * a) >> 4,
                       a >> 2,
                       (5 * a) >> 4,
                       (3 * a) >> 3,
                       a - (a >> 1) - (a >> 4),
                       a >> 1,
                       (a >> 4) + (a >> 1),
                       (5 * a) >> 3,
                       a - (a >> 2) - (a >> 4),
                       a - (a >> 2),
                       a - (a >> 3) - (a >> 4),
                       a - (a >> 3),
                       a - (a >> 4),
                       a,
                       a + (a >> 4),
                       a + (a >> 3),
                       a + (a >> 3) + (a >> 4),
                       a + (a >> 2)};
    return r[k];
}

TEST_F(SceneObjects, TheParallaxScaleTableScalesBothAxes) {
    const s32 a = 0x00A01234; // 160.07
    const BoardAddress o = spawn(2, 0);
    gCpu.A6 = o;
    for (u32 k = 0; k <= 20; ++k) {
        // Bit 7 of the code exempts the vertical displacement from scaling; the low bits still
        // pick the row for the horizontal one.
        for (u8 code : {static_cast<u8>(k), static_cast<u8>(k | 0x80)}) {
            write8(o + scene::kParallaxCode, code);
            gCpu.D1 = static_cast<u32>(a);
            gCpu.D2 = static_cast<u32>(-a);
            scaleSceneParallax();
            EXPECT_EQ(static_cast<s32>(gCpu.D1), sixteenths(k, a)) << k;
            EXPECT_EQ(static_cast<s32>(gCpu.D2), (code & 0x80) != 0 ? -a : sixteenths(k, -a)) << k;
        }
    }
    // The rows round down: one sixteenth of -1 is -1, of 15 is 0.
    write8(o + scene::kParallaxCode, 1);
    gCpu.D1 = static_cast<u32>(-1);
    gCpu.D2 = 15;
    scaleSceneParallax();
    EXPECT_EQ(static_cast<s32>(gCpu.D1), -1);
    EXPECT_EQ(gCpu.D2, 0u);
}

TEST_F(SceneObjects, AParallaxCodePastTheTableIsCountedAndLeavesTheDisplacement) {
    expectFaults();
    BadJumpAssertionsOff off;
    const BoardAddress o = spawn(2, 0);
    gCpu.A6 = o;
    write8(o + scene::kParallaxCode, 21);
    gCpu.D1 = 0x100000;
    gCpu.D2 = 0x200000;
    // The counter is compared with its value just before the call, so earlier counts do not
    // matter. 21 is the first code without a row.
    const u64 before = addressSpaceFaults().calls;
    scaleSceneParallax();
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(gCpu.D1, 0x100000u);
    EXPECT_EQ(gCpu.D2, 0x200000u);
}

TEST_F(SceneObjects, AParallaxSpriteFollowsTheLayerByItsCode) {
    struct Case {
        u8 code;
        s32 x, y;
    };
    // Layer 2 moved 64 right and 32 up.
    const Case cases[] = {{16, 0x200 + 64, 0x40 + 32},
                          {0, 0x200, 0x40},
                          {0x88, 0x200 + 32, 0x40 + 32},
                          {8, 0x200 + 32, 0x40 + 16}};
    // Codes count in sixteenths: 16 follows the layer fully, 8 by half (64 gives 32, 32 gives 16),
    // 0 not at all, and 0x88 halves the horizontal move but keeps the full 32 vertically.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        setupScenePool();
        // The layer goes back to 0 before the object starts, since the pass before left it at 64
        // and 32.
        setWram32(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kLayerBaseXLong), 0);
        setWram32(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kLayerBaseYLong), 0);
        // The code travels in the facing argument; after the start frame kFacing itself is 0.
        const BoardAddress o = spawn(2, 0, 0x200, 0x40, 0, c.code);
        frames(1);
        EXPECT_EQ(read8(o + SF::kFacing), 0);
        setWram32(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kLayerBaseXLong),
                  64u << 16);
        setWram32(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kLayerBaseYLong),
                  32u << 16);
        frames(1);
        EXPECT_EQ(static_cast<s16>(read16(o + SF::kX)), c.x);
        EXPECT_EQ(static_cast<s16>(read16(o + SF::kY)), c.y);
    }
}

TEST_F(SceneObjects, PaletteAndTileAnimatorsAreNeverQueued) {
    for (u8 type : {4, 5, 7, 8, 12, 22, 23, 24, 26}) {
        SCOPED_TRACE(type);
        setupScenePool();
        const BoardAddress o = spawn(type, 0);
        frames(40);
        EXPECT_EQ(faultCount(), 0u);
        // The check is for "not 1" and not for 0, since an object that is not queued may hold
        // another value, as type 30 does with 0xFF.
        EXPECT_NE(read8(o + SF::kOnScreen), 1);
        EXPECT_EQ(read8(o + SF::kRoutine), 2);
    }
}

TEST_F(SceneObjects, TheSequencerPlaysTwentyFourStepsOnChannelZeroAndRestarts) {
    const BoardAddress o = spawn(12, 0);
    frames(1);
    const u32 channel0 = kChannel0;
    std::vector<u8> steps;
    // Twenty-six step lengths carry channel 0 through its 24 steps and into a second round, while
    // channel 7 has just reached step 26 of its 32.
    for (u32 f = 0; f < 26 * kScenePaletteFrameDuration; ++f) {
        const u8 before = read8(o + channel0 + 1);
        frames(1);
        // Only changes are recorded, beginning with the move from step 0 to 1, so steps[k] is k +
        // 1 until the restart.
        if (read8(o + channel0 + 1) != before)
            steps.push_back(read8(o + channel0 + 1));
    }
    // An ASSERT, because steps[24] is read below and a shorter vector would be read past its end.
    ASSERT_GE(steps.size(), 25u);
    EXPECT_EQ(steps[22], 23);
    EXPECT_EQ(steps[23], 0); // step 24 is -1: back to step 0
    EXPECT_EQ(steps[24], 1);
    // Channel 7 wraps its 32 steps.
    EXPECT_EQ(read8(o + kChannel7 + 1), (26u) & 31u);
}

TEST_F(SceneObjects, PaletteVariantsAreWrittenOnlyWhenTheyChange) {
    setWram16(kLayer1SelectWord, 0);
    // Only colour 0 of each palette gets the brightness nibble 0xA. That is why colour 1 of
    // palette 40 reads 0x0444 below, variant 4 with brightness 0, whereas colour 0 of palette 37
    // reads 0xA111.
    for (u32 p = 32; p < 58; ++p)
        write16(palette(p), 0xA000);
    const BoardAddress o = spawn(22, 0);
    frames(1);
    // Record 0: palettes 32-36 variant 0, 37 variant 1 ... keeping the brightness nibble.
    EXPECT_EQ(read16(palette(37)), 0xA111);
    EXPECT_EQ(read16(palette(40) + 2), 0x0444);
    for (u32 p = 32; p < 58; ++p)
        write16(palette(p), 0x5555);
    // While the record stays the same nothing may be written; a rewrite would turn palette 37, for
    // example, into 0x5111.
    frames(3);
    for (u32 p = 32; p < 58; ++p)
        EXPECT_EQ(read16(palette(p)), 0x5555) << p;
    setWram16(kLayer1SelectWord, 0x10); // record 1: the ramp one palette on
    frames(1);
    EXPECT_EQ(read16(palette(32)), 0x5555); // unchanged variant 0
    // Brightness 5 is kept from the fill and the colour is now variant 0's. Palette 32 has variant
    // 0 in both records, so it is skipped and keeps 0x5555.
    EXPECT_EQ(read16(palette(37)), 0x5000); // 1 -> 0
    EXPECT_EQ(read16(palette(38)), 0x5111); // 2 -> 1
    EXPECT_EQ(read8(o + SF::kOnScreen), 0);
}

TEST_F(SceneObjects, AFlyerWaitsFliesLeftAndHides) {
    const BoardAddress o = spawn(10, 2, 1232);
    frames(1);
    const u16 wait = read16(o + kWaitWord);
    EXPECT_GE(wait, 97);
    EXPECT_LE(wait, 135);
    u32 waited = 0;
    // The wait is at most 135, so the limit of 200 only ends the loop for an object that never
    // takes off. Sub-state 4 comes one frame after the counter has run down, hence wait + 1.
    while (read8(o + SF::kSubState) != 4 && waited < 200) {
        EXPECT_NE(read8(o + SF::kOnScreen), 1);
        frames(1);
        ++waited;
    }
    EXPECT_EQ(waited, wait + 1u);
    // In 16.16 this is 8 pixels a frame to the left, gaining 1/32 pixel a frame each frame. From
    // 1232 to below 48 takes about 120 frames, far inside the limit of 400.
    EXPECT_EQ(static_cast<s32>(read32(o + SF::kVelX)), -0x80000);
    EXPECT_EQ(static_cast<s32>(read32(o + SF::kAccelX)), -0x800);
    u32 flown = 0;
    while (read8(o + SF::kSubState) == 4 && flown < 400) {
        frames(1);
        ++flown;
    }
    // The comparison is unsigned: a position that had run past 0 would read as more than 65,000
    // and fail.
    EXPECT_LT(read16(o + SF::kX), 48);
    EXPECT_GE(read16(o + kWaitWord), 780);
    EXPECT_LE(read16(o + kWaitWord), 1083);
}

TEST_F(SceneObjects, TheEmitterSkipsAParticleWhenThePoolIsEmpty) {
    const BoardAddress o = spawn(17, 0);
    frames(1);
    // Each take lowers the free count, which ends the loop and leaves no record for the emitter.
    while (freeScene() > 0)
        takeSceneObject();
    // A clock of 1 runs out on the next frame. The 8 to 39 read afterwards shows that it is
    // reloaded even when no particle could be made, so the emitter does not try again on every
    // frame.
    write16(o + kClockOrTrack, 1);
    frames(1);
    EXPECT_GE(read16(o + kClockOrTrack), 8);
    EXPECT_LE(read16(o + kClockOrTrack), 39);
    setupScenePool();
    const BoardAddress e = spawn(17, 0);
    write16(e + SF::kSpriteAttributeOr2, 0x4321);
    frames(1);
    write16(e + kClockOrTrack, 1);
    frames(1);
    // Sixteen slots less the emitter and one particle.
    EXPECT_EQ(freeScene(), 14);
    u32 particles = 0;
    for (u32 k = 0; k < kSceneSlotCount; ++k) {
        const BoardAddress r = wramAddress(kSceneObjectsBase + static_cast<s32>(kSceneObjectSize * k));
        if (read8(r + SF::kActive) != 0 && read8(r + SF::kObjectType) == 18) {
            ++particles;
            EXPECT_EQ(read16(r + SF::kSpriteAttributeOr2), 0x4321);
            // Routine 0: the particle was made in this frame, but its own start has not run yet.
            EXPECT_EQ(read8(r + SF::kRoutine), 0);
        }
    }
    EXPECT_EQ(particles, 1u);
}

TEST_F(SceneObjects, AParticleSwaysAndLeavesBelowTheScreen) {
    const BoardAddress o = spawn(18, 0);
    frames(1);
    EXPECT_EQ(read8(o + SF::kCoordinateFrame), 8);
    std::set<s32> sways;
    s32 lowest = 0, highest = 0;
    u32 n = 0;
    // The frame that moves the particle past 0x108 also sets routine 4, so no larger Y is seen
    // while the routine is 2. The limit of 1000 ends the loop for a particle that never falls out.
    while (read8(o + SF::kRoutine) == 2 && n < 1000) {
        EXPECT_LE(static_cast<s16>(read16(o + SF::kY)), 0x108);
        frames(1);
        const s32 sway = static_cast<s32>(read32(o + kSway));
        // The sway moves in steps of 0x4000 between -0x24000 and 0x24000, nine steps to either
        // side of 0.
        EXPECT_EQ(sway % 0x4000, 0);
        lowest = std::min(lowest, sway);
        highest = std::max(highest, sway);
        ++n;
    }
    EXPECT_GT(static_cast<s16>(read16(o + SF::kY)), 0x108);
    EXPECT_EQ(read8(o + SF::kRoutine), 4);
    EXPECT_EQ(highest, 0x24000);
    EXPECT_EQ(lowest, -0x24000);
    frames(1);
    EXPECT_EQ(read8(o + SF::kActive), 0);
}

TEST_F(SceneObjects, ThePausePaletteNeverPausesOnAnOddSum) {
    const BoardAddress o = spawn(23, 0);
    frames(1);
    write16(o + SF::kFrameWord, 0x0040);
    write16(wramAddress(WorkRamGlobals::kRandomState), 0x1234);
    // Find the random byte the next frame draws and make the sum odd.
    const u16 state = read16(wramAddress(WorkRamGlobals::kRandomState));
    // The draw is made ahead of time and undone: with the state word saved and put back, the next
    // frame draws the same byte.
    gCpu.A6 = o;
    const u8 r = scene::randomByte();
    write16(wramAddress(WorkRamGlobals::kRandomState), state);
    // An odd r is paired with counter 0 and an even one with 1, so the sum is odd either way. The
    // frame word then drops from 0x40 to 0 and no wait is set.
    setWram8(WorkRamGlobals::kLoopFrameCounter, static_cast<u8>((r & 1) ? 0 : 1));
    frames(1);
    EXPECT_EQ(read16(o + kWaitWord), 0);
    EXPECT_EQ(read16(o + SF::kFrameWord), 0);
    // An even sum pauses for the sum's byte plus the frame word.
    write16(o + SF::kFrameWord, 0x0040);
    const u16 state2 = read16(wramAddress(WorkRamGlobals::kRandomState));
    const u8 r2 = scene::randomByte();
    write16(wramAddress(WorkRamGlobals::kRandomState), state2);
    setWram8(WorkRamGlobals::kLoopFrameCounter, static_cast<u8>((r2 & 1) ? 1 : 0));
    frames(1);
    // One is already counted off in the frame that sets the wait: r2 = 0x35 with counter 1 gives
    // 0x36 + 0x40 - 1 = 0x75. The loop counter is read after the frame, so this relies on frames()
    // leaving it alone.
    EXPECT_EQ(read16(o + kWaitWord), ((r2 + wram8(WorkRamGlobals::kLoopFrameCounter)) & 0xFF) + 0x40 - 1);
    setWram8(WorkRamGlobals::kActionFreeze, 1);
    const u16 held = read16(o + kWaitWord);
    frames(5);
    EXPECT_EQ(read16(o + kWaitWord), held);
}

TEST_F(SceneObjects, TheFlowPaletteWaitsForTheDecisionAndNoSlowMotion) {
    const BoardAddress o = spawn(30, 0);
    // The decision is in from the outset, so the slow motion steps alone hold the object at
    // routine 0 during the ten frames. frames() does not count them down; they are cleared by hand
    // below.
    setWram8(WorkRamGlobals::kRoundOver, 1);
    setWram8(WorkRamGlobals::kSlowMotionSteps, 3);
    frames(10);
    EXPECT_EQ(read8(o + SF::kRoutine), 0);
    setWram8(WorkRamGlobals::kSlowMotionSteps, 0);
    frames(1);
    EXPECT_EQ(read8(o + SF::kRoutine), 2);
    EXPECT_EQ(read8(o + SF::kOnScreen), 0xFF);
}

TEST_F(SceneObjects, ATrackWalkerTurnsPastTheTrackEndAndPauses) {
    const BoardAddress o = spawn(28, 2);
    frames(1);
    // 480 less 1/16 is 479.9375, whose integer word is 479.
    EXPECT_EQ(read16(o + kTrackWord), 479); // its first step at once, 1/16 a frame toward 0
    // Turned toward increasing offsets, one step from the end.
    write32(o + kTrackVelocity, 0x10000);
    write32(o + kClockOrTrack, 480u << 16);
    // Cleared so that no pause holds the walker back in this frame. The step from 480 to 481
    // passes the track's end, which flips the velocity's sign and draws a pause of 64 plus 0 to
    // 511.
    write16(o + kTrackPause, 0);
    frames(1);
    EXPECT_EQ(read16(o + kTrackWord), 481);
    EXPECT_EQ(static_cast<s32>(read32(o + kTrackVelocity)), -0x10000);
    EXPECT_GE(read16(o + kTrackPause), 64);
    EXPECT_LE(read16(o + kTrackPause), 575);
    EXPECT_EQ(read32(o + SF::kFramePointer), stageAnimationFrame(2, 0));
}

TEST_F(SceneObjects, AWalkerOfThePresentationLeavesAfterItsWalk) {
    setWram8(WorkRamGlobals::kDisplaySet, 1);
    // Character slot 4's animation tables: the fourth table of its first block holds twelve
    // one-frame animations of 20-byte frames.
    const u32 block = kSceneDataSectionOffset + SceneData::kEnd + 0x100;
    // The table, with its frames, ends at block + 0x120 and the slot row starts at block + 0x400,
    // so the two do not overlap.
    const u32 table = block + 0x10;
    const u32 sources = kSceneDataSectionOffset + SceneData::kCharacterSources;
    const u32 row = block + 0x400;                                 // 32 block addresses, one a slot
    writeConvertedLong(sources, convertedDataAddress(row + 0x80)); // 32 attribute words
    writeConvertedLong(sources + 4, convertedDataAddress(row));
    // Slot 4 is the fifth long of the row, and its attribute word the fifth of the words behind
    // the 32 longs (32 * 4 = 0x80).
    writeConvertedLong(row + 4 * 4, convertedDataAddress(block));
    writeConvertedWord(row + 0x80 + 2 * 4, 0x1234);
    writeConvertedLong(block + 12, convertedDataAddress(table));
    // The twelve offsets count from the table's start and take 0x18 bytes; the frames follow from
    // 0x20, the last at 0x20 + 0x14 * 11 = 0xFC.
    for (u32 n = 0; n < 12; ++n) {
        writeConvertedWord(table + 2 * n, static_cast<u16>(0x20 + 0x14 * n));
        writeConvertedBytes(table + 0x20 + 0x14 * n, {3, 0x40});
    }
    const BoardAddress o = spawn(32, 0);
    // Picks the character slot, and has to be in place before the start frame, which takes over
    // the slot's attribute word.
    write8(o + SF::kParameter, 4);
    frames(1);
    EXPECT_EQ(read16(o + SF::kX), 448);
    EXPECT_EQ(read16(o + SF::kSpriteAttributeOr2), 0x1234);
    u32 walked = 0;
    while (read8(o + SF::kRoutine) == 2 && walked < 400) {
        frames(1);
        ++walked;
    }
    // 130 steps give 448 - 520 = -72, not yet below the limit; the 131st gives -76 and ends the
    // walk.
    EXPECT_EQ(walked, 131u); // 4 pixels a frame from 448 until below -72
    EXPECT_EQ(static_cast<s16>(read16(o + SF::kX)), 448 - 4 * 131);
    frames(1);
    EXPECT_EQ(read8(o + SF::kActive), 0);
}

TEST_F(SceneObjects, AScreenFlyerWaitsAndStaysWhileTheWatchedWordHolds0x280) {
    setWram8(WorkRamGlobals::kDisplaySet, 1);
    const BoardAddress o = spawn(33, 4);
    write8(o + SF::kParameter, 3);
    // The object keeps an address and not a value, so later changes of the work RAM word reach it
    // while it waits.
    write32(o + kWatchedAddress, wramAddress(WorkRamGlobals::kScenePaletteGroup));
    frames(1);
    // A byte counter of 0 wraps to 255 on its first decrement, so it takes 256 frames to run out.
    write8(o + kFlyerWait, 0);
    u32 n = 0;
    while (read8(o + SF::kSubState) == 0 && n < 400) {
        frames(1);
        ++n;
    }
    EXPECT_EQ(n, 256u);
    // Its bit of the signal word set: it leaves while waiting, unless the watched word is 0x280.
    setupScenePool();
    const BoardAddress w = spawn(33, 4);
    write8(w + SF::kParameter, 3);
    write32(w + kWatchedAddress, wramAddress(WorkRamGlobals::kScenePaletteGroup));
    // Parameter 3 answers to bit 3 of the signal word. The bit is set for all the frames that
    // follow, so the change of the watched word from 0x280 to 0 alone releases the flyer.
    setWram16(WorkRamGlobals::kScenePaletteGroup, 0x280);
    setWram16(WorkRamGlobals::kScreenArrivalBits, 1u << 3);
    frames(5);
    EXPECT_EQ(read8(w + SF::kRoutine), 2);
    setWram16(WorkRamGlobals::kScenePaletteGroup, 0);
    frames(1);
    EXPECT_EQ(read8(w + SF::kRoutine), 4);
}

TEST_F(SceneObjects, ASceneTypePastTheTableIsCounted) {
    expectFaults();
    BadJumpAssertionsOff off;
    const BoardAddress o = spawn(34, 0);
    // One frame with one such object adds one fault, and the record's routine stays at 0.
    const u64 before = addressSpaceFaults().calls;
    frames(1);
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(read8(o + SF::kRoutine), 0);
}

} // namespace

namespace {

// Each stage's tile animators (types 5, 7 and 8 of its scene list) write their cells in the
// stage's own palette, the one its maps' cells take (its number; layer 3's modulo 31), so the
// floor cell they put down shows that stage's colours and not stage 0's. A stage whose list
// another stage shares is left out: one list cannot carry two palettes.
TEST_F(SceneObjects, EachStagesTileAnimatorsWriteTheirCellsInTheStagesOwnPalette) {
    constexpr u32 kEntryBytes = 16;
    const BoardAddress table = sceneData(SceneData::kStageSceneList);
    // Lists are told apart by their offset in the table; a count of 1 means that a single stage
    // uses the list.
    std::map<u16, u32> stagesOfList;
    for (u32 s = 0; s < 32; ++s)
        ++stagesOfList[read16(table + 2 * s)];
    u32 checked = 0;
    for (u32 s = 0; s < 32; ++s) {
        if (stagesOfList[read16(table + 2 * s)] != 1)
            continue;
        // An entry holds type and subtype in the high and low byte of its first word, X at +2, Y
        // at +4 and the coordinate frame at +9; a first word of 0xFFFF ends the list.
        for (BoardAddress e = table + read16(table + 2 * s); read16(e) != 0xFFFF; e += kEntryBytes) {
            const u8 type = static_cast<u8>(read16(e) >> 8);
            if (type != 5 && type != 7 && type != 8)
                continue;
            SCOPED_TRACE(testing::Message() << "stage " << s << " object " << std::hex << read16(e));
            // The three maps lie one after another, so one loop clears them. Cells left by the
            // previous object would otherwise be counted for this one, perhaps with another
            // stage's palette.
            for (u32 i = 0; i < 3 * kTileLayerSize; i += 2)
                write16(boardAddress(kTileLayer1Offset + i), 0);
            setupScenePool();
            // kStageNumber stays at the 0 from SetUp for all stages, so the expected palette
            // cannot come from the current stage number.
            const BoardAddress o = spawn(type, static_cast<u8>(read16(e)), read16(e + 2), read16(e + 4));
            write8(o + SF::kCoordinateFrame, read8(e + 9));
            frames(1);
            // The cells the scripts wrote: layer 1's codes 0x200-0x20F, layer 2's 0x6E00-0x6E0F,
            // layer 3's 0x0D00-0x0D0F.
            constexpr u16 kBases[3] = {0x0000, 0x6C00, 0x0B00};
            u32 cells = 0;
            for (u32 layer = 0; layer < 3; ++layer)
                for (u32 i = 0; i < kTileLayerSize; i += 4) {
                    // A cell takes four bytes: the code word, then a word with the palette in its
                    // low five bits.
                    const BoardAddress cell = boardAddress(kTileLayer1Offset + kTileLayerSize * layer + i);
                    // The subtraction wraps in 16 bits, so one comparison rejects codes on both
                    // sides of the range. On layer 2, 0x6E03 gives 3, while a cleared cell gives 0
                    // - 0x6E00 = 0x9200.
                    const u16 code =
                        static_cast<u16>(read16(cell) - kBases[layer] - stagetiles::kTileScriptCode);
                    if (code >= stagetiles::kTileScriptCount)
                        continue;
                    ++cells;
                    // Five bits hold stages 0 to 31 as they are; on layer 3 stage 31 wraps to
                    // palette 0.
                    EXPECT_EQ(read16(cell + 2) & 0x1F, layer == 2 ? s % 31 : s) << "layer " << layer + 1;
                }
            // Without a matching cell the palette check above would not have run at all.
            EXPECT_GT(cells, 0u);
            checked += cells != 0;
        }
    }
    // The count is of animators that wrote cells. The lower bound keeps the loops from passing
    // with nothing examined.
    EXPECT_GE(checked, 5u) << "stages with tile animators of their own";
}

} // namespace
