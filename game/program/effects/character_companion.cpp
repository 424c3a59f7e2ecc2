/*
 * Runs a companion that stands beside its owner, looks toward it and reacts to the states of the
 * owner and the opponent. startCompanion waits for the owner to be shown, copies its look and goes
 * straight on into runCompanion, which jumps through kModes by the sub-state byte unless a guard
 * or a freeze holds it. Modes change through enterMode, which also clears the step, so the next
 * pass begins the new mode at its first step. The object worked on is the one in gCpu.A6, which is
 * put back after calls out.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace character_companion {
namespace {

using W = WatchingCompanionField;
using CP = CharacterPropsData;

// Even, because the value goes straight to kModes.jump, which counts rows in twos: 4 picks row 2,
// reactToOwner. A new mode needs its row in kModeRows at half its value.
enum Mode : u8 { kIdle = 0, kOpponentReaction = 2, kOwnerReaction = 4, kClosing = 6 };
constexpr u8 kLookAnimations = 0, kOpponentReactionAnimation = 2, kOwnerReactionAnimation = 3;
constexpr u8 kNamedClosingAnimation = 4, kOtherClosingAnimation = 5;
constexpr u32 kNamedClosingSoundRow = 0x1F;
constexpr u8 kNoReaction = 0xFF;

BoardAddress owner() {
    return ownerOf(gCpu.A6);
}
BoardAddress opponent() {
    return addressFromWord(read16(owner() + PlayerField::kOpponent));
}
void animation(u32 number) {
    startEffectAnimation(propEffectsData(CP::kEffect70Animations), number);
}
// The state bytes (+4, +5) of a record.
bool stateIs(BoardAddress record, u8 routine, u8 mode) {
    return read8(record + W::kRoutine) == routine && read8(record + W::kSubState) == mode;
}
// Sub-state 2 counts only with a reaction kind other than 0xFF; sub-state 6 counts whatever the
// kind is. opponentReacts does not look at the kind.
bool ownerReacts() {
    const BoardAddress o = owner();
    return (stateIs(o, 2, 2) && read8(o + PlayerField::kReactionKind) != kNoReaction) || stateIs(o, 2, 6);
}
bool opponentReacts() {
    const BoardAddress o = opponent();
    return stateIs(o, 2, 2) || stateIs(o, 2, 6);
}
bool closing() {
    return byteAt(WorkRamGlobals::kRoundOver) != 0;
}
// The whole state long: run, the mode, its first step.
void enterMode(u8 mode) {
    setSelf32(W::kRoutine, 2u | static_cast<u32>(mode) << 8);
}
// The mask leaves multiples of 4 from 0 to 60. react counts down before it tests, so 0 starts the
// animation on the first pass and 60 on the sixty-first.
void enterModeAfterWait(u8 mode) {
    enterMode(mode);
    setSelf8(W::kReactionWait, randomByte() & 0x3C);
}
void lookAtOwner() {
    const u8 n = read16(owner() + W::kX) < self16(W::kX) ? 1 : 0;
    // Starting the animation on each pass would hold it at its beginning, so it starts only when
    // the side changes.
    if (n == self8(W::kLookDirection))
        return;
    setSelf8(W::kLookDirection, n);
    animation(kLookAnimations + n);
}

void idle() {
    if (self8(W::kModeStep) == 0) {
        setSelf8(W::kModeStep, 2);
        return lookAtOwner();
    }
    if (closing())
        return enterMode(kClosing);
    // The opponent's reaction wins when both react.
    if (opponentReacts())
        return enterModeAfterWait(kOpponentReaction);
    if (ownerReacts())
        return enterModeAfterWait(kOwnerReaction);
    lookAtOwner();
    stepEffectAnimation();
}
// A reaction after its random wait; on while its own condition holds, giving way to the other's.
void react(u8 reactionAnimation, bool (*own)(), bool (*other)(), u8 otherMode) {
    if (self8(W::kModeStep) == 0) {
        const u8 left = static_cast<u8>(self8(W::kReactionWait) - 1);
        setSelf8(W::kReactionWait, left);
        if (static_cast<s8>(left) >= 0)
            return stepEffectAnimation();
        setSelf8(W::kModeStep, 2);
        setSelf8(W::kFacing, 0);
        return animation(reactionAnimation);
    }
    // Tested before closing: an ended animation goes to idle first, and idle then takes the
    // closing. With neither reaction holding any more, the animation still plays on to this end.
    if (self8(W::kAnimationEnded) != 0)
        return enterModeAfterWait(kIdle);
    if (closing())
        return enterMode(kClosing);
    if (!own() && other())
        return enterModeAfterWait(otherMode);
    stepEffectAnimation();
}
void reactToOpponent() {
    react(kOpponentReactionAnimation, &opponentReacts, &ownerReacts, kOwnerReaction);
}
void reactToOwner() {
    react(kOwnerReactionAnimation, &ownerReacts, &opponentReacts, kOpponentReaction);
}
// After the knock-out timer: the named player's companion calls out and plays its own closing.
void close() {
    if (self8(W::kModeStep) != 0)
        return stepEffectAnimation();
    // The step stays 0 during slow motion, so the choice below is made once, on the first pass
    // after it.
    if (byteAt(WorkRamGlobals::kSlowMotionSteps) != 0)
        return stepEffectAnimation();
    setSelf8(W::kModeStep, 2);
    const BoardAddress o = owner();
    if (wordAt(WorkRamGlobals::kWinner) != wordFromAddress(o))
        return animation(kOtherClosingAnimation);
    const BoardAddress self = gCpu.A6, a4 = gCpu.A4;
    const u32 d0 = gCpu.D0;
    gCpu.A4 = o;
    gCpu.D0 = kNamedClosingSoundRow;
    requestMoveSoundFromA4Table();
    gCpu.A6 = self;
    gCpu.A4 = a4;
    gCpu.D0 = d0;
    animation(kNamedClosingAnimation);
}

constexpr Routine kModeRows[] = {&idle, &reactToOpponent, &reactToOwner, &close};
constexpr RoutineTable kModes{kModeRows, "effect type 70 modes"};

void runCompanion() {
    if (testEffectGuards(kGuardEffectStop | kGuardOwnerSlot, W::kObjectSubtype) != GuardOutcome::Run)
        return;
    const BoardAddress self = gCpu.A6;
    // A freeze skips the mode, so animation and waits stand still, but the companion is still
    // displayed.
    if (byteAt(WorkRamGlobals::kActionFreeze) == 0) {
        gCpu.A4 = owner();
        kModes.jump(self8(W::kSubState));
        gCpu.A6 = self;
    }
    displayEffectIfOnScreen();
}
// Waits until its owner is shown, then stands before it and brings its follower.
void startCompanion() {
    const BoardAddress o = owner();
    gCpu.A4 = o;
    if (read8(o + W::kOnScreen) == 0)
        return;
    setRoutine(2);
    setSelf16(W::kPaletteMode, read16(o + W::kPaletteMode));
    setSelf8(W::kCoordinateFrame, read8(o + W::kCoordinateFrame));
    setSelf32(W::kSpriteAttributeOr, read32(o + W::kSpriteAttributeOr));
    setSelf8(W::kDisplayPriority, 6);
    const bool right = (read8(o + W::kFacing) & 1) != 0;
    // 48 to the side the owner faces: an owner at 0x200 gives 0x230 with facing bit 0 set and
    // 0x1D0 with it clear.
    setSelf16(W::kX, static_cast<u16>(read16(o + W::kX) + (right ? 0x30 : -0x30)));
    setSelf16(W::kY, static_cast<u16>(read16(o + W::kY) + 6));
    setSelf8(W::kObjectSubtype, read8(o + PlayerField::kCharacterSlot));
    setSelf8(W::kStageYFlag, 1);
    setSelf8(W::kReactionWait, 1);
    setSelf8(W::kFacing, 0);
    // Has to agree with the look animation started below, as lookAtOwner acts only on a
    // difference.
    setSelf8(W::kLookDirection, 0);
    const BoardAddress self = gCpu.A6;
    spawnEffect65();
    gCpu.A6 = self;
    animation(kLookAnimations);
    runCompanion();
}

constexpr char kType70[] = "effect type 70";

} // namespace
} // namespace character_companion

void runEffectType70() {
    runEffectRows<character_companion::kType70, &character_companion::startCompanion,
                  &character_companion::runCompanion, &advanceRoutine, &releaseEffectObject>();
}

} // namespace board
