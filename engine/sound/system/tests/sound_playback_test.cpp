/*
 * Plays sounds through the command path by hand and checks the voices that result. A test builds a
 * bank and a request table, pushes commands, then publishes and processes them as one batch on its
 * own thread. With the sound system's threads stopped, a test moves the sound time itself, so
 * delays, retrigger intervals and envelopes can be checked at exact moments. Other tests skip the
 * commands and set up voices directly, to check allocation, matching, note pitch and envelopes.
 */
#include "engine/sound/native/native_system.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_bank.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tables/sound_stream_request.h"
#include "engine/sound/tests/sound_test_support.h"
#include "port/sys/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Info = rSoundRequest::RequestInfo;

// A sound system whose threads are stopped: the test is the update thread, and it moves the
// sound clock itself.
class SoundPlaybackTest : public testing::Test {
protected:
    // The hooks go in before the sound system is made, so it reads the test's timer from the
    // start. The sound time is set to 1000 because a voice still waiting has a start time of 0,
    // and a started one must differ from that.
    SoundPlaybackTest() {
        mHooks.milliseconds = [](void* user) { return *static_cast<u32*>(user); };
        mHooks.user = &mTimer;
        port::installClockHooks(&mHooks);
        mpSound = std::make_unique<sSound>(0, 0);
        mpSound->getUpdateThread().join();
        mpSound->getLoadThread().join();
        mpSound->mSoundTime = 1000;
    }
    // The sound system goes first, because its voices and commands may still hold references to
    // the tables, and unique_ptr deletes those whatever their count. Reverse declaration order
    // would destroy the tables before it. The clock hooks point into this object and are removed
    // last.
    ~SoundPlaybackTest() override {
        mpSound.reset();
        mRequest.reset();
        mBank.reset();
        port::installClockHooks(nullptr);
    }

    // A record that plays on its own: bank key 1 selects the group made by makeTables(), and -1
    // stands for none in the link, groups, curves, categories and speaker set. Tests change just
    // the fields they are about.
    static Info record(u16 number, s16 next = -1) {
        Info r{};
        r.number = number;
        r.action = 1;
        r.next = next;
        r.angle = -1;
        r.bank = 0;
        r.bankKey = 1;
        r.key = 60;
        r.variation = 255;
        r.priority = 10;
        r.group[0] = r.group[1] = r.group[2] = -1;
        r.volumeCurve = r.sendCurve = r.directionalCurve = r.lfeCurve = -1;
        r.dryCategory = r.wetCategory = -1;
        r.speakerSet = -1;
        r.centerMix = 100;
        return r;
    }
    // A note entry of group 1: no source needed, full level over every key.
    static rSoundBank::EntryBody noteEntry() {
        rSoundBank::EntryBody e{};
        e.keyMode = 1;
        e.level = 127;
        e.keyLow = 0;
        e.keyHigh = 127;
        e.keyLevelLow = e.keyLevelHigh = 127;
        e.rootKey = 60;
        e.variationHigh = 255;
        return e;
    }
    // Builds both tables anew, which deletes the former pair. A failed assert returns from this
    // function only, so the test goes on after it.
    void makeTables(const std::vector<Info>& records,
                    std::vector<rSoundBank::EntryBody> entries = {noteEntry()}) {
        mBank = std::make_unique<rSoundBank>();
        // The group word has the key in its low bits and the entry count from bit 17: two entries
        // under key 1 give 1 | (2 << 17) = 0x40001.
        const rSoundBank::FileGroup groups[] = {{1u | (static_cast<u32>(entries.size()) << 17), 0, 0}};
        ASSERT_TRUE(
            mBank->build(groups, 1, entries.data(), nullptr, static_cast<u32>(entries.size()), nullptr, 0));
        mRequest = std::make_unique<rSoundRequest>();
        const char* names[] = {"bank"};
        ASSERT_TRUE(mRequest->build(records.data(), static_cast<u32>(records.size()), names, 1, nullptr, 0,
                                    nullptr, 0, nullptr, 0, nullptr, 0));
        for (u32 i = 0; i < records.size(); ++i)
            ASSERT_TRUE(mRequest->attachBank(i, mBank.get()));
    }
    // Takes kind and mode early and the owner last, unlike pushCommand(). The request is the
    // fixture's table and there is no callback.
    void push(s32 index, u32 kind, u32 mode = 0, SoundParamBlock param = {}, bool follow = false,
              s32 owner = 0) {
        mpSound->pushCommand(mRequest.get(), index, owner, param, follow, kind, mode, nullptr, 0);
    }
    // Commands pushed since the last call form one batch. Publishing must come first, since
    // unpublished commands are not processed.
    void runBatch() {
        mpSound->mSeCommand.publish();
        mpSound->processCommands();
    }
    // Lists voices in slot order, not by age, so live[0] is the lowest live slot. Voices marked to
    // stop are left out.
    std::vector<SoundSeVoice*> liveVoices() {
        std::vector<SoundSeVoice*> live;
        for (SoundSeVoice& voice : mpSound->mSeVoice)
            if (sSound::isLiveVoice(voice))
                live.push_back(&voice);
        return live;
    }
    static SoundParamBlock words(u32 w0) {
        SoundParamBlock p;
        p.setU(0, w0);
        return p;
    }

