#pragma once

#include "engine/app/resource/resource.h"
#include "engine/geometry/geometry_shapes.h"

// The convex-hull shape and its "hul" resource. The shape answers only what GJK asks: supports by
// hill climbing over the vertices' neighbour lists, a box and a sphere; the pair dispatch sends
// every pair with a hull to GJK.

// Hull data read from a "hul" file: little-endian tag "HUL\0", version 2, N vertices (x, y, z),
// N neighbour counts, the slots per vertex M, the packed lists, then the box (max, min) and the
// sphere. In memory vertex i's list starts at slot i M. The arrays come from the class's allocator.
class rConvexHull : public cResource {
    DV_DECLARE_CLASS(rConvexHull)
public:
    static constexpr u32 kTag = 0x004C5548;
    static constexpr u8 kVersion = 2;
    static constexpr u32 kBufferSize = 4096;

    rConvexHull();
    ~rConvexHull() override;

    const char* getExt() override;
    // Refuses another tag or version byte, and a file whose counts, slots or indices do not fit
    // the bytes it holds or the table they describe; a refused file leaves the hull as it was.
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    void unload() override;

    u32 mTag = kTag;
    u8 mVersion = kVersion;
    u32 mVertexCount = 0;
    Vector3* mpVertices = nullptr;
    u32* mpNeighbourCounts = nullptr;
    u32 mNeighbourStride = 0;
    u32* mpNeighbours = nullptr;
    Vector3 mBoundsMin{};
    Vector3 mBoundsMax{};
    SphereRecord mBoundingSphere{};
};

class cGeomConvexHull : public DvGeomConvex {
    DV_DECLARE_CLASS(cGeomConvexHull)
public:
    cGeomConvexHull();
    // Releases the resource.
    ~cGeomConvexHull() override;
    cGeomConvexHull(const cGeomConvexHull&) = delete;
    cGeomConvexHull& operator=(const cGeomConvexHull&) = delete;

    // "Resource" and "Transform" only: no "mType" or "mMargin".
    void registerProperties(DvPropertyList* list) override;
    // Without a resource: the empty box, and a zero sphere, at `mOffset` through the transform.
    AabbRecord* getAABB(AabbRecord* out) override;
    SphereRecord* getBoundingSphere(SphereRecord* out) override;
    // The source's transform times `transform`; the offset and resource stay this hull's.
    void setTransformed(const DvGeometry* source, const Matrix44& transform) override;
    // The two matrices only.
    void copyFrom(const DvGeometry* source) override;
    // From vertex 0, the first neighbour that gains along d, at most N moves; the origin without
    // data.
    Vector3* getSupport(Vector3* out, const Vector3* direction) override;

    // The inverse kept with it: the identity for a singular matrix.
    void setTransform(const Matrix44& transform);
    // Drops the old reference and takes one on `resource` (may be null).
    void setResource(rConvexHull* resource);

    Vector3 mOffset{};
    Matrix44 mTransform;
    Matrix44 mInverseTransform;
    rConvexHull* mpResource = nullptr;

private:
    Matrix44 transformValue() const { return mTransform; }
    void setTransformValue(const Matrix44& transform) { setTransform(transform); }
    cResource* const& resourceRef() const;
    void setResourceRef(cResource* const& resource);
};
