// The I/O board library against a register file the test owns in its own runtime folder.

#include "platform/arcade/qel_io.h"

#include "platform/arcade/card_reader.h"
#include "port/iodriver/register_file.h"
#include "port/ipc/tests/runtime_folder_fixture.h"
#include "tests/support/peer_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using port::IoRegisterFile;

// Plays the I/O board by poking a register file, drives the library over it, and checks what the
// getters return or what lands in the registers. Input moves in steps: a poke sets a register, a
// status word with a fresh refresh count lets the next update take the node in, and the getters
// answer from that update. Coin decreases and output words go the other way, held by the library
// until an update carries them out. The library has to be opened, updated and polled twice before
// it is ready, which the fixture wraps in one helper. A derived fixture adds a card-reader
// process.
constexpr u32 kStatus[2] = {0x4000, 0x4004};
// The nodes' register blocks lie 0x80 apart, so node 0 has its switches at 0x4120 and node 1 at
// 0x41A0.
u32 inputRegister(u32 node) {
    return 0x4120 + node * 0x80;
}
u32 outputRegister(u32 node, u32 i) {
    return 0x4100 + node * 0x80 + i * 4;
}
// Slots are four bytes apart: node 1, slot 1 is 0x4140 + 0x80 + 4 = 0x41C4. The valid slots are 0
// and 1.
u32 coinRegister(u32 node, u32 slot) {
    return 0x4140 + node * 0x80 + slot * 4;
}

class QelIOTest : public ::testing::Test {
protected:
    // The library object is created here but not opened, so a test can poke registers before
    // open(). If the register file cannot be created, the assertion returns early and mIo stays
    // null, which TearDown allows for.
    void SetUp() override {
        mBoard = IoRegisterFile::create(1);
        ASSERT_NE(mBoard, nullptr);
        for (u32 node = 0; node < 2; ++node) {
            // In this mode a write from the library adjusts the count in the register instead of
            // replacing it, which is how a decrease of 5 turns 10 into 5. A poke still sets the
            // plain value.
            for (u32 slot = 0; slot < 2; ++slot)
                mBoard->setWriteMode(coinRegister(node, slot), port::IoRegisterWriteMode::AddCount);
        }
        mIo = createQelIO("COM2", openFlags());
    }
    // Virtual so that a derived fixture can add flags. It is called from SetUp, after construction
    // has finished, so the override is the one that runs.
    virtual u32 openFlags() const { return kQelIONoJvs; }
    void TearDown() override {
        if (mIo)
            mIo->release();
    }

    // The board's view of a node after a few refreshes: present or not, with a fresh update count.
    void refresh(u32 node, bool present) { mBoard->poke(kStatus[node], (present ? 1u : 0u) | (3u << 16)); }
    // Takes the number of nodes present, counted from node 0: with 1, node 0 gets 0x30001 and node
    // 1 gets 0x30000, absent but just as fresh.
    void refreshBoth(u32 nodes) {
        refresh(0, nodes > 0);
        refresh(1, nodes > 1);
    }
    // Opens, updates once and takes the first ready poll, so the next poll gives 1.
    void openReady(u32 nodes) {
        // The status words have to be poked before the update, since that is where the library
        // learns how many nodes there are. The first poll after it still answers not ready.
        ASSERT_EQ(mIo->open(), kQelIOOk);
        refreshBoth(nodes);
        ASSERT_EQ(mIo->update(), kQelIOOk);
        ASSERT_EQ(mIo->poll(), kQelIOPollNotReady);
        ASSERT_EQ(mIo->poll(), kQelIOPollReady);
    }
    // The status words are renewed first because the library clears them when it takes them in,
    // and a low refresh count would be ignored as stale. This reports mNodes nodes as present, so
    // a test that wants one absent pokes the status words and calls mIo->update() itself.
    void update() {
        refreshBoth(mNodes);
        ASSERT_EQ(mIo->update(), kQelIOOk);
    }

    // Declared ahead of the board so that the folder outlives the register file inside it.
    ScopedRuntimeFolder mRuntime;
    std::unique_ptr<IoRegisterFile> mBoard;
    // Given back with release() in TearDown, while the register file still exists.
    IQelIO* mIo = nullptr;
    u32 mNodes = 2;
};

