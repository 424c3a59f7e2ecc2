/*
 * Tests the evaluation of keyed tracks in two ways: sweeps against a slow double-precision
 * reference, and small tracks with exact expected numbers. In a sweep, TrackBytes builds the track
 * data while the same keys go into a RefKey list; refSearch finds the segment, refInterpolate
 * blends it, and refEval joins the two. The key range is applied with the random before any
 * interpolation, so the reference only sees finished key values. Evaluators that take a track and
 * those that take its keys and settings apart are held to the same results.
 */
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/tests/track_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using effect_test::TrackBytes;
using effect_test::trackFlags;

// The sweeps also run modes 4 to 7, which have no name here and give a default value between keys.
constexpr u32 kLinear = 0, kHermite = 1, kCubic4 = 2, kStep = 3;

// ---- a double-precision reference written from the track definitions ----

struct RefKey {
    u32 t;
    double v;
};

struct RefResult {
    double value;
    KeySegmentStatus status;
};

// Cubic through q[0] to q[3] at u = 0, 1, 2, 3. Each weight is 1 at its own node and 0 at the
// other three, so the curve passes through all four values. At u = 1.5 the weights are -1/16,
// 9/16, 9/16, -1/16.
double lagrange4(const double q[4], double u) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        double w = 1.0;
        for (int j = 0; j < 4; ++j)
            if (j != i)
                w *= (u - j) / (i - j);
        sum += q[i] * w;
    }
    return sum;
}

double hermiteBasis(double p0, double p1, double p2, double f) {
    // The tangent at each end is the step to the following key, which is why a segment needs the
    // key after its end. Key times do not enter, only the fraction does.
    const double m0 = p1 - p0, m1 = p2 - p1;
    const double f2 = f * f, f3 = f2 * f;
    return (2 * f3 - 3 * f2 + 1) * p0 + (f3 - 2 * f2 + f) * m0 + (-2 * f3 + 3 * f2) * p1 + (f3 - f2) * m1;
}

// The segment of a time: a looping track runs over its keys as a ring of count - 1 keys (the last
// only closes the loop), its time the phase in the period.
struct RefSegment {
    KeySegmentStatus status;
    size_t index;
    // Outside a Between segment these stay 0 and 1, so elapsed / span is 0 and never divides by
    // zero.
    s64 elapsed = 0, span = 1;
    // Whether the track really loops, which is false for a looping track without a period.
    // Interpolation must use this flag and not the one passed in.
    bool loop;
};

// Times must be in ascending order. An empty list still yields index 0, so refEval, which reads
// that key, needs at least one key.
RefSegment refSearch(const std::vector<RefKey>& k, bool loop, u32 t) {
    const size_t n = k.size();
    if (n < 2)
        return {KeySegmentStatus::BeforeFirst, 0, 0, 1, false};
    const s64 first = k.front().t, last = k.back().t;
    // A loop whose first and last times are equal has a period of zero, which the modulo below
    // could not divide by; it is treated as plain.
    loop = loop && first != last;
    s64 tt = t;
    if (loop) {
        const s64 period = last - first;
        // The remainder takes the sign of its left side, so a time before the first key needs the
        // extra period. With keys from 10 to 30, t = 5 gives -5, then 15, and so the time 25.
        // Signed 64-bit values keep t - first from wrapping as u32 would.
        const s64 phase = ((tt - first) % period + period) % period;
        // Any whole number of periods from the first key lands here, so on a looping track
        // BeforeFirst means exactly on the first key, and AfterLast is never returned.
        if (phase == 0)
            return {KeySegmentStatus::BeforeFirst, 0, 0, 1, loop};
        tt = first + phase;
    } else {
        if (tt <= first)
            return {KeySegmentStatus::BeforeFirst, 0, 0, 1, loop};
        if (tt >= last)
            return {KeySegmentStatus::AfterLast, n - 1, 0, 1, loop};
    }
    size_t j = 0;
    // The time is now strictly between the first and last key, so the scan ends before running off
    // the list. Two keys at one time form an empty segment that can't match, which leaves span
    // above zero and picks the later of the two.
    while (!(k[j].t <= tt && tt < k[j + 1].t))
        ++j;
    if (k[j].t == tt)
        return {KeySegmentStatus::OnKey, j, 0, 1, loop};
    return {KeySegmentStatus::Between, j, tt - k[j].t, s64(k[j + 1].t) - k[j].t, loop};
}

