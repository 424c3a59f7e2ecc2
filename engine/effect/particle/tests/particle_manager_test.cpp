// The particle manager's life cycle: binding to its element, seeds and random counters, what start
// takes from the blocks, and the vibration and sound started with the element.
#include "engine/effect/particle/particle_manager.h"

#include "engine/app/input/vibration.h"
#include "engine/app/input/vibration_resource.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/classes/object.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

using namespace particle_test;

// The tests store this offset in the block's kCullRecord field and write the record's fields at
// the same place, so both uses must keep sharing the constant.
constexpr u32 kCullRecordAt = 200; // in the common block

// Members are destroyed in reverse order, so the manager goes first, while its list and owner
// still exist. That matters because a manager's destructor can still call the owner to stop a
// sound. The effect system is declared first and so outlives the rest.
class ManagerTest : public testing::Test {
protected:
    // Assigning the new list frees the previous one, and the owner keeps a plain pointer that is
    // set again here. A manager bound to the old list holds a pointer to its element info, so it
    // must go through init again after every build.
    void build(const std::function<void(EflBuilder&, const ElementBlocks&)>& fill, bool withParticle = true,
               u32 commonTag = 0, u32 thirdTag = 0) {
        list = loadList(elementList(fill, withParticle, commonTag, thirdTag));
        owner.mpEffectList = list.get();
    }
    // Runs the start sequence in the order the tests rely on: bind, pick the seed, read the
    // blocks, rewind the counters. The ASSERT leaves just this helper when init fails; the calling
    // test carries on.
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

// Uses no fixture: the manager is constructed and destroyed without ever being bound to an owner
// or a list.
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
    // The volume sits in the top bits of the seed word. It is 2 after construction and is replaced
    // by the owner's volume in init, as the next test shows with 3.
    EXPECT_EQ(manager.mSeedWord >> ParticleSeedWord::kVolumeShift, 2u);
    // What a kind that does not say otherwise reports.
    EXPECT_EQ(manager.cParticleManager::getCapacity(), 0u);
    // The qualified call skips virtual dispatch, so the base class's own answer is checked even if
    // TestManager overrides the method one day.
    EXPECT_EQ(manager.cParticleManager::getActiveCount(), 0u);
    EXPECT_TRUE(manager.cParticleManager::allocGpuBuffer());
    u8 buffer[16];
    EXPECT_TRUE(manager.setBuffer(buffer));
    EXPECT_EQ(manager.mpBuffer, buffer);
}

// The joint number is the tag of the common block, 7 here. The third block's tag 0x35 holds two
// values, and its low four bits, 5, are the emission type that ends up in the kind bits.
TEST_F(ManagerTest, InitBindsTheElementsCommonBlockJointAndEmissionType) {
    build(nullptr, true, 7, 0x35);
    owner.setParticleVolume(3); // 3 is stored whatever the system's volume
    ASSERT_TRUE(manager.init(&owner, 0, 3));
    EXPECT_EQ(manager.mJointNo, 7u);
    EXPECT_EQ(manager.mChainPosition, 3u);
    EXPECT_EQ(manager.mElementIndex, 0u);
    EXPECT_EQ(manager.mpElementInfo, list->getElementInfo(0));
    EXPECT_FALSE(manager.mCommonBlock.empty());
    EXPECT_EQ((manager.mKindBits >> ParticleKindBits::kEmissionTypeShift) & 0xFu, 5u);
    EXPECT_EQ(manager.mSeedWord >> ParticleSeedWord::kVolumeShift, 3u);

    // The list has one element, so index 1 lies just past the end. The two refusals use fresh
    // managers, which keeps the one bound above out of them.
    TestManager past;
    EXPECT_FALSE(past.init(&owner, 1, 0)) << "no such element";
    // A status bit on the element info is enough for init to refuse an element that exists and was
    // accepted a moment ago.
    list->getElementInfo(0)->mStatus |= EffectElementStatus::NoTexture0;
    TestManager unusable;
    EXPECT_FALSE(unusable.init(&owner, 0, 0));
    list->getElementInfo(0)->mStatus = 0;
}

