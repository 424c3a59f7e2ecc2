/*
 * Keeps four particles in one effect object and shows at most one of them each frame, in turn.
 * Spawning takes an object on some frames only and copies the source's place and facing into it.
 * The first routine gives each particle a random animation, and a start and step by subtype. The
 * running routine then moves the next particle and copies its place and frame into the object's
 * own fields for display. Those fields hold the spawn point until then, so all four particles must
 * be placed first. The object is released once one particle's animation ends.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace sparkle_clusters {
namespace {

using E = EffectField;

constexpr u8 kClusterType = 40;

// Four particles of 16 bytes at +0x40: frame, the frame's first long, x and y steps, x and y.
constexpr u32 kShownParticle = 0x3B; // byte, 0..3: the one shown last
constexpr u32 kParticles = 0x40;
constexpr u32 kParticleSize = 0x10;
struct Particle {
    static constexpr u32 kFrame = 0x00;     // long
    static constexpr u32 kFrameHead = 0x04; // long: duration, control byte, word
    static constexpr u32 kControl = 0x05;   // byte, in kFrameHead
    static constexpr u32 kStepX = 0x08;     // word, whole pixels
    static constexpr u32 kStepY = 0x0A;     // word
    static constexpr u32 kX = 0x0C;         // word
    static constexpr u32 kY = 0x0E;         // word
};

// Exact tables.
constexpr u8 kSparkleAnimPick[16] = {0x20, 0x20, 0x20, 0x20, 0x21, 0x21, 0x21, 0x21,
                                     0x21, 0x21, 0x21, 0x22, 0x22, 0x22, 0x22, 0x22};
constexpr s16 kSparkleSteps[8][2] = {{1, -2}, {2, -4}, {3, -2}, {1, -4}, {2, -2}, {3, -4}, {1, -6}, {2, -6}};
constexpr s16 kSparkleSideSteps[8] = {1, 2, 3, 4, 5, 6, 3, 4};

BoardAddress particle(u32 n) {
    return gCpu.A6 + kParticles + kParticleSize * n;
}
// Only X steps go through here; Y steps are the same for both facings.
s16 towardFacing(s16 step) {
    return self8(E::kFacing) != 0 ? static_cast<s16>(-step) : step;
}
void placeParticle(BoardAddress p, s16 stepX, s16 stepY, u16 x, u16 y) {
    write16(p + Particle::kStepX, static_cast<u16>(stepX));
    write16(p + Particle::kStepY, static_cast<u16>(stepY));
    write16(p + Particle::kX, x);
    write16(p + Particle::kY, y);
}

// sparklePatterns: where each subtype's particles start and how they move. gCpu.A0 = the particle.
void startRising() {
    const u8 r = randomByte();
    // Bits 2 to 4 pick the step and bits 0 to 3 the X offset, so the two are linked: r = 0x15
    // gives entry 5, a step of 3 and -4, and an offset of 5 pixels.
    const s16* step = kSparkleSteps[(r & 0x1C) / 4];
    placeParticle(gCpu.A0, towardFacing(step[0]), step[1], static_cast<u16>(self16(E::kX) + (r & 0x0F)),
                  static_cast<u16>(self16(E::kY) + 0x30));
}
void startFalling() {
    const u8 r = randomByte();
    // Only the Y half of the step table is used, so X keeps its start offset of 0 to 7 pixels.
    placeParticle(gCpu.A0, 0, kSparkleSteps[(r & 0x1C) / 4][1], static_cast<u16>(self16(E::kX) + (r & 7)),
                  self16(E::kY));
}
void startSideways() {
    const u8 r = randomByte();
    // r = 0x0B picks entry 5, 6 pixels a turn, and starts at Y + 0x4B.
    placeParticle(gCpu.A0, towardFacing(kSparkleSideSteps[(r & 0x0E) / 2]), 0, self16(E::kX),
                  static_cast<u16>(self16(E::kY) + 0x40 + (r & 0x0F)));
}
constexpr Routine kSparklePatternRows[] = {&startRising, &startFalling, &startSideways};
constexpr RoutineTable kSparklePatterns{kSparklePatternRows, "sparklePatterns"};

void startCluster() {
    const u8 subtype = self8(E::kObjectSubtype);
    // Patterns are numbered 0, 2 and 4 because the table steps by two. Another value goes to the
    // table only to be counted, and the object is released before it builds particles.
    if (subtype >= 2 * 3 || (subtype & 1) != 0) {
        kSparklePatterns.jump(subtype); // counted: no such pattern
        return releaseEffectObject();
    }
    setRoutine(2);
    setSelf16(E::kPaletteMode, 0x02FF);
    setSelf8(E::kDisplayPriority, 2);
    setSelf8(E::kShowDuringOverride, 1);
    setSelf16(E::kSpriteAttributeOr, 0xE000);
    setSelf16(E::kSpriteAttributeOr2, 0x6000);
    // Starting at 3 makes the first run frame wrap round to particle 0.
    setSelf8(kShownParticle, 3);
    for (u32 n = 0; n < 4; ++n) {
        const BoardAddress cluster = gCpu.A6;
        gCpu.A0 = effectsData(EffectsData::kEffectAnimationTable);
        // Of the 16 entries, 4 give 0x20, 7 give 0x21 and 5 give 0x22, which sets the odds.
        gCpu.D0 = kSparkleAnimPick[randomByte() & 15];
        startAnimationByIndexEntry();
        gCpu.A6 = cluster;
        const BoardAddress p = particle(n);
        // The animation start leaves its result in the object's own frame fields, which the next
        // pass overwrites, so each particle saves its copy here.
        write32(p + Particle::kFrame, self32(E::kFramePointer));
        write32(p + Particle::kFrameHead, self32(E::kFrameTimer));
        // Pattern routines take no arguments and find their particle in A0. This must come after
        // the animation start, which needs A0 for the table.
        gCpu.A0 = p;
        kSparklePatterns.jump(subtype);
    }
}

// One particle a frame in turn: it takes one animation frame and one step, and is shown.
void runCluster() {
    const u32 k = (self8(kShownParticle) + 1u) & 3;
    setSelf8(kShownParticle, static_cast<u8>(k));
    const BoardAddress p = particle(k);
    BoardAddress frame = read32(p + Particle::kFrame);
    const u8 control = read8(frame + AnimationFrame::kControl);
    // The jump bit is tested first, so a frame with both bits set loops on instead of ending. The
    // jump target is the long right after the frame.
    if ((control & AnimationFrame::kJump) != 0) {
        frame = read32(frame + AnimationFrame::kSize);
    } else if ((control & AnimationFrame::kEnd) != 0) {
        // 0xFF makes the control byte negative, which the test below takes as the end of the whole
        // cluster, not just of this particle.
        write8(p + Particle::kControl, 0xFF);
    } else {
        frame += AnimationFrame::kSize;
    }
    if ((control & AnimationFrame::kEnd) == 0 || (control & AnimationFrame::kJump) != 0) {
        write32(p + Particle::kFrame, frame);
        write32(p + Particle::kFrameHead, read32(frame));
    }
    // A newly loaded frame whose control byte has its top bit set also ends the cluster here,
    // before anything is moved or shown.
    if (static_cast<s8>(read8(p + Particle::kControl)) < 0)
        return setRoutine(4);
    // A particle has its turn every fourth frame, so a step of 2 averages half a pixel a frame.
    write16(p + Particle::kX, static_cast<u16>(read16(p + Particle::kX) + read16(p + Particle::kStepX)));
    write16(p + Particle::kY, static_cast<u16>(read16(p + Particle::kY) + read16(p + Particle::kStepY)));
    setSelf16(E::kX, read16(p + Particle::kX));
    setSelf16(E::kY, read16(p + Particle::kY));
    setSelf32(E::kFramePointer, frame);
    displayEffect();
}
constexpr Routine kClusterRows[] = {&startCluster, &runCluster, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kClusterTable{kClusterRows, "effect type 40"};

// A cluster of `subtype` at A6 on the frames whose counter has none of `mask`'s bits.
void spawnCluster(u8 subtype, u8 mask) {
    // Mask 3 passes one counter value in 4, mask 7 one in 8.
    if ((byteAt(WorkRamGlobals::kBattleFrameCounter) & mask) != 0)
        return;
    const BoardAddress source = gCpu.A6;
    takeEffectObject();
    // A6 is put back before the result is tested, so the caller keeps its object even when none
    // was taken.
    gCpu.A6 = source;
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress e = gCpu.A4;
    write8(e + E::kActive, read8(e + E::kActive) + 1);
    write8(e + E::kObjectType, kClusterType);
    write8(e + E::kObjectSubtype, subtype);
    write8(e + E::kCoordinateFrame, read8(source + E::kCoordinateFrame));
    write8(e + E::kFacing, read8(source + E::kFacing));
    write16(e + E::kX, read16(source + E::kX));
    write16(e + E::kY, read16(source + E::kY));
    write16(e + E::kOwner, wordFromAddress(source));
}

// What the public names do.

void runEffectType40Here() {
    kClusterTable.jump(self8(E::kRoutine));
}

void spawnEffect40Here() {
    spawnCluster(0, 3);
}
void spawnEffect40Sub2Here() {
    spawnCluster(2, 7);
}
void spawnEffect40Sub4Here() {
    spawnCluster(4, 3);
}

} // namespace
} // namespace sparkle_clusters

void runEffectType40() {
    sparkle_clusters::runEffectType40Here();
}
void spawnEffect40() {
    sparkle_clusters::spawnEffect40Here();
}
void spawnEffect40Sub2() {
    sparkle_clusters::spawnEffect40Sub2Here();
}
void spawnEffect40Sub4() {
    sparkle_clusters::spawnEffect40Sub4Here();
}

} // namespace board
