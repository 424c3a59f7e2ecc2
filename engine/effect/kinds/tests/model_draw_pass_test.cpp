// The pass an effect of model particles is drawn in: the unit manager draws a unit only in the
// passes its draw mode names, so an effect whose only element is a model element must name the
// scene pass itself, for its own direct draw and for its units, which take the effect's mode.
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/model_generator.h"
#include "engine/effect/unit/synchro_model.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/base/tests/material_file_fixture.h"
#include "tests/fixtures/effect/model_particles_effect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace model_draw_pass_test {

using namespace effect_unit_test;
namespace Fx = effect_fixtures::ModelParticlesFx;

// The pass the viewports draw units in.
constexpr u32 kScenePass = 1;
// The spawned-unit lines are 30 and 31.
constexpr u32 kSpawnedLines = 32;
// Enough frames for the first particle's unit to be made and moved once.
constexpr u32 kFrames = 3;

class ModelDrawPassTest : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        mKindScope.reset();
        (*mEffect)->allocScratch(1u << 20);
        mUnits = std::make_unique<sUnit>(kSpawnedLines, 64);
        model_test::nameTestPackage(mView.source, mNullMaterial);
        mResources = effect_fixtures::modelParticlesResources(
            {model_test::kBlendHandle, model_test::kDepthHandle, model_test::kRasterHandle});
        ASSERT_TRUE(mResources);
    }
    void TearDown() override {
        mUnits.reset();
        mResources = {};
        EffectUnitFixture::TearDown();
    }
    // A started effect of the one-element list `image`, drawn in view 0; its element in `element`.
    uEffect* start(const char* name, const effect_fixtures::EflImage& image,
                   cParticleGeneratorModel*& element) {
        mLists.emplace_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name, image.bytes));
        rEffectList* list = mLists.back().as<rEffectList>();
        EXPECT_NE(list, nullptr);
        if (list == nullptr)
            return nullptr;
        auto* effect = new uEffect();
        EXPECT_TRUE(mUnits->add(1, effect));
        effect->setup(list, 0xFFFFFFFFu, 0xFFFFFFFFu);
        effect->setDrawView(1);
        EXPECT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
        element = effect->mpManagerTop != nullptr
                      ? dynamic_cast<cParticleGeneratorModel*>(effect->mpManagerTop)
                      : nullptr;
        EXPECT_NE(element, nullptr);
        EXPECT_TRUE(element == nullptr || element->mpNext == nullptr) << "one element only";
        return effect;
    }
    void step() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }

    batch_test::FixedView mView{batch_test::viewFromHeight(0.0f, 8.0f),
                                batch_test::perspective(0.1f, 1000.0f)};
    mrltest::Held<nDraw::MaterialNull> mNullMaterial;
    effect_fixtures::ModelParticlesResources mResources;
};

TEST_F(ModelDrawPassTest, AnEffectOfOnlyAModelElementIsDrawnInTheScenePassAndSoAreItsUnits) {
    struct Case {
        const char* name;
        effect_fixtures::EflImage image;
        bool unitMode;
    } cases[] = {
        {Fx::kUnitListName, effect_fixtures::modelParticlesUnitList(), true},
        {"fx\\model_draw_pass\\direct",
         effect_fixtures::modelParticlesListOf(
             Fx::kModelKind,
             effect_fixtures::modelParticlesBlock(effect_fixtures::ModelParticlesBlock::Model)),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cParticleGeneratorModel* element = nullptr;
        uEffect* effect = start(c.name, c.image, element);
        ASSERT_NE(effect, nullptr);
        ASSERT_NE(element, nullptr);
        ASSERT_EQ(element->isUnitMode(), c.unitMode);
        EXPECT_NE(element->mDrawPassMask & kScenePass, 0u);
        EXPECT_NE(effect->getDrawMode() & kScenePass, 0u);

        u32 units = 0;
        for (u32 f = 0; f < kFrames; ++f)
            step();
        ASSERT_NE(element->mpActiveHead, nullptr) << "a particle is born on the first frame";
        for (const ParticleRecord* p = element->mpActiveHead; p != nullptr; p = p->mpNext) {
            auto* unit = dynamic_cast<uSynchroModel*>(p->mpUnit);
            if (!c.unitMode) {
                EXPECT_EQ(p->mpUnit, nullptr) << "direct mode draws its particles itself";
                continue;
            }
            ASSERT_NE(unit, nullptr);
            ++units;
            // What the unit manager tests before it draws a unit in the scene pass of view 0.
            EXPECT_NE(unit->mLink.mDrawMode & kScenePass, 0u);
            EXPECT_NE(unit->getDrawMode() & kScenePass, 0u);
            EXPECT_TRUE(unit->isDrawEnabled());
            EXPECT_NE(unit->getDrawView() & 1u, 0u);
        }
        EXPECT_EQ(units > 0, c.unitMode);

        const UnitRef ended(effect);
        effect->kill();
        for (u32 m = 0; m < 4; ++m)
            step();
        EXPECT_EQ(ended.get(), nullptr) << "the effect is gone";
    }
}

} // namespace model_draw_pass_test
