#pragma once

// The classes behind IQelIO: QelIO keeps what needs no hardware, QelIO_FastIO talks to the board.

#include "platform/arcade/card_reader.h"
#include "platform/arcade/fast_io_registers.h"
#include "platform/arcade/jvs_link.h"
#include "platform/arcade/qel_io.h"

#include <atomic>
#include <memory>
#include <string>

class QelIO : public IQelIO {
public:
    s32 update() override;
    s32 getSwitchRecord(s32 player, PlayerSwitchRecord& record) override;
    s32 isTestSwitchOn(s32 player) override;
    u32 getInputWord(s32 index) override;
    s32 getNodeValue() override { return mJvsNodeValue; }
    void setSideSwap(u8 swap) override { mSideSwap = swap; }
    u8 getSideSwap() override { return mSideSwap; }
    void setAutoSideMode(s32 mode) override { mAutoSideMode = mode; }
    s32 getAutoSideMode() override { return mAutoSideMode; }
    void resetAutoSide() override;

    s32 getCardRequest(s32 slot) override;
    s32 getCardResult(s32 slot) override;
    s32 startCardRead(s32 slot, u32 timeLimitMs) override;
    s32 getCardId(s32 slot, u8 out[16]) override;
    s32 startCardVerify(s32 slot, const u8 id[8], u32 timeLimitMs) override;
    s32 getCardData(s32 slot, u8 out[16]) override;
    s32 startCardWait(s32 slot, u32 timeLimitMs) override;
    s32 flagCardSlotTimeout(s32 slot) override;
    s32 cancelCardRequest(s32 slot) override;

protected:
    // The player (or card slot) index the side swap maps `index` to.
    s32 sideIndex(s32 index);
    // The card slot `slot` names after the side swap; null out of range.
    CardSlotState* cardSlot(s32 slot);

    PlayerSwitchRecord mSwitchRecords[2] = {};
    u32 mInputWords[4] = {};
    s32 mJvsNodeValue = -1;
    std::unique_ptr<RFIDReader> mCardReader;
    CardSlotState mCardSlots[2] = {};
    s32 mAutoSideMode = 0;
    u8 mSideUndecided = 1;
    u8 mSideSwap = 0;
};

class QelIO_FastIO final : public QelIO {
public:
    QelIO_FastIO(const char* portName, u32 openFlags);
    ~QelIO_FastIO() override;

    s32 open() override;
    s32 close() override;
    s32 poll() override;
    s32 getPlayerCount() override;
    s32 getPlayerInputInfo(s32 player, s32 info[5]) override;
    void release() override;
    s32 updateInputs() override;
    s32 getCoinCount(s32 node, s32 slot) override;
    s32 getCoinCondition(s32 node, s32 slot) override;
    s32 decreaseCoins(s32 node, s32 slot, s32 count) override;
    s32 queryDecrease(s32 node, s32 slot) override;
    s32 setOutputWord(s32 node, u32 value) override;
    s32 sendJvsRaw(u32 value) override;

    // The JVS link's time limits for the next open; the cabinet's by default.
    void setJvsTimings(const JvsTimings& timings) { mJvsTimings = timings; }

private:
    // On the JVS link thread: one command's reply (see JvsReplyHandler).
    static s32 handleJvsReply(void* self, u8 address, const u8* command, u32 commandLength, const u8* reply,
                              u32 remaining, bool commit);
    void decodeSwitches();

    FastIoRegisters mRegisters;
    FastIoBlock mInputBlock = {};
    FastIoBlock mOutputBlock = {};
    u8 mJvsPortOpen = 0;
    u8 mFastIoOpen = 0;
    u32 mOpenFlags;
    std::string mPortName;
    u8 mRefreshPending = 0;
    u32 mInputsUpdated = 0;
    s32 mFirstPlayerCount = -1;
    u8 mPlayerCountChanged = 0;
    JvsTimings mJvsTimings;
    // What the platform's device at address 0 last reported; written on the link thread.
    std::atomic<s32> mJvsNodeReport{-1};
};
