// Cases the model-particle fuzzing found: a part frame a bad step left NaN or far out of range,
// shown by a model unit, and the primitive-model writers, which stop a particle's cells once the
// frame's vertex pool grants nothing and keep the cells a short grant still holds.
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/kinds/prim_model_writer_parts.h"
#include "engine/effect/kinds/tests/model_draw_test_support.h"
#include "engine/effect/kinds/tests/prim_model_writers_test_support.h"
#include "engine/effect/unit/synchro_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace model_particle_fuzz_cases_test {

using B = ModelParticleBlock;

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kInf = std::numeric_limits<f32>::infinity();
constexpr u32 kNone = ~0u;

// ---- part frames in unit mode ----

class ModelFuzzUnitsTest : public model_draw_test::ModelGeneratorFixture {
protected:
    static constexpr u32 kOwnsUnits = 1u << 10; // of cParticleGenerator::mGenFlags

    void SetUp() override {
        ModelGeneratorFixture::SetUp();
        mSavedUnits = sUnit::mpInstance;
        units = std::make_unique<sUnit>(32, 64);
        sUnit::mpInstance = units.get();
        gen->mGenFlags |= kOwnsUnits;
        gen->mDrawCode = ModelDrawCode::kUnits;
        useModel(&model.model);
    }
    void TearDown() override {
        // The particles take their units along, then the unit system deletes them.
        gen.reset();
        units.reset();
        sUnit::mpInstance = mSavedUnits;
        model.model.mpMaterial = nullptr;
        model.model.mMaterialNum = 0;
        ModelGeneratorFixture::TearDown();
    }
    // Feeds the units with the part changed; the one part of 0-3 the unit shows, kNone for none.
    u32 shownPart(ModelParticle& p) {
        p.mParticleState |= ModelParticle::kPartChanged;
        gen->animate();
        auto* unit = dynamic_cast<uSynchroModel*>(p.mpUnit);
        if (unit == nullptr) {
            ADD_FAILURE() << "no unit";
            return kNone;
        }
        u32 shown = kNone;
        for (u32 part = 0; part < 4; ++part) {
            if (!unit->isPartsVisible(part))
                continue;
            EXPECT_EQ(shown, kNone) << "a second part " << part;
            shown = part;
        }
        return shown;
    }

    model_draw_test::HandModel model{model_draw_test::fourParts(), {0, 0, 0, 0}};
    std::unique_ptr<sUnit> units;
    sUnit* mSavedUnits = nullptr;
};

// Part 0 where the generator picks primitive 0 (not a number, below 0), none past every parts
// number; a frame in range shows its whole part.
TEST_F(ModelFuzzUnitsTest, APartFrameNotANumberOrOutOfRangeShowsPartZeroOrNone) {
    struct Case {
        f32 frame;
        u32 shown;
    };
    const Case cases[] = {{kNaN, 0},      {-kInf, 0},    {-2.5f, 0}, {kInf, kNone},
                          {1e30f, kNone}, {3e9f, kNone}, {3.99f, 3}, {1.0f, 1}};
    ModelParticle& p = add();
    for (const Case& c : cases) {
        p.mPartFrame = c.frame;
        EXPECT_EQ(shownPart(p), c.shown) << c.frame;
    }
}

