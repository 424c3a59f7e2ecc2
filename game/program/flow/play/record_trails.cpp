/*
 * Keeps a movement history for the player records in play: each call adds one 8-byte entry to a
 * record's 1 KB ring, and the fight state selects which records take part.
 */
#include "game/program/flow/play/record_trails.h"

#include "game/program/flow/play/game_flow_local.h"

namespace board {

using namespace gameflow;

namespace {

void recordTrail(u32 record) {
    const BoardAddress r = recordAt(record);
    bool otherFrozen = false;
    for (u32 n = 0; n < 4; ++n)
        if (n != record && freezeOf(n) != 0)
            otherFrozen = true;
    // The record adds nothing while another record's freeze is on and its own kHeldByOther is set,
    // unless its exclusive run is on.
    if (read8(r + PlayerField::kExclusiveRun) == 0 && otherFrozen &&
        read8(r + PlayerField::kHeldByOther) != 0)
        return;
    const s32 offsetWord = WorkRamGlobals::kTrailOffsets + 2 * static_cast<s32>(record);
    // Stepping by 8 and masking with 0x3FF wraps 0x3F8 round to 0, so the ring holds 128 entries
    // and the stored offset names the newest.
    const u16 offset = static_cast<u16>((wordAt(offsetWord) + 8) & 0x3FF);
    setWordAt(offsetWord, offset);
    const BoardAddress entry =
        wramAddress(WorkRamGlobals::kTrailRings + 0x400 * static_cast<s32>(record)) + offset;
    // Facing travels in bit 31 of the frame long.
    u32 frame = read32(r + PlayerField::kFramePointer);
    if (read8(r + PlayerField::kFacing) != 0)
        frame |= 0x80000000u;
    write32(entry, frame);
    write16(entry + 4, read16(r + PlayerField::kX));
    write16(entry + 6, read16(r + PlayerField::kY));
}

} // namespace

void recordTrails() {
    switch (wordAt(WorkRamGlobals::kFightState)) {
    case 0:
        for (u32 n : {0u, 1u})
            recordTrail(n);
        break;
    case 2:
        for (u32 n : {0u, 2u, 3u})
            recordTrail(n);
        break;
    case 4:
        for (u32 n : {1u, 2u, 3u})
            recordTrail(n);
        break;
    case 6:
        for (u32 n : {0u, 1u, 2u})
            recordTrail(n);
        break;
    default:
        break;
    }
}

} // namespace board
