/*
 * Manages a chain unit around its simulation: loading, properties, attachment, restarts and
 * collision hookup. A resource fills the unit, its groups and their nodes. Attaching measures the
 * model's scale, and a second pass lists the joints whose matrices the chains read. Each move then
 * drops dead references, advances a pending restart and registers the passive groups with the
 * collider, whose hits come back as pushes on single nodes. Restart and warp are only flagged by
 * their events and carried out later, by the move and by the next simulated frame.
 */
#include "engine/model/tinychain/tiny_chain.h"

#include "engine/app/resource/resource.h"
#include "engine/collision/collider.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/chain_collision_resource.h"
#include "engine/model/constraint/constraint_property_attrs.h"
#include "engine/model/constraint/tiny_chain_resource.h"

#include <cstring>

DV_DEFINE_CLASS(uCnsTinyChain)

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

void restartEvent(uCnsTinyChain* unit) {
    unit->mRestartState = 1;
}
void warpEvent(uCnsTinyChain* unit) {
    unit->mWarpRequest = 1;
}
void resetParamEvent(uCnsTinyChain* unit) {
    unit->resetParam();
}
void resetDependEvent(uCnsTinyChain* unit) {
    unit->onAttachChanged();
}
DvObject* readModelCol(uCnsTinyChain* unit) {
    return unit->mpModelCol;
}
// An object of any class but a model counts as null and clears the reference.
void writeModelCol(uCnsTinyChain* unit, DvObject* object) {
    unit->setModelCol(object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object)
                                                                           : nullptr);
}
cResource* const& readModelColRes(uCnsTinyChain* unit) {
    // The getter has to return a reference to a cResource pointer, but the field has a derived
    // pointer type. This per-thread copy gives it something to refer to, valid until the next read
    // on the same thread.
    thread_local cResource* held;
    held = unit->mpModelColRes;
    return held;
}
// The result is dropped: a resource of the wrong class silently leaves the current one in place.
void writeModelColRes(uCnsTinyChain* unit, cResource* const& resource) {
    unit->setModelColRes(resource);
}
DvObject* readTransParent(uCnsTinyChain* unit) {
    return unit->mpTransParent;
}
void writeTransParent(uCnsTinyChain* unit, DvObject* object) {
    unit->setTransParent(object != nullptr && object->isKindOf(&uCoord::sDTI) ? static_cast<uCoord*>(object)
                                                                              : nullptr);
}

bool isLiving(const UnitRef& ref) {
    return ref.alive() != nullptr;
}

// The joint index of a joint number: 255 when the model has no such joint.
u8 jointIndexOf(uModel* model, u32 jointNo) {
    // Only the low eight bits count, so 0x105 looks up joint 5.
    uModel::Joint* joint = model->getJoint(static_cast<s32>(jointNo & 0xFFu));
    if (joint == nullptr || model->mpJoint == nullptr)
        return uModel::kNoJoint;
    // The model's joints form one array, so the distance from its start is the index.
    return static_cast<u8>(joint - model->mpJoint);
}

} // namespace

uCnsTinyChain::uCnsTinyChain() = default;

// Gives back the two resource references and the joint table. The table must go to the class
// allocator that onAttachChanged() took it from.
uCnsTinyChain::~uCnsTinyChain() {
    if (mpTinyChainRes != nullptr)
        cResource::release(mpTinyChainRes);
    mpTinyChainRes = nullptr;
    if (mpModelColRes != nullptr)
        cResource::release(mpModelColRes);
    mpModelColRes = nullptr;
    if (mpDependJointIndex != nullptr)
        getClassAllocator(&sDTI)->free(mpDependJointIndex);
    mpDependJointIndex = nullptr;
}

