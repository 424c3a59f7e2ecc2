// The service layer on a whole simulated cabinet: the network-service simulator, the JVS bus with
// one card reader and the I/O board simulator, each a process of its own in the test's runtime
// folder, under the real I/O board library.

#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/qel_io_objects.h"
#include "platform/arcade/qel_kivra.h"
#include "platform/arcade/qel_kivra_game_status.h"
#include "platform/arcade/qel_kivra_providers.h"
#include "platform/arcade/settings_records.h"

#include "port/ipc/tests/runtime_folder_fixture.h"
#include "port/sys/clock.h"
#include "tests/support/ioboard_simulator.h"
#include "tests/support/kivra_simulator.h"
#include "tests/support/peer_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Runs one player's visit from start-up to the saved card, with the service manager and the I/O
// library in this process and the simulators around them. Each frame ticks the board, updates the
// library and polls the manager, in that order, so a switch or card travels from a simulator
// through the library to the manager. The test waits for a state, acts on it through the bus or
// the manager, and then compares what the service simulator received. The card slots are state
// shared by the whole process, so they are reset before and after.
const char kCabinetCardId[] = "ABCDEF0123456789";

// Writes each byte as two digits, high half first, so 'A' (0x41) becomes "41". The loop variable
// is unsigned because a negative char would index before the digit table.
std::string cabinetHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

class QelKivraCabinetTest : public ::testing::Test {
protected:
    // The order counts: the bus must be ready and its link set as COM2 before open(), the board
    // needs three ticks for a fresh status, and the shortened timings must be in place before the
    // library starts on the bus.
    void SetUp() override {
        CardReaderSlots::instance().reset();
        const std::string link = mFolder.path("bus");
        mBus = std::make_unique<PeerProcess>(
            std::vector<std::string>{JVSBUS_PROGRAM, "--link", link, "--readers", "1"});
        ASSERT_GE(mBus->waitForPrefix("ready"), 0);
        mPortSetting.set(link);
        ASSERT_EQ(mBoard.command("tick 3"), "ok");
        mIo = static_cast<QelIO_FastIO*>(createQelIO("COM2", 0));
        JvsTimings quick;
        quick.resetWaitMs = 50;
        quick.readTimeoutMs = 200;
        quick.settingSettleMs = 10;
        mIo->setJvsTimings(quick);
        ASSERT_EQ(mIo->open(), kQelIOOk);
        // Non-zero entries give the settings upload something recognisable to carry; the test
        // compares the records byte for byte.
        mSystem.words[SystemSetting::kCoinSetting] = 2;
        mGame.words[GameSetting::kMaxRound] = 3;
    }
    // Taken down from the top: the manager was built on mIo, and mIo talks to the bus process.
    void TearDown() override {
        mManager.reset();
        if (mIo)
            mIo->release();
        mBus.reset();
        CardReaderSlots::instance().reset();
    }

    // One cabinet frame: the board refreshes, the library updates, the manager polls.
    bool frameUntil(const std::function<bool()>& done, int frames = 3000) {
        // The sleep gives the other processes time to answer, so 3000 frames wait at least 6
        // seconds. The condition is tested after a full frame, and a board that stops answering
        // ends the wait early.
        for (int i = 0; i < frames; ++i) {
            if (mBoard.command("tick 3") != "ok")
                return false;
            mIo->update();
            mManager->poll();
            if (done())
                return true;
            port::sleepMs(2);
        }
        return false;
    }
    s32 mainType() {
        // There may be no current command, and that reads as 0.
        QelKivraCommand* c = mManager->gameStatus().players[0]->mainSlot.current();
        return c ? c->getType() : 0;
    }

