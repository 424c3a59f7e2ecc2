#include "game/program/chars1/testing/slot_fight.h"

#include "game/program/base/board_memory.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/players/player_record.h"

namespace chars1 {

using namespace board;
using namespace fight;
using F = PlayerField;

void SlotFightTest::pair(u8 slot0, u8 slot1, s16 x0, s16 x1) {
    for (u32 n = 0; n < 2; ++n)
        for (u32 i = 0; i < kPlayerRecordSize; i += 4)
            setRec32(n, i, 0);
    for (s32 a = 0x1400; a < 0x5000; a += 4)
        write32(workRamGlobal(a), 0);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    makeFighters(slot0, slot1, x0, x1);
    setRec8(0, F::kTargetMask, 0x02);
    setRec8(1, F::kTargetMask, 0x01);
    setRec8(1, F::kAttackerSlot, 1);
    setRec8(0, F::kPowerLevel, 16);
    setRec8(1, F::kPowerLevel, 16);
    write8(workRamGlobal(WorkRamGlobals::kDamageSetting), 1);
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
}

std::string SlotFightTest::run(InputTimeline& timeline, u32 frames, const std::function<void()>& eachFrame) {
    for (u32 frame = 1; frame <= frames; ++frame) {
        timeline.apply(frame);
        const std::string broken = battleFrame();
        if (!broken.empty())
            return "frame " + std::to_string(frame) + ": " + broken;
        if (eachFrame)
            eachFrame();
    }
    return "";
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
            if (inMove[n] > limit && stuck.empty())
                stuck = "record " + std::to_string(n) + " stayed in move " +
                        std::to_string(rec8(n, F::kWakeUpMove)) + " over " + std::to_string(limit) +
                        " frames";
        }
        if (eachFrame)
            eachFrame();
    });
    return broken.empty() ? stuck : broken;
}

std::string SlotFightTest::play(const std::vector<u16>& words, u32 settle) {
    for (u32 i = 0; i < words.size() + settle; ++i) {
        setRec16(0, F::kRawInput, i < words.size() ? words[i] : 0);
        const std::string broken = battleFrame();
        if (!broken.empty())
            return "frame " + std::to_string(i + 1) + ": " + broken;
    }
    return "";
}

std::string SlotFightTest::holdThen(u16 word, u32 frames, const std::vector<u16>& then) {
    std::vector<u16> words(frames, word);
    words.insert(words.end(), then.begin(), then.end());
    return play(words);
}

BoardAddress SlotFightTest::animationStart(u32 r, u32 tableField, u32 n) {
    const BoardAddress table = rec32(r, tableField);
    return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
}

void SlotFightTest::startMove(u32 state, u8 move, u8 strength) {
    setRec32(0, F::kRoutine, state);
    setRec8(0, F::kWakeUpMove, move);
    setRec8(0, F::kStrength, strength);
}

std::vector<u8> SlotFightTest::boardMemory() {
    return std::vector<u8>(gBoardMemory.bytes, gBoardMemory.bytes + kBoardMemorySize);
}

} // namespace chars1
