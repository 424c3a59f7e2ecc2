// The MassBillboard kind: one GPU billboard record a visible particle, its fade, the calls of its
// quad buffer, and the particle's pattern, colour and size over its steps.
#include "engine/effect/kinds/mass_billboard_generator.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/kinds/billboard_generators.h"
#include "engine/effect/kinds/tests/gpu_kind_test_support.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/render/device/texture_resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace mass_billboard_generator_test {

using namespace gpu_kind_test;
using batch_test::FixedView;
using Call = RecordingBuffer::Call;

// Written as one byte at kMassTestColorA by buildMass. The record test expects it from bit 5 of
// the first key word: 5 << 5 = 0xA0.
constexpr u8 kMassTestSortCode = 5;
// Counted from the start of the element's block, as the offsets beside it are. A test that writes
// a material here must also store this offset in kDirectionBlock, since the block names its
// material by offset.
constexpr u32 kMassTestMaterialAt = 0x1f0;
constexpr u32 kMassTestColorA = 0x03;
constexpr u32 kMassTestPatternFlags = 0x50;
constexpr u32 kMassTestPatternSpeed = 88;
constexpr u32 kMassTestScalarBDamping = 28;
constexpr u32 kMassTestScalarBBase = 40;
constexpr u32 kMassTestScalarBStepBase = 48;

// The record's 32 bytes as the buffer reads them: words 0-3, then the four biased halves; the
// corner words and the last word left 0.
std::vector<u8> massTestEncode(const Vector4& at, u32 colour, f32 size, u32 cell, u32 scalar) {
    // Bytes 24 to 31 are not touched by the puts below, so the zero fill is the value compared
    // there.
    std::vector<u8> out(32, 0);
    // Stores the low bytes of v, lowest first, and drops the rest. The biased halves rely on that:
    // their subtraction wraps in 32 bits and only the low 16 are kept.
    const auto put = [&](u32 offset, u32 v, u32 bytes) {
        for (u32 i = 0; i < bytes; ++i)
            out[offset + i] = static_cast<u8>(v >> (8 * i));
    };
    const f32 xyz[3] = {at.x, at.y, at.z};
    for (u32 i = 0; i < 3; ++i) {
        u32 bits;
        // Copies the float's bit pattern; a cast would convert the number instead.
        std::memcpy(&bits, &xyz[i], 4);
        put(4 * i, bits, 4);
    }
    put(12, colour, 4);
    // Size in 1/256 steps, cut toward zero, then biased. For 2.5: 640 = 0x280, less 0x8000 wraps
    // to 0xFFFF8280, and the two bytes kept are 0x8280.
    put(16, static_cast<u32>(static_cast<s32>(size * 256.0f)) - 0x8000u, 2);
    // Same bias for the cell: cell 0 is stored as 0x8000, cell 1 as 0x8001.
    put(18, cell - 0x8000u, 2);
    put(20, scalar - 0x8000u, 2);
    // The angle's half, which is the bias alone and so stands for 0.
    put(22, 0x8000u, 2);
    return out;
}

// Builds an effect with one element of the kind and puts a recorder in the place of its quad
// buffer, so a test reads the draw's buffer calls, in order, from mRecorder. A test calls
// buildMass first, then massAt or spawn for particles, then draw.
class MassBillboardTest : public GpuKindFixture {
protected:
    // With an identity view the eye is at the origin, so a particle placed on the x axis is as far
    // from the eye as its x.
    MassBillboardTest() : mView(identityMatrix(), identityMatrix()) {}

