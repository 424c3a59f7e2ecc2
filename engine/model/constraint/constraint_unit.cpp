/*
 * Keeps the constraints of a joint in one doubly linked chain and runs them in ascending priority.
 * The joint holds just the head's embedded link; its apply walks mpNextCns and hands the joint to
 * the chain members in turn. linkToJoint appends a member and sorts through setPriority, which
 * points the joint at the new head, while detachFromJoint closes the gap a member leaves. Apart
 * from that, move drops a dead model and steps the blend weight, which no matrix code here reads.
 * Subclasses supply apply, attach and detach, and the base calls attach and detach when the model
 * changes.
 */
#include "engine/model/constraint/constraint_unit.h"

#include "engine/app/shell/main_services.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/constraint/constraint_property_attrs.h"
#include "engine/model/constraint/constraint_resource.h"

#include <utility>

DV_DEFINE_CLASS(uConstraint::cConstraint)
DV_DEFINE_ABSTRACT_CLASS(uConstraint)

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// Read in the tool, never written back from it.
constexpr u32 kReadOnly = PA::Bookkeeping;

u32 readPriority(uConstraint* unit) {
    return unit->getPriority();
}
void writePriority(uConstraint* unit, u32 priority) {
    unit->setPriority(priority);
}
DvObject* readModel(uConstraint* unit) {
    return unit->getModel();
}
// An object that is no uModel counts as null: the unit then detaches from its old model and ends
// up without one.
void writeModel(uConstraint* unit, DvObject* object) {
    unit->setModel(object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object)
                                                                        : nullptr);
}
void attachEvent(uConstraint* unit) {
    unit->attach();
}
void detachEvent(uConstraint* unit) {
    unit->detach();
}

// The two states that count as alive are created and alive; a model in any other state is dropped
// by move.
bool modelIsAlive(const uModel* model) {
    const u32 life = model->getBeFlag();
    return life == cUnit::kBeCreated || life == cUnit::kBeAlive;
}

} // namespace

void uConstraint::cConstraint::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mpParent", PT::ClassRef, PA::Transient, &mpParent));
}

void uConstraint::cConstraint::apply(uModel::Joint* joint, uModel* model) {
    // The walk is bounded: linking refuses a chain longer than the limit.
    u32 walked = 0;
    // mEnable is not looked at here, so a disabled constraint is called too. The next pointer is
    // read after apply returns: an apply that unlinks its own unit clears that pointer and ends
    // the walk early.
    for (uConstraint* at = mpParent; at != nullptr && walked < kMaxChainLength; at = at->mpNextCns, ++walked)
        at->apply(joint, model);
}

// Answers for the owner alone, not for the rest of the chain; a caller that needs the whole
// chain's joints goes on through getNextLink.
u32 uConstraint::cConstraint::getDependJointNum() {
    return mpParent != nullptr ? mpParent->getDependJointNum() : 0;
}

uModel::Joint* uConstraint::cConstraint::getDependJoint(u32 index) {
    return mpParent != nullptr ? mpParent->getDependJoint(static_cast<s32>(index)) : nullptr;
}

uModel::Constraint* uConstraint::cConstraint::getNextLink() {
    return mpParent != nullptr && mpParent->mpNextCns != nullptr ? &mpParent->mpNextCns->mLink : nullptr;
}

uModel::Constraint* uConstraint::cConstraint::getPrevLink() {
    return mpParent != nullptr && mpParent->mpPrevCns != nullptr ? &mpParent->mpPrevCns->mLink : nullptr;
}

// Calls the base's non-virtual unlink, so a subclass's detach override does not run and other
// links that unit holds stay in place.
void uConstraint::cConstraint::detach() {
    if (mpParent != nullptr)
        mpParent->detachFromJoint();
}

uConstraint::uConstraint() = default;

// The virtual detach would no longer reach a subclass here, so a subclass with further links must
// drop them in its own destructor. A reference that was set but now yields null means the joint's
// memory went with its model, and it is not touched.
uConstraint::~uConstraint() {
    // A model deletes its joints only after it has detached every link; a joint without an owner
    // belongs to whoever wired it in.
    if (mpParentJnt != nullptr && (mJointModel.empty() || mJointModel.get() != nullptr))
        detachFromJoint();
}