// Modes 0-2 between key j and the next at fraction f.
double refInterpolate(const std::vector<RefKey>& k, bool loop, u32 mode, size_t j, double f) {
    const size_t n = k.size();
    // Dropping the last key makes the segment that ends on it blend toward key 0 instead.
    const size_t ring = loop ? n - 1 : n;
    // The double modulo lets an index of -1 reach the end of the ring. On a plain track the
    // callers below stay in range and it changes nothing.
    auto v = [&](s64 i) { return k[size_t(((i % s64(ring)) + s64(ring)) % s64(ring))].v; };
    // A plain track has no key j + 2 in its last segment, so that segment falls through to the
    // linear blend at the end.
    if (mode == kHermite && (loop || j + 2 < n))
        return hermiteBasis(v(j), v(j + 1), v(j + 2), f);
    if (mode == kCubic4 && (loop || n >= 4)) {
        // A plain track shifts the four-key window inward at both ends. With five keys, segments 0
        // and 1 use keys 0 to 3, and segments 2 and 3 use keys 1 to 4; the position in the window
        // is then j - start + f, so segment 3 runs from 2 to 3.
        const s64 start = loop ? s64(j) - 1 : (j == 0 ? 0 : (j == n - 2 ? s64(j) - 2 : s64(j) - 1));
        const double q[4] = {v(start), v(start + 1), v(start + 2), v(start + 3)};
        return lagrange4(q, double(s64(j) - start) + f);
    }
    return v(j) + (v(j + 1) - v(j)) * f;
}

RefResult refEval(const std::vector<RefKey>& k, bool loop, u32 mode, u32 t, double fallback = 0.0) {
    const RefSegment s = refSearch(k, loop, t);
    // Status comes before mode: on or outside the keys the key's own value is returned in every
    // mode, even those above kStep. The fallback applies only strictly between keys.
    if (s.status != KeySegmentStatus::Between || mode == kStep)
        return {k[s.index].v, s.status};
    if (mode > kStep)
        return {fallback, s.status};
    return {refInterpolate(k, s.loop, mode, s.index, double(s.elapsed) / double(s.span)), s.status};
}

// Float keys (time, base, range) as the test tracks hold them.
struct FloatKeyRow {
    u32 t;
    f32 base, range;
};

struct SweepTrack {
    const char* name;
    bool loop;
    std::vector<FloatKeyRow> keys;
};

// The times are uneven, so a fraction taken over the wrong segment shows. The three-key tracks are
// too short for a plain cubic, and as a loop leave a ring of only two keys. Sweeping to 70 runs
// past the last key of each track, so the loops wrap.
const std::vector<SweepTrack>& sweepTracks() {
    static const std::vector<SweepTrack> tracks = {
        {"plain five keys, uneven times",
         false,
         {{3, 1.0f, 2.0f}, {7, 4.0f, -1.0f}, {10, -2.0f, 0.5f}, {31, 3.0f, 3.0f}, {40, 0.5f, 0.0f}}},
        {"plain four keys", false, {{0, 2.0f, 1.0f}, {12, -1.0f, 0.0f}, {13, 5.0f, -2.0f}, {30, 0.0f, 4.0f}}},
        {"plain three keys", false, {{4, 1.0f, 0.0f}, {8, 3.0f, 1.0f}, {20, -1.0f, 0.0f}}},
        {"looping six keys",
         true,
         {{5, 1.0f, 1.0f},
          {9, 4.0f, 0.0f},
          {20, -3.0f, 2.0f},
          {24, 2.0f, -1.0f},
          {40, 0.0f, 0.0f},
          {50, 1.0f, 1.0f}}},
        {"looping four keys",
         true,
         {{10, 0.0f, 1.0f}, {14, 6.0f, 0.0f}, {30, -2.0f, 0.0f}, {33, 0.0f, 1.0f}}},
        {"looping three keys", true, {{2, 1.0f, 0.0f}, {9, 5.0f, 0.0f}, {17, 1.0f, 0.0f}}},
    };
    return tracks;
}

TrackBytes floatTrackOf(const SweepTrack& s, u32 mode) {
    TrackBytes b(trackFlags(mode, s.loop));
    for (const FloatKeyRow& k : s.keys)
        b.floatKey(k.t, k.base, k.range);
    return b;
}

std::vector<RefKey> refKeysOf(const SweepTrack& s, double r) {
    std::vector<RefKey> out;
    for (const FloatKeyRow& k : s.keys)
        out.push_back({k.t, double(k.base) + double(k.range) * r});
    return out;
}

// Every mode of every sweep track at every time from 0 to 70, against the reference.
TEST(KeyTrack, FloatTracksFollowTheReferenceInEveryModeAndTime) {
    // 0.375 is 3/8, exact in binary, so the key values themselves add no rounding error to the
    // comparison.
    const f32 r = 0.375f;
    for (const SweepTrack& s : sweepTracks()) {
        const std::vector<RefKey> ref = refKeysOf(s, r);
        for (u32 mode = 0; mode < 8; ++mode) {
            TrackBytes b = floatTrackOf(s, mode);
            const KeyTrack track = b.track();
            for (u32 t = 0; t <= 70; ++t) {
                const RefResult want = refEval(ref, s.loop, mode, t);
                const f32 got = evalKeyTrackFloat(track, t, r);
                EXPECT_NEAR(got, want.value, 2e-5 * (1.0 + std::fabs(want.value)))
                    << s.name << " mode " << mode << " t " << t;
                KeySegment seg;
                // The segment search knows nothing of the mode, so its status must match the
                // reference in all eight.
                ASSERT_TRUE(findKeySegment(seg, track.keyCount(), track.keys(), kFloatKeyBytes, s.loop, t));
                EXPECT_EQ(seg.status, want.status) << s.name << " t " << t;
                // Passing count, keys, loop and mode apart must give the identical float, hence
                // equality and not a tolerance.
                EXPECT_EQ(evalKeyTrackFloatKeys(track.keyCount(), track.keys(), s.loop, mode, t, r), got);
            }
        }
    }
}

