#pragma once

// The camera math of a draw context: the view block that shaders read their transforms from, the
// six frustum planes the culls test against, and the projection of a world point into viewport
// pixels. Matrices are row-major and used with row vectors (p x M); clip space has x and y in
// -1..1 and z in 0..1. Pure functions: the recorder owns the blocks they fill.

#include "engine/core/math/math_types.h"

inline constexpr u32 kViewBlockWords = 108;
inline constexpr u32 kFrustumBlockWords = 24;

// Word offsets inside the view block.
inline constexpr u32 kViewBlockViewProjection = 0;         // 16 words
inline constexpr u32 kViewBlockEyePosition = 16;           // 3 words
inline constexpr u32 kViewBlockNearValue = 19;             // projection[3][2] / projection[2][2]
inline constexpr u32 kViewBlockViewDirection = 20;         // 3 words
inline constexpr u32 kViewBlockViewDistance = 23;          // as given
inline constexpr u32 kViewBlockDepthLog = 24;              // log2(max(F, 1) + 1), F = [3][2] / ([2][2] + 1)
inline constexpr u32 kViewBlockDepthLogInverse = 25;       // its reciprocal
inline constexpr u32 kViewBlockDefaultWords = 26;          // 2 words the parameter's default data keeps
inline constexpr u32 kViewBlockView = 28;                  // 16 words
inline constexpr u32 kViewBlockInverseView = 44;           // 16 words: the camera's world matrix
inline constexpr u32 kViewBlockProjection = 60;            // 16 words
inline constexpr u32 kViewBlockInverseProjection = 76;     // 16 words
inline constexpr u32 kViewBlockInverseViewProjection = 92; // 16 words

// The planes of the frustum block, 4 words each (a, b, c, d); a point is inside a plane when
// a x + b y + c z + d >= 0.
enum FrustumPlane : u32 {
    kFrustumRight = 0,  // clip x = +1
    kFrustumLeft = 1,   // clip x = -1
    kFrustumTop = 2,    // clip y = +1
    kFrustumBottom = 3, // clip y = -1
    kFrustumFar = 4,    // clip z = 1
    kFrustumNear = 5,   // clip z = 0
    kFrustumPlaneCount = 6,
};
inline constexpr u32 kFrustumAllInside = 0x3F;

// Returned by the culls when the shape lies wholly outside one plane.
inline constexpr s32 kCullOutside = -1;

// Fills every word of `block` (kViewBlockWords) except the two default-data words 26-27, which the
// caller has copied in beforehand. The inverse view assumes an orthonormal view.
void buildViewBlock(f32* block, const Matrix44& view, const Matrix44& projection, f32 viewDistance);

// The inverse of a rotation-plus-translation view: the transposed rotation and the eye position.
Matrix44 inverseOrthonormalView(const Matrix44& view);
// The general inverse (by cofactors); the identity for a singular matrix.
Matrix44 inverseOrIdentity(const Matrix44& m);

// A projection whose third diagonal element is negative turns the winding of what it draws: the
// rasterizer's mirrored culling and the opposite plane winding follow it.
inline bool isMirroredProjection(const Matrix44& projection) {
    return projection.m[2][2] < 0.0f;
}

// Writes the six planes (kFrustumBlockWords) of the clip box seen through `inverseViewProjection`,
// normals pointing inward; `mirrored` as isMirroredProjection of the projection.
void buildFrustumPlanes(f32* planes, const Matrix44& inverseViewProjection, bool mirrored);

// The culls: kCullOutside when the shape is wholly outside a plane, else `mask` extended by the bit
// of every plane the shape is wholly inside. Planes whose bit is already in `mask` are skipped (a
// caller passes the mask of an enclosing volume); 0 tests every plane.
// `sphere` is centre x, y, z and radius.
s32 cullSphere(const f32* planes, const f32 sphere[4], u32 mask);
// `minimum` and `maximum` are x, y, z with the fourth word ignored.
s32 cullAabb(const f32* planes, const f32 minimum[4], const f32 maximum[4], u32 mask);
// `obb` is a row-major 4x4 matrix (rows 0-2 the axes, row 3 the centre) and three half extents.
s32 cullObb(const f32* planes, const f32* obb, u32 mask);

// A world point in viewport pixels from the top-left corner: x, y, depth z / w' and w', with
// w' = max(w, 2^-23) so that points behind the camera stay finite.
Vector4 projectToScreen(const Matrix44& viewProjection, const Vector3& position, f32 viewportWidth,
                        f32 viewportHeight);
