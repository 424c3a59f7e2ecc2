#pragma once

// The clocks that give a track its time, and the sub-frame sampling of generator-level tracks. The
// particle manager fills a TrackClocks from itself, its owner effect and the effect system; the
// joint slot fills it with its own counter as the manager's.

#include "engine/effect/particle/key_track.h"

struct TrackClocks {
    u32 particleAge = 0;       // the particle's age in frames (source 0 of a particle's track)
    u32 managerFrames = 0;     // the manager's frame counter (source 1; 0 as well at generator level)
    u32 ownerTimer = 0;        // the owner effect's mTimer (source 2)
    u32 linkedTimer = 0;       // the linked effect's mTimer, or the owner's own without one (source 3)
    u32 globalFrames = 0;      // the effect system's frame counter (source 4)
    u16 wholeSteps = 0;        // the owner's whole steps of this frame
    f32 interpolation = 0.0f;  // the owner's mTimeInterpolationRate: the carried fraction, 0..1
    bool timerControl = false; // the owner's TimerControlMode
};

// The time of a particle's track: its source's clock, the age for sources 0 and 5-7.
u32 selectTrackTime(const TrackClocks& clocks, const KeyTrack& track);
// The same, one frame back for the sources other than the age (never below 0).
u32 selectTrackTimeC(const TrackClocks& clocks, const KeyTrack& track);
// The time of a generator-level track: sources 0, 1 and 5-7 read the manager's frame counter.
u32 selectGeneratorTrackTime(const TrackClocks& clocks, const KeyTrack& track);
// The same clock, one frame back unless the source is 1 (never below 0).
u32 selectGeneratorTrackTimeC(const TrackClocks& clocks, const KeyTrack& track);

// Generator-level tracks between two steps: the values at d + s and d + s + 1 (d the C time, s the
// whole steps) blended by the carried fraction; with source 2 under TimerControlMode, the value at d.
f32 sampleFloatTrack(const TrackClocks& clocks, const KeyTrack& track, f32 r);
u32 sampleColorTrack(const TrackClocks& clocks, const KeyTrack& track, u32 r);
Vector4 sampleVec3Track(const TrackClocks& clocks, const KeyTrack& track, f32 r0, f32 r1, f32 r2);
