// The network test screen on a service manager that talks to the network-service simulator.
// Built outside the unity batches: the service fixtures bring their own temporary-folder class.

#include "operator/tests/testmode_fixture.h"

#include "operator/service/testmode_service.h"
#include "operator/testmode_check_screens.h"
#include "operator/testmode_program.h"
#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/tests/qel_kivra_fixture.h"

namespace {

// Joins the real screens and the real service manager to the simulator, with a clock that moves
// only when a test moves it. A test drives both sides through pass and reads the screen's cells or
// the commands that the simulator received.
class NetworkScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The card slots are one instance shared by the whole process, so they are cleared before
        // and after each test to keep one test's state out of the next.
        CardReaderSlots::instance().reset();
        texts.parse(testmode_test::bytesOf(tools::defaultLanguageFile()));
        data = hx::loadTestModeData();
        ASSERT_TRUE(testmode_test::waitAllIdle(data->manager));
        data->manager.applyLoaded();
        // Set once the records are loaded and before the service is made, so the generator has a
        // manager by the time a configuration is uploaded.
        generatorManager = &data->manager;
        service = std::make_unique<TestModeService>(&io, generator);
        context = std::make_unique<TestModeContext>(
            TestModeContext{texts, data->manager, 640, 480, &io, &service->manager()});
        forms = buildTestModeForms(*context);
        forms->root->setText(&text);
        forms->root->setInput(&input);
    }
    void TearDown() override {
        // The forms go before the service, because they were built on a context that points to the
        // service's manager.
        forms.reset();
        service.reset();
        CardReaderSlots::instance().reset();
    }

    // One pass of the program: the screens, then the service.
    void pass(u32 keys) {
        input.keys = keys;
        forms->root->step();
        forms->root->draw();
        // The clock moves between the screens and the service, and the service comes last. The
        // screens therefore show the state of the pass before, and a test needs one more pass
        // after a state change before it reads a cell.
        clock.ms += 16;
        service->poll();
    }
    // The second pass lets the keys go, so that two presses of the same key count as two.
    void press(u32 keys) {
        pass(keys);
        pass(0);
    }
    bool passUntil(const std::function<bool()>& done) {
        // At most 2500 passes: 40 seconds on the test's clock at 16 ms each, and at least 5
        // seconds of real time in the sleeps. The condition is asked after a pass, so one pass
        // runs even when it already holds.
        for (int i = 0; i < 2500; ++i) {
            pass(0);
            if (done())
                return true;
            port::sleepMs(2);
        }
        return false;
    }
    QelKivra& manager() { return service->manager(); }
    CTestModeForm_NetworkTest& screen() {
        // The cast is not checked at run time. It holds as long as the network test is sub-form 2
        // of the main menu, the same place that openNetworkTest reaches with two steps down.
        return *static_cast<CTestModeForm_NetworkTest*>(forms->mainMenu->subForm(2));
    }
    const char* info(s32 row) { return screen().information().cell(row, 1); }
    // The state's number is the line's number, so the lines of this category must keep the order
    // of the online states.
    const char* stateText(s32 state) { return texts.lineByName("NETWORKTEST_INFORMATION_VALUE", state); }
    void openNetworkTest() {
        pass(0);
        press(hx::kKeyDown);
        press(hx::kKeyDown);
        press(hx::kKeyDecide);
        ASSERT_EQ(forms->mainMenu->describe().substr(0, 17), "networktest row 0");
    }

    testmode_test::StoreFolder store;
    testmode_test::ToolkitSettingsGuard guard;
    ScopedRuntimeFolder runtime;
    ScopedTestClock clock;
    KivraSimulator sim;
    FakeCardIo io;
    LanguageTextTable texts;
    std::unique_ptr<hx::TestModeData> data;
    // Must be declared before the generator, which is built from it while it is still null. The
    // generator follows this variable, not the value it had then, and so sees what SetUp puts in
    // later.
    hx::HXDataManager* generatorManager = nullptr;
    TestModeKivraConfigGenerator generator{generatorManager};
    std::unique_ptr<TestModeService> service;
    std::unique_ptr<TestModeContext> context;
    std::unique_ptr<TestModeForms> forms;
    hx::NullRenderText text;
    hx::ScriptedInput input;
};

