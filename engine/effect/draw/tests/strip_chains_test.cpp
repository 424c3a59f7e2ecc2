#include "engine/effect/draw/strip_chains.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/draw/chain_layouts.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "tests/fixtures/effect/effect_file_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct StripChainsD3 {
    double x, y, z;
};

constexpr f32 kStripChainsSentinel = -777.0f;

// The cubic through q[0..3] placed at s = 0..3, from the Lagrange basis polynomials.
StripChainsD3 stripChainsLagrange(const StripChainsD3 q[4], double s) {
    StripChainsD3 r{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        double l = 1.0;
        for (int m = 0; m < 4; ++m)
            if (m != k)
                l *= (s - m) / double(k - m);
        r.x += q[k].x * l;
        r.y += q[k].y * l;
        r.z += q[k].z * l;
    }
    return r;
}

// Output points read back from a buffer with the given stride, pre-filled with a sentinel.
struct StripChainsOut {
    u32 stride;
    std::vector<f32> words;
    StripChainsOut(u32 points, u32 strideBytes)
        : stride(strideBytes), words(points * strideBytes / 4 + 16, kStripChainsSentinel) {}
    void* data() { return words.data(); }
    const f32* at(u32 i) const { return words.data() + i * stride / 4; }
};

// The reference smoothing: mirrored ends, the cubic of each segment at 1 + j / (k + 1).
std::vector<StripChainsD3> stripChainsReference(const std::vector<Vector4>& in, u32 k) {
    const u32 n = static_cast<u32>(in.size());
    auto d = [&](u32 i) { return StripChainsD3{in[i].x, in[i].y, in[i].z}; };
    std::vector<StripChainsD3> out{d(0)};
    for (u32 i = 0; i + 1 < n; ++i) {
        StripChainsD3 q[4];
        q[1] = d(i);
        q[2] = d(i + 1);
        q[0] =
            i == 0 ? StripChainsD3{2 * q[1].x - q[2].x, 2 * q[1].y - q[2].y, 2 * q[1].z - q[2].z} : d(i - 1);
        q[3] = i + 2 < n ? d(i + 2)
                         : StripChainsD3{2 * q[2].x - q[1].x, 2 * q[2].y - q[1].y, 2 * q[2].z - q[1].z};
        for (u32 j = 1; j <= k; ++j)
            out.push_back(stripChainsLagrange(q, 1.0 + double(j) / (k + 1)));
        out.push_back(q[2]);
    }
    return out;
}

void stripChainsExpectPoints(const StripChainsOut& out, const std::vector<StripChainsD3>& ref, double tol) {
    for (u32 i = 0; i < ref.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "point " << i);
        EXPECT_NEAR(out.at(i)[0], ref[i].x, tol);
        EXPECT_NEAR(out.at(i)[1], ref[i].y, tol);
        EXPECT_NEAR(out.at(i)[2], ref[i].z, tol);
        EXPECT_EQ(out.at(i)[3], kStripChainsSentinel); // only x, y, z are written
    }
}

const std::vector<Vector4> kStripChainsBent = {
    {0.0f, 0.0f, 0.0f, 9.0f}, {1.0f, 2.0f, -1.0f, 9.0f}, {3.0f, 1.5f, 0.5f, 9.0f}, {4.0f, -1.0f, 2.0f, 9.0f}};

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
        EXPECT_EQ(out.at(3 * i)[0], kStripChainsBent[i].x);
        EXPECT_EQ(out.at(3 * i)[1], kStripChainsBent[i].y);
        EXPECT_EQ(out.at(3 * i)[2], kStripChainsBent[i].z);
    }
    // Nothing written past the last point.
    EXPECT_EQ(out.at(10)[0], kStripChainsSentinel);
}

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
            const double t = double(i) / (k + 1);
            line.push_back({a.x + t * d.x, a.y + t * d.y, a.z + t * d.z});
        }
        stripChainsExpectPoints(out, line, 1e-5);
    }
}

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

