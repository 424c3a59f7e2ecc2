#include "port/gpu/gpu_raster_internal.h"
#include "port/gpu/gpu_workers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace port::gpu {
namespace {

// x and y are kept within this many w of the centre, so window positions stay well inside the
// fixed-point range; the targets see only a small part of that band.
constexpr f32 kGuardBand = 256.0f;
constexpr f32 kMinW = 1e-6f;
// The frustum's six, the w floor and the user clip plane (only when the draw enables it).
constexpr u32 kPlanes = 8;

u32 planesOf(const DrawSetup& setup) {
    return setup.userClip ? kPlanes : kPlanes - 1;
}

f32 planeDistance(const DrawSetup& setup, u32 plane, const f32 p[4]) {
    switch (plane) {
    case 0:
        return p[2];
    case 1:
        return p[3] - p[2];
    case 2:
        return kGuardBand * p[3] - p[0];
    case 3:
        return kGuardBand * p[3] + p[0];
    case 4:
        return kGuardBand * p[3] - p[1];
    case 5:
        return kGuardBand * p[3] + p[1];
    case 6:
        return p[3] - kMinW;
    default: {
        const f32* c = setup.clipPlane;
        return c[0] * p[0] + c[1] * p[1] + c[2] * p[2] + c[3] * p[3];
    }
    }
}

ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, f32 t, u32 varyings) {
    ClipVertex out;
    for (u32 c = 0; c < 4; ++c)
        out.pos[c] = a.pos[c] + (b.pos[c] - a.pos[c]) * t;
    for (u32 r = 0; r < varyings; ++r)
        for (u32 c = 0; c < 4; ++c)
            out.v[r][c] = a.v[r][c] + (b.v[r][c] - a.v[r][c]) * t;
    return out;
}

// planeDistance's tests, written out: every vertex of every triangle takes them.
bool inside(const DrawSetup& setup, const ClipVertex& v) {
    const f32* p = v.pos;
    const f32 band = kGuardBand * p[3];
    if (p[2] < 0.0f || p[3] - p[2] < 0.0f || band - p[0] < 0.0f || band + p[0] < 0.0f || band - p[1] < 0.0f ||
        band + p[1] < 0.0f || p[3] - kMinW < 0.0f)
        return false;
    return !setup.userClip || planeDistance(setup, kPlanes - 1, p) >= 0.0f;
}

// Clips a convex polygon against every plane in turn.
void clipPolygon(const DrawSetup& setup, std::vector<ClipVertex>& polygon) {
    const u32 varyings = setup.varyings;
    std::vector<ClipVertex> next;
    for (u32 plane = 0, planes = planesOf(setup); plane < planes && !polygon.empty(); ++plane) {
        next.clear();
        for (size_t i = 0; i < polygon.size(); ++i) {
            const ClipVertex& a = polygon[i];
            const ClipVertex& b = polygon[(i + 1) % polygon.size()];
            const f32 da = planeDistance(setup, plane, a.pos), db = planeDistance(setup, plane, b.pos);
            if (da >= 0.0f)
                next.push_back(a);
            if ((da >= 0.0f) != (db >= 0.0f))
                next.push_back(lerp(a, b, da / (da - db), varyings));
        }
        polygon.swap(next);
    }
}

// A vertex in the window: position in pixels snapped to 1/256, depth, 1 / w and the varyings / w.
struct WindowVertex {
    s64 x, y;
    f32 fx, fy, z, invW;
    f32 v[kMaxVaryings][4];
};

// Below this (2^52) roundHalfAway's truncation and rest are exact.
constexpr f64 kRoundedExactly = 4503599627370496.0;

// Into `w` in place: a vertex kept for the triangles that share it would cost a copy of the whole
// record more than its set-up.
void toWindow(const DrawSetup& setup, const ClipVertex& c, WindowVertex& w) {
    const Viewport& vp = setup.state.viewport;
    w.invW = 1.0f / c.pos[3];
    const f32 sx = static_cast<f32>(vp.x) + (c.pos[0] * w.invW + 1.0f) * 0.5f * static_cast<f32>(vp.width);
    const f32 sy = static_cast<f32>(vp.y) + (1.0f - c.pos[1] * w.invW) * 0.5f * static_cast<f32>(vp.height);
#if defined(__AVX__)
    // roundHalfAway's steps for x and y side by side, where both lie in its exact range: the
    // truncation, the rest and the step away from zero are exact there.
    const __m128d scaled =
        _mm_mul_pd(_mm_set_pd(static_cast<f64>(sy), static_cast<f64>(sx)), _mm_set1_pd(256.0));
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), scaled);
    if (_mm_movemask_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(kRoundedExactly))) == 3) {
        const __m128d whole = _mm_round_pd(scaled, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m128d rest = _mm_sub_pd(scaled, whole);
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d up = _mm_and_pd(_mm_cmpge_pd(rest, _mm_set1_pd(0.5)), one);
        const __m128d down = _mm_and_pd(_mm_cmple_pd(rest, _mm_set1_pd(-0.5)), one);
        const __m128d rounded = _mm_sub_pd(_mm_add_pd(whole, up), down);
        w.x = _mm_cvttsd_si64(rounded);
        w.y = _mm_cvttsd_si64(_mm_unpackhi_pd(rounded, rounded));
    } else {
        w.x = roundHalfAway(static_cast<f64>(sx) * 256.0);
        w.y = roundHalfAway(static_cast<f64>(sy) * 256.0);
    }
#else
    w.x = roundHalfAway(static_cast<f64>(sx) * 256.0);
    w.y = roundHalfAway(static_cast<f64>(sy) * 256.0);
#endif
    w.fx = static_cast<f32>(w.x) / 256.0f;
    w.fy = static_cast<f32>(w.y) / 256.0f;
    w.z = vp.minZ + c.pos[2] * w.invW * (vp.maxZ - vp.minZ);
    for (u32 r = 0; r < setup.varyings; ++r)
        for (u32 k = 0; k < 4; ++k)
            w.v[r][k] = c.v[r][k] * w.invW;
}

WindowVertex toWindow(const DrawSetup& setup, const ClipVertex& c) {
    WindowVertex w;
    toWindow(setup, c, w);
    return w;
}

