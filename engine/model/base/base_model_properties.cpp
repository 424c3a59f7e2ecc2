/*
 * Publishes the unit's settings to a property list, so that generic code can read and write them
 * by name. Simple fields are handed over by address, while packed bits, resources, materials and
 * values with a setter go through small free functions wrapped as accessors. The bit templates
 * split two shared words, mFeatureAttr and mRenderAttr, into separate properties, so their shifts
 * and widths must not overlap. Registration starts with the base class and then appends group by
 * group, and the order of the calls is the order of the list.
 */
#include "engine/model/base/base_model.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"

namespace {

// Attribute halves as the class listings give them.
constexpr u32 kGroup = 0x6;
constexpr u32 kPartsGroup = 0x2;
constexpr u32 kButton = 0xA;
constexpr u32 kBits = 0x80;
// Goes with a null setter in the registration below.
constexpr u32 kReadOnly = 0x83;
// Goes with a count getter, which tells how many elements the property has.
constexpr u32 kIndexed = 0xA0;
constexpr u32 kIndexedTransient = 0xA3;
constexpr u32 kLightGroupAttr = 0x800;

// A bit field of one of the unit's words: the value's low bits go in, the other bits of the word
// stay; signed fields read back sign-extended.
template <u32 uBaseModel::*Word, u32 Shift, u32 Width, bool Signed> u32 readBits(uBaseModel* unit) {
    constexpr u32 mask = (1u << Width) - 1u;
    const u32 value = (unit->*Word >> Shift) & mask;
    if constexpr (Signed) {
        constexpr u32 sign = 1u << (Width - 1);
        // Flipping the sign bit and subtracting it extends the sign without a branch. At width 4,
        // raw 15 becomes 7 and then -1, while raw 7 becomes 15 and then 7 again.
        return (value ^ sign) - sign;
    }
    return value;
}
template <u32 uBaseModel::*Word, u32 Shift, u32 Width, bool Signed>
void writeBits(uBaseModel* unit, u32 value) {
    // Values are cut to the width, not clamped. In a signed field of four bits -1 is stored as 15
    // and reads back as -1, but 9 reads back as -7. Width must stay below 32, or the shift that
    // builds the mask is undefined.
    constexpr u32 mask = (1u << Width) - 1u;
    unit->*Word = (unit->*Word & ~(mask << Shift)) | ((value & mask) << Shift);
}
template <u32 uBaseModel::*Word, u32 Bit> u8 readFlag(uBaseModel* unit) {
    return static_cast<u8>((unit->*Word >> Bit) & 1u);
}
template <u32 uBaseModel::*Word, u32 Bit> void writeFlag(uBaseModel* unit, u8 value) {
    // Only the lowest bit of the byte counts, so a value of 2 clears the flag.
    unit->*Word = (unit->*Word & ~(1u << Bit)) | (static_cast<u32>(value & 1u) << Bit);
}
// "mMultiShadowReceive" takes any non-zero byte as on.
void writeMultiShadowReceive(uBaseModel* unit, u8 value) {
    // Reduced to 0 or 1 first, because writeFlag would take a byte of 2 as off.
    writeFlag<&uBaseModel::mFeatureAttr, 4>(unit, value != 0 ? 1 : 0);
}

// The accessor must return a reference to a cResource pointer, but the field has the derived type,
// so the converted pointer needs a place that outlives the call. The slot is per thread and
// overwritten by the next call, so a caller has to copy the pointer before reading another unit.
cResource* const& readModel(uBaseModel* unit) {
    thread_local cResource* held;
    held = unit->mpModel;
    return held;
}
void writeModel(uBaseModel* unit, cResource* const& resource) {
    // The kind is checked before the downcast; a resource of another kind counts as null and so
    // clears the model instead of being misread.
    unit->setModel(resource != nullptr && resource->isKindOf(&rModel::sDTI) ? static_cast<rModel*>(resource)
                                                                            : nullptr);
}
cResource* const& readMaterialData(uBaseModel* unit) {
    // A slot separate from the one in readModel, so reading both properties in turn does not
    // disturb the first reference.
    thread_local cResource* held;
    held = unit->mpMaterialData;
    return held;
}
void writeMaterialData(uBaseModel* unit, cResource* const& resource) {
    unit->setMaterialData(resource != nullptr && resource->isKindOf(&rMaterial::sDTI)
                              ? static_cast<rMaterial*>(resource)
                              : nullptr);
}

u32 readViewDraw(uBaseModel* unit) {
    // The draw code changes mViewDrawNext, not this field, so a draw in progress does not show
    // here directly.
    return unit->mViewDraw;
}
void partsOn(uBaseModel* unit) {
    unit->setAllPartsVisible(true);
}
void partsOff(uBaseModel* unit) {
    unit->setAllPartsVisible(false);
}
u8 readPart(uBaseModel* unit, u32 index) {
    return unit->isPartsVisible(index) ? 1 : 0;
}
void writePart(uBaseModel* unit, u8 value, u32 index) {
    // As with the flags, only the lowest bit decides: 1 shows the part, 2 hides it.
    unit->setPartsVisible(index, (value & 1u) != 0);
}
u32 partsElements(uBaseModel*) {
    // The element count is a constant of the class and does not depend on the model that is set;
    // the unit parameter is there only for the accessor's signature.
    return uBaseModel::kPartsDispElements;
}
f32 readLightReceiver(uBaseModel* unit) {
    // Only the radius in w is exposed; the sphere's centre is left alone.
    return unit->mLightSphere.w;
}
void writeLightReceiver(uBaseModel* unit, f32 radius) {
    unit->mLightSphere.w = radius;
}
u32 readZPrepassDist(uBaseModel* unit) {
    // The accessor carries the signed value as its 32-bit pattern: -1 travels as 0xFFFFFFFF and
    // the cast in the writer restores it.
    return static_cast<u32>(unit->mZPrepassDist);
}
void writeZPrepassDist(uBaseModel* unit, u32 value) {
    unit->mZPrepassDist = static_cast<s32>(value);
}
u32 readDrawPriority(uBaseModel* unit) {
    return unit->mDrawPriority;
}
void writeDrawPriority(uBaseModel* unit, u32 value) {
    unit->mDrawPriority = value;
}
u32 readPriorityBias(uBaseModel* unit) {
    return static_cast<u32>(unit->mPriorityBias);
}
void writePriorityBias(uBaseModel* unit, u32 value) {
    // Goes through the setter instead of the field, unlike the draw priority above.
    unit->setPriorityBias(static_cast<s32>(value));
}
u32 readCacheMode(uBaseModel* unit) {
    return unit->mCacheMode;
}
void writeCacheMode(uBaseModel* unit, u32 value) {
    unit->setCacheMode(value);
}
void clearCache(uBaseModel* unit) {
    unit->clearDrawCache();
}
void resetAllMaterials(uBaseModel* unit) {
    unit->resetMaterials();
}
DvObject* readMaterial(uBaseModel* unit, u32 index) {
    return unit->getMaterial(index);
}
void writeMaterial(uBaseModel* unit, DvObject* object, u32 index) {
    // An object that is not a material is passed on as null for that index, so the downcast is
    // reached only by the right kind.
    unit->setMaterial(object != nullptr && object->isKindOf(&nDraw::Material::sDTI)
                          ? static_cast<nDraw::Material*>(object)
                          : nullptr,
                      index);
}
u32 materialCount(uBaseModel* unit) {
    // Bounds the index of the two material accessors, and follows the unit's present material
    // count.
    return unit->mMaterialNum;
}

} // namespace

