#pragma once

#include "engine/app/unit/unit.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/pool_hit_record.h"
#include "engine/collision/scroll_units.h"
#include "engine/collision/static_mesh.h"

// The indices of a hit: a static-body face, a height-field triangle, a dynamic body's triangle or a
// scroll-collision geometry entry.
class sCollision::SbcInfoBase : public DvObject {
    DV_DECLARE_CLASS(SbcInfoBase)
public:
    SbcInfoBase() = default;
    SbcInfoBase(const SbcInfoBase& other) : DvObject() { *this = other; }
    // Every index field; the object stays what it is.
    SbcInfoBase& operator=(const SbcInfoBase& other);

    // Names nothing: no body, no height field, no scroll unit, no dynamic triangle.
    virtual void clear();
    // Only what identifies a static-body, scroll-collision or height-field hit.
    SbcInfoBase& copyIdentification(const SbcInfoBase& source);
    // The same into a pool record (the unit by its serial id) and back (the caller gives the unit
    // the id names, or null).
    void copyIdentification(PoolHitRecord& out) const;
    SbcInfoBase& copyIdentification(const PoolHitRecord& in, uScrollCollisionGeometry* unit);
    // A full record from one naming a static-body face; a body index outside the table, or a part or
    // face outside the body's mesh, leaves the target naming no mesh part.
    void resolve(SbcInfo& target) const;

    s32 mSbcIndex = -1;
    s32 mBodyIndex = -1;
    s32 mPartIndex = 0;
    s32 mPrimitiveIndex = 0;
    s32 mFaceIndex = 0;
    uScrollCollisionGeometry* mpScrollGeometry = nullptr;
    s32 mHeightFieldHandle = -1;
    s32 mCellX = 0;
    s32 mCellZ = 0;
    s32 mCellTriangle = 0;
    uDynamicSbc* mpDynamicSbc = nullptr;
    u16 mSubPartIndex = 0;
    u8 mDynamicValid = 0;
};

class sCollision::SbcInfo : public sCollision::SbcInfoBase {
    DV_DECLARE_CLASS(SbcInfo)
public:
    SbcInfo();
    SbcInfo(const SbcInfo& other) : SbcInfoBase() { *this = other; }
    // The base fields, the mesh pointers, the geometry index, the flags and the matrix pointers; a
    // derived record keeps its own fields and its class.
    SbcInfo& operator=(const SbcInfo& other);
    ~SbcInfo() override;

    void clear() override;

    // Slots A and B are move-matrix slots 0-2. A body index outside the table leaves the record
    // cleared; a part at or past the body's part count leaves it naming no part.
    void setSbc(s32 sbcIndex, u32 slotA, u32 slotB);
    void setMeshPart(s32 partIndex);
    void setSbcPart(s32 sbcIndex, s32 partIndex, u32 slotA, u32 slotB);
    void setHeightField(s32 handle, s32 triangle, s32 cellX, s32 cellZ);
    void setDynamicTriangle(uDynamicSbc* body, s32 part, u16 subPart, s32 triangle);
    void setScrollGeometry(uScrollCollisionGeometry* unit, u32 slotA, u32 slotB);

    bool isLiveDynamicTriangle() const;
    // The record names a static mesh part's face: the casts' degenerate-triangle filter applies to
    // these alone.
    bool isMeshTriangle() const { return mpMeshPart != nullptr; }
    // The record's body or part carries a matrix.
    bool isBodyTransformed() const { return mMovable != 0; }
    // A mesh face's edge flag (a zero byte counts as set); true for every other record.
    bool isEdgeActive(u32 edge) const {
        return mpMeshPart == nullptr || mpFace == nullptr || edge > 2 || mpFace->isEdgeFlagSet(edge);
    }
    // Height field, mesh part, scroll geometry, dynamic body; else 0x3fffffff.
    u32 getAttribute() const;
    u32 getDynamicAttribute() const;
    // Body space; outputs untouched when the record names no triangle. w = 0.
    void getTriangle(Vector3* p0, Vector3* p1, Vector3* p2) const;
    void getTriangle(TriangleRecord& out) const { getTriangle(&out.p0, &out.p1, &out.p2); }
    // World space: a movable mesh face through slot 0 of its part's or its body's move matrix.
    void getWorldTriangle(Vector3* p0, Vector3* p1, Vector3* p2) const;
    void getWorldTriangle(TriangleRecord& out) const { getWorldTriangle(&out.p0, &out.p1, &out.p2); }
    // V[i0], V[i2], V[i1]; false, outputs untouched, when the triangle is missing.
    bool getDynamicTriangle(Vector3* p0, Vector3* p1, Vector3* p2) const;
    void getDynamicNormal(Vector3* out) const;
    void getNormal(Vector3* out) const;
    // A movable mesh face's normal turned by mpLocalToWorld (slot A).
    void getWorldNormal(Vector3* out) const;

    const SbcMeshPart* mpMeshPart = nullptr;
    const SbcFace* mpFace = nullptr;
    const Vector3* mpVertices = nullptr;
    const SbcAttribute* mpAttribute = nullptr;
    s32 mGeometryIndex = 0;
    u8 mMovable = 0;
    u8 mStill = 1;
    const Matrix44* mpLocalToWorld = nullptr;
    const Matrix44* mpWorldToLocal = nullptr;
    const Matrix44* mpLocalToWorldB = nullptr;
    const Matrix44* mpWorldToLocalB = nullptr;

private:
    friend class SbcInfoBase;
    void takeMatrices(const nCollision::cScrCollisionMoveMatrix& matrix, u32 slotA, u32 slotB);
    void setIdentity();
};

// A hit with the contact a cast found.
class sCollision::TriangleInfo : public sCollision::SbcInfo {
    DV_DECLARE_CLASS(TriangleInfo)
public:
    TriangleInfo() {
        mHitPos.w = 0.0f;
        mHitNormal.w = 0.0f;
    }
    using SbcInfo::operator=;

    alignas(16) f32 mPlane[4] = {};
    Vector3 mHitPos;
    Vector3 mHitNormal;
    f32 mCastDistance = 0.0f;
    f32 mDepth = 0.0f;
};

class sCollision::SbcLockInfo : public sCollision::SbcInfo {
    DV_DECLARE_CLASS(SbcLockInfo)
public:
    SbcLockInfo() {
        for (Vector3& v : mVector)
            v.w = 0.0f;
    }
    using SbcInfo::operator=;

    Vector3 mVector[3];
};
