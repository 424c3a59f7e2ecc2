// The primitive-model kind's draws: one world matrix and one set of interpolated values a particle,
// handed to the writer of the element's shape, which records a command a cell. The fourteen
// routines share one frame; they differ in their writers, in whether they enter the texture set
// and in whether the element's draw material fades and gates them.
#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/kinds/polygon_draw.h"
#include "engine/effect/kinds/prim_model_generator.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"

#include <cmath>

namespace prim_model_draw {

constexpr f32 kMinLength = 1.1920929e-7f;
// Shape word: the billboard mode and the view-angle fade mode.
constexpr u32 kBillboardShift = 24;
// With the shift, this takes bits 24 to 27: a shape word of 0x02000000 gives mode 2. Mode 0 means
// no billboard, and the particle's own matrix is then used unturned.
constexpr u32 kBillboardMask = 0xFu;
// Word +372 (read whole): bit 20 billboard axes first, bit 21 axes turned toward each particle.
constexpr u32 kOrderWord = 372;
// Has an effect only while all particles share one set of axes; the per-particle path multiplies
// in the other order whatever this bit says.
constexpr u32 kAxesFirst = 1u << 20;
constexpr u32 kAxesPerParticle = 1u << 21;

using Writer = void (*)(cDraw*, cPrim&, const PrimModelShapeSetup&, const PrimModelWriterParticle&, void*,
                        const Matrix44&, const PrimModelDrawParams&);
using ViewFadeWriter = void (*)(cDraw*, cPrim&, const PrimModelShapeSetup&, const PrimModelWriterParticle&,
                                void*, const Matrix44&, const PrimModelDrawParams&, const Vector4&);

// What tells one routine from another.
struct Routine {
    // Called without a null test whenever the view-angle fade is off, so every row of the table
    // has to supply it.
    Writer mWriter;
    ViewFadeWriter mViewFadeWriter; // null: the shape has no view-angle fade
    // Decides both the packet setup for the batch and the building of corner UVs for each
    // particle, so it has to agree with what the row's two writers read.
    bool mTextured;
    bool mFacing; // the plain panel neither forms the up vector nor turns the axes per particle
};

constexpr Routine kRing{writeBandVertices, writeBandVerticesViewFade, false, true};
constexpr Routine kTexturedRing{writeTexturedBandVertices, writeTexturedBandVerticesViewFade, true, true};
constexpr Routine kSpheroid{writePlainSphereVertices, writePlainSphereVerticesViewFade, false, true};
constexpr Routine kTexturedSpheroid{writeTiledSphereVertices, writeTiledSphereVerticesViewFade, true, true};
constexpr Routine kProjectedSpheroid{writeProjectedSphereVertices, writeProjectedSphereVerticesViewFade, true,
                                     true};
// With no fade writer here, view-fade bits set in the shape word are ignored for panels, and the
// ordinary writer runs.
constexpr Routine kPlane{writePanelVertices, nullptr, false, false};
constexpr Routine kTexturedPlane{writeTexturedPanelVertices, nullptr, true, true};

// Blends all four lanes, w included, and does not clamp t: from 2 to 6 at 0.25 gives 3, while a t
// above 1 runs past b.
Vector4 lerp4(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// Collects the per-particle values that are not blended. The UV part is filled only when
// `textured` is set, so an untextured writer must not read it.
PrimModelWriterParticle writerParticle(const cParticleGeneratorPrimModel& gen, const PrimModelParticle& p,
                                       bool textured) {
    PrimModelWriterParticle w;
    w.mKey[0] = p.mDrawKey[0];
    w.mKey[1] = p.mDrawKey[1];
    w.mFadeMode = p.mFadeMode & 0xFu;
    w.mFadeParam = p.mFadeParam;
    w.mTextureIndex = p.mTexIndex;
    if (textured) {
        f32 uv[8];
        w.mUv.mRotated = gen.buildCornerUvs(p, uv);
        // The eight floats are four u,v pairs in corner order; corner 2, for example, takes uv[4]
        // and uv[5].
        for (u32 c = 0; c < 4; ++c) {
            w.mUv.mCorner[c][0] = uv[2 * c];
            w.mUv.mCorner[c][1] = uv[2 * c + 1];
        }
    }
    return w;
}

// `material` null: the plain routine. Otherwise the copy of the element's draw material, whose
// fade replaces alpha8 and whose occlusion flag binds a point before every drawn particle.
void drawParticles(cParticleGeneratorPrimModel& gen, cDraw* view, u32 alpha8, void* work, const Routine& r,
                   const DrawMaterial* material) {
    // Everything below records into this batch, so a null one ends the draw before any per-element
    // work is done.
    cPrim* batch = beginParticleBatch(view, gen);
    if (batch == nullptr)
        return;
    // One depth value serves the whole batch; it is copied into each particle's parameters further
    // down.
    const s32 depth = attachDrawExtras(gen, view, *batch);
    const u32 lod = static_cast<u32>(gen.calcDrawLod(view));
    if (r.mTextured)
        gen.setupDrawPacket(*batch, view);

    // The float fraction blends positions, rotations, sizes and shape parameters; the integer
    // weight beside it blends the packed colour bytes.
    const f32 t = gen.mTimeFraction;
    const s32 weight = static_cast<s32>(gen.mTimeFraction8);
    const u32 shapeWord = gen.mParticleBlock.u32At(PrimModelBlock::kShapeWord);
    const u32 billboard = (shapeWord >> kBillboardShift) & kBillboardMask;
    const bool viewFade =
        r.mViewFadeWriter != nullptr && (shapeWord >> PrimModelShapeWord::kViewFadeShift) != 0;
    // Read as a whole word because the order bit and the per-particle bit are both tested in it.
    const u32 order = gen.mParticleBlock.u32At(kOrderWord);
    const bool directional = material != nullptr;
    // A draw material switches facing on even for a routine whose row says false, so the plain
    // panel can turn per particle in its directional draw only.
    const bool facing = (directional || r.mFacing) && (order & kAxesPerParticle) != 0;
    const bool axesFirst = (order & kAxesFirst) != 0;
    // Read from the block once and shared by every particle, since nothing in it changes within
    // the batch.
    const PrimModelShapeSetup setup = PrimModelShapeSetup::fromBlock(gen.mParticleBlock, gen.mDrawFlags);
    const u32 vertexWord = gen.mParticleBlock.u32At(PrimModelBlock::kVertexWord);

    Matrix44 camera;
    Matrix44 axes;
    Vector3 up{};
    // `axes` and `up` are read in the loop only under a non-zero billboard mode, so leaving `axes`
    // unfilled on the other path does no harm.
    if (billboard != 0 || directional) {
        copyInverseViewMatrix(camera, *view);
        // Row 1 of the inverse view matrix is the camera's up direction in world space. It is
        // normalised unless it is too short to divide by, in which case it is kept as it stands.
        Vector4 u = matrixRow(camera, 1);
        const f32 len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z + u.w * u.w);
        if (len >= kMinLength)
            u = {u.x / len, u.y / len, u.z / len, u.w / len};
        up = {u.x, u.y, u.z, 0.0f};
        // The billboard axes are worked out in place from a copy of the camera matrix, leaving
        // `camera` itself unchanged.
        axes = camera;
        if (billboard != 0)
            buildBillboardAxes(axes, billboard);
    }
    Vector4 eye{};
    if (viewFade || directional) {
        // Only the fades use the eye position. Without a view fade or a material it stays zero and
        // is passed to no one.
        copyEyePosition(eye, *view);
        eye.w = 0.0f;
    }

    // Per particle only when the particles carry their own direction; an element whose particles
    // have none fades by the generator's direction rather than read past its records.
    const bool perParticleFade =
        directional && (material->mFlags & kDrawMaterialPerParticleFade) != 0 && gen.hasParticleDirections();
    const bool occlusion = directional && (material->mFlags & kDrawMaterialOcclusionPoint) != 0;
    // A plain routine keeps alpha8 here for every particle. With a material the value is replaced,
    // either once just below for the whole element or anew for each particle in the loop.
    s32 fade = static_cast<s32>(alpha8);
    if (directional && !perParticleFade) {
        Vector4 reference;
        lerpDirection(gen, reference, t);
        // The slot position stands in for all particles here, so they share one fade however far
        // apart they are.
        fade = polygonFadeAt(*material, eye, gen.slotPosition(), reference, static_cast<s32>(alpha8));
    }

    auto* p = static_cast<PrimModelParticle*>(ParticleRecord::firstForLod(gen.mpActiveHead, lod));
    while (p != nullptr) {
        PrimModelParticle& particle = *p;
        // The next particle is fetched before any of the `continue` statements below; otherwise a
        // skipped particle would leave the loop stuck on itself.
        p = cParticleGeneratorPrimModel::nextDrawableParticle(particle, lod);
        if (p != nullptr)
            __builtin_prefetch(p);

        Vector4 at;
        particle.lerpVectorA(at, t);
        at.w = 0.0f;
        if (perParticleFade)
            fade = polygonFadeAt(*material, eye, at, polygonParticleDirection(gen, particle, t),
                                 static_cast<s32>(alpha8));
        // Tests the material's fade only. In a plain routine a zero alpha8 is left to the colour
        // step below, which rejects particles whose two alphas both come out as zero.
        if (directional && fade == 0)
            continue;
        PrimModelDrawParams params;
        // Runs before the occlusion point is bound, so a fully transparent particle binds none and
        // costs no matrix work.
        if (!gen.lerpVertexColors(particle, params, t, weight, static_cast<u32>(fade)))
            continue;
        if (occlusion)
            setParticleOcclusionPoint(view, *batch, at, material->mOcclusionRadius);

        const Vector4 size = cParticleGeneratorPrimModel::lerpScaledSize(particle, t);
        const u32 cur = particle.currentHalf();
        const u32 prev = particle.previousHalf();
        // Rotation and direction are blended first and one matrix is built from the result.
        // Blending two finished matrices would not in general leave a pure rotation, and the shape
        // would shrink or skew between steps.
        const Vector4 rotation = lerp4(particle.mBase[prev], particle.mBase[cur], t);
        const Vector4 direction = lerp4(particle.mDirection[prev], particle.mDirection[cur], t);
        Matrix44 m;
        buildModelParticleMatrix(
            gen, m, particle.mFrameFlags, Vector3{rotation.x, rotation.y, rotation.z, 0.0f},
            Vector3{direction.x, direction.y, direction.z, 0.0f}, Vector3{size.x, size.y, size.z, 0.0f});
        Matrix44 world = m;
        if (billboard != 0) {
            // Because `axes` carries over from one particle to the next, the result can depend on
            // list order, and particles skipped above do not turn it.
            if (facing) {
                // Each particle turns the axes the one before left.
                buildBillboardAxesToward(axes, at, up, billboard);
                world = multiply(m, axes);
            } else {
                world = axesFirst ? multiply(axes, m) : multiply(m, axes);
            }
        }
        // Written after the multiplication on purpose: the product mixes in the translation of
        // `axes`, which began as the camera's matrix. Overwriting row 3 puts the particle back at
        // its blended position.
        setMatrixRow(world, 3, Vector4{at.x, at.y, at.z, 1.0f});

        // These two are the same for each particle, but `params` is built afresh in every pass and
        // so needs them again.
        params.mDepth = depth;
        params.mBlockWord = vertexWord;
        const PrimModelWriterParticle w = writerParticle(gen, particle, r.mTextured);
        if (viewFade)
            r.mViewFadeWriter(view, *batch, setup, w, work, world, params, eye);
        else
            r.mWriter(view, *batch, setup, w, work, world, params);
    }
}

// The material is a local copy that lives until the draw returns. If it cannot be copied nothing
// is drawn; there is no fallback to the plain routine.
void drawDirectional(cParticleGeneratorPrimModel& gen, cDraw* view, u32 alpha8, void* work,
                     const Routine& r) {
    DrawMaterial material;
    if (!copyDrawMaterial(gen, material, nullptr))
        return;
    drawParticles(gen, view, alpha8, work, r, &material);
}

} // namespace prim_model_draw

