#pragma once

#include "game/program/base/board_memory.h"

namespace board {

// The fields of an EffectObject (128 bytes) that the family and types 4 to 7 use.
struct EffectField {
    static constexpr u32 kActive = 0x00;
    static constexpr u32 kOnScreen = 0x01;
    static constexpr u32 kType = 0x02;
    static constexpr u32 kSubtype = 0x03;
    static constexpr u32 kRoutine = 0x04;
    static constexpr u32 kSubState = 0x05;
    static constexpr u32 kFamilyCode = 0x08;
    static constexpr u32 kDisplayPriority = 0x09;
    static constexpr u32 kFacing = 0x0B;
    static constexpr u32 kPaletteMode = 0x0C;
    static constexpr u32 kPaletteNumber = 0x0D;
    static constexpr u32 kCoordinateFrame = 0x0E;
    static constexpr u32 kByte0F = 0x0F;
    static constexpr u32 kFrameCode = 0x03; // type 65: the frame code shown (the subtype byte)
    static constexpr u32 kPosX = 0x10;
    static constexpr u32 kX = 0x12;
    static constexpr u32 kPosY = 0x14;
    static constexpr u32 kY = 0x16;
    static constexpr u32 kSpriteOr0 = 0x18;
    static constexpr u32 kSpriteOr1 = 0x1A;
    static constexpr u32 kFramePointer = 0x1C;
    static constexpr u32 kWord26 = 0x26;
    static constexpr u32 kShowDuringOverride = 0x30;
    static constexpr u32 kByte31 = 0x31;
    static constexpr u32 kFrameTimer = 0x32;
    static constexpr u32 kAnimationEnded = 0x33;
    static constexpr u32 kFrameByte34 = 0x34;
    static constexpr u32 kFrameByte35 = 0x35;
    static constexpr u32 kOwner = 0x36;
    static constexpr u32 kParent = 0x38;
    static constexpr u32 kByte3A = 0x3A;
    static constexpr u32 kByte3B = 0x3B;
    static constexpr u32 kByte3C = 0x3C;
    static constexpr u32 kByte3F = 0x3F;
    static constexpr u32 kKeptSlot5F = 0x5F; // the owner's character slot kept at start (some types)
    static constexpr u32 kFloorY = 0x64;
    static constexpr u32 kVelX = 0x40;
    static constexpr u32 kHotspotList = 0x40;
    static constexpr u32 kRememberedX = 0x42;
    static constexpr u32 kVelY = 0x44;
    static constexpr u32 kAccelX = 0x48;
    static constexpr u32 kAccelY = 0x4C;
    static constexpr u32 kAnchorX = 0x50;
    static constexpr u32 kPaletteCounter = 0x50;
    static constexpr u32 kPaletteControl = 0x51;
    static constexpr u32 kAnchorY = 0x52;
    static constexpr u32 kPaletteStep = 0x54;
    static constexpr u32 kSoundClass = 0x57;
    static constexpr u32 kSide = 0x59;
    static constexpr u32 kNoJitter = 0x67;
};

constexpr u32 kEffectSlotCount = 32;
constexpr u32 kEffectObjectSize = 0x80;
constexpr s32 kEffectSlotsBase = 0x3000;

// Work-RAM globals of the effects (A5 offsets).
struct EffectGlobals {
    static constexpr s32 kObjectLoopCounter = 0xB5;
    static constexpr s32 kBattleFrameCounter = 0xB4;
    static constexpr s32 kLayerOverride = 0x124;
    static constexpr s32 kActionFreeze = 0x125;   // a player holds the game still: no motion, still shown
    static constexpr s32 kEffectStopFlag = 0x12A; // the fight action has stopped: guarded effects end
    static constexpr s32 kKnockOutKind = 0x12B;
    static constexpr s32 kKnockOutIntensity = 0x148;
    static constexpr s32 kSparksHeld = 0x15C;
    static constexpr s32 kKnockOutEffectSpawned = 0x162;
    static constexpr s32 kByte170 = 0x170;
    static constexpr s32 kPaletteBase = -0x40C0;
};

constexpr u32 kFlashPaletteOffset = 0x48000; // BoardMemory offset of the flash palettes

} // namespace board
