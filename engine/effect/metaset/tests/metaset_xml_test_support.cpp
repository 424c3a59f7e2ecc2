/*
 * Describes the probe classes to the property system, builds meta-set entry trees in memory and
 * passes sets through memory streams as XML text or native bytes. The builders return plain
 * pointers, so a tree can be nested in one expression. Registration must come before a test relies
 * on looking these classes up.
 */
#include "engine/effect/metaset/tests/metaset_xml_test_support.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"

DV_DEFINE_CLASS(MetaSetXmlOtherProbe)
DV_DEFINE_CLASS(MetaSetXmlArrayProbe)
DV_DEFINE_CLASS(MetaSetXmlCountedProbe)
DV_DEFINE_CLASS(MetaSetXmlAccessorArrayProbe)

int MetaSetXmlCountedProbe::sLive = 0;

void MetaSetXmlOtherProbe::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mWord", PropertyType::U32, 0, &mWord));
    list->append(DvProperty(this, "mChild", PropertyType::Class, 0, &mChild));
}

void MetaSetXmlArrayProbe::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    // The count 3 has to match the length of the mChildren array, since it is given separately
    // from the pointer.
    list->append(DvProperty(this, "mChildren", PropertyType::Class, PropertyAttribute::Array, mChildren, 3));
}

void MetaSetXmlAccessorArrayProbe::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    // The elements come through part(), which serves indices 0 to 2, while partCount() reports 2,
    // so index 2 is reachable but not counted.
    list->append(DvProperty(this, PropertyType::Class, "mParts",
                            propertyGetter<PropertyType::Class, &MetaSetXmlAccessorArrayProbe::part>(),
                            nullptr, PropertyAttribute::Array,
                            propertyCountGetter<&MetaSetXmlAccessorArrayProbe::partCount>()));
}

void MetaSetXmlCountedProbe::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mWord", PropertyType::U32, 0, &mWord));
}

void registerMetaSetXmlTestClasses() {
    // Runs on each call, ahead of the guard; the static flag covers just the four registrations
    // below.
    registerMetaSetTestClasses();
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<MetaSetXmlOtherProbe>("MetaSetXmlOtherProbe", &DvObject::sDTI);
    registerClass<MetaSetXmlArrayProbe>("MetaSetXmlArrayProbe", &DvObject::sDTI);
    registerClass<MetaSetXmlCountedProbe>("MetaSetXmlCountedProbe", &DvObject::sDTI);
    registerClass<MetaSetXmlAccessorArrayProbe>("MetaSetXmlAccessorArrayProbe", &DvObject::sDTI);
}

namespace metaset_xml_fixtures {

ObjectData* entry(const DvDTI& dti, bool autoCreate, u32 id, u32 group) {
    auto* e = new ObjectData();
    e->mDTI = dti.id();
    e->mAutoCreation = autoCreate;
    e->mID = id;
    e->mGroup = group;
    return e;
}

ObjectData* innerEntry(const char* property, const DvDTI& dti) {
    auto* e = new ObjectData();
    e->mClassName.assign(property);
    e->mDTI = dti.id();
    return e;
}

ObjectData* withValue(ObjectData* entry, cMetaSetPropertyData* value) {
    // Pushes the pointer it was given and makes no copy here, so one value should not be added to
    // two entries.
    entry->mInitPropertyList.push(value);
    return entry;
}

ObjectData* withInner(ObjectData* entry, ObjectData* inner) {
    entry->mInnerClass.push(inner);
    return entry;
}

std::string xmlText(rMetaSetXml& set) {
    DvMemoryStream out;
    if (!set.save(&out))
        return {};
    // The length comes from tell(), not from a terminator. A failed save gives an empty string.
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
}

std::vector<u8> mstBytes(rMetaSetXml& set) {
    DvMemoryStream out;
    if (!set.saveNative(&out))
        return {};
    return std::vector<u8>(out.getBuffer(), out.getBuffer() + out.tell());
}

bool loadXmlText(rMetaSetXml& set, const std::string& text) {
    // The copy leaves out the string's terminator, and it is declared before the stream so that it
    // outlives it.
    std::vector<u8> bytes(text.begin(), text.end());
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return set.load(&in);
}

} // namespace metaset_xml_fixtures
