// One battle frame of the players: four records in fight state 2, each running a character's
// command input of 15 motion commands, walking and jumping on a repeating input pattern. The
// second benchmark adds the body push, every one of the 32 effect slots busy and the end-of-frame
// hit pass, and the next has the 32 slots busy with the thrown props, sparkle clusters and slot-9
// effects instead, and then with the character props and overlays (types 57 to 62 and 70); the third has
// every record in a damage reaction or a throw's hold; the fourth has two records played by the computer and
// all 24 projectile slots flying; the fifth has four generic fighters (slot 0) kept in their command moves,
// with the hit pass, the effects and all eight round-flow records busy (run first, as the fight pass runs
// them), and then two records each of slots 3 and 4 kept in their longest moves, four records of slot 2 in
// its, four of slot 6 in its dash combination and its catch by turns, a record each of slots 9 and 10 in
// their gauge moves by turns against each other (slot 10 with and without its variant), and two of slot 15
// teleporting and firing with all 24 projectile slots busy, two of slot 22 in their homing
// flight, leaping, hanging and steering at each other, two of slot 25 hovering and firing their
// volleys, two of slot 14 firing its nine-shot
// burst, two of slot 29 dashing with the follow-ups the computer chains, and two of slot 27 in its
// timed stance mode chaining standing attacks on their opponents, and a linked pair of slots 30 and
// 31 in the joint rush against two opponents, slot 30 steering its partner; the sixth has all 24
// projectile slots busy with the thrown, owner-bound, charge, item and shadow objects, each refilled with the
// next kind as soon as it ends, and all 16 attached slots busy (frame parts, carried items, the
// meter, placed and flickering parts, after-image pairs). The last is the stage alone: updateStage
// on a streamed stage, layer 1 drawing a new column and a new row every frame.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot02_character.h"
#include "game/program/chars1/slot03_character.h"
#include "game/program/chars1/slot04_character.h"
#include "game/program/chars1/slot06_character.h"
#include "game/program/chars1/slot09_character.h"
#include "game/program/chars1/slot10_character.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot14_character.h"
#include "game/program/chars2/slot15_character.h"
#include "game/program/chars2/slot17_character.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/chars3/slot29_character.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/round_flow.h"
#include "game/program/effects/scene_objects.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/flow/play/record_trails.h"
#include "game/program/flow/play/stage_scene_objects.h"
#include "game/program/flow/tasks/vertical_blank.h"
#include "game/program/players/attached_objects.h"
#include "game/program/players/commands.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/services_data.h"

#include <benchmark/benchmark.h>

#include <iterator>

namespace {

using namespace board;
using F = PlayerField;

// The battle frame's fight pass: players, side 0's projectiles, the body push, effects, attached
// objects and the hit pass, with fresh display lists.
void fightPass() {
    gCpu.D1 = 0;
    resetDisplayLists();
    updatePlayers();
    runProjectilesSide0();
    runBodyPush();
    runEffectObjects();
    runAttachedObjects();
    resolveHits();
}

// Every faulted read, write and routine call of the run, as the bench's "faults" counter.
void countFaults(benchmark::State& state) {
    const auto& faults = addressSpaceFaults();
    state.counters["faults"] = static_cast<double>(faults.reads + faults.writes + faults.calls);
}

// The command input of a character with `Motions` motions, each on its own step state (15: all the
// states the character code has). Fewer where a slot keeps bytes of its own in the last states
// (slot 4's spin count at +0x1F0 is the fifteenth's step byte): a matcher would read them as its
// step and jump out of its table.
template <u32 Motions = 15> void benchCommandInput() {
    const BoardAddress player = gCpu.A6;
    for (u32 i = 0; i < Motions; ++i) {
        gCpu.A4 = player + 0x180 + 8 * i;
        kCommandStubs[47 + i]();
        gCpu.A6 = player;
    }
}

// `generic`: slot 0 is the generic fighter, whose own command input it keeps.
void setUpFourRecords(bool generic = false, Routine commandInput = &benchCommandInput<>) {
    clearBoardMemory();
    removeInstalledConvertedData();
    registerServicesData();
    registerFightBarData();
    registerPlayersData();
    registerEffectsData();
    if (generic) {
        registerChars1Data();
        registerChars2Data();
    }
    loadConvertedGameData();
    for (u32 slot = generic ? 1 : 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedRoutine(kPlayersDataSectionOffset + PlayersData::kCharacterTables +
                                  static_cast<u32>(CharacterRow::commandInputRow) * kCharacterTableRowSize +
                                  4 * slot,
                              commandInput);
    gCpu = {};
    gCpu.A5 = kA5Address;
    write16(workRamGlobal(WorkRamGlobals::kFightState), 2);
    write16(workRamGlobal(WorkRamGlobals::kFrameBlock8 + 0x12), 448);
    // The facing pair of a fight of one against two, as the match set-up names it.
    write16(workRamGlobal(WorkRamGlobals::kPairRecordA), wordFromAddress(playerRecord(0)));
    write16(workRamGlobal(WorkRamGlobals::kPairRecordB), wordFromAddress(playerRecord(2)));
    constexpr u32 kOpponents[4] = {2, 3, 0, 1};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kActive, 1);
        write8(r + F::kSideIndex, static_cast<u8>(n));
        write16(r + F::kOpponent, wordFromAddress(playerRecord(kOpponents[n])));
        // Its palettes in palette RAM, as the flow's round set-up loads them.
        const BoardAddress palettes = boardAddress(kPaletteRamOffset + 0x200 + 0xA0 * n);
        write32(r + 0x14C, palettes);
        write32(r + 0x150, palettes);
        gCpu.A6 = r;
        initPlayerForRound();
    }
}

// Walk forward, jump forward, walk back, a quarter circle with a button: 16 frames each.
constexpr u16 kPattern[] = {0x0002, 0x000A, 0x0001, 0x0004, 0x0006, 0x0102, 0x0000, 0x0009};

// The frame's inputs from `pattern`, a step every 16 frames: records 0 and 1 by the cabinet's raw
// words, records 2 and 3 (which get no cabinet input) by their words given directly.
template <size_t N> void feedPatternInputs(const u16 (&pattern)[N], u32 frame) {
    const u16 word = pattern[(frame / 16) % N];
    const u16 other = pattern[(frame / 16 + 3) % N];
    write16(playerRecord(0) + F::kRawInput, word);
    write16(playerRecord(1) + F::kRawInput, other);
    for (u32 n = 2; n < 4; ++n) {
        write16(playerRecord(n) + F::kInputLast1, read16(playerRecord(n) + F::kDirectionInput));
        write16(playerRecord(n) + F::kDirectionInput, n == 2 ? other : word);
        write16(playerRecord(n) + F::kInputWord, n == 2 ? other : word);
    }
}

void BM_BattleFrame(benchmark::State& state) {
    setUpFourRecords();
    u32 frame = 0;
    for (auto _ : state) {
        feedPatternInputs(kPattern, frame);
        updatePlayers();
        ++frame;
    }
    countFaults(state);
}
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMicrosecond);

