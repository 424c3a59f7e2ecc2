#pragma once

#include "port/audio/effect.h"

namespace port::audio {

// An I3DL2 reverb setting: levels in millibels, times in seconds, percentages 0-100.
struct ReverbI3dl2Parameters {
    f32 wetDryMix;
    s32 room;
    s32 roomHF;
    f32 roomRolloffFactor;
    f32 decayTime;
    f32 decayHFRatio;
    s32 reflections;
    f32 reflectionsDelay;
    s32 reverb;
    f32 reverbDelay;
    f32 diffusion;
    f32 density;
    f32 hfReference;
};
static_assert(sizeof(ReverbI3dl2Parameters) == 52);

// The I3DL2 default: room, reflections and reverb at -10000 mB, all wet, so no sound comes out.
inline constexpr ReverbI3dl2Parameters kI3dl2DefaultReverb{
    100.0f, -10000, 0, 0.0f, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100.0f, 100.0f, 5000.0f};

// Stand-in for a real reverb: it keeps its parameters and outputs silence, which is exact for the
// I3DL2 default and nothing else.
class ReverbStandIn final : public ParameterEffect {
public:
    ReverbStandIn();
    // Any thread: the parameters last set.
    ReverbI3dl2Parameters parameters() const;
    bool setReverbParameters(const ReverbI3dl2Parameters& parameters);

    void process(f32* samples, BufferFlags input, u32 frames, u32 channels, BufferFlags& output) override;
};

} // namespace port::audio
