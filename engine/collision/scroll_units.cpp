/*
 * Implements a stage-collision body built from a list of shapes that share one filter and one
 * optional matrix. init queues the registration, and from then on the collision table drives
 * update, which checks the owner, follows its pose, applies a reserved matrix, rebuilds the boxes
 * and reports to the table. Changes made between updates are mostly stored and announced through
 * mFlgUpdateOnce, without which update stops before the matrix and box work. Two pointers lead to
 * the registration: kill gives up mpRegisterInfo once removal is queued, while mpHandle stays
 * until the table drops it or the unit is destroyed.
 */
#include "engine/collision/scroll_units.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/collision/collision_serial_id.h"
#include "engine/core/math/vector_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

DV_DEFINE_ABSTRACT_CLASS(uScrollCollision)
DV_DEFINE_CLASS(uScrollCollisionGeometry)
DV_DEFINE_CLASS(uScrollCollisionGeometry::cGeometryInfo)

namespace {

// Equal to the default in ScrAttributeBlock, so a missing entry and a block nobody filled in read
// the same.
constexpr u32 kUnsetAttribute = 0x3fffffffu;

Vector3 entryVertex(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// The starting value for merge: the minimum lies above and the maximum below every finite number,
// so the first point merged becomes both corners. A minimum still above the maximum afterwards
// means that nothing was merged.
void setEmpty(Vector3 box[2]) {
    box[0] = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    box[1] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
}

void merge(Vector3 box[2], const Vector3& p) {
    box[0] = {std::min(box[0].x, p.x), std::min(box[0].y, p.y), std::min(box[0].z, p.z), 0.0f};
    box[1] = {std::max(box[1].x, p.x), std::max(box[1].y, p.y), std::max(box[1].z, p.z), 0.0f};
}

// The float epsilon, 2^-23, used as an absolute tolerance per component. From 2 upwards
// neighbouring floats lie further apart than this (about 7.6e-6 near 100), so there the test
// amounts to equality.
constexpr f32 kSame = 1.1920929e-7f;

u32 defaultAttribute() {
    return sCollision::spInstance != nullptr ? sCollision::spInstance->mDefaultAttribute : kUnsetAttribute;
}

} // namespace

// ---- the scroll-collision geometry unit ----

uScrollCollisionGeometry::cGeometryInfo::cGeometryInfo(uScrollCollisionGeometry* owner, u32 index)
    : mpOwner(owner), mElementIndex(index) {
    DvGeomSphere* s = new DvGeomSphere();
    s->mSphere.pos = {0.0f, 0.0f, 0.0f};
    s->mSphere.r = 100.0f;
    mpGeometry = s;
    mBounds[0] = {};
    mBounds[1] = {};
    // Only the attribute word comes from the collision system; the user words keep their zeros.
    mAttributes.mAttribute = defaultAttribute();
}

uScrollCollisionGeometry::cGeometryInfo::~cGeometryInfo() {
    delete mpGeometry;
}

u32 uScrollCollisionGeometry::cGeometryInfo::getType() const {
    return mpGeometry != nullptr ? mpGeometry->mType : 0;
}

void uScrollCollisionGeometry::cGeometryInfo::setType(u32 type) {
    if (mpGeometry != nullptr && mpGeometry->mType == type)
        return;
    // An entry without a shape starts the new one from a point at the origin.
    SphereRecord sphere{};
    // Must come before the delete, since the old shape supplies the centre and radius for the new
    // one.
    if (mpGeometry != nullptr)
        mpGeometry->getBoundingSphere(&sphere);
    delete mpGeometry;
    mpGeometry = nullptr;
    const Vector3 c{sphere.pos.x, sphere.pos.y, sphere.pos.z, 0.0f};
    const f32 r = sphere.r;
    // With the default sphere, centre 0 and radius 100, the capsule's axis runs from y -50 to 50
    // and its caps reach -150 and 150; the box spans -100 to 100 on each axis; the triangle's
    // corners lie 100 out along x, y and z.
    switch (type) {
    case GeomType::Sphere: {
        auto* g = new DvGeomSphere();
        g->mSphere = sphere;
        mpGeometry = g;
        break;
    }
    case GeomType::Capsule: {
        auto* g = new DvGeomCapsule();
        g->mCapsule.p0 = {c.x, c.y - r * 0.5f, c.z, 0.0f};
        g->mCapsule.p1 = {c.x, c.y + r * 0.5f, c.z, 0.0f};
        g->mCapsule.r = r;
        mpGeometry = g;
        break;
    }
    case GeomType::AABB: {
        auto* g = new DvGeomAABB();
        g->mAABB.minpos = {c.x - r, c.y - r, c.z - r, 0.0f};
        g->mAABB.maxpos = {c.x + r, c.y + r, c.z + r, 0.0f};
        mpGeometry = g;
        break;
    }
    case GeomType::OBB: {
        // The box starts unrotated, with the centre in the fourth row because points are
        // multiplied as rows.
        auto* g = new DvGeomOBB();
        g->mOBB.coord = Matrix44{};
        for (u32 i = 0; i < 3; ++i)
            g->mOBB.coord.m[i][i] = 1.0f;
        g->mOBB.coord.m[3][0] = c.x;
        g->mOBB.coord.m[3][1] = c.y;
        g->mOBB.coord.m[3][2] = c.z;
        g->mOBB.coord.m[3][3] = 1.0f;
        g->mOBB.extent = {r, r, r, 0.0f};
        mpGeometry = g;
        break;
    }
    case GeomType::Triangle: {
        auto* g = new DvGeomTriangle();
        g->mTriangle.p0 = {c.x + r, c.y, c.z, 0.0f};
        g->mTriangle.p1 = {c.x, c.y + r, c.z, 0.0f};
        g->mTriangle.p2 = {c.x, c.y, c.z + r, 0.0f};
        mpGeometry = g;
        break;
    }
    // Here mpGeometry stays null and getType gives 0. A later setType to a known kind then starts
    // from a zero sphere and gives a shape of no size.
    default:
        break;
    }
}

void uScrollCollisionGeometry::cGeometryInfo::setShape(const DvGeometry* source) {
    if (source == nullptr)
        return;
    // The kinds must agree before copyFrom. A source of a kind that setType does not build leaves
    // the entry without a shape, hence the test that follows.
    setType(source->mType);
    if (mpGeometry != nullptr)
        mpGeometry->copyFrom(source);
}

void uScrollCollisionGeometry::cGeometryInfo::setGeometry(DvGeometry* shape) {
    // Handing back the shape already held must not reach the delete, which would leave the entry
    // pointing at freed memory.
    if (shape == nullptr || shape == mpGeometry)
        return;
    delete mpGeometry;
    mpGeometry = shape;
}

uScrollCollisionGeometry::uScrollCollisionGeometry() {
    // Makes the array own its entries, so shrinking it or destroying the unit deletes them.
    mColliderGeometryArray.setAutoDelete(true);
    mColliderGeometryArray.push(new cGeometryInfo(this, 0));
    mBounds[0] = {};
    mBounds[1] = {};
    mFilter.mScrType = 0xFFFFFFFFu;
    mFilter.setGroupIndex(0);
    mReserveMatrix = identityMatrix();
    // The unit draws nothing.
    setDraw(false);
    mSerialId = nextCollisionSerialId();
}

uScrollCollisionGeometry::~uScrollCollisionGeometry() {
    sCollision* system = sCollision::spInstance;
    // Tests mpHandle and not mpRegisterInfo, because kill clears the latter while the table may
    // still hold the handle. The lock keeps the table from working on the unit while it is being
    // taken out.
    if (mpHandle != nullptr && system != nullptr && system->mpSbcObject != nullptr) {
        system->lock();
        system->mpSbcObject->unitGone(mpHandle);
        system->unlock();
    }
    mpHandle = nullptr;
    mpRegisterInfo = nullptr;
    delete mpSyncPos;
    delete mpSyncQuat;
}

void uScrollCollisionGeometry::init() {
    // Without a collision system the unit stays out of every table.
    if (sCollision* system = sCollision::spInstance)
        mpRegisterInfo = system->registerSbcObject(this);
    updateBounds();
}

// Does nothing unless the unit is created or alive and not fixed, so a repeated call cannot queue
// a second removal.
void uScrollCollisionGeometry::kill() {
    const u32 state = getBeFlag();
    if ((state != kBeCreated && state != kBeAlive) || getFix())
        return;
    sCollision* system = sCollision::spInstance;
    // A registration still waiting in the queue has mFlgRegistered 0 and is not unregistered here;
    // the destructor drops it through unitGone.
    if (mpRegisterInfo != nullptr && mpRegisterInfo->mFlgRegistered != 0 && system != nullptr) {
        system->unregisterSbcObject(mpRegisterInfo);
        mpRegisterInfo = nullptr;
    }
    setBeFlag(kBeKill);
}

void uScrollCollisionGeometry::shiftOrigin(Vector3& offset, Vector3&) {
    // An owner moves the body itself.
    if (mFlgEnableOwner)
        return;
    translateEntries(offset);
}

// Only shapes derived from DvGeomConvex move; the cast also skips entries without a shape.
void uScrollCollisionGeometry::translateEntries(const Vector3& offset) {
    for (u32 i = 0; i < getEntryCount(); ++i)
        if (cGeometryInfo* e = getEntry(i); e != nullptr)
            if (auto* shape = dynamic_cast<DvGeomConvex*>(e->mpGeometry))
                shape->translate(&offset);
}

void uScrollCollisionGeometry::update() {
    const u32 state = getBeFlag();
    if (state != kBeCreated && state != kBeAlive)
        return;
    if (mFlgEnableOwner) {
        // detachOwner clears the pointer but leaves mFlgEnableOwner set, so a detached unit ends
        // itself at its next update. These checks come before syncWithOwner, which reads the
        // owner.
        if (mpOwner == nullptr) {
            kill();
            return;
        }
        if (mFlgOwnerIsUnit) {
            const u32 ownerState = static_cast<cUnit*>(mpOwner)->getBeFlag();
            if (ownerState == kBeKill || ownerState == kBeDying) {
                kill();
                return;
            }
        }
    }
    // Runs before the flag test because following the owner may itself raise mFlgUpdateOnce.
    syncWithOwner();
    if (!mFlgUpdateOnce && !mFlgAlwayUpdate)
        return;
    // The order matters: the box is computed through the current matrix, and the table's leaf
    // follows the box.
    const u32 transition = applyReservedMatrix();
    updateBounds();
    if (sCollision* system = sCollision::spInstance; system != nullptr && mpHandle != nullptr)
        system->updateSbcObject(mpHandle, transition);
    mFlgUpdateOnce = false;
}

// A second call before the next update replaces the first; only the last matrix is applied.
void uScrollCollisionGeometry::reserveMatrix(const Matrix44& matrix, bool stationary) {
    mFlgReserveMatrixSet = true;
    mFlgUpdateOnce = true;
    mReserveMatrix = matrix;
    mFlgReserveResetSet = stationary;
}

u32 uScrollCollisionGeometry::applyReservedMatrix() {
    if (!mFlgReserveMatrixSet)
        return nCollision::kMoveMatrixUnchanged;
    const u32 result = mScrMatrix.setMatrix(&mReserveMatrix, mFlgReserveResetSet, mFlgStopSetControl);
    mFlgStopSet = mFlgReserveResetSet;
    mFlgReserveMatrixSet = false;
    return result;
}

void uScrollCollisionGeometry::syncWithOwner() {
    if (!mFlgAutoSync || mpOwner == nullptr || !mFlgOwnerIsCoord || mpSyncPos == nullptr ||
        mpSyncQuat == nullptr)
        return;
    const uCoord* owner = static_cast<const uCoord*>(mpOwner);
    const Vector3 p = owner->mPos;
    const Vector4 q = owner->mQuat;
    // Compares with the pose recorded at the last change, which setAutoSync first sets to the
    // origin without rotation.
    const bool unchanged = std::fabs(p.x - mpSyncPos->x) <= kSame && std::fabs(p.y - mpSyncPos->y) <= kSame &&
                           std::fabs(p.z - mpSyncPos->z) <= kSame &&
                           std::fabs(q.x - mpSyncQuat->x) <= kSame &&
                           std::fabs(q.y - mpSyncQuat->y) <= kSame &&
                           std::fabs(q.z - mpSyncQuat->z) <= kSame && std::fabs(q.w - mpSyncQuat->w) <= kSame;
    if (unchanged) {
        // An owner at the origin without rotation needs no matrix, so the unit's matrix is dropped
        // and the entries are used as they stand.
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f &&
            q.w == 1.0f) {
            mScrMatrix.setMatrix(nullptr, false, true);
            mFlgUpdateOnce = true;
        } else if (mScrMatrix.mFlgStationary == 0) {
            // Standing still now; the matrix stays.
            mScrMatrix.mFlgStationary = 1;
            mFlgUpdateOnce = true;
        }
        return;
    }
    // The pose is applied here directly. mFlgReserveMatrixSet is not raised, so
    // applyReservedMatrix has no new request to take from this.
    mReserveMatrix = makePoseMatrix(p, q);
    mFlgReserveResetSet = !mFlgAutoSyncEnableMove;
    *mpSyncPos = {p.x, p.y, p.z, 0.0f};
    *mpSyncQuat = q;
    mScrMatrix.setMatrix(&mReserveMatrix, mFlgReserveResetSet, true);
    mFlgUpdateOnce = true;
}