void uCnsTinyChain::registerProperties(DvPropertyList* list) {
    uCnsGroup::registerProperties(list);
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    // These properties point straight at the fields, so a write runs no code of this class. Values
    // that need a type check or bookkeeping go through getters and setters instead.
    auto f32Field = [&](const char* name, f32* field) { list->append(DvProperty(this, name, PT::F32, 0, field)); };
    auto u8Field = [&](const char* name, u8* field) { list->append(DvProperty(this, name, PT::U8, 0, field)); };
    auto event = [&](const char* name, PropertyFunction function) {
        list->append(DvProperty::makeEvent(this, name, PT::Event, function, ConstraintAttr::kButton));
    };
    list->append(DvProperty(this, "mAttr", PT::U32, 0, &mAttr));
    structural(PT::Group, "Global Setting", ConstraintAttr::kGroupHead);
    f32Field("mGravityScaling", &mGravityScaling);
    f32Field("mGlobalDamping", &mGlobalDamping);
    f32Field("mGlobalTransForceCoef", &mGlobalTransForceCoef);
    f32Field("mSpringScaling", &mSpringScaling);
    f32Field("mWindScaling", &mWindScaling);
    f32Field("mReflectScaling", &mReflectScaling);
    f32Field("mGroundLevel", &mGroundLevel);
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    // The events take no effect on the chain by themselves except Reset Param, which resets the
    // groups at once.
    structural(PT::Group, "Chain Event", ConstraintAttr::kGroupHead);
    event("Restart", propertyEvent<&restartEvent>());
    event("Warp", propertyEvent<&warpEvent>());
    event("Reset Param", propertyEvent<&resetParamEvent>());
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Solver Setting", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, "mStabilizeNum", PT::U32, 0, &mStabilizeNum));
    f32Field("mStepTime", &mStepTime);
    u8Field("mSolveStrNum", &mSolveStrNum);
    u8Field("mSolveAngNum", &mSolveAngNum);
    u8Field("mSolveSelColNum", &mSolveSelColNum);
    u8Field("mSolveChnColNum", &mSolveChnColNum);
    u8Field("mSolveMdlColNum", &mSolveMdlColNum);
    u8Field("mSolveScrColNum", &mSolveScrColNum);
    event("Reset Depned", propertyEvent<&resetDependEvent>());
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Model Collision", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, PT::ClassRef, "mpModelCol", propertyGetter<PT::ClassRef, &readModelCol>(),
                            propertySetter<PT::ClassRef, &writeModelCol>(), PA::ReferenceOnly));
    list->append(DvProperty(this, "mpModelColRes", "resource", propertyGetter<PT::Custom, &readModelColRes>(),
                            propertySetter<PT::Custom, &writeModelColRes>()));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Scroll Trans", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, PT::ClassRef, "mpTransParent", propertyGetter<PT::ClassRef, &readTransParent>(),
                            propertySetter<PT::ClassRef, &writeTransParent>(), PA::ReferenceOnly));
    list->append(DvProperty(this, "mTransParentMat", PT::Matrix44, 0, &mTransParentMat));
    f32Field("mTransParentBlend", &mTransParentBlend);
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::PageBegin, "Local Wind", PA::Transient);
    list->append(DvProperty(this, "mLocalWind", PT::Vector3, 0, &mLocalWind));
    list->append(DvProperty(this, "mWindNum", PT::U32, 0, &mWindNum));
    structural(PT::Group, "Cycle", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, "mWindCycle", PT::U32, PA::Array, &mWindCycle[0], kMaxWinds));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Amp", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, "mWindAmp", PT::Vector3, PA::Array, &mWindAmp[0], kMaxWinds));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::PageEnd, "", PA::Transient);
}

void uCnsTinyChain::move() {
    // Off also stops the base class's move and the collision registration, and a pending restart
    // waits.
    if ((mAttr & kAttrOff) != 0)
        return;
    uCnsGroup::move();
    // Going through the setter also resets the reference and puts mModelColScale back to 1.
    if (mpModelCol != nullptr && !isLiving(mModelColRef))
        setModelCol(nullptr);
    if (mpTransParent != nullptr && !isLiving(mTransParentRef)) {
        mpTransParent = nullptr;
        mTransParentRef.reset();
    }
    // A restart takes two moves: the first disables the unit, the next enables it again, so it
    // spends the time between them disabled. Both calls reset the groups.
    if (mRestartState == 1) {
        setEnable(0);
        mRestartState = 2;
    } else if (mRestartState == 2) {
        setEnable(1);
        mRestartState = 0;
    }
    // Comes last, so a reset made above is already in the collision nodes.
    registerCollision();
}

