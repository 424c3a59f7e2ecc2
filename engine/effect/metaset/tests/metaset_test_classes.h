#pragma once

// Reflected classes the meta-set tests write values into: a probe with properties of the types the
// cases need (single and indexed), an embedded child that embeds a grandchild, and a unit that notes
// whether it was already in a move line when its value was written. Call
// registerMetaSetTestClasses() first (later calls do nothing).

#include "engine/app/unit/unit.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/text/dv_string.h"

#include <vector>

class cResource;

class MetaSetProbeLeaf : public DvObject {
    DV_DECLARE_CLASS(MetaSetProbeLeaf)
public:
    void registerProperties(DvPropertyList* list) override;
    u32 mLeafValue = 0;
};

class MetaSetProbeChild : public DvObject {
    DV_DECLARE_CLASS(MetaSetProbeChild)
public:
    void registerProperties(DvPropertyList* list) override;
    u32 mChildValue = 0;
    MetaSetProbeLeaf mLeaf; // "class" "mLeaf"
};

class MetaSetProbe : public DvObject {
    DV_DECLARE_CLASS(MetaSetProbe)
public:
    void* query(u32 what) override { return what == kQueryTag ? this : nullptr; }
    void registerProperties(DvPropertyList* list) override;

    // "mTrack": an indexed u16 accessor of three elements whose setter notes every index it is given.
    u32 trackCount() const { return 3; }
    u16 getTrack(u32 index) const { return index < 3 ? mTrack[index] : 0; }
    void setTrack(u16 value, u32 index);

    // "mSelf": a class accessor that gives the probe itself, so records can lead back into it.
    DvObject* selfObject() { return this; }

    static constexpr u32 kQueryTag = 0x6D737431;

    u16 mTrack[3] = {};
    std::vector<u32> mTrackWrites;
    u16 mHalf = 0;                   // "mHalf" u16
    u16 mHalves[3] = {};             // "mHalves" u16 x 3, indexed
    u32 mWord = 0;                   // "mWord" u32
    u32 mWords[3] = {};              // "mWords" u32 x 3, indexed
    f32 mScale = 0.0f;               // "mScale" f32
    Vector3 mPosition;               // "mPosition" vector3
    f32 mRotation[9] = {};           // "mRotation" float3x3
    DvString mLabel;                 // "mLabel" string
    DvString mLabels[2];             // "mLabels" string x 2, indexed
    DvObject* mpLink = nullptr;      // "mpLink" classref
    DvObject* mpLinks[2] = {};       // "mpLinks" classref x 2, indexed
    cResource* mpResource = nullptr; // "mpResource", the custom type "resource"
    u32 mEnum = 0;                   // "mEnum" enumlist
    MetaSetProbeChild mChild;        // "mChild" class
    // Both named "mDual": the indexed one first, then a single one.
    u32 mDualIndexed[2] = {};
    u32 mDualSingle = 0;
};

class MetaSetProbeUnit : public cUnit {
    DV_DECLARE_CLASS(MetaSetProbeUnit)
public:
    void registerProperties(DvPropertyList* list) override;
    u32 getValue() const { return mValue; }
    // Notes whether the unit manager already held the unit.
    void setValue(u32 value);

    u32 mValue = 0;
    bool mWritten = false;
    bool mInLineWhenWritten = false;
};

void registerMetaSetTestClasses();
