// The generator base played whole: a ballistic point-sprite effect run by the unit manager at fixed
// steps, its particles checked against a ballistic reference of their own through two bounces on
// the ground plane and the stop that starts the hit effect; a restart replaying every particle; and
// the share of particles each quality level emits.
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "tests/fixtures/effect/ballistic_effect.h"
#include "tests/fixtures/effect/point_sprite_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

using namespace effect_unit_test;
namespace Ballistic = effect_fixtures::Ballistic;
using effect_fixtures::BallisticOptions;
using effect_fixtures::PointSpriteGenerator;

// An effect that keeps the hit effects its particles start.
class EndToEndEffect : public uEffect {
public:
    uEffect* createChildUnit() override {
        uEffect* unit = uEffect::createChildUnit();
        spawned.push_back(unit);
        return unit;
    }
    std::vector<uEffect*> spawned;
};

// A particle's path by the closed form of its steps, in double precision: from the start of a flight
// at `origin` with step `velocity`, k steps later it is at origin + k velocity - k (k - 1) / 2 g up.
// A step that crosses the ground contacts it where the step meets the plane; a bounce leaves from
// there, the clearance up, with the incoming step mirrored in the plane and scaled by the factor.
struct EndToEndReference {
    std::array<double, 3> origin{};
    std::array<double, 3> velocity{};
    std::array<double, 3> position{};
    std::array<double, 3> contact{};
    u32 steps = 0;
    u32 contacts = 0;
    bool stopped = false;

    // One step; true when it touched the ground.
    bool step() {
        const double g = Ballistic::kGravity;
        const double k = steps;
        const std::array<double, 3> s{velocity[0], velocity[1] - k * g, velocity[2]};
        const std::array<double, 3> next{position[0] + s[0], position[1] + s[1], position[2] + s[2]};
        ++steps;
        const double ground = Ballistic::kGroundHeight;
        if (next[1] >= ground) {
            position = next;
            return false;
        }
        const double t = (position[1] - ground) / (position[1] - next[1]);
        for (u32 i = 0; i < 3; ++i)
            contact[i] = position[i] + t * s[i];
        ++contacts;
        if (contacts > Ballistic::kBounces) {
            position = contact;
            stopped = true;
            return true;
        }
        const double e = Ballistic::kBounceFactor;
        origin = {contact[0], contact[1] + Ballistic::kBounceClearance, contact[2]};
        velocity = {s[0] * e, -s[1] * e, s[2] * e};
        position = origin;
        steps = 0;
        return true;
    }
};

const VertexMotionBlock& endToEndBlock(const PointSpriteGenerator& g, const ParticleRecord& p) {
    return *reinterpret_cast<const VertexMotionBlock*>(g.vertexBlockOf(p));
}

// What a frame leaves of every live particle, head first: its record without the list links and the
// pool index (a replay may use other records), and its vertex block.
std::vector<u8> endToEndSnapshot(const PointSpriteGenerator& g) {
    constexpr size_t kFrom = offsetof(ParticleRecord, mTag);
    std::vector<u8> out;
    for (const ParticleRecord* p = g.mpActiveHead; p != nullptr; p = p->mpNext) {
        const auto* record = reinterpret_cast<const u8*>(p);
        out.insert(out.end(), record + kFrom, record + sizeof(ParticleRecord));
        const u8* block = g.vertexBlockOf(*p);
        out.insert(out.end(), block, block + g.mVertexBlockSize);
    }
    return out;
}

class EndToEndTest : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        mSprites.emplace(Ballistic::kKind);
        ASSERT_NE(mSprites->record(), nullptr);
        // The hit list first: the main list's binding finds it by name.
        mLists.emplace_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Ballistic::kHitListName,
                                                               effect_fixtures::ballisticHitList().bytes));
        mHitList = mLists.back().as<rEffectList>();
        ASSERT_NE(mHitList, nullptr);
    }

    rEffectList* ballisticList(const BallisticOptions& options, const char* name) {
        mLists.emplace_back(effect_fixtures::resourceFromBytes(
            &rEffectList::sDTI, name, effect_fixtures::ballisticList(options).bytes));
        return mLists.back().as<rEffectList>();
    }

    // A new effect of `list` at quality `quality` in move line 1; its hit effects go to line 2.
    EndToEndEffect* play(rEffectList* list, u32 quality = 2) {
        auto* effect = new EndToEndEffect();
        EXPECT_TRUE(mUnits->add(1, effect));
        effect->setParticleVolume(quality);
        effect->setup(list, 0xFFFFFFFFu, 0xFFFFFFFFu);
        return effect;
    }

    static PointSpriteGenerator* spritesOf(uEffect& effect) {
        return dynamic_cast<PointSpriteGenerator*>(effect.mpManagerTop);
    }

    void frameAll() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }

    rEffectList* mHitList = nullptr;
    std::optional<effect_fixtures::PointSpriteKindScope> mSprites;
};

