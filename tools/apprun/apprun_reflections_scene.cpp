#include "tools/apprun/apprun_reflections_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/units/camera_effect.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/shader/shader_system.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/reflection/dp_env_map.h"
#include "engine/scene/reflection/env_map.h"
#include "engine/scene/reflection/light_shaft.h"
#include "engine/scene/reflection/mirror.h"
#include "engine/scene/reflection/reflection_map.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/effect/billboard_effect.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/model/lit_models.h"
#include "tools/apprun/apprun_lines.h"
#include "tools/maketex/tex_build.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace reflectionsscene {

namespace {

// The grid shows in the main view, in reflections, in the cube's faces and in the paraboloid maps;
// the spheres in the main view and the mirror, not in their own maps.
constexpr u32 kGridMode = 1 | 2 | uEnvMap::kEnvironmentMode;
constexpr u32 kSphereMode = 1 | 2;
static_assert(uDPEnvMap::kEnvironmentMode == uEnvMap::kEnvironmentMode);
// The sphere draws with the opaque surfaces, before the mirror (last in the same pass).
constexpr u32 kSpherePass = 13;
constexpr const char* kShinyTechnique = "CubeReflectTechnique";
constexpr f64 kTwoPi = 6.283185307179586;

constexpr const char* kSnowListName = "fx\\reflections\\snow";
// The snow's element: billboards of the engine's kind, falling along the frame's -y.
namespace Snow {
constexpr u32 kKind = 0;
constexpr u32 kGroup = 0;
constexpr u32 kMaterial = 4;
constexpr u32 kCapacity = 12;
constexpr u32 kCountBase = 72;
constexpr u32 kPeriodBase = 80;
constexpr u32 kShapeKind = 120; // 1: a box, x spread, y and z drawn
constexpr u32 kScale = 64;
constexpr u32 kAxisScales = 136;
constexpr u32 kVertexWord = 4; // bits 8-11 the emission axis
constexpr u32 kAxisDown = 3;
constexpr u32 kSpeed = 40;
constexpr u32 kBlockBytes = 0x200;
constexpr u32 kViewMask = 0;
constexpr u32 kColourA0 = 0x48;
constexpr u32 kColourA1 = 0x4c;
constexpr u32 kSizeBase = 40;
constexpr u32 kShadeBase = 0x180;
constexpr u32 kPeriodic = 0;
constexpr u32 kLifeFade = 1;
constexpr u32 kVertexBallistic = 1;
// All the flakes in the first frame, and none again within a run; they live past any run.
constexpr u32 kPeriodFrames = 60000;
constexpr u32 kHoldFrames = 60000;
constexpr f32 kFall = 3.0f; // a frame
constexpr f32 kSize = 6.0f;
constexpr u32 kColour = 0xFFFFFFFFu;
} // namespace Snow

// The flakes fill the box at once and fall along its -y, about the camera.
effect_fixtures::EflImage snowList() {
    using namespace effect_fixtures;
    EflBuilder list(1, 1);
    const u32 joint = list.addBlock(128);
    list.u32At(joint, JointBlock::kPrimaryJointNo, 0xFFFFFFFFu)
        .f32At(joint, JointBlock::kPrimaryRotation + 12, 1.0f)
        .f32At(joint, JointBlock::kSecondaryRotation + 12, 1.0f)
        .u32At(joint, JointBlock::kSecondaryJointNo, 0xFFFFFFFFu)
        .u32At(joint, JointBlock::kSeed, 5);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(joint, JointBlock::kRandomScale + 8 * a, 1.0f);
    list.joint(0, joint);

    const u32 common = list.addCommonBlock();
    list.u32At(common, Snow::kGroup, 1).u32At(common, Snow::kMaterial, 1);
    list.u16At(common, Snow::kCapacity, kReflectionsSnowParticles);
    list.u8At(common, CommonBlock::kSeedCount, 1).u32At(common, CommonBlock::kSeeds, 5);
    list.u16At(common, Snow::kCountBase, kReflectionsSnowParticles)
        .u16At(common, Snow::kPeriodBase, Snow::kPeriodFrames);
    list.u8At(common, Snow::kShapeKind, 1);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(common, CommonBlock::kShapeParams + 8 * a, kReflectionsSnowHalf);
    list.f32At(common, Snow::kScale, 1.0f);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(common, Snow::kAxisScales + 8 * a, 1.0f);

    const u32 particle = list.addBlock(Snow::kBlockBytes);
    list.u8At(particle, Snow::kViewMask, 1)
        .u32At(particle, Snow::kColourA0, Snow::kColour)
        .u32At(particle, Snow::kColourA1, Snow::kColour)
        .f32At(particle, Snow::kSizeBase, Snow::kSize)
        .f32At(particle, Snow::kShadeBase, 1.0f)
        .name(particle, EflLayout::kParticleTexture0, BillboardFx::kTextureName)
        .name(particle, EflLayout::kParticleAnim, BillboardFx::kAnimName);

    const u32 life = list.addBlock(64);
    list.u16At(life, LifeBlock::kHold, Snow::kHoldFrames);

    const u32 draw = list.addDrawBlock();
    list.u16At(draw, Snow::kVertexWord, Snow::kAxisDown << 8);
    list.f32At(draw, Snow::kSpeed, Snow::kFall);

    list.element(0, {{common, 0},
                     {particle, Snow::kKind},
                     {life, Snow::kLifeFade << 4 | Snow::kPeriodic},
                     {draw, Snow::kVertexBallistic}});
    return list.build();
}

// A white square texture: the flakes show their colour.
std::vector<u8> flakeTextureFile() {
    namespace BillboardFx = effect_fixtures::BillboardFx;
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    if (!maketex::makePattern("solid:FFFFFFFF", BillboardFx::kCellSide, BillboardFx::kCellSide, 1, 1, 0,
                              picture, error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: reflections: the flake texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

// The lines as strips of kReflectionsGridSteps pieces each: a paraboloid view bends a line, and
// draws each piece straight. The vertices stay in place for the unit's life, as the primitive
// system reads them after the frame records.
class GridLines : public cUnit {
public:
    GridLines() {
        const u32 colour = clipLineColour(kReflectionsGridColour);
        constexpr u32 kPerLine = kReflectionsGridSteps + 1;
        auto line = [&](f32 x0, f32 y0, f32 x1, f32 y1) {
            for (u32 i = 0; i <= kReflectionsGridSteps; ++i) {
                const f32 t = static_cast<f32>(i) / static_cast<f32>(kReflectionsGridSteps);
                mVertices.push_back(ClipLineVertex{
                    x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, kReflectionsGridZ, colour, 0.0f, 0.0f, {}});
            }
        };
        for (u32 c = 0; c < kReflectionsGridColumns; ++c) {
            const f32 x = kReflectionsGridLeft + (kReflectionsGridRight - kReflectionsGridLeft) *
                                                     static_cast<f32>(c) /
                                                     static_cast<f32>(kReflectionsGridColumns - 1);
            line(x, kReflectionsGridBottom, x, kReflectionsGridTop);
        }
        for (u32 r = 0; r < kReflectionsGridRows; ++r) {
            const f32 y = kReflectionsGridBottom + (kReflectionsGridTop - kReflectionsGridBottom) *
                                                       static_cast<f32>(r) /
                                                       static_cast<f32>(kReflectionsGridRows - 1);
            line(kReflectionsGridLeft, y, kReflectionsGridRight, y);
        }
        for (size_t i = 0; i < mVertices.size(); i += kPerLine)
            mStrips.push_back(ClipLineStrip{&mVertices[i], kPerLine});
        setDrawMode(kGridMode);
    }
    void draw(cDraw* ctx) override {
        drawClipLineStrips(ctx, mStrips.data(), static_cast<u32>(mStrips.size()));
    }

private:
    std::vector<ClipLineVertex> mVertices;
    std::vector<ClipLineStrip> mStrips;
};

// Notes each frame whether it was drawn into the mirror's texture: a reflected unit is drawn there
// exactly when the mirror renders.
class MirrorWitness : public cUnit {
public:
    MirrorWitness() { setDrawMode(uMirror::kReflectedMode); }
    void draw(cDraw* ctx) override {
        const nDraw::Texture* texture =
            mpMirror->mpRTTex != nullptr ? mpMirror->mpRTTex->getTexture() : nullptr;
        if (texture != nullptr && texture->mpRenderTargetViews != nullptr &&
            ctx->mTarget.colour[0] == texture->mpRenderTargetViews[0])
            mDrawn = true;
    }
    const uMirror* mpMirror = nullptr;
    bool mDrawn = false; // cleared by the scene after each frame
};

// A chrome sphere: the lit sphere's vertices about its centre, each pixel the environment cube
// read by the eye's direction reflected about the normal.
class ShinySphere : public cUnit {
public:
    explicit ShinySphere(const f32 (&centre)[3])
        : mMesh(model_fixtures::litSphere(kReflectionsSphereRadius, 24, 36)) {
        for (model_fixtures::LitVertex& v : mMesh.vertices)
            for (u32 k = 0; k < 3; ++k)
                v.position[k] += centre[k];
        setDrawMode(kSphereMode);
    }
    void draw(cDraw* ctx) override {
        nDraw::Texture* cube = *mppCube != nullptr ? (*mppCube)->getTexture() : nullptr;
        if (cube == nullptr || mTechnique == 0)
            return;
        ctx->pushState(false);
        ctx->setPass(kSpherePass, false);
        ctx->setSortPriority(0);
        ctx->setTechnique(mTechnique, 0);
        ctx->setLayout(0, model_fixtures::kLitModelLayout);
        ctx->setTopology(DrawTopology::TriangleList);
        ctx->setTexture(EnvMapParam::kCubeTexture, cube);
        ctx->beginPrimitive();
        u16* indices = nullptr;
        const u32 count = static_cast<u32>(mMesh.vertices.size());
        const u32 indexCount = static_cast<u32>(mMesh.indices.size());
        if (void* at =
                ctx->allocIndexedVertices(0, count, indexCount, sizeof(model_fixtures::LitVertex), &indices);
            at != nullptr && indices != nullptr) {
            std::memcpy(at, mMesh.vertices.data(), count * sizeof(model_fixtures::LitVertex));
            std::memcpy(indices, mMesh.indices.data(), indexCount * sizeof(u16));
        }
        ctx->endPrimitive();
        ctx->setTexture(EnvMapParam::kCubeTexture, nullptr);
        ctx->popState(false);
    }
    // The field of the environment map that holds the cube it reads.
    rRenderTargetTexture* const* mppCube = nullptr;
    ShaderParamHandle mTechnique = 0;

private:
    model_fixtures::LitMesh mMesh;
};

ColorRgba8 colourOf(u32 rgb) {
    return ColorRgba8{static_cast<u8>(rgb >> 16), static_cast<u8>(rgb >> 8), static_cast<u8>(rgb), 255};
}

// A 2D render-target texture resource (one reference: the caller's); null when it cannot be made.
rRenderTargetTexture* makeTarget(u32 width, u32 height) {
    auto* target = new rRenderTargetTexture();
    if (!target->createTarget(nDraw::Texture::kType2D, width, height, 1, 39, false) ||
        target->getTexture() == nullptr) {
        cResource::release(target);
        return nullptr;
    }
    target->setTextureSize(width, height, 0);
    return target;
}

// The eye and the point it looks at in frame `frame` of `frames`.
void placeCamera(uMotionCamera& camera, u32 frame, u32 frames) {
    const f64 t = static_cast<f64>(frame);
    const f64 x = kReflectionsEyeSlide * std::sin(kTwoPi * t / static_cast<f64>(frames));
    const f64 yaw = kReflectionsYawRange * std::sin(kTwoPi * t / kReflectionsYawPeriod);
    camera.mCameraPos = Vector3{static_cast<f32>(x), kReflectionsEyeHeight, kReflectionsEyeDistance, 0.0f};
    camera.mTargetPos =
        Vector3{static_cast<f32>(x + kReflectionsEyeDistance * std::sin(yaw)), kReflectionsEyeHeight,
                static_cast<f32>(kReflectionsEyeDistance * (1.0 - std::cos(yaw))), 0.0f};
}

// The texel (x, y) of a paraboloid map of `size` texels looking along +y (`up`) or -y from
// `centre`, with +z up, where the point `p` is drawn: its direction (x, y, z) in the view at
// (x, y) / (1 + z), on the pixel whose centre is nearest.
void paraboloidTexel(const Vector3& centre, bool up, const f64 p[3], u32 size, u32& x, u32& y) {
    const f64 d[3] = {p[0] - centre.x, p[1] - centre.y, p[2] - centre.z};
    const f64 length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Upper view: x along -x, y along z, z along y; the lower one: x along x, z along -y.
    const f64 vx = (up ? -d[0] : d[0]) / length, vy = d[2] / length, vz = (up ? d[1] : -d[1]) / length;
    const f64 u = vx / (1.0 + vz), v = vy / (1.0 + vz);
    x = std::min(static_cast<u32>(std::max((u + 1.0) * 0.5 * size + 0.5, 0.0)), size - 1);
    y = std::min(static_cast<u32>(std::max((1.0 - v) * 0.5 * size + 0.5, 0.0)), size - 1);
}

// The texels of level 0 of `map` as 0xRRGGBB, read back from the device; empty when it cannot be.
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
                std::memcpy(&texel, static_cast<const u8*>(locked.pointer) + size_t{y} * locked.pitch + 4 * x,
                            sizeof texel);
                out[size_t{y} * w + x] = texel & 0xFFFFFFu;
            }
    }
    map->unlock(0);
    return out;
}

struct MapFigures {
    u32 lit = 0, x = 0, y = 0, brightest = 0;
};

// What a paraboloid map holds: its texels that are not black, and the brightest of the 3 x 3 about
// the texel where `corner` lands.
MapFigures mapFigures(const uDPEnvMap& map, bool up, const f64 corner[3]) {
    MapFigures out;
    const u32 size = map.mParaboloidMapSize;
    const std::vector<u32> texels = mapTexels(map.mpParaboloidMap[up ? 0 : 1]);
    if (texels.size() != size_t{size} * size)
        return out;
    for (u32 t : texels)
        out.lit += t != 0 ? 1 : 0;
    paraboloidTexel(map.mWorldCenter, up, corner, size, out.x, out.y);
    const auto sumOf = [](u32 t) { return (t >> 16 & 0xFF) + (t >> 8 & 0xFF) + (t & 0xFF); };
    out.brightest = texels[size_t{out.y} * size + out.x];
    for (u32 y = out.y > 0 ? out.y - 1 : 0; y <= std::min(out.y + 1, size - 1); ++y)
        for (u32 x = out.x > 0 ? out.x - 1 : 0; x <= std::min(out.x + 1, size - 1); ++x) {
            const u32 t = texels[size_t{y} * size + x];
            if (sumOf(t) > sumOf(out.brightest))
                out.brightest = t;
        }
    return out;
}

// The snow's generators, in chain order.
std::vector<cParticleGenerator*> generatorsOf(uEffect& effect) {
    std::vector<cParticleGenerator*> out;
    for (cParticleManager* m = effect.mpManagerTop; m != nullptr; m = m->mpNext)
        if (m->isKindOf(&cParticleGenerator::sDTI))
            out.push_back(static_cast<cParticleGenerator*>(m));
    return out;
}

} // namespace

} // namespace reflectionsscene

