#pragma once

// Local to the generator's passes. The active list visits the pool in the order particles were
// born, which after a few lives is no order in memory: every record, vertex block and life record
// of a large pool is a cache miss. A pass asks for the next particle's block and the record after
// it while it steps the current one, so the misses overlap the work. Only hints: nothing is read
// that the pass would not read anyway, and no result depends on them.

#include "engine/effect/generator/particle_generator.h"

enum class ParticleAhead : u8 { VertexBlock, LifeRecord };

// `step(particle, vertexBlock)` for walkParticles, asking for what the next particle's step reads
// first. The hints are written in the wrapper itself: a helper holding nothing but hints would count
// as free of effects, and the compiler would drop its calls.
template <class Step>
auto prefetchingStep(const cParticleGenerator& generator, ParticleAhead ahead, Step step) {
    return [&generator, ahead, step](ParticleRecord& p, u8* vb) {
        if (const ParticleRecord* next = p.mpNext) {
            if (const ParticleRecord* after = next->mpNext) {
                __builtin_prefetch(after);
                __builtin_prefetch(reinterpret_cast<const u8*>(after) + 64);
            }
            const u8* base = static_cast<const u8*>(generator.mpBuffer);
            const bool vertex = ahead == ParticleAhead::VertexBlock;
            const u32 size = vertex ? generator.mVertexBlockSize : generator.mLifeRecordSize;
            const u64 at = u64{vertex ? generator.mVertexOffset : generator.mLifeRecordOffset} +
                           u64{next->mIndex} * size;
            // Never an address past the pool, though a hint would not fault.
            if (base != nullptr && size != 0 && at + size <= generator.mBufferSize) {
                __builtin_prefetch(base + at);
                __builtin_prefetch(base + at + size - 1);
            }
        }
        return step(p, vb);
    };
}
