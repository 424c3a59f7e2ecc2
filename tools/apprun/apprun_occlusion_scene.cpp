/*
 * Builds a small lit picture of boxes on a floor and measures how far ambient occlusion darkens
 * it, printing the figures as text. start makes the models, hands the units to the unit manager
 * and places the camera once; after that beginFrame must run before the units move and endFrame
 * after them. endFrame projects fixed floor points through the same camera constants that
 * beginFrame sets, so the pixels it samples follow those points. The helpers above the class read
 * the ambient mask and the bounce maps back from the device. Parts carries the filter and camera
 * pointers from start to the per-frame calls.
 */
#include "tools/apprun/apprun_occlusion_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/blur/ambient_occlusion_filter.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "port/gpu/gpu_device.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace occlusionscene {
namespace {

// Pi over 180, for the projection's angle in radians: 45 degrees becomes about 0.7854. The camera
// unit is given kFov itself, in degrees.
constexpr f32 kDegrees = 0.017453292f;
// The picture size that the printed pixel positions refer to. Maps of another size are reached by
// scaling from it, and the ratio 640 / 480 is the projection's aspect.
constexpr f32 kWidth = 640.0f, kHeight = 480.0f;
// The eye and look points serve both beginFrame and viewProjection. Were the camera moved without
// them, the printed shares would belong to other floor points.
constexpr f32 kEye[3] = {0.0f, 60.0f, 80.0f};
constexpr f32 kLook[3] = {-10.0f, 0.0f, -20.0f};
constexpr f32 kFov = 45.0f, kNear = 1.0f, kFar = 1000.0f;
constexpr f32 kFloorHalf = 200.0f, kFloorDepth = 4.0f;

Vector3 point3(const f32 p[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}

// Vectors are rows here, so the view matrix stands on the left of the product and is applied
// before the projection.
Matrix44 viewProjection() {
    const Matrix44 view = makeLookAtRH(point3(kEye), point3(kLook), Vector3{0.0f, 1.0f, 0.0f, 0.0f});
    return multiply(view, makePerspectiveFovRH(kNear, kFar, kFov * kDegrees, kWidth / kHeight));
}

// The pixel of floor point (x, z).
bool floorPixelOf(f32 x, f32 z, s32& px, s32& py) {
    // The floor's top face lies at y = 0, so two coordinates name a point on it. The look point
    // (-10, 0, -20) is such a point: it projects to the middle of clip space and so lands at about
    // pixel 320, 240.
    const Vector4 clip = rowTimesMatrix(Vector4{x, 0.0f, z, 1.0f}, viewProjection());
    // A point level with the eye or behind it has no pixel, and dividing by its w would mirror it
    // into the picture. Written as a negated test, this turns away a NaN as well.
    if (!(clip.w > 0.0f))
        return false;
    px = static_cast<s32>(std::floor((clip.x / clip.w + 1.0f) * 0.5f * kWidth));
    // Clip y grows upward and pixel rows grow downward, hence the 1 - y: clip y 1 gives row 0, and
    // clip y -1 gives row 480, which the range test below refuses.
    py = static_cast<s32>(std::floor((1.0f - clip.y / clip.w) * 0.5f * kHeight));
    return px >= 0 && py >= 0 && px < static_cast<s32>(kWidth) && py < static_cast<s32>(kHeight);
}

// The red of the mask's texel at a picture pixel, as a share; -1 without the mask.
f32 maskShare(const nDraw::Texture* mask, s32 px, s32 py) {
    const port::gpu::Texture* device = mask != nullptr ? mask->texture2D() : nullptr;
    if (device == nullptr)
        return -1.0f;
    // Scales a picture pixel to the mask's own size by whole-number division, which rounds down.
    // With a mask 320 wide, pixel 639 reads texel 639 * 320 / 640 = 319, the last one. The caller
    // must pass a pixel inside the picture, as floorPixelOf guarantees when it returns true.
    const u32 x = static_cast<u32>(px) * mask->getWidth() / static_cast<u32>(kWidth);
    const u32 y = static_cast<u32>(py) * mask->getHeight() / static_cast<u32>(kHeight);
    return static_cast<f32>((device->pixel(0, x, y) >> 16) & 0xFF) / 255.0f;
}

// The light the bounce composite adds at a picture pixel: the local and global bounce maps read
// there as the composite reads them (between their four nearest texels), summed, times the
// intensity; red, green, blue.
void bounceLight(const uAmbientOcclusionFilter& filter, s32 px, s32 py, f32 out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    for (const nDraw::Texture* map : {filter.mpLocalSpaceMap, filter.mpGlobalSpaceMap}) {
        // A map that is absent adds nothing, so the sum is then the other map's light alone, or
        // zero when both are absent.
        const port::gpu::Texture* device = map != nullptr ? map->texture2D() : nullptr;
        if (device == nullptr)
            continue;
        const s32 w = static_cast<s32>(map->getWidth()), h = static_cast<s32>(map->getHeight());
        // Texel centres lie at half positions, so the pixel's centre is scaled and half a texel
        // taken off. On a map 320 wide, pixel 101 gives 101.5 / 2 - 0.5 = 50.25: texel 50 weighs
        // 0.75 and texel 51 weighs 0.25.
        const f32 u = (static_cast<f32>(px) + 0.5f) / kWidth * static_cast<f32>(w) - 0.5f;
        const f32 v = (static_cast<f32>(py) + 0.5f) / kHeight * static_cast<f32>(h) - 0.5f;
        const s32 x0 = static_cast<s32>(std::floor(u)), y0 = static_cast<s32>(std::floor(v));
        const f32 fx = u - static_cast<f32>(x0), fy = v - static_cast<f32>(y0);
        for (s32 j = 0; j < 2; ++j)
            for (s32 i = 0; i < 2; ++i) {
                // At the picture's edge a neighbour can fall outside the map. Pixel 0 on a map 320
                // wide gives u = -0.25 and so x0 = -1; both columns then clamp to texel 0, and the
                // weights still add up to 1.
                const u32 x = static_cast<u32>(std::clamp(x0 + i, 0, w - 1));
                const u32 y = static_cast<u32>(std::clamp(y0 + j, 0, h - 1));
                const f32 weight = (i == 0 ? 1.0f - fx : fx) * (j == 0 ? 1.0f - fy : fy);
                const u32 texel = device->pixel(0, x, y);
                // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so the shift
                // runs 16, 8, 0. A code of 128 at weight 1 and intensity 0.5 adds about 0.251.
                for (u32 k = 0; k < 3; ++k)
                    out[k] += weight * static_cast<f32>((texel >> (16 - 8 * k)) & 0xFF) / 255.0f *
                              filter.mBounceIntensity;
            }
    }
}

} // namespace
} // namespace occlusionscene

