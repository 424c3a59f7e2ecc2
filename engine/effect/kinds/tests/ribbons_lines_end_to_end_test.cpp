// The ribbon and line kinds played whole: the effect fixtures' ribbons-and-lines list run by the
// unit manager at fixed steps while the effect goes round its circle, drawn every frame for one
// camera into the recording batch. Every visible particle is one primitive command: a ribbon's a
// strip of vertex pairs, two a point, laid along the emitter's path (the trail) or between the
// particle and its joint (the chain); a line's one vertex a point along +x from its joint. On the
// GPU paths the trail and the line are one draw each of their buffers. A restart replays the same
// vertex bytes frame by frame.
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/gpu/gpu_particle_buffer.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/gpu/tests/gpu_particle_test_support.h"
#include "engine/effect/kinds/line_generators.h"
#include "engine/effect/kinds/polyline_draw.h"
#include "engine/effect/kinds/polyline_generators.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "tests/fixtures/effect/ribbons_lines_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ribbons_lines_end_to_end_test {

using namespace effect_unit_test;
namespace Fx = effect_fixtures::RibbonsLinesFx;
using effect_fixtures::RibbonsLinesOptions;

constexpr f32 kRibbonsLinesEyeY = 1.0f, kRibbonsLinesEyeZ = 8.0f;
constexpr u32 kRibbonsLinesFrames = 120;
constexpr u32 kRibbonsLinesRibbonType = 2, kRibbonsLinesLineType = 1;
constexpr f64 kRibbonsLinesPi = 3.14159265358979323846;
// One move of the effect along its circle, a little over the chord; the chord a whole trail spans.
const f32 kPathStep = static_cast<f32>(1.001 * 2.0 * effect_fixtures::kRibbonsLinesPathRadius *
                                       std::sin(kRibbonsLinesPi / effect_fixtures::kRibbonsLinesPathPeriod));
const f32 kTrailChord = static_cast<f32>(
    2.0 * effect_fixtures::kRibbonsLinesPathRadius *
    std::sin(kRibbonsLinesPi * (Fx::kTrailPoints - 1) / effect_fixtures::kRibbonsLinesPathPeriod));

// The joint of element `e` after `moves` moves of the effect.
Vector4 ribbonsLinesJointAt(u32 e, u32 moves) {
    const Vector4 c = effect_fixtures::ribbonsLinesEffectPlace(moves);
    return {c.x + Fx::kJointOffset[e][0], c.y + Fx::kJointOffset[e][1], c.z + Fx::kJointOffset[e][2], 0.0f};
}

Vector4 ribbonsLinesVertex(const PrimRecord& c, u32 v) {
    f32 xyz[3];
    std::memcpy(xyz, static_cast<const u8*>(c.mpVertices) + 32 * v, sizeof xyz);
    return {xyz[0], xyz[1], xyz[2], 0.0f};
}

