/*
 * Tells a separate shell process what the game is doing and decides whether a player may leave the
 * game. Counters of coins, credits, plays, test mode and idle entries are folded into one busy
 * flag, published as a named event and as a byte in a shared block. Play, test and idle changes
 * also go out as one-byte pipe commands, and results are left in the registry. checkUserSelectExit
 * brings these together: it weighs buttons, the shell's countdown, the busy and permission events
 * and an already reported error.
 */
#include "platform/arcade/platform_link.h"

#include "port/ipc/named_event.h"
#include "port/ipc/named_mutex.h"
#include "port/ipc/pipe.h"
#include "port/ipc/registry_key.h"
#include "port/ipc/shared_memory.h"
#include "port/sys/log.h"

#include <cstring>

namespace {

// A command is one byte; a shell that reads nothing for this long has stalled and the byte
// is dropped, so the game never waits on it.
constexpr u32 kCommandWriteTimeoutMs = 100;

// The bytes are widened to unsigned first, because shifting a top byte of 0x80 or more as a signed
// int would reach the sign bit. FF FF FF FF reads as -1.
s32 readLittleEndian32(const u8* bytes) {
    return static_cast<s32>(static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
                            static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24);
}

} // namespace

bool writeGameResult(s32 value) {
    auto key = port::RegistryKey::createOrOpen(kPlatformRegistryKey);
    if (!key)
        return false;
    return key->writeU32(kRegistryGameResult, static_cast<u32>(value));
}

// Index 0 records a coin error and 1 a board error; another index is refused before the registry
// is touched.
bool writeIoErrorResult(s32 index, s32 coins, s32 credits) {
    if (index != 0 && index != 1)
        return false;
    auto key = port::RegistryKey::createOrOpen(kPlatformRegistryKey);
    if (!key)
        return false;
    bool ok = key->writeU32(kRegistryGameResult,
                            static_cast<u32>(index == 0 ? kGameResultCoinError : kGameResultBoardError));
    // The write stands before "&& ok" so that it is attempted even when an earlier one failed; the
    // result is true only if all three succeeded.
    ok = key->writeU32(kRegistryIoErrorCoin, static_cast<u32>(coins)) && ok;
    ok = key->writeU32(kRegistryIoErrorCredit, static_cast<u32>(credits)) && ok;
    return ok;
}

PlatformLink::PlatformLink(u32 linkFlags) : mLinkFlags(linkFlags) {
    mBusyEvent = port::NamedEvent::createOrOpen(kPlatformBusyEventName, true, false);
    mExitPermittedEvent = port::NamedEvent::createOrOpen(kPlatformExitPermittedEventName, true, false);
    mSharedBlock = port::SharedMemory::createOrOpen(kPlatformSharedBlockName, sizeof(PlatformSharedBlock));
    mSharedBlockMutex = port::NamedMutex::createOrOpen(kPlatformSharedBlockMutexName);

    // With kPlatformLinkNoPipe set, no connection is tried and the exit event is left as it is, so
    // permission has to come from elsewhere.
    if ((mLinkFlags & kPlatformLinkNoPipe) == 0) {
        mShellPipe = port::connectPipe(kPlatformShellPipeName, port::PipeMode::Byte, 0);
        // Without a shell nobody else would ever permit the exit.
        if (!mShellPipe && mExitPermittedEvent)
            mExitPermittedEvent->set();
    }

    if (auto key = port::RegistryKey::createOrOpen(kPlatformRegistryKey)) {
        key->readU32(kRegistryCoinCredit, &mCoinCredit);
        key->readU32(kRegistryResolution, &mResolution);
        key->readU32(kRegistryScreenVertical, &mScreenVertical);
        key->readU32(kRegistryUserSelectEnable, &mUserSelectEnable);
    }
    // The event and the block may already exist with an older state, so both are brought in line
    // with the counters at once.
    publishBusy();
}

PlatformLink::~PlatformLink() = default;

// Busy ends only when all five counts are zero: a game with no play running but one credit left is
// still busy. Must be called after a counter changes, as the event and the shared byte do not
// follow by themselves.
void PlatformLink::publishBusy() {
    bool busy = mPendingCoins != 0 || mCredits != 0 || mPlaysRunning != 0 || mTestModeEntries != 0 ||
                mIdleEntries != 0;
    if (mBusyEvent) {
        if (busy)
            mBusyEvent->set();
        else
            mBusyEvent->reset();
    }
    if (mSharedBlock && mSharedBlockMutex) {
        port::NamedMutexLock lock(*mSharedBlockMutex);
        // Only this one byte is written, which leaves the rest of the shared block, such as the
        // shell's countdown, untouched.
        mSharedBlock->data()[offsetof(PlatformSharedBlock, busy)] = busy ? 1 : 0;
    }
}

void PlatformLink::setCoinsAndCredits(s32 pendingCoins, s32 credits) {
    // Unchanged values skip the event and the named mutex, so repeated calls with the same counts
    // cost little.
    if (pendingCoins == mPendingCoins && credits == mCredits)
        return;
    mPendingCoins = pendingCoins;
    mCredits = credits;
    publishBusy();
}

