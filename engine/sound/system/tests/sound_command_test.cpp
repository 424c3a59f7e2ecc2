/*
 * Checks the sound system's command rings and how parameter commands change a voice. A request
 * claims a record and fills it in, move() publishes what is queued, the consumer takes records
 * from the front with pop(), and clearCommands() drops what is left. The fixture joins the update
 * thread, so only the test itself consumes records. The later tests need no sound system: they
 * call static sSound functions on voices and requests of their own.
 */
#include "engine/app/shell/main_services.h"
#include "engine/app/tests/resource_test_support.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/system/sound_command.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tests/sound_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace {

class SoundCommandTest : public testing::Test {
protected:
    // The update thread would take published commands off the rings the tests look at.
    SoundCommandTest() { mpSound->getUpdateThread().join(); }

    // Declared before the sound system, so the engine exists when that is made and is destroyed
    // after it. Both are ready before the constructor body joins the thread.
    ScopedSoundEngine mEngine{SoundEngineKind::None};
    std::unique_ptr<sSound> mpSound = std::make_unique<sSound>(0, 0);

    u32 seQueued() const { return mpSound->mSeCommand.queuedCount(); }
    u32 sePublished() const { return mpSound->mSeCommand.publishedCount(); }
    // Owner 5 and a null request each time; only the index differs, and the tests use it to
    // recognise a command by its place in the ring.
    void requestAt(s32 index) {
        const u32 param[5] = {std::bit_cast<u32>(1.0f), 0, 0, 0, 0};
        mpSound->requestSe(nullptr, index, 5, param, nullptr, 0);
    }
};

// A unit with one joint at a matrix of the test's choosing.
class CommandJointUnit : public uCoord {
public:
    CommandJointUnit() { setBeFlag(kBeAlive); }
    Matrix44* getJointMatrix(s32 joint) override { return joint == 7 ? &mJoint : nullptr; }
    Matrix44 mJoint;
};

// The rejected 128th request must change neither the count nor the newest record: a full ring
// drops the new command and keeps the old ones.
TEST_F(SoundCommandTest, TheRingHoldsAHundredAndTwentySevenCommands) {
    for (s32 i = 0; i < 127; ++i)
        requestAt(i);
    EXPECT_EQ(seQueued(), 127u);
    requestAt(1000); // the 128th: lost
    EXPECT_EQ(seQueued(), 127u);
    EXPECT_EQ(mpSound->mSeCommand.at(126).mIndex, 126);

    // Published commands wait for the update thread; once one has run, room comes back.
    mpSound->move();
    EXPECT_EQ(sePublished(), 127u);
    ASSERT_NE(mpSound->mSeCommand.front(), nullptr);
    EXPECT_EQ(mpSound->mSeCommand.front()->mIndex, 0);
    mpSound->mSeCommand.pop();
    requestAt(2000);
    // 127 - 1 + 1: the place freed by pop() is usable at once, without another move().
    EXPECT_EQ(seQueued(), 127u);
    EXPECT_EQ(sePublished(), 126u); // the new one waits for the next move
    // at() counts from the current front. Command 0 is gone, so 1 to 126 take places 0 to 125 and
    // the new one is at 126.
    EXPECT_EQ(mpSound->mSeCommand.at(126).mIndex, 2000);
}

