/*
 * Keeps each registered body and its parts in the right broad-phase tree as they are registered,
 * moved, reset, regrouped or released. A registration fills a slot, sizes the part array from the
 * resource and gives the body a local leaf unless its parts cover it. A move sets the matrix
 * first, derives a world box from it, then refits the leaf or carries it to the tree of its new
 * kind. The count of parts with leaves links the two levels: the body's leaf goes when the last
 * part gains one and returns when a part loses one. Each leaf is found again through the stored
 * kind and group, so these must change together with it.
 */
#include "engine/collision/static_bodies.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(sCollision::Sbc)
DV_DEFINE_CLASS(sCollision::Sbc::Parts)
DV_DEFINE_CLASS(sCollision::cColArray)
DV_DEFINE_CLASS(sCollision::cSbcArrayBP)
DV_DEFINE_CLASS(sCollision::cSbcArrayBP::cDBVTMaster)

namespace {

using Sbc = sCollision::Sbc;

// Writes the diagonal only, so the zeros elsewhere have to come from Matrix44's default
// initialisation.
Matrix44 identity() {
    Matrix44 m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

void unite(AabbRecord& out, const AabbRecord& box) {
    aabbUnion(&out, out, box);
}

} // namespace

// Works on centre and half extents instead of eight corners. For a quarter turn with rows (0,1,0),
// (-1,0,0), (0,0,1) and half extents (1,2,3), the reach becomes (2,1,3): the box stays
// axis-aligned and the x and y extents swap.
AabbRecord placeBox(const AabbRecord& box, const Matrix44& m) {
    f32 length[3], unit[3][3];
    for (u32 r = 0; r < 3; ++r) {
        length[r] = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                              m.m[r][3] * m.m[r][3]);
        // A row of length zero yields a zero unit row instead of a division by zero; that axis
        // then adds nothing to centre or reach.
        for (u32 k = 0; k < 3; ++k)
            unit[r][k] = length[r] > 0.0f ? m.m[r][k] / length[r] : 0.0f;
    }
    const f32 c[3] = {(box.minpos.x + box.maxpos.x) * 0.5f, (box.minpos.y + box.maxpos.y) * 0.5f,
                      (box.minpos.z + box.maxpos.z) * 0.5f};
    const f32 h[3] = {(box.maxpos.x - box.minpos.x) * 0.5f, (box.maxpos.y - box.minpos.y) * 0.5f,
                      (box.maxpos.z - box.minpos.z) * 0.5f};
    f32 centre[3], reach[3];
    for (u32 k = 0; k < 3; ++k) {
        centre[k] = m.m[3][k];
        reach[k] = 0.0f;
        for (u32 r = 0; r < 3; ++r) {
            centre[k] += c[r] * unit[r][k];
            // The farthest corner along k: every axis's half extent, scaled, at its own sign.
            reach[k] += std::fabs(length[r] * h[r] * unit[r][k]);
        }
    }
    return {{centre[0] - reach[0], centre[1] - reach[1], centre[2] - reach[2], 0.0f},
            {centre[0] + reach[0], centre[1] + reach[1], centre[2] + reach[2], 0.0f}};
}

// ---- parts ----

u32 Sbc::Parts::setMatrix(const Matrix44* matrix, bool forceStationary) {
    // Only a new matrix is refused while inactive; null still passes, so a part can be cleared in
    // either state.
    if (mFlgActive == 0 && matrix != nullptr)
        return 7;
    return mMoveMatrix.setMatrix(matrix, forceStationary, true);
}

bool Sbc::Parts::getLocalAABB(AabbRecord* out) const {
    if (mpOwnerSbc == nullptr || mpOwnerSbc->mpResource == nullptr)
        return false;
    const SbcMeshPart* record = mpOwnerSbc->mpResource->part(mPartIndex);
    if (record == nullptr)
        return false;
    *out = record->box();
    return true;
}