f32 ribbonsLinesDistance(const Vector4& a, const Vector4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class RibbonsLinesEndToEnd : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        ASSERT_TRUE(mGpu.ready());
        (*mEffect)->allocScratch(1u << 20);
        gpu_particle_test::giveLayouts(mView);
        mTexture = effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kCellSide, Fx::kCellSide);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, Fx::kAnimName,
                                                   effect_fixtures::ribbonsLinesCells().bytes);
        ASSERT_TRUE(mTexture);
        ASSERT_TRUE(mAnim);
    }
    void TearDown() override {
        // The effects first: they hold the lists, and their generators GPU buffers.
        mUnits.reset();
        sGpuParticle::tearDown();
        mAnim = HeldResource();
        mTexture = HeldResource();
        EffectUnitFixture::TearDown();
    }
    uEffect* start(const RibbonsLinesOptions& options) {
        mLists.emplace_back(effect_fixtures::resourceFromBytes(
            &rEffectList::sDTI, options.gpu ? Fx::kGpuListName : Fx::kListName,
            effect_fixtures::ribbonsLinesList(options).bytes));
        rEffectList* list = mLists.back().as<rEffectList>();
        EXPECT_NE(list, nullptr);
        if (list == nullptr)
            return nullptr;
        for (u32 e = 0; e < Fx::kElements; ++e)
            EXPECT_TRUE(list->getElementInfo(e)->isUsable())
                << e << std::hex << " " << list->getElementInfo(e)->mStatus;
        uEffect* effect = addEffect(list);
        EXPECT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
        mElements.clear();
        for (cParticleManager* m = effect->mpManagerTop; m != nullptr; m = m->mpNext)
            mElements.push_back(m);
        EXPECT_EQ(mElements.size(), Fx::kElements);
        return effect;
    }
    // One frame: the effect placed for move `moves`, the units run, the view drawn afresh.
    void frame(uEffect& effect, u32 moves) {
        const Vector4 at = effect_fixtures::ribbonsLinesEffectPlace(moves);
        effect.mPos = {at.x, at.y, at.z, 1.0f};
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
        mRecorder.clear();
        effect.draw(mView.draw());
    }
    template <class T> T* element(u32 e) { return dynamic_cast<T*>(mElements.at(e)); }
    // The particles of element `e` with any alpha left, in list order.
    std::vector<const ParticleRecord*> visible(u32 e) {
        std::vector<const ParticleRecord*> out;
        const auto* gen = static_cast<const cParticleGenerator*>(mElements[e]);
        for (const ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext) {
            const auto& p = static_cast<const LineTypeParticle&>(*r);
            const s32 a = static_cast<s32>(p.mColor[p.previousHalf()][0] >> 24);
            const s32 b = static_cast<s32>(p.mColor[p.currentHalf()][0] >> 24);
            if (((a + (((b - a) * static_cast<s32>(gen->mTimeFraction8)) >> 8)) & 0xFF) != 0)
                out.push_back(r);
        }
        return out;
    }

    gpu_particle_test::SoftwareGpuScope mGpu;
    HeldResource mTexture, mAnim;
    batch_test::RecordingBatch mRecorder;
    batch_test::FixedView mView{batch_test::viewFromHeight(kRibbonsLinesEyeY, kRibbonsLinesEyeZ),
                                batch_test::perspective(0.1f, 1000.0f)};
    std::vector<cParticleManager*> mElements;
};

