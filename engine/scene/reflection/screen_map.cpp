/*
 * Loads one render-target texture resource by a fixed path when the unit is constructed, keeps
 * that reference for the unit's lifetime and releases it in the destructor. The registered
 * properties expose the held pointer and two ordering values, which no code here acts on.
 */
#include "engine/scene/reflection/screen_map.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/render_target_texture.h"

DV_DEFINE_CLASS(uScreenMap)

uScreenMap::uScreenMap() {
    mDrawMode = 1;
    if (sResource* resources = sResource::mpInstance)
        mpScreenMap = static_cast<rRenderTargetTexture*>(
            resources->create(&rRenderTargetTexture::sDTI, kTexturePath, ResourceLoadFlag::LoadNow));
}

uScreenMap::~uScreenMap() {
    // The pointer is null when the constructor found no manager, so there may be no reference to
    // give back.
    if (mpScreenMap != nullptr) {
        cResource::release(mpScreenMap);
        mpScreenMap = nullptr;
    }
}

void uScreenMap::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cUnit::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "DisplayLevel", PA::Transient | PA::Tool0004));
    list->append(DvProperty(this, "mPass", PT::U16, 0, &mPass));
    list->append(DvProperty(this, "mPriority", PT::S32, 0, &mPriority));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
    list->append(DvProperty(this, "mpScreenMap", "resource", &mpScreenMap));
}