// Three components, each with its own random; the fourth component is 0.
TEST(KeyTrack, VectorTracksFollowTheReferenceComponentByComponent) {
    const f32 r[3] = {0.1f, 0.6f, 0.95f};
    for (const SweepTrack& s : sweepTracks()) {
        for (u32 mode = 0; mode < 8; ++mode) {
            TrackBytes b3(trackFlags(mode, s.loop));
            TrackBytes b2(trackFlags(mode, s.loop));
            std::vector<RefKey> ref[3];
            for (const FloatKeyRow& k : s.keys) {
                // y and z take the key turned around so the components differ.
                b3.vec3Key(k.t, {k.base, k.range, -k.base, k.range * 2.0f, k.range, k.base});
                // The two-component key is the time followed by base and range for x, then for y:
                // the first two components of the vec3 key. It can therefore share ref[0] and
                // ref[1].
                b2.key(k.t).real(k.base).real(k.range).real(-k.base).real(k.range * 2.0f);
                ref[0].push_back({k.t, double(k.base) + double(k.range) * r[0]});
                ref[1].push_back({k.t, -double(k.base) + double(k.range) * 2.0 * r[1]});
                ref[2].push_back({k.t, double(k.range) + double(k.base) * r[2]});
            }
            const KeyTrack t3 = b3.track();
            const KeyTrack t2 = b2.track();
            for (u32 t = 0; t <= 70; ++t) {
                KeySegmentStatus status = KeySegmentStatus::Between;
                const Vector4 v = evalKeyTrackVec3(t3, t, r[0], r[1], r[2], &status);
                const f32 got[3] = {v.x, v.y, v.z};
                for (int c = 0; c < 3; ++c) {
                    const RefResult want = refEval(ref[c], s.loop, mode, t);
                    EXPECT_NEAR(got[c], want.value, 2e-5 * (1.0 + std::fabs(want.value)))
                        << s.name << " mode " << mode << " t " << t << " component " << c;
                    // The components share their key times, so one status serves all of them and
                    // is compared once.
                    if (c == 0) {
                        EXPECT_EQ(status, want.status) << s.name << " t " << t;
                    }
                }
                EXPECT_EQ(v.w, 0.0f);
                const Float2 v2 = evalKeyTrackVec2(t2, t, r[0], r[1]);
                EXPECT_NEAR(v2.x, refEval(ref[0], s.loop, mode, t).value, 2e-5 * (1.0 + std::fabs(v2.x)));
                EXPECT_NEAR(v2.y, refEval(ref[1], s.loop, mode, t).value, 2e-5 * (1.0 + std::fabs(v2.y)));
                const Vector4 k =
                    evalKeyTrackVec3Keys(t3.keyCount(), t3.keys(), s.loop, mode, t, r[0], r[1], r[2]);
                EXPECT_EQ(k.x, v.x);
                EXPECT_EQ(k.z, v.z);
            }
        }
    }
}

// Integer keys interpolate as floats and truncate toward zero; the key value is base + r mod
// (range + 1). Near an integer the float result may fall on either side of it.
TEST(KeyTrack, IntegerTracksTruncateTheInterpolatedKeyValues) {
    struct IntKeyRow {
        u32 t;
        u16 base, range;
    };
    const std::vector<IntKeyRow> keys = {{0, 10, 4}, {6, 100, 0}, {9, 0, 0}, {20, 3, 9}, {25, 40, 2}};
    const u32 r = 0x12345677u;
    for (const bool loop : {false, true}) {
        for (u32 mode = 0; mode < 8; ++mode) {
            TrackBytes b(trackFlags(mode, loop));
            std::vector<RefKey> ref;
            for (const IntKeyRow& k : keys) {
                b.intKey(k.t, k.base, k.range);
                // With this r, the keys become 10, 100, 0, 8 and 42: r % 5 is 0, r % 10 is 5 and r
                // % 3 is 2. A range of 0 leaves the base as it is.
                ref.push_back({k.t, double(k.range == 0 ? k.base : k.base + r % (u32(k.range) + 1))});
            }
            const KeyTrack track = b.track();
            for (u32 t = 0; t <= 40; ++t) {
                const double want = refEval(ref, loop, mode, t).value;
                const s32 got = evalKeyTrackInt(track, t, r);
                // Within 1e-4 of a whole number, float error decides which side the truncation
                // sees, so a difference of one is accepted there.
                if (std::fabs(want - std::round(want)) < 1e-4) {
                    EXPECT_LE(std::abs(got - static_cast<s32>(std::round(want))), 1) << mode << " t " << t;
                } else {
                    EXPECT_EQ(got, static_cast<s32>(std::trunc(want))) << "mode " << mode << " t " << t;
                }
            }
        }
    }
}

