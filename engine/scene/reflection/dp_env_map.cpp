// The dual-paraboloid environment map: its targets, its centre and its draw (two hemisphere
// renders with their mip chains, then the conversion into the cube).

#include "engine/scene/reflection/dp_env_map.h"
#include "engine/scene/filter/filter.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/reflection/env_map_local.h"
#include "engine/scene/reflection/reflection_local.h"

#include <cstring>

// Captures the surroundings of one world point into a cube map: the units are drawn twice, looking
// along +Y and then -Y, and the two square maps are resampled onto the six faces. init makes the
// targets, move settles the centre, prepareDraw matches the off-screen scene to the renderer's
// mode, and draw uses all three. Both hemispheres share one depth target and one mip scratch
// target, so they are rendered strictly one after the other. The unit holds a counted reference on
// the cube and releases the targets and the scene itself.
DV_DEFINE_CLASS(uDPEnvMap)

namespace dp_env_map {

namespace EP = EnvMapParam;
namespace EF = env_map_faces;

constexpr u32 kSceneModeFlag = 0x4000;
constexpr u32 kColourFormat = 39; // 8-bit RGBA
constexpr u32 kDepthFormat = 15;  // D24S8
constexpr u32 kTargetUsage = 2;
constexpr u32 kDepthUsage = 5;
constexpr u32 kClearAll = 0x3F;
constexpr f32 kViewDistance = 100.0f;
constexpr u32 kCopyPass = 23;
constexpr u32 kMipMask = 0x00FFFFFF;
constexpr u32 kViewColumns = 7; // float4 7-10 of the view block: the view matrix's columns
const Vector3 kUpperDirection{0.0f, 1.0f, 0.0f, 0.0f};
const Vector3 kLowerDirection{0.0f, -1.0f, 0.0f, 0.0f};
// The two directions run along Y, so a Y up vector would be parallel to the view and the look-at
// matrix would have no defined side axis.
const Vector3 kViewUp{0.0f, 0.0f, 1.0f, 0.0f};

// Without a renderer the mode counts as off.
bool sceneModeFlag() {
    const sRender* render = sRender::spInstance;
    return render != nullptr && (render->getSceneAttribute() & kSceneModeFlag) != 0;
}

nDraw::Texture* makeShared(const char* owner, const char* name, u32 size, u32 format, u32 usage) {
    return new (size_t{16}) nDraw::Texture(owner, name, size, size, 0, 1, format, usage, 0);
}

// Both hemisphere directions have unit length, so t is a distance in world units.
Vector3 along(const Vector3& c, const Vector3& d, f32 t) {
    return Vector3{c.x + d.x * t, c.y + d.y * t, c.z + d.z * t, 0.0f};
}

f32 dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The property wants the address of a cResource pointer, so the converted pointer is parked in the
// caller's scratch and must be read while that lives.
cResource** readCube(uDPEnvMap* unit, cResource** scratch) {
    *scratch = unit->getCubeMap();
    return scratch;
}
// A resource of another type casts to null, and the write then clears the cube instead of keeping
// the old one.
void writeCube(uDPEnvMap* unit, cResource* const& resource) {
    unit->setCubeMap(dynamic_cast<rRenderTargetTexture*>(resource));
}

} // namespace dp_env_map

namespace DPE = dp_env_map;

uDPEnvMap::uDPEnvMap() {
    setDrawMode(1);
}

uDPEnvMap::~uDPEnvMap() {
    DPE::EF::releaseObject(mpScene);
    if (mpCubeMap != nullptr)
        cResource::release(mpCubeMap);
    mpCubeMap = nullptr;
    releaseTargets();
}

void uDPEnvMap::releaseTargets() {
    for (nDraw::Texture*& map : mpParaboloidMap)
        DPE::EF::releaseObject(map);
    DPE::EF::releaseObject(mpParaboloidDepth);
    DPE::EF::releaseObject(mpParaboloidTemp);
}

