#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/players/gauge.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/tests/hit_fixture.h"

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using E = EffectField;

// The bytes the random spawns give every type (each reads the ones it has).
constexpr u32 kShownRecord = 0x38;  // word: type 23's record
constexpr u32 kItemKind = 0x3A;     // byte: type 39's item kind, or a life
constexpr u32 kThrowCount = 0x3B;   // byte: type 39's throw count
constexpr u32 kBurstSignal = 0x1F0; // the thrower's byte that type 39's hanging items wait for

// The free stack and the slots agree: every free entry is an inactive slot, none twice, and the
// free and the active slots make 32. "" when they do.
std::string effectPoolFault() {
    const ObjectPoolShape& pool = kObjectPools[kEffectPool];
    const u8 free = read8(workRamGlobal(pool.countByte));
    const BoardAddress first = workRamGlobal(pool.firstRecord);
    std::set<BoardAddress> entries;
    const u16 head = read16(workRamGlobal(pool.headWord));
    for (u32 n = 0; n < free; ++n) {
        const BoardAddress slot = addressFromWord(read16(addressFromWord(static_cast<u16>(head + 2 * n))));
        if (slot < first || slot >= first + pool.recordCount * pool.recordSize ||
            (slot - first) % pool.recordSize != 0)
            return "free entry " + std::to_string(n) + " is no slot";
        if (read8(slot + E::kActive) != 0)
            return "free entry " + std::to_string(n) + " is active";
        if (!entries.insert(slot).second)
            return "free entry " + std::to_string(n) + " twice";
    }
    u32 active = 0;
    for (u32 n = 0; n < pool.recordCount; ++n)
        active += read8(first + pool.recordSize * n + E::kActive) != 0;
    if (active + free != pool.recordCount)
        return std::to_string(active) + " active and " + std::to_string(free) + " free";
    return "";
}

// A5's battle frame counter moves on as the fight loop moves it.
void nextBattleFrame() {
    const BoardAddress counter = workRamGlobal(WorkRamGlobals::kBattleFrameCounter);
    write8(counter, static_cast<u8>(read8(counter) + 1));
}

// A slot-9 character's charge ball (a fixture of what the character's move code does): while the
// ball is out, each frame it gives off a charge effect and a type-41 emitter, which sends out
// sparks and sparkle clusters of its own.
bool gEmitting = false;
void chargeBallCommandInput() {
    const BoardAddress player = gCpu.A6;
    if (!gEmitting)
        return;
    if (read8(player + PlayerField::kProjectileCount) == 0) {
        spawnProjectile9();
        gCpu.A6 = player;
        return;
    }
    const BoardAddress ball = addressFromWord(read16(player + PlayerField::kProjectileLink));
    gCpu.A6 = ball;
    spawnEffect41Sub8();
    gCpu.A6 = ball;
    takeEffectObject();
    if (gCpu.flagResult != 0) {
        const BoardAddress emitter = gCpu.A4;
        effects::writeEffectHeader(emitter, 41, 0x0C);
        write8(emitter + E::kCoordinateFrame, read8(ball + E::kCoordinateFrame));
        write16(emitter + E::kOwner, wordFromAddress(ball));
    }
    gCpu.A6 = player;
}

class EffectPoolEndToEndTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        setupProjectilePools();
        setupAttachedPool();
        freshPair(400, 760);
        gEmitting = false;
    }
    void TearDown() override {
        gEmitting = false;
        HitTest::TearDown();
    }
    // `frames` battle frames; the first broken invariant or pool fault, or "".
    static std::string run(u32 frames, void (*eachFrame)(u32) = nullptr) {
        for (u32 frame = 0; frame < frames; ++frame) {
            nextBattleFrame();
            if (eachFrame != nullptr)
                eachFrame(frame);
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(frame) + ": " + broken;
            const std::string pool = effectPoolFault();
            if (!pool.empty())
                return "frame " + std::to_string(frame) + ": " + pool;
        }
        return "";
    }
};

TEST_F(EffectPoolEndToEndTest, ChargeEffectsFillEveryEffectSlotAndFurtherSpawnsMakeNothing) {
    FixtureCharacter(0).routine(CharacterRow::commandInputRow, &chargeBallCommandInput);
    gEmitting = true;
    u32 frames = 0;
    while (read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) != 0 && frames < 200) {
        ASSERT_EQ(run(1), "");
        ++frames;
    }
    ASSERT_EQ(effectCensus().size(), 32u) << "full after " << frames << " frames";
    EXPECT_GE(effectsOfType(40).size(), 1u) << "the emitters' clusters";
    EXPECT_GE(effectsOfType(41).size(), 16u);
    // Full: every further spawn makes nothing and the running effects are untouched.
    const std::vector<EffectCensusEntry> before = effectCensus();
    for (void (*spawner)() : {&spawnEffect40, &spawnEffect41Sub4, &spawnEffect41Pair, &spawnCrossingPair}) {
        write8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter), 0);
        gCpu.A6 = record(0);
        spawner();
    }
    const std::vector<EffectCensusEntry> after = effectCensus();
    ASSERT_EQ(after.size(), before.size());
    for (u32 n = 0; n < after.size(); ++n) {
        EXPECT_EQ(after[n].object, before[n].object);
        EXPECT_EQ(after[n].type, before[n].type);
        EXPECT_EQ(after[n].subtype, before[n].subtype);
        EXPECT_EQ(after[n].routine, before[n].routine);
    }
    EXPECT_EQ(effectPoolFault(), "");
    // The clusters end and free slots, the next spawns take them again; the pool stays consistent
    // (run checks it each frame).
    u32 fullFrames = 0;
    for (u32 frame = 0; frame < 60; ++frame) {
        ASSERT_EQ(run(1), "");
        fullFrames += read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) == 0;
    }
    EXPECT_GE(fullFrames, 20u) << "the ball's spawns take what the clusters free";
    // The ball stops; the stop byte ends every slot-9 effect and the clusters run out: all free.
    gEmitting = false;
    write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), 1);
    ASSERT_EQ(run(40), "");
    EXPECT_EQ(effectCensus().size(), 0u);
    EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)), 32);
    write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), 0);
}

