#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/object_pools.h"
#include "tests/support/effect_census.h"
#include "tests/support/sound_queue.h"

#include <gtest/gtest.h>

#include <vector>

// The effect family on a fresh board: the effects' data, the pool set up, and a "player" at
// A5+0x400 and another at A5+0x800 with the fields the effects read (a frame with hotspot 0).
class EffectsTest : public ServicesTest {
protected:
    using E = board::EffectField;

    void SetUp() override {
        ServicesTest::SetUp();
        ASSERT_TRUE(board::registerEffectsData());
        board::loadConvertedGameData();
        board::clearAddressSpaceFaults();
        board::setupEffectPool();
        for (u32 n = 0; n < 2; ++n) {
            const board::BoardAddress p = player(n);
            board::write8(p, 1);
            board::write16(p + board::PlayerField::kX, static_cast<u16>(200 + 100 * n));
            board::write16(p + board::PlayerField::kY, 40);
            board::write16(p + board::PlayerField::kFloorY, 40);
            board::write8(p + board::PlayerField::kCoordinateFrame, 8);
            board::write8(p + board::PlayerField::kPlayerSide, static_cast<u8>(n));
            board::write16(p + board::PlayerField::kVitality, 144);
            board::write32(p + board::PlayerField::kFramePointer,
                           board::effectsData(board::EffectsData::kNeutralHotspots));
            board::write16(p + board::PlayerField::kOpponent, board::wordFromAddress(player(n ^ 1)));
        }
        board::write16(board::workRamGlobal(board::WorkRamGlobals::kFrameBlock8) +
                           board::ScrollLayerField::kShownX,
                       100); // the view over x 100..484
        board::write16(board::workRamGlobal(board::WorkRamGlobals::kRandomState), 0x1234);
    }

    static board::BoardAddress player(u32 n) {
        return board::workRamGlobal(board::WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(0x400 * n));
    }
    static board::BoardAddress take() {
        board::takeEffectObject();
        return board::gCpu.flagResult != 0 ? board::gCpu.A4 : 0;
    }
    static u8 freeSlots() { return wram8(board::WorkRamGlobals::kEffectPoolCount); }
    // The live effects of `type` and `subtype`, in slot order.
    static std::vector<board::BoardAddress> effectsOf(u8 type, u8 subtype) {
        std::vector<board::BoardAddress> found;
        for (const EffectCensusEntry& e : effectsOfType(type))
            if (e.subtype == subtype)
                found.push_back(e.object);
        return found;
    }
    // An effect of `type` and `subtype` that its type's table `table` has no row for: with the
    // assertion on its first frame stops naming the table; with it off, the frame is counted as
    // one bad call and leaves the object as it was.
    static void expectBadRowOfType(u8 type, u8 subtype, const char* table) {
        const auto spawnBad = [&] {
            const board::BoardAddress e = take();
            board::write8(e, 1);
            board::write8(e + E::kObjectType, type);
            board::write8(e + E::kObjectSubtype, subtype);
            return e;
        };
#ifndef NDEBUG
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(
            {
                spawnBad();
                board::runEffectObjects();
            },
            table);
#endif
        const board::BadJumpAssertionsOff countedOnly;
        board::setupEffectPool();
        const board::BoardAddress bad = spawnBad();
        board::clearAddressSpaceFaults();
        board::runEffectObjects();
        EXPECT_EQ(board::addressSpaceFaults().calls, 1u) << table;
        EXPECT_EQ(board::read8(bad + E::kRoutine), 0) << table;
        board::clearAddressSpaceFaults();
    }
    // A spark of `kind` owned by player 1, side `side`, sound class `sound`.
    static board::BoardAddress spark(u8 kind, u8 side = 1, u8 sound = 0xFF) {
        const board::BoardAddress e = take();
        board::write8(e, 1);
        board::write8(e + E::kObjectType, 4);
        board::write8(e + E::kObjectSubtype, kind);
        board::write16(e + E::kOwner, board::wordFromAddress(player(1)));
        board::write8(e + E::kPlayerSide, side);
        board::write8(e + E::kSoundClass, sound);
        board::write8(e + E::kNoJitter, 0xFF);
        board::write16(e + board::HitSparkField::kSoundAndFlash, 0);
        board::write32(e + E::kPosX, 250u << 16);
        board::write32(e + E::kPosY, 80u << 16);
        return e;
    }
};