TEST_F(RibbonsLinesEndToEnd, EveryVisibleParticleIsOneCommandOfTwoVerticesAPointForRibbonsAndOneForLines) {
    uEffect* effect = start({});
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(mElements.size(), Fx::kElements);
    ASSERT_NE(element<cParticleGeneratorPolyline>(Fx::kTrailElement), nullptr);
    ASSERT_NE(element<cParticleGeneratorPolyline>(Fx::kChainElement), nullptr);
    ASSERT_NE(element<cParticleGeneratorLine>(Fx::kLineElement), nullptr);
    ASSERT_NE(element<cParticleGeneratorTexline>(Fx::kTexlineElement), nullptr);
    EXPECT_EQ(mElements[Fx::kTrailElement]->mDrawCode, PolylineDrawCode::kTrailAnim);
    EXPECT_EQ(mElements[Fx::kChainElement]->mDrawCode, PolylineDrawCode::kChain);
    EXPECT_EQ(mElements[Fx::kLineElement]->mDrawCode, LineDrawCode::kLine);
    EXPECT_EQ(mElements[Fx::kTexlineElement]->mDrawCode, TexlineDrawCode::kLine);

    // Points a particle draws: the trail keeps all it stores, the chain and the textured line are
    // subdivided, the line is not.
    const u32 points[Fx::kElements] = {
        Fx::kTrailPoints, Fx::subdividedPoints(Fx::kChainPoints, Fx::kChainSubdivisions), Fx::kLinePoints,
        Fx::subdividedPoints(Fx::kTexlinePoints, Fx::kTexlineSubdivisions)};
    const bool ribbon[Fx::kElements] = {true, true, false, false};
    u32 mostChains = 0;
    for (u32 f = 0; f < kRibbonsLinesFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        frame(*effect, f);
        u32 c = 0;
        for (u32 e = 0; e < Fx::kElements; ++e) {
            SCOPED_TRACE("element " + std::to_string(e));
            const std::vector<const ParticleRecord*> shown = visible(e);
            ASSERT_FALSE(shown.empty() && e != Fx::kChainElement);
            if (e == Fx::kChainElement)
                mostChains = std::max<u32>(mostChains, static_cast<u32>(shown.size()));
            else
                ASSERT_EQ(shown.size(), 1u);
            const auto* gen = static_cast<const cParticleGenerator*>(mElements[e]);
            for (const ParticleRecord* p : shown) {
                ASSERT_LT(c, mRecorder.commandCount());
                const PrimRecord& command = mRecorder.command(c++);
                EXPECT_EQ(static_cast<const LineTypeParticle*>(p)->pointCount(),
                          e == Fx::kTrailElement   ? Fx::kTrailPoints
                          : e == Fx::kChainElement ? Fx::kChainPoints
                          : e == Fx::kLineElement  ? Fx::kLinePoints
                                                   : Fx::kTexlinePoints);
                EXPECT_EQ(command.mFlags & 0x1Fu,
                          ribbon[e] ? kRibbonsLinesRibbonType : kRibbonsLinesLineType);
                EXPECT_EQ(command.mVertexCount, ribbon[e] ? 2 * points[e] : points[e]);
                EXPECT_EQ(command.mIndexCount, ribbon[e] ? 2 * points[e] + 2 : points[e] + 2);
                // Drawn over the ribbon layout, the lines over the polygons'.
                EXPECT_EQ(command.mReserved, ribbon[e] ? kPrimRibbonVertices : kPrimPolygonVertices);
                if (command.mVertexCount != (ribbon[e] ? 2 * points[e] : points[e]))
                    continue;
                Vector4 at;
                p->lerpVectorA(at, gen->mTimeFraction);
                const Vector4 joint = ribbonsLinesJointAt(e, f);
                if (ribbon[e]) {
                    // The two vertices of a pair share their point.
                    for (u32 i = 0; i < points[e]; ++i)
                        EXPECT_EQ(ribbonsLinesDistance(ribbonsLinesVertex(command, 2 * i),
                                                       ribbonsLinesVertex(command, 2 * i + 1)),
                                  0.0f);
                }
                if (e == Fx::kTrailElement) {
                    // Laid back along the emitter's path from where it is now: no segment longer
                    // than a move, each point of the part filled so far (one point a move) further from the
                    // first.
                    const Vector4 head = ribbonsLinesVertex(command, 0);
                    EXPECT_LT(ribbonsLinesDistance(at, joint), 1e-4f);
                    EXPECT_LT(ribbonsLinesDistance(head, joint), 1e-4f);
                    f32 reach = 0.0f;
                    for (u32 i = 1; i < points[e]; ++i) {
                        SCOPED_TRACE("point " + std::to_string(i));
                        const Vector4 q = ribbonsLinesVertex(command, 2 * i);
                        EXPECT_LE(ribbonsLinesDistance(q, ribbonsLinesVertex(command, 2 * i - 2)), kPathStep);
                        const f32 d = ribbonsLinesDistance(q, head);
                        if (i < f) {
                            EXPECT_GT(d, reach);
                        }
                        reach = std::max(reach, d);
                    }
                    if (f >= points[e]) {
                        EXPECT_GT(reach, 0.8f * kTrailChord);
                    }
                } else if (e == Fx::kChainElement) {
                    // Laid straight from the particle to its joint, evenly.
                    const Vector4 first = ribbonsLinesVertex(command, 0);
                    const Vector4 last = ribbonsLinesVertex(command, 2 * points[e] - 2);
                    EXPECT_LT(ribbonsLinesDistance(first, at), 1e-4f);
                    EXPECT_LT(ribbonsLinesDistance(last, joint), 0.05f);
                    const f32 whole = ribbonsLinesDistance(first, last);
                    for (u32 i = 0; i < points[e]; ++i) {
                        const Vector4 q = ribbonsLinesVertex(command, 2 * i);
                        EXPECT_NEAR(ribbonsLinesDistance(first, q) + ribbonsLinesDistance(q, last), whole,
                                    1e-3f)
                            << "point " << i << " off the line";
                    }
                } else {
                    // kLineLength along +x from the particle, held at its joint.
                    EXPECT_LT(ribbonsLinesDistance(at, joint), 1e-4f);
                    for (u32 i = 0; i < points[e]; ++i) {
                        const f32 along =
                            Fx::kLineLength * static_cast<f32>(i) / static_cast<f32>(points[e] - 1);
                        const Vector4 want{joint.x + along, joint.y, joint.z, 0.0f};
                        EXPECT_LT(ribbonsLinesDistance(ribbonsLinesVertex(command, i), want), 1e-4f)
                            << "point " << i;
                    }
                }
            }
        }
        EXPECT_EQ(c, mRecorder.commandCount()) << "a command of no visible particle";
    }
    // A chain leaves every kChainEmitFrames frames and lives kChainHoldFrames + kChainFadeFrames.
    EXPECT_EQ(mostChains, (Fx::kChainHoldFrames + Fx::kChainFadeFrames) / Fx::kChainEmitFrames);
}

