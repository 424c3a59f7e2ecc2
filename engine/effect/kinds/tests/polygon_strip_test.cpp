// The polygon-strip kind: its class and start, the record and per-view work it lays out, the
// strip's cross-sections and steps (freezing, widths, resets, the head between steps), and its
// draws: gathering and thinning, the resampling along cubics against a textbook Lagrange cubic,
// colours and texture coordinates along the band, width subdivisions, per-quad depth, the lit bytes
// and the direction fade; then one element played whole by an effect.
#include "engine/effect/kinds/polygon_strip_generator.h"

#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/kinds/polygon_draw.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "engine/render/prim/prim_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace polygon_strip_test {

using batch_test::FixedView;
using batch_test::RecordingBatch;
using billboard_test::EflBuilder;
namespace Block = PolygonStripBlock;

// buildStrip and stripEndToEndList both put this number in the element as its kind, and it is what
// makes the effect create a cParticleGeneratorPolygonStrip. The lookups by class that follow a
// build depend on it.
constexpr u32 kStripKind = 15;
// Shifted up by five in kStripKey0 this contributes 5 << 5 = 0xA0, and the draw test reads the 5
// back from bits 5-15 of the recorded flags.
constexpr u8 kStripBlendCode = 5;
// Only the low half, 0x1234, is compared in a drawn vertex. The high half is set so that a test
// notices if it leaks into the 16-bit comparison.
constexpr u32 kStripVertexWord = 0xABCD1234u;
// A drawn vertex carries this value less 32768: 0x180 is 384, so the expected signed 16-bit field
// is -32384.
constexpr u32 kStripScalar = 0x180;
// The key a particle carries: blend code in 5-15, and bits the command word clears or keeps.
constexpr u32 kStripKey0 = (u32{kStripBlendCode} << 5) | 0x1Fu | (0x3FFu << 16) | (3u << 26);
constexpr u32 kStripKey1 = 0x12u;
// Byte offsets inside the particle block where single tests append their own data. A second colour
// track goes 0x20 further on, at 0x1f0, so the first track must fit in 32 bytes or the second one
// overwrites its end.
constexpr u32 kStripTrackAt = 0x1d0;
constexpr u32 kStripMaterialAt = 0x200;
// Width along +X, Euler order 0, no orientation.
constexpr u32 kStripAxisX = 0x600;
constexpr const char* kStripAnimName = "fx\\polygon_strip_test_anim";
// The pattern's two cells (ua, va, ub, vb), exact in binary.
constexpr f32 kStripCellRect[2][4] = {{0.125f, 0.25f, 0.625f, 0.875f}, {0.5f, 0.0625f, 0.75f, 1.0f}};

// What a test may vary about the element. Tests fill it with designated initializers, which C++
// accepts only in declaration order, so moving a field breaks the callers that name it together
// with others. The defaults give a strip of four points, two units wide and split evenly about the
// particle.
struct StripShape {
    // The four counts are packed into one word by stripWordOf, so points and samples must stay
    // within 0-255, and subdivisions and colourB within 0-15.
    u32 points = 4;  // N
    u32 samples = 2; // n
    u32 subdivisions = 0;
    u32 colourB = 0; // the switch
    f32 width = 2.0f;
    f32 widthSpeed = 0.0f;
    f32 pivot = 0.5f;
    u16 freezeBase = 0;
    u16 freezeRange = 0;
    // Zero gives the plain draw and a non-zero value the directed one, which also reads the
    // material block.
    u16 half = 0;  // particle block +2
    u32 flags = 0; // particle block +4
    u32 orientation = kStripAxisX;
    bool pattern = false; // the element binds the two-cell pattern
    // Runs after every default has been written to the particle block, so whatever it writes at
    // the same offset wins. It receives the block's handle `at`, which all the builder calls need.
    std::function<void(EflBuilder&, u32 at)> more{};
};

// Packs N into bits 0-7, the colour switch into 8-11, the subdivisions into 12-15 and n into
// 24-31. The default shape gives 4 | 0x5A << 16 | 2 << 24 = 0x025A0004. Nothing is masked, so an
// oversized field spills into its neighbour. The 0x5A in bits 16-23 is a marker that one test
// looks for again in the particle's motion word.
u32 stripWordOf(const StripShape& s) {
    return s.points | (s.colourB << 8) | (s.subdivisions << 12) | (0x5Au << 16) | (s.samples << 24);
}

// The part of a drawn vertex that most draw tests compare. The texture coordinates stay in their
// stored scale, where 4096 stands for 1.0, and are widened to s32 so that differences can't wrap.
struct Decoded {
    Vector4 at;
    u32 colour;
    s32 u, v;
};

// Builds an effect with one strip element and lets a test drive its generator directly. The usual
// order is buildStrip, then spawnStrip or stripOf, then step, gatherPoints or draw, and last the
// recorded commands through vertex, decoded and depthOf. Each buildStrip replaces gen and mWork,
// so particles and pointers taken from an earlier build must not be used after it.
class PolygonStripFixture : public billboard_test::BillboardFixture {
protected:
    // With both matrices the identity, world space is view space: a point at z = -5 is drawn at
    // depth 5, and recorded positions can be compared with the rail points unchanged.
    PolygonStripFixture() : mView(identityMatrix(), identityMatrix()) {}

    // The base set-up has to run first, because it provides the scope whose scratch memory is
    // enlarged here. The animation is created before any buildStrip, since a pattern element
    // refers to it by name.
    void SetUp() override {
        BillboardFixture::SetUp();
        // Room in every view's work for the largest strip a test lays out.
        (*mScope)->allocScratch(1u << 20);
        effect_fixtures::EanImage anim = effect_fixtures::eanFile(1, 2, 0, 0, 16, 8);
        // Makes room for the second cell, whose rectangle the loop below writes: its va, for
        // instance, lands at body + 32 + 24 + 8 + 4 = body + 68. The floats are stored as their
        // bit patterns, so the cells come back exactly.
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
        // Cell c of pattern 0 sits at body +32 + 24 c; its rectangle at +8.
        for (u32 c = 0; c < 2; ++c)
            for (u32 k = 0; k < 4; ++k)
                anim.putU32(effect_fixtures::EanImage::kBodyStart + 32 + 24 * c + 8 + 4 * k,
                            std::bit_cast<u32>(kStripCellRect[c][k]));
        mStripAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kStripAnimName, anim.bytes);
        ASSERT_TRUE(mStripAnim);
    }
    // The effect is released before the animation it may be bound to, and both before the base
    // takes down the scope. After this gen points at a destroyed generator.
    void TearDown() override {
        mEffect.reset();
        mStripAnim.reset();
        BillboardFixture::TearDown();
    }

    // `owner`: the effect to set up (a plain effect unit when null).
    void buildStrip(const StripShape& s, std::unique_ptr<uEffect> owner = nullptr) {
        // Cleared first so that a refused build leaves null here and not the generator of the
        // previous case. The test for zero points relies on that.
        gen = nullptr;
        build(
            {kStripKind, 0, 8,
             [s](EflBuilder& b, u32 at) {
                 b.u16At(at, 2, s.half).u8At(at, Block::kBlendCode, kStripBlendCode);
                 b.u32At(at, Block::kFlags, s.flags).u32At(at, Block::kVertexWord, kStripVertexWord);
                 // Scalar B, the size, 1.
                 b.f32At(at, 40, 1.0f);
                 // Both words of each colour get the same value, so the birth colour is exactly
                 // 0xFF102030 for A and 0x80C0B0A0 for B, with nothing left to chance.
                 b.u32At(at, Block::kColorA0, 0xFF102030u).u32At(at, Block::kColorA1, 0xFF102030u);
                 b.u32At(at, Block::kColorB0, 0x80C0B0A0u).u32At(at, Block::kColorB1, 0x80C0B0A0u);
                 b.u32At(at, Block::kStripWord, stripWordOf(s));
                 b.u32At(at, Block::kOrientationWord, s.orientation);
                 b.f32At(at, Block::kPivot, s.pivot);
                 b.u16At(at, Block::kFreezeBase, s.freezeBase).u16At(at, Block::kFreezeRange, s.freezeRange);
                 // Only the base words are written. The random range of each sits 4 bytes after
                 // its base, and a test that wants one sets it through `more`.
                 b.f32At(at, Block::kWidthBase, s.width).f32At(at, Block::kWidthSpeedBase, s.widthSpeed);
                 b.name(at, effect_fixtures::EflLayout::kParticleAnim, s.pattern ? kStripAnimName : "");
                 // Calling an empty std::function throws, hence the test. Being last in the
                 // block's set-up is what lets a test override any default above.
                 if (s.more)
                     s.more(b, at);
             }},
            std::move(owner));
        // A refused element is a legitimate outcome for some tests, so this returns without a
        // failure, leaving gen null. Callers that need the generator must therefore assert on it
        // themselves.
        if (!mEffect->generatorsBuilt())
            return;
        gen = generator<cParticleGeneratorPolygonStrip>();
        ASSERT_NE(gen, nullptr);
        // The world frame the generator's transform gives under an unturned, unscaled joint.
        gen->mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
        gen->mScaledAxisY = {0.0f, 1.0f, 0.0f, 0.0f};
        gen->mScaledAxisZ = {0.0f, 0.0f, 1.0f, 0.0f};
        // Sized to exactly what the generator asked for. The byte count is a multiple of 16, so
        // dividing by the size of a Vector4 loses nothing: 480 bytes become 30 vectors. It is
        // zeroed on each build, and draw and gatherPoints share it.
        mWork.assign(mEffect->mWorkSize / 16, Vector4{});
    }
    void* work() { return mWork.data(); }

    // Gives null when the generator declines to make the particle, which one test provokes on
    // purpose, so the result must be checked before use.
    PolygonStripParticle* spawnStrip() { return spawn<PolygonStripParticle>(*gen); }
    // A particle whose rails the test lays: rail A's points `a`, rail B's `b` (as many stored), both
    // colour halves fixed.
    PolygonStripParticle* stripOf(const std::vector<Vector4>& a, const std::vector<Vector4>& b, u32 colourA,
                                  u32 colourB) {
        // Uses EXPECT and a null return because gtest's ASSERT macros can't be used in a function
        // that returns a value. Callers assert on the pointer.
        PolygonStripParticle* p = spawnStrip();
        EXPECT_NE(p, nullptr);
        if (p == nullptr)
            return nullptr;
        // Both halves get the same colours and scalar, so the result of a draw doesn't depend on
        // which half is current or on the fraction between the two steps.
        for (u32 h = 0; h < 2; ++h) {
            p->mColor[h][0] = colourA;
            p->mColor[h][1] = colourB;
            p->mScalarA8[h] = kStripScalar;
        }
        p->mDrawKey[0] = kStripKey0;
        p->mDrawKey[1] = kStripKey1;
        p->mTexIndex = 9;
        // The rails have room for the N points of the built shape, with rail B directly behind
        // rail A. `a` must hold no more than N points, or it runs into rail B, and `b` at least as
        // many as `a`. With fewer than N the strip counts as still growing, with exactly N as
        // full, and that decides whether its tail glides.
        p->mValidCount = static_cast<u16>(a.size());
        for (u32 i = 0; i < a.size(); ++i) {
            p->railA(gen->mRecordSize)[i] = a[i];
            p->railB(gen->mRecordSize)[i] = b[i];
        }
        return p;
    }
    // One step of the particle as the generator's update runs it, the particle moved to `at`.
    bool step(PolygonStripParticle& p, const Vector4& at) {
        // The flip comes first because it changes which half is current. Writing the position
        // before it would put the new place in the half that is about to become the previous one.
        // False from here means the particle has ended, and it should not be stepped again.
        p.flipBuffers(gen->mFrameFlagsTemplate);
        p.mPos[p.currentHalf()] = at;
        return gen->updateParticle(p);
    }
    // Clears the recorder first, so the command count afterwards belongs to this draw alone. An
    // alpha of 256 leaves the colours as they are, and 0 takes them to nothing.
    void draw(u32 alpha = 256) {
        mRecorder.clear();
        gen->draw(mView.draw(), alpha, work());
    }
    // Copies the vertex out as bytes, so the command's storage needs no particular type or
    // alignment. Neither index is checked: c must be below the command count and v below that
    // command's vertex count.
    PolygonVertex vertex(u32 c, u32 v) const {
        PolygonVertex out{};
        std::memcpy(&out, static_cast<const u8*>(mRecorder.command(c).mpVertices) + v * sizeof out,
                    sizeof out);
        return out;
    }
    Decoded decoded(u32 c, u32 v) const {
        const PolygonVertex x = vertex(c, v);
        return {{x.x, x.y, x.z, 0.0f}, x.mColor, x.u, x.v};
    }
    // The depth is the 15-bit field in bits 12-26 of the sort key, so it can't read back as more
    // than 32767.
    u32 depthOf(u32 c) const { return (mRecorder.command(c).mSortKey >> 12) & 0x7FFFu; }

    RecordingBatch mRecorder;
    FixedView mView;
    effect_fixtures::HeldResource mStripAnim;
    std::vector<Vector4> mWork;
    // Not owned: it points into the effect held by the base fixture and dies with it. It is null
    // before a build and after a refused one.
    cParticleGeneratorPolygonStrip* gen = nullptr;
};