// A drawn seed is the low 12 bits of the random number: 0x1ABCD gives 0xBCD. With several seeds
// the number modulo the count is the index: 7 % 2 = 1 picks 9 from {5, 9}, and 5 % 3 = 2 picks 11
// from {5, 9, 11}. A lone 42 is taken as it is, and an empty list gives 0.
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
            // The count is one byte and the seeds follow as consecutive 32-bit words, so seed i
            // lies 4 * i bytes after kSeeds. The cast stores -1 as 0xFFFFFFFF.
            b.u8At(blocks.common, CommonBlock::kSeedCount, static_cast<u32>(c.seeds.size()));
            for (size_t i = 0; i < c.seeds.size(); ++i)
                b.u32At(blocks.common, CommonBlock::kSeeds + 4 * static_cast<u32>(i),
                        static_cast<u32>(c.seeds[i]));
        });
        owner.mEffectFlags = c.eventMode ? uEffect::kModeEventMode : 0;
        // Lives for one pass, so it is gone before the next build frees the list it is bound to.
        TestManager m;
        ASSERT_TRUE(m.init(&owner, 0, 0));
        // Primes both generators with the same value, so the expected seed does not depend on the
        // mode. It comes directly before chooseSeed so that nothing done during setup can use up
        // the number.
        effect.nextRandom(c.random);
        m.chooseSeed();
        EXPECT_EQ(m.seed(), c.seed);
        // Both counters begin at the chosen seed.
        EXPECT_EQ(m.mCounterA, c.seed);
        EXPECT_EQ(m.mCounterB, c.seed);
    }
}

// The draws come from the locked generator in event mode and from the shared one otherwise, and
// the other generator is not touched; one seed needs no pick, so a drawn one takes the first draw.
TEST_F(ManagerTest, TheSeedDrawsComeOnlyFromTheGeneratorOfTheOwnersMode) {
    // With {-1, -1} the first draw picks the index and the second becomes the seed. Both entries
    // are -1, so the result is the same whichever index comes up.
    const struct {
        std::vector<s32> seeds;
        bool eventMode;
        u32 draw; // which draw gives the seed
    } cases[] = {{{-1}, true, 1}, {{-1}, false, 1}, {{-1, -1}, true, 2}, {{-1, -1}, false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seeds.size() << " seeds, event mode " << c.eventMode);
        build([&](EflBuilder& b, const ElementBlocks& blocks) {
            b.u8At(blocks.common, CommonBlock::kSeedCount, static_cast<u32>(c.seeds.size()));
            for (size_t i = 0; i < c.seeds.size(); ++i)
                b.u32At(blocks.common, CommonBlock::kSeeds + 4 * static_cast<u32>(i),
                        static_cast<u32>(c.seeds[i]));
        });
        owner.mEffectFlags = c.eventMode ? uEffect::kModeEventMode : 0;
        // Different start values give the two generators different sequences, so a seed taken from
        // the wrong one would show.
        effect->mRandom = XorShiftRandom(11); // the locked generator
        gRandom = XorShiftRandom(22);         // the shared one
        // These are copies: drawing from `used` predicts the numbers without advancing the real
        // generators before chooseSeed runs.
        XorShiftRandom used = c.eventMode ? effect->mRandom : gRandom;
        const XorShiftRandom untouched = c.eventMode ? gRandom : effect->mRandom;
        const u32 first = used.next() & 0xFFFu;
        const u32 second = used.next() & 0xFFFu;
        // If the first two draws were equal, the seed could not tell which of them was used.
        ASSERT_NE(first, second);
        TestManager m;
        ASSERT_TRUE(m.init(&owner, 0, 0));
        m.chooseSeed();
        EXPECT_EQ(m.seed(), c.draw == 1 ? first : second);
        // A reference this time, so the comparison sees the generator's state after chooseSeed and
        // not an earlier copy.
        const XorShiftRandom& other = c.eventMode ? gRandom : effect->mRandom;
        EXPECT_EQ(other.w, untouched.w);
        EXPECT_EQ(other.x, untouched.x);
    }
}

