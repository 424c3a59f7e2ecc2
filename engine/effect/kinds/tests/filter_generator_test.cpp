// The filter kind: its particles' set-up and step, and the screen-filter requests its frame makes,
// read back through a recording multi filter that keeps one copy per request and view.
#include "engine/effect/kinds/filter_generator.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/effect/kinds/tests/gpu_kind_test_support.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace filter_generator_test {

using namespace gpu_kind_test;
namespace B = FilterRequestBlock;

// Kind number that buildFilter puts in the built element; it has to be the one that yields
// cParticleGeneratorFilter, or the lookup of the generator there fails its assertion.
constexpr u32 kFilterKind = 9;
// Line count given to the sUnit of the fixture, so the lines run from 0 to 31. LinePastTheLast
// uses this same number as the first index out of range.
constexpr u32 kUnitLines = 32;
constexpr u32 kOwnerLine = 3;

// One request as a multi filter of one view received it.
struct Received {
    EffectFilterKind kind;
    u32 view;
    // Copied while the submit hook runs, so a test can read the request after the frame without
    // relying on how long the generator keeps its own.
    std::vector<u8> bytes;
    rTexture* mask;

    // Rebuilds the request by value from the recorded bytes. The caller must name the type that
    // belongs to `kind`: a larger type would read past the end of the vector. Copying also avoids
    // reading a request through a byte pointer that may not be aligned for it.
    template <class Request> Request as() const {
        Request out;
        std::memcpy(static_cast<void*>(&out), bytes.data(), sizeof out);
        return out;
    }
};

// Bridge from the hooks to the running fixture: the recording lambdas capture nothing, so they
// find the fixture's vector through this pointer. It is set in SetUp before the hooks are
// installed and is null between tests.
std::vector<Received>* gReceived = nullptr;

// The unit the first recording hook makes in place of a real multi filter. It draws nothing and
// only remembers the kind it was made for, which lets the submit hook check that a request reached
// a filter of its own kind.
class RecordingMultiFilter : public cUnit {
public:
    explicit RecordingMultiFilter(EffectFilterKind kind) : mKind(kind) {}
    EffectFilterKind mKind;
};

// Gives the number of bytes to copy for a kind, since the hook sees just a FilterRequest base
// pointer. A new kind needs a case here; without one the size is 0, nothing is copied and
// Received::as must not be used on the result.
u32 requestBytes(EffectFilterKind kind) {
    switch (kind) {
    case EffectFilterKind::RadialBlur:
        return sizeof(BlurFilterRequest);
    case EffectFilterKind::ColorCorrect:
        return sizeof(ColorCorrectFilterRequest);
    case EffectFilterKind::GodRays:
        return sizeof(GodRaysFilterRequest);
    case EffectFilterKind::Bloom:
        return sizeof(BloomFilterRequest);
    }
    return 0;
}

// Turns a draw mask with a single view bit into that view's index, so 0b100 gives 2. A mask with
// no bit or with several matches no view and gives ~0u, which makes a comparison of view lists
// fail visibly.
u32 viewOf(const cUnit* unit) {
    const u32 mask = unit->getDrawView();
    for (u32 v = 0; v < FilterEntryHeader::kViews; ++v)
        if (mask == (1u << v))
            return v;
    return ~0u;
}

// The entries are matched by position, so their order must follow the members of
// EffectFilterHooks. Of the six, the first makes a recording unit and the last stores the request;
// the others do nothing or answer true. The table has static storage because the effect system is
// handed its address.
const EffectFilterHooks kRecordingHooks{
    [](EffectFilterKind kind) -> cUnit* { return new RecordingMultiFilter(kind); },
    [](cUnit*, u32) {},
    [](cUnit*) { return true; },
    [](cUnit*, u32) {},
    [](cUnit*, u16, u32) {},
    [](cUnit* unit, EffectFilterKind kind, const FilterRequest* request, rTexture* mask) {
        // The cast holds because the units come from the first hook above, which makes nothing but
        // RecordingMultiFilter.
        EXPECT_EQ(static_cast<RecordingMultiFilter*>(unit)->mKind, kind);
        const u8* at = reinterpret_cast<const u8*>(request);
        // The inner braces pick the vector's range constructor and copy the whole derived request,
        // header and parameters, not just the base that the pointer names.
        gReceived->push_back({kind, viewOf(unit), {at, at + requestBytes(kind)}, mask});
        return true;
    },
};

// Fixture that puts its own unit manager and the recording hooks in place of the global ones for
// one test. Tests build an element with buildFilter, add particles with particleAt and read what
// one animate call submitted with frame.
class FilterGeneratorTest : public GpuKindFixture {
protected:
    void SetUp() override {
        GpuKindFixture::SetUp();
        // Kept so that TearDown can put back whatever manager was current, null included.
        mSavedUnits = sUnit::mpInstance;
        mUnits = std::make_unique<sUnit>(kUnitLines, 64);
        sUnit::mpInstance = mUnits.get();
        gReceived = &mReceived;
        mSavedHooks = sEffect::filterHooks();
        sEffect::setFilterHooks(&kRecordingHooks);
    }
    void TearDown() override {
        // The hooks go back before gReceived is cleared, so the recording table is no longer
        // installed once its target pointer is null.
        sEffect::setFilterHooks(mSavedHooks);
        gReceived = nullptr;
        // The effect is destroyed while sUnit::mpInstance still points to a live manager; only
        // then is the manager freed and the earlier one restored.
        mEffect.reset();
        mUnits.reset();
        sUnit::mpInstance = mSavedUnits;
        GpuKindFixture::TearDown();
    }