TEST(KeyTrack, IntegerKeyTakesTheRandomModuloRangePlusOne) {
    struct Row {
        u16 base, range;
        u32 r;
        s32 want;
    };
    // 7 % 5 = 2 gives 12. The last two rows need wider than 16-bit arithmetic: 0xFFFF + 1 would
    // become a modulus of 0, and 0xFFFF + 0xFFFF = 0x1FFFE would lose its top bit.
    const Row rows[] = {{10, 4, 7, 12},
                        {10, 4, 4, 14},
                        {10, 4, 5, 10},
                        {10, 0, 7, 10},
                        {10, 0, 0xFFFFFFFFu, 10},
                        {0, 0xFFFF, 0xFFFFFFFFu, 0xFFFF},
                        {0xFFFF, 0xFFFF, 0x1FFFFu, 0x1FFFE}};
    for (const Row& row : rows) {
        TrackBytes b(trackFlags(kLinear));
        b.intKey(0, row.base, row.range);
        EXPECT_EQ(evalKeyTrackInt(b.track(), 3, row.r), row.want)
            << row.base << " " << row.range << " " << row.r;
    }
    EXPECT_EQ(randomIntRange(10, 4, 7), 12u);
    EXPECT_EQ(randomIntRange(10, 0, 9), 10u);
}

// ---- the cases the track format is defined by ----

TEST(KeyTrack, PlainLinearTrackHoldsItsEndValuesOutsideTheKeys) {
    TrackBytes b(trackFlags(kLinear));
    b.floatKey(10, 1.0f).floatKey(20, 3.0f);
    const KeyTrack track = b.track();
    struct Row {
        u32 t;
        f32 want;
        KeySegmentStatus status;
    };
    // A time equal to the first or last key counts as BeforeFirst or AfterLast. OnKey is kept for
    // keys in the interior.
    const Row rows[] = {{5, 1.0f, KeySegmentStatus::BeforeFirst},
                        {10, 1.0f, KeySegmentStatus::BeforeFirst},
                        {15, 2.0f, KeySegmentStatus::Between},
                        {20, 3.0f, KeySegmentStatus::AfterLast},
                        {30, 3.0f, KeySegmentStatus::AfterLast}};
    for (const Row& row : rows) {
        EXPECT_EQ(evalKeyTrackFloat(track, row.t, 0.0f), row.want) << row.t;
        KeySegment seg;
        ASSERT_TRUE(findKeySegment(seg, 2, track.keys(), kFloatKeyBytes, false, row.t));
        EXPECT_EQ(seg.status, row.status) << row.t;
        EXPECT_EQ(seg.index, row.status == KeySegmentStatus::AfterLast ? 1u : 0u) << row.t;
    }
}

TEST(KeyTrack, LoopingTrackUsesItsFirstKeyInPlaceOfTheLast) {
    TrackBytes b(trackFlags(kLinear, true));
    // The period is 20. At 25 the blend is halfway from 3 back to the first key's 1, which gives
    // 2.
    b.floatKey(10, 1.0f).floatKey(20, 3.0f).floatKey(30, 1.0f);
    const KeyTrack track = b.track();
    const u32 onKeyZero[] = {10, 30, 50};
    for (const u32 t : onKeyZero)
        EXPECT_EQ(evalKeyTrackFloat(track, t, 0.0f), 1.0f) << t;
    for (const u32 t : {25u, 35u, 5u}) // 35 wraps to 15, 5 to 25
        EXPECT_EQ(evalKeyTrackFloat(track, t, 0.0f), 2.0f) << t;

    // The last key's value is never used: only its time closes the loop.
    TrackBytes odd(trackFlags(kLinear, true));
    odd.floatKey(10, 1.0f).floatKey(20, 3.0f).floatKey(30, 100.0f);
    EXPECT_EQ(evalKeyTrackFloat(odd.track(), 25, 0.0f), 2.0f);
    EXPECT_EQ(evalKeyTrackFloat(odd.track(), 30, 0.0f), 1.0f);
    // Below the first key, a wrap that lands on the last key's time is the first key's phase.
    TrackBytes late(trackFlags(kLinear, true));
    late.floatKey(30, 1.0f).floatKey(35, 3.0f).floatKey(40, 100.0f);
    EXPECT_EQ(evalKeyTrackFloat(late.track(), 20, 0.0f), 1.0f);
    // 23 is 7 below the first key and so has phase 3 of 10, the same as time 33: 1 + 2 * 3/5 =
    // 2.2.
    EXPECT_EQ(evalKeyTrackFloat(late.track(), 23, 0.0f), 2.2f);

    // Two looping keys leave a ring of one, so every neighbour is the first key and all three
    // modes are constant at 4.
    for (u32 mode = 0; mode < 3; ++mode) {
        TrackBytes two(trackFlags(mode, true));
        two.floatKey(10, 4.0f).floatKey(20, 9.0f);
        for (const u32 t : {0u, 12u, 15u, 19u, 20u, 33u})
            EXPECT_FLOAT_EQ(evalKeyTrackFloat(two.track(), t, 0.0f), 4.0f) << "mode " << mode << " t " << t;
    }
}