// The seed is -1 and therefore drawn, so a restart has to keep the number drawn in the first run.
// Drawing again would give another sequence.
TEST_F(ManagerTest, ARestartedElementDrawsTheSameRandomsAsItsFirstRun) {
    build([](EflBuilder& b, const ElementBlocks& blocks) {
        b.u8At(blocks.common, CommonBlock::kSeedCount, 1)
            .u32At(blocks.common, CommonBlock::kSeeds, 0xFFFFFFFFu);
    });
    startManager();
    // Takes four numbers from each counter in turn, so comparing two lists covers both counters.
    const auto draws = [&] {
        std::vector<u32> out;
        for (int i = 0; i < 4; ++i) {
            out.push_back(EffectRandomTable::nextInteger(manager.mCounterA));
            out.push_back(EffectRandomTable::nextInteger(manager.mCounterB));
        }
        return out;
    };
    const std::vector<u32> first = draws();
    // Gives restart something to clear; without these values the checks on the state and the emit
    // state could pass although restart left both alone.
    manager.mState = ParticleState::kStopping;
    manager.mEmitState = 4;
    manager.restart();
    EXPECT_EQ(manager.mState, ParticleState::kInitial);
    EXPECT_EQ(manager.mEmitState, 0u);
    EXPECT_EQ(draws(), first);
    // Rewinds the counters by itself, without a restart: the same eight numbers come out a third
    // time.
    manager.resetRandom();
    EXPECT_EQ(draws(), first);
}

TEST_F(ManagerTest, StartTakesTheParticleBlocksFieldsAndTheCullingRecord) {
    build([](EflBuilder& b, const ElementBlocks& blocks) {
        // Bit 27 of the common flags asks for the squared fade, checked below through the kind
        // bits.
        b.u32At(blocks.common, CommonBlock::kFlags, 1u << 27);
        // The culling mode is read from bit 16 upwards, so this is mode 5.
        b.u32At(blocks.common, CommonBlock::kCullWord, 0x5u << 16);
        b.u16At(blocks.common, CommonBlock::kCullRecord, kCullRecordAt);
        b.f32At(blocks.common, kCullRecordAt + CullRecord::kBoxMin, -2.0f);
        // Eight bytes past the start of the box maximum is its third float, z.
        b.f32At(blocks.common, kCullRecordAt + CullRecord::kBoxMax + 8, 3.0f);
        b.f32At(blocks.common, kCullRecordAt + CullRecord::kRadius, 4.0f);
        b.f32At(blocks.common, kCullRecordAt + CullRecord::kDistanceSq, 2500.0f);
        // Code 2 is not stored as it stands: it is translated to primitive type 18.
        b.u8At(blocks.particle, ParticleBlock::kViewMask, 0x5)
            .u8At(blocks.particle, ParticleBlock::kPrimitiveCode, 2);
        b.u32At(blocks.particle, ParticleBlock::kDrawFlags, 0x141);
        b.u32At(blocks.particle, ParticleBlock::kLightValue, 0xABCD);
        // The low four bits, 6, become the draw mode, and bit 17 turns on kSortPull in the kind
        // bits.
        b.u32At(blocks.particle, ParticleBlock::kModeWord, (1u << 17) | 0x6);
        b.u8At(blocks.particle, ParticleBlock::kSeedByte, 0x77);
    });
    // Leftovers of an earlier run, set before the start sequence so that the check below proves
    // they are cleared.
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
    owner.mPackedParams |= uEffect::kListBounds;
    owner.mEffectFlags |= uEffect::kModeTextureOmit;
    // Started again without a new init. The manager still holds mode 5 and light value 0xABCD from
    // the first start, so the zeros below show that both are overwritten and not just skipped.
    manager.start();
    EXPECT_EQ(manager.cullMode(), 0u);
    EXPECT_EQ(manager.mLightValue, 0u);
}

