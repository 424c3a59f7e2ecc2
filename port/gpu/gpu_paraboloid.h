#pragma once

// The paraboloid projection of a hemisphere render (the dual-paraboloid environment map's two
// views), for every vertex routine drawn into one. The point goes into the view ("gView", rows,
// row vector); its direction v / |v| = (x, y, z) lands at (x, y) / (1 + z), so the hemisphere in
// front of the view fills the unit disc and its rim is the view's plane; the depth is
// a + b / |v| with (a, b) of "gParaboloidDepth" (f / (f - n), -f n / (f - n)): 0 at the near
// distance, 1 at the far. A point on the outer side of any of the six world planes of
// "gFrustumPlanes" (inside positive) is dropped: the views keep what lies between their near and
// far distances along the view direction.

#include "port/gpu/gpu_routine_support.h"

#include <cmath>
#include <cstring>

namespace port::gpu::paraboloid {

// Rows of a routine's draw data from `first` on.
inline constexpr u32 kView = 0;   // 4 rows
inline constexpr u32 kDepth = 4;  // [0] a, [1] b
inline constexpr u32 kPlanes = 5; // 6 rows
inline constexpr u32 kRows = 11;

// Resolves the three constants into rows first .. first + kRows - 1 of `out`: the identity view
// without "gView", no depth terms and no planes (nothing dropped) without theirs.
inline void prepareRows(const ShaderRoutineContext& c, RoutineDrawData& out, u32 first) {
    for (u32 k = 0; k < kRows; ++k)
        std::memset(out.values[first + k], 0, sizeof out.values[first + k]);
    if (!floatConstant(c, "gView", out.values[first + kView], 4))
        for (u32 k = 0; k < 4; ++k)
            out.values[first + kView + k][k] = 1.0f;
    floatConstant(c, "gParaboloidDepth", out.values[first + kDepth]);
    floatConstant(c, "gFrustumPlanes", out.values[first + kPlanes], 6);
}

// The clip point (w 1) of the world point `p` under the rows at `rows`; false for a point the
// planes drop, at the view's centre or straight behind it.
inline bool clipPoint(const f32 (*rows)[4], const f32 p[3], f32 out[4]) {
    for (u32 i = 0; i < 6; ++i) {
        const f32* plane = rows[kPlanes + i];
        if (plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] < 0.0f)
            return false;
    }
    const f32(*view)[4] = rows + kView;
    f32 v[3];
    for (u32 j = 0; j < 3; ++j)
        v[j] = p[0] * view[0][j] + p[1] * view[1][j] + p[2] * view[2][j] + view[3][j];
    const f32 length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f))
        return false;
    const f32 rise = 1.0f + v[2] / length;
    if (!(rise > 1e-6f))
        return false;
    out[0] = v[0] / length / rise;
    out[1] = v[1] / length / rise;
    out[2] = rows[kDepth][0] + rows[kDepth][1] / length;
    out[3] = 1.0f;
    return true;
}

} // namespace port::gpu::paraboloid
