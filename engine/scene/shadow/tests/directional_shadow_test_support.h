#pragma once

// What the sun-shadow tests share: a double-precision reference of the matrix work (4 x 4 inverse,
// products, the right-handed look-at and orthographic camera), a context whose camera the test sets,
// and the recording hooks of the spot and point tests.

#include "engine/core/math/vector_math.h"
#include "engine/scene/shadow/directional_shadow.h"
#include "engine/scene/shadow/tests/shadow_kind_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace sunref {

struct Vec {
    double x = 0.0, y = 0.0, z = 0.0;
};
struct Mat {
    double m[4][4] = {};
};

inline Vec vec(const Vector3& v) {
    return {v.x, v.y, v.z};
}
inline Vec vec(const Vector4& v) {
    return {v.x, v.y, v.z};
}
inline Vec add(const Vec& a, const Vec& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec sub(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec mul(const Vec& a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline double dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Vec& a) {
    return std::sqrt(dot(a, a));
}
inline Vec unit(const Vec& a) {
    const double l = length(a);
    return l < 0x1p-23 ? a : mul(a, 1.0 / l);
}
inline Vec lerp(const Vec& a, const Vec& b, double t) {
    return add(a, mul(sub(b, a), t));
}

inline Mat mat(const Matrix44& f) {
    Mat m;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            m.m[r][c] = f.m[r][c];
    return m;
}
inline Mat identity() {
    Mat m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0;
    return m;
}
inline Mat multiply(const Mat& a, const Mat& b) {
    Mat m;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            for (u32 k = 0; k < 4; ++k)
                m.m[r][c] += a.m[r][k] * b.m[k][c];
    return m;
}
// Gauss-Jordan elimination with partial pivoting; the identity for a singular matrix.
inline Mat inverse(const Mat& in) {
    double a[4][8] = {};
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c)
            a[r][c] = in.m[r][c];
        a[r][4 + r] = 1.0;
    }
    for (u32 c = 0; c < 4; ++c) {
        u32 pivot = c;
        for (u32 r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (a[pivot][c] == 0.0)
            return identity();
        std::swap(a[c], a[pivot]);
        const double p = a[c][c];
        for (double& v : a[c])
            v /= p;
        for (u32 r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double k = a[r][c];
            for (u32 j = 0; j < 8; ++j)
                a[r][j] -= k * a[c][j];
        }
    }
    Mat out;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out.m[r][c] = a[r][4 + c];
    return out;
}
// (p, 1) x m over w.
inline Vec transform(const Vec& p, const Mat& m) {
    double h[4];
    for (u32 c = 0; c < 4; ++c)
        h[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    const double k = h[3] != 0.0 ? 1.0 / h[3] : 0.0;
    return {h[0] * k, h[1] * k, h[2] * k};
}
// Right-handed: the camera looks down its -z axis at `target`.
inline Mat lookAtRH(const Vec& eye, const Vec& target, const Vec& up) {
    const Vec z = unit(sub(eye, target));
    const Vec x = unit(cross(up, z));
    const Vec y = cross(z, x);
    Mat m = identity();
    const Vec axes[3] = {x, y, z};
    for (u32 c = 0; c < 3; ++c) {
        m.m[0][c] = axes[c].x;
        m.m[1][c] = axes[c].y;
        m.m[2][c] = axes[c].z;
        m.m[3][c] = -dot(eye, axes[c]);
    }
    return m;
}
// Depth 0 at `near`, 1 at `far` in front of a right-handed camera.
inline Mat orthoRH(double width, double height, double near, double far) {
    Mat m;
    m.m[0][0] = 2.0 / width;
    m.m[1][1] = 2.0 / height;
    m.m[2][2] = 1.0 / (near - far);
    m.m[3][2] = near / (near - far);
    m.m[3][3] = 1.0;
    return m;
}
// u = (x + w) / 2, v = ((2i + 1) w - y) / (2N).
inline Mat atlas(u32 i, u32 n) {
    Mat m = identity();
    m.m[0][0] = 0.5;
    m.m[3][0] = 0.5;
    m.m[1][1] = -1.0 / (2.0 * n);
    m.m[3][1] = (2.0 * i + 1.0) / (2.0 * n);
    return m;
}

// Every element of `actual` within `tolerance` of the reference, relative to the largest element of
// its row above 1 (a translation row carries the rounding of its largest term).
inline void expectMatrixNear(const Matrix44& actual, const Mat& expected, double tolerance) {
    for (u32 r = 0; r < 4; ++r) {
        double scale = 1.0;
        for (u32 c = 0; c < 4; ++c)
            scale = std::max(scale, std::fabs(expected.m[r][c]));
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance * scale) << "[" << r << "][" << c << "]";
    }
}
inline void expectWordsNear(const f32* words, const Mat& expected, double tolerance) {
    Matrix44 m;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            m.m[r][c] = words[r * 4 + c];
    expectMatrixNear(m, expected, tolerance);
}

} // namespace sunref

// The recording fixture of the shadow kinds with a camera on the context.
class SunShadowTest : public ShadowKindTest {
protected:
    SunShadowTest() {
        mSource.setBlock(ShadowParam::kShadowInfoBlock, 4, -1.0f);
        mSource.setBlock(ShadowParam::kShadowBlock, 4, -1.0f);
        d().setup(mContext->keys.data(), static_cast<u32>(mContext->keys.size()));
    }

    // A camera at `eye` looking at `target` (up y), vertical field of view `fovDegrees`, square aspect.
    void setCamera(const Vector3& eye, const Vector3& target, f32 fovDegrees, f32 near, f32 far,
                   f32 distance = 100.0f) {
        mCameraView = makeLookAtRH(eye, target, {0.0f, 1.0f, 0.0f, 0.0f});
        mCameraProjection = makePerspectiveFovRH(near, far, fovDegrees * 0.017453292f, 1.0f);
        const s32 viewport[4] = {0, 0, 640, 640};
        d().setViewProjection(&mCameraView, &mCameraProjection, viewport, distance);
    }

    Matrix44 mCameraView{};
    Matrix44 mCameraProjection{};
};
