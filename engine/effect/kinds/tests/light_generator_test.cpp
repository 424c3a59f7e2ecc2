// The light kind: one light unit per live particle on the spawned-unit line, the particle's state
// written into it at the frame's fraction, and the units and particles ending together; the spot
// orientation word, the birth values drawn within their ranges, and the spot direction's halves.
#include "engine/effect/kinds/light_generator.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/effect/kinds/tests/gpu_kind_test_support.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/unit/synchro_lights.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace light_generator_test {

using namespace gpu_kind_test;
namespace B = LightParticleBlock;

constexpr u32 kLightKind = 10;
constexpr u32 kUnitLines = 32;
// Enough lines for both spawned-unit lines, since 31 is the last valid index. The last test builds
// a manager with fewer to have the unit refused.
constexpr u32 kSpawnedLine = 30;
constexpr u32 kEventSpawnedLine = 31;
// Particle block fields of the base the tests set.
constexpr u32 kScalarA = 32;
constexpr u32 kScalarB = 40;

// An owner whose light colour hook doubles the colour and notes what it was handed.
class ColourHookEffect : public uEffect {
public:
    // Stores the position by value, as the pointer need not outlive the call. The 7 in w is a
    // marker: the unit's colour must end up with w = 0, so a w copied from the hook would be
    // noticed.
    Vector3& modifyParticlePosition(Vector3& out, cParticleManager* generator, const Vector4* position,
                                    const Vector3& in) override {
        calls.push_back({generator, *position, in});
        out = {in.x * 2.0f, in.y * 2.0f, in.z * 2.0f, 7.0f};
        return out;
    }
    struct Call {
        cParticleManager* generator;
        Vector4 position;
        Vector3 colour;
    };
    std::vector<Call> calls;
};

// Near and far radius, each with its change per step. The defaults keep near below far and change
// nothing, so a light built with them holds its radii. Tests fill it by position: near, near rate,
// far, far rate.
struct Radii {
    f32 nearBase = 2.0f;
    f32 nearRate = 0.0f;
    f32 farBase = 10.0f;
    f32 farRate = 0.0f;
};

class LightGeneratorTest : public GpuKindFixture {
protected:
    // Installs a unit manager of the test's own in the global slot and remembers the previous one,
    // so the lines hold just the units this test makes.
    void SetUp() override {
        GpuKindFixture::SetUp();
        mSavedUnits = sUnit::mpInstance;
        mUnits = std::make_unique<sUnit>(kUnitLines, 64);
        sUnit::mpInstance = mUnits.get();
    }
    // The order matters: the effect goes first, while the manager holding its particles' units
    // still exists and is installed; then the manager; and only then does the global slot get its
    // old pointer back.
    void TearDown() override {
        mEffect.reset();
        mUnits.reset();
        sUnit::mpInstance = mSavedUnits;
        GpuKindFixture::TearDown();
    }

    // A light element of light type `type` (bits 8-11 of the type word) with `radii`, scalars 1;
    // `more` completes the block.
    void buildLight(u32 type, Radii radii = {}, std::function<void(EflBuilder&, u32)> more = {},
                    std::unique_ptr<uEffect> owner = nullptr) {
        // Room for 8 particles; tests that spawn until the generator refuses rely on this number.
        // The callback captures by value, so it carries its own copies of the radii and of `more`.
        build({kLightKind, 8,
               [=](EflBuilder& b, u32 at) {
                   // The light fields lie where other kinds keep their texture paths.
                   b.bytes(at, B::kSettings, std::vector<u8>(B::kBlockBytes - B::kSettings, 0));
                   b.f32At(at, kScalarA, 1.0f).f32At(at, kScalarB, 1.0f);
                   // Writes the whole word, so type 1 is stored as 0x100 with the other bits zero.
                   // A `more` that writes the word again replaces the type too.
                   b.u32At(at, B::kTypeWord, type << 8);
                   b.f32At(at, B::kNear, radii.nearBase).f32At(at, B::kNearRate, radii.nearRate);
                   b.f32At(at, B::kFar, radii.farBase).f32At(at, B::kFarRate, radii.farRate);
                   // Comes last, so that a test can override any field set above.
                   if (more)
                       more(b, at);
               }},
              std::move(owner));
        ASSERT_TRUE(mEffect->generatorsBuilt());
        gen = generator<cParticleGeneratorLight>();
        ASSERT_NE(gen, nullptr);
        // At fraction 1 the frame write takes the current half alone, so tests can compare units
        // directly with the newest state.
        gen->mTimeFraction = 1.0f;
    }
    // Reports a failed spawn but carries on and returns null, so callers check the pointer before
    // they use it.
    LightParticle* particle() {
        auto* p = spawn<LightParticle>(*gen);
        EXPECT_NE(p, nullptr);
        return p;
    }
    // Units in the order of the line. Units that were killed but not yet removed are still linked
    // and are counted as well.
    std::vector<cUnit*> unitsOn(u32 line) {
        std::vector<cUnit*> out;
        for (cUnit* u = mUnits->getLine(line).head(); u != nullptr; u = u->nextInLine())
            out.push_back(u);
        return out;
    }
    // Compares addresses and does not read through p, so it can be asked about a particle that has
    // already been freed.
    bool isActive(const ParticleRecord* p) const {
        for (const ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext)
            if (r == p)
                return true;
        return false;
    }

