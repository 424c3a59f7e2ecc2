/*
 * Draws both vitality bars with their trails, the faces, the name plates and the round timer on
 * the bar object addressed through gCpu.A6. Set-up places the pieces and stores the mode copy and
 * the shown member that later runs depend on. Each run picks the record for each side, writes its
 * vitality to the bar, and only then updates the trail, which reads that copy. Where one side is a
 * pair, its two members take turns on a single bar.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/bars/fight_bars_local.h"
#include "game/program/services/object_pools.h"

namespace board::vitalitybar {

using namespace fightbars;

namespace {

constexpr s16 kFullVitality = 144;
constexpr u16 kNoTimeLimit = 4;

// Default graphics of the name plates (four tiles a slot) and the faces (2 x 2 tiles each).
constexpr u16 kNamePlateCode = 0x7E00;
constexpr u16 kFaceCode = 0x7C00;
constexpr u16 kPairNamePlate = 0x280C;
constexpr u32 kPairFace = 0x21;
constexpr u32 kSlot4DarkFace = 0x20;

u16 nameTile(u8 slot) {
    // The second table (setting record not 0) shows the same plates.
    return static_cast<u16>(kNamePlateCode + 4 * (slot & 31));
}
u16 nameX(u32 side) {
    // Both tables put the plates under the bars' inner halves.
    const bool alternate = byteAt(WorkRamGlobals::kSettingRecord) != 0;
    if (side == 0)
        return alternate ? 0x6E : 0x70;
    return alternate ? 0xE2 : 0xE0;
}

struct FaceEntry {
    u16 tile, attribute, x, y;
};
// The face entries by index (slot, 0x20, 0x21) and table: 0 left, 1 right, 2 and 3 the extra face
// of fight state 6 on the left and on the right.
FaceEntry faceEntry(u32 table, u32 index) {
    // A face is two tiles wide and eight make a row of 32 codes. Index 10 gives 0x7C00 + 32 + 4 =
    // 0x7C24, and the dark face 0x20 gives 0x7C80.
    const u16 tile = static_cast<u16>(kFaceCode + 32 * (index / 8) + 2 * (index % 8));
    static constexpr u16 kX[4] = {0x00, 0x160, 0x20, 0x140};
    static constexpr u16 kY[4] = {0x18, 0x18, 0x2B, 0x2B};
    return {tile, 0x1100, kX[table & 3], kY[table & 3]};
}
// Palette bytes by fight state x 2 + side: 0 the faces of the set-up, 1 the extra face, 2 a pair
// member's face redrawn.
u8 facePalette(u32 table, u32 side) {
    static constexpr u8 kTables[3][16] = {
        {0, 5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0},
        {0, 5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 6, 6, 0, 0},
        {6, 6, 0, 0, 0, 6, 0, 0, 6, 0, 0, 0, 6, 6, 0, 0},
    };
    // Fight state 2 on side 1 reads column 5, which is palette 5 in table 0 and 6 in table 2.
    return kTables[table][(wordAt(WorkRamGlobals::kFightState) * 2 + side) & 15];
}

// Not only a drawing step: the palette chosen for the face is also stored in the player's record,
// so each face drawn sets that record's palette number.
void setFace(BoardAddress piece, u32 faceTable, u32 paletteTable, u32 side, BoardAddress record, u32 index) {
    const FaceEntry e = faceEntry(faceTable, index);
    const u8 palette = facePalette(paletteTable, side) & 0x1F;
    setPiece(piece, e.tile, static_cast<u16>(e.attribute | palette), e.x, e.y);
    write8(record + PlayerField::kPaletteNumber, palette);
}

u32 faceIndex(BoardAddress record) {
    const u8 slot = read8(record + PlayerField::kCharacterSlot);
    if (slot == 4 && static_cast<s8>(read8(record + PlayerField::kGaugeLevel)) < 0)
        return kSlot4DarkFace;
    return slot & 31;
}

void setNamePlate(BoardAddress piece, u32 side, BoardAddress record, u16 y) {
    const u16 attribute = read8(record + PlayerField::kHandicapMode) != 0 ? 0x317 : 0x316;
    setPiece(piece, nameTile(read8(record + PlayerField::kCharacterSlot)), attribute, nameX(side), y);
}

void setNamePlates() {
    const BoardAddress bar = gCpu.A6;
    const u16 state = wordAt(WorkRamGlobals::kFightState);
    // In fight state 4 the pair is on the left, in state 2 on the right. That side gets one shared
    // plate instead of a member's name; setFaces makes the same choice.
    if (state == 4)
        setPiece(bar + VitalityBarField::kNameLeft, kPairNamePlate, 0x316, 3, 0x23);
    else
        setNamePlate(bar + VitalityBarField::kNameLeft, 0, leftRecord(), 0x23);
    if (state == 2)
        setPiece(bar + VitalityBarField::kNameRight, kPairNamePlate, 0x316, 0x13F, 0x23);
    else
        setNamePlate(bar + VitalityBarField::kNameRight, 1, rightRecord(), 0x23);
}

void setFaces() {
    const BoardAddress bar = gCpu.A6;
    const u16 state = wordAt(WorkRamGlobals::kFightState);
    const BoardAddress left = leftRecord();
    const BoardAddress right = rightRecord();
    setFace(bar + VitalityBarField::kFaceLeft, 0, 0, 0, left, state == 4 ? kPairFace : faceIndex(left));
    setFace(bar + VitalityBarField::kFaceRight, 1, 0, 1, right, state == 2 ? kPairFace : faceIndex(right));
}

void setExtraEntries() {
    const BoardAddress bar = gCpu.A6;
    if (wordAt(WorkRamGlobals::kFightState) != 6) {
        setTile(bar + VitalityBarField::kExtraFace, kBlankTile);
        setTile(bar + VitalityBarField::kExtraName, kBlankTile);
        return;
    }
    // An even kHumanSides picks record 0, an odd one record 1. With 2, record 0 is drawn on the
    // right from face table 3; with 3, record 1 goes on the left from table 2.
    const BoardAddress partner =
        ((byteAt(WorkRamGlobals::kHumanSides) - 2) & 1) == 0 ? recordAt(0) : recordAt(1);
    // The partner stands with the pair: on the right while bit 0 of the mode copy is 0.
    const u32 side = (read8(bar + VitalityBarField::kModeCopy) & 1) == 0 ? 1 : 0;
    setFace(bar + VitalityBarField::kExtraFace, 2 + side, 1, side, partner, faceIndex(partner));
    setNamePlate(bar + VitalityBarField::kExtraName, side, partner, 0x2B);
}

void blankExtraEntries() {
    setTile(gCpu.A6 + VitalityBarField::kExtraFace, kBlankTile);
    setTile(gCpu.A6 + VitalityBarField::kExtraName, kBlankTile);
}

void updateTimer() {
    const BoardAddress bar = gCpu.A6;
    if (byteAt(WorkRamGlobals::kTimerSetting) == kNoTimeLimit) {
        setPiece(bar + VitalityBarField::kTimerTens, 0x261F, 0x1D, 0xB0, 0x1C);
        setPiece(bar + VitalityBarField::kTimerUnits, 0x263F, 0x1D, 0xC0, 0x1C);
        return;
    }
    // Each nibble is one digit: 47 gives tiles 0x2619 and 0x261C.
    const u32 bcd = decimalOf(byteAt(WorkRamGlobals::kRoundTimer));
    setPiece(bar + VitalityBarField::kTimerTens, static_cast<u16>(0x2615 + ((bcd >> 4) & 15)), 0x1D, 0xB2,
             0x1C);
    setPiece(bar + VitalityBarField::kTimerUnits, static_cast<u16>(0x2615 + (bcd & 15)), 0x1D, 0xBD, 0x1C);
}

// shown and trail are the bar's own copies of the vitality and of the slower value behind it. Both
// layers have nine tiles, 16 apart, starting at x0 and running in the direction of dx.
struct Side {
    u32 shown, trail, trailLayer, vitalityLayer;
    u16 x0;
    s16 dx;
    u16 vitalityAttribute;
    u16 trailAttribute, trailRaisedAttribute;
};
constexpr Side kLeft{VitalityBarField::kLeftShown,
                     VitalityBarField::kLeftTrail,
                     VitalityBarField::kLeftTrailLayer,
                     VitalityBarField::kLeftVitalityLayer,
                     0x20,
                     16,
                     0x1D,
                     0x1B,
                     0x5B};
constexpr Side kRight{VitalityBarField::kRightShown,
                      VitalityBarField::kRightTrail,
                      VitalityBarField::kRightTrailLayer,
                      VitalityBarField::kRightVitalityLayer,
                      0x150,
                      -16,
                      0x3D,
                      0x3C,
                      0x7C};

void setUpSideBar(const Side& s, BoardAddress record) {
    const BoardAddress bar = gCpu.A6;
    const s16 vitality = vitalityOf(record);
    write16(bar + s.shown, static_cast<u16>(vitality));
    // Starting one above the vitality makes the two values differ, so updateTrail gets past its
    // early return and draws the trail layer on its first run.
    write16(bar + s.trail, static_cast<u16>(vitality == kFullVitality ? vitality : vitality + 1));
    placeLayer(bar + s.trailLayer, 9, s.x0, s.dx, s.trailAttribute, 0x20);
    placeLayer(bar + s.vitalityLayer, 9, s.x0, s.dx, s.vitalityAttribute, 0x20);
    setBarTiles(bar + s.vitalityLayer, kVitalityTilesOffset, vitality, kBarValueCount, 9);
}

void setUpBars() {
    const BoardAddress bar = gCpu.A6;
    static constexpr u16 kFrameAttributes[4] = {0x3D, 0x1D, 0x3D, 0x1D};
    static constexpr u16 kFrameX[4] = {0x10, 0xB0, 0xC0, 0x160};
    for (u32 i = 0; i < 4; ++i)
        setPiece(bar + VitalityBarField::kFramePieces + 8 * i, 0x2611, kFrameAttributes[i], kFrameX[i], 0x20);
    setUpSideBar(kLeft, leftRecord());
    setUpSideBar(kRight, rightRecord());
}

// The pair member whose vitality the bar shows.
BoardAddress choosePairMember(BoardAddress first, BoardAddress second) {
    // A member with negative vitality gives way to the other; if both are down, the second is
    // shown. While both stand, the choice changes only on every 64th frame and is kept in
    // kShownMember in between. There is one such field, which is enough because no fight state
    // handled here has a pair on both sides.
    const BoardAddress bar = gCpu.A6;
    BoardAddress member;
    if (vitalityOf(first) < 0) {
        member = second;
    } else if (vitalityOf(second) < 0) {
        member = first;
    } else if ((byteAt(WorkRamGlobals::kFrameCounter) & 0x3F) == 0) {
        member = (byteAt(WorkRamGlobals::kFrameCounter) & 0x40) != 0 ? second : first;
    } else {
        member = addressFromWord(read16(bar + VitalityBarField::kShownMember));
        // The kept member of another pair (the set-up keeps record 0) counts as the first.
        if (member != first && member != second)
            member = first;
    }
    write16(bar + VitalityBarField::kShownMember, wordFromAddress(member));
    return member;
}

// The trail flickers between two heights on every run. It then follows the shown vitality: if that
// drops from 100 to 80, the trail falls by 1 on every fourth count until it meets 80. Once they
// are equal the routine returns early and neither layer's tiles are rewritten.
void updateTrail(const Side& s, BoardAddress record) {
    const BoardAddress bar = gCpu.A6;
    const bool raised = (byteAt(WorkRamGlobals::kBattleFrameCounter) & 2) != 0;
    for (u32 k = 0; k < 9; ++k) {
        const BoardAddress piece = bar + s.trailLayer + 8 * k;
        setAttribute(piece, raised ? s.trailRaisedAttribute : s.trailAttribute);
        setY(piece, raised ? 0x1A : 0x20);
    }
    const s16 vitality = static_cast<s16>(read16(bar + s.shown));
    s16 trail = static_cast<s16>(read16(bar + s.trail));
    if (trail == vitality)
        return;
    if (trail < 0)
        trail = 0;
    else if (trail > vitality && (byteAt(WorkRamGlobals::kBattleFrameCounter) & 3) == 0)
        --trail;
    const s16 drawn = trail;
    const s16 start = static_cast<s16>(read16(record + PlayerField::kTrailStart));
    // The comparison is unsigned, so a vitality of -1 counts as 0xFFFF and passes. The test on
    // start then matters: after the record's start has become -1 too, the trail keeps its own
    // value and goes on falling. The layer is drawn with the value from before this replacement.
    if (static_cast<u16>(trail) <= static_cast<u16>(vitality) && start >= 0)
        trail = start;
    write16(bar + s.trail, static_cast<u16>(trail));
    setBarTiles(bar + s.trailLayer, kTrailTilesOffset, drawn, kBarValueCount, 9);
    if (start != vitality)
        write16(record + PlayerField::kTrailStart, static_cast<u16>(vitality));
    setBarTiles(bar + s.vitalityLayer, kVitalityTilesOffset, vitality, kBarValueCount, 9);
}

// Fight state 6 with the pair on this side: the member shown, its face and name plate.
BoardAddress showPairOfFightState6(const Side& s, u32 side) {
    // The trail is set to 0 on every run so that one member's trail is not carried over to the
    // other. Palette table 2 is used for the redrawn face.
    const BoardAddress bar = gCpu.A6;
    const BoardAddress member = choosePairMember(recordAt(0), recordAt(1));
    write16(bar + s.trail, 0);
    blankExtraEntries();
    setFace(bar + (side == 0 ? VitalityBarField::kFaceLeft : VitalityBarField::kFaceRight), side, 2, side,
            member, faceIndex(member));
    setNamePlate(bar + (side == 0 ? VitalityBarField::kNameLeft : VitalityBarField::kNameRight), side, member,
                 0x23);
    return member;
}

// kLeftShown and kRightShown must be written before updateTrail, which takes the vitality from
// there and not from the record. In state 6 bit 0 of the mode copy decides which side is the
// single fighter, record 2, and which is the pair.
void runBars() {
    const BoardAddress bar = gCpu.A6;
    write8(bar + ObjectHeader::kOnScreen, 1);
    const u16 state = wordAt(WorkRamGlobals::kFightState);
    const bool singleOnLeft = (read8(bar + VitalityBarField::kModeCopy) & 1) == 0;

    BoardAddress left = leftRecord();
    if (state == 4) {
        left = choosePairMember(recordAt(2), recordAt(3));
        write16(bar + VitalityBarField::kLeftTrail, 0);
    } else if (state == 6) {
        left = singleOnLeft ? recordAt(2) : showPairOfFightState6(kLeft, 0);
    }
    write16(bar + VitalityBarField::kLeftShown, static_cast<u16>(vitalityOf(left)));
    updateTrail(kLeft, left);

    BoardAddress right = rightRecord();
    if (state == 2) {
        right = choosePairMember(recordAt(2), recordAt(3));
        write16(bar + VitalityBarField::kRightTrail, 0);
    } else if (state == 6) {
        right = !singleOnLeft ? recordAt(2) : showPairOfFightState6(kRight, 1);
    }
    write16(bar + VitalityBarField::kRightShown, static_cast<u16>(vitalityOf(right)));
    updateTrail(kRight, right);

    updateTimer();
}

// The mode copy must be stored before setExtraEntries, which reads it to choose a side, and the
// shown member before the first run of the bars.
void vitalitySetUp() {
    const BoardAddress bar = gCpu.A6;
    setUpRoundBar(bar, 0x130, 2, VitalityBarField::kFrame, 0x3E, 0x2F);
    write16(bar + VitalityBarField::kWord3A, 0);
    write8(bar + VitalityBarField::kModeCopy, byteAt(WorkRamGlobals::kHumanSides));
    write16(bar + VitalityBarField::kShownMember, wordFromAddress(recordAt(0)));
    updateTimer();
    setNamePlates();
    setFaces();
    setExtraEntries();
    setUpBars();
}

void vitalityWait() {
    waitForRoundIntro();
}

void vitalitySlide() {
    const BoardAddress bar = gCpu.A6;
    const u16 y = static_cast<u16>(read16(bar + ObjectHeader::kY) - 2);
    write16(bar + ObjectHeader::kY, y);
    if (y == 0x100)
        write8(bar + ObjectHeader::kRoutine, 2);
}

constexpr Routine kAppearRows[] = {&vitalitySetUp, &vitalityWait, &vitalitySlide};
constexpr RoutineTable kAppearTable{kAppearRows};

// The bars and the timer are updated in every appear step, so they already follow the records
// during the wait and the slide.
void vitalityAppear() {
    kAppearTable.jump(read8(gCpu.A6 + FightBarField::kSubState));
    runBars();
}

// Leaves the mode copy, the shown member and the header as they are. setUpBars restarts both
// trails next to the current vitality, so a trail still falling is cut short.
void vitalityRebuild() {
    write8(gCpu.A6 + ObjectHeader::kRoutine, 2);
    updateTimer();
    setNamePlates();
    setFaces();
    setUpBars();
}

constexpr Routine kStateRows[] = {&vitalityAppear, &runBars, &vitalityRebuild, &releaseLargeObject};
constexpr RoutineTable kStateTable{kStateRows};

} // namespace
} // namespace board::vitalitybar

namespace board {

void runVitalityBar() {
    dispatchLargeObjectState(vitalitybar::kStateTable);
}

} // namespace board
