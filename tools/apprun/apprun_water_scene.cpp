/*
 * Shows a lit sphere with a sheet of water that reflects it and takes its shadow, drops stones
 * that start ring ripples, and sums up the water's maps in a printed line. start() paints the ring
 * and bubble textures in code, lays out the ripple pattern table, and hands the water, sphere,
 * lights, shadow and camera to the unit manager. beginFrame() starts a ripple whenever a stone is
 * due. endFrame() reads the height, reflection and shadow maps back from the device and reduces
 * each to a count or peak and a position. Parts keeps the sphere's resources, the pattern source
 * and its table alive between those calls.
 */
#include "tools/apprun/apprun_water_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/light.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "engine/scene/water/water.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace waterscene {

namespace {

// The sphere shows in the main view and in the reflection, and casts the sun's shadow.
constexpr u32 kCasterMode = 8;
// start() sets this on the file's primitives and on the sphere unit alike. The two must agree,
// because a pass draws the sphere only if both carry its tag.
constexpr u32 kSphereMode = 1 | 2 | kCasterMode;
constexpr u32 kShadowMapSize = 512;
constexpr u32 kPatternFrames = 4;
// The table is a header of this size followed by one record per frame: 32 + 4 * 24 = 128 bytes.
constexpr u32 kPatternTableBytes = 32;
constexpr u32 kFrameRecordBytes = 24;
constexpr u32 kRingTexels = 32;
// In texels from the centre of a 32-texel frame, whose edge is therefore 16 away.
constexpr f32 kRingRadius[kPatternFrames] = {6, 9, 12, 15};
constexpr f32 kRingWidth = 1.5f;
constexpr u32 kFormatARGB8 = 39;
constexpr u32 kBubbleTexels = 64;
constexpr u32 kBubbleDots = 16;
constexpr f32 kBubbleDotRadius = 3.0f;
// Offsets in texels within cells 16 wide. The largest, 4, plus the dot's soft reach of 3.5 stays
// under the 8 from a cell's centre to its edge, so no dot is cut at the tile's border and the tile
// repeats without a seam. Larger offsets or dots would break that.
constexpr f32 kBubbleJitter[kBubbleDots][2] = {{2, -3}, {-4, 1},  {3, 4},   {-1, -2}, {-3, 3}, {4, -1},
                                               {0, 2},  {-2, -4}, {1, 3},   {-4, -2}, {2, 0},  {3, -4},
                                               {-1, 4}, {4, 2},   {-3, -1}, {0, -3}};
constexpr u32 kBubbleMaskTexels = 128;

// Splits 0xRRGGBB into bytes: 0x204060 becomes 32, 64, 96, with full alpha.
ColorRgba8 fogColour(u32 rgb) {
    return ColorRgba8{static_cast<u8>(rgb >> 16), static_cast<u8>(rgb >> 8), static_cast<u8>(rgb), 255};
}

Vector3 v3(const f32 (&p)[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}

// A texture resource of `width` x `height` ARGB texels under `path`; one reference for the
// caller, null when refused.
rTexture* patternTexture(const char* path, u32 width, u32 height, const std::vector<u32>& texels) {
    // Allocation and construction are separate steps so that a failed allocation can be returned
    // as null before anything is constructed in it. The texels go in as a bare pointer, so the
    // vector must hold width * height entries.
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (memory == nullptr)
        return nullptr;
    auto* texture =
        new (memory) nDraw::Texture(width, height, 1, 1, kFormatARGB8, 0, 0, nullptr, texels.data());
    auto* resource = new rTexture();
    std::snprintf(resource->mPath, sizeof resource->mPath, "%s", path);
    resource->setTexture(texture);
    resource->setTextureSize(width, height, 1);
    return resource;
}

u32 unitCode(f32 v) {
    return static_cast<u32>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The ring pattern's four frames side by side, each a ring in red (the height the ripple pass
// splats) weaker than the one before.
rTexture* ringTexture() {
    const u32 width = kRingTexels * kPatternFrames;
    std::vector<u32> texels(size_t{width} * kRingTexels);
    for (u32 f = 0; f < kPatternFrames; ++f)
        for (u32 y = 0; y < kRingTexels; ++y)
            for (u32 x = 0; x < kRingTexels; ++x) {
                // Measured from texel centres, so the ring is symmetric: columns 0 and 31 lie at
                // -15.5 and 15.5.
                const f32 dx = static_cast<f32>(x) + 0.5f - kRingTexels / 2.0f;
                const f32 dy = static_cast<f32>(y) + 0.5f - kRingTexels / 2.0f;
                const f32 off = (std::sqrt(dx * dx + dy * dy) - kRingRadius[f]) / kRingWidth;
                // A Gaussian across the ring, down to 1/e at kRingWidth texels from its radius.
                // The frames peak at 1, 0.8, 0.6 and 0.4, so the crest of frame 1 is code 204 at
                // most.
                const u32 code = unitCode((1.0f - 0.2f * static_cast<f32>(f)) * std::exp(-off * off));
                // The frames share rows: a row of the picture is 128 texels, and frame f begins 32
                // * f into it.
                texels[size_t{y} * width + f * kRingTexels + x] = 0xFF000000u | code << 16 | code << 8 | code;
            }
    return patternTexture("apprun\\water_rings", width, kRingTexels, texels);
}

// The bubbles: kWaterBubbleColour in every texel, its alpha the cover of kBubbleDots soft dots a tile
// (their centres on a jittered 4 x 4 grid).
rTexture* bubbleTexture() {
    std::vector<u32> texels(size_t{kBubbleTexels} * kBubbleTexels);
    for (u32 y = 0; y < kBubbleTexels; ++y)
        for (u32 x = 0; x < kBubbleTexels; ++x) {
            f32 cover = 0.0f;
            for (u32 k = 0; k < kBubbleDots; ++k) {
                // The remainder picks the column and the whole division the row. Dot 5 is in
                // column 1, row 1, whose centre is (24, 24), and its offset (4, -1) moves it to
                // (28, 23).
                const f32 cx = kBubbleTexels / 4.0f * (static_cast<f32>(k % 4) + 0.5f) + kBubbleJitter[k][0];
                const f32 cy = kBubbleTexels / 4.0f * (static_cast<f32>(k / 4) + 0.5f) + kBubbleJitter[k][1];
                const f32 d = std::hypot(static_cast<f32>(x) + 0.5f - cx, static_cast<f32>(y) + 0.5f - cy);
                // Full cover up to 2.5 texels from a centre, fading to none at 3.5.
                cover = std::max(cover, std::clamp(kBubbleDotRadius + 0.5f - d, 0.0f, 1.0f));
            }
            // The colour constant must leave its top byte clear, since the cover goes there.
            // Uncovered texels still carry the colour, so filtering at a dot's edge blends only
            // the alpha and not a foreign colour.
            texels[size_t{y} * kBubbleTexels + x] = unitCode(cover) << 24 | kWaterBubbleColour;
        }
    return patternTexture("apprun\\water_bubbles", kBubbleTexels, kBubbleTexels, texels);
}

// The bubbles' mask over the whole water (one tile across it): red 1 in the patch of radius
// kWaterBubblePatchRadius about kWaterBubblePatch, 0 elsewhere.
rTexture* bubbleMaskTexture() {
    std::vector<u32> texels(size_t{kBubbleMaskTexels} * kBubbleMaskTexels);
    // World units per texel: the mask's 128 texels span the water from -kWaterHalfSize to
    // +kWaterHalfSize. start() sets the mask's scale to that same span, so the two have to change
    // together.
    const f32 texel = 2.0f * kWaterHalfSize / kBubbleMaskTexels;
    for (u32 y = 0; y < kBubbleMaskTexels; ++y)
        for (u32 x = 0; x < kBubbleMaskTexels; ++x) {
            const f32 wx = (static_cast<f32>(x) + 0.5f) * texel - kWaterHalfSize;
            const f32 wz = (static_cast<f32>(y) + 0.5f) * texel - kWaterHalfSize;
            const bool inside =
                std::hypot(wx - kWaterBubblePatch[0], wz - kWaterBubblePatch[1]) <= kWaterBubblePatchRadius;
            texels[size_t{y} * kBubbleMaskTexels + x] = 0xFF000000u | (inside ? 0xFF0000u : 0u);
        }
    return patternTexture("apprun\\water_bubble_mask", kBubbleMaskTexels, kBubbleMaskTexels, texels);
}

// The texels of a map as 0xRRGGBB, read back from the device; empty when it cannot be.
std::vector<u32> mapTexels(nDraw::Texture* map) {
    std::vector<u32> out;
    if (map == nullptr)
        return out;
    nDraw::LockedRect locked;
    map->lock(&locked, 0, 0, nullptr);
    if (locked.pointer != nullptr) {
        const u32 w = map->getWidth(), h = map->getHeight();
        out.resize(size_t{w} * h);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                u32 texel = 0;
                // Rows are stepped by the device's pitch, which may be more than 4 bytes times the
                // width: with 100 texels and a pitch of 512, row 1 starts at byte 512 and not 400.
                std::memcpy(&texel, static_cast<const u8*>(locked.pointer) + size_t{y} * locked.pitch + 4 * x,
                            sizeof texel);
                // Alpha is dropped, so endFrame() compares colours alone.
                out[size_t{y} * w + x] = texel & 0xFFFFFFu;
            }
    }
    map->unlock(0);
    return out;
}

} // namespace

} // namespace waterscene

