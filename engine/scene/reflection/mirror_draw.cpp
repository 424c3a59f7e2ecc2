// The mirror's draw: the reflection render through the mirrored camera, clipped to the volume the
// rectangle shows, its nine-tap blur, and the surface sampling the result.
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/reflection/mirror.h"
#include "engine/scene/reflection/reflection_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirror_draw {

namespace RG = reflection_gpu;
namespace RP = ReflectionParam;

// Renders the scene seen in a rectangle into a texture, then draws the rectangle with that texture
// on it. The draw method turns away unsuitable views, missing targets and culled rectangles before
// it calls render, which stops again when the eye is not in front of the plane. One set of
// world-space corners, computed early in render, feeds the near plane, the clip planes and the
// surface vertices, so the three agree. Order matters: the mirrored camera is derived from the
// context's matrices before they are replaced, the blur follows the units, and the surface is
// recorded after the tag is popped.
constexpr u32 kClearAll = 0x3F; // colour targets 0-3, depth and stencil
constexpr f32 kByteToUnit = 1.0f / 255.0f;
constexpr f32 kNearSearchStart = 1000000.0f;
constexpr u16 kHalfZero = 0x0000, kHalfOne = 0x3C00;

// p times m, divided by w (0 when w is 0).
Vector3 transformPoint(const Vector3& p, const Matrix44& m) {
    const Vector4 r = rowTimesMatrix(Vector4{p.x, p.y, p.z, 1.0f}, m);
    const f32 f = r.w != 0.0f ? 1.0f / r.w : 0.0f;
    return Vector3{r.x * f, r.y * f, r.z * f, 0.0f};
}

// The plane through p, q, r whose positive side the turn p -> q -> r faces.
Vector4 planeThrough(const Vector3& p, const Vector3& q, const Vector3& r) {
    const Vector3 n = normalised(cross(sub(q, p), sub(r, p)));
    // For a point x, dot(n, x) + w is its signed distance from the plane: n = (0, 0, 1) through z
    // = 5 gives w = -5, and a point at z = 8 yields 3.
    return Vector4{n.x, n.y, n.z, -dot(n, p)};
}

nDraw::Texture* textureOf(const rRenderTargetTexture* resource) {
    return resource != nullptr ? resource->getTexture() : nullptr;
}

} // namespace mirror_draw

namespace MD = mirror_draw;

void uMirror::corners(Vector3 out[4]) const {
    const f32 x = mRectSize.x * 0.5f;
    const f32 y = mRectSize.y * 0.5f;
    const Vector3 local[4] = {
        {x, y, 0.0f, 0.0f}, {x, -y, 0.0f, 0.0f}, {-x, -y, 0.0f, 0.0f}, {-x, y, 0.0f, 0.0f}};
    for (u32 i = 0; i < 4; ++i)
        out[i] = MD::transformPoint(local[i], mWmat);
}

MirrorProjection uMirror::mirrorProjection(const cDraw* context, const Vector3 corners[4]) const {
    MirrorProjection out;
    // Row vectors multiply from the left, so a world point is reflected first and then taken
    // through the camera's own view.
    out.view = multiply(mReflection, *context->getViewMatrix());
    f32 nearest = MD::kNearSearchStart;
    for (u32 i = 0; i < 4; ++i) {
        const Vector4 c = rowTimesMatrix(Vector4{corners[i].x, corners[i].y, corners[i].z, 1.0f}, out.view);
        const f32 f = c.w != 0.0f ? 1.0f / c.w : 0.0f;
        // View depth is negative in front of a right-handed camera and positive for a left-handed
        // one; the absolute value serves both.
        nearest = std::min(nearest, std::fabs(c.z * f));
    }
    out.zNear = std::max(1.0f, nearest);
    // The depth range starts at the near plane: with the default mFar of 1000, a nearest corner at
    // depth 0.3 gives a near of 1 and a far of 1001.
    out.zFar = out.zNear + mFar;
    // The camera's kind and handedness: a perspective has no w in its last row.
    const Matrix44& p = *context->getProjectionMatrix();
    if (p.m[3][3] == 0.0f) {
        // The perspective divide takes w from view z: the entry is -1 for a right-handed
        // projection and 1 for a left-handed one, so -0.5 separates them.
        const bool rightHanded = p.m[2][3] < -0.5f;
        // The first diagonal entry is 2 * near / width. Solving for the width at the new near
        // plane keeps the camera's field of view: an entry of 1.5 with a near of 3 gives a width
        // of 4, and 2 * 3 / 4 is 1.5 again.
        const f32 w = 2.0f * out.zNear / p.m[0][0];
        const f32 h = 2.0f * out.zNear / p.m[1][1];
        out.projection = rightHanded ? makePerspectiveRH(w, h, out.zNear, out.zFar)
                                     : makePerspectiveLH(w, h, out.zNear, out.zFar);
    } else {
        // An orthographic projection has no w term: its depth row's sign tells the hand.
        const bool rightHanded = p.m[2][2] < 0.0f;
        // Orthographic extents do not depend on the near plane, so it does not enter here.
        const f32 w = 2.0f / p.m[0][0];
        const f32 h = 2.0f / p.m[1][1];
        out.projection =
            rightHanded ? makeOrthoRH(w, h, out.zNear, out.zFar) : makeOrthoLH(w, h, out.zNear, out.zFar);
    }
    return out;
}

