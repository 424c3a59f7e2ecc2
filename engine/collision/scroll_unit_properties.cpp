// The property lists of the scroll-collision geometry unit and its entries.
#include "engine/collision/geometry_entry.h"
#include "engine/collision/scroll_units.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

namespace {

using PT = PropertyType;
using Unit = uScrollCollisionGeometry;
using Entry = uScrollCollisionGeometry::cGeometryInfo;

// Marks a property reached through a getter and setter pair instead of a field address, for values
// whose write needs more than a store.
constexpr u32 kAccessor = PropertyAttribute::Accessor;
using nCollision::kGroupAttributes;
using nCollision::kNotSerialised;

// Groups (and the auto-sync page) carry the caption attributes; the other markers are only shown.
DvProperty structural(DvObject* owner, PT type, const char* name, bool caption = false) {
    return DvProperty::makeStructural(owner, type, name,
                                      caption || type == PT::Group ? kGroupAttributes : kNotSerialised);
}

// The type word of the filter, read and written in place. A write reaches isMatch at once, with no
// collision update in between.
u32 readScrollTypeBits(Unit* u) {
    return u->mFilter.mScrType;
}
void writeScrollTypeBits(Unit* u, u32 bits) {
    u->mFilter.mScrType = bits;
}
u8 readAutoSync(Unit* u) {
    return u->mFlgAutoSync ? 1 : 0;
}
// Goes through setAutoSync because turning the mode on also allocates the remembered pose. With
// the flag alone set, syncWithOwner would return early on its null pointers.
void writeAutoSync(Unit* u, u8 on) {
    u->setAutoSync(on != 0);
}
Matrix44 readMoveMatrix(Unit* u) {
    return u->getMoveMatrix();
}
// A write does not touch the current matrix. It becomes a reservation that the next collision
// update applies, except for the identity, which setMoveMatrix merely stores.
void writeMoveMatrix(Unit* u, const Matrix44& m) {
    u->setMoveMatrix(m);
}
void fireMatrixReset(Unit* u) {
    u->resetMatrix();
}

u32 readType(Entry* e) {
    return e->getType();
}
// Writing the kind the entry already has keeps its shape and dimensions; another kind replaces the
// shape by one built from the old bounding sphere.
void writeType(Entry* e, u32 type) {
    e->setType(type);
}
DvObject* readGeometry(Entry* e) {
    return e->mpGeometry;
}
// The kind is tested before the cast, since a class reference can carry any DvObject. Null or a
// foreign object ends up as null, which setGeometry ignores, so the entry keeps its old shape. An
// accepted shape belongs to the entry from here on.
void writeGeometry(Entry* e, DvObject* shape) {
    e->setGeometry(shape != nullptr && shape->isKindOf(&DvGeometry::sDTI) ? static_cast<DvGeometry*>(shape)
                                                                          : nullptr);
}

} // namespace

// Appends in display order: a marker opens a page or group and the properties after it fall
// inside, so moving a line can move a property to another heading. Fields bound by address are
// written directly; those whose change has side effects use accessors.
void uScrollCollisionGeometry::registerProperties(DvPropertyList* list) {
    list->append(structural(this, PT::PageBegin, "ParentUI"));
    cUnit::registerProperties(list);
    list->append(structural(this, PT::PageEnd, ""));
    list->append(structural(this, PT::Group, "OwnerInformation"));
    list->append(DvProperty(this, "mFlgEnableOwner", PT::Bool, 0, &mFlgEnableOwner));
    list->append(DvProperty(this, "mpOwner", PT::ClassRef, PropertyAttribute::ReferenceOnly, &mpOwner));
    list->append(structural(this, PT::Group, "PlusDataInformation"));
    list->append(DvProperty(this, "mpPlusData", PT::ClassRef, 0, &mpPlusData));
    list->append(structural(this, PT::Group, "Flag"));
    // While this is set, every collision update that passes the owner checks redoes the matrix,
    // the box and the report. mFlgUpdateOnce below asks for one such pass and is cleared at its
    // end.
    list->append(DvProperty(this, "mFlgAlwayUpdate", PT::Bool, 0, &mFlgAlwayUpdate));
    list->append(DvProperty(this, "mFlgUpdateOnce", PT::Bool, 0, &mFlgUpdateOnce));
    // The stationary state of the last applied reservation, which setMoveMatrix also hands on to
    // the next one.
    list->append(DvProperty(this, "mFlgStopSet", PT::Bool, 0, &mFlgStopSet));
    list->append(DvProperty(this, "mFlgStopSetControl", PT::Bool, 0, &mFlgStopSetControl));
    list->append(structural(this, PT::GroupEnd, ""));
    list->append(structural(this, PT::Group, "GeometryArray"));
    list->append(DvProperty(this, "mColliderGeometryArray", PT::Class, 0, &mColliderGeometryArray));
    list->append(structural(this, PT::Group, "ScrollCollisionFilter"));
    mFilter.addPropertiesNamed(list, this, "ScrollType", "ScrollGroup", "ScrollGroupIndex");
    // A second view of the word already listed as ScrollType. It is kept out of serialisation so
    // that the same storage is not written twice.
    list->append(DvProperty(this, PT::U32, "ScrollType(Bit)", propertyGetter<PT::U32, &readScrollTypeBits>(),
                            propertySetter<PT::U32, &writeScrollTypeBits>(), kAccessor | kNotSerialised));
    list->append(structural(this, PT::GroupEnd, ""));
    list->append(DvProperty::makeEvent(this, "MatrixReset", PT::Event, propertyEvent<&fireMatrixReset>(),
                                       kNotSerialised | PropertyAttribute::Tool0008));
    list->append(structural(this, PT::PageBegin, "AutoSyncMode", true));
    list->append(DvProperty(this, PT::Bool, "mFlgAutoSync", propertyGetter<PT::Bool, &readAutoSync>(),
                            propertySetter<PT::Bool, &writeAutoSync>(), kAccessor));
    // syncWithOwner passes the inverse of this flag as the stationary argument: when it is set, a
    // following unit counts as moving while its owner's pose changes.
    list->append(DvProperty(this, "mFlgAutoSyncEnableMove", PT::Bool, 0, &mFlgAutoSyncEnableMove));
    list->append(structural(this, PT::PageEnd, ""));
    list->append(structural(this, PT::PageBegin, "Matrix"));
    list->append(structural(this, PT::Group, "ReserveMatrixInfoFlags"));
    // applyReservedMatrix does nothing while this is false and clears it once the reserved matrix
    // is taken.
    list->append(DvProperty(this, "mFlgReserveMatrixSet", PT::Bool, 0, &mFlgReserveMatrixSet));
    list->append(DvProperty(this, "mFlgReserveResetSet", PT::Bool, 0, &mFlgReserveResetSet));
    list->append(structural(this, PT::GroupEnd, ""));
    list->append(DvProperty(this, "mReserveMatrix", PT::Matrix44, 0, &mReserveMatrix));
    list->append(structural(this, PT::Group, "NowMatrix"));
    list->append(DvProperty(this, PT::Matrix44, "MoveMatrix", propertyGetter<PT::Matrix44, &readMoveMatrix>(),
                            propertySetter<PT::Matrix44, &writeMoveMatrix>(), kAccessor));
    list->append(structural(this, PT::GroupEnd, ""));
    list->append(DvProperty(this, "mScrMatrix", PT::Class, 0, &mScrMatrix));
    list->append(structural(this, PT::PageEnd, ""));
}

