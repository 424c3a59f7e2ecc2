#pragma once

#include "port/sys/types.h"

#include <set>
#include <string>
#include <utility>

// What a move of record 0 shows the running game, gathered frame by frame: side 0's projectiles
// (type, subtype), the effect objects by type, the most hit stop record 1 was given and whether
// record 1 lost vitality.
namespace chars2 {

struct ShownEffects {
    std::set<std::pair<u8, u8>> projectiles;
    std::set<u8> effects;
    u8 opponentFreeze = 0;
    bool opponentHit = false;

    // Call once before the move starts (the vitality to compare with), then after each frame.
    void start();
    void observe();
    std::string describe() const;

private:
    s16 mOpponentVitality = 0;
};

} // namespace chars2
