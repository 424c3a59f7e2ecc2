/*
 * Checks the numeric work behind strips and trails: curve subdivision, arc lengths, buffer layout,
 * per-particle chain passes, trail history, jitter, motion and path distance. Expected values come
 * from double precision references, from the same step run on a separate copy, or from arithmetic
 * written beside the check. The fixtures lay records, their trailing data and the buffers out in
 * raw byte arrays, hang them on an inert generator and detach them again where the generator would
 * outlast them. Double-buffered values are kept as two halves, and the record's half bits say
 * which one is current. Sentinels and fill bytes show which memory a call left alone.
 */
#include "engine/effect/draw/strip_chains.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/draw/chain_layouts.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "tests/fixtures/effect/effect_file_builders.h"

#include "engine/effect/draw/tests/strip_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using StripChainsD3 = strip_reference::D3;

// Far from the coordinates the tests produce and exactly representable as a float, so an untouched
// slot can be compared with EXPECT_EQ.
constexpr f32 kStripChainsSentinel = -777.0f;

// Output points read back from a buffer with the given stride, pre-filled with a sentinel.
struct StripChainsOut : strip_reference::StridedPoints {
    StripChainsOut(u32 points, u32 strideBytes)
        : StridedPoints(points, strideBytes, kStripChainsSentinel, 16) {}
};

// The reference smoothing of 16-byte points.
std::vector<StripChainsD3> stripChainsReference(const std::vector<Vector4>& in, u32 k) {
    // The fourth component is dropped here, so the reference cannot depend on whatever the input
    // carries in w.
    std::vector<StripChainsD3> points;
    for (const Vector4& p : in)
        points.push_back({p.x, p.y, p.z});
    return strip_reference::subdivided(points, k);
}

// Walks the reference points and does not look past them, so a caller that cares about overruns
// checks the next slot itself. It also demands an untouched w, which rules it out for the 16-byte
// trail form, since that one writes 0 there.
void stripChainsExpectPoints(const StripChainsOut& out, const std::vector<StripChainsD3>& ref, double tol) {
    for (u32 i = 0; i < ref.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "point " << i);
        EXPECT_NEAR(out.at(i)[0], ref[i].x, tol);
        EXPECT_NEAR(out.at(i)[1], ref[i].y, tol);
        EXPECT_NEAR(out.at(i)[2], ref[i].z, tol);
        EXPECT_EQ(out.at(i)[3], kStripChainsSentinel); // only x, y, z are written
    }
}

// The points do not lie on one line, so a wrong weight moves the curve. The 9 in w has no place in
// any result and would show up if it leaked.
const std::vector<Vector4> kStripChainsBent = {
    {0.0f, 0.0f, 0.0f, 9.0f}, {1.0f, 2.0f, -1.0f, 9.0f}, {3.0f, 1.5f, 0.5f, 9.0f}, {4.0f, -1.0f, 2.0f, 9.0f}};

// Each of the 3 segments gains 2 points, so the count is 4 + 2 x 3 = 10. The buffer has two slots
// more, to catch an overrun.
TEST(StripChainsSubdivide, FourPointsTwoStepsGivesTenPointsOnTheCubic) {
    generator_test::InertGenerator g;
    StripChainsOut out(12, 64);
    const u32 count = g.subdivideStripCurve(out.data(), kStripChainsBent.data(), 4, 2);
    ASSERT_EQ(count, 10u);
    const auto ref = stripChainsReference(kStripChainsBent, 2);
    ASSERT_EQ(ref.size(), 10u);
    stripChainsExpectPoints(out, ref, 1e-5);
    // The ends and the inputs themselves are kept exactly.
    for (u32 i = 0; i < 4; ++i) {
        // One input and its 2 inserted points make a group of 3, so input i sits at output 3 * i.
        // Equality is exact because inputs are to be copied, not evaluated from the cubic.
        EXPECT_EQ(out.at(3 * i)[0], kStripChainsBent[i].x);
        EXPECT_EQ(out.at(3 * i)[1], kStripChainsBent[i].y);
        EXPECT_EQ(out.at(3 * i)[2], kStripChainsBent[i].z);
    }
    // Nothing written past the last point.
    EXPECT_EQ(out.at(10)[0], kStripChainsSentinel);
}

// Five points have 4 segments, so k inserted points give 5 + 4k outputs: 17 for k = 3, and a plain
// copy of 5 for k = 0.
TEST(StripChainsSubdivide, StridesAndStepCountsAgreeWithTheReference) {
    const std::vector<Vector4> five = {{0.0f, 0.0f, 0.0f, 0.0f},
                                       {2.0f, 1.0f, 0.0f, 0.0f},
                                       {3.0f, 3.0f, 1.0f, 0.0f},
                                       {2.0f, 5.0f, 3.0f, 0.0f},
                                       {-1.0f, 6.0f, 2.0f, 0.0f}};
    struct Case {
        u32 stride;
        u32 k;
    };
    for (const Case c : {Case{64, 1}, Case{64, 3}, Case{32, 0}, Case{32, 2}, Case{32, 5}}) {
        SCOPED_TRACE(testing::Message() << "stride " << c.stride << " k " << c.k);
        const u32 expected = 5 + c.k * 4;
        StripChainsOut out(expected + 2, c.stride);
        u32 count = 0;
        // The stride decides which entry point runs: the generator's member writes points 64 bytes
        // apart, the free function 32 bytes apart. Both are held to the same reference.
        if (c.stride == 64) {
            generator_test::InertGenerator g;
            count = g.subdivideStripCurve(out.data(), five.data(), 5, c.k);
        } else {
            count = subdivideStripCurveB(out.data(), five.data(), 5, c.k);
        }
        ASSERT_EQ(count, expected);
        stripChainsExpectPoints(out, stripChainsReference(five, c.k), 1e-5);
        EXPECT_EQ(out.at(expected)[0], kStripChainsSentinel);
    }
}

TEST(StripChainsSubdivide, EvenlySpacedLineStaysOnTheLineToTheLastSegment) {
    // Points at a + i d: the mirrored ends continue the spacing, so the cubic is the line itself.
    const StripChainsD3 a{1.0, -2.0, 0.5};
    const StripChainsD3 d{0.5, 0.25, -1.0};
    // Two points are the smallest input with a segment, and there both outer neighbours of the
    // cubic have to be mirrored. Six points also have inner segments with real neighbours on both
    // sides.
    for (u32 n : {2u, 3u, 6u}) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        std::vector<Vector4> in;
        for (u32 i = 0; i < n; ++i)
            in.push_back({f32(a.x + i * d.x), f32(a.y + i * d.y), f32(a.z + i * d.z), 0.0f});
        const u32 k = 3;
        StripChainsOut out(n + k * (n - 1), 32);
        ASSERT_EQ(subdivideStripCurveB(out.data(), in.data(), n, k), n + k * (n - 1));
        std::vector<StripChainsD3> line;
        for (u32 i = 0; i < n + k * (n - 1); ++i) {
            // Outputs advance by 1 / (k + 1) of a segment, so with k = 3 output 4 is input 1 at t
            // = 1.
            const double t = double(i) / (k + 1);
            line.push_back({a.x + t * d.x, a.y + t * d.y, a.z + t * d.z});
        }
        stripChainsExpectPoints(out, line, 1e-5);
    }
}

// Without a segment there is nothing to insert, so the requested 4 steps are ignored and the
// return value equals the input count, including 0.
TEST(StripChainsSubdivide, FewerThanTwoPointsAreCopied) {
    const Vector4 one{3.0f, 4.0f, 5.0f, 6.0f};
    StripChainsOut out(2, 64);
    EXPECT_EQ(subdivideStripPoints(out.data(), 64, &one, 1, 4), 1u);
    stripChainsExpectPoints(out, {{3.0, 4.0, 5.0}}, 0.0);
    EXPECT_EQ(out.at(1)[0], kStripChainsSentinel);
    StripChainsOut none(1, 64);
    EXPECT_EQ(subdivideStripPoints(none.data(), 64, &one, 0, 4), 0u);
    EXPECT_EQ(none.at(0)[0], kStripChainsSentinel);
}

// The four rows are power-basis coefficients, with rows[0] the constant term and rows[3] the cubic
// one. At s = 0, 1, 2 and 3 the curve passes through the inputs, 1.4 lies between two of them, and
// -0.5 checks the continuation before the first.
TEST(StripChainsLagrange, RowsEvaluateToTheCubicAndLeaveWZero) {
    Vector4 rows[4];
    mulLagrange3(rows, kStripChainsBent.data());
    StripChainsD3 q[4];
    for (u32 i = 0; i < 4; ++i)
        q[i] = {kStripChainsBent[i].x, kStripChainsBent[i].y, kStripChainsBent[i].z};
    for (double s : {0.0, 1.0, 1.4, 2.0, 3.0, -0.5}) {
        SCOPED_TRACE(testing::Message() << "s " << s);
        const StripChainsD3 r = strip_reference::lagrange(q, s);
        // Horner's scheme for one component, chosen by member pointer. The leading coefficient is
        // widened first, so the rest of the evaluation runs in double and adds almost no error of
        // its own.
        auto eval = [&](f32 Vector4::*c) {
            return ((double(rows[3].*c) * s + rows[2].*c) * s + rows[1].*c) * s + rows[0].*c;
        };
        EXPECT_NEAR(eval(&Vector4::x), r.x, 1e-5);
        EXPECT_NEAR(eval(&Vector4::y), r.y, 1e-5);
        EXPECT_NEAR(eval(&Vector4::z), r.z, 1e-5);
    }
    // The inputs carry 9 in w, so a zero here means the function sets w and does not combine it
    // like the other components.
    for (const Vector4& row : rows)
        EXPECT_EQ(row.w, 0.0f);
    Vector4 split[4];
    mulLagrange3Split(split, kStripChainsBent[0], kStripChainsBent[1], kStripChainsBent[2],
                      kStripChainsBent[3]);
    // The form taking four separate points has to agree bit for bit with the array form, not just
    // within a tolerance.
    EXPECT_EQ(std::memcmp(split, rows, sizeof(rows)), 0);
}