TEST_F(EndToEndTest, ParticlesFlyBounceTwiceAndStartTheHitEffectAtTheThirdContact) {
    rEffectList* list = ballisticList({}, Ballistic::kListName);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getElementInfo(0)->mpHitList[1], mHitList);
    EndToEndEffect* effect = play(list);
    ASSERT_TRUE(effect->generatorsBuilt());
    PointSpriteGenerator* sprites = spritesOf(*effect);
    ASSERT_NE(sprites, nullptr);

    std::map<u16, EndToEndReference> references;
    u32 hitEffects = 0;
    u32 longestFlight = 0;
    for (u32 frame = 0; frame < 300; ++frame) {
        const size_t spawnedBefore = effect->spawned.size();
        frameAll();

        // Each particle still referenced steps once; the ones just born start at the joint.
        std::vector<std::array<double, 3>> stops;
        for (auto& [tag, reference] : references) {
            if (reference.stopped)
                continue;
            if (reference.step() && reference.stopped) {
                stops.push_back(reference.contact);
            }
        }
        std::map<u16, bool> seen;
        for (const ParticleRecord* p = sprites->mpActiveHead; p != nullptr; p = p->mpNext) {
            const VertexMotionBlock& block = endToEndBlock(*sprites, *p);
            auto found = references.find(p->mTag);
            if (found == references.end()) {
                // Born this frame and stepped once: its speed and gravity are the element's.
                const Vector4& v = block.mVelocity;
                const f32 speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                EXPECT_GE(speed, Ballistic::kSpeedBase - 1e-5f) << "particle " << p->mTag;
                EXPECT_LE(speed, Ballistic::kSpeedBase + Ballistic::kSpeedRange + 1e-5f)
                    << "particle " << p->mTag;
                EXPECT_GT(v.y, 0.0f) << "the cone opens upwards";
                EXPECT_FLOAT_EQ(block.mGravity, Ballistic::kGravity);
                EndToEndReference fresh;
                fresh.origin = fresh.position = {0.0, Ballistic::kLaunchHeight, 0.0};
                fresh.velocity = {v.x, v.y, v.z};
                fresh.step();
                found = references.emplace(p->mTag, fresh).first;
            }
            seen[p->mTag] = true;
            const EndToEndReference& r = found->second;
            const Vector4& at = p->mPos[p->currentHalf()];
            ASSERT_NEAR(at.x, r.position[0], 1e-3) << "frame " << frame << " particle " << p->mTag;
            ASSERT_NEAR(at.y, r.position[1], 1e-3) << "frame " << frame << " particle " << p->mTag;
            ASSERT_NEAR(at.z, r.position[2], 1e-3) << "frame " << frame << " particle " << p->mTag;
            EXPECT_EQ(block.mHeader.mBounceCount,
                      Ballistic::kBounces - std::min(r.contacts, Ballistic::kBounces))
                << "frame " << frame << " particle " << p->mTag;
            EXPECT_EQ(block.mHeader.state() == VertexBlockHeader::kDead, r.stopped)
                << "frame " << frame << " particle " << p->mTag;
            if (!r.stopped)
                longestFlight = std::max(longestFlight, frame + 1);
        }
        // A stopped particle is dead for one frame, then gone.
        for (const auto& [tag, reference] : references) {
            if (!seen.count(tag)) {
                EXPECT_TRUE(reference.stopped) << "frame " << frame << " particle " << tag << " vanished";
            }
        }

        // Exactly one hit effect for each particle that stopped this frame, where it stopped.
        ASSERT_EQ(effect->spawned.size() - spawnedBefore, stops.size()) << "frame " << frame;
        for (size_t i = 0; i < stops.size(); ++i) {
            // In the move line after the effect's, not given back.
            const uEffect* made = effect->spawned[spawnedBefore + i];
            bool inLine = false;
            for (const cUnit* u = mUnits->getLine(2).head(); u != nullptr; u = u->nextInLine())
                inLine |= u == made;
            ASSERT_TRUE(inLine) << "frame " << frame;
            const uEffect& hit = *made;
            EXPECT_EQ(hit.mpEffectList, mHitList);
            bool atAStop = false;
            for (const auto& c : stops)
                atAStop |= std::fabs(hit.mPos.x - c[0]) < 1e-3 && std::fabs(hit.mPos.y - c[1]) < 1e-3 &&
                           std::fabs(hit.mPos.z - c[2]) < 1e-3;
            EXPECT_TRUE(atAStop) << "frame " << frame << " hit effect at " << hit.mPos.x << ", "
                                 << hit.mPos.y;
        }
        hitEffects += static_cast<u32>(stops.size());
    }

    // One burst, all of it down and stopped within the run, each with its three contacts.
    ASSERT_EQ(references.size(), 6u);
    for (const auto& [tag, reference] : references) {
        EXPECT_TRUE(reference.stopped) << "particle " << tag;
        EXPECT_EQ(reference.contacts, Ballistic::kBounces + 1) << "particle " << tag;
    }
    EXPECT_EQ(hitEffects, references.size());
    EXPECT_EQ(sprites->mpActiveHead, nullptr);
    EXPECT_GT(longestFlight, 60u) << "the flights are long enough to show the bounces";
}

