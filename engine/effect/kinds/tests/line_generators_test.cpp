// The line kinds' generator half: the draw codes their start picks, the per-view work, GPU line
// buffer and chain storage they reserve, the colours of their particles, the textured line's
// pattern and sort word, and the replay of a restarted element.
#include "engine/effect/kinds/line_generators.h"

#include "engine/app/tests/resource_test_support.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/draw/trail_gather.h"
#include "engine/effect/gpu/gpu_particle_buffer.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/gpu/tests/gpu_particle_test_support.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace line_generators_test {

using effect_fixtures::EflBuilder;

constexpr u32 kLineTestBlockBytes = 0x240;
constexpr u32 kTexlineKind = 3;
constexpr u32 kLineKind = 4;
constexpr u32 kTexlineChainKind = 13;
constexpr u32 kLineChainKind = 14;
constexpr const char* kLineTestTexture = "fx\\line_test";
constexpr const char* kLineTestAnim = "fx\\line_test_anim";
// Particle block: bit 0 of the u16 at +2 attaches a direction.
constexpr u32 kLineTestHalfWord = 2;
// The pattern settings the textured line reads: flags (u16) and speed (f32).
constexpr u32 kLineTestPatternFlags = 80;
constexpr u32 kLineTestPatternBase = 82;
constexpr u32 kLineTestPatternRange = 83;
constexpr u32 kLineTestPatternStartRange = 86;
constexpr u32 kLineTestPatternSpeed = 88;
// Where the tests put their key tracks: behind every field the kinds read.
constexpr u32 kLineTestTrackA = 0x1d0;
constexpr u32 kLineTestTrackB = 0x200;
// The scratch stride of every view: room for the largest line any test builds.
constexpr u32 kLineTestScratch = 1u << 20;
constexpr u32 kLineTestGpuArena = 4u << 20;
constexpr u8 kLineTestBlendCode = 0xA5;

// Motion word: kind 0 (the path history), n points, fade parameter and mode, chain type.
constexpr u32 lineTestMotionWord(u32 n, u32 fadeMode = 0, u32 chainType = 4, u32 fadeStart = 0) {
    return (n << 8) | (fadeStart << 16) | (fadeMode << 24) | (chainType << 28);
}

struct LineShape {
    u32 kind = kLineKind;
    u32 motionWord = lineTestMotionWord(4);
    u32 subdivisions = 0;
    u32 gpuNibble = 0;
    bool directed = false;
    u16 capacity = 2;
    // More fields; `at` is the particle block, `line` the line part's offset in it.
    std::function<void(EflBuilder&, u32 at, u32 line)> more;
};

LineShape lineTestShape(u32 kind) {
    LineShape shape;
    shape.kind = kind;
    return shape;
}

bool lineTestTextured(u32 kind) {
    return kind == kTexlineKind || kind == kTexlineChainKind;
}

effect_fixtures::EflImage lineTestList(const LineShape& shape) {
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    b.u8At(common, 15, 1).u32At(common, 16, 7);
    b.u16At(common, 12, shape.capacity);
    const u32 at = b.addBlock(kLineTestBlockBytes);
    const bool textured = lineTestTextured(shape.kind);
    const u32 line = textured ? LineBlock::kTexlineAt : LineBlock::kLineAt;
    // Only the textured kinds bind resources; their names lie outside the line part.
    if (textured) {
        b.name(at, effect_fixtures::EflLayout::kParticleTexture0, kLineTestTexture);
        b.name(at, effect_fixtures::EflLayout::kParticleAnim, kLineTestAnim);
    }
    b.u16At(at, kLineTestHalfWord, shape.directed ? 1 : 0);
    b.u8At(at, LineBlock::kBlendCode, kLineTestBlendCode);
    b.u8At(at, LineBlock::kModeWord, shape.gpuNibble << 4);
    b.u32At(at, LineBlock::kColorA0, 0xFF102030u).u32At(at, LineBlock::kColorA1, 0xFF102030u);
    b.u32At(at, line + LineBlock::kMotionWord, shape.motionWord);
    b.u16At(at, line + LineBlock::kSmoothing, shape.subdivisions);
    b.u32At(at, line + LineBlock::kColorB0, 0x80C0B0A0u).u32At(at, line + LineBlock::kColorB1, 0x80C0B0A0u);
    if (shape.more)
        shape.more(b, at, line);
    const u32 third = b.addBlock(64);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{common, 0}, {at, shape.kind}, {third, 0}, {draw, 0}});
    return b.build();
}

