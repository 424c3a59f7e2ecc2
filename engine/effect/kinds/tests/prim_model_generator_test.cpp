// The primitive-model kind's generator: the record it lays out, what its start takes from the shape
// word, the elements it refuses and the work it reserves, the colours, shape parameters, sizes and
// directions of its particles at birth and step by step, and what its draws will read of a
// particle: its interpolated values, the LOD walk and the texture corners. End to end, an element
// played by its effect in the unit manager, and a second effect of the same list replaying it.
#include "engine/effect/kinds/prim_model_generator.h"

#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/kinds/tests/prim_model_test_support.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace prim_model_generator_test {

using namespace prim_model_test;
using effect_test::TrackBytes;
using effect_test::trackFlags;

// The base's colour of a generator's pairs before its start sets them.
constexpr u32 kPrimTestWhite = 0x00FFFFFFu;

// The key track's bytes into the particle block at `at`.
void putTrack(EflBuilder& b, u32 block, u32 at, TrackBytes& track) {
    // `at` counts from the start of the particle block, and the caller stores the same offset in
    // the block's track field. The two must agree, since that field is how the generator finds
    // these bytes.
    b.bytes(block, at, track.bytes());
}

// The tests with a table of cases mostly call built() again for each case and fetch gen and their
// particles after it. A pointer taken in one pass is not to be carried into the next.
class PrimModelGeneratorTest : public PrimModelFixture {};

