#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"

namespace board {

// LargeObject records: 7 of 0x200 bytes from A5+0x5000 (ObjectPool 6). Fields beyond ObjectHeader
// are each type's own.
inline constexpr u32 kLargeObjectCount = 7;
inline constexpr u32 kLargeObjectSize = 0x200;

enum LargeObjectType : u8 {
    kLargeStaffRoll = 0,
    kLargeMessageWindow = 1,
    kLargeScoreBar = 2,
    kLargeRankingRow = 3,
    kLargeCreditMessages = 4,
    kLargeComboGauge = 5,
    kLargeVitalityBar = 6,
    kLargeMessageSign = 8,
    kLargeLengthGauges = 9,
    kLargeDebugEntry = 15,
};

// Runs the type routine of every active slot, in slot order, with A6 = the slot, D0 = D7 = 0.
void runLargeObjects();

// Type 15: logs the slot's type and subtype and releases it.
void runLargeObjectDebugEntry();

// The 16 rows by type byte.
extern const RoutineTable kLargeObjectTypes;

// The 16.16 position longs +0x10 and +0x14 with whole parts x and y.
inline void setLargeObjectPosition(BoardAddress object, u16 x, u16 y) {
    write32(object + ObjectHeader::kPosX, static_cast<u32>(x) << 16);
    write32(object + ObjectHeader::kPosY, static_cast<u32>(y) << 16);
}

// A6 = the object: its main state +0x04 through `states`.
void dispatchLargeObjectState(const RoutineTable& states);

} // namespace board