    // A filter element of `type` whose block the caller completes; the owner alive, drawn on a
    // drawing line, into views 0 and 2.
    void buildFilter(u32 type, std::function<void(EflBuilder&, u32)> more = {}) {
        // The lambda copies `type` and `more`, so it does not depend on this call's locals. The
        // number after the kind is the same for every test here.
        build({kFilterKind, 8, [=](EflBuilder& b, u32 at) {
                   // The filter fields lie where other kinds keep their first texture path.
                   b.bytes(at, 96, std::vector<u8>(80, 0));
                   b.u32At(at, B::kFlags, type);
                   // Runs last, so a test can overwrite anything written above it, the flags word
                   // included.
                   if (more)
                       more(b, at);
               }});
        ASSERT_TRUE(mEffect->generatorsBuilt());
        // Looked up again after each build, because a test that loops over cases builds a new
        // element every time.
        gen = generator<cParticleGeneratorFilter>();
        ASSERT_NE(gen, nullptr);
        // From here on the owner gets each condition that a request needs: alive, drawn, enabled,
        // and on a line that exists and is drawn. The test for missing requests takes these away
        // one at a time.
        mEffect->setBeFlag(cUnit::kBeAlive);
        mEffect->setDraw(true);
        mEffect->setDrawEnable(true);
        mEffect->setMoveLine(kOwnerLine);
        mEffect->setDrawView(0b101);
        mEffect->mEffectSerial = 0x1234;
        // Each view gets its own value, 0.125, 0.25, 0.375 and so on, so a header that mixes up
        // the views cannot match by chance.
        for (u32 i = 0; i < FilterEntryHeader::kViews; ++i)
            mEffect->mTransparency[i] = 0.125f * static_cast<f32>(i + 1);
        // The expected values of the stepping tests, such as 10 + 5 = 15, are worked out with this
        // at one.
        gen->mTimeFraction = 1.0f;
    }
    // Spawns one particle and writes its position into both buffer halves, so the result does not
    // depend on which half the frame reads. Particle set-up has already run by the time the
    // position is changed.
    FilterKindParticle* particleAt(const Vector4& at) {
        auto* p = spawn<FilterKindParticle>(*gen);
        // ASSERT_NE would return without a value, which does not compile in a function with a
        // result. The pointer may therefore come back null and callers assert it themselves.
        EXPECT_NE(p, nullptr);
        if (p != nullptr)
            p->mPos[0] = p->mPos[1] = at;
        return p;
    }
    // Clears the record first, so each call gives the requests of that one animate and nothing
    // from earlier frames. The result is a copy, which a later call does not alter. Particles are
    // not stepped here; tests do that through the update calls.
    std::vector<Received> frame() {
        mReceived.clear();
        gen->animate();
        return mReceived;
    }

    std::unique_ptr<sUnit> mUnits;
    sUnit* mSavedUnits = nullptr;
    std::vector<Received> mReceived;
    const EffectFilterHooks* mSavedHooks = nullptr;
    // Not owned by the fixture. It belongs to the effect just built, so a pointer taken before
    // another buildFilter must not be used after it.
    cParticleGeneratorFilter* gen = nullptr;
};

TEST_F(FilterGeneratorTest, TheKindIsMadeByItsClassWithTheFilterDrawCode) {
    buildFilter(ScreenFilterType::kBloom);
    EXPECT_STREQ(gen->getDTI()->name(), "cParticleGeneratorFilter");
    // Descriptors are compared by address, so this demands cParticleGenerator itself as the direct
    // parent, with no class in between.
    EXPECT_EQ(gen->getDTI()->parent(), &cParticleGenerator::sDTI);
    EXPECT_EQ(gen->mDrawCode, ParticleDrawCode::kFilter);
    EXPECT_EQ(gen->mStride, gen->mRecordSize) << "no extra bytes after a record";
}

TEST_F(FilterGeneratorTest, OneRequestPerLiveParticleAndViewWithTheHeaderOfEach) {
    // The 7 written as the block's priority is expected back as mPrimaryKey in the header.
    buildFilter(ScreenFilterType::kBloom, [](EflBuilder& b, u32 at) { b.u16At(at, B::kPriority, 7); });
    FilterKindParticle* a = particleAt({1.0f, 2.0f, 3.0f, 1.0f});
    FilterKindParticle* c = particleAt({4.0f, 5.0f, 6.0f, 1.0f});
    ASSERT_TRUE(a != nullptr && c != nullptr);
    // Set after the particles exist and still expected in mSourceId[1], so the header takes it
    // when the frame is made and not at birth.
    gen->mChainPosition = 5;
    const std::vector<Received> got = frame();
    ASSERT_EQ(got.size(), 4u); // two particles, views 0 and 2
    std::vector<u32> views, indices;
    for (const Received& r : got) {
        EXPECT_EQ(r.kind, EffectFilterKind::Bloom);
        const auto q = r.as<BloomFilterRequest>();
        // Every copy carries the owner's whole mask, 0b101, although each one was handed to the
        // filter of a single view.
        EXPECT_EQ(q.mHead.mViewMask, 0b101u);
        EXPECT_EQ(q.mHead.mPrimaryKey, 7u);
        EXPECT_EQ(q.mHead.mSecondaryKey, 0xFFFFFFFFu);
        EXPECT_EQ(q.mHead.mSourceId[0], 0x1234u);
        EXPECT_EQ(q.mHead.mSourceId[1], 5u);
        EXPECT_EQ(q.mHead.mReserved[0], 0u);
        EXPECT_EQ(q.mHead.mReserved[1], 0u);
        for (u32 i = 0; i < FilterEntryHeader::kViews; ++i)
            EXPECT_FLOAT_EQ(q.mHead.mViewFactor[i], 0.125f * static_cast<f32>(i + 1));
        views.push_back(r.view);
        indices.push_back(q.mHead.mSourceId[2]);
    }
    // Fixes the order: for each particle, its views in rising order, then the next particle. That
    // makes got[2] the first request of the second particle, whose x is 4.
    EXPECT_EQ(views, (std::vector<u32>{0, 2, 0, 2}));
    EXPECT_EQ(indices, (std::vector<u32>{a->mIndex, a->mIndex, c->mIndex, c->mIndex}));
    EXPECT_FLOAT_EQ(got[2].as<BloomFilterRequest>().mParam.mPosition.x, 4.0f);
}

