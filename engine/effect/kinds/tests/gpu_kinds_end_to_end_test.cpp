// The Point and MassBillboard elements of the GPU-particle effect played whole through the GPU
// particle system on a software device, a frame of the arena begun and ended around every step:
// each frame every live particle with any alpha left is one point vertex (Point) or one quad
// (MassBillboard) of the frame's memory, all drawn with one command; the whole list, with its
// node, one command per element a frame, replayed byte for byte after a restart.
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/gpu/tests/gpu_particle_test_support.h"
#include "engine/effect/kinds/mass_billboard_generator.h"
#include "engine/effect/kinds/particle_node.h"
#include "engine/effect/kinds/point_generator.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "tests/fixtures/effect/gpu_particle_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// What one frame of the whole list recorded: per draw command its kind, pass, counts and the
// frame memory it reads.
struct EndToEndDraw {
    bool indexed = false;
    u32 pass = 0;
    u32 count = 0; // vertices, or indices
    std::vector<u8> vertexBytes;
    std::vector<u16> indices;
    bool operator==(const EndToEndDraw&) const = default;
};

class GpuListEndToEnd : public GpuKindsEndToEnd {
protected:
    // The draw commands the view recorded from key `first` on, with what they read of this
    // frame's memory.
    std::vector<EndToEndDraw> drawsFrom(u32 first) {
        std::vector<EndToEndDraw> out;
        cDraw& d = *mView.draw();
        const GpuParticleBufferSet& set = *mSystem->bufferSet();
        const u8* vertexMemory = set.mpVertexBase - set.mVertexOffset;
        const u8* indexMemory = set.mpIndexBase - set.mIndexOffset;
        for (u32 k = first; k < d.mTagNum; ++k) {
            const DrawCommandType type = TestDrawSource::typeOf(d, k);
            EndToEndDraw draw;
            draw.pass = d.mpKeys[k].key >> kDrawPassShift;
            if (type == DrawCommandType::Draw) {
                const auto& c = TestDrawSource::commandOf<DrawPrimitiveRecord>(d, k);
                const u32 offset = c.records.stream->offsets[0];
                draw.count = c.vertexCount;
                draw.vertexBytes.assign(vertexMemory + offset, vertexMemory + offset + 32 * c.vertexCount);
            } else if (type == DrawCommandType::IndexedDraw) {
                const auto& c = TestDrawSource::commandOf<DrawIndexedRecord>(d, k);
                const u32 offset = c.records.stream->offsets[0];
                const u16* indices = reinterpret_cast<const u16*>(indexMemory) + c.firstIndex;
                draw.indexed = true;
                draw.count = c.indexCount;
                draw.indices.assign(indices, indices + c.indexCount);
                u32 vertices = 0;
                for (u16 i : draw.indices)
                    vertices = std::max<u32>(vertices, i + 1u);
                draw.vertexBytes.assign(vertexMemory + offset, vertexMemory + offset + 32 * vertices);
            } else {
                continue;
            }
            out.push_back(std::move(draw));
        }
        return out;
    }
    struct ListFrame {
        std::vector<EndToEndDraw> draws;
        std::vector<u32> drawn; // per element, what its buffer drew in the frame
    };
    // Plays the list for `frames` frames; per frame the draws recorded.
    std::vector<ListFrame> playList(uEffect& effect, u32 frames) {
        std::vector<ListFrame> out;
        for (u32 frame = 0; frame < frames; ++frame) {
            mSystem->beginFrame();
            frameAll();
            const u32 first = mView.draw()->mTagNum;
            effect.draw(mView.draw());
            ListFrame f;
            f.draws = drawsFrom(first);
            for (const cParticleManager* m = effect.mpManagerTop; m != nullptr; m = m->mpNext)
                f.drawn.push_back(m->mpGpuBuffer != nullptr
                                      ? m->mpGpuBuffer->contextAt(mView.draw()->mDrawMode).mDrawn
                                      : 0u);
            out.push_back(std::move(f));
            mSystem->endFrame();
        }
        return out;
    }
};

