/*
 * Poses a triangle collision mesh with the joints of an owning model and keeps bounding trees over
 * it, so it can be tested in its current pose. setOwner() ties the unit to a model and a shared
 * static resource, and setupParts() sizes the working arrays from that resource. updateSkin() then
 * runs three dependent steps: joint palette and vertices, triangle boxes and trees, overall
 * bounds. The pose arrays and trees belong to the unit, while triangles, attributes and index
 * lists are borrowed from the resource, which must stay referenced as long as they are used. The
 * owning model is reached only through spOwnerAccess, and without it the unit has no source of
 * joints.
 */
#include "engine/collision/dynamic_sbc.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/main_services.h"
#include "engine/collision/collision_serial_id.h"
#include "engine/collision/geometry_entry.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

DV_DEFINE_CLASS(uDynamicSbc)

const uDynamicSbc::OwnerAccess* uDynamicSbc::spOwnerAccess = nullptr;

namespace {

Vector3 skinnedVertex(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

constexpr u32 kJointNumbers = 256;
constexpr u8 kNoJoint = 255;

cResource* ownerModel(uModel* owner) {
    return owner != nullptr && uDynamicSbc::spOwnerAccess != nullptr
               ? uDynamicSbc::spOwnerAccess->model(owner)
               : nullptr;
}

#include <algorithm>
#include <cfloat>
#include <cstring>

// Inverted on purpose: the first box merged by grow() replaces both corners, because any finite
// coordinate is below FLT_MAX and above -FLT_MAX. A box that nothing was merged into can be
// recognised by its minimum exceeding its maximum.
void setEmptyBox(Vector3 box[2]) {
    box[0] = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    box[1] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
}

void grow(AabbRecord& box, const AabbRecord& other) {
    box.minpos = {std::min(box.minpos.x, other.minpos.x), std::min(box.minpos.y, other.minpos.y),
                  std::min(box.minpos.z, other.minpos.z), 0.0f};
    box.maxpos = {std::max(box.maxpos.x, other.maxpos.x), std::max(box.maxpos.y, other.maxpos.y),
                  std::max(box.maxpos.z, other.maxpos.z), 0.0f};
}

u32 sbcType(uDynamicSbc* u) {
    return u->mFilter.mScrType;
}
void setSbcType(uDynamicSbc* u, u32 type) {
    u->mFilter.mScrType = type;
}
u32 sbcGroup(uDynamicSbc* u) {
    return u->mFilter.mScrGroupMask;
}
// Written as a group index, as the filter's other users do.
void setSbcGroup(uDynamicSbc* u, u32 index) {
    u->mFilter.setGroupIndex(static_cast<u8>(index));
}

// Gives null both for a missing owner and for a missing accessor, so a reader of the property
// cannot tell the two apart.
DvObject* ownerValue(uDynamicSbc* u) {
    return u->getOwner() != nullptr && uDynamicSbc::spOwnerAccess != nullptr
               ? uDynamicSbc::spOwnerAccess->asObject(u->getOwner())
               : nullptr;
}
// Anything but a model (or null) leaves the body without an owner.
void setOwnerValue(uDynamicSbc* u, DvObject* object) {
    u->setOwner(object != nullptr && uDynamicSbc::spOwnerAccess != nullptr
                    ? uDynamicSbc::spOwnerAccess->asModel(object)
                    : nullptr,
                nullptr);
}
rDynamicSbc* const& staticDataValue(uDynamicSbc* u) {
    return u->mpStaticData;
}
void setStaticDataValue(uDynamicSbc* u, rDynamicSbc* const& resource) {
    u->setStaticData(resource);
}

} // namespace

// The last section takes the division remainder, so it is the largest and the one tested against
// kTreeLimit. With 10 triangles and 4 sections, the first three hold 2 each and the last holds 10
// - 3 * 2 = 4. setupParts() must split in the same way for the limit to hold.
u32 uDynamicSbc::sectionCountFor(u32 triangles) {
    if (triangles <= kSingleSectionLimit)
        return 1;
    u32 count = 4;
    while (triangles - (count - 1) * (triangles / count) > kTreeLimit)
        ++count;
    return count;
}

// Turns a face number local to a section into a triangle through the part's index list. If a
// section starts at entry 4, face 1 reads entry 5 of the list, and the value found there selects
// the triangle. An index out of range at any stage gives null.
const uDynamicSbc::Triangle* uDynamicSbc::getTriangle(s32 part, u16 section, s32 face) const {
    if (mpParts == nullptr || mpDscParts == nullptr || part < 0 || static_cast<u32>(part) >= mPartNum ||
        face < 0)
        return nullptr;
    const DynamicSbcPart& p = mpParts[part];
    if (section >= p.mSectionNum)
        return nullptr;
    const DynamicSbcSection& s = p.sections()[section];
    if (static_cast<u32>(face) >= s.mTriangleNum)
        return nullptr;
    const DscPart& list = mpDscParts[part];
    // Added in 64 bits so that a large sum cannot wrap round and pass the range test.
    const u64 entry = u64{s.mFirstTriangle} + static_cast<u32>(face);
    if (list.mpTriangleIndex == nullptr || entry >= list.mTriangleIndexNum)
        return nullptr;
    const u32 triangle = list.mpTriangleIndex[entry];
    return mpTriangles != nullptr && triangle < mTriangleNum ? &mpTriangles[triangle] : nullptr;
}

bool uDynamicSbc::getTriangleVertices(s32 part, u16 section, s32 face, Vector3 out[3]) const {
    const Triangle* t = getTriangle(part, section, face);
    if (t == nullptr || mpSkinnedVertices == nullptr)
        return false;
    // All three indices are checked before anything is written, so out is left untouched when the
    // result is false.
    for (u16 v : t->mVertex)
        if (v >= mVertexNum)
            return false;
    for (u32 i = 0; i < 3; ++i)
        out[i] = skinnedVertex(mpSkinnedVertices[t->mVertex[i]]);
    return true;
}

uDynamicSbc::uDynamicSbc() {
    setEmptyBox(mBounds);
    // Every part counts as active until move() first copies the visibility of the owner's parts.
    std::memset(mFlgPartsActive, 1, sizeof(mFlgPartsActive));
    mFilter.mScrType = 0xFFFFFFFFu;
    mFilter.setGroupIndex(0);
    mSerialId = nextCollisionSerialId();
}

uDynamicSbc::~uDynamicSbc() {
    release();
}

void uDynamicSbc::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, PropertyType::U32, "mSbcType",
                            propertyGetter<PropertyType::U32, &sbcType>(),
                            propertySetter<PropertyType::U32, &setSbcType>()));
    list->append(DvProperty(this, PropertyType::U32, "mSbcGroup",
                            propertyGetter<PropertyType::U32, &sbcGroup>(),
                            propertySetter<PropertyType::U32, &setSbcGroup>()));
    // Setting the owner goes through setOwner() and its release(), which drops the current
    // resource. An owner written after mpStaticData would therefore discard that resource, so this
    // property is listed first.
    list->append(DvProperty(this, PropertyType::ClassRef, "mpOwner",
                            propertyGetter<PropertyType::ClassRef, &ownerValue>(),
                            propertySetter<PropertyType::ClassRef, &setOwnerValue>()));
    list->append(DvProperty(this, "mpStaticData", "resource",
                            propertyGetter<PropertyType::Custom, &staticDataValue>(),
                            propertySetter<PropertyType::Custom, &setStaticDataValue>()));
    list->append(DvProperty(this, "mFlgMultiThread", PropertyType::Bool, 0, &mFlgMultiThread));
    list->append(
        DvProperty::makeStructural(this, PropertyType::Group, "PartsActive", nCollision::kGroupAttributes));
    list->append(DvProperty(this, "mFlgPartsActive", PropertyType::Bool, PropertyAttribute::Array,
                            mFlgPartsActive, static_cast<u32>(sizeof(mFlgPartsActive))));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", nCollision::kNotSerialised));
    cUnit::registerProperties(list);
}

