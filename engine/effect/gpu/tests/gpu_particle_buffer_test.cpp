/*
 * Exercises the particle buffers through sGpuParticle's create functions, with the system, arena
 * and view taken from the shared fixture. A test makes a buffer, calls begin to reserve room in
 * the frame arena for one view, pushes records, then reads the bytes back from that view's
 * context. Arena counters are checked beside the contents, since a reservation shows up in both.
 * Node buffers differ: their quads go in without a begin. Expected bytes and counts are worked out
 * by hand or by small reference encoders, so a change of record layout or strip order shows up
 * here.
 */
#include "engine/effect/gpu/gpu_particle_buffer.h"

#include "engine/effect/draw/strip_routines.h"
#include "engine/effect/gpu/tests/gpu_particle_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace gpu_particle_buffer_test {

using gpu_particle_test::ArenaSizes;
using gpu_particle_test::GpuParticleFixture;

class GpuParticleBufferTest : public GpuParticleFixture {};

// Gives the fields distinct values, negative ones among them, so a swapped or dropped field
// changes the bytes compared later.
GpuParticleVertex vertexAt(f32 x, u32 colour) {
    GpuParticleVertex v{};
    v.x = x;
    v.y = 2.0f * x;
    v.z = -x;
    v.mColor = colour;
    v.mA[0] = 11;
    v.mA[1] = -12;
    v.mB[0] = 13;
    v.mB[1] = -14;
    // The value 5 is no corner a quad uses, so a corner left unset by the push shows up.
    v.mCorner[0] = v.mCorner[1] = 5;
    // Filled so that whole-record comparisons also cover the bytes without a meaning, which a push
    // has to carry over.
    std::memset(v.mUnused, 0xAB, sizeof v.mUnused);
    return v;
}

TEST_F(GpuParticleBufferTest, ASecondBeginOnABegunContextIsRefusedAndKeepsItsReservation) {
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(2);
    ASSERT_NE(buffer, nullptr);
    cDraw* draw = view.draw();
    ASSERT_EQ(buffer->begin(draw), GpuParticleStatus::kOk);
    // Copied by value: context() returns a reference to the live record, which would follow any
    // change the second begin made and hide it.
    const GpuParticleContext before = buffer->context(draw);
    const u32 used = set().mUsedVertexBytes;
    // Two quads of four 32-byte vertices, 256 bytes in all.
    EXPECT_EQ(used, 2u * 128);
    // A strip of n quads takes 6n - 1 indices of two bytes, because the last quad needs no join to
    // a next one. Here that is 11 indices, 22 bytes.
    EXPECT_EQ(set().mUsedIndexBytes, 2u * 12 - 2);
    EXPECT_EQ(buffer->begin(draw), GpuParticleStatus::kRefused);
    const GpuParticleContext& after = buffer->context(draw);
    EXPECT_EQ(after.mpVertexTarget, before.mpVertexTarget);
    EXPECT_EQ(after.mpIndexTarget, before.mpIndexTarget);
    EXPECT_EQ(after.mVertexOffset, before.mVertexOffset);
    EXPECT_EQ(after.mState, GpuParticleContext::kBegun);
    EXPECT_EQ(set().mUsedVertexBytes, used);
}

// Kinds report the same shortage differently: points and lines give kNoSpace, quads and polylines
// kRefused. A caller must not read kRefused as proof that the context was already begun.
TEST_F(GpuParticleBufferTest, AReservationThatDoesNotFitFailsTheContextForTheFrame) {
    struct Case {
        const char* what;
        GpuParticleBuffer* (*create)(u32);
        s32 status;
    } cases[] = {
        {"points", &sGpuParticle::createPointBuffer, GpuParticleStatus::kNoSpace},
        {"lines", &sGpuParticle::createLineBuffer, GpuParticleStatus::kNoSpace},
        {"quads", &sGpuParticle::createBuffer, GpuParticleStatus::kRefused},
        {"polylines", &sGpuParticle::createPolylineBuffer, GpuParticleStatus::kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpuParticleBuffer* buffer = c.create(10000); // far more than the 64 KB arena
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->begin(view.draw()), c.status);
        EXPECT_EQ(buffer->context(view.draw()).mState, GpuParticleContext::kFailed);
        // The failed state is sticky: a further begin gives kRefused for every kind here, even
        // those that first said kNoSpace, until the frame reset returns the context to idle.
        EXPECT_EQ(buffer->begin(view.draw()), GpuParticleStatus::kRefused);
        buffer->resetFrame();
        EXPECT_EQ(buffer->context(view.draw()).mState, GpuParticleContext::kIdle);
        sGpuParticle::releaseBuffer(buffer);
    }
}

