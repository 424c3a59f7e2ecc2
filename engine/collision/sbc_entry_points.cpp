// The static-body operations by index: flags, filter and owner, the immediate and the queued moves
// and resets, registration and unregistration.
#include "engine/collision/collision_system.h"
#include "engine/collision/static_bodies.h"
#include "engine/core/math/vector_math.h"

namespace {

using Sbc = sCollision::Sbc;

// Returned by registerSbc when there is no body table, and refused by getSbc.
constexpr u32 kNoIndex = 0xFFFFFFFFu;

// Null for a part index at or past the body's part count. The body itself is not tested, so
// callers must have checked it.
Sbc::Parts* partOf(const Sbc* body, u32 part) {
    return part < body->mPartNum ? &body->mpParts[part] : nullptr;
}

// The fill checks: a record is made only for what its applier can act on.
bool fillPartMove(Sbc* body, u32 part, const Matrix44& m, u8 stationary, sCollision::cSbcMoveReserveInfo* r) {
    // The bounding box is fetched only as a test, and its content is dropped: a part that cannot
    // give one is refused. The record stays untouched unless every check passes.
    Sbc::Parts* p = partOf(body, part);
    AabbRecord box;
    if (body->mpResource == nullptr || body->mFlgEnable == 0 || p == nullptr || p->mFlgActive == 0 ||
        !p->getLocalAABB(&box))
        return false;
    r->mpSbc = body;
    r->mpPart = p;
    r->mFlgForceStationary = stationary;
    r->mMatrix = m;
    return true;
}

// Parts are not looked at here, so a body with inactive parts still gets a record. The matrix is
// copied into it, which lets the caller's matrix end before the move is applied.
bool fillBodyMove(Sbc* body, const Matrix44& m, u8 stationary, sCollision::cSbcMoveReserveInfoAll* r) {
    if (body->mpResource == nullptr || body->mFlgEnable == 0)
        return false;
    r->mpSbc = body;
    r->mFlgForceStationary = stationary;
    r->mMatrix = m;
    return true;
}

// A reset needs a matrix to remove, so a part that was never moved is refused. Unlike a move, it
// does not ask for an enabled body or an active part.
bool fillPartReset(Sbc* body, u32 part, sCollision::cSbcMoveResetReserveInfo* r) {
    Sbc::Parts* p = partOf(body, part);
    if (p == nullptr || p->mMoveMatrix.mFlgHasMatrix == 0)
        return false;
    r->mpSbc = body;
    r->mpPart = p;
    return true;
}

// Asks only for a resource; whether any part carries a matrix is not tested here.
bool fillBodyReset(Sbc* body, sCollision::cSbcMoveResetReserveInfoAll* r) {
    if (body->mpResource == nullptr)
        return false;
    r->mpSbc = body;
    return true;
}

} // namespace

u32 sCollision::getSbcCount() const {
    return mpSbcArray != nullptr ? mpSbcArray->getLength() : 0;
}

// Null when the table is missing or the index is outside it. The operations below lean on this: a
// body in hand also proves that mpSbcArray is set, so they use the table without testing it again.
sCollision::Sbc* sCollision::getSbc(u32 index) const {
    if (mpSbcArray == nullptr || index == kNoIndex || index >= mpSbcArray->getLength())
        return nullptr;
    return mpSbcArray->body(index);
}

// The field is written first and the table is told afterwards; the type, user data and part
// setters keep the same order. An unknown index is ignored silently.
void sCollision::setSbcEnable(u32 index, u8 value) {
    if (Sbc* b = getSbc(index)) {
        b->mFlgEnable = value;
        mpSbcArray->noteChange(b);
    }
}

// A missing body also reads as 0, so the result does not tell a disabled body from an index
// outside the table.
u8 sCollision::isSbcEnable(u32 index) const {
    const Sbc* b = getSbc(index);
    return b != nullptr ? b->mFlgEnable : 0;
}

void sCollision::setSbcType(u32 index, u32 type) {
    if (Sbc* b = getSbc(index)) {
        b->mFilter.mScrType = type;
        mpSbcArray->noteChange(b);
    }
}

u32 sCollision::getSbcType(u32 index) const {
    const Sbc* b = getSbc(index);
    return b != nullptr ? b->mFilter.mScrType : 0;
}

// The mask comes first and the index second, the reverse of setSbcEnable and setSbcType; both are
// u32, so swapped arguments would compile.
void sCollision::setSbcGroupMask(u32 mask, u32 index) {
    if (Sbc* b = getSbc(index))
        b->setGroupMask(mask);
}

u32 sCollision::getSbcGroupMask(u32 index) const {
    const Sbc* b = getSbc(index);
    return b != nullptr ? b->mFilter.mScrGroupMask : 0;
}