// A (count + 1)-point list along x whose segment lengths are given; points `stride` bytes apart.
std::vector<f32> stripChainsSegments(const std::vector<f32>& lengths, u32 stride) {
    // There is one point more than there are lengths, even for an empty list. The filler 99 in the
    // remaining words would give wildly wrong distances if a search stepped by the wrong stride.
    std::vector<f32> words((lengths.size() + 1) * stride / 4, 99.0f);
    f32 x = 0.0f;
    for (u32 i = 0; i <= lengths.size(); ++i) {
        words[i * stride / 4] = x;
        words[i * stride / 4 + 1] = 1.0f;
        words[i * stride / 4 + 2] = -2.0f;
        if (i < lengths.size())
            x += lengths[i];
    }
    return words;
}

// The tested value is the squared length: 0.6 gives 0.36, below 0.4, and 0.7 gives 0.49, above it.
// The three forms differ in the stride they assume and must report the same run.
TEST(StripChainsLongSegment, FindsTheFirstRunAtEachStride) {
    // With world scale 2 the threshold on the squared length is 0.4: 0.6 is short, 0.7 long.
    struct Case {
        const char* name;
        std::vector<f32> lengths;
        bool found;
        // A half-open range of segments. When no segment is long, first is the segment count and
        // end is 0, so the range is empty and first still lies past the last segment.
        u32 first, end;
    };
    // In the middle case segments 1 and 2 are long and segment 3 is short, so the answer is 1 to 3
    // and the long segment 4 is ignored: the search stops after the first run.
    const std::vector<Case> cases = {
        {"none long", {0.1f, 0.6f, 0.3f, 0.6f}, false, 4, 0},
        {"only the last", {0.1f, 0.6f, 0.3f, 0.7f}, true, 3, 4},
        {"run in the middle", {0.6f, 0.7f, 2.0f, 0.6f, 5.0f}, true, 1, 3},
        {"all long", {1.0f, 0.7f, 3.0f}, true, 0, 3},
        {"empty list", {}, false, 0, 0},
    };
    generator_test::InertGenerator g;
    g.mWorldScale = 2.0f;
    using Form = bool (*)(const cParticleGenerator&, const void*, u32, u32*);
    struct FormCase {
        Form form;
        u32 stride;
    };
    for (const FormCase f : {FormCase{findFirstLongSegment, 64}, FormCase{findFirstLongSegmentB, 16},
                             FormCase{findFirstLongSegmentC, 32}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " stride " << f.stride);
            const auto words = stripChainsSegments(c.lengths, f.stride);
            // Both outputs start with values that no case expects, so they must be written when
            // nothing is found as well.
            u32 out[2] = {1234, 5678};
            const u32 count = static_cast<u32>(c.lengths.size());
            EXPECT_EQ(f.form(g, words.data(), count, out), c.found);
            EXPECT_EQ(out[0], c.first);
            EXPECT_EQ(out[1], c.end);
        }
    }
}

// The squared parts are 0.09, 0.16 and 0.05. x alone would stay under 0.1 and read as short, so
// the TRUE result needs other axes to count. The threshold grows with the square of the scale,
// from 0.1 to 0.4.
TEST(StripChainsLongSegment, ThresholdFollowsTheWorldScaleAndAllAxes) {
    // A diagonal segment of squared length 0.3: long at scale 1 (0.1), short at scale 2 (0.4).
    const f32 pts[2][4] = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.3f, 0.4f, std::sqrt(0.05f), 0.0f}};
    u32 out[2] = {};
    EXPECT_TRUE(findLongSegmentRun(pts, 16, 1, 1.0f, out));
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 1u);
    EXPECT_FALSE(findLongSegmentRun(pts, 16, 1, 2.0f, out));
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 0u);
}

