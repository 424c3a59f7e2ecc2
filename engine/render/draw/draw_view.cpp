#include "engine/render/draw/draw_view.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void writeMatrix(f32* block, u32 word, const Matrix44& m) {
    std::memcpy(block + word, &m.m[0][0], sizeof(m.m));
}

// The three corners of each plane's face, as indices into the corner table below, wound so that
// (c1 - c0) x (c2 - c0) points into the clip box.
constexpr u8 kPlaneCorners[kFrustumPlaneCount][3] = {
    {7, 3, 5}, // right: (1,1,1), (1,1,0), (1,-1,1)
    {4, 2, 6}, // left: (-1,-1,1), (-1,1,0), (-1,1,1)
    {6, 3, 7}, // top: (-1,1,1), (1,1,0), (1,1,1)
    {5, 1, 4}, // bottom: (1,-1,1), (1,-1,0), (-1,-1,1)
    {5, 6, 7}, // far: (1,-1,1), (-1,1,1), (1,1,1)
    {3, 2, 1}, // near: (1,1,0), (-1,1,0), (1,-1,0)
};

// Corner i of the clip box: x = +1 when bit 0 is set, y = +1 with bit 1, z = 1 with bit 2.
Vector4 clipCorner(u32 i) {
    return Vector4{i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : 0.0f, 1.0f};
}

f32 planeDistance(const f32* plane, f32 x, f32 y, f32 z) {
    return plane[0] * x + plane[1] * y + plane[2] * z + plane[3];
}

// A box whose centre lies `s` in front of plane i and which reaches `r` along the plane's normal:
// false when it is wholly behind; the plane's bit when it is wholly in front (touching is not).
bool boxAgainstPlane(f32 s, f32 r, u32 plane, u32& mask) {
    if (s + r < 0.0f)
        return false;
    if (s - r > 0.0f)
        mask |= 1u << plane;
    return true;
}

} // namespace

Matrix44 inverseOrthonormalView(const Matrix44& view) {
    // The eye is -t R^T: the translation dotted with each row of the rotation (each column of the
    // transposed one). Dotting with the view's columns would give the eye only for an unrotated view.
    return rigidInverse(view);
}

Matrix44 inverseOrIdentity(const Matrix44& m) {
    Matrix44 out;
    return invert(m, out) ? out : identityMatrix();
}

void buildViewBlock(f32* block, const Matrix44& view, const Matrix44& projection, f32 viewDistance) {
    const Matrix44 viewProjection = multiply(view, projection);
    const Matrix44 inverseView = inverseOrthonormalView(view);

    writeMatrix(block, kViewBlockViewProjection, viewProjection);
    for (u32 k = 0; k < 3; ++k) {
        block[kViewBlockEyePosition + k] = inverseView.m[3][k];
        block[kViewBlockViewDirection + k] = -inverseView.m[2][k];
    }
    block[kViewBlockNearValue] = projection.m[3][2] / projection.m[2][2];
    block[kViewBlockViewDistance] = viewDistance;
    // For a perspective projection F is the far distance.
    const f32 far = projection.m[3][2] / (projection.m[2][2] + 1.0f);
    const f32 depthLog = std::log2(std::max(far, 1.0f) + 1.0f);
    block[kViewBlockDepthLog] = depthLog;
    block[kViewBlockDepthLogInverse] = 1.0f / depthLog;
    writeMatrix(block, kViewBlockView, view);
    writeMatrix(block, kViewBlockInverseView, inverseView);
    writeMatrix(block, kViewBlockProjection, projection);
    writeMatrix(block, kViewBlockInverseProjection, inverseOrIdentity(projection));
    writeMatrix(block, kViewBlockInverseViewProjection, inverseOrIdentity(viewProjection));
}

