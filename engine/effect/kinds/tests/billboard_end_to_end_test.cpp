// A Billboard element played whole: the effect fixtures' billboard list run by the unit manager at
// fixed steps and drawn every frame for one camera into the recording batch. Each command is one
// particle's camera-facing square: its four vertices carry the particle's interpolated position and
// corner codes that put the corners half a size out along the camera's axes; its alpha is the
// particle's life fade. The LOD level 1 draws only the particles of even pool index.
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/kinds/billboard_generators.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "tests/fixtures/effect/billboard_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

using namespace effect_unit_test;
namespace Fx = effect_fixtures::BillboardFx;

constexpr f32 kEndToEndEyeY = 1.0f, kEndToEndEyeZ = 8.0f;

struct EndToEndVertex {
    f32 x, y, z;
    u32 colour;
    s32 codeX, codeY;
    f32 size;
};

EndToEndVertex endToEndVertex(const batch_test::RecordingBatch& r, u32 command, u32 v) {
    const u32 word6 = r.vertexWord(command, v, 6);
    const u32 word7 = r.vertexWord(command, v, 7);
    const s16 sizeWord = static_cast<s16>(word6 & 0xFFFFu);
    return {r.vertexFloat(command, v, 0),
            r.vertexFloat(command, v, 1),
            r.vertexFloat(command, v, 2),
            r.vertexWord(command, v, 3),
            static_cast<s32>(word7 & 0xFFu),
            static_cast<s32>((word7 >> 8) & 0xFFu),
            (static_cast<f32>(sizeWord) + 32768.0f) / 256.0f};
}

class BillboardEndToEnd : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        mTexture = effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kCellSide, Fx::kCellSide);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, Fx::kAnimName,
                                                   effect_fixtures::billboardCells().bytes);
        ASSERT_TRUE(mTexture);
        ASSERT_TRUE(mAnim);
        mLists.emplace_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Fx::kListName,
                                                               effect_fixtures::billboardList().bytes));
        mList = mLists.back().as<rEffectList>();
        ASSERT_NE(mList, nullptr);
        ASSERT_TRUE(mList->getElementInfo(0)->isUsable());
        mView.emplace(batch_test::viewFromHeight(kEndToEndEyeY, kEndToEndEyeZ),
                      batch_test::perspective(0.1f, 1000.0f));
    }
    void TearDown() override {
        mView.reset();
        // The lists hold references of their own; the resource manager goes with the fixture.
        mAnim = HeldResource();
        mTexture = HeldResource();
        EffectUnitFixture::TearDown();
    }
    void frameAll() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }
    // Draws the effect for the camera into a fresh frame of the recorder.
    void draw(uEffect& effect) {
        mRecorder.clear();
        effect.draw(mView->draw());
    }

    HeldResource mTexture, mAnim;
    rEffectList* mList = nullptr;
    batch_test::RecordingBatch mRecorder;
    std::optional<batch_test::FixedView> mView;
};