// Capacity 0 is a legal size, not an error. Creation and begin succeed while reserving 0 bytes,
// and the push is turned away because no slot is free.
TEST_F(GpuParticleBufferTest, APointBufferOfCapacityZeroBeginsWithNothingReservedAndTakesNoPoint) {
    GpuParticleBuffer* buffer = sGpuParticle::createPointBuffer(0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->begin(view.draw()), GpuParticleStatus::kOk);
    EXPECT_EQ(set().mUsedVertexBytes, 0u);
    EXPECT_EQ(set().mUsedTempVertexBytes, 0u);
    const GpuParticleVertex v = vertexAt(1.0f, 0xFF00FF00u);
    EXPECT_EQ(buffer->push(view.draw(), &v), GpuParticleStatus::kRefused);
    EXPECT_EQ(buffer->context(view.draw()).mCount, 0u);
}

TEST_F(GpuParticleBufferTest, APendingCapacityTakesEffectOnlyAtTheNextFrameReset) {
    GpuParticleBuffer* buffer = sGpuParticle::createPointBuffer(2);
    ASSERT_NE(buffer, nullptr);
    // Only recorded for now. The room was or will be reserved for the old capacity in this frame,
    // so pushes must keep stopping at 2.
    buffer->setPendingCapacity(3);
    EXPECT_EQ(buffer->capacity(), 2u);
    ASSERT_EQ(buffer->begin(view.draw()), GpuParticleStatus::kOk);
    const GpuParticleVertex v = vertexAt(1.0f, 1);
    EXPECT_EQ(buffer->push(view.draw(), &v), GpuParticleStatus::kOk);
    EXPECT_EQ(buffer->push(view.draw(), &v), GpuParticleStatus::kOk);
    EXPECT_EQ(buffer->push(view.draw(), &v), GpuParticleStatus::kRefused);
    // The end of the frame applies the pending capacity, puts the pending value back to 0 and
    // makes the context ready for a new begin.
    system->endFrame();
    EXPECT_EQ(buffer->capacity(), 3u);
    EXPECT_EQ(buffer->pendingCapacity(), 0u);
    system->beginFrame();
    ASSERT_EQ(buffer->begin(view.draw()), GpuParticleStatus::kOk);
    // Three points of 32 bytes, 96 in all. The two points of the frame before do not add to it,
    // since the arena's counters start again with the frame.
    EXPECT_EQ(set().mUsedVertexBytes, 3u * 32);
}

TEST_F(GpuParticleBufferTest, TheFrameResetClearsTheFrameFieldsAndKeepsThePatternAndFilter) {
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(1);
    ASSERT_NE(buffer, nullptr);
    cDraw* draw = view.draw();
    ASSERT_EQ(buffer->begin(draw), GpuParticleStatus::kOk);
    const s32 origin[2] = {3, -4};
    const u32 values[3] = {5, 6, 7};
    EXPECT_EQ(buffer->setDrawParams(draw, nullptr, origin, values), GpuParticleStatus::kOk);
    GpuParticleFilter filter;
    filter.mValueA = 0.5f;
    filter.mMode = -1;
    buffer->setFilter(draw, filter);
    const GpuParticleVertex v = vertexAt(1.0f, 1);
    ASSERT_EQ(buffer->push(draw, &v), GpuParticleStatus::kOk);
    // Kept to show that the reset leaves the cursor where it was. After a reset the cursor is
    // therefore stale, and mState and the cleared targets tell whether the context can be written.
    const u8* cursor = buffer->context(draw).mpVertexCursor;
    buffer->resetFrame();
    const GpuParticleContext& c = buffer->context(draw);
    EXPECT_EQ(c.mCount, 0u);
    EXPECT_EQ(c.mState, GpuParticleContext::kIdle);
    EXPECT_EQ(c.mpVertexTarget, nullptr);
    EXPECT_EQ(c.mpIndexTarget, nullptr);
    EXPECT_EQ(c.mpTempVertices, nullptr);
    EXPECT_EQ(c.mTempIndexBytes, 0u);
    EXPECT_EQ(c.mpVertexCursor, cursor);
    EXPECT_EQ(c.mPatternOrigin[1], -4);
    EXPECT_EQ(c.mPatternValues[2], 7u);
    EXPECT_EQ(c.mFilter.mValueA, 0.5f);
    EXPECT_EQ(c.mFilter.mMode, -1);
    // Every other record keeps the filter defaults.
    EXPECT_EQ(buffer->contextAt(1).mFilter.mValueB, 1.0f);
    // contextAt reaches a record by its index without a view, so the untouched neighbour can be
    // checked: setFilter changed just the record of the view it was given.
    EXPECT_EQ(buffer->contextAt(1).mFilter.mWeight[1], 0.7152f);
}

