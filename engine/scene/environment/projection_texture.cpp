/*
 * Creates the texture projector unit, exposes its settings as properties and lets it follow a
 * camera. While a camera is set, move copies its position, axes, clip distances and lens into the
 * plain fields that the properties and setters also write, and calcViewProjection reads those
 * fields, so a projector works the same without a camera. The texture is a counted reference,
 * handed back by the destructor. The camera is a UnitRef that move drops once it yields no live
 * unit.
 */
#include "engine/scene/environment/projection_texture.h"

#include "engine/app/resource/resource.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"

DV_DEFINE_CLASS(uProjectionTexture)

namespace {

DvObject* readCamera(uProjectionTexture* projector) {
    return projector->getCamera();
}
// The checked cast turns an object of another class into null, so such a write stops the following
// instead of storing a wrong pointer.
void writeCamera(uProjectionTexture* projector, DvObject* object) {
    projector->setCamera(object != nullptr ? static_cast<uCamera*>(object->dynamicCast(&uCamera::sDTI))
                                           : nullptr);
}

} // namespace

uProjectionTexture::uProjectionTexture() {
    setDrawMode(1);
}

uProjectionTexture::~uProjectionTexture() {
    if (mpTexture != nullptr) {
        cResource::release(mpTexture);
        mpTexture = nullptr;
    }
}

void* uProjectionTexture::operator new(size_t size, size_t alignment) noexcept {
    // A power of two has a single bit set: 32 & 31 is 0 and passes, 24 & 23 is 16 and is refused.
    // Zero would pass that mask, so it has its own test.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    return allocateClassObject(&sDTI, size, alignment < 16 ? 16 : alignment);
}

void uProjectionTexture::setTexture(rTexture* texture) {
    // The new reference first: the old texture may be the same one, and its last reference.
    if (texture != nullptr)
        cResource::addRef(texture);
    if (mpTexture != nullptr)
        cResource::release(mpTexture);
    mpTexture = texture;
}

void uProjectionTexture::setCamera(uCamera* camera) {
    if (camera != nullptr)
        mpCamera.set(camera);
    else
        mpCamera.reset();
}

uCamera* uProjectionTexture::getCamera() const {
    return mpCamera.as<uCamera>();
}

void uProjectionTexture::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    // Groups are marker entries in a flat list, so the order of the appends decides what belongs
    // to which group, and each group call needs its groupEnd.
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    cUnit::registerProperties(list);
    group("General");
    list->append(DvProperty(this, "mDrawPass", PT::U32, 0, &mDrawPass));
    list->append(DvProperty(this, "mColor", PT::Vector4, 0, &mColor));
    list->append(DvProperty(this, "mBlendMode", PT::U32, 0, &mBlendMode));
    list->append(DvProperty(this, "mpTexture", "resource", &mpTexture));
    groupEnd();
    group("Projection");
    // A camera is a unit of the running scene: never written to a file.
    list->append(DvProperty(this, PT::ClassRef, "mpCamera", propertyGetter<PT::ClassRef, &readCamera>(),
                            propertySetter<PT::ClassRef, &writeCamera>(), PA::Transient | PA::ReferenceOnly));
    list->append(DvProperty(this, "mProjectionMode", PT::U32, 0, &mProjectionMode));
    list->append(DvProperty(this, "mCameraPos", PT::Vector3, 0, &mCameraPos));
    list->append(DvProperty(this, "mCameraDir", PT::Vector3, 0, &mCameraDir));
    list->append(DvProperty(this, "mUpVector", PT::Vector3, 0, &mUpVector));
    list->append(DvProperty(this, "mNear", PT::F32, 0, &mNear));
    list->append(DvProperty(this, "mFar", PT::F32, 0, &mFar));
    list->append(DvProperty(this, "mWidth", PT::F32, 0, &mWidth));
    list->append(DvProperty(this, "mHeight", PT::F32, 0, &mHeight));
    list->append(DvProperty(this, "mFov", PT::F32, 0, &mFov));
    list->append(DvProperty(this, "mAspectRatio", PT::F32, 0, &mAspectRatio));
    list->append(DvProperty(this, "mUVWrap", PT::F32, 0, &mUVWrap));
    list->append(DvProperty(this, "mUVOffset", PT::Float2, 0, &mUVOffset));
    groupEnd();
    group("Envelope");
    list->append(DvProperty(this, "mFadeInEnd", PT::F32, 0, &mFadeInEnd));
    list->append(DvProperty(this, "mFadeOutStart", PT::F32, 0, &mFadeOutStart));
    groupEnd();
}

void uProjectionTexture::move() {
    // With no camera the fields keep what the setters or properties gave them.
    if (mpCamera.empty())
        return;
    // Null for a camera being killed, dead or already deleted: the last frustum stays.
    auto* camera = static_cast<uCamera*>(mpCamera.alive());
    if (camera == nullptr) {
        // Forgetting the camera here makes later moves leave at the first test.
        mpCamera.reset();
        return;
    }
    Vector4 eye;
    uCamera::calcEyePosition(camera, eye);
    // From here on the camera overwrites the fields, so a position, direction or clip distance set
    // by hand lasts until the next move.
    mCameraPos = Vector3{eye.x, eye.y, eye.z, 0.0f};

    Matrix44 view;
    camera->getViewMatrix(view);
    // Right-handed: the camera looks along the negated third column, up along the second.
    mCameraDir = Vector3{-view.m[0][2], -view.m[1][2], -view.m[2][2], 0.0f};
    mUpVector = Vector3{view.m[0][1], view.m[1][1], view.m[2][1], 0.0f};
    mNear = camera->mNearPlane;
    mFar = camera->mFarPlane;

    Matrix44 projection;
    camera->getProjectionMatrix(projection);
    // A perspective matrix takes w from the view depth and has 0 here; an orthographic one has 1.
    // Just the pair of sizes that belongs to the chosen mode is refreshed, the other keeps its old
    // values.
    if (projection.m[3][3] == 0.0f) {
        mProjectionMode = 1;
        mFov = camera->mFov;
        mAspectRatio = camera->mAspect;
    } else {
        // Orthographic, and anything that is not plainly perspective (NaN included).
        mProjectionMode = 0;
        // An orthographic matrix holds 2 / width and 2 / height on its diagonal, so 0.002 gives
        // back a width of 1000.
        mWidth = 2.0f / projection.m[0][0];
        mHeight = 2.0f / projection.m[1][1];
    }
}
