// The primitive-model draws: what is drawn at all (work area, shape, alpha, empty list), which
// routine a shape and its variant reach, the ring's commands and vertex fields against the ring in
// double, the border fade, the depth keys, the sphere's pole rows, the billboard order, the
// per-particle facing and the view-angle fade as the element's block asks for them, the texture
// corners the cells show, and the directional set's gate, distance fade and occlusion points.
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/prim_model_writers.h"
#include "engine/effect/kinds/tests/prim_model_test_support.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/resource/effect_list_layout.h"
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
        // Any non-zero variant is the projected sphere, which reserves its room for it.
        {"projected sphere of variant 2", 3, 2,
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
        PrimShape shape = shapeOf(c.shape, 1, 6, 4, 0, 3);
        shape.variant = c.variant;
        built(shape);
        EXPECT_EQ(gen->mDrawCode, PrimModelDrawCode::kPlain);
        // Points 2 (6 - 1) + 4, 16 bytes each, and 8 more each for the projected sphere.
        EXPECT_EQ(mEffect->mWorkSize, 16u * 14 + (c.shape == 3 && c.variant != 0 ? 8u * 14 : 0u));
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
    // Two draw keys that tell each other apart: the first gives the command's flags (a triangle
    // strip, no texture handle), the second its state word (no feature bits).
    p->mDrawKey[0] = 0x0000A5E0u;
    p->mDrawKey[1] = 0x00000100u;
    // An 8.8 value of 2.5 at both halves.
    PrimModelParticleValues values;
    ASSERT_TRUE(gen->lerpVertexColors(*p, values, 1.0f, 256, 256));
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 8u);
    const auto cells = recorded();
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const PrimRecord& c = mRecorder.command(i);
        EXPECT_EQ(c.mFlags, 0x0000A5E3u);
        EXPECT_EQ(c.mState, 0x00000100u);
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

// The generator sits at the origin; the eye at the view's origin, so its distance is 0, or moved
// 3 back along z.
TEST_F(PrimModelDrawTest, TheDistanceFadeHidesAtTheRampEndsAndIsWholeAtNearFull) {
    struct Case {
        const char* what;
        f32 nearStart, nearFull, farStart, farEnd;
        u32 commands;
        f32 eyeZ = 0.0f;
    } cases[] = {
        {"at near start", 0.0f, 1.0f, 5.0f, 6.0f, 0},
        {"at far end", -2.0f, -1.0f, -0.5f, 0.0f, 0},
        {"at near full", -1.0f, 0.0f, 5.0f, 6.0f, 8},
        {"the eye moved out to near full", 0.0f, 3.0f, 5.0f, 6.0f, 8, 3.0f},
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
        Matrix44 view = identityMatrix();
        view.m[3][2] = -c.eyeZ;
        FixedView moved(view, batch_test::perspective(1.0f, 100.0f));
        const u32 before = mRecorder.batchesBegun;
        gen->draw(moved.draw(), 256, mWork.data());
        // A faded-out element still begins its batch.
        EXPECT_EQ(mRecorder.batchesBegun, before + 1);
        ASSERT_EQ(mRecorder.commandCount(), c.commands);
        // Not an occlusion element: no point is bound for its particles.
        EXPECT_EQ(mRecorder.list.extras().mpOcclusionPoint, nullptr);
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
        u32 variant = 0;
    } cases[] = {
        {"ring", 0, [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawRing(v, 256, w); }, true},
        {"plain panel", 4, [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawPlane(v, 256, w); },
         false},
        {"textured ring", 1,
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawTexturedRing(v, 256, w); }, true},
        {"sphere", 2, [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawSpheroid(v, 256, w); },
         true},
        {"tiled sphere", 3,
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawTexturedSpheroid(v, 256, w); }, true},
        {"projected sphere", 3,
         [](cParticleGeneratorPrimModel& g, cDraw* v, void* w) { g.drawProjectedSpheroid(v, 256, w); }, true,
         1},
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
            shape.variant = c.variant;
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
// 10 away is half, 5 away a quarter, though the generator sits at the eye. Without the flag the
// same particles fade by the generator, which the eye's place hides.
TEST_F(PrimModelDrawTest, APerParticleFadeGivesEachParticleItsOwnAlpha) {
    for (const bool perParticle : {true, false}) {
        SCOPED_TRACE(perParticle);
        mRecorder.clear();
        FadeBlock fade;
        fade.flags = kFadeDistance | (perParticle ? kFadePerParticle : 0u);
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
        ASSERT_EQ(mRecorder.commandCount(), perParticle ? 16u : 0u);
        const auto cells = recorded();
        for (u32 i = 0; i < cells.size(); ++i)
            for (const PrimModelVertex& v : cells[i])
                EXPECT_EQ(v.mColour >> 24, i < 8 ? 0xFFu * 128 >> 8 : 0xFFu * 64 >> 8) << i;
    }
}

} // namespace prim_model_draw_test

