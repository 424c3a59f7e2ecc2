// The kinds that drive units and the screen played whole: the effect fixtures' screen-kinds list run
// by the unit manager for 60 frames, drawn every frame for one camera into the recording batch, its
// filter requests caught by a recording multi filter. The light, unit-mode shaft and wind elements
// keep one unit each per live particle on the spawned-unit line (the event line in event mode),
// made as particles are born and gone when they die or the effect ends; the filter asks once per
// live particle and view; the flare's quads lie on the line through the projected source and the
// viewport centre; the slices' alphas follow the ease curve from the near slice to the far one.
#include "engine/app/unit/unit_ref.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/filter_generator.h"
#include "engine/effect/kinds/lens_flare_generator.h"
#include "engine/effect/kinds/light_shaft_generator.h"
#include "engine/effect/kinds/light_shaft_slices.h"
#include "engine/effect/unit/synchro_lights.h"
#include "engine/effect/unit/synchro_winds.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "engine/render/effect/effect_system.h"
#include "tests/fixtures/effect/screen_kinds_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace screen_kinds_end_to_end_test {

using namespace effect_unit_test;
namespace Fx = effect_fixtures::ScreenKindsFx;

constexpr u32 kScreenKindsFrames = 60;
constexpr u32 kScreenKindsLines = 32;
constexpr u32 kSpawnedLine = 30;
constexpr u32 kEventSpawnedLine = 31;
constexpr f64 kEyeZ = 12.0;
constexpr f64 kViewportWidth = 640.0, kViewportHeight = 480.0;
// The effect draws into views 0 and 1.
constexpr u32 kDrawViews = 0b11;
constexpr u32 kViewCount = 2;

// One filter request as the multi filter of one view received it.
struct ScreenKindsRequest {
    EffectFilterKind kind;
    u32 view;
    FilterEntryHeader head;
};
std::vector<ScreenKindsRequest>* gScreenKindsRequests = nullptr;

u32 screenKindsViewOf(const cUnit* unit) {
    for (u32 v = 0; v < FilterEntryHeader::kViews; ++v)
        if (unit->getDrawView() == (1u << v))
            return v;
    return ~0u;
}

class ScreenKindsMultiFilter : public cUnit {};

const EffectFilterHooks kScreenKindsFilterHooks{
    [](EffectFilterKind) -> cUnit* { return new ScreenKindsMultiFilter(); },
    [](cUnit*, u32) {},
    [](cUnit*) { return true; },
    [](cUnit*, u32) {},
    [](cUnit*, u16, u32) {},
    [](cUnit* unit, EffectFilterKind kind, const FilterRequest* request, rTexture*) {
        gScreenKindsRequests->push_back({kind, screenKindsViewOf(unit), request->mHead});
        return true;
    },
};

// The ease curve's value at t by hand: a cubic from 0 to 1 with control values p1 and p2.
f64 easeAt(f64 t) {
    const f64 s = 1.0 - t;
    return 3.0 * s * s * t * Fx::kShaftSpacing[0] + 3.0 * s * t * t * Fx::kShaftSpacing[1] + t * t * t;
}

u32 liveParticles(const cParticleGenerator* element) {
    u32 n = 0;
    for (const ParticleRecord* p = element->mpActiveHead; p != nullptr; p = p->mpNext)
        ++n;
    return n;
}

