#pragma once

#include "game/program/base/routine.h"
#include "game/program/players/players_data.h"
#include "port/sys/types.h"

#include <initializer_list>
#include <span>

// The shape every slot's stand-in data shares until the character's own arrives: animations of
// blank frames whose event bytes take the values the moves wait for, a box set with attack
// records, a cancel-window block, the four animation tables and a computer script. Offsets are
// within the characters' section.
namespace board::standin {

struct Frame {
    u8 duration = 2;
    u8 event = 0; // frame byte +2, the player's +0x34
    u8 cue = 0;   // frame byte +3, the player's +0x35
    u8 attack = 0;
    u8 guardCode = 0;
};

inline constexpr u32 kFrameSize = 0x14;
inline constexpr u32 kAnimationsPerTable = 64;
inline constexpr u8 kHitAttack = 1;      // the record the attack frames use
inline constexpr u8 kRecoveryCue = 0x80; // a negative frame word: the core's box walk stops there

// Hands out the section's bytes from `start` up to `end`, long-aligned.
class Writer {
public:
    Writer(u32 start, u32 end) : mCursor(start), mEnd(end) {}

    u32 take(u32 bytes);
    // Frames one after the other, the last one marked as the end; the first frame's offset.
    u32 animation(std::initializer_list<Frame> frames);
    void setBlankSprite(u32 offset) { mBlankSprite = offset; }

private:
    u32 mCursor;
    u32 mEnd;
    u32 mBlankSprite = 0;
};

// A table of 64 animations: every number plays `plain` (or `guard` for the guard numbers), the
// numbers given play their own.
struct Entry {
    u32 number;
    u32 animation;
};
void writeAnimationTable(u32 table, u32 plain, u32 guard, std::initializer_list<u32> guards,
                         std::initializer_list<Entry> own, u32 count = kAnimationsPerTable);

void writeBox(u32 offset, s16 x, s16 y, u16 halfWidth, u16 halfHeight);
// An attack record that hits like the neutral character's.
void writeAttackRecord(u32 offset, s16 x, s16 y, u16 halfWidth, u16 halfHeight);

// The data rows' blocks of one slot.
struct Layout {
    u32 boxSetList, boxSet, frameBoxIndex, frameAttribute, frameSound, cancelWindows, animationBlock;
    u32 table0, table1, table2, attackFrames;
};

// The blank sprite, the box set with `attackRecords` records (record kHitAttack and `reach`
// records as boxes that reach an opponent standing up to 80 pixels in front), the frame tables,
// the cancel windows (the first of attack n is `firstWindow` + n frames, the second 8) and the
// four tables' space (`animationsPerTable` entries each); the animations and the animation block follow
// (writeAnimationBlock).
Layout writeBoxesAndTables(Writer& w, u32 attackRecords, std::initializer_list<u32> reach, u32 attackFrames,
                           u8 firstWindow, u32 animationsPerTable = kAnimationsPerTable);
// The block of three variants in the order table 0, reaction table, table 1, attack frames.
void writeAnimationBlock(Writer& w, Layout& l);

// The operand of a move request: bit 11, the move in bits 4-7 (shifted by 3), the strength in 12-14.
constexpr u16 moveRequest(u8 move, u8 strength) {
    return static_cast<u16>(0x0800 | (move << 3) | (strength << 12));
}
// A script that walks in to 80 pixels and asks for each move in turn (strengths 0, 2, 4 by
// turns), waiting 30 frames after each, then starts over; its main set (one offset a situation).
u32 writeCpuScript(Writer& w, std::span<const u8> moves);

// The routine rows of one column.
struct RoutineRow {
    CharacterRow row;
    Routine routine;
};
// Writes the column of `slot`: the routines given and the data rows of `l` and `cpuScripts`.
void writeColumn(u32 slot, std::span<const RoutineRow> routines, const Layout& l, u32 cpuScripts);

} // namespace board::standin