// Points along +x at height y and depth z, `step` apart.
std::vector<Vector4> stripRow(u32 n, f32 y, f32 z, f32 step = 1.0f) {
    // With y = 0, z = 0 and a step of 4, three points come out at x = 0, 4 and 8. The first is the
    // newest cross-section, as in a particle's rail.
    std::vector<Vector4> out;
    for (u32 i = 0; i < n; ++i)
        out.push_back({static_cast<f32>(i) * step, y, z, 0.0f});
    return out;
}

// Compares x, y and z only, since w carries nothing here. A tolerance of 0 asks for equal values.
void expectNear(const Vector4& a, const Vector4& b, f32 tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// ---- the generator ----

using PolygonStripGenerator = PolygonStripFixture;

// The half-word at offset 2 of the particle block decides the draw code at start: 0 gives kPlain
// and 1 gives kDirected. The class and its parent are the same either way.
TEST_F(PolygonStripGenerator, KindFifteenIsItsClassAndStartPicksPlainOrDirectedDraws) {
    for (const u16 half : {u16{0}, u16{1}}) {
        SCOPED_TRACE(half);
        buildStrip({.half = half});
        ASSERT_NE(gen, nullptr);
        EXPECT_STREQ(gen->getDTI()->name(), "cParticleGeneratorPolygonStrip");
        EXPECT_EQ(gen->getDTI()->parent(), &cParticleGenerator::sDTI);
        EXPECT_EQ(gen->mDrawCode, half != 0 ? PolygonStripDrawCode::kDirected : PolygonStripDrawCode::kPlain);
    }
}

// The word's three nibbles move to other places in the draw bits: axis to 20-23, Euler order to
// 16-19, mode to 24-27. For 0x253 that is axis 3, order 5 and mode 2, and since 2 isn't 6, bit 14
// of the frame flag template is set. 0x014 has mode 0 and is flagged as well, so zero doesn't mean
// unoriented here.
TEST_F(PolygonStripGenerator, StartTakesTheOrientationWordAndFlagsAnyOrientationModeButSix) {
    struct Case {
        u32 word;
        bool flagged;
    } cases[] = {{0x600, false}, {0x253, true}, {0x014, true}, {0x6F2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        buildStrip({.orientation = c.word});
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ((gen->mDrawBits >> 20) & 0xFu, c.word & 0xFu) << "axis";
        EXPECT_EQ((gen->mDrawBits >> 16) & 0xFu, (c.word >> 4) & 0xFu) << "Euler order";
        EXPECT_EQ((gen->mDrawBits >> 24) & 0xFu, (c.word >> 8) & 0xFu) << "orientation mode";
        EXPECT_EQ((gen->mFrameFlagsTemplate & 0x4000u) != 0, c.flagged);
    }
}

TEST_F(PolygonStripGenerator, ANoCrossSectionStripIsRefusedAtInitAndTheEffectIsNotBuilt) {
    buildStrip({.points = 0});
    EXPECT_EQ(gen, nullptr);
    EXPECT_FALSE(mEffect->generatorsBuilt());
    EXPECT_NE(mEffect->mEffectFlags & uBaseEffect::kErrorSetup, 0u);
    // One cross-section is enough: each record is followed by its two rail points.
    buildStrip({.points = 1});
    ASSERT_NE(gen, nullptr);
    // The record size leaves out the rails, which is why railA and railB take it as an argument to
    // find where they start. Only the stride counts them: two rails of one 16-byte point add 32.
    EXPECT_EQ(gen->mRecordSize, sizeof(PolygonStripParticle));
    EXPECT_EQ(gen->mStride, gen->mRecordSize + 32u);
}

// The size follows from the layout: two rows of n + 1 vectors, two gathered rails of N vectors and
// 8 N bytes for lengths, rounded up to 16. For n = 4 and N = 8 that is 160 + 320 = 480. A non-zero
// k adds 128 k + 512 for the staging vertices, while k = 0 adds nothing, not even the 512.
TEST_F(PolygonStripGenerator, TheWorkCoversTheRailsLengthsAndTheSubdividedDrawsStagingVertices) {
    struct Case {
        u32 n, N, k, bytes;
    } cases[] = {
        {0, 1, 0, 80},        // (40 + 47) & ~15
        {4, 8, 0, 480},       // (128 + 320 + 47) & ~15
        {4, 8, 3, 1376},      // 480 + 3 x 128 + 512
        {255, 255, 15, 20832} // 18400 + 15 x 128 + 512
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " N " << c.N << " k " << c.k);
        buildStrip({.points = c.N, .samples = c.n, .subdivisions = c.k});
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(mEffect->mWorkSize, c.bytes);
        EXPECT_EQ(cParticleGeneratorPolygonStrip::workBytes(c.n, c.N, c.k), c.bytes);
    }
}

// Rail A lies at the particle plus width times (1 - p), rail B at the particle minus width times
// p. For width 2 and pivot 0.25 that gives 1 + 1.5 = 2.5 and 1 - 0.5 = 0.5. A negative base width
// is used with its sign, which swaps the sides; only a width track is clamped at 0.
TEST_F(PolygonStripGenerator, ANewStripLiesCollapsedOnItsCrossSectionSplitByThePivot) {
    // Width 2 along +x through the particle at (1, 2, 3): rail A gets 1 - p of it, rail B p.
    struct Case {
        f32 width, pivot;
        f32 ax, bx;
    } cases[] = {
        {2.0f, 0.5f, 2.0f, 0.0f},  {2.0f, 0.25f, 2.5f, 0.5f},
        {2.0f, 0.0f, 3.0f, 1.0f},  // rail B runs through the particle
        {2.0f, 1.0f, 1.0f, -1.0f}, // rail A does
        {-2.0f, 0.5f, 0.0f, 2.0f}, // not clamped: mirrored across the particle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " pivot " << c.pivot);
        buildStrip({.points = 3, .width = c.width, .pivot = c.pivot});
        ASSERT_NE(gen, nullptr);
        PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        // Both halves are moved, because the ends are kept per half and are checked for each. The
        // spawn had already laid the strip at the birth position, so resetStrip is called again to
        // lay it at the new one.
        for (Vector4& at : p->mPos)
            at = {1.0f, 2.0f, 3.0f, 0.0f};
        gen->resetStrip(*p);
        EXPECT_EQ(p->mWidth[0], c.width);
        // All N points have a position, yet none counts as stored: the count starts with the first
        // step. The laid points still matter, since they fill the slots that are not yet valid.
        EXPECT_EQ(p->mValidCount, 0u);
        for (u32 i = 0; i < 3; ++i) {
            expectNear(p->railA(gen->mRecordSize)[i], {c.ax, 2.0f, 3.0f, 0.0f}, 1e-6f);
            expectNear(p->railB(gen->mRecordSize)[i], {c.bx, 2.0f, 3.0f, 0.0f}, 1e-6f);
        }
        for (u32 h = 0; h < 2; ++h) {
            expectNear(p->mEnds[h][0], {c.ax, 2.0f, 3.0f, 0.0f}, 1e-6f);
            expectNear(p->mEnds[h][1], {c.bx, 2.0f, 3.0f, 0.0f}, 1e-6f);
        }
    }
}

// The particle's motion word isn't a copy of the strip word. N has left its low byte and is read
// through pointCount, the marker byte stays in bits 16-23, and the colour switch moves from bits
// 8-11 up to 24-27. With the switch at 0 colour A is written to both slots, although the block
// holds a different colour B.
TEST_F(PolygonStripGenerator, TheStripWordAndColoursFollowTheColourBSwitch) {
    for (const u32 colourB : {0u, 3u}) {
        SCOPED_TRACE(colourB);
        buildStrip({.points = 5, .colourB = colourB});
        ASSERT_NE(gen, nullptr);
        const PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pointCount(), 5u);
        EXPECT_EQ((p->mMotionWord >> 16) & 0xFFu, 0x5Au) << "the kept byte";
        EXPECT_EQ((p->mMotionWord >> 24) & 0xFu, colourB);
        EXPECT_NE(p->mMotionWord & (1u << 30), 0u);
        EXPECT_EQ(p->mMotionWord & 0xFFu, 0u);
        for (u32 h = 0; h < 2; ++h) {
            EXPECT_EQ(p->mColor[h][0], 0xFF102030u);
            // Without the switch the strip has one colour.
            EXPECT_EQ(p->mColor[h][1], colourB != 0 ? 0x80C0B0A0u : 0xFF102030u);
        }
    }
}

// Follows rail A's y through five steps from a birth at 0: 1 0 0, then 2 1 0, 3 2 1, 4 3 2 and 5 4
// 3. The count grows with each step and stays at N = 3 once the rails are full, when the oldest
// point falls off the end.
TEST_F(PolygonStripGenerator, EachStepPutsTheNewCrossSectionInFrontAndDropsTheOldest) {
    buildStrip({.points = 3, .width = 2.0f});
    ASSERT_NE(gen, nullptr);
    PolygonStripParticle* p = spawnStrip();
    ASSERT_NE(p, nullptr);
    const u32 expectedCount[] = {1, 2, 3, 3, 3};
    for (u32 s = 0; s < 5; ++s) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(step(*p, {0.0f, static_cast<f32>(s + 1), 0.0f, 0.0f}));
        EXPECT_EQ(p->mValidCount, expectedCount[s]);
        // Newest first: point i is the cross-section of step s - i (or the birth's collapsed one).
        for (u32 i = 0; i < 3; ++i) {
            const f32 y = s >= i ? static_cast<f32>(s + 1 - i) : 0.0f;
            expectNear(p->railA(gen->mRecordSize)[i], {1.0f, y, 0.0f, 0.0f}, 1e-6f);
            expectNear(p->railB(gen->mRecordSize)[i], {-1.0f, y, 0.0f, 0.0f}, 1e-6f);
        }
    }
}

// With N = 1 there is no older point to move down, so the step must write its only slot in place
// and touch nothing behind it. One cross-section makes no segment, hence no command however often
// the strip is stepped.
TEST_F(PolygonStripGenerator, AOneCrossSectionStripOverwritesItsPointEachStepAndDrawsNothing) {
    buildStrip({.points = 1, .width = 2.0f});
    ASSERT_NE(gen, nullptr);
    PolygonStripParticle* p = spawnStrip();
    ASSERT_NE(p, nullptr);
    for (u32 s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const f32 y = static_cast<f32>(s) * 0.5f;
        ASSERT_TRUE(step(*p, {0.0f, y, -5.0f, 0.0f}));
        EXPECT_EQ(p->mValidCount, 1u);
        expectNear(p->railA(gen->mRecordSize)[0], {1.0f, y, -5.0f, 0.0f}, 1e-6f);
        expectNear(p->railB(gen->mRecordSize)[0], {-1.0f, y, -5.0f, 0.0f}, 1e-6f);
        draw();
        EXPECT_EQ(mRecorder.commandCount(), 0u);
    }
}

// With a delay of 3, steps 1 to 3 each store a cross-section and the third also freezes the strip,
// so three points remain valid for good. The particle goes on being stepped to new places up to
// step 12, well past N = 4, so a strip that still took points would show different rails.
TEST_F(PolygonStripGenerator, AFreezeDelayFreezesTheStripWhenItRunsOutAndNeverWhenItIsZero) {
    struct Case {
        u16 base;
        u32 frozenAfter; // steps; 0: never
    } cases[] = {{1, 1}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        buildStrip({.points = 4, .freezeBase = c.base});
        ASSERT_NE(gen, nullptr);
        PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        std::vector<Vector4> railAtFreeze;
        for (u32 s = 1; s <= 12; ++s) {
            SCOPED_TRACE(s);
            ASSERT_TRUE(step(*p, {0.0f, static_cast<f32>(s), 0.0f, 0.0f}));
            const bool frozen = c.frozenAfter != 0 && s >= c.frozenAfter;
            ASSERT_EQ(p->frozen(), frozen);
            if (!frozen)
                continue;
            const Vector4* a = p->railA(gen->mRecordSize);
            if (s == c.frozenAfter) {
                // Taken once, at the step that freezes, after its own cross-section has been
                // stored. Later steps are compared with this copy.
                railAtFreeze.assign(a, a + 4);
                // The base's passes leave the particle where it is from now on.
                const u8* block = gen->vertexBlockOf(*p);
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(reinterpret_cast<const VertexBlockHeader*>(block)->state(),
                          VertexBlockHeader::kFrozen);
                // With both halves' ends equal, interpolating between them gives the same head at
                // any frame fraction, so a frozen strip doesn't wobble between steps.
                EXPECT_EQ(p->mEnds[0][0].y, p->mEnds[1][0].y) << "the ends are committed";
            }
            // No new cross-section is taken.
            EXPECT_EQ(p->mValidCount, std::min(c.frozenAfter, 4u));
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(a[i].y, railAtFreeze[i].y) << i;
        }
    }
}

