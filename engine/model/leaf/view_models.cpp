/*
 * Each model here changes the draw context around its base class's drawing instead of drawing
 * anything itself. The sky and plane-clipped draws save what the context holds, set their own
 * value, call the base draw and put the old value back. The mirrored model works per primitive,
 * choosing a culling state from the material's own cull mode. The clip plane is stored in world
 * space, its distance is re-derived when the unit moves or the offset is set, and it is converted
 * to clip space at draw time.
 */
#include "engine/model/leaf/view_models.h"

#include "engine/app/resource/resource.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/base/model_shading_rows.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/material/material.h"
#include "engine/render/scene_system/scene_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uModelSky)
DV_DEFINE_CLASS(uModelSymmetry)
DV_DEFINE_CLASS(uModelPlaneClip)

namespace {

// Attribute halves of the entries.
constexpr u32 kViewModelGroup = 0x6;
constexpr u32 kViewModelGroupEnd = 0x2;
// A normal shorter than this is kept as given.
constexpr f32 kPlaneNormalMinLength = 1.1920929e-7f;

} // namespace

// ---- the sky model ----

uModelSky::~uModelSky() {
    // Iterates by reference, so the null written after the release lands in the member and not in
    // a copy.
    for (cResource*& map : mpBaseMap) {
        if (map != nullptr)
            cResource::release(map);
        map = nullptr;
    }
}

void uModelSky::registerProperties(DvPropertyList* list) {
    uBaseModel::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "BaseMaps", kViewModelGroup));
    // One array entry covers both slots, starting at the first pointer.
    list->append(DvProperty(this, "mpBaseMap", "resource", static_cast<void*>(mpBaseMap),
                            PropertyAttribute::Array, kBaseMaps));
    list->append(DvProperty(this, "mLerp", PropertyType::F32, 0, &mLerp));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "Fog", kViewModelGroup));
    list->append(DvProperty(this, "mFogMulRate", PropertyType::F32, 0, &mFogMulRate));
    list->append(DvProperty(this, "mFogAddRate", PropertyType::F32, 0, &mFogAddRate));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kViewModelGroupEnd));
}

void uModelSky::draw(cDraw* ctx) {
    // Taken by value before the option changes; both the value and the tag are needed to restore
    // the slot after the base draw.
    const ShaderParamSlot previous = ctx->param(kOptionParameter);
    // Selecting the option it already has records nothing.
    ctx->setParameterEntry(kOptionParameter, kSkyOptionHandle);
    // A null block only skips the factors; the model is still drawn.
    if (f32* fog = ctx->allocConstants(kFogBlockParameter)) {
        // A block declared shorter than the two factors takes only what fits.
        const u32 words = ctx->blockWords(kFogBlockParameter);
        fog[0] = mFogMulRate;
        if (words >= 2)
            fog[1] = mFogAddRate;
    }
    uBaseModel::draw(ctx);
    // Writes (and logs) only when the draw left another option.
    ctx->setParameter(kOptionParameter, previous.value, previous.tag);
}

void uModelSky::selectPrimitiveOptions(cDraw* ctx) {
    ctx->setParameterEntry(kOptionParameter, kSkyOptionHandle);
}

// ---- the mirrored model ----

u32 uModelSymmetry::materialCullMode(const nDraw::Material* material) {
    // A result of 0 is a mode setMirroredCullMode ignores, so a material without a state leaves
    // the culling as it is.
    if (material == nullptr || material->mpRasterizerState == nullptr)
        return 0;
    u32 word;
    // Copies the first four bytes of the description, which avoids reading them through a pointer
    // of another type.
    std::memcpy(&word, material->mpRasterizerState->mDesc, sizeof word);
    // For example, a word of 0x10 gives 0x10 >> 3 = 2, so cull mode 2; bits 0-2 are shifted out
    // and bits above 5 are masked off.
    return (word >> 3) & 7u;
}

void uModelSymmetry::setMirroredCullMode(cDraw* ctx, u32 cullMode) {
    // Also guards the table index below: mode 1 reads entry 0 (428) and mode 2 entry 1 (441),
    // while mode 0 would wrap around to a huge index.
    if (cullMode != 1 && cullMode != 2)
        return;
    // The parameter's value holds the address of the state object, hence the cast from an integer.
    ctx->setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(ctx->param(kMirroredCullState[cullMode - 1]).value));
}

void uModelSymmetry::drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials,
                                    const Vector4* position, s32 cullMask, s32 shadow) {
    (void)shadow;
    drawPrimitiveList(ctx, model, materials, position, cullMask, true);
}

// The option is set whatever the cull mode is, so a material of mode 0 keeps its culling state but
// still gets the mirrored option.
void uModelSymmetry::mirrorPrimitiveMaterial(cDraw* ctx, nDraw::Material* material) {
    setMirroredCullMode(ctx, materialCullMode(material));
    ctx->setParameterEntry(kOptionParameter, kMirroredOptionHandle);
}