// Plain fields are registered by address and written directly. Values that other objects depend on
// go through accessors, so that a write also runs their checks or rebuilds.
void uDPEnvMap::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    const auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributesOf(0x60000)));
    };
    const auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", attributesOf(0x20000)));
    };
    cUnit::registerProperties(list);
    group("Render");
    list->append(DvProperty(this, "mCenterPos", PT::Vector3, 0, &mCenterPos));
    list->append(DvProperty(this, PT::ClassRef, "mpCamera",
                            propertyGetter<PT::ClassRef, &reflection_gpu::readCameraOf<uDPEnvMap>>(),
                            propertySetter<PT::ClassRef, &reflection_gpu::writeCameraOf<uDPEnvMap>>(),
                            attributesOf(0x100000)));
    list->append(DvProperty(this, "mNear", PT::F32, 0, &mNear));
    list->append(DvProperty(this, "mFar", PT::F32, 0, &mFar));
    list->append(DvProperty(this, "mFogEnable", PT::Bool, 0, &mFogEnable));
    list->append(DvProperty(this, "mMSAA", PT::U32, 0, &mMSAA));
    list->append(DvProperty(this, PT::ClassRef, "mpParent",
                            propertyGetter<PT::ClassRef, &reflection_gpu::readParentOf<uDPEnvMap>>(),
                            propertySetter<PT::ClassRef, &reflection_gpu::writeParentOf<uDPEnvMap>>(),
                            attributesOf(0x100000)));
    list->append(DvProperty(this, "mParentNo", PT::U32, 0, &mParentNo));
    groupEnd();
    list->append(DvProperty(this, "mpCubeMap", "resource", propertyGetter<PT::Custom, &DPE::readCube>(),
                            propertySetter<PT::Custom, &DPE::writeCube>()));
    group("ParaboloidMap");
    list->append(
        DvProperty(this, "mpParaboloidMap", PT::ClassRef, attributesOf(0x230000), mpParaboloidMap, 2));
    // Registered through the setter, because a bare write to the field would leave the targets and
    // the scene at the old size.
    list->append(DvProperty(this, PT::U32, "mParaboloidMapSize",
                            propertyGetter<PT::U32, &uDPEnvMap::getParaboloidMapSize>(),
                            propertySetter<PT::U32, &uDPEnvMap::setParaboloidMapSize>(), 0));
    groupEnd();
    list->append(DvProperty(this, PT::Bool, "mSceneEnable",
                            propertyGetter<PT::Bool, &uDPEnvMap::getSceneEnable>(),
                            propertySetter<PT::Bool, &uDPEnvMap::setSceneEnable>(), attributesOf(0x30000)));
    list->append(DvProperty(this, "mpScene", PT::ClassRef, attributesOf(0x20000), &mpScene));
}

// Takes a reference of its own, so a caller that owns one still has to release it. Null is allowed
// and drops the cube, after which draw does nothing.
void uDPEnvMap::setCubeMap(rRenderTargetTexture* cube) {
    if (cube == mpCubeMap)
        return;
    // The new reference before the old one goes: the two may share their last holder.
    if (cube != nullptr)
        cResource::addRef(cube);
    if (mpCubeMap != nullptr)
        cResource::release(mpCubeMap);
    mpCubeMap = cube;
}

void uDPEnvMap::setParaboloidMapSize(u32 size) {
    if (size == mParaboloidMapSize)
        return;
    // The size is stored first, since createTargets and rebuildScene both read it from the field.
    mParaboloidMapSize = size;
    createTargets();
    rebuildScene();
}

// prepareDraw calls this with the current mode each time; the early return keeps the scene from
// being rebuilt while the mode stays the same.
void uDPEnvMap::setSceneEnable(bool on) {
    if (on == mSceneEnable)
        return;
    mSceneEnable = on;
    rebuildScene();
}

// Null or a unit that is not a uCoord clears the link. move relies on this when it casts the
// stored unit statically.
void uDPEnvMap::setParent(cUnit* parent) {
    if (dynamic_cast<uCoord*>(parent) != nullptr)
        mpParent.set(parent);
    else
        mpParent.reset();
}

uCoord* uDPEnvMap::getParent() const {
    return mpParent.as<uCoord>();
}

void uDPEnvMap::setCamera(cUnit* camera) {
    if (dynamic_cast<uCamera*>(camera) != nullptr)
        mpCamera.set(camera);
    else
        mpCamera.reset();
}

uCamera* uDPEnvMap::getCamera() const {
    return mpCamera.as<uCamera>();
}

