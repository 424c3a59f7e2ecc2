// The TV-noise filter: the random move on the engine's generator (noise offset, the band, shocks),
// and the draw's copy, textures, constants, tiling and band.

#include "engine/core/math/random.h"
#include "engine/render/device/texture_resource.h"
#include "engine/scene/filter/tv_noise_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Puts back the engine's generator.
class TVNoiseTest : public BlurFamilyTest {
protected:
    // The generator is copied before the test body runs, so whatever a test draws or reseeds is
    // undone by the destructor and does not reach the next test.
    TVNoiseTest() : mSavedRandom(gRandom) { registerSceneClasses(); }
    ~TVNoiseTest() override { gRandom = mSavedRandom; }
    // Same scaling as the filter's own, so results can be compared exactly: 0x80000000 gives 0.5.
    static f32 unit(u32 raw) { return static_cast<f32>(raw) * 0x1p-32f; }
    XorShiftRandom mSavedRandom;
};

TEST_F(TVNoiseTest, ConstructionDefaultsAndZeroedShockState) {
    uTVNoiseFilter filter;
    EXPECT_EQ(filter.mPriority, 32u);
    EXPECT_EQ(filter.mPass, 5u);
    EXPECT_EQ(filter.mBlankSpeed, 144.0f);
    EXPECT_EQ(filter.mBlankAlpha, 32u);
    EXPECT_EQ(filter.mShockFramesLeft, 0u);
    EXPECT_EQ(filter.mShockValue, 0.0f);
    for (f32 v : filter.mShockAmplitude)
        EXPECT_EQ(v, 0.0f);
    for (f32 v : filter.mShockOffset)
        EXPECT_EQ(v, 0.0f);
    // No resource system here: the textures stay unset.
    EXPECT_EQ(filter.mpTVNoiseTexture, nullptr);
}

TEST_F(TVNoiseTest, TheMoveDrawsTheNoiseOffsetAndScrollsTheBand) {
    uTVNoiseFilter filter;
    XorShiftRandom expected = gRandom;
    filter.move();
    // The first number drawn goes to y and the second to x, so swapping the draws in move() would
    // fail here.
    const f32 a = unit(expected.next()), b = unit(expected.next());
    EXPECT_EQ(filter.mNoisyUVOffset.x, b);
    EXPECT_EQ(filter.mNoisyUVOffset.y, a);
    EXPECT_EQ(filter.mNoisyUVOffset.z, 0.0f);
    EXPECT_EQ(filter.mBlankPosition, -144.0f);
    // Frequency 0 never draws a shock; the test of it still takes one number.
    expected.next();
    // A generator copied before the move and stepped three times must end in the same state, which
    // catches an extra or a missing draw.
    EXPECT_EQ(gRandom.x, expected.x);
    EXPECT_EQ(gRandom.w, expected.w);
}

TEST_F(TVNoiseTest, ShockFrequencyZeroNeverShocksAndOneShocksWheneverNoneRuns) {
    uTVNoiseFilter filter;
    // With the noise offset off, the first number a move takes is the shock's, which keeps the
    // expected sequence below short.
    filter.mRandomUVOffset = false;
    // Amplitudes that are not 0 make sure the quiet 200 moves come from the frequency and not from
    // a shock of no strength.
    filter.mHSyncNoiseAmplitude = 2.0f;
    filter.mVSyncNoiseAmplitude = 3.0f;
    for (u32 i = 0; i < 200; ++i) {
        filter.move();
        ASSERT_EQ(filter.mShockFramesLeft, 0u);
        ASSERT_EQ(filter.mShockValue, 0.0f);
    }

    filter.mShockNoiseFreq = 1.0f;
    u32 shocks = 0;
    for (u32 i = 0; i < 200; ++i) {
        XorShiftRandom expected = gRandom;
        // The state is read before the move, because the move counts the frames down or overwrites
        // the amplitudes with those of a new shock.
        const bool running = filter.mShockFramesLeft != 0;
        const u32 left = filter.mShockFramesLeft;
        const f32 amplitude[2] = {filter.mShockAmplitude[0], filter.mShockAmplitude[1]};
        filter.move();
        if (running) {
            // Offsets from the running shock's amplitudes, one frame fewer.
            const f32 h = amplitude[0] * unit(expected.next());
            // The operations follow the filter's order, since the comparison is exact and another
            // order could round differently. The third draw of a running shock is not mirrored;
            // `expected` is copied afresh on the next turn.
            const f32 v = (1.0f + 0.1f * unit(expected.next())) * amplitude[1];
            EXPECT_EQ(filter.mShockOffset[0], h);
            EXPECT_EQ(filter.mShockOffset[1], v);
            EXPECT_EQ(filter.mShockFramesLeft, left - 1);
            continue;
        }
        ++shocks;
        expected.next(); // the frequency test, which 1 always passes
        // The low four bits give a length of 0 to 15 frames.
        EXPECT_EQ(filter.mShockFramesLeft, expected.next() & 15u);
        EXPECT_EQ(filter.mShockAmplitude[0], 2.0f * (2.0f * unit(expected.next()) - 1.0f));
        EXPECT_EQ(filter.mShockAmplitude[1], (2.0f * unit(expected.next()) - 1.0f) * 3.0f);
        EXPECT_EQ(filter.mShockValue, unit(expected.next()));
        // The move that starts a shock leaves the offsets at 0; they first appear on the move
        // after it.
        for (f32 offset : filter.mShockOffset)
            EXPECT_EQ(offset, 0.0f);
    }
    // One starting move and at most 15 running ones make a cycle of 16 at most, so 200 moves start
    // at least 13 shocks.
    EXPECT_GT(shocks, 10u);
}

