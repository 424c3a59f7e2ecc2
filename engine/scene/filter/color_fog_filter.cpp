/*
 * Publishes the fog settings to the property system, grouped by the fog kind they belong to, and
 * sets the filter's priority. No drawing code here reads them.
 */
#include "engine/scene/filter/color_fog_filter.h"

#include "engine/core/reflection/property_list.h"

DV_DEFINE_CLASS(uColorFogFilter)

uColorFogFilter::uColorFogFilter() {
    // mPriority belongs to the base class, so it cannot be set in a member initialiser list and is
    // assigned in the body.
    mPriority = kDefaultPriority;
}

void uColorFogFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    // The base entries go in first, so they stay ahead of the fog groups. Each heading must be
    // appended before its own fields, as the list keeps the order of the calls.
    uFilter::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Blend", PA::Transient));
    list->append(DvProperty(this, "mBlendStateType", PT::U32, 0, &mBlendStateType));
    list->append(DvProperty::makeStructural(this, PT::Group, "Fog", PA::Transient));
    list->append(DvProperty(this, "mType", PT::U32, 0, &mType));
    list->append(DvProperty(this, "mColor", PT::Vector4, 0, &mColor));
    list->append(DvProperty::makeStructural(this, PT::Group, "Depth (Linear and Ease)", PA::Transient));
    list->append(DvProperty(this, "mDepthStart", PT::F32, 0, &mDepthStart));
    list->append(DvProperty(this, "mDepthEnd", PT::F32, 0, &mDepthEnd));
    list->append(DvProperty::makeStructural(this, PT::Group, "Ease", PA::Transient));
    list->append(DvProperty(this, "mEaseCurve", PT::EaseCurve, 0, &mEaseCurve));
    list->append(DvProperty::makeStructural(this, PT::Group, "Exp/Exp2", PA::Transient));
    list->append(DvProperty(this, "mDensity", PT::F32, 0, &mDensity));
    list->append(DvProperty::makeStructural(this, PT::Group, "Height", PA::Transient));
    list->append(DvProperty(this, "mHeightStart", PT::F32, 0, &mHeightStart));
    list->append(DvProperty(this, "mHeightEnd", PT::F32, 0, &mHeightEnd));
}