// Can be called again at any time, as the old targets are released first. One depth target serves
// both hemispheres, and the temp map is only scratch space for their mip chains.
void uDPEnvMap::createTargets() {
    releaseTargets();
    const char* owner = getDTI()->name();
    const u32 s = mParaboloidMapSize;
    mpParaboloidMap[0] = DPE::makeShared(owner, "PB0", s, DPE::kColourFormat, DPE::kTargetUsage);
    mpParaboloidMap[1] = DPE::makeShared(owner, "PB1", s, DPE::kColourFormat, DPE::kTargetUsage);
    mpParaboloidDepth = DPE::makeShared(owner, "DepthStencil", s, DPE::kDepthFormat, DPE::kDepthUsage);
    mpParaboloidTemp = DPE::makeShared(owner, "Temp Map", s, DPE::kColourFormat, DPE::kTargetUsage);
}

// The old scene goes in either case; a new one is made only while the scene mode is on, at the
// size of the paraboloid maps.
void uDPEnvMap::rebuildScene() {
    DPE::EF::releaseObject(mpScene);
    if (mSceneEnable) {
        const u32 s = mParaboloidMapSize;
        mpScene = new nDraw::Scene(s, s, 2, 0, 0x4010, 0.0f, 0, 1, 1, 0);
    }
}

void uDPEnvMap::init() {
    createTargets();
    // The targets are needed whichever cube is used, so they are made before this check. A cube
    // that was already set is kept and the default is not loaded.
    if (mpCubeMap != nullptr || sResource::mpInstance == nullptr)
        return;
    cResource* created = sResource::mpInstance->create(&rRenderTargetTexture::sDTI, kDefaultCubePath,
                                                       ResourceLoadFlag::LoadNow);
    setCubeMap(dynamic_cast<rRenderTargetTexture*>(created));
    // Gives back the reference that came with create, since setCubeMap took its own. This also
    // frees a resource that turned out not to be a render target texture.
    if (created != nullptr)
        cResource::release(created);
    rebuildScene();
}

// The centre comes from the parent's joint if there is a parent, otherwise from the camera's
// target, otherwise from mCenterPos as it stands.
void uDPEnvMap::move() {
    mWorldCenter = Vector3{mCenterPos.x, mCenterPos.y, mCenterPos.z, 0.0f};
    if (!mpParent.empty()) {
        auto* parent = static_cast<uCoord*>(mpParent.alive());
        // The parent has died: the link is dropped and mCenterPos serves as the centre for this
        // move. The camera is considered from the next move on.
        if (parent == nullptr) {
            mpParent.reset();
            return;
        }
        if (const Matrix44* m = parent->getJointMatrix(static_cast<s32>(mParentNo))) {
            const Vector3& p = mCenterPos;
            // With a parent, mCenterPos is an offset in the joint's space. Vectors are rows, so
            // the translation sits in row 3: offset (1, 0, 0) under an unrotated joint at (10, 5,
            // 0) gives (11, 5, 0). If there is no joint matrix, the untransformed offset stays.
            mWorldCenter = Vector3{p.x * m->m[0][0] + p.y * m->m[1][0] + p.z * m->m[2][0] + m->m[3][0],
                                   p.x * m->m[0][1] + p.y * m->m[1][1] + p.z * m->m[2][1] + m->m[3][1],
                                   p.x * m->m[0][2] + p.y * m->m[1][2] + p.z * m->m[2][2] + m->m[3][2], 0.0f};
        }
        return;
    }
    // The camera's target replaces mCenterPos; it is not added to it.
    if (const uCamera* camera = getCamera())
        mWorldCenter = Vector3{camera->mTargetPos.x, camera->mTargetPos.y, camera->mTargetPos.z, 0.0f};
}

// Done ahead of draw, so that the scene exists or is gone before the hemispheres choose their
// path.
void uDPEnvMap::prepareDraw() {
    setSceneEnable(DPE::sceneModeFlag());
}

// The world centre is shifted at once, so it is right even before the next move. mCenterPos is
// shifted only without a parent: with one it is relative to the joint, and shifting it would count
// the offset twice.
void uDPEnvMap::shiftOrigin(Vector3& offset, Vector3&) {
    mWorldCenter.x += offset.x;
    mWorldCenter.y += offset.y;
    mWorldCenter.z += offset.z;
    if (mpParent.empty()) {
        mCenterPos.x += offset.x;
        mCenterPos.y += offset.y;
        mCenterPos.z += offset.z;
    }
}