// Each case starts from a set-up that does submit and removes a single condition; the last one
// instead uses a type number outside the four known ones and changes nothing.
TEST_F(FilterGeneratorTest, NoRequestsWhileTheOwnerIsHiddenOffADrawingLineOrForAnUnknownType) {
    enum Change {
        Hidden,
        DrawDisabled,
        Killed,
        NotStarted,
        LineNotDrawn,
        NoLine,
        LinePastTheLast,
        GeneratorHidden,
        NoEffectSystem,
        None
    };
    const struct {
        const char* name;
        u32 type;
        Change change;
    } cases[] = {
        {"hidden", ScreenFilterType::kBloom, Hidden},
        {"draw disabled", ScreenFilterType::kBloom, DrawDisabled},
        {"owner killed", ScreenFilterType::kColorCorrect, Killed},
        {"owner created, not yet alive", ScreenFilterType::kColorCorrect, NotStarted},
        {"line not drawn", ScreenFilterType::kBlur, LineNotDrawn},
        {"no line", ScreenFilterType::kBlur, NoLine},
        {"one line past the last", ScreenFilterType::kBlur, LinePastTheLast},
        {"generator hidden", ScreenFilterType::kGodRays, GeneratorHidden},
        {"no effect system", ScreenFilterType::kBloom, NoEffectSystem},
        {"type 4", 4, None},
    };
    // Kept because one case sets the singleton to null and it must be back before the next element
    // is built.
    sEffect* const effect = sEffect::spInstance;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buildFilter(c.type);
        ASSERT_NE(particleAt({}), nullptr);
        // Checks that the set-up gives requests before the change is made; otherwise the empty
        // frame below would prove nothing. The unknown type is exempt, since it has no working
        // state to start from.
        ASSERT_FALSE(frame().empty() && c.change != None);
        switch (c.change) {
        case Hidden:
            mEffect->setDraw(false);
            break;
        case DrawDisabled:
            mEffect->setDrawEnable(false);
            break;
        case Killed:
            mEffect->setBeFlag(cUnit::kBeKill);
            break;
        case NotStarted:
            mEffect->setBeFlag(cUnit::kBeCreated);
            break;
        case LineNotDrawn:
            mUnits->getLine(kOwnerLine).setDraw(false);
            break;
        case NoLine:
            mEffect->setMoveLine(cUnit::kNoMoveLine);
            break;
        case LinePastTheLast:
            mEffect->setMoveLine(kUnitLines);
            break;
        case GeneratorHidden:
            // Clears just the visible bit, leaving the other state bits of the generator as they
            // were.
            gen->mState &= ~ParticleState::kVisible;
            break;
        case NoEffectSystem:
            sEffect::spInstance = nullptr;
            break;
        case None:
            break;
        }
        EXPECT_TRUE(frame().empty());
        // The effect system and the unit line outlive the element, so they are restored here on
        // every pass; the other changes vanish with the next build. EXPECT above does not leave
        // the loop, so this also runs after a failed case.
        sEffect::spInstance = effect;
        mUnits->getLine(kOwnerLine).setDraw(true);
    }
}

TEST_F(FilterGeneratorTest, SamplesFollowTheOwnersFilterVolume) {
    const struct {
        u8 block;
        u32 volume;
        u8 samples;
    } cases[] = {{8, 0, 2}, {8, 1, 4}, {8, 2, 8}, {1, 0, 2}, {1, 1, 2}, {1, 2, 1}, {16, 0, 4}, {16, 3, 8}};
    // Volume 0 quarters the block's count and volume 1 halves it, so 8 gives 2 and 4. A reduced
    // count does not fall below 2: 1 gives 2 at volumes 0 and 1 but stays 1 at volume 2. At the
    // top, 16 at volume 3 gives 8.
    for (const auto& c : cases)
        EXPECT_EQ(cParticleGeneratorFilter::reducedSamples(c.block, c.volume), c.samples)
            << int{c.block} << " at volume " << c.volume;

    buildFilter(ScreenFilterType::kBlur, [](EflBuilder& b, u32 at) { b.u8At(at, B::kBlurSamples, 8); });
    ASSERT_NE(particleAt({}), nullptr);
    // The same particle serves all three volumes, so the volume must be read for each frame and
    // not fixed at birth.
    for (u32 volume : {0u, 1u, 2u}) {
        mEffect->setFilterVolume(volume);
        const std::vector<Received> got = frame();
        ASSERT_FALSE(got.empty());
        // 2 << volume gives 2, 4 and 8, the same results as the rows for a block count of 8 above.
        EXPECT_EQ(got[0].as<BlurFilterRequest>().mParam.mSamples, u8(2u << volume)) << volume;
    }
}

// Modes 0 and 3 work on the screen, while 1, 2, 4 and 5 work from a point in the world. Both sets
// of fields are written in every case, so a zero in the request shows that the generator left the
// field out for that mode.
TEST_F(FilterGeneratorTest, ScreenBlurModesCarryTheCentreAndRangesWorldModesThePointAndDepths) {
    for (u8 mode : {0, 3, 1, 2, 4, 5}) {
        SCOPED_TRACE(int{mode});
        buildFilter(ScreenFilterType::kBlur, [=](EflBuilder& b, u32 at) {
            b.u8At(at, B::kBlurMode, mode).u8At(at, B::kBlurBlendState, 1);
            // Bytes 80 and 84 hold the near and far depth, and 108 the blur width, which is
            // expected in all modes.
            b.f32At(at, 80, 10.0f).f32At(at, 84, 30.0f).f32At(at, 108, 0.5f);
            b.f32At(at, B::kBlurCenter, 0.25f).f32At(at, B::kBlurCenter + 4, 0.75f);
            b.f32At(at, B::kBlurStartW, 0.1f).f32At(at, B::kBlurStartW + 4, 0.2f);
            b.f32At(at, B::kBlurStartH, 0.3f).f32At(at, B::kBlurStartH + 4, 0.4f);
            b.f32At(at, 128, 0.5f).f32At(at, 132, 0.25f).f32At(at, 136, 1.0f).f32At(at, 140, 1.0f);
        });
        ASSERT_NE(particleAt({7.0f, 8.0f, 9.0f, 1.0f}), nullptr);
        const std::vector<Received> got = frame();
        ASSERT_EQ(got.size(), 2u);
        const RadialBlurParam r = got[0].as<BlurFilterRequest>().mParam;
        EXPECT_EQ(r.mMode, mode);
        EXPECT_FLOAT_EQ(r.mBlurWidth, 0.5f);
        EXPECT_FLOAT_EQ(r.mColor.y, 0.25f);
        const bool screen = mode == 0 || mode == 3;
        EXPECT_FLOAT_EQ(r.mCenter.x, screen ? 0.25f : 0.0f);
        EXPECT_FLOAT_EQ(r.mCenter.y, screen ? 0.75f : 0.0f);
        EXPECT_FLOAT_EQ(r.mStartW, screen ? 0.1f : 0.0f);
        EXPECT_FLOAT_EQ(r.mEndW, screen ? 0.2f : 0.0f);
        EXPECT_FLOAT_EQ(r.mStartH, screen ? 0.3f : 0.0f);
        EXPECT_FLOAT_EQ(r.mEndH, screen ? 0.4f : 0.0f);
        EXPECT_FLOAT_EQ(r.mWPos.x, screen ? 0.0f : 7.0f);
        EXPECT_FLOAT_EQ(r.mWPos.z, screen ? 0.0f : 9.0f);
        // The particle's w is 1, yet the request carries 0 there in both groups of modes.
        EXPECT_FLOAT_EQ(r.mWPos.w, 0.0f);
        EXPECT_FLOAT_EQ(r.mStartZ, screen ? 0.0f : 10.0f);
        EXPECT_FLOAT_EQ(r.mEndZ, screen ? 0.0f : 30.0f);
        EXPECT_EQ(r.mUseAngleFade, 0);
        EXPECT_FLOAT_EQ(r.mFadeAxis.x, 0.0f);
    }
}

