/*
 * Runs three moves of slot 25 as phase tables. Two are a leaping dive that share all steps but the
 * first: they rise, turn down in the air and land. The third lifts off, hovers, fires volleys for
 * as long as the player earns them, then dives at the opponent and bounces off. Contacts, hits and
 * counts pass between steps in the player record, and some fields change meaning on the way:
 * kMoveTimer is the hover time, then the volleys left.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"

#include <cstdlib>

// The file's own steps: the leaping dive (moves 0x0E and 0x16) and the hover with its volleys
// and its dive (move 0x10).
namespace board::slot25::dives {

namespace {

using namespace generic;
using S25 = Slot25Field;
using D25 = Slot25Data;

constexpr u8 kHoverHeight = 128;
constexpr u8 kHoverFrames = 60;
constexpr u8 kVolleyType = 32, kSecondVolley = 2, kVolleyCollision = 10;
constexpr u16 kVolleyButtons = 0x770F;
constexpr u8 kVolleyShake = 24, kDiveShake = 16;
constexpr u8 kGaugeIndex = 3;

u8 cue() {
    return self8(S25::kFrameCue);
}
u8 byteAt25(u32 table, u32 count, u32 index, const char* name) {
    return read8(chars3Data(table + checkedTableIndex(index, count, name)));
}
void launch(u32 row) {
    setSelf32(S25::kVelX, read32(row));
    setSelf32(S25::kAccelX, read32(row + 4));
    setSelf32(S25::kVelY, read32(row + 8));
    setSelf32(S25::kAccelY, read32(row + 12));
}
void openDive() {
    setPhase(2);
    setSelf8(S25::kByte0CE, 1);
    setSelf8(S25::kAirborne, 1);
    setSelf8(S25::kBasicStarted, 0);
    // slot25DiveTurn knocks the player back on a set contact, so an old one would end the dive on
    // its first frame.
    setSelf8(S25::kAttackContact, 0);
    setSelf16(S25::kPosY, 0);
}
bool edgeAhead() {
    return ((self8(S25::kEdgeContact) >> (self8(S25::kFacing) & 7)) & 1) != 0;
}

// --- moves 0x0E and 0x16 ---

void diveStart() {
    openDive();
    gainGauge(6);
    run(&addMatchScore);
    // Rows 0 to 2 serve level 0 and above, rows 3 to 5 a negative level: level -1 at strength 4 is
    // row 5, launching at vx 20.0 and vy 14.0.
    const u32 row =
        (selfLevel() < 0 ? 3u : 0u) + checkedTableIndex(strength() / 2u, 3, "slot 25 dive launch");
    launch(chars3Data(D25::kDiveLaunch + 16 * row));
    animationSet1(strength() + 27u);
}
void reversalStart() {
    if (animationEnded()) {
        openDive();
        launch(chars3Data(D25::kReversalLaunch));
        return animationSet1(60);
    }
    if (cue() != 0) {
        // Clearing the cue gives one effect per cue, however many frames the animation holds it.
        setSelf8(S25::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
    }
    step();
}
void turnDown(double vx, double ax) {
    setPhase(4);
    setSelf32(S25::kVelX, fixed(vx));
    setSelf32(S25::kAccelX, fixed(ax));
    setSelf32(S25::kVelY, 0);
    setSelf32(S25::kAccelY, fixed(-0.4375));
    animationSet1(strength() + 28u);
}
// A negative level turns at the apex and falls straight; any other level once vx turns back.
void slot25DiveTurn() {
    if (self8(S25::kAttackContact) != 0) {
        setPhase(4);
        return slot25KnockBack();
    }
    run(&moveForwardX);
    fallStep();
    if (selfLevel() < 0) {
        if (static_cast<s32>(self32(S25::kVelY)) >= 0)
            return step();
        return turnDown(0, 0);
    }
    // The whole part is signed and rounds down, so any vx below zero reads as -1 or less. At
    // strength 0, 9.0 falling by 0.4375 reaches -0.1875 after 21 additions, and the dive turns.
    if (static_cast<s16>(self16(S25::kVelXWhole)) >= 0)
        return step();
    turnDown(-3.5, 0.09375);
}
// It moves only on frames with a cue.
void slot25DiveLanding() {
    if (cue() != 0) {
        run(&moveForwardX);
        const bool down = fallStep();
        // The turn's backward drift of -3.5 gains 0.09375 at a time. Since the test reads only the
        // whole part, the drift is stopped when vx reaches 1.0, not when it crosses zero.
        if (static_cast<s16>(self16(S25::kVelXWhole)) > 0) {
            setSelf32(S25::kVelX, 0);
            setSelf32(S25::kAccelX, 0);
        }
        if (down) {
            setPhase(6);
            landOnFloor();
            return animationSet1(strength() / 2u + 33u);
        }
    }
    step();
}
constexpr Routine kMove0ERows[] = {&diveStart, &slot25DiveTurn, &slot25DiveLanding, &animateThenEnterState04};
constexpr RoutineTable kMove0ETable{kMove0ERows, "slot 25 move 0x0E"};
constexpr Routine kMove16Rows[] = {&reversalStart, &slot25DiveTurn, &slot25DiveLanding,
                                   &animateThenEnterState04};
constexpr RoutineTable kMove16Table{kMove16Rows, "slot 25 move 0x16"};

// --- move 0x10 ---

u32 volleyIndex() {
    return self8(S25::kForceStrong) != 0 ? kGaugeIndex : strength() / 2u;
}
void hoverStart() {
    setPhase(2);
    animationSet1(36);
}
void hoverLiftOff() {
    step();
    // The lift-off waits for a frame without a cue, so the animation must open with a cued frame
    // to delay it.
    if (cue() != 0)
        return;
    setPhase(4);
    setSelf16(S25::kY, static_cast<u16>(self16(S25::kY) + 64));
    setSelf8(S25::kAirborne, 1);
    setSelf32(S25::kVelX, 0);
    setSelf32(S25::kAccelX, 0);
    setSelf32(S25::kVelY, fixed(8.5));
    setSelf32(S25::kAccelY, fixed(-0.375));
}
void hoverSettle() {
    setPhase(8);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
    setSelf8(S25::kMoveTimer, kHoverFrames);
    setSelf8(S25::kExclusiveRun, self8(S25::kForceStrong) != 0 ? 1 : 0xFF);
    gCpu.D0 = 0;
    gCpu.D1 = 40;
    run(&spawnEffect7ByStrength);
    step();
}
void hoverRise() {
    run(&moveForwardX);
    fallStep();
    // From 64 above the floor, 8.5 falling by 0.375 can climb about 96 more, enough to pass 128.
    // The result of fallStep is not used here, so a launch too weak to pass this height would
    // never leave the step.
    const s16 top = static_cast<s16>(self16(S25::kFloorY) + kHoverHeight);
    if (static_cast<s16>(self16(S25::kY)) <= top)
        return;
    setPhase(6);
    setSelf16(S25::kY, static_cast<u16>(top));
    setSelf16(S25::kPosY, 0);
    // Settling runs in the same frame and moves the phase on to 8.
    hoverSettle();
}
void hover() {
    const u8 t = static_cast<u8>(self8(S25::kMoveTimer) - 1);
    setSelf8(S25::kMoveTimer, t);
    if (static_cast<s8>(t) < 0) {
        setPhase(0x0A);
        setSelf8(S25::kExclusiveRun, 0);
        run(&setOpponentByte5F);
        setSelf8(S25::kInvulnerableTimer, 0);
        // From here kMoveTimer counts volleys: 2, 4 or 6 by strength, and 0 for a forced-strong
        // move, which therefore fires a single volley.
        const u32 i = volleyIndex();
        setSelf8(S25::kMoveTimer, byteAt25(D25::kVolleyCount, 4, i, "slot 25 volley count"));
        setSelf8(S25::kVolleyCredit, byteAt25(D25::kFirstCredit, 4, i, "slot 25 first credit"));
        setSelf8(S25::kVolleyIndex, 0);
        // Ends the frame held through the hover, so the volley animation starts without waiting
        // out its time.
        setSelf8(S25::kFrameTimer, 1);
    }
    if (static_cast<s8>(cue()) >= 0)
        step();
}
void fireVolley() {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kVolleyShake);
    const BoardAddress player = gCpu.A6;
    for (int i = 0; i < 2; ++i) {
        takeProjectileObject();
        // The player's address goes back into A6 before any exit, as the steps after this one
        // still work on the player. If no object is free, the volley stays short and kVolleyIndex
        // counts only those fired.
        gCpu.A6 = player;
        if (gCpu.flagResult == 0)
            return;
        const BoardAddress p = gCpu.A4;
        write8(p + ProjectileField::kActive, 1);
        write8(p + ProjectileField::kOnScreen, 0);
        write8(p + ProjectileField::kObjectType, kVolleyType);
        write8(p + ProjectileField::kObjectSubtype, i == 0 ? 0 : kSecondVolley);
        write8(p + ProjectileField::kStrengthCode, strength());
        write8(p + ProjectileField::kByte31, self8(S25::kVolleyIndex));
        write8(p + ProjectileField::kCollisionClass, kVolleyCollision);
        write8(p + ProjectileField::kEnhancedFlag, 1);
        write16(p + ProjectileField::kOwner, wordFromAddress(player));
        setSelf8(S25::kVolleyIndex, static_cast<u8>(self8(S25::kVolleyIndex) + 1));
    }
}
bool goOn() {
    if (read8(workRamGlobal(WorkRamGlobals::kRoundOver)) != 0)
        return false;
    if (selfIsCpu()) {
        gCpu.A1 = chars3Data(D25::kEndChance);
        return ask(&testRandomBit);
    }
    // A credit of n needs n + 1 pressed frames: 2 goes 1, 0, -1.
    return static_cast<s8>(self8(S25::kVolleyCredit)) < 0;
}
// A volley at each animation end while the player keeps pressing (a computer by chance). The count
// stops at 0: a continuation that finds it spent ends the series.
void volley() {
    if (!selfIsCpu() && (self16(S25::kPressedButtons) & kVolleyButtons) != 0)
        setSelf8(S25::kVolleyCredit, static_cast<u8>(self8(S25::kVolleyCredit) - 1));
    if (!animationEnded())
        return step();
    fireVolley();
    const u8 count = self8(S25::kMoveTimer);
    if (goOn() && count != 0) {
        setSelf8(S25::kMoveTimer, static_cast<u8>(count - 1));
        if (count - 1 != 0) {
            // At strength 2 the counts 4, 3 and 2 read entries 11, 10 and 9, credits 2, 5 and 127,
            // so each further volley asks for more presses.
            setSelf8(S25::kVolleyCredit, byteAt25(D25::kCredit, 24, (strength() * 4u + count - 1u) & 0xFF,
                                                  "slot 25 volley credit"));
            return step();
        }
    }
    setPhase(0x0C);
    animationSet1(37);
}
void diveSetUp() {
    if (!animationEnded())
        return step();
    setPhase(0x0E);
    setSelf16(S25::kDiveHitsLeft,
              read16(chars3Data(D25::kDiveAllowance +
                                2 * checkedTableIndex(strength() / 2u, 3, "slot 25 dive hits"))));
    // Raised before the velocities are worked out, so that they cover the full drop.
    setSelf16(S25::kY, static_cast<u16>(self16(S25::kY) + 48));
    faceOpponent();
    // Both speeds are 3/64 of their distance with no acceleration, giving a straight line that
    // reaches a point 16 above the floor at the opponent's x in about 21 frames. From 176 above
    // the floor the drop is 160, so vy is -7.5.
    const s32 down =
        static_cast<s32>((static_cast<u32>(self16(S25::kFloorY) + 16) << 16) - self32(S25::kPosY));
    setSelf32(S25::kVelY, static_cast<u32>(3 * (down >> 6)));
    // The distance is unsigned because moveForwardX follows the facing, which faceOpponent has
    // just set.
    const s32 across = std::abs(static_cast<s32>(read32(selfOpponent() + S25::kPosX) - self32(S25::kPosX)));
    setSelf32(S25::kVelX, static_cast<u32>(3 * (across >> 6)));
    setSelf32(S25::kAccelX, 0);
    setSelf32(S25::kAccelY, 0);
    setSelf8(S25::kAttackContact, 0);
    setSelf8(S25::kDownHitMode, 0xFF);
    const s32 pixels = across >> 16;
    // The distance picks one of three animation groups: 100 pixels at strength 2 gives (2 + 6) / 2
    // + 38 = 42.
    const u32 d = pixels <= 32 ? 0 : pixels <= 176 ? 6 : 12;
    animationSet1(((strength() + d) >> 1) + 38u);
}
void diveEnd() {
    setPhase(0x10);
    slot25KnockBack();
    animationSet1(47);
}
void volleyDive() {
    if (edgeAhead())
        return diveEnd();
    if (self8(S25::kAttackContact) != 0) {
        setSelf8(S25::kAttackContact, 0);
        // Strength 0 allows 2, so the third contact gives -1 and ends the dive. A contact it
        // survives only steps the animation, with no travel that frame.
        const u16 left = static_cast<u16>(self16(S25::kDiveHitsLeft) - 1);
        setSelf16(S25::kDiveHitsLeft, left);
        if (static_cast<s16>(left) >= 0)
            return step();
        return diveEnd();
    }
    run(&moveForwardX);
    if (!fallStep())
        return step();
    // The player is put on the floor but stays airborne, because diveEnd bounces it up again;
    // landOnFloor waits for bounceDown.
    setSelf16(S25::kY, self16(S25::kFloorY));
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kDiveShake);
    run(&spawnEffect5Pair);
    diveEnd();
}
void bounceDown() {
    run(&moveForwardX);
    // The bounce can start at floor height with vy 10.0, so a landing counts only once the player
    // is falling.
    if (fallStep() && static_cast<s32>(self32(S25::kVelY)) < 0) {
        setPhase(0x12);
        landOnFloor();
        return animationSet1(48);
    }
    step();
}
// Phases are twice the row number, so the setPhase values depend on this order.
constexpr Routine kMove10Rows[] = {
    &hoverStart, &hoverLiftOff, &hoverRise,  &hoverSettle, &hover,
    &volley,     &diveSetUp,    &volleyDive, &bounceDown,  &stepUntilEndThenState04};
constexpr RoutineTable kMove10Table{kMove10Rows, "slot 25 move 0x10"};

} // namespace

} // namespace board::slot25::dives

namespace board {

void slot25Move0E() {
    dispatchMovePhase(slot25::dives::kMove0ETable);
}
void slot25Move10() {
    dispatchMovePhase(slot25::dives::kMove10Table);
}
void slot25Move16() {
    dispatchMovePhase(slot25::dives::kMove16Table);
}

} // namespace board