// What the scene keeps between frames. The kit is owned here and lives as long as the scene, while
// the unit pointers are only borrowed, so the scene's frame calls must stop once the unit manager
// has deleted its units.
struct OcclusionScene::Parts {
    std::unique_ptr<LitModelKit> kit;
    // Owned by the unit manager.
    uAmbientOcclusionFilter* filter = nullptr;
    uMotionCamera* camera = nullptr;
    // Set by the first endFrame call, so that the line on the filter's settings comes out once.
    bool printed = false;
    bool bounce = false;
};

OcclusionScene::OcclusionScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because destroying the unique_ptr needs the full definition of Parts, which the
// header only declares.
OcclusionScene::~OcclusionScene() = default;

std::unique_ptr<OcclusionScene> OcclusionScene::start(sUnit& units, sCamera& cameras, u32 line, bool bounce) {
    namespace O = occlusionscene;
    sRender* render = sRender::spInstance;
    const LitVertexFormats formats = litVertexFormats();
    // A negative layout index means there is none. It has to be refused before the cast to an
    // unsigned format below, which would turn it into a huge index.
    if (render == nullptr || formats.lit < 0) {
        std::fprintf(stderr, "apprun: occlusion: no render system or model layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kit = LitModelKit::start("occlusion");
    if (parts->kit == nullptr)
        return nullptr;
    const u32 format = static_cast<u32>(formats.lit);
    const f32 floorHalf[3] = {O::kFloorHalf, O::kFloorDepth / 2.0f, O::kFloorHalf};
    const f32 boxHalf[3] = {kOcclusionBoxHalf, kOcclusionBoxHalf, kOcclusionBoxHalf};
    const model_fixtures::LitMesh floorMesh = model_fixtures::litBox(floorHalf);
    const model_fixtures::LitMesh boxMesh = model_fixtures::litBox(boxHalf);
    rModel* floorModel = parts->kit->enterModel(
        "apprun\\occlusion_floor", {{"floor", kOcclusionFloorColour, false}},
        model_fixtures::litModelFile({{&floorMesh, 1, 0}}, {"floor"}, format, ModelParam::kModelTechnique));
    rModel* boxModel = parts->kit->enterModel(
        "apprun\\occlusion_box", {{"box", kOcclusionBoxColour, false}},
        model_fixtures::litModelFile({{&boxMesh, 1, 0}}, {"box"}, format, ModelParam::kModelTechnique));
    // The bounce's left box in a colour of its own, so that what it sends the floor shows.
    rModel* leftModel = boxModel;
    if (bounce)
        leftModel = parts->kit->enterModel(
            "apprun\\occlusion_bounce_box", {{"box", kOcclusionBounceBoxColour, false}},
            model_fixtures::litModelFile({{&boxMesh, 1, 0}}, {"box"}, format, ModelParam::kModelTechnique));
    // Without the bounce leftModel is boxModel itself, so the third test adds nothing in that
    // case. All models are checked before any unit is made, which leaves no unit to delete on this
    // return.
    if (floorModel == nullptr || boxModel == nullptr || leftModel == nullptr)
        return nullptr;
    parts->bounce = bounce;

    // Holds the units in the order they go to the manager: floor, boxes, light, filter. Until add
    // accepts one, this function has to delete it.
    std::vector<cUnit*> made;
    auto* floor = new uBaseModel();
    floor->setModel(floorModel);
    // The box mesh is centred on its position, so lowering it by half its depth of 4 puts the top
    // face at y = 0, the height floorPixelOf assumes. The boxes are raised by their half side of 8
    // for the same reason and stand on that face.
    floor->mPos = Vector3{0.0f, -O::kFloorDepth / 2.0f, 0.0f, 0.0f};
    made.push_back(floor);
    for (const auto& at : kOcclusionBoxAt) {
        auto* box = new uBaseModel();
        // The left box is recognised by the address of its table entry, which works because the
        // loop variable is a reference. A copy would have an address of its own and no box would
        // take the left model.
        box->setModel(&at == &kOcclusionBoxAt[0] ? leftModel : boxModel);
        box->mPos = Vector3{at[0], kOcclusionBoxHalf, at[1], 0.0f};
        made.push_back(box);
    }
    auto* sky = new uHemiSphereLight();
    sky->mColor = Vector4{kOcclusionSkyColour[0], kOcclusionSkyColour[1], kOcclusionSkyColour[2], 0.0f};
    sky->mRevColor =
        Vector4{kOcclusionGroundColour[0], kOcclusionGroundColour[1], kOcclusionGroundColour[2], 0.0f};
    made.push_back(sky);

    auto* filter = new uAmbientOcclusionFilter();
    filter->mLocalSpaceOccRadius = kOcclusionLocalRadius;
    filter->mGlobalSpaceOccRadius = kOcclusionGlobalRadius;
    filter->mMaxRadius = kOcclusionMaxRadius;
    filter->mIntensity = kOcclusionIntensity;
    filter->mIntensityDispersion = kOcclusionIntensityDispersion;
    if (bounce) {
        filter->setIndirectBounce(true);
        filter->mBounceIntensity = kOcclusionBounceIntensity;
        filter->mOccDecayRatio = kOcclusionBounceDecay;
        filter->mLocalSpaceFallOff = kOcclusionBounceFallOff;
        filter->mGlobalSpaceFallOff = kOcclusionBounceFallOff;
    }
    made.push_back(filter);
    parts->filter = filter;

    auto* camera = new uMotionCamera();
    camera->mFov = O::kFov;
    camera->mNearPlane = O::kNear;
    camera->mFarPlane = O::kFar;
    parts->camera = camera;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: occlusion: the unit manager took no more units\n");
            // Starts at i, the unit just refused; those before it now belong to the manager and
            // must not be deleted here. The camera has not been offered yet, so it goes too.
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: occlusion: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    // The composite darkens the scene's ambient mask; the primary scene is made again at the next
    // display change.
    render->setSceneAttribute(render->getSceneAttribute() | nDraw::Scene::kAttrAmbientMask);

    // Done only after every add succeeded, so a start that fails leaves no viewport pointing at a
    // deleted camera.
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kOcclusionClearColour;
    auto scene = std::unique_ptr<OcclusionScene>(new OcclusionScene(std::move(parts)));
    scene->beginFrame();
    return scene;
}

void OcclusionScene::beginFrame() {
    namespace O = occlusionscene;
    mParts->camera->mCameraPos = O::point3(O::kEye);
    mParts->camera->mTargetPos = O::point3(O::kLook);
}

void OcclusionScene::endFrame(u32 frame) {
    namespace O = occlusionscene;
    const uAmbientOcclusionFilter& filter = *mParts->filter;
    // Comes ahead of the frame interval test, so this line is printed even in a run of one frame.
    if (!mParts->printed) {
        mParts->printed = true;
        const Vector4& first = filter.mOccluderDir[0];
        std::printf("occlusion directions %u radius local %.4g global %.4g max-radius %.4g first %.4f %.4f "
                    "%.4f\n",
                    filter.mOccluderNum, filter.mLocalSpaceOccRadius, filter.mGlobalSpaceOccRadius,
                    filter.mMaxRadius, first.x, first.y, first.z);
    }
    // Counts finished frames, from 1. With an interval of 2, frame 0 prints nothing and frame 1
    // prints the line for frame 2.
    const u32 frames = frame + 1;
    if (frames % kOcclusionLineFrames != 0)
        return;
    const nDraw::Scene* scene =
        sRender::spInstance != nullptr ? sRender::spInstance->mpPrimaryScene : nullptr;
    const nDraw::Texture* mask = scene != nullptr ? scene->mpAmbientMask : nullptr;
    port::gpu::Texture* device = mask != nullptr ? mask->texture2D() : nullptr;
    port::gpu::Surface* level = nullptr;
    if (device == nullptr || device->getSurfaceLevel(0, &level) != port::gpu::kOk || level == nullptr) {
        std::fprintf(stderr, "apprun: occlusion: the scene has no ambient mask\n");
        return;
    }
    // One read of the whole mask: a pixel at a time, each read waits on the device alone, which
    // on every other frame made up a share of the frame's time.
    std::vector<u32> texels(static_cast<size_t>(level->width()) * level->height());
    level->readPixels(texels.data());
    // The surface is given back as soon as its texels are copied, ahead of the returns below for
    // points outside the view.
    level->release();
    const u32 darkened = static_cast<u32>(std::count_if(texels.begin(), texels.end(), [](u32 texel) {
        // Strictly greater: with a threshold of 4, a red code of 4 does not count and 5 does.
        return ((texel >> 16) & 0xFF) > kOcclusionDarkenedCode;
    }));
    s32 cx = 0, cy = 0, ox = 0, oy = 0;
    // Both points are needed for the line, so one falling outside the picture drops it. The open
    // pixel found here is used again by the bounce line further down.
    if (!O::floorPixelOf(kOcclusionCornerPoint[0], kOcclusionCornerPoint[1], cx, cy) ||
        !O::floorPixelOf(kOcclusionOpenPoint[0], kOcclusionOpenPoint[1], ox, oy))
        return;
    std::printf(
        "occlusion frame %u: darkened %u of %u pixels corner %d %d share %.4f open %d %d share %.4f\n",
        frames, darkened, mask->getWidth() * mask->getHeight(), cx, cy, O::maskShare(mask, cx, cy), ox, oy,
        O::maskShare(mask, ox, oy));
    if (!mParts->bounce)
        return;
    s32 nx = 0, ny = 0;
    if (!O::floorPixelOf(kOcclusionBouncePoint[0], kOcclusionBouncePoint[1], nx, ny))
        return;
    f32 near[3], open[3];
    O::bounceLight(filter, nx, ny, near);
    O::bounceLight(filter, ox, oy, open);
    std::printf(
        "occlusion bounce frame %u: near %d %d share %.4f light %.4f %.4f %.4f open light %.4f %.4f %.4f\n",
        frames, nx, ny, O::maskShare(mask, nx, ny), near[0], near[1], near[2], open[0], open[1], open[2]);
}
