// Type 79's movers, followers and spark emitters, the walking figure and the copy of the second
// player's figure; and the take-over of a player's look, which the scene actors share.
#include "game/program/base/player_fields.h"
#include "game/program/base/setting_switches.h"
#include "game/program/effects/scene_elements_local.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

// The low byte of D0 chooses the source: 1 reads the kWinner pointer, every other value the kLoser
// pointer. Of the position only the words kX and kY are written, so the fraction words keep what
// they held, and startFigureCopy relies on that.
void copyPlayerLook() {
    const bool winner = (gCpu.D0 & 0xFF) == 1;
    const BoardAddress first = addressFromWord(wordAt(WorkRamGlobals::kWinner));
    const BoardAddress player = winner ? first : addressFromWord(wordAt(WorkRamGlobals::kLoser));
    setSelf16(Cast::kX, read16(player + Cast::kX));
    setSelf16(Cast::kY, read16(player + Cast::kY));
    setSelf8(Cast::kFacing, read8(player + Cast::kFacing));
    setSelf8(Cast::kSpriteAttributeOr2 + 1, read8(player + Cast::kSpriteAttributeOr2 + 1));
    setSelf8(Cast::kPaletteNumber, read8(player + Cast::kPaletteNumber));
    setSelf8(Cast::kCoordinateFrame, read8(player + Cast::kCoordinateFrame));
    setSelf16(Cast::kRowIndex, read16(player + Cast::kRowIndex));
    setSelf16(Cast::kFrameTimer, read16(player + Cast::kFrameTimer));
    setSelf16(Cast::kFrameWord, read16(player + Cast::kFrameWord));
    setSelf32(Cast::kFramePointer, read32(player + Cast::kFramePointer));
    // Both cases start from the winner's facing, and for the loser bit 0 is flipped: a winner
    // facing 0 gives 1, whatever the loser's own facing byte holds.
    setSelf8(Cast::kTakenFacing, read8(first + Cast::kFacing) ^ (winner ? 0 : 1));
    // The source player is changed too: its on-screen byte is cleared because this object now
    // carries the look.
    write8(player + Cast::kOnScreen, 0);
}

