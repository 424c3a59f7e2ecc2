/*
 * Describes the probe classes to the reflection system, so values can be written to their members
 * by name and type. Each registerProperties lets its base append first, then adds entries bound to
 * this object by address or through accessors. Two of the setters also note how they were called,
 * which the tests read back. registerMetaSetTestClasses must run before records can create these
 * classes.
 */
#include "engine/effect/metaset/tests/metaset_test_classes.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_accessors.h"

DV_DEFINE_CLASS(MetaSetProbeLeaf)
DV_DEFINE_CLASS(MetaSetProbeChild)
DV_DEFINE_CLASS(MetaSetProbe)
DV_DEFINE_CLASS(MetaSetProbeUnit)

namespace {
using PT = PropertyType;
constexpr u32 kMetaSetIndexed = PropertyAttribute::Array;
} // namespace

void MetaSetProbeLeaf::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mLeafValue", PT::U32, 0, &mLeafValue));
}

void MetaSetProbeChild::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mChildValue", PT::U32, 0, &mChildValue));
    list->append(DvProperty(this, "mLeaf", PT::Class, 0, &mLeaf));
}

void MetaSetProbe::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    // Uses accessors so that each element written passes through setTrack, which makes a repeated
    // record visible as extra writes.
    list->append(DvProperty(this, PT::U16, "mTrack", propertyGetter<PT::U16, &MetaSetProbe::getTrack>(),
                            propertySetter<PT::U16, &MetaSetProbe::setTrack>(), kMetaSetIndexed,
                            propertyCountGetter<&MetaSetProbe::trackCount>()));
    list->append(DvProperty(this, "mHalf", PT::U16, 0, &mHalf));
    list->append(DvProperty(this, "mHalves", PT::U16, kMetaSetIndexed, mHalves, 3));
    list->append(DvProperty(this, "mWord", PT::U32, 0, &mWord));
    list->append(DvProperty(this, "mWords", PT::U32, kMetaSetIndexed, mWords, 3));
    list->append(DvProperty(this, "mScale", PT::F32, 0, &mScale));
    list->append(DvProperty(this, "mPosition", PT::Vector3, 0, &mPosition));
    // One entry covers all nine floats through its type, so it is not marked as indexed.
    list->append(DvProperty(this, "mRotation", PT::Float3x3, 0, static_cast<void*>(mRotation)));
    list->append(DvProperty(this, "mLabel", PT::String, 0, &mLabel));
    list->append(DvProperty(this, "mLabels", PT::String, kMetaSetIndexed, mLabels, 2));
    list->append(DvProperty(this, "mpLink", PT::ClassRef, 0, &mpLink));
    list->append(DvProperty(this, "mpLinks", PT::ClassRef, kMetaSetIndexed, mpLinks, 2));
    list->append(DvProperty(this, "mpResource", "resource", static_cast<void*>(&mpResource)));
    list->append(DvProperty(this, "mEnum", PT::EnumList, 0, static_cast<void*>(&mEnum)));
    list->append(DvProperty(this, "mChild", PT::Class, 0, &mChild));
    // Has no setter: the getter gives the object to fill, so nested mSelf records all land in the
    // same members.
    list->append(DvProperty(this, PT::Class, "mSelf", propertyGetter<PT::Class, &MetaSetProbe::selfObject>(),
                            nullptr));
    // Order counts: the indexed entry is the older one, so a one-element record reaches
    // mDualSingle only by its count.
    list->append(DvProperty(this, "mDual", PT::U32, kMetaSetIndexed, mDualIndexed, 2));
    list->append(DvProperty(this, "mDual", PT::U32, 0, &mDualSingle));
}

void MetaSetProbe::setTrack(u16 value, u32 index) {
    // Noted before the range check, so an index of 3 would be listed though nothing is stored.
    mTrackWrites.push_back(index);
    if (index < 3)
        mTrack[index] = value;
}

void MetaSetProbeUnit::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(DvProperty(this, PT::U32, "mValue", propertyGetter<PT::U32, &MetaSetProbeUnit::getValue>(),
                            propertySetter<PT::U32, &MetaSetProbeUnit::setValue>()));
}

void MetaSetProbeUnit::setValue(u32 value) {
    mValue = value;
    mWritten = true;
    // Cleared first, so the flag describes the latest write alone and stays false without a unit
    // manager.
    mInLineWhenWritten = false;
    if (!sUnit::mpInstance)
        return;
    for (u32 line = 0; line < sUnit::mpInstance->getLineCount(); ++line) {
        for (const cUnit* u = sUnit::mpInstance->getLine(line).head(); u; u = u->nextInLine())
            mInLineWhenWritten = mInLineWhenWritten || u == this;
    }
}

void registerMetaSetTestClasses() {
    // SetUp calls this for each test; the flag prevents a second registration in the same process.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<MetaSetProbeLeaf>("MetaSetProbeLeaf", &DvObject::sDTI);
    registerClass<MetaSetProbeChild>("MetaSetProbeChild", &DvObject::sDTI);
    registerClass<MetaSetProbe>("MetaSetProbe", &DvObject::sDTI);
    // With cUnit as parent, isKindOf(&cUnit::sDTI) holds, which the fixture's TearDown uses to
    // find units.
    registerClass<MetaSetProbeUnit>("MetaSetProbeUnit", &cUnit::sDTI);
}
