/*
 * Runs a unit that starts effects from an effect list at a place taken from a camera, a parent
 * joint or its own position. On each move it drops targets that are gone, then either starts an
 * effect or, in control mode, updates the one it keeps. createEffect builds and configures the
 * effect and startEffect places it; controlEffect and updatePlacement steer it afterwards. Parent,
 * camera and effect are raw pointers paired with references, which are checked before the pointer
 * is used. The emitter also holds one resource reference on its list until the list changes or the
 * emitter is killed or destroyed.
 */
#include "engine/effect/emitter/effect_emitter.h"

#include "engine/app/resource/resource.h"
#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"

#include <cmath>

DV_DEFINE_CLASS(uEffectEmitter)

namespace {

// Used with matrices that already contain mOfs through localMatrix; passing mOfs as well would
// apply it twice.
constexpr Vector3 kEmitterNoOffset{};
// Below this cosine the viewing direction counts as opposite to +Z: a half turn about Y.
constexpr f32 kEmitterOppositeCosine = -0.999f;
// pi / 2 as single precision holds it: the half turn's cosine is about -4.4e-8, not 0.
constexpr f32 kEmitterHalfTurnHalfAngle = 1.5707963705062866f;

// Any state other than created or alive counts as gone, and so does null.
bool isLiveEmitterTarget(const cUnit* unit) {
    return unit != nullptr &&
           (unit->getBeFlag() == cUnit::kBeCreated || unit->getBeFlag() == cUnit::kBeAlive);
}

// Matrices here are for row vectors, so the translation is in the fourth row.
Vector3 emitterTranslation(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

// The matrix a child of joint `jointNo` follows; the parent's own for a negative number or a joint
// the parent does not have.
const Matrix44& emitterParentFrame(uCoord& parent, s32 jointNo) {
    if (jointNo >= 0) {
        if (const Matrix44* joint = parent.getJointMatrix(jointNo))
            return *joint;
    }
    return parent.mWmat;
}

// The shortest turn of +Z onto the camera's viewing direction, at the camera's eye.
Matrix44 emitterCameraFrame(uCamera& camera, bool level) {
    Vector3 target;
    camera.getTargetPosition(target);
    const Vector3 eye = withoutW(camera.mEyePosition);
    Vector3 d = sub(target, eye);
    // Dropping y before normalising leaves a turn about the vertical axis alone, so the frame
    // ignores the camera's pitch.
    if (level)
        d.y = 0.0f;
    d = normalised(d); // a direction too short to normalise stays as it is
    const Vector3 r{0.0f, 0.0f, 1.0f, 0.0f};
    const f32 c = dot(r, d);
    Vector4 q;
    // Near the opposite direction both 1 + c and the cross product approach zero, so the general
    // formula loses its axis. At c = -0.9995 its divisor s would be only about 0.032.
    if (c < kEmitterOppositeCosine) {
        Vector3 helper = r;
        if (std::fabs(r.x) < 0.01f)
            helper = {1.0f, 0.0f, 0.0f, 0.0f};
        else if (std::fabs(r.y) < 0.01f)
            helper = {0.0f, 1.0f, 0.0f, 0.0f};
        // With r = +Z the helper is +X, and their cross product gives +Y as the axis.
        const Vector3 axis = normalised(cross(r, helper));
        const f32 sine = std::sin(kEmitterHalfTurnHalfAngle);
        q = {axis.x * sine, axis.y * sine, axis.z * sine, std::cos(kEmitterHalfTurnHalfAngle)};
    } else {
        // s is twice the cosine of half the angle, which yields the quaternion without
        // trigonometry. For d = +X: c = 0, s = 1.414, v = (0, 0.707, 0) and w = 0.707, a quarter
        // turn about Y.
        const f32 s = std::sqrt(2.0f * (1.0f + c));
        const Vector3 v = scale(cross(r, d), 1.0f / s);
        q = {v.x, v.y, v.z, s * 0.5f};
    }
    return makePoseMatrix(eye, q);
}

} // namespace

uEffectEmitter::uEffectEmitter() = default;

// The kept effect is killed whatever mEndType says.
uEffectEmitter::~uEffectEmitter() {
    if (uEffect* effect = liveEffect())
        effect->kill();
    releaseList();
}

// Clearing the pointer makes a repeated call harmless, as when the destructor follows kill.
void uEffectEmitter::releaseList() {
    if (mpEffectList != nullptr)
        cResource::release(mpEffectList);
    mpEffectList = nullptr;
}

void uEffectEmitter::setEffectList(rEffectList* list) {
    if (list == mpEffectList)
        return;
    // The running effect was started from the old list, so it ends by mEndType before the switch.
    endEffect();
    // The new reference first: a list reached only through the old one must not go on the way.
    if (list != nullptr)
        cResource::addRef(list);
    releaseList();
    mpEffectList = list;
}

void uEffectEmitter::setEffectMoveLine(u32 line) {
    const u32 own = getMoveLine();
    const sUnit* units = sUnit::mpInstance;
    if (own == kNoMoveLine || units == nullptr || units->getLineCount() == 0) {
        mEffectMoveLine = static_cast<u16>(line);
        return;
    }
    const u32 lines = units->getLineCount();
    if (line > own)
        mEffectMoveLine = static_cast<u16>(line);
    else
        mEffectMoveLine = static_cast<u16>(own + 1 < lines ? own + 1 : lines - 1);
}

// Applies the line rule again to a value stored before the emitter had a move line.
void uEffectEmitter::init() {
    setEffectMoveLine(mEffectMoveLine);
}

// The quaternion is the stored state; the angles depend on mOrder, so changing the order changes
// them without turning the emitter.
Vector3 uEffectEmitter::getAngle() const {
    Vector3 angles;
    quatToEulerOrder(angles, mQuat, mOrder);
    return angles;
}

void uEffectEmitter::setAngle(const Vector3& angles) {
    eulerToQuat(mQuat, angles, mOrder);
}

uCoord* uEffectEmitter::followedParent() {
    // mpParent can be written directly, and a difference from the remembered pointer reveals it.
    // The reference is set just then, since later the raw pointer may outlive its unit.
    if (mpParent != mpFollowedParent) {
        // Taken while the property's writer still holds a valid unit.
        mpFollowedParent = mpParent;
        const DvObject* object = mpParent;
        if (object != nullptr && object->isKindOf(&uCoord::sDTI))
            mParentRef.set(mpParent);
        else
            mParentRef.reset();
    }
    // Catches both a parent that has gone and one that is not a uCoord, whose reference was reset
    // above.
    if (mpParent != nullptr && mParentRef.get() == nullptr) {
        mpParent = mpFollowedParent = nullptr;
        mParentRef.reset();
    }
    return mpParent;
}

// Works as followedParent does; null lets calcCameraMatrix fall back to the viewport camera.
uCamera* uEffectEmitter::followedCamera() {
    if (mpCamera != mpFollowedCamera) {
        mpFollowedCamera = mpCamera;
        const DvObject* object = mpCamera;
        if (object != nullptr && object->isKindOf(&uCamera::sDTI))
            mCameraRef.set(mpCamera);
        else
            mCameraRef.reset();
    }
    if (mpCamera != nullptr && mCameraRef.get() == nullptr) {
        mpCamera = mpFollowedCamera = nullptr;
        mCameraRef.reset();
    }
    return mpCamera;
}

uEffect* uEffectEmitter::keptEffect() const {
    return mpEffect != nullptr && mEffectRef.get() != nullptr ? mpEffect : nullptr;
}

// Stricter than keptEffect: the unit must also be in a live state before it is called.
uEffect* uEffectEmitter::liveEffect() const {
    uEffect* effect = keptEffect();
    return isLiveEmitterTarget(effect) ? effect : nullptr;
}

void uEffectEmitter::keepEffect(uEffect* effect) {
    mpEffect = effect;
    mEffectRef.set(effect);
}

void uEffectEmitter::forgetEffect() {
    mpEffect = nullptr;
    mEffectRef.reset();
}

// An mEndType outside 0 to 2 leaves the effect running, but the emitter lets go of it in every
// case.
void uEffectEmitter::endEffect() {
    if (uEffect* effect = liveEffect()) {
        switch (mEndType) {
        case 0:
            effect->finish();
            break;
        case 1:
            effect->kill();
            break;
        case 2:
            effect->keepHoldOff();
            break;
        default:
            break;
        }
    }
    forgetEffect();
}

Matrix44 uEffectEmitter::localMatrix() const {
    return makePoseMatrix(mOfs, mQuat);
}

Matrix44 uEffectEmitter::calcParentMatrix(s32 jointNo) {
    uCoord* parent = followedParent();
    if (parent == nullptr)
        return localMatrix();
    // Local first, then parent: an offset of (0, 1, 0) on an unrotated joint at (5, 0, 0) lands at
    // (5, 1, 0).
    return multiply(localMatrix(), emitterParentFrame(*parent, jointNo));
}

Matrix44 uEffectEmitter::calcCameraMatrix() {
    uCamera* camera = followedCamera();
    if (camera == nullptr) {
        const CameraHooks* hooks = cameraHooks();
        camera = hooks != nullptr ? hooks->viewportCamera(0) : nullptr;
    }
    // Without any camera the result is the local matrix alone.
    const Matrix44 frame =
        camera != nullptr ? emitterCameraFrame(*camera, mCameraConstType == 1) : identityMatrix();
    return multiply(localMatrix(), frame);
}

void uEffectEmitter::move() {
    if (mpParent != nullptr && !isLiveEmitterTarget(followedParent())) {
        mpParent = mpFollowedParent = nullptr;
        mParentRef.reset();
    }
    // In control mode an effect that ended by itself also lowers the emit flag, so it does not
    // restart until the flag is raised again.
    if (mpEffect != nullptr && liveEffect() == nullptr) {
        forgetEffect();
        if (mControlFlag != 0)
            mEmitFlag = false;
    }
    if (mpEffectList == nullptr)
        return;
    if (!mEmitFlag) {
        if ((mControlFlag & kControlEndOnLower) != 0)
            endEffect();
        return;
    }
    if (mControlFlag != 0) {
        if (uEffect* effect = liveEffect()) {
            controlEffect(*effect);
            return;
        }
    } else {
        // An effect kept from an earlier control mode goes now.
        endEffect();
        // Lowered before creation, so a one-shot emission is tried once even if it fails. In
        // control mode the flag stays up and a failed creation is tried again on the next move.
        mEmitFlag = false;
    }
    uEffect* effect = createEffect();
    if (effect == nullptr)
        return;
    effect->setKillNo(mKillNo);
    if (mControlFlag != 0)
        keepEffect(effect);
    else
        effect->mpOwnerUnit = this;
}

// Each bit lets one property through; without it the effect keeps what it already has.
void uEffectEmitter::controlEffect(uEffect& effect) {
    const u32 bits = mControlFlag;
    // The request is consumed when passed on, and stays pending while its bit is off.
    if ((bits & kControlChainReset) != 0 && mChainResetFlag) {
        effect.setFlag(uBaseEffect::kModeChainReset, true);
        mChainResetFlag = false;
    }
    if ((bits & kControlTrans) != 0)
        effect.setDraw(mEffectTrans);
    if ((bits & kControlDrawMode) != 0)
        effect.setDrawMode(mEffectDrawMode);
    if ((bits & kControlChildLoopFrame) != 0)
        effect.setChildLoopFrame(mChildLoopFrame);
    if ((bits & kControlChildLifeFrame) != 0)
        effect.setChildLifeFrame(mChildLifeFrame);
    if ((bits & kControlChildWaitFrame) != 0)
        effect.setChildWaitFrame(mChildWaitFrame);
    if ((bits & kControlPlaySpeed) != 0)
        effect.setDeltaTimeCoef(mPlaySpeed);
    if ((bits & kControlTimer) != 0)
        effect.setTimer(mTimer); // taken only in the effect's timer-control mode
    if ((bits & kControlParticleScale) != 0) {
        effect.setParticleScale(mParticleScale);
        effect.setParticle3DScale(mParticle3DScale);
    }
    if ((bits & kControlGeneratorScale) != 0)
        effect.mScale = withoutW(mGeneratorScale);
    if ((bits & kControlParentNo) != 0)
        effect.mParentNo = mParentNo;
    if ((bits & kControlPlacement) != 0)
        updatePlacement(effect, (bits & kControlParentNo) != 0 ? mParentNo : effect.mParentNo);
}

// The camera takes precedence over the parent. Parent type 1 takes the whole matrix, 2 and up only
// the joint's position, and 0 just refreshes the offset, as the effect follows the parent itself.
void uEffectEmitter::updatePlacement(uEffect& effect, s32 jointNo) {
    uCoord* parent = followedParent();
    if (mCameraConstType != 0) {
        effect.placeByMatrix(calcCameraMatrix(), kEmitterNoOffset, mOrder);
        return;
    }
    if (parent != nullptr && mParentConstType == 1) {
        effect.placeByMatrix(calcParentMatrix(jointNo), kEmitterNoOffset, mOrder);
        return;
    }
    if (parent != nullptr && mParentConstType >= 2)
        effect.mPos = emitterTranslation(emitterParentFrame(*parent, jointNo));
    else if (parent != nullptr)
        effect.setOfs(mOfs);
    else
        effect.mPos = withoutW(mPos);
    if (mAxisType == kAxisQuat)
        effect.mQuat = mQuat;
    else
        effect.setDir(mDir);
}

uEffect* uEffectEmitter::createEffect() {
    sEffect* system = sEffect::spInstance;
    sUnit* units = sUnit::mpInstance;
    if (system == nullptr || units == nullptr)
        return nullptr;
    cUnit* unit = system->createEffectUnit();
    if (unit == nullptr)
        return nullptr;
    // The kind test comes first, so a wrong unit is never added. Until add succeeds the unit is
    // owned here and must be deleted on failure.
    if (!unit->isKindOf(&uEffect::sDTI) || !units->add(mEffectMoveLine, unit)) {
        delete unit;
        return nullptr;
    }
    auto* effect = static_cast<uEffect*>(unit);
    effect->setFlag(uBaseEffect::kModeEventMode, mEventMode);
    effect->setFlag(uBaseEffect::kModeTimerControl, mTimerControlMode);
    effect->setDeltaTimeCoef(mPlaySpeed);
    effect->mScale = withoutW(mGeneratorScale);
    effect->setParticleScale(mParticleScale);
    effect->setParticle3DScale(mParticle3DScale);
    effect->setRelationType(mRelationType);
    effect->setEndType(mEndType);
    effect->setLoopFrame(mLoopFrame); // 1 to 600 only
    effect->setLifeFrame(mLifeFrame);
    effect->setWaitFrame(mWaitFrame);
    effect->setChildLoopFrame(mChildLoopFrame);
    effect->setChildLifeFrame(mChildLifeFrame);
    effect->setChildWaitFrame(mChildWaitFrame);
    effect->setDraw(mEffectTrans);
    effect->setDrawMode(mEffectDrawMode);
    // Comes last so that the modes and settings above are in place when the effect is set up.
    startEffect(*effect);
    return effect;
}

void uEffectEmitter::startEffect(uEffect& effect) {
    rEffectList* list = mpEffectList;
    const u32 groups = mGroupFlag;
    const u32 materials = mMaterialFlag;
    const bool byQuat = mAxisType == kAxisQuat;
    uCoord* parent = followedParent();
    if (mCameraConstType != 0) {
        effect.setupByMatrix(list, groups, materials, calcCameraMatrix(), kEmitterNoOffset, mOrder);
    } else if (parent != nullptr && mParentConstType == 0) {
        // The effect follows the parent by itself.
        if (byQuat)
            effect.setupAtParent(list, groups, materials, mQuat, parent, mParentNo, mOfs, mOrder);
        else
            effect.setupAtParentWithDir(list, groups, materials, mDir, parent, mParentNo, mOfs, mOrder,
                                        mAxisType);
    } else if (parent != nullptr && mParentConstType == 1) {
        effect.setupByMatrix(list, groups, materials, calcParentMatrix(mParentNo), kEmitterNoOffset, mOrder);
        // Recorded on the effect because updatePlacement reads the joint from there when
        // kControlParentNo is off.
        effect.mParentNo = mParentNo;
    } else if (parent != nullptr) {
        // The matrix already carries mOfs as its translation; the offset is taken through it once
        // more, as the data is authored for.
        const Vector3 at = rowTimes(mOfs, calcParentMatrix(mParentNo), true);
        // With mOfs (0, 1, 0), no rotation and the parent at (5, 0, 0), the matrix translation is
        // (5, 1, 0) and the start point (5, 2, 0).
        if (byQuat)
            effect.setupAt(list, groups, materials, mQuat, at, mOrder);
        else
            effect.setupAtWithDir(list, groups, materials, mDir, at, mOrder, mAxisType);
        effect.mParentNo = mParentNo;
    } else if (byQuat) {
        effect.setupAt(list, groups, materials, mQuat, mPos, mOrder);
    } else {
        effect.setupAtWithDir(list, groups, materials, mDir, mPos, mOrder, mAxisType);
    }
}

// Only mPos is moved; mOfs is relative to a parent or camera and does not depend on the origin.
void uEffectEmitter::shiftOrigin(Vector3& offset, Vector3&) {
    mPos = add(mPos, offset);
}

// Releases the list now instead of waiting for the destructor, which then finds nothing left to
// do.
void uEffectEmitter::kill() {
    cUnit::kill();
    if (uEffect* effect = liveEffect())
        effect->kill();
    forgetEffect();
    releaseList();
}

// The caller supplies the storage, and no reference is added for it.
cResource** uEffectEmitter::getEffectListResource(cResource** scratch) const {
    *scratch = mpEffectList;
    return scratch;
}

// A resource of another kind counts as null, so it clears the current list and ends the effect.
void uEffectEmitter::setEffectListResource(cResource* const& resource) {
    rEffectList* list = resource != nullptr && resource->isKindOf(&rEffectList::sDTI)
                            ? static_cast<rEffectList*>(resource)
                            : nullptr;
    setEffectList(list);
}
