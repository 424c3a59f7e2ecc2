#pragma once

#include "port/sys/types.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace port {
class NamedEvent;
class NamedMutex;
class PipeEnd;
class SharedMemory;
} // namespace port

// The names by which the platform shell finds the game's shared objects.
inline constexpr const char kPlatformBusyEventName[] = "YueLoujq_488EJY85-608A-81l3-MVR0-Z5Z5SIH770PP";
inline constexpr const char kPlatformExitPermittedEventName[] =
    "QelEvent_84FADEF4-1F43-4c66-B219-883B1C0D6F90";
inline constexpr const char kPlatformSharedBlockName[] = "BybAAC_l671n544373q63n9v72a1x7xdj041452";
inline constexpr const char kPlatformSharedBlockMutexName[] = "QelMTX_a864b357682e48f8b37c9d1acd833041";
inline constexpr const char kPlatformShellPipeName[] = "QelPipe9EA63591-AF42-4ce9-8CE1-F61D24A2C40C";

// PlatformRegistryKey: the shell's volatile key and its 32-bit values.
inline constexpr const char kPlatformRegistryKey[] = "SOFTWARE\\ORVIK\\Tolvarnet";
inline constexpr const char kRegistryCoinCredit[] = "CoinCredit";
inline constexpr const char kRegistryResolution[] = "Resolution";
inline constexpr const char kRegistryScreenVertical[] = "ScreenVertical";
inline constexpr const char kRegistryUserSelectEnable[] = "UserSelectEnable";
inline constexpr const char kRegistryGameResult[] = "GameResult";
inline constexpr const char kRegistryIoErrorCoin[] = "IOErrorCoin";
inline constexpr const char kRegistryIoErrorCredit[] = "IOErrorCredit";

// The 128 bytes shared with the shell; every access holds the block's mutex.
struct PlatformSharedBlock {
    u8 shellPresent; // written by the shell
    u8 busy;         // written by the game: 1 while any counter of the link is not 0
    u8 unused2[2];
    s32 shellCountdown; // written by the shell: ms left, 0 once run out (little-endian)
    u8 unused8[120];
};
static_assert(sizeof(PlatformSharedBlock) == 128);
static_assert(offsetof(PlatformSharedBlock, busy) == 1);
static_assert(offsetof(PlatformSharedBlock, shellCountdown) == 4);

// One byte on the shell pipe each.
enum ShellPipeCommand : u8 {
    kShellPlayStart = 0,      // + play slot 0, 1 or 2
    kShellPlayEnd = 8,        // + play slot
    kShellTestModeEnter = 12, // + argument
    kShellTestModeLeave = 14,
    kShellIdleEnter = 253,
    kShellIdleLeave = 254,
};

// GameResult values beside the test mode's argument.
inline constexpr s32 kGameResultPlayer1Exit = 0;
inline constexpr s32 kGameResultPlayer2Exit = 2;
inline constexpr s32 kGameResultCoinError = -2;  // I/O error index 0
inline constexpr s32 kGameResultBoardError = -3; // I/O error index 1

// Link flag bit 0: do not open the shell pipe.
inline constexpr u32 kPlatformLinkNoPipe = 1;

// The buttons that hand the cabinet back: start and push button 1.
inline constexpr u32 kUserSelectButtons = 0x8200;

// checkUserSelectExit's results.
inline constexpr s32 kUserSelectStay = 0;
inline constexpr s32 kUserSelectPlayer1 = 1;
inline constexpr s32 kUserSelectPlayer2 = 3;
inline constexpr s32 kUserSelectCountdown = 5;

// Writes GameResult to the shell's key. False when the key cannot be opened.
bool writeGameResult(s32 value);
// Writes GameResult -2 (index 0) or -3 (index 1) with the coins and credits held. False when
// the key cannot be opened or the index is neither.
bool writeIoErrorResult(s32 index, s32 coins, s32 credits);

// The game's link to the platform shell. Game main thread only. Never blocks except on the
// shared block's mutex; a missing shell, pipe or key leaves the defaults and reports nothing.
class PlatformLink {
public:
    explicit PlatformLink(u32 linkFlags);
    ~PlatformLink();
    PlatformLink(const PlatformLink&) = delete;
    PlatformLink& operator=(const PlatformLink&) = delete;

    // Copies of the key's values taken at construction.
    u32 userSelectEnable() const { return mUserSelectEnable; }
    u32 coinCredit() const { return mCoinCredit; }
    u32 resolution() const { return mResolution; }
    u32 screenVertical() const { return mScreenVertical; }

    // Busy = any counter not 0: the busy event and byte 1 of the block follow it.
    void publishBusy();
    // Republishes only when either value changed.
    void setCoinsAndCredits(s32 pendingCoins, s32 credits);
    void notifyPlayStart(s32 slot);
    // False (nothing sent) when no play runs.
    bool notifyPlayEnd(s32 slot);
    void notifyTestModeEnter(s32 argument);
    // False when no entry was announced; else writes GameResult = the entry's argument. The
    // entry count stays, so the link stays busy until it goes.
    bool notifyTestModeLeave();
    void notifyIdleEnter();
    // False (nothing sent) when no idle entry is open.
    bool notifyIdleLeave();
    // -1 for the stored pending coins or credits. Once it succeeds, checkUserSelectExit stays 0.
    bool reportIoError(s32 index, s32 coins, s32 credits);
    // The shell's countdown in ms while the shell is present, else -1.
    s32 readShellStatus();
    // 0 (stay), 1 or 3 (player 1 or 2 hands back), 5 (countdown over, nothing written). Only
    // the raw words' bits 0x8200 count; the second words are not tested. `closeWindow`, when
    // given, is asked to close the window on a result that is not 0.
    s32 checkUserSelectExit(u32 player1Raw, u32 player1Second, u32 player2Raw, u32 player2Second,
                            const std::function<void()>& closeWindow, bool writeResult);

    bool pipeOpen() const { return mShellPipe != nullptr; }

private:
    void sendCommand(u32 command);
    PlatformSharedBlock copyBlock();

    std::unique_ptr<port::NamedEvent> mBusyEvent;
    std::unique_ptr<port::NamedEvent> mExitPermittedEvent;
    std::unique_ptr<port::PipeEnd> mShellPipe;
    s32 mPendingCoins = 0;
    s32 mCredits = 0;
    s32 mPlaysRunning = 0;
    s32 mTestModeEntries = 0;
    s32 mTestModeArgument = 0;
    s32 mIdleEntries = 0;
    bool mResultWritten = false;
    u32 mLinkFlags = 0;
    u32 mUserSelectEnable = 0;
    u32 mCoinCredit = 1;
    u32 mResolution = 0;
    u32 mScreenVertical = 0;
    // The shared block's mapping and mutex.
    std::unique_ptr<port::SharedMemory> mSharedBlock;
    std::unique_ptr<port::NamedMutex> mSharedBlockMutex;
};