// An owner whose hook rewrites the colours and the 8.8 value it is handed, counting its calls.
class LineHookEffect : public uEffect {
public:
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        ++calls;
        for (u32 i = 0; i < count; ++i)
            colours[i] = 0x22000000u + calls * 0x10u + i;
        *static_cast<u32*>(scalar) = 0x400u + calls;
    }
    u32 calls = 0;
};

// An effect of one line element, set up as the game sets one up, with a per-view scratch large
// enough for every test's line. The GPU particle system stands only when a test sets it up.
class LineGeneratorsTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        (*mScope)->allocScratch(kLineTestScratch);
        mTexture = effect_fixtures::memoryTexture(kLineTestTexture, 64, 32);
        ASSERT_TRUE(mTexture);
        // One pattern of two cells.
        effect_fixtures::EanImage anim = effect_fixtures::eanFile(1, 2, 0, 0, 16, 8);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kLineTestAnim, anim.bytes);
        ASSERT_TRUE(mAnim);
    }
    void TearDown() override {
        // The effect first: it holds the list, and its generator a GPU buffer.
        mEffect.reset();
        mList.reset();
        mAnim.reset();
        mTexture.reset();
        sGpuParticle::tearDown();
        mScope.reset();
        ResourceFolderTest::TearDown();
    }
    void gpuUp() {
        ASSERT_NE(
            sGpuParticle::setUp(kLineTestGpuArena, kLineTestGpuArena, kLineTestGpuArena, kLineTestGpuArena),
            nullptr);
    }

    void build(const LineShape& shape, bool hookOwner = false) {
        mEffect.reset();
        mList.reset();
        // A name of its own each time: the manager shares the entry of a name.
        const std::string name = "fx\\line_list" + std::to_string(mBuilt++);
        mList =
            effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), lineTestList(shape).bytes);
        ASSERT_TRUE(mList);
        mEffect = hookOwner ? std::make_unique<LineHookEffect>() : std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
    }
    // Builds and expects the generator to stand.
    template <class T = cParticleGeneratorLine> T* built(const LineShape& shape) {
        build(shape);
        EXPECT_TRUE(mEffect->generatorsBuilt());
        auto* gen = dynamic_cast<T*>(mEffect->mpManagerTop);
        EXPECT_NE(gen, nullptr);
        return gen;
    }
    // A new particle, initialised as the emission initialises it; null when refused.
    template <class P = LineParticle> P* spawn(cParticleGenerator& gen) {
        ParticleRecord* p = gen.allocParticle(0);
        if (p == nullptr)
            return nullptr;
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        if (!gen.initParticle(*p, params)) {
            gen.freeParticle(p);
            return nullptr;
        }
        return static_cast<P*>(p);
    }
    static u32 liveParticles(const cParticleGenerator& gen) {
        u32 n = 0;
        for (const ParticleRecord* p = gen.mpActiveHead; p != nullptr; p = p->mpNext)
            ++n;
        return n;
    }

    std::optional<particle_test::EffectSystemScope> mScope;
    gpu_particle_test::SoftwareGpuScope mDevice; // outlives the GPU particle system's buffers
    effect_fixtures::HeldResource mTexture;
    effect_fixtures::HeldResource mAnim;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mEffect;
    u32 mBuilt = 0;
};

TEST_F(LineGeneratorsTest, TheKindsAreTheirClassesUnderTheGeneratorBase) {
    auto* line = built(lineTestShape(kLineKind));
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->getDTI()->name(), "cParticleGeneratorLine");
    EXPECT_EQ(line->getDTI()->parent(), &cParticleGenerator::sDTI);
    auto* texline = built<cParticleGeneratorTexline>(lineTestShape(kTexlineKind));
    ASSERT_NE(texline, nullptr);
    EXPECT_STREQ(texline->getDTI()->name(), "cParticleGeneratorTexline");
    EXPECT_EQ(texline->getDTI()->parent(), &cParticleGenerator::sDTI);
}