namespace effects::element {

namespace {

using D = SceneCastData;

constexpr u8 kSparkType = 77;
constexpr u8 kFollower = 20;
constexpr u8 kPiece = 22;
constexpr u32 kToggle = Cast::kCountdown;           // subtypes 12, 17: byte: the vibration or blink toggle
// Subtypes 12 and 20 use the same byte as a row number: its low three bits pick the offset pair in
// setUpVibrating and startFollower.
constexpr u32 kPeriod = Cast::kActorSlot;           // subtypes 8, 9, 21: frames a spark
// The origin moves while kX and kY hold origin plus offset, so the vibration never adds up in the
// path. The whole part of these longs is the word at +2.
constexpr u32 kOriginX = Cast::kSwingLimitY;        // subtype 12: long: the moving origin
constexpr u32 kOriginY = Cast::kSwingLimitX;        // subtype 12: long
// runVibrator adds kOffsetA to x and kOffsetB to y; runFollower adds kOffsetB to x and kOffsetA to
// y. The words of a kFollowerOffsets pair are therefore vertical first, then horizontal.
constexpr u32 kOffsetA = Cast::kAccelXWhole;        // subtypes 12, 20: word
constexpr u32 kOffsetB = Cast::kAccelYWhole;        // subtypes 12, 20: word
constexpr u32 kMirrored = Cast::kParameter7D;       // subtype 20: 1 for the mirrored follower
// This name, kOwnSpriteTable and kPiecePalette are one and the same byte, so its meaning depends
// on the subtype that reads it.
constexpr u32 kRadiusShift = Cast::kParameter7E;    // subtype 8
constexpr u32 kOwnSpriteTable = Cast::kParameter7E; // subtypes 12, 20: not 0: the spark animations
constexpr u32 kPiecePalette = Cast::kParameter7E;   // subtype 21
// The swing occupies the acceleration fields, so the hoverer travels with walk(), which reads only
// position and velocity.
constexpr u32 kSecondSpeed = Cast::kAccelX;         // subtype 7: long: a vertical speed that swings
constexpr u32 kSecondChange = Cast::kAccelY;        // subtype 7: long
constexpr u32 kPuffs = Cast::kStepTimer;            // subtype 7: byte: pairs left
constexpr u8 kAttackSparkSlot = 2;

// One is taken off because countDown() fires on passing below 0. A period of 4 loads 3, and the
// calls leave 2, 1, 0, -1, so the fourth one fires.
void reloadPeriod() {
    setSelf8(Cast::kCountdown, self8(kPeriod) - 1u);
}
// Decrements first, then tests the sign, so a stored 0 fires on the next call. The byte is signed
// here: a period of 0 loads 0xFF and fires on every call, as do periods from 0x82 up.
bool countDown() {
    setSelf8(Cast::kCountdown, self8(Cast::kCountdown) - 1u);
    return static_cast<s8>(self8(Cast::kCountdown)) < 0;
}
void walk() {
    setSelf32(Cast::kPosX, self32(Cast::kPosX) + self32(Cast::kVelX));
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
}
// Reaching the target exactly counts as passed, unlike the strict test inside runVibrator. A speed
// of 0 takes the positive branch.
bool passedTarget(s16 position, s16 target, bool negative) {
    return negative ? position <= target : position >= target;
}
// Stores the bare offsets without adding the element's position; the spark finds its element
// through the owner word set in takeElementSpark.
void placeSpark(BoardAddress spark, s16 dx, s16 dy) {
    write16(spark + Cast::kX, static_cast<u16>(dx));
    write16(spark + Cast::kY, static_cast<u16>(dy));
}
// Returns the new record, or 0 when the pool gives none, so every caller must test it. The
// position, phases and palette are left for the caller to fill in.
BoardAddress takeElement(u8 subtype) {
    const BoardAddress element = gCpu.A6;
    takeEffectObject();
    // A6 must name the running element again before any self read; otherwise the fields copied
    // below would come from whatever object A6 was left on.
    gCpu.A6 = element;
    if (gCpu.flagResult == 0)
        return 0;
    writeEffectHeader(gCpu.A4, kElementType, subtype);
    // Made by an element, not from a list entry: it takes its creator's sprite attribute word.
    write16(gCpu.A4 + Cast::kSpriteAttributeOr, self16(Cast::kSpriteAttributeOr));
    write16(gCpu.A4 + Cast::kOwner, wordFromAddress(element));
    return gCpu.A4;
}

} // namespace

// Unlike takeElement, this copies the phases, palette number and facing, so a spark has its
// element's time span and look by default. Callers that want another palette or facing overwrite
// it afterwards, and each one must place the spark.
BoardAddress takeElementSpark(u8 subtype, u8 animation) {
    const BoardAddress element = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = element;
    if (gCpu.flagResult == 0)
        return 0;
    const BoardAddress spark = gCpu.A4;
    writeEffectHeader(spark, kSparkType, subtype);
    write16(spark + Cast::kOwner, wordFromAddress(element));
    write8(spark + Cast::kStartPhase, self8(Cast::kStartPhase));
    write8(spark + Cast::kEndPhase, self8(Cast::kEndPhase));
    write8(spark + Cast::kPaletteMode, 0xFF);
    write8(spark + Cast::kPaletteNumber, self8(Cast::kPaletteNumber));
    write8(spark + Cast::kFacing, self8(Cast::kFacing));
    write8(spark + Cast::kFirstParameter, animation);
    return spark;
}

// ---- Subtype 0: slot 2's attack sparks about the emitter, every fourth of its 97 frames.
void startAttackEmitter() {
    // A word write that sets two bytes: kStepTimer becomes 0x60 and the kCountdown byte after it
    // becomes 0.
    setSelf16(Cast::kStepTimer, 0x0060);
}
void runAttackEmitter() {
    // Calls 1 to 96 leave the timer at 0x5F down to 0; call 97 makes it negative and ends the
    // emitter.
    setSelf8(Cast::kStepTimer, self8(Cast::kStepTimer) - 1u);
    if (static_cast<s8>(self8(Cast::kStepTimer)) < 0) {
        setRoutine(4);
        return;
    }
    // The counter runs 1, 2, 3, 0, so sparks fall on calls 4, 8 and so on up to 96, at most 24 in
    // all.
    setSelf8(Cast::kCountdown, (self8(Cast::kCountdown) + 1u) & 3);
    if (self8(Cast::kCountdown) != 0)
        return;
    const u32 attack = (castRandom() & 1) != 0 ? 0x69 : 0x6A;
    const BoardAddress sets = characterBoxSets(kAttackSparkSlot);
    const BoardAddress header = sets != 0 ? read32(sets) : 0;
    if (header == 0)
        return; // no box sets: no attacks to spark
    // The word at +8 of the header is a signed offset from the header itself to the attack
    // records; the attack number then indexes them by record size.
    const BoardAddress record =
        header + static_cast<u32>(signExtendWord(read16(header + 8))) + AttackRecord::kSize * attack;
    const BoardAddress spark = takeElementSpark(2, self8(Cast::kFirstParameter));
    if (spark == 0)
        return;
    // The half sizes act as bit masks on the random number. A height of 0x1F gives 15 - (0 to 31),
    // so 15 to -16 about the box's y; a height of 0x20 gives only 16 or -16.
    const u16 width = read16(record + AttackRecord::kBoxHalfWidth);
    const u16 height = read16(record + AttackRecord::kBoxHalfHeight);
    // The y offset draws its random number before the x offset; swapping the two statements would
    // hand each draw to the other axis.
    const s16 dy =
        static_cast<s16>((height >> 1) - (castRandom() & height) + read16(record + AttackRecord::kBoxY));
    const s16 dx =
        static_cast<s16>((width >> 1) - (castRandom() & width) + read16(record + AttackRecord::kBoxX));
    placeSpark(spark, dx, dy);
    write8(spark + Cast::kFacing, self8(Cast::kFacing) & 1);
}

// ---- Subtype 6: glides with its accelerations until its cue, then at its speed.
void startGlider() {
    setSelf16(Cast::kSpriteAttributeOr2, 0x6000);
    loadRecordVelocities();
    castStartAnimation(sceneCastData(D::kSceneCastAnimationsC), self8(Cast::kFirstParameter));
}
void runGlider() {
    if (castEndReached())
        return;
    // Once the sub-state has left 0 the cue is no longer tested, so the change to plain walking is
    // final. The frame that meets the cue already walks.
    if (self8(Cast::kSubState) == 0 && !castPhaseReached(Cast::kCuePhase1)) {
        castMove();
    } else {
        if (self8(Cast::kSubState) == 0)
            nextSubState();
        walk();
    }
    show();
}

// ---- Subtype 7: hovers to its target, then puffs eleven pairs of sparks.
void startHoverer() {
    setSelf16(Cast::kSpriteAttributeOr2, 0x6000);
    loadRecordVelocities();
    // The swing runs between the starting speed and its negative, so this must follow
    // loadRecordVelocities(). The change has to point toward the limit: with speed and change of
    // the same sign, the first frame would already jump to the limit.
    setSelf32(Cast::kSwingLimitY, 0u - self32(kSecondSpeed));
    castStartAnimation(sceneCastData(D::kSceneCastAnimationsC), self8(Cast::kFirstParameter));
}
// The swing runs in every sub-state. The sub-states go 0 (travel), 2 (wait for the cue), 4 (puff)
// and 6 (only hover), and as the tests follow one another, a single frame can pass through
// several.
void runHoverer() {
    if (castEndReached())
        return;
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(kSecondSpeed));
    const s32 v = static_cast<s32>(self32(kSecondSpeed) + self32(kSecondChange));
    setSelf32(kSecondSpeed, static_cast<u32>(v));
    const s32 limit = static_cast<s32>(self32(Cast::kSwingLimitY));
    // The byte at +3 is the top byte of the long and gives its sign. With speed 0x10000 and change
    // -0x1000, the limit -0x10000 is met after 32 frames; the speed is set exactly to it, then
    // change and limit flip sign for the way back.
    if (static_cast<s8>(self8(kSecondChange + 3)) < 0 ? v <= limit : v >= limit) {
        setSelf32(kSecondSpeed, static_cast<u32>(limit));
        setSelf32(kSecondChange, 0u - self32(kSecondChange));
        setSelf32(Cast::kSwingLimitY, 0u - static_cast<u32>(limit));
    }
    if (self8(Cast::kSubState) == 0) {
        // Only x decides the arrival; y is not compared, since the swing keeps moving it.
        if (!passedTarget(selfS16(Cast::kX), selfS16(Cast::kTargetX),
                          static_cast<s32>(self32(Cast::kVelX)) < 0)) {
            walk();
        } else {
            nextSubState();
        }
    }
    if (self8(Cast::kSubState) == 2 && castPhaseReached(Cast::kCuePhase1)) {
        nextSubState();
        setSelf8(kPuffs, 11);
        // A zero countdown makes the first pair appear on the cue's own frame.
        setSelf8(Cast::kCountdown, 0);
    }
    if (self8(Cast::kSubState) == 4 && countDown()) {
        // Reloading 4 puts five frames between pairs. The puff count goes from 11 through 10 to 0
        // for eleven pairs, and the twelfth expiry makes it negative and ends the puffing.
        setSelf8(Cast::kCountdown, 4);
        setSelf8(kPuffs, self8(kPuffs) - 1u);
        if (static_cast<s8>(self8(kPuffs)) < 0) {
            nextSubState();
        } else {
            for (const s16 dx : {-21, 21})
                if (const BoardAddress spark = takeElementSpark(2, 0x50)) {
                    write8(spark + Cast::kPaletteNumber, 0);
                    placeSpark(spark, dx, -22);
                }
        }
    }
    show();
}

