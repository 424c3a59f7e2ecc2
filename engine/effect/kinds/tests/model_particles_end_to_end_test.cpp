// Model-shaped particles played whole: the effect fixtures' model-particle lists run by the unit
// manager for 300 frames, drawn every frame for one camera into the recording batch. In direct
// mode the ring records one command a cell of every live ring particle and the model element one
// model primitive draw per live particle, the primitive of the particle's part; in unit mode every
// live particle keeps a model unit of its own on the spawned-unit line, made as particles are born
// and gone when they die or the effect ends.
#include "engine/app/unit/unit_ref.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/model_generator.h"
#include "engine/effect/kinds/prim_model_generator.h"
#include "engine/effect/kinds/prim_model_writers.h"
#include "engine/effect/unit/synchro_model.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/render/draw/draw_records.h"
#include "tests/fixtures/effect/model_particles_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace model_particles_end_to_end_test {

using namespace effect_unit_test;
namespace Fx = effect_fixtures::ModelParticlesFx;

constexpr u32 kModelParticleFrames = 300;
constexpr u32 kModelParticleLines = 32;
constexpr u32 kSpawnedLine = 30;
constexpr u32 kEventSpawnedLine = 31;
constexpr f32 kEyeZ = 8.0f;

u32 liveParticles(const cParticleGenerator* element) {
    u32 n = 0;
    for (const ParticleRecord* p = element->mpActiveHead; p != nullptr; p = p->mpNext)
        ++n;
    return n;
}

// What the emission gives at the step of frame f (0 first): a particle born at every multiple of
// the birth interval, each alive for the life's frames.
u32 expectedAlive(u32 f) {
    u32 n = 0;
    for (u32 born = 0; born <= f; born += Fx::kBirthInterval)
        n += f - born < Fx::kLifeFrames ? Fx::kBirthCount : 0;
    return n;
}

class ModelParticlesEndToEnd : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        mKindScope.reset();
        (*mEffect)->allocScratch(1u << 20);
        // The spawned-unit lines are 30 and 31: a manager with room for them.
        mUnits = std::make_unique<sUnit>(kModelParticleLines, 64);
        // The package the material names: its render states and a null material.
        model_test::nameTestPackage(mView.source, mNullMaterial);
        mResources = effect_fixtures::modelParticlesResources(
            {model_test::kBlendHandle, model_test::kDepthHandle, model_test::kRasterHandle});
        ASSERT_TRUE(mResources);
        ASSERT_EQ(mResources.model.as<rModel>()->mPrimitiveNum, Fx::kModelPrimitives);
    }
    void TearDown() override {
        mUnits.reset();
        mResources = {};
        EffectUnitFixture::TearDown();
    }
    uEffect* start(const char* name, const effect_fixtures::EflImage& image, bool eventMode = false) {
        mLists.emplace_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name, image.bytes));
        rEffectList* list = mLists.back().as<rEffectList>();
        EXPECT_NE(list, nullptr);
        if (list == nullptr)
            return nullptr;
        auto* effect = new uEffect();
        effect->setFlag(uBaseEffect::kModeEventMode, eventMode);
        EXPECT_TRUE(mUnits->add(1, effect));
        effect->setup(list, 0xFFFFFFFFu, 0xFFFFFFFFu);
        effect->setDrawView(1);
        EXPECT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
        mElements.clear();
        for (cParticleManager* m = effect->mpManagerTop; m != nullptr; m = m->mpNext)
            mElements.push_back(dynamic_cast<cParticleGenerator*>(m));
        return effect;
    }
    void step() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }
    // One frame; the draw context's commands of this frame's draw start at mDrawnFrom.
    void frame(uEffect& effect) {
        step();
        mRecorder.clear();
        mDrawnFrom = mView.draw()->mTagNum;
        effect.draw(mView.draw());
    }
    // The ring's commands (its vertex word in every vertex) this frame.
    std::vector<u32> ringCommands() const {
        std::vector<u32> out;
        for (u32 c = 0; c < mRecorder.commandCount(); ++c) {
            const PrimRecord& command = mRecorder.command(c);
            if (command.mVertexCount == 0)
                continue;
            u16 word = 0;
            std::memcpy(&word,
                        static_cast<const u8*>(command.mpVertices) + offsetof(PrimModelVertex, mVertexWord),
                        sizeof word);
            if (word == Fx::kRingVertexWord)
                out.push_back(c);
        }
        return out;
    }
    // The indexed draws the model parts recorded into the view this frame.
    std::vector<const DrawIndexedRecord*> modelDraws() {
        std::vector<const DrawIndexedRecord*> out;
        cDraw& draw = *mView.draw();
        for (u32 k = mDrawnFrom; k < draw.mTagNum; ++k)
            if (TestDrawSource::typeOf(draw, k) == DrawCommandType::IndexedDraw)
                out.push_back(&TestDrawSource::commandOf<DrawIndexedRecord>(draw, k));
        return out;
    }
    std::vector<cUnit*> modelUnitsOn(u32 line) const {
        std::vector<cUnit*> out;
        for (cUnit* u = mUnits->getLine(line).head(); u != nullptr; u = u->nextInLine())
            if (dynamic_cast<uSynchroModel*>(u) != nullptr &&
                (u->getBeFlag() == cUnit::kBeCreated || u->getBeFlag() == cUnit::kBeAlive))
                out.push_back(u);
        return out;
    }
    // Ends the effect and steps until it is gone; no unit may be left on `line`.
    void endEffect(uEffect* effect, u32 line) {
        const UnitRef ended(effect);
        effect->kill();
        for (u32 m = 0; m < 4; ++m)
            step();
        EXPECT_EQ(ended.get(), nullptr) << "the effect is gone";
        EXPECT_EQ(mUnits->getLine(line).head(), nullptr);
    }

    batch_test::RecordingBatch mRecorder;
    batch_test::FixedView mView{batch_test::viewFromHeight(0.0f, kEyeZ),
                                batch_test::perspective(0.1f, 1000.0f)};
    mrltest::Held<nDraw::MaterialNull> mNullMaterial;
    effect_fixtures::ModelParticlesResources mResources;
    std::vector<cParticleGenerator*> mElements;
    u32 mDrawnFrom = 0;
};