void uConstraint::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    structural(PT::Group, "Constraint Info", ConstraintAttr::kGroupHead);
    // Goes through setPriority, so an edit re-sorts the chain at once; a plain field would leave
    // the old order standing.
    list->append(DvProperty(this, PT::U32, "Pri", propertyGetter<PT::U32, &readPriority>(),
                            propertySetter<PT::U32, &writePriority>()));
    list->append(DvProperty(this, "mID", PT::U32, 0, &mID));
    list->append(DvProperty(this, "mpPrevCns", PT::ClassRef, ConstraintAttr::kChainLinkRef, &mpPrevCns));
    list->append(DvProperty(this, "mpNextCns", PT::ClassRef, ConstraintAttr::kChainLinkRef, &mpNextCns));
    list->append(DvProperty(this, "mpParentJnt", PT::ClassRef, ConstraintAttr::kChainLinkRef, &mpParentJnt));
    list->append(DvProperty::makeEvent(this, "update", PT::Event, propertyEvent<&attachEvent>(),
                                       ConstraintAttr::kButton));
    list->append(DvProperty::makeEvent(this, "remove", PT::Event, propertyEvent<&detachEvent>(),
                                       ConstraintAttr::kButton));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    list->append(DvProperty(this, "mEnable", PT::Bool, 0, &mEnable));
    structural(PT::Group, "Blend", ConstraintAttr::kGroupEnd);
    list->append(DvProperty(this, "mBlend", PT::F32, 0, &mBlend));
    list->append(DvProperty(this, "mBlendSpeed", PT::F32, 0, &mBlendSpeed));
    // Read-only because move recomputes it from mBlend and mBlendSpeed.
    list->append(DvProperty(this, "mBlendWeight", PT::F32, kReadOnly, &mBlendWeight));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    list->append(DvProperty(this, PT::ClassRef, "mpModel", propertyGetter<PT::ClassRef, &readModel>(),
                            propertySetter<PT::ClassRef, &writeModel>(), PA::ReferenceOnly));
}

void uConstraint::init() {
    setDrawMode(1);
}

void uConstraint::move() {
    if (mpModel != nullptr && !modelIsAlive(mpModel)) {
        // Runs before the pointer is cleared, so that an override of detach still finds the old
        // model.
        detach();
        mpModel = nullptr;
    }
    if (mBlendImmediate != 0) {
        mBlendWeight = mBlend;
        return;
    }
    // The model's own delta time keeps the blend in step with that model; without a model the
    // global one is used.
    const f32 dt = mpModel != nullptr ? mpModel->mDeltaTime : mainServices().getDeltaTime();
    // The weight lands on mBlend exactly instead of stepping past it.
    if (mBlend > mBlendWeight) {
        // With weight 0.99, target 1.0, speed 0.02 and dt 1 the step gives 1.01, which the next
        // check sets to 1.0. The negated comparison also catches a NaN step.
        mBlendWeight += mBlendSpeed * dt;
        if (!(mBlendWeight < mBlend))
            mBlendWeight = mBlend;
    } else if (mBlend < mBlendWeight) {
        mBlendWeight -= mBlendSpeed * dt;
        if (!(mBlendWeight > mBlend))
            mBlendWeight = mBlend;
    }
}

void uConstraint::kill() {
    if (getFix())
        return;
    cUnit::kill();
    // Done at once rather than at destruction, so that the joint stops calling a unit that is on
    // its way out.
    detach();
}

void uConstraint::reserved17(u32 value) {
    (void)value;
}

uModel::Joint* uConstraint::getDependJoint(s32 index) {
    (void)index;
    return nullptr;
}

// Works for an unlinked constraint as well: the value is stored, the sort returns early, and
// linking to an occupied joint sorts by it later.
void uConstraint::setPriority(u32 priority) {
    Pri = priority;
    sortChainByPriority();
}