void uCnsTinyChain::lateMove() {
    uCnsGroup::lateMove();
    uModel* model = getModel();
    if (model == nullptr || (mAttr & kAttrLateMove) == 0)
        return;
    // The flag is raised just for the matrix update, so code run inside it can tell this call from
    // others.
    mLateMoveActive = 1;
    model->updateWorldMatrix();
    mLateMoveActive = 0;
}

void uCnsTinyChain::shiftOrigin(Vector3& offset, Vector3& origin) {
    uCnsGroup::shiftOrigin(offset, origin);
    for (u32 g = 0; mppChainGroups != nullptr && g < mGroupNum; ++g)
        chainGroup(g)->shiftOrigin(offset);
    mTransParentMat.m[3][0] += offset.x;
    mTransParentMat.m[3][1] += offset.y;
    mTransParentMat.m[3][2] += offset.z;
}

void uCnsTinyChain::setEnable(u8 enable) {
    mEnable = enable;
    // The groups are reset on disabling as well as on enabling, so no old velocity survives
    // either.
    resetParam();
}

// `index` counts within the dependency table, not the model's joints. An out-of-range index or a
// table entry of kNoJoint gives null.
uModel::Joint* uCnsTinyChain::getDependJoint(s32 index) {
    uModel* model = getModel();
    if (model == nullptr || index < 0 || static_cast<u32>(index) >= mDependJointNum)
        return nullptr;
    const u8 at = mpDependJointIndex[index];
    return at == uModel::kNoJoint ? nullptr : model->getJointAt(at);
}

// Null and a resource of another class both mean that the current resource is dropped; the loaded
// settings, groups and nodes stay.
void uCnsTinyChain::setResource(cResource* resource) {
    if (resource != nullptr && resource->isKindOf(&rCnsTinyChain::sDTI)) {
        applyResource(static_cast<rCnsTinyChain*>(resource));
        return;
    }
    if (mpTinyChainRes != nullptr)
        cResource::release(mpTinyChainRes);
    mpTinyChainRes = nullptr;
}

cResource* uCnsTinyChain::getResource() {
    return mpTinyChainRes;
}

void uCnsTinyChain::applyResource(rCnsTinyChain* r) {
    // Setting the same resource again does nothing, so values edited since loading are kept, not
    // restored.
    if (r == mpTinyChainRes)
        return;
    if (mpTinyChainRes != nullptr)
        cResource::release(mpTinyChainRes);
    mpTinyChainRes = r;
    cResource::addRef(r);
    // The base version is named outright: a plain call would come back to this class's
    // setResource() and stop at the check above.
    uConstraint::setResource(r);

    // Only header values are overwritten. mReflectScaling, mGroundLevel, mStabilizeNum and the
    // wind tables keep what they had.
    const TinyChainHeader& h = r->mHeader;
    mAttr = h.mAttr;
    mStepTime = h.mStepTime;
    mGravityScaling = h.mGravityScaling;
    mGlobalDamping = h.mGlobalDamping;
    mGlobalTransForceCoef = h.mGlobalTransForceCoef;
    mSpringScaling = h.mSpringScaling;
    mWindScaling = h.mWindScaling;
    mSolveStrNum = h.mSolveStrNum;
    mSolveAngNum = h.mSolveAngNum;
    mSolveMdlColNum = h.mSolveMdlColNum;
    mSolveSelColNum = h.mSolveSelColNum;
    mSolveScrColNum = h.mSolveScrColNum;
    mSolveChnColNum = h.mSolveChnColNum;

    setGroupNum(h.mGroupNum);
    // Runs to the count the unit really holds after setGroupNum(), not to the header's.
    for (u32 g = 0; g < mGroupNum && r->mpGroupData != nullptr; ++g) {
        const TinyChainGroupData& gd = r->mpGroupData[g];
        cChainGroup* group = chainGroup(g);
        group->setNodeNum(gd.mNodeNum);
        group->mGroupAttr = gd.mGroupAttr;
        group->mColAttribute = gd.mColAttribute;
        group->mColGroup = gd.mColGroup;
        group->mColType = gd.mColType;
        group->mGravity = {gd.mGravity[0], gd.mGravity[1], gd.mGravity[2], 0.0f};
        group->mDamping = gd.mDamping;
        group->mTransForceCoef = gd.mTransForceCoef;
        group->mSpringCoef = gd.mSpringCoef;
        group->mWindCoef = gd.mWindCoef;
        group->mLimitForce = gd.mLimitForce;
        group->mFrictionCoef = gd.mFrictionCoef;
        group->mReflectCoef = gd.mReflectCoef;

        u32 first = 0;
        u32 count = r->groupNodes(g, &first);
        if (count > group->NodeNum)
            count = group->NodeNum; // a node array that could not grow
        for (u32 j = 0; j < count && r->mpNodeData != nullptr; ++j) {
            // All groups share one node array and `first` is where this group starts: with first
            // 3, node 2 reads record 5.
            const TinyChainNodeData& nd = r->mpNodeData[first + j];
            cChainNode* n = group->node(j);
            n->mJointNo = nd.mJointNo;
            n->mAttr = nd.mAttr;
            n->mAttach = nd.mAttach;
            n->mRotMode = nd.mRotMode;
            n->mAngleMode = nd.mAngleMode;
            n->mRefJntNo = nd.mRefJntNo;
            n->setShapeObject(nd.ShapeObject);
            n->ShapeScroll = nd.ShapeScroll;
            // The scale of this moment is baked into the radius: 0.5 on a model of scale 2 becomes
            // 1.0. canAttach() is where that scale is measured.
            n->mR = nd.mR * mModelScale;
            std::memcpy(&n->mAngleAxis, nd.mAngleAxis, sizeof n->mAngleAxis);
            n->setAngleLimitRadians(nd.mAngleLimit);
            n->mMass = nd.mMass;
            n->mElasticCoef = nd.mElasticCoef;
            // Bit 0x2 overrules the angle mode just loaded, so this must follow both assignments.
            if ((n->mAttr & 0x2u) != 0)
                n->mAngleMode = 0;
        }
    }
}

