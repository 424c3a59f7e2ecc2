/*
 * Holds what a collision query hit and turns it back into a triangle, a normal or an attribute
 * word. The base record names the hit mainly by indices and handles and can go to and from a pool
 * record; the full record adds pointers to the mesh part, face and matrices, which resolve fills
 * in from the base. The methods that start a new hit clear the record first, and the getters then
 * test for a height field, then a mesh part, then the other kinds. The full record borrows its
 * pointers, so the body, mesh and matrices behind them must outlive its use.
 */
#include "engine/collision/hit_records.h"

#include "engine/collision/height_field.h"
#include "engine/collision/static_bodies.h"
#include "engine/core/math/vector_math.h"

#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(sCollision::SbcInfoBase)
DV_DEFINE_CLASS(sCollision::SbcInfo)
DV_DEFINE_CLASS(sCollision::TriangleInfo)
DV_DEFINE_CLASS(sCollision::SbcLockInfo)

namespace {

// What the attribute getters return when no attribute record can be found.
constexpr u32 kNoAttribute = 0x3fffffffu;

using Sbc = sCollision::Sbc;

// The body of a table index, or null.
Sbc* bodyAt(s32 index) {
    sCollision* system = sCollision::spInstance;
    if (system == nullptr || system->mpSbcArray == nullptr || index < 0)
        return nullptr;
    return system->mpSbcArray->body(static_cast<u32>(index));
}

// Looked up afresh on each call, so a handle that has been unregistered gives null. No reference
// is added, and the result is good only while the entry stays registered.
const rCollisionHeightField* heightFieldAt(s32 handle) {
    sCollision* system = sCollision::spInstance;
    if (system == nullptr || handle < 0)
        return nullptr;
    const sCollision::cSbcHeightField::cHeightField* entry =
        system->getHeightFieldEntry(static_cast<u32>(handle));
    return entry != nullptr ? entry->mpResource : nullptr;
}

// Sets the fourth component to 0, whatever the source vector holds there.
Vector3 vertex(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

} // namespace

// ---- the index record ----

sCollision::SbcInfoBase& sCollision::SbcInfoBase::operator=(const SbcInfoBase& o) {
    // Takes every field, including the dynamic body, sub-part and valid flag that
    // copyIdentification leaves out.
    mSbcIndex = o.mSbcIndex;
    mBodyIndex = o.mBodyIndex;
    mPartIndex = o.mPartIndex;
    mPrimitiveIndex = o.mPrimitiveIndex;
    mFaceIndex = o.mFaceIndex;
    mpScrollGeometry = o.mpScrollGeometry;
    mHeightFieldHandle = o.mHeightFieldHandle;
    mCellX = o.mCellX;
    mCellZ = o.mCellZ;
    mCellTriangle = o.mCellTriangle;
    mpDynamicSbc = o.mpDynamicSbc;
    mSubPartIndex = o.mSubPartIndex;
    mDynamicValid = o.mDynamicValid;
    return *this;
}

// Resets only the fields that tell which kind of hit this is. The part, face, cell and dynamic
// body fields keep their old values and mean nothing until a new hit is set.
void sCollision::SbcInfoBase::clear() {
    mSbcIndex = -1;
    mHeightFieldHandle = -1;
    mpScrollGeometry = nullptr;
    mDynamicValid = 0;
}

// The dynamic triangle fields of the destination are left as they were, so a dynamic hit does not
// travel this way.
sCollision::SbcInfoBase& sCollision::SbcInfoBase::copyIdentification(const SbcInfoBase& o) {
    mSbcIndex = o.mSbcIndex;
    mBodyIndex = o.mBodyIndex;
    mPartIndex = o.mPartIndex;
    mPrimitiveIndex = o.mPrimitiveIndex;
    mFaceIndex = o.mFaceIndex;
    mpScrollGeometry = o.mpScrollGeometry;
    mHeightFieldHandle = o.mHeightFieldHandle;
    mCellTriangle = o.mCellTriangle;
    mCellX = o.mCellX;
    mCellZ = o.mCellZ;
    return *this;
}

void sCollision::SbcInfoBase::copyIdentification(PoolHitRecord& out) const {
    out.mSbcIndex = mSbcIndex;
    out.mBodyIndex = mBodyIndex;
    out.mPartIndex = mPartIndex;
    out.mPrimitiveIndex = mPrimitiveIndex;
    out.mFaceIndex = mFaceIndex;
    // The pool record stores the unit's serial number in place of its pointer, with 0 for no unit.
    out.mScrollGeometryId = mpScrollGeometry != nullptr ? mpScrollGeometry->mSerialId : 0;
    out.mHeightFieldHandle = mHeightFieldHandle;
    out.mCellTriangle = mCellTriangle;
    out.mCellX = mCellX;
    out.mCellZ = mCellZ;
}

sCollision::SbcInfoBase& sCollision::SbcInfoBase::copyIdentification(const PoolHitRecord& in,
                                                                     uScrollCollisionGeometry* unit) {
    mSbcIndex = in.mSbcIndex;
    mBodyIndex = in.mBodyIndex;
    mPartIndex = in.mPartIndex;
    mPrimitiveIndex = in.mPrimitiveIndex;
    mFaceIndex = in.mFaceIndex;
    // The pointer comes back only if the offered unit carries the stored number: a record holding
    // 7 rejects a unit numbered 9 and gets null. A stored 0 never matches, even against a unit
    // whose own number is 0.
    mpScrollGeometry = unit != nullptr && in.mScrollGeometryId != 0 && unit->mSerialId == in.mScrollGeometryId
                           ? unit
                           : nullptr;
    mHeightFieldHandle = in.mHeightFieldHandle;
    mCellTriangle = in.mCellTriangle;
    mCellX = in.mCellX;
    mCellZ = in.mCellZ;
    return *this;
}

// Fills a full record from the indices. If the body table has no such body, only the scroll
// geometry pointer is written and the rest of t keeps its earlier contents.
void sCollision::SbcInfoBase::resolve(SbcInfo& t) const {
    t.mpScrollGeometry = mpScrollGeometry;
    const Sbc* body = bodyAt(mSbcIndex);
    if (body == nullptr)
        return;
    t.mSbcIndex = mSbcIndex;
    t.mBodyIndex = mBodyIndex;
    t.mPartIndex = mPartIndex;
    t.mPrimitiveIndex = mPrimitiveIndex;
    t.mFaceIndex = mFaceIndex;
    t.mHeightFieldHandle = mHeightFieldHandle;
    if (const rCollision* mesh = body->mpResource) {
        const SbcMeshPart* part = mPartIndex >= 0 ? mesh->part(static_cast<u32>(mPartIndex)) : nullptr;
        // Face numbers count from the start of their part: face 5 of a part whose first face is
        // 120 is mesh face 125. The sum is 64-bit so it cannot wrap back into range, and a
        // negative face number is turned away by the next test before the sum is used.
        const u64 face = part != nullptr ? u64{part->mFirstFace} + static_cast<u32>(mFaceIndex) : 0;
        if (part == nullptr || mFaceIndex < 0 || face >= mesh->faceCount()) {
            t.mpMeshPart = nullptr;
            t.mpFace = nullptr;
            t.mpAttribute = nullptr;
        } else {
            t.mpMeshPart = part;
            t.mpFace = &mesh->mpFaces[face];
            // A face's vertex numbers are relative to its part as well, so the base pointer is
            // moved to the part's first vertex.
            t.mpVertices = mesh->mpVertices + part->mFirstVertex;
            t.mpAttribute = &mesh->mpAttributes[t.mpFace->mAttributeIndex];
            const Sbc::Parts* own = body->part(static_cast<u32>(mPartIndex));
            // A part's own matrix wins over the body's. With neither, the shared identity is used,
            // so all four matrix pointers are set whenever a face is found.
            if (own != nullptr && own->mMoveMatrix.mFlgHasMatrix != 0)
                t.takeMatrices(own->mMoveMatrix, nCollision::kMoveMatrixCurrent,
                               nCollision::kMoveMatrixPrevious);
            else if (body->mMoveMatrix.mFlgHasMatrix != 0)
                t.takeMatrices(body->mMoveMatrix, nCollision::kMoveMatrixCurrent,
                               nCollision::kMoveMatrixPrevious);
            else
                t.setIdentity();
        }
    }
    t.mHeightFieldHandle = mHeightFieldHandle;
    t.mCellTriangle = mCellTriangle;
    t.mCellX = mCellX;
    t.mCellZ = mCellZ;
}

// ---- the full record ----

sCollision::SbcInfo::SbcInfo() {
    // Starting from clear gives the matrix pointers a target from the outset: the shared identity.
    SbcInfo::clear();
}

sCollision::SbcInfo::~SbcInfo() {
    SbcInfo::clear();
}

// A shallow copy: both records then point at the same face, vertices and matrices. The record owns
// none of them, so neither destructor frees anything.
sCollision::SbcInfo& sCollision::SbcInfo::operator=(const SbcInfo& o) {
    SbcInfoBase::operator=(o);
    mpMeshPart = o.mpMeshPart;
    mpFace = o.mpFace;
    mpVertices = o.mpVertices;
    mpAttribute = o.mpAttribute;
    mGeometryIndex = o.mGeometryIndex;
    mMovable = o.mMovable;
    mStill = o.mStill;
    mpLocalToWorld = o.mpLocalToWorld;
    mpWorldToLocal = o.mpWorldToLocal;
    mpLocalToWorldB = o.mpLocalToWorldB;
    mpWorldToLocalB = o.mpWorldToLocalB;
    return *this;
}

// One shared matrix serves for both directions and both slots. With mMovable at 0, the world
// getters return the local values without a multiplication.
void sCollision::SbcInfo::setIdentity() {
    mMovable = 0;
    mStill = 1;
    const Matrix44* identity = &nCollision::sharedIdentityMatrix();
    mpLocalToWorld = mpWorldToLocal = mpLocalToWorldB = mpWorldToLocalB = identity;
}

void sCollision::SbcInfo::takeMatrices(const nCollision::cScrCollisionMoveMatrix& m, u32 slotA, u32 slotB) {
    // A slot number out of range falls back to the current matrix for A and the previous one for
    // B.
    if (slotA >= nCollision::cScrCollisionMoveMatrix::kSlotCount)
        slotA = nCollision::kMoveMatrixCurrent;
    if (slotB >= nCollision::cScrCollisionMoveMatrix::kSlotCount)
        slotB = nCollision::kMoveMatrixPrevious;
    mMovable = m.mFlgHasMatrix;
    mStill = m.mFlgStationary;
    // Pointers are stored, not copies, so a later change to those matrices shows through this
    // record.
    mpLocalToWorld = m.mpMatrix[slotA];
    mpWorldToLocal = m.mpInvMatrix[slotA];
    mpLocalToWorldB = m.mpMatrix[slotB];
    mpWorldToLocalB = m.mpInvMatrix[slotB];
}

// mpFace and mpVertices are not reset; the getters reach them only after finding mpMeshPart set,
// and setMeshPart clears the face before it sets a part.
void sCollision::SbcInfo::clear() {
    SbcInfoBase::clear();
    mpMeshPart = nullptr;
    mpAttribute = nullptr;
    setIdentity();
}

// Names a body without a part. Until setMeshPart follows, getTriangle writes nothing and
// getAttribute returns kNoAttribute.
void sCollision::SbcInfo::setSbc(s32 sbcIndex, u32 slotA, u32 slotB) {
    clear();
    const Sbc* body = bodyAt(sbcIndex);
    if (body == nullptr)
        return;
    mSbcIndex = mBodyIndex = sbcIndex;
    takeMatrices(body->mMoveMatrix, slotA, slotB);
}

// Works on the body that mBodyIndex already names, so setSbc or a similar call must come first.
// The face and attribute are dropped even on success, and the caller has to choose them anew.
// mPartIndex changes only when the part exists.
void sCollision::SbcInfo::setMeshPart(s32 partIndex) {
    mpMeshPart = nullptr;
    mpFace = nullptr;
    mpAttribute = nullptr;
    const Sbc* body = bodyAt(mBodyIndex);
    if (body == nullptr || body->mpResource == nullptr || partIndex < 0)
        return;
    const SbcMeshPart* part = body->mpResource->part(static_cast<u32>(partIndex));
    if (part == nullptr)
        return;
    mpMeshPart = part;
    mPartIndex = partIndex;
    mpVertices = body->mpResource->mpVertices + part->mFirstVertex;
}

void sCollision::SbcInfo::setSbcPart(s32 sbcIndex, s32 partIndex, u32 slotA, u32 slotB) {
    clear();
    const Sbc* body = bodyAt(sbcIndex);
    if (body == nullptr)
        return;
    // The indices are written before setMeshPart, which finds the body through mBodyIndex. If the
    // part does not exist, its number is still kept, while the matrices stay at the identity that
    // clear set.
    mSbcIndex = mBodyIndex = sbcIndex;
    mPartIndex = partIndex;
    const Sbc::Parts* own = partIndex >= 0 ? body->part(static_cast<u32>(partIndex)) : nullptr;
    if (own == nullptr)
        return;
    setMeshPart(partIndex);
    takeMatrices(own->mMoveMatrix, slotA, slotB);
}

// The handle is not looked up here but each time a getter needs the field. The matrices stay at
// identity, as lattice points are already in world space.
void sCollision::SbcInfo::setHeightField(s32 handle, s32 triangle, s32 cellX, s32 cellZ) {
    clear();
    mHeightFieldHandle = handle;
    mCellTriangle = triangle;
    mCellX = cellX;
    mCellZ = cellZ;
    mMovable = 0;
    mStill = 1;
}

void sCollision::SbcInfo::setDynamicTriangle(uDynamicSbc* body, s32 part, u16 subPart, s32 triangle) {
    clear();
    mpDynamicSbc = body;
    mPartIndex = part;
    mSubPartIndex = subPart;
    mFaceIndex = triangle;
    mDynamicValid = 1;
    // Marked movable although the matrices remain identity: the vertices come from the dynamic
    // body itself, and the world getters stop at the null mpMeshPart before any transform.
    mMovable = 1;
    mStill = 0;
}

// A null unit leaves a cleared record. mGeometryIndex is not set here, yet getAttribute passes it
// to the unit, so the caller must fill it in.
void sCollision::SbcInfo::setScrollGeometry(uScrollCollisionGeometry* unit, u32 slotA, u32 slotB) {
    clear();
    mpScrollGeometry = unit;
    if (unit != nullptr)
        takeMatrices(unit->mScrMatrix, slotA, slotB);
}

// Reads a flag from the body through the pointer, so the object's memory must still be there. A
// flag above 2 makes the hit count as gone, and the getters then treat it as no hit.
bool sCollision::SbcInfo::isLiveDynamicTriangle() const {
    return mDynamicValid != 0 && mpDynamicSbc != nullptr && mpDynamicSbc->getBeFlag() <= 2;
}

u32 sCollision::SbcInfo::getDynamicAttribute() const {
    const uDynamicSbc::Triangle* t =
        mpDynamicSbc != nullptr ? mpDynamicSbc->getTriangle(mPartIndex, mSubPartIndex, mFaceIndex) : nullptr;
    if (t == nullptr || mpDynamicSbc->mpAttributes == nullptr ||
        t->mAttributeIndex >= mpDynamicSbc->mAttributeNum)
        return kNoAttribute;
    return mpDynamicSbc->mpAttributes[t->mAttributeIndex].mBits;
}

// The first kind that matches decides the answer, with no fall-through: a mesh part without an
// attribute gives kNoAttribute even if a scroll geometry is set as well.
u32 sCollision::SbcInfo::getAttribute() const {
    if (mHeightFieldHandle != -1) {
        const rCollisionHeightField* field = heightFieldAt(mHeightFieldHandle);
        const u8* record =
            field != nullptr ? field->getAttributeRecord(mCellX, mCellZ, mCellTriangle) : nullptr;
        u32 word = kNoAttribute;
        // The word is the first 4 bytes of the 32-byte record; memcpy reads it out of the byte
        // array without an aliasing cast.
        if (record != nullptr)
            std::memcpy(&word, record, 4);
        return word;
    }
    if (mpMeshPart != nullptr)
        return mpAttribute != nullptr ? mpAttribute->mBits : kNoAttribute;
    if (mpScrollGeometry != nullptr)
        return mpScrollGeometry->getEntryAttribute(mGeometryIndex);
    if (isLiveDynamicTriangle())
        return getDynamicAttribute();
    return kNoAttribute;
}

// Hands the vertices out as V[0], V[2], V[1], which reverses their winding. getDynamicNormal
// depends on this order. On failure the outputs are not written.
bool sCollision::SbcInfo::getDynamicTriangle(Vector3* p0, Vector3* p1, Vector3* p2) const {
    Vector3 v[3];
    if (mpDynamicSbc == nullptr ||
        !mpDynamicSbc->getTriangleVertices(mPartIndex, mSubPartIndex, mFaceIndex, v))
        return false;
    *p0 = v[0];
    *p1 = v[2];
    *p2 = v[1];
    return true;
}

void sCollision::SbcInfo::getDynamicNormal(Vector3* out) const {
    Vector3 a, b, c;
    if (!getDynamicTriangle(&a, &b, &c)) {
        *out = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    // b is V[i2] and c is V[i1].
    const f32 ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const f32 vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    // The cross product of b - a and c - a. With V[0] at the origin, V[1] at (1, 0, 0) and V[2] at
    // (0, 0, 1), u is (0, 0, 1), v is (1, 0, 0) and the normal is (0, 1, 0).
    Vector3 n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx, 0.0f};
    const f32 length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A triangle with almost no area keeps its tiny raw vector, which avoids a division by a
    // length at or near 0.
    if (length >= 1.1920929e-7f)
        n = {n.x / length, n.y / length, n.z / length, 0.0f};
    *out = n;
}

// Writes the corners only when the hit can be resolved; otherwise the caller's vectors stay as
// they were. Height field corners are in world space, mesh corners in the mesh's own space.
void sCollision::SbcInfo::getTriangle(Vector3* p0, Vector3* p1, Vector3* p2) const {
    if (mHeightFieldHandle != -1) {
        const rCollisionHeightField* field = heightFieldAt(mHeightFieldHandle);
        if (field == nullptr || field->mpGrid == nullptr)
            return;
        const u32 quad = field->getCellIndex(mCellX, mCellZ);
        // Checked first because rCollisionHeightField::getTriangle would leave t unset for an
        // unknown quad.
        if (field->getQuadRecord(quad) == nullptr)
            return;
        Vector3 t[3];
        field->getTriangle(t, quad, static_cast<u32>(mCellTriangle));
        *p0 = vertex(t[0]);
        *p1 = vertex(t[1]);
        *p2 = vertex(t[2]);
        return;
    }
    if (mpMeshPart != nullptr) {
        if (mpFace == nullptr || mpVertices == nullptr)
            return;
        *p0 = vertex(mpVertices[mpFace->mVertex[0]]);
        *p1 = vertex(mpVertices[mpFace->mVertex[1]]);
        *p2 = vertex(mpVertices[mpFace->mVertex[2]]);
        return;
    }
    if (isLiveDynamicTriangle())
        getDynamicTriangle(p0, p1, p2);
}

void sCollision::SbcInfo::getWorldTriangle(Vector3* p0, Vector3* p1, Vector3* p2) const {
    getTriangle(p0, p1, p2);
    // Only a face of a movable mesh needs the transform; the other kinds are returned just as
    // getTriangle left them.
    if (mHeightFieldHandle != -1 || mpMeshPart == nullptr || mpFace == nullptr || mMovable == 0)
        return;
    const Sbc* body = bodyAt(mSbcIndex);
    if (body == nullptr)
        return;
    // Slot 0 of the part's or the body's own move matrix, whatever slot A the record holds.
    const Sbc::Parts* own = mPartIndex >= 0 ? body->part(static_cast<u32>(mPartIndex)) : nullptr;
    const Matrix44& m = own != nullptr && own->mMoveMatrix.mFlgHasMatrix != 0
                            ? *own->mMoveMatrix.mpMatrix[nCollision::kMoveMatrixCurrent]
                            : *body->mMoveMatrix.mpMatrix[nCollision::kMoveMatrixCurrent];
    *p0 = rowTimes(*p0, m, true);
    *p1 = rowTimes(*p1, m, true);
    *p2 = rowTimes(*p2, m, true);
}

// Unlike getTriangle, writes the output on every path, with a zero vector when no normal is
// available.
void sCollision::SbcInfo::getNormal(Vector3* out) const {
    if (mHeightFieldHandle != -1) {
        const rCollisionHeightField* field = heightFieldAt(mHeightFieldHandle);
        const f32* n = field != nullptr
                           ? field->getTriangleNormal(mCellX, mCellZ, static_cast<u32>(mCellTriangle))
                           : nullptr;
        *out = n != nullptr ? Vector3{n[0], n[1], n[2], 0.0f} : Vector3{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    if (mpMeshPart != nullptr) {
        *out = mpFace != nullptr ? Vector3{mpFace->mNormal[0], mpFace->mNormal[1], mpFace->mNormal[2], 0.0f}
                                 : Vector3{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    if (isLiveDynamicTriangle()) {
        getDynamicNormal(out);
        return;
    }
    *out = {0.0f, 0.0f, 0.0f, 0.0f};
}

// Turns the normal with the record's slot A matrix, whereas getWorldTriangle takes the current one
// from the body. The two can differ when the record was set with another slot.
void sCollision::SbcInfo::getWorldNormal(Vector3* out) const {
    getNormal(out);
    if (mHeightFieldHandle != -1 || mpMeshPart == nullptr || mpLocalToWorld == nullptr || mMovable == 0)
        return;
    const Matrix44& m = *mpLocalToWorld;
    // Copied first, as out is overwritten one component at a time while all three inputs are still
    // needed.
    const Vector3 n = *out;
    // The translation row m[3] is left out because a normal is a direction. The result is not
    // normalised again: a matrix that scales by 2 gives a normal of length 2.
    out->x = n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0];
    out->y = n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1];
    out->z = n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2];
    out->w = n.x * m.m[0][3] + n.y * m.m[1][3] + n.z * m.m[2][3];
}
