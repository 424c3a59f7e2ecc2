/*
 * Implements a material base that registers its technique handle as a property after the
 * resource's own; apply reports 0 repetitions, so a class that does not override it draws nothing.
 */
#include "engine/render/material.h"

#include "engine/core/property_list.h"

DV_DEFINE_CLASS(nDraw::Material)
DV_DEFINE_CLASS(nDraw::MaterialNull)

namespace nDraw {

void Material::registerProperties(DvPropertyList* list) {
    Resource::registerProperties(list);
    list->append(DvProperty(this, "mTechnique", PropertyType::U32, attributesOf(0x30006), &mTechnique));
}

s32 Material::apply(cDraw*, s32) {
    return 0;
}

bool Material::applyRepeat(cDraw*, s32) {
    return false;
}

void Material::endRepeat(cDraw*, s32) {}

} // namespace nDraw
