#pragma once

#include "game/program/base/board_memory.h"

namespace board {

// One pool of records of a family: a stack of 16-bit references to its free records growing down
// from `stackTop`, a head word holding the reference of the current top entry and a free count.
// Offsets are from A5.
struct ObjectPoolShape {
    s32 firstRecord;
    u32 recordCount;
    u32 recordSize;
    u8 familyCode;
    s32 stackTop;
    s32 headWord;
    s32 countByte;
};

enum ObjectPoolId : u32 {
    kProjectilePool0 = 0,
    kProjectilePool1 = 1,
    kRoundFlowPool = 2,
    kEffectPool = 3,
    kScenePool = 4,
    kAttachedPool = 5,
    kLargeObjectPool = 6,
    kObjectPoolCount = 7,
};

inline constexpr ObjectPoolShape kObjectPools[kObjectPoolCount] = {
    {0x1400, 12, 0x100, 0x08, 0x6EE8, 0x6E84, 0x6EB6}, // ProjectileObject, side 0
    {0x2000, 12, 0x100, 0x08, 0x6F00, 0x6E86, 0x6EB7}, // ProjectileObject, side 1
    {0x2C00, 8, 0x80, 0x0C, 0x6F10, 0x6E88, 0x6EB8},   // RoundFlowObject
    {0x3000, 32, 0x80, 0x10, 0x6F50, 0x6E8A, 0x6EB9},  // EffectObject
    {0x4000, 16, 0x80, 0x14, 0x6F70, 0x6E8C, 0x6EBA},  // SceneObject
    {0x4800, 16, 0x80, 0x18, 0x6F90, 0x6E8E, 0x6EBB},  // AttachedObject
    {0x5000, 7, 0x200, 0x1C, 0x6F9E, 0x6E90, 0x6EBC},  // LargeObject
};

// Takes. Pool empty: flagResult 0, flagCarry 0, A4 unchanged. Otherwise A4 = the record, A0 = the
// new head's address, flagResult = the new head word sign-extended (never 0), flagCarry 0.
void takeProjectileObject(); // A6 = the owning player record; its side picks pool 0 or 1
void takeRoundFlowObject();
void takeEffectObject();
void takeSceneObject();
void takeAttachedObject();
void takeLargeObject();

// Releases (A6 = the record): clear the record's head fields, set its family code and put it back
// on top of its pool; D0 = 0, A0 = the new head's address. A release onto a full pool is ignored:
// the record and the pool stay as they are.
void releaseProjectileObject(); // back to pool 1 when its byte +0xBF is not 0, else pool 0
void releaseRoundFlowObject();
void releaseEffectObject();
void releaseSceneObject();
void releaseAttachedObject();
void releaseLargeObject();

// Fill a pool with all its records, cleared and carrying their family code; D1 = 0.
void setupProjectilePools();
void setupRoundFlowPool();
void setupEffectPool();
void setupScenePool();
void setupAttachedPool();
void setupLargeObjectPool();

} // namespace board
