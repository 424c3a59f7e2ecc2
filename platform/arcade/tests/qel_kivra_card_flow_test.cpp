// A player's card flow through the service simulator: the card wait, the look-up, the question,
// the session, the play and the write-back, with cards laid on a card slot the test drives.

#include "platform/arcade/tests/qel_kivra_fixture.h"

#include "platform/arcade/kivra_protocol.h"

#include <string>
#include <vector>

namespace {

const char kKnown[] = "1111222233334444";
const char kUnknown[] = "5555666677778888";

class QelKivraCardFlowTest : public QelKivraTest {
protected:
    s32 prompt(s32 player, s32* cursor = nullptr) {
        QelKivraPlayerCard* card = nullptr;
        s32 left = 0;
        return mManager->getPlayerPrompt(player, &card, cursor, &left);
    }
    void SetUp() override {
        QelKivraTest::SetUp();
        // Every frame notes player 1's prompt when it changes.
        mOnFrame = [this] {
            const s32 p = prompt(0);
            if (mPrompts.empty() || mPrompts.back() != p)
                mPrompts.push_back(p);
        };
    }
    // Polls until the player's current command is `type`.
    bool runUntil(s32 player, s32 type) {
        return pollUntil([&] { return mainType(player) == type; });
    }
    // The request texts of the card selects, updates and inserts with `value`, in order.
    std::vector<std::string> requests(u32 command, u32 value) {
        std::vector<std::string> texts;
        for (const KivraSimulator::Received& r : mSim.received()) {
            if (r.type != command || r.payload.size() < 32)
                continue;
            const u32 at = command == LCOMMAND_CARD_SELECT_REQUEST ? 24 : 32;
            if (readU32(r.payload.data() + (command == LCOMMAND_CARD_SELECT_REQUEST ? 16 : 24)) == value)
                texts.emplace_back(reinterpret_cast<const char*>(r.payload.data() + at),
                                   r.payload.size() - at);
        }
        return texts;
    }
    // The text of an income or game-status report.
    static std::string reportText(const KivraSimulator::Received& r, u32 at) {
        return std::string(reinterpret_cast<const char*>(r.payload.data() + at + 4));
    }
    std::vector<s32> mPrompts;
};

TEST_F(QelKivraCardFlowTest, AKnownCardIsReadLookedUpAndPlayedAndItsDetailsAreWrittenBack) {
    start();
    ASSERT_EQ(mSim.command(std::string("card ") + kKnown + " known"), "ok");
    // The reader is busy at first: the wait starts once it is free.
    mIo.request[0] = kCardRequestRead;
    mPrompts.clear();
    mManager->beginPlayer(0);
    ASSERT_TRUE(runUntil(0, kCmdWaitVarika));
    ASSERT_TRUE(pollUntil([&] { return prompt(0) == 1; }));
    EXPECT_EQ(CardReaderSlots::instance().getState(0), CardReaderSlots::kRestart);
    mIo.request[0] = kCardRequestIdle;
    ASSERT_TRUE(pollUntil([&] { return mIo.request[0] == kCardRequestWait; }));
    mIo.layCard(0, kKnown);
    ASSERT_TRUE(runUntil(0, kCmdAskUse));
    s32 cursor = -1;
    EXPECT_EQ(prompt(0, &cursor), 4);
    EXPECT_EQ(cursor, 0);
    mManager->setPlayerButtons(0, kQelKivraDecide);
    ASSERT_TRUE(pollUntil([&] { return flow(0).state == QelKivraPlayerController::kPlaying; }));
    // Session and start report show no prompt of their own.
    EXPECT_EQ(mPrompts, (std::vector<s32>{0, 1, 2, 3, 4, 0}));
    EXPECT_TRUE(mCards[0].inUse());
    EXPECT_STREQ(flow(0).info.getCardId(), kKnown);
    EXPECT_NE(flow(0).sessionStart, 0u);

    // Details 100, 0, 1, 2, 3 were asked for, then the session for player 1.
    std::vector<std::string> details = requests(LCOMMAND_CARD_SELECT_REQUEST, 260);
    ASSERT_EQ(details.size(), 5u);
    const char* numbers[] = {"100", "0", "1", "2", "3"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NE(details[i].find(std::string("<pcol1>") + numbers[i] + "</pcol1>"), std::string::npos) << i;
    std::vector<std::string> sessions = requests(LCOMMAND_CARD_SELECT_REQUEST, 401);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_NE(sessions[0].find("<player_id>1</player_id>"), std::string::npos);
    // The card itself was asked for once, and its reply read into the card record.
    EXPECT_EQ(requests(LCOMMAND_CARD_SELECT_REQUEST, 259).size(), 1u);
    ASSERT_NE(mCards[0].cardRecord, nullptr);
    EXPECT_STREQ(mCards[0].cardRecord->getPlayerName(), "PLAYER");
    std::vector<KivraSimulator::Received> sent = mSim.received();
    EXPECT_EQ(sent.back().type, LCOMMAND_INCOME_START_REQUEST);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.back().payload.data()), 16), kKnown);

    // The play changes the scores; the end writes five details back, ends and closes the session.
    mCards[0].mainScores[0] = 7;
    mCards[0].mainScores[1] = 3;
    mCards[0].subScores[2][0] = 42;
    mPrompts.clear();
    mManager->endPlayer(0);
    ASSERT_TRUE(runUntil(0, kCmdMsgSaved));
    EXPECT_EQ(prompt(0), 15);
    EXPECT_EQ(mPrompts.front(), 14);
    std::vector<std::string> updates = requests(LCOMMAND_CARD_UPDATE_REQUEST, 772);
    ASSERT_EQ(updates.size(), 5u);
    EXPECT_NE(updates[0].find("<score_ui1>7</score_ui1>"), std::string::npos);
    EXPECT_NE(updates[3].find("<score_i1>42</score_i1>"), std::string::npos);
    std::vector<u32> types = mSim.commandTypes();
    EXPECT_EQ(types.back(), LCOMMAND_CARD_SELECT_REQUEST); // the session's end
    // The start-up ended every session (number 0), the play's end the player's own (1).
    std::vector<std::string> ends = requests(LCOMMAND_CARD_SELECT_REQUEST, 402);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_NE(ends[0].find("<player_id>0</player_id>"), std::string::npos) << ends[0];
    EXPECT_NE(ends[1].find("<player_id>1</player_id>"), std::string::npos) << ends[1];
    ASSERT_TRUE(pollUntil(
        [&] { return flow(0).state == QelKivraPlayerController::kIdle && mManager->isIdle(); }, 1000));

    // A second play reads the details back.
    mCards[0].mainScores[0] = mCards[0].mainScores[1] = 0;
    mCards[0].subScores[2][0] = 0;
    mManager->beginPlayer(0);
    ASSERT_TRUE(pollUntil([&] { return mIo.request[0] == kCardRequestWait; }));
    mIo.layCard(0, kKnown);
    ASSERT_TRUE(runUntil(0, kCmdAskUse));
    EXPECT_EQ(mCards[0].mainScores[0], 7u);
    EXPECT_EQ(mCards[0].mainScores[1], 3u);
    EXPECT_EQ(mCards[0].subScores[2][0], 42);
}