    std::unique_ptr<sUnit> mUnits;
    sUnit* mSavedUnits = nullptr;
    // Owned by mEffect and replaced by each buildLight call; particles and generators from an
    // earlier build must not be used afterwards.
    cParticleGeneratorLight* gen = nullptr;
};

TEST_F(LightGeneratorTest, OnlyLightTypeOneIsASpotWithItsBlockEveryOtherTypeAPointLight) {
    struct Case {
        u32 type;
        // The type has four bits, so 15 is the highest value; the cases take both ends and the
        // neighbours of 1.
        bool spot;
    } cases[] = {{0, false}, {1, true}, {2, false}, {7, false}, {15, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        buildLight(c.type);
        EXPECT_STREQ(gen->getDTI()->name(), "cParticleGeneratorLight");
        EXPECT_EQ(gen->getDTI()->parent(), &cParticleGenerator::sDTI);
        EXPECT_EQ(gen->mDrawCode, ParticleDrawCode::kLight);
        EXPECT_EQ(gen->mRecordSize, sizeof(LightParticle));
        // A spot's cone and direction data lies in an extra block that counts towards the stride,
        // while the record size is the same for both. A point light has no such block, so
        // spotBlock() has nothing to return for one.
        EXPECT_EQ(gen->mStride, sizeof(LightParticle) + (c.spot ? sizeof(LightSpotBlock) : 0));
        LightParticle* p = particle();
        ASSERT_NE(p, nullptr);
        // The unit is made here, on the frame write, and not at the spawn.
        gen->animate();
        ASSERT_NE(p->mpUnit, nullptr);
        // The two checks together demand exactly one of the two unit classes per type.
        EXPECT_EQ(dynamic_cast<uSynchroSpotLight*>(p->mpUnit) != nullptr, c.spot);
        EXPECT_EQ(dynamic_cast<uSynchroPointLight*>(p->mpUnit) != nullptr, !c.spot);
    }
}

TEST_F(LightGeneratorTest, ASpotElementTakesItsOrientationWordAPointElementIgnoresIt) {
    // Bits 0-3 the cone axis, 4-7 the Euler order, 8-11 the orientation mode; a mode other than 6
    // sets the particles' orientation flag.
    struct Case {
        u32 word;
        u32 axis, order, mode;
        bool flag;
    } cases[] = {
        {0x512u, 2, 1, 5, true},
        {0x602u, 2, 0, 6, false},
        {0x0A4u, 4, 10, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        buildLight(1, {}, [&](EflBuilder& b, u32 at) { b.u32At(at, B::kSpotOrientation, c.word); });
        // In the draw bits the fields sit in another order than in the word: 0x512 must put axis 2
        // in bits 20-23, order 1 in bits 16-19 and mode 5 in bits 24-27.
        EXPECT_EQ((gen->mDrawBits >> 20) & 0xFu, c.axis);
        EXPECT_EQ((gen->mDrawBits >> 16) & 0xFu, c.order);
        EXPECT_EQ((gen->mDrawBits >> 24) & 0xFu, c.mode);
        EXPECT_EQ((gen->mFrameFlagsTemplate & 0x4000u) != 0, c.flag);
    }

    // A point element keeps what the base gave it, whatever the word says.
    buildLight(0);
    // Copied out before the next buildLight call destroys this generator.
    const u32 bits = gen->mDrawBits;
    const u16 flags = gen->mFrameFlagsTemplate;
    buildLight(0, {}, [](EflBuilder& b, u32 at) { b.u32At(at, B::kSpotOrientation, 0x512u); });
    EXPECT_EQ(gen->mDrawBits, bits);
    EXPECT_EQ(gen->mFrameFlagsTemplate, flags);
}

TEST_F(LightGeneratorTest, EachBirthValueIsItsBasePlusARandomShareOfItsRange) {
    // A block field and a way to read back what a particle made of it. The range lies 4 bytes
    // after its base. The ranges here are positive, as the checks take the base for the lower
    // bound.
    struct Field {
        const char* name;
        u32 offset;
        f32 base, range;
        std::function<f32(cParticleGeneratorLight&, LightParticle&)> value;
    };
    const Field fields[] = {
        {"near", B::kNear, 2.0f, 4.0f, [](auto&, LightParticle& p) { return p.mNear; }},
        {"far", B::kFar, 20.0f, 8.0f, [](auto&, LightParticle& p) { return p.mFar; }},
        {"near rate", B::kNearRate, 0.5f, 1.0f, [](auto&, LightParticle& p) { return p.mNearRate; }},
        {"far rate", B::kFarRate, -1.0f, 2.0f, [](auto&, LightParticle& p) { return p.mFarRate; }},
        {"inner", B::kInnerCone, 10.0f, 20.0f,
         [](cParticleGeneratorLight& g, LightParticle& p) { return g.spotBlock(p).mInner[0]; }},
        {"inner rate", B::kInnerConeRate, 1.0f, 2.0f,
         [](cParticleGeneratorLight& g, LightParticle& p) { return g.spotBlock(p).mInnerRate; }},
        {"outer", B::kOuterCone, 40.0f, 30.0f,
         [](cParticleGeneratorLight& g, LightParticle& p) { return g.spotBlock(p).mOuter[1]; }},
        {"rotation y", B::kSpotRotation + 8, 0.5f, 1.0f,
         [](cParticleGeneratorLight& g, LightParticle& p) { return g.spotBlock(p).mRotation[0].y; }},
        {"outer rate", B::kOuterConeRate, -3.0f, 2.0f,
         [](cParticleGeneratorLight& g, LightParticle& p) { return g.spotBlock(p).mOuterRate; }},
    };
    buildLight(1, {}, [&](EflBuilder& b, u32 at) {
        for (const Field& f : fields)
            b.f32At(at, f.offset, f.base).f32At(at, f.offset + 4, f.range);
    });
    std::vector<LightParticle*> particles;
    // Spawns until the pool is empty, which gives as many random draws as there are particles.
    while (LightParticle* p = spawn<LightParticle>(*gen))
        particles.push_back(p);
    ASSERT_EQ(particles.size(), 8u);
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        // Started at the opposite ends of the interval, so the first value replaces both.
        f32 lowest = f.base + f.range;
        f32 highest = f.base;
        for (LightParticle* p : particles) {
            const f32 v = f.value(*gen, *p);
            EXPECT_GE(v, f.base);
            EXPECT_LE(v, f.base + f.range);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        // Eight draws spread over the range rather than sitting on one value.
        EXPECT_GT(highest - lowest, f.range * 0.25f);
    }
    // Both halves start alike.
    for (LightParticle* p : particles) {
        // The previous half must start out equal to the current one, or a frame drawn between them
        // right after the birth would blend in a value the particle never had.
        const LightSpotBlock& spot = gen->spotBlock(*p);
        EXPECT_EQ(spot.mInner[0], spot.mInner[1]);
        EXPECT_EQ(spot.mOuter[0], spot.mOuter[1]);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ((&spot.mRotation[0].x)[i], (&spot.mRotation[1].x)[i]);
            EXPECT_EQ((&spot.mDirection[0].x)[i], (&spot.mDirection[1].x)[i]);
        }
    }
}

TEST_F(LightGeneratorTest, TheBirthColourIsPickedFromPairAAndStaysWithoutATrack) {
    constexpr u32 kFirst = 0xFF2040C0u;
    constexpr u32 kSecond = 0x80C0A020u;
    buildLight(0, {}, [](EflBuilder& b, u32 at) {
        b.u32At(at, B::kColorPairA, kFirst).u32At(at, B::kColorPairA + 4, kSecond);
        b.u32At(at, B::kTypeWord, 0x20u); // point light, pick mode: either colour at random
    });
    std::vector<LightParticle*> particles;
    while (LightParticle* q = spawn<LightParticle>(*gen))
        particles.push_back(q);
    ASSERT_EQ(particles.size(), 8u);
    // Counts how often the first colour came up: neither none nor all, so both entries of the pair
    // must have been picked.
    u32 firsts = 0;
    for (LightParticle* q : particles) {
        EXPECT_TRUE(q->mColorRaw == kFirst || q->mColorRaw == kSecond) << std::hex << q->mColorRaw;
        firsts += q->mColorRaw == kFirst ? 1 : 0;
    }
    EXPECT_GT(firsts, 0u);
    EXPECT_LT(firsts, 8u);

    LightParticle* p = particles.back();
    const u32 born = p->mColorRaw;
    // The colour the light should keep, worked out once from the raw birth colour and scalar A.
    const Vector4 light = calcLightColor(born, p->mScalarA);
    // More than one step, so that both halves have been the current one and a step that fails to
    // write the colour would show.
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(gen->updateParticles());
        ASSERT_TRUE(isActive(p));
        EXPECT_EQ(p->mColorRaw, born);
        const Vector4& now = p->mColor[p->currentHalf()];
        EXPECT_FLOAT_EQ(now.x, light.x);
        EXPECT_FLOAT_EQ(now.y, light.y);
        EXPECT_FLOAT_EQ(now.z, light.z);
    }
}

