/*
 * Moves players, keeps them on screen and answers questions about the space between them, such as
 * facing, nearest opponent, guard range and wall contact. Most routines work on the player in A6;
 * some also take records in A0 to A2 or an object in A4. Answers go back in D0 and the flags, so
 * callers read them right after the call. Facing 1 points towards larger x and facing 0 towards
 * smaller x.
 */
#include "game/program/base/flag_helpers.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

#include <cstdlib>

namespace board {

namespace {

using F = PlayerField;

constexpr u32 kScreenWidth = 384;

s16 xOf(BoardAddress record) {
    return static_cast<s16>(read16(record + F::kX));
}
void setXOf(BoardAddress record, s32 x) {
    write16(record + F::kX, static_cast<u16>(x));
}
// getObjectFrameBlock leaves its block in A3, so A3 changes here.
s16 scrollXOfSelf() {
    getObjectFrameBlock();
    return static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
}
// Zero vitality still counts as alive; only a negative value does not.
bool isAlive(BoardAddress record) {
    return static_cast<s16>(read16(record + F::kVitality)) >= 0;
}

// The x step of the forward movers: D0 = velX, negated for facing 0; x += D0; velX += accelX.
void forwardXStep() {
    u32 vx = self32(F::kVelX);
    if (self8(F::kFacing) == 0)
        vx = 0u - vx;
    // The position moves by the old velocity; the acceleration takes effect from the next step.
    setSelf32(F::kPosX, self32(F::kPosX) + vx);
    const u32 old = self32(F::kVelX);
    const u32 sum = old + self32(F::kAccelX);
    setSelf32(F::kVelX, sum);
    gCpu.D0 = self32(F::kAccelX);
    gCpu.flagResult = static_cast<s32>(sum);
    // An unsigned sum smaller than its first operand has wrapped. 0x00018000 plus 0xFFFFF000 gives
    // 0x00017000 with the carry set.
    gCpu.flagCarry = sum < old ? -1 : 0;
}

} // namespace

// Facing plays no part here, because setJumpVelocity has already mirrored the horizontal values.
void moveAirborneAndTestFloor() {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    setSelf32(F::kVelX, self32(F::kVelX) + self32(F::kAccelX));
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    setSelf32(F::kVelY, self32(F::kVelY) + self32(F::kAccelY));
    const u8 foot = read8(self32(F::kFramePointer) + PlayerFrame::kFootOffset);
    // Adding 0x100 to both sides keeps heights slightly below zero in order as unsigned words: y
    // -16 becomes 0xF0 rather than 0xFFF0. The flags are those of D0 minus D1, so the carry means
    // the foot is below the floor.
    setLowWord(gCpu.D0, foot + 0x100u + self16(F::kY));
    setLowWord(gCpu.D1, 0x100u + self16(F::kFloorY));
    cmpWordFlags(gCpu.D1, gCpu.D0);
}

void setJumpVelocity() {
    u32 offset = 0;
    if (!selfIsCpu()) {
        const u16 input = self16(F::kDirectionInput);
        // Input bit 1 wins when bits 0 and 1 are both set.
        offset = (input & 2) ? 32 : (input & 1) ? 48 : 0;
    } else {
        const s8 wanted = static_cast<s8>(self8(F::kAiMoveVariant));
        offset = wanted == 0 ? 0 : wanted > 0 ? 32 : 48;
    }
    // Each slot owns 64 bytes of 16-byte vectors holding x velocity, y velocity, x acceleration
    // and y acceleration. Slot 3 with offset 32 reads at 224.
    const BoardAddress vector = self32(F::kJumpTable) + selfSlot() * 64u + offset;
    setSelf32(F::kVelY, read32(vector + 4));
    setSelf32(F::kAccelY, read32(vector + 12));
    u32 vx = read32(vector), ax = read32(vector + 8);
    // The table is written for facing 0, so only the horizontal pair is negated for the other
    // side.
    if (self8(F::kFacing) != 0) {
        vx = 0u - vx;
        ax = 0u - ax;
    }
    setSelf32(F::kVelX, vx);
    setSelf32(F::kAccelX, ax);
}

// Clamps the player to the visible width and records the touched edge, 1 for left and 2 for right.
// A nonzero kByte2AF skips the clamp.
void keepOnScreen() {
    setSelf8(F::kEdgeContact, 0);
    if (self8(F::kByte2AF) == 0) {
        const BoardAddress opponent = selfOpponent();
        // Measured before the clamp moves the player, so the push range below uses the original
        // distance.
        const u32 apart = static_cast<u16>(std::abs(xOf(opponent) - xOf(gCpu.A6)));
        const s32 scrollX = scrollXOfSelf();
        const s32 halfWidth = static_cast<s16>(self16(F::kHalfWidth));
        // The overshoot e is negative past the left edge. With x 100, half width 24 and scroll 90,
        // e is -14 and x becomes 114. Exactly touching the edge also counts as contact.
        s32 e = xOf(gCpu.A6) - halfWidth - scrollX;
        bool held = false;
        if (static_cast<s16>(e) <= 0) {
            e = static_cast<s16>(e);
            setXOf(gCpu.A6, xOf(gCpu.A6) - e);
            setSelf8(F::kEdgeContact, 1);
            held = true;
        } else {
            e = static_cast<s16>(xOf(gCpu.A6) + halfWidth - scrollX - static_cast<s32>(kScreenWidth));
            if (e >= 0) {
                setXOf(gCpu.A6, xOf(gCpu.A6) - e);
                setSelf8(F::kEdgeContact, 2);
                held = true;
            }
        }
        // A cornered defender passes its overshoot back to the attacker.
        if (held && playerStateWord() == 0x0202 && self8(F::kProjectileContact) == 0) {
            bool push = true;
            // In the air, only a player that has slid pushes back, and the word at kVelX + 2 is
            // first taken off the overshoot.
            if (self8(F::kAirborne) != 0) {
                if (self8(F::kSlidMoved) == 0)
                    push = false;
                else
                    e -= static_cast<s16>(self16(F::kVelX + 2));
            }
            // kByte2D9 makes the opponent movable even in the air or with kByte274 set.
            const bool opponentMovable =
                read8(opponent + F::kByte2D9) != 0 ||
                (read8(opponent + F::kAirborne) == 0 && read8(opponent + F::kByte274) == 0);
            if (push && self8(F::kTumbling) == 0 && opponentMovable && apart < 0x150)
                setXOf(opponent, xOf(opponent) - e);
        }
    }
    // Starts the mark that resetPlayerMoveState and startBasicAttack later advance; a mark already
    // running is left alone.
    if (self8(F::kEdgeContact) != 0 && signExtendByte(self8(F::kAirborne)) < 0 && self8(F::kByte270) == 0)
        setSelf8(F::kByte270, 1);
}

// Shifts both players by the same overshoot, so their distance stays unchanged. The left edge is
// handled first and the right edge only if the left one fits; the contact is written to the
// opponent alone.
void keepPairOnScreen() {
    if (self8(F::kByte2AF) != 0)
        return;
    const BoardAddress opponent = selfOpponent();
    write8(opponent + F::kEdgeContact, 0);
    const bool selfLeft = xOf(opponent) >= xOf(gCpu.A6);
    const BoardAddress left = selfLeft ? gCpu.A6 : opponent, right = selfLeft ? opponent : gCpu.A6;
    const s32 scrollX = scrollXOfSelf();
    s32 e = static_cast<s16>(xOf(left) - static_cast<s16>(read16(left + F::kHalfWidth)) - scrollX);
    if (e < 0) {
        setXOf(gCpu.A6, xOf(gCpu.A6) - e);
        setXOf(opponent, xOf(opponent) - e);
        write8(opponent + F::kEdgeContact, 1);
        return;
    }
    e = static_cast<s16>(xOf(right) + static_cast<s16>(read16(right + F::kHalfWidth)) - scrollX -
                         static_cast<s32>(kScreenWidth));
    if (e < 0)
        return;
    setXOf(gCpu.A6, xOf(gCpu.A6) - e);
    setXOf(opponent, xOf(opponent) - e);
    write8(opponent + F::kEdgeContact, 2);
}

// Pushes the player backwards by a table step. The counter's old value is the index, so counter 3
// reads entry 3 and leaves 2 for the next call.
void applyKnockbackSlide() {
    const u8 c = self8(F::kSlideCounter);
    if (c == 0)
        return;
    setSelf8(F::kSlideCounter, c - 1);
    const u8 step = read8(playersData(PlayersData::kKnockbackSlideTable) + (c & 31));
    setXOf(gCpu.A6, self8(F::kFacing) == 0 ? xOf(gCpu.A6) + step : xOf(gCpu.A6) - step);
}

// Chooses between the candidates in A1 and A2 for the player in A0. A player holding an opponent
// takes the candidate whose holding flag is set, with A2 as the fallback.
void selectNearestOpponent() {
    const BoardAddress a0 = gCpu.A0, a1 = gCpu.A1, a2 = gCpu.A2;
    if (read8(a0 + F::kHoldingOpponent) != 0) {
        write16(a0 + F::kOpponent, wordFromAddress(read8(a1 + F::kHoldingOpponent) != 0 ? a1 : a2));
        return;
    }
    // The current opponent is kept for the timer's run only while both candidates live; losing one
    // forces a new choice at once.
    if (isAlive(a1) && isAlive(a2) && read8(a0 + F::kOpponentReselectTimer) != 0) {
        write8(a0 + F::kOpponentReselectTimer, read8(a0 + F::kOpponentReselectTimer) - 1);
        return;
    }
    write8(a0 + F::kOpponentReselectTimer, (read8(a0 + F::kSideIndex) & 2) ? 60 : 30);
    const u16 d1 = static_cast<u16>(std::abs(xOf(a1) - xOf(a0)));
    const u16 d2 = static_cast<u16>(std::abs(xOf(a2) - xOf(a0)));
    // A1 wins ties. With distances 80 and 60, A1 is stored first and then replaced by A2 if A2 is
    // alive. If neither lives, the old opponent remains.
    if (isAlive(a1)) {
        write16(a0 + F::kOpponent, wordFromAddress(a1));
        if (!(d2 < d1))
            return;
    }
    if (isAlive(a2))
        write16(a0 + F::kOpponent, wordFromAddress(a2));
}

void updateSavedFacing() {
    const BoardAddress a0 = gCpu.A0;
    const s32 d = xOf(a0) - xOf(opponentOf(a0));
    // Within 24 pixels either way the old facing is kept, so players standing almost on top of
    // each other do not keep turning.
    if (d >= -24 && d <= 24)
        return;
    write8(a0 + F::kSavedFacing, d < 0 ? 1 : 0);
}

// Stores the distance from the player's x to the near side of the opponent's push box, or to the
// opponent's x when box index 0 means none.
void updateOpponentBoxDistance() {
    if (self8(F::kActive) == 0) {
        setSelf16(F::kOpponentBoxDistance, 0);
        return;
    }
    const BoardAddress opponent = selfOpponent();
    s32 edge = xOf(opponent);
    const u8 push = read8(opponent + F::kPushBoxIndex);
    if (push != 0) {
        const BoardAddress box = read32(opponent + F::kPushBoxTable) + 8u * push;
        const s32 w = static_cast<s16>(read16(box + 4)), o = static_cast<s16>(read16(box));
        // The box holds an offset at +0 and a half width at +4. Facing 1 with the opponent at 200,
        // offset 0 and half width 20 gives an edge at 180; from x 150 the distance is 30.
        edge = self8(F::kSavedFacing) == 1 ? edge + o - w : edge - o + w;
    }
    setSelf16(F::kOpponentBoxDistance, static_cast<u16>(std::abs(static_cast<s16>(xOf(gCpu.A6) - edge))));
}

void updateAllBoxDistances() {
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        // A6 is not restored, so it ends on the last player record.
        gCpu.A6 = playerRecord(n);
        updateOpponentBoxDistance();
    }
}

