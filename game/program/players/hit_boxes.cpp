/*
 * Compares hit boxes between players, objects and projectiles, and pushes overlapping bodies
 * apart. Each box is a centre offset and two half sizes, so two boxes meet when the distance
 * between their centres is within the sum of the half sizes on both axes. The low-level tests take
 * their objects in A6 and A1 and their boxes in A3 and A2, and leave the answer in the comparison
 * flags; the attack tests built on them turn it into 1 or 0. The push half picks its pairs through
 * tables indexed by the fight state, then corrects x alone.
 */
#include "game/program/base/flag_helpers.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"

#include <algorithm>

namespace board {

namespace {

using F = PlayerField;

struct HitBoxWords {
    s16 x, y;
    u16 halfWidth, halfHeight;
};

// Reads four consecutive words. An attack record can be passed as well, because it begins with its
// box.
HitBoxWords readHitBox(BoardAddress box) {
    return {static_cast<s16>(read16(box)), static_cast<s16>(read16(box + 2)), read16(box + 4),
            read16(box + 6)};
}

// The box's x centre for an object: the offset is mirrored when the object faces +x.
u16 boxCentreX(BoardAddress object, const HitBoxWords& box) {
    const s16 offset = read8(object + F::kFacing) != 0 ? static_cast<s16>(-box.x) : box.x;
    return static_cast<u16>(read16(object + F::kX) + offset);
}
u16 boxCentreY(BoardAddress object, const HitBoxWords& box) {
    return static_cast<u16>(read16(object + F::kY) + box.y);
}

// The difference is taken as a signed word, so it stays right across the 16-bit wrap: 0x0002 and
// 0xFFFE are 4 apart.
u16 boxDistance(u16 a, u16 b) {
    const s16 d = static_cast<s16>(a - b);
    return static_cast<u16>(d < 0 ? -d : d);
}

// Overlap on the axis when the distance is at most the sum; the flags are the comparison's.
bool withinSum(u16 distance, u16 sum) {
    gCpu.D0 = distance;
    gCpu.D1 = sum;
    cmpWordFlags(sum, distance);
    return gCpu.flagCarry != 0 || gCpu.flagResult == 0;
}

// Needs all four address registers set. When x fails, y is skipped and the flags of the x
// comparison stand as the answer "no". `adjust` widens both axes.
void overlapWithCentre(u16 cx1, u32 adjust) {
    const HitBoxWords a = readHitBox(gCpu.A3), b = readHitBox(gCpu.A2);
    const u16 cx2 = boxCentreX(gCpu.A1, b);
    if (!withinSum(boxDistance(cx2, cx1), static_cast<u16>(a.halfWidth + b.halfWidth + adjust)))
        return;
    const u16 dy = boxDistance(boxCentreY(gCpu.A1, b), boxCentreY(gCpu.A6, a));
    withinSum(dy, static_cast<u16>(a.halfHeight + b.halfHeight + adjust));
}

BoardAddress boxFromTable(BoardAddress object, u32 table, u8 index) {
    return read32(object + F::kBoxTables + 4 * table) + 8u * index;
}

// Address 0 stands for a frame without an attack; both callers check for it before using the
// record.
BoardAddress attackRecordOfFrame(BoardAddress object) {
    const u8 index = read8(read32(object + F::kFramePointer) + 9);
    return index == 0 ? 0 : read32(object + F::kAttackTable) + AttackRecord::kSize * index;
}

// Answers 1 for a hit, the opposite sense to the comparison flags, so boxesOverlapped must be read
// before this overwrites flagResult.
void answerBoxTest(u32 yes) {
    gCpu.D0 = yes;
    gCpu.flagResult = static_cast<s32>(yes);
}

bool boxesOverlapped() {
    return gCpu.flagCarry != 0 || gCpu.flagResult == 0;
}

// The amount is 16.16 fixed point. The unsigned addition lets negative amounts wrap to a move
// toward -x.
void movePosX(BoardAddress record, s32 amount16_16) {
    write32(record + F::kPosX, read32(record + F::kPosX) + static_cast<u32>(amount16_16));
}

// The previous airborne state counts too, so a player who has just landed is still treated as in
// the air.
bool inTheAir(BoardAddress record) {
    return read8(record + F::kAirborne) != 0 || read8(record + F::kAirbornePrevious) != 0;
}

// The four pairs' routines of the body push and the object push.
void pushPair(s32 first, s32 second) {
    // The contact counts restart for every pair. A record that takes part in two pairs keeps the
    // count of the last one.
    const BoardAddress a = wramAddress(first), b = wramAddress(second);
    write8(a + F::kPushContact, 0);
    write8(b + F::kPushContact, 0);
    gCpu.A6 = a;
    gCpu.A4 = b;
    pushPlayersApart();
}

void bodyPushState0() {
    const BoardAddress first = playerRecord(0);
    // The flag swaps the order for one pass and is cleared on both players. Order matters because
    // pushPlayersApart moves the first player when both stand at an edge.
    if (read8(first + F::kPushOrderSwap) != 0) {
        write8(first + F::kPushOrderSwap, 0);
        write8(playerRecord(1) + F::kPushOrderSwap, 0);
        return pushPair(0x800, 0x400);
    }
    pushPair(0x400, 0x800);
}
void bodyPushState2() {
    pushPair(0x400, 0xC00);
    pushPair(0x400, 0x1000);
}
void bodyPushState4() {
    pushPair(0x800, 0xC00);
    pushPair(0x800, 0x1000);
}
void bodyPushState6() {
    pushPair(0x400, 0xC00);
    pushPair(0x800, 0xC00);
}

constexpr Routine kBodyPushRows[] = {&bodyPushState0, &bodyPushState2, &bodyPushState4, &bodyPushState6};
constexpr RoutineTable kBodyPushTable{kBodyPushRows, "BodyPushTable"};

// Puts A6 back afterwards, so a state can push several players from the same object in turn.
void pushFromObjectOnto(s32 player) {
    const BoardAddress object = gCpu.A6;
    gCpu.A1 = wramAddress(player);
    pushPlayerFromObject();
    gCpu.A6 = object;
}

bool objectOnSide1() {
    return read8(gCpu.A6 + F::kPlayerSide) != 0;
}

void objectPushState0() {
    pushFromObjectOnto(objectOnSide1() ? 0x400 : 0x800);
}
void objectPushState2() {
    if (objectOnSide1())
        return pushFromObjectOnto(0x400);
    pushFromObjectOnto(0xC00);
    pushFromObjectOnto(0x1000);
}
void objectPushState4() {
    if (objectOnSide1())
        return pushFromObjectOnto(0x800);
    pushFromObjectOnto(0xC00);
    pushFromObjectOnto(0x1000);
}
void objectPushState6() {
    if (!objectOnSide1())
        return pushFromObjectOnto(0xC00);
    pushFromObjectOnto(0x400);
    pushFromObjectOnto(0x800);
}

// Indexed by the same fightState() value as kBodyPushRows, so the rows of both tables must stay in
// the same order.
constexpr Routine kObjectPushRows[] = {&objectPushState0, &objectPushState2, &objectPushState4,
                                       &objectPushState6};
constexpr RoutineTable kObjectPushTable{kObjectPushRows, "ObjectPushTable"};

} // namespace

void testBoxOverlapPlain() {
    overlapWithCentre(boxCentreX(gCpu.A6, readHitBox(gCpu.A3)), 0);
}

void testBoxOverlap() {
    // A gauge level byte of 0xFF adds 4 to the reach on both axes: half widths of 10 and 20 then
    // meet at a distance of 34 instead of 30.
    const u32 adjust = static_cast<s8>(read8(gCpu.A1 + F::kGaugeLevel)) == -1 ? 4 : 0;
    overlapWithCentre(boxCentreX(gCpu.A6, readHitBox(gCpu.A3)), adjust);
}

void testBoxOverlapWithOffset() {
    const HitBoxWords a = readHitBox(gCpu.A3);
    const s16 offset = read8(gCpu.A6 + F::kFacing) != 0 ? static_cast<s16>(-a.x) : a.x;
    // The box is placed from the x in D6.w instead of the x of A6; the y centre still comes from
    // the A6 record.
    overlapWithCentre(static_cast<u16>(lowWord(gCpu.D6) + offset), 0);
}

void testAttackBoxRecorded() {
    const HitBoxWords a = readHitBox(gCpu.A3), b = readHitBox(gCpu.A2);
    // Both records come from the work RAM globals, which must be set before this runs, while the
    // boxes and positions come from the registers.
    const BoardAddress attacker = hitGlobalRecord(WorkRamGlobals::kCurrentAttacker);
    const BoardAddress defender = hitGlobalRecord(WorkRamGlobals::kCurrentDefender);
    const bool attackerHandicap = read8(attacker + F::kHandicapMode) != 0;
    const bool defenderHandicap = read8(defender + F::kHandicapMode) != 0;
    s32 sumX, sumY;
    if (attackerHandicap) {
        const s32 extra = defenderHandicap ? 4 : 0;
        // A handicapped attacker loses 4 from each half size but keeps at least 1. Half widths 10
        // and 12 give 6 + 12 = 18, or 22 if the defender is handicapped too; a half width of 3
        // becomes 1.
        sumX = std::max<s32>(static_cast<s16>(a.halfWidth - 4), 1) + b.halfWidth + extra;
        sumY = std::max<s32>(static_cast<s16>(a.halfHeight - 4), 1) + b.halfHeight + extra;
    } else if (read8(gCpu.A6 + ObjectHeader::kFamilyCode) != 0) {
        // With a nonzero family code the width sum is 2 smaller, never below 0, and the defender's
        // handicap adds nothing.
        sumX = std::max<s32>(static_cast<s16>(a.halfWidth + b.halfWidth - 2), 0);
        sumY = a.halfHeight + b.halfHeight;
    } else {
        sumX = a.halfWidth + b.halfWidth;
        sumY = a.halfHeight + b.halfHeight + (defenderHandicap ? 4 : 0);
    }
    const u16 cx1 = boxCentreX(gCpu.A6, a), cx2 = boxCentreX(gCpu.A1, b);
    write16(gCpu.A1 + F::kAttackBoxCentreX, cx1);
    write16(gCpu.A1 + F::kHurtBoxCentreX, cx2);
    if (!withinSum(boxDistance(cx2, cx1), static_cast<u16>(sumX)))
        return;
    const u16 cy1 = boxCentreY(gCpu.A6, a), cy2 = boxCentreY(gCpu.A1, b);
    // The y centres are stored after x has matched, so after a miss on x these two fields still
    // hold older values.
    write16(gCpu.A1 + F::kAttackBoxCentreY, cy1);
    write16(gCpu.A1 + F::kHurtBoxCentreY, cy2);
    withinSum(boxDistance(cy2, cy1), static_cast<u16>(sumY));
}

void testAttackAgainstAttack() {
    const BoardAddress own = attackRecordOfFrame(gCpu.A6);
    if (own == 0)
        return answerBoxTest(0);
    gCpu.A3 = own;
    gCpu.A1 = read8(gCpu.A6 + F::kPlayerSide) == 0 ? playerRecord(1) : playerRecord(0);
    const BoardAddress other = attackRecordOfFrame(gCpu.A1);
    if (other == 0)
        return answerBoxTest(0);
    gCpu.A2 = other;
    testAttackBoxRecorded();
    answerBoxTest(boxesOverlapped() ? 1 : 0);
}

void testAttackAgainstProjectiles() {
    const BoardAddress own = attackRecordOfFrame(gCpu.A6);
    if (own == 0)
        return answerBoxTest(0);
    gCpu.A3 = own;
    const u8 side = read8(gCpu.A6 + F::kPlayerSide);
    // Both slot arrays are searched, since the owner is decided by the side byte in each object.
    // Slots are 0x100 bytes apart: slot 2 is at base + 0x200. On a hit A1 and A2 stay on the
    // projectile found and its box.
    for (s32 base : {WorkRamGlobals::kProjectileSlotsSide0, WorkRamGlobals::kProjectileSlotsSide1}) {
        for (u32 slot = 0; slot < 12; ++slot) {
            const BoardAddress object = wramAddress(base + static_cast<s32>(0x100 * slot));
            const u8 index = read8(object + F::kFrameBoxIndices);
            if (read8(object) == 0 || read8(object + F::kPlayerSide) == side || index == 0)
                continue;
            gCpu.A1 = object;
            gCpu.A2 = boxFromTable(object, 0, index);
            testBoxOverlapPlain();
            if (boxesOverlapped())
                return answerBoxTest(1);
        }
    }
    answerBoxTest(0);
}

void pushPlayersApart() {
    const BoardAddress a = gCpu.A6, b = gCpu.A4;
    const u8 indexA = read8(a + F::kPushBoxIndex), indexB = read8(b + F::kPushBoxIndex);
    if (indexA == 0 || indexB == 0 || read8(a + F::kHoldingOpponent) != 0 ||
        read8(b + F::kHoldingOpponent) != 0 || static_cast<s16>(read16(a + F::kVitality)) < 0 ||
        static_cast<s16>(read16(b + F::kVitality)) < 0)
        return;
    const HitBoxWords boxA = readHitBox(boxFromTable(a, 3, indexA)),
                      boxB = readHitBox(boxFromTable(b, 3, indexB));
    const u16 dy = boxDistance(boxCentreY(b, boxB), boxCentreY(a, boxA));
    // Boxes that merely touch in y do not push, while in x a distance equal to the sum still
    // counts as contact, with an overlap of 0.
    if (dy >= static_cast<u16>(boxA.halfHeight + boxB.halfHeight))
        return;
    const s16 d = static_cast<s16>(boxCentreX(b, boxB) - boxCentreX(a, boxA));
    const bool side1 = d < 0;
    const u16 distance = static_cast<u16>(side1 ? -d : d);
    const u16 sumX = static_cast<u16>(boxA.halfWidth + boxB.halfWidth);
    if (distance > sumX)
        return;
    // Counted before the kNoPush test, so contact is recorded even for players who may not be
    // moved.
    write8(a + F::kPushContact, read8(a + F::kPushContact) + 1);
    write8(b + F::kPushContact, read8(b + F::kPushContact) + 1);
    if (read8(a + F::kNoPush) != 0 || read8(b + F::kNoPush) != 0)
        return;
    // Half widths adding up to 40 at a distance of 30 give 10 pixels, held as 0x000A0000.
    const s32 overlap = static_cast<s32>(static_cast<u32>(static_cast<u16>(sumX - distance)) << 16);
    const u8 edgeA = read8(a + F::kEdgeContact), edgeB = read8(b + F::kEdgeContact);
    // Toward +x when the edge byte of the held player is 1.
    auto byEdge = [overlap](u8 edge) { return edge == 1 ? overlap : -overlap; };
    // With one player at an edge, the other takes the whole overlap, away from that edge.
    if (edgeA != 0 && edgeB == 0)
        return movePosX(b, byEdge(edgeA));
    if (edgeB != 0 && edgeA == 0)
        return movePosX(a, byEdge(edgeB));
    // With both at an edge, an airborne player gives way, the first one being preferred; if both
    // are on the ground the first moves.
    if (edgeA != 0 && edgeB != 0) {
        if (inTheAir(a))
            return movePosX(a, byEdge(edgeB));
        if (inTheAir(b))
            return movePosX(b, byEdge(edgeA));
        return movePosX(a, byEdge(edgeB));
    }
    const bool airA = inTheAir(a), airB = inTheAir(b);
    // When just one is in the air, that player takes the whole move and the grounded one keeps its
    // place.
    if (airA != airB) {
        if (airA)
            return movePosX(a, side1 ? overlap : -overlap);
        return movePosX(b, side1 ? -overlap : overlap);
    }
    // The fraction is kept, so an overlap of 5 moves each player by 2.5 pixels.
    const s32 half = overlap >> 1;
    // If the box centres and the record positions disagree about who is on the left, the positions
    // decide. This stops offset boxes from pushing the players through each other.
    if (!side1 || read16(a + F::kX) < read16(b + F::kX)) {
        movePosX(a, -half);
        movePosX(b, half);
        return;
    }
    movePosX(a, half);
    movePosX(b, -half);
}

void runBodyPush() {
    kBodyPushTable.jump(fightState());
}

void pushPlayerFromObject() {
    const BoardAddress object = gCpu.A6, player = gCpu.A1;
    const u8 indexO = read8(object + F::kPushBoxIndex), indexP = read8(player + F::kPushBoxIndex);
    // Players in the air are left alone, as is any pair in which one side has no push box.
    if (read8(player + F::kAirborne) != 0 || indexO == 0 || indexP == 0)
        return;
    const HitBoxWords boxO = readHitBox(boxFromTable(object, 3, indexO));
    const HitBoxWords boxP = readHitBox(boxFromTable(player, 3, indexP));
    if (boxDistance(boxCentreY(player, boxP), boxCentreY(object, boxO)) >=
        static_cast<u16>(boxO.halfHeight + boxP.halfHeight))
        return;
    const s16 d = static_cast<s16>(boxCentreX(player, boxP) - boxCentreX(object, boxO));
    const u16 distance = static_cast<u16>(d < 0 ? -d : d);
    const u16 sumX = static_cast<u16>(boxO.halfWidth + boxP.halfWidth);
    if (distance >= sumX)
        return;
    u16 amount = static_cast<u16>(sumX - distance);
    // The sign carries the direction. With a sum of 30 and the player 20 to the left, the amount
    // is -10, and adding it moves the player 10 further left.
    if (d < 0)
        amount = static_cast<u16>(-amount);
    // A player at an edge cannot give way, so the player's opponent and the object move by the
    // same amount in the opposite direction.
    if (read8(player + F::kEdgeContact) != 0) {
        const BoardAddress opponent = opponentOf(player);
        write16(opponent + F::kX, static_cast<u16>(read16(opponent + F::kX) - amount));
        write16(object + F::kX, static_cast<u16>(read16(object + F::kX) - amount));
        return;
    }
    write16(player + F::kX, static_cast<u16>(read16(player + F::kX) + amount));
}

void pushPlayersFromObject() {
    // Objects whose first byte is not 1 push nobody.
    if (read8(gCpu.A6) != 1)
        return;
    kObjectPushTable.jump(fightState());
}

} // namespace board
