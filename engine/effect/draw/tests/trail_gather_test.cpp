#include "engine/effect/draw/trail_gather.h"

#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/draw/tests/strip_reference.h"
#include "engine/effect/generator/tests/inert_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using TrailGatherD3 = strip_reference::D3;

constexpr f32 kTrailGatherSentinel = -555.0f;
constexpr u32 kTrailGatherMaxPoints = 8;

// One particle record followed by its two relative halves of n points (and room for more), on a
// generator whose record is the base part. World points are given per step; the record keeps them
// relative to its two positions.
struct TrailGatherParticle {
    alignas(16) std::array<u8, sizeof(ParticleRecord) + 48 * kTrailGatherMaxPoints> bytes{};
    generator_test::InertGenerator gen;
    u32 n = 0;
    std::vector<TrailGatherD3> previous, current;

    explicit TrailGatherParticle(u8 halfBits = ParticleRecord::kHalfBitsAllocated) {
        gen.mRecordSize = sizeof(ParticleRecord);
        rec().mHalfBits = halfBits;
        rec().mPos[rec().previousHalf()] = {3.0f, -1.0f, 2.0f, 1.0f};
        rec().mPos[rec().currentHalf()] = {-2.0f, 4.0f, 0.5f, 1.0f};
    }
    ParticleRecord& rec() { return *reinterpret_cast<ParticleRecord*>(bytes.data()); }
    Vector4* half(u32 h) { return reinterpret_cast<Vector4*>(bytes.data() + sizeof(ParticleRecord)) + h * n; }
    // The world points of the previous and the current step.
    void set(const std::vector<TrailGatherD3>& prev, const std::vector<TrailGatherD3>& cur) {
        n = static_cast<u32>(cur.size());
        previous = prev;
        current = cur;
        const u32 c = rec().currentHalf(), p = rec().previousHalf();
        const Vector4 pc = rec().mPos[c], pp = rec().mPos[p];
        for (u32 i = 0; i < n; ++i) {
            half(c)[i] = {f32(cur[i].x - pc.x), f32(cur[i].y - pc.y), f32(cur[i].z - pc.z), 5.0f};
            half(p)[i] = {f32(prev[i].x - pp.x), f32(prev[i].y - pp.y), f32(prev[i].z - pp.z), 5.0f};
        }
    }
    void set(const std::vector<TrailGatherD3>& both) { set(both, both); }
    // Point i at fraction t, from the world points.
    TrailGatherD3 at(u32 i, double t) const {
        const TrailGatherD3 &a = previous[i], &b = current[i];
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }
};

// Strip points read back at a stride from a buffer pre-filled with a sentinel.
struct TrailGatherOut : strip_reference::StridedPoints {
    TrailGatherOut(u32 points, u32 strideBytes)
        : StridedPoints(points, strideBytes, kTrailGatherSentinel, 64) {}
};

// Checks x, y, z of each point and that w is 0 for 16-byte points and untouched otherwise.
void trailGatherExpect(const TrailGatherOut& out, const std::vector<TrailGatherD3>& ref, double tol) {
    for (u32 i = 0; i < ref.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "point " << i);
        EXPECT_NEAR(out.at(i)[0], ref[i].x, tol);
        EXPECT_NEAR(out.at(i)[1], ref[i].y, tol);
        EXPECT_NEAR(out.at(i)[2], ref[i].z, tol);
        EXPECT_EQ(out.at(i)[3], out.stride == 16 ? 0.0f : kTrailGatherSentinel);
    }
}

using TrailGatherFn = u32 (*)(const cParticleGenerator&, const ParticleRecord&, void*, u32);
struct TrailGatherForm {
    const char* name;
    TrailGatherFn fn;
    u32 stride;
};
constexpr TrailGatherForm kTrailGatherForms[] = {{"64-byte", gatherTrailPoints, 64},
                                                 {"32-byte", gatherTrailPointsC, 32},
                                                 {"16-byte", gatherTrailPointsB, 16}};

// Long segments only (world scale 1: the threshold is a squared length of 0.1).
const std::vector<TrailGatherD3> kTrailGatherPrevious = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {1, 2, 3}};
const std::vector<TrailGatherD3> kTrailGatherCurrent = {{4, 1, 0}, {5, 1, 1}, {5, 3, 2}, {2, 3, 5}};