TEST_F(GpuParticleBufferTest, AQuadIsFourCopiesOfTheVertexWithTheirCorners) {
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(2);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->begin(view.draw()), GpuParticleStatus::kOk);
    const GpuParticleVertex v = vertexAt(3.0f, 0x11223344u);
    ASSERT_EQ(buffer->push(view.draw(), &v), GpuParticleStatus::kOk);
    const u8* written = buffer->context(view.draw()).mpTempVertices;
    const s16 corners[4][2] = {{-32767, -32767}, {32767, -32767}, {-32767, 32767}, {32767, 32767}};
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // The expected record is the pushed vertex with only its corner replaced, so the
        // comparison also fails if a push alters any other byte.
        GpuParticleVertex expected = v;
        expected.mCorner[0] = corners[k][0];
        expected.mCorner[1] = corners[k][1];
        EXPECT_EQ(std::memcmp(written + 32 * k, &expected, 32), 0);
    }
    // One quad moves the cursor by 4 * 32 = 128 bytes, to where the next quad starts.
    EXPECT_EQ(buffer->context(view.draw()).mpVertexCursor, written + 128);
}

TEST_F(GpuParticleBufferTest, AQuadBufferAskedForMoreThanSixteenBitIndicesReachIsClamped) {
    // Sized for exactly 16384 quads at 128 vertex bytes and 12 index bytes each, in both the GPU
    // and the temporary blocks, so that the clamp and not the arena sets the limit.
    setUpSystem(ArenaSizes{16384 * 128, 16384 * 12, 16384 * 128, 16384 * 12});
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(20000);
    ASSERT_NE(buffer, nullptr);
    // Four vertices a quad and 65536 values in a 16-bit index give 65536 / 4 = 16384 quads.
    EXPECT_EQ(buffer->capacity(), 16384u);
    ASSERT_EQ(buffer->begin(view.draw()), GpuParticleStatus::kOk);
    const GpuParticleVertex v = vertexAt(0.0f, 1);
    u32 taken = 0;
    for (u32 i = 0; i < 20000; ++i)
        taken += buffer->push(view.draw(), &v) == GpuParticleStatus::kOk ? 1 : 0;
    EXPECT_EQ(taken, 16384u);
    const u32 sortKey[2] = {0, 0};
    // The draw is handed 20000 as well, more than was stored, and mDrawn has to come out at the
    // 16384 quads taken.
    ASSERT_EQ(buffer->draw(view.draw(), 16, 20000, sortKey, 100), GpuParticleStatus::kOk);
    const GpuParticleContext& c = buffer->context(view.draw());
    EXPECT_EQ(c.mDrawn, 16384u);
    const u16* indices = reinterpret_cast<const u16*>(frameIndices(c.mIndexOffset));
    u32 highest = 0;
    for (u32 i = 0; i < 6 * 16384 - 1; ++i)
        highest = std::max<u32>(highest, indices[i]);
    // The last vertex of the last quad is 4 * 16384 - 1 = 65535. One more quad would need index
    // 65536, which wraps to 0 in a u16 and would join the strip to the first vertex.
    EXPECT_EQ(highest, 65535u);
}

