/*
 * Changes the brightness nibble at the top of the colour words for runs of palettes, leaving the
 * colour nibbles alone. The public operations share one loop that takes its range from A1 and D7
 * and its masks from D5 and D6, so callers load the masks first. On top of them sit fixed dims and
 * the darkening for a super move, which is applied once per freeze and undone by forcing full
 * brightness.
 */
#include "game/program/flow/palettes/palette_brightness.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/services/player_records.h"

#include <initializer_list>
#include <utility>

namespace board {

namespace {

// A dim keeps every colour's bits and sets its brightness nibble to 0xA.
constexpr u32 kColourBits = 0x0FFF0FFF;
constexpr u32 kDimBrightness = 0xA000A000;

enum class PaletteOp { kOr, kMask, kAnd };

// Both ends are included: 15 to 20 puts 5 in D7 and covers six palettes. D6, and D5 for kMask,
// must already hold the masks.
void paletteRun(PaletteOp op, u32 first, u32 last) {
    gCpu.A1 = boardAddress(paletteOffset(first));
    setLowWord(gCpu.D7, last - first);
    switch (op) {
    case PaletteOp::kOr:
        return orPalettes();
    case PaletteOp::kMask:
        return maskPalettes();
    case PaletteOp::kAnd:
        return andPalettes();
    }
}

// Brightness 0xA on each run of palettes.
void dimRuns(std::initializer_list<std::pair<u32, u32>> runs) {
    gCpu.D5 = kColourBits;
    gCpu.D6 = kDimBrightness;
    for (auto [first, last] : runs)
        paletteRun(PaletteOp::kMask, first, last);
}

// Every long of the D7.w + 1 palettes from A1: (long & keep) | set.
void forEachPaletteLong(u32 keep, u32 set) {
    const u32 palettes = lowWord(gCpu.D7) + 1u;
    // A palette is 16 colour words, so eight longs with two colours in each; the masks therefore
    // repeat their pattern in both halves.
    for (u32 i = 0; i < 8 * palettes; ++i) {
        write32(gCpu.A1, (read32(gCpu.A1) & keep) | set);
        gCpu.A1 += 4;
    }
    // Leaves D7.w as a finished count-down loop would.
    setLowWord(gCpu.D7, 0xFFFF);
}

void darkenIdleSide() {
    // Clears the top two brightness bits, so 0xF drops to 0x3 and the colour nibbles stay.
    gCpu.D6 = 0x3FFF3FFF;
    paletteRun(PaletteOp::kAnd, 15, 20);
    auto darken = [](u32 first, u32 last) { paletteRun(PaletteOp::kAnd, first, last); };
    // The ranges follow the order in which the fight loader places the records: state 2 puts
    // record 0 in palettes 0-4, record 2 in 5-9 and record 3 in 10-14. A side is darkened only
    // when none of its records is frozen, and at most one side per call.
    switch (wordAt(WorkRamGlobals::kFightState)) {
    case 0:
        if (freezeOf(0) == 0)
            darken(0, 4);
        else if (freezeOf(1) == 0)
            darken(5, 9);
        break;
    case 2:
        if (freezeOf(2) == 0 && freezeOf(3) == 0)
            darken(5, 14);
        else if (freezeOf(0) == 0)
            darken(0, 4);
        break;
    case 4:
        if (freezeOf(2) == 0 && freezeOf(3) == 0)
            darken(5, 14);
        else if (freezeOf(1) == 0)
            darken(0, 4);
        break;
    case 6:
        if (freezeOf(2) == 0)
            darken(10, 14);
        else if (freezeOf(0) == 0 && freezeOf(1) == 0)
            darken(0, 9);
        break;
    default:
        break;
    }
}

} // namespace

void orPalettes() {
    forEachPaletteLong(0xFFFFFFFF, gCpu.D6);
}

void maskPalettes() {
    forEachPaletteLong(gCpu.D5, gCpu.D6);
}

void andPalettes() {
    forEachPaletteLong(gCpu.D6, 0);
}

void setFullBrightness() {
    // An OR can only raise the nibble, so this sets 15 whatever dim or darkening came before.
    gCpu.D6 = 0xF000F000;
    paletteRun(PaletteOp::kOr, 0, 127);
}

void dimPalettesKeep29to31() {
    dimRuns({{0, 28}, {32, 127}});
}

void dimPalettesKeep30to31() {
    dimRuns({{0, 29}, {32, 127}});
}

void dimForPostMatch() {
    // Palettes 0-14 and 25-31 keep their brightness.
    dimRuns({{21, 24}, {15, 20}, {32, 127}});
}

void darkenBackgroundPalettes() {
    // D6 comes from the caller. Palette 127, which holds the backdrop colour, is left out of the
    // second run.
    paletteRun(PaletteOp::kAnd, 15, 20);
    paletteRun(PaletteOp::kAnd, 32, 126);
}

void dimForSuperMove() {
    u8 freeze = 0;
    for (u32 n = 0; n < 4; ++n)
        freeze |= freezeOf(n);
    setByteAt(WorkRamGlobals::kActionFreeze, freeze);
    // The end of the round lifts the darkening even while a record is still frozen.
    if (byteAt(WorkRamGlobals::kRoundOver) != 0 || freeze == 0) {
        if (byteAt(WorkRamGlobals::kDarkened) != 0) {
            setByteAt(WorkRamGlobals::kDarkened, 0);
            setFullBrightness();
        }
        return;
    }
    // With bit 7 clear in every freeze byte the flag is set without touching the palettes, so the
    // test below returns.
    if ((freeze & 0x80) == 0)
        setByteAt(WorkRamGlobals::kDarkened, 0xFF);
    if (byteAt(WorkRamGlobals::kDarkened) != 0)
        return;
    setByteAt(WorkRamGlobals::kDarkened, 0xFF);
    darkenForSuperMove();
    if (byteAt(WorkRamGlobals::kAttractFlag) != 0) {
        gCpu.D6 = 0xF000F000;
        // Has to follow the darkening, which covers palette 27 as part of 26-29.
        paletteRun(PaletteOp::kOr, 27, 27);
    }
}

void darkenForSuperMove() {
    darkenIdleSide();
    gCpu.D6 = 0x3FFF3FFF;
    paletteRun(PaletteOp::kAnd, 21, 24);
    paletteRun(PaletteOp::kAnd, 26, 29);
    // Relies on D6 still holding the mask. Palettes 15-20 were already masked with the idle side,
    // and a second AND with the same mask changes nothing.
    darkenBackgroundPalettes();
}

} // namespace board
