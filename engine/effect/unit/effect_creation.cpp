// The effect units' type records and the creation of a new effect unit by class.

#include "engine/effect/unit/effect_unit.h"

// Registered by the effect library with its class-table groups.
DV_DEFINE_ABSTRACT_CLASS(uBaseEffect)
DV_DEFINE_CLASS(uEffect)

uEffect* uEffect::createChildUnit() {
    // The class's new takes the memory from its allocator, 16-byte aligned, and gives null (no
    // construction) when there is none.
    return new uEffect();
}
