/*
 * Builds a frame from the view camera's position and direction, hangs the effect's local pose on
 * it, and optionally folds stray particles back into their emission box. The turn comes from one
 * of two rotation builders, picked by mYAngleFlag, whose rows are the turned axes, because
 * matrices here act on row vectors. The matrix update and the particle wrap are separate steps:
 * the wrap works in each generator's own scaled frame and never asks for the camera.
 */
#include "engine/effect/units/camera_effect.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/resource/effect_list_layout.h"

#include <cmath>

DV_DEFINE_CLASS(uCameraEffect)

namespace camera_effect {

constexpr f32 kInverseTwoPi = 0.15915494f;
constexpr f32 kTwoPi = 6.2831855f;
constexpr f32 kPi = 3.1415927f;
// Below this cosine +Z and the view direction count as opposite.
constexpr f32 kOppositeCosine = -0.999f;
// Half the half turn's angle as single precision holds it: its cosine is about -4.4e-8, not 0.
constexpr f32 kHalfTurnHalfAngle = 1.5707963705062866f;

Matrix44 rotationRows(const Vector3& x, const Vector3& y, const Vector3& z) {
    Matrix44 m = identityMatrix();
    setMatrixRow(m, 0, {x.x, x.y, x.z, 0.0f});
    setMatrixRow(m, 1, {y.x, y.y, y.z, 0.0f});
    setMatrixRow(m, 2, {z.x, z.y, z.z, 0.0f});
    return m;
}

// Row 2 comes out as the unit direction: sy * v.x + cy * v.z is the horizontal length, so pitch is
// the angle above or below the ground plane. For v = (1, 0, 0) yaw is pi/2, pitch 0 and row 2 is
// (1, 0, 0). A zero vector gives both angles 0 and so the identity.
Matrix44 yawPitchRotation(const Vector3& v) {
    const f32 yaw = wrapCameraEffectAngle(std::atan2(v.x, v.z));
    const f32 sy = std::sin(yaw), cy = std::cos(yaw);
    const f32 pitch = wrapCameraEffectAngle(-std::atan2(v.y, sy * v.x + cy * v.z));
    const f32 sp = std::sin(pitch), cp = std::cos(pitch);
    return rotationRows({cy, 0.0f, -sy, 0.0f}, {sp * sy, cp, sp * cy, 0.0f}, {cp * sy, -sp, cp * cy, 0.0f});
}

Matrix44 shortestTurnRotation(const Vector3& v) {
    const Vector3 d{0.0f, 0.0f, 1.0f, 0.0f};
    const bool zero = v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
    const Vector3 u = zero ? d : normalised(v);
    const f32 k = dot(d, u);
    Vector4 q;
    // Near -Z the cross product and f both shrink towards 0, so the axis can't be taken from them.
    // Directions within about 2.6 degrees of -Z all get the same half turn.
    if (k < kOppositeCosine) {
        Vector3 helper = d;
        if (std::fabs(d.x) < 0.01f)
            helper = {1.0f, 0.0f, 0.0f, 0.0f};
        else if (std::fabs(d.y) < 0.01f)
            helper = {0.0f, 1.0f, 0.0f, 0.0f};
        const Vector3 axis = normalised(cross(helper, d));
        const f32 s = std::sin(kHalfTurnHalfAngle);
        q = {axis.x * s, axis.y * s, axis.z * s, std::cos(kHalfTurnHalfAngle)};
    } else {
        // f is twice the cosine of half the angle, so cross / f has the length of that half
        // angle's sine and q is already a unit quaternion. For u = (1, 0, 0), k is 0, f is 1.414
        // and q is (0, 0.707, 0, 0.707), a quarter turn about Y.
        const f32 f = std::sqrt((k + 1.0f) * 2.0f);
        const Vector3 axis = scale(cross(d, u), 1.0f / f);
        q = {axis.x, axis.y, axis.z, f * 0.5f};
    }
    return makePoseMatrix(Vector3{}, q);
}

// The first camera of the draw views 0-7 that has one; null without the camera system.
uCamera* viewCamera(u32 views) {
    const CameraHooks* hooks = cameraHooks();
    if (hooks == nullptr)
        return nullptr;
    for (u32 i = 0; i < uBaseEffect::kViewports; ++i)
        if ((views >> i & 1u) != 0)
            if (uCamera* camera = hooks->viewportCamera(i))
                return camera;
    return nullptr;
}

Vector4 carried(const Vector4& p, const Matrix44& m) {
    const Vector3 r = rowTimes(Vector3{p.x, p.y, p.z, 0.0f}, m, true);
    return {r.x, r.y, r.z, 0.0f};
}

// The shift that brings one coordinate back inside [-half, half], or 0.
f32 wrapShift(f32 value, f32 half) {
    // One shift is a whole box length: with half = 5, a value of 6 gets -10 and lands at -4. A
    // value exactly on a face stays put.
    if (value < -half)
        return 2.0f * half;
    if (value > half)
        return -2.0f * half;
    return 0.0f;
}

void wrapGenerator(cParticleGenerator& generator) {
    Matrix44 frame = identityMatrix();
    if (generator.mpJointSlot != nullptr)
        generator.mpJointSlot->getScaledFrameMatrix(frame);
    Matrix44 inverse = identityMatrix();
    invert(frame, inverse); // a singular frame keeps the identity
    f32 shape[6];
    cParticleGenerator::readShapeParams(generator.mCommonBlock, CommonBlock::kShapeParams, shape);
    const f32 hx = shape[0], hy = shape[2], hz = shape[4];
    for (ParticleRecord* p = generator.mpActiveHead; p != nullptr; p = p->mpNext) {
        Vector4& current = p->mPos[p->currentHalf()];
        Vector4& previous = p->mPos[p->previousHalf()];
        const Vector4 local = carried(current, inverse);
        const Vector4 s{wrapShift(local.x, hx), wrapShift(local.y, hy), wrapShift(local.z, hz), 0.0f};
        if (s.x == 0.0f && s.y == 0.0f && s.z == 0.0f)
            continue;
        // The previous position takes the shift computed from the current one and isn't tested
        // itself, so the step between the two survives the wrap. With hx = 5, current 6 and
        // previous 4.5 become -4 and -5.5, still 1.5 apart.
        const Vector4 before = carried(previous, inverse);
        current = carried(add4(local, s), frame);
        previous = carried(add4(before, s), frame);
    }
}

} // namespace camera_effect

