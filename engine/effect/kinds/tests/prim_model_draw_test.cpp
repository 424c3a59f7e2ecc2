// The primitive-model draws: what is drawn at all (work area, shape, alpha, empty list), which
// routine a shape and its variant reach, the ring's commands and vertex fields against the ring in
// double, and the directional set's gate, distance fade and occlusion points.
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/prim_model_writers.h"
#include "engine/effect/kinds/tests/prim_model_test_support.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/render/prim/prim_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace prim_model_draw_test {

using namespace prim_model_test;
using batch_test::FixedView;
using batch_test::RecordingBatch;

// The fade sub-block: its offset at +0x3E, present with bit 0 of the u16 at +2.
constexpr u32 kFadeBlockOffsetAt = 0x3E;
constexpr u32 kFadeBlockAt = 0x360;
constexpr u32 kFadeOcclusion = 1u << 1;
constexpr u32 kFadePerParticle = 1u << 2;
constexpr u32 kFadeDistance = 1u << 29;

struct FadeBlock {
    u32 flags = 0;
    f32 nearStart = 0.0f, nearFull = 0.0f, farStart = 1000.0f, farEnd = 2000.0f;
    u32 occlusionWord = 0;
};

// A shape of 8 segments, s0..s1 of them drawn, and rows k0..k1 of `bands`.
PrimShape shapeOf(u32 shape, u16 s0, u16 s1, u16 bands, u16 k0, u16 k1,
                  std::function<void(EflBuilder&, u32)> more = {}) {
    PrimShape s;
    s.shapeWord = primShapeWord(shape);
    s.firstSegment = s0;
    s.lastSegment = s1;
    s.bands = bands;
    s.firstBand = k0;
    s.lastBand = k1;
    s.more = std::move(more);
    return s;
}

// Adds the fade sub-block to the element (which then takes the directional routines).
std::function<void(EflBuilder&, u32)> withFade(FadeBlock f) {
    return [f](EflBuilder& b, u32 at) {
        b.u16At(at, kPrimTestHalfWord, 1);
        b.u16At(at, kFadeBlockOffsetAt, kFadeBlockAt);
        b.u32At(at, kFadeBlockAt, f.flags);
        b.f32At(at, kFadeBlockAt + 0x10, f.nearStart)
            .f32At(at, kFadeBlockAt + 0x14, f.nearFull)
            .f32At(at, kFadeBlockAt + 0x18, f.farStart)
            .f32At(at, kFadeBlockAt + 0x1C, f.farEnd);
        b.u32At(at, kFadeBlockAt + 0x2C, f.occlusionWord);
    };
}

class PrimModelDrawTest : public PrimModelFixture {
protected:
    PrimModelDrawTest() : mView(identityMatrix(), batch_test::perspective(1.0f, 100.0f)) {}

    void SetUp() override {
        PrimModelFixture::SetUp();
        mWork.assign(kPrimTestScratch / sizeof(Vector4), Vector4{});
    }
    void TearDown() override {
        if (mScope)
            (*mScope)->setOcclusionParticleDraw(true);
        PrimModelFixture::TearDown();
    }

    // A particle at `at`, unturned, of unit size, with shape parameters (1, 2, 0, 0): a flat ring
    // between radii 1 and 2.
    PrimModelParticle* particleAt(const Vector4& at) {
        // The generator's frame unturned and unscaled, as before its first update.
        gen->mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
        gen->mScaledAxisY = {0.0f, 1.0f, 0.0f, 0.0f};
        gen->mScaledAxisZ = {0.0f, 0.0f, 1.0f, 0.0f};
        PrimModelParticle* p = spawn();
        if (p == nullptr)
            return nullptr;
        for (u32 h = 0; h < 2; ++h) {
            p->mPos[h] = at;
            p->mBase[h] = {};
            p->mSize[h] = {1.0f, 1.0f, 1.0f, 0.0f};
            p->mScalarB[h] = 1.0f;
            p->mShapeParam[h] = {1.0f, 2.0f, 0.0f, 0.0f};
        }
        return p;
    }
    void draw(u32 alpha8 = 256) { gen->draw(mView.draw(), alpha8, mWork.data()); }

