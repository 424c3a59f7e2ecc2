// The building of an effect's element objects: a manager per enabled element, created by its kind
// through the type registry, one buffer holding the joint slots and the managers' pools, then the
// slots and the managers started from their seeds.

#include "engine/app/shell/main_system.h"
#include "engine/core/memory/allocator.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_services.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"

#include <cstring>
#include <new>

namespace {

// The common block's masks, tested against the effect's group and material masks.
constexpr u32 kCommonGroupMask = 0;
constexpr u32 kCommonMaterialMask = 4;
// Marks a joint that no manager uses, which gets no slot.
constexpr u32 kNoSlot = 0xFFFFFFFFu;
// Has to stay a power of two, because roundUp turns it into a bit mask.
constexpr u32 kPoolAlignment = 16;

// Every pool starts on a 16-byte boundary, which the particle records' vectors need.
static_assert(sizeof(EffectJointSlot) % kPoolAlignment == 0);

// A null `lite` means the kind has one class for all draw tags.
struct KindClasses {
    const char* plain;
    const char* lite; // draw-block tag 16 and above
};

// By ParticleGeneratorKind.
constexpr KindClasses kKindClasses[] = {
    {"cParticleGeneratorBillboard", "cParticleGeneratorLiteBillboard"},
    {"cParticleGeneratorPolyline", "cParticleGeneratorLitePolyline"},
    {"cParticleGeneratorPolygon", "cParticleGeneratorLitePolygon"},
    {"cParticleGeneratorTexline", nullptr},
    {"cParticleGeneratorLine", nullptr},
    {"cParticleGeneratorModel", nullptr},
    {"cParticleGeneratorPrimModel", nullptr},
    {"cParticleGeneratorLensFlare", nullptr},
    {"cParticleGeneratorMassBillboard", nullptr},
    {"cParticleGeneratorFilter", nullptr},
    {"cParticleGeneratorLight", nullptr},
    {"cParticleGeneratorHit", nullptr},
    {"cParticleGeneratorPolyline", nullptr},
    {"cParticleGeneratorTexline", nullptr},
    {"cParticleGeneratorLine", nullptr},
    {"cParticleGeneratorPolygonStrip", nullptr},
    {"cParticleGeneratorCustom", nullptr},
    {"cParticleGeneratorClothPolygon", nullptr},
    {"cParticleGeneratorAdhesion", nullptr},
    {"cParticleGeneratorBillboardStrip", nullptr},
    {"cParticleGeneratorSizeBillboard", nullptr},
    {"cParticleGeneratorLightShaft", nullptr},
    {"cParticleGeneratorPoint", nullptr},
    {"cParticleGeneratorAxisPolygon", nullptr},
    {"cParticleGeneratorForce", nullptr},
    {"cParticleNode", "cParticleNodeInfinite"},
    {"cParticleGeneratorTrail", nullptr},
};
constexpr u32 kLiteDrawTag = 16;
constexpr const char* kUnitGeneratorClass = "cEffectUnitGenerator";

// One setting for all effects, read whenever a class name is looked up, so a change affects only
// managers created afterwards.
ParticleKindClassOverride gKindClassOverride;

// 0 stays 0, 1 becomes 16, 16 stays 16 and 17 becomes 32.
u32 roundUp(u32 bytes) {
    return (bytes + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
}

// The record head, then the vertex block of the unit generator's move type.
u32 followRecordBytes(u32 moveType) {
    // Only the head is rounded, so that the vertex block starts aligned. The sum may be left
    // uneven because the record is the last thing in the buffer.
    return roundUp(static_cast<u32>(sizeof(ParticleRecord))) + vertexBlockSizeForType(moveType);
}

} // namespace

ParticleKindClassOverride setParticleKindClassOverride(ParticleKindClassOverride override) {
    // The old setting is handed back so that a caller can restore it when done.
    const ParticleKindClassOverride previous = gKindClassOverride;
    gKindClassOverride = override;
    return previous;
}

const char* particleKindClassName(u32 kind, u32 drawTag) {
    // The override is asked before the range test, so it can also name kinds the table does not
    // have. A null name from it falls back to the table.
    if (gKindClassOverride.className != nullptr)
        if (const char* name = gKindClassOverride.className(gKindClassOverride.context, kind, drawTag))
            return name;
    if (kind >= std::size(kKindClasses))
        return nullptr;
    const KindClasses& row = kKindClasses[kind];
    // Kind 0 with tag 16 gives the lite billboard, with tag 15 the plain one; kind 3 has no lite
    // class and gives its plain one for either tag.
    return drawTag >= kLiteDrawTag && row.lite != nullptr ? row.lite : row.plain;
}

cParticleManager* createParticleManager(const char* className) {
    // Only the managers' branch of the registry: the table's bare rows of the same names have no
    // factory, and a class elsewhere is no manager.
    DvDTI* record = DvDTI::findByName(className, &cParticleManager::sDTI);
    // The base record itself is refused too; only a class derived from it can be an element's
    // manager.
    if (record == nullptr || record == &cParticleManager::sDTI)
        return nullptr;
    // Found under the managers' record, so what it makes is one.
    return static_cast<cParticleManager*>(record->newInstance());
}

bool uEffect::buildGenerators() {
    resetPlayState();
    if (mpEffectList == nullptr || mpEffectList->mListNum == 0) {
        mEffectFlags |= kErrorSetup;
        return false;
    }
    // The order is fixed by what each step needs: the managers' joint numbers and pool sizes
    // decide the buffer, the slots live in that buffer, and the managers start once the slots have
    // their seeds and matrices. The first failure skips the rest.
    if (createManagers() && allocateBuffers() && startJointSlots() && allocateManagerGpu()) {
        refreshJointSlotFlags();
        // Set only after all four steps have succeeded, so a half-built effect never counts as
        // built.
        mPackedParams |= kGeneratorsBuilt;
        return true;
    }
    // The failing step's error bit stays.
    destroyGenerators();
    return false;
}

// Copes with any stage of a build, since a failing step can leave managers without a buffer or
// slots that were not started.
void uEffect::destroyGenerators() {
    while (cParticleManager* manager = mpManagerTop) {
        // The next pointer is read before the delete that destroys it. The managers go before the
        // buffer because their pools and slots lie in it.
        mpManagerTop = manager->mpNext;
        delete manager;
    }
    if (mpJointSlots != nullptr) {
        // The slots were made by placement new, so their destructors are called by hand. mJointNum
        // must still hold the number constructed, which is why it is zeroed only further down.
        for (u32 i = 0; i < mJointNum; ++i)
            mpJointSlots[i].~EffectJointSlot();
        // A single free gives back the slots, the pools and the follow record together, as they
        // are one allocation.
        classAllocator()->free(mpJointSlots);
    }
    mpJointSlots = nullptr;
    mpFollowRecord = nullptr;
    mPackedParams &= ~kGeneratorsBuilt;
    mWorkSize = 0;
    mJointNum = mJointMoveNum = 0;
    mGeneratorNum = mGeneratorMoveNum = 0;
    mKillNo = 0;
}

bool uEffect::validateRefs() {
    // All three references are tested without an early return, so every dead pointer is cleared
    // before the caller acts on false.
    bool kept = true;
    if (mpParent != nullptr && !isLiveUnit(mpParent)) {
        mpParent = nullptr;
        kept = false;
    }
    if (mpOwnerUnit != nullptr && !isLiveUnit(mpOwnerUnit)) {
        mpOwnerUnit = nullptr;
        kept = false;
    }
    if (mpLinkedEffect != nullptr && !isLiveUnit(mpLinkedEffect)) {
        mpLinkedEffect = nullptr;
        kept = false;
    }
    return kept;
}

bool uEffect::isElementEnabled(u32 index) {
    const rEffectList* list = mpEffectList;
    if (list == nullptr)
        return false;
    const sEffect* effect = sEffect::spInstance;
    // Traits excluded by the effect and by the effect system add up; one shared bit is enough to
    // drop an element.
    const u32 excluded = mExclusionTrait | (effect != nullptr ? effect->mExclusionTrait : 0u);
    const EffectElementInfo* info = list->getElementInfo(index);
    if (info != nullptr && (info->mTraits & excluded) != 0)
        return false;
    const EffectBlock common = list->elementBlock(index, EffectListElement::kCommon);
    u32 group = 0;
    u32 material = 0;
    // An element whose masks cannot be read counts as disabled.
    if (!common.read(kCommonGroupMask, &group) || !common.read(kCommonMaterialMask, &material))
        return false;
    // Each mask must share a bit with the effect's: group 6 passes a group flag of 2, while a mask
    // of 0 matches nothing and turns the element off.
    return (group & mGroupFlag) != 0 && (material & mMaterialFlag) != 0;
}

EffectJointSlot* uEffect::jointSlot(u32 index) const {
    return index < mJointNum ? &mpJointSlots[index] : nullptr;
}

void uEffect::appendManager(cParticleManager* manager) {
    // Walking the links rather than the managers lets an empty chain and a filled one take the
    // same path. Adding at the end keeps the chain in element order.
    cParticleManager** link = &mpManagerTop;
    while (*link != nullptr)
        link = &(*link)->mpNext;
    *link = manager;
    manager->mpNext = nullptr;
}

bool uEffect::createManagers() {
    const rEffectList* list = mpEffectList;
    // The role is decided afresh on each build. An effect is a unit generator only when its list
    // asks for one, the mode is not barred and it is not itself linked to another effect.
    mEffectFlags &= ~kModeUnitGenerator;
    if (list->unitGeneratorType() == 0 || hasFlag(kModeUGInvalid)) {
        mUnitGenStamp = 0;
    } else if (mpLinkedEffect != nullptr) {
        // A child of a unit generator builds ordinary managers under its parent's stamp.
        mUnitGenStamp = mpLinkedEffect->mUnitGenStamp;
    } else {
        mEffectFlags |= kModeUnitGenerator;
        // Children copy this stamp when they are built and compare it later to see whether their
        // generator is still the same build.
        mUnitGenStamp = effectFrameCounter();
    }
    mGeneratorNum = 0;
    if (hasFlag(kModeUnitGenerator))
        return createUnitGenerator();

    for (u32 i = 0; i < list->mListNum; ++i) {
        if (!isElementEnabled(i))
            continue;
        EffectListElement element{};
        list->getElement(i, &element);
        const char* name = particleKindClassName(element.tag(EffectListElement::kParticle),
                                                 element.tag(EffectListElement::kDraw));
        cParticleManager* manager = name != nullptr ? createParticleManager(name) : nullptr;
        if (manager == nullptr) {
            mEffectFlags |= kErrorCreation;
            return false;
        }
        // In the chain before its init, so that a failure leaves it to destroyGenerators.
        appendManager(manager);
        // The list index and the chain position differ once an element is skipped: with only
        // elements 1 and 3 enabled, the calls get (1, 0) and (3, 1).
        if (!manager->init(this, i, mGeneratorNum)) {
            mEffectFlags |= kErrorSetup;
            return false;
        }
        ++mGeneratorNum;
    }
    // A list whose elements are all disabled fails the build, with an error bit of its own.
    if (mGeneratorNum == 0) {
        mEffectFlags |= kErrorNothingToCreate;
        return false;
    }
    return true;
}

bool uEffect::createUnitGenerator() {
    bool any = false;
    // Stops at the first enabled element, since only the existence of one matters here.
    for (u32 i = 0; i < mpEffectList->mListNum && !any; ++i)
        any = isElementEnabled(i);
    if (!any) {
        mEffectFlags |= kErrorNothingToCreate;
        return false;
    }
    cParticleManager* generator = createUnitGeneratorManager();
    // A class of that name that is no unit generator could not follow its children.
    if (generator != nullptr && generator->asUnitGenerator() == nullptr) {
        // Deleted by hand because it is not in the chain yet, so destroyGenerators would not find
        // it.
        delete generator;
        generator = nullptr;
    }
    if (generator == nullptr) {
        mEffectFlags |= kErrorCreation;
        return false;
    }
    appendManager(generator);
    if (!generator->init(this, 0, 0)) {
        mEffectFlags |= kErrorSetup;
        return false;
    }
    // One manager stands for the whole list, whatever the number of its elements.
    mGeneratorNum = 1;
    return true;
}

cParticleManager* uEffect::createUnitGeneratorManager() {
    return createParticleManager(kUnitGeneratorClass);
}

bool uEffect::allocateBuffers() {
    if (hasFlag(kModeUnitGenerator))
        return allocateUnitGeneratorSlot();

    const rEffectList* list = mpEffectList;
    const u32 listJoints = list->mJointNum;
    // The slot index given to each joint of the list, in the calling thread's scratch slot.
    sEffect* effect = sEffect::spInstance;
    // Without a main system the calling thread counts as 0. A negative index has no scratch slot
    // and fails the build below.
    const sMain* main = sMain::spInstance;
    const s32 thread = main != nullptr ? main->getJobThreadIndex() : 0;
    u32* slotOfJoint = effect != nullptr && thread >= 0
                           ? static_cast<u32*>(effect->getScratch(static_cast<u32>(thread), 4 * listJoints))
                           : nullptr;
    if (slotOfJoint == nullptr) {
        mEffectFlags |= kErrorSetup;
        return false;
    }
    for (u32 j = 0; j < listJoints; ++j)
        slotOfJoint[j] = kNoSlot;

    // A linked child keeps one record of its unit generator's particles to follow.
    const u32 followBytes = mpLinkedEffect != nullptr ? followRecordBytes(list->unitMoveType()) : 0;

    u32 slots = 0;
    u32 poolBytes = 0;
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext) {
        // A joint the list does not have would index past the table and the owner's joints.
        if (m->mJointNo >= listJoints) {
            mEffectFlags |= kErrorSetup;
            return false;
        }
        // Managers on the same joint share a slot, and slots are numbered by first use: joints 5,
        // 2, 5 give slots 0, 1, 0 and a count of 2.
        u32& entry = slotOfJoint[m->mJointNo];
        if (entry == kNoSlot)
            entry = slots++;
        // Kept as an index because the buffer does not exist yet; the last loop turns it into a
        // pointer.
        m->mJointSlotIndex = static_cast<u16>(entry);
        poolBytes += roundUp(m->mBufferSize);
    }

