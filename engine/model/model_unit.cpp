/*
 * Sets up, maintains and tears down the joints of an animated model unit. setModel drives most of
 * it: it decides whether the old joints can stay, detaches constraints, frees or allocates the
 * joint block with its order and saved-pose arrays, then refills each joint from the model's
 * records. Lookups by joint number go through a 256-entry table to an index into the joint array,
 * and parents and the evaluation order are stored as such indices. Each frame, move runs the draw
 * masks, the joint colour texture, motion, and the local and world matrices in that order.
 */
#include "engine/model/model_unit.h"

#include "engine/core/memory/allocator.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/motion/joint_rotation.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"

#include <cstring>
#include <new>

DV_DEFINE_CLASS(uModel)
DV_DEFINE_CLASS(uModel::Joint)
DV_DEFINE_ABSTRACT_CLASS(uModel::Constraint)
DV_DEFINE_CLASS(uModel::JointDAGNode)

namespace {

// Sixteen rows of sixteen entries, each equal to kNoJoint. A unit without a model points here, so
// a lookup by number finds no joint and needs no null test on the table.
constexpr u8 kNoJointTable[uModel::kJointNumbers] = {
#define NOJ16 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255
    NOJ16, NOJ16, NOJ16, NOJ16, NOJ16, NOJ16, NOJ16, NOJ16,
    NOJ16, NOJ16, NOJ16, NOJ16, NOJ16, NOJ16, NOJ16, NOJ16,
#undef NOJ16
};

// The joint block: a count header padded to the joints' alignment, then the joints.
constexpr u32 kJointHeaderBytes = 16;
// The block is allocated at 16-byte alignment and the joints start 16 bytes into it, so a stricter
// alignment of Joint would misplace them.
static_assert(alignof(uModel::Joint) <= kJointHeaderBytes);

DvAllocator* unitAllocator() {
    return getClassAllocator(&uModel::sDTI);
}

DvAllocator* jointAllocator() {
    return getClassAllocator(&uModel::Joint::sDTI);
}

// Compares the records byte for byte, so a changed length or offset counts as a new layout just as
// a changed parent does. Both models must have at least `count` records.
bool sameJointLayout(const rModel& a, const rModel& b, u32 count) {
    return a.mpJointInfo != nullptr && b.mpJointInfo != nullptr &&
           std::memcmp(a.mpJointInfo, b.mpJointInfo, u64{count} * sizeof(rModel::JointInfo)) == 0;
}

// Gives 0 or 1 from the frame parity, which picks one of the two joint attribute textures; 0
// without a render system.
u32 currentRenderBuffer() {
    const sRender* render = sRender::spInstance;
    return render != nullptr ? render->mFrameParity & 1u : 0u;
}

} // namespace

uModel::Joint::~Joint() {
    mpOwner = nullptr;
}

uModel::Joint* uModel::Joint::getParentJoint() const {
    if (mParent == kNoJoint || mpOwner == nullptr || mParent >= mpOwner->mJointNum)
        return nullptr;
    return &mpOwner->mpJoint[mParent];
}

void uModel::Joint::setWorldPosition(const Vector3* position) {
    mWmat.m[3][0] = position->x;
    mWmat.m[3][1] = position->y;
    mWmat.m[3][2] = position->z;
    mWmat.m[3][3] = 1.0f;
}

// The order array holds joint indices, not numbers, so mNo is translated through the table first
// and then searched for. With the order {0, 2, 1}, a joint whose number maps to index 2 gets 1.
u8 uModel::Joint::getCalcNo() const {
    if (mpOwner == nullptr || mpOwner->mpJointOrder == nullptr)
        return kNoJoint;
    const u8 index = mpOwner->mpJointNoTable[mNo];
    for (u32 i = 0; i < mpOwner->mJointNum; ++i)
        if (mpOwner->mpJointOrder[i] == index)
            return static_cast<u8>(i);
    return kNoJoint;
}

// The link is stored whatever state the owner is in; the flag and path work happens only in the
// two states tested below. Unlinking with null takes the same route, so it raises kCalcConstraints
// too and never clears it.
void uModel::Joint::bindOwner(Constraint* link) {
    mpConstraint = link;
    if (mpOwner == nullptr)
        return;
    const u32 life = mpOwner->getBeFlag();
    if (life != cUnit::kBeCreated && life != cUnit::kBeAlive)
        return;
    mpOwner->mMotionCalcFlag |= kCalcConstraints;
    mpOwner->flagConstraintPath(this);
}

uModel::JointDAGNode::JointDAGNode() {
    mArray.reserve(4);
}

uModel::JointDAGNode::~JointDAGNode() {
    mArray.clear(true);
}

// mpJointNoTable has no default initialiser in the class, so it has to be set here before any
// lookup.
uModel::uModel() : mpJointNoTable(kNoJointTable), mpCastOwner(this) {
    setDrawMode(0x1827);
}

