// The cloth draws: each visible particle's grid laid out in the world in the view's work area and
// built into lit quads, with the effect alpha or the draw material's view-dependent fade.
#include "engine/effect/kinds/cloth_polygon_generator.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/kinds/cloth_strip_builder.h"
#include "engine/effect/kinds/polygon_draw.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace cloth_draw {

// Bit 7 of the generator's draw option word: the vertices carry a normal and a tangent.
constexpr u32 kPacketNormals = 1u << 7;

// Blends all four components; t 0 gives a and t 1 gives b, up to rounding. Rotations are blended
// this way too, component by component.
Vector4 lerp4(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

} // namespace cloth_draw

namespace cd = cloth_draw;

// The draw code is chosen once in start(); any other value draws nothing.
void cParticleGeneratorClothPolygon::draw(cDraw* view, u32 alpha, void* work) {
    if (mDrawCode == ClothDrawCode::kCloth)
        drawCloth(view, alpha, work);
    else if (mDrawCode == ClothDrawCode::kClothDirected)
        drawClothDirected(view, alpha, work);
}

void cParticleGeneratorClothPolygon::drawCloth(cDraw* view, u32 alpha8, void* work) {
    drawClothQuads(view, alpha8, work, nullptr);
}

// The null check on the work area comes first so that no material is copied for a draw that
// drawClothQuads would refuse anyway. If the material can't be copied, nothing is drawn.
void cParticleGeneratorClothPolygon::drawClothDirected(cDraw* view, u32 alpha8, void* work) {
    if (work == nullptr)
        return;
    DrawMaterial material;
    if (!copyDrawMaterial(*this, material, nullptr))
        return;
    drawClothQuads(view, alpha8, work, &material);
}

// Writes strand after strand, node j of strand i at out[i * n + j], so `out` needs room for
// strands times nodes vectors. Row 3 of `m` must already hold the particle's blended position,
// because the anchors are placed from it.
void cParticleGeneratorClothPolygon::writeClothPoints(const ClothParticle& p, Vector4* out,
                                                      const Matrix44& m) const {
    const NodeGrid* grid = gridOf(p);
    if (grid == nullptr)
        return;
    // No null check is needed: gridOf gives null whenever clothDataOf does, and that case has
    // returned above.
    const auto* copy = reinterpret_cast<const Vector4*>(clothDataOf(p));
    const f32 t = mTimeFraction;
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    const f32 width = p.mWidth[prev] + (p.mWidth[cur] - p.mWidth[prev]) * t;
    ClothAnchorFrame frame;
    calcAnchorFrame(frame, m, width, grid->mArchHeight);
    const Vector4 at{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
    const u32 n = p.mNodeCount;
    for (u32 i = 0; i < p.mStrandCount; ++i) {
        const Vector4 anchor = grid->anchorPoint(i, at, frame);
        // Each strand owns two runs of n vectors, one per half. With 8 nodes, strand 1 has half 0
        // at vector 16 and half 1 at vector 24.
        const Vector4* before = copy + (2u * i + prev) * n;
        const Vector4* now = copy + (2u * i + cur) * n;
        for (u32 j = 0; j < n; ++j) {
            const Vector4 rel = cd::lerp4(before[j], now[j], t);
            // The stored node positions are offsets from the strand's anchor. The anchor is
            // rebuilt from the blended matrix and width, so the cloth stays attached to the drawn
            // particle between two steps.
            out[i * n + j] = {anchor.x + rel.x, anchor.y + rel.y, anchor.z + rel.z, 0.0f};
        }
    }
}

// Shared by both cloth draws; `material` is null for the plain one. The work area must be aligned
// for Vector4, otherwise nothing is drawn.
void cParticleGeneratorClothPolygon::drawClothQuads(cDraw* view, u32 alpha8, void* work,
                                                    const DrawMaterial* material) {
    // The grid is laid out in the work area as vectors.
    if (work == nullptr || (reinterpret_cast<std::uintptr_t>(work) & (alignof(Vector4) - 1)) != 0)
        return;
    cPrim* batch = beginParticleBatch(view, *this);
    if (batch == nullptr)
        return;
    ClothDrawParams params;
    params.mPacketDepth = attachDrawExtras(*this, view, *batch);
    const u32 lod = static_cast<u32>(calcDrawLod(view));
    setupDrawPacket(*batch, view);
    const f32 t = mTimeFraction;
    const s32 t256 = static_cast<s32>(mTimeFraction8);
    params.mVertexWord = static_cast<s32>(mParticleBlock.u32At(PolygonBlock::kVertexWord));
    params.mFraction = t;
    params.mFraction8 = t256;
    params.mNormals = (mPacketFlags & cd::kPacketNormals) != 0 ? 1 : 0;
    params.mRecordStride = mStride;

    const PolygonDrawFade fade(*this, material, view, t, alpha8);
    const rEffectAnim* anim = mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr;
    // One point grid is reused for all particles, so each strip has to be built before the next
    // particle is laid out.
    auto* points = static_cast<Vector4*>(work);

    for (ParticleRecord* r = ParticleRecord::firstForLod(mpActiveHead, lod); r != nullptr;) {
        ParticleRecord* next = r->nextForLod(lod);
        const auto& p = static_cast<const ClothParticle&>(*r);
        // Advancing here lets every `continue` below go on to the next particle.
        r = next;
        if (gridOf(p) == nullptr)
            continue;
        const u32 cur = p.currentHalf();
        const u32 prev = p.previousHalf();
        Vector4 at;
        p.lerpVectorA(at, t);
        // Particles the fade turns down are skipped before the costlier matrix, layout and quad
        // work.
        if (!fade.colourOf(*this, p, at, t, t256, params.mColor))
            continue;
        if (fade.mOcclusion)
            setParticleOcclusionPoint(view, *batch, at, material->mOcclusionRadius);

        // Rotation, direction and size are blended first and the matrix is built from the results,
        // rather than blending two finished matrices.
        const Vector4 rotation = cd::lerp4(p.mRotation[prev], p.mRotation[cur], t);
        const Vector4 direction = cd::lerp4(p.mDirection[prev], p.mDirection[cur], t);
        const f32 size = p.mScalarB[prev] + (p.mScalarB[cur] - p.mScalarB[prev]) * t;
        Matrix44 m;
        buildParticleMatrix(*this, m, p.mFrameFlags, Vector3{rotation.x, rotation.y, rotation.z, 0.0f},
                            Vector3{direction.x, direction.y, direction.z, 0.0f}, size);
        // writeClothPoints reads its origin from this row, so it must be set before that call.
        setMatrixRow(m, 3, Vector4{at.x, at.y, at.z, 1.0f});
        writeClothPoints(p, points, m);

        // The frame comes from tracks and randoms: the reader keeps it inside the animation's body.
        const EffectDataView cell = getPatternCell(anim, p.mPattern, p, p.mPatternFrame, t);
        const PatternRect rect = patternCellRect(cell);
        // An empty pattern cell is passed on as a null rectangle; the strip is still handed to the
        // builder.
        buildClothStrip(view, *batch, p, points, cell.empty() ? nullptr : &rect, params);
    }
}
