/*
 * Keeps the players' gauge: gaining, paying, choosing an attack's strength by what the gauge
 * allows, and running the start of the gauge mode. Changes made by attacks go through addGauge,
 * which scales gains and picks the record or pair that owns the gauge, and end in addGaugeRaw,
 * which clamps the value. Strength is stored as 0, 2 or 4, and payment is a separate step in some
 * paths, so a strength must be chosen before its cost is taken. For the gauge mode, the lengths
 * set by chooseGaugeModeStrength have to be in place when startGaugeMode spawns its objects.
 * Vitality gain and guard recovery are handled here too.
 */
#include "game/program/players/gauge.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

namespace {

using F = PlayerField;

constexpr s16 kGaugeFull = 144;
// Indexed by half the strength: 0, 2 and 4 cost 48, 96 and 144.
constexpr s16 kGaugeCostTable[3] = {-48, -96, -144};

s16 gaugeOf(BoardAddress record) {
    return static_cast<s16>(read16(record + F::kGauge));
}
bool gaugeDamageLocked() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0;
}
// addGaugeRaw takes its record in A0, so A0 and A6 are restored for the caller; D0 is left
// changed.
void gaugeRaw(BoardAddress record, s16 amount) {
    const BoardAddress a0 = gCpu.A0, a6 = gCpu.A6;
    gCpu.A0 = record;
    gCpu.D0 = static_cast<u16>(amount);
    addGaugeRaw();
    gCpu.A0 = a0;
    gCpu.A6 = a6;
}
void addGaugeAmount(s16 amount) {
    const u32 d0 = gCpu.D0;
    gCpu.D0 = static_cast<u16>(amount);
    addGauge();
    gCpu.D0 = d0;
}
// The thresholds equal the costs of strengths 2 and 4. Below 96 the answer is 0 even if the gauge
// can't cover 48.
u8 strengthForGauge(s16 gauge) {
    return gauge >= 144 ? 4 : gauge >= 96 ? 2 : 0;
}
void setStrengthPaid(u8 strength) {
    setSelf8(F::kStrength, strength);
    setSelf8(F::kPaidStrength, strength);
}

// The two type-20 trail copies of the gauge mode and its type-34 companion.
void spawnGaugeModeObjects(u16 trailIndex, u8 trail) {
    const BoardAddress player = gCpu.A6;
    // Both copies need an object, so a pool count below 2 ends the whole spawn, companion
    // included.
    if (read8(workRamGlobal(kObjectPools[kEffectPool].countByte)) < 2)
        return;
    const bool altColour = self8(F::kPaletteLayout) == 8;
    for (u8 n = 0; n < 2; ++n) {
        takeEffectObject();
        // Taking an object may change A6, and the self accessors below need it on the player.
        gCpu.A6 = player;
        const BoardAddress e = gCpu.A4;
        write8(e + EffectField::kActive, 1);
        write8(e + EffectField::kObjectType, 20);
        write8(e + EffectField::kObjectSubtype, n);
        write8(e + EffectField::kCoordinateFrame, self8(F::kCoordinateFrame));
        write8(e + TrailCopyField::kTrailNumber, trail);
        write16(e + TrailCopyField::kTrailIndex, trailIndex);
        write16(e + EffectField::kX, self16(F::kX));
        write16(e + EffectField::kY, self16(F::kY));
        write16(e + EffectField::kOwner, wordFromAddress(player));
        write16(e + EffectField::kPaletteMode, self16(F::kPaletteMode));
        write8(e + EffectField::kPaletteNumber, read8(e + EffectField::kPaletteNumber) + 3);
        write8(e + EffectField::kShowDuringOverride, 1);
        // The second copy trails twice as far: a trail length of 16 gives delays of 16 and 32.
        write8(e + TrailCopyField::kReplayDelay, static_cast<u8>(self16(F::kTrailLength) * (n + 1u)));
        // Comes after the word copy of the palette mode, because it replaces just that word's
        // first byte.
        if (altColour)
            write8(e + EffectField::kPaletteMode, 1);
    }
    takeProjectileObject();
    gCpu.A6 = player;
    // Without a free projectile the trail copies stay and kCompanion keeps its former value.
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress p = gCpu.A4;
    using Pr = ProjectileField;
    write8(p + Pr::kActive, 1);
    write8(p + Pr::kObjectType, 34);
    write8(p + Pr::kCoordinateFrame, self8(F::kCoordinateFrame));
    write16(p + Pr::kPaletteMode, self16(F::kPaletteMode));
    write8(p + Pr::kPaletteNumber, read8(p + Pr::kPaletteNumber) + 4);
    write8(p + Pr::kPaletteMode, altColour ? 1 : read8(p + Pr::kPaletteMode));
    write8(p + Pr::kTrailSelector, trail);
    write16(p + Pr::kTrailIndex, trailIndex);
    write8(p + Pr::kStateTimer, static_cast<u8>(self16(F::kCompanionLength)));
    write16(p + Pr::kOwner, wordFromAddress(player));
    write8(p + Pr::kCollisionClass, 10);
    write8(p + Pr::kEnhancedFlag, 1);
    write8(p + Pr::kAttackerSlot, self8(F::kAttackerSlot));
    write8(p + Pr::kPlayerSide, self8(F::kPlayerSide));
    write8(p + Pr::kForceStrong, self8(F::kForceStrong));
    write8(p + Pr::kGaugeAttack, 1);
    setSelf16(F::kCompanion, wordFromAddress(p));
}

} // namespace