// Answers 1 when the object in A4 belongs to the other side and any attack from its current frame
// onwards comes near the player.
void testProjectileThreat() {
    const BoardAddress slot = gCpu.A4;
    testSetting0Bit5();
    if (gCpu.flagResult != 0 || read8(slot + 2) != 23 ||
        read8(slot + F::kPlayerSide) == self8(F::kPlayerSide) || read32(slot + F::kFramePointer) == 0 ||
        read32(slot + F::kBoxSetHeader) == 0)
        return answer(0);
    const BoardAddress header = read32(slot + F::kBoxSetHeader);
    // The word at +2 of the header is the offset from the header to the 32-byte attack entries.
    const BoardAddress entries = header + read16(header + 2);
    // The walk ends on a last frame (bit 6) as well as on a linked one (bit 7): past the last frame
    // lies whatever data follows the animation.
    for (BoardAddress frame = read32(slot + F::kFramePointer);; frame += kPlayerFrameSize) {
        const u8 attack = read8(frame + 9);
        if (attack != 0) {
            const BoardAddress entry = entries + 32u * attack;
            s32 c = static_cast<s8>(read8(entry));
            if (read8(slot + F::kFacing) != 0)
                c = -c;
            // The attack's own reach is widened by 88 pixels: a reach of 12 threatens at distance
            // 99 but not at 100.
            if (std::abs(static_cast<s16>(xOf(slot) + c - xOf(gCpu.A6))) < read16(entry + 4) + 88)
                return answer(1);
        }
        if (read8(frame + 1) & 0xC0)
            break;
    }
    answer(0);
}