    // May be called several times in a test; each call makes a new effect and sets gen anew, so
    // particles and pointers from the build before must not be used afterwards. The ASSERTs return
    // from this helper only, not from the test that called it.
    void buildMass(u32 half = 0, std::function<void(EflBuilder&, u32)> more = {},
                   std::unique_ptr<uEffect> owner = nullptr) {
        build({kMassBillboardKind, 8,
               [=](EflBuilder& b, u32 at) {
                   b.u16At(at, kHalfWord, half);
                   b.u8At(at, kMassTestColorA, kMassTestSortCode);
                   // Both ends of the colour range are equal, so the birth colour is 0xFF112233
                   // whatever the random draw gives.
                   b.u32At(at, BillboardBlock::kColorA0, 0xFF112233u)
                       .u32At(at, BillboardBlock::kColorA1, 0xFF112233u);
                   // A second scalar of 1.0 makes the size at birth equal to the generator's
                   // scale.
                   b.f32At(at, kMassTestScalarBBase, 1.0f);
                   // Runs after the defaults above, so a test can overwrite them.
                   if (more)
                       more(b, at);
               }},
              std::move(owner));
        ASSERT_TRUE(mEffect->generatorsBuilt());
        gen = generator<cParticleGeneratorMassBillboard>();
        ASSERT_NE(gen, nullptr);
        // From here on the generator's buffer calls land in mRecorder. A test that gives the real
        // buffer back has to call unhookRecorder first.
        hookRecorder(*gen);
    }
    // Spawns a particle and overwrites what its birth set. Both halves get the same values, so the
    // record does not depend on the time fraction unless a test changes one half.
    MassBillboardParticle* massAt(const Vector4& at, u32 colour = 0xFF203040u, f32 size = 2.5f) {
        auto* p = spawn<MassBillboardParticle>(*gen);
        // EXPECT with a null return, because gtest's ASSERT can only be used in a function
        // returning void.
        EXPECT_NE(p, nullptr);
        if (p == nullptr)
            return nullptr;
        p->mPos[0] = p->mPos[1] = at;
        p->mColor[0] = p->mColor[1] = colour;
        p->mSize[0] = p->mSize[1] = size;
        p->mScalarA8[0] = p->mScalarA8[1] = 0x180;
        return p;
    }
    // An alpha of 256 leaves a particle's alpha as it is, since the product is shifted down by 8.
    void draw(u32 alpha = 256) { gen->draw(mView.draw(), alpha, nullptr); }

    FixedView mView;
    cParticleGeneratorMassBillboard* gen = nullptr;
};

TEST_F(MassBillboardTest, TheKindIsMadeByItsClassAndAlwaysOwnsAQuadBuffer) {
    buildMass();
    EXPECT_STREQ(gen->getDTI()->name(), "cParticleGeneratorMassBillboard");
    EXPECT_EQ(gen->getDTI()->parent(), &cParticleGenerator::sDTI);
    ASSERT_NE(mOwnBuffer, nullptr);
    EXPECT_NE(dynamic_cast<GpuParticleQuadBuffer*>(mOwnBuffer), nullptr);
    // One record for each particle the generator can hold, as a particle takes one record.
    EXPECT_EQ(mOwnBuffer->capacity(), gen->mCapacity);
    EXPECT_EQ(gen->mDrawCode, MassBillboardDrawCode::kGpu);
}

TEST_F(MassBillboardTest, AFailedBufferFailsAllocGpuBufferWithTheOwnersErrorAndTheDrawCallsNothing) {
    buildMass();
    ASSERT_NE(massAt({0.0f, 0.0f, 0.5f, 0.0f}), nullptr);
    // The generator's own buffer back to the system, which then goes.
    unhookRecorder();
    sGpuParticle::releaseBuffer(gen->mpGpuBuffer);
    // The released buffer must not stay reachable, and the null check after allocGpuBuffer would
    // mean nothing with the old pointer still here.
    gen->mpGpuBuffer = nullptr;
    sGpuParticle::tearDown();
    // Cleared so that finding the bit set below can only be the work of this allocGpuBuffer call.
    mEffect->mEffectFlags &= ~uBaseEffect::kErrorGpuBuffer;
    EXPECT_FALSE(gen->allocGpuBuffer());
    EXPECT_EQ(gen->mpGpuBuffer, nullptr);
    EXPECT_NE(mEffect->mEffectFlags & uBaseEffect::kErrorGpuBuffer, 0u);
    // A draw with a live particle and no buffer: nothing to call, nothing drawn.
    draw();
    EXPECT_TRUE(mRecorder.calls.empty());

    // Set up without a system the effect fails as a whole.
    build({kMassBillboardKind, 8, {}});
    EXPECT_FALSE(mEffect->generatorsBuilt());
    EXPECT_NE(mEffect->mEffectFlags & uBaseEffect::kErrorGpuBuffer, 0u);
}