TEST_F(QelKivraCardFlowTest, AnUnknownCardIsOfferedForRegistrationWithNoSelected) {
    start();
    mManager->beginPlayer(0);
    ASSERT_TRUE(pollUntil([&] { return mIo.request[0] == kCardRequestWait; }));
    mIo.layCard(0, kUnknown);
    ASSERT_TRUE(runUntil(0, kCmdAskInsert));
    s32 cursor = -1;
    EXPECT_EQ(prompt(0, &cursor), 5);
    EXPECT_EQ(cursor, 1);
    // No: a new card wait while the card window lasts.
    mManager->setPlayerButtons(0, kQelKivraDecide);
    ASSERT_TRUE(runUntil(0, kCmdWaitVarika));
    ASSERT_TRUE(pollUntil([&] { return mIo.request[0] == kCardRequestWait; }));
    mIo.layCard(0, kUnknown);
    ASSERT_TRUE(runUntil(0, kCmdAskInsert));
    // Yes: it is registered and looked up again.
    mManager->setPlayerButtons(0, kQelKivraLeft);
    mManager->setPlayerButtons(0, kQelKivraDecide);
    ASSERT_TRUE(runUntil(0, kCmdAskUse));
    EXPECT_EQ(requests(LCOMMAND_CARD_INSERT_REQUEST, 515).size(), 1u);
}

TEST_F(QelKivraCardFlowTest, TheServiceGoingMidFlowLetsThePlayerPlayWithoutACardAndJoinAgain) {
    start();
    mManager->beginPlayer(0);
    ASSERT_TRUE(pollUntil([&] { return mIo.request[0] == kCardRequestWait; }));
    ASSERT_EQ(mSim.command("close"), "ok");
    ASSERT_TRUE(pollUntil([&] { return flow(0).state == QelKivraPlayerController::kPlaying; }));
    EXPECT_FALSE(mCards[0].inUse());
    EXPECT_EQ(mManager->getOnlineState(), kOnlineNotReady);
    EXPECT_EQ(mManager->selectCard(kKnown, 259, "x"), -1);
    EXPECT_EQ(mManager->reportGameStatus(1, nullptr), -1);

    // The end cannot be reported; the game still ends and a new one starts.
    mManager->endPlayer(0);
    ASSERT_TRUE(pollUntil([&] { return mManager->isIdle(); }));
    mManager->beginPlayer(1);
    ASSERT_TRUE(pollUntil([&] { return flow(1).state == QelKivraPlayerController::kPlaying; }));
    EXPECT_FALSE(mManager->isIdle());
}

