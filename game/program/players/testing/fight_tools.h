#pragma once

#include "game/program/base/routine.h"
#include "game/program/base/tests/board_fixture.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Tooling for the tests of the fight: records in BoardMemory, animation and box data in the test
// range of ConvertedGameData (addressed like the real data), a character column of one test,
// inputs by frame and side, and the battle frame with its invariants.
namespace fight {

using board::BoardAddress;

// Test data go upward from the start of the test range; each builder returns its board address.
class TestDataArea {
public:
    // Forgets what was placed (the next builder starts at the range's start again).
    static void reset();
    // `size` bytes, 4-aligned, zeroed; their section offset.
    static u32 take(u32 size);
};

// One 20-byte player animation frame.
struct FrameSpec {
    u8 duration = 2;
    u8 control = 0; // 0x40 last, 0x80 linked (the long after the frame)
    u8 byte2 = 0;
    u8 cue = 0;
    u8 box = 1;
    u8 attack = 0;
    u8 attribute = 0;
    u8 foot = 0;
    u8 guardCode = 0;
    u32 link = 0; // for a linked frame: the frame it jumps to
};

// An animation: frames one after the other (a linked frame takes 4 more bytes).
class FrameBuilder {
public:
    FrameBuilder& frame(const FrameSpec& spec);
    // Duration `d` frames, control 0, or the last frame.
    FrameBuilder& plain(u8 d) { return frame({.duration = d}); }
    FrameBuilder& last(u8 d) { return frame({.duration = d, .control = 0x40}); }
    BoardAddress build() const; // the first frame's address

private:
    std::vector<FrameSpec> mFrames;
};

// A table of animations: 16-bit offsets from the table start, then the animations.
class AnimationTableBuilder {
public:
    AnimationTableBuilder& animation(const FrameBuilder& frames);
    BoardAddress build() const;

private:
    std::vector<FrameBuilder> mAnimations;
};

struct Box {
    s16 x = 0, y = 0;
    u16 halfWidth = 0, halfHeight = 0;
};

// A box set: five offsets (body tables 0-2, push table, attack table), then the tables. Entry 0
// of each table is the empty box; the boxes added here are entries 1, 2, ...
class AttackRecordBuilder;
class BoxSetBuilder {
public:
    BoxSetBuilder& body(u32 table, const Box& box);
    BoxSetBuilder& push(const Box& box);
    BoxSetBuilder& attack(const AttackRecordBuilder& record);
    BoardAddress build() const;

private:
    std::vector<Box> mBody[3];
    std::vector<Box> mPush;
    std::vector<AttackRecordBuilder> mAttacks;
};

// A 32-byte attack record.
class AttackRecordBuilder {
public:
    AttackRecordBuilder& box(const Box& b);
    AttackRecordBuilder& damageClass(u8 v);
    AttackRecordBuilder& stun(u8 v);
    AttackRecordBuilder& hitStop(s8 v);
    AttackRecordBuilder& gaugeGain(u8 v);
    AttackRecordBuilder& reactionKind(u8 v);
    AttackRecordBuilder& byteAt(u32 offset, u8 v);
    void writeTo(u32 sectionOffset) const;
    BoardAddress build() const;

private:
    u8 mBytes[32] = {};
};

// One character column for one test: rows of CharacterTables at `slot` point at the given
// routines or data; the column is the neutral character's again when the image is reloaded.
class FixtureCharacter {
public:
    explicit FixtureCharacter(u32 slot) : mSlot(slot) {}
    FixtureCharacter& routine(board::CharacterRow row, board::Routine routine);
    FixtureCharacter& data(board::CharacterRow row, u32 value);
    // Animation tables 0-3 for every gauge level.
    FixtureCharacter& animationTables(BoardAddress t0, BoardAddress t1, BoardAddress t2, BoardAddress t3);
    u32 slot() const { return mSlot; }

private:
    u32 mSlot;
};

// A record in BoardMemory with its fields named. Defaults: active, routine 2, human, neutral
// slot 0, gauge level 0, vitality 144, on the floor at y 40.
class PlayerRecordBuilder {
public:
    explicit PlayerRecordBuilder(u32 index);
    PlayerRecordBuilder& slot(u8 s);
    PlayerRecordBuilder& cpu(bool on = true);
    PlayerRecordBuilder& gaugeLevel(u8 level);
    PlayerRecordBuilder& x(s16 x);
    PlayerRecordBuilder& y(s16 y);
    PlayerRecordBuilder& facing(u8 f); // facing and savedFacing
    PlayerRecordBuilder& state(u32 stateLong);
    PlayerRecordBuilder& opponent(u32 index);
    PlayerRecordBuilder& vitality(s16 v);
    PlayerRecordBuilder& field8(u32 offset, u8 v);
    PlayerRecordBuilder& field16(u32 offset, u16 v);
    PlayerRecordBuilder& field32(u32 offset, u32 v);
    // Loads the character's tables, constants and boxes as the round set-up does, and the standing
    // animation; then writes the fields given above.
    BoardAddress build() const;

private:
    u32 mIndex;
    std::vector<std::pair<u32, std::pair<u32, u32>>> mFields; // offset, (width, value)
    u8 mSlot = 0;
    u8 mLevel = 0;
    bool mCpu = false;
};

// Inputs by frame and side; frames count from 1. A side keeps its last word until it changes.
class InputTimeline {
public:
    InputTimeline& at(u32 frame, u32 side, u16 word);
    // From `first` to `last` inclusive.
    InputTimeline& hold(u32 first, u32 last, u32 side, u16 word);
    // Writes frame `frame`'s words into rawInput of records 0 and 1.
    void apply(u32 frame);

private:
    std::map<u32, std::map<u32, u16>> mWords;
    u16 mCurrent[2] = {0, 0};
};

// The fight pass with what exists, once; then the invariants. An empty string is a sound frame.
std::string battleFrame();
// The invariants alone.
std::string checkFightInvariants();

// The players on a fresh board: the flow services, the players' data and a view centred on the
// stage start (scroll x 448), fight state 0, round in play.
class PlayersTest : public BoardTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static BoardAddress record(u32 n) { return board::playerRecord(n); }
    static u8 rec8(u32 n, u32 field) { return board::read8(record(n) + field); }
    static u16 rec16(u32 n, u32 field) { return board::read16(record(n) + field); }
    static u32 rec32(u32 n, u32 field) { return board::read32(record(n) + field); }
    static void setRec8(u32 n, u32 field, u8 v) { board::write8(record(n) + field, v); }
    static void setRec16(u32 n, u32 field, u16 v) { board::write16(record(n) + field, v); }
    static void setRec32(u32 n, u32 field, u32 v) { board::write32(record(n) + field, v); }
    static u8 global8(s32 offset) { return board::read8(board::workRamGlobal(offset)); }
    static void setGlobal8(s32 offset, u8 v) { board::write8(board::workRamGlobal(offset), v); }
    static void setGlobal16(s32 offset, u16 v) { board::write16(board::workRamGlobal(offset), v); }
    // Runs `routine` with A6 = record n.
    static void runOn(u32 n, board::Routine routine) {
        board::gCpu.A6 = record(n);
        routine();
    }
    // Two fighters facing each other: record 0 at x0 facing 1, record 1 at x1 facing 0.
    static void makePair(s16 x0 = 544, s16 x1 = 736);
};

} // namespace fight
