// Whether an element is seen: by a draw context's view, or by the camera viewports for the
// element's pausing out of view.
#include "engine/app/unit/camera_hooks.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"

namespace {

constexpr u32 kViewportCount = 8;

// Squared so that no root is taken; the limits it meets must be squared too, so a distance of 5 is
// compared as 25.
f32 distanceSq(const Vector4& a, const Vector4& b) {
    const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

} // namespace

template <class SphereTest, class BoxTest>
bool cParticleManager::culledFrom(const Vector4* eye, bool forView, SphereTest sphereInside,
                                  BoxTest boxInside) const {
    // True means culled. The tests run in a fixed order: the culling group's distance and the
    // owner's boundary type (draw views only), then the element's own distance, then its volumes.
    // The distance tests can only cull, while the sphere and the box can only keep.
    const Vector4 p = slotPosition();
    const u32 mode = cullMode();
    if (forView) {
        const u32 group = mpOwner != nullptr ? mpOwner->getCullingGroup() : uEffect::kCullingGroupNone;
        // Groups past the table (8 and above) have no culling distance.
        const sEffect* effect = sEffect::spInstance;
        if (eye != nullptr && effect != nullptr && group < sEffect::kCullDistances &&
            distanceSq(p, *eye) > effect->mCullDist[group].mSquared)
            return true;
        // Under boundary type 2 the element's own tests are skipped for drawing, so only the group
        // distance above can cull it here; classifyViews still applies them when it asks about the
        // viewports.
        if (mpOwner != nullptr && mpOwner->getBoundaryType() == 2)
            return false;
    }
    if (mode == 0)
        return false;
    if ((mode & ParticleCullMode::kDistance) != 0 && eye != nullptr && distanceSq(p, *eye) > mCullDistanceSq)
        return true;
    const Vector4 scale = mpJointSlot != nullptr ? mpJointSlot->mScale : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    if ((mode & ParticleCullMode::kSphere) != 0) {
        // The sphere grows by the joint slot's single uniform scale, the box below by its scale
        // per axis. Without a joint slot both scales are 1.
        const f32 uniform = mpJointSlot != nullptr ? mpJointSlot->mUniformScale : 1.0f;
        const Vector4 sphere{p.x, p.y, p.z, mCullRadius * uniform};
        if (sphereInside(sphere))
            return false;
    }
    if ((mode & ParticleCullMode::kBox) != 0) {
        // The box's corners are scaled and moved to the element's position but not rotated.
        const Vector4 box[2] = {
            {p.x + mBoxMin.x * scale.x, p.y + mBoxMin.y * scale.y, p.z + mBoxMin.z * scale.z, 0.0f},
            {p.x + mBoxMax.x * scale.x, p.y + mBoxMax.y * scale.y, p.z + mBoxMax.z * scale.z, 0.0f}};
        if (boxInside(box))
            return false;
    }
    // With both volumes set, passing either one keeps the element, so reaching this line means
    // that each requested volume failed. A mode of distance alone also gets here, and gives false
    // because its distance test has passed or there was no eye.
    return (mode & (ParticleCullMode::kSphere | ParticleCullMode::kBox)) != 0;
}

bool cParticleManager::isVisible(cDraw* view) {
    // The two mask tests come first, so the culling work is done only for elements this view could
    // draw. Only the low 8 bits of the view's mask count.
    return (mState & ParticleState::kVisible) != 0 && (mViewMask & (view->mViewMask & 0xFFu)) != 0 &&
           !isCulled(view);
}

bool cParticleManager::isCulled(cDraw* view) const {
    return culledFrom(
        view->getEyePosition(), true,
        [view](const Vector4& sphere) { return view->cullSphere(&sphere) >= 0; },
        [view](const Vector4* box) { return view->cullAabb(box) >= 0; });
}

// Without a camera position the distance test is skipped. Without hooks both volume tests fail, so
// an element with a sphere or box counts as outside, while one with distance culling alone counts
// as inside.
bool cParticleManager::isOutsideViewport(u32 viewport) const {
    const CameraHooks* hooks = cameraHooks();
    Vector3 camera;
    Vector4 eye;
    const bool hasCamera = hooks != nullptr && hooks->viewportCameraPosition(viewport, &camera);
    if (hasCamera)
        eye = {camera.x, camera.y, camera.z, 0.0f};
    // The element's own tests only: the classification by boundary type is the caller's.
    return culledFrom(
        hasCamera ? &eye : nullptr, false,
        [hooks, viewport](const Vector4& sphere) {
            const f32 s[4] = {sphere.x, sphere.y, sphere.z, sphere.w};
            return hooks != nullptr && hooks->sphereInViewport(viewport, s);
        },
        [hooks, viewport](const Vector4* box) {
            const Vector3 min{box[0].x, box[0].y, box[0].z, 0.0f}, max{box[1].x, box[1].y, box[1].z, 0.0f};
            return hooks != nullptr && hooks->boxInViewport(viewport, min, max);
        });
}

// Sets or clears kRunning for the frame and returns how the element stands: 0 seen, 1 paused, 2 or
// 3 unseen under that boundary type but still running, 4 when its own culling did not decide and
// the effect's result did not pause it.
u32 cParticleManager::classifyViews() {
    // Whether the element may be paused at all: one that is already stopping keeps running out of
    // view, unless its kind holds until stopped.
    const bool paused =
        (mState & ParticleState::kStopping) == 0 || (mKindBits & ParticleKindBits::kHoldUntilStopped) != 0;
    const u32 boundary = mpOwner != nullptr ? mpOwner->getBoundaryType() : 0;
    if (cullMode() != 0 && boundary != 0 && mpOwner != nullptr && !mpOwner->isTimeResetPending()) {
        bool invisible = true;
        const CameraHooks* hooks = cameraHooks();
        for (u32 v = 0; v < kViewportCount && invisible; ++v) {
            const bool inUse = hooks != nullptr && hooks->viewportCamera(v) != nullptr;
            // A viewport counts only if it has a camera and its bit is set in the owner's draw
            // view: a value of 0x5 leaves viewports 0 and 2 to test. The loop ends at the first
            // one that sees the element; if no viewport qualifies, it stays invisible.
            if (inUse && (mpOwner->getDrawView() & (1u << v)) != 0 && !isOutsideViewport(v))
                invisible = false;
        }
        switch (boundary) {
        case 1:
            if (invisible && paused) {
                mState &= ~ParticleState::kRunning;
                return 1;
            }
            mState |= ParticleState::kRunning;
            return 0;
        case 2:
            mState |= ParticleState::kRunning;
            return invisible ? 2 : 0;
        case 3:
            mState |= ParticleState::kRunning;
            return invisible ? 3 : 0;
        default:
            // Other boundary types count as seen and leave kRunning as it was.
            return 0;
        }
    }
    // The effect's own view result of the frame: 1 is out of every view under boundary type 1.
    if (mpOwner != nullptr && mpOwner->getViewResult() == 1 && paused) {
        mState &= ~ParticleState::kRunning;
        return 1;
    }
    mState |= ParticleState::kRunning;
    return 4;
}
