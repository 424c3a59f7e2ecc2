/*
 * Checks how hit records name the surface they hit and read its attribute, triangle and normal
 * from a registered mesh body, a height field or a skinned dynamic unit. Most tests build a World,
 * fill a record through the setters or nameFace, then compare what the getters give with the
 * fixture's known faces. The compact base record is covered as well: it is resolved into a full
 * record, or its identifying fields are copied to and from a pool record. Getters with no source
 * to read give a fixed attribute and a zero normal and leave triangle outputs alone, which the
 * tests detect with sentinel values.
 */
#include "engine/collision/height_field.h"
#include "engine/collision/hit_records.h"
#include "engine/collision/static_bodies.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/fixtures/collision/sbc_writer.h"
#include "tests/fixtures/collision/sbch_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace hit_records_test {

using SbcInfo = sCollision::SbcInfo;
using Sbc = sCollision::Sbc;

// Vectors are rows here: each of the first three rows is the image of one axis and row 3 holds the
// translation. With tx = 10 and the turn, (1, 0, 0) lands on (0, 1, 0) + (10, 0, 0) = (10, 1, 0).
Matrix44 transform(f32 tx, bool quarterTurn) {
    Matrix44 m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    if (quarterTurn) {
        // x goes to y, y to -x.
        m.m[0][0] = 0;
        m.m[0][1] = 1;
        m.m[1][0] = -1;
        m.m[1][1] = 0;
    }
    m.m[3][0] = tx;
    return m;
}

// w must be exactly zero, so a getter has to write it too: outputs preset to 9, or read from
// vertices stored with w = 1, still have to come back with w = 0.
void expectVector(const Vector3& v, f32 x, f32 y, f32 z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_EQ(v.w, 0.0f);
}

// A collision system with one registered two-part body (faces (0,0,0)-(1,0,0)-(0,0,1) and the
// same at x = 10, normal (0, -1, 0)) and a 2 x 2 height field.
struct World {
    World() {
        collision_fixtures::SbcMeshSpec spec;
        spec.parts = {{{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}}},
                      {{{{10, 0, 0, 0}, {11, 0, 0, 0}, {10, 0, 1, 0}}}}};
        const std::vector<u8> bytes = collision_fixtures::writeSbc(spec).bytes;
        DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                          DvMemoryStream::kModeReadable);
        // ASSERT macros return from the enclosing function and can't be used in a constructor, so
        // the outcome is kept in `loaded` for the tests to assert.
        loaded = mesh.load(&in);
        body = system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0);
        collision_fixtures::HeightFieldSpec field;
        // Attribute records count up from 100, two triangles to a quad: quad 0, triangle 0 reads
        // 100, and quad 2, triangle 1 reads 100 + 2 * 2 + 1 = 105.
        field.attributeBase = 100;
        const std::vector<u8> fieldBytes = collision_fixtures::writeHeightField(field);
        DvMemoryStream fieldIn(const_cast<u8*>(fieldBytes.data()), static_cast<u32>(fieldBytes.size()),
                               DvMemoryStream::kModeReadable);
        loaded = loaded && heightField.load(&fieldIn);
        handle = system.registerHeightField(&heightField, 1, 0);
    }
    Sbc& sbc() { return *system.mpSbcArray->body(body); }

    sCollision system;
    rCollision mesh;
    rCollisionHeightField heightField;
    bool loaded = false;
    u32 body = 0;
    s32 handle = -1;
};

// A record naming face 0 of part `part` of the world's body, as the traversal leaves it.
void nameFace(SbcInfo& r, World& w, s32 part, u32 slotA, u32 slotB) {
    // The body goes in first, because setMeshPart takes only a part number and looks it up in the
    // body the record already names.
    r.setSbc(static_cast<s32>(w.body), slotA, slotB);
    r.setMeshPart(part);
    r.mFaceIndex = 0;
    // mFaceIndex counts from the part's first face while mpFaces spans the whole mesh, so face 0
    // of part 1 is mpFaces[1].
    r.mpFace = &w.mesh.mpFaces[w.mesh.part(static_cast<u32>(part))->mFirstFace];
    r.mpAttribute = &w.mesh.mpAttributes[r.mpFace->mAttributeIndex];
}