// ---- Subtype 8: sparks on a ring about the element, one every +0x7F frames.
void startRingEmitter() {
    reloadPeriod();
}
void runRingEmitter() {
    if (castEndReached() || !countDown())
        return;
    reloadPeriod();
    // The x offset comes from table entry r1 and the y offset from entry r2, so the two need not
    // belong to the same entry. Their sum's lowest bit picks animation 0 or 1.
    const u32 r1 = castRandom() & 0x3F, r2 = castRandom() & 0x3F;
    const BoardAddress circle = sceneCastData(D::kCircleTable64);
    const u32 shift = self8(kRadiusShift) & 15;
    // The signed shifts keep negative offsets negative: a table word of -0x100 becomes -0x10, and
    // with a radius shift of 2 it becomes -4. Each step of the shift halves the ring.
    const s16 dx = static_cast<s16>((static_cast<s16>(read16(circle + 4 * r1)) >> 4) >> shift);
    const s16 dy = static_cast<s16>((static_cast<s16>(read16(circle + 4 * r2 + 2)) >> 4) >> shift);
    if (const BoardAddress spark = takeElementSpark(1, static_cast<u8>((r1 + r2) & 1)))
        placeSpark(spark, dx, dy);
}

// ---- Subtype 9: eight sparks along a line, one every +0x7F frames, then it ends.
void startSparkLine() {
    reloadPeriod();
    setSelf8(Cast::kStepTimer, 0);
}
void runSparkLine() {
    if (castEndReached())
        return;
    if (self8(Cast::kSubState) == 0) {
        // The period loaded at the start is not counted down before the cue. The cue's frame is
        // the first one counted, so a period of 4 gives the first spark three frames later.
        if (!castPhaseReached(Cast::kCuePhase1))
            return;
        nextSubState();
    }
    if (!countDown())
        return;
    reloadPeriod();
    // The step is a byte offset into the table of 4-byte pairs. Steps 0 to 28 make the eight
    // sparks; at step 32 the sum is 36, above 0x20, and the element ends. A spark that finds no
    // free record still uses up its step.
    const u32 i = self8(Cast::kStepTimer);
    setSelf8(Cast::kStepTimer, i + 4);
    if (self8(Cast::kStepTimer) > 0x20) {
        setRoutine(4);
        return;
    }
    if (const BoardAddress spark = takeElementSpark(2, self8(Cast::kFirstParameter))) {
        const BoardAddress offset = sceneCastData(D::kSparkLineOffsets) + i;
        placeSpark(spark, static_cast<s16>(read16(offset)), static_cast<s16>(read16(offset + 2)));
    }
}

