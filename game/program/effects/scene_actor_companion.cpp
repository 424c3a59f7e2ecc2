// Type 76, a companion of a scene actor: a second sprite where its host stands, showing the first
// frame of the animation its host's published pose names. It never steps its animation.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_cast_local.h"

#include <algorithm>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_actor_companion {
namespace {

using D = SceneCastData;

constexpr u32 kShownAnimation = Cast::kAttachmentTable; // word: the animation shown; 0 none yet
constexpr u8 kCompanionAttributeSlot = 0x1C;

void run() {
    if (castEndReached())
        return;
    const BoardAddress pose = wramAddress(WorkRamGlobals::kScenePoseRecord);
    const u16 number = read16(pose);
    if (number == 0 || number >= kPosePairCount) {
        setSelf16(kShownAnimation, 0); // no pose (or none the table has): hidden
        return;
    }
    const u32 column = self8(Cast::kObjectSubtype) & 1;
    const u16 animation = read16(sceneCastData(D::kPosePairTable) + 4 * number + 2 * column);
    setSelf16(Cast::kX, read16(pose + 2));
    setSelf16(Cast::kY, read16(pose + 4));
    setSelf8(Cast::kFacing, read8(pose + 6));
    if (animation != self16(kShownAnimation)) {
        setSelf16(kShownAnimation, animation);
        castStartAnimation(sceneCastData(column == 0 ? D::kCompanionAnimationsA : D::kCompanionAnimationsB),
                           std::min<u32>(animation, kSceneCompanionAnimationCount - 1));
    }
    displayEffect();
}

void start() {
    if (!castStartReached())
        return;
    setSelf8(Cast::kCoordinateFrame, 0);
    setSelf16(kShownAnimation, 0);
    setSelf16(Cast::kSpriteAttributeOr2, guestSpriteAttribute(kCompanionAttributeSlot));
    run();
}

constexpr Routine kStateRows[] = {&start, &run, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kStateTable{kStateRows, "effect type 76 states"};

} // namespace
} // namespace scene_actor_companion

void runEffectType76() {
    scene_actor_companion::kStateTable.jump(self8(EffectField::kRoutine));
}

} // namespace board