TEST_F(NetworkScreensTest, UntilTheSequenceEndsOnlyTheStateShowsThenTheServicesInformation) {
    openNetworkTest();
    ASSERT_EQ(manager().getOnlineState(), kOnlineStarting);
    pass(0);
    EXPECT_STREQ(info(0), stateText(kOnlineStarting));
    for (s32 row = 1; row < 13; ++row)
        EXPECT_STREQ(info(row), "") << row;

    ASSERT_TRUE(passUntil([&] { return manager().getOnlineState() == kOnlineReady; }));
    pass(0);
    EXPECT_STREQ(info(0), stateText(kOnlineReady));
    EXPECT_STREQ(info(1), "SIM SHOP");
    EXPECT_STREQ(info(3), "203.0.113.5");
    // The adapter's address, mask, second name server, name, gateway and first name server.
    const char* const adapter[6] = {"192.168.0.20", "255.255.255.0", "192.168.0.3",
                                    "sim0",         "192.168.0.1",   "192.168.0.2"};
    for (s32 i = 0; i < 6; ++i)
        EXPECT_STREQ(info(4 + i), adapter[i]) << i;
    EXPECT_STREQ(info(10), "kivrasim 1.0");
    EXPECT_STREQ(info(11), "2.78 2014/05/20");
    // The number is taken from the manager, as it can differ from run to run.
    EXPECT_EQ(std::string(info(12)), std::to_string(manager().getGlobalAddressValue()) + " msec");
}

TEST_F(NetworkScreensTest, ReconnectRunsDisconnectConnectAndTheSequenceWhileTheScreenStays) {
    openNetworkTest();
    ASSERT_TRUE(passUntil([&] { return manager().getOnlineState() == kOnlineReady; }));
    // The commands of the first start-up are counted here, so that only those caused by the key
    // press are compared.
    const size_t before = sim.commandTypes().size();
    press(hx::kKeyDecide);
    EXPECT_EQ(forms->mainMenu->describe().substr(0, 17), "networktest row 0");
    // This wait means something only because the press has already taken the state away from
    // ready; otherwise it would end after one pass.
    ASSERT_TRUE(passUntil([&] { return manager().getOnlineState() == kOnlineReady; }));
    const std::vector<u32> types = sim.commandTypes();
    const std::vector<u32> expected = {
        LCOMMAND_DISCONNECT_REQUEST,      LCOMMAND_CONNECT_REQUEST,      LCOMMAND_SERVICE_VERSION_REQUEST,
        LCOMMAND_GLOBALADDR_REQUEST,      LCOMMAND_ADAPTER_INFO_REQUEST, LCOMMAND_LOCALNW_INFO_REQUEST,
        LCOMMAND_SET_INCOME_MODE_REQUEST, LCOMMAND_CARD_SELECT_REQUEST,  LCOMMAND_UPLOAD_CONFIG_REQUEST};
    EXPECT_EQ(std::vector<u32>(types.begin() + static_cast<long>(before), types.end()), expected);
    // The upload carries the saved system record, then the game record.
    const std::vector<u8> upload = sim.received().back().payload;
    // The two records, 84 + 36 = 120 bytes, start after 8 bytes and are followed by 3 more, 131 in
    // all.
    ASSERT_EQ(upload.size(), 8u + 120 + 3);
    EXPECT_EQ(std::memcmp(upload.data() + 8, data->manager.blockData(kSystemSettingBlock), 84), 0);
    EXPECT_EQ(std::memcmp(upload.data() + 8 + 84, data->manager.blockData(kGameSettingBlock), 36), 0);
    EXPECT_EQ(forms->mainMenu->describe().substr(0, 17), "networktest row 0");
}

TEST_F(NetworkScreensTest, TheNetworkTimeWindowOfTheSavedSettingsGivesTheOnlineState) {
    ASSERT_TRUE(passUntil([&] { return manager().getOnlineState() == kOnlineReady; }));
    u8* system = data->manager.blockData(kSystemSettingBlock);
    // Words 15 to 20: the switch, still off, then 22:00, 6:00 and 30 minutes.
    const s32 words[6] = {0, 22, 0, 6, 0, 30};
    for (s32 i = 0; i < 6; ++i)
        hx::setRecordWord(system, SystemSetting::kOpenHoursOn + static_cast<u32>(i), words[i]);
    clock.minute = 5 * 60 + 40;
    applyNetworkTimeWindow(manager(), system);
    pass(0);
    EXPECT_EQ(manager().getOnlineState(), kOnlineReady) << "word 15 off: no window";

    hx::setRecordWord(system, SystemSetting::kOpenHoursOn, 1);
    applyNetworkTimeWindow(manager(), system);
    // The window runs from 22:00 over midnight. 5:40 lies before 6:00 and is closed all the same,
    // because the 30 minutes come off the end and leave 5:30. Noon lies outside and 23:00 inside.
    // The window is set once, and each pass then compares it with the clock's minute, counted from
    // midnight.
    const struct {
        s32 minute;
        QelKivraOnlineState state;
    } cases[] = {{5 * 60 + 40, kOnlineClosed}, {12 * 60, kOnlineClosed}, {23 * 60, kOnlineReady}};
    for (const auto& c : cases) {
        clock.minute = c.minute;
        pass(0);
        EXPECT_EQ(manager().getOnlineState(), c.state) << c.minute;
    }
}

} // namespace
