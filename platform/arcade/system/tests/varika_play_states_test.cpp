/*
 * Drives the platform system frame by frame through a play, from a join to the return to waiting,
 * and checks its effect on the host link, the cards, the shell events and the overlay fields. The
 * tests take the game's part: they write link states, characters and flow requests into the shared
 * host structures, run frames and read the answers there. Plain tests at the top check the points,
 * counter and notice rules that the later ones build on. Tests with saved settings write their
 * records before startRunning(), which is when the system picks them up.
 */
#include "platform/arcade/system/tests/varika_fixture.h"

#include "platform/savedata/save_store.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <vector>

namespace {

class VarikaPlayStatesTest : public VarikaFixture {
protected:
    // Player p joins and is accepted, picks a character and reports it, the flow requests the
    // results: both (or one) in play at state 3.
    void playUntilResults(std::initializer_list<s32> players) {
        varikaHostFlags().gameInProgress = 1;
        for (s32 p : players)
            varikaHostLink().linkState[p] = board::kLinkJoined;
        frames(1);
        // The platform answers request 1 by writing 2 into the same flag; the second frame leaves
        // room for the acceptance that follows.
        varikaHostFlags().flowRequest = 1;
        frames(2);
        for (s32 p : players) {
            // A failed ASSERT leaves this helper only; the calling test goes on to its own checks.
            ASSERT_EQ(varikaHostLink().linkState[p], board::kLinkJoinAccepted);
            // Player 0 gets character 3 and player 1 character 4, so player 0's use is counted in
            // counts[2].
            varikaHostLink().character[p] = static_cast<u8>(3 + p);
            varikaHostLink().linkState[p] = board::kLinkPlaying;
        }
        frames(1);
        varikaHostFlags().flowRequest = 3;
        frames(1);
        ASSERT_EQ(varika->getPlayState(), kPlayResults);
    }
};

TEST(VarikaPointsTest, AdjustPointsFollowsTheRatingRules) {
    struct Case {
        s32 own, opponent, mode, expected;
    };
    // Mode 0 is a win, 1 a loss, 2 both. The base is 64, moved by c, which grows with the gap in
    // points: a gap of 100 gives 3, 460 gives 14, 1000 gives 30. The weaker side wins 64 + c or
    // loses 64 - c, the stronger side the reverse. Losses shrink for low scores and are cut toward
    // zero: 50 x 0.05 is 2.5 and costs 2 points, 63 x 0.5 is 31.5 and costs 31.
    const Case cases[] = {
        {1000, 0, 1, 906},            // c 30, loss -94, not scaled
        {40, 500, 1, 38},             // c 14, loss -50, x 0.05 -> -2
        {0, 0, 0, 65},                // c at least 1
        {100, 200, 2, 100 + 67 + 61}, // both ended: win - loss
        {450, 450, 1, 450 - 31},      // c 1, loss -63, x 0.5 -> -31
        {10, 10, 1, 7},               // -63 x 0.05 -> -3.15 -> -3
        {999990, 0, 0, 999991},       // c caps the win at 1
        {0, 5000, 1, 0},              // the loss is held at 0
        {-20, 0, 0, 65},              // negative points count as 0
        {300, 300, 7, 300},           // unknown mode: no change
    };
    for (const Case& c : cases)
        EXPECT_EQ(sVarika::adjustPoints(c.own, c.opponent, c.mode), c.expected)
            << c.own << " " << c.opponent << " " << c.mode;
}

TEST(VarikaPointsTest, CountersStopAtTheirCap) {
    EXPECT_EQ(sVarika::incrementCapped(99999), 99999);
    // A negative count is taken as 0 before the step, so it gives 1 and not -4.
    EXPECT_EQ(sVarika::incrementCapped(-5), 1);
    EXPECT_EQ(sVarika::incrementCapped(41), 42);
}

TEST(VarikaPointsTest, ServiceNoticesMapToOverlayIds) {
    struct Case {
        s32 notice, value, id;
    };
    // Notice 3 is the one whose id depends on the value: 4 gives 10, 5 gives 13. Notices outside 2
    // to 6 give 0, which stands for no message.
    const Case cases[] = {{2, 0, 9},  {3, 4, 10}, {3, 5, 13}, {4, 0, 14},
                          {5, 0, 15}, {6, 0, 17}, {1, 0, 0},  {7, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(sVarika::cardMessageFor(c.notice, c.value), c.id) << c.notice << " " << c.value;
}

TEST_F(VarikaPlayStatesTest, WithoutServiceAJoinIsAcceptedAtOnceAndAnnounced) {
    startRunning();
    varikaHostLink().linkState[0] = board::kLinkJoined;
    frames(1);
    EXPECT_EQ(varika->getPlayState(), kPlayPlaying);
    EXPECT_TRUE(varika->isInPlay(0));
    EXPECT_EQ(shell.events, std::vector<std::string>{"start 0"});
    EXPECT_TRUE(service.calls.empty()); // no service: its calls are skipped
    // Being in play and being accepted on the link are separate steps: the player is already in
    // play here, and the link is checked after the flow has made its request.
    varikaHostFlags().flowRequest = 1;
    frames(1);
    EXPECT_EQ(varikaHostFlags().flowRequest, 2);
    EXPECT_EQ(varikaHostLink().linkState[0], board::kLinkJoinAccepted);
    EXPECT_EQ(varika->getPlaysStarted(0), 1);
}

TEST_F(VarikaPlayStatesTest, WithServiceTheJoinWaitsUntilThePlayerIsSettled) {
    service.noService = false;
    service.settled = false;
    startRunning();
    varikaHostLink().linkState[0] = board::kLinkJoined;
    // The request is already in place, so the unsettled player is the one thing that holds the
    // join back.
    varikaHostFlags().flowRequest = 2;
    frames(3);
    EXPECT_EQ(varikaHostLink().linkState[0], board::kLinkJoined);
    // Three frames have run, but each call is there once: the service is told at the start of the
    // wait and not again on every frame.
    EXPECT_EQ(service.calls, (std::vector<std::string>{"begin 0", "pause"}));
    service.settled = true;
    frames(1);
    EXPECT_EQ(varikaHostLink().linkState[0], board::kLinkJoinAccepted);
}

TEST_F(VarikaPlayStatesTest, ADecidedMatchEndsTheLosersPlayOutsideEventMode) {
    io.players = 2;
    startRunning();
    service.cards[0].data = true;
    service.cards[0].pointCount = 1000;
    service.cards[1].data = true;
    playUntilResults({0, 1});
    // The loser is the side that reports game over; the other side's link stays as it was, and
    // that player keeps the play.
    varikaHostLink().linkState[1] = board::kLinkGameOver; // player 1 won
    frames(1);
    EXPECT_TRUE(varika->isInPlay(0));
    EXPECT_FALSE(varika->isInPlay(1));
    EXPECT_EQ(service.cards[0].winCount, 1);
    EXPECT_EQ(service.cards[1].lossCount, 1);
    EXPECT_EQ(service.cards[0].pointCount, 1034); // c 30: the stronger wins 64 - 30
    EXPECT_EQ(service.cards[1].pointCount, 0);    // -34 x 0.05 -> -1, held at 0
    // The old points are the ones from before the result, so the overlay has both 1000 and 1034 to
    // show.
    EXPECT_EQ(varika->mPlayerPointOld[0], 1000u);
    // The shell numbers the second player 2 and not 1, while the host link and the cards use index
    // 1.
    EXPECT_EQ(shell.events, (std::vector<std::string>{"start 0", "start 2", "end 2"}));
    EXPECT_EQ(varika->getResultOwner(), 1);
    // The fake still holds its starting value: outside event mode no winning side is reported to
    // the service.
    EXPECT_EQ(service.resultSide, -99);
}

TEST_F(VarikaPlayStatesTest, ADecidedMatchEndsBothPlaysInEventMode) {
    io.players = 2;
    // Event mode comes from the game settings: restart with it set through a loaded record.
    TempFolder folder("varika-event");
    VarikaPorts& ports = varikaPorts();
    ports.startSaveStore = [&folder] {
        return saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, saveStorePassPhrase(),
                               folder.enginePath().c_str()) == kSaveDone;
    };
    ports.stopSaveStore = [] { saveStoreShutdown(); };
    {
        // The store is opened here just to write the record and is shut down again below, so that
        // startRunning() opens it itself through the same port.
        ASSERT_EQ(ports.startSaveStore(), true);
        GameSetting game = defaultGameSetting();
        game.words[GameSetting::kEventMode] = 1;
        SaveFile file;
        u8 bytes[sizeof(GameSetting)];
        // The record is stored in its encoded form, with a length of exactly sizeof(GameSetting);
        // a record of another size is refused on loading.
        encodeRecord(game.words, GameSetting::kWordCount, bytes);
        file.writeAt(0, bytes, sizeof(bytes));
        ASSERT_EQ(file.save(kGameSettingDirectory, kSettingsExtension, -1, true), kSaveDone);
        // save() only starts the write. Its result can be read once the file is idle again, and
        // the store must stay open until then.
        while (file.busyState() != SaveFile::kIdle) {
        }
        ASSERT_EQ(file.lastResult(), kSaveDone);
        saveStoreShutdown();
    }
    startRunning();
    EXPECT_EQ(varika->getGameWord7(), 1);
    EXPECT_EQ(service.eventMode, 1);
    playUntilResults({0, 1});
    varikaHostLink().linkState[0] = board::kLinkGameOver; // player 2 won
    frames(1);
    EXPECT_FALSE(varika->isInPlay(0));
    EXPECT_FALSE(varika->isInPlay(1));
    // The side is the winner's index, so player 2 is reported as 1.
    EXPECT_EQ(service.resultSide, 1);
    // Both characters go back to 0, the winner's too, since neither player stays in play.
    EXPECT_EQ(varikaHostLink().character[0], 0);
    EXPECT_EQ(varikaHostLink().character[1], 0);
    EXPECT_EQ(shell.events, (std::vector<std::string>{"start 0", "start 2", "end 0", "end 2"}));
    EXPECT_EQ(varika->getPlayState(), kPlaySettling);
    // The folder is a local and is destroyed before the fixture's members, so the system is ended
    // here while its save folder still exists.
    varika.reset();
}

TEST_F(VarikaPlayStatesTest, APlayCyclesThroughSettlingIdleAndBack) {
    startRunning();
    playUntilResults({0});
    // With a single player there is no opponent left in play, so game over leads straight to
    // settling.
    varikaHostLink().linkState[0] = board::kLinkGameOver;
    frames(1);
    EXPECT_EQ(varika->getPlayState(), kPlaySettling);
    frames(1);
    EXPECT_EQ(varika->getPlayState(), kPlayAfterPlay);
    EXPECT_EQ(varikaHostFlags().platformBusy, 0);
    // The way back to idle begins once the game has dropped this flag. From here each frame moves
    // one state on.
    varikaHostFlags().gameInProgress = 0;
    frames(1);
    EXPECT_EQ(varika->getPlayState(), kPlayWaitIdle);
    frames(1);
    EXPECT_EQ(varika->getPlayState(), kPlayWaitJoin);
    // Leaving idle is announced in the same frame that enters the wait for a join, so both idle
    // events are present by now.
    EXPECT_EQ(shell.events, (std::vector<std::string>{"start 0", "end 0", "idle enter", "idle leave"}));
    EXPECT_EQ(varika->getPlaysEnded(0), 1);
}

TEST_F(VarikaPlayStatesTest, CharacterUseIsCountedOnTheCardWithinItsTable) {
    startRunning();
    // Character n is counted in entry n - 1, so character 3 uses counts[2]. 9999 is the highest
    // count, and a further play leaves it there.
    service.cards[0].counts[2] = 9999;
    playUntilResults({0}); // character 3
    EXPECT_EQ(service.cards[0].counts[2], 9999);
    EXPECT_EQ(varikaHostLink().linkState[0], board::kLinkPlayReported);

    // The running system goes first, then the fakes and the host structures are cleared, so the
    // second half starts from nothing the first half left behind.
    varika.reset();
    service = {};
    varikaHostLink() = {};
    varikaHostFlags() = {};
    startRunning();
    varikaHostFlags().gameInProgress = 1;
    varikaHostLink().linkState[0] = board::kLinkJoined;
    varikaHostFlags().flowRequest = 2;
    frames(2);
    // A character byte past the card's table counts nothing and changes nothing beside it.
    varikaHostLink().character[0] = 200;
    varikaHostLink().linkState[0] = board::kLinkPlaying;
    frames(1);
    EXPECT_EQ(varikaHostLink().linkState[0], board::kLinkPlayReported);
    for (u16 count : service.cards[0].counts)
        EXPECT_EQ(count, 0);
    // Setting the link back to playing makes the system report again, and character 1 lands in the
    // first entry.
    varikaHostLink().character[0] = 1;
    varikaHostLink().linkState[0] = board::kLinkPlaying;
    frames(1);
    EXPECT_EQ(service.cards[0].counts[0], 1);
}

TEST_F(VarikaPlayStatesTest, OverlayFieldsFollowTheServiceLayer) {
    service.onlineState = kOnlineStarting;
    startRunning();
    EXPECT_EQ(varika->mCenterInformation, 4);
    EXPECT_EQ(varika->getServiceState(), 0);

    service.onlineState = kOnlineReady;
    service.notice = 3;
    service.noticeValue = 42;
    // This id with a recent time shows as centre notice 5, and the id itself travels along as the
    // option.
    service.noticeId = 0x20000002;
    service.noticeTime = service.now - 500;
    service.prompt[0] = 5;
    service.timeLeft[0] = 12500;
    frames(1);
    EXPECT_EQ(varika->getServiceState(), 1);
    // Notice 3 with value 42 takes the same id as value 5 does; of the tested values only 4 has an
    // id of its own.
    EXPECT_EQ(varika->mConstInformation, 13);
    EXPECT_EQ(varika->mConstInformationOption, 42);
    EXPECT_EQ(varika->mCenterInformation, 5);
    EXPECT_EQ(varika->mCenterInformationOption, 0x20000002);
    EXPECT_EQ(varika->mPlayerAskInformation[0], 34);
    // Milliseconds are cut to whole seconds: 12500 becomes 12. A player without a running time has
    // -1, which keeps it apart from 0 seconds left.
    EXPECT_EQ(varika->mPlayerTime[0], 12);
    EXPECT_EQ(varika->mPlayerTime[1], -1);

    // A notice is held back while a game runs; an old network notice goes.
    varikaHostFlags().gameInProgress = 1;
    service.noticeTime = service.now - 10000;
    frames(1);
    EXPECT_EQ(varika->mConstInformation, 0);
    EXPECT_EQ(varika->mCenterInformation, 0);
}

TEST_F(VarikaPlayStatesTest, APromptWithACardShowsTheRecordAndAResultCountsDown) {
    startRunning();
    FakeCard& card = service.cards[0];
    card.data = true;
    card.name = "\x83\x41\x83\x43"; // two double-byte characters
    card.winCount = 5;
    card.lossCount = 2;
    card.pointCount = 700;
    // Prompt 4 brings up the card's record along with the question.
    service.prompt[0] = 4;
    frames(1);
    EXPECT_STREQ(varika->mPlayerName[0].text(), card.name.c_str());
    EXPECT_EQ(varika->mPlayerWinCount[0], 5u);
    EXPECT_EQ(varika->mPlayerLoseCount[0], 2u);
    EXPECT_EQ(varika->mPlayerPoint[0], 700u);
    EXPECT_EQ(varika->mPlayerAskInformation[0], 33);

    // A card result message, then the result timer of a play that ended with a card.
    service.prompt[0] = 15;
    frames(1);
    EXPECT_EQ(varika->mPlayerInformation[0], 31);
    service.prompt[0] = 0;
    frames(1);
    EXPECT_EQ(varika->mPlayerInformation[0], 0); // timer 0: pending clears
    frames(1);
    EXPECT_EQ(varika->mPlayerInformation[0], 0); // no card in play
}

TEST_F(VarikaPlayStatesTest, SettingsLoadFromTheStoreAndSetTheVolumes) {
    TempFolder folder("varika-settings");
    VarikaPorts& ports = varikaPorts();
    // The port captures the folder by reference, so it may be called only while this test's folder
    // exists.
    ports.startSaveStore = [&folder] {
        return saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, saveStorePassPhrase(),
                               folder.enginePath().c_str()) == kSaveDone;
    };
    ports.stopSaveStore = [] { saveStoreShutdown(); };
    ASSERT_TRUE(ports.startSaveStore());
    SystemSetting system = defaultSystemSetting();
    system.words[SystemSetting::kCoinSetting] = 4;
    system.words[SystemSetting::kCoinSource] = 1;
    system.words[SystemSetting::kMasterVolume] = 80;
    system.words[SystemSetting::kBgmVolume] = 40;
    system.words[SystemSetting::kSeVolume] = 20;
    system.words[SystemSetting::kOpenHoursOn] = 1;
    system.words[SystemSetting::kOpenHour] = 10;
    {
        SaveFile file;
        u8 bytes[sizeof(SystemSetting)];
        encodeRecord(system.words, SystemSetting::kWordCount, bytes);
        file.writeAt(0, bytes, sizeof(bytes));
        ASSERT_EQ(file.save(kSystemSettingDirectory, kSettingsExtension, -1, true), kSaveDone);
        while (file.busyState() != SaveFile::kIdle) {
        }
        // A game record of the wrong size is refused: the defaults stay.
        SaveFile wrong;
        // The first bytes differ from zero, but the record is judged by its length of 20 bytes
        // before its words count.
        u8 short_[20] = {9, 9, 9};
        wrong.writeAt(0, short_, sizeof(short_));
        ASSERT_EQ(wrong.save(kGameSettingDirectory, kSettingsExtension, -1, true), kSaveDone);
        while (wrong.busyState() != SaveFile::kIdle) {
        }
    }
    // Both SaveFile objects are gone and both writes are finished before the store closes.
    saveStoreShutdown();

    startRunning();
    EXPECT_EQ(varika->getCoinSetting(), 4);
    EXPECT_EQ(varika->getUseLocalCoinSetting(), 1);
    EXPECT_EQ(varika->getMasterVolume(), 80);
    EXPECT_EQ(varika->getGameWord4(), defaultGameSetting().words[4]);
    ASSERT_EQ(volumes.size(), 4u);
    // Percentages become fractions. The music and effect volumes are passed on as set, not
    // multiplied by the master: 40 gives 0.4, not 0.32.
    EXPECT_FLOAT_EQ(volumes[0], 0.8f);
    EXPECT_FLOAT_EQ(volumes[1], 0.8f);
    EXPECT_FLOAT_EQ(volumes[2], 0.4f);
    EXPECT_FLOAT_EQ(volumes[3], 0.2f);
    EXPECT_EQ(service.openHours[0], 10);
    varika.reset();
}

} // namespace
