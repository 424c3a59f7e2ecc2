/*
 * Moves and places the nodes of strip chains and node chains, in arrays that the caller owns. A
 * strip chain is either relaxed as a damped rope between its anchors or written directly onto a
 * line, an arc or a curve. Node chains and grid rows share one loop, and the public step methods
 * merely choose its optional terms, a null pointer leaving a term out. Both solvers finish in the
 * same per-node routine, which measures a node against a neighbour already settled in that pass,
 * so the walk must run outward from an anchor. Velocities stay in the arrays between calls and
 * carry the motion on.
 */
#include "engine/effect/draw/chain_solvers.h"

#include "engine/effect/draw/node_grid.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <cmath>
#include <cstring>

namespace {

constexpr f32 kChainPi = 3.14159265358979f;
constexpr f32 kChainMinLength = 1e-8f;
constexpr u16 kChainAmplitudeFromChord = 1u << 0; // strip block +82

// The half picks the current entry and the other one is the previous. With half 1, x going from 2
// to 6 and c at 0.25, the result is 3. The w component comes out as 0, as in the helpers below.
Vector4 chainLerp(const Vector4 pair[2], u32 half, f32 c) {
    const Vector4& cur = pair[half & 1u];
    const Vector4& prev = pair[(half & 1u) ^ 1u];
    return {prev.x + (cur.x - prev.x) * c, prev.y + (cur.y - prev.y) * c, prev.z + (cur.z - prev.z) * c,
            0.0f};
}

f32 chainLerp(const f32 pair[2], u32 half, f32 c) {
    const f32 prev = pair[(half & 1u) ^ 1u];
    return prev + (pair[half & 1u] - prev) * c;
}

Vector4 chainAdd(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
Vector4 chainSub(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vector4 chainScale(const Vector4& a, f32 s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
f32 chainLength(const Vector4& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

// Pulls node p towards neighbour n to rest length g: the soft constraint feeds the overshoot into
// the velocity, the move follows, then the hard constraint sets the segment to exactly g.
void chainSettleNode(Vector4& p, Vector4& v, const Vector4& n, f32 g, f32 stiffness, const Vector4& push) {
    Vector4 d = chainSub(n, p);
    f32 l = chainLength(d);
    // With a rest length of zero or more, this test also keeps the division away from a zero
    // length. At l 1.5, g 1 and stiffness 0.5, the velocity gains a sixth of d, a length of 0.25.
    if (l > g)
        v = chainAdd(v, chainScale(d, (l - g) / l * stiffness));
    p = chainAdd(chainAdd(p, v), push);
    // The move changed the distance, so it is measured again before the hard constraint.
    d = chainSub(n, p);
    l = chainLength(d);
    // Nodes that practically coincide give no usable direction, so the node stays where the move
    // left it.
    if (l > kChainMinLength) {
        // At l 3 and g 2 this is 1/3, so the node moves one unit towards its neighbour. When the
        // segment is too short the factor is negative and the node is pushed away instead.
        const f32 k = (l - g) / l;
        p = chainAdd(p, chainScale(d, k));
        v = chainAdd(v, chainScale(d, k * stiffness));
    }
}

struct ChainRelaxForce {
    const Vector4* mForce = nullptr; // null: no external force
    f32 mScale = 0.0f;
    f32 mFalloff = 0.0f;
    Vector4 at(u32 nodesFromFreeEnd) const {
        if (mForce == nullptr)
            return {};
        // The free end gets the full scale. With scale 2 and falloff 0.1, a node three places from
        // it gets 1.4. The factor is not clamped, so it stays positive only while falloff times
        // the distance is below 1.
        return chainScale(*mForce, mScale * (1.0f - mFalloff * static_cast<f32>(nodesFromFreeEnd)));
    }
};

void chainRelax(ChainDescriptor& chain, const StripChainParams& params, const Vector4& start,
                const Vector4& end, f32 a, u32 b, f32 c, f32 d, const ChainRelaxForce& external) {
    const u32 n = chain.mNodeCount;
    Vector4* P = chain.positions();
    Vector4* V = chain.velocities();
    // Two nodes are the minimum because the rest length divides by n - 1.
    if (n < 2 || P == nullptr || V == nullptr)
        return;
    const f32 g = chainLerp(params.mLength, b, c) * a / static_cast<f32>(n - 1);
    const f32 e = params.mForceScale * d;
    const f32 k = params.mStiffness;
    // Damping runs before the pushes are added, so this step's push enters at full strength.
    for (u32 i = 0; i < n; ++i)
        V[i] = chainScale(V[i], params.mDamping);
    const Vector4 startPush = chainScale(chainLerp(params.mStartDirection, b, c), e);
    const Vector4 endPush = chainScale(chainLerp(params.mEndDirection, b, c), e);
    // The neighbour is passed by reference into the position array, so the node is measured
    // against the place that neighbour has just been given in the same pass.
    auto settle = [&](u32 i, const Vector4& push, const Vector4& neighbour, u32 fromFree) {
        V[i] = chainAdd(V[i], push);
        chainSettleNode(P[i], V[i], neighbour, g, k, external.at(fromFree));
    };
    const u16 anchor = params.mAnchorFlags;
    // Without kEndAnchor the chain hangs from its start, whatever kBothEnds says.
    if ((anchor & StripChainParams::kEndAnchor) == 0) {
        P[0] = {start.x, start.y, start.z, 0.0f};
        for (u32 i = 1; i < n; ++i)
            settle(i, startPush, P[i - 1], n - 1 - i);
    } else if ((anchor & StripChainParams::kBothEnds) == 0) {
        P[n - 1] = {end.x, end.y, end.z, 0.0f};
        // The decrement inside the test makes the walk run from n - 2 down to 0 with an unsigned
        // index. Node 0 is the free end here, so the index is also the distance from it.
        for (u32 i = n - 1; i-- > 0;)
            settle(i, endPush, P[i + 1], i);
    } else {
        P[0] = {start.x, start.y, start.z, 0.0f};
        P[n - 1] = {end.x, end.y, end.z, 0.0f};
        // With both ends fixed the inner nodes are settled twice, first outward from the end. A
        // two-node chain starts at index 0 and skips both passes.
        for (u32 i = n - 2; i >= 1; --i)
            settle(i, endPush, P[i + 1], i);
        // The second pass has the last word: segments counted from the start get the rest length,
        // and the remaining error collects between nodes n - 2 and n - 1. Velocity pushes and the
        // external force therefore act on inner nodes twice per step.
        for (u32 i = 1; i + 1 < n; ++i)
            settle(i, startPush, P[i - 1], n - 1 - i);
    }
}

// This weight and the next add up to 1, handing over from the first point to the second; both are
// 0.5 at q 0.5.
f32 chainHermite1(f32 q) {
    return 2.0f * q * q * q - 3.0f * q * q + 1.0f;
}
f32 chainHermite2(f32 q) {
    return 3.0f * q * q - 2.0f * q * q * q;
}
// The two tangent weights are 0 at both ends, so they bend the curve without moving its end
// points.
f32 chainHermite3(f32 q) {
    return q * q * q - 2.0f * q * q + q;
}
f32 chainHermite4(f32 q) {
    return q * q * q - q * q;
}

Vector4 chainHermite(const Vector4& p0, const Vector4& p1, const Vector4& t0, const Vector4& t1, f32 q) {
    return chainAdd(chainAdd(chainScale(p0, chainHermite1(q)), chainScale(p1, chainHermite2(q))),
                    chainAdd(chainScale(t0, chainHermite3(q)), chainScale(t1, chainHermite4(q))));
}

// One node step of a node chain: damping, force, soft constraint, move, hard constraint.
struct NodeStepTerms {
    const Vector4* mForce2 = nullptr; // null: the plain force everywhere
    const Vector4* mGenerator = nullptr;
    const Vector4* mSag = nullptr; // a grid row's push, the same for every node
};

// Node 0 is the root and is never moved here; the caller places it.
void nodeChainStep(NodeChain& chain, Vector4* p, Vector4* v, const Vector4& force, f32 x,
                   const NodeStepTerms& terms) {
    const u32 m = chain.nodeCount();
    f32 total = 0.0f;
    if (m >= 2 && p != nullptr && v != nullptr) {
        const u32 k = chain.rampCount();
        for (u32 i = 1; i < m; ++i) {
            f32 b = chain.mDamping;
            if (i < k) {
                // The ramp is quadratic. With k 4 and damping 0.5, node 1 keeps 0.96875 of its
                // velocity, node 2 keeps 0.875, and from node 4 on the factor is 0.5.
                const f32 q = static_cast<f32>(i * i) / static_cast<f32>(k * k);
                b = chain.mDamping * q + (1.0f - q);
            }
            Vector4 f = force;
            if (terms.mForce2 != nullptr) {
                f32 wA = 0.0f, wB = 0.0f;
                chainBendWeights(static_cast<f32>(i) / static_cast<f32>(m - 1), chain.mBendBias, wA, wB);
                f = chainAdd(chainScale(force, wA), chainScale(*terms.mForce2, wB));
            }
            // The force is added after damping, so it enters the velocity whole.
            v[i] = chainAdd(f, chainScale(v[i], b));
            Vector4 push{};
            // The generator force shifts the position directly and reaches the velocity only
            // through the constraint's feedback. The last node gets the full force scale.
            if (terms.mGenerator != nullptr)
                push = chainScale(*terms.mGenerator,
                                  chain.mForceScale *
                                      (1.0f - chain.mForceFalloff * static_cast<f32>(m - 1 - i)));
            if (terms.mSag != nullptr)
                push = chainAdd(push, *terms.mSag);
            chainSettleNode(p[i], v[i], p[i - 1], x, chain.mStiffness, push);
            // Measured after the node has settled, so the sum is normally close to (m - 1) times
            // x: five nodes at spacing 2 give about 8.
            total += chainLength(chainSub(p[i - 1], p[i]));
        }
    }
    chain.mWorldLength = total;
}

// A grid row's step: the rope's, with the sag push when the grid sags. The grid's record is in mode
// 2, whose ramp count counts strands, so no node ramps its damping in.
void gridRowStep(NodeGrid& grid, Vector4* p, Vector4* v, const Vector4& force, f32 x, const Vector4& g,
                 u32 row, const Vector4* force2, bool forced) {
    NodeStepTerms terms{force2, forced ? &g : nullptr, nullptr};
    Vector4 sag{};
    if (grid.sags()) {
        // Row 0 has a sine of 0 and takes the whole of g. Where row times the anchor step is 0.5
        // the sine is about 1, so a sag factor of 0.25 leaves about 0.75 of g.
        const f32 across = fastSin(kChainPi * static_cast<f32>(row) * grid.mAnchorStep);
        sag = chainScale(g, 1.0f - across * grid.sagFactor());
        terms.mSag = &sag;
    }
    nodeChainStep(grid.mChain, p, v, force, x, terms);
}

// Below 0: 1 - frac(-v); above 1: v - trunc(v). A value that is not finite (from a broken block)
// restarts the phase at 0 rather than poisoning every later entry.
f32 gridWrapPhase(f32 v) {
    if (!std::isfinite(v))
        return 0.0f;
    // Both -0.25 and -2.25 become 0.75, while a negative whole number gives 1 rather than 0. The
    // result stays within 0 to 1, both included.
    if (v < 0.0f) {
        const f32 n = -v;
        return 1.0f - (n - std::trunc(n));
    }
    if (v > 1.0f)
        return v - std::trunc(v);
    return v;
}

// The table moves one entry on; entry 0 gets the next phase of the chaotic sequence x := r x (1 - x).
void gridFlutter(f32* table, u32 count, f32 (&state)[2], f32 base, f32 gain) {
    // An empty table must leave here, since count - 1 would wrap round to a huge index.
    if (count == 0)
        return;
    // Runs from the back so that no entry is overwritten before it has been copied.
    for (u32 j = count - 1; j > 0; --j)
        table[j] = table[j - 1];
    // Entry 0 of the state is x and entry 1 is r. From x 0.5 with r 3.8 the next value is 0.95.
    state[0] = state[1] * state[0] * (1.0f - state[0]);
    // The shift left the old phase in entry 0, so the phase accumulates: gain 0.1, base 0.02 and x
    // 0.95 advance it by 0.115.
    table[0] = gridWrapPhase(gain * state[0] + base + table[0]);
}

} // namespace

u8 StripChainParams::arcMode() const {
    u8 mode = 0;
    std::memcpy(&mode, &mLength[1], 1);
    return mode;
}

// A vector takes 16 bytes, so five nodes need 160 bytes with velocities and 80 without.
u32 indexBytesForType(u32 arrayType, u32 nodeCount) {
    return (arrayType == 0 || arrayType == 2 ? 32u : 16u) * nodeCount;
}

// The count is narrowed to a byte, so it must not exceed 255. It also fixes where the velocities
// begin, right after the positions. The array itself is neither cleared nor owned.
void ChainDescriptor::init(Vector4* nodes, u32 arrayType, u32 nodeCount) {
    mArrayType = static_cast<u8>(arrayType);
    mNodeCount = static_cast<u8>(nodeCount);
    mpNodes = nodes;
}

u32 ChainDescriptor::shift(const Vector3& offset) {
    if (mpNodes != nullptr)
        for (u32 i = 0; i < mNodeCount; ++i) {
            mpNodes[i].x += offset.x;
            mpNodes[i].y += offset.y;
            mpNodes[i].z += offset.z;
        }
    return mNodeCount;
}

void ChainDescriptor::relaxStep(const StripChainParams& params, const Vector4& start, const Vector4& end,
                                f32 lengthScale, u32 half, f32 fraction, f32 forceScale) {
    chainRelax(*this, params, start, end, lengthScale, half, fraction, forceScale, ChainRelaxForce{});
}

void ChainDescriptor::relaxStepForced(const StripChainParams& params, const Vector4& start,
                                      const Vector4& end, f32 lengthScale, u32 half, f32 fraction,
                                      f32 forceScale, const Vector4& externalForce) {
    chainRelax(*this, params, start, end, lengthScale, half, fraction, forceScale,
               ChainRelaxForce{&externalForce, params.mExternalForceScale, params.mExternalForceFalloff});
}

void ChainDescriptor::shapeCurve(const EffectDataView& stripBlock, const StripChainParams& params,
                                 const Vector4& start, const Vector4& end, f32 lengthScale, u32 half,
                                 f32 fraction) {
    const u32 n = mNodeCount;
    Vector4* P = positions();
    if (n < 2 || P == nullptr)
        return;
    const Vector4 u = chainLerp(params.mStartDirection, half, fraction);
    const Vector4 chord = chainSub(end, start);
    // The length pair serves as bulge factor and mode byte here, so it is not blended between
    // halves. With factor 0.2 and a chord of 10 the flagged form gives 2; the other form ignores
    // the chord and uses the length scale.
    const f32 h = (stripBlock.u16At(82) & kChainAmplitudeFromChord) != 0
                      ? chainLength(chord) * params.bulgeFactor()
                      : params.bulgeFactor() * lengthScale;
    const f32 last = static_cast<f32>(n - 1);
    if (params.arcMode() != 0) {
        for (u32 i = 1; i + 1 < n; ++i) {
            const f32 t = static_cast<f32>(i) / last;
            // The sine is largest halfway along, where the node stands about h times u off the
            // chord. As u is not normalised, its length scales the bulge too.
            P[i] = chainAdd(chainAdd(start, chainScale(chord, t)), chainScale(u, fastSin(kChainPi * t) * h));
        }
    } else {
        const Vector4 mid = chainAdd(chainScale(chainAdd(start, end), 0.5f), chainScale(u, h));
        const Vector4 halfChord = chainScale(chord, 0.5f);
        for (u32 i = 1; i + 1 < n; ++i) {
            const f32 s = static_cast<f32>(i) / last;
            // Both segments use the half chord as their tangent at mid, so the curve passes
            // through it without a kink. With five nodes, node 1 lies halfway along the first
            // segment, node 2 exactly on mid and node 3 halfway along the second.
            P[i] = s < 0.5f ? chainHermite(start, mid, chainSub(mid, start), halfChord, 2.0f * s)
                            : chainHermite(mid, end, halfChord, chainSub(end, mid), 2.0f * (s - 0.5f));
        }
    }
    P[0] = {start.x, start.y, start.z, 0.0f};
    P[n - 1] = {end.x, end.y, end.z, 0.0f};
}

void ChainDescriptor::fillStraight(const StripChainParams&, const Vector4& start, const Vector4& end) {
    const u32 n = mNodeCount;
    Vector4* P = positions();
    if (n < 2 || P == nullptr)
        return;
    const Vector4 chord = chainSub(end, start);
    for (u32 i = 1; i + 1 < n; ++i)
        P[i] = chainAdd(start, chainScale(chord, static_cast<f32>(i) / static_cast<f32>(n - 1)));
    P[0] = {start.x, start.y, start.z, 0.0f};
    P[n - 1] = {end.x, end.y, end.z, 0.0f};
}

// The weights sum to 1. Bias 0.5 blends linearly; at t 0.5, bias 0.25 gives 0.75 and 0.25, and
// bias 0.75 gives the reverse. Bias 0 uses the first direction alone, bias 1 the second alone.
void chainBendWeights(f32 t, f32 bias, f32& wA, f32& wB) {
    wA = 1.0f - t;
    wB = t;
    if (bias < 0.5f) {
        wA = (1.0f - 2.0f * bias) * wB + wA;
        wB = 1.0f - wA;
    } else if (bias > 0.5f) {
        wB = (bias - 0.5f) * 2.0f * wA + wB;
        wA = 1.0f - wB;
    }
}

void NodeChain::step(Vector4* positions, Vector4* velocities, const Vector4& force, f32 x) {
    nodeChainStep(*this, positions, velocities, force, x, NodeStepTerms{});
}

void NodeChain::stepForced(Vector4* positions, Vector4* velocities, const Vector4& force, f32 x,
                           const Vector4& g) {
    nodeChainStep(*this, positions, velocities, force, x, NodeStepTerms{nullptr, &g});
}

void NodeChain::stepBent(Vector4* positions, Vector4* velocities, const Vector4& force, const Vector4& force2,
                         f32 x) {
    nodeChainStep(*this, positions, velocities, force, x, NodeStepTerms{&force2, nullptr});
}

void NodeChain::stepBentForced(Vector4* positions, Vector4* velocities, const Vector4& force,
                               const Vector4& force2, f32 x, const Vector4& g) {
    nodeChainStep(*this, positions, velocities, force, x, NodeStepTerms{&force2, &g});
}

// Here g matters only if the grid sags; the forced forms also apply it as the generator force.
void NodeGrid::stepRow(Vector4* positions, Vector4* velocities, const Vector4& force, f32 x, const Vector4& g,
                       u32 row) {
    gridRowStep(*this, positions, velocities, force, x, g, row, nullptr, false);
}

void NodeGrid::stepRowForced(Vector4* positions, Vector4* velocities, const Vector4& force, f32 x,
                             const Vector4& g, u32 row) {
    gridRowStep(*this, positions, velocities, force, x, g, row, nullptr, true);
}

void NodeGrid::stepRowBent(Vector4* positions, Vector4* velocities, const Vector4& force,
                           const Vector4& force2, f32 x, const Vector4& g, u32 row) {
    gridRowStep(*this, positions, velocities, force, x, g, row, &force2, false);
}

void NodeGrid::stepRowBentForced(Vector4* positions, Vector4* velocities, const Vector4& force,
                                 const Vector4& force2, f32 x, const Vector4& g, u32 row) {
    gridRowStep(*this, positions, velocities, force, x, g, row, &force2, true);
}

// Each table has its own chaotic state and moves one entry per call, so calling this more than
// once per grid step would speed the flutter up.
void NodeGrid::stepFlutter() {
    if ((mOptions & kFlutterA) != 0)
        gridFlutter(strandTable(), mStrandCount, mFlutterState[0], flutterBase(0), flutterGain(0));
    if ((mOptions & kFlutterB) != 0)
        gridFlutter(nodeTable(), nodeCount(), mFlutterState[1], flutterBase(1), flutterGain(1));
}