TEST(KeyTrack, LoopingTrackWithoutAPeriodReadsAsAPlainTrack) {
    TrackBytes b(trackFlags(kLinear, true));
    b.floatKey(10, 1.0f).floatKey(10, 3.0f);
    EXPECT_EQ(evalKeyTrackFloat(b.track(), 4, 0.0f), 1.0f);
    // Both keys sit at 10 and the first-key test is made before the last-key test, so 10 gives the
    // first value and 11 the last.
    EXPECT_EQ(evalKeyTrackFloat(b.track(), 10, 0.0f), 1.0f);
    EXPECT_EQ(evalKeyTrackFloat(b.track(), 11, 0.0f), 3.0f);
    TrackBytes c(trackFlags(kCubic4, true));
    c.colorKey(5, 0x10u, 0).colorKey(5, 0x20u, 0);
    EXPECT_EQ(evalKeyTrackColor(c.track(), 6, 0), 0x20u);
}

TEST(KeyTrack, ModesFourToSevenGiveAFixedDefaultBetweenKeys) {
    // The default replaces only the blend: times on a key or outside the keys still return key
    // values.
    for (u32 mode = 4; mode < 8; ++mode) {
        TrackBytes f(trackFlags(mode));
        f.floatKey(10, 1.5f).floatKey(20, 3.0f);
        EXPECT_EQ(evalKeyTrackFloat(f.track(), 15, 0.0f), 0.0f);
        EXPECT_EQ(evalKeyTrackFloat(f.track(), 10, 0.0f), 1.5f);
        EXPECT_EQ(evalKeyTrackFloat(f.track(), 5, 0.0f), 1.5f);
        EXPECT_EQ(evalKeyTrackFloat(f.track(), 25, 0.0f), 3.0f);

        TrackBytes c(trackFlags(mode));
        c.colorKey(10, 0x11223344u, 0).colorKey(20, 0x55667788u, 0);
        EXPECT_EQ(evalKeyTrackColor(c.track(), 15, 0), 0x00FFFFFFu); // bytes FF FF FF 00
        EXPECT_EQ(evalKeyTrackColor(c.track(), 20, 0), 0x55667788u);

        TrackBytes v(trackFlags(mode));
        v.vec3Key(10, {1, 0, 2, 0, 3, 0}).vec3Key(20, {4, 0, 5, 0, 6, 0});
        const Vector4 mid = evalKeyTrackVec3(v.track(), 12, 0, 0, 0);
        EXPECT_EQ(mid.x, 0.0f);
        EXPECT_EQ(mid.y, 0.0f);
        EXPECT_EQ(mid.z, 0.0f);

        TrackBytes i(trackFlags(mode));
        i.intKey(10, 7).intKey(20, 9);
        EXPECT_EQ(evalKeyTrackInt(i.track(), 11, 0), 0);
        EXPECT_EQ(evalKeyTrackInt(i.track(), 20, 0), 9);
    }
}

TEST(KeyTrack, ColourKeysBlendTheirTwoColoursByteByByte) {
    // colour0 = bytes 00 00 00 FF, colour1 = bytes FF FF FF FF
    const u32 c0 = 0xFF000000u, c1 = 0xFFFFFFFFu;
    TrackBytes blend(trackFlags(kLinear));
    blend.colorKey(0, c0, c1);
    // Each rising byte is 255 * 128 >> 8 = 127 = 0x7F; the top byte is FF in both colours and does
    // not move. A random of 256 reaches colour1 exactly, which 255 would not.
    EXPECT_EQ(evalKeyTrackColor(blend.track(), 0, 128), 0xFF7F7F7Fu);
    EXPECT_EQ(evalKeyTrackColor(blend.track(), 0, 256), 0xFFFFFFFFu);
    EXPECT_EQ(evalKeyTrackColor(blend.track(), 0, 0), c0);
    EXPECT_EQ(evalKeyTrackColor(blend.track(), 0, 1000), 0xFFFFFFFFu); // above 256 counts as 256
    TrackBytes fixed(trackFlags(kLinear) | kKeyTrackFixedColor);
    // With the fixed-colour flag the result is colour0 whatever the random is.
    fixed.colorKey(0, c0, c1);
    for (const u32 r : {0u, 128u, 256u})
        EXPECT_EQ(evalKeyTrackColor(fixed.track(), 0, r), c0) << r;
    // The keys-apart evaluator has no fixed-colour bit: it always blends.
    EXPECT_EQ(evalKeyTrackColorKeys(1, fixed.keys(), false, kLinear, 0, 128), 0xFF7F7F7Fu);

    // A falling channel is shifted arithmetically: toward the lower value. 0x41 -> 0 at 128: 0x41 - 33.
    TrackBytes falling(trackFlags(kLinear));
    falling.colorKey(0, 0x41u, 0x00u);
    EXPECT_EQ(evalKeyTrackColor(falling.track(), 0, 128), 0x20u);

    // The three results equal the low nine bits of the input. Bit 8 counts, so 0x700 gives 0x100,
    // the full blend, while 0x600 gives 0.
    EXPECT_EQ(colorTrackRandom(0x12345680u), 0x80u);
    EXPECT_EQ(colorTrackRandom(0x12345700u), 0x100u);
    EXPECT_EQ(colorTrackRandom(0x12345600u), 0u);
}