s64 floorDiv(s64 a, s64 b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

Rect cut(Rect box, const Rect& area) {
    box.left = std::max(box.left, area.left);
    box.top = std::max(box.top, area.top);
    box.right = std::min(box.right, area.right);
    box.bottom = std::min(box.bottom, area.bottom);
    return box;
}

void setupTriangle(const DrawSetup& setup, const WindowVertex& a, const WindowVertex& first,
                   const WindowVertex& second, std::vector<SetupPrimitive>& out) {
    const WindowVertex* pb = &first;
    const WindowVertex* pc = &second;
    const s64 area = (pb->x - a.x) * (pc->y - a.y) - (pb->y - a.y) * (pc->x - a.x);
    if (area == 0)
        return;
    const bool ccw = area < 0;
    const u32 cull = setup.state.state(RenderState::CullMode);
    if ((cull == 2 && !ccw) || (cull == 3 && ccw))
        return;
    if (ccw)
        std::swap(pb, pc);
    const WindowVertex &b = *pb, &c = *pc;
    // The box first: a triangle between pixel centres or outside the area costs no record.
    const s64 minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const s64 minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    const Rect box =
        cut(Rect{static_cast<s32>(floorDiv(minX + 255, 256)), static_cast<s32>(floorDiv(minY + 255, 256)),
                 static_cast<s32>(floorDiv(maxX, 256) + 1), static_cast<s32>(floorDiv(maxY, 256) + 1)},
            setup.area);
    if (box.left >= box.right || box.top >= box.bottom)
        return;
    // Made in place: a primitive is large.
    SetupPrimitive& p = out.emplace_back();
    p.kind = SetupPrimitive::Kind::Triangle;
    p.ccw = ccw;
    p.box = box;
    const WindowVertex* v[3] = {&a, &b, &c};
    for (u32 k = 0; k < 3; ++k) {
        p.x[k] = v[k]->x;
        p.y[k] = v[k]->y;
    }
    for (u32 k = 0; k < 3; ++k) {
        const s64 dx = p.x[(k + 1) % 3] - p.x[k], dy = p.y[(k + 1) % 3] - p.y[k];
        // Clockwise in a window whose y grows downwards: left edges rise, top edges run right.
        p.topLeft[k] = dy < 0 || (dy == 0 && dx > 0);
    }

    const f64 x10 = b.fx - a.fx, y10 = b.fy - a.fy, x20 = c.fx - a.fx, y20 = c.fy - a.fy;
    const f64 doubled = x10 * y20 - y10 * x20;
    // A plane's x and y gradients side by side in two lanes: (d1 y20 - d2 y10) / doubled and
    // (d2 x10 - d1 x20) / doubled, each lane's operations those of the one-lane form.
    const __m128d across = _mm_set_pd(x10, y20), down = _mm_set_pd(x20, y10), by = _mm_set1_pd(doubled);
    auto plane = [&](f32 q0, f32 q1, f32 q2, f32 out3[3]) {
        const f64 d1 = q1 - q0, d2 = q2 - q0;
        out3[0] = q0;
        const __m128d terms =
            _mm_sub_pd(_mm_mul_pd(_mm_set_pd(d2, d1), across), _mm_mul_pd(_mm_set_pd(d1, d2), down));
        const __m128 gradients = _mm_cvtpd_ps(_mm_div_pd(terms, by));
        _mm_store_ss(&out3[1], gradients);
        _mm_store_ss(&out3[2], _mm_shuffle_ps(gradients, gradients, 1));
    };
    // A plane of the same finite value at all three corners has differences of +0 whatever the
    // value: its gradients are the triangle's own, worked out once (most registers of a draw whose
    // routine reads few are such planes), when the first is met.
    f32 still[3];
    bool stillMade = false;
    const auto steady = [&](f32 q0, f32 q1, f32 q2, f32 out3[3]) {
        const u32 bits = std::bit_cast<u32>(q0);
        if (bits == std::bit_cast<u32>(q1) && bits == std::bit_cast<u32>(q2) && std::isfinite(q0)) {
            if (!stillMade) {
                plane(0.0f, 0.0f, 0.0f, still);
                stillMade = true;
            }
            out3[0] = q0;
            out3[1] = still[1];
            out3[2] = still[2];
        } else {
            plane(q0, q1, q2, out3);
        }
    };
    Interpolants& ip = p.planes;
    ip.originX = a.fx;
    ip.originY = a.fy;
    ip.gradients = true;
    plane(a.invW, b.invW, c.invW, ip.invW);
    if (ip.invW[1] == 0.0f && ip.invW[2] == 0.0f) {
        // invW + 0 dx + 0 dy is invW itself: the division is the same for every pixel.
        ip.flatW = true;
        ip.w = 1.0f / ip.invW[0];
    }
    plane(a.z, b.z, c.z, ip.z);
    const f32 bias = std::bit_cast<f32>(setup.state.state(RenderState::DepthBias));
    const f32 slope = std::bit_cast<f32>(setup.state.state(RenderState::SlopeScaleDepthBias));
    if (bias != 0.0f || slope != 0.0f)
        ip.z[0] += bias + slope * std::max(std::fabs(ip.z[1]), std::fabs(ip.z[2]));
    for (u32 r = 0; r < setup.varyings; ++r)
        for (u32 k = 0; k < 4; ++k)
            steady(a.v[r][k], b.v[r][k], c.v[r][k], ip.v[r][k]);
    // The copy and span forms' tests read the first two registers whether the draw has them or not.
    for (u32 r = setup.varyings; r < 2; ++r)
        for (u32 k = 0; k < 4; ++k)
            std::fill_n(ip.v[r][k], 3, 0.0f);
}

void flatPlanes(const DrawSetup& setup, const WindowVertex& a, Interpolants& ip) {
    ip.originX = a.fx;
    ip.originY = a.fy;
    ip.invW[0] = a.invW;
    ip.z[0] = a.z;
    for (u32 r = 0; r < setup.varyings; ++r)
        for (u32 k = 0; k < 4; ++k) {
            ip.v[r][k][0] = a.v[r][k];
            ip.v[r][k][1] = ip.v[r][k][2] = 0.0f;
        }
}

void setupLine(const DrawSetup& setup, const WindowVertex& a, const WindowVertex& b,
               std::vector<SetupPrimitive>& out) {
    if (a.x == b.x && a.y == b.y)
        return;
    SetupPrimitive p;
    p.kind = SetupPrimitive::Kind::Line;
    p.x0 = a.fx;
    p.y0 = a.fy;
    p.x1 = b.fx;
    p.y1 = b.fy;
    const s32 left = static_cast<s32>(std::floor(std::min(a.fx, b.fx))) - 1;
    const s32 top = static_cast<s32>(std::floor(std::min(a.fy, b.fy))) - 1;
    const s32 right = static_cast<s32>(std::ceil(std::max(a.fx, b.fx))) + 2;
    const s32 bottom = static_cast<s32>(std::ceil(std::max(a.fy, b.fy))) + 2;
    p.box = cut(Rect{left, top, right, bottom}, setup.area);
    if (p.box.left >= p.box.right || p.box.top >= p.box.bottom)
        return;
    // The planes run along the major axis only: a value at a pixel is the value where the line
    // crosses that pixel's column (or row).
    flatPlanes(setup, a, p.planes);
    const bool xMajor = std::fabs(b.fx - a.fx) >= std::fabs(b.fy - a.fy);
    const f32 span = xMajor ? b.fx - a.fx : b.fy - a.fy;
    auto gradient = [&](f32 q0, f32 q1, f32 g[3]) { g[xMajor ? 1 : 2] = (q1 - q0) / span; };
    gradient(a.invW, b.invW, p.planes.invW);
    if (p.planes.invW[1] == 0.0f && p.planes.invW[2] == 0.0f) {
        // As for triangles: the division is the same along the whole line.
        p.planes.flatW = true;
        p.planes.w = 1.0f / p.planes.invW[0];
    }
    gradient(a.z, b.z, p.planes.z);
    for (u32 r = 0; r < setup.varyings; ++r)
        for (u32 k = 0; k < 4; ++k)
            gradient(a.v[r][k], b.v[r][k], p.planes.v[r][k]);
    out.push_back(p);
}

void setupPoint(const DrawSetup& setup, const WindowVertex& a, std::vector<SetupPrimitive>& out) {
    SetupPrimitive p;
    p.kind = SetupPrimitive::Kind::Point;
    // The pixel whose centre lies in the half-open square of side 1 around the point.
    const s32 px = static_cast<s32>(floorDiv(a.x - 128 + 255, 256));
    const s32 py = static_cast<s32>(floorDiv(a.y - 128 + 255, 256));
    p.box = cut(Rect{px, py, px + 1, py + 1}, setup.area);
    if (p.box.left >= p.box.right || p.box.top >= p.box.bottom)
        return;
    flatPlanes(setup, a, p.planes);
    out.push_back(p);
}

void triangle(const DrawSetup& setup, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
              std::vector<SetupPrimitive>& out) {
    if (inside(setup, a) && inside(setup, b) && inside(setup, c)) {
        setupTriangle(setup, toWindow(setup, a), toWindow(setup, b), toWindow(setup, c), out);
        return;
    }
    std::vector<ClipVertex> polygon{a, b, c};
    clipPolygon(setup, polygon);
    if (polygon.size() < 3)
        return;
    std::vector<WindowVertex> window;
    for (const ClipVertex& v : polygon)
        window.push_back(toWindow(setup, v));
    for (size_t i = 1; i + 1 < window.size(); ++i)
        setupTriangle(setup, window[0], window[i], window[i + 1], out);
}

void line(const DrawSetup& setup, ClipVertex a, ClipVertex b, std::vector<SetupPrimitive>& out) {
    for (u32 plane = 0, planes = planesOf(setup); plane < planes; ++plane) {
        const f32 da = planeDistance(setup, plane, a.pos), db = planeDistance(setup, plane, b.pos);
        if (da < 0.0f && db < 0.0f)
            return;
        if (da < 0.0f)
            a = lerp(a, b, da / (da - db), setup.varyings);
        else if (db < 0.0f)
            b = lerp(a, b, da / (da - db), setup.varyings);
    }
    setupLine(setup, toWindow(setup, a), toWindow(setup, b), out);
}

} // namespace