// The attribute word and the four user words are listed twice over the same storage. The copies on
// the ListUI page carry kNotSerialised, so an edit in either place changes the one value and only
// the first set is serialised.
void uScrollCollisionGeometry::cGeometryInfo::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mpOwner", PT::ClassRef, 0, &mpOwner));
    list->append(DvProperty(this, "mElementIndex", PT::U32, PropertyAttribute::Bookkeeping, &mElementIndex));
    list->append(DvProperty(this, PT::U32, "Type", propertyGetter<PT::U32, &readType>(),
                            propertySetter<PT::U32, &writeType>(), kAccessor));
    // updateBounds passes over an inactive entry: its own box goes stale and it adds nothing to
    // the unit's box.
    list->append(DvProperty(this, "Active", PT::Bool, 0, &mFlgActive));
    list->append(DvProperty(this, PT::ClassRef, "Geometry", propertyGetter<PT::ClassRef, &readGeometry>(),
                            propertySetter<PT::ClassRef, &writeGeometry>(), kAccessor));
    list->append(DvProperty(this, "Attribute", PT::U32, 0, &mAttributes.mAttribute));
    static const char* const kUser[4] = {"UserAttr0", "UserAttr1", "UserAttr2", "UserAttr3"};
    // Label i belongs to mUserAttr[i], so the label array, this bound and the field's length must
    // change together. The block's size is asserted as well: 4 bytes of attribute, 16 of user
    // words and 12 of spare words make 32.
    for (u32 i = 0; i < 4; ++i)
        list->append(DvProperty(this, kUser[i], PT::U32, 0, &mAttributes.mUserAttr[i]));
    list->append(structural(this, PT::PageBegin, "ListUI"));
    list->append(DvProperty(this, "Attribute(List)", PT::U32, kNotSerialised, &mAttributes.mAttribute));
    static const char* const kUserList[4] = {"UserAttr0(List)", "UserAttr1(List)", "UserAttr2(List)",
                                             "UserAttr3(List)"};
    for (u32 i = 0; i < 4; ++i)
        list->append(DvProperty(this, kUserList[i], PT::U32, kNotSerialised, &mAttributes.mUserAttr[i]));
    list->append(structural(this, PT::PageEnd, ""));
    list->append(structural(this, PT::Group, "OwnerInformation"));
    list->append(DvProperty(this, "mpOwner", PT::ClassRef, 0, &mpOwner));
    list->append(structural(this, PT::GroupEnd, ""));
}

DV_DEFINE_CLASS(nCollision::cScrGeometryParam)
DV_DEFINE_CLASS(nCollision::cScrGeometryGroupParam)

void nCollision::cScrGeometryParam::registerProperties(DvPropertyList* list) {
    // The page markers are not serialised, but the values between them are, unlike the list page
    // of a unit's entry. The three spare words of the block have no property.
    list->append(structural(this, PT::PageBegin, "AddonListUI"));
    // The editor's labels: attribute (padded as stored) and user attributes 0 to 3.
    list->append(DvProperty(this, "属性       ", PT::U32, 0, &mAttributes.mAttribute));
    static const char* const kUser[4] = {"ユーザ属性0", "ユーザ属性1", "ユーザ属性2", "ユーザ属性3"};
    for (u32 i = 0; i < 4; ++i)
        list->append(DvProperty(this, kUser[i], PT::U32, 0, &mAttributes.mUserAttr[i]));
    list->append(structural(this, PT::PageEnd, ""));
}

void nCollision::cScrGeometryGroupParam::registerProperties(DvPropertyList* list) {
    // Type word, group mask and group index under the editor's labels.
    mFilter.addPropertiesNamed(list, this, "属性", "グループ", "グループインデックス");
}
