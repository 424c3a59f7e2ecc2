#pragma once

#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"

// The character props and overlays, owned by player 0 (x 200, floor 40, slot 22) facing player 1
// (x 300, slot 3); the stop and the hold are put back after each test.
class PropEffectsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        board::write8(player(0) + board::PlayerField::kCharacterSlot, 22);
        board::write8(player(1) + board::PlayerField::kCharacterSlot, 3);
    }
    void TearDown() override {
        board::setByteAt(board::WorkRamGlobals::kEffectStopFlag, 0);
        board::setByteAt(board::WorkRamGlobals::kActionFreeze, 0);
        board::setByteAt(board::WorkRamGlobals::kRoundOver, 0);
        board::setByteAt(board::WorkRamGlobals::kSlowMotionSteps, 0);
        board::setWordAt(board::WorkRamGlobals::kWinner, 0);
        EffectsTest::TearDown();
    }
    // An effect of `type` and `subtype` owned by `owner`, as the creators make it; 0 when none is free.
    static board::BoardAddress make(u8 type, u8 subtype, board::BoardAddress owner = player(0)) {
        board::gCpu.A6 = owner;
        if (!board::effects::takeOwnedEffect(type, subtype))
            return 0;
        return board::gCpu.A4;
    }
    static void frames(u32 n) {
        for (u32 k = 0; k < n; ++k)
            board::runEffectObjects();
    }
    // Passes until `done` holds, at most `limit`; the passes run.
    template <typename Done> static u32 runUntil(Done done, u32 limit = 400) {
        u32 passes = 0;
        while (!done() && passes < limit) {
            board::runEffectObjects();
            ++passes;
        }
        return passes;
    }
    // Whether `e` shows animation `number` of the prop table `table`.
    static bool plays(board::BoardAddress e, u32 table, u32 number) {
        const board::BoardAddress first = board::propAnimationStart(table, number);
        const board::BoardAddress frame = board::read32(e + E::kFramePointer);
        return frame >= first && frame < first + board::kPropAnimationBytes;
    }
    static void setState(board::BoardAddress record, u8 routine, u8 mode, u8 step = 0) {
        board::write8(record + E::kRoutine, routine);
        board::write8(record + E::kSubState, mode);
        board::write8(record + 6, step);
    }
    static s32 x(board::BoardAddress e) { return static_cast<s32>(board::read32(e + E::kPosX)); }
    static s32 y(board::BoardAddress e) { return static_cast<s32>(board::read32(e + E::kPosY)); }
};