TEST(StripChainsLagrange, RowsEvaluateToTheCubicAndLeaveWZero) {
    Vector4 rows[4];
    mulLagrange3(rows, kStripChainsBent.data());
    StripChainsD3 q[4];
    for (u32 i = 0; i < 4; ++i)
        q[i] = {kStripChainsBent[i].x, kStripChainsBent[i].y, kStripChainsBent[i].z};
    for (double s : {0.0, 1.0, 1.4, 2.0, 3.0, -0.5}) {
        SCOPED_TRACE(testing::Message() << "s " << s);
        const StripChainsD3 r = stripChainsLagrange(q, s);
        auto eval = [&](f32 Vector4::*c) {
            return ((double(rows[3].*c) * s + rows[2].*c) * s + rows[1].*c) * s + rows[0].*c;
        };
        EXPECT_NEAR(eval(&Vector4::x), r.x, 1e-5);
        EXPECT_NEAR(eval(&Vector4::y), r.y, 1e-5);
        EXPECT_NEAR(eval(&Vector4::z), r.z, 1e-5);
    }
    for (const Vector4& row : rows)
        EXPECT_EQ(row.w, 0.0f);
    Vector4 split[4];
    mulLagrange3Split(split, kStripChainsBent[0], kStripChainsBent[1], kStripChainsBent[2],
                      kStripChainsBent[3]);
    EXPECT_EQ(std::memcmp(split, rows, sizeof(rows)), 0);
}

// A (count + 1)-point list along x whose segment lengths are given; points `stride` bytes apart.
std::vector<f32> stripChainsSegments(const std::vector<f32>& lengths, u32 stride) {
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

TEST(StripChainsLongSegment, FindsTheFirstRunAtEachStride) {
    // With world scale 2 the threshold on the squared length is 0.4: 0.6 is short, 0.7 long.
    struct Case {
        const char* name;
        std::vector<f32> lengths;
        bool found;
        u32 first, end;
    };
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
            u32 out[2] = {1234, 5678};
            const u32 count = static_cast<u32>(c.lengths.size());
            EXPECT_EQ(f.form(g, words.data(), count, out), c.found);
            EXPECT_EQ(out[0], c.first);
            EXPECT_EQ(out[1], c.end);
        }
    }
}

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
    alignas(16) std::array<u8, 1024> area{};
    StripChainsAttached(u16 capacity) {
        area.fill(0xAB);
        gen.mCapacity = capacity;
        gen.mpAttachArea = area.data();
        gen.mAttachSize = static_cast<u32>(area.size());
    }
    ~StripChainsAttached() {
        gen.mpAttachArea = nullptr;
        gen.mpStripBuffers = nullptr;
    }
    u32 untouchedBytes() const {
        u32 n = 0;
        for (u8 b : area)
            n += b == 0xAB;
        return n;
    }
};

TEST(StripChainsBuffers, LaysDescriptorsThenEachRecordsPoints) {
    struct Case {
        u32 type, points, pointBytes;
    };
    for (const Case c : {Case{0, 4, 32}, Case{2, 3, 32}, Case{1, 5, 16}, Case{3, 2, 16}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        StripChainsAttached a(3);
        const u32 raw = 3 * (16 + c.pointBytes * c.points);
        const u32 size = stripBufferBytes(3, c.type, c.points);
        EXPECT_EQ(size, (raw + 15) / 16 * 16);
        const u32 offset = a.gen.mAttachSize - size;
        ASSERT_TRUE(initStripBuffers(a.gen, c.type, c.points, size, offset));
        u8* base = a.area.data() + offset;
        ASSERT_EQ(a.gen.mpStripBuffers, base);
        const auto* d = static_cast<const ChainDescriptor*>(a.gen.mpStripBuffers);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(d[i].mArrayType, c.type);
            EXPECT_EQ(d[i].mNodeCount, c.points);
            EXPECT_EQ(reinterpret_cast<u8*>(d[i].mpNodes), base + 48 + i * c.pointBytes * c.points);
        }
        // Nothing before the buffers is written.
        for (u32 i = 0; i < offset; ++i)
            ASSERT_EQ(a.area[i], 0xAB) << i;
    }
    EXPECT_EQ(stripBufferBytes(3, 4, 5), 0u);
    EXPECT_EQ(stripBufferBytes(3, 1, 0), 0u);
}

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
    for (u32 i = 0; i < 3; ++i)
        d[1].mpNodes[i] = {f32(i), f32(10 + i), f32(20 + i), 5.0f};
    alignas(16) ParticleRecord p{};
    p.mIndex = 1;
    StripChainsOut out(5, 64);
    EXPECT_EQ(copyChainPoints(a.gen, p, out.data(), 5), 3u); // only what the chain holds
    stripChainsExpectPoints(out, {{0, 10, 20}, {1, 11, 21}, {2, 12, 22}}, 0.0);
    EXPECT_EQ(out.at(3)[0], kStripChainsSentinel);
    p.mIndex = 2; // past the pool
    EXPECT_EQ(copyChainPoints(a.gen, p, out.data(), 1), 0u);
    a.gen.mpStripBuffers = nullptr;
    p.mIndex = 0;
    EXPECT_EQ(copyChainPoints(a.gen, p, out.data(), 1), 0u);
}

