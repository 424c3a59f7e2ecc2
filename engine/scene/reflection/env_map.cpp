// The environment cube map's life: its targets made from the cube texture it fills, the schedule
// of its update cycles and the per-frame draw that runs them.

#include "engine/scene/reflection/env_map.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/scene/reflection/env_map_local.h"
#include "engine/scene/reflection/reflection_local.h"

#include <algorithm>
#include <cmath>

// Runs the update cycle of a cube map: a cycle renders six faces, then derives the blurred levels
// from them, and the work may be spread over several draws. Setting a cube builds the intermediate
// targets and the scene from its size and level count, and restarts the schedule that draw
// advances. With an effective interval of 1 a cycle writes straight into the output texture; above
// 1 it fills one of three source cubes and each draw blends them into the output. The centre is
// picked before the first face and again only when a cycle ends, so all faces of one cube share a
// viewpoint.
DV_DEFINE_CLASS(uEnvMap)

namespace env_map_unit {

using env_map_faces::releaseObject;

// The render system's flag that renders environment views through a scene configuration.
constexpr u32 kSceneModeFlag = 0x4000;
constexpr u32 kSourceFlags = 0x408008; // cube, decode mode 8, encode mode 4
constexpr u32 kFaceFormat = 2;         // four 16-bit floats
constexpr u32 kDepthFormat = 15;       // D24S8
constexpr u32 kSourceFormat = 39;      // 8-bit RGBA
constexpr u32 kTargetUsage = 2;
constexpr u32 kDepthUsage = 5;
constexpr u32 kCycleCountWrap = 6;
// Restarting at 3 rather than 0 keeps the remainder by three in step: 3, 4, 5, 3 give sources 0,
// 1, 2, 0. Counts below 3 occur only in the first three cycles after a schedule reset.
constexpr u32 kCycleCountRestart = 3;

bool sceneModeFlag() {
    const sRender* render = sRender::spInstance;
    return render != nullptr && (render->getSceneAttribute() & kSceneModeFlag) != 0;
}

// A scene of `size` a side for the environment views (the class allocator aligns it); null when
// it cannot be had.
nDraw::Scene* makeScene(u32 size) {
    return new nDraw::Scene(size, size, 2, 0, 0x4010, 0.0f, 0, 1, 1, 0);
}

nDraw::Texture* makePlain(u32 size, u32 levels, u32 arrays, u32 format, u32 usage, u32 flags) {
    return new (size_t{16})
        nDraw::Texture(size, size, levels, arrays, format, usage, flags, nullptr, nullptr);
}

// The property needs the address of a cResource pointer, while the getter returns a derived
// pointer by value, so the converted pointer is parked in the caller's scratch slot. No reference
// is added.
cResource** readCube(uEnvMap* unit, cResource** scratch) {
    *scratch = unit->getCubeMap();
    return scratch;
}
// A resource of another type casts to null and therefore clears the cube.
void writeCube(uEnvMap* unit, cResource* const& resource) {
    unit->setCubeMap(dynamic_cast<rRenderTargetTexture*>(resource));
}

} // namespace env_map_unit

namespace EMU = env_map_unit;

uEnvMap::uEnvMap() : mSLIMode(multiAdapter()), mSceneEnable(EMU::sceneModeFlag()) {
    setDrawMode(1);
}

uEnvMap::~uEnvMap() {
    EMU::releaseObject(mpScene);
    if (mpCubeMap != nullptr)
        cResource::release(mpCubeMap);
    mpCubeMap = nullptr;
    releaseTargets();
}

bool uEnvMap::multiAdapter() {
    const sRender* render = sRender::spInstance;
    return render != nullptr && render->getSLI();
}

void uEnvMap::releaseTargets() {
    EMU::releaseObject(mpCubeMapFace);
    EMU::releaseObject(mpCubeMapDepth);
    for (nDraw::Texture*& source : mpCubeMapSource)
        EMU::releaseObject(source);
}

