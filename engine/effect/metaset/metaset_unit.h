#pragma once

// The meta-set unit: puts a meta-set into the scene. Setting a resource makes the objects it
// auto-creates; with an XML meta-set each created object gets an entry that keeps it bound to its
// object data, and entries whose unit has died are dropped as the unit moves.
//
// Ownership: units it created outlive it (they belong to the unit manager); other objects it
// created are deleted with it or when another resource is set.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/containers/dv_array.h"

#include <vector>

class cResource;
class rMetaSet;
class rMetaSetXml;

// One created object of an XML meta-set.
class MetaSetEntry : public DvObject {
public:
    MetaSetEntry(DvObject* object, u32 key, u32 dataIndex);

    DvObject* mpObject;
    // Decided once, from the class records, when the entry is made.
    bool mNotUnit;
    // The object data's index: the entries sort by it, a dead entry takes 0xFFFFFFFF.
    u32 mKey;
    // The position of its object data in the resource's mObjectArray.
    u32 mDataIndex;
    // Follows a unit object, so that one deleted without its kill states reads as dead.
    UnitRef mUnit;
};

class uMetaSet : public cUnit {
    DV_DECLARE_CLASS(uMetaSet)
public:
    static constexpr u32 kDeadKey = 0xFFFFFFFFu;

    uMetaSet();
    // Releases the resource; deletes the entries and the objects that are no units (units are
    // neither killed nor deleted).
    ~uMetaSet() override;

    void registerProperties(DvPropertyList* list) override;
    // Forgets dead units: with a plain meta-set their places in the object list turn null; with an
    // XML meta-set their entries go and the object list follows the remaining entries.
    void move() override;

    // Nothing for the current one. Otherwise takes a reference on the new one before dropping the
    // old one's, ends what the old one created and binds the new one.
    void setResource(rMetaSet* resource);
    rMetaSet* getResource() const { return mpResource; }
    // Makes the auto-created objects (and, for an XML meta-set, their entries) anew.
    void bindResource();
    // Kills the units and deletes the other objects made so far, and the entries.
    void clearEntries();
    // Writes each entry's object data into its object and binds it there.
    void applyEntries();

    u32 getEntryNum() const { return mEntries.getLength(); }
    MetaSetEntry* getEntry(u32 index) const { return static_cast<MetaSetEntry*>(mEntries.getAt(index)); }
    const DvArray& getObjects() const { return mObjects; }

private:
    cResource** getResourceValue(cResource** scratch) const;
    void setResourceValue(cResource* const& resource);
    rMetaSetXml* xmlResource() const;
    // Ends one created object: a unit that still exists is killed, any other object deleted.
    static void endObject(DvObject* object, bool notUnit, const UnitRef& unit);
    // Unbinds the entry's object data from its object: a unit already deleted is not read.
    void releaseData(const MetaSetEntry& entry) const;
    void freeLists();

    rMetaSet* mpResource = nullptr;
    DvArray mEntries; // of MetaSetEntry, not owning
    DvArray mObjects; // the created objects in creation order, not owning
    // A plain meta-set's objects, each followed when it is a unit (same places as mObjects).
    std::vector<UnitRef> mPlainUnits;
};