TEST_F(SoundCommandTest, RequestsFillTheirRecords) {
    const u32 param[5] = {std::bit_cast<u32>(1.5f), std::bit_cast<u32>(-2.0f), std::bit_cast<u32>(3.0f), 9,
                          10};
    // The unary plus turns the lambda into a plain function pointer, which can be compared with
    // the stored callback below.
    auto callback = +[](SoundVoice**, u32) {};
    mpSound->requestSe(nullptr, 4, 8, param, callback, 77);
    mpSound->stopRequest(nullptr, -1, -1, true);
    mpSound->releaseRequest(nullptr, 3, 2, false);
    ASSERT_EQ(seQueued(), 3u);

    const SoundCommand& play = mpSound->mSeCommand.at(0);
    EXPECT_EQ(play.mKind, SoundCommand::kPlay);
    EXPECT_EQ(play.mMode, SoundCommand::kPlayAtPosition);
    EXPECT_EQ(play.mIndex, 4);
    EXPECT_EQ(play.mOwner, 8);
    EXPECT_EQ(play.mParam.f(0), 1.5f);
    EXPECT_EQ(play.mParam.f(1), -2.0f);
    EXPECT_EQ(play.mParam.f(2), 3.0f);
    EXPECT_EQ(play.mParam.u(3), 9u);
    EXPECT_EQ(play.mParam.u(4), 10u);
    EXPECT_EQ(play.mVoiceCallback, callback);
    EXPECT_EQ(play.mCallbackData, 77u);
    EXPECT_FALSE(play.mFollowLinks);

    struct Case {
        u32 at;
        u32 mode;
        s32 index, owner;
        bool followLinks;
    };
    // Stops carry no parameters and no callback, so those fields must read as zero and null, not
    // be left unset.
    for (const Case& c :
         {Case{1, SoundCommand::kStopNow, -1, -1, true}, Case{2, SoundCommand::kStopRelease, 3, 2, false}}) {
        const SoundCommand& stop = mpSound->mSeCommand.at(c.at);
        EXPECT_EQ(stop.mKind, SoundCommand::kStop) << c.at;
        EXPECT_EQ(stop.mMode, c.mode) << c.at;
        EXPECT_EQ(stop.mIndex, c.index) << c.at;
        EXPECT_EQ(stop.mOwner, c.owner) << c.at;
        EXPECT_EQ(stop.mFollowLinks, c.followLinks) << c.at;
        EXPECT_EQ(stop.mVoiceCallback, nullptr) << c.at;
        for (u32 w = 0; w < 5; ++w)
            EXPECT_EQ(stop.mParam.mWord[w], 0u) << c.at;
    }
}

// A joint play keeps the position in words 0 to 2, the unit in word 3 and the joint number in word
// 4. The position comes from row 3 of the joint's matrix. With no unit the first four words are
// zero, but the joint number is still stored.
TEST_F(SoundCommandTest, AJointPlayCarriesTheWholeUnitPointer) {
    mpSound->requestSeAtJoint(nullptr, 1, 2, nullptr, 12, nullptr, 0);
    CommandJointUnit unit;
    unit.mJoint.m[3][0] = 10.0f;
    unit.mJoint.m[3][1] = 20.0f;
    unit.mJoint.m[3][2] = -30.0f;
    mpSound->requestSeAtJoint(nullptr, 1, 2, &unit, 7, nullptr, 0);
    ASSERT_EQ(seQueued(), 2u);

    const SoundCommand& none = mpSound->mSeCommand.at(0);
    EXPECT_EQ(none.mKind, SoundCommand::kPlay);
    EXPECT_EQ(none.mMode, SoundCommand::kPlayAtJoint);
    for (u32 w = 0; w < 4; ++w)
        EXPECT_EQ(none.mParam.mWord[w], 0u) << w;
    EXPECT_EQ(none.mParam.i(4), 12);

    const SoundCommand& joint = mpSound->mSeCommand.at(1);
    EXPECT_EQ(joint.mParam.f(0), 10.0f);
    EXPECT_EQ(joint.mParam.f(1), 20.0f);
    EXPECT_EQ(joint.mParam.f(2), -30.0f);
    // The stored address is that of the cUnit base, so the unit is cast before comparing. The
    // joint number in the next word must survive beside it: a pointer spilling out of word 3 would
    // overwrite the 7.
    EXPECT_EQ(joint.mParam.pointer(SoundCommand::kUnitWord), static_cast<cUnit*>(&unit));
    EXPECT_EQ(joint.mParam.i(4), 7);
}