// Passing no resource makes the unit load one by the model's path. When a resource was given or a
// model exists but none ends up attached, the owner is cleared again. An owner without a model and
// without a resource is kept, but gets no parts.
void uDynamicSbc::setOwner(uModel* owner, rDynamicSbc* staticData) {
    // A second owner replaces the first: its handle must not outlive this unit's arrays.
    if (staticData != nullptr)
        cResource::addRef(staticData);
    // May drop the last other reference to the very resource passed in, which is why an extra one
    // is held from before this call until the end.
    release();
    mpOwner = owner;
    if (owner != nullptr) {
        if (staticData != nullptr)
            setStaticData(staticData);
        else if (ownerModel(owner) != nullptr)
            attachDefaultData();
        if (staticData != nullptr || ownerModel(owner) != nullptr) {
            if (mpStaticData == nullptr)
                mpOwner = nullptr;
            else
                setupParts();
        }
    }
    if (staticData != nullptr)
        cResource::release(staticData);
}

// Holds one reference of its own to the resource and sizes the palette to one entry per bind. Null
// detaches the resource and leaves no palette, which makes computePalette() return early.
void uDynamicSbc::setStaticData(rDynamicSbc* resource) {
    if (mpStaticData != nullptr)
        cResource::release(mpStaticData);
    mPalette = {};
    mpJointPalette = nullptr;
    mpStaticData = resource;
    if (resource == nullptr)
        return;
    mPalette.assign(resource->mBindNum, {});
    mpJointPalette = mPalette.empty() ? nullptr : mPalette.data();
    cResource::addRef(resource);
}

