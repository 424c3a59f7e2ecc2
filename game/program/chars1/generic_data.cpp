#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/players/character_services.h"

#include <cassert>
#include <initializer_list>
#include <vector>

namespace board {

namespace generic {

u8 tableByte(u32 table, u32 count, u32 index, const char* name) {
    return read8(chars1Data(table + checkedTableIndex(index, count, name)));
}

u16 tableWord(u32 table, u32 count, u32 index, const char* name) {
    return read16(chars1Data(table + 2 * checkedTableIndex(index, count, name)));
}

u32 tableLong(u32 table, u32 count, u32 index, const char* name) {
    return read32(chars1Data(table + 4 * checkedTableIndex(index, count, name)));
}

} // namespace generic

namespace {

using generic::fixed;

constexpr u32 at(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

// --- the fixed tables of the moves and poses ---

void writeTables() {
    writeConvertedWords(at(GenericData::kReachA), {24, 56, 58});
    writeConvertedWords(at(GenericData::kReachB), {48, 48, 48});
    writeConvertedBytes(at(GenericData::kPoseChoice), {0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0});
    writeConvertedBytes(at(GenericData::kPoseAnimations),
                        {0x23, 0x23, 0x24, 0x25, 0x23, 0x24, 0x25, 0x23, 0x30});
    const double rise[] = {4.0, 5.0, 6.0, 7.0, 8.0, 9.0};
    for (u32 i = 0; i < 6; ++i)
        writeConvertedLong(at(GenericData::kRiseSpeeds + 4 * i), fixed(rise[i]));
    const double jump[] = {2.5, 3.125, 3.75};
    for (u32 i = 0; i < 3; ++i)
        writeConvertedLong(at(GenericData::kJumpSpeeds + 4 * i), fixed(jump[i]));
    const double air[] = {1.0, -0.3125, 1.5, -0.25, 2.0, -0.1875};
    for (u32 i = 0; i < 6; ++i)
        writeConvertedLong(at(GenericData::kAirSpeeds + 4 * i), fixed(air[i]));
    writeConvertedBytes(at(GenericData::kFreezeA), {2, 4, 6, 0});
    writeConvertedWords(at(GenericData::kShotKinds), {12, 14, 16});
    writeConvertedBytes(at(GenericData::kFreezeB), {11, 15, 19, 0});
    writeConvertedBytes(at(GenericData::kRushStages), {6, 8, 0x0C, 0x10, 0x14, 0x18, 0x20, 0x30});
    static_assert(GenericData::kRushStages + kGenericRushStageCount <= GenericData::kTablesEnd);
    static_assert(GenericData::kTablesEnd <= GenericData::kStandIn);
}

// --- stand-in data: the moves' animations, boxes and attacks until the character's own arrive ---
//
// Every animation the moves start has frames whose event bytes (+0x34, +0x35) take the values its
// phases wait for, in order, then a last frame. They draw nothing.

struct Frame {
    u8 duration = 2;
    u8 event = 0; // frame byte +2, the player's +0x34
    u8 cue = 0;   // frame byte +3, the player's +0x35
    u8 attack = 0;
    u8 guardCode = 0;
};

constexpr u32 kFrameSize = 0x14;
constexpr u32 kAnimationsPerTable = 64;
constexpr u32 kAttackFrames = 34; // attack numbers 0 to 33
constexpr u8 kHitAttack = 1;      // the record the attack frames use
constexpr u8 kLastFrame = 0x40;
constexpr u8 kRecoveryCue = 0x80; // a negative frame word: the core's box walk stops there

class StandInWriter {
public:
    explicit StandInWriter(u32 offset) : mCursor(offset) {}

    u32 take(u32 bytes) {
        const u32 start = mCursor;
        mCursor += (bytes + 3) & ~3u;
        assert(mCursor <= GenericData::kEnd);
        return start;
    }

    // Frames one after the other, the last one marked as the end; the first frame's offset.
    u32 animation(std::initializer_list<Frame> frames) {
        const u32 start = take(static_cast<u32>(frames.size()) * kFrameSize);
        u32 offset = start;
        u32 n = 0;
        for (const Frame& f : frames) {
            const bool last = ++n == frames.size();
            writeConvertedByte(at(offset + 0x00), f.duration);
            writeConvertedByte(at(offset + 0x01), last ? kLastFrame : 0);
            writeConvertedByte(at(offset + 0x02), f.event);
            writeConvertedByte(at(offset + 0x03), f.cue);
            writeConvertedLong(at(offset + 0x04), chars1Data(mBlankSprite));
            writeConvertedByte(at(offset + 0x08), 1);
            writeConvertedByte(at(offset + 0x09), f.attack);
            writeConvertedByte(at(offset + 0x0D), f.guardCode);
            offset += kFrameSize;
        }
        return start;
    }

    void setBlankSprite(u32 offset) { mBlankSprite = offset; }

private:
    u32 mCursor;
    u32 mBlankSprite = 0;
};

// A table of 64 animations: every number plays `plain` (or `guard` for the guard numbers), the
// numbers given play their own.
struct Entry {
    u32 number;
    u32 animation;
};
void writeAnimationTable(u32 table, u32 plain, u32 guard, std::initializer_list<u32> guards,
                         std::initializer_list<Entry> own) {
    for (u32 n = 0; n < kAnimationsPerTable; ++n)
        writeConvertedWord(at(table + 2 * n), static_cast<u16>(plain - table));
    for (u32 n : guards)
        writeConvertedWord(at(table + 2 * n), static_cast<u16>(guard - table));
    for (const Entry& e : own)
        writeConvertedWord(at(table + 2 * e.number), static_cast<u16>(e.animation - table));
}

void writeBox(u32 offset, s16 x, s16 y, u16 halfWidth, u16 halfHeight) {
    writeConvertedWords(at(offset), {x, y, halfWidth, halfHeight});
}

// An attack record that hits like the neutral character's.
void writeAttackRecord(u32 offset, s16 x, s16 y, u16 halfWidth, u16 halfHeight) {
    writeBox(offset, x, y, halfWidth, halfHeight);
    writeConvertedByte(at(offset + 0x08), 10);   // damage class
    writeConvertedByte(at(offset + 0x0C), 4);    // stun
    writeConvertedByte(at(offset + 0x0E), 1);    // hit number
    writeConvertedByte(at(offset + 0x0F), 1);    // spark: sound row 1
    writeConvertedByte(at(offset + 0x10), 8);    // hit stop
    writeConvertedByte(at(offset + 0x11), 4);    // gauge gain
    writeConvertedByte(at(offset + 0x16), 1);    // finish kind
    writeConvertedByte(at(offset + 0x17), 1);    // knock-out effect
    writeConvertedByte(at(offset + 0x19), 0x11); // trade priority
}

// The throw records 0x4D, 0x4E (ground, groups A and B) and 0x50 (air): boxes that reach an
// opponent standing up to 80 pixels in front.
constexpr u32 kThrowRecords[] = {0x4D, 0x4E, 0x50};
constexpr u32 kAttackRecordCount = 0x51;

struct Layout {
    u32 boxSetList, boxSet, frameBoxIndex, frameAttribute, frameSound, cancelWindows, animationBlock;
    u32 table0, table1, table2, attackFrames;
};

Layout writeStandIn(StandInWriter& w) {
    Layout l{};
    const u32 blank = w.take(4);
    writeConvertedWord(at(blank), 8); // a sprite frame of the kind that draws nothing
    w.setBlankSprite(blank);

    // Boxes: body, push and the attack table (record n at 32 n).
    l.boxSetList = w.take(12);
    l.boxSet = w.take(0x40 + 32 * kAttackRecordCount);
    for (u32 i = 0; i < 3; ++i)
        writeConvertedLong(at(l.boxSetList + 4 * i), chars1Data(l.boxSet));
    writeConvertedWords(at(l.boxSet), {0x10, 0x20, 0x20, 0x30, 0x40});
    writeBox(l.boxSet + 0x10 + 8, 0, 48, 20, 48);
    writeBox(l.boxSet + 0x30 + 8, 0, 40, 16, 40);
    writeAttackRecord(l.boxSet + 0x40 + 32 * kHitAttack, -40, 56, 24, 12);
    for (u32 r : kThrowRecords)
        writeAttackRecord(l.boxSet + 0x40 + 32 * r, -40, 48, 40, 40);
    l.frameBoxIndex = w.take(8);
    writeConvertedLong(at(l.frameBoxIndex + 4), 0x01000001u);
    l.frameAttribute = w.take(16);
    l.frameSound = w.take(8 * 16); // no frame sounds: every code 0

    // Cancel windows: one block for every level; the first window of attack n is 4 + n frames (so
    // each attack's is its own), the second 8.
    l.cancelWindows = w.take(8 + 2 * kAttackFrames);
    for (u32 i = 0; i < 4; ++i)
        writeConvertedWord(at(l.cancelWindows + 2 * i), 8);
    for (u32 n = 0; n < kAttackFrames; ++n)
        writeConvertedBytes(at(l.cancelWindows + 8 + 2 * n), {static_cast<u8>(kFirstCancelWindow + n), 8});

    // The tables: 64 offsets each, then the animations.
    l.table0 = w.take(2 * kAnimationsPerTable);
    l.table1 = w.take(2 * kAnimationsPerTable);
    l.table2 = w.take(2 * kAnimationsPerTable);
    l.attackFrames = w.take(2 * kAnimationsPerTable);
    const u32 plain = w.animation({{}, {.cue = 0}, {}});
    const u32 guard = w.animation({{.guardCode = 1}, {.guardCode = 1}, {.guardCode = 1}});
    // A guard number keeps the blocking frames even where a move plays it.
    const u32 guardMove = w.animation({{.duration = 4, .guardCode = 1}, {.duration = 4, .guardCode = 1}});
    const u32 pose = w.animation({{.duration = 8}, {.duration = 8}});
    // Waits for +0x35, then for it to clear (the throws, the projectile and the counter).
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}, {.duration = 4}});
    // Rising starts: the cue is up until the take-off.
    const u32 rise =
        w.animation({{.duration = 4, .cue = 1}, {.duration = 4, .attack = kHitAttack}, {.duration = 30}});
    // +0x34 up, then down, then +0x35 (move 8); +0x34 up and down (the gauge-mode activation).
    const u32 gaugeShot = w.animation({{}, {.duration = 4, .event = 1}, {}, {.cue = 1}, {}, {.duration = 4}});
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});
    // Move 0x0A: +0x35 up, then down for the rise.
    const u32 gaugeRise = w.animation({{}, {.duration = 4, .cue = 1}, {.duration = 40}});
    // The rush: the flash cue, the run's attack frames (more than its eight stages), then a
    // negative cue: the miss.
    const u32 rush = w.animation({{},
                                  {.duration = 4, .cue = 1},
                                  {},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.cue = 0x80},
                                  {.duration = 6}});
    // After the rush's hit: forward while the cue is up, then the flight.
    const u32 rushHit = w.animation({{.duration = 4, .cue = 1}, {}, {.duration = 6}, {.duration = 10}});
    // The finisher: a longer push forward than the plain hit's, so the two tell apart.
    const u32 rushFinisher = w.animation({{.duration = 6, .cue = 1}, {}, {.duration = 10}});
    writeAnimationTable(l.table0, plain, guard, {21, 22, 23, 24, 25, 26},
                        {{2, pose},
                         {35, pose},
                         {36, pose},
                         {37, pose},
                         {38, pose},
                         {43, activation},
                         {47, activation},
                         {48, pose},
                         {49, pose},
                         {50, pose}});
    writeAnimationTable(l.table1, plain, guardMove, {6, 7, 8, 9, 10},
                        {{0, onCue},
                         {1, onCue},
                         {4, rise},
                         {5, rise},
                         {6, rise},
                         {0x10, onCue},
                         {0x11, onCue},
                         {0x12, onCue},
                         {0x13, onCue},
                         {0x16, onCue},
                         {23, rise},
                         {28, gaugeRise},
                         {39, gaugeShot},
                         {40, gaugeShot},
                         {41, gaugeShot},
                         {42, rush},
                         {43, rushHit},
                         {44, rushFinisher}});
    writeAnimationTable(l.table2, plain, guard, {12, 15, 18, 43, 44, 45}, {});

    // The normal-attack frames: start-up, an active frame, recovery; attacks 30 and 33 move
    // forward while their cue is up, attack 31 hops once its cue is down.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    const u32 advancing = w.animation({{.duration = 4},
                                       {.duration = 3, .cue = 1, .attack = kHitAttack},
                                       {.duration = 3, .cue = 1},
                                       {.duration = 6}});
    const u32 hop = w.animation(
        {{.duration = 3, .cue = 1}, {.duration = 4, .attack = kHitAttack}, {.duration = 60, .cue = 0}});
    writeAnimationTable(l.attackFrames, attack, attack, {}, {{30, advancing}, {31, hop}, {33, advancing}});

    l.animationBlock = w.take(48);
    for (u32 v = 0; v < 3; ++v) {
        // In the order table 0, reaction table, table 1, attack frames.
        const u32 block = l.animationBlock + 16 * v;
        writeConvertedLong(at(block), chars1Data(l.table0));
        writeConvertedLong(at(block + 4), chars1Data(l.table2));
        writeConvertedLong(at(block + 8), chars1Data(l.table1));
        writeConvertedLong(at(block + 12), chars1Data(l.attackFrames));
    }
    return l;
}