    // The buffer holds the slots first, then the pools in chain order, then the follow record. The
    // code below must walk it in just this order.
    const u32 total = slots * static_cast<u32>(sizeof(EffectJointSlot)) + poolBytes + followBytes;
    void* buffer = classAllocator()->allocate(total, kPoolAlignment);
    if (buffer == nullptr) {
        mEffectFlags |= kErrorCreation;
        mJointNum = mJointMoveNum = 0;
        mGeneratorBuffSize = 0;
        return false;
    }
    // Clears the pools and the follow record as well; it has to come before the slots are
    // constructed, or it would wipe them.
    std::memset(buffer, 0, total);
    mpJointSlots = static_cast<EffectJointSlot*>(buffer);
    for (u32 i = 0; i < slots; ++i)
        new (&mpJointSlots[i]) EffectJointSlot();
    // Set once the slots are constructed, because destroyGenerators destroys this many.
    mJointNum = mJointMoveNum = static_cast<u16>(slots);
    mGeneratorBuffSize = total;

    // Each used joint is visited once, so a shared slot is initialised once however many managers
    // use it.
    for (u32 j = 0; j < listJoints; ++j)
        if (slotOfJoint[j] != kNoSlot)
            mpJointSlots[slotOfJoint[j]].init(this, j, slotOfJoint[j]);

