#include "game/program/base/player_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/attached_local.h"
#include "game/program/players/player_core.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

namespace board {

namespace {

using H = ObjectHeader;
using PF = PlayerField;

// The two items a character carries as attached parts (types 19 and 20). A hit raises the
// owner's drop flag; the part may then let its item fall as a dropped-item effect, after which
// the owner no longer carries it until it picks the item up again.
struct CarriedItem {
    u32 type;        // row of the attached type (its animation table)
    u32 column;      // of twoPartAnimationTable and of the drop offsets
    u32 carriedFlag; // owner byte: it holds the item
    u32 dropFlag;    // owner byte: raised by a hit
    u8 chanceMask;   // the item falls when the random byte AND this is 0
    u8 effectType;   // the dropped item's effect type
    u8 delay;        // frames after a drop before the next one
    u32 link;
    u32 boxSet; // of the owner's CarriedItemBlock
    bool ownerPalette;
};
constexpr CarriedItem kHeavyItem{19,
                                 0,
                                 PF::kCharacterByte6A,
                                 PF::kCharacterByte6F,
                                 3,
                                 0,
                                 8,
                                 H::kCompanion0,
                                 CarriedItemBlock::kHeavyItemBoxSet,
                                 false};
constexpr CarriedItem kLightItem{20,
                                 1,
                                 PF::kCharacterByte6B,
                                 PF::kCharacterByte70,
                                 15,
                                 1,
                                 32,
                                 H::kCompanion0B,
                                 CarriedItemBlock::kLightItemBoxSet,
                                 true};

// The owner's CarriedItemBlock, or 0.
BoardAddress carriedItemBlockOf(BoardAddress player) {
    const u8 slot = read8(player + PF::kCharacterSlot);
    if (slot >= kCharacterSlotCount)
        return 0;
    return characterTableEntry(characterRow(CharacterRow::carriedItemRow), slot);
}

// The item leaves the part at (x, y) plus the offset of the animation the part shows. The effect
// gets the part's look and the owner's box set for the item. A player's setPlayerBoxTables would
// also write the five box-table longs at +0x90..+0xA3, past the effect's 128 bytes and over the
// next slot's position and frame: only the box set's own long, inside the record, is named.
bool dropItem(const CarriedItem& item, u8 shown, s16 x, s16 y) {
    const BoardAddress part = gCpu.A6, owner = gCpu.A4;
    takeEffectObject();
    const bool taken = gCpu.flagResult != 0;
    const BoardAddress effect = gCpu.A4;
    gCpu.A6 = part;
    gCpu.A4 = owner;
    if (!taken)
        return false;
    const BoardAddress offset = itemDropOffsetTable(item.column) + 4u * shown;
    const u8 facing = owner8(H::kFacing);
    s16 dx = static_cast<s16>(read16(offset));
    if (facing != 0)
        dx = static_cast<s16>(-dx);
    const s16 dy = static_cast<s16>(read16(offset + 2));
    write8(effect + H::kActive, 1);
    write8(effect + H::kObjectType, item.effectType);
    write8(effect + H::kObjectSubtype, self8(H::kObjectSubtype));
    write32(effect + H::kPosX, static_cast<u32>(static_cast<u16>(x + dx)) << 16);
    write32(effect + H::kPosY, static_cast<u32>(static_cast<u16>(y + dy)) << 16);
    write8(effect + H::kFacing, facing);
    write16(effect + H::kPaletteMode, self16(H::kPaletteMode));
    write8(effect + H::kCoordinateFrame, self8(H::kCoordinateFrame));
    write32(effect + H::kSpriteAttributeOr, self32(H::kSpriteAttributeOr));
    write16(effect + H::kOwner, wordFromAddress(owner));
    const BoardAddress block = carriedItemBlockOf(owner);
    write32(effect + PF::kBoxSetHeader, block == 0 ? 0 : read32(block + item.boxSet));
    return true;
}

template <const CarriedItem& Item> void carriedItemRun() {
    if (ownerLeftSlot())
        return;
    if (Item.ownerPalette)
        setSelf16(H::kPaletteMode, owner16(H::kPaletteMode));
    u16 shown = twoPartEntry(Item.column);
    if (shown >= kItemDropOffsetRows) {
        failProgramInvariant("carried item's animation past its drop offsets", shown);
        shown = 0;
    }
    const s16 x = static_cast<s16>(owner16(H::kX) + owner16(PF::kShakeOffset));
    const s16 y = static_cast<s16>(owner16(H::kY));

    u8 delay = self8(Attached::kDropDelay);
    if (delay != 0)
        setSelf8(Attached::kDropDelay, --delay);
    if (owner8(Item.dropFlag) != 0) {
        write8(gCpu.A4 + Item.dropFlag, 0);
        if (delay == 0 && owner8(Item.carriedFlag) != 0) {
            nextRandom();
            if ((gCpu.D0 & Item.chanceMask) == 0 && dropItem(Item, static_cast<u8>(shown), x, y)) {
                write8(gCpu.A4 + Item.carriedFlag, 0);
                setSelf8(Attached::kDropDelay, Item.delay);
            }
        }
    }

    if (owner8(Item.carriedFlag) == 0 || shown == 0) {
        setSelf8(Attached::kPartShown, 0);
        return;
    }
    placeOnOwner();
    setSelf16(H::kX, static_cast<u16>(x));
    showPartAnimation(static_cast<u8>(shown), attachedAnimationTable(Item.type));
}
template <const CarriedItem& Item> void carriedItemSetUp() {
    advanceAttachedObject();
    copyOwnerForFramePart();
    setSelf8(Attached::kDropDelay, 0);
    carriedItemRun<Item>();
}
template <const CarriedItem& Item>
constexpr Routine kCarriedItemSteps[] = {&carriedItemSetUp<Item>, &carriedItemRun<Item>,
                                         &advanceAttachedObject, &deleteAttachedAt<Item.link>};
const RoutineTable kHeavyItemTable{kCarriedItemSteps<kHeavyItem>, "attached type 19 steps"};
const RoutineTable kLightItemTable{kCarriedItemSteps<kLightItem>, "attached type 20 steps"};

// A6 = the player that picked its heavy item up: its boxes and sounds while it carries it.
void carryPickedUpItem() {
    const BoardAddress block = carriedItemBlockOf(gCpu.A6);
    if (block == 0)
        return;
    const BoardAddress boxes = read32(block + CarriedItemBlock::kCarryingBoxSet);
    if (boxes != 0) {
        gCpu.A0 = boxes;
        setPlayerBoxTables();
    }
    const u32 sounds = read32(block + CarriedItemBlock::kCarryingSoundTable);
    if (sounds != 0) {
        setSelf16(PF::kFrameSoundTable, sounds & 0xFFFF);
        setSelf16(PF::kFrameSoundTable + 2, sounds >> 16);
    }
}

} // namespace

void runAttachedType19() {
    runAttachedSteps(kHeavyItemTable);
}
void runAttachedType20() {
    runAttachedSteps(kLightItemTable);
}

void installItemCarry() {
    setItemCarryRoutine(&carryPickedUpItem);
}

} // namespace board