// A command keeps a bare pointer to its unit, so the pointer must be cleared once the unit is on
// its way out. forgetDeadUnits() looks only at published commands; a queued one keeps its pointer
// until a move() publishes it. Both kBeKill and kBeDying count as dead.
TEST_F(SoundCommandTest, PublishedJointPlaysForgetUnitsThatDied) {
    CommandJointUnit alive, dying, later;
    mpSound->requestSeAtJoint(nullptr, 0, 0, &alive, 7, nullptr, 0);
    mpSound->requestSeAtJoint(nullptr, 1, 0, &dying, 7, nullptr, 0);
    mpSound->move();
    mpSound->requestSeAtJoint(nullptr, 2, 0, &later, 7, nullptr, 0); // queued, not published
    dying.setBeFlag(cUnit::kBeKill);
    later.setBeFlag(cUnit::kBeDying);
    mpSound->forgetDeadUnits();
    EXPECT_EQ(mpSound->mSeCommand.at(0).mParam.pointer(3), static_cast<cUnit*>(&alive));
    EXPECT_EQ(mpSound->mSeCommand.at(1).mParam.pointer(3), nullptr);
    EXPECT_EQ(mpSound->mSeCommand.at(1).mParam.f(0), 0.0f); // the captured position stays
    EXPECT_EQ(mpSound->mSeCommand.at(2).mParam.pointer(3), static_cast<cUnit*>(&later));

    // The next move publishes it and forgets it in the same frame.
    mpSound->move();
    EXPECT_EQ(mpSound->mSeCommand.at(2).mParam.pointer(3), nullptr);
    // The first command still points to a unit on this test's stack, which is destroyed before the
    // fixture's sound system; clearing removes the pointer in time.
    mpSound->clearCommands();
}

// A pause drops commands at every stage: those published before it, those still queued, and those
// added while it lasts, which the second pass of the loop checks.
TEST_F(SoundCommandTest, WhilePausedEveryFrameDropsBothRings) {
    PausableMain main;
    ScopedMainServices installed(main);
    // An ASSERT returns only from the function it stands in, so after a failed claim() this lambda
    // ends but the test goes on.
    auto queueStream = [this] {
        SoundStreamCommand* command = mpSound->mStreamCommand.claim();
        ASSERT_NE(command, nullptr);
        command->mKind = SoundCommand::kFade;
    };
    requestAt(0);
    queueStream();
    mpSound->move(); // published, not yet run
    requestAt(1);
    queueStream();
    EXPECT_EQ(seQueued(), 2u);
    EXPECT_EQ(mpSound->mStreamCommand.queuedCount(), 2u);

    main.paused = true;
    for (int frame = 0; frame < 2; ++frame) {
        mpSound->move();
        EXPECT_EQ(seQueued(), 0u) << frame;
        EXPECT_EQ(sePublished(), 0u) << frame;
        EXPECT_EQ(mpSound->mStreamCommand.queuedCount(), 0u) << frame;
        requestAt(2);
        queueStream();
    }
    main.paused = false;
    // The commands queued at the end of the second pass are still there, as no paused move()
    // followed them. This one publishes them, which gives one in each ring.
    mpSound->move();
    EXPECT_EQ(sePublished(), 1u);
    EXPECT_EQ(mpSound->mStreamCommand.publishedCount(), 1u);
}

// After 100 commands are popped, the next 60 would reach position 160 and must wrap to the start.
// Clearing has to follow that wrap and leave room for the full 127 again.
TEST_F(SoundCommandTest, ClearingWrapsAroundTheRing) {
    for (s32 i = 0; i < 100; ++i)
        requestAt(i);
    mpSound->move();
    for (int i = 0; i < 100; ++i)
        mpSound->mSeCommand.pop();
    for (s32 i = 0; i < 60; ++i) // past the end of the records
        requestAt(i);
    EXPECT_EQ(seQueued(), 60u);
    mpSound->clearCommands();
    EXPECT_EQ(seQueued(), 0u);
    EXPECT_EQ(mpSound->mSeCommand.front(), nullptr);
    for (s32 i = 0; i < 127; ++i)
        requestAt(i);
    EXPECT_EQ(seQueued(), 127u);
}

