/*
 * Builds small fighter fixtures in emulated board memory and runs the fight on them one frame at a
 * time. Data builders collect values in plain members, then reserve zeroed room through one shared
 * cursor, write there and hand back a board address. A test puts those addresses into a character
 * column first, because building a player record loads that column into the record. Inputs go in
 * next, then a battle frame runs the passes and returns a text of broken invariants, empty when
 * none is found. The test fixture rewinds the cursor and reloads the game data before a test.
 */
#include "game/program/players/testing/fight_tools.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/converted_game_data.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/round_flow.h"
#include "game/program/effects/scene_objects.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/play/record_trails.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/hits.h"
#include "game/program/players/neutral_character.h"
#include "game/program/players/player_core.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/services_data.h"

#include "game/program/players/attached_objects.h"
#include <cassert>
#include <sstream>

namespace fight {

using namespace board;
using F = PlayerField;

namespace {

// Bytes used so far, counted from the start of the test range and kept a multiple of 4. Every
// builder shares it, so blocks don't overlap until the next reset.
u32 gTestDataCursor = 0;

// Writes take section offsets while stored pointers and return values are board addresses; this
// turns the first into the second.
BoardAddress sectionAddress(u32 offset) {
    return convertedDataAddress(offset);
}

constexpr u32 kFrameBytes = 0x14;

// 20 bytes for a plain frame, 24 when control bit 0x80 is set and the link long follows.
u32 frameSpan(const FrameSpec& f) {
    return kFrameBytes + ((f.control & 0x80) ? 4 : 0);
}

u32 framesSpan(const std::vector<FrameSpec>& frames) {
    u32 size = 0;
    for (const FrameSpec& f : frames)
        size += frameSpan(f);
    return size;
}

// Bytes 0x0C and 0x0E to 0x13 of a frame aren't written, so the room must come zeroed from
// TestDataArea::take.
void writeFrames(u32 offset, const std::vector<FrameSpec>& frames) {
    for (const FrameSpec& f : frames) {
        writeConvertedByte(offset + 0x00, f.duration);
        writeConvertedByte(offset + 0x01, f.control);
        writeConvertedByte(offset + 0x02, f.byte2);
        writeConvertedByte(offset + 0x03, f.cue);
        writeConvertedLong(offset + 0x04, playersData(NeutralCharacter::kBlankSprite));
        writeConvertedByte(offset + 0x08, f.box);
        writeConvertedByte(offset + 0x09, f.attack);
        writeConvertedByte(offset + 0x0A, f.attribute);
        writeConvertedByte(offset + 0x0B, f.foot);
        writeConvertedByte(offset + 0x0D, f.guardCode);
        if (f.control & 0x80)
            writeConvertedLong(offset + kFrameBytes, f.link);
        offset += frameSpan(f);
    }
}

// Takes 8 bytes. Negative coordinates go in as two's complement words: x = -8 is stored as 0xFFF8.
void writeBoxAt(u32 offset, const Box& b) {
    writeConvertedWord(offset, static_cast<u16>(b.x));
    writeConvertedWord(offset + 2, static_cast<u16>(b.y));
    writeConvertedWord(offset + 4, b.halfWidth);
    writeConvertedWord(offset + 6, b.halfHeight);
}

// Entries are longs, one per slot within a row. The slot isn't range-checked here, so the caller
// must keep it inside the row.
u32 rowSlotOffset(CharacterRow row, u32 slot) {
    return kPlayersDataSectionOffset + PlayersData::kCharacterTables +
           static_cast<u32>(row) * kCharacterTableRowSize + 4 * slot;
}

// Highest sub-state of each mode-0 action (the character's own actions have any).
constexpr s32 kLastSubState[9] = {6, 6, 2, 16, 2, -1, 12, -1, -1};

} // namespace

// Only the cursor moves back; old bytes stay until take zeroes them again. Addresses built earlier
// must not be used after this, since new blocks will overlay them.
void TestDataArea::reset() {
    gTestDataCursor = 0;
}

// Rounds the cursor up after the block: from 0, a size of 6 returns the range's start and leaves
// the cursor at 8. The range check comes before the zeroing, so with asserts on, an oversized
// block stops before anything is written.
u32 TestDataArea::take(u32 size) {
    const u32 offset = kPlayersTestSectionOffset + gTestDataCursor;
    gTestDataCursor = (gTestDataCursor + size + 3) & ~3u;
    assert(gTestDataCursor <= kPlayersTestSectionSize);
    for (u32 i = 0; i < size; ++i)
        writeConvertedByte(offset + i, 0);
    return offset;
}

FrameBuilder& FrameBuilder::frame(const FrameSpec& spec) {
    mFrames.push_back(spec);
    return *this;
}

// Nothing is remembered between calls, so building twice lays down two copies at different
// addresses.
BoardAddress FrameBuilder::build() const {
    const u32 offset = TestDataArea::take(framesSpan(mFrames));
    writeFrames(offset, mFrames);
    return sectionAddress(offset);
}

AnimationTableBuilder& AnimationTableBuilder::animation(const FrameBuilder& frames) {
    mAnimations.push_back(frames);
    return *this;
}

// The table is reserved before its animations, so they lie above it and the offsets are positive;
// each must fit 16 bits. With two animations of one plain frame, the table takes 4 bytes and the
// offsets are 4 and 24.
BoardAddress AnimationTableBuilder::build() const {
    const u32 table = TestDataArea::take(static_cast<u32>(2 * mAnimations.size()));
    for (u32 i = 0; i < mAnimations.size(); ++i) {
        const BoardAddress start = mAnimations[i].build();
        writeConvertedWord(table + 2 * i, static_cast<u16>(start - sectionAddress(table)));
    }
    return sectionAddress(table);
}

// The table number wraps, so 3 means table 0.
BoxSetBuilder& BoxSetBuilder::body(u32 table, const Box& box) {
    mBody[table % 3].push_back(box);
    return *this;
}
BoxSetBuilder& BoxSetBuilder::push(const Box& box) {
    mPush.push_back(box);
    return *this;
}
BoxSetBuilder& BoxSetBuilder::attack(const AttackRecordBuilder& record) {
    mAttacks.push_back(record);
    return *this;
}

// Lays out all sizes first, then takes a single block, so that offsets count from the set's start.
// One box in body table 0, one push box and one attack give offsets 16, 32, 40, 48 and 64 and a
// size of 128.
BoardAddress BoxSetBuilder::build() const {
    u32 size = 16;
    u32 offsets[5];
    for (u32 t = 0; t < 3; ++t) {
        offsets[t] = size;
        // The extra entry is entry 0; it is left as take zeroed it, hence the i + 1 in the writes
        // below.
        size += 8 * static_cast<u32>(mBody[t].size() + 1);
    }
    offsets[3] = size;
    size += 8 * static_cast<u32>(mPush.size() + 1);
    offsets[4] = size;
    size += 32 * static_cast<u32>(mAttacks.size() + 1);
    const u32 set = TestDataArea::take(size);
    for (u32 i = 0; i < 5; ++i)
        writeConvertedWord(set + 2 * i, static_cast<u16>(offsets[i]));
    for (u32 t = 0; t < 3; ++t)
        for (u32 i = 0; i < mBody[t].size(); ++i)
            writeBoxAt(set + offsets[t] + 8 * (i + 1), mBody[t][i]);
    for (u32 i = 0; i < mPush.size(); ++i)
        writeBoxAt(set + offsets[3] + 8 * (i + 1), mPush[i]);
    for (u32 i = 0; i < mAttacks.size(); ++i)
        mAttacks[i].writeTo(set + offsets[4] + 32 * (i + 1));
    return sectionAddress(set);
}

// Fills the first 8 bytes, low byte of each word first: 0x0120 becomes 0x20, 0x01.
AttackRecordBuilder& AttackRecordBuilder::box(const Box& b) {
    const u16 words[4] = {static_cast<u16>(b.x), static_cast<u16>(b.y), b.halfWidth, b.halfHeight};
    for (u32 i = 0; i < 4; ++i) {
        mBytes[2 * i] = static_cast<u8>(words[i]);
        mBytes[2 * i + 1] = static_cast<u8>(words[i] >> 8);
    }
    return *this;
}
AttackRecordBuilder& AttackRecordBuilder::damageClass(u8 v) {
    return byteAt(AttackRecord::kDamageClass, v);
}
AttackRecordBuilder& AttackRecordBuilder::stun(u8 v) {
    return byteAt(AttackRecord::kStun, v);
}
AttackRecordBuilder& AttackRecordBuilder::hitStop(s8 v) {
    return byteAt(AttackRecord::kHitStop, static_cast<u8>(v));
}
AttackRecordBuilder& AttackRecordBuilder::gaugeGain(u8 v) {
    return byteAt(AttackRecord::kGaugeGain, v);
}
AttackRecordBuilder& AttackRecordBuilder::reactionKind(u8 v) {
    return byteAt(AttackRecord::kReactionKind, v);
}
// The offset wraps at 32. The named setters end here too, so the last call for a byte wins.
AttackRecordBuilder& AttackRecordBuilder::byteAt(u32 offset, u8 v) {
    mBytes[offset & 31] = v;
    return *this;
}
// Separate from build so that a box set can place records inside its own block.
void AttackRecordBuilder::writeTo(u32 sectionOffset) const {
    for (u32 i = 0; i < 32; ++i)
        writeConvertedByte(sectionOffset + i, mBytes[i]);
}
BoardAddress AttackRecordBuilder::build() const {
    const u32 offset = TestDataArea::take(32);
    writeTo(offset);
    return sectionAddress(offset);
}

// Writes at once, with no build step. Set the rows before building a player record on this slot,
// as that is when they are loaded.
FixtureCharacter& FixtureCharacter::routine(CharacterRow row, Routine routine) {
    writeConvertedRoutine(rowSlotOffset(row, mSlot), routine);
    return *this;
}

FixtureCharacter& FixtureCharacter::data(CharacterRow row, u32 value) {
    writeConvertedLong(rowSlotOffset(row, mSlot), value);
    return *this;
}

FixtureCharacter& FixtureCharacter::animationTables(BoardAddress t0, BoardAddress t1, BoardAddress t2,
                                                    BoardAddress t3) {
    const u32 block = TestDataArea::take(48);
    for (u32 v = 0; v < 3; ++v) {
        writeConvertedLong(block + 16 * v, t0);
        // The middle two longs are crossed: table 2 goes at +4 and table 1 at +8.
        writeConvertedLong(block + 16 * v + 4, t2);
        writeConvertedLong(block + 16 * v + 8, t1);
        writeConvertedLong(block + 16 * v + 12, t3);
    }
    return data(CharacterRow::CharacterAnimationTables, sectionAddress(block));
}

PlayerRecordBuilder::PlayerRecordBuilder(u32 index) : mIndex(index) {}

PlayerRecordBuilder& PlayerRecordBuilder::slot(u8 s) {
    mSlot = s;
    return *this;
}
PlayerRecordBuilder& PlayerRecordBuilder::cpu(bool on) {
    mCpu = on;
    return *this;
}
PlayerRecordBuilder& PlayerRecordBuilder::gaugeLevel(u8 level) {
    mLevel = level;
    return *this;
}
PlayerRecordBuilder& PlayerRecordBuilder::x(s16 x) {
    return field16(F::kX, static_cast<u16>(x));
}
PlayerRecordBuilder& PlayerRecordBuilder::y(s16 y) {
    return field16(F::kY, static_cast<u16>(y));
}
PlayerRecordBuilder& PlayerRecordBuilder::facing(u8 f) {
    field8(F::kFacing, f);
    return field8(F::kSavedFacing, f);
}
PlayerRecordBuilder& PlayerRecordBuilder::state(u32 stateLong) {
    return field32(F::kRoutine, stateLong);
}
PlayerRecordBuilder& PlayerRecordBuilder::opponent(u32 index) {
    return field16(F::kOpponent, wordFromAddress(playerRecord(index)));
}
PlayerRecordBuilder& PlayerRecordBuilder::vitality(s16 v) {
    return field16(F::kVitality, static_cast<u16>(v));
}
// Only queued here; build applies the queue in call order, so a later value for the same offset
// wins.
PlayerRecordBuilder& PlayerRecordBuilder::field8(u32 offset, u8 v) {
    mFields.push_back({offset, {1, v}});
    return *this;
}
PlayerRecordBuilder& PlayerRecordBuilder::field16(u32 offset, u16 v) {
    mFields.push_back({offset, {2, v}});
    return *this;
}
PlayerRecordBuilder& PlayerRecordBuilder::field32(u32 offset, u32 v) {
    mFields.push_back({offset, {4, v}});
    return *this;
}

// Slot and gauge level are written before the loaders run, and the queued fields after them, so a
// test's own values replace whatever was loaded. The record isn't cleared first.
BoardAddress PlayerRecordBuilder::build() const {
    const BoardAddress r = playerRecord(mIndex);
    // The loaders work on the shared register file with the record in A6; the caller gets its
    // registers back at the end.
    const CpuRegisterFile saved = gCpu;
    gCpu.A6 = r;
    write8(r + F::kActive, 1);
    write8(r + F::kSideIndex, static_cast<u8>(mIndex));
    write8(r + F::kCharacterSlot, mSlot);
    write8(r + F::kGaugeLevel, mLevel);
    write8(r + F::kCpuControlled, mCpu ? 1 : 0);
    // Flipping the low bit pairs record 0 with 1; a call to opponent() replaces this through the
    // queue.
    write16(r + F::kOpponent, wordFromAddress(playerRecord(mIndex ^ 1)));
    write16(r + F::kVitality, 144);
    write16(r + F::kY, 40);
    write16(r + F::kFloorY, 40);
    write8(r + F::kCoordinateFrame, 8);
    // Its five palettes in palette RAM, as the round set-up of the flow loads them.
    const BoardAddress palettes = boardAddress(kPaletteRamOffset + 0x200 + 0xA0 * mIndex);
    // Both pointers start on the same block, 0xA0 bytes per record: record 1 begins at 0x2A0 in
    // palette RAM.
    write32(r + PlayerField::kBasePalettes, palettes);
    write32(r + PlayerField::kPaletteDestination, palettes);
    loadCharacterDataRows();
    loadCharacterConstants();
    loadCharacterTables();
    loadFrameDataRows();
    reloadCharacterBoxes();
    gCpu.D0 = 0;
    startPlayerAnimationSet0();
    write32(r + F::kRoutine, 0x00000002);
    for (const auto& [offset, field] : mFields) {
        if (field.first == 1)
            write8(r + offset, static_cast<u8>(field.second));
        else if (field.first == 2)
            write16(r + offset, static_cast<u16>(field.second));
        else
            write32(r + offset, field.second);
    }
    gCpu = saved;
    return r;
}

InputTimeline& InputTimeline::at(u32 frame, u32 side, u16 word) {
    mWords[frame][side & 1] = word;
    return *this;
}

// Nothing is released after the last frame: after hold(1, 3, 0, w), frame 4 still gets w unless
// at(4, 0, 0) follows.
InputTimeline& InputTimeline::hold(u32 first, u32 last, u32 side, u16 word) {
    for (u32 f = first; f <= last; ++f)
        at(f, side, word);
    return *this;
}

// Looks up this exact frame only, so call it for every frame in rising order; a skipped frame
// loses its change. Both records are written even when nothing changed.
void InputTimeline::apply(u32 frame) {
    const auto it = mWords.find(frame);
    if (it != mWords.end())
        for (const auto& [side, word] : it->second)
            mCurrent[side] = word;
    write16(playerRecord(0) + F::kRawInput, mCurrent[0]);
    write16(playerRecord(1) + F::kRawInput, mCurrent[1]);
}

// Problems are appended to one text, so one call can report several. The fault counters run on
// until cleared, so one fault shows up in later frames' results as well.
std::string checkFightInvariants() {
    std::ostringstream out;
    const AddressSpaceFaults& faults = addressSpaceFaults();
    if (faults.reads + faults.writes + faults.calls != 0)
        out << "faults r" << faults.reads << " w" << faults.writes << " c" << faults.calls << " at 0x"
            << std::hex << faults.lastAddress << std::dec << "; ";
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read8(r + F::kActive) == 0)
            continue;
        const u8 routine = read8(r + F::kRoutine), mode = read8(r + F::kMode);
        const u8 action = read8(r + F::kAction), sub = read8(r + F::kSubState);
        const s16 vitality = static_cast<s16>(read16(r + F::kVitality));
        const u16 gauge = read16(r + F::kGauge);
        bool stateOk = (routine == 0 || routine == 2) && mode % 2 == 0 && mode <= 0x10;
        // The bound on action also guards the lookup, which has nine entries. Action 6 reads entry
        // 3 and allows even sub-states up to 16; action 0x0A reads -1, and any sub-state passes.
        if (stateOk && mode == 0 && routine == 2) {
            stateOk = action % 2 == 0 && action <= 0x10;
            if (stateOk && kLastSubState[action / 2] >= 0)
                stateOk = sub % 2 == 0 && sub <= kLastSubState[action / 2];
        }
        if (!stateOk)
            out << "record " << n << " state 0x" << std::hex << read32(r + F::kRoutine) << std::dec << "; ";
        // -1 is accepted as well as 0; -2 is reported.
        if (vitality < -1 || vitality > 144)
            out << "record " << n << " vitality " << vitality << "; ";
        if (gauge > 144)
            out << "record " << n << " gauge " << gauge << "; ";
    }
    return out.str();
}

