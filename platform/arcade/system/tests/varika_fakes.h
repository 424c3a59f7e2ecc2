/*
 * Stands in for the board, the shell and the service layer, with plain data that tests write and
 * read directly. The board fake is one object that the test owns and hands out by pointer. The
 * shell link and service fakes are handed over as owned objects, so each keeps just a reference to
 * a State that lives outside it. That lets a test set answers before the platform system exists
 * and read the records after it is gone. No fake advances by itself, apart from the coin counters,
 * which change at update().
 */
#pragma once

// The outside world of the platform system for tests and benchmarks: a cabinet I/O board the
// caller sets, a shell link and a service layer that record what they are told.

#include "engine/app/unit/unit.h"
#include "platform/arcade/qel_io.h"
#include "platform/arcade/system/varika_ports.h"
#include "platform/arcade/system/varika_system.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Coin counters drop by a requested decrease at the next update, as on the board.
class FakeCabinetIo final : public IQelIO {
public:
    s32 pollResult = kQelIOPollReady;
    s32 players = 1;
    u32 words[4] = {};
    s32 testSwitch[2] = {};
    s32 coins[2][2] = {};
    s32 conditions[2][2] = {};
    // Coins asked to be taken but still on the counter. Requests add up until the next update()
    // applies them.
    s32 pendingDecrease[2][2] = {};
    // Counts accepted requests, not coins: a call refused for its node or slot leaves it alone.
    s32 decreasesAsked = 0;
    bool opened = false;
    bool released = false;

    s32 open() override {
        opened = true;
        return 0;
    }
    s32 close() override { return 0; }
    s32 poll() override { return pollResult; }
    s32 getPlayerCount() override { return players; }
    s32 getPlayerInputInfo(s32 player, s32 info[5]) override {
        // A player at or past the station count is refused before info is touched.
        if (player >= players)
            return kQelIOBadPlayer;
        // The copy below is sized from this array, because info is a pointer here despite its [5]
        // and sizeof would give the pointer's size.
        const s32 values[5] = {2, 16, 2, 0, 0};
        std::memcpy(info, values, sizeof(values));
        return 0;
    }
    s32 update() override {
        for (int n = 0; n < 2; ++n)
            for (int s = 0; s < 2; ++s) {
                // The request is cleared as it is applied, so it is taken once. With 8 on the
                // counter and 8 asked, getCoinCount still gives 8 until this runs, then 0. Nothing
                // holds the result at zero, so a caller must not ask for more than the counter
                // shows.
                coins[n][s] -= pendingDecrease[n][s];
                pendingDecrease[n][s] = 0;
            }
        return 0;
    }
    // Only notes the call: the object belongs to the test and is read after the platform system
    // has let go of it.
    void release() override { released = true; }
    s32 getSwitchRecord(s32 player, PlayerSwitchRecord& record) override {
        // Cleared before the check, so a refused player also gets an empty record.
        record = {};
        return player < players ? 0 : kQelIOBadPlayer;
    }
    // The mask folds the number into the two entries, so 2 reads entry 0 instead of running past
    // the array.
    s32 isTestSwitchOn(s32 player) override { return testSwitch[player & 1]; }
    // An index outside the four words reads as no bits set.
    u32 getInputWord(s32 index) override { return index >= 0 && index < 4 ? words[index] : 0; }
    s32 getNodeValue() override { return -1; }
    void setSideSwap(u8) override {}
    u8 getSideSwap() override { return 0; }
    void setAutoSideMode(s32) override {}
    s32 getAutoSideMode() override { return 0; }
    void resetAutoSide() override {}
    s32 sendJvsRaw(u32) override { return 0; }
    // The card calls below give one fixed answer whatever the arguments, and those that take an
    // output buffer leave it unwritten.
    s32 getCardRequest(s32) override { return 0; }
    s32 getCardResult(s32) override { return 0; }
    s32 startCardRead(s32, u32) override { return 3; }
    s32 getCardId(s32, u8[16]) override { return 4; }
    s32 startCardVerify(s32, const u8[8], u32) override { return 3; }
    s32 getCardData(s32, u8[16]) override { return 4; }
    s32 startCardWait(s32, u32) override { return 3; }
    s32 flagCardSlotTimeout(s32) override { return 0; }
    s32 cancelCardRequest(s32) override { return 4; }
    s32 updateInputs() override { return 0; }
    s32 getCoinCount(s32 node, s32 slot) override {
        if (node < 0 || node > 1 || slot < 0 || slot > 1)
            return -1;
        // Any condition other than 0 hides the count behind -1, the same answer as a bad node or
        // slot. The coins are kept and show again once the condition is cleared.
        return conditions[node][slot] ? -1 : coins[node][slot];
    }
    s32 getCoinCondition(s32 node, s32 slot) override {
        if (node < 0 || node > 1 || slot < 0 || slot > 1)
            return 4;
        return conditions[node][slot];
    }
    s32 decreaseCoins(s32 node, s32 slot, s32 count) override {
        // The node is checked before the slot, so a call with both wrong gets the player error.
        if (node < 0 || node > 1)
            return kQelIOBadPlayer;
        if (slot < 0 || slot > 1)
            return kQelIOBadSlot;
        ++decreasesAsked;
        pendingDecrease[node][slot] += count;
        return 0;
    }
    s32 queryDecrease(s32, s32) override { return 0; }
    s32 setOutputWord(s32, u32) override { return 0; }
};

