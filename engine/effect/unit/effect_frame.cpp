// The effect's frame as the unit manager drives it: the move (references, the lazy build, the
// kill range), the prepare-draw (linked children counted), the late move (the real update, in
// whole steps) and the draw per context. The order matters: the managers read the effect's state
// as each step leaves it.

#include "engine/core/math/vector_ops.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"

#include <cmath>

namespace {

// Both draw bits of a unit's flag word.
constexpr u32 kDrawBits = cUnit::kFlagDraw | cUnit::kFlagDrawEnable;

// The draw context's tests.
class ContextBounds final : public uBaseEffect::BoundsView {
public:
    explicit ContextBounds(cDraw& context) : mContext(context) {}
    bool eyePosition(Vector3* out) const override {
        const Vector4* eye = mContext.getEyePosition();
        // On false `out` is left unwritten, so the caller must test the result before reading it.
        if (eye == nullptr)
            return false;
        *out = {eye->x, eye->y, eye->z, 0.0f};
        return true;
    }
    bool sphereInside(const f32 sphere[4]) const override {
        const Vector4 s{sphere[0], sphere[1], sphere[2], sphere[3]};
        // Only a negative cull result counts as outside; zero and above pass, here and for the
        // box.
        return mContext.cullSphere(&s) >= 0;
    }
    bool boxInside(const Vector3& min, const Vector3& max) const override {
        const Vector4 box[2] = {{min.x, min.y, min.z, 0.0f}, {max.x, max.y, max.z, 0.0f}};
        return mContext.cullAabb(box) >= 0;
    }

private:
    cDraw& mContext;
};

} // namespace

bool uEffect::isLinkedEffectValid() const {
    // The liveness test comes first because the others read through the pointer. A child copies
    // its unit generator's stamp when it is built, and a rebuilt generator reads the frame counter
    // anew, so children of an earlier build stop matching. The count is zero once the generator
    // has destroyed its managers.
    return isLiveUnit(mpLinkedEffect) && mpLinkedEffect->mUnitGenStamp == mUnitGenStamp &&
           mpLinkedEffect->mGeneratorNum != 0;
}

void uEffect::move() {
    // Until the build succeeds, each move checks the references again, since a unit can die while
    // the effect still waits for its list.
    if (!generatorsBuilt()) {
        if (!validateRefs()) {
            endEffect();
            return;
        }
        if (mpEffectList == nullptr)
            return; // waits for a list
        // A failed build has already released its managers and buffer, so ending the effect is all
        // that is left.
        if (!buildGenerators()) {
            endEffect();
            return;
        }
    }
    // Also tested in the frame of the build, so an effect that starts within the range ends at
    // once.
    if (isInKillRange())
        endEffect();
}

void uEffect::prepareDraw() {
    if (!generatorsBuilt() && !validateRefs()) {
        endEffect();
        return;
    }
    if (hasFlag(kModeUnitGenerator)) {
        // The generator zeroes its count here and each valid child adds one in its own
        // prepareDraw, so the generator has to be visited before its children or their additions
        // are lost.
        mLinkedChildCount = 0;
        return;
    }
    if (mpLinkedEffect != nullptr) {
        if (isLinkedEffectValid())
            ++mpLinkedEffect->mLinkedChildCount;
        else
            kill();
    }
}

