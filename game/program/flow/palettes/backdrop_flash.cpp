/*
 * Flashes the backdrop colour when a player record carries a request, holding the layer override
 * for as long as the flash runs. The requests stay in the records until the flash ends, and a
 * running flag tells the starting call from those that only count down.
 */
#include "game/program/flow/palettes/backdrop_flash.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/services/player_records.h"

namespace board {

namespace {

// The backdrop's colour: colour 0 of palette 127.
constexpr u32 kBackdropColour = 0x2CFE0;

} // namespace

void runBackdropFlash() {
    u8 requests = 0;
    for (u32 n = 0; n < 4; ++n)
        requests |= read8(recordAt(n) + PlayerField::kGuardCrushBits);
    if (requests == 0)
        return;
    if (byteAt(WorkRamGlobals::kFlashRunning) == 0) {
        // While something else holds the override the request stays pending, so a later call can
        // still start the flash.
        if (byteAt(WorkRamGlobals::kLayerOverride) != 0)
            return;
        setByteAt(WorkRamGlobals::kLayerOverride, 0xFF);
        setByteAt(WorkRamGlobals::kKnockOutKind, 11);
        setByteAt(WorkRamGlobals::kFlashRunning, requests);
        setByteAt(WorkRamGlobals::kFlashCountdown, 15);
        // Full brightness with only the blue nibble set.
        gCpu.D0 = 0xF00F;
        setBackdropColour();
    }
    // The starting call counts too: 15 becomes 14 at once, and the 16th call reaches -1 and ends
    // the flash.
    addToByte(wramAddress(WorkRamGlobals::kFlashCountdown), -1);
    if (static_cast<s8>(byteAt(WorkRamGlobals::kFlashCountdown)) < 0) {
        setByteAt(WorkRamGlobals::kLayerOverride, 0);
        setByteAt(WorkRamGlobals::kFlashRunning, 0);
        // Clearing all four records also drops requests raised while the flash ran.
        for (u32 n = 0; n < 4; ++n)
            write8(recordAt(n) + PlayerField::kGuardCrushBits, 0);
    }
}

void setBackdropColour() {
    write16(boardAddress(kBackdropColour), lowWord(gCpu.D0));
}

} // namespace board