// The order matters: hits are resolved last, on the state the other passes have left, and the
// invariants then see the finished frame.
std::string battleFrame() {
    // The lists as the display-list builder leaves them at the end of every frame.
    gCpu.D1 = 0;
    resetDisplayLists();
    runRoundFlowObjects();
    updatePlayers();
    runFightState();
    recordTrails();
    updateStage();
    runProjectilesSide0();
    runBodyPush();
    runEffectObjects();
    runAttachedObjects();
    runSceneObjects();
    resolveHits();
    return checkFightInvariants();
}

// The data sets are registered before the load. A failed ASSERT leaves this function at once, so
// the steps after it don't run.
void PlayersTest::SetUp() {
    BoardTest::SetUp();
    TestDataArea::reset();
    ASSERT_TRUE(registerServicesData());
    ASSERT_TRUE(registerFightBarData()); // the players' palette effects
    ASSERT_TRUE(registerPlayersData());
    ASSERT_TRUE(registerEffectsData());
    loadConvertedGameData();
    // The view over the stage start: frame 8's scroll x.
    write16(workRamGlobal(WorkRamGlobals::kFrameBlock8) + ScrollLayerField::kShownX, 448);
    // Done last, so that only faults of the test itself count in battleFrame and TearDown.
    clearAddressSpaceFaults();
}

// EXPECT rather than ASSERT, so the clean-up still runs after a failure. A test that causes faults
// on purpose must clear them before it ends.
void PlayersTest::TearDown() {
    EXPECT_EQ(faultCount(), 0u) << "last address 0x" << std::hex << addressSpaceFaults().lastAddress;
    TestDataArea::reset();
    BoardTest::TearDown();
}

// The default positions, 544 and 736, are 96 and 288 to the right of the scroll x of 448 written
// in SetUp.
void PlayersTest::makePair(s16 x0, s16 x1) {
    PlayerRecordBuilder(0).x(x0).facing(1).build();
    PlayerRecordBuilder(1).x(x1).facing(0).build();
    // The pair the match set-up names in a fight of two.
    write16(workRamGlobal(WorkRamGlobals::kPairRecordA), wordFromAddress(playerRecord(0)));
    write16(workRamGlobal(WorkRamGlobals::kPairRecordB), wordFromAddress(playerRecord(1)));
}

} // namespace fight
