/*
 * Binds a chain unit to its chain resource, target model and collision model, and looks after the
 * node arrays its chains run on. setChainResource fills mNodeStore with the arrays, and buildNodes
 * copies into mpNodeStates those whose chain fits the model, so a null entry there means a chain
 * to leave alone. updateBinding rebinds changed resources, drops dead models and calls restart
 * when either model differs from the last one seen. A failed allocation raises mForcedInvalid, at
 * which buildNodes, restart and updateBinding return early.
 */
#include "engine/model/chain/chain_unit.h"

#include "engine/core/math/random.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/chain/chain_sim_shared.h"
#include "engine/model/constraint/chain_collision_resource.h"
#include "engine/model/constraint/constraint_property_attrs.h"

#include <algorithm>

DV_DEFINE_CLASS(uChain)

// Named: the unity build joins this file with the chain constraint's.
namespace chain_unit_life {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// The property getter needs a reference to a cResource pointer, but getChainResource returns by
// value, so the value is parked in a slot that outlives the call. The slot is per thread, and the
// next call on the same thread overwrites it, whichever unit it is for.
cResource* const& readChainUnitChain(uChain* unit) {
    thread_local cResource* held;
    held = unit->getChainResource();
    return held;
}

void writeChainUnitChain(uChain* unit, cResource* const& resource) {
    unit->setChainResource(resource);
}

cResource* const& readChainUnitCollision(uChain* unit) {
    thread_local cResource* held;
    held = unit->getCollisionResource();
    return held;
}

void writeChainUnitCollision(uChain* unit, cResource* const& resource) {
    unit->setCollisionResource(resource);
}

} // namespace chain_unit_life

uChain::uChain() {
    // Drawn here, on the thread that makes the unit, not when the nodes are built: that runs in
    // the move, on job threads beside other units, and the seeds would follow their timing.
    mRandom.seed(gRandom.next());
    setDrawMode(1);
    mChainJob.setBehavior(1);
    mBounds.mAABB.minpos = {};
    mBounds.mAABB.maxpos = {};
}

// Binding null takes the ordinary unbinding path, which drops the chain's reference and frees the
// node arrays.
uChain::~uChain() {
    setChainResource(nullptr);
    setCollisionResource(nullptr);
    delete mpColliderNode;
    mpColliderNode = nullptr;
    mSceneCache.release();
}

void uChain::registerProperties(DvPropertyList* list) {
    using namespace chain_unit_life;
    uJointAnimator::registerProperties(list);
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    auto field = [&](const char* name, PT type, void* target, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, target));
    };
    structural(PT::Group, "Chain(basic)", ConstraintAttr::kGroupHead);
    field("mForcedInvalid", PT::Bool, &mForcedInvalid, PA::Bookkeeping);
    field("mpTargetModel", PT::ClassRef, &mpModel, PA::ReferenceOnly);
    field("mCP.mGravity", PT::F32, &mCP.mGravity);
    field("mCP.mSpeedDump", PT::F32, &mCP.mSpeedDump);
    // Goes through the setter instead of exposing the member's address, so that an assignment also
    // moves the reference count and remakes the node arrays.
    list->append(DvProperty(this, "mpChain", "resource", propertyGetter<PT::Custom, &readChainUnitChain>(),
                            propertySetter<PT::Custom, &writeChainUnitChain>()));
    field("mCP.mChainInfoNum", PT::U32, &mCP.mChainInfoNum, PA::Bookkeeping);
    list->append(DvProperty::makeEvent(this, "Restart", PT::Event, propertyEvent<&uChain::restart>(),
                                       ConstraintAttr::kButton));
    list->append(DvProperty::makeEvent(this, "Stabilize", PT::Event32, propertyEvent<&uChain::stabilize>(),
                                       ConstraintAttr::kButton, kStabilizeCount));
    list->append(DvProperty::makeEvent(this, "StabilizeForDemo", PT::Event32,
                                       propertyEvent<&uChain::setDemoStabilizeSteps>(),
                                       ConstraintAttr::kButton, kDemoStabilizeCount));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);

    chain_sim::chainAppendAdvancedAndCollisionProperties<uChain, &readChainUnitCollision,
                                                         &writeChainUnitCollision>(this, list);
}

// mpNodeStates only aliases arrays owned by mNodeStore, so its table alone is freed here and the
// arrays go once, through the store. mNodeStoreNum must still hold their count at that call and is
// cleared afterwards.
void uChain::freeNodeArrays() {
    if (mpNodeStates != nullptr)
        getClassAllocator(&uChain::sDTI)->free(mpNodeStates);
    mpNodeStates = nullptr;
    chain_sim::chainFreeNodeArrays(&uChain::sDTI, mNodeStore, mNodeStoreNum);
    mNodeStoreNum = 0;
}

