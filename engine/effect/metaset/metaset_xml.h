#pragma once

// The editable meta-set "mst.xml": its entries are objects (class, keys, move line, values and
// entries for embedded objects), loaded and saved through the object serializer's XML form under
// the root "MetaSet", written as the compact "mst" form by saveNative. An entry can stay bound to
// the object it created: its values then read and write that object's live properties, and a save
// stores the live values.
//
// Threads: one thread; a bound entry touches its object on the calling thread.

#include "engine/core/containers/dv_array.h"
#include "engine/core/text/dv_string.h"
#include "engine/effect/metaset/metaset_resource.h"

class StreamWriter;

class rMetaSetXml : public rMetaSet {
    DV_DECLARE_CLASS(rMetaSetXml)
public:
    static constexpr u32 kAttr = 0x0E;
    static constexpr const char* kRootName = "MetaSet";

    class ObjectData;

    rMetaSetXml();
    // Deletes every entry.
    ~rMetaSetXml() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "mst.xml"; }
    // Replaces the entries with the document's. False, with no entry kept, when the serializer
    // refuses the document or it holds anything but entries and values where they belong (an
    // unknown class reads as a missing one).
    bool load(DvStream* stream) override;
    // Captures the live values of bound entries first.
    bool save(DvStream* stream) override;
    // The "mst" form. Class references are renumbered from positions among the auto-creation
    // entries to record positions, which is what an "mst" reader indexes by.
    bool saveNative(DvStream* stream) override;

    // `objects` (given empty) gets one element per auto-creation entry: its object, null when its
    // class gives none. Units join the unit manager before any value is written; then every
    // created object gets its entry's values and stays bound to it.
    void createAutoObjects(DvArray* objects) override;
    // Not bound; class references resolve against the entry's current owner array.
    DvObject* createObjectByKeyA(u32 key, bool addToUnits) override;
    void createObjectsByKeyB(DvArray* out, u32 key, bool addToUnits) override;

    u32 getObjectNum() const { return mObjectArray.getLength(); }
    ObjectData* getObjectData(u32 index) const;

    // Owning.
    DvArray mObjectArray;

private:
    void writeRecord(StreamWriter& writer, ObjectData* entry, bool topLevel, const s32* recordOfAuto,
                     u32 autoCount);
};

// One object of a meta-set.
class rMetaSetXml::ObjectData : public DvObject {
    DV_DECLARE_CLASS(ObjectData)
public:
    ObjectData();
    // Deletes its values, inner entries and candidates.
    ~ObjectData() override;

    void registerProperties(DvPropertyList* list) override;

    // When the object is of class mDTI, writes the values into it; in any case the inner entries
    // into the embedded objects their mClassName names, at element mClassIndex of this entry.
    void applyProperties(DvObject* object);
    // Binds the entry, its values and its inner entries; null unbinds, each value keeping the
    // last live value of its target.
    void bindTarget(DvObject* object);
    // Drops the binding of the entry and its inner entries without reading the target (it is gone).
    void forgetTarget();
    // Once per entry: the bound object's properties that can carry a value.
    void collectProperties();
    // While bound: every value re-read from the bound object; then each inner entry the same.
    void captureValues();
    void setOwnerArray(DvArray* array);
    // The name of mDTI's class record; null when no class has that id.
    const char* getDTIName() const;

    DvObject* getTarget() const { return mpTarget; }
    DvArray* getOwnerArray() const { return mpOwnerArray; }
    u32 getCandidateNum() const { return mCandidates.getLength(); }

    s32 mIndex = -1;
    bool mAutoCreation = true;
    u32 mID = 0xFFFFFFFFu;
    u32 mGroup = 0xFFFFFFFFu;
    u32 mDTI = 0xFFFFFFFFu;
    u32 mMoveLine = 0;
    DvArray mInitPropertyList; // of cMetaSetPropertyData, owning
    DvString mComment;
    DvArray mInnerClass; // of ObjectData, owning
    DvString mClassName;
    u32 mClassIndex = 0;

private:
    void setDTIName(const DvString*) {}

    DvObject* mpTarget = nullptr;
    DvArray* mpOwnerArray = nullptr;
    DvArray mCandidates; // of MetaSetPropertyCandidate, owning
};

// A property of a bound object that can carry a value: for tools that offer it as a new value.
class MetaSetPropertyCandidate : public DvObject {
public:
    MetaSetPropertyCandidate(rMetaSetXml::ObjectData* owner, u32 type, const char* name)
        : mpOwner(owner), mType(type), mName(name) {}

    rMetaSetXml::ObjectData* mpOwner;
    u32 mType;
    DvString mName;
};