// Needs side above 0, since it divides by it; render returns earlier otherwise. With side 2, a
// corner 4 away from the mirrored eye and far 10, the ray climbs 2 / 4 per unit of length, so the
// corner is pushed 10 * 4 / 2 = 20 along it and ends 10 beyond the plane.
void uMirror::clipPlanes(const Vector3 k[4], const Vector3& mirroredEye, f32 side, f32 far, Vector4 out[6]) {
    // Each far corner lies on the ray from the mirrored eye through its corner, `far` beyond the
    // plane: the ray climbs `side` over its length from the eye to the corner.
    Vector3 f[4];
    for (u32 i = 0; i < 4; ++i) {
        const Vector3 v = sub(k[i], mirroredEye);
        const f32 l = length(v);
        const Vector3 u = l < kNormaliseEpsilon ? v : scale(v, 1.0f / l);
        f[i] = add(k[i], scale(u, far * l / side));
    }
    // Point order decides which side is positive. C, B, A turns so that the normal leaves the
    // mirror's front, cutting away what lies behind the rectangle; the next four planes face
    // inwards from its edges.
    out[0] = MD::planeThrough(k[2], k[1], k[0]);
    out[1] = MD::planeThrough(f[0], k[0], k[1]);
    out[2] = MD::planeThrough(f[1], k[1], k[2]);
    out[3] = MD::planeThrough(f[2], k[2], k[3]);
    out[4] = MD::planeThrough(f[3], k[3], k[0]);
    // Wound opposite to the first plane, so this one faces back towards the mirror and cuts what
    // lies beyond the far rectangle.
    out[5] = MD::planeThrough(f[0], f[1], f[2]);
}

// A blur of 2 gives exp(-0.5) = 0.607 one tap from the centre and a sum near 2.507, so the centre
// weight becomes about 0.399. Dividing by the sum makes the weights add up to 1, which keeps the
// image's brightness. The value must not be 0: the centre tap would compute 0 / 0.
void uMirror::blurWeights(f32 blur, f32 out[kBlurTaps]) {
    f32 sum = 0.0f;
    for (s32 x = -4; x <= 4; ++x) {
        out[x + 4] = std::exp(-static_cast<f32>(x * x) / blur);
        sum += out[x + 4];
    }
    for (u32 i = 0; i < kBlurTaps; ++i)
        out[i] /= sum;
}

void uMirror::surfaceVertices(const Vector3 k[4], MirrorVertex out[4]) const {
    const f32 normal[4] = {mPlane.x, mPlane.y, mPlane.z, mPlane.w};
    nDraw::VertexElementDesc element{0, mNormalElement.mWord};
    // A strip D, C, A, B.
    const u32 order[4] = {3, 2, 0, 1};
    const u16 uv[4][2] = {{MD::kHalfZero, MD::kHalfZero},
                          {MD::kHalfZero, MD::kHalfOne},
                          {MD::kHalfOne, MD::kHalfOne},
                          {MD::kHalfOne, MD::kHalfZero}};
    for (u32 i = 0; i < 4; ++i) {
        MirrorVertex& v = out[i];
        const Vector3& p = k[order[i]];
        v.position[0] = p.x;
        v.position[1] = p.y;
        v.position[2] = p.z;
        std::memset(v.normal, 0, sizeof v.normal);
        // Whatever the element's width, only the vertex's four normal bytes are written.
        u8 packed[64] = {};
        nDraw::InputLayout::writeVertexElement(packed, element, normal);
        std::memcpy(v.normal, packed, sizeof v.normal);
        v.uv[0] = uv[i][0];
        v.uv[1] = uv[i][1];
    }
}