bool Sbc::Parts::getWorldAABB(AabbRecord* out) const {
    AabbRecord local;
    if (!getLocalAABB(&local))
        return false;
    // Without a matrix the box goes out without the margin, and the result is still true, unlike
    // the body's method of the same name.
    if (mMoveMatrix.mFlgHasMatrix == 0) {
        *out = local;
        return true;
    }
    // The part's matrix is used alone; the body's own matrix is not combined with it.
    AabbRecord world = placeBox(local, *mMoveMatrix.mpMatrix[nCollision::kMoveMatrixCurrent]);
    // While moving, the box spans both poses. A local x range of 0 to 1 carried from offset 0 to
    // offset 5 gives 0 to 6, and -1 to 7 once the margin is added.
    if (mMoveMatrix.mFlgStationary == 0)
        unite(world, placeBox(local, *mMoveMatrix.mpMatrix[nCollision::kMoveMatrixPrevious]));
    world.minpos = {world.minpos.x - 1.0f, world.minpos.y - 1.0f, world.minpos.z - 1.0f, 0.0f};
    world.maxpos = {world.maxpos.x + 1.0f, world.maxpos.y + 1.0f, world.maxpos.z + 1.0f, 0.0f};
    *out = world;
    return true;
}

// ---- bodies ----

Sbc::~Sbc() {
    release();
}

bool Sbc::resizeParts(u32 count) {
    if (mpArray != nullptr)
        mpArray->noteChange(this);
    // The old parts leave their trees first, also when the count stays, so no leaf is left behind.
    for (u32 i = 0; i < mPartNum && mpArray != nullptr; ++i)
        mpArray->applyPartReset(this, &mpParts[i]);
    // An unchanged count keeps the allocation, and the loop below sets the parts up afresh in
    // place.
    if (count != mPartNum) {
        delete[] mpParts;
        mpParts = nullptr;
        // Cleared before the allocation, so a failed one leaves a body with no parts rather than a
        // count without an array.
        mPartNum = 0;
        mOwnLeafPartNum = 0;
        if (count != 0) {
            mpParts = new (std::nothrow) Parts[count];
            if (mpParts == nullptr)
                return false;
        }
        mPartNum = count;
    }
    mOwnLeafPartNum = 0;
    for (u32 i = 0; i < mPartNum; ++i) {
        Parts& p = mpParts[i];
        p.mPartIndex = i;
        p.mpOwnerSbc = this;
        p.mFlgActive = 1;
        p.mpPartLeaf = nullptr;
        p.mPartTreeKind = -1;
    }
    // applyPartMove ignores a body that is disabled or has no resource, so the caller must have
    // set both before this point. Each leaf gained here raises mOwnLeafPartNum, and the last one
    // makes the body's own leaf unnecessary.
    if (mFlgPartsOwnMatrix != 0 && mpArray != nullptr) {
        const Matrix44 unit = identity();
        for (u32 i = 0; i < mPartNum; ++i)
            mpArray->applyPartMove(this, &mpParts[i], true, unit);
    }
    return true;
}

void Sbc::release() {
    if (mpArray != nullptr)
        mpArray->noteChange(this);
    if (mpResource != nullptr)
        cResource::release(mpResource);
    // Must be null before resizeParts: as the parts give up their leaves, onPartLeafChanged would
    // otherwise insert a new leaf for the body being released.
    mpResource = nullptr;
    resizeParts(0);
    if (mpArray != nullptr)
        mpArray->removeBodyLeaf(this);
}

void Sbc::setGroupMask(u32 mask) {
    // Kept because changeGroup runs after the filter has been overwritten and still has to find
    // the leaves in the old group's trees.
    const u8 old = mFilter.mScrGroupIndex;
    u8 group = 0;
    // The lowest set bit wins: mask 0x0C gives group 2. Zero is kept out because __builtin_ctz is
    // undefined for it, and falls to group 0.
    if (mask != 0)
        group = static_cast<u8>(__builtin_ctz(mask));
    mFilter.setGroupIndex(group);
    if (mpArray != nullptr) {
        mpArray->changeGroup(this, old, group);
        mpArray->noteChange(this);
    }
}