// The block holds a depth range and the particle a position, but without kRaysUsePoint neither may
// reach the request; the direction and its length are sent instead.
TEST_F(FilterGeneratorTest, GodRaysWithoutAPointTakeTheBlockDirectionAndLeaveThePointAndDepthsZero) {
    buildFilter(ScreenFilterType::kGodRays, [](EflBuilder& b, u32 at) {
        b.f32At(at, 80, 10.0f).f32At(at, 84, 30.0f);
        b.f32At(at, B::kRaysDirectionLength, 500.0f);
        b.f32At(at, B::kRaysDirection, 0.0f).f32At(at, B::kRaysDirection + 4, -1.0f);
        b.f32At(at, B::kRaysDirection + 8, 0.5f);
        b.f32At(at, B::kRaysDecay, 0.8f).f32At(at, B::kRaysShadowFactor, 0.5f);
        // 0x21 is mode code 1 in the low four bits and quality code 2 in the high four. Mode code
        // 1 stays 1 in the filter's word.
        b.u8At(at, B::kRaysCodes, 0x21).u8At(at, B::kRaysIterations, 6);
        b.u8At(at, B::kRaysOptions, B::kRaysCutoff | B::kRaysUseGray);
    });
    ASSERT_NE(particleAt({7.0f, 8.0f, 9.0f, 1.0f}), nullptr);
    const std::vector<Received> got = frame();
    ASSERT_EQ(got.size(), 2u);
    const GodRaysParam g = got[0].as<GodRaysFilterRequest>().mParam;
    // The whole word is compared, so besides the mode, quality 2, six iterations and the two
    // options, no other bit may be set.
    EXPECT_EQ(g.mModeWord, 1u | (2u << GodRaysParam::kQualityShift) | (6u << GodRaysParam::kIterativeShift) |
                               GodRaysParam::kCutoff | GodRaysParam::kUseGray);
    EXPECT_FLOAT_EQ(g.mDirectionLength, 500.0f);
    EXPECT_FLOAT_EQ(g.mDirection.y, -1.0f);
    EXPECT_FLOAT_EQ(g.mDirection.z, 0.5f);
    EXPECT_FLOAT_EQ(g.mPoint.x, 0.0f);
    EXPECT_FLOAT_EQ(g.mPoint.z, 0.0f);
    EXPECT_FLOAT_EQ(g.mStartZ, 0.0f);
    EXPECT_FLOAT_EQ(g.mEndZ, 0.0f);
    EXPECT_FLOAT_EQ(g.mFadeAxis.x, 0.0f);
    EXPECT_FLOAT_EQ(g.mFadeBeginAngle, 0.0f);
    EXPECT_FLOAT_EQ(g.mDecay, 0.8f);
    EXPECT_FLOAT_EQ(g.mShadowFactor, 0.5f);
}

// A factor of 0.5 scales the shadow in both cases, 0.5 to 0.25, but the decay only with
// kRaysDecayByWeight, 0.8 to 0.4.
TEST_F(FilterGeneratorTest, GodRaysDecayFollowsTheWeightOnlyWhenAskedTheShadowAlways) {
    for (bool byWeight : {false, true}) {
        SCOPED_TRACE(byWeight);
        buildFilter(ScreenFilterType::kGodRays, [=](EflBuilder& b, u32 at) {
            b.f32At(at, B::kRaysDecay, 0.8f).f32At(at, B::kRaysShadowFactor, 0.5f);
            b.u8At(at, B::kRaysOptions, byWeight ? B::kRaysDecayByWeight : 0u);
        });
        FilterKindParticle* p = particleAt({});
        ASSERT_NE(p, nullptr);
        // Both halves are set, so the frame sees 0.5 whichever half is current.
        p->mFilter.mX[0] = p->mFilter.mX[1] = 0.5f;
        const std::vector<Received> got = frame();
        ASSERT_FALSE(got.empty());
        const GodRaysParam g = got[0].as<GodRaysFilterRequest>().mParam;
        EXPECT_FLOAT_EQ(g.mDecay, byWeight ? 0.4f : 0.8f);
        EXPECT_FLOAT_EQ(g.mShadowFactor, 0.25f);
    }
}

// The mode runs backwards: codes 0, 1 and 2 become 2, 1 and 0. The quality code is kept as it is.
// Larger codes count as 2 in both fields, so 0xF7 gives mode 0 and quality 2.
TEST_F(FilterGeneratorTest, GodRaysModeAndQualityCodesMapOntoTheFiltersWord) {
    const struct {
        u8 codes; // bits 0-3 mode code, 4-7 quality code
        u32 mode;
        u32 quality;
    } cases[] = {{0x00, 2, 0}, {0x11, 1, 1}, {0x22, 0, 2}, {0xF7, 0, 2}, {0x10, 2, 1}, {0x01, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.codes});
        buildFilter(ScreenFilterType::kGodRays,
                    [=](EflBuilder& b, u32 at) { b.u8At(at, B::kRaysCodes, c.codes); });
        ASSERT_NE(particleAt({}), nullptr);
        const std::vector<Received> got = frame();
        ASSERT_FALSE(got.empty());
        const u32 word = got[0].as<GodRaysFilterRequest>().mParam.mModeWord;
        EXPECT_EQ(word & GodRaysParam::kModeMask, c.mode);
        EXPECT_EQ((word >> GodRaysParam::kQualityShift) & 0xFu, c.quality);
    }
}

// Counterpart of the test without a point: with kRaysUsePoint the position and depths go out and
// the direction written below is dropped.
TEST_F(FilterGeneratorTest, GodRaysWithAPointCarryThePositionAndTheDepthRange) {
    buildFilter(ScreenFilterType::kGodRays, [](EflBuilder& b, u32 at) {
        b.f32At(at, 80, 10.0f).f32At(at, 84, 30.0f);
        b.f32At(at, B::kRaysDirection, 5.0f);
        b.u8At(at, B::kRaysOptions, B::kRaysUsePoint);
    });
    ASSERT_NE(particleAt({7.0f, 8.0f, 9.0f, 1.0f}), nullptr);
    const std::vector<Received> got = frame();
    ASSERT_EQ(got.size(), 2u);
    const GodRaysParam g = got[0].as<GodRaysFilterRequest>().mParam;
    EXPECT_NE(g.mModeWord & GodRaysParam::kUsePoint, 0u);
    // The codes byte is left at zero, and mode code 0 maps to 2 in the filter's word.
    EXPECT_EQ(g.mModeWord & 0xFu, 2u);
    EXPECT_EQ(g.mModeWord & (GodRaysParam::kUseLDR | GodRaysParam::kCutoff | GodRaysParam::kUseShadow |
                             GodRaysParam::kUseGray),
              0u);
    EXPECT_FLOAT_EQ(g.mPoint.y, 8.0f);
    EXPECT_FLOAT_EQ(g.mPoint.w, 0.0f);
    EXPECT_FLOAT_EQ(g.mStartZ, 10.0f);
    EXPECT_FLOAT_EQ(g.mEndZ, 30.0f);
    // The block's direction x is 5, so zero here means that it was withheld and not merely unset.
    EXPECT_FLOAT_EQ(g.mDirection.x, 0.0f);
}

