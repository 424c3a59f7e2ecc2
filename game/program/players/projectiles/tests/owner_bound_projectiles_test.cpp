/*
 * Checks projectile types whose life depends on someone else, mostly the owner, record 0, and for
 * type 31 another projectile. The tests write the owner's state long, frame pointer or cue by
 * hand, run frame() and watch the object go from routine 2 to the vanish in routine 4 or straight
 * to a free slot. States after a hit, a capture or a send-back are written directly into the
 * object, so no opponent has to take part. For sounds, the expected code is learned first by
 * making the same request, and the queue is then searched for it.
 */
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/tests/projectile_test_fixture.h"
#include "game/program/services/sound_requests.h"
#include "tests/support/effect_census.h"
#include "tests/support/sound_queue.h"

#include <algorithm>

namespace {

using namespace board;
using namespace fight;

using PT = ProjectileTypeField;

class OwnerBoundTest : public ProjectilesTest {
protected:
    // The neutral animations run 3 frames of 4: ended on the 12th step.
    static constexpr u32 kNeutralAnimationSteps = 12;

    // Record 0's state long.
    static void ownerState(u32 state) { setRec32(0, F::kRoutine, state); }
    // A sound table whose entry n names sound 0x100 + n; the owner's.
    static void giveOwnerSounds() {
        // Entries are 8 bytes apart and only the first word of each is written. With 0x40 entries,
        // the highest sound a test may ask for is 0x3F.
        const u32 table = TestDataArea::take(8 * 0x40);
        for (u32 n = 0; n < 0x40; ++n)
            writeConvertedWord(table + 8 * n, static_cast<u16>(0x100 + n));
        setRec32(0, F::kFrameSoundTable, convertedDataAddress(table));
    }
    // The code that requestMoveSound queues for entry `sound` of the owner's table.
    static u32 moveSoundCode(u32 sound) {
        // Clearing the ring first makes the last code belong to this request, and clearing it
        // again afterwards keeps that code from passing for one the object queued. A6 and D0 are
        // overwritten, and 0 means that nothing was queued.
        clearSoundRequestRing();
        gCpu.A6 = record(0);
        gCpu.D0 = sound;
        requestMoveSound();
        const std::vector<u32> codes = queuedSoundCodes();
        clearSoundRequestRing();
        return codes.empty() ? 0 : codes.back();
    }
};

TEST_F(OwnerBoundTest, AType25AreaEndsOnTheFrameItsOwnerLeavesItsActionAndPlaysItsVanish) {
    for (u8 subtype : {0, 1}) {
        SCOPED_TRACE(int(subtype));
        setupProjectilePools();
        ownerState(0x000E0002);
        const BoardAddress o = spawn(25, subtype);
        // Three frames are well short of the 12-step animation, so the vanish below can only come
        // from the owner's change of action.
        frames(3);
        EXPECT_EQ(state(o), 2u) << "held while the owner stays in action 0x0E";
        EXPECT_EQ(x(o), 100 + (subtype == 0 ? 0x6C : 0x4B)) << "in front of a thrower facing +x";
        EXPECT_EQ(y(o), 40 + (subtype == 0 ? 0x40 : 0x80));
        ownerState(0x00100002);
        frame();
        EXPECT_EQ(read8(o + P::kRoutine), 4) << "the same frame, mid-animation";
        EXPECT_EQ(read8(o + P::kSubState), 2);
        EXPECT_EQ(read32(o + P::kFramePointer), animationFrame(25, subtype == 0 ? 6 : 7));
    }
}

TEST_F(OwnerBoundTest, AType25AreaVanishesWhenItsAnimationEnds) {
    ownerState(0x000E0002);
    const BoardAddress o = spawn(25);
    // The owner stays in action 0x0E throughout, which leaves the animation as the only thing that
    // can end the area: still routine 2 after 11 frames, routine 4 after the 12th.
    frames(kNeutralAnimationSteps - 1);
    EXPECT_EQ(read8(o + P::kRoutine), 2);
    frame();
    EXPECT_EQ(read8(o + P::kRoutine), 4);
}

// The capturer's bookkeeping: an absorb raises the power level up to 7, and gives gauge and the
// absorb sound unless the owner's shadow pair is out.
TEST_F(OwnerBoundTest, ACapturerThatAbsorbsRaisesThePowerLevelAndGivesGaugeUnlessShadowsAreOut) {
    // The level rises with or without shadows, 0 to 1 and 3 to 4, and stays at 7 once there. Only
    // the gauge depends on the shadows.
    struct Case {
        u8 shadows, level;
        u8 levelAfter;
        bool gauge;
    } const cases[] = {{0, 0, 1, true}, {2, 3, 4, false}, {0, 7, 7, true}, {2, 7, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shadows " << int(c.shadows) << " level " << int(c.level));
        setupProjectilePools();
        setupEffectPool();
        giveOwnerSounds();
        const u32 absorbSound = moveSoundCode(0x18);
        ASSERT_NE(absorbSound, 0u);
        ownerState(0x000E0002);
        setRec8(0, F::kFrameCue, 0x80);
        setRec8(0, F::kByte23C, c.shadows);
        setRec8(0, F::kByte1E0, c.level);
        setRec16(0, F::kGauge, 20);
        const BoardAddress capturer = spawn(22, 0, 0, 4);
        // The capturer compares this copy with the owner's live state and ends when they differ,
        // so it has to equal the value given to ownerState above.
        write32(capturer + PT::kOwnerStateCopy, 0x000E0002);
        const BoardAddress fireball = spawn(1, 0, 0, 0, 0, 1);
        // Lets both objects finish their set-up before the position and the capture are written
        // over it.
        frame();
        write16(fireball + P::kX, 300);
        write16(fireball + P::kY, 77);
        ASSERT_EQ(state(capturer), 2u);
        // Stands in for a real capture: routine 2 with 4 in the next byte, and the captured
        // object's address as a word. Both must be there before the next frame, which handles the
        // absorb.
        write32(capturer + P::kRoutine, 0x402);
        write16(capturer + P::kCapturedProjectile, wordFromAddress(fireball));
        clearSoundRequestRing();
        frame();
        EXPECT_EQ(rec8(0, F::kByte1E0), c.levelAfter);
        EXPECT_EQ(rec16(0, F::kGauge) > 20, c.gauge);
        EXPECT_EQ(read8(capturer + P::kRoutine), 4);
        const std::vector<EffectCensusEntry> flashes = effectsOfType(41);
        ASSERT_EQ(flashes.size(), 1u);
        EXPECT_EQ(flashes[0].subtype, 6);
        EXPECT_EQ(read16(flashes[0].object + P::kX), 300) << "at the captured object";
        EXPECT_EQ(read16(flashes[0].object + P::kY), 77);
        const std::vector<u32> codes = queuedSoundCodes();
        // Looked for anywhere in the queue, since other sounds may be queued in the same frame.
        // The absorb sound is expected in each case, with shadows or without.
        EXPECT_NE(std::find(codes.begin(), codes.end(), absorbSound), codes.end());
        frame();
        EXPECT_EQ(active(capturer), 0) << "released";
    }
}

TEST_F(OwnerBoundTest, ACapturerEndsWithItsWindowOrItsOwnersStateAndSendBacksGiveTheirSound) {
    giveOwnerSounds();
    const u32 sendBackSound = moveSoundCode(0x19);
    ownerState(0x00100002);
    setRec8(0, F::kFrameCue, 0x80);
    const BoardAddress capturer = spawn(22, 0, 0, 8);
    write32(capturer + PT::kOwnerStateCopy, 0x00100002);
    frames(2);
    EXPECT_EQ(state(capturer), 2u) << "the window is open";
    EXPECT_EQ(x(capturer), 100) << "on the owner";
    // The owner's state still equals the capturer's copy, so the closed cue window is the only
    // cause of the ending.
    setRec8(0, F::kFrameCue, 0);
    frame();
    EXPECT_EQ(read8(capturer + P::kRoutine), 4) << "the window closed";

    setupProjectilePools();
    setRec8(0, F::kFrameCue, 0x80);
    const BoardAddress second = spawn(22, 0, 0, 8);
    write32(second + PT::kOwnerStateCopy, 0x00100002);
    frame();
    // The reverse of the first part: the cue stays at 0x80 and only the owner's state moves away
    // from the copy.
    ownerState(0x000E0002);
    frame();
    EXPECT_EQ(read8(second + P::kRoutine), 4) << "the owner's move changed";

    setupProjectilePools();
    // The part before left the owner in action 0x0E. Without this line the third capturer would
    // end on the mismatch before its send-back is tried.
    ownerState(0x00100002);
    const BoardAddress third = spawn(22, 0, 0, 8);
    write32(third + PT::kOwnerStateCopy, 0x00100002);
    frame();
    // The 6 above routine 2 marks a send-back, where the absorb test writes 4.
    write32(third + P::kRoutine, 0x602);
    clearSoundRequestRing();
    frame();
    const std::vector<u32> codes = queuedSoundCodes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), sendBackSound), codes.end());
}

