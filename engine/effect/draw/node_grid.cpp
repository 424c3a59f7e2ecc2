/*
 * Plans, lays out and anchors a block of memory that holds a cloth's strands behind its own
 * header. The plan computes offsets without touching a grid; layout stores them and clears
 * everything behind the header, and the accessors depend on those offsets, so it must run before
 * any anchor is placed. Anchors are world points, while nodes are relative to them, so a moving
 * anchor reaches the solver as a displacement in its strand's first slot.
 */
#include "engine/effect/draw/node_grid.h"

#include "engine/core/math/vector_math.h"

#include <cmath>
#include <cstring>

namespace node_grid {

constexpr u64 kVectorBytes = sizeof(Vector4);

// Rounds up to a multiple of 16: 33 becomes 48, and 48 stays 48.
u64 alignUp16(u64 bytes) {
    return (bytes + 15u) & ~u64{15u};
}

f32 floatOfBits(u32 bits) {
    f32 v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace node_grid

namespace cng = node_grid;

bool NodeGrid::planLayout(u32 strands, u32 nodes, NodeGridLayout& out) {
    if (strands < 2 || nodes < 2)
        return false;
    // The solver keeps a strand as N velocities and two halves of N positions.
    const u64 stride = 3u * cng::kVectorBytes * nodes;
    // The parts follow one another: header, strand arrays, anchors, strand table, node table. With
    // 16-byte vectors, 4 strands of 8 nodes have a stride of 384, so the anchors start 1536 bytes
    // behind the header.
    const u64 anchors = sizeof(NodeGrid) + stride * strands;
    const u64 strandTable = anchors + cng::kVectorBytes * strands;
    const u64 nodeTable = strandTable + sizeof(f32) * strands;
    const u64 bytes = cng::alignUp16(nodeTable + sizeof(f32) * nodes);
    // nodeTable is the largest of the stored offsets, so testing it covers the other tables. The
    // counts are limited to 255 because layout keeps them in bytes; the total size has no 16-bit
    // field and may be larger.
    if (stride > kMaxOffset || nodeTable > kMaxOffset || nodes > 0xFFu || strands > 0xFFu)
        return false;
    out.mStrandStride = static_cast<u32>(stride);
    out.mAnchorTable = static_cast<u32>(anchors);
    out.mStrandTable = static_cast<u32>(strandTable);
    out.mNodeTable = static_cast<u32>(nodeTable);
    out.mBytes = static_cast<u32>(bytes);
    return true;
}

bool NodeGrid::layout(u32 strands, u32 nodes) {
    NodeGridLayout plan;
    if (!planLayout(strands, nodes, plan))
        return false;
    mStrandCount = static_cast<u8>(strands);
    mChain.mPointCount = static_cast<u8>(nodes);
    mChain.mRampCount = static_cast<u8>(strands); // mode 2 counts its strands here
    // Replaces the low 16 flag bits with the strand mode and keeps the upper 16 as they were.
    mChain.mFlags = (mChain.mFlags & ~0xFFFFu) | (NodeChain::kModeStrands << NodeChain::kModeShift);
    mStrandStride = static_cast<u16>(plan.mStrandStride);
    mAnchorTableOffset = static_cast<u16>(plan.mAnchorTable);
    mStrandTableOffset = static_cast<u16>(plan.mStrandTable);
    mNodeTableOffset = static_cast<u16>(plan.mNodeTable);
    // The plan has refused counts below 2, so neither divisor can be 0.
    mAnchorStep = 1.0f / static_cast<f32>(strands - 1);
    mNodeStep = 1.0f / static_cast<f32>(nodes - 1);
    u8* base = reinterpret_cast<u8*>(this);
    // Clearing starts behind the header, so the fields just set survive.
    std::memset(base + sizeof(NodeGrid), 0, plan.mBytes - sizeof(NodeGrid));
    return true;
}

f32 NodeGrid::sagFactor() const {
    return cng::floatOfBits(mSolverWord);
}

f32 NodeGrid::flutterBase(u32 f) const {
    return cng::floatOfBits(mFlutterParams[f & 1u][0]);
}

f32 NodeGrid::flutterGain(u32 f) const {
    return cng::floatOfBits(mFlutterParams[f & 1u][1]);
}

Vector4 NodeGrid::anchorPoint(u32 i, const Vector4& at, const ClothAnchorFrame& frame) const {
    // f runs from 0 at the first strand to 1 at the last; with 5 strands, strand 2 sits halfway.
    // The absolute sine keeps the arch on one side of the line, and an arch step of 0 leaves it
    // straight.
    const f32 f = static_cast<f32>(i) * mAnchorStep;
    const f32 g = 1.0f - f;
    const f32 s = std::fabs(fastSin(static_cast<f32>(i) * mArchStep));
    return {at.x + frame.mStart.x * g + frame.mEnd.x * f + frame.mArch.x * s,
            at.y + frame.mStart.y * g + frame.mEnd.y * f + frame.mArch.y * s,
            at.z + frame.mStart.z * g + frame.mEnd.z * f + frame.mArch.z * s, 0.0f};
}

void NodeGrid::placeAnchors(const Vector4& at, const ClothAnchorFrame& frame) {
    Vector4* a = anchors();
    for (u32 i = 0; i < mStrandCount; ++i)
        a[i] = anchorPoint(i, at, frame);
    const Vector4& d = frame.mArchDirection;
    mArchDirection = {d.x, d.y, d.z, 0.0f};
}

void NodeGrid::moveAnchors(const Vector4& at, const ClothAnchorFrame& frame, bool first) {
    // Placing the anchors first makes each difference below zero, so a new cloth starts without a
    // jolt.
    if (first)
        placeAnchors(at, frame);
    Vector4* a = anchors();
    for (u32 i = 0; i < mStrandCount; ++i) {
        const Vector4 next = anchorPoint(i, at, frame);
        // The displacement must be taken before the anchor is overwritten, or it would come out as
        // zero.
        strandPositions(i)[0] = {next.x - a[i].x, next.y - a[i].y, next.z - a[i].z, 0.0f};
        a[i] = next;
    }
    const Vector4& d = frame.mArchDirection;
    mArchDirection = {d.x, d.y, d.z, 0.0f};
}

// No displacement is written to the node slots, so the solver does not take the shift for motion.
void NodeGrid::shiftAnchors(const Vector3& offset) {
    Vector4* a = anchors();
    for (u32 i = 0; i < mStrandCount; ++i) {
        a[i].x += offset.x;
        a[i].y += offset.y;
        a[i].z += offset.z;
    }
}
