// The network-service client and its functions against the service simulator, a process of its
// own in the test's runtime folder.

#include "platform/arcade/kivra_error_text.h"
#include "platform/arcade/kivra_functions.h"

#include "port/ipc/tests/runtime_folder_fixture.h"
#include "port/sys/clock.h"
#include "port/sys/code_page.h"
#include "tests/support/kivra_simulator.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kCardId[] = "0123456789ABCDEF";

std::string sjis(const char* utf8) {
    std::string out;
    port::convertText(port::CodePage::Utf8, port::CodePage::System, utf8, out);
    return out;
}

class KivraClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mSim.running());
        ASSERT_EQ(kivraCreate(&KivraEventRecorder::callback), 1);
        // The simulator answers the connect with a certificate notice.
        ASSERT_TRUE(mEvents.waitFor(CCOMMAND_NEWSDOWN));
    }
    void TearDown() override { kivraDestroy(); }

    ScopedRuntimeFolder mRuntime;
    KivraSimulator mSim;
    KivraEventRecorder mEvents;
};

TEST_F(KivraClientTest, StartAnnouncesTheProgramAndTheCertificateNoticeGivesTwoEvents) {
    ASSERT_TRUE(mSim.waitForCommand(LCOMMAND_CONNECT_REQUEST));
    std::vector<KivraSimulator::Received> sent = mSim.received();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, LCOMMAND_CLIENT_START);
    ASSERT_EQ(sent[0].payload.size(), 300u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].payload.data() + 265)), "2.78 2014/05/20");
    EXPECT_EQ(sent[1].type, LCOMMAND_CONNECT_REQUEST);
    EXPECT_STREQ(kivraClientVersion(), "2.78 2014/05/20");

    std::vector<KivraEventRecorder::Event> events = mEvents.events();
    size_t at = 0;
    while (at < events.size() && events[at].event != CCOMMAND_CERT_INIT)
        ++at;
    ASSERT_LT(at + 1, events.size());
    EXPECT_EQ(events[at + 1].event, CCOMMAND_NEWSDOWN);
    EXPECT_EQ(events[at].authenticated, 1u);
    EXPECT_EQ(events[at + 1].authenticated, 1u);
    // Gone after the second call, once the dispatch thread has returned from it.
    ASSERT_TRUE(waitUntil([] { return kivraNewsValid() == -1; }));
    EXPECT_STREQ(kivraCertificateText(), "");
    EXPECT_EQ(kivraNewsValid(), -1);
    u8 info[120];
    kivraCertificateInfo(info);
    EXPECT_EQ(readU32(info), 0u);
    EXPECT_EQ(kivraAuthenticated(), 1);
}

TEST_F(KivraClientTest, TheCertificateTextInfoAndNewsAreThereDuringBothCalls) {
    kivraDestroy();
    mEvents.setInspector([](s32 event) {
        if (event != CCOMMAND_CERT_INIT && event != CCOMMAND_NEWSDOWN)
            return std::string();
        u8 info[120];
        kivraCertificateInfo(info);
        return std::string(kivraCertificateText()) + "|" + std::to_string(readU32(info)) + "|" +
               std::to_string(kivraNewsValid()) + "|" + reinterpret_cast<const char*>(kivraNewsBlock());
    });
    ASSERT_EQ(kivraCreate(&KivraEventRecorder::callback), 1);
    ASSERT_TRUE(mEvents.waitFor(CCOMMAND_NEWSDOWN, 2));
    std::vector<std::string> seen;
    for (const KivraEventRecorder::Event& e : mEvents.events()) {
        if (e.event == CCOMMAND_CERT_INIT || e.event == CCOMMAND_NEWSDOWN)
            seen.push_back(e.seen);
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2], "card_id=0000111122223333|12|1|news of the day");
    EXPECT_EQ(seen[3], seen[2]);
}