// ---- Subtype 11: six sparks on a ring at once, when six records are free.
void runRingBurst() {
    if (castEndReached() || self8(Cast::kSubState) != 0)
        return;
    // With too few records the sub-state stays 0, so the burst is tried again on the next frame
    // instead of appearing in part.
    if (byteAt(WorkRamGlobals::kEffectPoolCount) < 6)
        return;
    nextSubState();
    for (u32 n = 0; n < 6; ++n) {
        const BoardAddress spark = takeElementSpark(1, 0x51);
        if (spark == 0)
            return;
        const BoardAddress offset = sceneCastData(D::kSparkRingOffsets) + 4 * n;
        placeSpark(spark, static_cast<s16>(read16(offset)), static_cast<s16>(read16(offset + 2)));
    }
}

// ---- Subtypes 12 and 20: a vibrating mover and the two followers it makes.
void setUpVibrating() {
    // The record's speed words count 1/256 units, while positions count 1/65536, hence the factor
    // 256. A word of 0x0180 becomes 0x18000, or 1.5 units a frame.
    setSelf32(Cast::kVelX, static_cast<u32>(static_cast<s32>(selfS16(Cast::kVelXWhole)) * 256));
    setSelf32(Cast::kVelY, static_cast<u32>(static_cast<s32>(selfS16(Cast::kVelYWhole)) * 256));
    setSelf16(Cast::kSpriteAttributeOr2, 0x6000);
    castStartAnimation(
        sceneCastData(self8(kOwnSpriteTable) != 0 ? D::kSparkAnimationsB : D::kSceneCastAnimationsD),
        self8(Cast::kFirstParameter));
    setSelf32(kOriginX, self32(Cast::kPosX));
    setSelf32(kOriginY, self32(Cast::kPosY));
    const BoardAddress pair = sceneCastData(D::kVibrationOffsets) + 4 * (self8(kPeriod) & 7);
    setSelf16(kOffsetA, read16(pair));
    setSelf16(kOffsetB, read16(pair + 2));
}
void startVibrator() {
    // Only an element without its own sprite table makes followers. The followers get 0 there as
    // well, which selects the same animation table and sends startFollower to the follower
    // offsets.
    if (self8(kOwnSpriteTable) == 0) {
        for (u8 mirrored = 0; mirrored < 2; ++mirrored) {
            const BoardAddress follower = takeElement(kFollower);
            // A full pool leaves the mover with one follower or none; it runs the same way without
            // them.
            if (follower == 0)
                break;
            // kActorSlot is among the copied fields because its low bits choose the offset row, so
            // both followers use the row number of their mover.
            for (const u32 field :
                 {Cast::kActorSlot, Cast::kStartPhase, Cast::kEndPhase, Cast::kFirstParameter,
                  Cast::kPaletteMode, Cast::kPaletteNumber, Cast::kDisplayPriority})
                write8(follower + field, self8(field));
            write8(follower + kMirrored, mirrored);
            write8(follower + kOwnSpriteTable, 0);
        }
    }
    setUpVibrating();
    setSelf8(kToggle, 0);
}
void runVibrator() {
    if (castEndReached())
        return;
    // The origin stops on both axes as soon as either one has passed its target, and the vibration
    // then goes on in place. An axis with speed 0 must not start above its target, or the mover
    // stops at once.
    if (self8(Cast::kSubState) == 0) {
        // Past a target: beyond it in the direction of the speed (a speed of 0 counts as positive).
        const auto beyond = [](s16 position, s16 target, u32 speed) {
            // The test is strict, so the origin stops beyond the target: from 96 at speed 2 toward
            // 100 it goes 98, 100, 102 and rests at 102.
            return static_cast<s32>(speed) < 0 ? position < target : position > target;
        };
        const bool xPassed = beyond(selfS16(kOriginX + 2), selfS16(Cast::kTargetX), self32(Cast::kVelX));
        const bool yPassed = beyond(selfS16(kOriginY + 2), selfS16(Cast::kTargetY), self32(Cast::kVelY));
        if (!xPassed && !yPassed) {
            setSelf32(kOriginX, self32(kOriginX) + self32(Cast::kVelX));
            setSelf32(kOriginY, self32(kOriginY) + self32(Cast::kVelY));
        } else {
            nextSubState();
        }
    }
    // The toggle flips before use, so the first frame shows the negated offset. With an offset of
    // 2 the figure stands at origin - 2, then origin + 2, in turn.
    setSelf8(kToggle, self8(kToggle) ^ 1);
    s16 d1 = selfS16(kOffsetA), d2 = selfS16(kOffsetB);
    if (self8(kToggle) != 0) {
        d1 = static_cast<s16>(-d1);
        d2 = static_cast<s16>(-d2);
    }
    setSelf16(Cast::kX, static_cast<u16>(selfS16(kOriginX + 2) + d1));
    setSelf16(Cast::kY, static_cast<u16>(selfS16(kOriginY + 2) + d2));
    show();
}
void startFollower() {
    // Must come first: it fills kOffsetA and kOffsetB from the vibration table, and the follower's
    // pair then replaces them.
    setUpVibrating();
    if (self8(kOwnSpriteTable) == 0) {
        const BoardAddress pair = sceneCastData(D::kFollowerOffsets) + 4 * (self8(kPeriod) & 7);
        const bool mirrored = self8(kMirrored) != 0;
        setSelf16(kOffsetA, static_cast<u16>(mirrored ? -static_cast<s16>(read16(pair))
                                                      : static_cast<s16>(read16(pair))));
        setSelf16(kOffsetB, static_cast<u16>(mirrored ? -static_cast<s16>(read16(pair + 2))
                                                      : static_cast<s16>(read16(pair + 2))));
    }
}
void runFollower() {
    if (castEndReached())
        return;
    const BoardAddress owner = ownerOf(gCpu.A6);
    // The owner's kX and kY already include its vibration, so the follower shakes along without a
    // toggle of its own.
    setSelf16(Cast::kX, static_cast<u16>(static_cast<s16>(read16(owner + Cast::kX)) + selfS16(kOffsetB)));
    setSelf16(Cast::kY, static_cast<u16>(static_cast<s16>(read16(owner + Cast::kY)) + selfS16(kOffsetA)));
    show();
}