TEST_F(LightGeneratorTest, ASpotDirectionJumpsWhenTheGeneratorAsksForPostUpdatesAndGlidesOtherwise) {
    for (const bool everyFrame : {false, true}) {
        SCOPED_TRACE(everyFrame);
        // Rebuilt on each pass, so the kind bit set in the second pass meets a fresh generator and
        // a particle without history.
        buildLight(1);
        if (everyFrame)
            gen->mKindBits |= ParticleKindBits::kPostUpdateEveryFrame;
        LightParticle* p = particle();
        ASSERT_NE(p, nullptr);
        // The bytes from which the generator reads the particle's direction; the test writes three
        // floats there in place of the motion code.
        u8* motion = gen->vertexBlockOf(*p);
        ASSERT_NE(motion, nullptr);
        const f32 first[3] = {2.0f, 0.0f, 0.0f};
        std::memcpy(motion, first, sizeof first);
        gen->postUpdate();
        // The first reading fills both halves and normalises: (2, 0, 0) becomes (1, 0, 0) in each.
        for (const Vector4& d : gen->spotBlock(*p).mDirection) {
            EXPECT_FLOAT_EQ(d.x, 1.0f);
            EXPECT_FLOAT_EQ(d.z, 0.0f);
        }
        const f32 turned[3] = {0.0f, 0.0f, -3.0f};
        std::memcpy(motion, turned, sizeof turned);
        // Done by hand because updateParticle steps one particle without turning its halves; the
        // old direction thereby becomes the previous half.
        p->flipBuffers(gen->mFrameFlagsTemplate);
        ASSERT_TRUE(gen->updateParticle(*p));
        const LightSpotBlock& spot = gen->spotBlock(*p);
        const Vector4& now = spot.mDirection[p->currentHalf()];
        const Vector4& before = spot.mDirection[p->previousHalf()];
        EXPECT_FLOAT_EQ(now.x, 0.0f);
        EXPECT_FLOAT_EQ(now.z, -1.0f);
        // Without the bit the previous half keeps (1, 0, 0), so frames in between blend towards
        // (0, 0, -1). With it both halves hold the new direction and there is nothing left to
        // blend.
        EXPECT_FLOAT_EQ(before.x, everyFrame ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(before.z, everyFrame ? -1.0f : 0.0f);
    }
}

TEST_F(LightGeneratorTest, ANewParticleTakesTheBlocksSettingsColourAndScaledRadii) {
    buildLight(0, {2.0f, 0.5f, 10.0f, 0.0f}, [](EflBuilder& b, u32 at) {
        b.u32At(at, B::kSettings, 1u << 1); // flags 0x42, mode 0
        // Both entries are the same, so the random pick cannot change the result. Red is the
        // lowest byte: 0xFF0080FF is alpha 255, blue 0, green 128 and red 255.
        b.u32At(at, B::kColorPairA, 0xFF0080FFu).u32At(at, B::kColorPairA + 4, 0xFF0080FFu);
        b.f32At(at, kScalarB, 3.0f);
    });
    // Set before the spawn, because the scaled radii are worked out at birth: 2 x 2 x 3 = 12 for
    // the near radius and 10 x 2 x 3 = 60 for the far one.
    gen->mWorldScale = 2.0f;
    LightParticle* p = particle();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mLightFlags, 0x42u);
    EXPECT_EQ(p->mLightMode, 0u);
    EXPECT_EQ(p->mBalance, 0.0f);
    EXPECT_EQ(p->mColorRaw, 0xFF0080FFu);
    for (u32 h = 0; h < 2; ++h) {
        // Red 255 and green 128 at full alpha and scalar A 1.
        EXPECT_NEAR(p->mColor[h].x, 255.0f * 255.0f / 65025.0f, 1e-4f);
        EXPECT_NEAR(p->mColor[h].y, 128.0f * 255.0f / 65025.0f, 1e-4f);
        EXPECT_EQ(p->mColor[h].z, 0.0f);
        // World scale 2 x scalar B 3.
        EXPECT_FLOAT_EQ(p->mScaledNear[h], 12.0f);
        EXPECT_FLOAT_EQ(p->mScaledFar[h], 60.0f);
    }
    // A near rate of 0.5 is enough to mark the radii as changing, although the far radius has no
    // rate.
    EXPECT_NE(p->mParticleState & LightParticle::kStateRadiiChange, 0u);
}