// A null resource or one of another class ends as an unbinding. Freeing the arrays relies on the
// unit's own count, so it can follow the release of the old resource.
void uChain::setChainResource(cResource* resource) {
    ChainResource* chain = resource != nullptr && resource->isKindOf(&ChainResource::sDTI)
                               ? static_cast<ChainResource*>(resource)
                               : nullptr;
    // The new reference first: the same resource bound again must not go with the old one.
    if (chain != nullptr)
        cResource::addRef(chain);
    if (mpChain != nullptr)
        cResource::release(mpChain);
    freeNodeArrays();
    // Zeroed ahead of the early returns, so an unbound unit or a failed binding reports no chains.
    mCP.mChainInfoNum = 0;
    mpChain = chain;
    if (chain == nullptr)
        return;
    u32 count = 0;
    const bool made = chain_sim::chainAllocNodeArrays(*chain, &uChain::sDTI, mNodeStore, count);
    mNodeStoreNum = count;
    if (made && count != 0) {
        // No chain is simulated before the nodes are built and checked against the model.
        mpNodeStates = static_cast<ChainNodeState**>(
            getClassAllocator(&uChain::sDTI)->allocate(count * sizeof(ChainNodeState*), 16));
        if (mpNodeStates != nullptr)
            std::fill(mpNodeStates, mpNodeStates + count, nullptr);
    }
    // A resource with no chains is valid and needs no table; only a failed allocation disables the
    // unit.
    if (!made || (count != 0 && mpNodeStates == nullptr)) {
        mForcedInvalid = 1;
        return;
    }
    mCP.mChainInfoNum = count;
    // updateBinding compares this with the resource's current mGen to notice a reload and bind the
    // same resource again.
    mChainGeneration = chain->mGen;
    restart();
}

bool uChain::chainBuilt(u32 chain) const {
    return mpNodeStates != nullptr && chain < mNodeStoreNum && mpNodeStates[chain] != nullptr;
}

// Every chain is tested afresh against the current model, so one refused earlier can be accepted
// after a change of target. If the second of three chains does not fit, the table becomes
// store[0], null, store[2].
void uChain::buildNodes() {
    if (mForcedInvalid != 0 || mpModel == nullptr || mpChain == nullptr || mpNodeStates == nullptr ||
        (mpModel->mModelStatus & uModel::kStatusJointsComputed) == 0)
        return;
    // A chain that does not fit the model is refused whole: its joints keep their animation.
    for (u32 c = 0; c < mNodeStoreNum; ++c)
        mpNodeStates[c] = chain_sim::chainFitsModel(*mpChain, c, *mpModel) ? mNodeStore[c] : nullptr;
    chain_sim::chainBuildNodesOf(*this);
}

void uChain::restart() {
    using namespace chain_unit_life;
    if (mForcedInvalid != 0 || mpModel == nullptr)
        return;
    // A target the unit has seen deleted is not read.
    if (mpModel == mpPrevModel && modelRef().get() == nullptr)
        return;
    uModel* model = mpModel;
    if ((model->mModelStatus & uModel::kStatusJointsComputed) == 0)
        return;
    setModel(model);
    buildNodes();
    if (mForcedInvalid != 0)
        return;
    // The qualified call runs the base's late move, not this class's override, which would step
    // the chains in the middle of the restart.
    uJointAnimator::lateMove();
    // The motion history starts again from where the model stands. If it jumped from x = 0 to x =
    // 100, a next frame at 101 counts as a move of 1, not 101.
    mModelMove = {};
    mModelRotation = makePoseMatrix(Vector3{}, model->mQuat);
    mLastContactId = kNoContact;
    mLastModelPos = chain_sim::chainModelTranslation(*model);
    uModel* colModel = mpColModel;
    // Only the local pointer is cleared for a deleted collision model; the member is left for
    // updateBinding to drop.
    if (colModel != nullptr && colModel == mpLastColModel && mColModelRef.get() == nullptr)
        colModel = nullptr;
    if (colModel != nullptr && (colModel->mModelStatus & uModel::kStatusJointsComputed) != 0)
        chain_sim::chainBuildColShapesOf(*this);
}