TEST_F(PrimModelGeneratorTest, TheKindIsItsClassWithARecordThatTakesAScrollOnlyWithoutAPattern) {
    struct Case {
        const char* what;
        bool scroll;
        bool pattern;
        // Where the record should point for its scroll. With a pattern bound as well the offset
        // stays 0, although the stride still grows by the scroll's bytes.
        bool offsetAtStrideEnd;
    } cases[] = {
        {"no UV scroll", false, false, false},
        {"a UV scroll, no pattern", true, false, true},
        {"a UV scroll and a pattern bound", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrimShape shape;
        shape.shapeWord = primShapeWord(1);
        shape.pattern = c.pattern;
        shape.more = [&c](EflBuilder& b, u32 at) {
            // The block names its scroll sub-block by offset, so leaving the field unwritten is
            // the case without a scroll.
            if (c.scroll)
                b.u32At(at, PrimModelBlock::kUvScroll, kPrimTestSubBlock);
        };
        built(shape);
        ASSERT_NE(gen, nullptr);
        EXPECT_STREQ(gen->getDTI()->name(), "cParticleGeneratorPrimModel");
        EXPECT_EQ(gen->getDTI()->parent(), &cParticleGenerator::sDTI);
        // A lower bound, because the record size may be padded past the particle type. The stride
        // check after it is exact and builds on whatever size was chosen here.
        EXPECT_GE(gen->mRecordSize, sizeof(PrimModelParticle));
        EXPECT_EQ(gen->mStride, gen->mRecordSize + (c.scroll ? kPrimModelUvScrollBytes : 0u));
        PrimModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((p->mParticleState & kParticleStatePatternBound) != 0, c.pattern);
        // Taken with the stride check above, the expected offset equals mRecordSize, so the scroll
        // begins where the record ends. A pattern-bound particle must read 0 here even though its
        // stride has the room.
        EXPECT_EQ(p->mUvScrollOffset, c.offsetAtStrideEnd ? gen->mStride - kPrimModelUvScrollBytes : 0u);
    }
    // The base's post-update writes the direction pair right after the base vector pair.
    PrimModelParticle p{};
    // The offsets are pinned as numbers because code working on the base record reaches the pair
    // by position. The base pair is two vectors of 16 bytes, so 128 + 32 = 160 is the first byte
    // after it. A field put between the two would break that write.
    const auto* base = reinterpret_cast<const u8*>(&p);
    EXPECT_EQ(reinterpret_cast<const u8*>(&p.mBase[0]) - base, 128);
    EXPECT_EQ(reinterpret_cast<const u8*>(&p.mDirection[0]) - base, 160);
}

// Each case writes one shape word with a variant, a half word and a stretch, then reads back where
// the start put the parts. In the table the half word of 1 gives draw code 31 and 0 gives 6, while
// the orientation flag follows mode B: set for 3 and 4, clear for 6.
TEST_F(PrimModelGeneratorTest, TheStartTakesTheMatrixModesStretchShapeVariantAndDrawCode) {
    struct Case {
        u32 shape, modeA, modeB, variant;
        bool directed;
        bool orientationFlag;
        u8 drawCode;
    } cases[] = {
        {1, 2, 6, 0, false, false, 6}, // mode B 6: none
        {3, 0, 4, 1, true, true, 31},
        {5, 9, 3, 0, false, true, 6},
        // Any non-zero variant is stored as 1.
        {3, 0, 6, 2, false, false, 6},
        {3, 0, 6, 255, false, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        PrimShape shape;
        shape.shapeWord = primShapeWord(c.shape, c.modeA, c.modeB);
        shape.variant = c.variant;
        shape.more = [&c](EflBuilder& b, u32 at) {
            // The half word is written as 0 too, so the undirected cases do not lean on the
            // block's initial content.
            b.u16At(at, kPrimTestHalfWord, c.directed ? 1 : 0);
            b.f32At(at, PrimModelBlock::kStretch, 0.25f);
        };
        built(shape);
        ASSERT_NE(gen, nullptr);
        // Mode A sits in bits 16-19 of the draw bits and mode B in bits 24-27. The four bits
        // between them hold the motion axis, which a careless mask or shift on either side would
        // overwrite.
        EXPECT_EQ((gen->mDrawBits >> 16) & 0xFu, c.modeA);
        EXPECT_EQ((gen->mDrawBits >> 24) & 0xFu, c.modeB);
        EXPECT_EQ((gen->mDrawBits >> 20) & 0xFu, 6u) << "the motion axis stays the base's";
        EXPECT_EQ((gen->mFrameFlagsTemplate & cParticleGenerator::kStateMirrored) != 0, c.orientationFlag);
        EXPECT_EQ(gen->mDrawCode, c.drawCode);
        EXPECT_EQ(gen->mShape, c.shape);
        // The block's variant is narrowed to a flag: 2 and 255 both read back as 1, so later code
        // may compare with 1 without missing the larger values.
        EXPECT_EQ(gen->mShapeVariant, c.variant != 0 ? 1u : 0u);
        EXPECT_EQ(gen->mStretchRate, 0.25f);
        EXPECT_NE(gen->mDrawPassMask & 1u, 0u);
    }
}

TEST_F(PrimModelGeneratorTest, AnUndrawableTessellationIsRefusedAtStartAndReservesNoWork) {
    // Segments and bands are given as a count with a first and a last index, both inclusive. The
    // cells are (s1 - s0 + 1) x (k1 - k0 + 1): 10 to 265 and 20 to 275 give 256 x 256 = 65,536,
    // which is accepted, and one band more is refused. The largest case has 94,893,617 cells,
    // whose low 16 bits are 63,025, so a count cut to 16 bits would wrongly pass.
    struct Case {
        const char* what;
        u32 shape, variant;
        u16 segments, s0, s1, bands, k0, k1;
        bool refused;
    } cases[] = {
        {"a band of 8 x 4", 0, 0, 8, 0, 7, 4, 0, 3, false},
        {"no segments", 0, 0, 0, 0, 0, 4, 0, 3, true},
        {"no bands", 0, 0, 8, 0, 7, 0, 0, 0, true},
        {"a plain sphere of one band", 2, 0, 8, 0, 7, 1, 0, 0, true},
        {"a tiled sphere of one band", 3, 0, 8, 0, 7, 1, 0, 0, true},
        {"a sphere of two bands", 2, 0, 8, 0, 7, 2, 0, 1, false},
        {"a panel of one band", 4, 0, 8, 0, 7, 1, 0, 0, false},
        {"last segment at the count", 0, 0, 8, 0, 8, 4, 0, 3, true},
        {"last band at the count", 1, 0, 8, 0, 7, 4, 0, 4, true},
        {"shape 3, variant 2: projected", 3, 2, 8, 0, 7, 4, 0, 3, false},
        {"shape 3, variant 1", 3, 1, 8, 0, 7, 4, 0, 3, false},
        {"variant 2 means nothing to a band", 0, 2, 8, 0, 7, 4, 0, 3, false},
        {"shape 5, the last", 5, 0, 8, 0, 7, 4, 0, 3, false},
        {"shape 6", 6, 0, 8, 0, 7, 4, 0, 3, true},
        {"a band of one segment", 0, 0, 1, 0, 0, 4, 0, 3, false},
        {"first segment past the last", 0, 0, 8, 5, 2, 4, 0, 3, true},
        {"first band past the last", 0, 0, 8, 0, 7, 4, 3, 1, true},
        {"first segment at the last", 0, 0, 8, 7, 7, 4, 3, 3, false},
        // 256 x 256 cells is the most; cells before the first segment or band do not count.
        {"256 x 256 cells", 0, 0, 300, 10, 265, 300, 20, 275, false},
        {"256 x 257 cells", 0, 0, 300, 10, 265, 300, 20, 276, true},
        {"24,913 x 3,809 cells", 0, 0, 24913, 0, 24912, 3841, 32, 3840, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrimShape shape;
        shape.shapeWord = primShapeWord(c.shape);
        shape.variant = c.variant;
        shape.segments = c.segments;
        shape.firstSegment = c.s0;
        shape.lastSegment = c.s1;
        shape.bands = c.bands;
        shape.firstBand = c.k0;
        shape.lastBand = c.k1;
        built(shape);
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->shapeDrawable(), !c.refused);
        // Refusal belongs to the element alone. Raising an error bit would stop the whole effect,
        // including elements that can be drawn.
        EXPECT_EQ(mEffect->mEffectFlags & uBaseEffect::kErrorBits, 0u) << "the effect plays on";
        // A refused element loses both the enabled and the visible bit, so it is neither updated
        // nor drawn. The comparison with 0 makes the expectation hold in both directions: a
        // drawable shape must keep both bits.
        EXPECT_EQ((gen->mState & ParticleState::kEnabled) == 0, c.refused);
        EXPECT_EQ((gen->mState & ParticleState::kVisible) == 0, c.refused);
        EXPECT_EQ(mEffect->mWorkSize == 0, c.refused);
        // A restart sets the emission going again, so it is the place where a refused element
        // could come back to life. The enabled bit must stay clear and the emit state must be 5
        // for the refused shapes and for no others in the table.
        gen->restart();
        EXPECT_EQ((gen->mState & ParticleState::kEnabled) == 0, c.refused) << "after a restart";
        EXPECT_EQ(gen->mEmitState == 5, c.refused);
    }
}

// The ring points are 2 x (last - first) + 4 over the segments: 0 to 7 gives 18 and 2 to 5 gives
// 10. If either the segment or the band range is reversed the span counts as 0, which leaves 4
// points rather than a negative number wrapped to a huge one.
TEST_F(PrimModelGeneratorTest, TheWorkIsSixteenBytesARingPointPlusTheProjectedSphereAndViewFadeRoom) {
    struct Case {
        const char* what;
        u32 shapeWord, variant;
        u16 s0, s1, k0, k1;
        // The whole sum for the element. For 10 points of a projected sphere with view fade it is
        // 160 for the points, 80 for the projection and 4 x 10 = 40 rounded up to 48 for the fade,
        // together 288.
        u32 bytes;
        bool refused = false; // the element is taken out and reserves nothing
    } cases[] = {
        {"segments 0-7: 18 points", primShapeWord(0), 0, 0, 7, 0, 3, 16 * 18},
        {"segments 2-5: 10 points", primShapeWord(1), 0, 2, 5, 0, 3, 16 * 10},
        {"first segment past the last: 4 points", primShapeWord(0), 0, 5, 2, 0, 3, 16 * 4, true},
        {"first band past the last: 4 points", primShapeWord(0), 0, 0, 7, 3, 1, 16 * 4, true},
        {"tiled sphere", primShapeWord(3), 0, 0, 7, 0, 3, 16 * 18},
        {"projected sphere: 8 bytes more a point", primShapeWord(3), 1, 0, 7, 0, 3, 16 * 18 + 144},
        {"variant 2 is the projected sphere too", primShapeWord(3), 2, 0, 7, 0, 3, 16 * 18 + 144},
        {"variant 255 likewise", primShapeWord(3), 255, 0, 7, 0, 3, 16 * 18 + 144},
        {"variant 1 of the plain sphere", primShapeWord(2), 1, 0, 7, 0, 3, 16 * 18},
        // 4 x 18 = 72, rounded up to 80.
        {"view fade: 4 bytes a point, rounded to 16", primShapeWord(0, 0, 6, 1), 0, 0, 7, 0, 3, 16 * 18 + 80},
        {"projected sphere with view fade, 10 points", primShapeWord(3, 0, 6, 2), 1, 2, 5, 0, 3,
         16 * 10 + 80 + 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrimShape shape;
        shape.shapeWord = c.shapeWord;
        shape.variant = c.variant;
        shape.firstSegment = c.s0;
        shape.lastSegment = c.s1;
        shape.firstBand = c.k0;
        shape.lastBand = c.k1;
        built(shape);
        ASSERT_NE(gen, nullptr);
        // workBytes() reports the size of the shape whether or not the element was refused. The
        // effect's own figure has to leave a refused element out, hence the two different
        // expectations.
        EXPECT_EQ(gen->workBytes(), c.bytes);
        EXPECT_EQ(mEffect->mWorkSize, c.refused ? 0u : c.bytes);
    }

    // A view scratch smaller than the work fails the effect's set-up with the work-size error.
    (*mScope)->allocScratch(16 * 18 - 16);
    // The scratch set just before holds 272 bytes, 16 short of the 288 that 18 ring points take,
    // so the set-up fails by the smallest step the work size can differ by.
    build(PrimShape{});
    EXPECT_FALSE(mEffect->generatorsBuilt());
    EXPECT_NE(mEffect->mEffectFlags & uBaseEffect::kErrorWorkSize, 0u);
}

TEST_F(PrimModelGeneratorTest, WithFadeModeZeroColourBIsNeverReadAndFollowsAnAnimatedColourA) {
    // Colour B's track values differ from colour A's and from the pair in the block, so a colour
    // read from the wrong source shows up in the checks.
    constexpr u32 kTrackB = 0x11223344u;
    // Colour A from black to (0xC0, 0x80, 0x40) over 4 frames, re-evaluated every step; colour B a
    // track of its own.
    TrackBytes trackA(trackFlags(0));
    // Colours are packed with red in the low byte, so 0xFF4080C0 is (0xC0, 0x80, 0x40) at full
    // alpha. Both colours of a key are the same, which makes the result exact whatever random the
    // particle draws.
    trackA.colorKey(0, 0xFF000000u, 0xFF000000u).colorKey(4, 0xFF4080C0u, 0xFF4080C0u);
    constexpr u32 kTrackBLate = 0x55667788u;
    TrackBytes trackB(trackFlags(0));
    trackB.colorKey(0, kTrackB, kTrackB).colorKey(4, kTrackBLate, kTrackBLate);
    struct Case {
        const char* what;
        u16 fadeMode;
        bool trackOfB;
    } cases[] = {{"fade 0, B's track named", 0, true},
                 {"fade 0", 0, false},
                 {"fade 2", 2, true},
                 {"fade 2, B from its pair", 2, false}};
    // Random draws a birth takes when colour B is not read. The first fade 0 case sets it, the
    // second compares with it and the fade 2 case with a track adds one to it, so the fade 0 cases
    // must stay ahead in the table.
    std::optional<u32> drawsWithoutB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrimShape shape;
        shape.fadeMode = c.fadeMode;
        shape.more = [&](EflBuilder& b, u32 at) {
            b.u16At(at, PrimModelBlock::kColorATrack, kPrimTestTrackA);
            putTrack(b, at, kPrimTestTrackA, trackA);
            // In the first case the field and the track bytes are present but the fade mode is 0.
            // The track must then be ignored, not merely absent.
            if (c.trackOfB) {
                b.u32At(at, PrimModelBlock::kColorBTrack, kPrimTestTrackB);
                putTrack(b, at, kPrimTestTrackB, trackB);
            }
        };
        built(shape);
        ASSERT_NE(gen, nullptr);
        // Read before the spawn, so that the difference afterwards is the number of randoms this
        // one birth used. An extra draw would shift the randoms of what follows and change how an
        // effect with a given seed plays.
        const u32 counter = gen->mCounterB;
        PrimModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        const u32 draws = gen->mCounterB - counter;
        if (c.fadeMode == 0) {
            // With fade mode 0 the block's pair for colour B is not taken either: the generator
            // keeps the white its base gave it, though the colour on the particle is colour A's.
            EXPECT_EQ(gen->mColorB0, kPrimTestWhite);
            EXPECT_EQ(gen->mColorB1, kPrimTestWhite);
            EXPECT_EQ(p->mParticleState & PrimModelParticle::kColorBTrack, 0u);
            if (drawsWithoutB) {
                EXPECT_EQ(draws, *drawsWithoutB) << "no draw spent on colour B";
            }
            drawsWithoutB = draws;
            std::vector<u32> seen;
            // Step 0 looks at the particle as it was born, and steps 1 to 4 follow an update each,
            // ending on the key at frame 4.
            for (u32 s = 0; s <= 4; ++s) {
                SCOPED_TRACE(s);
                if (s != 0) {
                    ASSERT_TRUE(step(*p));
                }
                // Both halves are compared, because a draw blends the previous one with the
                // current one. A colour B left behind in either half would show during the blend.
                for (u32 h = 0; h < 2; ++h)
                    EXPECT_EQ(p->mColor[h][1], p->mColor[h][0]);
                seen.push_back(p->mColor[p->currentHalf()][0]);
            }
            EXPECT_EQ(seen.front(), 0xFF000000u);
            EXPECT_EQ(seen.back(), 0xFF4080C0u) << "colour A animates";
        } else if (!c.trackOfB) {
            // No track of B to follow: the pair's colour every step.
            EXPECT_EQ(p->mParticleState & PrimModelParticle::kColorBTrack, 0u);
            // The track bit is clear, so the value comes from the block's pair again at each step,
            // while colour A goes on animating beside it.
            for (u32 s = 1; s <= 4; ++s) {
                ASSERT_TRUE(step(*p));
                EXPECT_EQ(p->mColor[p->currentHalf()][1], 0x80C0B0A0u) << "step " << s;
            }
        } else {
            EXPECT_EQ(gen->mColorB0, 0x80C0B0A0u);
            ASSERT_TRUE(drawsWithoutB);
            // A track takes one random per particle at birth, which places the particle between
            // the two colours of a key. It is the single extra draw against the fade 0 births.
            EXPECT_EQ(draws, *drawsWithoutB + 1) << "colour B's track random";
            // Birth fills both halves with the value at frame 0, so a draw before the first step
            // has nothing false to blend from.
            for (u32 h = 0; h < 2; ++h)
                EXPECT_EQ(p->mColor[h][1], kTrackB);
            for (u32 s = 1; s <= 4; ++s)
                ASSERT_TRUE(step(*p));
            // Four steps bring the particle to the last key, so the late colour shows that the
            // track is read again after birth.
            EXPECT_EQ(p->mColor[p->currentHalf()][1], kTrackBLate) << "colour B animates";
        }
    }
}

TEST_F(PrimModelGeneratorTest, AShapeParameterTrackEvaluatedAtBirthGrowsByItsRateAndALiveOneFollowsItsKeys) {
    // Parameter 2: a track from 2 at frame 0 to 12 at frame 10, each key's random range 1; a rate
    // of 0.25; a base of 1.5 without the track.
    constexpr u32 kParam = 2;
    struct Case {
        const char* what;
        bool track;
        bool atBirth;
    } cases[] = {{"no track", false, false}, {"evaluated at birth", true, true}, {"live track", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag decides what the track is for. With it the track only supplies the starting
        // value and the block's rate takes over; without it the track is read at each step and the
        // block's rate is left aside.
        TrackBytes track(trackFlags(0) | (c.atBirth ? kKeyTrackEvaluateAtBirth : 0u));
        // The keys climb from 2 to 12 over 10 frames, which is 1 a frame. Both keys have the same
        // random range, so a particle's own offset stays constant along the track.
        track.floatKey(0, 2.0f, 1.0f).floatKey(10, 12.0f, 1.0f);
        PrimShape shape;
        shape.more = [&](EflBuilder& b, u32 at) {
            // Bases and rates are stored as pairs of floats, a base and a range, so parameter k
            // lies 8 * k bytes in. The track offsets are 16-bit words and lie 2 * k in.
            b.f32At(at, PrimModelBlock::kParamBase + 8 * kParam, 1.5f);
            b.f32At(at, PrimModelBlock::kParamRateBase + 8 * kParam, 0.25f);
            if (c.track) {
                b.u16At(at, PrimModelBlock::kParamTrack + 2 * kParam, kPrimTestTrackA);
                putTrack(b, at, kPrimTestTrackA, track);
            }
        };
        built(shape);
        ASSERT_NE(gen, nullptr);
        PrimModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        const f32 birth = p->shapeParam(0, kParam);
        // A newborn particle has the same value in both halves; the first step is what sets them
        // apart.
        EXPECT_EQ(p->shapeParam(1, kParam), birth);
        if (c.track) {
            // The track at frame 0 with the particle's random in [0, 1).
            EXPECT_GE(birth, 2.0f);
            EXPECT_LT(birth, 3.0f);
        } else {
            EXPECT_EQ(birth, 1.5f);
        }
        // One bit per parameter, set for a track that is still followed. A track evaluated at
        // birth leaves it clear, and the update then uses the rate.
        EXPECT_EQ((p->mParamTracks >> kParam) & 1u, c.track && !c.atBirth ? 1u : 0u);
        if (c.track && !c.atBirth) {
            // The slot has two meanings, told apart by the bit checked above. For a live track it
            // is the random scaled by the range of 1, so birth minus the key's 2.0 gives it back.
            // Adding it as a rate would be wrong.
            EXPECT_FLOAT_EQ(p->mParamRate[kParam], birth - 2.0f) << "the rate slot keeps the random";
        } else {
            EXPECT_EQ(p->mParamRate[kParam], 0.25f);
        }
        for (u32 s = 1; s <= 3; ++s) {
            SCOPED_TRACE(s);
            ASSERT_TRUE(step(*p));
            // Without a live track, 1.5 becomes 2.0 after two steps of 0.25. With one, a birth
            // value of 2.4 becomes 4.4 after two steps, since the keys rise by 1 a frame.
            const f32 expected = c.track && !c.atBirth ? birth + static_cast<f32>(s) : birth + 0.25f * s;
            EXPECT_NEAR(p->shapeParam(p->currentHalf(), kParam), expected, 1e-5f);
            // The previous half must hold the value of one step earlier, so at the first step it
            // is the birth value again.
            EXPECT_NEAR(p->shapeParam(p->previousHalf(), kParam),
                        c.track && !c.atBirth ? birth + (s - 1.0f) : birth + 0.25f * (s - 1.0f), 1e-5f);
        }
    }
}

TEST_F(PrimModelGeneratorTest, AShapeParameterRateIsDrawnWithinItsRange) {
    constexpr u32 kParam = 1;
    PrimShape shape;
    shape.more = [](EflBuilder& b, u32 at) {
        // The second float of the pair is a range added to the base, so the rates run from 0.25 to
        // 0.75.
        b.f32At(at, PrimModelBlock::kParamRateBase + 8 * kParam, 0.25f)
            .f32At(at, PrimModelBlock::kParamRateBase + 8 * kParam + 4, 0.5f);
    };
    built(shape);
    ASSERT_NE(gen, nullptr);
    bool spread = false;
    f32 first = 0.0f;
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        PrimModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->mParamRate[kParam], 0.25f);
        EXPECT_LE(p->mParamRate[kParam], 0.75f);
        if (i == 0)
            first = p->mParamRate[kParam];
        // A constant rate within the limits would pass the two range checks. At least one of the
        // later particles has to differ from the first to show that a random is used.
        spread |= p->mParamRate[kParam] != first;
    }
    EXPECT_TRUE(spread) << "the rates are drawn";
}

TEST_F(PrimModelGeneratorTest, AMirroredParticleHasItsSizeXNegatedAndItsRateTooUnlessTheSizeFollowsATrack) {
    // Size (2, 3, 4) growing by (0.5, 0.25, 0.125); or a live track from (2, 3, 4) at frame 0 to
    // (12, 13, 14) at frame 10.
    TrackBytes track(trackFlags(0));
    // The six floats of a key are a value and a range for each axis in turn. The ranges are 0, so
    // the sizes can be compared exactly.
    track.vec3Key(0, {2.0f, 0.0f, 3.0f, 0.0f, 4.0f, 0.0f})
        .vec3Key(10, {12.0f, 0.0f, 13.0f, 0.0f, 14.0f, 0.0f});
    struct Case {
        const char* what;
        bool mirrored;
        bool track;
    } cases[] = {
        {"plain", false, false},
        {"mirrored", true, false},
        {"plain, by its track", false, true},
        {"mirrored, by its track", true, true},
    };
    // The rate slot as found in the unmirrored track case. The mirrored track case after it
    // compares with this, so the table must keep that order.
    Vector3 plainTrackRate{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrimShape shape;
        shape.more = [&](EflBuilder& b, u32 at) {
            const f32 size[3] = {2.0f, 3.0f, 4.0f};
            const f32 rate[3] = {0.5f, 0.25f, 0.125f};
            for (u32 k = 0; k < 3; ++k) {
                b.f32At(at, PrimModelBlock::kSizeRanges + 8 * k, size[k]);
                b.f32At(at, PrimModelBlock::kSizeRateRanges + 8 * k, rate[k]);
            }
            if (c.track) {
                b.u32At(at, PrimModelBlock::kSizeTrack, kPrimTestTrackB);
                putTrack(b, at, kPrimTestTrackB, track);
            }
        };
        built(shape);
        ASSERT_NE(gen, nullptr);
        // The flag goes in after the start and before the spawn: a particle takes its state from
        // mRecordInitFlags when it is born, and setting the flag later would not mirror it.
        if (c.mirrored)
            gen->mRecordInitFlags |= cParticleGenerator::kStateMirrored;
        PrimModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        const f32 sign = c.mirrored ? -1.0f : 1.0f;
        // Mirroring turns the sign of x alone, in both halves. If one half kept the plain sign,
        // the blend between them would pull the shape through zero width.
        for (u32 h = 0; h < 2; ++h) {
            EXPECT_EQ(p->mSize[h].x, 2.0f * sign);
            EXPECT_EQ(p->mSize[h].y, 3.0f);
            EXPECT_EQ(p->mSize[h].z, 4.0f);
            EXPECT_EQ(p->mSize[h].w, 0.0f);
        }
        EXPECT_EQ((p->mParticleState & PrimModelParticle::kSizeTrack) != 0, c.track);
        // With a track the slot holds randoms for reading the keys, not a growth. Negating it
        // would shift the value read from the track, so the sign is left to the evaluated size.
        if (c.track) {
            // The track's randoms, as drawn: the same whether mirrored or not.
            if (!c.mirrored)
                plainTrackRate = p->mSizeRate;
            EXPECT_EQ(p->mSizeRate.x, plainTrackRate.x);
            EXPECT_EQ(p->mSizeRate.y, plainTrackRate.y);
            EXPECT_EQ(p->mSizeRate.z, plainTrackRate.z);
        } else {
            // The rate has to turn with the size: -2 plus -0.5 gives -2.5, a mirrored shape that
            // grows. A plain 0.5 would give -1.5 and shrink it.
            EXPECT_EQ(p->mSizeRate.x, 0.5f * sign);
            EXPECT_EQ(p->mSizeRate.y, 0.25f);
            EXPECT_EQ(p->mSizeRate.z, 0.125f);
        }
        ASSERT_TRUE(step(*p));
        const Vector4& size = p->mSize[p->currentHalf()];
        if (c.track) {
            // The track gives 3 at frame 1, its keys rising by 1 a frame, and the update applies
            // the mirror sign afresh to that value. Storing it as read would flip the shape back
            // after the first step.
            EXPECT_FLOAT_EQ(size.x, 3.0f * sign) << "a mirrored shape stays mirrored";
            EXPECT_FLOAT_EQ(size.y, 4.0f);
            EXPECT_FLOAT_EQ(size.z, 5.0f);
        } else {
            EXPECT_EQ(size.x, 2.5f * sign);
            EXPECT_EQ(size.y, 3.25f);
            EXPECT_EQ(size.z, 4.125f);
        }
        EXPECT_EQ(size.w, 0.0f);
    }
}

TEST_F(PrimModelGeneratorTest, TheDirectionIsTheNormalisedMotionVectorAndAVeryShortOneIsKeptAsItIs) {
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The limit of 2^-23 is about 1.19e-7, so
    // 1e-7 falls just under it and is not stretched to a full unit. The zero vector takes the same
    // way and avoids a division by zero.
    struct Case {
        const char* what;
        Vector4 motion;
        Vector4 direction;
    } cases[] = {
        {"(0, 3, 4)", {0.0f, 3.0f, 4.0f, 0.0f}, {0.0f, 0.6f, 0.8f, 0.0f}},
        {"shorter than 2^-23", {0.0f, 0.0f, 1e-7f, 0.0f}, {0.0f, 0.0f, 1e-7f, 0.0f}},
        {"zero", {}, {}},
    };
    built(PrimShape{});
    ASSERT_NE(gen, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrimModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        // The motion vector is the first three floats of the particle's vertex block. Writing it
        // there directly lets the test choose the motion without a vertex routine's help.
        u8* block = gen->vertexBlockOf(*p);
        ASSERT_NE(block, nullptr);
        std::memcpy(block, &c.motion, 3 * sizeof(f32));
        ASSERT_TRUE(step(*p));
        const Vector4& d = p->direction();
        EXPECT_FLOAT_EQ(d.x, c.direction.x);
        EXPECT_FLOAT_EQ(d.y, c.direction.y);
        EXPECT_FLOAT_EQ(d.z, c.direction.z);
        // The fourth component is 0 even for the copied short vectors, so the direction stays a
        // pure vector when it is used as four floats.
        EXPECT_EQ(d.w, 0.0f);
        // The cases share one generator, so each gives its particle back before the next one
        // spawns.
        gen->freeParticle(p);
    }
}

// A moved joint or a post-update every frame leaves no turn to interpolate: both halves take the new
// direction; otherwise the previous half keeps the last step's.
TEST_F(PrimModelGeneratorTest, AMovedJointOrAnEveryFramePostUpdateSetsBothHalvesDirections) {
    struct Case {
        const char* what;
        bool jointMoved, everyFrame;
    } cases[] = {{"still", false, false}, {"joint moved", true, false}, {"every frame", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        built(PrimShape{});
        ASSERT_NE(gen, nullptr);
        ASSERT_NE(gen->mpJointSlot, nullptr);
        PrimModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        u8* block = gen->vertexBlockOf(*p);
        ASSERT_NE(block, nullptr);
        // The two motions lie on different axes, so each half tells which step it comes from. The
        // second has length 2 and must come out as 1, which shows that the copied half is
        // normalised as well.
        const Vector4 before{1.0f, 0.0f, 0.0f, 0.0f}, after{0.0f, 2.0f, 0.0f, 0.0f};
        std::memcpy(block, &before, 3 * sizeof(f32));
        ASSERT_TRUE(step(*p));
        std::memcpy(block, &after, 3 * sizeof(f32));
        // The flag is written either way, between the two steps. The still case must not inherit a
        // moved joint from the set-up, and the first step is to be the same in all three cases.
        if (c.jointMoved)
            gen->mpJointSlot->mFlagsB |= EffectJointSlot::kMoved;
        else
            gen->mpJointSlot->mFlagsB &= ~EffectJointSlot::kMoved;
        if (c.everyFrame)
            gen->mKindBits |= ParticleKindBits::kPostUpdateEveryFrame;
        ASSERT_TRUE(step(*p));
        const bool both = c.jointMoved || c.everyFrame;
        // In the still case the halves read (1, 0, 0) and (0, 1, 0), ready to be blended. In the
        // other two both read (0, 1, 0).
        EXPECT_EQ(p->mDirection[p->currentHalf()].y, 1.0f);
        EXPECT_EQ(p->mDirection[p->previousHalf()].y, both ? 1.0f : 0.0f);
        EXPECT_EQ(p->mDirection[p->previousHalf()].x, both ? 0.0f : 1.0f);
    }
}

TEST_F(PrimModelGeneratorTest, NextDrawableParticleSkipsThePoolIndicesTheLodMaskNames) {
    built(PrimShape{});
    ASSERT_NE(gen, nullptr);
    for (u32 i = 0; i < 8; ++i)
        ASSERT_NE(spawn(), nullptr);
    // The walk starts from a particle and returns later ones, so the head itself is never put to
    // the mask by it. A caller has to deal with the head separately.
    const auto* head = static_cast<const PrimModelParticle*>(gen->mpActiveHead);
    ASSERT_NE(head, nullptr);
    u32 index = 0;
    // The expected lists below name pool indices but are in list order. They match only if the two
    // orders agree, which is checked first.
    for (const ParticleRecord* p = head; p != nullptr; p = p->mpNext)
        ASSERT_EQ(p->mIndex, index++) << "the pool hands its records out in order";
    // A particle is passed over when its index shares a bit with the low two bits of the mask.
    // Under mask 2 the indices 2, 3, 6 and 7 go. Under mask 7 index 4 stays, although 4 & 7 is not
    // 0, because bit 2 of the mask is ignored.
    struct Case {
        u32 mask;
        std::vector<u32> indices; // after the head
    } cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7}},
        {1, {2, 4, 6}}, // odd indices skipped
        {2, {1, 4, 5}},
        {3, {4}}, // multiples of 4
        {7, {4}}, // only the two low bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        std::vector<u32> seen;
        for (const PrimModelParticle* p = cParticleGeneratorPrimModel::nextDrawableParticle(*head, c.mask);
             p != nullptr; p = cParticleGeneratorPrimModel::nextDrawableParticle(*p, c.mask))
            seen.push_back(p->mIndex);
        EXPECT_EQ(seen, c.indices);
    }
}