namespace pmd = prim_model_draw;

// Relies on start() having decoded the shape, the variant and the draw code. Any code other than
// kPlain takes the directional routine, and a null work area draws nothing, since the writers are
// handed that memory.
void cParticleGeneratorPrimModel::draw(cDraw* view, u32 alpha8, void* workArea) {
    if (workArea == nullptr)
        return;
    const bool plain = mDrawCode == PrimModelDrawCode::kPlain;
    switch (static_cast<PrimModelShape>(mShape)) {
    case PrimModelShape::Band:
        return plain ? drawRing(view, alpha8, workArea) : drawDirectionalRing(view, alpha8, workArea);
    case PrimModelShape::TexturedBand:
        return plain ? drawTexturedRing(view, alpha8, workArea)
                     : drawDirectionalTexturedRing(view, alpha8, workArea);
    case PrimModelShape::PlainSphere:
        return plain ? drawSpheroid(view, alpha8, workArea) : drawDirectionalSpheroid(view, alpha8, workArea);
    case PrimModelShape::TiledSphere:
        // The one shape with two routine pairs: variant 0 draws the tiled sphere, and the stored 1
        // draws the projected one.
        if (mShapeVariant != 0)
            return plain ? drawProjectedSpheroid(view, alpha8, workArea)
                         : drawDirectionalProjectedSpheroid(view, alpha8, workArea);
        return plain ? drawTexturedSpheroid(view, alpha8, workArea)
                     : drawDirectionalTexturedSpheroid(view, alpha8, workArea);
    case PrimModelShape::Panel:
        return plain ? drawPlane(view, alpha8, workArea) : drawDirectionalPlane(view, alpha8, workArea);
    case PrimModelShape::TexturedPanel:
        return plain ? drawTexturedPlane(view, alpha8, workArea)
                     : drawDirectionalTexturedPlane(view, alpha8, workArea);
    }
    // Shapes 6-15 have no geometry.
}

