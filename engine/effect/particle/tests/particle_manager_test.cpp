// The particle manager's life cycle: binding to its element, seeds and random counters, what start
// takes from the blocks, and the vibration and sound started with the element.
#include "engine/effect/particle/particle_manager.h"

#include "engine/app/input/vibration.h"
#include "engine/app/input/vibration_resource.h"
#include "engine/core/classes/object.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

using namespace particle_test;

constexpr u32 kCullRecordAt = 200; // in the common block

class ManagerTest : public testing::Test {
protected:
    void build(const std::function<void(EflBuilder&, const ElementBlocks&)>& fill, bool withParticle = true,
               u32 commonTag = 0, u32 thirdTag = 0) {
        list = loadList(elementList(fill, withParticle, commonTag, thirdTag));
        owner.mpEffectList = list.get();
    }
    void startManager() {
        ASSERT_TRUE(manager.init(&owner, 0, 0));
        manager.chooseSeed();
        manager.start();
        manager.resetRandom();
    }

    EffectSystemScope effect;
    RecordingEffect owner;
    std::unique_ptr<rEffectList> list;
    TestManager manager;
};

TEST(ParticleManagerClass, IsRegisteredBelowDvObjectAndCreatesNothing) {
    DvDTI* record = DvDTI::findByName("cParticleManager", &DvObject::sDTI);
    ASSERT_EQ(record, &cParticleManager::sDTI);
    EXPECT_EQ(record->parent(), &DvObject::sDTI);
    EXPECT_FALSE(record->isCreatable());
    EXPECT_EQ(record->newInstance(), nullptr);
    particle_test::TestManager manager;
    EXPECT_EQ(manager.getDTI(), &cParticleManager::sDTI);
    EXPECT_EQ(manager.mState, ParticleState::kInitial);
    EXPECT_EQ(manager.mKindBits, 27u);
    EXPECT_EQ(manager.mDrawCode, 55u);
    EXPECT_EQ(manager.mVibrationHandle, -1);
    EXPECT_EQ(manager.mSeedWord >> ParticleSeedWord::kVolumeShift, 2u);
}

TEST_F(ManagerTest, InitBindsTheElementsCommonBlockJointAndEmissionType) {
    build(nullptr, true, 7, 0x35);
    owner.setParticleVolume(9);
    ASSERT_TRUE(manager.init(&owner, 0, 3));
    EXPECT_EQ(manager.mJointNo, 7u);
    EXPECT_EQ(manager.mChainPosition, 3u);
    EXPECT_EQ(manager.mElementIndex, 0u);
    EXPECT_EQ(manager.mpElementInfo, list->getElementInfo(0));
    EXPECT_FALSE(manager.mCommonBlock.empty());
    EXPECT_EQ((manager.mKindBits >> ParticleKindBits::kEmissionTypeShift) & 0xFu, 5u);
    EXPECT_EQ(manager.mSeedWord >> ParticleSeedWord::kVolumeShift, 9u);

    TestManager past;
    EXPECT_FALSE(past.init(&owner, 1, 0)) << "no such element";
    list->getElementInfo(0)->mStatus |= EffectElementStatus::NoTexture0;
    TestManager unusable;
    EXPECT_FALSE(unusable.init(&owner, 0, 0));
    list->getElementInfo(0)->mStatus = 0;
}

