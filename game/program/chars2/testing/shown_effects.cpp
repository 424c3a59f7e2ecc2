/*
 * Gathers what a move shows by polling the game's records after each frame. start wipes the
 * earlier results and takes record 1's vitality as the base; observe then only adds to the sets,
 * the maximum and the hit flag, so something seen for a single frame is kept. describe turns the
 * result into one line of text.
 */
#include "game/program/chars2/testing/shown_effects.h"

#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_record.h"
#include "tests/support/effect_census.h"

#include <algorithm>

namespace chars2 {

using namespace board;
using F = PlayerField;

namespace {

s16 opponentVitality() {
    return static_cast<s16>(read16(playerRecord(1) + F::kVitality));
}

} // namespace

void ShownEffects::start() {
    *this = {};
    mOpponentVitality = opponentVitality();
}

void ShownEffects::observe() {
    for (u32 i = 0; i < kProjectileSlotsPerSide; ++i) {
        const BoardAddress p = workRamGlobal(WorkRamGlobals::kProjectileSlotsSide0 +
                                             static_cast<s32>(i * kProjectileObjectSize));
        if (read8(p + ObjectHeader::kActive) != 0)
            projectiles.insert(
                {read8(p + ObjectHeader::kObjectType), read8(p + ObjectHeader::kObjectSubtype)});
    }
    for (const EffectCensusEntry& e : effectCensus())
        effects.insert(e.type);
    opponentFreeze = std::max(opponentFreeze, read8(playerRecord(1) + F::kHitStopTimer));
    const s16 vitality = opponentVitality();
    // Compared with the previous frame rather than the start, so a refill cannot hide a hit: 144
    // to 130 sets the flag, and 130 back to 144 leaves it set.
    if (vitality < mOpponentVitality)
        opponentHit = true;
    mOpponentVitality = vitality;
}

std::string ShownEffects::describe() const {
    // The sets are ordered, so equal results give equal text; an empty one gives "projectiles;
    // effects; opponent hit stop 0, not hit".
    std::string s = "projectiles";
    for (const auto& [type, subtype] : projectiles)
        s += " " + std::to_string(type) + "/" + std::to_string(subtype);
    s += "; effects";
    for (const u8 type : effects)
        s += " " + std::to_string(type);
    s += "; opponent hit stop " + std::to_string(opponentFreeze) + (opponentHit ? ", hit" : ", not hit");
    return s;
}

} // namespace chars2