TEST_F(PrimModelGeneratorTest, LerpVertexColorsBlendsTheHalvesAndSkipsAParticleWhoseAlphasBothEndAtZero) {
    built(PrimShape{});
    ASSERT_NE(gen, nullptr);
    PrimModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    const u32 prev = p->previousHalf();
    const u32 cur = p->currentHalf();
    // The shape parameters are blended with the float argument, 0.25 here: 1 to 3 gives 1.5 and 4
    // to 8 gives 5. The colours and the 8.8 value use the integer weight instead, 128 of 256.
    p->mShapeParam[prev] = {1.0f, 2.0f, 3.0f, 4.0f};
    p->mShapeParam[cur] = {3.0f, 2.0f, 1.0f, 8.0f};
    p->mScalarA8[prev] = 0x100;
    p->mScalarA8[cur] = 0x200;
    // In the first case alpha goes from 0x40 to 0xC0, half way is 0x80, and alpha8 128 of 256
    // leaves 0x40. The other bytes are not scaled by it. An alpha of 1 scaled by 128 drops to 0,
    // so the particle is skipped, yet its colours are still written with alpha 0.
    struct Case {
        const char* what;
        u32 a[2], b[2]; // previous, current
        u32 alpha8;
        bool drawn;
        u32 colourA, colourB;
    } cases[] = {
        // Half way: every byte half way; the alphas then halved again by alpha8 128.
        {"half way, half alpha",
         {0x40102030u, 0xC0306050u},
         {0x40102030u, 0xC0306050u},
         128,
         true,
         0x40204040u,
         0x40204040u},
        // A byte that falls: 200 to 100 gives 150.
        {"a falling byte",
         {0xFF0000C8u, 0xFF000064u},
         {0x00000000u, 0x00000000u},
         256,
         true,
         0xFF000096u,
         0u},
        {"only colour B visible",
         {0x00FFFFFFu, 0x00FFFFFFu},
         {0x80000000u, 0x80000000u},
         256,
         true,
         0x00FFFFFFu,
         0x80000000u},
        {"both alphas scaled to 0",
         {0x01000000u, 0x01000000u},
         {0x00000000u, 0x00000000u},
         128,
         false,
         0x00000000u,
         0x00000000u},
        {"a draw alpha of 0",
         {0xFF102030u, 0xFF102030u},
         {0xFF405060u, 0xFF405060u},
         0,
         false,
         0x00102030u,
         0x00405060u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p->mColor[prev][0] = c.a[0];
        p->mColor[cur][0] = c.a[1];
        p->mColor[prev][1] = c.b[0];
        p->mColor[cur][1] = c.b[1];
        PrimModelParticleValues out{};
        // A value that the blend cannot produce from these inputs, so an untouched field can be
        // told from a written one.
        out.mParam8_8 = -7;
        EXPECT_EQ(gen->lerpVertexColors(*p, out, 0.25f, 128, c.alpha8), c.drawn);
        EXPECT_EQ(out.mColorA, c.colourA);
        EXPECT_EQ(out.mColorB, c.colourB);
        // These are expected in the skipped cases too: the shape parameters are written before or
        // regardless of the decision, unlike the 8.8 value.
        const f32 params[4] = {1.5f, 2.0f, 2.5f, 5.0f};
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(out.mShapeParam[k], params[k]) << k;
        EXPECT_EQ(out.mParam8_8, c.drawn ? 0x180 : -7) << "written only for a drawn particle";
    }
    EXPECT_EQ(mEffect->mEffectFlags & uBaseEffect::kErrorBits, 0u);
}

TEST_F(PrimModelGeneratorTest, LerpScaledSizeBlendsTheSizeTimesTheScaleOfEachHalf) {
    built(PrimShape{});
    ASSERT_NE(gen, nullptr);
    PrimModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    // Size and scale both change between the halves, so the order of the work matters. Blending
    // them apart would give 1.5 x 2.5 = 3.75 for x, where blending the products gives 4.
    p->mSize[p->previousHalf()] = {1.0f, 2.0f, 3.0f, 0.0f};
    p->mScalarB[p->previousHalf()] = 2.0f;
    p->mSize[p->currentHalf()] = {2.0f, 2.0f, 2.0f, 0.0f};
    p->mScalarB[p->currentHalf()] = 3.0f;
    // (2, 4, 6) to (6, 6, 6).
    const Vector4 s = cParticleGeneratorPrimModel::lerpScaledSize(*p, 0.5f);
    EXPECT_EQ(s.x, 4.0f);
    EXPECT_EQ(s.y, 5.0f);
    EXPECT_EQ(s.z, 6.0f);
    EXPECT_EQ(s.w, 0.0f);
}

TEST_F(PrimModelGeneratorTest, TheCornerUvsComeFromTheCellTheScrollOrTheWholeTextureFlippedAndRotated) {
    enum Source { Cell, Scroll, Whole };
    // The rectangle each source should give before any flip. The scroll starts at (0.25, 0.5) and
    // spans one whole texture, so its far corner is (1.25, 1.5).
    const struct {
        Source source;
        f32 rect[4]; // uA, vA, uB, vB
    } sources[] = {
        {Cell, {kPrimTestCells[1][0], kPrimTestCells[1][1], kPrimTestCells[1][2], kPrimTestCells[1][3]}},
        {Scroll, {0.25f, 0.5f, 1.25f, 1.5f}},
        {Whole, {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    // Indices into a source's rect, not coordinates. The case table can thus describe the corners
    // once for all three sources.
    enum : u32 { uA = 0, vA = 1, uB = 2, vB = 3 };
    // Bit 0x100 swaps the u ends, 0x200 the v ends, and 0x1000 rotates after the flips: corners 0
    // to 3 then take what corners 1, 3, 0 and 2 held. With 0x1100 the flipped corner 1 is (uA,
    // vA), and it becomes corner 0. Rotating first would give a different result.
    struct Case {
        u16 flags;
        u32 corners[4][2]; // of the unflipped rectangle
        bool rotated;
    } cases[] = {
        {0, {{uA, vA}, {uB, vA}, {uA, vB}, {uB, vB}}, false},
        {0x100, {{uB, vA}, {uA, vA}, {uB, vB}, {uA, vB}}, false},
        {0x200, {{uA, vB}, {uB, vB}, {uA, vA}, {uB, vA}}, false},
        {0x1000, {{uB, vA}, {uB, vB}, {uA, vA}, {uA, vB}}, true},
        {0x1100, {{uA, vA}, {uA, vB}, {uB, vA}, {uB, vB}}, true},
        {0x1300, {{uA, vB}, {uA, vA}, {uB, vB}, {uB, vA}}, true},
    };
    for (const auto& source : sources) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(source.source) + " flags " + std::to_string(c.flags));
            PrimShape shape;
            shape.shapeWord = primShapeWord(1);
            shape.pattern = source.source == Cell;
            shape.more = [&](EflBuilder& b, u32 at) {
                // The flag word is written for the scroll and whole-texture sources too, since the
                // flips and the rotation must work without a pattern.
                b.u16At(at, kPrimTestPatternFlags, c.flags);
                if (source.source == Scroll) {
                    b.u32At(at, PrimModelBlock::kUvScroll, kPrimTestSubBlock);
                    b.f32At(at, kPrimTestSubBlock, 0.25f);    // u start
                    b.f32At(at, kPrimTestSubBlock + 8, 0.5f); // v start
                }
            };
            built(shape);
            ASSERT_NE(gen, nullptr);
            // Two particles: one of them links to the other, so no record reads as all zeros.
            for (PrimModelParticle* p : {spawn(), spawn()}) {
                ASSERT_NE(p, nullptr);
                // The second cell (not playing: the previous frame shows).
                p->mPatternFrame[0] = p->mPatternFrame[1] = 1.0f;
                f32 out[8];
                // The return value tells the caller about the rotation, while the flips show only
                // in the coordinates.
                EXPECT_EQ(gen->buildCornerUvs(*p, out), c.rotated);
                for (u32 k = 0; k < 4; ++k) {
                    EXPECT_FLOAT_EQ(out[2 * k], source.rect[c.corners[k][0]]) << "u of corner " << k;
                    EXPECT_FLOAT_EQ(out[2 * k + 1], source.rect[c.corners[k][1]]) << "v of corner " << k;
                }
            }
        }
    }
}

TEST_F(PrimModelGeneratorTest, APlayOncePatternAtItsEndFreesItsParticlesWhichStillCountAsVisited) {
    // Playing and reporting its end, one frame a step over the animation's two cells.
    PrimShape shape;
    shape.shapeWord = primShapeWord(1);
    shape.pattern = true;
    shape.more = [](EflBuilder& b, u32 at) {
        // Without the playing bit the frame would stand still, and the end is passed on because
        // the report bit asks for it. Speed 1 moves from cell 0 to cell 1 in the first update and
        // past the last cell in the second.
        b.u16At(at, kPrimTestPatternFlags, FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd);
        b.f32At(at, kPrimTestPatternSpeed, 1.0f);
    };
    built(shape);
    ASSERT_NE(gen, nullptr);
    PrimModelParticle* first = spawn();
    PrimModelParticle* second = spawn();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->mParticleState & kParticleStatePatternBound, 0u);
    ASSERT_TRUE(gen->updateParticles());
    // The second cell is the last valid one, so the particles must survive this update and still
    // be linked.
    EXPECT_EQ(first->mPatternFrame[first->currentHalf()], 1.0f);
    EXPECT_EQ(gen->mLiveCount, 2u);
    ASSERT_EQ(gen->mpActiveHead, first);
    // The next step runs past the last cell: both end, and both were visited.
    gen->updateParticles();
    // Both particles are freed while the list is being walked, so the walk has to have its next
    // particle before it lets the current one go.
    EXPECT_EQ(gen->mpActiveHead, nullptr);
    // The count is of particles visited during the update, not of those left after it. Here it
    // reads 2 beside an empty list, so it cannot serve as a test for emptiness.
    EXPECT_EQ(gen->mLiveCount, 2u);
}