// Every free effect slot, in turn, to `write` with the count `next` (then one more): the header,
// owner and place of the n-th, by one of the records; the rest is `write`'s.
void fillFreeEffectSlots(u32& next, u8 type, u8 (*subtype)(u32 n), void (*write)(BoardAddress e, u32 n)) {
    using E = EffectField;
    for (;;) {
        takeEffectObject();
        if (gCpu.flagResult == 0)
            return;
        const BoardAddress e = gCpu.A4;
        const BoardAddress owner = playerRecord(next % kPlayerRecordCount);
        write8(e + E::kActive, 1);
        write8(e + E::kObjectType, type);
        write8(e + E::kObjectSubtype, subtype(next));
        write16(e + E::kOwner, wordFromAddress(owner));
        write32(e + E::kPosX, read32(owner + F::kPosX));
        write32(e + E::kPosY, read32(owner + F::kPosY) + (40u << 16));
        write(e, next);
        ++next;
    }
}

// Every free effect slot gets a hit spark of the next of the 21 kinds, owned by one of the records.
void fillEffectSlots(u32& nextKind) {
    fillFreeEffectSlots(
        nextKind, 4, [](u32 n) { return static_cast<u8>(2 * (n % 21)); }, // the kinds are even
        [](BoardAddress e, u32 n) {
            using E = EffectField;
            write8(e + E::kPlayerSide, read8(playerRecord(n % kPlayerRecordCount) + F::kPlayerSide));
            write8(e + E::kSoundClass, 0xFF);
            write8(e + E::kNoJitter, static_cast<u8>(n & 1 ? 0xFF : 0));
            write16(e + HitSparkField::kSoundAndFlash, 0);
        });
}

// Walk in, punch, stand, hold back, punch, crouch, punch crouching, stand: 16 frames each.
constexpr u16 kHitPattern[] = {0x0001, 0x0100, 0x0000, 0x0002, 0x0100, 0x0004, 0x0104, 0x0000};

void BM_BattleFrameWithHitsAndEffects(benchmark::State& state) {
    setUpFourRecords();
    setupEffectPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234); // the random generator moves
    // Each record 30 pixels from its opponent (0 and 2, 1 and 3): the fists reach.
    constexpr s16 kX[4] = {560, 610, 590, 640};
    auto closeIn = [&kX] {
        for (u32 n = 0; n < kPlayerRecordCount; ++n) {
            write16(playerRecord(n) + F::kX, static_cast<u16>(kX[n]));
            write16(playerRecord(n) + F::kVitality, 144);
        }
    };
    closeIn();
    u32 nextKind = 0;
    fillEffectSlots(nextKind);
    u32 frame = 0;
    u64 busySlots = 0;
    for (auto _ : state) {
        // Back within reach, and vitality back, every pattern round: the hits go on.
        if (frame % 128 == 0)
            closeIn();
        feedPatternInputs(kHitPattern, frame);
        updatePlayers();
        runBodyPush();
        runEffectObjects();
        resolveHits();
        fillEffectSlots(nextKind);
        busySlots +=
            32u -
            read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)); // the slots the next frame starts with
        ++frame;
    }
    countFaults(state);
    state.counters["busy_slots"] = frame != 0 ? static_cast<double>(busySlots) / frame : 0.0;
}
BENCHMARK(BM_BattleFrameWithHitsAndEffects)->Unit(benchmark::kMicrosecond);

// Every free effect slot gets the next of the thrown props, sparkle clusters and slot-9 effects,
// owned by one of the records; the ones that end are refilled with the next kind.
constexpr u32 kPropItemKind = 0x3A;     // byte: type 39's item kind
constexpr u32 kPropThrowCount = 0x3B;   // byte: type 39's throw count
constexpr u32 kPropBurstSignal = 0x1F0; // the thrower's byte that type 39's hanging items wait for
struct MoveEffectKind {
    u8 type, subtype;
};
constexpr MoveEffectKind kMoveEffectKinds[] = {
    {21, 0},    {21, 3},    {21, 4},    {21, 12},   {21, 14},   {39, 0},    {39, 6},    {39, 8},
    {39, 0x0A}, {39, 0x14}, {39, 0x16}, {39, 0x18}, {39, 0x1A}, {39, 0x1C}, {40, 0},    {40, 2},
    {40, 4},    {41, 0},    {41, 2},    {41, 4},    {41, 6},    {41, 8},    {41, 0x0A}, {41, 0x0C},
    {41, 0x0E}, {41, 0x10}, {41, 0x12}, {41, 0x14}, {41, 0x16},
};
const MoveEffectKind& moveEffectKind(u32 n) {
    return kMoveEffectKinds[n % std::size(kMoveEffectKinds)];
}
void fillWithMoveEffects(u32& next) {
    // The type is rewritten by the kind: one call a kind would stop at the first slot.
    fillFreeEffectSlots(
        next, 0, [](u32 n) { return moveEffectKind(n).subtype; },
        [](BoardAddress e, u32 n) {
            using E = EffectField;
            write8(e + E::kObjectType, moveEffectKind(n).type);
            write8(e + E::kCoordinateFrame,
                   read8(playerRecord(n % kPlayerRecordCount) + E::kCoordinateFrame));
            write8(e + kPropItemKind, static_cast<u8>(n % 7));
            write8(e + kPropThrowCount, static_cast<u8>(2 * (n % 24)));
            write8(e + E::kSpawnParameter, 5); // the floor spot's animation
        });
}

void BM_BattleFrameWithCharacterMoveEffects(benchmark::State& state) {
    // 14 motions: the byte +0x1F0 past them is the thrower's own, the crossing object's signal.
    setUpFourRecords(false, &benchCommandInput<14>);
    setupEffectPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    write8(workRamGlobal(WorkRamGlobals::kFightInactive), 0xFF); // the glows sway
    u32 next = 0;
    fillWithMoveEffects(next);
    u32 frame = 0;
    u64 busySlots = 0;
    for (auto _ : state) {
        // The thrown items rest until the next scene set-up rebuilds the pool: one every 128 frames.
        if (frame % 128 == 127) {
            setupEffectPool();
            fillWithMoveEffects(next);
        }
        feedPatternInputs(kPattern, frame);
        write8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter), static_cast<u8>(frame));
        // The burst the hanging items wait for, now and then.
        write8(playerRecord(frame % kPlayerRecordCount) + kPropBurstSignal, (frame & 0x3F) == 0);
        updatePlayers();
        runBodyPush();
        runEffectObjects();
        resolveHits();
        fillWithMoveEffects(next);
        busySlots += 32u - read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount));
        ++frame;
    }
    countFaults(state);
    state.counters["busy_slots"] = frame != 0 ? static_cast<double>(busySlots) / frame : 0.0;
}
BENCHMARK(BM_BattleFrameWithCharacterMoveEffects)->Unit(benchmark::kMicrosecond);

// Every free effect slot gets the next of the character props and overlays (types 57 to 59, 61,
// 62 and 70), owned by one of the records; the ones that end are refilled with the next kind.
// The records' frame event bytes rise and fall so the overlays that wait for them show.
constexpr MoveEffectKind kPropKinds[] = {
    {57, 0},  {57, 1}, {57, 2}, {57, 3}, {57, 4}, {57, 5}, {57, 6},  {57, 7}, {57, 8}, {57, 9},
    {58, 0},  {58, 1}, {58, 2}, {58, 3}, {58, 4}, {58, 5}, {58, 6},  {58, 7}, {58, 8}, {59, 0},
    {59, 1},  {59, 2}, {59, 5}, {59, 6}, {59, 7}, {61, 0}, {61, 2},  {61, 4}, {61, 6}, {61, 8},
    {61, 10}, {62, 0}, {62, 2}, {62, 4}, {62, 6}, {62, 8}, {62, 10}, {70, 0},
};
const MoveEffectKind& propKind(u32 n) {
    return kPropKinds[n % std::size(kPropKinds)];
}
// The projectile the delayed copies (type 57 subtype 9) follow: the first of side 0's slots, in
// flight for record 0 (the projectiles are not run here).
BoardAddress followedProjectile() {
    return workRamGlobal(WorkRamGlobals::kProjectileSlotsSide0);
}
void fillWithProps(u32& next) {
    fillFreeEffectSlots(
        next, 0, [](u32 n) { return propKind(n).subtype; },
        [](BoardAddress e, u32 n) {
            using E = EffectField;
            write8(e + E::kObjectType, propKind(n).type);
            if (propKind(n).type == 57 && propKind(n).subtype == 9)
                write16(e + E::kOwner, wordFromAddress(followedProjectile()));
            write8(e + E::kSpawnParameter, static_cast<u8>(n % 8)); // the row, or the animation
            write16(e + CharacterPropField::kDelay, static_cast<u16>(12 * (1 + n % 2)));
            write8(e + FormOverlayField::kAttributeIndex, 16);
        });
}