TEST_F(KivraClientTest, AMaintenanceErrorSetsInMaintenanceUntilRecovery) {
    std::atomic<s32> during{-1};
    mEvents.setInspector([&](s32 event) {
        if (event == CCOMMAND_NW_ERROR)
            during = kivraInMaintenance();
        return std::string();
    });
    ASSERT_EQ(mSim.command("send 257 0x20000001"), "ok");
    ASSERT_TRUE(mEvents.waitFor(CCOMMAND_NW_ERROR));
    EXPECT_EQ(during.load(), 1);
    EXPECT_EQ(kivraInMaintenance(), 1);
    EXPECT_EQ(kivraAuthenticated(), 0);
    const int recovered = mEvents.count(CCOMMAND_NWRECOVER);
    ASSERT_EQ(mSim.command("send 259"), "ok");
    ASSERT_TRUE(mEvents.waitFor(CCOMMAND_NWRECOVER, recovered + 1));
    EXPECT_EQ(kivraInMaintenance(), 0);
}

TEST_F(KivraClientTest, ArgumentChecksRefuseWithoutSending) {
    // Income: refused while the income mode is 0, sent again after mode 1.
    ASSERT_EQ(kivraSetIncomeMode(0), 1);
    EXPECT_EQ(kivraIncomeMode(), 0);
    EXPECT_EQ(kivraIncome(nullptr, 0, 0, nullptr), 0);
    ASSERT_EQ(kivraSetIncomeMode(1), 1);
    EXPECT_EQ(kivraIncome(nullptr, 0, 0, nullptr), 1);
    ASSERT_TRUE(mSim.waitForCommand(LCOMMAND_INCOME_START_REQUEST));
    EXPECT_EQ(mSim.received().back().type, LCOMMAND_INCOME_START_REQUEST);
    EXPECT_EQ(kivraIncome("short", 0, 0, nullptr), 0);
    EXPECT_EQ(kivraIncome(nullptr, 8, 0, nullptr), 0);
    EXPECT_EQ(kivraIncome(nullptr, 0, 4, nullptr), 0);

    const u8 data[4] = {1, 2, 3, 4};
    struct Upload {
        s32 id;
        s32 expected;
    };
    for (Upload u : {Upload{0, 1}, Upload{1, 1}, Upload{100, 1}, Upload{2, 0}, Upload{99, 0}, Upload{-1, 0}})
        EXPECT_EQ(kivraUploadConfig(u.id, data, 4), u.expected) << u.id;
    EXPECT_EQ(kivraUploadConfig(0, nullptr, 4), 0);
    EXPECT_EQ(kivraUploadConfig(0, data, 0), 0);

    EXPECT_EQ(kivraCardSelect("0123456789ABCDE", 259, nullptr), 0);
    EXPECT_EQ(kivraCardSelect("0123456789ABCDEF0", 259, nullptr), 0);
    EXPECT_EQ(kivraGameStatus(3, nullptr), 0);
    EXPECT_EQ(kivraCardInsert(kCardId, 0, 515, data, 4, 0), 0);
    EXPECT_EQ(kivraCardUpdate(kCardId, 772, nullptr, 4, 0), 0);
    EXPECT_EQ(kivraCardUpdate(kCardId, 772, data, 4, 2), 0);
    EXPECT_EQ(kivraCardBuyItem(kCardId, 0, 0), 0);
    EXPECT_EQ(kivraCardTakeover(kCardId, 0, kCardId), 0);
    EXPECT_EQ(kivraEcho(nullptr), 0);
    EXPECT_EQ(kivraHttpGet(KivraHttpTarget{}), 0);
}

TEST_F(KivraClientTest, ACardCommandWaitsForTheReplyOfTheOneBefore) {
    ASSERT_EQ(mSim.command("card " + std::string(kCardId) + " known"), "ok");
    ASSERT_EQ(mSim.command("withhold 9"), "ok");
    ASSERT_EQ(kivraCardSelect(kCardId, 259, nullptr), 1);
    EXPECT_EQ(kivraCardSelect(kCardId, 260, nullptr), 2);
    EXPECT_STREQ(kivraLastCardId(), kCardId);
    ASSERT_TRUE(mSim.waitForCommand(LCOMMAND_CARD_SELECT_REQUEST));
    ASSERT_EQ(mSim.command("sync"), "ok");
    EXPECT_FALSE(mSim.waitForCommand(LCOMMAND_CARD_SELECT_REQUEST, 2, 100));

    // The reply ends the wait.
    ASSERT_EQ(kivraCardReissueTest(kCardId), 2);
    ASSERT_EQ(mSim.command("send 271"), "ok"); // a disconnect notice also ends it
    ASSERT_TRUE(mEvents.waitFor(CCOMMAND_DISCONNECT));
    EXPECT_EQ(kivraCardReissueTest(kCardId), 1);
    ASSERT_TRUE(mEvents.waitFor(CCOMMAND_CARD_REISSUE_TEST));
    EXPECT_EQ(kivraCardReissueTest(kCardId), 1);
}