// Linear colours blend in integers with the 8-bit fraction; Hermite and Cubic4 evaluate each channel
// as a float and clamp it into a byte.
TEST(KeyTrack, ColourTracksFollowTheReferenceInEveryMode) {
    const u32 colours[] = {0x00FF10F0u, 0xFF00F010u, 0x80808080u, 0x00FF00FFu, 0x20E0C040u};
    const u32 times[] = {0, 3, 10, 11, 29};
    for (const bool loop : {false, true}) {
        for (u32 mode = 0; mode < 8; ++mode) {
            // The fixed-colour flag keeps the second colour and the random 77 out of the result,
            // so the reference needs only the first colours.
            TrackBytes b(trackFlags(mode, loop) | kKeyTrackFixedColor);
            for (int i = 0; i < 5; ++i)
                b.colorKey(times[i], colours[i], 0xDEADBEEFu);
            const KeyTrack track = b.track();
            for (u32 t = 0; t <= 40; ++t) {
                const u32 got = evalKeyTrackColor(track, t, 77);
                for (u32 c = 0; c < 4; ++c) {
                    std::vector<RefKey> ref;
                    for (int i = 0; i < 5; ++i)
                        ref.push_back({times[i], double((colours[i] >> (8 * c)) & 0xFF)});
                    const s32 gotByte = s32((got >> (8 * c)) & 0xFF);
                    const RefSegment seg = refSearch(ref, loop, t);
                    if (seg.status != KeySegmentStatus::Between || mode == kStep) {
                        EXPECT_EQ(gotByte, s32(ref[seg.index].v)) << mode << " t " << t << " byte " << c;
                        continue;
                    }
                    if (mode > kStep) {
                        EXPECT_EQ(gotByte, c == 3 ? 0 : 255) << mode << " t " << t;
                        continue;
                    }
                    // Integer division drops the remainder, so the fraction runs from 0 to 255 and
                    // never reaches 256 inside a segment.
                    const s64 f8 = seg.elapsed * 256 / seg.span;
                    if (mode == kLinear) {
                        const s32 a = s32(ref[seg.index].v);
                        // In a loop, index 4 is the closing key, and key 0 stands in for it.
                        const s32 next = s32(ref[seg.loop && seg.index + 1 == 4 ? 0 : seg.index + 1].v);
                        // Floor matches an arithmetic shift for falling channels. At t = 1 byte 0
                        // goes from 240 toward 16 with fraction 85: -224 * 85 / 256 = -74.375,
                        // floored to -75, giving 165.
                        EXPECT_EQ(gotByte, a + s32(std::floor((next - a) * double(f8) / 256.0)))
                            << loop << " t " << t << " byte " << c;
                        continue;
                    }
                    // The curves use the same 8-bit fraction as the linear blend, not the exact
                    // elapsed / span.
                    const double want = refInterpolate(ref, seg.loop, mode, seg.index, double(f8) / 256.0);
                    // Both curves can overshoot their keys, so the value must be clamped or it
                    // would spill into the neighbouring channels.
                    const s32 packed = std::clamp(s32(std::trunc(want)), 0, 255);
                    // Near a whole number the float result may truncate to either side.
                    EXPECT_LE(std::abs(gotByte - packed), std::fabs(want - std::round(want)) < 1e-3 ? 1 : 0)
                        << "mode " << mode << " loop " << loop << " t " << t << " byte " << c << " want "
                        << want;
                }
            }
        }
    }
}

TEST(KeyTrack, EightBitFractionCountsWholeSixtyFourthsOfTheSegment) {
    TrackBytes b(trackFlags(kLinear));
    b.colorKey(0, 0, 0).colorKey(3, 0, 0).colorKey(1003, 0, 0);
    struct Row {
        u32 t, index, fraction8;
    };
    // 1 of 3 is 256 / 3 = 85.3, cut to 85. Just after a long segment starts, 1 of 1000 is cut to 0
    // yet the status is still Between; 999 of 1000 gives 255.
    const Row rows[] = {{1, 0, 85}, {2, 0, 170}, {4, 1, 0}, {503, 1, 128}, {1002, 1, 255}};
    for (const Row& row : rows) {
        KeySegment seg;
        ASSERT_TRUE(findKeySegment8(seg, 3, b.keys(), kColorKeyBytes, false, row.t));
        EXPECT_EQ(seg.status, KeySegmentStatus::Between);
        EXPECT_EQ(seg.index, row.index) << row.t;
        EXPECT_EQ(seg.fraction8, row.fraction8) << row.t;
    }
    KeySegment seg;
    ASSERT_TRUE(findKeySegment(seg, 3, b.keys(), kColorKeyBytes, false, 503));
    EXPECT_EQ(seg.fraction, 0.5f);
    // An interior key belongs to the segment it starts: time 3 reports index 1, not the end of
    // segment 0.
    ASSERT_TRUE(findKeySegment(seg, 3, b.keys(), kColorKeyBytes, false, 3));
    EXPECT_EQ(seg.status, KeySegmentStatus::OnKey);
    EXPECT_EQ(seg.index, 1u);
}

