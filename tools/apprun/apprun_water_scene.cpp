#include "tools/apprun/apprun_water_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/water/water.h"
#include "engine/view/camera_system.h"
#include "tools/apprun/apprun_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace waterscene {

namespace {

// The grid shows in the main view and in both maps; the quad in the main view alone.
constexpr u32 kGridMode = 1 | 2 | 2048;
constexpr u32 kQuadMode = 1;
// The pass the quad draws in: the filters', after the scene.
constexpr u32 kQuadPass = 21;
constexpr u32 kPatternFrames = 4;
constexpr u32 kPatternTableBytes = 32;
constexpr u32 kFrameRecordBytes = 24;

ColorRgba8 fogColour(u32 rgb) {
    return ColorRgba8{static_cast<u8>(rgb >> 16), static_cast<u8>(rgb >> 8), static_cast<u8>(rgb), 255};
}

// The lines as strips of two vertices each; the vertices stay in place for the unit's life, as the
// primitive system reads them after the frame records.
class GridLines : public cUnit {
public:
    GridLines() {
        const u32 colour = clipLineColour(kWaterGridColour);
        auto vertex = [&](f32 x, f32 y) { return ClipLineVertex{x, y, 0.0f, colour, 0.0f, 0.0f, {}}; };
        for (u32 c = 0; c < kWaterGridColumns; ++c) {
            const f32 x = -kWaterGridHalfWidth + 2.0f * kWaterGridHalfWidth * static_cast<f32>(c) /
                                                     static_cast<f32>(kWaterGridColumns - 1);
            mVertices.push_back(vertex(x, kWaterGridBottom));
            mVertices.push_back(vertex(x, kWaterGridTop));
        }
        for (u32 r = 0; r < kWaterGridRows; ++r) {
            const f32 y = kWaterGridBottom + (kWaterGridTop - kWaterGridBottom) * static_cast<f32>(r) /
                                                 static_cast<f32>(kWaterGridRows - 1);
            mVertices.push_back(vertex(-kWaterGridHalfWidth, y));
            mVertices.push_back(vertex(kWaterGridHalfWidth, y));
        }
        for (size_t i = 0; i < mVertices.size(); i += 2)
            mStrips.push_back(ClipLineStrip{&mVertices[i], 2});
        setDrawMode(kGridMode);
    }
    void draw(cDraw* ctx) override {
        drawClipLineStrips(ctx, mStrips.data(), static_cast<u32>(mStrips.size()));
    }

private:
    std::vector<ClipLineVertex> mVertices;
    std::vector<ClipLineStrip> mStrips;
};

// The water's reflection map over the picture, through the utility copy routine.
class MapQuad : public cUnit {
public:
    MapQuad() { setDrawMode(kQuadMode); }
    void draw(cDraw* ctx) override {
        nDraw::Texture* map = mpWater != nullptr ? mpWater->mpReflectionMap : nullptr;
        drawTextureQuad(ctx, map, kWaterQuadLeft, kWaterQuadTop, kQuadPass);
    }
    const uWater* mpWater = nullptr;
};

// The texel at the map's top left corner as 0xRRGGBB, read back from the device; 0 when it cannot be.
u32 cornerColour(nDraw::Texture* map) {
    if (map == nullptr)
        return 0;
    nDraw::LockedRect locked;
    map->lock(&locked, 0, 0, nullptr);
    u32 texel = 0;
    if (locked.pointer != nullptr)
        std::memcpy(&texel, locked.pointer, sizeof texel);
    map->unlock(0);
    return texel & 0xFFFFFFu;
}

// The eye of frame `frame` of `frames`, looking level along -z. Frame index `frame` is frame
// `frame` + 1 of the lines: the eye is below the plane from frame N / 2 on.
void placeCamera(uMotionCamera& camera, u32 frame, u32 frames) {
    const f32 half = static_cast<f32>(frames / 2);
    const f32 y = kWaterEyeRange * (half - 1.5f - static_cast<f32>(frame)) / half;
    camera.mCameraPos = Vector3{0.0f, y, kWaterEyeDistance, 0.0f};
    camera.mTargetPos = Vector3{0.0f, y, 0.0f, 0.0f};
}

} // namespace

} // namespace waterscene

namespace W = waterscene;

struct WaterScene::Parts {
    ~Parts() {
        if (source != nullptr)
            cResource::release(source);
    }
    // The ripples' pattern source (the scene's reference) and its table: one pattern of four
    // 16 x 16 texel frames.
    rTexture* source = nullptr;
    std::vector<u8> patterns;
    u32 frames = kWaterFrames;
    u32 lineFrames = 60;
    // Owned by the unit manager.
    uWater* water = nullptr;
    uMotionCamera* camera = nullptr;
};