TEST_F(TVNoiseTest, AShockOfLengthZeroSetsItsAmplitudesAndValueButNoOffsets) {
    // A seed whose shock-length draw (the second number of the move) is a multiple of 16.
    u32 seed = 1;
    for (;; ++seed) {
        XorShiftRandom probe(seed);
        probe.next();
        // The probe skips the frequency test's number and looks at the length's: 0x30 & 15 is 0
        // and ends the search, 0x31 & 15 is 1 and goes on.
        if ((probe.next() & 15u) == 0)
            break;
    }
    gRandom.seed(seed);
    uTVNoiseFilter filter;
    // Needed for the probe to hold: with the noise offset on, two more draws would come first and
    // the length would be the fourth number.
    filter.mRandomUVOffset = false;
    filter.mShockNoiseFreq = 1.0f;
    filter.mHSyncNoiseAmplitude = 1.0f;
    filter.mVSyncNoiseAmplitude = 1.0f;
    filter.move();
    EXPECT_EQ(filter.mShockFramesLeft, 0u);
    // An amplitude is 0 only for a draw of exactly 0.5, as 2 * 0.5 - 1 is 0.
    EXPECT_NE(filter.mShockAmplitude[0], 0.0f);
    EXPECT_NE(filter.mShockAmplitude[1], 0.0f);
    EXPECT_GT(filter.mShockValue, 0.0f);
    for (f32 offset : filter.mShockOffset)
        EXPECT_EQ(offset, 0.0f);
}

class TVNoiseDraw : public TVNoiseTest {
protected:
    TVNoiseDraw() { bindScene(); }
    // The largest second texture coordinate of a colour quad's vertices (s, then t).
    std::pair<f32, f32> secondCoordinateEnd(u32 key) {
        const f32* v = verticesOf(key);
        f32 s = 0.0f, t = 0.0f;
        for (u32 i = 0; i < 4; ++i) {
            // A vertex is seven floats with the second coordinates at 4 and 5, so the last vertex
            // is read at 25 and 26.
            s = std::max(s, v[7 * i + 4]);
            t = std::max(t, v[7 * i + 5]);
        }
        return {s, t};
    }
};