    u32 mTimer = 100000;
    port::ClockHooks mHooks;
    ScopedSoundEngine mEngine{SoundEngineKind::None};
    std::unique_ptr<sSound> mpSound;
    std::unique_ptr<rSoundBank> mBank;
    std::unique_ptr<rSoundRequest> mRequest;
};

// Record 6 names itself as its next, which ends the walk. Record 7 is in the table but no link
// leads to it, so it stays silent.
TEST_F(SoundPlaybackTest, APlayWalksItsChainUntilARecordNamesItself) {
    Info r5 = record(5, 6), r6 = record(6, 6);
    r5.group[0] = 5;
    r6.group[0] = 6;
    makeTables({r5, r6, record(7)});
    push(5, SoundCommand::kPlay);
    runBatch();
    auto live = liveVoices();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0]->mRequestIndex, 5);
    EXPECT_EQ(live[1]->mRequestIndex, 6);
    EXPECT_EQ(live[0]->mControl, SoundVoice::kControlStart);
    EXPECT_EQ(mpSound->mSeCommand.publishedCount(), 0u); // the batch is freed
}

// Each record links to the next, so a walk from 0 covers numbers 0 to 127. Records with bank key
// 99 find no group and make no voice; only 127 and 128 could sound, and 128 is beyond the cut.
TEST_F(SoundPlaybackTest, AChainIsCutAfterAHundredAndTwentyEightNumbers) {
    std::vector<Info> records;
    for (u16 i = 0; i < 200; ++i) {
        Info r = record(i, static_cast<s16>(i + 1));
        r.bankKey = i == 127 || i == 128 ? 1 : 99; // only numbers 128 and 129 of the walk sound
        records.push_back(r);
    }
    makeTables(records);
    push(0, SoundCommand::kPlay);
    runBatch();
    auto live = liveVoices();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->mRequestIndex, 127);

    // A stop with links reaches the same 128 numbers.
    for (u32 i = 0; i < 128; ++i) {
        SoundSeVoice& voice = mpSound->mSeVoice[i];
        voice.mState = SoundVoice::kPlaying;
        voice.mControl = SoundVoice::kControlNone;
        voice.mpRequest = mRequest.get();
        // Voice i plays number i + 70: voice 57 has 127, the last number reached, and voice 58 has
        // 128, the first beyond it.
        voice.mRequestIndex = static_cast<s32>(i) + 70;
        voice.mOwner = 0;
    }
    push(0, SoundCommand::kStop, SoundCommand::kStopNow, {}, true);
    runBatch();
    EXPECT_EQ(mpSound->mSeVoice[57].mControl, SoundVoice::kControlStop); // number 127
    EXPECT_EQ(mpSound->mSeVoice[58].mControl, SoundVoice::kControlNone); // number 128
}

// The play makes voices for 5 and 6, and parameter 17 sets the priority. The parameter command
// names 5: with links followed it also covers 6, otherwise 6 keeps its record's priority of 10.
TEST_F(SoundPlaybackTest, APriorityPublishedAfterThePlayShapesItsVoices) {
    makeTables({record(5, 6), record(6)});
    for (bool follow : {true, false}) {
        mpSound->stopAll();
        push(5, SoundCommand::kPlay);
        push(5, SoundCommand::kSetParameter, 17, words(40), follow);
        runBatch();
        auto live = liveVoices();
        ASSERT_EQ(live.size(), 2u);
        EXPECT_EQ(live[0]->mPriority, 40u);
        EXPECT_EQ(live[1]->mPriority, follow ? 40u : 10u) << follow;
    }
}