// Records what the platform system tells the shell and answers from State. The State must outlive
// the link, which holds a reference and no data of its own.
class FakeShellLink final : public VarikaShellLink {
public:
    struct State {
        u32 coinCredit = 1;
        u32 userSelectEnable = 0;
        // The counts start at -1 so that a published 0 can be told from nothing published yet.
        s32 pendingCoins = -1;
        s32 credits = -1;
        std::vector<std::string> events; // "start 0", "end 2", "idle enter", "idle leave"
        std::vector<std::string> errors; // "index coins credits"
        s32 shellCountdown = -1;
        s32 userSelectResult = 0;
        s32 userSelectChecks = 0;
    };
    explicit FakeShellLink(State& state) : mState(state) {}
    u32 userSelectEnable() const override { return mState.userSelectEnable; }
    u32 coinCredit() const override { return mState.coinCredit; }
    u32 resolution() const override { return 0; }
    u32 screenVertical() const override { return 0; }
    void setCoinsAndCredits(s32 pendingCoins, s32 credits) override {
        mState.pendingCoins = pendingCoins;
        mState.credits = credits;
    }
    void notifyPlayStart(s32 slot) override { mState.events.push_back("start " + std::to_string(slot)); }
    bool notifyPlayEnd(s32 slot) override {
        mState.events.push_back("end " + std::to_string(slot));
        return true;
    }
    void notifyIdleEnter() override { mState.events.push_back("idle enter"); }
    bool notifyIdleLeave() override {
        mState.events.push_back("idle leave");
        return true;
    }
    bool reportIoError(s32 index, s32 coins, s32 credits) override {
        // The three numbers are joined with single spaces so a test can compare a whole report at
        // once: index 0 with 3 coins and 0 credits is "0 3 0".
        mState.errors.push_back(std::to_string(index) + " " + std::to_string(coins) + " " +
                                std::to_string(credits));
        return true;
    }
    s32 readShellStatus() override { return mState.shellCountdown; }
    s32 checkUserSelectExit(u32, u32, u32, u32) override {
        // Every call is counted, whatever its arguments and whether or not userSelectEnable is
        // set, so the count shows when the platform system chose to ask.
        ++mState.userSelectChecks;
        return mState.userSelectResult;
    }

private:
    State& mState;
};

class FakeCard final : public VarikaCard {
public:
    bool data = false;
    s32 winCount = 0;
    s32 lossCount = 0;
    s32 pointCount = 0;
    std::string name;
    u16 counts[32] = {};

