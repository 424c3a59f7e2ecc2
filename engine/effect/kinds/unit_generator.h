#pragma once

// The unit generator: the one manager of an effect whose list runs in unit-generator mode. It
// emits like any generator, but each particle it emits becomes a child effect that plays the same
// list element by element. The child keeps its own record, laid out like one of the generator's
// particles (its follow record), and has the generator set it up and step it with the generator's
// motion rules, taking its own place from the record each frame. The generator draws nothing and
// keeps no pool; it lives while it emits or a child it made counted itself in the frame.

#include "engine/effect/generator/particle_generator.h"

class uEffect;

class cEffectUnitGenerator : public cParticleGenerator {
    DV_DECLARE_CLASS(cEffectUnitGenerator)
public:
    // The kind bits' sort mode: no life record.
    static constexpr u32 kSortModeNone = 9;

    cEffectUnitGenerator* asUnitGenerator() override { return this; }

    // The list's extra element info (index mListNum), its unit-generator block as the common block
    // and its unit-move block as the draw block; the emission type is the list's unit-generator
    // type, the vertex and update types its move type. False without a usable extra element info.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    // No pool: nothing is kept.
    bool setBuffer(void*) override { return true; }
    u32 getCapacity() override { return 0; }
    // Finishing stops at once (and tells the children) only with common flag 0 and an immediate
    // stop; common flag 1 waits to emit again after a normal stop.
    void stop(bool immediate) override;
    // This frame's children, created on the line after the owner's. False once emission ended and
    // no child counted itself with the owner this frame.
    bool update() override;
    void postUpdate() override {}
    void animate() override {}
    void draw(cDraw*, u32, void*) override {}

    // A linked child's record at its start, drawn from the child's own random counter: placed as
    // the generator places a particle born at fraction `spawnValue` of its frame, its motion block
    // started. A record that cannot be placed is marked ended (frame flag bit 0).
    virtual void setupFollowRecord(ParticleRecord& record, void* vertexBlock, f32 spawnValue, uEffect& child);
    // One step of the record by the generator's update routine; a record whose particle ended
    // gets frame flag bit 0.
    virtual void stepFollowRecord(ParticleRecord& record, void* vertexBlock);

    // The child made for the `index`-th of the frame's `count` particles: added after the owner,
    // given the owner's settings, placed and started as a linked child. Null when none could be
    // made or the unit manager refused it (then it is gone).
    uEffect* spawnChild(u32 index, u32 count);
    // The placement relation of the children (draw bits 12-15; 6: by rotation, no axis).
    u32 relationType() const { return (mDrawBits >> 12) & 0xFu; }

private:
    // A child's vertex block, or null for a move type that has none (the child keeps no bytes
    // for it after its record).
    u8* motionBlock(void* vertexBlock) const;
};
