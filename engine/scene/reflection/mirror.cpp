// The mirror's placement, properties and targets.
#include "engine/scene/reflection/mirror.h"

#include "engine/app/resource/resource.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_system.h"
#include "engine/scene/reflection/reflection_local.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(uMirror)

namespace mirror_unit {

namespace PA = PropertyAttribute;

constexpr u32 kGroupAttributes = PA::Transient | PA::Tool0004;
constexpr u32 kDebugAttributes = PA::Transient;
// The element's type, component count and flag; where it sits is the mirror's to choose.
constexpr u32 kElementFormatMask = 0x8003FFFFu;

// Takes the element word from the first vertex format in the shader package with an element named
// "Normal". Without a shader system, a package or such an element, the default word built at the
// top is returned with no name set here.
MirrorNormalElement findNormalElement() {
    MirrorNormalElement found;
    found.mWord = nDraw::VertexElementDesc::makeWord(uMirror::kDefaultNormalType, 4, 0, 0);
    const sShader2* shaders = sShader2::spInstance;
    const rShader2* package = shaders != nullptr ? shaders->mpShader : nullptr;
    if (package == nullptr)
        return found;
    for (u32 i = 0; i < package->getObjectNum(); ++i) {
        const MfxObject object = package->getObject(i);
        if (object.kind() != ShaderObjectKind::kVertexFormat)
            continue;
        for (u32 e = 0; e < object.vertexElementCount(); ++e) {
            const char* name = object.vertexElementName(e);
            if (name != nullptr && std::strcmp(name, "Normal") == 0) {
                found.mpName = name;
                // Keeps bits 0 to 17 and bit 31 and clears bits 18 to 30, so the element's place
                // in that format does not carry over.
                found.mWord = object.vertexElements()[e].mWord & kElementFormatMask;
                return found;
            }
        }
    }
    return found;
}

// Reflection in the plane z = 0: (1, 2, 3) goes to (1, 2, -3). It is the starting value until
// move() computes the real one.
Matrix44 planeReflection() {
    Matrix44 m = identityMatrix();
    m.m[2][2] = -1.0f;
    return m;
}

Vector3 readAngle(uMirror* unit) {
    return unit->getAngle();
}
void writeAngle(uMirror* unit, const Vector3& angles) {
    unit->setAngle(angles);
}
f32 readDrawDist(uMirror* unit) {
    return unit->mDrawDist;
}
void writeDrawDist(uMirror* unit, f32 value) {
    unit->mDrawDist = value;
}
ColorRgba8 readClearColor(uMirror* unit) {
    return unit->mClearColor;
}
void writeClearColor(uMirror* unit, const ColorRgba8& colour) {
    unit->mClearColor = colour;
}
Float2 readRectSize(uMirror* unit) {
    return unit->mRectSize;
}
void writeRectSize(uMirror* unit, const Float2& size) {
    unit->mRectSize = size;
}
f32 readFar(uMirror* unit) {
    return unit->getFar();
}
void writeFar(uMirror* unit, f32 value) {
    unit->setFar(value);
}
// The accessor returns a reference to a cResource pointer, so the pointer is parked in
// thread-local storage that outlives the call. The next read on the same thread, even for another
// mirror, overwrites it, so the value has to be used or copied before then.
cResource* const& readTexture(uMirror* unit) {
    thread_local cResource* held;
    held = unit->getRenderTexture();
    return held;
}
// setRenderTexture ignores null and resources of another kind, so such a write keeps the held
// texture.
void writeTexture(uMirror* unit, cResource* const& resource) {
    unit->setRenderTexture(resource);
}

} // namespace mirror_unit

namespace MRU = mirror_unit;

// The normal element is looked up during construction, so it holds the default word if the shader
// package is not there yet.
uMirror::uMirror()
    : mWmat(identityMatrix()), mReflection(MRU::planeReflection()), mNormalElement(MRU::findNormalElement()) {
    setDrawMode(1);
}