// An owner whose hook rewrites the colours and the 8.8 value it is handed, counting its calls.
class PrimModelHookEffect : public uEffect {
public:
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        // Counted before the values are made, so the first call writes 0x22000010, 0x22000011 and
        // 0x401. The results then name both the call and the colour's place in the array.
        ++calls;
        counts.push_back(count);
        for (u32 i = 0; i < count; ++i)
            colours[i] = 0x22000000u + calls * 0x10u + i;
        *static_cast<u32*>(scalar) = 0x400u + calls;
    }
    u32 calls = 0;
    std::vector<u32> counts;
};

TEST_F(PrimModelGeneratorTest, TheOwnersHookSetsBothColoursAndTheScalarAtBirthAndEachStep) {
    auto owner = std::make_unique<PrimModelHookEffect>();
    // Ownership of the effect moves into built() below. This plain pointer is kept to read the
    // counters and is good as long as the fixture keeps the effect.
    PrimModelHookEffect* hook = owner.get();
    PrimShape shape;
    shape.fadeMode = 1;
    shape.more = [](EflBuilder& b, u32 at) { b.u32At(at, ParticleBlock::kModeWord, 1); };
    built(shape, std::move(owner));
    ASSERT_NE(gen, nullptr);
    PrimModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(hook->calls, 1u);
    // One call at birth serves both halves, so the values of call 1 must stand in each. Calling it
    // once per half would give them different values and raise the count.
    for (u32 h = 0; h < 2; ++h) {
        EXPECT_EQ(p->mColor[h][0], 0x22000010u);
        EXPECT_EQ(p->mColor[h][1], 0x22000011u);
        EXPECT_EQ(p->mScalarA8[h], 0x401u);
    }
    ASSERT_TRUE(gen->updateParticles());
    ASSERT_EQ(hook->calls, 2u);
    // Each call gets two colours, A and B, in one array. A call per colour would show up here as
    // counts of 1.
    EXPECT_EQ(hook->counts, (std::vector<u32>{2, 2}));
    const u32 cur = p->currentHalf();
    EXPECT_EQ(p->mColor[cur][0], 0x22000020u);
    EXPECT_EQ(p->mColor[cur][1], 0x22000021u);
    EXPECT_EQ(p->mScalarA8[cur], 0x402u);
}