// This and the six plain routines after it differ only in the table row they pass. The null
// material keeps alpha8 as the fade and turns off the occlusion point.
void cParticleGeneratorPrimModel::drawRing(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawParticles(*this, view, alpha8, workArea, pmd::kRing, nullptr);
}
void cParticleGeneratorPrimModel::drawTexturedRing(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawParticles(*this, view, alpha8, workArea, pmd::kTexturedRing, nullptr);
}
void cParticleGeneratorPrimModel::drawSpheroid(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawParticles(*this, view, alpha8, workArea, pmd::kSpheroid, nullptr);
}
void cParticleGeneratorPrimModel::drawTexturedSpheroid(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawParticles(*this, view, alpha8, workArea, pmd::kTexturedSpheroid, nullptr);
}
void cParticleGeneratorPrimModel::drawProjectedSpheroid(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawParticles(*this, view, alpha8, workArea, pmd::kProjectedSpheroid, nullptr);
}
void cParticleGeneratorPrimModel::drawPlane(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawParticles(*this, view, alpha8, workArea, pmd::kPlane, nullptr);
}
void cParticleGeneratorPrimModel::drawTexturedPlane(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawParticles(*this, view, alpha8, workArea, pmd::kTexturedPlane, nullptr);
}

// The directional routines reuse the same table rows as the plain ones; what differs is the draw
// material, which is fetched before any batch is begun.
void cParticleGeneratorPrimModel::drawDirectionalRing(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawDirectional(*this, view, alpha8, workArea, pmd::kRing);
}
void cParticleGeneratorPrimModel::drawDirectionalTexturedRing(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawDirectional(*this, view, alpha8, workArea, pmd::kTexturedRing);
}
void cParticleGeneratorPrimModel::drawDirectionalSpheroid(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawDirectional(*this, view, alpha8, workArea, pmd::kSpheroid);
}
void cParticleGeneratorPrimModel::drawDirectionalTexturedSpheroid(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawDirectional(*this, view, alpha8, workArea, pmd::kTexturedSpheroid);
}
void cParticleGeneratorPrimModel::drawDirectionalProjectedSpheroid(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawDirectional(*this, view, alpha8, workArea, pmd::kProjectedSpheroid);
}
void cParticleGeneratorPrimModel::drawDirectionalPlane(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawDirectional(*this, view, alpha8, workArea, pmd::kPlane);
}
void cParticleGeneratorPrimModel::drawDirectionalTexturedPlane(cDraw* view, u32 alpha8, void* workArea) {
    pmd::drawDirectional(*this, view, alpha8, workArea, pmd::kTexturedPlane);
}