// The result is a fractional key index. For 4.5, two keys lie at or below it and it is halfway
// from 3 to 6, giving 2 + 1.5 / 3 = 2.5. Below the first key the span starts at 0, so 0.5 gives
// 0.5, and a value past the last key gives the key count. The different starts for 4.5, including
// the fractional and the negative one, must not change the answer.
TEST(StripChainsKeys, PositionOfAValueInTheTable) {
    const f32 table[3] = {1.0f, 3.0f, 6.0f};
    struct Case {
        f32 value, start, expected;
    };
    for (const Case c :
         {Case{4.5f, 0.0f, 2.5f}, Case{0.5f, 0.0f, 0.5f}, Case{1.0f, 0.0f, 1.0f}, Case{2.0f, 0.0f, 1.5f},
          Case{4.5f, 2.0f, 2.5f}, Case{4.5f, 2.7f, 2.5f}, Case{4.5f, -1.0f, 2.5f}, Case{6.0f, 0.0f, 3.0f},
          Case{9.0f, 1.0f, 3.0f}, Case{0.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " from " << c.start);
        EXPECT_FLOAT_EQ(countKeysToTime(table, 3, c.value, c.start), c.expected);
    }
    // The end bounds the search.
    EXPECT_FLOAT_EQ(countKeysToTime(table, 2, 4.5f, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(countKeysToTime(table, 0, 0.5f, 0.0f), 0.0f);
}

TEST(StripChainsKeys, RepeatedKeyAndStartPastTheEndStayFinite) {
    // value below a key equal to the one before it: no span to divide by.
    const f32 flat[3] = {1.0f, 1.0f, 3.0f};
    // Starting at index 1, the value 0.5 is already below key 1, and the span back to key 0 is 1 -
    // 1 = 0. Dividing by it would give an infinity, so the whole index is expected instead.
    const f32 r = countKeysToTime(flat, 3, 0.5f, 1.0f);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_FLOAT_EQ(r, 1.0f);
    // A start past the end reads nothing and gives the end.
    const f32 table[2] = {1.0f, 2.0f};
    EXPECT_FLOAT_EQ(countKeysToTime(table, 2, 0.5f, 7.0f), 2.0f);
}

// A generator with an attachment area of its own; puts the area pointer back before it goes.
struct StripChainsAttached {
    generator_test::InertGenerator gen;
    // Aligned to 16 bytes because the descriptors and vectors are accessed in place inside this
    // array.
    alignas(16) std::array<u8, 1024> area{};
    StripChainsAttached(u16 capacity) {
        // The fill byte marks memory that has not been written, which is what untouchedBytes
        // counts.
        area.fill(0xAB);
        gen.mCapacity = capacity;
        gen.mpAttachArea = area.data();
        gen.mAttachSize = static_cast<u32>(area.size());
    }
    // The area is declared after gen and is therefore destroyed first. Clearing the pointers here
    // keeps gen's own destructor from seeing addresses inside it.
    ~StripChainsAttached() {
        gen.mpAttachArea = nullptr;
        gen.mpStripBuffers = nullptr;
    }
    // Equal to the size of the area when nothing was written, which is how the refusal cases show
    // that a failed call has no side effects.
    u32 untouchedBytes() const {
        u32 n = 0;
        for (u8 b : area)
            n += b == 0xAB;
        return n;
    }
};

TEST(StripChainsBuffers, LaysDescriptorsThenEachRecordsPoints) {
    struct Case {
        // Types 0 and 2 take 32 bytes a point, types 1 and 3 take 16.
        u32 type, points, pointBytes;
    };
    for (const Case c : {Case{0, 4, 32}, Case{2, 3, 32}, Case{1, 5, 16}, Case{3, 2, 16}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        StripChainsAttached a(3);
        const u32 raw = 3 * (16 + c.pointBytes * c.points);
        const u32 size = stripBufferBytes(3, c.type, c.points);
        // Type 0 with 4 points needs 3 x (16 + 128) = 432 bytes. The total is rounded up to 16,
        // although the raw sizes of these four cases are multiples of 16 already.
        EXPECT_EQ(size, (raw + 15) / 16 * 16);
        // Places the buffers flush with the end of the area, 1024 - 432 = 592 for the first case,
        // so a bounds check that is off by one would refuse them.
        const u32 offset = a.gen.mAttachSize - size;
        ASSERT_TRUE(initStripBuffers(a.gen, c.type, c.points, size, offset));
        u8* base = a.area.data() + offset;
        ASSERT_EQ(a.gen.mpStripBuffers, base);
        const auto* d = static_cast<const ChainDescriptor*>(a.gen.mpStripBuffers);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(d[i].mArrayType, c.type);
            EXPECT_EQ(d[i].mNodeCount, c.points);
            // The three 16-byte descriptors fill the first 48 bytes and the chains follow back to
            // back. For type 0 with 4 points, chain 2 starts at 48 + 2 x 128 = 304.
            EXPECT_EQ(reinterpret_cast<u8*>(d[i].mpNodes), base + 48 + i * c.pointBytes * c.points);
        }
        // Nothing before the buffers is written.
        for (u32 i = 0; i < offset; ++i)
            ASSERT_EQ(a.area[i], 0xAB) << i;
    }
    // An unknown type or a chain without points needs no memory, and 0 is the size that
    // initStripBuffers accepts as a request for no buffers.
    EXPECT_EQ(stripBufferBytes(3, 4, 5), 0u);
    EXPECT_EQ(stripBufferBytes(3, 1, 0), 0u);
}

// A size of 0 succeeds and leaves the pointer null, while a size or offset that does not fit
// fails. In both outcomes an earlier pointer is dropped, so later passes cannot use stale chains.
TEST(StripChainsBuffers, SizeZeroAndAreasTooSmallLeaveNoBuffers) {
    StripChainsAttached a(3);
    a.gen.mpStripBuffers = a.area.data() + 16;
    EXPECT_TRUE(initStripBuffers(a.gen, 0, 4, 0, 64));
    EXPECT_EQ(a.gen.mpStripBuffers, nullptr);
    EXPECT_EQ(a.untouchedBytes(), a.area.size());
    const u32 size = stripBufferBytes(3, 0, 4);
    struct Case {
        const char* name;
        u32 size, offset;
    };
    // The first size is 16 bytes less than the chains need. The second has the right size but ends
    // at 1024 + 16, just past the area.
    for (const Case c : {Case{"size short of the chains", size - 16, 0},
                         Case{"past the area end", size, 1024 - size + 16}}) {
        SCOPED_TRACE(c.name);
        a.gen.mpStripBuffers = a.area.data();
        EXPECT_FALSE(initStripBuffers(a.gen, 0, 4, c.size, c.offset));
        EXPECT_EQ(a.gen.mpStripBuffers, nullptr);
        EXPECT_EQ(a.untouchedBytes(), a.area.size());
    }
}

TEST(StripChainsBuffers, CopyChainPointsKeepsToTheChain) {
    StripChainsAttached a(2);
    ASSERT_TRUE(initStripBuffers(a.gen, 1, 3, stripBufferBytes(2, 1, 3), 0));
    auto* d = static_cast<ChainDescriptor*>(a.gen.mpStripBuffers);
    // Only chain 1 is filled, so a copy that picked the wrong descriptor would return other
    // coordinates.
    for (u32 i = 0; i < 3; ++i)
        d[1].mpNodes[i] = {f32(i), f32(10 + i), f32(20 + i), 5.0f};
    alignas(16) ParticleRecord p{};
    // The record's pool index selects the descriptor, not its place in a list.
    p.mIndex = 1;
    StripChainsOut out(5, 64);
    EXPECT_EQ(copyChainPoints(a.gen, p, out.data(), 5), 3u); // only what the chain holds
    stripChainsExpectPoints(out, {{0, 10, 20}, {1, 11, 21}, {2, 12, 22}}, 0.0);
    EXPECT_EQ(out.at(3)[0], kStripChainsSentinel);
    // The pool holds 2 records, so index 2 is the first invalid one. The count of 0 tells the
    // caller that there is nothing to draw.
    p.mIndex = 2; // past the pool
    EXPECT_EQ(copyChainPoints(a.gen, p, out.data(), 1), 0u);
    a.gen.mpStripBuffers = nullptr;
    p.mIndex = 0;
    EXPECT_EQ(copyChainPoints(a.gen, p, out.data(), 1), 0u);
}

// A record followed by its trail arrays of n points.
struct StripChainsTrail {
    static constexpr u32 kN = 3;
    // Behind the record come three arrays of kN vectors, 48 bytes a point in total. Arrays 0 and 1
    // hold the two halves relative to their particle position, and array 2 holds world points.
    alignas(16) std::array<u8, sizeof(ParticleRecord) + 48 * kN> bytes{};
    generator_test::InertGenerator gen;
    // mRecordSize is the distance from a record to its first trail array, so it has to match the
    // offset used by array().
    StripChainsTrail() { gen.mRecordSize = sizeof(ParticleRecord); }
    ParticleRecord& rec() { return *reinterpret_cast<ParticleRecord*>(bytes.data()); }
    Vector4* array(u32 a) {
        return reinterpret_cast<Vector4*>(bytes.data() + sizeof(ParticleRecord)) + a * kN;
    }
};

TEST(StripChainsTrail, InterpolatesBetweenTheHalvesAtEachStride) {
    // Running with either half as the current one exposes code that assumes a fixed half.
    for (u8 halfBits : {u8(ParticleRecord::kHalfPrevious), u8(ParticleRecord::kHalfCurrent)}) {
        StripChainsTrail t;
        t.rec().mHalfBits = halfBits;
        const u32 cur = t.rec().currentHalf();
        t.rec().mPos[cur] = {10.0f, 20.0f, 30.0f, 1.0f};
        t.rec().mPos[1 - cur] = {-4.0f, 2.0f, 6.0f, 1.0f};
        for (u32 i = 0; i < 3; ++i) {
            t.array(cur)[i] = {f32(i), f32(2 * i), -f32(i), 3.0f};
            t.array(1 - cur)[i] = {0.5f * i, 1.0f, f32(i * i), 3.0f};
        }
        const double f = 0.25;
        t.gen.mTimeFraction = f32(f);
        std::vector<StripChainsD3> ref;
        for (u32 i = 0; i < 3; ++i) {
            const Vector4 c = t.array(cur)[i], q = t.array(1 - cur)[i];
            const Vector4 pc = t.rec().mPos[cur], pq = t.rec().mPos[1 - cur];
            // Each half's point is first made absolute with that half's position and only then
            // blended, from previous to current. For i = 1 the x values are 0.5 - 4 = -3.5 and 1 +
            // 10 = 11, which gives -3.5 + 14.5 x 0.25 = 0.125.
            auto mix = [&](double from, double to) { return from + (to - from) * f; };
            ref.push_back(
                {mix(q.x + pq.x, c.x + pc.x), mix(q.y + pq.y, c.y + pc.y), mix(q.z + pq.z, c.z + pc.z)});
        }
        SCOPED_TRACE(testing::Message() << "current half " << cur);
        StripChainsOut out64(4, 64), out32(4, 32), out16(4, 16);
        interpolateTrailPoints(t.gen, t.rec(), out64.data(), 3);
        interpolateTrailPointsC(t.gen, t.rec(), out32.data(), 3);
        interpolateTrailPointsB(t.gen, t.rec(), out16.data(), 3);
        stripChainsExpectPoints(out64, ref, 1e-5);
        stripChainsExpectPoints(out32, ref, 1e-5);
        // Compared by hand because the 16-byte form writes w as 0, where the wider strides leave
        // it alone.
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(out16.at(i)[0], ref[i].x, 1e-5);
            EXPECT_NEAR(out16.at(i)[1], ref[i].y, 1e-5);
            EXPECT_NEAR(out16.at(i)[2], ref[i].z, 1e-5);
            EXPECT_EQ(out16.at(i)[3], 0.0f);
        }
        EXPECT_EQ(out16.at(3)[0], kStripChainsSentinel);
    }
}

TEST(StripChainsTrail, InitAndRebuildKeepTheWorldPoints) {
    StripChainsTrail t;
    t.rec().mHalfBits = ParticleRecord::kHalfCurrent; // current in half 1
    t.rec().mPos[1] = {1.0f, 2.0f, 3.0f, 7.0f};
    t.rec().mPos[0] = {-1.0f, 0.0f, 4.0f, 7.0f};
    for (u32 a = 0; a < 3; ++a)
        for (u32 i = 0; i < 3; ++i)
            t.array(a)[i] = {9.0f, 9.0f, 9.0f, 9.0f};
    // Zero offsets in both halves put the whole trail at the particle, and the world array takes
    // the current position. Its w must be 0, neither the position's 7 nor the prefilled 9.
    initTrailPoints(t.gen, t.rec(), 3);
    for (u32 i = 0; i < 3; ++i) {
        for (u32 a = 0; a < 2; ++a) {
            EXPECT_EQ(t.array(a)[i].x, 0.0f);
            EXPECT_EQ(t.array(a)[i].w, 0.0f);
        }
        EXPECT_EQ(t.array(2)[i].x, 1.0f);
        EXPECT_EQ(t.array(2)[i].z, 3.0f);
        EXPECT_EQ(t.array(2)[i].w, 0.0f);
    }
    const Vector4 world[3] = {{5.0f, 5.0f, 5.0f, 0.0f}, {2.0f, -3.0f, 1.0f, 0.0f}, {0.0f, 8.0f, -2.0f, 0.0f}};
    for (u32 i = 0; i < 3; ++i)
        t.array(2)[i] = world[i];
    // With false only the current half is recomputed, here half 1, so half 0 keeps the zeros from
    // the initialisation.
    rebuildTrailRelative(t.gen, t.rec(), 3, false);
    EXPECT_EQ(t.array(0)[1].x, 0.0f); // the other half is left
    rebuildTrailRelative(t.gen, t.rec(), 3, true);
    // At either end of the step the interpolated points are the world points again.
    for (f32 f : {0.0f, 1.0f}) {
        t.gen.mTimeFraction = f;
        StripChainsOut out(3, 16);
        interpolateTrailPointsB(t.gen, t.rec(), out.data(), 3);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(out.at(i)[0], world[i].x);
            EXPECT_FLOAT_EQ(out.at(i)[1], world[i].y);
            EXPECT_FLOAT_EQ(out.at(i)[2], world[i].z);
        }
    }
    // The stored offset is the world point minus the current position, -3 - 2 = -5 in y.
    EXPECT_FLOAT_EQ(t.array(1)[1].y, -3.0f - 2.0f);
    EXPECT_EQ(t.array(1)[1].w, 0.0f);
}

double stripChainsDist(const StripChainsD3& a, const StripChainsD3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The curve runs from a to b with tangents b - a and c - b, and its length is the sum of straight
// chords between equal parameter steps. Entry m - 1 holds the running length at the end of step m,
// with the start value included.
TEST(StripChainsArcLength, HermiteChordsMatchTheReferenceCurve) {
    const Vector4 a{0.0f, 0.0f, 0.0f, 0.0f}, b{2.0f, 1.0f, 0.0f, 0.0f}, c{2.0f, 3.0f, 1.0f, 0.0f};
    const u32 count = 6;
    const double start = 1.5;
    // Hermite basis in double: p(s) = h00 A + h10 (B - A) + h01 B + h11 (C - B).
    auto point = [&](double s) {
        const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
        const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
        auto comp = [&](double pa, double pb, double pc) {
            return h00 * pa + h10 * (pb - pa) + h01 * pb + h11 * (pc - pb);
        };
        return StripChainsD3{comp(a.x, b.x, c.x), comp(a.y, b.y, c.y), comp(a.z, b.z, c.z)};
    };
    std::vector<f32> out(count + 1, kStripChainsSentinel);
    const f32 total = hermiteArcLengths(out.data(), a, b, c, f32(start), count);
    double length = start;
    // The curve begins at a, which is the origin, so the first chord is measured from there.
    StripChainsD3 last{0, 0, 0};
    for (u32 m = 1; m <= count; ++m) {
        const StripChainsD3 p = point(double(m) / count);
        length += stripChainsDist(last, p);
        last = p;
        EXPECT_NEAR(out[m - 1], length, 1e-5) << m;
    }
    // The return value is the last running length, so a caller can pass it on as the start of the
    // next segment.
    EXPECT_EQ(total, out[count - 1]);
    EXPECT_EQ(out[count], kStripChainsSentinel);
    // On an evenly spaced line the curve is the segment itself.
    const Vector4 c2{4.0f, 2.0f, 0.0f, 0.0f};
    // With c2 the two tangents are equal and the basis sums to a straight line, so the chords add
    // up to the distance from a to b, the root of 4 + 1.
    EXPECT_NEAR(hermiteArcLengths(out.data(), a, b, c2, 0.0f, 4), std::sqrt(5.0), 1e-5);
    // With no steps nothing is added and the start value comes back as the total.
    EXPECT_EQ(hermiteArcLengths(out.data(), a, b, c, 2.0f, 0), 2.0f);
}

// One cubic passes through all four points, and the segment number selects the stretch from point
// segment to the next. The looser tolerance allows for evaluating that cubic in single precision.
TEST(StripChainsArcLength, CubicChordsPerSegment) {
    StripChainsD3 q[4];
    for (u32 i = 0; i < 4; ++i)
        q[i] = {kStripChainsBent[i].x, kStripChainsBent[i].y, kStripChainsBent[i].z};
    const u32 count = 5;
    for (u32 segment : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "segment " << segment);
        std::vector<f32> out(count + 1, kStripChainsSentinel);
        const f32 total = cubicArcLengths(out.data(), kStripChainsBent.data(), segment, 0.5f, count);
        double length = 0.5;
        StripChainsD3 last = q[segment];
        for (u32 m = 1; m <= count; ++m) {
            // The last sample is the input point itself instead of a value of the cubic, so the
            // segments join exactly.
            const StripChainsD3 p =
                m == count ? q[segment + 1] : strip_reference::lagrange(q, segment + double(m) / count);
            length += stripChainsDist(last, p);
            last = p;
            EXPECT_NEAR(out[m - 1], length, 1e-4) << m;
        }
        EXPECT_EQ(total, out[count - 1]);
        EXPECT_EQ(out[count], kStripChainsSentinel);
    }
    std::vector<f32> out(4, kStripChainsSentinel);
    // A segment past the last pair reads nothing beyond the four points.
    EXPECT_EQ(cubicArcLengths(out.data(), kStripChainsBent.data(), 3, 1.0f, 4), 1.0f);
    EXPECT_EQ(out[0], kStripChainsSentinel);
}

// Two pooled records, each followed by its chain parameters, and their strip buffers; only the
// first record is live. Puts the generator's pointers back before it goes.
struct StripChainsPool {
    // The distance between records has to cover a ParticleRecord and the StripChainParams that
    // params() finds right behind it.
    static constexpr u32 kStride = 320;
    static constexpr u32 kPoints = 4;
    alignas(16) std::array<u8, 2 * kStride> records{};
    StripChainsAttached attached{2};
    Matrix44 target{};
    StripChainsPool() {
        generator_test::InertGenerator& g = attached.gen;
        g.mRecordSize = sizeof(ParticleRecord);
        g.mStride = kStride;
        for (u32 i = 0; i < 2; ++i) {
            rec(i).mIndex = static_cast<u16>(i);
            rec(i).mHalfBits = ParticleRecord::kHalfBitsAllocated;
            StripChainParams& p = params(i);
            p = StripChainParams{};
            const f32 anchor[4] = {1.0f, 2.0f, -1.0f, 9.0f};
            // The anchor occupies the leading bytes of the parameters and is given in the target's
            // space. Its w of 9 must not influence the end point.
            std::memcpy(p.mLeading, anchor, sizeof(anchor));
            p.mLength[0] = p.mLength[1] = 3.0f;
            p.mDamping = 0.9f;
            p.mStiffness = 0.5f;
            p.mForceScale = 1.0f;
            p.mRelaxCount = 2;
        }
        rec(0).mPos[0] = {2.0f, 0.0f, 1.0f, 0.0f}; // current
        rec(0).mPos[1] = {0.0f, 4.0f, 3.0f, 0.0f}; // previous
        // Head and tail both name record 0. Record 1 has valid data and a chain but is on no list,
        // so any change to its chain means that a pass walked the pool instead of the list.
        g.mpActiveHead = g.mpActiveTail = &rec(0);
        g.mTimeFraction = 0.25f;
        g.mWorldScale = 1.5f;
        EXPECT_TRUE(initStripBuffers(g, 0, kPoints, stripBufferBytes(2, 0, kPoints), 0));
        // A type 0 node takes 32 bytes, that is two vectors, so a chain has 2 * kPoints of them to
        // mark.
        for (u32 c = 0; c < 2; ++c)
            for (u32 i = 0; i < 2 * kPoints; ++i)
                chain(c).mpNodes[i] = {kStripChainsSentinel, 0.0f, 0.0f, 0.0f};
        // A quarter turn about z, scaled by 2, moved to (5, -1, 3).
        target.m[0][0] = 0.0f, target.m[0][1] = 2.0f, target.m[0][2] = 0.0f;
        target.m[1][0] = -2.0f, target.m[1][1] = 0.0f, target.m[1][2] = 0.0f;
        target.m[2][0] = 0.0f, target.m[2][1] = 0.0f, target.m[2][2] = 2.0f;
        target.m[3][0] = 5.0f, target.m[3][1] = -1.0f, target.m[3][2] = 3.0f, target.m[3][3] = 1.0f;
    }
    // Empties the live list before gen is destroyed, since the records are bytes of this fixture.
    ~StripChainsPool() { attached.gen.mpActiveHead = attached.gen.mpActiveTail = nullptr; }
    ParticleRecord& rec(u32 i) { return *reinterpret_cast<ParticleRecord*>(records.data() + i * kStride); }
    StripChainParams& params(u32 i) {
        return *reinterpret_cast<StripChainParams*>(records.data() + i * kStride + sizeof(ParticleRecord));
    }
    ChainDescriptor& chain(u32 i) { return static_cast<ChainDescriptor*>(attached.gen.mpStripBuffers)[i]; }
    // The ends from the geometry: the position at the fraction and the anchor under the target.
    StripChainsD3 start() const { return {0.0 + 0.25 * 2.0, 4.0 - 0.25 * 4.0, 3.0 - 0.25 * 2.0}; }
    // The anchor (1, 2, -1) lands on (1, 1, 1), and the start at fraction 0.25 is (0.5, 3, 2.5).
    // The pass tests compare with these instead of asking the code under test for its ends.
    StripChainsD3 end() const { return {5.0 - 2.0 * 2.0, -1.0 + 2.0 * 1.0, 3.0 + 2.0 * -1.0}; }
};

Vector4 stripChainsVec(const StripChainsD3& d) {
    return {f32(d.x), f32(d.y), f32(d.z), 0.0f};
}

// The nodes divide the line into equal parts, with both ends included. Node 1 of 4 lies a third of
// the way along, at about (0.667, 2.333, 2).
TEST(StripChainsPasses, StraightPassLaysLiveChainsFromPositionToTarget) {
    StripChainsPool pool;
    updateStripChainsD(pool.attached.gen, pool.target);
    const StripChainsD3 s = pool.start(), e = pool.end();
    for (u32 i = 0; i < StripChainsPool::kPoints; ++i) {
        const double f = double(i) / (StripChainsPool::kPoints - 1);
        SCOPED_TRACE(testing::Message() << "node " << i);
        const Vector4& p = pool.chain(0).mpNodes[i];
        EXPECT_NEAR(p.x, s.x + (e.x - s.x) * f, 1e-5);
        EXPECT_NEAR(p.y, s.y + (e.y - s.y) * f, 1e-5);
        EXPECT_NEAR(p.z, s.z + (e.z - s.z) * f, 1e-5);
        // The record that is not live keeps its chain.
        EXPECT_EQ(pool.chain(1).mpNodes[i].x, kStripChainsSentinel);
    }
}

TEST(StripChainsPasses, NoStripBuffersIsANoOp) {
    StripChainsPool pool;
    void* buffers = pool.attached.gen.mpStripBuffers;
    pool.attached.gen.mpStripBuffers = nullptr;
    updateStripChainsD(pool.attached.gen, pool.target);
    updateStripChainsA(pool.attached.gen, EffectDataView(), pool.target);
    // Put back so that chain() can reach the nodes. The sentinel still being there shows that both
    // passes returned before touching any memory they could have found another way.
    pool.attached.gen.mpStripBuffers = buffers;
    EXPECT_EQ(pool.chain(0).mpNodes[0].x, kStripChainsSentinel);
}

// The first pass finds a reset request and must reset the chain and then step it in the same call.
// The second finds none and must step only. Both block variants are compared with the same calls
// made by hand on a separate chain.
TEST(StripChainsPasses, RelaxPassResetsOnRequestThenSteps) {
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "plain");
        StripChainsPool pool;
        generator_test::InertGenerator& g = pool.attached.gen;
        g.mFrameOffset = {0.5f, -0.25f, 1.0f, 0.0f};
        pool.params(0).mExternalForceScale = 0.5f;
        // Bit 13 is the reset request. Bit 0 is set beside it to show that clearing the request
        // leaves the other state alone.
        pool.rec(0).mParticleState = (1u << 13) | 1u;
        alignas(16) std::array<u8, 16> block{};
        // The first byte of the block selects the variant: 0x10 runs the forced steps that take
        // the frame offset, 0x01 the plain ones.
        block[0] = scaled ? 0x10 : 0x01;
        const EffectDataView view(block.data(), 16);

        // The same steps by hand on a copy of the chain.
        std::array<Vector4, 2 * StripChainsPool::kPoints> nodes;
        for (auto& n : nodes)
            n = {kStripChainsSentinel, 0.0f, 0.0f, 0.0f};
        ChainDescriptor copy;
        // The copy gets the same type, node count and starting contents as the pooled chain, so a
        // difference afterwards can only come from the pass.
        copy.init(nodes.data(), 0, StripChainsPool::kPoints);
        const Vector4 s = stripChainsVec(pool.start()), e = stripChainsVec(pool.end());
        const Vector4 force{0.5f, -0.25f, 1.0f, 0.0f}; // no owner: time rate 1
        const u32 half = pool.rec(0).currentHalf();
        if (scaled) {
            resetAndRelaxChainScaled(copy, pool.params(0), s, e, 1.5f, half, 0.25f, force);
            copy.relaxStepForced(pool.params(0), s, e, 1.5f, half, 0.25f, 1.0f, force);
        } else {
            resetAndRelaxChain(copy, pool.params(0), s, e, 1.5f, half, 0.25f);
            copy.relaxStep(pool.params(0), s, e, 1.5f, half, 0.25f, 1.0f);
        }

        updateStripChainsA(g, view, pool.target);
        EXPECT_EQ(pool.rec(0).mParticleState, 1u); // the request is cleared, nothing else
        for (u32 i = 0; i < 2 * StripChainsPool::kPoints; ++i) {
            SCOPED_TRACE(testing::Message() << "vector " << i);
            // Makes sure that the hand-made steps filled every vector. Otherwise two untouched
            // chains would compare as equal.
            EXPECT_NE(nodes[i].x, kStripChainsSentinel);
            EXPECT_NEAR(pool.chain(0).mpNodes[i].x, nodes[i].x, 1e-5);
            EXPECT_NEAR(pool.chain(0).mpNodes[i].y, nodes[i].y, 1e-5);
            EXPECT_NEAR(pool.chain(0).mpNodes[i].z, nodes[i].z, 1e-5);
        }
        // Without a request the next pass only steps, from where the particle has moved.
        pool.rec(0).mPos[0] = {3.0f, 0.0f, 1.0f, 0.0f};
        // The start after the move: x is 0.25 x 3 = 0.75, while y and z keep the values 3 and 2.5.
        const Vector4 s2{0.75f, 3.0f, 2.5f, 0.0f};
        if (scaled)
            copy.relaxStepForced(pool.params(0), s2, e, 1.5f, half, 0.25f, 1.0f, force);
        else
            copy.relaxStep(pool.params(0), s2, e, 1.5f, half, 0.25f, 1.0f);
        updateStripChainsA(g, view, pool.target);
        for (u32 i = 0; i < 2 * StripChainsPool::kPoints; ++i) {
            SCOPED_TRACE(testing::Message() << "second pass, vector " << i);
            EXPECT_NEAR(pool.chain(0).mpNodes[i].x, nodes[i].x, 1e-5);
            EXPECT_NEAR(pool.chain(0).mpNodes[i].y, nodes[i].y, 1e-5);
            EXPECT_NEAR(pool.chain(0).mpNodes[i].z, nodes[i].z, 1e-5);
        }
        // The first node is pinned to the start point, so it follows the particle at once and does
        // not lag like a relaxed node.
        EXPECT_FLOAT_EQ(pool.chain(0).mpNodes[0].x, 0.75f);
    }
}