TEST_F(LightGeneratorTest, OneUnitPerLiveParticleOnTheSpawnedLineOrTheEventLine) {
    for (const bool eventMode : {false, true}) {
        SCOPED_TRACE(eventMode);
        buildLight(0);
        // Changed before the first animate call, as the line is chosen when the unit is made.
        mEffect->setModeBit<uBaseEffect::kModeEventMode>(eventMode);
        LightParticle* a = particle();
        LightParticle* c = particle();
        ASSERT_TRUE(a != nullptr && c != nullptr);
        gen->animate();
        gen->animate(); // the units are kept, not made again
        const u32 line = eventMode ? kEventSpawnedLine : kSpawnedLine;
        const u32 other = eventMode ? kSpawnedLine : kEventSpawnedLine;
        const std::vector<cUnit*> units = unitsOn(line);
        // Still two after two frame writes, and in the order in which the particles were spawned.
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(units[0], a->mpUnit);
        EXPECT_EQ(units[1], c->mpUnit);
        EXPECT_TRUE(unitsOn(other).empty());
        mEffect.reset(); // its particles' units go with it (the manager deletes them at its reset)
        mUnits->reset();
    }
}

TEST_F(LightGeneratorTest, TheFrameWriteGivesTheUnitTheParticleAtTheFrameFraction) {
    auto owner = std::make_unique<ColourHookEffect>();
    ColourHookEffect* hook = owner.get();
    buildLight(
        0, {},
        [](EflBuilder& b, u32 at) {
            b.u32At(at, ParticleBlock::kLightValue, 0x30);
            b.u32At(at, B::kSettings, 1u << 4); // mode 1, flags 0x48, balance 1
            b.f32At(at, B::kUnitParam0, 0.75f).f32At(at, B::kUnitParam1, -2.5f);
        },
        std::move(owner));
    // Priority, draw mode and view mask belong to the effect and must reach the unit with the
    // particle's own values.
    mEffect->setLightPriority(5);
    mEffect->setDrawMode(3);
    mEffect->setDrawView(0b110);
    LightParticle* p = particle();
    ASSERT_NE(p, nullptr);
    const u32 prev = p->previousHalf();
    const u32 cur = p->currentHalf();
    // The two halves differ here, so each expected value shows a real blend at fraction 0.25: the
    // position (4, 8, 12) gives (1, 2, 3), the near radius 2 + 4 x 0.25 = 3 and the far radius 10
    // + 20 x 0.25 = 15.
    p->mPos[prev] = {0.0f, 0.0f, 0.0f, 0.0f};
    p->mPos[cur] = {4.0f, 8.0f, 12.0f, 0.0f};
    p->mColor[prev] = {0.0f, 0.0f, 0.0f, 0.0f};
    p->mColor[cur] = {1.0f, 2.0f, 4.0f, 0.0f};
    p->mScaledNear[prev] = 2.0f;
    p->mScaledNear[cur] = 6.0f;
    p->mScaledFar[prev] = 10.0f;
    p->mScaledFar[cur] = 30.0f;
    gen->mTimeFraction = 0.25f;
    gen->animate();

    auto* unit = dynamic_cast<uSynchroPointLight*>(p->mpUnit);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->attr(), 0x48u);
    EXPECT_EQ(unit->mMode, 1);
    EXPECT_EQ(unit->mBalance, 1.0f);
    EXPECT_EQ(unit->mGroup, 0x30u);
    EXPECT_EQ(unit->priority(), 5u);
    EXPECT_EQ(unit->kind(), uPointLight::kKind); // the low bits are kept
    EXPECT_EQ(unit->ShadowGroup0, 0.75f);
    EXPECT_EQ(unit->ShadowGroup1, -2.5f);
    EXPECT_FLOAT_EQ(unit->mPos.x, 1.0f);
    EXPECT_FLOAT_EQ(unit->mPos.y, 2.0f);
    EXPECT_FLOAT_EQ(unit->mPos.z, 3.0f);
    EXPECT_FLOAT_EQ(unit->mStart, 3.0f);
    EXPECT_FLOAT_EQ(unit->mEnd, 15.0f);
    // The hook is asked once per frame write and gets the blended position and colour, not those
    // of either half. The blended colour is (0.25, 0.5, 1), which the hook doubles to (0.5, 1, 2).
    ASSERT_EQ(hook->calls.size(), 1u);
    EXPECT_EQ(hook->calls[0].generator, gen);
    EXPECT_FLOAT_EQ(hook->calls[0].position.z, 3.0f);
    EXPECT_FLOAT_EQ(hook->calls[0].colour.z, 1.0f);
    EXPECT_FLOAT_EQ(unit->mColor.x, 0.5f);
    EXPECT_FLOAT_EQ(unit->mColor.y, 1.0f);
    EXPECT_FLOAT_EQ(unit->mColor.z, 2.0f);
    EXPECT_EQ(unit->mColor.w, 0.0f);
    EXPECT_EQ(unit->mLink.mDrawMode, 3u);
    EXPECT_EQ(unit->mLink.mViewMask, 0b110u);
}