namespace RS = reflectionsscene;

struct ReflectionsScene::Parts {
    // Released from the last: the list first, which holds references on the texture and the cells.
    effect_fixtures::HeldResource texture, cells, list;
    u32 frames = kReflectionsFrames;
    // Owned by the unit manager.
    uEnvMap* envMap = nullptr;
    uDPEnvMap* dpMap = nullptr;
    uCameraEffect* snow = nullptr;
    uMotionCamera* camera = nullptr;
    RS::MirrorWitness* witness = nullptr;
    uMirror* mirror = nullptr;
    // The cube map's work since the last line, and the cycles it completed.
    u32 faces = 0, levels = 0, cycles = 0;
    u32 facesDone = 0, levelsDone = 0, cycleCount = 0;
    // The flakes' current positions at the last frame, and how many jumped back into the box since
    // the last line.
    std::map<const ParticleRecord*, Vector4> flakes;
    u32 wrapped = 0;
};

ReflectionsScene::ReflectionsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

ReflectionsScene::~ReflectionsScene() = default;

std::unique_ptr<ReflectionsScene> ReflectionsScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                          u32 line, u32 frames) {
    auto parts = std::make_unique<Parts>();
    parts->frames = std::max(frames, 20u);
    const std::vector<u8> texture = RS::flakeTextureFile();
    if (texture.empty())
        return nullptr;
    namespace Fx = effect_fixtures::BillboardFx;
    parts->texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, Fx::kTextureName, texture);
    parts->cells = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, Fx::kAnimName,
                                                      effect_fixtures::billboardCells().bytes);
    parts->list =
        effect_fixtures::resourceFromBytes(&rEffectList::sDTI, RS::kSnowListName, RS::snowList().bytes);
    if (!parts->texture || !parts->cells || !parts->list) {
        std::fprintf(stderr, "apprun: reflections: the snow's %s was refused\n",
                     !parts->texture ? "texture"
                     : !parts->cells ? "cell animation"
                                     : "effect list");
        return nullptr;
    }

    auto* cube = new rRenderTargetTexture();
    cube->createTarget(nDraw::Texture::kTypeCube, kReflectionsCubeSize, kReflectionsCubeSize,
                       kReflectionsCubeLevels, 39, false);
    cube->setTextureSize(kReflectionsCubeSize, kReflectionsCubeSize, 0);
    auto* envMap = new uEnvMap();
    envMap->setCubeMap(cube);
    cResource::release(cube); // the map's reference is the one left
    envMap->setTimeSharedRendering(true);
    // Centred on the sphere, which reflects it, on a sky of its own colour.
    envMap->mCameraTarget = false;
    envMap->mCenterPos = Vector3{kReflectionsSphereX, kReflectionsSphereY, kReflectionsSphereZ, 0.0f};
    envMap->mBkColor = RS::colourOf(kReflectionsCubeSky);
    envMap->setUpdateInterval(kReflectionsCubeInterval);
    if (envMap->mpCubeMap == nullptr || envMap->mpCubeMap->getTexture() == nullptr ||
        envMap->mpCubeMapSource[0] == nullptr || envMap->mpCubeMapFace == nullptr) {
        std::fprintf(stderr, "apprun: reflections: the cube map's targets could not be made\n");
        delete envMap;
        return nullptr;
    }

    // The second sphere's map: a cube of its own, filled from the two hemispheres about its centre.
    auto* dpCube = new rRenderTargetTexture();
    dpCube->createTarget(nDraw::Texture::kTypeCube, kReflectionsCubeSize, kReflectionsCubeSize,
                         kReflectionsCubeLevels, 39, false);
    dpCube->setTextureSize(kReflectionsCubeSize, kReflectionsCubeSize, 0);
    auto* dpMap = new uDPEnvMap();
    dpMap->setCubeMap(dpCube);
    cResource::release(dpCube); // the map's reference is the one left
    dpMap->mCenterPos = Vector3{kReflectionsDPSphereX, kReflectionsDPSphereY, kReflectionsDPSphereZ, 0.0f};
    dpMap->setParaboloidMapSize(kReflectionsParaboloidSize);
    if (dpMap->mpCubeMap == nullptr || dpMap->mpCubeMap->getTexture() == nullptr ||
        dpMap->mpParaboloidMap[0] == nullptr || dpMap->mpParaboloidMap[1] == nullptr ||
        dpMap->mpParaboloidDepth == nullptr || dpMap->mpParaboloidTemp == nullptr) {
        std::fprintf(stderr, "apprun: reflections: the paraboloid map's targets could not be made\n");
        delete envMap;
        delete dpMap;
        return nullptr;
    }

    auto* shaft = new uLightShaft();
    shaft->mPosition = Vector3{kReflectionsShaftX, kReflectionsShaftTop, kReflectionsShaftZ, 0.0f};
    shaft->mLookAt = Vector3{kReflectionsShaftX, 0.0f, kReflectionsShaftZ, 0.0f};
    shaft->mLSNear = kReflectionsShaftNear;
    shaft->mLSFar = kReflectionsShaftFar;
    shaft->mLSFov = kReflectionsShaftFov;
    shaft->mDecayStart = kReflectionsShaftDecayStart;
    shaft->mColor = Vector4{1.0f, 0.85f, 0.55f, kReflectionsShaftIntensity};

    rRenderTargetTexture* mirrorTexture =
        RS::makeTarget(kReflectionsMirrorTargetWidth, kReflectionsMirrorTargetHeight);
    rRenderTargetTexture* floorTexture = RS::makeTarget(256, 256);
    if (mirrorTexture == nullptr || floorTexture == nullptr) {
        std::fprintf(stderr, "apprun: reflections: the mirror's or the floor's texture could not be made\n");
        if (mirrorTexture != nullptr)
            cResource::release(mirrorTexture);
        if (floorTexture != nullptr)
            cResource::release(floorTexture);
        delete envMap;
        delete dpMap;
        delete shaft;
        return nullptr;
    }
    auto* mirror = new uMirror();
    mirror->mPos = Vector3{0.0f, kReflectionsMirrorY, 0.0f, 0.0f};
    mirror->mRectSize = Float2{kReflectionsMirrorWidth, kReflectionsMirrorHeight};
    mirror->setFar(2000.0f);
    mirror->mClearColor = RS::colourOf(kReflectionsMirrorClear);
    mirror->setRenderTexture(mirrorTexture);
    cResource::release(mirrorTexture); // the mirror's reference is the one left
    // The floor's reflection, which the scene shows nowhere: the grid is drawn into it as well.
    auto* floor = new uReflectionMap();
    floor->setReflectionMap(floorTexture);
    cResource::release(floorTexture);
    floor->mBlurTap = 3;
    auto* witness = new RS::MirrorWitness();
    witness->mpMirror = mirror;
    auto* sphere = new RS::ShinySphere({kReflectionsSphereX, kReflectionsSphereY, kReflectionsSphereZ});
    sphere->mppCube = &envMap->mpCubeMap;
    auto* dpSphere =
        new RS::ShinySphere({kReflectionsDPSphereX, kReflectionsDPSphereY, kReflectionsDPSphereZ});
    dpSphere->mppCube = &dpMap->mpCubeMap;
    if (const sShader2* shaders = sShader2::spInstance)
        sphere->mTechnique = dpSphere->mTechnique = shaders->findParameterByName(RS::kShinyTechnique);
    if (sphere->mTechnique == 0)
        std::fprintf(stderr, "apprun: reflections: the shader package has no %s; the sphere is not drawn\n",
                     RS::kShinyTechnique);
    parts->mirror = mirror;
    parts->witness = witness;

    auto* snow = new uCameraEffect();
    snow->mRepeatFlag = true;
    auto* grid = new RS::GridLines();
    auto* camera = new uMotionCamera();
    camera->mFov = kReflectionsFov;
    camera->mNearPlane = 1.0f;
    camera->mFarPlane = 20000.0f;
    parts->envMap = envMap;
    parts->dpMap = dpMap;
    parts->snow = snow;
    parts->camera = camera;

    // A unit the manager refused is still ours; those it took it deletes.
    cUnit* made[] = {envMap, dpMap, mirror, floor, shaft, snow, grid, witness, sphere, dpSphere};
    for (size_t i = 0; i < std::size(made); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: reflections: the unit manager took no more units\n");
            for (size_t k = i; k < std::size(made); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: reflections: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    snow->setParticleVolume(2);
    snow->setup(parts->list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    if (!snow->generatorsBuilt() || RS::generatorsOf(*snow).empty()) {
        std::fprintf(stderr, "apprun: reflections: the snow built no generator (flags %08x)\n",
                     snow->mEffectFlags);
        snow->kill();
        return nullptr;
    }
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kReflectionsClearColour;
    RS::placeCamera(*camera, 0, parts->frames);
    parts->cycleCount = envMap->mCycleCount;
    return std::unique_ptr<ReflectionsScene>(new ReflectionsScene(std::move(parts)));
}

void ReflectionsScene::beginFrame(u32 frame) {
    RS::placeCamera(*mParts->camera, frame, mParts->frames);
}

void ReflectionsScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    // The frame's share of the cube's cycle: a cycle that ended cleared the counts.
    const uEnvMap& map = *p.envMap;
    if (map.mCycleCount != p.cycleCount) {
        p.faces += uEnvMap::kFaceCount - p.facesDone;
        p.levels += kReflectionsCubeLevels - 1 - p.levelsDone;
        ++p.cycles;
    } else {
        p.faces += map.mFacesDone - p.facesDone;
        p.levels += map.mMipsDone - p.levelsDone;
    }
    p.facesDone = map.mFacesDone;
    p.levelsDone = map.mMipsDone;
    p.cycleCount = map.mCycleCount;

    // A flake that moved more than half the box since the last frame came back in at the far face.
    std::map<const ParticleRecord*, Vector4> now;
    u32 live = 0;
    for (cParticleGenerator* generator : RS::generatorsOf(*p.snow))
        for (const ParticleRecord* r = generator->mpActiveHead; r != nullptr; r = r->mpNext) {
            ++live;
            const Vector4& at = r->mPos[r->currentHalf()];
            const auto before = p.flakes.find(r);
            if (before != p.flakes.end()) {
                const f32 dx = at.x - before->second.x, dy = at.y - before->second.y,
                          dz = at.z - before->second.z;
                if (std::sqrt(dx * dx + dy * dy + dz * dz) > kReflectionsSnowHalf)
                    ++p.wrapped;
            }
            now[r] = at;
        }
    p.flakes = std::move(now);

    const bool mirrored = p.witness->mDrawn;
    p.witness->mDrawn = false;
    if (frame % kReflectionsCubeInterval != 0)
        return;
    std::printf("reflections frame %u: cube cycles %u faces %u levels %u mirror %s particles %u wrapped %u\n",
                frame + 1, p.cycles, p.faces, p.levels, mirrored ? "drawn" : "skipped", live, p.wrapped);
    // The eye the frame was drawn from, through the mirror's reflection matrix.
    const Vector3& eye = p.camera->mCameraPos;
    const Matrix44& r = p.mirror->mReflection;
    f32 mirroredEye[3];
    for (u32 k = 0; k < 3; ++k)
        mirroredEye[k] = eye.x * r.m[0][k] + eye.y * r.m[1][k] + eye.z * r.m[2][k] + r.m[3][k];
    const Vector4& plane = p.mirror->mPlane;
    const Vector3& centre = map.mWorldCenter;
    std::printf(
        "reflections frame %u: mirror plane (%.3f, %.3f, %.3f, %.3f) eye mirrored (%.1f, %.1f, %.1f); "
        "cube centre (%.1f, %.1f, %.1f)\n",
        frame + 1, plane.x, plane.y, plane.z, plane.w, mirroredEye[0], mirroredEye[1], mirroredEye[2],
        centre.x, centre.y, centre.z);
    // The grid's top-left corner in the upper map, its bottom-left one in the lower.
    const f64 top[3] = {kReflectionsGridLeft, kReflectionsGridTop, kReflectionsGridZ};
    const f64 bottom[3] = {kReflectionsGridLeft, kReflectionsGridBottom, kReflectionsGridZ};
    const RS::MapFigures upper = RS::mapFigures(*p.dpMap, true, top);
    const RS::MapFigures lower = RS::mapFigures(*p.dpMap, false, bottom);
    std::printf(
        "reflections frame %u: paraboloid upper lit %u at (%u, %u) %06X lower lit %u at (%u, %u) %06X\n",
        frame + 1, upper.lit, upper.x, upper.y, upper.brightest, lower.lit, lower.x, lower.y,
        lower.brightest);
    p.faces = p.levels = p.wrapped = 0;
}
