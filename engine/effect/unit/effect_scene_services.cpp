/*
 * Passes effect queries and sound requests on to the collision and sound singletons. The instance
 * is looked up again on each call, so a system that appears or goes away between calls is noticed,
 * and a missing one gives 0 or no action. hitTriangle and isLoopRequest need no instance: the
 * first works from the hit record, the second is a static call. Callers come in through
 * effectSceneServices(), which chooses between the installed object and the built-in one every
 * time.
 */
#include "engine/effect/unit/effect_scene_services.h"

#include "engine/collision/hit_records.h"
#include "engine/collision/scene_query.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/sound/system/sound_system.h"

#include <cstring>

namespace {

EffectSceneServices gRealServices;
// Not owned: nothing here deletes it, so an installed object must outlive its installation. Null
// selects gRealServices.
EffectSceneServices* gInstalled = nullptr;

} // namespace

u32 EffectSceneServices::castSegment(const Vector3 segment[2], sCollision::TriangleInfo* hit,
                                     sCollision::Param* param) {
    sCollision* collision = sCollision::spInstance;
    return collision != nullptr ? collision->castSegment(segment, false, hit, param) : 0u;
}

u32 EffectSceneServices::sweepSphere(Vector3* end, const Vector3& start, const SphereRecord& sphere,
                                     sCollision::TriangleInfo* hit, sCollision::Param* param) {
    sCollision* collision = sCollision::spInstance;
    return collision != nullptr ? collision->castSphereQuery(end, start, sphere, hit, param) : 0u;
}

u32 EffectSceneServices::boxTriangles(const ObbRecord& box, Vector3* out, u32 capacity,
                                      AreaTriangleParam* param) {
    sCollision* collision = sCollision::spInstance;
    if (collision == nullptr || out == nullptr || capacity == 0)
        return 0;
    DvGeomOBB shape;
    shape.mOBB = box;
    const s32 found = collision->getAreaTriangles(&shape, out, capacity, param);
    // The query's count is signed; without this test a result of -1 would reach the caller as
    // 4294967295 triangles.
    return found > 0 ? static_cast<u32>(found) : 0u;
}

bool EffectSceneServices::hitTriangle(const sCollision::TriangleInfo& hit, Vector3 out[3]) {
    const bool face = hit.mpMeshPart != nullptr && hit.mpFace != nullptr && hit.mpVertices != nullptr;
    // One source of corners is enough: a height-field handle other than -1, all three mesh
    // pointers together, or a live dynamic triangle. On false, `out` is left untouched.
    if (hit.mHeightFieldHandle == -1 && !face && !hit.isLiveDynamicTriangle())
        return false;
    out[0] = out[1] = out[2] = Vector3{};
    hit.getWorldTriangle(&out[0], &out[1], &out[2]);
    return true;
}

void EffectSceneServices::requestSe(rSoundRequest* request, s32 index, s32 owner, const Vector3& position) {
    sSound* sound = sSound::mpInstance;
    if (sound == nullptr)
        return;
    // The position travels in the first three parameter words.
    u32 param[5] = {};
    static_assert(sizeof(f32) == sizeof(u32));
    // Copies the bits without converting: 1.0f travels as 0x3F800000, not as the integer 1. Words
    // 3 and 4 stay 0.
    std::memcpy(&param[0], &position.x, 4);
    std::memcpy(&param[1], &position.y, 4);
    std::memcpy(&param[2], &position.z, 4);
    sound->requestSe(request, index, owner, param, nullptr, 0);
}

void EffectSceneServices::requestSeAtJoint(rSoundRequest* request, s32 index, s32 owner, cUnit* unit,
                                           s32 joint) {
    if (sSound* sound = sSound::mpInstance)
        sound->requestSeAtJoint(request, index, owner, unit, joint, nullptr, 0);
}

void EffectSceneServices::stopRequest(rSoundRequest* request, s32 index, s32 owner) {
    if (sSound* sound = sSound::mpInstance)
        sound->stopRequest(request, index, owner, false);
}

void EffectSceneServices::releaseRequest(rSoundRequest* request, s32 index, s32 owner) {
    if (sSound* sound = sSound::mpInstance)
        sound->releaseRequest(request, index, owner, false);
}

bool EffectSceneServices::isLoopRequest(rSoundRequest* request, s32 index) {
    return sSound::isLoopRequest(request, index);
}

EffectSceneServices& effectSceneServices() {
    return gInstalled != nullptr ? *gInstalled : gRealServices;
}

// Passing the returned pointer back, null included, undoes the installation, so nested
// replacements must be undone in reverse order.
EffectSceneServices* setEffectSceneServices(EffectSceneServices* services) {
    EffectSceneServices* before = gInstalled;
    gInstalled = services;
    return before;
}
