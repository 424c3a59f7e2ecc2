/*
 * Builds the sprite list for the next frame in the bank the renderer is not showing, then marks a
 * bank swap as pending. Drawing gathers objects from the queued display lists, the player table,
 * the large-object slots, the backdrop groups and a static buffer, turning each position into
 * screen coordinates where needed. The steps share registers: A2 is where the next entry goes,
 * D7.w the entries still available, A6 the object, D4 its position with y in the high word, and A0
 * its sprite frame. A4 holds the main object while its companions are drawn.
 */
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/sprite_frames.h"
#include "game/program/flow/screens/backdrop_controller.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_header.h"
#include "game/program/services/services_local.h"

#include <algorithm>

namespace board {

namespace {

constexpr u32 kAnimationFrameSprite = 4; // long of an animation frame: its SpriteFrame

bool activeAndVisible(BoardAddress object) {
    return read8(object + ObjectHeader::kActive) != 0 && read8(object + ObjectHeader::kOnScreen) != 0;
}

// A6 = object whose position is in D4: draws its current animation frame's SpriteFrame.
void drawAnimationFrame(const RoutineTable& kinds) {
    gCpu.A0 = read32(read32(gCpu.A6 + ObjectHeader::kFramePointer) + kAnimationFrameSprite);
    drawSpriteFrame(kinds);
}

// A6 = object: position from its own y, then its frame through `kinds`.
void drawPositionedObject(const RoutineTable& kinds) {
    setLowWord(gCpu.D2, read16(gCpu.A6 + ObjectHeader::kY));
    computeObjectScreenPosition();
    drawAnimationFrame(kinds);
}

// The objects of a stacked list in the order they were queued; never more than the list holds.
template <typename Draw> void walkList(u32 list, Draw draw) {
    const DisplayListShape& shape = kDisplayLists[list];
    // The stored count is capped at the list's room, so an oversized count cannot make the walk
    // read past the list's own entries.
    const u32 count = std::min<u32>(read8(wramAddress(displayListCount(list))), shape.room);
    for (u32 i = 0; i < count; ++i) {
        // Lists grow downwards from top: the first object queued is at top - 2, the second at top
        // - 4.
        const u16 reference = read16(wramAddress(shape.top - 2 - 2 * static_cast<s32>(i)));
        draw(addressFromWord(reference));
    }
}

void drawListPlain(u32 list, const RoutineTable& kinds) {
    walkList(list, [&](BoardAddress object) {
        gCpu.A6 = object;
        drawPositionedObject(kinds);
    });
}

void drawListWithCompanions(u32 list) {
    walkList(list, [](BoardAddress object) {
        gCpu.A4 = object;
        drawObjectWithCompanions();
    });
}

// Lists 2-9: the object in the list's one slot, when one was queued.
void drawSingleList(u32 list) {
    if (read8(wramAddress(displayListCount(list))) == 0)
        return;
    gCpu.A6 = addressFromWord(read16(wramAddress(kDisplayLists[list].top - 2)));
    drawPositionedObject(kPlainSpriteKinds);
}

// The reference is read through A4, because A6 is overwritten with the companion. A zero reference
// means there is none.
void drawCompanion(u32 field) {
    const u16 reference = read16(gCpu.A4 + field);
    if (reference == 0)
        return;
    const BoardAddress companion = addressFromWord(reference);
    if (!activeAndVisible(companion))
        return;
    gCpu.A6 = companion;
    drawPositionedObject(kFlippingSpriteKinds);
}

void drawPlayers() {
    // The third table entry is looked at only when the fight state is not 0.
    const u32 count = read16(wramAddress(WorkRamGlobals::kFightState)) == 0 ? 2 : 3;
    for (u32 i = 0; i < count; ++i) {
        const u16 reference =
            read16(wramAddress(WorkRamGlobals::kPlayerReferenceTable + 2 * static_cast<s32>(i)));
        const BoardAddress player = addressFromWord(reference);
        if (reference == 0 || !activeAndVisible(player))
            continue;
        gCpu.A4 = player;
        drawObjectWithCompanions();
    }
}

void drawAttachment(BoardAddress player) {
    if (!activeAndVisible(player) || read8(player + PlayerField::kAttachmentBits) != 0)
        return;
    const BoardAddress table = read32(player + PlayerField::kAttachmentTable);
    if (table == 0)
        return;
    gCpu.A6 = player;
    // The floor height is used in place of the player's own y, so the attachment does not follow
    // kY.
    setLowWord(gCpu.D2, read16(player + PlayerField::kFloorY));
    computeObjectScreenPosition();
    // The current animation frame names the attachment entry, and 0 means none. Entries are 4
    // bytes, an index word and an x offset word, so entry 3 is read at bytes 12 and 14.
    const u8 e = read8(read32(player + ObjectHeader::kFramePointer) + PlayerFrame::kAttachmentEntry);
    if (e == 0)
        return;
    const u16 index = read16(table + 4u * e);
    u16 dx = read16(table + 4u * e + 2);
    const BoardAddress frames = convertedDataAddress(kAttachmentFrameTableOffset);
    // The frame table begins with 16-bit offsets from its own start: index 5 reads the word at
    // byte 10 and adds it to the table address.
    const BoardAddress record = frames + read16(frames + 2u * index);
    gCpu.A0 = read32(record + kAnimationFrameSprite);
    // The offset is mirrored for a non-zero facing: 10 becomes 0xFFF6, which moves x left by 10 in
    // 16-bit arithmetic.
    if (read8(player + ObjectHeader::kFacing) != 0)
        dx = static_cast<u16>(-dx);
    setLowWord(gCpu.D4, lowWord(gCpu.D4) + dx);
    drawSpriteFrame(kAttachmentSpriteKinds);
}

void drawLargeObjects(bool firstPass) {
    if (read8(wramAddress(WorkRamGlobals::kLayerOverride)) != 0 &&
        read8(wramAddress(WorkRamGlobals::kFlashRunning)) == 0)
        return;
    for (u32 k = 0; k < kLargeObjectCount; ++k) {
        const BoardAddress object = wramAddress(WorkRamGlobals::kLargeObjects) + k * kLargeObjectSize;
        // The first pass takes slots with a non-zero priority, the second those with zero, so an
        // active slot is drawn in just one of them. Signs and message windows set 0 and come in
        // the second.
        if ((read8(object + ObjectHeader::kDisplayPriority) != 0) != firstPass || !activeAndVisible(object))
            continue;
        gCpu.A6 = object;
        // Large objects are placed straight on the screen, without the shake or scroll that
        // computeObjectScreenPosition applies. Position (0, 0x100) becomes entry (64, 0).
        const u16 y = static_cast<u16>(256 - read16(object + ObjectHeader::kY));
        const u16 x = static_cast<u16>(read16(object + ObjectHeader::kX) + 64);
        gCpu.D4 = static_cast<u32>(y) << 16 | x;
        gCpu.A0 = read32(object + ObjectHeader::kFramePointer);
        drawSpriteFrame(kLargeObjectSpriteKinds);
    }
}

// The call order is the order of entries in the list, and also who is served first from the budget
// in D7. Moving a call therefore changes both layering and what is lost when entries run short.
// The static buffer comes last and gets what is left.
void drawSources(const RoutineTable& outerListKinds) {
    drawListPlain(17, outerListKinds);
    drawPlayerAttachments();
    drawSingleList(9);
    drawListWithCompanions(15);
    drawListWithCompanions(11);
    drawListWithCompanions(14);
    drawLargeObjectsFirstPass();
    drawPlayers();
    drawListWithCompanions(10);
    drawListWithCompanions(13);
    drawListPlain(16, outerListKinds);
    drawListWithCompanions(12);
    drawLargeObjectsSecondPass();
    for (u32 list = 8; list >= 2; --list)
        drawSingleList(list);
    drawBackdropSprites();
    copyStaticSpriteBuffer();
}

// Finished and skipped builds both end here, so the display lists are reset either way.
void endBuild() {
    gCpu.D1 = 0;
    resetDisplayLists();
}

// Steps 2 to 7 of a build, with the kinds of lists 16 and 17.
void buildList(const RoutineTable& outerListKinds) {
    // A finished build sets kBankSwapPending itself. Until that is cleared nothing is built, so
    // the completed bank is not overwritten before it is shown.
    if (read8(wramAddress(WorkRamGlobals::kExtraRequest)) != 0 ||
        read8(wramAddress(WorkRamGlobals::kBankSwapPending)) != 0) {
        endBuild();
        return;
    }
    gCpu.D0 = gCpu.D2 = gCpu.D3 = 0;
    // The bank the renderer is not showing.
    gCpu.A2 = boardAddress(read8(boardAddress(kRegDisplayBank)) == 0 ? kObjectListBank0Offset
                                                                     : kObjectListBank1Offset);
    // The bank opens with 8 zero longs, and the entries start after these 32 bytes.
    services::fillLongsForward(gCpu.A2, 8, 0);
    gCpu.A2 += 32;
    setLowWord(gCpu.D7, kObjectListBudget);
    write16(wramAddress(WorkRamGlobals::kEntriesReserved), kObjectListBudget);
    drawSources(outerListKinds);
    // The word held the full budget during drawing and now gets the number used: the budget less
    // what D7 has left.
    write16(wramAddress(WorkRamGlobals::kEntriesReserved),
            static_cast<u16>(kObjectListBudget - lowWord(gCpu.D7)));
    write16(gCpu.A2, kObjectListEndWord);
    write16(gCpu.A2 + 2, kObjectListEndWord);
    gCpu.A2 += 4;
    write8(wramAddress(WorkRamGlobals::kDisplayBank), read8(wramAddress(WorkRamGlobals::kDisplayBank)) ^ 1);
    // Set after the end words are written, so a pending swap always refers to a closed list.
    write8(wramAddress(WorkRamGlobals::kBankSwapPending), 0xFF);
    endBuild();
}

} // namespace

void buildObjectDisplayList() {
    if (read8(wramAddress(WorkRamGlobals::kAttractFlag)) != 0) {
        buildAttractObjectDisplayList();
        return;
    }
    // The attract build differs only in the sprite kinds for lists 16 and 17.
    buildList(kPlainSpriteKinds);
}

void buildAttractObjectDisplayList() {
    buildList(kFlippingSpriteKinds);
}

// Takes the object in A6 and its y in D2.w, and leaves the position in D4. The y is passed in so
// that a caller can use another height, as drawAttachment does. In frame 0, x = 100 and y = 40
// give entry x 164 and entry y 256 - 40 = 216, so D4 is 0x00D800A4.
void computeObjectScreenPosition() {
    u16 y = lowWord(gCpu.D2);
    if (read8(gCpu.A6 + ObjectHeader::kStageYFlag) != 0)
        y = static_cast<u16>(y + read16(wramAddress(WorkRamGlobals::kShakeOffset)));
    u16 x = read16(gCpu.A6 + ObjectHeader::kX);
    // The horizontal shake is a player field, so it must not be read from records of other
    // families.
    if (read8(gCpu.A6 + ObjectHeader::kFamilyCode) == kFamilyPlayer)
        x = static_cast<u16>(x + read16(gCpu.A6 + PlayerField::kShakeOffset));
    u16 entryX;
    u16 entryY;
    if (read8(gCpu.A6 + ObjectHeader::kCoordinateFrame) == 0) {
        entryY = static_cast<u16>(256 - y);
        entryX = static_cast<u16>(x + 64);
    } else {
        // A3 = the frame block, D0.w = the row's scroll relative to 192 (0 off frame 8).
        getObjectFrameAndRowScroll();
        // A layer's shown position is taken off: with shown x 50 and no row scroll, x = 100 gives
        // 114. This path overwrites A3 and D0.
        entryY = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownY) - y + 256);
        entryX = static_cast<u16>(x + 64 - read16(gCpu.A3 + ScrollLayerField::kShownX) - lowWord(gCpu.D0));
    }
    gCpu.D4 = static_cast<u32>(entryY) << 16 | entryX;
}