u8 sCollision::getSbcGroupIndex(u32 index) const {
    const Sbc* b = getSbc(index);
    return b != nullptr ? b->mFilter.mScrGroupIndex : 0;
}

void sCollision::setSbcUserData(void* data, u32 index) {
    if (Sbc* b = getSbc(index)) {
        b->mpUserData = data;
        mpSbcArray->noteChange(b);
    }
}

void sCollision::setSbcPartActive(u32 index, u32 part, u8 value) {
    if (Sbc* b = getSbc(index))
        if (Sbc::Parts* p = partOf(b, part)) {
            p->mFlgActive = value;
            mpSbcArray->noteChange(b);
        }
}

// The first part with the key decides, even if later parts share it. A part without a matrix gives
// the identity and still counts as found; on false the output is left untouched.
bool sCollision::getSbcPartMatrixByKey(u32 index, u32 key, Matrix44* out) const {
    const Sbc* b = getSbc(index);
    if (out == nullptr || b == nullptr || b->mpResource == nullptr)
        return false;
    for (u32 i = 0; i < b->mpResource->partCount(); ++i) {
        if (b->mpResource->part(i)->mPartKey != key)
            continue;
        // The loop runs over the resource's parts while the matrices belong to the body's own part
        // table, so the index is checked against that table too.
        const Sbc::Parts* p = partOf(b, i);
        *out = p != nullptr && p->mMoveMatrix.mFlgHasMatrix != 0
                   ? *p->mMoveMatrix.mpMatrix[nCollision::kMoveMatrixCurrent]
                   : nCollision::sharedIdentityMatrix();
        return true;
    }
    return false;
}

rCollision* sCollision::getSbcResource(u32 index) const {
    const Sbc* b = getSbc(index);
    return b != nullptr ? b->mpResource : nullptr;
}

// ---- immediate moves ----

bool sCollision::moveSbcNow(u32 index, const Matrix44* matrix, u8 forceStationary) {
    // A null matrix asks for a reset, any other for a move. Both go through the same fill checks
    // as the queued calls, but the record is only a local carrier and is applied before the
    // function returns.
    Sbc* b = getSbc(index);
    if (b == nullptr || b->mpResource == nullptr)
        return false;
    if (matrix != nullptr) {
        cSbcMoveReserveInfoAll r;
        if (!fillBodyMove(b, *matrix, forceStationary, &r))
            return false;
        mpSbcArray->applyBodyMove(r.mpSbc, r.mFlgForceStationary != 0, r.mMatrix);
        return true;
    }
    cSbcMoveResetReserveInfoAll r;
    if (!fillBodyReset(b, &r))
        return false;
    mpSbcArray->applyBodyReset(r.mpSbc);
    return true;
}

bool sCollision::moveSbcPartNow(u32 index, u32 part, const Matrix44* matrix, u8 forceStationary) {
    Sbc* b = getSbc(index);
    // The resource is required only for a move; a part reset gets by without one, as fillPartReset
    // does not ask for it.
    if (b == nullptr || part >= b->mPartNum || (matrix != nullptr && b->mpResource == nullptr))
        return false;
    if (matrix != nullptr) {
        cSbcMoveReserveInfo r;
        if (!fillPartMove(b, part, *matrix, forceStationary, &r))
            return false;
        mpSbcArray->applyPartMove(r.mpSbc, static_cast<Sbc::Parts*>(r.mpPart), r.mFlgForceStationary != 0,
                                  r.mMatrix);
        return true;
    }
    cSbcMoveResetReserveInfo r;
    if (!fillPartReset(b, part, &r))
        return false;
    mpSbcArray->applyPartReset(r.mpSbc, static_cast<Sbc::Parts*>(r.mpPart));
    return true;
}

// ---- queued moves and resets ----

bool sCollision::reserveMoveSbcPart(u32 index, u32 part, const Matrix44* matrix, u8 forceStationary) {
    // A null matrix is refused here and does not mean a reset as it does in moveSbcPartNow; queued
    // resets have their own calls. The checks run now, at queueing time, against the body's
    // present state.
    Sbc* b = getSbc(index);
    cSbcMoveReserveInfo r;
    if (b == nullptr || matrix == nullptr || part >= b->mPartNum ||
        !fillPartMove(b, part, *matrix, forceStationary, &r))
        return false;
    return queueMovePart(r);
}

bool sCollision::reserveMoveSbcPart(u32 index, u32 part, const Vector3* pos, const Vector4* quat,
                                    u8 forceStationary) {
    if (pos == nullptr || quat == nullptr)
        return false;
    // The matrix is a local, which is enough because the record takes a copy of it.
    const Matrix44 m = makePoseMatrix(*pos, *quat);
    return reserveMoveSbcPart(index, part, &m, forceStationary);
}