// Both maps must be complete, mip chains included, before the conversion samples them. Without a
// cube there is nothing to convert into, so the hemispheres are skipped too.
void uDPEnvMap::draw(cDraw* context) {
    if (mpCubeMap == nullptr)
        return;
    renderParaboloid(context, mpParaboloidMap[0], DPE::kUpperDirection);
    renderParaboloid(context, mpParaboloidMap[1], DPE::kLowerDirection);
    convertToCube(context);
}

void uDPEnvMap::renderParaboloid(cDraw* context, nDraw::Texture* target, const Vector3& direction) {
    // Decided once for the whole hemisphere, so that beginScene and endScene stay paired.
    const bool sceneMode = mSceneEnable && mpScene != nullptr;
    // Leaves before pushTag, which keeps the tags balanced. The unit's depth target is required
    // only when drawing straight into the map.
    if (target == nullptr || (!sceneMode && DPE::EF::depthView(mpParaboloidDepth) == nullptr))
        return;
    const Vector3& c = mWorldCenter;
    const Vector3& d = direction;
    const f32 n = mNear;
    const f32 f = mFar;

    context->setPass(0, false);
    context->setSortPriority(1);
    context->pushTag(kEnvironmentMode, "ParaboloidMap");
    const s32 rect[4] = {0, 0, static_cast<s32>(target->getWidth()), static_cast<s32>(target->getHeight())};
    const Matrix44 view = makeLookAtLH(c, DPE::along(c, d, 1.0f), DPE::kViewUp);
    // mNear and mFar are not part of this matrix; they reach the draw through the depth block and
    // the frustum planes below.
    const Matrix44 projection = makeOrthoLH(1.0f, 1.0f, 1.0f, 1000.0f);
    context->setViewProjection(&view, &projection, rect, DPE::kViewDistance);
    if (sceneMode) {
        context->setPass(0, false);
        context->setSortPriority(1);
        context->beginScene(mpScene, kEnvironmentMode, "SceneParaboloid");
        context->setParameterEntry(DPE::EP::kSceneSwitch, DPE::EP::kSceneParaboloid);
    } else {
        context->setPass(1, false);
        context->setSortPriority(1);
        context->setRenderTarget(DPE::EF::colourView(target, 0), DPE::EF::depthView(mpParaboloidDepth), 0);
        const f32 black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The depth target still holds the previous hemisphere, so without this clear the second
        // one would be tested against the first.
        context->clear(DPE::kClearAll, black, 1.0f, 0);
    }
    // The units' shaders project the hemisphere paraboloidally with this depth mapping.
    context->setParameterEntry(DPE::EP::kProjectionSwitch, DPE::EP::kParaboloidProjection);
    if (f32* depth = context->allocConstants(DPE::EP::kParaboloidDepthBlock)) {
        // Scale and offset of a perspective depth, to be divided by the distance z. With n = 1 and
        // f = 5 they are 1.25 and -1.25: z = 1 gives 0, and z = 5 gives 5, which is 1 after the
        // division. n and f must differ.
        depth[0] = f / (f - n);
        depth[1] = -(f / (f - n)) * n;
    }
    // Inside is between n and f along the view direction.
    if (f32* planes = context->allocConstants(DrawParam::kFrustumBlock)) {
        // A point is inside a plane when the row's dot product with (p, 1) is not negative. With
        // the centre at the origin, d = +Y, n = 1 and f = 100, a point at y = 5 gives 4 and 95 and
        // is inside, while y = -3 gives -4 and is outside. The other four rows yield 1 for every
        // point, so they reject nothing and the sides stay open.
        const f32 rows[6][4] = {{d.x, d.y, d.z, -DPE::dot(d, DPE::along(c, d, n))},
                                {-d.x, -d.y, -d.z, DPE::dot(d, DPE::along(c, d, f))},
                                {0.0f, 0.0f, 0.0f, 1.0f},
                                {0.0f, 0.0f, 0.0f, 1.0f},
                                {0.0f, 0.0f, 0.0f, 1.0f},
                                {0.0f, 0.0f, 0.0f, 1.0f}};
        std::memcpy(planes, rows, sizeof rows);
    }
    if (sUnit::mpInstance != nullptr)
        sUnit::mpInstance->draw(context);

    context->setPass(DPE::kCopyPass, false);
    context->setSortPriority(1);
    sRender* render = sRender::spInstance;
    // In scene mode the units drew into the scene's own target, so the image is first copied to
    // level 0 of the map, with equal source and destination rectangles. Otherwise it is already
    // there.
    if (sceneMode) {
        context->setRenderTarget(DPE::EF::colourView(target, 0), nullptr, 0);
        context->setViewport(rect);
        context->setTechnique(DrawParam::kUtilityTechnique, 0);
        context->setParameterEntry(RenderDrawParam::kCopyOutput, RenderDrawParam::kCopyOutput);
        context->setTexture(RenderDrawParam::kSourceTexture, mpScene->mpRTMainTarget);
        if (render != nullptr) {
            const s32 size[2] = {rect[2], rect[3]};
            render->drawScreenQuad(context, rect, rect, size, 0, false);
        }
    }
    // Comes after the copy, because the smaller levels are derived from level 0.
    if (render != nullptr)
        render->buildMipChain(context, target, mpParaboloidTemp, EnvMapParam::kCopyMipOutput, false,
                              DPE::kMipMask);
    if (sceneMode)
        context->endScene();
    context->popTag();
}

