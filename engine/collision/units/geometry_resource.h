#pragma once

// The geometry resource ("geo2"): a node of collision shapes meant to follow a model. Each entry
// keeps its shape in the space of the model or of one or two of its joints and, once the node is
// bound to a model, a world copy of it with its world box; the node can switch itself by a bit of
// the model's motion sequence data.

#include "engine/app/resource/resource.h"
#include "engine/collision/collision_node.h"

#include <cstring>
#include <unordered_set>
#include <vector>

class uModel;

namespace nAttached {
enum class Follow : u8;
}
namespace nCollision {
struct LoadedObjects;
}

class rGeometry2 : public cResource {
    DV_DECLARE_CLASS(rGeometry2)
public:
    static constexpr u32 kMagic = 0x326F6567u; // "geo2"
    static constexpr u32 kVersion = 201032100u;

    // Attach modes of an entry; any other value leaves the shape as it is.
    enum AttachMode : u8 {
        kAttachModel = 0,      // the model's rotation and world position, no scale
        kAttachJointMove = 1,  // the joint's world position only
        kAttachJointFrame = 2, // the joint's full world matrix
    };

    class cGeometry : public nCollision::cGeometry {
        DV_DECLARE_CLASS(cGeometry)
    public:
        cGeometry() = default;
        ~cGeometry() override;

        void* query(u32) override { return nullptr; }
        bool isAlive() override { return true; }
        void registerProperties(DvPropertyList* list) override;
        // The base record, the attach bytes, then the addon (a class id and its own object stream).
        // An addon class that is unknown, or a system, a unit or a resource, is refused.
        bool read(StreamReader& reader, DvStream& stream) override;
        bool write(StreamWriter& writer, DvStream& stream) override;
        // When active: the world shape, then the world box.
        void update() override;
        // From another entry of this class only; the addon is copied, never shared.
        void copyFrom(const nCollision::cObjectBase& source) override;
        // Switching on brings the world shape up to date first.
        void setActive(bool active) override;
        void updateBounds() override;
        // A fresh world shape of the local shape's class, a copy of it.
        void onGeometryChanged() override;
        void setGeometryType(u32 type) override;

        // The frame a point attached to joint `jointNo` follows (identity without a model or joint).
        Matrix44 getAttachMatrix(u8 jointNo) const;
        // The largest model scale component, or the scale vector; 1 without a model or Scale flag.
        f32 getAttachScale() const;
        Vector3 getAttachScaleVector() const;

        // The local shape in world space; defaults without a shape or for another kind.
        SphereRecord getWorldSphere() const;
        CapsuleRecord getWorldCapsule() const;
        ObbRecord getWorldOBB() const;
        CylinderRecord getWorldCylinder() const;
        // From last update's world position to this one's.
        CapsuleRecord getWorldSweptSegment() const;
        // World shapes stored back as local ones; nothing without a local shape of that kind.
        void setWorldSphere(const SphereRecord& world);
        void setWorldCapsule(const CapsuleRecord& world);
        void setWorldOBB(const ObbRecord& world);
        void setWorldCylinder(const CylinderRecord& world);
        // Both local ends at the sphere's centre.
        void setWorldSweptSphere(const SphereRecord& world);

        void updateWorldGeometry();
        // The swept sphere starts again at its current position.
        void resetSweptSphere();

        DvGeometry* mpAttachGeometry = nullptr;
        u8 mAttachMode = kAttachModel;
        u8 mJointNo0 = 255;
        u8 mJointNo1 = 255;
        u8 mScale = 1;
        DvObject* mpAddonObject = nullptr;
        uModel* mpAttachModel = nullptr;
        Vector3 mBeforeAttachPos0{};

    private:
        // How the local shape follows its frame in the attach mode.
        nAttached::Follow following() const;
        // A point attached to joint `jointNo` by the attach mode.
        Vector3 follow(const Vector3& p, u8 jointNo) const;
        // The world point stored back as a local one.
        Vector3 unfollow(const Vector3& p, u8 jointNo) const;
        f32 unscaleRadius(f32 r) const;
        // The world shape object of the local shape's class (remade when it is not).
        DvGeometry* worldShape();
    };

    class cGeometryArray : public nCollision::cCollisionNode {
        DV_DECLARE_CLASS(cGeometryArray)
    public:
        cGeometryArray();
        ~cGeometryArray() override;

        void registerProperties(DvPropertyList* list) override;
        bool read(StreamReader& reader, DvStream& stream) override;
        bool write(StreamWriter& writer, DvStream& stream) override;
        // The motion-sequence switch, then the node update.
        void update() override;
        void setActive(bool active) override;
        void copyNode(const nCollision::cObjectBase& other, bool keepEditClass, bool copyEntries) override;