TEST(QelIOWithoutBoard, OpenFailsAndTheObjectStaysUnopened) {
    // Nothing creates a register file in this folder, so open() fails. The object must still
    // answer further calls with errors, and release() is still due.
    ScopedRuntimeFolder runtime;
    IQelIO* io = createQelIO("COM2", kQelIONoJvs);
    EXPECT_EQ(io->open(), kQelIOIoFailure);
    EXPECT_EQ(io->poll(), kQelIOPollError);
    EXPECT_EQ(io->update(), kQelIOIoFailure);
    EXPECT_EQ(io->poll(), kQelIOPollError);
    EXPECT_EQ(io->close(), kQelIONoJvsPort);
    io->release();
}

TEST_F(QelIOTest, SwitchBitsLandInTheRecordAndTheInputWords) {
    // Register bit -> record byte (0 system, 1-2 player A, 3-4 player B) and mask.
    struct Case {
        u32 bit;
        u32 byte;
        u8 mask;
    };
    // Covers bits 2 to 31. Apart from the system bits 6 and 7, even bits belong to player A and
    // odd bits to player B.
    const Case cases[] = {
        {6, 0, 0x80},  {7, 0, 0x40},  {4, 1, 0x80},  {2, 1, 0x40},  {8, 1, 0x20},  {10, 1, 0x10},
        {12, 1, 0x08}, {14, 1, 0x04}, {16, 1, 0x02}, {18, 1, 0x01}, {20, 2, 0x80}, {22, 2, 0x40},
        {24, 2, 0x20}, {26, 2, 0x10}, {28, 2, 0x08}, {30, 2, 0x04}, {5, 3, 0x80},  {3, 3, 0x40},
        {9, 3, 0x20},  {11, 3, 0x10}, {13, 3, 0x08}, {15, 3, 0x04}, {17, 3, 0x02}, {19, 3, 0x01},
        {21, 4, 0x80}, {23, 4, 0x40}, {25, 4, 0x20}, {27, 4, 0x10}, {29, 4, 0x08}, {31, 4, 0x04},
    };
    openReady(2);
    for (const Case& c : cases) {
        // Each poke replaces the whole register, so exactly one switch is on. Node 1 is used so
        // that a mix-up with node 0 would show.
        mBoard->poke(inputRegister(1), 1u << c.bit);
        update();
        PlayerSwitchRecord record;
        ASSERT_EQ(mIo->getSwitchRecord(1, record), kQelIOOk);
        u8 expected[16] = {};
        // All 16 bytes are compared, so a bit that also turned up somewhere else in the record
        // would fail the case.
        expected[c.byte] = c.mask;
        EXPECT_EQ(std::memcmp(&record, expected, 16), 0) << "bit " << c.bit;
        // A word joins a player's two bytes with the first one on top: bit 4 gives byte 1, mask
        // 0x80 and so 0x8000, while bit 20 gives byte 2 and 0x0080. The system bits leave both
        // words 0.
        u32 wordA = c.byte == 1 ? u32{c.mask} << 8 : c.byte == 2 ? c.mask : 0;
        u32 wordB = c.byte == 3 ? u32{c.mask} << 8 : c.byte == 4 ? c.mask : 0;
        // Words are numbered node * 2 plus 0 for player A or 1 for player B, so node 1 owns words
        // 2 and 3.
        EXPECT_EQ(mIo->getInputWord(2), wordA) << "bit " << c.bit;
        EXPECT_EQ(mIo->getInputWord(3), wordB) << "bit " << c.bit;
        EXPECT_EQ(mIo->isTestSwitchOn(1), c.bit == 6 ? 1 : 0) << "bit " << c.bit;
    }
    // Start and push 1 of player A as the callers name them.
    mBoard->poke(inputRegister(0), (1u << 4) | (1u << 16));
    // By the table above, bit 4 gives 0x8000 and bit 16 gives 0x0200, so word 0 must be 0x8200.
    update();
    EXPECT_EQ(mIo->getInputWord(0), u32{kInputWordStart | kInputWordPush1});
    // Indexes outside 0 to 3 read as 0, the same as a player pressing nothing.
    EXPECT_EQ(mIo->getInputWord(4), 0u);
    EXPECT_EQ(mIo->getInputWord(-1), 0u);
    PlayerSwitchRecord record;
    EXPECT_EQ(mIo->getSwitchRecord(2, record), kQelIOBadPlayer);
}

