#pragma once

// Tables that map physical events to sound requests: joints by speed ("spjr"), soft bodies by
// distance ("spsr") and rigid-body contacts by material and speed, revolution or force ("sprr").
// Engine object files (the binary object format); after a load each sorts its entries and builds
// first-entry tables.

#include "engine/app/resource/resource.h"
#include "engine/core/containers/dv_array.h"

class rSoundRequest;

// The "SoundRequest" property every entry has: a counted reference to a request table.
class cSoundPhysicsEntry : public DvObject {
public:
    ~cSoundPhysicsEntry() override;
    void setRequest(cResource* const& request);
    cResource* const& getRequest() const { return mpRequest; }

    u32 mRequestNo = 0;

protected:
    void appendRequestProperties(DvPropertyList* list);

private:
    cResource* mpRequest = nullptr;
};

class rSoundPhysicsJoint : public cResource {
    DV_DECLARE_CLASS(rSoundPhysicsJoint)
public:
    static constexpr u32 kJoints = 500;
    class cSoundJointRequestData : public cSoundPhysicsEntry {
        DV_DECLARE_CLASS(cSoundJointRequestData)
    public:
        void registerProperties(DvPropertyList* list) override;
        u32 mJointNo = 0;
        f32 mSpeed = 0.0f;
        s32 mSoundJointNo = -1;
    };

    rSoundPhysicsJoint();
    ~rSoundPhysicsJoint() override;
    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "spjr"; }
    // Refuses (one log line) a file the serializer refuses and entries outside the tables.
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    void unload() override;

    s32 getFirstEntry(s32 joint) const {
        return joint >= 0 && joint < s32(kJoints) ? mFirstEntry[joint] : -1;
    }
    cSoundJointRequestData* getEntry(u32 i) const {
        return static_cast<cSoundJointRequestData*>(mSoundJointDataArray.getAt(i));
    }
    DvArray mSoundJointDataArray;
    u32 mJointNoConvTbl[kJoints];

private:
    void resetTables();
    s32 mFirstEntry[kJoints];
};

class rSoundPhysicsSoftBody : public cResource {
    DV_DECLARE_CLASS(rSoundPhysicsSoftBody)
public:
    static constexpr u32 kIds = 64;
    class cSoundPhysicsRequestData : public cSoundPhysicsEntry {
        DV_DECLARE_CLASS(cSoundPhysicsRequestData)
    public:
        void registerProperties(DvPropertyList* list) override;
        u32 mId = 0;
        f32 mDistance = 0.0f;
    };

    rSoundPhysicsSoftBody();
    ~rSoundPhysicsSoftBody() override;
    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "spsr"; }
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    void unload() override;

    s32 getFirstEntry(s32 id) const { return id >= 0 && id < s32(kIds) ? mFirstEntry[id] : -1; }
    s32 convertId(s32 id) const { return id >= 0 && id < s32(kIds) ? static_cast<s32>(mIdConvTbl[id]) : -1; }
    f32 getLargestDistance() const { return mLargestDistance; }
    cSoundPhysicsRequestData* getEntry(u32 i) const {
        return static_cast<cSoundPhysicsRequestData*>(mSoundPhysicsDataArray.getAt(i));
    }
    DvArray mSoundPhysicsDataArray;
    u32 mIdConvTbl[kIds];

private:
    void resetTables();
    s32 mFirstEntry[kIds];
    f32 mLargestDistance = 100.0f;
};

class rSoundPhysicsRigidBody : public cResource {
    DV_DECLARE_CLASS(rSoundPhysicsRigidBody)
public:
    static constexpr u32 kKinds = 5;  // first contact, contact end, slide, roll, impact
    static constexpr u32 kSlots = 65; // materials 0-63, then -1 (any)
    static constexpr u32 kMaterials = 64;
    // The common entry: a material and, for slides, rolls and impacts, a value.
    class cSoundRigidEntry : public cSoundPhysicsEntry {
    public:
        s8 mTargetMaterialNo = -1;
        f32 mValue = 0.0f; // speed, revolution (radians) or force
    };
    class cSoundFirstRequestData : public cSoundRigidEntry {
        DV_DECLARE_CLASS(cSoundFirstRequestData)
    public:
        void registerProperties(DvPropertyList* list) override;
    };
    class cSoundFinishRequestData : public cSoundRigidEntry {
        DV_DECLARE_CLASS(cSoundFinishRequestData)
    public:
        void registerProperties(DvPropertyList* list) override;
    };
    class cSoundSlideRequestData : public cSoundRigidEntry {
        DV_DECLARE_CLASS(cSoundSlideRequestData)
    public:
        void registerProperties(DvPropertyList* list) override;
    };
    class cSoundRollRequestData : public cSoundRigidEntry {
        DV_DECLARE_CLASS(cSoundRollRequestData)
    public:
        void registerProperties(DvPropertyList* list) override;
        // Shown in turns, kept in radians.
        f32 getRevolution() const { return mValue * 0.15915494f; }
        void setRevolution(f32 turns) { mValue = turns * 6.2831855f; }
    };
    class cSoundPhysicsRequestData : public cSoundRigidEntry {
        DV_DECLARE_CLASS(cSoundPhysicsRequestData)
    public:
        void registerProperties(DvPropertyList* list) override;
    };

    rSoundPhysicsRigidBody();
    ~rSoundPhysicsRigidBody() override;
    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "sprr"; }
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    void unload() override;

    s32 getFirstEntry(u32 kind, s32 material) const;
    DvArray& array(u32 kind) { return *mArrays[kind]; }
    DvArray mSoundFirstDataArray, mSoundFinishDataArray, mSoundSlideDataArray, mSoundRollDataArray,
        mSoundPhysicsDataArray;
    bool mIsUsingMaterialNo[kKinds];
    bool mEnableRequestDuringContact[kKinds];
    s8 mMaterialNoConvTbl[kMaterials];

private:
    void resetTables();
    DvArray* mArrays[kKinds] = {&mSoundFirstDataArray, &mSoundFinishDataArray, &mSoundSlideDataArray,
                                &mSoundRollDataArray, &mSoundPhysicsDataArray};
    s32 mFirstEntry[kKinds][kSlots];
};
