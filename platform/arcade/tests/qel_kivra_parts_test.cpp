// The service layer's parts on their own: the card-reader slots on a card slot the test drives,
// commands without a service, the card object, the settings provider and the notifier.

#include "platform/arcade/tests/qel_kivra_fixture.h"

#include "platform/arcade/qel_kivra_messages.h"
#include "port/sys/code_page.h"

#include <string>
#include <vector>

namespace {

const char kTrackerCard[] = "1111222233334444";

class CardReaderSlotsTest : public ::testing::Test {
protected:
    CardReaderSlots tracker;
    FakeCardIo io;
};

TEST_F(CardReaderSlotsTest, AWaitEndsWithTheCardsId) {
    ASSERT_EQ(tracker.request(0), 1);
    EXPECT_EQ(tracker.request(0), 0);
    tracker.update(&io);
    EXPECT_EQ(tracker.getState(0), CardReaderSlots::kWaiting);
    EXPECT_EQ(io.request[0], kCardRequestWait);
    // A wait that ends without a card starts again.
    io.request[0] = kCardRequestIdle;
    io.result[0] = kCardResultTimedOut;
    tracker.update(&io);
    EXPECT_EQ(io.request[0], kCardRequestWait);
    EXPECT_EQ(tracker.getCardId(0), nullptr);
    io.layCard(0, kTrackerCard);
    tracker.update(&io);
    EXPECT_EQ(tracker.getState(0), CardReaderSlots::kIdle);
    ASSERT_NE(tracker.getCardId(0), nullptr);
    EXPECT_STREQ(tracker.getCardId(0), kTrackerCard);
}

TEST_F(CardReaderSlotsTest, ARequestWhileTheReaderIsBusyStartsOnceItIsFree) {
    io.request[1] = kCardRequestRead;
    ASSERT_EQ(tracker.request(1), 1);
    tracker.update(&io);
    EXPECT_EQ(tracker.getState(1), CardReaderSlots::kRestart);
    io.request[1] = kCardRequestIdle;
    tracker.update(&io);
    EXPECT_EQ(tracker.getState(1), CardReaderSlots::kWaiting);
}

TEST_F(CardReaderSlotsTest, ACancelEndsTheWaitAndASlotWithoutARequestIsIdleAtOnce) {
    tracker.request(0);
    tracker.update(&io);
    ASSERT_EQ(tracker.release(0), 1);
    tracker.update(&io);
    EXPECT_EQ(io.cancels, 1);
    EXPECT_EQ(tracker.getState(0), CardReaderSlots::kIdle);

    // Cancelled before the reader took it: nothing to cancel, the slot is free again.
    tracker.request(0);
    tracker.release(0);
    tracker.update(&io);
    EXPECT_EQ(tracker.getState(0), CardReaderSlots::kIdle);
    EXPECT_EQ(io.cancels, 1);
    EXPECT_EQ(tracker.request(0), 1);
    EXPECT_EQ(tracker.release(1), 0);
}

TEST_F(CardReaderSlotsTest, ASharedReaderServesTheFirstRequesterUntilItsWaitIsReleased) {
    io.players = 1;
    tracker.request(1);
    tracker.request(0);
    tracker.update(&io);
    EXPECT_EQ(tracker.getState(1), CardReaderSlots::kWaiting);
    EXPECT_EQ(tracker.getState(0), CardReaderSlots::kRestart);
    io.layCard(0, kTrackerCard);
    tracker.update(&io);
    EXPECT_STREQ(tracker.getCardId(1), kTrackerCard);
    // Still reserved for player 2.
    tracker.update(&io);
    EXPECT_EQ(tracker.getState(0), CardReaderSlots::kRestart);
    tracker.unclaim(1);
    tracker.update(&io);
    EXPECT_EQ(tracker.getState(0), CardReaderSlots::kWaiting);
}

TEST_F(CardReaderSlotsTest, AResetLetsGoOfTheSharedReadersClaim) {
    io.players = 1;
    tracker.request(1);
    tracker.update(&io);
    io.layCard(0, kTrackerCard);
    tracker.update(&io); // player 2's card read; the reader stays claimed for player 2
    tracker.reset();
    tracker.request(0);
    tracker.update(&io);
    EXPECT_EQ(tracker.getState(0), CardReaderSlots::kWaiting);
}

struct Cues {
    std::vector<int> heard;
};

QelKivraSoundHooks hooksFor(Cues& cues) {
    QelKivraSoundHooks hooks;
    hooks.requestSound0C0 = [](void* user) { static_cast<Cues*>(user)->heard.push_back(0x0C0); };
    hooks.requestSound0C1 = [](void* user) { static_cast<Cues*>(user)->heard.push_back(0x0C1); };
    hooks.requestSound24C = [](void* user) { static_cast<Cues*>(user)->heard.push_back(0x24C); };
    hooks.user = &cues;
    return hooks;
}

TEST(QelKivraNotifier, CuesBecomeTheGamesSoundRequests) {
    Cues cues;
    QelKivraNotifier notifier(hooksFor(cues));
    for (s32 cue : {0, 1, 2, 3, -1})
        notifier.notify(cue);
    EXPECT_EQ(cues.heard, (std::vector<int>{0x0C0, 0x0C1, 0x24C}));
}

TEST(QelKivraSettingsProvider, FillsTheTwoRecordsInto120Bytes) {
    SystemSetting system{};
    GameSetting game{};
    system.words[0] = 0x01020304;
    game.words[8] = 0x0A0B0C0D;
    QelKivraSettingsProvider provider(system, game);
    EXPECT_EQ(provider.getSize(0), 120u);
    u8 buffer[121];
    std::memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(provider.fill(0, buffer, 119), 0);
    EXPECT_EQ(buffer[0], 0xEE);
    ASSERT_EQ(provider.fill(0, buffer, 120), 1);
    EXPECT_EQ(std::memcmp(buffer, &system, 84), 0);
    EXPECT_EQ(std::memcmp(buffer + 84, &game, 36), 0);
    EXPECT_EQ(buffer[120], 0xEE);
}

TEST(QelKivraPlayerCard, DetailsAreNumbered100Then0To3AndPreparedFromTheKeptScores) {
    QelKivraPlayerCard card;
    const u32 numbers[] = {100, 0, 1, 2, 3};
    for (s32 i = 0; i < 5; ++i) {
        card.detailIndex = i;
        EXPECT_EQ(card.detailNumber(), numbers[i]);
    }
    card.mainScores[0] = 7;
    card.mainScores[1] = 3;
    card.mainScores[2] = static_cast<u32>(-12);
    card.subScores[3][7] = 0xFFFF;
    card.prepareDetail(0);
    ASSERT_TRUE(card.detailRecord);
    EXPECT_EQ(card.detailRecord->parameterColumns[0], 100u);
    EXPECT_EQ(card.detailRecord->score, -12);
    card.prepareDetail(4);
    EXPECT_EQ(card.detailRecord->parameterColumns[0], 3u);
    EXPECT_EQ(card.detailRecord->bigScore, 0xFFFF); // widened without sign

    card.prepareDetail(0);
    char text[128];
    card.formatCardText(text, sizeof(text));
    std::string expected;
    port::convertText(port::CodePage::Utf8, port::CodePage::System, "   7勝    3敗 勝率 70.0%\n-12 POINT",
                      expected);
    EXPECT_EQ(std::string(text), expected);
    QelKivraPlayerCard empty;
    empty.formatCardText(text, sizeof(text));
    port::convertText(port::CodePage::Utf8, port::CodePage::System, "   0勝    0敗 勝率 0.0%\n0 POINT",
                      expected);
    EXPECT_EQ(std::string(text), expected);
}

// Commands run on a manager that has no service: online state 2.
class QelKivraCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        CardReaderSlots::instance().reset();
        QelKivraPlayerCard* cards[2] = {&mCards[0], &mCards[1]};
        mManager = std::make_unique<QelKivra>(&mIo, cards, &mProvider);
        mManager->setNotifier(&mNotifier);
        mManager->poll();
    }
    void TearDown() override {
        mManager.reset();
        CardReaderSlots::instance().reset();
    }
    template <typename Command> Command& run(std::unique_ptr<Command> command) {
        Command& c = *command;
        mSlot.start(std::move(command), mList);
        mSlot.step(mList);
        return c;
    }
    // Attaches every command to player 1 and ends every sequence after it.
    struct List : QelKivraCommandManager::CommandList {
        explicit List(QelKivraCommandTest* owner) : test(owner) {}
        QelKivraCommandTest* test;
        void attach(QelKivraCommand& command) override {
            command.attach(0, &test->mCards[0], &test->mInfo, test->mManager.get());
        }
        std::unique_ptr<QelKivraCommand> next(s32 type, bool failed, QelKivraCommand&) override {
            test->mFinished.push_back({type, failed});
            return nullptr;
        }
    };

    ScopedRuntimeFolder mRuntime;
    ScopedTestClock mClock;
    FakeCardIo mIo;
    QelKivraPlayerCard mCards[2];
    SystemSetting mSystem{};
    GameSetting mGame{};
    QelKivraSettingsProvider mProvider{mSystem, mGame};
    Cues mCues;
    QelKivraNotifier mNotifier{hooksFor(mCues)};
    std::unique_ptr<QelKivra> mManager;
    VKT::CInfo mInfo;
    QelKivraCommandManager mSlot;
    List mList{this};
    std::vector<std::pair<s32, bool>> mFinished;
};

