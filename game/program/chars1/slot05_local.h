#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot05_character.h"
#include "game/program/services/sound_requests.h"

// Helpers of slot 5's own files.
namespace board::generic {

// y (the word +0x16) at or below the floor word +0x64.
inline bool c5AtFloor() {
    return static_cast<s16>(self16(Slot5Field::kY)) <= static_cast<s16>(self16(Slot5Field::kFloorY));
}
// Landing: y = floor with its fraction cleared, on the ground, the landing voice.
inline void c5Land() {
    landOnFloor();
    run(&requestVoice230);
}

} // namespace board::generic