TEST_F(KivraClientTest, ACardGuardWhoseReplyNeverCameIsReleasedAfter30Seconds) {
    struct FakeClock {
        std::atomic<u32> ms{1000};
    } clock;
    port::ClockHooks hooks;
    hooks.milliseconds = [](void* user) { return static_cast<FakeClock*>(user)->ms.load(); };
    hooks.user = &clock;
    port::installClockHooks(&hooks);
    ASSERT_EQ(mSim.command("withhold 16"), "ok");
    EXPECT_EQ(kivraCardReissueTest(kCardId), 1);
    clock.ms += KivraClient::kCardBusyReleaseMs;
    EXPECT_EQ(kivraCardReissueTest(kCardId), 2);
    clock.ms += 1;
    EXPECT_EQ(kivraCardReissueTest(kCardId), 1);
    port::installClockHooks(nullptr);
}

TEST_F(KivraClientTest, ACommandLongerThanThePipeTakesIsRefusedAndTheLinkStaysUp) {
    const int errors = mEvents.count(CCOMMAND_ERROR);
    std::vector<u8> data(4u << 20, 'x');
    EXPECT_EQ(kivraCardUpdate(kCardId, 772, data.data(), static_cast<s32>(data.size()), 0), 0);
    EXPECT_TRUE(mEvents.waitFor(CCOMMAND_ERROR, errors + 1));
    // Nothing was queued, so the card guard is open again and the link still carries commands.
    EXPECT_EQ(kivraCardReissueTest(kCardId), 1);
    EXPECT_TRUE(mSim.waitForCommand(LCOMMAND_CARD_REISSUE_TEST_REQUEST));
    EXPECT_TRUE(mEvents.waitFor(CCOMMAND_CARD_REISSUE_TEST));
}

TEST_F(KivraClientTest, MalformedFramesAreDroppedUnknownTypesReportedAndTheLinkStaysUp) {
    const int errors = mEvents.count(CCOMMAND_ERROR);
    ASSERT_EQ(mSim.command("malformed"), "ok");
    ASSERT_EQ(mSim.command("unknown 299"), "ok");
    ASSERT_TRUE(mEvents.waitFor(CCOMMAND_ERROR, errors + 1));
    EXPECT_EQ(mEvents.count(CCOMMAND_SHOPPING), 0);
    EXPECT_EQ(kivraRequestServiceVersion(), 1);
    EXPECT_TRUE(mEvents.waitFor(CCOMMAND_SERVICE_VERSION));
    EXPECT_EQ(mEvents.count(CCOMMAND_NW_ERROR), 0);
}

TEST_F(KivraClientTest, TheSimulatorsHelpListsEveryCommandOnOneLine) {
    expectHelpLists(mSim.peer(), {"card", "withhold", "delay", "send", "malformed", "unknown", "raw", "close",
                                  "sync", "quit"});
    EXPECT_EQ(mSim.command("sync"), "ok");
}