// ---- end to end ----

namespace Fx {
constexpr const char* kTexture = "fx\\prim_model_e2e\\band";
// Common block fields of the emission: capacity, count and period bases, the element's scale and
// its three axis scales (base, range).
constexpr u32 kCapacity = 12;
constexpr u32 kCountBase = 72;
constexpr u32 kPeriodBase = 80;
constexpr u32 kScale = 64;
constexpr u32 kAxisScales = 136;
// Draw block fields of the ballistic motion: the vertex word (bits 8-11 the emission axis), speed.
constexpr u32 kVertexWord = 4;
// Shifted by 8 into the vertex word, giving 0x200. The end-to-end test expects the particles to
// climb in y with it.
constexpr u32 kAxisUp = 2;
constexpr u32 kSpeed = 40;
// The UV-scroll sub-block's u step and damping.
constexpr u32 kScrollUStep = 16;
constexpr u32 kScrollDamping = 32;
// Hold and fade-out together are 50 frames, more than the 40 the tests run, so no particle reaches
// the end of its life during the checks.
constexpr u32 kHoldFrames = 20;
constexpr u32 kFadeFrames = 30;
constexpr f32 kRise = 0.05f;       // per step, straight up
constexpr f32 kParam0Rate = 0.05f; // shape parameter 0 from 1 up
constexpr f32 kScrollStep = 0.01f; // texture u per step
constexpr u32 kFrames = 40;
} // namespace Fx