TEST_F(QelIOTest, WithNode1MissingOnlyTheFirstTwoWordsAreFilled) {
    mBoard->poke(inputRegister(0), 1u << 4);
    // Player B's start on the absent node. Had the library read it, word 3 would be 0x8000.
    mBoard->poke(inputRegister(1), 1u << 5);
    openReady(1);
    EXPECT_EQ(mIo->getPlayerCount(), 1);
    EXPECT_EQ(mIo->getInputWord(0), 0x8000u);
    EXPECT_EQ(mIo->getInputWord(1), 0u);
    EXPECT_EQ(mIo->getInputWord(2), 0u);
    EXPECT_EQ(mIo->getInputWord(3), 0u);
    s32 info[5] = {};
    EXPECT_EQ(mIo->getPlayerInputInfo(1, info), kQelIOBadPlayer);
    EXPECT_EQ(mIo->getPlayerInputInfo(0, info), kQelIOOk);
    const s32 expected[5] = {2, 16, 2, 0, 0};
    EXPECT_EQ(std::memcmp(info, expected, sizeof info), 0);
}

TEST_F(QelIOTest, InputInfoWaitsForTheReadyPoll) {
    ASSERT_EQ(mIo->open(), kQelIOOk);
    // The 7s are markers: a refused call must leave the caller's array alone.
    s32 info[5] = {7, 7, 7, 7, 7};
    EXPECT_EQ(mIo->getPlayerInputInfo(0, info), kQelIONotReady);
    EXPECT_EQ(info[0], 7);
}

TEST_F(QelIOTest, AFreshStatusIsAcknowledgedAndAStaleOneKeepsTheLast) {
    openReady(2);
    EXPECT_EQ(mBoard->peek(kStatus[0]), 0u); // acknowledged
    EXPECT_EQ(mBoard->peek(kStatus[1]), 0u);

    // Fewer than three board refreshes since the acknowledgement: the last status stands, even
    // one that says the node has gone.
    mBoard->poke(kStatus[1], 0u | (2u << 16));
    // Both counts are 2, one short of fresh. Node 1's word says absent, yet the player count stays
    // 2, and the word is left in place rather than cleared.
    mBoard->poke(kStatus[0], 1u | (2u << 16));
    ASSERT_EQ(mIo->update(), kQelIOOk);
    EXPECT_EQ(mIo->getPlayerCount(), 2);
    EXPECT_EQ(mBoard->peek(kStatus[1]), 2u << 16);

    // Node 1 reports absent: its record and words stay as they were; the count change is final.
    mBoard->poke(inputRegister(1), 1u << 5);
    // This update still has both nodes present, so bit 5 reaches word 3 as 0x8000. Clearing the
    // register afterwards makes a later read of the absent node visible, as the word would then
    // drop to 0.
    update();
    mBoard->poke(inputRegister(1), 0);
    refresh(0, true);
    refresh(1, false);
    ASSERT_EQ(mIo->update(), kQelIOOk);
    EXPECT_EQ(mIo->getPlayerCount(), 1);
    EXPECT_EQ(mIo->getInputWord(3), 0x8000u);
    EXPECT_EQ(mIo->poll(), kQelIOPollError);
    // Both nodes are reported present again here, but the poll error persists: once the node count
    // has changed, only open() clears it.
    update();
    EXPECT_EQ(mIo->poll(), kQelIOPollError);

    // Reopening starts over.
    ASSERT_EQ(mIo->open(), kQelIOOk);
    // One node is enough for the new session, because the count is taken afresh after open().
    refreshBoth(1);
    ASSERT_EQ(mIo->update(), kQelIOOk);
    EXPECT_EQ(mIo->poll(), kQelIOPollNotReady);
    EXPECT_EQ(mIo->poll(), kQelIOPollReady);
}