// Decides whether holding the guard input should put the player into guard, testing projectiles
// first, then the opponent's attack, then plain distance.
void testProximityGuard() {
    if (self8(F::kGaugeModeActive) != 0 || self8(F::kStunRecovery) != 0 || (self8(F::kInputWord) & 1) == 0)
        return answer(0);
    // Set even when the final answer is 0.
    setSelf8(F::kByte2C6, 1);
    if (signExtendByte(self8(F::kGaugeLevel)) < 0 && self8(F::kAirborne) != 0)
        return answer(0);
    const BoardAddress savedA4 = gCpu.A4;
    for (const s32 side : {WorkRamGlobals::kProjectileSlotsSide0, WorkRamGlobals::kProjectileSlotsSide1}) {
        for (u32 i = 0; i < 12; ++i) {
            const BoardAddress slot = wramAddress(side) + 0x100 * i;
            // Adding 80 and comparing unsigned accepts differences from -80 to 79 in a single
            // test; -81 wraps to 0xFFFF and fails.
            if (read8(slot) == 1 && signExtendByte(read8(slot + ProjectileField::kByte68)) >= 0 &&
                read8(slot + F::kPlayerSide) != self8(F::kPlayerSide) &&
                static_cast<u16>(xOf(slot) - xOf(gCpu.A6) + 80) < 160)
                return answer(1);
            // testProjectileThreat takes its object in A4, which is restored before any exit.
            gCpu.A4 = slot;
            testProjectileThreat();
            gCpu.A4 = savedA4;
            if (gCpu.D0 == 1)
                return answer(1);
        }
    }
    const BoardAddress o = selfOpponent();
    // Either of these opponent flags allows guarding at any distance.
    if (read8(o + F::kGaugeModeActive) != 0 || read8(o + F::kScoredByStrength) != 0)
        return answer(1);
    if (read8(o + F::kCounterHittable) == 0 || signExtendByte(read8(o + F::kCounterGroupByte)) < 0)
        return answer(0);
    // Looks ahead through the opponent's remaining frames, so an attack guards before its active
    // frame arrives.
    for (BoardAddress frame = read32(o + F::kFramePointer);; frame += kPlayerFrameSize) {
        const u8 attack = read8(frame + 9);
        if (attack != 0) {
            const BoardAddress entry = read32(o + F::kAttackTable) + 32u * attack;
            s32 c = static_cast<s16>(read16(entry));
            if (read8(o + F::kFacing) != 0)
                c = -c;
            if (std::abs(static_cast<s16>(xOf(o) + c - xOf(gCpu.A6))) <= read16(entry + 4) + 88)
                return answer(1);
        }
        if (read8(frame + 1) & 0xC0)
            break;
    }
    // With no attack box in reach, distance alone decides: up to 256 pixels either way with the
    // setting off, 160 with it on.
    const u16 d = static_cast<u16>(xOf(o) - xOf(gCpu.A6));
    testSetting1Bit7();
    if (gCpu.flagResult == 0)
        return answer(static_cast<u16>(d + 256) <= 512 ? 1 : 0);
    answer(static_cast<u16>(d + 160) <= 320 ? 1 : 0);
}