TEST_F(LineGeneratorsTest, StartPicksTheDrawCodeByKindGpuNibbleAndDirection) {
    struct Case {
        u32 kind;
        u32 gpuNibble;
        bool directed;
        u8 code;
    } cases[] = {
        {kLineKind, 0, false, LineDrawCode::kLine},
        {kLineKind, 0, true, LineDrawCode::kLineDirected},
        {kLineKind, 3, false, LineDrawCode::kLineGpu},
        {kLineKind, 3, true, LineDrawCode::kLineGpuDirected},
        // The chain kind draws on the CPU whatever the nibble says.
        {kLineChainKind, 0, false, LineDrawCode::kChainLine},
        {kLineChainKind, 0, true, LineDrawCode::kChainLineDirected},
        {kLineChainKind, 1, false, LineDrawCode::kChainLine},
        {kLineChainKind, 1, true, LineDrawCode::kChainLineDirected},
        // The textured line has no GPU path.
        {kTexlineKind, 0, false, TexlineDrawCode::kLine},
        {kTexlineKind, 0, true, TexlineDrawCode::kLineDirected},
        {kTexlineKind, 1, false, TexlineDrawCode::kLine},
        {kTexlineChainKind, 0, false, TexlineDrawCode::kChainLine},
        {kTexlineChainKind, 1, true, TexlineDrawCode::kChainLineDirected},
    };
    gpuUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " nibble " << c.gpuNibble << " directed " << c.directed);
        LineShape shape;
        shape.kind = c.kind;
        shape.gpuNibble = c.gpuNibble;
        shape.directed = c.directed;
        auto* gen = built(shape);
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->mDrawCode, c.code);
    }
}

TEST_F(LineGeneratorsTest, TheLinesBuildersFitTheWorkReservedForThem) {
    // Each case fills a buffer of exactly the reserved size with the largest line its draw builds
    // (under ASan a byte past the reservation fails the test).
    enum Builder { Plain, Smooth, SmoothGpu, Chain };
    struct Case {
        const char* what;
        u32 kind;
        u32 gpuNibble;
        u32 n, k, chainType;
        u32 pointBytes; // per drawn point
        Builder builder;
        bool gpuBuffer;
    } cases[] = {
        {"kind 4 on the CPU, unsmoothed", kLineKind, 0, 40, 0, 4, 64, Plain, false},
        {"kind 4 on the CPU, smoothed", kLineKind, 0, 40, 15, 4, 64, Smooth, false},
        {"kind 4 on the GPU, smoothed", kLineKind, 2, 40, 15, 4, 32, SmoothGpu, true},
        {"kind 14 with the GPU nibble draws on the CPU", kLineChainKind, 2, 40, 15, 3, 64, Chain, false},
        {"the textured line, smoothed", kTexlineKind, 0, 40, 15, 4, 64, Smooth, false},
    };
    gpuUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineShape shape;
        shape.kind = c.kind;
        shape.gpuNibble = c.gpuNibble;
        shape.motionWord = lineTestMotionWord(c.n, 0, c.chainType);
        shape.subdivisions = c.k;
        auto* gen = built(shape);
        ASSERT_NE(gen, nullptr);
        const u32 points = c.k != 0 ? c.n + (c.n - 1) * c.k : c.n;
        const u32 scratch = c.k != 0 ? 16 * c.n : 0;
        EXPECT_EQ(mEffect->mWorkSize, c.pointBytes * points + scratch);
        EXPECT_EQ(gen->mpGpuBuffer != nullptr, c.gpuBuffer);

        LineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        for (Vector4& at : p->mPos)
            at = {1.0f, 2.0f, 3.0f, 0.0f};
        gen->animate();
        std::vector<u8> work(mEffect->mWorkSize);
        u32 written = 0;
        switch (c.builder) {
        case Plain:
            prepareStripVertices(*gen, *p, work.data(), c.n);
            written = c.n;
            break;
        case Smooth:
            written = buildStrip(*gen, *p, work.data(), c.n, c.k);
            break;
        case SmoothGpu:
            written = buildStripC(*gen, *p, work.data(), c.n, c.k);
            break;
        case Chain:
            written = buildChainStrip(*gen, *p, work.data(), c.n, c.k);
            break;
        }
        EXPECT_EQ(written, points);
    }
}

