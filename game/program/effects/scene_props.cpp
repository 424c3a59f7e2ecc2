// Type 80, the scene props: sprites a scene places and moves along a fixed path (movers, shaking
// and flickering movers, thrown figures, settlers, fallers, drifters, one-shots), and the
// emitters, never shown, that keep placing them; with the emitters' child makers.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_cast_local.h"
#include "game/program/services/object_pools.h"

#include <algorithm>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_props {
namespace {

using D = SceneCastData;

// Runs each scene prop from one constexpr table, kProps, whose row number is the object's subtype.
// The routine byte selects start or run: start waits for its cue, fills the object from its row
// and, where the row asks for it, goes on into the run code in the same frame. A run checks the
// end phase, calls the step chosen by the sub-state, advances the animation and displays the
// sprite. Emitter rows skip animation and display; they count frames and create children of this
// same type, which then pass through the same table. The state lives in the object itself, reached
// through A6.
constexpr u8 kPropType = 80;
// Emitters can borrow the step timer's byte because their rows all have Animate::None, so runRow
// makes no castStep call for them.
constexpr u32 kPlace = Cast::kStepTimer; // emitters: byte: the next position, 0 to 7
constexpr u32 kCount = Cast::kCountdown; // emitters: byte: frames counted
constexpr u32 kMovePhase = Cast::kCuePhase1;
constexpr u8 kNoAttribute = 0xFF;

u8 loopCounter() {
    return byteAt(WorkRamGlobals::kLoopFrameCounter);
}
void releaseNext() {
    // Run state is routine 2, so adding 4 gives 6, the last row of kStateRows, which releases the
    // object at the next call. The current frame still finishes, including any display after the
    // step.
    setSelf8(Cast::kRoutine, self8(Cast::kRoutine) + 4u);
}
s32 recordSpeed(u32 word) {
    // Turns a signed word in 1/256 units into a 16.16 long: 0x0180 is 384, times 256 is 0x18000,
    // or 1.5 pixels.
    return static_cast<s32>(selfS16(word)) * 256;
}
// The sign of the velocity decides which side of the target counts as past, so overshoot is caught
// in both directions. A velocity word of zero uses the p >= t test.
bool passed(u32 position, u32 velocityWord, u32 target) {
    const s16 p = selfS16(position), t = selfS16(target);
    return selfS16(velocityWord) >= 0 ? p >= t : p <= t;
}
void attributeOf(u32 slot) {
    // The mask keeps the slot inside the attribute table, which works only while
    // kCharacterSlotCount is a power of two.
    setSelf16(Cast::kSpriteAttributeOr2, guestSpriteAttribute(slot & (kCharacterSlotCount - 1)));
}
// The character's table of slot +0x7F at `pointer` of its first block; the stand-in without one.
BoardAddress characterAnimations(u32 pointer) {
    const u32 slot = self8(Cast::kActorSlot) & (kCharacterSlotCount - 1);
    const BoardAddress block = characterAnimationBlock(slot);
    // The block is tested before the read, so a slot without a block doesn't read from the bare
    // offset. A null table pointer inside a valid block takes the same fallback.
    const BoardAddress table = block != 0 ? read32(block + pointer) : 0;
    return table != 0 ? table : sceneCastData(D::kActorAnimations);
}

// ---- Steps.
void waitMove() {
    if (castPhaseReached(kMovePhase))
        nextSubState();
}
void shakeTowardTargets() {
    castMove();
    // Both flags are raised again on every call, so the step ends only in a frame where the two
    // reach calls leave the byte at zero.
    setSelf8(Cast::kTargetFlags, 3);
    reachTargetX();
    reachTargetY();
    if (self8(Cast::kTargetFlags) == 0) {
        nextSubState();
        return;
    }
    // Even counts add 8 and odd counts take 8 away, so two consecutive counts cancel and the shake
    // doesn't build up into drift. Subtype 1 shakes on both axes, subtype 0 on y only.
    const s16 d = (loopCounter() & 1) == 0 ? 8 : -8;
    setSelf16(Cast::kY, static_cast<u16>(selfS16(Cast::kY) + d));
    if (self8(Cast::kObjectSubtype) == 1)
        setSelf16(Cast::kX, static_cast<u16>(selfS16(Cast::kX) + d));
}
void arcToTarget() {
    castMove();
    // Only x decides arrival. Y is then forced to its target, which hides any error left by the
    // arc. Y velocity may stay set, because the rows using this step have no third step and so
    // don't call castMove again.
    if (!passed(Cast::kX, Cast::kVelXWhole, Cast::kTargetX))
        return;
    setSelf16(Cast::kX, self16(Cast::kTargetX));
    setSelf16(Cast::kY, self16(Cast::kTargetY));
    setSelf32(Cast::kVelX, 0);
    setSelf32(Cast::kAccelX, 0);
    nextSubState();
}
void settle() {
    castMove();
    if (!passed(Cast::kY, Cast::kVelYWhole, Cast::kTargetY))
        return;
    // Snapping to the target removes the overshoot, so the bobbing that follows in row 13 is
    // centred on a known height.
    setSelf16(Cast::kY, self16(Cast::kTargetY));
    setSelf32(Cast::kVelY, 0);
    setSelf32(Cast::kAccelY, 0);
    nextSubState();
}
void bob() {
    // Bit 1 of the counter holds for two counts, so counts 0, 1, 2, 3 move y by +2, +2, -2, -2 and
    // a full cycle of four returns it to where it began.
    setSelf16(Cast::kY, static_cast<u16>(selfS16(Cast::kY) + ((loopCounter() & 2) == 0 ? 2 : -2)));
}
void releaseAtEnd() {
    // Steps run before castStep in runRow, so this sees the animation as the previous frame left
    // it.
    if (animationEnded())
        releaseNext();
}
void oneShot() {
    // Sub-state 2 selects the second step, plain releaseAtEnd, from the next frame. There is no
    // cue to wait for, but the end is already tested in this first call.
    setSelf8(Cast::kSubState, 2);
    releaseAtEnd();
}
void fall() {
    castMove();
    // Y decreases here: a child of the subtype 18 maker starts at 256 with velocity -4 or -6, so
    // the 160 units take 40 moves at -4 and 27 at -6.
    if (selfS16(Cast::kY) <= 96)
        releaseNext();
}
void startFalling() {
    setSelf8(Cast::kSubState, 2);
    fall();
}
void drift() {
    // Fixed 16.16 steps of one pixel in x and half a pixel in y, added directly instead of through
    // castMove, so the object's velocity fields play no part.
    setSelf32(Cast::kPosX, self32(Cast::kPosX) + 0x10000);
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + 0x8000);
    releaseAtEnd();
}
void flickerTowardTargets() {
    castMove();
    setSelf8(Cast::kTargetFlags, 3);
    reachTargetX();
    reachTargetY();
    // Displays on odd counts only, which is why runRow leaves row 20 out of its own display call.
    // The target flags aren't read afterwards, so the prop keeps flickering at its target until
    // the end phase. It isn't displayed at all while waitMove is still running.
    if ((loopCounter() & 1) != 0)
        displayEffect();
}