// The character move effects spawned at random on a fight of random inputs.
struct RandomSpawn {
    u8 type;
    std::vector<u8> subtypes;
};
std::mt19937 gRandom;
// Type 39's floor mark (0x1E) is left out: its owner is always a projectile, and a player's
// owner word is empty.
const std::vector<RandomSpawn>& randomSpawns() {
    static const std::vector<RandomSpawn> spawns = {
        {20, {0, 1}},
        {21, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {22, {0, 2, 4, 6, 8, 10, 12}},
        {23, {0}},
        {27, {0, 1}},
        {28, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
        {34, {0, 2, 4, 6}},
        {36, {0, 2, 4, 6, 8, 10, 12, 14}},
        {24, {0, 1, 2}},
        {25, {0, 1, 2}},
        {30, {0, 2, 4}},
        {32, {0, 5, 28}},
        {33, {0}},
        {39, {0, 2, 4, 6, 8, 0xA, 0xC, 0xE, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C}},
        {40, {0, 2, 4}},
        {41, {0, 2, 4, 6, 8, 0xA, 0xC, 0xE, 0x10, 0x12, 0x14, 0x16}},
        {42, {0, 1}},
        {45, {0, 1}},
        {47, {0}},
    };
    return spawns;
}
void spawnAtRandom(u32) {
    if (gRandom() % 3 != 0)
        return;
    const u32 side = gRandom() % 2;
    const BoardAddress player = playerRecord(side);
    gCpu.A6 = player;
    switch (gRandom() % 8) {
    case 0:
        spawnTrailEffect17();
        return;
    case 1:
        gCpu.D0 = 0;
        gCpu.D1 = 40;
        spawnEffect43();
        return;
    case 2:
        gCpu.D2 = gRandom() % 2 != 0 ? 7 : 0;
        spawnEffect44();
        return;
    default:
        break;
    }
    const RandomSpawn& spawn = randomSpawns()[gRandom() % randomSpawns().size()];
    takeEffectObject();
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress e = gCpu.A4;
    effects::writeEffectHeader(e, spawn.type, spawn.subtypes[gRandom() % spawn.subtypes.size()]);
    write16(e + E::kOwner, wordFromAddress(player));
    write8(e + E::kCoordinateFrame, read8(player + E::kCoordinateFrame));
    write32(e + E::kPosX, read32(player + E::kPosX));
    write32(e + E::kPosY, read32(player + E::kPosY));
    write16(e + kShownRecord, wordFromAddress(playerRecord(side ^ 1)));
    write8(e + kItemKind, static_cast<u8>(gRandom() % 7));
    write8(e + kThrowCount, static_cast<u8>(2 * (gRandom() % 0x80)));
    write8(e + E::kSpawnParameter, static_cast<u8>(gRandom() % 6)); // a prop, a spot
}
// Now and then the bytes the effects wait for: the players' frame cues and type 39's burst, and
// the stop byte for a frame.
void stirTheCues(u32 frame) {
    spawnAtRandom(frame);
    if (gRandom() % 50 == 0)
        write8(playerRecord(gRandom() % 2) + kBurstSignal, static_cast<u8>(gRandom() % 2));
    write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), gRandom() % 400 == 0 ? 1 : 0);
}

TEST_F(EffectPoolEndToEndTest, AHundredThousandFramesWithTheMoveEffectsSpawnedAtRandomCountNoFault) {
    FixtureCharacter(0).routine(CharacterRow::commandInputRow, &chargeBallCommandInput);
    gRandom.seed(66);
    static std::set<u8> seen;
    seen.clear();
    auto eachFrame = [](u32 frame) {
        for (const EffectCensusEntry& e : effectCensus())
            seen.insert(e.type);
        gEmitting = (frame / 500) % 4 == 0;
        stirTheCues(frame);
    };
    ASSERT_EQ(run(100000, eachFrame), "");
    EXPECT_EQ(addressSpaceFaults().calls, 0u) << "no bad jump";
    for (const u8 type :
         {17, 20, 21, 22, 23, 24, 25, 27, 28, 30, 32, 33, 34, 36, 39, 40, 41, 42, 43, 44, 45, 47})
        EXPECT_EQ(seen.count(type), 1u) << "type " << int(type) << " ran";
}

} // namespace
