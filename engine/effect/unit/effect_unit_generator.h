#pragma once

// The particle manager whose particles are whole effects. The kind itself comes with the other
// generator kinds; what the effect unit relies on is here: a linked child keeps one record laid
// out like one of the generator's particles (its follow record) and has the generator set it up
// and step it, taking its own place from the record each frame.

#include "engine/effect/particle/particle_manager.h"

struct ParticleRecord;
class uEffect;

class cEffectUnitGenerator : public cParticleManager {
public:
    cEffectUnitGenerator* asUnitGenerator() override { return this; }

    // The record's spawn parameters, drawn from `child`'s own random counter.
    virtual void setupFollowRecord(ParticleRecord& record, void* vertexBlock, f32 spawnValue,
                                   uEffect& child) = 0;
    // One step of the record; a record whose particle ended sets bit 0 of its frame flags.
    virtual void stepFollowRecord(ParticleRecord& record, void* vertexBlock) = 0;
};
