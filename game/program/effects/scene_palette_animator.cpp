// Type 72, the scene's palette animator: never shown; each new frame of its palette animation
// copies a list of palettes from the game data into the palette buffer in use, while its phase
// window is open and no palette fade of the flow runs.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_cast_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_palette_animator {
namespace {

using D = SceneCastData;

constexpr u32 kBias = Cast::kParameter7E;            // subtype 0: destination bias in palettes
constexpr u32 kSkipWithOption = Cast::kActorSlot;    // subtype 1: not 0: skipped while A5+0xBB is set
constexpr u32 kOwnFrameLong = Cast::kSwingLimitY;    // subtypes 1, 2: the frame's first long
constexpr u32 kOwnFramePointer = Cast::kSwingLimitX; // subtypes 1, 2: the current frame
constexpr u32 kScheduleDone = 0x31;                  // subtype 2: 0xFF once its schedule has ended
constexpr u32 kScheduleDelay = Cast::kStepTimer;     // subtype 2: byte: frames to the next effect
constexpr u32 kScheduleRow = Cast::kCountdown;       // subtype 2: byte offset of the next row
constexpr u8 kScheduledEffectType = 6;
constexpr u32 kMaxCopyEntries = 64;         // a list without its last-entry bit stops here
constexpr u32 kStageSourceSelectors = 0x10; // the first four sources hold a block per stage

// The two sets of animation fields: subtype 0's are the sprite's, 1 and 2 keep their own.
struct Track {
    u32 frame;     // the current frame's long
    u32 frameLong; // where the frame's first long lands: timer byte, then the end byte
};
constexpr Track kSpriteTrack{Cast::kFramePointer, Cast::kFrameTimer};
constexpr Track kOwnTrack{kOwnFramePointer, kOwnFrameLong};

bool writesBlocked(BoardAddress buffer) {
    // The flow's white, black, flash and switched blocks are never the animator's to change.
    constexpr u32 kFlowBlocks[] = {0x42000, 0x44000, 0x48000, 0x4A000};
    for (const u32 offset : kFlowBlocks)
        if ((buffer >> 8) == (boardAddress(offset) >> 8))
            return true;
    return false;
}

void applyCopyList(BoardAddress frame, u32 bias) {
    const BoardAddress buffer = castPaletteBuffer();
    if (writesBlocked(buffer))
        return;
    BoardAddress entry = read32(frame + AnimationFrame::kData);
    for (u32 n = 0; n < kMaxCopyEntries; ++n, entry += 6) {
        const u16 destination = read16(entry), selector = read16(entry + 2), offset = read16(entry + 4);
        if (selector / 4 < kScenePaletteSourceCount) {
            BoardAddress source = read32(sceneCastData(D::kScenePaletteSources) + (selector & ~3u));
            if (selector < kStageSourceSelectors)
                source += read16(source + (wordAt(WorkRamGlobals::kStageNumber) & 0xFFFE));
            source += offset & 0xFFE0;
            const BoardAddress to = buffer + destination + (destination < 0x400 ? bias : 0);
            const u16 brightness = read16(to) & 0xF000;
            for (u32 c = 0; c < 16; ++c)
                write16(to + 2 * c, read16(source + 2 * c) | brightness);
        }
        if ((offset & 1) != 0)
            return;
    }
}

void enterFrame(const Track& track, BoardAddress frame, u32 bias) {
    setSelf32(track.frame, frame);
    setSelf32(track.frameLong, read32(frame));
    applyCopyList(frame, bias);
}

// Timer down; at 0 the frame's control byte: the next frame, a jump, or the end (which holds).
void stepTrack(const Track& track, u32 bias) {
    const u8 timer = static_cast<u8>(self8(track.frameLong) - 1);
    setSelf8(track.frameLong, timer);
    if (timer != 0)
        return;
    const BoardAddress frame = self32(track.frame);
    const u8 control = read8(frame + AnimationFrame::kControl);
    if ((control & AnimationFrame::kJump) != 0) {
        enterFrame(track, read32(frame + AnimationFrame::kSize), bias);
    } else if ((control & AnimationFrame::kEnd) != 0) {
        setSelf8(track.frameLong + 1, 0xFF);
    } else {
        enterFrame(track, frame + AnimationFrame::kSize, bias);
    }
}

BoardAddress firstFrame(u32 table) {
    const BoardAddress animations = sceneCastData(table);
    return animations + read16(animations + 2 * self8(Cast::kFirstParameter));
}

void startSpriteTrack() {
    enterFrame(kSpriteTrack, firstFrame(D::kScenePaletteAnimationsA), 32u * self8(kBias));
}
void startOwnTrack() {
    enterFrame(kOwnTrack, firstFrame(D::kScenePaletteAnimationsB), 0);
}
void startOptional() {
    if (self8(kSkipWithOption) != 0 && byteAt(WorkRamGlobals::kSystemOption) != 0) {
        setRoutine(4);
        return;
    }
    startOwnTrack();
}
void startScheduled() {
    setSelf16(kScheduleDelay, 0);
    setSelf8(kScheduleDone, 0);
    startOwnTrack();
}

void runSpriteTrack() {
    stepTrack(kSpriteTrack, 32u * self8(kBias));
}
void runOwnTrack() {
    stepTrack(kOwnTrack, 0);
}
// Knock-out effects on a schedule of (delay, subtype) rows, then subtype 1's animation.
void runScheduled() {
    if (self8(kScheduleDone) == 0) {
        setSelf8(kScheduleDelay, self8(kScheduleDelay) - 1u);
        if (static_cast<s8>(self8(kScheduleDelay)) < 0) {
            const BoardAddress row = sceneCastData(D::kScenePaletteEffectSchedule) + self8(kScheduleRow);
            setSelf8(kScheduleDelay, read8(row));
            const u8 subtype = read8(row + 1);
            if (static_cast<s8>(subtype) < 0) {
                setSelf8(kScheduleDone, 0xFF);
            } else {
                setSelf8(kScheduleRow, self8(kScheduleRow) + 2u);
                const BoardAddress animator = gCpu.A6;
                takeEffectObject();
                gCpu.A6 = animator;
                if (gCpu.flagResult != 0) {
                    write32(gCpu.A4, 0x00000001u | kScheduledEffectType << 16);
                    write8(gCpu.A4 + Cast::kObjectSubtype, subtype);
                }
            }
        }
    }
    runOwnTrack();
}

constexpr Routine kStartRows[] = {&startSpriteTrack, &startOptional, &startScheduled};
constexpr RoutineTable kStartTable{kStartRows, "effect type 72 starts"};
constexpr Routine kRunRows[] = {&runSpriteTrack, &runOwnTrack, &runScheduled};
constexpr RoutineTable kRunTable{kRunRows, "effect type 72 subtypes"};

void start() {
    if (!castStartReached())
        return;
    kStartTable.jump(2 * self8(Cast::kObjectSubtype));
}
void run() {
    if (castEndReached() || byteAt(WorkRamGlobals::kFadeRequested) != 0)
        return;
    kRunTable.jump(2 * self8(Cast::kObjectSubtype));
}

constexpr Routine kStateRows[] = {&start, &run, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kStateTable{kStateRows, "effect type 72 states"};

} // namespace
} // namespace scene_palette_animator

void runEffectType72() {
    scene_palette_animator::kStateTable.jump(self8(EffectField::kRoutine));
}

} // namespace board
