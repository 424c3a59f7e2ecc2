#pragma once

#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"

namespace board {

// DisplayPriorityList n (0-17): a stack of 16-bit object references growing down from its top,
// a head word at A5+0x6E92 + 2n and a count byte at A5+0x6EBD + n. Lists 2-9 hold one reference.
struct DisplayListShape {
    s32 top; // A5 offset: the head's reset value
    u32 room;
};

inline constexpr u32 kDisplayListCount = 18;

inline constexpr DisplayListShape kDisplayLists[kDisplayListCount] = {
    {0x6FCE, 24}, {0x6FFE, 24}, {0x7076, 1},  {0x7078, 1},  {0x707A, 1},  {0x707C, 1},
    {0x707E, 1},  {0x7080, 1},  {0x7082, 1},  {0x7084, 1},  {0x7036, 24}, {0x7066, 24},
    {0x70B6, 24}, {0x70F6, 32}, {0x7136, 32}, {0x7176, 32}, {0x7196, 16}, {0x71B6, 16},
};

constexpr s32 displayListHead(u32 list) {
    return WorkRamGlobals::kDisplayListHeads + 2 * static_cast<s32>(list);
}
constexpr s32 displayListCount(u32 list) {
    return WorkRamGlobals::kObjectCountSide0 + static_cast<s32>(list);
}

// Push A6 onto a list: head - 2, the reference stored there, count + 1; A0 = the new head's
// address, flagResult = the new count, flagCarry -1 when the count wrapped to 0. A push onto a
// full list is ignored (A0 = the head's address, flagResult = the count, flagCarry 0).
void pushDisplayList(u32 list);
void pushDisplayList2();
void pushDisplayList3();
void pushDisplayList4();
void pushDisplayList5();
void pushDisplayList6();
void pushDisplayList7();
void pushDisplayList8();
void pushDisplayList9();
void pushDisplayList12();
void pushDisplayList13();
void pushDisplayList14();
void pushDisplayList15();
void pushDisplayList16();
void pushDisplayList17();

// Queue A6 by family (through the queue routine table) and by display priority +0x09.
void queueProjectileObject(); // list 0/1 by side, then 10/11 by priority
void queueRoundFlowObject();  // priority 0-14: lists 2-9, 16-26: lists 12-17
void queueEffectObject();     // priority 0-10: lists 12-17; while queueing is suppressed only with +0x30
void queueObjectForDisplay(); // priority 0, 2: lists 16, 17; never while queueing is suppressed
// Active object: +0x01 = 1 and queued by its family code; inactive: flagResult 0.
void setVisibleAndQueue();

// The 18 rows of the queue routine table in ConvertedGameData (rows 0-6 by family code, 4-17 by
// priority from the routines' own origins).
extern const RoutineTable kQueueRoutineTable;

// Screen range of A6 (16-bit arithmetic). On screen: setVisibleAndQueue; off: +0x01 = 0 and
// flagResult 0; inactive: flagResult 0.
void testObjectScreenRange();
// D6.w = margin m: the same with the range 2m + 0x180, which is left in D6.w.
void testObjectScreenRangeWide();
// Far off screen: state +0x04 = 6 and flagResult 6; otherwise flagResult 0. Nothing is queued.
void removeObjectIfFar();

// Every list head = its top, every count = D1.b (the callers clear D1).
void resetDisplayLists();

} // namespace board