TEST_F(QelKivraCommandTest, AQuestionMovesItsCursorRoundAndDecides) {
    auto ask = std::make_unique<QelKivraCommand_ASK_USE>();
    QelKivraCommand_ASK_USE& q = *ask;
    q.attach(0, nullptr, nullptr, mManager.get());
    EXPECT_EQ(q.getCursor(), 0);
    q.onInput(kQelKivraLeft);
    EXPECT_EQ(q.getCursor(), 1);
    q.onInput(kQelKivraRight);
    EXPECT_EQ(q.getCursor(), 0);
    q.onInput(kQelKivraUp | kQelKivraDown); // not this question's keys
    EXPECT_EQ(q.getCursor(), 0);
    q.onInput(kQelKivraDecide | kQelKivraRight);
    EXPECT_EQ(q.state, QelKivraCommand::kDone);
    EXPECT_EQ(q.getCursor(), 0);
    EXPECT_EQ(mCues.heard, (std::vector<int>{0x0C0, 0x0C0, 0x0C1}));
    EXPECT_EQ(QelKivraCommand_ASK_INSERT().getCursor(), 1);

    // The timer answers with the cursor after 10 s.
    QelKivraCommand_ASK_REISSUE timed;
    timed.elapsed = 10000;
    timed.onTimer();
    EXPECT_EQ(timed.state, QelKivraCommand::kRunning);
    timed.elapsed = 10001;
    timed.onTimer();
    EXPECT_EQ(timed.state, QelKivraCommand::kDone);
}