// Following links replaces only the number test: a command of another request or another owner
// never shapes the new voices, whatever number it names.
TEST_F(SoundPlaybackTest, AVolumePublishedWithAPlayShapesOnlyTheVoicesOfItsRequestAndOwner) {
    makeTables({record(5, 6), record(6)});
    rSoundRequest other;
    const Info otherRecord = record(5);
    const char* names[] = {"bank"};
    ASSERT_TRUE(other.build(&otherRecord, 1, names, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    // Links are followed forward from the number in the command: 5 reaches 6, but 6 does not reach
    // 5, so the last row leaves the first voice at 1.0. A number or owner of -1 matches any.
    struct Case {
        const char* what;
        rSoundRequest* request; // null: the fixture's table
        bool anyRequest;
        s32 number, owner;
        bool follow;
        f32 first, second; // the volumes of the voices of numbers 5 and 6
    };
    const Case cases[] = {
        {"same request and owner, following", nullptr, false, 5, 0, true, 0.25f, 0.25f},
        {"same request and owner, not following", nullptr, false, 5, 0, false, 0.25f, 1.0f},
        {"any request, any owner, following", nullptr, true, 5, -1, true, 0.25f, 0.25f},
        {"another request, following", &other, false, 5, 0, true, 1.0f, 1.0f},
        {"another owner, following", nullptr, false, 5, 3, true, 1.0f, 1.0f},
        {"another owner, not following", nullptr, false, 5, 3, false, 1.0f, 1.0f},
        {"any number, not following", nullptr, false, -1, 0, false, 0.25f, 0.25f},
        {"the second number, not following", nullptr, false, 6, 0, false, 1.0f, 0.25f},
        {"the second number, following", nullptr, false, 6, 0, true, 1.0f, 0.25f},
    };
    // The voices' volumes as they start, before the set-parameter command runs on its own.
    static std::vector<f32> started;
    const SoundVoice::Callback noteStart = [](SoundVoice** voice, u32) {
        started.push_back((*voice)->mVolume);
    };
    for (const Case& c : cases) {
        mpSound->stopAll();
        started.clear();
        mpSound->pushCommand(mRequest.get(), 5, 0, SoundParamBlock{}, false, SoundCommand::kPlay, 0,
                             noteStart, 0);
        SoundParamBlock volume;
        volume.setF(0, 0.25f);
        // A null request in the command means any request, while null in a row means the fixture's
        // table, hence the separate flag.
        rSoundRequest* request = c.anyRequest ? nullptr : c.request ? c.request : mRequest.get();
        mpSound->pushCommand(request, c.number, c.owner, volume, c.follow, SoundCommand::kSetParameter, 1,
                             nullptr, 0);
        runBatch();
        auto live = liveVoices();
        ASSERT_EQ(live.size(), 2u) << c.what;
        EXPECT_EQ(live[0]->mRequestIndex, 5);
        EXPECT_FLOAT_EQ(live[0]->mVolume, c.first) << c.what;
        EXPECT_FLOAT_EQ(live[1]->mVolume, c.second) << c.what;
        ASSERT_EQ(started.size(), 2u) << c.what;
        EXPECT_FLOAT_EQ(started[0], c.first) << c.what;
        EXPECT_FLOAT_EQ(started[1], c.second) << c.what;
        // The callback is removed before the next stopAll(), so that an old voice cannot add to
        // the list.
        for (SoundSeVoice* voice : live)
            voice->mCallback = nullptr;
    }
    mpSound->stopAll();
}

// The send level is in decibels and becomes 10^(dB / 20): -20 gives 0.1 and -59 about 0.00112. At
// -61 the gain would be about 0.00089, below the limit, and is set to 0.
TEST_F(SoundPlaybackTest, ARecordsCategoryAndSendLevelBecomeTheVoicesOwn) {
    struct Case {
        u32 category, voiceCategory;
        f32 sendDb, sendGain;
    };
    // Categories: 0 effects, 1 environment (2), 2 voice (3), 3 system (4), others effects. Send
    // gains below 0.001 are silence.
    const Case cases[] = {
        {0, 0, 0.0f, 1.0f},   {1, 2, -20.0f, 0.1f}, {2, 3, -59.0f, 0.0011220185f},
        {3, 4, -61.0f, 0.0f}, {4, 0, -96.0f, 0.0f}, {7, 0, -6.0f, 0.50118723f},
    };
    for (const Case& c : cases) {
        Info r = record(1);
        r.category = c.category;
        r.sendVolume = c.sendDb;
        makeTables({r});
        mpSound->stopAll();
        push(1, SoundCommand::kPlay, SoundCommand::kPlay2D);
        runBatch();
        auto live = liveVoices();
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0]->mCategory, c.voiceCategory) << c.category;
        EXPECT_NEAR(live[0]->mSendVolume, c.sendGain, 1e-7f) << c.sendDb;
        mpSound->stopAll();
        runBatch();
        // The next pass deletes both tables, so the voices give up their references first.
        for (SoundSeVoice& voice : mpSound->mSeVoice)
            voice.dropResources();
    }
}