void BM_BattleFrameWithCharacterProps(benchmark::State& state) {
    setUpFourRecords();
    setupEffectPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    const BoardAddress projectile = followedProjectile();
    write8(projectile + EffectField::kActive, 1);
    write16(projectile + EffectField::kOwner, wordFromAddress(playerRecord(0)));
    write32(projectile + EffectField::kPosX, read32(playerRecord(0) + F::kPosX));
    u32 next = 0;
    fillWithProps(next);
    u32 frame = 0;
    u64 busySlots = 0;
    for (auto _ : state) {
        // The props that never end on their own stay until the round ends: one every 256 frames.
        if (frame % 256 == 255) {
            setupEffectPool();
            fillWithProps(next);
        }
        feedPatternInputs(kPattern, frame);
        write8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter), static_cast<u8>(frame));
        updatePlayers();
        for (u32 r = 0; r < kPlayerRecordCount; ++r)
            write8(playerRecord(r) + EffectField::kFrameByte35,
                   static_cast<u8>((frame + 8 * r) & 0x10 ? 1 : 0));
        runEffectObjects();
        fillWithProps(next);
        busySlots += 32u - read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount));
        ++frame;
    }
    countFaults(state);
    state.counters["busy_slots"] = frame != 0 ? static_cast<double>(busySlots) / frame : 0.0;
}
BENCHMARK(BM_BattleFrameWithCharacterProps)->Unit(benchmark::kMicrosecond);

// Records 1 and 3 hit each other with the fist (attack 1) whenever one is out of its reaction;
// record 0 throws record 2 whenever record 2 is back on its feet, and holds it until the throw
// lands. Vitality goes back to full before it runs out.
void keepReactionsAndAHold() {
    auto hit = [](u32 hitter, u32 defender) {
        const BoardAddress h = playerRecord(hitter), d = playerRecord(defender);
        if (read8(d + F::kMode) == 2)
            return;
        write16(d + F::kVitality, 144);
        gCpu.A6 = h;
        gCpu.A1 = d;
        gCpu.A3 = read32(h + F::kAttackTable) + AttackRecord::kSize;
        // As the hit pass names them for a contact.
        setHitGlobalRecord(WorkRamGlobals::kCurrentAttacker, h);
        setHitGlobalRecord(WorkRamGlobals::kCurrentDefender, d);
        applyPlayerHit();
    };
    hit(1, 3);
    hit(3, 1);
    const BoardAddress thrower = playerRecord(0), held = playerRecord(2);
    if (read8(thrower + F::kHoldingOpponent) == 0 && read8(thrower + F::kMode) != 4 &&
        read32(held + F::kRoutine) == 0x02000002) {
        write16(thrower + F::kX, 560);
        write16(held + F::kX, 600);
        write16(held + F::kVitality, 144);
        write8(held + F::kInvulnerableTimer, 0);
        write8(held + F::kHitTestDelay, 0);
        write32(thrower + F::kRoutine, 0x00000402);
    }
}

void BM_BattleFrameWithReactionsAndAHold(benchmark::State& state) {
    setUpFourRecords();
    setupEffectPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 610, 600, 640};
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        write16(playerRecord(n) + F::kX, static_cast<u16>(kX[n]));
    u32 frame = 0;
    u64 reacting = 0, holding = 0, throwsLanded = 0;
    for (auto _ : state) {
        keepReactionsAndAHold();
        const u8 wasHolding = read8(playerRecord(0) + F::kHoldingOpponent);
        updatePlayers();
        runBodyPush();
        runEffectObjects();
        resolveHits();
        for (u32 n = 0; n < kPlayerRecordCount; ++n)
            reacting += read8(playerRecord(n) + F::kMode) == 2;
        holding += read8(playerRecord(0) + F::kHoldingOpponent) != 0;
        throwsLanded += wasHolding != 0 && read8(playerRecord(2) + F::kMode) == 2;
        ++frame;
    }
    countFaults(state);
    state.counters["reacting_records"] = frame != 0 ? static_cast<double>(reacting) / frame : 0.0;
    state.counters["holding"] = frame != 0 ? static_cast<double>(holding) / frame : 0.0;
    state.counters["throws_landed"] = static_cast<double>(throwsLanded);
}
BENCHMARK(BM_BattleFrameWithReactionsAndAHold)->Unit(benchmark::kMicrosecond);

// Every free projectile slot gets a fireball of one of the records of its side, at the strengths in
// turn; a fireball that ends (a hit, the far test) is thrown again the next frame.
void fillProjectileSlots(u32& nextStrength) {
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        gCpu.A6 = playerRecord(n);
        for (u32 k = 0; k < 6; ++k) {
            write8(playerRecord(n) + F::kStrength, static_cast<u8>(2 * (nextStrength++ % 3)));
            gCpu.A6 = playerRecord(n);
            if (!spawnProjectileObject(1, 0, 0, 0, static_cast<u16>(k % 3)))
                break;
        }
    }
}

u32 flyingProjectiles() {
    u32 flying = 0;
    for (s32 base : {WorkRamGlobals::kProjectileSlotsSide0, WorkRamGlobals::kProjectileSlotsSide1})
        for (u32 slot = 0; slot < kProjectileSlotsPerSide; ++slot)
            flying += read8(workRamGlobal(base + static_cast<s32>(slot * kProjectileObjectSize))) != 0;
    return flying;
}

void BM_BattleFrameWithComputersAndProjectiles(benchmark::State& state) {
    setUpFourRecords();
    setupEffectPool();
    setupProjectilePools();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    for (u32 n = 0; n < 2; ++n)
        write8(playerRecord(n) + F::kCpuControlled, 1);
    constexpr s16 kX[4] = {560, 700, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        write16(playerRecord(n) + F::kX, static_cast<u16>(kX[n]));
    u32 frame = 0, nextStrength = 0;
    u64 flying = 0, ended = 0, computerMoves = 0;
    fillProjectileSlots(nextStrength);
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        feedPatternInputs(kPattern, frame);
        const u32 atStart = flyingProjectiles();
        flying += atStart;
        gCpu.D1 = 0;
        resetDisplayLists();
        updatePlayers();
        runProjectilesSide0();
        runBodyPush();
        runEffectObjects();
        resolveHits();
        ended += atStart - flyingProjectiles();
        for (u32 n = 0; n < 2; ++n)
            computerMoves += read8(playerRecord(n) + F::kAction) != 0; // walking, attacking, guarding
        fillProjectileSlots(nextStrength);
        ++frame;
    }
    countFaults(state);
    state.counters["flying"] = frame != 0 ? static_cast<double>(flying) / frame : 0.0;
    state.counters["ended"] = frame != 0 ? static_cast<double>(ended) / frame : 0.0;
    state.counters["computer_moving"] = frame != 0 ? static_cast<double>(computerMoves) / frame : 0.0;
}
BENCHMARK(BM_BattleFrameWithComputersAndProjectiles)->Unit(benchmark::kMicrosecond);