// Commands hold a reference on their request until they are cleared.
class SoundCommandReferenceTest : public ResourceFolderTest {
protected:
    ScopedSoundEngine mEngine{SoundEngineKind::None};
};

// The count starts at 1 for the test's own reference and each command adds one: 1 + 2 = 3. Two
// fields name the request, but a command counts only once.
TEST_F(SoundCommandReferenceTest, ACommandHoldsItsRequestUntilCleared) {
    auto sound = std::make_unique<sSound>(0, 0);
    sound->getUpdateThread().join(); // the test runs the commands itself
    auto* request = new rSoundRequest;
    sound->stopRequest(request, 0, 0, false);
    sound->requestSe(request, 1, 0, nullptr, nullptr, 0);
    EXPECT_EQ(request->mRefCount, 3);
    EXPECT_EQ(sound->mSeCommand.at(0).mpRequest, request);
    EXPECT_EQ(sound->mSeCommand.at(0).mRequestRef, request);
    sound->move();
    sound->mSeCommand.pop(); // run
    EXPECT_EQ(request->mRefCount, 2);
    sound->clearCommands();
    EXPECT_EQ(request->mRefCount, 1);
    sound->requestSe(request, 1, 0, nullptr, nullptr, 0);
    // The command just added raised the count to 2 and was never published, so destruction must
    // release queued commands as well.
    sound.reset(); // destruction clears the rings
    EXPECT_EQ(request->mRefCount, 1);
    cResource::release(request);
}

// The looping answer of a request, through an installed source lookup.
class ScopedRequestLookup {
public:
    // The old lookup is read in the initialiser list, before the body replaces it; the destructor
    // puts it back even if the test returns early.
    explicit ScopedRequestLookup(SoundRequestSourceLookup lookup) : mOld(getSoundRequestSourceLookup()) {
        setSoundRequestSourceLookup(lookup);
    }
    ~ScopedRequestLookup() { setSoundRequestSourceLookup(mOld); }

private:
    SoundRequestSourceLookup mOld;
};

// The lookup lambda captures nothing, so it reaches the test's source through this global.
rSoundSourcePC* gLoopTestSource = nullptr;

// A loop needs an end beyond its start: 4800 to 4800 is empty and does not count, while 0 to 19200
// does.
TEST(SoundLoopRequest, LoopsWhenTheFirstSourceHasALoop) {
    rSoundSourcePC source;
    rSoundRequest request;
    EXPECT_FALSE(sSound::isLoopRequest(&request, 0)); // nothing to look up with
    ScopedRequestLookup lookup(
        [](rSoundRequest*, s32 index) -> rSoundSource* { return index == 3 ? gLoopTestSource : nullptr; });
    gLoopTestSource = &source;
    struct Case {
        s32 loopStart, loopEnd;
        bool loops;
    };
    for (const Case& c :
         {Case{0, 0, false}, Case{4800, 4800, false}, Case{0, 19200, true}, Case{4800, 19200, true}}) {
        source.mLoopStart = c.loopStart;
        source.mLoopEnd = c.loopEnd;
        EXPECT_EQ(sSound::isLoopRequest(&request, 3), c.loops) << c.loopStart << " " << c.loopEnd;
    }
    EXPECT_FALSE(sSound::isLoopRequest(nullptr, 3));
    EXPECT_FALSE(sSound::isLoopRequest(&request, 4)); // no such record
    gLoopTestSource = nullptr;
}

SoundParamBlock paramWords(u32 w0, u32 w1 = 0) {
    SoundParamBlock block;
    block.setU(0, w0);
    block.setU(1, w1);
    return block;
}

