/*
 * Turns the generator's 32-bit draws into a direction or a fraction, advancing its state with each
 * draw.
 */
#include "engine/core/math/random.h"

#include <cmath>

constinit XorShiftRandom gRandom{};

Vector3 XorShiftRandom::randomUnitVector() {
    constexpr f32 kInv2Pow32 = 2.3283064e-10f;
    constexpr f32 kPi = 3.1415927f;
    const u32 u = next();
    const u32 v = next();
    // A uniform height, paired with a uniform angle, spreads the points evenly over the sphere.
    const f32 h = static_cast<f32>(u) * kInv2Pow32 * 2.0f - 1.0f;
    const f32 r = std::sqrt(1.0f - h * h);
    const f32 a = static_cast<f32>(v) * kInv2Pow32 * 2.0f * kPi;
    return Vector3{std::cos(a) * r, h, std::sin(a) * r, 0.0f};
}

f32 randomFloat(XorShiftRandom& generator) {
    return static_cast<f32>(static_cast<f64>(generator.next()) * (1.0 / 4294967296.0));
}