    bool holdsData() const override { return data; }
    s32 wins() const override { return winCount; }
    void setWins(s32 value) override { winCount = value; }
    s32 losses() const override { return lossCount; }
    void setLosses(s32 value) override { lossCount = value; }
    s32 points() const override { return pointCount; }
    void setPoints(s32 value) override { pointCount = value; }
    // The pointer is into name and holds until that string is changed.
    const char* playerName() const override { return name.c_str(); }
    u16* useCounts() override { return counts; }
    // Must match the length of counts, since callers have no other bound for the array.
    u32 useCountEntries() const override { return 32; }
};

// Answers from a State kept by the test and logs the player and card flow calls in order. The
// constructor and destructor set and clear alive, which is how a test sees when the platform
// system makes and drops its service layer.
class FakeService final : public VarikaService {
public:
    struct State {
        bool noService = true;
        QelKivraOnlineState onlineState = kOnlineNotReady;
        s32 eventMode = 0;
        s32 notice = 0;
        s32 noticeValue = 0;
        s32 noticeId = 0;
        u32 noticeTime = 0;
        u32 now = 100000;
        bool settled = true;
        bool idle = true;
        s32 prompt[2] = {};
        s32 timeLeft[2] = {-1, -1};
        // Stays at -99 until a result side is set.
        s32 resultSide = -99;
        s32 openHours[5] = {-1, -1, -1, -1, -1};
        u32 buttons[2] = {};
        std::vector<std::string> calls; // "begin 0", "end 1", "pause", "resume"
        // The cards live in the State, so references from card() and the data in them outlast the
        // service object.
        FakeCard cards[2];
        bool alive = false;
    };
    explicit FakeService(State& state) : mState(state) { mState.alive = true; }
    ~FakeService() override { mState.alive = false; }
    bool noService() const override { return mState.noService; }
    void setEventMode(s32 mode) override { mState.eventMode = mode; }
    void setOpenHours(s32 a, s32 b, s32 c, s32 d, s32 e) override {
        const s32 values[5] = {a, b, c, d, e};
        std::memcpy(mState.openHours, values, sizeof(values));
    }
    void setGameInProgressFlag(const volatile u8*) override {}
    void setPlayerButtons(s32 player, u32 bits) override { mState.buttons[player & 1] = bits; }
    // Does nothing, so the online state changes only when the test changes it.
    void poll() override {}
    QelKivraOnlineState getOnlineState() const override { return mState.onlineState; }
    // The value is written even when the notice is 0, so the pointer must be valid.
    s32 getServiceNotice(s32* value) const override {
        *value = mState.noticeValue;
        return mState.notice;
    }
    s32 getNoticeId() const override { return mState.noticeId; }
    u32 getNoticeTime() const override { return mState.noticeTime; }
    u32 now() const override { return mState.now; }
    void beginPlayer(s32 player) override { mState.calls.push_back("begin " + std::to_string(player)); }
    void endPlayer(s32 player) override { mState.calls.push_back("end " + std::to_string(player)); }
    void pauseCardFlow() override { mState.calls.push_back("pause"); }
    void resumeCardFlow() override { mState.calls.push_back("resume"); }
    // One flag answers for either player and for both together; a test cannot settle just one.
    bool isPlayerSettled(s32) const override { return mState.settled; }
    bool allPlayersSettled() const override { return mState.settled; }
    bool isIdle() const override { return mState.idle; }
    void setEventResultSide(s32 side) override { mState.resultSide = side; }
    s32 getPlayerPrompt(s32 player, s32* cursor, s32* timeLeft) const override {
        *cursor = 0;
        *timeLeft = mState.timeLeft[player & 1];
        return mState.prompt[player & 1];
    }
    VarikaCard& card(s32 player) override { return mState.cards[player & 1]; }

private:
    State& mState;
};
