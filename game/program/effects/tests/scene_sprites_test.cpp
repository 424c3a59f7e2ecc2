/*
 * Checks the type 73 scene effects, whose subtypes range from visible sprites to unseen workers
 * that change palettes, scroll layers or spawn particles. Each test spawns a subtype with its
 * parameters, advances frames by phase, and reads the result where that subtype leaves it: the
 * effect record, the palette buffer, the layer positions or the list of children. The system
 * option byte is shared work RAM that ends some subtypes and keeps others, so tests that need it
 * set it before spawning.
 */
#include "game/program/effects/tests/scene_cast_fixture.h"

namespace {

using namespace board;

class SceneSpritesTest : public SceneCastTest {
protected:
    static void fillBanks(u16 word) {
        // The buffer holds four banks of 32 palettes with 16 colours each; a bank is 0x400 bytes,
        // the stride bankWord() uses.
        for (u32 n = 0; n < 4 * 32 * 16; ++n)
            write16(paletteBuffer() + 2 * n, word);
    }
    static u16 bankWord(u32 bank, u32 n = 0) { return read16(paletteBuffer() + 0x400 * bank + 2 * n); }
};

TEST_F(SceneSpritesTest, AMoverWithoutMotionPassesItsMoveInTheFrameAfterItsCueAndStays) {
    const BoardAddress e = spawnOne({.type = 73, .subtype = 1, .x = 80, .y = 60, .targetX = 200, .cue1 = 3});
    frame(0);
    frame(2);
    EXPECT_EQ(step(e), 0) << "waits for its cue";
    EXPECT_TRUE(queued(e)) << "shown while waiting";
    frame(3);
    EXPECT_EQ(step(e), 2);
    // The same phase again is enough: the cue frame only advances the step, and the move is judged
    // in the following frame.
    frame(3);
    EXPECT_EQ(step(e), 4) << "nothing moves it: past the move at once";
    for (u32 n = 0; n < 10; ++n)
        frame(4);
    // The target x of 200 is not snapped to, since without speed or acceleration the move is
    // skipped and the spawn position kept.
    EXPECT_EQ(x(e), 80);
    EXPECT_EQ(y(e), 60);
    EXPECT_TRUE(queued(e));
}

TEST_F(SceneSpritesTest, ASpriteCuedAtItsStartPhaseShowsFromTheNextPhaseOn) {
    const BoardAddress e = spawnOne({.type = 73, .subtype = 2, .start = 3, .cue1 = 3});
    frame(2);
    EXPECT_EQ(state(e), 0);
    frame(3);
    EXPECT_EQ(state(e), 2) << "started";
    EXPECT_FALSE(queued(e)) << "the phase equals its cue: hidden";
    frame(3);
    // Repeating the cue phase shows that the sprite is hidden by the phase value and not by a
    // one-frame delay.
    EXPECT_FALSE(queued(e));
    frame(4);
    EXPECT_TRUE(queued(e));
    frame(4);
    EXPECT_TRUE(queued(e));
}

TEST_F(SceneSpritesTest, AMoverFliesToItsTargetsAndStopsOnThem) {
    const BoardAddress e = spawnOne({.type = 73,
                                     .subtype = 1,
                                     .x = 10,
                                     .y = 0,
                                     .targetX = 40,
                                     .targetY = 20,
                                     .vx = 0x300,
                                     .vy = 0x200,
                                     .cue1 = 0});
    // Both axes need ten moves, 30 pixels at 3 and 20 pixels at 2; the other frames prove that
    // neither runs past its target.
    for (u32 n = 0; n < 30; ++n)
        frame(0x10);
    EXPECT_EQ(x(e), 40);
    EXPECT_EQ(y(e), 20);
    EXPECT_EQ(step(e), 4);
}

TEST_F(SceneSpritesTest, AColourRaiseStopsAtFifteenAndChangesOnlyItsNibble) {
    struct Case {
        u8 subtype;
        u16 before, after;
    };
    const Case cases[] = {
        {23, 0x3D5A, 0x3F5A},                       // red 13 + 4: 15, not 17
        {23, 0x3F5A, 0x3F5A},                       // red 15: unchanged
        {23, 0x305A, 0x345A}, {35, 0x3A5D, 0x3A5F}, // blue
        {35, 0x3A5F, 0x3A5F},
    };
    for (const Case& c : cases) {
        setupEffectPool();
        fillBanks(0x1111);
        write16(paletteBuffer() + 2 * 5, c.before);
        // Word 511 is the last colour of a bank (32 * 16 - 1), so together with word 5 of bank 0
        // this checks both ends of the raised range.
        write16(paletteBuffer() + 0x400 * 3 + 2 * 511, c.before);
        // An end phase already reached: the raise has no end test.
        const BoardAddress e = spawnOne({.type = 73, .subtype = c.subtype, .first = 4, .end = 0});
        frame(0);
        EXPECT_EQ(bankWord(0, 5), c.after) << std::hex << c.before;
        EXPECT_EQ(bankWord(3, 511), c.after) << "the last word of bank 3";
        // The raise does all its work in the start frame and goes straight to state 4; the next
        // frame frees the slot.
        EXPECT_EQ(state(e), 4);
        EXPECT_FALSE(queued(e));
        frame(1);
        EXPECT_FALSE(active(e));
    }
    // Bank 0's last four palettes are not raised.
    setupEffectPool();
    fillBanks(0x1000);
    spawnOne({.type = 73, .subtype = 23, .first = 4, .end = 0});
    frame(0);
    // Word 447 ends palette 27 and goes from red 0 to 4; word 448 begins palette 28 and must keep
    // its value.
    EXPECT_EQ(bankWord(0, 28 * 16 - 1), 0x1400);
    EXPECT_EQ(bankWord(0, 28 * 16), 0x1000);
}

TEST_F(SceneSpritesTest, ABankFadeStepsEachBankOnItsPeriodUntilTheTarget) {
    fillBanks(0xF123);
    // Bank 0 every frame, bank 1 already dark, bank 2 every other frame, bank 3 not at all.
    for (u32 n = 0; n < 16; ++n)
        write16(paletteBuffer() + 0x400 + 2 * n, 0x0123); // the address is the point: bank 1
    for (u32 n = 0; n < 32 * 16; ++n)
        write16(paletteBuffer() + 0x800 + 2 * n, 0x2123); // the address is the point: bank 2
    // The four periods are cue2, cue3, p7D and p7E, for banks 0 to 3 in that order; the value is
    // the number of frames per step and 0 leaves the bank out.
    const BoardAddress e =
        spawnOne({.type = 73, .subtype = 25, .end = 0xF0, .cue2 = 1, .cue3 = 1, .p7D = 2, .p7E = 0});
    std::vector<u16> bank0, bank2;
    // Entry k of each list is the brightness after k + 1 frames, as the sample is taken once the
    // frame has run.
    for (u32 n = 0; n < 40 && active(e); ++n) {
        frame(1);
        bank0.push_back(bankWord(0) >> 12);
        bank2.push_back(bankWord(2) >> 12);
    }
    EXPECT_EQ(bank0.front(), 0xE) << "the first step in the start frame";
    // Fifteen steps of one take the brightness from 0xF to 0, the first of them in entry 0.
    EXPECT_EQ(bank0[14], 0);
    EXPECT_EQ(bankWord(1), 0x0123) << "already at the target: left alone";
    EXPECT_EQ(bank2[0], 2);
    // With period 2 the steps fall on the second and fourth frames, so bank 2 reads 2, 1, 1, 0.
    EXPECT_EQ(bank2[1], 1);
    EXPECT_EQ(bank2[3], 0);
    EXPECT_EQ(bankWord(3), 0xF123) << "period 0: never faded";
    EXPECT_EQ(bankWord(0, 28 * 16), 0xF123) << "bank 0 is 28 palettes";
    EXPECT_FALSE(active(e)) << "ends once every bank is done";

    setupEffectPool();
    const BoardAddress idle = spawnOne({.type = 73, .subtype = 26, .end = 0xF0, .cue2 = 0, .cue3 = 0});
    frame(1);
    EXPECT_EQ(state(idle), 4) << "all periods 0: ends in its first run frame";
}

TEST_F(SceneSpritesTest, TheEmitterMakesAParticleEveryNineFramesAndReloadsWhenNoneIsFree) {
    const BoardAddress emitter =
        spawnOne({.type = 73, .subtype = 30, .display = 2, .palette = 7, .end = 0x80});
    std::vector<u32> madeAt;
    BoardAddress particle = 0;
    for (u32 n = 1; n <= 20; ++n) {
        // Counting before and after the frame finds a birth without knowing which slot the
        // particle took.
        const size_t before = effectsOf(73, 9).size();
        frame(1);
        if (effectsOf(73, 9).size() > before) {
            madeAt.push_back(n);
            // Only the first particle is measured, and in the frame it appears, so its drift has
            // added at most a few pixels. Its height and first parameter are checked as ranges,
            // not as fixed values.
            if (particle == 0) {
                particle = effectsOf(73, 9).at(0);
                EXPECT_GE(x(particle), 0xF0) << "made at 0xF0, drifting right";
                EXPECT_LE(x(particle), 0xF3);
                EXPECT_GE(y(particle), 0x60);
                EXPECT_LE(y(particle), 0xE0);
                EXPECT_GE(read8(particle + Cast::kFirstParameter), 0x1C);
                EXPECT_LE(read8(particle + Cast::kFirstParameter), 0x1F);
            }
        }
    }
    EXPECT_EQ(madeAt, (std::vector<u32>{9, 18}));
    ASSERT_NE(particle, 0u);
    // Palette, display priority and end phase are taken over from the emitter, which is why it was
    // spawned with distinct values for them.
    EXPECT_EQ(read8(particle + Cast::kPaletteNumber), 7);
    EXPECT_EQ(read8(particle + Cast::kDisplayPriority), 2);
    EXPECT_EQ(read8(particle + Cast::kEndPhase), 0x80);
    EXPECT_FALSE(queued(emitter));

    setupEffectPool();
    const BoardAddress full = spawnOne({.type = 73, .subtype = 30, .end = 0x80});
    // The pool is filled after the emitter has its slot, so the emitter runs but finds no room for
    // its particle.
    fillPool();
    for (u32 n = 0; n < 9; ++n)
        frame(1);
    EXPECT_TRUE(effectsOf(73, 9).empty());
    // A reload of 8 gives the nine-frame period, since the frame that finds 0 is counted too. A
    // failed spawn costs a whole period and is not retried in the next frame.
    EXPECT_EQ(read8(full + Cast::kCountdown), 8) << "reloaded all the same";

    setupEffectPool();
    setWram8(WorkRamGlobals::kSystemOption, 1);
    const BoardAddress never = spawnOne({.type = 73, .subtype = 30, .end = 0x80});
    for (u32 n = 0; n < 12; ++n)
        frame(1);
    EXPECT_FALSE(active(never)) << "the option ends it at once";
    EXPECT_TRUE(effectsOf(73, 9).empty());
}

TEST_F(SceneSpritesTest, TheShakeJumpsTheLayersByItsAmountsAndBack) {
    setWram16(WorkRamGlobals::kLayer2Y, 100);
    setWram16(WorkRamGlobals::kLayer3Y, 200);
    // The amounts are signed bytes: -2 is stored as 0xFE and must take layer 3 from 200 to 198,
    // not up to 454.
    spawnOne({.type = 73, .subtype = 19, .end = 0x80, .p7D = 3, .p7E = static_cast<u8>(-2)});
    std::vector<u16> layer2, layer3;
    for (u32 n = 0; n < 4; ++n) {
        frame(1);
        layer2.push_back(wram16(WorkRamGlobals::kLayer2Y));
        layer3.push_back(wram16(WorkRamGlobals::kLayer3Y));
    }
    // Every second frame restores the exact start value, so the shake leaves no lasting offset in
    // the layers.
    EXPECT_EQ(layer2, (std::vector<u16>{103, 100, 103, 100}));
    EXPECT_EQ(layer3, (std::vector<u16>{198, 200, 198, 200}));
}

TEST_F(SceneSpritesTest, OptionSpritesFollowTheOptionByte) {
    const BoardAddress gone = spawnOne({.type = 73, .subtype = 33, .end = 0x80});
    frame(1);
    EXPECT_TRUE(queued(gone)) << "shown in its first run frame";
    // With the option byte at 0 this subtype is drawn once and moves to its end state in the same
    // frame; with 1 it keeps running, as checked below.
    EXPECT_EQ(state(gone), 4);
    setupEffectPool();
    setWram8(WorkRamGlobals::kSystemOption, 1);
    const BoardAddress kept = spawnOne({.type = 73, .subtype = 33, .end = 0x80});
    const BoardAddress placed =
        spawnOne({.type = 73, .subtype = 32, .x = 5, .targetX = 50, .targetY = 70, .end = 0x80});
    for (u32 n = 0; n < 3; ++n)
        frame(1);
    EXPECT_EQ(state(kept), 2);
    // Subtype 32 has no speed here, so reaching 50 and 70 means it was put straight on its
    // targets.
    EXPECT_EQ(x(placed), 50);
    EXPECT_EQ(y(placed), 70);
}

TEST_F(SceneSpritesTest, TheLayerTwoPanMovesBothPositionsToItsTarget) {
    const BoardAddress block = wram(WorkRamGlobals::kFrameBlock8);
    // The positions are longs with the whole pixels in the upper word, which comes first in
    // memory. Writing at + 2 therefore sets the lower word of each long, and that is the word
    // copied to the shown position.
    write16(block + ScrollLayerField::kLayerXLong + 2, 0);
    write16(block + ScrollLayerField::kLayerYLong + 2, 0x30);
    const BoardAddress e =
        spawnOne({.type = 73, .subtype = 29, .x = 0, .targetX = 10, .vx = 0x400, .end = 0x80, .cue1 = 2});
    frame(1);
    EXPECT_EQ(read16(block + ScrollLayerField::kShownX), 0);
    EXPECT_EQ(read16(block + ScrollLayerField::kShownY), 0x30) << "the second position is copied every frame";
    for (u32 n = 0; n < 6; ++n)
        frame(2);
    EXPECT_EQ(x(e), 10);
    // At 4 pixels a frame the third move brings both to 12. The effect's own x is then cut to its
    // target 10, but the layer has already been given the full step.
    EXPECT_EQ(read16(block + ScrollLayerField::kLayerXLong + 2), 12)
        << "the layer moves by the whole speed, not to the target";
    EXPECT_EQ(read16(block + ScrollLayerField::kShownX), 12);
    EXPECT_EQ(step(e), 4);
    EXPECT_FALSE(queued(e));
}

} // namespace