void buildFrustumPlanes(f32* planes, const Matrix44& inverseViewProjection, bool mirrored) {
    Vector3 corners[8];
    for (u32 i = 0; i < 8; ++i) {
        Vector4 p = rowTimesMatrix(clipCorner(i), inverseViewProjection);
        // Corners behind the eye (w <= 0) are taken undivided.
        if (p.w > 0.0f)
            p = scale4(p, 1.0f / p.w);
        corners[i] = Vector3{p.x, p.y, p.z, 0.0f};
    }
    for (u32 plane = 0; plane < kFrustumPlaneCount; ++plane) {
        const Vector3& c0 = corners[kPlaneCorners[plane][0]];
        const Vector3& c1 = corners[kPlaneCorners[plane][1]];
        const Vector3& c2 = corners[kPlaneCorners[plane][2]];
        // A mirroring transform turns the winding of the corners; the opposite winding (c0, c2, c1)
        // keeps the normal inward.
        const Vector3 normal =
            normalised(mirrored ? cross(sub(c2, c0), sub(c1, c0)) : cross(sub(c1, c0), sub(c2, c0)));
        f32* out = planes + plane * 4;
        out[0] = normal.x;
        out[1] = normal.y;
        out[2] = normal.z;
        out[3] = -dot(normal, c0);
    }
}

s32 cullSphere(const f32* planes, const f32 sphere[4], u32 mask) {
    const f32 radius = sphere[3];
    for (u32 i = 0; i < kFrustumPlaneCount; ++i) {
        if (mask & (1u << i))
            continue;
        const f32 s = planeDistance(planes + i * 4, sphere[0], sphere[1], sphere[2]);
        if (s < -radius)
            return kCullOutside;
        if (s >= radius)
            mask |= 1u << i;
    }
    return static_cast<s32>(mask);
}

s32 cullAabb(const f32* planes, const f32 minimum[4], const f32 maximum[4], u32 mask) {
    f32 centre[3];
    f32 half[3];
    for (u32 k = 0; k < 3; ++k) {
        centre[k] = (minimum[k] + maximum[k]) * 0.5f;
        half[k] = maximum[k] - centre[k];
    }
    for (u32 i = 0; i < kFrustumPlaneCount; ++i) {
        if (mask & (1u << i))
            continue;
        const f32* plane = planes + i * 4;
        const f32 s = planeDistance(plane, centre[0], centre[1], centre[2]);
        const f32 r =
            std::fabs(plane[0]) * half[0] + std::fabs(plane[1]) * half[1] + std::fabs(plane[2]) * half[2];
        if (!boxAgainstPlane(s, r, i, mask))
            return kCullOutside;
    }
    return static_cast<s32>(mask);
}

s32 cullObb(const f32* planes, const f32* obb, u32 mask) {
    const f32* extents = obb + 16;
    for (u32 i = 0; i < kFrustumPlaneCount; ++i) {
        if (mask & (1u << i))
            continue;
        const f32* plane = planes + i * 4;
        const f32 length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        f32 q[4];
        for (u32 k = 0; k < 4; ++k) {
            const f32* row = obb + k * 4;
            q[k] = length * (plane[0] * row[0] + plane[1] * row[1] + plane[2] * row[2] + plane[3] * row[3]);
        }
        const f32 s = q[3];
        const f32 r =
            std::fabs(q[0]) * extents[0] + std::fabs(q[1]) * extents[1] + std::fabs(q[2]) * extents[2];
        if (!boxAgainstPlane(s, r, i, mask))
            return kCullOutside;
    }
    return static_cast<s32>(mask);
}

Vector4 projectToScreen(const Matrix44& viewProjection, const Vector3& position, f32 viewportWidth,
                        f32 viewportHeight) {
    const Vector4 clip = rowTimesMatrix(Vector4{position.x, position.y, position.z, 1.0f}, viewProjection);
    const f32 w = std::max(clip.w, kNormaliseEpsilon);
    return Vector4{(clip.x / w + 1.0f) * viewportWidth * 0.5f, (1.0f - clip.y / w) * viewportHeight * 0.5f,
                   clip.z / w, w};
}
