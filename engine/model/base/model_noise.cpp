/*
 * fractalNoise sums octaves of the absolute value of hashNoise, scaling frequency by lacunarity
 * and weight by gain; hashNoise depends on its point alone, so equal input gives equal output.
 */
#include "engine/model/base/base_model.h"

#include <cmath>

f32 uBaseModel::fractalNoise(const Vector3* p, u32 octaves, f32 lacunarity, f32 gain) {
    f32 sum = 0.0f, f = 1.0f, a = 1.0f;
    for (u32 i = 0; i < octaves; ++i) {
        // With lacunarity 2 the third octave has f = 4, so coordinate 50 is sampled at 2.
        const Vector3 at{p->x * f * 0.01f, p->y * f * 0.01f, p->z * f * 0.01f, 0.0f};
        sum += std::fabs(hashNoise(&at)) * a;
        f *= lacunarity;
        a *= gain;
    }
    return sum;
}

f32 uBaseModel::hashNoise(const Vector3* p) {
    constexpr f32 kK1 = 0.27272728f;
    constexpr f32 kK2 = 0.00010027073f;
    const f32 x = p->x, y = p->y, z = p->z;
    // Each step rounded to f32 in this order: the wave outputs must not move between builds.
    const f32 t = ((z * kK2 + x) + kK1) - std::floor(x);
    const f32 u = t * t;
    const f32 a = (y + u) - std::floor(y + u);
    const f32 b = (z + a) - std::floor(z + a);
    const f32 c = ((b * kK2 + kK1) - std::floor(u)) + u;
    const f32 v = c * c + a;
    const f32 w = (v - std::floor(v)) + b;
    return ((w - std::floor(w)) + b) * 0.5f;
}