TEST_F(GpuParticleBufferTest, ALineSegmentIsTwoRecordsUntilTheCapacity) {
    auto* buffer = static_cast<GpuParticleLineBuffer*>(sGpuParticle::createLineBuffer(1));
    ASSERT_NE(buffer, nullptr);
    GpuLineVertex a{};
    a.x = 1.0f;
    a.mScalar = 0x12348100u;
    GpuLineVertex b{};
    b.x = 2.0f;
    b.mColor = 0x80FFFFFFu;
    // This call answers 0 for a segment taken and 1 for one turned away, as plain numbers and not
    // as GpuParticleStatus values.
    EXPECT_EQ(buffer->pushLineSegment(view.draw(), &a, &b), 1u); // not begun
    ASSERT_EQ(buffer->begin(view.draw()), GpuParticleStatus::kOk);
    // The capacity counts segments, not vertices: one segment reserves two records of 32 bytes.
    EXPECT_EQ(set().mUsedVertexBytes, 64u);
    // A missing end takes no room.
    EXPECT_EQ(buffer->pushLineSegment(view.draw(), nullptr, &b), 1u);
    EXPECT_EQ(buffer->pushLineSegment(view.draw(), &a, nullptr), 1u);
    EXPECT_EQ(buffer->context(view.draw()).mCount, 0u);
    EXPECT_EQ(buffer->pushLineSegment(view.draw(), &a, &b), 0u);
    EXPECT_EQ(buffer->pushLineSegment(view.draw(), &a, &b), 1u);
    const GpuParticleContext& c = buffer->context(view.draw());
    // Counts segments too, so the two records written raise it by 1, and the refused second
    // segment leaves it there.
    EXPECT_EQ(c.mCount, 1u);
    EXPECT_EQ(std::memcmp(c.mpTempVertices, &a, 32), 0);
    EXPECT_EQ(std::memcmp(c.mpTempVertices + 32, &b, 32), 0);
    // The line, polyline and node kinds take no pushed vertex; the node kind no begin.
    const GpuParticleVertex v = vertexAt(0.0f, 1);
    EXPECT_EQ(buffer->push(view.draw(), &v), GpuParticleStatus::kRefused);
    GpuParticleBuffer* node = sGpuParticle::createNodeBuffer(2);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->begin(view.draw()), GpuParticleStatus::kRefused);
    EXPECT_EQ(node->push(view.draw(), &v), GpuParticleStatus::kRefused);
    EXPECT_EQ(node->setDrawParams(view.draw(), nullptr, nullptr, nullptr), GpuParticleStatus::kRefused);
}

TEST_F(GpuParticleBufferTest, LineSegmentsStopAtTheCapacityOfEachViewAndOtherKindsTakeNone) {
    GpuLineVertex a{};
    a.x = 1.0f;
    GpuLineVertex b{};
    b.x = 2.0f;
    GpuParticleBuffer* none = sGpuParticle::createLineBuffer(0);
    ASSERT_NE(none, nullptr);
    ASSERT_EQ(none->begin(view.draw()), GpuParticleStatus::kOk);
    EXPECT_EQ(none->pushLineSegment(view.draw(), &a, &b), 1u);
    EXPECT_EQ(none->context(view.draw()).mCount, 0u);

    // Two views of one buffer: each keeps its own count and store.
    batch_test::FixedView second{identityMatrix(), identityMatrix(), 1};
    // The index selects the context record a view uses, so it has to differ from the first view's
    // before begin is called. With equal indices the second begin would find the context already
    // begun.
    second.draw()->mContextIndex = 1;
    gpu_particle_test::giveLayouts(second);
    GpuParticleBuffer* lines = sGpuParticle::createLineBuffer(2);
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->begin(view.draw()), GpuParticleStatus::kOk);
    ASSERT_EQ(lines->begin(second.draw()), GpuParticleStatus::kOk);
    EXPECT_EQ(lines->pushLineSegment(view.draw(), &a, &b), 0u);
    EXPECT_EQ(lines->pushLineSegment(view.draw(), &b, &a), 0u);
    EXPECT_EQ(lines->pushLineSegment(view.draw(), &a, &b), 1u);
    const GpuParticleContext& first = lines->context(view.draw());
    EXPECT_EQ(first.mCount, 2u);
    // The second segment starts after the two records of the first, at byte 2 * 32 = 64. Its ends
    // were passed in reverse order, which shows that records are stored in argument order.
    EXPECT_EQ(std::memcmp(first.mpTempVertices + 64, &b, 32), 0);
    EXPECT_EQ(std::memcmp(first.mpTempVertices + 96, &a, 32), 0);
    const GpuParticleContext& other = lines->context(second.draw());
    EXPECT_EQ(other.mCount, 0u);
    EXPECT_EQ(other.mpVertexCursor, other.mpTempVertices);
    EXPECT_EQ(lines->pushLineSegment(second.draw(), &b, &b), 0u);
    // `first` is a reference to the live context, so this reads the count after the other view's
    // push, not an earlier copy.
    EXPECT_EQ(first.mCount, 2u);

    GpuParticleBuffer* quads = sGpuParticle::createBuffer(4);
    ASSERT_NE(quads, nullptr);
    ASSERT_EQ(quads->begin(view.draw()), GpuParticleStatus::kOk);
    // The quad buffer is begun and has room for four, so the refusal comes from its kind alone.
    EXPECT_EQ(quads->pushLineSegment(view.draw(), &a, &b), 1u);
    EXPECT_EQ(quads->context(view.draw()).mCount, 0u);
}

// ---- ribbons ----