TEST_F(BillboardEndToEnd, EachLiveParticleDrawsOneCameraFacingSquareFadingWithItsLife) {
    uEffect* effect = addEffect(mList);
    ASSERT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
    auto* billboards = dynamic_cast<cParticleGeneratorBillboard*>(effect->mpManagerTop);
    ASSERT_NE(billboards, nullptr);

    u32 faded = 0;
    for (u32 frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        frameAll();
        draw(*effect);
        const f32 t = billboards->mTimeFraction;
        // Every live particle is in front of the camera: one command each, in list order.
        std::vector<const ParticleRecord*> live;
        for (const ParticleRecord* p = billboards->mpActiveHead; p != nullptr; p = p->mpNext)
            live.push_back(p);
        ASSERT_EQ(mRecorder.commandCount(), live.size());
        std::map<u32, u32> alphaByAge;
        for (u32 c = 0; c < live.size(); ++c) {
            const ParticleRecord& p = *live[c];
            Vector4 at;
            p.lerpVectorA(at, t);
            const PrimRecord& command = mRecorder.command(c);
            EXPECT_EQ(command.mVertexCount, 4u);
            EXPECT_EQ(command.mIndexCount, 6u);
            EXPECT_EQ(command.mFlags & 0x1Fu, 4u);
            EXPECT_NE(command.mState & (1u << 22), 0u);
            const EndToEndVertex corner[4] = {
                endToEndVertex(mRecorder, c, 0), endToEndVertex(mRecorder, c, 1),
                endToEndVertex(mRecorder, c, 2), endToEndVertex(mRecorder, c, 3)};
            // Corners: top-left, top-right, bottom-left, bottom-right. The camera's right axis is +x,
            // its up axis +y; a corner code's unit is a sixteenth of the size.
            const s32 sx[4] = {-1, 1, -1, 1}, sy[4] = {1, 1, -1, -1};
            for (u32 v = 0; v < 4; ++v) {
                SCOPED_TRACE("vertex " + std::to_string(v));
                EXPECT_EQ(corner[v].x, at.x);
                EXPECT_EQ(corner[v].y, at.y);
                EXPECT_EQ(corner[v].z, at.z);
                EXPECT_EQ(corner[v].colour, corner[0].colour);
                EXPECT_NEAR(corner[v].size, Fx::kSize, 1.0f / 256.0f);
                const f32 offsetX = static_cast<f32>(corner[v].codeX - 128) * corner[v].size / 16.0f;
                const f32 offsetY = static_cast<f32>(corner[v].codeY - 128) * corner[v].size / 16.0f;
                EXPECT_NEAR(offsetX, sx[v] * Fx::kSize / 2.0f, 1e-2f);
                EXPECT_NEAR(offsetY, sy[v] * Fx::kSize / 2.0f, 1e-2f);
            }
            EXPECT_EQ(corner[0].colour & 0x00FFFFFFu, Fx::kColour & 0x00FFFFFFu);
            const u32 alpha = corner[0].colour >> 24;
            alphaByAge[p.mAge] = alpha;
        }
        // Full colour while the life holds, then fading with age, never back up.
        u32 previous = 0xFF;
        for (const auto& [age, alpha] : alphaByAge) {
            if (age <= Fx::kHoldFrames) {
                EXPECT_EQ(alpha, 0xFFu) << "age " << age;
            }
            EXPECT_LE(alpha, previous) << "age " << age;
            previous = alpha;
            if (age > Fx::kHoldFrames + 1 && alpha < 0xFF)
                ++faded;
        }
        for (const auto& [age, alpha] : alphaByAge)
            EXPECT_LE(age, Fx::kHoldFrames + Fx::kFadeFrames + 1) << "a particle outlived its life";
    }
    // By the last frames the first particles are deep in their fade.
    EXPECT_GT(faded, 0u);
    EXPECT_LT(mRecorder.vertexWord(0, 0, 3) >> 24, 0x80u) << "the oldest particle is fainter";
}

TEST_F(BillboardEndToEnd, LodLevelOneDrawsOnlyTheParticlesOfEvenPoolIndex) {
    uEffect* effect = addEffect(mList);
    ASSERT_TRUE(effect->generatorsBuilt());
    auto* billboards = dynamic_cast<cParticleGeneratorBillboard*>(effect->mpManagerTop);
    ASSERT_NE(billboards, nullptr);
    for (u32 frame = 0; frame < 30; ++frame)
        frameAll();
    // The camera stands 8 from the element: table 0 gives level 1 from a distance of 1 on.
    sEffect& system = *sEffect::spInstance;
    const sEffect::LODRange saved = system.mLOD[0];
    system.mLOD[0] = {1.0f, 1000.0f};
    ASSERT_EQ(billboards->calcDrawLod(mView->draw()), 1);
    draw(*effect);
    system.mLOD[0] = saved;

    std::vector<Vector4> even;
    u32 all = 0;
    for (const ParticleRecord* p = billboards->mpActiveHead; p != nullptr; p = p->mpNext) {
        ++all;
        if ((p->mIndex & 1u) == 0) {
            Vector4 at;
            even.push_back(p->lerpVectorA(at, billboards->mTimeFraction));
        }
    }
    ASSERT_GT(all, even.size());
    ASSERT_FALSE(even.empty());
    ASSERT_EQ(mRecorder.commandCount(), even.size());
    for (u32 c = 0; c < even.size(); ++c) {
        EXPECT_EQ(mRecorder.vertexFloat(c, 0, 0), even[c].x);
        EXPECT_EQ(mRecorder.vertexFloat(c, 0, 1), even[c].y);
        EXPECT_EQ(mRecorder.vertexFloat(c, 0, 2), even[c].z);
    }
}

} // namespace
