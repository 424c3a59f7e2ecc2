#pragma once

#include "engine/app/resource/resource.h"
#include "engine/collision/grid_block.h"
#include "engine/core/math/math_types.h"

#include <cstddef>

class DvGeometry;

// The stored quad record: its first 69 bytes are the file's record exactly (little-endian); every
// field falls on its natural alignment, so only the tail padding is added.
struct HeightFieldQuadRecord {
    f32 mNormal0[3];
    u16 mAttributeIndex0;
    u16 mAttributeIndex1;
    f32 mNormal1[3];
    u8 mPresent0;
    u8 mPresent1;
    u8 mPaired;
    u8 mEdgeFlag;
    f32 mExtraA[3];
    u32 mExtraWord;
    f32 mExtraB[3];
    s16 mX0;
    s16 mZ0;
    s16 mX1;
    s16 mZ1;
    u8 mDiagonal;
};
inline constexpr u32 kHeightFieldQuadBytes = 69;
static_assert(offsetof(HeightFieldQuadRecord, mAttributeIndex0) == 12 &&
              offsetof(HeightFieldQuadRecord, mNormal1) == 16);
static_assert(offsetof(HeightFieldQuadRecord, mPresent0) == 28 &&
              offsetof(HeightFieldQuadRecord, mExtraA) == 32);
static_assert(offsetof(HeightFieldQuadRecord, mExtraWord) == 44 &&
              offsetof(HeightFieldQuadRecord, mExtraB) == 48);
static_assert(offsetof(HeightFieldQuadRecord, mX0) == 60 && offsetof(HeightFieldQuadRecord, mZ1) == 66);
static_assert(offsetof(HeightFieldQuadRecord, mDiagonal) == kHeightFieldQuadBytes - 1);

// One quad of a loaded height field: its stored record, each work slot's visit stamps (one per
// nesting level) and the two flags the cell tests read, worked out at load.
struct HeightFieldQuad {
    HeightFieldQuadRecord mRecord;
    u32 mStamp[kCollisionWorkSlotCount][cGridCollision::kNestingLevels];
    // The four corner heights are equal.
    u8 mFlat;
    // The fourth corner lies within 1e-5 of the plane of the other three.
    u8 mPlanar;
};

// Called for every quad a query meets, once, with (user, cell x, cell z, quad, user data, stamp).
using HeightFieldQuadCallback = s32 (*)(void* user, s32 x, s32 z, u32 quad, void* data,
                                        const GridQueryStamp* stamp);

// A terrain surface over the XZ plane ("sbch"): a (W + 1) x (D + 1) lattice of heights cut into quads
// of two triangles, a 32-byte attribute record per triangle and a grid listing each cell's quads.
// Queries on different work slots may run at once (each writes only its own stamp words); load,
// save and unload must not overlap them.
class rCollisionHeightField : public cResource {
    DV_DECLARE_CLASS(rCollisionHeightField)
public:
    static constexpr u32 kMagic = 0x48434253u; // "SBCH"
    static constexpr u32 kVersion = 2010092900u;
    static constexpr u32 kAttributeRecordBytes = 32;
    static constexpr u32 kHeaderBytes = 20;

    rCollisionHeightField();
    ~rCollisionHeightField() override;

    const char* getExt() override { return "sbch"; }
    // Refuses (false, nothing kept) a file whose counts exceed its bytes, or whose references do
    // not hold: attribute indices below M, corners inside the lattice, K >= (W + 1)(D + 1), listed
    // quads below N; and one whose heights, quad normals or cell size are NaN or infinite.
    bool load(DvStream* stream) override;
    // False, nothing written, when the resource holds no grid or arrays.
    bool save(DvStream* stream) override;
    // Keeps the magic and version.
    void unload() override;

    // The quad of cell (x, z): entry 0 of its list; 0 outside the grid or without lists.
    u32 getCellIndex(s32 x, s32 z) const;
    // Null past the quads.
    HeightFieldQuad* getQuadRecord(u32 quad) const { return quad < mQuadNum ? &mpQuads[quad] : nullptr; }
    // Triangle t (0 or 1) of cell (x, z)'s quad; null when the quad or record is missing.
    const u8* getAttributeRecord(s32 x, s32 z, u32 triangle) const;
    const f32* getTriangleNormal(s32 x, s32 z, u32 triangle) const;
    // Triangle 0, or 1 for any other value, of a quad; fourth components 0.
    void getTriangle(Vector3* out, u32 quad, u32 triangle) const;
    void getTriangleVertices(Vector3* triangle0, Vector3* triangle1, Vector3* c00, Vector3* c01, Vector3* c10,
                             Vector3* c11, u32 quad) const;
    // Lattice point (x, z) in world space.
    Vector3 latticePoint(s32 x, s32 z) const;
    bool isCellUnvisited(s32 x, s32 z, const GridQueryStamp& stamp) const;
    // Every quad the grid lists in the cells the shape may touch, once, to the callback; results
    // ORed. Slot -1 is the calling thread's.
    s32 query(DvGeometry* shape, void* user, HeightFieldQuadCallback callback, void* data, s32 slot);

    u32 mMagic = 0;
    u32 mVersion = 0;
    cGridCollision* mpGrid = nullptr;
    HeightFieldQuad* mpQuads = nullptr;
    u32 mQuadNum = 0;
    u8* mpAttributes = nullptr;
    u32 mAttributeNum = 0;
    f32* mpHeights = nullptr;
    u32 mHeightNum = 0;

private:
    bool validate() const;
    void computeFlags(HeightFieldQuad& quad) const;
    f32 heightAt(s32 x, s32 z) const;

    // The packed grid's arrays (owned by the grid).
    GridPackedArrays mPacked;
};
