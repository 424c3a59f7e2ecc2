/*
 * Tests scene-cast effects at two levels. The tests on whole members spawn them from records,
 * drive them with frame(phase) and look at state, display queue and free slots. The operation
 * tests skip the records: they fill the fields of a bare object, call one operation on it through
 * gCpu.A6 and read the results back from its fields, from palette memory or from gCpu. Both levels
 * draw on one effect pool, so loops over several cases set the pool up again between cases. The
 * last test checks the data tables themselves.
 */
#include "game/program/effects/scene_cast_local.h"
#include "game/program/effects/tests/scene_cast_fixture.h"

#include <tuple>
#include <utility>

namespace {

using namespace board;

// The operations take their object from gCpu.A6 and not from an argument. object() therefore has
// to be called just before the fields are filled, and when a test makes two objects, the one made
// last is the one operated on.
class SceneCastOperationsTest : public SceneCastTest {
protected:
    // A bare scene-cast object for the operations, A6 = it.
    static BoardAddress object() {
        // Each call uses up one pool slot, which is why the longer loops set the pool up again.
        const BoardAddress e = take();
        effects::writeEffectHeader(e, 73, 0);
        gCpu.A6 = e;
        return e;
    }
};

TEST_F(SceneCastTest, MembersStartOnTheFirstPassAtPhaseZeroAndAllEndPastThePhaseBytes) {
    const std::vector<BoardAddress> cast = spawn({{.type = 72, .subtype = 0, .end = 0xFF},
                                                  {.type = 72, .subtype = 1, .end = 0xFF},
                                                  {.type = 73, .subtype = 0, .end = 0xFF},
                                                  {.type = 73, .subtype = 1, .end = 0xFF}});
    ASSERT_EQ(cast.size(), 4u);
    for (const BoardAddress e : cast)
        EXPECT_EQ(state(e), 0) << "made waiting";
    frame(0);
    for (const BoardAddress e : cast)
        EXPECT_EQ(state(e), 2) << "started on the first pass";
    EXPECT_TRUE(queued(cast[2])) << "a sprite shows in its start frame";
    EXPECT_FALSE(queued(cast[0])) << "the animator never shows";
    // An end of 0xFF is the highest a phase byte can hold, so only a wider phase can pass it.
    // 0x100 is the first such value.
    frame(0x100);
    for (const BoardAddress e : cast) {
        EXPECT_EQ(state(e), 4) << "0x100 reaches every phase byte";
        EXPECT_FALSE(queued(e));
    }
    // Ending takes two passes: the first puts a member in state 4 with its slot still held, the
    // second gives the slot back. The count is taken between them, so the difference is exactly
    // the four slots.
    const u8 freeBefore = freeSlots();
    frame(0x100);
    for (const BoardAddress e : cast)
        EXPECT_FALSE(active(e));
    EXPECT_EQ(freeSlots(), freeBefore + 4);
}

TEST_F(SceneCastTest, AMemberWhoseEndIsNotAboveItsStartIsReleasedUnshown) {
    // Covers end equal to start (5, 5) and end below start (6, 2) for both types. The phases run
    // from 4, before either start, to at most 11, past every value in the table.
    for (const auto& [type, start, end] :
         {std::tuple<u8, u8, u8>{72, 5, 5}, {72, 6, 2}, {73, 5, 5}, {73, 6, 2}}) {
        setupEffectPool();
        const BoardAddress e = spawnOne({.type = type, .start = start, .end = end});
        // Gathered over all passes, because queued() tells only of the latest one and a single
        // shown frame would otherwise go unnoticed.
        bool everShown = false;
        for (u16 phase = 4; phase < 12 && active(e); ++phase) {
            frame(phase);
            everShown |= queued(e);
        }
        EXPECT_FALSE(active(e)) << int(type) << " " << int(start) << " " << int(end);
        EXPECT_FALSE(everShown);
    }
}

TEST_F(SceneCastTest, TheSpawnerLinksTheListAndMakesOnlyWhatThePoolHolds) {
    // Leaves two slots for three records, so the third cannot be made and the returned list holds
    // only the two that were.
    while (freeSlots() > 2)
        take();
    const std::vector<BoardAddress> cast = spawn({{.type = 73}, {.type = 73}, {.type = 73}});
    EXPECT_EQ(cast.size(), 2u);
    EXPECT_EQ(freeSlots(), 0);
    EXPECT_EQ(read8(cast[1] + Cast::kPaletteMode), 0xFF);
    // kOwner is a 16-bit field, so the address is compared in its word form.
    EXPECT_EQ(read16(cast[1] + Cast::kOwner), wordFromAddress(cast[0])) << "linked to the one made before";
}

TEST_F(SceneCastOperationsTest, ReachTargetXByArmingVelocityAndSide) {
    // Bit 0 of the flags arms x and bit 1 arms y; arrival clears only bit 0. The sign of vx says
    // which side of the target counts as passed, and ax decides when vx is 0. With vx 0, ax 0x100,
    // x 60 and target 50, the object moves to larger x and is already beyond 50, so x becomes 50
    // and the flags go from 1 to 0.
    struct Case {
        u8 flags;
        s32 vx, ax;
        s16 x, target;
        bool arrived;
        s16 xAfter;
        u8 flagsAfter;
    };
    const Case cases[] = {
        {0, 0x10000, 0, 10, 50, true, 10, 0},   // not armed
        {1, 0, 0, 10, 50, true, 10, 0},         // nothing moves it: arrived where it is
        {1, 0, 0x100, 10, 50, false, 10, 1},    // vx 0 with ax: moving to larger x, not there
        {1, 0, 0x100, 60, 50, true, 50, 0},     // passed: set on the target
        {1, 0x10000, 0, 50, 50, true, 50, 0},   // on it
        {1, -0x10000, 0, 60, 50, false, 60, 1}, // moving to smaller x, not there
        {1, -0x10000, 0, 40, 50, true, 50, 0},  // passed going left
        {3, -0x10000, 0, 40, 50, true, 50, 2},  // the y flag stays
    };
    for (const Case& c : cases) {
        const BoardAddress e = object();
        write8(e + Cast::kTargetFlags, c.flags);
        write32(e + Cast::kVelX, static_cast<u32>(c.vx));
        write32(e + Cast::kAccelX, static_cast<u32>(c.ax));
        // Positions are 16.16 fixed point. The low half 0x8000 adds half a pixel, so x 10 is
        // stored as 0x000A8000 and the whole part must still compare correctly.
        write32(e + Cast::kPosX, static_cast<u32>(static_cast<u16>(c.x)) << 16 | 0x8000);
        write16(e + Cast::kTargetX, static_cast<u16>(c.target));
        reachTargetX();
        // The operation answers through flagResult: nonzero means arrived, which includes an axis
        // that was never armed.
        EXPECT_EQ(gCpu.flagResult != 0, c.arrived) << c.x << " " << c.vx << " " << c.ax;
        EXPECT_EQ(x(e), c.xAfter);
        EXPECT_EQ(read8(e + Cast::kTargetFlags), c.flagsAfter);
        EXPECT_EQ(gCpu.A6, e);
    }
}

TEST_F(SceneCastOperationsTest, ReachTargetYUsesItsOwnFlagVelocityAndTarget) {
    const BoardAddress e = object();
    write8(e + Cast::kTargetFlags, 3);
    // This is -1 pixel a frame, so y 20 is already past the target 30 on the way down and is set
    // to 30. The x velocity of 0 makes sure that the direction comes from the y fields. Flags 3
    // become 1: x stays armed.
    write32(e + Cast::kVelY, 0xFFFF0000u);
    write32(e + Cast::kPosY, 20u << 16);
    write16(e + Cast::kTargetY, 30);
    write32(e + Cast::kVelX, 0);
    reachTargetY();
    EXPECT_NE(gCpu.flagResult, 0u);
    EXPECT_EQ(y(e), 30);
    EXPECT_EQ(read8(e + Cast::kTargetFlags), 1);
}

TEST_F(SceneCastOperationsTest, SwingsTurnAtTheirLimits) {
    // The acceleration is added to the velocity; once that reaches the limit, the velocity is set
    // to the limit and both acceleration and limit change sign. 0x1F000 + 0x1000 gives 0x20000, so
    // the next swing runs with -0x1000 towards -0x20000. Acceleration and limit share their sign
    // in every row, and that sign tells which side is past the limit. In the last row 0xF000 is
    // therefore still on its way to -0x20000.
    struct Case {
        s32 v, a, limit;
        s32 vAfter, aAfter, limitAfter;
    };
    const Case cases[] = {
        {0x30000, 0x1000, 0x20000, 0x20000, -0x1000, -0x20000},   // past the limit at the start
        {0, 0x1000, 0x20000, 0x1000, 0x1000, 0x20000},            // on its way
        {0x1F000, 0x1000, 0x20000, 0x20000, -0x1000, -0x20000},   // reaches it
        {-0x1F000, -0x1000, -0x20000, -0x20000, 0x1000, 0x20000}, // the way down
        {0x10000, -0x1000, -0x20000, 0xF000, -0x1000, -0x20000},  // turning back, far from it
    };
    for (const Case& c : cases) {
        const BoardAddress e = object();
        write32(e + Cast::kPosY, 100u << 16);
        write32(e + Cast::kVelY, static_cast<u32>(c.v));
        write32(e + Cast::kAccelY, static_cast<u32>(c.a));
        write32(e + Cast::kSwingLimitY, static_cast<u32>(c.limit));
        swingVertically();
        // The position takes the velocity from before the update, even when that is over the
        // limit: with 0x30000 the object goes from 100 to 103, not 102.
        EXPECT_EQ(s32At(e, Cast::kPosY), (100 << 16) + c.v) << "moves by the old speed";
        EXPECT_EQ(s32At(e, Cast::kVelY), c.vAfter) << c.v;
        EXPECT_EQ(s32At(e, Cast::kAccelY), c.aAfter) << c.v;
        EXPECT_EQ(s32At(e, Cast::kSwingLimitY), c.limitAfter) << c.v;

        // A second object moves A6 on, so the same numbers now run through the x fields.
        const BoardAddress h = object();
        write32(h + Cast::kPosX, 100u << 16);
        write32(h + Cast::kVelX, static_cast<u32>(c.v));
        write32(h + Cast::kAccelX, static_cast<u32>(c.a));
        write32(h + Cast::kSwingLimitX, static_cast<u32>(c.limit));
        swingHorizontally();
        EXPECT_EQ(s32At(h, Cast::kVelX), c.vAfter) << c.v;
        EXPECT_EQ(s32At(h, Cast::kSwingLimitX), c.limitAfter) << c.v;
        setupEffectPool();
    }
}

TEST_F(SceneCastOperationsTest, MoveToTargetsStopsEachAxisOnItsTargetAndAdvancesAFrameLater) {
    const BoardAddress e = object();
    write32(e + Cast::kPosX, 10u << 16);
    write32(e + Cast::kVelX, 4u << 16);
    write16(e + Cast::kTargetX, 20);
    write32(e + Cast::kPosY, 10u << 16);
    write32(e + Cast::kVelY, 0);
    write32(e + Cast::kAccelY, 0);
    write32(e + Cast::kAccelX, 0);
    std::vector<s16> xs;
    // Four calls are expected. The bound of five lets a late advance show up as an extra entry in
    // xs without looping for ever.
    for (u32 n = 0; n < 5 && step(e) == 0; ++n) {
        moveToTargetsAndStop();
        xs.push_back(x(e));
    }
    // 10 + 4 + 4 is 18, and the third step would give 22, so x is set to 20. The fourth call finds
    // it there and advances the step. The y axis has neither speed nor acceleration and does not
    // hold this back.
    EXPECT_EQ(xs, (std::vector<s16>{14, 18, 20, 20})) << "stopped on 20, advanced the frame after";
    EXPECT_EQ(step(e), 2);
    EXPECT_EQ(s32At(e, Cast::kVelX), 0);
}

TEST_F(SceneCastOperationsTest, RecordVelocitiesCountIn256thsOfAPixel) {
    const BoardAddress e = object();
    write16(e + Cast::kVelXWhole, 0x100);
    // A negative word has to be sign-extended before it is scaled by 0x100: -0x80 becomes -0x8000,
    // half a pixel a frame, where a plain shift would give a large positive speed.
    write16(e + Cast::kVelYWhole, static_cast<u16>(-0x80));
    write16(e + Cast::kAccelXWhole, 1);
    write16(e + Cast::kAccelYWhole, static_cast<u16>(-1));
    loadRecordVelocities();
    EXPECT_EQ(s32At(e, Cast::kVelX), 0x10000) << "0x100 is a pixel a frame";
    EXPECT_EQ(s32At(e, Cast::kVelY), -0x8000);
    EXPECT_EQ(s32At(e, Cast::kAccelX), 0x100);
    EXPECT_EQ(s32At(e, Cast::kAccelY), -0x100);
}

TEST_F(SceneCastOperationsTest, ARiderMirrorsOnlyItsXOffsetByItsOwnersFacing) {
    // The owner's frame has pose 1; the slot-3 entries of the table give pose 1 (10, 20), flip 1,
    // a negative priority and frame offset 20. The address is the point.
    const BoardAddress tables = scratch(-0x6000), ownerFrame = tables + 0x200, base = tables + 0x300;
    write8(ownerFrame + 0x10, 1); // the address is the point
    // The table starts with one word per slot, an offset from the table's own start. Slot 3's word
    // is at byte 6.
    write16(tables + 2 * 3, 0x40);
    // Entries are 8 bytes long, so pose 1 lies 8 bytes after the start of the slot's entries.
    const BoardAddress entry = tables + 0x40 + 8;
    write16(entry, 10);
    write16(entry + 2, 20);
    write8(entry + 4, 1);
    // As a signed byte 0x80 is negative. It is not copied as the priority: the rider is expected
    // to have 4.
    write8(entry + 5, 0x80);
    write16(entry + 6, 20);
    write8(base + 20, 7); // the frame's timer
    // Facing 1 subtracts the offset, 100 - 10 = 90, and facing 0 adds it, giving 110. The entry's
    // flip inverts the owner's facing, so 1 becomes 0 and 0 becomes 1.
    for (const auto& [facing, riderX, riderFacing] : {std::tuple<u8, s16, u8>{1, 90, 0}, {0, 110, 1}}) {
        const BoardAddress owner = object();
        write32(owner + Cast::kFramePointer, ownerFrame);
        write8(owner + Cast::kFacing, facing);
        write16(owner + Cast::kX, 100);
        write16(owner + Cast::kY, 50);
        // Made after the owner on purpose, so that A6 is the rider when attachToOwnerPose() runs.
        const BoardAddress rider = object();
        write16(rider + Cast::kOwner, wordFromAddress(owner));
        write32(rider + Cast::kAttachmentTable, tables);
        write32(rider + Cast::kFrameBase, base);
        write8(rider + Cast::kActorSlot, 3);
        attachToOwnerPose();
        EXPECT_EQ(x(rider), riderX) << int(facing);
        EXPECT_EQ(y(rider), 70) << "dy is never mirrored";
        EXPECT_EQ(read8(rider + Cast::kFacing), riderFacing);
        EXPECT_EQ(read8(rider + Cast::kDisplayPriority), 4);
        EXPECT_EQ(read32(rider + Cast::kFramePointer), base + 20);
        EXPECT_EQ(read8(rider + Cast::kFrameTimer), 7);
        setupEffectPool();
    }
}

TEST_F(SceneCastOperationsTest, BrightnessOperationsChangeOnlyTheTopNibbleOfTheirPalettes) {
    for (u32 n = 0; n < 3 * 16; ++n)
        write16(palette(4) + 2 * n, 0x7ABC);
    gCpu.A1 = palette(4);
    // D6 holds the number of palettes less one: 1 covers palettes 4 and 5 and must leave 6 alone.
    gCpu.D6 = 1;
    setPaletteFullBrightness();
    EXPECT_EQ(read16(palette(4)), 0xFABC);
    EXPECT_EQ(read16(palette(5) + 30), 0xFABC);
    EXPECT_EQ(read16(palette(6)), 0x7ABC) << "D6 + 1 palettes";
    // Starts one palette further on, so palette 5 goes in at brightness 0xF and palette 6 at 7.
    // Both come out at 3: the brightness is set, not lowered by a step.
    gCpu.A1 = palette(5);
    gCpu.D6 = 1;
    dimPaletteBrightness();
    EXPECT_EQ(read16(palette(4)), 0xFABC);
    EXPECT_EQ(read16(palette(5)), 0x3ABC);
    EXPECT_EQ(read16(palette(6) + 30), 0x3ABC);
}

TEST_F(SceneCastOperationsTest, AnActorCopyTakesItsRowAndTheCreatorsPhasesAndLook) {
    const BoardAddress actor = object();
    write16(actor + Cast::kX, 100);
    write16(actor + Cast::kY, 40);
    write8(actor + Cast::kFacing, 1);
    write16(actor + Cast::kSpriteAttributeOr, 0x2400);
    write32(actor + Cast::kPhases, 0x04030201);
    write32(actor + Cast::kParameters, 0x08070605);
    // D0 and D1 are the offset from the creator, D2 picks the row and D3 the palette. The creator
    // faces 1, so a mirrored offset would give x 108 and not 92.
    gCpu.D0 = static_cast<u16>(-8);
    gCpu.D1 = 16;
    gCpu.D2 = 0;
    gCpu.D3 = 9;
    spawnActorCopy();
    EXPECT_EQ(gCpu.A6, actor);
    // The call leaves A6 on the creator, so the copy has to be found by its type and subtype.
    const std::vector<BoardAddress> copies = effectsOf(75, 53);
    ASSERT_EQ(copies.size(), 1u);
    const BoardAddress copy = copies[0];
    EXPECT_EQ(x(copy), 92) << "the offset is not mirrored";
    EXPECT_EQ(y(copy), 56);
    EXPECT_EQ(read8(copy + Cast::kFacing), 1);
    EXPECT_EQ(read16(copy + Cast::kSpriteAttributeOr), 0x2400);
    EXPECT_EQ(read8(copy + Cast::kPaletteMode), 1);
    EXPECT_EQ(read8(copy + Cast::kPaletteNumber), 9);
    EXPECT_EQ(read32(copy + Cast::kPhases), 0x04030201u);
    // The top byte is masked off because the copy does not take it from its creator;
    // kFirstParameter is checked for its own value, 0x4C.
    EXPECT_EQ(read32(copy + Cast::kParameters) & 0x00FFFFFFu, 0x00070605u);
    EXPECT_EQ(read8(copy + Cast::kActorSlot), 10);
    EXPECT_EQ(read8(copy + Cast::kFirstParameter), 0x4C);
    // From here the values are those of row 0: target, speeds (0xFE00 is -0x200 as a word) and
    // display priority 2.
    EXPECT_EQ(read16(copy + Cast::kTargetX), 0x110);
    EXPECT_EQ(read16(copy + Cast::kTargetY), 0x90);
    EXPECT_EQ(read16(copy + Cast::kVelXWhole), 0x400);
    EXPECT_EQ(read16(copy + Cast::kVelYWhole), 0xFE00);
    EXPECT_EQ(read8(copy + Cast::kDisplayPriority), 2);
    EXPECT_EQ(read8(copy + Cast::kRoutine), 0);

    // With every slot taken the second call must make nothing, so the count stays at the one copy
    // from before.
    fillPool();
    gCpu.A6 = actor;
    gCpu.D2 = 2;
    spawnActorCopy();
    EXPECT_EQ(effectsOf(75, 53).size(), 1u) << "none free: no copy";
}

TEST_F(SceneCastTest, TheCopyRowsThePosePairsAndTheCircleAreTheGames) {
    const BoardAddress rows = sceneCastData(SceneCastData::kActorCopyRows);
    // Each row is 16 bytes apart and holds six words followed by a byte at offset 12, the last
    // column here.
    const s16 expected[3][7] = {
        {0x110, 0x90, 0x400, -0x200, 0, 0, 2}, {0x120, 0, 0x400, 0, 0, 0, 2}, {0x58, 0, -0x400, 0, 0, 0, 2}};
    for (u32 r = 0; r < 3; ++r) {
        for (u32 w = 0; w < 6; ++w)
            EXPECT_EQ(static_cast<s16>(read16(rows + 16 * r + 2 * w)), expected[r][w]) << r << " " << w;
        EXPECT_EQ(read8(rows + 16 * r + 12), expected[r][6]);
    }
    const BoardAddress pairs = sceneCastData(SceneCastData::kPosePairTable);
    // The first word repeats the row number. The second equals it for rows 0 and 4, while the
    // later rows checked give the row less 4, such as 87 and 83.
    for (const auto& [row, second] : {std::pair<u32, u16>{0, 0}, {4, 4}, {5, 1}, {6, 2}, {87, 83}}) {
        EXPECT_EQ(read16(pairs + 4 * row), row);
        EXPECT_EQ(read16(pairs + 4 * row + 2), second) << row;
    }
    const BoardAddress circle = sceneCastData(SceneCastData::kCircleTable64);
    // One turn has 64 entries, each 4096 times the sine and then the cosine. Entry 8 is 45
    // degrees, so both are 2896; entry 11 is about 61.9 degrees, giving 3612 and 1931. The
    // tolerance of 5 allows for rounding in the table.
    const std::pair<u32, std::pair<s16, s16>> points[] = {{0, {0, 4096}},   {8, {2896, 2896}},
                                                          {16, {4096, 0}},  {32, {0, -4096}},
                                                          {48, {-4096, 0}}, {11, {3612, 1931}}};
    for (const auto& [k, point] : points) {
        EXPECT_NEAR(static_cast<s16>(read16(circle + 4 * k)), point.first, 5) << k;
        EXPECT_NEAR(static_cast<s16>(read16(circle + 4 * k + 2)), point.second, 5) << k;
    }
}

} // namespace
