/*
 * Owns the capture's settings, its two textures and the references to the models it works with.
 * init makes the textures; setResISC copies a resource's definition into mIsc, and each move
 * copies mIsc back, so the unit's copy is the one to edit. Targets are tested for being models
 * when set, and tested again, along with being alive, whenever the draw asks for them. Other code
 * reaches the capture interface through query.
 */
#include "engine/scene/environment/image_space_capture_unit.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"
#include "engine/render/device/gpu_texture.h"

DV_DEFINE_CLASS(uISC)
DV_DEFINE_CLASS(uISC::ISC)

namespace image_space_capture_unit {

using PT = PropertyType;
namespace PA = PropertyAttribute;

constexpr u32 kDepthNormalFormat = 2; // A16B16G16R16F
constexpr u32 kDepthFormat = 15;      // D24S8
constexpr u32 kTargetUsage = 2;
constexpr u32 kDepthUsage = 5;
constexpr u32 kButton = PA::Transient | PA::Tool0008;

nDraw::Texture* makeTexture(u32 format, u32 usage) {
    return new (size_t{16})
        nDraw::Texture(uISC::kTextureSize, uISC::kTextureSize, 1, 1, format, usage, 0, nullptr, nullptr);
}

// The pointer is taken by reference and cleared, because init makes a texture only where it finds
// null.
void releaseTexture(nDraw::Texture*& texture) {
    if (texture != nullptr)
        texture->release();
    texture = nullptr;
}

// A unit that is no model is not kept: the draw reads it as one.
void keepModel(UnitRef& ref, cUnit* unit) {
    // Null and a unit of another class both empty the reference; the earlier target is not kept.
    if (unit != nullptr && unit->isKindOf(&uModel::sDTI))
        ref.set(unit);
    else
        ref.reset();
}

uModel* liveModel(const UnitRef& ref) {
    cUnit* unit = ref.alive();
    // The class is tested once more before the static_cast, so a dead or unsuitable unit comes
    // back as null and the callers need just one check.
    return unit != nullptr && unit->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(unit) : nullptr;
}

// Property accessors.
u8 readClusterDisp(uISC::ISC* isc, u32 n) {
    return isc->getClusterDisp(n) ? 1 : 0;
}
void writeClusterDisp(uISC::ISC* isc, u8 value, u32 n) {
    isc->setClusterDisp(value, n);
}
u32 clusterCount(uISC::ISC* isc) {
    return isc->getClusterCount();
}
// The property takes a resizer, but the number of clusters is not the list's to change, so the
// count passed in is ignored.
void keepClusterCount(uISC::ISC*, u32) {}
void setAllClusters(uISC::ISC* isc, u32 value) {
    isc->setAllClusters(value);
}

DvObject* readCamTarget(uISC* unit) {
    return unit->getCamTargetUnit();
}
void writeCamTarget(uISC* unit, DvObject* object) {
    // An object that is no cUnit becomes null in the cast and so clears the target.
    unit->setCamTargetUnit(dynamic_cast<cUnit*>(object));
}
// Getters and setters are handed over as plain functions without a slot number, so each slot gets
// its own instance with the index built in.
template <u32 I> DvObject* readDrawTarget(uISC* unit) {
    return unit->getDrawTargetUnit(I);
}
template <u32 I> void writeDrawTarget(uISC* unit, DvObject* object) {
    unit->setDrawTargetUnit(I, dynamic_cast<cUnit*>(object));
}
cResource* readResource(uISC* unit) {
    return unit->getResISC();
}
void writeResource(uISC* unit, cResource* const& resource) {
    // Another class of resource is refused and the bound one kept.
    if (resource != nullptr && !resource->isKindOf(&rISC::sDTI))
        return;
    // Null passes the test above and unbinds the resource.
    unit->setResISC(static_cast<rISC*>(resource));
}
// Saving goes through the resource.
void saveResourceButton(uISC*, u32) {}

} // namespace image_space_capture_unit

namespace ISCU = image_space_capture_unit;

// ---- the definition object ----

void uISC::ISC::registerProperties(DvPropertyList* list) {
    using PT = ISCU::PT;
    namespace PA = ISCU::PA;
    list->append(DvProperty(this, "IscID", PT::U32, 0, &mIscID));
    list->append(DvProperty(this, "Use Back (IscID+1)", PT::Bool, 0, &mUseBack));
    list->append(DvProperty(this, "joint", PT::U32, 0, &mJoint));
    list->append(DvProperty(this, "cam", PT::Obb, 0, &mCam));
    list->append(DvProperty::makeStructural(this, PT::Group, "Render Target Clusters", PA::Transient));
    // AllOn and AllOff share one handler; the last argument, 1 or 0, is the value it receives.
    list->append(DvProperty::makeEvent(this, "AllOn", PT::Event32, propertyEvent<&ISCU::setAllClusters>(),
                                       ISCU::kButton, 1));
    list->append(DvProperty::makeEvent(this, "AllOff", PT::Event32, propertyEvent<&ISCU::setAllClusters>(),
                                       ISCU::kButton, 0));
    list->append(
        DvProperty(this, PT::Bool, "ClustersDisp", propertyGetter<PT::Bool, &ISCU::readClusterDisp>(),
                   propertySetter<PT::Bool, &ISCU::writeClusterDisp>(), PA::Array,
                   propertyCountGetter<&ISCU::clusterCount>(), propertyResizer<&ISCU::keepClusterCount>()));
}

void uISC::ISC::setAllClusters(u32 value) {
    // Only the low byte counts: 1 switches all clusters on, while 0 and 0x100 switch them off.
    setAllClusterBits((value & 0xFFu) != 0);
}

// ---- the unit ----