// A record followed by its trail arrays of n points.
struct StripChainsTrail {
    static constexpr u32 kN = 3;
    alignas(16) std::array<u8, sizeof(ParticleRecord) + 48 * kN> bytes{};
    generator_test::InertGenerator gen;
    StripChainsTrail() { gen.mRecordSize = sizeof(ParticleRecord); }
    ParticleRecord& rec() { return *reinterpret_cast<ParticleRecord*>(bytes.data()); }
    Vector4* array(u32 a) {
        return reinterpret_cast<Vector4*>(bytes.data() + sizeof(ParticleRecord)) + a * kN;
    }
};

TEST(StripChainsTrail, InterpolatesBetweenTheHalvesAtEachStride) {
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
    EXPECT_FLOAT_EQ(t.array(1)[1].y, -3.0f - 2.0f);
    EXPECT_EQ(t.array(1)[1].w, 0.0f);
}

double stripChainsDist(const StripChainsD3& a, const StripChainsD3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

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
    StripChainsD3 last{0, 0, 0};
    for (u32 m = 1; m <= count; ++m) {
        const StripChainsD3 p = point(double(m) / count);
        length += stripChainsDist(last, p);
        last = p;
        EXPECT_NEAR(out[m - 1], length, 1e-5) << m;
    }
    EXPECT_EQ(total, out[count - 1]);
    EXPECT_EQ(out[count], kStripChainsSentinel);
    // On an evenly spaced line the curve is the segment itself.
    const Vector4 c2{4.0f, 2.0f, 0.0f, 0.0f};
    EXPECT_NEAR(hermiteArcLengths(out.data(), a, b, c2, 0.0f, 4), std::sqrt(5.0), 1e-5);
    EXPECT_EQ(hermiteArcLengths(out.data(), a, b, c, 2.0f, 0), 2.0f);
}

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
            const StripChainsD3 p =
                m == count ? q[segment + 1] : stripChainsLagrange(q, segment + double(m) / count);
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
            std::memcpy(p.mLeading, anchor, sizeof(anchor));
            p.mLength[0] = p.mLength[1] = 3.0f;
            p.mDamping = 0.9f;
            p.mStiffness = 0.5f;
            p.mForceScale = 1.0f;
            p.mRelaxCount = 2;
        }
        rec(0).mPos[0] = {2.0f, 0.0f, 1.0f, 0.0f}; // current
        rec(0).mPos[1] = {0.0f, 4.0f, 3.0f, 0.0f}; // previous
        g.mpActiveHead = g.mpActiveTail = &rec(0);
        g.mTimeFraction = 0.25f;
        g.mWorldScale = 1.5f;
        EXPECT_TRUE(initStripBuffers(g, 0, kPoints, stripBufferBytes(2, 0, kPoints), 0));
        for (u32 c = 0; c < 2; ++c)
            for (u32 i = 0; i < 2 * kPoints; ++i)
                chain(c).mpNodes[i] = {kStripChainsSentinel, 0.0f, 0.0f, 0.0f};
        // A quarter turn about z, scaled by 2, moved to (5, -1, 3).
        target.m[0][0] = 0.0f, target.m[0][1] = 2.0f, target.m[0][2] = 0.0f;
        target.m[1][0] = -2.0f, target.m[1][1] = 0.0f, target.m[1][2] = 0.0f;
        target.m[2][0] = 0.0f, target.m[2][1] = 0.0f, target.m[2][2] = 2.0f;
        target.m[3][0] = 5.0f, target.m[3][1] = -1.0f, target.m[3][2] = 3.0f, target.m[3][3] = 1.0f;
    }
    ~StripChainsPool() { attached.gen.mpActiveHead = attached.gen.mpActiveTail = nullptr; }
    ParticleRecord& rec(u32 i) { return *reinterpret_cast<ParticleRecord*>(records.data() + i * kStride); }
    StripChainParams& params(u32 i) {
        return *reinterpret_cast<StripChainParams*>(records.data() + i * kStride + sizeof(ParticleRecord));
    }
    ChainDescriptor& chain(u32 i) { return static_cast<ChainDescriptor*>(attached.gen.mpStripBuffers)[i]; }
    // The ends from the geometry: the position at the fraction and the anchor under the target.
    StripChainsD3 start() const { return {0.0 + 0.25 * 2.0, 4.0 - 0.25 * 4.0, 3.0 - 0.25 * 2.0}; }
    StripChainsD3 end() const { return {5.0 - 2.0 * 2.0, -1.0 + 2.0 * 1.0, 3.0 + 2.0 * -1.0}; }
};