// Base 5 and range 3 allow 5 to 8, both ends included. The bounds alone would also pass for a
// generator that always returned 5, so at least one of the eight delays has to differ from the
// first.
TEST_F(PolygonStripGenerator, ARandomFreezeDelayLiesWithinItsRange) {
    buildStrip({.points = 2, .freezeBase = 5, .freezeRange = 3});
    ASSERT_NE(gen, nullptr);
    bool spread = false;
    u32 first = 0;
    for (u32 i = 0; i < 8; ++i) {
        PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->mFreezeDelay, 5u);
        EXPECT_LE(p->mFreezeDelay, 8u);
        if (i == 0)
            first = p->mFreezeDelay;
        spread |= p->mFreezeDelay != first;
    }
    EXPECT_TRUE(spread) << "the delays are drawn";
}

TEST_F(PolygonStripGenerator, ANegativeWidthTrackGivesWidthZeroAndTheWidthSpeedEndsTheStripAtZero) {
    // A width track whose value is -2: width 0 every step, the particle lives, the width flagged.
    buildStrip({.more = [](EflBuilder& b, u32 at) {
        // A track with a single key at 0 holds its value for the whole life. The block refers to
        // it by its offset, so the bytes and the offset must be written together.
        effect_test::TrackBytes track(0);
        track.floatKey(0, -2.0f);
        b.bytes(at, kStripTrackAt, track.bytes()).u16At(at, Block::kWidthTrack, kStripTrackAt);
    }});
    ASSERT_NE(gen, nullptr);
    PolygonStripParticle* p = spawnStrip();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mWidth[0], 0.0f);
    EXPECT_NE(p->mParticleState & PolygonStripParticle::kWidthTrack, 0u);
    for (u32 s = 0; s < 3; ++s) {
        ASSERT_TRUE(step(*p, {}));
        EXPECT_EQ(p->mWidth[p->currentHalf()], 0.0f);
        EXPECT_NE(p->mFrameFlags & PolygonStripParticle::kWidthChanged, 0u);
    }

    // A speed of -0.25 from 1 reaches exactly 0 at the fourth step, which ends the particle.
    struct Case {
        f32 speed;
        u32 lastStep; // the step that returns false
    } cases[] = {{-0.25f, 4}, {-0.5f, 2}, {-1.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        buildStrip({.width = 1.0f, .widthSpeed = c.speed});
        ASSERT_NE(gen, nullptr);
        p = spawnStrip();
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p->mParticleState & PolygonStripParticle::kWidthSpeed, 0u);
        for (u32 s = 1; s < c.lastStep; ++s)
            ASSERT_TRUE(step(*p, {}));
        EXPECT_FALSE(step(*p, {}));
    }
}

// While the flag is set each step lays the strip anew at the current place before storing its one
// cross-section. The count therefore never gets past 1, and all four points share the newest y, so
// no trail is left behind.
TEST_F(PolygonStripGenerator, TheChainResetFlagStartsTheStripAgainEveryStep) {
    buildStrip({.points = 4});
    ASSERT_NE(gen, nullptr);
    PolygonStripParticle* p = spawnStrip();
    ASSERT_NE(p, nullptr);
    mEffect->setFlag(uBaseEffect::kModeChainReset, true);
    for (u32 s = 1; s <= 3; ++s) {
        ASSERT_TRUE(step(*p, {0.0f, static_cast<f32>(s), 0.0f, 0.0f}));
        EXPECT_EQ(p->mValidCount, 1u);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(p->railA(gen->mRecordSize)[i].y, static_cast<f32>(s)) << i;
    }
    mEffect->setFlag(uBaseEffect::kModeChainReset, false);
}

TEST_F(PolygonStripGenerator, TheOriginShiftMovesPositionsEndsAndEveryRailPoint) {
    buildStrip({.points = 5});
    ASSERT_NE(gen, nullptr);
    // Two strips with different counts, 3 and 4 of 5 points. The slots beyond the count have to
    // move as well, which is why all ten rail points are compared: a point left behind would stay
    // in the old coordinates.
    PolygonStripParticle* p[2] = {spawnStrip(), spawnStrip()};
    ASSERT_NE(p[0], nullptr);
    ASSERT_NE(p[1], nullptr);
    for (u32 k = 0; k < 2; ++k)
        for (u32 s = 0; s < 3 + k; ++s)
            ASSERT_TRUE(step(*p[k], {static_cast<f32>(k), static_cast<f32>(s), 0.0f, 0.0f}));
    // Holds both rails in one array of ten, which works because rail B follows rail A directly.
    // The ten is twice the `points = 5` given above and must change with it.
    struct Copy {
        Vector4 pos[2], ends[2][2], rails[10];
    } before[2];
    for (u32 k = 0; k < 2; ++k) {
        std::memcpy(before[k].pos, p[k]->mPos, sizeof before[k].pos);
        std::memcpy(before[k].ends, p[k]->mEnds, sizeof before[k].ends);
        std::memcpy(before[k].rails, p[k]->railA(gen->mRecordSize), sizeof before[k].rails);
    }
    const Vector3 offset{10.0f, -20.0f, 0.5f, 0.0f};
    gen->shiftOrigin(offset);
    // Compares exactly, because the expected value is the same single float addition that the
    // shift performs.
    const auto moved = [&offset](const Vector4& was, const Vector4& now) {
        EXPECT_EQ(now.x, was.x + offset.x);
        EXPECT_EQ(now.y, was.y + offset.y);
        EXPECT_EQ(now.z, was.z + offset.z);
    };
    for (u32 k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        for (u32 h = 0; h < 2; ++h) {
            moved(before[k].pos[h], p[k]->mPos[h]);
            moved(before[k].ends[h][0], p[k]->mEnds[h][0]);
            moved(before[k].ends[h][1], p[k]->mEnds[h][1]);
        }
        for (u32 i = 0; i < 10; ++i)
            moved(before[k].rails[i], p[k]->railA(gen->mRecordSize)[i]);
    }
}

TEST_F(PolygonStripGenerator,
       TheHeadLiesBetweenTheEndsAtTheFrameFractionAndDragsItsNewPointsWhenSteppedOften) {
    // The head is the previous end plus the fraction of the way to the current one: a quarter from
    // (0, 0, 0) to (4, 0, 8) is (1, 0, 2). With three steps in the frame, the two points stored
    // after the head belong to the same frame and shift by the same amount, but only if the effect
    // runs faster than one step a frame and either post-updates are asked for or the joint moved.
    struct Case {
        const char* what;
        f32 rate;
        bool everyFrame; // post-updates asked for every frame
        bool jointMoved;
        u16 steps;
        u32 dragged; // points after the head carried with it
    } cases[] = {
        {"one step a frame", 1.0f, true, false, 1, 0},
        {"several steps, nothing asks for the drag", 3.0f, false, false, 3, 0},
        {"several steps, post-updates asked for", 3.0f, true, false, 3, 2},
        {"several steps, the joint moved", 3.0f, false, true, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildStrip({.points = 5});
        ASSERT_NE(gen, nullptr);
        PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        Vector4* a = p->railA(gen->mRecordSize);
        // The points lie apart in y only. A dragged point thus shows up by its x and z, while an
        // unchanged y proves that it was shifted and not replaced by the head.
        for (u32 i = 0; i < 5; ++i)
            a[i] = {0.0f, static_cast<f32>(i), 0.0f, 0.0f};
        p->mEnds[p->previousHalf()][0] = {0.0f, 0.0f, 0.0f, 0.0f};
        p->mEnds[p->currentHalf()][0] = {4.0f, 0.0f, 8.0f, 0.0f};
        gen->mTimeFraction = 0.25f;
        mEffect->mDeltaTimeRate = c.rate;
        mEffect->mStepCount = c.steps;
        if (c.everyFrame)
            gen->mKindBits |= ParticleKindBits::kPostUpdateEveryFrame;
        ASSERT_NE(gen->mpJointSlot, nullptr);
        if (c.jointMoved)
            gen->mpJointSlot->mFlagsB |= EffectJointSlot::kMoved;
        gen->animate();
        expectNear(a[0], {1.0f, 0.0f, 2.0f, 0.0f}, 1e-6f);
        for (u32 i = 1; i < 5; ++i) {
            const bool carried = i <= c.dragged;
            expectNear(a[i], {carried ? 1.0f : 0.0f, static_cast<f32>(i), carried ? 2.0f : 0.0f, 0.0f},
                       1e-6f);
        }
    }
    mEffect->mDeltaTimeRate = 1.0f;
}

// An owner whose hook rewrites the two colours and the 8.8 value it is handed, counting its calls.
class StripHookEffect : public uEffect {
public:
    // The call is counted before anything is written, so values start from 1: the first call
    // leaves 0x22000010, 0x22000011 and 0x401, the third 0x22000030 and so on. A colour thus tells
    // which call wrote it. The scalar is written as a whole u32, so the caller must hand over four
    // bytes.
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        ++calls;
        counts.push_back(count);
        for (u32 i = 0; i < count; ++i)
            colours[i] = 0x22000000u + calls * 0x10u + i;
        *static_cast<u32*>(scalar) = 0x400u + calls;
    }
    u32 calls = 0;
    std::vector<u32> counts;
};

// Only the low four bits matter: 0xFFF0 sets the twelve above them and calls nothing, while 1 and
// 8 each do. The two calls are one at birth and one in the update, so the current colour A is the
// second call's, 0x22000000 + 2 x 0x10.
TEST_F(PolygonStripGenerator, TheOwnersHookIsCalledOnlyWhenTheModeWordsLowBitsAskForIt) {
    struct Case {
        u32 modeWord;
        bool called;
    } cases[] = {{0, false}, {0xFFF0u, false}, {1, true}, {0x8u, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.modeWord);
        std::unique_ptr<uEffect> owner = std::make_unique<StripHookEffect>();
        // The typed pointer is taken before ownership moves into buildStrip. It stays usable as
        // long as that effect lives, that is until the next build or the tear-down.
        auto* hook = static_cast<StripHookEffect*>(owner.get());
        const u32 word = c.modeWord;
        buildStrip({.more = [word](EflBuilder& b, u32 at) { b.u32At(at, Block::kModeWord, word); }},
                   std::move(owner));
        ASSERT_NE(gen, nullptr);
        PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        // Uses the generator's own walk over its live particles and not step, so that the hook's
        // place in the normal update is covered.
        ASSERT_TRUE(gen->updateParticles());
        EXPECT_EQ(hook->calls, c.called ? 2u : 0u);
        EXPECT_EQ(p->mColor[p->currentHalf()][0], c.called ? 0x22000020u : 0xFF102030u);
    }
}

TEST_F(PolygonStripGenerator, TheOwnersHookRewritesBothColoursAndTheScalarAtBirthAndEveryStep) {
    std::unique_ptr<uEffect> owner = std::make_unique<StripHookEffect>();
    auto* hook = static_cast<StripHookEffect*>(owner.get());
    buildStrip({.colourB = 1, .more = [](EflBuilder& b, u32 at) { b.u32At(at, Block::kModeWord, 1); }},
               std::move(owner));
    ASSERT_NE(gen, nullptr);
    PolygonStripParticle* p = spawnStrip();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(hook->calls, 1u);
    // Both halves keep what the hook left.
    for (u32 h = 0; h < 2; ++h) {
        EXPECT_EQ(p->mColor[h][0], 0x22000010u);
        EXPECT_EQ(p->mColor[h][1], 0x22000011u);
        EXPECT_EQ(p->mScalarA8[h], 0x401u);
    }
    ASSERT_NE(spawnStrip(), nullptr);
    // Calls 1 and 2 were the two births, so the update makes calls 3 and 4. The first particle is
    // updated first and gets the third call's colour, 0x22000030.
    ASSERT_TRUE(gen->updateParticles());
    // Once a live particle a step, handed two colours each time.
    EXPECT_EQ(hook->calls, 4u);
    EXPECT_EQ(hook->counts, (std::vector<u32>{2, 2, 2, 2}));
    EXPECT_EQ(gen->mLiveCount, 2u);
    EXPECT_EQ(p->mColor[p->currentHalf()][0], 0x22000030u);
}

// The second word of each pair is a range added to the base: widths fall in 1 to 1 + 2 = 3, speeds
// in 0.5 to 0.5 + 0.25 = 0.75. As with the freeze delay, the comparison with the first particle
// rules out a constant that happens to lie in range.
TEST_F(PolygonStripGenerator, ARandomWidthAndWidthSpeedLieWithinTheirRanges) {
    buildStrip({.width = 1.0f, .widthSpeed = 0.5f, .more = [](EflBuilder& b, u32 at) {
                    b.f32At(at, Block::kWidthBase + 4, 2.0f).f32At(at, Block::kWidthSpeedBase + 4, 0.25f);
                }});
    ASSERT_NE(gen, nullptr);
    bool widthSpread = false, speedSpread = false;
    f32 firstWidth = 0.0f, firstSpeed = 0.0f;
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->mWidth[0], 1.0f);
        EXPECT_LE(p->mWidth[0], 3.0f);
        EXPECT_GE(p->mWidthSpeed, 0.5f);
        EXPECT_LE(p->mWidthSpeed, 0.75f);
        if (i == 0) {
            firstWidth = p->mWidth[0];
            firstSpeed = p->mWidthSpeed;
        }
        widthSpread |= p->mWidth[0] != firstWidth;
        speedSpread |= p->mWidthSpeed != firstSpeed;
    }
    EXPECT_TRUE(widthSpread) << "the widths are drawn";
    EXPECT_TRUE(speedSpread) << "the speeds are drawn";
}

