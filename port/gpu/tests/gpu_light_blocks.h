#pragma once

// The light blocks the routines' tests bind, as each light kind fills its 48 floats, with what each
// gives a surface point in double precision from the light's own parameters.

#include "port/sys/types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace port::gpu::testing::light_blocks {

using D3 = std::array<f64, 3>;

inline f64 dot(const D3& a, const D3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline D3 sub(const D3& a, const D3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline D3 unit(const D3& v) {
    const f64 l = std::sqrt(dot(v, v));
    return {v[0] / l, v[1] / l, v[2] / l};
}
inline f64 clamp01(f64 x) {
    return std::clamp(x, 0.0, 1.0);
}
inline constexpr f64 kRadians = 3.14159265358979323846 / 180.0;

// A light as the scene binds it (its 48-float block, as its kind fills it) and what it gives a
// floor point with normal n, in double precision from its parameters: colour share and direction.
struct Light {
    std::array<f32, 48> block{};
    std::function<f64(const D3& p, D3& toLight)> share;
    D3 colour;
};

inline Light infinite(D3 dir, D3 colour) {
    Light l;
    for (u32 k = 0; k < 3; ++k) {
        l.block[4 + k] = static_cast<f32>(dir[k]);
        l.block[8 + k] = static_cast<f32>(colour[k]);
    }
    l.colour = colour;
    l.share = [dir](const D3&, D3& toLight) {
        toLight = unit(dir);
        return 1.0;
    };
    return l;
}

inline void identityAt32(Light& l) {
    for (u32 k = 0; k < 4; ++k)
        l.block[32 + 5 * k] = 1.0f;
}

inline Light point(D3 pos, D3 colour, f64 start, f64 end) {
    Light l;
    for (u32 k = 0; k < 3; ++k) {
        l.block[k] = static_cast<f32>(pos[k]);
        l.block[8 + k] = static_cast<f32>(colour[k]);
    }
    l.block[12] = static_cast<f32>(start);
    l.block[13] = static_cast<f32>(1.0 / (end - start));
    l.block[14] = -8.0f;
    l.block[15] = 1.0f;
    identityAt32(l);
    l.colour = colour;
    l.share = [=](const D3& p, D3& toLight) {
        const D3 v = sub(pos, p);
        const f64 d = std::sqrt(dot(v, v));
        toLight = unit(v);
        return d < start ? 1.0 : clamp01(1.0 - (d - start) / (end - start));
    };
    return l;
}

inline Light spot(D3 pos, D3 dir, D3 colour, f64 start, f64 end, f64 cone, f64 spread, f64 falloff) {
    Light l;
    const f64 cosOuter = std::cos(cone * 0.5 * kRadians),
              cosInner = std::cos((cone - spread) * 0.5 * kRadians);
    for (u32 k = 0; k < 3; ++k) {
        l.block[k] = static_cast<f32>(pos[k]);
        l.block[4 + k] = static_cast<f32>(dir[k]);
        l.block[8 + k] = static_cast<f32>(colour[k]);
    }
    l.block[12] = static_cast<f32>(start);
    l.block[13] = static_cast<f32>(1.0 / (end - start));
    l.block[14] = static_cast<f32>(cosOuter);
    l.block[15] = static_cast<f32>(1.0 / (cosInner - cosOuter));
    l.block[16] = static_cast<f32>(falloff);
    identityAt32(l);
    l.colour = colour;
    l.share = [=](const D3& p, D3& toLight) {
        const D3 v = sub(pos, p);
        const f64 d = std::sqrt(dot(v, v));
        toLight = unit(v);
        const f64 range = d < start ? 1.0 : clamp01(1.0 - (d - start) / (end - start));
        const f64 c = -dot(toLight, unit(dir));
        return range * std::pow(clamp01((c - cosOuter) / (cosInner - cosOuter)), falloff);
    };
    return l;
}

inline Light capsule(D3 a, D3 b, D3 colour, f64 start, f64 end) {
    Light l;
    for (u32 k = 0; k < 3; ++k) {
        l.block[k] = static_cast<f32>(a[k]);
        l.block[4 + k] = static_cast<f32>(b[k]);
        l.block[8 + k] = static_cast<f32>(colour[k]);
    }
    l.block[12] = static_cast<f32>(start);
    l.block[13] = static_cast<f32>(1.0 / (end - start));
    l.colour = colour;
    l.share = [=](const D3& p, D3& toLight) {
        const D3 axis = sub(b, a);
        const f64 s = clamp01(dot(sub(p, a), axis) / dot(axis, axis));
        const D3 q = {a[0] + axis[0] * s, a[1] + axis[1] * s, a[2] + axis[2] * s};
        const D3 v = sub(q, p);
        const f64 d = std::sqrt(dot(v, v));
        toLight = unit(v);
        return d < start ? 1.0 : clamp01(1.0 - (d - start) / (end - start));
    };
    return l;
}

// A box shining straight down (-z) from `pos`, `size` wide and high, its depth ramps from its near
// plane: rising over [near, riseEnd], falling over [fallStart, far]; soft over the outer `spread`
// of its half size. Its matrix is the look-at (up +y), the orthographic projection and the
// texture matrix of wrap 1, worked out by hand for that orientation.
inline Light cuboid(D3 pos, D3 colour, f64 size, f64 near, f64 riseEnd, f64 fallStart, f64 far, f64 spread) {
    Light l;
    const f64 depth = far - near;
    for (u32 k = 0; k < 3; ++k) {
        l.block[k] = static_cast<f32>(pos[k]);
        l.block[8 + k] = static_cast<f32>(colour[k]);
    }
    l.block[6] = 1.0f; // towards the light: -dir
    l.block[12] = 1.0f;
    l.block[13] = static_cast<f32>(1.0 - spread);
    l.block[14] = static_cast<f32>((riseEnd - near) / depth);
    l.block[15] = static_cast<f32>((fallStart - near) / depth);
    f32* m = l.block.data() + 32;
    m[0] = static_cast<f32>(1.0 / size);          // u = (x - px) / size + 0.5
    m[5] = static_cast<f32>(-1.0 / size);         // v = -(y - py) / size + 0.5
    m[10] = static_cast<f32>(1.0 / (near - far)); // z = (z_view + near) / (near - far)
    m[12] = static_cast<f32>(0.5 - pos[0] / size);
    m[13] = static_cast<f32>(0.5 + pos[1] / size);
    m[14] = static_cast<f32>((-pos[2] + near) / (near - far));
    m[15] = 1.0f;
    l.colour = colour;
    l.share = [=](const D3& p, D3& toLight) {
        toLight = {0, 0, 1};
        const f64 along = pos[2] - p[2];
        const f64 rise = clamp01((along - near) / (riseEnd - near));
        const f64 fall = clamp01((far - along) / (far - fallStart));
        f64 border = 1.0;
        for (u32 k = 0; k < 2; ++k)
            border *= clamp01((1.0 - std::fabs(p[k] - pos[k]) / (size / 2)) / spread);
        return along < near || along > far ? 0.0 : rise * fall * border;
    };
    return l;
}

} // namespace port::gpu::testing::light_blocks