void assemble(const DrawSetup& setup, PrimitiveType type, const ClipVertex* vertices, const u8* valid,
              size_t vertexCount, const u32* of, size_t count, bool shared,
              std::vector<SetupPrimitive>& out) {
    const size_t n = count;
    const auto vertex = [&](size_t i) -> const ClipVertex& { return vertices[of[i]]; };
    const auto ok = [&](size_t i) { return valid[of[i]] != 0; };
    switch (type) {
    case PrimitiveType::PointList:
        for (size_t i = 0; i < n; ++i)
            if (ok(i) && inside(setup, vertex(i)))
                setupPoint(setup, toWindow(setup, vertex(i)), out);
        return;
    case PrimitiveType::LineList:
    case PrimitiveType::LineStrip: {
        const bool strip = type == PrimitiveType::LineStrip;
        for (size_t i = 0; i + 1 < n; i += strip ? 1 : 2)
            if (ok(i) && ok(i + 1))
                line(setup, vertex(i), vertex(i + 1), out);
        return;
    }
    case PrimitiveType::TriangleList:
    case PrimitiveType::TriangleStrip: {
        const bool strip = type == PrimitiveType::TriangleStrip;
        // A vertex of several triangles is placed in the window once: whether it lies inside the
        // clip volume and its window position, by vertex (0 not yet known, 1 inside, 2 outside).
        // A list whose every position has a vertex of its own goes triangle by triangle.
        if (!strip && !shared) {
            for (size_t i = 0; i + 2 < n; i += 3)
                if (ok(i) && ok(i + 1) && ok(i + 2))
                    triangle(setup, vertex(i), vertex(i + 1), vertex(i + 2), out);
            return;
        }
        thread_local std::vector<WindowVertex> windows;
        thread_local std::vector<u8> placed;
        if (windows.size() < vertexCount)
            windows.resize(vertexCount);
        placed.assign(vertexCount, 0);
        const auto inWindow = [&](size_t i) {
            const u32 v = of[i];
            if (placed[v] == 0) {
                placed[v] = inside(setup, vertices[v]) ? 1 : 2;
                if (placed[v] == 1)
                    toWindow(setup, vertices[v], windows[v]);
            }
            return placed[v] == 1;
        };
        for (size_t i = 0; i + 2 < n; i += strip ? 1 : 3) {
            // Odd triangles of a strip swap their first two vertices to keep the winding.
            const size_t i0 = strip && (i & 1) ? i + 1 : i, i1 = strip && (i & 1) ? i : i + 1;
            if (!ok(i0) || !ok(i1) || !ok(i + 2))
                continue;
            // Each of the three asked, as triangle() asks them, before a clip.
            const bool in0 = inWindow(i0), in1 = inWindow(i1), in2 = inWindow(i + 2);
            if (in0 && in1 && in2)
                setupTriangle(setup, windows[of[i0]], windows[of[i1]], windows[of[i + 2]], out);
            else
                triangle(setup, vertex(i0), vertex(i1), vertex(i + 2), out);
        }
        return;
    }
    }
}

u64 rasteriseRows(const DrawSetup& setup, const SetupPrimitive& p, s32 top, s32 bottom) {
    top = std::max(top, p.box.top);
    bottom = std::min(bottom, p.box.bottom);
    if (top >= bottom)
        return 0;
    u64 samples = 0;
    switch (p.kind) {
    case SetupPrimitive::Kind::Point:
        if (setup.rowEntry != nullptr)
            return shadeRun(setup, p.planes, p.box.top, p.box.left, p.box.left);
        if (setup.copyPath)
            return copySpan(setup, p.planes, p.box.top, p.box.left, p.box.left);
        return shadePixel(setup, p.planes, p.box.left, p.box.top, false) ? 1 : 0;
    case SetupPrimitive::Kind::Triangle:
        for (s32 py = top; py < bottom; ++py) {
            for (s32 px = p.box.left; px < p.box.right; ++px) {
                const s64 sx = static_cast<s64>(px) * 256, sy = static_cast<s64>(py) * 256;
                bool covered = true;
                for (u32 k = 0; k < 3 && covered; ++k) {
                    const u32 n = (k + 1) % 3;
                    const s64 e = (p.x[n] - p.x[k]) * (sy - p.y[k]) - (p.y[n] - p.y[k]) * (sx - p.x[k]);
                    covered = e > 0 || (e == 0 && p.topLeft[k]);
                }
                if (covered && shadePixel(setup, p.planes, px, py, p.ccw))
                    ++samples;
            }
        }
        return samples;
    case SetupPrimitive::Kind::Line: {
        // Half-open along the direction of the line: the first pixel is drawn, the last is not.
        const bool xMajor = std::fabs(p.x1 - p.x0) >= std::fabs(p.y1 - p.y0);
        const f32 m0 = xMajor ? p.x0 : p.y0, m1 = xMajor ? p.x1 : p.y1;
        const f32 n0 = xMajor ? p.y0 : p.x0, n1 = xMajor ? p.y1 : p.x1;
        const f32 slope = (n1 - n0) / (m1 - m0);
        const bool forward = m1 > m0;
        const s32 first = static_cast<s32>(forward ? std::ceil(m0) : std::floor(m0));
        const s32 last = static_cast<s32>(forward ? std::ceil(m1) - 1 : std::floor(m1) + 1);
        const s32 step = forward ? 1 : -1;
        const s64 count = forward ? static_cast<s64>(last) - first + 1 : static_cast<s64>(first) - last + 1;
        auto minorAt = [&](s32 m) {
            return static_cast<s32>(std::ceil(n0 + (static_cast<f32>(m) - m0) * slope - 0.5f));
        };
        auto rowAt = [&](s64 i) {
            const s32 m = first + static_cast<s32>(i) * step;
            return xMajor ? minorAt(m) : m;
        };
        s64 begin = 0, end = count;
        // The row moves one way along the line (every step of its float sum is monotonic), so the
        // steps inside the band are one run, found by halving.
        const bool halved = !setup.options.plain && count > 1 && std::isfinite(slope);
        if (halved) {
            const auto firstWhere = [&](auto holds) {
                s64 low = 0, high = count;
                while (low < high) {
                    const s64 middle = low + (high - low) / 2;
                    if (holds(rowAt(middle)))
                        high = middle;
                    else
                        low = middle + 1;
                }
                return low;
            };
            if (rowAt(0) <= rowAt(count - 1)) {
                begin = firstWhere([&](s32 row) { return row >= top; });
                end = firstWhere([&](s32 row) { return row >= bottom; });
            } else {
                begin = firstWhere([&](s32 row) { return row < bottom; });
                end = firstWhere([&](s32 row) { return row < top; });
            }
        }
        if (setup.rowEntry != nullptr) {
            // The row path shades the steps on one row as one run; along an x-major line they are
            // found by halving too (a line draws each pixel once, so their order does not matter).
            // A line of one colour under the draw's line form takes its texels' codes; a short one
            // is not worth making them for.
            constexpr s64 kCodedLine = 16;
            const bool coded = lineForm(setup, p.planes);
            const bool make = std::max(p.box.right - p.box.left, p.box.bottom - p.box.top) >= kCodedLine;
            for (s64 i = begin; i < end;) {
                const s32 m = first + static_cast<s32>(i) * step;
                const s32 row = xMajor ? minorAt(m) : m;
                s64 next = i + 1;
                for (s64 high = xMajor && halved ? end : next; next < high;) {
                    const s64 middle = next + (high - next) / 2;
                    if (rowAt(middle) != row)
                        high = middle;
                    else
                        next = middle + 1;
                }
                if (row >= top && row < bottom) {
                    const s64 a = xMajor ? m : minorAt(m);
                    const s64 b = xMajor ? first + (next - 1) * step : a;
                    const s64 lo = std::max<s64>(std::min(a, b), p.box.left),
                              hi = std::min<s64>(std::max(a, b), p.box.right - 1);
                    samples += coded ? lineRun(setup, p.planes, make, row, lo, hi)
                                     : shadeRun(setup, p.planes, row, lo, hi);
                }
                i = next;
            }
            return samples;
        }
        for (s64 i = begin; i < end; ++i) {
            const s32 m = first + static_cast<s32>(i) * step;
            const s32 n = minorAt(m);
            const s32 px = xMajor ? m : n, py = xMajor ? n : m;
            if (px < p.box.left || px >= p.box.right || py < top || py >= bottom)
                continue;
            if (setup.copyPath)
                samples += copySpan(setup, p.planes, py, px, px);
            else if (shadePixel(setup, p.planes, px, py, false))
                ++samples;
        }
        return samples;
    }
    }
    return samples;
}

