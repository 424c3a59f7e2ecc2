/*
 * Picks the clock a key track runs on and samples generator-level tracks between two steps. The
 * track's source code selects one field of the caller's TrackClocks, and the C selectors step that
 * time back one frame except for one source each. The samplers start from the generator C time,
 * evaluate the track at two neighbouring steps and blend the results. Nothing is kept between
 * calls, so the clocks must be filled before sampling.
 */
#include "engine/effect/particle/track_time.h"

#include <algorithm>

namespace {

// Codes 5-7 read as 0.
TrackTimeSource sourceOf(const KeyTrack& track) {
    // The range is checked before the cast, so clockOf() is handed named sources only.
    const u32 code = track.timeSource();
    return code <= static_cast<u32>(TrackTimeSource::GlobalFrames) ? static_cast<TrackTimeSource>(code)
                                                                   : TrackTimeSource::ParticleAge;
}

// `generatorLevel` matters for source 0 alone, as a generator has no particle whose age could be
// read.
u32 clockOf(const TrackClocks& clocks, TrackTimeSource source, bool generatorLevel) {
    switch (source) {
    case TrackTimeSource::ParticleAge:
        return generatorLevel ? clocks.managerFrames : clocks.particleAge;
    case TrackTimeSource::ManagerFrames:
        return clocks.managerFrames;
    case TrackTimeSource::OwnerTimer:
        return clocks.ownerTimer;
    case TrackTimeSource::LinkedTimer:
        return clocks.linkedTimer;
    case TrackTimeSource::GlobalFrames:
        return clocks.globalFrames;
    }
    return clocks.particleAge;
}

// Zero stays zero because the unsigned t - 1 would wrap to the largest u32.
u32 oneBack(u32 t, bool back) {
    return back && t != 0 ? t - 1 : t;
}

// Blends two colours per byte by the carried fraction in 1/256.
u32 blendColor(u32 a, u32 b, f32 w) {
    // The scale is 256, not 255, so that a weight of 1 lands exactly on b; 0.25 becomes 64.
    const s32 w256 = static_cast<s32>(std::clamp(w, 0.0f, 1.0f) * 256.0f);
    u32 out = 0;
    for (u32 c = 0; c < 4; ++c) {
        const s32 ca = static_cast<s32>((a >> (8 * c)) & 0xFFu);
        const s32 cb = static_cast<s32>((b >> (8 * c)) & 0xFFu);
        // The shift rounds down, not toward zero: at weight 128, 10 to 5 gives 10 + (-640 >> 8) =
        // 7.
        out |= static_cast<u32>((ca + (((cb - ca) * w256) >> 8)) & 0xFF) << (8 * c);
    }
    return out;
}

} // namespace

u32 selectTrackTime(const TrackClocks& clocks, const KeyTrack& track) {
    return clockOf(clocks, sourceOf(track), false);
}

u32 selectTrackTimeC(const TrackClocks& clocks, const KeyTrack& track) {
    const TrackTimeSource source = sourceOf(track);
    return oneBack(clockOf(clocks, source, false), source != TrackTimeSource::ParticleAge);
}

u32 selectGeneratorTrackTime(const TrackClocks& clocks, const KeyTrack& track) {
    return clockOf(clocks, sourceOf(track), true);
}

u32 selectGeneratorTrackTimeC(const TrackClocks& clocks, const KeyTrack& track) {
    const TrackTimeSource source = sourceOf(track);
    // Source 0 reads the same counter as source 1 here but is set back: at managerFrames 11 it
    // gives 10, source 1 gives 11.
    return oneBack(clockOf(clocks, source, true), source != TrackTimeSource::ManagerFrames);
}

f32 sampleFloatTrack(const TrackClocks& clocks, const KeyTrack& track, f32 r) {
    const u32 d = selectGeneratorTrackTimeC(clocks, track);
    if (clocks.timerControl && sourceOf(track) == TrackTimeSource::OwnerTimer)
        return evalKeyTrackFloat(track, d, r);
    // Both evaluations get the same r, so b - a comes from the time alone.
    const f32 a = evalKeyTrackFloat(track, d + clocks.wholeSteps, r);
    const f32 b = evalKeyTrackFloat(track, d + clocks.wholeSteps + 1, r);
    return a + (b - a) * clocks.interpolation;
}

u32 sampleColorTrack(const TrackClocks& clocks, const KeyTrack& track, u32 r) {
    const u32 d = selectGeneratorTrackTimeC(clocks, track);
    if (clocks.timerControl && sourceOf(track) == TrackTimeSource::OwnerTimer)
        return evalKeyTrackColor(track, d, r);
    // Colours are packed words: blending them whole would carry from one channel into the next.
    const u32 a = evalKeyTrackColor(track, d + clocks.wholeSteps, r);
    const u32 b = evalKeyTrackColor(track, d + clocks.wholeSteps + 1, r);
    return blendColor(a, b, clocks.interpolation);
}

Vector4 sampleVec3Track(const TrackClocks& clocks, const KeyTrack& track, f32 r0, f32 r1, f32 r2) {
    const u32 d = selectGeneratorTrackTimeC(clocks, track);
    if (clocks.timerControl && sourceOf(track) == TrackTimeSource::OwnerTimer)
        return evalKeyTrackVec3(track, d, r0, r1, r2);
    const Vector4 a = evalKeyTrackVec3(track, d + clocks.wholeSteps, r0, r1, r2);
    const Vector4 b = evalKeyTrackVec3(track, d + clocks.wholeSteps + 1, r0, r1, r2);
    const f32 w = clocks.interpolation;
    return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w, 0.0f};
}
