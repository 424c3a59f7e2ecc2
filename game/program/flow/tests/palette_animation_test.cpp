/*
 * Runs palette scripts built by hand in scratch memory and checks which colours reach palette RAM.
 * An animation frame points to a script, a script is a row of six-byte entries, and an entry names
 * a destination, a palette set and an offset inside that set. The set is found through a table of
 * addresses, either directly or through a second table chosen by the stage. The last test drives
 * the same path through the start and step routines of an object's animation.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_header.h"
#include "game/program/services/palette_animation.h"

using namespace board;

namespace {

class PaletteAnimation : public ServicesTest {
protected:
    // The script, frame and sets sit at fixed distances in scratch memory, with room between them
    // for what the tests write.
    const BoardAddress script = scratch(-0x2000);
    const BoardAddress frame = scratch(-0x1F00);
    const BoardAddress directSet = scratch(-0x1800);
    const BoardAddress stageSets = scratch(-0x1000);
    // Stage 4's set 3 starts this far into the stage sets, by their offset table.
    static constexpr u32 kStage4Set = 0x40;

    static BoardAddress palette(u32 number) { return mem(kPaletteRamOffset) + number * kPaletteBytes; }

    // The destination is a byte offset into palette RAM, so 0x20 is palette 1. Bit 0 of the
    // palette offset marks the last entry: 0x21 means offset 0x20, then stop.
    static void writeEntry(BoardAddress entry, u16 destination, u16 set, u16 offset) {
        write16(entry + PaletteScriptEntry::kDestination, destination);
        write16(entry + PaletteScriptEntry::kSetIndex, set);
        write16(entry + PaletteScriptEntry::kPaletteOffset, offset);
    }

    void SetUp() override {
        ServicesTest::SetUp();
        // Set 0x10 is a block of palettes; set 3 depends on the stage through its offset table.
        writeConvertedLong(kPaletteSetTableOffset + 4 * 0x10, directSet);
        writeConvertedLong(kPaletteSetTableOffset + 4 * 3, stageSets);
        // The stage word serves directly as a byte offset into the set's offset table, so stage
        // word 4 reads the word at stageSets + 4.
        setWram16(WorkRamGlobals::kStageNumber, 4);
        write16(stageSets + 4, kStage4Set);
        // Colours start one palette into each set, so an entry whose offset was ignored would not
        // find them. The 0x0100 and 0x0200 bases tell which set a colour came from.
        for (u32 i = 0; i < 32; ++i) {
            write16(directSet + kPaletteBytes + 2 * i, static_cast<u16>(0x0100 + i));
            write16(stageSets + kStage4Set + kPaletteBytes + 2 * i, static_cast<u16>(0x0200 + i));
        }
        write32(frame + AnimationFrame::kData, script);
    }
};

TEST_F(PaletteAnimation, ScriptCopiesPalettesKeepingTheDestinationBrightness) {
    writeEntry(script, 0x20, 0x10, 0x20);      // palette 1 from palette 1 of set 0x10
    writeEntry(script + 6, 0x40, 3, 0x21);     // palette 2 from palette 1 of stage 4's set 3; last
    writeEntry(script + 12, 0x60, 0x10, 0x21); // never reached
    // Just the first colour of each destination is given a brightness here, yet all 16 must come
    // out with it. Source 0x0205 over 0xA123 becomes 0xA205.
    write16(palette(1), 0x5FFF);
    write16(palette(2), 0xA123);
    fillBytes(palette(3), kPaletteBytes, 0xEE);
    gCpu.A0 = frame;
    applyPaletteScript();
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(read16(palette(1) + 2 * i), 0x5000 | (0x0100 + i)) << i;
        EXPECT_EQ(read16(palette(2) + 2 * i), 0xA000 | (0x0200 + i)) << i;
    }
    EXPECT_TRUE(allBytes(palette(3), kPaletteBytes, 0xEE));
}

// Set 0x20 gets no table entry in this fixture; it yields colour 0 and still keeps the
// destination's brightness, so 0xF123 turns into 0xF000.
TEST_F(PaletteAnimation, NeutralSetsAreBlack) {
    writeEntry(script, 0x00, 0x20, 0x01);
    write16(mem(kPaletteRamOffset), 0xF123);
    gCpu.A0 = frame;
    applyPaletteScript();
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(read16(mem(kPaletteRamOffset) + 2 * i), 0xF000) << i;
}

// The entry fills the last six bytes of board memory and its offset has bit 0 clear, so the script
// asks for another entry past the end. That read faults once and ends the script, after the valid
// entry was applied.
TEST_F(PaletteAnimation, AScriptWithoutALastEntryStopsWhereMemoryEnds) {
    const BoardAddress tail = mem(kBoardMemorySize - PaletteScriptEntry::kSize);
    writeEntry(tail, 0x00, 0x10, 0x20);
    write32(frame + AnimationFrame::kData, tail);
    gCpu.A0 = frame;
    applyPaletteScript();
    EXPECT_EQ(read16(mem(kPaletteRamOffset)), 0x0100);
    EXPECT_EQ(addressSpaceFaults().reads, 1u);
    expectFaults();
}

TEST_F(PaletteAnimation, FamiliesApplyEachNewFrame) {
    const BoardAddress object = wram(WorkRamGlobals::kEffectSlotsBase);
    const BoardAddress second = frame + 8;
    write8(frame + AnimationFrame::kDuration, 1);
    write8(second + AnimationFrame::kDuration, 1);
    write8(second + AnimationFrame::kControl, AnimationFrame::kEnd);
    write32(second + AnimationFrame::kData, script + 6);
    // Both entries have bit 0 set, so each frame's script is a single entry. Both write palette 1,
    // which lets its first colour tell which frame was applied last.
    writeEntry(script, 0x20, 0x10, 0x21);
    writeEntry(script + 6, 0x20, 3, 0x21);

    gCpu.A6 = object;
    gCpu.A0 = frame;
    // Starting applies the first frame at once. Its duration of 1 makes the next step move on to
    // the second frame, whose control byte ends the animation.
    startPaletteAnimation();
    EXPECT_EQ(read16(palette(1)), 0x0100);
    stepPaletteAnimation();
    EXPECT_EQ(read16(palette(1)), 0x0200);
    // Zeroed so that applying the second frame again would show up as 0x0200.
    write16(palette(1), 0);
    stepPaletteAnimation(); // ended: nothing applied
    EXPECT_EQ(read16(palette(1)), 0);
    EXPECT_EQ(read8(object + board::ObjectHeader::kAnimationEnded), 0xFF);
}

} // namespace