TEST(TrailGather, EndsOfTheStepGiveThePreviousAndTheCurrentPoints) {
    for (u8 halfBits : {u8(ParticleRecord::kHalfBitsAllocated), u8(ParticleRecord::kHalfCurrent)}) {
        for (const double t : {0.0, 1.0, 0.375}) {
            for (const TrailGatherForm& form : kTrailGatherForms) {
                SCOPED_TRACE(testing::Message() << form.name << " t " << t << " half bits " << int(halfBits));
                TrailGatherParticle p(halfBits);
                p.set(kTrailGatherPrevious, kTrailGatherCurrent);
                p.gen.mTimeFraction = f32(t);
                TrailGatherOut out(4, form.stride);
                ASSERT_EQ(form.fn(p.gen, p.rec(), out.data(), 4), 4u);
                std::vector<TrailGatherD3> ref;
                for (u32 i = 0; i < 4; ++i)
                    ref.push_back(p.at(i, t));
                trailGatherExpect(out, ref, 1e-5);
                EXPECT_EQ(out.at(4)[0], kTrailGatherSentinel); // nothing past the n points
            }
        }
    }
}

TEST(TrailGather, KeepsTheFirstRunOfLongSegmentsAtTheFront) {
    // Segments 0 and 1 short, 2 to 4 long, 5 short again, 6 long (a second run is not kept).
    const std::vector<TrailGatherD3> world = {{0, 0, 0},     {0.1, 0, 0},   {0.2, 0.1, 0}, {1.2, 0.1, 0},
                                              {1.2, 1.6, 0}, {1.2, 1.6, 2}, {1.3, 1.6, 2}, {5, 5, 5}};
    for (const TrailGatherForm& form : kTrailGatherForms) {
        SCOPED_TRACE(form.name);
        TrailGatherParticle p;
        p.set(world);
        p.gen.mTimeFraction = 0.5f;
        TrailGatherOut out(8, form.stride);
        ASSERT_EQ(form.fn(p.gen, p.rec(), out.data(), 8), 4u);
        trailGatherExpect(out, {world[2], world[3], world[4], world[5]}, 1e-5);
    }
}

TEST(TrailGather, NothingWhenNoSegmentIsLongerThanTheThreshold) {
    // Segments of squared length 0.09: short at world scale 1 (threshold 0.1), long at 0.5 (0.025).
    const std::vector<TrailGatherD3> world = {{0, 0, 0}, {0.3, 0, 0}, {0.3, 0.3, 0}, {0.3, 0.3, 0.3}};
    for (const TrailGatherForm& form : kTrailGatherForms) {
        SCOPED_TRACE(form.name);
        TrailGatherParticle p;
        p.set(world);
        p.gen.mTimeFraction = 1.0f;
        TrailGatherOut out(4, form.stride);
        EXPECT_EQ(form.fn(p.gen, p.rec(), out.data(), 4), 0u);
        p.gen.mWorldScale = 0.5f;
        EXPECT_EQ(form.fn(p.gen, p.rec(), out.data(), 4), 4u);
        // A single point or none has no segment.
        TrailGatherOut none(2, form.stride);
        EXPECT_EQ(form.fn(p.gen, p.rec(), none.data(), 1), 0u);
        EXPECT_EQ(form.fn(p.gen, p.rec(), none.data(), 0), 0u);
        EXPECT_EQ(none.at(1)[0], kTrailGatherSentinel);
    }
}

TEST(TrailGather, TheCutMovesOnlyPositionsAndReadsNothingPastTheList) {
    // Segment 0 short, the rest long: the run is points 1 to 4, ending at the last point.
    const std::vector<TrailGatherD3> world = {{0, 0, 0}, {0.1, 0, 0}, {1.1, 0, 0}, {1.1, 2, 0}, {1.1, 2, 3}};
    const u32 n = static_cast<u32>(world.size());
    for (const TrailGatherForm& form : kTrailGatherForms) {
        SCOPED_TRACE(form.name);
        TrailGatherParticle p;
        p.set(world);
        p.gen.mTimeFraction = 0.5f;
        // Exactly n points of room, each slot's fourth word its own.
        std::vector<f32> words(n * form.stride / 4, kTrailGatherSentinel);
        for (u32 i = 0; i < n; ++i)
            words[i * form.stride / 4 + 3] = 100.0f + static_cast<f32>(i);
        ASSERT_EQ(form.fn(p.gen, p.rec(), words.data(), n), 4u);
        for (u32 i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "point " << i);
            const f32* at = words.data() + i * form.stride / 4;
            EXPECT_NEAR(at[0], world[i + 1].x, 1e-5);
            EXPECT_NEAR(at[1], world[i + 1].y, 1e-5);
            EXPECT_NEAR(at[2], world[i + 1].z, 1e-5);
            EXPECT_EQ(at[3], form.stride == 16 ? 0.0f : 100.0f + static_cast<f32>(i));
        }
    }
}