// False has two meanings: without a resource `out` is untouched, without a matrix it holds the
// mesh box.
bool Sbc::getWorldAABB(AabbRecord* out, bool withParts) const {
    if (mpResource == nullptr)
        return false;
    const AabbRecord local = mpResource->meshBox();
    if (mMoveMatrix.mFlgHasMatrix == 0) {
        *out = local;
        return false;
    }
    AabbRecord world = placeBox(local, *mMoveMatrix.mpMatrix[nCollision::kMoveMatrixCurrent]);
    if (mMoveMatrix.mFlgStationary == 0)
        unite(world, placeBox(local, *mMoveMatrix.mpMatrix[nCollision::kMoveMatrixPrevious]));
    if (withParts && mOwnLeafPartNum == 0)
        for (u32 i = 0; i < mPartNum; ++i) {
            AabbRecord partBox;
            if (mpParts[i].mMoveMatrix.mFlgHasMatrix != 0 && mpParts[i].getWorldAABB(&partBox))
                unite(world, partBox);
        }
    *out = world;
    return true;
}

// ---- the table and its trees ----

sCollision::cSbcArrayBP::~cSbcArrayBP() {
    // The bodies go first, while the trees their leaves lie in still exist.
    for (u32 i = 0; i < getLength(); ++i)
        if (Sbc* b = body(i)) {
            b->release();
            // The tree members are destroyed before the base array. A body deleted after that runs
            // release() again, and the null pointer keeps it away from the trees.
            b->mpArray = nullptr;
        }
}

cDynamicBVHCollision* sCollision::cSbcArrayBP::bodyTree(s32 kind, u32 group) {
    if (group >= kGroups)
        return nullptr;
    switch (kind) {
    case -1:
        return &mLocalBodyTree[group];
    case 0:
        return &mStillBodyTree[group];
    case 1:
        return &mMovingBodyTree[group];
    default:
        return nullptr;
    }
}

cDynamicBVHCollision* sCollision::cSbcArrayBP::partTree(s32 kind, u32 group) {
    if (group >= kGroups)
        return nullptr;
    // A part without a leaf has kind -1 and gets null here, which changeGroup relies on to skip
    // it.
    return kind == 0 ? &mStillPartTree[group] : kind == 1 ? &mMovingPartTree[group] : nullptr;
}

void sCollision::cSbcArrayBP::setAt(Sbc* b, u32 index) {
    b->mIndex = index;
    if (index < getLength())
        DvArray::setAt(b, index);
}

u32 sCollision::cSbcArrayBP::registerSbc(rCollision* resource, u32 type, u8 group, bool allowDuplicate,
                                         u8 partsOwnMatrix) {
    // A null resource never matches, so free slots are not mistaken for duplicates. A match
    // returns before group, type or registration count are touched.
    if (!allowDuplicate)
        for (u32 i = 0; i < getLength(); ++i)
            if (Sbc* b = body(i); b != nullptr && b->mpResource == resource && resource != nullptr)
                return i;
    // A slot is free when its entry is null or its body holds no resource. With three entries and
    // the second released, slot stays 1 and that body is reused; with none free, slot stays 3, the
    // length, and a new body is pushed.
    Sbc* b = nullptr;
    u32 slot = getLength();
    for (u32 i = 0; i < getLength(); ++i) {
        Sbc* at = body(i);
        if (at == nullptr || at->mpResource == nullptr) {
            slot = i;
            b = at;
            break;
        }
    }
    if (b == nullptr) {
        b = new Sbc();
        if (slot == getLength())
            slot = push(b);
        else
            DvArray::setAt(b, slot);
    }
    b->mpArray = this;
    b->mFilter.mScrType = type;
    b->mIndex = slot;
    const u8 oldGroup = b->mFilter.mScrGroupIndex;
    b->mFilter.setGroupIndex(group);
    changeGroup(b, oldGroup, group);
    ++b->mRegistCount;
    // Has to be set before resizeParts below, as does the resource, or parts that own matrices
    // would get no leaves.
    b->mFlgEnable = 1;
    b->mFlgPartsOwnMatrix = partsOwnMatrix;
    if (b->mpResource != nullptr)
        cResource::release(b->mpResource);
    b->mpResource = resource;
    if (resource == nullptr) {
        b->resizeParts(0);
        removeBodyLeaf(b);
    } else {
        // The body's own reference, given back by release().
        cResource::addRef(resource);
        b->resizeParts(resource->partCount());
    }
    // A body whose every part holds a leaf has none of its own.
    const bool partsCover = b->mPartNum != 0 && b->mOwnLeafPartNum == b->mPartNum;
    // If the part array could not be allocated, mPartNum is 0 and the body still gets a leaf in
    // the local tree.
    if (b->mpBodyLeaf == nullptr && b->mpResource != nullptr && !partsCover)
        insertBodyLeaf(b, -1);
    noteChange(b);
    return slot;
}