TEST_F(QelKivraCommandTest, AMessageIgnoresDecideInItsFirst100Ms) {
    QelKivraCommand_MSG_SAVED saved;
    saved.elapsed = 100;
    saved.onInput(kQelKivraDecide);
    EXPECT_EQ(saved.state, QelKivraCommand::kRunning);
    saved.elapsed = 101;
    saved.onInput(kQelKivraDecide);
    EXPECT_EQ(saved.state, QelKivraCommand::kDone);

    QelKivraCommand_MSG_NOCARD shown;
    shown.elapsed = 1500;
    EXPECT_EQ(shown.execute(), 2);
    EXPECT_EQ(shown.state, QelKivraCommand::kRunning);
    shown.elapsed = 1501;
    shown.execute();
    EXPECT_EQ(shown.state, QelKivraCommand::kDone);
}

TEST_F(QelKivraCommandTest, WithoutAConnectionRequestsFailInsteadOfWaiting) {
    ASSERT_EQ(mManager->getOnlineState(), kOnlineNotReady);
    // Refused by the online check: the select carries the offline result.
    run(std::make_unique<QelKivraCommand_SELECT>());
    // The game-status report has no online check; the client cannot send it (-1).
    run(std::make_unique<QelKivraCommand_GAMESTATUS>(0));
    run(std::make_unique<QelKivraCommand_BEGIN>());
    run(std::make_unique<QelKivraCommand_END>());
    EXPECT_EQ(mFinished,
              (std::vector<std::pair<s32, bool>>{
                  {kCmdSelect, true}, {kCmdGameStatus, true}, {kCmdBegin, true}, {kCmdEnd, true}}));

    // In event mode the begin and the end are over at once; the continue still reports.
    mFinished.clear();
    mManager->setEventMode(1);
    run(std::make_unique<QelKivraCommand_BEGIN>());
    run(std::make_unique<QelKivraCommand_END>());
    run(std::make_unique<QelKivraCommand_CONTINUE>());
    EXPECT_EQ(mFinished, (std::vector<std::pair<s32, bool>>{
                             {kCmdBegin, false}, {kCmdEnd, false}, {kCmdContinue, true}}));
}