void uDynamicSbc::attachDefaultData() {
    cResource* model = ownerModel(mpOwner);
    if (model == nullptr || sResource::mpInstance == nullptr)
        return;
    cResource* made =
        sResource::mpInstance->create(&rDynamicSbc::sDTI, model->getPath(), ResourceLoadFlag::LoadNow);
    if (made == nullptr)
        return;
    setStaticData(static_cast<rDynamicSbc*>(made));
    // Gives up the reference that came with creation, as setStaticData() has taken its own.
    cResource::release(made);
}

// Needs mpStaticData to be set, and relies on release() having run before it in setOwner(), so
// that no earlier registration is overwritten at the end.
void uDynamicSbc::setupParts() {
    freeParts();
    const rDynamicSbc* r = mpStaticData;
    if (r == nullptr)
        return;
    mpTriangles = r->mpTriangles;
    mTriangleNum = r->mTriangleNum;
    mpAttributes = r->mpAttributes;
    mAttributeNum = r->mAttributeNum;
    mpDscParts = r->mpDscParts;
    mVertexNum = r->mVertexNum;
    mSkinned.assign(mVertexNum, Vector3{});
    mpSkinnedVertices = mSkinned.empty() ? nullptr : mSkinned.data();
    const u32 q = mVertexNum / 4;
    // Four separate ranges for the skin jobs and a fifth covering everything for the
    // single-threaded path. With 10 vertices q is 2, giving 0-2, 2-4, 4-6, 6-10 and 0-10, the end
    // being exclusive. The fourth range picks up the remainder.
    const u32 ranges[5][2] = {{0, q}, {q, 2 * q}, {2 * q, 3 * q}, {3 * q, mVertexNum}, {0, mVertexNum}};
    std::memcpy(mVertexRange, ranges, sizeof(ranges));
    for (u32 i = 0; i < 4; ++i)
        mSkinJobs[i] = {this, i, 0};

    u64 leaves = 0;
    for (u32 i = 0; i < r->mDscPartNum; ++i)
        leaves += r->mpDscParts[i].mTriangleIndexNum;
    // Sized once for all parts before any section points into it, since growing it later would
    // leave the mpLeafBoxes pointers dangling. The same holds for mPartRecords and mExtraSections.
    mLeafBoxes.assign(leaves, AabbRecord{});
    mPartRecords.assign(r->mDscPartNum, DynamicSbcPart{});
    mExtraSections.assign(r->mDscPartNum, {});
    mRefitJobs.clear();
    u64 firstLeaf = 0;
    for (u32 i = 0; i < r->mDscPartNum; ++i) {
        const u32 d = r->mpDscParts[i].mTriangleIndexNum;
        DynamicSbcPart& part = mPartRecords[i];
        part.mPartId = r->mpDscParts[i].mPartId;
        part.mSectionNum = sectionCountFor(d);
        if (part.mSectionNum > 4) {
            mExtraSections[i].assign(part.mSectionNum, DynamicSbcSection{});
            part.mpSection = mExtraSections[i].data();
        }
        const u32 f = d / part.mSectionNum;
        for (u32 k = 0; k < part.mSectionNum; ++k) {
            DynamicSbcSection& s = part.sections()[k];
            s.mPartIndex = i;
            s.mFirstTriangle = k * f;
            // The last section runs to the end of the list: with d = 10 and f = 2, section 3
            // starts at 6 and takes 10 - 6 = 4 triangles.
            s.mTriangleNum = k + 1 < part.mSectionNum ? f : d - k * f;
            s.mpLeafBoxes = mLeafBoxes.data() + firstLeaf + s.mFirstTriangle;
            s.mpTree = new cBVHCollision();
            if (s.mpTree != nullptr)
                s.mpTree->setPrimitiveCount(s.mTriangleNum, true, true);
            mRefitJobs.push_back({this, i, k});
        }
        // Leaf boxes of all parts lie end to end. After a part with 10 list entries, the next
        // part's boxes begin at 10.
        firstLeaf += d;
    }
    mpParts = mPartRecords.empty() ? nullptr : mPartRecords.data();
    mPartNum = r->mDscPartNum;
    if (sCollision::spInstance != nullptr)
        mpRegisterInfo = sCollision::spInstance->registerSkinMesh(this);
}

