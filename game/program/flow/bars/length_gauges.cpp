/*
 * Draws a length gauge for each player on one shared panel object, addressed through gCpu.A6,
 * which also holds the gauges' counters and copies. The entry point dispatches on the panel's
 * routine byte to appear, run, rebuild or release. A run in fight state 0 places the caps, lets
 * the flash and shrink step move them, clears the one-shot cancel flags in both player records,
 * and then draws the layers, colours and warning sprites of each side. Both sides use the same
 * routines, with their offsets and coordinates held in a Side.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/bars/fight_bars_local.h"
#include "game/program/services/object_pools.h"

namespace board::lengthgauges {

using namespace fightbars;

namespace {

// One palette serves both sides, so whichever side asks for shrink colours changes them for the
// other as well.
constexpr u32 kShrinkPalette = 0x2C3A0;

constexpr u8 kEffectGaugeShrink = 0x1F;
// Seven pieces of eight bytes make 0x38, the distance between the layer offsets in the Side
// tables: 0x66, 0x9E, 0xD6, 0x10E, 0x146, 0x17E. With a larger count neighbouring layers would
// overlap.
constexpr u32 kLayerTiles = 7;

// The u32 members are offsets from the panel, except side and palette; palette is a board address
// of its own. layer0 and layerDx give the x of the first tile and the signed step to the next one.
struct Side {
    u32 side;
    u32 length, used; // the panel's copies
    u32 flashCount, lastTrigger, warning;
    u32 outerCap, innerCap, shrink, frame, fill;
    u32 warningSprites[3];
    u16 layer0;
    s16 layerDx;
    u16 shrinkAttribute, layerAttribute;
    u32 palette;
    u16 warningAttribute[3], warningX[3], warningY[3];
};
constexpr Side kLeft{0,
                     LengthGaugeField::kLengthLeft,
                     LengthGaugeField::kUsedLeft,
                     LengthGaugeField::kFlashCountLeft,
                     LengthGaugeField::kLastTriggerLeft,
                     LengthGaugeField::kWarningLeft,
                     0x56,
                     0x1B6,
                     0x66,
                     0xD6,
                     0x10E,
                     {0x1C6, 0x1D6, 0x1E6},
                     0x4E,
                     16,
                     0x3D,
                     0x3B,
                     0x2C360,
                     {0x417, 0x117, 0x117},
                     {0x60, 0x9F, 0x98},
                     {0x31, 0x28, 0x2E}};
constexpr Side kRight{1,
                      LengthGaugeField::kLengthRight,
                      LengthGaugeField::kUsedRight,
                      LengthGaugeField::kFlashCountRight,
                      LengthGaugeField::kLastTriggerRight,
                      LengthGaugeField::kWarningRight,
                      0x5E,
                      0x1BE,
                      0x9E,
                      0x146,
                      0x17E,
                      {0x1CE, 0x1DE, 0x1EE},
                      0x122,
                      -16,
                      0x1D,
                      0x1C,
                      0x2C380,
                      {0x417, 0x137, 0x137},
                      {0xCC, 0xC1, 0xC8},
                      {0x31, 0x28, 0x2E}};

bool hidden(BoardAddress record) {
    return read8(record + PlayerField::kGaugeLock) != 0;
}
// The gauge end for a length: the left gauge grows rightward from its first tile, the right one
// leftward.
u16 gaugeEnd(const Side& s, u8 length) {
    // A length of 0x40 ends at 0x4E + 0x40 = 0x8E on the left and at 0x132 - 0x40 = 0xF2 on the
    // right.
    return static_cast<u16>(s.side == 0 ? 0x4E + length : 0x132 - length);
}
// Fill colours by gauge kind: long (style 2 or negative kind), stock (zero), marker (positive).
u32 kindRow(BoardAddress record) {
    if (read8(record + PlayerField::kGaugeStyle) == 2)
        return 0;
    const s8 kind = static_cast<s8>(read8(record + PlayerField::kGaugeLevel));
    return kind < 0 ? 0 : kind == 0 ? 1 : 2;
}
// Recolours the fill by changing one palette entry. Rows are 32 bytes and colours 2, so row 1 with
// index 3 is read 38 bytes into the table.
void setFillColour(const Side& s, BoardAddress record, u32 index) {
    writeColourKeepBrightness(
        s.palette, read16(convertedDataAddress(kLengthFillColoursOffset + 32 * kindRow(record) + 2 * index)));
}
void writeShrinkColours(u32 set) {
    writePaletteKeepBrightness(
        kShrinkPalette, convertedDataAddress(kLengthShrinkPalettesOffset + set * kPaletteBytesFightBars), 16);
}
void setLayer(u32 first, u32 table, s32 value) {
    setBarTiles(gCpu.A6 + first, kLengthTilesOffset + table * kLengthTableBytes, value, kLengthValueCount,
                kLayerTiles);
}

// The caps at the end of `length`; the outer cap of a hidden player stays.
void placeCaps(const Side& s, BoardAddress record, u8 length, u16 rightOuterTile) {
    // For a length of 0x40 the left caps go to 0x8D (outer) and 0x6B (inner), the right ones to
    // 0xF2 and 0xF5. The tile argument matters only on the right.
    const BoardAddress panel = gCpu.A6;
    const u16 end = gaugeEnd(s, length);
    const BoardAddress outer = panel + s.outerCap;
    const BoardAddress inner = panel + s.innerCap;
    if (s.side == 0) {
        if (!hidden(record)) {
            setTile(outer, 0x2760);
            setX(outer, static_cast<u16>(end - 1));
        }
        setTile(inner, 0x2771);
        setX(inner, static_cast<u16>(end - 1 - 34));
    } else {
        if (!hidden(record)) {
            setTile(outer, rightOuterTile);
            setX(outer, end);
        }
        setTile(inner, 0x2712);
        setX(inner, static_cast<u16>(end + 3));
    }
}

// takeEffectObject answers through gCpu.flagResult and gCpu.A4, so the flag has to be tested
// before A4 is used. On false the caller leaves the shrink layer as it was.
bool takeShrinkEffect(const Side& s, u8 length) {
    takeEffectObject();
    if (gCpu.flagResult == 0)
        return false;
    const BoardAddress effect = gCpu.A4;
    write8(effect + ObjectHeader::kActive, static_cast<u8>(read8(effect + ObjectHeader::kActive) + 1));
    write8(effect + ObjectHeader::kObjectType, kEffectGaugeShrink);
    write8(effect + ObjectHeader::kFacing, static_cast<u8>(s.side));
    write16(effect + ObjectHeader::kX, gaugeEnd(s, length));
    write16(effect + ObjectHeader::kPosX, 0);
    write32(effect + ObjectHeader::kPosY, 0x00D30000);
    write16(effect + ObjectHeader::kOwner, wordFromAddress(gCpu.A6));
    return true;
}

// Handles a cancelled limit or the end of a flash, and otherwise keeps a running flash going. Bit
// 0 of the flash byte is the left side, bit 1 the right. The end is noticed by comparing with
// kFlashCopy: not 0 on the previous run, 0 now.
void shrinkEvents() {
    const BoardAddress panel = gCpu.A6;
    const BoardAddress left = leftRecord();
    const BoardAddress right = rightRecord();
    if (vitalityOf(left) < 0 || vitalityOf(right) < 0)
        return;
    const u8 flash = byteAt(WorkRamGlobals::kFlashRunning);
    const u8 previous = read8(panel + LengthGaugeField::kFlashCopy);
    const bool leftEvent = read8(left + PlayerField::kGuardCancelled) != 0;
    const bool rightEvent = read8(right + PlayerField::kGuardCancelled) != 0;
    if (leftEvent || rightEvent || (flash == 0 && previous != 0)) {
        for (const Side* s : {&kLeft, &kRight}) {
            const BoardAddress record = sideRecord(s->side);
            const u8 length = read8(record + PlayerField::kGuardLimit);
            if (length < 17) {
                setLayer(s->shrink, kLengthShrink, 0);
                continue;
            }
            writeShrinkColours(0);
            const bool event = s->side == 0 ? leftEvent : rightEvent;
            // A side that neither had an event nor was flashing gets here because of the other
            // side, and only has its shrink colours reset.
            if (event || (previous & (1u << s->side)) != 0) {
                write8(panel + s->length, length);
                if (takeShrinkEffect(*s, length))
                    setLayer(s->shrink, kLengthShrink, 0);
            }
        }
    } else if (flash != 0) {
        for (const Side* s : {&kLeft, &kRight}) {
            const BoardAddress record = sideRecord(s->side);
            if ((flash & (1u << s->side)) == 0 || read8(record + PlayerField::kGuardLimit) < 17)
                continue;
            // The counter goes 2, 1, 0 and reloads, and each reload flips the colour set, so it
            // changes on every third pass. Both sides share the counter, so two sides flashing
            // together advance it twice in one run.
            if (static_cast<s8>(read8(panel + LengthGaugeField::kShrinkCount) - 1) < 0) {
                write8(panel + LengthGaugeField::kShrinkCount, 2);
                write8(panel + LengthGaugeField::kShrinkStep,
                       static_cast<u8>(read8(panel + LengthGaugeField::kShrinkStep) ^ 1));
            } else {
                write8(panel + LengthGaugeField::kShrinkCount,
                       static_cast<u8>(read8(panel + LengthGaugeField::kShrinkCount) - 1));
            }
            writeShrinkColours(read8(panel + LengthGaugeField::kShrinkStep) & 1);
            const u8 before = read8(record + PlayerField::kLimitBeforeCancel);
            setLayer(s->shrink, kLengthShrink, before);
            // This must follow the cap placement in gaugesRunning: it moves the caps from the
            // current limit to the one held before the cancel.
            placeCaps(*s, record, before, 0x2711);
        }
    }
    write8(panel + LengthGaugeField::kFlashCopy, flash);
}

void blankWarning(const Side& s) {
    for (const u32 sprite : s.warningSprites) {
        setTile(gCpu.A6 + sprite, kBlankTile);
        setAttribute(gCpu.A6 + sprite, 0x17);
    }
}

// The warning sprites' tiles by the 32-step animation: four frames of eight steps each.
u16 warningTile(u32 sprite, u8 step) {
    return static_cast<u16>(0x7DC0 + 4 * sprite + ((step >> 3) & 3));
}

// Draws the fill in one of three ways: flash, normal or warning. The flash is tested first and
// returns early, so warning sprites already showing stay untouched until it is over.
void runSideGauge(const Side& s) {
    const BoardAddress panel = gCpu.A6;
    const BoardAddress record = sideRecord(s.side);
    const u8 length = read8(record + PlayerField::kGuardLimit);
    const u8 used = read8(record + PlayerField::kGuardDamage);
    write8(panel + s.length, length);
    write8(panel + s.used, used);
    setLayer(s.frame, kLengthFrame, length);
    const s32 remaining = static_cast<s32>(length) - static_cast<s32>(used);
    const u8 count = read8(panel + s.flashCount);
    if (count != 0) {
        write8(panel + s.flashCount, static_cast<u8>(count - 1));
        // A count of 8 gives index 7 and a count of 1 gives index 0, so the eight flash colours
        // are used in falling order.
        setFillColour(s, record, kLengthFillFlash + ((count - 1) & 7));
        setLayer(s.fill, kLengthFill, remaining);
        return;
    }
    const u8 trigger = read8(record + PlayerField::kLyingDown);
    // A trigger value that stays the same flashes once, starting on the next run. Zero is stored
    // below as well, which lets the same value fire again after the trigger has been 0 in between.
    if (trigger != 0 && trigger != read8(panel + s.lastTrigger))
        write8(panel + s.flashCount, 8);
    write8(panel + s.lastTrigger, trigger);
    if (vitalityOf(record) < 0 || remaining >= 17) {
        setFillColour(s, record, kLengthFillNormal);
        write8(panel + s.warning, 0);
        blankWarning(s);
        setLayer(s.fill, kLengthFill, remaining);
        return;
    }
    const u8 counter = byteAt(WorkRamGlobals::kBattleFrameCounter);
    setFillColour(s, record, kLengthFillWarning + (counter & 3));
    setLayer(s.fill, kLengthFill, remaining);
    write8(panel + s.warning, 0xFF);
    for (u32 i = 0; i < 3; ++i)
        setPiece(panel + s.warningSprites[i], warningTile(i, counter & 0x1F), s.warningAttribute[i],
                 s.warningX[i], s.warningY[i]);
}

void gaugesRunning() {
    write8(gCpu.A6 + ObjectHeader::kOnScreen, 1);
    if (wordAt(WorkRamGlobals::kFightState) != 0)
        return;
    for (const Side* s : {&kLeft, &kRight}) {
        const BoardAddress record = sideRecord(s->side);
        placeCaps(*s, record, read8(record + PlayerField::kGuardLimit), 0x2760);
    }
    shrinkEvents();
    // Cleared only after shrinkEvents has read them. Left set, the same cancel would take another
    // effect object on the next run.
    write8(leftRecord() + PlayerField::kGuardCancelled, 0);
    write8(rightRecord() + PlayerField::kGuardCancelled, 0);
    runSideGauge(kLeft);
    runSideGauge(kRight);
}

// A locked gauge is laid out at y 0. placeCaps does not write y, so a later change of the lock
// byte reaches the caps' height only through another layout.
void layOutLengthGauge(const Side& s) {
    const BoardAddress panel = gCpu.A6;
    const BoardAddress record = sideRecord(s.side);
    const u16 y = hidden(record) ? 0 : 0x28;
    const u8 length = read8(record + PlayerField::kGuardLimit);
    const u16 end = gaugeEnd(s, length);
    if (s.side == 0) {
        setPiece(panel + s.outerCap, 0x2760, 0x1B, static_cast<u16>(end - 1), y);
        setPiece(panel + s.innerCap, 0x2771, 0x117, static_cast<u16>(end - 1 - 16), y);
    } else {
        setPiece(panel + s.outerCap, 0x2760, 0x1C, static_cast<u16>(end - 16), y);
        setPiece(panel + s.innerCap, 0x2712, 0x117, static_cast<u16>(end - 16 + 3), y);
    }
    placeLayer(panel + s.shrink, kLayerTiles, s.layer0, s.layerDx, s.shrinkAttribute, y);
    placeLayer(panel + s.frame, kLayerTiles, s.layer0, s.layerDx, s.layerAttribute, y);
    placeLayer(panel + s.fill, kLayerTiles, s.layer0, s.layerDx, s.layerAttribute, y);
    setLayer(s.shrink, kLengthShrink, 0);
    write8(panel + s.length, length);
    write8(panel + s.used, read8(record + PlayerField::kGuardDamage));
    setLayer(s.frame, kLengthFrame, length);
    setLayer(s.fill, kLengthFill, static_cast<s32>(length) - read8(record + PlayerField::kGuardDamage));
    blankWarning(s);
}

void layOutLengthGauges() {
    const BoardAddress panel = gCpu.A6;
    write32(panel + FightBarField::kLong20, 0);
    write16(panel + FightBarField::kWord24, 0);
    write16(panel + FightBarField::kPaletteMode, 0); // with kPaletteNumber
    const u16 y = read16(panel + ObjectHeader::kY);
    const bool single = wordAt(WorkRamGlobals::kFightState) == 0;
    setUpBarHeader(panel, y, 2, LengthGaugeField::kFrame, single ? 0x36 : 5, single ? 0x33 : 2);
    if (!single) {
        setPiece(panel + kLeft.outerCap, 0x267D, 0x23B, 0x90, 0x28);
        setPiece(panel + kRight.outerCap, 0x267D, 0x21C, 0xC0, 0x28);
        return;
    }
    layOutLengthGauge(kLeft);
    layOutLengthGauge(kRight);
}

// The position is set first because layOutLengthGauges reads y back from the panel. State bytes
// rise by 2 for each table row: routine 2 is gaugesRunning and sub-state 2 is gaugesWait. Rounds
// after the first skip the slide and run the gauges in this same call.
void gaugesSetUp() {
    const BoardAddress panel = gCpu.A6;
    const bool later = byteAt(WorkRamGlobals::kRoundNumber) != 0;
    setLargeObjectPosition(panel, 0, later ? 0x100 : 0x130);
    if (later)
        write8(panel + ObjectHeader::kRoutine, 2);
    else
        write8(panel + FightBarField::kSubState, 2);
    layOutLengthGauges();
    if (later)
        gaugesRunning();
}

void gaugesWait() {
    waitForRoundIntro();
    gaugesRunning();
}

void gaugesSlide() {
    const BoardAddress panel = gCpu.A6;
    const u16 y = static_cast<u16>(read16(panel + ObjectHeader::kY) - 2);
    write16(panel + ObjectHeader::kY, y);
    // From 0x130 in steps of 2 this takes 24 calls. The test is for equality, so an odd start
    // would never end the slide.
    if (y == 0x100)
        write8(panel + ObjectHeader::kRoutine, 2);
}

constexpr Routine kAppearRows[] = {&gaugesSetUp, &gaugesWait, &gaugesSlide};
constexpr RoutineTable kAppearTable{kAppearRows};

void gaugesAppear() {
    kAppearTable.jump(read8(gCpu.A6 + FightBarField::kSubState));
}

void gaugesRebuild() {
    layOutLengthGauges();
    write8(gCpu.A6 + ObjectHeader::kRoutine, 2);
}

constexpr Routine kStateRows[] = {&gaugesAppear, &gaugesRunning, &gaugesRebuild, &releaseLargeObject};
constexpr RoutineTable kStateTable{kStateRows};

} // namespace
} // namespace board::lengthgauges

namespace board {

void runLengthGauges() {
    dispatchLargeObjectState(lengthgauges::kStateTable);
}

} // namespace board
