#pragma once

#include "port/sys/types.h"

namespace board {

// The sound program's memory as the game program reaches it: offsets into the sound program's own
// image (its shared RAM 0xC000-0xCFFF holds the mailbox and the start-up bytes). The sound hardware
// maps the image when it starts; while nothing is mapped, reads give 0 and writes do nothing.
void mapSoundProgramMemory(u8* image, u32 size); // null unmaps; the image must outlive the mapping
u8* soundProgramMemory();
u32 soundProgramMemorySize();

// Accesses outside the mapped image read 0 and write nothing.
u8 readSoundMemory(u32 address);
void writeSoundMemory(u32 address, u8 value);

} // namespace board
