// The projector's matrices, its constant block and its draw: the frustum's box, or the whole
// viewport when the box reaches behind the camera.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/render_state.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/blur/blur_filter.h"
#include "engine/scene/environment/projection_texture.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Pi times 1/180: the default field of view of 45 degrees becomes about 0.785.
constexpr f32 kDegreeToRadian = 3.1415927f * 0.0055555557f;
// The fourth value of the UV constant, which the shader package expects.
constexpr f32 kUVConstantW = 0.9f;

// The clip-space corners of the frustum, near face (z 0) then far face (z 1).
constexpr f32 kClipCorners[8][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0},
                                    {-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}};

// Positions are stored after the divide by w, so no w is carried. The size is also the stride
// drawBox asks for, and the spare word brings it to 16 bytes.
struct BoxVertex {
    f32 x, y;
    u32 colour;
    u32 unused;
};
static_assert(sizeof(BoxVertex) == 16);

// Lets draw reject an inverse that was computed but holds an infinity or NaN, which would spread
// into the corners and the near plane test.
bool allFinite(const Matrix44& m) {
    for (const auto& row : m.m)
        for (const f32 v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

// Leaves w out, since corners carry w 1 while directions and plane points are built with other
// values there.
f32 dot3(const Vector4& a, const Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

// Maps distances from the projector to 0..1 between the two planes. With the defaults, near 10 and
// far 10000, a fade-in end of 100 becomes 90 / 9990, about 0.009, and a fade-out start of 9900
// becomes about 0.99.
ProjectorFade projectorFade(f32 near, f32 far, f32 fadeInEnd, f32 fadeOutStart) {
    const f32 inv = 1.0f / (far - near);
    const f32 in = std::clamp((fadeInEnd - near) * inv, 0.0f, 1.0f);
    // The lower bound is the fade-in end already clamped, so the two ranges cannot overlap: 0.6
    // for the end and 0.4 for the start give 0.6 for both.
    const f32 out = std::min(std::max((fadeOutStart - near) * inv, in), 1.0f);
    return {in, out};
}

// The offsets sit in row 3 because vectors multiply from the left. After the divide, clip (-1, 1)
// becomes texture (0, 0) and (1, -1) becomes (1, 1); the negative y scale turns upward clip space
// into downward texture space.
Matrix44 projectorTextureBias() {
    Matrix44 b{};
    b.m[0][0] = 0.5f;
    b.m[1][1] = -0.5f;
    b.m[2][2] = 1.0f;
    b.m[3][3] = 1.0f;
    b.m[3][0] = 0.5f;
    b.m[3][1] = 0.5f;
    return b;
}

void projectorCorners(const Matrix44& inverse, Vector4 out[8]) {
    for (u32 i = 0; i < 8; ++i) {
        // Taking a clip corner back through a perspective inverse leaves a w other than 1, so the
        // divide below is what makes it a world position.
        const Vector4 p = rowTimesMatrix(
            Vector4{kClipCorners[i][0], kClipCorners[i][1], kClipCorners[i][2], 1.0f}, inverse);
        out[i] = Vector4{p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
    }
}

void uProjectionTexture::calcViewProjection(Matrix44& out) const {
    // The look-at target is the position plus the direction, so the direction's length does not
    // matter, but a zero direction puts the target on the eye and leaves no view; draw handles
    // that case.
    const Vector3 target{mCameraPos.x + mCameraDir.x, mCameraPos.y + mCameraDir.y,
                         mCameraPos.z + mCameraDir.z, 0.0f};
    const Matrix44 view = makeLookAtRH(mCameraPos, target, mUpVector);
    const Matrix44 projection = mProjectionMode != 0
                                    ? makePerspectiveFovRH(mNear, mFar, mFov * kDegreeToRadian, mAspectRatio)
                                    : makeOrthoRH(mWidth, mHeight, mNear, mFar);
    out = multiply(view, projection);
}

// Tests its inputs before writing or binding, so a false result leaves the context as it was. The
// hooks change draw state, so the caller must hold a pushed state, as draw does.
bool uProjectionTexture::setupProjectorConstants(cDraw* context) {
    if (sceneDepthTexture(context->mpScene) == nullptr || mpTexture == nullptr)
        return false;
    Matrix44 viewProjection;
    calcViewProjection(viewProjection);
    const ProjectorFade fade = projectorFade(mNear, mFar, mFadeInEnd, mFadeOutStart);

    ProjectorConstants constants;
    constants.color = mColor;
    // Row vectors read left to right: world to projector clip space, then clip to texture space.
    constants.toTexture = multiply(viewProjection, projectorTextureBias());
    constants.uv = Vector4{mUVOffset.x, mUVOffset.y, mUVWrap, kUVConstantW};
    constants.fade = Vector4{0.0f, 1.0f, fade.inEnd, fade.outStart};
    // The block is copied into floats because writeConstants takes an f32 array; memcpy does this
    // without reading a struct through a float pointer. The block is 112 bytes, so 28 floats.
    f32 words[sizeof(ProjectorConstants) / sizeof(f32)];
    std::memcpy(words, &constants, sizeof constants);
    // As much as the package's block holds; nothing when command memory is used up.
    writeConstants(context, ProjectorParam::kConstants, words, static_cast<u32>(std::size(words)));

    selectPass(context);
    bindBlendState(context);
    bindShaderOptions(context);
    return true;
}

void uProjectionTexture::selectPass(cDraw* context) {
    context->setPass(mDrawPass, false);
    context->setSortPriority(1);
}

void uProjectionTexture::bindBlendState(cDraw* context) {
    const u32 choice = mBlendMode == 1 ? ProjectorParam::kBlendAlternate : ProjectorParam::kBlendNormal;
    // The table entry is turned into a parameter index, and that parameter's value holds the blend
    // state pointer.
    const u32 parameter = context->indexOf(kBlurBlendStates[choice]);
    context->setBlendState(reinterpret_cast<nDraw::BlendState*>(context->param(parameter).value),
                           ProjectorParam::kBlendFactor);
}

void uProjectionTexture::bindShaderOptions(cDraw* context) {
    resetParameter(context, ProjectorParam::kVariantSwitch);
}

// Draws in three stages: constants and hooks, then the choice between box and full viewport, then
// the shared bindings and the draw itself. Both ways out pop the state pushed here.
void uProjectionTexture::draw(cDraw* context) {
    context->pushState(false);
    if (!setupProjectorConstants(context)) {
        context->popState(false);
        return;
    }

    Matrix44 viewProjection;
    calcViewProjection(viewProjection);
    Matrix44 inverse;
    // A singular frustum (a zero direction; near on far, whose infinities leave no determinant)
    // collapses to the clip box itself rather than to corners that are not numbers.
    if (!invert(viewProjection, inverse) || !allFinite(inverse))
        inverse = identityMatrix();
    Vector4 corners[8];
    projectorCorners(inverse, corners);

    // The camera's near plane: its view depth from the clip point (0, 0, 0), offset along the view.
    const Vector4 nearPoint =
        rowTimesMatrix(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, *context->getInverseProjectionMatrix());
    // View space looks along negative z, so the sign is turned: a z / w of -0.1 means a near
    // distance of 0.1.
    const f32 nearDepth = -nearPoint.z / nearPoint.w;
    const Vector4& direction = *context->getViewDirection();
    const Vector4& eye = *context->getEyePosition();
    const Vector4 onPlane{eye.x + nearDepth * direction.x, eye.y + nearDepth * direction.y,
                          eye.z + nearDepth * direction.z, 0.0f};
    // Completes the plane equation: dot3(p, direction) + offset is positive beyond the near plane.
    // With the eye at the origin, direction (0, 0, -1) and near 0.1, offset is -0.1; a corner at z
    // -5 gives 4.9, one at z 1 gives -1.1 and crosses.
    const f32 offset = -dot3(onPlane, direction);
    bool crossesNear = false;
    // One corner behind the plane is enough to give up the box: at or behind the eye a perspective
    // w is zero or negative, and dividing by it gives an infinite or mirrored position.
    for (const Vector4& corner : corners)
        crossesNear = crossesNear || dot3(corner, direction) + offset < 0.0f;
    if (!crossesNear) {
        const Matrix44& cameraViewProjection = *context->getViewProjectionMatrix();
        // The corners are overwritten in place, from world space to the camera's projected space,
        // which is the form drawBox expects.
        for (Vector4& corner : corners) {
            const Vector4 p = rowTimesMatrix(corner, cameraViewProjection);
            corner = Vector4{p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
        }
    }

    context->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(context->param(ProjectorParam::kDepthState).value), 0);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    setFilterShader(context, ProjectorParam::kFilterShader);
    context->setParameterEntry(FilterParam::FilterProgram, ProjectorParam::kProgram);
    context->setParameterEntry(FilterParam::FilterProgramB, ProjectorParam::kProgramB);
    // The rectangle runs from the lowest to the highest finite f32, so no finite position lies
    // outside it.
    constexpr f32 kUnbounded = std::numeric_limits<f32>::max();
    const f32 clip[4] = {-kUnbounded, -kUnbounded, kUnbounded, kUnbounded};
    writeConstants(context, ProjectorParam::kClipRect, clip, 4);
    context->setLayout(0, ProjectorParam::kLayout);
    context->setTexture(FilterParam::FilterTexture0, mpTexture->getTexture());
    context->setTexture(FilterParam::FilterDepthTexture, sceneDepthTexture(context->mpScene));

    if (crossesNear)
        drawFullViewport(context);
    else
        drawBox(context, corners);
    context->popState(false);
}

void uProjectionTexture::drawFullViewport(cDraw* context) {
    context->setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(context->param(ProjectorParam::kFullScreenRaster).value));
    // Edges are left, top, right, bottom: {100, 50, 740, 410} gives a 640 by 360 source. An empty
    // or reversed viewport still gets a size of 1, so the size passed on is not zero.
    const s32* viewport = context->mTarget.viewport;
    const s32 width = std::max(viewport[2] - viewport[0], 1);
    const s32 height = std::max(viewport[3] - viewport[1], 1);
    const s32 destination[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    const s32 source[4] = {0, 0, width, height};
    const s32 size[2] = {width, height};
    drawFilterRect(context, destination, source, size);
}

// Needs corners that draw has already projected, with no corner behind the near plane.
void uProjectionTexture::drawBox(cDraw* context, const Vector4 corners[8]) {
    context->setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(context->param(ProjectorParam::kVolumeRaster).value));
    context->setTopology(DrawTopology::TriangleStrip);
    context->beginPrimitive();
    u16* indices = nullptr;
    auto* vertices = static_cast<BoxVertex*>(
        context->allocIndexedVertices(0, 8, kBoxIndexCount, sizeof(BoxVertex), &indices));
    // Without vertex memory nothing is filled in, yet endPrimitive still runs to match
    // beginPrimitive.
    if (vertices != nullptr && indices != nullptr) {
        for (u32 i = 0; i < 8; ++i) {
            vertices[i].x = corners[i].x;
            vertices[i].y = corners[i].y;
            vertices[i].colour = 0xFFFFFFFFu;
        }
        // Indices 4 5 6 7 2 3 0 1 cover the far, bottom and near faces, and 6 2 4 0 5 1 7 3 the
        // left, top and right ones. The repeated 1 and 6 between them make triangles without area.
        // The second strip starts at the even place 10, which keeps its winding, and the
        // rasterizer state depends on that to tell back faces from front ones.
        std::memcpy(indices, kBoxIndices, sizeof kBoxIndices);
    }
    context->endPrimitive();
}
