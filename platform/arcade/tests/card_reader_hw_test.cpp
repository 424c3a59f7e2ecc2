#include "platform/arcade/card_reader.h"

#include "platform/arcade/jvs_link.h"
#include "tests/support/peer_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include "port/sys/clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Stands in for the link: a fixed state and device count, and the commands queued per address.
class FakeMaster : public JvsMaster {
public:
    s32 state = kJvsReady;
    s32 devices = 2;
    std::map<u32, std::vector<Bytes>> queued;

    s32 status() override { return state; }
    s32 deviceCount() override { return devices; }
    bool queue(u32 address, const u8* bytes, u32 length) override {
        if (!bytes)
            queued[address].clear();
        else
            queued[address].push_back(Bytes(bytes, bytes + length));
        return true;
    }
};

// A clock the test moves by hand.
struct ManualClock {
    u32 now = 1000;
    port::ClockHooks hooks;
    ManualClock() {
        hooks.milliseconds = [](void* user) { return static_cast<ManualClock*>(user)->now; };
        hooks.user = this;
        port::installClockHooks(&hooks);
    }
    ~ManualClock() { port::installClockHooks(nullptr); }
};

// 24 card bytes: id at 8-15, data at 8-23.
Bytes cardBytes(u8 seed) {
    Bytes card(24);
    for (size_t i = 0; i < card.size(); ++i)
        card[i] = static_cast<u8>(seed + i);
    return card;
}

class CardReaderHwTest : public ::testing::Test {
protected:
    // What the device at `address` reports, as the link thread would hand it over.
    void deviceReports(u8 address, u8 switches, const Bytes& card) {
        const u8 sw[2] = {0x26, 0x01};
        const u8 switchReply[2] = {0x01, switches};
        ASSERT_EQ(mReader.handleReply(address, sw, 2, switchReply, 2, true), 2);
        Bytes reply = {0x01};
        reply.insert(reply.end(), card.begin(), card.end());
        const u8 read = 0x61;
        ASSERT_EQ(mReader.handleReply(address, &read, 1, reply.data(), static_cast<u32>(reply.size()), true),
                  25);
    }
    void updates(s32 slot, int count) {
        for (int i = 0; i < count; ++i)
            mReader.update(slot, mSlot);
    }

    ManualClock mClock;
    FakeMaster mLink;
    RFIDReaderHW mReader{mLink};
    CardSlotState mSlot = {};
};

} // namespace

TEST_F(CardReaderHwTest, ReadEndsOnlyAfterFourUpdatesEvenWithACard) {
    deviceReports(2, 0x10, cardBytes(0x40)); // slot 0 is device 2 of 2
    ASSERT_EQ(mReader.startRead(mSlot, 10000), kCardOk);
    EXPECT_EQ(mSlot.readDone, 0);
    updates(0, 4);
    EXPECT_EQ(mSlot.request, kCardRequestRead);
    u8 out[16];
    EXPECT_EQ(cardSlotGetId(mSlot, out), kCardBusy);
    updates(0, 1);
    EXPECT_EQ(mSlot.request, kCardRequestIdle);
    EXPECT_EQ(mSlot.result, kCardResultDone);
    EXPECT_EQ(mSlot.readDone, 1);
    EXPECT_EQ(mSlot.dataDone, 0); // a read brings the id only
    ASSERT_EQ(cardSlotGetId(mSlot, out), kCardOk);
    const Bytes card = cardBytes(0x40);
    EXPECT_EQ(Bytes(out, out + 8), Bytes(card.begin() + 8, card.begin() + 16));
    EXPECT_EQ(out[8], 1); // ids held
}