TEST_F(QelKivraCommandTest, TheOfflineSelectCarriesItsResultCode) {
    auto select = std::make_unique<QelKivraCommand_SELECT>();
    struct Keep : QelKivraCommandManager::CommandList {
        s32 code = -1;
        QelKivra* owner;
        void attach(QelKivraCommand& c) override { c.attach(0, nullptr, nullptr, owner); }
        std::unique_ptr<QelKivraCommand> next(s32, bool, QelKivraCommand& finished) override {
            code = static_cast<QelKivraCommand_SELECT&>(finished).resultCode;
            return nullptr;
        }
    } keep;
    keep.owner = mManager.get();
    QelKivraCommandManager slot;
    slot.start(std::move(select), keep);
    EXPECT_TRUE(slot.step(keep));
    EXPECT_EQ(keep.code, kQelKivraOffline);
}

// A card read ignores a cancel while the prompt has been up for a second or less.
TEST_F(QelKivraCommandTest, ACardReadTakesACancelOnlyAfterItsFirstSecond) {
    struct Case {
        u32 elapsed, bits;
        bool cancelled;
    } const cases[] = {{0, kQelKivraCancel, false},
                       {1000, kQelKivraCancel, false},
                       {1001, kQelKivraCancel, true},
                       {5000, kQelKivraCancel | kQelKivraLeft, true},
                       {5000, kQelKivraDecide, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.elapsed << " ms, bits 0x" << std::hex << c.bits);
        CardReaderSlots::instance().reset();
        ASSERT_EQ(CardReaderSlots::instance().request(0), 1);
        mInfo.setCardId("1111222233334444");
        QelKivraCommand_READ_VARIKA read;
        read.attach(0, &mCards[0], &mInfo, mManager.get());
        read.elapsed = c.elapsed;
        read.onInput(c.bits);
        EXPECT_EQ(read.state, c.cancelled ? QelKivraCommand::kFailed : QelKivraCommand::kRunning);
        EXPECT_EQ(std::string(mInfo.getCardId()), c.cancelled ? "" : "1111222233334444");
        EXPECT_EQ(CardReaderSlots::instance().getState(0) == CardReaderSlots::kRequested, !c.cancelled);
    }
}

// The income reports fail on an abort only once their request is out; any other command fails at
// once.
TEST_F(QelKivraCommandTest, AnIncomeReportAbortedBeforeItsRequestIsOutKeepsRunning) {
    std::vector<std::unique_ptr<QelKivraCommand>> reports;
    reports.push_back(std::make_unique<QelKivraCommand_BEGIN>());
    reports.push_back(std::make_unique<QelKivraCommand_CONTINUE>());
    reports.push_back(std::make_unique<QelKivraCommand_END>());
    reports.push_back(std::make_unique<QelKivraCommand_BEGIN_EVENTMODE>("1111222233334444", nullptr));
    reports.push_back(std::make_unique<QelKivraCommand_END_EVENTMODE>(nullptr));
    for (const std::unique_ptr<QelKivraCommand>& report : reports) {
        SCOPED_TRACE(report->getType());
        report->onAbort();
        EXPECT_EQ(report->state, QelKivraCommand::kRunning);
        report->sent = 1;
        report->onAbort();
        EXPECT_EQ(report->state, QelKivraCommand::kFailed);
    }
    QelKivraCommand_SELECT select;
    select.onAbort();
    EXPECT_EQ(select.state, QelKivraCommand::kFailed);
}

TEST_F(QelKivraCommandTest, AnUploadWhoseDataCannotBeHadFailsFromTheStart) {
    struct Refusing : QelKivraSettingsProvider {
        using QelKivraSettingsProvider::QelKivraSettingsProvider;
        s32 fill(s32, void*, u32) const override { return 0; }
    } refusing(mSystem, mGame);
    EXPECT_EQ(QelKivraCommand_UPDATE_CONFIG(0, &refusing).state, QelKivraCommand::kFailed);
    EXPECT_EQ(QelKivraCommand_UPDATE_CONFIG(0, nullptr).state, QelKivraCommand::kFailed);
    EXPECT_EQ(QelKivraCommand_UPDATE_CONFIG(0, &mProvider).state, QelKivraCommand::kRunning);
}

} // namespace