// Every record back in neutral starts the next of the generic fighter's ground moves, at a
// strength that cycles, with the gauge to pay for it.
void startNextGenericMove(u32& next) {
    constexpr u8 kMoves[] = {kGenericRisingAttack,    kGenericProjectile,      kGenericJumpingAttack,
                             kGenericGaugeProjectile, kGenericRisingGaugeMove, kGenericButton15Pose,
                             kGenericStance,          kGenericProjectileB,     kGenericRush};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        const u8 move = kMoves[next % std::size(kMoves)];
        const bool gaugeMove =
            move == kGenericGaugeProjectile || move == kGenericRisingGaugeMove || move == kGenericRush;
        write32(r + F::kRoutine, gaugeMove ? 0x00100002 : 0x000E0002);
        write8(r + F::kSpecialMoveNumber, move);
        write8(r + F::kStrength, static_cast<u8>(2 * (next % 3)));
        write8(r + F::kPaidStrength, static_cast<u8>(2 * (next % 3)));
        write16(r + F::kGauge, 144);
        write8(r + F::kProjectileCount, 0);
        ++next;
    }
}

// The round-flow records: the round start's five pieces, the two hit counters and the fight
// start's announcer whenever their records are free.
u32 keepRoundFlowBusy() {
    spawnRoundStartObjects();
    spawnHitCounterDisplays();
    spawnFightStartObjects();
    u32 busy = 0;
    for (u32 i = 0; i < kObjectPools[kRoundFlowPool].recordCount; ++i)
        busy += read8(workRamGlobal(static_cast<s32>(kObjectPools[kRoundFlowPool].firstRecord +
                                                     i * kObjectPools[kRoundFlowPool].recordSize))) != 0;
    return busy;
}

void BM_BattleFrameWithGenericFightersInMoves(benchmark::State& state) {
    setUpFourRecords(true);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    setupRoundFlowPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 700, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        write16(playerRecord(n) + F::kX, static_cast<u16>(kX[n]));
    u32 frame = 0, next = 0;
    u64 inMoves = 0, roundFlowBusy = 0;
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        startNextGenericMove(next);
        roundFlowBusy += keepRoundFlowBusy();
        gCpu.D1 = 0;
        resetDisplayLists();
        runRoundFlowObjects();
        updatePlayers();
        runProjectilesSide0();
        runBodyPush();
        runEffectObjects();
        resolveHits();
        for (u32 n = 0; n < kPlayerRecordCount; ++n) {
            const u8 action = read8(playerRecord(n) + F::kAction);
            inMoves += action == 0x0E || action == 0x10;
        }
        ++frame;
    }
    countFaults(state);
    state.counters["in_moves"] = frame != 0 ? static_cast<double>(inMoves) / frame : 0.0;
    state.counters["moves_started"] = static_cast<double>(next);
    state.counters["round_flow_busy"] = frame != 0 ? static_cast<double>(roundFlowBusy) / frame : 0.0;
}
BENCHMARK(BM_BattleFrameWithGenericFightersInMoves)->Unit(benchmark::kMicrosecond);

// Records 0 and 1 play slot 3, records 2 and 3 slot 4; each back in neutral starts its slot's
// longest moves in turn, heavy: slot 3's multi-shot and its dash and leap, slot 4's spinning leap
// and its gauge projectile with the sparks that wait on the freeze object.
void startNextLongMove(u32& next) {
    constexpr u8 kSlot3Moves[] = {kC3MultiShot, kC3DashLeap};
    constexpr u8 kSlot4Moves[] = {kC4SpinningLeap, kC4GaugeProjectile};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        const bool slot3 = n < 2;
        const u8 move = slot3 ? kSlot3Moves[next % 2] : kSlot4Moves[next % 2];
        const bool uncancellable = slot3 || move == kC4GaugeProjectile;
        write32(r + F::kRoutine, uncancellable ? 0x00100002 : 0x000E0002);
        write8(r + F::kSpecialMoveNumber, move);
        write8(r + F::kStrength, 4);
        write8(r + F::kPaidStrength, 4);
        write8(r + F::kStance, 0);
        write16(r + F::kGauge, 144);
        write8(r + F::kProjectileCount, 0);
        ++next;
    }
}

void BM_BattleFrameWithSlotsThreeAndFourInLongMoves(benchmark::State& state) {
    // Fourteen motions: the fifteenth's step state holds slot 4's spin bytes.
    setUpFourRecords(true, &benchCommandInput<14>);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 700, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, n < 2 ? 3 : 4);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
        gCpu.A6 = r;
        callCharacterRow(CharacterRow::roundStartHookRow);
    }
    u32 frame = 0, next = 0;
    u64 inMoves = 0;
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        startNextLongMove(next);
        fightPass();
        for (u32 n = 0; n < kPlayerRecordCount; ++n) {
            const u8 action = read8(playerRecord(n) + F::kAction);
            inMoves += action == 0x0E || action == 0x10;
        }
        ++frame;
    }
    countFaults(state);
    state.counters["in_moves"] = frame != 0 ? static_cast<double>(inMoves) / frame : 0.0;
    state.counters["moves_started"] = static_cast<double>(next);
}
BENCHMARK(BM_BattleFrameWithSlotsThreeAndFourInLongMoves)->Unit(benchmark::kMicrosecond);

// Slot 2's longest moves, one a record in turn: the leap with its air grabs, the rush and its
// held hits, the volley's shots and the air gauge move, at strengths that cycle.
void startNextSlotTwoMove(u32& next) {
    struct Move {
        u8 number;
        u32 state;
        bool airborne;
    };
    constexpr Move kMoves[] = {{kC2LeapGrab, 0x000E0002, false},
                               {kC2RushGrab, 0x00100002, false},
                               {kC2GaugeVolley, 0x00100002, false},
                               {kC2AirGaugeMove, 0x00100002, true}};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        const Move& m = kMoves[next % std::size(kMoves)];
        write32(r + F::kRoutine, m.state);
        write8(r + F::kSpecialMoveNumber, m.number);
        write8(r + F::kStrength, static_cast<u8>(2 * (next % 3)));
        write8(r + F::kPaidStrength, static_cast<u8>(2 * (next % 3)));
        write16(r + F::kGauge, 144);
        write8(r + F::kProjectileCount, 0);
        if (m.airborne) {
            write8(r + F::kAirborne, 1);
            write16(r + F::kY, 160);
            write32(r + F::kVelY, 0);
            write32(r + F::kAccelY, 0xFFFFA000u);
        }
        ++next;
    }
}