void uConstraint::setResource(cResource* resource) {
    if (resource == nullptr || !resource->isKindOf(&rConstraint::sDTI))
        return;
    const auto* settings = static_cast<const rConstraint*>(resource);
    // Written past setPriority, so a linked constraint keeps its old place until the chain is next
    // sorted.
    Pri = settings->mPri;
    mID = settings->mID;
}

void uConstraint::setModelRaw(uModel* model) {
    // The test is for a model already set, not for a different one: setting the same model again
    // also detaches.
    if (mpModel != nullptr)
        detach();
    mpModel = model;
}

void uConstraint::setModel(uModel* model) {
    // Both calls are virtual. The old links must be gone and the new model stored before attach
    // looks up joints in it.
    setModelRaw(model);
    attach();
}

void uConstraint::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    (void)joints;
    (void)count;
}

void uConstraint::reserved31(u32 value) {
    (void)value;
}

bool uConstraint::isJointAvailable(uModel* model, u32 jointNo) {
    if (jointNo >= uModel::kJointNumbers)
        return false;
    // With no model there is no table to ask, so a number within range passes and can be stored
    // until a model arrives.
    if (model == nullptr)
        return true;
    // The table turns a joint number into an index. If number 40 maps to 7 and the model has 60
    // joints, it is available; an entry of 60 or more means the model lacks that joint.
    return model->mpJointNoTable[jointNo] < model->mJointNum;
}

bool uConstraint::attachToJoint(uModel* model, u32 jointNo) {
    // Comes before the checks, so a failed attach leaves the constraint unlinked, not on its
    // former joint.
    detachFromJoint();
    if (model == nullptr || jointNo >= uModel::kJointNumbers || model->mpJoint == nullptr)
        return false;
    const u8 index = model->mpJointNoTable[jointNo];
    if (index >= model->mJointNum)
        return false;
    return linkToJoint(&model->mpJoint[index]);
}

bool uConstraint::linkToJoint(uModel::Joint* joint) {
    detachFromJoint();
    if (joint == nullptr)
        return false;
    uModel::Constraint* link = joint->mpConstraint;
    if (link != nullptr && link->isKindOf(&cConstraint::sDTI)) {
        // The joint points at the head's link, so this owner is the first member of the chain.
        uConstraint* last = static_cast<cConstraint*>(link)->mpParent;
        if (last == nullptr || last == this)
            return false;
        // The walk to the tail renumbers the chain on the way, closing gaps that earlier detaches
        // left. For three members the indices become 0, 1, 2 and count ends at 3, the new member's
        // index.
        last->mChainIndex = 0;
        s32 count = 1;
        for (; last->mpNextCns != nullptr; last = last->mpNextCns) {
            // Meeting this constraint again or reaching the limit stops the walk, so a looped
            // chain cannot hang it.
            if (last->mpNextCns == this || count >= static_cast<s32>(kMaxChainLength))
                return false;
            last->mpNextCns->mChainIndex = count++;
        }
        // The sort holds a full chain and no more: a further member would fall out of it.
        if (count >= static_cast<s32>(kMaxChainLength))
            return false;
        mpPrevCns = last;
        last->mpNextCns = this;
        mChainIndex = count;
        // Must be set before setPriority, because the sort does nothing for a constraint without a
        // joint.
        mpParentJnt = joint;
        mJointModel.set(joint->mpOwner);
        // Sorts the new member from the tail to its place and rebinds the joint to the head. The
        // call is virtual, so a subclass override runs here too, but not on the path below, where
        // the joint had no chain.
        setPriority(Pri);
        return true;
    }
    // No link yet, or one of another kind, which this one replaces.
    joint->bindOwner(&mLink);
    mpParentJnt = joint;
    mJointModel.set(joint->mpOwner);
    mChainIndex = 0;
    return true;
}

