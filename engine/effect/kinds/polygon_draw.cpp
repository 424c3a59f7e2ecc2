// The polygon family's draws: one quad a particle in its own orientation (optionally turned by the
// camera's billboard axes and cut into sub-quads), with the draw alpha or the draw material's
// view-dependent fade.
#include "engine/effect/kinds/polygon_draw.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/kinds/polygon_generators.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace polygon_draw {

// A packet depth of 0x7fff asks each quad to compute its own depth. Depths are capped at 0x7ffe
// before they go to the batch, so the marker itself is never passed on as a depth.
constexpr s32 kComputeDepth = 0x7fff;
constexpr s32 kLastDepth = 0x7ffe;
// The polygon bits' field of the subdivision count has four bits.
constexpr u32 kMaxSubdivisions = 15;
// Vectors shorter than this are not divided by their length, which keeps zero vectors from turning
// into NaNs.
constexpr f32 kMinLength = 1.1920929e-7f;
// Texture coordinates become s16 in steps of 1/4096: 0.5 is stored as 2048, and the type holds -8
// up to just under 8.
constexpr f32 kUvUnits = 4096.0f;
// Bit 7 of the generator's draw option word: the vertices carry a normal and a tangent.
constexpr u32 kPacketNormals = 1u << 7;
constexpr u32 kPlaneAxisShift = 20; // of cParticleGenerator::mDrawBits
constexpr u16 kPatternFlipU = 0x100;
constexpr u16 kPatternFlipV = 0x200;
constexpr u16 kPatternTurned = 0x1000;
// A pattern cell's size in texels.
constexpr u32 kCellWidth = 4;
constexpr u32 kCellHeight = 6;

