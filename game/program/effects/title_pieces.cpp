// Type 55, the title pieces: letters that fly in along four waypoints with three trailing copies,
// still letters and pieces, the shine, the settling piece, the rolling pieces and the title
// breaking apart. They talk to the title scenes only through the scene bytes A5+0x14..A5+0x17.
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/presentation_effects_data.h"
#include "game/program/effects/title_logo_cells.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/palette_animation.h"

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace title_pieces {
namespace {

using T = TitlePieceField;
using D = PresentationEffectsData;

// The scene bytes.
constexpr s32 kWaypointBits = WorkRamGlobals::kLowerState2;     // A5+0x14
// Rolling pieces with numbers 8 and up also report here, in bits 0 and up, so what a bit means
// depends on which pieces are running.
constexpr s32 kTrailBits = WorkRamGlobals::kRankingScrollState; // A5+0x15
// Shared by several signals: the blinking pieces read bits 0 and 1, the hidden shine waits for bit
// 2, the last follower of a letter sets its subtype's bit, rolling pieces 0 to 7 set theirs, and
// the break-up ends by writing 0xFF.
constexpr s32 kLetterBits = WorkRamGlobals::kLowerCountdown2;   // A5+0x16
// The letters raise their bits after the second bounce, then wait for the whole byte to read 0
// before they take the next leg.
constexpr s32 kBounceBits = WorkRamGlobals::kSelectEnded;       // A5+0x17
constexpr u8 kAllStillLetters = 0x0F;

// 0 is the wide layout, 1 the narrow one. The flag is read anew at each call, so it has to stay
// the same while a piece runs, or a letter would go on with the legs of the other layout.
u32 titleVariant() {
    return byteAt(WorkRamGlobals::kAlternateLabels) != 0 ? 1 : 0;
}
// `bit` must be 0 to 7: a higher one is lost in the cast to a byte. The other bits are kept, so
// several pieces can report in one byte.
void raiseBit(s32 byte, u32 bit) {
    setByteAt(byte, byteAt(byte) | static_cast<u8>(1u << bit));
}
bool bitSet(s32 byte, u32 bit) {
    return (byteAt(byte) >> bit & 1u) != 0;
}
u8 subtype() {
    return self8(T::kObjectSubtype);
}
u8 subState() {
    return self8(T::kSubState);
}
// The step tables take this value as their offset, two per entry: 0 runs the first step, 2 the
// second, 4 the third. Hence the even numbers throughout.
void setSubState(u8 value) {
    setSelf8(T::kSubState, value);
}
s16 selfS16(u32 field) {
    return static_cast<s16>(self16(field));
}
// A speed word s moves a 16.16 position by s * 256.
void addSpeed(u32 position, s16 speed) {
    // Speeds are thus pixels a frame with 8 fraction bits: 0x100 moves one pixel, 0x80 half a
    // pixel. The sign is extended before the unsigned addition, so a negative speed moves the
    // position back.
    setSelf32(position, self32(position) + static_cast<u32>(static_cast<s32>(speed) * 256));
}
// (position - target) is 0 or has the sign of `speed`: reached, passed, or turned away.
bool arrived(s16 position, s16 target, s16 speed) {
    // Moving left from 0xF0 to 0x30, d starts at 0xC0, whose sign differs from the speed's; at
    // 0x2F it is -1 and the target counts as passed. Testing for equality alone would miss a
    // target that a fast piece jumps over.
    const s16 d = static_cast<s16>(position - target);
    return d == 0 || (d < 0) == (speed < 0);
}

// Places, by subtype * 2 + variant.
struct Place {
    s16 x, y;
};
// The entries of subtypes 0 to 3 equal the ends of the flying letters' last legs, so the still
// letter appears exactly where the flying one stopped: 0x46, 0xB6 for subtype 0 in the wide
// layout. Change both tables together.
constexpr Place kTitlePiecePlaces[18] = {
    {0x46, 0xB6}, {0x78, 0x8F}, {0x46, 0x8F}, {0xA0, 0x8F}, {0x94, 0x8F}, {0xC8, 0x8F},
    {0xE2, 0x8F}, {0xF0, 0x8F}, {0xAC, 0xAD}, {0xA5, 0xAB}, {0x58, 0xA3}, {0x40, 0x9F},
    {0x98, 0x88}, {0xB0, 0x88}, {0xF0, 0x90}, {0xF0, 0x90}, {0xC0, 0},    {0xC0, 0},
};
// The looks: the header (0 menu pictures with +0x1A = 0x6000, 8 title animations with 0x2000) and
// the animation; a pair (0, 0) shows animation 1 while the setting-record selector is nonzero.
struct Look {
    u8 header, animation;
};
constexpr Look kTitlePieceLooks[18] = {
    {0, 2}, {0, 7},    {0, 3}, {0, 8},    {0, 4},    {0, 9},    {0, 5},    {0, 0x0A}, {0, 0},
    {0, 1}, {0, 0x0C}, {0, 6}, {0, 0x0D}, {0, 0x0E}, {0, 0x0B}, {0, 0x0B}, {8, 0},    {8, 0},
};
struct LookHeader {
    u32 table;
    u16 attribute2;
};
// Indexed by a look's header divided by 8, so 0 and 8 are the values a look may hold.
constexpr LookHeader kLookHeaders[2] = {{D::kMenuPictureSets, 0x6000}, {D::kTitleAnimations, 0x2000}};

void placeTitlePiece() {
    const Place& p = kTitlePiecePlaces[2u * subtype() + titleVariant()];
    setSelf16(T::kX, static_cast<u16>(p.x));
    setSelf16(T::kY, static_cast<u16>(p.y));
}
void startTitlePieceLook() {
    const Look& look = kTitlePieceLooks[2u * subtype() + titleVariant()];
    const LookHeader& header = kLookHeaders[look.header / 8];
    setSelf16(T::kSpriteAttributeOr2, header.attribute2);
    // Animation 0 of the menu pictures is used by subtype 4 in the wide layout. Subtype 8 has
    // animation 0 too, but its header 8 keeps it from being switched to 1.
    u32 animation = look.animation;
    if (look.header == 0 && animation == 0 && wordAt(WorkRamGlobals::kSettingRecord) != 0)
        animation = 1;
    startEffectAnimation(presentationEffectsData(header.table), animation);
}

void commonFields() {
    setSelf8(T::kFacing, 0);
    setSelf16(T::kPaletteMode, 0);
    setSelf16(T::kCoordinateFrame, 0);
    setSelf16(T::kRowIndex, 0);
    setSelf16(T::kSpriteAttributeOr, 0xE000);
    // Letters take twice their chain place, so the leader gets 0 and its followers 2, 4 and 6;
    // subtypes 4 to 7 get 6 and the later ones 0.
    const u8 s = subtype();
    setSelf8(T::kDisplayPriority, s < 4 ? self8(T::kChainPlace) * 2u : s < 8 ? 6 : 0);
}
// Routine 0 of every piece: routine += 2 first.
void commonSetUp() {
    advanceRoutine();
    commonFields();
}

// ---- Still letters and pieces.
void startStillPiece() {
    commonSetUp();
    // This bit makes the flying followers of the same subtype end, and once all four are up it
    // starts the shine that waits in view and the settling piece. startStillPieceQuietly is the
    // same set-up without the report.
    if (subtype() < 4)
        raiseBit(kLetterBits, subtype());
    placeTitlePiece();
    startTitlePieceLook();
    displayEffect();
}
void startStillPieceQuietly() {
    commonSetUp();
    placeTitlePiece();
    startTitlePieceLook();
    displayEffect();
}
// The blinking ones show in frames in which their bit of A5+0x15 is set: bit 0 for subtype 4,
// bit 1 for the others.
void showWhenBlinkBitSet() {
    if (bitSet(kTrailBits, subtype() == 4 ? 0 : 1))
        displayEffect();
}
void startBlinkingPiece() {
    commonSetUp();
    placeTitlePiece();
    startTitlePieceLook();
    // Goes through the blink test in the first frame too, so a piece set up while its bit is clear
    // does not flash up for one frame.
    showWhenBlinkBitSet();
}

// ---- The flying letters and their followers.
constexpr s16 kTitleLetterStartX[8] = {0xF0, 0x90, 0x30, 0x150, 0x90, 0xF0, 0x150, 0x30};
constexpr s16 kLetterStartY = 0x80;
struct Leg {
    s16 x, y, ax, ay;
};
// Rows 0 to 3 are the wide layout's letters, 4 to 7 the narrow one's. Each leg accelerates along
// one axis, with the sign that leads to its target. The values set the time of flight: from y
// 0x80, row 0 covers 54 pixels at 0xB2 and row 2 covers 92 at 0x12D, and both arrive in their 12th
// frame. Change a target and its acceleration has to be worked out again.
constexpr Leg kTitleLetterLegs[8][4] = {
    {{0xF0, 0xB6, 0, 0xB2}, {0x30, 0xB6, -0x276, 0}, {0x150, 0xB6, 0x3B2, 0}, {0x46, 0xB6, -0x369, 0}},
    {{0x90, 0x4A, 0, -0xB1}, {0x150, 0x4A, 0x277, 0}, {0x46, 0x4A, -0x369, 0}, {0x46, 0x8F, 0, 0xE3}},
    {{0x30, 0x24, 0, -0x12D}, {0x94, 0x24, 0x149, 0}, {0x94, 0xDC, 0, 0x25C}, {0x94, 0x8F, 0, -0xFC}},
    {{0x150, 0xDC, 0, 0x12E}, {0xE2, 0xDC, -0x169, 0}, {0xE2, 0x24, 0, -0x25B}, {0xE2, 0x8F, 0, 0x160}},
    {{0x90, 0x64, 0, -0x5B}, {0x150, 0x64, 0x277, 0}, {0x78, 0x64, -0x2C4, 0}, {0x78, 0x8F, 0, 0x8E}},
    {{0xF0, 0x9C, 0, 0x5C}, {0xF0, 0x2C, 0, -0x16F}, {0xA0, 0x2C, -0x106, 0}, {0xA0, 0x8F, 0, 0x145}},
    {{0x150, 0xD4, 0, 0x114}, {0x90, 0xD4, -0x276, 0}, {0xC8, 0xD4, 0xB8, 0}, {0xC8, 0x8F, 0, -0xE2}},
    {{0x30, 0x2C, 0, -0x113}, {0x30, 0x9C, 0, 0x170}, {0xF0, 0x9C, 0x277, 0}, {0xF0, 0x8F, 0, -0x2A}},
};
// The leg offset counts in bytes of four words, so it runs 0, 8, 16, 24, and 32 means that the
// four legs are done.
constexpr u32 kLegBytes = 8;
constexpr u16 kLastLegEnd = 4 * kLegBytes;
constexpr u32 kTrailEntries = 8;
// Trail indexes are byte offsets of 4 an entry. The mask both wraps them and keeps them on an
// entry: 0x1C + 4 becomes 0. It works because the number of entries is a power of two.
constexpr u32 kTrailMask = 4 * kTrailEntries - 4; // 0x1C
constexpr u16 kTrailEndWord = 0xFFFF;

u32 letterRow() {
    return titleVariant() * 4u + subtype();
}
BoardAddress trailEntry(BoardAddress object, u32 index) {
    return object + T::kTrail + (index & kTrailMask);
}
// A follower reads four entries behind the newest from its first frame on. With the ring filled
// beforehand it finds the start position there instead of whatever the memory held.
void fillTitleTrail() {
    for (u32 i = 0; i < kTrailEntries; ++i) {
        write16(trailEntry(gCpu.A6, 4 * i), self16(T::kX));
        write16(trailEntry(gCpu.A6, 4 * i) + 2, self16(T::kY));
    }
}
void recordTitleTrail() {
    // The index goes on turning after the trail has ended, though nothing more is written. The
    // follower reads relative to it, so if it stopped, the follower would never get to the last
    // entries and the end mark.
    const u32 i = (self16(T::kTrailNewest) + 4u) & kTrailMask;
    setSelf16(T::kTrailNewest, i);
    if (static_cast<s8>(self8(T::kTrailEnd)) < 0)
        return;
    write16(trailEntry(gCpu.A6, i), self16(T::kX));
    write16(trailEntry(gCpu.A6, i) + 2, self16(T::kY));
    // 1 asks for the last record: this frame's position, then the end mark in the entry after it.
    // The state then turns negative, which keeps both from being overwritten while the follower
    // catches up.
    if (self8(T::kTrailEnd) == 1) {
        write16(trailEntry(gCpu.A6, i + 4), kTrailEndWord);
        write16(trailEntry(gCpu.A6, i + 4) + 2, kTrailEndWord);
        setSelf8(T::kTrailEnd, 0xFF);
    }
}
// Four entries behind the predecessor's newest: each chain member lags four frames.
void followTitleTrail() {
    if (static_cast<s8>(self8(T::kTrailEnd)) < 0)
        return;
    const BoardAddress predecessor = ownerOf(gCpu.A6);
    // The subtraction may go below zero, and the mask brings it back into the ring: newest 4 gives
    // 4 - 16 = -12, masked 0x14, which is entry 5, four behind entry 1.
    const u32 i = (read16(predecessor + T::kTrailNewest) - 16u) & kTrailMask;
    setSelf16(T::kX, read16(trailEntry(predecessor, i)));
    setSelf16(T::kY, read16(trailEntry(predecessor, i) + 2));
    // Looks one entry ahead, so the follower stops on the last real position and never takes the
    // mark for one. With its own state at 1, recordTitleTrail then writes a mark for the next
    // follower, and the end passes down the chain. Both words must match, so a single coordinate
    // of -1 is no end.
    const BoardAddress next = trailEntry(predecessor, i + 4);
    if (read16(next) == kTrailEndWord && read16(next + 2) == kTrailEndWord)
        setSelf8(T::kTrailEnd, 1);
}

// One axis of the flying letter: its position long, speed, target and acceleration words, flags.
struct Axis {
    u32 position, whole, speed, target, accel, moves, direction;
    u8 bit;
};
// The position word holds the fraction and the whole word the pixels of the same long. The bits
// are distinct so that both axes can report in one arrival byte.
constexpr Axis kAxes[2] = {
    {T::kPosX, T::kX, T::kSpeedX, T::kTargetX, T::kAccelX, T::kMovesX, T::kDirectionX, 1},
    {T::kPosY, T::kY, T::kSpeedY, T::kTargetY, T::kAccelY, T::kMovesY, T::kDirectionY, 2},
};
bool moves(const Axis& a) {
    return self8(a.moves) != 0;
}
void accelerate(const Axis& a) {
    setSelf16(a.speed, static_cast<u16>(selfS16(a.speed) + selfS16(a.accel)));
}
// Clears the fraction as well, so that the next bounce or leg starts from the exact pixel and no
// error builds up over the legs.
void settleOn(const Axis& a) {
    setSelf16(a.whole, self16(a.target));
    setSelf16(a.position, 0);
}

void startLeg() {
    // The offset must stay below 32, as the division gives the row of the leg table that is read
    // next.
    const u16 leg = self16(T::kLegOffset);
    if (leg >= kLastLegEnd)
        return failProgramInvariant("title letter: leg offset", leg);
    const Leg& l = kTitleLetterLegs[letterRow()][leg / kLegBytes];
    setSelf16(T::kSpeedX, 0);
    setSelf16(T::kSpeedY, 0);
    setSelf16(T::kTargetX, static_cast<u16>(l.x));
    setSelf16(T::kTargetY, static_cast<u16>(l.y));
    setSelf16(T::kAccelX, static_cast<u16>(l.ax));
    setSelf16(T::kAccelY, static_cast<u16>(l.ay));
    // The axis flags come from the accelerations: an axis with 0 is skipped by the later steps and
    // keeps its coordinate.
    setSelf8(T::kMovesX, l.ax != 0 ? 0xFF : 0);
    setSelf8(T::kMovesY, l.ay != 0 ? 0xFF : 0);
    setSubState(2);
}
void letterDelay() {
    setSelf8(T::kCountdown, self8(T::kCountdown) - 1u);
    if (self8(T::kCountdown) == 0)
        startLeg();
}
void letterApproach() {
    for (const Axis& a : kAxes) {
        if (!moves(a))
            continue;
        // The speed grows before it is used, so after n frames the letter has gone a * n * (n + 1)
        // / 2. With 0xB2 that is 54.2 pixels after 12 frames, enough for the 54 from 0x80 to 0xB6.
        accelerate(a);
        addSpeed(a.position, selfS16(a.speed));
        if (arrived(selfS16(a.whole), selfS16(a.target), selfS16(a.speed))) {
            setSelf8(T::kArrivalBits, self8(T::kArrivalBits) | a.bit);
            // Just the fraction is dropped here. The whole pixels may lie past the target and stay
            // there, as the overshoot carries on from this point.
            setSelf16(a.position, 0);
        }
    }
    if (self8(T::kArrivalBits) == 0)
        return;
    setSubState(4);
    setSelf8(T::kArrivalBits, 0);
    // Two more frames at full acceleration carry the letter beyond its waypoint before it springs
    // back.
    setSelf8(T::kCountdown, 2);
    raiseBit(kWaypointBits, subtype());
}
void letterOvershoot() {
    for (const Axis& a : kAxes) {
        if (!moves(a))
            continue;
        accelerate(a);
        addSpeed(a.position, selfS16(a.speed));
    }
    setSelf8(T::kCountdown, self8(T::kCountdown) - 1u);
    if (self8(T::kCountdown) != 0)
        return;
    setSubState(6);
    setSelf8(T::kBounces, 2);
    // Turns the motion into a form that is the same for both directions: a positive speed means
    // away from the waypoint, back the way the letter came, and the acceleration is negative and
    // twice as strong. The direction flag holds the sign to apply. After row 0's first leg the
    // speed is 0x9BC and the acceleration becomes -0x164, so the recoil comes to a halt after 7
    // frames.
    for (const Axis& a : kAxes) {
        const s16 s = selfS16(a.speed);
        if (!moves(a) || s == 0)
            continue;
        const s16 accel = selfS16(a.accel);
        if (s > 0) {
            setSelf16(a.accel, static_cast<u16>(-2 * accel));
            setSelf8(a.direction, 0xFF);
        } else {
            setSelf16(a.speed, static_cast<u16>(-s));
            setSelf16(a.accel, static_cast<u16>(2 * accel));
            setSelf8(a.direction, 0);
        }
    }
}
void letterBounce() {
    for (const Axis& a : kAxes) {
        if (!moves(a))
            continue;
        accelerate(a);
        const s16 speed = selfS16(a.speed);
        // The flag is set for letters that flew towards larger coordinates, so for them a positive
        // speed moves the letter to smaller ones.
        const s16 d = self8(a.direction) != 0 ? static_cast<s16>(-speed) : speed;
        addSpeed(a.position, d);
        // Counts a landing on the way back alone. The recoil starts beyond the waypoint and
        // crosses it with a positive speed, which must not end the bounce.
        if (speed < 0 && arrived(selfS16(a.whole), selfS16(a.target), d)) {
            settleOn(a);
            // Reversed without loss, so the letter springs off the waypoint again; the second
            // landing ends the step.
            setSelf16(a.speed, static_cast<u16>(-speed));
            setSelf8(T::kArrivalBits, self8(T::kArrivalBits) | a.bit);
        }
    }
    if (self8(T::kArrivalBits) == 0)
        return;
    setSelf8(T::kArrivalBits, 0);
    setSelf8(T::kBounces, self8(T::kBounces) - 1u);
    if (self8(T::kBounces) != 0)
        return;
    setSubState(8);
    raiseBit(kBounceBits, subtype());
}
void letterNextLeg() {
    // Waits for the whole byte and not for the letter's own bit, so letters that have finished do
    // not run ahead of the others.
    if (byteAt(kBounceBits) != 0)
        return;
    const u16 leg = static_cast<u16>(self16(T::kLegOffset) + kLegBytes);
    setSelf16(T::kLegOffset, leg);
    if (leg == kLastLegEnd) {
        setSubState(10);
        // The recording later in this same frame writes the final position and the end mark. The
        // last step does nothing, so the leader goes on being shown at its final place.
        setSelf8(T::kTrailEnd, 1);
        return;
    }
    setSubState(0);
    setSelf8(T::kCountdown, 2);
}
constexpr Routine kLeaderSteps[] = {&letterDelay,  &letterApproach, &letterOvershoot,
                                    &letterBounce, &letterNextLeg,  &doNothing};
constexpr RoutineTable kLeaderStepTable{kLeaderSteps, "title letter's steps"};

// A follower ends when the still letter of its subtype appears; follower 3 reports its trail's end.
void follow() {
    if (bitSet(kLetterBits, subtype()))
        return advanceRoutine();
    followTitleTrail();
    // The last follower's state turns negative when it has written its own mark, so the bit means
    // that the whole chain has closed up on the letter. It is raised again in each frame until the
    // still letter takes over.
    if (self8(T::kChainPlace) == 3 && static_cast<s8>(self8(T::kTrailEnd)) < 0)
        raiseBit(kTrailBits, subtype());
}

// Leader and followers start alike, at the letter's start position and with the still letter's
// picture. Followers differ by palette number, palette mode and display priority, all taken from
// their chain place.
void startFlyingLetter() {
    setRoutine(2);
    const u8 place = self8(T::kChainPlace);
    setSelf8(T::kPaletteNumber, place);
    setSelf8(T::kPaletteMode, place != 0 ? 0xFF : 0);
    setSelf8(T::kDisplayPriority, place * 2u);
    setSelf8(T::kFacing, 0);
    setSelf16(T::kCoordinateFrame, 0);
    setSelf16(T::kSpriteAttributeOr, 0xE000);
    setSelf16(T::kPosX, 0);
    setSelf16(T::kPosY, 0);
    setSelf16(T::kLegOffset, 0);
    setSelf16(T::kTrailNewest, 0);
    setSelf8(T::kCountdown, 8);
    setSelf16(T::kX, static_cast<u16>(kTitleLetterStartX[letterRow()]));
    setSelf16(T::kY, static_cast<u16>(kLetterStartY));
    fillTitleTrail();
    startTitlePieceLook();
    displayEffect();
}
void runFlyingLetter() {
    if (self8(T::kChainPlace) == 0) {
        kLeaderStepTable.jump(subState());
    } else {
        follow();
        // follow() may have moved the routine on because the still letter now stands; the follower
        // then neither records nor shows itself in this frame.
        if (self8(T::kRoutine) != 2)
            return;
    }
    recordTitleTrail();
    displayEffect();
}

// ---- The shine: a still picture that runs an applied animation once its cue comes.
bool shineHidesWhileWaiting() {
    return self8(T::kLetterVariant) == 1;
}
// Exchanges the current animation state with the one kept in the saved longs.
void swapTitleAnimations() {
    const u32 frame = self32(T::kFramePointer);
    const u32 timers = self32(T::kFrameTimer);
    setSelf32(T::kFramePointer, self32(T::kSavedFrame));
    setSelf32(T::kFrameTimer, self32(T::kSavedTimers));
    setSelf32(T::kSavedFrame, frame);
    setSelf32(T::kSavedTimers, timers);
}
// The object has one set of animation fields but runs two animations. The palette one is swapped
// in for its step and swapped out again, so that the display that follows finds the picture's. The
// two swaps must stay paired.
void swapTitleAnimationsShown() {
    swapTitleAnimations();
    const BoardAddress object = gCpu.A6;
    stepPaletteAnimation();
    gCpu.A6 = object;
    swapTitleAnimations();
}
void shineWait() {
    const bool cue =
        shineHidesWhileWaiting() ? bitSet(kTrailBits, 2) : byteAt(kLetterBits) == kAllStillLetters;
    if (!cue) {
        if (!shineHidesWhileWaiting())
            displayEffect();
        return;
    }
    setSubState(2);
    // The picture's state is kept first, because starting the palette animation takes over the
    // live fields. The swap afterwards puts the picture back and leaves the new animation in the
    // saved longs, as shineRun expects.
    setSelf32(T::kSavedFrame, self32(T::kFramePointer));
    setSelf32(T::kSavedTimers, self32(T::kFrameTimer));
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = presentationEffectsData(D::kTitleAppliedAnimations);
    gCpu.D0 = self8(T::kLetterVariant);
    startPaletteAnimationByIndex();
    gCpu.A6 = object;
    swapTitleAnimations();
    displayEffect();
}
void shineRun() {
    swapTitleAnimationsShown();
    displayEffect();
}
constexpr Routine kShineSteps[] = {&shineWait, &shineRun};
constexpr RoutineTable kShineStepTable{kShineSteps, "title shine's steps"};
void runShine() {
    kShineStepTable.jump(subState());
}
void startShine() {
    commonSetUp();
    placeTitlePiece();
    startTitlePieceLook();
    // Runs the first step at once, so a cue that is already there starts the shine in the set-up
    // frame.
    runShine();
}

// ---- The settling piece: drops in once the four still letters stand, then wobbles to rest.
constexpr s16 kSettleOffsets[16] = {0, 1, -1, 1, -1, 2, -2, 3, -3, 4, -5, 6, -0x0B, 0x11, -0x18, 0x20};
constexpr u16 kRestHeight = 0x60;

void startSettlingPiece() {
    commonSetUp();
    setSelf16(T::kX, 0xC0);
    setSelf16(T::kY, 0);
    setSelf16(T::kSpriteAttributeOr2, kLookHeaders[1].attribute2);
    startEffectAnimation(presentationEffectsData(D::kTitleAnimations), 0);
}
void settleWait() {
    if (byteAt(kLetterBits) != kAllStillLetters)
        return;
    setSubState(2);
    setSelf16(T::kSpeedY, 0);
    setSelf16(T::kAccelY, 0x80);
    setSelf16(T::kPosY, 0);
}
// Moves before it accelerates, so the first frame stands still. With 0x80 a frame the piece is at
// 95 after 20 frames and passes 0x60 in the 21st.
void settleDrop() {
    addSpeed(T::kPosY, selfS16(T::kSpeedY));
    accelerate(kAxes[1]);
    if (self16(T::kY) < kRestHeight)
        return;
    setSubState(4);
    setSelf8(T::kCountdown, 16);
    // The fraction word is no longer needed for motion and now holds the rest height that
    // settleWobble adds its offsets to. Any fall beyond 0x60 is dropped with it.
    setSelf16(T::kPosY, kRestHeight);
}
void settleWobble() {
    setSelf8(T::kCountdown, self8(T::kCountdown) - 1u);
    setSelf16(T::kY, static_cast<u16>(self16(T::kPosY) + kSettleOffsets[self8(T::kCountdown) & 15u]));
    if (self8(T::kCountdown) == 0)
        setSubState(6);
}
constexpr Routine kSettleSteps[] = {&settleWait, &settleDrop, &settleWobble, &doNothing};
constexpr RoutineTable kSettleStepTable{kSettleSteps, "settling piece's steps"};
void runSettlingPiece() {
    kSettleStepTable.jump(subState());
    displayEffect();
}

// ---- The rolling pieces: roll in from the right, brake to their places, report, and go when the
// scene clears the word A5+0x14.
constexpr u32 kRollRecordCount = 17;
struct RollStart {
    s16 x, phase, speedX, accelX, phaseSpeed, phaseAccel, targetX, frames;
};
// Records 0 to 5 are the wide layout's, 6 to 16 the narrow one's. Within a layout a piece starts 4
// frames after the one before it but coasts 3 frames less, so it begins to brake one frame later
// and the pieces come to rest from left to right.
constexpr RollStart kRollingPieceStarts[kRollRecordCount] = {
    {0x1B8, 0x5D, -0x7ED, 0x7E, 0x800, -0x80, -8, 0x30},
    {0x206, 0x4A, -0x873, 0x90, -0x800, 0x80, 0x46, 0x2D},
    {0x254, 0x41, -0x90C, 0xA5, 0x800, -0x80, 0x94, 0x2A},
    {0x2A2, 0x64, -0x9BD, 0xBF, -0x800, 0x80, 0xE2, 0x27},
    {0x2F0, 0x28, -0xA8A, 0xE0, 0x800, -0x80, 0x130, 0x24},
    {0x33E, 0x80, -0xB7C, 0x10B, -0x800, 0x80, 0x17E, 0x21},
    {0x1C0, 0x83, -0x7ED, 0x7E, 0x800, -0x80, 0, 0x30},
    {0x1E8, 0x70, -0x873, 0x90, -0x800, 0x80, 0x28, 0x2D},
    {0x210, 0x67, -0x90C, 0xA5, 0x800, -0x80, 0x50, 0x2A},
    {0x238, 0x8A, -0x9BD, 0xBF, -0x800, 0x80, 0x78, 0x27},
    {0x260, 0x4E, -0xA8A, 0xE0, 0x800, -0x80, 0xA0, 0x24},
    {0x288, 0x0A, -0xB7C, 0x10B, -0x800, 0x80, 0xC8, 0x21},
    {0x2B0, 0x33, -0xC9E, 0x143, 0x800, -0x80, 0xF0, 0x1E},
    {0x2D8, 0x21, -0xE00, 0x18E, -0x800, 0x80, 0x118, 0x1B},
    {0x300, 0x1C, -0xFB8, 0x1F7, 0x800, -0x80, 0x140, 0x18},
    {0x328, 0x37, -0x11EB, 0x28F, -0x800, 0x80, 0x168, 0x15},
    {0x350, 0x08, -0x14D6, 0x379, 0x800, -0x80, 0x190, 0x12},
};
constexpr u32 kRollRecordsOfVariant0 = 6;
// Four roll frames of 39 pixels, 4 * 39 = 0x9C: after that many pixels the wheel shows the same
// picture at the same height.
constexpr u16 kRollPeriod = 0x9C;
constexpr s32 kRollFrameHeight = 39;
constexpr u16 kRollBaseY = 0x100;

u8 rollingPieceDelay(u8 number) {
    return static_cast<u8>(4 * number);
}
void wrapRollPhase() {
    // Changes the whole word alone, so the fraction carries on smoothly. The result has to be 0 to
    // 0x9B, as showRollPhase reads it unsigned: -4 becomes 152.
    s32 phase = selfS16(T::kPhaseWhole);
    while (phase < 0)
        phase += kRollPeriod;
    while (phase >= kRollPeriod)
        phase -= kRollPeriod;
    setSelf16(T::kPhaseWhole, static_cast<u16>(phase));
}
void startRollFrame(u32 frame) {
    const BoardAddress table = presentationEffectsData(D::kTitleAnimations);
    const u32 animation = 1 + titleVariant();
    const BoardAddress object = gCpu.A6;
    // The table starts with word offsets to its animations, 1 and 2 being the rolls of the two
    // layouts. The piece enters the animation at the frame wanted, so the picture follows the
    // phase and not the animation's timers.
    gCpu.A0 = table + read16(table + 2 * animation) + AnimationFrame::kSize * frame;
    startAnimation();
    gCpu.A6 = object;
}
void showRollPhase() {
    // Phase 0x5D, which is 93, gives 93 % 39 = 15 and 93 / 39 = 2: the piece stands at y 0x10F
    // with roll frame 2.
    const u16 phase = self16(T::kPhaseWhole);
    setSelf16(T::kY, static_cast<u16>(kRollBaseY + phase % kRollFrameHeight));
    startRollFrame((phase / kRollFrameHeight) & (kRollFrameCount - 1));
}
void moveRollingPiece() {
    addSpeed(T::kPosX, selfS16(T::kSpeedX));
    accelerate(kAxes[0]);
    // The vertical speed and acceleration fields drive the phase here, since a rolling piece's y
    // is worked out from its phase in each frame. That is why the y axis entry is accelerated.
    addSpeed(T::kPhase, selfS16(T::kSpeedY));
    accelerate(kAxes[1]);
    wrapRollPhase();
    if (!arrived(selfS16(T::kX), selfS16(T::kTargetX), selfS16(T::kSpeedX)))
        return;
    setSubState(4);
    setSelf16(T::kX, self16(T::kTargetX));
    const u8 number = self8(T::kChainPlace);
    // The narrow layout has eleven pieces, more than a byte has bits: number 7 sets bit 7 of
    // A5+0x15, number 8 bit 0 of A5+0x14.
    raiseBit(number < 8 ? kTrailBits : kWaypointBits, number & 7u);
}
void startRollingPiece() {
    // The number must fit its layout: in the narrow one it goes up to 10, which is record 16, the
    // last.
    const u32 record = self8(T::kChainPlace) + (titleVariant() != 0 ? kRollRecordsOfVariant0 : 0u);
    if (record >= kRollRecordCount)
        return failProgramInvariant("rolling piece: number", record);
    const RollStart& r = kRollingPieceStarts[record];
    setRoutine(2);
    setSubState(0);
    setSelf16(T::kPosX, 0);
    setSelf16(T::kX, static_cast<u16>(r.x));
    // Sets the whole word and clears the fraction in one write.
    setSelf32(T::kPhase, static_cast<u32>(static_cast<s32>(r.phase)) << 16);
    setSelf16(T::kSpeedX, static_cast<u16>(r.speedX));
    setSelf16(T::kAccelX, static_cast<u16>(r.accelX));
    setSelf16(T::kSpeedY, static_cast<u16>(r.phaseSpeed));
    setSelf16(T::kAccelY, static_cast<u16>(r.phaseAccel));
    setSelf16(T::kTargetX, static_cast<u16>(r.targetX));
    setSelf16(T::kCoastFrames, static_cast<u16>(r.frames));
    showRollPhase();
}
void rollDelayStart() {
    // Takes the common fields without advancing the routine, because the piece has to stay in this
    // routine until its delay has run out; startRollingPiece sets the next one.
    commonFields();
    setSelf16(T::kSpriteAttributeOr2, 0x6000);
    setSubState(2);
    const u8 delay = rollingPieceDelay(self8(T::kChainPlace));
    setSelf8(T::kCountdown, delay);
    // Piece 0 has no delay and starts at once. Left to rollDelay, its countdown would wrap from 0
    // to 255.
    if (delay == 0)
        startRollingPiece();
}
void rollDelay() {
    setSelf8(T::kCountdown, self8(T::kCountdown) - 1u);
    if (self8(T::kCountdown) == 0)
        startRollingPiece();
}
constexpr Routine kRollDelaySteps[] = {&rollDelayStart, &rollDelay};
constexpr RoutineTable kRollDelayTable{kRollDelaySteps, "rolling piece's delay"};
void waitToRoll() {
    kRollDelayTable.jump(subState());
}
void rollCoast() {
    addSpeed(T::kPosX, selfS16(T::kSpeedX));
    addSpeed(T::kPhase, selfS16(T::kSpeedY));
    wrapRollPhase();
    setSelf16(T::kCoastFrames, static_cast<u16>(self16(T::kCoastFrames) - 1));
    if (self16(T::kCoastFrames) == 0)
        setSubState(2);
}
void rollStopped() {
    // Both bytes must be clear, as the pieces report in either of them.
    if (byteAt(kWaypointBits) == 0 && byteAt(kTrailBits) == 0)
        advanceRoutine();
}
constexpr Routine kRollSteps[] = {&rollCoast, &moveRollingPiece, &rollStopped};
constexpr RoutineTable kRollStepTable{kRollSteps, "rolling piece's steps"};
void runRollingPiece() {
    kRollStepTable.jump(subState());
    // Derives y and picture from the phase after the step has moved it. The pieces start far off
    // to the right, up to x 0x350, hence the display that tests for the screen.
    showRollPhase();
    displayEffectIfOnScreen();
}

// ---- The title breaking apart: the logo's columns fly out sideways and its rows up and down;
// every frame their positions are written into the logo frame's sprite coordinates.
using logocells::kCellCorner;
using logocells::missingCell;
using logocells::Offset;
constexpr const s16* kLogoColumnStarts = logocells::kColumnStarts;
constexpr const s16* kLogoRowStarts = logocells::kRowStarts;
constexpr const u32* kLogoColumnCount = logocells::kColumnCount;
constexpr u32 kLogoRowCount = logocells::kRowCount;
// A part is four words: the position's fraction and whole pixels, the speed and the acceleration.
constexpr u32 kPartBytes = 8;
constexpr u32 kCoordinateBytes = 4;
// The coordinate list must match the logo frame sprite for sprite: 32 cells of 6 make 192, 62
// cells of 4 make 248.
static_assert(logocells::cellCount(0) * 6 == kLogoSpriteCount[0]);
static_assert(logocells::cellCount(1) * 4 == kLogoSpriteCount[1]);

BoardAddress logoPart(s32 base, u32 n) {
    return workRamGlobal(base) + kPartBytes * n;
}
s16 partWhole(BoardAddress part) {
    return static_cast<s16>(read16(part + 2));
}
template <u32 sprites, const Offset (&shape)[sprites]> void setCellCoordinate(u32 word, s16 base) {
    for (u32 j = 0; j < sprites; ++j) {
        const s16 d = word == 0 ? shape[j].dx : shape[j].dy;
        // Column start -0xCC less the corner 0x11 gives -0xDD; a sprite with dx 0x10 goes to
        // -0xCD. `word` is the byte offset within the entry, 0 for x and 2 for y.
        write16(gCpu.A0 + kCoordinateBytes * j + word, static_cast<u16>(base - kCellCorner + d));
    }
}
// D0 = the base, A0 = the cell's first entry.
void setCellX6() {
    setCellCoordinate<6, logocells::kCellShape6>(0, static_cast<s16>(gCpu.D0));
}
void setCellY6() {
    setCellCoordinate<6, logocells::kCellShape6>(2, static_cast<s16>(gCpu.D0));
}
void setCellX4() {
    setCellCoordinate<4, logocells::kCellShape4>(0, static_cast<s16>(gCpu.D0));
}
void setCellY4() {
    setCellCoordinate<4, logocells::kCellShape4>(2, static_cast<s16>(gCpu.D0));
}
// Walks the cells in their stored order (column by column, rows 0..5, missing places skipped) and
// writes one coordinate of each from its column (x) or its row (y).
void writeLogoCells(bool rowsNotColumns) {
    const u32 v = titleVariant();
    const Routine set =
        v == 0 ? (rowsNotColumns ? &setCellY6 : &setCellX6) : (rowsNotColumns ? &setCellY4 : &setCellX4);
    const u32 cellBytes = kCoordinateBytes * (v == 0 ? 6 : 4);
    BoardAddress entry = workRamGlobal(WorkRamGlobals::kLogoSpriteCoordinates);
    for (u32 c = 0; c < kLogoColumnCount[v]; ++c)
        for (u32 r = 0; r < kLogoRowCount; ++r) {
            // The entry moves on for real cells alone. Counting a missing place would shift the
            // coordinates of all later cells onto the wrong sprites.
            if (missingCell(v, c, r))
                continue;
            gCpu.A0 = entry;
            gCpu.D0 = static_cast<u16>(rowsNotColumns ? partWhole(logoPart(WorkRamGlobals::kLogoRows, r))
                                                      : partWhole(logoPart(WorkRamGlobals::kLogoColumns, c)));
            set();
            entry += cellBytes;
        }
}
// This pass fills in the x words and writeLogoRowY the y words; both are needed before the
// coordinates are complete.
void writeLogoColumnX() {
    writeLogoCells(false);
}
void writeLogoRowY() {
    writeLogoCells(true);
}
void initLogoParts(s32 base, const s16* starts, u32 count) {
    for (u32 n = 0; n < count; ++n) {
        const BoardAddress part = logoPart(base, n);
        write16(part, 0);
        write16(part + 2, static_cast<u16>(starts[n]));
        write16(part + 4, 0);
        // The acceleration grows with the distance from the centre and points outwards: the column
        // at -0xCC gets -0x1980, or 25.5 pixels a frame faster each frame, the one at 0x1E gets
        // 0x3C0. The grid spreads apart without its parts crossing.
        write16(part + 6, static_cast<u16>(starts[n] * 32));
    }
}
void initLogoColumns() {
    const u32 v = titleVariant();
    initLogoParts(WorkRamGlobals::kLogoColumns, kLogoColumnStarts + (v == 0 ? 0 : 6), kLogoColumnCount[v]);
}
void initLogoRows() {
    initLogoParts(WorkRamGlobals::kLogoRows, kLogoRowStarts + (titleVariant() == 0 ? 0 : 6), kLogoRowCount);
}
// Moves `count` parts; a part past `reach` from the centre is parked at `parked`. True when all are.
bool moveLogoPartsOf(s32 base, u32 count, u16 centre, u16 reach, u16 parked) {
    u32 parkedParts = 0;
    for (u32 n = 0; n < count; ++n) {
        const BoardAddress part = logoPart(base, n);
        const s16 speed = static_cast<s16>(read16(part + 4));
        write32(part, read32(part) + static_cast<u32>(static_cast<s32>(speed) * 256));
        write16(part + 4, static_cast<u16>(speed + static_cast<s16>(read16(part + 6))));
        // One unsigned comparison covers both sides: with centre 0x100 and reach 0x200, positions
        // -0x100 to 0x100 stay, and -0x101 wraps to 0xFFFF and is out. The parked value must
        // itself lie out of reach, as 0x101 does, so that a part parked earlier is counted again
        // in each frame.
        if (static_cast<u16>(centre + read16(part + 2)) > reach) {
            write32(part, static_cast<u32>(parked) << 16);
            write32(part + 4, 0);
            ++parkedParts;
        }
    }
    return parkedParts == count;
}
// Both groups move before either result is tested. One group being out is enough to finish, since
// each cell hangs on one column and one row and is gone when either is.
void moveLogoParts() {
    const bool columnsOut =
        moveLogoPartsOf(WorkRamGlobals::kLogoColumns, kLogoColumnCount[titleVariant()], 0x100, 0x200, 0x101);
    const bool rowsOut = moveLogoPartsOf(WorkRamGlobals::kLogoRows, kLogoRowCount, 0xA0, 0x140, 0xA1);
    if (!columnsOut && !rowsOut)
        return;
    advanceRoutine();
    setByteAt(kTrailBits, 0xFF);
}
void breakUpStand() {
    setSelf8(T::kCountdown, self8(T::kCountdown) - 1u);
    if (self8(T::kCountdown) == 0)
        setSubState(2);
}
constexpr Routine kBreakUpSteps[] = {&breakUpStand, &moveLogoParts};
constexpr RoutineTable kBreakUpStepTable{kBreakUpSteps, "title break-up's steps"};
void startBreakUp() {
    setRoutine(2);
    setSelf8(T::kDisplayPriority, 0);
    setSelf8(T::kFacing, 0);
    setSelf8(T::kPaletteMode, 0xFF);
    setSelf8(T::kPaletteNumber, 1);
    setSelf16(T::kCoordinateFrame, 0);
    setSelf16(T::kRowIndex, 0);
    setSelf16(T::kSpriteAttributeOr, 0xE000);
    setSelf16(T::kSpriteAttributeOr2, 0x6000);
    setSelf8(T::kCountdown, 16);
    // The grid's coordinates are relative to this position.
    setSelf16(T::kX, 0xC0);
    setSelf16(T::kY, 0x80);
    initLogoColumns();
    initLogoRows();
    // The coordinates in work RAM are filled in before the first display, so the title stands
    // whole for the 16 frames of the countdown.
    writeLogoColumnX();
    writeLogoRowY();
    startEffectAnimation(presentationEffectsData(D::kTitleAnimations), 3 + titleVariant());
}
void runBreakUp() {
    kBreakUpStepTable.jump(subState());
    // Written after the step, so the frame shown has this frame's positions, also in the frame in
    // which the last parts leave.
    writeLogoColumnX();
    writeLogoRowY();
    displayEffect();
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kStillLetter[] = "title still letter";
constexpr char kBlinkingPiece[] = "title blinking piece";
constexpr char kStillPiece[] = "title still piece";
constexpr char kFlyingLetter[] = "title flying letter";
constexpr char kShine[] = "title shine";
constexpr char kSettlingPiece[] = "title settling piece";
constexpr char kRollingPiece[] = "title rolling piece";
constexpr char kBreakUp[] = "title break-up";

void stillLetter() {
    runEffectRows<kStillLetter, &startStillPiece, &displayEffect>();
}
void blinkingPiece() {
    runEffectRows<kBlinkingPiece, &startBlinkingPiece, &showWhenBlinkBitSet>();
}
void stillPiece() {
    runEffectRows<kStillPiece, &startStillPieceQuietly, &displayEffect>();
}
void flyingLetter() {
    runEffectRows<kFlyingLetter, &startFlyingLetter, &runFlyingLetter>();
}
void shine() {
    runEffectRows<kShine, &startShine, &runShine>();
}

// Subtypes 0..3, 4..6 and 7 choose by the spawner's +0x0A.
constexpr Routine kTitleLetterVariants[] = {&stillLetter, &blinkingPiece, &flyingLetter, &stillLetter};
constexpr RoutineTable kTitleLetterVariantTable{kTitleLetterVariants, "titleLetterVariants"};
constexpr Routine kTitleStillVariants[] = {&stillPiece, &blinkingPiece, &stillPiece, &stillPiece};
constexpr RoutineTable kTitleStillVariantTable{kTitleStillVariants, "titleStillVariants"};
constexpr Routine kTitleShineVariants[] = {&shine, &shine, &shine, &shine};
constexpr RoutineTable kTitleShineVariantTable{kTitleShineVariants, "titleShineVariants"};
void titleLetter() {
    kTitleLetterVariantTable.jump(2 * self8(T::kLetterVariant));
}
void titleStill() {
    kTitleStillVariantTable.jump(2 * self8(T::kLetterVariant));
}
void titleShine() {
    kTitleShineVariantTable.jump(2 * self8(T::kLetterVariant));
}
void settlingPiece() {
    runEffectRows<kSettlingPiece, &startSettlingPiece, &runSettlingPiece>();
}
void rollingPiece() {
    runEffectRows<kRollingPiece, &waitToRoll, &runRollingPiece>();
}
void breakUp() {
    runEffectRows<kBreakUp, &startBreakUp, &runBreakUp>();
}
// Subtypes 8 to 10 set their own positions and animations, so the place and look tables need no
// rows for 9 and 10.
constexpr Routine kTitlePieceSubtypes[] = {&titleLetter,   &titleLetter,  &titleLetter, &titleLetter,
                                           &titleStill,    &titleStill,   &titleStill,  &titleShine,
                                           &settlingPiece, &rollingPiece, &breakUp};
constexpr RoutineTable kTitlePieceSubtypeTable{kTitlePieceSubtypes, "titlePieceSubtypes"};

} // namespace
} // namespace title_pieces

void runEffectType55() {
    title_pieces::kTitlePieceSubtypeTable.jump(2 * self8(TitlePieceField::kObjectSubtype));
}

} // namespace board