// Part 1 has 5 points, so open it has 4 spans and needs 4 x 3 x 4 = 48 bytes. Closed it has 5
// spans, and 60 is rounded up to 64. No segments or a part number that does not exist gives 0.
TEST(StripChainsNodeSize, FourBytesPerSegmentOfEachSpan) {
    using effect_fixtures::EfsBuilder;
    using effect_fixtures::EfsPart;
    using effect_fixtures::efsVertex;
    // Strip part 0 has 2 vertices, strip part 1 has 5.
    EfsPart two;
    two.vertices = {efsVertex(0, 0, 0, 0, 0, 1), efsVertex(1, 0, 0, 0, 0, 1)};
    EfsPart five;
    for (u32 i = 0; i < 5; ++i)
        five.vertices.push_back(efsVertex(f32(i), 0, 0, 0, 0, 1));
    std::vector<u8> bytes = EfsBuilder().part(two).part(five).build().bytes;
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    rEffectStrip strip;
    ASSERT_TRUE(strip.load(&stream));
    EffectElementInfo info;
    generator_test::InertGenerator g;
    // The size needs the element, its draw strip and the draw block. While a link is absent the
    // answer is 0 rather than a failure.
    EXPECT_EQ(g.calcNodeVertexSize(), 0u); // no element
    g.mpElementInfo = &info;
    EXPECT_EQ(g.calcNodeVertexSize(), 0u); // no draw strip
    info.mpDrawStrip = &strip;
    struct Case {
        u32 part, segments;
        bool closed;
        u32 expected;
    };
    // 4 x segments x spans, rounded up to 16; open parts have one span fewer than points.
    for (const Case c :
         {Case{1, 3, false, 48}, Case{1, 3, true, 64}, Case{0, 3, false, 16}, Case{0, 2, true, 16},
          Case{1, 1, false, 16}, Case{1, 0, true, 0}, Case{7, 4, true, 0}}) {
        SCOPED_TRACE(testing::Message()
                     << "part " << c.part << " segments " << c.segments << " closed " << c.closed);
        generator_test::TestBlock draw;
        // The draw block holds the flags at 120, the part number at 122 and the segments per span
        // at 124. Bit 0x0800 closes the path.
        draw.u16At(120, c.closed ? 0x0800 | 0x0001 : 0x0001);
        draw.u16At(122, c.part);
        draw.u32At(124, c.segments);
        g.mDrawBlock = draw.view();
        EXPECT_EQ(g.calcNodeVertexSize(), c.expected);
    }
    // Detaches g from the element and the block view, which belong to this test.
    g.mDrawBlock = EffectDataView();
    g.mpElementInfo = nullptr;
}