namespace prim_model_draw_test {

constexpr f64 kDrawTestPi = 3.14159265358979323846;
// The particle block's draw flags (+4): one sort depth a cell, the block's depth, faded borders.
constexpr u32 kDrawFlagsAt = 4;
constexpr u32 kCellDepths = 1u << 0;
constexpr u32 kBlockDepth = 1u << 1;
constexpr u32 kEdgeFade = 1u << 19;

// The ring's axis along z: rings in the view plane, x the cosine and y the sine of the angle.
PrimShape viewPlaneRing(u16 s0, u16 s1, u16 bands, std::function<void(EflBuilder&, u32)> more = {}) {
    PrimShape shape = shapeOf(0, s0, s1, bands, 0, static_cast<u16>(bands - 1), std::move(more));
    shape.shapeWord = primShapeWord(0, 0, 6, 0, 2);
    return shape;
}

// Word 0x004 bit 19 fades the border vertices: the first and last row edges (radii 1 and 2 of the
// ring between them, the middle edge at 1.5 kept) and, of an open ring, its first and last segment
// edges. Each vertex is told by its radius and its angle from the centre.
TEST_F(PrimModelDrawTest, TheEdgeFlagFadesTheRowEdgesAndTheOpenRingsSegmentEdges) {
    struct Case {
        const char* what;
        u16 s0, s1;
        bool edgeFlag;
    } cases[] = {{"whole ring", 0, 7, true},
                 {"open ring 1-6", 1, 6, true},
                 {"open at the start only", 1, 7, true},
                 {"open at the end only", 0, 6, true},
                 {"open ring without the flag", 1, 6, false}};
    const Vector4 at{0.0f, 0.0f, -10.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        built(viewPlaneRing(c.s0, c.s1, 2, [&c](EflBuilder& b, u32 block) {
            b.u32At(block, kDrawFlagsAt, c.edgeFlag ? kEdgeFade : 0u);
        }));
        ASSERT_NE(particleAt(at), nullptr);
        draw();
        const auto cells = recorded();
        ASSERT_EQ(cells.size(), 2u * (c.s1 - c.s0 + 1));
        const bool open = c.s0 > 0 || c.s1 < 7;
        for (const auto& cell : cells) {
            for (const PrimModelVertex& v : cell) {
                const f64 r = std::hypot(f64{v.x} - at.x, f64{v.y} - at.y);
                // Row edge 0, 1 or 2 at radius 1, 1.5, 2; segment edge j at 2 pi (j - 4) / 8.
                const s32 rowEdge = static_cast<s32>(std::lround((r - 1.0) * 2.0));
                const f64 angle = std::atan2(f64{v.y} - at.y, f64{v.x} - at.x);
                // Edges 0 and 8 meet at the angle pi.
                const s32 segmentEdge =
                    (static_cast<s32>(std::lround(angle / (2.0 * kDrawTestPi / 8.0))) + 4 + 8) % 8;
                ASSERT_NEAR(r, 1.0 + 0.5 * rowEdge, 1e-4);
                const bool border = rowEdge == 0 || rowEdge == 2 ||
                                    (open && (segmentEdge == c.s0 || segmentEdge == (c.s1 + 1) % 8));
                const bool expectFaded = c.edgeFlag && border;
                EXPECT_EQ(v.mColour >> 24, expectFaded ? 0u : 0xFFu)
                    << "row edge " << rowEdge << " segment edge " << segmentEdge;
            }
        }
    }
}

// The generator-wide depth key: one a cell (draw flag bit 0: the depth of each cell's first corner
// on its own; a cell behind the sort plane of a type-22 batch skipped), or the block's fixed depth
// (flag bit 1), above 32766 held at 32766. The sort key is type << 27 | depth << 12 | batch key.
TEST_F(PrimModelDrawTest, DepthKeysAreOneACellOrTheBlocksAndACellBehindIsSkipped) {
    struct Case {
        const char* what;
        u32 flags;
        u8 primitiveCode; // 1: a type-22 batch, whose cells may sort behind its plane
        u16 blockDepth;
        f32 z, radius; // the particle's place and its ring's radius
        s32 depth;     // the fixed depth of every cell; -1: each cell's own
    } cases[] = {
        {"one depth a cell", kCellDepths, 0, 0, -10.4f, 1.0f, -1},
        {"cells behind the plane skipped", kCellDepths, 1, 0, -0.3f, 3.0f, -1},
        {"the block's depth", kBlockDepth, 0, 1234, -10.4f, 1.0f, 1234},
        {"the block's depth past 32766", kBlockDepth, 0, 40000, -10.4f, 1.0f, 32766},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        // The ring lies flat (axis y, the cosine on z), its cells at different depths.
        PrimShape shape = shapeOf(0, 0, 7, 1, 0, 0, [&c](EflBuilder& b, u32 block) {
            b.u32At(block, kDrawFlagsAt, c.flags);
            b.u8At(block, ParticleBlock::kPrimitiveCode, c.primitiveCode);
            b.u16At(block, ParticleBlock::kFixedSortDepth, c.blockDepth);
        });
        shape.shapeWord = primShapeWord(0, 0, 6, 0, 1);
        built(shape);
        PrimModelParticle* p = particleAt({0.0f, 0.0f, c.z, 0.0f});
        ASSERT_NE(p, nullptr);
        for (u32 h = 0; h < 2; ++h)
            p->mShapeParam[h] = {c.radius, c.radius, 0.0f, 0.0f};
        draw();
        const u32 type = gen->mPrimitiveType;
        EXPECT_EQ(type, c.primitiveCode == 1 ? 22u : 16u);
        // Cell j's first corner lies on circle A at 2 pi (j - 4) / 8, -z in front of the unturned
        // eye; truncated, a negative depth skips the cell (the type-16 batch holds it at 0).
        std::vector<s32> expected;
        for (u32 j = 0; j < 8; ++j) {
            const f64 cosine = std::cos(2.0 * kDrawTestPi * (static_cast<f64>(j) - 4.0) / 8.0);
            const s32 depth = static_cast<s32>(-(f64{c.z} + c.radius * cosine));
            if (c.depth >= 0)
                expected.push_back(c.depth);
            else if (depth >= 0)
                expected.push_back(depth);
            else if (type == 16)
                expected.push_back(0);
        }
        ASSERT_EQ(mRecorder.commandCount(), expected.size());
        for (u32 i = 0; i < mRecorder.commandCount(); ++i)
            EXPECT_EQ(mRecorder.command(i).mSortKey,
                      type << 27 | static_cast<u32>(expected[i]) << 12 | (mRecorder.list.mBatchKey & 0xFFFu))
                << "cell " << i;
    }
}

// A sphere of four rows: rows 0 and 3 are triangles to the poles (three vertices, 96 bytes), rows 1
// and 2 quads (four, 128 bytes); every command ends in 6, and the poles stand p2 along the axis.
TEST_F(PrimModelDrawTest, TheSpheresFirstAndLastRowsAreTrianglesToThePoles) {
    PrimShape shape = shapeOf(2, 0, 7, 4, 0, 3);
    shape.shapeWord = primShapeWord(2, 0, 6, 0, 2);
    built(shape);
    const Vector4 at{0.5f, 0.25f, -10.0f, 0.0f};
    PrimModelParticle* p = particleAt(at);
    ASSERT_NE(p, nullptr);
    for (u32 h = 0; h < 2; ++h)
        p->mShapeParam[h] = {1.0f, 0.0f, 1.5f, 0.0f};
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 32u);
    u32 poles = 0;
    for (u32 i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        const PrimRecord& c = mRecorder.command(i);
        const bool cap = i < 8 || i >= 24;
        EXPECT_EQ(c.mVertexCount, cap ? 3u : 4u);
        EXPECT_EQ(c.mIndexCount, 6u);
        EXPECT_EQ(c.mReserved, kPrimPolygonVertices);
        if (i + 1 < 32) {
            const auto* next = static_cast<const u8*>(mRecorder.command(i + 1).mpVertices);
            EXPECT_EQ(next - static_cast<const u8*>(c.mpVertices), cap ? 96 : 128);
        }
        for (u32 v = 0; v < c.mVertexCount; ++v) {
            const f32 x = mRecorder.vertexFloat(i, v, 0), y = mRecorder.vertexFloat(i, v, 1);
            const f32 z = mRecorder.vertexFloat(i, v, 2);
            if (std::hypot(x - at.x, y - at.y) < 1e-5) {
                EXPECT_TRUE(cap);
                EXPECT_NEAR(z, at.z + (i < 8 ? 1.5f : -1.5f), 1e-5);
                ++poles;
            }
        }
    }
    EXPECT_EQ(poles, 16u);
}