// A step that is not a number, or one so large the frame overflows, from the block or the
// frame track: the particle shows what its primitive shows, part 0, or none.
TEST_F(ModelFuzzUnitsTest, APartStepThatIsNotANumberOrHugeLeavesAFrameTheUnitCanShow) {
    struct Case {
        const char* name;
        f32 step;
        u16 mode;
        u32 shown;
    };
    const Case cases[] = {
        {"NaN forwards", kNaN, ModelPartMode::kAnimate | ModelPartMode::kWrap, 0},
        {"NaN backwards", kNaN, ModelPartMode::kAnimate | ModelPartMode::kBackwards, 0},
        {"infinite, wrapping", kInf, ModelPartMode::kAnimate | ModelPartMode::kWrap, kNone},
        {"huge, backwards, wrapping", -1e30f,
         ModelPartMode::kAnimate | ModelPartMode::kWrap | ModelPartMode::kBackwards, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put<f32>(B::kPartStep, c.step);
        put<u32>(B::kPartWord, c.mode);
        ModelParticle& p = add();
        gen->initPartAnimation(p);
        ASSERT_NE(p.mParticleState & ModelParticle::kPartAnimating, 0u);
        // The first update only passes the step the init stood for.
        ASSERT_TRUE(gen->updatePartAnimation(p));
        ASSERT_TRUE(gen->updatePartAnimation(p));
        EXPECT_EQ(p.mPrimitiveIndex, 0u);
        EXPECT_EQ(shownPart(p), c.shown);
        gen->freeParticle(&p);
    }
}

// ---- the primitive-model writers on a used-up vertex pool ----

// The writer fixture with a second recording list whose vertex pool holds `kSmallPool` bytes; the
// full list draws the same cells for comparison.
class PrimModelPoolTest : public prim_model_test::PrimModelWriterTest {
protected:
    static constexpr u32 kCellBytes = 4 * sizeof(PrimModelVertex);
    static constexpr u32 kSmallPool = 5 * kCellBytes + 64;
    // Past one fresh slice by less than a quad, more than a triangle.
    static constexpr u32 kSliceBytes = 0x20000;
    static constexpr u32 kShortTail = 100;

    PrimModelPoolTest() {
        mpSmallBatch = mSmall.beginBatch(mView.draw(), 16, 0x12345600u);
        mpSmallBatch->setTextures(&mTextureStandIn, nullptr, nullptr, nullptr);
    }

    using Writer = void (*)(cDraw*, cPrim&, const PrimModelShapeSetup&, const PrimModelWriterParticle&, void*,
                            const Matrix44&, const PrimModelDrawParams&);
    void draw(Writer write, cPrim& batch, const PrimModelShapeSetup& s) {
        write(mView.draw(), batch, s, mParticle, work(primModelWorkBytes(s, false, false)), mMatrix, mParams);
    }
    // Whether command `i` of `small` has the vertices of command `i` of the full list.
    bool sameVertices(const batch_test::RecordingBatch& small, u32 i) const {
        const PrimRecord& a = small.command(i);
        const PrimRecord& b = command(i);
        return a.mVertexCount == b.mVertexCount &&
               std::memcmp(a.mpVertices, b.mpVertices, a.mVertexCount * sizeof(PrimModelVertex)) == 0;
    }

    batch_test::RecordingBatch mSmall{kSmallPool};
    cPrim* mpSmallBatch = nullptr;
};

// Every lattice writer records the cells that fit the pool, as the full list has them, and a
// following particle on the used-up pool records nothing.
TEST_F(PrimModelPoolTest, AWriterRecordsWhatFitsAndAFollowingParticleNothing) {
    struct Case {
        const char* name;
        Writer write;
        PrimModelShapeSetup setup;
        u32 fits; // cells of the pool
    };
    const Case cases[] = {
        {"band", &writeBandVertices, lattice(8, 0, 7, 4, 0, 3), 5},
        {"textured band", &writeTexturedBandVertices, lattice(8, 0, 7, 4, 0, 3), 5},
        {"panel", &writePanelVertices, lattice(6, 0, 5, 3, 0, 2), 5},
        {"textured panel", &writeTexturedPanelVertices, lattice(6, 0, 5, 3, 0, 2), 5},
        // Seven caps of 96 bytes; the eighth and every quad after find the pool used up.
        {"sphere", &writePlainSphereVertices, lattice(8, 0, 7, 4, 0, 3), 7},
        {"tiled sphere", &writeTiledSphereVertices, lattice(8, 0, 7, 4, 0, 3), 7},
        {"projected sphere", &writeProjectedSphereVertices, lattice(8, 0, 7, 4, 0, 3), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mRecorder.clear();
        mSmall.clear();
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        mpBatch->setTextures(&mTextureStandIn, nullptr, nullptr, nullptr);
        mpSmallBatch = mSmall.beginBatch(mView.draw(), 16, 0x12345600u);
        mpSmallBatch->setTextures(&mTextureStandIn, nullptr, nullptr, nullptr);
        draw(c.write, *mpBatch, c.setup);
        ASSERT_GT(commandCount(), c.fits);
        draw(c.write, *mpSmallBatch, c.setup);
        ASSERT_EQ(mSmall.commandCount(), c.fits);
        for (u32 i = 0; i < c.fits; ++i)
            EXPECT_TRUE(sameVertices(mSmall, i)) << i;
        draw(c.write, *mpSmallBatch, c.setup);
        EXPECT_EQ(mSmall.commandCount(), c.fits);
    }
}

// The emitter reports the pool used up only when the fresh slice it asks for is empty: a short
// last slice skips a quad and still holds a triangle.
TEST_F(PrimModelPoolTest, TheEmitterStopsOnlyWhenThePoolGrantsNothing) {
    batch_test::RecordingBatch tail(kSliceBytes + kShortTail);
    cPrim* batch = tail.beginBatch(mView.draw(), 16, 0x12345600u);
    ParticleVertex corner[4]{};
    for (u32 c = 0; c < 4; ++c) {
        corner[c].x = static_cast<f32>(c & 1);
        corner[c].y = static_cast<f32>(c >> 1);
        corner[c].z = -10.0f;
        corner[c].mColor = prim_model_test::kColourA;
    }
    const ParticleVertex* order[4] = {&corner[0], &corner[1], &corner[2], &corner[3]};
    {
        prim_model::PrimitiveEmitter emitter(mView.draw(), *batch, lattice(8, 0, 7, 4, 0, 3), mParticle,
                                             mParams, false);
        for (u32 i = 0; i < kSliceBytes / kCellBytes; ++i)
            ASSERT_TRUE(emitter.emit(order, 4)) << i;
        EXPECT_TRUE(emitter.emit(order, 4)); // the tail is too short: skipped
        EXPECT_TRUE(emitter.emit(order, 3)); // and holds the triangle
        EXPECT_FALSE(emitter.emit(order, 3));
        EXPECT_FALSE(emitter.emit(order, 3));
    }
    ASSERT_EQ(tail.commandCount(), kSliceBytes / kCellBytes + 1);
    EXPECT_EQ(tail.command(kSliceBytes / kCellBytes).mVertexCount, 3u);
}

// A sphere whose quads end just past the first slice: the short tail skips the last quad and the
// first bottom cap still goes in, as it did before the writer stopped early.
TEST_F(PrimModelPoolTest, ASphereKeepsTheCapAShortTailHolds) {
    batch_test::RecordingBatch tail(kSliceBytes + kShortTail);
    cPrim* batch = tail.beginBatch(mView.draw(), 16, 0x12345600u);
    // Bands 1-25 are 25 x 41 = 1025 quads, band 26 the bottom caps.
    const PrimModelShapeSetup s = lattice(41, 0, 40, 27, 1, 26);
    constexpr u32 kQuadsThatFit = kSliceBytes / kCellBytes;
    draw(&writePlainSphereVertices, *batch, s);
    ASSERT_EQ(tail.commandCount(), kQuadsThatFit + 1);
    EXPECT_EQ(tail.command(kQuadsThatFit - 1).mVertexCount, 4u);
    EXPECT_EQ(tail.command(kQuadsThatFit).mVertexCount, 3u);
}

} // namespace model_particle_fuzz_cases_test