void BM_BattleFrameWithSlotTwoInItsLongestMoves(benchmark::State& state) {
    setUpFourRecords(true);
    writeCharacterRoutine(CharacterRow::commandInputRow, 2, &c2CommandInput);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    setupRoundFlowPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 700, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, 2);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
        gCpu.A6 = r;
        callCharacterRow(CharacterRow::roundStartHookRow);
    }
    u32 frame = 0, next = 0;
    u64 inMoves = 0;
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        startNextSlotTwoMove(next);
        keepRoundFlowBusy();
        gCpu.D1 = 0;
        resetDisplayLists();
        runRoundFlowObjects();
        updatePlayers();
        runProjectilesSide0();
        runBodyPush();
        runEffectObjects();
        runAttachedObjects();
        resolveHits();
        for (u32 n = 0; n < kPlayerRecordCount; ++n) {
            const u8 action = read8(playerRecord(n) + F::kAction);
            inMoves += action == 0x0E || action == 0x10;
        }
        ++frame;
    }
    countFaults(state);
    state.counters["in_moves"] = frame != 0 ? static_cast<double>(inMoves) / frame : 0.0;
    state.counters["moves_started"] = static_cast<double>(next);
}
BENCHMARK(BM_BattleFrameWithSlotTwoInItsLongestMoves)->Unit(benchmark::kMicrosecond);

// Slot 6's records, back in neutral, by turns: the dash combination at a strength that cycles, and
// the catch of the opponent's attack (the entry the hit pass calls), which holds and throws it.
void startNextSlotSixMove(u32& next) {
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        write8(r + F::kStrength, static_cast<u8>(2 * (next % 3)));
        write16(r + F::kGauge, 144);
        if (next % 2 == 0) {
            write32(r + F::kRoutine, 0x000E0002);
            write8(r + F::kSpecialMoveNumber, kC6DashCombination);
        } else {
            gCpu.A6 = addressFromWord(read16(r + F::kOpponent));
            gCpu.A1 = r;
            startCatchMove();
        }
        ++next;
    }
}

void BM_BattleFrameWithSlotSixInItsCombinationAndCatch(benchmark::State& state) {
    setUpFourRecords(true);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 620, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, 6);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
        gCpu.A6 = r;
        callCharacterRow(CharacterRow::roundStartHookRow);
    }
    u32 frame = 0, next = 0;
    u64 inMoves = 0;
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        startNextSlotSixMove(next);
        fightPass();
        for (u32 n = 0; n < kPlayerRecordCount; ++n) {
            const u8 action = read8(playerRecord(n) + F::kAction);
            inMoves += action == 0x0E || action == 0x10;
        }
        ++frame;
    }
    countFaults(state);
    state.counters["in_moves"] = frame != 0 ? static_cast<double>(inMoves) / frame : 0.0;
    state.counters["moves_started"] = static_cast<double>(next);
}
BENCHMARK(BM_BattleFrameWithSlotSixInItsCombinationAndCatch)->Unit(benchmark::kMicrosecond);

// Record 0 plays slot 9 and record 2, its opponent, slot 10 (records 1 and 3, of the same slots,
// walk): back in neutral, each starts its next gauge move (slot 9's combination, barrage and
// shadows; slot 10's dash, its variant's travelling form and the hopping multi-hit) at a strength
// that cycles, the gauge full.
void startNextGaugeMove(u32& next) {
    constexpr u8 kSlotNineMoves[] = {kC9GaugeCombination, kC9GaugeBarrage, kC9Shadows};
    constexpr u8 kSlotTenMoves[] = {kC10Dash, kC10Dash, kC10HoppingHits};
    for (const u32 n : {0u, 2u}) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        const u32 turn = next % 3;
        write8(r + F::kStrength, static_cast<u8>(2 * ((next / 3) % 3)));
        write16(r + F::kGauge, 144);
        write32(r + F::kMoveLong84, 0);
        write8(r + Slot9Field::kShadows, 0);
        write32(r + F::kRoutine, 0x00100002);
        if (n == 0) {
            write8(r + F::kSpecialMoveNumber, kSlotNineMoves[turn]);
        } else {
            write8(r + F::kSpecialMoveNumber, kSlotTenMoves[turn]);
            write8(r + Slot10Field::kVariant, turn == 1 ? 0x80 : 0);
        }
        ++next;
    }
}

void BM_BattleFrameWithSlotsNineAndTenInGaugeMoves(benchmark::State& state) {
    // Slot 9 keeps its shot level and hold bytes from +0x1E0, slot 10 its aim and places from +0x1F0.
    setUpFourRecords(true, &benchCommandInput<12>);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 620, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, n < 2 ? 9 : 10);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
        gCpu.A6 = r;
        callCharacterRow(CharacterRow::roundStartHookRow);
    }
    // A second of the records' frames in the trail ring first, as the fight starts with.
    for (u32 i = 0; i < 60; ++i)
        recordTrails();
    u32 frame = 0, next = 0;
    u64 inMoves = 0;
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        startNextGaugeMove(next);
        gCpu.D1 = 0;
        resetDisplayLists();
        updatePlayers();
        // The trail copies of the gauge moves replay the frames the fight pass records.
        recordTrails();
        runProjectilesSide0();
        runBodyPush();
        runEffectObjects();
        runAttachedObjects();
        resolveHits();
        for (u32 n = 0; n < kPlayerRecordCount; ++n) {
            const u8 action = read8(playerRecord(n) + F::kAction);
            inMoves += action == 0x0E || action == 0x10;
        }
        ++frame;
    }
    countFaults(state);
    state.counters["in_moves"] = frame != 0 ? static_cast<double>(inMoves) / frame : 0.0;
    state.counters["moves_started"] = static_cast<double>(next);
}
BENCHMARK(BM_BattleFrameWithSlotsNineAndTenInGaugeMoves)->Unit(benchmark::kMicrosecond);

// Records 0 and 1 play slot 15: back in neutral, each teleports across and fires its projectile by
// turns, at a strength that cycles; every free projectile slot gets a fireball as well.
void startNextSlotFifteenMove(u32& next) {
    for (u32 n = 0; n < 2; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        const u8 move = next % 2 == 0 ? kS15Teleport : kS15Projectile;
        write32(r + F::kRoutine, 0x000E0002);
        write8(r + F::kSpecialMoveNumber, move);
        write8(r + F::kStrength, static_cast<u8>(2 * (next % 3)));
        write8(r + Slot15Field::kTeleportVariant, static_cast<u8>(2 * (next % 4)));
        write8(r + Slot15Field::kEndFacing, read8(r + F::kFacing));
        write8(r + F::kProjectileCount, 0);
        ++next;
    }
}

void BM_BattleFrameWithSlotFifteenTeleportingAndFiring(benchmark::State& state) {
    setUpFourRecords(true);
    writeCharacterRoutine(CharacterRow::commandInputRow, 15, &slot15CommandInput);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 700, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, n < 2 ? 15 : 0);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
    }
    u32 frame = 0, next = 0, nextStrength = 0;
    u64 inMoves = 0, flying = 0;
    fillProjectileSlots(nextStrength);
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        startNextSlotFifteenMove(next);
        flying += flyingProjectiles();
        fightPass();
        for (u32 n = 0; n < 2; ++n) {
            const u8 action = read8(playerRecord(n) + F::kAction);
            inMoves += action == 0x0E || action == 0x10;
        }
        fillProjectileSlots(nextStrength);
        ++frame;
    }
    countFaults(state);
    state.counters["in_moves"] = frame != 0 ? static_cast<double>(inMoves) / frame : 0.0;
    state.counters["flying"] = frame != 0 ? static_cast<double>(flying) / frame : 0.0;
    state.counters["moves_started"] = static_cast<double>(next);
}
BENCHMARK(BM_BattleFrameWithSlotFifteenTeleportingAndFiring)->Unit(benchmark::kMicrosecond);