TEST_F(CardReaderHwTest, EachUpdateQueuesSwitchesCardAndOutputsForTheSlotsDevice) {
    // Slot 1 of two devices is address 1. Idle: output 0x80.
    updates(1, 1);
    const std::vector<Bytes> idle = {{0x26, 0x01}, {0x61}, {0x32, 0x01, 0x80}};
    EXPECT_EQ(mLink.queued[1], idle);
    EXPECT_TRUE(mLink.queued[2].empty());
    // Running: 0x80 for the first four updates, then 0xC0 while no card comes.
    ASSERT_EQ(mReader.startWait(mSlot, 100000), kCardOk);
    std::vector<u8> outputs;
    for (int i = 0; i < 6; ++i) {
        mReader.update(1, mSlot);
        outputs.push_back(mLink.queued[1].back()[2]);
    }
    EXPECT_EQ(outputs, (std::vector<u8>{0x80, 0x80, 0x80, 0x80, 0xC0, 0xC0}));
    EXPECT_EQ(mReader.lastOutput(1), 0xC0);
    EXPECT_EQ(mLink.queued[1].size(), 3u); // cleared before each refill

    // A slot without a device is left alone: no queue, no counting.
    mLink.devices = 1;
    CardSlotState other = {};
    ASSERT_EQ(mReader.startRead(other, 100000), kCardOk);
    mLink.queued.clear();
    for (int i = 0; i < 5; ++i)
        mReader.update(1, other);
    EXPECT_TRUE(mLink.queued.empty());
    EXPECT_EQ(other.counter, 0);
}