        // The model of the node and of every entry.
        void setAttachModel(uModel* model);
        uModel* getAttachModel() const { return mpAttachModel; }
        // Entry `index` as a geometry entry of this resource; null when missing or of another class.
        cGeometry* getGeometry(u32 index) const;
        DvGeometry* getShape(u32 index) const;
        DvGeometry* getAttachGeometry(u32 index) const;
        DvObject* getAddonObject(u32 index) const;
        void resetSweptSpheres();

        DvObject* mpAddonObject = nullptr;
        uModel* mpAttachModel = nullptr;
        u8 mFlgEnableSequence = 0;
        u8 mMotionListIndex = 0;
        u8 mSequenceIndex = 0;
        u8 mTargetSequenceBitIndex = 0;
        u32 mLastMotionNo = 0xFFFFu;
        s32 mLastFrame = 0;

    private:
        // The sequence bits of the watched track since the last update; false when the model has
        // no such bank, layer or track.
        bool sequenceBits(u32& bits);
    };

    rGeometry2();
    ~rGeometry2() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "geo2"; }
    // False, without a node, for another magic or version or a stream that does not hold a
    // geometry resource of this kind.
    bool load(DvStream* stream) override;
    // False, nothing written, without a node.
    bool save(DvStream* stream) override;
    void unload() override;

    cGeometryArray* getGeometryArray() const { return mpGeometry; }
    u32 getGeometryCount() const { return mpGeometry ? mpGeometry->getEntryCount() : 0; }
    // The group resource that loaded this one; held without a reference.
    bool hasParentResource() const { return mpParentResource != nullptr; }
    void setParentResource(cResource* parent) { mpParentResource = parent; }
    cResource* getParentResource() const { return mpParentResource; }

    // After an object-stream load into this resource: true when the node, its entries, their shapes
    // and addons are of the classes they must be and each is held once. A caller loading several
    // resources from one stream checks each.
    bool checkLoaded(nCollision::LoadedObjects& loaded) const;
    // Every entry's shape has a finite box (no NaN or infinite float among its own).
    bool shapesFinite() const;
    // Brings every entry's world shape in line with its local shape after a load.
    void settleLoaded();
    // Deletes what a failed load left, each object once whatever the file made them share.
    void discardLoaded(const nCollision::LoadedObjects& loaded);

    u32 mMagic = 0;
    u32 mVersion = 0;
    cGeometryArray* mpGeometry = nullptr;
    cResource* mpParentResource = nullptr;
};

namespace nCollision {

// Whether a stream of the geometry resources may make an object of this class: none that is a
// system or a unit, and of the resources only those listed in `resources` (null-terminated).
bool isGeometryStreamClass(const DvDTI* dti, const DvDTI* const* resources);

// The object a typed owning field of a loaded object points to, read without converting the
// pointer: a file can make it name an object of another class, placed anywhere.
template <class T> DvObject* rawObject(T* const& field) {
    static_assert(sizeof(T*) == sizeof(DvObject*));
    DvObject* object;
    std::memcpy(&object, &field, sizeof object);
    return object;
}
template <class T> void clearRawObject(T*& field) {
    std::memset(&field, 0, sizeof field);
}

// What an object-stream load made, and what a check of it met so far.
struct LoadedObjects {
    std::unordered_set<const DvObject*> made;
    std::unordered_set<const DvObject*> met;

    void takeMade(const std::vector<DvObject*>& objects) { made.insert(objects.begin(), objects.end()); }
    // An owning pointer may hold only an object the load made, and no other pointer may hold it.
    bool own(const DvObject* object) {
        return !object || (made.count(object) != 0 && met.insert(object).second);
    }
    // Every object the load made was met: none sits apart, held only in a cycle of its own.
    bool allMet() const {
        for (const DvObject* object : made)
            if (met.count(object) == 0)
                return false;
        return true;
    }
};
// The resource's node, entries, shapes and addons are of the classes they must be, made by the
// load, and each held once.
bool checkLoadedGeometry(const rGeometry2& resource, LoadedObjects& loaded);

// Every object `object` owns through its saved class-refs and owning arrays, and theirs, is of a
// user-data class, made by the load and held once.
bool checkOwnedObjects(DvObject* object, LoadedObjects& loaded);

// Deletes the objects a failed load left, each once, after taking them apart along the geometry
// classes' owning pointers (a file can make two of them name one object); only objects the load
// made are deleted.
void discardLoadedObjects(const std::vector<DvObject*>& objects, const LoadedObjects& loaded);

} // namespace nCollision