// Trees are deleted while the section records holding them still exist, and the vectors are
// emptied afterwards. Pointers into the static resource are only forgotten, never freed here.
// Calling it on an empty unit does nothing harmful, as setupParts() does at its start.
void uDynamicSbc::freeParts() {
    // Only the trees of this unit's own records: a caller may have lent it parts.
    for (u32 i = static_cast<u32>(mPartRecords.size()); i-- > 0;) {
        DynamicSbcPart& part = mPartRecords[i];
        for (u32 k = part.mSectionNum; k-- > 0;) {
            delete part.sections()[k].mpTree;
            part.sections()[k].mpTree = nullptr;
        }
    }
    mPartRecords = {};
    mExtraSections = {};
    mLeafBoxes = {};
    mRefitJobs = {};
    mSkinned = {};
    mpSkinnedVertices = nullptr;
    mpParts = nullptr;
    mPartNum = 0;
    mpTriangles = nullptr;
    mTriangleNum = 0;
    mpAttributes = nullptr;
    mAttributeNum = 0;
    mpDscParts = nullptr;
    mVertexNum = 0;
    std::memset(mVertexRange, 0, sizeof(mVertexRange));
}

// Unregisters first, so the collision system lets go of the unit before its trees and arrays
// disappear. It can be called repeatedly: the handle is cleared and the other steps accept an
// already empty unit.
void uDynamicSbc::release() {
    if (mpRegisterInfo != nullptr) {
        if (sCollision::spInstance != nullptr)
            sCollision::spInstance->unregisterSkinMesh(mpRegisterInfo);
        mpRegisterInfo = nullptr;
    }
    setStaticData(nullptr);
    freeParts();
    mpOwner = nullptr;
    mFlgReady = 0;
}

// Combines each bind matrix with the current matrix of its joint. A joint number that the model
// lacks, or that has no bind, is skipped and its palette entry keeps the value it had.
void uDynamicSbc::computePalette() {
    const rDynamicSbc* r = mpStaticData;
    if (mpOwner == nullptr || r == nullptr || mpJointPalette == nullptr || spOwnerAccess == nullptr)
        return;
    for (u32 n = 0; n < kJointNumbers; ++n) {
        const u8 j = spOwnerAccess->jointIndex(mpOwner, n);
        const u8 b = r->mJointBindMap[n];
        const Matrix44* joint = j != kNoJoint && b != rDynamicSbc::kNoBind && b < r->mBindNum
                                    ? spOwnerAccess->jointMatrix(mpOwner, j)
                                    : nullptr;
        if (joint == nullptr)
            continue;
        const Matrix44 m = multiply(r->mpBinds[b].mMatrix, *joint);
        // Stores the product transposed and cut to three rows: column k becomes row k, with
        // m.m[3][k] in w as the offset. skinRange() can then compute each output coordinate as one
        // dot product.
        for (u32 k = 0; k < 3; ++k)
            mpJointPalette[b].mRow[k] = {m.m[0][k], m.m[1][k], m.m[2][k], m.m[3][k]};
    }
}