void uEffect::lateMove() {
    if (!generatorsBuilt()) {
        if (!validateRefs())
            endEffect();
        return;
    }
    if (mpOwnerUnit != nullptr && !isLiveUnit(mpOwnerUnit)) {
        // Cleared before the effect ends, so nothing later reads through the dead owner.
        mpOwnerUnit = nullptr;
        endEffect();
        return;
    }
    if (mpLinkedEffect != nullptr) {
        if (!isLinkedEffectValid()) {
            endEffect();
            return;
        }
        // A linked child takes its draw, sleep, speed and scale settings from its unit generator
        // every frame, so values set on the child itself do not last. The copy comes before the
        // matrix and the time rate are updated below.
        const uEffect& linked = *mpLinkedEffect;
        // One draw bit alone is not enough: the child draws only while the generator is alive and
        // has both set.
        setDraw(linked.getBeFlag() == kBeAlive && (linked.getFlags() & kDrawBits) == kDrawBits);
        setSleepMode(linked.getSleepMode());
        mDeltaTimeCoef = linked.mDeltaTimeCoef;
        mScale = {linked.mScale.x, linked.mScale.y, linked.mScale.z, 0.0f};
        mParticleScale = linked.mParticleScale;
    }
    updateWorldMatrix();
    if (hasFlag(kModeEndRequest)) {
        endEffect();
        return;
    }
    // kCullFinish lets the rest of the frame run after finish(), while kCullEnd stops the update
    // here.
    switch (updateCullState()) {
    case kCullFinish:
        finish();
        break;
    case kCullEnd:
        endEffect();
        return;
    default:
        break;
    }
    // Ahead of the sleep test, so a sleeping effect still answers a restart request.
    if (getRestartFlag())
        restart();
    // A sleeping effect has its matrix and cull state brought up to date, but its timer, life and
    // managers stand still.
    if (getSleepMode())
        return;
    updateDeltaTimeRate();
    stepTimer();
    if (advanceLife())
        return;

    if (hasFlag(kModeUnitGenerator)) {
        beginFrameUnitGenerator();
        // The index is a member, so the code called within a step can tell which step it is in.
        for (mStepIndex = 0; mStepIndex < mStepCount; ++mStepIndex) {
            updateJointSlots();
            // A unit generator has a single manager, so the count is 0 or 1, and the last step's
            // answer stands.
            mGeneratorMoveNum = mpManagerTop != nullptr && mpManagerTop->update() ? 1 : 0;
            countMovingJointSlots();
        }
    } else {
        beginFrameManagers();
        if (mpLinkedEffect != nullptr && mpFollowRecord != nullptr)
            followUnitGenerator();
        // Slots go first, so the managers update against this step's joint placement. With two
        // steps in a frame the whole sequence runs twice.
        for (mStepIndex = 0; mStepIndex < mStepCount; ++mStepIndex) {
            updateJointSlots();
            updateManagers();
            countMovingJointSlots();
        }
        if (mStepCount == 0) {
            // No step this frame: moving slots still follow, so a slow effect tracks its parent.
            interpolateJointSlots();
            postUpdateManagers();
        }
    }
    animateManagers();

    // The remaining steps still run this frame.
    if (mGeneratorMoveNum == 0)
        endEffect();
    // Both requests stay pending through a frame without steps, so that the first real step still
    // sees them.
    if (mStepCount != 0)
        mEffectFlags &= ~(kModeJointUpdate | kModeChainReset);
    if (!isTimerControlMode())
        mTimer += mStepCount;
    if (mChildMode == kChildAfterWait) {
        // With a wait of 3 and two steps a frame, the first frame leaves 1; the second passes 2 -
        // 1 + 1 = 2, the steps from the one that ended the wait to the frame's last, both
        // included.
        if (mChildWait > mStepCount)
            mChildWait = static_cast<u16>(mChildWait - mStepCount);
        else
            spawnChildEffect(static_cast<u32>(mStepCount - mChildWait + 1));
    }
}

void uEffect::updateManagers() {
    // Recounted from zero on each step, so after the loop it holds the managers still running in
    // the last one. Zero makes lateMove end the effect.
    mGeneratorMoveNum = 0;
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        if ((m->mState & ParticleState::kEnabled) != 0 && m->update())
            ++mGeneratorMoveNum;
}

void uEffect::postUpdateManagers() {
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext) {
        if ((m->mState & ParticleState::kEnabled) == 0)
            continue;
        const bool moved =
            m->mpJointSlot != nullptr && (m->mpJointSlot->mFlagsB & EffectJointSlot::kMoved) != 0;
        // A manager without a slot counts as not moved, so only its kind bit can bring it here.
        if (moved || (m->mKindBits & ParticleKindBits::kPostUpdateEveryFrame) != 0)
            m->postUpdate();
    }
}

