// The hit kind: where a sphere's radius settings come from, and how its radius grows to the
// maximum or shrinks until the sphere dies.
#include "engine/effect/kinds/hit_generator.h"

#include "engine/app/tests/resource_test_support.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/effect_unit.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hit_generator_test {

using effect_fixtures::EflBuilder;

// Builds a one-element effect list in memory for each case, sets up an effect unit from it and
// takes the generator from the head of the unit's manager chain. The tests then make particles by
// hand through spawn and advance them with updateParticles, so that each step's radius can be
// checked alone. build has to run before spawn, and a later build replaces the list, the effect
// and the generator, which leaves earlier particle pointers stale. The numbers are exact binary
// fractions, so radii are compared for equality.
constexpr u32 kHitKind = 11;
// Where the test puts the draw block's sub-record when it binds one.
constexpr u32 kSubRecordAt = 0xE0;

// The maximum radius is start plus range, not range itself: start 2 and range 3 give 5. The sign
// of growth chooses between growing and shrinking.
struct Settings {
    f32 start;
    f32 range;
    f32 growth;
};

class HitGeneratorTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
    }
    void TearDown() override {
        // The effect goes before the list it was set up from, and both go before the scope in
        // which they were made.
        mEffect.reset();
        mList.reset();
        mScope.reset();
        ResourceFolderTest::TearDown();
    }
    // One hit element with `block` in its particle block and, when given, `sub` in the draw
    // block's sub-record.
    void build(const Settings& block, std::optional<Settings> sub = std::nullopt) {
        // Some tests build once per case, so the previous effect has to be released before its
        // list here too.
        mEffect.reset();
        mList.reset();
        EflBuilder b(1, 1);
        b.baseFps(60.0f);
        const u32 common = b.addCommonBlock();
        b.u32At(common, 0, 1).u32At(common, 4, 1);
        b.u8At(common, 15, 1).u32At(common, 16, 7);
        // The capacity: four particles, enough for the two that a test holds at once.
        b.u16At(common, 12, 4);
        const u32 particle = b.addParticleBlock();
        b.f32At(particle, HitBlock::kStartRadius, block.start)
            .f32At(particle, HitBlock::kGrowthRange, block.range)
            .f32At(particle, HitBlock::kGrowthPerStep, block.growth);
        const u32 draw = b.addDrawBlock();
        if (sub) {
            // The draw block's field holds the sub-record's offset from the start of that block,
            // so the three floats below are written at the same offset. Without a sub-record the
            // field is left untouched and the particle block's settings apply.
            b.u16At(draw, DrawBlock::kSubBlock, kSubRecordAt);
            b.f32At(draw, kSubRecordAt + HitSubRecord::kStartRadius, sub->start)
                .f32At(draw, kSubRecordAt + HitSubRecord::kGrowthRange, sub->range)
                .f32At(draw, kSubRecordAt + HitSubRecord::kGrowthPerStep, sub->growth);
        }
        b.element(0, {{common, 0}, {particle, kHitKind}, {}, {draw, 0}});
        const std::string name = "fx\\hit_list" + std::to_string(mBuilt++);
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), b.build().bytes);
        ASSERT_TRUE(mList);
        mEffect = std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
        ASSERT_TRUE(mEffect->generatorsBuilt());
        // The cast gives null if the kind number produced another class. The pointer owns nothing
        // and is good only until mEffect is reset.
        gen = dynamic_cast<cParticleGeneratorHit*>(mEffect->mpManagerTop);
        ASSERT_NE(gen, nullptr);
    }
    // Null means either that no record was to be had or that the initialiser refused the particle.
    // In the second case the record is handed back first, so a refusal uses up no capacity.
    HitParticle* spawn() {
        ParticleRecord* p = gen->allocParticle(0);
        if (p == nullptr)
            return nullptr;
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        if (!gen->initParticle(*p, params)) {
            gen->freeParticle(p);
            return nullptr;
        }
        return static_cast<HitParticle*>(p);
    }
    // Compares addresses only and never reads through p, so it may be asked about a particle that
    // has already been freed.
    bool isActive(const ParticleRecord* p) const {
        for (const ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext)
            if (r == p)
                return true;
        return false;
    }
    // The flag means that the radius is still being stepped, in either direction: a shrinking
    // sphere counts as growing too.
    static bool growing(const HitParticle& p) { return (p.mParticleState & HitParticle::kStateGrowing) != 0; }

    std::optional<particle_test::EffectSystemScope> mScope;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mEffect;
    cParticleGeneratorHit* gen = nullptr;
    u32 mBuilt = 0;
};