// A record's block is three vectors: the local point, then one transformed point for each half. A
// pass writes the current half and leaves the other for interpolation.
TEST(StripChainsExtraPoints, CurrentHalfTurnedAndScaledWithoutTranslation) {
    generator_test::InertGenerator g;
    alignas(16) std::array<Vector4, 32> buffer;
    buffer.fill({kStripChainsSentinel, 0.0f, 0.0f, 0.0f});
    alignas(16) std::array<ParticleRecord, 3> recs{};
    for (u32 i = 0; i < 3; ++i) {
        recs[i].mIndex = static_cast<u16>(i);
        // Record 1 has its current data in the other half than record 0, so both result slots are
        // exercised in one pass.
        recs[i].mHalfBits = i == 1 ? ParticleRecord::kHalfCurrent : ParticleRecord::kHalfPrevious;
    }
    // Records 0 and 1 are live; record 2 is not.
    recs[0].mpNext = &recs[1];
    g.mpActiveHead = &recs[0];
    g.mpBuffer = buffer.data();
    g.mBufferSize = sizeof(buffer);
    g.mExtraPointSize = 48;
    g.mExtraPointOffset = 64; // four vectors in
    // Blocks are found by the record's pool index, starting four vectors into the buffer.
    auto block = [&](u32 i) { return &buffer[4 + 3 * i]; };
    for (u32 i = 0; i < 3; ++i)
        block(i)[0] = {1.0f + i, 2.0f, -3.0f, 5.0f};
    EffectJointSlot slot;
    // Rows: x -> 2y, y -> -2x, z -> 3z; a translation that must not show.
    slot.mPrimaryMatrix = Matrix44{};
    slot.mPrimaryMatrix.m[0][1] = 2.0f;
    slot.mPrimaryMatrix.m[1][0] = -2.0f;
    slot.mPrimaryMatrix.m[2][2] = 3.0f;
    slot.mPrimaryMatrix.m[3][0] = 100.0f, slot.mPrimaryMatrix.m[3][1] = 200.0f,
    slot.mPrimaryMatrix.m[3][2] = 300.0f;
    slot.mPrimaryMatrix.m[3][3] = 1.0f;
    g.mpJointSlot = &slot;
    transformExtraPoints(g);
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        const u32 cur = recs[i].currentHalf();
        const Vector4& w = block(i)[1 + cur];
        EXPECT_FLOAT_EQ(w.x, -2.0f * 2.0f);
        // The local point (1 + i, 2, -3) turns into (-4, 2 + 2i, -9). The translation of 100, 200
        // and 300 would be unmistakable.
        EXPECT_FLOAT_EQ(w.y, 2.0f * (1.0f + i));
        EXPECT_FLOAT_EQ(w.z, 3.0f * -3.0f);
        // Written as 0 although the local point carries 5 in w.
        EXPECT_EQ(w.w, 0.0f);
        EXPECT_EQ(block(i)[2 - cur].x, kStripChainsSentinel); // the other half is left
    }
    EXPECT_EQ(block(2)[1].x, kStripChainsSentinel);
    EXPECT_EQ(block(2)[2].x, kStripChainsSentinel);
    // A block that would run past the buffer is not written.
    g.mBufferSize = 64 + 48 + 40;
    // The first pass wrote this slot, so the sentinel has to be restored before it can prove
    // anything.
    block(1)[2] = {kStripChainsSentinel, 0.0f, 0.0f, 0.0f};
    transformExtraPoints(g);
    EXPECT_EQ(block(1)[2].x, kStripChainsSentinel);
    g.mpJointSlot = nullptr;
    g.mpActiveHead = nullptr;
    g.mpBuffer = nullptr;
    g.mBufferSize = 0;
}

// The matrix above has many zeros, which could hide a dropped or swapped term. Here the nine turn
// and scale terms all differ, so a transposed product would fail too: x is 0.75 - 6 - 1.125 =
// -6.375, but transposed it would be 4.75.
TEST(StripChainsExtraPoints, EveryTermOfTheSlotsTurnReachesThePoint) {
    generator_test::InertGenerator g;
    alignas(16) std::array<Vector4, 8> buffer{};
    alignas(16) ParticleRecord rec{};
    rec.mHalfBits = ParticleRecord::kHalfCurrent;
    g.mpActiveHead = &rec;
    g.mpBuffer = buffer.data();
    g.mBufferSize = sizeof(buffer);
    g.mExtraPointSize = 48;
    g.mExtraPointOffset = 16;
    const double local[3] = {1.5, -2.0, 0.75};
    buffer[1] = {f32(local[0]), f32(local[1]), f32(local[2]), 1.0f};
    // Every turn and scale term its own value; the fourth column and the translation must not show.
    const double m[4][4] = {
        {0.5, -1.25, 2.0, 7.0}, {3.0, 0.25, -0.75, -9.0}, {-1.5, 2.5, 1.75, 11.0}, {40.0, 50.0, 60.0, 1.0}};
    EffectJointSlot slot;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            slot.mPrimaryMatrix.m[r][c] = f32(m[r][c]);
    g.mpJointSlot = &slot;
    transformExtraPoints(g);
    // The block starts at vector 1 with the local point, and the results for halves 0 and 1 follow
    // it. With half 1 current this is vector 3.
    const Vector4& w = buffer[1 + 1 + rec.currentHalf()];
    const f32 got[3] = {w.x, w.y, w.z};
    for (u32 c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], local[0] * m[0][c] + local[1] * m[1][c] + local[2] * m[2][c], 1e-5) << c;
    EXPECT_EQ(w.w, 0.0f);
    g.mpJointSlot = nullptr;
    g.mpActiveHead = nullptr;
    g.mpBuffer = nullptr;
    g.mBufferSize = 0;
}

