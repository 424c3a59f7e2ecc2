// The effect's joint slots each step and frame: which slots are recomputed, how a slot's matrices
// are composed from its local pose and its parent joint (mirrored on symmetric models), and the
// slots authored in a camera's view space.

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_unit.h"

namespace {

// Joint block word 1: the slot follows a parent even without its own animation.
constexpr u32 kJointFollowsParent = 1u << 3;
// Activity bits of a slot with its own motion or animation.
constexpr u32 kOwnMotionBits = EffectJointSlot::kOwnerFlag | EffectJointSlot::kScaleTrackOn |
                               EffectJointSlot::kOffsetTrackOn | EffectJointSlot::kRotationTrackOn;
// Inherit modes of the slot's parameter word.
constexpr u32 kInheritNone = 3;     // the local pose is the world pose
constexpr u32 kInheritPosition = 2; // the parent's position only, the slot's own rotation
// Manager life bits of the state word: some still running.
constexpr u32 kManagerLifeBits = 0x7;

u32 nibbleAt(u32 word, u32 shift) {
    return (word >> shift) & 0xFu;
}

// Row r of P normalised over four components, its length returned.
f32 normaliseRow(Matrix44& p, u32 r) {
    const Vector4 row = matrixRow(p, r);
    const f32 l = length4(row);
    // A row shorter than the epsilon stays as it is, which avoids dividing by zero. Its tiny
    // length is still returned, so a caller that multiplies a scale by it collapses that axis.
    if (l >= kNormaliseEpsilon)
        setMatrixRow(p, r, scale4(row, 1.0f / l));
    return l;
}

void normaliseRotationRows(Matrix44& m) {
    for (u32 r = 0; r < 3; ++r)
        setMatrixRow(m, r, normalised4(matrixRow(m, r)));
}

// R's rotation rows carried through P's, t through P as a point; row 3 w 1.
Matrix44 composeWithParent(const Matrix44& r, const Vector4& t, const Matrix44& p) {
    // Vectors are rows and the translation sits in row 3, so the local pose applies first and the
    // parent second.
    Matrix44 out;
    for (u32 i = 0; i < 3; ++i)
        for (u32 c = 0; c < 4; ++c)
            out.m[i][c] = r.m[i][0] * p.m[0][c] + r.m[i][1] * p.m[1][c] + r.m[i][2] * p.m[2][c];
    for (u32 c = 0; c < 3; ++c)
        out.m[3][c] = t.x * p.m[0][c] + t.y * p.m[1][c] + t.z * p.m[2][c] + p.m[3][c];
    out.m[3][3] = 1.0f;
    return out;
}

Matrix44 withTranslation(Matrix44 r, const Vector4& t) {
    r.m[3][0] = t.x;
    r.m[3][1] = t.y;
    r.m[3][2] = t.z;
    r.m[3][3] = 1.0f;
    return r;
}

} // namespace

void EffectJointSlot::setMatrix(const Matrix44& matrix) {
    mPrimaryMatrix = matrix;
}

void EffectJointSlot::setTargetMatrix(const Matrix44& matrix) {
    mSecondaryMatrix = matrix;
}

// A lost parent stops the recomputation outright. Otherwise kModeJointFix freezes the slots unless
// kModeJointUpdate is also set.
bool uEffect::needsJointUpdate() const {
    return !isParentLost() && (hasFlag(kModeJointUpdate) || !hasFlag(kModeJointFix));
}

// Sets or clears kMoved, which interpolateJointSlots tests and updateJointSlots ignores. After a
// change to the parent, the linked effect, kModeConstUpdate or a slot's motion bits this has to
// run again, or interpolation goes by stale flags. It returns the slot total, not the number
// marked.
u32 uEffect::refreshJointSlotFlags() {
    const bool followed = mpParent != nullptr || mpLinkedEffect != nullptr;
    for (u32 i = 0; i < mJointNum; ++i) {
        EffectJointSlot& slot = mpJointSlots[i];
        bool recompute =
            hasFlag(kModeConstUpdate) || (slot.mFlagsA & kOwnMotionBits) != 0 ||
            (followed && (slot.mJointBlock.u32At(JointBlock::kWord1) & kJointFollowsParent) != 0);
        slot.mFlagsB =
            recompute ? slot.mFlagsB | EffectJointSlot::kMoved : slot.mFlagsB & ~EffectJointSlot::kMoved;
    }
    return mJointNum;
}

