#pragma once

#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/projectiles/projectile_data.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

namespace fight {

// The player-owned objects on a fresh board: the pools set up, record 0 throwing from coordinate
// frame 0 (the screen, x 0 at its left edge) unless a test moves it.
class ProjectilesTest : public PlayersTest {
protected:
    using P = board::ProjectileField;
    using F = board::PlayerField;

    void SetUp() override {
        PlayersTest::SetUp();
        board::setupProjectilePools();
        board::setupEffectPool();
        thrower(0, 100, 1, 0);
    }

    // Record n standing at x on the screen's frame, facing `facing`, its attack strength `strength`.
    static BoardAddress thrower(u32 n, s16 x, u8 facing, u8 strength) {
        const BoardAddress r = PlayerRecordBuilder(n).x(x).facing(facing).build();
        board::write8(r + F::kCoordinateFrame, 0);
        board::write8(r + F::kStrength, strength);
        board::write8(r + F::kPlayerSide, static_cast<u8>(n & 1));
        return r;
    }
    // An object thrown by record n (the spawn contract); fails the test when no slot is free.
    static BoardAddress spawn(u8 type, u8 subtype = 0, u8 variant = 0, u8 collisionClass = 0, u16 hits = 0,
                              u32 n = 0) {
        board::gCpu.A6 = record(n);
        EXPECT_TRUE(board::spawnProjectileObject(type, subtype, variant, collisionClass, hits));
        return board::gCpu.A4;
    }
    // One run of both managers on fresh display lists.
    static void frame() {
        board::gCpu.D1 = 0;
        board::resetDisplayLists();
        board::runProjectilesSide0();
    }
    static void frames(u32 n) {
        for (u32 i = 0; i < n; ++i)
            frame();
    }
    // The objects queued on side `side`'s hit-test list this frame.
    static u8 queued(u32 side) {
        return global8(side == 0 ? board::WorkRamGlobals::kObjectCountSide0
                                 : board::WorkRamGlobals::kObjectCountSide1);
    }
    static s32 posX(BoardAddress o) { return static_cast<s32>(board::read32(o + P::kPosX)); }
    static s32 velX(BoardAddress o) { return static_cast<s32>(board::read32(o + P::kVelX)); }
    static s16 x(BoardAddress o) { return static_cast<s16>(board::read16(o + P::kX)); }
    static s16 y(BoardAddress o) { return static_cast<s16>(board::read16(o + P::kY)); }
    static u32 state(BoardAddress o) { return board::read32(o + P::kRoutine); }
    static u8 active(BoardAddress o) { return board::read8(o + P::kActive); }
    // The first frame of animation `number` of `type`'s table.
    static BoardAddress animationFrame(u8 type, u8 number) {
        const BoardAddress table =
            board::read32(board::projectileData(board::ProjectileData::kAnimationTable) + 4u * type);
        return table + static_cast<s16>(board::read16(table + 2u * number));
    }
    static constexpr s32 px(double v) { return static_cast<s32>(v * 65536.0); }
};

} // namespace fight