TEST_F(GpuListEndToEnd, EveryElementRecordsOneDrawAFrameAndARestartReplaysTheSameBytes) {
    rEffectList* list =
        gpuList(GpuParticleOptions::kPoint | GpuParticleOptions::kMassBillboard | GpuParticleOptions::kNode);
    ASSERT_NE(list, nullptr);
    uEffect* effect = addEffect(list);
    ASSERT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
    std::vector<cParticleManager*> elements;
    for (cParticleManager* m = effect->mpManagerTop; m != nullptr; m = m->mpNext)
        elements.push_back(m);
    ASSERT_EQ(elements.size(), Fx::kElements);
    ASSERT_NE(dynamic_cast<cParticleGeneratorPoint*>(elements[0]), nullptr);
    ASSERT_NE(dynamic_cast<cParticleGeneratorMassBillboard*>(elements[1]), nullptr);
    ASSERT_NE(dynamic_cast<cParticleNode*>(elements[2]), nullptr);

    constexpr u32 kFrames = 60;
    const std::vector<ListFrame> first = playList(*effect, kFrames);
    u32 framesWithAll = 0;
    for (u32 frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // One command per element that has anything to show, in element order: points, then the
        // billboards' strip, then the node's.
        const std::vector<u32>& drawn = first[frame].drawn;
        ASSERT_EQ(drawn.size(), Fx::kElements);
        const std::vector<EndToEndDraw>& draws = first[frame].draws;
        u32 d = 0;
        for (u32 e = 0; e < Fx::kElements; ++e) {
            if (drawn[e] == 0)
                continue;
            ASSERT_LT(d, draws.size());
            const EndToEndDraw& draw = draws[d++];
            EXPECT_EQ(draw.pass, elements[e]->mPrimitiveType);
            if (e == 0) {
                EXPECT_FALSE(draw.indexed);
                EXPECT_EQ(draw.count, drawn[e]);
                EXPECT_EQ(draw.vertexBytes.size(), 32u * drawn[e]);
            } else {
                EXPECT_TRUE(draw.indexed);
                EXPECT_EQ(draw.count, 6 * drawn[e] - 1);
                EXPECT_EQ(draw.vertexBytes.size(), 128u * drawn[e]);
            }
        }
        EXPECT_EQ(d, draws.size()) << "a command of no element";
        if (d == Fx::kElements)
            ++framesWithAll;
    }
    EXPECT_GT(framesWithAll, kFrames / 2);

    effect->restart();
    // The frames after the restart draw what the first frames drew, byte for byte.
    const std::vector<ListFrame> again = playList(*effect, kFrames);
    for (u32 frame = 0; frame < kFrames; ++frame) {
        EXPECT_EQ(again[frame].drawn, first[frame].drawn) << "frame " << frame;
        EXPECT_TRUE(again[frame].draws == first[frame].draws) << "frame " << frame;
    }
}

TEST_F(GpuListEndToEnd, WithoutTheSystemTheSetUpFailsOnItsBufferAndNothingIsRecorded) {
    sGpuParticle::tearDown();
    mSystem = nullptr;
    rEffectList* list =
        gpuList(GpuParticleOptions::kPoint | GpuParticleOptions::kMassBillboard | GpuParticleOptions::kNode);
    ASSERT_NE(list, nullptr);
    uEffect* effect = addEffect(list);
    EXPECT_FALSE(effect->generatorsBuilt());
    EXPECT_NE(effect->mEffectFlags & uBaseEffect::kErrorGpuBuffer, 0u);
    EXPECT_EQ(effect->mpManagerTop, nullptr);
    // Drawn before the unit manager takes the failed effect away: nothing to record.
    const u32 before = mView.draw()->mTagNum;
    effect->draw(mView.draw());
    EXPECT_EQ(mView.draw()->mTagNum, before);
}

} // namespace gpu_kinds_end_to_end_test