void uCnsTinyChain::resetParam() {
    for (u32 g = 0; mppChainGroups != nullptr && g < mGroupNum; ++g)
        chainGroup(g)->reset();
    // A warp right after a reset then measures from here and not from an older pose.
    if (uModel* model = getModel())
        mPrevModelMat = model->mWmat;
}

// Carries every node by the motion from A to B: with no rotation, A at x = 10 and B at x = 100, a
// node at 12 lands at 102. Previous and current positions move alike, so the jump does not turn
// into velocity. The transpose stands in for an inverse, which holds for rotation rows of unit
// length.
void uCnsTinyChain::warp(const Matrix44& a, const Matrix44& b) {
    // C = (rotation of A) transposed x (rotation of B).
    f32 c[3][3];
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            c[i][j] = a.m[0][i] * b.m[0][j] + a.m[1][i] * b.m[1][j] + a.m[2][i] * b.m[2][j];
    auto carry = [&](f32 x, f32 y, f32 z, f32* out) {
        x -= a.m[3][0];
        y -= a.m[3][1];
        z -= a.m[3][2];
        for (u32 j = 0; j < 3; ++j)
            out[j] = x * c[0][j] + y * c[1][j] + z * c[2][j] + b.m[3][j];
    };
    for (u32 g = 0; mppChainGroups != nullptr && g < mGroupNum; ++g) {
        cChainGroup* group = chainGroup(g);
        for (u32 i = 0; i < group->NodeNum; ++i) {
            cChainNode* n = group->node(i);
            f32 out[3];
            carry(n->mPrevPos.x, n->mPrevPos.y, n->mPrevPos.z, out);
            n->mPrevPos = {out[0], out[1], out[2], 0.0f};
            carry(n->mMat.m[3][0], n->mMat.m[3][1], n->mMat.m[3][2], out);
            n->mMat.m[3][0] = out[0];
            n->mMat.m[3][1] = out[1];
            n->mMat.m[3][2] = out[2];
            n->mMat.m[3][3] = 1.0f;
        }
    }
}

