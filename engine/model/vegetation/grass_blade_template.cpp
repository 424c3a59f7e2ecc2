// The chain-blade template: two sample blades of three segments, bent by their force and by a
// gravity that grows per level, twisted per level, with the widths and segment lengths held by a
// few relaxation passes.

#include "engine/model/vegetation/grass_resource.h"

#include <algorithm>
#include <cmath>

namespace grass_blade_detail {

// Vectors shorter than this are not normalised, which keeps a zero length out of the divisions.
constexpr f32 kEpsilon = 1.1920929e-7f;
// Places the four levels at 0, 1/3, 2/3 and 1 on the weight curve, and gives each of the three
// segments its share of the blade's length.
constexpr f32 kThird = 0.33333334f;
constexpr f32 kGravityStep = 4.9f;
constexpr u32 kLevels = 4;
constexpr u32 kRelaxPasses = 4;
constexpr f32 kByteToUnit = 0.003921569f;
// The six triangles of a blade, each (a, b, d): the normal of (b - a) x (d - a).
constexpr u32 kTriangles[6][3] = {{1, 0, 3}, {0, 2, 3}, {4, 3, 2}, {3, 4, 5}, {5, 4, 7}, {4, 6, 7}};

Vector4 bladeAdd(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
Vector4 bladeSub(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
Vector4 bladeScaled(const Vector4& a, f32 s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
f32 bladeLength4(const Vector4& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w);
}
// Unit length over four components; a vector shorter than the threshold as it is.
Vector4 bladeDirection4(const Vector4& a) {
    const f32 length = bladeLength4(a);
    return length < kEpsilon ? a : bladeScaled(a, 1.0f / length);
}
Vector4 bladeCross3(const Vector4& a, const Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
Vector4 bladeUnit3(const Vector4& a) {
    const f32 length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (length < kEpsilon)
        return {a.x, a.y, a.z, 0.0f};
    return {a.x / length, a.y / length, a.z / length, 0.0f};
}

// `point` moved along the line from `from` to distance `distance`.
Vector4 bladeAtDistance(const Vector4& from, const Vector4& point, f32 distance) {
    // A point that coincides with `from` gives no direction to follow, so the result stays at
    // `from` however large `distance` is.
    return bladeAdd(from, bladeScaled(bladeDirection4(bladeSub(point, from)), distance));
}

// The offset turned by the quaternion's matrix as written for a unit quaternion, used as it is.
Vector4 bladeRotated(const Vector4& q, const Vector4& v) {
    const f32 x = v.x, y = v.y, z = v.z;
    return {(1 - 2 * (q.y * q.y + q.z * q.z)) * x + 2 * (q.x * q.y - q.z * q.w) * y +
                2 * (q.x * q.z + q.y * q.w) * z,
            2 * (q.x * q.y + q.z * q.w) * x + (1 - 2 * (q.x * q.x + q.z * q.z)) * y +
                2 * (q.y * q.z - q.x * q.w) * z,
            2 * (q.x * q.z - q.y * q.w) * x + 2 * (q.y * q.z + q.x * q.w) * y +
                (1 - 2 * (q.x * q.x + q.y * q.y)) * z,
            0.0f};
}

// Where one blade goes: eight entries per array, with the left vertex of level m at 2m and the
// right one at 2m + 1.
struct BladeOut {
    Vector4* position;
    Vector4* normal;
    Vector4* widthDir;
};

// Climbs the four levels with a running base and a half-width offset for each side, then stores
// the sway weights and last the normals, which need every position in place. The base found at the
// end of level m is used by level m + 1, so level 0 sits unbent at the root: with a `halfWidth` of
// 3 its vertices lie at x = 3 and x = -3.
void buildBlade(const rGrass::cChainGrass& force, f32 halfWidth, f32 segment, const HermiteCurve& weight,
                const BladeOut& out) {
    Vector4* p = out.position;
    const f32 fx = force.mDirection.x * force.mPower;
    const f32 fy = force.mDirection.y * force.mPower;
    const f32 fz = force.mDirection.z * force.mPower;
    const f32 s = std::sin(force.mTheta);
    const f32 c = std::cos(force.mTheta);
    // The right side follows the force turned by the twist.
    const f32 tx = c * fx + s * fz;
    const f32 tz = -s * fx + c * fz;
    Vector4 baseLeft{}, baseRight{};
    Vector4 offsetLeft{halfWidth, 0.0f, 0.0f, 0.0f};
    Vector4 offsetRight{-halfWidth, 0.0f, 0.0f, 0.0f};
    // The twist turns the force about y, which leaves its height unchanged, so both sides start
    // from `fy`.
    f32 yLeft = fy, yRight = fy;
    const f32 halfTwist = std::sin(force.mTheta * 0.5f);
    const f32 twistW = std::cos(force.mTheta * 0.5f);
    for (u32 m = 0; m < kLevels; ++m) {
        Vector4& left = p[2 * m];
        Vector4& right = p[2 * m + 1];
        left = bladeAdd(baseLeft, offsetLeft);
        right = bladeAdd(baseRight, offsetRight);
        out.normal[2 * m] = Vector4{};
        out.normal[2 * m + 1] = Vector4{};
        // Setting one length disturbs the other, hence the repeated passes. The segment pull runs
        // first and the width last, so the width is met when the loop ends while the segment
        // length is only approached. Level 0 has no level below and gets the width step alone.
        for (u32 pass = 0; pass < kRelaxPasses; ++pass) {
            if (m > 0) {
                right = bladeAtDistance(p[2 * m - 1], right, segment);
                left = bladeAtDistance(p[2 * m - 2], left, segment);
            }
            const Vector4 middle = bladeScaled(bladeAdd(left, right), 0.5f);
            right = bladeAtDistance(middle, right, halfWidth);
            left = bladeAtDistance(middle, left, halfWidth);
        }
        // The pull grows with height because the step accumulates: with `fy` = 10 the three
        // segments use heights of 5.1, 0.2 and -4.7, so the blade rises, levels out and then
        // droops.
        yLeft -= kGravityStep;
        const Vector4 dirLeft = bladeDirection4(Vector4{fx, yLeft, fz, 1.0f});
        baseLeft = bladeAdd(baseLeft, bladeScaled(dirLeft, segment));
        yRight -= kGravityStep;
        const Vector4 dirRight = bladeDirection4(Vector4{tx, yRight, tz, 0.0f});
        baseRight = bladeAdd(baseRight, bladeScaled(dirRight, segment));
        // Turns about the left side's growth direction by `mTheta`. Both offsets take the same
        // turn and it is applied once per level, so the twist adds up towards the tip.
        const Vector4 q{halfTwist * dirLeft.x, halfTwist * dirLeft.y, halfTwist * dirLeft.z, twistW};
        offsetLeft = bladeRotated(q, offsetLeft);
        offsetRight = bladeRotated(q, offsetRight);
        // Must precede the direction below and the next level's relaxation, since both measure
        // over four components and a leftover w would count as length.
        left.w = 0.0f;
        right.w = 0.0f;
        Vector4 across = bladeDirection4(bladeSub(right, left));
        across.w = 0.0f;
        out.widthDir[2 * m] = across;
        out.widthDir[2 * m + 1] = across;
    }
    for (u32 m = 0; m < kLevels; ++m) {
        // From here on w carries the sway weight instead of a coordinate, so this has to wait
        // until all distance work on the positions is done.
        const f32 sway = weight.evaluate(static_cast<f32>(m) * kThird);
        p[2 * m].w = sway;
        p[2 * m + 1].w = sway;
    }
    // Each face adds its unit normal to its three corners, so a shared vertex ends up with the
    // average direction of its faces, whatever their sizes. The sway already stored in w does no
    // harm, as the cross product reads only x, y and z.
    for (const auto& t : kTriangles) {
        const Vector4 n = bladeUnit3(bladeCross3(bladeSub(p[t[1]], p[t[0]]), bladeSub(p[t[2]], p[t[0]])));
        for (u32 corner : t)
            out.normal[corner] = bladeAdd(out.normal[corner], n);
    }
    for (u32 v = 0; v < rGrass::cSetting::kVerticesPerBlade; ++v)
        out.normal[v] = bladeUnit3(out.normal[v]);
}

} // namespace grass_blade_detail

// Recomputes all that is derived from the setting's parameters, so a change to the scale, aspect,
// weight curve, chain forces or colours shows in these fields only after another call.
void rGrass::cSetting::rebuildBlade() {
    namespace GBD = grass_blade_detail;
    const f32 halfWidth = std::max(mScale, 0.01f);
    // The blade's length is the aspect times the full width, split over three segments: `mScale` 3
    // and `mAspect` 4 give a width of 6, a length of 24 and segments of 8. The floor of 0.01 keeps
    // a zero scale from collapsing the blade to a point.
    const f32 segment = std::max(mAspect * mScale * 2.0f * GBD::kThird, 0.01f);
    mWeightStart = mWeightCurve.evaluate(0.0f);
    mWeightEnd = mWeightCurve.evaluate(1.0f);
    for (u32 k = 0; k < 2; ++k) {
        const u32 first = k * kVerticesPerBlade;
        GBD::buildBlade(mChainGrassParams[k], halfWidth, segment, mWeightCurve,
                        {mBladePosition + first, mBladeNormal + first, mBladeWidthDir + first});
    }
    // Red-style packing is not assumed by name: the lowest byte goes to x, the next to y, the
    // third to z, and the top byte is ignored. 0x00FF8040 gives 64, 128 and 255, or about 0.25,
    // 0.5 and 1.
    const f32 one[3] = {static_cast<f32>(mColorOne & 0xFFu), static_cast<f32>((mColorOne >> 8) & 0xFFu),
                        static_cast<f32>((mColorOne >> 16) & 0xFFu)};
    const f32 two[3] = {static_cast<f32>(mColorTwo & 0xFFu), static_cast<f32>((mColorTwo >> 8) & 0xFFu),
                        static_cast<f32>((mColorTwo >> 16) & 0xFFu)};
    mColorOneF.x = one[0] * GBD::kByteToUnit;
    mColorOneF.y = one[1] * GBD::kByteToUnit;
    mColorOneF.z = one[2] * GBD::kByteToUnit;
    // Kept as a difference, which may be negative, so that the first colour plus t times this
    // reaches the second colour at t = 1.
    mColorDiffF.x = two[0] * GBD::kByteToUnit - mColorOneF.x;
    mColorDiffF.y = two[1] * GBD::kByteToUnit - mColorOneF.y;
    mColorDiffF.z = two[2] * GBD::kByteToUnit - mColorOneF.z;
}
