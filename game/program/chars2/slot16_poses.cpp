#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot16_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

// The file's own steps: the round-won pose and the round intro, run by the action byte +6.
namespace board::slot16::poses {

namespace {

// The bytes the pose and intro effects are given; each type reads them as its own.
struct PoseEffectField : EffectField {
    static constexpr u32 kTypeByte31 = 0x31;      // byte
    static constexpr u32 kOffsetX = kRememberedX; // word
    static constexpr u32 kOffsetY = 0x46;         // word
};
using E = PoseEffectField;

constexpr u8 kS16PoseEffectType = 61, kS16IntroEffectType = 45;
constexpr u8 kS16PoseAgainstSlot = 25, kS16SlideAgainstSlot = 26;
constexpr u8 kS16PoseTime = 60;
constexpr u8 kS16IntroEffects = 6;
constexpr u16 kS16SlideDistance = 192;

u8 opponentSlot() {
    return read8(selfOpponent() + S16::kCharacterSlot);
}

// An effect taken from the pool with its header (active 1, type, subtype); 0 when none is free.
BoardAddress takeEffect(u8 type, u8 subtype) {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return 0;
    const BoardAddress e = gCpu.A4;
    write8(e + E::kActive, 1);
    write8(e + E::kOnScreen, 0);
    write8(e + E::kObjectType, type);
    write8(e + E::kObjectSubtype, subtype);
    write16(e + E::kOwner, wordFromAddress(player));
    return e;
}
bool poseEffect(u8 subtype, u8 byte31, s16 x, s16 y) {
    const BoardAddress e = takeEffect(kS16PoseEffectType, subtype);
    if (e == 0)
        return false;
    write8(e + E::kTypeByte31, byte31);
    write16(e + E::kOffsetX, static_cast<u16>(x));
    write16(e + E::kOffsetY, static_cast<u16>(y));
    return true;
}

// --- the round-won pose ---

void poseChoice() {
    advancePosePhase();
    setSelf8(S16::kScriptTimer, kS16PoseTime);
    s32 pose = static_cast<s32>(self8(S16::kPoseNumber)) - 2;
    if (pose < 0) {
        run(&nextRandom);
        pose = 2 * chars2::sectionByte(D16::kPoseChoice, 16, gCpu.D0 & 15u, "slot 16 pose choice");
    }
    if (opponentSlot() == kS16PoseAgainstSlot)
        pose = 0;
    setSelf8(S16::kPoseNumber, static_cast<u8>(pose));
    animationSet0(chars2::sectionByte(D16::kPoseAnimations, 6, static_cast<u32>(pose) / 2u, "slot 16 poses"));
}
void tickAndStep() {
    run(&tickTimer3BAndAnimate);
    step();
}
// The effect poses (8 and 10): on event 1 up to three effects, the chain stopping at the first
// not free; on event 2 one more.
void effectPose() {
    const u8 event = self8(S16::kFrameWord);
    if (event == 1) {
        setSelf8(S16::kFrameWord, 0);
        setSelf8(S16::kPaletteEffect, 80);
        const u8 first = self8(S16::kPoseNumber) == 8 ? 2 : 6;
        if (poseEffect(0, 15, -120, 94) && poseEffect(first, 25, -128, 224))
            poseEffect(static_cast<u8>(first + 2), 25, -128, 224);
    } else if (event == 2) {
        setSelf8(S16::kFrameWord, 0);
        poseEffect(10, 16, -16, 96);
    }
    tickAndStep();
}
void poseRun() {
    const u32 index = checkedTableIndex(self8(S16::kPoseNumber) / 2u, 6, "slot 16 pose run");
    if (index >= 4)
        return effectPose();
    tickAndStep();
}
constexpr Routine kS16WinPoseRows[] = {&startPoseFacingOpponent, &advanceActionUnlessFrozen, &poseChoice,
                                       &poseRun};
constexpr RoutineTable kS16WinPoseTable{kS16WinPoseRows, "slot 16 win pose steps"};

// --- the round intro ---

void toNeutralAtEnd() {
    if (animationEnded())
        setSelf32(S16::kRoutine, 0x00000002);
    step();
}
void introStart() {
    if (opponentSlot() != kS16SlideAgainstSlot) {
        advancePosePhase();
        return animationSet0(34);
    }
    setSelf8(S16::kAction, 4);
    if (read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) >= kS16IntroEffects) {
        for (u8 n = 0; n < kS16IntroEffects; ++n)
            if (const BoardAddress e = takeEffect(kS16IntroEffectType, n < 3 ? 0 : 1))
                write8(e + E::kSpawnParameter, n);
    }
    setSelf32(S16::kSavedX, self32(S16::kPosX));
    // Off the player's own side, then in at 7 pixels a frame.
    const bool right = self8(S16::kSideIndex) != 0;
    setSelf16(S16::kX, static_cast<u16>(self16(S16::kX) + (right ? kS16SlideDistance : -kS16SlideDistance)));
    setSelf32(S16::kVelX, right ? 0xFFF90000 : 0x00070000);
    animationSet1(33);
}
void slide() {
    setSelf32(S16::kPosX, self32(S16::kPosX) + self32(S16::kVelX));
    run(&getObjectFrameBlock);
    const u16 offset = static_cast<u16>(self16(S16::kX) - (read16(gCpu.A3 + ScrollLayerField::kShownX) + 96));
    if (offset > kS16SlideDistance)
        return step();
    advancePosePhase();
    setSelf32(S16::kPosX, self32(S16::kSavedX));
    animationSet0(35);
}
void settle() {
    if (animationEnded()) {
        advancePosePhase();
        animationSet0(48);
    }
    step();
}
constexpr Routine kS16IntroRows[] = {&introStart, &toNeutralAtEnd, &slide, &settle, &toNeutralAtEnd};
constexpr RoutineTable kS16IntroTable{kS16IntroRows, "slot 16 intro steps"};

} // namespace

} // namespace board::slot16::poses

namespace board {

void slot16WinPose() {
    using namespace slot16;
    slot16::poses::kS16WinPoseTable.jump(self8(S16::kAction));
}

void slot16RoundIntro() {
    using namespace slot16;
    slot16::poses::kS16IntroTable.jump(self8(S16::kAction));
}

} // namespace board