TEST_F(QelIOTest, CoinRegistersBecomeCountsAndConditions) {
    struct Case {
        u32 reg;
        s32 count;
        s32 condition;
    };
    // Values above 0x3FFF are held at that limit, not masked: 0x4000 reads as 0x3FFF, where a mask
    // would give 0. With the top bit set, the count is -1 and the condition 2, whatever the low
    // bits say.
    const Case cases[] = {
        {0, 0, 0},
        {5, 5, 0},
        {0x3FFF, 0x3FFF, 0},
        {0x4000, 0x3FFF, 0},
        {0x7FFFFFFF, 0x3FFF, 0},
        {0x80000005, -1, 2},
        {0x80000000, -1, 2},
    };
    openReady(2);
    for (const Case& c : cases) {
        mBoard->poke(coinRegister(1, 1), c.reg);
        update();
        EXPECT_EQ(mIo->getCoinCount(1, 1), c.count) << std::hex << c.reg;
        EXPECT_EQ(mIo->getCoinCondition(1, 1), c.condition) << std::hex << c.reg;
    }
    // Spelling out std::pair in the first element gives the list its type, so the others can be
    // plain braces.
    for (auto [node, slot] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}, {0, 3}}) {
        EXPECT_EQ(mIo->getCoinCount(node, slot), -1) << node << "," << slot;
        EXPECT_EQ(mIo->getCoinCondition(node, slot), kQelIOBadArgument) << node << "," << slot;
    }
}

TEST_F(QelIOTest, DecreasesAreWrittenOnceAtTheNextUpdate) {
    openReady(2);
    mBoard->poke(coinRegister(0, 1), 10);
    mBoard->poke(coinRegister(1, 0), 4);
    // The decrease is accepted although no update has read the poked count yet. Requests for the
    // same slot add up: 3 + 2 leaves 10 - 5 = 5.
    EXPECT_EQ(mIo->decreaseCoins(0, 1, 3), kQelIOOk);
    EXPECT_EQ(mIo->decreaseCoins(0, 1, 2), kQelIOOk);
    EXPECT_EQ(mIo->decreaseCoins(1, 0, 4), kQelIOOk);
    EXPECT_EQ(mBoard->peek(coinRegister(0, 1)), 10u);
    update();
    EXPECT_EQ(mIo->getCoinCount(0, 1), 5);
    EXPECT_EQ(mIo->getCoinCount(1, 0), 0);
    EXPECT_EQ(mIo->queryDecrease(0, 1), kQelIOOk);
    // A second update must not take the coins again; a pending amount that was not cleared would
    // bring slot 1 of node 0 down to 0.
    update();
    EXPECT_EQ(mBoard->peek(coinRegister(0, 1)), 5u);
    EXPECT_EQ(mBoard->peek(coinRegister(1, 0)), 0u);
}

TEST_F(QelIOTest, CoinOperationsRefuseSlotsTheBoardDoesNotHave) {
    openReady(2);
    struct Case {
        s32 node;
        s32 slot;
        s32 result;
    };
    const Case cases[] = {{0, 2, kQelIOBadSlot},  {0, 3, kQelIOBadSlot},   {1, 3, kQelIOBadSlot},
                          {0, -1, kQelIOBadSlot}, {2, 0, kQelIOBadPlayer}, {-1, 0, kQelIOBadPlayer}};
    // Both the node and the slot are checked, and the result tells which one was refused.
    for (const Case& c : cases) {
        EXPECT_EQ(mIo->decreaseCoins(c.node, c.slot, 1), c.result) << c.node << "," << c.slot;
        EXPECT_EQ(mIo->queryDecrease(c.node, c.slot), c.result) << c.node << "," << c.slot;
    }
    // None of them took a coin off any slot.
    for (u32 node = 0; node < 2; ++node) {
        for (u32 slot = 0; slot < 2; ++slot)
            mBoard->poke(coinRegister(node, slot), 9);
    }
    // A decrease is written at the next update, so a wrongly accepted one would show up here as
    // less than 9.
    update();
    update();
    for (u32 node = 0; node < 2; ++node) {
        for (u32 slot = 0; slot < 2; ++slot)
            EXPECT_EQ(mBoard->peek(coinRegister(node, slot)), 9u) << node << "," << slot;
    }
    EXPECT_EQ(mIo->getPlayerCount(), 2);
}