// ---- Subtype 17: a sign that blinks between its cues (not at all under setting 2 bit 7).
void startBlinkingSign() {
    setSelf16(Cast::kRowIndex, 0);
    setSelf8(Cast::kCoordinateFrame, 0);
    setSelf16(Cast::kSpriteAttributeOr2, 0x6000);
    setSelf8(kToggle, 0);
    castStartAnimation(sceneCastData(D::kSceneCastAnimationsC), self8(Cast::kFirstParameter));
}
void runBlinkingSign() {
    if (castEndReached())
        return;
    if (self8(Cast::kSubState) == 0) {
        if (!castPhaseReached(Cast::kCuePhase1)) {
            show();
            return;
        }
        nextSubState();
    }
    if (self8(Cast::kSubState) == 2) {
        if (castPhaseReached(Cast::kCuePhase2)) {
            nextSubState();
            show();
            return;
        }
        const BoardAddress sign = gCpu.A6;
        // A6 is kept across the setting test so that the toggle and show() below still work on
        // this sign.
        testSetting2Bit7();
        gCpu.A6 = sign;
        // With the setting on, the sign stays hidden for the whole stretch between the two cues,
        // rather than lit; the steady display returns at the second cue.
        if (gCpu.flagResult != 0)
            return;
        // The first toggle gives 1, which hides the sign, so hidden and shown frames alternate,
        // beginning with a hidden one.
        setSelf8(kToggle, self8(kToggle) ^ 1);
        if (self8(kToggle) == 0)
            show();
        return;
    }
    show();
}

