/*
 * Checks the overlay effects of types 60, 63, 64 and 65, which draw over an owner and take their
 * place, facing or animation from its record. Types 60 and 63 are stepped through
 * runEffectObjects(), while the type 65 test calls its routine directly with the effect in
 * gCpu.A6. The owner's frame pointer is aimed at a writable frame inside its own record, so a test
 * can change the frame code between passes. Endings are counted pass by pass, because an overlay
 * leaves routine 2 before its slot is released.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <tuple>

namespace {

using namespace board;

// The overlays own player 0 (slot 2 in its record) and are run through the family's walk.
class OverlayEffectsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        write16(player(0) + PlayerField::kCharacterSlot, 2);
        // Type 65 reads the frame code through this pointer, so it has to point at memory the
        // tests can write.
        write32(player(0) + E::kFramePointer, ownerFrame());
        setOwnerFrameCode(0);
    }
    // A frame of the owner's in its own record, so its frame code can be set.
    static BoardAddress ownerFrame() { return player(0) + 0x3C0; }
    // The frame code is the byte at offset 2 of a frame.
    static void setOwnerFrameCode(u8 code) { write8(ownerFrame() + 2, code); }
    // Sets only the active byte, type and owner. Position, facing and priority stay unset, so the
    // values checked later come from the effect's own set-up.
    static BoardAddress make(u8 type, BoardAddress owner = player(0)) {
        const BoardAddress e = take();
        write8(e + E::kActive, 1);
        write8(e + E::kObjectType, type);
        write16(e + E::kOwner, wordFromAddress(owner));
        return e;
    }
    // The animation of `table` that `e` shows, from the frame pointer; -1 when none of its.
    static s32 animationOf(BoardAddress e, u32 table, u32 count) {
        const BoardAddress frame = read32(e + E::kFramePointer);
        for (u32 n = 0; n < count; ++n) {
            const BoardAddress first = effectsData(table) + read16(effectsData(table + 2 * n));
            // 24 bytes are three 8-byte frames. Should two ranges overlap, the lower number wins.
            if (frame >= first && frame < first + 24)
                return static_cast<s32>(n);
        }
        return -1;
    }
};

TEST_F(OverlayEffectsTest, TypeSixtyPlaysItsAnimationOnceAndIsReleasedAfterItsEnd) {
    write8(player(0) + E::kFacing, 1);
    const BoardAddress e = make(60);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kRoutine), 2);
    EXPECT_EQ(read8(e + E::kDisplayPriority), 2);
    EXPECT_EQ(read8(e + E::kFacing), 1);
    EXPECT_EQ(read16(e + E::kX), 200);
    EXPECT_EQ(read16(e + EffectField::kFloorY), 40);
    EXPECT_EQ(read8(e + E::kOnScreen), 1) << "shown at once";
    EXPECT_EQ(animationOf(e, EffectsData::kEffect60Animations, kEffect60AnimationCount), 0);
    // The set-up run above is pass 1. The limit of 20 ends the loop if the effect never releases
    // itself.
    u32 passes = 1;
    while (read8(e + E::kActive) != 0 && passes < 20) {
        // Written again before every pass, so the flag is up each time the effect runs.
        write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), 1); // type 60 does not heed it
        runEffectObjects();
        ++passes;
    }
    // Three frames of two: the end is seen on pass 6 (still shown), the release is pass 7.
    EXPECT_EQ(passes, 7u);
}

TEST_F(OverlayEffectsTest, TypeSixtyThreeFollowsTheFrameEventByteForAtMostThirtyFiveFrames) {
    write8(player(0) + E::kFacing, 1);
    write8(player(0) + E::kFrameByte35, 3);
    const BoardAddress e = make(63);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kObjectSubtype), 2) << "the owner's slot is kept";
    // The shift follows the owner's facing: 200 - 24 = 176 for facing 1, and the overlay itself is
    // turned to the opposite facing.
    EXPECT_EQ(read16(e + E::kX), 200 - 24) << "moved left for an owner facing right";
    EXPECT_EQ(read8(e + E::kFacing), 0);
    // Event values count from 1 and animations from 0, so event 3 plays animation 2. That leaves 0
    // free to mean no event.
    EXPECT_EQ(animationOf(e, EffectsData::kEffect63Animations, kEffect63AnimationCount), 2);
    EXPECT_EQ(read8(e + E::kOnScreen), 0) << "not shown on the frame it starts an animation";
    // The first run was pass 1, so this loop ends with pass 34 and the run after it is the 35th.
    // The event byte stays at 3 throughout, so the ending comes from the frame limit alone.
    for (u32 pass = 2; pass <= 34; ++pass) {
        runEffectObjects();
        ASSERT_EQ(read8(e + E::kRoutine), 2) << pass;
    }
    EXPECT_EQ(read8(e + E::kOnScreen), 1);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kRoutine), 4) << "ends on its 35th frame";
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kRoutine), 6) << "one unshown frame";
    EXPECT_EQ(read8(e + E::kActive), 1);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kActive), 0);
}

TEST_F(OverlayEffectsTest, TypeSixtyThreeRestartsItsAnimationOnlyAfterTheEventByteReturnsToZero) {
    write8(player(0) + E::kFrameByte35, 5);
    const BoardAddress e = make(63);
    runEffectObjects();
    // The pointer to the animation's first frame, kept to tell a running animation from a
    // restarted one.
    const BoardAddress started = read32(e + E::kFramePointer);
    runEffectObjects();
    runEffectObjects();
    EXPECT_NE(read32(e + E::kFramePointer), started) << "the same value keeps the animation running";
    // A zero clears the remembered event. Without it the second 5 would equal the last event and
    // count as no change.
    write8(player(0) + E::kFrameByte35, 0);
    runEffectObjects();
    EXPECT_EQ(read8(e + EventOverlayField::kLastEvent), 0);
    write8(player(0) + E::kFrameByte35, 5);
    runEffectObjects();
    EXPECT_EQ(read32(e + E::kFramePointer), started) << "restarted";
    // Five passes have run, far short of the 35-frame limit, so the overlay is still in its main
    // routine.
    EXPECT_EQ(read8(e + E::kRoutine), 2);
}

TEST_F(OverlayEffectsTest, TypeSixtyThreeEndsOnANegativeEventOrAnotherCharacter) {
    // In the first case the slot stays 2 and only the event changes, 0x80 being negative as a
    // signed byte. In the second the event stays 1 and only the slot changes, from the 2 kept at
    // set-up to 7.
    for (const auto& [event, slot] : {std::pair<u8, u8>{0x80, 2}, {1, 7}}) {
        setupEffectPool();
        // The second case leaves slot 7 behind only after its check, but each case needs the
        // overlay to start from slot 2.
        write16(player(0) + PlayerField::kCharacterSlot, 2);
        write8(player(0) + E::kFrameByte35, 1);
        const BoardAddress e = make(63);
        runEffectObjects();
        write8(player(0) + E::kFrameByte35, event);
        write16(player(0) + PlayerField::kCharacterSlot, slot);
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kRoutine), 4) << int(event) << " " << int(slot);
    }
}

TEST_F(OverlayEffectsTest, TypeSixtyFiveShowsItsOwnersFrameCodeAndHidesWithItsOwner) {
    // The owner's type does not matter because this test never runs the pool walk: only the
    // follower's routine is called, so the owner's record changes just where the test writes it.
    const BoardAddress owner = make(5); // any object: the follower reads only its record
    write16(owner + E::kX, 220);
    write16(owner + E::kY, 70);
    write32(owner + E::kFramePointer, ownerFrame());
    write8(owner + E::kOnScreen, 1);
    write8(owner + E::kRoutine, 2);
    write8(owner + E::kShowDuringOverride, 1);
    setOwnerFrameCode(9);
    gCpu.A6 = owner;
    spawnEffect65();
    const BoardAddress f = gCpu.A4;
    gCpu.A6 = f;
    runEffectType65();
    EXPECT_EQ(read8(f + E::kFrameCode), 9);
    // Here the frame code is the animation number itself, 9 for 9, unlike type 63 where the event
    // is one higher.
    EXPECT_EQ(animationOf(f, EffectsData::kEffect65Animations, kEffect65AnimationCount), 9);
    EXPECT_EQ(read16(f + E::kSpriteAttributeOr2), 0x6000);
    EXPECT_EQ(read8(f + E::kShowDuringOverride), 1);
    EXPECT_EQ(read8(f + E::kOnScreen), 1);
    // Case table: owner shown, frame code, owner x -> follower shown, code kept, x.
    struct Step {
        u8 ownerShown, code;
        u16 x;
        bool shown;
        u8 keptCode;
    };
    // Each step builds on the one before. Code 0 hides the follower and keeps the old 9. A hidden
    // owner with code 4 also hides it, yet the new code is taken over, so the last step only has
    // to show it again.
    for (const Step& s : {Step{1, 9, 230, true, 9}, Step{0, 9, 240, false, 9}, Step{1, 0, 250, false, 9},
                          Step{1, 12, 260, true, 12}, Step{0, 4, 270, false, 4}, Step{1, 4, 280, true, 4}}) {
        write8(owner + E::kOnScreen, s.ownerShown);
        setOwnerFrameCode(s.code);
        write16(owner + E::kX, s.x);
        // Differs from the 70 at the spawn, so a follower that tracked its owner's height would be
        // caught.
        write16(owner + E::kY, 10);
        gCpu.A6 = f;
        runEffectType65();
        EXPECT_EQ(read8(f + E::kOnScreen), s.shown ? 1 : 0) << int(s.code) << " " << s.x;
        EXPECT_EQ(read8(f + E::kFrameCode), s.keptCode) << s.x;
        // With code 0 the position is left unchecked; only the hiding and the kept code are
        // tested.
        if (s.code != 0) {
            EXPECT_EQ(read16(f + E::kX), s.x);
        }
        EXPECT_EQ(read16(f + E::kY), 70) << "keeps the starting height";
        EXPECT_EQ(animationOf(f, EffectsData::kEffect65Animations, kEffect65AnimationCount), s.keptCode)
            << "never stepped past the first frame";
    }
    // The owner leaves: one more pass shown, one unshown, then the release.
    write8(owner + E::kRoutine, 4);
    gCpu.A6 = f;
    runEffectType65();
    EXPECT_EQ(read8(f + E::kRoutine), 4);
    EXPECT_EQ(read8(f + E::kOnScreen), 1);
    gCpu.A6 = f;
    runEffectType65();
    EXPECT_EQ(read8(f + E::kRoutine), 6);
    gCpu.A6 = f;
    runEffectType65();
    EXPECT_EQ(read8(f + E::kActive), 0);
}

TEST_F(OverlayEffectsTest, NoneOfTheOverlaysHeedsTheStopOrTheFreeze) {
    write8(player(0) + E::kFrameByte35, 1);
    write8(player(0) + PlayerField::kHitStopTimer, 9);
    write8(player(0) + E::kOnScreen, 1);
    // Type 65 needs its owner shown, in routine 2 and with a frame code other than 0, or it would
    // hide or end for reasons unrelated to the flags under test.
    write8(player(0) + E::kRoutine, 2);
    setOwnerFrameCode(3);
    const BoardAddress a = make(60), b = make(63), c = make(64), d = make(65);
    runEffectObjects();
    const BoardAddress started = read32(b + E::kFramePointer);
    write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), 1);
    write8(workRamGlobal(WorkRamGlobals::kActionFreeze), 1);
    // Set-up and these three make four passes. Type 60 reaches its end on pass 6, so all four
    // overlays should still be in routine 2.
    for (u32 pass = 0; pass < 3; ++pass)
        runEffectObjects();
    for (const BoardAddress e : {a, b, c, d}) {
        EXPECT_EQ(read8(e + E::kActive), 1) << int(read8(e + E::kObjectType));
        EXPECT_EQ(read8(e + E::kRoutine), 2) << int(read8(e + E::kObjectType));
    }
    // One frame is 8 bytes and lasts two passes, so three more passes move the pointer on by
    // exactly one frame.
    EXPECT_EQ(read32(b + E::kFramePointer), started + 8) << "type 63 still steps";
    write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), 0);
    write8(workRamGlobal(WorkRamGlobals::kActionFreeze), 0);
}

} // namespace