// A textured band rising from a joint at the effect, two a frame, its first shape parameter and its
// size growing and its texture scrolling; then an element refused for a band count of 0.
effect_fixtures::EflImage primModelEndToEndList() {
    using namespace PrimModelBlock;
    EflBuilder list(2, 1);
    list.baseFps(60.0f);
    const u32 joint = list.addBlock(128);
    list.u32At(joint, JointBlock::kPrimaryJointNo, 0xFFFFFFFFu)
        .f32At(joint, JointBlock::kPrimaryRotation + 12, 1.0f)
        .f32At(joint, JointBlock::kSecondaryRotation + 12, 1.0f)
        .u32At(joint, JointBlock::kSecondaryJointNo, 0xFFFFFFFFu)
        .u32At(joint, JointBlock::kSeed, 11);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(joint, JointBlock::kRandomScale + 8 * a, 1.0f);
    list.joint(0, joint);

    // The two elements are built alike except for the band count, so whatever sets the second
    // apart at run time comes from the refusal.
    for (u32 e = 0; e < 2; ++e) {
        const u32 common = list.addCommonBlock();
        list.u32At(common, 0, 1).u32At(common, 4, 1);
        // Two a frame would fill 64 records in 32 frames. With lives longer than the run none come
        // free, so the pool bounds the number of live particles at the end.
        list.u16At(common, Fx::kCapacity, 64);
        // A single seed to choose from, so two effects made from this list begin with the same
        // randoms. The replay test depends on it.
        list.u8At(common, CommonBlock::kSeedCount, 1).u32At(common, CommonBlock::kSeeds, 11);
        // Two a frame, in one period longer than the run.
        list.u16At(common, Fx::kCountBase, 2).u16At(common, Fx::kPeriodBase, 60000);
        list.f32At(common, Fx::kScale, 1.0f);
        for (u32 a = 0; a < 3; ++a)
            list.f32At(common, Fx::kAxisScales + 8 * a, 1.0f);

        const u32 particle = list.addBlock(kPrimTestBlockBytes);
        list.u8At(particle, ParticleBlock::kViewMask, 1)
            .name(particle, effect_fixtures::EflLayout::kParticleTexture0, Fx::kTexture)
            .f32At(particle, kPrimTestScaleBase, 1.0f);
        list.u32At(particle, kShapeWord, primShapeWord(1));
        list.u16At(particle, kSegments, 8).u16At(particle, kLastSegment, 7);
        // The second element has no bands, yet its last band is still 3. The zero count is enough
        // for its start to refuse it.
        list.u16At(particle, kBands, e == 0 ? 4 : 0).u16At(particle, kLastBand, 3);
        // A fade mode other than 0 is needed here: with 0, colour B would copy colour A and the
        // check for its white would fail.
        list.u16At(particle, kFadeMode, 2).u16At(particle, kFadeParam, 2);
        list.u32At(particle, kColorA0, 0xFF2040C0u).u32At(particle, kColorA1, 0xFF2040C0u);
        list.u32At(particle, kColorB0, 0x80FFFFFFu).u32At(particle, kColorB1, 0x80FFFFFFu);
        list.f32At(particle, kParamBase, 1.0f).f32At(particle, kParamRateBase, Fx::kParam0Rate);
        list.f32At(particle, kParamBase + 8, 2.0f);
        for (u32 k = 0; k < 3; ++k) {
            // Sizes are drawn between 1 and 1.5, giving the particles values of their own. The
            // growth of 0.02 has no range, so the end-to-end check can expect it exactly.
            list.f32At(particle, kSizeRanges + 8 * k, 1.0f).f32At(particle, kSizeRanges + 8 * k + 4, 0.5f);
            list.f32At(particle, kSizeRateRanges + 8 * k, 0.02f);
        }
        list.u32At(particle, kUvScroll, kPrimTestSubBlock);
        list.f32At(particle, kPrimTestSubBlock + Fx::kScrollUStep, Fx::kScrollStep);
        // A damping of 1 leaves the scroll speed as it is from step to step, which makes u simply
        // the step times the age.
        list.f32At(particle, kPrimTestSubBlock + Fx::kScrollDamping, 1.0f);

        const u32 life = list.addBlock(64);
        list.u16At(life, LifeBlock::kHold, Fx::kHoldFrames).u16At(life, LifeBlock::kFadeOut, Fx::kFadeFrames);
        const u32 draw = list.addDrawBlock();
        list.u16At(draw, Fx::kVertexWord, Fx::kAxisUp << 8);
        list.f32At(draw, Fx::kSpeed, Fx::kRise);
        // Periodic emission, life fade; ballistic vertex routine.
        list.element(e, {{common, 0}, {particle, kPrimModelKind}, {life, 1u << 4}, {draw, 1}});
    }
    return list.build();
}