// The vector `v` turned by the shortest rotation carrying +y onto the unit vector `u` (Rodrigues).
Vector4 turnedFromY(const Vector4& v, const double u[3]) {
    // The cross product of +y and u is (u2, 0, -u0). Its length is the sine of the angle and u1
    // the cosine, so no trigonometric call is needed. The division by s below needs u not parallel
    // to y, where s would be 0.
    const double k0 = u[2], k1 = 0.0, k2 = -u[0]; // y x u
    const double s = std::sqrt(k0 * k0 + k2 * k2);
    const double c = u[1];
    const double k[3] = {k0 / s, k1 / s, k2 / s};
    const double x[3] = {v.x, v.y, v.z};
    const double kx[3] = {k[1] * x[2] - k[2] * x[1], k[2] * x[0] - k[0] * x[2], k[0] * x[1] - k[1] * x[0]};
    const double kd = k[0] * x[0] + k[1] * x[1] + k[2] * x[2];
    double out[3];
    // The three terms of Rodrigues' formula. They are worked out in double, so the rounding of the
    // reference stays far below the 1e-5 that the caller allows.
    for (u32 i = 0; i < 3; ++i)
        out[i] = x[i] * c + kx[i] * s + k[i] * kd * (1.0 - c);
    return {static_cast<f32>(out[0]), static_cast<f32>(out[1]), static_cast<f32>(out[2]), 0.0f};
}