TEST_F(QelIOTest, AFailedExchangeKeepsTheInputsAndThePendingDecrease) {
    openReady(2);
    mBoard->poke(inputRegister(0), 1u << 6);
    mBoard->poke(coinRegister(0, 0), 7);
    update();
    ASSERT_EQ(mIo->getCoinCount(0, 0), 7);
    ASSERT_EQ(mIo->decreaseCoins(0, 0, 2), kQelIOOk);

    // The switch is released on the board just before the failure, so the 1 read back below can
    // only be the value kept from the last good update.
    mBoard->poke(inputRegister(0), 0);
    mBoard->setFailAccesses(true);
    EXPECT_EQ(mIo->update(), kQelIOIoFailure);
    EXPECT_EQ(mIo->isTestSwitchOn(0), 1);
    EXPECT_EQ(mIo->getCoinCount(0, 0), 7);
    // peek still reads while the library's accesses fail, which shows that the decrease has not
    // reached the register.
    EXPECT_EQ(mBoard->peek(coinRegister(0, 0)), 7u);

    mBoard->setFailAccesses(false);
    // The kept decrease goes out with the first exchange that works: 7 - 2 = 5.
    update();
    EXPECT_EQ(mIo->isTestSwitchOn(0), 0);
    EXPECT_EQ(mIo->getCoinCount(0, 0), 5);
}

TEST_F(QelIOTest, SideSwapReversesSeatsButNotCoins) {
    mBoard->poke(inputRegister(0), 1u << 4); // node 0, player A start
    mBoard->poke(inputRegister(1), 1u << 6); // node 1, test switch
    mBoard->poke(coinRegister(0, 0), 3);
    openReady(2);
    // No update follows, so the swap is applied when values are read, not when they are fetched.
    // Seat 0 now reads node 1 and seat 1 reads node 0.
    mIo->setSideSwap(1);
    EXPECT_EQ(mIo->getSideSwap(), 1);
    PlayerSwitchRecord record;
    ASSERT_EQ(mIo->getSwitchRecord(0, record), kQelIOOk);
    EXPECT_EQ(record.system, 0x80);
    EXPECT_EQ(mIo->isTestSwitchOn(0), 1);
    EXPECT_EQ(mIo->isTestSwitchOn(1), 0);
    EXPECT_EQ(mIo->getInputWord(0), 0u);
    EXPECT_EQ(mIo->getInputWord(2), 0x8000u);
    // Coin slots keep their node numbers under a swap, so the 3 coins stay on node 0.
    EXPECT_EQ(mIo->getCoinCount(0, 0), 3);
}

TEST_F(QelIOTest, TheFirstCoinDecidesTheSideInAutoMode) {
    openReady(2);
    mIo->setAutoSideMode(1);
    EXPECT_EQ(mIo->getAutoSideMode(), 1);
    update();
    EXPECT_EQ(mIo->getSideSwap(), 0);
    // The first coin falls on node 1, so that node becomes the first side, which means a swap of
    // 1.
    mBoard->poke(coinRegister(1, 0), 1);
    update();
    EXPECT_EQ(mIo->getSideSwap(), 1);
    // Decided: a later coin on node 0 changes nothing until the side is reset.
    mBoard->poke(coinRegister(0, 0), 1);
    update();
    EXPECT_EQ(mIo->getSideSwap(), 1);
    mIo->resetAutoSide();
    EXPECT_EQ(mIo->getSideSwap(), 0);
    // Both nodes still hold one coin each, and these standing counts do not bring the swap back.
    update();
    EXPECT_EQ(mIo->getSideSwap(), 0);
}

TEST_F(QelIOTest, OutputWordsReachTheBoard) {
    openReady(2);
    // The index is a node number and the word goes to that node's first output register at the
    // next update: 0x4100 for node 0 and 0x4180 for node 1.
    EXPECT_EQ(mIo->setOutputWord(0, 0x11), kQelIOOk);
    EXPECT_EQ(mIo->setOutputWord(1, 0x22), kQelIOOk);
    EXPECT_EQ(mIo->setOutputWord(2, 0x33), kQelIOBadPlayer);
    update();
    EXPECT_EQ(mBoard->peek(outputRegister(0, 0)), 0x11u);
    EXPECT_EQ(mBoard->peek(outputRegister(1, 0)), 0x22u);
    EXPECT_EQ(mBoard->peek(outputRegister(1, 1)), 0u);
}