class PrimModelEndToEnd : public effect_unit_test::EffectUnitFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because the scratch is allocated through an object it
        // provides.
        EffectUnitFixture::SetUp();
        (*mEffect)->allocScratch(kPrimTestScratch);
        // The texture is put in place before the list that names it by path is made, so that the
        // list can find it there.
        mTexture = effect_fixtures::memoryTexture(Fx::kTexture, 64, 64);
        ASSERT_TRUE(mTexture);
        mLists.emplace_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, "fx\\prim_model_e2e",
                                                               primModelEndToEndList().bytes));
        mList = mLists.back().as<rEffectList>();
        ASSERT_NE(mList, nullptr);
        // Both elements count as usable in the list, the one without bands included. Its refusal
        // comes later, when its generator starts.
        for (u32 e = 0; e < 2; ++e)
            ASSERT_TRUE(mList->getElementInfo(e)->isUsable()) << e;
    }
    void TearDown() override {
        // The units first: they hold the list, and the list the texture.
        mUnits.reset();
        // Replacing the holder with an empty one lets go of the texture here, after the units and
        // before the base tears down what lies beneath.
        mTexture = effect_fixtures::HeldResource();
        EffectUnitFixture::TearDown();
    }
    // Gathers the active particles in list order. The cast holds because both elements in this
    // list are of the primitive-model kind. The pointers are for use within the frame, as a later
    // move may free the particles.
    static std::vector<const PrimModelParticle*> live(const cParticleGenerator& gen) {
        std::vector<const PrimModelParticle*> out;
        for (const ParticleRecord* p = gen.mpActiveHead; p != nullptr; p = p->mpNext)
            out.push_back(static_cast<const PrimModelParticle*>(p));
        return out;
    }

    effect_fixtures::HeldResource mTexture;
    // A plain view of the list; mLists holds the resource and keeps it alive.
    rEffectList* mList = nullptr;
};

