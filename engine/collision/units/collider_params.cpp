/*
 * Describes the fields of the node and entry parameters to the reflection system, for editing and
 * saving, and frees a node's user data when the node owns it. Both classes append to a property
 * list in display order, with pages and groups formed by paired begin and end entries. A field may
 * appear under several names that share one address: the entry with attributes 0 carries the
 * member's name, while the others are marked kNotSerialised and serve for display.
 */
#include "engine/collision/units/collider_params.h"

#include "engine/collision/geometry_entry.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

DV_DEFINE_CLASS(cColliderNodeParam)
DV_DEFINE_CLASS(cColliderGeometryParam)

namespace {

using PT = PropertyType;
using nCollision::kGroupAttributes;
using nCollision::kNotSerialised;

// The layout of these property lists: what a saved object's "ver" says.
constexpr u16 kLayoutVersion = 1;

// The version is a constant with no field behind it, so it reads the same for every object.
u16 readVersion(DvObject*) {
    return kLayoutVersion;
}
// Accepts a written version and drops it; the property has a setter, but a write changes nothing.
void ignoreVersion(DvObject*, u16) {}

void addVersion(DvPropertyList* list, DvObject* owner) {
    list->append(DvProperty(owner, PT::U16, "ver", propertyGetter<PT::U16, &readVersion>(),
                            propertySetter<PT::U16, &ignoreVersion>(), kNotSerialised));
}

// Structural entries carry no value. They bracket the entries appended between a begin and its
// end, so the order of the calls is the layout.
void addStructural(DvPropertyList* list, DvObject* owner, PT type, const char* name, u32 attributes) {
    list->append(DvProperty::makeStructural(owner, type, name, attributes));
}

} // namespace

cColliderNodeParam::~cColliderNodeParam() {
    if (mFlgAutoDeleteUserDataPtr && mpUserDataPtr != nullptr) {
        delete mpUserDataPtr;
        mpUserDataPtr = nullptr;
    }
}

void cColliderNodeParam::registerProperties(DvPropertyList* list) {
    // Pages and groups nest: close them in the reverse order of opening, with the matching end
    // type.
    auto open = [&](PT type, const char* name) { addStructural(list, this, type, name, kGroupAttributes); };
    auto close = [&](PT type) { addStructural(list, this, type, "", kNotSerialised); };
    addVersion(list, this);
    open(PT::PageBegin, "ColliderTypeGroupPage");
    open(PT::Group, "ColliderTypeGroup");
    // Two entries for one field: this label is not serialised, the member name on the next line
    // is. Renaming the second would change the name used for saved data.
    list->append(DvProperty(this, "ColliderType", PT::U32, kNotSerialised, &mColliderType));
    list->append(DvProperty(this, "mColliderType", PT::U32, 0, &mColliderType));
    close(PT::GroupEnd);
    close(PT::PageEnd);
    open(PT::PageBegin, "ColliderUseSettingPage");
    open(PT::Group, "ColliderUseSetting");
    list->append(DvProperty(this, "mFlgUseActive", PT::Bool, 0, &mFlgUseActive));
    list->append(DvProperty(this, "mFlgUsePassive", PT::Bool, 0, &mFlgUsePassive));
    list->append(DvProperty(this, "mActiveUseFunctionID", PT::U32, 0, &mActiveUseFunctionID));
    list->append(DvProperty(this, "mFlgUsePush", PT::Bool, 0, &mFlgUsePush));
    close(PT::GroupEnd);
    close(PT::PageEnd);
    open(PT::PageBegin, "FilteringParamPage");
    open(PT::Group, "FilteringParam");
    list->append(DvProperty(this, "Attribute", PT::U32, kNotSerialised, &mAttribute));
    list->append(DvProperty(this, "mGroup", PT::U32, 0, &mGroup));
    list->append(DvProperty(this, "mAttribute", PT::U32, 0, &mAttribute));
    close(PT::GroupEnd);
    close(PT::PageEnd);
    open(PT::PageBegin, "UserDataForRunTime Page");
    // The pointer and its ownership flag are both kept out of saved data, because they have
    // meaning only for the running object.
    list->append(DvProperty(this, "mpUserDataPtr", PT::ClassRef, kNotSerialised, &mpUserDataPtr));
    list->append(
        DvProperty(this, "mFlgAutoDeleteUserDataPtr", PT::Bool, kNotSerialised, &mFlgAutoDeleteUserDataPtr));
    close(PT::PageEnd);
    // What the node's own list shows of its add-on in the editor's list view.
    addStructural(list, this, PT::PageBegin, "AddonListUI", kNotSerialised);
    // These entries point at the same members as the pages above, so an edit in either place
    // changes one value.
    list->append(DvProperty(this, "ColliderType", PT::U32, kNotSerialised, &mColliderType));
    list->append(DvProperty(this, "ColliderActive", PT::Bool, kNotSerialised, &mFlgUseActive));
    list->append(DvProperty(this, "ColliderPassive", PT::Bool, kNotSerialised, &mFlgUsePassive));
    list->append(DvProperty(this, "ColliderPush", PT::Bool, kNotSerialised, &mFlgUsePush));
    // The editor's label, padded to the column with four blanks.
    list->append(DvProperty(this, "Group    ", PT::U32, kNotSerialised, &mGroup));
    list->append(DvProperty(this, "Attribute", PT::U32, kNotSerialised, &mAttribute));
    list->append(DvProperty(this, "ActiveFunc", PT::U32, kNotSerialised, &mActiveUseFunctionID));
    close(PT::PageEnd);
}

// Smaller than the node's list: the attribute bits appear as a labelled entry, as the serialised
// member and once more on the list view page.
void cColliderGeometryParam::registerProperties(DvPropertyList* list) {
    addVersion(list, this);
    addStructural(list, this, PT::Group, "FilteringParam", kGroupAttributes);
    list->append(DvProperty(this, "Attribute", PT::U32, kNotSerialised, &mAttribute));
    list->append(DvProperty(this, "mAttribute", PT::U32, 0, &mAttribute));
    addStructural(list, this, PT::GroupEnd, "", kNotSerialised);
    addStructural(list, this, PT::PageBegin, "AddonListUI", kNotSerialised);
    list->append(DvProperty(this, "Attribute", PT::U32, kNotSerialised, &mAttribute));
    addStructural(list, this, PT::PageEnd, "", kNotSerialised);
}