namespace {

s64 ceilDiv(s64 a, s64 b) {
    return -floorDiv(-a, b);
}

// A triangle's three edge equations set up once for all its rows: edge k covers pixel px of row py
// where c_k(py) - dy_k x 256 x px >= 0 (an edge that is not top or left needs > 0, so c takes 1
// off), and c_k(py) = dx_k (256 py - y_k) + dy_k x_k grows by dx_k x 256 a row.
struct TriangleEdges {
    s64 base[3], step[3], dy[3], divisor[3];
    explicit TriangleEdges(const SetupPrimitive& p) {
        for (u32 k = 0; k < 3; ++k) {
            const u32 n = (k + 1) % 3;
            const s64 dx = p.x[n] - p.x[k];
            dy[k] = p.y[n] - p.y[k];
            base[k] = dy[k] * p.x[k] - dx * p.y[k] - (p.topLeft[k] ? 0 : 1);
            step[k] = dx * 256;
            divisor[k] = (dy[k] < 0 ? -dy[k] : dy[k]) * 256;
        }
    }
    // Row `py`'s span [left, right] within the box (empty when right < left), solved from the three
    // edges at once; the pixels are exactly those the per-pixel tests take.
    void row(const SetupPrimitive& p, s32 py, s64& left, s64& right) const {
        left = p.box.left;
        right = p.box.right - 1;
        for (u32 k = 0; k < 3 && left <= right; ++k) {
            const s64 c = base[k] + step[k] * py;
            if (dy[k] == 0) {
                if (c < 0)
                    right = left - 1;
            } else if (dy[k] < 0) {
                left = std::max(left, ceilDiv(-c, divisor[k]));
            } else {
                right = std::min(right, floorDiv(c, divisor[k]));
            }
        }
    }
    // row's span for a box at most kNarrowBox wide, the edges' ends found by stepping along the row
    // rather than dividing: the same pixels, but an empty row's ends may differ from row's.
    static constexpr s32 kNarrowBox = 8;
    void narrowRow(const SetupPrimitive& p, s32 py, s64& left, s64& right) const {
        left = p.box.left;
        right = p.box.right - 1;
        for (u32 k = 0; k < 3 && left <= right; ++k) {
            const s64 c = base[k] + step[k] * py;
            if (dy[k] == 0) {
                if (c < 0)
                    right = left - 1;
            } else if (dy[k] < 0) {
                // Covered where c + divisor px >= 0, which grows with px.
                while (left <= right && c + divisor[k] * left < 0)
                    ++left;
            } else {
                // Covered where c - divisor px >= 0, which falls as px grows.
                while (left <= right && c - divisor[k] * right < 0)
                    --right;
            }
        }
    }
};

void triangleRow(const SetupPrimitive& p, s32 py, s64& left, s64& right) {
    TriangleEdges(p).row(p, py, left, right);
}

// Row `py` of a triangle from its rows worked out before, when there are some.
void triangleRow(const SetupPrimitive& p, const GeometryMemo::Rows* rows, s32 py, s64& left, s64& right) {
    if (rows == nullptr) {
        triangleRow(p, py, left, right);
        return;
    }
    const auto& [first, last] = (*rows)[static_cast<size_t>(py - p.box.top)];
    left = first;
    right = last;
}

// Pixels [left, right] of row `py` of a depth-tested draw without stencil or a routine's depth:
// those behind change nothing, so the row's depths are tested before a pixel is shaded (as
// shadePixel tests them).
template <class Passes>
u64 depthTestedRowAs(const DrawSetup& setup, const SetupPrimitive& p, s32 py, s64 left, s64 right,
                     Passes passes) {
    const Interpolants& planes = p.planes;
    const LevelStorage& depth = setup.targets.depth->storage();
    const f32 rowTerm = planes.z[2] * (static_cast<f32>(py) - planes.originY);
    // The row's y terms, made when a pixel first passes.
    RowTerms terms;
    bool termsMade = false;
    u64 samples = 0;
    for (s64 px = left; px <= right; ++px) {
        const f32 z = planes.z[0] + planes.z[1] * (static_cast<f32>(px) - planes.originX) + rowTerm;
        u8* at = depth.texel(static_cast<u32>(px), static_cast<u32>(py));
        u32 stored;
        std::memcpy(&stored, at, 4);
        if (!passes(depthBits(z), stored >> 8))
            continue;
        if (!termsMade) {
            rowTerms(setup, planes, py, terms);
            termsMade = true;
        }
        if (shadeTestedPixel(setup, planes, terms, static_cast<s32>(px), py, p.ccw, z, stored, at))
            ++samples;
    }
    return samples;
}

u64 depthTestedRow(const DrawSetup& setup, const SetupPrimitive& p, s32 py, s64 left, s64 right) {
    // The functions drawn most get a loop of their own.
    switch (const u32 func = setup.state.state(RenderState::ZFunc)) {
    case 2:
        return depthTestedRowAs(setup, p, py, left, right, [](u32 in, u32 at) { return in < at; });
    case 4:
        return depthTestedRowAs(setup, p, py, left, right, [](u32 in, u32 at) { return in <= at; });
    default:
        return depthTestedRowAs(setup, p, py, left, right,
                                [func](u32 in, u32 at) { return compare(func, in, at); });
    }
}

// Pixels [left, right] of row `py` of a draw that tests no depth before its routine (no depth
// test, or one after a stencil or a routine's depth): shadePixel's, the row's y terms shared.
u64 untestedRow(const DrawSetup& setup, const SetupPrimitive& p, s32 py, s64 left, s64 right) {
    if (right < left)
        return 0;
    const Interpolants& planes = p.planes;
    const f32 rowTerm = planes.z[2] * (static_cast<f32>(py) - planes.originY);
    RowTerms terms;
    rowTerms(setup, planes, py, terms);
    u64 samples = 0;
    for (s64 px = left; px <= right; ++px) {
        const f32 z = planes.z[0] + planes.z[1] * (static_cast<f32>(px) - planes.originX) + rowTerm;
        u32 stored;
        u8* at = depthWordAt(setup, static_cast<s32>(px), py, stored);
        if (shadeTestedPixel(setup, planes, terms, static_cast<s32>(px), py, p.ccw, z, stored, at))
            ++samples;
    }
    return samples;
}

// The copy path's row terms of the last triangle a band drew, by what copySpanTerms reads of its
// planes: the triangles of a mesh of one colour each take the same, and making them (a texel
// written) costs a small triangle more than its pixels.
struct KeptCopySpanTerms {
    static constexpr size_t kReadRegisters = 2; // copySpanTerms reads registers 0 and 1
    bool made = false;
    bool flatW = false;
    u32 w = 0;
    f32 v[kReadRegisters][4][3];
    CopySpanTerms terms;

