#pragma once

// What the strip tests compute their expectations from, in double precision: the cubic through four
// points placed at s = 0..3 and the smoothing of a point list by it; and a buffer of points at a
// stride, pre-filled with a sentinel, to read back what a routine wrote.

#include "port/sys/types.h"

#include <vector>

namespace strip_reference {

struct D3 {
    double x, y, z;
};

// The cubic through q[0..3] at s, from the Lagrange basis polynomials.
inline D3 lagrange(const D3 q[4], double s) {
    D3 r{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        double l = 1.0;
        for (int m = 0; m < 4; ++m)
            if (m != k)
                l *= (s - m) / double(k - m);
        r.x += q[k].x * l;
        r.y += q[k].y * l;
        r.z += q[k].z * l;
    }
    return r;
}

// Subdivision by its definition: mirrored ends, each segment's cubic at 1 + j / (k + 1).
inline std::vector<D3> subdivided(const std::vector<D3>& in, u32 k) {
    const u32 n = static_cast<u32>(in.size());
    auto mirror = [](const D3& e, const D3& inner) {
        return D3{2 * e.x - inner.x, 2 * e.y - inner.y, 2 * e.z - inner.z};
    };
    std::vector<D3> out{in[0]};
    for (u32 i = 0; i + 1 < n; ++i) {
        const D3 q[4] = {i == 0 ? mirror(in[0], in[1]) : in[i - 1], in[i], in[i + 1],
                         i + 2 < n ? in[i + 2] : mirror(in[n - 1], in[n - 2])};
        for (u32 j = 1; j <= k; ++j)
            out.push_back(lagrange(q, 1.0 + double(j) / (k + 1)));
        out.push_back(in[i + 1]);
    }
    return out;
}

// `points` points `strideBytes` apart, every word the sentinel, with `slackWords` more behind them.
struct StridedPoints {
    u32 stride;
    std::vector<f32> words;
    StridedPoints(u32 points, u32 strideBytes, f32 sentinel, u32 slackWords)
        : stride(strideBytes), words(points * strideBytes / 4 + slackWords, sentinel) {}
    void* data() { return words.data(); }
    const f32* at(u32 i) const { return words.data() + i * stride / 4; }
};

} // namespace strip_reference
