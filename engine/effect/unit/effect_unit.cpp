#include "engine/effect/unit/effect_unit.h"

#include "engine/core/memory/allocator.h"

uEffect::uEffect() = default;

uEffect::~uEffect() = default;

void uEffect::startSound(cParticleManager* manager) {
    (void)manager;
}

void uEffect::stopSound(cParticleManager* manager) {
    (void)manager;
}

DvAllocator* uEffect::classAllocator() {
    // The table's record of the class, found by name: the unit itself registers none yet.
    const DvDTI* record = DvDTI::findByName("uEffect", &DvObject::sDTI);
    return getClassAllocator(record != nullptr ? record : &uCoord::sDTI);
}
