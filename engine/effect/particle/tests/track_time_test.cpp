#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/effect/particle/track_time.h"

#include <gtest/gtest.h>

namespace {

using effect_test::TrackBytes;
using effect_test::trackFlags;

TrackClocks distinctClocks() {
    TrackClocks c;
    c.particleAge = 5;
    c.managerFrames = 11;
    c.ownerTimer = 23;
    c.linkedTimer = 37;
    c.globalFrames = 41;
    return c;
}

TEST(TrackTime, EachSourceCodeReadsItsClock) {
    struct Row {
        u32 code;
        u32 particle, particleC, generator, generatorC;
    };
    // Codes 5-7 read as code 0.
    const Row rows[] = {{0, 5, 5, 11, 10},   {1, 11, 10, 11, 11}, {2, 23, 22, 23, 22}, {3, 37, 36, 37, 36},
                        {4, 41, 40, 41, 40}, {5, 5, 5, 11, 10},   {6, 5, 5, 11, 10},   {7, 5, 5, 11, 10}};
    const TrackClocks clocks = distinctClocks();
    for (const Row& row : rows) {
        TrackBytes b(trackFlags(0, false, row.code));
        b.floatKey(0, 0.0f);
        const KeyTrack track = b.track();
        EXPECT_EQ(selectTrackTime(clocks, track), row.particle) << row.code;
        EXPECT_EQ(selectTrackTimeC(clocks, track), row.particleC) << row.code;
        EXPECT_EQ(selectGeneratorTrackTime(clocks, track), row.generator) << row.code;
        EXPECT_EQ(selectGeneratorTrackTimeC(clocks, track), row.generatorC) << row.code;
    }
}

TEST(TrackTime, OneFrameBackNeverGoesBelowZero) {
    TrackClocks clocks;
    clocks.particleAge = 5;
    clocks.ownerTimer = 5;
    TrackBytes age(trackFlags(0, false, 0));
    TrackBytes timer(trackFlags(0, false, 2));
    EXPECT_EQ(selectTrackTimeC(clocks, age.track()), 5u);
    EXPECT_EQ(selectTrackTimeC(clocks, timer.track()), 4u);
    clocks.ownerTimer = 0;
    EXPECT_EQ(selectTrackTimeC(clocks, timer.track()), 0u);
    EXPECT_EQ(selectGeneratorTrackTimeC(clocks, age.track()), 0u); // manager frames 0
}

// A track whose value is its time: the sample between steps shows which times were blended.
TrackBytes rampTrack(u32 source) {
    TrackBytes b(trackFlags(0, false, source));
    b.floatKey(0, 0.0f).floatKey(1000, 1000.0f);
    return b;
}

TEST(TrackTime, SamplesBlendTheStepsOfThisFrameByTheCarriedFraction) {
    TrackClocks clocks;
    clocks.managerFrames = 10;
    clocks.ownerTimer = 10;
    clocks.wholeSteps = 2;
    clocks.interpolation = 0.25f;
    struct Row {
        u32 source;
        bool timerControl;
        f32 want;
    };
    const Row rows[] = {
        {1, false, 12.25f},                  // d = 10: 12 and 13
        {0, false, 11.25f},                  // d = 9
        {2, false, 11.25f}, {2, true, 9.0f}, // the timer sets the time itself: the value at d
        {1, true, 12.25f},
    };
    for (const Row& row : rows) {
        clocks.timerControl = row.timerControl;
        TrackBytes b = rampTrack(row.source);
        EXPECT_FLOAT_EQ(sampleFloatTrack(clocks, b.track(), 0.0f), row.want)
            << row.source << row.timerControl;
    }

    clocks.timerControl = false;
    TrackBytes v(trackFlags(0, false, 1));
    v.vec3Key(0, {0, 0, 0, 0, 0, 0}).vec3Key(1000, {1000, 0, -1000, 0, 0, 2000});
    const Vector4 s = sampleVec3Track(clocks, v.track(), 0.0f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(s.x, 12.25f);
    EXPECT_FLOAT_EQ(s.y, -12.25f);
    EXPECT_FLOAT_EQ(s.z, 12.25f);
    EXPECT_EQ(s.w, 0.0f);
}

// Colour and vector samples take their times as the float ones do: the frame's two steps blended,
// or the time itself where the owner's timer sets it.
TEST(TrackTime, ColourAndVectorSamplesTakeTheirTimesAsFloatOnesDo) {
    TrackClocks clocks;
    clocks.managerFrames = 10;
    clocks.ownerTimer = 10;
    clocks.wholeSteps = 2;
    clocks.interpolation = 0.5f;
    struct Row {
        u32 source;
        bool timerControl;
        u32 first, second; // the keys blended
    };
    const Row rows[] = {{1, false, 12, 13}, {2, true, 9, 9}, {1, true, 12, 13}};
    for (const Row& row : rows) {
        clocks.timerControl = row.timerControl;
        // Step keys every frame, key k of every byte 10k: the blend of two shows which they were.
        TrackBytes colour(trackFlags(3, false, row.source) | kKeyTrackFixedColor);
        TrackBytes vector(trackFlags(3, false, row.source));
        for (u32 k = 0; k <= 20; ++k) {
            colour.colorKey(k, 0x01010101u * (10 * k), 0);
            vector.vec3Key(k, {f32(k), 0, f32(2 * k), 0, 0, 0});
        }
        const u32 byte = 10 * row.first + (10 * (row.second - row.first) * 128 >> 8);
        EXPECT_EQ(sampleColorTrack(clocks, colour.track(), 0), 0x01010101u * byte)
            << row.source << row.timerControl;
        const f32 mid = 0.5f * f32(row.first + row.second);
        const Vector4 v = sampleVec3Track(clocks, vector.track(), 0, 0, 0);
        EXPECT_FLOAT_EQ(v.x, mid) << row.source << row.timerControl;
        EXPECT_FLOAT_EQ(v.y, 2 * mid) << row.source << row.timerControl;
    }
}

TEST(TrackTime, ColourSamplesBlendEachByteInSteps) {
    TrackClocks clocks;
    clocks.interpolation = 0.5f;
    TrackBytes b(trackFlags(3, false, 1) | kKeyTrackFixedColor); // Step: the key's colour until the next
    b.colorKey(0, 0x00404100u, 0).colorKey(1, 0xFF000041u, 0);
    // Byte by byte a + (((b - a) * 128) >> 8): 0x41 -> 0 gives 0x41 - 33 (toward the lower value).
    EXPECT_EQ(sampleColorTrack(clocks, b.track(), 0), 0x7F202020u);
    clocks.interpolation = 1.0f;
    EXPECT_EQ(sampleColorTrack(clocks, b.track(), 0), 0xFF000041u);
}

} // namespace
