#pragma once

#include "port/sys/types.h"

#include <type_traits>

// The data layouts of the engine's vector, matrix and small value types. These are plain records:
// they are copied as bytes by the reflected properties, so they stay trivially copyable. The math
// operations on them live with the math code.

// Two 32-bit floats ("float2", "vector2", "pointf", "sizef", "rangef", "easecurve").
struct Float2 {
    f32 x = 0.0f;
    f32 y = 0.0f;
};

// Three 32-bit floats, 12 bytes ("float3").
struct Float3 {
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 z = 0.0f;
};

// Two signed 32-bit integers ("point", "size", "range": start and length).
struct Int2 {
    s32 x = 0;
    s32 y = 0;
};

// Four signed 32-bit integers ("rect": left, top, right, bottom).
struct Int4 {
    s32 left = 0;
    s32 top = 0;
    s32 right = 0;
    s32 bottom = 0;
};

// A point or direction: four floats, the fourth 0.
struct alignas(16) Vector3 {
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 z = 0.0f;
    f32 w = 0.0f;
};

struct alignas(16) Vector4 {
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 z = 0.0f;
    f32 w = 0.0f;
};

// Row by row (m[R][C] is mRC), used with row vectors: row 3 is the translation.
struct alignas(16) Matrix44 {
    f32 m[4][4] = {};
};

// The value of an "oscillator" property, 48 bytes: a number animated over time by a waveform. The
// update of the waveform is chosen from `mWaveform` when it runs, so no code address is ever stored in
// (or loaded into) the value; the last word is kept for the layout.
struct Oscillator {
    enum Waveform : s32 { Sawtooth = 0, Square = 1, Triangle = 2, Sine = 3, Random = 4 };

    s32 mWaveform = Sine;
    f32 mBaseValue = 0.0f; // "default_value"
    f32 mValue = 0.0f;     // base value plus current offset: the output
    f32 mAmplitude = 0.0f;
    f32 mOffset = 0.0f;
    f32 mUnitsPerSecond = 0.0f; // always 60
    f32 mFrequency = 0.0f;      // cycles per second
    f32 mTime = 0.0f;           // in time units
    u8 mEnable = 0;
    u8 mEnvMode = 0;
    u8 mTriggerMode = 0;
    u8 mFinished = 0;
    f32 mEnvTime = 0.0f;
    f32 mResetValue = 0.0f; // set to 0 whenever the waveform is reset
    u32 mReserved = 0;

    // A sine of amplitude 1 and frequency 1 around 0.
    Oscillator();
    // Starts over with these parameters; a new waveform begins at its cycle's start.
    void init(s32 waveform, f32 base, f32 amplitude, f32 frequency);
    // When set, the oscillator rests at the end of a cycle (finished) until its owner restarts it by
    // clearing `mFinished` and `mTime`.
    void setTriggerMode(bool on);
    // Advances by `elapsed` time units (1/60 s) and sets `mValue`. A waveform number outside 0..4
    // changes nothing.
    void update(f32 elapsed);

    void updateSawtooth(f32 elapsed);
    void updateSquare(f32 elapsed);
    void updateTriangle(f32 elapsed);
    void updateSine(f32 elapsed);
    // Draws from the C library's rand(), whose state is the process's.
    void updateRandom(f32 elapsed);

private:
    enum class Step : u8 { Running, Wrapped, Ended };
    // Adds the elapsed time and gives the phase (0..1 within the cycle); a cycle that ends in trigger
    // mode leaves the time at 0 and the oscillator finished, for the caller to set its end value.
    Step advance(f32 elapsed, f32& phase);
    void setOffset(f32 offset);
};

static_assert(sizeof(Float2) == 8 && sizeof(Float3) == 12 && sizeof(Int2) == 8 && sizeof(Int4) == 16);
static_assert(sizeof(Vector3) == 16 && sizeof(Vector4) == 16 && sizeof(Matrix44) == 64);
static_assert(sizeof(Oscillator) == 48);
static_assert(std::is_trivially_copyable_v<Matrix44> && std::is_trivially_copyable_v<Oscillator>);