TEST_F(QelIOTest, CardRequestsWithoutTheJvsLinkEndAtOnceWithNoReader) {
    u8 id[16];
    // Filled with a non-zero pattern so that the zeros expected after the request must have been
    // written by getCardId.
    std::memset(id, 0xAA, sizeof id);
    EXPECT_EQ(mIo->getCardId(0, id), kCardNothing);
    openReady(2);
    EXPECT_EQ(mIo->startCardRead(1, 1000), kCardOk);
    // No update comes between the start and this check: the request is accepted, then finishes on
    // the spot with the missing reader as its result.
    EXPECT_EQ(mIo->getCardRequest(1), kCardRequestIdle);
    EXPECT_EQ(mIo->getCardResult(1), kCardResultNoReader);
    EXPECT_EQ(mIo->getCardId(1, id), kCardOk);
    const u8 none[16] = {};
    EXPECT_EQ(std::memcmp(id, none, 16), 0); // no id, ids held 0
    EXPECT_EQ(mIo->getCardData(1, id), kCardNothing);
    EXPECT_EQ(mIo->cancelCardRequest(1), kCardNothing);
    EXPECT_EQ(mIo->flagCardSlotTimeout(1), kCardOk);

    // The two state getters report a bad slot as -1, while the other card calls return
    // kQelIOBadArgument.
    for (s32 bad : {-1, 2}) {
        EXPECT_EQ(mIo->getCardRequest(bad), -1);
        EXPECT_EQ(mIo->getCardResult(bad), -1);
        EXPECT_EQ(mIo->startCardRead(bad, 1000), kQelIOBadArgument);
        EXPECT_EQ(mIo->startCardWait(bad, 1000), kQelIOBadArgument);
        EXPECT_EQ(mIo->startCardVerify(bad, id, 1000), kQelIOBadArgument);
        EXPECT_EQ(mIo->getCardId(bad, id), kQelIOBadArgument);
        EXPECT_EQ(mIo->getCardData(bad, id), kQelIOBadArgument);
        EXPECT_EQ(mIo->flagCardSlotTimeout(bad), kQelIOBadArgument);
        EXPECT_EQ(mIo->cancelCardRequest(bad), kQelIOBadArgument);
    }
}

// The development card reader: the card-reader service on its pipe in the test's runtime folder.
class QelIOPipeReaderTest : public QelIOTest {
protected:
    // The base SetUp comes first, and the service must have printed its ready line before a test
    // opens the library.
    void SetUp() override {
        QelIOTest::SetUp();
        mService = std::make_unique<PeerProcess>(std::vector<std::string>{CARDREADER_PROGRAM});
        ASSERT_GE(mService->waitForPrefix("ready"), 0);
    }
    // The library is released first, so it is never left open on a pipe whose service has gone.
    void TearDown() override {
        QelIOTest::TearDown();
        mService.reset();
    }
    u32 openFlags() const override { return kQelIONoJvs | kQelIOPipeCardReader; }
    // The pipe reader asks after 10 to 69 updates.
    bool updateWhileBusy(s32 slot) {
        // 100 updates lie well above the longest wait of 69. A true result says only that the
        // request ended; the caller checks how.
        for (int i = 0; i < 100; ++i) {
            update();
            if (mIo->getCardRequest(slot) == kCardRequestIdle)
                return true;
        }
        return false;
    }

    std::unique_ptr<PeerProcess> mService;
};

TEST_F(QelIOPipeReaderTest, CardSlotsFollowTheSideSwap) {
    ASSERT_EQ(mService->command("card 1 0102030405060708"), "ok");
    openReady(2);
    mIo->setSideSwap(1);
    // With the sides swapped, slot 0 uses reader 1, the one holding the card. Until the request
    // ends, a second start and a fetch of the id both answer busy.
    ASSERT_EQ(mIo->startCardRead(0, 10000), kCardOk);
    EXPECT_EQ(mIo->startCardRead(0, 10000), kCardBusy);
    u8 id[16];
    EXPECT_EQ(mIo->getCardId(0, id), kCardBusy);
    ASSERT_TRUE(updateWhileBusy(0));
    EXPECT_EQ(mIo->getCardResult(0), kCardResultDone);
    ASSERT_EQ(mIo->getCardId(0, id), kCardOk);
    // The eight id bytes come first, then byte 8 with the number of ids held.
    const u8 expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(id, expected, 16), 0);

    // Unswapped, slot 0 is the seat without a card.
    mIo->setSideSwap(0);
    ASSERT_EQ(mIo->startCardRead(0, 10000), kCardOk);
    ASSERT_TRUE(updateWhileBusy(0));
    // Done means the read ran to its end, not that a card was there; the count in byte 8 tells the
    // two apart.
    EXPECT_EQ(mIo->getCardResult(0), kCardResultDone);
    ASSERT_EQ(mIo->getCardId(0, id), kCardOk);
    EXPECT_EQ(id[8], 0); // ids held 0
}

} // namespace
