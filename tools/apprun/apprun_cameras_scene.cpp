/*
 * Films two boxes through two cameras in turn and measures where each box lands in the finished
 * picture. start builds the boxes, a hemisphere light and both cameras, and passes them to the
 * unit manager; the scene keeps bare pointers to the cameras alone. beginFrame selects a camera
 * before the units move, and endFrame reports on the camera of the frame before, because the kept
 * picture runs one frame late. The boxes are told apart by pixel colour alone, so the box colours,
 * the black clear colour and the test in camerasBoxOf depend on one another.
 */
#include "tools/apprun/apprun_cameras_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "port/gpu/kept_picture_sink.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace camerasscene {
namespace {

// Box 0 must stay redder than blue and box 1 bluer than red: camerasBoxOf sorts lit pixels by that
// comparison.
constexpr u32 kBoxColour[2] = {0xC04040, 0x4040C0};
constexpr f32 kSkyColour[3] = {0.8f, 0.85f, 0.95f};
constexpr f32 kGroundColour[3] = {0.3f, 0.28f, 0.25f};

Vector3 camerasPoint(const f32 p[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}

// Starts with a space and ends without a newline, so that several matrices can follow the camera's
// name on one line.
void camerasPrintMatrix(const char* what, const Matrix44& m) {
    std::printf(" %s", what);
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            std::printf(" %.7g", m.m[r][c]);
}

// 0 for the red box, 1 for the blue one, -1 for the background.
s32 camerasBoxOf(u32 pixel) {
    const u32 r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // The brightest channel decides: 0x101018 peaks at 24 and is still background, while 0xC04040
    // peaks at 192 and, with red 192 over blue 64, is box 0. A lit pixel with equal red and blue
    // counts as box 1.
    if (std::max({r, g, b}) <= kCamerasLitCode)
        return -1;
    return r > b ? 0 : 1;
}

} // namespace
} // namespace camerasscene

struct CamerasScene::Parts {
    std::unique_ptr<LitModelKit> kit;
    // Borrowed, like the camera system below; both must last as long as the scene is used.
    port::gpu::KeptPictureSink* pictures = nullptr;
    sCamera* cameras = nullptr;
    // Owned by the unit manager; by the order of kCamerasNames.
    uCamera* camera[2] = {};
};

CamerasScene::CamerasScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here, where Parts is complete, as the unique_ptr needs in order to delete it.
CamerasScene::~CamerasScene() = default;

