/*
 * Checks the parts of a scene made of type 50 effects, which are built straight from pool records
 * and then stepped by effect passes. Three globals steer them: the scene step starts and ends
 * their movement, the scene variant, stored doubled, picks a place, and the scene bits pick a
 * facing. Subtype 0 is the pose that stays when the step moves on; afterimages and attachments
 * reach their pose through an owner word. A step is written first and seen by the next pass.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <vector>

namespace {

using namespace board;
using Demo = DemonstrationField;

class CharacterDemonstrationTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        setWordAt(WorkRamGlobals::kLowerState2, 0);     // the scene step
        setWordAt(WorkRamGlobals::kLowerCountdown2, 0); // the scene bits
        setByteAt(WorkRamGlobals::kSelectEnded, 0);     // the scene variant
        setByteAt(WorkRamGlobals::kDisplaySet, 0);
        setByteAt(WorkRamGlobals::kPortraits, 4);
        setByteAt(WorkRamGlobals::kPortraits + 1, 9);
    }
    // Takes a free record and gives it a type 50 header. The owner is stored as a 16-bit word, and
    // only when one is given; afterimages and attachments get theirs before their first pass.
    static BoardAddress part(u8 subtype, u8 parameter = 0, BoardAddress owner = 0) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, 50, subtype);
        write8(e + Demo::kParameter, parameter);
        if (owner != 0)
            write16(e + E::kOwner, wordFromAddress(owner));
        return e;
    }
    static void sceneStep(u8 step) { setByteAt(WorkRamGlobals::kLowerState2, step); }
    static s16 x(BoardAddress e) { return static_cast<s16>(read16(e + E::kX)); }
    static s16 y(BoardAddress e) { return static_cast<s16>(read16(e + E::kY)); }
    // The attached part a link word of the pose names: its type and subtype, or 0.
    static u32 linked(BoardAddress pose, u32 link) {
        const u16 word = read16(pose + link);
        if (word == 0)
            return 0;
        const BoardAddress part = addressFromWord(word);
        // Type 0x23 with subtype 1 packs to 0x2301, the form used in the table of cases.
        return static_cast<u32>(read8(part + E::kObjectType)) << 8 | read8(part + E::kObjectSubtype);
    }
};

TEST_F(CharacterDemonstrationTest, AFlashWithoutAPlaceEndsOnItsFirstFrameAndTheOthersOnTheSceneStep) {
    struct Case {
        u8 variant;
        bool placed;
        s16 x, y;
    };
    for (const Case c : {Case{0, true, 0x238, 0x90}, Case{4, false, 0, 0}, Case{5, false, 0, 0},
                         Case{6, true, 0x2B0, 0x70}}) {
        setupEffectPool();
        sceneStep(0);
        setByteAt(WorkRamGlobals::kSelectEnded, static_cast<u8>(2 * c.variant)); // the even parameter
        const BoardAddress flash = part(4);
        runEffectObjects();
        // Routine 2 is a live flash and 4 one about to go; the record itself is freed a pass
        // later, so the pool is counted after the second run.
        EXPECT_EQ(read8(flash + E::kRoutine), c.placed ? 2 : 4) << int(c.variant);
        runEffectObjects();
        EXPECT_EQ(effectsOfType(50).size(), c.placed ? 1u : 0u) << int(c.variant);
        if (!c.placed)
            continue;
        EXPECT_EQ(x(flash), c.x);
        EXPECT_EQ(y(flash), c.y);
        // Again two passes: the first sees the step, the second frees the record.
        sceneStep(1);
        runEffectObjects();
        runEffectObjects();
        EXPECT_TRUE(effectsOfType(50).empty()) << int(c.variant);
    }
}

TEST_F(CharacterDemonstrationTest,
       TheMainPoseStandsAtItsPlaceWithItsAttachmentsAndStaysOnTheScreenAfterwards) {
    struct Case {
        u8 variant;
        s16 x, y;
        u32 first, second; // the linked parts, type << 8 | subtype
    };
    for (const Case c : {Case{0, 0x220, 0x38, 0, 0}, Case{2, 0x2E0, 0x28, 0x2300, 0},
                         Case{3, 0x2E0, 0x28, 0x2301, 0}, Case{6, 0x2E0, 0x48, 0x2302, 0x2303}}) {
        setupEffectPool();
        // Attached parts come from a pool of their own, so both are reset for each case.
        setupAttachedPool();
        sceneStep(0);
        setByteAt(WorkRamGlobals::kSelectEnded, static_cast<u8>(2 * c.variant)); // the even parameter
        setByteAt(WorkRamGlobals::kLowerCountdown2, 1);
        const BoardAddress pose = part(0);
        runEffectObjects();
        EXPECT_EQ(x(pose), c.x) << int(c.variant);
        EXPECT_EQ(y(pose), c.y) << int(c.variant);
        EXPECT_EQ(read8(pose + E::kFacing), 0) << "the scene bits' facing, turned";
        EXPECT_EQ(read8(pose + Demo::kParameter), 9) << "the second portrait's character";
        EXPECT_EQ(linked(pose, E::kCompanion0), c.first) << int(c.variant);
        EXPECT_EQ(linked(pose, E::kCompanion0B), c.second) << int(c.variant);
    }
    // When the scene moves on it leaves the layer and keeps its place on the screen.
    setupEffectPool();
    setupAttachedPool();
    setByteAt(WorkRamGlobals::kSelectEnded, 0);
    sceneStep(0);
    const BoardAddress pose = part(0);
    runEffectObjects();
    const BoardAddress layer = workRamGlobal(WorkRamGlobals::kFrameBlock8);
    // The layer is shown from x 100, y 16, so the pose at 544, 56 becomes 444, 40 on the screen. A
    // second subtraction would give 344, 24.
    write16(layer + ScrollLayerField::kShownY, 0x10);
    sceneStep(1);
    runEffectObjects();
    EXPECT_EQ(read8(pose + E::kCoordinateFrame), 0);
    EXPECT_EQ(x(pose), 0x220 - 100);
    EXPECT_EQ(y(pose), 0x38 - 0x10);
    runEffectObjects();
    EXPECT_EQ(x(pose), 0x220 - 100) << "once only";
    EXPECT_EQ(read8(pose + E::kActive), 1);
}

TEST_F(CharacterDemonstrationTest, AfterimagesDriftFromTheirPoseAtTheirSpeedAndSide) {
    setByteAt(WorkRamGlobals::kLowerCountdown2, 1); // the pose faces 0
    const BoardAddress pose = part(0);
    struct Case {
        u8 parameter;
        s16 perFrame;
    };
    // The low digit picks a speed of 2, 4, 6 or 0 pixels and 0x10 turns the way round.
    const Case cases[] = {{0, 2}, {1, 4}, {2, 6}, {3, 0}, {0x10, -2}, {0x11, -4}};
    std::vector<BoardAddress> ghosts;
    for (const Case& c : cases)
        ghosts.push_back(part(5, c.parameter, pose));
    runEffectObjects();
    runEffectObjects();
    for (const BoardAddress g : ghosts)
        EXPECT_EQ(read8(g + E::kSubState), 0) << "waits for the scene step";
    sceneStep(1);
    runEffectObjects();
    // Read after this pass, because the pose changes from layer to screen coordinates in it. The
    // pass counts as frame 1, so the loop starts at 2 and parameter 1 ends 40 pixels away at frame
    // 10.
    const s16 poseX = x(pose);
    for (u32 f = 2; f <= 10; ++f) {
        runEffectObjects();
        for (u32 i = 0; i < ghosts.size(); ++i) {
            EXPECT_EQ(x(ghosts[i]), poseX + cases[i].perFrame * static_cast<s16>(f)) << i << " frame " << f;
            EXPECT_EQ(y(ghosts[i]), y(pose));
        }
    }
    // The pose's high byte goes up by 4 and the low byte is set to 0xFF.
    EXPECT_EQ(read16(ghosts[1] + E::kPaletteMode), (read16(pose + E::kPaletteMode) & 0xFF00) + 0x0400 + 0xFF);
}

TEST_F(CharacterDemonstrationTest, BarsAndTheSlidingPlateWaitForTheirStepThenStopOnTheirTargets) {
    const BoardAddress upper = part(3, 0), lower = part(3, 1), plateA = part(7, 0), plateB = part(7, 1);
    for (u32 f = 0; f < 20; ++f)
        runEffectObjects();
    EXPECT_EQ(y(upper), 0x30);
    EXPECT_EQ(y(lower), 0xD0);
    sceneStep(1);
    // Both bars move 32 pixels towards each other, 0x30 to 0x50 and 0xD0 to 0xB0.
    for (u32 f = 0; f < 60; ++f)
        runEffectObjects();
    EXPECT_EQ(y(upper), 0x50);
    EXPECT_EQ(y(lower), 0xB0);
    EXPECT_EQ(read16(upper + E::kSpriteAttributeOr), 0xA000);
    EXPECT_EQ(read8(plateA + E::kSubState), 0) << "plates wait for step 2";
    sceneStep(2);
    s16 last = 0xF5;
    for (u32 f = 0; f < 60; ++f) {
        runEffectObjects();
        // The first pass only records the height; from the second on it may not grow again and may
        // not drop under 0xBD.
        if (f > 0) {
            EXPECT_LE(y(plateA), last) << f;
            EXPECT_GE(y(plateA), 0xBD) << "never past the target";
        }
        last = y(plateA);
    }
    EXPECT_EQ(y(plateA), 0xBD);
    EXPECT_EQ(y(plateB), 0x42);
    EXPECT_EQ(read16(plateB + E::kPaletteMode), 0x0801);
}

TEST_F(CharacterDemonstrationTest, TheSecondPoseAndTheAttachmentsEndWhenTheSceneMovesOn) {
    const BoardAddress second = part(1);
    const BoardAddress attachment = part(2, 0, second);
    runEffectObjects();
    runEffectObjects();
    EXPECT_EQ(read16(second + E::kPaletteMode), 0x05FF);
    EXPECT_EQ(read8(second + Demo::kParameter), 4) << "the first portrait's character";
    EXPECT_NE(read32(attachment + Demo::kAttachmentList), 0u);
    sceneStep(1);
    // Pose and attachment both go on this step. The read count below shows that the attachment
    // used no bad address while its owner was being released.
    runEffectObjects();
    runEffectObjects();
    EXPECT_TRUE(effectsOfType(50).empty());
    EXPECT_EQ(addressSpaceFaults().reads, 0u);
}

TEST_F(CharacterDemonstrationTest, ASubtypePast7FailsTheAssertionOrWithItOffIsCountedOnce) {
    // Valid subtypes end at 7, so 8 is the first row outside the table.
    expectBadRowOfType(50, 8, "effect type 50 subtypes");
}

} // namespace
