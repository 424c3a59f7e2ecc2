#pragma once

// Shared pieces of the service-layer tests: an I/O object whose card slots the test drives, a
// clock the test sets, and a manager connected to the service simulator.

#include "platform/arcade/card_reader.h"
#include "platform/arcade/qel_io.h"
#include "platform/arcade/qel_kivra.h"
#include "platform/arcade/qel_kivra_game_status.h"
#include "platform/arcade/qel_kivra_network_status.h"
#include "platform/arcade/qel_kivra_providers.h"
#include "platform/arcade/settings_records.h"

#include "port/ipc/tests/runtime_folder_fixture.h"
#include "port/sys/clock.h"
#include "tests/support/kivra_simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Card slots that wait until the test lays a card on them; everything else answers neutrally.
class FakeCardIo : public IQelIO {
public:
    s32 players = 2;
    s32 request[2] = {};
    s32 result[2] = {};
    u8 data[2][16] = {};
    int cancels = 0;
    // Every wait started, (slot, time limit in ms), and every cancel asked for, by slot.
    std::vector<std::pair<s32, u32>> waits;
    int cancelCalls[2] = {};

    // A card on the slot's reader ends a running wait with it.
    void layCard(s32 slot, const char* id) {
        if (request[slot] != kCardRequestWait)
            return;
        std::memcpy(data[slot], id, 16);
        request[slot] = kCardRequestIdle;
        result[slot] = kCardResultDone;
    }

    s32 open() override { return 0; }
    s32 close() override { return 0; }
    s32 poll() override { return 1; }
    s32 getPlayerCount() override { return players; }
    s32 getPlayerInputInfo(s32, s32[5]) override { return 0; }
    s32 update() override { return 0; }
    void release() override {}
    s32 getSwitchRecord(s32, PlayerSwitchRecord&) override { return 0; }
    s32 isTestSwitchOn(s32) override { return 0; }
    u32 getInputWord(s32) override { return 0; }
    s32 getNodeValue() override { return -1; }
    void setSideSwap(u8) override {}
    u8 getSideSwap() override { return 0; }
    void setAutoSideMode(s32) override {}
    s32 getAutoSideMode() override { return 0; }
    void resetAutoSide() override {}
    s32 sendJvsRaw(u32) override { return 0; }
    s32 getCardRequest(s32 slot) override { return request[slot]; }
    s32 getCardResult(s32 slot) override { return result[slot]; }
    s32 startCardRead(s32, u32) override { return kCardBusy; }
    s32 getCardId(s32, u8[16]) override { return kCardNothing; }
    s32 startCardVerify(s32, const u8[8], u32) override { return kCardBusy; }
    s32 getCardData(s32 slot, u8 out[16]) override {
        std::memcpy(out, data[slot], 16);
        return kCardOk;
    }
    s32 startCardWait(s32 slot, u32 limitMs) override {
        if (request[slot] != kCardRequestIdle)
            return kCardBusy;
        waits.emplace_back(slot, limitMs);
        request[slot] = kCardRequestWait;
        return kCardOk;
    }
    s32 flagCardSlotTimeout(s32) override { return 0; }
    s32 cancelCardRequest(s32 slot) override {
        ++cancelCalls[slot];
        if (request[slot] == kCardRequestIdle)
            return kCardNothing;
        ++cancels;
        request[slot] = kCardRequestIdle;
        result[slot] = kCardResultCancelled;
        return kCardOk;
    }
    s32 updateInputs() override { return 0; }
    s32 getCoinCount(s32, s32) override { return 0; }
    s32 getCoinCondition(s32, s32) override { return 0; }
    s32 decreaseCoins(s32, s32, s32) override { return 0; }
    s32 queryDecrease(s32, s32) override { return 0; }
    s32 setOutputWord(s32, u32) override { return 0; }
};

// The one clock of the layer, set by the test: milliseconds and the local minute of the day.
class ScopedTestClock {
public:
    ScopedTestClock() {
        mHooks.milliseconds = [](void* user) { return static_cast<ScopedTestClock*>(user)->ms.load(); };
        mHooks.minuteOfDay = [](void* user) { return static_cast<ScopedTestClock*>(user)->minute.load(); };
        mHooks.user = this;
        port::installClockHooks(&mHooks);
    }
    ~ScopedTestClock() { port::installClockHooks(nullptr); }
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;

    std::atomic<u32> ms{100000};
    std::atomic<s32> minute{12 * 60};

private:
    port::ClockHooks mHooks;
};

// A manager on the simulator, its card tracker fresh, with the test's clock.
class QelKivraTest : public ::testing::Test {
protected:
    void SetUp() override {
        CardReaderSlots::instance().reset();
        mSettings.system.words[SystemSetting::kCoinSetting] = 3;
        mSettings.game.words[GameSetting::kDifficulty] = 5;
    }
    void TearDown() override {
        mManager.reset();
        CardReaderSlots::instance().reset();
    }

    // Starts the manager; with `waitOnline`, polls until the start-up sequence is over.
    void start(bool waitOnline = true) {
        QelKivraPlayerCard* cards[2] = {&mCards[0], &mCards[1]};
        mManager = std::make_unique<QelKivra>(&mIo, cards, &mProvider);
        if (waitOnline) {
            ASSERT_TRUE(pollUntil([&] { return mManager->getOnlineState() == kOnlineReady; }))
                << mManager->getOnlineState();
        }
    }
    // One frame: the clock moves `stepMs` and the manager polls.
    void frame(u32 stepMs = 16) {
        mClock.ms += stepMs;
        mManager->poll();
        if (mOnFrame)
            mOnFrame();
    }
    // Frames (with a real millisecond between them, for the simulator) until `done`, at most 5 s.
    bool pollUntil(const std::function<bool()>& done, u32 stepMs = 16) {
        for (int i = 0; i < 2500; ++i) {
            frame(stepMs);
            if (done())
                return true;
            port::sleepMs(2);
        }
        return false;
    }
    QelKivraPlayerController& flow(s32 player) { return *mManager->gameStatus().players[player]; }
    s32 mainType(s32 player) {
        QelKivraCommand* c = flow(player).mainSlot.current();
        return c ? c->getType() : 0;
    }

    struct Settings {
        SystemSetting system{};
        GameSetting game{};
    } mSettings;
    ScopedRuntimeFolder mRuntime;
    ScopedTestClock mClock;
    KivraSimulator mSim;
    FakeCardIo mIo;
    QelKivraPlayerCard mCards[2];
    QelKivraSettingsProvider mProvider{mSettings.system, mSettings.game};
    std::unique_ptr<QelKivra> mManager;
    // Runs after every frame's poll.
    std::function<void()> mOnFrame;
};
