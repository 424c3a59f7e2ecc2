/*
 * Runs two advancing moves as phase machines, where each handler sets the even phase number that
 * picks the next row of its table. Move 6 waits for an animation cue and then repeats until its
 * counter runs out; a human prolongs it with buttons, while the computer follows a count or a
 * random test. Move 8 waits for a cue too, then travels on a timer until it is stopped or its
 * attack makes contact, which sends it into slot25KnockBack and a fall.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"

// The file's own steps: the rush (move 6) and the flat dash (move 8).
namespace board::slot25::rushes {

namespace {

using namespace generic;
using S25 = Slot25Field;
using D25 = Slot25Data;

constexpr u8 kRushFrames = 15;
constexpr u8 kRushGlow = 58;

u8 cue() {
    return self8(S25::kFrameCue);
}
u32 byStrength() {
    return checkedTableIndex(strength() / 2u, 3, "slot 25 rush strength");
}

// --- move 6 ---

void rushStart() {
    setPhase(2);
    setSelf8(S25::kByte0CE, 1);
    gainGauge(7);
    run(&addMatchScore);
    setSelf8(S25::kBasicStarted, 0);
    animationSet1(strength() / 2u + 12u);
}
void rushEnd() {
    setPhase(6);
    setSelf8(S25::kPaletteEffect, 0);
    setSelf8(S25::kByte0CE, 0);
    animationSet1(strength() / 2u + 18u);
}
void scoreTheFrame() {
    run(&clearPlayerCounters);
    run(&addMatchScore);
    setSelf8(S25::kBasicStarted, 0xFF);
}
// True when the byte timer reaches 0 from 1.
bool countOut() {
    // A timer of 15 answers true on the 15th call. Starting from 0 it wraps to 255 and answers
    // false, so 0 means 256 calls.
    const u8 t = self8(S25::kMoveTimer);
    setSelf8(S25::kMoveTimer, static_cast<u8>(t - 1));
    return t == 1;
}
bool fightStopped() {
    // A true answer from fightStateAllowsAction counts as a stop here, just like a nonzero value
    // in one of the three flags.
    return read8(workRamGlobal(WorkRamGlobals::kTimeOver)) != 0 ||
           read8(workRamGlobal(WorkRamGlobals::kFightInactive)) != 0 ||
           read8(workRamGlobal(WorkRamGlobals::kChallengerInterrupt)) != 0 || ask(&fightStateAllowsAction);
}
void rush() {
    if (fightStopped())
        return rushEnd();
    if (selfIsCpu()) {
        if (self8(S25::kAnimationEnded) != 0) {
            run(&clearPlayerCounters);
            run(&addMatchScore);
            if (self8(S25::kBasicStarted) == 0)
                setSelf8(S25::kBasicStarted, 0xFF);
            // For the computer the move timer counts finished animations, not calls. With button
            // group 0 it is not counted at all, and a random test ends the rush.
            if (self8(S25::kButtonGroup) != 0) {
                if (countOut())
                    return rushEnd();
            } else {
                gCpu.A1 = chars3Data(D25::kEndChance);
                if (ask(&testRandomBit))
                    return rushEnd();
            }
        }
        return step();
    }
    const u8 buttons = self8(S25::kRushButtons) & 7;
    if (buttons != 0) {
        // The lowest set bit wins: buttons 6 gives index 2. The index serves both as the new
        // strength and as the byte offset into a table of words.
        const u8 index = (buttons & 1) != 0 ? 0 : (buttons & 2) != 0 ? 2 : 4;
        const u16 minimum = read16(chars3Data(D25::kRushMinimum + index));
        // A press only renews the timer once it has dropped below the minimum; an earlier press
        // falls through to the normal countdown.
        if (self8(S25::kMoveTimer) < minimum) {
            setSelf8(S25::kMoveTimer, kRushFrames);
            if (index != strength()) {
                // A stronger or weaker button: the rush goes on at that strength.
                setSelf8(S25::kStrength, index);
                return animationSet1(index / 2u + 15u);
            }
            scoreTheFrame();
            return step();
        }
    }
    if (countOut())
        return rushEnd();
    scoreTheFrame();
    step();
}
void rushSignal() {
    step();
    if (cue() == 0)
        return;
    setPhase(4);
    setSelf8(S25::kMoveTimer, kRushFrames);
    setSelf8(S25::kPaletteEffect, kRushGlow);
    if (selfIsCpu())
        setSelf8(S25::kMoveTimer,
                 read8(chars3Data(D25::kRushCount +
                                  checkedTableIndex(self8(S25::kButtonGroup), 16, "slot 25 rush count"))));
    // The first rush pass runs in the same call as the cue, so it already uses up one count of a
    // human's 15.
    rush();
}
constexpr Routine kMove06Rows[] = {&rushStart, &rushSignal, &rush, &animateToNeutralTagOpponent};
constexpr RoutineTable kMove06Table{kMove06Rows, "slot 25 move 0x06"};

// --- move 8 ---

bool edgeAhead() {
    // The facing value selects the bit: facing 1 with edge contact 0x02 is true, facing 0 with the
    // same contact is false.
    return ((self8(S25::kEdgeContact) >> (self8(S25::kFacing) & 7)) & 1) != 0;
}
void dashStart() {
    setPhase(2);
    setSelf8(S25::kByte0CE, 1);
    setSelf8(S25::kAirborne, 1);
    gainGauge(6);
    run(&addMatchScore);
    setSelf8(S25::kBasicStarted, 0);
    // A contact left from an earlier attack would otherwise send the first dash pass straight into
    // the knock back.
    setSelf8(S25::kAttackContact, 0);
    setSelf16(S25::kPosY, 0);
    setSelf32(S25::kVelY, 0);
    setSelf32(S25::kAccelX, 0);
    setSelf32(S25::kAccelY, 0);
    setSelf32(S25::kVelX, read32(chars3Data(D25::kDashSpeed + 4 * byStrength())));
    setSelf16(S25::kDashTimer, read16(chars3Data(D25::kDashTime + 2 * byStrength())));
    // Start and stop animations come in pairs: strengths 0, 2 and 4 use 6, 8 and 10 here, and 7, 9
    // and 11 in dashStop.
    animationSet1(strength() + 6u);
}
void dashSignal() {
    step();
    if (cue() == 0)
        return;
    setPhase(4);
    setSelf8(S25::kFrameTimer, 1);
    step();
}
void dashStop() {
    setPhase(8);
    landOnFloor();
    setSelf8(S25::kAttackContact, 0);
    animationSet1(strength() + 7u);
}
// Until its time runs out, the screen edge ahead or a push contact ends it.
void dash() {
    if (self8(S25::kAttackContact) != 0) {
        // slot25KnockBack sets only the motion and its mark, so the phase has to be chosen here.
        // Contact is tested before the edge and therefore wins over it.
        setPhase(6);
        return slot25KnockBack();
    }
    if (edgeAhead() || self8(S25::kPushContact) != 0)
        return dashStop();
    const u16 t = self16(S25::kDashTimer);
    setSelf16(S25::kDashTimer, static_cast<u16>(t - 1));
    // The pass that finds 1 stops without moving, so a time of N gives N - 1 moves.
    if (t == 1)
        return dashStop();
    run(&moveForwardX);
    step();
}
void dashKnockedBack() {
    run(&moveForwardX);
    if (!fallStep())
        return;
    setPhase(8);
    landOnFloor();
    animationSet1(strength() + 7u);
}
constexpr Routine kMove08Rows[] = {&dashStart, &dashSignal, &dash, &dashKnockedBack,
                                   &stepUntilEndThenState04};
constexpr RoutineTable kMove08Table{kMove08Rows, "slot 25 move 0x08"};

} // namespace

} // namespace board::slot25::rushes

namespace board {

void slot25Move06() {
    dispatchMovePhase(slot25::rushes::kMove06Table);
}
void slot25Move08() {
    dispatchMovePhase(slot25::rushes::kMove08Table);
}

void slot25KnockBack() {
    using S25 = Slot25Field;
    using generic::fixed;
    setSelf8(S25::kKnockedBack, 1);
    setSelf32(S25::kVelX, fixed(-2.0));
    setSelf32(S25::kAccelX, 0);
    setSelf32(S25::kVelY, fixed(10.0));
    setSelf32(S25::kAccelY, fixed(-0.5));
    setSelf16(S25::kPosX, 0);
    setSelf16(S25::kPosY, 0);
}

} // namespace board