uISC::uISC() {
    // Zero matrices give the capture defined contents until the first draw fills them.
    mCaptureViewProj = Matrix44{};
    mModelViewProj = Matrix44{};
    setDrawMode(1);
}

uISC::~uISC() {
    ISCU::releaseTexture(mpTexDepthNorm);
    ISCU::releaseTexture(mpTexDepth);
    // This gives back the one reference that setResISC took.
    if (mpResISC != nullptr)
        cResource::release(mpResISC);
    mpResISC = nullptr;
}

void uISC::registerProperties(DvPropertyList* list) {
    using PT = ISCU::PT;
    namespace PA = ISCU::PA;
    // Targets go through accessors instead of field pointers, so that a write from the property
    // list passes the model test in keepModel.
    auto target = [&](const char* name, PropertyFunction getter, PropertyFunction setter) {
        list->append(DvProperty(this, PT::ClassRef, name, getter, setter, PA::ReferenceOnly));
    };
    target("mpCamTargetUnit", propertyGetter<PT::ClassRef, &ISCU::readCamTarget>(),
           propertySetter<PT::ClassRef, &ISCU::writeCamTarget>());
    target("mpDrawTargetUnit[0]", propertyGetter<PT::ClassRef, &ISCU::readDrawTarget<0>>(),
           propertySetter<PT::ClassRef, &ISCU::writeDrawTarget<0>>());
    target("mpDrawTargetUnit[1]", propertyGetter<PT::ClassRef, &ISCU::readDrawTarget<1>>(),
           propertySetter<PT::ClassRef, &ISCU::writeDrawTarget<1>>());
    target("mpDrawTargetUnit[2]", propertyGetter<PT::ClassRef, &ISCU::readDrawTarget<2>>(),
           propertySetter<PT::ClassRef, &ISCU::writeDrawTarget<2>>());
    target("mpDrawTargetUnit[3]", propertyGetter<PT::ClassRef, &ISCU::readDrawTarget<3>>(),
           propertySetter<PT::ClassRef, &ISCU::writeDrawTarget<3>>());
    target("mpDrawTargetUnit[4]", propertyGetter<PT::ClassRef, &ISCU::readDrawTarget<4>>(),
           propertySetter<PT::ClassRef, &ISCU::writeDrawTarget<4>>());
    list->append(DvProperty(this, "mpResISC", "resource", propertyGetter<PT::Custom, &ISCU::readResource>(),
                            propertySetter<PT::Custom, &ISCU::writeResource>()));
    list->append(DvProperty::makeEvent(this, "Save ISC Resource", PT::Event32,
                                       propertyEvent<&ISCU::saveResourceButton>(), ISCU::kButton));
    list->append(DvProperty(this, "mIsc", PT::Class, 0, &mIsc));
    list->append(
        DvProperty(this, "mpTexDepthNorm", PT::ClassRef, PA::Bookkeeping | PA::Transient, &mpTexDepthNorm));
    cUnit::registerProperties(list);
}

void* uISC::query(u32 what) {
    // The cast matters because the result is a void pointer: the caller reads it as an
    // ImageSpaceCapture, whose part of the object need not start where the unit does.
    if (what == kImageSpaceCaptureQuery)
        return static_cast<ImageSpaceCapture*>(this);
    return cUnit::query(what);
}

void uISC::init() {
    // The null tests let init run again without replacing and leaking a texture.
    if (mpTexDepthNorm == nullptr)
        mpTexDepthNorm = ISCU::makeTexture(ISCU::kDepthNormalFormat, ISCU::kTargetUsage);
    if (mpTexDepth == nullptr)
        mpTexDepth = ISCU::makeTexture(ISCU::kDepthFormat, ISCU::kDepthUsage);
}

void uISC::move() {
    // The copy goes from the unit to the resource, so a definition changed in the resource alone
    // is overwritten by the next move.
    if (mpResISC != nullptr)
        mpResISC->copyDefinitionFrom(mIsc);
}

void uISC::setResISC(rISC* resource) {
    // Binding the same resource again leaves the reference count alone. It reloads mIsc and so
    // drops edits that move has not yet copied over.
    if (resource == mpResISC) {
        // Released first, the resource's last reference would go before it is taken again.
        if (resource != nullptr)
            mIsc.copyDefinitionFrom(*resource);
        return;
    }
    // The new reference is taken before the old one is given up, and only then is the pointer
    // switched.
    if (resource != nullptr)
        cResource::addRef(resource);
    if (mpResISC != nullptr)
        cResource::release(mpResISC);
    mpResISC = resource;
    // Unbinding with null leaves mIsc as it was, so the capture goes on with the last definition.
    if (resource != nullptr)
        mIsc.copyDefinitionFrom(*resource);
}

void uISC::setCamTargetUnit(cUnit* unit) {
    ISCU::keepModel(mpCamTargetUnit, unit);
}

void uISC::setDrawTargetUnit(u32 index, cUnit* unit) {
    // An index past the last slot is ignored.
    if (index < kDrawTargets)
        ISCU::keepModel(mpDrawTargetUnit[index], unit);
}

uModel* uISC::getCamTargetUnit() const {
    // Serves the property list; draw uses liveCamTarget, which also tests that the unit is alive.
    return mpCamTargetUnit.as<uModel>();
}

uModel* uISC::getDrawTargetUnit(u32 index) const {
    return index < kDrawTargets ? mpDrawTargetUnit[index].as<uModel>() : nullptr;
}

uModel* uISC::liveCamTarget() const {
    return ISCU::liveModel(mpCamTargetUnit);
}

uModel* uISC::liveDrawTarget(u32 index) const {
    // An index out of range gives null, the same answer as an empty slot.
    return index < kDrawTargets ? ISCU::liveModel(mpDrawTargetUnit[index]) : nullptr;
}