    const CopySpanTerms& of(const DrawSetup& setup, const Interpolants& planes) {
        const u32 wBits = std::bit_cast<u32>(planes.w);
        if (!made || flatW != planes.flatW || w != wBits || std::memcmp(v, planes.v, sizeof v) != 0) {
            terms = copySpanTerms(setup, planes);
            made = true;
            flatW = planes.flatW;
            w = wBits;
            std::memcpy(v, planes.v, sizeof v);
        }
        return terms;
    }
};

// Rows [top, bottom) of a triangle, each row's pixels shaded; `rows`: its rows worked out before, or
// null; `columns`: its copy columns (copyColumns), or null; `kept`: the band's last copy terms.
u64 rasteriseSpans(const DrawSetup& setup, const SetupPrimitive& p, const GeometryMemo::Rows* rows,
                   const s64* columns, const SpanColumns& spans, const UniformColour& uniform, s32 top,
                   s32 bottom, KeptCopySpanTerms& kept) {
    u64 samples = 0;
    // Rows of a narrow triangle cost less to draw from their texels than to compare with the row
    // above.
    constexpr s32 kLeastRememberedWidth = 8;
    SpanRowMemo memo;
    SpanRowMemo* const rowMemo = p.box.right - p.box.left >= kLeastRememberedWidth ? &memo : nullptr;
    const TriangleEdges edges(p);
    const bool narrow = p.box.right - p.box.left <= TriangleEdges::kNarrowBox;
    static const CopySpanTerms kNoCopyTerms;
    const CopySpanTerms& copyTerms =
        setup.copyPath && columns == nullptr ? kept.of(setup, p.planes) : kNoCopyTerms;
    for (s32 py = top; py < bottom; ++py) {
        s64 left = 0, right = -1;
        if (rows != nullptr) {
            left = (*rows)[static_cast<size_t>(py - p.box.top)].first;
            right = (*rows)[static_cast<size_t>(py - p.box.top)].second;
        } else if (narrow) {
            edges.narrowRow(p, py, left, right);
        } else {
            edges.row(p, py, left, right);
        }
        // Every row form draws nothing of an empty row.
        if (right < left)
            continue;
        if (columns != nullptr) {
            samples += copyRow(setup, p, columns, py, left, right);
            continue;
        }
        if (!spans.empty()) {
            samples += spanRow(setup, p, spans, py, left, right, rowMemo);
            continue;
        }
        if (uniform.valid) {
            samples += uniformRow(setup, uniform, py, left, right);
            continue;
        }
        if (setup.copyPath) {
            samples += copySpan(setup, p.planes, copyTerms, py, left, right);
            continue;
        }
        // A tested row of two pixels costs less as a run than through the routine's context; one of
        // a single pixel does not where the run form sets up more than a pixel's work (the lit
        // materials' forms).
        constexpr s64 kLeastTestedRun = 2;
        if (setup.rowEntry != nullptr && (!setup.rowTested() || right - left + 1 >= kLeastTestedRun)) {
            samples += shadeRun(setup, p.planes, py, left, right, p.ccw);
            continue;
        }
        if (setup.depthTest && !setup.stencil && !setup.pixelDepth) {
            samples += depthTestedRow(setup, p, py, left, right);
            continue;
        }
        samples += untestedRow(setup, p, py, left, right);
    }
    return samples;
}

// Draws that cover fewer pixels than this, or fewer rows than twice kMinBandRows, stay on the
// calling thread, unless their routine costs so much a pixel that the draw's work passes kBandWork.
constexpr u64 kBandPixels = 4096;
constexpr s32 kMinBandRows = 8;
// The bands' least height, and how many of the last, smallest bands share a thread's part of the
// work (see bandEdges).
constexpr s32 kLeastBandRows = 4;
constexpr s64 kLastBandsPerThreadShare = 8;
// The workers look for the next run between a frame's runs, so a draw of this much work gains more
// from them than their hand-over costs.
constexpr f64 kBandWork = 2e-5; // seconds

// What a pixel of each routine cost when its draws last ran on one thread, by routine id (hashed: a
// clash only misjudges a draw's split, never its pixels). Written by whichever thread drew.
class RoutineCosts {
public:
    f64 secondsPerPixel(u32 routine) const {
        const Slot& s = mSlots[slotOf(routine)];
        return s.routine.load(std::memory_order_relaxed) == routine
                   ? s.seconds.load(std::memory_order_relaxed)
                   : 0.0;
    }
    void keep(u32 routine, f64 seconds) {
        Slot& s = mSlots[slotOf(routine)];
        s.seconds.store(seconds, std::memory_order_relaxed);
        s.routine.store(routine, std::memory_order_relaxed);
    }

private:
    static constexpr u32 kSlots = 256;
    static u32 slotOf(u32 routine) { return (routine * 0x9E3779B1u) >> 24; }
    struct Slot {
        std::atomic<u32> routine{0};
        std::atomic<f64> seconds{0.0};
    };
    Slot mSlots[kSlots];
};
RoutineCosts gRoutineCosts;

// Small triangles cost less to work out again than to look up.
constexpr s64 kLeastMemoPixels = 4096;
bool memoMayKeep(const SetupPrimitive& p) {
    return p.kind == SetupPrimitive::Kind::Triangle &&
           static_cast<s64>(p.box.right - p.box.left) * (p.box.bottom - p.box.top) >= kLeastMemoPixels;
}

// The rows of each triangle of a draw the memo keeps them for (null for the others).
std::vector<std::shared_ptr<const GeometryMemo::Rows>>
memoRows(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives) {
    std::vector<std::shared_ptr<const GeometryMemo::Rows>> out(primitives.size());
    if (setup.options.geometry != nullptr)
        for (size_t i = 0; i < primitives.size(); ++i)
            if (primitives[i].kind == SetupPrimitive::Kind::Triangle)
                out[i] = setup.options.geometry->triangleRows(primitives[i]);
    return out;
}

} // namespace