WaterScene::WaterScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

WaterScene::~WaterScene() = default;

std::unique_ptr<WaterScene> WaterScene::start(sUnit& units, sCamera& cameras, u32 line, u32 frames) {
    auto parts = std::make_unique<Parts>();
    parts->frames = std::max(frames, 20u);
    parts->lineFrames = parts->frames / 10;
    parts->source = new rTexture();
    parts->patterns.assign(W::kPatternTableBytes + W::kPatternFrames * W::kFrameRecordBytes, 0);
    const u32 frameTable = W::kPatternTableBytes;
    const u16 frameCount = W::kPatternFrames;
    std::memcpy(parts->patterns.data(), &frameTable, sizeof frameTable);
    std::memcpy(parts->patterns.data() + 4, &frameCount, sizeof frameCount);
    for (u16 f = 0; f < W::kPatternFrames; ++f) {
        const u16 rect[4] = {static_cast<u16>(16 * f), 0, 16, 16};
        std::memcpy(parts->patterns.data() + frameTable + W::kFrameRecordBytes * f, rect, sizeof rect);
    }

    auto* water = new uWater();
    water->mWaterFogColor = W::fogColour(kWaterWaterFog);
    water->mAirFogColor = W::fogColour(kWaterAirFog);
    water->setResolution(1);
    water->setDynamicReflection(true);
    water->setDynamicRefraction(true);
    water->setRippleNum(kWaterRipples);
    water->setRippleEnable(true);
    if (water->mpReflectionMap == nullptr || water->mpRefractionMap == nullptr ||
        water->getRippleNum() != kWaterRipples) {
        std::fprintf(stderr, "apprun: water: the water's maps or ripples could not be made\n");
        delete water;
        return nullptr;
    }
    auto* grid = new W::GridLines();
    auto* quad = new W::MapQuad();
    quad->mpWater = water;
    auto* camera = new uMotionCamera();
    camera->mFov = kWaterFov;
    camera->mNearPlane = 1.0f;
    camera->mFarPlane = 10000.0f;
    parts->water = water;
    parts->camera = camera;

    // A unit the manager refused is still ours; those it took it deletes.
    cUnit* made[] = {water, grid, quad};
    for (size_t i = 0; i < std::size(made); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: water: the unit manager took no more units\n");
            for (size_t k = i; k < std::size(made); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: water: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kWaterClearColour;
    W::placeCamera(*camera, 0, parts->frames);
    return std::unique_ptr<WaterScene>(new WaterScene(std::move(parts)));
}

void WaterScene::beginFrame(u32 frame) {
    Parts& p = *mParts;
    W::placeCamera(*p.camera, frame, p.frames);
    for (u32 i = 0; i < kWaterRipples; ++i) {
        if (p.frames * i / 64 != frame)
            continue;
        const f32 length = static_cast<f32>(p.frames) * (0.1f + static_cast<f32>(i) / 64.0f);
        WaterRippleStart start;
        start.mFrameRate = static_cast<f32>(W::kPatternFrames) / length;
        start.mX = 100.0f * static_cast<f32>(i) - 750.0f;
        start.mZ = 200.0f;
        start.mSize[0] = start.mSize[2] = 40.0f;
        start.mSize[1] = 1.0f;
        start.mGrowth[0] = start.mGrowth[2] = 0.5f;
        const FramePatternTable table{p.patterns.data(), static_cast<u32>(p.patterns.size())};
        if (p.water->startRipple(p.source, table, start) == nullptr)
            std::fprintf(stderr, "apprun: water: ripple %u found no free record\n", i);
    }
}

void WaterScene::endFrame(u32 frame) {
    const Parts& p = *mParts;
    const u32 frames = frame + 1;
    if (frames % p.lineFrames != 0)
        return;
    u32 live = 0;
    for (u32 i = 0; i < p.water->getRippleNum(); ++i)
        live += p.water->getRipples()[i].mpAnimation != nullptr ? 1u : 0u;
    std::printf(
        "water frame %u: place %u reflection clear %06X refraction clear %06X ripples %u references %d\n",
        frames, p.water->mPlace, W::cornerColour(p.water->mpReflectionMap),
        W::cornerColour(p.water->mpRefractionMap), live, p.source->mRefCount - 1);
}
