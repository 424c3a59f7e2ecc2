#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"

#include <initializer_list>

namespace board {

// The four player records and the fields of PlayerRecord that the player core names.
constexpr u32 kPlayerRecordCount = 4;
constexpr s32 kPlayerRecordBase = 0x400; // A5 offset of record 0; the records are 0x400 apart
constexpr u32 kPlayerRecordSize = 0x400;

struct PlayerField {
    static constexpr u32 kActive = 0x00;
    static constexpr u32 kRoutine = 0x04; // state long +0x04..+0x07: routine, mode, action, sub-state
    static constexpr u32 kMode = 0x05;
    static constexpr u32 kAction = 0x06;
    static constexpr u32 kSubState = 0x07;
    static constexpr u32 kFacing = 0x0B;
    static constexpr u32 kPaletteNumber = 0x0D;
    static constexpr u32 kCoordinateFrame = 0x0E;
    static constexpr u32 kPosX = 0x10; // 16.16; the integer word at +0x12
    static constexpr u32 kX = 0x12;
    static constexpr u32 kPosY = 0x14;
    static constexpr u32 kY = 0x16;
    static constexpr u32 kFramePointer = 0x1C;
    static constexpr u32 kAirborne = 0x31;
    static constexpr u32 kFrameTimer = 0x32;
    static constexpr u32 kAnimationEnded = 0x33;
    static constexpr u32 kFrameCue = 0x35;
    static constexpr u32 kOpponent = 0x38;
    static constexpr u32 kScriptTimer = 0x3B;
    static constexpr u32 kMoveDirection = 0x3C;
    static constexpr u32 kVelX = 0x40;
    static constexpr u32 kVelY = 0x44;
    static constexpr u32 kAccelX = 0x48;
    static constexpr u32 kAccelY = 0x4C;
    static constexpr u32 kVitality = 0x50;
    static constexpr u32 kPlayerSide = 0x59;
    static constexpr u32 kAttackerSlot = 0x5A;
    static constexpr u32 kComboCount = 0x5E;
    static constexpr u32 kHitStopTimer = 0x5F;
    static constexpr u32 kBoxSetHeader = 0x60;
    static constexpr u32 kFloorY = 0x64;
    static constexpr u32 kHoldingOpponent = 0x67;
    static constexpr u32 kStance = 0x80;
    static constexpr u32 kButtonGroup = 0x81;
    static constexpr u32 kStrength = 0x82;
    static constexpr u32 kFrameBoxIndexTable = 0x88;
    static constexpr u32 kBoxTables = 0x90; // five longs to +0xA0
    static constexpr u32 kAttackTable = 0xA0;
    static constexpr u32 kHalfWidth = 0xA6;
    static constexpr u32 kCounterHittable = 0xA9;
    static constexpr u32 kExclusiveRun = 0xAB;
    static constexpr u32 kEdgeContact = 0xAC;
    static constexpr u32 kGaugeModeActive = 0xB9;
    static constexpr u32 kGaugeDrainTimer = 0xBA;
    static constexpr u32 kFrameAttributeTable = 0xC0;
    static constexpr u32 kTargetMask = 0xCF;
    static constexpr u32 kFrameSoundTable = 0xE6;
    static constexpr u32 kHandicapMode = 0xEB;
    static constexpr u32 kDamageBoostMode = 0xEC;
    static constexpr u32 kGaugeLock = 0xF0;
    static constexpr u32 kSideIndex = 0x101;
    static constexpr u32 kCharacterSlot = 0x102;
    static constexpr u32 kRawInput = 0x11A;
    static constexpr u32 kGauge = 0x11E;
    static constexpr u32 kCpuControlled = 0x125;
    static constexpr u32 kPowerLevel = 0x127;
    static constexpr u32 kGaugeLevel = 0x132;
    static constexpr u32 kOpponentBoxDistance = 0x21C;
    static constexpr u32 kStunRecovery = 0x24E;
    static constexpr u32 kGuardLimit = 0x24C;
    static constexpr u32 kShakeTimer = 0x27B;
    static constexpr u32 kPaletteEffect = 0x2A0;
    static constexpr u32 kPaletteEffectShown = 0x2A1;
    static constexpr u32 kRecentPresses = 0x2AA;
    static constexpr u32 kPaletteFlashTimer = 0x2AD;
    static constexpr u32 kPaletteFlashEffect = 0x2AE;
    static constexpr u32 kAnimationTable0 = 0x2B0;
    static constexpr u32 kAnimationTable1 = 0x2B4;
    static constexpr u32 kAnimationTable2 = 0x2B8;
    static constexpr u32 kFrameBlockTable = 0x2BC;
    static constexpr u32 kSlideCounter = 0x2C2;
    static constexpr u32 kCrouchPosture = 0x2C8;
    static constexpr u32 kSavedFacing = 0x2C9;
    static constexpr u32 kStunLimit = 0x2CD;
    static constexpr u32 kWalkSpeedTable = 0x2D0;
    static constexpr u32 kJumpTable = 0x2D4;
    static constexpr u32 kAirbornePrevious = 0x2D8;
    static constexpr u32 kIntroVariant = 0x32B;
    static constexpr u32 kPoseVariant = 0x32C;
    static constexpr u32 kDirectionInput = 0x370;
    static constexpr u32 kInputLast1 = 0x372;
    static constexpr u32 kInputLast2 = 0x374;
    static constexpr u32 kInputLast3 = 0x376;
    static constexpr u32 kPressedButtons = 0x378;
    static constexpr u32 kReleasedButtons = 0x37A;
    static constexpr u32 kInputWord = 0x37C;
    static constexpr u32 kInputWordPrevious = 0x37E;
};

// Work-RAM globals of the player core (A5 offsets).
struct PlayerGlobals {
    static constexpr s32 kRoundPhase = 0x0C;
    static constexpr s32 kPlayersDoneMask = 0x10B;
    static constexpr s32 kWinnerSides = 0x10C;
    static constexpr s32 kTimeOver = 0x10D;
    static constexpr s32 kRoundNotInPlay = 0x10E;
    static constexpr s32 kRoundOver = 0x8A;
    static constexpr s32 kPlayersHalted = 0x8B;
    static constexpr s32 kStageNumber = 0x100;
    static constexpr s32 kFightState = 0x138;
    static constexpr s32 kPlayersHaltedB = 0x15C;
    static constexpr s32 kNoMatchupVariant = 0x15D;
    static constexpr s32 kPlayerOrderIndex = -0x6124;
    static constexpr s32 kPlayerOrder = -0x6120;
    static constexpr s32 kInputHistorySide0 = -0x6118;
    static constexpr s32 kInputHistoryOther = -0x5F18;
    static constexpr s32 kReachTableSide0 = -0x5D18;
    static constexpr s32 kReachTableSide1 = -0x5CB8;
    static constexpr s32 kProjectileSlotsSide0 = 0x1400;
    static constexpr s32 kProjectileSlotsSide1 = 0x2000;
};

inline BoardAddress playerRecord(u32 index) {
    return workRamGlobal(kPlayerRecordBase + static_cast<s32>(index * kPlayerRecordSize));
}
inline BoardAddress playerGlobal(s32 offset) {
    return workRamGlobal(offset);
}

// Fields of the record in A6 (`self`) or of another record.
inline u8 self8(u32 field) {
    return read8(gCpu.A6 + field);
}
inline u16 self16(u32 field) {
    return read16(gCpu.A6 + field);
}
inline u32 self32(u32 field) {
    return read32(gCpu.A6 + field);
}
inline void setSelf8(u32 field, u32 value) {
    write8(gCpu.A6 + field, static_cast<u8>(value));
}
inline void setSelf16(u32 field, u32 value) {
    write16(gCpu.A6 + field, static_cast<u16>(value));
}
inline void setSelf32(u32 field, u32 value) {
    write32(gCpu.A6 + field, value);
}
inline void clearSelfBytes(std::initializer_list<u32> fields) {
    for (u32 field : fields)
        write8(gCpu.A6 + field, 0);
}
// The state long as one value: routine + 0x100 mode + 0x10000 action + 0x1000000 sub-state.
inline void setPlayerState(u32 state) {
    setSelf32(PlayerField::kRoutine, state);
}
inline u16 playerStateWord() {
    return self16(PlayerField::kRoutine);
}
inline BoardAddress opponentOf(BoardAddress record) {
    return addressFromWord(read16(record + PlayerField::kOpponent));
}
inline BoardAddress selfOpponent() {
    return opponentOf(gCpu.A6);
}
inline bool selfIsCpu() {
    return self8(PlayerField::kCpuControlled) != 0;
}
inline u8 selfSlot() {
    return self8(PlayerField::kCharacterSlot);
}
inline u16 fightState() {
    return read16(playerGlobal(PlayerGlobals::kFightState));
}
inline u8 globalByte(s32 offset) {
    return read8(playerGlobal(offset));
}

} // namespace board