void uEnvMap::registerProperties(DvPropertyList* list) {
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
    list->append(DvProperty(this, "mCameraTarget", PT::Bool, 0, &mCameraTarget));
    list->append(DvProperty(this, "mNear", PT::F32, 0, &mNear));
    list->append(DvProperty(this, "mFar", PT::F32, 0, &mFar));
    list->append(DvProperty(this, "mBkColor", PT::Color, 0, &mBkColor));
    list->append(DvProperty(this, "mFogEnable", PT::Bool, 0, &mFogEnable));
    list->append(DvProperty(this, PT::Bool, "mTimeSharedRendering",
                            propertyGetter<PT::Bool, &uEnvMap::getTimeSharedRendering>(),
                            propertySetter<PT::Bool, &uEnvMap::setTimeSharedRendering>(), 0));
    list->append(DvProperty(this, "mMSAA", PT::U32, 0, &mMSAA));
    // Goes through the accessors so that an edited or loaded interval is clamped and restarts the
    // schedule; a direct write to the field would leave the effective interval and phase stale.
    list->append(DvProperty(this, PT::U32, "mUpdateInterval",
                            propertyGetter<PT::U32, &uEnvMap::getUpdateInterval>(),
                            propertySetter<PT::U32, &uEnvMap::setUpdateInterval>(), 0));
    // The parent is a unit of the running scene: saved as a reference only.
    list->append(DvProperty(this, PT::ClassRef, "mpParent",
                            propertyGetter<PT::ClassRef, &reflection_gpu::readParentOf<uEnvMap>>(),
                            propertySetter<PT::ClassRef, &reflection_gpu::writeParentOf<uEnvMap>>(),
                            attributesOf(0x100000)));
    list->append(DvProperty(this, "mParentNo", PT::U32, 0, &mParentNo));
    groupEnd();
    group("Filter");
    list->append(DvProperty(this, "mCubicBlurPow", PT::F32, 0, &mCubicBlurPow));
    groupEnd();
    list->append(DvProperty(this, "mpCubeMap", "resource", propertyGetter<PT::Custom, &EMU::readCube>(),
                            propertySetter<PT::Custom, &EMU::writeCube>()));
    list->append(DvProperty(this, "mpCubeMapFace", PT::ClassRef, attributesOf(0x20000), &mpCubeMapFace));
    list->append(DvProperty(this, "mpCubeMapSource", PT::ClassRef, attributesOf(0x220000), mpCubeMapSource,
                            kSourceCount));
    list->append(DvProperty(this, PT::Bool, "mSceneEnable",
                            propertyGetter<PT::Bool, &uEnvMap::getSceneEnable>(),
                            propertySetter<PT::Bool, &uEnvMap::setSceneEnable>(), attributesOf(0x30000)));
    list->append(DvProperty(this, "mpScene", PT::ClassRef, attributesOf(0x20000), &mpScene));
}

void uEnvMap::setParent(cUnit* parent) {
    // The cast also yields null for a null parent, so passing null detaches the unit.
    if (dynamic_cast<uCoord*>(parent) != nullptr)
        mpParent.set(parent);
    else
        mpParent.reset();
}

uCoord* uEnvMap::getParent() const {
    return mpParent.as<uCoord>();
}

void uEnvMap::setUpdateInterval(u32 interval) {
    if (interval == mUpdateInterval)
        return;
    // At least 1, because the interval minus one seeds the counters and draw takes a remainder by
    // the effective interval, which must not be zero.
    mUpdateInterval = std::max(interval, 1u);
    resetSchedule();
}