bool uCnsTinyChain::canAttach() {
    mScaledModel = mNonUniformScale = 0;
    uModel* model = getModel();
    if (model == nullptr)
        return false;
    Vector3 s = model->mScale;
    // Scales multiply up the whole parent line: 2 on the model and 0.5 on its parent give 1, which
    // counts as unscaled.
    for (uCoord* up = model->mpParent; up != nullptr; up = up->mpParent) {
        s.x *= up->mScale.x;
        s.y *= up->mScale.y;
        s.z *= up->mScale.z;
    }
    if (s.x == s.y && s.y == s.z) {
        mModelScale = s.x;
        mScaledModel = s.x != 1.0f ? 1 : 0;
    } else {
        // Node radii have one value for all directions, so the largest axis is taken: 1, 2, 1
        // gives 2.
        mModelScale = s.x > s.y ? (s.x > s.z ? s.x : s.z) : (s.y > s.z ? s.y : s.z);
        mScaledModel = 1;
        mNonUniformScale = 1;
    }
    // A zero scale would flatten the radii to nothing, so the unit refuses to attach.
    if (mModelScale == 0.0f)
        return false;
    mPrevModelMat = model->mWmat;
    return true;
}

void uCnsTinyChain::onAttachChanged() {
    uModel* model = getModel();
    if (model == nullptr)
        return;
    model->mRebuildJointOrder = 1;

    for (u32 g = 0; g < mGroupNum; ++g) {
        cChainGroup* group = chainGroup(g);
        // `last` ends one past the last node on a joint. With joints at nodes 0 and 3 of six it is
        // 4, and nodes 0 to 3 are marked, including the free ones between.
        u32 last = group->NodeNum;
        while (last > 0 && group->node(last - 1)->mAttach != kAttachJoint)
            --last;
        for (u32 i = 0; i < last; ++i)
            group->node(i)->mNeedAnimPos = 1;
    }

    // One flag per possible joint index, so a joint wanted by several chains or shapes is listed
    // once.
    bool wanted[256] = {};
    for (u32 g = 0; g < mGroupNum; ++g) {
        cChainGroup* group = chainGroup(g);
        if (group->NodeNum == 0)
            continue;
        // computeBaseFrame() reads the matrix of the root joint's parent, so that joint is a
        // dependency too.
        if (uModel::Joint* root = model->getJoint(static_cast<s32>(group->node(0)->mJointNo)))
            if (root->mParent != uModel::kNoJoint)
                wanted[root->mParent] = true;
        for (u32 i = 0; i < group->NodeNum; ++i) {
            cChainNode* n = group->node(i);
            // A reference joint that does not exist sets flag 255, which getDependJoint() later
            // turns into null.
            if (n->mAttach == kAttachRefJoint && model->getJoint(static_cast<s32>(n->mJointNo)) != nullptr)
                wanted[jointIndexOf(model, n->mRefJntNo)] = true;
        }
    }
    u32 recordNum = 0;
    const ChainColRecord* records = modelColRecords(&recordNum);
    for (u32 i = 0; i < recordNum; ++i) {
        wanted[jointIndexOf(model, records[i].mJointNoA)] = true;
        // A capsule lies between two joints; for the other kinds only the first number is used.
        if (records[i].mKind == ChainColRecord::kKindCapsule)
            wanted[jointIndexOf(model, records[i].mJointNoB)] = true;
    }

    DvAllocator* allocator = getClassAllocator(&sDTI);
    if (mpDependJointIndex != nullptr)
        allocator->free(mpDependJointIndex);
    mpDependJointIndex = nullptr;
    u32 count = 0;
    for (bool w : wanted)
        count += w ? 1u : 0u;
    if (count != 0)
        mpDependJointIndex = static_cast<u8*>(allocator->allocate(count, 16));
    // Reached when no joint is wanted or the allocation failed. The count must drop to zero with
    // the table, because getDependJoint() checks only the count before reading.
    if (mpDependJointIndex == nullptr) {
        mDependJointNum = 0;
        return;
    }
    u32 at = 0;
    // Entries come out in rising order and fill exactly `count` places: flags 2, 5 and 255 give
    // the table 2, 5, 255.
    for (u32 i = 0; i < 256; ++i)
        if (wanted[i])
            mpDependJointIndex[at++] = static_cast<u8>(i);
    mDependJointNum = count;
}

uCnsGroup::cGroup* uCnsTinyChain::createGroup(u32 index) {
    (void)index;
    return new cChainGroup(this);
}

