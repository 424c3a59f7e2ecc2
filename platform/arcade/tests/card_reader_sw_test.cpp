#include "platform/arcade/card_reader.h"

#include "port/ipc/pipe.h"
#include "tests/support/peer_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

const Bytes kId = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
const char kIdText[] = "123456789ABCDEF0";
const char kDataText[] = "00112233445566778899AABBCCDDEEFF";
// How long a reader waits for each answer: only a service that does not answer makes it wait.
constexpr u32 kAnswerMs = 5000;
constexpr u32 kLateAnswerMs = 3000;

class CardReaderSwTest : public ::testing::Test {
protected:
    // The runtime folder the test's service and readers meet in; the old setting comes back after.
    ScopedEnv mRuntimeEnv{"PLATFORM_RUNTIME_DIR"};
    CardReaderSwTest() {
        mRuntimeEnv.set(mFolder.path("run"));
        std::filesystem::create_directories(mFolder.path("run"));
    }

    void startService() {
        mService = std::make_unique<PeerProcess>(std::vector<std::string>{CARDREADER_PROGRAM});
        ASSERT_GE(mService->waitForPrefix("ready"), 0);
    }
    // Frames until the request is over; the reader asks only after 10 to 69 of them.
    int run(RFIDReaderSW& reader, s32 slot, CardSlotState& state) {
        int frames = 0;
        while (state.request != kCardRequestIdle && frames < 200) {
            reader.update(slot, state);
            ++frames;
        }
        return frames;
    }

    TempFolder mFolder;
    std::unique_ptr<PeerProcess> mService;
};

} // namespace

TEST_F(CardReaderSwTest, WithoutTheServiceRequestsEndWithNoReader) {
    RFIDReaderSW reader;
    EXPECT_FALSE(reader.connected());
    CardSlotState slot = {};
    ASSERT_EQ(reader.startRead(slot, 1000), kCardOk);
    EXPECT_GE(slot.counter, 10);
    EXPECT_LE(slot.counter, 69);
    int frames = run(reader, 0, slot);
    EXPECT_GE(frames, 11);
    EXPECT_EQ(slot.result, kCardResultNoReader);
    EXPECT_EQ(slot.readDone, 1);
    const u8 id[8] = {};
    ASSERT_EQ(reader.startVerify(slot, id, 1000), kCardOk);
    run(reader, 0, slot);
    EXPECT_EQ(slot.result, kCardResultNoReader);
    EXPECT_EQ(slot.dataDone, 1);
}

TEST_F(CardReaderSwTest, ReadGivesTheCardOnTheSlotsReader) {
    startService();
    ASSERT_EQ(mService->command(std::string("card 1 ") + kIdText), "ok");
    RFIDReaderSW reader(kAnswerMs);
    ASSERT_TRUE(reader.connected());

    CardSlotState slot = {};
    ASSERT_EQ(reader.startRead(slot, 1000), kCardOk);
    EXPECT_EQ(reader.startRead(slot, 1000), kCardBusy);
    run(reader, 1, slot);
    EXPECT_EQ(slot.result, kCardResultDone);
    EXPECT_EQ(slot.idsHeld, 1);
    EXPECT_EQ(Bytes(slot.cardId, slot.cardId + 8), kId);
    EXPECT_GE(mService->waitForPrefix("request 00 01 00 00 00 00"), 0);

    // Slot 0 has no card; then a reader error.
    CardSlotState empty = {};
    ASSERT_EQ(reader.startRead(empty, 1000), kCardOk);
    run(reader, 0, empty);
    EXPECT_EQ(empty.result, kCardResultDone);
    EXPECT_EQ(empty.idsHeld, 0);
    ASSERT_EQ(mService->command("fault-reader 0 1"), "ok");
    ASSERT_EQ(reader.startRead(empty, 1000), kCardOk);
    run(reader, 0, empty);
    EXPECT_EQ(empty.result, kCardResultRefused);
    EXPECT_EQ(empty.readDone, 1);
}

