#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "tests/support/effect_census.h"
#include "tests/support/sound_queue.h"

#include <initializer_list>
#include <vector>

// The hit system's tests: two neutral players facing each other, boxes and attack records of a
// test's own in the test range, the effect pool set up.
class HitTest : public fight::PlayersTest {
protected:
    using F = board::PlayerField;
    using R = board::AttackRecord;
    using WorkRamGlobals = board::WorkRamGlobals;

    void SetUp() override {
        PlayersTest::SetUp();
        board::setupEffectPool();
        board::write8(board::workRamGlobal(WorkRamGlobals::kDamageSetting), 1);
    }

    // Records 0 and 1 anew: cleared, then the neutral pair.
    static void freshPair(s16 x0 = 544, s16 x1 = 600) {
        for (u32 n = 0; n < board::kPlayerRecordCount; ++n)
            for (u32 i = 0; i < board::kPlayerRecordSize; i += 4)
                setRec32(n, i, 0);
        makePair(x0, x1);
        // The neutral power level, and a generator that moves.
        setRec8(0, F::kPowerLevel, 16);
        setRec8(1, F::kPowerLevel, 16);
        board::write16(board::workRamGlobal(board::WorkRamGlobals::kRandomState), 0x1234);
    }
    // A box table: entry 0 empty, then the boxes; its board address.
    static board::BoardAddress boxTable(std::initializer_list<fight::Box> boxes) {
        const u32 offset = fight::TestDataArea::take(static_cast<u32>(8 * (boxes.size() + 1)));
        u32 at = offset + 8;
        for (const fight::Box& b : boxes) {
            board::writeConvertedWord(at, static_cast<u16>(b.x));
            board::writeConvertedWord(at + 2, static_cast<u16>(b.y));
            board::writeConvertedWord(at + 4, b.halfWidth);
            board::writeConvertedWord(at + 6, b.halfHeight);
            at += 8;
        }
        return board::convertedDataAddress(offset);
    }
    // An attack record of 32 bytes; `bytes` are (offset, value) pairs after the box.
    static board::BoardAddress attackRecord(const fight::Box& box,
                                            std::initializer_list<std::pair<u32, u8>> bytes) {
        const u32 offset = fight::TestDataArea::take(32);
        board::writeConvertedWord(offset, static_cast<u16>(box.x));
        board::writeConvertedWord(offset + 2, static_cast<u16>(box.y));
        board::writeConvertedWord(offset + 4, box.halfWidth);
        board::writeConvertedWord(offset + 6, box.halfHeight);
        for (const auto& [at, value] : bytes)
            board::writeConvertedByte(offset + at, value);
        return board::convertedDataAddress(offset);
    }
    // A record with the given box table at `table` (0-2 body, 3 push) and index 1 in its frame
    // box indices.
    static void giveBox(u32 n, u32 table, board::BoardAddress boxes) {
        setRec32(n, F::kBoxTables + 4 * table, boxes);
        setRec8(n, board::PlayerField::kFrameBoxIndices + table, 1);
    }
    static void setAttackerAndDefender(u32 attacker, u32 defender) {
        setGlobal16(WorkRamGlobals::kCurrentAttacker, board::wordFromAddress(record(attacker)));
        setGlobal16(WorkRamGlobals::kCurrentDefender, board::wordFromAddress(record(defender)));
    }
    static bool overlapFlags() { return board::gCpu.flagCarry != 0 || board::gCpu.flagResult == 0; }
    static s16 vitality(u32 n) { return static_cast<s16>(rec16(n, F::kVitality)); }
    // The next `n` random bytes from the generator's state now, the state left as it was.
    static u16 randomState() {
        return board::read16(board::workRamGlobal(board::WorkRamGlobals::kRandomState));
    }
    static u16 stateAfterDraws(u32 n) {
        const u16 saved = randomState();
        for (u32 i = 0; i < n; ++i)
            board::nextRandom();
        const u16 after = randomState();
        board::write16(board::workRamGlobal(board::WorkRamGlobals::kRandomState), saved);
        return after;
    }
    static u8 peekRandom() {
        const u16 saved = randomState();
        board::nextRandom();
        const u8 r = board::lowByte(board::gCpu.D0);
        board::write16(board::workRamGlobal(board::WorkRamGlobals::kRandomState), saved);
        return r;
    }
};