// Companions 2E and 2C go into the list before the object, 2A and 28 after it. A4 must keep the
// object throughout, since every companion is looked up from it and A6 is reloaded from it.
void drawObjectWithCompanions() {
    drawCompanion(DisplayObjectFields::kCompanion2E);
    drawCompanion(DisplayObjectFields::kCompanion2C);
    gCpu.A6 = gCpu.A4;
    drawPositionedObject(kFlippingSpriteKinds);
    drawCompanion(DisplayObjectFields::kCompanion2A);
    drawCompanion(DisplayObjectFields::kCompanion28);
}

void drawPlayerAttachments() {
    if (read8(wramAddress(WorkRamGlobals::kLayerOverride)) != 0)
        return;
    // One row per even fight state from 0 to 6, padded with zeros that the loop skips. State 4
    // picks the third row: 0x1000, 0xC00, 0x800.
    static constexpr s32 kRecords[4][4] = {{0x800, 0x400, 0, 0},
                                           {0x1000, 0xC00, 0x400, 0},
                                           {0x1000, 0xC00, 0x800, 0},
                                           {0x1000, 0xC00, 0x800, 0x400}};
    const u16 state = read16(wramAddress(WorkRamGlobals::kFightState));
    if (state > 6 || (state & 1) != 0)
        return;
    for (const s32 record : kRecords[state / 2]) {
        if (record != 0)
            drawAttachment(wramAddress(record));
    }
}