TEST(KeyTrack, HermiteInTheLastSegmentOfAPlainTrackIsLinear) {
    TrackBytes h(trackFlags(kHermite));
    TrackBytes l(trackFlags(kLinear));
    for (TrackBytes* b : {&h, &l})
        b->floatKey(0, 0.0f).floatKey(10, 8.0f).floatKey(25, -3.0f);
    for (u32 t = 11; t < 25; ++t)
        EXPECT_EQ(evalKeyTrackFloat(h.track(), t, 0.0f), evalKeyTrackFloat(l.track(), t, 0.0f)) << t;
    // ...but not in the one before it.
    EXPECT_NE(evalKeyTrackFloat(h.track(), 3, 0.0f), evalKeyTrackFloat(l.track(), 3, 0.0f));
}

TEST(KeyTrack, Cubic4OverFourKeysValuedZeroToThreeGivesSegmentPlusFraction) {
    // The cubic works on key positions, not times. Values equal to their key index lie on a
    // straight line there, so uneven times must not bend the result.
    const u32 timeSets[][4] = {{0, 10, 20, 30}, {0, 1, 50, 51}, {7, 100, 103, 400}};
    for (const auto& times : timeSets) {
        TrackBytes b(trackFlags(kCubic4));
        for (u32 i = 0; i < 4; ++i)
            b.floatKey(times[i], f32(i));
        const KeyTrack track = b.track();
        for (u32 t = times[0] + 1; t < times[3]; ++t) {
            KeySegment seg;
            ASSERT_TRUE(findKeySegment(seg, 4, track.keys(), kFloatKeyBytes, false, t));
            // On an interior key this also requires the search to report a fraction of 0.
            const f32 want = f32(seg.index) + seg.fraction;
            EXPECT_NEAR(evalKeyTrackFloat(track, t, 0.0f), want, 2e-6f) << t;
        }
    }
}

TEST(KeyTrack, AngleKeysAreQuarterTurnsOfFourThousandNinetySix) {
    TrackBytes b(trackFlags(kLinear));
    // 4096 units make a full turn, so 1024 is pi/2 and -2048 is -pi. For z, the u32 sum range + 1
    // would wrap to 0 and can't serve as a modulus. The randoms of 99 have no effect on ranges of
    // 0.
    b.angleKey(0, 1024, 0, -2048, 0, 0, 0xFFFFFFFFu);
    const Vector4 v = evalKeyTrackVec3B(b.track(), 0, 99, 99, 7);
    EXPECT_FLOAT_EQ(v.x, 1.5707963f);
    EXPECT_FLOAT_EQ(v.y, -3.1415927f);
    EXPECT_FLOAT_EQ(v.z, 7.0f * 0.0015339808f); // the full range takes r whole
    EXPECT_EQ(v.w, 0.0f);

    // Randoms per component; interpolated as float units, then to radians.
    TrackBytes s(trackFlags(kLinear, false));
    s.angleKey(0, 100, 10, 0, 0, -50, 3).angleKey(10, 200, 0, 4096, 0, 50, 0);
    const Vector4 mid = evalKeyTrackVec3B(s.track(), 5, 23, 1, 6); // x key 0: 100 + 23 % 11 = 101
    EXPECT_NEAR(mid.x, (101.0 + 200.0) / 2 * 2 * M_PI / 4096, 1e-6);
    // 4096 is not reduced to 0: halfway from 0 to a whole turn is half a turn, not no turn.
    EXPECT_NEAR(mid.y, 2048.0 * 2 * M_PI / 4096, 1e-6);
    EXPECT_NEAR(mid.z, (-50.0 + 6 % 4 + 50.0) / 2 * 2 * M_PI / 4096, 1e-6);
}

TEST(KeyTrack, Vec3StatusTellsATimePastTheLastKey) {
    TrackBytes b(trackFlags(kLinear));
    b.vec3Key(0, {0, 0, 0, 0, 0, 0}).vec3Key(10, {1, 0, 1, 0, 1, 0});
    // Each evaluation must overwrite the status; starting from Between makes the first AfterLast a
    // real change.
    KeySegmentStatus status = KeySegmentStatus::Between;
    evalKeyTrackVec3(b.track(), 11, 0, 0, 0, &status);
    EXPECT_EQ(status, KeySegmentStatus::AfterLast);
    evalKeyTrackVec3(b.track(), 5, 0, 0, 0, &status);
    EXPECT_EQ(status, KeySegmentStatus::Between);
    evalKeyTrackVec3Keys(2, b.keys(), false, kLinear, 10, 0, 0, 0, &status);
    EXPECT_EQ(status, KeySegmentStatus::AfterLast);
}