GpuRibbonPoint ribbonPoint(f32 x, f32 y, f32 z, f32 width) {
    GpuRibbonPoint p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.mColor = 0x80402010u;
    p.mScalar = 0x8123;
    std::memset(p.mUnused, 0x5A, sizeof p.mUnused);
    p.mWidth = width;
    return p;
}

// The tangent byte of a component of the unit vector along `d`, in double precision.
u8 expectedTangent(f64 component, f64 length) {
    // Below this length the component is left undivided, which avoids a division by zero when
    // neighbouring points coincide.
    const f64 c = length < 1.1920929e-7 ? component : component / length;
    // Maps -1..1 onto 0..255 and cuts the fraction: -1 gives 0, 0 gives 127 (from 127.5), 0.8
    // gives 229 (from 229.5) and 1 gives 255.
    return static_cast<u8>(std::trunc((c + 1.0) * 127.5));
}

TEST_F(GpuParticleBufferTest, ARibbonIsAPairOfVerticesAPointAlongItsCellJoinedToTheRibbonBefore) {
    auto* buffer = static_cast<GpuParticlePolylineBuffer*>(sGpuParticle::createPolylineBuffer(16));
    ASSERT_NE(buffer, nullptr);
    // Widths in sixteenths: a fraction of a unit kept, a whole one, one past the field held to it.
    const GpuRibbonPoint points[3] = {ribbonPoint(0, 0, 0, 0.125f), ribbonPoint(3, 4, 0, 2000.0f),
                                      ribbonPoint(3, 4, 12, 5000.0f)};
    // The stored width is width * 16 - 32768, held to the s16 range. 0.125 gives 2 - 32768 =
    // -32766, 2000 gives 32000 - 32768 = -768, and 5000 would give 47232, so it is held at 32767.
    const s16 widths[3] = {-32766, -768, 32767};
    const TexelRect cell{10, 20, 30, 40};
    EXPECT_EQ(buffer->appendRibbon(view.draw(), points, 3, cell), GpuParticleStatus::kRefused); // not begun
    ASSERT_EQ(buffer->begin(view.draw()), GpuParticleStatus::kOk);
    const GpuParticleContext& c = buffer->context(view.draw());
    // The vertex after the two ribbons' ten is not theirs to write.
    std::memset(c.mpTempVertices + 10 * 32, 0xA5, 32);
    // Three points make 6 vertices and the two of the next call 4 more, so the vertex marked
    // above, number 10, lies just past the end but still inside the store of 16 * 2 = 32.
    ASSERT_EQ(buffer->appendRibbon(view.draw(), points, 3, cell), GpuParticleStatus::kOk);
    ASSERT_EQ(buffer->appendRibbon(view.draw(), points, 2, cell), GpuParticleStatus::kOk);
    EXPECT_EQ(std::vector<u8>(c.mpTempVertices + 10 * 32, c.mpTempVertices + 11 * 32),
              std::vector<u8>(32, 0xA5));

    const GpuParticlePolylineContext& p = buffer->polylineContext(view.draw());
    // Without a view the first context's writer serves, as the first context does.
    EXPECT_EQ(&buffer->polylineContext(nullptr), &p);
    // Another view keeps its own writer: nothing of this one's ribbons.
    batch_test::FixedView second{identityMatrix(), identityMatrix(), 1};
    second.draw()->mContextIndex = 1;
    gpu_particle_test::giveLayouts(second);
    // Looked up without a begin for this view, so its counts must be 0 whatever the first view has
    // written.
    const GpuParticlePolylineContext& other = buffer->polylineContext(second.draw());
    EXPECT_NE(&other, &p);
    EXPECT_EQ(other.mVerticesWritten, 0u);
    EXPECT_EQ(other.mIndicesWritten, 0u);
    // Counts ribbons, unlike the writer's totals below, which count vertices and indices.
    EXPECT_EQ(c.mCount, 2u);
    EXPECT_EQ(p.mVerticesWritten, 10u);
    // 0..5 and a closing 5; a joining 6, 6..9 and a closing 9.
    const std::vector<u16> indices = {0, 1, 2, 3, 4, 5, 5, 6, 6, 7, 8, 9, 9};
    // The first ribbon takes 6 + 1 indices and the second 4 + 2, 13 in all. The run 4, 5, 5, 6, 6,
    // 7 between them yields only triangles with a repeated vertex, which have no area. The second
    // ribbon's first real triangle starts at position 8, an even one, so its winding matches the
    // first ribbon's.
    ASSERT_EQ(p.mIndicesWritten, indices.size());
    EXPECT_EQ(std::memcmp(c.mpTempIndices, indices.data(), indices.size() * 2), 0);

    // The first ribbon's tangents: p1 - p0, p2 - p0, p2 - p1.
    const f64 tangents[3][3] = {{3, 4, 0}, {3, 4, 12}, {0, 0, 12}};
    // An end point takes its direction from its single neighbour, while the middle point takes the
    // difference of the points on both sides of it.
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const f64* d = tangents[i];
        const f64 length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (u32 side = 0; side < 2; ++side) {
            GpuRibbonVertex v;
            // Point i owns vertices 2i and 2i + 1. The bytes are copied out because the store is a
            // plain byte block.
            std::memcpy(&v, c.mpTempVertices + (2 * i + side) * 32, 32);
            EXPECT_EQ(v.x, points[i].x);
            EXPECT_EQ(v.z, points[i].z);
            EXPECT_EQ(v.mColor, points[i].mColor);
            EXPECT_EQ(v.mScalar, points[i].mScalar);
            EXPECT_EQ(v.mWidth, widths[i]);
            // One edge of the cell on the first vertex, the other on the second; v runs along.
            EXPECT_EQ(v.mUv[0], side == 0 ? 10 : 40);
            // The cell's v range is shared out over the steps between points: from 20, with 40 to
            // cover in two steps, the three points get 20, 40 and 60.
            EXPECT_EQ(v.mUv[1], 20 + 20 * static_cast<s32>(i));
            for (u32 k = 0; k < 3; ++k)
                EXPECT_EQ(v.mTangent[k], expectedTangent(d[k], length)) << k;
            EXPECT_EQ(v.mUnused, 0x5A); // not written: the point's byte stays
            // Both vertices of a pair keep the point's own position and width, and the sign here
            // with the u coordinate is what tells the two edges apart.
            EXPECT_EQ(v.mSide, side == 0 ? -16.0f : 16.0f);
        }
    }
    // The second ribbon of two points runs the whole cell in one step.
    GpuRibbonVertex last;
    // Vertex 9 is the second one of the last point, so it must carry the far u, 10 + 30 = 40, and
    // the far v, 20 + 40 = 60.
    std::memcpy(&last, c.mpTempVertices + 9 * 32, 32);
    EXPECT_EQ(last.mUv[0], 40);
    EXPECT_EQ(last.mUv[1], 60);
}