TEST_F(ManagerTest, TheSeedIsPickedFromTheListAndANegativeOneIsDrawn) {
    const struct {
        std::vector<s32> seeds;
        u32 random;
        bool eventMode;
        u16 seed;
    } cases[] = {{{-1}, 0x1ABCD, true, 0xBCD},
                 {{-1}, 0x12345, false, 0x345},
                 {{5, 9}, 7, true, 9},
                 {{5, 9}, 8, false, 5},
                 {{5, 9, 11}, 5, true, 11},
                 {{42}, 1, true, 42},
                 {{}, 0, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "random " << c.random);
        build([&](EflBuilder& b, const ElementBlocks& blocks) {
            b.u8At(blocks.common, CommonBlock::kSeedCount, static_cast<u32>(c.seeds.size()));
            for (size_t i = 0; i < c.seeds.size(); ++i)
                b.u32At(blocks.common, CommonBlock::kSeeds + 4 * static_cast<u32>(i),
                        static_cast<u32>(c.seeds[i]));
        });
        owner.mModeFlags = c.eventMode ? uEffect::kModeEventMode : 0;
        TestManager m;
        ASSERT_TRUE(m.init(&owner, 0, 0));
        effect.nextRandom(c.random);
        m.chooseSeed();
        EXPECT_EQ(m.seed(), c.seed);
        EXPECT_EQ(m.mCounterA, c.seed);
        EXPECT_EQ(m.mCounterB, c.seed);
    }
}

TEST_F(ManagerTest, ARestartedElementDrawsTheSameRandomsAsItsFirstRun) {
    build([](EflBuilder& b, const ElementBlocks& blocks) {
        b.u8At(blocks.common, CommonBlock::kSeedCount, 1)
            .u32At(blocks.common, CommonBlock::kSeeds, 0xFFFFFFFFu);
    });
    startManager();
    const auto draws = [&] {
        std::vector<u32> out;
        for (int i = 0; i < 4; ++i) {
            out.push_back(EffectRandomTable::nextInteger(manager.mCounterA));
            out.push_back(EffectRandomTable::nextInteger(manager.mCounterB));
        }
        return out;
    };
    const std::vector<u32> first = draws();
    manager.mState = ParticleState::kStopping;
    manager.mEmitState = 4;
    manager.restart();
    EXPECT_EQ(manager.mState, ParticleState::kInitial);
    EXPECT_EQ(manager.mEmitState, 0u);
    EXPECT_EQ(draws(), first);
    manager.resetRandom();
    EXPECT_EQ(draws(), first);
}

TEST_F(ManagerTest, StartTakesTheParticleBlocksFieldsAndTheCullingRecord) {
    build([](EflBuilder& b, const ElementBlocks& blocks) {
        b.u32At(blocks.common, CommonBlock::kFlags, 1u << 27);
        b.u32At(blocks.common, CommonBlock::kCullWord, 0x5u << 16);
        b.u16At(blocks.common, CommonBlock::kCullRecord, kCullRecordAt);
        b.f32At(blocks.common, kCullRecordAt + CullRecord::kBoxMin, -2.0f);
        b.f32At(blocks.common, kCullRecordAt + CullRecord::kBoxMax + 8, 3.0f);
        b.f32At(blocks.common, kCullRecordAt + CullRecord::kRadius, 4.0f);
        b.f32At(blocks.common, kCullRecordAt + CullRecord::kDistanceSq, 2500.0f);
        b.u8At(blocks.particle, ParticleBlock::kViewMask, 0x5)
            .u8At(blocks.particle, ParticleBlock::kPrimitiveCode, 2);
        b.u32At(blocks.particle, ParticleBlock::kDrawFlags, 0x141);
        b.u32At(blocks.particle, ParticleBlock::kLightValue, 0xABCD);
        b.u32At(blocks.particle, ParticleBlock::kModeWord, (1u << 17) | 0x6);
        b.u8At(blocks.particle, ParticleBlock::kSeedByte, 0x77);
    });
    manager.mState |= ParticleState::kSoundPlaying | (1u << 9);
    startManager();
    EXPECT_EQ(manager.mState, ParticleState::kInitial) << "per-start bits cleared";
    EXPECT_EQ(manager.cullMode(), 5u);
    EXPECT_EQ(manager.mBoxMin.x, -2.0f);
    EXPECT_EQ(manager.mBoxMax.z, 3.0f);
    EXPECT_EQ(manager.mCullRadius, 4.0f);
    EXPECT_EQ(manager.mCullDistanceSq, 2500.0f);
    EXPECT_EQ(manager.mViewMask, 0x5u);
    EXPECT_EQ(manager.mPrimitiveType, 18u);
    EXPECT_EQ(manager.mDrawFlags, 0x141u);
    EXPECT_EQ(manager.mLightValue, 0xABCDu);
    EXPECT_EQ((manager.mKindBits >> ParticleKindBits::kDrawModeShift) & 0xFu, 6u);
    EXPECT_NE(manager.mKindBits & ParticleKindBits::kSortPull, 0u);
    EXPECT_NE(manager.mKindBits & ParticleKindBits::kSquaredFade, 0u);
    EXPECT_EQ((manager.mSeedWord >> ParticleSeedWord::kBlockByteShift) & 0xFFu, 0x77u);

    // Culled by the list's own bounds, the element's record is not used; the omit mode sends no
    // light value.
    owner.mPackedWord |= uEffect::kListBounds;
    owner.mModeFlags |= uEffect::kModeTextureOmit;
    manager.start();
    EXPECT_EQ(manager.cullMode(), 0u);
    EXPECT_EQ(manager.mLightValue, 0u);
}