// Any non-zero mode of the culling word takes the record; the squared fade comes from common flag
// bit 27 or from the effect system.
TEST_F(ManagerTest, TheCullingModeAndTheSquaredFadeOfEachSetting) {
    const struct {
        u32 cullMode;
        bool flag27;
        bool lifeRateCurve;
        bool squared;
    } cases[] = {
        {0, false, false, false}, {1, true, false, true}, {2, false, true, true}, {4, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.cullMode << " flag " << c.flag27 << " curve " << c.lifeRateCurve);
        build([&](EflBuilder& b, const ElementBlocks& blocks) {
            b.u32At(blocks.common, CommonBlock::kFlags, c.flag27 ? 1u << 27 : 0u);
            b.u32At(blocks.common, CommonBlock::kCullWord, c.cullMode << 16);
            b.u16At(blocks.common, CommonBlock::kCullRecord, kCullRecordAt);
            b.f32At(blocks.common, kCullRecordAt + CullRecord::kRadius, 4.0f);
        });
        effect->mLifeRateCurveFlag = c.lifeRateCurve;
        // Since the bit is already set, the cases that expect no squared fade pass only if the
        // start sequence clears it.
        manager.mKindBits |= ParticleKindBits::kSquaredFade; // what a previous start left
        // The same manager is bound anew in each pass. Until init has run, it still points into
        // the list that build has just freed.
        startManager();
        EXPECT_EQ(manager.cullMode(), c.cullMode);
        // Mode 0 does not take the record, so the radius then says nothing about this case's
        // block.
        if (c.cullMode != 0) {
            EXPECT_EQ(manager.mCullRadius, 4.0f);
        }
        EXPECT_EQ((manager.mKindBits & ParticleKindBits::kSquaredFade) != 0, c.squared);
    }
}

// Codes 1 to 3 have types of their own. Code 0 and those past the table, here 4 and 255, give 16.
TEST_F(ManagerTest, ThePrimitiveTypeOfEachCode) {
    const struct {
        u8 code;
        u32 type;
    } cases[] = {{0, 16}, {1, 22}, {2, 18}, {3, 14}, {4, 16}, {255, 16}};
    // The braces turn the u8 into an int, so a failure prints the code as a number and not as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(primitiveTypeForCode(c.code), c.type) << int{c.code};
}

// With no block to read, start has to write the empty values itself: no views, no draw flags,
// light value 0, and type 16, the same as code 0 gives. The squared fade does not need the block,
// so the effect system can still turn it on.
TEST_F(ManagerTest, WithoutAParticleBlockTheElementHasNoViewsAndIsNeverVisible) {
    build([](EflBuilder& b, const ElementBlocks& blocks) { b.u32At(blocks.common, CommonBlock::kFlags, 0); },
          false);
    effect->mLifeRateCurveFlag = true;
    manager.mLightValue = 0xABCD; // what a previous start left
    startManager();
    EXPECT_EQ(manager.mViewMask, 0u);
    EXPECT_EQ(manager.mPrimitiveType, 16u);
    EXPECT_EQ(manager.mDrawFlags, 0u);
    EXPECT_EQ(manager.mLightValue, 0u);
    EXPECT_NE(manager.mKindBits & ParticleKindBits::kSquaredFade, 0u) << "forced by the effect system";
}

// stop(false) leaves kHoldUntilStopped set, and only the call with true clears it. The owner's two
// fraction fields are set separately here, because beginFrame copies both.
TEST_F(ManagerTest, StopAtOnceEndsHoldingAndBeginFrameTakesTheOwnersFraction) {
    build(nullptr);
    startManager();
    manager.mKindBits |= ParticleKindBits::kHoldUntilStopped;
    manager.stop(false);
    EXPECT_NE(manager.mKindBits & ParticleKindBits::kHoldUntilStopped, 0u);
    manager.stop(true);
    EXPECT_EQ(manager.mKindBits & ParticleKindBits::kHoldUntilStopped, 0u);
    owner.mTimeInterpolationRate = 0.25f;
    owner.mFrameFraction = 64;
    manager.beginFrame();
    EXPECT_EQ(manager.mTimeFraction, 0.25f);
    EXPECT_EQ(manager.mTimeFraction8, 64u);
}

// ---- vibration and sound ----