// At blend 255 the colour takes two correctors: the first scales the picture by 1 - 255/255 = 0,
// the second brings in the colour. At blend 0 a single corrector of the block's own type is
// enough.
TEST_F(FilterGeneratorTest, AFullBlendZeroesThePictureAndAppliesTheWholeColour) {
    const struct {
        u8 blend;
        u32 type0;
        f32 factor0;
        u32 type1;
        f32 factor1;
    } cases[] = {
        {255, 8, 0.0f, 2, 0.75f}, // multiply by 0, then the full colour
        {0, 2, 0.75f, 0, 0.5f},   // only the first corrector; the second keeps its defaults
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.blend});
        buildFilter(ScreenFilterType::kColorCorrect, [=](EflBuilder& b, u32 at) {
            // The colour's three parts. The checks below look at the second one, 0.75, in
            // mFactor.y.
            b.f32At(at, 96, 0.25f).f32At(at, 100, 0.75f).f32At(at, 104, 0.75f);
            b.f32At(at, B::kCorrectGamma, 2.0f).f32At(at, B::kCorrectGamma + 4, 1.5f);
            b.f32At(at, B::kCorrectGamma + 8, 0.5f);
            b.u8At(at, B::kCorrectType, 2).u8At(at, B::kCorrectBlend, c.blend);
        });
        ASSERT_NE(particleAt({7.0f, 8.0f, 9.0f, 1.0f}), nullptr);
        const std::vector<Received> got = frame();
        ASSERT_EQ(got.size(), 2u);
        const ColorCorrectParam p = got[0].as<ColorCorrectFilterRequest>().mParam;
        EXPECT_EQ(p.mCorrector[0].mType, c.type0);
        EXPECT_NEAR(p.mCorrector[0].mFactor.y, c.factor0, 1e-6f);
        EXPECT_EQ(p.mCorrector[1].mType, c.type1);
        EXPECT_NEAR(p.mCorrector[1].mFactor.y, c.factor1, 1e-6f);
        EXPECT_NEAR(p.mCorrector[1].mFactor.w, 0.0f, 1e-6f);
        // The third corrector is enabled with type 0 whatever the blend.
        EXPECT_TRUE(p.mCorrector[2].mEnable);
        EXPECT_EQ(p.mCorrector[2].mType, 0u);
        // Full strength: the block's gamma.
        EXPECT_FLOAT_EQ(p.mGamma.x, 2.0f);
        EXPECT_FLOAT_EQ(p.mGamma.y, 1.5f);
        EXPECT_FLOAT_EQ(p.mGamma.z, 0.5f);
        EXPECT_FLOAT_EQ(p.mPos.y, 8.0f);
    }
}

// The blur-width pair counts only when both bits are set. With occlusion alpha alone the pair is
// offset 0 and scale 1, which leaves a width unchanged; with occlusion off both are 0.
TEST_F(FilterGeneratorTest, OcclusionNeedsBit10AndBlurWidthBothBits) {
    const struct {
        u32 flags;
        bool alpha;
        bool width;
        f32 offset;
        f32 scale;
    } cases[] = {
        {0, false, false, 0.0f, 0.0f},
        {B::kFlagOcclusionBlurWidth, false, false, 0.0f, 0.0f}, // bit 11 alone does nothing
        {B::kFlagOcclusionAlpha, true, false, 0.0f, 1.0f},
        {B::kFlagOcclusionAlpha | B::kFlagOcclusionBlurWidth, true, true, 3.0f, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // The option bits share one word with the filter type, so they are simply joined to it.
        buildFilter(ScreenFilterType::kBlur | c.flags, [](EflBuilder& b, u32 at) {
            b.f32At(at, B::kOcclusionRadius, 2.0f);
            b.f32At(at, B::kBlurOcclusionPair, 3.0f).f32At(at, B::kBlurOcclusionPair + 4, 4.0f);
        });
        ASSERT_NE(particleAt({}), nullptr);
        std::vector<Received> got = frame();
        ASSERT_FALSE(got.empty());
        const RadialBlurParam r = got[0].as<BlurFilterRequest>().mParam;
        EXPECT_EQ((r.mFlags & RadialBlurParam::kFlagOcclusionAlpha) != 0, c.alpha);
        EXPECT_EQ((r.mFlags & RadialBlurParam::kFlagOcclusionBlurWidth) != 0, c.width);
        EXPECT_FLOAT_EQ(r.mOcclusionSphereRadius, c.alpha ? 2.0f : 0.0f);
        EXPECT_FLOAT_EQ(r.mOcclusionBlurWidthOffset, c.offset);
        EXPECT_FLOAT_EQ(r.mOcclusionBlurWidthScale, c.scale);

        // The same flag bits are tried on god rays, which read the offset and scale from a place
        // of their own in the block and report the bits in the mode word.
        buildFilter(ScreenFilterType::kGodRays | c.flags, [](EflBuilder& b, u32 at) {
            b.f32At(at, B::kOcclusionRadius, 2.0f);
            b.f32At(at, B::kRaysOcclusionPair, 3.0f).f32At(at, B::kRaysOcclusionPair + 4, 4.0f);
        });
        ASSERT_NE(particleAt({}), nullptr);
        got = frame();
        ASSERT_FALSE(got.empty());
        const GodRaysParam g = got[0].as<GodRaysFilterRequest>().mParam;
        EXPECT_EQ((g.mModeWord & GodRaysParam::kOcclusionAlpha) != 0, c.alpha);
        EXPECT_EQ((g.mModeWord & GodRaysParam::kOcclusionBlurWidth) != 0, c.width);
        EXPECT_FLOAT_EQ(g.mOcclusionBlurWidthOffset, c.offset);
        EXPECT_FLOAT_EQ(g.mOcclusionBlurWidthScale, c.scale);
    }
}

// Alpha is multiplied into the colour and not sent: red 0.5 at alpha 0.5 arrives as 0.25, with w
// at 0. The distance fade goes on when either end of the depth range is nonzero, as the row with
// start 5 and end 0 shows.
TEST_F(FilterGeneratorTest, BloomColourIsPremultipliedAndADepthRangeOfZeroLeavesTheFadeOff) {
    const struct {
        f32 alpha;
        f32 start;
        f32 end;
        f32 red;
        bool fade;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, false}, {0.5f, 0.0f, 20.0f, 0.25f, true}, {1.0f, 5.0f, 0.0f, 0.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        buildFilter(ScreenFilterType::kBloom, [=](EflBuilder& b, u32 at) {
            b.f32At(at, 80, c.start).f32At(at, 84, c.end);
            b.f32At(at, 96, 0.5f).f32At(at, 100, 1.0f).f32At(at, 104, 0.25f).f32At(at, 108, c.alpha);
            b.f32At(at, B::kBloomDispersion, 4.0f).f32At(at, B::kBloomThreshold, 0.75f);
        });
        ASSERT_NE(particleAt({1.0f, 2.0f, 3.0f, 1.0f}), nullptr);
        const std::vector<Received> got = frame();
        ASSERT_EQ(got.size(), 2u);
        const BloomParam p = got[0].as<BloomFilterRequest>().mParam;
        EXPECT_FLOAT_EQ(p.mBloomColor.x, c.red);
        // Green is 1.0 in the block against red 0.5, so it stays twice the red at any alpha.
        EXPECT_FLOAT_EQ(p.mBloomColor.y, 2.0f * c.red);
        EXPECT_FLOAT_EQ(p.mBloomColor.w, 0.0f);
        EXPECT_EQ(p.mDistanceFade, c.fade);
        EXPECT_FLOAT_EQ(p.mBloomDispersion, 4.0f);
        EXPECT_FLOAT_EQ(p.mBloomThrethold, 0.75f);
        EXPECT_EQ(p.mStencilID, -1);
        EXPECT_FALSE(p.mConeFilter); // block bit 0 clear
    }

    // Colour correction names its switch differently but follows the same rule; no depth range is
    // written here, so its attenuation must be off.
    buildFilter(ScreenFilterType::kColorCorrect);
    ASSERT_NE(particleAt({}), nullptr);
    const std::vector<Received> got = frame();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].as<ColorCorrectFilterRequest>().mParam.mAttenuationEnable, 0u);
}