TEST_F(LineGeneratorsTest, TheGpuLineNeedsTheGpuParticleSystemAndTakesABufferOfEveryDrawnPoint) {
    LineShape shape;
    shape.gpuNibble = 1;
    shape.motionWord = lineTestMotionWord(5);
    shape.subdivisions = 2;
    build(shape);
    EXPECT_FALSE(mEffect->generatorsBuilt());
    EXPECT_NE(mEffect->mEffectFlags & uBaseEffect::kErrorGpuBuffer, 0u);

    gpuUp();
    auto* gen = built(shape);
    ASSERT_NE(gen, nullptr);
    EXPECT_EQ(mEffect->mEffectFlags & uBaseEffect::kErrorGpuBuffer, 0u);
    auto* buffer = dynamic_cast<GpuParticleLineBuffer*>(gen->mpGpuBuffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->capacity(), u32{gen->mCapacity} * (5 + 4 * 2));
}

TEST_F(LineGeneratorsTest, OnlyAChainTypeBelowFourGetsChainStorageAndSteps) {
    struct Case {
        u32 kind;
        u32 chainType;
        bool chains;
    } cases[] = {
        {kLineChainKind, 4, false},
        {kLineChainKind, 3, true},
        {kTexlineChainKind, 4, false},
        {kTexlineChainKind, 3, true},
    };
    constexpr u32 kPoints = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " chain type " << c.chainType);
        LineShape shape;
        shape.kind = c.kind;
        shape.motionWord = lineTestMotionWord(kPoints, 0, c.chainType);
        auto* gen = built(shape);
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->mpStripBuffers != nullptr, c.chains);
        const u32 chainBytes = stripBufferBytes(gen->mCapacity, c.chainType, kPoints);
        EXPECT_EQ(chainBytes != 0, c.chains);
        EXPECT_GE(gen->mAttachSize, chainBytes);
        if (c.chains) {
            // A descriptor and n points a particle, the chains one after the other.
            const auto* chains = static_cast<const ChainDescriptor*>(gen->mpStripBuffers);
            EXPECT_EQ(chains[0].mNodeCount, kPoints);
            EXPECT_EQ(chains[1].mNodeCount, kPoints);
            EXPECT_EQ(reinterpret_cast<const u8*>(chains[1].mpNodes) -
                          reinterpret_cast<const u8*>(chains[0].mpNodes),
                      16 * kPoints);
        }

        LineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        for (Vector4& at : p->mPos)
            at = {1.0f, 2.0f, 3.0f, 0.0f};
        const u8* record = reinterpret_cast<const u8*>(p);
        const std::vector<u8> before(record, record + gen->mStride);
        gen->animate();
        Vector4 points[kPoints * 4] = {};
        const u32 copied = copyChainPoints(*gen, *p, points, kPoints);
        if (c.chains) {
            // The straight chain starts at the particle.
            ASSERT_EQ(copied, kPoints);
            EXPECT_FLOAT_EQ(points[0].x, 1.0f);
            EXPECT_FLOAT_EQ(points[0].y, 2.0f);
            EXPECT_FLOAT_EQ(points[0].z, 3.0f);
        } else {
            EXPECT_EQ(copied, 0u);
            EXPECT_EQ(std::vector<u8>(record, record + gen->mStride), before);
        }
    }
}