std::shared_ptr<const GeometryMemo::Rows> GeometryMemo::triangleRows(const SetupPrimitive& p) {
    if (!memoMayKeep(p))
        return nullptr;
    TriangleKey key{{p.x[0], p.x[1], p.x[2]},
                    {p.y[0], p.y[1], p.y[2]},
                    {p.topLeft[0], p.topLeft[1], p.topLeft[2]},
                    p.box.left,
                    p.box.top,
                    p.box.right,
                    p.box.bottom};
    for (Kept<TriangleKey, Rows>& kept : mRows)
        if (kept.key == key) {
            kept.used = ++mUses;
            return kept.value;
        }
    // A triangle met for the first time may never come again (a moving model's): its rows are
    // worked out by the bands that draw them, side by side, rather than here, alone. One met
    // again is kept.
    u64 hash = 0;
    for (u32 k = 0; k < 3; ++k)
        hash = (hash ^ static_cast<u64>(key.x[k]) ^ static_cast<u64>(key.y[k]) << 32) * 0x9E3779B97F4A7C15ull;
    std::optional<TriangleKey>& seen = mSeen[static_cast<size_t>(hash >> 58) % kSeen];
    if (seen != key) {
        seen = key;
        return nullptr;
    }
    auto rows = std::make_shared<Rows>(static_cast<size_t>(p.box.bottom - p.box.top));
    const TriangleEdges edges(p);
    for (s32 py = p.box.top; py < p.box.bottom; ++py) {
        auto& [left, right] = (*rows)[static_cast<size_t>(py - p.box.top)];
        edges.row(p, py, left, right);
    }
    Kept<TriangleKey, Rows>& slot =
        mRows.size() < kKept
            ? mRows.emplace_back()
            : *std::min_element(mRows.begin(), mRows.end(),
                                [](const auto& a, const auto& b) { return a.used < b.used; });
    slot = {key, std::move(rows), ++mUses};
    return slot.value;
}

bool GeometryMemo::wholeCopy(const std::vector<u64>& key, bool& whole, u64& samples) {
    for (WholeCopy& kept : mCopies)
        if (kept.key == key) {
            kept.used = ++mUses;
            whole = kept.whole;
            samples = kept.samples;
            return true;
        }
    return false;
}

void GeometryMemo::keepWholeCopy(std::vector<u64> key, bool whole, u64 samples) {
    WholeCopy& slot = mCopies.size() < kKept
                          ? mCopies.emplace_back()
                          : *std::min_element(mCopies.begin(), mCopies.end(),
                                              [](const auto& a, const auto& b) { return a.used < b.used; });
    slot = {std::move(key), whole, samples, ++mUses};
}

std::shared_ptr<const GeometryMemo::Runs> GeometryMemo::uncovered(const std::vector<u64>& key) {
    for (Kept<std::vector<u64>, Runs>& kept : mUncovered)
        if (kept.key == key) {
            kept.used = ++mUses;
            return kept.value;
        }
    return nullptr;
}

void GeometryMemo::keepUncovered(std::vector<u64> key, std::shared_ptr<const Runs> runs) {
    Kept<std::vector<u64>, Runs>& slot =
        mUncovered.size() < kKept
            ? mUncovered.emplace_back()
            : *std::min_element(mUncovered.begin(), mUncovered.end(),
                                [](const auto& a, const auto& b) { return a.used < b.used; });
    slot = {std::move(key), std::move(runs), ++mUses};
}

std::shared_ptr<const GeometryMemo::Columns>
GeometryMemo::columns(const ColumnKey& key, const std::function<void(Columns&)>& make) {
    for (Kept<ColumnKey, Columns>& kept : mColumns)
        if (kept.key == key) {
            kept.used = ++mUses;
            return kept.value;
        }
    auto columns = std::make_shared<Columns>();
    make(*columns);
    Kept<ColumnKey, Columns>& slot =
        mColumns.size() < kKept
            ? mColumns.emplace_back()
            : *std::min_element(mColumns.begin(), mColumns.end(),
                                [](const auto& a, const auto& b) { return a.used < b.used; });
    slot = {key, std::move(columns), ++mUses};
    return slot.value;
}

namespace {

// What a draw's bands share, worked out once on the calling thread: the copy path's source columns
// of each triangle or the span form's, the one result of each triangle whose pixels all take the
// same inputs (blended rows), and the rows of each triangle.
class DrawPlan {
public:
    DrawPlan(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives)
        : mSetup(setup), mPrimitives(primitives) {
        const bool plain = setup.options.plain;
        // The copy columns of every triangle in one block: a block each would cost a small
        // triangle more than its pixels.
        if (setup.copyPath) {
            mColumnAt.assign(primitives.size(), kNoColumns);
            for (size_t i = 0; i < primitives.size(); ++i) {
                const size_t at = mColumnData.size();
                if (copyColumns(setup, primitives[i], mColumnData))
                    mColumnAt[i] = at;
            }
        }
        const bool spanForm = setup.span.valid || setup.span.lineColour >= 0;
        mSpans.resize(spanForm ? primitives.size() : 0);
        for (size_t i = 0; i < mSpans.size(); ++i)
            spanColumns(setup, primitives[i], mSpans[i], i > 0 ? &mSpans[i - 1] : nullptr);
        mUniforms.resize(setup.rowBlend != RowBlend::None ? primitives.size() : 0);
        for (size_t i = 0; i < mUniforms.size(); ++i)
            uniformColour(setup, primitives[i], mUniforms[i]);
        // None for a draw of small triangles alone: a block of nulls would cost it more than the
        // look-ups it saves.
        if (!plain && setup.options.geometry != nullptr &&
            std::any_of(primitives.begin(), primitives.end(), memoMayKeep))
            mRows = memoRows(setup, primitives);
    }

    // Before the draw is split into bands: every band looks at every primitive, and finds those it
    // meets by their rows alone, without reading their records. One band of all the rows meets
    // them all.
    void splitIntoBands() {
        mBoxRows.reserve(mPrimitives.size());
        for (const SetupPrimitive& p : mPrimitives)
            mBoxRows.emplace_back(p.box.top, p.box.bottom);
    }

    // Draws rows [top, bottom) of every primitive, in order; answers the samples that passed.
    u64 band(s32 top, s32 bottom) const {
        u64 samples = 0;
        KeptCopySpanTerms kept;
        for (size_t i = 0; i < mPrimitives.size(); ++i) {
            if (!mBoxRows.empty() && (mBoxRows[i].second <= top || mBoxRows[i].first >= bottom))
                continue;
            const SetupPrimitive& p = mPrimitives[i];
            if (!mSetup.options.plain && p.kind == SetupPrimitive::Kind::Triangle)
                samples += rasteriseSpans(
                    mSetup, p, mRows.empty() ? nullptr : mRows[i].get(),
                    mColumnAt.empty() || mColumnAt[i] == kNoColumns ? nullptr
                                                                    : mColumnData.data() + mColumnAt[i],
                    mSpans.empty() ? mNoSpan : mSpans[i], mUniforms.empty() ? mNotUniform : mUniforms[i],
                    std::max(top, p.box.top), std::min(bottom, p.box.bottom), kept);
            else
                samples += rasteriseRows(mSetup, p, top, bottom);
        }
        return samples;
    }

private:
    const DrawSetup& mSetup;
    const std::vector<SetupPrimitive>& mPrimitives;
    static constexpr size_t kNoColumns = ~size_t{0};
    std::vector<s64> mColumnData;
    std::vector<size_t> mColumnAt; // each triangle's first column in mColumnData, or kNoColumns
    std::vector<SpanColumns> mSpans;
    std::vector<UniformColour> mUniforms;
    std::vector<std::shared_ptr<const GeometryMemo::Rows>> mRows;
    std::vector<std::pair<s32, s32>> mBoxRows; // each primitive's box's top and bottom, when split
    const SpanColumns mNoSpan;
    const UniformColour mNotUniform;
};

} // namespace