TEST_F(ModelParticlesEndToEnd, TheRingDrawsItsCellsAndEachModelParticleItsPartOnce) {
    uEffect* effect = start(Fx::kListName, effect_fixtures::modelParticlesList());
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(mElements.size(), Fx::kElements);
    ASSERT_NE(dynamic_cast<cParticleGeneratorPrimModel*>(mElements[Fx::kRingElement]), nullptr);
    auto* models = dynamic_cast<cParticleGeneratorModel*>(mElements[Fx::kModelElement]);
    ASSERT_NE(models, nullptr);
    ASSERT_FALSE(models->isUnitMode());
    const rModel& model = *mResources.model.as<rModel>();

    u32 peak = 0, deaths = 0, partSteps = 0;
    std::map<const ParticleRecord*, u32> lastPart;
    for (u32 f = 0; f < kModelParticleFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        frame(*effect);
        const u32 rings = liveParticles(mElements[Fx::kRingElement]);
        const u32 alive = liveParticles(models);
        ASSERT_EQ(rings, expectedAlive(f));
        ASSERT_EQ(alive, expectedAlive(f));
        peak = std::max(peak, alive);

        // One command of four vertices a cell of every ring particle.
        const std::vector<u32> ring = ringCommands();
        EXPECT_EQ(ring.size(), rings * Fx::kRingSegments);
        for (u32 c : ring)
            EXPECT_EQ(mRecorder.command(c).mVertexCount, 4u);

        // One draw a live model particle (one view, a one-pass material), over the indices of the
        // primitive its part frame shows.
        const std::vector<const DrawIndexedRecord*> draws = modelDraws();
        ASSERT_EQ(draws.size(), alive);
        std::multiset<u32> drawnFirstIndices, partFirstIndices;
        std::map<const ParticleRecord*, u32> parts;
        for (const ParticleRecord* r = models->mpActiveHead; r != nullptr; r = r->mpNext) {
            const auto& p = static_cast<const ModelParticle&>(*r);
            ASSERT_LT(p.mPrimitiveIndex, Fx::kModelPrimitives);
            // The part frame shows the primitive of its parts number: primitive i has parts i.
            EXPECT_EQ(p.mPrimitiveIndex, static_cast<u32>(p.mPartFrame));
            partFirstIndices.insert(model.mpPrimitive[p.mPrimitiveIndex].mFirstIndex);
            parts[r] = p.mPrimitiveIndex;
            // Animate and wrap, one part an update, the update after birth left out.
            if (const auto was = lastPart.find(r); was != lastPart.end()) {
                const u32 next = (was->second + 1) % Fx::kModelPrimitives;
                EXPECT_TRUE(p.mPrimitiveIndex == next || (p.mPrimitiveIndex == 0 && was->second == 0))
                    << "from " << was->second << " to " << p.mPrimitiveIndex;
                partSteps += p.mPrimitiveIndex == next ? 1 : 0;
            }
        }
        for (const DrawIndexedRecord* d : draws) {
            EXPECT_EQ(d->indexCount, 6u);
            drawnFirstIndices.insert(d->firstIndex);
        }
        EXPECT_EQ(drawnFirstIndices, partFirstIndices);
        for (const auto& [record, part] : lastPart)
            deaths += parts.count(record) == 0 ? 1 : 0;
        lastPart = parts;
    }
    // Particles were born and died during the run, a few alive at a time, and their parts turned.
    EXPECT_EQ(peak, (Fx::kLifeFrames + Fx::kBirthInterval - 1) / Fx::kBirthInterval);
    EXPECT_GT(deaths, 0u);
    EXPECT_GT(partSteps, kModelParticleFrames / 2);
    endEffect(effect, kSpawnedLine);
}

