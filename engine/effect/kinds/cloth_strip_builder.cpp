#include "engine/effect/kinds/cloth_strip_builder.h"

#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/kinds/cloth_polygon_generator.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace cloth_strip {

constexpr f32 kMinLength = 1.1920929e-7f;
constexpr s32 kComputeDepth = 0x7fff;
constexpr s32 kLastDepth = 0x7ffe;
// S and N are bytes.
constexpr u32 kMaxCount = 256;

Vector4 sub(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vector4 cross(const Vector4& a, const Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

Vector4 unitOrSame(const Vector4& v) {
    const f32 len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len < kMinLength)
        return {v.x, v.y, v.z, 0.0f};
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

// w counts the triangles added.
void addTo(Vector4& to, const Vector4& v) {
    to.x += v.x;
    to.y += v.y;
    to.z += v.z;
    to.w += 1.0f;
}

Vector4 scaled(const Vector4& v, f32 s) {
    return {v.x * s, v.y * s, v.z * s, 0.0f};
}

// `count` values from `start` to `end` in equal steps, added up one step at a time; the last is
// `end` itself.
void spread(f32* out, u32 count, f32 start, f32 end) {
    const f32 step = (end - start) / static_cast<f32>(count - 1);
    out[0] = start;
    for (u32 k = 1; k + 1 < count; ++k)
        out[k] = out[k - 1] + step;
    out[count - 1] = end;
}

} // namespace cloth_strip

namespace cs = cloth_strip;

void calcGridNormals(const Vector4* points, Vector4* vertices, Vector4* faces, u32 rowStride, u32 cellRows,
                     u32 cellsPerRow) {
    const u32 rows = cellRows + 1;
    for (u32 k = 0; k < rows * rowStride; ++k)
        vertices[k] = {};
    for (u32 i = 0; i < cellRows; ++i)
        for (u32 j = 0; j < cellsPerRow; ++j) {
            const u32 a = i * rowStride + j; // (i, j)
            const u32 b = a + rowStride;     // (i + 1, j)
            const u32 c = a + 1;             // (i, j + 1)
            const u32 d = b + 1;             // (i + 1, j + 1)
            const Vector4 first =
                cs::unitOrSame(cs::cross(cs::sub(points[c], points[b]), cs::sub(points[b], points[a])));
            const Vector4 second =
                cs::unitOrSame(cs::cross(cs::sub(points[b], points[c]), cs::sub(points[c], points[d])));
            Vector4* cell = faces + 2 * (i * cellsPerRow + j);
            cell[0] = first;
            cell[1] = second;
            // Every triangle a point is a corner of counts the same.
            cs::addTo(vertices[a], first);
            cs::addTo(vertices[b], first);
            cs::addTo(vertices[c], first);
            cs::addTo(vertices[b], second);
            cs::addTo(vertices[c], second);
            cs::addTo(vertices[d], second);
        }
    // A corner of one triangle keeps that triangle's normal as it is.
    for (u32 k = 0; k < rows * rowStride; ++k) {
        Vector4& v = vertices[k];
        v = v.w > 1.0f ? cs::unitOrSame(v) : Vector4{v.x, v.y, v.z, 0.0f};
    }
}

void buildClothStrip(cDraw* view, cPrim& batch, const ClothParticle& p, Vector4* work,
                     const PatternRect* cell, const ClothDrawParams& params) {
    const u32 s = p.mStrandCount;
    const u32 n = p.mNodeCount;
    if (s < 2 || n < 2 || work == nullptr)
        return;
    const Vector4* points = work;
    Vector4* normals = work + s * n;
    calcGridNormals(points, normals, normals + s * n, n, s - 1, n - 1);

    f32 ua = 0.0f, va = 0.0f, ub = 1.0f, vb = 1.0f;
    if (cell != nullptr) {
        ua = cell->ua;
        va = cell->va;
        ub = cell->ub;
        vb = cell->vb;
    } else if (p.mUvOffset != 0 &&
               u32{p.mUvOffset} + sizeof(cParticleGenerator::TexScroll) <= params.mRecordStride) {
        cParticleGenerator::TexScroll scroll;
        std::memcpy(&scroll, reinterpret_cast<const u8*>(&p) + p.mUvOffset, sizeof scroll);
        const Float2 pair[2] = {{scroll.mUv[0][0], scroll.mUv[0][1]}, {scroll.mUv[1][0], scroll.mUv[1][1]}};
        Float2 uv;
        lerpUvPair(pair, uv, p.currentHalf(), params.mFraction, Float2{});
        ua = uv.x;
        va = uv.y;
        ub = ua + 1.0f;
        vb = va + 1.0f;
    }
    const u32 flags = p.mPattern.mFlags;
    if ((flags & ClothPatternFlag::kSwapU) != 0)
        std::swap(ua, ub);
    if ((flags & ClothPatternFlag::kSwapV) != 0)
        std::swap(va, vb);
    const bool alongStrands = (flags & ClothPatternFlag::kUAlongStrands) != 0;
    // The coordinate each strand and each node gives its vertices: u across the strands and v along
    // the nodes, or (along the strands) u from uB to uA along the nodes and v across.
    f32 strandCoord[cs::kMaxCount];
    f32 nodeCoord[cs::kMaxCount];
    if (alongStrands) {
        cs::spread(nodeCoord, n, ub, ua);
        cs::spread(strandCoord, s, va, vb);
    } else {
        cs::spread(strandCoord, s, ua, ub);
        cs::spread(nodeCoord, n, va, vb);
    }

    PolygonStagingVertex base{};
    base.mColor = params.mColor;
    base.mScalar = static_cast<u16>(lerpFixedPair(p, params.mFraction8));
    base.mFlipCode = static_cast<u8>(p.mFlipCode);
    const bool withNormals = params.mNormals != 0;
    const f32 sign = p.mTangentSign;
    auto stage = [&](PolygonStagingVertex& v, u32 strand, u32 node) {
        const u32 at = strand * n + node;
        v = base;
        v.x = points[at].x;
        v.y = points[at].y;
        v.z = points[at].z;
        v.u = alongStrands ? nodeCoord[node] : strandCoord[strand];
        v.v = alongStrands ? strandCoord[strand] : nodeCoord[node];
        v.mNormal = normals[at];
    };
    // Across the strand pair at one node: the same tangent for both vertices of the column.
    auto acrossTangent = [&](PolygonStagingVertex(&column)[2], u32 strand, u32 node) {
        const Vector4 t = cs::scaled(
            cs::unitOrSame(cs::sub(points[(strand + 1) * n + node], points[strand * n + node])), sign);
        column[0].mTangent = t;
        column[1].mTangent = t;
    };

    // Two node columns of the pair, used in turn: every point is staged twice at most.
    PolygonStagingVertex columns[2][2];
    for (u32 i = 0; i + 1 < s; ++i) {
        stage(columns[0][0], i, 0);
        stage(columns[0][1], i + 1, 0);
        if (!alongStrands)
            acrossTangent(columns[0], i, 0);
        for (u32 j = 1; j < n; ++j) {
            PolygonStagingVertex(&before)[2] = columns[(j - 1) & 1u];
            PolygonStagingVertex(&now)[2] = columns[j & 1u];
            stage(now[0], i, j);
            stage(now[1], i + 1, j);
            if (alongStrands) {
                // Each strand's own direction back along its nodes, on both columns of the cell.
                for (u32 k = 0; k < 2; ++k) {
                    const u32 strand = i + k;
                    const Vector4 t = cs::scaled(
                        cs::unitOrSame(cs::sub(points[strand * n + j - 1], points[strand * n + j])), sign);
                    before[k].mTangent = t;
                    now[k].mTangent = t;
                }
            } else {
                acrossTangent(now, i, j);
            }
            s32 depth = params.mPacketDepth;
            if (depth == cs::kComputeDepth)
                depth = calcDepthSortKey(batch, Vector3{before[0].x, before[0].y, before[0].z, 0.0f});
            if (depth < 0)
                continue;
            depth = std::min(depth, cs::kLastDepth);
            const PolygonStagingVertex* quad[4] = {&before[0], &before[1], &now[0], &now[1]};
            PolygonVertex v[4];
            for (u32 k = 0; k < 4; ++k)
                v[k] = toPolygonVertex(*quad[k], *quad[k], static_cast<u32>(params.mVertexWord), p.mTexIndex,
                                       withNormals);
            // Without room this quad is dropped; the next may still find some.
            appendParticleQuad(view, batch, v, p.mDrawKey, depth, false, true);
        }
    }
}