TEST_F(GpuParticleBufferTest, ARibbonPastABudgetWritesNothingAndADegenerateOneKeepsAZeroTangent) {
    auto* buffer = static_cast<GpuParticlePolylineBuffer*>(sGpuParticle::createPolylineBuffer(4));
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->begin(view.draw()), GpuParticleStatus::kOk);
    // Taken as a mutable reference so the index budget can be narrowed below. For 4 points begin
    // sets it to 8 + 1024, too wide for the index check to be reached through the points alone.
    GpuParticlePolylineContext& p = buffer->polylineContext(view.draw());
    const GpuParticleContext& c = buffer->context(view.draw());
    std::vector<GpuRibbonPoint> points(5, ribbonPoint(1, 1, 1, 0.0f));
    // 5 points need 10 vertices of a budget of 8.
    EXPECT_EQ(buffer->appendRibbon(view.draw(), points.data(), 5, TexelRect{}), GpuParticleStatus::kNoSpace);
    // 4 points fit the vertices; with 8 + 2 indices over a budget of 9 they do not.
    p.mIndexBudget = 9;
    // The check counts a joining index even for a first ribbon, which has nothing to join and
    // writes 8 + 1. A budget of 9 is therefore turned away although 9 indices would be written.
    EXPECT_EQ(buffer->appendRibbon(view.draw(), points.data(), 4, TexelRect{}), 7);
    // Both budgets are checked before the first write, so a refused ribbon leaves counts and
    // cursor as they were and a later, smaller one can still be added.
    EXPECT_EQ(p.mVerticesWritten, 0u);
    EXPECT_EQ(p.mIndicesWritten, 0u);
    EXPECT_EQ(c.mCount, 0u);
    EXPECT_EQ(c.mpVertexCursor, c.mpTempVertices);
    // A need equal to the budget fits.
    p.mIndexBudget = 10;
    ASSERT_EQ(buffer->appendRibbon(view.draw(), points.data(), 4, TexelRect{}), GpuParticleStatus::kOk);
    // Equal points: a tangent of length 0, stored as it is.
    GpuRibbonVertex v;
    std::memcpy(&v, c.mpTempVertices + 32, 32);
    EXPECT_EQ(v.mTangent[0], 127);
    EXPECT_EQ(v.mTangent[1], 127);
    EXPECT_EQ(v.mTangent[2], 127);
}