std::vector<s32> bandEdges(const std::vector<s64>& rowWork, u32 threads, s32 first) {
    const s32 rows = static_cast<s32>(rowWork.size());
    s64 total = 0;
    for (const s64 w : rowWork)
        total += w;
    std::vector<s32> edges{first};
    // The threads take the bands in order, so bands that shrink as the run goes on keep them all
    // busy to its end: the first are large, for few hand-overs, the last small, to even out what
    // the rows really cost against their estimate.
    const s64 threadShare = std::max<s64>(1, 2 * static_cast<s64>(std::max(threads, 1u)));
    const s64 least = std::max<s64>(1, total / (threadShare * kLastBandsPerThreadShare));
    s64 done = 0;
    s32 r = 0;
    while (r < rows) {
        const s64 share = std::max(least, (total - done) / threadShare);
        const s32 start = r;
        s64 work = 0;
        while (r < rows && (r - start < kLeastBandRows || work < share))
            work += rowWork[static_cast<size_t>(r++)];
        // A last band too thin to stand alone goes with the one before.
        if (rows - r < kLeastBandRows)
            r = rows;
        done += work;
        edges.push_back(first + r);
    }
    return edges;
}

namespace {

bool writtenLevel(const DrawSetup& setup, const SamplerSetup& sampler) {
    if (sampler.source == nullptr)
        return false;
    for (const std::shared_ptr<LevelStorage>& level : sampler.source->levels()) {
        if (setup.targets.depth != nullptr && level.get() == &setup.targets.depth->storage())
            return true;
        for (const MemorySurface* target : setup.targets.colour)
            if (target != nullptr && level.get() == &target->storage())
                return true;
    }
    return false;
}

} // namespace

bool planesReadOwnRows(const SetupPrimitive& p, const RowSampler& sampler) {
    const Interpolants& planes = p.planes;
    const f32* vPlane = planes.v[0][1];
    // v's x term is zero: every pixel of a row has its v but for the sign of a zero, which takes
    // the same steps.
    if (p.kind != SetupPrimitive::Kind::Triangle || !planes.flatW || vPlane[1] != 0.0f)
        return false;
    const f32 dx = static_cast<f32>(p.box.left) - planes.originX;
    for (s32 py = p.box.top; py < p.box.bottom; ++py) {
        const f32 dy = static_cast<f32>(py) - planes.originY;
        s64 low = 0;
        f32 weight = 0;
        rowLinearStep(planeValue(vPlane, dx, dy, planes.w), sampler.heightF, low, weight);
        if (low != py || weight != 0.0f)
            return false;
    }
    return true;
}

bool samplesNothing(u32 routine, const RoutineDrawData* data) {
    return fogSamplesNothing(routine) || (data != nullptr && waterSamplesNothing(routine, *data));
}

bool readsOwnRows(u32 routine, const SamplerSetup& sampler, const RowSampler& row,
                  const std::vector<SetupPrimitive>& primitives) {
    // One level, bilinear at every level of detail, of bytes / 255 (finite, never -0).
    if (!samplesAtInputCoordinate(routine) || sampler.source == nullptr ||
        sampler.source->levels().size() != 1 || row.kind != RowSampler::Kind::Linear || row.lod ||
        row.channels == nullptr || row.channels->half || !row.channels->unitChannels)
        return false;
    // Wrapped on both axes, the sample loads its weight-0 row too, which a band beside may be
    // writing: the value changes nothing, but the read would race.
    if (row.wrapSize[0] != 0 && row.wrapSize[1] != 0)
        return false;
    return std::all_of(primitives.begin(), primitives.end(),
                       [&](const SetupPrimitive& p) { return planesReadOwnRows(p, row); });
}

namespace {

// Whether bands may draw a draw, each pixel reading what it reads on one thread. A band draws
// whole rows, in the order one thread draws them, so what a pixel reads of its own row of a level
// the draw writes is safe; another row of it may be written by a band beside it meanwhile.
bool bandsKeepReads(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives) {
    const u32 routine = setup.state.pixelShader != nullptr ? setup.state.pixelShader->routineId() : 0;
    if (samplesNothing(routine, setup.pixelContext.drawData))
        return true;
    for (u32 slot = 0; slot < kSamplerSlots; ++slot)
        if (writtenLevel(setup, setup.samplers[slot]) &&
            (slot >= kPixelSamplers ||
             !readsOwnRows(routine, setup.samplers[slot], setup.rowSamplers[slot], primitives)))
            return false;
    return true;
}

} // namespace

std::vector<s32> evenBandEdges(s32 first, s32 rows, u32 threads) {
    const s32 jobs = std::min(std::max(rows, 1), static_cast<s32>(std::max(threads, 1u)));
    std::vector<s32> edges;
    for (s32 j = 0; j <= jobs; ++j)
        edges.push_back(first + static_cast<s32>(static_cast<s64>(rows) * j / jobs));
    return edges;
}

u64 rasterise(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives) {
    const RasterDraw draw{&setup, &primitives};
    return rasteriseDraws(&draw, 1);
}

u64 rasteriseDraws(const RasterDraw* draws, size_t count) {
    if (count == 0)
        return 0;
    std::vector<DrawPlan> plans;
    plans.reserve(count);
    for (size_t d = 0; d < count; ++d)
        plans.emplace_back(*draws[d].setup, *draws[d].primitives);
    const DrawSetup& lead = *draws[0].setup;
    const Rect& area = lead.area;
    const auto band = [&](s32 top, s32 bottom) {
        u64 samples = 0;
        for (const DrawPlan& plan : plans)
            samples += plan.band(top, bottom);
        return samples;
    };
    RasterWorkers* workers = lead.options.plain ? nullptr : lead.options.workers;
    for (size_t d = 0; d < count && workers != nullptr; ++d)
        if (!bandsKeepReads(*draws[d].setup, *draws[d].primitives))
            workers = nullptr;
    // One thread draws it all: the primitives' boxes need not be read beforehand.
    if (workers == nullptr || workers->width() == 1)
        return band(area.top, area.bottom);
    // Pixels the draws may cover: half a triangle's box, a line's length. Only the rows the
    // primitives' boxes reach have work: the bands split those.
    u64 pixels = 0;
    s32 first = area.bottom, last = area.top;
    for (size_t d = 0; d < count; ++d)
        for (const SetupPrimitive& p : *draws[d].primitives) {
            pixels += estimatedPixels(p);
            first = std::min(first, std::max(area.top, p.box.top));
            last = std::max(last, std::min(area.bottom, p.box.bottom));
        }
    const s32 rows = last - first;
    if (rows < 2)
        return band(area.top, area.bottom);
    // A draw of few rows (a simulation's small map) goes to bands of a row or more a thread.
    const bool fewRows = rows < 2 * kMinBandRows;
    if (pixels < kBandPixels || fewRows) {
        // A small draw of a routine that costs little a pixel is not worth the threads' hand-over;
        // its time tells whether the routine's next small draws are.
        const u32 routine = lead.state.pixelShader != nullptr ? lead.state.pixelShader->routineId() : 0;
        if (static_cast<f64>(pixels) * gRoutineCosts.secondsPerPixel(routine) < kBandWork) {
            const auto start = std::chrono::steady_clock::now();
            const u64 samples = band(area.top, area.bottom);
            const f64 seconds = std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();
            if (pixels > 0)
                gRoutineCosts.keep(routine, seconds / static_cast<f64>(pixels));
            return samples;
        }
    }
    // Bands split the rows; every band draws all primitives in order, so each pixel sees the
    // same sequence of writes as on one thread.
    // A band's work: the boxes' widths summed over its rows, so that a band of many primitives'
    // rows is not as tall as one of few.
    std::vector<s64> rowWork(static_cast<size_t>(rows) + 1, 0);
    for (size_t d = 0; d < count; ++d)
        for (const SetupPrimitive& p : *draws[d].primitives) {
            const s32 top = std::max(first, p.box.top), bottom = std::min(last, p.box.bottom);
            if (top >= bottom)
                continue;
            const s64 width = std::max<s64>(1, static_cast<s64>(p.box.right) - p.box.left);
            rowWork[static_cast<size_t>(top - first)] += width;
            rowWork[static_cast<size_t>(bottom - first)] -= width;
        }
    s64 running = 0;
    for (s32 r = 0; r < rows; ++r) {
        running += rowWork[static_cast<size_t>(r)];
        rowWork[static_cast<size_t>(r)] = running + 1; // a row of no box still costs its visit
    }
    rowWork.pop_back();
    const std::vector<s32> edges =
        fewRows ? evenBandEdges(first, rows, workers->width()) : bandEdges(rowWork, workers->width(), first);
    const u32 jobs = static_cast<u32>(edges.size() - 1);
    for (DrawPlan& plan : plans)
        plan.splitIntoBands();
    std::vector<u64> counts(jobs, 0);
    workers->run(jobs, [&](u32 j) { counts[j] = band(edges[j], edges[j + 1]); });
    u64 samples = 0;
    for (u64 c : counts)
        samples += c;
    return samples;
}

