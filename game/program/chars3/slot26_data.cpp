#include "game/program/base/converted_game_data.h"
#include "game/program/base/player_fields.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/slot26_character.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

#include <initializer_list>

// The file's own steps.
namespace board::slot26::data {

namespace {

constexpr u32 kSlot = 26;
using D26 = Slot26Data;

constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}
constexpr u32 at(u32 offset) {
    return kChars3DataSectionOffset + offset;
}
void writeLongs(u32 offset, std::initializer_list<double> values) {
    for (const double v : values) {
        writeConvertedLong(at(offset), fx(v));
        offset += 4;
    }
}

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFD0000u, 0x00020000u}, {0xFFFCE000u, 0x00022000u}, {0xFFFCF000u, 0x00021000u}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, 0x00072000u, 0, 0xFFFFB000u},
                                  {0, 0x00072000u, 0, 0xFFFFB000u},
                                  {0xFFFC8000u, 0x00070000u, 0x00000500u, 0xFFFFB000u},
                                  {0x00040000u, 0x00074000u, 0xFFFFFB00u, 0xFFFFB000u}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

// Where move 0x12's grab puts the player on the opponent, by the opponent's slot: (dx, dy).
void writePlaceAtOpponent() {
    constexpr s16 kFree[32][2] = {{-3, 87},  {-7, 87},  {-2, 87},  {-2, 90}, {1, 75},   {8, 89},  {-3, 96},
                                  {11, 87},  {-30, 88}, {0, 93},   {-7, 83}, {-3, 110}, {0, 87},  {3, 81},
                                  {-23, 89}, {-14, 87}, {-31, 97}, {-1, 81}, {1, 75},   {-8, 89}, {-3, 96},
                                  {-14, 99}, {7, 81},   {-3, 87},  {-6, 82}, {-22, 82}, {-7, 84}, {-6, 96},
                                  {0, 97},   {5, 79},   {7, 81},   {7, 81}};
    constexpr s16 kHeld[32][2] = {{-2, 58},  {-3, 58},  {-2, 60},  {-3, 58},  {-3, 61},  {4, 58},   {-3, 65},
                                  {10, 56},  {-30, 61}, {-4, 55},  {-11, 50}, {-6, 72},  {0, 58},   {-9, 48},
                                  {-23, 49}, {-12, 63}, {-25, 71}, {-6, 50},  {-3, 61},  {5, 60},   {-3, 65},
                                  {4, 65},   {-13, 48}, {-2, 58},  {-22, 59}, {-27, 55}, {-12, 52}, {-8, 65},
                                  {1, 58},   {1, 55},   {-13, 48}, {-13, 48}};
    u32 offset = D26::kPlaceAtOpponent;
    for (const auto* table : {kFree, kHeld})
        for (u32 slot = 0; slot < kS26PlaceSlots; ++slot)
            for (const s16 v : table[slot]) {
                writeConvertedWord(at(offset), static_cast<u16>(v));
                offset += 2;
            }
}

// The moves' tables by strength 0, 2, 4.
void writeMoveTables() {
    writeLongs(D26::kMove02Start, {1.0, 3.0, 1.5, 3.5, 2.0, 4.0});
    writeLongs(D26::kMove02Bounce, {3.0, 4.0, 4.0, 5.0, 5.0, 6.0});
    writeLongs(D26::kMove18Start, {3.0, 4.0, 4.0, 5.0, 5.0, 6.0});
    writeLongs(D26::kMove1AHop, {2.0, 3.0, 4.0});
    writeLongs(D26::kMove1AReHop, {2.0, 3.0, 4.0});
    writeLongs(D26::kMove20Leap, {3.0, 7.0, 4.0, 8.0, 5.0, 9.0});
    writeConvertedBytes(at(D26::kMove1AImpact), {0x51, 0x52, 0x53});
    writeConvertedWords(at(D26::kMove20Hold), {110, 144, 178});
    writeConvertedBytes(at(D26::kMove20LeapTime), {14, 16, 18});
    writeConvertedWords(at(D26::kStanceFrames), {90, 180, 300});
    writeConvertedBytes(at(D26::kStanceSafeFrames), {8, 12, 16});
    writeConvertedBytes(at(D26::kStrikeDamage), {20, 26, 32, 20, 26, 32, 20, 28, 36});
    writeConvertedWords(at(D26::kRidingOffsets),
                        {static_cast<u16>(-46), 94, static_cast<u16>(-46), 94, static_cast<u16>(-79), 128});
    writeConvertedBytes(at(D26::kFollowUpDamage),
                        {12, 28, 44, 8, 24, 40, 24, 40, 56, 20, 36, 52, 18, 34, 50, 20, 36, 52});
    writePlaceAtOpponent();
    writeConvertedWords(at(D26::kGaugeGrabHold), {110, 132, 154});
    writeConvertedBytes(at(D26::kGaugeStrikeSafe), {11, 19, 31});
    writeConvertedBytes(at(D26::kGaugeStrikeSteps), {0, 0, 0, 20, 0, 10, 0, 4});
    writeLongs(D26::kGaugeStrikeLeap, {4.0, 3.5, 5.0, 4.0, 6.0, 4.5});
    writeConvertedBytes(at(D26::kHeavySteps), {0, 10, 8, 24, 0, 2, 10, 4});
    writeConvertedBytes(at(D26::kPoseChoice), {2, 4, 6, 8, 2, 4, 6, 8, 2, 4, 6, 8, 2, 4, 6, 8});
    static_assert(D26::kTablesEnd <= D26::kStandIn);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame), or one whose cues come when a phase waits for
// them; the moves that strike carry the hit attack ---