TEST_F(GpuParticleBufferTest, APolylineBeginSetsTheWritersBudgetsAndTheResetClearsThem) {
    auto* buffer = static_cast<GpuParticlePolylineBuffer*>(sGpuParticle::createPolylineBuffer(10));
    ASSERT_NE(buffer, nullptr);
    // Each writer is tied to the context of the same index from creation on, before any begin.
    EXPECT_EQ(buffer->polylineContextAt(4).mpContext, &buffer->contextAt(4));
    ASSERT_EQ(buffer->begin(view.draw()), GpuParticleStatus::kOk);
    // Ten points, two vertices each, 32 bytes a vertex.
    EXPECT_EQ(set().mUsedVertexBytes, 640u);
    EXPECT_EQ(set().mUsedIndexBytes, 40u + 2048);
    GpuParticlePolylineContext& p = buffer->polylineContext(view.draw());
    EXPECT_EQ(p.mVertexBudget, 20u);
    // The 40 + 2048 index bytes as 16-bit indices: 20 for the points and 1024 spare for the
    // closing and joining ones. Many short ribbons use up the spare part first, at up to two
    // indices each.
    EXPECT_EQ(p.mIndexBudget, 1044u);
    // Values begin would not leave behind, so the zeros below can only come from clearContext.
    p.mIndicesWritten = 3;
    p.mWriterWord = 9;
    buffer->clearContext(view.draw());
    EXPECT_EQ(p.mIndicesWritten, 0u);
    EXPECT_EQ(p.mIndexBudget, 0u);
    EXPECT_EQ(p.mWriterWord, 0u);
    EXPECT_EQ(buffer->context(view.draw()).mState, GpuParticleContext::kIdle);
}

// ---- node quads ----

NodeStaticRecord nodeQuad(s16 size, f32 x) {
    // The values are picked to hit the edges of the encoding: one coordinate outside -1..1, a
    // negative phase, and an mValue of half a turn.
    NodeStaticRecord q{};
    q.mRandom[0] = x;
    q.mRandom[1] = -2.0f; // clamped
    q.mRandom[2] = 0.25f;
    q.mColor = 0xA1B2C3D4u;
    q.mSize = size;
    q.mValueU = 0x1234;
    q.mLifetime = 0x5678;
    q.mPhase = -100;
    q.mCell = 7;
    q.mOne = 1;
    q.mValue = 3.14159265f;
    q.mSpin = 200;
    return q;
}

// The node vertex k of a quad, as the layout gives it (the bytes left unwritten are 0).
std::vector<u8> encodeNodeVertex(const NodeStaticRecord& q, u32 k) {
    // Bytes 6, 7, 22 and 28 to 31 stay 0 and are compared as well, so the test also relies on the
    // buffer's store holding 0 there.
    std::vector<u8> out(32, 0);
    const auto put16 = [&](u32 at, u32 v) {
        out[at] = static_cast<u8>(v);
        out[at + 1] = static_cast<u8>(v >> 8);
    };
    for (u32 i = 0; i < 3; ++i) {
        // Clamped before scaling, since a value outside -1..1 would not fit an s16. The cast cuts
        // toward zero: 0.25 gives 8191 (from 8191.875) and -2 is held to -1 and gives -32767.
        const f32 c = q.mRandom[i] < -1.0f ? -1.0f : q.mRandom[i] > 1.0f ? 1.0f : q.mRandom[i];
        put16(2 * i, static_cast<u16>(static_cast<s16>(static_cast<s32>(c * 32767.5f))));
    }
    std::memcpy(&out[8], &q.mColor, 4);
    // Whole-number division cuts toward zero: size 9 gives 4 and size -6 gives -3. A negative size
    // is legal and mirrors the quad through its centre.
    const s32 h = q.mSize / 2;
    const s32 signs[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    put16(12, static_cast<u16>(signs[k][0] * h));
    put16(14, static_cast<u16>(signs[k][1] * h));
    put16(16, q.mValueU);
    put16(18, q.mLifetime);
    out[20] = q.mCell;
    out[21] = static_cast<u8>(static_cast<s32>((q.mValue * 0.15915494f + 1.0f) * 127.5f));
    // Radians become turns, then -1..1 becomes a byte: 3.14159265 is 0.5 of a turn, and 1.5 *
    // 127.5 = 191.25 is stored as 191.
    out[23] = q.mOne;
    // Adding 32768 shifts the signed range to 0..65535, so -100 is stored as 32668 and a spin of
    // 200 as 32968.
    put16(24, static_cast<u16>(q.mPhase + 32768));
    put16(26, static_cast<u16>(q.mSpin + 32768));
    return out;
}

TEST_F(GpuParticleBufferTest, ANodeBufferAskedForTwentyThousandQuadsGetsTheSixteenBitLimit) {
    auto* node = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(20000));
    ASSERT_NE(node, nullptr);
    // Here the number of indices sets the limit, not the highest vertex: 6 * 10922 - 1 = 65531
    // fits in 16 bits, while one more quad would make 65537. That is why it lies below the 16384
    // of the quad buffer.
    EXPECT_EQ(node->capacity(), 10922u);
    EXPECT_EQ(node->mVertexBudget, 4u * 10922);
    EXPECT_EQ(node->mIndexBudget, 6u * 10922 - 1);
    ASSERT_NE(node->storage(), nullptr);
    EXPECT_EQ(node->storage()->vertexBytes(), 4u * 10922 * 32);
    EXPECT_EQ(node->storage()->indexBytes(), (6u * 10922 - 1) * 2);
}