// ---- Subtypes 21 and 22: a dropper riding a hovering vehicle and the pieces it drops.
void startDropper() {
    reloadPeriod();
}
void runDropper() {
    if (castEndReached() || !countDown())
        return;
    reloadPeriod();
    const BoardAddress owner = ownerOf(gCpu.A6);
    // The owner is known only by its address, so its type and subtype are checked before each
    // drop; if the record no longer holds a hoverer, the dropper ends.
    if (read8(owner + Cast::kObjectType) != kElementType || read8(owner + Cast::kObjectSubtype) != 7) {
        setRoutine(4);
        return;
    }
    for (const s16 dx : {12, -12}) {
        const BoardAddress piece = takeElement(kPiece);
        if (piece == 0)
            return;
        write8(piece + Cast::kFirstParameter, 0x53);
        write8(piece + Cast::kPaletteMode, 0xFF);
        write8(piece + Cast::kPaletteNumber, self8(kPiecePalette));
        write8(piece + Cast::kStartPhase, self8(Cast::kStartPhase));
        write8(piece + Cast::kEndPhase, self8(Cast::kEndPhase));
        write8(piece + Cast::kDisplayPriority, self8(Cast::kDisplayPriority));
        // The whole coordinate goes into the upper half and clears the fraction. The u16 cast
        // wraps a negative sum: an owner x of 5 with -12 gives 0xFFF9, stored as 0xFFF90000.
        write32(piece + Cast::kPosX,
                static_cast<u32>(static_cast<u16>(static_cast<s16>(read16(owner + Cast::kX)) + dx)) << 16);
        write32(piece + Cast::kPosY,
                static_cast<u32>(static_cast<u16>(static_cast<s16>(read16(owner + Cast::kY)) - 16)) << 16);
        write32(piece + Cast::kVelX, 0);
        write32(piece + Cast::kAccelX, 0);
        // As 16.16 numbers these are a speed of -0.5 and a change of -0.28125 a frame.
        // startFallingPiece does not load record velocities, so the values written here are the
        // ones used.
        write32(piece + Cast::kVelY, 0xFFFF8000u);
        write32(piece + Cast::kAccelY, 0xFFFFB800u);
    }
}
void startFallingPiece() {
    setSelf16(Cast::kSpriteAttributeOr2, guestSpriteAttribute(0x0E));
    castStartAnimation(sceneCastData(D::kSparkAnimationsA), self8(Cast::kFirstParameter));
}
void runFallingPiece() {
    if (castEndReached())
        return;
    // The speed changes before it is applied, so the first step is already -0.78125. From y 100
    // the whole part reads 99, 98, 96 and then 95, which is below 0x60 and ends the piece on its
    // fourth frame.
    setSelf32(Cast::kVelY, self32(Cast::kVelY) + self32(Cast::kAccelY));
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
    if (selfS16(Cast::kY) < 0x60) {
        setRoutine(4);
        return;
    }
    show();
}

