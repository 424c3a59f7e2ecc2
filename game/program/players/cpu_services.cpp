/*
 * Answers the questions that drive the CPU player: whether it is free, how far away an attack box
 * is, whether a threat is near, and whether a guard, reaction, wall jump or follow-up should
 * begin. Routines in the register style leave their result through answer() or in D1, while the
 * small helpers return values and put back the address registers they borrow. The start routines
 * and pickCpuAirMove write the player's state and activity themselves. The threat scans share
 * gThreat, which cpuSeesThreat clears before each scan.
 */
#include "game/program/players/cpu_local.h"
#include "game/program/players/player_core.h"
#include "game/program/services/random_numbers.h"

#include <cstdlib>

namespace board {

namespace {

using F = PlayerField;

constexpr u32 kPoolSlots = 12;
constexpr u32 kPoolSlotSize = 0x100;

// Routine word 2 alone is not enough: actions 6, 10, 14 and 16 still count as busy.
bool recordFree(BoardAddress r) {
    const u8 action = read8(r + F::kAction);
    return read16(r + F::kRoutine) == 2 && action != 6 && action != 10 && action != 14 && action != 16;
}
// The long +8 of a record's current frame: its box, attack, attribute and foot bytes.
bool frameActs(BoardAddress r) {
    return read32(read32(r + F::kFramePointer) + 8) != 0;
}
u16 stateWord(BoardAddress r) {
    return read16(r + F::kRoutine);
}

// --- the threat scan ---

bool poolThreat(s32 pool) {
    const u16 px = self16(F::kX);
    const u8 side = self8(F::kPlayerSide);
    for (u32 n = 0; n < kPoolSlots; ++n) {
        const BoardAddress slot = wramAddress(pool) + kPoolSlotSize * n;
        if (read8(slot + ProjectileField::kActive) != 1 ||
            static_cast<s8>(read8(slot + ProjectileField::kByte68)) < 0 ||
            read8(slot + ProjectileField::kPlayerSide) == side)
            continue;
        // Adding 0x50 before the unsigned compare covers both sides in one test: offsets from -80
        // to 79 pass, while -81 wraps to 65535 and fails.
        if (static_cast<u16>(read16(slot + ProjectileField::kX) + 0x50 - px) < 0xA0)
            return true;
    }
    return false;
}
bool poolsThreat() {
    return poolThreat(WorkRamGlobals::kProjectileSlotsSide0) ||
           poolThreat(WorkRamGlobals::kProjectileSlotsSide1);
}

// Frames an attack reach scan reads at most: an animation without an end would have no end.
constexpr u32 kReachScanFrames = 256;

// Walks the animation from the current frame to the first frame with an attack, so a threat is
// seen before the attack comes out. A nonzero kBasicStarted turns either positive result into a
// no.
bool reachThreat(BoardAddress r) {
    const u16 px = self16(F::kX), rx = read16(r + F::kX);
    const bool blocked = read8(r + F::kBasicStarted) != 0;
    BoardAddress frame = read32(r + F::kFramePointer);
    for (u32 n = 0; n < kReachScanFrames; ++n, frame += kPlayerFrameSize) {
        const u8 attack = read8(frame + PlayerFrame::kAttackIndex);
        if (attack != 0) {
            s32 boxX = static_cast<s16>(read16(read32(r + F::kAttackTable) + AttackRecord::kSize * attack));
            if (read8(r + F::kFacing) != 0)
                boxX = -boxX;
            // The box must lie within 96 on either side. If it does not, the wider test on the
            // record's own position still decides: with the record 100 to the right and a box
            // offset of 40, 236 exceeds 192, but 100 + 128 = 228 is within 256 and counts as a
            // threat.
            if (static_cast<u16>(boxX + rx + 96 - px) <= 192)
                return !blocked;
            break;
        }
        // A control byte of 64 or more ends the walk, after that frame's own attack has been
        // looked at.
        if (read8(frame + PlayerFrame::kControl) >= 64)
            break;
    }
    return static_cast<u16>(rx + 128 - px) <= 256 && !blocked;
}

bool recordThreat(BoardAddress r) {
    if (self8(F::kAirborne) != 0 && read8(r + F::kAirborne) == 0)
        return false;
    // This counts as a threat at any distance; the case below still has to pass the reach test.
    if (read8(r + F::kScoredByStrength) != 0)
        return true;
    if (static_cast<s8>(read8(r + F::kCounterGroupByte)) >= 0 && read8(r + F::kCounterHittable) != 0)
        return reachThreat(r);
    return false;
}

// Table routines return nothing, so a scan reports here. The team scan writes it only on a hit and
// relies on it being false beforehand.
bool gThreat = false;
void scanThreatsOneOnOne() {
    gThreat = poolsThreat() || recordThreat(cpuOpponent());
}
void scanThreatsTeam() {
    if (poolsThreat()) {
        gThreat = true;
        return;
    }
    // Fight state 2 with side index 1 reads byte 5, whose low four bits name the player records to
    // examine.
    const u32 index = 2u * wordAt(WorkRamGlobals::kFightState) + self8(F::kSideIndex);
    const u8 flags = read8(playersData(PlayersData::kCpuTeamThreatFlags) + (index & 15));
    for (u32 bit = 0; bit < 4; ++bit) {
        if ((flags & (1u << bit)) != 0 && recordThreat(playerRecord(bit))) {
            gThreat = true;
            return;
        }
    }
}
constexpr Routine kThreatScanRows[] = {&scanThreatsOneOnOne, &scanThreatsTeam, &scanThreatsTeam,
                                       &scanThreatsTeam};
constexpr RoutineTable kThreatScans{kThreatScanRows, "cpuThreatScans"};

// --- command-move follow-up tests ---

void continueNever() {
    answer(0);
}
void continueWithinReach() {
    answer(self16(F::kAiOperand3) >= cpuDistance() ? 1 : 0);
}
void continueAfterTimer() {
    // A timer of 3 answers 0 on three calls while it counts down, and 1 on the fourth.
    const u16 t = cpuTimer();
    if (t != 0) {
        setSelf16(F::kAiTimer, t - 1);
        return answer(0);
    }
    answer(1);
}
void continueWithinBox() {
    // The operand's two bytes are a signed vertical shift and a reach. With -16 and 32, an own Y
    // of 100 and an opponent Y of 60 give 24, inside the allowed 0 to 64. An opponent Y above 84
    // makes the difference negative, which wraps to a large number and fails.
    const u8 reach = self8(F::kAiOperand3 + 1);
    const s8 dy = static_cast<s8>(self8(F::kAiOperand3));
    const u16 height = static_cast<u16>(self16(F::kY) + dy - read16(cpuOpponent() + F::kY));
    answer(cpuDistance() <= reach && height <= 2u * reach ? 1 : 0);
}
constexpr Routine kContinueRows[] = {&continueNever, &continueWithinReach, &continueAfterTimer,
                                     &continueWithinBox};
constexpr RoutineTable kContinueTests{kContinueRows, "cpuCommandContinueTests"};

// Kind 1 is more than a test: when it passes, it has already cleared the combo count and other
// fields and set the facing, so a positive answer has to be acted on.
bool reactionFires(u32 kind) {
    const BoardAddress o = cpuOpponent();
    const u16 d = cpuDistance();
    switch (kind) {
    case 0:
        return recordFree(gCpu.A6) && read8(o + F::kAirborne) == 0 && d < 48 &&
               read8(o + F::kCounterHittable) != 0 && stateWord(o) == 2 && frameActs(o);
    case 1:
        if (self32(F::kRoutine) != 0x00040202 || d >= 64 || !frameActs(o))
            return false;
        clearSelfBytes({F::kByte5D, F::kComboCount, F::kOutOfCollision});
        setSelf32(F::kLongB0, 0);
        setSelf8(F::kHitTestDelay, 5);
        setSelf8(F::kFacing, self8(F::kSavedFacing));
        return true;
    case 2:
        return d < 96 && recordFree(gCpu.A6) && read32(o + F::kRoutine) == 0x02020202 &&
               read8(o + F::kDamageClass) == 4 && read8(o + F::kKnockedOut) != 0;
    // This kind has no distance limit, unlike the other three.
    default:
        return recordFree(gCpu.A6) && stateWord(o) == 0x0202 && read8(o + F::kDamageClass) == 12;
    }
}

} // namespace

u8 cpuRandomByte() {
    // Script handlers keep their read position in A0, so it has to survive the random call. D0 is
    // left changed.
    const BoardAddress a0 = gCpu.A0;
    nextRandom();
    gCpu.A0 = a0;
    return static_cast<u8>(gCpu.D0);
}

u16 cpuDistanceTo(BoardAddress object) {
    // The address registers are put back, but D1 is overwritten with the distance.
    const BoardAddress a4 = gCpu.A4, a1 = gCpu.A1, a0 = gCpu.A0;
    gCpu.A4 = object;
    gCpu.A1 = read32(object + ObjectHeader::kFramePointer);
    distanceToFrameBox();
    gCpu.A4 = a4;
    gCpu.A1 = a1;
    gCpu.A0 = a0;
    return static_cast<u16>(gCpu.D1);
}

bool cpuChance(BoardAddress table) {
    // callSituationByChance stores A0 as the main script's resume address after this call, so the
    // table test must not disturb it.
    const BoardAddress a0 = gCpu.A0, a1 = gCpu.A1;
    gCpu.A1 = table;
    testRandomBit();
    gCpu.A0 = a0;
    gCpu.A1 = a1;
    return gCpu.flagResult != 0;
}

BoardAddress cpuDefenceChances() {
    // Each character slot has a block of 128 bytes, so slot 3 starts 384 bytes in.
    return playersData(PlayersData::kCpuChanceDefence + 128u * (selfSlot() & 31));
}

void computeCpuGuardTime() {
    if (wordAt(WorkRamGlobals::kFightState) != 0) {
        setSelf16(F::kAiTimer, 0);
        return;
    }
    const u32 level = self8(F::kPowerLevel) & 31;
    const s16 base = static_cast<s16>(read16(playersData(PlayersData::kCpuGuardTimeByLevel) + 2 * level));
    // The random byte is cut down to an even offset from 0 to 62: 0x47 gives 6, the fourth jitter
    // word.
    const s16 jitter = static_cast<s16>(
        read16(playersData(PlayersData::kCpuGuardTimeJitter) + ((cpuRandomByte() & 0x3E) / 2u) * 2));
    const s32 frames = base + jitter;
    // A jitter that outweighs the base gives 0, since a negative count stored as a word would be a
    // very long wait.
    setSelf16(F::kAiTimer, frames < 0 ? 0u : static_cast<u32>(frames));
}

void decodeCpuAttackSpec() {
    // Bit 11 decides whether the middle bits are a special move number or a stance with kByte2C0.
    // For example, 0x2C35 gives variant 1, direction 5, special move number 6, button group 2 and
    // strength 2.
    const u16 spec = static_cast<u16>(gCpu.D1);
    setSelf8(F::kAiMoveVariant, spec & 1);
    setSelf8(F::kStartDirection, spec & 0x0F);
    if (spec & 0x0800) {
        setSelf8(F::kSpecialMoveNumber, (spec >> 3) & 0x7E);
    } else {
        setSelf8(F::kByte2C0, spec & 0xF0);
        setSelf8(F::kStance, (spec >> 7) & 6);
    }
    setSelf8(F::kButtonGroup, (spec >> 9) & 2);
    setSelf8(F::kStrength, (spec >> 12) & 0x0E);
}

void cpuIsFree() {
    answer(recordFree(gCpu.A6) ? 1 : 0);
}

void opponentIsAttacking() {
    const BoardAddress r = gCpu.A4;
    const u16 word = stateWord(r);
    // Two states count: the pair that reaction kind 3 looks for, or a grounded record in state 2
    // that is not invulnerable and whose current frame acts.
    const bool attacking =
        (word == 0x0202 && read8(r + F::kDamageClass) == 12) ||
        (word == 2 && read8(r + F::kAirborne) == 0 && read8(r + F::kInvulnerableTimer) == 0 && frameActs(r));
    answer(attacking ? 1 : 0);
}

void distanceToFrameBox() {
    const BoardAddress object = gCpu.A4;
    const u8 attack = read8(gCpu.A1 + PlayerFrame::kAttackIndex);
    const BoardAddress record = read32(object + ProjectileField::kAttackTable) + AttackRecord::kSize * attack;
    // One edge of the box, mirrored by facing. With the object at 200, a box X of -50, a half
    // width of 20 and the CPU at 100, the edge is -70 and the distance 30; mirrored, the distance
    // is 170.
    s32 edge = static_cast<s16>(read16(record + AttackRecord::kBoxX)) -
               static_cast<s32>(read16(record + AttackRecord::kBoxHalfWidth));
    if (read8(object + ObjectHeader::kFacing) != 0)
        edge = -edge;
    const s16 d = static_cast<s16>(static_cast<s16>(read16(object + ObjectHeader::kX)) + edge -
                                   static_cast<s16>(self16(F::kX)));
    gCpu.D1 = static_cast<u16>(std::abs(static_cast<s32>(d)));
}

void checkCpuDefenceTrigger() {
    const BoardAddress o = cpuOpponent();
    const u8 action = self8(F::kAction);
    const bool armed = self8(F::kAiDefenceBlock) == 0 && self8(F::kAiGuardMode) == 0 &&
                       (read8(o + F::kProjectileCount) != 0 || read8(o + F::kCounterHittable) != 0) &&
                       static_cast<s8>(read8(o + F::kCounterGroupByte)) >= 0 && self16(F::kRoutine) == 2 &&
                       action != 10 && action != 14 && action != 16 && action != 18;
    // The chance is rolled only when the other conditions hold. The group byte test among them
    // also keeps the index in loadCpuDefenceScript from going negative.
    answer(armed && cpuChance(cpuDefenceChances()) ? 1 : 0);
}

void checkCpuReactionTriggers() {
    const u16 mask = self16(F::kAiReactionMask);
    // Slot 6 is the reaction slot, so a running reaction is not replaced by another. When several
    // mask bits are set, the lowest kind that fires wins.
    if (mask != 0 && self8(F::kAiSlot) != 6) {
        for (u32 kind = 0; kind < 4; ++kind) {
            if ((mask & (1u << kind)) != 0 && reactionFires(kind)) {
                setSelf8(F::kAiReactionIndex, kind);
                return answer(1);
            }
        }
    }
    answer(0);
}

void cpuSeesThreat() {
    gThreat = false;
    if (self8(F::kGaugeModeActive) == 0 && self8(F::kStunRecovery) == 0)
        kThreatScans.jump(wordAt(WorkRamGlobals::kFightState));
    answer(gThreat ? 1 : 0);
}

void cpuRandomGuard() {
    // kByte217 is a latch: after one positive answer, further calls answer 0 while it stays set.
    // The chance comes before the threat scan, so a failed roll skips the scan.
    if (self8(F::kByte217) != 0 || self8(F::kGaugeModeActive) != 0 ||
        !cpuChance(playersData(PlayersData::kCpuChanceGuard)) || !cpuAsks(&cpuSeesThreat))
        return answer(0);
    setSelf8(F::kByte217, 1);
    answer(1);
}

void startCpuGuard() {
    const BoardAddress o = cpuOpponent();
    // The low guard is for a grounded opponent only. The running flag set further down makes the
    // next think step activity 12 instead of fetching an instruction.
    const bool low = read8(o + F::kAirborne) == 0 &&
                     (read8(o + F::kOpponentCrouchHint) != 0 || read8(o + F::kCrouchPosture) != 0);
    setPlayerState(low ? 0x040C0002 : 0x000C0002);
    setSelf8(F::kCrouchPosture, low ? 1 : 0);
    // Loaded, running, phase 2 with activity 12.
    setSelf32(F::kAiScriptLoaded, 0x0C020202);
    startTable0Animation(low ? 24 : 21);
}

void startCpuSuper() {
    setCpuActivity(2, 10);
    setPlayerState(0x00100002);
    setSelf8(F::kCounterHittable, 1);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    clearSelfBytes({F::kAttackContact, F::kCrouchPosture, F::kByte2C5});
    setSelf8(F::kSpecialMoveNumber, self8(F::kAiOperand));
    // Zero selects continueNever in continueCpuCommandMove.
    setSelf8(F::kAiOperand2, 0);
    struct Timing {
        u8 strength;
        u16 companion, trail;
    };
    const u8 kind = self8(F::kAiOperand + 1);
    // The trail is a third of the companion length in each case, and only the longest one gets
    // strength 4.
    const Timing t = kind == 0 ? Timing{0, 15, 5} : kind == 2 ? Timing{0, 48, 16} : Timing{4, 81, 27};
    setSelf8(F::kModeStrength, t.strength);
    setSelf16(F::kCompanionLength, t.companion);
    setSelf16(F::kTrailLength, t.trail);
    setSelf8(F::kOutOfCollision, 1);
}

void pickCpuAirMove() {
    // Loaded, running, phase 4 with activity 0.
    setSelf32(F::kAiScriptLoaded, 0x00040202);
    const BoardAddress table = playersData(PlayersData::kCpuAirMoveTable);
    const BoardAddress block =
        table + static_cast<u32>(signExtendWord(read16(table + 2u * (selfSlot() & 31))));
    // A block is 32 choice bytes followed by entries of four words, so a choice of 3 puts the
    // entry 56 bytes in. The first word goes where fetchCpuInstruction stores its own.
    const BoardAddress entry = block + 32 + 8u * read8(block + (cpuRandomByte() & 31));
    setSelf16(F::kAiMode, read16(entry));
    setSelf16(F::kAiOperand, read16(entry + 2));
    setSelf16(F::kAiOperand2, read16(entry + 4));
    setSelf16(F::kAiOperand3, read16(entry + 6));
    gCpu.D1 = self16(F::kAiOperand);
    decodeCpuAttackSpec();
    cpuCommandMoveFollowUp();
    // The jump goes on as it was.
    answer(0);
}

void checkCpuWallJump() {
    const u8 slot = selfSlot();
    const s16 velX = static_cast<s16>(self16(F::kVelX + 2));
    const u8 edge = self8(F::kEdgeContact);
    // Only character slots 4, 7 and 28 qualify, and only more than 32 above the floor. The sign of
    // the X speed has to match the touched edge: negative at edge 1, positive at edge 2.
    const bool jump = (self8(F::kAiMoveCode) & 1) != 0 && (slot == 4 || slot == 7 || slot == 28) &&
                      static_cast<s16>(self16(F::kY) - self16(F::kFloorY)) > 32 &&
                      self8(F::kMoveDirection) != 0 && ((edge == 1 && velX < 0) || (edge == 2 && velX > 0));
    answer(jump ? 1 : 0);
}

void continueCpuCommandMove() {
    // With kByte2C0 set, no test runs below a height of 32, so the timer test does not count down
    // there either.
    if (self8(F::kByte2C0) != 0 && static_cast<s16>(self16(F::kY) - self16(F::kFloorY)) < 32)
        return answer(0);
    answer(0);
    kContinueTests.jump(self8(F::kAiOperand2) & 0xFE);
}

void cpuDecideReaction() {
    if (byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kChallengerInterrupt) != 0 ||
        byteAt(WorkRamGlobals::kFightInactive) != 0)
        return answer(0);
    if (cpuAsks(&fightStateAllowsAction))
        return answer(0);
    if (self8(F::kAiCancelRequest) == 0 || self8(F::kAttackContact) == 0 ||
        read8(self32(F::kFramePointer) + PlayerFrame::kAttackIndex) == 0)
        return answer(0);
    // Only a positive answer uses up the request; the failed tests above leave it pending.
    setSelf8(F::kAiCancelRequest, 0);
    answer(1);
}

} // namespace board