TEST_F(MassBillboardTest, EachVisibleParticleIsOneRecordWithItsAngleFieldAt0x8000) {
    // Sets the mirror flag, so the key compared at the end holds a bit besides the sort code.
    buildMass(0, [](EflBuilder& b, u32 at) { b.u16At(at, kMassTestPatternFlags, 0x100); });
    MassBillboardParticle* p = massAt({1.0f, -2.0f, 3.0f, 0.0f}, 0xC0102030u);
    ASSERT_NE(p, nullptr);
    draw(128);
    // The parameters come after the pushes, and the draw last. Being an ASSERT, this also guards
    // the fixed indices into calls used below.
    ASSERT_EQ(mRecorder.kinds(),
              (std::vector<Call::Kind>{Call::Begin, Call::Push, Call::Params, Call::Draw}));
    // Alpha 0xC0 x 128 >> 8; cell 0; the scalar 0x180.
    EXPECT_EQ(std::vector<u8>(mRecorder.calls[1].vertex, mRecorder.calls[1].vertex + 32),
              massTestEncode({1.0f, -2.0f, 3.0f, 0.0f}, 0x60102030u, 2.5f, 0, 0x180));
    // Reads the bytes back through the record type, which ties the half at byte 22 of
    // massTestEncode to the field mAngle.
    GpuBillboardRecord record;
    std::memcpy(&record, mRecorder.calls[1].vertex, sizeof record);
    EXPECT_EQ(record.mAngle, 0x8000u);

    const Call& params = mRecorder.calls[2];
    EXPECT_EQ(params.texture, mTexture.as<rTexture>());
    // The origin in texels: 0.25 of 64 across, 0.75 of 32 down.
    EXPECT_EQ(params.origin[0], 16);
    EXPECT_EQ(params.origin[1], 24);
    // Cell size, columns, cell count.
    EXPECT_EQ(params.values[0], kCellWidth);
    EXPECT_EQ(params.values[1], kSetColumns);
    EXPECT_EQ(params.values[2], kSetCellCount);

    const Call& d = mRecorder.calls[3];
    EXPECT_EQ(d.count, 1u);
    EXPECT_EQ(d.pass, gen->mPrimitiveType);
    // The sort code in bits 5-15, the mirror across of pattern flag 0x100 in bit 26.
    EXPECT_EQ(d.key[0], (u32{kMassTestSortCode} << 5) | (1u << 26));
    EXPECT_EQ(d.key[1], gen->mPacketFlags);
}