// Bit 20 of the word at +372 puts the billboard axes B first: with billboard mode 9 (B the camera's
// axes) a point goes through B and then the particle matrix M, else M and then B; without a
// billboard mode M alone. The particle is unturned with size (2, 0.5, 1), so M = diag(2, 0.5, 1),
// and the camera turned; every vertex must lie on the ring's circles of radius 1 and 2 spanned by the
// final matrix's rows 0 and 1 about the particle.
TEST_F(PrimModelDrawTest, TheBillboardFirstBitOrdersTheAxesAndTheParticleMatrix) {
    const f64 a = 0.5, b = 0.3; // the camera turned about y, then about x
    const f64 cameraRows[3][3] = {{std::cos(a), 0.0, -std::sin(a)},
                                  {std::sin(a) * std::sin(b), std::cos(b), std::cos(a) * std::sin(b)},
                                  {std::sin(a) * std::cos(b), -std::sin(b), std::cos(a) * std::cos(b)}};
    Matrix44 view = identityMatrix();
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            view.m[j][i] = static_cast<f32>(cameraRows[i][j]); // the inverse of a turn is its transpose
    FixedView turned(view, batch_test::perspective(1.0f, 100.0f));
    // Mode 8 keeps z and turns right and up about it: right = up x z, then up = z x right.
    const f64 across = std::hypot(cameraRows[1][0], cameraRows[1][1]);
    const f64 mode8Rows[3][3] = {{cameraRows[1][1] / across, -cameraRows[1][0] / across, 0.0},
                                 {cameraRows[1][0] / across, cameraRows[1][1] / across, 0.0},
                                 {0.0, 0.0, 1.0}};
    const f64 size[3] = {2.0, 0.5, 1.0};
    struct Case {
        const char* what;
        u32 billboard;
        bool first;
    } cases[] = {{"no billboard mode", 0, true},  {"axes after", 9, false},
                 {"axes first", 9, true},         {"mode 1 axes after", 1, false},
                 {"mode 8 axes after", 8, false}, {"mode 8 axes first", 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        PrimShape shape = viewPlaneRing(0, 7, 1, [&c](EflBuilder& bld, u32 at) {
            bld.u8At(at, 374, c.first ? 0x10 : 0x00); // bit 20 of the word at +372
        });
        shape.shapeWord |= c.billboard << 24;
        built(shape);
        const Vector4 at{1.0f, -0.5f, -8.0f, 0.0f};
        PrimModelParticle* p = particleAt(at);
        ASSERT_NE(p, nullptr);
        for (u32 h = 0; h < 2; ++h)
            p->mSize[h] = {2.0f, 0.5f, 1.0f, 0.0f};
        gen->draw(turned.draw(), 256, mWork.data());
        // Rows 0 and 1 of the final matrix, B the camera's axes but in mode 8.
        const f64(*axes)[3] = c.billboard == 8 ? mode8Rows : cameraRows;
        f64 rows[2][3];
        for (u32 i = 0; i < 2; ++i)
            for (u32 j = 0; j < 3; ++j)
                rows[i][j] = c.billboard == 0 ? (i == j ? size[i] : 0.0)
                             : c.first        ? axes[i][j] * size[j]
                                              : size[i] * axes[i][j];
        ASSERT_EQ(mRecorder.commandCount(), 8u);
        for (const auto& cell : recorded()) {
            for (const PrimModelVertex& v : cell) {
                // d = s rows[0] + t rows[1]: the least-squares s and t, then the fit and the radius.
                const f64 d[3] = {v.x - at.x, f64{v.y} - at.y, f64{v.z} - at.z};
                const auto dot = [](const f64* x, const f64* y) {
                    return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
                };
                const f64 g00 = dot(rows[0], rows[0]), g01 = dot(rows[0], rows[1]),
                          g11 = dot(rows[1], rows[1]);
                const f64 r0 = dot(d, rows[0]), r1 = dot(d, rows[1]);
                const f64 det = g00 * g11 - g01 * g01;
                const f64 s = (r0 * g11 - r1 * g01) / det, t = (r1 * g00 - r0 * g01) / det;
                for (u32 k = 0; k < 3; ++k)
                    EXPECT_NEAR(d[k], s * rows[0][k] + t * rows[1][k], 1e-4);
                const f64 radius = std::hypot(s, t);
                EXPECT_TRUE(std::fabs(radius - 1.0) < 1e-4 || std::fabs(radius - 2.0) < 1e-4) << radius;
            }
        }
    }
}

// The view-angle fade mode (shape word bits 28-31) sends rings and spheres to the writers that weigh
// each point by the angle between its normal and the eye; the panels ignore it. The disc faces the
// eye from 10 away: its points lie 0.1 to 0.2 rad off its normal, inside a full angle of 1 rad and
// past a zero angle of 0.05.
TEST_F(PrimModelDrawTest, TheViewAngleFadeWeighsRingsAndSpheresAndNotPanels) {
    struct Case {
        const char* what;
        u32 shape, mode;
        f32 full, zero;
        u32 alpha;
    } cases[] = {
        {"ring within the full angle", 0, 1, 1.0f, 1.2f, 0xFF},
        {"ring past the zero angle", 0, 1, 0.0f, 0.05f, 0x00},
        {"ring without the mode", 0, 0, 0.0f, 0.05f, 0xFF},
        {"panel past the zero angle", 4, 1, 0.0f, 0.05f, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        PrimShape shape = viewPlaneRing(0, 7, 1, [&c](EflBuilder& b, u32 at) {
            b.f32At(at, PrimModelBlock::kViewFadeAngle0, c.full)
                .f32At(at, PrimModelBlock::kViewFadeAngle1, c.zero);
        });
        shape.shapeWord = primShapeWord(c.shape, 0, 6, c.mode, 2);
        built(shape);
        ASSERT_NE(particleAt({0.0f, 0.0f, -10.0f, 0.0f}), nullptr);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 8u);
        for (const auto& cell : recorded())
            for (const PrimModelVertex& v : cell)
                EXPECT_EQ(v.mColour >> 24, c.alpha);
    }
}

// With no particle the batch is still begun with the element's draw parameters attached, and a
// textured shape enters the element's texture in the batch; a plain one enters none.
TEST_F(PrimModelDrawTest, AnEmptyListAttachesTheExtrasAndATexturedShapeEntersItsTexture) {
    constexpr u32 kParamsAt = kPrimTestSubBlock;
    struct Case {
        u32 shape, variant;
        bool textured;
    } cases[] = {{0, 0, false}, {1, 0, true},  {2, 0, false}, {3, 0, true},
                 {3, 1, true},  {4, 0, false}, {5, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " variant " << c.variant);
        mRecorder.clear();
        PrimShape shape = shapeOf(c.shape, 0, 7, 4, 0, 3, [](EflBuilder& b, u32 at) {
            b.u16At(at, ParticleBlock::kDrawParams, kParamsAt);
            b.u32At(at, kParamsAt + DrawParamBlock::kLower, 0x11223344u);
        });
        shape.variant = c.variant;
        built(shape);
        const u32 before = mRecorder.batchesBegun;
        draw();
        EXPECT_EQ(mRecorder.batchesBegun, before + 1);
        EXPECT_EQ(mRecorder.commandCount(), 0u);
        const PrimBatchExtras& extras = mRecorder.list.extras();
        ASSERT_NE(extras.mpDrawParams, nullptr);
        EXPECT_EQ(extras.mpDrawParams[0], 0x11223344u);
        const u32 handle = mRecorder.list.textureHandle();
        EXPECT_EQ(handle != 0, c.textured);
        if (c.textured && handle != 0) {
            EXPECT_EQ(mRecorder.texHandles.entries()[handle].mpObjects[0], gen->mpElementInfo->mpTexture[0]);
        }
    }
}

} // namespace prim_model_draw_test

