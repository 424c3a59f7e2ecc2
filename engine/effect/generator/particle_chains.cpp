// The ropes: a particle's own rope (motion kind 3) and the generator's rope its path particles
// travel along (vertex type 4), both one NodeChain laid out and stepped by the chain solvers, and the
// cloth's grid of such ropes, laid out and stepped row by row with its flutter and sag; the
// strip path's arc-length table, the path point on the emission strip, and the release of a path
// particle into free flight.

#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/chain_layouts.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/draw/node_grid.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_motion_local.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_unit.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace motion_local;

namespace particle_chains {

// The rope parameter block.
constexpr u32 kRopeFlags = 0;
// Two nibbles per direction: the low one picks the axis that is turned and the next one the Euler
// code. The first direction uses bits 0 to 7, the second bits 8 to 15.
constexpr u32 kRopeCodes = 4;
// A ranged float takes eight bytes here, which is why the offsets from 8 up to 120 advance in
// eights.
constexpr u32 kRopeLength = 8;
constexpr u32 kRopeLengthStep = 16;
constexpr u32 kRopeWeight = 24;
// Three ranged floats in a row: force scale at 32, damping at 40 and stiffness at 48.
constexpr u32 kRopeRandoms = 32;
constexpr u32 kRopeFirstAngles = 56;
constexpr u32 kRopeSecondAngles = 80;
constexpr u32 kRopeExtra1 = 104;
constexpr u32 kRopeExtra2 = 112;
constexpr u32 kRopeFollowFactor = 120;
constexpr u32 kRopeFollowDecay = 124;
constexpr u32 kRopeStepDamping = 128;
// The length and weight track offsets are 16 bits wide and the two direction track offsets 32
// bits, so the accessors differ. In all four, zero means there is no track.
constexpr u32 kRopeLengthTrack = 132;
constexpr u32 kRopeWeightTrack = 134;
constexpr u32 kRopeFirstTrack = 136;
constexpr u32 kRopeSecondTrack = 140;
// Bits of its flags.
constexpr u16 kRopeFirstByAxisScale = 1u << 0;
constexpr u16 kRopeSecondByAxisScale = 1u << 1;
constexpr u16 kRopeFirstFromSpawn = 1u << 2;
constexpr u16 kRopeSecondFromSpawn = 1u << 3;
constexpr u16 kRopeWithExtras = 1u << 4; // also the generator's frame offset in the steps
constexpr u16 kRopeTurnSecond = 1u << 5;
constexpr u16 kRopeFollowRoot = 1u << 6;

// The generator rope's fields of the draw block, and the vertex-type extra block.
constexpr u32 kRopeDrawChainParams = 128;
constexpr u32 kRopeDrawChainPoints = 120;
// This is byte 6 of the rope parameters, 128 + 6, the same byte initMotionChain reads with
// params.u8At(6).
constexpr u32 kRopeDrawChainRamp = 134;
// What follows this header depends on the vertex type: a NodeChain for type 4, the arc-length
// table for type 3.
constexpr u32 kRopeExtraHeader = 32;
constexpr u32 kRopeExtraScaleFactor = 28;

// The path block fields routine 4 and the release read.
constexpr u32 kRopeBlockMotionFlags = 68;
constexpr u32 kRopeBlockDistance = 72;
// Two distances lie here, at 72 and 76; placeOnChain picks one by its distance index.
constexpr u32 kRopeBlockOffset = 80;
constexpr u32 kRopeBlockAngles = 96;
constexpr u16 kRopeMotionRotate = 0x2;
constexpr u16 kRopeMotionPath = 0x1;
// The draw block's release fields.
constexpr u32 kRopeDrawSpeed = 40;
constexpr u32 kRopeDrawGravity = 48;
constexpr u32 kRopeDrawSpeedTrack = 58;
constexpr u32 kRopeDrawFallTrack = 60;
constexpr u32 kRopeDrawEndFlags = 64;
constexpr u32 kRopeDrawAcceleration = 72;

// The draw strip word and the common block's strip emission word.
constexpr u32 kRopeDrawStripWord = 120;
// These two bytes belong to the 32-bit word read at 120, whose first byte is the curve mode. A
// change to one field must leave the others intact.
constexpr u32 kRopeDrawStripPart = 122;
constexpr u32 kRopeDrawStripSamples = 124;
constexpr u32 kRopeStripClosed = 1u << 11;
constexpr u32 kRopeStripOnModel = 1u << 14;
constexpr u32 kRopeCommonStripMode = 124;
constexpr u32 kRopeStripModeJointFrame = 1u << 10;

// Frame flags of a particle.
constexpr u32 kRopeFrameDirection = 0x80;
constexpr u32 kRopeFrameWorldDirection = 0x100;
constexpr u32 kRopeEndReached = 0x400;

// Tells which of the two position halves of the generator's rope is the current one; ropeFrameOf
// turns it into 0 or 1.
constexpr u32 kRopeGenChainHalf = 1u << 8;
constexpr u32 kRopeVertexTypeShift = 16; // of mKindBits

// x, y, z of the three floats at `at`; w 0.
Vector4 ropeVec3At(const u8* bytes, u32 at) {
    f32 v[3];
    std::memcpy(v, bytes + at, sizeof v);
    return {v[0], v[1], v[2], 0.0f};
}

// Random values are kept in u32 fields of the chain. Copying the bits, not converting the number,
// lets ropeBitsFloat return exactly the same float later.
u32 ropeFloatBits(f32 v) {
    u32 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
f32 ropeBitsFloat(u32 bits) {
    f32 v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Where a rope's frame, scale, tracks and randoms come from: the joint for the generator's rope,
// the generator's world matrix for a particle's.
struct RopeFrame {
    // Rows 0 to 2 turn a direction from local space into the rope's space, row 3 holds the
    // position.
    Matrix44 mFrame;
    Vector4 mAxisScale;
    f32 mScale;
    // Track offsets count from the start of this whole block, not from the rope parameters inside
    // it. For the generator's rope the parameters start at byte 128 of the same block.
    EffectDataView mTracks;
    // Points into the generator, so random draws made through it change the generator's own
    // counter. The order of the draws therefore decides which value each field gets.
    u32* mpCounter;
    u32 mHalf;
};

// The result holds a pointer into gen and must not outlive it. The chain's mode has to be set
// before this call, since it picks the source of everything but the axis scale.
RopeFrame ropeFrameOf(cParticleGenerator& gen, const NodeChain& chain) {
    RopeFrame f{};
    f.mAxisScale = gen.mpJointSlot != nullptr ? gen.mpJointSlot->mScale : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    if (chain.mode() == NodeChain::kModeGenerator) {
        if (gen.mpJointSlot != nullptr)
            gen.mpJointSlot->getScaledFrameMatrix(f.mFrame);
        else
            f.mFrame = identityMatrix();
        f32 factor = 1.0f;
        // The factor sits in the header of the extra block; without that block the world scale
        // counts alone.
        if (gen.mpVertexExtra != nullptr)
            std::memcpy(&factor, gen.mpVertexExtra + kRopeExtraScaleFactor, sizeof factor);
        f.mScale = factor * gen.mWorldScale;
        f.mTracks = gen.mDrawBlock;
        f.mpCounter = &gen.mCounterA;
        f.mHalf = (gen.mGenFlags & kRopeGenChainHalf) != 0 ? 1u : 0u;
    } else {
        f.mFrame = identityMatrix();
        // The scaled axes fill the rows, so directions turned by this frame also take on the
        // generator's scale. The fourth column keeps the identity's values.
        const Vector4* rows[4] = {&gen.mScaledAxisX, &gen.mScaledAxisY, &gen.mScaledAxisZ, &gen.mPosition};
        for (u32 r = 0; r < 4; ++r) {
            f.mFrame.m[r][0] = rows[r]->x;
            f.mFrame.m[r][1] = rows[r]->y;
            f.mFrame.m[r][2] = rows[r]->z;
        }
        f.mScale = gen.mWorldScale;
        f.mTracks = gen.mParticleBlock;
        f.mpCounter = &gen.mCounterB;
        // Ropes outside the generator mode work in half 0. The particle's own two halves are kept
        // by initMotionChain and updateMotionChain in front of the chain.
        f.mHalf = 0;
    }
    return f;
}

// The length is shared by the n - 1 gaps between nodes: length 10, 6 nodes and scale 2 give 10 / 5
// * 2 = 4. Zero or one node gives 0, which also avoids dividing by zero.
f32 ropeSegmentLength(const NodeChain& chain, f32 scale) {
    const u32 n = chain.nodeCount();
    return n > 1 ? chain.mLength / static_cast<f32>(n - 1) * scale : 0.0f;
}

// Every point of the half (each strand) made relative to its point 0.
void ropeMakeRelative(NodeChain& chain, u32 half) {
    const u32 n = chain.nodeCount();
    for (u32 s = 0; s < chain.strandCount(); ++s) {
        Vector4* p = chain.positions(half, s);
        // A copy is needed, not a reference: the first pass of the loop turns p[0] into zero, and
        // the later points must still subtract the old value.
        const Vector4 origin = p[0];
        for (u32 i = 0; i < n; ++i)
            p[i] = minus3(p[i], origin);
    }
}

// Copies positions and leaves the velocities alone, as those are not kept per half.
void ropeCopyHalf(NodeChain& chain, u32 from, u32 to) {
    for (u32 s = 0; s < chain.strandCount(); ++s)
        std::memcpy(chain.positions(to, s), chain.positions(from, s), sizeof(Vector4) * chain.nodeCount());
}

} // namespace particle_chains

using namespace particle_chains;

// Sets chain.mDirection and, when hasSecond comes back true, the second direction as well. The
// unrotated directions stay in the chain, so a later call with first false can turn them by the
// current frame without new random draws. The second weight and its track flag must be settled
// before the call, because they decide hasSecond.
void cParticleGenerator::setChainDirections(NodeChain& chain, const EffectDataView& params,
                                            const Vector4& spawnDirection, u32 frameFlags, bool first,
                                            Vector4& second, bool& hasSecond) {
    const RopeFrame f = ropeFrameOf(*this, chain);
    const u16 pflags = params.u16At(kRopeFlags);
    const u32 codes = params.u32At(kRopeCodes);
    // One direction: from the spawn direction, its track or its angle pairs; `local` kept.
    auto direction = [&](bool fromSpawn, bool byAxisScale, u32 trackFlag, u32 trackAt, u32 timeIndex,
                         u32 anglesAt, u32* randoms, u32 codeShift, Vector4& local) {
        // The spawn direction needs both the particle's frame flag and the parameter bit; with
        // either one missing, the track or the angle pairs are used.
        if ((frameFlags & kRopeFrameDirection) != 0 && fromSpawn) {
            const Vector4 g = spawnDirection;
            if ((frameFlags & kRopeFrameWorldDirection) == 0)
                local = g;
            // A direction already in world space gets the axis scale but no rotation, since the
            // frame would turn it a second time. It is also not stored in local.
            return (frameFlags & kRopeFrameWorldDirection) != 0 || byAxisScale ? perAxis3(g, f.mAxisScale)
                                                                               : rotateByMatrix(g, f.mFrame);
        }
        const u32 trackOffset = params.u32At(trackAt);
        // The flag alone is not enough: it is cleared for tracks that have ended their work, and a
        // zero offset would point at the start of the block instead of at a track.
        const bool live = (chain.mFlags & trackFlag) != 0 && trackOffset != 0;
        // Without a live track the angles are drawn on the first call and never again, so the
        // direction keeps its local value and follows the frame's rotation. With a live track it
        // is evaluated anew on every call.
        if (first || live) {
            Vector4 angles{};
            if (live) {
                // One random per angle, drawn once and stored. Fresh draws on later calls would
                // make a live track jump from frame to frame.
                if (first)
                    for (u32 i = 0; i < 3; ++i)
                        randoms[i] = ropeFloatBits(EffectRandomTable::nextFloat(*f.mpCounter));
                const KeyTrack track = KeyTrack::at(f.mTracks, trackOffset);
                angles = evalKeyTrackVec3(track, chain.mTrackTimes[timeIndex], ropeBitsFloat(randoms[0]),
                                          ropeBitsFloat(randoms[1]), ropeBitsFloat(randoms[2]));
            } else {
                for (u32 i = 0; i < 3; ++i)
                    (&angles.x)[i] = rangedFloat(*f.mpCounter, params, anglesAt + 8 * i);
            }
            rotateAxisByEuler(local, asVector3(angles), (codes >> (codeShift + 4)) & 0xFu,
                              (codes >> codeShift) & 0xFu);
        }
        return byAxisScale ? perAxis3(local, f.mAxisScale) : rotateByMatrix(local, f.mFrame);
    };
    // The track times have fixed slots: 0 for length, 1 for the first direction, 2 for the second
    // and 3 for the weight. The code that fills mTrackTimes uses the same order.
    const Vector4 firstDirection = direction(
        (pflags & kRopeFirstFromSpawn) != 0, (pflags & kRopeFirstByAxisScale) != 0, NodeChain::kFirstTrack,
        kRopeFirstTrack, 1, kRopeFirstAngles, chain.mFirstRandoms, 0, chain.mLocalDirection);
    chain.mDirection = firstDirection;
    // A weight track counts even while its value is zero. The angle pairs are drawn on the first
    // call alone, so skipping them then would leave no second direction when the weight rises
    // later.
    hasSecond = chain.mSecondWeight != 0.0f || (chain.mFlags & NodeChain::kWeightTrack) != 0;
    if (!hasSecond)
        return;
    second = direction((pflags & kRopeSecondFromSpawn) != 0, (pflags & kRopeSecondByAxisScale) != 0,
                       NodeChain::kSecondTrack, kRopeSecondTrack, 2, kRopeSecondAngles, chain.mSecondRandoms,
                       8, chain.mLocalSecondDirection);
    // Makes the second direction relative to the first: the rotation that takes the first
    // direction's axis onto the first direction is applied to the second. The first is normalised
    // before this because it may carry axis scale.
    if ((pflags & kRopeTurnSecond) != 0) {
        Vector4 axis;
        axisUnitVector(axis, codes & 0xFu);
        Matrix44 arc;
        shortestArcMatrix(arc, asVector3(axis), normalised(asVector3(firstDirection)));
        second = rotateByMatrix(second, arc);
    }
}

u32 cParticleGenerator::initChain(NodeChain& chain, const EffectDataView& params, const Vector4& root,
                                  const Vector4& spawnDirection, u32 frameFlags) {
    return initChainOrGrid(chain, nullptr, params, root, spawnDirection, frameFlags);
}

// The grid holds the chain that carries its parameters and nodes. Passing both selects the
// row-wise layout, while the shared setup works on the chain as for a single rope.
u32 cParticleGenerator::initChain(NodeGrid& grid, const EffectDataView& params, const Vector4& root,
                                  const Vector4& spawnDirection, u32 frameFlags) {
    return initChainOrGrid(grid.mChain, &grid, params, root, spawnDirection, frameFlags);
}

void cParticleGenerator::updateChain(NodeChain& chain, const EffectDataView& params, const Vector4& root,
                                     const Vector4& spawnDirection, u32 frameFlags) {
    updateChainOrGrid(chain, nullptr, params, root, spawnDirection, frameFlags);
}

void cParticleGenerator::updateChain(NodeGrid& grid, const EffectDataView& params, const Vector4& root,
                                     const Vector4& spawnDirection, u32 frameFlags) {
    updateChainOrGrid(grid.mChain, &grid, params, root, spawnDirection, frameFlags);
}

// The caller must have set the point count, mode, track flags and track times. Length comes first,
// since the segment length follows from it, and the weight precedes the directions, which need it.
// The layout is last and uses all of these. The return value is the chain's mode bits.
u32 cParticleGenerator::initChainOrGrid(NodeChain& chain, NodeGrid* grid, const EffectDataView& params,
                                        const Vector4& root, const Vector4& spawnDirection, u32 frameFlags) {
    const RopeFrame f = ropeFrameOf(*this, chain);
    u32& counter = *f.mpCounter;
    const u16 pflags = params.u16At(kRopeFlags);
    const u32 n = chain.nodeCount();

    bool lengthFromTrack = false;
    if ((chain.mFlags & NodeChain::kLengthTrack) != 0 && params.u16At(kRopeLengthTrack) != 0) {
        const f32 r = EffectRandomTable::nextFloat(counter);
        const KeyTrack track = KeyTrack::at(f.mTracks, params.u16At(kRopeLengthTrack));
        chain.mLength = std::fmax(0.0f, evalKeyTrackFloat(track, chain.mTrackTimes[0], r));
        // While a length track is live this field holds its random and not a step;
        // updateChainOrGrid hands it back to the track evaluation.
        chain.mLengthStep = r;
        // A track evaluated at birth gives a fixed starting length. Its flag is dropped below, and
        // the step drawn further down then replaces the random in mLengthStep.
        lengthFromTrack = !track.evaluatedAtBirth();
        if (!lengthFromTrack)
            chain.mFlags &= ~NodeChain::kLengthTrack;
    } else {
        chain.mFlags &= ~NodeChain::kLengthTrack;
        // Length is kept at zero or above, so a range reaching below zero gives a collapsed rope
        // and not one turned inside out.
        chain.mLength = std::fmax(0.0f, rangedFloat(counter, params, kRopeLength));
    }
    // Following the root rules out the length track. The update tests the track flag first, so
    // leaving it set would keep the follow branch from being reached.
    if ((pflags & kRopeFollowRoot) != 0) {
        chain.mFlags = (chain.mFlags | NodeChain::kFollowRoot) & ~NodeChain::kLengthTrack;
        chain.mLengthStep = 0.0f;
    } else if (!lengthFromTrack) {
        chain.mLengthStep = rangedFloat(counter, params, kRopeLengthStep);
        // A zero step leaves the flag as it is, so a rope of constant length does not take the
        // stepping branch on its account.
        if (chain.mLengthStep != 0.0f)
            chain.mFlags |= NodeChain::kLengthSteps;
    }

    chain.mForceScale = rangedFloat(counter, params, kRopeRandoms);
    chain.mDamping = rangedFloat(counter, params, kRopeRandoms + 8);
    chain.mStiffness = rangedFloat(counter, params, kRopeRandoms + 16);
    const f32 e = ropeSegmentLength(chain, f.mScale);
    // The sum of the segments: 6 nodes with segments of 4 give 20. placeOnChain takes this as the
    // distance at which the path ends.
    chain.mWorldLength = n > 1 ? static_cast<f32>(n - 1) * e : 0.0f;
    // Remembers the starting length, which is the lower bound and the measure for decay and limit
    // when the rope follows its root.
    chain.mBaseLength = chain.mLength;
    if ((pflags & kRopeWithExtras) != 0) {
        chain.mExtra[0] = rangedFloat(counter, params, kRopeExtra1);
        // The second extra is given for the whole rope and stored per segment: 10 over 6 nodes
        // becomes 2. A single node has no segment and gets 0.
        chain.mExtra[1] = n > 1 ? rangedFloat(counter, params, kRopeExtra2) / static_cast<f32>(n - 1) : 0.0f;
    } else {
        chain.mExtra[0] = chain.mExtra[1] = 0.0f;
    }

    if ((chain.mFlags & NodeChain::kWeightTrack) != 0 && params.u16At(kRopeWeightTrack) != 0) {
        const f32 r = EffectRandomTable::nextFloat(counter);
        // Kept as bits so that a live weight track is evaluated with the same random in later
        // updates.
        chain.mWeightRandom = ropeFloatBits(r);
        const KeyTrack track = KeyTrack::at(f.mTracks, params.u16At(kRopeWeightTrack));
        chain.mSecondWeight = evalKeyTrackFloat(track, chain.mTrackTimes[3], r);
        if (track.evaluatedAtBirth())
            chain.mFlags &= ~NodeChain::kWeightTrack;
    } else {
        // The flag is cleared also when it was set without a track offset; otherwise the update
        // would read a track at offset 0.
        chain.mFlags &= ~NodeChain::kWeightTrack;
        chain.mSecondWeight = rangedFloat(counter, params, kRopeWeight);
    }

    Vector4 second{};
    bool hasSecond = false;
    setChainDirections(chain, params, spawnDirection, frameFlags, true, second, hasSecond);
    // The root is stored apart from the points, which are relative to node 0. The next update
    // takes the root's movement from the difference to this value.
    if (chain.mode() != NodeChain::kModeStrands)
        chain.mRoot = {root.x, root.y, root.z, 0.0f};

    // The layouts pull along their directions with the rope's force.
    chain.mGravity = chain.mForceScale;
    // With no nodes there is nothing to lay out, and the chain still has its parameters set. The
    // second direction is scaled by its weight here, so the layouts get one combined vector.
    if (n > 0 && grid != nullptr) {
        if (hasSecond)
            layoutGridBent(*grid, params, e, asVector3(chain.mDirection),
                           asVector3(times3(second, chain.mSecondWeight)), mFrameOffset);
        else
            layoutGrid(*grid, params, e, asVector3(chain.mDirection), mFrameOffset);
        ropeMakeRelative(chain, f.mHalf);
    } else if (n > 0) {
        if (hasSecond)
            layoutChainBent(chain, params, f.mHalf, e, asVector3(chain.mDirection),
                            asVector3(times3(second, chain.mSecondWeight)), mFrameOffset);
        else
            layoutChain(chain, params, f.mHalf, e, asVector3(chain.mDirection), mFrameOffset);
        // Mode 2's strands start as one.
        for (u32 s = 1; s < chain.strandCount(); ++s)
            std::memcpy(chain.strand(s), chain.strand(0), sizeof(Vector4) * 3 * n);
        // Done after the strands are copied, so that every strand starts at its own zero point.
        ropeMakeRelative(chain, f.mHalf);
        // The generator's rope needs valid points in both halves: its next update begins by
        // copying the other half over the current one.
        if (chain.mode() == NodeChain::kModeGenerator)
            ropeCopyHalf(chain, f.mHalf, f.mHalf ^ 1u);
    }
    return chain.mFlags & NodeChain::kModeMask;
}

// Takes one step: carries the root's movement into node 0, settles length, weight and directions,
// runs the solver and makes the points relative again. The solver needs the new length and forces,
// so those steps must stay in front of it.
void cParticleGenerator::updateChainOrGrid(NodeChain& chain, NodeGrid* grid, const EffectDataView& params,
                                           const Vector4& root, const Vector4& spawnDirection,
                                           u32 frameFlags) {
    // In this owner mode the rope is laid out afresh on each update, and the normal step below
    // still runs on the result.
    if (mpOwner != nullptr && (mpOwner->mEffectFlags & uBaseEffect::kModeChainReset) != 0)
        initChainOrGrid(chain, grid, params, root, spawnDirection, frameFlags);
    const RopeFrame f = ropeFrameOf(*this, chain);
    const u32 n = chain.nodeCount();
    if (n == 0)
        return;
    const u32 h = f.mHalf;
    // The current half starts from the other half's points, and the step then changes only the
    // current one. The other half so keeps the points as they were before this step.
    if (chain.mode() == NodeChain::kModeGenerator)
        ropeCopyHalf(chain, h ^ 1u, h);

    f32 moved = 0.0f;
    if (chain.mode() != NodeChain::kModeStrands) {
        // Node 0 takes the root's movement while the other nodes stay relative to the old root. If
        // the root goes from x 1 to x 3, node 0 moves to x 2 and a node at x 0 stays. Before any
        // pull by the solver, making the points relative again would put that node at x -2, so the
        // rope trails behind.
        const Vector4 m = minus3(root, chain.mRoot);
        chain.positions(h)[0] = m;
        chain.mRoot = {root.x, root.y, root.z, 0.0f};
        // Used by the follow branch alone. For the strands mode it stays 0, as no root movement is
        // taken there.
        moved = length3(m);
    }

    // The three ways to change the length exclude one another, in this order: track, damped steps,
    // following the root. With none of the flags set the length stays as it is.
    if ((chain.mFlags & NodeChain::kLengthTrack) != 0) {
        const KeyTrack track = KeyTrack::at(f.mTracks, params.u16At(kRopeLengthTrack));
        chain.mLength = std::fmax(0.0f, evalKeyTrackFloat(track, chain.mTrackTimes[0], chain.mLengthStep));
    } else if ((chain.mFlags & NodeChain::kLengthSteps) != 0) {
        // The step is added before it is damped. Length 10 with step 2 and damping 0.5 goes to 12,
        // 13, 13.5 and closes in on 14.
        chain.mLength = std::fmax(0.0f, chain.mLength + chain.mLengthStep);
        chain.mLengthStep *= params.f32At(kRopeStepDamping);
    } else if ((chain.mFlags & NodeChain::kFollowRoot) != 0) {
        // The carried step is damped as the length step is, so a steady root speed gives a steady
        // growth.
        const f32 base = chain.mBaseLength;
        // With base 10, decay 0.1, damping 0.5 and a root moving 3 per update, the first growth is
        // 0 + 3 - 1 = 2 and the length becomes 12. The second is 1 + 3 - 1 = 3, giving 15. A
        // resting root makes the growth negative after a while, and the rope shrinks back.
        const f32 grow = chain.mLengthStep * params.f32At(kRopeStepDamping) + moved -
                         params.f32At(kRopeFollowDecay) * base;
        const f32 next = chain.mLength + grow;
        const f32 limit = params.f32At(kRopeFollowFactor) * base;
        // At either bound the carried step is dropped. Otherwise growth stored at the limit would
        // go on pushing after the root has slowed down.
        if (next < base) {
            chain.mLength = base;
            chain.mLengthStep = 0.0f;
        } else if (next > limit) {
            chain.mLength = limit;
            chain.mLengthStep = 0.0f;
        } else {
            chain.mLength = next;
            chain.mLengthStep = grow;
        }
    }
    // Taken after the length change so the solver works with this update's length.
    const f32 e = ropeSegmentLength(chain, f.mScale);
    if ((chain.mFlags & NodeChain::kWeightTrack) != 0) {
        const KeyTrack track = KeyTrack::at(f.mTracks, params.u16At(kRopeWeightTrack));
        chain.mSecondWeight =
            evalKeyTrackFloat(track, chain.mTrackTimes[3], ropeBitsFloat(chain.mWeightRandom));
    }

    Vector4 second{};
    bool hasSecond = false;
    // With first false the stored local directions are used again, and only spawn directions and
    // live tracks give new ones.
    setChainDirections(chain, params, spawnDirection, frameFlags, false, second, hasSecond);
    const Vector4 force = times3(chain.mDirection, chain.mForceScale);
    // When there is no second direction this stays a zero vector, and the solvers that take it are
    // not called.
    const Vector4 force2 = times3(second, chain.mForceScale * chain.mSecondWeight);
    // The same bit that gave the chain its two extra values also chooses the solvers that take the
    // generator's frame offset.
    const bool withOffset = (params.u16At(kRopeFlags) & kRopeWithExtras) != 0;
    if (grid != nullptr) {
        // Once per update and before the rows. Calling it inside the loop would advance the
        // flutter by the number of rows.
        grid->stepFlutter();
        for (u32 r = 0; r < grid->strandCount(); ++r) {
            // Rows share forces and segment length but have their own positions and velocities.
            // The row index goes to the solver as well, unlike in the single rope's step.
            Vector4* p = grid->strandPositions(r);
            Vector4* v = grid->strandVelocities(r);
            if (hasSecond) {
                if (withOffset)
                    grid->stepRowBentForced(p, v, force, force2, e, mFrameOffset, r);
                else
                    grid->stepRowBent(p, v, force, force2, e, mFrameOffset, r);
            } else if (withOffset) {
                grid->stepRowForced(p, v, force, e, mFrameOffset, r);
            } else {
                grid->stepRow(p, v, force, e, mFrameOffset, r);
            }
        }
        ropeMakeRelative(chain, h);
        return;
    }
    // Strands are stepped one after the other with the same forces. They differ through their own
    // positions and velocities.
    for (u32 s = 0; s < chain.strandCount(); ++s) {
        Vector4* p = chain.positions(h, s);
        Vector4* v = chain.velocities(s);
        if (hasSecond) {
            if (withOffset)
                chain.stepBentForced(p, v, force, force2, e, mFrameOffset);
            else
                chain.stepBent(p, v, force, force2, e);
        } else if (withOffset) {
            chain.stepForced(p, v, force, e, mFrameOffset);
        } else {
            chain.step(p, v, force, e);
        }
    }
    // Takes node 0's movement back out of the points, so node 0 is zero again and the stored root
    // carries the position.
    ropeMakeRelative(chain, h);
}

// Null unless the generator has an extra block and its vertex type is 4. The callers rely on this
// test, because for type 3 the same bytes hold the arc-length table.
NodeChain* cParticleGenerator::vertexChain() const {
    const u32 vertexType = (mKindBits >> kRopeVertexTypeShift) & 0xFu;
    if (mpVertexExtra == nullptr || vertexType != 4)
        return nullptr;
    return reinterpret_cast<NodeChain*>(mpVertexExtra + kRopeExtraHeader);
}

namespace particle_chains {

// The generator rope's shape and track flags from the draw block; a later call refreshes the times of
// the flagged tracks only.
void ropeSetupVertexChain(cParticleGenerator& gen, NodeChain& chain, bool first) {
    const EffectDataView& d = gen.mDrawBlock;
    // The parameters are a view from byte 128 on, yet the tracks further down are looked up
    // through d, since their offsets count from the draw block's start.
    const EffectDataView params = d.from(kRopeDrawChainParams);
    chain.mPointCount = d.u8At(kRopeDrawChainPoints);
    chain.mRampCount = d.u8At(kRopeDrawChainRamp);
    struct Track {
        u32 offset;
        u32 flag;
    };
    // The position in this array is also the index into mTrackTimes, so the order length, first,
    // second, weight must match the slots the evaluation reads.
    const Track tracks[4] = {{params.u16At(kRopeLengthTrack), NodeChain::kLengthTrack},
                             {params.u32At(kRopeFirstTrack), NodeChain::kFirstTrack},
                             {params.u32At(kRopeSecondTrack), NodeChain::kSecondTrack},
                             {params.u16At(kRopeWeightTrack), NodeChain::kWeightTrack}};
    // A plain assignment drops the track, step and follow flags of an earlier rope and leaves the
    // mode alone.
    if (first)
        chain.mFlags = NodeChain::kModeGenerator << NodeChain::kModeShift;
    const TrackClocks clocks = gen.trackClocks();
    for (u32 i = 0; i < 4; ++i) {
        if (tracks[i].offset == 0)
            continue;
        if (first)
            chain.mFlags |= tracks[i].flag;
        // initChainOrGrid clears the length or weight flag when that track is evaluated at birth,
        // so such a track is no longer timed here.
        if ((chain.mFlags & tracks[i].flag) != 0)
            chain.mTrackTimes[i] =
                static_cast<u16>(selectGeneratorTrackTime(clocks, KeyTrack::at(d, tracks[i].offset)));
    }
}

} // namespace particle_chains

void cParticleGenerator::initVertexChain() {
    NodeChain* chain = vertexChain();
    if (chain == nullptr)
        return;
    // Must come before initChain, which needs the point count, the mode and the track times.
    ropeSetupVertexChain(*this, *chain, true);
    // The frame flags are 0, so the spawn direction passed here is not read; the directions come
    // from the tracks or the angle pairs.
    initChain(*chain, mDrawBlock.from(kRopeDrawChainParams), slotPosition(), {0.0f, 0.0f, 1.0f, 0.0f}, 0);
}

void cParticleGenerator::updateVertexChain() {
    NodeChain* chain = vertexChain();
    if (chain == nullptr)
        return;
    // With first false the flags are kept, so what initChain decided about tracks and following
    // still holds.
    ropeSetupVertexChain(*this, *chain, false);
    updateChain(*chain, mDrawBlock.from(kRopeDrawChainParams), slotPosition(), {0.0f, 0.0f, 1.0f, 0.0f}, 0);
}

// Turns a distance travelled along the rope into a point and writes it to out. Returns
// kRopeEndReached when the distance lies past the rope, otherwise 0. Without a rope or nodes it
// returns 0 and leaves out untouched, so the caller must have given it a value.
u32 cParticleGenerator::placeOnChain(const u8* vertexBlock, Vector4& out, u32 distanceIndex, u32 half) {
    const NodeChain* chain = vertexChain();
    if (chain == nullptr || chain->nodeCount() == 0)
        return 0;
    const u32 n = chain->nodeCount();
    const Vector4* p = chain->positions(half);
    const f32 total = chain->mWorldLength;
    f32 t = 0.0f;
    std::memcpy(&t, vertexBlock + kRopeBlockDistance + 4 * (distanceIndex & 1u), sizeof t);
    u32 result = 0;
    // The last node is the default and stays in place when the distance is at or past the end.
    Vector4 point = p[n - 1];
    if (t < total && n > 1) {
        f32 start = 0.0f;
        bool found = false;
        // Walks the segments by their real lengths. With nodes at distances 0, 4 and 8 and t = 5,
        // the first segment ends at 4 and is passed; the second gives (5 - 4) / 4 = 0.25 of the
        // way between its nodes.
        for (u32 i = 0; i + 1 < n && !found; ++i) {
            const f32 l = length3(minus3(p[i + 1], p[i]));
            // Nodes lying on one another are skipped, which avoids a division by zero below.
            if (l <= 0.0f)
                continue;
            if (start + l > t) {
                point = plus3(p[i], times3(minus3(p[i + 1], p[i]), (t - start) / l));
                found = true;
            }
            start += l;
        }
        // The real segments can add up to less than the stored world length, so the walk may run
        // out although t was below the total.
        if (!found)
            result = kRopeEndReached;
    } else {
        result = kRopeEndReached;
    }

    const Matrix44 J = mpJointSlot != nullptr ? mpJointSlot->mPrimaryMatrix : identityMatrix();
    const Vector4 axisScale = mpJointSlot != nullptr ? mpJointSlot->mScale : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    // The rope's points are relative to its root, so the joint's position brings them into the
    // world.
    point = plus3(point, translationOf(J));
    const Vector4 offset = ropeVec3At(vertexBlock, kRopeBlockOffset);
    // The offset is scaled and turned by the joint in both branches, and is added last so the
    // extra rotations do not touch it.
    const Vector4 turnedOffset = rotateByMatrix(perAxis3(offset, axisScale), J);
    u16 motionFlags = 0;
    std::memcpy(&motionFlags, vertexBlock + kRopeBlockMotionFlags, sizeof motionFlags);
    if ((motionFlags & kRopeMotionRotate) == 0) {
        out = plus3(point, turnedOffset);
    } else {
        const Vector4 angles = ropeVec3At(vertexBlock, kRopeBlockAngles);
        Matrix44 euler;
        eulerToMatrix(euler, asVector3(angles), mGenFlags & 0xFu);
        Vector4 axis;
        axisUnitVector(axis, (mGenFlags >> 4) & 0xFu);
        // The rotation that takes the generator's axis onto the rope's first direction.
        Matrix44 arc;
        shortestArcMatrix(arc, asVector3(axis), normalised(asVector3(chain->mDirection)));
        // J's rotation undone (the identity for a singular J).
        Matrix44 rotation = identityMatrix();
        // The rows are copied without the translation, so the inverse undoes the turn and scale of
        // the joint but does not move the point.
        for (u32 r = 0; r < 3; ++r)
            setMatrixRow(rotation, r, xyz0(matrixRow(J, r)));
        Matrix44 inverse = identityMatrix();
        invert(rotation, inverse);
        // From the inside out: undo the joint's rotation, apply the path angles, then turn towards
        // the rope's direction. The order matters, as rotations do not commute.
        out = plus3(rotateByMatrix(rotateByMatrix(rotateByMatrix(point, inverse), euler), arc), turnedOffset);
    }
    out.w = 0.0f;
    return result;
}

// Gets a point and normal from the draw strip by one of five methods and adds the given offset.
// The result is written to out, which is also returned.
Vector4& cParticleGenerator::placeOnStripModel(Vector4& out, const ParticleSpawnParams& spawn,
                                               const Vector3& offset) {
    const Matrix44 J = mpJointSlot != nullptr ? mpJointSlot->mPrimaryMatrix : identityMatrix();
    const Vector4 s = mpJointSlot != nullptr ? mpJointSlot->mScale : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    const u32 word = mCommonBlock.u32At(kRopeCommonStripMode);
    Vector4 point{}, normal{};
    // What the strip methods return decides the space: true means the point needs no joint
    // transform, false means it is still local to the joint.
    bool placed = false;
    switch (word & 0xFFu) {
    case 0:
        placed = stripSpawnPoint(spawn, point, normal);
        break;
    case 1:
        placed = stripSpawnLerp(spawn, point, normal);
        break;
    case 2:
        placed = stripSpawnHermite(spawn, point, normal);
        break;
    case 3:
        placed = stripSpawnSpline(spawn, point, normal);
        break;
    case 4:
        placed = stripSpawnTriangle(spawn, point, normal);
        break;
    default:
        // No strip point for such a mode: the joint's own place.
        out = translationOf(J);
        return out;
    }
    const Vector4 o = asVector4(offset);
    const bool jointFrame = (word & kRopeStripModeJointFrame) != 0;
    Matrix44 arc = identityMatrix();
    // Without the joint frame the offset is laid out along the strip's normal, by turning the
    // generator's axis onto it.
    if (!jointFrame) {
        Vector4 axis;
        axisUnitVector(axis, (mGenFlags >> 4) & 0xFu);
        shortestArcMatrix(arc, asVector3(axis), normalised(asVector3(normal)));
    }
    if (placed) {
        const Vector4 scaled = perAxis3(o, s);
        // The point is already in place, so scale and rotation apply to the offset alone.
        out = plus3(point, jointFrame ? rotateByMatrix(scaled, J) : rotateByMatrix(scaled, arc));
        out.w = 0.0f;
    } else {
        // Here the offset is added in local space, and scale, rotation and the joint's position
        // then apply to the sum.
        const Vector4 local = plus3(point, jointFrame ? o : rotateByMatrix(o, arc));
        out = plus3(rotateByMatrix(perAxis3(local, s), J), translationOf(J));
    }
    return out;
}

// The block must have the ballistic layout, as it is read through that type. The last step along
// the path gives the flight direction, and its length can serve as the speed.
void cParticleGenerator::releaseFromPath(ParticleRecord&, u8* vertexBlock, const Vector4& lastStep) {
    auto& block = *reinterpret_cast<BallisticVertexBlock*>(vertexBlock);
    VertexMotionBlock& m = block.mMotion;
    const EffectDataView& d = mDrawBlock;
    const f32 l = length3(lastStep);
    // Below the epsilon the step is passed on as it is, nearly zero and not of unit length, since
    // dividing by so small a length would blow up its noise.
    const Vector4 dir = l >= kNormaliseEpsilon ? times3(lastStep, 1.0f / l) : minus3(lastStep, Vector4{});
    const TrackClocks clocks = trackClocks();
    const f32 jointY = mpJointSlot != nullptr ? mpJointSlot->mScale.y : 1.0f;

    // A speed track takes precedence over the end mode in the draw block. Its random is stored in
    // the block, and the flag marks tracks that go on changing after the release.
    if (d.u16At(kRopeDrawSpeedTrack) != 0) {
        const KeyTrack track = KeyTrack::at(d, d.u16At(kRopeDrawSpeedTrack));
        m.mSpeedRandom = EffectRandomTable::nextFloat(mCounterA);
        m.mSpeed = evalKeyTrackFloat(track, selectTrackTime(clocks, track), m.mSpeedRandom);
        if (!track.evaluatedAtBirth())
            m.mMotionFlags |= VertexMotion::kSpeedTrack;
    } else {
        switch (d.u8At(kRopeDrawEndFlags)) {
        case 1:
            // Keeps the pace it had on the path: a last step of length 3 gives a speed of 3.
            m.mSpeed = l;
            break;
        case 2:
            m.mSpeed = rangedFloat(mCounterA, d, kRopeDrawSpeed);
            break;
        default:
            m.mSpeed = 0.0f;
            break;
        }
    }
    // Acceleration, gravity and the falling random are drawn from one counter in this order;
    // swapping them would give different values for the same counter.
    m.mAcceleration = rangedFloat(mCounterA, d, kRopeDrawAcceleration);
    f32 gravity =
        rangedFloat(mCounterA, d, kRopeDrawGravity) * (mpOwner != nullptr ? mpOwner->mGravityCoef : 1.0f);
    // Gravity takes the joint's y scale when the block asks for it, whereas the falling speed from
    // the track takes it in any case.
    if ((m.mHeader.mState & VertexBlockHeader::kGravityByJointY) != 0)
        gravity *= jointY;
    m.mGravity = gravity;
    if (d.u16At(kRopeDrawFallTrack) != 0) {
        const KeyTrack track = KeyTrack::at(d, d.u16At(kRopeDrawFallTrack));
        m.mGravityRandom = EffectRandomTable::nextFloat(mCounterA);
        m.mFallingSpeed = evalKeyTrackFloat(track, selectTrackTime(clocks, track), m.mGravityRandom) * jointY;
        if (!track.evaluatedAtBirth())
            m.mMotionFlags |= VertexMotion::kFallTrack;
    } else {
        m.mFallingSpeed = 0.0f;
    }
    // Velocity and acceleration share one direction, so the acceleration acts along the line of
    // flight and gravity is kept apart.
    m.mVelocity = times3(dir, m.mSpeed);
    block.mAccelerationVector = times3(dir, m.mAcceleration);
    m.mHeader.mDirection = dir;
    // Ends the path motion. The other bits, among them the track flags set above, are kept.
    m.mMotionFlags &= static_cast<u16>(~kRopeMotionPath);
}

namespace particle_chains {

// The draw strip's part as the path uses it; false without a strip or a part of points.
struct RopeStripPart {
    const rEffectStrip* mpStrip = nullptr;
    u32 mPart = 0;
    u32 mPoints = 0;
    bool mClosed = false;
    u32 mSamples = 0;
    u32 mSegments = 0; // spans: points - 1 open, points closed
};

// When this returns false, out may be partly filled and must not be used.
bool ropeStripPartOf(const cParticleGenerator& gen, RopeStripPart& out) {
    out.mpStrip = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpDrawStrip : nullptr;
    if (out.mpStrip == nullptr)
        return false;
    out.mPart = gen.mDrawBlock.u16At(kRopeDrawStripPart);
    u32 triangles = 0;
    if (!out.mpStrip->partCounts(out.mPart, &out.mPoints, &triangles))
        return false;
    out.mClosed = (gen.mDrawBlock.u32At(kRopeDrawStripWord) & kRopeStripClosed) != 0;
    out.mSamples = gen.mDrawBlock.u32At(kRopeDrawStripSamples);
    // Five points make 4 spans when open and 5 when closed, the last one leading back to the
    // start. The test for zero points stops the unsigned subtraction from wrapping.
    out.mSegments = out.mClosed ? out.mPoints : (out.mPoints > 0 ? out.mPoints - 1 : 0);
    return true;
}

} // namespace particle_chains

// Fills a table of running distances, with mSamples entries per segment holding the path length
// from the start to the end of each sample. The first call fills it for any strip; later calls do
// so only for a strip on a model, whose points can move.
void cParticleGenerator::updateStripLengths(bool first) {
    const u32 vertexType = (mKindBits >> kRopeVertexTypeShift) & 0xFu;
    RopeStripPart part;
    if (mpVertexExtra == nullptr || vertexType != 3 || !ropeStripPartOf(*this, part))
        return;
    // Widened to 64 bits, so a large sample count cannot wrap round and slip under the size test.
    const u64 entries = u64{part.mSamples} * part.mSegments;
    // The table is sized for the strip as the element was built: nothing past it is written.
    if (entries * sizeof(f32) > calcNodeVertexSize())
        return;
    f32* table = reinterpret_cast<f32*>(mpVertexExtra + kRopeExtraHeader);
    const bool onModel = mpOwner != nullptr && mpOwner->mpParent != nullptr &&
                         (mpOwner->mPackedParams & uBaseEffect::kParentIsModel) != 0 &&
                         (mDrawBlock.u32At(kRopeDrawStripWord) & kRopeStripOnModel) != 0;
    // A strip that is not on a model keeps the table from the first call.
    if (!first && !onModel)
        return;
    uModel* model = onModel ? static_cast<uModel*>(mpOwner->mpParent) : nullptr;
    const Vector3 scale{m3DScale.x, m3DScale.y, m3DScale.z, 0.0f};
    const u32 n = part.mPoints;
    // The index wraps at the point count, so on a closed path the point after the last is the
    // first. The function is called only from inside the segment loop, where n is above zero.
    auto point = [&](u32 i) {
        Vector4 p{};
        part.mpStrip->getPlacedPosition(part.mPart, scale, model, mPartIndex, i % n, &p);
        return Vector4{p.x, p.y, p.z, 0.0f};
    };
    if (onModel) {
        // The evaluated points follow the table when the area holds them.
        const u64 pointsAt = kRopeExtraHeader + calcNodeVertexSize();
        // The points are optional: an attached area too small for them leaves them out, and the
        // length table is still computed.
        if (pointsAt + u64{n} * sizeof(Vector4) <= mAttachSize)
            part.mpStrip->getPlacedPartPositions(part.mPart, scale, model, mPartIndex,
                                                 reinterpret_cast<Vector4*>(mpVertexExtra + pointsAt));
    }
    const u32 k = part.mSamples;
    const u32 mode = mDrawBlock.u8At(kRopeDrawStripWord);
    // Carried from segment to segment, so the distances rise along the whole path and do not
    // restart.
    f32 total = 0.0f;
    for (u32 seg = 0; seg < part.mSegments; ++seg) {
        f32* out = table + u64{seg} * k;
        const Vector4 a = point(seg), b = point(seg + 1);
        const bool lastOpen = !part.mClosed && seg + 1 == part.mSegments;
        // This curve needs the point after the segment's end. The last segment of an open path has
        // none and is measured as a straight line.
        if (mode == 2 && !lastOpen) {
            // The new total comes back from the call and is the starting distance of the next
            // segment.
            total = hermiteArcLengths(out, a, b, point(seg + 2), total, k);
        } else if (mode == 3 && n >= 4) {
            // Four points around the segment; an open path's ends use the neighbours inside it.
            u32 firstPoint = seg == 0 ? 0 : seg - 1;
            u32 segment = seg == 0 ? 0 : 1;
            if (part.mClosed) {
                // Adding n before taking one away avoids going below zero: with 6 points, segment
                // 0 starts at index 5 and uses points 5, 0, 1 and 2 after wrapping.
                firstPoint = seg + n - 1;
                segment = 1;
            } else if (seg + 1 == part.mSegments) {
                firstPoint = seg - 2;
                segment = 2;
            }
            const Vector4 four[4] = {point(firstPoint), point(firstPoint + 1), point(firstPoint + 2),
                                     point(firstPoint + 3)};
            total = cubicArcLengths(out, four, segment, total, k);
        } else {
            // Equal straight parts.
            const f32 l = length3(minus3(b, a));
            // With a total of 10, a length of 4 and 4 samples the entries are 11, 12, 13 and 14;
            // the last equals the total that the next segment starts from.
            for (u32 m = 0; m < k; ++m)
                out[m] = total + l * static_cast<f32>(m + 1) / static_cast<f32>(k);
            total += k > 0 ? l : 0.0f;
        }
    }
}

// True means the path can be used. Vertex types other than 3 and 4 have no path data to check here
// and pass.
bool cParticleGenerator::checkPathData() const {
    const u32 vertexType = (mKindBits >> kRopeVertexTypeShift) & 0xFu;
    if (vertexType == 4)
        return mDrawBlock.u8At(kRopeDrawChainPoints) > 0;
    if (vertexType != 3)
        return true;
    // Without a draw strip the path has nothing to sample and stays at its start.
    if (mpElementInfo == nullptr || mpElementInfo->mpDrawStrip == nullptr)
        return true;
    RopeStripPart part;
    // A strip exists at this point, so failure means that its part has no usable counts.
    if (!ropeStripPartOf(*this, part))
        return false;
    // A path needs two points to travel between and samples to index.
    return part.mPoints >= 2 && part.mSamples > 0;
}

void cParticleGenerator::initMotionChain(ParticleRecord& particle, const EffectDataView& params) {
    const u32 n = (motionWordOf(particle) >> 8) & 0xFFu;
    // Behind the particle's record come two halves of n points, then, on the next 16-byte
    // boundary, the NodeChain with its own storage. updateMotionChain repeats this arithmetic, so
    // the two must change together.
    u8* area = reinterpret_cast<u8*>(&particle) + mRecordSize;
    const u64 chainAt = (u64{2} * sizeof(Vector4) * n + 15u) & ~u64{15u};
    // If the record, points and chain do not fit in the particle's stride, no rope is made. The
    // update makes the same test before it reads the chain.
    if (n == 0 || u64{mRecordSize} + chainAt + NodeChain::bytesFor(n) > mStride)
        return;
    // Built in place inside the particle's own memory, with no separate allocation.
    auto* chain = new (area + chainAt) NodeChain();
    chain->mPointCount = static_cast<u8>(n);
    chain->mRampCount = params.u8At(6);
    chain->mFlags &= ~0xFFFFu;
    const struct {
        u32 offset;
        u32 flag;
    } tracks[4] = {{params.u16At(kRopeLengthTrack), NodeChain::kLengthTrack},
                   {params.u32At(kRopeFirstTrack), NodeChain::kFirstTrack},
                   {params.u32At(kRopeSecondTrack), NodeChain::kSecondTrack},
                   {params.u16At(kRopeWeightTrack), NodeChain::kWeightTrack}};
    // The clocks are taken for this particle's age, whereas the generator's rope uses the
    // generator's own clocks.
    const TrackClocks clocks = trackClocks(particle.mAge);
    for (u32 i = 0; i < 4; ++i)
        if (tracks[i].offset != 0) {
            chain->mFlags |= tracks[i].flag;
            chain->mTrackTimes[i] =
                static_cast<u16>(selectTrackTime(clocks, KeyTrack::at(mParticleBlock, tracks[i].offset)));
        }
    // The direction is read from the first bytes of the vertex block. Without a block it stays a
    // zero vector.
    const u8* vb = vertexBlockOf(particle);
    Vector4 direction{};
    if (vb != nullptr)
        std::memcpy(&direction, vb, sizeof direction);
    direction = asVector4(normalised(asVector3(direction)));
    // The root is the particle's position in its current half. Its frame flags decide whether the
    // direction just read is used at all.
    initChain(*chain, params, particle.mPos[particle.currentHalf()], direction, particle.mFrameFlags);
    auto* points = reinterpret_cast<Vector4*>(area);
    // Both halves get the same starting points, so the half not yet written by an update holds a
    // valid rope too.
    for (u32 h = 0; h < 2; ++h)
        std::memcpy(points + n * h, chain->positions(0), sizeof(Vector4) * n);
}

void cParticleGenerator::updateMotionChain(ParticleRecord& particle, const EffectDataView& params) {
    const u32 n = (motionWordOf(particle) >> 8) & 0xFFu;
    u8* area = reinterpret_cast<u8*>(&particle) + mRecordSize;
    const u64 chainAt = (u64{2} * sizeof(Vector4) * n + 15u) & ~u64{15u};
    if (n == 0 || u64{mRecordSize} + chainAt + NodeChain::bytesFor(n) > mStride)
        return;
    auto* chain = reinterpret_cast<NodeChain*>(area + chainAt);
    // Compares the count stored in the chain with the motion word, so memory whose chain does not
    // match is not stepped.
    if (chain->nodeCount() != n)
        return;
    const u32 offsets[4] = {params.u16At(kRopeLengthTrack), params.u32At(kRopeFirstTrack),
                            params.u32At(kRopeSecondTrack), params.u16At(kRopeWeightTrack)};
    const u32 flags[4] = {NodeChain::kLengthTrack, NodeChain::kFirstTrack, NodeChain::kSecondTrack,
                          NodeChain::kWeightTrack};
    const TrackClocks clocks = trackClocks(particle.mAge);
    // Tracks whose flag was cleared at birth keep their old time, since they are not evaluated
    // again.
    for (u32 i = 0; i < 4; ++i)
        if (offsets[i] != 0 && (chain->mFlags & flags[i]) != 0)
            chain->mTrackTimes[i] =
                static_cast<u16>(selectTrackTime(clocks, KeyTrack::at(mParticleBlock, offsets[i])));
    const u8* vb = vertexBlockOf(particle);
    Vector4 direction{};
    if (vb != nullptr)
        std::memcpy(&direction, vb, sizeof direction);
    direction = asVector4(normalised(asVector3(direction)));
    updateChain(*chain, params, particle.mPos[particle.currentHalf()], direction, particle.mFrameFlags);
    // Only the current half is written, so the other keeps the points it was given earlier. They
    // are relative to the root, not world positions.
    std::memcpy(reinterpret_cast<Vector4*>(area) + n * particle.currentHalf(), chain->positions(0),
                sizeof(Vector4) * n);
}
