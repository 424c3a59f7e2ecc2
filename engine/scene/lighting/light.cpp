#include "engine/scene/lighting/light.h"

#include "engine/app/resource/resource.h"
#include "engine/render/device/texture_resource.h"

#include <cstring>

DV_DEFINE_ABSTRACT_CLASS(uLight)
DV_DEFINE_CLASS(uAmbientLight)

namespace {

// What the scene system's light tree reads of a light. Only lights report category 0, so every
// object these are called for is a uLight.
u32 lightWordOf(cUnit* light) {
    return static_cast<uLight*>(light)->mFlags;
}
void lightBoxOf(cUnit* light, Vector3Pair* box) {
    *box = static_cast<uLight*>(light)->mBoundingBox;
}
SceneCullHandle* lightHandleOf(cUnit* light) {
    return &static_cast<uLight*>(light)->mCullHandle;
}

} // namespace

const SceneLightHooks uLight::kSceneHooks{lightWordOf, lightBoxOf, lightHandleOf};

uLight::uLight() {
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uLight::~uLight() {
    if (sScene* scene = sScene::instance()) {
        scene->unregisterObject(this);
        scene->removeCullObject(&mCullHandle);
    }
}

void uLight::getSortKey(s32* category, s32* priority) {
    *category = isBounded() ? kSceneLocalLight : kSceneGlobalLight;
    *priority = static_cast<s32>(255u - priorityByte());
}

bool uLight::projectToSH(cDraw*, const f32*, ShLighting*) {
    return false;
}

void uLight::applyParameters(cDraw*, u32, bool) {}

uAmbientLight::uAmbientLight() {
    setKind(kKind);
    mColor = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
}

uAmbientLight::~uAmbientLight() {
    if (mpEnvCubeTexture != nullptr) {
        cResource::release(mpEnvCubeTexture);
        mpEnvCubeTexture = nullptr;
    }
}

void uAmbientLight::getSortKey(s32* category, s32* priority) {
    *category = kSceneAmbientLight;
    *priority = static_cast<s32>(255u - priorityByte());
}

bool uAmbientLight::projectToSH(cDraw*, const f32*, ShLighting* out) {
    *out = ShLighting{};
    return true;
}