// The command names the bank entry by group key and index, and no request record chooses it.
// Level, pitch and angle come from the command words, the curves from request record 4, and the
// start delay from the entry.
TEST_F(SoundPlaybackTest, ABankEntryPlayTakesItsLevelsFromTheCommandWords) {
    rSoundBank::EntryBody second = noteEntry();
    second.delay = 30;
    Info r = record(4);
    r.volumeCurve = 2;
    r.sendCurve = 3;
    makeTables({r}, {noteEntry(), second});
    struct Case {
        const char* what;
        u32 key, index;
        bool plays;
    };
    const Case cases[] = {
        {"entry 1 of group 1", 1, 1, true},
        {"a group the bank lacks", 2, 0, false},
        {"an entry past the bank's last", 1, 2, false},
    };
    for (const Case& c : cases) {
        mpSound->stopAll();
        runBatch();
        SoundCommand* command = mpSound->mSeCommand.claim();
        ASSERT_NE(command, nullptr);
        command->mKind = SoundCommand::kPlayBankEntry;
        command->mBankRef = mBank.get();
        // A popped command releases its references, so filling one in by hand means taking them by
        // hand.
        cResource::addRef(mBank.get());
        // For this kind of command mpRequest carries a plain number, so the table itself is passed
        // in mRequestRef.
        command->mRequestRef = mRequest.get();
        cResource::addRef(mRequest.get());
        // The request word's low byte is the priority.
        command->mpRequest = reinterpret_cast<rSoundRequest*>(uintptr_t{0x1234});
        command->mIndex = 4;
        command->mOwner = 9;
        command->mParam.setF(0, -20.0f); // dB
        command->mParam.setF(1, 150.7f); // pitch, truncated
        command->mParam.setU(2, c.key | (c.index << 16));
        command->mParam.setU(3, 60u | (40u << 16) | (3u << 24) | (1u << 28));
        runBatch();
        auto live = liveVoices();
        ASSERT_EQ(live.size(), c.plays ? 1u : 0u) << c.what;
        if (!c.plays)
            continue;
        const SoundSeVoice& voice = *live[0];
        EXPECT_EQ(voice.mPriority, 0x34u);
        EXPECT_EQ(voice.mUserFlag, 1u);
        EXPECT_NEAR(voice.mVolume, 0.1f, 1e-6f);
        EXPECT_EQ(voice.mPitch, 150);
        EXPECT_EQ(voice.mAngle, 40);
        EXPECT_EQ(voice.mCategory, 3u);
        EXPECT_EQ(voice.mRequestIndex, 4);
        EXPECT_EQ(voice.mOwner, 9);
        EXPECT_EQ(voice.mVolumeCurve, 2);
        EXPECT_EQ(voice.mSendCurve, 3);
        EXPECT_EQ(voice.mStartDelay, 30u);
        EXPECT_EQ(voice.mReverbNumber & 7u, 3u);
        EXPECT_EQ(voice.mNativeFlags & 0xCu, 0xCu);
        EXPECT_EQ(voice.mControl, SoundVoice::kControlStart);
        EXPECT_EQ(voice.mEntryIndex, 1u);
    }
    mpSound->stopAll();
    runBatch();
}

// Both entries of the group belong to one play, so the second is accepted although the record's
// minimum play time of 500 has not passed.
TEST_F(SoundPlaybackTest, LaterEntriesOfOneSelectionJoinAVoiceStillWaiting) {
    Info r = record(1);
    r.minPlayTime = 500;
    makeTables({r}, {noteEntry(), noteEntry()});
    push(1, SoundCommand::kPlay);
    runBatch();
    auto live = liveVoices();
    ASSERT_EQ(live.size(), 2u); // the second entry joins the first's waiting voice
    EXPECT_EQ(live[0]->mStartTime, 0u);
    EXPECT_EQ(live[1]->mEntryIndex, 1u);
    push(1, SoundCommand::kPlay); // a repeat's first entry is refused: nothing of it sounds
    runBatch();
    EXPECT_EQ(liveVoices().size(), 2u);
}

// At the limit of two the newcomer takes a place or is refused, so the live count is 2 either way;
// the stop on the first voice and the presence of record 2 tell the outcomes apart. Equal
// priorities displace only with the user flag, and 20 holds against 5 even with it.
TEST_F(SoundPlaybackTest, TheInstanceLimitDisplacesOnlyALowerPriorityOrAnEqualOneWithTheUserFlag) {
    struct Case {
        u8 sounding, incoming, userFlag;
        bool displaced;
    };
    for (const Case& c :
         {Case{10, 10, 0, false}, Case{10, 10, 1, true}, Case{5, 20, 0, true}, Case{20, 5, 1, false}}) {
        // Two records of one group: the second meets the first's two voices at its limit.
        Info first = record(1), second = record(2);
        // Match mode 1 compares groups only, so the voices of record 1 count towards the limit of
        // record 2.
        for (Info* r : {&first, &second}) {
            r->matchMode = 1;
            r->group[0] = 3;
            r->maxInstances = 2;
        }
        first.priority = c.sounding;
        second.priority = c.incoming;
        second.priorityMode = c.userFlag;
        makeTables({first, second});
        mpSound->stopAll();
        push(1, SoundCommand::kPlay);
        push(1, SoundCommand::kPlay);
        runBatch();
        ASSERT_EQ(liveVoices().size(), 2u);
        SoundSeVoice* oldest = liveVoices()[0];
        push(2, SoundCommand::kPlay);
        runBatch();
        EXPECT_EQ(liveVoices().size(), 2u);
        EXPECT_EQ(oldest->mControl == SoundVoice::kControlStop, c.displaced)
            << int(c.sounding) << " " << int(c.incoming);
        bool secondPlays = false;
        for (SoundSeVoice* voice : liveVoices())
            secondPlays = secondPlays || voice->mRequestIndex == 2;
        EXPECT_EQ(secondPlays, c.displaced);
    }
}