    // Every recorded command's vertices, one vector per command.
    std::vector<std::vector<PrimModelVertex>> recorded() const {
        std::vector<std::vector<PrimModelVertex>> out;
        for (u32 i = 0; i < mRecorder.commandCount(); ++i) {
            const PrimRecord& c = mRecorder.command(i);
            std::vector<PrimModelVertex> v(c.mVertexCount);
            std::memcpy(v.data(), c.mpVertices, v.size() * sizeof(PrimModelVertex));
            out.push_back(std::move(v));
        }
        return out;
    }
    static bool sameVertices(const std::vector<std::vector<PrimModelVertex>>& a,
                             const std::vector<std::vector<PrimModelVertex>>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].size() != b[i].size() ||
                std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(PrimModelVertex)) != 0)
                return false;
        return true;
    }

    RecordingBatch mRecorder;
    FixedView mView;
    std::vector<Vector4> mWork;
};

TEST_F(PrimModelDrawTest, NoWorkAreaOrAShapeWithoutGeometryBeginsNoBatch) {
    built({});
    ASSERT_NE(particleAt({0.0f, 0.0f, -10.0f, 0.0f}), nullptr);
    gen->draw(mView.draw(), 256, nullptr);
    EXPECT_EQ(mRecorder.batchesBegun, 0u);
    EXPECT_EQ(mRecorder.commandCount(), 0u);
    for (u8 shape : {u8{6}, u8{15}}) {
        SCOPED_TRACE(shape);
        gen->mShape = shape;
        draw();
        EXPECT_EQ(mRecorder.batchesBegun, 0u);
        EXPECT_EQ(mRecorder.commandCount(), 0u);
    }
    // The same element with its shape back draws.
    gen->mShape = 0;
    draw();
    EXPECT_EQ(mRecorder.batchesBegun, 1u);
    EXPECT_GT(mRecorder.commandCount(), 0u);
}

TEST_F(PrimModelDrawTest, AnEmptyListStillBeginsTheBatchAndEntersTheTextureSet) {
    built(shapeOf(1, 0, 7, 4, 0, 3));
    draw();
    EXPECT_EQ(mRecorder.batchesBegun, 1u);
    EXPECT_EQ(mRecorder.commandCount(), 0u);
}

// The dispatch reaches the routine the shape and variant name: its commands are the routine's
// own, and not those of the routine the other variant names.
TEST_F(PrimModelDrawTest, TheShapeAndVariantChooseTheRoutine) {
    using Routine = void (*)(cParticleGeneratorPrimModel&, cDraw*, void*);
    struct Case {
        const char* what;
        u32 shape, variant;
        Routine chosen, other;
    } cases[] = {
        {"projected sphere", 3, 1,
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawProjectedSpheroid(v, 256, w); },
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawTexturedSpheroid(v, 256, w); }},
        {"tiled sphere", 3, 0,
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawTexturedSpheroid(v, 256, w); },
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawProjectedSpheroid(v, 256, w); }},
        {"textured band", 1, 1,
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawTexturedRing(v, 256, w); },
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawRing(v, 256, w); }},
        {"plain panel", 4, 0,
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawPlane(v, 256, w); },
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawTexturedPlane(v, 256, w); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        built(shapeOf(c.shape, 1, 6, 4, 0, 3));
        gen->mShapeVariant = static_cast<u8>(c.variant);
        EXPECT_EQ(gen->mDrawCode, PrimModelDrawCode::kPlain);
        PrimModelParticle* p = particleAt({0.5f, 0.25f, -10.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        for (u32 h = 0; h < 2; ++h)
            p->mShapeParam[h] = {1.5f, 2.0f, 1.0f, 0.25f};
        draw();
        const auto viaDraw = recorded();
        ASSERT_FALSE(viaDraw.empty());
        mRecorder.clear();
        c.chosen(*gen, mView.draw(), mWork.data());
        EXPECT_TRUE(sameVertices(viaDraw, recorded()));
        mRecorder.clear();
        c.other(*gen, mView.draw(), mWork.data());
        EXPECT_FALSE(sameVertices(viaDraw, recorded()));
    }
}