bool uConstraint::detachFromJoint() {
    if (mpParentJnt == nullptr)
        return false;
    // Without a predecessor this is the head, the one member the joint points at, so the joint
    // must move on to the next link or to null.
    if (mpPrevCns == nullptr) {
        if (mpNextCns != nullptr) {
            mpNextCns->mpPrevCns = nullptr;
            mpParentJnt->bindOwner(&mpNextCns->mLink);
        } else {
            mpParentJnt->bindOwner(nullptr);
        }
    } else {
        mpPrevCns->mpNextCns = mpNextCns;
        if (mpNextCns != nullptr)
            mpNextCns->mpPrevCns = mpPrevCns;
    }
    mpParentJnt = nullptr;
    mpNextCns = nullptr;
    mpPrevCns = nullptr;
    // The members left behind keep their old indices: 0, 1, 2 without the middle one reads 0, 2
    // until the next link or sort renumbers them.
    mChainIndex = -1;
    mJointModel.reset();
    return true;
}

void uConstraint::sortChainByPriority() {
    if (mpParentJnt == nullptr)
        return;
    // Any member may start the sort, so the head is looked up first.
    uConstraint* head = this;
    for (u32 steps = 0; head->mpPrevCns != nullptr && steps < kMaxChainLength; ++steps)
        head = head->mpPrevCns;
    // The fixed size is why linkToJoint refuses a member beyond kMaxChainLength.
    uConstraint* members[kMaxChainLength];
    u32 n = 0;
    for (uConstraint* at = head; at != nullptr && n < kMaxChainLength; at = at->mpNextCns)
        members[n++] = at;
    if (n < 2)
        return;
    for (u32 i = 0; i < n; ++i) {
        members[i]->mpPrevCns = nullptr;
        members[i]->mpNextCns = nullptr;
        members[i]->mChainIndex = -1;
    }
    // Priorities 5a, 5b, 3 become 3, 5b, 5a: swapping the 3 forward throws 5a behind its equal. A
    // member appended to a sorted chain does end up behind its equals.
    for (u32 i = 0; i + 1 < n; ++i)
        for (u32 j = i + 1; j < n; ++j)
            if (members[i]->Pri > members[j]->Pri)
                std::swap(members[i], members[j]);
    for (u32 i = 0; i < n; ++i) {
        members[i]->mpPrevCns = i > 0 ? members[i - 1] : nullptr;
        members[i]->mpNextCns = i + 1 < n ? members[i + 1] : nullptr;
        members[i]->mChainIndex = static_cast<s32>(i);
    }
    // The head may have changed, and the joint would otherwise start its walk in the middle of the
    // chain.
    mpParentJnt->bindOwner(&members[0]->mLink);
}

void uConstraint::getRestLocalMatrix(Matrix44* out, uModel* model, u32 jointNo) {
    *out = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // The identity is already in place, so the early returns leave a usable matrix.
    if (model == nullptr || model->mpModel == nullptr || model->mpModel->mpJointMatrix == nullptr ||
        jointNo >= uModel::kJointNumbers)
        return;
    // The number must name one of the file's joints: past them lies memory the file does not own.
    const u8 index = model->mpJointNoTable[jointNo];
    if (index >= model->mpModel->mJointNum)
        return;
    *out = model->mpModel->mpJointMatrix[index];
}

// The result is written over the identity, so out must not be the parent's own world matrix. That
// parent matrix is read as it stands, so the parent should have been evaluated first.
void uConstraint::getRestWorldMatrix(Matrix44* out, uModel* model, u32 jointNo) {
    const Matrix44 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    *out = identity;
    if (model == nullptr || jointNo >= uModel::kJointNumbers || model->mpJoint == nullptr)
        return;
    // The joint and its parent both come from the model asked about, checked against its own count.
    const u8 index = model->mpJointNoTable[jointNo];
    if (index >= model->mJointNum)
        return;
    Matrix44 local;
    getRestLocalMatrix(&local, model, jointNo);
    const u8 parent = model->mpJoint[index].mParent;
    // A parent index at or beyond the joint count means no parent joint; the matrix for joint -1
    // takes its place.
    const Matrix44& p = parent < model->mJointNum ? model->mpJoint[parent].mWmat : *model->getJointMatrix(-1);
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) {
            // Local times parent, with translation in row 3: a local offset of (1, 0, 0) under an
            // unrotated parent at (5, 0, 0) gives (6, 0, 0).
            f32 sum = 0.0f;
            for (u32 k = 0; k < 4; ++k)
                sum += local.m[i][k] * p.m[k][j];
            out->m[i][j] = sum;
        }
}