void uEffect::setJointMode(bool on) {
    setFlag(kModeConstUpdate, on);
    refreshJointSlotFlags();
}

// getParentJointMatrix casts mpParent to uModel on the strength of kParentIsModel, so pointer and
// bit must change together. The refresh reads the new pointer and so comes after it. kParentLost
// is cleared even for a null parent; a caller that wants the mark sets it after this call.
void uEffect::attachParent(uCoord* parent) {
    mpParent = parent;
    const bool model = parent != nullptr && parent->isKindOf(&uModel::sDTI);
    mPackedParams = model ? mPackedParams | kParentIsModel : mPackedParams & ~kParentIsModel;
    refreshJointSlotFlags();
    mPackedParams &= ~kParentLost;
}

void uEffect::beginFrameManagers() {
    for (u32 i = 0; i < mJointNum; ++i)
        mpJointSlots[i].mVelocity = Vector4{};
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        m->beginFrame();
}

void uEffect::beginFrameUnitGenerator() {
    if (mpJointSlots != nullptr)
        mpJointSlots[0].mVelocity = Vector4{};
    if (mpManagerTop != nullptr)
        mpManagerTop->beginFrame();
}

// A slot's velocity is its move over this one step. When needsJointUpdate is false nothing runs
// between the two position readings, so the velocity becomes zero.
void uEffect::updateJointSlots() {
    const bool update = needsJointUpdate();
    for (u32 i = 0; i < mJointNum; ++i) {
        EffectJointSlot& slot = mpJointSlots[i];
        if ((slot.mFlagsA & EffectJointSlot::kActive) == 0)
            continue;
        slot.stepSpin();
        const Vector4 before = slot.position();
        if (update)
            calcManagerMatrix(slot);
        const Vector4 after = slot.position();
        slot.mVelocity = {after.x - before.x, after.y - before.y, after.z - before.z, 0.0f};
        slot.stepTimer();
    }
}

void uEffect::interpolateJointSlots() {
    const bool update = needsJointUpdate();
    for (u32 i = 0; i < mJointNum; ++i) {
        EffectJointSlot& slot = mpJointSlots[i];
        if ((slot.mFlagsA & EffectJointSlot::kActive) == 0 || (slot.mFlagsB & EffectJointSlot::kMoved) == 0)
            continue;
        // p - m is the position before the last step. With x at 10 and a velocity of 2 that start
        // is 8, so a recomputed x of 11 gives a velocity of 3, not 1. Without a recomputation the
        // velocity comes out unchanged.
        const Vector4 p = slot.position();
        const Vector4 m = slot.mVelocity;
        if (update)
            calcManagerMatrix(slot);
        // The move keeps covering the whole span since the position before the last step.
        const Vector4 after = slot.position();
        slot.mVelocity = {after.x - (p.x - m.x), after.y - (p.y - m.y), after.z - (p.z - m.z), 0.0f};
    }
}

void uEffect::countMovingJointSlots() {
    mJointMoveNum = 0;
    for (u32 i = 0; i < mJointNum; ++i) {
        EffectJointSlot& slot = mpJointSlots[i];
        if ((slot.mFlagsA & EffectJointSlot::kActive) == 0)
            continue;
        slot.mPreviousPosition = slot.position();
        bool used = false;
        // The search ends at the first manager that names this slot and has a life bit set. If
        // there is none the slot goes inactive, and both the step and the interpolation skip it.
        for (const cParticleManager* m = mpManagerTop; m != nullptr && !used; m = m->mpNext)
            used = m->mJointSlotIndex == i && (m->mState & kManagerLifeBits) != 0;
        if (used)
            ++mJointMoveNum;
        else
            slot.mFlagsA &= ~EffectJointSlot::kActive; // until a restart
    }
}