TEST_F(PrimModelDrawTest, AWholeRingOfOneRowIsEightQuadsOnTheTwoCircles) {
    PrimShape shape = shapeOf(0, 0, 7, 1, 0, 0, [](EflBuilder& b, u32 at) {
        b.u32At(at, PrimModelBlock::kVertexWord, 0x5555ABCDu);
    });
    // The axis along z: the ring lies in the view plane.
    shape.shapeWord = primShapeWord(0, 0, 6, 0, 2);
    built(shape);
    const Vector4 at{0.5f, -0.25f, -10.0f, 0.0f};
    PrimModelParticle* p = particleAt(at);
    ASSERT_NE(p, nullptr);
    // An 8.8 value of 2.5 at both halves.
    PrimModelParticleValues values;
    ASSERT_TRUE(gen->lerpVertexColors(*p, values, 1.0f, 256, 256));
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 8u);
    const auto cells = recorded();
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const PrimRecord& c = mRecorder.command(i);
        EXPECT_EQ(c.mVertexCount, 4u);
        EXPECT_EQ(c.mIndexCount, 6u);
        EXPECT_EQ(c.mSortKey >> 27, gen->mPrimitiveType);
        EXPECT_LE((c.mSortKey >> 12) & 0x7FFFu, 32766u);
        u32 inner = 0, outer = 0;
        for (const PrimModelVertex& v : cells[i]) {
            EXPECT_EQ(static_cast<u16>(v.mVertexWord), 0xABCDu);
            EXPECT_EQ(v.mScalar, static_cast<s16>(static_cast<u16>(values.mParam8_8) - 32768));
            EXPECT_EQ(v.mColour, 0xFF102030u);
            const double r = std::hypot(v.x - at.x, v.y - at.y);
            EXPECT_NEAR(v.z, at.z, 1e-5);
            if (std::fabs(r - 1.0) < 1e-5)
                ++inner;
            else if (std::fabs(r - 2.0) < 1e-5)
                ++outer;
        }
        EXPECT_EQ(inner, 2u);
        EXPECT_EQ(outer, 2u);
    }
}

TEST_F(PrimModelDrawTest, TheDrawAlphaScalesTheParticlesAlphaAndZeroDrawsNothing) {
    struct Case {
        u32 alpha8;
        u32 commands;
        u32 alpha;
    } cases[] = {{0, 0, 0}, {128, 8, 0x7F}, {256, 8, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha8);
        mRecorder.clear();
        built(shapeOf(0, 0, 7, 1, 0, 0));
        ASSERT_NE(particleAt({0.0f, 0.0f, -10.0f, 0.0f}), nullptr);
        draw(c.alpha8);
        ASSERT_EQ(mRecorder.commandCount(), c.commands);
        for (const auto& cell : recorded())
            for (const PrimModelVertex& v : cell)
                EXPECT_EQ(v.mColour >> 24, c.alpha);
    }
}

TEST_F(PrimModelDrawTest, AnOcclusionElementDrawsOnlyWhileTheSystemDrawsOcclusionParticles) {
    FadeBlock fade;
    fade.flags = kFadeOcclusion;
    fade.occlusionWord = 0x3F800000u; // 1.0
    built(shapeOf(0, 0, 7, 1, 0, 0, withFade(fade)));
    EXPECT_EQ(gen->mDrawCode, PrimModelDrawCode::kDirected);
    ASSERT_NE(particleAt({1.0f, 0.0f, -10.0f, 0.0f}), nullptr);
    ASSERT_NE(particleAt({-1.0f, 2.0f, -12.0f, 0.0f}), nullptr);

    (*mScope)->setOcclusionParticleDraw(false);
    draw();
    EXPECT_EQ(mRecorder.batchesBegun, 0u);
    EXPECT_EQ(mRecorder.commandCount(), 0u);

    (*mScope)->setOcclusionParticleDraw(true);
    draw();
    EXPECT_EQ(mRecorder.batchesBegun, 1u);
    ASSERT_EQ(mRecorder.commandCount(), 16u);
    // The point bound last is the last particle's, with the block's word.
    const f32* point = mRecorder.list.extras().mpOcclusionPoint;
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point[0], -1.0f);
    EXPECT_EQ(point[1], 2.0f);
    EXPECT_EQ(point[2], -12.0f);
    EXPECT_EQ(point[3], 1.0f);
    // Each particle's cells carry a block made after its own point was bound.
    const f32 expected[2][3] = {{1.0f, 0.0f, -10.0f}, {-1.0f, 2.0f, -12.0f}};
    for (u32 i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const auto* block = static_cast<const PrimFeatureBlock*>(mRecorder.command(i).mpStateBlock);
        ASSERT_NE(block, nullptr);
        ASSERT_NE(block->mpOcclusionPoint, nullptr);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(block->mpOcclusionPoint[k], expected[i / 8][k]);
    }
}