TEST_F(CardReaderSwTest, WaitWithACardVerifiesItAtOnce) {
    startService();
    ASSERT_EQ(mService->command(std::string("card 0 ") + kIdText), "ok");
    ASSERT_EQ(mService->command(std::string("data 0 ") + kDataText), "ok");
    RFIDReaderSW reader(kAnswerMs);
    CardSlotState slot = {};
    ASSERT_EQ(reader.startWait(slot, 1800000), kCardOk);
    run(reader, 0, slot);
    EXPECT_EQ(slot.result, kCardResultDone);
    EXPECT_EQ(slot.readDone, 1);
    EXPECT_EQ(slot.dataDone, 1);
    u8 data[16];
    ASSERT_EQ(cardSlotGetData(slot, data), kCardOk);
    EXPECT_EQ(Bytes(data, data + 16), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                             0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_GE(mService->waitForPrefix(std::string("request 01 00 12 34 56 78 9A BC DE F0")), 0);

    // Refused by the service: result 2.
    ASSERT_EQ(mService->command("refuse 0 1"), "ok");
    ASSERT_EQ(reader.startVerify(slot, kId.data(), 1000), kCardOk);
    EXPECT_EQ(slot.dataDone, 0);
    run(reader, 0, slot);
    EXPECT_EQ(slot.result, kCardResultRefused);
}

TEST_F(CardReaderSwTest, WaitWithoutACardEndsAtOnceWithNoId) {
    startService();
    RFIDReaderSW reader(kAnswerMs);
    CardSlotState slot = {};
    ASSERT_EQ(reader.startWait(slot, 1800000), kCardOk);
    run(reader, 0, slot);
    EXPECT_EQ(slot.request, kCardRequestIdle);
    EXPECT_EQ(slot.result, kCardResultDone);
    EXPECT_EQ(slot.idsHeld, 0);
    EXPECT_EQ(slot.dataDone, 0);
}

TEST_F(CardReaderSwTest, AnUnansweredOrLateRequestEndsAndALateAnswerIsNotTakenLater) {
    startService();
    ASSERT_EQ(mService->command(std::string("card 0 ") + kIdText), "ok");
    // Long enough for a loaded machine's service to answer in time; the late answer comes well after.
    RFIDReaderSW reader(kLateAnswerMs / 3);
    CardSlotState slot = {};

    ASSERT_EQ(mService->command("mute 1"), "ok");
    ASSERT_EQ(reader.startRead(slot, 1000), kCardOk);
    run(reader, 0, slot);
    EXPECT_EQ(slot.request, kCardRequestIdle);
    EXPECT_EQ(slot.result, kCardResultNoReader);

    // The answer to this read comes after the reader gave up on it ...
    ASSERT_EQ(mService->command("slow " + std::to_string(kLateAnswerMs)), "ok");
    ASSERT_EQ(reader.startRead(slot, 1000), kCardOk);
    run(reader, 0, slot);
    EXPECT_EQ(slot.result, kCardResultNoReader);
    ASSERT_GE(mService->waitForPrefix("answer 01 12 34"), 0);

    // ... and must not pass for the answer to the next one.
    ASSERT_EQ(mService->command("remove 0"), "ok");
    ASSERT_EQ(reader.startRead(slot, 1000), kCardOk);
    run(reader, 0, slot);
    EXPECT_EQ(slot.result, kCardResultDone);
    EXPECT_EQ(slot.idsHeld, 0);
}

TEST_F(CardReaderSwTest, CancelEndsTheRequestBeforeItAsks) {
    startService();
    RFIDReaderSW reader(kAnswerMs);
    CardSlotState slot = {};
    EXPECT_EQ(reader.cancel(slot), kCardNothing);
    ASSERT_EQ(reader.startWait(slot, 1000), kCardOk);
    reader.update(0, slot);
    EXPECT_EQ(reader.cancel(slot), kCardOk);
    EXPECT_EQ(slot.result, kCardResultCancelled);
    EXPECT_EQ(slot.readDone, 1);
    for (int i = 0; i < 100; ++i)
        reader.update(0, slot);
    ASSERT_EQ(mService->command("sync"), "ok");
    EXPECT_LT(mService->waitForPrefix("request", 0, 0), 0);
}

TEST_F(CardReaderSwTest, RefusesBadArgumentsWithItsUsage) {
    expectArgumentsRefused(CARDREADER_PROGRAM, {"--frobnicate", "extra", "-v"}, "usage: cardreader");
}

TEST_F(CardReaderSwTest, HelpListsEveryCommandOnOneLine) {
    startService();
    expectHelpLists(*mService,
                    {"card", "data", "remove", "fault-reader", "refuse", "mute", "slow", "sync", "quit"});
    EXPECT_EQ(mService->command("sync"), "ok");
}

TEST_F(CardReaderSwTest, RefusesBadCommands) {
    startService();
    for (const char* bad : {"slow -1", "slow 1x", "slow 4294967296", "mute x", "mute",
                            "card 2 123456789ABCDEF0", "card 0 1234", "card 0 123456789ABCDEFG",
                            "data 0 0011", "fault-reader 0 2", "refuse 1 yes", "remove", "frobnicate"}) {
        EXPECT_EQ(mService->command(bad).rfind("error ", 0), 0u) << bad;
    }
}

TEST_F(CardReaderSwTest, ALateAnswerHoldsUpNeitherQuitNorTheEndSignal) {
    for (bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "quit");
        startService();
        ASSERT_EQ(mService->command("slow 600000"), "ok");
        std::unique_ptr<port::PipeEnd> pipe =
            port::connectPipe(kCardReaderPipeName, port::PipeMode::Message, 1000);
        ASSERT_TRUE(pipe);
        const u8 request[kCardPipeReadRequestSize] = {kCardPipeReadRequest, 0};
        ASSERT_EQ(pipe->write(request, sizeof request, 1000).status, port::PipeStatus::Ok);
        // The service holds the answer back now.
        ASSERT_GE(mService->waitForPrefix("request 00 00"), 0);
        if (bySignal) {
            ASSERT_TRUE(mService->sendSignal(SIGTERM));
        } else {
            ASSERT_TRUE(mService->send("quit"));
        }
        EXPECT_TRUE(mService->awaitExit(5000));
        EXPECT_LT(mService->waitForPrefix("answer", 0, 0), 0);
    }
}
