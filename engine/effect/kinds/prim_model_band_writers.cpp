// The band shapes: a strip of quads between ring A (radius r1 at height h1 on the shape's axis) and
// ring B (r2 at h2), cut into the block's columns and bands. The rings are built once into the
// work area; every cell is interpolated between them.
#include "engine/effect/kinds/prim_model_writer_parts.h"

#include <cstdint>

namespace prim_model_band {

using namespace prim_model;

constexpr f32 kFlatLimit = 0.01f;

// The band's surface normal at a segment as local (radial, axial) scales: a cylinder is radial, a
// flat ring axial, a cone between.
struct BandNormal {
    f32 mRadial;
    f32 mAxial;
};

BandNormal bandNormal(f32 r1, f32 r2, f32 h1, f32 h2) {
    const f32 dr = std::fabs(r2 - r1);
    const f32 dh = std::fabs(h2 - h1);
    if (dr < kFlatLimit)
        return {1.0f, 0.0f};
    if (dh < kFlatLimit)
        return {0.0f, 1.0f};
    f32 axial = dr * dr / dh;
    if (r1 > r2)
        axial = -axial;
    if (h2 > h1)
        axial = -axial;
    return {dr, axial};
}

void writeBand(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
               const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
               const PrimModelDrawParams& params, const Vector4* eye, bool textured) {
    if (work == nullptr || !latticeDrawable(setup, 1))
        return;
    const u32 segments = setup.mSegments;
    const u32 s0 = setup.mFirstSegment, s1 = setup.mLastSegment;
    const u32 points = s1 - s0 + 2;
    auto* ringA = static_cast<Vector3*>(work);
    Vector3* ringB = ringA + points;
    s32* weightA = eye != nullptr ? reinterpret_cast<s32*>(ringB + points) : nullptr;
    s32* weightB = weightA != nullptr ? weightA + points : nullptr;

    const f32 r1 = params.mShapeParam[0], r2 = params.mShapeParam[1];
    const f32 h1 = params.mShapeParam[2], h2 = params.mShapeParam[3];
    const BandNormal normal = bandNormal(r1, r2, h1, h2);
    for (u32 i = 0; i < points; ++i) {
        const u32 index = longitudeIndex(i, s0, segments);
        const f32 s = tableSin(index), c = tableCos(index);
        ringA[i] = transformPoint(matrix, placeOnAxis(setup.mAxis, s * r1, c * r1, h1));
        ringB[i] = transformPoint(matrix, placeOnAxis(setup.mAxis, s * r2, c * r2, h2));
        if (eye != nullptr) {
            // Ring B has ring A's normal at the same segment.
            const Vector3 n = rotateVector(
                matrix, placeOnAxis(setup.mAxis, s * normal.mRadial, c * normal.mRadial, normal.mAxial));
            weightA[i] = setup.mViewFade.weight(n, ringA[i], *eye);
            weightB[i] = setup.mViewFade.weight(n, ringB[i], *eye);
        }
    }

    // A closed ring has no first or last column edge to fade.
    emitLatticeCells(view, batch, setup, particle, params, {ringA, ringB, weightA, weightB}, textured,
                     s0 > 0 || s1 < segments - 1, true);
}

} // namespace prim_model_band

void writeBandVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                       const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                       const PrimModelDrawParams& params) {
    prim_model_band::writeBand(view, batch, setup, particle, work, matrix, params, nullptr, false);
}

void writeBandVerticesViewFade(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                               const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                               const PrimModelDrawParams& params, const Vector4& eye) {
    prim_model_band::writeBand(view, batch, setup, particle, work, matrix, params, &eye, false);
}

void writeTexturedBandVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                               const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                               const PrimModelDrawParams& params) {
    prim_model_band::writeBand(view, batch, setup, particle, work, matrix, params, nullptr, true);
}

void writeTexturedBandVerticesViewFade(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                       const PrimModelWriterParticle& particle, void* work,
                                       const Matrix44& matrix, const PrimModelDrawParams& params,
                                       const Vector4& eye) {
    prim_model_band::writeBand(view, batch, setup, particle, work, matrix, params, &eye, true);
}