// A vibration resource of one pad pattern held for a second, and with `shake` a camera shake of a
// second beside it.
std::unique_ptr<rVibration> padVibration(bool shake = false) {
    PadVibrationPattern pattern{};
    pattern.mLeftStart = pattern.mLeftEnd = 1.0f;
    pattern.mLeftTime = 1000;
    CameraVibrationPattern camera{};
    camera.mAmplitudeX = 1.0f;
    camera.mPeriod = 100;
    camera.mDuration = 1000;
    // Size of everything after the first 16 bytes: the 16-byte entry, the pad pattern and, if
    // asked for, the camera pattern.
    const u32 data = 16 + sizeof pattern + (shake ? sizeof camera : 0);
    std::vector<u8> file(16 + data);
    const u32 header[3] = {0x00424956, 0x20110824, data};
    const u16 rate[2] = {60, 1};
    // An entry word keeps a count in its low byte and an offset from bit 8 up. Offsets are
    // measured from the entry at file byte 16, so the pad pattern's 16 means file byte 32, and the
    // camera pattern follows right behind it. A zero word means there is none.
    const u32 cameraWord = shake ? 1u | static_cast<u32>((16 + sizeof pattern) << 8) : 0u;
    const u32 entry[4] = {1u | (16u << 8), cameraWord, 0, 0};
    std::memcpy(file.data(), header, sizeof header);
    std::memcpy(file.data() + 12, rate, sizeof rate);
    std::memcpy(file.data() + 16, entry, sizeof entry);
    std::memcpy(file.data() + 32, &pattern, sizeof pattern);
    if (shake)
        std::memcpy(file.data() + 32 + sizeof pattern, &camera, sizeof camera);
    auto resource = std::make_unique<rVibration>();
    DvMemoryStream stream(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    // ASSERT cannot be used in a function that returns a value, so a failed load is recorded and
    // the resource is still returned.
    EXPECT_TRUE(resource->load(&stream));
    return resource;
}

// Adds a vibration system and a resource for it to play. Call buildFeedback before startManager,
// since start reads the fields it writes.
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
        // With no resource of its own, the element falls back on the default given to the system
        // in the next line.
        list->getElementInfo(0)->mpVibration = nullptr;
        vibration->setVibration(resource.get());
        if (sound)
            list->getElementInfo(0)->mpSoundRequest = &soundStandIn;
    }
    // A slot counts only while it runs and has this id, so a finished request that still carries
    // the id is reported as stopped.
    bool requestRunning(s32 handle) const {
        for (u32 i = 0; i < sVibration::kRequestNum; ++i)
            if (vibration->getRequest(i).mRunning != 0 && vibration->getRequest(i).mId == handle)
                return true;
        return false;
    }

    std::unique_ptr<rVibration> resource;
    rVibration soundStandIn; // any resource stands for the element's sound request
    // Optional so that the fixture decides when the system begins and ends, instead of leaving it
    // to member order.
    std::optional<sVibration> vibration;
};

TEST_F(FeedbackTest, AVibrationNotBoundToTheElementRunsOnWhileTheSoundStops) {
    buildFeedback(false, true);
    startManager();
    manager.startVibration();
    const s32 handle = manager.mVibrationHandle;
    ASSERT_GE(handle, 0);
    // The mask picks out the feedback bits. Exactly these two may be set, so a vibration bound to
    // the element would fail the check.
    EXPECT_EQ(manager.mState & 0x70u, ParticleState::kVibrating | ParticleState::kSoundPlaying);
    ASSERT_EQ(owner.started.size(), 1u);
    EXPECT_EQ(owner.started[0], &manager);
    EXPECT_EQ(manager.mSoundParam0, 11u);
    EXPECT_EQ(manager.mSoundParam1, 12u);
    EXPECT_EQ(manager.getSoundResource(), &soundStandIn);

    // The manager lets the unbound vibration run and keeps its handle, yet clears its feedback
    // bits. With the sound bit gone, the second call below does not reach the owner again.
    manager.stopFeedback();
    EXPECT_TRUE(requestRunning(handle));
    EXPECT_EQ(manager.mVibrationHandle, handle);
    ASSERT_EQ(owner.stopped.size(), 1u);
    EXPECT_EQ(manager.mState & 0x70u, 0u);
    manager.stopFeedback();
    EXPECT_EQ(owner.stopped.size(), 1u) << "a stopped sound is not stopped again";
}

// Here stopFeedback ends the request itself and puts the handle back to -1, the value that means
// no request.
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
    // Switched off before the manager starts; the block still asks for a vibration, so this flag
    // alone prevents the request.
    effect->mVibrationEnable = false;
    startManager();
    manager.startVibration();
    EXPECT_EQ(manager.mVibrationHandle, -1);
    EXPECT_EQ(manager.mState & ParticleState::kVibrating, 0u);
}