void uEnvMap::resetSchedule() {
    // Halved and rounded up with multiple adapters: 4 gives 2, 5 gives 3, 1 stays 1.
    mEffectiveInterval = multiAdapter() ? (mUpdateInterval + 1) / 2 : mUpdateInterval;
    // Starts on the last phase, so on a single adapter the first draw has one frame left, does the
    // whole cube at once and ends the cycle. The output is then filled without waiting a full
    // interval.
    mPhase = mUpdateInterval - 1;
    mSLICounter = mUpdateInterval - 1;
    mCycleCount = 0;
    mFacesDone = 0;
    mMipsDone = 0;
}

void uEnvMap::setTimeSharedRendering(bool on) {
    if (on == mTimeSharedRendering)
        return;
    // The phase is kept; only the current cycle's progress is dropped, so its cube is rendered
    // again from face 0 under the new mode.
    mTimeSharedRendering = on;
    mFacesDone = 0;
    mMipsDone = 0;
}

void uEnvMap::setSceneEnable(bool on) {
    if (on == mSceneEnable)
        return;
    mSceneEnable = on;
    rebuildScene();
}

void uEnvMap::setCubeMap(rRenderTargetTexture* cube) {
    if (cube == mpCubeMap)
        return;
    // The new reference before the old one goes: the two may share their last holder.
    if (cube != nullptr)
        cResource::addRef(cube);
    if (mpCubeMap != nullptr)
        cResource::release(mpCubeMap);
    mpCubeMap = cube;
    if (cube == nullptr)
        return;
    const u32 size = cube->mTextureWidth;
    const nDraw::Texture* texture = cube->getTexture();
    const u32 levels = texture != nullptr ? texture->getLevelCount() : 1;
    releaseTargets();
    mpCubeMapFace = new (size_t{16}) nDraw::Texture(getDTI()->name(), "CubeMapFace", size, size, levels, 1,
                                                    EMU::kFaceFormat, EMU::kTargetUsage, 0);
    mpCubeMapDepth = EMU::makePlain(size, levels, 1, EMU::kDepthFormat, EMU::kDepthUsage, 0);
    for (nDraw::Texture*& source : mpCubeMapSource)
        source = EMU::makePlain(size, levels, kFaceCount, EMU::kSourceFormat, EMU::kTargetUsage,
                                EMU::kSourceFlags);
    resetSchedule();
    rebuildScene();
}

void uEnvMap::rebuildScene() {
    // Without a cube there is no size to build from. The mode stays stored in mSceneEnable, and
    // setCubeMap calls here again once a cube arrives.
    if (mpCubeMap == nullptr)
        return;
    EMU::releaseObject(mpScene);
    if (mSceneEnable)
        mpScene = EMU::makeScene(mpCubeMap->mTextureWidth);
}

void uEnvMap::init() {
    if (mpCubeMap != nullptr || sResource::mpInstance == nullptr)
        return;
    cResource* created = sResource::mpInstance->create(&rRenderTargetTexture::sDTI, kDefaultCubePath,
                                                       ResourceLoadFlag::LoadNow);
    setCubeMap(dynamic_cast<rRenderTargetTexture*>(created));
    // setCubeMap took its own reference.
    if (created != nullptr)
        cResource::release(created);
}

void uEnvMap::move() {
    if (!mpParent.empty() && mpParent.alive() == nullptr)
        mpParent.reset();
    const bool sli = multiAdapter();
    // The effective interval depends on this option, so counters computed under the old setting no
    // longer fit.
    if (sli != mSLIMode) {
        mSLIMode = sli;
        resetSchedule();
    }
}

void uEnvMap::prepareDraw() {
    setSceneEnable(EMU::sceneModeFlag());
}

void uEnvMap::shiftOrigin(Vector3& offset, Vector3&) {
    // Shifted even with a parent, since a cycle in progress still renders its remaining faces from
    // this point.
    mWorldCenter.x += offset.x;
    mWorldCenter.y += offset.y;
    mWorldCenter.z += offset.z;
    // With a parent set, mCenterPos is left as it is; it moves with the origin only when it stands
    // as a world position of its own.
    if (mpParent.empty()) {
        mCenterPos.x += offset.x;
        mCenterPos.y += offset.y;
        mCenterPos.z += offset.z;
    }
}