class ScreenKindsEndToEnd : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        // Every kind its own class: the custom element too, not the fixture's recording stand-in.
        mKindScope.reset();
        (*mEffect)->allocScratch(1u << 20);
        // The spawned-unit lines are 30 and 31: a manager with room for them.
        mUnits = std::make_unique<sUnit>(kScreenKindsLines, 64);
        mResources = effect_fixtures::screenKindsResources();
        ASSERT_TRUE(mResources);
        gScreenKindsRequests = &mRequests;
        mSavedHooks = sEffect::filterHooks();
        sEffect::setFilterHooks(&kScreenKindsFilterHooks);
    }
    void TearDown() override {
        // The units (the filters among them) before the hooks that made them.
        mUnits.reset();
        sEffect::setFilterHooks(mSavedHooks);
        gScreenKindsRequests = nullptr;
        mResources = {};
        EffectUnitFixture::TearDown();
    }
    uEffect* start(bool eventMode) {
        mLists.emplace_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Fx::kListName,
                                                               effect_fixtures::screenKindsList().bytes));
        rEffectList* list = mLists.back().as<rEffectList>();
        EXPECT_NE(list, nullptr);
        if (list == nullptr)
            return nullptr;
        auto* effect = new uEffect();
        effect->setFlag(uBaseEffect::kModeEventMode, eventMode);
        EXPECT_TRUE(mUnits->add(1, effect));
        effect->setup(list, 0xFFFFFFFFu, 0xFFFFFFFFu);
        effect->setDrawView(kDrawViews);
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
    void frame(uEffect& effect) {
        mRequests.clear();
        step();
        mRecorder.clear();
        effect.draw(mView.draw());
    }
    // The units of class T on `line` still alive (neither killed nor dying).
    template <class T> std::vector<cUnit*> unitsOn(u32 line) const {
        std::vector<cUnit*> out;
        for (cUnit* u = mUnits->getLine(line).head(); u != nullptr; u = u->nextInLine())
            if (dynamic_cast<T*>(u) != nullptr &&
                (u->getBeFlag() == cUnit::kBeCreated || u->getBeFlag() == cUnit::kBeAlive))
                out.push_back(u);
        return out;
    }
    u32 unitsAliveOn(u32 line) const {
        return static_cast<u32>(unitsOn<uSynchroPointLight>(line).size() +
                                unitsOn<uSynchroLightShaft>(line).size() +
                                unitsOn<uSynchroGrassWindLine>(line).size());
    }
    static u16 blockWord(const PrimRecord& command) {
        u16 word = 0;
        std::memcpy(&word,
                    static_cast<const u8*>(command.mpVertices) + offsetof(ShaftSliceVertex, mBlockWord),
                    sizeof word);
        return word;
    }
    // The commands of the slice shaft (its block word in every vertex) and of the flare (the
    // flare vertex's constant byte, nothing at byte 20).
    std::vector<u32> commands(bool slices) const {
        std::vector<u32> out;
        for (u32 c = 0; c < mRecorder.commandCount(); ++c) {
            const PrimRecord& command = mRecorder.command(c);
            if (command.mVertexCount == 0)
                continue;
            const bool slice = blockWord(command) == Fx::kShaftBlockWord;
            const bool flare =
                blockWord(command) == 0 && (mRecorder.vertexWord(c, 0, 7) >> 16 & 0xFFu) == 0x90u;
            if (slices ? slice : flare)
                out.push_back(c);
        }
        return out;
    }

    effect_fixtures::ScreenKindsResources mResources;
    std::vector<ScreenKindsRequest> mRequests;
    const EffectFilterHooks* mSavedHooks = nullptr;
    batch_test::RecordingBatch mRecorder;
    batch_test::FixedView mView{batch_test::viewFromHeight(0.0f, static_cast<f32>(kEyeZ)),
                                batch_test::perspective(0.1f, 1000.0f)};
    std::vector<cParticleGenerator*> mElements;
};