TEST_F(LineGeneratorsTest, WithOneColourBFollowsAnAnimatedColourAAndNoTrackOrPickOfBIsSpent) {
    constexpr u32 kEarly = 0xFF0000FFu;
    constexpr u32 kLate = 0xFF00FF00u;
    LineShape shape;
    shape.more = [](EflBuilder& b, u32 at, u32 line) {
        effect_test::TrackBytes a(effect_test::trackFlags(3));
        a.colorKey(0, kEarly, kEarly).colorKey(10, kLate, kLate);
        effect_test::TrackBytes bTrack(effect_test::trackFlags(3));
        bTrack.colorKey(0, 0x12345678u, 0x12345678u);
        b.bytes(at, kLineTestTrackA, a.bytes()).bytes(at, kLineTestTrackB, bTrack.bytes());
        b.u16At(at, LineBlock::kColorATrack, kLineTestTrackA);
        b.u16At(at, line + LineBlock::kColorBTrack, kLineTestTrackB);
    };
    auto* gen = built(shape);
    ASSERT_NE(gen, nullptr);
    // The colour-B pair is not taken with one colour.
    EXPECT_NE(gen->mColorB0, 0x80C0B0A0u);
    LineParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->mParticleState & LineTypeParticle::kColorATrack, 0u);
    EXPECT_EQ(p->mParticleState & LineTypeParticle::kColorBTrack, 0u);
    EXPECT_EQ(p->mColorRandomB, 0u);
    for (u32 half = 0; half < 2; ++half) {
        EXPECT_EQ(p->mColor[half][0], kEarly);
        EXPECT_EQ(p->mColor[half][1], kEarly);
    }
    for (const u32 frameFlags : {0u, static_cast<u32>(LineParticle::kRescaleColor)}) {
        SCOPED_TRACE(testing::Message() << "frame flags " << frameFlags);
        for (const u32 age : {0u, 5u, 10u, 20u}) {
            p->mAge = age;
            p->mFrameFlags = static_cast<u16>(frameFlags);
            ASSERT_TRUE(gen->updateParticle(*p));
            const u32* cur = p->mColor[p->currentHalf()];
            EXPECT_EQ(p->mRawColorA, age < 10 ? kEarly : kLate);
            EXPECT_EQ(cur[1], cur[0]) << "age " << age;
        }
    }
}

TEST_F(LineGeneratorsTest, AFadedLineTakesColourBFromItsTrackOrPair) {
    LineShape shape;
    shape.motionWord = lineTestMotionWord(4, 1);
    auto* gen = built(shape);
    ASSERT_NE(gen, nullptr);
    EXPECT_EQ(gen->mColorB0, 0x80C0B0A0u);
    LineParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mRawColorA, 0xFF102030u);
    EXPECT_EQ(p->mRawColorB, 0x80C0B0A0u);
    EXPECT_EQ(p->mColor[0][1], 0x80C0B0A0u);
    EXPECT_EQ(p->mColor[1][1], 0x80C0B0A0u);

    constexpr u32 kTrackColour = 0x40506070u;
    shape.more = [](EflBuilder& b, u32 at, u32 line) {
        effect_test::TrackBytes track(effect_test::trackFlags(3));
        track.colorKey(0, kTrackColour, kTrackColour);
        b.bytes(at, kLineTestTrackB, track.bytes());
        b.u16At(at, line + LineBlock::kColorBTrack, kLineTestTrackB);
    };
    gen = built(shape);
    ASSERT_NE(gen, nullptr);
    p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->mParticleState & LineTypeParticle::kColorBTrack, 0u);
    EXPECT_EQ(p->mRawColorB, kTrackColour);
    EXPECT_EQ(p->mColor[p->currentHalf()][1], kTrackColour);
}

TEST_F(LineGeneratorsTest, APatternThatEndsTakesItsTexlineWithItWhileALoopingOneLives) {
    struct Case {
        const char* what;
        u16 flags;
        bool survives;
    } cases[] = {
        {"played once, its end reported", FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd, false},
        {"looping", FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineShape shape;
        shape.kind = kTexlineKind;
        shape.more = [&](EflBuilder& b, u32 at, u32) {
            b.u16At(at, kLineTestPatternFlags, c.flags);
            b.f32At(at, kLineTestPatternSpeed, 1.0f);
        };
        auto* gen = built<cParticleGeneratorTexline>(shape);
        ASSERT_NE(gen, nullptr);
        auto* p = spawn<TexlineParticle>(*gen);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mParticleState & kParticleStatePatternBound, 0u);
        // Two cells: the third step runs past the last one.
        bool alive = true;
        for (u32 step = 0; step < 4 && alive; ++step) {
            alive = gen->updateParticle(*p);
            if (alive) {
                EXPECT_EQ(p->mFrame[p->currentHalf()], p->mPattern.mPosition);
            }
        }
        EXPECT_EQ(alive, c.survives);
        // The same through the pass, which frees the particle the step refuses.
        gen->freeAllParticles();
        ASSERT_NE(spawn<TexlineParticle>(*gen), nullptr);
        for (u32 step = 0; step < 4; ++step)
            gen->updateParticles();
        EXPECT_EQ(liveParticles(*gen), c.survives ? 1u : 0u);
    }
}

