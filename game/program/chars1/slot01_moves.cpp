#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/services/sound_requests.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

using F = PlayerField;

namespace {

constexpr u32 kC1LandingAnimation = 17;
constexpr u32 kC1FollowUpEndAnimation = 8;
constexpr s32 kC1FollowUpStep = 24; // pixels forward as the follow-up ends

s16 c1HeightOverFloor() {
    return static_cast<s16>(static_cast<s16>(self16(F::kY)) - static_cast<s16>(self16(F::kFloorY)));
}

} // namespace

void c1CounterFollowUp() {
    if (self8(F::kFrameCue) != 0) {
        setSelf8(F::kFrameCue, 0);
        const BoardAddress player = gCpu.A6;
        spawnEffect5ForCharacter();
        gCpu.A6 = player;
    }
    if (!animationEnded())
        return stepPlayerAnimation();
    advancePhase();
    const u32 step = static_cast<u32>(kC1FollowUpStep) << 16;
    setSelf32(F::kPosX, self32(F::kPosX) + (self8(F::kFacing) != 0 ? step : 0u - step));
    gCpu.D0 = kC1FollowUpEndAnimation;
    startPlayerAnimationSet1();
}

void clearCommandStepStatesB() {
    for (u32 off = 0; off < 0x40; off += 4) {
        // Command 29's step state (+0x1B0) survives the activation.
        if (off == 0x30 || off == 0x34)
            continue;
        setSelf32(F::kCommandStates + off, 0);
    }
    for (u32 off = 0; off < 0x10; off += 4)
        setSelf32(F::kCommandStatesB + off, 0);
}

// Slot 1's steps that slots 2 and 12 run as well.

void fallAndLand() {
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    setSelf32(F::kVelY, self32(F::kVelY) + self32(F::kAccelY));
    if (c1HeightOverFloor() <= 0) {
        advancePhase();
        setSelf8(F::kAirborne, 0);
        setSelf16(F::kY, self16(F::kFloorY));
        setSelf8(F::kCounterHittable, 0);
        requestVoice230();
        return stepPlayerAnimation();
    }
    // In the air the animation holds on a cued frame until the landing.
    if (self8(F::kFrameCue) == 0)
        stepPlayerAnimation();
}

void rollStep() {
    if (animationEnded()) {
        setOpponentGrabProtection();
        return enterPlayerState04();
    }
    if (self8(F::kFrameCue) == 0)
        setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    stepPlayerAnimation();
}

void airMoveFallStep() {
    stepPlayerAnimation();
}

void c1LandFromAir() {
    advancePhase();
    // Only a player still flagged airborne lands with the voice.
    if (self8(F::kAirborne) != 0)
        requestVoice230();
    setSelf8(F::kAirborne, 0);
    setSelf16(F::kY, self16(F::kFloorY));
    setSelf16(F::kPosY, 0);
    setSelf8(F::kCounterHittable, 0);
    gCpu.D0 = kC1LandingAnimation;
    startPlayerAnimationSet0();
}

} // namespace board
