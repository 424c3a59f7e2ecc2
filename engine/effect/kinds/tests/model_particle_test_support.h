#pragma once

// What the model-kind tests build on: hand-made models (a triangle per primitive, each primitive
// given a parts number), a one-element effect list of kind 5 whose particle block the test fills,
// set up in an effect unit as the game sets one up, and particles taken from the generator's pool
// one at a time.

#include "engine/app/resource/resource_manager.h"
#include "engine/app/tests/resource_test_support.h"
#include "engine/effect/kinds/model_generator.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/material/material_std.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace model_particle_test {

using effect_fixtures::EflBuilder;

inline constexpr u32 kModelKind = 5;
// Room for every field the kind reads, then the tests' tracks and sub-blocks.
inline constexpr u32 kModelTestBlockBytes = 0x400;
inline constexpr u32 kModelTestTrackA = 0x200;
inline constexpr u32 kModelTestTrackB = 0x240;
inline constexpr u32 kModelTestScroll = 0x280;  // the primary scroll block (64 bytes)
inline constexpr u32 kModelTestSources = 0x2C0; // up to four 48-byte scroll sources
inline constexpr u32 kModelTestAnimBlock = 0x380;
inline constexpr const char* kModelTestModel = "fx\\model_particle_test";
// The particles' scale: the second scalar's base.
inline constexpr u32 kModelTestScaleBase = 40;
// The u16 at +2: bit 0 attaches a direction.
inline constexpr u32 kModelTestHalfWord = 2;

// A model of one triangle per entry of `partsNumbers`, primitive i with parts number
// partsNumbers[i]; every primitive uses material 0.
inline model_fixtures::ModFileBuilder modelWithParts(const std::vector<u32>& partsNumbers) {
    model_fixtures::ModFileBuilder b = model_fixtures::ModFileBuilder::triangle();
    const model_fixtures::ModPrimitiveSpec triangle = b.primitives.front();
    b.primitives.clear();
    for (const u32 number : partsNumbers) {
        model_fixtures::ModPrimitiveSpec p = triangle;
        p.partsNo = number;
        b.primitives.push_back(p);
    }
    return b;
}

// Parts numbers 0 .. n - 1.
inline std::vector<u32> countingParts(u32 n) {
    std::vector<u32> parts(n);
    for (u32 i = 0; i < n; ++i)
        parts[i] = i;
    return parts;
}

struct ModelElement {
    bool withModel = true; // the model path is written
    u16 capacity = 8;
    u32 partWord = 0;          // particle block word 0x10C
    u32 orientation = 6u << 4; // word 0x100: no direction alignment
    bool unitMode = false;
    // More fields; `at` is the particle block.
    std::function<void(EflBuilder&, u32 at)> more;
};

inline effect_fixtures::EflImage modelList(const ModelElement& e, const char* modelName) {
    using B = ModelParticleBlock;
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    b.u8At(common, 15, 1).u32At(common, 16, 7);
    b.u16At(common, 12, e.capacity);
    const u32 at = b.addBlock(kModelTestBlockBytes);
    if (e.withModel)
        b.name(at, B::kModelPath, modelName);
    b.f32At(at, kModelTestScaleBase, 1.0f);
    b.u32At(at, B::kModeWord, e.unitMode ? 1u << 16 : 0u);
    b.u32At(at, B::kOrientation, e.orientation).u32At(at, B::kPartWord, e.partWord);
    b.u32At(at, B::kColorA, 0xFF102030u).u32At(at, B::kColorB, 0xFF102030u);
    b.f32At(at, B::kStretch, 0.01f);
    if (e.more)
        e.more(b, at);
    const u32 third = b.addBlock(64);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{common, 0}, {at, kModelKind}, {third, 0}, {draw, 0}});
    return b.build();
}

// An effect of one model element over a model of the test's choice; its generator and particles
// taken from it.
class ModelParticleFixture : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        (*mScope)->allocScratch(1u << 16);
    }
    void TearDown() override {
        // The effect first: it holds references on the list, and the list on the model.
        mEffect.reset();
        mList.reset();
        mModel.reset();
        mMaterials.reset();
        mScope.reset();
        ResourceFolderTest::TearDown();
    }
    // The element's model: a triangle per parts number.
    void useModel(const std::vector<u32>& partsNumbers) {
        mModel.reset();
        mMaterials.reset();
        mModelName = "fx\\model_particle_test" + std::to_string(mBuilt++);
        // The material set the model's load binds, loaded and empty: every material the default.
        cResource* materials = sResource::mpInstance->createEmpty(&rMaterial::sDTI, mModelName.c_str(), 0, 2);
        ASSERT_NE(materials, nullptr);
        materials->addState(ResourceState::Loaded);
        mMaterials = effect_fixtures::HeldResource(materials);
        mModel = effect_fixtures::resourceFromBytes(&rModel::sDTI, mModelName.c_str(),
                                                    modelWithParts(partsNumbers).build().bytes);
        ASSERT_TRUE(mModel);
        // Direct mode draws only standard materials: the model's are the fixture's one.
        rModel* m = model();
        ASSERT_NE(m->mpMaterial, nullptr);
        for (u32 i = 0; i < m->mMaterialNum; ++i) {
            if (m->mpMaterial[i] != nullptr)
                m->mpMaterial[i]->release();
            m->mpMaterial[i] = mStandard.tryAddRef() ? &mStandard : nullptr;
        }
    }
    // `owner`: the effect to set up (a plain effect unit when null). A four-primitive model of
    // parts 0-3 unless the test chose one.
    void build(const ModelElement& element, std::unique_ptr<uEffect> owner = nullptr) {
        if (!mModel)
            useModel(countingParts(4));
        gen = nullptr;
        mEffect.reset();
        mList.reset();
        // A name of its own each time: the manager shares the entry of a name.
        const std::string name = "fx\\model_list" + std::to_string(mBuilt++);
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(),
                                                   modelList(element, mModelName.c_str()).bytes);
        ASSERT_TRUE(mList);
        mEffect = owner != nullptr ? std::move(owner) : std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
        gen = dynamic_cast<cParticleGeneratorModel*>(mEffect->mpManagerTop);
    }
    // Builds and expects the generator to stand.
    void built(const ModelElement& element, std::unique_ptr<uEffect> owner = nullptr) {
        build(element, std::move(owner));
        ASSERT_TRUE(mEffect->generatorsBuilt()) << std::hex << mEffect->mEffectFlags;
        ASSERT_NE(gen, nullptr);
    }
    rModel* model() const { return mModel.as<rModel>(); }
    // A new particle, initialised as the emission initialises it; null when refused (then freed).
    ModelParticle* spawn() {
        ParticleRecord* p = gen->allocParticle(0);
        if (p == nullptr)
            return nullptr;
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        if (!gen->initParticle(*p, params)) {
            gen->freeParticle(p);
            return nullptr;
        }
        return static_cast<ModelParticle*>(p);
    }
    // One update of a particle as the frame gives it: the halves flipped, then the kind's step.
    bool step(ModelParticle& p) {
        p.flipBuffers(gen->mFrameFlagsTemplate);
        return gen->updateParticle(p);
    }

    std::optional<particle_test::EffectSystemScope> mScope;
    // Outlives the models, which hold references on it.
    nDraw::MaterialStd mStandard;
    effect_fixtures::HeldResource mMaterials;
    effect_fixtures::HeldResource mModel;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mEffect;
    std::string mModelName;
    cParticleGeneratorModel* gen = nullptr;
    u32 mBuilt = 0;
};

} // namespace model_particle_test
