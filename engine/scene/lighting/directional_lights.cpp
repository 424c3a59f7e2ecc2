/*
 * Fills the shader constants and function keys of the light that is lit per pixel, and turns each
 * of the three kinds into harmonics on request. The per-pixel light does its shader work in
 * lateMove: it completes the main block first, then copies it to the approximate block and changes
 * the entries that differ. The harmonics are computed from the members, or from the draw context's
 * view, so they do not depend on lateMove having run.
 */
#include "engine/scene/lighting/directional_lights.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/spherical_harmonics.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"

DV_DEFINE_CLASS(uInfiniteLight)
DV_DEFINE_CLASS(uHemiSphereLight)
DV_DEFINE_CLASS(uBackLight)

namespace {

// Clears the record first, so coefficients the projection does not write are zero and not left
// over from another light. The colour's w is dropped.
void projectDirectional(const Vector3& direction, const Vector4& colour, ShLighting* out) {
    *out = ShLighting{};
    shProjectDirectional(direction, Vector3{colour.x, colour.y, colour.z, 0.0f}, out->mChannels[0],
                         out->mChannels[1], out->mChannels[2]);
}

} // namespace

uInfiniteLight::uInfiniteLight() {
    setKind(kKind);
    mFlags |= kAttrDefault;
}

void uInfiniteLight::registerProperties(DvPropertyList* list) {
    uLight::registerProperties(list);
    appendShadowGroups(list);
    list->append(DvProperty(this, "mDir", PropertyType::Vector3, 0, &mDir));
}

void uInfiniteLight::lateMove() {
    const Vector3 c = signedColour();
    LightConstantBlock& block = constants();
    f32* f = block.f;
    f[8] = c.x;
    f[9] = c.y;
    f[10] = c.z;
    f[0] = f[1] = f[2] = 0.0f;
    f[4] = mDir.x;
    f[5] = mDir.y;
    f[6] = mDir.z;
    // Without hooks or a camera for viewport 0, the raw mDir written above stays in the block.
    if ((mFlags & kCameraRelative) != 0) {
        const CameraHooks* hooks = cameraHooks();
        if (uCamera* camera = hooks != nullptr ? hooks->viewportCamera(0) : nullptr) {
            // mDir is a camera-space direction.
            Matrix44 view;
            camera->getViewMatrix(view);
            // Multiplying by the rows of the view's rotation applies its transpose, which for a
            // rotation is the inverse, so the camera-space direction becomes a world one. A mDir
            // of (0, 0, 1) picks out the view's third column.
            for (u32 i = 0; i < 3; ++i)
                f[4 + i] = view.m[i][0] * mDir.x + view.m[i][1] * mDir.y + view.m[i][2] * mDir.z;
        }
    }
    writeCommonTerms(block);

    if (takesFunctionKey()) {
        const u32 m = mode();
        mFunctionKey = LightParam::kInfiniteKey[m];
        if (m == 3) {
            const f32 k = balanceScale();
            f[8] = c.x * k;
            f[9] = c.y * k;
            f[10] = c.z * k;
        }
        LightConstantBlock& approx = approxConstants();
        // Copied only now, so that the approximate block also gets the colour scaled for mode 3.
        approx = block;
        f32* a = approx.f;
        a[4] = a[5] = a[6] = 0.0f;
        // The raw direction: the approximate function has no camera-relative form.
        a[0] = mDir.x * kApproximateDistance;
        a[1] = mDir.y * kApproximateDistance;
        a[2] = mDir.z * kApproximateDistance;
        a[12] = 0.0f;
        a[13] = 0.0f;
        a[14] = -8.0f;
        a[15] = 1.0f;
        a[16] = 1.0f;
        a[17] = a[18] = a[19] = 0.0f;
        mApproxFunctionKey = LightParam::kApproximateKey;
    }
    uLight::lateMove();
}

bool uInfiniteLight::projectToSH(cDraw*, const f32*, ShLighting* out) {
    // The harmonics take the light as it is: neither negated nor camera-relative.
    projectDirectional(xyzOf(mDir), mColor, out);
    return true;
}

uHemiSphereLight::uHemiSphereLight() {
    mColor = Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    mFlags |= kShOnly;
}

void uHemiSphereLight::registerProperties(DvPropertyList* list) {
    uLight::registerProperties(list);
    list->append(DvProperty(this, "mRevColor", PropertyType::Vector3, 0, &mRevColor));
    list->append(DvProperty(this, "mDir", PropertyType::Vector3, 0, &mDir));
}

bool uHemiSphereLight::projectToSH(cDraw*, const f32*, ShLighting* out) {
    *out = ShLighting{};
    shProjectGradient(xyzOf(mDir), xyzOf(mColor), xyzOf(mRevColor), out->mChannels[0], out->mChannels[1],
                      out->mChannels[2]);
    return true;
}

uBackLight::uBackLight() {
    mFlags |= kShOnly;
}

bool uBackLight::projectToSH(cDraw* ctx, const f32*, ShLighting* out) {
    // The negated third column of the view: the viewing direction in world space.
    const Matrix44* view = ctx->getViewMatrix();
    const Vector3 d{-view->m[0][2], -view->m[1][2], -view->m[2][2], 0.0f};
    projectDirectional(d, mColor, out);
    return true;
}