TEST_F(LineGeneratorsTest, ATexlineWithoutABoundAnimationShowsOneStillFrame) {
    LineShape shape;
    shape.kind = kTexlineKind;
    shape.more = [](EflBuilder& b, u32 at, u32) {
        b.u16At(at, kLineTestPatternFlags, FrameAnimCursor::kPlaying | TexlineParticle::kFlipV);
        b.f32At(at, kLineTestPatternSpeed, 1.0f);
        b.u16At(at, kLineTestPatternStartRange, 1);
    };
    auto* gen = built<cParticleGeneratorTexline>(shape);
    ASSERT_NE(gen, nullptr);
    // The element's record without its animation, for this generator only.
    EffectElementInfo unbound;
    EffectElementInfo* bound = gen->mpElementInfo;
    gen->mpElementInfo = &unbound;
    auto* p = spawn<TexlineParticle>(*gen);
    gen->mpElementInfo = bound;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mParticleState & kParticleStatePatternBound, 0u);
    EXPECT_EQ(p->mPattern.mFrameCount, 1u);
    EXPECT_EQ(p->mPattern.mPosition, 0.0f);
    EXPECT_EQ(p->mFrame[0], 0.0f);
    EXPECT_EQ(p->mFrame[1], 0.0f);
    // The flip still reaches the sort word.
    EXPECT_NE(p->mDrawKey[0] & (1u << 27), 0u);
    for (u32 step = 0; step < 3; ++step) {
        ASSERT_TRUE(gen->updateParticle(*p));
        EXPECT_EQ(p->mPattern.mPosition, 0.0f);
    }
}

TEST_F(LineGeneratorsTest, TheTexlineSortWordCarriesThePatternsFlipAndTransposeFlags) {
    struct Case {
        u16 flags;
        u32 bits;
    } cases[] = {
        {0, 0},
        {TexlineParticle::kFlipU, 1u << 26},
        {TexlineParticle::kFlipV, 1u << 27},
        {TexlineParticle::kTranspose, 1u << 28},
        {TexlineParticle::kFlipU | TexlineParticle::kFlipV | TexlineParticle::kTranspose, 7u << 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        LineShape shape;
        shape.kind = kTexlineKind;
        shape.more = [&](EflBuilder& b, u32 at, u32) { b.u16At(at, kLineTestPatternFlags, c.flags); };
        auto* gen = built<cParticleGeneratorTexline>(shape);
        ASSERT_NE(gen, nullptr);
        auto* p = spawn<TexlineParticle>(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mDrawKey[0], (u32{kLineTestBlendCode} << 5) | c.bits);
        EXPECT_EQ(p->mDrawKey[1], gen->mPacketFlags);
    }
    // The plain line's word has the blend code alone.
    auto* line = built(lineTestShape(kLineKind));
    ASSERT_NE(line, nullptr);
    LineParticle* p = spawn(*line);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mDrawKey[0], u32{kLineTestBlendCode} << 5);
}