TEST_F(LightGeneratorTest, AFarRadiusNotBeyondTheNearOneGivesARangeOfOne) {
    // The end must lie beyond the start. A far radius equal to the near one or below it is
    // replaced by the near radius plus 1: near 5 with far 2 ends at 6, and 0 with 0 ends at 1.
    struct Case {
        f32 nearRadius, farRadius, end;
    } cases[] = {{5.0f, 9.0f, 9.0f}, {5.0f, 5.0f, 6.0f}, {5.0f, 2.0f, 6.0f}, {0.0f, 0.0f, 1.0f}};
    for (const u32 type : {0u, 1u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "type " << type << " near " << c.nearRadius << " far " << c.farRadius);
            buildLight(type, {c.nearRadius, 0.0f, c.farRadius, 0.0f});
            LightParticle* p = particle();
            ASSERT_NE(p, nullptr);
            // Radii without rates are kept, even both 0: only shrinking to 0 ends a light.
            ASSERT_TRUE(gen->updateParticles());
            ASSERT_TRUE(isActive(p));
            gen->animate();
            ASSERT_NE(p->mpUnit, nullptr);
            // The cast has to follow the light type, since the spot and the point unit are
            // different classes, each read through its own start and end.
            const f32 start = type == 1 ? static_cast<uSpotLight*>(p->mpUnit)->mStart
                                        : static_cast<uPointLight*>(p->mpUnit)->mStart;
            const f32 end = type == 1 ? static_cast<uSpotLight*>(p->mpUnit)->mEnd
                                      : static_cast<uPointLight*>(p->mpUnit)->mEnd;
            EXPECT_EQ(start, c.nearRadius);
            EXPECT_EQ(end, c.end);
        }
    }
}

