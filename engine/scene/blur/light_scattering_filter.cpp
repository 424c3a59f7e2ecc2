/*
 * Publishes the scattering and sun settings by giving the property list the address of each field,
 * so an edit through the list lands directly in the unit.
 */
#include "engine/scene/blur/light_scattering_filter.h"

#include "engine/core/reflection/property_list.h"

DV_DEFINE_CLASS(uLightScatteringFilter)

uLightScatteringFilter::uLightScatteringFilter() {
    mPriority = kDefaultPriority;
}

void uLightScatteringFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    // The base filter's entries go in first, so both groups below follow them in the list.
    uFilter::registerProperties(list);
    // Group entries are headings with no field behind them.
    list->append(DvProperty::makeStructural(this, PT::Group, "Scattering", PA::Transient));
    list->append(DvProperty(this, "mRaylieghScattering", PT::Vector3, 0, &mRaylieghScattering));
    list->append(DvProperty(this, "mMeiScattering", PT::Vector3, 0, &mMeiScattering));
    list->append(DvProperty(this, "mBlendFactor", PT::F32, 0, &mBlendFactor));
    list->append(DvProperty(this, "mMeiDirective", PT::F32, 0, &mMeiDirective));
    list->append(DvProperty::makeStructural(this, PT::Group, "Sun", PA::Transient));
    list->append(DvProperty(this, "mSunColor", PT::Vector3, 0, &mSunColor));
    list->append(DvProperty(this, "mSunDir", PT::Vector3, 0, &mSunDir));
}
