/*
 * Presents a class-record pointer as editable properties, by name and by id, and reads or writes
 * it in a stream as an id. The property list calls the getters and setters, which turn the pointer
 * into text or a number and look the record up again on the way back. Each pair of entries works
 * on the same mpRecord, so setting one changes what the other shows. A null record stands for no
 * class throughout.
 */
#include "engine/core/reflection/dti_object.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"

DV_DEFINE_CLASS(DvCollisionUtil::DvDtiObject)
DV_DEFINE_CLASS(DvDtiSelecter)
DV_DEFINE_CLASS(DvCollisionUtil::DvDtiSelecterIntermediate)
DV_DEFINE_CLASS(DvCollisionUtil::DvDtiSelecter)

namespace {

// Every registered class is below the root record.
DvDTI* findClassNamed(const char* name) {
    return DvDTI::findByName(name, &DvDTI::rootRecord);
}

} // namespace

namespace DvCollisionUtil {

void DvDtiObject::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    DvObject::registerProperties(list);
    // Config with SceneToo passes isPropertySelected in both the Config and the Scene mode. The id
    // entry below is Transient and passes in neither, so a saved object finds its class by name.
    list->append(DvProperty(this, PropertyType::String, "DtiName",
                            propertyGetter<PropertyType::String, &DvDtiObject::getDtiName>(),
                            propertySetter<PropertyType::String, &DvDtiObject::setDtiName>(),
                            Bookkeeping | Config | SceneToo));
    list->append(DvProperty(
        this, PropertyType::U32, "DtiID", propertyGetter<PropertyType::U32, &DvDtiObject::getDtiId>(),
        propertySetter<PropertyType::U32, &DvDtiObject::setDtiId>(), Bookkeeping | Transient));
}

const char* DvDtiObject::getDtiName() const {
    return mpRecord ? mpRecord->name() : "";
}

void DvDtiObject::setDtiName(const char* name) {
    // A failed lookup replaces the held record with null; the earlier class is not kept.
    mpRecord = findClassNamed(name);
}

u32 DvDtiObject::getDtiId() const {
    return mpRecord ? mpRecord->id() : 0;
}

void DvDtiObject::setDtiId(u32 id) {
    mpRecord = DvDTI::findById(id);
}

} // namespace DvCollisionUtil

void DvDtiSelecter::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    DvObject::registerProperties(list);
    // One accessor pair serves both "DtiDropDownList" and "EditDtiID", so the two entries cannot
    // disagree.
    const PropertyFunction getId = propertyGetter<PropertyType::U32, &DvDtiSelecter::getSelectedId>();
    const PropertyFunction setId = propertySetter<PropertyType::U32, &DvDtiSelecter::selectById>();
    list->append(DvProperty(this, PropertyType::U32, "DtiDropDownList", getId, setId, Transient));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "EditDTIInfo", Tool0004 | Transient));
    // The one entry here without Transient. Having no Config either, it is selected in Scene mode
    // and left out in Config mode.
    list->append(DvProperty(this, PropertyType::String, "EditDtiName",
                            propertyGetter<PropertyType::String, &DvDtiSelecter::getSelectedName>(),
                            propertySetter<PropertyType::String, &DvDtiSelecter::selectByName>(),
                            Bookkeeping));
    list->append(DvProperty(this, PropertyType::U32, "EditDtiID", getId, setId, Bookkeeping | Transient));
    // Closes the group opened by "EditDTIInfo"; entries appended between the two belong to it.
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
}

void DvDtiSelecter::setRecord(DvDTI* record) {
    if (record != mpRecord)
        mpRecord = record;
}

u32 DvDtiSelecter::getSelectedId() const {
    return mpRecord ? mpRecord->id() : 0;
}

void DvDtiSelecter::selectById(u32 id) {
    setRecord(DvDTI::findById(id));
}

const char* DvDtiSelecter::getSelectedName() const {
    return mpRecord ? mpRecord->name() : "-";
}

void DvDtiSelecter::selectByName(const char* name) {
    setRecord(findClassNamed(name));
}

DvDTI* readClassRecordId(StreamReader& reader) {
    const u32 id = reader.readU32();
    // 0 is what writeClassRecordId stores for no record, so it becomes null without a lookup.
    return id == 0 ? nullptr : DvDTI::findById(id);
}

bool writeClassRecordId(StreamWriter& writer, const DvDTI* record) {
    writer.writeU32(record ? record->id() : 0);
    return true;
}