// Three pooled records of a jagged strip kind, each followed by its chain parameters and jitter
// state: records 0 and 2 live, record 2's chain cut to one node.
struct StripChainsJitterPool {
    // Derived from the two types, so jitter data sits directly behind each record, where data()
    // looks for it.
    static constexpr u32 kStride = sizeof(ParticleRecord) + sizeof(StripJitterChainData);
    static constexpr u32 kPoints = 5;
    alignas(16) std::array<u8, 3 * kStride> records{};
    StripChainsAttached attached{3};
    Matrix44 target{};
    generator_test::TestBlock strip;
    StripChainsJitterPool() {
        generator_test::InertGenerator& g = attached.gen;
        g.mRecordSize = sizeof(ParticleRecord);
        g.mStride = kStride;
        for (u32 i = 0; i < 3; ++i) {
            rec(i).mIndex = static_cast<u16>(i);
            rec(i).mHalfBits = ParticleRecord::kHalfBitsAllocated;
            StripJitterChainData& d = data(i);
            d = StripJitterChainData{};
            const f32 anchor[4] = {0.0f, 0.0f, 2.0f, 0.0f};
            std::memcpy(d.mChain.mLeading, anchor, sizeof(anchor));
            reinterpret_cast<u8*>(&d.mChain.mLength[1])[0] = 1; // arc mode, no bulge: a straight line
            d.mJitter.mFlags = StripJitterParams::kNewOffsets;
            // Gives the records different starting counters, 300, 350 and 400, so a draw from
            // another particle's sequence can be told apart.
            d.mJitter.mRandomCounter = 300 + 50 * i;
            d.mJitter.mAmplitude[0] = d.mJitter.mAmplitude[1] = {0.5f, 1.0f, 0.25f, 0.0f};
        }
        rec(0).mPos[0] = {1.0f, 1.0f, 0.0f, 0.0f};
        rec(0).mPos[1] = {-1.0f, 1.0f, 0.0f, 0.0f};
        // Record 1 is skipped by the list while it stays in the pool.
        rec(0).mpNext = &rec(2);
        rec(2).mPos[0] = rec(2).mPos[1] = {4.0f, 0.0f, 0.0f, 0.0f};
        g.mpActiveHead = &rec(0);
        g.mpActiveTail = &rec(2);
        g.mTimeFraction = 0.5f;
        g.mWorldScale = 2.0f;
        EXPECT_TRUE(initStripBuffers(g, 0, kPoints, stripBufferBytes(3, 0, kPoints), 0));
        for (u32 c = 0; c < 3; ++c)
            for (u32 i = 0; i < 2 * kPoints; ++i)
                chain(c).mpNodes[i] = {kStripChainsSentinel, 0.0f, 0.0f, 0.0f};
        // A chain of one node has no segment to jitter. Record 2 is live, so it is the node count
        // alone that keeps its chain untouched.
        chain(2).mNodeCount = 1;
        // Doubled and moved by (1, 0, 1).
        target.m[0][0] = target.m[1][1] = target.m[2][2] = 2.0f;
        target.m[3][0] = 1.0f, target.m[3][2] = 1.0f, target.m[3][3] = 1.0f;
        strip.u16At(82, 1u << 8); // offsets eased along the chain
        strip.f32At(96, 0.2f);
        strip.f32At(100, 0.9f);
    }
    ~StripChainsJitterPool() { attached.gen.mpActiveHead = attached.gen.mpActiveTail = nullptr; }
    ParticleRecord& rec(u32 i) { return *reinterpret_cast<ParticleRecord*>(records.data() + i * kStride); }
    StripJitterChainData& data(u32 i) {
        return *reinterpret_cast<StripJitterChainData*>(records.data() + i * kStride +
                                                        sizeof(ParticleRecord));
    }
    ChainDescriptor& chain(u32 i) { return static_cast<ChainDescriptor*>(attached.gen.mpStripBuffers)[i]; }
};

// Runs the pass over the list and the same single step on a copy, then compares both chains and
// both counters.
TEST(StripChainsPasses, JitterPassStepsLiveChainsOfTwoNodesOrMore) {
    StripChainsJitterPool pool;
    // The same step by hand: from the position at the fraction to the anchor under the target.
    std::array<Vector4, 2 * StripChainsJitterPool::kPoints> nodes;
    nodes.fill({kStripChainsSentinel, 0.0f, 0.0f, 0.0f});
    ChainDescriptor copy;
    copy.init(nodes.data(), 0, StripChainsJitterPool::kPoints);
    // Copied before the pass, because a step consumes the new-offsets flag and advances the
    // counter. The manual step must start from the same state without disturbing the pooled one.
    StripJitterChainData expected = pool.data(0);
    // Halfway between (-1, 1, 0) and (1, 1, 0) is (0, 1, 0). The anchor (0, 0, 2), doubled and
    // moved by (1, 0, 1), is (1, 0, 5).
    const Vector4 start{0.0f, 1.0f, 0.0f, 0.0f}, end{1.0f, 0.0f, 5.0f, 0.0f};
    stepJitterChain(copy, pool.strip.view(), expected.mChain, expected.mJitter, start, end, 2.0f,
                    pool.rec(0).currentHalf(), 0.5f);

    updateStripChainsC(pool.attached.gen, pool.strip.view(), pool.target);
    // The end nodes receive no offset, so the chain stays attached to the particle and to the
    // target.
    EXPECT_NEAR(pool.chain(0).mpNodes[0].y, 1.0, 1e-6);
    EXPECT_NEAR(pool.chain(0).mpNodes[StripChainsJitterPool::kPoints - 1].z, 5.0, 1e-6);
    for (u32 i = 0; i < 2 * StripChainsJitterPool::kPoints; ++i) {
        SCOPED_TRACE(testing::Message() << "vector " << i);
        if (i < StripChainsJitterPool::kPoints) {
            EXPECT_NE(nodes[i].x, kStripChainsSentinel); // every position is placed
        }
        EXPECT_FLOAT_EQ(pool.chain(0).mpNodes[i].x, nodes[i].x);
        EXPECT_FLOAT_EQ(pool.chain(0).mpNodes[i].y, nodes[i].y);
        EXPECT_FLOAT_EQ(pool.chain(0).mpNodes[i].z, nodes[i].z);
        // Neither the record that is not live nor the one-node chain is touched.
        EXPECT_EQ(pool.chain(1).mpNodes[i].x, kStripChainsSentinel);
        EXPECT_EQ(pool.chain(2).mpNodes[i].x, kStripChainsSentinel);
    }
    // The offsets were drawn from the particle's own counter, once.
    EXPECT_EQ(pool.data(0).mJitter.mFlags, 0u);
    // Three inner nodes take one draw per axis, so the counter goes from 300 to 309.
    EXPECT_EQ(pool.data(0).mJitter.mRandomCounter, 300u + 3 * (StripChainsJitterPool::kPoints - 2));
    EXPECT_EQ(pool.data(0).mJitter.mRandomCounter, expected.mJitter.mRandomCounter);
    EXPECT_EQ(pool.data(2).mJitter.mRandomCounter, 400u);
    // The generator's shared counters stay still, so jitter cannot shift the random values that
    // other particles receive.
    EXPECT_EQ(pool.attached.gen.mCounterA, 0u);
    EXPECT_EQ(pool.attached.gen.mCounterB, 0u);
}

// One particle record with a trail of n points and its tail record behind them.
struct StripChainsTail {
    static constexpr u32 kMaxPoints = 6;
    // Room for the longest trail. With fewer points the tail record moves forward, as it always
    // starts right behind the points in use.
    alignas(16) std::array<u8, sizeof(ParticleRecord) + 48 * kMaxPoints + sizeof(TrailTailRecord)> bytes{};
    generator_test::InertGenerator gen;
    u32 n;
    // The point count fixes where the tail lies, so it must equal the count passed to the
    // functions under test.
    explicit StripChainsTail(u32 points) : n(points) {
        gen.mRecordSize = sizeof(ParticleRecord);
        rec().mHalfBits = ParticleRecord::kHalfBitsAllocated;
    }
    ParticleRecord& rec() { return *reinterpret_cast<ParticleRecord*>(bytes.data()); }
    Vector4* array(u32 a) {
        return reinterpret_cast<Vector4*>(bytes.data() + sizeof(ParticleRecord)) + a * n;
    }
    u8* tailBytes() { return bytes.data() + sizeof(ParticleRecord) + 48 * n; }
    TrailTailRecord& tail() { return *reinterpret_cast<TrailTailRecord*>(tailBytes()); }
};

TEST(StripChainsTrail, TailTakesItsWidthThenTheSpawnRecord) {
    struct Case {
        f32 base, range;
    };
    for (const Case c : {Case{0.5f, 2.0f}, Case{-3.0f, 1.0f}, Case{0.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "base " << c.base << " range " << c.range);
        StripChainsTail t(3);
        // The fill covers the record as well, so the half bits and the position have to be set
        // after it.
        t.bytes.fill(0xCD);
        t.rec().mHalfBits = ParticleRecord::kHalfCurrent;
        t.rec().mPos[1] = {2.0f, -1.0f, 5.0f, 1.0f};
        t.gen.mCounterB = 77;
        ParticleSpawnParams spawn{};
        std::array<u8, 32> pattern;
        for (u32 i = 0; i < 32; ++i)
            pattern[i] = static_cast<u8>(0x40 + i);
        // The spawn parameters are treated as 32 raw bytes with distinct values, so a byte copied
        // to the wrong place is noticed.
        std::memcpy(static_cast<void*>(&spawn), pattern.data(), pattern.size());
        initTrailPointsWithTail(t.gen, t.rec(), 3, c.base, c.range, spawn);

        // The counter is advanced before it is used, so a generator at 77 reads table entry 78 and
        // ends at 78.
        const double width = c.base + double(EffectRandomTable::sFloats[78]) * c.range;
        EXPECT_EQ(t.gen.mCounterB, 78u);
        EXPECT_NEAR(t.tail().mWidth, width, 1e-6);
        f32 stored;
        // Fixes the width at byte 32 of the tail, directly behind the copied spawn bytes.
        std::memcpy(&stored, t.tailBytes() + 32, 4);
        EXPECT_EQ(stored, t.tail().mWidth);
        for (u32 i = 0; i < 32; ++i) {
            SCOPED_TRACE(testing::Message() << "byte " << i);
            // Byte 18 is the exception to the copy: it becomes 1 for a positive width and 0
            // otherwise. The case with base 0 and range 0 checks that a width of exactly 0 counts
            // as not positive.
            EXPECT_EQ(t.tailBytes()[i], i == 18 ? (width > 0.0 ? 1 : 0) : pattern[i]);
        }
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(t.array(0)[i].x, 0.0f);
            EXPECT_EQ(t.array(1)[i].y, 0.0f);
            EXPECT_EQ(t.array(2)[i].z, 5.0f);
            EXPECT_EQ(t.array(2)[i].w, 0.0f);
        }
        EXPECT_EQ(t.tailBytes()[36], 0xCD); // nothing past the width
    }
}