TEST_F(OwnerBoundTest, AType36ObjectHoldsItsLastFrameOneFrameMoreThanItsCodeHalvedThenVanishes) {
    for (u8 strength : {0, 4}) {
        SCOPED_TRACE(int(strength));
        setupProjectilePools();
        thrower(0, 100, 0, strength);
        const BoardAddress o = spawn(36);
        frame();
        EXPECT_EQ(x(o), 100 - 0x3C) << "behind, facing 0";
        // The set-up frame already counted as the first animation step, so 11 more make up the 12.
        frames(kNeutralAnimationSteps - 1);
        ASSERT_EQ(static_cast<s8>(read8(o + P::kAnimationEnded)), -1);
        // Strength 0 gives 1 frame and strength 4 gives 3. The object is still in routine 2 after
        // all but the last of them, and that last one starts the vanish.
        const u32 holds = strength / 2u + 1;
        frames(holds - 1);
        EXPECT_EQ(read8(o + P::kRoutine), 2) << "still holding";
        frame();
        EXPECT_EQ(read8(o + P::kRoutine), 4);
        EXPECT_EQ(active(o), 2) << "harmless";
        EXPECT_EQ(read32(o + P::kFramePointer), animationFrame(36, 7));
    }
}

TEST_F(OwnerBoundTest, HitAreasLiveWhileTheirOwnersMoveLasts) {
    // Types 5 and 29 end when the owner leaves action 0x10. Types 21 and 27 need the flag byte of
    // the owner's current frame and type 16 its attack byte; for these three endedState is not
    // used.
    struct Case {
        u8 type;
        u32 aliveState, endedState;
        u8 frameFlag, frameAttack;
        bool endByFrame; // the owner's frame ends it, not its state
    } const cases[] = {
        {5, 0x00100002, 0x00000002, 0, 0, false}, {29, 0x00100002, 0x00000002, 1, 0, false},
        {16, 0x00000002, 0, 0, 1, true},          {21, 0x00000002, 0, 1, 0, true},
        {27, 0x00000002, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        setupProjectilePools();
        setupEffectPool();
        const u32 frameOfOwner = TestDataArea::take(0x14);
        writeConvertedByte(frameOfOwner + PT::kPlayerFrameFlag, c.frameFlag);
        writeConvertedByte(frameOfOwner + PT::kPlayerFrameAttack, c.frameAttack);
        setRec32(0, F::kFramePointer, convertedDataAddress(frameOfOwner));
        // With this word at zero a type 5 area stays at active 2, while the other types read 1.
        setRec16(0, F::kFrameWord, 0);
        ownerState(c.aliveState);
        const BoardAddress o = spawn(c.type);
        frames(3);
        EXPECT_EQ(active(o), c.type == 5 ? 2 : 1) << "type 5 hits only on frames with the owner's +0x34";
        EXPECT_EQ(state(o), 2u);
        if (c.endByFrame)
            setRec32(0, F::kFramePointer, convertedDataAddress(TestDataArea::take(0x14)));
        else
            ownerState(c.endedState);
        frame();
        EXPECT_EQ(active(o), 0) << "released at once";
    }
}

TEST_F(OwnerBoundTest, AType21AreaFliesOnAtOnceAfterAHitAndAType5AreaEnds) {
    const u32 ownerFrame = TestDataArea::take(0x14);
    writeConvertedByte(ownerFrame + PT::kPlayerFrameFlag, 1);
    setRec32(0, F::kFramePointer, convertedDataAddress(ownerFrame));
    ownerState(0x00100002);
    const BoardAddress area = spawn(21);
    const BoardAddress glued = spawn(5);
    frame();
    // Puts both areas in the state after a hit, 2 above routine 2 and active 2. The owner's state
    // and frame still suit both types, so whatever differs after the next frame comes from how
    // each type treats a hit.
    for (BoardAddress o : {area, glued}) {
        write32(o + P::kRoutine, 0x202);
        write8(o + P::kActive, 2);
    }
    frame();
    EXPECT_EQ(state(area), 2u);
    EXPECT_EQ(active(area), 1);
    EXPECT_EQ(read16(area + P::kHitsLeft), 255);
    EXPECT_EQ(active(glued), 0);
}

TEST_F(OwnerBoundTest, AType30AreaHoldsDuringActionSixteenAndItsPauseRunsTwoStepsAFrame) {
    for (u8 subtype : {0, 1}) {
        SCOPED_TRACE(int(subtype));
        setupProjectilePools();
        ownerState(0x00100002);
        const BoardAddress o = spawn(30, subtype);
        frame();
        EXPECT_EQ(x(o), 100 + (subtype == 0 ? 0x6C : 0x4B));
        EXPECT_EQ(y(o), 40 + (subtype == 0 ? 0x40 : 0));
        write32(o + P::kRoutine, 0x202);
        // The pause starts at 14, loses one on this frame and two on each later one: 13, 11, 9, 7,
        // 5, 3, 1. The eighth frame uses up the rest and the area returns to state 2, able to hit.
        frame();
        EXPECT_EQ(read8(o + P::kStateTimer), 13) << "14, then one shared step";
        frame();
        EXPECT_EQ(read8(o + P::kStateTimer), 11);
        frames(5);
        EXPECT_EQ(read8(o + P::kStateTimer), 1);
        frame();
        EXPECT_EQ(state(o), 2u) << "flying on on the eighth frame";
        EXPECT_EQ(active(o), 1);
        // Leaving action 0x10 ends the area through its vanish in routine 4, not by freeing the
        // slot at once as with type 29.
        ownerState(0x00000002);
        frame();
        EXPECT_EQ(read8(o + P::kRoutine), 4);
        EXPECT_EQ(read32(o + P::kFramePointer), animationFrame(30, subtype == 0 ? 24 : 31));
    }
}

TEST_F(OwnerBoundTest, AType31ObjectActsOnlyWhileTheObjectItFollowsIsInModeSix) {
    const BoardAddress carrier = spawn(1);
    frame();
    const BoardAddress rider = spawn(31);
    // The link is a word address and is written before the rider's first frame, so the rider has a
    // carrier from the start.
    write16(rider + PT::kFollowedObject, wordFromAddress(carrier));
    frames(5);
    EXPECT_EQ(state(rider), 2u);
    EXPECT_EQ(read8(rider + P::kOnScreen), 0) << "not even shown";
    // Puts 6 in the byte above the carrier's routine. On the next frame the rider takes over the
    // carrier's x and is shown, while its own state stays 2.
    write32(carrier + P::kRoutine, 0x602);
    write16(carrier + P::kX, 250);
    frame();
    EXPECT_EQ(state(rider), 2u);
    EXPECT_EQ(x(rider), 250);
    EXPECT_EQ(read8(rider + P::kOnScreen), 1);
}

} // namespace