TEST_F(HitGeneratorTest, TheKindIsMadeByItsClassAndDrawsNothing) {
    build({1.0f, 1.0f, 0.5f});
    EXPECT_STREQ(gen->getDTI()->name(), "cParticleGeneratorHit");
    EXPECT_EQ(gen->getDTI()->parent(), &cParticleGenerator::sDTI);
    EXPECT_EQ(gen->mDrawCode, ParticleDrawCode::kHit);
    // spawn casts records to HitParticle, which relies on this stride.
    EXPECT_EQ(gen->mStride, sizeof(HitParticle));
    EXPECT_EQ(mEffect->mEffectFlags & uBaseEffect::kErrorBits, 0u);
}

TEST_F(HitGeneratorTest, ASphereStartsFromTheParticleBlockOrWhollyFromTheSubRecord) {
    struct Case {
        const char* name;
        Settings block;
        std::optional<Settings> sub;
        f32 radius, maximum, growth;
        bool growing;
    } cases[] = {
        {"particle block", {2.0f, 3.0f, 0.5f}, std::nullopt, 2.0f, 5.0f, 0.5f, true},
        {"sub-record", {2.0f, 3.0f, 0.5f}, Settings{4.0f, 6.0f, 1.0f}, 4.0f, 10.0f, 1.0f, true},
        // The sub-record's growth of 0 is taken too: the block's growth does not leak through.
        {"sub-record without growth",
         {2.0f, 3.0f, 0.5f},
         Settings{4.0f, 6.0f, 0.0f},
         4.0f,
         10.0f,
         0.0f,
         false},
        {"negative growth", {1.0f, 0.0f, -0.25f}, std::nullopt, 1.0f, 1.0f, -0.25f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.block, c.sub);
        // Set after build, which makes a new generator, and before spawn, because initialisation
        // writes the scaled radius into both halves. A radius of 2 gives 4 in each.
        gen->mWorldScale = 2.0f;
        HitParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mRadius, c.radius);
        EXPECT_EQ(p->mMaximum, c.maximum);
        EXPECT_EQ(p->mGrowth, c.growth);
        EXPECT_EQ(growing(*p), c.growing);
        EXPECT_EQ(p->mScaledRadius[0], 2.0f * c.radius);
        EXPECT_EQ(p->mScaledRadius[1], 2.0f * c.radius);
    }
}

// Asked onto a collision surface with a probe of no length, the base placement cannot place the
// particle: no sphere is made of it.
TEST_F(HitGeneratorTest, AParticleTheBasePlacementRefusesIsNotMade) {
    constexpr u32 kCollisionFlags = 122;
    constexpr u8 kOnCollision = 1u << 4;
    build({1.0f, 1.0f, 0.5f});
    // Shows that the unchanged block is accepted, so the later null comes from the flag; with a
    // capacity of four it cannot come from a lack of records.
    ASSERT_NE(spawn(), nullptr) << "placed as it is";
    std::vector<u8> common(gen->mCommonBlock.data(), gen->mCommonBlock.data() + gen->mCommonBlock.size());
    ASSERT_GT(common.size(), kCollisionFlags);
    common[kCollisionFlags] |= kOnCollision;
    gen->mCommonBlock = EffectDataView(common.data(), static_cast<u32>(common.size()));
    EXPECT_EQ(spawn(), nullptr);
    // Drops the view of the local vector before the vector goes out of scope.
    gen->mCommonBlock = EffectDataView();
}