// The range checks run whatever the number selects, so one that selects nothing still clamps:
// priority 200 becomes 127 and Doppler 50 becomes 40. A listener mask of 16 becomes 0, not the
// nearest valid value.
TEST(SoundApplyParameter, AnUnknownNumberStillBringsTheValuesIntoRange) {
    SoundSeVoice voice;
    voice.mFlags = 0;
    voice.mPriority = 200;
    voice.mListenerMask = 16;
    voice.mDoppler = 50.0f;
    voice.mSendVolume = 3.0f;
    voice.mVolume = 3.0f; // the direct gain is the mix's to clamp
    sSound::applyParameter(voice, 50, SoundParamBlock{});
    EXPECT_EQ(voice.mPriority, 127u);
    EXPECT_EQ(voice.mListenerMask, 0u);
    EXPECT_EQ(voice.mDoppler, 40.0f);
    EXPECT_FLOAT_EQ(voice.mSendVolume, 1.9953f);
    EXPECT_EQ(voice.mVolume, 3.0f);
    EXPECT_EQ(voice.mFlags & SoundVoice::kFlagChanged, SoundVoice::kFlagChanged);
}

// Not every value goes to its nearest limit. Dry category 4 and wet category -7 become -1, and
// reverb 5 becomes 0 while the bits above the low three are kept: 0x105 gives 0x100. Priority is
// unsigned, so -1 reads as a huge number and ends at 127.
TEST(SoundApplyParameter, RangeChecks) {
    struct Case {
        const char* what;
        void (*set)(SoundVoice&);
        bool (*holds)(const SoundVoice&);
    };
    const Case cases[] = {
        {"negative send", [](SoundVoice& v) { v.mSendVolume = -0.25f; },
         [](const SoundVoice& v) { return v.mSendVolume == 0.0f; }},
        {"LFE above", [](SoundVoice& v) { v.mLfeVolume = 2.5f; },
         [](const SoundVoice& v) { return v.mLfeVolume == 1.9953f; }},
        {"LFE below -1", [](SoundVoice& v) { v.mLfeVolume = -3.0f; },
         [](const SoundVoice& v) { return v.mLfeVolume == 0.0f; }},
        {"LFE between -1 and 0", [](SoundVoice& v) { v.mLfeVolume = -0.5f; },
         [](const SoundVoice& v) { return v.mLfeVolume == 0.0f; }},
        {"LFE in range", [](SoundVoice& v) { v.mLfeVolume = 0.5f; },
         [](const SoundVoice& v) { return v.mLfeVolume == 0.5f; }},
        {"mask 15", [](SoundVoice& v) { v.mListenerMask = 15; },
         [](const SoundVoice& v) { return v.mListenerMask == 15u; }},
        {"dry 4", [](SoundVoice& v) { v.mDryCategory = 4; },
         [](const SoundVoice& v) { return v.mDryCategory == -1; }},
        {"dry 3", [](SoundVoice& v) { v.mDryCategory = 3; },
         [](const SoundVoice& v) { return v.mDryCategory == 3; }},
        {"wet -7", [](SoundVoice& v) { v.mWetCategory = -7; },
         [](const SoundVoice& v) { return v.mWetCategory == -1; }},
        {"reverb 5", [](SoundVoice& v) { v.mReverbNumber = 0x105; },
         [](const SoundVoice& v) { return v.mReverbNumber == 0x100u; }},
        {"reverb 3", [](SoundVoice& v) { v.mReverbNumber = 3; },
         [](const SoundVoice& v) { return v.mReverbNumber == 3u; }},
        {"Doppler below", [](SoundVoice& v) { v.mDoppler = -1.0f; },
         [](const SoundVoice& v) { return v.mDoppler == 0.0f; }},
        {"priority 127", [](SoundVoice& v) { v.mPriority = 127; },
         [](const SoundVoice& v) { return v.mPriority == 127u; }},
        {"priority -1", [](SoundVoice& v) { v.mPriority = 0xFFFFFFFFu; },
         [](const SoundVoice& v) { return v.mPriority == 127u; }},
        {"user flag 7", [](SoundVoice& v) { v.mUserFlag = 7; },
         [](const SoundVoice& v) { return v.mUserFlag == 1u; }},
    };
    for (const Case& c : cases) {
        SoundSeVoice voice;
        c.set(voice);
        sSound::applyParameter(voice, 43, SoundParamBlock{});
        EXPECT_TRUE(c.holds(voice)) << c.what;
    }
}

