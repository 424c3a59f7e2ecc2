/*
 * Turns the local directions of active particles into world space by walking the generator's
 * active list, finding a particle's block in the pool buffer by its index and writing the half
 * that currentHalf selects.
 */
#include "engine/effect/generator/particle_point.h"

#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/billboard_axes.h"

void cParticleGeneratorPoint::transformPoints(cParticleGenerator& gen, ParticleMatrixFn matrixOf) {
    if (gen.mExtraPointSize < sizeof(ParticleDirection) || gen.mpBuffer == nullptr || matrixOf == nullptr)
        return;
    for (ParticleRecord* p = gen.mpActiveHead; p != nullptr; p = p->mpNext) {
        // Widened to 64 bits before multiplying, so a large index cannot wrap and slip under the
        // size test.
        const u64 at = u64{gen.mExtraPointOffset} + u64{p->mIndex} * gen.mExtraPointSize;
        if (at + sizeof(ParticleDirection) > gen.mBufferSize)
            continue;
        auto& direction = *reinterpret_cast<ParticleDirection*>(static_cast<u8*>(gen.mpBuffer) + at);
        Matrix44 m;
        matrixOf(gen, *p, m);
        const Vector4& d = direction.mLocal;
        direction.mWorld[p->currentHalf()] = {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                                              d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                                              d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], 0.0f};
    }
}