uModel::~uModel() {
    releaseUpdateTargets();
    releaseJointAttrTextures();
    // Must come before destroyJoints: the walk reads the chains through mpJoint, and the links
    // still point at those joints.
    detachConstraints();
    destroyJoints();
    unitAllocator()->free(mpJointOrder);
    mpJointOrder = nullptr;
    if (sScene* scene = sScene::spInstance)
        scene->releasePaletteSlot(static_cast<MatrixPaletteSlot>(mPaletteSlot));
    mPaletteSlot = -1;
    for (cResource*& bank : mpMotionList) {
        if (bank != nullptr)
            cResource::release(bank);
        bank = nullptr;
    }
    unitAllocator()->free(mpSavedPose);
    mpSavedPose = nullptr;
    freeLayerBlocks();
}

void uModel::releaseJointAttrTextures() {
    for (nDraw::Texture*& texture : mpJointAttrTexture) {
        if (texture != nullptr)
            texture->release();
        texture = nullptr;
    }
}

void uModel::detachConstraints() {
    // Joints the unit did not make (wired in by hand) are not its to touch.
    if (mpJointBlock == nullptr)
        return;
    for (u32 i = 0; mpJoint != nullptr && i < mJointNum; ++i) {
        Joint& joint = mpJoint[i];
        // The next member is taken before the detach, which relinks the chain.
        for (Constraint* link = joint.mpConstraint; link != nullptr;) {
            Constraint* next = link->getNextLink();
            link->detach();
            link = next;
        }
        joint.mpConstraint = nullptr;
    }
}

// Takes the count from the block's header rather than mJointNum, so destruction matches what was
// constructed. mJointNum is left as it was; setModel zeroes it itself.
void uModel::destroyJoints() {
    if (mpJointBlock != nullptr) {
        u32 count;
        std::memcpy(&count, mpJointBlock, sizeof(count));
        auto* joints = reinterpret_cast<Joint*>(static_cast<u8*>(mpJointBlock) + kJointHeaderBytes);
        for (u32 i = count; i > 0; --i)
            joints[i - 1].~Joint();
        jointAllocator()->free(mpJointBlock);
    }
    mpJointBlock = nullptr;
    mpJoint = nullptr;
}

uModel::Joint* uModel::getJoint(s32 jointNo) {
    // Only the low 8 bits select the entry: 259 looks up number 3, and -1 would look up 255.
    const u8 index = mpJointNoTable[static_cast<u32>(jointNo) & 0xFFu];
    // A table entry past the joints (a unit wired by hand) names no joint.
    if (index == kNoJoint || mpJoint == nullptr || index >= mJointNum)
        return nullptr;
    return &mpJoint[index];
}

Matrix44* uModel::getJointMatrix(s32 jointNo) {
    // Tested before getJoint, whose masking would turn a negative number into a valid table
    // position.
    if (jointNo < 0)
        return &mWmat;
    Joint* joint = getJoint(jointNo);
    return joint != nullptr ? &joint->mWmat : &mWmat;
}

// Only world translations move. The joints' local poses are left alone, and so are their world
// rotations.
void uModel::shiftOrigin(Vector3& offset, Vector3& origin) {
    uCoord::shiftOrigin(offset, origin);
    for (u32 i = 0; mpJoint != nullptr && i < mJointNum; ++i) {
        Matrix44& m = mpJoint[i].mWmat;
        m.m[3][0] += offset.x;
        m.m[3][1] += offset.y;
        m.m[3][2] += offset.z;
    }
}

void uModel::move() {
    updateDrawMasks();
    updateJointAttributeTexture();
    updateMotion();
    updateLocalMatrix();
    updateWorldMatrix();
}