// The starting values show which numbers replace and which adjust. Number 1 replaces the volume, 8
// adds to the angle (100 - 5 = 95) and 10 adds to the pitch (300 - 1200 = -900). Number 11 gives
// one bit of the mask: 35 is 32 + 3 and yields 1 << 3 = 8, while 4 would yield 16, outside the
// mask, and ends as 0.
TEST(SoundApplyParameter, ParametersSetTheirFields) {
    struct Case {
        u32 number;
        SoundParamBlock param;
        bool (*holds)(const SoundSeVoice&);
    };
    const Case cases[] = {
        {1, paramWords(std::bit_cast<u32>(0.5f)), [](const SoundSeVoice& v) { return v.mVolume == 0.5f; }},
        {5, paramWords(std::bit_cast<u32>(3.0f)),
         [](const SoundSeVoice& v) { return v.mSendVolume == 1.9953f; }},
        {8, paramWords(static_cast<u32>(-5)), [](const SoundSeVoice& v) { return v.mAngle == 95; }},
        {10, paramWords(static_cast<u32>(-1200)), [](const SoundSeVoice& v) { return v.mPitch == -900; }},
        {11, paramWords(35), [](const SoundSeVoice& v) { return v.mListenerMask == 8u; }},
        {11, paramWords(4), [](const SoundSeVoice& v) { return v.mListenerMask == 0u; }},
        {13, paramWords(1, std::bit_cast<u32>(2.5f)),
         [](const SoundSeVoice& v) { return v.mFilterParam[1] == 2.5f; }},
        {13, paramWords(2, std::bit_cast<u32>(2.5f)),
         [](const SoundSeVoice& v) { return v.mFilterParam[0] == 0.0f && v.mFilterParam[1] == 0.0f; }},
        {14, paramWords(3000), [](const SoundSeVoice& v) { return v.mStartDelay == 3000u; }},
        {24, paramWords(std::bit_cast<u32>(-1.0f)),
         [](const SoundSeVoice& v) { return v.mEntryFilterScale == 0.5f; }},
        {29, paramWords(6), [](const SoundSeVoice& v) { return (v.mReverbNumber & 7u) == 0u; }},
        {29, paramWords(0xB), [](const SoundSeVoice& v) { return (v.mReverbNumber & 7u) == 3u; }},
        {32, paramWords(std::bit_cast<u32>(0.5f)),
         [](const SoundSeVoice& v) {
             // Number 32 scales all three gains by its factor: 100 to 50, 1 to 0.5 and 0.5 to
             // 0.25.
             return v.mVolume == 50.0f && v.mSendVolume == 0.5f && v.mLfeVolume == 0.25f;
         }},
        {34, paramWords(1), [](const SoundSeVoice& v) { return v.mNativeFlags == 0x8u; }},
        {39, paramWords(2), [](const SoundSeVoice& v) { return v.mWetCategory == 2; }},
        {41, paramWords(5, std::bit_cast<u32>(0.25f)),
         [](const SoundSeVoice& v) { return v.mChannelGain[5] == 0.25f; }},
        {41, paramWords(6, std::bit_cast<u32>(0.25f)),
         [](const SoundSeVoice& v) { return v.mChannelGain[0] == 1.0f && v.mChannelGain[5] == 1.0f; }},
    };
    for (const Case& c : cases) {
        SoundSeVoice voice;
        voice.mAngle = 100;
        voice.mPitch = 300;
        voice.mVolume = 100.0f;
        voice.mSendVolume = 1.0f;
        voice.mLfeVolume = 0.5f;
        sSound::applyParameter(voice, c.number, c.param);
        EXPECT_TRUE(c.holds(voice)) << c.number << " " << c.param.u(0);
    }

    SoundSeVoice voice;
    CommandJointUnit unit;
    SoundParamBlock block;
    block.setPointer(0, static_cast<cUnit*>(&unit));
    sSound::applyParameter(voice, 20, block);
    EXPECT_EQ(voice.mpUnit, static_cast<cUnit*>(&unit));
}