// ---- the plane-clipped model ----

void uModelPlaneClip::registerProperties(DvPropertyList* list) {
    uModel::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "ClipPlane", kViewModelGroup));
    list->append(DvProperty(this, "mEnableClip", PropertyType::Bool, 0, &mEnableClip));
    // Goes through accessors and not the field's address, so that a written normal is normalised
    // and a written offset re-derives the distance. With the offset listed second, applying the
    // entries in order computes d from the new normal.
    list->append(DvProperty(this, PropertyType::Vector3, "mPlaneNormal",
                            propertyGetter<PropertyType::Vector3, &uModelPlaneClip::getPlaneNormal>(),
                            propertySetter<PropertyType::Vector3, &uModelPlaneClip::setPlaneNormal>(), 0));
    list->append(DvProperty(this, PropertyType::Vector3, "mPlaneOffset",
                            propertyGetter<PropertyType::Vector3, &uModelPlaneClip::getPlaneOffset>(),
                            propertySetter<PropertyType::Vector3, &uModelPlaneClip::setPlaneOffset>(), 0));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kViewModelGroupEnd));
}

void uModelPlaneClip::move() {
    // The base move comes first, so that the plane follows any change it makes to mWmat.
    uModel::move();
    if (mEnableClip)
        attachPlane();
}

void uModelPlaneClip::draw(cDraw* ctx) {
    f32 plane[4];
    // A matrix that can't be inverted falls back to an unclipped draw, leaving the context's plane
    // untouched.
    if (!mEnableClip || !clipSpacePlane(mPlane, *ctx->getViewProjectionMatrix(), plane)) {
        uModel::draw(ctx);
        return;
    }
    f32 previous[4];
    const f32* held = ctx->getClipPlane();
    // The four values are copied out because the pointer may refer to storage that setClipPlane
    // overwrites. Afterwards it serves only to tell whether there was a plane, and null puts back
    // none.
    if (held != nullptr)
        std::copy(held, held + 4, previous);
    ctx->setClipPlane(plane);
    uModel::draw(ctx);
    ctx->setClipPlane(held != nullptr ? previous : nullptr);
}

bool uModelPlaneClip::clipSpacePlane(const Vector4& plane, const Matrix44& viewProjection, f32 out[4]) {
    // A clip point c = [p 1] M, so [p 1] . plane = c . (M^-1 plane).
    Matrix44 inverse;
    if (!invert(viewProjection, inverse))
        return false;
    const f32 w[4] = {plane.x, plane.y, plane.z, plane.w};
    // Multiplies the inverse by the plane as a column. With a matrix that scales x, y and z by 2,
    // the plane y = 3, (0, 1, 0, -3), becomes (0, 0.5, 0, -3); the point y = 3 lands at y = 6, and
    // 0.5 * 6 - 3 is still 0.
    for (u32 r = 0; r < 4; ++r)
        out[r] =
            inverse.m[r][0] * w[0] + inverse.m[r][1] * w[1] + inverse.m[r][2] * w[2] + inverse.m[r][3] * w[3];
    return true;
}

void uModelPlaneClip::setPlaneNormal(const Vector3& normal) {
    const f32 length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    // Keeps a zero normal from dividing by zero. A normal of (0, 3, 4) has length 5 and is stored
    // as (0, 0.6, 0.8).
    if (length >= kPlaneNormalMinLength) {
        mPlane.x = normal.x / length;
        mPlane.y = normal.y / length;
        mPlane.z = normal.z / length;
    } else {
        mPlane.x = normal.x;
        mPlane.y = normal.y;
        mPlane.z = normal.z;
    }
}

Vector3 uModelPlaneClip::getPlaneNormal() const {
    return Vector3{mPlane.x, mPlane.y, mPlane.z, 0.0f};
}

void uModelPlaneClip::setPlaneOffset(const Vector3& offset) {
    mPlaneOffset = Vector3{offset.x, offset.y, offset.z, 0.0f};
    // Runs even with clipping off, so d already fits the offset when mEnableClip is turned on.
    attachPlane();
}

Vector3 uModelPlaneClip::getPlaneOffset() const {
    return Vector3{mPlaneOffset.x, mPlaneOffset.y, mPlaneOffset.z, 0.0f};
}

void uModelPlaneClip::attachPlane() {
    const f32 x = mWmat.m[3][0] + mPlaneOffset.x;
    const f32 y = mWmat.m[3][1] + mPlaneOffset.y;
    const f32 z = mWmat.m[3][2] + mPlaneOffset.z;
    // Solves normal . p + d = 0 for the attachment point. With the unit at (10, 2, 0), offset (0,
    // 1, 0) and normal (0, 1, 0), d is -3, the plane y = 3.
    mPlane.w = -(mPlane.x * x + mPlane.y * y + mPlane.z * z);
}
