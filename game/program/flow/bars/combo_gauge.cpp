/*
 * Draws the two combo gauges of a fight and animates their colours, as one large object held in
 * A6. A state table takes it from appearing, through waiting and rising, to running, and can also
 * rebuild or release it. Set-up gives the sprite pieces their places; running then mostly changes
 * tiles, attributes and palettes, so the layout has to come first. A running frame advances the
 * shared colour counters, then reads the gauge for the left and the right side and passes it to
 * one of three drawing styles. Two constant descriptions hold what differs between the sides, and
 * flags in the object carry the full and active states from frame to frame.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/bars/fight_bars_local.h"
#include "game/program/services/object_pools.h"

namespace board::combogauge {

using namespace fightbars;

namespace {

// Three stocks of 48, drawn over nine pieces of 16 pixels. Gauge values are capped here before
// they select tiles.
constexpr u16 kFullGauge = 144;

// Default graphics of the table-driven pieces: centre pieces, style labels, bar ends.
constexpr u16 kCentreCode = 0x7D80;
constexpr u16 kStyleLabelCode = 0x7D90;
constexpr u16 kBarEndCode = 0x7DB0;

// Describes one side, so that the same code draws both. The piece members are byte offsets into
// the bar object, and a piece takes 8 bytes. bar0 and barDx give the first bar piece's X and the
// distance to the next.
struct Side {
    u32 side; // 0 left, 1 right
    u32 styleLabels, barEnds, bar, labels, marker;
    u16 bar0;
    s16 barDx;
    u16 barAttribute;    // running
    u16 layoutAttribute; // the layout's bar
    u16 labelAttribute;  // 0x1B left, 0x1C right
    u32 palette;         // BoardMemory offset of the side's 16 colours
    u16 labelX[4], labelY[4];
    u16 styleX[2], endX[2];
    u16 markerX;
    u32 shownField() const { return ComboGaugeField::kShownLeft + 2 * side; }
    u32 levelField() const { return ComboGaugeField::kLevelLeft + side; }
    // The full and active flags are stored right side first, the reverse of the shown and level
    // fields, hence the flipped side number.
    u32 fullField() const { return ComboGaugeField::kFullRight + (side ^ 1); }
    u32 activeField() const { return ComboGaugeField::kActiveRight + (side ^ 1); }
};
// The two sides' piece groups interlock without gaps: the nine bar pieces at 0x96 end at 0xDE,
// where the right side's begin. Lengthening a group means moving the ones after it on both sides.
constexpr Side kLeft{0,
                     0x56,
                     0x76,
                     0x96,
                     0x126,
                     0x166,
                     0x20,
                     16,
                     0x3B,
                     0x1B,
                     0x1B,
                     0x2C360,
                     {0x10, 0x50, 0x00, 0x20},
                     {0xE0, 0xD0, 0xD0, 0xD0},
                     {0x20, 0x30},
                     {0x00, 0xA8},
                     0xA0};
// The bar runs the other way here, from 0x150 down to 0xD0 in steps of -16, so both bars fill in
// mirror image.
constexpr Side kRight{1,
                      0x66,
                      0x86,
                      0xDE,
                      0x146,
                      0x16E,
                      0x150,
                      -16,
                      0x1C,
                      0x3C,
                      0x1C,
                      0x2C380,
                      {0x170, 0x100, 0x170, 0x150},
                      {0xE0, 0xD0, 0xD0, 0xD0},
                      {0x140, 0x150},
                      {0x178, 0xD0},
                      0xD0};

// The kind byte: the record's, or negative for style 2.
u8 kindOf(BoardAddress record) {
    // Style 2 gives 0xFF, which kindTable reads as a negative number and so as the long bar,
    // whatever the level byte holds.
    return read8(record + PlayerField::kGaugeStyle) == 2 ? 0xFF : read8(record + PlayerField::kGaugeLevel);
}
// The bar table of a kind byte: long (negative), stock (zero), marker (positive).
u32 kindTable(u8 kind) {
    return static_cast<s8>(kind) < 0 ? kComboLong : kind == 0 ? kComboStock : kComboMarker;
}
u16 gaugeOf(BoardAddress record) {
    const u16 g = read16(record + PlayerField::kGauge);
    return g > kFullGauge ? kFullGauge : g;
}
u8 stockLevel(u16 gauge) {
    // Gauge 47 is level 0, 48 is level 1, and 144 is level 3. Levels index the colour tables,
    // which have four per kind.
    return static_cast<u8>(gauge / 48 > 3 ? 3 : gauge / 48);
}

void setBar(const Side& s, u32 table, u16 value, u16 attribute) {
    const BoardAddress bar = gCpu.A6;
    for (u32 k = 0; k < 9; ++k)
        setAttribute(bar + s.bar + 8 * k, attribute);
    setBarTiles(bar + s.bar, kComboTilesOffset + table * kBarTableBytes, value, kBarValueCount, 9);
}

BoardAddress plainPalette(u32 table) {
    return convertedDataAddress(kComboPlainPalettesOffset + table * kPaletteBytesFightBars);
}
BoardAddress cyclePalette(u32 table, u8 level, u8 step) {
    // The order is kind, then level, then step, with four levels of eight steps: kind 1, level 2,
    // step 3 is palette 51. The masks keep level and step within their rows.
    return convertedDataAddress(kComboCyclePalettesOffset +
                                ((table * 4 + (level & 3)) * 8 + (step & 7)) * kPaletteBytesFightBars);
}
void resetPalette(const Side& s, u32 table) {
    writePaletteKeepBrightness(s.palette, plainPalette(table), 16);
}
// Writes 16 colours, so anything that patches single entries of this palette has to come after it
// in the frame.
void cycle(const Side& s, u32 table, u8 level, u32 stepField) {
    writePaletteKeepBrightness(s.palette, cyclePalette(table, level, read8(gCpu.A6 + stepField)), 16);
}
// The active-state colours come at full brightness.
void writeActiveColour(u32 offset, u16 colour) {
    write16(boardAddress(offset), static_cast<u16>(0xF000 | (colour & 0x0FFF)));
}

// Tiles alone are blanked. Position and attribute stay, so a later setTile brings a label back
// where it was.
void blankLabels(const Side& s) {
    for (u32 i = 0; i < 4; ++i)
        setTile(gCpu.A6 + s.labels + 8 * i, kBlankTile);
}
BoardAddress label(const Side& s, u32 i) {
    return gCpu.A6 + s.labels + 8 * i;
}
bool flagSet(u32 field) {
    return read8(gCpu.A6 + field) != 0;
}
void setFlag(u32 field, bool on) {
    write8(gCpu.A6 + field, on ? 0xFF : 0);
}
// The marker moves outward as the gauge fills: from 168 to 24 on the left and from 200 to 344 on
// the right.
u16 markerX(const Side& s, u16 gauge) {
    return static_cast<u16>(s.side == 0 ? 168 - gauge : 200 + gauge);
}

// Bit 7 of the byte is the test, read as a sign.
bool recordActive(BoardAddress record) {
    return static_cast<s8>(read8(record + PlayerField::kExclusiveRun)) < 0;
}
bool pairActive(u32 first) {
    return recordActive(recordAt(first)) || recordActive(recordAt(first + 1));
}
// A side played by a pair counts as active when either partner is. In state 2 that is the right
// side and in state 4 the left, both with records 2 and 3. In state 6 the human side uses records
// 0 and 1, while the other side falls through to its own record.
bool sideActive(const Side& s, BoardAddress record) {
    const u16 state = wordAt(WorkRamGlobals::kFightState);
    if ((state == 2 && s.side == 1) || (state == 4 && s.side == 0))
        return pairActive(2);
    if (state == 6) {
        const bool pairOnLeft = (byteAt(WorkRamGlobals::kHumanSides) & 1) != 0;
        if (pairOnLeft == (s.side == 0))
            return pairActive(0);
    }
    return recordActive(record);
}

void stockGauge(const Side& s, BoardAddress record, u16 gauge, u8 level, bool active) {
    const BoardAddress bar = gCpu.A6;
    resetPalette(s, kComboStock);
    // At level 3 the labels are left standing, because label 1 is rewritten just once in 64 frames
    // and would otherwise vanish after one.
    if (level != 3)
        blankLabels(s);
    if (!active) {
        if (flagSet(s.activeField())) {
            setFlag(s.activeField(), false);
            resetPalette(s, kComboStock);
        }
        // Levels 1 to 3 show tiles 0x2694 to 0x2696; level 0 shows no digit.
        const u16 digit = level == 0 ? kBlankTile : static_cast<u16>(0x2693 + level);
        setPiece(label(s, 0), digit, s.labelAttribute, s.side == 0 ? 0x10 : 0x170, 0xE0);
        setTile(label(s, 2), 0x2692);
        cycle(s, kComboStock, level, ComboGaugeField::kStep3);
        if (level == 3) {
            setFlag(s.fullField(), true);
            const u8 frame = byteAt(WorkRamGlobals::kFrameCounter);
            if ((frame & 0x3F) == 0) {
                setTile(label(s, 1), (frame & 0x40) != 0 ? 0x269D : 0x2698);
                setAttribute(label(s, 1), 0x215);
            }
        }
        setBar(s, kComboStock, gauge, s.barAttribute);
        return;
    }
    setFlag(s.activeField(), true);
    blankLabels(s);
    if (level == 0)
        resetPalette(s, kComboStock);
    else
        cycle(s, kComboStock, level, ComboGaugeField::kStep3);
    // The toggle makes the strength colours come and go: on the other setting the palette stays as
    // the cycle or reset above left it, which is why the patch follows them.
    if (read8(bar + ComboGaugeField::kToggle) != 0) {
        u32 row = read8(record + PlayerField::kStrength) * 2u + level;
        // Strengths past the table's rows take its last row.
        if (row >= kComboStrengthPatchRows)
            row = kComboStrengthPatchRows - 1;
        const BoardAddress patch = convertedDataAddress(kComboStrengthPatchOffset + 12 * row);
        for (u32 w = 0; w < 6; ++w) {
            const u16 colour = read16(patch + 2 * w);
            // The six words go to colours 9 to 14 of the side. A zero word keeps the colour
            // already there.
            if (colour != 0)
                writeActiveColour(s.palette + 0x12 + 2 * w, colour);
        }
    }
    setBar(s, kComboActive, gauge, s.side == 0 ? 0x3B : 0x3C);
}

void markerGauge(const Side& s, BoardAddress record, u16 gauge, u8 level, bool active) {
    const BoardAddress bar = gCpu.A6;
    const u16 markerAttribute = s.side == 0 ? 0x103B : 0x101C;
    const BoardAddress marker = bar + s.marker;
    // This mode comes before the ordinary active state and draws everything itself. It sets the
    // active flag, which the idle branch uses to clear up once the mode has ended.
    if (read8(record + PlayerField::kGaugeModeActive) != 0) {
        setFlag(s.activeField(), true);
        // The picture changes each 8 frames and runs 0, 1, 2, 1, so it swings back and forth
        // instead of jumping.
        static constexpr u16 kSteps[4] = {0, 1, 2, 1};
        setPiece(marker,
                 static_cast<u16>(0x293A + kSteps[(byteAt(WorkRamGlobals::kBattleFrameCounter) >> 3) & 3]),
                 markerAttribute, markerX(s, gauge), 0xD8);
        cycle(s, kComboMarker, level, ComboGaugeField::kStep4);
        // The digits are taken from the hundreds down: 144 gives tiles 0xAF6, 0xAF9 and 0xAF9.
        const u32 bcd = decimalOf(gauge);
        static constexpr u16 kNumberX[2][3] = {{0xFFFE, 8, 0x17}, {0x15E, 0x168, 0x178}};
        for (u32 i = 0; i < 3; ++i)
            setPiece(label(s, i), static_cast<u16>(0xAF5 + ((bcd >> (4 * (2 - i))) & 15)), s.labelAttribute,
                     kNumberX[s.side][i], 0xE0);
        setTile(label(s, 3), kBlankTile);
        // Rounds up to a multiple of 4: 141 shows as 144 and 1 as 4. Since 144 is itself a
        // multiple, the result stays within the bar.
        setBar(s, kComboMarker, static_cast<u16>((gauge + 3) & ~3), s.barAttribute);
        return;
    }
    if (active) {
        // The counter's low two bits choose one of four colour pairs, a new one each frame, for
        // colours 12 and 13.
        const BoardAddress pairs = convertedDataAddress(
            kComboActivePairsOffset + 4 * (byteAt(WorkRamGlobals::kBattleFrameCounter) & 3));
        writeActiveColour(s.palette + 0x18, read16(pairs));
        writeActiveColour(s.palette + 0x1A, read16(pairs + 2));
        setTile(label(s, 1), kBlankTile);
    } else {
        if (level != 3) {
            setFlag(s.fullField(), false);
            resetPalette(s, kComboMarker);
            blankLabels(s);
            // Below level 3 the labels and palette are reset on each idle frame. At level 3 that
            // would wipe the slow label 1, so there it is done once, when the active flag is found
            // set.
            resetPalette(s, kComboMarker);
        } else if (flagSet(s.activeField())) {
            setFlag(s.activeField(), false);
            blankLabels(s);
            resetPalette(s, kComboMarker);
        }
        setTile(label(s, 0), kBlankTile);
        // Half a gauge or more shows labels 0 and 3.
        if (gauge >= 72) {
            setTile(label(s, 0), 0x293D);
            setAttribute(label(s, 0), s.side == 0 ? 0x111B : 0x111C);
            if (s.side == 1)
                setX(label(s, 0), 0x160);
            setTile(label(s, 3), 0x29CB);
            setAttribute(label(s, 3), s.side == 0 ? 0x11B : 0x11C);
            cycle(s, kComboMarker, level, ComboGaugeField::kStep2);
        }
        // Level 3 has also passed the half-gauge branch, so this replaces its label 0, blanks its
        // label 3 and writes the full state's colours over the ones just cycled. The order of the
        // two matters.
        if (level == 3) {
            setFlag(s.fullField(), true);
            setTile(label(s, 0), 0x29AE);
            setAttribute(label(s, 0), s.side == 0 ? 0x111B : 0x111C);
            if (s.side == 1)
                setX(label(s, 0), 0x162);
            setTile(label(s, 3), kBlankTile);
            const u8 frame = byteAt(WorkRamGlobals::kFrameCounter);
            // Label 1 changes picture each 64 frames, with bit 6 of the counter choosing which.
            // Its own Y is read back and passed in, so it keeps its height.
            if ((frame & 0x3F) == 0) {
                if ((frame & 0x40) != 0)
                    setPiece(label(s, 1), 0x28F2, 0x417, s.side == 0 ? 0x40 : 0xF0, read16(label(s, 1) + 6));
                else
                    setPiece(label(s, 1), 0x26DD, 0x217, s.side == 0 ? 0x50 : 0x100, read16(label(s, 1) + 6));
            }
            cycle(s, kComboMarker, level, ComboGaugeField::kStep4);
        }
    }
    setPiece(marker, 0x293A, markerAttribute, markerX(s, gauge), 0xD8);
    setBar(s, kComboMarker, gauge, s.barAttribute);
}

void longGauge(const Side& s, u16 gauge, u8 level, bool active) {
    bool labelsShown = false;
    u16 shown = gauge;
    // The full flag works as a frame toggle: set, it is cleared here and the labels are blanked;
    // clear, the idle branch sets it again and shows them. A full, inactive bar therefore flashes
    // its labels on alternate frames.
    if (level == 3 && flagSet(s.fullField())) {
        setFlag(s.fullField(), false);
        resetPalette(s, kComboLong);
    } else if (active) {
        writeActiveColour(s.palette + 0x1A, read16(convertedDataAddress(
                                                kComboActiveColoursOffset +
                                                2 * (byteAt(WorkRamGlobals::kBattleFrameCounter) & 3))));
        // While active the bar is drawn full, whatever the gauge holds.
        shown = kFullGauge;
    } else {
        if (flagSet(s.activeField())) {
            setFlag(s.activeField(), false);
            resetPalette(s, kComboLong);
        }
        if (level == 3) {
            setFlag(s.fullField(), true);
            cycle(s, kComboLong, level, ComboGaugeField::kStep4);
            setTile(label(s, 0), 0x265E);
            setAttribute(label(s, 0), s.side == 0 ? 0x11B : 0x11C);
            setTile(label(s, 1), 0x2659);
            setAttribute(label(s, 1), s.side == 0 ? 0x41B : 0x41C);
            labelsShown = true;
        }
    }
    if (!labelsShown)
        blankLabels(s);
    // runSide stored the real gauge in this field, so it is written again with the value drawn.
    write16(gCpu.A6 + s.shownField(), shown);
    setBar(s, kComboLong, shown, s.barAttribute);
}

void runSide(const Side& s) {
    const BoardAddress bar = gCpu.A6;
    const BoardAddress record = sideRecord(s.side);
    // A locked gauge leaves its pieces, palette and stored values untouched, so what set-up drew
    // or blanked stays on screen.
    if (read8(record + PlayerField::kGaugeLock) != 0)
        return;
    const u16 gauge = gaugeOf(record);
    const u8 kind = kindOf(record);
    // The level is taken from the capped gauge, and both are stored before a style draws, as
    // longGauge may replace the shown value.
    const u8 level = stockLevel(gauge);
    write16(bar + s.shownField(), gauge);
    write8(bar + ComboGaugeField::kKind, kind);
    write8(bar + s.levelField(), level);
    const bool active = sideActive(s, record);
    switch (kindTable(kind)) {
    case kComboStock:
        return stockGauge(s, record, gauge, level, active);
    case kComboMarker:
        return markerGauge(s, record, gauge, level, active);
    default:
        return longGauge(s, gauge, level, active);
    }
}

// Counts the byte down; true when it went below 0 (and was set back to `reload`).
bool countDown(u32 field, u8 reload) {
    // A reload of n makes it fire on one call in n + 1: the 3 used for the first counter gives one
    // step in four frames.
    const BoardAddress at = gCpu.A6 + field;
    const s8 next = static_cast<s8>(read8(at) - 1);
    if (next >= 0) {
        write8(at, static_cast<u8>(next));
        return false;
    }
    write8(at, reload);
    return true;
}
// Advances a colour step; false when it advanced without wrapping.
bool advanceColourStep(u32 field) {
    const BoardAddress at = gCpu.A6 + field;
    const u8 next = static_cast<u8>(read8(at) + 1);
    write8(at, next == 8 ? 0 : next);
    return next == 8;
}

// The counters depend on each other. When the second fires without its colour step wrapping, the
// frame ends there and the later counters stand still; the third holds up the toggle in the same
// way. Reordering the tests, or calling countDown apart from them, would change the rhythm.
void runCounters() {
    const BoardAddress bar = gCpu.A6;
    if (countDown(ComboGaugeField::kCount4, 3))
        write8(bar + ComboGaugeField::kStep4,
               static_cast<u8>((read8(bar + ComboGaugeField::kStep4) + 1) & 7));
    if (countDown(ComboGaugeField::kCount3, 2) && !advanceColourStep(ComboGaugeField::kStep3))
        return;
    if (countDown(ComboGaugeField::kCount2, 1) && !advanceColourStep(ComboGaugeField::kStep2))
        return;
    if (countDown(ComboGaugeField::kToggleCount, 1))
        write8(bar + ComboGaugeField::kToggle, static_cast<u8>(read8(bar + ComboGaugeField::kToggle) ^ 1));
}

void comboRunning() {
    write8(gCpu.A6 + ObjectHeader::kOnScreen, 1);
    // The counters go first, so both sides draw with the same steps in a frame.
    runCounters();
    runSide(kLeft);
    runSide(kRight);
}

void blankSide(const Side& s) {
    // Hides a whole side. It has to follow the layout, which gives the pieces their tiles again.
    const BoardAddress bar = gCpu.A6;
    for (const u32 first : {s.styleLabels, s.barEnds})
        for (u32 i = 0; i < 2; ++i)
            setTile(bar + first + 8 * i, kBlankTile);
    for (u32 i = 0; i < 9; ++i)
        setTile(bar + s.bar + 8 * i, kBlankTile);
    blankLabels(s);
    setTile(bar + s.marker, kBlankTile);
}

void layOutComboGauge(const Side& s) {
    const BoardAddress bar = gCpu.A6;
    const BoardAddress record = sideRecord(s.side);
    const u16 gauge = gaugeOf(record);
    const u8 kind = kindOf(record);
    const u32 table = kindTable(kind);
    write16(bar + s.shownField(), gauge);
    write8(bar + ComboGaugeField::kKind, kind);
    // A locked side keeps the palette it has.
    if (read8(record + PlayerField::kGaugeLock) == 0)
        resetPalette(s, table);
    // The remainder keeps the style within its three label pairs.
    const u16 style = read8(record + PlayerField::kGaugeStyle) % 3;
    // A style has two neighbouring codes, and the alternate labels lie 0x10 further on: style 2
    // with them gives 0x7DA4 and 0x7DA5.
    const u16 styleBase = static_cast<u16>(
        kStyleLabelCode + (byteAt(WorkRamGlobals::kAlternateLabels) != 0 ? 0x10 : 0) + 2 * style);
    for (u32 i = 0; i < 2; ++i) {
        setPiece(bar + s.styleLabels + 8 * i, static_cast<u16>(styleBase + i), s.labelAttribute, s.styleX[i],
                 0xF0);
        setPiece(bar + s.barEnds + 8 * i, static_cast<u16>(kBarEndCode + 2 * table + i), s.labelAttribute,
                 s.endX[i], 0xE8);
    }
    // The label set of the kind: every label blank in its place.
    for (u32 i = 0; i < 4; ++i)
        setPiece(label(s, i), kBlankTile, s.labelAttribute, s.labelX[i], s.labelY[i]);
    setPiece(bar + s.marker, kBlankTile, s.side == 0 ? 0x103B : 0x101C, s.markerX, 0xD8);
    placeLayer(bar + s.bar, 9, s.bar0, s.barDx, s.layoutAttribute, 0xE0);
    setBarTiles(bar + s.bar, kComboTilesOffset + table * kBarTableBytes, gauge, kBarValueCount, 9);
}

void layOutComboGauges() {
    const BoardAddress bar = gCpu.A6;
    // Bit 0 stands for the left player's damage boost and bit 1 for the right's, so four pairs of
    // centre pieces are possible: with both on, the codes are 0x7D86 and 0x7D87.
    const u32 centre = (read8(leftRecord() + PlayerField::kDamageBoostMode) != 0 ? 1u : 0u) +
                       (read8(rightRecord() + PlayerField::kDamageBoostMode) != 0 ? 2u : 0u);
    setPiece(bar + ComboGaugeField::kCentre, static_cast<u16>(kCentreCode + 2 * centre), 0x1D, 0xB0, 0xE0);
    setPiece(bar + ComboGaugeField::kCentre + 8, static_cast<u16>(kCentreCode + 2 * centre + 1), 0x1D, 0xC0,
             0xE0);
    layOutComboGauge(kLeft);
    layOutComboGauge(kRight);
}

void comboSetUp() {
    const BoardAddress bar = gCpu.A6;
    const bool later = setUpRoundBar(bar, 0xD0, 0, ComboGaugeField::kFrame, 0x2A, 0x25);
    // A word write, so it clears the byte after kStep4 as well.
    write16(bar + ComboGaugeField::kStep4, 0);
    write8(bar + ComboGaugeField::kCount3, 0);
    layOutComboGauges();
    if (read8(leftRecord() + PlayerField::kGaugeLock) != 0)
        blankSide(kLeft);
    if (read8(rightRecord() + PlayerField::kGaugeLock) != 0)
        blankSide(kRight);
    // Sub-states count by two, so 4 is the third row: with the round state at 4 the bar skips the
    // wait and starts rising.
    if (!later && wordAt(WorkRamGlobals::kRoundState) == 4)
        write8(bar + FightBarField::kSubState, 4);
}

void comboWait() {
    waitForRoundIntro();
}

void comboRise() {
    const BoardAddress bar = gCpu.A6;
    const u16 y = static_cast<u16>(read16(bar + ObjectHeader::kY) + 2);
    write16(bar + ObjectHeader::kY, y);
    // The test is for equality, so Y has to start at an even value below 0x100: from 0xD0 the rise
    // takes 24 frames. Routine 2 is the running state.
    if (y == 0x100)
        write8(bar + ObjectHeader::kRoutine, 2);
}

constexpr Routine kAppearRows[] = {&comboSetUp, &comboWait, &comboRise};
constexpr RoutineTable kAppearTable{kAppearRows};

void comboAppear() {
    kAppearTable.jump(read8(gCpu.A6 + FightBarField::kSubState));
}

void comboRebuild() {
    const BoardAddress record = leftRecord();
    if (read8(record + PlayerField::kGaugeLock) == 0)
        resetPalette(kLeft, kindTable(kindOf(record)));
    // The bar returns to running, and the layout is drawn again from the records as they now
    // stand.
    write8(gCpu.A6 + ObjectHeader::kRoutine, 2);
    layOutComboGauges();
}

// In order of the routine number: appear, run, rebuild, release.
constexpr Routine kStateRows[] = {&comboAppear, &comboRunning, &comboRebuild, &releaseLargeObject};
constexpr RoutineTable kStateTable{kStateRows};

} // namespace
} // namespace board::combogauge

namespace board {

void runComboGauge() {
    dispatchLargeObjectState(combogauge::kStateTable);
}

} // namespace board