TEST_F(MassBillboardTest, TheRecordTakesPositionColourSizeAndCellBetweenTheHalves) {
    buildMass();
    MassBillboardParticle* p = massAt({});
    ASSERT_NE(p, nullptr);
    // The halves are asked of the particle, since which of the two is current is its own state and
    // not a fixed index.
    const u32 prev = p->previousHalf();
    const u32 cur = p->currentHalf();
    p->mPos[prev] = {0.0f, 4.0f, 0.0f, 0.0f};
    p->mPos[cur] = {4.0f, 0.0f, 8.0f, 0.0f};
    // Channels move both ways to show the rounding. At 64 of 256, 0x00 to 0xFF gives 255 x 64 >> 8
    // = 63 = 0x3F, while 0xFF to 0x00 gives -16320 >> 8 = -64, rounded down, and so 0xBF.
    p->mColor[prev] = 0xFF00FF10u;
    p->mColor[cur] = 0xFFFF0030u;
    p->mSize[prev] = 1.0f;
    p->mSize[cur] = 3.0f;
    // A falling scalar: at a quarter 0x200 - 0x40 = 0x1C0, at three quarters 0x200 - 0xC0 = 0x140.
    p->mScalarA8[prev] = 0x200;
    p->mScalarA8[cur] = 0x100;
    // A playing pattern between frames 0 and 1: at a quarter the nearer cell is 0, at three quarters 1.
    p->mPattern.mFlags = FrameAnimCursor::kPlaying;
    p->mPattern.mFrameCount = 2;
    p->mPatternFrame[prev] = 0.0f;
    p->mPatternFrame[cur] = 1.0f;
    struct Case {
        const char* what;
        u32 t256;
        Vector4 at;
        u32 colour;
        f32 size;
        u32 cell;
        u32 scalar;
    } cases[] = {
        {"a quarter", 64, {1.0f, 3.0f, 2.0f, 0.0f}, 0xFF3FBF18u, 1.5f, 0, 0x1C0},
        {"three quarters", 192, {3.0f, 1.0f, 6.0f, 0.0f}, 0xFFBF3F28u, 2.5f, 1, 0x140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.calls.clear();
        // The generator keeps the fraction twice, in 256ths and as a float. Both are set so that
        // they describe the same moment, 64 and 0.25 for the first case.
        gen->mTimeFraction8 = c.t256;
        gen->mTimeFraction = static_cast<f32>(c.t256) / 256.0f;
        draw();
        ASSERT_EQ(mRecorder.of(Call::Push).size(), 1u);
        const Call push = mRecorder.of(Call::Push)[0];
        EXPECT_EQ(std::vector<u8>(push.vertex, push.vertex + 32),
                  massTestEncode(c.at, c.colour, c.size, c.cell, c.scalar));
    }
}

TEST_F(MassBillboardTest, ThePlainDrawSubmitsEvenWithoutParticlesAndOtherCodesDrawNothing) {
    buildMass();
    draw();
    // With no particle no Begin is made, yet the parameters and a draw of count 0 are still
    // submitted.
    EXPECT_EQ(mRecorder.kinds(), (std::vector<Call::Kind>{Call::Params, Call::Draw}));
    EXPECT_EQ(mRecorder.of(Call::Draw)[0].count, 0u);

    ASSERT_NE(massAt({0.0f, 0.0f, 0.5f, 0.0f}), nullptr);
    mRecorder.beginResult = GpuParticleStatus::kRefused;
    mRecorder.calls.clear();
    draw();
    // A refused Begin ends the draw: no push, no parameters and no draw follow, though a particle
    // is live.
    EXPECT_EQ(mRecorder.kinds(), std::vector<Call::Kind>{Call::Begin});

    // The least alpha is drawn.
    gen->freeAllParticles();
    ASSERT_NE(massAt({0.0f, 0.0f, 0.5f, 0.0f}, 0x01FFFFFFu), nullptr);
    mRecorder.beginResult = GpuParticleStatus::kOk;
    mRecorder.calls.clear();
    draw();
    ASSERT_EQ(mRecorder.of(Call::Push).size(), 1u);
    // The colour word starts at byte 12 with its low byte first, so byte 15 is the alpha: 1 x 256
    // >> 8 = 1, just above the 0 that would be skipped.
    EXPECT_EQ(mRecorder.of(Call::Push)[0].vertex[15], 0x01u);

    // A full buffer drops the particles it cannot take; the draw counts those it took.
    ASSERT_NE(massAt({1.0f, 0.0f, 0.5f, 0.0f}), nullptr);
    mRecorder.beginResult = GpuParticleStatus::kOk;
    // Two particles are live but the recorder takes one record. The refused push leaves no entry
    // in calls, and the draw still goes out.
    mRecorder.pushRoom = 1;
    mRecorder.calls.clear();
    draw();
    EXPECT_EQ(mRecorder.kinds(),
              (std::vector<Call::Kind>{Call::Begin, Call::Push, Call::Params, Call::Draw}));
    EXPECT_EQ(mRecorder.of(Call::Draw)[0].count, 1u);

    // Lifts the limit again. With live particles and room for them, an empty recording below can
    // only come from the draw code.
    mRecorder.pushRoom = ~0u;
    for (const u8 code : {u8{0}, u8{21}, u8{23}, u8{45}, u8{47}}) {
        SCOPED_TRACE(static_cast<u32>(code));
        mRecorder.calls.clear();
        gen->mDrawCode = code;
        draw();
        EXPECT_TRUE(mRecorder.calls.empty());
    }
}

TEST_F(MassBillboardTest, TheFadedDrawFadesPerParticleAndWithEveryParticleFadedOutMakesNoCall) {
    // Distance factor 0 at 0, 1 from 10 to 100, 0 from 200 on.
    const auto material = [](u32 flags) {
        // The flags are captured by value, because the returned function is called after the outer
        // one has ended.
        return [flags](EflBuilder& b, u32 at) {
            b.u16At(at, BillboardBlock::kDirectionBlock, kMassTestMaterialAt);
            b.u32At(at, kMassTestMaterialAt, flags);
            b.f32At(at, kMassTestMaterialAt + 20, 10.0f);
            b.f32At(at, kMassTestMaterialAt + 24, 100.0f).f32At(at, kMassTestMaterialAt + 28, 200.0f);
        };
    };
    buildMass(kHalfDirectional, material(kDrawMaterialDistanceFade | kDrawMaterialPerParticleFade));
    // The material in the block has chosen another draw code than the plain build's kGpu.
    ASSERT_EQ(gen->mDrawCode, MassBillboardDrawCode::kGpuFaded);
    // Halfway up the near ramp: 5 / 10 gives a factor of 0.5, or 128 in 256ths. The second
    // particle lies past 200 and the third on the flat part.
    ASSERT_NE(massAt({5.0f, 0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu), nullptr);
    ASSERT_NE(massAt({250.0f, 0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu), nullptr);
    ASSERT_NE(massAt({50.0f, 0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu), nullptr);
    draw();
    std::vector<u32> alphas;
    for (const Call& push : mRecorder.of(Call::Push))
        alphas.push_back(push.vertex[15]);
    // 5 away: 255 x 128 >> 8; 250 away: skipped; 50 away: full.
    EXPECT_EQ(alphas, (std::vector<u32>{127, 255}));
    EXPECT_EQ(mRecorder.of(Call::Draw).size(), 1u);

    // The element's own fade at the eye is 0: nothing is recorded, not even the draw.
    buildMass(kHalfDirectional, material(kDrawMaterialDistanceFade));
    // At 50 this particle would have full alpha by its own distance, so the empty recording shows
    // that the element's distance decides. The plain draw would still have submitted a count of 0.
    ASSERT_NE(massAt({50.0f, 0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu), nullptr);
    draw();
    EXPECT_TRUE(mRecorder.calls.empty());
}

TEST_F(MassBillboardTest, BirthTakesColourSizeAndPatternAndTheOwnersHook) {
    auto owner = std::make_unique<HookEffect>();
    // Kept because the move below empties owner; the effect then owns the object, so this pointer
    // lasts as long as that effect.
    HookEffect* hook = owner.get();
    buildMass(
        0, [](EflBuilder& b, u32 at) { b.u32At(at, BillboardBlock::kModeWord, 1); }, std::move(owner));
    // Must be set before the spawn, as birth multiplies it into the size: 1.0 x 2.0 = 2.0.
    gen->mWorldScale = 2.0f;
    auto* p = spawn<MassBillboardParticle>(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mBaseColor, 0xFF112233u);
    // Differs from the base colour just checked: the owner's hook has the last word on the colour
    // and the scalar, and both halves take its result.
    EXPECT_EQ(p->mColor[0], 0x11000000u);
    EXPECT_EQ(p->mColor[1], 0x11000000u);
    EXPECT_EQ(p->mScalarA8[0], 0x321u);
    EXPECT_EQ(p->mScalarA8[1], 0x321u);
    // Scalar B 1.0 times the generator scale.
    EXPECT_EQ(p->mSize[0], 2.0f);
    EXPECT_EQ(p->mSize[1], 2.0f);
    EXPECT_EQ(p->mPattern.mFrameCount, 2u);
    ASSERT_TRUE(gen->updateParticles());
    // After one birth and one step the hook has been called twice, each time with a count of 1.
    EXPECT_EQ(hook->counts, (std::vector<u32>{1, 1}));
}

TEST_F(MassBillboardTest, AFinishedPatternOrAFailedScalarBTrackFreesTheParticle) {
    struct Case {
        const char* what;
        u16 patternFlags;
        f32 scalarStep;
        std::vector<u16> liveAfterSteps; // particles counted live after each of three steps
    } cases[] = {
        // Two frames at speed 1: the second step reaches the end.
        {"a pattern played once that reports its end",
         FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd,
         0.0f,
         {1, 0, 0}},
        {"a looping pattern",
         FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop | FrameAnimCursor::kReportEnd,
         0.0f,
         {1, 1, 1}},
        // 1.0 - 0.6 = 0.4, then below 0.
        {"a shrinking second scalar", 0, -0.6f, {1, 0, 0}},
        {"a growing second scalar", 0, 0.5f, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildMass(0, [&](EflBuilder& b, u32 at) {
            b.u16At(at, kMassTestPatternFlags, c.patternFlags);
            b.f32At(at, kMassTestPatternSpeed, 1.0f);
            b.f32At(at, kMassTestScalarBStepBase, c.scalarStep);
            // A damping of 1.0 keeps the step size constant, as the scalar cases assume: 1.0, 0.4,
            // then -0.2, which frees the particle.
            b.f32At(at, kMassTestScalarBDamping, 1.0f);
        });
        auto* p = spawn<MassBillboardParticle>(*gen);
        ASSERT_NE(p, nullptr);
        std::vector<u16> live;
        for (u32 step = 0; step < 3; ++step) {
            // Read before the step, because the count below is of the particles the step began
            // with. For live results of 1, 0, 0 the counts are 1, 1, 0.
            const bool any = gen->mpActiveHead != nullptr;
            gen->updateParticles();
            live.push_back(gen->mpActiveHead != nullptr ? 1 : 0);
            // The count of the step includes the particle it freed.
            EXPECT_EQ(gen->getActiveCount(), any ? 1u : 0u) << "step " << step;
            // p may be read only while it is live. The first step frees no particle in these
            // cases, and the list head is checked so that a failure does not read a freed one.
            if (step == 0 && gen->mpActiveHead != nullptr) {
                // The step's pattern frame and size land in the current half.
                const u32 cur = p->currentHalf();
                EXPECT_EQ(p->mPatternFrame[cur], p->mPattern.mPosition);
                EXPECT_FLOAT_EQ(p->mSize[cur], p->mScalarB[cur] * gen->mWorldScale);
            }
        }
        EXPECT_EQ(live, c.liveAfterSteps);
    }
}

TEST_F(MassBillboardTest, AColourTrackBlendsByEachParticlesRandomAndAnimatesUnlessEvaluatedAtBirth) {
    constexpr u32 kTrackAt = 0x200;
    // A colour the track cannot give, since both of its ends have 0xFF0000 in the upper three
    // bytes. Finding it after a step means the track was not evaluated.
    constexpr u32 kSentinel = 0x80402010u;
    for (const u32 trackFlags : {0u, kKeyTrackEvaluateAtBirth}) {
        SCOPED_TRACE(trackFlags);
        buildMass(0, [=](EflBuilder& b, u32 at) {
            effect_test::TrackBytes track(trackFlags);
            // The two colours differ in the low byte alone, so that byte shows how far each
            // particle's random blended them.
            track.colorKey(0, 0xFF000000u, 0xFF0000FFu);
            b.bytes(at, kTrackAt, track.bytes());
            b.u16At(at, BillboardBlock::kColorTrack, kTrackAt);
        });
        const bool animated = trackFlags == 0;
        u32 blended = 0;
        std::vector<std::pair<MassBillboardParticle*, u32>> born;
        for (u32 n = 0; n < 4; ++n) {
            auto* p = spawn<MassBillboardParticle>(*gen);
            ASSERT_NE(p, nullptr);
            // The state bit is what marks a particle for evaluation in later steps; a track
            // evaluated at birth leaves it clear.
            EXPECT_EQ((p->mParticleState & BillboardState::kColorTrack) != 0, animated);
            EXPECT_EQ(p->mBaseColor & 0xFFFFFF00u, 0xFF000000u);
            EXPECT_EQ(p->mColor[0], p->mBaseColor);
            EXPECT_EQ(p->mColor[1], p->mBaseColor);
            const u32 blue = p->mBaseColor & 0xFFu;
            // A value strictly between the ends shows a blend; 0 or 0xFF could also come from
            // picking one end.
            if (blue != 0 && blue != 0xFF)
                ++blended;
            born.push_back({p, p->mBaseColor});
        }
        // The random is a draw's low byte, so most particles land between the two colours.
        EXPECT_GT(blended, 0u);
        for (auto& [p, colour] : born)
            p->mBaseColor = kSentinel;
        ASSERT_TRUE(gen->updateParticles());
        for (const auto& [p, colour] : born) {
            // The step is expected to give back exactly the birth colour, so the particle's random
            // has to be kept from birth and not drawn again.
            const u32 expected = animated ? colour : kSentinel;
            EXPECT_EQ(p->mBaseColor, expected);
            // The step copies the base colour into the current half in both cases, even when the
            // track left the base alone.
            EXPECT_EQ(p->mColor[p->currentHalf()], expected);
        }
    }
}

TEST_F(MassBillboardTest, DirectionObjectsAreSetAtBirthAndTransformedEveryStep) {
    // With these bits added the element also keeps a block for each particle, which the check
    // below expects to have the size of a ParticleDirection.
    constexpr u32 kHalfExtraPoints = (1u << 2) | (1u << 7);
    buildMass(kHalfDirectional | kHalfExtraPoints, [](EflBuilder& b, u32 at) {
        b.u16At(at, BillboardBlock::kDirectionBlock, kMassTestMaterialAt);
        b.u32At(at, kMassTestMaterialAt, 2u << kDrawMaterialAxisCodeShift);
    });
    ASSERT_EQ(gen->mExtraPointSize, sizeof(ParticleDirection));
    auto* p = spawn<MassBillboardParticle>(*gen);
    ASSERT_NE(p, nullptr);
    // The blocks lie in the generator's buffer by pool index. The cast to bytes matters, since the
    // offset and the size count bytes.
    auto& direction = *reinterpret_cast<ParticleDirection*>(
        static_cast<u8*>(gen->mpBuffer) + gen->mExtraPointOffset + p->mIndex * gen->mExtraPointSize);
    // At birth the local direction and both world halves agree, here on +y, so a draw before the
    // first step has a valid direction in either half.
    for (const Vector4& v : {direction.mLocal, direction.mWorld[0], direction.mWorld[1]}) {
        EXPECT_FLOAT_EQ(v.x, 0.0f);
        EXPECT_FLOAT_EQ(v.y, 1.0f);
        EXPECT_FLOAT_EQ(v.z, 0.0f);
    }
    // Spoils the world copies but not mLocal, so a correct result can only come from transforming
    // mLocal again.
    direction.mWorld[0] = direction.mWorld[1] = {9.0f, 9.0f, 9.0f, 9.0f};
    ASSERT_TRUE(gen->updateParticles());
    const Vector4& now = direction.mWorld[p->currentHalf()];
    EXPECT_FLOAT_EQ(now.x, 0.0f);
    EXPECT_FLOAT_EQ(now.y, 1.0f);
    EXPECT_FLOAT_EQ(now.z, 0.0f);
}

} // namespace mass_billboard_generator_test
