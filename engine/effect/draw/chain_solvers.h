#pragma once

// The step routines of the ropes particles carry: the node chain that trails from a particle under
// a force, and the strip chain between a particle and its target, relaxed as a damped rope or laid
// on a line, a sine arc or a two-segment curve. They work in place on the particle's own arrays and
// allocate nothing.

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"

#include <cstddef>

// The chain parameters of a strip particle, part of its kind data (run-time memory the generator
// writes). The curve step reads the same record under its other names (bulgeFactor(), arcMode()).
struct StripChainParams {
    // Bits of mAnchorFlags.
    static constexpr u16 kBothEnds = 1u << 6; // with kEndAnchor
    static constexpr u16 kEndAnchor = 1u << 7;

    u8 mLeading[16] = {};
    Vector4 mStartDirection[2]; // also the bulge direction of the curve step
    Vector4 mEndDirection[2];
    f32 mLength[2] = {}; // the curve step reads a bulge factor and an arc mode byte here
    u8 mReserved88[8] = {};
    u16 mAnchorFlags = 0;
    u16 mRelaxCount = 0;    // relax steps after a reset
    f32 mForceScale = 0.0f; // scales the direction pairs
    f32 mDamping = 0.0f;    // velocity factor per step
    f32 mStiffness = 0.0f;  // share of a length correction fed back into the velocity
    u8 mReserved112[60] = {};
    f32 mExternalForceScale = 0.0f;
    f32 mExternalForceFalloff = 0.0f; // per node towards the anchored end

    f32 bulgeFactor() const { return mLength[0]; }
    u8 arcMode() const;
};
static_assert(offsetof(StripChainParams, mStartDirection) == 16 &&
              offsetof(StripChainParams, mEndDirection) == 48);
static_assert(offsetof(StripChainParams, mLength) == 80 && offsetof(StripChainParams, mAnchorFlags) == 96);
static_assert(offsetof(StripChainParams, mForceScale) == 100 &&
              offsetof(StripChainParams, mStiffness) == 108);
static_assert(offsetof(StripChainParams, mExternalForceScale) == 172 &&
              offsetof(StripChainParams, mExternalForceFalloff) == 176);

// Node bytes of a strip chain of `arrayType` with `nodeCount` nodes: types 0 and 2 keep a velocity
// (offset) vector after every position, the others positions only.
u32 indexBytesForType(u32 arrayType, u32 nodeCount);

// The 16-byte strip descriptor of a particle. The node array holds n positions, followed for types
// 0 and 2 by n velocity (offset) vectors. The point-chain operations need two nodes or more; a
// shorter chain is left as it is. Where a step reads a pair of halves, `half` (0 or 1) names the
// current one and `fraction` blends towards it from the other.
struct ChainDescriptor {
    u8 mArrayType = 0;
    u8 mNodeCount = 0;
    u8 mReserved[6] = {};
    Vector4* mpNodes = nullptr;

    void init(Vector4* nodes, u32 arrayType, u32 nodeCount);
    // Moves every position by the offset. Returns the node count.
    u32 shift(const Vector3& offset);

    bool hasVelocities() const { return mArrayType == 0 || mArrayType == 2; }
    Vector4* positions() const { return mpNodes; }
    // Null for the position-only types.
    Vector4* velocities() const { return hasVelocities() ? mpNodes + mNodeCount : nullptr; }

    // One damped relaxation step anchored as the flags say; `lengthScale` scales the chain length,
    // `forceScale` the direction force. Needs the velocity vectors: a position-only chain is left.
    void relaxStep(const StripChainParams& params, const Vector4& start, const Vector4& end, f32 lengthScale,
                   u32 half, f32 fraction, f32 forceScale);
    // As relaxStep, with `externalForce` moving the nodes, weakening towards the anchored end.
    void relaxStepForced(const StripChainParams& params, const Vector4& start, const Vector4& end,
                         f32 lengthScale, u32 half, f32 fraction, f32 forceScale,
                         const Vector4& externalForce);
    // Places the inner nodes on a sine arc or a two-segment curve bulged along the bulge direction.
    void shapeCurve(const EffectDataView& stripBlock, const StripChainParams& params, const Vector4& start,
                    const Vector4& end, f32 lengthScale, u32 half, f32 fraction);
    // Places the nodes evenly on the line from start to end; velocities untouched.
    void fillStraight(const StripChainParams& params, const Vector4& start, const Vector4& end);
};
static_assert(sizeof(ChainDescriptor) == 16 && offsetof(ChainDescriptor, mpNodes) == 8);

// The node chain of a particle, as far as its steps and layouts read it (the record itself belongs
// to the particle base). Node 0 is fixed; positions are relative to the particle.
struct NodeChain {
    static constexpr u32 kBent = 1u << 0; // state bit: laid out bent

    f32 mGravity = 0.0f;  // multiplies the layout directions into the step forces
    f32 mBendBias = 0.5f; // 0..1: where along the chain the bent form turns
    u32 mState = 0;       // bits 16-23 the node count m
    f32 mChainLength = 0.0f;
    f32 mDamping = 1.0f;
    f32 mStiffness = 0.0f;
    f32 mForceScale = 0.0f;
    f32 mForceFalloff = 0.0f;
    u8 mRampCount = 0; // the first nodes ease from no damping into mDamping
    // m velocity vectors, then two halves of m positions.
    Vector4* mpNodes = nullptr;

    u32 nodeCount() const { return (mState >> 16) & 0xFFu; }
    Vector4* velocities() const { return mpNodes; }
    Vector4* positions(u32 half) const { return mpNodes + nodeCount() * (1 + (half & 1u)); }

    // One step of nodes 1..m-1 under force F with rest length x; stores the chain length (0 for a
    // chain of fewer than two nodes, which is not moved).
    void step(Vector4* positions, Vector4* velocities, const Vector4& force, f32 x);
    // Also moves the nodes by the generator force G, weakening towards node 0.
    void stepForced(Vector4* positions, Vector4* velocities, const Vector4& force, f32 x, const Vector4& g);
    // The force blends from F at node 0 to F2 at the free end, shaped by the bend bias.
    void stepBent(Vector4* positions, Vector4* velocities, const Vector4& force, const Vector4& force2,
                  f32 x);
    void stepBentForced(Vector4* positions, Vector4* velocities, const Vector4& force, const Vector4& force2,
                        f32 x, const Vector4& g);
};

// The bent weights (first, second) at t along the chain for bend bias `bias`.
void chainBendWeights(f32 t, f32 bias, f32& wA, f32& wB);