TEST_F(ModelParticlesEndToEnd, InUnitModeEveryParticleKeepsAModelUnitOnTheSpawnedLineUntilTheEffectEnds) {
    for (const bool eventMode : {false, true}) {
        SCOPED_TRACE(eventMode ? "event mode" : "plain");
        uEffect* effect = start(Fx::kUnitListName, effect_fixtures::modelParticlesUnitList(), eventMode);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(mElements.size(), Fx::kUnitElements);
        auto* models = dynamic_cast<cParticleGeneratorModel*>(mElements[0]);
        ASSERT_NE(models, nullptr);
        ASSERT_TRUE(models->isUnitMode());
        const u32 line = eventMode ? kEventSpawnedLine : kSpawnedLine;
        const u32 other = eventMode ? kSpawnedLine : kEventSpawnedLine;
        std::map<u32, UnitRef> previous;
        std::set<u32> seen;
        u32 deaths = 0;
        for (u32 f = 0; f < kModelParticleFrames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            frame(*effect);
            const u32 alive = liveParticles(models);
            ASSERT_EQ(alive, expectedAlive(f));
            EXPECT_EQ(modelUnitsOn(line).size(), alive);
            EXPECT_EQ(modelUnitsOn(other).size(), 0u);
            // The generator draws nothing itself in unit mode.
            EXPECT_EQ(modelDraws().size(), 0u);

            std::set<u32> now;
            for (const ParticleRecord* p = models->mpActiveHead; p != nullptr; p = p->mpNext) {
                ASSERT_NE(p->mpUnit, nullptr);
                EXPECT_NE(dynamic_cast<uSynchroModel*>(p->mpUnit), nullptr);
                EXPECT_EQ(p->mpUnit->getMoveLine(), line);
                now.insert(p->mpUnit->getSerial());
            }
            // A unit of the frame before whose particle died is no longer alive.
            for (const auto& [serial, unit] : previous) {
                if (now.count(serial) != 0)
                    continue;
                ++deaths;
                EXPECT_EQ(unit.alive(), nullptr) << "unit " << serial;
            }
            previous.clear();
            for (const ParticleRecord* p = models->mpActiveHead; p != nullptr; p = p->mpNext)
                previous.emplace(p->mpUnit->getSerial(), UnitRef(p->mpUnit));
            seen.insert(now.begin(), now.end());
        }
        // One unit for every particle born: one each kBirthInterval frames.
        EXPECT_EQ(seen.size(), (kModelParticleFrames + Fx::kBirthInterval - 1) / Fx::kBirthInterval);
        EXPECT_GT(deaths, 0u);
        endEffect(effect, line);
    }
}

// Found by the model-particle block fuzz target: view-fade angles that are not numbers (all bits
// set) fade every vertex out instead of turning a NaN weight into an integer.
TEST_F(ModelParticlesEndToEnd, ARingWhoseViewFadeAnglesAreNotNumbersIsDrawnFadedOut) {
    std::vector<u8> block = effect_fixtures::modelParticlesBlock(effect_fixtures::ModelParticlesBlock::Ring);
    u32 shape = 0;
    std::memcpy(&shape, &block[PrimModelBlock::kShapeWord], 4);
    shape |= 1u << PrimModelShapeWord::kViewFadeShift;
    std::memcpy(&block[PrimModelBlock::kShapeWord], &shape, 4);
    for (const u32 at : {PrimModelBlock::kViewFadeAngle0, PrimModelBlock::kViewFadeAngle1})
        std::memset(&block[at], 0xFF, 4);
    uEffect* effect =
        start("fx\\model_particles\\nan_fade", effect_fixtures::modelParticlesListOf(Fx::kRingKind, block));
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(mElements.size(), 1u);
    ASSERT_NE(dynamic_cast<cParticleGeneratorPrimModel*>(mElements[0]), nullptr);
    frame(*effect);
    const std::vector<u32> ring = ringCommands();
    ASSERT_EQ(ring.size(), liveParticles(mElements[0]) * Fx::kRingSegments);
    ASSERT_FALSE(ring.empty());
    for (u32 c : ring)
        for (u32 v = 0; v < mRecorder.command(c).mVertexCount; ++v)
            EXPECT_EQ(mRecorder.vertexWord(c, v, 3) >> 24, 0u) << "command " << c << " vertex " << v;
    endEffect(effect, kSpawnedLine);
}

} // namespace model_particles_end_to_end_test