void uCnsTinyChain::onGroupsChanged() {
    // An alias of the base class's array, not a copy, so it must be taken again whenever that
    // array changes. The cast relies on all groups coming from createGroup() and on the base part
    // lying at the start of a cChainGroup.
    mppChainGroups = reinterpret_cast<cChainGroup**>(mppGroups);
}

void uCnsTinyChain::registerCollision() {
    sCollision* collision = sCollision::spInstance;
    sCollision::Collider* collider = collision != nullptr ? collision->collider() : nullptr;
    for (u32 g = 0; mppChainGroups != nullptr && g < mGroupNum; ++g) {
        cChainGroup* group = chainGroup(g);
        if (group->mAttached == 0 || (group->mGroupAttr & kGroupPassiveCollider) == 0)
            continue;
        // The node is refreshed even when there is no collider to register it with.
        group->updateCollisionNode();
        if (collider != nullptr)
            collider->registerPassive(&group->mCollisionNode, group->mColType);
    }
}

void uCnsTinyChain::onColliderHit(u32 skip, nCollision::cCollisionNode* node, GeomContact* contact, u32 entry) {
    if (skip != 0 || node == nullptr || contact == nullptr)
        return;
    // The cast is unchecked, so the caller must pass object nodes. The user pointer then has to
    // lead to a group of this very unit, and `entry` is the index of the node hit.
    DvObject* user = static_cast<nCollision::cCollisionNodeObject*>(node)->mpUserDataPtr;
    if (user == nullptr || !user->isKindOf(&cChainGroup::sDTI))
        return;
    cChainGroup* group = static_cast<cChainGroup*>(user);
    if (group->mpChainOwner != this || entry >= group->NodeNum)
        return;
    cChainNode* n = group->node(entry);
    n->mHitFlags |= kHitCollider;
    // The push runs against the contact normal: normal (0, 1, 0) with distance 0.2 takes 0.2 from
    // mPush.y. Several contacts add up.
    const Vector3 p{contact->normal.x * contact->distance, contact->normal.y * contact->distance,
                    contact->normal.z * contact->distance, 0.0f};
    auto push = [&](cChainNode* at) {
        at->mPush.x -= p.x;
        at->mPush.y -= p.y;
        at->mPush.z -= p.z;
    };
    if (n->ShapeObject == 1) {
        push(n);
    } else if (n->ShapeObject == 2 && entry + 1 < group->NodeNum) {
        // A capsule spans this node and the next, and both get the full push. On the last node
        // there is no partner, so only the hit flag is set.
        cChainNode* next = group->node(entry + 1);
        push(next);
        next->mHitFlags |= kHitCollider;
        push(n);
    }
}

void uCnsTinyChain::setModelCol(uModel* model) {
    mpModelCol = model;
    mModelColRef.set(model);
    // The y scale stands for all axes; without a model the scale is 1.
    mModelColScale = model != nullptr ? model->mScale.y : 1.0f;
}

bool uCnsTinyChain::setModelColRes(cResource* resource) {
    // Only the chain-collision class: its records are read as shape records.
    if (resource != nullptr && !resource->isKindOf(&rChainCollision::sDTI))
        return false;
    // Null is accepted and simply clears the resource, while a wrong class has already returned
    // with the old one untouched.
    if (mpModelColRes != nullptr)
        cResource::release(mpModelColRes);
    mpModelColRes = static_cast<rChainCollision*>(resource);
    if (mpModelColRes != nullptr)
        cResource::addRef(mpModelColRes);
    return true;
}

void uCnsTinyChain::setTransParent(uCoord* unit) {
    // Setting the same parent again must not touch the previous matrix, or the motion not yet
    // applied would be lost.
    if (unit == mpTransParent)
        return;
    mpTransParent = unit;
    mTransParentRef.set(unit);
    // Following starts from where the new parent stands now, so the chain does not leap by the
    // distance between the old parent and the new.
    if (unit != nullptr)
        mPrevTransParentMat = unit->mWmat;
}

// The count is written on both paths, zero together with null, so callers can loop without
// checking the pointer.
const ChainColRecord* uCnsTinyChain::modelColRecords(u32* count) const {
    if (mpModelColRes == nullptr || mpModelColRes->getShapes() == nullptr) {
        *count = 0;
        return nullptr;
    }
    *count = mpModelColRes->getShapeNum();
    return mpModelColRes->getShapes();
}