// Does nothing once vitality is negative or while one of the three lock flags is set. A gain stops
// at 144, so 140 plus 10 gives 144.
void addVitality() {
    if (gaugeDamageLocked() || static_cast<s16>(self16(F::kVitality)) < 0)
        return;
    const u16 v = static_cast<u16>(self16(F::kVitality) + static_cast<s8>(lowByte(gCpu.D0)));
    setSelf16(F::kVitality, v < 144 ? v : 144);
}

void addGaugeRaw() {
    const BoardAddress record = gCpu.A0;
    const s16 old = gaugeOf(record);
    s32 g = old + static_cast<s16>(lowWord(gCpu.D0));
    g = g < 0 ? 0 : g > kGaugeFull ? kGaugeFull : g;
    write16(record + F::kGauge, static_cast<u16>(g));
    // The sound is requested on reaching full, not on staying there: 130 + 20 stores 144 and
    // sounds, a further 5 changes nothing and is silent.
    if (g != old && g == kGaugeFull) {
        const BoardAddress a6 = gCpu.A6;
        gCpu.A6 = record;
        requestSideSound24C();
        gCpu.A6 = a6;
        // Puts A0 back on the record in case the sound request changed it.
        gCpu.A0 = record;
    }
}

void addGauge() {
    const s16 amount = static_cast<s16>(lowWord(gCpu.D0));
    if (self8(F::kGaugeBlocked) != 0 || self8(F::kGaugeLock) != 0 ||
        byteAt(WorkRamGlobals::kRoundOver) != 0 || amount == 0)
        return;
    s16 change = amount;
    // Gains are cut to about three quarters, costs pass unscaled. A gain of 10 becomes 5 + 2 = 7;
    // with the half-again bonus it is 15 first, then 7 + 3 = 10. The sum is a byte, so a gain
    // above 170 doesn't fit with the bonus.
    if (amount > 0) {
        u8 a = static_cast<u8>(amount);
        if (self8(F::kGaugeStyle) != 0 || static_cast<s8>(self8(F::kGaugeLevel)) < 0)
            a = static_cast<u8>(a + (a >> 1));
        change = static_cast<s16>((a >> 1) + (a >> 2));
        // A gain of 1 shifts down to 0, so it is raised to 1 to count at all.
        if (change == 0)
            change = 1;
    }
    const u16 state = fightState();
    const bool otherSide = (self8(F::kSideIndex) & 2) != 0;
    // Sides that fight as a pair share one gauge: the change is applied to the first record and
    // the result copied to the second. Adding to both would request the full-gauge sound twice.
    if ((state == 2 || state == 4) && otherSide) {
        gaugeRaw(playerRecord(2), change);
        write16(playerRecord(3) + F::kGauge, read16(playerRecord(2) + F::kGauge));
    } else if (state == 6 && !otherSide) {
        gaugeRaw(playerRecord(0), change);
        write16(playerRecord(1) + F::kGauge, read16(playerRecord(0) + F::kGauge));
    } else {
        gaugeRaw(gCpu.A6, change);
    }
}