// Number 14 needs an idle voice with no control pending and the started flag clear. Number 39 has
// a weaker guard: it still applies to an idle voice that carries the started flag.
TEST(SoundApplyParameter, GuardedParametersWaitForAnIdleUnstartedVoice) {
    struct Case {
        u32 number;
        u32 state;
        u32 flags;
        u32 control;
        bool applies;
    };
    const Case cases[] = {
        {14, SoundVoice::kIdle, 0, SoundVoice::kControlNone, true},
        {14, SoundVoice::kIdle, 0, SoundVoice::kControlPrepare, false},
        {14, SoundVoice::kPlaying, 0, SoundVoice::kControlNone, false},
        {14, SoundVoice::kIdle, SoundVoice::kFlagStarted, SoundVoice::kControlNone, false},
        {30, SoundVoice::kIdle, 0, SoundVoice::kControlNone, true},
        {30, SoundVoice::kPaused, 0, SoundVoice::kControlNone, false},
        {39, SoundVoice::kIdle, SoundVoice::kFlagStarted, SoundVoice::kControlNone, true},
        {39, SoundVoice::kPlaying, 0, SoundVoice::kControlNone, false},
    };
    for (const Case& c : cases) {
        SoundSeVoice voice;
        voice.mState = c.state;
        voice.mFlags = c.flags;
        voice.mControl = c.control;
        sSound::applyParameter(voice, c.number, paramWords(2));
        const bool applied = c.number == 14   ? voice.mStartDelay == 2
                             : c.number == 30 ? voice.mDryCategory == 2
                                              : voice.mWetCategory == 2;
        EXPECT_EQ(applied, c.applies) << c.number << " state " << c.state << " flags " << c.flags;
        // Put back to idle so that the voice does not leave scope marked as playing or paused.
        voice.mState = SoundVoice::kIdle;
    }
}

// On an idle stream voice 21 writes both start positions. 22 takes the marker from word 0 and the
// mode from word 1, where 0x10002 arrives as 2 because only the lower part is kept.
TEST(SoundApplyParameter, StreamParametersOnlyOnIdleStreamVoices) {
    SoundStreamVoice stream;
    sSound::applyParameter(stream, 21, paramWords(4800));
    sSound::applyParameter(stream, 22, paramWords(3, 0x10002));
    sSound::applyParameter(stream, 42, paramWords(static_cast<u32>(-700)));
    EXPECT_EQ(stream.mStartPosition, 4800u);
    EXPECT_EQ(stream.mNativeStart, 4800u);
    EXPECT_EQ(stream.mStartMarker, 3);
    EXPECT_EQ(stream.mMarkerMode, 2u);
    EXPECT_EQ(stream.mStreamParam, -700);

    // While the stream plays, 21, 22 and 42 must leave the earlier values alone, so different ones
    // are sent.
    stream.mState = SoundVoice::kPlaying;
    sSound::applyParameter(stream, 21, paramWords(1));
    sSound::applyParameter(stream, 22, paramWords(1, 1));
    sSound::applyParameter(stream, 42, paramWords(1));
    sSound::applyParameter(stream, 24, paramWords(std::bit_cast<u32>(1.0f)));
    EXPECT_EQ(stream.mStartPosition, 4800u);
    EXPECT_EQ(stream.mStartMarker, 3);
    EXPECT_EQ(stream.mStreamParam, -700);
    EXPECT_EQ(stream.mFilterScale, 1.0f);
    stream.mState = SoundVoice::kIdle;
}

} // namespace
