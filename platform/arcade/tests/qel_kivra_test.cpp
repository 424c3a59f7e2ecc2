// The service manager and the network status against the service simulator: the start-up
// sequence, the request gate, message delivery, maintenance notices and opening hours.

#include "platform/arcade/tests/qel_kivra_fixture.h"

#include "platform/arcade/kivra_functions.h"
#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/qel_kivra_messages.h"

#include <cstring>
#include <string>

namespace {

// The command list is compared whole and in order, so an extra, missing or moved start-up request
// fails here. Later tests call start() too and rely on the gate being open when it returns.
TEST_F(QelKivraTest, TheStartUpSequenceRunsAfterTheConnectionAndUploadsTheSettings) {
    start();
    std::vector<u32> types = mSim.commandTypes();
    const std::vector<u32> sequence = {LCOMMAND_CLIENT_START,
                                       LCOMMAND_CONNECT_REQUEST,
                                       LCOMMAND_SERVICE_VERSION_REQUEST,
                                       LCOMMAND_GLOBALADDR_REQUEST,
                                       LCOMMAND_ADAPTER_INFO_REQUEST,
                                       LCOMMAND_LOCALNW_INFO_REQUEST,
                                       LCOMMAND_SET_INCOME_MODE_REQUEST,
                                       LCOMMAND_CARD_SELECT_REQUEST,
                                       LCOMMAND_UPLOAD_CONFIG_REQUEST};
    EXPECT_EQ(types, sequence);
    std::vector<KivraSimulator::Received> sent = mSim.received();
    // Index 7 is the card select request and index 8 the settings upload, by their places in the
    // sequence above, so a new start-up step placed before them shifts both.
    EXPECT_EQ(readU32(sent[7].payload.data() + 16), 402u); // every session ends
    const std::vector<u8>& upload = sent[8].payload;
    // The size is asserted before the bytes are read, since a shorter payload would be read past
    // its end. The word at offset 4 announces 120 bytes of settings: 84 of system words (21 x 4)
    // followed by 36 of game words (9 x 4).
    ASSERT_EQ(upload.size(), 8u + 120 + 3);
    EXPECT_EQ(readU32(upload.data() + 4), 120u);
    EXPECT_EQ(std::memcmp(upload.data() + 8, &mSettings.system, 84), 0);
    EXPECT_EQ(std::memcmp(upload.data() + 8 + 84, &mSettings.game, 36), 0);

    const QelKivraNewtorkStatus& status = mManager->networkStatus();
    EXPECT_EQ(status.shopCardId, "0000111122223333");
    EXPECT_EQ(status.serverVersion, "kivrasim 1.0");
    EXPECT_STREQ(mManager->getGlobalAddressText(), "203.0.113.5");
    EXPECT_STREQ(reinterpret_cast<const char*>(mManager->getShopInfo()), "SIM SHOP");
    EXPECT_TRUE(mManager->isCertificateReceived());
    // Each player's info carries the shop and the machine.
    const VKT::CInfo& info = flow(0).info;
    EXPECT_EQ(info.getShopId(), 12);
    EXPECT_EQ(info.getGameId(), 7);
    EXPECT_STREQ(info.getMacAddress(), "001122334455");
    EXPECT_STREQ(info.getLocalAddress(), "192.168.0.20");
    EXPECT_STREQ(info.getPrefectureName(), "SIM PREF");
    EXPECT_EQ(mManager->getClientVersion(), "2.78 2014/05/20");
    // The minutes pointer may be null when the caller wants the notice state alone.
    EXPECT_EQ(mManager->getServiceNotice(nullptr), 1);
}

// A request returns 1 when it goes out and 2 when another one still awaits its reply.
// awaitedEvent() holds the event that will open the gate and is 0 while the gate is open.
TEST_F(QelKivraTest, TheGateLetsOneRequestAwaitItsReply) {
    start();
    // The start-up commands are in the simulator's list already, so the count taken here marks
    // where this test's own commands begin.
    const size_t before = mSim.received().size();
    ASSERT_EQ(mManager->requestServiceVersion(), 1);
    EXPECT_EQ(mManager->requestGlobalAddress(), 2);
    ASSERT_TRUE(pollUntil([&] { return mManager->awaitedEvent() == 0; }));
    EXPECT_EQ(mManager->requestGlobalAddress(), 1);
    ASSERT_TRUE(pollUntil([&] { return mManager->awaitedEvent() == 0; }));
    // The request answered with 2 was neither sent nor queued for later: two commands reach the
    // service, though three calls were made.
    std::vector<u32> types = mSim.commandTypes();
    EXPECT_EQ(std::vector<u32>(types.begin() + static_cast<long>(before), types.end()),
              (std::vector<u32>{LCOMMAND_SERVICE_VERSION_REQUEST, LCOMMAND_GLOBALADDR_REQUEST}));

    // A network error clears the gate of a card request whose reply will not come.
    ASSERT_EQ(mSim.command("withhold 9"), "ok");
    // With its reply held back, this request would keep the gate shut. The next call proves that
    // it does, before the error arrives.
    ASSERT_EQ(mManager->selectCard("0123456789ABCDEF", 259, "x"), 1);
    EXPECT_EQ(mManager->requestGlobalAddress(), 2);
    ASSERT_EQ(mSim.command("send 257 12001"), "ok");
    ASSERT_TRUE(pollUntil([&] { return mManager->awaitedEvent() == 0; }));
    EXPECT_EQ(mManager->requestServiceVersion(), 1);
}

TEST_F(QelKivraTest, OnlyTheAwaitedEventOpensTheGateAndAStaleGateOpensAfter30Seconds) {
    start();
    ASSERT_EQ(mSim.command("withhold 24"), "ok");
    ASSERT_EQ(mManager->requestServiceVersion(), 1);
    EXPECT_EQ(mManager->awaitedEvent(), 14);
    // Another event goes by: the gate stays.
    ASSERT_EQ(mSim.command("send 262"), "ok");
    // The authentication flag falling to 0 shows that the event was handled. Without this wait,
    // the check of the gate below could pass before the event had even arrived.
    ASSERT_TRUE(pollUntil([&] { return kivraAuthenticated() == 0; }, 0));
    EXPECT_EQ(mManager->awaitedEvent(), 14);
    // Refused by the client: the gate does not stay armed.
    EXPECT_EQ(mManager->reportIncome("short", 0, 0, ""), 2);
    // The limit is exclusive: with exactly kGateReleaseMs gone since the request the gate is still
    // shut, and one millisecond more opens it. The steps before this one must therefore leave the
    // clock where it was.
    frame(QelKivra::kGateReleaseMs);
    EXPECT_EQ(mManager->awaitedEvent(), 14);
    frame(1);
    EXPECT_EQ(mManager->awaitedEvent(), 0);
    // The same call gave 2 while the gate was shut and gives 0 now, so the gate is looked at
    // before the arguments are judged. A refusal by the client must leave awaitedEvent() at 0, or
    // the next request would wait for a reply to something never sent.
    EXPECT_EQ(mManager->reportIncome("short", 0, 0, ""), 0);
    EXPECT_EQ(mManager->awaitedEvent(), 0);
}

TEST_F(QelKivraTest, AMessageNoReceiverTakesIsDroppedInItsPass) {
    start();
    // A disconnect notice and an event list have no taker in the game; an error follows them.
    ASSERT_EQ(mSim.command("send 271"), "ok");
    ASSERT_EQ(mSim.command("send 265 2"), "ok");
    ASSERT_EQ(mSim.command("send 257 12005"), "ok");
    // The error is sent last, so its notice shows up only if the two messages ahead of it did not
    // block the queue.
    ASSERT_TRUE(pollUntil([&] { return mManager->getNoticeId() == 12005; }, 0));
    EXPECT_EQ(mManager->pendingMessages(), 0u);
}

TEST_F(QelKivraTest, AMaintenanceNoticeCountsDownToMaintenance) {
    start();
    const u32 t = mClock.ms;
    // The 3 in the notice arms a delay of 240000 ms, one minute more than the number sent.
    ASSERT_EQ(mSim.command("send 260 1 3"), "ok");
    ASSERT_TRUE(pollUntil([&] { return mManager->networkStatus().maintenanceDelay == 240000; }, 0));
    // The clock is set from t, not stepped, so the countdown is exact: 240000 - 60000 = 180000 ms,
    // reported as 3 minutes. This holds only if the notice was taken while the clock still read t.
    mClock.ms = t + 60000;
    mManager->poll();
    EXPECT_EQ(mManager->networkStatus().maintenanceCountdown, 180000);
    s32 minutes = 0;
    EXPECT_EQ(mManager->getServiceNotice(&minutes), 3);
    EXPECT_EQ(minutes, 3);
    // One millisecond past the delay the notice changes from 3 (announced) to 4 (begun), and the
    // online state follows in the same poll.
    mClock.ms = t + 240001;
    mManager->poll();
    EXPECT_EQ(mManager->getServiceNotice(&minutes), 4);
    EXPECT_EQ(mManager->getOnlineState(), kOnlineMaintenance);
}

TEST_F(QelKivraTest, ANoticeWithoutItsFlagOrMinutesArmsNothing) {
    start();
    for (const char* notice : {"send 260 0 3", "send 260 1"}) {
        // The line count keeps the second round from matching the "tx 260" line that the first
        // round left in the log.
        const int before = static_cast<int>(mSim.peer().lineCount());
        ASSERT_EQ(mSim.command(notice), "ok");
        ASSERT_GE(mSim.peer().waitForPrefix("tx 260", static_cast<size_t>(before)), 0);
        // A notice that is ignored changes nothing that could be waited for. Once the simulator
        // has logged it as sent, fifty frames with real pauses give it time to arrive and be
        // handled.
        for (int i = 0; i < 50; ++i) {
            frame();
            port::sleepMs(1);
        }
        // A jump of 300000 ms goes beyond the 240000 ms that a valid notice of 3 minutes would
        // arm, so a delay armed by mistake would show as maintenance. The value -1 means that
        // nothing is armed.
        frame(300000);
        EXPECT_EQ(mManager->networkStatus().maintenanceDelay, -1) << notice;
        EXPECT_EQ(mManager->networkStatus().maintenanceCountdown, -1) << notice;
        EXPECT_EQ(mManager->getOnlineState(), kOnlineReady) << notice;
    }
}

TEST_F(QelKivraTest, OpeningHoursGiveTheNoticeStates) {
    start();
    mManager->setOpenHours(10, 0, 22, 0, 30);
    struct Case {
        s32 minute;
        s32 result;
        s32 notice;
        QelKivraOnlineState online;
    };
    // Times are minutes of the day. At 21:29 there are 31 minutes left, more than the warning of
    // 30, so the result is -1. At 21:40 the 20 minutes left are reported, and the online state is
    // closed already although the shop is still open. The closing minute itself, 22:00, counts as
    // closed.
    const Case cases[] = {
        {21 * 60 + 29, -1, 1, kOnlineReady},
        {21 * 60 + 40, 20, 5, kOnlineClosed},
        {22 * 60, 0, 6, kOnlineClosed},
        {9 * 60 + 59, 0, 6, kOnlineClosed},
    };
    for (const Case& c : cases) {
        mClock.minute = c.minute;
        frame();
        s32 minutes = -1;
        EXPECT_EQ(mManager->networkStatus().minutesToClose(), c.result) << c.minute;
        EXPECT_EQ(mManager->getServiceNotice(&minutes), c.notice) << c.minute;
        if (c.notice == 5) {
            EXPECT_EQ(minutes, 20);
        }
        EXPECT_EQ(mManager->getOnlineState(), c.online) << c.minute;
    }
}

TEST(QelKivraOpenHours, TheWindowAndItsWarning) {
    struct Case {
        s32 startHour, startMinute, endHour, endMinute, warning;
        bool enabled;
        s32 length, warningKept;
    };
    // A window over midnight gains a day: 120 - 1320 + 1440 = 240 minutes. Equal start and end
    // times disable the hours instead of meaning a full day. A warning longer than the window is
    // cut to it, here from 30 to 20.
    const Case cases[] = {
        {22, 0, 2, 0, 30, true, 240, 30},
        {10, 0, 10, 0, 30, false, 0, 0},
        {10, 0, 10, 20, 30, true, 20, 20},
        {0x10000 + 10, 0, 22, 0, 5, true, 720, 5}, // only the low 16 bits count
    };
    for (const Case& c : cases) {
        QelKivraOpenHours hours;
        hours.set(c.startHour, c.startMinute, c.endHour, c.endMinute, c.warning);
        EXPECT_EQ(hours.enabled, c.enabled);
        if (c.enabled) {
            EXPECT_EQ(hours.length, c.length);
            EXPECT_EQ(hours.warning, c.warningKept);
        }
    }
    QelKivraOpenHours overMidnight;
    overMidnight.set(22, 0, 2, 0, 30);
    // Time is counted from the opening: 23:00 is 60 minutes in with 180 left, so no warning is
    // due; 1:45 is 225 in with 15 left; 3:00 is 300 in, past the length of 240.
    EXPECT_EQ(overMidnight.check(23 * 60), -1);
    EXPECT_EQ(overMidnight.check(1 * 60 + 45), 15);
    EXPECT_EQ(overMidnight.check(3 * 60), 0);
    // Hours that were never set do not limit play: the result is the same -1 as well inside a
    // window, even at midnight.
    EXPECT_EQ(QelKivraOpenHours().check(0), -1);
}

TEST_F(QelKivraTest, TwoNetworkErrorsKeepTheFirstNoticeUntilTheNextConnection) {
    start();
    ASSERT_EQ(mSim.command("send 257 12002"), "ok");
    ASSERT_TRUE(pollUntil([&] { return mManager->getNoticeId() != 0; }, 0));
    // The time is kept next to the id because a second error could leave the id alone and still
    // restart the notice.
    const u32 noticeTime = mManager->getNoticeTime();
    ASSERT_EQ(mSim.command("send 257 12003"), "ok");
    ASSERT_TRUE(
        pollUntil([&] { return kivraNetworkStatusCode() == 0 && mManager->pendingMessages() == 0; }, 0));
    frame();
    EXPECT_EQ(mManager->getNoticeId(), 12002);
    EXPECT_EQ(mManager->getNoticeTime(), noticeTime);
    EXPECT_EQ(mManager->getOnlineState(), kOnlineNotReady);
    // The recovery runs the sequence again and forgets the notice.
    ASSERT_EQ(mSim.command("send 259"), "ok");
    ASSERT_TRUE(pollUntil([&] { return mManager->getNoticeId() == 0; }, 0));
}

TEST(QelKivraWithoutService, StartsOfflineWithoutAClientVersion) {
    ScopedRuntimeFolder runtime;
    // The card reader slots are one instance for the whole process, so what an earlier test left
    // in them has to be cleared.
    CardReaderSlots::instance().reset();
    FakeCardIo io;
    QelKivraPlayerCard cards[2];
    QelKivraPlayerCard* pointers[2] = {&cards[0], &cards[1]};
    SystemSetting system{};
    GameSetting game{};
    QelKivraSettingsProvider provider(system, game);
    // The manager is given pointers to the card reader, the cards and the provider. Declared last,
    // it is destroyed first, while those objects still exist.
    QelKivra manager(&io, pointers, &provider);
    EXPECT_EQ(manager.getOnlineState(), kOnlineStarting);
    EXPECT_EQ(manager.getClientVersion(), "");
    // The state stays at starting until the first poll, which finds no service and moves it to not
    // ready.
    manager.poll();
    EXPECT_EQ(manager.getOnlineState(), kOnlineNotReady);
    // A player plays at once, without a card, and the game comes back to idle.
    manager.beginPlayer(0);
    // The number of polls is limited, so a player who never settles fails the next check instead
    // of hanging the test.
    for (int i = 0; i < 5 && !manager.isPlayerSettled(0); ++i)
        manager.poll();
    EXPECT_EQ(manager.gameStatus().players[0]->state, QelKivraPlayerController::kPlaying);
    manager.endPlayer(0);
    for (int i = 0; i < 10 && !manager.isIdle(); ++i)
        manager.poll();
    EXPECT_TRUE(manager.isIdle());
}

} // namespace