namespace W = waterscene;

struct WaterScene::Parts {
    // Gives back the scene's reference on the pattern source. It also serves the early returns in
    // start(), where `parts` may go before a source was made, hence the null test.
    ~Parts() {
        if (source != nullptr)
            cResource::release(source);
    }
    std::unique_ptr<LitModelKit> kit; // the sphere, its material and textures
    // The ripples' pattern source (the scene's reference) and its table: one pattern of four
    // frames of the ring texture.
    rTexture* source = nullptr;
    // The table handed to startRipple() points into these bytes, so they stay in the scene and are
    // not resized after start().
    std::vector<u8> patterns;
    u32 frames = kWaterFrames;
    // Stones dropped so far: it chooses the next position and numbers the message when a ripple is
    // refused.
    u32 stones = 0;
    // Owned by the unit manager.
    uWater* water = nullptr;
};

WaterScene::WaterScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

WaterScene::~WaterScene() = default;

// Makes the resources first and adds units last, so a failure up to the check of the water's maps
// leaves the unit manager and the cameras untouched. Each failure returns null.
std::unique_ptr<WaterScene> WaterScene::start(sUnit& units, sCamera& cameras, u32 line, u32 frames) {
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: water: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->frames = std::max(frames, 20u);
    parts->kit = LitModelKit::start("water");
    if (parts->kit == nullptr)
        return nullptr;
    const u32 format = static_cast<u32>(formats.lit);
    const u32 technique = formats.litComplete ? 0u : ModelParam::kModelTechnique;
    const model_fixtures::LitMesh mesh = model_fixtures::litSphere(kWaterSphereRadius, 16, 24);
    // A primitive is drawn only under the tags its kinds share: the main view's, the reflection's and
    // the shadow casters'.
    model_fixtures::ModFileBuilder sphereFile =
        model_fixtures::litModelFile({{&mesh, 1, 0}}, {"sphere"}, format, technique);
    for (model_fixtures::ModPrimitiveSpec& primitive : sphereFile.primitives)
        primitive.drawKind = W::kSphereMode;
    rModel* sphereModel =
        parts->kit->enterModel("apprun\\water_sphere", {{"sphere", kWaterSphereColour, false}}, sphereFile);
    if (sphereModel == nullptr)
        return nullptr;

    // Given no texels of its own: the ring picture reaches the water through
    // mpRippleAnimationTexture below.
    parts->source = new rTexture();
    // Zero-filled, then only the needed fields are written: the frame table's offset (32) at byte
    // 0, the frame count (4) at byte 4, and a rectangle at the start of each frame record, at
    // bytes 32, 56, 80 and 104.
    parts->patterns.assign(W::kPatternTableBytes + W::kPatternFrames * W::kFrameRecordBytes, 0);
    const u32 frameTable = W::kPatternTableBytes;
    const u16 frameCount = W::kPatternFrames;
    std::memcpy(parts->patterns.data(), &frameTable, sizeof frameTable);
    std::memcpy(parts->patterns.data() + 4, &frameCount, sizeof frameCount);
    for (u16 f = 0; f < W::kPatternFrames; ++f) {
        // Left, top, width and height in the ring texture: frame 2 is {64, 0, 32, 32}.
        const u16 rect[4] = {static_cast<u16>(W::kRingTexels * f), 0, W::kRingTexels, W::kRingTexels};
        std::memcpy(parts->patterns.data() + frameTable + W::kFrameRecordBytes * f, rect, sizeof rect);
    }
    rTexture* rings = W::ringTexture();
    rTexture* bubbles = W::bubbleTexture();
    rTexture* bubbleMask = W::bubbleMaskTexture();
    // Tested together after all three were tried, so whichever ones exist are released here. No
    // unit holds them yet.
    if (rings == nullptr || bubbles == nullptr || bubbleMask == nullptr) {
        std::fprintf(stderr, "apprun: water: the ring or bubble textures could not be made\n");
        for (rTexture* texture : {rings, bubbles, bubbleMask})
            if (texture != nullptr)
                cResource::release(texture);
        return nullptr;
    }

    auto* water = new uWater();
    water->mWaterFogColor = W::fogColour(kWaterWaterFog);
    water->mAirFogColor = W::fogColour(kWaterAirFog);
    water->mShadowFogColor = W::fogColour(kWaterShadowFog);
    // A scale of 1 stands for a half-size of 500 units, so the wanted half-size is divided by
    // that.
    water->mScale = Vector3{kWaterHalfSize / 500.0f, 1.0f, kWaterHalfSize / 500.0f, 0.0f};
    water->mWaveHeight = Vector4{3.0f, 2.0f, 0.0f, 0.0f};
    water->mWaveDir = Vector4{20.0f, 110.0f, 0.0f, 0.0f};
    water->mWaveScale = Vector4{400.0f, 250.0f, 1.0f, 1.0f};
    water->mRippleScale = kWaterRippleScale;
    water->mLightingEnable = true;
    water->mpRippleAnimationTexture = rings; // the water's reference
    // Flat bubbles on the world's axes, one tile every kWaterBubbleTile units, kept to the mask's
    // patch (its one tile across the water) and not faded by the water's depth.
    water->mBubbleEnable = true;
    water->mBubbleMode = 0;
    water->mBubbleCoordinate = 0;
    water->mBubbleScale = Float2{kWaterBubbleTile, kWaterBubbleTile};
    water->mBubbleStart = water->mBubbleEnd = 0.0f;
    water->mBubbleMaskScale = 2.0f * kWaterHalfSize;
    water->mBubbleMaskOffset = 0.5f;
    water->mpBubbleTexture = bubbles; // the water's references
    water->mpBubbleMaskTexture = bubbleMask;
    water->setResolution(1);
    water->setDynamicReflection(true);
    water->setDynamicRefraction(true);
    water->setRippleNum(kWaterRipples);
    water->setRippleProjectionMode(0);
    water->setRippleEnable(true);
    water->setShadowReceiveEnable(true);
    // The setters' success is read from what they left: the three maps, the height map and the
    // full number of ripples. The water has not been offered to the unit manager yet, so it is
    // deleted here.
    if (water->mpReflectionMap == nullptr || water->mpRefractionMap == nullptr ||
        water->mpShadowMap == nullptr || water->getRippleNum() != kWaterRipples ||
        water->mpRippleHeightMap == nullptr) {
        std::fprintf(stderr, "apprun: water: the water's maps or ripples could not be made\n");
        delete water;
        return nullptr;
    }
    auto* sphere = new uCountedModel();
    sphere->setModel(sphereModel);
    sphere->mPos = W::v3(kWaterSphere);
    sphere->setDrawMode(W::kSphereMode);
    auto* ambient = new uAmbientLight();
    ambient->mColor = Vector4{kWaterAmbient[0], kWaterAmbient[1], kWaterAmbient[2], 0.0f};
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{kWaterSunDir[0], kWaterSunDir[1], kWaterSunDir[2], 0.0f};
    sun->mColor = Vector4{kWaterSunColour[0], kWaterSunColour[1], kWaterSunColour[2], 0.0f};
    auto* shadow = new uUniformShadow();
    // A plain pointer to the sun, which comes before the shadow in the list of units below.
    shadow->mpTargetLight = sun;
    shadow->mTargetLightEnable = true;
    shadow->mMapSize = W::kShadowMapSize;
    shadow->mShadowViewDistance = kWaterShadowReach;
    auto* camera = new uMotionCamera();
    camera->mFov = kWaterFov;
    camera->mNearPlane = 1.0f;
    camera->mFarPlane = 20000.0f;
    camera->mCameraPos = W::v3(kWaterEye);
    camera->mTargetPos = W::v3(kWaterTarget);
    parts->water = water;

    // A unit the manager refused is still ours; those it took it deletes.
    cUnit* made[] = {ambient, sun, shadow, sphere, water};
    // If the sun (index 1) is refused, the ambient light stays with the manager, and the sun,
    // shadow, sphere and water are deleted here along with the camera, which has not been offered
    // yet.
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
    // Set only after the last add, so no failure leaves the viewport pointing at a deleted camera.
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u;
    return std::unique_ptr<WaterScene>(new WaterScene(std::move(parts)));
}

