#include "tools/apprun/apprun_showcase_scene.h"

#include "engine/app/motion_list.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/kinds/cloth_polygon_generator.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/constraint/tiny_ik.h"
#include "engine/model/grass_wind.h"
#include "engine/model/model_unit.h"
#include "engine/model/tinychain/tiny_chain.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/blur/bloom_filter.h"
#include "engine/scene/environment/sky_resources.h"
#include "engine/scene/environment/weather.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "engine/scene/water/water.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/billboard_effect.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/trail_cloth_effect.h"
#include "tests/fixtures/model/grass_field_fixture.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tests/fixtures/model/tiny_chain_fixture.h"
#include "tools/apprun/apprun_lines.h"
#include "tools/apprun/apprun_lit_models.h"
#include "tools/maketex/tex_build.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace showcasescene {

namespace {

// Draw-mode bits: the main view, the water's reflection, the shadow's receivers and its casters.
constexpr u32 kMainMode = 1, kReflectionMode = 2, kReceiverMode = 4, kCasterMode = 8;
constexpr u32 kTerrainMode = kMainMode | kReflectionMode | kReceiverMode;
constexpr u32 kFigureMode = kTerrainMode | kCasterMode;
constexpr u32 kShadowMapSize = 1024;
constexpr f32 kShadowReach = 2400.0f;
// The sky as the day scene lights it, its sun's light scaled down to light the ground without
// washing it out.
constexpr Vector4 kSunColour{5.0f, 5.0f, 5.0f, 0.0f};
constexpr f32 kSunLightScale = 0.3f;
constexpr f32 kSkyLightScale = 600.0f;
constexpr char kStarTexturePath[] = "sample\\sky\\star";
constexpr char kSunTexturePath[] = "sample\\sky\\sun";
constexpr u32 kSkyTextureSide = 16;
// The ripples: a ring pattern of four frames, each weaker, played over kRingFrames frames.
constexpr u32 kPatternFrames = 4;
constexpr u32 kPatternTableBytes = 32;
constexpr u32 kFrameRecordBytes = 24;
constexpr u32 kRingTexels = 32;
constexpr f32 kRingRadius[kPatternFrames] = {6, 9, 12, 15};
constexpr f32 kRingWidth = 1.5f;
constexpr f32 kRingSize = 40.0f;
constexpr f32 kRingGrowth = 2.0f;
constexpr f32 kRingFrames = 60.0f;
constexpr u32 kFormatARGB8 = 39;
constexpr u32 kRipples = 4;
// The pond's air and deep water under the daytime sky, whose light's luminance is kDaySkyLight.
constexpr u32 kAirFog = 0x8CB4E6, kWaterFog = 0x143C6E;
constexpr f32 kDaySkyLight = 0.05f;
// Where the hair's root sits from the head joint: at the back of the head, near its top.
constexpr f32 kHairRoot[3] = {0.0f, 22.0f, -8.0f};
constexpr Vector4 kHairTurn{0.0f, 0.70710678f, 0.0f, 0.70710678f};
// The fire's squares, rise and spread are the billboard list's, scaled to the world's units.
constexpr f32 kFireScale = 12.0f;
// The dust's squares, smaller, and their colour (0x00BBGGRR, as the particles' words hold it).
constexpr f32 kDustScale = 6.0f;
constexpr u32 kDustColour = 0x7090A8u;
// The grass's colour tweak: the blend target (x, y, z) and the types' own colours' weight (w).
constexpr Vector4 kGrassTweak{0.04f, 0.3f, 0.02f, 0.6f};
// The dust's list: the fire's, its squares handed to the unit's hook.
constexpr char kDustListPath[] = "apprun\\showcase_dust";
// The cloth on the figure's back: the trail-cloth list's cloth alone, its strands pulled down,
// their speed damped.
constexpr char kClothListPath[] = "apprun\\showcase_cloth";
constexpr f32 kClothPull = 0.6f;
constexpr f32 kClothDamping = 0.15f;
constexpr f32 kClothStiffness = 0.9f;
constexpr u8 kClothPullDown = 3; // -y
// A quarter turn about y: with the element's own quarter turn it lays the anchor line along x,
// across the figure's back.
constexpr Vector4 kClothTurn{0.0f, 0.70710678f, 0.0f, 0.70710678f};

Vector3 v3(const f32 (&p)[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}

u32 unitCode(f32 v) {
    return static_cast<u32>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The opaque colour of `rgb` (0xRRGGBB) times `share`.
ColorRgba8 litColour(u32 rgb, f32 share) {
    const auto channel = [&](u32 shift) {
        return static_cast<u8>(unitCode(static_cast<f32>((rgb >> shift) & 0xFFu) / 255.0f * share));
    };
    return ColorRgba8{channel(16), channel(8), channel(0), 255};
}

std::vector<u8> solidTextureFile(const char* pattern) {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    if (!maketex::makePattern(pattern, kSkyTextureSide, kSkyTextureSide, 1, 1, 0, picture, error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: showcase: a texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

// The ring pattern's four frames side by side, the height the ripple pass splats in red.
rTexture* ringTexture() {
    const u32 width = kRingTexels * kPatternFrames;
    std::vector<u32> texels(size_t{width} * kRingTexels);
    for (u32 f = 0; f < kPatternFrames; ++f)
        for (u32 y = 0; y < kRingTexels; ++y)
            for (u32 x = 0; x < kRingTexels; ++x) {
                const f32 dx = static_cast<f32>(x) + 0.5f - kRingTexels / 2.0f;
                const f32 dy = static_cast<f32>(y) + 0.5f - kRingTexels / 2.0f;
                const f32 off = (std::sqrt(dx * dx + dy * dy) - kRingRadius[f]) / kRingWidth;
                const u32 code = unitCode((1.0f - 0.2f * static_cast<f32>(f)) * std::exp(-off * off));
                texels[size_t{y} * width + f * kRingTexels + x] = 0xFF000000u | code << 16 | code << 8 | code;
            }
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (memory == nullptr)
        return nullptr;
    auto* texture =
        new (memory) nDraw::Texture(width, kRingTexels, 1, 1, kFormatARGB8, 0, 0, nullptr, texels.data());
    auto* resource = new rTexture();
    std::snprintf(resource->mPath, sizeof resource->mPath, "%s", "apprun\\showcase_rings");
    resource->setTexture(texture);
    resource->setTextureSize(width, kRingTexels, 1);
    return resource;
}

// The texel of a map at the middle of its bottom row as 0xRRGGBB, read back from the device; 0 when
// it cannot be. The reflection map holds the sky there: the mirrored view looks up into it.
u32 mapBottomMiddle(nDraw::Texture* map) {
    if (map == nullptr)
        return 0;
    u32 texel = 0;
    nDraw::LockedRect locked;
    map->lock(&locked, 0, 0, nullptr);
    if (locked.pointer != nullptr)
        std::memcpy(&texel,
                    static_cast<const u8*>(locked.pointer) + size_t{map->getHeight() - 1} * locked.pitch +
                        4 * (map->getWidth() / 2),
                    sizeof texel);
    map->unlock(0);
    return texel & 0xFFFFFFu;
}

// The highest red code of a map, read back from the device; 0 when it cannot be.
u32 mapPeak(nDraw::Texture* map) {
    if (map == nullptr)
        return 0;
    u32 peak = 0;
    nDraw::LockedRect locked;
    map->lock(&locked, 0, 0, nullptr);
    if (locked.pointer != nullptr)
        for (u32 y = 0; y < map->getHeight(); ++y)
            for (u32 x = 0; x < map->getWidth(); ++x) {
                u32 texel = 0;
                std::memcpy(&texel, static_cast<const u8*>(locked.pointer) + size_t{y} * locked.pitch + 4 * x,
                            sizeof texel);
                peak = std::max(peak, (texel >> 16) & 0xFFu);
            }
    map->unlock(0);
    return peak;
}

// The field as a lit mesh: a grid of kShowcaseTerrainCells cells a side, normals by central
// differences of the height, u along x.
model_fixtures::LitMesh terrainMesh() {
    model_fixtures::LitMesh mesh;
    constexpr u32 n = kShowcaseTerrainCells;
    const f32 step = 2.0f * kShowcaseTerrainHalf / static_cast<f32>(n);
    for (u32 j = 0; j <= n; ++j)
        for (u32 i = 0; i <= n; ++i) {
            const f32 x = -kShowcaseTerrainHalf + step * static_cast<f32>(i);
            const f32 z = -kShowcaseTerrainHalf + step * static_cast<f32>(j);
            const f32 e = step * 0.5f;
            const f32 dx = (showcaseTerrainHeight(x + e, z) - showcaseTerrainHeight(x - e, z)) / (2.0f * e);
            const f32 dz = (showcaseTerrainHeight(x, z + e) - showcaseTerrainHeight(x, z - e)) / (2.0f * e);
            const f32 len = std::sqrt(dx * dx + 1.0f + dz * dz);
            const f32 tl = std::sqrt(1.0f + dx * dx);
            model_fixtures::LitVertex v{};
            v.position[0] = x;
            v.position[1] = showcaseTerrainHeight(x, z);
            v.position[2] = z;
            v.normal[0] = -dx / len;
            v.normal[1] = 1.0f / len;
            v.normal[2] = -dz / len;
            v.uv[0] = static_cast<f32>(i) / 4.0f;
            v.uv[1] = static_cast<f32>(j) / 4.0f;
            v.tangent[0] = 1.0f / tl;
            v.tangent[1] = dx / tl;
            v.tangent[2] = 0.0f;
            v.tangent[3] = 1.0f;
            mesh.vertices.push_back(v);
        }
    // Counter-clockwise seen from above.
    for (u32 j = 0; j < n; ++j)
        for (u32 i = 0; i < n; ++i) {
            const u16 a = static_cast<u16>(j * (n + 1) + i), b = static_cast<u16>(a + 1);
            const u16 c = static_cast<u16>(a + n + 1), d = static_cast<u16>(c + 1);
            for (u16 index : {a, c, b, b, c, d})
                mesh.indices.push_back(index);
        }
    return mesh;
}

// Where the walk holds joint `joint` at walk frame `frame`, in the figure's space: the bind pose
// turned about x at the hip and the knee by the walk's angles.
Vector3 walkPlace(u32 thigh, u32 shin, u32 foot, u32 frame) {
    f32 hip[3], knee[3], ankle[3];
    model_fixtures::figureBindPosition(thigh, hip);
    model_fixtures::figureBindPosition(shin, knee);
    model_fixtures::figureBindPosition(foot, ankle);
    const f64 a = model_fixtures::figureWalkAngle(thigh, frame % model_fixtures::kFigureWalkFrames);
    const f64 b = a + model_fixtures::figureWalkAngle(shin, frame % model_fixtures::kFigureWalkFrames);
    // A row vector turned about x by t: y' = y cos t - z sin t, z' = y sin t + z cos t.
    const auto turn = [](f64 y, f64 z, f64 t, f64& oy, f64& oz) {
        oy = y * std::cos(t) - z * std::sin(t);
        oz = y * std::sin(t) + z * std::cos(t);
    };
    f64 ty, tz, sy, sz;
    turn(knee[1] - hip[1], knee[2] - hip[2], a, ty, tz);
    turn(ankle[1] - knee[1], ankle[2] - knee[2], b, sy, sz);
    return Vector3{ankle[0], static_cast<f32>(hip[1] + ty + sy), static_cast<f32>(hip[2] + tz + sz), 0.0f};
}

// The grass unit, noting the draws and blades its colour pass recorded since the counts were cleared.
class TalliedGrass : public uGrass2 {
public:
    explicit TalliedGrass(const model_fixtures::GrassField& field) : mField(field) {}

    void draw(cDraw* ctx) override {
        const u32 from = ctx->mTagNum;
        uGrass2::draw(ctx);
        if ((ctx->mViewMask & getDrawMode() & kMainMode) == 0)
            return;
        // Indices a blade takes at each level of detail.
        constexpr u32 kBladeIndices[3] = {18, 12, 6};
        const model_fixtures::Grass2DrawTally tally = model_fixtures::tallyGrass2Draws(mField, *ctx, from);
        for (u32 l = 0; l < 3; ++l) {
            mDraws += tally.distinctDraws[l];
            mBlades += tally.distinctIndices[l] / kBladeIndices[l];
        }
    }

    const model_fixtures::GrassField& mField;
    u32 mDraws = 0, mBlades = 0;
};

// The blades the field grew and the largest |root height - ground height| among them, each root read
// from its block's box as the blade vertex reads it (min + byte / 255 x size).
struct GrassRoots {
    u32 blades = 0;
    f32 gap = 0.0f;
};
GrassRoots measureRoots(const model_fixtures::GrassField& field) {
    GrassRoots out;
    const rGrass2* grass = field.field();
    for (u32 i = 0; grass != nullptr && i < grass->mClusterNum; ++i) {
        const rGrass2::cClusterInstances* set = grass->mpClusterArray[i].mpInstances;
        if (set == nullptr || set->mpVertexBuffer == nullptr)
            continue;
        const u8* bytes = set->mpVertexBuffer->lock(0);
        if (bytes == nullptr)
            continue;
        for (const rGrass2::cClusterBlock& block : set->mBlock)
            for (const rGrass2::cClusterBlock::Range& range : block.mRange)
                for (u32 k = 0; k < range.mNum; ++k) {
                    const u8* v = bytes + size_t{range.mStart + k} * rGrass2::kVerticesPerInstance * 8;
                    const f32 x = block.mMin.x + v[0] / 255.0f * (block.mMax.x - block.mMin.x);
                    const f32 y = block.mMin.y + v[1] / 255.0f * (block.mMax.y - block.mMin.y);
                    const f32 z = block.mMin.z + v[2] / 255.0f * (block.mMax.z - block.mMin.z);
                    out.gap =
                        std::max(out.gap, std::fabs(y - model_fixtures::grassGroundAt(field.size(), x, z)));
                    ++out.blades;
                }
        set->mpVertexBuffer->unlock();
    }
    return out;
}

model_fixtures::GrassFieldSize grassSize() {
    model_fixtures::GrassFieldSize size;
    size.side = kShowcaseGrassSide;
    size.density = kShowcaseGrassDensity;
    size.firstBlades = 1; // the first generation's field is made but not drawn here
    size.clusterSide = kShowcaseGrassClusterSide;
    size.bladeScale = kShowcaseGrassBladeScale;
    size.middle[0] = kShowcaseGrassMiddle[0];
    size.middle[1] = kShowcaseGrassMiddle[1];
    size.ground = showcaseTerrainHeight;
    size.groundCells = kShowcaseGrassCells;
    return size;
}

// The dust: the fire's squares kicked up the colour of dry earth where the figure
// treads (beginFrame carries it along).
class DustEffect : public uEffect {
public:
    void particleHook(cParticleManager*, u32* colours, u32 count, void*) override {
        for (u32 i = 0; i < count; ++i)
            colours[i] = (colours[i] & 0xFF000000u) | kDustColour;
    }
};

// What the cloth's sheet does, over its strands' nodes as the solver last left them (each the
// strand's anchor in the world plus the node's place from it), relative to the figure at `at`.
struct ClothFigures {
    f32 lowest = 0.0f;  // the lowest node's height over the figure's feet
    f32 back = 0.0f;    // how far the farthest node hangs behind the anchor line (-z)
    f32 across = 0.0f;  // the anchor line's width: its first strand's anchor to its last's
    f32 middle[3] = {}; // the anchor line's middle from the figure
    f32 stretch = 0.0f; // the worst |segment - rest| / rest, in per cent
    u32 nanCount = 0;
};

ClothFigures measureCloth(uEffect& effect, const Vector3& at) {
    ClothFigures out;
    out.lowest = INFINITY;
    for (cParticleManager* m = effect.mpManagerTop; m != nullptr; m = m->mpNext) {
        auto* gen = dynamic_cast<cParticleGeneratorClothPolygon*>(m);
        if (gen == nullptr)
            continue;
        for (ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& particle = static_cast<ClothParticle&>(*r);
            const NodeGrid* grid = gen->gridOf(particle);
            if (grid == nullptr)
                continue;
            const u32 s = particle.mStrandCount, n = particle.mNodeCount;
            const Vector4* anchors = grid->anchors();
            const f32 rest = grid->mChain.mWorldLength / static_cast<f32>(n - 1);
            const Vector4 first = anchors[0], last = anchors[s - 1];
            out.across = std::hypot(last.x - first.x, last.y - first.y, last.z - first.z);
            out.middle[0] = (first.x + last.x) * 0.5f - at.x;
            out.middle[1] = (first.y + last.y) * 0.5f - at.y;
            out.middle[2] = (first.z + last.z) * 0.5f - at.z;
            for (u32 i = 0; i < s; ++i) {
                const Vector4* nodes = grid->strandPositions(i);
                for (u32 j = 0; j < n; ++j) {
                    const Vector4 w{anchors[i].x + nodes[j].x, anchors[i].y + nodes[j].y,
                                    anchors[i].z + nodes[j].z, 0.0f};
                    if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z)) {
                        ++out.nanCount;
                        continue;
                    }
                    out.lowest = std::min(out.lowest, w.y - at.y);
                    out.back = std::max(out.back, anchors[i].z - w.z);
                    if (j > 0 && rest > 0.0f) {
                        const Vector4& a = nodes[j - 1];
                        const f32 len = std::hypot(nodes[j].x - a.x, nodes[j].y - a.y, nodes[j].z - a.z);
                        out.stretch = std::max(out.stretch, std::fabs(len - rest) / rest * 100.0f);
                    }
                }
            }
        }
    }
    return out;
}

} // namespace

} // namespace showcasescene

namespace SC = showcasescene;

struct ShowcaseScene::Parts {
    ~Parts() {
        if (motions != nullptr)
            cResource::release(motions);
        if (rippleSource != nullptr)
            cResource::release(rippleSource);
    }
    // The hair's strand, its collision system (the current one while it lives) and its resources.
    model_fixtures::TinyStrandWorld hairWorld;
    rSky sky;
    effect_fixtures::HeldResource starTexture, sunTexture;
    // Released from the last: the list first, which holds references on the texture and the cells.
    effect_fixtures::HeldResource fireTexture, fireCells, fireList, dustList;
    effect_fixtures::HeldResource clothTexture, clothList;
    std::unique_ptr<LitModelKit> kit;
    std::vector<u8> motionBytes; // the motion list reads its image in place
    rMotionList* motions = nullptr;
    rTexture* rippleSource = nullptr;
    std::vector<u8> patterns;
    u32 hour = kShowcaseDefaultHour;
    u32 ripples = 0;
    // Owned by the unit manager.
    uWeather* weather = nullptr;
    uModel* figure = nullptr;
    uCnsTinyIK* legs[2] = {};
    uUniformShadow* shadow = nullptr;
    uWater* water = nullptr;
    uEffect* fire = nullptr;
    uEffect* dust = nullptr;
    uEffect* cloth = nullptr;
    uModel* hair = nullptr;
    uCnsTinyChain* chain = nullptr;
    // Read by the render system when it draws the tool's group, later in the frame.
    ClipLineVertex strand[model_fixtures::kTinyStrandNodes] = {};
    u32 strandNodes = 0;
    // Each leg's IK target of the frame: its ankle in the walk, raised by the ground under it.
    Vector3 targets[2] = {};
    // The grass field and its system, deleted after the units; its unit and wind, the manager's.
    std::unique_ptr<model_fixtures::GrassField> grassField;
    SC::TalliedGrass* grass = nullptr;
    uGrassWindDirection* wind = nullptr;
    uGrassWindPoint* tread = nullptr;
    SC::GrassRoots roots;
};

// The figure's place at `frame`: along the path, its pelvis at the lower ground under its feet, so
// that the IK bends the leg over the higher ground and stretches none; the legs' IK targets and the
// hair riding on the head with it.
void ShowcaseScene::placeFigure(Parts& p, u32 frame) {
    const f32 z = kShowcaseWalkStartZ + kShowcaseWalkSpeed * static_cast<f32>(frame);
    const Vector3 walk[2] = {
        SC::walkPlace(model_fixtures::FigureJoint::kLeftThigh, model_fixtures::FigureJoint::kLeftShin,
                      model_fixtures::FigureJoint::kLeftFoot, frame),
        SC::walkPlace(model_fixtures::FigureJoint::kRightThigh, model_fixtures::FigureJoint::kRightShin,
                      model_fixtures::FigureJoint::kRightFoot, frame)};
    f32 under[2];
    for (u32 leg = 0; leg < 2; ++leg)
        under[leg] = showcaseTerrainHeight(kShowcaseWalkX + walk[leg].x, z + walk[leg].z);
    const f32 base = std::min(under[0], under[1]);
    p.figure->mPos = Vector3{kShowcaseWalkX, base, z, 0.0f};
    // The dust rises from the ground the figure treads.
    if (p.dust != nullptr)
        p.dust->mPos = p.figure->mPos;
    // The cloth's element stands at its list joint's offset from the unit, turned with it: the unit
    // goes that far the other way so that the anchor line sits on the shoulders.
    if (p.cloth != nullptr) {
        const f32* off =
            effect_fixtures::TrailClothFx::kJointOffset[effect_fixtures::TrailClothFx::kClothElement];
        p.cloth->mPos =
            Vector3{kShowcaseWalkX + kShowcaseClothAnchor[0] - off[2],
                    base + kShowcaseClothAnchor[1] - off[1], z + kShowcaseClothAnchor[2] + off[0], 0.0f};
    }
    // The walk turns no joint above the pelvis: the head stands where the bind pose has it.
    f32 head[3];
    model_fixtures::figureBindPosition(model_fixtures::FigureJoint::kHead, head);
    p.hair->mPos = Vector3{kShowcaseWalkX + head[0] + SC::kHairRoot[0],
                           base + head[1] + SC::kHairRoot[1] - model_fixtures::kTinyStrandRootHeight,
                           z + head[2] + SC::kHairRoot[2], 0.0f};
    for (u32 leg = 0; leg < 2; ++leg) {
        p.targets[leg] =
            Vector3{kShowcaseWalkX + walk[leg].x, under[leg] + walk[leg].y, z + walk[leg].z, 0.0f};
        p.legs[leg]->mEffPos = p.targets[leg];
    }
}

ShowcaseScene::ShowcaseScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

ShowcaseScene::~ShowcaseScene() = default;

std::unique_ptr<ShowcaseScene> ShowcaseScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                    u32 line, s32 hour) {
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0 || formats.skinned < 0) {
        std::fprintf(stderr, "apprun: showcase: the shader package has no lit or skinned layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    Parts& p = *parts;
    p.hour = hour >= 0 && hour < 24 ? static_cast<u32>(hour) : kShowcaseDefaultHour;

    // The sky's init asks for its star sprite by path: it must be in the manager before.
    const std::vector<u8> white = SC::solidTextureFile("solid:FFFFFFFF");
    if (white.empty())
        return nullptr;
    p.starTexture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, SC::kStarTexturePath, white);
    p.sunTexture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, SC::kSunTexturePath, white);
    p.fireTexture = effect_fixtures::resourceFromBytes(&rTexture::sDTI,
                                                       effect_fixtures::BillboardFx::kTextureName, white);
    p.fireCells = effect_fixtures::resourceFromBytes(
        &rEffectAnim::sDTI, effect_fixtures::BillboardFx::kAnimName, effect_fixtures::billboardCells().bytes);
    p.fireList = effect_fixtures::resourceFromBytes(
        &rEffectList::sDTI, effect_fixtures::BillboardFx::kListName, effect_fixtures::billboardList().bytes);
    effect_fixtures::BillboardOptions dustOptions;
    dustOptions.ownerHook = true;
    p.dustList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, SC::kDustListPath,
                                                    effect_fixtures::billboardList(dustOptions).bytes);
    if (!p.starTexture || !p.sunTexture || !p.fireTexture || !p.fireCells || !p.fireList || !p.dustList) {
        std::fprintf(stderr, "apprun: showcase: the sky's or the fire's resources were refused\n");
        return nullptr;
    }
    cResource::addRef(p.sunTexture.get());
    p.sky.mpSunTexture = p.sunTexture.as<rTexture>();
    p.sky.mDateAngle = 0;
    p.sky.mLatitude = 34.6f;
    p.sky.mAxialTilt = 23.4f;
    p.sky.mSunColor = SC::kSunColour;

    p.kit = LitModelKit::start("showcase");
    if (p.kit == nullptr)
        return nullptr;
    const u32 technique = formats.litComplete ? 0u : ModelParam::kModelTechnique;
    const model_fixtures::LitMesh terrain = SC::terrainMesh();
    model_fixtures::ModFileBuilder terrainFile = model_fixtures::litModelFile(
        {{&terrain, 1, 0}}, {"terrain"}, static_cast<u32>(formats.lit), technique);
    for (model_fixtures::ModPrimitiveSpec& primitive : terrainFile.primitives)
        primitive.drawKind = SC::kTerrainMode;
    rModel* terrainModel = p.kit->enterModel(
        "apprun\\showcase_terrain", {{"terrain", kShowcaseTerrainColour, false, 0, 0.0f, true}}, terrainFile);
    model_fixtures::ModFileBuilder figureFile =
        model_fixtures::figureModelFile(static_cast<u32>(formats.skinned), ModelParam::kModelTechnique);
    for (model_fixtures::ModPrimitiveSpec& primitive : figureFile.primitives)
        primitive.drawKind = SC::kFigureMode;
    rModel* figureModel = p.kit->enterModel(
        "apprun\\showcase_figure", {{"figure", kShowcaseFigureColour, false, 0, 0.0f, true}}, figureFile);
    if (terrainModel == nullptr || figureModel == nullptr)
        return nullptr;
    p.motionBytes = model_fixtures::figureWalkMotionList().build().bytes;
    p.motions = new rMotionList();
    DvMemoryStream motionStream(p.motionBytes.data(), static_cast<u32>(p.motionBytes.size()),
                                DvMemoryStream::kModeReadable);
    if (!p.motions->load(&motionStream)) {
        std::fprintf(stderr, "apprun: showcase: the walk was refused\n");
        return nullptr;
    }

    // The ripples' pattern source and its table: one pattern of the ring's four frames.
    p.rippleSource = new rTexture();
    p.patterns.assign(SC::kPatternTableBytes + SC::kPatternFrames * SC::kFrameRecordBytes, 0);
    const u32 frameTable = SC::kPatternTableBytes;
    const u16 frameCount = SC::kPatternFrames;
    std::memcpy(p.patterns.data(), &frameTable, sizeof frameTable);
    std::memcpy(p.patterns.data() + 4, &frameCount, sizeof frameCount);
    for (u16 f = 0; f < SC::kPatternFrames; ++f) {
        const u16 rect[4] = {static_cast<u16>(SC::kRingTexels * f), 0, SC::kRingTexels, SC::kRingTexels};
        std::memcpy(p.patterns.data() + frameTable + SC::kFrameRecordBytes * f, rect, sizeof rect);
    }
    rTexture* rings = SC::ringTexture();
    if (rings == nullptr) {
        std::fprintf(stderr, "apprun: showcase: the ring texture could not be made\n");
        return nullptr;
    }

    auto* weather = new uWeather();
    weather->getSky().setResource(&p.sky);
    weather->getSky().setUseFog(true);
    weather->mInfiniteLightScale = SC::kSunLightScale;
    weather->mHemiSphereLightScale = SC::kSkyLightScale;
    weather->setDrawMode(SC::kMainMode | SC::kReflectionMode);

    auto* ground = new uCountedModel();
    ground->setModel(terrainModel);
    ground->setDrawMode(SC::kMainMode | SC::kReflectionMode | SC::kReceiverMode);

    auto* figure = new uModel();
    figure->setModel(figureModel);
    figure->setMotionList(p.motions, 0);
    figure->setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    figure->setDrawMode(SC::kFigureMode);
    // Each leg's IK: thigh, shin and ankle, the knee bending forward (+z), reaching for the target
    // beginFrame sets.
    const u8 legJoints[2][3] = {
        {model_fixtures::FigureJoint::kLeftThigh, model_fixtures::FigureJoint::kLeftShin,
         model_fixtures::FigureJoint::kLeftFoot},
        {model_fixtures::FigureJoint::kRightThigh, model_fixtures::FigureJoint::kRightShin,
         model_fixtures::FigureJoint::kRightFoot}};
    uCnsTinyIK* legs[2] = {new uCnsTinyIK(), new uCnsTinyIK()};
    for (u32 leg = 0; leg < 2; ++leg)
        for (u32 k = 0; k < 3; ++k)
            legs[leg]->mJointNo[k] = legJoints[leg][k];

    auto* water = new uWater();
    water->mScale = Vector3{kShowcasePondHalf / 500.0f, 1.0f, kShowcasePondHalf / 500.0f, 0.0f};
    water->mWaveHeight = Vector4{1.5f, 1.0f, 0.0f, 0.0f};
    water->mWaveDir = Vector4{20.0f, 110.0f, 0.0f, 0.0f};
    water->mWaveScale = Vector4{200.0f, 120.0f, 1.0f, 1.0f};
    // The ripple pass sees the height map from above about the world's origin: it reaches over the
    // whole pond.
    water->mRippleScale =
        2.0f * (std::max(std::fabs(kShowcasePond[0]), std::fabs(kShowcasePond[1])) + kShowcasePondHalf);
    water->mLightingEnable = true;
    water->mpRippleAnimationTexture = rings; // the water's reference
    water->setResolution(1);
    water->setDynamicReflection(true);
    water->setDynamicRefraction(true);
    water->setRippleNum(SC::kRipples);
    water->setRippleProjectionMode(0);
    water->setRippleEnable(true);
    water->mPos = Vector3{kShowcasePond[0], kShowcasePondLevel, kShowcasePond[1], 0.0f};

    p.grassField = std::make_unique<model_fixtures::GrassField>(SC::grassSize());
    if (!p.grassField->ready()) {
        std::fprintf(stderr, "apprun: showcase: the grass's %s was refused\n", p.grassField->fault());
        return nullptr;
    }
    p.roots = SC::measureRoots(*p.grassField);
    auto* grass = new SC::TalliedGrass(*p.grassField);
    grass->setGrass(p.grassField->field());
    grass->setDrawMode(SC::kMainMode);
    grass->mPopping = false;
    grass->mVisiblePercent = kShowcaseGrassVisible;
    // The unit's tweak takes the field's pale blade colours towards a deeper green, apart from the
    // ground's.
    grass->mColorTweak = SC::kGrassTweak;
    auto* wind = new uGrassWindDirection(SC::v3(kShowcaseWindDirection));
    wind->mAmplification = kShowcaseWindAmplification;
    wind->mFrequency = kShowcaseWindFrequency;
    wind->mPhase = kShowcaseWindPhase;

    // The figure's tread: a point wind at its feet, following its place.
    auto* tread = new uGrassWindPoint(Vector3{}, kShowcaseTreadRadius);
    tread->mAmplification = kShowcaseTreadAmplification;
    tread->mFrequency = 0.0f;
    tread->mPhase = 0.0f;

    auto* shadow = new uUniformShadow();
    shadow->mMapSize = SC::kShadowMapSize;
    shadow->mShadowViewDistance = SC::kShadowReach;

    effect_fixtures::TrailClothOptions clothOptions;
    clothOptions.trails = 0;
    clothOptions.clothWidth = kShowcaseClothHalfWidth;
    clothOptions.clothLength = kShowcaseClothLength;
    clothOptions.clothPull = SC::kClothPull;
    clothOptions.clothPullAxis = SC::kClothPullDown;
    clothOptions.clothDamping = SC::kClothDamping;
    clothOptions.clothStiffness = SC::kClothStiffness;
    p.clothTexture = effect_fixtures::resourceFromBytes(
        &rTexture::sDTI, effect_fixtures::TrailClothFx::kTextureName, SC::solidTextureFile("solid:FFFFFFFF"));
    p.clothList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, SC::kClothListPath,
                                                     effect_fixtures::trailClothList(clothOptions).bytes);
    if (!p.clothTexture || !p.clothList) {
        std::fprintf(stderr, "apprun: showcase: the cloth's resources were refused\n");
        return nullptr;
    }
    auto* cloth = new uEffect();
    cloth->mScale = Vector3{kShowcaseClothScale, kShowcaseClothScale, kShowcaseClothScale, 0.0f};
    cloth->mQuat = SC::kClothTurn;

    auto* dust = new SC::DustEffect();
    dust->mScale = Vector3{SC::kDustScale, SC::kDustScale, SC::kDustScale, 0.0f};
    auto* fire = new uEffect();
    fire->mScale = Vector3{SC::kFireScale, SC::kFireScale, SC::kFireScale, 0.0f};

    // The hair: the strand's model carried at the back of the head, the chain swinging the rest; it
    // has joints and nothing to draw, the tool's lines show it.
    if (!p.hairWorld.ready()) {
        std::fprintf(stderr, "apprun: showcase: the hair's chain was refused\n");
        return nullptr;
    }
    auto* hair = new uModel();
    hair->setDraw(false);
    // The strand lies along the model's +x at rest: a quarter turn about y lays it back from the head.
    hair->mQuat = SC::kHairTurn;
    auto* chain = new uCnsTinyChain();

    auto* camera = new uMotionCamera();
    camera->mFov = kShowcaseFov;
    camera->mNearPlane = 10.0f;
    camera->mFarPlane = 2000000.0f;
    camera->mCameraPos = SC::v3(kShowcaseEye);
    camera->mTargetPos = SC::v3(kShowcaseTarget);

    // Everything that rides on the walk stands at its first place before its first move.
    p.figure = figure;
    p.hair = hair;
    p.legs[0] = legs[0];
    p.legs[1] = legs[1];
    p.cloth = cloth;
    placeFigure(p, 0);
    // The constraint units move on the line before the figure's: its joint evaluation reads them.
    // A unit the manager refused is still ours; those it took it deletes.
    struct Placed {
        cUnit* unit;
        u32 line;
    };
    const Placed made[] = {{weather, line},    {ground, line},    {legs[0], line},  {legs[1], line},
                           {water, line},      {shadow, line},    {fire, line},     {dust, line},
                           {cloth, line},      {wind, line},      {tread, line},    {grass, line},
                           {figure, line + 1}, {chain, line + 2}, {hair, line + 3}, {camera, line + 4}};
    for (size_t i = 0; i < std::size(made); ++i) {
        if (made[i].unit != camera)
            made[i].unit->setDrawView(1u << 0);
        if (!units.add(made[i].line, made[i].unit)) {
            std::fprintf(stderr, "apprun: showcase: the unit manager took no more units\n");
            for (size_t k = i; k < std::size(made); ++k)
                delete made[k].unit;
            return nullptr;
        }
    }
    for (uCnsTinyIK* leg : legs) {
        leg->setIKUp(3);
        leg->setAttr(uCnsTinyIK::kAttrTargetPos);
        leg->setModel(figure);
    }
    if (figure->mPaletteSlot < 0 || water->mpReflectionMap == nullptr ||
        water->mpRippleHeightMap == nullptr || water->getRippleNum() != SC::kRipples) {
        std::fprintf(stderr,
                     "apprun: showcase: the figure's palette or the water's maps could not be made\n");
        return nullptr;
    }
    p.hairWorld.pose(*hair, *chain);
    // The strand's root stays at its rest place in the hair's model, which rides on the head.
    hair->setMotionList(nullptr, 0);
    // The chain takes its nodes from the joints' world matrices as it attaches, and those are only
    // evaluated by a move: it lets go while the hair evaluates them once where it stands, so that the
    // strand starts on the head at rest, not pulled there from the origin.
    chain->detach();
    hair->move();
    chain->attach();
    const Vector4 upright{0.0f, 0.0f, 0.0f, 0.0f};
    fire->setParticleVolume(2);
    fire->setupAt(p.fireList.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu, upright,
                  Vector3{kShowcaseFire[0], showcaseTerrainHeight(kShowcaseFire[0], kShowcaseFire[1]),
                          kShowcaseFire[1], 0.0f},
                  0);
    dust->setParticleVolume(2);
    dust->setup(p.dustList.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    cloth->setParticleVolume(2);
    cloth->setup(p.clothList.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    if (!fire->generatorsBuilt() || fire->mpManagerTop == nullptr || !dust->generatorsBuilt() ||
        dust->mpManagerTop == nullptr || !cloth->generatorsBuilt() || cloth->mpManagerTop == nullptr) {
        std::fprintf(stderr, "apprun: showcase: the fire, the dust or the cloth built no particles\n");
        return nullptr;
    }
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    auto* bloom = new uBloomFilter();
    bloom->mParam.mBloomThrethold = kShowcaseBloomThreshold;
    bloom->setDrawView(1u << 0);
    if (!units.add(line, bloom)) {
        std::fprintf(stderr, "apprun: showcase: the unit manager took no more units\n");
        delete bloom;
        return nullptr;
    }

    p.weather = weather;
    p.shadow = shadow;
    p.water = water;
    p.fire = fire;
    p.dust = dust;
    p.chain = chain;
    p.grass = grass;
    p.wind = wind;
    p.tread = tread;
    tread->mpParent.set(figure);
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u;
    return std::unique_ptr<ShowcaseScene>(new ShowcaseScene(std::move(parts)));
}

void ShowcaseScene::beginFrame(u32 frame) {
    Parts& p = *mParts;
    p.hairWorld.beginFrame();
    uSky& sky = p.weather->getSky();
    sky.mTime = p.hour * 3600000u;
    // The pond's fogs are lit by the sky's light at the hour, as the weather's sky light takes it, to
    // the share of the daytime sky's: the pond darkens with the sky at dusk and at night.
    Vector4 light;
    sky.getAmbientColor(light, 0.0f, SC::kSkyLightScale);
    const f32 share = std::clamp(
        (0.2126f * light.x + 0.7152f * light.y + 0.0722f * light.z) / SC::kDaySkyLight, 0.0f, 1.0f);
    p.water->mAirFogColor = SC::litColour(SC::kAirFog, share);
    p.water->mWaterFogColor = SC::litColour(SC::kWaterFog, share);
    // The shadow follows the weather's sun once the weather has made it.
    if (p.shadow->mpTargetLight == nullptr)
        if (uInfiniteLight* sun = p.weather->getSunLight()) {
            p.shadow->mpTargetLight = sun;
            p.shadow->mTargetLightEnable = true;
        }

    placeFigure(p, frame);
    p.grass->mDraws = p.grass->mBlades = 0;

    if (frame % kShowcaseRippleFrames != 0)
        return;
    // A drop near the pond's middle, each a little round from the one before.
    const f32 angle = 2.1f * static_cast<f32>(p.ripples++);
    WaterRippleStart start;
    start.mFrameRate = static_cast<f32>(SC::kPatternFrames) / SC::kRingFrames;
    start.mX = kShowcasePond[0] + 90.0f * std::cos(angle);
    start.mZ = kShowcasePond[1] + 90.0f * std::sin(angle);
    start.mSize[0] = start.mSize[2] = SC::kRingSize;
    start.mSize[1] = 1.0f;
    start.mGrowth[0] = start.mGrowth[2] = SC::kRingGrowth;
    start.mGrowth[1] = -1.0f / SC::kRingFrames;
    const FramePatternTable table{p.patterns.data(), static_cast<u32>(p.patterns.size())};
    if (p.water->startRipple(p.rippleSource, table, start) == nullptr)
        std::fprintf(stderr, "apprun: showcase: ripple %u found no free slot\n", p.ripples);
}

void ShowcaseScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    p.hairWorld.endFrame();
    if (frame % kShowcaseLineFrames != 0)
        return;
    const u8 feet[2] = {model_fixtures::FigureJoint::kLeftFoot, model_fixtures::FigureJoint::kRightFoot};
    f32 height[2];
    f32 reach = 0.0f;
    for (u32 leg = 0; leg < 2; ++leg) {
        const Matrix44& m = *p.figure->getJointMatrix(feet[leg]);
        const f32 x = m.m[3][0], y = m.m[3][1], z = m.m[3][2];
        height[leg] = y - showcaseTerrainHeight(x, z);
        const f32 dx = x - p.targets[leg].x, dy = y - p.targets[leg].y, dz = z - p.targets[leg].z;
        reach = std::max(reach, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    uSky& sky = p.weather->getSky();
    const Vector4& sun = sky.getSunDirection();
    const f32 elevation = std::asin(std::clamp(sun.y, -1.0f, 1.0f)) * 57.29578f;
    u32 live = 0;
    for (u32 i = 0; i < p.water->getRippleNum(); ++i)
        live += p.water->getRipples()[i].mpAnimation != nullptr ? 1u : 0u;
    const u32 peak = SC::mapPeak(p.water->mpRippleHeightMap);
    cParticleManager* element = p.fire->mpManagerTop;
    const model_fixtures::TinyStrandFigures hair = model_fixtures::measureTinyStrand(*p.chain);
    const SC::ClothFigures cloth = SC::measureCloth(*p.cloth, p.figure->mPos);
    std::printf(
        "showcase frame %u: left foot %.3f right foot %.3f reach %.3f hair stretch %.3f nan %u sun (%.6f, "
        "%.6f, %.6f) elevation %.2f sky %06X ripples %u peak %u fire %u dust %u cloth anchor (%.3f, %.3f, "
        "%.3f) "
        "across %.3f lowest %.3f back %.3f stretch %.3f nan %u\n",
        frame, height[0], height[1], reach, hair.worstStretch, hair.nanCount, sun.x, sun.y, sun.z, elevation,
        SC::mapBottomMiddle(p.water->mpReflectionMap), live, peak,
        element != nullptr ? element->getActiveCount() : 0u,
        p.dust->mpManagerTop != nullptr ? p.dust->mpManagerTop->getActiveCount() : 0u, cloth.middle[0],
        cloth.middle[1], cloth.middle[2], cloth.across, cloth.lowest, cloth.back, cloth.stretch,
        cloth.nanCount);
    const Vector3 probe{kShowcaseWindProbe[0],
                        showcaseTerrainHeight(kShowcaseWindProbe[0], kShowcaseWindProbe[1]),
                        kShowcaseWindProbe[1], 0.0f};
    Vector4 force;
    p.wind->getForceAt(&force, &probe);
    const Vector3 side{p.figure->mPos.x + kShowcaseTreadProbe, p.figure->mPos.y, p.figure->mPos.z, 0.0f};
    Vector4 push;
    p.tread->getForceAt(&push, &side);
    std::printf(
        "showcase grass frame %u: blades %u of %u draws %u gap %.4f wind phase %.6f force (%.4f, %.4f, "
        "%.4f) tread %.4f\n",
        frame, p.grass->mBlades, p.roots.blades, p.grass->mDraws, p.roots.gap, p.wind->mElapsedPhase, force.x,
        force.y, force.z, std::hypot(push.x, push.y, push.z));
}

void ShowcaseScene::drawHair(cDraw* recorder) {
    if (sPrimitive::spInstance == nullptr || mParts->chain->mGroupNum == 0)
        return;
    Parts& p = *mParts;
    // The tool's group draws through the view's camera: the nodes go in as they stand in the world.
    const uCnsTinyChain::cChainGroup* group = p.chain->chainGroup(0);
    p.strandNodes = std::min<u32>(group->NodeNum, model_fixtures::kTinyStrandNodes);
    for (u32 i = 0; i < p.strandNodes; ++i) {
        const Vector4 at = group->node(i)->position();
        p.strand[i] = ClipLineVertex{at.x, at.y, at.z, clipLineColour(kShowcaseHairColour), 0.0f, 0.0f, {}};
    }
    const ClipLineStrip strips[] = {{p.strand, p.strandNodes}};
    drawClipLineStrips(recorder, strips, 1);
}
