/*
 * Recolours a player's palettes in palette RAM according to an effect byte in the record at A6.
 * runPlayerPaletteEffect picks the effect, jumps through kPaletteEffectRoutines to its entry, and
 * then stores the record's effect as the one shown. Entries 1, 2 and 6 act on each pass; the
 * others first compare with the effect shown. The entries use small helpers that load D0, D1 and
 * D2 and call the copy primitives, so the effect number in D0 and D1 has to be used before the
 * first copy that replaces it.
 */
#include "game/program/services/player_palette_effects.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/flag_helpers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/record_access.h"
#include "game/program/services/player_palette_effect_data.h"
#include "game/program/services/services_data.h"

namespace board::paletteeffects {

namespace {

constexpr u32 kBrightnessMask = 0xF000F000;

// Palette i of row r of a table with 32 row offsets: the 16-bit sum taken as signed.
BoardAddress tablePalette(u32 tableOffset, u32 row, u8 index) {
    const BoardAddress table = convertedDataAddress(tableOffset);
    // Row offset 64 with index 3 gives 64 + 96 = 160 bytes from the table's start. A sum of 0x8000
    // or more counts as negative and lands before the table.
    const u16 sum = static_cast<u16>(read16(table + 2 * row) + 32u * index);
    return table + static_cast<u32>(static_cast<s32>(static_cast<s16>(sum)));
}
BoardAddress playerPalette(u16 k) {
    return read32(gCpu.A6 + PlayerField::kPaletteDestination) +
           static_cast<u32>(static_cast<s32>(static_cast<s16>(32 * k)));
}
BoardAddress basePalette(u32 k) {
    return read32(gCpu.A6 + PlayerField::kBasePalettes) + 32 * k;
}

u8 variant() {
    // With an alternate byte of 0 or 1, gauge level 0 gives 2 or 3 and level 1 gives 4 or 5.
    // Several entries multiply this to find their block of palettes.
    return static_cast<u8>(2 * (self8(PlayerField::kGaugeLevel) + 1) + self8(PlayerField::kAlternateColour));
}
bool layoutAtLeast4() {
    cmpByteFlags(4, self8(PlayerField::kPaletteLayout));
    return gCpu.flagCarry == 0;
}
// The change test: false (and nothing done) when the effect is the previous pass's.
bool changed() {
    // Needs D0.b as runPlayerPaletteEffect left it, so it has to come before any helper that loads
    // D0.
    return cmpByteFlags(lowByte(gCpu.D0), self8(PlayerField::kPaletteEffectShown)) != 0;
}

// Pk <- E(i), E[r](i), C[r](i), X(i), Bk.
void ownE(u8 i, u16 k) {
    setLowByte(gCpu.D0, i);
    setLowWord(gCpu.D1, k);
    copyOwnEffectPalette();
}
void rowE(u32 r, u8 i, u16 k) {
    gCpu.D2 = r;
    setLowByte(gCpu.D0, i);
    setLowWord(gCpu.D1, k);
    copyEffectPaletteOfRow();
}
void rowC(u32 r, u8 i, u16 k) {
    gCpu.D2 = r;
    setLowByte(gCpu.D0, i);
    setLowWord(gCpu.D1, k);
    copyCharacterPaletteOfRow();
}
// Writes D0.b, A0 and A1 but leaves D3 alone, which lets the layout routines call it twice with
// a().
void extraX(u8 i, u16 k) {
    setLowByte(gCpu.D0, i);
    selectExtraPalette();
    gCpu.A1 = playerPalette(k);
    copySinglePaletteKeepBrightness();
}
void base(u32 k) {
    gCpu.A0 = basePalette(k);
    gCpu.A1 = playerPalette(static_cast<u16>(k));
    copySinglePaletteKeepBrightness();
}
void fillWith(u16 k, u32 value) {
    // The whole long goes into D0, so the brightness bits must already be in it.
    gCpu.D0 = value;
    gCpu.A1 = playerPalette(k);
    fillSinglePalette();
}
u32 brightnessOf(u16 k) {
    return read32(playerPalette(k)) & kBrightnessMask;
}

// The fill colours by effect number - 7. Entry 15 would read a ninth long the table does not
// have; it fills with entry 14's colour.
constexpr u32 kFillColours[8] = {0x0FFF0FFF, 0, 0, 0, 0, 0, 0x0F000F00, 0x053F053F};
u32 fillColour(u32 effect) {
    // Callers pass 7, 12, 13, 14 and 15, giving indexes 0, 5, 6, 7 and 8; only the last needs the
    // clamp.
    const u32 index = effect - 7;
    return kFillColours[index < 8 ? index : 7];
}

// The effect number the running routine was reached with (D1.w is twice it).
u32 effectNumber() {
    return lowWord(gCpu.D1) / 2;
}

// Entries that act on a change: `body` runs when the effect changed.
template <void (*body)()> void onChange() {
    if (changed())
        body();
}

void restore012() {
    base(0);
    base(1);
    base(2);
}
void entry3() {
    extraX(14, 4);
    extraX(static_cast<u8>(variant() + 8), 0);
}
void entry4() {
    base(3);
    base(4);
    base(0);
    base(1);
}
void entry5() {
    const u8 alternate = self8(PlayerField::kAlternateColour);
    extraX(static_cast<u8>(2 * alternate + 4), 3);
    extraX(static_cast<u8>(2 * alternate + 5), 4);
    base(0);
    base(1);
}
void entry6() {
    // Cleared before runPlayerPaletteEffect reads it again, so 0 is stored as the effect shown and
    // the next pass with effect 0 finds no change. The restore is thus not repeated, although this
    // entry has no change test.
    write8(gCpu.A6 + PlayerField::kPaletteEffect, 0);
    restore012();
}
void entry7Or12() {
    // Effect 7 over a first colour pair of brightness 8 gives 0x8FFF8FFF. P1 gets the same long,
    // so it takes P0's brightness too.
    const u32 fill = brightnessOf(0) | fillColour(effectNumber());
    fillWith(0, fill);
    if (layoutAtLeast4())
        fillWith(1, fill);
}
void entry8() {
    gCpu.A0 = basePalette(0);
    gCpu.A1 = playerPalette(0);
    brightenSinglePalette();
    if (layoutAtLeast4()) {
        brightenSinglePalette(); // B1 into P1, B2 into P2: both follow on
        brightenSinglePalette();
    }
}
void entry13() {
    base(0);
    base(1);
    const u32 fill = brightnessOf(3) | fillColour(13);
    fillWith(3, fill);
    if (layoutAtLeast4())
        fillWith(4, fill);
}
void entry14Or15() {
    const u32 fill = brightnessOf(0) | fillColour(effectNumber());
    // The first fill already carries P0's brightness, so P1 ends with both nibbles ORed: 8 and 4
    // give 12.
    const u32 second = fill | brightnessOf(1);
    fillWith(0, fill);
    if (self8(PlayerField::kPaletteLayout) != 0)
        fillWith(1, second);
}
void entry16() {
    ownE(variant(), 0);
}
void entry17() {
    const u8 v = variant();
    // Five palettes per variant: variant 2 uses 13 and 14, variant 3 uses 18 and 19.
    ownE(static_cast<u8>(5 * v + 3), 3);
    ownE(static_cast<u8>(5 * v + 4), 4);
    base(0);
}
template <u8 k> void entry18To20() {
    // Three per variant, one for each k: variant 2 gives 6, 7 and 8 for effects 18, 19 and 20.
    ownE(static_cast<u8>(3 * variant() + k), 1);
    base(0);
}
void entry21() {
    ownE(0, 1);
}
void entry22() {
    ownE(1, 2);
    base(0);
}
void entry23() {
    ownE(0, 1);
    base(0);
}
template <u8 k> void entry24To28() {
    ownE(static_cast<u8>(5 * variant() + k), 0);
}
void entry30() {
    ownE(static_cast<u8>(variant() + 6), 2);
}
void entry31() {
    ownE(static_cast<u8>(4 * variant()), 0);
}
void entry33() {
    ownE(self8(PlayerField::kSideIndex) & 1, 1);
    base(0);
}
void entry34() {
    const u8 v = variant();
    rowC(10, static_cast<u8>(5 * v), 3);
    rowC(10, static_cast<u8>(5 * v + 1), 4);
}
void entry35() {
    ownE(0, 2);
    base(0);
    base(1);
}
template <u8 k> void entry36To38() {
    const u8 v = variant();
    // Six per variant after a leading palette, in pairs: variant 2 gives 13 and 14, 15 and 16, or
    // 17 and 18 for k = 0, 1, 2.
    ownE(static_cast<u8>(6 * v + 1 + 2 * k), 0);
    ownE(static_cast<u8>(6 * v + 2 + 2 * k), 1);
}
void entry39() {
    const u8 v = variant();
    base(0);
    base(1);
    ownE(static_cast<u8>(3 * v + 43), 2);
    ownE(static_cast<u8>(3 * v + 44), 3);
    ownE(static_cast<u8>(3 * v + 45), 4);
}
void entry40() {
    const u8 v = variant();
    rowC(15, 1, 1);
    rowC(25, static_cast<u8>(5 * v), 3);
    rowE(25, 12, 4);
}
void entry41() {
    gCpu.A0 = read32(convertedDataAddress(kPaletteAddressTableOffset) + 4 * 60);
    gCpu.A1 = playerPalette(3);
    copySinglePaletteKeepBrightness();
    base(0);
}
template <u32 row> void entryFifthOfRow() {
    rowC(row, static_cast<u8>(5 * variant()), 1);
}
template <u8 i> void entryCharacter10() {
    rowC(10, i, 1);
}
template <u8 i> void entry47Or48() {
    ownE(i, 0);
    ownE(i, 1);
    ownE(0, 2);
}

// Entries 1 and 2 (D3 = a), every pass.
void alternating() {
    // D1.w is twice the effect number, so 2 means effect 1. There is no change test, because the
    // palette swaps with the frame counter's low bit: effect 2 in layout 0 shows X(2) and X(3) in
    // turn.
    gCpu.D3 = lowWord(gCpu.D1) == 2 ? 0 : 2;
    kAlternatingLayoutRoutines.jump(self8(PlayerField::kPaletteLayout));
}
// Entries 9-11 (D3 = a = 21, 22, 23) after their change test.
void extraLayout() {
    if (!changed())
        return;
    gCpu.D3 = 21 + (effectNumber() - 9);
    kExtraLayoutRoutines.jump(self8(PlayerField::kPaletteLayout));
}

u8 a() {
    return lowByte(gCpu.D3);
}
u8 f() {
    return read8(gCpu.A5 + WorkRamGlobals::kBattleFrameCounter) & 1;
}
void alternating0() {
    extraX(static_cast<u8>(a() + f()), 0);
}
void alternating2() {
    extraX(static_cast<u8>(a() + 24 + f()), 0);
}
void alternating4() {
    extraX(static_cast<u8>(a() + f()), 0);
    extraX(static_cast<u8>(a() + 24 + f()), 1);
}
void alternating8() {
    extraX(static_cast<u8>(a() + f()), 0);
    extraX(static_cast<u8>(a() + f()), 1);
}
void extra0() {
    extraX(a(), 0);
}
void extra2() {
    // Effects 9 to 11 land on 28 to 30 here, and on 34 to 36 for P1 in extra4.
    extraX(static_cast<u8>(a() + 7), 0);
}
void extra4() {
    extraX(a(), 0);
    extraX(static_cast<u8>(a() + 13), 1);
}
void extra8() {
    extraX(a(), 0);
    extraX(a(), 1);
}

} // namespace

// The position is the effect number, so rows cannot be moved. Row 0 is the restore; row 29 reuses
// the entry of 16, and rows 32 and 49 that of 21.
constexpr Routine kEffectRows[50] = {
    &onChange<restore012>,
    &alternating,
    &alternating,
    &onChange<entry3>,
    &onChange<entry4>,
    &onChange<entry5>,
    &entry6,
    &onChange<entry7Or12>,
    &onChange<entry8>,
    &extraLayout,
    &extraLayout,
    &extraLayout,
    &onChange<entry7Or12>,
    &onChange<entry13>,
    &onChange<entry14Or15>,
    &onChange<entry14Or15>,
    &onChange<entry16>,
    &onChange<entry17>,
    &onChange<entry18To20<0>>,
    &onChange<entry18To20<1>>,
    &onChange<entry18To20<2>>,
    &onChange<entry21>,
    &onChange<entry22>,
    &onChange<entry23>,
    &onChange<entry24To28<0>>,
    &onChange<entry24To28<1>>,
    &onChange<entry24To28<2>>,
    &onChange<entry24To28<3>>,
    &onChange<entry24To28<4>>,
    &onChange<entry16>,
    &onChange<entry30>,
    &onChange<entry31>,
    &onChange<entry21>,
    &onChange<entry33>,
    &onChange<entry34>,
    &onChange<entry35>,
    &onChange<entry36To38<0>>,
    &onChange<entry36To38<1>>,
    &onChange<entry36To38<2>>,
    &onChange<entry39>,
    &onChange<entry40>,
    &onChange<entry41>,
    &onChange<entryFifthOfRow<1>>,
    &onChange<entryCharacter10<10>>,
    &onChange<entryFifthOfRow<16>>,
    &onChange<entryFifthOfRow<13>>,
    &onChange<entryCharacter10<11>>,
    &onChange<entry47Or48<41>>,
    &onChange<entry47Or48<42>>,
    &onChange<entry21>,
};
constexpr Routine kAlternatingRows[5] = {&alternating0, &alternating2, &alternating4, &alternating4,
                                         &alternating8};
constexpr Routine kExtraRows[5] = {&extra0, &extra2, &extra4, &extra4, &extra8};

} // namespace board::paletteeffects