// ---- Subtype 10: a figure that walks from its cue and plays the eight animations of its sequence,
// six frames each.
constexpr u32 kSequenceIndex = Cast::kStepTimer; // byte
constexpr u8 kFigureSlot = 10;
constexpr u8 kSequenceLength = 8;
void startWalkingFigure() {
    loadRecordVelocities();
    setSelf16(Cast::kSpriteAttributeOr2, guestSpriteAttribute(kFigureSlot));
    castStartAnimation(sceneCastData(D::kSceneFigureAnimationsA), 0);
    setSelf16(kSequenceIndex, 0x0700); // index 0, the first tick 7 frames on
}
// Ticks 1 to 8 start the entries 0 to 7 of the sequence. The ninth raises the index to 9 and only
// moves the sub-state on, so the last animation also gets its six frames and then stays while the
// figure walks on.
void tickSequence() {
    if (!countDown())
        return;
    setSelf8(Cast::kCountdown, 5);
    const u8 i = self8(kSequenceIndex);
    setSelf8(kSequenceIndex, i + 1u);
    if (self8(kSequenceIndex) <= kSequenceLength)
        castStartAnimation(sceneCastData(D::kSceneFigureAnimationsB),
                           read8(sceneCastData(D::kFigureSequence10) + i));
    else
        nextSubState();
}
void runWalkingFigure() {
    if (castEndReached())
        return;
    if (self8(Cast::kSubState) != 0 || castPhaseReached(Cast::kCuePhase1)) {
        if (self8(Cast::kSubState) == 0)
            nextSubState();
        if (self8(Cast::kSubState) == 2)
            tickSequence();
        // Only x moves; a vertical speed in the record has no effect on this figure.
        setSelf32(Cast::kPosX, self32(Cast::kPosX) + self32(Cast::kVelX));
    }
    castStepLong();
    show();
}

