// The environment cube map's draws: a face rendered from the centre and copied into the cube, a
// level blurred by four turns of a kernel about each face axis, and the blend of the two most
// recent complete cubes into the output. Also the face tables both environment maps use.

#include "engine/app/unit/coord_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/reflection/env_map.h"
#include "engine/scene/reflection/env_map_local.h"

#include <cmath>

namespace env_map_faces {

// The same face index picks a row of kUp and kQuads and a block of the cube's views, so the three
// tables must be reordered together; otherwise a face is rendered in one direction and stored as
// another.
const Vector3 kDirection[6] = {{1.0f, 0.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f},
                               {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f},
                               {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f}};
// The two y faces look along the y axis, where an up vector of y would be parallel to the view and
// give the look-at no sideways axis, so they take -z and +z.
const Vector3 kUp[6] = {{0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f},
                        {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}};

// The device's cube-face orientation.
const FaceVertex kQuads[6][4] = {
    {{-1, 1, 1, 1, 1}, {1, 1, 1, 1, -1}, {-1, -1, 1, -1, 1}, {1, -1, 1, -1, -1}},
    {{-1, 1, -1, 1, -1}, {1, 1, -1, 1, 1}, {-1, -1, -1, -1, -1}, {1, -1, -1, -1, 1}},
    {{-1, 1, -1, 1, -1}, {1, 1, 1, 1, -1}, {-1, -1, -1, 1, 1}, {1, -1, 1, 1, 1}},
    {{-1, 1, -1, -1, 1}, {1, 1, 1, -1, 1}, {-1, -1, -1, -1, -1}, {1, -1, 1, -1, -1}},
    {{-1, 1, -1, 1, 1}, {1, 1, 1, 1, 1}, {-1, -1, -1, -1, 1}, {1, -1, 1, -1, 1}},
    {{-1, 1, 1, 1, -1}, {1, 1, -1, 1, -1}, {-1, -1, 1, -1, -1}, {1, -1, -1, -1, -1}},
};

// Corners 0, 1, 2 and then 1, 2, 3 make the strip's two triangles. The primitive is closed even
// when the allocation gives nothing, so begin and end stay paired.
void drawFaceQuad(cDraw* context, u32 face) {
    context->setTopology(DrawTopology::TriangleStrip);
    context->beginPrimitive();
    if (auto* out = static_cast<FaceVertex*>(context->allocVertices(4, sizeof(FaceVertex))))
        for (u32 i = 0; i < 4; ++i)
            out[i] = kQuads[face][i];
    context->endPrimitive();
}

// renderFace also uses the null answer as its test that the scratch face exists.
nDraw::RenderTargetView* colourView(const nDraw::Texture* texture, u32 index) {
    if (texture == nullptr || texture->mpRenderTargetViews == nullptr || index >= texture->mViewCount)
        return nullptr;
    return texture->mpRenderTargetViews[index];
}

nDraw::DepthStencilView* depthView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mpDepthStencilViews == nullptr || texture->mViewCount == 0)
        return nullptr;
    return texture->mpDepthStencilViews[0];
}

} // namespace env_map_faces

