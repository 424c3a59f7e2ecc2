#pragma once

// Builders of XML meta-sets for the tests: entries and values made in memory, and the document and
// "mst" bytes they save as. Plus the probes the shared ones lack: one of another class that still
// embeds a "mChild", one with an indexed array of embedded children, and one that counts its
// instances.

#include "engine/core/reflection/property.h"
#include "engine/effect/metaset/metaset_property_data.h"
#include "engine/effect/metaset/metaset_xml.h"
#include "engine/effect/metaset/tests/metaset_test_classes.h"

#include <initializer_list>
#include <string>
#include <vector>

// "mWord" u32 and "mChild" class, as MetaSetProbe has them, under another class id.
class MetaSetXmlOtherProbe : public DvObject {
    DV_DECLARE_CLASS(MetaSetXmlOtherProbe)
public:
    void registerProperties(DvPropertyList* list) override;
    u32 mWord = 0;
    MetaSetProbeChild mChild;
};

// "mChildren": an indexed class array of three embedded children.
class MetaSetXmlArrayProbe : public DvObject {
    DV_DECLARE_CLASS(MetaSetXmlArrayProbe)
public:
    void registerProperties(DvPropertyList* list) override;
    MetaSetProbeChild mChildren[3];
};

// "mParts": an indexed class accessor that reports two elements over storage for three, so an
// element past the count is still there to be written when a caller does not stop at the count.
class MetaSetXmlAccessorArrayProbe : public DvObject {
    DV_DECLARE_CLASS(MetaSetXmlAccessorArrayProbe)
public:
    void registerProperties(DvPropertyList* list) override;
    u32 partCount() const { return 2; }
    DvObject* part(u32 index) { return index < 3 ? &mParts[index] : nullptr; }
    MetaSetProbeChild mParts[3];
};

// Counts the live instances, for the cases that must see an object deleted.
class MetaSetXmlCountedProbe : public DvObject {
    DV_DECLARE_CLASS(MetaSetXmlCountedProbe)
public:
    MetaSetXmlCountedProbe() { ++sLive; }
    ~MetaSetXmlCountedProbe() override { --sLive; }
    void registerProperties(DvPropertyList* list) override;
    u32 mWord = 0;
    static int sLive;
};

// The shared probes and these; later calls do nothing.
void registerMetaSetXmlTestClasses();

namespace metaset_xml_fixtures {

using ObjectData = rMetaSetXml::ObjectData;

// A value of `values` as they lie in memory.
template <class T>
cMetaSetPropertyData* value(const char* name, PropertyType type, std::initializer_list<T> values) {
    std::vector<T> elements(values);
    return new cMetaSetPropertyData(name, static_cast<u32>(type), static_cast<u32>(elements.size()),
                                    elements.data(), static_cast<u32>(elements.size() * sizeof(T)));
}

// An entry of that class; keys and the flag as given.
ObjectData* entry(const DvDTI& dti, bool autoCreate = true, u32 id = 0xFFFFFFFFu, u32 group = 0xFFFFFFFFu);
// An inner entry for the parent's class property `property`, whose object is of that class (its
// values apply only to one).
ObjectData* innerEntry(const char* property, const DvDTI& dti);
ObjectData* withValue(ObjectData* entry, cMetaSetPropertyData* value);
ObjectData* withInner(ObjectData* entry, ObjectData* inner);

// What the set saves as: the XML document, and the "mst" form.
std::string xmlText(rMetaSetXml& set);
std::vector<u8> mstBytes(rMetaSetXml& set);
// Loads the text in exactly its own bytes.
bool loadXmlText(rMetaSetXml& set, const std::string& text);

} // namespace metaset_xml_fixtures