// ---- Subtype 23: the second player's figure at the record's height, rising to its target and
// floating there.
constexpr u32 kRecordY = Cast::kPosY; // word: the record's y, put aside over the fraction word
// This byte must stay clear of the fields that copyPlayerLook() writes, since it carries the
// palette number across that call.
constexpr u32 kKeptPalette = 0x6B;    // byte
void startFigureCopy() {
    loadRecordVelocities();
    // copyPlayerLook() overwrites kY and the palette number, so the record's values are put aside
    // first and restored after it.
    setSelf16(kRecordY, self16(Cast::kY));
    setSelf8(kKeptPalette, self8(Cast::kPaletteNumber));
    const u32 d0 = gCpu.D0;
    // Any value but 1 selects the kLoser player; D0 is restored afterwards for the caller.
    gCpu.D0 = 2;
    copyPlayerLook();
    gCpu.D0 = d0;
    setSelf16(Cast::kY, self16(kRecordY)); // the fraction word keeps the same value
    setSelf8(Cast::kFacing, self8(Cast::kTakenFacing));
    setSelf8(Cast::kPaletteNumber, self8(kKeptPalette));
    setSelf16(Cast::kSpriteAttributeOr2, guestSpriteAttribute(kFigureSlot));
    // Must follow the copy, which writes the frame timer, frame word and frame pointer of the
    // player and would undo an animation started earlier.
    castStartAnimation(sceneCastData(D::kSceneFigureAnimationsA), self8(Cast::kFirstParameter));
}
void runFigureCopy() {
    if (castEndReached())
        return;
    switch (self8(Cast::kSubState)) {
    // Until the cue the figure is shown, but neither its position nor its animation advances.
    case 0:
        if (castPhaseReached(Cast::kCuePhase1))
            nextSubState();
        break; // held
    case 2:
        setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
        // Only a y less than the target ends this leg, so kVelY has to be negative. With a target
        // of 0x50 and a speed of -1 the figure stops at 0x4F.
        if (selfS16(Cast::kY) < selfS16(Cast::kTargetY)) {
            nextSubState();
            // The record's horizontal speed and change are really the floating motion's, kept in
            // the x fields until now. They move to the y fields and the x fields are cleared; the
            // limit is set last because it is the negative of the new kVelY.
            setSelf32(Cast::kVelY, self32(Cast::kVelX));
            setSelf32(Cast::kAccelY, self32(Cast::kAccelX));
            setSelf32(Cast::kVelX, 0);
            setSelf32(Cast::kAccelX, 0);
            setSelf32(Cast::kSwingLimitY, 0u - self32(Cast::kVelY));
        }
        castStepLong();
        break;
    default:
        setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
        swingVelocityY();
        castStepLong();
        break;
    }
    show();
}

} // namespace effects::element

} // namespace board