    // The slot size is a multiple of 16, so the first pool is aligned, and rounding each size
    // keeps the next ones aligned. The sizes must not have changed since they were summed, or the
    // walk would miss the end.
    u8* pool = static_cast<u8*>(buffer) + slots * sizeof(EffectJointSlot);
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext) {
        m->mpJointSlot = &mpJointSlots[m->mJointSlotIndex];
        // A manager without a pool gets no setBuffer call and takes no room.
        if (m->mBufferSize != 0) {
            m->setBuffer(pool);
            pool += roundUp(m->mBufferSize);
        }
    }
    // After the last pool the pointer stands exactly at the follow record. An effect that is not
    // linked has none and keeps null.
    mpFollowRecord = followBytes != 0 ? pool : nullptr;
    return true;
}

// A unit generator needs one slot and gets no pool or follow record from this buffer.
bool uEffect::allocateUnitGeneratorSlot() {
    void* buffer = classAllocator()->allocate(sizeof(EffectJointSlot), kPoolAlignment);
    if (buffer == nullptr) {
        mEffectFlags |= kErrorCreation;
        mJointNum = mJointMoveNum = 0;
        mGeneratorBuffSize = 0;
        return false;
    }
    std::memset(buffer, 0, sizeof(EffectJointSlot));
    mpJointSlots = new (buffer) EffectJointSlot();
    mGeneratorBuffSize = sizeof(EffectJointSlot);
    mJointNum = mJointMoveNum = 1;
    mpJointSlots->initForUnitGenerator(this);
    // Relies on createUnitGenerator having put its one manager at the head of the chain.
    mpManagerTop->mJointSlotIndex = 0;
    mpManagerTop->mpJointSlot = mpJointSlots;
    return true;
}

