// The water unit's frame update: placement and bounds, the scrolling offsets and wave phases, the
// ripples, the camera's side of the surface and the bubble wave surfaces.

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/scene/water/water.h"
#include "engine/scene/water/water_local.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace water_update {

// The single-precision 2 pi, as the phases have always been reduced by.
constexpr long double kTwoPi = 6.2831854820251465L;
constexpr u32 kViewportCount = 8;

Matrix44 rotationZ(f32 a) {
    Matrix44 m = identityMatrix();
    const f32 c = std::cos(a), s = std::sin(a);
    m.m[0][0] = c, m.m[0][1] = s;
    m.m[1][0] = -s, m.m[1][1] = c;
    return m;
}
Matrix44 rotationX(f32 a) {
    Matrix44 m = identityMatrix();
    const f32 c = std::cos(a), s = std::sin(a);
    m.m[1][1] = c, m.m[1][2] = s;
    m.m[2][1] = -s, m.m[2][2] = c;
    return m;
}
Matrix44 rotationY(f32 a) {
    Matrix44 m = identityMatrix();
    const f32 c = std::cos(a), s = std::sin(a);
    m.m[0][0] = c, m.m[0][2] = -s;
    m.m[2][0] = s, m.m[2][2] = c;
    return m;
}

// The remainder that keeps the dividend's sign.
void wrapUnit(Float2& v) {
    v.x = std::fmod(v.x, 1.0f);
    v.y = std::fmod(v.y, 1.0f);
}

void advance(Float2& offset, const Float2& speed, f32 dt) {
    offset.x += speed.x * dt;
    offset.y += speed.y * dt;
    wrapUnit(offset);
}

} // namespace water_update

namespace WUp = water_update;

void uWater::move() {
    const f32 dt = mDeltaTime;

    Matrix44 world = identityMatrix();
    world.m[0][0] = mScale.x;
    world.m[1][1] = mScale.y;
    world.m[2][2] = mScale.z;
    world = multiply(world, WUp::rotationZ(mAngle.z));
    world = multiply(world, WUp::rotationX(mAngle.x));
    world = multiply(world, WUp::rotationY(mAngle.y));
    world.m[3][0] = mPos.x;
    world.m[3][1] = mPos.y;
    world.m[3][2] = mPos.z;
    mWorldMatrix = world;

    // The local box: the grid's square and the waves' reach, or the model's box about its centre
    // (the centre added in world units, neither turned nor scaled).
    Matrix44 box = world;
    f32 e[3];
    if (mpModel == nullptr) {
        e[0] = 1000.0f * mScale.x;
        e[1] = mWaveHeight.x + mWaveHeight.y + mWaveHeight.z + mWaveHeight.w;
        e[2] = 1000.0f * mScale.z;
    } else {
        const Vector4& lo = mpModel->mBoundingBoxMin;
        const Vector4& hi = mpModel->mBoundingBoxMax;
        const f32 m[3] = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        const f32 top[3] = {hi.x, hi.y, hi.z};
        for (u32 k = 0; k < 3; ++k) {
            e[k] = top[k] - m[k];
            box.m[3][k] += m[k];
        }
    }
    Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    Vector3 hi{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    for (u32 corner = 0; corner < 8; ++corner) {
        const Vector4 p{(corner & 1) != 0 ? e[0] : -e[0], (corner & 2) != 0 ? e[1] : -e[1],
                        (corner & 4) != 0 ? e[2] : -e[2], 1.0f};
        const Vector4 q = rowTimesMatrix(p, box);
        lo = Vector3{std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z), 0.0f};
        hi = Vector3{std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z), 0.0f};
    }
    mBoundsMin = lo;
    mBoundsMax = hi;

    WUp::advance(BubbleOffset, BubbleOffsetSpeed, dt);
    WUp::advance(MaskingBubbleOffset, MaskingBubbleOffsetSpeed, dt);

    f32* phase = &mWavePhase.x;
    const f32* speed = &mWaveSpeed.x;
    for (u32 i = 0; i < 4; ++i) {
        phase[i] += speed[i] * dt;
        phase[i] = static_cast<f32>(std::fmod(static_cast<long double>(phase[i]), WUp::kTwoPi));
    }

    WUp::advance(mDetailOffset, mDetailSpeed, dt);
    WUp::advance(mDetailOffset2, mDetailSpeed2, dt);

    for (u32 i = 0; i < mRippleNum; ++i)
        updateRipple(mpRipples[i], dt);

    // Only the first viewport of the draw mask that shows a camera decides; without one the
    // property value stands.
    if (mAutoFog) {
        const CameraHooks* cameras = cameraHooks();
        const u32 views = getDrawView();
        for (u32 v = 0; cameras != nullptr && v < WUp::kViewportCount; ++v) {
            if ((views >> v & 1u) == 0)
                continue;
            uCamera* camera = cameras->viewportCamera(v);
            if (camera == nullptr)
                continue;
            Vector4 eye;
            uCamera::calcEyePosition(camera, eye);
            const f32 surface = (mBoundsMin.y + mBoundsMax.y) * 0.5f;
            mPlace = surface > eye.y ? 1u : 0u;
            break;
        }
    }

    if (!mBubbleMapEnable) {
        water_gpu::releaseObject(mpWaveSurface[0]);
        water_gpu::releaseObject(mpWaveSurface[1]);
        return;
    }
    for (nDraw::Texture*& surface : mpWaveSurface) {
        if (surface != nullptr)
            continue;
        surface = new (size_t{16}) nDraw::Texture(kWaveSurfaceSize, kWaveSurfaceSize, 1, 1, kFloatFormat,
                                                  kTargetUsage, 0, nullptr, nullptr);
        // The draw clears both before their first step.
        mWaveSurfaceReady = false;
    }
}