// The wait is the minimum play time plus the delay, 500 + 40, counted from the start at 1000. A
// repeat at 1300 is refused; one at exactly 1540 is accepted.
TEST_F(SoundPlaybackTest, AMinimumPlayTimeHoldsBackARepeatUntilItAndTheDelayHavePassed) {
    Info r = record(1);
    r.minPlayTime = 500;
    r.delay = 40;
    makeTables({r});
    push(1, SoundCommand::kPlay);
    runBatch();
    ASSERT_EQ(liveVoices().size(), 1u);
    push(1, SoundCommand::kPlay); // the first voice has not started: refused
    runBatch();
    EXPECT_EQ(liveVoices().size(), 1u);
    SoundSeVoice& voice = *liveVoices()[0];
    // Processing the command leaves the voice waiting, so the test starts it and clears the
    // pending start itself.
    voice.start();
    voice.mControl = SoundVoice::kControlNone;
    ASSERT_EQ(voice.mStartTime, 1000u);
    mpSound->mSoundTime += 300;
    push(1, SoundCommand::kPlay);
    runBatch();
    EXPECT_EQ(liveVoices().size(), 1u);
    mpSound->mSoundTime += 240; // 540 = 500 + the delay
    push(1, SoundCommand::kPlay);
    runBatch();
    EXPECT_EQ(liveVoices().size(), 2u);
}

// A record angle of -1 is replaced by 64, while a given one, 12, is kept. Each angle unit is 16
// steps: 64 * 16 = 1024.
TEST_F(SoundPlaybackTest, AFlatPlayFacesAheadAndUnknownCategoriesAreSoundEffects) {
    Info r = record(1);
    r.category = 7;
    Info r2 = record(2);
    r2.category = 2;
    r2.angle = 12;
    makeTables({r, r2});
    push(1, SoundCommand::kPlay, SoundCommand::kPlay2D);
    push(2, SoundCommand::kPlay, SoundCommand::kPlay2D);
    runBatch();
    auto live = liveVoices();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0]->mAngle, 64); // step 1024, straight ahead
    EXPECT_EQ(live[0]->mCategory, 0u);
    EXPECT_EQ(live[1]->mAngle, 12);
    EXPECT_EQ(live[1]->mCategory, 3u);
    EXPECT_EQ(live[0]->m3DMode, 0u);
}