bool uEffect::startJointSlots() {
    for (u32 i = 0; i < mJointNum; ++i) {
        EffectJointSlot& slot = mpJointSlots[i];
        if (!slot.allocBuffers()) {
            mEffectFlags |= kErrorCreation;
            return false;
        }
        // Added to the buffer's own size, so the total also covers what the slots allocate for
        // themselves.
        mGeneratorBuffSize += slot.mBufferBytes;
        // The seed is chosen before the start, and the counter is set back to it at the end, so
        // whatever the start draws does not shift the later random sequence.
        slot.chooseSeed();
        slot.start();
        calcManagerMatrix(slot);
        // Taken after the matrix is worked out, so the first step measures motion from the real
        // starting place and not from the origin.
        slot.mPreviousPosition = slot.position();
        slot.mVelocity = Vector4{};
        // Where restart puts it back too.
        slot.mCounter = slot.mSeed;
    }
    return true;
}

bool uEffect::allocateManagerGpu() {
    mWorkSize = 0;
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext) {
        // Seed, start, then random reset, in the same order as for the slots. The GPU buffer is
        // asked for only once the manager has started.
        m->chooseSeed();
        m->start();
        m->resetRandom();
        if (!m->allocGpuBuffer()) {
            mEffectFlags |= kErrorCreation;
            return false;
        }
        mGeneratorBuffSize += m->mGpuBufferSize;
        // Gathers the passes of all managers, so the effect is marked for each pass that at least
        // one of them draws in.
        mDrawMode |= m->mDrawPassMask;
    }
    return true;
}
