#pragma once

// Local to this folder: the access helpers of the game-flow routines (entry, counters, set-up,
// rounds, the in-game and attract tasks).

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/tasks/flow_routines.h"
#include "game/program/flow/tasks/task_system.h"

#include <algorithm>
#include <initializer_list>

namespace board::gameflow {

// A WorkRamGlobals location through A5.
inline BoardAddress at(s32 offset) {
    return gCpu.A5 + static_cast<u32>(offset);
}
inline u8 byteAt(s32 offset) {
    return read8(at(offset));
}
inline u16 wordAt(s32 offset) {
    return read16(at(offset));
}
inline u32 longAt(s32 offset) {
    return read32(at(offset));
}
inline void setByteAt(s32 offset, u32 value) {
    write8(at(offset), static_cast<u8>(value));
}
inline void setWordAt(s32 offset, u32 value) {
    write16(at(offset), static_cast<u16>(value));
}
inline void setLongAt(s32 offset, u32 value) {
    write32(at(offset), value);
}
inline void clearBytesAt(std::initializer_list<s32> offsets) {
    for (s32 offset : offsets)
        setByteAt(offset, 0);
}
// Longs from `first` up to (not including) `end`.
inline void clearLongsAt(s32 first, s32 end) {
    for (s32 offset = first; offset < end; offset += 4)
        setLongAt(offset, 0);
}

// Ends the task in `slot`.
inline void killSlot(u32 slot) {
    gCpu.D0 = slot * TaskSlot::kSize;
    killTask();
}

// Starts the attract task in its slot and ends the calling task.
inline void startAttractTaskAndExit() {
    gCpu.D0 = kAttractTaskSlot * TaskSlot::kSize;
    gCpu.D1 = 0;
    gCpu.D2 = 0;
    gCpu.A0 = kFlowServiceRoutines.handle(kAttractTaskRow);
    createTask();
    exitTask();
}

// The pending palette base (and the latched one too) at BoardMemory `offset`.
inline void setPaletteBases(u32 offset, bool latchedToo) {
    setLongAt(FadeGlobals::kPendingPaletteBase, boardAddress(offset));
    if (latchedToo)
        setLongAt(FadeGlobals::kLatchedPaletteBase, boardAddress(offset));
}

// Player record n (0-3) through A5.
inline BoardAddress recordAt(u32 n) {
    return gCpu.A5 + 0x400 + n * 0x400;
}
// The record's number from its address (0-3).
inline u32 recordNumber(BoardAddress record) {
    return ((record - gCpu.A5) >> 10) - 1;
}
inline void addToByte(BoardAddress address, s32 delta) {
    write8(address, static_cast<u8>(read8(address) + delta));
}
// Counts the word at `offset` down by one: true once it is below zero.
inline bool countdownBelowZero(s32 offset) {
    setWordAt(offset, wordAt(offset) - 1);
    return static_cast<s16>(wordAt(offset)) < 0;
}

// WorkRamGlobals the game-flow routines share (offsets from A5).
inline constexpr s32 kSystemPrevious = 0x62;
inline constexpr s32 kSystemNewest = 0x63;
inline constexpr s32 kFrameCounter = 0x81;
inline constexpr s32 kChallengerInterrupt = 0x8A;
inline constexpr s32 kHold = 0x8B;
inline constexpr s32 kScreenBusy = 0x8C;
inline constexpr s32 kSidesAtStart = 0x8D;
inline constexpr s32 kCountdownSides = 0x8E;
inline constexpr s32 kEntryLock = 0x8F;
inline constexpr s32 kSettingRecordNumber = 0x90;
inline constexpr s32 kFreePlayOn = 0x9C;
inline constexpr s32 kExtraCredit = 0x9D;
inline constexpr s32 kSeparateCredits = 0x9E;
inline constexpr s32 kEntryAllowed = 0xA4;
inline constexpr s32 kSidesInPlay = 0xA8;
inline constexpr s32 kJoinDuringSelect = 0xAB;
inline constexpr s32 kContinueState = 0xB8;
inline constexpr s32 kEntryLock2 = 0xBD;
inline constexpr s32 kEntryBlocked = 0x104;
inline constexpr s32 kFlowLeaves = 0x106;
inline constexpr s32 kEndingRequested = 0x14A;
inline constexpr s32 kContinueEnabled = 0x11F;
inline constexpr s32 kStartOptionLevel = 0xF0;
inline constexpr s32 kTeamMode = 0x168;
inline constexpr s32 kPlayCounter = -0x6156;
inline constexpr s32 kAcceptingRecord = -0x6128;
inline constexpr s32 kEntrySpriteWrite = 0x71B8;
inline constexpr s32 kEntrySpriteCount = 0x71BC;
inline constexpr s32 kEntrySpriteReserved = 0x71C0;
inline constexpr s32 kEntrySprites = 0x79C4;
inline constexpr u16 kSide0MessageBase = 0xE070;
inline constexpr u16 kSide1MessageBase = 0xE148;
inline constexpr u16 kEntrySpriteLine = 0x2010;
inline constexpr u16 kEntryTileBase = 0x6C00;
inline constexpr u16 kContinueDigitTile = 0x76F5;
inline constexpr u8 kContinueTicks = 127;
inline constexpr s32 kHumanSides = 0xAC;
inline constexpr s32 kDifficulty = 0xBE;
inline constexpr s32 kArrangement = 0x138;
inline constexpr s32 kRoundTimer = 0x109;
inline constexpr s32 kTimeOver = 0x10D;
inline constexpr s32 kWinner = 0x13A;
inline constexpr s32 kRoundNumber = 0x102;
inline constexpr s32 kRouteIndex = 0x114;
inline constexpr s32 kSeriesMode = 0x15D;
inline constexpr s32 kRoundsToWin = 0x108;
inline constexpr s32 kFinalRoute = 0x14C;
inline constexpr s32 kMatchKind = 0x13F;
inline constexpr s32 kSpecialMatch = 0x163;
inline constexpr s32 kStoryStart = 0x178;
inline constexpr s32 kStage = 0x100;
inline constexpr s32 kNextStage = 0x174;
inline constexpr s32 kHumanSideIndex = 0x130;
inline constexpr s32 kRoute = -0x71B4;
inline constexpr s32 kRouteLevels = -0x7194;
inline constexpr s32 kRoundState = 0x0C;
inline constexpr s32 kRoundSubState = 0x10;
inline constexpr s32 kSubCountdown = 0x12;
inline constexpr s32 kMatchDecided = 0x105;
inline constexpr s32 kRoundOver = 0x107;
inline constexpr s32 kTimerTick = 0x10A;
inline constexpr s32 kPosesDone = 0x10B;
inline constexpr s32 kResult = 0x10C;
inline constexpr s32 kFightInactive = 0x10E;
inline constexpr s32 kFightStepOff = 0x10F;
inline constexpr s32 kSlowSteps = 0x11C;
inline constexpr s32 kSlowPasses = 0x11D;
inline constexpr s32 kSlowPeriod = 0x11E;
inline constexpr s32 kPerfectMatch = 0x120;
inline constexpr s32 kKnockOutFreeze = 0x124;
inline constexpr s32 kSuperFreeze = 0x125;
inline constexpr s32 kProgress = 0x12C;
inline constexpr s32 kSpeedControl = 0x12D;
inline constexpr s32 kExtraPass = 0x134;
inline constexpr s32 kPerfectCount = 0x137;
inline constexpr s32 kLoser = 0x13C;
inline constexpr s32 kVersus = 0x141;
inline constexpr s32 kFinalRound = 0x143;
inline constexpr s32 kKnockOutSide = 0x144;
inline constexpr s32 kEndingVariant = 0x149;
inline constexpr s32 kDraw = 0x15A;
inline constexpr s32 kSlowHold = 0x15C;
inline constexpr s32 kPerfectRound = 0x161;
inline constexpr s32 kPartner = 0x17A;
inline constexpr s32 kEventMode = 0xA5;
inline constexpr s32 kRealPasses = 0xB4;
inline constexpr s32 kTimerSetting = 0xA2;
inline constexpr s32 kScoringOff = 0x110;
inline constexpr s32 kTallyStraight = -0x71C2;
inline constexpr s32 kTallyVitality = -0x71C0;
inline constexpr s32 kTallyMultiplier = -0x71BE;
inline constexpr s32 kTallyCombo = -0x71BB;
inline constexpr s32 kTenthOpponent = -0x71AB;
inline constexpr u32 kPaletteRam = 0x2C000;
inline constexpr u32 kBackdropColour = 0x2CFE0;
inline constexpr u32 kBrightnessMask = 0x0FFF0FFF;
inline constexpr u32 kDimBrightness = 0xA000A000;
inline constexpr s32 kLayerOverride = 0x124;
inline constexpr s32 kDarkened = 0x127;
inline constexpr s32 kBackdropKind = 0x12B;
inline constexpr s32 kFlashRunning = 0x170;
inline constexpr s32 kFlashCountdown = 0x171;
inline constexpr s32 kTrailOffsets = -0x7174;
inline constexpr s32 kTrailRings = -0x716C;
inline constexpr s32 kTaskMode = 0x00;
inline constexpr s32 kSubMode = 0x04;
inline constexpr s32 kState = 0x08;
inline constexpr s32 kSequenceCountdown = 0x0A;
inline constexpr s32 kLowState = 0x0C;
inline constexpr s32 kLowCountdown = 0x0E;
inline constexpr s32 kPassCounter = 0x80;
inline constexpr s32 kPassFlag = 0x84;
inline constexpr s32 kSpeedIndex = 0x116;
inline constexpr s32 kExtraRequest = 0x118;
inline constexpr s32 kBackdropFinished = 0x5E0F;
inline constexpr u32 kFadeTaskSlot = 8;
inline constexpr s32 kAttractMode = 0x00;
inline constexpr s32 kAttractSubState = 0x04;
inline constexpr s32 kTitleHold = 0x06;
inline constexpr s32 kDemoStep = 0x08;
inline constexpr s32 kDemoTimer = 0x0A;
inline constexpr s32 kDemoSetUpStep = 0x0C;
inline constexpr s32 kAttractFlag = 0x83;
inline constexpr s32 kBothMayStart = 0xA4;
inline constexpr s32 kSidesStarted = 0xA8;
inline constexpr s32 kFirstAttract = 0xE9;
inline constexpr s32 kFadeRequested = 0x182;
inline constexpr s32 kStartAccepted = 0x183;
inline constexpr s32 kRankingPage = -0x73E0;
inline constexpr s32 kHalfCounter = -0x73DF;
inline constexpr s32 kLastDemoPicks = -0x73DC;
inline constexpr u32 kPlayerEntryTaskSlot = 2;
inline constexpr u32 kCreditScreenTaskSlot = 4;
inline constexpr u32 kInGameTaskSlot = 5;
inline constexpr s32 kBackdropRecord = 0x5E00;

} // namespace board::gameflow
