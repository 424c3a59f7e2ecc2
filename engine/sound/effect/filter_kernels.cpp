#include "engine/sound/effect/filter_kernels.h"

#include "engine/sound/effect/biquad_design.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace nSoundEffects {

namespace {

// Each recurrence waits on its last output, so the speed comes from running channels side by side
// in the lanes of one vector and from keeping the chain from one output to the next short.
using FilterLanes = f32 __attribute__((vector_size(16)));
using FilterMask = s32 __attribute__((vector_size(16)));

constexpr u32 kFilterLanes = 4;
// Frames a cascade of two or more stages runs through the plain form before the vector loop.
constexpr u32 kCascadeHeadFrames = 2;

FilterLanes splatLanes(f32 v) {
    return FilterLanes{v, v, v, v};
}

// All ones in the lanes the denormal guard keeps (not -1e-6 < y < 1e-6). With the sign cleared
// the bits of a float order as integers do and NaN lies above the bound, so one integer compare
// gives the guard's answer a few cycles sooner than two float compares.
FilterMask keptLanes(FilterLanes y) {
    constexpr s32 kMagnitude = 0x7FFFFFFF;
    constexpr s32 kBelow = std::bit_cast<s32>(0.000001f) - 1;
    const FilterMask magnitude =
        reinterpret_cast<FilterMask>(y) & FilterMask{kMagnitude, kMagnitude, kMagnitude, kMagnitude};
    return magnitude > FilterMask{kBelow, kBelow, kBelow, kBelow};
}

FilterLanes keepLanes(FilterLanes y, FilterMask kept) {
    return reinterpret_cast<FilterLanes>(reinterpret_cast<FilterMask>(y) & kept);
}

// Built from scalars, so that a partial load goes straight into a register (through memory a
// short store followed by a full load stalls on every frame).
template <u32 Lanes> FilterLanes loadLanes(const f32* p) {
    if constexpr (Lanes == 1) {
        return FilterLanes{p[0], 0.0f, 0.0f, 0.0f};
    } else if constexpr (Lanes == 2) {
        using Pair = u64 __attribute__((vector_size(16)));
        u64 pair;
        std::memcpy(&pair, p, sizeof pair);
        return reinterpret_cast<FilterLanes>(Pair{pair, 0});
    } else if constexpr (Lanes == 3) {
        return FilterLanes{p[0], p[1], p[2], 0.0f};
    } else {
        FilterLanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

template <u32 Lanes> void storeLanes(f32* p, FilterLanes v) {
    std::memcpy(p, &v, Lanes * sizeof(f32));
}

bool guarded(f32 y) {
    return y < 0.000001f && y > -0.000001f;
}

// `Lanes` channels from `samples` on through `Stages` biquads. Entered once every stage past the
// first has seen two inputs, so its x1, x2 are the stage before's y1, y2 and only the first stage
// keeps inputs of its own. With kCarry a1 y1 is carried as a1 t masked by t's guard (a1 times a
// zeroed output is a zero), which takes the guard off the chain from one output to the next.
template <u32 Lanes, u32 Stages, bool FlushInput>
void cascadeLanes(const BiquadCascade& cascade, f32* samples, u32 frames, u32 stride, f32* history) {
    // Past two stages the carried products no longer fit in sixteen vector registers beside the
    // rest of the state, and spilled they put a store and a load on the chain: slower than the
    // guard.
    constexpr bool kCarry = Stages <= 2;
    FilterLanes b0[Stages], b1[Stages], b2[Stages], a1[Stages], a2[Stages];
    FilterLanes x1 = {}, x2 = {}, y1[Stages], y2[Stages], a1y1[Stages];
    for (u32 k = 0; k < Stages; ++k) {
        const Biquad& c = cascade.stage[k];
        b0[k] = splatLanes(c.mB0);
        b1[k] = splatLanes(c.mB1);
        b2[k] = splatLanes(c.mB2);
        a1[k] = splatLanes(c.mA1);
        a2[k] = splatLanes(c.mA2);
        y1[k] = FilterLanes{};
        y2[k] = FilterLanes{};
    }
    const auto at = [&](u32 lane, u32 k) { return history + (lane * cascade.slots + cascade.slot[k]) * 4; };
    for (u32 lane = 0; lane < Lanes; ++lane) {
        x1[lane] = at(lane, 0)[0];
        x2[lane] = at(lane, 0)[1];
        for (u32 k = 0; k < Stages; ++k) {
            y1[k][lane] = at(lane, k)[2];
            y2[k][lane] = at(lane, k)[3];
        }
    }
    for (u32 k = 0; k < Stages; ++k)
        a1y1[k] = a1[k] * y1[k];

    for (u32 f = 0; f < frames; ++f, samples += stride) {
        FilterLanes x = loadLanes<Lanes>(samples);
        if constexpr (FlushInput)
            x = keepLanes(x, keptLanes(x));
        FilterLanes in = x, in1 = x1, in2 = x2;
#pragma GCC unroll 4
        for (u32 k = 0; k < Stages; ++k) {
            // The plain form's order of sums, so the results are the same to the bit.
            const FilterLanes a1y = kCarry ? a1y1[k] : a1[k] * y1[k];
            const FilterLanes t = b0[k] * in + b1[k] * in1 + b2[k] * in2 + a1y + a2[k] * y2[k];
            const FilterMask kept = keptLanes(t);
            const FilterLanes y = keepLanes(t, kept);
            if constexpr (kCarry)
                a1y1[k] = keepLanes(a1[k] * t, kept);
            in1 = y1[k];
            in2 = y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            in = y;
        }
        storeLanes<Lanes>(samples, in);
        x2 = x1;
        x1 = x;
    }

    for (u32 lane = 0; lane < Lanes; ++lane) {
        for (u32 k = 0; k < Stages; ++k) {
            f32* h = at(lane, k);
            h[0] = k == 0 ? x1[lane] : y1[k - 1][lane];
            h[1] = k == 0 ? x2[lane] : y2[k - 1][lane];
            h[2] = y1[k][lane];
            h[3] = y2[k][lane];
        }
    }
}

template <u32 Lanes, u32 Stages>
void cascadeLanesOf(const BiquadCascade& cascade, f32* samples, u32 frames, u32 stride, f32* history) {
    if (cascade.flushInput)
        cascadeLanes<Lanes, Stages, true>(cascade, samples, frames, stride, history);
    else
        cascadeLanes<Lanes, Stages, false>(cascade, samples, frames, stride, history);
}

template <u32 Lanes>
void cascadeGroup(const BiquadCascade& cascade, f32* samples, u32 frames, u32 stride, f32* history) {
    switch (cascade.stages) {
    case 1:
        return cascadeLanesOf<Lanes, 1>(cascade, samples, frames, stride, history);
    case 2:
        return cascadeLanesOf<Lanes, 2>(cascade, samples, frames, stride, history);
    case 3:
        return cascadeLanesOf<Lanes, 3>(cascade, samples, frames, stride, history);
    default:
        return cascadeLanesOf<Lanes, 4>(cascade, samples, frames, stride, history);
    }
}

template <u32 Lanes> void onePoleLanes(f32 b0, f32* samples, u32 frames, u32 stride, f32* history) {
    const FilterLanes b = splatLanes(b0);
    FilterLanes y1 = {};
    for (u32 lane = 0; lane < Lanes; ++lane)
        y1[lane] = history[lane * 4];
    for (u32 f = 0; f < frames; ++f, samples += stride) {
        const FilterLanes x = loadLanes<Lanes>(samples);
        const FilterLanes t = x + b * (y1 - x);
        y1 = keepLanes(t, keptLanes(t));
        storeLanes<Lanes>(samples, y1);
    }
    for (u32 lane = 0; lane < Lanes; ++lane)
        history[lane * 4] = y1[lane];
}

// Calls run(lanes, first) for each group of up to four channels from channel `first` on, with
// the group's channel count as a constant of the type std::integral_constant.
template <typename Run> void forLaneGroups(u32 channels, Run&& run) {
    for (u32 first = 0; first < channels; first += kFilterLanes) {
        switch (std::min(channels - first, kFilterLanes)) {
        case 1:
            run(std::integral_constant<u32, 1>{}, first);
            break;
        case 2:
            run(std::integral_constant<u32, 2>{}, first);
            break;
        case 3:
            run(std::integral_constant<u32, 3>{}, first);
            break;
        default:
            run(std::integral_constant<u32, 4>{}, first);
            break;
        }
    }
}

} // namespace

void runBiquadCascadePlain(const BiquadCascade& cascade, f32* samples, u32 frames, u32 stride, u32 channels,
                           f32* history) {
    const u32 stages = std::min(cascade.stages, kMaxCascadeStages);
    for (u32 frame = 0; frame < frames; ++frame) {
        f32* sample = samples + static_cast<size_t>(frame) * stride;
        for (u32 c = 0; c < channels; ++c) {
            f32 x = sample[c];
            if (cascade.flushInput && guarded(x))
                x = 0.0f;
            for (u32 k = 0; k < stages; ++k)
                x = runBiquad(cascade.stage[k], history + (c * cascade.slots + cascade.slot[k]) * 4, x);
            sample[c] = x;
        }
    }
}

void runBiquadCascade(const BiquadCascade& cascade, f32* samples, u32 frames, u32 stride, u32 channels,
                      f32* history) {
    // The first frames through the plain form line up each stage's inputs with the outputs of
    // the stage before, whatever the history held; one stage has none before it.
    const u32 head = cascade.stages > 1 ? std::min(frames, kCascadeHeadFrames) : 0;
    if (cascade.stages == 0 || cascade.stages > kMaxCascadeStages || frames <= head)
        return runBiquadCascadePlain(cascade, samples, frames, stride, channels, history);
    runBiquadCascadePlain(cascade, samples, head, stride, channels, history);
    samples += static_cast<size_t>(head) * stride;
    frames -= head;
    forLaneGroups(channels, [&](auto lanes, u32 first) {
        cascadeGroup<lanes()>(cascade, samples + first, frames, stride,
                              history + static_cast<size_t>(first) * cascade.slots * 4);
    });
}

void runOnePolePlain(f32 b0, f32* samples, u32 frames, u32 channels, f32* history) {
    for (u32 frame = 0; frame < frames; ++frame) {
        f32* sample = samples + static_cast<size_t>(frame) * channels;
        for (u32 c = 0; c < channels; ++c) {
            f32 y = sample[c] + b0 * (history[c * 4] - sample[c]);
            if (guarded(y))
                y = 0.0f;
            history[c * 4] = y;
            sample[c] = y;
        }
    }
}

void runOnePole(f32 b0, f32* samples, u32 frames, u32 channels, f32* history) {
    forLaneGroups(channels, [&](auto lanes, u32 first) {
        onePoleLanes<lanes()>(b0, samples + first, frames, channels,
                              history + static_cast<size_t>(first) * 4);
    });
}

} // namespace nSoundEffects