void uMirror::draw(cDraw* context) {
    if ((context->mViewMask & 1u) == 0 || mpRTTex == nullptr || mpDepthStencil == nullptr)
        return;
    const f32 w = mRectSize.x, h = mRectSize.y;
    // The radius is the full diagonal, twice the distance from centre to corner before mWmat is
    // applied: a 100 by 100 rectangle gets about 141.4 where its corners lie 70.7 out. The box
    // test below is the tighter one.
    const Vector4 sphere{mWorldPos.x, mWorldPos.y, mWorldPos.z, std::sqrt(w * w + h * h)};
    if (context->cullSphere(&sphere) < 0)
        return;
    f32 box[20];
    std::memcpy(box, &mWmat.m[0][0], sizeof(f32) * 16);
    // After the sixteen matrix floats come the half extents; the rectangle is flat, so its z
    // extent is 0.
    box[16] = w * 0.5f;
    box[17] = h * 0.5f;
    box[18] = 0.0f;
    box[19] = 0.0f;
    if (context->cullObb(box) < 0)
        return;
    render(context);
}

void uMirror::render(cDraw* context) {
    nDraw::Texture* texture = MD::textureOf(mpRTTex);
    nDraw::RenderTargetView* colour = MD::RG::firstColourView(texture);
    nDraw::DepthStencilView* depth = MD::RG::firstDepthView(mpDepthStencil);
    if (colour == nullptr || depth == nullptr)
        return;
    // Read before the pass and tag calls, because the inversion below is relative to this value: a
    // clear bit becomes set, and a set one becomes clear.
    const u32 mirrored = context->mStates.stencil & kStencilMirrored;
    Vector3 k[4];
    corners(k);
    const Vector4& eye4 = *context->getEyePosition();
    const Vector3 eye{eye4.x, eye4.y, eye4.z, 0.0f};
    const Vector3 mirroredEye = MD::transformPoint(eye, mReflection);
    // From the world position: a parented mirror's mPos is local to its parent.
    const f32 distance = length(sub(eye, mWorldPos));
    const Vector3 n{mPlane.x, mPlane.y, mPlane.z, 0.0f};
    // Signed distance of the eye from the plane. Returning at 0 or below happens before the tag is
    // pushed, so there is nothing to undo.
    const f32 side = dot(n, eye) + mPlane.w;
    if (side <= 0.0f)
        return;
    // Must come before setViewProjection, which replaces the view and projection this reads from
    // the context.
    const MirrorProjection mirror = mirrorProjection(context, k);
    const s32 viewport[4] = {0, 0, static_cast<s32>(texture->getWidth()),
                             static_cast<s32>(texture->getHeight())};

    context->setPass(0, false);
    context->setSortPriority(1);
    context->pushTag(kReflectedMode, "Mirror");
    context->setPass(1, false);
    context->setSortPriority(1);
    context->setRenderTarget(colour, depth, 0);
    context->setViewProjection(&mirror.view, &mirror.projection, viewport, kViewDistance);
    // The reflection turns every face around: the cull order the render began with, inverted;
    // the tag's pop puts it back.
    context->mStates.stencil =
        (context->mStates.stencil & ~kStencilMirrored) | (mirrored ^ kStencilMirrored) | kStencilChanged;
    const f32 clearColour[4] = {mClearColor.r * MD::kByteToUnit, mClearColor.g * MD::kByteToUnit,
                                mClearColor.b * MD::kByteToUnit, mClearColor.a * MD::kByteToUnit};
    context->clear(MD::kClearAll, clearColour, 1.0f, 0);
    // Beyond the draw distance the units and the blur are skipped, but the target has been
    // cleared, so the surface shows the plain clear colour instead of an old reflection.
    if (mDrawDist >= distance) {
        Vector4 planes[6];
        clipPlanes(k, mirroredEye, side, mFar, planes);
        MD::RG::ReflectionBlock block(context, MD::RP::kClipPlanes);
        if (block)
            for (u32 i = 0; i < 6; ++i) {
                block.put(4 * i, planes[i].x);
                block.put(4 * i + 1, planes[i].y);
                block.put(4 * i + 2, planes[i].z);
                block.put(4 * i + 3, planes[i].w);
            }
        MD::RG::drawUnits(context);
        context->setPass(21, false);
        context->setSortPriority(1);
        // Zero has to be skipped and not just treated as a weak blur, since blurWeights would
        // divide 0 by 0 and turn the weights into NaN.
        if (mBlur != 0.0f)
            blur(context);
    }
    context->setPass(23, false);
    context->setSortPriority(1);
    context->popTag();

    // A point on the mirror's plane is its own reflection, so projecting the surface with the same
    // matrices the units were drawn with finds the texel showing what is seen there.
    const Matrix44 viewProjection = multiply(mirror.view, mirror.projection);
    MD::RG::ReflectionBlock block(context, MD::RP::kMirrorBlock);
    if (block)
        for (u32 i = 0; i < 16; ++i)
            block.put(i, (&viewProjection.m[0][0])[i]);
    // Last in pass 13: every sort bit above the pass set.
    context->setPass(13, false);
    context->mPassWord |= ~31u;
    context->setTechnique(MD::RP::kMirrorTechnique, 0);
    context->setPassState(MD::RP::kMirrorBlend);
    context->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(context->param(MD::RP::kMirrorDepth).value), 0);
    context->setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(context->param(MD::RP::kMirrorRaster).value));
    context->setLayout(0, MD::RP::kMirrorLayout);
    context->setTexture(MD::RP::kBlurSource, texture);
    context->setParameterEntry(MD::RP::kMirrorSampler, MD::RP::kMirrorSamplerLinear);
    setSurfaceState(context);
    context->beginPrimitive();
    // Without vertex memory nothing is written, yet endPrimitive still runs to match
    // beginPrimitive.
    if (auto* out = static_cast<MirrorVertex*>(context->allocVertices(4, sizeof(MirrorVertex))))
        surfaceVertices(k, out);
    context->endPrimitive();
}