// A track of one key is its key everywhere; no keys, or more keys than the data holds, give the
// kind's default without reading past the data.
TEST(KeyTrack, ShortOrEmptyTracksGiveTheirKindsDefault) {
    TrackBytes one(trackFlags(kHermite, true));
    one.floatKey(50, 2.5f, 1.0f);
    EXPECT_EQ(evalKeyTrackFloat(one.track(), 0, 0.5f), 3.0f);
    EXPECT_EQ(evalKeyTrackFloat(one.track(), 99, 0.5f), 3.0f);

    struct Case {
        const char* name;
        TrackBytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"no keys", TrackBytes(trackFlags(kLinear))});
    cases.push_back({"count past the data", TrackBytes(trackFlags(kLinear))});
    // The header claims five keys while the bytes hold one.
    cases.back().bytes.vec3Key(0, {5, 0, 5, 0, 5, 0}).count(5);
    for (Case& c : cases) {
        // Copied to an exact-size heap block so the sanitizer sees any read past it.
        const std::vector<u8> exact = c.bytes.bytes();
        const KeyTrack track(EffectDataView(exact.data(), static_cast<u32>(exact.size())));
        EXPECT_EQ(evalKeyTrackFloat(track, 3, 0.5f), 0.0f) << c.name;
        EXPECT_EQ(evalKeyTrackInt(track, 3, 5), 0) << c.name;
        EXPECT_EQ(evalKeyTrackColor(track, 3, 5), 0x00FFFFFFu) << c.name;
        const Vector4 v = evalKeyTrackVec3(track, 3, 0, 0, 0);
        EXPECT_EQ(v.x, 0.0f) << c.name;
        const Vector4 a = evalKeyTrackVec3B(track, 3, 0, 0, 0);
        EXPECT_EQ(a.x, 0.0f) << c.name;
        const Float2 v2 = evalKeyTrackVec2(track, 3, 0, 0);
        EXPECT_EQ(v2.x, 0.0f) << c.name;
        KeySegment seg;
        // The search succeeds on a count of 0 and fails only when the count runs past the data, so
        // a true result does not prove that there is a key to read.
        EXPECT_EQ(findKeySegment(seg, track.keyCount(), track.keys(), kVec3KeyBytes, false, 3),
                  track.keyCount() == 0)
            << c.name;
    }
    // A window too short for the header reads as no keys.
    const u8 stub[2] = {3, 0};
    EXPECT_EQ(KeyTrack(EffectDataView(stub, 2)).keyCount(), 0u);
    EXPECT_EQ(KeyTrack::at(EffectDataView(stub, 2), 0).keyCount(), 0u);
}

// The segment search over keys of a time alone (the smallest key), and a key size too small to
// hold a time.
TEST(KeyTrack, SegmentsAreFoundOverKeysOfATimeAlone) {
    const u32 times[3] = {0, 10, 20};
    u8 keys[sizeof times];
    std::memcpy(keys, times, sizeof times);
    KeySegment seg;
    ASSERT_TRUE(findKeySegment(seg, 3, EffectDataView(keys, sizeof keys), 4, false, 15));
    EXPECT_EQ(seg.status, KeySegmentStatus::Between);
    EXPECT_EQ(seg.index, 1u);
    EXPECT_FLOAT_EQ(seg.fraction, 0.5f);
    // Three bytes can't hold the u32 time, so the search refuses even though the data itself is
    // long enough.
    EXPECT_FALSE(findKeySegment(seg, 3, EffectDataView(keys, sizeof keys), 3, false, 15));
}

TEST(KeyTrack, HeaderFieldsAreReadFromTheirBits) {
    const u32 header = 0x7Fu | kKeyTrackFixedColor | (3u << kKeyTrackTimeSourceShift) |
                       (5u << kKeyTrackInterpolationShift) | kKeyTrackLoop | kKeyTrackEvaluateAtBirth;
    // The header is stored low byte first, and writing the bytes out by shifts keeps the test
    // independent of the host's byte order.
    const u8 bytes[4] = {u8(header), u8(header >> 8), u8(header >> 16), u8(header >> 24)};
    const KeyTrack track(EffectDataView(bytes, 4));
    EXPECT_EQ(track.keyCount(), 0x7Fu);
    EXPECT_TRUE(track.fixedKeyColor());
    EXPECT_EQ(track.timeSource(), 3u);
    EXPECT_EQ(track.interpolation(), 5u);
    EXPECT_TRUE(track.loops());
    EXPECT_TRUE(track.evaluatedAtBirth());
    // The key count is reported as the header states it, 127 here, even though the data ends with
    // the header and the key window is empty.
    EXPECT_EQ(track.keys().size(), 0u);
}

} // namespace