namespace CE = camera_effect;

// Whole turns are dropped first, then the rest is lifted to be non-negative and folded at pi. So
// 4.0 becomes about -2.28, -4.0 becomes about 2.28, and pi itself becomes -pi.
f32 wrapCameraEffectAngle(f32 angle) {
    const f32 turns = std::trunc(angle * CE::kInverseTwoPi);
    f32 a = angle - turns * CE::kTwoPi;
    if (angle < 0.0f)
        a += CE::kTwoPi;
    if (a >= CE::kPi)
        a -= CE::kTwoPi;
    return a;
}

Matrix44 cameraEffectRotation(const Vector3& direction, bool yawPitch) {
    return yawPitch ? CE::yawPitchRotation(direction) : CE::shortestTurnRotation(direction);
}

uCameraEffect::uCameraEffect() {
    setJointMode(true);
}

void uCameraEffect::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    list->append(DvProperty::makeStructural(this, PT::Group, "Camera Parmeter", PA::Transient));
    list->append(DvProperty(this, "mRepeatFlag", PT::Bool, 0, &mRepeatFlag));
    list->append(DvProperty(this, "mYAngleFlag", PT::Bool, 0, &mYAngleFlag));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
    uEffect::registerProperties(list);
}

void uCameraEffect::lateMove() {
    uEffect::lateMove();
    if (mRepeatFlag && !hasFlag(kModeUnitGenerator))
        wrapParticles();
}

void uCameraEffect::updateWorldMatrix() {
    mLmat = makePoseMatrix(mOfs, mQuat);
    Matrix44 frame = identityMatrix();
    if (uCamera* camera = CE::viewCamera(getDrawView())) {
        Vector3 target;
        camera->getTargetPosition(target);
        frame = cameraEffectRotation(sub(target, camera->mCameraPos), mYAngleFlag);
        setMatrixRow(frame, 3, {camera->mCameraPos.x, camera->mCameraPos.y, camera->mCameraPos.z, 1.0f});
    }
    // The local pose comes first in the product, so mOfs is measured along the camera's axes, not
    // the world's.
    mBaseMatrix = multiply(mLmat, frame);
    mPos = {mBaseMatrix.m[3][0], mBaseMatrix.m[3][1], mBaseMatrix.m[3][2], 0.0f};
    mWmat = mBaseMatrix;
    // Row 3 is left out, so mScale resizes the effect about its own origin without moving it.
    const f32 scales[3] = {mScale.x, mScale.y, mScale.z};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            mWmat.m[r][c] *= scales[r];
}

void uCameraEffect::wrapParticles() {
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        if ((m->mState & ParticleState::kEnabled) != 0 && m->isKindOf(&cParticleGenerator::sDTI))
            CE::wrapGenerator(*static_cast<cParticleGenerator*>(m));
}
