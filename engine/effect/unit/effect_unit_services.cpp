// What the particle managers ask of their owner effect: the hooks a derived unit may replace, the
// scene collision casts, the external force, the element sounds and the per-view work area.

#include "engine/collision/collision_param.h"
#include "engine/collision/hit_records.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/unit/effect_scene_services.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/sound/tables/sound_request.h"

#include <algorithm>

namespace {

constexpr u8 kForceChannelOffset = 1;

// Every query works on its own copy of the effect system's parameter set; the defaults without a
// system.
sCollision::Param queryParam() {
    const sEffect* effect = sEffect::spInstance;
    return effect != nullptr ? sCollision::Param(effect->mCollision) : sCollision::Param();
}

Vector3 point(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// The element's sound request; null without one, or when what the list bound is of another class.
rSoundRequest* soundRequestOf(const cParticleManager& manager) {
    cResource* resource = manager.getSoundResource();
    return resource != nullptr && resource->isKindOf(&rSoundRequest::sDTI)
               ? static_cast<rSoundRequest*>(resource)
               : nullptr;
}

} // namespace

void uEffect::particleHook(cParticleManager*, u32*, u32, void*) {}

f32 uEffect::modifyParticleScalar(cParticleManager*, const Vector4*, f32 value) {
    return value;
}

Vector4& uEffect::modifyParticleVector4(Vector4& out, cParticleManager*, const Vector4*, const Vector4& in) {
    out = in;
    return out;
}

Vector3& uEffect::modifyParticlePosition(Vector3& out, cParticleManager*, const Vector4*, const Vector3& in) {
    out = {in.x, in.y, in.z, 0.0f};
    return out;
}

u32 uEffect::getFilterViewMask() {
    return getDrawView();
}

u32 uEffect::getLightViewMask() {
    return getDrawView();
}

u32 uEffect::getCustomParticleSize(const EffectDataView&) {
    return 0;
}

u32 uEffect::getCustomWorkSize(const EffectDataView&) {
    return 0;
}

void uEffect::initCustomParticle(cParticleManager*, void*, f32) {}

bool uEffect::updateCustomParticle(cParticleManager*, void*) {
    return false;
}

void uEffect::initCustomMotion(cParticleManager*, void*) {}

void uEffect::updateCustomMotion(cParticleManager*, void*) {}

void uEffect::onParticleSpawn(cParticleManager*, void*, void*, const void*, f32) {}

bool uEffect::checkParticle(cParticleManager*, void*, void*, bool) {
    return true;
}

void uEffect::drawCustom(cParticleManager*) {}

void uEffect::queryCustom(cParticleManager*, cDraw*, u32, void*) {}

void uEffect::onGeneratorBeginFrame(cParticleManager*) {}

void uEffect::onNodeBeginFrame(cParticleManager*) {}

void uEffect::onGeneratorTransform(cParticleManager*) {}

void uEffect::onNodeTransform(cParticleManager*) {}

u32 uEffect::applyExternalForce(u8 channel, f32 strength, const Vector3& offset, Vector3& position) {
    if (channel == kForceChannelOffset)
        position = {position.x + offset.x * strength, position.y + offset.y * strength,
                    position.z + offset.z * strength, 0.0f};
    return 0;
}

u32 uEffect::collideSegment(sCollision::TriangleInfo* hit, u32, const Vector4 segment[2],
                            const EffectDataView&) {
    const Vector3 ends[2] = {point(segment[0]), point(segment[1])};
    const f32 dx = ends[1].x - ends[0].x, dy = ends[1].y - ends[0].y, dz = ends[1].z - ends[0].z;
    if (dx * dx + dy * dy + dz * dz < kNormaliseEpsilon)
        return 0;
    sCollision::Param param = queryParam();
    return effectSceneServices().castSegment(ends, hit, &param);
}

u32 uEffect::collideSphere(sCollision::TriangleInfo* hit, u32, Vector4& position, const Vector4& previous,
                           f32 radius, const EffectDataView&) {
    sCollision::Param param = queryParam();
    SphereRecord sphere;
    sphere.r = radius;
    Vector3 end = point(position);
    const u32 result = effectSceneServices().sweepSphere(&end, point(previous), sphere, hit, &param);
    if (result != 0)
        position = {end.x, end.y, end.z, position.w};
    return result;
}

u32 uEffect::onParticleHit(const EffectDataView&, const sCollision::TriangleInfo*, u32) {
    return 0;
}

u32 uEffect::onParticleHit2(const EffectDataView&, const sCollision::TriangleInfo*, u32) {
    return 0;
}

u32 uEffect::getMaterialFlag(const sCollision::TriangleInfo*) {
    return mMaterialFlag;
}

u32 uEffect::getMaterialFlag2(const sCollision::TriangleInfo*) {
    return mMaterialFlag;
}

s32 uEffect::soundOwner(const cParticleManager& manager) const {
    // The chain position in the low half; the serial's low 15 bits above keep the value positive,
    // so it never reads as the match-anything owner -1.
    return static_cast<s32>(((mEffectSerial & 0x7FFFu) << 16) | manager.mChainPosition);
}

namespace {

// The manager's sound request with its sound word and request index; null without one.
rSoundRequest* elementSound(cParticleManager* manager, u32& word, s32& index) {
    rSoundRequest* request = manager != nullptr ? soundRequestOf(*manager) : nullptr;
    if (request != nullptr) {
        word = manager->soundWord();
        index = static_cast<s32>(word & cParticleManager::kSoundRequestMask);
    }
    return request;
}

} // namespace

void uEffect::startSound(cParticleManager* manager) {
    u32 word = 0;
    s32 index = 0;
    rSoundRequest* request = elementSound(manager, word, index);
    if (request == nullptr)
        return;
    EffectSceneServices& services = effectSceneServices();
    if ((word & cParticleManager::kSoundFixedPosition) != 0) {
        services.requestSe(request, index, soundOwner(*manager), point(manager->slotPosition()));
        return;
    }
    // The sound system asks getJointMatrix of the number it is given, which names a manager by its
    // chain position (not its joint slot index).
    services.requestSeAtJoint(request, index, soundOwner(*manager), this, manager->mChainPosition);
}

void uEffect::stopSound(cParticleManager* manager) {
    u32 word = 0;
    s32 index = 0;
    rSoundRequest* request = elementSound(manager, word, index);
    if (request == nullptr)
        return;
    EffectSceneServices& services = effectSceneServices();
    if (hasFlag(kModeSeStop)) {
        services.stopRequest(request, index, soundOwner(*manager));
        return;
    }
    if ((word & cParticleManager::kSoundAlwaysStop) != 0 || services.isLoopRequest(request, index))
        services.releaseRequest(request, index, soundOwner(*manager));
}

bool uEffect::reserveWorkSize(u32 bytes) {
    mWorkSize = std::max(mWorkSize, bytes);
    const sEffect* effect = sEffect::spInstance;
    const u32 stride = effect != nullptr ? effect->mTempBuffSize : 0;
    if (stride >= mWorkSize)
        return true;
    mEffectFlags |= kErrorWorkSize;
    return false;
}

f32 uEffect::getViewFade(u32 view) const {
    return mTransparency[view < kViewports ? view : 0];
}
