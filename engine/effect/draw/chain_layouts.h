#pragma once

// The shapes a particle's chains take when the particle is born or restarted: a node chain laid
// along one direction (or bent from one to a second) and settled by solver steps; a strip chain
// re-laid straight between its ends; and the jagged strip chain of fixed random node offsets.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/effect_data_view.h"

struct NodeGrid;

// The jitter state of a strip particle, part of its kind data.
struct StripJitterParams {
    static constexpr u8 kNewOffsets = 1u << 0; // draw new offsets at the next step

    u8 mFlags = 0;
    u8 mReserved[3] = {};
    u32 mRandomCounter = 0; // the particle's own index into the float random table
    f32 mAmplitudeScale[3] = {1.0f, 1.0f, 1.0f};
    Vector4 mAmplitude[2]; // previous and current half
};

// Lays the half's m positions from the origin along `direction` at spacing x, zeroes the velocities
// and runs the layout block's settle steps (u16 at +2; the generator force joins them when bit 4 of
// +0 is set) under the force direction x gravity.
void layoutChain(NodeChain& chain, const EffectDataView& layoutBlock, u32 half, f32 x,
                 const Vector3& direction, const Vector4& generatorForce);
// As layoutChain, the chain turning from the first direction to the second; sets NodeChain::kBent.
void layoutChainBent(NodeChain& chain, const EffectDataView& layoutBlock, u32 half, f32 x,
                     const Vector3& first, const Vector3& second, const Vector4& generatorForce);

// Every strand of the grid laid as layoutChain lays a rope (each from its own anchor, in the
// solver's stepped half), then the settle steps as grid iterations: NodeGrid::stepFlutter, then
// every row's step (the forced rows with layout block bit 4), the row index passed for the sag.
void layoutGrid(NodeGrid& grid, const EffectDataView& layoutBlock, f32 x, const Vector3& direction,
                const Vector4& generatorForce);
// As layoutGrid with the strands bent as layoutChainBent bends a rope; sets NodeChain::kBent.
void layoutGridBent(NodeGrid& grid, const EffectDataView& layoutBlock, f32 x, const Vector3& first,
                    const Vector3& second, const Vector4& generatorForce);

// Re-lays the strip chain straight between its anchored end(s) and sets its offset vectors.
void resetChain(ChainDescriptor& chain, const StripChainParams& params, const Vector4& start,
                const Vector4& end, f32 lengthScale, u32 half, f32 fraction);
// resetChain, then the parameters' relax count of relax steps at fraction 1.
void resetAndRelaxChain(ChainDescriptor& chain, const StripChainParams& params, const Vector4& start,
                        const Vector4& end, f32 lengthScale, u32 half, f32 fraction);
void resetAndRelaxChainScaled(ChainDescriptor& chain, const StripChainParams& params, const Vector4& start,
                              const Vector4& end, f32 lengthScale, u32 half, f32 fraction,
                              const Vector4& force);

// The curve step, then the inner nodes moved by their offsets, drawn anew (from the particle's
// random counter) when the jitter flags ask for it. Reads strip block +82 (bit 8 ease the offsets
// along the chain, bit 9 limit them to the mean segment) and the ease values at +96 and +100.
void stepJitterChain(ChainDescriptor& chain, const EffectDataView& stripBlock, const StripChainParams& params,
                     StripJitterParams& jitter, const Vector4& start, const Vector4& end, f32 lengthScale,
                     u32 half, f32 fraction);
