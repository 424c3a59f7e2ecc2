// The point kind: its particles' birth and step, the 32-byte point vertex each visible particle
// becomes, which particles the LOD mask, the alpha and the direction block's fade leave out, and
// the calls its point buffer gets.
#include "engine/effect/kinds/point_generator.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/tests/gpu_kind_test_support.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace point_generator_test {

using namespace gpu_kind_test;
using batch_test::FixedView;
using Call = RecordingBuffer::Call;
namespace Block = PointBlock;

// Offset, from the start of the particle block, where tests write the direction block. Its fade
// distances at +16 to +28 fall on 0x200 to 0x20F, which are also the first bytes of the colour
// track, so one block can hold the fade or the track but not both.
constexpr u32 kPointTestMaterialAt = 0x1f0;
constexpr u32 kPointTestTrackAt = 0x200;
// Works out to 0xA5. The first draw key word expected below is this shifted up by 5, 0x14A0.
constexpr u8 kPointTestBlendCode = 0x2A5 & 0xFF;

// The point vertex's first 24 bytes as the shaders read them, little-endian.
std::vector<u8> pointTestEncode(f32 x, f32 y, f32 z, u32 colour, u32 size88) {
    // The puts below cover all 24 bytes without a gap, so no byte is left at its initial zero by
    // accident.
    std::vector<u8> out(24, 0);
    const auto put = [&](u32 at, u32 v, u32 bytes) {
        // Writes the low byte first by shifting, so the result does not depend on the host's byte
        // order.
        for (u32 i = 0; i < bytes; ++i)
            out[at + i] = static_cast<u8>(v >> (8 * i));
    };
    // The float's bits are copied with memcpy because put takes integers; a numeric cast would
    // change the value and a pointer cast would break the aliasing rules.
    u32 bits;
    std::memcpy(&bits, &x, 4);
    put(0, bits, 4);
    std::memcpy(&bits, &y, 4);
    put(4, bits, 4);
    std::memcpy(&bits, &z, 4);
    put(8, bits, 4);
    put(12, colour, 4);
    put(16, 0x8000, 2);
    put(18, 0x8000, 2);
    // Taking away 32768 and adding it are the same modulo 65536: a size of 0x100 is stored as
    // 0x8100, and 0x9000 wraps round to 0x1000.
    put(20, (size88 - 32768u) & 0xFFFFu, 2);
    put(22, 0x8000, 2);
    return out;
}

// Takes just the 24 bytes that pointTestEncode describes; what follows them in the vertex is not
// compared.
std::vector<u8> pointTestBytes(const Call& c) {
    return {c.vertex, c.vertex + 24};
}

// Reads a word in host order at any byte offset, with no alignment needed. On a little-endian host
// the lower-addressed 16-bit field is the low half of the result.
u32 pointTestWordAt(const Call& c, u32 at) {
    u32 v;
    std::memcpy(&v, c.vertex + at, 4);
    return v;
}

// Fixture for the plain point tests. Call buildPoint first, as it sets gen and attaches the
// recorder; then spawn with pointAt, call draw and read the buffer calls back from mRecorder.
class PointGeneratorTest : public GpuKindFixture {
protected:
    // Two identity matrices put the eye at the origin, so a particle's distance from the eye is
    // the length of its position.
    PointGeneratorTest() : mView(identityMatrix(), identityMatrix()) {}

