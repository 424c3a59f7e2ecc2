#pragma once

#include "game/program/base/routine.h"
#include "game/program/chars1/stand_in_cpu_scripts.h"
#include "game/program/players/figure_sprites.h"
#include "game/program/players/players_data.h"
#include "port/sys/types.h"

#include <initializer_list>
#include <map>
#include <span>
#include <vector>

// The shape every slot's stand-in data shares until the character's own arrives: animations of
// blank frames whose event bytes take the values the moves wait for, a box set with attack
// records, a cancel-window block, the four animation tables (the computer's scripts are in
// stand_in_cpu_scripts.h). Offsets are within the characters' section.
namespace board::standin {

struct Frame {
    u8 duration = 2;
    u8 event = 0; // frame byte +2, the player's +0x34
    u8 cue = 0;   // frame byte +3, the player's +0x35
    u8 attack = 0;
    u8 guardCode = 0;
    // The figure the frame shows; a frame with an attack shows an attack pose (this one when it is
    // one, else the medium standing attack) with the reach to its attack record's box.
    figures::Pose pose = figures::Pose::stand;
    u8 firstPart = 0;  // frame byte +0x12: the part an attached object shows, 0 none; the flag a
                       // held projectile lives by
    u8 secondPart = 0; // frame byte +0x13: the part a second attached object shows, 0 none
    u8 boxes = 1;      // frame byte +8: the entry of the box-index table; 0 no body or push box
    s8 loopTo = -1;    // on the last frame: the frame the animation goes on with, -1 it ends there
};

inline constexpr u32 kFrameSize = 0x14;
// Frame byte +1: the animation ends on this frame, or goes on with the frame the long after it
// points to.
inline constexpr u8 kLastFrame = 0x40;
inline constexpr u8 kLinkedFrame = 0x80;
inline constexpr u32 kAnimationsPerTable = 64;
inline constexpr u8 kHitAttack = 1;      // the record the attack frames use
inline constexpr u8 kRecoveryCue = 0x80; // a negative frame word: the core's box walk stops there

// Hands out the section's bytes from `start` up to `end`, long-aligned.
class Writer {
public:
    Writer(u32 start, u32 end) : mCursor(start), mEnd(end) {}

    u32 take(u32 bytes);
    // Frames one after the other, the last one marked as the end (or, with its loopTo set, linked
    // back to that frame); the first frame's offset.
    u32 animation(std::initializer_list<Frame> frames);
    u32 animation(std::span<const Frame> frames);
    // The frames of an animation this writer wrote (empty for any other offset).
    std::span<const Frame> framesOf(u32 animation) const;
    void setBlankSprite(u32 offset) { mBlankSprite = offset; }
    // The boxes the pictures are sized from: the frames' body box and each attack record's box.
    void setBodyBox(const figures::Box& body) { mBody = body; }
    void setAttackBox(u8 record, const figures::Box& box) { mAttackBoxes[record] = box; }
    // The sprite frame of `pose` (with the reach to `attack`'s box when it is nonzero), written
    // once and shared.
    u32 figureSprite(figures::Pose pose, u8 attack);
    // The records table 3's low and overhead basic attacks hit with (0 until the box set names
    // them).
    void setLowAndOverheadAttacks(u8 low, u8 overhead) {
        mLowAttack = low;
        mOverheadAttack = overhead;
    }
    u8 lowAttack() const { return mLowAttack; }
    u8 overheadAttack() const { return mOverheadAttack; }

private:
    u32 mCursor;
    u32 mEnd;
    u32 mBlankSprite = 0;
    u8 mLowAttack = 0;
    u8 mOverheadAttack = 0;
    figures::Box mBody{0, 48, 20, 48};
    std::map<u8, figures::Box> mAttackBoxes;
    std::map<u32, u32> mSprites;
    std::map<u32, std::vector<Frame>> mAnimations;
};

// A table of 64 animations (`count` of them): every number plays `plain`, the numbers given play
// their own. Table `tableIndex` (0-3, the order of the player's four tables) follows the common
// rules for what each number shows:
// - a number whose animation gives no poses of its own plays a copy of it whose frames show that
//   number's poses (figures::commonPose), so walking, jumping, crouching, blocking and being hit
//   each look their own until the character's own pictures come;
// - the guard numbers (isGuardAnimation) play copies whose frames carry their posture's guard code
//   (guardCodeOf), except table 1's numbers a move claims;
// - table 3's crouching kicks hit with a low record and its air attacks with an overhead one (the
//   two records writeBoxesAndTables adds past the slot's own);
// - table 0's posture changes play copies whose cues above kLastPostureCue are 0, and its rolls
//   copies that loop.
struct Entry {
    u32 number;
    u32 animation;
};
void writeAnimationTable(Writer& w, u32 tableIndex, u32 table, u32 plain, std::initializer_list<Entry> own,
                         u32 count = kAnimationsPerTable);

// 16.16 fixed-point longs from `offset` on, one after the other (a slot's speed tables).
void writeFixedLongs(u32 offset, std::initializer_list<double> values);

void writeBox(u32 offset, s16 x, s16 y, u16 halfWidth, u16 halfHeight);
// An attack record that hits like the neutral character's; `guardBreak` is its guard-break bits.
void writeAttackRecord(u32 offset, s16 x, s16 y, u16 halfWidth, u16 halfHeight, u8 guardBreak = 0);

// The data rows' blocks of one slot.
struct Layout {
    u32 boxSetList, boxSet, frameBoxIndex, frameAttribute, frameSound, cancelWindows, animationBlock;
    u32 table0, table1, table2, attackFrames;
};

// The blank sprite, the box set with `attackRecords` records (record kHitAttack and `reach`
// records as boxes that reach an opponent standing up to 80 pixels in front) and two more (the
// plain hit as a low and as an overhead attack), the frame tables
// (a frame-sound table of `frameSounds` entries: one past the highest entry a move asks for, since
// the sound request reads the table unchecked), the cancel windows (the first of attack n is
// `firstWindow` + n frames, the second 8) and the four tables' space (`animationsPerTable` entries
// each, the attack frames' table `attackFrameEntries` when that is nonzero); the animations and the
// animation block follow (writeAnimationBlock).
inline constexpr u32 kFrameSoundEntries = 16;
Layout writeBoxesAndTables(Writer& w, u32 attackRecords, std::initializer_list<u32> reach, u32 attackFrames,
                           u8 firstWindow, u32 animationsPerTable = kAnimationsPerTable,
                           u32 frameSounds = kFrameSoundEntries, u32 attackFrameEntries = 0);
// The block of three variants in the order table 0, reaction table, table 1, attack frames.
void writeAnimationBlock(Writer& w, Layout& l);

// The routine rows of one column.
struct RoutineRow {
    CharacterRow row;
    Routine routine;
};
// Writes the column of `slot`: the routines given and the data rows of `l` and `cpuScripts`.
void writeColumn(u32 slot, std::span<const RoutineRow> routines, const Layout& l, u32 cpuScripts);

} // namespace board::standin