namespace board {

const RoutineTable kPaletteEffectRoutines{paletteeffects::kEffectRows};
const RoutineTable kAlternatingLayoutRoutines{paletteeffects::kAlternatingRows};
const RoutineTable kExtraLayoutRoutines{paletteeffects::kExtraRows};

void runPlayerPaletteEffect() {
    const BoardAddress record = gCpu.A6;
    gCpu.D0 = read8(record + PlayerField::kPaletteEffect);
    // While the flash timer runs, its effect replaces only the number dispatched, not the record's
    // own effect.
    if (read8(record + PlayerField::kPaletteFlashTimer) != 0)
        setLowByte(gCpu.D0, read8(record + PlayerField::kPaletteFlashEffect));
    setLowWord(gCpu.D1, lowWord(gCpu.D0));
    kPaletteEffectRoutines.jump(static_cast<s32>(lowWord(gCpu.D0)));
    // Read again because entry 6 may have cleared it. During a flash this stores the record's own
    // effect, not the flash's, so a flash entry with another number counts as changed on each
    // pass.
    write8(record + PlayerField::kPaletteEffectShown, read8(record + PlayerField::kPaletteEffect));
}

void copySinglePaletteKeepBrightness() {
    // The first long's two nibbles serve the even and odd colours of the whole palette. Nothing
    // masks the source's own top nibbles, which are ORed in as well.
    const u32 mask = read32(gCpu.A1) & 0xF000F000;
    for (u32 i = 0; i < 8; ++i)
        write32(gCpu.A1 + 4 * i, read32(gCpu.A0 + 4 * i) | mask);
    gCpu.A0 += 32;
    gCpu.A1 += 32;
}

void fillSinglePalette() {
    for (u32 i = 0; i < 8; ++i)
        write32(gCpu.A1 + 4 * i, gCpu.D0);
    gCpu.A1 += 32;
}

void brightenSinglePalette() {
    for (u32 i = 0; i < 16; ++i) {
        const u16 source = read16(gCpu.A0 + 2 * i);
        u16 colour = static_cast<u16>(read16(gCpu.A1 + 2 * i) & 0xF000);
        for (u32 shift = 0; shift <= 8; shift += 4) {
            // Each component rises by 2 and stops at 15: source 0x0E57 becomes 0x0F79. The top
            // nibble comes from the destination, colour by colour.
            const u32 nibble = ((source >> shift) & 15) + 2;
            colour = static_cast<u16>(colour | (nibble > 15 ? 15 : nibble) << shift);
        }
        write16(gCpu.A1 + 2 * i, colour);
    }
    gCpu.A0 += 32;
    gCpu.A1 += 32;
}

namespace {

void copyFromTable(u32 tableOffset, u32 row) {
    gCpu.A0 = paletteeffects::tablePalette(tableOffset, row, lowByte(gCpu.D0));
    gCpu.A1 = paletteeffects::playerPalette(lowWord(gCpu.D1));
    copySinglePaletteKeepBrightness();
}

} // namespace

void copyOwnEffectPalette() {
    copyFromTable(kCharacterEffectPalettesOffset, read8(gCpu.A6 + PlayerField::kCharacterSlot));
}

void copyEffectPaletteOfRow() {
    copyFromTable(kCharacterEffectPalettesOffset, gCpu.D2);
}

void copyCharacterPaletteOfRow() {
    copyFromTable(kCharacterPalettes, gCpu.D2);
}

void selectExtraPalette() {
    gCpu.A0 = paletteeffects::tablePalette(kCharacterExtraPalettesOffset,
                                           read8(gCpu.A6 + PlayerField::kCharacterSlot), lowByte(gCpu.D0));
}

} // namespace board
