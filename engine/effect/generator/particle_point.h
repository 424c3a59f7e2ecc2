#pragma once

// The point kind's routines other kinds call on their particles. Only the direction-object pass
// exists so far; the point kind itself builds on this class when it arrives.

#include "engine/core/math/math_types.h"

class cParticleGenerator;
struct ParticleRecord;

class cParticleGeneratorPoint {
public:
    // The matrix a kind gives one of its particles; rows 0-2 are read. Returns out.
    using ParticleMatrixFn = Matrix44& (*)(const cParticleGenerator& generator,
                                           const ParticleRecord& particle, Matrix44& out);

    // Each live particle's direction object (the 48-byte extra point block: the local direction,
    // then the two world halves) gets its current world half := the local direction through rows
    // 0-2 of `matrixOf`'s matrix, w 0. Nothing without direction objects; a block outside the
    // pool buffer is passed over.
    static void transformPoints(cParticleGenerator& generator, ParticleMatrixFn matrixOf);
};