namespace prim_model_draw_test {

// A textured shape's cells show the particle's texture rectangle by its four corners: here the
// scrolled rectangle (0.25, 0.5)-(1.25, 1.5) flipped both ways, so that each corner has a u and a v
// of its own. Without a repeat count every cell shows all four, corner c on vertex c.
TEST_F(PrimModelDrawTest, TexturedCellsShowTheParticlesCornerUvs) {
    PrimShape shape = viewPlaneRing(0, 7, 1, [](EflBuilder& b, u32 at) {
        b.u16At(at, kPrimTestPatternFlags, 0x300); // flipped in u and in v
        b.u32At(at, PrimModelBlock::kUvScroll, kPrimTestSubBlock);
        b.f32At(at, kPrimTestSubBlock, 0.25f);    // u start
        b.f32At(at, kPrimTestSubBlock + 8, 0.5f); // v start
    });
    shape.shapeWord = primShapeWord(1, 0, 6, 0, 2);
    built(shape);
    ASSERT_NE(particleAt({0.0f, 0.0f, -10.0f, 0.0f}), nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 8u);
    // Texels of 1/4096: u 1.25 and 0.25, v 1.5 and 0.5.
    const s16 u[4] = {5120, 1024, 5120, 1024};
    const s16 v[4] = {6144, 6144, 2048, 2048};
    const auto cells = recorded();
    for (u32 i = 0; i < cells.size(); ++i) {
        ASSERT_EQ(cells[i].size(), 4u);
        for (u32 c = 0; c < 4; ++c) {
            EXPECT_EQ(cells[i][c].u, u[c]) << "cell " << i << " corner " << c;
            EXPECT_EQ(cells[i][c].v, v[c]) << "cell " << i << " corner " << c;
        }
    }
}

// Turned toward each particle (mode 9, bit 21), the axes look from the particle at the eye with
// their right axis across the camera's up (y here): the ring's corners lie in the plane facing the
// eye, on its circles, at multiples of 45 degrees from that right axis.
TEST_F(PrimModelDrawTest, PerParticleFacingKeepsTheCamerasUp) {
    PrimShape shape = viewPlaneRing(0, 7, 1, [](EflBuilder& b, u32 at) { b.u8At(at, 374, 0x20); });
    shape.shapeWord |= 9u << 24;
    built(shape);
    const Vector4 at{3.0f, 1.0f, -10.0f, 0.0f};
    ASSERT_NE(particleAt(at), nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 8u);
    const auto dot = [](const f64* x, const f64* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    // The eye at the origin: forward = -at normalised, right = y x forward, up = forward x right.
    const f64 length = std::sqrt(f64{at.x} * at.x + f64{at.y} * at.y + f64{at.z} * at.z);
    const f64 forward[3] = {-at.x / length, -at.y / length, -at.z / length};
    const f64 across = std::hypot(forward[0], forward[2]);
    const f64 right[3] = {forward[2] / across, 0.0, -forward[0] / across};
    const f64 up[3] = {forward[1] * right[2] - forward[2] * right[1],
                       forward[2] * right[0] - forward[0] * right[2],
                       forward[0] * right[1] - forward[1] * right[0]};
    for (const auto& cell : recorded()) {
        for (const PrimModelVertex& v : cell) {
            const f64 d[3] = {f64{v.x} - at.x, f64{v.y} - at.y, f64{v.z} - at.z};
            EXPECT_NEAR(dot(d, forward), 0.0, 1e-4);
            const f64 x = dot(d, right), y = dot(d, up);
            const f64 radius = std::hypot(x, y);
            EXPECT_TRUE(std::fabs(radius - 1.0) < 1e-4 || std::fabs(radius - 2.0) < 1e-4) << radius;
            const f64 eighths = std::atan2(y, x) / (kDrawTestPi / 4.0);
            EXPECT_NEAR(eighths, std::round(eighths), 1e-3);
        }
    }
}

} // namespace prim_model_draw_test