void payGaugeByStrength() {
    addGaugeAmount(kGaugeCostTable[(self8(F::kStrength) >> 1) % 3]);
}

// Takes the cost of the wanted strength, or lowers the strength to what the gauge covers. Strength
// 4 at gauge 100 drops to 2 and pays 96, leaving 4. An exact match takes the second path but ends
// with the same strength and cost.
void testAttackReachB() {
    const u8 strength = self8(F::kStrength);
    const s16 cost = static_cast<s16>(-kGaugeCostTable[(strength >> 1) % 3]);
    if (gaugeOf(gCpu.A6) > cost) {
        setSelf8(F::kPaidStrength, strength);
        return addGaugeAmount(static_cast<s16>(-cost));
    }
    setStrengthPaid(strengthForGauge(gaugeOf(gCpu.A6)));
    payGaugeByStrength();
}

// The CPU settles its strength and pays in one step here; a human player pays for the
// kPaidStrength chosen earlier.
void testAttackBoxes() {
    if (selfIsCpu())
        return testAttackReachB();
    addGaugeAmount(kGaugeCostTable[(self8(F::kPaidStrength) >> 1) % 3]);
}

// kGaugeAttack returns to 1, not 0, while the gauge mode runs. On the opponent, just the contact
// entry for this player's attacker slot is cleared.
void clearPlayerCounters() {
    setSelf8(F::kGaugeAttack, self8(F::kGaugeModeActive) != 0 ? 1 : 0);
    setSelf8(F::kDamageMultiplier, 0);
    write8(selfOpponent() + F::kContactByAttacker + self8(F::kAttackerSlot), 0);
}

void startTimer2A0() {
    setSelf8(F::kTimer291, 1);
    setSelf8(F::kPaletteEffect, 10);
    clearPlayerCounters();
}

namespace {
// The lowest button wins: bits 1 and 2 together give strength 2, and no bit at all gives 4. The
// gauge plays no part, and kPaidStrength is left alone.
void readStrengthOfGroup(u32 shift) {
    clearPlayerCounters();
    const u8 b = static_cast<u8>((self8(F::kPressedHigh) | self8(F::kReleasedHigh)) >> shift);
    const u8 strength = (b & 1) != 0 ? 0 : (b & 2) != 0 ? 2 : 4;
    setSelf8(F::kStrength, strength);
    gCpu.flagResult = strength;
}
// The order of the tests matters. A forced strength or a style of 2 and up asks for 4 and pays at
// once, possibly dropping to a lower strength; a negative gauge level gets 4 without paying;
// otherwise buttons and gauge decide.
void chooseStrengthFromBits(u8 bits) {
    if (self8(F::kForceStrong) != 0 || self8(F::kGaugeStyle) >= 2) {
        setStrengthPaid(4);
        return testAttackReachB();
    }
    if (static_cast<s8>(self8(F::kGaugeLevel)) < 0) {
        setStrengthPaid(4);
        return clearPlayerCounters();
    }
    gCpu.D0 = bits;
    readStrengthWithGauge();
}
} // namespace

void readStrengthGroup7000() {
    readStrengthOfGroup(4);
}
void readStrengthGroup0700() {
    readStrengthOfGroup(0);
}

// Chooses without paying. The strong button at gauge 100 falls back to strength 2, and at gauge 90
// to 0; the medium button never gives more than 2, even at 144.
void readStrengthWithGauge() {
    const u8 bits = lowByte(gCpu.D0);
    const s16 gauge = gaugeOf(gCpu.A6);
    u8 strength = 0;
    if ((bits & 4) != 0 && gauge >= kGaugeFull)
        strength = 4;
    else if ((bits & 6) != 0)
        strength = gauge >= 96 ? 2 : 0;
    setStrengthPaid(strength);
    clearPlayerCounters();
}

void chooseStrengthByLevel() {
    chooseStrengthFromBits((self8(F::kPressedHigh) | self8(F::kReleasedHigh)) & 7);
}
void chooseStrengthByLevel7000() {
    chooseStrengthFromBits(((self8(F::kPressedHigh) | self8(F::kReleasedHigh)) >> 4) & 7);
}