// The ease curve 3 p1 t (1 - t)^2 + 3 p2 t^2 (1 - t) + t^3.
double stripChainsEase(double p1, double p2, double t) {
    // A cubic Bezier in one dimension with its ends fixed at 0 and 1, so t = 0 gives 0 and t = 1
    // gives 1 for any p1 and p2. With 0.1 and 0.7, t = 0.5 gives 0.0375 + 0.2625 + 0.125 = 0.425.
    return 3 * p1 * t * (1 - t) * (1 - t) + 3 * p2 * t * t * (1 - t) + t * t * t;
}

// An offset is a random value centred on 0, times amplitude, vector and scalar, then optionally
// shortened and eased. Bit 9 limits v to the length of one trail segment and bit 8 applies the
// ease curve. The last case uses both.
TEST(StripChainsTrail, JitterOffsetsComeFromEachParticlesOwnDraws) {
    constexpr u32 kN = 5;
    struct Case {
        u16 flags;
        f32 length; // the current half's trail length
    };
    // v = amplitude x vector x scalar B = (0.5 x 2, 1 x -1, 2 x 0.5) x 1.5 = (1.5, -1.5, 1.5).
    const double v[3] = {1.5, -1.5, 1.5};
    const double vLength = std::sqrt(3 * 1.5 * 1.5);
    for (const Case c : {Case{0, 1.0f}, Case{1u << 9, 4.0f}, Case{1u << 9, 40.0f}, Case{1u << 8, 1.0f},
                         Case{(1u << 8) | (1u << 9), 2.0f}}) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " length " << c.length);
        generator_test::TestBlock params;
        params.u16At(120, c.flags);
        params.f32At(112, 0.1f);
        params.f32At(116, 0.7f);
        // Two particles, each with its own counter; the second is jittered in between.
        StripChainsTail a(kN), b(kN);
        for (StripChainsTail* t : {&a, &b}) {
            t->rec().mHalfBits = ParticleRecord::kHalfCurrent; // current in half 1
            for (u32 i = 0; i < kN; ++i)
                t->array(2)[i] = {kStripChainsSentinel, 1.0f, 1.0f, 1.0f};
            t->rec().mScalarB[1] = 1.5f;
            // The values in half 0 are decoys. A function that read the wrong half would produce
            // offsets or limits that are far off.
            t->rec().mScalarB[0] = 100.0f;
            t->tail().mAmplitude = {0.5f, 1.0f, 2.0f, 0.0f};
            t->tail().mVector[1] = {2.0f, -1.0f, 0.5f, 0.0f};
            t->tail().mVector[0] = {9.0f, 9.0f, 9.0f, 0.0f};
            t->tail().mLength[1] = c.length;
            t->tail().mLength[0] = 1000.0f;
        }
        a.tail().mRandomCounter = 1000;
        b.tail().mRandomCounter = 2000;
        jitterTrailPoints(a.gen, a.rec(), kN, params.view());
        jitterTrailPoints(b.gen, b.rec(), kN, params.view());
        const double limit = c.length / double(kN - 1);
        // v is about 2.598 long. A trail of length 4 has 4 segments, so the limit is 1 and v
        // shrinks by about 0.385. With length 40 the limit is 10 and v passes unchanged.
        const double clamp = (c.flags & (1u << 9)) != 0 && vLength > limit ? limit / vLength : 1.0;
        for (StripChainsTail* t : {&a, &b}) {
            const u32 from = t == &a ? 1000 : 2000;
            EXPECT_EQ(t->tail().mRandomCounter, from + 3 * (kN - 2));
            // Both ends get a zero offset, replacing the sentinel, so the trail keeps its end
            // points.
            for (const u32 end : {0u, kN - 1}) {
                EXPECT_EQ(t->array(2)[end].x, 0.0f);
                EXPECT_EQ(t->array(2)[end].w, 0.0f);
            }
            for (u32 i = 1; i + 1 < kN; ++i) {
                SCOPED_TRACE(testing::Message() << "point " << i << " from " << from);
                // h = 2: t = 0.5, 1, 0.5 along the trail.
                const double e =
                    (c.flags & (1u << 8)) != 0 ? stripChainsEase(0.1, 0.7, i == 2 ? 1.0 : 0.5) : 1.0;
                const f32* got = &t->array(2)[i].x;
                for (u32 axis = 0; axis < 3; ++axis) {
                    // Each inner point takes three consecutive entries, and the counter is
                    // advanced before each read. For the first particle, point 1 starts at entry
                    // 1001 and point 3 ends at 1009, which is also the final counter.
                    const double draw = EffectRandomTable::sFloats[from + 3 * (i - 1) + axis + 1] - 0.5;
                    EXPECT_NEAR(got[axis], draw * v[axis] * clamp * e, 1e-5);
                }
                EXPECT_EQ(t->array(2)[i].w, 0.0f);
            }
        }
        EXPECT_EQ(a.gen.mCounterA, 0u);
        EXPECT_EQ(a.gen.mCounterB, 0u);
    }
}

// With one point or none there is no segment to measure, so the function has to return before it
// writes points or touches the tail. Comparing the entire byte array covers the record, the points
// and the tail at once.
TEST(StripChainsTrail, JitterLeavesTrailsOfFewerThanTwoPoints) {
    for (const u32 n : {0u, 1u}) {
        StripChainsTail t(n);
        t.bytes.fill(0xEE);
        const auto before = t.bytes;
        jitterTrailPoints(t.gen, t.rec(), n, generator_test::TestBlock().view());
        EXPECT_EQ(t.bytes, before) << n;
    }
    // Two points: both ends 0, no draw.
    StripChainsTail t(2);
    t.array(2)[0] = t.array(2)[1] = {3.0f, 3.0f, 3.0f, 3.0f};
    t.tail().mRandomCounter = 5;
    jitterTrailPoints(t.gen, t.rec(), 2, generator_test::TestBlock().view());
    EXPECT_EQ(t.array(2)[0].x, 0.0f);
    EXPECT_EQ(t.array(2)[1].z, 0.0f);
    // Both points are ends, so no random value is consumed and the counter keeps its 5.
    EXPECT_EQ(t.tail().mRandomCounter, 5u);
}

// A particle block holding the motion parameters at +64 and tracks from +160.
struct StripChainsMotion {
    static constexpr u32 kParams = 64;
    // Zero-filled, so a track field or damping value that a test does not set reads as 0. The
    // generator's view refers to this storage, so it must not be resized after construction.
    std::vector<u8> block = std::vector<u8>(512, 0);
    generator_test::InertGenerator gen;
    alignas(16) std::array<u8, sizeof(ParticleRecord)> recBytes{};
    TrailMotionRecord m{};
    StripChainsMotion() {
        gen.mParticleBlock = EffectDataView(block.data(), static_cast<u32>(block.size()));
        rec().mHalfBits = ParticleRecord::kHalfBitsAllocated; // current in half 0
    }
    ParticleRecord& rec() { return *reinterpret_cast<ParticleRecord*>(recBytes.data()); }
    // Offsets count from the start of the block, so parameter fields need kParams added. Copying
    // the bytes avoids any alignment demand on the offset.
    template <class T> void put(u32 at, T v) { std::memcpy(block.data() + at, &v, sizeof v); }
    void putTrack(u32 field, effect_test::TrackBytes& track, u32 at) {
        const std::vector<u8>& bytes = track.bytes();
        std::memcpy(block.data() + at, bytes.data(), bytes.size());
        // The field stores the track's position as 16 bits from the start of the block, not from
        // the parameters.
        put<u16>(kParams + field, static_cast<u16>(at));
    }
    EffectDataView params() const { return gen.mParticleBlock.from(kParams); }
};

TEST(StripChainsMotionRecord, ScalarFollowsItsTrackOrIntegratesWithDamping) {
    // The track: one key, base + random x range, with the record's step as the random.
    struct TrackCase {
        f32 base, range, random;
        double want;
    };
    // The first track gives 2 + 0.25 x 4 = 3. The second gives -4.75, and the expected 0 shows
    // that a track value is held at zero, while the return value still reports the particle as
    // alive.
    for (const TrackCase c : {TrackCase{2.0f, 4.0f, 0.25f, 3.0}, TrackCase{-5.0f, 1.0f, 0.25f, 0.0}}) {
        StripChainsMotion s;
        effect_test::TrackBytes track(0);
        track.floatKey(0, c.base, c.range);
        s.putTrack(50, track, 160);
        // Bits 22 and 9 are set together, and the track wins. Integrating would have given 7 +
        // 0.25 = 7.25.
        s.rec().mParticleState = (1u << 22) | (1u << 9);
        s.m.mStep = c.random;
        s.m.mValue[1] = 7.0f;
        EXPECT_TRUE(stepMotionRecord(s.gen, s.rec(), s.m, s.params()));
        EXPECT_NEAR(s.m.mValue[0], c.want, 1e-6);
        EXPECT_EQ(s.m.mValue[1], 7.0f);
        EXPECT_EQ(s.m.mStep, c.random); // the random is kept
    }
    struct StepCase {
        f32 previous, step;
        bool alive;
    };
    // Without bit 22 the step is added to the previous half's value, and a result of 0 or less
    // ends the particle. The value is stored as it is, so 1 - 2.5 leaves -1.5.
    for (const StepCase c : {StepCase{1.0f, 0.5f, true}, StepCase{1.0f, -1.0f, false},
                             StepCase{1.0f, -2.5f, false}, StepCase{0.0f, 0.25f, true}}) {
        SCOPED_TRACE(testing::Message() << "previous " << c.previous << " step " << c.step);
        StripChainsMotion s;
        s.put<f32>(StripChainsMotion::kParams + 72, 0.8f);
        s.rec().mParticleState = 1u << 9;
        s.m.mValue[1] = c.previous;
        s.m.mStep = c.step;
        EXPECT_EQ(stepMotionRecord(s.gen, s.rec(), s.m, s.params()), c.alive);
        EXPECT_FLOAT_EQ(s.m.mValue[0], c.previous + c.step);
        // The damping at +72 is applied after the step has been used, so this pass moves by the
        // full 0.5 and the next would start from 0.4.
        EXPECT_FLOAT_EQ(s.m.mStep, c.step * 0.8f);
    }
    // Neither bit: the scalar stays.
    StripChainsMotion s;
    s.m.mValue[0] = -3.0f;
    s.m.mStep = 1.0f;
    // A negative scalar does not end the particle by itself. The check belongs to the integration,
    // which is not running here.
    EXPECT_TRUE(stepMotionRecord(s.gen, s.rec(), s.m, s.params()));
    EXPECT_EQ(s.m.mValue[0], -3.0f);
}

