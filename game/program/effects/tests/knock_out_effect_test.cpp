/*
 * Spawns the knock-out effect, type 6, and follows it until it is released. The spawn reads its
 * kind and intensity from work RAM and raises the layer override, which serves as the hold that
 * keeps the effect alive; clearing the override makes it end.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>

namespace {

using namespace board;

class KnockOutEffectTest : public EffectsTest {
protected:
    // Returns D0 of the spawn: 1 if the effect was made, 0 if it was refused.
    u32 spawnKo(u8 kind, u8 intensity = 0) {
        write8(wram(WorkRamGlobals::kKnockOutKind), kind);
        write8(wram(WorkRamGlobals::kKnockOutIntensity), intensity);
        gCpu.A6 = player(0);
        spawnKnockOutEffect();
        return gCpu.D0;
    }
};

TEST_F(KnockOutEffectTest, OnceARound) {
    EXPECT_EQ(spawnKo(7), 1u);
    EXPECT_EQ(spawnKo(7), 0u);
    EXPECT_EQ(effectsOfType(6).size(), 1u);
    EXPECT_EQ(wram8(WorkRamGlobals::kLayerOverride), 0x90);
    // This flag stays set after the first spawn, and the second call makes no object.
    EXPECT_EQ(wram8(WorkRamGlobals::kKnockOutEffectSpawned), 0xFF);
}

TEST_F(KnockOutEffectTest, ItLastsWhileTheHoldDoes) {
    spawnKo(7);
    const BoardAddress e = effectsOfType(6)[0].object;
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kRoutine), 2);
    EXPECT_EQ(read16(e + E::kX), 216);
    EXPECT_EQ(queuedSoundCodes(), (std::vector<u32>{0xFFFFFF07, 0xE2}))
        << "the fade, then the sound of kind 7";
    for (u32 i = 0; i < 10; ++i)
        runEffectObjects();
    EXPECT_EQ(read8(e), 1);
    write8(wram(WorkRamGlobals::kLayerOverride), 0);
    // Without the hold one pass moves the effect to its end and the next releases it.
    runEffectObjects();
    runEffectObjects();
    EXPECT_EQ(read8(e), 0);
}

TEST_F(KnockOutEffectTest, WithoutTheHoldItEndsAtOnce) {
    spawnKo(0);
    // Cleared after the spawn, because the spawn itself sets the override.
    write8(wram(WorkRamGlobals::kLayerOverride), 0);
    const BoardAddress e = effectsOfType(6)[0].object;
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kRoutine), 4);
    runEffectObjects();
    EXPECT_EQ(read8(e), 0);
}

TEST_F(KnockOutEffectTest, KindEightRunsItsSequence) {
    spawnKo(8);
    std::vector<u32> kinds;
    for (u32 frame = 0; frame < 40; ++frame) {
        runEffectObjects();
    }
    for (const EffectCensusEntry& e : effectsOfType(6))
        kinds.push_back(e.subtype);
    // Sorted since slot order is not part of the check; the main object of kind 8 is still there
    // beside the six it brought.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<u32>{8, 12, 13, 14, 15, 16, 17}));
}

TEST_F(KnockOutEffectTest, ParticlesFlyAndExpire) {
    spawnKo(1, 4);
    write8(wram(WorkRamGlobals::kBattleFrameCounter), 0);
    runEffectObjects(); // set-up
    runEffectObjects(); // the first particle, on a frame of counter & 7 = 0
    const auto particles = [] {
        std::vector<EffectCensusEntry> p;
        for (const EffectCensusEntry& e : effectsOfType(6))
            if (e.subtype == 18)
                p.push_back(e);
        return p;
    };
    ASSERT_EQ(particles().size(), 1u);
    const BoardAddress p = particles()[0].object;
    runEffectObjects();
    const u32 x0 = read32(p + E::kPosX);
    // One pass must move the particle by exactly its velocity, compared in full fixed-point
    // precision.
    runEffectObjects();
    EXPECT_EQ(read32(p + E::kPosX) - x0, read32(p + E::kVelX));
    // 1 & 7 is not 0, so no new particle starts during the 60 passes and takes over the slot being
    // watched.
    write8(wram(WorkRamGlobals::kBattleFrameCounter), 1);
    for (u32 i = 0; i < 60; ++i)
        runEffectObjects();
    EXPECT_EQ(read8(p), 0) << "48 frames of life";
}

} // namespace