// Kind 1 a plain request, kind 2 at the slot's position, kind 3 on the parent's joint that the slot
// follows (at the position without a parent), other kinds nothing. Parameter byte 0 gives the pads,
// byte 1 the viewports, and the element's own resource is the one played.
TEST_F(FeedbackTest, EachVibrationKindMakesItsRequest) {
    enum class Form { None, Plain, AtPosition, OnUnit };
    // Kind 3 needs a parent to follow: without one it falls back to the slot's position. With a
    // parent but no slot it still follows the unit, with joint -1.
    const struct {
        u32 kind;
        bool parent;
        bool slot;
        Form form;
    } cases[] = {{1, false, true, Form::Plain},      {1, true, true, Form::Plain},
                 {2, false, true, Form::AtPosition}, {2, true, true, Form::AtPosition},
                 {3, false, true, Form::AtPosition}, {3, true, true, Form::OnUnit},
                 {3, true, false, Form::OnUnit},     {4, false, true, Form::None}};
    const std::unique_ptr<rVibration> withShake = padVibration(true);
    uCoord parent;
    parent.setBeFlag(cUnit::kBeAlive);
    EffectJointSlot slot;
    slot.mPrimaryJointNo = 5;
    // The fourth row of the matrix holds the translation, so a request made at the slot's position
    // must report (1, 2, 3).
    slot.mPrimaryMatrix.m[3][0] = 1.0f;
    slot.mPrimaryMatrix.m[3][1] = 2.0f;
    slot.mPrimaryMatrix.m[3][2] = 3.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " parent " << c.parent << " slot " << c.slot);
        build([&](EflBuilder& b, const ElementBlocks& blocks) {
            b.u8At(blocks.common, CommonBlock::kVibrationKind, c.kind);
            // The low byte 0x03 must come back as the pad mask and the high byte 0x05 as the
            // viewport mask; different values reveal a swap.
            b.u8At(blocks.common, CommonBlock::kVibrationParamLow, 0x03)
                .u8At(blocks.common, CommonBlock::kVibrationParamHigh, 0x05);
        });
        list->getElementInfo(0)->mpVibration = withShake.get(); // no default in the system
        owner.mpParent = c.parent ? &parent : nullptr;
        TestManager m;
        ASSERT_TRUE(m.init(&owner, 0, 0));
        m.mpJointSlot = c.slot ? &slot : nullptr;
        m.start();
        m.startVibration();
        const s32 handle = m.mVibrationHandle;
        if (c.form == Form::None) {
            EXPECT_EQ(handle, -1);
        } else {
            ASSERT_GE(handle, 0);
            const sVibration::VibrationRequest* request = nullptr;
            for (u32 i = 0; i < sVibration::kRequestNum; ++i)
                if (vibration->getRequest(i).mRunning != 0 && vibration->getRequest(i).mId == handle)
                    request = &vibration->getRequest(i);
            // Stops the test before the pointer is used, in case the handle belongs to no running
            // slot.
            ASSERT_NE(request, nullptr);
            EXPECT_EQ(request->mpResource, withShake.get());
            EXPECT_EQ(request->mPadMask, 0x03u);
            EXPECT_EQ(request->mViewportMask, 0x05u);
            const u8 source = c.form == Form::Plain        ? sVibration::kSourceNone
                              : c.form == Form::AtPosition ? sVibration::kSourcePosition
                                                           : sVibration::kSourceUnit;
            EXPECT_EQ(request->sourceMode(), source);
            if (c.form == Form::AtPosition) {
                EXPECT_EQ(request->mSourcePos.x, 1.0f);
                EXPECT_EQ(request->mSourcePos.y, 2.0f);
                EXPECT_EQ(request->mSourcePos.z, 3.0f);
            }
            if (c.form == Form::OnUnit) {
                EXPECT_EQ(request->mpSourceUnit, &parent);
                EXPECT_EQ(request->mSourceJoint, c.slot ? 5 : -1);
            }
            // The request refers to the local resource and perhaps to the local parent, so it is
            // ended here and does not run on into the next case.
            vibration->stop(handle);
        }
        // Detaches the manager, the owner and the list from objects local to this test. The
        // manager's destructor runs at the end of this pass, and the next build destroys the list.
        m.mpJointSlot = nullptr;
        owner.mpParent = nullptr;
        list->getElementInfo(0)->mpVibration = nullptr; // the fixture owns the resource
    }
}

// The inner block ends the manager's life while the owner and the vibration system still exist to
// be checked. The handle is copied out first, because it cannot be read from the manager
// afterwards.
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