// Exact matches are needed: the same single button in both groups, 0x1100 or 0x2200. Any other
// mix, such as 0x3300, keeps the longest setting. Each companion length is three times its trail
// length, as in 48 and 16.
void chooseGaugeModeStrength() {
    const u16 p = (self16(F::kPressedButtons) | self16(F::kReleasedButtons)) & 0x7700;
    u8 strength = 4, companion = 81, trail = 27;
    if (p == 0x1100)
        strength = 0, companion = 15, trail = 5;
    else if (p == 0x2200)
        strength = 0, companion = 48, trail = 16;
    setSelf8(F::kModeStrength, strength);
    setSelf16(F::kCompanionLength, companion);
    setSelf16(F::kTrailLength, trail);
    setSelf8(F::kOutOfCollision, 1);
    gCpu.flagResult = 1;
}

void getTrailBySide() {
    setLowWord(gCpu.D0, static_cast<u16>(static_cast<s8>(lowByte(gCpu.D0))));
    getTrailBySideEntry();
}

// The gauge at the start sets how long the mode lasts: 96 gives a drain timer of 96, a length of
// 288, a hit stop of 8 and 14 of invulnerability. A full gauge gets 154 and 462 in place of 144
// and 432.
void startGaugeMode() {
    clearSelfBytes({F::kOutOfCollision, F::kExclusiveRun, F::kPaletteEffect});
    setSelf8(F::kGaugeModeActive, 1);
    const s16 g = gaugeOf(gCpu.A6);
    const BoardAddress opponent = selfOpponent();
    if (g >= kGaugeFull) {
        setSelf16(F::kGaugeDrainTimer, 154);
        setSelf16(F::kModeStep, 3);
        setSelf16(F::kModeLength, 462);
        setSelf8(F::kInvulnerableTimer, 18);
        write8(opponent + F::kHitStopTimer, 10);
    } else {
        const u16 gauge = static_cast<u16>(g < 0 ? 0 : g);
        setSelf16(F::kGaugeDrainTimer, gauge);
        setSelf16(F::kModeStep, 3);
        setSelf16(F::kModeLength, static_cast<u16>(3 * gauge));
        write8(opponent + F::kHitStopTimer, static_cast<u8>((gauge >> 4) + 2));
        setSelf8(F::kInvulnerableTimer, static_cast<u8>((gauge >> 4) + 8));
    }
    gCpu.D0 = self8(F::kSideIndex);
    const BoardAddress a6 = gCpu.A6;
    getTrailBySide();
    gCpu.A6 = a6;
    // getTrailBySide answers in D0 and D1, so both are copied out before the spawning calls can
    // overwrite them.
    const u8 trail = lowByte(gCpu.D0);
    const u16 index = lowWord(gCpu.D1);
    clearSelfBytes({F::kStance, F::kButtonGroup, F::kStrength});
    spawnGaugeModeObjects(index, trail);
    if (self8(F::kAirborne) == 0)
        returnToNeutral();
}

// Takes one point off the guard damage and sets the delay before the next. With a limit of 48 and
// damage going from 21 to 20, `below` is 28 and the curve row is read; from 32 on, the cap is
// used, and it also bounds the curve value.
void stepGuardRecovery() {
    if (self8(F::kGuardDamage) == 0)
        return;
    setSelf8(F::kGuardDamage, self8(F::kGuardDamage) - 1);
    const u8 below = static_cast<u8>(self8(F::kGuardLimit) - self8(F::kGuardDamage));
    const u8 cap = self8(F::kGuardDelayCap);
    u8 delay = cap;
    if (below < 32) {
        const u8 curve = read8(
            playersData(PlayersData::kGuardRecoveryCurveTable + 32u * (self8(F::kRecoveryRow) & 15) + below));
        if (curve < cap)
            delay = curve;
    }
    setSelf8(F::kGuardRecoveryDelay, delay);
}

// In state 6 sides 0 and 1 share the gauge, so side 1's drain timer pulls record 0's gauge down
// with it. A timer of 60 lowers 90 to 60 but leaves 40 alone.
void capSharedGauge() {
    if (fightState() != 6 || self8(F::kSideIndex) != 1)
        return;
    const BoardAddress first = playerRecord(0);
    if (self16(F::kGaugeDrainTimer) < read16(first + F::kGauge))
        write16(first + F::kGauge, self16(F::kGaugeDrainTimer));
}

} // namespace board