void testWallJump() {
    const u8 slot = selfSlot();
    if (slot != 4 && slot != 7 && slot != 28)
        return answer(0);
    const u8 raw = self8(F::kRawInput);
    const s32 vx = static_cast<s32>(self32(F::kVelX));
    const u8 edge = self8(F::kEdgeContact);
    // The player must be more than 32 above the floor and moving into the touched edge, with raw
    // input bit 0 held at the left edge or bit 1 at the right, and bit 2 released.
    const bool ok = self16(F::kY) > static_cast<u16>(self16(F::kFloorY) + 32) &&
                    self8(F::kMoveDirection) != 0 && (raw & 4) == 0 && edge != 0 &&
                    self16(F::kVelX + 2) != 0 &&
                    ((vx < 0 && edge == 1 && (raw & 1)) || (vx > 0 && edge == 2 && (raw & 2)));
    answer(ok ? 1 : 0);
}

void startWallContact() {
    setSelf8(F::kSubState, 8);
    setSelf8(F::kByteD2, 0);
    gCpu.A0 = self32(F::kAnimationTable0);
    gCpu.D0 = 28;
    startPlayerAnimationByIndex();
}

void startWallKick() {
    setSelf8(F::kSubState, 10);
    // The left edge gives facing 1 and the right edge 0, so the player turns away from the wall.
    setSelf8(F::kFacing, self8(F::kEdgeContact) == 1 ? 1 : 0);
    requestVoice230();
    gCpu.D0 = 0x30;
    startPlayerAnimationSet0();
}

