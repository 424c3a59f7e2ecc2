#pragma once

// The game program's sound-request ring as a list: the codes (and their first parameter) queued
// between the read and the write index, oldest first. Reading leaves the ring as it is.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/services/sound_requests.h"

#include <vector>

struct QueuedSound {
    u32 code;
    u32 param;
};

inline std::vector<QueuedSound> queuedSounds() {
    using board::SoundRequest;
    using board::WorkRamGlobals;
    std::vector<QueuedSound> sounds;
    const u16 write = board::read16(board::workRamGlobal(WorkRamGlobals::kWriteIndex));
    u16 read = board::read16(board::workRamGlobal(WorkRamGlobals::kReadIndex));
    for (u32 guard = 0; read != write && guard < 256; ++guard) {
        const board::BoardAddress entry =
            board::workRamGlobal(WorkRamGlobals::kRing) + (read % board::kSoundRequestRingBytes);
        sounds.push_back(
            {board::read32(entry + SoundRequest::kCode), board::read32(entry + SoundRequest::kParam1)});
        read = static_cast<u16>((read + SoundRequest::kSize) % board::kSoundRequestRingBytes);
    }
    return sounds;
}

// The codes alone.
inline std::vector<u32> queuedSoundCodes() {
    std::vector<u32> codes;
    for (const QueuedSound& s : queuedSounds())
        codes.push_back(s.code);
    return codes;
}
