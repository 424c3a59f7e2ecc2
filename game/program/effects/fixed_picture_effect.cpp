#include "game/program/base/routine_table.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {

using E = EffectField;

constexpr u16 kPictureX = 312;
constexpr u16 kPictureY = 96;

// Placed once in the middle of the screen and shown as it stands: neither the effect stop nor a
// freeze touches it, only the family's reset ends it.
void startFixedPicture() {
    advanceRoutine();
    setSelf8(E::kDisplayPriority, 0);
    setSelf16(E::kSpriteAttributeOr, 0xE000);
    setSelf16(E::kSpriteAttributeOr2, 0x2000);
    setSelf16(E::kX, kPictureX);
    setSelf16(E::kY, kPictureY);
    setSelf32(E::kFramePointer, propEffectsData(PropEffectsData::kEffect118Frame));
    displayEffect();
}

constexpr Routine kFixedPictureRows[] = {&startFixedPicture, &showEffectUnchanged, &releaseEffectObject,
                                         &releaseEffectObject};
constexpr RoutineTable kFixedPictureTable{kFixedPictureRows, "effect type 118"};

} // namespace

void runEffectType118() {
    kFixedPictureTable.jump(self8(E::kRoutine));
}

void runEffectType120() {
    releaseEffectObject();
}

} // namespace board