u64 coveredSamples(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives) {
    const Rect& area = setup.area;
    const std::vector<std::shared_ptr<const GeometryMemo::Rows>> rows = memoRows(setup, primitives);
    u64 count = 0;
    for (size_t i = 0; i < primitives.size(); ++i) {
        const SetupPrimitive& p = primitives[i];
        for (s32 py = std::max(p.box.top, area.top); py < std::min(p.box.bottom, area.bottom); ++py) {
            s64 left = 0, right = -1;
            triangleRow(p, rows[i].get(), py, left, right);
            left = std::max<s64>(left, area.left);
            right = std::min<s64>(right, static_cast<s64>(area.right) - 1);
            if (right >= left)
                count += static_cast<u64>(right - left + 1);
        }
    }
    return count;
}

const LevelStorage* wholeLevelCopy(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives,
                                   u64& samples) {
    MemorySurface* target = setup.targets.colour[0];
    // The span form's unblended rows of an 8-bit target, every channel written, nothing tested.
    if (setup.options.plain || !setup.span.valid || setup.rowEntry == nullptr ||
        setup.rowTarget != RowTarget::Bytes || target == nullptr || setup.blend ||
        setup.writeMask[0] != 0xF || primitives.empty())
        return nullptr;
    const SamplerSetup& sampler = setup.samplers[setup.span.sampler];
    const RowSampler& s = setup.rowSamplers[setup.span.sampler];
    if (sampler.source == nullptr || sampler.source->levels().size() != 1)
        return nullptr;
    const LevelStorage& level = *sampler.source->levels().front();
    const LevelStorage& to = target->storage();
    const Rect& area = setup.area;
    if (&level == &to || level.data() != s.bits || level.fillPending || level.locked || to.locked ||
        level.format != to.format || level.width != to.width || level.height != to.height ||
        level.depth != 1 || to.depth != 1 || level.rowPitch != to.rowPitch || s.rowPitch != level.rowPitch ||
        s.channels->texelBytes != 4 || area.left != 0 || area.top != 0 ||
        area.right != static_cast<s32>(to.width) || area.bottom != static_cast<s32>(to.height))
        return nullptr;
    // Each triangle's rows are its texel rows' bytes from its own column on.
    std::vector<SpanColumns> spans(primitives.size());
    for (size_t i = 0; i < primitives.size(); ++i) {
        const SetupPrimitive& p = primitives[i];
        if (p.kind != SetupPrimitive::Kind::Triangle)
            return nullptr;
        spanColumns(setup, p, spans[i], i > 0 ? &spans[i - 1] : nullptr);
        const SpanColumns& c = spans[i];
        if (c.fill || !c.wordCopy || c.ownAlpha ||
            c.offsets().size() != static_cast<size_t>(p.box.right - p.box.left) ||
            c.offsets().front() != static_cast<s64>(p.box.left) * 4)
            return nullptr;
    }
    // And every row is covered from end to end, each part from the texel row of its own row.
    const auto covered = [&](u64& count) {
        count = 0;
        std::vector<std::pair<s64, s64>> runs;
        runs.reserve(primitives.size());
        const std::vector<std::shared_ptr<const GeometryMemo::Rows>> rows = memoRows(setup, primitives);
        for (s32 py = 0; py < area.bottom; ++py) {
            runs.clear();
            for (size_t i = 0; i < primitives.size(); ++i) {
                const SetupPrimitive& p = primitives[i];
                if (py < p.box.top || py >= p.box.bottom)
                    continue;
                s64 left = 0, right = -1;
                triangleRow(p, rows[i].get(), py, left, right);
                if (right < left)
                    continue;
                u32 y = 0;
                if (left < 0 || right >= area.right || !spanTexelRow(setup, p, py, left, y) ||
                    y != static_cast<u32>(py))
                    return false;
                count += static_cast<u64>(right - left + 1);
                runs.emplace_back(left, right);
            }
            std::sort(runs.begin(), runs.end());
            s64 next = 0; // the first pixel of the row not yet covered
            for (const auto& [left, right] : runs) {
                if (left > next)
                    return false;
                next = std::max(next, right + 1);
            }
            if (next < area.right)
                return false;
        }
        return true;
    };
    GeometryMemo* memo = setup.options.geometry;
    if (memo == nullptr)
        return covered(samples) ? &level : nullptr;
    // Everything the rows' test reads: the area, the span form's v axis and the sampler's
    // height, and each triangle's vertices, box and v plane.
    const auto bits = [](f32 v) { return static_cast<u64>(std::bit_cast<u32>(v)); };
    std::vector<u64> key = {static_cast<u64>(area.right),
                            static_cast<u64>(area.bottom),
                            bits(setup.span.scale[1]),
                            bits(setup.span.offset[1]),
                            bits(s.heightF),
                            s.height,
                            s.address[1]};
    for (const SetupPrimitive& p : primitives) {
        key.insert(key.end(),
                   {static_cast<u64>(p.x[0]), static_cast<u64>(p.x[1]), static_cast<u64>(p.x[2]),
                    static_cast<u64>(p.y[0]), static_cast<u64>(p.y[1]), static_cast<u64>(p.y[2]),
                    static_cast<u64>(p.topLeft[0]) | static_cast<u64>(p.topLeft[1]) << 1 |
                        static_cast<u64>(p.topLeft[2]) << 2,
                    static_cast<u64>(static_cast<u32>(p.box.left)) << 32 | static_cast<u32>(p.box.right),
                    static_cast<u64>(static_cast<u32>(p.box.top)) << 32 | static_cast<u32>(p.box.bottom)});
        const f32* v = p.planes.v[0][1];
        key.insert(key.end(), {bits(v[0]) << 32 | bits(v[1]), bits(v[2]) << 32 | bits(p.planes.originX),
                               bits(p.planes.originY) << 32 | bits(p.planes.w)});
    }
    bool whole = false;
    if (!memo->wholeCopy(key, whole, samples)) {
        whole = covered(samples);
        memo->keepWholeCopy(std::move(key), whole, samples);
    }
    return whole ? &level : nullptr;
}

} // namespace port::gpu