    // `half` is the block's half word, and `more` runs after the defaults so that it can overwrite
    // them. The return type has to stay void because the ASSERT_ macros return from the function.
    void buildPoint(u32 half = 0, std::function<void(EflBuilder&, u32)> more = {},
                    std::unique_ptr<uEffect> owner = nullptr) {
        build({kPointKind, 8,
               [=](EflBuilder& b, u32 at) {
                   b.u16At(at, kHalfWord, half);
                   b.u8At(at, Block::kBlendCode, kPointTestBlendCode);
                   // Both colours are equal, so whatever pick is made between them gives
                   // 0xFF112233. The birth test relies on that exact value.
                   b.u32At(at, Block::kColorA0, 0xFF112233u).u32At(at, Block::kColorA1, 0xFF112233u);
                   if (more)
                       more(b, at);
               }},
              std::move(owner));
        ASSERT_TRUE(mEffect->generatorsBuilt());
        gen = generator<cParticleGeneratorPoint>();
        ASSERT_NE(gen, nullptr);
        // Needs the generator, so it comes last. The tests look for buffer calls in mRecorder from
        // here on.
        hookRecorder(*gen);
    }
    // A particle at `at` with the colour and 8.8 size in both halves.
    PointParticle* pointAt(const Vector4& at, u32 colour = 0xFF203040u, u32 size = 0x100) {
        auto* p = spawn<PointParticle>(*gen);
        // EXPECT, not ASSERT, since this function returns a value. A failed spawn comes back as
        // null, which callers check with their own ASSERT_NE.
        EXPECT_NE(p, nullptr);
        if (p == nullptr)
            return nullptr;
        // Equal halves make the blend between them give the same result at any time fraction, so
        // tests using this helper need not set one.
        p->mPos[0] = p->mPos[1] = at;
        p->mColor[0] = p->mColor[1] = colour;
        p->mScalarA8[0] = p->mScalarA8[1] = size;
        return p;
    }
    // The default of 256 is full strength: an alpha of 255 stays 255 x 256 >> 8 = 255.
    void draw(u32 alpha = 256) { gen->draw(mView.draw(), alpha, nullptr); }

    FixedView mView;
    // Borrowed from the effect. Each buildPoint sets it anew, so tests that build in a loop must
    // not keep the old pointer.
    cParticleGeneratorPoint* gen = nullptr;
};

TEST_F(PointGeneratorTest, TheKindIsMadeByItsClassWithAPointBufferOfItsCapacity) {
    buildPoint();
    EXPECT_STREQ(gen->getDTI()->name(), "cParticleGeneratorPoint");
    EXPECT_EQ(gen->getDTI()->parent(), &cParticleGenerator::sDTI);
    ASSERT_NE(mOwnBuffer, nullptr);
    EXPECT_NE(dynamic_cast<GpuParticlePointBuffer*>(mOwnBuffer), nullptr);
    EXPECT_EQ(mOwnBuffer->capacity(), gen->mCapacity);
    // A half word of 0 gives the plain draw code; buildFaded below gets the directional one by
    // setting kHalfDirectional.
    EXPECT_EQ(gen->mDrawCode, PointDrawCode::kPlain);
    EXPECT_EQ(mEffect->mEffectFlags & uBaseEffect::kErrorGpuBuffer, 0u);
}

TEST_F(PointGeneratorTest, WithoutAGpuParticleSystemTheEffectFailsWithTheBufferError) {
    // Has to come before the build, because the point buffer is obtained while the generators are
    // being built.
    sGpuParticle::tearDown();
    // Calls build directly, since buildPoint asserts that the generators were built, which is just
    // what must fail here.
    build({kPointKind, 8, {}});
    EXPECT_FALSE(mEffect->generatorsBuilt());
    EXPECT_NE(mEffect->mEffectFlags & uBaseEffect::kErrorGpuBuffer, 0u);
    EXPECT_EQ(mEffect->mpManagerTop, nullptr);
}