TEST_F(ScreenKindsEndToEnd, UnitsFollowTheParticlesOnTheSpawnedLineUntilTheEffectEnds) {
    for (const bool eventMode : {false, true}) {
        SCOPED_TRACE(eventMode ? "event mode" : "plain");
        uEffect* effect = start(eventMode);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(mElements.size(), Fx::kElements);
        for (u32 e = 0; e < Fx::kElements; ++e)
            ASSERT_NE(mElements[e], nullptr) << e;
        const u32 line = eventMode ? kEventSpawnedLine : kSpawnedLine;
        const u32 other = eventMode ? kSpawnedLine : kEventSpawnedLine;
        std::set<u32> seen;
        std::map<u32, UnitRef> previous;
        u32 deaths = 0, livePeak = 0;
        for (u32 f = 0; f < kScreenKindsFrames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            frame(*effect);
            const u32 lights = liveParticles(mElements[Fx::kLightElement]);
            const u32 shafts = liveParticles(mElements[Fx::kShaftUnitElement]);
            const u32 winds = liveParticles(mElements[Fx::kWindElement]);
            EXPECT_EQ(unitsOn<uSynchroPointLight>(line).size(), lights);
            EXPECT_EQ(unitsOn<uSynchroLightShaft>(line).size(), shafts);
            EXPECT_EQ(unitsOn<uSynchroGrassWindLine>(line).size(), winds);
            EXPECT_EQ(unitsAliveOn(other), 0u);
            livePeak = std::max(livePeak, lights);
            // Each particle's unit is its own: new serials as particles are born; a unit of the
            // frame before whose particle died is no longer alive.
            std::set<u32> now;
            for (u32 e : {Fx::kLightElement, Fx::kShaftUnitElement, Fx::kWindElement})
                for (const ParticleRecord* p = mElements[e]->mpActiveHead; p != nullptr; p = p->mpNext) {
                    ASSERT_NE(p->mpUnit, nullptr);
                    EXPECT_EQ(p->mpUnit->getMoveLine(), line);
                    now.insert(p->mpUnit->getSerial());
                }
            for (const auto& [serial, unit] : previous) {
                if (now.count(serial) != 0)
                    continue;
                ++deaths;
                EXPECT_EQ(unit.alive(), nullptr) << "unit " << serial;
            }
            previous.clear();
            for (u32 e : {Fx::kLightElement, Fx::kShaftUnitElement, Fx::kWindElement})
                for (const ParticleRecord* p = mElements[e]->mpActiveHead; p != nullptr; p = p->mpNext)
                    previous.emplace(p->mpUnit->getSerial(), UnitRef(p->mpUnit));
            seen.insert(now.begin(), now.end());

            // One request a live filter particle and view, each carrying the effect's views.
            const u32 filters = liveParticles(mElements[Fx::kFilterElement]);
            ASSERT_EQ(mRequests.size(), filters * kViewCount);
            for (u32 r = 0; r < mRequests.size(); ++r) {
                EXPECT_EQ(mRequests[r].kind, EffectFilterKind::Bloom);
                EXPECT_EQ(mRequests[r].view, r % kViewCount);
                EXPECT_EQ(mRequests[r].head.mViewMask, kDrawViews);
            }
        }
        // Particles were born and died during the run, a few alive at a time.
        EXPECT_GE(livePeak, Fx::kBirthCount);
        EXPECT_LE(livePeak, Fx::kCapacity);
        EXPECT_GT(deaths, 0u);
        EXPECT_GT(seen.size(), 3u * livePeak);

        // The effect's end takes every unit its particles drove with it: the units end on their own
        // once the effect is gone, and go at the move after.
        const UnitRef ended(effect);
        effect->kill();
        for (u32 m = 0; m < 4; ++m)
            step();
        EXPECT_EQ(ended.get(), nullptr) << "the effect is gone";
        EXPECT_EQ(mUnits->getLine(line).head(), nullptr);
    }
}