    ScopedRuntimeFolder mRuntime;
    TempFolder mFolder;
    ScopedEnv mPortSetting{"SERIAL_PORT_COM2"};
    KivraSimulator mSim;
    IoBoardSimulator mBoard;
    std::unique_ptr<PeerProcess> mBus;
    QelIO_FastIO* mIo = nullptr;
    SystemSetting mSystem{};
    GameSetting mGame{};
    // Members are initialised in the order they are declared, so both settings records have to
    // stand above the provider.
    QelKivraSettingsProvider mProvider{mSystem, mGame};
    QelKivraPlayerCard mCards[2];
    std::unique_ptr<QelKivra> mManager;
};

TEST_F(QelKivraCabinetTest, ACardOnTheReaderIsPlayedThroughTheServiceAndSavedAtTheEnd) {
    ASSERT_TRUE(mSim.running());
    ASSERT_EQ(mSim.command(std::string("card ") + kCabinetCardId + " known"), "ok");
    QelKivraPlayerCard* cards[2] = {&mCards[0], &mCards[1]};
    // The card is made known to the service beforehand, so the look-up later leads to the question
    // about using it and not to registration.
    mManager = std::make_unique<QelKivra>(mIo, cards, &mProvider);
    ASSERT_TRUE(frameUntil([&] { return mManager->getOnlineState() == kOnlineReady; }));

    // After the client's start and connect, the start-up sequence, then the settings upload.
    const std::vector<u32> sequence = {1, 2, 24, 21, 23, 20, 32, 9, 28};
    EXPECT_EQ(mSim.commandTypes(), sequence);
    std::vector<KivraSimulator::Received> sent = mSim.received();
    // An assertion, not an expectation, because the lines below index into the list.
    ASSERT_EQ(sent.size(), sequence.size());
    EXPECT_EQ(readU32(sent[7].payload.data() + 16), 402u);
    // The upload carries the 84 bytes of the system record followed by the 36 of the game record,
    // 120 in all, starting 8 bytes into the payload.
    const std::string records(reinterpret_cast<const char*>(&mSystem), 84);
    const std::string game(reinterpret_cast<const char*>(&mGame), 36);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[8].payload.data() + 8), 120), records + game);

    // A player joins; the card goes onto the reader once the wait runs.
    mManager->beginPlayer(0);
    ASSERT_TRUE(frameUntil([&] { return mainType() == kCmdReadVarika; }));
    // The card data is 8 zero bytes followed by the 16 characters of the id in hex. Describing the
    // card and laying it on the reader are separate commands.
    ASSERT_EQ(mBus->command("card 1 0000000000000000" + cabinetHex(kCabinetCardId)), "ok");
    ASSERT_EQ(mBus->command("present 1 1"), "ok");
    ASSERT_TRUE(frameUntil([&] { return mainType() == kCmdAskUse; }));
    // Sent only once the question is showing; the decision accepts the card and the flow goes on
    // into play.
    mManager->setPlayerButtons(0, kQelKivraDecide);
    ASSERT_TRUE(frameUntil(
        [&] { return mManager->gameStatus().players[0]->state == QelKivraPlayerController::kPlaying; }));
    EXPECT_TRUE(mCards[0].inUse());
    EXPECT_STREQ(mManager->gameStatus().players[0]->info.getCardId(), kCabinetCardId);

    mManager->endPlayer(0);
    ASSERT_TRUE(frameUntil([&] { return mainType() == kCmdMsgSaved; }));
    QelKivraPlayerCard* shown = nullptr;
    s32 cursor = 0, left = 0;
    EXPECT_EQ(mManager->getPlayerPrompt(0, &shown, &cursor, &left), 15);
    // A larger limit than usual, since the manager is idle only after the whole closing sequence
    // has finished.
    ASSERT_TRUE(frameUntil([&] { return mManager->isIdle(); }, 5000));
    // Five detail updates, the end report and the session's end went out.
    int updates = 0;
    // The type is tested first, so the value at offset 24 is read only from card update requests.
    for (const KivraSimulator::Received& r : mSim.received())
        updates += r.type == LCOMMAND_CARD_UPDATE_REQUEST && readU32(r.payload.data() + 24) == 772;
    EXPECT_EQ(updates, 5);
}

} // namespace
