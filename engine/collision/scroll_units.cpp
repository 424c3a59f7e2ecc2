#include "engine/collision/scroll_units.h"

#include "engine/core/math/vector_math.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

namespace {

constexpr u32 kUnsetAttribute = 0x3fffffffu;

Vector3 entryVertex(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

void setEmpty(Vector3 box[2]) {
    box[0] = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    box[1] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
}

void merge(Vector3 box[2], const Vector3& p) {
    box[0] = {std::min(box[0].x, p.x), std::min(box[0].y, p.y), std::min(box[0].z, p.z), 0.0f};
    box[1] = {std::max(box[1].x, p.x), std::max(box[1].y, p.y), std::max(box[1].z, p.z), 0.0f};
}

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
    mAttributes.mAttribute = defaultAttribute();
}

uScrollCollisionGeometry::cGeometryInfo::~cGeometryInfo() {
    delete mpGeometry;
}

void uScrollCollisionGeometry::cGeometryInfo::setShape(DvGeometry* shape) {
    if (shape == nullptr || shape == mpGeometry)
        return;
    delete mpGeometry;
    mpGeometry = shape;
}

uScrollCollisionGeometry::uScrollCollisionGeometry() {
    mColliderGeometryArray.setAutoDelete(true);
    mColliderGeometryArray.push(new cGeometryInfo(this, 0));
    mBounds[0] = {};
    mBounds[1] = {};
    mFilter.mScrType = 0xFFFFFFFFu;
    mFilter.setGroupIndex(0);
}

DvGeometry* uScrollCollisionGeometry::getEntryShape(s32 index) const {
    return index >= 0 && static_cast<u32>(index) < getEntryCount()
               ? getEntry(static_cast<u32>(index))->mpGeometry
               : nullptr;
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
    const u32 old = getEntryCount();
    if (!mColliderGeometryArray.resize(count))
        return false;
    for (u32 i = old; i < count; ++i)
        mColliderGeometryArray.setAt(new cGeometryInfo(this, i), i);
    return true;
}

void uScrollCollisionGeometry::updateBounds() {
    setEmpty(mBounds);
    const Matrix44* m = hasMatrix() ? mScrMatrix.mpMatrix[nCollision::kMoveMatrixCurrent] : nullptr;
    for (u32 i = 0; i < getEntryCount(); ++i) {
        cGeometryInfo* e = getEntry(i);
        if (e == nullptr || e->mpGeometry == nullptr)
            continue;
        AabbRecord box{};
        e->mpGeometry->getAABB(&box);
        e->mBounds[0] = entryVertex(box.minpos);
        e->mBounds[1] = entryVertex(box.maxpos);
        if (!e->mFlgActive)
            continue;
        for (u32 c = 0; c < 8; ++c) {
            const Vector3 corner{(c & 1) ? box.maxpos.x : box.minpos.x, (c & 2) ? box.maxpos.y : box.minpos.y,
                                 (c & 4) ? box.maxpos.z : box.minpos.z, 0.0f};
            merge(mBounds, m != nullptr ? rowTimes(corner, *m, true) : corner);
        }
    }
}

// ---- the tables ----

uScrollCollisionGeometry* sCollision::SbcObject::findUnit(u32 serialId) const {
    if (serialId == 0)
        return nullptr;
    std::vector<const cDynamicBVHCollision::Node*> pending;
    for (u32 g = 0; g < kTreeGroups; ++g) {
        for (const cDynamicBVHCollision* tree : {&mStillTree[g], &mMovingTree[g]}) {
            if (tree->root() != nullptr)
                pending.push_back(tree->root());
            while (!pending.empty()) {
                const cDynamicBVHCollision::Node* n = pending.back();
                pending.pop_back();
                if (n->isLeaf()) {
                    auto* u = static_cast<uScrollCollisionGeometry*>(n->userData());
                    if (u != nullptr && u->mSerialId == serialId)
                        return u;
                    continue;
                }
                pending.push_back(n->mpChild[0]);
                pending.push_back(n->mpChild[1]);
            }
        }
    }
    return nullptr;
}
