// Type 78, a picture panel of a scene: one frame of the scene pictures, which from its slide phase
// on slides along x to its target and rests there until its end phase.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_cast_local.h"
#include "game/program/services/animation_steps.h"

#include <algorithm>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_picture_panel {
namespace {

constexpr u32 kPicture = Cast::kFirstParameter;
constexpr u32 kSlidePhase = Cast::kCuePhase1;
constexpr u32 kPanelAnimation = 14; // the pictures as consecutive frames

s32 recordSpeed(u32 word) {
    return static_cast<s32>(selfS16(word)) * 256;
}

void runStep() {
    if (castPhaseReached(Cast::kEndPhase)) {
        setRoutine(4);
        return;
    }
    switch (self8(Cast::kSubState)) {
    case 0:
        if (!castPhaseReached(kSlidePhase))
            return;
        nextSubState();
        setSelf32(Cast::kVelX, static_cast<u32>(recordSpeed(Cast::kVelXWhole)));
        setSelf32(Cast::kAccelX, static_cast<u32>(recordSpeed(Cast::kAccelXWhole)));
        setSelf32(Cast::kVelY, 0);
        setSelf32(Cast::kAccelY, 0);
        setSelf8(Cast::kTargetFlags, 1);
        return;
    case 2:
        castMove();
        reachTargetX();
        if (self8(Cast::kTargetFlags) == 0)
            nextSubState();
        return;
    default:
        return;
    }
}

void run() {
    runStep();
    displayEffect();
}

void start() {
    if (!castStartReached())
        return;
    setSelf8(Cast::kFacing, 0);
    setSelf16(Cast::kRowIndex, 0);
    setSelf8(Cast::kCoordinateFrame, 0);
    setSelf16(Cast::kSpriteAttributeOr2, 0x2000);
    castStartAnimation(sceneCastData(SceneCastData::kScenePictureAnimations), kPanelAnimation);
    const u32 picture = std::min<u32>(self8(kPicture), kScenePictureCount - 1);
    setSelf32(Cast::kFramePointer, self32(Cast::kFramePointer) + AnimationFrame::kSize * picture);
    run();
}

constexpr Routine kStateRows[] = {&start, &run, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kStateTable{kStateRows, "effect type 78 states"};

} // namespace
} // namespace scene_picture_panel

void runEffectType78() {
    scene_picture_panel::kStateTable.jump(self8(EffectField::kRoutine));
}

} // namespace board
