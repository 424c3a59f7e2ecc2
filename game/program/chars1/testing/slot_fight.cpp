/*
 * Adds to the slot fighters' fixture a pairing that works with either record on the left, and a
 * run that also watches for moves that do not end.
 */
#include "game/program/chars1/testing/slot_fight.h"

#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_record.h"

namespace chars1 {

using namespace board;
using namespace fight;
using F = PlayerField;

void SlotFightTest::pair(u8 slot0, u8 slot1, s16 x0, s16 x1) {
    pairSlots(slot0, x0, x1, 0, slot1);
    // pairSlots clears both records and gives fixed facings, so these writes must follow it. With
    // x0 544 and x1 640, record 0 faces 1 and record 1 faces 0.
    const u8 facing0 = x1 > x0 ? 1 : 0;
    setRec8(0, F::kFacing, facing0);
    setRec8(0, F::kSavedFacing, facing0);
    setRec8(1, F::kFacing, facing0 ^ 1);
    setRec8(1, F::kSavedFacing, facing0 ^ 1);
    write8(workRamGlobal(WorkRamGlobals::kDamageSetting), 1);
}

std::string SlotFightTest::runWithMoveLimit(InputTimeline& timeline, u32 frames, u32 limit,
                                            const std::function<void()>& eachFrame) {
    u32 inMove[2] = {0, 0};
    std::string stuck;
    const std::string broken = run(timeline, frames, [&] {
        for (u32 n = 0; n < 2; ++n) {
            const u8 action = rec8(n, F::kAction);
            const bool moving = rec8(n, F::kMode) == 0 && (action == 0x0E || action == 0x10);
            inMove[n] = moving ? inMove[n] + 1 : 0;
            // With a limit of 100 the 101st frame in a row trips this. Only the first case is
            // kept, and the run goes on, so a broken invariant found later still takes precedence.
            if (inMove[n] > limit && stuck.empty())
                stuck = "record " + std::to_string(n) + " stayed in move " +
                        std::to_string(rec8(n, F::kSpecialMoveNumber)) + " over " + std::to_string(limit) +
                        " frames";
        }
        if (eachFrame)
            eachFrame();
    });
    return broken.empty() ? stuck : broken;
}

std::string SlotFightTest::holdThen(u16 word, u32 frames, const std::vector<u16>& then) {
    std::vector<u16> words(frames, word);
    words.insert(words.end(), then.begin(), then.end());
    return play(words);
}

BoardAddress SlotFightTest::animationStart(u32 r, u32 tableField, u32 n) {
    const BoardAddress table = rec32(r, tableField);
    // Table entries are signed 16-bit offsets from the table's own start, so an entry of 0xFFF0
    // points 16 bytes before it.
    return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
}

} // namespace chars1