// Runs a stone on frame 0 and then every kWaterStoneFrames frames; on the others it does nothing.
void WaterScene::beginFrame(u32 frame) {
    Parts& p = *mParts;
    if (frame % kWaterStoneFrames != 0)
        return;
    const f32* at = kWaterStones[p.stones % kWaterStoneCount];
    // Raised before the ripple is tried, so a refused stone still uses up its position and the
    // message counts from 1.
    ++p.stones;
    WaterRippleStart start;
    // Spreads the four pattern frames over the ring's life: a life of 80 frames would give 0.05
    // pattern frames a frame.
    start.mFrameRate = static_cast<f32>(W::kPatternFrames) / kWaterRingFrames;
    start.mX = at[0];
    start.mZ = at[1];
    start.mSize[0] = start.mSize[2] = kWaterRingSize;
    start.mSize[1] = 1.0f;
    start.mGrowth[0] = start.mGrowth[2] = kWaterRingGrowth;
    // The height starts at 1 and loses 1 / kWaterRingFrames a step, so it comes to zero after
    // kWaterRingFrames steps, while the two horizontal sizes change by kWaterRingGrowth.
    start.mGrowth[1] = -1.0f / kWaterRingFrames;
    const FramePatternTable table{p.patterns.data(), static_cast<u32>(p.patterns.size())};
    // Finding no free ripple is reported but does not stop the scene.
    if (p.water->startRipple(p.source, table, start) == nullptr)
        std::fprintf(stderr, "apprun: water: stone %u found no free ripple\n", p.stones);
}

