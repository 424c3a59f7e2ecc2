/*
 * Builds the engine's managers in one process, adds the display, image plane and colour correction
 * units, and catches each presented back buffer in memory so that tests can read it. The
 * constructor stops at the first setup step that fails and leaves a reason for ready(), so ready()
 * must be checked before frames are run. A frame then moves the units, records and presents, and
 * the device calls back into the sink that pixels() and writePng() read. The free functions at the
 * end compute, without the engine, the colours that the chain should give.
 */
#include "tests/picture/game_picture_rig.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/scene/filter/image_plane_filter.h"
#include "engine/scene/tone/color_correct_filter.h"
#include "engine/view/camera_system.h"
#include "game/shell/vbd_unit.h"
#include "game/shell/video_renderer.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/png_file.h"
#include "tests/support/scoped_current_folder.h"

#include <cmath>

namespace picture {
namespace {

// The last presented back buffer.
class PictureSink final : public port::gpu::PresentSink {
public:
    void presented(u32, const port::gpu::Surface& surface) override {
        // With keeping off, the pixels of the last kept frame stay, so pixels() can return a
        // picture older than the last present.
        if (!mKeep)
            return;
        mPixels.resize(size_t{surface.width()} * surface.height());
        for (u32 y = 0; y < surface.height(); ++y)
            for (u32 x = 0; x < surface.width(); ++x)
                mPixels[size_t{y} * surface.width() + x] = surface.pixel(x, y);
    }
    std::vector<u32> mPixels;
    bool mKeep = true;
};

constexpr u32 kImagePlanePriority = 5000;
// Goes with the squaring in screenComponent(): if this value changes, the expected colours there
// must change too.
constexpr f32 kGameGamma = 0.5f;

} // namespace

struct GamePictureRig::Parts {
    explicit Parts(const std::string& runData) : current(runData) {}
    // Declared first, so the run data folder is entered before any manager is made and left only
    // after all other members are gone.
    ScopedCurrentFolder current;
    std::unique_ptr<sRender> render;
    std::unique_ptr<sResource> resources;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sScene> scene;
    std::unique_ptr<sUnit> units;
    std::unique_ptr<sCamera> camera;
    rRenderTargetTexture* target = nullptr; // one reference held
    uVBD* display = nullptr;                // owned by the unit manager
    PictureSink sink;
    std::string error;
};

GamePictureRig::GamePictureRig(const std::string& runData, u32 screenWidth, u32 screenHeight,
                               u32 targetFormat)
    : mParts(std::make_unique<Parts>(runData)), mWidth(screenWidth), mHeight(screenHeight) {
    Parts& p = *mParts;
    p.render = std::make_unique<sRender>();
    sRender& render = *p.render;
    const Int2 size{static_cast<s32>(screenWidth), static_cast<s32>(screenHeight)};
    render.mScreenSize = size;
    render.mBackBufferSize = size;
    render.mPresentRect = {0, 0, size.x, size.y};
    render.mChangeFlags = sRender::kChangeSize;
    render.applyDisplayChanges();
    // A change flag still set after the call counts as failure, like a null device. Returning here
    // leaves the later managers null, which is why the destructor tests its pointers.
    if (render.getDevice() == nullptr || render.mChangeFlags != 0) {
        p.error = "the render system has no device";
        return;
    }
    render.getDevice()->setPresentSink(&p.sink);
    p.resources = std::make_unique<sResource>();
    p.shaders = std::make_unique<sShader2>(sShader2::kGamePackage, true);
    // Its system textures come from the run data, its meshes and texture infos from the package.
    p.scene = std::make_unique<sScene>(sScene::kCapacity);
    p.units = std::make_unique<sUnit>(1, 64);
    p.camera = std::make_unique<sCamera>();

    // Only a width of exactly 1280 picks the wide target; every other width takes the 640 x 480
    // one. When a format is given, the path serves only the error text below.
    const char* targetPath = screenWidth == 1280 ? "Varika\\rtt_hd" : "Varika\\rtt_sd";
    if (targetFormat == 0) {
        p.target = static_cast<rRenderTargetTexture*>(
            p.resources->create(&rRenderTargetTexture::sDTI, targetPath, 1));
    } else {
        p.target = new rRenderTargetTexture();
        // On failure the reference from new is released and the pointer cleared, so the check
        // below reports both ways of getting a target.
        if (!p.target->createTarget(2, screenWidth, screenHeight, 1, targetFormat, true)) {
            cResource::release(p.target);
            p.target = nullptr;
        }
    }
    if (p.target == nullptr || p.target->getTexture() == nullptr) {
        p.error = std::string("the screen target ") + targetPath + " did not load";
        return;
    }

    auto* display = new uVBD(&board::gFrameBuffer);
    p.display = display;
    display->setSource(p.target);
    auto* plane = new uImagePlaneFilter();
    plane->mPriority = kImagePlanePriority;
    plane->setTexture(p.target);
    auto* correction = new uColorCorrectFilter();
    correction->mParam.mGamma = {kGameGamma, kGameGamma, kGameGamma, 0.0f};
    for (cUnit* unit :
         {static_cast<cUnit*>(display), static_cast<cUnit*>(plane), static_cast<cUnit*>(correction)})
        if (!p.units->add(0, unit)) {
            p.error = "a unit could not be added";
            delete unit;
        }
}

GamePictureRig::~GamePictureRig() {
    Parts& p = *mParts;
    // Done before the target is released, because the display and image plane units were given
    // that target.
    if (p.units)
        p.units->reset();
    if (p.target != nullptr)
        cResource::release(p.target);
    // The device holds a plain pointer to the sink inside Parts, so it is detached before either
    // goes away.
    if (p.render && p.render->getDevice() != nullptr)
        p.render->getDevice()->setPresentSink(nullptr);
    // The reverse of the construction order, so each manager goes while those made before it still
    // exist. After an early return some are null, and reset() does nothing.
    p.camera.reset();
    p.units.reset();
    p.scene.reset();
    p.shaders.reset();
    p.resources.reset();
    p.render.reset();
}

bool GamePictureRig::ready(std::string& error) const {
    // Overwrites the caller's string even on success, when it becomes empty.
    error = mParts->error;
    return error.empty();
}

void GamePictureRig::moveUnits() {
    mParts->units->move();
}

void GamePictureRig::record() {
    mParts->render->beginFrame();
    // The scene's sort comes after the units' moves and before the render system's, as in the game.
    if (mParts->scene)
        mParts->scene->move();
    mParts->render->move();
}

void GamePictureRig::executeAndPresent() {
    mParts->render->present();
}

void GamePictureRig::frame() {
    moveUnits();
    record();
    executeAndPresent();
}

void GamePictureRig::keepPictures(bool on) {
    mParts->sink.mKeep = on;
}

const std::vector<u32>& GamePictureRig::pixels() const {
    return mParts->sink.mPixels;
}

bool GamePictureRig::writePng(const std::string& path, std::string& error) const {
    // Before the first kept present the sink is empty, so the size check in writePixelsPng() fails
    // and sets the error.
    return writePixelsPng(path, mWidth, mHeight, pixels(), error);
}

bool GamePictureRig::addUnit(cUnit* unit) {
    if (mParts->units && mParts->units->add(0, unit))
        return true;
    // The unit is taken over either way, so the caller must not touch it after false.
    delete unit;
    return false;
}

sRender& GamePictureRig::render() {
    return *mParts->render;
}

uVBD* GamePictureRig::display() const {
    return mParts->display;
}

rRenderTargetTexture* GamePictureRig::screenTarget() const {
    return mParts->target;
}

bool writePixelsPng(const std::string& path, u32 width, u32 height, const std::vector<u32>& pixels,
                    std::string& error) {
    // The writer gets only a pointer and the two sizes, so a buffer of another length is refused
    // before it is read.
    if (pixels.size() != size_t{width} * height) {
        error = path + ": no picture of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    std::vector<u8> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Red comes first in the PNG's bytes but sits in bits 16 to 23 of the pixel: 0xFF102030
        // becomes 10 20 30 FF.
        rgba[i * 4] = static_cast<u8>(pixels[i] >> 16);
        rgba[i * 4 + 1] = static_cast<u8>(pixels[i] >> 8);
        rgba[i * 4 + 2] = static_cast<u8>(pixels[i]);
        rgba[i * 4 + 3] = static_cast<u8>(pixels[i] >> 24);
    }
    return port::gpu::writeRgbaPng(path, width, height, rgba.data(), error);
}

u8 screenComponent(u32 boardComponent) {
    // The mask lets screenPixel() pass shifted values with higher bits still set.
    const f64 linear = static_cast<f64>(boardComponent & 31u) / 31.0;
    const f64 shown = linear * linear;
    // Only components 0 and 1 fall on the straight part of the sRGB curve: 1 gives 1/961, about
    // 0.00104, and ends as 3. Component 8 gives about 0.0666, encodes to 0.286 and ends as 73.
    const f64 encoded = shown <= 0.0031308 ? 12.92 * shown : 1.055 * std::pow(shown, 1.0 / 2.4) - 0.055;
    return static_cast<u8>(std::lround(255.0 * encoded));
}

u32 screenPixel(u16 boardPixel) {
    // Bit 15 of the board pixel is dropped and alpha is always full, so 0xFC00 becomes 0xFFFF0000
    // and 0 becomes 0xFF000000.
    return 0xFF000000u | u32{screenComponent(boardPixel >> 10)} << 16 |
           u32{screenComponent(boardPixel >> 5)} << 8 | screenComponent(boardPixel);
}

} // namespace picture
