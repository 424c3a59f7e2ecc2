// One frame of particle tracks: 10,000 particles each evaluate a float track (size, Hermite), a
// colour track (random blend, linear), a vector track (velocity, Cubic4, looping) and an angle
// track (rotation, linear), at their own ages with the randoms drawn at their birth. The goal is
// under 0.5 ms a frame, with nothing allocated: the evaluators work on locals only.
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr u32 kParticles = 10000;

class TrackData {
public:
    explicit TrackData(u32 flags) { word(flags); }
    TrackData& key(u32 t) {
        ++mCount;
        return word(t);
    }
    TrackData& word(u32 v) {
        const u8* p = reinterpret_cast<const u8*>(&v);
        mBytes.insert(mBytes.end(), p, p + 4);
        return *this;
    }
    TrackData& real(f32 v) {
        u32 w;
        std::memcpy(&w, &v, 4);
        return word(w);
    }
    KeyTrack track() {
        u32 header;
        std::memcpy(&header, mBytes.data(), 4);
        header |= mCount;
        std::memcpy(mBytes.data(), &header, 4);
        return KeyTrack(EffectDataView(mBytes.data(), static_cast<u32>(mBytes.size())));
    }

private:
    std::vector<u8> mBytes;
    u32 mCount = 0;
};

u32 mode(u32 m, bool loop = false) {
    return (m << kKeyTrackInterpolationShift) | (loop ? kKeyTrackLoop : 0u);
}

struct Particle {
    u32 age;
    f32 r[3];
    u32 ri[3];
    u32 colorR;
    // The frame's values, kept with the particle as the manager keeps them.
    f32 size;
    u32 colour;
    Vector4 velocity;
    Vector4 angles;
};

// The four tracks and the particles, built once.
struct Scene {
    TrackData size{mode(1)};
    TrackData colour{mode(0)};
    TrackData velocity{mode(2, true)};
    TrackData angle{mode(0)};
    KeyTrack tracks[4];
    std::vector<Particle> particles;

    Scene() {
        size.key(0).real(0.5f).real(0.5f).key(10).real(2.0f).real(1.0f).key(40).real(1.5f).real(0.0f);
        size.key(90).real(0.2f).real(0.1f).key(120).real(0.0f).real(0.0f);
        colour.key(0).word(0x00FFFFFFu).word(0x0080C0FFu).key(20).word(0xFFFFFFFFu).word(0xFF4080FFu);
        colour.key(80).word(0xC0FF8040u).word(0xC0FFFF00u).key(120).word(0x00000000u).word(0x00404040u);
        for (u32 k = 0; k < 6; ++k)
            velocity.key(k * 20)
                .real(f32(k))
                .real(1.0f)
                .real(-f32(k))
                .real(0.5f)
                .real(0.1f * f32(k))
                .real(2.0f);
        angle.key(0).word(0).word(512).word(1024).word(0).word(static_cast<u32>(-300)).word(600);
        angle.key(60).word(2048).word(512).word(0).word(0).word(300).word(600);
        angle.key(120).word(4096).word(0).word(1024).word(256).word(0).word(0);
        tracks[0] = size.track();
        tracks[1] = colour.track();
        tracks[2] = velocity.track();
        tracks[3] = angle.track();

        particles.resize(kParticles);
        u32 counter = 17;
        for (u32 i = 0; i < kParticles; ++i) {
            Particle& p = particles[i];
            p.age = i % 131;
            for (u32 c = 0; c < 3; ++c) {
                p.r[c] = EffectRandomTable::nextFloat(counter);
                p.ri[c] = EffectRandomTable::nextInteger(counter);
            }
            p.colorR = colorTrackRandom(EffectRandomTable::nextInteger(counter));
        }
    }
};

// Argument: 4 evaluates all four tracks a particle (the frame); 0-3 only that one.
void evaluateTracks(benchmark::State& state) {
    Scene scene;
    const KeyTrack* tracks = scene.tracks;
    const auto which = static_cast<u32>(state.range(0));
    const bool all = which == 4;
    for (auto _ : state) {
        for (Particle& p : scene.particles) {
            if (all || which == 0)
                p.size = evalKeyTrackFloat(tracks[0], p.age, p.r[0]);
            if (all || which == 1)
                p.colour = evalKeyTrackColor(tracks[1], p.age, p.colorR);
            if (all || which == 2)
                p.velocity = evalKeyTrackVec3(tracks[2], p.age, p.r[0], p.r[1], p.r[2]);
            if (all || which == 3)
                p.angles = evalKeyTrackVec3B(tracks[3], p.age, p.ri[0], p.ri[1], p.ri[2]);
            p.age = p.age == 130 ? 0 : p.age + 1; // each particle ages a frame
        }
        benchmark::DoNotOptimize(scene.particles.data());
        benchmark::ClobberMemory();
    }
    state.counters["evaluations/frame"] = (all ? 4.0 : 1.0) * kParticles;
}

} // namespace

BENCHMARK(evaluateTracks)
    ->ArgName("track")
    ->Arg(4) // the frame: all four
    ->Arg(0) // float, Hermite
    ->Arg(1) // colour, linear
    ->Arg(2) // vector, looping Cubic4
    ->Arg(3) // angles, linear
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