// The map readbacks come after the frame test, so they are paid for only on frames that print.
void WaterScene::endFrame(u32 frame) {
    const Parts& p = *mParts;
    const u32 frames = frame + 1;
    if (frames % kWaterLineFrames != 0)
        return;
    u32 live = 0;
    for (u32 i = 0; i < p.water->getRippleNum(); ++i)
        live += p.water->getRipples()[i].mpAnimation != nullptr ? 1u : 0u;
    // The height map seen from above: its u runs toward -x, its v toward -z.
    nDraw::Texture* heights = p.water->mpRippleHeightMap;
    const std::vector<u32> h = W::mapTexels(heights);
    u32 peak = 0;
    size_t peakAt = 0;
    // The strict comparison keeps the first of equal peaks. With an empty or flat zero map the
    // peak stays 0 at index 0, and the printed place is then merely that of the first texel.
    for (size_t i = 0; i < h.size(); ++i)
        if (((h[i] >> 16) & 0xFF) > peak) {
            peak = (h[i] >> 16) & 0xFF;
            peakAt = i;
        }
    // The fallback of 1 keeps the remainder and the divisions below defined when there is no map.
    const u32 size = heights != nullptr ? heights->getWidth() : 1;
    const f32 scale = p.water->mRippleScale;
    // Texel centre to world: in a map 256 wide with a ripple scale of 1000, column 64 gives (0.5 -
    // 64.5 / 256) * 1000, about 248.
    const f32 px = (0.5f - (static_cast<f32>(peakAt % size) + 0.5f) / static_cast<f32>(size)) * scale;
    const f32 pz = (0.5f - (static_cast<f32>(peakAt / size) + 0.5f) / static_cast<f32>(size)) * scale;
    nDraw::Texture* reflection = p.water->mpReflectionMap;
    const std::vector<u32> r = W::mapTexels(reflection);
    // The first texel stands for the sky, and every texel of another colour counts as model. This
    // holds only while the sky is one flat colour and the sphere stays out of that corner.
    const u32 sky = r.empty() ? 0 : r[0];
    u32 model = 0;
    f64 su = 0.0, sv = 0.0;
    const u32 rw = reflection != nullptr ? reflection->getWidth() : 1;
    const u32 rh = reflection != nullptr ? reflection->getHeight() : 1;
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i] != sky) {
            // Sums texel centres as fractions of the map, so the mean printed below is a centroid
            // from 0 to 1 whatever the map's size: columns 10 and 11 of 100 average to 0.11.
            ++model;
            su += (static_cast<f64>(i % rw) + 0.5) / rw;
            sv += (static_cast<f64>(i / rw) + 0.5) / rh;
        }
    // The shadow mask: texels more than half in shadow.
    nDraw::Texture* mask = p.water->mpShadowMap;
    const std::vector<u32> m = W::mapTexels(mask);
    const u32 mw = mask != nullptr ? mask->getWidth() : 1;
    const u32 mh = mask != nullptr ? mask->getHeight() : 1;
    u32 shaded = 0;
    f64 mu = 0.0, mv = 0.0;
    // Judged by the red byte, where 0x81 is the lowest value that counts.
    for (size_t i = 0; i < m.size(); ++i)
        if (((m[i] >> 16) & 0xFF) > 0x80) {
            ++shaded;
            mu += (static_cast<f64>(i % mw) + 0.5) / mw;
            mv += (static_cast<f64>(i / mw) + 0.5) / mh;
        }
    // A position with no texels behind it is printed as 0, which avoids dividing by a zero count.
    std::printf("water frame %u: ripples %u peak %u at %.0f %.0f sky %06X model %u at %.3f %.3f shadow %u at "
                "%.3f %.3f\n",
                frames, live, peak, static_cast<f64>(px), static_cast<f64>(pz), sky, model,
                model > 0 ? su / model : 0.0, model > 0 ? sv / model : 0.0, shaded,
                shaded > 0 ? mu / shaded : 0.0, shaded > 0 ? mv / shaded : 0.0);
}