// The speaker is 10 to the right, so its distance is 10. Its direction is shared between the two
// neighbouring outputs in proportion: (2275 - 2048) / 910 = 0.249 to front right and (2048 - 1365)
// / 910 = 0.751 to rear right, which add up to 1.
TEST_F(SoundPlaybackTest, ARecordsSpeakerSettingPlacesTheVoicesChannels) {
    Info r = record(1);
    makeTables({r});
    // The same record again, now with a speaker straight to the right of the listener.
    r.speakerSet = 0;
    const rSoundRequest::SpeakerSet sets[] = {{0, 1, 0}};
    const rSoundRequest::Speaker speakers[] = {{{10, 0, 0}, {0, 0, 0}, -1}};
    const char* names[] = {"bank"};
    ASSERT_TRUE(mRequest->build(&r, 1, names, 1, sets, 1, speakers, 1, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(mRequest->attachBank(0, mBank.get()));
    mpSound->setCorrectVolume(false);
    push(1, SoundCommand::kPlay, SoundCommand::kPlayAtPosition);
    runBatch();
    auto live = liveVoices();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->mpSpeakerSet, mRequest->getSpeakerSet(mRequest->getRecord(0)));
    EXPECT_EQ(live[0]->mpSpeakerTables, &mRequest->getSpeakerTables());
    EXPECT_FLOAT_EQ(live[0]->mSpeakerWork.mDistance[0][0], 10.0f);
    // Step 2048: between front right (1365) and rear right (2275).
    EXPECT_NEAR(live[0]->mSpeakerWork.mMatrix[0][1], 227.0f / 910.0f, 1e-6f);
    EXPECT_NEAR(live[0]->mSpeakerWork.mMatrix[0][5], 683.0f / 910.0f, 1e-6f);
    EXPECT_EQ(live[0]->mOutput[1], 0.0f);
}

// The sequence falls as the slot rises, so the last slot holds the oldest voice. Equal priority is
// enough to take it only when the flag allows; 9 against 10 fails even then.
TEST_F(SoundPlaybackTest, AllocationTakesTheOldestOfEqualPrioritiesOnlyWhenAllowed) {
    for (u32 i = 0; i < sSound::kSeVoices; ++i) {
        SoundSeVoice& voice = mpSound->mSeVoice[i];
        voice.mState = SoundVoice::kPlaying;
        voice.mPriority = 10;
        voice.mSequence = 500 - i;
    }
    EXPECT_EQ(mpSound->allocateSeVoice(10, false), nullptr);
    EXPECT_EQ(mpSound->allocateSeVoice(9, true), nullptr);
    SoundSeVoice* taken = mpSound->allocateSeVoice(10, true);
    EXPECT_EQ(taken, &mpSound->mSeVoice[sSound::kSeVoices - 1]);
    EXPECT_EQ(taken->mState, SoundVoice::kIdle);
    // The slot was handed back idle; it must look busy again, or it could be chosen as a free
    // voice in the next check.
    taken->mState = SoundVoice::kPlaying;
    // A pending stop is taken before any live voice.
    mpSound->mSeVoice[3].mControl = SoundVoice::kControlStop;
    EXPECT_EQ(mpSound->allocateSeVoice(0, false), &mpSound->mSeVoice[3]);
}

// Entry 0 is blocked for 200 after its voice started: at 150 it is refused, at exactly 200 it is
// allowed again. Flag 0x08 in flags2 frees entry 1 from the rule, though its interval is the same.
TEST_F(SoundPlaybackTest, ARetriggerIntervalBlocksTheEntryWhileItRuns) {
    rSoundBank::EntryBody e = noteEntry();
    e.flags = 0x01;
    e.retriggerInterval = 200;
    rSoundBank::EntryBody free = e;
    free.flags2 = 0x08;
    makeTables({record(1)}, {e, free});
    for (u16 index : {0, 1}) {
        SoundSeVoice& voice = mpSound->mSeVoice[index];
        voice.mpBank = mBank.get();
        cResource::addRef(mBank.get());
        voice.mEntryIndex = index;
        voice.mState = SoundVoice::kPlaying;
        voice.mFlags |= SoundVoice::kFlagStarted;
        voice.mStartTime = mpSound->mSoundTime;
        // The interval sits in the twelve bits from bit 12 of the note word; the mask clears them
        // before 200 goes in and leaves the other bits alone.
        voice.mNote = (voice.mNote & ~0xFFF000u) | (200u << 12);
    }
    mpSound->mSoundTime += 150;
    EXPECT_TRUE(mpSound->isEntryBlocked(mBank.get(), 0));
    EXPECT_FALSE(mpSound->isEntryBlocked(mBank.get(), 1));
    mpSound->mSoundTime += 50;
    EXPECT_FALSE(mpSound->isEntryBlocked(mBank.get(), 0));
}

// Priority is compared before age: voice 2 has the lowest sequence, 1, but its priority of 4 keeps
// it out. Of the two with priority 3, sequence 7 is older than 10.
TEST_F(SoundPlaybackTest, TheVoiceToDisplaceIsTheOldestOfTheLowestPriority) {
    auto place = [this](u32 i, u32 priority, u32 sequence) {
        SoundSeVoice& voice = mpSound->mSeVoice[i];
        voice.mState = SoundVoice::kPlaying;
        voice.mPriority = priority;
        voice.mSequence = sequence;
        return &voice;
    };
    place(0, 3, 10);
    SoundSeVoice* older = place(1, 3, 7);
    place(2, 4, 1);
    EXPECT_EQ(mpSound->findSeVoice(nullptr, 0, -1, -1, -1, -1, false), older);
    // A voice in release is passed over unless the last argument is true.
    older->mReleaseState = 1;
    EXPECT_EQ(mpSound->findSeVoice(nullptr, 0, -1, -1, -1, -1, false), &mpSound->mSeVoice[0]);
    EXPECT_EQ(mpSound->findSeVoice(nullptr, 0, -1, -1, -1, -1, true), older);
}

// The voice's request differs from the address passed in, so mode 0 fails although group and owner
// agree. Owner 3 does not match the voice's 7, which matters in mode 2 but not in mode 1.
TEST_F(SoundPlaybackTest, MatchModesChooseWhatARecordCompares) {
    SoundSeVoice& voice = mpSound->mSeVoice[0];
    voice.mMatchMode = 1;
    voice.mGroup[0] = 4;
    voice.mOwner = 7;
    int other = 0;
    voice.mpRequest = &other;
    EXPECT_FALSE(sSound::voiceMatches(voice, this, 0, 4, -1, -1, 7)); // mode 0: the request too
    EXPECT_TRUE(sSound::voiceMatches(voice, this, 1, 4, -1, -1, 3));  // mode 1: groups only
    EXPECT_FALSE(sSound::voiceMatches(voice, this, 2, 4, -1, -1, 3)); // mode 2: and the owner
    EXPECT_TRUE(sSound::voiceMatches(voice, this, 2, 4, -1, -1, 7));
    EXPECT_FALSE(sSound::voiceMatches(voice, this, 1, 5, -1, -1, 7));
}

// Without the base, the result is (n - 69) * 100 for a note n shifted by whole octaves: 60 and 72
// both read as 60 (-900), 47 as 59 (-1000) and 96 as 72 (300).
TEST_F(SoundPlaybackTest, NotePitchesRepeatTheMiddleOctave) {
    const f32 base0 = mpSound->mPitchBaseCents[0];
    EXPECT_NEAR(base0, -260.2537f, 1e-3f);
    struct Case {
        u8 note;
        f32 cents;
    };
    for (const Case& c : {Case{60, -900}, Case{72, -900}, Case{47, -1000}, Case{96, 300}}) {
        makeTables({record(1)});
        SoundSeVoice& voice = mpSound->mSeVoice[0];
        voice.clearSe();
        voice.mpBank = mBank.get();
        cResource::addRef(mBank.get());
        voice.playNote(1, 0, 60, c.note);
        EXPECT_NEAR(voice.mEntryPitch, c.cents + base0, 1e-3f) << int(c.note);
        EXPECT_EQ((voice.mNote >> 4) & 0xFF, c.note);
        voice.dropResources();
    }
}

class SoundEnvelopeTest : public SoundPlaybackTest {
protected:
    // Starts a note without the command path. It returns voice 0 on every call, so a reference
    // from an earlier call names the same, restarted voice.
    SoundSeVoice& startedVoice(const rSoundBank::EntryBody& e, u8 note = 60) {
        makeTables({record(1)}, {e});
        SoundSeVoice& voice = mpSound->mSeVoice[0];
        voice.clearSe();
        voice.mpBank = mBank.get();
        cResource::addRef(mBank.get());
        voice.playNote(1, 0, 60, note);
        voice.mState = SoundVoice::kPlaying;
        voice.mFlags |= SoundVoice::kFlagStarted;
        voice.mStartTime = mpSound->mSoundTime;
        return voice;
    }
    static rSoundBank::EntryBody envelopeEntry(u16 attack, u16 decay, u8 sustain, s16 slope) {
        rSoundBank::EntryBody e = noteEntry();
        e.flags = 0x10;
        e.envAttack = attack;
        e.envDecay = decay;
        e.envSustainLevel = sustain;
        e.envSustainSlope = slope;
        e.envRelease = 100;
        return e;
    }
};

TEST_F(SoundEnvelopeTest, TheAttackStartsAtItsFirstStepNotAtZero) {
    SoundSeVoice& full = startedVoice(envelopeEntry(0, 0, 127, 0));
    EXPECT_EQ(full.mVolumeEnvelope, 1.0f);
    full.stepEnvelopes();
    EXPECT_EQ(full.mVolumeEnvelope, 1.0f);

    SoundSeVoice& rising = startedVoice(envelopeEntry(100, 0, 127, 0));
    rising.stepEnvelopes();
    EXPECT_FLOAT_EQ(rising.mVolumeEnvelope, 0.001f);
    EXPECT_EQ(rising.mState, SoundVoice::kPlaying);
    mpSound->mSoundTime += 50;
    rising.stepEnvelopes();
    EXPECT_FLOAT_EQ(rising.mVolumeEnvelope, 0.5f);
}

// At 20 the attack of 10 is over and half of the decay of 20 has run, so the level is 1 - 10 / 20
// = 0.5. At 30 the decay reaches a sustain of 0, and the voice goes idle and drops its bank.
TEST_F(SoundEnvelopeTest, ASilentSustainEndsTheVoiceWhenTheDecayEnds) {
    SoundSeVoice& voice = startedVoice(envelopeEntry(10, 20, 0, 100));
    mpSound->mSoundTime += 20;
    voice.stepEnvelopes();
    EXPECT_NEAR(voice.mVolumeEnvelope, 0.5f, 1e-6f);
    mpSound->mSoundTime += 10;
    voice.stepEnvelopes();
    EXPECT_EQ(voice.mState, SoundVoice::kIdle);
    EXPECT_EQ(voice.mpBank, nullptr);
}

// Note 72 is one octave above the root key of 60, so both times are halved: 100 to 50 and 40 to
// 20.
TEST_F(SoundEnvelopeTest, AKeyFollowOfThirtyTwoDoublesTheSpeedPerOctave) {
    rSoundBank::EntryBody e = envelopeEntry(100, 40, 64, 0);
    e.envKeyFollow = 32;
    SoundSeVoice& voice = startedVoice(e, 72);
    EXPECT_EQ(voice.mAttack, 50u);
    EXPECT_EQ(voice.mDecay, 20u);
    e.flags |= 0x01; // a fixed key does not follow
    SoundSeVoice& fixed = startedVoice(e, 72);
    EXPECT_EQ(fixed.mAttack, 100u);
}

// keyOff() only marks the release; the next step begins it and moves the state from 1 to 3. The
// level then falls from where it was, here 1.0, over 100: 0.5 after 50, and idle after 100.
TEST_F(SoundEnvelopeTest, AReleaseFallsFromWhereItBegan) {
    SoundSeVoice& voice = startedVoice(envelopeEntry(0, 0, 127, 0));
    voice.keyOff();
    EXPECT_EQ(voice.mReleaseState, 1u);
    voice.stepEnvelopes();
    EXPECT_EQ(voice.mReleaseState, 3u);
    mpSound->mSoundTime += 50;
    voice.stepEnvelopes();
    EXPECT_NEAR(voice.mVolumeEnvelope, 0.5f, 1e-6f);
    mpSound->mSoundTime += 50;
    voice.stepEnvelopes();
    EXPECT_EQ(voice.mState, SoundVoice::kIdle);
}

// The values are fractions of the depth, with 127 as all of it: 0, +1200 and -1200 cents. After 50
// of the first 100 the pitch is 600. After 150 it is halfway from +1200 to -1200, which is 0.
TEST_F(SoundEnvelopeTest, ThePitchEnvelopeMovesThroughItsLevels) {
    rSoundBank::EntryBody e = noteEntry();
    e.flags = 0x20;
    e.envBDepth = 12; // 1200 cents
    e.envBValue[0] = 0;
    e.envBValue[1] = 127;
    e.envBValue[2] = -127;
    e.envBTime1 = 100;
    e.envBTime2 = 100;
    SoundSeVoice& voice = startedVoice(e);
    EXPECT_EQ(voice.mPitchEnvelope, 0.0f);
    mpSound->mSoundTime += 50;
    voice.stepEnvelopes();
    EXPECT_NEAR(voice.mPitchEnvelope, 600.0f, 1e-3f);
    mpSound->mSoundTime += 100;
    voice.stepEnvelopes();
    EXPECT_NEAR(voice.mPitchEnvelope, 0.0f, 1e-3f);
}

// The stream voice start applies its published set-parameter commands by the same rule.
TEST_F(SoundPlaybackTest, AStreamVolumePublishedWithAPlayShapesOnlyItsRequestAndOwner) {
    using StreamInfo = rSoundStreamRequest::RequestInfo;
    const rSoundStreamRequest::StreamEntry entry{0, 0, 48000, 2, 48000, -1, -1, 0, 0};
    const char* names[] = {"bgm\\tone"};
    StreamInfo r{};
    r.number = 2; // reached from number 1 of the command
    r.category = 1;
    r.action = 1;
    r.type = rSoundStreamRequest::kTypeStreamed;
    r.group[0] = r.group[1] = r.group[2] = -1;
    r.priority = 10;
    r.next = -1;
    r.angle = -1;
    r.volumeCurve = r.sendCurve = r.directionalCurve = r.lfeCurve = -1;
    r.dryCategory = r.wetCategory = -1;
    r.speakerSet = -1;
    r.centerMix = 100;
    r.stream = 0;
    rSoundStreamRequest table, other;
    // Both tables have the same contents, so only the identity of the request differs.
    ASSERT_TRUE(table.build(&entry, names, 1, &r, 1, {}));
    ASSERT_TRUE(other.build(&entry, names, 1, &r, 1, {}));
    struct Case {
        const char* what;
        rSoundStreamRequest* request;
        s32 owner;
        bool follow;
        f32 volume;
    };
    const Case cases[] = {
        {"same request and owner, following", &table, 0, true, 0.25f},
        {"same request and owner, not following", &table, 0, false, 1.0f},
        {"another request, following", &other, 0, true, 1.0f},
        {"another owner, following", &table, 3, true, 1.0f},
    };
    for (const Case& c : cases) {
        SoundStreamCommand* parameter = mpSound->mStreamCommand.claim();
        ASSERT_NE(parameter, nullptr);
        parameter->mKind = SoundCommand::kSetParameter;
        parameter->mMode = 1;
        parameter->mpRequest = c.request;
        parameter->mRequestRef = c.request;
        cResource::addRef(c.request);
        // The command names 1 while the voice starts from record 2, so it applies only when links
        // are followed.
        parameter->mIndex = 1;
        parameter->mOwner = c.owner;
        parameter->mFollowLinks = c.follow;
        parameter->mParam.setF(0, 0.25f);
        mpSound->mStreamCommand.publish();
        // The play is handed straight to startStreamVoice() and never enters the ring, where only
        // the parameter command waits.
        SoundStreamCommand play;
        play.mKind = SoundCommand::kPlay;
        play.mpRequest = &table;
        play.mRequestRef = &table;
        cResource::addRef(&table);
        play.mIndex = 1;
        ASSERT_EQ(mpSound->startStreamVoice(play, table.findRequest(2), 255, 255), 1) << c.what;
        SoundStreamVoice& voice = mpSound->mStreamVoice[0];
        EXPECT_EQ(voice.mRequestIndex, 2);
        EXPECT_FLOAT_EQ(voice.mVolume, c.volume) << c.what;
        voice.mControl = SoundVoice::kControlNone;
        voice.clearStream();
        // A parameter command left in the ring could shape the next row's voice, so the ring is
        // emptied, which also returns the references.
        while (mpSound->mStreamCommand.front())
            mpSound->mStreamCommand.pop();
    }
}

// A null table reads as 0. Master volume index 6 reads 0 as well, while index 5 reads 1.
TEST_F(SoundPlaybackTest, StreamRequestParametersAreReadByIndex) {
    EXPECT_EQ(sSound::getStreamRequestParam(nullptr, 0, 0), 0);
    EXPECT_EQ(mpSound->getNative()->getMasterVolume(6), 0.0f);
    EXPECT_EQ(mpSound->getNative()->getMasterVolume(5), 1.0f);
}

} // namespace
