// The node element of the GPU-particle effect played whole: the effect's own frames step it and
// its draw hands the quad buffer one quad for each instance born so far (an instance is born when
// the timer, from -1, passes its random phase), until all are.
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/gpu/tests/gpu_particle_test_support.h"
#include "engine/effect/kinds/particle_node.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "tests/fixtures/effect/gpu_particle_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace particle_node_end_to_end_test {

using namespace effect_unit_test;
namespace Fx = effect_fixtures::GpuParticleFx;

class ParticleNodeEndToEnd : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        ASSERT_TRUE(mGpu.ready());
        gpu_particle_test::giveLayouts(mView);
        mSystem = sGpuParticle::setUp(256u << 10, 64u << 10, 256u << 10, 64u << 10);
        ASSERT_NE(mSystem, nullptr);
        mTexture = effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kCellSide, Fx::kCellSide);
        ASSERT_TRUE(mTexture);
    }
    void TearDown() override {
        // The effects first: their managers give their buffers back to the system.
        mUnits.reset();
        sGpuParticle::tearDown();
        mList = HeldResource();
        mTexture = HeldResource();
        EffectUnitFixture::TearDown();
    }

    gpu_particle_test::SoftwareGpuScope mGpu;
    batch_test::FixedView mView{identityMatrix(), identityMatrix()};
    sGpuParticle* mSystem = nullptr;
    HeldResource mTexture;
    HeldResource mList;
};

TEST_F(ParticleNodeEndToEnd, InstancesAreBornOneByOneAndDrawnAsQuads) {
    effect_fixtures::GpuParticleOptions options;
    options.elements = effect_fixtures::GpuParticleOptions::kNode;
    mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Fx::kListName,
                                               effect_fixtures::gpuParticleList(options).bytes);
    ASSERT_TRUE(mList);
    uEffect* effect = addEffect(mList.as<rEffectList>());
    ASSERT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
    auto* node = dynamic_cast<cParticleNode*>(effect->mpManagerTop);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getCapacity(), Fx::kNodeInstances);

    u32 partly = 0, whole = 0;
    for (u32 frame = 0; frame < 2 * Fx::kNodePeriodFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        mSystem->beginFrame();
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
        effect->draw(mView.draw());
        // Endless: an instance shows once its phase (table float + timer) is not negative.
        u32 born = 0;
        if (node->mEmitState == NodeEmitState::kRunning)
            for (u32 i = 1; i <= Fx::kNodeInstances; ++i) {
                const f32 phase = EffectRandomTable::floatAt(node->seed() + i) + node->mTimer;
                born += phase - std::trunc(phase) >= 0.0f ? 1u : 0u;
            }
        const GpuParticleContext& c = node->mpGpuBuffer->contextAt(mView.draw()->mContextIndex);
        EXPECT_EQ(c.mDrawn, born);
        partly += born != 0 && born < Fx::kNodeInstances ? 1u : 0u;
        whole += born == Fx::kNodeInstances ? 1u : 0u;
        mSystem->endFrame();
    }
    EXPECT_GT(partly, 0u);
    EXPECT_GT(whole, 0u);
}

} // namespace particle_node_end_to_end_test