// Records 0 and 1 play slot 22 in its homing flight: back in neutral, each starts it again at
// strength 4, so that both leap, hang and fly, steering at each other.
void startNextSlotTwentyTwoFlight(u32& next) {
    for (u32 n = 0; n < 2; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        write32(r + F::kRoutine, 0x00100002);
        write8(r + F::kSpecialMoveNumber, kS22HomingFlight);
        write8(r + F::kStrength, 4);
        write8(r + F::kFacing, read8(r + F::kSavedFacing));
        ++next;
    }
}

void BM_BattleFrameWithSlotTwentyTwoInItsHomingFlight(benchmark::State& state) {
    setUpFourRecords(true);
    // The later slots' cells of slot 22's column.
    registerChars3Data();
    loadConvertedGameData();
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 700, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, n < 2 ? 22 : 0);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
    }
    u32 frame = 0, next = 0;
    u64 flying = 0;
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        startNextSlotTwentyTwoFlight(next);
        fightPass();
        for (u32 n = 0; n < 2; ++n)
            flying += read8(playerRecord(n) + F::kSubState) == 0x0E;
        ++frame;
    }
    countFaults(state);
    state.counters["flying"] = frame != 0 ? static_cast<double>(flying) / frame : 0.0;
    state.counters["moves_started"] = static_cast<double>(next);
}
BENCHMARK(BM_BattleFrameWithSlotTwentyTwoInItsHomingFlight)->Unit(benchmark::kMicrosecond);

// Records 0 and 1 play slot 29 for the computer at its highest level: back in neutral, each
// dashes again at strength 4, and the dash's follow-ups chain its other moves by their chance.
void startNextSlotTwentyNineDash(u32& next) {
    for (u32 n = 0; n < 2; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        write32(r + F::kRoutine, 0x000E0002);
        write8(r + F::kSpecialMoveNumber, kS29Dash);
        write8(r + F::kStrength, 4);
        write8(r + Slot29Field::kDashVariant, 1);
        ++next;
    }
}

void BM_BattleFrameWithSlotTwentyNineDashingWithFollowUps(benchmark::State& state) {
    setUpFourRecords(true);
    registerChars3Data();
    loadConvertedGameData();
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 700, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, n < 2 ? 29 : 0);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
        if (n < 2) {
            write8(r + F::kCpuControlled, 1);
            write8(r + F::kPowerLevel, 31);
        }
    }
    u32 frame = 0, next = 0, followUps = 0;
    u8 moves[2] = {0, 0};
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n) {
                write16(playerRecord(n) + F::kVitality, 144);
                write16(playerRecord(n) + F::kGauge, 144);
            }
        startNextSlotTwentyNineDash(next);
        fightPass();
        for (u32 n = 0; n < 2; ++n) {
            const BoardAddress r = playerRecord(n);
            const u8 move = read8(r + F::kSpecialMoveNumber);
            const bool special = read8(r + F::kMode) == 0 && read8(r + F::kAction) == 0x0E;
            followUps += special && moves[n] == kS29Dash && move != kS29Dash;
            moves[n] = special ? move : 0xFF;
        }
        ++frame;
    }
    countFaults(state);
    state.counters["dashes_started"] = static_cast<double>(next);
    state.counters["follow_ups"] = static_cast<double>(followUps);
}
BENCHMARK(BM_BattleFrameWithSlotTwentyNineDashingWithFollowUps)->Unit(benchmark::kMicrosecond);

// Records 0 and 1 play slot 25 for a human: back in neutral, each starts the hover at strength 4 as
// its command does, and presses a light button every other frame, so its volleys go on while the
// presses outrun each volley's credit.
void startNextSlotTwentyFiveHover(u32& next) {
    for (u32 n = 0; n < 2; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        write32(r + F::kRoutine, 0x00100002);
        write8(r + F::kSpecialMoveNumber, kS25Move10);
        write8(r + F::kStrength, 4);
        write8(r + F::kFacing, read8(r + F::kSavedFacing));
        ++next;
    }
}

void BM_BattleFrameWithSlotTwentyFiveFiringItsVolleys(benchmark::State& state) {
    setUpFourRecords(true);
    registerChars3Data();
    loadConvertedGameData();
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 740, 420, 880};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, n < 2 ? 25 : 0);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
    }
    u32 frame = 0, next = 0, volleys = 0;
    u8 fired[2] = {0, 0};
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        startNextSlotTwentyFiveHover(next);
        for (u32 n = 0; n < 2; ++n)
            write16(playerRecord(n) + F::kRawInput, frame % 2 == 0 ? 0x0100 : 0);
        fightPass();
        for (u32 n = 0; n < 2; ++n) {
            const BoardAddress r = playerRecord(n);
            const bool hovering =
                read8(r + F::kSpecialMoveNumber) == kS25Move10 && read8(r + F::kAction) == 0x10;
            const u8 count = hovering ? read8(r + Slot25Field::kVolleyIndex) : 0;
            volleys += count > fired[n];
            fired[n] = count;
        }
        ++frame;
    }
    countFaults(state);
    state.counters["hovers_started"] = static_cast<double>(next);
    state.counters["volleys"] = static_cast<double>(volleys);
}
BENCHMARK(BM_BattleFrameWithSlotTwentyFiveFiringItsVolleys)->Unit(benchmark::kMicrosecond);

// Records 0 and 1 play slot 27 for a human: back in neutral, each enters the timed stance mode at
// strength 4 as its command does, the full 600 frames.
void startNextSlotTwentySevenMode(u32& next) {
    for (u32 n = 0; n < 2; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        write32(r + F::kRoutine, 0x04100002);
        write8(r + F::kSpecialMoveNumber, kS27StanceMode);
        write32(r + Slot27Field::kSubMode, 0);
        write8(r + Slot27Field::kPaidStrengthStore, 4);
        write8(r + F::kStrength, 4);
        write8(r + F::kFacing, read8(r + F::kSavedFacing));
        ++next;
    }
}

void BM_BattleFrameWithSlotTwentySevenChainingInItsTimedMode(benchmark::State& state) {
    setUpFourRecords(true);
    registerChars3Data();
    loadConvertedGameData();
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    // Each slot-27 record stands close to its opponent (0 against 2, 1 against 3).
    constexpr s16 kX[4] = {560, 740, 600, 700};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, n < 2 ? 27 : 0);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
    }
    u32 frame = 0, next = 0, chains = 0;
    u8 counters[2] = {0, 0};
    for (auto _ : state) {
        for (u32 n = 0; n < kPlayerRecordCount; ++n)
            write16(playerRecord(n) + F::kVitality, 144);
        startNextSlotTwentySevenMode(next);
        // A fresh weak punch every other frame, standing; the knocked-back opponent is put back in reach.
        for (u32 n = 0; n < 2; ++n) {
            const BoardAddress r = playerRecord(n);
            const BoardAddress opponent = addressFromWord(read16(r + F::kOpponent));
            write16(opponent + F::kX, static_cast<u16>(kX[n + 2]));
            write16(r + F::kX, static_cast<u16>(kX[n]));
            write16(r + F::kRawInput, frame % 2 == 0 ? 0x0100 : 0);
        }
        fightPass();
        for (u32 n = 0; n < 2; ++n) {
            const u8 counter = read8(playerRecord(n) + Slot27Field::kChainCounter);
            const bool inMode = read8(playerRecord(n) + F::kSpecialMoveNumber) == kS27StanceMode;
            chains += inMode && counter > counters[n];
            counters[n] = inMode ? counter : 0;
        }
        ++frame;
    }
    countFaults(state);
    state.counters["modes_started"] = static_cast<double>(next);
    state.counters["chained_attacks"] = static_cast<double>(chains);
}
BENCHMARK(BM_BattleFrameWithSlotTwentySevenChainingInItsTimedMode)->Unit(benchmark::kMicrosecond);

