/*
 * Puts objects on the display lists, which hold 16-bit object addresses and grow downwards in work
 * RAM. An object is first tested against the screen range, then sent by its family code to a queue
 * routine, which picks a list by side or priority and pushes the object. The routines work on the
 * object in A6 and hand results back in the registers and flags. resetDisplayLists returns every
 * list to its top.
 */
#include "game/program/services/display_queues.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/flag_helpers.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_header.h"
#include "game/program/services/services_data.h"
#include "game/program/services/services_local.h"

namespace board {

namespace {

// Origins of the queue routines inside the queue routine table.
constexpr u32 kFamilyOrigin = 0;
// The origins count rows of kQueueRows: 4 is pushDisplayList2, 12 is pushDisplayList12 and 16 is
// pushDisplayList16. Moving a row means changing these too.
constexpr u32 kRoundFlowOrigin = 4;
constexpr u32 kEffectOrigin = 12;
constexpr u32 kSceneOrigin = 16;

void jumpThroughQueueTable(u32 origin, s32 index) {
    jumpThroughTableAt(convertedDataAddress(kQueueRoutineTableOffset) + 4 * origin, index);
}

// D0.b = the priority byte, D1.w = D0.w: the index of the priority queues.
s32 priorityIndex() {
    // Just the low byte of D0 is replaced, so bits 8 to 15 must already be clear for the index to
    // equal the priority. setVisibleAndQueue leaves them clear for family codes from 8 up.
    setLowByte(gCpu.D0, read8(gCpu.A6 + ObjectHeader::kDisplayPriority));
    setLowWord(gCpu.D1, lowWord(gCpu.D0));
    return signExtendWord(gCpu.D0);
}

} // namespace

void pushDisplayList(u32 list) {
    const DisplayListShape& shape = kDisplayLists[list];
    const u16 head = read16(wramAddress(displayListHead(list)));
    const u8 count = read8(wramAddress(displayListCount(list)));
    const u16 top = wordFromAddress(wramAddress(shape.top));
    const u16 newHead = static_cast<u16>(head - 2);
    // Lists lie next to each other: a push past a list's room would overwrite its neighbour.
    if (newHead < static_cast<u16>(top - 2 * shape.room) || newHead >= top) {
        gCpu.A0 = addressFromWord(head);
        testByteFlags(count);
        return;
    }
    write16(wramAddress(displayListHead(list)), newHead);
    write16(addressFromWord(newHead), wordFromAddress(gCpu.A6));
    const u8 newCount = static_cast<u8>(count + 1);
    write8(wramAddress(displayListCount(list)), newCount);
    gCpu.A0 = addressFromWord(newHead);
    gCpu.flagResult = signExtendByte(newCount);
    // The carry follows a byte addition: it is set when the count goes from 255 to 0.
    gCpu.flagCarry = newCount == 0 ? -1 : 0;
}

void pushDisplayList2() {
    pushDisplayList(2);
}
void pushDisplayList3() {
    pushDisplayList(3);
}
void pushDisplayList4() {
    pushDisplayList(4);
}
void pushDisplayList5() {
    pushDisplayList(5);
}
void pushDisplayList6() {
    pushDisplayList(6);
}
void pushDisplayList7() {
    pushDisplayList(7);
}
void pushDisplayList8() {
    pushDisplayList(8);
}
void pushDisplayList9() {
    pushDisplayList(9);
}
void pushDisplayList12() {
    pushDisplayList(12);
}
void pushDisplayList13() {
    pushDisplayList(13);
}
void pushDisplayList14() {
    pushDisplayList(14);
}
void pushDisplayList15() {
    pushDisplayList(15);
}
void pushDisplayList16() {
    pushDisplayList(16);
}
void pushDisplayList17() {
    pushDisplayList(17);
}

void queueProjectileObject() {
    // A projectile goes on two lists, one chosen by side and one by priority.
    pushDisplayList(read8(gCpu.A6 + ObjectHeader::kPlayerSide) != 0 ? 1 : 0);
    pushDisplayList(read8(gCpu.A6 + ObjectHeader::kDisplayPriority) != 0 ? 11 : 10);
}

void queueRoundFlowObject() {
    jumpThroughQueueTable(kRoundFlowOrigin, priorityIndex());
}

void queueEffectObject() {
    // While the layer override is on, an effect is still queued if its family flag is set.
    // queueObjectForDisplay makes no such exception.
    if (read8(wramAddress(WorkRamGlobals::kLayerOverride)) != 0 &&
        read8(gCpu.A6 + ObjectHeader::kFamilyFlag) == 0) {
        testByteFlags(0);
        return;
    }
    jumpThroughQueueTable(kEffectOrigin, priorityIndex());
}

void queueObjectForDisplay() {
    const u8 suppressed = read8(wramAddress(WorkRamGlobals::kLayerOverride));
    if (suppressed != 0) {
        testByteFlags(suppressed);
        return;
    }
    jumpThroughQueueTable(kSceneOrigin, priorityIndex());
}

void setVisibleAndQueue() {
    if (read8(gCpu.A6 + ObjectHeader::kActive) == 0) {
        testByteFlags(0);
        return;
    }
    // The object is marked before it is queued, so it stays marked even if the override or a full
    // list keeps it off the lists.
    write8(gCpu.A6 + ObjectHeader::kOnScreen, 1);
    // Code 8 gives index 0, the projectile row.
    gCpu.D0 = ((read8(gCpu.A6 + ObjectHeader::kFamilyCode) - 8u) & 0xFFFFu) >> 1;
    setLowWord(gCpu.D1, gCpu.D0);
    jumpThroughQueueTable(kFamilyOrigin, signExtendWord(gCpu.D0));
}

namespace {

// Every row has its routine.
constexpr Routine kQueueRows[kQueueRoutineCount] = {
    &queueProjectileObject, &queueRoundFlowObject, &queueEffectObject, &queueObjectForDisplay,
    &pushDisplayList2,      &pushDisplayList3,     &pushDisplayList4,  &pushDisplayList5,
    &pushDisplayList6,      &pushDisplayList7,     &pushDisplayList8,  &pushDisplayList9,
    &pushDisplayList12,     &pushDisplayList13,    &pushDisplayList14, &pushDisplayList15,
    &pushDisplayList16,     &pushDisplayList17,
};

// D0.w = x - row-scroll correction - frame x + margin, as the range tests measure it.
u16 screenDistance(u16 margin) {
    getObjectFrameAndRowScroll();
    const u16 x = read16(gCpu.A6 + ObjectHeader::kX);
    const u16 frameX = read16(gCpu.A3 + ScrollLayerField::kShownX);
    // The word wraps on purpose: with a margin of 0x40, an object 0x41 to the left gives 0xFFFF
    // and fails the same single upper-limit test as one far to the right.
    setLowWord(gCpu.D0, x - lowWord(gCpu.D0) - frameX + margin);
    return lowWord(gCpu.D0);
}

void queueIfWithin(u16 limit) {
    cmpWordFlags(limit, gCpu.D0);
    // A distance equal to the limit still counts as within it.
    if (gCpu.flagCarry != 0 || gCpu.flagResult == 0) {
        setVisibleAndQueue();
        return;
    }
    write8(gCpu.A6 + ObjectHeader::kOnScreen, 0);
    gCpu.flagResult = 0;
}

} // namespace

const RoutineTable kQueueRoutineTable{kQueueRows};

void testObjectScreenRange() {
    if (read8(gCpu.A6 + ObjectHeader::kActive) == 0) {
        testByteFlags(0);
        return;
    }
    screenDistance(0x40);
    queueIfWithin(0x200);
}

void testObjectScreenRangeWide() {
    if (read8(gCpu.A6 + ObjectHeader::kActive) == 0) {
        testByteFlags(0);
        return;
    }
    const u16 margin = lowWord(gCpu.D6);
    screenDistance(margin);
    // D6 brings the margin in and leaves holding the limit, so a caller must load it again each
    // time. A margin of 0x40 gives 0x200, the same range as the plain test.
    setLowWord(gCpu.D6, 2 * margin + 0x180);
    queueIfWithin(lowWord(gCpu.D6));
}

void removeObjectIfFar() {
    screenDistance(0x40);
    cmpWordFlags(0x200, gCpu.D0);
    if (gCpu.flagCarry == 0 && gCpu.flagResult != 0) {
        // The object is not released here; its routine byte is set to the remove state, and
        // flagResult tells the caller.
        write8(gCpu.A6 + ObjectHeader::kRoutine, kObjectStateRemove);
        gCpu.flagResult = kObjectStateRemove;
        return;
    }
    gCpu.flagResult = 0;
}

void resetDisplayLists() {
    for (u32 list = 0; list < kDisplayListCount; ++list) {
        write16(wramAddress(displayListHead(list)), wordFromAddress(wramAddress(kDisplayLists[list].top)));
        // The count comes from the low byte of D1, so the caller must have 0 there for the lists
        // to start empty.
        write8(wramAddress(displayListCount(list)), lowByte(gCpu.D1));
    }
}

} // namespace board