// Room for the build routines: n + k (n - 1) strip points, then n 16-byte scratch points.
u32 trailGatherBuildRoom(u32 n, u32 k, u32 stride) {
    return n + k * (n - 1) + (n * 16 + stride - 1) / stride;
}

TEST(TrailGatherBuild, FourOrMorePointsAreSubdividedUncut) {
    // Segment 1 is short: the build routines do not cut.
    const std::vector<TrailGatherD3> world = {{0, 0, 0}, {2, 1, 0}, {2.1, 1, 0}, {3, -1, 2}, {5, 0, 1}};
    using BuildFn = u32 (*)(const cParticleGenerator&, const ParticleRecord&, void*, u32, u32);
    const struct {
        const char* name;
        BuildFn fn;
        u32 stride;
    } forms[] = {{"64-byte", buildStrip, 64}, {"32-byte", buildStripC, 32}};
    for (const auto& form : forms) {
        for (const u32 n : {4u, 5u}) {
            for (const u32 k : {0u, 2u}) {
                SCOPED_TRACE(testing::Message() << form.name << " n " << n << " k " << k);
                TrailGatherParticle p;
                const std::vector<TrailGatherD3> prev(world.begin(), world.begin() + n);
                p.set(prev, std::vector<TrailGatherD3>(prev.rbegin(), prev.rend()));
                p.gen.mTimeFraction = 0.25f;
                std::vector<TrailGatherD3> in;
                for (u32 i = 0; i < n; ++i)
                    in.push_back(p.at(i, 0.25));
                TrailGatherOut out(trailGatherBuildRoom(n, k, form.stride), form.stride);
                ASSERT_EQ(form.fn(p.gen, p.rec(), out.data(), n, k), n + k * (n - 1));
                const std::vector<TrailGatherD3> ref = strip_reference::subdivided(in, k);
                trailGatherExpect(out, ref, 1e-4);
                // The first and last strip points are the first and last input points.
                EXPECT_NEAR(out.at(0)[0], in[0].x, 1e-5);
                EXPECT_NEAR(out.at(n + k * (n - 1) - 1)[2], in[n - 1].z, 1e-5);
            }
        }
        // Below four points the interpolated points as they are.
        TrailGatherParticle p;
        p.set({world[0], world[1], world[2]});
        p.gen.mTimeFraction = 0.5f;
        TrailGatherOut out(trailGatherBuildRoom(3, 2, form.stride), form.stride);
        ASSERT_EQ(form.fn(p.gen, p.rec(), out.data(), 3, 2), 3u);
        trailGatherExpect(out, {world[0], world[1], world[2]}, 1e-5);
        EXPECT_EQ(out.at(3)[0], kTrailGatherSentinel);
    }
}

TEST(TrailGatherBuild, ScratchPointsStayInsideTheRoomAsked) {
    // All segments long, so the smooth form subdivides the whole list too.
    const std::vector<TrailGatherD3> world = {{0, 0, 0}, {2, 1, 0}, {2, 3, 1}, {3, -1, 2}, {5, 0, 1}};
    const u32 n = static_cast<u32>(world.size());
    using BuildFn = u32 (*)(const cParticleGenerator&, const ParticleRecord&, void*, u32, u32);
    const struct {
        const char* name;
        BuildFn fn;
        u32 stride;
    } forms[] = {
        {"64-byte", buildStrip, 64}, {"32-byte", buildStripC, 32}, {"32-byte smooth", buildSmoothStripC, 32}};
    for (const auto& form : forms) {
        for (const u32 k : {1u, 3u}) {
            SCOPED_TRACE(testing::Message() << form.name << " k " << k);
            TrailGatherParticle p;
            p.set(world);
            p.gen.mTimeFraction = 0.75f;
            // Exactly the room the routines ask for, so a scratch list placed further out overruns it.
            const u32 strip = n + k * (n - 1);
            std::vector<f32> words((strip * form.stride + n * 16) / 4, kTrailGatherSentinel);
            ASSERT_EQ(form.fn(p.gen, p.rec(), words.data(), n, k), strip);
            const std::vector<TrailGatherD3> ref = strip_reference::subdivided(world, k);
            for (u32 i = 0; i < strip; ++i) {
                SCOPED_TRACE(testing::Message() << "point " << i);
                const f32* at = words.data() + i * form.stride / 4;
                EXPECT_NEAR(at[0], ref[i].x, 1e-4);
                EXPECT_NEAR(at[1], ref[i].y, 1e-4);
                EXPECT_NEAR(at[2], ref[i].z, 1e-4);
            }
        }
    }
}

