// The force kind: the record each wind type lays out, the wind unit every particle gets (its class
// and move line), a particle and its wind ending together, and what the particles write into their
// winds: the point between the halves, the line's head and tail from its history (also across an
// origin shift), the direction's axis scaled by the particle's size, turned by its angles and,
// aligned, laid along its motion; the orientation word, and the particles refused.
#include "engine/effect/kinds/force_generator.h"

#include "engine/app/tests/resource_test_support.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/effect/unit/synchro_winds.h"
#include "engine/model/vegetation/grass_wind_resource.h"
#include "engine/render/effect/effect_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace force_generator_test {

using effect_fixtures::EflBuilder;

constexpr u32 kForceKind = 24;
constexpr u32 kSpawnedLine = 30;
constexpr u32 kEventSpawnedLine = 31;
constexpr u32 kScalarBBase = 40; // the particle's size, a common particle field
constexpr u32 kSpinning = 0x80;  // in the common field ParticleBlock::kSeedByte: the angles step
constexpr const char* kWindAnimation = "fx\\force_test_wind";

// A grass-wind animation without curves, priority 9.
std::vector<u8> emptyGrw() {
    std::vector<u8> b = {'G', 'R', 'W', 0, 0x44, 0x0D, 0, 0};
    for (u32 word : {0x1234u, 60u, 9u}) // class id, last frame, priority
        for (u32 i = 0; i < 4; ++i)
            b.push_back(static_cast<u8>(word >> (8 * i)));
    b.insert(b.end(), {1, 0, 0, 0, 0, 0}); // loop, no auto death, no curves
    return b;
}

struct Block {
    u8 windType = 0;
    u8 pointCount = 1;
    u32 windGroup = 0x5;
    u32 orientation = 0x602; // wind axis +Y, order XYZ, no alignment
    f32 size = 1.0f;
    f32 rate = 0.0f;   // radians a step about `rateAxis`
    u32 rateAxis = 2;  // 0 x, 1 y, 2 z
    f32 startZ = 0.0f; // radians about Z at birth
    const char* animation = kWindAnimation;
};

class ForceGeneratorTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        mSavedUnits = sUnit::mpInstance;
        mUnits = std::make_unique<sUnit>(32, 64);
        sUnit::mpInstance = mUnits.get();
        // An element whose grass-wind name is empty or fails to load is not usable.
        mAnimation = effect_fixtures::resourceFromBytes(&rGrassWind::sDTI, kWindAnimation, emptyGrw());
        ASSERT_TRUE(mAnimation);
    }
    void TearDown() override {
        mEffect.reset();
        mList.reset();
        mUnits.reset();
        sUnit::mpInstance = mSavedUnits;
        mAnimation.reset();
        mScope.reset();
        ResourceFolderTest::TearDown();
    }
    // `usable` false: the element is expected to make no generator.
    void build(const Block& block, bool eventMode = false, bool usable = true) {
        mEffect.reset();
        mList.reset();
        EflBuilder b(1, 1);
        b.baseFps(60.0f);
        const u32 common = b.addCommonBlock();
        b.u32At(common, 0, 1).u32At(common, 4, 1);
        b.u8At(common, 15, 1).u32At(common, 16, 7);
        b.u16At(common, 12, 4);
        const u32 particle = b.addParticleBlock();
        b.name(particle, ForceParticleBlock::kGrassWindPath, block.animation);
        b.f32At(particle, kScalarBBase, block.size)
            .u8At(particle, ForceParticleBlock::kWindType, block.windType)
            .u8At(particle, ForceParticleBlock::kPointCount, block.pointCount)
            .u32At(particle, ForceParticleBlock::kWindGroup, block.windGroup)
            .u32At(particle, ForceParticleBlock::kOrientation, block.orientation)
            .f32At(particle, ForceParticleBlock::kRotationRate + 8 * block.rateAxis, block.rate)
            .f32At(particle, ForceParticleBlock::kStartRotation + 16, block.startZ)
            .u8At(particle, ParticleBlock::kSeedByte, block.rate != 0.0f ? kSpinning : 0);
        const u32 draw = b.addDrawBlock();
        b.element(0, {{common, 0}, {particle, kForceKind}, {}, {draw, 0}});
        const std::string name = "fx\\force_list" + std::to_string(mBuilt++);
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), b.build().bytes);
        ASSERT_TRUE(mList);
        mEffect = std::make_unique<uEffect>();
        mEffect->setFlag(uBaseEffect::kModeEventMode, eventMode);
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
        gen = dynamic_cast<cParticleGeneratorForce*>(mEffect->mpManagerTop);
        if (!usable)
            return;
        ASSERT_TRUE(mEffect->generatorsBuilt());
        ASSERT_NE(gen, nullptr);
    }
    ForceParticle* spawn() {
        ParticleRecord* p = gen->allocParticle(0);
        if (p == nullptr)
            return nullptr;
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        if (!gen->initParticle(*p, params)) {
            gen->freeParticle(p);
            return nullptr;
        }
        return static_cast<ForceParticle*>(p);
    }
    // One step of a particle that moved to `to`, then its wind written at weight `t`.
    void stepTo(ForceParticle& p, const Vector4& to, f32 t = 1.0f) {
        p.flipBuffers(gen->mFrameFlagsTemplate);
        p.mPos[p.currentHalf()] = to;
        ASSERT_TRUE(gen->updateParticle(p));
        gen->mTimeFraction = t;
        gen->animate();
    }
    bool isActive(const ParticleRecord* p) const {
        for (const ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext)
            if (r == p)
                return true;
        return false;
    }
    u32 unitsOn(u32 line) { return mUnits->getLine(line).getUnitNum(); }
    // The frame of an effect at the origin, unscaled, that a direction wind's turn is carried into.
    void unitFrame() {
        gen->mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
        gen->mScaledAxisY = {0.0f, 1.0f, 0.0f, 0.0f};
        gen->mScaledAxisZ = {0.0f, 0.0f, 1.0f, 0.0f};
        gen->mAxisScale = {1.0f, 1.0f, 1.0f, 0.0f};
    }
    void frame() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }

    std::optional<particle_test::EffectSystemScope> mScope;
    std::unique_ptr<sUnit> mUnits;
    sUnit* mSavedUnits = nullptr;
    effect_fixtures::HeldResource mAnimation;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mEffect;
    cParticleGeneratorForce* gen = nullptr;
    u32 mBuilt = 0;
};

