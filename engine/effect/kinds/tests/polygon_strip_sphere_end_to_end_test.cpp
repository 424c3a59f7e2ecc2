// The effect fixtures' polygon-strip list played whole, as its apprun scene plays it: the effect
// goes round the figure eight, the unit manager runs it a step a frame and the view is drawn
// afresh into the recording batch. The primitive-model sphere beside the strip keeps its size:
// every frame it records one command a cell of its lattice, and every corner lies on a sphere of
// kSphereRadius about the middle of their extent, kSphereLift above the effect.
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/prim_model_generator.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "tests/fixtures/effect/polygon_strip_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace polygon_strip_sphere_end_to_end_test {

using namespace effect_unit_test;
namespace Fx = effect_fixtures::PolygonStripFx;

constexpr u32 kStripSphereFrames = 60;
// Where a vertex carries its element's vertex word.
constexpr u32 kStripSphereWordAt = 20;

class PolygonStripSphereEndToEnd : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        (*mEffect)->allocScratch(1u << 16);
        mTexture = effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kTextureSide, Fx::kTextureSide);
        ASSERT_TRUE(mTexture);
        mLists.emplace_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Fx::kListName,
                                                               effect_fixtures::polygonStripList().bytes));
        ASSERT_NE(mLists.back().as<rEffectList>(), nullptr);
    }
    void TearDown() override {
        // The effect first: it holds the list, and the list the texture.
        mUnits.reset();
        mTexture = HeldResource();
        EffectUnitFixture::TearDown();
    }

    HeldResource mTexture;
    batch_test::RecordingBatch mRecorder;
    batch_test::FixedView mView{batch_test::viewFromHeight(3.5f, 7.0f),
                                batch_test::perspective(0.1f, 1000.0f)};
};

TEST_F(PolygonStripSphereEndToEnd, TheSphereKeepsItsRadiusEveryFrame) {
    uEffect* effect = addEffect(mLists.back().as<rEffectList>());
    ASSERT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
    ASSERT_NE(effect->mpManagerTop, nullptr);
    ASSERT_NE(dynamic_cast<cParticleGeneratorPrimModel*>(effect->mpManagerTop->mpNext), nullptr);
    const u32 cells = (Fx::kSphereLastSegment - Fx::kSphereFirstSegment + 1) *
                      (Fx::kSphereLastBand - Fx::kSphereFirstBand + 1);
    for (u32 f = 0; f < kStripSphereFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const Vector4 place = effect_fixtures::polygonStripEffectPlace(f);
        effect->mPos = {place.x, place.y, place.z, 1.0f};
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
        mRecorder.clear();
        effect->draw(mView.draw());

        std::vector<Vector4> corners;
        u32 commands = 0;
        for (u32 i = 0; i < mRecorder.commandCount(); ++i) {
            const PrimRecord& c = mRecorder.command(i);
            u16 word = 0;
            std::memcpy(&word, static_cast<const u8*>(c.mpVertices) + kStripSphereWordAt, sizeof word);
            if (word != Fx::kVertexWordBase + Fx::kSphereElement)
                continue;
            ++commands;
            for (u32 v = 0; v < c.mVertexCount; ++v)
                corners.push_back({mRecorder.vertexFloat(i, v, 0), mRecorder.vertexFloat(i, v, 1),
                                   mRecorder.vertexFloat(i, v, 2), 0.0f});
        }
        ASSERT_EQ(commands, cells);
        f32 lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const Vector4& p : corners) {
            const f32 xyz[3] = {p.x, p.y, p.z};
            for (u32 k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], xyz[k]);
                hi[k] = std::max(hi[k], xyz[k]);
            }
        }
        const f64 centre[3] = {(f64{lo[0]} + hi[0]) / 2.0, (f64{lo[1]} + hi[1]) / 2.0,
                               (f64{lo[2]} + hi[2]) / 2.0};
        // Held at its joint above the effect, which moves less than 0.15 a frame.
        EXPECT_NEAR(centre[0], place.x, 0.15);
        EXPECT_NEAR(centre[1], place.y + Fx::kSphereLift, 1e-4);
        EXPECT_NEAR(centre[2], place.z, 0.15);
        for (const Vector4& p : corners) {
            const f64 r =
                std::sqrt((p.x - centre[0]) * (p.x - centre[0]) + (p.y - centre[1]) * (p.y - centre[1]) +
                          (p.z - centre[2]) * (p.z - centre[2]));
            ASSERT_NEAR(r, Fx::kSphereRadius, 1e-4) << p.x << " " << p.y << " " << p.z;
        }
    }
}

} // namespace polygon_strip_sphere_end_to_end_test