// Setting the model already held does nothing. Otherwise there are three outcomes: the same layout
// keeps joints and pose, the same count with other records refills the existing block, and a
// different count or null frees everything sized by the joints.
void uModel::setModel(rModel* model) {
    if (model == mpModel)
        return;
    mModelStatus = 0;

    // The mask caps the count at 255, so the highest index is 254 and never collides with
    // kNoJoint.
    const u32 newCount = model != nullptr ? model->mJointNum & 0xFFu : 0;
    bool rebuild = true;
    // Has to run before uBaseModel::setModel, while mpModel is still the old model.
    if (model != nullptr && newCount == mJointNum && mpModel != nullptr &&
        sameJointLayout(*model, *mpModel, mJointNum))
        rebuild = false;

    // Links into joints that are freed or rebuilt would dangle: their constraints let go first.
    if (rebuild)
        detachConstraints();
    if (model == nullptr || newCount != mJointNum) {
        if (sScene* scene = sScene::spInstance)
            scene->releasePaletteSlot(static_cast<MatrixPaletteSlot>(mPaletteSlot));
        mPaletteSlot = -1;
        destroyJoints();
        unitAllocator()->free(mpJointOrder);
        mpJointOrder = nullptr;
        // Zeroed together with the arrays, so the early returns below leave a consistent unit
        // without joints.
        mJointNum = 0;
        unitAllocator()->free(mpSavedPose);
        mpSavedPose = nullptr;
        freeLayerBlocks();
    }

    uBaseModel::setModel(model);
    if (mpModel == nullptr) {
        mpJointNoTable = kNoJointTable;
        createUpdateTargets();
        return;
    }
    mpJointNoTable = mpModel->mJointNoTable;

    if (mpJoint == nullptr && newCount > 0) {
        const u64 bytes = kJointHeaderBytes + u64{newCount} * sizeof(Joint);
        void* block = jointAllocator()->allocate(static_cast<u32>(bytes), 16);
        auto* order = static_cast<u8*>(unitAllocator()->allocate(newCount, 16));
        auto* saved =
            static_cast<JointSavedPose*>(unitAllocator()->allocate(newCount * sizeof(JointSavedPose), 16));
        // The hierarchy needs all three for every joint: without one the unit drops the model.
        if (block == nullptr || order == nullptr || saved == nullptr) {
            jointAllocator()->free(block);
            unitAllocator()->free(order);
            unitAllocator()->free(saved);
            uBaseModel::setModel(nullptr);
            mpJointNoTable = kNoJointTable;
            createUpdateTargets();
            return;
        }
        std::memcpy(block, &newCount, sizeof(newCount));
        auto* joints = reinterpret_cast<Joint*>(static_cast<u8*>(block) + kJointHeaderBytes);
        for (u32 i = 0; i < newCount; ++i)
            new (&joints[i]) Joint();
        // Members are assigned only once all three allocations have succeeded.
        mpJointBlock = block;
        mpJoint = joints;
        mpJointOrder = order;
        mJointNum = newCount;
        for (u32 i = 0; i < newCount; ++i)
            new (&saved[i]) JointSavedPose();
        mpSavedPose = saved;
        allocateLayerBlocks();
        if ((mDrawState & kDrawStateNoPalette) == 0) {
            if (sScene* scene = sScene::spInstance)
                mPaletteSlot = static_cast<s32>(scene->reservePaletteSlot(newCount));
        }
    }

    // Also runs on a block kept from the old model, so fields not assigned here, such as
    // mShaderAttributes, carry over in that case.
    if (rebuild && mpJoint != nullptr) {
        for (u32 i = 0; i < mJointNum; ++i) {
            const rModel::JointInfo& info = mpModel->mpJointInfo[i];
            Joint& joint = mpJoint[i];
            joint.mNo = info.mNo;
            joint.mParent = info.mParent;
            joint.mSymmetry = info.mMirror;
            joint.mAttr = 0;
            joint.mType = 0;
            joint.mLength = info.mLength;
            joint.mOffset = {info.mOffset[0], info.mOffset[1], info.mOffset[2], 0.0f};
            joint.mWmat = mpModel->mpJointMatrix[i];
            joint.mpConstraint = nullptr;
            joint.mTrans = joint.mOffset;
            joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
            // Derived from mWmat, so the model's matrix must be copied first.
            joint.mQuat = rotationQuaternion(joint.mWmat);
            joint.mDepFlags &= static_cast<u8>(~Joint::kDepOnPath);
            joint.mDepth = 0;
            joint.mpOwner = this;
        }
        // Counts direct children by parent index: parents {255, 0, 0, 1} give {2, 1, 0, 0}. The
        // array covers every value a u8 parent can take.
        u8 children[kJointNumbers] = {};
        for (u32 i = mJointNum; i > 0; --i)
            if (mpJoint[i - 1].mParent != kNoJoint)
                ++children[mpJoint[i - 1].mParent];
        for (u32 i = 0; i < mJointNum; ++i)
            mpJoint[i].mChildNum = children[i];
        // Comes after the loops above, once every joint has its new parent, owner and cleared
        // depth.
        initJointOrder();
        // The layers' cursors name joints of the old model: every active layer binds again.
        for (u32 i = 0; i < mBlendNum; ++i)
            mMotion[i].mState |= Motion::kStateBindPending;
    }
    createUpdateTargets();
}

void uModel::updateJointAttributeTexture() {
    const u32 buffer = currentRenderBuffer();
    nDraw::Texture*& texture = mpJointAttrTexture[buffer];
    // Only the current buffer's texture is released here; the other one goes when the parity next
    // selects it.
    if ((mRenderAttr & (1u << 29)) == 0) {
        if (texture != nullptr)
            texture->release();
        texture = nullptr;
        return;
    }
    if (texture == nullptr) {
        // Four f32 a texel; a failed allocation tries again next frame.
        texture = new (size_t{16}) nDraw::Texture(kJointAttrTexels, 1, 1, 1, 4, 0, nullptr, nullptr);
        if (texture == nullptr)
            return;
    }
    nDraw::LockedRect locked;
    texture->lock(&locked, 0, 0, nullptr);
    if (locked.pointer == nullptr)
        return;
    auto* texels = static_cast<f32*>(locked.pointer);
    for (u32 i = 0; i < mJointNum && i < kJointAttrTexels && mpJoint != nullptr; ++i) {
        const u32 colour = mpJoint[i].mShaderAttributes;
        // Channel c comes from byte c, scaled to 0..1: 0x80FF0040 gives red 64/255 (about 0.25),
        // green 0, blue 1 and alpha 128/255 (about 0.5).
        for (u32 c = 0; c < 4; ++c)
            texels[i * 4 + c] = static_cast<f32>((colour >> (8 * c)) & 0xFFu) / 255.0f;
    }
    texture->unlock(0);
}