nDraw::Texture* uEnvMap::cycleTarget() const {
    if (mEffectiveInterval > 1)
        return mpCubeMapSource[mCycleCount % kSourceCount];
    return mpCubeMap != nullptr ? mpCubeMap->getTexture() : nullptr;
}

void uEnvMap::draw(cDraw* context) {
    if (mpCubeMap == nullptr)
        return;
    if (mRecenterPending) {
        recenter(context);
        mRecenterPending = false;
    }

    // This frame's share of the cycle's work: faces first, then the levels above 0.
    const nDraw::Texture* output = mpCubeMap->getTexture();
    const u32 levels = output != nullptr ? output->getLevelCount() : 0;
    const u32 facesLeft = kFaceCount - mFacesDone;
    // The inner minimum keeps the unsigned subtraction from wrapping if more levels are counted
    // done than the texture has.
    const u32 mipsLeft = levels > 0 ? (levels - 1) - std::min(mMipsDone, levels - 1) : 0;
    u32 faces = 0;
    u32 mips = 0;
    if (mTimeSharedRendering) {
        // Example with multiple adapters and interval 4: the effective interval is 2 and the first
        // phase is 3, so the result is huge, the division gives 0 and the share falls back to one
        // face.
        u32 framesLeft = mEffectiveInterval - mPhase; // wraps when the phase is past the interval
        // Interval 3 with multiple adapters starts at phase 2 of 2; this avoids dividing by zero
        // and finishes all remaining work in that draw.
        if (framesLeft == 0)
            framesLeft = 1;
        if (facesLeft + mipsLeft != 0) {
            // Dividing what is left by the frames left lets later draws absorb the rounding. With
            // 6 faces, 8 blurred levels and 4 frames the shares are 3, 3, 4 and 4.
            const u32 share = std::max((facesLeft + mipsLeft) / framesLeft, 1u);
            faces = std::min(share, facesLeft);
            // Levels get only what the faces leave over, because blurring needs all six faces
            // finished.
            mips = std::min(share - faces, mipsLeft);
        }
    } else if (mFacesDone < kFaceCount) {
        faces = facesLeft;
        mips = mipsLeft;
    }

    context->setPass(0, false);
    context->setSortPriority(1);
    context->pushTag(kEnvironmentMode, "EnvCube");
    if (sScene* scene = sScene::instance())
        scene->applyToneMap(context);
    for (u32 f = mFacesDone; f < mFacesDone + faces; ++f)
        renderFace(context, f);
    mFacesDone += faces;
    for (u32 m = mMipsDone + 1; m <= mMipsDone + mips; ++m) {
        // From the default 4096, level 1 gets 4096, level 2 gets 2048 and level 3 gets 1024.
        const f32 power = mCubicBlurPow * static_cast<f32>(std::pow(2.0, 1.0 - static_cast<f64>(m)));
        blurMip(context, m, power);
    }
    mMipsDone += mips;
    // Runs on draws that rendered nothing too, so the output keeps moving between the complete
    // cubes throughout the interval.
    if (mEffectiveInterval > 1)
        blendSources(context);
    context->popTag();

    mPhase = (mPhase + 1) % mEffectiveInterval;
    // Every draw is a step toward the multi-adapter gate, so that a cycle can end under it.
    if (mSLICounter != 0)
        --mSLICounter;
    if (mPhase != 0)
        return;
    // The counter is refilled only by resetSchedule, so this gate delays just the first cycle
    // after a reset. With interval 4 that cycle ends on the third draw.
    if (multiAdapter() && mSLICounter != 0)
        return;
    mCycleCount = mCycleCount + 1 == EMU::kCycleCountWrap ? EMU::kCycleCountRestart : mCycleCount + 1;
    mFacesDone = 0;
    mMipsDone = 0;
    recenter(context);
}