// The eye sits at the view's origin; the generator at the origin too, so its distance is 0.
TEST_F(PrimModelDrawTest, TheDistanceFadeHidesAtTheRampEndsAndIsWholeAtNearFull) {
    struct Case {
        const char* what;
        f32 nearStart, nearFull, farStart, farEnd;
        u32 commands;
    } cases[] = {
        {"at near start", 0.0f, 1.0f, 5.0f, 6.0f, 0},
        {"at far end", -2.0f, -1.0f, -0.5f, 0.0f, 0},
        {"at near full", -1.0f, 0.0f, 5.0f, 6.0f, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        FadeBlock fade;
        fade.flags = kFadeDistance;
        fade.nearStart = c.nearStart;
        fade.nearFull = c.nearFull;
        fade.farStart = c.farStart;
        fade.farEnd = c.farEnd;
        built(shapeOf(0, 0, 7, 1, 0, 0, withFade(fade)));
        ASSERT_NE(particleAt({0.0f, 0.0f, -3.0f, 0.0f}), nullptr);
        const u32 before = mRecorder.batchesBegun;
        draw();
        // A faded-out element still begins its batch.
        EXPECT_EQ(mRecorder.batchesBegun, before + 1);
        ASSERT_EQ(mRecorder.commandCount(), c.commands);
        for (const auto& cell : recorded())
            for (const PrimModelVertex& v : cell)
                EXPECT_EQ(v.mColour >> 24, 0xFFu);
    }
}

// Particles without their own direction fade by the generator's: the generator at the eye (inside
// the near ramp) hides a particle that its own distance would show.
TEST_F(PrimModelDrawTest, APerParticleFadeWithoutParticleDirectionsFadesByTheGenerator) {
    FadeBlock fade;
    fade.flags = kFadeDistance | kFadePerParticle;
    fade.nearStart = 0.0f;
    fade.nearFull = 1.0f;
    fade.farStart = 50.0f;
    fade.farEnd = 60.0f;
    built(shapeOf(0, 0, 7, 1, 0, 0, withFade(fade)));
    ASSERT_FALSE(gen->hasParticleDirections());
    ASSERT_NE(particleAt({0.0f, 0.0f, -10.0f, 0.0f}), nullptr);
    draw();
    EXPECT_EQ(mRecorder.batchesBegun, 1u);
    EXPECT_EQ(mRecorder.commandCount(), 0u);
}

} // namespace prim_model_draw_test

