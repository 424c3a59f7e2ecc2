// The panel shapes: a flat trapezoid in the plane across-2 = 0 of the particle's space, from edge
// row A (r1 wide at h1 along the axis) to edge row B (r2 wide at h2), the full width of D columns
// running from -0.5 to +0.5. Only the two edge rows are built; every cell is interpolated between
// them. The textured panel tiles the particle's rectangle over the columns and bands.
#include "engine/effect/kinds/prim_model_writer_parts.h"

namespace prim_model_panel {

using namespace prim_model;

void writePanel(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                const PrimModelDrawParams& params, bool textured) {
    if (work == nullptr || !latticeDrawable(setup, 1))
        return;
    const u32 segments = setup.mSegments;
    const u32 s0 = setup.mFirstSegment, s1 = setup.mLastSegment;
    const u32 bands = setup.mBands;
    const u32 k0 = setup.mFirstBand, k1 = setup.mLastBand;
    const u32 points = s1 - s0 + 2;
    auto* rowA = static_cast<Vector3*>(work);
    Vector3* rowB = rowA + points;

    const f32 r1 = params.mShapeParam[0], r2 = params.mShapeParam[1];
    const f32 h1 = params.mShapeParam[2], h2 = params.mShapeParam[3];
    const f32 stepD = 1.0f / static_cast<f32>(segments);
    for (u32 i = 0; i < points; ++i) {
        const f32 a =
            static_cast<f32>(static_cast<s32>(s0) - static_cast<s32>(segments >> 1) + static_cast<s32>(i)) *
            stepD;
        rowA[i] = transformPoint(matrix, placeOnAxis(setup.mAxis, a * r1, 0.0f, h1));
        rowB[i] = transformPoint(matrix, placeOnAxis(setup.mAxis, a * r2, 0.0f, h2));
    }

    PrimitiveEmitter emitter(view, batch, setup, particle, params, textured);
    const f32 stepE = 1.0f / static_cast<f32>(bands);
    const bool lit = textured && setup.mLit;
    ParticleVertex base{};
    base.mColor = params.mColorA;
    base.mValue = static_cast<s16>(params.mParam8_8 & 0xFFFF);
    ParticleVertex corner[4];
    for (ParticleVertex& v : corner)
        v.copyFrom(base);

    TileWalk columns(s0, textured ? setup.mRepeatAround : 0, false);
    for (u32 j = s0; j <= s1; ++j, columns.next()) {
        const u32 col = j - s0;
        const Vector3* from[2] = {&rowA[col], &rowA[col + 1]};
        const Vector3 span[2] = {sub3(rowB[col], rowA[col]), sub3(rowB[col + 1], rowA[col + 1])};
        const TileFractions& columnTile = columns.fractions();
        for (u32 k = k0; k <= k1; ++k) {
            const f32 t[2] = {static_cast<f32>(k) * stepE, static_cast<f32>(k + 1) * stepE};
            const u32 colour[2] = {rowColour(particle, params, bands, k),
                                   rowColour(particle, params, bands, k + 1)};
            for (u32 c = 0; c < 4; ++c) {
                const u32 side = c & 1, row = c >> 1;
                ParticleVertex& v = corner[c];
                v.x = from[side]->x + span[side].x * t[row];
                v.y = from[side]->y + span[side].y * t[row];
                v.z = from[side]->z + span[side].z * t[row];
                v.mColor = colour[row];
            }
            if (setup.mEdgeFade) {
                // Every border of the drawn range fades, whatever part of the full width it is.
                auto fade = [&corner](u32 a, u32 b) {
                    corner[a].mColor = EdgeFade::clear(corner[a].mColor);
                    corner[b].mColor = EdgeFade::clear(corner[b].mColor);
                };
                if (j == s0)
                    fade(0, 2);
                else if (j == s1)
                    fade(1, 3);
                if (k == k0)
                    fade(0, 1);
                else if (k == k1)
                    fade(2, 3);
            }
            const bool turned = setup.mEdgeFade && ((j == s0 && k == k0) || (j == s1 && k == k1));
            emitQuadCell(emitter, corner, textured ? &particle.mUv : nullptr, columnTile,
                         TileFractions::of(k, setup.mRepeatAcross, false), lit, turned);
        }
    }
}

} // namespace prim_model_panel

void writePanelVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                        const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                        const PrimModelDrawParams& params) {
    prim_model_panel::writePanel(view, batch, setup, particle, work, matrix, params, false);
}

void writeTexturedPanelVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                                const PrimModelDrawParams& params) {
    prim_model_panel::writePanel(view, batch, setup, particle, work, matrix, params, true);
}
