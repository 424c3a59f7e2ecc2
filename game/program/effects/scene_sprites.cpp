// Type 73, the scene's sprites and screen effects: sprites that play, move to targets or float,
// sprites shown under the option byte, layer shakes and pans, palette brightness fades of whole
// banks, colour raises and an emitter of drifting particles.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_cast_local.h"
#include "game/program/effects/scene_data.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/services_data.h"

#include <algorithm>
#include <cstdlib>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_sprites {
namespace {

using D = SceneCastData;

// Each subtype pairs a start routine, which sets up attribute, animation or counters, with a run
// routine that is called once a frame and returns whether to display the object. The state table
// holds an object in its start until the start phase comes, then runs it until its end phase or
// until the run sets routine 4, which leads to release. Longer behaviours are split into steps
// kept in the sub-state, which nextSubState moves on by two. Subtypes that act on layers or
// palettes write work RAM or the palette buffer and return false. The same object bytes mean
// different things from one subtype to another.
constexpr u8 kType = 73;
constexpr u8 kParticle = 9;
constexpr u16 kSpriteAttribute = 0x6000;
constexpr u32 kColourRaise = Cast::kFirstParameter; // subtypes 23 and 35: the raise of one nibble
constexpr u32 kTargetBrightness = Cast::kTargetX;   // subtype 20
constexpr u32 kShakeLayer2 = Cast::kParameter7D;    // subtype 19: signed bytes
constexpr u32 kShakeLayer3 = Cast::kParameter7E;
constexpr u32 kDelay = Cast::kParameter7E;         // subtype 12: frames before it turns
constexpr u32 kSecondPalette = Cast::kParameter7E; // subtype 11
constexpr u32 kKeptPalette = Cast::kCountdown;     // subtype 11
constexpr u32 kBankFlags = Cast::kTargetFlags;     // subtypes 25, 26: bit k: bank k still fading
constexpr u32 kBankCountdowns = 0x60;              // subtypes 25, 26: bank k's at +0x63 - k
// The four periods run over the bytes from cue phase 2 up to kParameter7E, so the fades cannot
// also use those fields as cues.
constexpr u32 kBankPeriods = Cast::kCuePhase2;     // subtypes 25, 26: bank k's at +0x7B + k
constexpr u32 kEmitterPeriod = Cast::kStepTimer;   // subtype 30: byte
constexpr u32 kBankBytes = 0x400;
constexpr u32 kFirstBankPalettes = 28;
constexpr u32 kBlockScrollX = 0x12; // its scroll position words
constexpr u32 kBlockScrollY = 0x16;
constexpr u32 kBlockSecondX = 0x22; // and its second position
constexpr u32 kBlockSecondY = 0x26;
constexpr u32 kSwapPaletteBlock = 10; // subtype 31's entry of ScenePaletteBlocks
constexpr u32 kSwapPaletteOffset = 0x220;
constexpr u32 kDimAnimationB = 15; // subtype 20's still of SceneStillAnimationsB
constexpr u8 kWaspSlot = 14;       // subtype 5 takes this slot's attribute word

u8 step() {
    return self8(Cast::kSubState);
}
bool optionSet() {
    return byteAt(WorkRamGlobals::kSystemOption) != 0;
}
// Strictly above, unlike a test for reaching: a cue of 5 first passes at phase 6. The phase is
// signed, so a negative phase is below every cue, while the field counts as 0 to 255.
bool phaseAbove(u32 field) {
    return static_cast<s16>(wordAt(WorkRamGlobals::kScenePhase)) > static_cast<s16>(self8(field));
}
void negate(u32 field) {
    setSelf32(field, 0u - self32(field));
}
// Makes the swing symmetrical by taking the opposite of the current velocity as its limit, so it
// has to run before the first swingVertically: 0x4000 gives 0xFFFFC000.
void limitFromVelocityY() {
    setSelf32(Cast::kSwingLimitY, 0u - self32(Cast::kVelY));
}
// Both axes are tried on each call, and the result is true once no flag is left. Callers must
// first set the flags, 3 for both axes or 1 for X alone, or the target counts as reached at once.
bool targetsReached() {
    reachTargetX();
    reachTargetY();
    return self8(Cast::kTargetFlags) == 0;
}
// Positions and velocities are 16.16 fixed point, with the whole pixels in the high word. This
// moves X alone and leaves the velocity as it is.
void walk() {
    setSelf32(Cast::kPosX, self32(Cast::kPosX) + self32(Cast::kVelX));
}
void accelerateX() {
    setSelf32(Cast::kVelX, self32(Cast::kVelX) + self32(Cast::kAccelX));
}
void fall() {
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
}
void startFrom(u32 table) {
    setSelf16(Cast::kSpriteAttributeOr2, kSpriteAttribute);
    castStartAnimation(sceneCastData(table), self8(Cast::kFirstParameter));
}

// ---- Starts.
void startA() {
    startFrom(D::kSceneCastAnimationsC);
}
void startB() {
    startFrom(D::kCommonEffectAnimations);
}
void startFixedA() {
    setSelf16(Cast::kSpriteAttributeOr2, kSpriteAttribute);
    castStartFrame(sceneCastData(D::kSceneFixedFrameA));
}
void startFixedB() {
    setSelf16(Cast::kSpriteAttributeOr2, kSpriteAttribute);
    castStartFrame(sceneCastData(D::kSceneFixedFrameB));
}
void startD() {
    startFrom(D::kSceneCastAnimationsE);
}
void startShake() {
    setSelf16(Cast::kStepTimer, 0);
}
// Marks X as still to be reached; with flags at 0 the pan would stop after its first step.
void startPan() {
    setSelf8(Cast::kTargetFlags, 1);
}
// The countdown fires when it drops below zero, so a value of 8 means the ninth run, and every
// ninth run after that.
void startEmitter() {
    setSelf8(kEmitterPeriod, 8);
    setSelf8(Cast::kCountdown, 8);
    // Routine 4 here also keeps start() from running the emitter in this same call, so no particle
    // is made.
    if (optionSet())
        setRoutine(4);
}
// A period of 0 leaves its bank out of the fade. Periods 2, 0, 2, 0 give flags 5, banks 0 and 2.
// If all are 0 the first bankFade call ends the object.
void startBankFade() {
    setSelf8(kBankFlags, 0);
    for (u32 bank = 0; bank < 4; ++bank) {
        const u8 period = self8(kBankPeriods + bank);
        setSelf8(kBankCountdowns + 3 - bank, period);
        if (period != 0)
            setSelf8(kBankFlags, self8(kBankFlags) | 1u << bank);
    }
}
void startStillA() {
    setSelf16(Cast::kSpriteAttributeOr2, 0x2000);
    const BoardAddress stills = sceneData(SceneData::kSceneStillAnimationsA);
    castStartAnimation(stills, self8(Cast::kFirstParameter));
}

// ---- Runs. Each returns whether the object is shown this frame.
bool playing() {
    castStep();
    return true;
}
// Step 0 waits for the move phase, step 2 travels, and any later step holds the sprite where it
// stopped.
bool mover() {
    switch (step()) {
    case 0:
        waitMovePhase();
        break;
    case 2:
        moveToTargetsAndStop();
        break;
    default:
        break;
    }
    return true;
}
// The test is made afresh each frame and nothing is latched; until it passes the animation does
// not advance either.
bool showsAfterCue() {
    if (!phaseAbove(Cast::kCuePhase1))
        return false;
    castStep();
    return true;
}
// The first call only records the swing limit, so the movement begins one frame later.
bool floater() {
    if (step() == 0) {
        nextSubState();
        limitFromVelocityY();
    } else {
        swingVertically();
    }
    castStep();
    return true;
}
bool dropsLower() {
    if (step() == 0 && phaseAbove(Cast::kCuePhase1)) {
        nextSubState();
        // The target Y is used as a distance to add here, not as a place. The step change makes it
        // happen once.
        setSelf16(Cast::kY, self16(Cast::kY) + self16(Cast::kTargetY));
    }
    castStep();
    return true;
}
// Hidden until the cue, and also in the cue's own frame, when the attribute and animation chosen
// by startA are replaced. From then on it plays once and goes to release.
bool waspAfterCue() {
    if (step() == 0) {
        if (!phaseAbove(Cast::kCuePhase1))
            return false;
        nextSubState();
        setSelf16(Cast::kSpriteAttributeOr2, guestSpriteAttribute(kWaspSlot));
        castStartAnimation(sceneCastData(D::kEffect59Animations), self8(Cast::kFirstParameter));
        return false;
    }
    if (animationEnded()) {
        setRoutine(4);
        return false;
    }
    castStep();
    return true;
}
bool layerThreeCreep() {
    if (step() == 0) {
        nextSubState();
        // One word write fills two bytes: the step timer gets 2 and the byte after it 0x0F, the
        // same values as the reloads below.
        setSelf16(Cast::kStepTimer, 0x020F);
    }
    setSelf8(Cast::kStepTimer, self8(Cast::kStepTimer) - 1u);
    if (static_cast<s8>(self8(Cast::kStepTimer)) < 0) {
        setSelf8(Cast::kStepTimer, 2);
        // Reached every third frame, as the timer goes 2, 1, 0, -1. The mask wraps the position
        // from 0 to 0xFF.
        setWordAt(WorkRamGlobals::kLayer3X, (wordAt(WorkRamGlobals::kLayer3X) - 1) & 0xFF);
        setSelf8(Cast::kCountdown, self8(Cast::kCountdown) - 1u);
        // Counts creeps, not frames: a reload of 15 lasts 16 creeps, so layer 2 shifts by one line
        // every 48 frames.
        if (static_cast<s8>(self8(Cast::kCountdown)) < 0) {
            setSelf8(Cast::kCountdown, 0x0F);
            setWordAt(WorkRamGlobals::kLayer2Y, wordAt(WorkRamGlobals::kLayer2Y) ^ 1);
        }
    }
    return false;
}
bool wrapsAround() {
    if (step() == 0) {
        nextSubState();
        setSelf16(Cast::kStepTimer, 0x100);
        return true;
    }
    castMove();
    setSelf16(Cast::kStepTimer, self16(Cast::kStepTimer) - 1u);
    // A timer of 0x100 allows 257 moves before it goes negative. The object then returns to X
    // -0x40, Y 0x80 with its velocity unchanged.
    if (selfS16(Cast::kStepTimer) < 0) {
        setSelf16(Cast::kStepTimer, 0x100);
        setSelf32(Cast::kPosX, 0xFFC00000u);
        setSelf32(Cast::kPosY, 0x00800000u);
    }
    return true;
}
bool layerTwoJumps() {
    constexpr u8 kPositionCount = 6;
    if (step() == 0) {
        nextSubState();
        setSelf16(Cast::kStepTimer, 0);
    }
    setSelf8(Cast::kCountdown, self8(Cast::kCountdown) - 1u);
    if (static_cast<s8>(self8(Cast::kCountdown)) < 0) {
        setSelf8(Cast::kCountdown, 3);
        // The index is raised before it is used, so the first pair written is number 1; after 5 it
        // wraps to 0. A reload of 3 holds each pair for four frames.
        const u8 next = static_cast<u8>(self8(Cast::kStepTimer) + 1);
        setSelf8(Cast::kStepTimer, next == kPositionCount ? 0 : next);
        const BoardAddress pair = sceneCastData(D::kSceneLayerTwoPositions) + 4 * self8(Cast::kStepTimer);
        setWordAt(WorkRamGlobals::kLayer2X, read16(pair));
        setWordAt(WorkRamGlobals::kLayer2Y, read16(pair + 2));
    }
    return false;
}
// The animation stepped here: a new frame with tag 0 takes its time from the countdown, which
// shortens to 2; a new frame is not shown in the frame it becomes current.
bool speedsUp() {
    const u8 timer = static_cast<u8>(self8(Cast::kFrameTimer) - 1);
    setSelf8(Cast::kFrameTimer, timer);
    if (timer != 0)
        return true;
    // The jump flag is tested before the end flag, since a looping frame continues at the address
    // stored right after its record. An end without a jump marks the animation ended and keeps the
    // last frame on show.
    const BoardAddress frame = self32(Cast::kFramePointer);
    const u8 control = read8(frame + AnimationFrame::kControl);
    if ((control & AnimationFrame::kJump) == 0 && (control & AnimationFrame::kEnd) != 0) {
        setSelf8(Cast::kAnimationEnded, 0xFF);
        return true;
    }
    castStartFrame((control & AnimationFrame::kJump) != 0 ? read32(frame + AnimationFrame::kSize)
                                                          : frame + AnimationFrame::kSize);
    // The low byte of the frame word is the tag. With a countdown of 5, successive tag 0 frames
    // last 5, 4, 3, 2, 2 and so on; other frames keep their own time.
    if (self8(Cast::kFrameWord + 1) == 0) {
        setSelf8(Cast::kFrameTimer, self8(Cast::kCountdown));
        const u8 next = static_cast<u8>(self8(Cast::kCountdown) - 1);
        setSelf8(Cast::kCountdown, next < 2 ? 2 : next);
    }
    return false;
}
// The first cue swaps in the second palette and keeps the old number in the countdown byte; the
// second cue restores it. Because of the else, the second palette lasts at least one frame even
// when both cues have passed.
bool paletteAtCues() {
    if (step() == 0 && castPhaseReached(Cast::kCuePhase1)) {
        nextSubState();
        setSelf8(kKeptPalette, self8(Cast::kPaletteNumber));
        setSelf8(Cast::kPaletteNumber, self8(kSecondPalette));
    } else if (step() == 2 && castPhaseReached(Cast::kCuePhase2)) {
        nextSubState();
        setSelf8(Cast::kPaletteNumber, self8(kKeptPalette));
    }
    return true;
}
bool flyToTargets() {
    if (step() == 0) {
        if (castPhaseReached(Cast::kCuePhase1)) {
            nextSubState();
            // The flags are set as the flight begins, and the first move comes on the next call.
            // After both targets are met the sprite stays put.
            setSelf8(Cast::kTargetFlags, 3);
        }
    } else if (step() == 2) {
        castMove();
        if (targetsReached())
            nextSubState();
    }
    return true;
}
bool sinksAfterCue() {
    if (step() == 0) {
        if (castPhaseReached(Cast::kCuePhase1)) {
            nextSubState();
            setSelf8(Cast::kTargetFlags, 0);
        }
    } else {
        // Nothing here stops the fall; it lasts until the end phase.
        fall();
    }
    return true;
}
// The sprite moves for the delay plus one frames, then both accelerations are reversed and it
// heads for its targets. Only after the turn are the target flags set, so passing a target on the
// way out has no effect.
bool turnsAndFloats() {
    switch (step()) {
    case 0:
        if (castPhaseReached(Cast::kCuePhase1)) {
            nextSubState();
            setSelf8(Cast::kCountdown, self8(kDelay));
        }
        break;
    case 2:
        castMove();
        setSelf8(Cast::kCountdown, self8(Cast::kCountdown) - 1u);
        if (static_cast<s8>(self8(Cast::kCountdown)) < 0) {
            nextSubState();
            setSelf8(Cast::kTargetFlags, 3);
            negate(Cast::kAccelX);
            negate(Cast::kAccelY);
        }
        break;
    case 4:
        castMove();
        if (targetsReached()) {
            nextSubState();
            // A fixed float replaces the flight velocity: a quarter pixel a frame, with an
            // acceleration of -0x200. Going from 0x4000 to the limit of -0x4000 takes 64 such
            // changes. The limit must be taken after the new velocity is stored.
            setSelf32(Cast::kVelY, 0x00004000u);
            setSelf32(Cast::kAccelY, 0xFFFFFE00u);
            limitFromVelocityY();
        }
        break;
    default:
        swingVertically();
        break;
    }
    return true;
}
// The approach runs at constant speed, then the acceleration joins in near the target. After the
// stop it waits for the second cue and leaves vertically. While step 0 waits, the early return
// also holds the animation.
bool brakesNearTarget() {
    switch (step()) {
    case 0:
        waitMovePhase();
        return true;
    case 2:
        walk();
        // The distance is absolute, so either direction works, and exactly 0x30 pixels already
        // starts the braking.
        if (std::abs(selfS16(Cast::kTargetX) - selfS16(Cast::kX)) <= 0x30) {
            nextSubState();
            setSelf8(Cast::kTargetFlags, 1);
        }
        break;
    case 4:
        walk();
        accelerateX();
        reachTargetX();
        if (self8(Cast::kTargetFlags) == 0)
            nextSubState();
        break;
    case 6:
        if (castPhaseReached(Cast::kCuePhase2)) {
            nextSubState();
            // Clearing the X motion lets castMove serve for the vertical part without drifting
            // sideways.
            setSelf32(Cast::kVelX, 0);
            setSelf32(Cast::kAccelX, 0);
        }
        break;
    default:
        castMove();
        reachTargetY();
        break;
    }
    castStep();
    return true;
}
// Moves like flyToTargets, but the animation is stepped in every state, also before the cue and
// after the arrival.
bool goesAtCue() {
    if (step() == 0) {
        if (castPhaseReached(Cast::kCuePhase1)) {
            nextSubState();
            setSelf8(Cast::kTargetFlags, 3);
        }
    } else if (step() == 2) {
        castMove();
        if (targetsReached())
            nextSubState();
    }
    castStep();
    return true;
}
bool walksThenFloats() {
    if (step() == 0) {
        if (castPhaseReached(Cast::kCuePhase1)) {
            nextSubState();
            setSelf8(Cast::kTargetFlags, 1);
        }
    } else if (step() == 2) {
        walk();
        reachTargetX();
        if (self8(Cast::kTargetFlags) == 0) {
            nextSubState();
            // The walk leaves the Y velocity untouched, so the value loaded at the start still
            // sets the size of the swing.
            limitFromVelocityY();
        }
    } else {
        swingVertically();
    }
    return true;
}
// The amounts are added on odd counts and subtracted on even ones, so two calls in a row cancel
// out. They are signed bytes: 0xFE means -2.
void shake() {
    setSelf8(Cast::kCountdown, self8(Cast::kCountdown) + 1u);
    s16 a = static_cast<s8>(self8(kShakeLayer2)), b = static_cast<s8>(self8(kShakeLayer3));
    if ((self8(Cast::kCountdown) & 1) == 0) {
        a = static_cast<s16>(-a);
        b = static_cast<s16>(-b);
    }
    setWordAt(WorkRamGlobals::kLayer2Y, wordAt(WorkRamGlobals::kLayer2Y) + static_cast<u16>(a));
    setWordAt(WorkRamGlobals::kLayer3Y, wordAt(WorkRamGlobals::kLayer3Y) + static_cast<u16>(b));
}
bool shaker() {
    shake();
    return false;
}
bool dims() {
    if (step() == 0) {
        nextSubState();
        const BoardAddress stills = sceneData(SceneData::kSceneStillAnimationsB);
        castStartAnimation(stills, kDimAnimationB);
    } else if (step() == 2) {
        if (castPhaseReached(Cast::kCuePhase1)) {
            nextSubState();
            // Keeps the brightness nibble alone, because the comparison in step 4 is against a
            // masked colour.
            setSelf16(kTargetBrightness, self16(kTargetBrightness) & 0xF000);
        }
    } else if (step() == 4) {
        const BoardAddress palette =
            castPaletteBuffer() + kPaletteBytes * (self8(Cast::kPaletteNumber) & 0x7F);
        // Colour 0 stands for the whole palette, so its 16 colours should start at one brightness.
        // Adding 0xF000 in 16 bits takes one off the top nibble and leaves the rest: 0xF123
        // reaches a target of 0xC000 in three frames, through 0xE123 and 0xD123.
        if ((read16(palette) & 0xF000) == self16(kTargetBrightness)) {
            nextSubState();
        } else {
            for (u32 c = 0; c < 16; ++c)
                write16(palette + 2 * c, read16(palette + 2 * c) + 0xF000);
        }
    }
    return true;
}
bool playsOnce() {
    if (animationEnded()) {
        setRoutine(4);
        return false;
    }
    castStep();
    return true;
}
bool flies() {
    if (step() == 0) {
        nextSubState();
        setSelf8(Cast::kTargetFlags, 3);
    }
    // A separate if rather than an else, so the first move happens in the same call that sets the
    // flags.
    if (step() == 2) {
        castMove();
        if (targetsReached())
            nextSubState();
    }
    castStep();
    return true;
}
// Bank 0 stops after 28 palettes, which leaves its last four out of the raises and fades.
u32 bankPalettes(u32 bank) {
    return bank == 0 ? kFirstBankPalettes : 32;
}
// Raises one nibble of each colour and stops at 15, so it cannot carry into its neighbour. With a
// raise of 6, a nibble of 4 becomes 10 and one of 12 becomes 15. Routine 4 at the end makes this a
// single change, as a second call would raise the colours again.
void colourRaise(u32 shift) {
    const u32 raise = self8(kColourRaise);
    const BoardAddress buffer = castPaletteBuffer();
    for (u32 bank = 0; bank < 4; ++bank) {
        for (u32 n = 0; n < 16 * bankPalettes(bank); ++n) {
            const BoardAddress word = buffer + kBankBytes * bank + 2 * n;
            const u16 colour = read16(word);
            const u32 nibble = colour >> shift & 0xF;
            const u32 raised = nibble + std::min(raise, 15 - nibble);
            write16(word, static_cast<u16>((colour & ~(0xFu << shift)) | raised << shift));
        }
    }
    setRoutine(4);
}
bool raisesRed() {
    colourRaise(8);
    return false;
}
bool raisesBlue() {
    colourRaise(0);
    return false;
}
// In the cue's frame the limit is taken and the first swing made at once, where floater waits a
// frame.
bool floatsAfterCue() {
    if (step() == 0) {
        castStep();
        if (castPhaseReached(Cast::kCuePhase1)) {
            nextSubState();
            limitFromVelocityY();
            swingVertically();
        }
        return true;
    }
    swingVertically();
    castStep();
    return true;
}
// Each flagged bank steps when its own countdown runs out, so banks can fade at different speeds.
// The object goes to release when the last flag clears.
void bankFade(u16 target, u16 stepWord) {
    const BoardAddress buffer = castPaletteBuffer();
    for (u32 bank = 0; bank < 4; ++bank) {
        if ((self8(kBankFlags) & 1u << bank) == 0)
            continue;
        const u32 countdown = kBankCountdowns + 3 - bank;
        setSelf8(countdown, self8(countdown) - 1u);
        // A period of 2 acts on every second call, and a period of 1 on every call.
        if (static_cast<s8>(self8(countdown)) > 0)
            continue;
        setSelf8(countdown, self8(kBankPeriods + bank));
        const BoardAddress first = buffer + kBankBytes * bank;
        // Tested before the step, since another step at the target would wrap the nibble from 0 to
        // 15 or back. A full fade therefore takes 15 steps plus one due call that clears the flag.
        if ((read16(first) & 0xF000) == target) {
            setSelf8(kBankFlags, self8(kBankFlags) & ~(1u << bank));
            continue;
        }
        for (u32 n = 0; n < 16 * bankPalettes(bank); ++n)
            write16(first + 2 * n, static_cast<u16>(read16(first + 2 * n) + stepWord));
    }
    if (self8(kBankFlags) == 0)
        setRoutine(4);
}
bool fadesOut() {
    // Adding 0xF000 lowers the brightness nibble by one through the 16-bit wrap; the fade in adds
    // 0x1000 to raise it.
    bankFade(0, 0xF000);
    return false;
}
bool fadesIn() {
    bankFade(0xF000, 0x1000);
    return false;
}
// The object's own X measures how far the pan has gone, while the layer receives just the whole
// pixels of the velocity.
bool pansLayerTwo() {
    const BoardAddress block = wramAddress(WorkRamGlobals::kFrameBlock8);
    if (step() == 0) {
        if (castPhaseReached(Cast::kCuePhase1))
            nextSubState();
    } else if (step() == 2) {
        walk();
        write16(block + kBlockSecondX,
                static_cast<u16>(read16(block + kBlockSecondX) + self16(Cast::kVelXWhole)));
        reachTargetX();
        if (self8(Cast::kTargetFlags) == 0)
            nextSubState();
    }
    // Copied in every step, also before the cue and after the pan, so the scroll position follows
    // the second position for as long as the object runs.
    write16(block + kBlockScrollX, read16(block + kBlockSecondX));
    write16(block + kBlockScrollY, read16(block + kBlockSecondY));
    return false;
}
bool emits() {
    setSelf8(Cast::kCountdown, self8(Cast::kCountdown) - 1u);
    if (static_cast<s8>(self8(Cast::kCountdown)) >= 0)
        return false;
    setSelf8(Cast::kCountdown, self8(kEmitterPeriod));
    // Y falls between 0x60 and 0xDF. The random numbers are drawn before an object is requested,
    // so the random sequence moves on even when none is free.
    const u16 y = static_cast<u16>((castRandom() & 0x7F) + 0x60);
    // Picks one of entries 8 to 11, each a pair of signed words; the shift takes a quarter of
    // each.
    const BoardAddress entry = sceneCastData(D::kCircleTable64) + 4 * (8 + (castRandom() & 3));
    const u16 vx = static_cast<u16>(static_cast<s16>(read16(entry)) >> 2);
    const u16 vy = static_cast<u16>(static_cast<s16>(read16(entry + 2)) >> 2);
    const u8 animation = static_cast<u8>((castRandom() & 3) + 0x1C);
    const BoardAddress emitter = gCpu.A6;
    takeEffectObject();
    // Must come before the copies below, which read the emitter through A6.
    gCpu.A6 = emitter;
    if (gCpu.flagResult == 0)
        return false;
    const BoardAddress particle = gCpu.A4;
    writeEffectHeader(particle, kType, kParticle);
    write8(particle + Cast::kRoutine, 0);
    write8(particle + Cast::kSubState, 0);
    write8(particle + Cast::kDisplayPriority, self8(Cast::kDisplayPriority));
    write8(particle + Cast::kPaletteNumber, self8(Cast::kPaletteNumber));
    write16(particle + Cast::kSpriteAttributeOr, self16(Cast::kSpriteAttributeOr));
    write8(particle + Cast::kFirstParameter, animation);
    write32(particle + Cast::kPosX, 0xF0u << 16);
    write32(particle + Cast::kPosY, static_cast<u32>(y) << 16);
    write8(particle + Cast::kPaletteMode, 0xFF);
    // The emitter has already passed this start phase, so the particle need not wait for a later
    // one, and the shared end phase makes both finish together.
    write8(particle + Cast::kStartPhase, self8(Cast::kStartPhase));
    write8(particle + Cast::kEndPhase, self8(Cast::kEndPhase));
    // The unsigned word fills just the fraction, so speeds are below one pixel a frame and not
    // negative. That is why drifts tests the right and lower limits alone.
    write32(particle + Cast::kVelX, vx);
    write32(particle + Cast::kVelY, vy);
    write32(particle + Cast::kAccelX, 0);
    write32(particle + Cast::kAccelY, 0);
    return false;
}
bool drifts() {
    castMove();
    if (selfS16(Cast::kX) >= 0x1A0 || selfS16(Cast::kY) >= 0x110) {
        setRoutine(4);
        return false;
    }
    return true;
}
bool swapsPalettes() {
    if (step() == 0) {
        nextSubState();
        if (optionSet()) {
            const BoardAddress source =
                read32(sceneCastData(D::kScenePaletteBlocks) + 4 * kSwapPaletteBlock) + kSwapPaletteOffset;
            const BoardAddress destination =
                castPaletteBuffer() + kPaletteBytes * ((self8(Cast::kPaletteNumber) + 11u) & 0x7F);
            // The brightness of the two colours in the first long is kept and put on all the new
            // ones, so a swap during a fade does not jump: at level 7, 0x0ABC is stored as 0x7ABC.
            const u32 brightness = read32(destination) & 0xF000F000u;
            // Counts longs of two colours each, over four palettes in a row.
            for (u32 n = 0; n < 4 * kPaletteBytes / 4; ++n)
                write32(destination + 4 * n, read32(source + 4 * n) | brightness);
        }
    }
    return true;
}
// The choice is made in the first run, before the first display, so the sprite does not appear at
// its other position.
bool placedByOption() {
    if (step() == 0) {
        nextSubState();
        if (optionSet()) {
            setSelf16(Cast::kX, self16(Cast::kTargetX));
            setSelf16(Cast::kY, self16(Cast::kTargetY));
        }
    }
    castStep();
    return true;
}
bool onlyWithOption() {
    if (step() == 0) {
        nextSubState();
        // The sprite is still displayed in this call; release follows on the next.
        if (!optionSet())
            setRoutine(4);
    }
    return true;
}
bool glidesDown() {
    switch (step()) {
    case 0:
        waitMovePhase();
        break;
    case 2:
        castMove();
        // Once the sprite is 0x40 pixels past zero, it is placed at its targets with a new
        // velocity, where it waits for the second cue.
        if (selfS16(Cast::kY) <= -0x40) {
            nextSubState();
            setSelf16(Cast::kX, self16(Cast::kTargetX));
            setSelf16(Cast::kY, self16(Cast::kTargetY));
            // Both velocities lose their speed at the same rate: 0x10000 / 0x200 and 0x40000 /
            // 0x800 are each 128 frames.
            setSelf32(Cast::kVelX, 0x00010000u);
            setSelf32(Cast::kAccelX, 0xFFFFFE00u);
            setSelf32(Cast::kVelY, 0x00040000u);
            setSelf32(Cast::kAccelY, 0xFFFFF800u);
        }
        break;
    case 4:
        if (castPhaseReached(Cast::kCuePhase2))
            nextSubState();
        break;
    case 6:
        castMove();
        if (castPhaseReached(Cast::kCuePhase3))
            nextSubState();
        break;
    // After the third cue the acceleration no longer applies, and the sprite keeps the velocity it
    // had then.
    default:
        walk();
        fall();
        break;
    }
    return true;
}

using Run = bool (*)();
// A null start means nothing to set up; run is required.
struct Subtype {
    Routine start;
    Run run;
    bool endTest; // the colour raises change the palettes once, whatever the phase
};
// The position in this table is the subtype number. A new row also needs its entry in both
// kStartRows and kRunRows.
constexpr Subtype kSubtypes[] = {
    {&startA, &playing, true},             // 0
    {&startA, &mover, true},               // 1
    {&startA, &showsAfterCue, true},       // 2
    {&startA, &floater, true},             // 3
    {&startA, &dropsLower, true},          // 4
    {&startA, &waspAfterCue, true},        // 5
    {&startA, &layerThreeCreep, true},     // 6
    {&startA, &wrapsAround, true},         // 7
    {&startA, &layerTwoJumps, true},       // 8
    {&startA, &drifts, true},              // 9
    {&startA, &speedsUp, true},            // 10
    {&startA, &paletteAtCues, true},       // 11
    {&startA, &turnsAndFloats, true},      // 12
    {&startA, &flyToTargets, true},        // 13
    {&startA, &sinksAfterCue, true},       // 14
    {&startB, &brakesNearTarget, true},    // 15
    {&startA, &glidesDown, true},          // 16
    {&startA, &goesAtCue, true},           // 17
    {&startA, &walksThenFloats, true},     // 18
    {&startShake, &shaker, true},          // 19
    {&startA, &dims, true},                // 20
    {&startB, &playsOnce, true},           // 21
    {&startB, &flies, true},               // 22
    {nullptr, &raisesRed, false},          // 23
    {&startA, &floatsAfterCue, true},      // 24
    {&startBankFade, &fadesOut, true},     // 25
    {&startBankFade, &fadesIn, true},      // 26
    {&startFixedA, &playing, true},        // 27
    {&startFixedB, &playing, true},        // 28
    {&startPan, &pansLayerTwo, true},      // 29
    {&startEmitter, &emits, true},         // 30
    {&startA, &swapsPalettes, true},       // 31
    {&startA, &placedByOption, true},      // 32
    {&startD, &onlyWithOption, true},      // 33
    {&startStillA, &onlyWithOption, true}, // 34
    {nullptr, &raisesBlue, false},         // 35
};
constexpr u32 kSubtypeCount = sizeof kSubtypes / sizeof kSubtypes[0];

// Turns a table row into a plain function of its own, as the routine tables hold functions without
// arguments.
template <u32 n> void startRow() {
    if (kSubtypes[n].start != nullptr)
        kSubtypes[n].start();
}
template <u32 n> void runRow() {
    // The end is tested before the run, so an object that is over changes no layer or palette and
    // is not displayed.
    if (kSubtypes[n].endTest && castEndReached())
        return;
    if (kSubtypes[n].run())
        displayEffect();
}
constexpr Routine kStartRows[] = {
    &startRow<0>,  &startRow<1>,  &startRow<2>,  &startRow<3>,  &startRow<4>,  &startRow<5>,
    &startRow<6>,  &startRow<7>,  &startRow<8>,  &startRow<9>,  &startRow<10>, &startRow<11>,
    &startRow<12>, &startRow<13>, &startRow<14>, &startRow<15>, &startRow<16>, &startRow<17>,
    &startRow<18>, &startRow<19>, &startRow<20>, &startRow<21>, &startRow<22>, &startRow<23>,
    &startRow<24>, &startRow<25>, &startRow<26>, &startRow<27>, &startRow<28>, &startRow<29>,
    &startRow<30>, &startRow<31>, &startRow<32>, &startRow<33>, &startRow<34>, &startRow<35>};
constexpr RoutineTable kStartTable{kStartRows, "effect type 73 starts"};
constexpr Routine kRunRows[] = {&runRow<0>,  &runRow<1>,  &runRow<2>,  &runRow<3>,  &runRow<4>,  &runRow<5>,
                                &runRow<6>,  &runRow<7>,  &runRow<8>,  &runRow<9>,  &runRow<10>, &runRow<11>,
                                &runRow<12>, &runRow<13>, &runRow<14>, &runRow<15>, &runRow<16>, &runRow<17>,
                                &runRow<18>, &runRow<19>, &runRow<20>, &runRow<21>, &runRow<22>, &runRow<23>,
                                &runRow<24>, &runRow<25>, &runRow<26>, &runRow<27>, &runRow<28>, &runRow<29>,
                                &runRow<30>, &runRow<31>, &runRow<32>, &runRow<33>, &runRow<34>, &runRow<35>};
constexpr RoutineTable kRunTable{kRunRows, "effect type 73 subtypes"};
// Checks the start list; kRunRows has to be kept at the same length by hand.
static_assert(sizeof kStartRows / sizeof kStartRows[0] == kSubtypeCount);

// Does nothing until the start phase. The velocities are loaded before the subtype's start and
// run, because runs such as floater take their swing limit from them.
void start() {
    if (!castStartReached())
        return;
    setSelf16(Cast::kRowIndex, 0);
    setSelf8(Cast::kCoordinateFrame, 0);
    loadRecordVelocities();
    const u32 index = 2 * self8(Cast::kObjectSubtype);
    kStartTable.jump(index);
    // The first run follows in the same frame, unless the start has already moved the object to
    // another routine, as startEmitter can.
    if (self8(Cast::kRoutine) == 2)
        kRunTable.jump(index);
}
void run() {
    kRunTable.jump(2 * self8(Cast::kObjectSubtype));
}

// Routines count in twos: 0 starts, 2 runs, 4 and 6 release.
constexpr Routine kStateRows[] = {&start, &run, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kStateTable{kStateRows, "effect type 73 states"};

} // namespace
} // namespace scene_sprites

void runEffectType73() {
    scene_sprites::kStateTable.jump(self8(EffectField::kRoutine));
}

} // namespace board