void sCollision::cSbcArrayBP::applyRegistration(cSbcRegistReserveInfo& record) {
    const u32 index =
        registerSbc(static_cast<rCollision*>(record.mpResource), record.mType, record.mGroup, true, 0);
    // Comes after registerSbc, which has taken the body's reference by then, so the resource stays
    // referenced throughout.
    record.setResource(nullptr);
    if (record.mpResultIndex != nullptr)
        *record.mpResultIndex = index;
}

void sCollision::cSbcArrayBP::insertBodyLeaf(Sbc* b, s32 kind) {
    if (b->mpBodyLeaf != nullptr || b->mpResource == nullptr)
        return;
    cDynamicBVHCollision* tree = bodyTree(kind, b->mFilter.mScrGroupIndex);
    if (tree == nullptr)
        return;
    b->mpBodyLeaf = tree->insertLeaf(b->mpResource->meshBox(), b);
    b->mBodyTreeKind = kind;
}

// Looks the tree up by the body's current kind and group, so a new group index must be followed by
// changeGroup before this can find the leaf.
void sCollision::cSbcArrayBP::removeBodyLeaf(Sbc* b) {
    if (b->mpBodyLeaf == nullptr)
        return;
    cDynamicBVHCollision* tree = bodyTree(b->mBodyTreeKind, b->mFilter.mScrGroupIndex);
    if (tree == nullptr)
        return;
    tree->removeLeaf(b->mpBodyLeaf);
    b->mpBodyLeaf = nullptr;
    // Kind -1 also stands for the local tree; whether a leaf exists is told by mpBodyLeaf, not by
    // the kind.
    b->mBodyTreeKind = -1;
}

// Takes both groups as arguments because the callers have already written the new one into the
// filter.
void sCollision::cSbcArrayBP::changeGroup(Sbc* b, u8 oldGroup, u8 newGroup) {
    if (oldGroup == newGroup || b->mpResource == nullptr)
        return;
    if (b->mpBodyLeaf != nullptr) {
        cDynamicBVHCollision* from = bodyTree(b->mBodyTreeKind, oldGroup);
        cDynamicBVHCollision* to = bodyTree(b->mBodyTreeKind, newGroup);
        if (from != nullptr && to != nullptr) {
            from->removeLeaf(b->mpBodyLeaf);
            // Regrouping keeps the kind; the leaf carries the mesh box again until the next move.
            b->mpBodyLeaf = to->insertLeaf(b->mpResource->meshBox(), b);
            if (b->mpBodyLeaf == nullptr)
                b->mBodyTreeKind = -1;
        }
    }
    for (u32 i = 0; i < b->mPartNum; ++i) {
        Sbc::Parts& p = b->mpParts[i];
        cDynamicBVHCollision* from = partTree(p.mPartTreeKind, oldGroup);
        cDynamicBVHCollision* to = partTree(p.mPartTreeKind, newGroup);
        if (p.mpPartLeaf == nullptr || from == nullptr || to == nullptr)
            continue;
        // Copied before removeLeaf gives up the node it lies in; the part keeps its world box in
        // the new group.
        const BVHBox box = p.mpPartLeaf->mAABB;
        from->removeLeaf(p.mpPartLeaf);
        p.mpPartLeaf = to->insertLeaf(box, &p);
    }
}