Vector4 stripChainsVec(const StripChainsD3& d) {
    return {f32(d.x), f32(d.y), f32(d.z), 0.0f};
}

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
    pool.attached.gen.mpStripBuffers = buffers;
    EXPECT_EQ(pool.chain(0).mpNodes[0].x, kStripChainsSentinel);
}

TEST(StripChainsPasses, RelaxPassResetsOnRequestThenSteps) {
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "plain");
        StripChainsPool pool;
        generator_test::InertGenerator& g = pool.attached.gen;
        g.mFrameOffset = {0.5f, -0.25f, 1.0f, 0.0f};
        pool.params(0).mExternalForceScale = 0.5f;
        pool.rec(0).mParticleState = (1u << 13) | 1u;
        alignas(16) std::array<u8, 16> block{};
        block[0] = scaled ? 0x10 : 0x01;
        const EffectDataView view(block.data(), 16);

        // The same steps by hand on a copy of the chain.
        std::array<Vector4, 2 * StripChainsPool::kPoints> nodes;
        for (auto& n : nodes)
            n = {kStripChainsSentinel, 0.0f, 0.0f, 0.0f};
        ChainDescriptor copy;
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
            EXPECT_NE(nodes[i].x, kStripChainsSentinel);
            EXPECT_NEAR(pool.chain(0).mpNodes[i].x, nodes[i].x, 1e-5);
            EXPECT_NEAR(pool.chain(0).mpNodes[i].y, nodes[i].y, 1e-5);
            EXPECT_NEAR(pool.chain(0).mpNodes[i].z, nodes[i].z, 1e-5);
        }
        // Without a request the next pass only steps, from where the particle has moved.
        pool.rec(0).mPos[0] = {3.0f, 0.0f, 1.0f, 0.0f};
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
        EXPECT_FLOAT_EQ(pool.chain(0).mpNodes[0].x, 0.75f);
    }
}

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
        draw.u16At(120, c.closed ? 0x0800 | 0x0001 : 0x0001);
        draw.u16At(122, c.part);
        draw.u32At(124, c.segments);
        g.mDrawBlock = draw.view();
        EXPECT_EQ(g.calcNodeVertexSize(), c.expected);
    }
    g.mDrawBlock = EffectDataView();
    g.mpElementInfo = nullptr;
}

TEST(StripChainsExtraPoints, CurrentHalfTurnedAndScaledWithoutTranslation) {
    generator_test::InertGenerator g;
    alignas(16) std::array<Vector4, 32> buffer;
    buffer.fill({kStripChainsSentinel, 0.0f, 0.0f, 0.0f});
    alignas(16) std::array<ParticleRecord, 3> recs{};
    for (u32 i = 0; i < 3; ++i) {
        recs[i].mIndex = static_cast<u16>(i);
        recs[i].mHalfBits = i == 1 ? ParticleRecord::kHalfCurrent : ParticleRecord::kHalfPrevious;
    }
    // Records 0 and 1 are live; record 2 is not.
    recs[0].mpNext = &recs[1];
    g.mpActiveHead = &recs[0];
    g.mpBuffer = buffer.data();
    g.mBufferSize = sizeof(buffer);
    g.mExtraPointSize = 48;
    g.mExtraPointOffset = 64; // four vectors in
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
        EXPECT_FLOAT_EQ(w.y, 2.0f * (1.0f + i));
        EXPECT_FLOAT_EQ(w.z, 3.0f * -3.0f);
        EXPECT_EQ(w.w, 0.0f);
        EXPECT_EQ(block(i)[2 - cur].x, kStripChainsSentinel); // the other half is left
    }
    EXPECT_EQ(block(2)[1].x, kStripChainsSentinel);
    EXPECT_EQ(block(2)[2].x, kStripChainsSentinel);
    // A block that would run past the buffer is not written.
    g.mBufferSize = 64 + 48 + 40;
    block(1)[2] = {kStripChainsSentinel, 0.0f, 0.0f, 0.0f};
    transformExtraPoints(g);
    EXPECT_EQ(block(1)[2].x, kStripChainsSentinel);
    g.mpJointSlot = nullptr;
    g.mpActiveHead = nullptr;
    g.mpBuffer = nullptr;
    g.mBufferSize = 0;
}

} // namespace