TEST_F(TVNoiseDraw, TheTVPassCopiesThePictureAndWritesItsSettings) {
    uTVNoiseFilter filter;
    // Without the band the filter records a single draw, so draws[0] is the TV quad.
    filter.mEnableBlankScan = false;
    // No move() runs in this test, so the values set here reach the constants unchanged.
    filter.mNoisyUVOffset = Vector3{0.25f, 0.75f, 0.0f, 0.0f};
    filter.mShockOffset[0] = 0.5f;
    filter.mShockOffset[1] = -0.5f;
    filter.mShockOffset[2] = 1.5f;
    filter.mShockValue = 0.125f;
    filter.mVSyncBlankColor = Vector4{0.1f, 0.2f, 0.3f, 0.4f};
    filter.mScanlineSize = 3;
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 1u);
    const u32 tv = draws[0];
    EXPECT_EQ(passOf(tv), 21u);
    // The low part of the sort key carries the filter's priority, 32 by default.
    EXPECT_EQ(d().mpKeys[tv].key & kDrawSortValueMask, 32u);
    EXPECT_EQ(blendOf(tv), stateOf(367));
    EXPECT_EQ(valueAt(tv, 790), reinterpret_cast<uintptr_t>(mScene.getPassResult(21)));
    EXPECT_EQ(valueAt(tv, 907), 0u) << "no noise texture: cleared";

    const f32* s = blockAt(tv, 669);
    // Five rows of four. The second value is the chroma power already multiplied by the noise
    // power (0.0375), the scanline size 3 arrives as a float, and the blank widths of 0.2 arrive
    // as 1.2.
    const f32 want[20] = {0.15f, 0.25f * 0.15f, 1.0f, 0.25f, 0.25f, 0.75f, 3.0f, 0.5f, 0.5f, -0.5f,
                          1.5f,  0.125f,        1.2f, 1.2f,  0.0f,  0.0f,  0.1f, 0.2f, 0.3f, 0.4f};
    for (u32 i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ(s[i], want[i]) << i;
    const f32* rect = blockAt(tv, 506);
    // The sampled rectangle is drawn in by half a texel on each side.
    EXPECT_FLOAT_EQ(rect[0], 0.5f / kWidth);
    EXPECT_FLOAT_EQ(rect[3], (kHeight - 0.5f) / kHeight);
    // Without a mask the second coordinates run 0 to 2.
    EXPECT_EQ(secondCoordinateEnd(tv), std::make_pair(2.0f, 2.0f));
}

TEST_F(TVNoiseDraw, TheMaskTilesOncePerMaskTexel) {
    nDraw::Texture mask;
    mask.mWidth = 4;
    mask.mHeight = 2;
    rTexture resource;
    resource.setTexture(&mask);
    uTVNoiseFilter filter;
    filter.mEnableBlankScan = false;
    filter.mpTVMaskTexture = &resource;
    filter.draw(&d());
    // The filter's destructor releases any mask it still holds, and this one lives on the stack,
    // so it is taken away first.
    filter.mpTVMaskTexture = nullptr;
    resource.setTexture(nullptr);
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(valueAt(draws[0], 908), reinterpret_cast<uintptr_t>(&mask));
    // A mask 4 by 2 repeats a quarter of the width times across and half the height times down.
    EXPECT_EQ(secondCoordinateEnd(draws[0]), std::make_pair(kWidth / 4.0f, kHeight / 2.0f));
}

TEST_F(TVNoiseDraw, TheBandStartsAgainFromTheBottomOnceItFallsBelowItsSize) {
    uTVNoiseFilter filter;
    filter.mRandomUVOffset = false;
    const f32 H = static_cast<f32>(mScene.getPassResult(21)->getHeight());
    // Two moves of 144 bring the band from 0 to -288, and the draw keeps it because the limit is
    // -360.
    for (u32 i = 0; i < 2; ++i)
        filter.move();
    filter.draw(&d());
    EXPECT_EQ(filter.mBlankPosition, -288.0f) << "above -360: kept";
    filter.move();
    filter.draw(&d());
    EXPECT_EQ(filter.mBlankPosition, H) << "-432 falls below -360";

    const std::vector<u32> draws = drawKeys();
    // Each of the two draws records the TV quad and then the band, so the second draw's band is
    // the last of four.
    ASSERT_EQ(draws.size(), 4u);
    const u32 band = draws[3];
    EXPECT_EQ(blendOf(band), stateOf(370));
    EXPECT_EQ(valueAt(band, 1195), stateOf(1988));
    // From y = H to H + 180 in clip space, black at the band's alpha.
    struct BandVertex {
        f32 x, y;
        u32 colour;
    };
    const auto* v = reinterpret_cast<const BandVertex*>(verticesOf(band));
    // The first edge sits at H, which is 1 in clip space; the other is half of the band size 360
    // further on. With H = 720 that is 2 * 1.25 - 1 = 1.5.
    const f32 a = 2.0f * 1.0f - 1.0f, b = 2.0f * ((H + 180.0f) / H) - 1.0f;
    const f32 want[4][2] = {{-1.0f, a}, {-1.0f, b}, {1.0f, a}, {1.0f, b}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << i;
        // Only the top byte is set: 32 << 24 is 0x20000000, black with alpha 32.
        EXPECT_EQ(v[i].colour, 32u << 24) << i;
    }
}

TEST_F(TVNoiseDraw, WithoutABoundSceneNothingIsRecorded) {
    uTVNoiseFilter filter;
    d().mpScene = nullptr;
    // Counting keys before and after shows that the draw leaves early, before the TV quad or the
    // band is recorded.
    const u32 before = keyCount();
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
}

} // namespace