void uEffect::calcManagerMatrix(EffectJointSlot& slot) {
    const bool mirrorable = (slot.mFlagsB & EffectJointSlot::kMirrorAllowed) != 0;
    // The same three conditions select the partner joint in getParentJointMatrix, so the swapped
    // joint and the flipped x offset go together. Change both tests or neither.
    const bool mirrored = mirrorable && (mPackedParams & kParentIsModel) != 0 && hasFlag(kModeParentSymmetry);
    slot.mFlagsB =
        mirrored ? slot.mFlagsB | EffectJointSlot::kMirrored : slot.mFlagsB & ~EffectJointSlot::kMirrored;
    const f32 sign = mirrored ? -1.0f : 1.0f;

    Matrix44 r;
    Vector4 t;
    if (slot.mpAnimRandoms != nullptr || slot.mpSpinState != nullptr ||
        (slot.mFlagsA & EffectJointSlot::kAnimatedMask) != 0)
        slot.buildAnimatedMatrix(r, t, mTimeInterpolationRate);
    else
        slot.buildPrimaryMatrix(r, t);

    const u32 params = slot.mFlagsA;
    // Besides the activity bits, mFlagsA holds four-bit modes: inherit and scale for the main
    // joint at bits 16 and 20, and for the second joint at 24 and 28.
    const u32 inherit = nibbleAt(params, 16);
    Matrix44 main;
    if (inherit == kInheritNone) {
        main = withTranslation(r, t);
    } else {
        Matrix44 p = getParentJointMatrix(static_cast<s32>(slot.mPrimaryJointNo), mirrorable);
        // Moves the parent's scale out of its rows into the slot's: a row of length 2 and a slot
        // scale of 1.5 leave a unit row and a scale of 3. In other modes the rows keep their
        // length and stretch the offset.
        if (nibbleAt(params, 20) == 0) {
            const f32 lx = normaliseRow(p, 0), ly = normaliseRow(p, 1), lz = normaliseRow(p, 2);
            slot.mScale = {slot.mScale.x * lx, slot.mScale.y * ly, slot.mScale.z * lz, 0.0f};
            slot.mUniformScale = std::max(slot.mScale.x, std::max(slot.mScale.y, slot.mScale.z));
        }
        // Once the rows are unit length, the parent's scale reaches the offset only through this
        // flag: with a scale of 3 an offset of 10 becomes 30, otherwise it stays 10.
        if (slot.mFlagsB & EffectJointSlot::kOffsetScaled)
            t = {t.x * slot.mScale.x, t.y * slot.mScale.y, t.z * slot.mScale.z, 0.0f};
        t.x *= sign;
        main = composeWithParent(r, t, p);
        // The offset has already been turned by the parent's rows; only the rotation rows are put
        // back to the slot's own.
        if (inherit == kInheritPosition) {
            for (u32 i = 0; i < 3; ++i)
                setMatrixRow(main, i, matrixRow(r, i));
        } else {
            normaliseRotationRows(main);
        }
    }
    slot.setMatrix(main);

    if (slot.mFlagsB & EffectJointSlot::kSecondary) {
        Matrix44 r2;
        Vector4 t2;
        slot.buildSecondaryMatrix(r2, t2);
        const u32 inherit2 = nibbleAt(params, 24);
        Matrix44 target;
        if (inherit2 == kInheritNone) {
            target = withTranslation(r2, t2);
        } else {
            Matrix44 p2 = getTargetJointMatrix(static_cast<s32>(slot.mSecondaryJointNo), mirrorable);
            // A copy, so the second parent's lengths affect this offset and not slot.mScale. Mode
            // 0 multiplies them in, mode 2 drops them, and other modes leave them in the rows of
            // p2.
            Vector4 s = slot.mScale;
            const u32 scaleMode = nibbleAt(params, 28);
            if (scaleMode == 0) {
                const f32 lx = normaliseRow(p2, 0), ly = normaliseRow(p2, 1), lz = normaliseRow(p2, 2);
                s = {s.x * lx, s.y * ly, s.z * lz, 0.0f};
            } else if (scaleMode == 2) {
                normaliseRow(p2, 0);
                normaliseRow(p2, 1);
                normaliseRow(p2, 2);
            }
            t2 = {t2.x * s.x * sign, t2.y * s.y, t2.z * s.z, 0.0f};
            target = composeWithParent(r2, t2, p2);
            if (inherit2 == kInheritPosition) {
                for (u32 i = 0; i < 3; ++i)
                    setMatrixRow(target, i, matrixRow(r2, i));
            } else {
                normaliseRotationRows(target);
            }
        }
        slot.setTargetMatrix(target);
    } else {
        // Written even without a second joint, so the target never keeps a pose from an earlier
        // call.
        slot.setTargetMatrix(main);
    }

    if (slot.mFlagsB & EffectJointSlot::kFaceCamera)
        calcCameraSpaceMatrix(slot);
}