Vector4 lerp4(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

Vector4 normalisedOrSame(const Vector4& v) {
    const f32 len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector too short to normalise comes back unchanged, its w included; the normal path sets w
    // to 0.
    if (len < kMinLength)
        return v;
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

// The unit in-plane axes (right, up) of a quad whose normal is axis code `code`; false for a code
// without a plane.
bool planeAxes(u32 code, Vector4& right, Vector4& up) {
    // In each case right cross up gives the normal: for +X, (0, 0, -1) x (0, 1, 0) = (1, 0, 0). An
    // edit must keep this, or that face's winding turns round against the others.
    switch (code) {
    case 0: // +X
        right = {0.0f, 0.0f, -1.0f, 0.0f};
        up = {0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    case 1: // -X
        right = {0.0f, 0.0f, 1.0f, 0.0f};
        up = {0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    case 2: // +Y
        right = {1.0f, 0.0f, 0.0f, 0.0f};
        up = {0.0f, 0.0f, -1.0f, 0.0f};
        return true;
    case 3: // -Y
        right = {1.0f, 0.0f, 0.0f, 0.0f};
        up = {0.0f, 0.0f, 1.0f, 0.0f};
        return true;
    case 4: // +Z
    case 6:
        right = {1.0f, 0.0f, 0.0f, 0.0f};
        up = {0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    case 5: // -Z
        right = {-1.0f, 0.0f, 0.0f, 0.0f};
        up = {0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    default:
        return false;
    }
}

// Where the position sits on the quad, as fractions of the width from its left edge and of the
// height from its top edge.
void pivotAnchor(u32 mode, const s32 pivot[2], EffectDataView cell, f32& ax, f32& ay) {
    // Indexed by pivot mode: 0 is the centre, 1 the top left corner, 8 the bottom right one.
    static constexpr f32 kAnchors[9][2] = {{0.5f, 0.5f}, {0.0f, 0.0f}, {0.5f, 0.0f},
                                           {1.0f, 0.0f}, {0.0f, 0.5f}, {1.0f, 0.5f},
                                           {0.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}};
    // The centre is set first because several paths fall back on it: an unknown mode, and a cell
    // whose width or height reads 0, each axis on its own.
    ax = ay = 0.5f;
    if (mode < 9) {
        ax = kAnchors[mode][0];
        ay = kAnchors[mode][1];
        return;
    }
    if (mode != PolygonPivot::kTexelPivot)
        return;
    const u32 w = cell.u16At(kCellWidth);
    const u32 h = cell.u16At(kCellHeight);
    // A texel pivot becomes a fraction of the cell: 16 in a cell 64 wide gives 0.25. Values
    // outside the cell are not clamped, so the position may lie off the quad.
    if (w != 0)
        ax = static_cast<f32>(pivot[0]) / static_cast<f32>(w);
    if (h != 0)
        ay = static_cast<f32>(pivot[1]) / static_cast<f32>(h);
}

// A point through rows 0-2 of `m` plus its row 3, w 0.
Vector4 placed(const Matrix44& m, f32 x, f32 y, f32 z) {
    return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2], 0.0f};
}

// The quad builders: how the particle matrix is made and whether the quad may be oriented and cut.
enum class QuadForm { Polygon, Axis, Lite };

// The orientation the whole draw shares: the mode, the camera's billboard axes and up vector.
struct Orientation {
    // Mode 0 means no billboard turn. orient then reads none of the other fields, so
    // beginOrientation returns without filling the matrices.
    u32 mode = 0;
    bool perParticle = false;
    bool axesFirst = false;
    Matrix44 camera;
    Matrix44 axes;
    Vector3 up{};
};

Orientation beginOrientation(cDraw* view, const PolygonDrawParams& params, QuadForm form) {
    Orientation o;
    if (form == QuadForm::Lite || params.orientationMode() == 0)
        return o;
    o.mode = params.orientationMode();
    o.perParticle = (params.mDrawBits & PolygonDrawBits::kAxesPerParticle) != 0;
    o.axesFirst = (params.mDrawBits & PolygonDrawBits::kAxesFirst) != 0;
    copyInverseViewMatrix(o.camera, *view);
    // Row 1 of the inverse view matrix is the camera's up axis in world space.
    Vector4 up = matrixRow(o.camera, 1);
    const f32 len = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z + up.w * up.w);
    if (len >= kMinLength)
        up = {up.x / len, up.y / len, up.z / len, up.w / len};
    o.up = {up.x, up.y, up.z, 0.0f};
    // The axes are built in a copy because the camera matrix must stay as read: the per-particle
    // path starts from it again for each quad.
    o.axes = o.camera;
    buildBillboardAxes(o.axes, o.mode);
    return o;
}

// R: the particle matrix oriented as the draw asks, row 3 the position (w 1).
Matrix44 orient(const Orientation& o, const Matrix44& m, const Vector4& at) {
    Matrix44 r = m;
    if (o.mode != 0) {
        if (o.perParticle) {
            // A fresh copy for each particle, since the call below rewrites it to face from this
            // particle's position.
            Matrix44 toward = o.camera;
            buildBillboardAxesToward(toward, at, o.up, o.mode);
            r = multiply(m, toward);
        } else {
            // Points are row vectors here, as in placed, so the left matrix acts on the quad
            // first. kAxesFirst puts the shared billboard axes there; otherwise the particle's own
            // rotation comes first.
            r = o.axesFirst ? multiply(o.axes, m) : multiply(m, o.axes);
        }
    }
    // The particle matrix has no translation of its own, so the position is set in every case.
    setMatrixRow(r, 3, Vector4{at.x, at.y, at.z, 1.0f});
    return r;
}

// What a sub-quad's corner takes from the cut: its position and texture coordinates. The rest of a
// corner is that of the whole quad's corner it was cut from.
struct GridPoint {
    f32 x, y, z, u, v;
};

GridPoint gridPoint(const PolygonStagingVertex& c) {
    return {c.x, c.y, c.z, c.u, c.v};
}

// The point at fraction `s` from `a` to `b`.
inline GridPoint between(const GridPoint& a, const GridPoint& b, f32 s) {
    return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s, a.u + (b.u - a.u) * s,
            a.v + (b.v - a.v) * s};
}

// One loop serves the three kinds, with the form fixed at compile time. For each visible particle
// it settles the colour, builds and orients the matrix, writes four staging corners and then emits
// the quad whole or cut. Lite is never cut and never turned to the camera; Axis scales each axis
// separately.
template <QuadForm kForm>
void drawPolygonQuads(cParticleGeneratorPolygon& gen, cDraw* view, u32 alpha8, const DrawMaterial* material) {
    cPrim* batch = beginParticleBatch(view, gen);
    if (batch == nullptr)
        return;
    const s32 packetDepth = attachDrawExtras(gen, view, *batch);
    const u32 lod = static_cast<u32>(gen.calcDrawLod(view));
    gen.setupDrawPacket(*batch, view);

    const f32 t = gen.mTimeFraction;
    const s32 t256 = static_cast<s32>(gen.mTimeFraction8);
    const u32 vertexWord = gen.mParticleBlock.u32At(PolygonBlock::kVertexWord);
    PolygonDrawParams params;
    // This copy also serves as scratch space: colourOf overwrites its colour for each particle,
    // and writeQuadVertices reads it from there.
    params.set(gen.mParticleBlock);
    const u32 subdivisions = kForm == QuadForm::Lite ? 0 : params.subdivisions();

    const PolygonDrawFade fade(gen, material, view, t, alpha8);
    const Vector4& eye = fade.mEye;
    const Orientation orientation = beginOrientation(view, params, kForm);
    Vector4 camera = eye;
    // The camera position matters only for the distance test on cutting. With a material the fade
    // has already read the eye from the view; without one it has not, so the position is fetched
    // here.
    if (subdivisions != 0 && material == nullptr)
        getInverseViewTranslation(camera, *view);

    for (ParticleRecord* r = ParticleRecord::firstForLod(gen.mpActiveHead, lod); r != nullptr;) {
        // The loop header has no step of its own. Advancing here, before the body, keeps every
        // continue below from visiting the same particle again.
        ParticleRecord* next = r->nextForLod(lod);
        const auto& p = static_cast<const PolygonParticle&>(*r);
        r = next;
        const u32 cur = p.currentHalf();
        const u32 prev = p.previousHalf();
        Vector4 at;
        p.lerpVectorA(at, t);
        // A particle with no visible alpha leaves before its matrix and corners are worked out.
        if (!fade.colourOf(gen, p, at, t, t256, params.mColor))
            continue;
        // mOcclusion can be set only when there is a material, so the pointer needs no test of its
        // own.
        if (fade.mOcclusion)
            setParticleOcclusionPoint(view, *batch, at, material->mOcclusionRadius);

        const Vector4 rotation = lerp4(p.mRotation[prev], p.mRotation[cur], t);
        const Vector4 direction = lerp4(p.mDirection[prev], p.mDirection[cur], t);
        const Vector3 angles{rotation.x, rotation.y, rotation.z, 0.0f};
        const Vector3 facing{direction.x, direction.y, direction.z, 0.0f};
        Matrix44 m;
        if constexpr (kForm == QuadForm::Axis) {
            // This cast holds only for a generator whose records are AxisPolygonParticle, so the
            // Axis form must not be used with another kind.
            const auto& a = static_cast<const AxisPolygonParticle&>(p);
            const Vector4 axisPrev = a.mAxis[prev];
            const Vector4 axisCur = a.mAxis[cur];
            const f32 sp = p.mScalarB[prev];
            const f32 sc = p.mScalarB[cur];
            // Each half's axis scale is multiplied by that half's size before the blend, so the
            // product is interpolated. With an axis going 1 to 2 and a size 1 to 3, halfway gives
            // (1 + 6) / 2 = 3.5, not 1.5 * 2 = 3.
            const Vector4 scale = lerp4({axisPrev.x * sp, axisPrev.y * sp, axisPrev.z * sp, 0.0f},
                                        {axisCur.x * sc, axisCur.y * sc, axisCur.z * sc, 0.0f}, t);
            buildParticleMatrixScaled(gen, m, p.mFrameFlags, angles, facing,
                                      Vector3{scale.x, scale.y, scale.z, 0.0f});
        } else {
            const f32 size = p.mScalarB[prev] + (p.mScalarB[cur] - p.mScalarB[prev]) * t;
            buildParticleMatrix(gen, m, p.mFrameFlags, angles, facing, size);
        }
        const Matrix44 placedMatrix = orient(orientation, m, at);

        PolygonStagingVertex quad[4];
        gen.writeQuadVertices(p, quad, placedMatrix, params);
        bool whole = subdivisions == 0;
        // A non-zero mExtra is the distance from which quads are left whole; 0 cuts at every
        // distance.
        if (!whole && params.mExtra != 0) {
            const Vector4 d{camera.x - placedMatrix.m[3][0], camera.y - placedMatrix.m[3][1],
                            camera.z - placedMatrix.m[3][2], camera.w - placedMatrix.m[3][3]};
            const f32 distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
            // The distance is truncated first: with mExtra 50, a quad at 49.9 counts as 49 and is
            // cut, and one at 50.0 stays whole. Both sides are widened to s64 so that the signed
            // and unsigned values compare correctly.
            whole = static_cast<s64>(effectTrunc(distance)) >= static_cast<s64>(params.mExtra);
        }
        if (whole)
            gen.emitQuad(view, *batch, p, quad, vertexWord, packetDepth);
        else
            gen.emitSubdividedQuad(view, *batch, p, quad, vertexWord, packetDepth, subdivisions);
    }
}

} // namespace polygon_draw

namespace pd = polygon_draw;

u32 lerpPolygonColor(u32 prev, u32 cur, s32 t256) {
    u32 out = 0;
    for (u32 c = 0; c < 4; ++c) {
        // Channels are taken out as signed values so that a falling one can blend: 200 to 100 at
        // t256 = 128 gives 200 + (-12800 >> 8) = 150. At 256 the result is exactly the current
        // colour.
        const s32 a = static_cast<s32>((prev >> (8 * c)) & 0xFFu);
        const s32 b = static_cast<s32>((cur >> (8 * c)) & 0xFFu);
        out |= (static_cast<u32>(a + (((b - a) * t256) >> 8)) & 0xFFu) << (8 * c);
    }
    return out;
}

Vector4 polygonParticleDirection(const cParticleGenerator& gen, const ParticleRecord& p, f32 t) {
    // Without a block large enough for a whole direction, the particle counts as facing +Z.
    const ParticleDirection* point =
        gen.mExtraPointSize >= sizeof(ParticleDirection) ? gen.extraPointOf(p) : nullptr;
    if (point == nullptr)
        return {0.0f, 0.0f, 1.0f, 0.0f};
    ParticleDirection d;
    std::memcpy(&d, point, sizeof d);
    // The two world halves are those that cParticleGeneratorPoint::transformPoints writes. The
    // blend is not brought back to unit length.
    return pd::lerp4(d.mWorld[p.previousHalf()], d.mWorld[p.currentHalf()], t);
}

s32 polygonFadeAt(const DrawMaterial& material, const Vector4& eye, const Vector4& at, const Vector4& facing,
                  s32 alpha8) {
    Vector3 d{eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f};
    const f32 distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With the particle practically at the eye there is no direction to normalise, and the tiny
    // difference is passed on as it is.
    if (distance >= pd::kMinLength)
        d = {d.x / distance, d.y / distance, d.z / distance, 0.0f};
    return calcFadeAlpha(material, distance, d, Vector3{facing.x, facing.y, facing.z, 0.0f}, alpha8);
}

PolygonDrawFade::PolygonDrawFade(const cParticleGenerator& gen, const DrawMaterial* material, cDraw* view,
                                 f32 t, u32 alpha8)
    : mpMaterial(material), mEffectAlpha(static_cast<s32>(alpha8)), mDrawFade(static_cast<s32>(alpha8)) {
    // Without a material the fade is the draw alpha itself, the eye is not read, and both
    // per-particle options stay off.
    if (material == nullptr)
        return;
    copyEyePosition(mEye, *view);
    mPerParticle = (material->mFlags & kDrawMaterialPerParticleFade) != 0;
    mOcclusion = (material->mFlags & kDrawMaterialOcclusionPoint) != 0;
    // When the fade is not per particle it is worked out once, from the generator's own position
    // and direction, and every particle shares it. In the other case colourOf replaces mDrawFade
    // for each particle.
    if (!mPerParticle) {
        Vector4 facing;
        lerpDirection(gen, facing, t);
        mDrawFade = polygonFadeAt(*material, mEye, gen.slotPosition(), facing, mEffectAlpha);
    }
}

bool PolygonDrawFade::colourOf(const cParticleGenerator& gen, const PolygonParticle& p, const Vector4& at,
                               f32 t, s32 t256, u32& colour) const {
    s32 fade = mDrawFade;
    if (mPerParticle) {
        fade = polygonFadeAt(*mpMaterial, mEye, at, polygonParticleDirection(gen, p, t), mEffectAlpha);
        if (fade == 0)
            return false;
    }
    const u32 blended = lerpPolygonColor(p.mColor[p.previousHalf()], p.mColor[p.currentHalf()], t256);
    // A fade of 256 keeps the alpha as it is, and 128 halves it: 200 * 128 >> 8 = 100. Very small
    // products round down to 0 and the particle is not drawn.
    const u32 alpha = static_cast<u32>((static_cast<s32>(blended >> 24) * fade) >> 8) & 0xFFu;
    if (alpha == 0)
        return false;
    // The output is written only on success; after a false return it still holds the previous
    // particle's colour.
    colour = (blended & 0x00FFFFFFu) | (alpha << 24);
    return true;
}

void PolygonDrawParams::set(EffectDataView block) {
    for (u32 k = 0; k < 4; ++k)
        mCornerScale[k] = block.f32At(PolygonBlock::kCornerScales + 4 * k);
    mPivot[0] = block.s32At(PolygonBlock::kPivotX);
    mPivot[1] = block.s32At(PolygonBlock::kPivotY);
    const u32 bits = block.u32At(PolygonBlock::kBits);
    // The four-bit fields and two flags of the block's bit word are moved to the positions
    // PolygonDrawBits gives them, so the draw code never has to know the block's own layout.
    mDrawBits = ((bits >> PolygonBits::kOrientationShift) & 0xFu) |
                (((bits >> PolygonBits::kPivotModeShift) & 0xFu) << PolygonDrawBits::kPivotModeShift) |
                (((bits >> PolygonBits::kSubdivisionShift) & 0xFu) << PolygonDrawBits::kSubdivisionShift) |
                ((bits & PolygonBits::kAxesFirst) != 0 ? PolygonDrawBits::kAxesFirst : 0u) |
                ((bits & PolygonBits::kAxesPerParticle) != 0 ? PolygonDrawBits::kAxesPerParticle : 0u);
    mExtra = block.u32At(PolygonBlock::kExtraWord);
    // Only a starting value: the draw loop replaces it through colourOf before any corner is
    // written.
    mColor = kPolygonDefaultColor;
}

void calcQuadCorners(Vector4 out[4], u32 pivotMode, u32 axisCode, const s32 pivot[2],
                     const PolygonDrawParams& params, const Matrix44& m, f32 width, f32 height,
                     EffectDataView cell, u32 patternFlags) {
    Vector4 right{}, up{};
    const bool plane = pd::planeAxes(axisCode, right, up);
    f32 ax = 0.5f, ay = 0.5f;
    pd::pivotAnchor(pivotMode, pivot, cell, ax, ay);
    // Corner k: column k & 1 (0 left), row k >> 1 (0 top).
    Vector4 corners[4];
    for (u32 k = 0; k < 4; ++k) {
        // The anchor is the point of the quad that lands on the position. With width 4 and ax 0.5
        // the columns lie at -2 and +2; with ay 0 the top row lies at 0 and the bottom row at
        // -height, so the quad hangs below.
        const f32 across = (static_cast<f32>(k & 1u) - ax) * width;
        const f32 along = (ay - static_cast<f32>(k >> 1)) * height;
        // An axis code without a plane scales everything to 0, so all four corners fall on the
        // particle's position and the quad has no area.
        const f32 s = plane ? params.mCornerScale[k] : 0.0f;
        const f32 x = (right.x * across + up.x * along) * s;
        const f32 y = (right.y * across + up.y * along) * s;
        const f32 z = (right.z * across + up.z * along) * s;
        corners[k] = pd::placed(m, x, y, z);
    }
    static constexpr u32 kTurnedSlot[4] = {1, 3, 0, 2};
    const bool turned = (patternFlags & pd::kPatternTurned) != 0;
    // Turning changes only which slot each corner goes to. Texture coordinates are handed out by
    // slot, so the pattern makes a quarter turn while the quad's outline stays where it was.
    for (u32 k = 0; k < 4; ++k)
        out[turned ? kTurnedSlot[k] : k] = corners[k];
}

PolygonVertex toPolygonVertex(const PolygonStagingVertex& corner, const PolygonStagingVertex& first,
                              u32 vertexWord, u8 textureIndex, bool normals) {
    // Maps -1..1 to a byte centred on 128: -1 gives 0.5 and truncates to 0, 0 gives 128, and 1
    // gives 255.5 and truncates to 255.
    const auto encode = [](f32 c) { return static_cast<u8>(effectTrunc(128.0f + 127.5f * c)); };
    PolygonVertex v{};
    v.x = corner.x;
    v.y = corner.y;
    v.z = corner.z;
    v.mColor = corner.mColor;
    v.u = static_cast<s16>(effectTrunc(corner.u * pd::kUvUnits));
    v.v = static_cast<s16>(effectTrunc(corner.v * pd::kUvUnits));
    v.mVertexWord = static_cast<s16>(vertexWord);
    // The unsigned scalar is widened before the bias so that its whole range fits in s16: 0
    // becomes -32768 and 65535 becomes 32767.
    v.mScalar = static_cast<s16>(static_cast<s32>(corner.mScalar) - 32768);
    // The normal, tangent and flip code come from the first corner, the only one writeQuadVertices
    // gives them to. When normals are off these bytes stay 0.
    if (normals) {
        v.mNormal[0] = encode(first.mNormal.x);
        v.mNormal[1] = encode(first.mNormal.y);
        v.mNormal[2] = encode(first.mNormal.z);
        v.mFlipCode = static_cast<u8>(128 + first.mFlipCode);
        v.mTangent[0] = encode(first.mTangent.x);
        v.mTangent[1] = encode(first.mTangent.y);
        v.mTangent[2] = encode(first.mTangent.z);
    }
    v.mTextureIndex = textureIndex;
    return v;
}

// ---- the shared quad steps ----

void cParticleGeneratorPolygon::writeQuadVertices(const PolygonParticle& p, PolygonStagingVertex out[4],
                                                  const Matrix44& r, const PolygonDrawParams& params) const {
    const f32 t = mTimeFraction;
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    // The cell is looked up once and used twice, for a texel pivot and for the texture
    // coordinates, so both refer to the same animation frame.
    const EffectDataView cell = quadPatternCell(p);
    const f32 width = p.mWidth[prev] + (p.mWidth[cur] - p.mWidth[prev]) * t;
    const f32 height = p.mHeight[prev] + (p.mHeight[cur] - p.mHeight[prev]) * t;
    const u32 axisCode = (mDrawBits >> pd::kPlaneAxisShift) & 0xFu;
    const u32 flags = p.mPattern.mFlags;
    Vector4 corners[4];
    calcQuadCorners(corners, params.pivotMode(), axisCode, params.mPivot, params, r, width, height, cell,
                    flags);

    const u16 scalar = static_cast<u16>(lerpFixedPair(p, static_cast<s32>(mTimeFraction8)));
    for (u32 k = 0; k < 4; ++k) {
        PolygonStagingVertex& v = out[k];
        // Clearing the corner first leaves the normal, tangent and flip code of corners 1 to 3 at
        // zero; only corner 0 has them filled in below.
        v = PolygonStagingVertex{};
        v.x = corners[k].x;
        v.y = corners[k].y;
        v.z = corners[k].z;
        v.mColor = params.mColor;
        v.mScalar = scalar;
    }
    if ((mPacketFlags & pd::kPacketNormals) != 0) {
        Vector4 axis;
        axisUnitVector(axis, axisCode);
        // Rows 0-2 only, because a normal must not move with the position. The rows may carry the
        // particle's scale, hence the normalising that follows.
        const Vector4 n{axis.x * r.m[0][0] + axis.y * r.m[1][0] + axis.z * r.m[2][0],
                        axis.x * r.m[0][1] + axis.y * r.m[1][1] + axis.z * r.m[2][1],
                        axis.x * r.m[0][2] + axis.y * r.m[1][2] + axis.z * r.m[2][2], 0.0f};
        out[0].mNormal = pd::normalisedOrSame(n);
        // The tangent runs from slot 0 to slot 1, the direction in which u changes. It is taken
        // after any quarter turn, so it follows the pattern and not the untouched outline.
        const Vector4 along = pd::normalisedOrSame(
            {corners[1].x - corners[0].x, corners[1].y - corners[0].y, corners[1].z - corners[0].z, 0.0f});
        out[0].mTangent = {along.x * p.mTangentSign, along.y * p.mTangentSign, along.z * p.mTangentSign,
                           0.0f};
        out[0].mFlipCode = static_cast<u8>(p.mFlipCode);
    }

    f32 uv[4];
    quadTexCoords(p, cell, uv);
    // uv holds the rectangle as ua, va, ub, vb. Slots 0 and 2 take the first u, slots 0 and 1 the
    // first v.
    const f32 uvs[4][2] = {{uv[0], uv[1]}, {uv[2], uv[1]}, {uv[0], uv[3]}, {uv[2], uv[3]}};
    for (u32 k = 0; k < 4; ++k) {
        out[k].u = uvs[k][0];
        out[k].v = uvs[k][1];
    }
}

EffectDataView cParticleGeneratorPolygon::quadPatternCell(const PolygonParticle& p) const {
    const rEffectAnim* anim = mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr;
    // With no animation the cell is empty, and quadTexCoords then uses the scroll data or the full
    // 0..1 square.
    if (anim == nullptr)
        return EffectDataView();
    const u32 frame = calcPatternIndex(p.mPattern, p.mPatternFrame[p.previousHalf()],
                                       p.mPatternFrame[p.currentHalf()], mTimeFraction);
    // The frame comes from tracks and randoms: the reader keeps it inside the animation's body.
    return patternCell(anim->body(), p.mPattern.mPattern, static_cast<f32>(frame));
}

void cParticleGeneratorPolygon::quadTexCoords(const PolygonParticle& p, EffectDataView cell,
                                              f32 out[4]) const {
    f32 ua = 0.0f, va = 0.0f, ub = 1.0f, vb = 1.0f;
    if (!cell.empty()) {
        const PatternRect rect = patternCellRect(cell);
        ua = rect.ua;
        va = rect.va;
        ub = rect.ub;
        vb = rect.vb;
    } else if (p.mUvOffset != 0 && u32{p.mUvOffset} + kPolygonUvOffsetBytes <= mStride) {
        TexScroll scroll;
        // The offset counts from the start of the record, and the test above keeps the whole block
        // within the stride. Copying the bytes avoids any demand on their alignment.
        std::memcpy(&scroll, reinterpret_cast<const u8*>(&p) + p.mUvOffset, sizeof scroll);
        const Float2 pair[2] = {{scroll.mUv[0][0], scroll.mUv[0][1]}, {scroll.mUv[1][0], scroll.mUv[1][1]}};
        Float2 uv;
        lerpUvPair(pair, uv, p.currentHalf(), mTimeFraction, Float2{});
        ua = uv.x;
        va = uv.y;
        // The window stays one unit wide and only slides: a scroll of 0.25 gives 0.25 to 1.25.
        ub = ua + 1.0f;
        vb = va + 1.0f;
    }
    // Flips swap the ends of the rectangle after its source has been chosen, so they work alike on
    // cells, scrolls and the full square.
    if ((p.mPattern.mFlags & pd::kPatternFlipU) != 0)
        std::swap(ua, ub);
    if ((p.mPattern.mFlags & pd::kPatternFlipV) != 0)
        std::swap(va, vb);
    out[0] = ua;
    out[1] = va;
    out[2] = ub;
    out[3] = vb;
}

bool cParticleGeneratorPolygon::emitQuad(cDraw* view, cPrim& batch, const PolygonParticle& p,
                                         const PolygonStagingVertex quad[4], u32 vertexWord,
                                         s32 packetDepth) const {
    // A quad with nothing to show counts as handled, so the result is true, as it is for one
    // dropped by its depth.
    if ((quad[0].mColor >> 24) == 0)
        return true;
    s32 depth = packetDepth;
    // A depth of its own is measured at the first corner, not at the centre, so the pivot and size
    // of a quad affect its sorting.
    if (depth == pd::kComputeDepth)
        depth = calcDepthSortKey(batch, Vector3{quad[0].x, quad[0].y, quad[0].z, 0.0f});
    // A negative depth means the quad is left out. The cap below does not raise it, so this test
    // has to look at the sign itself.
    if (depth < 0)
        return true;
    depth = std::min(depth, pd::kLastDepth);
    const bool normals = (mPacketFlags & pd::kPacketNormals) != 0;
    PolygonVertex v[4];
    for (u32 k = 0; k < 4; ++k)
        v[k] = toPolygonVertex(quad[k], quad[0], vertexWord, p.mTexIndex, normals);
    return appendParticleQuad(view, batch, v, p.mDrawKey, depth, false, true);
}

void cParticleGeneratorPolygon::emitSubdividedQuad(cDraw* view, cPrim& batch, const PolygonParticle& p,
                                                   const PolygonStagingVertex quad[4], u32 vertexWord,
                                                   s32 packetDepth, u32 n) const {
    // Every cell's first corner has the colour of the quad's first: alpha 0 leaves them all out.
    if ((quad[0].mColor >> 24) == 0)
        return;
    // n counts the cuts, so 3 cuts make 4 steps a side: 16 cells on 25 points. The cap keeps steps
    // at 16 and side at 17, which are the sizes the local arrays are made for.
    const u32 steps = std::min(n, pd::kMaxSubdivisions) + 1;
    const u32 side = steps + 1;
    const bool normals = (mPacketFlags & pd::kPacketNormals) != 0;
    // A grid point's vertex is a corner's with the cut's position and texture coordinates: corner 0
    // inside the quad, 1, 2 or 3 on the last column or row, as the cut lines give. The whole quad's
    // normal, tangent and flip code ride on every sub-quad's first vertex, so on every vertex.
    PolygonVertex corners[4];
    for (u32 k = 0; k < 4; ++k)
        corners[k] = toPolygonVertex(quad[k], quad[0], vertexWord, p.mTexIndex, normals);
    // The cuts work on the float corners and convert each point once; starting from the packed s16
    // coordinates would add their rounding to every cut.
    const pd::GridPoint edges[4] = {pd::gridPoint(quad[0]), pd::gridPoint(quad[1]), pd::gridPoint(quad[2]),
                                    pd::gridPoint(quad[3])};
    // The cut at k / steps; the end point itself at k = steps.
    f32 fractions[pd::kMaxSubdivisions + 1];
    // The loop stops short of k = steps, so at the cap it fills the array exactly. No fraction is
    // needed there, because the last row and column take the end points directly.
    for (u32 k = 0; k < steps; ++k)
        fractions[k] = static_cast<f32>(k) / static_cast<f32>(steps);

    // The whole grid first, each point made once (the cells share their corners), with the depth of
    // every cell whose first corner it is; then the cells, row by row.
    constexpr u32 kMaxSide = pd::kMaxSubdivisions + 2;
    // Rows are packed at `side` points each, not at kMaxSide, so every index must use i * side +
    // j. Only the first side * side entries are written.
    PolygonVertex grid[kMaxSide * kMaxSide];
    s32 depths[kMaxSide * kMaxSide];
    for (u32 i = 0; i < side; ++i) {
        // Row i of the left (0 to 2) and right (1 to 3) edges, then the points between them.
        const bool lastRow = i == steps;
        // Taking the end point itself avoids the rounding of a + (b - a) * 1, so the cut quad's
        // outer corners match the whole quad's exactly.
        const pd::GridPoint left = lastRow ? edges[2] : pd::between(edges[0], edges[2], fractions[i]);
        const pd::GridPoint right = lastRow ? edges[3] : pd::between(edges[1], edges[3], fractions[i]);
        for (u32 j = 0; j < side; ++j) {
            const bool lastColumn = j == steps;
            const pd::GridPoint g = lastColumn ? right : pd::between(left, right, fractions[j]);
            PolygonVertex& v = grid[i * side + j];
            v = corners[(lastRow ? 2u : 0u) + (lastColumn ? 1u : 0u)];
            v.x = g.x;
            v.y = g.y;
            v.z = g.z;
            v.u = static_cast<s16>(effectTrunc(g.u * pd::kUvUnits));
            v.v = static_cast<s16>(effectTrunc(g.v * pd::kUvUnits));
            // A depth is computed only for points that open a cell. Those on the last row or
            // column just take the packet value, which the cell loop never reads.
            depths[i * side + j] = packetDepth == pd::kComputeDepth && !lastRow && !lastColumn
                                       ? calcDepthSortKey(batch, Vector3{g.x, g.y, g.z, 0.0f})
                                       : packetDepth;
        }
    }
    // As emitQuad, each cell's first corner at grid point (i, j).
    ParticleQuadCell cells[(kMaxSide - 1) * (kMaxSide - 1)];
    // Cells with a negative depth are skipped, so the count can end below steps * steps.
    u32 count = 0;
    for (u32 i = 0; i < steps; ++i)
        for (u32 j = 0; j < steps; ++j) {
            const u32 at = i * side + j;
            // A cell is given by its two left points, upper and lower; the right ones are the next
            // elements of the grid. These are pointers into the local grid, which must stay
            // unchanged until the cells have been appended.
            if (depths[at] >= 0)
                cells[count++] = {&grid[at], &grid[at + side], std::min(depths[at], pd::kLastDepth)};
        }
    appendParticleQuads(view, batch, cells, count, p.mDrawKey, false, true);
}

// ---- Polygon ----

void cParticleGeneratorPolygon::draw(cDraw* view, u32 alpha, void*) {
    // Any other draw code draws nothing.
    if (mDrawCode == PolygonDrawCode::kQuads)
        drawQuads(view, alpha);
    else if (mDrawCode == PolygonDrawCode::kQuadsDirected)
        drawQuadsDirected(view, alpha);
}

void cParticleGeneratorPolygon::drawQuads(cDraw* view, u32 alpha8) {
    pd::drawPolygonQuads<pd::QuadForm::Polygon>(*this, view, alpha8, nullptr);
}

void cParticleGeneratorPolygon::drawQuadsDirected(cDraw* view, u32 alpha8) {
    DrawMaterial material;
    // If the material cannot be copied, nothing is drawn; there is no fall back to the plain draw.
    if (!copyDrawMaterial(*this, material, nullptr))
        return;
    // The material lives in this frame and the fade keeps a pointer to it, which is fine because
    // the fade ends with the call.
    pd::drawPolygonQuads<pd::QuadForm::Polygon>(*this, view, alpha8, &material);
}

// ---- LitePolygon ----

void cParticleGeneratorLitePolygon::draw(cDraw* view, u32 alpha, void*) {
    // The draw code is not looked at here, and no material is ever passed, so the particles always
    // take the plain draw alpha.
    pd::drawPolygonQuads<pd::QuadForm::Lite>(*this, view, alpha, nullptr);
}

// ---- AxisPolygon ----

void cParticleGeneratorAxisPolygon::draw(cDraw* view, u32 alpha, void*) {
    // The axis codes are tested apart from the base's pair, so a generator of this kind holding a
    // plain quad code draws nothing.
    if (mDrawCode == PolygonDrawCode::kAxisQuads)
        drawAxisQuads(view, alpha);
    else if (mDrawCode == PolygonDrawCode::kAxisQuadsDirected)
        drawAxisQuadsDirected(view, alpha);
}

void cParticleGeneratorAxisPolygon::drawAxisQuads(cDraw* view, u32 alpha8) {
    pd::drawPolygonQuads<pd::QuadForm::Axis>(*this, view, alpha8, nullptr);
}

void cParticleGeneratorAxisPolygon::drawAxisQuadsDirected(cDraw* view, u32 alpha8) {
    DrawMaterial material;
    if (!copyDrawMaterial(*this, material, nullptr))
        return;
    // The same fade path as the directed polygon draw; only the matrix differs, being built from
    // three scales instead of one size.
    pd::drawPolygonQuads<pd::QuadForm::Axis>(*this, view, alpha8, &material);
}