// Only passing the maximum stops growth. From 1 by 0.5 with maximum 2, the second step lands on 2
// and still counts as growing; the third would reach 2.5, so it is set back to 2 and the flag
// cleared. Shrinking works alike at zero: 0 survives, and the next step frees the sphere.
TEST_F(HitGeneratorTest, TheRadiusGrowsToTheMaximumOrShrinksUntilItFallsBelowZero) {
    // Radius after each step; a negative entry means the sphere is freed at that step.
    struct Case {
        const char* name;
        Settings settings;
        std::vector<f32> radii;
        std::vector<bool> growing;
    } cases[] = {
        {"reaches 0 exactly, then below", {1.0f, 0.0f, -0.5f}, {0.5f, 0.0f, -1.0f}, {true, true, false}},
        {"reaches the maximum exactly",
         {1.0f, 1.0f, 0.5f},
         {1.5f, 2.0f, 2.0f, 2.0f},
         {true, true, false, false}},
        {"exceeds the maximum", {1.0f, 0.75f, 0.5f}, {1.5f, 1.75f, 1.75f}, {true, false, false}},
        {"maximum below the start", {2.0f, -1.0f, 0.5f}, {1.0f, 1.0f}, {false, false}},
        {"no growth", {1.5f, 4.0f, 0.0f}, {1.5f, 1.5f}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.settings);
        gen->mWorldScale = 3.0f;
        HitParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        for (size_t step = 0; step < c.radii.size(); ++step) {
            SCOPED_TRACE(step);
            gen->updateParticles();
            // The negative entry is only a marker, not the radius reached. Leaving the loop here
            // keeps the freed particle's fields from being read.
            if (c.radii[step] < 0.0f) {
                EXPECT_FALSE(isActive(p));
                break;
            }
            ASSERT_TRUE(isActive(p));
            EXPECT_EQ(p->mRadius, c.radii[step]);
            EXPECT_EQ(growing(*p), c.growing[step]);
            EXPECT_EQ(p->mScaledRadius[p->currentHalf()], 3.0f * c.radii[step]);
        }
    }
}

TEST_F(HitGeneratorTest, AChangedWorldScaleReachesSpheresThatNoLongerGrow) {
    build({2.0f, 0.0f, 0.0f});
    gen->mWorldScale = 1.0f;
    HitParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    // With growth 0 the radius stays at 2, yet the step rescales it: the current half becomes 2 ×
    // 4 = 8, while the previous half keeps 2 × 1 = 2.
    gen->mWorldScale = 4.0f;
    gen->updateParticles();
    EXPECT_EQ(p->mScaledRadius[p->currentHalf()], 8.0f);
    EXPECT_EQ(p->mScaledRadius[p->previousHalf()], 2.0f);
}

TEST_F(HitGeneratorTest, ASphereFreedInAStepIsStillCountedInIt) {
    build({0.25f, 0.0f, -0.5f});
    HitParticle* dying = spawn();
    ASSERT_NE(dying, nullptr);
    // The second one is made larger by hand and survives the step.
    HitParticle* living = spawn();
    ASSERT_NE(living, nullptr);
    // The step takes this one from 5 to 4.5, while the other falls from 0.25 to -0.25 and is
    // freed.
    living->mRadius = 5.0f;
    gen->updateParticles();
    EXPECT_FALSE(isActive(dying));
    EXPECT_TRUE(isActive(living));
    // The count covers the spheres the step visited, including the one it freed, so it drops to 1
    // only after the next step.
    EXPECT_EQ(gen->mLiveCount, 2u);
    gen->updateParticles();
    EXPECT_EQ(gen->mLiveCount, 1u);
}

TEST_F(HitGeneratorTest, AnOriginShiftMovesBothHalvesOfEveryPosition) {
    build({1.0f, 0.0f, 0.0f});
    HitParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    // Distinct values in the two halves show that each gets the offset added: x of the first
    // becomes 1 + 10 = 11, y of the second 5 + 20 = 25.
    p->mPos[0] = {1.0f, 2.0f, 3.0f, 0.0f};
    p->mPos[1] = {4.0f, 5.0f, 6.0f, 0.0f};
    gen->shiftOrigin({10.0f, 20.0f, 30.0f, 0.0f});
    EXPECT_EQ(p->mPos[0].x, 11.0f);
    EXPECT_EQ(p->mPos[0].z, 33.0f);
    EXPECT_EQ(p->mPos[1].y, 25.0f);
    EXPECT_EQ(p->mPos[1].z, 36.0f);
}

} // namespace hit_generator_test
