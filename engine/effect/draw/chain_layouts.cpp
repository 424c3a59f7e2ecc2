/*
 * Gives chains of nodes a starting shape and brings them to rest before they are drawn. The layout
 * functions place the nodes of a NodeChain or of each strand of a NodeGrid from the origin,
 * straight or bent between two directions, then run as many simulation steps as the layout block
 * asks for. The reset functions lay a ChainDescriptor between its anchors and relax it, and
 * stepJitterChain shapes one as a curve and shifts its inner nodes by random offsets. In the
 * descriptors the velocity array holds these offsets, so they last from one call to the next.
 */
#include "engine/effect/draw/chain_layouts.h"

#include "engine/core/math/curve_types.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/node_grid.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/particle/effect_random_table.h"

#include <cmath>

namespace {

constexpr u8 kLayoutWithGeneratorForce = 1u << 4;
constexpr u16 kJitterEase = 1u << 8;
constexpr u16 kJitterLimit = 1u << 9;

Vector4 layoutV4(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}
Vector3 layoutV3(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// Blends between the two halves of a double-buffered value: c = 0 gives the other half, c = 1 the
// one half names. With the pair {2, 6}, half 1 and c 0.25 the scalar form gives 2 + 4 * 0.25 = 3;
// with half 0 it gives 5.
Vector4 layoutLerp(const Vector4 pair[2], u32 half, f32 c) {
    const Vector4& cur = pair[half & 1u];
    const Vector4& other = pair[(half & 1u) ^ 1u];
    return {other.x + (cur.x - other.x) * c, other.y + (cur.y - other.y) * c, other.z + (cur.z - other.z) * c,
            0.0f};
}
f32 layoutLerp(const f32 pair[2], u32 half, f32 c) {
    const f32 other = pair[(half & 1u) ^ 1u];
    return other + (pair[half & 1u] - other) * c;
}

// Two choices pick one of four step methods: a second force selects the bent ones and the block's
// flag those with the generator's force. A count of 0 leaves the shape as it was laid.
void layoutSettle(NodeChain& chain, const EffectDataView& block, u32 half, f32 x, const Vector4& force,
                  const Vector4* force2, const Vector4& generatorForce) {
    const bool forced = (block.u8At(0) & kLayoutWithGeneratorForce) != 0;
    const u32 count = block.u16At(2);
    Vector4* p = chain.positions(half);
    Vector4* v = chain.velocities();
    for (u32 s = 0; s < count; ++s) {
        if (force2 == nullptr) {
            if (forced)
                chain.stepForced(p, v, force, x, generatorForce);
            else
                chain.step(p, v, force, x);
        } else if (forced) {
            chain.stepBentForced(p, v, force, *force2, x, generatorForce);
        } else {
            chain.stepBent(p, v, force, *force2, x);
        }
    }
}

// The m positions from the origin, each a segment s on from the one before; velocities zero.
void layoutStraight(Vector4* p, Vector4* v, u32 m, const Vector3& s) {
    for (u32 i = 0; i < m; ++i) {
        // With s = (0, 2, 0) and three nodes, y runs 0, 2, 4.
        p[i] = i == 0 ? Vector4{} : Vector4{p[i - 1].x + s.x, p[i - 1].y + s.y, p[i - 1].z + s.z, 0.0f};
        v[i] = {};
    }
}

// As layoutStraight, each segment blended from s1 to s2 by the bend weights.
void layoutBent(Vector4* p, Vector4* v, u32 m, const Vector3& s1, const Vector3& s2, f32 bias) {
    // A zero segment puts each node at the origin and clears the velocities; the loop then
    // overwrites all positions but the first.
    layoutStraight(p, v, m, {});
    for (u32 i = 0; i + 1 < m; ++i) {
        f32 wA = 0.0f, wB = 0.0f;
        // The weights are taken at the start of each segment. Five nodes give 0, 0.25, 0.5 and
        // 0.75, so 1 is not reached. A single node never enters the loop, which keeps the division
        // from meeting m - 1 = 0.
        chainBendWeights(static_cast<f32>(i) / static_cast<f32>(m - 1), bias, wA, wB);
        p[i + 1] = layoutV4(add(layoutV3(p[i]), add(scale(s1, wA), scale(s2, wB))));
    }
}

// The layout block's settle count of grid iterations: the flutter, then every row.
void layoutSettleGrid(NodeGrid& grid, const EffectDataView& block, f32 x, const Vector4& force,
                      const Vector4* force2, const Vector4& generatorForce) {
    const bool forced = (block.u8At(0) & kLayoutWithGeneratorForce) != 0;
    const u32 count = block.u16At(2);
    for (u32 s = 0; s < count; ++s) {
        // The flutter moves on once per iteration and not once per row, so all rows of an
        // iteration are stepped with the same state of it.
        grid.stepFlutter();
        for (u32 r = 0; r < grid.strandCount(); ++r) {
            Vector4* p = grid.strandPositions(r);
            Vector4* v = grid.strandVelocities(r);
            if (force2 == nullptr) {
                if (forced)
                    grid.stepRowForced(p, v, force, x, generatorForce, r);
                else
                    grid.stepRow(p, v, force, x, generatorForce, r);
            } else if (forced) {
                grid.stepRowBentForced(p, v, force, *force2, x, generatorForce, r);
            } else {
                grid.stepRowBent(p, v, force, *force2, x, generatorForce, r);
            }
        }
    }
}

} // namespace

void layoutChain(NodeChain& chain, const EffectDataView& layoutBlock, u32 half, f32 x,
                 const Vector3& direction, const Vector4& generatorForce) {
    if (chain.nodeCount() == 0)
        return;
    // Only the way the direction points counts for the spacing, while its length counts for the
    // force below. A direction of length 2 with x = 0.5 and gravity 3 gives segments of 0.5 and a
    // force of 6.
    layoutStraight(chain.positions(half), chain.velocities(), chain.nodeCount(),
                   scale(normalised(direction), x));
    const Vector4 force = layoutV4(scale(direction, chain.mGravity));
    layoutSettle(chain, layoutBlock, half, x, force, nullptr, generatorForce);
}

void layoutChainBent(NodeChain& chain, const EffectDataView& layoutBlock, u32 half, f32 x,
                     const Vector3& first, const Vector3& second, const Vector4& generatorForce) {
    if (chain.nodeCount() == 0)
        return;
    layoutBent(chain.positions(half), chain.velocities(), chain.nodeCount(), scale(normalised(first), x),
               scale(normalised(second), x), chain.mBendBias);
    const Vector4 force = layoutV4(scale(first, chain.mGravity));
    const Vector4 force2 = layoutV4(scale(second, chain.mGravity));
    layoutSettle(chain, layoutBlock, half, x, force, &force2, generatorForce);
    // Marks the chain as laid out with two directions. The straight layouts leave this flag as
    // they find it.
    chain.mFlags |= NodeChain::kBent;
}

// Every strand starts as the same straight line from the origin. Gravity and node count come from
// the grid's one shared chain, so they are equal for all strands.
void layoutGrid(NodeGrid& grid, const EffectDataView& layoutBlock, f32 x, const Vector3& direction,
                const Vector4& generatorForce) {
    NodeChain& chain = grid.mChain;
    if (chain.nodeCount() == 0)
        return;
    const Vector3 s = scale(normalised(direction), x);
    for (u32 r = 0; r < grid.strandCount(); ++r)
        layoutStraight(grid.strandPositions(r), grid.strandVelocities(r), chain.nodeCount(), s);
    const Vector4 force = layoutV4(scale(direction, chain.mGravity));
    layoutSettleGrid(grid, layoutBlock, x, force, nullptr, generatorForce);
}

void layoutGridBent(NodeGrid& grid, const EffectDataView& layoutBlock, f32 x, const Vector3& first,
                    const Vector3& second, const Vector4& generatorForce) {
    NodeChain& chain = grid.mChain;
    if (chain.nodeCount() == 0)
        return;
    const Vector3 s1 = scale(normalised(first), x);
    const Vector3 s2 = scale(normalised(second), x);
    for (u32 r = 0; r < grid.strandCount(); ++r)
        layoutBent(grid.strandPositions(r), grid.strandVelocities(r), chain.nodeCount(), s1, s2,
                   chain.mBendBias);
    const Vector4 force = layoutV4(scale(first, chain.mGravity));
    const Vector4 force2 = layoutV4(scale(second, chain.mGravity));
    layoutSettleGrid(grid, layoutBlock, x, force, &force2, generatorForce);
    // The flag is kept on the shared chain and so holds for the whole grid.
    chain.mFlags |= NodeChain::kBent;
}

void resetChain(ChainDescriptor& chain, const StripChainParams& params, const Vector4& start,
                const Vector4& end, f32 lengthScale, u32 half, f32 fraction) {
    const u32 n = chain.mNodeCount;
    Vector4* P = chain.positions();
    Vector4* O = chain.velocities(); // null for a position-only chain: its offsets are not kept
    // Two nodes are the least that have a first and a last; this also keeps n - 1 from being zero
    // in the divisions below.
    if (n < 2 || P == nullptr)
        return;
    const f32 g = params.mForceScale;
    Vector4 U{}, V{};
    const u16 anchor = params.mAnchorFlags;
    auto setOffset = [O](u32 i, const Vector4& value) {
        if (O != nullptr)
            O[i] = value;
    };
    // kBothEnds is looked at only when kEndAnchor is set; without kEndAnchor the chain hangs from
    // its start. In each case U and V become the offsets that the inner nodes are blended between.
    if ((anchor & StripChainParams::kEndAnchor) == 0) {
        const Vector3 A = scale(layoutV3(layoutLerp(params.mStartDirection, half, fraction)), g);
        const f32 L = layoutLerp(params.mLength, half, fraction) * lengthScale;
        P[0] = {start.x, start.y, start.z, 0.0f};
        // The free end lies L away along the direction whatever the size of the force scale, since
        // A is normalised. A negative scale turns the chain to the opposite side.
        P[n - 1] = layoutV4(add(layoutV3(P[0]), scale(normalised(A), L)));
        setOffset(0, {});
        setOffset(n - 1, layoutV4(A));
        // Equal ends make the spread zero, so each inner node gets the same offset as the free
        // end.
        U = V = layoutV4(A);
    } else if ((anchor & StripChainParams::kBothEnds) == 0) {
        const Vector3 B = scale(layoutV3(layoutLerp(params.mEndDirection, half, fraction)), g);
        const f32 L = layoutLerp(params.mLength, half, fraction) * lengthScale;
        P[n - 1] = {end.x, end.y, end.z, 0.0f};
        P[0] = layoutV4(add(layoutV3(P[n - 1]), scale(normalised(B), L)));
        setOffset(n - 1, {});
        setOffset(0, layoutV4(B));
        U = V = layoutV4(B);
    } else {
        P[0] = {start.x, start.y, start.z, 0.0f};
        P[n - 1] = {end.x, end.y, end.z, 0.0f};
        setOffset(0, {});
        setOffset(n - 1, {});
        // Both end nodes are held and keep a zero offset; the two directions only shape the
        // offsets of the nodes between them.
        U = layoutV4(scale(layoutV3(layoutLerp(params.mStartDirection, half, fraction)), g));
        V = layoutV4(scale(layoutV3(layoutLerp(params.mEndDirection, half, fraction)), g));
    }
    const Vector3 chord = sub(layoutV3(P[n - 1]), layoutV3(P[0]));
    const Vector3 spread = sub(layoutV3(V), layoutV3(U));
    for (u32 i = 1; i + 1 < n; ++i) {
        // With five nodes, t is 0.25, 0.5 and 0.75 for the inner ones, which puts them evenly on
        // the chord. The ends were set above and are not touched.
        const f32 t = static_cast<f32>(i) / static_cast<f32>(n - 1);
        P[i] = layoutV4(add(layoutV3(P[0]), scale(chord, t)));
        setOffset(i, layoutV4(add(layoutV3(U), scale(spread, t))));
    }
}

// The reset must come first, as the relax steps start from its straight line. The fraction counts
// for the reset only, and a relax count of 0 leaves that line unchanged.
void resetAndRelaxChain(ChainDescriptor& chain, const StripChainParams& params, const Vector4& start,
                        const Vector4& end, f32 lengthScale, u32 half, f32 fraction) {
    resetChain(chain, params, start, end, lengthScale, half, fraction);
    for (u32 i = 0; i < params.mRelaxCount; ++i)
        chain.relaxStep(params, start, end, lengthScale, half, 1.0f, 1.0f);
}

void resetAndRelaxChainScaled(ChainDescriptor& chain, const StripChainParams& params, const Vector4& start,
                              const Vector4& end, f32 lengthScale, u32 half, f32 fraction,
                              const Vector4& force) {
    resetChain(chain, params, start, end, lengthScale, half, fraction);
    for (u32 i = 0; i < params.mRelaxCount; ++i)
        chain.relaxStepForced(params, start, end, lengthScale, half, 1.0f, 1.0f, force);
}

void stepJitterChain(ChainDescriptor& chain, const EffectDataView& stripBlock, const StripChainParams& params,
                     StripJitterParams& jitter, const Vector4& start, const Vector4& end, f32 lengthScale,
                     u32 half, f32 fraction) {
    // Runs on every call, also for a chain without offsets, which then gets the curve alone. The
    // lengths and the chord below are measured on the positions it leaves.
    chain.shapeCurve(stripBlock, params, start, end, lengthScale, half, fraction);
    const u32 n = chain.mNodeCount;
    Vector4* P = chain.positions();
    Vector4* O = chain.velocities();
    if (n < 2 || P == nullptr || O == nullptr)
        return;
    // New offsets are made only on request. Other calls skip to the last loop and add the stored
    // ones again, so the jitter holds still between requests.
    if ((jitter.mFlags & StripJitterParams::kNewOffsets) != 0) {
        for (u32 i = 1; i + 1 < n; ++i) {
            // Taking off 0.5 centres a draw between 0 and 1 on zero, so the nodes shift to both
            // sides.
            const f32 x = EffectRandomTable::nextFloat(jitter.mRandomCounter) - 0.5f;
            const f32 y = EffectRandomTable::nextFloat(jitter.mRandomCounter) - 0.5f;
            const f32 z = EffectRandomTable::nextFloat(jitter.mRandomCounter) - 0.5f;
            O[i] = {x, y, z, 0.0f};
        }
        const Vector4 amp = layoutLerp(jitter.mAmplitude, half, fraction);
        Vector3 v{amp.x * jitter.mAmplitudeScale[0] * lengthScale,
                  amp.y * jitter.mAmplitudeScale[1] * lengthScale,
                  amp.z * jitter.mAmplitudeScale[2] * lengthScale, 0.0f};
        const u16 flags = stripBlock.u16At(82);
        if ((flags & kJitterLimit) != 0) {
            // Caps the amplitude at the mean segment length. Four segments of total length 8 give
            // a mean of 2, so an amplitude of length 5 is scaled by 0.4. As l is greater than a
            // mean that cannot be negative, the division never meets zero.
            f32 sum = 0.0f;
            for (u32 i = 0; i + 1 < n; ++i)
                sum += length(sub(layoutV3(P[i]), layoutV3(P[i + 1])));
            const f32 mean = sum / static_cast<f32>(n - 1);
            const f32 l = length(v);
            if (l > mean)
                v = scale(v, mean / l);
        }
        const EaseCurve ease{stripBlock.f32At(96), stripBlock.f32At(100)};
        const f32 h = static_cast<f32>(n - 1) * 0.5f;
        for (u32 i = 1; i + 1 < n; ++i) {
            f32 e = 1.0f;
            if ((flags & kJitterEase) != 0) {
                const f32 fi = static_cast<f32>(i);
                // The input climbs to 1 at the middle and falls again in the same way. With five
                // nodes h is 2, and the inner nodes get 0.5, 1 and 0.5.
                e = ease.evaluate(fi < h ? fi / h : 1.0f - (fi - h) / h);
            }
            O[i] = {O[i].x * v.x * e, O[i].y * v.y * e, O[i].z * v.z * e, 0.0f};
        }
        Matrix44 turn;
        // The offsets were made with z as the chain's long axis. The turn lays z along the line
        // from first to last node, so the z amplitude works along the chain and x and y across it.
        shortestArcMatrix(turn, {0.0f, 0.0f, 1.0f, 0.0f},
                          normalised(sub(layoutV3(P[n - 1]), layoutV3(P[0]))));
        for (u32 i = 1; i + 1 < n; ++i) {
            const Vector4 o = O[i];
            O[i] = {o.x * turn.m[0][0] + o.y * turn.m[1][0] + o.z * turn.m[2][0],
                    o.x * turn.m[0][1] + o.y * turn.m[1][1] + o.z * turn.m[2][1],
                    o.x * turn.m[0][2] + o.y * turn.m[1][2] + o.z * turn.m[2][2], 0.0f};
        }
        // Cleared once the offsets are complete, with amplitude, ease and turn worked in, so that
        // later calls reuse them.
        jitter.mFlags &= static_cast<u8>(~StripJitterParams::kNewOffsets);
    }
    // The first and last nodes are left out, so the chain stays fixed at both ends however strong
    // the jitter is.
    for (u32 i = 1; i + 1 < n; ++i)
        P[i] = {P[i].x + O[i].x, P[i].y + O[i].y, P[i].z + O[i].z, 0.0f};
}