// ---- The emitters' child makers (A6 = the emitter).
BoardAddress takeChild(u8 subtype) {
    // The emitter's address is kept and put back around the allocation, since the self reads below
    // must see the emitter and not the new object. The result arrives in flagResult and A4; with
    // no object, 0 is returned and callers must test for it.
    const BoardAddress emitter = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = emitter;
    if (gCpu.flagResult == 0)
        return 0;
    const BoardAddress child = gCpu.A4;
    writeEffectHeader(child, kPropType, subtype);
    write8(child + Cast::kFacing, self8(Cast::kFacing));
    write8(child + Cast::kFirstParameter, self8(Cast::kFirstParameter));
    write8(child + Cast::kAttributeHigh, self8(Cast::kAttributeHigh));
    write8(child + Cast::kDisplayPriority, self8(Cast::kDisplayPriority));
    write8(child + Cast::kPaletteNumber, self8(Cast::kPaletteNumber));
    // The child inherits the emitter's phases and parameters as whole longs, so a maker that wants
    // a different end phase must write it after this call.
    write32(child + Cast::kPhases, self32(Cast::kPhases));
    write32(child + Cast::kParameters, self32(Cast::kParameters));
    write8(child + Cast::kPaletteMode, 0xFF);
    return child;
}
void place(BoardAddress child, s32 cx, s32 cy) {
    // Whole pixels go into the high word and the fraction is cleared; -5 becomes 0xFFFB0000.
    write32(child + Cast::kPosX, static_cast<u32>(cx) << 16);
    write32(child + Cast::kPosY, static_cast<u32>(cy) << 16);
}
BoardAddress childAtPlace(u8 subtype, u32 places, bool jitter) {
    const BoardAddress child = takeChild(subtype);
    if (child == 0)
        return 0;
    // Each place is an x word and a y word, four bytes together, so place 3 is read at offset 12.
    // The words are signed, which allows positions left of or above zero.
    const BoardAddress at = sceneCastData(places) + 4 * (self8(kPlace) & 7);
    s32 cx = static_cast<s16>(read16(at)), cy = static_cast<s16>(read16(at + 2));
    if (jitter) {
        // Each axis moves by 0 to 31 pixels. X draws its random number before y, and neither is
        // drawn when no child was obtained.
        cx += castRandom() & 0x1F;
        cy += castRandom() & 0x1F;
    }
    place(child, cx, cy);
    return child;
}

} // namespace
} // namespace scene_props

