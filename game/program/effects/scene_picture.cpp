// Type 74, a still picture of a scene: one frame of the scene pictures, its four palettes loaded
// when it appears, optionally slid along x to a target. Its phase tests read only the phase's low
// byte, and only its resting stage can end it.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_cast_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/services_data.h"

#include <algorithm>

namespace board {

using namespace effects;

void loadPicturePalettes() {
    const BoardAddress sets = sceneCastData(SceneCastData::kPicturePaletteSets);
    const BoardAddress set = sets + read16(sets + 2 * (gCpu.D0 & 0xFF));
    const u32 block = ((gCpu.D1 & 0xFFFF) + 1) * 2 + (gCpu.D2 & 1);
    const BoardAddress source = set + block * 0x80;
    const BoardAddress destination = castPaletteBuffer() + kPaletteBytes * (gCpu.D3 & 0x1F);
    const u32 brightness = read32(destination) & 0xF000F000u;
    for (u32 n = 0; n < 4 * kPaletteBytes / 4; ++n)
        write32(destination + 4 * n, read32(source + 4 * n) | brightness);
}

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_picture {
namespace {

constexpr u32 kPicture = Cast::kFirstParameter; // the frame of the picture animation and palette set
constexpr u32 kAppearPhase = Cast::kStartPhase; // 0: at once
constexpr u32 kEndPhase = Cast::kEndPhase;      // 0: never
constexpr u32 kPictureAnimationBase = 2;        // the animation is this plus the option byte
constexpr u32 kLastPictureAnimation = 3;

u8 phaseLowByte() {
    return static_cast<u8>(wordAt(WorkRamGlobals::kScenePhase));
}

void slide() {
    const s16 speed = selfS16(Cast::kVelXWhole);
    setSelf32(Cast::kPosX, self32(Cast::kPosX) + static_cast<u32>(static_cast<s32>(speed) * 256));
    const s16 x = selfS16(Cast::kX), target = selfS16(Cast::kTargetX);
    if (speed < 0 ? x <= target : x >= target) {
        setSelf16(Cast::kX, static_cast<u16>(target));
        nextSubState();
    }
}

void hidden() {
    if (self8(kAppearPhase) != 0 && phaseLowByte() < self8(kAppearPhase))
        return;
    setSelf8(Cast::kSubState, 2);
    const BoardAddress object = gCpu.A6;
    gCpu.D0 = self8(kPicture);
    gCpu.D1 = 0;
    gCpu.D2 = 0;
    gCpu.D3 = self8(Cast::kPaletteNumber);
    loadPicturePalettes();
    gCpu.A6 = object;
    slide();
    displayEffect();
}
void sliding() {
    slide();
    displayEffect();
}
void resting() {
    if (self8(kEndPhase) != 0 && phaseLowByte() >= self8(kEndPhase))
        setRoutine(4);
    displayEffect();
}

void start() {
    setRoutine(2);
    const u32 animation =
        std::min<u32>(kPictureAnimationBase + byteAt(WorkRamGlobals::kSystemOption), kLastPictureAnimation);
    const BoardAddress animations = sceneCastData(SceneCastData::kScenePictureAnimations);
    const u32 picture = std::min<u32>(self8(kPicture), kScenePictureCount - 1);
    castStartFrame(animations + read16(animations + 2 * animation) + AnimationFrame::kSize * picture);
}

constexpr Routine kStageRows[] = {&hidden, &sliding, &resting};
constexpr RoutineTable kStageTable{kStageRows, "effect type 74 stages"};

void run() {
    kStageTable.jump(self8(Cast::kSubState));
}

constexpr Routine kStateRows[] = {&start, &run, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kStateTable{kStateRows, "effect type 74 states"};

} // namespace
} // namespace scene_picture

void runEffectType74() {
    scene_picture::kStateTable.jump(self8(EffectField::kRoutine));
}

} // namespace board