namespace prim_model_draw_test {

// Eight particles at x = their pool index; each whole ring's 32 corners average to its centre.
TEST_F(PrimModelDrawTest, TheLodLevelThinsTheParticlesByPoolIndex) {
    struct Case {
        const char* what;
        sEffect::LODRange range; // table 0: level 1 from the start on, 3 from the end on
        s32 lod;
        std::vector<f32> drawn;
    } cases[] = {
        {"level 0 draws all", {1000.0f, 2000.0f}, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"level 1 passes over the odd indices", {0.0f, 1000.0f}, 1, {0, 2, 4, 6}},
        {"level 3 keeps the multiples of 4", {0.0f, 0.0f}, 3, {0, 4}},
    };
    PrimShape shape = shapeOf(0, 0, 7, 1, 0, 0);
    shape.shapeWord = primShapeWord(0, 0, 6, 0, 2);
    built(shape);
    gen->mDrawBits &= ~0xF00u; // LOD table 0
    for (u32 i = 0; i < 8; ++i) {
        PrimModelParticle* p = particleAt({0.0f, 0.0f, -10.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        for (u32 h = 0; h < 2; ++h)
            p->mPos[h].x = static_cast<f32>(p->mIndex);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        sEffect::spInstance->mLOD[0] = c.range;
        ASSERT_EQ(gen->calcDrawLod(mView.draw()), c.lod);
        draw();
        const auto cells = recorded();
        ASSERT_EQ(cells.size(), 8 * c.drawn.size());
        std::vector<f32> drawn;
        for (size_t first = 0; first < cells.size(); first += 8) {
            double x = 0.0;
            for (size_t i = first; i < first + 8; ++i)
                for (const PrimModelVertex& v : cells[i])
                    x += v.x;
            drawn.push_back(static_cast<f32>(std::round(x / 32.0)));
        }
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, c.drawn);
    }
}

} // namespace prim_model_draw_test

namespace prim_model_draw_test {

// Billboard mode 9 turns the axes away from the eye only per particle: with bit 21 the cells of a
// particle off the view axis move, except in the plain panel's routine, which has no such facing.
TEST_F(PrimModelDrawTest, PerParticleFacingTurnsEveryRoutineButThePlainPanel) {
    using Routine = void (*)(cParticleGeneratorPrimModel&, cDraw*, void*);
    struct Case {
        const char* what;
        u32 shape;
        Routine routine;
        bool turned;
    } cases[] = {
        {"ring", 0, [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawRing(v, 256, w); }, true},
        {"plain panel", 4, [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawPlane(v, 256, w); },
         false},
        {"textured panel", 5,
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawTexturedPlane(v, 256, w); }, true},
        {"directional plain panel", 4,
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawDirectionalPlane(v, 256, w); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<PrimModelVertex>> drawn[2];
        for (u32 facing = 0; facing < 2; ++facing) {
            mRecorder.clear();
            PrimShape shape = shapeOf(c.shape, 0, 7, 2, 0, 1, [facing](EflBuilder& b, u32 at) {
                // Bit 21 of the word at +372 is bit 5 of its third byte.
                b.u8At(at, 374, facing != 0 ? 0x20 : 0x00);
            });
            shape.shapeWord = primShapeWord(c.shape, 0, 6, 0, 2) | 9u << 24;
            built(shape);
            ASSERT_NE(particleAt({3.0f, 1.0f, -10.0f, 0.0f}), nullptr);
            c.routine(*gen, mView.draw(), mWork.data());
            drawn[facing] = recorded();
            ASSERT_FALSE(drawn[facing].empty());
        }
        EXPECT_EQ(!sameVertices(drawn[0], drawn[1]), c.turned);
    }
}

} // namespace prim_model_draw_test

namespace prim_model_draw_test {

// With their own directions the particles fade by their own distance on the near ramp (0 to 20):
// 10 away is half, 5 away a quarter, though the generator sits at the eye.
TEST_F(PrimModelDrawTest, APerParticleFadeGivesEachParticleItsOwnAlpha) {
    FadeBlock fade;
    fade.flags = kFadeDistance | kFadePerParticle;
    fade.nearStart = 0.0f;
    fade.nearFull = 20.0f;
    fade.farStart = 50.0f;
    fade.farEnd = 60.0f;
    PrimShape shape = shapeOf(0, 0, 7, 1, 0, 0, [fade](EflBuilder& b, u32 at) {
        withFade(fade)(b, at);
        // Bits 2 and 7 give every particle its own direction.
        b.u16At(at, kPrimTestHalfWord, 1u | 1u << 2 | 1u << 7);
    });
    built(shape);
    ASSERT_NE(particleAt({0.0f, 0.0f, -10.0f, 0.0f}), nullptr);
    ASSERT_NE(particleAt({0.0f, 0.0f, -5.0f, 0.0f}), nullptr);
    ASSERT_TRUE(gen->hasParticleDirections());
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 16u);
    const auto cells = recorded();
    for (u32 i = 0; i < 16; ++i)
        for (const PrimModelVertex& v : cells[i])
            EXPECT_EQ(v.mColour >> 24, i < 8 ? 0xFFu * 128 >> 8 : 0xFFu * 64 >> 8) << i;
}

} // namespace prim_model_draw_test
