#pragma once

#include "port/sys/types.h"

namespace board {

// A stage's scene-object entry (16 bytes); a list ends at an entry whose first word is negative.
struct SceneObjectEntry {
    static constexpr u32 kTypeAndSubtype = 0x00; // word: type high byte, subtype low byte
    static constexpr u32 kX = 0x02;              // word
    static constexpr u32 kY = 0x04;              // word
    static constexpr u32 kByte3C = 0x06;
    static constexpr u32 kPriority = 0x07;
    static constexpr u32 kFacing = 0x08;
    static constexpr u32 kFrame = 0x09;
    static constexpr u32 kSpriteWord1Bits = 0x0A; // word
    static constexpr u32 kSpriteWord0Bits = 0x0C; // word
    static constexpr u32 kRowIndex = 0x0E;        // word
    static constexpr u32 kSize = 0x10;
};

// Creates a scene object for each entry of stage A5+0x100's list of StageSceneList; stops at the list's end or when
// the scene-object pool is empty (the rest is not created). A1 ends at the entry it stopped at.
void createStageSceneObjects();

} // namespace board
