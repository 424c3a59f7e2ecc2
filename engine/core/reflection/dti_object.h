#pragma once

#include "engine/core/classes/object.h"

class StreamReader;
class StreamWriter;

// Class-record holders that objects expose through their property lists: a reference to a class
// (saved by name), and a class chooser for tools. Not locked: a holder belongs to its owner's thread.

namespace DvCollisionUtil {

// Holds one class record (null: none). "DtiName" selects and saves the class by name in both save
// modes; "DtiID" is the transient view by id.
class DvDtiObject : public DvObject {
    DV_DECLARE_CLASS(DvDtiObject)
public:
    DvDtiObject() = default;
    explicit DvDtiObject(DvDTI* record) : mpRecord(record) {}

    // "DtiName", "DtiID".
    void registerProperties(DvPropertyList* list) override;

    DvDTI* getRecord() const { return mpRecord; }
    void setRecord(DvDTI* record) { mpRecord = record; }

    // The held class's name; the empty text when none.
    const char* getDtiName() const;
    // The class of that name among all classes, or none when no class has it.
    void setDtiName(const char* name);
    // The held class's id; 0 when none.
    u32 getDtiId() const;
    // The class with that id, or none.
    void setDtiId(u32 id);

private:
    DvDTI* mpRecord = nullptr;
};

} // namespace DvCollisionUtil

// A class chooser for tool pages: "DtiDropDownList" and "EditDtiID" by id, "EditDtiName" by name
// ("-" when none is selected). Other subsystems embed it in their own objects.
class DvDtiSelecter : public DvObject {
    DV_DECLARE_CLASS(DvDtiSelecter)
public:
    // None selected.
    DvDtiSelecter() = default;

    void registerProperties(DvPropertyList* list) override;

    DvDTI* getRecord() const { return mpRecord; }
    // Stores `record` when it differs from the selected one.
    void setRecord(DvDTI* record);

    // The selected class's id; 0 when none.
    u32 getSelectedId() const;
    // Selects the class with that id (none when no class has it).
    void selectById(u32 id);
    // The selected class's name; "-" when none.
    const char* getSelectedName() const;
    // Selects the class of that name among all classes (none when no class has it).
    void selectByName(const char* name);

private:
    DvDTI* mpRecord = nullptr;
};

namespace DvCollisionUtil {

// The same chooser under class records of their own.
class DvDtiSelecterIntermediate : public ::DvDtiSelecter {
    DV_DECLARE_CLASS(DvDtiSelecterIntermediate)
public:
    DvDtiSelecterIntermediate() = default;
};

class DvDtiSelecter : public DvDtiSelecterIntermediate {
    DV_DECLARE_CLASS(DvDtiSelecter)
public:
    DvDtiSelecter() = default;
};

} // namespace DvCollisionUtil

// A class record in a stream as its id (a u32): 0 for none. Reading an id that no class has gives null.
DvDTI* readClassRecordId(StreamReader& reader);
// Always true.
bool writeClassRecordId(StreamWriter& writer, const DvDTI* record);
