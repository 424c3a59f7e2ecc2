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

// The value of an "oscillator" property, 48 bytes. The update function of the waveform is chosen from
// `mWaveform` by the code that runs it, so no code address is ever stored in (or loaded into) the
// value; the last word is kept for the layout.
struct Oscillator {
    s32 mWaveform = 0;     // 0 sawtooth, 1 square, 2 triangle, 3 sine, 4 random
    f32 mBaseValue = 0.0f; // "default_value"
    f32 mValue = 0.0f;     // base value plus current offset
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
};

static_assert(sizeof(Float2) == 8 && sizeof(Float3) == 12 && sizeof(Int2) == 8 && sizeof(Int4) == 16);
static_assert(sizeof(Vector3) == 16 && sizeof(Vector4) == 16 && sizeof(Matrix44) == 64);
static_assert(sizeof(Oscillator) == 48);
static_assert(std::is_trivially_copyable_v<Matrix44> && std::is_trivially_copyable_v<Oscillator>);