TEST(TrailGatherBuild, UncutPointListForTheBillboardStrip) {
    TrailGatherParticle p;
    const std::vector<TrailGatherD3> world = {{0, 0, 0}, {0.01, 0, 0}, {3, 0, 0}};
    p.set({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, world);
    p.gen.mTimeFraction = 1.0f;
    TrailGatherOut out(3, 16);
    prepareStripVerticesB(p.gen, p.rec(), out.data(), 3);
    trailGatherExpect(out, world, 1e-5);
}

TEST(TrailGatherBuild, ChainStripSubdividesTheChainPoints) {
    generator_test::InertGenerator gen;
    alignas(16) std::array<Vector4, 8> nodes{};
    const std::vector<TrailGatherD3> pts = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 2}, {6, 1, 1}};
    for (u32 i = 0; i < pts.size(); ++i)
        nodes[i] = {f32(pts[i].x), f32(pts[i].y), f32(pts[i].z), 0.0f};
    // The chain's offset vectors follow its positions; they are not points.
    for (u32 i = pts.size(); i < nodes.size(); ++i)
        nodes[i] = {99.0f, 99.0f, 99.0f, 0.0f};
    std::array<ChainDescriptor, 2> chains{};
    chains[1].init(nodes.data(), 1, 5);
    gen.mpStripBuffers = chains.data();
    gen.mCapacity = 2;
    alignas(16) std::array<u8, sizeof(ParticleRecord)> recBytes{};
    auto& rec = *reinterpret_cast<ParticleRecord*>(recBytes.data());
    rec.mIndex = 1;
    for (const u32 n : {4u, 5u, 7u}) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        const u32 used = n < 5 ? n : 5; // no more than the chain holds
        TrailGatherOut out(trailGatherBuildRoom(n, 2, 64), 64);
        ASSERT_EQ(buildChainStrip(gen, rec, out.data(), n, 2), used + 2 * (used - 1));
        trailGatherExpect(
            out, strip_reference::subdivided(std::vector<TrailGatherD3>(pts.begin(), pts.begin() + used), 2),
            1e-4);
    }
    TrailGatherOut out(16, 64);
    rec.mIndex = 0; // a descriptor without points
    EXPECT_EQ(buildChainStrip(gen, rec, out.data(), 4, 2), 0u);
    rec.mIndex = 2; // past the pool
    EXPECT_EQ(buildChainStrip(gen, rec, out.data(), 4, 2), 0u);
    gen.mpStripBuffers = nullptr;
    EXPECT_EQ(buildChainStrip(gen, rec, out.data(), 4, 2), 0u);
    EXPECT_EQ(out.at(0)[0], kTrailGatherSentinel);
}

TEST(TrailGatherSmooth, ShortRunsAreRaisedToACubicBeforeSubdividing) {
    const u32 k = 2;
    const u32 n = 6;
    // Short, long, long, short, short: a run of three points, 1 to 3.
    const std::vector<TrailGatherD3> three = {{0, 0, 0},   {0.1, 0, 0},   {2.1, 0, 0},
                                              {2.1, 3, 0}, {2.1, 3, 0.1}, {2.2, 3, 0.1}};
    {
        TrailGatherParticle p;
        p.set(three);
        p.gen.mTimeFraction = 0.5f;
        TrailGatherOut out(trailGatherBuildRoom(n, k, 32), 32);
        ASSERT_EQ(buildSmoothStripC(p.gen, p.rec(), out.data(), n, k), 4 + 3 * k);
        const TrailGatherD3 &p0 = three[1], &p1 = three[2], &p2 = three[3];
        const std::vector<TrailGatherD3> control = {
            p0,
            {p0.x + 2.0 / 3 * (p1.x - p0.x), p0.y + 2.0 / 3 * (p1.y - p0.y), p0.z + 2.0 / 3 * (p1.z - p0.z)},
            {p2.x + 2.0 / 3 * (p1.x - p2.x), p2.y + 2.0 / 3 * (p1.y - p2.y), p2.z + 2.0 / 3 * (p1.z - p2.z)},
            p2};
        trailGatherExpect(out, strip_reference::subdivided(control, k), 1e-4);
    }
    // A run of two points: a straight segment, evenly divided.
    const std::vector<TrailGatherD3> two = {{0, 0, 0},      {0.1, 0, 0},    {3.1, 6, -3},
                                            {3.1, 6, -3.1}, {3.2, 6, -3.1}, {3.2, 6.1, -3.1}};
    {
        TrailGatherParticle p;
        p.set(two);
        p.gen.mTimeFraction = 1.0f;
        TrailGatherOut out(trailGatherBuildRoom(n, k, 32), 32);
        ASSERT_EQ(buildSmoothStripC(p.gen, p.rec(), out.data(), n, k), 4 + 3 * k);
        std::vector<TrailGatherD3> line;
        const u32 steps = 3 * (k + 1);
        for (u32 i = 0; i <= steps; ++i) {
            const double f = double(i) / steps;
            line.push_back({0.1 + 3.0 * f, 6.0 * f, -3.0 * f});
        }
        trailGatherExpect(out, line, 1e-4);
    }
    // Nothing long: no strip.
    {
        TrailGatherParticle p;
        p.set({{0, 0, 0}, {0.1, 0, 0}, {0.2, 0, 0}, {0.3, 0, 0}, {0.4, 0, 0}, {0.5, 0, 0}});
        TrailGatherOut out(trailGatherBuildRoom(n, k, 32), 32);
        EXPECT_EQ(buildSmoothStripC(p.gen, p.rec(), out.data(), n, k), 0u);
        EXPECT_EQ(out.at(0)[0], kTrailGatherSentinel);
    }
}