// Ranges 0 to 3 do not overlap, so they may run in parallel: each writes only its own vertices and
// merely reads the palette, which must be complete beforehand.
void uDynamicSbc::skinRange(u32 range) {
    const rDynamicSbc* r = mpStaticData;
    if (r == nullptr || mpSkinnedVertices == nullptr || range > 4)
        return;
    for (u32 v = mVertexRange[range][0]; v < mVertexRange[range][1]; ++v) {
        const Vector4& w = r->mpWeights[v];
        const u8* bind = r->mpJointIndices[v];
        const f32 weight[4] = {w.x, w.y, w.z, w.w};
        Vector4 s[3];
        for (u32 k = 0; k < 3; ++k) {
            const Vector4& row = mpJointPalette[bind[0]].mRow[k];
            s[k] = {row.x * weight[0], row.y * weight[0], row.z * weight[0], row.w * weight[0]};
        }
        // The first influence is applied unconditionally above, so this starts at 1, and slots
        // past the used count are not looked up in the palette.
        for (u32 i = 1, used = rDynamicSbc::usedWeights(w); i < used; ++i)
            for (u32 k = 0; k < 3; ++k) {
                const Vector4& row = mpJointPalette[bind[i]].mRow[k];
                s[k] = {s[k].x + row.x * weight[i], s[k].y + row.y * weight[i], s[k].z + row.z * weight[i],
                        s[k].w + row.w * weight[i]};
            }
        const Vector3& p = r->mpVertices[v];
        f32 out[3];
        for (u32 k = 0; k < 3; ++k)
            out[k] = s[k].x * p.x + s[k].y * p.y + s[k].z * p.z + s[k].w * p.w;
        mpSkinnedVertices[v] = {out[0], out[1], out[2], 0.0f};
    }
}

// The part is in the low 16 bits and the section in the high ones, so 0x00020005 means section 2
// of part 5.
void uDynamicSbc::refitSection(u32 argument) {
    refit(argument & 0xFFFFu, argument >> 16);
}