TEST_F(EndToEndTest, ARestartReplaysEveryParticleBitForBit) {
    // Bursts every 20 frames of a count drawn anew, so the replay has to repeat the draws too.
    rEffectList* list = ballisticList({64, 3, 4, 19, 7}, "fx\\ballistic\\replayed");
    EndToEndEffect* effect = play(list);
    PointSpriteGenerator* sprites = spritesOf(*effect);
    ASSERT_NE(sprites, nullptr);
    std::vector<std::vector<u8>> first;
    for (u32 frame = 0; frame < 300; ++frame) {
        frameAll();
        first.push_back(endToEndSnapshot(*sprites));
    }
    ASSERT_NE(sprites->mpActiveHead, nullptr) << "the restart comes with particles in flight";
    const size_t hitEffects = effect->spawned.size();
    ASSERT_GT(hitEffects, 0u);

    effect->restart();
    for (u32 frame = 0; frame < 300; ++frame) {
        frameAll();
        const std::vector<u8> again = endToEndSnapshot(*sprites);
        ASSERT_EQ(again.size(), first[frame].size()) << "frame " << frame;
        ASSERT_EQ(std::memcmp(again.data(), first[frame].data(), again.size()), 0) << "frame " << frame;
    }
    EXPECT_EQ(effect->spawned.size(), 2 * hitEffects);
}

TEST_F(EndToEndTest, LowerQualitiesEmitAQuarterAndAHalfOfTheFullCount) {
    // Bursts of 8 every 20 frames, into a pool that never fills. (A count the level does not divide
    // gives its remainder whole to every second burst, which is more than the share.)
    constexpr u32 kBurst = 8;
    rEffectList* list = ballisticList({256, kBurst, 0, 19, 7}, "fx\\ballistic\\quality");
    std::array<PointSpriteGenerator*, 3> sprites{};
    for (u32 q = 0; q < 3; ++q) {
        sprites[q] = spritesOf(*play(list, q));
        ASSERT_NE(sprites[q], nullptr);
    }
    u32 fullest[3] = {};
    for (u32 frame = 0; frame < 600; ++frame) {
        frameAll();
        for (u32 q = 0; q < 3; ++q) {
            u32 live = 0;
            for (const ParticleRecord* p = sprites[q]->mpActiveHead; p != nullptr; p = p->mpNext)
                ++live;
            fullest[q] = std::max(fullest[q], live);
        }
    }
    for (u32 q = 0; q < 3; ++q)
        EXPECT_LT(fullest[q], sprites[q]->getCapacity()) << "quality " << q << ": the pool filled";
    const u32 full = sprites[2]->mEmittedCount;
    EXPECT_EQ(full, 30u * kBurst) << "every burst whole at full quality";
    const struct {
        u32 quality;
        u32 share; // of the full count
    } cases[] = {{0, 4}, {1, 2}};
    for (const auto& c : cases) {
        const s64 emitted = sprites[c.quality]->mEmittedCount;
        EXPECT_LE(std::llabs(emitted - static_cast<s64>(full / c.share)), static_cast<s64>(kBurst))
            << "quality " << c.quality << ": " << emitted << " of " << full;
        EXPECT_GT(emitted, 0) << "quality " << c.quality;
    }
}

} // namespace