// --- the computer's script: walk in, then ask for each move in turn ---

namespace op {
constexpr u16 kWait = 0x0000;
constexpr u16 kWalkTowardTo = 0x0200;
constexpr u16 kSpecial = 0x0800;
constexpr u16 kRestart = 0xFF02;
} // namespace op

// The operand of a move request: bit 11, the move in bits 4-7 (shifted by 3), the strength in 12-14.
constexpr u16 moveRequest(u8 move, u8 strength) {
    return static_cast<u16>(0x0800 | (move << 3) | (strength << 12));
}

u32 writeCpuScript(StandInWriter& w) {
    using namespace op;
    const u8 moves[] = {kGenericRisingAttack,    kGenericProjectile,  kGenericJumpingAttack,
                        kGenericStance,          kGenericProjectileB, kGenericGaugeProjectile,
                        kGenericRisingGaugeMove, kGenericRush,        kGenericButton15Pose};
    std::vector<u16> words{0};
    for (u32 i = 0; i < sizeof moves; ++i) {
        words.insert(words.end(), {kWalkTowardTo, 80, kSpecial,
                                   moveRequest(moves[i], static_cast<u8>(2 * (i % 3))), kWait, 30});
    }
    words.push_back(kRestart);
    const u32 offset = w.take(2 * static_cast<u32>(words.size()) + 8);
    u32 cursor = offset;
    for (u16 word : words) {
        writeConvertedWord(at(cursor), word);
        cursor += 2;
    }
    // The main set: one offset a situation, from the set's start.
    const u32 set = cursor;
    for (u32 i = 0; i < 4; ++i)
        writeConvertedWord(at(set + 2 * i), static_cast<u16>(offset - set));
    return set;
}

