/*
 * Stands in for the arcade I/O board in tests: a test writes the public fields, and the code under
 * test reads them back through the IQelIO calls. A card read is a small exchange over shared
 * state: startCardWait opens a wait on one of two slots, and layCard or cancelCardRequest ends it
 * and sets the result. Nothing here runs on time, so a wait stays open until one of those two is
 * called.
 */
#pragma once

#include "platform/arcade/qel_io.h"

#include <cstring>
#include <utility>
#include <vector>

// An I/O board whose switch words, test switches, readiness and cards a test sets; the rest
// answers neutrally. A card waits lie on the reader until a card is laid on it.
class FakeSwitchBoard final : public IQelIO {
public:
    s32 pollAnswer = 1;
    u32 words[4] = {};
    bool testSwitch[2] = {};
    int updates = 0;
    s32 cardWaiting[2] = {};
    s32 cardResult[2] = {4, 4};
    u8 cardData[2][16] = {};
    std::vector<std::pair<s32, u32>> cardWaits;

    // Ends an open wait with result 0 and the card's 16 bytes; without a wait the card is ignored.
    // The slot is used as it is, so it must be 0 or 1, and id16 must point to 16 readable bytes.
    void layCard(s32 slot, const char* id16) {
        if (!cardWaiting[slot])
            return;
        std::memcpy(cardData[slot], id16, 16);
        cardWaiting[slot] = 0;
        cardResult[slot] = 0;
    }

    s32 open() override { return 0; }
    s32 close() override { return 0; }
    s32 poll() override { return pollAnswer; }
    s32 getPlayerCount() override { return 2; }
    s32 getPlayerInputInfo(s32, s32[5]) override { return 0; }
    s32 update() override {
        ++updates;
        return 0;
    }
    void release() override {}
    s32 getSwitchRecord(s32, PlayerSwitchRecord&) override { return 0; }
    s32 isTestSwitchOn(s32 player) override {
        // The range check comes before the array access, so a player other than 0 or 1 reads as
        // switched off.
        return player >= 0 && player < 2 && testSwitch[player] ? 1 : 0;
    }
    u32 getInputWord(s32 index) override { return index >= 0 && index < 4 ? words[index] : 0; }
    s32 getNodeValue() override { return -1; }
    void setSideSwap(u8) override {}
    u8 getSideSwap() override { return 0; }
    void setAutoSideMode(s32) override {}
    s32 getAutoSideMode() override { return 0; }
    void resetAutoSide() override {}
    s32 sendJvsRaw(u32) override { return 0; }
    // The card calls keep only the lowest bit of the slot, so slot 3 means slot 1.
    s32 getCardRequest(s32 slot) override { return cardWaiting[slot & 1]; }
    s32 getCardResult(s32 slot) override { return cardResult[slot & 1]; }
    s32 startCardRead(s32, u32) override { return 3; }
    s32 getCardId(s32, u8[16]) override { return 4; }
    s32 startCardVerify(s32, const u8[8], u32) override { return 3; }
    s32 getCardData(s32 slot, u8 out[16]) override {
        std::memcpy(out, cardData[slot & 1], 16);
        return 0;
    }
    // A second wait on a busy slot is refused with 3 and not recorded. The time limit is only
    // noted in cardWaits for the test to check. The result of the previous wait stays until this
    // one ends, so ask getCardRequest before getCardResult.
    s32 startCardWait(s32 slot, u32 limitMs) override {
        if (cardWaiting[slot & 1])
            return 3;
        cardWaiting[slot & 1] = 1;
        cardWaits.emplace_back(slot, limitMs);
        return 0;
    }
    s32 flagCardSlotTimeout(s32) override { return 0; }
    s32 cancelCardRequest(s32 slot) override {
        if (!cardWaiting[slot & 1])
            return 4;
        cardWaiting[slot & 1] = 0;
        cardResult[slot & 1] = 4;
        return 0;
    }
    s32 updateInputs() override { return 0; }
    s32 getCoinCount(s32, s32) override { return 0; }
    s32 getCoinCondition(s32, s32) override { return 0; }
    s32 decreaseCoins(s32, s32, s32) override { return 0; }
    s32 queryDecrease(s32, s32) override { return 0; }
    s32 setOutputWord(s32, u32) override { return 0; }
};