std::unique_ptr<CamerasScene> CamerasScene::start(sUnit& units, sCamera& cameras, u32 line,
                                                  port::gpu::KeptPictureSink* pictures) {
    namespace C = camerasscene;
    const LitVertexFormats formats = litVertexFormats();
    // A negative layout number means there is none; it has to be turned away before the cast to
    // u32 further down.
    if (sRender::spInstance == nullptr || formats.lit < 0 || pictures == nullptr) {
        std::fprintf(stderr, "apprun: cameras: no render system, model layout or picture sink\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->pictures = pictures;
    parts->cameras = &cameras;
    parts->kit = LitModelKit::start("cameras");
    if (parts->kit == nullptr)
        return nullptr;
    const f32 half[3] = {kCamerasBoxHalf, kCamerasBoxHalf, kCamerasBoxHalf};
    const model_fixtures::LitMesh mesh = model_fixtures::litBox(half);
    // Holds each unit from its creation until the manager takes it, so that a failure on the way
    // knows what to delete.
    std::vector<cUnit*> made;
    for (u32 b = 0; b < 2; ++b) {
        // The models differ in colour, so each is entered under a path of its own.
        const std::string path = "apprun\\cameras_box" + std::to_string(b);
        rModel* model = parts->kit->enterModel(path.c_str(), {{"box", C::kBoxColour[b], false}},
                                               model_fixtures::litModelFile({{&mesh, 1, 0}}, {"box"},
                                                                            static_cast<u32>(formats.lit),
                                                                            ModelParam::kModelTechnique));
        if (model == nullptr) {
            for (cUnit* unit : made)
                delete unit;
            return nullptr;
        }
        auto* box = new uBaseModel();
        box->setModel(model);
        box->mPos = C::camerasPoint(kCamerasBoxAt[b]);
        made.push_back(box);
    }
    auto* sky = new uHemiSphereLight();
    sky->mColor = Vector4{C::kSkyColour[0], C::kSkyColour[1], C::kSkyColour[2], 0.0f};
    sky->mRevColor = Vector4{C::kGroundColour[0], C::kGroundColour[1], C::kGroundColour[2], 0.0f};
    made.push_back(sky);
    // The perspective camera unit, rolled about its line of sight; the orthographic one from the
    // same place, its view height scaled.
    auto* perspective = new uMotionCamera();
    perspective->mFov = kCamerasFov;
    perspective->mRoll = kCamerasRoll;
    auto* orthographic = new uOrthoCamera();
    orthographic->mViewHeight = kCamerasViewHeight;
    orthographic->mScale = kCamerasScale;
    // Two boxes and the light come first, so this is 3: units 0 to 2 go to `line`, and units 3 and
    // 4, the cameras, to the line after it.
    const u32 firstCamera = static_cast<u32>(made.size());
    // The casts give the list a single element type; the two pointers have different classes.
    for (uCamera* camera : {static_cast<uCamera*>(perspective), static_cast<uCamera*>(orthographic)}) {
        camera->mCameraPos = C::camerasPoint(kCamerasEye);
        camera->mTargetPos = C::camerasPoint(kCamerasLook);
        camera->mNearPlane = kCamerasNear;
        camera->mFarPlane = kCamerasFar;
        made.push_back(camera);
    }
    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        // Bit 0 alone, to go with viewport 0, the one beginFrame sets up.
        made[i]->setDrawView(1u << 0);
        if (!units.add(i < firstCamera ? line : line + 1, made[i])) {
            std::fprintf(stderr, "apprun: cameras: the unit manager took no more units\n");
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            return nullptr;
        }
    }
    // Stored only once the manager has accepted every unit.
    parts->camera[0] = perspective;
    parts->camera[1] = orthographic;
    // Black lies below kCamerasLitCode, so uncovered pixels are counted for neither box.
    cameras.mBGColor = 0xFF000000u;
    auto scene = std::unique_ptr<CamerasScene>(new CamerasScene(std::move(parts)));
    // Puts the perspective camera on the viewport at once, before the caller's first beginFrame.
    scene->beginFrame(0);
    return scene;
}

void CamerasScene::beginFrame(u32 frame) {
    sCamera::Viewport& viewport = mParts->cameras->getViewport(0);
    // Frame 0 takes camera 0 and frame 1 camera 1; later frames stay on camera 1, so the index
    // never leaves the array.
    viewport.mpCamera = mParts->camera[std::min<u32>(frame, 1)];
    viewport.mVisible = true;
}

void CamerasScene::endFrame(u32 frame) {
    namespace C = camerasscene;
    // The picture kept at the end of this frame is the one drawn in the frame before.
    if (frame == 0 || frame > 2)
        return;
    // Frame 1 reports camera 0 and frame 2 camera 1.
    const u32 which = frame - 1;
    uCamera* camera = mParts->camera[which];
    port::gpu::KeptPicture picture;
    if (!mParts->pictures->shareKept(picture)) {
        std::fprintf(stderr, "apprun: cameras: no picture was kept\n");
        return;
    }
    // The scene changes no camera's settings after start, so the matrices read now still go with a
    // picture drawn a frame ago.
    Matrix44 view, projection;
    camera->getViewMatrix(view);
    camera->getProjectionMatrix(projection);
    std::printf("camera %s", kCamerasNames[which]);
    C::camerasPrintMatrix("view", view);
    C::camerasPrintMatrix("projection", projection);
    std::printf(" eye %.6f %.6f %.6f target %.6f %.6f %.6f\n", camera->mEyePosition.x, camera->mEyePosition.y,
                camera->mEyePosition.z, camera->mEyeTargetPosition.x, camera->mEyeTargetPosition.y,
                camera->mEyeTargetPosition.z);
    for (s32 b = 0; b < 2; ++b) {
        // The bounds start inside out, so the first matching pixel sets all four: a single pixel
        // at (3, 4) gives 3 4 3 4. With no match the line shows 0 pixels and the rectangle width,
        // height, 0, 0.
        u32 count = 0, x0 = picture.width, y0 = picture.height, x1 = 0, y1 = 0;
        for (u32 y = 0; y < picture.height; ++y)
            for (u32 x = 0; x < picture.width; ++x) {
                // The mask drops the top byte, leaving the three colour channels. A background
                // pixel returns -1, which equals neither box number.
                if (C::camerasBoxOf(picture.pixels[static_cast<size_t>(y) * picture.width + x] & 0xFFFFFF) !=
                    b)
                    continue;
                ++count;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        std::printf("camera %s box %d pixels %u rect %u %u %u %u\n", kCamerasNames[which], b, count, x0, y0,
                    x1, y1);
    }
}