TEST(HitRecordsTest, AClearedRecordNamesNothing) {
    World w;
    ASSERT_TRUE(w.loaded);
    sCollision::TriangleInfo triangle;
    SbcInfo info;
    nameFace(info, w, 0, 0, 2);
    info.clear();
    // One record was never filled and the other was filled and then cleared; both have to answer
    // alike.
    for (SbcInfo* r : {static_cast<SbcInfo*>(&triangle), &info}) {
        EXPECT_EQ(r->getAttribute(), 0x3fffffffu);
        Vector3 n{9, 9, 9, 9};
        r->getNormal(&n);
        expectVector(n, 0, 0, 0);
        n = {9, 9, 9, 9};
        r->getWorldNormal(&n);
        expectVector(n, 0, 0, 0);
        // Unlike the normals, which are overwritten with zero, the corners must keep their 7s when
        // there is no triangle to give.
        Vector3 a{7, 7, 7, 7}, b = a, c = a;
        r->getTriangle(&a, &b, &c);
        r->getWorldTriangle(&a, &b, &c);
        EXPECT_EQ(a.x, 7.0f);
        EXPECT_EQ(c.w, 7.0f);
        EXPECT_FALSE(r->isLiveDynamicTriangle());
        EXPECT_EQ(r->mSbcIndex, -1);
        EXPECT_EQ(r->mpLocalToWorld, &nCollision::sharedIdentityMatrix());
        EXPECT_EQ(r->mStill, 1);
    }
}

TEST(HitRecordsTest, SettersFlagTheirSourcesMotion) {
    World w;
    SbcInfo r;
    r.setHeightField(w.handle, 1, 0, 1);
    EXPECT_EQ(r.mMovable, 0);
    EXPECT_EQ(r.mStill, 1);
    EXPECT_EQ(r.mCellTriangle, 1);
    EXPECT_EQ(r.mCellZ, 1);
    // Quad 2 (cell 0, 1), triangle 1: attribute record 5.
    EXPECT_EQ(r.getAttribute(), 105u);
    uDynamicSbc unit;
    // Reusing the same record shows that a setter drops the previous source: the height field
    // handle goes back to -1.
    r.setDynamicTriangle(&unit, 0, 0, 0);
    EXPECT_EQ(r.mMovable, 1);
    EXPECT_EQ(r.mStill, 0);
    EXPECT_EQ(r.mHeightFieldHandle, -1);
    EXPECT_TRUE(r.isLiveDynamicTriangle());
    // Only the unit changes between the two checks, so liveness is read from the unit at each call
    // and not stored when the record is set.
    unit.setBeFlag(3);
    EXPECT_FALSE(r.isLiveDynamicTriangle());
}

TEST(HitRecordsTest, WorldTrianglesTakeSlotZeroAndWorldNormalsSlotA) {
    World w;
    ASSERT_TRUE(w.loaded);
    sCollision::cSbcArrayBP& table = *w.system.mpSbcArray;
    // Still, then one changed matrix that passes as still, then moving: current turned, previous not.
    table.applyBodyMove(&w.sbc(), true, transform(0, false));
    table.applyBodyMove(&w.sbc(), false, transform(5, false));
    table.applyBodyMove(&w.sbc(), false, transform(10, true));
    ASSERT_EQ(w.sbc().mMoveMatrix.mFlgStationary, 0);
    // Slot 0 holds the current, turned matrix and slot 2 the previous, unturned one. The triangle
    // comes out the same for both values of slotA, while the normal (0, -1, 0) becomes (1, 0, 0)
    // through slot 0 and stays as it is through slot 2.
    for (u32 slotA : {0u, 2u}) {
        SbcInfo r;
        nameFace(r, w, 0, slotA, 0);
        EXPECT_EQ(r.mMovable, 1);
        Vector3 a, b, c;
        r.getWorldTriangle(&a, &b, &c);
        expectVector(a, 10, 0, 0);
        expectVector(b, 10, 1, 0);
        Vector3 n;
        r.getWorldNormal(&n);
        if (slotA == 0)
            expectVector(n, 1, 0, 0);
        else
            expectVector(n, 0, -1, 0);
        // The local normal ignores the body's matrices, whichever slot was chosen.
        r.getNormal(&n);
        expectVector(n, 0, -1, 0);
    }
}

TEST(HitRecordsTest, AHeightFieldWinsOverAMeshPart) {
    World w;
    SbcInfo r;
    nameFace(r, w, 1, 0, 2);
    EXPECT_EQ(r.getAttribute(), w.mesh.mpAttributes[r.mpFace->mAttributeIndex].mBits);
    // The handle is written directly, not through setHeightField, so that the mesh part stays in
    // the record and both sources compete.
    r.mHeightFieldHandle = w.handle;
    r.mCellX = r.mCellZ = r.mCellTriangle = 0;
    EXPECT_EQ(r.getAttribute(), 100u);
    Vector3 n;
    r.getNormal(&n);
    // The mesh face's normal is (0, -1, 0), so the sign alone tells which source answered.
    expectVector(n, 0, 1, 0);
}