// Rebuilds one section from the skinned vertices. Leaf t belongs to list entry mFirstTriangle + t,
// the same order getTriangle() uses, so a leaf number can serve as a face number. Sections write
// separate boxes and trees, which lets them run as parallel jobs.
void uDynamicSbc::refit(u32 partIndex, u32 section) {
    if (partIndex >= mPartNum || section >= mpParts[partIndex].mSectionNum || mpSkinnedVertices == nullptr)
        return;
    DynamicSbcSection& s = mpParts[partIndex].sections()[section];
    const u32* list = mpDscParts[partIndex].mpTriangleIndex + s.mFirstTriangle;
    AabbRecord all{{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
    for (u32 t = 0; t < s.mTriangleNum; ++t) {
        const Triangle& tri = mpTriangles[list[t]];
        const Vector3& a = mpSkinnedVertices[tri.mVertex[0]];
        const Vector3& b = mpSkinnedVertices[tri.mVertex[1]];
        const Vector3& c = mpSkinnedVertices[tri.mVertex[2]];
        AabbRecord& box = s.mpLeafBoxes[t];
        // The margin of 1 on every side gives even a flat, axis-aligned triangle a box with
        // thickness. Corners at x = 2, 5 and 3 give a box from 1 to 6.
        box.minpos = {std::min({a.x, b.x, c.x}) - 1.0f, std::min({a.y, b.y, c.y}) - 1.0f,
                      std::min({a.z, b.z, c.z}) - 1.0f, 0.0f};
        box.maxpos = {std::max({a.x, b.x, c.x}) + 1.0f, std::max({a.y, b.y, c.y}) + 1.0f,
                      std::max({a.z, b.z, c.z}) + 1.0f, 0.0f};
        grow(all, box);
    }
    if (s.mpTree != nullptr && s.mTriangleNum != 0)
        s.mpTree->build(all, s.mpLeafBoxes, false);
}

// Phase B reads the vertices written by phase A, and phase C the tree bounds built by phase B.
// With multithreading on and runJobs false, jobs are only handed over, so they must have finished
// before the next phase is requested.
void uDynamicSbc::updateSkin(bool phaseA, bool phaseB, bool phaseC, bool runJobs) {
    if (mpOwner == nullptr || mpStaticData == nullptr)
        return;
    mFlgReady = 1;
    MainServices& main = mainServices();
    const JobFunction skinJob = [](void* object, void*) {
        const Job& job = *static_cast<const Job*>(object);
        job.unit->skinRange(job.first);
    };
    const JobFunction refitJob = [](void* object, void*) {
        const Job& job = *static_cast<const Job*>(object);
        job.unit->refit(job.first, job.second);
    };
    if (phaseA) {
        computePalette();
        if (mFlgMultiThread != 0) {
            // Jobs are passed by address, so mSkinJobs and mRefitJobs must not be moved or rebuilt
            // while any are pending. A refused job is run at once on the calling thread, so no
            // range is missed.
            for (Job& job : mSkinJobs)
                if (main.addJob(&job, skinJob) == MainServices::kJobRefused)
                    skinJob(&job, nullptr);
            if (runJobs)
                main.runJobs(0);
        } else {
            skinRange(4);
        }
    }
    if (phaseB) {
        for (Job& job : mRefitJobs) {
            // A part skipped here keeps the boxes and tree of its last refit, and phase C leaves
            // it out of the bounds too.
            if (!isPartActive(job.first))
                continue;
            if (mFlgMultiThread == 0 || main.addJob(&job, refitJob) == MainServices::kJobRefused)
                refitJob(&job, nullptr);
        }
        if (mFlgMultiThread != 0 && runJobs)
            main.runJobs(0);
    }
    if (phaseC) {
        // Bounds are rebuilt from nothing each time so they can also shrink. If no active part has
        // triangles, they stay inverted.
        setEmptyBox(mBounds);
        for (u32 i = 0; i < mPartNum; ++i) {
            if (!isPartActive(i))
                continue;
            for (u32 k = 0; k < mpParts[i].mSectionNum; ++k) {
                const DynamicSbcSection& s = mpParts[i].sections()[k];
                if (s.mTriangleNum == 0)
                    continue;
                AabbRecord box{mBounds[0], mBounds[1]};
                if (s.mpTree != nullptr)
                    grow(box, s.mpTree->bounds());
                mBounds[0] = box.minpos;
                mBounds[1] = box.maxpos;
            }
        }
    }
}

void uDynamicSbc::move() {
    if (mpOwner == nullptr || spOwnerAccess == nullptr)
        return;
    for (u32 n = 0; n < 256; ++n)
        mFlgPartsActive[n] = spOwnerAccess->isPartVisible(mpOwner, n) ? 1 : 0;
    // An owner that is being killed or is past that state can no longer supply joints, so the unit
    // lets go of everything. Its own life state is not changed here.
    if (spOwnerAccess->lifeState(mpOwner) >= kBeKill) {
        mpOwner = nullptr;
        release();
    }
}

// Neither vector is used: the whole mesh is posed again from the owner's current joint matrices,
// with all phases and jobs run immediately.
void uDynamicSbc::shiftOrigin(Vector3&, Vector3&) {
    updateSkin(true, true, true, true);
}

void uDynamicSbc::kill() {
    // Only a created or alive unit that is not fixed moves to kBeKill, so one in another state
    // keeps its flag. The resources are released in either case.
    if (!getFix() && (getBeFlag() == kBeCreated || getBeFlag() == kBeAlive))
        setBeFlag(kBeKill);
    release();
}