void expectPoint(const Vector3& got, const Vector4& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

Vector4 plus(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

TEST_F(ForceGeneratorTest, EachWindTypeLaysOutItsAreaBehindTheRecordAndDrawsNothing) {
    struct Case {
        const char* name;
        u8 type;
        u8 count;
        u32 extra;
    } cases[] = {
        {"point", 0, 9, 0},
        {"direction", 1, 9, 80},
        {"line of 3", 2, 3, 3 * 48},
        {"line of 0, taken as 1", 2, 0, 48},
        {"unknown type, as a point", 7, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        block.windType = c.type;
        block.pointCount = c.count;
        build(block);
        EXPECT_STREQ(gen->getDTI()->name(), "cParticleGeneratorForce");
        EXPECT_EQ(gen->getDTI()->parent(), &cParticleGenerator::sDTI);
        EXPECT_EQ(gen->getDTI()->category(), kMemEffect);
        EXPECT_EQ(gen->mDrawCode, ParticleDrawCode::kUnitsOnly);
        EXPECT_EQ(gen->mRecordSize, sizeof(ForceParticle));
        EXPECT_EQ(gen->mStride, sizeof(ForceParticle) + c.extra);
        EXPECT_EQ(mEffect->mEffectFlags & uBaseEffect::kErrorBits, 0u);
    }
}

TEST_F(ForceGeneratorTest, EveryParticleGetsOneWindOfItsTypeOnTheSpawnedUnitLine) {
    struct Case {
        const char* name;
        u8 type;
        const DvDTI* unitClass;
        bool eventMode;
        u32 line;
    } cases[] = {
        {"point", 0, &uSynchroGrassWindPoint::sDTI, false, kSpawnedLine},
        {"direction", 1, &uSynchroGrassWindDirection::sDTI, false, kSpawnedLine},
        {"line", 2, &uSynchroGrassWindLine::sDTI, false, kSpawnedLine},
        {"point in event mode", 0, &uSynchroGrassWindPoint::sDTI, true, kEventSpawnedLine},
        {"line in event mode", 2, &uSynchroGrassWindLine::sDTI, true, kEventSpawnedLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        block.windType = c.type;
        block.pointCount = 2;
        build(block, c.eventMode);
        const u32 other = c.line == kSpawnedLine ? kEventSpawnedLine : kSpawnedLine;
        const u32 before = unitsOn(c.line);
        const u32 beforeOther = unitsOn(other);
        std::vector<ForceParticle*> particles;
        for (u32 i = 0; i < 3; ++i) {
            ForceParticle* p = spawn();
            ASSERT_NE(p, nullptr);
            particles.push_back(p);
        }
        EXPECT_EQ(unitsOn(c.line), before + 3);
        EXPECT_EQ(unitsOn(other), beforeOther);
        gen->animate();
        for (ForceParticle* p : particles) {
            EXPECT_EQ(p->mWindType, c.type);
            EXPECT_EQ(p->mWindGroup, block.windGroup);
            uGrassWind* wind = cParticleGeneratorForce::windOf(*p);
            ASSERT_NE(wind, nullptr);
            EXPECT_EQ(wind->getDTI(), c.unitClass);
            EXPECT_EQ(wind->getMoveLine(), c.line);
            EXPECT_EQ(wind->mWindGroup, block.windGroup);
            EXPECT_EQ(static_cast<cResource*>(wind->getResource()), mAnimation.get());
        }
    }
}

TEST_F(ForceGeneratorTest, AnUnknownWindTypeEmitsNothing) {
    Block block;
    block.windType = 3;
    build(block);
    EXPECT_EQ(spawn(), nullptr);
    EXPECT_EQ(gen->mpActiveHead, nullptr);
    EXPECT_EQ(unitsOn(kSpawnedLine), 0u);
}

TEST_F(ForceGeneratorTest, AParticleWhoseWindCannotBeAddedIsRefused) {
    build({});
    // No unit manager.
    sUnit::mpInstance = nullptr;
    EXPECT_EQ(spawn(), nullptr);
    // A unit manager without the spawned-unit line.
    auto fewLines = std::make_unique<sUnit>(16, 64);
    sUnit::mpInstance = fewLines.get();
    EXPECT_EQ(spawn(), nullptr);
    sUnit::mpInstance = mUnits.get();
    EXPECT_EQ(gen->mpActiveHead, nullptr);
    EXPECT_EQ(unitsOn(kSpawnedLine), 0u);
}

TEST_F(ForceGeneratorTest, AWindKilledFromOutsideFreesItsParticleInTheNextUpdateWhichStillCountsIt) {
    build({});
    ForceParticle* first = spawn();
    ForceParticle* second = spawn();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->mpUnit->kill();
    gen->animate(); // skips the lost wind

    ASSERT_TRUE(gen->updateParticles());
    EXPECT_EQ(gen->getActiveCount(), 2u);
    EXPECT_FALSE(isActive(first));
    EXPECT_TRUE(isActive(second));
    EXPECT_NE(cParticleGeneratorForce::windOf(*second), nullptr);

    ASSERT_TRUE(gen->updateParticles());
    EXPECT_EQ(gen->getActiveCount(), 1u);
}

TEST_F(ForceGeneratorTest, FreeingAParticleKillsItsWindAndTheEffectsEndEndsTheRest) {
    build({});
    ForceParticle* freed = spawn();
    ASSERT_NE(freed, nullptr);
    UnitRef freedWind(freed->mpUnit);
    std::vector<UnitRef> kept;
    for (u32 i = 0; i < 2; ++i) {
        ForceParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        kept.emplace_back(p->mpUnit);
    }
    gen->freeParticle(freed);
    EXPECT_EQ(freedWind.get()->getBeFlag(), cUnit::kBeKill);

    frame();
    for (const UnitRef& wind : kept)
        EXPECT_EQ(wind.get()->getBeFlag(), cUnit::kBeAlive);
    mEffect.reset();
    frame();
    for (const UnitRef& wind : kept) {
        ASSERT_NE(wind.get(), nullptr);
        EXPECT_EQ(wind.get()->getBeFlag(), cUnit::kBeKill);
    }
    for (u32 f = 0; f < 3; ++f)
        frame();
    for (const UnitRef& wind : kept)
        EXPECT_EQ(wind.get(), nullptr);
    EXPECT_EQ(unitsOn(kSpawnedLine), 0u);
}

TEST_F(ForceGeneratorTest, APointWindTakesThePlaceBetweenTheHalvesAtTheFramesWeight) {
    build({});
    ForceParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    p->mPos[p->previousHalf()] = {1.0f, 2.0f, 3.0f, 0.0f};
    p->mPos[p->currentHalf()] = {5.0f, -2.0f, 7.0f, 0.0f};
    struct Case {
        f32 t;
        Vector4 want;
    } cases[] = {
        {0.0f, {1.0f, 2.0f, 3.0f, 0.0f}},
        {1.0f, {5.0f, -2.0f, 7.0f, 0.0f}},
        {0.25f, {2.0f, 1.0f, 4.0f, 0.0f}},
    };
    auto* wind = static_cast<uGrassWindPoint*>(cParticleGeneratorForce::windOf(*p));
    ASSERT_NE(wind, nullptr);
    for (const Case& c : cases) {
        gen->mTimeFraction = c.t;
        gen->animate();
        expectPoint(wind->mPoint, c.want, "point");
        EXPECT_EQ(wind->mPoint.w, 0.0f);
    }
}

TEST_F(ForceGeneratorTest, ALineWindsTailWaitsAtTheSpawnThenTrailsByItsPointCount) {
    for (u8 n : {u8{1}, u8{0}, u8{2}, u8{3}, u8{5}}) {
        SCOPED_TRACE(static_cast<int>(n));
        Block block;
        block.windType = 2;
        block.pointCount = n;
        build(block);
        ForceParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        auto* wind = static_cast<uGrassWindLine*>(cParticleGeneratorForce::windOf(*p));
        ASSERT_NE(wind, nullptr);
        const u32 behind = forceLinePointCount(n) - 1;
        std::vector<Vector4> path{p->mPos[p->currentHalf()]};
        for (u32 k = 1; k <= 7; ++k) {
            path.push_back(plus(path[0], {static_cast<f32>(k), 0.5f * static_cast<f32>(k * k), 0.0f, 0.0f}));
            stepTo(*p, path[k]);
            const auto tailAt = [&](u32 step) { return step < behind ? path[0] : path[step - behind]; };
            expectPoint(wind->mHeadPoint, path[k], "head");
            expectPoint(wind->mTailPoint, tailAt(k), "tail");
            // Halfway between the frames both ends are halfway between their two places.
            gen->mTimeFraction = 0.5f;
            gen->animate();
            const auto mid = [](const Vector4& a, const Vector4& b) {
                return Vector4{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};
            };
            expectPoint(wind->mHeadPoint, mid(path[k - 1], path[k]), "head at 1/2");
            expectPoint(wind->mTailPoint, mid(tailAt(k - 1), tailAt(k)), "tail at 1/2");
        }
        // Between the halves the ends follow the particle; a single point is both ends.
        gen->mTimeFraction = 0.5f;
        gen->animate();
        if (behind == 0) {
            expectPoint(wind->mTailPoint, {wind->mHeadPoint.x, wind->mHeadPoint.y, wind->mHeadPoint.z, 0.0f},
                        "single point");
            expectPoint(wind->mHeadPoint, {6.5f + path[0].x, 0.5f * 42.5f + path[0].y, path[0].z, 0.0f},
                        "halfway");
        }
    }
}

TEST_F(ForceGeneratorTest, AnOriginShiftMovesTheParticlesAndTheLineHistoryAlike) {
    Block block;
    block.windType = 2;
    block.pointCount = 3;
    build(block);
    ForceParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    auto* wind = static_cast<uGrassWindLine*>(cParticleGeneratorForce::windOf(*p));
    ASSERT_NE(wind, nullptr);
    const Vector4 s = p->mPos[p->currentHalf()];
    stepTo(*p, plus(s, {1.0f, 0.0f, 0.0f, 0.0f}));
    stepTo(*p, plus(s, {2.0f, 0.0f, 0.0f, 0.0f}));

    const Vector3 d{10.0f, -4.0f, 2.0f, 0.0f};
    const Vector4 d4{d.x, d.y, d.z, 0.0f};
    const Vector4 generatorBefore = gen->mPosition;
    gen->shiftOrigin(d);
    const Vector4& previous = p->mPos[p->previousHalf()];
    expectPoint(Vector3{gen->mPosition.x, gen->mPosition.y, gen->mPosition.z, 0.0f},
                plus(generatorBefore, d4), "generator");
    expectPoint(Vector3{previous.x, previous.y, previous.z, 0.0f}, plus(s, plus(d4, {1, 0, 0, 0})),
                "previous half");
    gen->mTimeFraction = 1.0f;
    gen->animate();
    expectPoint(wind->mHeadPoint, plus(s, plus(d4, {2, 0, 0, 0})), "head after the shift");
    expectPoint(wind->mTailPoint, plus(s, d4), "tail after the shift");

    // The next step goes on from the shifted history.
    stepTo(*p, plus(s, plus(d4, {3, 0, 0, 0})));
    expectPoint(wind->mTailPoint, plus(s, plus(d4, {1, 0, 0, 0})), "tail a step later");
}

TEST_F(ForceGeneratorTest, ADirectionWindIsTheWindAxisTurnedByTheParticleAndScaledByItsSize) {
    struct Case {
        const char* name;
        u32 orientation; // no alignment, order XYZ
        Vector4 axis;
        u32 rateAxis;
    } cases[] = {
        {"+Y about Z", 0x602, {0.0f, 1.0f, 0.0f, 0.0f}, 2},
        {"+X about Z", 0x600, {1.0f, 0.0f, 0.0f, 0.0f}, 2},
        {"+Y about X", 0x602, {0.0f, 1.0f, 0.0f, 0.0f}, 0},
        {"-Z about Y", 0x605, {0.0f, 0.0f, -1.0f, 0.0f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        block.windType = 1;
        block.size = 2.0f;
        block.rate = 0.5f;
        block.rateAxis = c.rateAxis;
        block.orientation = c.orientation;
        build(block);
        unitFrame();
        ForceParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        auto* wind = static_cast<uGrassWindDirection*>(cParticleGeneratorForce::windOf(*p));
        ASSERT_NE(wind, nullptr);
        gen->mTimeFraction = 1.0f;
        gen->animate();
        const Vector3 born = wind->mDirection;
        // Unturned: along the wind axis, as long as the particle is large.
        expectPoint(born, {2.0f * c.axis.x, 2.0f * c.axis.y, 2.0f * c.axis.z, 0.0f}, "born");

        // Each step turns it by the rate about the rate's axis, its length kept.
        stepTo(*p, p->mPos[p->currentHalf()]);
        const Vector3 turned = wind->mDirection;
        EXPECT_NEAR(length(turned), 2.0f, 1e-4f);
        EXPECT_NEAR(dot(born, turned), 4.0f * std::cos(0.5f), 1e-3f);
        EXPECT_NEAR((&turned.x)[c.rateAxis], 0.0f, 1e-5f);
        // Halfway between the steps: half the turn.
        gen->mTimeFraction = 0.5f;
        gen->animate();
        EXPECT_NEAR(dot(born, wind->mDirection), 4.0f * std::cos(0.25f), 1e-3f);
    }
}

TEST_F(ForceGeneratorTest, AnAlignedDirectionWindFollowsTheMotionJumpingOnlyWhenAskedOrTheJointMoved) {
    enum class Jump { None, EveryFrame, JointMoved };
    for (const Jump jump : {Jump::None, Jump::EveryFrame, Jump::JointMoved}) {
        SCOPED_TRACE(static_cast<int>(jump));
        Block block;
        block.windType = 1;
        block.size = 2.0f;
        block.orientation = 0x202; // wind axis +Y, aligned on +Y: the wind lies along the motion
        build(block);
        unitFrame();
        if (jump == Jump::EveryFrame)
            gen->mKindBits |= ParticleKindBits::kPostUpdateEveryFrame;
        ASSERT_NE(gen->mpJointSlot, nullptr);
        ForceParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        auto* wind = static_cast<uGrassWindDirection*>(cParticleGeneratorForce::windOf(*p));
        ASSERT_NE(wind, nullptr);
        u8* motion = gen->vertexBlockOf(*p);
        ASSERT_NE(motion, nullptr);
        const u16 directed = ParticleOrientFlags::kHasDirection | ParticleOrientFlags::kWorldDirection;

        const f32 first[3] = {0.0f, 3.0f, 4.0f};
        std::memcpy(motion, first, sizeof first);
        gen->postUpdate(); // both halves; the base takes its frame from the joint slot again
        unitFrame();
        p->mFrameFlags |= directed;
        gen->mTimeFraction = 0.0f;
        gen->animate();
        expectPoint(wind->mDirection, {0.0f, 1.2f, 1.6f, 0.0f}, "after the post-update");

        const f32 second[3] = {4.0f, 0.0f, -3.0f};
        std::memcpy(motion, second, sizeof second);
        p->flipBuffers(gen->mFrameFlagsTemplate);
        p->mFrameFlags |= directed;
        const u32 slotFlags = gen->mpJointSlot->mFlagsB;
        if (jump == Jump::JointMoved)
            gen->mpJointSlot->mFlagsB |= EffectJointSlot::kMoved;
        else
            gen->mpJointSlot->mFlagsB &= ~EffectJointSlot::kMoved;
        ASSERT_TRUE(gen->updateParticle(*p));
        gen->mpJointSlot->mFlagsB = slotFlags;
        gen->mTimeFraction = 1.0f;
        gen->animate();
        expectPoint(wind->mDirection, {1.6f, 0.0f, -1.2f, 0.0f}, "at the step's end");
        gen->mTimeFraction = 0.0f;
        gen->animate();
        const Vector4 start =
            jump == Jump::None ? Vector4{0.0f, 1.2f, 1.6f, 0.0f} : Vector4{1.6f, 0.0f, -1.2f, 0.0f};
        expectPoint(wind->mDirection, start, "at the step's start");
    }
}

TEST_F(ForceGeneratorTest, ADirectionWindIsBornTurnedByItsStartAngleInBothHalves) {
    Block block;
    block.windType = 1;
    block.size = 2.0f;
    block.startZ = 0.5f;
    build(block);
    unitFrame();
    ForceParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    auto* wind = static_cast<uGrassWindDirection*>(cParticleGeneratorForce::windOf(*p));
    ASSERT_NE(wind, nullptr);
    for (const f32 t : {0.0f, 1.0f}) {
        SCOPED_TRACE(t);
        gen->mTimeFraction = t;
        gen->animate();
        EXPECT_NEAR(length(wind->mDirection), 2.0f, 1e-4f);
        EXPECT_NEAR(wind->mDirection.y, 2.0f * std::cos(0.5f), 1e-4f); // the +Y axis turned about Z
        EXPECT_NEAR(std::fabs(wind->mDirection.x), 2.0f * std::sin(0.5f), 1e-4f);
    }
}

TEST_F(ForceGeneratorTest, AWindStoppedFromSpinningHoldsTheAngleItStoppedOn) {
    Block block;
    block.windType = 1;
    block.rate = 0.5f;
    build(block);
    unitFrame();
    ForceParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    auto* wind = static_cast<uGrassWindDirection*>(cParticleGeneratorForce::windOf(*p));
    ASSERT_NE(wind, nullptr);
    gen->mTimeFraction = 1.0f;
    gen->animate();
    const Vector3 born = wind->mDirection;
    stepTo(*p, p->mPos[p->currentHalf()]);
    stepTo(*p, p->mPos[p->currentHalf()]);
    const Vector3 spun = wind->mDirection;
    EXPECT_LT(dot(born, spun), 0.9f * dot(born, born)); // it did turn

    // The frame's reset flag stops the turn where it was.
    p->flipBuffers(gen->mFrameFlagsTemplate);
    p->mFrameFlags |= cParticleGenerator::kFrameResetVector;
    ASSERT_TRUE(gen->updateParticle(*p));
    gen->animate();
    for (u32 step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        expectPoint(wind->mDirection, {spun.x, spun.y, spun.z, 0.0f}, "held");
        stepTo(*p, p->mPos[p->currentHalf()]);
    }
}

TEST_F(ForceGeneratorTest, ADirectionWindTakesItsOrientationWordTheOtherTypesIgnoreIt) {
    // Bits 0-3 the wind axis, 4-7 the rotation order, 8-11 the alignment axis; an alignment axis
    // other than 6 sets the particles' orientation flag.
    struct Case {
        u32 word;
        u32 axis, order, align;
        bool flag;
    } cases[] = {
        {0x512u, 2, 1, 5, true},
        {0x602u, 2, 0, 6, false},
        {0x0A4u, 4, 10, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        Block block;
        block.windType = 1;
        block.orientation = c.word;
        build(block);
        EXPECT_EQ((gen->mDrawBits >> 20) & 0xFu, c.axis);
        EXPECT_EQ((gen->mDrawBits >> 16) & 0xFu, c.order);
        EXPECT_EQ((gen->mDrawBits >> 24) & 0xFu, c.align);
        EXPECT_EQ((gen->mFrameFlagsTemplate & 0x4000u) != 0, c.flag);
    }
    for (const u8 type : {u8{0}, u8{2}}) {
        SCOPED_TRACE(static_cast<int>(type));
        Block block;
        block.windType = type;
        block.orientation = 0;
        build(block);
        const u32 bits = gen->mDrawBits;
        const u16 flags = gen->mFrameFlagsTemplate;
        block.orientation = 0x512u;
        build(block);
        EXPECT_EQ(gen->mDrawBits, bits);
        EXPECT_EQ(gen->mFrameFlagsTemplate, flags);
    }
}

TEST_F(ForceGeneratorTest, AnElementWhoseWindAnimationIsMissingMakesNoGenerator) {
    Block block;
    block.animation = "fx\\no_such_wind";
    build(block, false, false);
    EXPECT_EQ(gen, nullptr);
    EXPECT_FALSE(mEffect->generatorsBuilt());
}

} // namespace force_generator_test