bool sCollision::reserveMoveSbcPartsByKey(u32 index, u32 key, const Matrix44* matrix, u8 forceStationary) {
    const Sbc* b = getSbc(index);
    if (b == nullptr || b->mpResource == nullptr)
        return false;
    // One refusal does not stop the rest: with three matching parts and the second inactive, the
    // first and third are still queued and the result is false. When no part has the key, the
    // result stays true.
    bool all = true;
    for (u32 i = 0; i < b->mpResource->partCount(); ++i)
        if (b->mpResource->part(i)->mPartKey == key && !reserveMoveSbcPart(index, i, matrix, forceStationary))
            all = false;
    return all;
}

bool sCollision::reserveMoveSbcPartsByKey(u32 index, u32 key, const Vector3* pos, const Vector4* quat,
                                          u8 forceStationary) {
    if (pos == nullptr || quat == nullptr)
        return false;
    // The pose is turned into a matrix once, and each matching part gets that same matrix.
    const Matrix44 m = makePoseMatrix(*pos, *quat);
    return reserveMoveSbcPartsByKey(index, key, &m, forceStationary);
}

bool sCollision::reserveMoveSbc(u32 index, const Matrix44* matrix, u8 forceStationary) {
    Sbc* b = getSbc(index);
    cSbcMoveReserveInfoAll r;
    // A disabled body is refused by fillBodyMove, so true means that the queue took the request,
    // not that the body has moved.
    if (b == nullptr || matrix == nullptr || b->mpResource == nullptr ||
        !fillBodyMove(b, *matrix, forceStationary, &r))
        return false;
    return queueMoveAll(r);
}

bool sCollision::reserveMoveSbc(u32 index, const Vector3* pos, const Vector4* quat, u8 forceStationary) {
    if (pos == nullptr || quat == nullptr)
        return false;
    const Matrix44 m = makePoseMatrix(*pos, *quat);
    return reserveMoveSbc(index, &m, forceStationary);
}

bool sCollision::reserveResetSbcPart(u32 index, u32 part) {
    Sbc* b = getSbc(index);
    cSbcMoveResetReserveInfo r;
    // The part index needs no test here, because fillPartReset refuses one past the end.
    if (b == nullptr || !fillPartReset(b, part, &r))
        return false;
    return queueResetPart(r);
}

bool sCollision::reserveResetSbc(u32 index) {
    Sbc* b = getSbc(index);
    cSbcMoveResetReserveInfoAll r;
    // A disabled body can still be reset, since fillBodyReset looks only at the resource.
    if (b == nullptr || !fillBodyReset(b, &r))
        return false;
    return queueResetAll(r);
}

bool sCollision::reserveResetSbc(u32 index, u32) {
    return reserveResetSbc(index);
}

// ---- registration ----

u32 sCollision::registerSbc(rCollision* resource, u32 type, u8 group, bool allowDuplicate,
                            u8 partsOwnMatrix) {
    if (mpSbcArray == nullptr)
        return kNoIndex;
    return mpSbcArray->registerSbc(resource, type, group, allowDuplicate, partsOwnMatrix);
}

bool sCollision::reserveRegisterSbc(rCollision* resource, u32 type, u8 group, u32* result) {
    if (resource == nullptr || mpSbcArray == nullptr)
        return false;
    cSbcRegistReserveInfo r;
    r.setResource(resource);
    // The pointer itself goes into the record, so the caller must keep its target alive until the
    // queued registration has been carried out.
    r.mpResultIndex = result;
    r.mType = type;
    r.mGroup = group;
    return queueRegist(r);
}

void sCollision::unregisterSbc(u32 index) {
    Sbc* b = getSbc(index);
    if (b == nullptr)
        return;
    // Each call takes back one registration: a count of 2 drops to 1 and the body stays, a count
    // of 1 drops to 0 and it is released. A count already at 0 is tested first, so it is not
    // decremented below zero.
    if (b->mRegistCount == 0 || --b->mRegistCount == 0)
        b->release();
}

bool sCollision::reserveUnregisterSbc(u32 index) {
    Sbc* b = getSbc(index);
    if (b == nullptr)
        return false;
    // Moves queued after this are refused at once.
    b->mFlgEnable = 0;
    mpSbcArray->noteChange(b);
    // The request names the body by index, not by pointer. Clearing the flag blocks new moves
    // only; a reset is still accepted while the release waits.
    return queueRelease(index);
}

// The colour is the same for every input, and the output pointer must not be null because it is
// written unchecked.
void sCollision::getDebugColor(u32* out, u32, u32, u32) const {
    *out = 0xFF808080u;
}