TEST(HitRecordsTest, PartIndicesAtTheCountNameNoPart) {
    World w;
    SbcInfo r;
    // The body has parts 0 and 1, so 2 is the first invalid index. The part is refused but the
    // body index stays.
    r.setSbcPart(static_cast<s32>(w.body), 2, 0, 2);
    EXPECT_EQ(r.mpMeshPart, nullptr);
    EXPECT_EQ(r.mSbcIndex, static_cast<s32>(w.body));
    r.setSbc(static_cast<s32>(w.body), 0, 2);
    r.setMeshPart(2);
    EXPECT_EQ(r.mpMeshPart, nullptr);
    r.setMeshPart(1);
    EXPECT_EQ(r.mpMeshPart, w.mesh.part(1));
    // Part 0 has three vertices, so those of part 1 start at the fourth.
    EXPECT_EQ(r.mpVertices, w.mesh.mpVertices + 3);
    // A body index past the table leaves the record cleared.
    r.setSbc(7, 0, 2);
    EXPECT_EQ(r.mSbcIndex, -1);

    sCollision::SbcInfoBase base;
    base.mSbcIndex = base.mBodyIndex = static_cast<s32>(w.body);
    base.mPartIndex = 2;
    SbcInfo target;
    // Resolving a base record applies the same bound to the part index as the setters do.
    base.resolve(target);
    EXPECT_EQ(target.mpMeshPart, nullptr);
    EXPECT_EQ(target.getAttribute(), 0x3fffffffu);
}

TEST(HitRecordsTest, ResolveFillsTheFaceOrCopiesOnlyTheScrollUnit) {
    World w;
    sCollision::SbcInfoBase base;
    base.mSbcIndex = base.mBodyIndex = static_cast<s32>(w.body);
    base.mPartIndex = 1;
    base.mPrimitiveIndex = 0;
    base.mFaceIndex = 0;
    SbcInfo target;
    base.resolve(target);
    ASSERT_EQ(target.mpMeshPart, w.mesh.part(1));
    EXPECT_EQ(target.mpFace, &w.mesh.mpFaces[1]);
    Vector3 a, b, c;
    target.getTriangle(&a, &b, &c);
    expectVector(a, 10, 0, 0);
    expectVector(c, 10, 0, 1);
    // The body has not been moved since it was registered; after applyBodyMove, a record naming it
    // has mMovable at 1.
    EXPECT_EQ(target.mMovable, 0);

    uScrollCollisionGeometry unit;
    sCollision::SbcInfoBase none;
    none.mpScrollGeometry = &unit;
    SbcInfo kept;
    // These values are sentinels: a resolve that cleared its target before finding that the source
    // names no body would wipe them.
    kept.mPartIndex = 77;
    kept.mHeightFieldHandle = 5;
    kept.mpMeshPart = w.mesh.part(0);
    none.resolve(kept);
    EXPECT_EQ(kept.mpScrollGeometry, &unit);
    EXPECT_EQ(kept.mPartIndex, 77);
    EXPECT_EQ(kept.mHeightFieldHandle, 5);
    EXPECT_EQ(kept.mpMeshPart, w.mesh.part(0));
}

TEST(HitRecordsTest, CopyingIntoATriangleInfoKeepsItsClassAndItsOwnFields) {
    World w;
    SbcInfo source;
    nameFace(source, w, 1, 0, 2);
    sCollision::TriangleInfo triangle;
    triangle.mCastDistance = 3.5f;
    triangle.mHitPos = {1, 2, 3, 0};
    // Assigning through the base reference copies just the SbcInfo part. The object's dynamic
    // class does not change on assignment, and the cast distance and hit position lie outside the
    // copied part.
    SbcInfo& asBase = triangle;
    asBase = source;
    EXPECT_EQ(triangle.getDTI(), &sCollision::TriangleInfo::sDTI);
    EXPECT_EQ(triangle.mCastDistance, 3.5f);
    EXPECT_EQ(triangle.mHitPos.y, 2.0f);
    EXPECT_EQ(triangle.mpFace, source.mpFace);
    EXPECT_EQ(triangle.getAttribute(), source.getAttribute());
}