// Record 0 (slot 30) starts the joint rush again whenever it has left it; its opponent (record 2)
// is kept in the rush's reach so the partner (record 1, slot 31) is called in and steered.
void startNextJointRush(u32& next) {
    const BoardAddress r = playerRecord(0);
    if ((read32(r + F::kRoutine) & 0x00FFFFFF) == kGaugeClassState &&
        read8(r + F::kSpecialMoveNumber) == kS30JointRush)
        return;
    const BoardAddress partner = playerRecord(1);
    if ((read32(partner + F::kRoutine) & 0x00FFFFFF) != 2)
        return;
    write32(r + F::kRoutine, kGaugeClassState);
    write8(r + F::kSpecialMoveNumber, kS30JointRush);
    write8(r + F::kStrength, 4);
    write8(r + F::kFacing, read8(r + F::kSavedFacing));
    write32(r + F::kMoveLong84, 0);
    ++next;
}

void BM_BattleFrameWithALinkedPairInTheJointRush(benchmark::State& state) {
    setUpFourRecords(true);
    registerChars3Data();
    loadConvertedGameData();
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr u8 kSlots[4] = {30, 31, 0, 0};
    constexpr s16 kX[4] = {560, 520, 640, 700};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, kSlots[n]);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
    }
    write16(playerRecord(0) + PairField::kPartnerLink, wordFromAddress(playerRecord(1)));
    write16(playerRecord(1) + PairField::kPartnerLink, wordFromAddress(playerRecord(0)));
    u32 frame = 0, next = 0, calls = 0;
    u8 lastPhase = 0;
    for (auto _ : state) {
        for (u32 n = 0; n < kPlayerRecordCount; ++n)
            write16(playerRecord(n) + F::kVitality, 144);
        write16(playerRecord(0) + F::kGauge, 144);
        startNextJointRush(next);
        const BoardAddress r = playerRecord(0);
        // Until the rush connects the opponent stands in reach in front of it.
        if (read8(r + F::kSubState) <= 6)
            write16(playerRecord(2) + F::kX, static_cast<u16>(read16(r + F::kX) + 40));
        fightPass();
        const u8 phase = read8(r + F::kSubState);
        calls += read8(r + F::kSpecialMoveNumber) == kS30JointRush && phase == 8 && lastPhase == 6;
        lastPhase = phase;
        ++frame;
    }
    countFaults(state);
    state.counters["rushes_started"] = static_cast<double>(next);
    state.counters["partner_calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_BattleFrameWithALinkedPairInTheJointRush)->Unit(benchmark::kMicrosecond);

// Records 0 and 1 play slot 14: back in neutral, each fires move 8's burst at strength 4, the nine
// projectiles of its list, the others fight on.
void startNextSlotFourteenBurst(u32& next) {
    for (u32 n = 0; n < 2; ++n) {
        const BoardAddress r = playerRecord(n);
        if (read32(r + F::kRoutine) != 0x00000002)
            continue;
        write32(r + F::kRoutine, 0x00100002);
        write8(r + F::kSpecialMoveNumber, kS14ProjectileBurst);
        write8(r + F::kStrength, 4);
        write8(r + F::kProjectileCount, 0);
        ++next;
    }
}

void BM_BattleFrameWithSlotFourteenFiringItsBurst(benchmark::State& state) {
    setUpFourRecords(true);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 700, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, n < 2 ? 14 : 0);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
    }
    u32 frame = 0, next = 0;
    u64 inMoves = 0, flying = 0;
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        startNextSlotFourteenBurst(next);
        flying += flyingProjectiles();
        fightPass();
        for (u32 n = 0; n < 2; ++n) {
            const u8 action = read8(playerRecord(n) + F::kAction);
            inMoves += action == 0x10;
        }
        ++frame;
    }
    countFaults(state);
    state.counters["in_moves"] = frame != 0 ? static_cast<double>(inMoves) / frame : 0.0;
    state.counters["flying"] = frame != 0 ? static_cast<double>(flying) / frame : 0.0;
    state.counters["bursts_started"] = static_cast<double>(next);
}
BENCHMARK(BM_BattleFrameWithSlotFourteenFiringItsBurst)->Unit(benchmark::kMicrosecond);

// Two records of the two-form character changing form every 30 frames: each change reloads the
// form's tables and boxes and plays the change's animation, the others fight on.
void BM_BattleFrameWithTheTwoFormCharacterChangingForm(benchmark::State& state) {
    setUpFourRecords(true);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 700, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kCharacterSlot, n < 2 ? kSlot17 : 0);
        gCpu.A6 = r;
        initPlayerForRound();
        write16(r + F::kX, static_cast<u16>(kX[n]));
    }
    u32 frame = 0;
    u64 changes = 0, form19 = 0;
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        if (frame % 30 == 0)
            for (u32 n = 0; n < 2; ++n) {
                const BoardAddress r = playerRecord(n);
                write32(r + F::kRoutine, 0x000E0002);
                write8(r + F::kSpecialMoveNumber, kS17FormChange);
                ++changes;
            }
        fightPass();
        for (u32 n = 0; n < 2; ++n)
            form19 += read8(playerRecord(n) + F::kCharacterSlot) == kSlot19;
        ++frame;
    }
    countFaults(state);
    state.counters["changes"] = static_cast<double>(changes);
    state.counters["form19_share"] = frame != 0 ? static_cast<double>(form19) / (2.0 * frame) : 0.0;
}
BENCHMARK(BM_BattleFrameWithTheTwoFormCharacterChangingForm)->Unit(benchmark::kMicrosecond);

// The kinds of object the sixth benchmark throws in turn: a spawner, or the spawn contract with the
// type and subtype.
struct ThrownKind {
    u8 type, subtype;
    void (*spawner)();
};
constexpr ThrownKind kThrownKinds[] = {
    {6, 0, &spawnFloorWave},   {9, 0, &spawnProjectile9}, {9, 0, &spawnProjectile9Pair},
    {23, 0, &spawnShadowPair}, {5, 0, nullptr},           {14, 0, nullptr},
    {16, 0, nullptr},          {21, 0, nullptr},          {22, 0, nullptr},
    {24, 0, nullptr},          {25, 0, nullptr},          {27, 0, nullptr},
    {29, 0, nullptr},          {30, 0, nullptr},          {31, 0, nullptr},
    {32, 2, nullptr},          {32, 0, nullptr},          {33, 0, nullptr},
    {33, 6, nullptr},          {35, 0, nullptr},          {36, 0, nullptr},
};

void fillThrownSlots(u32& next) {
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        for (u32 k = 0; k < 6; ++k) {
            const u32 pool = read8(r + F::kPlayerSide) != 0 ? kProjectilePool1 : kProjectilePool0;
            if (read8(workRamGlobal(kObjectPools[pool].countByte)) == 0)
                break;
            const ThrownKind& kind = kThrownKinds[next++ % std::size(kThrownKinds)];
            write8(r + F::kStrength, static_cast<u8>(2 * (next % 3)));
            const u16 newest = read16(r + F::kProjectileLink);
            gCpu.A6 = r;
            if (kind.spawner != nullptr) {
                kind.spawner();
            } else if (spawnProjectileObject(kind.type, kind.subtype, 0, 10, 2)) {
                write32(gCpu.A4 + ProjectileTypeField::kOwnerStateCopy, read32(r + F::kRoutine) & 0xFFFFFF);
                // Type 31 rides on the thrower's newest object (or on itself: it never shows).
                write16(gCpu.A4 + ProjectileTypeField::kFollowedObject,
                        newest != 0 ? newest : wordFromAddress(gCpu.A4));
            }
        }
    }
}

