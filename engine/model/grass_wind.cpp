#include "engine/model/grass_wind.h"

DV_DEFINE_ABSTRACT_CLASS(uGrassWind)
DV_DEFINE_CLASS(uGrassWindDirection)
DV_DEFINE_CLASS(uGrassWindPoint)
DV_DEFINE_CLASS(uGrassWindLine)
DV_DEFINE_CLASS(uGrassWindGlobal)

namespace {

// What the scene system's wind tree reads of a wind. Only winds report category 7, so every object
// these are called for is a uGrassWind.
void windBoundsOf(cUnit* wind, Vector3Pair* box) {
    static_cast<uGrassWind*>(wind)->getBounds(box);
}
SceneCullHandle* windTrailerOf(cUnit* wind) {
    return static_cast<uGrassWind*>(wind)->getTrailer();
}

constexpr f32 kEverywhere = 10000.0f;

} // namespace

const SceneWindHooks uGrassWind::kSceneHooks{windBoundsOf, windTrailerOf};

uGrassWind::uGrassWind() : uGrassEffect(127) {
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uGrassWind::~uGrassWind() {
    if (sScene* scene = sScene::instance()) {
        scene->unregisterObject(this);
        // The kinds' getTrailer is gone by now; the handle is the base's own field.
        scene->removeCullObject(&mCullHandle);
    }
}

void uGrassWind::getSortKey(s32* category, s32* priority) {
    *category = kSceneWind;
    *priority = static_cast<s32>(255u - priorityByte());
}

Vector3Pair* uGrassWind::getBounds(Vector3Pair* out) {
    return out;
}

Vector4* uGrassWind::getCenter(Vector4* out) {
    *out = Vector4{};
    return out;
}

Vector4* uGrassWind::getAxis(Vector4* out) {
    *out = Vector4{};
    return out;
}

SceneCullHandle* uGrassWind::getTrailer() {
    return nullptr;
}

uGrassWindDirection::uGrassWindDirection() {
    mEffectType = kDirectional;
}

void uGrassWindDirection::getSortKey(s32* category, s32* priority) {
    *category = kSceneDirectionalWind;
    *priority = static_cast<s32>(255u - priorityByte());
}

Vector3Pair* uGrassWindDirection::getBounds(Vector3Pair* out) {
    out->first = Vector3{-kEverywhere, -kEverywhere, -kEverywhere, 0.0f};
    out->second = Vector3{kEverywhere, kEverywhere, kEverywhere, 0.0f};
    return out;
}

uGrassWindPoint::uGrassWindPoint() {
    mEffectType = kPoint;
}

Vector3Pair* uGrassWindPoint::getBounds(Vector3Pair* out) {
    *out = mBounds;
    return out;
}

uGrassWindLine::uGrassWindLine() {
    mEffectType = kLine;
}

Vector3Pair* uGrassWindLine::getBounds(Vector3Pair* out) {
    *out = mBounds;
    return out;
}

uGrassWindGlobal::uGrassWindGlobal() {
    mEffectType = kGlobal;
}