uMirror::~uMirror() {
    if (mpRTTex != nullptr)
        cResource::release(mpRTTex);
    mpRTTex = nullptr;
    reflection_gpu::releaseObject(mpRTMirror);
    reflection_gpu::releaseObject(mpBlurTemp);
    reflection_gpu::releaseObject(mpDepthStencil);
}

void uMirror::setRenderTexture(cResource* resource) {
    // Null is refused too, so this cannot clear the texture; the destructor drops the last
    // reference.
    if (resource == nullptr || resource->dynamicCast(&rRenderTargetTexture::sDTI) == nullptr)
        return;
    // The new reference first: the held texture may be the same one, and its last reference.
    cResource::addRef(resource);
    if (mpRTTex != nullptr)
        cResource::release(mpRTTex);
    mpRTTex = static_cast<rRenderTargetTexture*>(resource);
    // The other targets take their size from this texture, so they are rebuilt, but not until
    // prepareDraw() runs. Setting the held texture again also marks them.
    mTargetsDirty = true;
}

// A null unit fails the cast as well, so passing null clears the parent.
void uMirror::setParent(cUnit* unit) {
    // By the C++ class: uCoord's record is the model library's to register.
    if (dynamic_cast<uCoord*>(unit) != nullptr)
        mpParent.set(unit);
    else
        mpParent.reset();
}

uCoord* uMirror::getParent() const {
    return mpParent.as<uCoord>();
}

void uMirror::setFar(f32 value) {
    mFar = std::max(value, kMinFar);
}

// The angles are not stored: they are worked out from mQuat with the position left at zero.
// Reading back may give other angles than were set, when both describe the same turn.
Vector3 uMirror::getAngle() const {
    return matrixToEulerZXY(makePoseMatrix(Vector3{}, mQuat));
}

void uMirror::setAngle(const Vector3& angles) {
    // The ZXY order has to match the one getAngle() takes the quaternion apart with, or each read
    // and write would change the rotation.
    mQuat = rotationQuaternion(makeRotationInOrder(angles, EulerZXY));
}

void uMirror::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto group = [&](const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributes));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    cUnit::registerProperties(list);
    group("Coord", MRU::kGroupAttributes);
    list->append(DvProperty(this, "mPos", PT::Vector3, PA::SceneToo, &mPos));
    // mAngle and mQuat are two views of one rotation, so writing the angle replaces mQuat.
    list->append(DvProperty(this, PT::Vector3, "mAngle", propertyGetter<PT::Vector3, &MRU::readAngle>(),
                            propertySetter<PT::Vector3, &MRU::writeAngle>(), PA::Transient));
    list->append(DvProperty(this, "mQuat", PT::Quaternion, PA::SceneToo, &mQuat));
    list->append(DvProperty(this, PT::ClassRef, "mpParent",
                            propertyGetter<PT::ClassRef, &reflection_gpu::readParentOf<uMirror>>(),
                            propertySetter<PT::ClassRef, &reflection_gpu::writeParentOf<uMirror>>(),
                            PA::ReferenceOnly));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
    groupEnd();
    group("Debug", MRU::kDebugAttributes);
    list->append(DvProperty(this, "mReflection", PT::Matrix44, PA::Bookkeeping, &mReflection));
    list->append(DvProperty(this, "mWmat", PT::Matrix44, PA::Bookkeeping, &mWmat));
    groupEnd();
    group("Mirror", MRU::kGroupAttributes);
    list->append(DvProperty(this, PT::F32, "mDrawDist", propertyGetter<PT::F32, &MRU::readDrawDist>(),
                            propertySetter<PT::F32, &MRU::writeDrawDist>()));
    list->append(DvProperty(this, PT::Color, "mClearColor", propertyGetter<PT::Color, &MRU::readClearColor>(),
                            propertySetter<PT::Color, &MRU::writeClearColor>()));
    list->append(DvProperty(this, PT::Float2, "mRectSize", propertyGetter<PT::Float2, &MRU::readRectSize>(),
                            propertySetter<PT::Float2, &MRU::writeRectSize>()));
    // The accessor applies the lower limit in setFar, which a direct write to the field would
    // bypass.
    list->append(DvProperty(this, PT::F32, "mFar", propertyGetter<PT::F32, &MRU::readFar>(),
                            propertySetter<PT::F32, &MRU::writeFar>()));
    list->append(DvProperty(this, "mpRTTex", "resource", propertyGetter<PT::Custom, &MRU::readTexture>(),
                            propertySetter<PT::Custom, &MRU::writeTexture>(), PA::Accessor));
    list->append(DvProperty(this, "mBlur", PT::F32, 0, &mBlur));
    list->append(DvProperty(this, "mDisp", PT::Bool, 0, &mDisp));
    list->append(DvProperty(this, "mMSAA", PT::U32, 0, &mMSAA));
    groupEnd();
}