TEST_F(LineGeneratorsTest, ARestartedElementRepeatsItsParticlesExactly) {
    LineShape shape;
    shape.kind = kTexlineKind;
    shape.motionWord = lineTestMotionWord(4, 2);
    shape.capacity = 4;
    shape.more = [](EflBuilder& b, u32 at, u32 line) {
        // Random blends of both pairs, a random pattern start and a random-keyed colour-A track.
        b.u8At(at, LineBlock::kColorPickMode, 1);
        b.u32At(at, LineBlock::kColorA0, 0xFF000000u).u32At(at, LineBlock::kColorA1, 0xFFFFFFFFu);
        b.u32At(at, line + LineBlock::kColorB0, 0x00FF0000u)
            .u32At(at, line + LineBlock::kColorB1, 0xFF00FFFFu);
        b.u16At(at, kLineTestPatternFlags, FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop);
        b.u16At(at, kLineTestPatternStartRange, 1);
        b.u8At(at, kLineTestPatternBase, 0).u8At(at, kLineTestPatternRange, 0);
        effect_test::TrackBytes a(0);
        a.colorKey(0, 0xFF000000u, 0xFFFFFFFFu);
        b.bytes(at, kLineTestTrackA, a.bytes());
        b.u16At(at, LineBlock::kColorATrack, kLineTestTrackA);
    };
    auto* gen = built<cParticleGeneratorTexline>(shape);
    ASSERT_NE(gen, nullptr);
    // What a particle is made of, its list links and pool index aside.
    const auto fields = [&](const TexlineParticle& p) {
        const u8* at = reinterpret_cast<const u8*>(&p);
        std::vector<u8> out(at + offsetof(ParticleRecord, mTag), at + gen->mStride);
        return out;
    };
    const auto run = [&] {
        std::vector<std::vector<u8>> out;
        for (u32 i = 0; i < 3; ++i) {
            auto* p = spawn<TexlineParticle>(*gen);
            EXPECT_NE(p, nullptr);
            if (p != nullptr)
                out.push_back(fields(*p));
        }
        return out;
    };
    const auto first = run();
    ASSERT_EQ(first.size(), 3u);
    // The draws differ from particle to particle.
    EXPECT_TRUE(first[0] != first[1] || first[1] != first[2]);
    gen->restart();
    ASSERT_EQ(gen->mpActiveHead, nullptr);
    EXPECT_EQ(run(), first);
}

TEST_F(LineGeneratorsTest, AnElementWhoseWorkCannotBeReservedIsNotBuilt) {
    const u32 scratch = (*mScope)->mTempBuffSize;
    for (const u32 kind : {kLineKind, kLineChainKind, kTexlineKind}) {
        SCOPED_TRACE(kind);
        // Four points need 256 bytes of work.
        (*mScope)->mTempBuffSize = 255;
        LineShape shape = lineTestShape(kind);
        shape.motionWord = lineTestMotionWord(4, 0, 3);
        build(shape);
        EXPECT_FALSE(mEffect->generatorsBuilt());
        EXPECT_NE(mEffect->mEffectFlags & uBaseEffect::kErrorWorkSize, 0u);
        (*mScope)->mTempBuffSize = 256;
        build(shape);
        EXPECT_TRUE(mEffect->generatorsBuilt());
    }
    (*mScope)->mTempBuffSize = scratch;
}

TEST_F(LineGeneratorsTest, TheOwnersHookSeesNewParticlesInBothHalvesAndLiveOnesEachStep) {
    for (const u32 hookMode : {0u, 1u}) {
        SCOPED_TRACE(hookMode);
        LineShape shape;
        shape.motionWord = lineTestMotionWord(4, 1);
        shape.more = [&](EflBuilder& b, u32 at, u32) { b.u8At(at, LineBlock::kModeWord, hookMode); };
        build(shape, true);
        ASSERT_TRUE(mEffect->generatorsBuilt());
        auto* owner = static_cast<LineHookEffect*>(mEffect.get());
        auto* gen = dynamic_cast<cParticleGeneratorLine*>(mEffect->mpManagerTop);
        ASSERT_NE(gen, nullptr);
        LineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        if (hookMode == 0) {
            ASSERT_TRUE(gen->updateParticles());
            EXPECT_EQ(owner->calls, 0u);
            EXPECT_EQ(p->mColor[p->currentHalf()][0], 0xFF102030u);
            continue;
        }
        ASSERT_EQ(owner->calls, 1u);
        for (u32 half = 0; half < 2; ++half) {
            SCOPED_TRACE(half);
            EXPECT_EQ(p->mColor[half][0], 0x22000010u);
            EXPECT_EQ(p->mColor[half][1], 0x22000011u);
            EXPECT_EQ(p->mScalarA8[half], 0x401u);
        }
        ASSERT_TRUE(gen->updateParticles());
        EXPECT_EQ(owner->calls, 2u);
        const u32 cur = p->currentHalf();
        EXPECT_EQ(p->mColor[cur][0], 0x22000020u);
        EXPECT_EQ(p->mColor[cur][1], 0x22000021u);
        EXPECT_EQ(p->mScalarA8[cur], 0x402u);
        EXPECT_EQ(p->mColor[cur ^ 1u][0], 0x22000010u);
    }
}