void uBaseModel::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    using U = uBaseModel;
    // The base class appends its entries first, so they precede the ones below.
    uCoord::registerProperties(list);
    // The entries bind to this unit and partly to the addresses of its fields, so they must not be
    // used after the unit is gone.
    auto group = [&](const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributes));
    };
    auto accessor = [&](PT type, const char* name, PropertyFunction get, PropertyFunction set,
                        u32 attributes) { list->append(DvProperty(this, type, name, get, set, attributes)); };
    auto bits = [&](PT type, const char* name, PropertyFunction get, PropertyFunction set) {
        accessor(type, name, get, set, kBits);
    };

    group("ModelData", kGroup);
    list->append(DvProperty(this, "mpModel", "resource", propertyGetter<PT::Custom, &readModel>(),
                            propertySetter<PT::Custom, &writeModel>()));
    list->append(DvProperty(this, "mpMaterialData", "resource",
                            propertyGetter<PT::Custom, &readMaterialData>(),
                            propertySetter<PT::Custom, &writeMaterialData>()));
    // No setter: the view bits are a result of drawing.
    accessor(PT::U32, "mViewDraw", propertyGetter<PT::U32, &readViewDraw>(), nullptr, kReadOnly);

    group("Parts", kPartsGroup);
    list->append(DvProperty::makeEvent(this, "AllOn", PT::Event32, propertyEvent<&partsOn>(), kButton));
    list->append(DvProperty::makeEvent(this, "AllOff", PT::Event32, propertyEvent<&partsOff>(), kButton));
    list->append(DvProperty(this, PT::Bool, "PartsDisp", propertyGetter<PT::Bool, &readPart>(),
                            propertySetter<PT::Bool, &writePart>(), kIndexed,
                            propertyCountGetter<&partsElements>()));

    group("Lighting", kGroup);
    list->append(DvProperty(this, "mLightGroup", PT::U32, kLightGroupAttr, &mLightGroup));
    // mFeatureAttr is shared by four properties: bits 0-3 here, bit 4 for the multi-shadow flag,
    // bits 5-6 and 7-8 for the two group limits.
    bits(PT::U32, "mLightAttr", propertyGetter<PT::U32, &readBits<&U::mFeatureAttr, 0, 4, false>>(),
         propertySetter<PT::U32, &writeBits<&U::mFeatureAttr, 0, 4, false>>());
    bits(PT::U32, "mMaxLightNum", propertyGetter<PT::U32, &readBits<&U::mRenderAttr, 25, 4, false>>(),
         propertySetter<PT::U32, &writeBits<&U::mRenderAttr, 25, 4, false>>());
    accessor(PT::F32, "LightReciver", propertyGetter<PT::F32, &readLightReceiver>(),
             propertySetter<PT::F32, &writeLightReceiver>(), 0);

    group("Shadow", kGroup);
    bits(PT::Bool, "mMultiShadowReceive", propertyGetter<PT::Bool, &readFlag<&U::mFeatureAttr, 4>>(),
         propertySetter<PT::Bool, &writeMultiShadowReceive>());
    // Two bits hold 0 to 3; writing 4 stores 0.
    bits(PT::U32, "mMaxNumGroup0MultiShadowReceive",
         propertyGetter<PT::U32, &readBits<&U::mFeatureAttr, 5, 2, false>>(),
         propertySetter<PT::U32, &writeBits<&U::mFeatureAttr, 5, 2, false>>());
    bits(PT::U32, "mMaxNumGroup1MultiShadowReceive",
         propertyGetter<PT::U32, &readBits<&U::mFeatureAttr, 7, 2, false>>(),
         propertySetter<PT::U32, &writeBits<&U::mFeatureAttr, 7, 2, false>>());

    group("AmbientMask", kGroup);
    list->append(DvProperty(this, "mAmbientMask", PT::Vector4, 0, &mAmbientMask));

    group("Render", kGroup);
    // Layout of mRenderAttr as published here: bits 0-5 cull level, 9-12 LOD type, 13-20 debug
    // flags, 21-24 shader quality, 25-28 light limit, then one flag each in 29, 30 and 31. Bits
    // 6-8 have no property.
    bits(PT::S32, "mVFCullLevel", propertyGetter<PT::S32, &readBits<&U::mRenderAttr, 0, 6, true>>(),
         propertySetter<PT::S32, &writeBits<&U::mRenderAttr, 0, 6, true>>());
    // Signed, because lodMaskAt chooses by distance only when the type is negative; four bits give
    // a range of -8 to 7.
    bits(PT::S32, "mLODType", propertyGetter<PT::S32, &readBits<&U::mRenderAttr, 9, 4, true>>(),
         propertySetter<PT::S32, &writeBits<&U::mRenderAttr, 9, 4, true>>());
    bits(PT::S32, "mZPrepassDist", propertyGetter<PT::S32, &readZPrepassDist>(),
         propertySetter<PT::S32, &writeZPrepassDist>());
    // The draw compares these with a distance truncated to whole units, so a limit of 10.5 acts
    // the same as 10.
    list->append(DvProperty(this, "mLODLowDist", PT::F32, 0, &mLODLowDist));
    list->append(DvProperty(this, "mLODMidDist", PT::F32, 0, &mLODMidDist));
    bits(PT::U32, "mDrawPriority", propertyGetter<PT::U32, &readDrawPriority>(),
         propertySetter<PT::U32, &writeDrawPriority>());
    bits(PT::S32, "mPriorityBias", propertyGetter<PT::S32, &readPriorityBias>(),
         propertySetter<PT::S32, &writePriorityBias>());
    bits(PT::S32, "mShaderQuality", propertyGetter<PT::S32, &readBits<&U::mRenderAttr, 21, 4, true>>(),
         propertySetter<PT::S32, &writeBits<&U::mRenderAttr, 21, 4, true>>());
    // Exactly 0 makes draw return before any culling or drawing.
    list->append(DvProperty(this, "mTransparency", PT::F32, 0, &mTransparency));
    bits(PT::Bool, "mDissolveEnable", propertyGetter<PT::Bool, &readFlag<&U::mRenderAttr, 30>>(),
         propertySetter<PT::Bool, &writeFlag<&U::mRenderAttr, 30>>());
    bits(PT::Bool, "mFixPosition", propertyGetter<PT::Bool, &readFlag<&U::mRenderAttr, 31>>(),
         propertySetter<PT::Bool, &writeFlag<&U::mRenderAttr, 31>>());
    bits(PT::Bool, "mShaderAttributes", propertyGetter<PT::Bool, &readFlag<&U::mRenderAttr, 29>>(),
         propertySetter<PT::Bool, &writeFlag<&U::mRenderAttr, 29>>());
    // Besides turning the command caches on, a non-zero mode stops unmirrored draws from setting
    // up local lights.
    bits(PT::U32, "mCacheMode", propertyGetter<PT::U32, &readCacheMode>(),
         propertySetter<PT::U32, &writeCacheMode>());
    list->append(
        DvProperty::makeEvent(this, "Clear Cache", PT::Event, propertyEvent<&clearCache>(), kButton));

    group("Debug", kGroup);
    bits(PT::U32, "mDebugFlags", propertyGetter<PT::U32, &readBits<&U::mRenderAttr, 13, 8, true>>(),
         propertySetter<PT::U32, &writeBits<&U::mRenderAttr, 13, 8, true>>());

    group("Material", kGroup);
    // One property covers the whole array: the index picks the material and materialCount gives
    // the length.
    list->append(DvProperty(this, PT::ClassRef, "mpMaterials", propertyGetter<PT::ClassRef, &readMaterial>(),
                            propertySetter<PT::ClassRef, &writeMaterial>(), kIndexedTransient,
                            propertyCountGetter<&materialCount>()));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kPartsGroup));
    list->append(DvProperty::makeEvent(this, "Reset All Material", PT::Event,
                                       propertyEvent<&resetAllMaterials>(), kButton));
}
