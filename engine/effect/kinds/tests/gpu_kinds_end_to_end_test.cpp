// The Point and MassBillboard elements of the GPU-particle effect played whole through the GPU
// particle system on a software device, a frame of the arena begun and ended around every step:
// each frame every live particle with any alpha left is one point vertex (Point) or one quad
// (MassBillboard) of the frame's memory, all drawn with one command.
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/gpu/tests/gpu_particle_test_support.h"
#include "engine/effect/kinds/mass_billboard_generator.h"
#include "engine/effect/kinds/point_generator.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "tests/fixtures/effect/gpu_particle_effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace gpu_kinds_end_to_end_test {

using namespace effect_unit_test;
namespace Fx = effect_fixtures::GpuParticleFx;
using effect_fixtures::GpuParticleOptions;

// The particle's colour between its halves with its alpha: what the draws hand on.
template <class Particle> u32 endToEndAlpha(const Particle& p, u32 t256) {
    const s32 a = static_cast<s32>(p.mColor[p.previousHalf()] >> 24);
    const s32 b = static_cast<s32>(p.mColor[p.currentHalf()] >> 24);
    return static_cast<u32>(a + (((b - a) * static_cast<s32>(t256)) >> 8)) & 0xFFu;
}

class GpuKindsEndToEnd : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        ASSERT_TRUE(mGpu.ready());
        gpu_particle_test::giveLayouts(mView);
        mSystem = sGpuParticle::setUp(256u << 10, 64u << 10, 256u << 10, 64u << 10);
        ASSERT_NE(mSystem, nullptr);
        mTexture = effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kCellSide, Fx::kCellSide);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, Fx::kAnimName,
                                                   effect_fixtures::gpuParticleCells().bytes);
        ASSERT_TRUE(mTexture);
        ASSERT_TRUE(mAnim);
    }
    void TearDown() override {
        // The effects first: their generators give their buffers back to the system.
        mUnits.reset();
        sGpuParticle::tearDown();
        mAnim = HeldResource();
        mTexture = HeldResource();
        EffectUnitFixture::TearDown();
    }
    rEffectList* gpuList(u32 elements) {
        GpuParticleOptions options;
        options.elements = elements;
        const std::string name = std::string(Fx::kListName) + std::to_string(elements);
        mLists.emplace_back(effect_fixtures::resourceFromBytes(
            &rEffectList::sDTI, name.c_str(), effect_fixtures::gpuParticleList(options).bytes));
        return mLists.back().as<rEffectList>();
    }
    void frameAll() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }
    // The last draw command of the view of `type`; null when none.
    template <class Record> const Record* lastOf(DrawCommandType type) {
        const Record* found = nullptr;
        cDraw& d = *mView.draw();
        for (u32 k = 0; k < d.mTagNum; ++k)
            if (TestDrawSource::typeOf(d, k) == type)
                found = &TestDrawSource::commandOf<Record>(d, k);
        return found;
    }
    // Plays `frames` frames of the element's effect; per frame the particles with alpha drawn.
    template <class Generator, class Particle, class Check>
    void play(u32 elements, u32 frames, Check&& check) {
        rEffectList* list = gpuList(elements);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->getElementInfo(0)->isUsable()) << std::hex << list->getElementInfo(0)->mStatus;
        uEffect* effect = addEffect(list);
        ASSERT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
        auto* gen = dynamic_cast<Generator*>(effect->mpManagerTop);
        ASSERT_NE(gen, nullptr);
        u32 drawnFrames = 0;
        for (u32 frame = 0; frame < frames; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            mSystem->beginFrame();
            frameAll();
            effect->draw(mView.draw());
            u32 visible = 0;
            for (const ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext)
                if (endToEndAlpha(static_cast<const Particle&>(*r), gen->mTimeFraction8) != 0)
                    ++visible;
            const GpuParticleContext& c = gen->mpGpuBuffer->contextAt(mView.draw()->mDrawMode);
            EXPECT_EQ(c.mDrawn, visible);
            if (visible != 0) {
                ++drawnFrames;
                check(*gen, visible);
            }
            mSystem->endFrame();
        }
        EXPECT_GT(drawnFrames, frames / 2);
    }

    gpu_particle_test::SoftwareGpuScope mGpu;
    batch_test::FixedView mView{identityMatrix(), identityMatrix()};
    sGpuParticle* mSystem = nullptr;
    HeldResource mTexture, mAnim;
};

TEST_F(GpuKindsEndToEnd, EachVisiblePointIsOneVertexOfOnePointListDraw) {
    play<cParticleGeneratorPoint, PointParticle>(
        GpuParticleOptions::kPoint, 50, [this](cParticleGeneratorPoint&, u32 visible) {
            const auto* command = lastOf<DrawPrimitiveRecord>(DrawCommandType::Draw);
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(command->vertexCount, visible);
        });
}

TEST_F(GpuKindsEndToEnd, EachVisibleMassBillboardIsOneQuadOfOneStrip) {
    play<cParticleGeneratorMassBillboard, MassBillboardParticle>(
        GpuParticleOptions::kMassBillboard, 50, [this](cParticleGeneratorMassBillboard&, u32 visible) {
            const auto* command = lastOf<DrawIndexedRecord>(DrawCommandType::IndexedDraw);
            ASSERT_NE(command, nullptr);
            // Two triangles a quad, joined by repeated indices.
            EXPECT_EQ(command->indexCount, 6 * visible - 1);
        });
}

} // namespace gpu_kinds_end_to_end_test