TEST_F(LineGeneratorsTest, ColoursWithoutTracksKeepTheirBirthPickRescaledOrNot) {
    constexpr u32 kPairA = 0xFF102030u;
    constexpr u32 kPairB = 0x80C0B0A0u;
    for (const bool rescale : {false, true}) {
        SCOPED_TRACE(rescale ? "rescaled every frame" : "as picked");
        LineShape shape;
        shape.motionWord = lineTestMotionWord(4, 1);
        auto* gen = built(shape);
        ASSERT_NE(gen, nullptr);
        if (rescale)
            gen->mFrameFlagsTemplate |= LineParticle::kRescaleColor;
        LineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mParticleState & (LineTypeParticle::kColorATrack | LineTypeParticle::kColorBTrack), 0u);
        for (u32 step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            ASSERT_TRUE(gen->updateParticles());
            EXPECT_EQ(p->mRawColorA, kPairA);
            EXPECT_EQ(p->mRawColorB, kPairB);
            // A sort weight of 1 keeps each colour as it is.
            const u32* cur = p->mColor[p->currentHalf()];
            EXPECT_EQ(cur[0], kPairA);
            EXPECT_EQ(cur[1], kPairB);
        }
    }
}

TEST_F(LineGeneratorsTest, ThePassCountsTheParticlesItVisitsAndReportsAnEmptyOrStoppedGenerator) {
    LineShape shape;
    shape.capacity = 3;
    auto* gen = built(shape);
    ASSERT_NE(gen, nullptr);
    EXPECT_FALSE(gen->updateParticles());
    for (u32 i = 0; i < 3; ++i)
        ASSERT_NE(spawn(*gen), nullptr);
    ASSERT_TRUE(gen->updateParticles());
    EXPECT_EQ(gen->mLiveCount, 3u);
    gen->mState &= ~ParticleState::kRunning;
    EXPECT_FALSE(gen->updateParticles());
    EXPECT_EQ(gen->mLiveCount, 0u);
}

TEST_F(LineGeneratorsTest, EachStepCarriesAParticlesLocalDirectionIntoItsCurrentHalf) {
    // Particle block +2 bits 2 and 7: every particle keeps a 48-byte direction block.
    constexpr u16 kOwnDirections = (1u << 2) | (1u << 7);
    LineShape shape;
    shape.more = [](EflBuilder& b, u32 at, u32) { b.u16At(at, kLineTestHalfWord, kOwnDirections); };
    auto* gen = built(shape);
    ASSERT_NE(gen, nullptr);
    ASSERT_EQ(gen->mExtraPointSize, 48u);
    ASSERT_NE(gen->mExtraPointOffset, 0u);
    LineParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    auto* block = reinterpret_cast<Vector4*>(static_cast<u8*>(gen->mpBuffer) + gen->mExtraPointOffset +
                                             u64{p->mIndex} * 48u);
    // A new local direction, and stale world halves: the step writes the current one.
    block[0] = {0.0f, 0.6f, 0.8f, 0.0f};
    block[1] = block[2] = {9.0f, 9.0f, 9.0f, 0.0f};
    ASSERT_TRUE(gen->updateParticles());
    const Vector4& world = block[1 + p->currentHalf()];
    EXPECT_EQ(std::vector<f32>({world.x, world.y, world.z}), (std::vector<f32>{0.0f, 0.6f, 0.8f}));
}

} // namespace line_generators_test