namespace env_map_draw {

namespace EP = EnvMapParam;
namespace RD = RenderDrawParam;
namespace EF = env_map_faces;

constexpr u32 kClearAll = 0x3F; // colour targets 0-3, depth and stencil
constexpr f32 kViewDistance = 100.0f;
constexpr f32 kQuarterTurn = 1.5707963705062866f;
constexpr f32 kEighthTurn = 0.7853981633974483f;
constexpr u32 kFacePriority = 100;
constexpr u32 kScenePass = 0;
constexpr u32 kDirectPass = 1;
constexpr u32 kFilterPass = 21; // the blur and the blend, after the scene
constexpr u32 kCopyPass = 23;
// The turns are 0, 45, 90 and 135 degrees, one kEighthTurn apart in turnedUp.
constexpr u32 kBlurSteps = 4;
constexpr u32 kBlendPriority = 100;

Vector3 add(const Vector3& a, const Vector3& b) {
    return Vector3{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

void drawUnits(cDraw* context) {
    if (sUnit::mpInstance != nullptr)
        sUnit::mpInstance->draw(context);
}

// rect[2] and rect[3] double as the size, which holds because both callers pass rectangles that
// start at (0, 0).
void drawCopyQuad(cDraw* context, const s32 rect[4]) {
    if (sRender* render = sRender::spInstance) {
        const s32 size[2] = {rect[2], rect[3]};
        render->drawScreenQuad(context, rect, rect, size, 0, false);
    }
}

// A block of the cube technique's constants from their defaults; null when the frame has no room.
f32* cubeBlock(cDraw* context) {
    // Callers write only the words their pass needs and leave the rest at the defaults: the blur
    // sets words 0 to 5, the blend only 5 and 6.
    return context->allocConstants(EP::kCubeBlock);
}

// The up vector of face `face` turned by `step` x 45 degrees about the face axis.
Vector3 turnedUp(u32 face, u32 step) {
    // The rotation is built from a unit quaternion, which takes half the angle, hence the 0.5. For
    // face 0 and step 1 the half angle is 22.5 degrees and the up vector (0, 1, 0) becomes about
    // (0, 0.707, 0.707).
    const f32 theta = static_cast<f32>(step) * kEighthTurn * 0.5f;
    const f32 s = std::sin(theta);
    const f32 c = std::cos(theta);
    const Vector3& d = EF::kDirection[face];
    const f32 qx = d.x * s, qy = d.y * s, qz = d.z * s;
    const f32 r[3][3] = {
        {1.0f - 2.0f * (qy * qy + qz * qz), 2.0f * (qx * qy + c * qz), 2.0f * (qx * qz - c * qy)},
        {2.0f * (qx * qy - c * qz), 1.0f - 2.0f * (qx * qx + qz * qz), 2.0f * (qy * qz + c * qx)},
        {2.0f * (qx * qz + c * qy), 2.0f * (qy * qz - c * qx), 1.0f - 2.0f * (qx * qx + qy * qy)},
    };
    const Vector3& u = EF::kUp[face];
    return Vector3{u.x * r[0][0] + u.y * r[1][0] + u.z * r[2][0],
                   u.x * r[0][1] + u.y * r[1][1] + u.z * r[2][1],
                   u.x * r[0][2] + u.y * r[1][2] + u.z * r[2][2], 0.0f};
}

// blurMip has to call this on each iteration, since the copy quad in between switches to the
// utility technique.
void bindCubeDraw(cDraw* context, u32 pass) {
    context->setLayout(0, EP::kFaceLayout);
    context->setTechnique(EP::kCubeTechnique, pass);
    context->setFilterState();
}

} // namespace env_map_draw

namespace EMD = env_map_draw;

void uEnvMap::recenter(cDraw* context) {
    // Set before any test, so that the early returns below leave a usable centre: mCenterPos taken
    // as a world position.
    mWorldCenter = Vector3{mCenterPos.x, mCenterPos.y, mCenterPos.z, 0.0f};
    if (mCameraTarget) {
        const Vector4& eye = *context->getEyePosition();
        const Vector4& dir = *context->getViewDirection();
        const f32 distance = context->getViewDistance();
        // The camera target wins over a parent, and mCenterPos then plays no part. An eye at (0,
        // 10, 0) looking along +z with a view distance of 50 gives (0, 10, 50).
        mWorldCenter =
            Vector3{eye.x + dir.x * distance, eye.y + dir.y * distance, eye.z + dir.z * distance, 0.0f};
        return;
    }
    uCoord* parent = getParent();
    if (parent == nullptr)
        return;
    // Here mCenterPos is an offset in the joint's space: rows 0 to 2 turn and scale it, row 3 adds
    // the joint's position. A joint without a matrix leaves the centre as first set.
    if (const Matrix44* m = parent->getJointMatrix(static_cast<s32>(mParentNo))) {
        const Vector3& p = mCenterPos;
        mWorldCenter = Vector3{p.x * m->m[0][0] + p.y * m->m[1][0] + p.z * m->m[2][0] + m->m[3][0],
                               p.x * m->m[0][1] + p.y * m->m[1][1] + p.z * m->m[2][1] + m->m[3][1],
                               p.x * m->m[0][2] + p.y * m->m[1][2] + p.z * m->m[2][2] + m->m[3][2], 0.0f};
    }
}

// mWorldCenter is read here but not computed, so recenter has to run first. The early returns all
// come before a scene or tag is opened, which keeps each opening call matched by its closing one.
void uEnvMap::renderFace(cDraw* context, u32 face) {
    nDraw::Texture* target = cycleTarget();
    if (target == nullptr)
        return;
    const bool sceneMode = mSceneEnable && mpScene != nullptr;
    // The face is rendered into the scratch face and its depth unless a scene takes both.
    if (!sceneMode &&
        (EMD::EF::colourView(mpCubeMapFace, 0) == nullptr || EMD::EF::depthView(mpCubeMapDepth) == nullptr))
        return;
    const u32 size = target->getWidth();
    const s32 rect[4] = {0, 0, static_cast<s32>(size), static_cast<s32>(size)};
    // One over 255: a colour byte of 255 becomes 1.0 and 51 becomes 0.2. Only the direct path
    // clears with this colour.
    constexpr f32 kByte = 0.003921568859368563f;
    const f32 clear[4] = {mBkColor.r * kByte, mBkColor.g * kByte, mBkColor.b * kByte, mBkColor.a * kByte};

    context->setPass(0, false);
    context->setSortPriority(face);
    // Ninety degrees at aspect 1 makes the six views meet edge to edge; a narrower angle would
    // leave gaps along the cube's seams.
    const Matrix44 projection = makePerspectiveFovLH(mNear, mFar, EMD::kQuarterTurn, 1.0f);
    const Matrix44 view =
        makeLookAtLH(mWorldCenter, EMD::add(mWorldCenter, EMD::EF::kDirection[face]), EMD::EF::kUp[face]);
    if (sceneMode) {
        context->setPass(EMD::kScenePass, false);
        context->setSortPriority(EMD::kFacePriority);
        context->setViewProjection(&view, &projection, rect, EMD::kViewDistance);
        context->beginScene(mpScene, kEnvironmentMode, "SceneEnv");
    } else {
        context->pushTag(kEnvironmentMode, "EnvCube");
        context->setPass(EMD::kDirectPass, false);
        context->setSortPriority(EMD::kFacePriority);
        context->setViewProjection(&view, &projection, rect, EMD::kViewDistance);
        context->setRenderTarget(EMD::EF::colourView(mpCubeMapFace, 0), EMD::EF::depthView(mpCubeMapDepth),
                                 0);
        context->clear(EMD::kClearAll, clear, 1.0f, 0);
    }
    EMD::drawUnits(context);

    // Into level 0 of the cube's face.
    context->setPass(EMD::kCopyPass, false);
    context->setSortPriority(EMD::kFacePriority);
    // Views run through all levels of one face before the next face, so in a cube of 8 levels face
    // 2, level 0 is view 16.
    context->setRenderTarget(EMD::EF::colourView(target, face * target->getLevelCount()), nullptr, 0);
    context->setViewport(rect);
    context->setTechnique(DrawParam::kUtilityTechnique, 0);
    context->setParameterEntry(EMD::RD::kCopyOutput, EMD::RD::kCopyOutput);
    context->setPassState(DrawParam::kBlendOpaque);
    // In scene mode the picture is in the scene's main target; the scratch face was not drawn to
    // and may even be missing.
    context->setTexture(EMD::RD::kSourceTexture, sceneMode ? mpScene->mpRTMainTarget : mpCubeMapFace);
    EMD::drawCopyQuad(context, rect);
    if (sceneMode)
        context->endScene();
    else
        context->popTag();
}

// The level must be at least 1, because the first turn reads level - 1. Levels have to be blurred
// in rising order, each one being the source of the next.
void uEnvMap::blurMip(cDraw* context, u32 level, f32 power) {
    nDraw::Texture* target = cycleTarget();
    if (target == nullptr || mpCubeMapFace == nullptr)
        return;
    const f32 p = std::max(power, 1.0f);
    context->setPass(EMD::kFilterPass, false);
    context->setSortPriority(level);
    // x solves x^p = 1/8, so a higher power gives a narrower kernel: p = 1 gives x = 0.125 and a
    // spread of about 0.66, p = 3 gives x = 0.5 and a spread of 0.25. With p at least 1, x stays
    // between 0.125 and 1, and the root below never sees a negative number.
    const f32 x = static_cast<f32>(std::pow(0.125, 1.0 / static_cast<f64>(p)));
    const f32 spread = 0.25f * std::sqrt(1.0f / x - 1.0f);
    if (f32* cleared = context->allocConstants(EnvMapParam::kBlurClearBlock))
        for (u32 i = 0; i < 5; ++i)
            cleared[i] = 0.0f;
    if (f32* mip = context->allocConstants(RenderDrawParam::kMipLevelBlock))
        mip[0] = static_cast<f32>(level);

    const u32 levels = target->getLevelCount();
    nDraw::RenderTargetView* scratch = EMD::EF::colourView(mpCubeMapFace, level);
    const s32 rect[4] = {0, 0, scratch != nullptr ? static_cast<s32>(scratch->getWidth()) : 0,
                         scratch != nullptr ? static_cast<s32>(scratch->getHeight()) : 0};
    // The turns are the outer loop so that all six faces of this level hold the first turn before
    // the second one samples the level; near a face edge the kernel can reach into the
    // neighbouring face.
    for (u32 step = 0; step < EMD::kBlurSteps; ++step)
        for (u32 face = 0; face < kFaceCount; ++face) {
            // Into the scratch face at this level, from the level above on the first turn and from
            // the level itself, holding the previous turn, on the others.
            context->setRenderTarget(scratch, nullptr, 0);
            context->setViewport(rect);
            if (f32* block = EMD::cubeBlock(context)) {
                const Vector3 up = EMD::turnedUp(face, step);
                block[0] = up.x;
                block[1] = up.y;
                block[2] = up.z;
                block[3] = spread;
                block[4] = p;
                block[5] = static_cast<f32>(step == 0 ? level - 1 : level);
            }
            EMD::bindCubeDraw(context, EnvMapParam::kBlurPass);
            context->setTexture(EnvMapParam::kCubeTexture, target);
            EMD::EF::drawFaceQuad(context, face);

            // The blur goes through the scratch face because later turns sample the very level
            // they update, and a texture level cannot be read and rendered to in the same draw.
            context->setRenderTarget(EMD::EF::colourView(target, face * levels + level), nullptr, 0);
            context->setTechnique(DrawParam::kUtilityTechnique, 0);
            context->setParameterEntry(RenderDrawParam::kCopyOutput, EnvMapParam::kCopyMipOutput);
            context->setTexture(RenderDrawParam::kSourceTexture, mpCubeMapFace);
            EMD::drawCopyQuad(context, rect);
        }
}

void uEnvMap::blendSources(cDraw* context) {
    nDraw::Texture* output = mpCubeMap != nullptr ? mpCubeMap->getTexture() : nullptr;
    if (output == nullptr)
        return;
    // The first two cycles have no older complete cube: the first source stands for both.
    nDraw::Texture* older = mpCubeMapSource[mCycleCount < 2 ? 0 : (mCycleCount + 1) % kSourceCount];
    // From the third cycle on, the newer cube of one cycle is the older cube of the next, so the
    // blend carries on from the cube it was moving towards.
    nDraw::Texture* newer = mpCubeMapSource[mCycleCount < 2 ? 0 : (mCycleCount + 2) % kSourceCount];
    // Phase 3 of an interval of 12 gives 0.25. mUpdateInterval must not be zero here.
    const f32 t = static_cast<f32>(mPhase) / static_cast<f32>(mUpdateInterval);
    context->setPass(EMD::kFilterPass, false);
    context->setSortPriority(EMD::kBlendPriority);
    const u32 levels = output->getLevelCount();
    for (u32 face = 0; face < kFaceCount; ++face)
        for (u32 level = 0; level < levels; ++level) {
            nDraw::RenderTargetView* view = EMD::EF::colourView(output, face * levels + level);
            context->setRenderTarget(view, nullptr, 0);
            // Each level has its own size, so the viewport follows the view and not the texture.
            context->setViewport(0, 0, view != nullptr ? static_cast<s32>(view->getWidth()) : 0,
                                 view != nullptr ? static_cast<s32>(view->getHeight()) : 0);
            if (f32* block = EMD::cubeBlock(context)) {
                block[5] = static_cast<f32>(level);
                block[6] = t;
            }
            EMD::bindCubeDraw(context, EnvMapParam::kBlendPass);
            context->setTexture(EnvMapParam::kCubeTexture, older);
            context->setTexture(EnvMapParam::kNewerCubeTexture, newer);
            EMD::EF::drawFaceQuad(context, face);
        }
}