TEST(TrailGatherSmooth, FourPointsAreSmoothedAndARunOfThreeAtTheFrontIsRaised) {
    const u32 k = 2;
    // Four points, all segments long: the smallest list that is subdivided.
    {
        const std::vector<TrailGatherD3> four = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 1}};
        TrailGatherParticle p;
        p.set(four);
        p.gen.mTimeFraction = 0.5f;
        TrailGatherOut out(trailGatherBuildRoom(4, k, 32), 32);
        ASSERT_EQ(buildSmoothStripC(p.gen, p.rec(), out.data(), 4, k), 4 + 3 * k);
        trailGatherExpect(out, strip_reference::subdivided(four, k), 1e-4);
    }
    // Long, long, then short: the run is points 0 to 2, nothing moved, and point 3 is not the end.
    {
        const std::vector<TrailGatherD3> world = {{0, 0, 0},   {1, 0, 0},     {1, 2, 0},
                                                  {1, 2, 0.1}, {1.1, 2, 0.1}, {1.1, 2.1, 0.1}};
        TrailGatherParticle p;
        p.set(world);
        p.gen.mTimeFraction = 0.5f;
        TrailGatherOut out(trailGatherBuildRoom(6, k, 32), 32);
        ASSERT_EQ(buildSmoothStripC(p.gen, p.rec(), out.data(), 6, k), 4 + 3 * k);
        const TrailGatherD3 &p0 = world[0], &p1 = world[1], &p2 = world[2];
        const std::vector<TrailGatherD3> control = {
            p0,
            {p0.x + 2.0 / 3 * (p1.x - p0.x), p0.y + 2.0 / 3 * (p1.y - p0.y), p0.z + 2.0 / 3 * (p1.z - p0.z)},
            {p2.x + 2.0 / 3 * (p1.x - p2.x), p2.y + 2.0 / 3 * (p1.y - p2.y), p2.z + 2.0 / 3 * (p1.z - p2.z)},
            p2};
        trailGatherExpect(out, strip_reference::subdivided(control, k), 1e-4);
    }
}

TEST(TrailGatherSmooth, LongRunsAreSubdividedAndShortListsOnlyCut) {
    const u32 k = 1;
    // Segment 0 short, then four long segments: the run is points 1 to 5.
    const std::vector<TrailGatherD3> world = {{0, 0, 0},   {0, 0, 0.1}, {1, 0, 0.1},
                                              {1, 1, 0.1}, {2, 1, 1},   {2, 3, 1}};
    TrailGatherParticle p;
    p.set(world);
    p.gen.mTimeFraction = 0.0f;
    TrailGatherOut out(trailGatherBuildRoom(6, k, 32), 32);
    ASSERT_EQ(buildSmoothStripC(p.gen, p.rec(), out.data(), 6, k), 5 + 4 * k);
    trailGatherExpect(out, strip_reference::subdivided({world.begin() + 1, world.end()}, k), 1e-4);

    // Three points: gathered and cut, not smoothed.
    TrailGatherParticle q;
    q.set({{0, 0, 0}, {0.1, 0, 0}, {0.1, 2, 0}});
    TrailGatherOut few(trailGatherBuildRoom(3, k, 32), 32);
    ASSERT_EQ(buildSmoothStripC(q.gen, q.rec(), few.data(), 3, k), 2u);
    trailGatherExpect(few, {{0.1, 0, 0}, {0.1, 2, 0}}, 1e-5);
}

} // namespace