// Keeps mOwnLeafPartNum in step with the parts' leaves. With three parts, the third leaf brings
// the count to 3 and removes the body's leaf; losing one brings it to 2 and the body's leaf
// returns. A switch between still and moving matches neither branch and leaves the count alone.
void sCollision::cSbcArrayBP::onPartLeafChanged(Sbc* b, s32 newKind, s32 oldKind) {
    if (newKind == oldKind)
        return;
    if (oldKind == -1 && (newKind == 0 || newKind == 1)) {
        if (++b->mOwnLeafPartNum == b->mPartNum)
            removeBodyLeaf(b);
    } else if ((oldKind == 0 || oldKind == 1) && newKind == -1) {
        if (b->mOwnLeafPartNum != 0)
            --b->mOwnLeafPartNum;
        if (b->mOwnLeafPartNum < b->mPartNum && b->mpBodyLeaf == nullptr && b->mpResource != nullptr) {
            // The kind follows the body's matrix as it is now, which is why applyBodyMove sets the
            // matrix before resetting the parts.
            if (b->mMoveMatrix.mFlgHasMatrix == 0)
                insertBodyLeaf(b, -1);
            else
                insertBodyLeaf(b, b->mMoveMatrix.mFlgStationary != 0 ? 0 : 1);
        }
    }
}

void sCollision::cSbcArrayBP::applyPartMove(Sbc* b, Sbc::Parts* p, bool forceStationary,
                                            const Matrix44& matrix) {
    if (b->mpResource == nullptr || b->mFlgEnable == 0 || p == nullptr)
        return;
    noteChange(b);
    // Read before the kind is overwritten: it names the tree to remove from and tells
    // onPartLeafChanged what changed.
    const s32 oldKind = p->mPartTreeKind;
    if (p->setMatrix(&matrix, forceStationary) == 7)
        return;
    const s32 newKind = p->mMoveMatrix.mFlgStationary != 0 ? 0 : 1;
    AabbRecord world;
    p->getWorldAABB(&world);
    const u32 group = b->mFilter.mScrGroupIndex;
    // A part that stays still or stays moving keeps its node and only has the box updated; a
    // change of kind needs a removal and an insertion, since each kind has its own tree.
    if (p->mpPartLeaf != nullptr && oldKind == newKind) {
        partTree(newKind, group)->updateLeaf(world, p->mpPartLeaf, 2);
    } else {
        if (p->mpPartLeaf != nullptr)
            if (cDynamicBVHCollision* from = partTree(oldKind, group))
                from->removeLeaf(p->mpPartLeaf);
        p->mpPartLeaf = partTree(newKind, group)->insertLeaf(world, p);
    }
    // A failed insertion is recorded as -1, so onPartLeafChanged treats the part as having lost
    // its leaf and the body can take one again.
    p->mPartTreeKind = p->mpPartLeaf != nullptr ? newKind : -1;
    onPartLeafChanged(b, p->mPartTreeKind, oldKind);
}

void sCollision::cSbcArrayBP::resetPartLeaf(Sbc* b, Sbc::Parts* p) {
    const s32 oldKind = p->mPartTreeKind;
    if (p->mpPartLeaf != nullptr)
        if (cDynamicBVHCollision* tree = partTree(oldKind, b->mFilter.mScrGroupIndex))
            tree->removeLeaf(p->mpPartLeaf);
    p->mpPartLeaf = nullptr;
    p->mPartTreeKind = -1;
    onPartLeafChanged(b, -1, oldKind);
}

void sCollision::cSbcArrayBP::applyPartReset(Sbc* b, Sbc::Parts* p) {
    // applyPartMove sets matrix and leaf together, so a part without a matrix has no leaf to drop.
    if (p == nullptr || p->mMoveMatrix.mFlgHasMatrix == 0)
        return;
    noteChange(b);
    const bool inBody = p >= b->mpParts && p < b->mpParts + b->mPartNum;
    // While the body holds a resource, its enable flag decides: a disabled body's part loses its
    // leaf but keeps its matrix. During release() the resource is already null, so the matrix is
    // cleared in either state.
    if (inBody && (b->mpResource == nullptr || b->mFlgEnable != 0))
        p->mMoveMatrix.setMatrix(nullptr, true, true);
    resetPartLeaf(b, p);
}