// Runs in a fixed order: the world matrix, the world position taken from it, the plane through
// that position, then the reflection in that plane.
void uMirror::move() {
    const Matrix44 local = makePoseMatrix(mPos, mQuat);
    mWmat = local;
    // A parent being killed or gone is dropped, not followed.
    if (!mpParent.empty() && mpParent.alive() == nullptr)
        mpParent.reset();
    // Stays null without a parent or when the parent has no matrix for mParentNo; the mirror's own
    // pose is then its world pose.
    const Matrix44* parent = nullptr;
    if (uCoord* coord = getParent())
        parent = coord->getJointMatrix(mParentNo);
    if (parent != nullptr) {
        // With row vectors the left factor applies first: the mirror's own pose, then the parent
        // joint.
        mWmat = multiply(local, *parent);
        const Vector4 origin = rowTimesMatrix(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, mWmat);
        // A w of 0 puts the position at the origin instead of dividing by zero.
        const f32 f = origin.w != 0.0f ? 1.0f / origin.w : 0.0f;
        mWorldPos = Vector3{origin.x * f, origin.y * f, origin.z * f, 0.0f};
    } else {
        mWorldPos = withoutW(mPos);
    }
    // Row 2 is the mirror's local z axis in the world, so the mirror faces along its own z.
    const Vector3 n{mWmat.m[2][0], mWmat.m[2][1], mWmat.m[2][2], 0.0f};
    // Points p on the mirror satisfy dot(n, p) + w = 0. An unrotated mirror at (0, 0, 5) has n =
    // (0, 0, 1) and w = -5, so a point at z = 5 gives 0.
    mPlane = Vector4{n.x, n.y, n.z, -dot(n, mWorldPos)};
    mReflection = makeReflection(mPlane);
}

void uMirror::createTargets() {
    using reflection_gpu::releaseObject;
    // The old targets go first, so with no texture to size them by, none are left behind.
    releaseObject(mpRTMirror);
    releaseObject(mpBlurTemp);
    releaseObject(mpDepthStencil);
    const nDraw::Texture* texture = mpRTTex != nullptr ? mpRTTex->getTexture() : nullptr;
    if (texture == nullptr)
        return;
    const u32 w = texture->getWidth();
    const u32 h = texture->getHeight();
    // Owned by the class name: mirrors of one size share the named targets.
    const char* owner = getDTI()->name();
    mpRTMirror =
        new (size_t{16}) nDraw::Texture(owner, "RTMirror", w, h, 1, 1, kMirrorFormat, kTargetUsage, 0);
    // Made without an owner or a name, so unlike the other two it belongs to this mirror alone.
    mpBlurTemp = new (size_t{16}) nDraw::Texture(w, h, 1, 1, kBlurFormat, kTargetUsage, 0, nullptr, nullptr);
    mpDepthStencil =
        new (size_t{16}) nDraw::Texture(owner, "Depth Stencil", w, h, 1, 1, kDepthFormat, kDepthUsage, 0);
}

void uMirror::prepareDraw() {
    // Makes the rebuild happen once per change of texture, however many times this is called
    // between changes.
    if (!mTargetsDirty)
        return;
    if (mpRTTex != nullptr)
        createTargets();
    // Cleared without a texture as well; setRenderTexture raises it again when one arrives.
    mTargetsDirty = false;
}
