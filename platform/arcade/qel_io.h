#pragma once

#include "port/sys/types.h"

// The I/O board library: player switches, input words, test switch, coin counters and card
// slots of the cabinet. Every operation runs on the caller's thread (the game's main thread).

inline constexpr const char* kQelIOVersionText = "QelIO version 2.13";
inline constexpr const char* kQioVersionText = "QIO Libraly Version 1.08 2009/12/17";

// Results of the library's operations.
inline constexpr s32 kQelIOOk = 0;
inline constexpr s32 kQelIONoJvsPort = 1; // close: no JVS port was open
inline constexpr s32 kQelIOBadSlot = 1;   // coin operations: slot out of range
inline constexpr s32 kQelIOBadPlayer = 2; // player or node out of range
inline constexpr s32 kQelIONotReady = 3;  // poll is not 1
inline constexpr s32 kQelIOBadArgument = 4;
inline constexpr s32 kQelIOIoFailure = 6; // driver, register access or JVS port failed

// Poll results.
inline constexpr s32 kQelIOPollError = -1;
inline constexpr s32 kQelIOPollNotReady = 0;
inline constexpr s32 kQelIOPollReady = 1;

// Open flags.
inline constexpr u32 kQelIONoJvs = 0x1;          // no JVS port
inline constexpr u32 kQelIOPipeCardReader = 0x2; // the card reader on its pipe instead of the hardware

// One node's switches, laid out as on JVS. Switch bytes: first byte bit 7 start, 6 service, 5 up,
// 4 down, 3 left, 2 right, 1 push 1, 0 push 2; second byte bit 7 push 3 down to bit 2 push 8.
struct PlayerSwitchRecord {
    u8 system; // bit 7 test switch, bit 6 a second system switch
    u8 playerA[2];
    u8 playerB[2];
    u8 unused[11];
};
static_assert(sizeof(PlayerSwitchRecord) == 16);

// An input word: (first switch byte << 8) | second switch byte.
inline constexpr u16 kInputWordStart = 0x8000;
inline constexpr u16 kInputWordPush1 = 0x0200;

class IQelIO {
public:
    virtual ~IQelIO() = default;

    // 0, or kQelIOIoFailure when the driver or the JVS port cannot be opened.
    virtual s32 open() = 0;
    // kQelIOOk after closing the JVS port, kQelIOIoFailure when that failed, kQelIONoJvsPort
    // without one. The driver is closed in every case.
    virtual s32 close() = 0;
    // -1 error (final once the player count changed), 0 not ready, 1 ready.
    virtual s32 poll() = 0;
    // 0 when node 0 is not valid, else 1 or 2.
    virtual s32 getPlayerCount() = 0;
    // 0 and {2, 16, 2, 0, 0} (the third value is the coin-slot count); kQelIONotReady when poll is
    // not 1, kQelIOBadPlayer for a player at or above the player count.
    virtual s32 getPlayerInputInfo(s32 player, s32 info[5]) = 0;
    // Once per frame: the register exchange and card readers, then the automatic side choice.
    virtual s32 update() = 0;
    // Closes and deletes the object; it must not be used afterwards.
    virtual void release() = 0;

    // The side swap applies to players, input words and card slots, never to coin operations.
    virtual s32 getSwitchRecord(s32 player, PlayerSwitchRecord& record) = 0;
    virtual s32 isTestSwitchOn(s32 player) = 0;
    // 0 for an index above 3.
    virtual u32 getInputWord(s32 index) = 0;
    // The last value the JVS link's node 0 reported; -1 until then.
    virtual s32 getNodeValue() = 0;

    virtual void setSideSwap(u8 swap) = 0;
    virtual u8 getSideSwap() = 0;
    // 1: the first coin decides the side swap.
    virtual void setAutoSideMode(s32 mode) = 0;
    virtual s32 getAutoSideMode() = 0;
    virtual void resetAutoSide() = 0;
    // Sends a setting to the platform's device on the JVS bus (blocks about 2 s); 1 when it went
    // out, 0 when the link failed or there is none.
    virtual s32 sendJvsRaw(u32 value) = 0;

    // Card slots 0 and 1 (the side swap applies). Requests and results are those of
    // CardSlotState; a slot out of range gives -1 from the two getters and 4 from the rest.
    virtual s32 getCardRequest(s32 slot) = 0;
    virtual s32 getCardResult(s32 slot) = 0;
    // The starts give 0, or 3 while a request runs.
    virtual s32 startCardRead(s32 slot, u32 timeLimitMs) = 0;
    // 4 when no read has ended, 3 while a request runs, else 0 and {card id, ids held, spare}.
    virtual s32 getCardId(s32 slot, u8 out[16]) = 0;
    virtual s32 startCardVerify(s32 slot, const u8 id[8], u32 timeLimitMs) = 0;
    // 4 when no data is there, 3 while a request runs, else 0 and the card's 16 bytes of data.
    virtual s32 getCardData(s32 slot, u8 out[16]) = 0;
    virtual s32 startCardWait(s32 slot, u32 timeLimitMs) = 0;
    // 3 while a request runs, else marks the slot timed out and gives 0.
    virtual s32 flagCardSlotTimeout(s32 slot) = 0;
    // 4 when no request runs, else ends it as cancelled and gives 0.
    virtual s32 cancelCardRequest(s32 slot) = 0;

    // 0, or kQelIOIoFailure when a register access failed.
    virtual s32 updateInputs() = 0;
    // Coin operations take node 0-1 and slot 0-1 (the board has two coin slots a node).
    // The count, or -1 when the condition flag is set or an index is out of range.
    virtual s32 getCoinCount(s32 node, s32 slot) = 0;
    // 0 normal, 1, 2 or 3; 4 for bad arguments.
    virtual s32 getCoinCondition(s32 node, s32 slot) = 0;
    // Takes `count` coins off the slot's counter at the next update. kQelIOBadPlayer for a bad
    // node, kQelIOBadSlot for a bad slot, else 0.
    virtual s32 decreaseCoins(s32 node, s32 slot, s32 count) = 0;
    // 0 (a decrease is always complete), kQelIOBadSlot, kQelIOBadPlayer.
    virtual s32 queryDecrease(s32 node, s32 slot) = 0;
    // The node's first output word, written at the next update. kQelIOBadPlayer for a bad node.
    virtual s32 setOutputWord(s32 node, u32 value) = 0;
};

// Makes the library's single I/O object (replacing the one it kept) for the serial port
// `portName` of the JVS link and the open flags; the game passes "COM2" and 0. Release it with
// IQelIO::release.
IQelIO* createQelIO(const char* portName, u32 openFlags);