TEST_F(QelKivraCardFlowTest, EventModeReportsBothCardsAtTheStartAndADrawAtTheEnd) {
    start();
    mManager->setEventMode(1);
    mManager->setEventResultSide(-1);
    mManager->beginPlayer(0);
    // The player gives up the card wait and plays without one.
    ASSERT_TRUE(pollUntil([&] { return mIo.request[0] == kCardRequestWait; }));
    ASSERT_EQ(mainType(0), kCmdReadVarika);
    frame(1001); // a cancel counts after the read's first second
    mManager->setPlayerButtons(0, kQelKivraCancel);
    ASSERT_TRUE(pollUntil([&] { return mManager->gameStatus().state == QelKivraGameStatus::kRunning; }));
    mManager->endPlayer(0);
    ASSERT_TRUE(pollUntil([&] { return mManager->isIdle(); }));

    std::vector<KivraSimulator::Received> reports;
    for (const KivraSimulator::Received& r : mSim.received()) {
        if (r.type == LCOMMAND_GAME_START_REQUEST || r.type == LCOMMAND_GAME_END_REQUEST ||
            r.type == LCOMMAND_INCOME_START_REQUEST || r.type == LCOMMAND_INCOME_END_REQUEST)
            reports.push_back(r);
    }
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].type, LCOMMAND_GAME_START_REQUEST);
    EXPECT_EQ(reports[1].type, LCOMMAND_INCOME_START_REQUEST);
    EXPECT_EQ(reportText(reports[1], 20), "EVENT:");
    EXPECT_EQ(readU32(reports[1].payload.data() + 16), 7u);
    EXPECT_EQ(reports[2].type, LCOMMAND_INCOME_END_REQUEST);
    EXPECT_EQ(reportText(reports[2], 20), "EVENT:EVEN");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reports[2].payload.data()), 16),
              std::string(16, '\0'));
    EXPECT_EQ(reports[3].type, LCOMMAND_GAME_END_REQUEST);
}

// The event-mode reports as they reach the service: the card id, the player number 7 and the text.
TEST_F(QelKivraCardFlowTest, EventModeReportsCarryTheirCardsInTheIdAndTheText) {
    start();
    struct Case {
        const char* name;
        bool begin;
        const char* first;
        const char* second;
        u32 type;
        std::string cardId;
        std::string text;
    } const cases[] = {
        {"both cards", true, kKnown, kUnknown, LCOMMAND_INCOME_START_REQUEST, kKnown,
         std::string("EVENT:") + kUnknown},
        {"the first card", true, kKnown, nullptr, LCOMMAND_INCOME_START_REQUEST, kKnown, "EVENT:"},
        {"the second card", true, nullptr, kUnknown, LCOMMAND_INCOME_START_REQUEST, std::string(16, '\0'),
         std::string("EVENT:") + kUnknown},
        {"an end with a card", false, kKnown, nullptr, LCOMMAND_INCOME_END_REQUEST, kKnown, "EVENT:"},
        {"an end without one", false, nullptr, nullptr, LCOMMAND_INCOME_END_REQUEST, std::string(16, '\0'),
         "EVENT:EVEN"},
    };
    struct List : QelKivraCommandManager::CommandList {
        QelKivra* owner = nullptr;
        VKT::CInfo info;
        void attach(QelKivraCommand& command) override { command.attach(0, nullptr, &info, owner); }
        std::unique_ptr<QelKivraCommand> next(s32, bool, QelKivraCommand&) override { return nullptr; }
    } list;
    list.owner = mManager.get();
    const auto incomeReports = [&] {
        std::vector<KivraSimulator::Received> reports;
        for (const KivraSimulator::Received& r : mSim.received())
            if (r.type == LCOMMAND_INCOME_START_REQUEST || r.type == LCOMMAND_INCOME_END_REQUEST)
                reports.push_back(r);
        return reports;
    };
    size_t nth = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelKivraCommandManager slot;
        if (c.begin)
            slot.start(std::make_unique<QelKivraCommand_BEGIN_EVENTMODE>(c.first, c.second), list);
        else
            slot.start(std::make_unique<QelKivraCommand_END_EVENTMODE>(c.first), list);
        // The reply goes to the manager's own commands, not to this slot's: the report as the
        // service took it is what counts.
        ++nth;
        ASSERT_TRUE(pollUntil([&] {
            slot.step(list);
            return incomeReports().size() >= nth;
        }));
        const std::vector<KivraSimulator::Received> reports = incomeReports();
        ASSERT_EQ(reports.size(), nth);
        const KivraSimulator::Received& sent = reports.back();
        EXPECT_EQ(sent.type, c.type);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.payload.data()), 16), c.cardId);
        EXPECT_EQ(readU32(sent.payload.data() + 16), 7u);
        EXPECT_EQ(reportText(sent, 20), c.text);
    }
}

} // namespace