void uEffect::animateManagers() {
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        if ((m->mState & ParticleState::kEnabled) != 0)
            m->animate();
}

void uEffect::draw(cDraw* context) {
    if (mpEffectList == nullptr || getSleepMode() || hasFlag(kModeUnitGenerator) || context == nullptr)
        return; // a unit generator's children draw themselves
    // A child is hidden along with its unit generator, even if the child's own flags would let it
    // draw.
    if (isLinkedEffectValid() && !mpLinkedEffect->isDrawEnabled())
        return;
    if (isCulledInView(*context))
        return;
    // A full fade of 1.0 gives 256, not 255, and 0.5 gives 128. Anything below 1/256 truncates to
    // 0 and skips the draw.
    const u32 alpha = static_cast<u32>(getViewFade(context->mDrawMode) * 256.0f);
    if (alpha == 0)
        return;
    // Stays null when no work size is set or there is no effect system. Otherwise the managers all
    // get the same block of this context in turn, so none can count on its contents outlasting its
    // own draw.
    void* work = nullptr;
    if (mWorkSize != 0)
        if (sEffect* effect = sEffect::spInstance)
            work = effect->getScratch(context->mContextIndex, mWorkSize);
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        if (m->isVisible(context))
            m->draw(context, alpha, work);
}

bool uEffect::isCulledInView(cDraw& context) const {
    // The boundary type as a signed nibble: 2 finishes instead of culling.
    if (!cullsByListBounds() || getBoundaryType() == kCullFinish || !boundsRecord().exists())
        return false;
    return missesBounds(ContextBounds(context));
}

void uEffect::shiftOrigin(Vector3& offset, Vector3& origin) {
    uBaseEffect::shiftOrigin(offset, origin);
    if (auto* record = followRecord()) {
        // Both stored positions move by the same offset, so the distance between them does not
        // change.
        record->mPos[0] = add4(record->mPos[0], {offset.x, offset.y, offset.z, 0.0f});
        record->mPos[1] = add4(record->mPos[1], {offset.x, offset.y, offset.z, 0.0f});
    }
    for (u32 i = 0; i < mJointNum; ++i) {
        EffectJointSlot& slot = mpJointSlots[i];
        if ((slot.mFlagsA & EffectJointSlot::kActive) == 0)
            continue;
        // Row 3 holds the translation, so the shift leaves rotation and scale alone.
        for (Matrix44* m : {&slot.mPrimaryMatrix, &slot.mSecondaryMatrix}) {
            m->m[3][0] += offset.x;
            m->m[3][1] += offset.y;
            m->m[3][2] += offset.z;
        }
        // Shifted with the matrices, or the next step would take the move of the origin for motion
        // of the joint.
        slot.mPreviousPosition = add4(slot.mPreviousPosition, {offset.x, offset.y, offset.z, 0.0f});
    }
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        if ((m->mState & ParticleState::kEnabled) != 0)
            m->shiftOrigin(offset);
}

bool uEffect::getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) {
    *x = mPos.x;
    *y = mPos.y;
    *z = mPos.z;
    *radius = mRadius;
    return true;
}

Matrix44* uEffect::getJointMatrix(s32 jointNo) {
    // Numbers are chain positions: a sound or a child follows the element that asked.
    if (jointNo >= 0 && jointNo < mGeneratorNum)
        for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
            if (m->mChainPosition == jointNo && m->mpJointSlot != nullptr)
                return &m->mpJointSlot->mPrimaryMatrix;
    // The fallback for a negative or too large number, an element without a slot, or an effect not
    // built yet. A slot's matrix lives in the effect's buffer, so a returned pointer must not be
    // kept past destroyGenerators.
    return &mWmat;
}
