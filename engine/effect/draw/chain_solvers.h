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

// The rope record: a chain of N points that hangs from a root, is shaped by one or two directions
// and a force, and is stepped by the solvers below. It lies inline in its owner's memory (a
// particle's motion area, a generator's vertex-type extra block) and its point arrays follow it
// there: N velocities, then two halves of N positions, each position relative to point 0 after a
// step. Mode 2 keeps `mRampCount` strands of those three arrays one after another.
struct NodeChain {
    // Bits of mFlags.
    static constexpr u32 kLengthSteps = 1u << 1;
    static constexpr u32 kLengthTrack = 1u << 2;
    static constexpr u32 kFirstTrack = 1u << 3;
    static constexpr u32 kSecondTrack = 1u << 4;
    static constexpr u32 kWeightTrack = 1u << 5;
    static constexpr u32 kFollowRoot = 1u << 9;
    static constexpr u32 kModeShift = 12;
    static constexpr u32 kModeMask = 0xFu << kModeShift;
    static constexpr u32 kBent = 1u << 16; // laid out bent
    // Modes (mFlags bits 12-15).
    static constexpr u32 kModeParticle = 0;
    static constexpr u32 kModeGenerator = 1;
    static constexpr u32 kModeStrands = 2;

    f32 mLength = 0.0f;      // before the world scale
    f32 mLengthStep = 0.0f;  // per frame, or the length track's random
    f32 mWorldLength = 0.0f; // the chain's length in world units; the steps store what they made
    f32 mForceScale = 0.0f;  // the three randoms drawn at the start
    f32 mDamping = 1.0f;
    f32 mStiffness = 0.0f;
    f32 mSecondWeight = 0.0f; // the second direction is used when this is not 0
    u32 mFlags = 0;
    u8 mPointCount = 0;
    u8 mRampCount = 0;       // the first points ease from no damping into mDamping (mode 2: strands)
    u16 mTrackTimes[4] = {}; // length, first direction, second direction, weight
    u8 mReserved42[2] = {};
    f32 mExtra[2] = {};
    u32 mFirstRandoms[3] = {};
    u32 mSecondRandoms[3] = {};
    u32 mWeightRandom = 0;
    f32 mBaseLength = 0.0f;   // the length at the start; bounds the root-following length
    f32 mGravity = 0.0f;      // the layouts' direction force
    f32 mBendBias = 0.5f;     // 0..1: where along the chain the bent form turns
    f32 mForceFalloff = 0.0f; // of the generator force, per point towards point 0
    Vector4 mDirection;       // first direction, world frame
    Vector4 mLocalDirection;  // first direction, local frame
    Vector4 mLocalSecondDirection;
    Vector4 mRoot; // the root of the previous step

    u32 nodeCount() const { return mPointCount; }
    u32 mode() const { return (mFlags & kModeMask) >> kModeShift; }
    u32 strandCount() const { return mode() == kModeStrands && mRampCount > 1 ? mRampCount : 1u; }
    // Bytes of the record with its point arrays for N points (and `strands` strands).
    static constexpr u32 bytesFor(u32 n, u32 strands = 1) {
        return static_cast<u32>(sizeof(Vector4)) * (10u + 3u * n * strands);
    }
    Vector4* points() const { return reinterpret_cast<Vector4*>(const_cast<NodeChain*>(this) + 1); }
    Vector4* strand(u32 s) const { return points() + 3u * nodeCount() * s; }
    Vector4* velocities(u32 s = 0) const { return strand(s); }
    Vector4* positions(u32 half, u32 s = 0) const { return strand(s) + nodeCount() * (1 + (half & 1u)); }
    // The damping ramp's length; mode 2 uses the count for its strands.
    u32 rampCount() const { return mode() == kModeStrands ? 0u : mRampCount; }

    // One step of points 1..N-1 under force F with rest length x; stores the chain length (0 for a
    // chain of fewer than two points, which is not moved).
    void step(Vector4* positions, Vector4* velocities, const Vector4& force, f32 x);
    // Also moves the points by the generator force G, weakening towards point 0.
    void stepForced(Vector4* positions, Vector4* velocities, const Vector4& force, f32 x, const Vector4& g);
    // The force blends from F at point 0 to F2 at the free end, shaped by the bend bias.
    void stepBent(Vector4* positions, Vector4* velocities, const Vector4& force, const Vector4& force2,
                  f32 x);
    void stepBentForced(Vector4* positions, Vector4* velocities, const Vector4& force, const Vector4& force2,
                        f32 x, const Vector4& g);
};
static_assert(offsetof(NodeChain, mWorldLength) == 8 && offsetof(NodeChain, mForceScale) == 12);
static_assert(offsetof(NodeChain, mStiffness) == 20 && offsetof(NodeChain, mFlags) == 28);
static_assert(offsetof(NodeChain, mPointCount) == 32 && offsetof(NodeChain, mTrackTimes) == 34);
static_assert(offsetof(NodeChain, mExtra) == 44 && offsetof(NodeChain, mFirstRandoms) == 52);
static_assert(offsetof(NodeChain, mWeightRandom) == 76 && offsetof(NodeChain, mBaseLength) == 80);
static_assert(offsetof(NodeChain, mDirection) == 96 && offsetof(NodeChain, mRoot) == 144);
static_assert(sizeof(NodeChain) == 160 && alignof(NodeChain) == 16);

// The bent weights (first, second) at t along the chain for bend bias `bias`.
void chainBendWeights(f32 t, f32 bias, f32& wA, f32& wB);