TEST_F(CardReaderHwTest, WaitEndsWithTheCardsDataOrAnError) {
    struct Case {
        u8 switches;
        s32 result;
        s32 idsHeld;
        s32 dataDone;
    };
    const Case cases[] = {
        {0x10, kCardResultDone, 1, 1}, {0x30, kCardResultDone, 1, 1}, {0x20, kCardResultRefused, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        CardSlotState slot = {};
        deviceReports(2, c.switches, cardBytes(0x90));
        ASSERT_EQ(mReader.startWait(slot, 100000), kCardOk);
        for (int i = 0; i < 5; ++i)
            mReader.update(0, slot);
        EXPECT_EQ(slot.request, kCardRequestIdle);
        EXPECT_EQ(slot.result, c.result);
        EXPECT_EQ(slot.idsHeld, c.idsHeld);
        EXPECT_EQ(slot.readDone, 1);
        EXPECT_EQ(slot.dataDone, c.dataDone);
        u8 data[16];
        if (c.dataDone) {
            ASSERT_EQ(cardSlotGetData(slot, data), kCardOk);
            const Bytes card = cardBytes(0x90);
            EXPECT_EQ(Bytes(data, data + 16), Bytes(card.begin() + 8, card.end()));
        } else {
            EXPECT_EQ(cardSlotGetData(slot, data), kCardNothing);
        }
    }
}

TEST_F(CardReaderHwTest, ReadTimesOutAfterItsLimit) {
    ASSERT_EQ(mReader.startRead(mSlot, 500), kCardOk);
    updates(0, 5);
    EXPECT_EQ(mSlot.request, kCardRequestRead);
    mClock.now += 500; // not more than the limit yet
    updates(0, 1);
    EXPECT_EQ(mSlot.request, kCardRequestRead);
    mClock.now += 1;
    updates(0, 1);
    EXPECT_EQ(mSlot.request, kCardRequestIdle);
    EXPECT_EQ(mSlot.result, kCardResultTimedOut);
    EXPECT_EQ(mSlot.idsHeld, 0);
    // The update that reached the device has cleared the flag again; the slot operation sets it.
    EXPECT_EQ(mSlot.timedOut, 0);
    EXPECT_EQ(cardSlotFlagTimeout(mSlot), kCardOk);
    EXPECT_EQ(mSlot.timedOut, 1);
}

TEST_F(CardReaderHwTest, VerifyComparesWithTheLastCardReadOnly) {
    const Bytes card = cardBytes(0x10);
    const u8* id = card.data() + 8;
    // No card read yet: never a match.
    ASSERT_EQ(mReader.startVerify(mSlot, id, 1000), kCardOk);
    updates(0, 1);
    EXPECT_EQ(mSlot.result, kCardResultTimedOut);
    EXPECT_EQ(mSlot.request, kCardRequestIdle);

    deviceReports(2, 0x10, card);
    ASSERT_EQ(mReader.startRead(mSlot, 1000), kCardOk);
    updates(0, 5);
    ASSERT_EQ(mSlot.result, kCardResultDone);

    u8 otherId[8];
    std::memcpy(otherId, id, 8);
    otherId[7] ^= 1;
    ASSERT_EQ(mReader.startVerify(mSlot, otherId, 1000), kCardOk);
    EXPECT_EQ(mSlot.dataDone, 0);
    updates(0, 1);
    EXPECT_EQ(mSlot.result, kCardResultTimedOut);

    ASSERT_EQ(mReader.startVerify(mSlot, id, 1000), kCardOk);
    updates(0, 1);
    EXPECT_EQ(mSlot.result, kCardResultDone);
    u8 data[16];
    ASSERT_EQ(cardSlotGetData(mSlot, data), kCardOk);
    EXPECT_EQ(Bytes(data, data + 16), Bytes(card.begin() + 8, card.end()));
}

TEST_F(CardReaderHwTest, WithoutTheLinkEveryStartEndsAtOnce) {
    for (s32 state : {kJvsNotOpen, kJvsInitialising, kJvsBusFailure}) {
        mLink.state = state;
        CardSlotState slot = {};
        EXPECT_EQ(mReader.startRead(slot, 1000), kCardOk);
        EXPECT_EQ(slot.request, kCardRequestIdle);
        EXPECT_EQ(slot.result, kCardResultNoReader);
        EXPECT_EQ(slot.readDone, 1);
        CardSlotState verify = {};
        const u8 id[8] = {};
        EXPECT_EQ(mReader.startVerify(verify, id, 1000), kCardOk);
        EXPECT_EQ(verify.request, kCardRequestIdle);
        EXPECT_EQ(verify.result, kCardResultNoReader);
    }
}

TEST_F(CardReaderHwTest, StartsRefuseAndCancelEndsARunningRequest) {
    deviceReports(2, 0x10, cardBytes(0x20));
    ASSERT_EQ(mReader.startRead(mSlot, 1000), kCardOk);
    updates(0, 5);
    ASSERT_EQ(mSlot.idsHeld, 1);

    // Cancelling an idle slot changes nothing.
    CardSlotState before = mSlot;
    EXPECT_EQ(mReader.cancel(mSlot), kCardNothing);
    EXPECT_EQ(std::memcmp(&before, &mSlot, sizeof mSlot), 0);

    deviceReports(2, 0x00, cardBytes(0x70));
    ASSERT_EQ(mReader.startWait(mSlot, 1000), kCardOk);
    before = mSlot;
    const u8 id[8] = {};
    EXPECT_EQ(mReader.startRead(mSlot, 5), kCardBusy);
    EXPECT_EQ(mReader.startVerify(mSlot, id, 5), kCardBusy);
    EXPECT_EQ(mReader.startWait(mSlot, 5), kCardBusy);
    EXPECT_EQ(cardSlotFlagTimeout(mSlot), kCardBusy);
    EXPECT_EQ(std::memcmp(&before, &mSlot, sizeof mSlot), 0);

    EXPECT_EQ(mReader.cancel(mSlot), kCardOk);
    EXPECT_EQ(mSlot.result, kCardResultCancelled);
    u8 out[16];
    ASSERT_EQ(cardSlotGetId(mSlot, out), kCardOk);
    const Bytes first = cardBytes(0x20);
    EXPECT_EQ(Bytes(out, out + 8), Bytes(first.begin() + 8, first.begin() + 16)); // the previous card
    EXPECT_EQ(out[8], 1);
}

TEST_F(CardReaderHwTest, RepliesShorterThanTheirCommandOrOnlyMeasuredKeepNothing) {
    deviceReports(2, 0x10, cardBytes(0x50));
    const u8 sw[2] = {0x26, 0x01};
    const u8 read = 0x61;
    const u8 outputs[3] = {0x32, 0x01, 0x80};
    const u8 other = 0x70;
    // 0xAA as a switch byte is a reader error without a card.
    Bytes longReply(30, 0xAA);
    struct Case {
        const char* what;
        u8 address;
        const u8* command;
        u32 commandLength;
        u32 remaining;
        bool commit;
        s32 used;
    };
    const Case cases[] = {
        {"switches without their byte", 2, sw, 2, 1, true, -1},
        {"card data cut short", 2, &read, 1, 24, true, -1},
        {"nothing left for the report", 2, outputs, 3, 0, true, -1},
        {"an unknown command", 2, &other, 1, 30, true, -1},
        {"outputs", 2, outputs, 3, 30, true, 1},
        {"a device that serves no slot is walked", 5, &read, 1, 30, true, 25},
        {"switches only measured", 2, sw, 2, 30, false, 2},
        {"card data only measured", 2, &read, 1, 30, false, 25},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mReader.handleReply(c.address, c.command, c.commandLength, longReply.data(), c.remaining,
                                      c.commit),
                  c.used)
            << c.what;
    // Nothing of those replies reached slot 0's device: it still has the card reported first.
    ASSERT_EQ(mReader.startWait(mSlot, 1000), kCardOk);
    updates(0, 5);
    ASSERT_EQ(mSlot.result, kCardResultDone);
    const Bytes card = cardBytes(0x50);
    EXPECT_EQ(Bytes(mSlot.cardData, mSlot.cardData + 16), Bytes(card.begin() + 8, card.end()));
}

TEST(CardSlot, FetchesGiveNothingBeforeARequestEnded) {
    CardSlotState slot = {};
    u8 out[16];
    EXPECT_EQ(cardSlotGetId(slot, out), kCardNothing);
    EXPECT_EQ(cardSlotGetData(slot, out), kCardNothing);
    slot.request = kCardRequestVerify;
    slot.readDone = 1;
    EXPECT_EQ(cardSlotGetId(slot, out), kCardBusy);
}

// The hardware reader over the real link, against the bus simulator's card reader.
TEST(CardReaderOnTheBus, ReadsTheCardOfTheSimulatedReader) {
    TempFolder folder;
    const std::string link = folder.path("bus");
    PeerProcess bus({JVSBUS_PROGRAM, "--link", link, "--readers", "1"});
    ASSERT_GE(bus.waitForPrefix("ready"), 0);
    ScopedEnv portSetting("SERIAL_PORT_COM2", link);
    Bytes card = cardBytes(0xD8); // id bytes cross 0xE0, so they travel escaped
    std::string text;
    for (u8 b : card) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", b);
        text += h;
    }
    ASSERT_EQ(bus.command("card 1 " + text), "ok");

    JvsLink jvs;
    RFIDReaderHW reader(jvs);
    JvsTimings timings;
    timings.resetWaitMs = 50;
    // No time-out is expected, even on a loaded machine.
    timings.readTimeoutMs = 2000;
    auto handler = [](void* user, u8 address, const u8* command, u32 length, const u8* reply, u32 remaining,
                      bool commit) {
        return static_cast<RFIDReaderHW*>(user)->handleReply(address, command, length, reply, remaining,
                                                             commit);
    };
    ASSERT_TRUE(jvs.open("COM2", handler, &reader, timings));
    CardSlotState slot = {};
    for (int i = 0; i < 10000 && jvs.status() != kJvsReady; ++i)
        port::sleepMs(1);
    ASSERT_EQ(jvs.status(), kJvsReady);
    ASSERT_EQ(reader.startRead(slot, 10000), kCardOk);
    // As the I/O board library does each frame: update the slot while the link is ready, then
    // start a cycle.
    auto frames = [&](const std::function<bool()>& until) {
        for (int frame = 0; frame < 5000 && !until(); ++frame) {
            if (jvs.status() == kJvsReady) {
                reader.update(0, slot);
                jvs.startCycle();
            }
            port::sleepMs(1);
        }
    };
    // No card yet: the reader lights its lamp once the request has settled.
    frames([&] { return slot.counter > 6; });
    ASSERT_GT(jvs.status(), 0);
    EXPECT_EQ(slot.request, kCardRequestRead);
    ASSERT_EQ(bus.command("output 1"), "ok");
    EXPECT_GE(bus.waitForPrefix("output 1 C0"), 0);

    ASSERT_EQ(bus.command("present 1 1"), "ok");
    frames([&] { return slot.request == kCardRequestIdle; });
    EXPECT_EQ(slot.result, kCardResultDone);
    EXPECT_EQ(Bytes(slot.cardId, slot.cardId + 8), Bytes(card.begin() + 8, card.begin() + 16));
    // Idle again: the lamp goes back to 0x80 with the next cycle.
    const s32 counter = slot.counter;
    frames([&] { return slot.counter > counter + 1; });
    EXPECT_EQ(reader.lastOutput(0), 0x80);
    size_t from = bus.lineCount();
    ASSERT_EQ(bus.command("output 1"), "ok");
    EXPECT_GE(bus.waitForPrefix("output 1 80", from), 0);
    EXPECT_EQ(jvs.errorCount(), 0u);
    jvs.close();
}