// Four attached parts a record: a frame part (record 1: the two carried items; record 2: the
// meter), a placed part, an after-image pair sliding apart; any that ended are made again.
// Answers the busy slots.
u32 keepAttachedSlotsBusy() {
    struct Part {
        u8 type, subtype;
        u32 link;
    };
    using H = ObjectHeader;
    constexpr Part kParts[3][4] = {
        {{0, 0, H::kCompanion0}, {9, 0, H::kCompanion0B}, {32, 0, H::kCompanion1}, {32, 1, H::kCompanion1B}},
        {{19, 0, H::kCompanion0},
         {20, 0, H::kCompanion0B},
         {32, 0, H::kCompanion1},
         {32, 1, H::kCompanion1B}},
        {{21, 0, H::kCompanion0}, {9, 0, H::kCompanion0B}, {32, 0, H::kCompanion1}, {32, 1, H::kCompanion1B}},
    };
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress owner = playerRecord(n);
        for (const Part& part : kParts[n == 3 ? 0 : n]) {
            if (read16(owner + part.link) != 0)
                continue;
            takeAttachedObject();
            if (gCpu.flagResult == 0)
                break;
            const BoardAddress a = gCpu.A4;
            write8(a + AttachedPart::kActive, 1);
            write8(a + AttachedPart::kObjectType, part.type);
            write8(a + AttachedPart::kObjectSubtype, part.subtype);
            write16(a + AttachedPart::kOwner, wordFromAddress(owner));
            write16(a + AttachedPart::kPaletteMode, read16(owner + F::kPaletteMode));
            write8(a + AttachedPart::kPartShown, 0x30);
            write32(a + AttachedPart::kVelX, part.subtype == 0 ? 0x00050000u : 0xFFFB0000u);
            write32(a + AttachedPart::kAccelX, part.subtype == 0 ? 0xFFFFB000u : 0x00005000u);
            write16(owner + part.link, wordFromAddress(a));
        }
    }
    u32 busy = 0;
    for (u32 i = 0; i < kAttachedSlotCount; ++i)
        busy += read8(workRamGlobal(static_cast<s32>(kObjectPools[kAttachedPool].firstRecord +
                                                     i * kObjectPools[kAttachedPool].recordSize))) != 0;
    return busy;
}

// The throwers check 12 motions: the power level, the emitter offset and a lob's landing point
// live in the bytes of the last three step states (+0x1E0..+0x1F7), which they leave free.
void BM_BattleFrameWithThrownObjects(benchmark::State& state) {
    setUpFourRecords(false, &benchCommandInput<12>);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    constexpr s16 kX[4] = {560, 700, 600, 660};
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        write16(playerRecord(n) + F::kX, static_cast<u16>(kX[n]));
    u32 frame = 0, next = 0;
    u64 busy = 0, attachedBusy = 0;
    for (auto _ : state) {
        if (frame % 128 == 0)
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                write16(playerRecord(n) + F::kVitality, 144);
        fillThrownSlots(next);
        busy += flyingProjectiles();
        attachedBusy += keepAttachedSlotsBusy();
        write8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter), static_cast<u8>(frame));
        feedPatternInputs(kPattern, frame);
        gCpu.D1 = 0;
        resetDisplayLists();
        updatePlayers();
        recordTrails();
        runProjectilesSide0();
        runBodyPush();
        runEffectObjects();
        runAttachedObjects();
        resolveHits();
        ++frame;
    }
    countFaults(state);
    state.counters["busy"] = frame != 0 ? static_cast<double>(busy) / frame : 0.0;
    state.counters["attached_busy"] = frame != 0 ? static_cast<double>(attachedBusy) / frame : 0.0;
    state.counters["thrown"] = static_cast<double>(next);
}
BENCHMARK(BM_BattleFrameWithThrownObjects)->Unit(benchmark::kMicrosecond);

} // namespace

static u32 activeSceneObjects() {
    const ObjectPoolShape& pool = kObjectPools[kScenePool];
    u32 active = 0;
    for (u32 i = 0; i < pool.recordCount; ++i)
        active += read8(workRamGlobal(pool.firstRecord + static_cast<s32>(i * pool.recordSize)) +
                        ObjectHeader::kActive) != 0;
    return active;
}

// Stage 1 streams layer 1. Each frame the fighters walk the camera back and forth, and layer 1's
// parities are set so that its new position streams both a column and a row. The scene pool runs
// stage 19's list, the longest (17 objects): it fills all 16 records.
void BM_StageFrameStreamingAColumnAndARow(benchmark::State& state) {
    setUpFourRecords();
    // The layers' map bases, as the start-up sets them: the tile scripts write through them.
    write8(workRamGlobal(WorkRamGlobals::kResetVideoBases), 1);
    resetVideoBasesIfRequested();
    setupScenePool();
    write16(workRamGlobal(WorkRamGlobals::kStageNumber), 2 * 19);
    createStageSceneObjects();
    write16(workRamGlobal(WorkRamGlobals::kStageNumber), 2);
    write16(workRamGlobal(WorkRamGlobals::kFightState), 0);
    for (s32 block :
         {WorkRamGlobals::kFrameBlock4, WorkRamGlobals::kFrameBlock8, WorkRamGlobals::kFrameBlock12}) {
        write8(workRamGlobal(block), 1);
        write8(workRamGlobal(block + static_cast<s32>(ScrollLayerField::kLayerRoutine)), 0);
    }
    setupStageLayer1();
    setupStageLayer2();
    setupStageLayer3();
    const BoardAddress layer1 = workRamGlobal(WorkRamGlobals::kFrameBlock4);
    u32 frame = 0;
    u64 scenesBusy = 0;
    for (auto _ : state) {
        const u16 x = (frame / 64) % 2 == 0 ? 1200 : 200;
        write16(playerRecord(0) + F::kX, x);
        write16(playerRecord(1) + F::kX, static_cast<u16>(x + 40));
        write16(playerRecord(0) + F::kY, static_cast<u16>(frame % 200));
        write8(layer1 + ScrollLayerField::kColumnParity, read16(layer1 + ScrollLayerField::kLayerX) & 0x20);
        write8(layer1 + ScrollLayerField::kRowParity, read16(layer1 + ScrollLayerField::kLayerY) & 0x20);
        // Objects that end are replaced from the list, so that all 16 records stay busy.
        if (activeSceneObjects() < kObjectPools[kScenePool].recordCount) {
            write16(workRamGlobal(WorkRamGlobals::kStageNumber), 2 * 19);
            createStageSceneObjects();
            write16(workRamGlobal(WorkRamGlobals::kStageNumber), 2);
        }
        runSceneObjects();
        updateStage();
        scenesBusy += activeSceneObjects();
        ++frame;
    }
    state.counters["scene_objects"] = frame != 0 ? static_cast<double>(scenesBusy) / frame : 0.0;
    countFaults(state);
}
BENCHMARK(BM_StageFrameStreamingAColumnAndARow)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