void spawnEffect80Sub7() {
    scene_props::childAtPlace(7, scene_props::D::kPropEmitterPlaces8, true);
}
void spawnEffect80Sub11() {
    scene_props::childAtPlace(11, scene_props::D::kPropEmitterPlaces10, true);
}
void spawnEffect80Sub7Fixed() {
    if (const BoardAddress child = scene_props::childAtPlace(7, scene_props::D::kPropEmitterPlaces12, false))
        write8(child + Cast::kEndPhase, 0xFF); // its children end with their animation only
}
void spawnEffect80Sub21() {
    scene_props::childAtPlace(21, scene_props::D::kPropEmitterPlaces15, true);
}
void spawnEffect80Sub18() {
    const BoardAddress child = scene_props::takeChild(18);
    if (child == 0)
        return;
    const BoardAddress at =
        sceneCastData(scene_props::D::kPropEmitterColumns17) + 4 * (self8(scene_props::kPlace) & 7);
    // Only the column's x word is used, with 0 to 31 pixels added; y is always 256.
    scene_props::place(child, static_cast<s16>(read16(at)) + (castRandom() & 0x1F), 256);
    write32(child + Cast::kVelX, 0);
    write32(child + Cast::kAccelX, 0);
    write32(child + Cast::kAccelY, 0);
    // Picks -6.0 or -4.0 in 16.16. These longs are final: startRow<18> skips its speed conversion,
    // which would otherwise overwrite them.
    write32(child + Cast::kVelY, (castRandom() & 1) != 0 ? 0xFFFA0000u : 0xFFFC0000u);
}