TEST_F(ManagerTest, ThePrimitiveTypeOfEachCode) {
    const struct {
        u8 code;
        u32 type;
    } cases[] = {{0, 16}, {1, 22}, {2, 18}, {3, 14}, {4, 16}, {255, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(primitiveTypeForCode(c.code), c.type) << int{c.code};
}

TEST_F(ManagerTest, WithoutAParticleBlockTheElementHasNoViewsAndIsNeverVisible) {
    build([](EflBuilder& b, const ElementBlocks& blocks) { b.u32At(blocks.common, CommonBlock::kFlags, 0); },
          false);
    effect->mLifeRateCurveFlag = true;
    startManager();
    EXPECT_EQ(manager.mViewMask, 0u);
    EXPECT_EQ(manager.mPrimitiveType, 16u);
    EXPECT_EQ(manager.mDrawFlags, 0u);
    EXPECT_NE(manager.mKindBits & ParticleKindBits::kSquaredFade, 0u) << "forced by the effect system";
}

TEST_F(ManagerTest, StopAtOnceEndsHoldingAndBeginFrameTakesTheOwnersFraction) {
    build(nullptr);
    startManager();
    manager.mKindBits |= ParticleKindBits::kHoldUntilStopped;
    manager.stop(false);
    EXPECT_NE(manager.mKindBits & ParticleKindBits::kHoldUntilStopped, 0u);
    manager.stop(true);
    EXPECT_EQ(manager.mKindBits & ParticleKindBits::kHoldUntilStopped, 0u);
    owner.mTimeInterpolationRate = 0.25f;
    owner.mTimeInterpolationRate8 = 64;
    manager.beginFrame();
    EXPECT_EQ(manager.mTimeFraction, 0.25f);
    EXPECT_EQ(manager.mTimeFraction8, 64u);
}

// ---- vibration and sound ----

// A vibration resource of one pad pattern held for a second.
std::unique_ptr<rVibration> padVibration() {
    PadVibrationPattern pattern{};
    pattern.mLeftStart = pattern.mLeftEnd = 1.0f;
    pattern.mLeftTime = 1000;
    std::vector<u8> file(16 + 16 + sizeof pattern);
    const u32 header[3] = {0x00424956, 0x20110824, static_cast<u32>(16 + sizeof pattern)};
    const u16 rate[2] = {60, 1};
    const u32 entry[4] = {1u | (16u << 8), 0, 0, 0};
    std::memcpy(file.data(), header, sizeof header);
    std::memcpy(file.data() + 12, rate, sizeof rate);
    std::memcpy(file.data() + 16, entry, sizeof entry);
    std::memcpy(file.data() + 32, &pattern, sizeof pattern);
    auto resource = std::make_unique<rVibration>();
    DvMemoryStream stream(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    EXPECT_TRUE(resource->load(&stream));
    return resource;
}

class FeedbackTest : public ManagerTest {
protected:
    FeedbackTest() : resource(padVibration()) { vibration.emplace(); }
    ~FeedbackTest() override {
        if (list)
            list->getElementInfo(0)->mpSoundRequest = nullptr; // the stand-in holds no reference
        vibration.reset();
    }
    // A plain vibration of pattern 0, bound to the element when `stops`; a sound when `sound`.
    void buildFeedback(bool stops, bool sound) {
        build([&](EflBuilder& b, const ElementBlocks& blocks) {
            b.u8At(blocks.common, CommonBlock::kVibrationKind, 1)
                .u8At(blocks.common, CommonBlock::kVibrationParamLow, 1);
            b.u8At(blocks.common, CommonBlock::kVibrationStops, stops ? 1 : 0);
            b.u16At(blocks.common, CommonBlock::kSoundParam0, 11)
                .u16At(blocks.common, CommonBlock::kSoundParam1, 12);
        });
        list->getElementInfo(0)->mpVibration = nullptr;
        vibration->setVibration(resource.get());
        if (sound)
            list->getElementInfo(0)->mpSoundRequest = &soundStandIn;
    }
    bool requestRunning(s32 handle) const {
        for (u32 i = 0; i < sVibration::kRequestNum; ++i)
            if (vibration->getRequest(i).mRunning != 0 && vibration->getRequest(i).mId == handle)
                return true;
        return false;
    }

    std::unique_ptr<rVibration> resource;
    rVibration soundStandIn; // any resource stands for the element's sound request
    std::optional<sVibration> vibration;
};

TEST_F(FeedbackTest, AVibrationNotBoundToTheElementRunsOnWhileTheSoundStops) {
    buildFeedback(false, true);
    startManager();
    manager.startVibration();
    const s32 handle = manager.mVibrationHandle;
    ASSERT_GE(handle, 0);
    EXPECT_EQ(manager.mState & 0x70u, ParticleState::kVibrating | ParticleState::kSoundPlaying);
    ASSERT_EQ(owner.started.size(), 1u);
    EXPECT_EQ(owner.started[0], &manager);
    EXPECT_EQ(manager.mSoundParam0, 11u);
    EXPECT_EQ(manager.mSoundParam1, 12u);
    EXPECT_EQ(manager.getSoundResource(), &soundStandIn);

    manager.stopFeedback();
    EXPECT_TRUE(requestRunning(handle));
    EXPECT_EQ(manager.mVibrationHandle, handle);
    ASSERT_EQ(owner.stopped.size(), 1u);
    EXPECT_EQ(manager.mState & 0x70u, 0u);
    manager.stopFeedback();
    EXPECT_EQ(owner.stopped.size(), 1u) << "a stopped sound is not stopped again";
}

TEST_F(FeedbackTest, AVibrationBoundToTheElementStopsWithIt) {
    buildFeedback(true, false);
    startManager();
    manager.startVibration();
    const s32 handle = manager.mVibrationHandle;
    ASSERT_GE(handle, 0);
    EXPECT_NE(manager.mState & ParticleState::kVibrationStopsWithElement, 0u);
    EXPECT_TRUE(owner.started.empty()) << "no sound resource, no sound";
    manager.stopFeedback();
    EXPECT_FALSE(requestRunning(handle));
    EXPECT_EQ(manager.mVibrationHandle, -1);
}

TEST_F(FeedbackTest, NothingIsRequestedWhileTheEffectSystemDisablesVibration) {
    buildFeedback(true, false);
    effect->mVibrationEnable = false;
    startManager();
    manager.startVibration();
    EXPECT_EQ(manager.mVibrationHandle, -1);
    EXPECT_EQ(manager.mState & ParticleState::kVibrating, 0u);
}

TEST_F(FeedbackTest, TheDestructorStopsTheSoundAndTheBoundVibration) {
    buildFeedback(true, true);
    s32 handle = -1;
    {
        TestManager m;
        ASSERT_TRUE(m.init(&owner, 0, 0));
        m.start();
        m.startVibration();
        handle = m.mVibrationHandle;
        ASSERT_GE(handle, 0);
    }
    EXPECT_FALSE(requestRunning(handle));
    EXPECT_EQ(owner.stopped.size(), 1u);
}

} // namespace