void drawLargeObjectsFirstPass() {
    drawLargeObjects(true);
}

void drawLargeObjectsSecondPass() {
    drawLargeObjects(false);
}

void drawBackdropSprites() {
    const BoardAddress controller = wramAddress(WorkRamGlobals::kBackdropController);
    if (read8(controller + ObjectHeader::kActive) == 0 || read8(controller + ObjectHeader::kOnScreen) == 0)
        return;
    for (u32 j = 0; j < BackdropController::kGroupCount; ++j) {
        const BoardAddress record = controller + BackdropController::kGroups + j * BackdropGroup::kSize;
        if (read8(record + BackdropGroup::kActive) == 0)
            continue;
        gCpu.A4 = record;
        // Group positions are used as stored, with no 256 - y or x + 64 conversion.
        gCpu.D4 =
            static_cast<u32>(read16(record + BackdropGroup::kY)) << 16 | read16(record + BackdropGroup::kX);
        gCpu.A0 = read32(read32(record + BackdropGroup::kStepAddress) + kAnimationFrameSprite);
        drawSpriteFrame(kBackdropSpriteKinds);
    }
}

void copyStaticSpriteBuffer() {
    const u16 reserved = read16(wramAddress(WorkRamGlobals::kStaticSpriteReserved));
    // The buffer is copied whole or not at all: a reservation of 10 with 8 entries left copies
    // nothing.
    if (reserved == 0 || reserved > lowWord(gCpu.D7))
        return;
    // The full reservation is charged even when the count is smaller and fewer entries are copied.
    setLowWord(gCpu.D7, lowWord(gCpu.D7) - reserved);
    // No more entries than were reserved.
    const u32 count = std::min<u32>(read16(wramAddress(WorkRamGlobals::kStaticSpriteCount)), reserved);
    const BoardAddress source = wramAddress(WorkRamGlobals::kStaticSprites);
    // An entry is two longs, so 3 entries copy 6 longs and move A2 on by 24 bytes.
    for (u32 i = 0; i < 2 * count; ++i) {
        write32(gCpu.A2, read32(source + 4 * i));
        gCpu.A2 += 4;
    }
}

} // namespace board
