/*
 * Picks a pose or intro variant for a player when exactly one side of the fight is CPU-controlled.
 * Each chooser checks the match situation, then looks up the human's slot as list and the CPU's
 * slot as key, whichever side is asking. Both sides thus reach the same matchup value but read it
 * through their own variant table.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/round_end_modes.h"

namespace board {

namespace {

using F = PlayerField;

// The value of `key` in the matchup list of `slot`, or -1 without an entry.
s32 lookUpMatchup(u32 list, u8 slot, u8 key) {
    // A slot without a list gives -1, which setVariant takes as leaving the field alone.
    if (slot >= kCharacterSlotCount)
        return -1;
    const BoardAddress base = playersData(list);
    // Each list is a run of key and value bytes ended by a key with bit 7 set; the walk has no
    // other bound. With the bytes 05 04 09 06 FF, key 9 returns 6.
    for (BoardAddress pair = base + read16(base + 2u * slot);; pair += 2) {
        const u8 entry = read8(pair);
        if (static_cast<s8>(entry) < 0)
            return -1;
        if (entry == key)
            return read8(pair + 1);
    }
}

// Variant table row value / 2 into `field`; a value past the table is bad data.
void setVariant(u32 field, u32 table, u32 rows, s32 value) {
    if (value < 0)
        return;
    // Values 6 and 7 both select row 3.
    const u32 row = static_cast<u32>(value) / 2;
    if (row >= rows)
        return failProgramInvariant("matchup value past its variant table", static_cast<u32>(value));
    setSelf8(field, read8(playersData(table) + row));
}

constexpr u32 kIntroVariantRows = 14;
constexpr u32 kPoseVariantRows = 6;

bool opponentIsCpu() {
    return read8(selfOpponent() + F::kCpuControlled) != 0;
}
u8 opponentSlot() {
    return read8(selfOpponent() + F::kCharacterSlot);
}

} // namespace

void chooseMatchupPose() {
    if (fightState() == 6 || byteAt(WorkRamGlobals::kSeriesMode) != 0 ||
        byteAt(WorkRamGlobals::kMatchDecided) == 0)
        return;
    if (selfIsCpu())
        return chooseCpuMatchupPose();
    if (!opponentIsCpu() || playerStateWord() != 0x0802)
        return;
    setVariant(F::kPoseVariant, PlayersData::kHumanPoseVariantTable, kPoseVariantRows,
               lookUpMatchup(PlayersData::kPoseMatchupList, selfSlot(), opponentSlot()));
}

// The arguments are swapped against the human path, so the human's slot still selects the list.
void chooseCpuMatchupPose() {
    if (opponentIsCpu() || (playerStateWord() != 0x0C02 && playerStateWord() != 0x0A02))
        return;
    setVariant(F::kPoseVariant, PlayersData::kCpuPoseVariantTable, kPoseVariantRows,
               lookUpMatchup(PlayersData::kPoseMatchupList, opponentSlot(), selfSlot()));
}

void chooseMatchupIntro() {
    // Bit 7 of kByte159 must be set for an intro variant.
    if (byteAt(WorkRamGlobals::kSeriesMode) != 0 || static_cast<s8>(self8(F::kByte159)) >= 0)
        return;
    if (selfIsCpu())
        return chooseCpuMatchupIntro();
    if (!opponentIsCpu())
        return;
    setVariant(F::kIntroVariant, PlayersData::kHumanIntroVariantTable, kIntroVariantRows,
               lookUpMatchup(PlayersData::kIntroMatchupList, selfSlot(), opponentSlot()));
}

void chooseCpuMatchupIntro() {
    if (opponentIsCpu())
        return;
    setVariant(F::kIntroVariant, PlayersData::kCpuIntroVariantTable, kIntroVariantRows,
               lookUpMatchup(PlayersData::kIntroMatchupList, opponentSlot(), selfSlot()));
}

} // namespace board