TEST_F(LightGeneratorTest, SpotConesStayWithinHalfATurnWhateverTheirRates) {
    struct Case {
        f32 inner, innerRate, outer, outerRate;
        // Three steps add three times the rate, held within 0 to 180. Inner 30 at +100 would reach
        // 330 and stops at 180; 30 at -100 stops at 0; outer 20 at -5 reaches 5.
        f32 cone, spread; // after three steps
    } cases[] = {
        {30.0f, 100.0f, 170.0f, 100.0f, 180.0f, 180.0f},
        {30.0f, -100.0f, 20.0f, -5.0f, 0.0f, 5.0f},
        {45.0f, 0.0f, 60.0f, 0.0f, 45.0f, 60.0f},
        {30.0f, 10.0f, 60.0f, 0.0f, 60.0f, 60.0f}, // one rate is enough to step both
        {30.0f, 0.0f, 60.0f, -10.0f, 30.0f, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.innerRate << " " << c.outerRate);
        buildLight(1, {}, [&](EflBuilder& b, u32 at) {
            b.u32At(at, B::kSpotOrientation, 2u | (6u << 8)); // axis 2, no facing
            b.f32At(at, B::kInnerCone, c.inner).f32At(at, B::kInnerConeRate, c.innerRate);
            b.f32At(at, B::kOuterCone, c.outer).f32At(at, B::kOuterConeRate, c.outerRate);
        });
        LightParticle* p = particle();
        ASSERT_NE(p, nullptr);
        for (int step = 0; step < 3; ++step)
            ASSERT_TRUE(gen->updateParticles());
        ASSERT_TRUE(isActive(p));
        gen->animate();
        auto* spot = dynamic_cast<uSynchroSpotLight*>(p->mpUnit);
        ASSERT_NE(spot, nullptr);
        EXPECT_FLOAT_EQ(spot->mCone, c.cone);
        EXPECT_FLOAT_EQ(spot->mSpread, c.spread);
        EXPECT_EQ(spot->mFalloff, 1.0f);
        // Unturned, the cone points along the element's axis in the generator's frame (here a
        // quarter turn about z).
        const Vector4 frame[3] = {
            {0.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
        // Written straight into the generator and followed by a frame write without a step, which
        // shows that the direction is put into the frame's axes on every write and not just when
        // the unit is made.
        gen->mScaledAxisX = frame[0];
        gen->mScaledAxisY = frame[1];
        gen->mScaledAxisZ = frame[2];
        gen->animate();
        Vector4 axis;
        axisUnitVector(axis, 2);
        const f32 a[3] = {axis.x, axis.y, axis.z};
        Vector4 expected{};
        // Each component of the unit axis scales the frame row of the same index, and the sum is
        // the axis in the world.
        for (u32 r = 0; r < 3; ++r) {
            expected.x += a[r] * frame[r].x;
            expected.y += a[r] * frame[r].y;
            expected.z += a[r] * frame[r].z;
        }
        EXPECT_NEAR(spot->mDir.x, expected.x, 1e-6f);
        EXPECT_NEAR(spot->mDir.y, expected.y, 1e-6f);
        EXPECT_NEAR(spot->mDir.z, expected.z, 1e-6f);
    }
}

TEST_F(LightGeneratorTest, CullingGroupEightIsNeverDistanceCulled) {
    (*mScope)->setCullDist(100.0f, 2);
    // Group 2 uses the distance set above, kept squared as 100 x 100 = 10000. Group 0 is tested
    // against its own entry, and group 12 escapes the test just as 8 does.
    struct Case {
        u32 group;
        bool culls;
    } cases[] = {{8, false}, {2, true}, {0, true}, {12, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        buildLight(0);
        mEffect->setCullingGroup(c.group);
        LightParticle* p = particle();
        ASSERT_NE(p, nullptr);
        gen->animate();
        auto* unit = dynamic_cast<uSynchroPointLight*>(p->mpUnit);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->mLink.mDistanceTest != 0, c.culls);
        if (c.culls) {
            EXPECT_EQ(unit->mLink.mDistanceLimitSq, (*mScope)->mCullDist[c.group].mSquared);
            // The distance is measured from the generator's position, not from that of the single
            // particle.
            const Vector4 centre = gen->slotPosition();
            EXPECT_EQ(unit->mLink.mPosition.x, centre.x);
            EXPECT_EQ(unit->mLink.mPosition.y, centre.y);
            EXPECT_EQ(unit->mLink.mPosition.z, centre.z);
        }
    }
    EXPECT_EQ((*mScope)->mCullDist[2].mSquared, 10000.0f);
}

TEST_F(LightGeneratorTest, AParticleWhoseRadiiBothShrankToZeroDiesAndKillsItsUnit) {
    // Only the near radius reaches 0: the particle lives on.
    buildLight(0, {1.0f, -1.0f, 5.0f, -1.0f});
    LightParticle* living = particle();
    ASSERT_NE(living, nullptr);
    ASSERT_TRUE(gen->updateParticles());
    EXPECT_TRUE(isActive(living));
    EXPECT_EQ(living->mNear, 0.0f);
    EXPECT_EQ(living->mFar, 4.0f);

    buildLight(0, {1.0f, -1.0f, 1.0f, -1.0f});
    LightParticle* kept = particle();
    ASSERT_NE(kept, nullptr);
    // Both particles are born with radii of 1 that shrink by 1. Clearing the rates of this one
    // leaves it at 1 and 1, so one pass must free one particle and spare the other.
    kept->mNearRate = kept->mFarRate = 0.0f;
    LightParticle* dying = particle();
    ASSERT_NE(dying, nullptr);
    gen->animate();
    // Fetched before the step, since the particle is gone afterwards. The unit itself still exists
    // then: it is marked to be killed and left to the manager.
    cUnit* unit = dying->mpUnit;
    ASSERT_NE(unit, nullptr);
    gen->updateParticles();
    EXPECT_TRUE(isActive(kept));
    EXPECT_FALSE(isActive(dying));
    EXPECT_EQ(unit->getBeFlag(), cUnit::kBeKill);
    ASSERT_NE(kept->mpUnit, nullptr);
    EXPECT_TRUE(kept->mpUnit->isAlive());
    // The count takes in the particle freed in the pass.
    EXPECT_EQ(gen->mLiveCount, 2u);
}

TEST_F(LightGeneratorTest, AUnitThatDiedIsMadeAgainAndOneThatCannotBeMadeFreesItsParticle) {
    buildLight(0);
    LightParticle* p = particle();
    ASSERT_NE(p, nullptr);
    gen->animate();
    cUnit* first = p->mpUnit;
    ASSERT_NE(first, nullptr);

    // Killed by someone else: a new unit the next frame.
    first->kill();
    gen->animate();
    ASSERT_NE(p->mpUnit, nullptr);
    EXPECT_NE(p->mpUnit, first);
    EXPECT_TRUE(p->mpUnit->isAlive());

    // Deleted by someone else: the particle's reference sees it gone and never reads it.
    cUnit* second = p->mpUnit;
    // Taken out of its line before it is deleted, or the manager would keep a link to freed
    // memory. The new unit may get the same address, so the check further down counts units and
    // does not compare pointers.
    ASSERT_TRUE(mUnits->remove(second));
    delete second;
    gen->animate();
    ASSERT_TRUE(isActive(p));
    ASSERT_NE(p->mpUnit, nullptr);
    EXPECT_EQ(unitsOn(kSpawnedLine).size(), 2u); // the killed one and the new one

    // No unit manager: no unit, and the particle goes.
    p->mpUnit->kill();
    sUnit::mpInstance = nullptr;
    gen->animate();
    // Put back at once, so that the rest of the test and the teardown find the manager that holds
    // the units.
    sUnit::mpInstance = mUnits.get();
    EXPECT_FALSE(isActive(p));
    EXPECT_EQ(gen->mpActiveHead, nullptr);

    // A unit manager without the spawned line refuses it: the particle goes too.
    auto fewLines = std::make_unique<sUnit>(16, 64);
    sUnit::mpInstance = fewLines.get();
    LightParticle* q = particle();
    ASSERT_NE(q, nullptr);
    gen->animate();
    sUnit::mpInstance = mUnits.get();
    EXPECT_FALSE(isActive(q));
}

} // namespace light_generator_test