TEST_F(GpuParticleBufferTest, TwoNodeQuadsMakeOneStripAndASizeOfZeroAddsNothing) {
    auto* node = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(4));
    ASSERT_NE(node, nullptr);
    // A quad of size 0 is refused before it uses any vertex or index, so the strip gets no gap.
    EXPECT_EQ(node->pushQuad(nodeQuad(0, 0.5f)), GpuParticleStatus::kRefused);
    EXPECT_EQ(node->indicesWritten(), 0u);
    const NodeStaticRecord a = nodeQuad(9, 0.5f);
    const NodeStaticRecord b = nodeQuad(-6, -3.0f);
    ASSERT_EQ(node->pushQuad(a), GpuParticleStatus::kOk);
    EXPECT_EQ(node->indicesWritten(), 5u);
    ASSERT_EQ(node->pushQuad(b), GpuParticleStatus::kOk);
    // The first quad takes 5 indices and a later one 6, its extra index being the repeat of its
    // own first vertex that joins it to the strip.
    EXPECT_EQ(node->indicesWritten(), 11u);
    EXPECT_EQ(node->verticesWritten(), 8u);
    // For this kind the context counts indices, where the quad, line and ribbon kinds count whole
    // primitives.
    EXPECT_EQ(node->contextAt(0).mCount, 11u);
    EXPECT_EQ(node->pushQuad(nodeQuad(0, 0.5f)), GpuParticleStatus::kRefused);
    EXPECT_EQ(node->indicesWritten(), 11u);

    // Node quads are read back from the context's targets, not from the temporary store, and no
    // begin came before.
    const u16* indices = reinterpret_cast<const u16*>(node->contextAt(0).mpIndexTarget);
    const std::vector<u16> got(indices, indices + 11);
    EXPECT_EQ(got, (std::vector<u16>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7}));
    const u8* vertices = node->contextAt(0).mpVertexTarget;
    for (u32 k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // The first four vertices belong to a and the rest to b, with k & 3 as the corner within
        // the quad.
        const std::vector<u8> expected = encodeNodeVertex(k < 4 ? a : b, k & 3);
        EXPECT_EQ(std::vector<u8>(vertices + 32 * k, vertices + 32 * k + 32), expected);
    }
}

TEST_F(GpuParticleBufferTest, NodeQuadsStopAtTheBudgets) {
    auto* node = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(2));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->pushQuad(nodeQuad(4, 0.0f)), GpuParticleStatus::kOk);
    EXPECT_EQ(node->pushQuad(nodeQuad(4, 0.0f)), GpuParticleStatus::kOk);
    // Two quads fill the budget of 6 * 2 - 1 = 11 indices exactly. The third is rejected whole,
    // and the index count stays at 11.
    EXPECT_EQ(node->pushQuad(nodeQuad(4, 0.0f)), GpuParticleStatus::kNoSpace);
    EXPECT_EQ(node->indicesWritten(), 11u);
    // One quad: 5 indices, the whole budget.
    auto* one = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->pushQuad(nodeQuad(4, 0.0f)), GpuParticleStatus::kOk);
    EXPECT_EQ(one->pushQuad(nodeQuad(4, 0.0f)), GpuParticleStatus::kNoSpace);
    auto* empty = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(0));
    ASSERT_NE(empty, nullptr);
    // A buffer of capacity 0 can be created but has no room. A quad of valid size gets kNoSpace,
    // which keeps it apart from the kRefused of a quad of size 0.
    EXPECT_EQ(empty->pushQuad(nodeQuad(4, 0.0f)), GpuParticleStatus::kNoSpace);
}

} // namespace gpu_particle_buffer_test