void uScrollCollisionGeometry::setOwner(DvObject* owner) {
    if (owner == nullptr) {
        mFlgOwnerIsCoord = false;
        return;
    }
    mFlgEnableOwner = true;
    mpOwner = owner;
    // The casts are tested once here; update and syncWithOwner rely on these flags for their
    // static casts.
    mFlgOwnerIsUnit = dynamic_cast<cUnit*>(owner) != nullptr;
    mFlgOwnerIsCoord = dynamic_cast<uCoord*>(owner) != nullptr;
}

// Turning the mode off keeps the recorded pose for the next time. On first use the record is the
// identity pose, so an owner at x = 5 differs from it and gets its matrix at the first sync.
void uScrollCollisionGeometry::setAutoSync(bool on) {
    mFlgAutoSync = on;
    if (!on)
        return;
    if (mpSyncPos == nullptr) {
        mpSyncPos = new Vector3{};
        *mpSyncPos = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    if (mpSyncQuat == nullptr) {
        mpSyncQuat = new Vector4{};
        *mpSyncQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    }
}

void uScrollCollisionGeometry::setMoveMatrix(const Matrix44& matrix) {
    bool identity = true;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            identity = identity && std::fabs(matrix.m[r][c] - (r == c ? 1.0f : 0.0f)) <= kSame;
    if (identity) {
        mReserveMatrix = matrix;
        return;
    }
    // Passing mFlgStopSet keeps the unit still or moving, as its last applied reservation left it.
    reserveMatrix(matrix, mFlgStopSet);
}

u32 uScrollCollisionGeometry::resetMatrix() {
    return mScrMatrix.setMatrix(nullptr, true, true);
}

DvGeometry* uScrollCollisionGeometry::getEntryShape(s32 index) const {
    return index >= 0 && static_cast<u32>(index) < getEntryCount()
               ? getEntry(static_cast<u32>(index))->mpGeometry
               : nullptr;
}

DvGeometry* uScrollCollisionGeometry::getEntryShapeForWrite(s32 index) {
    if (index < 0 || static_cast<u32>(index) >= getEntryCount())
        return nullptr;
    // Raised before the caller has changed anything, since the write goes through the returned
    // pointer unseen. An index out of range raises nothing.
    mFlgUpdateOnce = true;
    return getEntry(static_cast<u32>(index))->mpGeometry;
}

const Vector3* uScrollCollisionGeometry::getEntryBounds(s32 index) const {
    return index >= 0 && static_cast<u32>(index) < getEntryCount()
               ? getEntry(static_cast<u32>(index))->mBounds
               : nullptr;
}

bool uScrollCollisionGeometry::isEntryActive(s32 index) const {
    return index >= 0 && static_cast<u32>(index) < getEntryCount() &&
           getEntry(static_cast<u32>(index))->mFlgActive;
}

const ScrAttributeBlock* uScrollCollisionGeometry::getEntryAttributes(s32 index) const {
    return index >= 0 && static_cast<u32>(index) < getEntryCount()
               ? &getEntry(static_cast<u32>(index))->mAttributes
               : nullptr;
}

u32 uScrollCollisionGeometry::getEntryAttribute(s32 index) const {
    const ScrAttributeBlock* a = getEntryAttributes(index);
    return a != nullptr ? a->mAttribute : kUnsetAttribute;
}

bool uScrollCollisionGeometry::setEntryCount(u32 count) {
    mFlgUpdateOnce = true;
    const u32 old = getEntryCount();
    if (!mColliderGeometryArray.resize(count))
        return false;
    // Runs only when growing: from 3 to 5 entries it fills slots 3 and 4, each with its own index
    // as mElementIndex.
    for (u32 i = old; i < count; ++i)
        mColliderGeometryArray.setAt(new cGeometryInfo(this, i), i);
    return true;
}

void uScrollCollisionGeometry::updateBounds() {
    setEmpty(mBounds);
    // Null means the entries' boxes already are in the space of the unit's box.
    const Matrix44* m = hasMatrix() ? mScrMatrix.mpMatrix[nCollision::kMoveMatrixCurrent] : nullptr;
    Vector3 local[2];
    setEmpty(local);
    for (u32 i = 0; i < getEntryCount(); ++i) {
        cGeometryInfo* e = getEntry(i);
        if (e == nullptr || !e->mFlgActive)
            continue;
        if (e->mpGeometry != nullptr) {
            AabbRecord box{};
            e->mpGeometry->getAABB(&box);
            e->mBounds[0] = entryVertex(box.minpos);
            e->mBounds[1] = entryVertex(box.maxpos);
        }
        // An entry without a shape keeps its last box.
        merge(local, e->mBounds[0]);
        merge(local, e->mBounds[1]);
    }
    // No active entry was merged, so mBounds stays inverted. Going on would turn the inverted box
    // into a huge valid one.
    if (local[0].x > local[1].x)
        return;
    // All eight corners are needed, as a rotation can make any of them the extreme. A square from
    // -1 to 1 turned by 45 degrees about z reaches about 1.41 in x, but its minimum and maximum
    // corners alone would both land at x = 0. The bits of c choose the maximum per axis: 5 takes
    // the maximum x, minimum y and maximum z.
    for (u32 c = 0; c < 8; ++c) {
        const Vector3 corner{(c & 1) ? local[1].x : local[0].x, (c & 2) ? local[1].y : local[0].y,
                             (c & 4) ? local[1].z : local[0].z, 0.0f};
        merge(mBounds, m != nullptr ? rowTimes(corner, *m, true) : corner);
    }
}