// Bit 10 integrates the vector from its velocity, bit 21 reads it from a track, and with neither
// set both vector and velocity stay as they are.
TEST(StripChainsMotionRecord, VectorStepsOnlyUnderItsStateBits) {
    for (const u32 state : {0u, 1u << 10}) {
        SCOPED_TRACE(state);
        StripChainsMotion s;
        s.put<f32>(StripChainsMotion::kParams + 52, 0.5f);
        s.rec().mParticleState = state;
        s.m.mVector[1] = {1.0f, 2.0f, 3.0f, 0.0f};
        s.m.mVector[0] = {9.0f, 9.0f, 9.0f, 0.0f};
        s.m.mVelocity = {0.5f, -1.0f, 2.0f, 0.0f};
        EXPECT_TRUE(stepMotionRecord(s.gen, s.rec(), s.m, s.params()));
        if (state == 0) {
            EXPECT_EQ(s.m.mVector[0].x, 9.0f);
            EXPECT_EQ(s.m.mVelocity.x, 0.5f);
        } else {
            // current := previous + velocity, then the velocity is damped.
            EXPECT_FLOAT_EQ(s.m.mVector[0].x, 1.5f);
            EXPECT_FLOAT_EQ(s.m.mVector[0].y, 1.0f);
            EXPECT_FLOAT_EQ(s.m.mVector[0].z, 5.0f);
            // Damped by the 0.5 at +52: y goes from -1 to -0.5, after the full -1 was added to the
            // position.
            EXPECT_FLOAT_EQ(s.m.mVelocity.y, -0.5f);
        }
    }
    // From the track named at +76, its randoms kept in the velocity.
    StripChainsMotion s;
    effect_test::TrackBytes track(0);
    // The six numbers are base and range pairs for x, y and z. The velocity serves as the random
    // values, so z is 4 + 0.5 x 2 = 5, while x and y have a range of 0 and give their bases.
    track.vec3Key(0, {1.0f, 0.0f, -2.0f, 0.0f, 4.0f, 2.0f});
    s.putTrack(76, track, 200);
    s.rec().mParticleState = 1u << 21;
    s.m.mVelocity = {0.0f, 0.0f, 0.5f, 0.0f};
    EXPECT_TRUE(stepMotionRecord(s.gen, s.rec(), s.m, s.params()));
    EXPECT_FLOAT_EQ(s.m.mVector[0].x, 1.0f);
    EXPECT_FLOAT_EQ(s.m.mVector[0].y, -2.0f);
    EXPECT_FLOAT_EQ(s.m.mVector[0].z, 5.0f);
}

// A generator on a draw strip whose part 0 has 5 points, 3 samples a segment, with a length table
// in its vertex-type extra block: 12 entries for the open path, 15 for the closed one.
struct StripChainsPath {
    rEffectStrip strip;
    EffectElementInfo info;
    generator_test::InertGenerator gen;
    generator_test::TestBlock draw;
    // A 32-byte head followed by 16 length entries, one more than the closed path needs.
    alignas(16) std::array<u8, 32 + 4 * 16> area{};
    StripPathVertexBlock block{};
    explicit StripChainsPath(bool closed) {
        effect_fixtures::EfsPart five;
        for (u32 i = 0; i < 5; ++i)
            five.vertices.push_back(effect_fixtures::efsVertex(f32(i), 0, 0, 0, 0, 1));
        std::vector<u8> bytes = effect_fixtures::EfsBuilder().part(five).build().bytes;
        DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        EXPECT_TRUE(strip.load(&stream));
        info.mpDrawStrip = &strip;
        gen.mpElementInfo = &info;
        draw.u16At(120, closed ? 0x0801 : 0x0001);
        draw.u32At(124, 3);
        // The two control values of the ease curve, used again as 0.3 and 0.9 in the expected
        // distances.
        draw.f32At(192, 0.3f);
        draw.f32At(196, 0.9f);
        gen.mDrawBlock = draw.view();
        for (u32 i = 0; i < 16; ++i) {
            // The nth entry holds 10n, so a distance tells which entry was taken as the total
            // length.
            const f32 entry = 10.0f * (i + 1);
            std::memcpy(area.data() + 32 + 4 * i, &entry, 4);
        }
        gen.mpAttachArea = area.data();
        gen.mAttachSize = static_cast<u32>(area.size());
        gen.mpVertexExtra = area.data();
    }
    ~StripChainsPath() {
        gen.mpAttachArea = nullptr;
        gen.mpVertexExtra = nullptr;
        gen.mpElementInfo = nullptr;
        gen.mDrawBlock = EffectDataView();
    }
};

// Without step flags the distance simply accumulates, and the two halves take turns as source and
// target: 2 + 0.75 = 2.75 goes into half 1, then 2.75 + 0.75 = 3.5 into half 0.
TEST(StripChainsPathDistance, FreeModeAddsTheSpeedToTheOtherHalf) {
    StripChainsPath path(false);
    path.block.mSpeed = 0.75f;
    path.block.mPathDistance[0] = 2.0f;
    path.block.mPathDistance[1] = 5.0f;
    advancePathDistance(path.gen, path.block, 1);
    EXPECT_FLOAT_EQ(path.block.mPathDistance[1], 2.75f);
    advancePathDistance(path.gen, path.block, 0);
    EXPECT_FLOAT_EQ(path.block.mPathDistance[0], 3.5f);
}

TEST(StripChainsPathDistance, SteppedModeMovesOneStationAlongTheEasedPath) {
    constexpr u16 kForward = StripPathVertexBlock::kStepForward;
    constexpr u16 kBackward = StripPathVertexBlock::kStepBackward;
    struct Case {
        bool closed;
        u16 flags;
        u16 station, count;
        u16 want;
    };
    // An open path stops at station 0 and at the count, and a station beyond the count is pulled
    // back to it. On a closed path, moving forward onto the count gives 0, and moving back onto or
    // past 0 gives the count. With both flags the moves cancel.
    const Case cases[] = {
        {false, kForward, 2, 4, 3},
        {false, kForward, 4, 4, 4},
        {false, kBackward, 3, 4, 2},
        {false, kBackward, 0, 4, 0},
        {false, kForward | kBackward, 2, 4, 2},
        {true, kForward, 1, 4, 2},
        {true, kForward, 3, 4, 0},
        {true, kBackward, 2, 4, 1},
        {true, kBackward, 1, 4, 4},
        {true, kBackward, 0, 4, 4},
        {false, kForward, 9, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.closed ? "closed" : "open") << " flags " << c.flags
                                        << " station " << c.station << " of " << c.count);
        StripChainsPath path(c.closed);
        path.block.mMotionFlags = c.flags;
        path.block.mStation = c.station;
        path.block.mStationCount = c.count;
        // A large speed that must have no effect, because stepped motion takes its distance from
        // the station alone.
        path.block.mSpeed = 100.0f;
        path.block.mPathDistance[1] = 7.0f;
        advancePathDistance(path.gen, path.block, 0);
        EXPECT_EQ(path.block.mStation, c.want);
        // The total length: entry 12 (open: 3 x 4 spans) or 15 (closed: 3 x 5 spans) of the table.
        const double total = c.closed ? 150.0 : 120.0;
        // Moving from station 2 to 3 of 4 on the open path gives t = 0.75, an eased value of
        // 0.84375 and a distance of 101.25 out of 120.
        EXPECT_NEAR(path.block.mPathDistance[0], stripChainsEase(0.3, 0.9, double(c.want) / c.count) * total,
                    1e-4);
        EXPECT_EQ(path.block.mPathDistance[1], 7.0f);
    }
}

// With a count of 0 the fraction station / count has no value, so station and distance both fall
// back to 0. When only the table is absent, the station still moves on and the distance alone
// becomes 0.
TEST(StripChainsPathDistance, NoStationsOrNoTableGiveTheStart) {
    StripChainsPath path(false);
    path.block.mMotionFlags = StripPathVertexBlock::kStepForward;
    path.block.mStation = 3;
    path.block.mStationCount = 0;
    path.block.mPathDistance[1] = 9.0f;
    advancePathDistance(path.gen, path.block, 1);
    EXPECT_EQ(path.block.mStation, 0u);
    EXPECT_EQ(path.block.mPathDistance[1], 0.0f);
    // A table the attachment area does not hold reads as no length.
    path.gen.mAttachSize = 32 + 4 * 11;
    path.block.mStationCount = 4;
    path.block.mStation = 1;
    advancePathDistance(path.gen, path.block, 1);
    EXPECT_EQ(path.block.mStation, 2u);
    EXPECT_EQ(path.block.mPathDistance[1], 0.0f);
    path.gen.mAttachSize = static_cast<u32>(path.area.size());
    path.gen.mpVertexExtra = nullptr;
    advancePathDistance(path.gen, path.block, 1);
    EXPECT_EQ(path.block.mStation, 3u);
    EXPECT_EQ(path.block.mPathDistance[1], 0.0f);
    // An area ending right behind the last entry holds it.
    path.gen.mpVertexExtra = path.area.data();
    // The smallest area that still holds entry 12, so the bounds check must accept an end that
    // coincides with the area's end. Station 2 of 4 eases to 0.575, a distance of 69.
    path.gen.mAttachSize = 32 + 4 * 12;
    path.block.mStation = 1;
    advancePathDistance(path.gen, path.block, 1);
    EXPECT_EQ(path.block.mStation, 2u);
    EXPECT_NEAR(path.block.mPathDistance[1], stripChainsEase(0.3, 0.9, 2.0 / 4) * 120.0, 1e-4);
}

} // namespace