void writeColumn(u32 slot, const Layout& l, u32 cpuScripts) {
    const std::pair<CharacterRow, Routine> routines[] = {
        {CharacterRow::commandInputRow, &genericCommandInput},
        {CharacterRow::normalAttackRow, &genericNormalAttack},
        {CharacterRow::commandMoveRow, &genericMoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &genericMoveDispatcher},
        {CharacterRow::airAttackRow, &genericAirAttackStart},
        {CharacterRow::counterMoveRowAir, &genericCounterStart},
        {CharacterRow::counterMoveRowGround, &genericCounterStartB},
        {CharacterRow::roundStartHookRow, slot == 0 ? &attachFollowerObject : &doNothingRoutine},
        {CharacterRow::throwRoutineRowHuman, &genericThrow},
        {CharacterRow::throwRoutineRowCpu, &genericThrow},
        {CharacterRow::victoryRoutineRow, &genericPose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &genericPose0E},
        {CharacterRow::cpuMoveChecks, &genericCpuMoveTest},
    };
    for (const auto& [row, routine] : routines)
        writeCharacterRoutine(row, slot, routine);
    const std::pair<CharacterRow, u32> data[] = {
        {CharacterRow::boxSetRow, chars1Data(l.boxSetList)},
        {CharacterRow::frameBoxIndexRow, chars1Data(l.frameBoxIndex)},
        {CharacterRow::frameAttributeRow, chars1Data(l.frameAttribute)},
        {CharacterRow::frameDataBaseRow, chars1Data(l.frameSound)},
        {CharacterRow::cancelWindowRow, chars1Data(l.cancelWindows)},
        {CharacterRow::CharacterAnimationTables, chars1Data(l.animationBlock)},
        {CharacterRow::cpuMainScripts, chars1Data(cpuScripts)},
    };
    for (const auto& [row, value] : data)
        writeCharacterLong(row, slot, value);
}

} // namespace

void writeGenericCharacter() {
    writeTables();
    StandInWriter writer(GenericData::kStandIn);
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScript(writer);
    for (u32 slot : {0u, 18u, 20u, 23u})
        writeColumn(slot, layout, scripts);
}

} // namespace board