// The four types keep the edge fade in different fields, so the switch below gathers them into one
// set of locals and the checks are written once.
TEST_F(FilterGeneratorTest, TheEdgeFadeGoesIntoEveryTypeOnlyUnderItsFlag) {
    const u32 types[] = {ScreenFilterType::kBlur, ScreenFilterType::kColorCorrect, ScreenFilterType::kGodRays,
                         ScreenFilterType::kBloom};
    for (u32 type : types) {
        for (bool flagged : {false, true}) {
            SCOPED_TRACE(testing::Message() << type << (flagged ? " flagged" : ""));
            buildFilter(type | (flagged ? B::kFlagEdgeFade : 0u), [](EflBuilder& b, u32 at) {
                // The distance is a 16-bit integer in the block and arrives as a float, 24
                // becoming 24.0.
                b.u16At(at, B::kEdgeDistance, 24).f32At(at, B::kEdgeFloor, 0.375f);
            });
            ASSERT_NE(particleAt({}), nullptr);
            const std::vector<Received> got = frame();
            ASSERT_FALSE(got.empty());
            bool on = false;
            f32 width = 0.0f, floor = 0.0f;
            switch (type) {
            case ScreenFilterType::kBlur: {
                const RadialBlurParam r = got[0].as<BlurFilterRequest>().mParam;
                on = (r.mFlags & RadialBlurParam::kFlagEdgeFade) != 0;
                width = r.mEdgeFadeRange, floor = r.mEdgeFadeMinimum;
                break;
            }
            case ScreenFilterType::kColorCorrect: {
                const AngleFade f = got[0].as<ColorCorrectFilterRequest>().mParam.mAngleFade;
                on = f.mEdgeEnable != 0;
                width = f.mEdgeWidth, floor = f.mEdgeMinimum;
                break;
            }
            case ScreenFilterType::kGodRays: {
                const GodRaysParam g = got[0].as<GodRaysFilterRequest>().mParam;
                on = (g.mModeWord & GodRaysParam::kEdgeFade) != 0;
                width = g.mEdgeFadeWidth, floor = g.mEdgeFadeMinimum;
                break;
            }
            case ScreenFilterType::kBloom: {
                const BloomParam b = got[0].as<BloomFilterRequest>().mParam;
                on = b.mEdgeFade;
                width = b.mEdgeFadeWidth, floor = b.mEdgeMinimum;
                break;
            }
            }
            EXPECT_EQ(on, flagged);
            // Without the flag only the switch is pinned; what the width and floor then hold is
            // left open.
            if (flagged) {
                EXPECT_FLOAT_EQ(width, 24.0f);
                EXPECT_FLOAT_EQ(floor, 0.375f);
            }
        }
    }
}

// The start is clamped at zero first and the end is then held at or above it. In the second row
// the start goes 10 + 5 = 15, while the end goes 30 - 50 = -20 and is raised to 15.
TEST_F(FilterGeneratorTest, AMovingDepthRangeNeverGoesBelowZeroNorTheEndBelowTheStart) {
    const struct {
        u32 flags;
        f32 startStep;
        f32 endStep;
        f32 start;
        f32 end;
    } cases[] = {
        {1u << 9, -20.0f, -50.0f, 0.0f, 0.0f}, // both clamp
        {1u << 9, 5.0f, -50.0f, 15.0f, 15.0f}, // the end follows the start
        {1u << 9, 1.0f, 2.0f, 11.0f, 32.0f},
        {0, -20.0f, -50.0f, 10.0f, 30.0f}, // without bit 9 the birth values stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        buildFilter(ScreenFilterType::kBloom | c.flags, [=](EflBuilder& b, u32 at) {
            // Bytes 80 and 84 are the birth range, 88 and 92 what each step adds to its start and
            // end.
            b.f32At(at, 80, 10.0f).f32At(at, 84, 30.0f).f32At(at, 88, c.startStep).f32At(at, 92, c.endStep);
        });
        FilterKindParticle* p = particleAt({});
        ASSERT_NE(p, nullptr);
        // updateParticle is called directly for one particle, so the buffers are flipped by hand
        // first; the stepped values are then read from the current half.
        p->flipBuffers(0);
        ASSERT_TRUE(gen->updateParticle(*p));
        const Vector4& range = p->mFilter.mRange[p->currentHalf()];
        EXPECT_FLOAT_EQ(range.x, c.start);
        EXPECT_FLOAT_EQ(range.y, c.end);
    }
}

