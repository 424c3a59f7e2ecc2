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

    // Every border of the drawn range fades, whatever part of the full width it is.
    emitLatticeCells(view, batch, setup, particle, params, {rowA, rowB}, textured, true, false);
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