void uMirror::setSurfaceState(cDraw* context) {
    context->setParameterEntry(ReflectionParam::kMirrorSurfaceSwitch, ReflectionParam::kMirrorSurfaceSwitch);
    context->setTopology(DrawTopology::TriangleStrip);
}

// Size is the texture's extent along the blur direction, so neighbouring taps are one texel apart:
// at 512 the offsets run from -4/512 to 4/512.
void uMirror::setBlurConstants(cDraw* context, const f32 weights[kBlurTaps], f32 size) {
    f32 offsets[kBlurTaps];
    for (u32 k = 0; k < kBlurTaps; ++k)
        offsets[k] = (static_cast<f32>(k) - 4.0f) / size;
    MD::RG::writeBlurBlock(context, kBlurTaps, offsets, weights);
}

// Without the temporary target the reflection stays sharp. Replaces the mirrored view with
// identity matrices, so it has to follow the unit draw.
void uMirror::blur(cDraw* context) {
    nDraw::Texture* texture = MD::textureOf(mpRTTex);
    if (texture == nullptr || mpBlurTemp == nullptr)
        return;
    const u32 w = texture->getWidth();
    const u32 h = texture->getHeight();
    context->setTechnique(MD::RP::kBlurTechnique, 0);
    context->setParameterEntry(MD::RP::kBlurFilterVariant, MD::RP::kBlurFilterVariant);
    setFilterShader(context, kBlurTaps);
    f32 weights[kBlurTaps];
    blurWeights(mBlur, weights);
    context->setFilterState();
    const Matrix44 identity = identityMatrix();
    const s32 rect[4] = {0, 0, static_cast<s32>(w), static_cast<s32>(h)};
    const s32 size[2] = {static_cast<s32>(w), static_cast<s32>(h)};
    context->setViewProjection(&identity, &identity, rect, kViewDistance);

    context->setRenderTarget(MD::RG::firstColourView(mpBlurTemp), nullptr, 0);
    context->setTexture(MD::RP::kBlurSource, texture);
    setBlurConstants(context, weights, static_cast<f32>(w));
    context->setParameterEntry(MD::RP::kBlurProgram, MD::RP::kBlurAcross);
    drawFilterRect(context, rect, rect, size);

    // The target and source swap roles, so neither texture is read while it is being drawn into,
    // and the finished image ends up in the texture the surface samples.
    context->setRenderTarget(MD::RG::firstColourView(texture), nullptr, 0);
    context->setTexture(MD::RP::kBlurSource, mpBlurTemp);
    setBlurConstants(context, weights, static_cast<f32>(h));
    context->setParameterEntry(MD::RP::kBlurProgram, MD::RP::kBlurDown);
    drawFilterRect(context, rect, rect, size);
}
