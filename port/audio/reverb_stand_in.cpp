/*
 * Keeps a set of reverb parameters that can be read back, and replaces the buffer it is handed
 * with silence, so no input sound reaches the output.
 */
#include "port/audio/reverb_stand_in.h"

#include <algorithm>

namespace port::audio {

ReverbStandIn::ReverbStandIn() : ParameterEffect(sizeof(ReverbI3dl2Parameters), &kI3dl2DefaultReverb) {}

ReverbI3dl2Parameters ReverbStandIn::parameters() const {
    ReverbI3dl2Parameters p{};
    getParameters(&p, sizeof p);
    return p;
}

bool ReverbStandIn::setReverbParameters(const ReverbI3dl2Parameters& parameters) {
    return setParameters(&parameters, sizeof parameters);
}

void ReverbStandIn::process(f32* samples, BufferFlags, u32 frames, u32 channels, BufferFlags& output) {
    // Counts samples, not frames: 480 stereo frames clear 960 values.
    std::fill(samples, samples + size_t{frames} * channels, 0.0f);
    output = BufferFlags::Silent;
}

} // namespace port::audio