// Returned by value because calcManagerMatrix normalises the rows in place and must not alter the
// joint itself. No parent, a negative number or a joint without a matrix gives mBaseMatrix.
Matrix44 uEffect::getParentJointMatrix(s32 jointNo, bool mirrorable) {
    if (mpParent == nullptr || jointNo < 0)
        return mBaseMatrix;
    // A joint with no partner, or whose partner is not found, falls through to its own matrix.
    if (mirrorable && (mPackedParams & kParentIsModel) != 0 && hasFlag(kModeParentSymmetry)) {
        auto* model = static_cast<uModel*>(mpParent);
        if (const uModel::Joint* joint = model->getJoint(jointNo);
            joint != nullptr && joint->mSymmetry != uModel::kNoJoint)
            if (const uModel::Joint* partner = model->getJointAt(joint->mSymmetry))
                return partner->mWmat;
    }
    const Matrix44* m = mpParent->getJointMatrix(jointNo);
    return m != nullptr ? *m : mBaseMatrix;
}

Matrix44 uEffect::getTargetJointMatrix(s32 jointNo, bool mirrorable) {
    return getParentJointMatrix(jointNo, mirrorable);
}

void uEffect::calcCameraSpaceMatrix(EffectJointSlot& slot) {
    const CameraHooks* hooks = cameraHooks();
    if (hooks == nullptr)
        return;
    const u32 views = getDrawView();
    uCamera* camera = nullptr;
    u32 viewport = 0;
    // Takes the first viewport in the draw mask that has a camera. With a mask of 6, viewport 0 is
    // passed over and 1 is asked, then 2 if 1 has none. The loop ends once a camera is found, so
    // viewport names the one it came from.
    for (u32 v = 0; v < kViewports && camera == nullptr; ++v) {
        if ((views >> v & 1u) != 0)
            camera = hooks->viewportCamera(v);
        viewport = v;
    }
    if (camera == nullptr)
        return;
    const bool target = (slot.mFlagsB & EffectJointSlot::kSecondary) != 0;
    if (slot.mFlagsB & EffectJointSlot::kTurnToCamera) {
        Vector3 eye = camera->mCameraPos;
        hooks->viewportCameraPosition(viewport, &eye);
        orientMatrixToward(slot.mPrimaryMatrix, eye, camera->mCameraUp);
        if (target)
            orientMatrixToward(slot.mSecondaryMatrix, eye, camera->mCameraUp);
        return;
    }
    // The pose is authored in view space and placed in front of the camera.
    Matrix44 view;
    camera->getViewMatrix(view);
    Matrix44 inverse = identityMatrix();
    invert(view, inverse);
    // The slot's pose applies first, then the camera's view-to-world transform.
    slot.mPrimaryMatrix = multiply(slot.mPrimaryMatrix, inverse);
    if (target)
        slot.mSecondaryMatrix = multiply(slot.mSecondaryMatrix, inverse);
}