TEST_F(PointGeneratorTest, EachVisibleParticleIsOnePointVertexOfTheStatedLayout) {
    // Each row gives both halves of a particle, how far t256 lies from the previous half (0) to
    // the current one (256), and the vertex expected. The second row's alpha is 255 x 128 >> 8 =
    // 127, or 0x7F.
    struct Case {
        const char* what;
        u32 alpha8;
        u32 prevColour, curColour;
        u32 prevSize, curSize;
        Vector4 prevAt, curAt;
        u32 t256;
        u32 colour; // expected
        u32 size;   // expected 8.8
        Vector4 at; // expected
    } cases[] = {
        {"size 1.0 gives 0x8100 beside 0x8000",
         256,
         0xFF203040u,
         0xFF203040u,
         0x100,
         0x100,
         {1.0f, -2.0f, 3.0f, 0.0f},
         {1.0f, -2.0f, 3.0f, 0.0f},
         256,
         0xFF203040u,
         0x100,
         {1.0f, -2.0f, 3.0f, 0.0f}},
        {"alpha8 128 halves alpha 255 to 127",
         128,
         0xFF203040u,
         0xFF203040u,
         0x100,
         0x100,
         {0.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 0.0f, 0.0f},
         256,
         0x7F203040u,
         0x100,
         {0.0f, 0.0f, 0.0f, 0.0f}},
        // Per channel 0x10 + ((0x30 - 0x10) x 64 >> 8) = 0x18, 0xFF - 64 = 0xBF, 0 + 63 = 0x3F; the
        // size 0x200 + (-0x100 x 64 >> 8) = 0x1C0; the position a quarter of the way.
        {"a quarter of the way between the halves",
         256,
         0xFF00FF10u,
         0xFFFF0030u,
         0x200,
         0x100,
         {0.0f, 4.0f, 0.0f, 0.0f},
         {4.0f, 0.0f, 8.0f, 0.0f},
         64,
         0xFF3FBF18u,
         0x1C0,
         {1.0f, 3.0f, 2.0f, 0.0f}},
        {"a size below 1/256 of the bias wraps",
         256,
         0xFFFFFFFFu,
         0xFFFFFFFFu,
         0x9000,
         0x9000,
         {0.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 0.0f, 0.0f},
         256,
         0xFFFFFFFFu,
         0x9000,
         {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    buildPoint();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one generator, so the last row's particle and recorded calls are removed
        // first; otherwise the exact call list checked below would not match.
        gen->freeAllParticles();
        mRecorder.calls.clear();
        PointParticle* p = pointAt({});
        ASSERT_NE(p, nullptr);
        // The halves are addressed through previousHalf and currentHalf because the particle
        // decides which index is the current one. Fixed indices could swap the ends of the blend.
        p->mColor[p->previousHalf()] = c.prevColour;
        p->mColor[p->currentHalf()] = c.curColour;
        p->mScalarA8[p->previousHalf()] = c.prevSize;
        p->mScalarA8[p->currentHalf()] = c.curSize;
        p->mPos[p->previousHalf()] = c.prevAt;
        p->mPos[p->currentHalf()] = c.curAt;
        // The integer and float forms hold the same fraction and must agree: 64 goes with 0.25.
        gen->mTimeFraction8 = c.t256;
        gen->mTimeFraction = static_cast<f32>(c.t256) / 256.0f;
        draw(c.alpha8);
        // Checks the whole sequence, which also guarantees that calls[1] is the push read next.
        ASSERT_EQ(mRecorder.kinds(), (std::vector<Call::Kind>{Call::Begin, Call::Push, Call::Draw}));
        const Call& push = mRecorder.calls[1];
        EXPECT_EQ(pointTestBytes(push), pointTestEncode(c.at.x, c.at.y, c.at.z, c.colour, c.size));
    }
    // The first case in words: bytes 20-23 read 0x80008100.
    gen->freeAllParticles();
    mRecorder.calls.clear();
    // The time fraction is still the last row's, which does not matter as pointAt fills both
    // halves alike.
    ASSERT_NE(pointAt({}, 0xFF000000u, 0x100), nullptr);
    draw();
    ASSERT_EQ(mRecorder.of(Call::Push).size(), 1u);
    // Bytes 16-19 are two 16-bit fields, each holding the bias 0x8000 with nothing added.
    EXPECT_EQ(pointTestWordAt(mRecorder.of(Call::Push)[0], 16), 0x80008000u);
    EXPECT_EQ(pointTestWordAt(mRecorder.of(Call::Push)[0], 20), 0x80008100u);
}

TEST_F(PointGeneratorTest, TheDrawCarriesThePassTheCountTheBlendCodeKeyAndTheBlocksDepth) {
    buildPoint(0, [](EflBuilder& b, u32 at) {
        // The flag makes the draw take its depth from the block's fixed value, 300, so the depth
        // expected below is 32766 - 300 = 32466.
        b.u32At(at, 4, ParticleDrawFlags::kBlockDepth);
        b.u16At(at, ParticleBlock::kFixedSortDepth, 300);
    });
    // Three particles show that the buffer is begun once and drawn once for the whole list, not
    // once per particle.
    for (u32 i = 0; i < 3; ++i)
        ASSERT_NE(pointAt({static_cast<f32>(i), 0.0f, 0.0f, 0.0f}), nullptr);
    draw();
    const std::vector<Call> draws = mRecorder.of(Call::Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(mRecorder.of(Call::Begin).size(), 1u);
    EXPECT_EQ(mRecorder.of(Call::Push).size(), 3u);
    EXPECT_EQ(draws[0].count, 3u);
    EXPECT_EQ(draws[0].pass, gen->mPrimitiveType);
    EXPECT_EQ(draws[0].key[0], u32{kPointTestBlendCode} << 5);
    EXPECT_EQ(draws[0].key[1], gen->mPacketFlags);
    EXPECT_EQ(draws[0].depth, 0x7FFE - 300);
    // The particles carry the same key pair.
    for (ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext) {
        EXPECT_EQ(r->mDrawKey[0], u32{kPointTestBlendCode} << 5);
        EXPECT_EQ(r->mDrawKey[1], gen->mPacketFlags);
    }
    // No texture or pattern: the point buffer takes none.
    EXPECT_TRUE(mRecorder.of(Call::Params).empty());
}

TEST_F(PointGeneratorTest, TheLodMaskSkipsParticlesByPoolIndex) {
    // Eye and generator are both at the origin, so the distance is 0: a start of 1000 is not
    // reached (level 0), a start of 0 is (level 1), and an end of 0 gives level 3. A particle is
    // drawn when its index and the level share no bits, so level 3 keeps 0 and 4.
    struct Case {
        const char* what;
        sEffect::LODRange range; // table 0: level 1 from the start on, 3 from the end on
        s32 lod;
        std::vector<u16> drawn;
    } cases[] = {
        {"level 0 draws all", {1000.0f, 2000.0f}, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"mask 1 skips the odd indices", {0.0f, 1000.0f}, 1, {0, 2, 4, 6}},
        {"mask 3 skips three of four", {0.0f, 0.0f}, 3, {0, 4}},
    };
    buildPoint();
    // Clears the bits that select the table, so the generator reads mLOD[0], the entry each row
    // replaces.
    gen->mDrawBits &= ~0xF00u; // LOD table 0
    for (u32 i = 0; i < 8; ++i)
        ASSERT_NE(pointAt({static_cast<f32>(i), 0.0f, 0.0f, 0.0f}), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.calls.clear();
        sEffect::spInstance->mLOD[0] = c.range;
        // Checks the level before drawing, so a wrong level is not mistaken for a mistake in the
        // skipping.
        ASSERT_EQ(gen->calcDrawLod(mView.draw()), c.lod);
        draw();
        std::vector<u16> drawn;
        for (const Call& push : mRecorder.of(Call::Push)) {
            f32 x;
            std::memcpy(&x, push.vertex, 4);
            drawn.push_back(static_cast<u16>(x));
        }
        // The particles were placed at x = their pool index.
        EXPECT_EQ(drawn, c.drawn);
        // The count covers the pushed vertices; skipped particles are not in it.
        ASSERT_EQ(mRecorder.of(Call::Draw).size(), 1u);
        EXPECT_EQ(mRecorder.of(Call::Draw)[0].count, c.drawn.size());
    }
}

TEST_F(PointGeneratorTest, TransparentParticlesOpenNoBufferAndOtherDrawCodesDrawNothing) {
    buildPoint();
    ASSERT_NE(pointAt({0.0f, 0.0f, 0.0f, 0.0f}, 0x00FFFFFFu), nullptr);
    // Alpha 1 x 128 >> 8 = 0.
    ASSERT_NE(pointAt({1.0f, 0.0f, 0.0f, 0.0f}, 0x01FFFFFFu), nullptr);
    // 128 halves the alpha. The first particle has alpha 0 to begin with and the second is rounded
    // down to 0, so neither is visible.
    draw(128);
    EXPECT_TRUE(mRecorder.of(Call::Begin).empty());
    EXPECT_TRUE(mRecorder.of(Call::Push).empty());
    // The plain draw still records its (empty) draw, as the buffer refuses one never begun.
    ASSERT_EQ(mRecorder.of(Call::Draw).size(), 1u);
    EXPECT_EQ(mRecorder.of(Call::Draw)[0].count, 0u);

    // The least alpha is drawn.
    gen->freeAllParticles();
    // At full strength 1 x 256 >> 8 = 1, which is above zero, so the particle is kept and its
    // colour arrives unchanged.
    ASSERT_NE(pointAt({0.0f, 0.0f, 0.0f, 0.0f}, 0x01FFFFFFu), nullptr);
    mRecorder.calls.clear();
    draw();
    ASSERT_EQ(mRecorder.of(Call::Push).size(), 1u);
    EXPECT_EQ(pointTestWordAt(mRecorder.of(Call::Push)[0], 12), 0x01FFFFFFu);

    // An alpha of 0 from the owner leaves out even an opaque particle.
    ASSERT_NE(pointAt({2.0f, 0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu), nullptr);
    mRecorder.calls.clear();
    draw(0);
    EXPECT_TRUE(mRecorder.of(Call::Begin).empty());

    // The particles are still alive and drawn at full strength, so the lack of calls comes from
    // the code alone. Unlike the plain draw with nothing visible, not even an empty Draw is
    // recorded.
    for (const u8 code : {u8{0}, u8{20}, u8{22}, u8{44}, u8{46}, u8{55}}) {
        SCOPED_TRACE(static_cast<u32>(code));
        mRecorder.calls.clear();
        gen->mDrawCode = code;
        draw();
        EXPECT_TRUE(mRecorder.calls.empty());
    }
}

TEST_F(PointGeneratorTest, ABufferThatCannotBeginEndsTheDrawAndAFullOneKeepsWhatItTook) {
    buildPoint();
    for (u32 i = 0; i < 3; ++i)
        ASSERT_NE(pointAt({static_cast<f32>(i), 0.0f, 0.0f, 0.0f}), nullptr);
    // A refused Begin is not tried again for the other two particles, and no Draw follows it.
    mRecorder.beginResult = GpuParticleStatus::kRefused;
    draw();
    EXPECT_EQ(mRecorder.kinds(), std::vector<Call::Kind>{Call::Begin});

    mRecorder.calls.clear();
    // Begin must succeed again before the limit of two pushes can be tested. The third particle
    // leaves no Push, and the two already taken are still drawn.
    mRecorder.beginResult = GpuParticleStatus::kOk;
    mRecorder.pushRoom = 2;
    draw();
    EXPECT_EQ(mRecorder.kinds(), (std::vector<Call::Kind>{Call::Begin, Call::Push, Call::Push, Call::Draw}));
    EXPECT_EQ(mRecorder.of(Call::Draw)[0].count, 2u);
}

// Adds a direction block with a distance fade to the point fixture, and works out the expected
// alphas separately from the generator.
class PointDirectionalTest : public PointGeneratorTest {
protected:
    // Distance factor 0 at 0, 1 from 10 to 100, 0 from 200 on, linear between.
    void buildFaded(u32 materialFlags) {
        buildPoint(kHalfDirectional, [materialFlags](EflBuilder& b, u32 at) {
            // The block is found through a 16-bit offset from the start of the particle block, the
            // same base the writes below use.
            b.u16At(at, Block::kDirectionBlock, kPointTestMaterialAt);
            b.u32At(at, kPointTestMaterialAt, materialFlags);
            b.f32At(at, kPointTestMaterialAt + 16, 0.0f).f32At(at, kPointTestMaterialAt + 20, 10.0f);
            b.f32At(at, kPointTestMaterialAt + 24, 100.0f).f32At(at, kPointTestMaterialAt + 28, 200.0f);
        });
        ASSERT_EQ(gen->mDrawCode, PointDrawCode::kDirectional);
    }
    // Alpha 255 through the factor of distance d, in 1/256 steps.
    static u32 fadedAlpha(double d) {
        // A distance of 5 gives 0.5, or 128 steps, and 255 x 128 >> 8 = 127. 50 gives all 256
        // steps and 255, 150 gives 127 again, and 250 gives 0.
        const double f = d < 10.0 ? d / 10.0 : d <= 100.0 ? 1.0 : d < 200.0 ? 1.0 - (d - 100.0) / 100.0 : 0.0;
        return (255u * static_cast<u32>(std::floor(f * 256.0))) >> 8;
    }
    std::vector<u32> pushedAlphas() const {
        std::vector<u32> out;
        // The alpha is the top byte of the colour word at offset 12. The values are kept in push
        // order, which the tests compare.
        for (const Call& push : mRecorder.of(Call::Push))
            out.push_back(pointTestWordAt(push, 12) >> 24);
        return out;
    }
};

TEST_F(PointDirectionalTest, EachParticleFadesByItsOwnDistanceUnderFlag4AndAFadeOfZeroSkipsIt) {
    buildFaded(kDrawMaterialDistanceFade | kDrawMaterialPerParticleFade);
    // The eye at the origin: distances 5, 50 and 150; 250 fades out.
    for (const f32 x : {5.0f, 50.0f, 250.0f, 150.0f})
        ASSERT_NE(pointAt({x, 0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu), nullptr);
    // The particle at 250 is third of four, so the alpha for 150 after it shows that a skipped
    // particle does not end the loop.
    draw();
    EXPECT_EQ(pushedAlphas(), (std::vector<u32>{fadedAlpha(5.0), fadedAlpha(50.0), fadedAlpha(150.0)}));
    EXPECT_EQ(mRecorder.of(Call::Draw).size(), 1u);
}

TEST_F(PointDirectionalTest, WithoutFlag4OneFadeOfTheGeneratorsDistanceServesEveryParticle) {
    buildFaded(kDrawMaterialDistanceFade);
    // Fading by their own distances would give 127 and nothing for these two. Equal alphas
    // therefore show that one shared fade is used.
    for (const f32 x : {5.0f, 250.0f})
        ASSERT_NE(pointAt({x, 0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu), nullptr);
    struct Case {
        const char* what;
        f32 eyeZ; // the eye on the z axis, the generator at the origin
        std::vector<u32> alphas;
    } cases[] = {
        {"the generator 50 away: full alpha for both", 50.0f, {255, 255}},
        {"the generator 150 away: half for both", 150.0f, {fadedAlpha(150.0), fadedAlpha(150.0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.calls.clear();
        Matrix44 view = identityMatrix();
        // A view matrix moves the world opposite to the eye, so an eye at z = 50 is a translation
        // of -50, held in row 3.
        view.m[3][2] = -c.eyeZ;
        FixedView eye(view, identityMatrix());
        gen->draw(eye.draw(), 256, nullptr);
        EXPECT_EQ(pushedAlphas(), c.alphas);
    }
    // At the generator the factor is 0: nothing is pushed and, faded, nothing is drawn at all.
    mRecorder.calls.clear();
    // mView has its eye at the origin, where the generator is. The single fade is 0 there, so the
    // draw stops before Begin and makes no empty Draw either.
    draw();
    EXPECT_TRUE(mRecorder.calls.empty());
}

TEST_F(PointGeneratorTest, BirthTakesThePickedColourInBothHalvesAndTheOwnersHookWhenItsNibbleIsSet) {
    for (const u32 hookMode : {1u, 0u}) {
        SCOPED_TRACE(hookMode);
        auto owner = std::make_unique<HookEffect>();
        // Taken before ownership moves into buildPoint. The effect owns the object afterwards, and
        // this pointer is for reading its counts while that effect lives.
        HookEffect* hook = owner.get();
        buildPoint(
            0, [=](EflBuilder& b, u32 at) { b.u32At(at, Block::kModeWord, hookMode); }, std::move(owner));
        auto* p = spawn<PointParticle>(*gen);
        ASSERT_NE(p, nullptr);
        // With mode 1 the hook's colour replaces the picked one in both halves; with mode 0 the
        // block's colour stays.
        const u32 drawn = hookMode != 0 ? 0x11000000u : 0xFF112233u;
        EXPECT_EQ(p->mBaseColor, 0xFF112233u); // the hook rewrites the drawn halves alone
        EXPECT_EQ(p->mColor[0], drawn);
        EXPECT_EQ(p->mColor[1], drawn);
        if (hookMode != 0) {
            EXPECT_EQ(p->mScalarA8[0], 0x321u);
            EXPECT_EQ(p->mScalarA8[1], 0x321u);
        }
        ASSERT_TRUE(gen->updateParticles());
        // The birth and the one step each add an entry when the hook is on. With mode 0 the list
        // stays empty.
        EXPECT_EQ(hook->counts, (hookMode != 0 ? std::vector<u32>{1, 1} : std::vector<u32>{}));
        EXPECT_EQ(gen->getActiveCount(), 1u);
    }
}

TEST_F(PointGeneratorTest, AnAnimatedColourTrackKeepsItsRandomAndTheStepTakesTheBaseColour) {
    struct Case {
        const char* what;
        u32 trackFlags;
        bool animated;
    } cases[] = {
        {"an animated track", 0, true},
        {"a track evaluated at birth", kKeyTrackEvaluateAtBirth, false},
    };
    // Cannot come from the track, whose colours all have alpha 0xFF and no red or green, so
    // finding it after the step means the track was not evaluated.
    constexpr u32 kSentinel = 0x80402010u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildPoint(0, [&](EflBuilder& b, u32 at) {
            effect_test::TrackBytes track(c.trackFlags);
            // The two ends differ in blue alone, so the low byte shows where the particle's random
            // fell between them.
            track.colorKey(0, 0xFF000000u, 0xFF0000FFu);
            b.bytes(at, kPointTestTrackAt, track.bytes());
            b.u16At(at, Block::kColorTrack, kPointTestTrackAt);
        });
        u32 blended = 0;
        std::vector<std::pair<PointParticle*, u32>> born;
        for (u32 n = 0; n < 4; ++n) {
            auto* p = spawn<PointParticle>(*gen);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ((p->mParticleState & kPointColorTrack) != 0, c.animated);
            // The track blends in blue alone, by the particle's random: its low byte (or bit 8).
            EXPECT_EQ(p->mBaseColor & 0xFFFFFF00u, 0xFF000000u);
            EXPECT_EQ(p->mColor[0], p->mBaseColor);
            EXPECT_EQ(p->mColor[1], p->mBaseColor);
            const u32 blue = p->mBaseColor & 0xFFu;
            // A blue strictly between the ends proves a blend and not just a choice of one end.
            // One such particle out of the four is enough.
            if (blue != 0 && blue != 0xFF)
                ++blended;
            born.push_back({p, p->mBaseColor});
        }
        EXPECT_GT(blended, 0u);
        // Overwrites the colour from birth, so the step has to either work it out again from the
        // kept random or carry this value on.
        for (auto& [p, colour] : born)
            p->mBaseColor = kSentinel;
        ASSERT_TRUE(gen->updateParticles());
        for (const auto& [p, colour] : born) {
            // The same random gives the same colour again; a birth-only track is not evaluated.
            const u32 expected = c.animated ? colour : kSentinel;
            EXPECT_EQ(p->mBaseColor, expected);
            EXPECT_EQ(p->mColor[p->currentHalf()], expected);
        }
    }
}

// Each particle's direction object: the direction block's axis (+y) through the joint at birth,
// carried again every step.
TEST_F(PointGeneratorTest, DirectionObjectsAreSetAtBirthAndTransformedEveryStep) {
    // These bits, together with the directional one, give the pool an extra object per particle.
    // With a half word of 0 mExtraPointSize is 0, as the last test asserts.
    constexpr u32 kHalfExtraPoints = (1u << 2) | (1u << 7);
    buildPoint(kHalfDirectional | kHalfExtraPoints, [](EflBuilder& b, u32 at) {
        b.u16At(at, Block::kDirectionBlock, kPointTestMaterialAt);
        b.u32At(at, kPointTestMaterialAt, 2u << kDrawMaterialAxisCodeShift);
    });
    // The object size is the stride of the address computed below, so it must match before the
    // cast is used.
    ASSERT_EQ(gen->mExtraPointSize, sizeof(ParticleDirection));
    auto* p = spawn<PointParticle>(*gen);
    ASSERT_NE(p, nullptr);
    // The objects lie in the pool's own buffer, starting at mExtraPointOffset and indexed by pool
    // index: particle 2 is two strides in.
    auto& direction = *reinterpret_cast<ParticleDirection*>(
        static_cast<u8*>(gen->mpBuffer) + gen->mExtraPointOffset + p->mIndex * gen->mExtraPointSize);
    for (const Vector4& v : {direction.mLocal, direction.mWorld[0], direction.mWorld[1]}) {
        EXPECT_FLOAT_EQ(v.x, 0.0f);
        EXPECT_FLOAT_EQ(v.y, 1.0f);
        EXPECT_FLOAT_EQ(v.z, 0.0f);
    }
    // Values no unit axis can have, so a correct direction afterwards must have been written by
    // the step.
    direction.mWorld[0] = direction.mWorld[1] = {9.0f, 9.0f, 9.0f, 9.0f};
    ASSERT_TRUE(gen->updateParticles());
    const Vector4& now = direction.mWorld[p->currentHalf()];
    EXPECT_FLOAT_EQ(now.x, 0.0f);
    EXPECT_FLOAT_EQ(now.y, 1.0f);
    EXPECT_FLOAT_EQ(now.z, 0.0f);
}

namespace {

// Rows 0-2 turn and scale; column 3 and row 3 are what a direction never takes.
Matrix44& pointTestMatrix(const cParticleGenerator&, const ParticleRecord& particle, Matrix44& out) {
    // Scales by the pool index plus one, so each particle gets a different matrix and using one
    // particle's matrix for another shows up.
    const f32 k = 1.0f + static_cast<f32>(particle.mIndex);
    // The 50s and 100s make a wrong transform visible: with the local w of 7, letting row 3 in
    // would add 700 to x before scaling.
    const f32 rows[4][4] = {{1, 2, 3, 50}, {4, 5, 6, 50}, {7, 8, 10, 50}, {100, 100, 100, 1}};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out.m[r][c] = rows[r][c] * k;
    return out;
}

} // namespace

TEST_F(PointGeneratorTest, TransformPointsTurnsEachLocalDirectionIntoTheCurrentWorldHalfOnly) {
    constexpr u32 kHalfExtraPoints = (1u << 2) | (1u << 7);
    buildPoint(kHalfDirectional | kHalfExtraPoints);
    std::vector<ParticleDirection*> directions;
    for (u32 i = 0; i < 2; ++i) {
        auto* p = spawn<PointParticle>(*gen);
        ASSERT_NE(p, nullptr);
        auto* d = reinterpret_cast<ParticleDirection*>(
            static_cast<u8*>(gen->mpBuffer) + gen->mExtraPointOffset + p->mIndex * gen->mExtraPointSize);
        d->mLocal = {1.0f, 2.0f, 3.0f, 7.0f};
        // Marks the half that must not be written; the last check in the loop below looks for it.
        d->mWorld[p->previousHalf()] = {-1.0f, -1.0f, -1.0f, -1.0f};
        directions.push_back(d);
    }
    // Without a matrix nothing moves.
    const ParticleDirection before = *directions[0];
    cParticleGeneratorPoint::transformPoints(*gen, nullptr);
    EXPECT_EQ(std::memcmp(&before, directions[0], sizeof before), 0);

    cParticleGeneratorPoint::transformPoints(*gen, &pointTestMatrix);
    u32 i = 0;
    // Walks the active list beside the spawn-ordered vector, so entry i must belong to the same
    // particle in both. The scale still comes from the record's own pool index.
    for (ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext, ++i) {
        SCOPED_TRACE(i);
        const f32 k = 1.0f + static_cast<f32>(r->mIndex);
        // (1, 2, 3) x rows 0-2: (1 + 8 + 21, 2 + 10 + 24, 3 + 12 + 30), w 0.
        const Vector4& w = directions[i]->mWorld[r->currentHalf()];
        EXPECT_FLOAT_EQ(w.x, 30.0f * k);
        EXPECT_FLOAT_EQ(w.y, 36.0f * k);
        EXPECT_FLOAT_EQ(w.z, 45.0f * k);
        // Exactly 0: letting column 3 in would give (1 + 2 + 3) x 50 = 300 before row 3 is even
        // counted.
        EXPECT_EQ(w.w, 0.0f);
        EXPECT_EQ(directions[i]->mWorld[r->previousHalf()].x, -1.0f);
    }
}

TEST_F(PointGeneratorTest, TransformPointsLeavesAPoolWithoutDirectionObjectsAlone) {
    buildPoint();
    ASSERT_EQ(gen->mExtraPointSize, 0u);
    ASSERT_NE(pointAt({1.0f, 2.0f, 3.0f, 0.0f}), nullptr);
    // Copies the whole pool buffer while a particle is alive. With a matrix function supplied, a
    // transform that took the zero-sized objects for real ones would change some of these bytes.
    const std::vector<u8> before(static_cast<u8*>(gen->mpBuffer),
                                 static_cast<u8*>(gen->mpBuffer) + gen->mBufferSize);
    cParticleGeneratorPoint::transformPoints(*gen, &pointTestMatrix);
    EXPECT_EQ(std::memcmp(before.data(), gen->mpBuffer, before.size()), 0);
}

} // namespace point_generator_test
