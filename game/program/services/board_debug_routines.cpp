#include "game/program/services/board_debug_routines.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"

#include <cstdio>

namespace board {
namespace {

// The type byte is printed sign-extended to 16 bits, as the board program passed it.
void printObjectType(const char* format) {
    const u16 type = static_cast<u16>(signExtendByte(read8(gCpu.A6 + ObjectHeader::kObjectType)));
    const u32 subtype = read8(gCpu.A6 + ObjectHeader::kObjectSubtype);
    std::printf(format, static_cast<unsigned>(type), static_cast<unsigned>(subtype));
    std::fflush(stdout);
}

} // namespace

void debugPrintSetWord() {
    printObjectType("set%02x    (type=%02x)\n");
    releaseEffectObject();
}

void debugPrintVramWord() {
    printObjectType("vram%02x   (type=%02x)\n");
    releaseLargeObject();
}

} // namespace board