TEST_F(PrimModelEndToEnd, TheElementStartsAnimatesAndReservesItsWorkAndTheRefusedOneStaysEmpty) {
    uEffect* effect = addEffect(mList);
    ASSERT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
    auto* band = dynamic_cast<cParticleGeneratorPrimModel*>(effect->mpManagerTop);
    ASSERT_NE(band, nullptr);
    // The generators are chained in the order of the list's elements, so the one after the band is
    // the refused element. It still exists as an object, although it never emits.
    auto* refused = dynamic_cast<cParticleGeneratorPrimModel*>(band->mpNext);
    ASSERT_NE(refused, nullptr);
    // 2 x 7 + 4 ring points of 16 bytes; the refused element asks for nothing.
    EXPECT_EQ(effect->mWorkSize, 16u * 18u);
    EXPECT_EQ(refused->mState & ParticleState::kEnabled, 0u);

    u32 checked = 0;
    for (u32 frame = 0; frame < Fx::kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // A frame is these three passes in this order. The checks follow the last one, when the
        // particles hold the values for the frame.
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
        ASSERT_FALSE(ended(*effect));
        EXPECT_EQ(refused->mpActiveHead, nullptr);
        for (const PrimModelParticle* p : live(*band)) {
            const u32 cur = p->currentHalf();
            // The age serves as the number of steps taken, so each value is compared with a closed
            // formula instead of the one before it. At age 10 parameter 0 should be 1 + 0.05 x 10
            // = 1.5.
            const f32 age = static_cast<f32>(p->mAge);
            EXPECT_NEAR(p->shapeParam(cur, 0), 1.0f + Fx::kParam0Rate * age, 1e-4f);
            EXPECT_EQ(p->shapeParam(cur, 1), 2.0f);
            // At age 0 both halves hold the birth size, so the difference is 0. From the first
            // step on it is the growth of one step.
            EXPECT_NEAR(p->mSize[cur].y - p->mSize[p->previousHalf()].y, p->mAge != 0 ? 0.02f : 0.0f, 1e-5f);
            // Rising straight up from the joint.
            EXPECT_NEAR(p->mPos[cur].y, Fx::kRise * age, 1e-4f);
            EXPECT_NEAR(p->direction().y, 1.0f, 1e-5f);
            // Colour B fades in from its own sources.
            EXPECT_EQ(p->mColor[cur][1] & 0x00FFFFFFu, 0x00FFFFFFu);
            cParticleGenerator::TexScroll scroll;
            // The scroll lies behind the record at a byte offset kept in the particle, not in a
            // member, so it is copied out into a proper object before it is read.
            std::memcpy(&scroll, reinterpret_cast<const u8*>(p) + p->mUvScrollOffset, sizeof scroll);
            EXPECT_NEAR(scroll.mUv[cur][0], Fx::kScrollStep * age, 1e-5f);
            ++checked;
        }
    }
    // These totals guard the loop above: with no live particles all its checks would pass without
    // having run.
    EXPECT_GT(live(*band).size(), 40u);
    EXPECT_GT(checked, 400u);
}

TEST_F(PrimModelEndToEnd, ASecondEffectOfTheSameSeedReplaysTheSameParticles) {
    uEffect* first = addEffect(mList);
    uEffect* second = addEffect(mList);
    ASSERT_TRUE(first->generatorsBuilt());
    ASSERT_TRUE(second->generatorsBuilt());
    auto* a = dynamic_cast<cParticleGeneratorPrimModel*>(first->mpManagerTop);
    auto* b = dynamic_cast<cParticleGeneratorPrimModel*>(second->mpManagerTop);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The comparison below takes bytes up to the stride of each generator, so the two must be
    // equal for the byte ranges to match.
    ASSERT_EQ(a->mStride, b->mStride);
    // The particles' values: the record from the pool index on, less the unit link, and the scroll
    // behind it.
    const auto bytesOf = [](const cParticleGenerator& gen, const PrimModelParticle& p) {
        const auto* at = reinterpret_cast<const u8*>(&p);
        // The copy stops before mpUnit and resumes after the base record. Links point into each
        // effect's own memory and differ between the two even when the particles behave alike.
        std::vector<u8> out(at + offsetof(ParticleRecord, mIndex), at + offsetof(ParticleRecord, mpUnit));
        out.insert(out.end(), at + sizeof(ParticleRecord), at + gen.mStride);
        return out;
    };
    u32 sizesDiffer = 0;
    for (u32 frame = 0; frame < Fx::kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
        const auto left = live(*a);
        const auto right = live(*b);
        ASSERT_EQ(left.size(), right.size());
        // Particles are paired by their place in the active list, so the replay has to agree in
        // order as well as in values. The sizes were found equal just before, which keeps the
        // index valid for both.
        for (u32 i = 0; i < left.size(); ++i) {
            EXPECT_TRUE(bytesOf(*a, *left[i]) == bytesOf(*b, *right[i])) << "particle " << i;
            if (i != 0 && left[i]->mSize[0].x != left[0]->mSize[0].x)
                ++sizesDiffer;
        }
    }
    EXPECT_GT(sizesDiffer, 0u) << "the particles draw sizes of their own, so a match is no accident";
}

} // namespace prim_model_generator_test