// Only the low byte of the command is sent. Delivery is not reported to the caller: without a pipe
// the call does nothing, and a failed write is just logged.
void PlatformLink::sendCommand(u32 command) {
    if (!mShellPipe)
        return;
    u8 byte = static_cast<u8>(command);
    port::PipeResult result = mShellPipe->write(&byte, 1, kCommandWriteTimeoutMs);
    if (result.status != port::PipeStatus::Ok)
        PORT_LOG_DEBUG("arcade", "shell command %u not delivered", command);
}

// The slot is added to the base command, so slot 2 sends kShellPlayStart + 2. The count is not
// kept per slot.
void PlatformLink::notifyPlayStart(s32 slot) {
    ++mPlaysRunning;
    sendCommand(static_cast<u32>(kShellPlayStart + slot));
    publishBusy();
}

bool PlatformLink::notifyPlayEnd(s32 slot) {
    // An end without a matching start sends nothing and keeps the count from going negative.
    if (mPlaysRunning <= 0)
        return false;
    --mPlaysRunning;
    sendCommand(static_cast<u32>(kShellPlayEnd + slot));
    publishBusy();
    return true;
}

void PlatformLink::notifyTestModeEnter(s32 argument) {
    ++mTestModeEntries;
    sendCommand(static_cast<u32>(kShellTestModeEnter + argument));
    publishBusy();
    // Kept because notifyTestModeLeave writes it as the game result.
    mTestModeArgument = argument;
}

bool PlatformLink::notifyTestModeLeave() {
    if (mTestModeEntries == 0)
        return false;
    sendCommand(kShellTestModeLeave);
    publishBusy();
    writeGameResult(mTestModeArgument);
    return true;
}

// Entries nest: after two of them, two calls to notifyIdleLeave are needed before idling stops
// counting as busy.
void PlatformLink::notifyIdleEnter() {
    ++mIdleEntries;
    sendCommand(kShellIdleEnter);
    publishBusy();
}

bool PlatformLink::notifyIdleLeave() {
    if (mIdleEntries == 0)
        return false;
    --mIdleEntries;
    sendCommand(kShellIdleLeave);
    publishBusy();
    return true;
}

// A count of -1 stands for the current value, so a caller can report an error without knowing the
// coins or credits.
bool PlatformLink::reportIoError(s32 index, s32 coins, s32 credits) {
    if (coins == -1)
        coins = mPendingCoins;
    if (credits == -1)
        credits = mCredits;
    bool written = writeIoErrorResult(index, coins, credits);
    // Once set, this makes checkUserSelectExit refuse to exit, so a player's exit does not
    // overwrite the error result. A failed write leaves the flag alone.
    if (written)
        mResultWritten = true;
    return written;
}

PlatformSharedBlock PlatformLink::copyBlock() {
    // Starts zeroed, so without the shared block or its mutex the copy says that no shell is
    // present.
    PlatformSharedBlock block{};
    if (mSharedBlock && mSharedBlockMutex) {
        port::NamedMutexLock lock(*mSharedBlockMutex);
        std::memcpy(&block, mSharedBlock->data(), sizeof(block));
    }
    // Decodes the four bytes at offset 4 as little-endian whatever the host's byte order: 2C 01 00
    // 00 becomes 300.
    block.shellCountdown = readLittleEndian32(reinterpret_cast<const u8*>(&block) + 4);
    return block;
}

// Separates "no shell", which is -1, from a countdown that has reached 0; checkUserSelectExit
// treats only the latter as a reason to leave.
s32 PlatformLink::readShellStatus() {
    PlatformSharedBlock block = copyBlock();
    return block.shellPresent != 0 ? block.shellCountdown : -1;
}

s32 PlatformLink::checkUserSelectExit(u32 player1Raw, u32 player1Second, u32 player2Raw, u32 player2Second,
                                      const std::function<void()>& closeWindow, bool writeResult) {
    (void)player1Second;
    (void)player2Second;
    s32 status = readShellStatus();
    if (mResultWritten)
        return kUserSelectStay;
    // All buttons of the mask must be held together; a single one of several is not enough.
    bool player1 = (player1Raw & kUserSelectButtons) == kUserSelectButtons;
    bool player2 = (player2Raw & kUserSelectButtons) == kUserSelectButtons;
    // A status of -1 is not 0, so without a shell only the buttons can ask for an exit.
    if (!player1 && !player2 && status != 0)
        return kUserSelectStay;
    // A wait of 0 only polls the events, so this check does not stall the caller. A missing exit
    // event counts as not permitted, while a missing busy event counts as not busy.
    bool busy = mBusyEvent && mBusyEvent->wait(0);
    bool permitted = mExitPermittedEvent && mExitPermittedEvent->wait(0);
    if (busy || !permitted || mUserSelectEnable == 0)
        return kUserSelectStay;

    // Player 1 wins when both hold the buttons.
    s32 result = player1 ? kUserSelectPlayer1 : kUserSelectPlayer2;
    if (writeResult) {
        // An expired countdown takes precedence over held buttons and writes no game result to the
        // registry.
        if (status == 0)
            result = kUserSelectCountdown;
        else
            writeGameResult(result == kUserSelectPlayer1 ? kGameResultPlayer1Exit : kGameResultPlayer2Exit);
    }
    // Runs last, after the result has been written, and only when the exit is granted.
    if (closeWindow)
        closeWindow();
    return result;
}