TEST(HitRecordsTest, CopyIdentificationLeavesTheDynamicFieldsAndCrossesPoolRecords) {
    uScrollCollisionGeometry unit;
    unit.mSerialId = 42;
    uDynamicSbc dynamic;
    sCollision::SbcInfoBase from;
    from.mSbcIndex = 3;
    from.mBodyIndex = 3;
    from.mPartIndex = 1;
    from.mFaceIndex = 9;
    from.mpScrollGeometry = &unit;
    from.mCellX = 4;
    from.mpDynamicSbc = &dynamic;
    from.mDynamicValid = 1;
    sCollision::SbcInfoBase to;
    to.copyIdentification(from);
    EXPECT_EQ(to.mFaceIndex, 9);
    EXPECT_EQ(to.mCellX, 4);
    EXPECT_EQ(to.mpDynamicSbc, nullptr);
    EXPECT_EQ(to.mDynamicValid, 0);

    PoolHitRecord pool{};
    from.copyIdentification(pool);
    // The pool record holds the unit's serial id instead of a pointer, so copying back needs a
    // candidate unit from the caller, which is accepted only if its id matches.
    EXPECT_EQ(pool.mScrollGeometryId, 42u);
    EXPECT_EQ(pool.mPartIndex, 1);
    sCollision::SbcInfoBase back;
    back.copyIdentification(pool, &unit);
    EXPECT_EQ(back.mpScrollGeometry, &unit);
    EXPECT_EQ(back.mFaceIndex, 9);
    uScrollCollisionGeometry other;
    other.mSerialId = 43;
    back.copyIdentification(pool, &other);
    // `back` still pointed at `unit` from the copy before; a candidate with id 43 against the
    // stored 42 must reset that pointer, not leave it.
    EXPECT_EQ(back.mpScrollGeometry, nullptr);
}

TEST(HitRecordsTest, DynamicTrianglesSwapTheirLastTwoCornersAndKeepATinyNormalRaw) {
    Vector3 vertices[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {1e-5f, 0, 0, 1}, {0, 1e-5f, 0, 1}};
    const uDynamicSbc::Triangle triangles[] = {{{0, 1, 2}, 1}, {{0, 3, 4}, 0}};
    // Sections select runs of this list, not of the triangle array. The order is reversed so that
    // using a face number directly as a triangle number would give the wrong triangle.
    const u32 index[] = {1, 0};
    uDynamicSbc::DscPart list;
    list.mpTriangleIndex = index;
    list.mTriangleIndexNum = 2;
    uDynamicSbc::DynamicSbcPart part;
    part.mSection[0].mFirstTriangle = 0;
    part.mSection[0].mTriangleNum = 1;
    part.mSection[1].mFirstTriangle = 1;
    part.mSection[1].mTriangleNum = 1;
    part.mSectionNum = 2;
    SbcAttribute attributes[2] = {{0x11, {}}, {0x22, {}}};
    uDynamicSbc unit;
    unit.mpDscParts = &list;
    unit.mpSkinnedVertices = vertices;
    unit.mVertexNum = 5;
    unit.mpTriangles = triangles;
    unit.mTriangleNum = 2;
    unit.mpAttributes = attributes;
    unit.mAttributeNum = 2;
    unit.mpParts = &part;
    unit.mPartNum = 1;
    SbcInfo r;
    // Section 1, face 0: entry 1 of the index list, triangle 0.
    r.setDynamicTriangle(&unit, 0, 1, 0);
    Vector3 a, b, c;
    r.getTriangle(&a, &b, &c);
    // Triangle 0 stores corners 0, 1, 2 but is returned as 0, 2, 1, so b is vertex 2 and c is
    // vertex 1.
    expectVector(b, 0, 0, 1);
    expectVector(c, 1, 0, 0);
    EXPECT_EQ(r.getAttribute(), 0x22u);
    Vector3 n;
    r.getNormal(&n);
    // (V2 - V0) x (V1 - V0) = (0,0,1) x (1,0,0) = (0, 1, 0).
    expectVector(n, 0, 1, 0);
    // Section 0, face 0: triangle 1, whose cross product is below the float epsilon.
    r.setDynamicTriangle(&unit, 0, 0, 0);
    r.getNormal(&n);
    // (0, 1e-5, 0) x (1e-5, 0, 0) = (0, 0, -1e-10). A normalized result would be -1, so this shows
    // the raw cross product is returned.
    EXPECT_FLOAT_EQ(n.z, -1e-10f);
    EXPECT_EQ(n.x, 0.0f);
    // Indices past their arrays give nothing.
    r.setDynamicTriangle(&unit, 0, 1, 1);
    EXPECT_EQ(r.getAttribute(), 0x3fffffffu);
    Vector3 untouched{7, 7, 7, 7};
    r.getTriangle(&untouched, &untouched, &untouched);
    EXPECT_EQ(untouched.x, 7.0f);
}

} // namespace hit_records_test