bool uChain::updateBinding() {
    using namespace chain_unit_life;
    if (mForcedInvalid != 0)
        return false;
    if (mpChain != nullptr &&
        chain_sim::chainResourceChanged<uChain>(*mpChain, mChainGeneration, mpChain->mGen))
        setChainResource(mpChain);
    if (mpCollision != nullptr &&
        chain_sim::chainResourceChanged<uChain>(*mpCollision, mCollisionGeneration, mpCollision->mGen))
        setCollisionResource(mpCollision);
    // Tested again because the rebinding above can itself fail and raise the flag.
    if (mForcedInvalid != 0)
        return false;
    // A target seen before is followed through its reference; a new one is the property's.
    if (mpModel != nullptr) {
        const bool seen = mpModel == mpPrevModel;
        const bool lives = seen ? modelRef().alive() != nullptr : mpModel->isAlive();
        if (!lives)
            mpModel = nullptr;
    }
    if (mpModel != mpPrevModel) {
        // restart runs while mpPrevModel still differs, so it takes the new target as it is
        // instead of testing a reference that may not follow it yet. A dead target was nulled
        // above, so restart returns at once and a later target counts as new, even at the same
        // address.
        restart();
        mpPrevModel = mpModel;
    }
    if (mpCollision == nullptr)
        mStaticColEnable = 0;
    if (mpColModel != nullptr) {
        const bool seen = mpColModel == mpLastColModel;
        const bool lives = seen ? mColModelRef.alive() != nullptr : mpColModel->isAlive();
        if (!lives)
            mpColModel = nullptr;
    }
    if (mpColModel != mpLastColModel) {
        // The reverse order from the target's: both the pointer and the reference are set before
        // restart. With the pointers equal, restart consults mColModelRef, and a stale reference
        // would make the new model look deleted and leave its shapes unbuilt.
        mpLastColModel = mpColModel;
        mColModelRef.set(mpColModel);
        restart();
    }
    return mpModel != nullptr && mpChain != nullptr &&
           (mpModel->mModelStatus & uModel::kStatusJointsComputed) != 0;
}

void uChain::shiftOrigin(Vector3& offset, Vector3& origin) {
    using namespace chain_unit_life;
    uJointAnimator::shiftOrigin(offset, origin);
    if (mpModel == nullptr || modelRef().get() == nullptr)
        return;
    mLastModelPos = chain_sim::chainModelTranslation(*mpModel);
    auto shift = [&](Vector4& v) {
        v.x += offset.x;
        v.y += offset.y;
        v.z += offset.z;
    };
    // Current and old positions move by the same offset, so the shift does not look like motion: x
    // values of 1003 and 1001 with an offset of -1000 become 3 and 1, still 2 apart. Refused
    // chains have no nodes to shift.
    for (u32 c = 0; c < mNodeStoreNum; ++c) {
        const ChainInfo* info = chainInfo(c);
        ChainNodeState* work = chainBuilt(c) ? mpNodeStates[c] : nullptr;
        for (u32 i = 0; info != nullptr && work != nullptr && i < info->mNodeNum; ++i) {
            // Row 3 holds the translation, so the rotation rows stay untouched.
            work[i].mMatrix.m[3][0] += offset.x;
            work[i].mMatrix.m[3][1] += offset.y;
            work[i].mMatrix.m[3][2] += offset.z;
            shift(work[i].mPos);
            shift(work[i].mOldPos);
        }
    }
    // All three translations of a shape shift together, which keeps the path between them
    // unchanged.
    for (u32 s = 0; mpColShapes != nullptr && s < mColShapeNum; ++s) {
        shift(mpColShapes[s].mTargetTrans);
        shift(mpColShapes[s].mTrans);
        shift(mpColShapes[s].mStartTrans);
    }
}

Matrix44 uChain::getPoseMatrixA(u32 jointNo) const {
    using namespace chain_unit_life;
    if (mJointIn == nullptr || mJointNoTable == nullptr)
        return chain_sim::kChainIdentity;
    // Only the low eight bits select the entry, so joint number 300 reads entry 44. An index at or
    // past mJointNum marks a joint the model lacks and yields the identity.
    const u8 index = mJointNoTable[jointNo & 0xFFu];
    return index < mJointNum ? mJointIn[index].mMatrix : chain_sim::kChainIdentity;
}

// Writes go to mJointOut, whereas getPoseMatrixA reads mJointIn. A joint without a valid index is
// skipped silently.
void uChain::setPoseMatrixB(u32 jointNo, const Matrix44& matrix) {
    if (mJointOut == nullptr || mJointNoTable == nullptr)
        return;
    const u8 index = mJointNoTable[jointNo & 0xFFu];
    if (index < mJointNum)
        mJointOut[index].mMatrix = matrix;
}
