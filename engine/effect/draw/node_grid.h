#pragma once

// The node grid a cloth particle carries: a row of strands fixed along an anchor line, each a chain
// of nodes the rope solver steps (mode 2 of NodeChain, one strand after another), with the cloth's
// own fields before the solver's record and, behind the strands, each strand's anchor point in the
// world and the solver's per-strand and per-node tables. The whole grid lies inline in the
// particle's record; its parts are found through 16-bit offsets from the grid's start. Its row and
// flutter steps live with the rope's in chain_solvers.cpp.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/chain_solvers.h"

#include <cstddef>

// The anchor line of one cloth: the offsets of its start and end from the particle, the unit arch
// direction and the arch vector (that direction times the arch height).
struct ClothAnchorFrame {
    Vector4 mStart;
    Vector4 mEnd;
    Vector4 mArchDirection;
    Vector4 mArch;
};

// Byte offsets of a grid's parts from its start, and its size (a multiple of 16).
struct NodeGridLayout {
    u32 mStrandStride = 0; // from one strand's solver arrays to the next
    u32 mAnchorTable = 0;
    u32 mStrandTable = 0;
    u32 mNodeTable = 0;
    u32 mBytes = 0;
};

struct NodeGrid {
    // Bits of mOptions (the cloth options).
    static constexpr u8 kFlutterA = 1u << 0;
    static constexpr u8 kFlutterB = 1u << 1;
    static constexpr u32 kMaxOffset = 0xFFFF;

    // The layout of `strands` strands of `nodes` nodes. False when either is below 2 (the anchor and
    // node steps divide by one less) or an offset would not fit its 16-bit field.
    static bool planLayout(u32 strands, u32 nodes, NodeGridLayout& out);

    // The counts, the solver's mode 2, the offsets and the two steps set; anchors and tables zeroed.
    // The record must have planLayout's bytes. False, nothing written, when the plan refuses.
    bool layout(u32 strands, u32 nodes);

    u32 strandCount() const { return mStrandCount; }
    u32 nodeCount() const { return mChain.nodeCount(); }
    Vector4* anchors() {
        return reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(this) + mAnchorTableOffset);
    }
    const Vector4* anchors() const {
        return reinterpret_cast<const Vector4*>(reinterpret_cast<const u8*>(this) + mAnchorTableOffset);
    }
    f32* strandTable() { return reinterpret_cast<f32*>(reinterpret_cast<u8*>(this) + mStrandTableOffset); }
    f32* nodeTable() { return reinterpret_cast<f32*>(reinterpret_cast<u8*>(this) + mNodeTableOffset); }
    // Strand i's node positions relative to its anchor (the solver's stepped half), and velocities.
    Vector4* strandPositions(u32 i) const { return mChain.positions(0, i); }
    Vector4* strandVelocities(u32 i) const { return mChain.velocities(i); }

    // The solver word carries the sag factor; the flutter parameters the base and gain of each
    // flutter's phase step (all four the block's floats as they stand).
    f32 sagFactor() const;
    f32 flutterBase(u32 f) const;
    f32 flutterGain(u32 f) const;
    // Any cloth option turns the sag term on.
    bool sags() const { return mOptions != 0; }

    // One step of strand `row` (its positions and velocities): the rope's step with the plain
    // damping on every node, plus, when the grid sags, the sag term G (1 - sin(pi row / (S - 1))
    // sag factor), so the middle strands take less of G than the ends. Stores the row's length.
    void stepRow(Vector4* positions, Vector4* velocities, const Vector4& force, f32 x, const Vector4& g,
                 u32 row);
    // Also moves the nodes by G weakening towards node 0, as the rope's forced step.
    void stepRowForced(Vector4* positions, Vector4* velocities, const Vector4& force, f32 x, const Vector4& g,
                       u32 row);
    // The force blends from F to F2 along the strand, as the rope's bent step.
    void stepRowBent(Vector4* positions, Vector4* velocities, const Vector4& force, const Vector4& force2,
                     f32 x, const Vector4& g, u32 row);
    void stepRowBentForced(Vector4* positions, Vector4* velocities, const Vector4& force,
                           const Vector4& force2, f32 x, const Vector4& g, u32 row);
    // Once an iteration, before the rows: each flutter that is on shifts its table (A the
    // per-strand, B the per-node one) by one entry and puts a new phase in [0, 1] at entry 0,
    // from one more value of its chaotic sequence.
    void stepFlutter();

    // Strand i's anchor point for a particle at `at`: at + start (1 - f) + end f + arch |sin(i arch
    // step)|, f = i x anchor step; w 0.
    Vector4 anchorPoint(u32 i, const Vector4& at, const ClothAnchorFrame& frame) const;
    // Every anchor placed for a particle at `at`; the arch direction kept.
    void placeAnchors(const Vector4& at, const ClothAnchorFrame& frame);
    // Every anchor moved to its place for `at` (placed anew first with `first`, so nothing jumps):
    // each strand's first node slot receives the anchor's displacement for the solver's next step.
    void moveAnchors(const Vector4& at, const ClothAnchorFrame& frame, bool first);
    // Every anchor moved by `offset` (the world origin moved); relative nodes stay.
    void shiftAnchors(const Vector3& offset);

    f32 mAnchorStep = 0.0f; // 1 / (S - 1)
    u32 mSolverWord = 0;    // the particle block's word +420: the sag factor's bits
    f32 mArchStep = 0.0f;   // pi / (K + 1), 0 for a straight line
    u8 mStrandCount = 0;
    u8 mOptions = 0;
    u16 mStrandStride = 0;
    u16 mAnchorTableOffset = 0;
    u16 mStrandTableOffset = 0;
    u16 mNodeTableOffset = 0;
    u16 mPad = 0;
    f32 mNodeStep = 0.0f; // 1 / (N - 1)
    f32 mArchHeight = 0.0f;
    f32 mFlutterAmplitude[2] = {}; // A, B; 0 when off
    u32 mFlutterParams[2][2] = {}; // A, B: the bits of the phase step's base and gain
    f32 mFlutterState[2][2] = {};  // A, B: the chaotic state x and its factor r
    Vector4 mArchDirection;
    // The solver's record, last: its strand arrays follow it.
    NodeChain mChain;
};
static_assert(offsetof(NodeGrid, mChain) + sizeof(NodeChain) == sizeof(NodeGrid) &&
              sizeof(NodeGrid) % 16 == 0);