// The floor is 0.01. From 0.02, a step of -0.05 would give -0.03, so the scale is held at 0.01 and
// the step returns false. A zero step leaves 0.02 and the particle lives on.
TEST_F(FilterGeneratorTest, AMaskScaleStepDownBelowItsFloorEndsTheParticle) {
    // Common particle fields: the scalar's base, its per-step change and that change's damping.
    constexpr u32 kScalarBDamping = 28;
    constexpr u32 kScalarBBase = 40;
    constexpr u32 kScalarBStepBase = 48;
    const struct {
        f32 step;
        bool lives;
        f32 scale;
    } cases[] = {{0.05f, true, 0.07f}, {0.0f, true, 0.02f}, {-0.05f, false, 0.01f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        buildFilter(ScreenFilterType::kBloom, [=](EflBuilder& b, u32 at) {
            b.f32At(at, kScalarBBase, 0.02f)
                .f32At(at, kScalarBStepBase, c.step)
                .f32At(at, kScalarBDamping, 1.0f);
        });
        FilterKindParticle* p = particleAt({});
        ASSERT_NE(p, nullptr);
        p->flipBuffers(0);
        EXPECT_EQ(gen->updateParticle(*p), c.lives);
        EXPECT_FLOAT_EQ(p->mScalarB[p->currentHalf()], c.scale);
    }
}

TEST_F(FilterGeneratorTest, TheViewAngleFadeGoesOnlyWhereTheTypeTakesIt) {
    // Bits of the half word that, together with kHalfDirectional, give each particle room for a
    // ParticleDirection; the size assertion below confirms it.
    constexpr u32 kHalfExtraPoints = (1u << 2) | (1u << 7);
    // Where the test places the direction block inside the element. The generator finds it through
    // the 16-bit offset stored at B::kDirectionBlock.
    constexpr u32 kDirectionAt = 0x200;
    // Cast straight to the filter type word, so the order must match the ScreenFilterType values.
    enum Type { Blur, ColorCorrect, GodRays, Bloom };
    const struct {
        Type type;
        u8 option; // blur mode, god-rays options
        bool present;
    } cases[] = {{Blur, 0, false},   {Blur, 3, false},        {Blur, 1, true}, {GodRays, 0, false},
                 {GodRays, 1, true}, {ColorCorrect, 0, true}, {Bloom, 0, true}};
    // Blur takes the fade in world mode 1 but not in screen modes 0 and 3, god rays only with
    // option 1, and colour correction and bloom in the cases here without any option.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << int{c.option});
        buildFilter(static_cast<u32>(c.type), [=](EflBuilder& b, u32 at) {
            b.u16At(at, kHalfWord, kHalfDirectional | kHalfExtraPoints);
            b.u16At(at, B::kDirectionBlock, kDirectionAt);
            // Axis code 2 stands for +y, which is why the checks look for 1 in axis.y. The two
            // direction bits are set here and cleared in the next test.
            b.u32At(at, kDirectionAt, (2u << kDrawMaterialAxisCodeShift) | B::kDirTwoSided | B::kDirLarger);
            b.f32At(at, kDirectionAt + B::kDirInnerAngle, 0.125f)
                .f32At(at, kDirectionAt + B::kDirOuterAngle, 0.5f);
            b.f32At(at, kDirectionAt + B::kDirFloor, 0.25f);
            // The option byte has a different place in each type's part of the block, so it is
            // written only for the type that reads it.
            if (c.type == Blur)
                b.u8At(at, B::kBlurMode, c.option);
            if (c.type == GodRays)
                b.u8At(at, B::kRaysOptions, c.option);
        });
        ASSERT_EQ(gen->mExtraPointSize, sizeof(ParticleDirection));
        ASSERT_NE(particleAt({}), nullptr);
        const std::vector<Received> got = frame();
        ASSERT_FALSE(got.empty());
        Vector3 axis{};
        f32 inner = 0.0f, outer = 0.0f, floor = 0.0f;
        bool on = false, twoSided = false, larger = false;
        switch (c.type) {
        case Blur: {
            const RadialBlurParam r = got[0].as<BlurFilterRequest>().mParam;
            axis = r.mFadeAxis;
            inner = r.mFadeInnerAngle, outer = r.mFadeOuterAngle, floor = r.mFadeMinimum;
            on = r.mUseAngleFade != 0, twoSided = r.mAngleFadeTwoSided != 0,
            larger = r.mAngleFadeTakeSmaller != 0;
            break;
        }
        case ColorCorrect: {
            const AngleFade f = got[0].as<ColorCorrectFilterRequest>().mParam.mAngleFade;
            axis = f.mAxis;
            inner = f.mBeginAngle, outer = f.mEndAngle, floor = f.mMinimum;
            on = f.mEnable != 0, twoSided = f.mTwoSided != 0, larger = f.mTakeSmaller != 0;
            break;
        }
        case GodRays: {
            const GodRaysParam g = got[0].as<GodRaysFilterRequest>().mParam;
            axis = g.mFadeAxis;
            inner = g.mFadeBeginAngle, outer = g.mFadeEndAngle, floor = g.mFadeMinimum;
            on = (g.mModeWord & GodRaysParam::kAngleFade) != 0;
            twoSided = (g.mModeWord & GodRaysParam::kAngleTwoSided) != 0;
            larger = (g.mModeWord & GodRaysParam::kAngleTakeSmaller) != 0;
            break;
        }
        case Bloom: {
            const BloomParam b = got[0].as<BloomFilterRequest>().mParam;
            axis = b.mFadeAxis;
            inner = b.mFadeBeginAngle, outer = b.mFadeEndAngle, floor = b.mDirectionalMinimum;
            on = b.mDirectionalFade, twoSided = b.mDirectionalTwoSided, larger = b.mDirectionalTakeSmaller;
            break;
        }
        }
        EXPECT_EQ(on, c.present);
        EXPECT_EQ(twoSided, c.present);
        EXPECT_EQ(larger, c.present);
        // A type that does not take the fade must send zeros for the axis, angles and floor, not
        // just a cleared switch.
        EXPECT_FLOAT_EQ(axis.y, c.present ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(axis.w, 0.0f);
        EXPECT_FLOAT_EQ(inner, c.present ? 0.125f : 0.0f);
        EXPECT_FLOAT_EQ(outer, c.present ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(floor, c.present ? 0.25f : 0.0f);
    }
}

// Takes away one of the two needs at a time. An offset of 0 means that there is no direction
// block, even though its bytes are still written at 0x200, so the offset alone makes the
// difference.
TEST_F(FilterGeneratorTest, TheAngleFadeNeedsTheDirectionBlockAndTheExtraPointsAndReadsItsOwnBits) {
    constexpr u32 kHalfExtraPoints = (1u << 2) | (1u << 7);
    constexpr u32 kDirectionAt = 0x200;
    const struct {
        const char* name;
        u32 half;
        u16 directionAt;
        bool present;
    } cases[] = {
        {"both", kHalfDirectional | kHalfExtraPoints, kDirectionAt, true},
        {"no direction block", kHalfDirectional | kHalfExtraPoints, 0, false},
        {"no extra points", kHalfDirectional, kDirectionAt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buildFilter(ScreenFilterType::kBloom, [=](EflBuilder& b, u32 at) {
            b.u16At(at, kHalfWord, c.half);
            b.u16At(at, B::kDirectionBlock, c.directionAt);
            // Neither two-sided nor the larger angle.
            b.u32At(at, kDirectionAt, 2u << kDrawMaterialAxisCodeShift);
            b.f32At(at, kDirectionAt + B::kDirInnerAngle, 0.125f);
        });
        ASSERT_NE(particleAt({}), nullptr);
        const std::vector<Received> got = frame();
        ASSERT_FALSE(got.empty());
        const BloomParam b = got[0].as<BloomFilterRequest>().mParam;
        EXPECT_EQ(b.mDirectionalFade, c.present);
        EXPECT_FALSE(b.mDirectionalTwoSided);
        EXPECT_FALSE(b.mDirectionalTakeSmaller);
        EXPECT_FLOAT_EQ(b.mFadeBeginAngle, c.present ? 0.125f : 0.0f);
    }
}

// Fills the pool to its last record, because the directions lie after the records and a wrong
// offset or size would show first at the end of the buffer.
TEST_F(FilterGeneratorTest, EveryParticleOfAFullPoolCarriesItsFadeAxis) {
    constexpr u32 kHalfExtraPoints = (1u << 2) | (1u << 7);
    constexpr u32 kDirectionAt = 0x200;
    buildFilter(ScreenFilterType::kBloom, [](EflBuilder& b, u32 at) {
        b.u16At(at, kHalfWord, kHalfDirectional | kHalfExtraPoints);
        b.u16At(at, B::kDirectionBlock, kDirectionAt);
        b.u32At(at, kDirectionAt, 2u << kDrawMaterialAxisCodeShift);
    });
    ASSERT_EQ(gen->mExtraPointSize, sizeof(ParticleDirection));
    // The last record's direction ends the pool's buffer.
    ASSERT_EQ(gen->mExtraPointOffset + gen->mCapacity * gen->mExtraPointSize, gen->mBufferSize);
    for (u32 i = 0; i < gen->mCapacity; ++i)
        ASSERT_NE(particleAt({}), nullptr);
    const std::vector<Received> got = frame();
    // Views 0 and 2 each get a request for every particle, hence twice the capacity.
    ASSERT_EQ(got.size(), 2u * gen->mCapacity);
    for (const Received& r : got) {
        const auto q = r.as<BloomFilterRequest>();
        // Names the particle's index in a failure message, since the requests are otherwise alike.
        SCOPED_TRACE(q.mHead.mSourceId[2]);
        EXPECT_FLOAT_EQ(q.mParam.mFadeAxis.y, 1.0f);
    }
}

TEST_F(FilterGeneratorTest, EachStepTurnsTheFadeAxisWithTheJointFrame) {
    constexpr u32 kHalfExtraPoints = (1u << 2) | (1u << 7);
    constexpr u32 kDirectionAt = 0x200;
    buildFilter(ScreenFilterType::kBloom, [](EflBuilder& b, u32 at) {
        b.u16At(at, kHalfWord, kHalfDirectional | kHalfExtraPoints);
        b.u16At(at, B::kDirectionBlock, kDirectionAt);
        b.u32At(at, kDirectionAt, 2u << kDrawMaterialAxisCodeShift);
    });
    ASSERT_NE(gen->mpJointSlot, nullptr);
    // Born before the joint matrix is replaced below, so the turned axis seen later comes from the
    // step and not from the set-up.
    ASSERT_NE(particleAt({}), nullptr);
    // A quarter turn about z: the +y axis goes to -x.
    Matrix44 turn = identityMatrix();
    // Vectors are rows here, so +y picks out row 1 of the matrix, which becomes (-1, 0, 0).
    turn.m[0][0] = turn.m[1][1] = 0.0f;
    turn.m[0][1] = 1.0f;
    turn.m[1][0] = -1.0f;
    gen->mpJointSlot->mPrimaryMatrix = turn;
    // One step is enough to carry the new joint frame into the axis; the frame afterwards just
    // reads it.
    ASSERT_TRUE(gen->updateParticles());
    const std::vector<Received> got = frame();
    ASSERT_FALSE(got.empty());
    const Vector3 axis = got[0].as<BloomFilterRequest>().mParam.mFadeAxis;
    EXPECT_NEAR(axis.x, -1.0f, 1e-6f);
    EXPECT_NEAR(axis.y, 0.0f, 1e-6f);
}

// The result tells whether particles remain: false for an empty pool, true once one is alive and
// survives the step.
TEST_F(FilterGeneratorTest, AStepWithoutParticlesReportsNothingLeft) {
    buildFilter(ScreenFilterType::kBloom);
    EXPECT_FALSE(gen->updateParticles());
    ASSERT_NE(particleAt({}), nullptr);
    EXPECT_TRUE(gen->updateParticles());
}

// Bloom is the control: its range is set to 10 and 30 at birth, while type 4 leaves it at zero
// from the same block. Ageing and the live count must work the same for both.
TEST_F(FilterGeneratorTest, AnUnknownTypeSetsNothingUpButItsParticlesStillStep) {
    // The 4 is unsigned so that both entries have one type, which a braced list in a range-for
    // needs.
    for (u32 type : {ScreenFilterType::kBloom, 4u}) {
        SCOPED_TRACE(type);
        buildFilter(type, [](EflBuilder& b, u32 at) { b.f32At(at, 80, 10.0f).f32At(at, 84, 30.0f); });
        FilterKindParticle* p = particleAt({});
        ASSERT_NE(p, nullptr);
        const f32 start = type == 4 ? 0.0f : 10.0f;
        EXPECT_FLOAT_EQ(p->mFilter.mRange[0].x, start);
        EXPECT_FLOAT_EQ(p->mFilter.mRange[1].y, type == 4 ? 0.0f : 30.0f);
        const u32 age = p->mAge;
        ASSERT_TRUE(gen->updateParticles());
        EXPECT_EQ(gen->getActiveCount(), 1u);
        EXPECT_EQ(p->mAge, age + 1);
        // Read through currentHalf because the step has changed buffers. Bit 9 is clear for both
        // types, so the range keeps its birth value.
        EXPECT_FLOAT_EQ(p->mFilter.mRange[p->currentHalf()].x, start);
    }
}

} // namespace filter_generator_test