TEST_F(ScreenKindsEndToEnd, TheFlareLiesOnTheLineThroughItsSourceAndTheSlicesFadeAlongTheEaseCurve) {
    uEffect* effect = start(false);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(mElements.size(), Fx::kElements);
    ASSERT_NE(dynamic_cast<cParticleGeneratorLensFlare*>(mElements[Fx::kFlareElement]), nullptr);
    ASSERT_NE(dynamic_cast<cParticleGeneratorLightShaft*>(mElements[Fx::kShaftSliceElement]), nullptr);

    // The source where the flare's joint stands, projected by the 90-degree camera at z 12.
    const f64 at[3] = {Fx::kJointOffset[Fx::kFlareElement][0], Fx::kJointOffset[Fx::kFlareElement][1],
                       Fx::kJointOffset[Fx::kFlareElement][2]};
    const f64 depth = kEyeZ - at[2];
    const f64 sx = kViewportWidth / 2 * (1.0 + at[0] / depth);
    const f64 sy = kViewportHeight / 2 * (1.0 - at[1] / depth);
    const f64 cx = kViewportWidth / 2, cy = kViewportHeight / 2;

    u32 flareFrames = 0, beamsChecked = 0, fadedSlices = 0;
    for (u32 f = 0; f < kScreenKindsFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        frame(*effect);

        const u32 sources = liveParticles(mElements[Fx::kFlareElement]);
        const std::vector<u32> flare = commands(false);
        ASSERT_EQ(flare.size() % Fx::kFlareElements, 0u);
        EXPECT_EQ(flare.size(), sources * Fx::kFlareElements);
        flareFrames += flare.empty() ? 0 : 1;
        for (u32 k = 0; k < flare.size(); ++k) {
            // From the source (t 0) through the centre (t 0.5) to the mirrored point (t 1).
            const f64 t = Fx::kFlareLinePositions[k % Fx::kFlareElements];
            const f64 x = sx + 2.0 * t * (cx - sx), y = sy + 2.0 * t * (cy - sy);
            for (u32 v = 0; v < 4; ++v) {
                EXPECT_NEAR(mRecorder.vertexFloat(flare[k], v, 0), x, 1e-3)
                    << "quad " << k << " corner " << v;
                EXPECT_NEAR(mRecorder.vertexFloat(flare[k], v, 1), y, 1e-3)
                    << "quad " << k << " corner " << v;
            }
        }

        // Each beam from its near slice (t 0: the particle's alpha) to its far one; a slice whose
        // alpha falls to 0 is left out.
        const std::vector<u32> slices = commands(true);
        u32 beams = 0;
        for (u32 k = 0; k < slices.size(); ++beams) {
            const u32 near = mRecorder.vertexWord(slices[k], 0, 3) >> 24;
            ASSERT_GT(near, 0u);
            EXPECT_NEAR(mRecorder.vertexFloat(slices[k], 0, 1),
                        Fx::kJointOffset[Fx::kShaftSliceElement][1] + Fx::kShaftNear, 1e-4);
            ++k;
            for (u32 i = 1; i < Fx::kShaftSlices; ++i) {
                const f64 t = easeAt(static_cast<f64>(i) / (Fx::kShaftSlices - 1));
                const f64 alpha = std::trunc(near * ((Fx::kShaftFarAlpha - 1.0) * t + 1.0));
                if (alpha < 1.0)
                    continue;
                ASSERT_LT(k, slices.size()) << "slice " << i;
                EXPECT_NEAR(static_cast<f64>(mRecorder.vertexWord(slices[k], 0, 3) >> 24), alpha, 1.0) << i;
                const f64 y = Fx::kJointOffset[Fx::kShaftSliceElement][1] + Fx::kShaftNear +
                              (Fx::kShaftFar - Fx::kShaftNear) * t;
                EXPECT_NEAR(mRecorder.vertexFloat(slices[k], 0, 0),
                            Fx::kJointOffset[Fx::kShaftSliceElement][0], 1e-4);
                EXPECT_NEAR(mRecorder.vertexFloat(slices[k], 0, 1), y, 1e-4) << i;
                fadedSlices += alpha < near ? 1 : 0;
                ++k;
            }
        }
        EXPECT_EQ(beams, liveParticles(mElements[Fx::kShaftSliceElement]));
        beamsChecked += beams;
    }
    EXPECT_GT(flareFrames, kScreenKindsFrames / 2);
    EXPECT_GT(beamsChecked, kScreenKindsFrames);
    EXPECT_GT(fadedSlices, 0u);
}

} // namespace screen_kinds_end_to_end_test