TEST_F(KivraClientTest, ALostPipeReportsTheLossAndLaterCommandsFail) {
    LogCapture log;
    ASSERT_EQ(mSim.command("close"), "ok");
    ASSERT_TRUE(mEvents.waitFor(CCOMMAND_NW_ERROR));
    // The log says so too, once.
    EXPECT_EQ(log.count("kivra: the network service's pipe was lost"), 1u);
    EXPECT_EQ(mEvents.events().back().authenticated, 0u);
    EXPECT_EQ(kivraAuthenticated(), 0);
    EXPECT_EQ(static_cast<u32>(kivraNetworkStatusCode()), kKivraNotInitialised);
    const int errors = mEvents.count(CCOMMAND_ERROR);
    EXPECT_EQ(kivraConnect(), -1);
    EXPECT_EQ(kivraCardSelect(kCardId, 259, nullptr), -1);
    EXPECT_TRUE(mEvents.waitFor(CCOMMAND_ERROR, errors + 2));
}

TEST_F(KivraClientTest, DestroyingTheClientSendsTheEndFirst) {
    const LogCapture log;
    kivraDestroy();
    EXPECT_FALSE(log.contains("pipe was lost"));
    EXPECT_TRUE(mSim.waitForCommand(LCOMMAND_CLIENT_END));
    EXPECT_EQ(kivraAuthenticated(), 0);
    EXPECT_STREQ(kivraNetworkStatusText(), "----");
}

TEST_F(KivraClientTest, ErrorTextsOfTheFourKindsAndTheSystem) {
    EXPECT_EQ(kivraErrorText(2, 115, nullptr, 0), sjis("KIVRAサーバに接続できませんでした。"));
    // "不明なエラーコードです。" in code page 932, from its code table.
    const std::string unknown =
        "\x95\x73\x96\xBE\x82\xC8\x83\x47\x83\x89\x81\x5B\x83\x52\x81\x5B\x83\x68\x82\xC5"
        "\x82\xB7\x81\x42";
    EXPECT_EQ(kivraErrorText(1, 0x21000012, nullptr, 0), unknown);
    EXPECT_EQ(kivraErrorText(0, 0x20000012, nullptr, 0), unknown);
    EXPECT_EQ(kivraErrorText(5, 1, nullptr, 0), unknown);
    EXPECT_EQ(kivraErrorText(0, 12100, nullptr, 0), sjis("HTTP通信中にエラーが発生しました。"));
    EXPECT_EQ(kivraErrorText(3, 49, nullptr, 0), sjis("メンテナンス時間中です。"));
    EXPECT_EQ(kivraErrorText(4, 2, nullptr, 64), nullptr);
    char buffer[8];
    EXPECT_EQ(kivraErrorText(4, 2, buffer, sizeof(buffer)), buffer);
    EXPECT_EQ(std::strlen(buffer), 7u); // cut to the buffer
    char wide[256];
    kivraErrorText(4, 999999, wide, sizeof(wide));
    EXPECT_EQ(std::string(wide), sjis("エラーに対応するメッセージが定義されていません。"));
}

TEST(KivraWithoutClient, FunctionsReportTheMissingClient) {
    EXPECT_EQ(kivraCardSelect(kCardId, 259, nullptr), -1);
    EXPECT_EQ(kivraAuthenticated(), 0);
    EXPECT_EQ(kivraInMaintenance(), 0);
    EXPECT_STREQ(kivraNetworkStatusText(), "----");
    EXPECT_EQ(kivraNetworkStatusCode(), -1);
    EXPECT_EQ(kivraFreeTickets(), -1);
    EXPECT_EQ(kivraClientVersion(), nullptr);
    EXPECT_EQ(kivraErrorText(2, 115, nullptr, 0), nullptr);
    EXPECT_EQ(kivraEventData(), nullptr);
}

TEST(KivraWithoutService, CreateFailsWithASystemError) {
    ScopedRuntimeFolder runtime;
    KivraEventRecorder events;
    EXPECT_EQ(kivraCreate(&KivraEventRecorder::callback), -1);
    ASSERT_EQ(events.count(CCOMMAND_ERROR), 1);
    EXPECT_EQ(kivraCardSelect(kCardId, 259, nullptr), -1);
    EXPECT_EQ(kivraCreate(nullptr), -1);
}

} // namespace

namespace {

TEST(KivraSimulatorProgram, RefusesArgumentsItDoesNotKnow) {
    expectArgumentsRefused(KIVRASIM_PROGRAM, {"--frobnicate", "extra", "-v"}, "usage: kivrasim");
}

} // namespace