TEST_F(RibbonsLinesEndToEnd, TheGpuTrailAndLineAreOneDrawEachOfTheirBuffers) {
    sGpuParticle* system = sGpuParticle::setUp(256u << 10, 64u << 10, 256u << 10, 64u << 10);
    ASSERT_NE(system, nullptr);
    uEffect* effect = start({.gpu = true});
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(mElements.size(), Fx::kElements);
    EXPECT_EQ(mElements[Fx::kTrailElement]->mDrawCode, PolylineDrawCode::kTrailGpu);
    EXPECT_EQ(mElements[Fx::kLineElement]->mDrawCode, LineDrawCode::kLineGpu);
    auto* trail = dynamic_cast<GpuParticlePolylineBuffer*>(mElements[Fx::kTrailElement]->mpGpuBuffer);
    auto* line = dynamic_cast<GpuParticleLineBuffer*>(mElements[Fx::kLineElement]->mpGpuBuffer);
    ASSERT_NE(trail, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(mElements[Fx::kChainElement]->mpGpuBuffer, nullptr);
    EXPECT_EQ(mElements[Fx::kTexlineElement]->mpGpuBuffer, nullptr);

    cDraw& d = *mView.draw();
    const u32 mode = d.mDrawMode;
    for (u32 f = 0; f < kRibbonsLinesFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        system->beginFrame();
        const u32 before = d.mTagNum;
        frame(*effect, f);
        // The buffers' draws, in element order: the ribbon's indexed strip, then the segments.
        std::vector<DrawCommandType> draws;
        std::vector<u32> counts;
        for (u32 k = before; k < d.mTagNum; ++k) {
            const DrawCommandType type = TestDrawSource::typeOf(d, k);
            if (type == DrawCommandType::IndexedDraw) {
                draws.push_back(type);
                counts.push_back(TestDrawSource::commandOf<DrawIndexedRecord>(d, k).indexCount);
            } else if (type == DrawCommandType::Draw) {
                draws.push_back(type);
                counts.push_back(TestDrawSource::commandOf<DrawPrimitiveRecord>(d, k).vertexCount);
            }
        }
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0], DrawCommandType::IndexedDraw);
        EXPECT_EQ(draws[1], DrawCommandType::Draw);
        // One ribbon of every stored point: a pair of indices a point and the closing repeat; one
        // segment of two ends.
        EXPECT_EQ(trail->contextAt(mode).mDrawn, 1u);
        EXPECT_EQ(counts[0], 2 * Fx::kTrailPoints + 1);
        EXPECT_EQ(line->contextAt(mode).mDrawn, 1u);
        EXPECT_EQ(counts[1], 2u);
        // The chain and the textured line still record their commands.
        EXPECT_EQ(mRecorder.commandCount(), visible(Fx::kChainElement).size() + 1);
        system->endFrame();
    }
}

TEST_F(RibbonsLinesEndToEnd, ARestartReplaysTheSameVertexBytesFrameByFrame) {
    uEffect* effect = start({});
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(mElements.size(), Fx::kElements);
    const auto play = [&] {
        std::vector<std::vector<std::vector<u8>>> frames;
        for (u32 f = 0; f < kRibbonsLinesFrames; ++f) {
            frame(*effect, f);
            std::vector<std::vector<u8>> commands;
            for (u32 c = 0; c < mRecorder.commandCount(); ++c) {
                const PrimRecord& command = mRecorder.command(c);
                const auto* bytes = static_cast<const u8*>(command.mpVertices);
                commands.emplace_back(bytes, bytes + 32 * command.mVertexCount);
            }
            frames.push_back(std::move(commands));
        }
        return frames;
    };
    const auto first = play();
    // The chains come and go: frames differ from one another, so a match is no accident.
    EXPECT_NE(first[10], first[70]);
    effect->restart();
    const auto again = play();
    ASSERT_EQ(again.size(), first.size());
    for (u32 f = 0; f < kRibbonsLinesFrames; ++f)
        EXPECT_TRUE(again[f] == first[f]) << "frame " << f;
}

} // namespace ribbons_lines_end_to_end_test