using namespace standin;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars3DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kAttackRecords = 0x5C; // the throws and slams name records up to 0x5B
constexpr u32 kAttackFrames = 0x23;  // frames 0 to 0x22
constexpr u32 kAnimations = 0x4B;    // table 1 to animation 0x4A
constexpr u8 kTagAttack = 2;         // the stance strikes' record: its hit leaves reaction 13

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(
        w, kAttackRecords,
        {1, kTagAttack, 0x24, 0x25, 0x26, 0x29, 0x2A, 0x2B, 0x2C, 0x2E, 0x2F, 0x30, 0x38, 0x54},
        kAttackFrames, kFirstCancelWindow, kAnimations);
    writeConvertedByte(kChars1DataSectionOffset + l.boxSet + 0x40 + AttackRecord::kSize * kTagAttack +
                           AttackRecord::kReactionKind,
                       13);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 strike = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80, .attack = kHitAttack}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // The stance's strikes hit with the record that lets them tag.
    const u32 stanceStrike =
        w.animation({{.duration = 3}, {.duration = 4, .attack = kTagAttack}, {.duration = 6}});
    // Move 0x1A takes off on the cue's end, lands in its long quiet frame and grabs on cue 1.
    const u32 hopGrab = w.animation({{.cue = 1}, {.duration = 24}, {.duration = 4, .cue = 1}, {}});
    // The ride follows the tag by the cues 0, 1 and 2 only; its event starts the dive.
    const u32 ride = w.animation({{.duration = 6},
                                  {.duration = 6, .cue = 1},
                                  {.duration = 6, .cue = 2},
                                  {.event = 1},
                                  {.duration = 30}});
    // The gauge strike steps on the event values 3, 5 and 7 once its flash has come and gone.
    const u32 steps = w.animation({{.event = 1, .cue = 1},
                                   {.cue = 0},
                                   {.duration = 4, .event = 3},
                                   {.duration = 4, .event = 5},
                                   {.duration = 4, .event = 7},
                                   {}});
    // The throws that spark on a negative cue let go on the positive one after it; the air grab
    // falls on the event first.
    const u32 sparkThenImpact = w.animation({{.event = 1}, {.cue = 0x80}, {.cue = 1}, {}});
    const auto n = [&] { return w.animation(w.framesOf(neutral)); };
    const auto s = [&] { return w.animation(w.framesOf(strike)); };
    const auto t = [&] { return w.animation(w.framesOf(stanceStrike)); };
    const auto h = [&] { return w.animation(w.framesOf(steps)); };
    const auto p = [&] { return w.animation(w.framesOf(sparkThenImpact)); };
    writeAnimationTable(w, 0, l.table0, neutral, {});
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{0x0D, s()},   {0x0E, s()}, {0x0F, s()}, {0x1E, s()}, {0x21, stanceStrike},
                         {0x22, t()},   {0x23, t()}, {0x24, s()}, {0x25, s()}, {0x26, s()},
                         {0x29, ride},  {0x30, s()}, {0x31, s()}, {0x32, s()}, {0x36, hopGrab},
                         {0x39, steps}, {0x3A, h()}, {0x3B, h()}, {0x49, s()}, {0x4A, s()},
                         {0x47, n()},   {0x1C, p()}, {0x27, p()}, {0x2A, p()}},
                        kAnimations);
    writeAnimationTable(w, 2, l.table2, neutral, {});
    // The crouching hop and leap take off, and the strong crouching slide starts, once the cue is
    // clear: their frames end on a quiet one.
    const u32 quietEnd = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                      {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                      {.duration = 6}});
    const auto q = [&] { return w.animation(w.framesOf(quietEnd)); };
    writeAnimationTable(w, 3, l.attackFrames, attack, {{0x0D, quietEnd}, {0x0E, q()}, {0x11, q()}},
                        kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn; the stance's strikes, jump and leap
// come from the stance, the reversal from the core, move 0x16 from the gauge grab, the air grab
// from a jump.
constexpr u8 kScriptMoves[] = {kS26PairMove, kS26Move02,      kS26Button15,  kS26Stance, kS26Move18,
                               kS26Move1A,   kS26GaugeStrike, kS26GaugeGrab, kS26Move20};

void writeColumn26() {
    Writer writer(fromChars1Section(D26::kStandIn), fromChars1Section(D26::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScripts(kSlot, kScriptMoves, {.close = {kS26GaugeGrab}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot26CommandInput},
        {CharacterRow::normalAttackRow, &slot26NormalAttack},
        {CharacterRow::commandMoveRow, &slot26MoveDispatch},
        {CharacterRow::cpuCommandMoveRow, &slot26MoveDispatch},
        {CharacterRow::airAttackRow, &slot26AirAttackStart},
        {CharacterRow::counterMoveRowAir, &slot26StartMove6},
        {CharacterRow::counterMoveRowGround, &slot26StartMove6Dash},
        {CharacterRow::roundStartHookRow, &slot26SetupHook},
        {CharacterRow::throwRoutineRowHuman, &slot26Throw},
        {CharacterRow::throwRoutineRowCpu, &slot26Throw},
        {CharacterRow::victoryRoutineRow, &slot26WinPose},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &slot26RoundIntro},
        {CharacterRow::cpuMoveChecks, &slot26CpuMoveCheck},
    };
    writeColumn(kSlot, routines, layout, scripts);
}

} // namespace

} // namespace board::slot26::data

namespace board {

void writeSlot26Character() {
    slot26::data::writeMovement();
    slot26::data::writeMoveTables();
    slot26::data::writeColumn26();
}

} // namespace board
