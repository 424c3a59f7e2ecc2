/*
 * Gives EqTransition its bodies; the constructor runs resetValues(), which like update() does
 * nothing.
 */
#include "engine/sound/eq_transition.h"

namespace nSoundEffects {

EqTransition::EqTransition() {
    resetValues();
}
EqTransition::~EqTransition() = default;
void EqTransition::resetValues() {}
void EqTransition::update(const rSoundEQ*, NativeEffectSettingsAccess&, f32) {}

} // namespace nSoundEffects