void sCollision::cSbcArrayBP::applyBodyMove(Sbc* b, bool forceStationary, const Matrix44& matrix) {
    if (b->mpResource == nullptr || b->mFlgEnable == 0)
        return;
    noteChange(b);
    b->mMoveMatrix.setMatrix(&matrix, forceStationary, true);
    // The parts follow the body again.
    for (u32 i = 0; i < b->mPartNum; ++i)
        applyPartReset(b, &b->mpParts[i]);
    // If every part had a leaf, the first reset above has already inserted a body leaf of this
    // kind with the mesh box, and the update below gives it the world box.
    const s32 newKind = b->mMoveMatrix.mFlgStationary != 0 ? 0 : 1;
    AabbRecord world;
    b->getWorldAABB(&world, false);
    const u32 group = b->mFilter.mScrGroupIndex;
    if (b->mpBodyLeaf != nullptr && b->mBodyTreeKind == newKind) {
        bodyTree(newKind, group)->updateLeaf(world, b->mpBodyLeaf, 2);
        return;
    }
    // Kinds differ here, for instance -1 to 0 on a first stationary move out of the local tree.
    if (b->mpBodyLeaf != nullptr)
        bodyTree(b->mBodyTreeKind, group)->removeLeaf(b->mpBodyLeaf);
    b->mpBodyLeaf = bodyTree(newKind, group)->insertLeaf(world, b);
    b->mBodyTreeKind = b->mpBodyLeaf != nullptr ? newKind : -1;
}

// Brings the body back to the local tree. Resetting the parts may first insert a body leaf in the
// still or moving tree, as the matrix is still set; the last step then finds it by its kind and
// moves it too.
void sCollision::cSbcArrayBP::applyBodyReset(Sbc* b) {
    noteChange(b);
    for (u32 i = 0; i < b->mPartNum; ++i)
        applyPartReset(b, &b->mpParts[i]);
    if (b->mMoveMatrix.mFlgHasMatrix != 0)
        b->mMoveMatrix.setMatrix(nullptr, true, true);
    if (b->mpBodyLeaf != nullptr && (b->mBodyTreeKind == 0 || b->mBodyTreeKind == 1)) {
        const u32 group = b->mFilter.mScrGroupIndex;
        bodyTree(b->mBodyTreeKind, group)->removeLeaf(b->mpBodyLeaf);
        const AabbRecord box = b->mpResource != nullptr ? b->mpResource->meshBox() : AabbRecord{};
        b->mpBodyLeaf = mLocalBodyTree[group].insertLeaf(box, b);
        b->mBodyTreeKind = -1;
    }
}

// The reserve index has its own order: 1 is moving bodies and 2 still bodies, while bodyTree uses
// 1 for moving and 0 for still. Do not pass one numbering to the other.
void sCollision::cSbcArrayBP::reserveTreeNodes(const cSystemInitializeParam& param) {
    for (u32 g = 0; g < kGroups; ++g) {
        mLocalBodyTree[g].reserveNodes(param.getTreeReserve(0, g));
        mMovingBodyTree[g].reserveNodes(param.getTreeReserve(1, g));
        mStillBodyTree[g].reserveNodes(param.getTreeReserve(2, g));
        mStillPartTree[g].reserveNodes(param.getTreeReserve(3, g));
        mMovingPartTree[g].reserveNodes(param.getTreeReserve(4, g));
    }
}

void sCollision::cSbcArrayBP::clearTrees() {
    for (u32 g = 0; g < kGroups; ++g) {
        mLocalBodyTree[g].clear();
        mStillPartTree[g].clear();
        mMovingPartTree[g].clear();
    }
}