namespace scene_props {
namespace {

// Counts to the period; a child at the next scene_props::place each time it is reached.
template <u32 period, Routine makeChild> void countAndMake() {
    // Sub-state 0 is seen once, to clear the count, and the same call then counts 1. With a period
    // of 12 the first child comes on the twelfth call and the next twelve later.
    if (self8(Cast::kSubState) == 0) {
        setSelf8(kCount, 0);
        setSelf8(Cast::kSubState, 2);
    }
    setSelf8(kCount, self8(kCount) + 1u);
    if (self8(kCount) != period)
        return;
    makeChild();
    // The place advances even when no object was free, so a failed child skips its position
    // instead of delaying the cycle. Place 7 wraps to 0.
    setSelf8(scene_props::kPlace, (self8(scene_props::kPlace) + 1u) & 7);
    setSelf8(kCount, 0);
}
// Emitter 12: a child on each odd count at the next scene_props::place; the count is not reset, so it makes
// four children in its first seven frames and rests from the eighth.
void countOddAndRest() {
    if (self8(Cast::kSubState) == 0) {
        setSelf8(kCount, 0);
        setSelf8(Cast::kSubState, 2);
    }
    if (self8(Cast::kSubState) != 2)
        return;
    setSelf8(kCount, self8(kCount) + 1u);
    if ((self8(kCount) & 1) != 0) {
        spawnEffect80Sub7Fixed();
        // The place starts at 0 and moves once per child, so counts 1, 3, 5 and 7 use places 0 to
        // 3.
        setSelf8(scene_props::kPlace, (self8(scene_props::kPlace) + 1u) & 7);
    }
    if (self8(kCount) == 8)
        nextSubState();
}

enum class Table : u8 { None, CastC, Common, Reactions, AttackFrames, Effect59, Props80, Props58, Props62 };
enum class Animate : u8 { None, Short, Long };
struct Prop {
    Table table;
    u8 attribute; // the slot of the y-attribute entry, kNoAttribute for 0x6000 alone
    // Indexed by half the sub-state, with everything from 4 up using the last entry. A null step
    // leaves the prop where it is while animation and display go on.
    Routine steps[3];
    Animate animate;
    bool emitter;
    // When false, the first step, animation advance and display wait until the frame after the
    // start.
    bool runsAtStart;
};
// Must differ from kNoAttribute and from the slots named in the table. startRow tests for it
// first, because it would also pass the test against kNoAttribute.
constexpr u8 kOwnSlot = 0xFE; // the prop's own character slot +0x7F

// Row order is the subtype number, so a row can't be moved or inserted without changing the
// meaning of existing subtypes, including the numbers passed by the child makers.
constexpr Prop kProps[] = {
    {Table::CastC, kNoAttribute, {&waitMove, &shakeTowardTargets, nullptr}, Animate::None, false, true}, // 0
    {Table::CastC, kNoAttribute, {&waitMove, &shakeTowardTargets, nullptr}, Animate::None, false, true}, // 1
    {Table::Common,
     kNoAttribute,
     {&waitMove, &moveToTargetsAndStop, nullptr},
     Animate::Short,
     false,
     false},                                                                                         // 2
    {Table::Reactions, kOwnSlot, {&waitMove, &arcToTarget, nullptr}, Animate::Long, false, true},    // 3
    {Table::AttackFrames, kOwnSlot, {&waitMove, &arcToTarget, nullptr}, Animate::Long, false, true}, // 4
    {Table::CastC,
     kNoAttribute,
     {&waitMove, &moveToTargetsAndStop, nullptr},
     Animate::Short,
     false,
     true}, // 5
    {Table::CastC,
     kNoAttribute,
     {&waitMove, &moveToTargetsAndStop, nullptr},
     Animate::None,
     false,
     true},                                                                                   // 6
    {Table::Effect59, 0x0E, {&oneShot, &releaseAtEnd, nullptr}, Animate::Short, false, true}, // 7
    {Table::None,
     0,
     {&countAndMake<12, &spawnEffect80Sub7>, &countAndMake<12, &spawnEffect80Sub7>, nullptr},
     Animate::None,
     true,
     true},                                                                   // 8
    {Table::None, 0, {nullptr, nullptr, nullptr}, Animate::None, true, true}, // 9: no behaviour of its own
    {Table::None,
     0,
     {&countAndMake<12, &spawnEffect80Sub11>, &countAndMake<12, &spawnEffect80Sub11>, nullptr},
     Animate::None,
     true,
     true},                                                                                           // 10
    {Table::Common, kNoAttribute, {&waitMove, &releaseAtEnd, nullptr}, Animate::Short, false, false}, // 11
    {Table::None, 0, {&countOddAndRest, &countOddAndRest, nullptr}, Animate::None, true, true},       // 12
    {Table::CastC, kNoAttribute, {&waitMove, &settle, &bob}, Animate::None, false, true},             // 13
    {Table::Props80, 0x1A, {&waitMove, &moveToTargetsAndStop, nullptr}, Animate::Short, false, true}, // 14
    {Table::None,
     0,
     {&countAndMake<16, &spawnEffect80Sub21>, &countAndMake<16, &spawnEffect80Sub21>, nullptr},
     Animate::None,
     true,
     true},                                                                                  // 15
    {Table::Props80, 0x1A, {&oneShot, &releaseAtEnd, nullptr}, Animate::Short, false, true}, // 16
    {Table::None,
     0,
     {&countAndMake<30, &spawnEffect80Sub18>, &countAndMake<30, &spawnEffect80Sub18>, nullptr},
     Animate::None,
     true,
     true},                                                                                    // 17
    {Table::CastC, 0x1A, {&startFalling, &fall, nullptr}, Animate::Short, false, true},        // 18
    {Table::Common, kNoAttribute, {&waitMove, &drift, nullptr}, Animate::Short, false, false}, // 19
    {Table::CastC,
     kNoAttribute,
     {&waitMove, &flickerTowardTargets, nullptr},
     Animate::None,
     false,
     true},                                                                                           // 20
    {Table::Props58, 6, {&oneShot, &releaseAtEnd, nullptr}, Animate::Short, false, true},             // 21
    {Table::Props62, 0x1D, {&waitMove, &moveToTargetsAndStop, nullptr}, Animate::Short, false, true}, // 22
};
constexpr u32 kPropCount = sizeof kProps / sizeof kProps[0];

BoardAddress animationsOf(Table table) {
    switch (table) {
    case Table::CastC:
        return sceneCastData(scene_props::D::kSceneCastAnimationsC);
    case Table::Common:
        return sceneCastData(scene_props::D::kCommonEffectAnimations);
    case Table::Reactions:
        return characterAnimations(4);
    case Table::AttackFrames:
        return characterAnimations(12);
    case Table::Effect59:
        return sceneCastData(scene_props::D::kEffect59Animations);
    case Table::Props80:
        return sceneCastData(scene_props::D::kEffect80AnimationsA);
    case Table::Props58:
        return sceneCastData(scene_props::D::kEffect58AnimationsSlot6);
    case Table::Props62:
        return sceneCastData(scene_props::D::kEffect62Animations);
    default:
        return 0;
    }
}

template <u32 n> void runRow() {
    constexpr Prop prop = kProps[n];
    // Tested before the step, so the end phase cuts off a prop or emitter in any sub-state, and
    // nothing is displayed in that frame.
    if (castPhaseReached(Cast::kEndPhase)) {
        releaseNext();
        return;
    }
    const u32 index = std::min<u32>(self8(Cast::kSubState) / 2u, 2);
    if (const Routine stepRoutine = prop.steps[index])
        stepRoutine();
    if constexpr (prop.animate == Animate::Short)
        castStep();
    if constexpr (prop.animate == Animate::Long)
        castStepLong();
    if constexpr (!prop.emitter && n != 20)
        displayEffect();
}
template <u32 n> void startRow() {
    constexpr Prop prop = kProps[n];
    // Has to come before runRow below: a release there adds 4 to this 2, and setting the routine
    // later would cancel it.
    setRoutine(2);
    setSelf16(Cast::kRowIndex, 0);
    if constexpr (prop.emitter) {
        // Clears the whole word, which puts kPlace at the first position.
        setSelf16(Cast::kStepTimer, 0);
    } else {
        setSelf8(Cast::kCoordinateFrame, 0);
        setSelf16(Cast::kSpriteAttributeOr2, 0x6000);
        if constexpr (prop.attribute == kOwnSlot)
            attributeOf(self8(Cast::kActorSlot));
        else if constexpr (prop.attribute != kNoAttribute)
            attributeOf(prop.attribute);
        if constexpr (n != 18) {
            // Each speed is read as a word and written back as a long over the same field, so this
            // conversion may run only once per object.
            setSelf32(Cast::kVelX, static_cast<u32>(recordSpeed(Cast::kVelXWhole)));
            setSelf32(Cast::kVelY, static_cast<u32>(recordSpeed(Cast::kVelYWhole)));
            setSelf32(Cast::kAccelX, static_cast<u32>(recordSpeed(Cast::kAccelXWhole)));
            // Y acceleration is taken in whole pixels, unlike the three values above: a word of 1
            // means 1.0 here and 1/256 there.
            setSelf32(Cast::kAccelY, static_cast<u32>(self16(Cast::kAccelYWhole)) << 16);
        }
        castStartAnimation(animationsOf(prop.table), self8(Cast::kFirstParameter));
    }
    if constexpr (prop.runsAtStart)
        runRow<n>();
}

constexpr Routine kStartRows[] = {&startRow<0>,  &startRow<1>,  &startRow<2>,  &startRow<3>,  &startRow<4>,
                                  &startRow<5>,  &startRow<6>,  &startRow<7>,  &startRow<8>,  &startRow<9>,
                                  &startRow<10>, &startRow<11>, &startRow<12>, &startRow<13>, &startRow<14>,
                                  &startRow<15>, &startRow<16>, &startRow<17>, &startRow<18>, &startRow<19>,
                                  &startRow<20>, &startRow<21>, &startRow<22>};
constexpr RoutineTable kStartTable{kStartRows, "effect type 80 subtypes"};
constexpr Routine kRunRows[] = {&runRow<0>,  &runRow<1>,  &runRow<2>,  &runRow<3>,  &runRow<4>,  &runRow<5>,
                                &runRow<6>,  &runRow<7>,  &runRow<8>,  &runRow<9>,  &runRow<10>, &runRow<11>,
                                &runRow<12>, &runRow<13>, &runRow<14>, &runRow<15>, &runRow<16>, &runRow<17>,
                                &runRow<18>, &runRow<19>, &runRow<20>, &runRow<21>, &runRow<22>};
constexpr RoutineTable kRunTable{kRunRows, "effect type 80 subtypes"};
// Covers the start table only; a new row in kProps also needs its entry in kRunRows at the same
// index.
static_assert(sizeof kStartRows / sizeof kStartRows[0] == kPropCount);

void start() {
    // Until the cue comes the routine stays at 0, so the object does nothing and is tested again
    // at the next call.
    if (castStartReached())
        kStartTable.jump(2 * self8(Cast::kObjectSubtype));
}
void run() {
    kRunTable.jump(2 * self8(Cast::kObjectSubtype));
}

constexpr Routine kStateRows[] = {&start, &run, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kStateTable{kStateRows, "effect type 80 states"};

} // namespace
} // namespace scene_props

void runEffectType80() {
    // The routine byte is already an even table offset (0, 2, 4, 6), so it isn't doubled as the
    // subtype is.
    scene_props::kStateTable.jump(self8(EffectField::kRoutine));
}

} // namespace board
