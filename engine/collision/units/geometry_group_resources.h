#pragma once

// Resources holding several geometry sets in one file: "geo3", joint-geometry groups with a table
// from a group's unique id to its place, and "geog", complete geometry resources stored inside the
// group's own file.

#include "engine/app/resource/resource.h"
#include "engine/collision/units/geometry_resource.h"
#include "engine/collision/units/joint_geometry.h"
#include "engine/core/containers/dv_array.h"

class rGeometry3 : public cResource {
    DV_DECLARE_CLASS(rGeometry3)
public:
    static constexpr u32 kMagic = 0x336F6567u; // "geo3"
    static constexpr u32 kVersion = 2010111900u;

    rGeometry3();
    ~rGeometry3() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "geo3"; }
    // Does not unload first. Another magic or version: false, the resource as it was. A stream
    // that names a system, a unit or another resource, or whose groups, entries or their objects
    // are of other classes or held twice: false, the groups gone.
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    // Deletes the groups; the ID table is kept.
    void unload() override;

    // Null for an index past the array.
    nCollision::cGeometryJointGroup* getGroup(u32 index) const;
    // Null for an id past the table and for a table entry past the array.
    nCollision::cGeometryJointGroup* getGroupById(u32 id) const;
    u32 getGroupCount() const { return mGroupArray.getLength(); }

    // The table's resize hook: a table of `count` entries (all 0), the old one freed.
    void resizeUniqueIdTable(u32 count);
    u32 getUniqueIdCount() const { return mUniqueIdCount; }
    u32 getUniqueId(u32 index) const { return index < mUniqueIdCount ? mpUniqueIdTable[index] : 0xFFFFFFFFu; }
    void setUniqueId(u32 value, u32 index) {
        if (index < mUniqueIdCount)
            mpUniqueIdTable[index] = value;
    }

    DvArray mGroupArray;
    u32* mpUniqueIdTable = nullptr;
    u32 mUniqueIdCount = 0;
    u8 mFlgEnableMotionSequence = 0;

private:
    bool checkLoaded(nCollision::LoadedObjects& loaded,
                     const std::unordered_set<const DvObject*>& earlier) const;
};

class rGeometry2Group : public cResource {
    DV_DECLARE_CLASS(rGeometry2Group)
public:
    static constexpr u32 kMagic = 0x676F6567u; // "geog"
    static constexpr u32 kVersion = 201030400u;

    rGeometry2Group();
    ~rGeometry2Group() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "geog"; }
    // Unloads first. False, no members, for another magic or version, a stream that names a
    // system, a unit or another resource, a member that is not a geometry resource, or objects
    // held twice. Each member loaded names this group as its parent.
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    // Deletes the members.
    void unload() override;

    u32 getMemberCount() const { return mGeometryResourceArray.getLength(); }
    // Null past the count (and for an empty slot).
    rGeometry2* getMember(u32 index) const {
        return static_cast<rGeometry2*>(mGeometryResourceArray.getAt(index));
    }

    u32 mMagic = 0;
    u32 mVersion = 0;
    DvArray mGeometryResourceArray;

private:
    bool checkLoaded(nCollision::LoadedObjects& loaded) const;
};
