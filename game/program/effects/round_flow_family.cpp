/*
 * Keeps the round-flow records running: it spawns them in groups from a shared pool, runs the
 * active ones through a table of type routines, and holds the helpers those routines share.
 * Registers carry the context between them: A6 is the current record, A4 a player or a freshly
 * taken record, and A0 the place where digit tiles are written. The spawners only fill in records;
 * a record's own routine does its setup when runRoundFlowObjects reaches it. The digit writers at
 * the end turn tallies, points and the timer into tile words, mostly from packed BCD.
 */
#include "game/program/base/player_fields.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/round_flow.h"
#include "game/program/effects/round_flow_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/sound_requests.h"

namespace board {

namespace roundflow {

// True on the call that takes the field below zero, so a start of n needs n + 1 calls: 1 gives 0
// (false), then -1 (true). The field goes on falling if it is called again.
bool countDownWord(u32 field) {
    const s16 left = static_cast<s16>(word(field) - 1);
    setWord(field, left);
    return left < 0;
}

// Same rule as countDownWord, in a signed byte: a start above 128 already counts as negative after
// the first step and ends at once.
bool countDownByte(u32 field) {
    const s8 left = static_cast<s8>(self8(field) - 1);
    setSelf8(field, static_cast<u8>(left));
    return left < 0;
}

// Spawners compare this with the size of a group before taking records, so that a group appears
// whole or not at all.
u8 freeRoundFlowRecords() {
    return byteAt(kObjectPools[kRoundFlowPool].countByte);
}

// Returns 0 when the pool has no record left. A4 is overwritten by the new record, so a caller
// that needs its player there must save it. Only the fields below are written: position, owner and
// speed are the caller's, and the type routine relies on the record's state being clear.
BoardAddress takeRoundFlowRecord(u8 type, u8 subtype) {
    takeRoundFlowObject();
    if (gCpu.flagResult == 0)
        return 0;
    const BoardAddress record = gCpu.A4;
    write8(record + R::kActive, 1);
    write8(record + R::kOnScreen, 0);
    write8(record + R::kObjectType, type);
    write8(record + R::kObjectSubtype, subtype);
    return record;
}

// A number past the table is reported and, if the report returns, replaced by 0, so no frame is
// read from beyond the table.
void startRoundFlowAnimation(u32 table, u32 count, u32 number) {
    if (number >= count) {
        failProgramInvariant("a round-flow animation past its table", number);
        number = 0;
    }
    effects::startEffectAnimation(effectsData(table), number);
}

void step() {
    effects::stepEffectAnimation();
}
void show() {
    effects::displayEffect();
}
void showIfOnScreen() {
    effects::displayEffectIfOnScreen();
}

// Leaves position, speed and display priority untouched, so callers may set them before or after
// this.
void writePieceBasics(u16 attribute2) {
    setSelf8(R::kCoordinateFrame, 0);
    setSelf16(R::kPaletteMode, 0);
    setSelf8(R::kFacing, 0);
    setSelf16(R::kSpriteAttributeOr, 0xE000);
    setSelf16(R::kSpriteAttributeOr2, attribute2);
}

// Builds a one-frame animation that is marked as ended from the start, for a record that carries
// its own picture.
void writeStillFrame(BoardAddress frame, BoardAddress picture) {
    write8(frame + AnimationFrame::kDuration, 1);
    write8(frame + AnimationFrame::kControl, AnimationFrame::kEnd);
    write16(frame + AnimationFrame::kWord, 0);
    write32(frame + AnimationFrame::kData, picture);
}

// Positions are 16.16 fixed point: -51 is stored as 0xFFCD0000, with the fraction cleared. The
// cast to unsigned comes before the shift so that negative values keep their bit pattern.
void placeAt(s32 x, s32 y) {
    setSelf32(R::kPosX, static_cast<u32>(x) << 16);
    setSelf32(R::kPosY, static_cast<u32>(y) << 16);
}
void setSpeedX(s32 pixels) {
    setSelf32(R::kVelX, static_cast<u32>(pixels) << 16);
}
void setSpeedY(s32 pixels) {
    setSelf32(R::kVelY, static_cast<u32>(pixels) << 16);
}

// The first byte counts frames from 59 down to 0, the next one seconds. With 1 second and 0
// frames, the first call gives 0 and 59, the next 59 calls bring the frames to 0, and call 61
// returns true. The seconds byte is then 0xFF and no longer a digit to draw.
bool stepRoundFlowTimer() {
    const BoardAddress timer = workRamGlobal(WorkRamGlobals::kRoundFlowTimer);
    const s8 frames = static_cast<s8>(read8(timer) - 1);
    if (frames >= 0) {
        write8(timer, static_cast<u8>(frames));
        return false;
    }
    write8(timer, 59);
    const s8 seconds = static_cast<s8>(read8(timer + 1) - 1);
    write8(timer + 1, static_cast<u8>(seconds));
    return seconds < 0;
}

namespace {

// RoundFlowPaletteOffsets: by stage index.
constexpr u16 kPaletteOffsets[32] = {0x000, 0x020, 0x040, 0x060, 0x080, 0x0A0, 0x0C0, 0x0E0,
                                     0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0,
                                     0x200, 0x220, 0x080, 0x220, 0x040, 0x000, 0x240, 0x000,
                                     0x260, 0x280, 0x2A0, 0x2C0, 0x2E0, 0x1A0, 0x240, 0x240};
constexpr u32 kAnnouncerPalette = 0x3C0; // palette 30

} // namespace

// The stage number is halved to index the offsets, and several stages share a palette: number 36
// is entry 18, offset 0x080, the same as entry 4. extra moves to another set of palettes in the
// source.
void loadAnnouncerPalette(u32 extra) {
    // Kept so that A6 is the caller's record again after the palette copy.
    const BoardAddress object = gCpu.A6;
    const u32 stage = wordAt(WorkRamGlobals::kStageNumber) / 2;
    gCpu.A0 =
        effectsData(RoundFlowData::kPaletteSource +
                    checkedEntry(kPaletteOffsets, stage, "a stage past RoundFlowPaletteOffsets") + extra);
    gCpu.A1 = boardAddress(kPaletteRamOffset + kAnnouncerPalette);
    gCpu.D7 = 0; // one palette
    copyPalettesKeepBrightness();
    gCpu.A6 = object;
}

namespace {

// CountToBcdTable: n in packed BCD for n = 0..99.
struct BcdTable {
    u8 bcd[100];
};
// Built at compile time; 47 becomes 0x47.
constexpr BcdTable kCountToBcdTable = [] {
    BcdTable t{};
    for (u32 n = 0; n < 100; ++n)
        t.bcd[n] = static_cast<u8>((n / 10) << 4 | n % 10);
    return t;
}();

} // namespace

// Counts past 99 give 0x99, which also keeps the index inside the table.
u8 countToBcd(u32 count) {
    return kCountToBcdTable.bcd[count > 99 ? 99 : count];
}

// Takes the decimal digits from the lowest up, four bits each: 123 becomes 0x123. Eight digits
// fit; higher ones are dropped.
u32 bcdFromBinary(u32 value) {
    u32 bcd = 0;
    for (u32 shift = 0; shift < 32 && value != 0; shift += 4, value /= 10)
        bcd |= (value % 10) << shift;
    return bcd;
}

} // namespace roundflow

using namespace roundflow;

namespace {

// In order of the object type, which is doubled before the jump because the tables take even
// offsets.
constexpr Routine kTypeRows[] = {&runRoundAnnouncer, &runRoundBannerPiece, &runHitCounterDisplay,
                                 &runComboFinishLabel, &runHitEventLabel};
constexpr RoutineTable kRoundFlowTypeTable{kTypeRows, "RoundFlowTypeTable"};

constexpr Routine kSpawnRows[] = {&spawnRoundStartObjects, &spawnFightStartObjects, &spawnRoundEndObjects,
                                  &spawnRoundConclusionObjects};
constexpr RoutineTable kSpawnTable{kSpawnRows, "the round-flow spawners"};

// Row order is the voice index, 0 to 8.
constexpr Routine kVoiceRows[] = {&requestSound104Cycle, &requestSound10CCycle, &requestSound111,
                                  &requestSound112,      &requestSound113,      &requestSound114,
                                  &requestSound115,      &requestSound116,      &requestSound117};
constexpr RoutineTable kRoundFlowVoiceTable{kVoiceRows, "RoundFlowVoiceTable"};

constexpr u32 kRecordCount = 8;
constexpr u32 kRecordSize = 0x80;

} // namespace

// Visits the eight records in pool order. The active byte is read when a record is reached, so one
// spawned during the loop runs in this pass if it lies further on, otherwise in the next.
void runRoundFlowObjects() {
    const BoardAddress counter = workRamGlobal(WorkRamGlobals::kObjectLoopCounter);
    // A local copy of the position, so type routines may change A6 without disturbing the loop.
    BoardAddress record = workRamGlobal(kObjectPools[kRoundFlowPool].firstRecord);
    write8(counter, kRecordCount);
    while (true) {
        gCpu.A6 = record;
        if (read8(record + R::kActive) != 0) {
            gCpu.D0 = 0;
            kRoundFlowTypeTable.jump(2 * read8(record + R::kObjectType));
        }
        record += kRecordSize;
        // The count lives in work RAM and is read again after the type routine, so a routine must
        // leave that byte alone.
        write8(counter, read8(counter) - 1);
        if (read8(counter) == 0)
            break;
    }
}

void spawnRoundFlowObject() {
    // The mask leaves only 0, 2, 4 or 6, so the jump stays inside the table; 7 selects 6. D1 gets
    // the index in its low word and keeps its high word.
    const u32 index = gCpu.D0 & 6;
    gCpu.D1 = (gCpu.D1 & 0xFFFF0000u) | index;
    kSpawnTable.jump(static_cast<s32>(index));
}

void spawnRoundStartObjects() {
    // Five records are taken below, so the results of the single calls need no check.
    if (freeRoundFlowRecords() < 5)
        return;
    takeRoundFlowRecord(0, 0);
    for (u8 piece : {0, 2, 4})
        takeRoundFlowRecord(1, piece);
    // Set before the timer piece first runs, because its init already draws the digits from this
    // word.
    setWordAt(WorkRamGlobals::kRoundFlowTimer, 0x0100);
    takeRoundFlowRecord(1, 0x1A);
}

void spawnFightStartObjects() {
    // One announcer and two bands.
    if (freeRoundFlowRecords() < 3)
        return;
    takeRoundFlowRecord(0, 2);
    struct Band {
        u8 display;
        s16 x, y, speed;
    };
    // The bands start 384 pixels either side of 0 with opposite speeds, so they meet there in the
    // same pass. bandInit does not place them, so these values must all be written here.
    for (const Band& band : {Band{2, -384, 154, 40}, Band{4, 384, 103, -40}}) {
        const BoardAddress record = takeRoundFlowRecord(1, 8);
        if (record == 0)
            return;
        write8(record + R::kDisplayPriority, band.display);
        write32(record + R::kPosX, static_cast<u32>(band.x) << 16);
        write32(record + R::kPosY, static_cast<u32>(band.y) << 16);
        write32(record + R::kVelX, static_cast<u32>(band.speed) << 16);
    }
}

void spawnRoundEndObjects() {
    // The announcer comes first and stays even when the conditions below leave out the other two
    // pieces.
    if (takeRoundFlowRecord(0, 4) == 0)
        return;
    // With scoring off, the result pieces appear only once the match is decided.
    if (flag(WorkRamGlobals::kScoringOff) && !flag(WorkRamGlobals::kMatchDecided))
        return;
    if (freeRoundFlowRecords() < 2)
        return;
    const bool series = flag(WorkRamGlobals::kSeriesMode);
    takeRoundFlowRecord(1, series ? 0x10 : 0x12);
    takeRoundFlowRecord(1, series ? 0x0E : 0x1E);
}

// The announcer is always tried first. Without a time-over, a draw or fewer than two free records
// ends the spawn there, and so leaves out the last piece too; after a time-over the pair 0x14 and
// 0x16 is skipped and only the perfect-round piece can follow.
void spawnRoundConclusionObjects() {
    if (takeRoundFlowRecord(0, 6) == 0)
        return;
    const bool drawn = flag(WorkRamGlobals::kRoundDrawn);
    if (!flag(WorkRamGlobals::kTimeOver)) {
        if (drawn || freeRoundFlowRecords() < 2)
            return;
        takeRoundFlowRecord(1, 0x14);
        takeRoundFlowRecord(1, 0x16);
    }
    if (!drawn && flag(WorkRamGlobals::kPerfectRound) && freeRoundFlowRecords() != 0)
        takeRoundFlowRecord(1, 0x18);
}

void spawnHitCounterDisplays() {
    struct Counter {
        s32 pair;
        s16 x, speed;
        u8 display;
    };
    u8 side = 0;
    for (const Counter& c : {Counter{WorkRamGlobals::kPairRecordA, 64, 16, 0},
                             Counter{WorkRamGlobals::kPairRecordB, 320, -16, 2}}) {
        // The subtype is the side, 0 then 1. If the second record cannot be had, the first counter
        // stays.
        const BoardAddress record = takeRoundFlowRecord(2, side++);
        if (record == 0)
            return;
        // The owner word is copied from the pair record at the time of the spawn.
        write16(record + R::kOwner, wordAt(c.pair));
        write32(record + R::kPosX, static_cast<u32>(c.x) << 16);
        write32(record + R::kVelX, static_cast<u32>(c.speed) << 16);
        write8(record + R::kDisplayPriority, c.display);
    }
}

// A delay of 0 means that no voice is waiting. A delay of 3 is counted 2, 1, 0 and the voice is
// requested on the third call, once.
void countDownRoundFlowVoice() {
    if (self8(R::kVoiceDelay) == 0)
        return;
    setSelf8(R::kVoiceDelay, self8(R::kVoiceDelay) - 1);
    if (self8(R::kVoiceDelay) != 0)
        return;
    const BoardAddress object = gCpu.A6;
    const u8 voice = self8(R::kVoiceIndex);
    gCpu.D0 = 4u * voice;
    kRoundFlowVoiceTable.jump(2 * voice);
    gCpu.A6 = object;
}

// Normally the winner. In fight state 6 with bit 0 of the human sides clear, record 1 is taken
// instead, whoever won.
void selectResultPlayer() {
    gCpu.A4 = addressFromWord(wordAt(WorkRamGlobals::kWinner));
    if (wordAt(WorkRamGlobals::kFightState) == 6 && (byteAt(WorkRamGlobals::kHumanSides) & 1) == 0)
        gCpu.A4 = workRamGlobal(WorkRamGlobals::kPlayerRecordBase +
                                static_cast<s32>(kPlayerRecordSize)); // record 1
}

// Digit writers.

namespace {

constexpr u16 kBlankTile = 0x0020;
constexpr u16 kDigitTile = 0x0340;

// Moves A0 on by one word, so consecutive calls fill consecutive tiles and the caller must set A0
// first.
void putTile(u16 tile) {
    write16(gCpu.A0, tile);
    gCpu.A0 += 2;
}
// DigitTilesWithBlank: the digit d at d (0x0349 for 10..15), then the same with blank for 0.
constexpr u16 kDigitTilesWithBlank[32] = {0x0340, 0x0341, 0x0342, 0x0343, 0x0344, 0x0345, 0x0346, 0x0347,
                                          0x0348, 0x0349, 0x0349, 0x0349, 0x0349, 0x0349, 0x0349, 0x0349,
                                          0x0020, 0x0341, 0x0342, 0x0343, 0x0344, 0x0345, 0x0346, 0x0347,
                                          0x0348, 0x0349, 0x0349, 0x0349, 0x0349, 0x0349, 0x0349, 0x0349};
// Start of the table's second half, where a 0 is blank and the other digits are unchanged.
constexpr u32 kBlankEntry = 16;
// TensDigitTiles: blank for 0, the digit, 0x0349 for 10..15.
constexpr u16 kTensDigitTiles[16] = {0x0020, 0x0341, 0x0342, 0x0343, 0x0344, 0x0345, 0x0346, 0x0347,
                                     0x0348, 0x0349, 0x0349, 0x0349, 0x0349, 0x0349, 0x0349, 0x0349};
// CountTensTiles and CountUnitsTiles: a plain count 0..99's tens tile (blank below 10) and units tile.
struct CountTiles {
    u16 tens[100], units[100];
};
// 7 gives a blank and 0x0347, 42 gives 0x0344 and 0x0342.
constexpr CountTiles kCountTiles = [] {
    CountTiles t{};
    for (u32 n = 0; n < 100; ++n) {
        t.tens[n] = n < 10 ? kBlankTile : static_cast<u16>(kDigitTile + n / 10);
        t.units[n] = static_cast<u16>(kDigitTile + n % 10);
    }
    return t;
}();

// The digits of a BCD number from the most significant of `count`, zeros before the first
// nonzero digit blank, the last always shown.
void putBcdDigits(u32 bcd, u32 count) {
    // Stays true until the first nonzero digit. 0x0050 with count 4 gives two blanks, 5 and 0.
    bool leading = true;
    for (u32 i = count; i-- > 0;) {
        const u32 d = (bcd >> (4 * i)) & 15;
        // The test on i keeps the last digit out of the blanking, so a value of 0 still shows one
        // 0.
        leading = leading && d == 0 && i != 0;
        putTile(leading ? kDigitTilesWithBlank[kBlankEntry] : kDigitTilesWithBlank[d]);
    }
}
// A count's two tiles; a count past 99 shows 99, the tables' last entry.
void putCount(u32 count) {
    const u32 n = count > 99 ? 99 : count;
    putTile(kCountTiles.tens[n]);
    putTile(kCountTiles.units[n]);
}
// A BCD byte as tens (blank when 0) and units.
void putBcdByte(u8 bcd) {
    // 0x05 gives a blank and 5; 0x00 gives a blank and 0.
    putTile(kDigitTilesWithBlank[kBlankEntry + (bcd >> 4)]);
    putTile(kDigitTilesWithBlank[bcd & 15]);
}

// TimerFractionTiles: the frames byte's two tiles.
constexpr u8 kFractionSteps[6] = {0, 2, 3, 5, 7, 8};
struct FractionTiles {
    u16 first, second;
};
// Turns sixtieths of a second into two decimal digits: f / 6 is the tenths, and the step table
// rounds the remainder to hundredths. Frame 59 has 9 tenths and 8 hundredths (.98), giving 0x0618
// first and 0x0619 second.
constexpr auto kTimerFractionTiles = [] {
    struct Table {
        FractionTiles rows[60];
    } t{};
    for (u32 f = 0; f < 60; ++f)
        t.rows[f] = {static_cast<u16>(0x0610 + kFractionSteps[f % 6]), static_cast<u16>(0x0610 + f / 6)};
    return t;
}();

} // namespace

void writeBcdPairTiles() {
    const u8 bcd = lowByte(gCpu.D0);
    putTile(kTensDigitTiles[bcd >> 4]);
    putTile(kDigitTilesWithBlank[bcd & 15]);
}

void writeFourDigitTiles() {
    putBcdDigits(wordAt(WorkRamGlobals::kTallyTotal), 4);
}

// The combo is a plain binary count, unlike the BCD tallies, so it goes through putCount.
void writeCountByteTiles() {
    putCount(byteAt(WorkRamGlobals::kTallyCombo));
}

// A4 must be the player; the streak is a plain count and shows at most 99.
void writePlayerCountTiles() {
    putCount(read8(gCpu.A4 + PlayerField::kStreak));
}

// Only the low byte of the multiplier word is drawn.
void writeByteDigitTiles() {
    putBcdByte(static_cast<u8>(wordAt(WorkRamGlobals::kTallyMultiplier)));
}

void writeHundredsTiles() {
    const u32 value = wordAt(WorkRamGlobals::kTallyVitality);
    // Zero gets its own case, as the digits and the two fixed zeros below would show it as 000.
    // Both paths write five tiles, so the next number starts at the same place.
    if (value == 0) {
        for (u32 i = 0; i < 4; ++i)
            putTile(kBlankTile);
        putTile(kDigitTile);
        return;
    }
    // The three low BCD digits, then two zeros: 0x0025 shows as 2500 after one blank.
    putBcdDigits(value & 0x0FFF, 3);
    putTile(kDigitTile);
    putTile(kDigitTile);
}

void writeByteTenThousandsTiles() {
    // The BCD byte followed by four zeros: 0x05 shows as 50000. Six tiles in all.
    putBcdByte(byteAt(WorkRamGlobals::kTallyStraightHigh));
    for (u32 i = 0; i < 4; ++i)
        putTile(kDigitTile);
}

void writeSevenDigitTiles() {
    // Seven of the eight BCD digits in the long word; the highest one is not drawn.
    putBcdDigits(read32(gCpu.A4 + PlayerField::kRoundPoints), 7);
}

void writeTimerTiles() {
    const BoardAddress timer = workRamGlobal(WorkRamGlobals::kRoundFlowTimer);
    putTile(0x0600);
    // The seconds are added straight to the tile base and the tens tile is fixed, so only 0 to 9
    // draw as a digit; 10 would give 0x060A, the timer's fixed tile.
    putTile(static_cast<u16>(0x0600 + read8(timer + 1)));
    // The frames byte must be below 60, the range stepRoundFlowTimer keeps it in.
    const FractionTiles tiles =
        checkedEntry(kTimerFractionTiles.rows, read8(timer), "a timer frame past TimerFractionTiles");
    putTile(tiles.first);
    putTile(tiles.second);
}

} // namespace board