// Adds the slot's offsets to the position already in the A4 object, so a second call would shift
// it again. The x offset is mirrored by facing.
void placeAtHeadOffset() {
    const BoardAddress entry = playersData(PlayersData::kHeadOffsetTable) + 4u * (selfSlot() & 31);
    const s16 dx = static_cast<s16>(read16(entry)), dy = static_cast<s16>(read16(entry + 2));
    write16(gCpu.A4 + F::kY, static_cast<u16>(read16(gCpu.A4 + F::kY) + dy));
    const s16 x = static_cast<s16>(read16(gCpu.A4 + F::kX));
    write16(gCpu.A4 + F::kX, static_cast<u16>(self8(F::kFacing) == 0 ? x + dx : x - dx));
}

void choosePlayerOrder() {
    write16(wramAddress(WorkRamGlobals::kPlayerOrderIndex), 0);
    nextRandom();
    // The mask yields multiples of 4 from 0 to 60, selecting one of sixteen four-byte orders.
    const BoardAddress order = playersData(PlayersData::kPlayerOrderTable) + (gCpu.D0 & 0x3C);
    write32(wramAddress(WorkRamGlobals::kPlayerOrder), read32(order));
}

void moveForwardX() {
    forwardXStep();
}

void moveForwardXY() {
    forwardXStep();
    // When deceleration carries the forward speed below zero, both values are cleared so the
    // player stops instead of drifting backwards.
    if (static_cast<s32>(self32(F::kVelX)) < 0) {
        setSelf32(F::kVelX, 0);
        setSelf32(F::kAccelX, 0);
    }
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    const u32 old = self32(F::kVelY);
    const u32 sum = old + self32(F::kAccelY);
    setSelf32(F::kVelY, sum);
    // Replaces the horizontal results of forwardXStep, so callers see the acceleration and flags
    // of the vertical step.
    gCpu.D0 = self32(F::kAccelY);
    gCpu.flagResult = static_cast<s32>(sum);
    gCpu.flagCarry = sum < old ? -1 : 0;
}

// Always sets facing 0 and leaves the side of the centre in the flags. The centre is the shown
// scroll x plus 192, half the 384-pixel screen.
void faceScreenCentre() {
    getObjectFrameBlock();
    setSelf8(F::kFacing, 0);
    // The point minus x: a borrow (flagCarry) when x lies right of the point.
    cmpWordFlags(self16(F::kX), read16(gCpu.A3 + ScrollLayerField::kShownX) + 0xC0u);
}

} // namespace board
