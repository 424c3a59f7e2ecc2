/*
 * Keeps a particle's hold on its attached unit and shows a follower unit through a link. The
 * record pairs a plain pointer with a slot and generation, and its alive check and release both
 * resolve the unit through attachedUnit first. The link copies visibility and draw mode to the
 * follower, thins the view mask by its own distance test, then hands the rest to filterViews.
 */
#include "engine/effect/draw/unit_links.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/effect/generator/particle_record.h"

namespace {

constexpr u32 kUnitLinkViewports = 8;

f32 unitLinkDistanceSq(const Vector4& a, const Vector3& b) {
    const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool unitLinkDrawn(const cUnit* followed) {
    // Stricter than isAlive: a unit that is still starting does not show its follower.
    if (followed == nullptr || followed->getBeFlag() != cUnit::kBeAlive)
        return false;
    const u32 bits = cUnit::kFlagDraw | cUnit::kFlagDrawEnable;
    if ((followed->getFlags() & bits) != bits)
        return false;
    // A unit the manager draws through no line (none, or no manager) is not drawn.
    sUnit* units = sUnit::mpInstance;
    // The line number is checked against the count before getLine is called with it.
    const u32 line = followed->getMoveLine();
    return units != nullptr && line < units->getLineCount() && units->getLine(line).getDraw();
}

} // namespace

void ParticleRecord::attachUnit(cUnit* unit) {
    mpUnit = unit;
    mUnitSlot = unit != nullptr ? unit->getUnitSlot() : UnitRef::kNoSlot;
    // Taken at attach time; a later mismatch means the slot no longer stands for this unit.
    mUnitGeneration = mUnitSlot != UnitRef::kNoSlot ? unitslots::generation(mUnitSlot) : 0;
}

cUnit* ParticleRecord::attachedUnit() const {
    // A unit without a slot (the table was full) cannot be checked: it is taken as it is.
    if (mpUnit == nullptr || mUnitSlot == UnitRef::kNoSlot)
        return mpUnit;
    // Only the slot table is read here, never the unit, whose memory may already be gone.
    const unitslots::detail::Slot* slot = unitslots::detail::findSlot(mUnitSlot);
    if (slot == nullptr || slot->generation.load(std::memory_order_acquire) != mUnitGeneration)
        return nullptr;
    return mpUnit;
}

bool ParticleRecord::isAttachedUnitAlive() {
    cUnit* unit = attachedUnit();
    if (unit != nullptr && unit->isAlive())
        return true;
    mpUnit = nullptr;
    return false;
}

void ParticleRecord::releaseAttachedUnit() {
    // The live bit goes whether or not a unit is still attached.
    mHalfBits &= ~kHalfLive;
    cUnit* unit = attachedUnit();
    if (unit != nullptr && unit->isAlive())
        unit->kill();
    mpUnit = nullptr;
}

void SynchroLink::apply(cUnit& follower) const {
    follower.setDraw(unitLinkDrawn(mFollowed.get()));
    follower.setDrawMode(mDrawMode);
    u32 mask = mViewMask;
    if (mDistanceTest != 0) {
        const CameraHooks* hooks = cameraHooks();
        for (u32 j = 0; j < kUnitLinkViewports; ++j) {
            if ((mask >> j & 1u) == 0)
                continue;
            Vector3 eye;
            // A viewport whose camera position cannot be had is dropped here, whereas filterViews
            // keeps it in its distance test.
            if (hooks == nullptr || !hooks->viewportCameraPosition(j, &eye) ||
                unitLinkDistanceSq(mPosition, eye) > mDistanceLimitSq)
                mask &= ~(1u << j);
        }
    }
    follower.setDrawView(filterViews(mBounds, mask) & 0x3FFu);
}

u32 SynchroLink::filterViews(const SynchroBounds& bounds, u32 mask) {
    const bool anyTest = bounds.mSphereTest != 0 || bounds.mBoxTest != 0 || bounds.mDistanceTest != 0;
    if (!anyTest || bounds.mMode == SynchroBounds::kModeNoTests)
        return mask;
    const CameraHooks* hooks = cameraHooks();
    const bool shapeTest = bounds.mSphereTest != 0 || bounds.mBoxTest != 0;
    const f32 sphere[4] = {bounds.mCentre.x, bounds.mCentre.y, bounds.mCentre.z, bounds.mRadius};
    const Vector3 boxMin{bounds.mBoxMin.x, bounds.mBoxMin.y, bounds.mBoxMin.z};
    const Vector3 boxMax{bounds.mBoxMax.x, bounds.mBoxMax.y, bounds.mBoxMax.z};
    for (u32 j = 0; j < kUnitLinkViewports; ++j) {
        if ((mask >> j & 1u) == 0)
            continue;
        if (bounds.mDistanceTest != 0) {
            Vector3 eye;
            // Distance comes first, so a viewport that is too far away is dropped even if a shape
            // would reach it.
            if (hooks != nullptr && hooks->viewportCameraPosition(j, &eye) &&
                unitLinkDistanceSq(bounds.mCentre, eye) > bounds.mDistanceLimitSq) {
                mask &= ~(1u << j);
                continue;
            }
        }
        if (bounds.mSphereTest != 0 && hooks != nullptr && hooks->sphereInViewport(j, sphere))
            continue;
        if (bounds.mBoxTest != 0 && hooks != nullptr && hooks->boxInViewport(j, boxMin, boxMax))
            continue;
        // Reached when no enabled shape hit. With only the distance test on, the viewport keeps
        // its bit.
        if (shapeTest)
            mask &= ~(1u << j);
    }
    // Bits from 8 up come back as they were given, since the loop stops at the eighth viewport.
    return mask;
}