void uDPEnvMap::convertToCube(cDraw* context) {
    nDraw::Texture* cube = mpCubeMap->getTexture();
    if (cube == nullptr)
        return;
    const Vector3& c = mWorldCenter;
    context->setPass(0, false);
    context->setSortPriority(1);
    context->pushTag(kEnvironmentMode, "ParaboloidMap to CubeMap");
    context->setPass(1, false);
    context->setSortPriority(1);
    context->setTexture(DPE::EP::kUpperMapTexture, mpParaboloidMap[0]);
    context->setTexture(DPE::EP::kLowerMapTexture, mpParaboloidMap[1]);
    context->setTechnique(DPE::EP::kParaboloidTechnique, 0);
    context->setLayout(0, DPE::EP::kParaboloidFaceLayout);
    // The upper hemisphere's view serves the lookup in both maps.
    const Matrix44 view = makeLookAtLH(c, DPE::along(c, DPE::kUpperDirection, 1.0f), DPE::kViewUp);
    setFilterAlphaTestOff(context);

    // The view block as the context holds it, with the view's columns for the maps' lookup.
    const f32* current = context->block(DrawParam::kViewBlock);
    const u32 words =
        context->mpParamDescs != nullptr ? context->mpParamDescs[DrawParam::kViewBlock].words : 0;
    if (f32* block = context->allocConstants(DrawParam::kViewBlock)) {
        if (current != nullptr)
            std::memcpy(block, current, sizeof(f32) * words);
        // Four columns from float4 7 on fill words 28 to 43, so the block needs at least 44 words;
        // a shorter or undescribed block is left without them. The indices are swapped because the
        // matrix is stored by rows.
        if (words >= (DPE::kViewColumns + 4) * 4)
            for (u32 column = 0; column < 4; ++column)
                for (u32 row = 0; row < 4; ++row)
                    block[(DPE::kViewColumns + column) * 4 + row] = view.m[row][column];
    }

    const u32 levels = cube->getLevelCount();
    for (u32 level = 0; level < levels; ++level) {
        // Each level halves the edge: a cube 128 wide gives 128, 64, 32 and so on.
        const s32 size = static_cast<s32>(mpCubeMap->mTextureWidth >> level);
        context->setViewport(0, 0, size, size);
        if (f32* mip = context->allocConstants(RenderDrawParam::kMipLevelBlock))
            mip[0] = static_cast<f32>(level);
        for (u32 face = 0; face < 6; ++face) {
            // Views are numbered with all levels of one face together: with 8 levels, face 2 at
            // level 3 is view 2 * 8 + 3 = 19.
            context->setRenderTarget(DPE::EF::colourView(cube, face * levels + level), nullptr, 0);
            DPE::EF::drawFaceQuad(context, face);
        }
    }
    context->popTag();
}