TEST_F(PolygonStripGenerator, TheWidthRunsAlongItsAxisTurnedSoThatTheFacingAxisMeetsTheUnitDirection) {
    // Facing +y (mode 2) along a direction of motion of length 7: the band turns with the unit
    // direction, its width axis taken through every row of the particle's matrix.
    const double u[3] = {2.0 / 7.0, 3.0 / 7.0, 6.0 / 7.0};
    // Axis code 2 stands for +y, 4 for +z and 1 for -x. For code 2 the turned axis is u itself, so
    // rail A's end at 1.5 along it is about (1.43, 2.64, 4.29).
    struct Case {
        u32 axisCode;
        Vector4 axis;
    } cases[] = {{2, {0, 1, 0, 0}}, {4, {0, 0, 1, 0}}, {1, {-1, 0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axisCode);
        buildStrip({.width = 2.0f, .pivot = 0.25f, .orientation = (2u << 8) | c.axisCode});
        ASSERT_NE(gen, nullptr);
        gen->mAxisScale = {1.0f, 1.0f, 1.0f, 0.0f};
        PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        auto* header = reinterpret_cast<VertexBlockHeader*>(gen->vertexBlockOf(*p));
        ASSERT_NE(header, nullptr);
        // Given with its length of 7 on purpose: the expected ends use the unit vector, so a
        // matrix built without normalizing would put them seven times too far out. The flags below
        // tell the generator that a direction is present and already in world space.
        header->mDirection = {2.0f, 3.0f, 6.0f, 0.0f};
        p->mFrameFlags |= ParticleOrientFlags::kHasDirection | ParticleOrientFlags::kWorldDirection;
        const Vector4 w = turnedFromY(c.axis, u);
        for (u32 h = 0; h < 2; ++h) {
            SCOPED_TRACE(h);
            // calcEnds works on the half it is given, so that half's position has to be in place
            // before the call.
            p->mPos[h] = {1.0f, 2.0f, 3.0f, 0.0f};
            gen->calcEnds(*p, h);
            // Rail A 1.5 along the axis, rail B 0.5 back.
            expectNear(p->mEnds[h][0], {1.0f + 1.5f * w.x, 2.0f + 1.5f * w.y, 3.0f + 1.5f * w.z, 0.0f},
                       1e-5f);
            expectNear(p->mEnds[h][1], {1.0f - 0.5f * w.x, 2.0f - 0.5f * w.y, 3.0f - 0.5f * w.z, 0.0f},
                       1e-5f);
        }
    }
}

// Two strips share the generator and only the second is marked frozen. Both start with ends of 99,
// a value no placement here gives, so an end that postUpdate skipped can be told from one that it
// wrote. Width 2 and pivot 0.5 put the written ends 1 to either side of the particle.
TEST_F(PolygonStripGenerator, ThePostUpdateSetsBothHalvesEndsOfEveryStripThatIsNotFrozen) {
    buildStrip({.points = 3, .width = 2.0f});
    ASSERT_NE(gen, nullptr);
    // The slot of an unturned, unscaled effect at the origin, which the transform takes again.
    ASSERT_NE(gen->mpJointSlot, nullptr);
    gen->mpJointSlot->mPrimaryMatrix = identityMatrix();
    gen->mpJointSlot->mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    gen->mpJointSlot->mUniformScale = 1.0f;
    gen->mRandomScale = 1.0f;
    mEffect->mParticleScale = 1.0f;
    mEffect->mParticle3DScale = {1.0f, 1.0f, 1.0f, 0.0f};
    PolygonStripParticle* strip[2] = {spawnStrip(), spawnStrip()};
    ASSERT_NE(strip[0], nullptr);
    ASSERT_NE(strip[1], nullptr);
    strip[1]->mParticleState |= PolygonStripParticle::kFrozen;
    const Vector4 kUnset{99.0f, 99.0f, 99.0f, 0.0f};
    for (PolygonStripParticle* p : strip)
        for (auto& half : p->mEnds)
            half[0] = half[1] = kUnset;
    const auto untouched = [&](const PolygonStripParticle& p) {
        for (const auto& half : p.mEnds)
            for (const Vector4& end : half)
                expectNear(end, kUnset, 0.0f);
    };
    gen->postUpdate();
    // Straight after birth too: both halves have the birth width.
    for (u32 h = 0; h < 2; ++h) {
        SCOPED_TRACE(h);
        const Vector4 at = strip[0]->mPos[h];
        expectNear(strip[0]->mEnds[h][0], {at.x + 1.0f, at.y, at.z, 0.0f}, 1e-6f);
        expectNear(strip[0]->mEnds[h][1], {at.x - 1.0f, at.y, at.z, 0.0f}, 1e-6f);
    }
    untouched(*strip[1]);
}

// A particle the base placement cannot place (asked onto a collision surface with a probe of no
// length) is not made.
TEST_F(PolygonStripGenerator, AParticleTheBasePlacementRefusesIsNotMade) {
    constexpr u32 kCollisionFlags = 122;
    constexpr u8 kOnCollision = 1u << 4;
    buildStrip({});
    ASSERT_NE(gen, nullptr);
    ASSERT_NE(spawnStrip(), nullptr) << "placed as it is";
    // The generator sees its common block through a view, so the changed flag goes into a copy and
    // the view is pointed at that. The size is checked before the byte is indexed.
    std::vector<u8> common(gen->mCommonBlock.data(), gen->mCommonBlock.data() + gen->mCommonBlock.size());
    ASSERT_GT(common.size(), kCollisionFlags);
    common[kCollisionFlags] |= kOnCollision;
    gen->mCommonBlock = EffectDataView(common.data(), static_cast<u32>(common.size()));
    EXPECT_EQ(spawnStrip(), nullptr);
    // The copy is destroyed when this test returns, but the generator lives until the tear-down.
    // Emptying the view keeps it from referring to freed bytes.
    gen->mCommonBlock = EffectDataView();
}

// What ends the strip is a bound pattern reporting its end, not the flags alone: the last case has
// the same flags as the first but no animation, and lives on. The loop takes four steps, one more
// than the two cells need to run out, and stops early because an ended particle must not be
// stepped.
TEST_F(PolygonStripGenerator, APatternThatEndsEndsTheStripWhileALoopingOneLives) {
    constexpr u32 kPatternFlags = 80;
    constexpr u32 kPatternSpeed = 88;
    struct Case {
        const char* what;
        u16 flags;
        bool bound;
        bool survives;
    } cases[] = {
        {"played once, its end reported", FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd, true,
         false},
        {"looping", FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop, true, true},
        {"played once without an animation bound", FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u16 flags = c.flags;
        buildStrip({.pattern = c.bound, .more = [flags](EflBuilder& b, u32 at) {
                        b.u16At(at, kPatternFlags, flags).f32At(at, kPatternSpeed, 1.0f);
                    }});
        ASSERT_NE(gen, nullptr);
        PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ((p->mParticleState & kParticleStatePatternBound) != 0, c.bound);
        // Two cells: the third step runs past the last one.
        bool alive = true;
        for (u32 s = 0; s < 4 && alive; ++s) {
            alive = step(*p, {});
            if (alive) {
                // The frame stored for drawing must be the position the pattern has just moved to,
                // in the half that is now current.
                EXPECT_EQ(p->mFrame[p->currentHalf()], p->mPattern.mPosition);
            }
        }
        EXPECT_EQ(alive, c.survives);
    }
}

TEST_F(PolygonStripGenerator, EachStepTakesTheColoursRawOrRescaledByTheLifeAndWithOneColourBIsA) {
    constexpr u32 kEarlyA = 0xFF0000FFu, kLateA = 0xFF00FF00u;
    constexpr u32 kEarlyB = 0x80102030u, kLateB = 0x40302010u;
    constexpr u32 kPairA = 0xFF102030u, kPairB = 0x80C0B0A0u;
    constexpr u32 kTrackB = kStripTrackAt + 0x20;
    constexpr f32 kLife = 0.5f;
    // Models a life of 0.5 as 128 out of 256 on the alpha alone. 0xFF becomes 255 x 128 >> 8 = 127
    // = 0x7F and 0x80 becomes 0x40, while the three colour bytes pass unchanged.
    const auto halfAlpha = [](u32 c) { return (c & 0x00FFFFFFu) | ((c >> 24) * 128 >> 8) << 24; };
    for (const bool tracks : {true, false}) {
        for (const u32 colourB : {0u, 1u}) {
            for (const bool rescale : {false, true}) {
                SCOPED_TRACE(testing::Message() << (tracks ? "tracks" : "pairs") << ", colour B " << colourB
                                                << (rescale ? ", rescaled" : ", raw"));
                buildStrip({.colourB = colourB, .more = [tracks](EflBuilder& b, u32 at) {
                                if (!tracks)
                                    return;
                                effect_test::TrackBytes a(effect_test::trackFlags(3));
                                // Each key holds the same colour twice, so no random pick comes
                                // in. Keys sit at ages 0 and 10 and the value jumps: age 5 still
                                // gives the early colour, and age 20, past the last key, keeps the
                                // late one.
                                a.colorKey(0, kEarlyA, kEarlyA).colorKey(10, kLateA, kLateA);
                                effect_test::TrackBytes bTrack(effect_test::trackFlags(3));
                                bTrack.colorKey(0, kEarlyB, kEarlyB).colorKey(10, kLateB, kLateB);
                                b.bytes(at, kStripTrackAt, a.bytes()).bytes(at, kTrackB, bTrack.bytes());
                                b.u16At(at, Block::kColorATrack, kStripTrackAt)
                                    .u16At(at, Block::kColorBTrack, kTrackB);
                            }});
                ASSERT_NE(gen, nullptr);
                // Set before the spawn and each step, since step hands the template to the
                // particle at its flip. The sort mode below is set in the raw cases too, which
                // shows that the life scales nothing unless this flag is present.
                if (rescale)
                    gen->mFrameFlagsTemplate |= PolygonStripParticle::kRescaleColor;
                // Sort mode 1: the life scales the alpha.
                gen->mKindBits |= 1u << ParticleKindBits::kSortModeShift;
                PolygonStripParticle* p = spawnStrip();
                ASSERT_NE(p, nullptr);
                // A colour B track in the block isn't enough: with the switch off the particle
                // doesn't follow it and B repeats A, rescaled or not.
                EXPECT_EQ((p->mParticleState & LineTypeParticle::kColorBTrack) != 0, tracks && colourB != 0);
                u8* life = gen->lifeRecordOf(*p);
                ASSERT_NE(life, nullptr);
                std::memcpy(life, &kLife, sizeof kLife);
                for (const u32 age : {0u, 5u, 10u, 20u}) {
                    SCOPED_TRACE(age);
                    // The age is set directly, so a single particle can be looked at before, on
                    // and after the second key without playing the steps between.
                    p->mAge = age;
                    ASSERT_TRUE(step(*p, {}));
                    u32 a = !tracks ? kPairA : age < 10 ? kEarlyA : kLateA;
                    u32 b = !tracks ? kPairB : age < 10 ? kEarlyB : kLateB;
                    if (rescale) {
                        a = halfAlpha(a);
                        b = halfAlpha(b);
                    }
                    if (colourB == 0)
                        b = a;
                    const u32* cur = p->mColor[p->currentHalf()];
                    EXPECT_EQ(cur[0], a);
                    EXPECT_EQ(cur[1], b);
                }
            }
        }
    }
}

// The size goes from 1 to 0.5, to 0 and to -0.5. Only the negative one ends the strip, unlike the
// width speed, where reaching 0 is enough.
TEST_F(PolygonStripGenerator, ASizeStepBelowZeroEndsTheStrip) {
    struct Case {
        f32 step;
        bool survives;
    } cases[] = {{-0.5f, true}, {-1.0f, true}, {-1.5f, false}}; // from 1: 0 is not below it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        buildStrip({});
        ASSERT_NE(gen, nullptr);
        PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        p->mScalarB[0] = p->mScalarB[1] = 1.0f;
        p->mScalarBStep = c.step;
        // Without this state bit the step value is not applied, since the block asked for no size
        // change at birth.
        p->mParticleState |= cParticleGenerator::kStateScalarBIntegrates;
        EXPECT_EQ(step(*p, {}), c.survives);
    }
}

// ---- gathering ----

using PolygonStripGather = PolygonStripFixture;

// A full strip loses its oldest point at the next step, and the glide hides that jump: at fraction
// 0.25 the tail at x = 3 moves a quarter of the way to its neighbour at 2, giving 2.75. A frozen
// strip loses no point, and a growing one has nothing to drop yet, so both keep the tail as
// stored.
TEST_F(PolygonStripGather, AFullStripsTailGlidesTowardItsPredecessorUnlessFrozen) {
    struct Case {
        const char* what;
        u32 stored;
        bool frozen;
        f32 lastX; // rail A's last gathered point; its predecessor is at x = stored - 2
    } cases[] = {
        {"full: glides by the fraction", 4, false, 2.75f},
        {"full and frozen: held", 4, true, 3.0f},
        {"not full: as stored", 3, false, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildStrip({.points = 4, .samples = 2});
        ASSERT_NE(gen, nullptr);
        PolygonStripParticle* p = stripOf(stripRow(c.stored, 1.0f, -5.0f), stripRow(c.stored, -1.0f, -5.0f),
                                          0xFFFFFFFFu, 0xFFFFFFFFu);
        ASSERT_NE(p, nullptr);
        if (c.frozen)
            p->mParticleState |= PolygonStripParticle::kFrozen;
        gen->mTimeFraction = 0.25f;
        StripDrawParams params{};
        params.mSamples = 2;
        params.mStagingOffset = cParticleGeneratorPolygonStrip::stagingOffset(2, 4);
        ASSERT_EQ(gen->gatherPoints(*p, work(), params), c.stored);
        // The gathered rail A starts after two rows of n + 1 vectors, here 2 x 3 = 6. Rail B
        // starts N = 4 vectors after it whatever the stored count, which is why it is read at 4 +
        // stored - 1.
        const Vector4* gathered = mWork.data() + 2 * 3;
        for (u32 i = 0; i + 1 < c.stored; ++i)
            EXPECT_EQ(gathered[i].x, static_cast<f32>(i));
        EXPECT_EQ(gathered[c.stored - 1].x, c.lastX);
        EXPECT_EQ(gathered[4 + c.stored - 1].x, c.lastX) << "rail B alike";
    }
}

// The limit is about 0.63 here. In the first case 0.5 and 2.2 are that close to the last kept
// points 0 and 2, so they go. In the second, rail B moves by about 2.06, and one rail being far
// enough keeps the pair, so the rails always stay equally long. A strip that collapses completely
// keeps its head.
TEST_F(PolygonStripGather, SteppedMoreThanOnceAFramePointsCloseOnBothRailsAreDropped) {
    // World scale 2: points within sqrt(0.4) of the last kept one on both rails go.
    struct Case {
        const char* what;
        std::vector<Vector4> a, b;
        std::vector<f32> keptAx;
    } cases[] = {
        {"close on both rails",
         {{0, 0, 0, 0}, {0.5f, 0, 0, 0}, {2, 0, 0, 0}, {2.2f, 0, 0, 0}, {4, 0, 0, 0}},
         {{0, 1, 0, 0}, {0.5f, 1, 0, 0}, {2, 1, 0, 0}, {2.2f, 1, 0, 0}, {4, 1, 0, 0}},
         {0, 2, 4}},
        {"close on rail A only: kept",
         {{0, 0, 0, 0}, {0.5f, 0, 0, 0}, {2, 0, 0, 0}},
         {{0, 1, 0, 0}, {0.5f, 3, 0, 0}, {2, 1, 0, 0}},
         {0, 0.5f, 2}},
        {"all in one place: the head alone", {{1, 1, 1, 0}, {1, 1, 1, 0}}, {{1, 1, 1, 0}, {1, 1, 1, 0}}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildStrip({.points = 8, .samples = 1});
        ASSERT_NE(gen, nullptr);
        PolygonStripParticle* p = stripOf(c.a, c.b, 0xFFFFFFFFu, 0xFFFFFFFFu);
        ASSERT_NE(p, nullptr);
        gen->mWorldScale = 2.0f;
        // At a rate above 1 the tail of a growing strip glides too. A fraction of 0 keeps it in
        // place, so only the thinning shows.
        gen->mTimeFraction = 0.0f;
        mEffect->mDeltaTimeRate = 2.0f;
        StripDrawParams params{};
        params.mSamples = 1;
        params.mStagingOffset = cParticleGeneratorPolygonStrip::stagingOffset(1, 8);
        ASSERT_EQ(gen->gatherPoints(*p, work(), params), c.keptAx.size());
        const Vector4* gathered = mWork.data() + 2 * 2;
        for (u32 i = 0; i < c.keptAx.size(); ++i)
            EXPECT_EQ(gathered[i].x, c.keptAx[i]) << i;
        mEffect->mDeltaTimeRate = 1.0f;
    }
}

// Three of eight points would keep their tail at one step a frame. At a rate of 1.5 it moves: from
// x = 8 half of the way to 4 gives 6. The points are 4 apart so that none is thinned out and the
// count stays 3.
TEST_F(PolygonStripGather, SteppedMoreThanOnceAFrameTheTailOfAGrowingStripGlidesInstead) {
    buildStrip({.points = 8, .samples = 1});
    ASSERT_NE(gen, nullptr);
    PolygonStripParticle* p =
        stripOf(stripRow(3, 0.0f, 0.0f, 4.0f), stripRow(3, 1.0f, 0.0f, 4.0f), 0xFFFFFFFFu, 0xFFFFFFFFu);
    ASSERT_NE(p, nullptr);
    gen->mTimeFraction = 0.5f;
    mEffect->mDeltaTimeRate = 1.5f;
    StripDrawParams params{};
    params.mSamples = 1;
    params.mStagingOffset = cParticleGeneratorPolygonStrip::stagingOffset(1, 8);
    ASSERT_EQ(gen->gatherPoints(*p, work(), params), 3u);
    EXPECT_EQ(mWork[4 + 2].x, 6.0f);
    mEffect->mDeltaTimeRate = 1.0f;
}

// ---- the draws ----

using PolygonStripDraw = PolygonStripFixture;

// Two cross-sections are drawn as the one quad between them, without resampling: n = 3 changes
// nothing. Vertices come in pairs along the band, so bit 0 of the index picks the newest or the
// older cross-section and bit 1 picks rail A or B. The other draw tests read vertices by that
// rule.
TEST_F(PolygonStripDraw, TwoCrossSectionsDrawOneQuadColourAAtTheNewestAndBAtTheOlder) {
    buildStrip({.points = 4, .samples = 3});
    ASSERT_NE(gen, nullptr);
    ASSERT_NE(
        stripOf({{0, 1, -5, 0}, {2, 1, -5, 0}}, {{0, -1, -5, 0}, {2, -1, -5, 0}}, 0xFF0000FFu, 0x80FF0000u),
        nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    const PrimRecord& command = mRecorder.command(0);
    EXPECT_EQ(command.mVertexCount, 4u);
    EXPECT_EQ(command.mIndexCount, 6u);
    EXPECT_EQ(command.mReserved, kPrimPolygonVertices);
    // Word 0: bits 0-1 set, 2-4 clear, the blend code kept, 16-25 the batch's texture handle.
    EXPECT_NE(mRecorder.list.textureHandle(), 0u);
    // The key's low five bits go in as 0x1F and must come out as 3, and its texture field goes in
    // as all ones, so a command that merely combined the values with OR would fail. Bits 26 and 27
    // of the key have to survive.
    EXPECT_EQ(command.mFlags,
              (kStripKey0 & ~(0x1Cu | 0x3FFu << 16)) | (mRecorder.list.textureHandle() & 0x3FFu) << 16 | 3u);
    EXPECT_EQ((command.mFlags >> 5) & 0x7FFu, kStripBlendCode);
    EXPECT_EQ(command.mState, kStripKey1);
    // Rail A newest, rail A older, rail B newest, rail B older; the corners' texture untransformed.
    const Vector4 at[4] = {{0, 1, -5, 0}, {2, 1, -5, 0}, {0, -1, -5, 0}, {2, -1, -5, 0}};
    const u32 colour[4] = {0xFF0000FFu, 0x80FF0000u, 0xFF0000FFu, 0x80FF0000u};
    const s32 uv[4][2] = {{0, 0}, {4096, 0}, {0, 4096}, {4096, 4096}};
    for (u32 v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const PolygonVertex x = vertex(0, v);
        EXPECT_EQ(x.x, at[v].x);
        EXPECT_EQ(x.y, at[v].y);
        EXPECT_EQ(x.z, at[v].z);
        EXPECT_EQ(x.mColor, colour[v]);
        EXPECT_EQ(x.u, uv[v][0]);
        EXPECT_EQ(x.v, uv[v][1]);
        EXPECT_EQ(static_cast<u16>(x.mVertexWord), kStripVertexWord & 0xFFFFu);
        EXPECT_EQ(x.mScalar, static_cast<s16>(kStripScalar - 32768));
        EXPECT_EQ(x.mTextureIndex, 9u);
        // Unlit: no normal, tangent or staging byte.
        EXPECT_EQ(x.mNormal[0] | x.mNormal[1] | x.mNormal[2] | x.mFlipCode, 0u);
    }
}

// Two cross-sections take a shorter path that needs neither samples nor lengths, so they draw
// their quad even with n = 0 or both in one place. From three on, a total length of 0 or n = 0
// leaves nothing. More than 3 subdivisions draw nothing on either path. With k = 3, three
// cross-sections are raised to four: 3 segments of 2 samples give the 6 commands.
TEST_F(PolygonStripDraw, WhatDrawsNothing) {
    struct Case {
        const char* what;
        u32 samples, subdivisions;
        std::vector<Vector4> a, b;
        u32 colourA;
        u32 alpha;
        u32 commands;
    } cases[] = {
        {"one cross-section", 2, 0, {{0, 0, -5, 0}}, {{0, 1, -5, 0}}, 0xFFFFFFFFu, 256, 0},
        {"every segment of length 0", 2, 0, std::vector<Vector4>(3, {1, 1, -5, 0}),
         std::vector<Vector4>(3, {1, 1, -5, 0}), 0xFFFFFFFFu, 256, 0},
        {"two cross-sections in one place: their quad", 2, 0, std::vector<Vector4>(2, {1, 1, -5, 0}),
         std::vector<Vector4>(2, {1, 1, -5, 0}), 0xFFFFFFFFu, 256, 1},
        {"n = 0 and three cross-sections", 0, 0, stripRow(3, 1, -5), stripRow(3, -1, -5), 0xFFFFFFFFu, 256,
         0},
        {"n = 0 and five", 0, 0, stripRow(5, 1, -5), stripRow(5, -1, -5), 0xFFFFFFFFu, 256, 0},
        {"n = 0 and two: the one quad", 0, 0, stripRow(2, 1, -5), stripRow(2, -1, -5), 0xFFFFFFFFu, 256, 1},
        {"k = 4", 2, 4, stripRow(3, 1, -5), stripRow(3, -1, -5), 0xFFFFFFFFu, 256, 0},
        {"k = 15 and two cross-sections", 2, 15, stripRow(2, 1, -5), stripRow(2, -1, -5), 0xFFFFFFFFu, 256,
         0},
        {"k = 3 draws", 2, 3, stripRow(3, 1, -5), stripRow(3, -1, -5), 0xFFFFFFFFu, 256, 6},
        {"both colours transparent", 2, 0, stripRow(3, 1, -5), stripRow(3, -1, -5), 0x00FFFFFFu, 256, 0},
        {"the draw's alpha takes both to 0", 2, 0, stripRow(3, 1, -5), stripRow(3, -1, -5), 0xFFFFFFFFu, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildStrip({.points = 6, .samples = c.samples, .subdivisions = c.subdivisions});
        ASSERT_NE(gen, nullptr);
        ASSERT_NE(stripOf(c.a, c.b, c.colourA, c.colourA), nullptr);
        draw(c.alpha);
        EXPECT_EQ(mRecorder.commandCount(), c.commands);
    }
}

// The strip's cubic, as a textbook gives it: the Lagrange polynomial through q0..q3 at 0, 1, 2, 3.
double lagrangeAt(const double q[4], double s) {
    // Each weight is 1 at its own node and 0 at the other three, so s = 1 returns q[1] exactly.
    // Halfway between the middle nodes, at s = 1.5, the weights are -1/16, 9/16, 9/16 and -1/16.
    const double l0 = -(s - 1) * (s - 2) * (s - 3) / 6.0;
    const double l1 = s * (s - 2) * (s - 3) / 2.0;
    const double l2 = -s * (s - 1) * (s - 3) / 2.0;
    const double l3 = s * (s - 1) * (s - 2) / 6.0;
    return q[0] * l0 + q[1] * l1 + q[2] * l2 + q[3] * l3;
}

// Sample j of n of segment i of a rail of points p: the cubic through p[i-1] .. p[i+2] (the ends
// mirrored through their neighbours) at 1 + j / n.
Vector4 railSample(const std::vector<Vector4>& p, u32 i, u32 j, u32 n) {
    // Needs i + 1 < m and n above 0. Parameters run from 1 to 2, the middle stretch of the cubic,
    // because the segment's own points are q1 and q2.
    const u32 m = static_cast<u32>(p.size());
    const auto component = [&](u32 axis, u32 k) -> double {
        const auto at = [&](u32 idx) {
            return static_cast<double>(axis == 0 ? p[idx].x : axis == 1 ? p[idx].y : p[idx].z);
        };
        // A missing outer neighbour is replaced by the mirror image 2 p0 - p1. For points at x = 0
        // and 1 that is -1, which continues the rail straight on and leaves evenly spaced points
        // on a line evenly spaced.
        if (k == 0)
            return i == 0 ? 2.0 * at(0) - at(1) : at(i - 1);
        if (k == 3)
            return i + 2 == m ? 2.0 * at(i + 1) - at(i) : at(i + 2);
        return at(i + k - 1);
    };
    double out[3];
    for (u32 axis = 0; axis < 3; ++axis) {
        const double q[4] = {component(axis, 0), component(axis, 1), component(axis, 2), component(axis, 3)};
        out[axis] = lagrangeAt(q, 1.0 + static_cast<double>(j) / n);
    }
    return {static_cast<f32>(out[0]), static_cast<f32>(out[1]), static_cast<f32>(out[2]), 0.0f};
}

double railDistance(const Vector4& a, const Vector4& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Five points of six leave the strip growing, so no tail glide disturbs the expected positions.
// The rails are uneven in length and leave the plane, so using one rail's length, or one segment's
// length for all, would show in the colours.
TEST_F(PolygonStripDraw, TheRailsFollowTheLagrangeCubicAndTheBandGradesColourAndTextureByLength) {
    const std::vector<Vector4> a = {
        {0, 0, -5, 0}, {1, 2, -5, 0}, {3, 3, -6, 0}, {4, 1, -5, 0}, {6, 0, -4, 0}};
    const std::vector<Vector4> b = {
        {0, -1, -5, 0}, {1, 1, -6, 0}, {3, 1.5f, -6, 0}, {5, 0, -5, 0}, {6, -2, -4, 0}};
    constexpr u32 n = 4;
    // Red and alpha run in opposite directions and the oldest alpha is 1, not 0, so the two
    // channels can be told apart along the whole band.
    constexpr u32 kColourA = 0xFF000000u, kColourB = 0x010000FFu;
    buildStrip({.points = 6, .samples = n});
    ASSERT_NE(gen, nullptr);
    ASSERT_NE(stripOf(a, b, kColourA, kColourB), nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 4 * n);

    double lengths[4];
    double total = 0.0;
    for (u32 i = 0; i < 4; ++i) {
        // A segment's length is the mean of its two straight chords, not of the curves. The first
        // one is (2.236 + 2.449) / 2, about 2.343.
        lengths[i] = (railDistance(a[i], a[i + 1]) + railDistance(b[i], b[i + 1])) * 0.5;
        total += lengths[i];
    }
    double t0 = 0.0;
    for (u32 i = 0; i < 4; ++i) {
        for (u32 u = 0; u < n; ++u) {
            SCOPED_TRACE(testing::Message() << "segment " << i << " quad " << u);
            const u32 c = i * n + u;
            // Sample 0 and sample n are the rail points themselves.
            const Vector4 expected[4] = {
                u == 0 ? a[i] : railSample(a, i, u, n), u + 1 == n ? a[i + 1] : railSample(a, i, u + 1, n),
                u == 0 ? b[i] : railSample(b, i, u, n), u + 1 == n ? b[i + 1] : railSample(b, i, u + 1, n)};
            // Inside a segment the band position grows evenly with the sample number, even where
            // the curve spaces the samples unevenly. t0 is the share of the total length that lies
            // before the segment.
            const double t[2] = {t0 + u * lengths[i] / total / n, t0 + (u + 1) * lengths[i] / total / n};
            for (u32 v = 0; v < 4; ++v) {
                SCOPED_TRACE(v);
                const Decoded d = decoded(c, v);
                expectNear(d.at, expected[v], 1e-4f);
                const double tv = t[v & 1u];
                // Red runs 0 to 0xFF and alpha 0xFF to 1 from the newest cross-section to the oldest.
                // The weight is truncated to 256ths and the step again: within 2.
                EXPECT_NEAR(static_cast<double>(d.colour & 0xFFu), 255.0 * tv, 2.01);
                EXPECT_NEAR(static_cast<double>(d.colour >> 24), 255.0 - 254.0 * tv, 2.01);
                // u runs along the band from 0 to 1 on both rails; v is the rail's.
                EXPECT_NEAR(static_cast<double>(d.u), 4096.0 * tv, 1.01);
                EXPECT_EQ(d.v, (v & 2u) != 0 ? 4096 : 0);
            }
        }
        t0 += lengths[i] / total;
    }
    // The band's ends exactly.
    EXPECT_EQ(decoded(0, 0).colour, kColourA);
    EXPECT_EQ(decoded(0, 0).u, 0);
}

// The two inner points lie a third into each original segment: 0 + 3/3 = 1 and 3 + 6/3 = 5. The
// middle cross-section at x = 3 isn't one of the four, so the drawn band need not pass through it.
TEST_F(PolygonStripDraw, ThreeCrossSectionsAreResampledAsFourAtTheThirds) {
    // Rail A at x = 0, 3, 9 (z -5, -8, -14): the four points 0, 1, 5, 9, three segments of n samples.
    constexpr u32 n = 2;
    const std::vector<Vector4> a = {{0, 0, -5, 0}, {3, 0, -8, 0}, {9, 0, -14, 0}};
    const std::vector<Vector4> b = {{0, -1, -5, 0}, {3, -1, -5, 0}, {9, -1, -5, 0}};
    // N = 3: the fourth point has no room in the gathered rail.
    buildStrip({.points = 3, .samples = n});
    ASSERT_NE(gen, nullptr);
    ASSERT_NE(stripOf(a, b, 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
    gen->mTimeFraction = 0.0f; // the full strip's tail stays in place
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 3 * n);
    const std::vector<Vector4> four = {{0, 0, -5, 0}, {1, 0, -6, 0}, {5, 0, -10, 0}, {9, 0, -14, 0}};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Quad i * n opens segment i: its vertex 0 is the raised point itself and vertex 1 the
        // sample halfway along, as n is 2.
        expectNear(decoded(i * n, 0).at, four[i], 1e-5f);
        EXPECT_NEAR(decoded(i * n, 2).at.y, -1.0f, 1e-5f);
        expectNear(decoded(i * n, 1).at, railSample(four, i, 1, n), 1e-4f);
    }
    EXPECT_NEAR(decoded(3 * n - 1, 1).at.x, 9.0f, 1e-5f);
}

// The eight numbers are (u, v) pairs in vertex order: rail A newest, rail A older, rail B newest,
// rail B older. 0x100 mirrors u, 0x200 mirrors v and 0x1000 makes v run along the band. Both can
// combine: 0x1100 takes the turned corners and then swaps the cell's ua and ub. The return value
// tells the caller which coordinate to spread along the length.
TEST_F(PolygonStripDraw, PatternFlagsMirrorAndTurnTheCornerTextureCoordinates) {
    struct Case {
        const char* what;
        u16 flags;
        bool bound;
        f32 uv[8];
        bool turned;
    } cases[] = {
        {"plain", 0, false, {0, 0, 1, 0, 0, 1, 1, 1}, false},
        {"mirrored u", 0x100, false, {1, 0, 0, 0, 1, 1, 0, 1}, false},
        {"mirrored v", 0x200, false, {0, 1, 1, 1, 0, 0, 1, 0}, false},
        {"turned", 0x1000, false, {1, 0, 1, 1, 0, 0, 0, 1}, true},
        {"the bound cell", 0, true, {0.125f, 0.25f, 0.625f, 0.25f, 0.125f, 0.875f, 0.625f, 0.875f}, false},
        {"the bound cell turned and mirrored in u",
         0x1100,
         true,
         {0.125f, 0.25f, 0.125f, 0.875f, 0.625f, 0.25f, 0.625f, 0.875f},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildStrip({.pattern = c.bound});
        ASSERT_NE(gen, nullptr);
        PolygonStripParticle* p = spawnStrip();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ((p->mParticleState & kParticleStatePatternBound) != 0, c.bound);
        // Keeps the low byte as the build left it and replaces only the part above, where the
        // mirror and turn bits are. Frame 0 then selects the first cell.
        p->mPattern.mFlags = static_cast<u16>((p->mPattern.mFlags & 0xFFu) | c.flags);
        p->mFrame[0] = p->mFrame[1] = 0.0f;
        f32 uv[8];
        EXPECT_EQ(gen->calcCornerUVs(*p, uv), c.turned);
        for (u32 k = 0; k < 8; ++k)
            EXPECT_EQ(uv[k], c.uv[k]) << k;
    }
}

TEST_F(PolygonStripDraw, TurnedTexturesRunVAlongTheBand) {
    buildStrip({.points = 4, .samples = 1});
    ASSERT_NE(gen, nullptr);
    PolygonStripParticle* p = stripOf(stripRow(3, 1, -5), stripRow(3, -1, -5), 0xFFFFFFFFu, 0xFFFFFFFFu);
    ASSERT_NE(p, nullptr);
    // Without a bound pattern the whole flag word can be replaced. The corners then span 0 to 1.
    p->mPattern.mFlags = 0x1000;
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 3u);
    // Corners (1, 0) (1, 1) (0, 0) (0, 1): v runs 0 to 1 along the band, u is 1 on rail A. The
    // three points at x = 0, 1, 2 become 0, 1/3, 4/3, 2: a sixth, a half and a third of the length.
    const s32 expectedV[3][2] = {{0, 683}, {683, 2731}, {2731, 4096}};
    // The raised points divide a band of length 2, so the coordinate at the first is 1/6 of 4096,
    // about 683, and at the second 2/3 of it, about 2731.
    const f32 x[4] = {0.0f, 1.0f / 3.0f, 4.0f / 3.0f, 2.0f};
    for (u32 c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        for (u32 v = 0; v < 4; ++v) {
            EXPECT_EQ(decoded(c, v).u, (v & 2u) != 0 ? 0 : 4096);
            EXPECT_NEAR(decoded(c, v).v, expectedV[c][v & 1u], 1);
            // One sample a segment: the corners are the raised points themselves.
            expectNear(decoded(c, v).at, {x[c + (v & 1u)], (v & 2u) != 0 ? -1.0f : 1.0f, -5.0f, 0.0f}, 1e-5f);
        }
    }
}

TEST_F(PolygonStripDraw, TheBoundCellSpansTheBandAlongUOrTurnedAlongV) {
    // Two segments of equal length: the cell's along coordinate at 0, a half and 1 of the band.
    const f32(&cell)[4] = kStripCellRect[0]; // ua, va, ub, vb
    struct Case {
        const char* what;
        u16 flags;
        f32 railA[3][2], railB[3][2]; // (u, v) at the three cross-sections
    } cases[] = {
        {"plain",
         0,
         {{cell[0], cell[1]}, {(cell[0] + cell[2]) / 2, cell[1]}, {cell[2], cell[1]}},
         {{cell[0], cell[3]}, {(cell[0] + cell[2]) / 2, cell[3]}, {cell[2], cell[3]}}},
        {"turned",
         0x1000,
         {{cell[2], cell[1]}, {cell[2], (cell[1] + cell[3]) / 2}, {cell[2], cell[3]}},
         {{cell[0], cell[1]}, {cell[0], (cell[1] + cell[3]) / 2}, {cell[0], cell[3]}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildStrip({.points = 4, .samples = 1, .pattern = true});
        ASSERT_NE(gen, nullptr);
        PolygonStripParticle* p = stripOf(stripRow(2, 1, -5), stripRow(2, -1, -5), 0xFFFFFFFFu, 0xFFFFFFFFu);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mParticleState & kParticleStatePatternBound, 0u);
        // Two equal segments: a third point straight on.
        p->railA(gen->mRecordSize)[2] = {2, 1, -5, 0};
        p->railB(gen->mRecordSize)[2] = {2, -1, -5, 0};
        p->mValidCount = 3;
        p->mPattern.mFlags = static_cast<u16>((p->mPattern.mFlags & 0xFFu) | c.flags);
        p->mFrame[0] = p->mFrame[1] = 0.0f;
        gen->mTimeFraction = 0.0f;
        draw();
        // Three cross-sections are raised to four at the thirds: quads at 0, 1/6, 2/3 and 1.
        ASSERT_EQ(mRecorder.commandCount(), 3u);
        const f32 t[4] = {0.0f, 1.0f / 6.0f, 2.0f / 3.0f, 1.0f};
        // Straight interpolation between the three listed corners, with the middle one at half the
        // band. At s = 1/6 the plain case gives u = 0.125 + 0.5 / 6, about 0.208, or 853 in the
        // stored scale.
        const auto along = [](const f32(&at)[3][2], f32 s, u32 k) {
            return s <= 0.5f ? at[0][k] + (at[1][k] - at[0][k]) * s * 2
                             : at[1][k] + (at[2][k] - at[1][k]) * (s - 0.5f) * 2;
        };
        for (u32 q = 0; q < 3; ++q) {
            SCOPED_TRACE(q);
            for (u32 v = 0; v < 4; ++v) {
                SCOPED_TRACE(v);
                const f32 s = t[q + (v & 1u)];
                const auto& rail = (v & 2u) != 0 ? c.railB : c.railA;
                EXPECT_NEAR(decoded(q, v).u, 4096.0f * along(rail, s, 0), 1.01f);
                EXPECT_NEAR(decoded(q, v).v, 4096.0f * along(rail, s, 1), 1.01f);
            }
        }
    }
}

// With k = 2 the quad is cut by k + 2 = 4 lines across the width, two vertices each, so eight in
// all. They go in one command, where a cut into separate quads would take three.
TEST_F(PolygonStripDraw, WidthSubdivisionsCutEachQuadAcrossTheBandIntoOneStrip) {
    constexpr u32 k = 2;
    buildStrip({.points = 4, .samples = 2, .subdivisions = k});
    ASSERT_NE(gen, nullptr);
    ASSERT_NE(
        stripOf({{0, 3, -5, 0}, {2, 3, -5, 0}}, {{0, 0, -5, 0}, {2, 0, -5, 0}}, 0xFF0000FFu, 0x80FF0000u),
        nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    const PrimRecord& command = mRecorder.command(0);
    EXPECT_EQ(command.mVertexCount, 2 * k + 4);
    EXPECT_EQ(command.mIndexCount, 2 * k + 6);
    EXPECT_EQ(command.mFlags & 0x1Fu, 3u);
    // Pairs from rail A to rail B: the newest point's line in colour A, the older's in colour B.
    for (u32 i = 0; i <= k + 1; ++i) {
        SCOPED_TRACE(i);
        // The rails are 3 apart, so the lines fall on y = 3, 2, 1 and 0. The matching v values are
        // 0, 1365, 2730 and 4096 after truncation, and the check allows 1 for rounding.
        const f32 y = 3.0f - static_cast<f32>(i);
        const s32 v = static_cast<s32>(4096.0f * static_cast<f32>(i) / 3.0f);
        const Decoded newest = decoded(0, 2 * i);
        const Decoded older = decoded(0, 2 * i + 1);
        expectNear(newest.at, {0, y, -5, 0}, 1e-6f);
        expectNear(older.at, {2, y, -5, 0}, 1e-6f);
        EXPECT_EQ(newest.colour, 0xFF0000FFu);
        EXPECT_EQ(older.colour, 0x80FF0000u);
        EXPECT_EQ(newest.u, 0);
        EXPECT_EQ(older.u, 4096);
        EXPECT_NEAR(newest.v, v, 1);
        EXPECT_NEAR(older.v, v, 1);
    }
}

// Bit 0 of the block's flags asks for a depth per quad. The four points with n = 2 make six quads
// whose newest corners are 5 apart, starting at 10. The depth 40000 is held at 32766, one below
// the value that means per-quad depth, so it can't be mistaken for that request. Without the bit
// all six commands share one depth.
TEST_F(PolygonStripDraw, ADepthOf32767AsksForEachQuadsDepthFromItsNewestCornerCappedAt32766) {
    struct Case {
        const char* what;
        u32 flags;
        std::vector<Vector4> a;
        std::vector<u32> depths;
        u32 tolerance; // the samples between the cross-sections truncate
    } cases[] = {
        {"two cross-sections", 1, {{0, 1, -50, 0}, {0, 1, -80, 0}}, {50}, 0},
        {"past the range", 1, {{0, 1, -40000, 0}, {0, 1, -40010, 0}}, {32766}, 0},
        {"per quad",
         1,
         {{0, 1, -10, 0}, {0, 1, -20, 0}, {0, 1, -30, 0}, {0, 1, -40, 0}},
         {10, 15, 20, 25, 30, 35},
         1},
        // Empty: the element's one depth for every quad.
        {"the element's depth", 0, {{0, 1, -10, 0}, {0, 1, -20, 0}, {0, 1, -30, 0}, {0, 1, -40, 0}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildStrip({.points = 6, .samples = 2, .flags = c.flags});
        ASSERT_NE(gen, nullptr);
        // Rail B copies rail A's z, so the expected depth is the same whichever rail's newest
        // corner is used.
        std::vector<Vector4> b = c.a;
        for (Vector4& v : b)
            v.y = -1.0f;
        ASSERT_NE(stripOf(c.a, b, 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), c.depths.empty() ? 6u : c.depths.size());
        for (u32 q = 0; q < mRecorder.commandCount(); ++q) {
            if (c.depths.empty())
                EXPECT_EQ(depthOf(q), depthOf(0)) << q;
            else
                EXPECT_NEAR(depthOf(q), c.depths[q], c.tolerance) << q;
        }
    }
}

TEST_F(PolygonStripDraw, LitStripsCarryEachQuadsUnitFaceNormalAndTangentAlongU) {
    // Undoes the byte packing, in which 128 is zero: 255 reads as about 0.996 and 0 as about
    // -1.004. That error per component is why the lengths below are allowed to be off by 0.02.
    const auto unit = [](const u8 bytes[3]) {
        return Vector4{(bytes[0] - 128.0f) / 127.5f, (bytes[1] - 128.0f) / 127.5f,
                       (bytes[2] - 128.0f) / 127.5f, 0.0f};
    };
    const auto length = [](const Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    for (const u32 k : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        // A flat band along +x, rail A above rail B: it faces -z, u runs along +x.
        buildStrip({.points = 4, .samples = 1, .subdivisions = k});
        ASSERT_NE(gen, nullptr);
        // This packet bit turns on the lit path. Without it the normal and tangent bytes stay
        // zero, as the first draw test checks.
        gen->mPacketFlags |= 1u << 7;
        ASSERT_NE(stripOf(stripRow(2, 1, -5), stripRow(2, -1, -5), 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        for (u32 v = 0; v < mRecorder.command(0).mVertexCount; ++v) {
            const PolygonVertex x = vertex(0, v);
            // Normal (0, 0, -1) packs to 128, 128, 0 and tangent (1, 0, 0) to 255, 128, 128.
            // Subdividing a flat quad must leave both the same at each of its vertices.
            EXPECT_EQ(x.mNormal[0], 128u);
            EXPECT_EQ(x.mNormal[1], 128u);
            EXPECT_EQ(x.mNormal[2], 0u);
            EXPECT_EQ(x.mFlipCode, 128u);
            EXPECT_EQ(x.mTangent[0], 255u);
            EXPECT_EQ(x.mTangent[1], 128u);
            EXPECT_EQ(x.mTangent[2], 128u);
        }
    }
    // A twisted, curved band: every quad's normal and tangent are unit and square to each other.
    buildStrip({.points = 6, .samples = 3});
    ASSERT_NE(gen, nullptr);
    gen->mPacketFlags |= 1u << 7;
    ASSERT_NE(stripOf({{0, 1, -5, 0}, {1, 2, -6, 0}, {3, 2, -5, 0}, {4, 0, -3, 0}},
                      {{0, -1, -5, 0}, {1, 0, -4, 0}, {2, 1, -3, 0}, {5, -1, -4, 0}}, 0xFFFFFFFFu,
                      0xFFFFFFFFu),
              nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 9u);
    for (u32 c = 0; c < 9; ++c) {
        SCOPED_TRACE(c);
        const PolygonVertex x = vertex(c, 0);
        const Vector4 nrm = unit(x.mNormal);
        const Vector4 tan = unit(x.mTangent);
        EXPECT_NEAR(length(nrm), 1.0f, 0.02f);
        EXPECT_NEAR(length(tan), 1.0f, 0.02f);
        EXPECT_NEAR(nrm.x * tan.x + nrm.y * tan.y + nrm.z * tan.z, 0.0f, 0.03f);
        // The tangent points the way u grows: from the newest cross-section to the older.
        const Decoded from = decoded(c, 0);
        const Decoded to = decoded(c, 1);
        // A positive dot product with the quad's own direction along rail A settles the tangent's
        // sign, which the length and right-angle checks can't see.
        EXPECT_GT((to.at.x - from.at.x) * tan.x + (to.at.y - from.at.y) * tan.y +
                      (to.at.z - from.at.z) * tan.z,
                  0.0f);
    }
}

// For n = 12 and N = 40 the reserve is 416 + 1600 = 2016 bytes, and 2912 with k = 3. The strip is
// full, so all 39 segments of 12 samples are written, one command for each quad.
TEST_F(PolygonStripDraw, TheWholeDrawFitsTheWorkItReserved) {
    // The work is exactly what the generator reserved: under ASan a byte past it fails the test.
    for (const u32 k : {0u, 3u}) {
        SCOPED_TRACE(k);
        buildStrip({.points = 40, .samples = 12, .subdivisions = k});
        ASSERT_NE(gen, nullptr);
        std::vector<Vector4> a, b;
        for (u32 i = 0; i < 40; ++i) {
            const f32 s = static_cast<f32>(i);
            a.push_back({s, std::sin(s), -5.0f, 0.0f});
            b.push_back({s, std::sin(s) - 1.0f, -5.0f - 0.1f * s, 0.0f});
        }
        ASSERT_NE(stripOf(a, b, 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
        ASSERT_EQ(mWork.size() * 16, cParticleGeneratorPolygonStrip::workBytes(12, 40, k));
        draw();
        EXPECT_EQ(mRecorder.commandCount(), 39u * 12u);
    }
}

// The directed draw takes its material through an offset in the particle block: flags first, and
// at +44 the value that arrives as the fourth component of the occlusion point. With occlusion
// draws off such a strip records no command at all, not one without a point. With them on, each of
// its three quads carries the particle's position, not a rail point.
TEST_F(PolygonStripDraw, TheDirectionalDrawFadesAndLeavesOcclusionPointsOnlyWhileOcclusionDrawsAreOn) {
    buildStrip({.points = 4, .samples = 1, .half = 1, .more = [](EflBuilder& b, u32 at) {
                    b.u16At(at, Block::kDirectionBlock, kStripMaterialAt);
                    b.u32At(at, kStripMaterialAt, kDrawMaterialOcclusionPoint);
                    b.f32At(at, kStripMaterialAt + 44, 2.5f);
                }});
    ASSERT_NE(gen, nullptr);
    ASSERT_EQ(gen->mDrawCode, PolygonStripDrawCode::kDirected);
    PolygonStripParticle* p = stripOf(stripRow(3, 1, -5), stripRow(3, -1, -5), 0xFFFFFFFFu, 0xFFFFFFFFu);
    ASSERT_NE(p, nullptr);
    const Vector4 at{0.25f, 0.5f, -4.0f, 0.0f};
    // Both halves get the same place, so the position the draw works out between steps is exactly
    // this one and can be compared for equality.
    p->mPos[0] = p->mPos[1] = at;
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        (*mScope)->setOcclusionParticleDraw(on);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), on ? 3u : 0u);
        for (u32 c = 0; c < mRecorder.commandCount(); ++c) {
            const auto* block = static_cast<const PrimFeatureBlock*>(mRecorder.command(c).mpStateBlock);
            ASSERT_NE(block, nullptr);
            ASSERT_NE(block->mpOcclusionPoint, nullptr);
            EXPECT_EQ(block->mpOcclusionPoint[0], at.x);
            EXPECT_EQ(block->mpOcclusionPoint[1], at.y);
            EXPECT_EQ(block->mpOcclusionPoint[2], at.z);
            EXPECT_EQ(block->mpOcclusionPoint[3], 2.5f);
        }
    }
    (*mScope)->setOcclusionParticleDraw(false);
}

TEST_F(PolygonStripDraw, TheDirectionalDrawScalesTheColoursByTheDistanceFade) {
    // Distance fade 0 at 0, full from 10: the eye at the origin, the generator at 5 gives half.
    buildStrip({.points = 4, .samples = 1, .half = 1, .more = [](EflBuilder& b, u32 at) {
                    b.u16At(at, Block::kDirectionBlock, kStripMaterialAt);
                    b.u32At(at, kStripMaterialAt, kDrawMaterialDistanceFade);
                    b.f32At(at, kStripMaterialAt + 16, 0.0f).f32At(at, kStripMaterialAt + 20, 10.0f);
                    b.f32At(at, kStripMaterialAt + 24, 1000.0f).f32At(at, kStripMaterialAt + 28, 2000.0f);
                }});
    ASSERT_NE(gen, nullptr);
    ASSERT_NE(stripOf(stripRow(2, 1, -5), stripRow(2, -1, -5), 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
    // Needs its own eye 5 units away, so it can't use the fixture's draw, which has the identity
    // view. The recorder must then be cleared here.
    FixedView eye(batch_test::viewFromHeight(0.0f, 5.0f), identityMatrix());
    mRecorder.clear();
    gen->draw(eye.draw(), 256, work());
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    // Half of the fade range is 128 out of 256, so the alpha of 0xFF becomes 127.
    EXPECT_EQ(vertex(0, 0).mColor >> 24, 0xFFu * 128 >> 8);
    // A material without the occlusion flag leaves no occlusion point.
    const auto* block = static_cast<const PrimFeatureBlock*>(mRecorder.command(0).mpStateBlock);
    EXPECT_TRUE(block == nullptr || block->mpOcclusionPoint == nullptr);
}

// ---- played whole ----

namespace StripFx {
constexpr const char* kListName = "fx\\polygon_strip\\list";
constexpr const char* kTextureName = "fx\\polygon_strip\\band";
constexpr u32 kPoints = 8;
constexpr u32 kSamples = 3;
// Must stay above the number of strips alive together, which is 6 here, or births would be held
// back and the count at the end of the test would be lower.
constexpr u32 kCapacity = 8;
constexpr u32 kEmitFrames = 9;
constexpr u16 kHold = 40;
constexpr u16 kFade = 12;
constexpr f32 kWidth = 0.25f;
constexpr f32 kSpeed = 0.04f;
constexpr u32 kVertexWord = 0x7F15;
constexpr u32 kColour = 0xFF40A0FFu;
// Long enough for more than two lives of 40 + 12 steps, so strips are seen growing, full, fading
// and being replaced.
constexpr u32 kFrames = 120;
} // namespace StripFx

// One polygon-strip element on a joint at the effect: a particle every kEmitFrames frames flying
// up, each dragging a band kWidth wide along x, held kHold frames and faded out over kFade.
effect_fixtures::EflImage stripEndToEndList() {
    using namespace StripFx;
    // Builds the element from raw blocks, with the same offsets that the generator and its base
    // read. Both seeds are set to constants, so each run of the list is the same.
    EflBuilder list(1, 1);
    list.baseFps(60.0f);
    const u32 joint = list.addBlock(128);
    list.u32At(joint, JointBlock::kWord1, 1u << 3)
        .u32At(joint, JointBlock::kPrimaryJointNo, 0xFFFFFFFFu)
        .f32At(joint, JointBlock::kPrimaryRotation + 12, 1.0f)
        .f32At(joint, JointBlock::kSecondaryRotation + 12, 1.0f)
        .u32At(joint, JointBlock::kSecondaryJointNo, 0xFFFFFFFFu)
        .u32At(joint, JointBlock::kSeed, 11);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(joint, JointBlock::kRandomScale + 8 * a, 1.0f);
    list.joint(0, joint);

    const u32 common = list.addCommonBlock();
    list.u32At(common, 0, 1).u32At(common, 4, 1).u16At(common, 12, kCapacity);
    list.u8At(common, CommonBlock::kSeedCount, 1).u32At(common, CommonBlock::kSeeds, 21);
    // One particle, then a pause of kEmitFrames - 1 frames, over and over; scales of 1.
    list.u16At(common, 72, 1).u16At(common, 80, 1).u16At(common, 84, kEmitFrames - 1);
    list.f32At(common, 64, 1.0f);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(common, 136 + 8 * a, 1.0f);

    const u32 particle = list.addBlock(0x200);
    list.u8At(particle, 0, 1).f32At(particle, 40, 1.0f);
    list.name(particle, effect_fixtures::EflLayout::kParticleTexture0, kTextureName);
    list.u32At(particle, PolygonStripBlock::kVertexWord, kVertexWord);
    list.u32At(particle, PolygonStripBlock::kColorA0, kColour)
        .u32At(particle, PolygonStripBlock::kColorA1, kColour);
    // Gives 0x03000008: the subdivision and colour switch fields stay 0, so the band is made of
    // plain quads and has the single colour A.
    list.u32At(particle, PolygonStripBlock::kStripWord, kPoints | kSamples << 24);
    list.u32At(particle, PolygonStripBlock::kOrientationWord, kStripAxisX);
    list.f32At(particle, PolygonStripBlock::kPivot, 0.5f)
        .f32At(particle, PolygonStripBlock::kWidthBase, kWidth);

    const u32 life = list.addBlock(64);
    list.u16At(life, LifeBlock::kHold, kHold).u16At(life, LifeBlock::kFadeOut, kFade);
    // Ballistic: up the +y axis at kSpeed a step.
    const u32 draw = list.addDrawBlock();
    list.u16At(draw, 4, 2u << 8).f32At(draw, 40, kSpeed);
    // Third block: the fade life (1) over periodic emission (0); draw tag 1: ballistic.
    list.element(0, {{common, 0}, {particle, kStripKind}, {life, 1u << 4}, {draw, 1}});
    return list.build();
}

// The quads a strip of c stored cross-sections draws with n samples a segment.
u32 stripQuads(u32 c, u32 n) {
    // Mirrors the draw's cases: nothing below two, one quad for two, then n quads a segment. Three
    // count as the four they are raised to, so 3 and 4 both give 9 quads with n = 3, and a full
    // strip of 8 gives 21.
    if (c < 2)
        return 0;
    if (c == 2)
        return 1;
    return (c == 3 ? 3 : c - 1) * n;
}

// Plays the list through the unit manager's own frame passes, so emission, life, movement and
// drawing run together. PolygonStripFixture instead calls the generator's methods one at a time.
class PolygonStripEndToEnd : public effect_unit_test::EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        (*mEffect)->allocScratch(1u << 20);
        // The texture has to exist before the list is loaded, since the list's element names it.
        // The usability check at the end catches a malformed block here, before it can appear as
        // an effect that draws nothing.
        mTexture = effect_fixtures::memoryTexture(StripFx::kTextureName, 32, 32);
        ASSERT_TRUE(mTexture);
        mLists.emplace_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, StripFx::kListName,
                                                               stripEndToEndList().bytes));
        mList = mLists.back().as<rEffectList>();
        ASSERT_NE(mList, nullptr);
        ASSERT_TRUE(mList->getElementInfo(0)->isUsable()) << std::hex << mList->getElementInfo(0)->mStatus;
    }
    // One whole frame: the three passes advance the effect and settle the heads between steps, and
    // only then is it drawn. The recorder is emptied each time, so the commands read afterwards
    // are this frame's.
    void frame(uEffect& effect) {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
        mRecorder.clear();
        effect.draw(mView.draw());
    }

    void TearDown() override {
        // The units hold the list, the list the texture.
        mUnits.reset();
        mLists.clear();
        mTexture = effect_fixtures::HeldResource();
        EffectUnitFixture::TearDown();
    }

    effect_fixtures::HeldResource mTexture;
    // Borrowed from the handle in mLists, so it is valid only until TearDown clears that.
    rEffectList* mList = nullptr;
    RecordingBatch mRecorder;
    FixedView mView{batch_test::viewFromHeight(1.0f, 8.0f), batch_test::perspective(0.1f, 1000.0f)};
};

TEST_F(PolygonStripEndToEnd, EveryVisibleStripRecordsTheQuadsOfItsResampledCrossSections) {
    using namespace StripFx;
    uEffect* effect = addEffect(mList);
    ASSERT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
    // The list has a single element, so the top of the manager chain is its generator.
    auto* strips = dynamic_cast<cParticleGeneratorPolygonStrip*>(effect->mpManagerTop);
    ASSERT_NE(strips, nullptr);
    u32 mostStrips = 0, longest = 0;
    for (u32 f = 0; f < kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        frame(*effect);
        // Runs through the frame's commands while the loop goes along the active list. That works
        // because the draw goes through the particles in the same order and writes each strip's
        // quads one after the other.
        u32 c = 0;
        u32 shown = 0;
        for (const ParticleRecord* r = strips->mpActiveHead; r != nullptr; r = r->mpNext) {
            const auto& p = static_cast<const PolygonStripParticle&>(*r);
            // Asks the particle for its draw colours as the draw does. False means that it is
            // fully faded and records no command, so it must not move the index on.
            StripDrawParams colours{};
            if (!p.calcDrawColors(colours, strips->mTimeFraction8, 256))
                continue;
            ++shown;
            const u32 stored = std::min<u32>(p.mValidCount, kPoints);
            longest = std::max(longest, stored);
            const u32 quads = stripQuads(stored, kSamples);
            // Stops the test before a command that wasn't recorded would be read.
            ASSERT_LE(c + quads, mRecorder.commandCount());
            if (quads == 0)
                continue;
            // The band starts at the head and ends at the oldest point, the tail gliding when full.
            const Vector4* a = p.railA(strips->mRecordSize);
            const Decoded head = [&] {
                PolygonVertex v{};
                std::memcpy(&v, mRecorder.command(c).mpVertices, sizeof v);
                return Decoded{{v.x, v.y, v.z, 0.0f}, v.mColor, v.u, v.v};
            }();
            EXPECT_EQ(head.at.x, a[0].x);
            EXPECT_EQ(head.at.y, a[0].y);
            EXPECT_EQ(head.colour, colours.mColorA);
            // The same glide as in the gathering test: a full strip's last point moves toward the
            // one before it by the frame fraction.
            f32 tailY = a[stored - 1].y;
            if (stored == kPoints)
                tailY += (a[stored - 2].y - tailY) * strips->mTimeFraction;
            PolygonVertex tail{};
            // Byte 32 is the second vertex, since each takes 32 bytes: rail A at the older
            // cross-section of the strip's last quad.
            std::memcpy(&tail, static_cast<const u8*>(mRecorder.command(c + quads - 1).mpVertices) + 32,
                        sizeof tail);
            EXPECT_NEAR(tail.y, tailY, 1e-5f);
            for (u32 q = 0; q < quads; ++q) {
                const PrimRecord& command = mRecorder.command(c + q);
                EXPECT_EQ(command.mVertexCount, 4u);
                PolygonVertex v{};
                std::memcpy(&v, command.mpVertices, sizeof v);
                EXPECT_EQ(static_cast<u16>(v.mVertexWord), kVertexWord);
            }
            c += quads;
        }
        // Equality, where the check inside the loop only gives an upper bound, so commands that
        // belong to no visible strip are caught too.
        EXPECT_EQ(mRecorder.commandCount(), c);
        mostStrips = std::max(mostStrips, shown);
    }
    // A strip leaves every kEmitFrames frames and lives kHold + kFade; each fills its rails.
    EXPECT_EQ(mostStrips, (kHold + kFade + kEmitFrames - 1) / kEmitFrames);
    EXPECT_EQ(longest, kPoints);
}

TEST_F(PolygonStripEndToEnd, ARestartReplaysTheSameVertexBytesFrameByFrame) {
    uEffect* effect = addEffect(mList);
    ASSERT_TRUE(effect->generatorsBuilt());
    // Copies the vertices of each frame out, because the recorder is cleared for the next one.
    // Frames without a command give an empty entry, so the indices of both runs stay aligned.
    const auto play = [&] {
        std::vector<std::vector<u8>> frames;
        for (u32 f = 0; f < StripFx::kFrames; ++f) {
            frame(*effect);
            std::vector<u8> bytes;
            for (u32 c = 0; c < mRecorder.commandCount(); ++c) {
                const PrimRecord& command = mRecorder.command(c);
                const auto* v = static_cast<const u8*>(command.mpVertices);
                bytes.insert(bytes.end(), v, v + 32 * command.mVertexCount);
            }
            frames.push_back(std::move(bytes));
        }
        return frames;
    };
    const auto first = play();
    // The strips grow, fly and fade: frames differ, so a match is no accident.
    EXPECT_NE(first[20], first[80]);
    EXPECT_FALSE(first[80].empty());
    // Restarts the same effect and doesn't build a second one, so anything left over from the
    // first run, such as a random state, a particle or a stale rail point that gets drawn, would
    // make the bytes differ.
    effect->restart();
    const auto again = play();
    ASSERT_EQ(again.size(), first.size());
    // Compared as a bool, so that a mismatch prints the frame number and not the contents of two
    // byte arrays.
    for (u32 f = 0; f < StripFx::kFrames; ++f)
        EXPECT_TRUE(again[f] == first[f]) << "frame " << f;
}

} // namespace polygon_strip_test
