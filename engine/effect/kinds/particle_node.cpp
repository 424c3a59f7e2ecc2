// The particle node's life: its set-up from the element, its states, its loops and its transform.
// The draw and the curves are in particle_node_writers.cpp, the endless variant in
// particle_node_infinite.cpp.

#include "engine/effect/kinds/particle_node.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"

#include <cmath>
#include <cstring>

// Runs one particle node from set-up to retirement. init sizes it from the effect list element,
// and start loads the block's values and texture cells. After that, stepStates drives a state
// machine once per update: it places the node, waits out a delay, begins the life record, steps
// it, and retires or re-arms the node. animate separately advances the loop timer that stepLife
// tests to decide whether the node has run out. The two sides meet in mTimer, mLoopsLeft and
// mEmitState, and stop redirects all of them by turning an endless node into one with a finite
// run-out.
DV_DEFINE_CLASS(cParticleNode)

namespace particle_node {

constexpr u32 kKindMask = 0xFF;
// Four bits, so the mode written by init must fit 0 to 15; beginLife and stepLife give their own
// handling to 1 to 8.
constexpr u32 kSortModeMask = 0xFu << ParticleKindBits::kSortModeShift;
constexpr u32 kRecordAlignment = 16;
// A slot whose scale inheritance (bits 20-23 of its first word) is set scales the node itself.
constexpr u32 kScaleInheritShift = 20;
// Cleared together when stepStates retires the node.
constexpr u32 kRunningBits = ParticleState::kEnabled | ParticleState::kVisible | ParticleState::kRunning;

// Works because the alignment is a power of two: 20 + 15 = 35, masked to 32, while 16 stays 16 and
// 0 stays 0.
u32 roundUp16(u32 bytes) {
    return (bytes + kRecordAlignment - 1) & ~(kRecordAlignment - 1);
}

// A curve is four consecutive vectors of four floats, 64 bytes from the given offset.
void readCurve(Vector4 out[4], const EffectDataView& block, u32 at) {
    for (u32 k = 0; k < 4; ++k)
        out[k] = {block.f32At(at + 16 * k), block.f32At(at + 16 * k + 4), block.f32At(at + 16 * k + 8),
                  block.f32At(at + 16 * k + 12)};
}

} // namespace particle_node

bool cParticleNode::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    using namespace particle_node;
    if (!cParticleManager::init(owner, elementIndex, chainPosition))
        return false;
    const rEffectList* list = owner->mpEffectList;
    EffectListElement element{};
    list->getElement(elementIndex, &element);
    // A word below 256 carries no offset: no such block.
    mParticleBlock = effectListBlock(list, element.blockOffset(EffectListElement::kParticle));
    mThirdBlock = effectListBlock(list, element.blockOffset(EffectListElement::kThird));
    const u32 sortMode = element.tag(EffectListElement::kThird) >> 4;
    // The low byte and the sort mode are replaced while the other kind bits survive. This comes
    // before the buffer size, which depends on the mode.
    mKindBits = (mKindBits & ~(kKindMask | kSortModeMask)) | element.tag(EffectListElement::kParticle) |
                (sortMode << ParticleKindBits::kSortModeShift);

    u32 count = mCommonBlock.u16At(NodeCommon::kInstanceCount);
    // Without the full-count flag the volume setting thins the node: 16 instances become 5 at
    // volume 0 and 9 at volume 1, and stay 16 at higher settings.
    if ((mCommonBlock.u32At(CommonBlock::kFlags) & NodeCommon::kFlagFullCount) == 0) {
        const u32 volume = mSeedWord >> ParticleSeedWord::kVolumeShift;
        if (volume == 0)
            count = count * 5 / 16;
        else if (volume == 1)
            count = count * 9 / 16;
    }
    // Integer division can reach zero, as 3 * 5 / 16 does, so at least one instance is kept.
    mInstanceCount = static_cast<u16>(count == 0 ? 1 : count);
    mActiveCount = mInstanceCount;
    // One header record followed by the life record, whose size depends on the sort mode;
    // lifeHeader and lifeRecord rely on this layout.
    mBufferSize = roundUp16(sortKeySizeForMode(*this)) + static_cast<u32>(sizeof(ParticleRecord));
    return true;
}

void cParticleNode::loadNodeParams() {
    using namespace particle_node;
    // Both draws use the same counter, size first and spin second, so swapping these statements
    // would exchange the values they receive.
    const f32 sizeDraw = EffectRandomTable::nextFloat(mCounterA);
    const f32 spinDraw = EffectRandomTable::nextFloat(mCounterA);
    mRandomSize = mCommonBlock.f32At(NodeCommon::kRandomSizeBase) +
                  mCommonBlock.f32At(NodeCommon::kRandomSizeRange) * sizeDraw;
    const f32 spin = (mParticleBlock.f32At(NodeBlock::kSpinBase) +
                      mParticleBlock.f32At(NodeBlock::kSpinRange) * spinDraw) *
                     256.0f;
    // Kept to 16 bits as the record carries it; a value past the integer range saturates first.
    const f32 clamped = spin > 2147483520.0f ? 2147483520.0f : spin < -2147483648.0f ? -2147483648.0f : spin;
    // The narrowing wraps instead of saturating: a scaled spin of 40000 is kept as -25536.
    mSpin = static_cast<s16>(static_cast<u16>(static_cast<u32>(static_cast<s32>(clamped))));
    mSizeFactor = 1.0f;
    readCurve(mCentre, mParticleBlock, NodeBlock::kCentreCurve);
    readCurve(mExtent, mParticleBlock, NodeBlock::kExtentCurve);
    readCurve(mColour, mParticleBlock, NodeBlock::kColourCurve);
    readCurve(mShape, mParticleBlock, NodeBlock::kShapeCurve);

    mSortKey = SortKey{};
    packSortKey(mSortKey, mParticleBlock.u8At(NodeBlock::kSortCode),
                mParticleBlock.u16At(NodeBlock::kOrientationFlags),
                mpOwner != nullptr ? mpOwner->buildDrawFlags(mParticleBlock) : 0);
    mPeriod = mParticleBlock.u16At(NodeBlock::kPeriod);
    // The timer gains this much per animate at rate 1. A period of 60 gives 1/30, so one unit
    // takes 30 steps and the stretch from -1 to 1 takes the full 60. A zero period avoids the
    // division and crosses a unit in one step.
    mSpeed = mPeriod != 0 ? 2.0f / static_cast<f32>(mPeriod) : 1.0f;
    mLoopCount = mParticleBlock.u16At(NodeBlock::kLoopCount);
    mCurveBasis = mParticleBlock.u8At(NodeBlock::kCurveBasis);
    const f32 maxCell = mParticleBlock.f32At(NodeBlock::kMaxCell);
    // Truncated, then its low byte; a value past the integer range (or NaN) counts as 0.
    const s32 whole = maxCell > -2147483648.0f && maxCell < 2147483520.0f ? static_cast<s32>(maxCell) : 0;
    // A maximum of 300.7 truncates to 300 and is stored as 44.
    const u32 maxByte = static_cast<u32>(whole) & 0xFFu;
    mPatternWord =
        (mPatternWord & ~(0xFFu << NodePattern::kMaxCellShift)) | (maxByte << NodePattern::kMaxCellShift);
    mSpreadShape = mParticleBlock.u8At(NodeBlock::kSpreadShape);

    // start changes the cell fields only when there is an animation, so the values set here remain
    // in force for a node without one.
    if (mpElementInfo == nullptr || mpElementInfo->mpEffectAnim == nullptr) {
        // The whole first texture is the one cell; without a texture the cell is empty and nothing
        // is drawn.
        const rTexture* texture = mpElementInfo != nullptr ? mpElementInfo->mpTexture[0] : nullptr;
        mPatternOrigin[0] = mPatternOrigin[1] = 0;
        mCellSize = static_cast<u16>(texture != nullptr ? texture->mTextureWidth : 0);
        mColumns = 1;
        mPatternWord = (mPatternWord & ~(NodePattern::kCellCountMask | NodePattern::kGrid)) | 1u;
    }
}

// The parameters are loaded first because the writer selector needs mCurveBasis and resetLoop
// needs mLoopCount.
void cParticleNode::start() {
    cParticleManager::start();
    loadNodeParams();
    const rEffectAnim* anim = mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr;
    const u32 nodeFlags = mParticleBlock.u16At(NodeBlock::kNodeFlags);
    if (anim != nullptr) {
        const EffectDataView body = anim->body();
        // The block's group number indexes fixed-size group records at the start of the animation
        // body.
        const EffectDataView group =
            body.from(mParticleBlock.u8At(NodeBlock::kGroup) * NodeAnimGroup::kBytes);
        u32 count = 1;
        // A grid takes its origin, columns, cell count and cell size straight from the group.
        // Otherwise the group holds an offset from the body to a cell table, and the block's cell
        // number picks a single entry there.
        if ((nodeFlags & NodeBlock::kFlagGrid) != 0) {
            mPatternWord |= NodePattern::kGrid;
            mPatternOrigin[0] = group.s32At(NodeAnimGroup::kOriginX);
            mPatternOrigin[1] = group.s32At(NodeAnimGroup::kOriginY);
            mColumns = group.u16At(NodeAnimGroup::kColumns);
            count = group.u16At(NodeAnimGroup::kCellCount);
            mCellSize = group.u16At(NodeAnimGroup::kCellSize);
        } else {
            mPatternWord &= ~NodePattern::kGrid;
            const EffectDataView cell =
                body.from(group.u32At(NodeAnimGroup::kCells))
                    .from(mParticleBlock.u16At(NodeBlock::kCell) * NodeAnimGroup::kCellBytes);
            // Cell origins are signed 16-bit values, so 0xFFFF becomes -1 rather than 65535.
            mPatternOrigin[0] = static_cast<s16>(cell.u16At(0));
            mPatternOrigin[1] = static_cast<s16>(cell.u16At(2));
            mCellSize = cell.u16At(4);
            mColumns = 1;
        }
        mPatternWord = (mPatternWord & ~NodePattern::kCellCountMask) | (count & NodePattern::kCellCountMask);
    }
    // Gives 0 to 3: the grid adds 2 and a non-zero curve basis adds 1. It must follow the pattern
    // set-up above, which settles the grid bit.
    mWriterSelector =
        static_cast<u8>(((mPatternWord & NodePattern::kGrid) != 0 ? 2 : 0) + (mCurveBasis != 0 ? 1 : 0));
    // Settled before resetLoop, which chooses the starting timer by it.
    if ((nodeFlags & NodeBlock::kFlagStartBorn) != 0)
        mPatternWord |= NodePattern::kStartBorn;
    else
        mPatternWord &= ~NodePattern::kStartBorn;
    resetLoop();
}

void cParticleNode::setViewFractions() {
    for (f32& f : mViewFraction)
        f = 1.0f;
}

// mLoopsLeft counts the loops after the current one, so a loop count of 3 stores 2. A loop count
// of zero means endless, and mLoopsLeft is then unused.
void cParticleNode::resetLoop() {
    if (mLoopCount != 0) {
        mPatternWord &= ~NodePattern::kEndless;
        mLoopsLeft = static_cast<u16>(mLoopCount - 1);
    } else {
        mPatternWord |= NodePattern::kEndless;
        mLoopsLeft = 0;
    }
    // Not start-born: each instance is born as the timer passes its random phase.
    mTimer = isStartBorn() ? 0.0f : -1.0f;
    setViewFractions();
}

// Modes 1, 2, 5 and 6, the ones that use a LifeFade record, take the hold bit from bit 0 of the
// third block's hold word. Every other mode always holds.
void cParticleNode::applyHoldRule() {
    const u32 mode = sortMode();
    const bool fromBlock = mode == 1 || mode == 2 || mode == 5 || mode == 6;
    const bool hold = !fromBlock || (mThirdBlock.u32At(LifeBlock::kHoldWord) & 1u) != 0;
    mKindBits = hold ? mKindBits | ParticleKindBits::kHoldUntilStopped
                     : mKindBits & ~ParticleKindBits::kHoldUntilStopped;
}

void cParticleNode::resetRandom() {
    cParticleManager::resetRandom();
    applyHoldRule();
    resetLoop();
}

void cParticleNode::restart() {
    cParticleManager::restart();
    applyHoldRule();
    // Read again from the block because stop replaces the count with 2 when it ends an endless
    // node.
    mLoopCount = mParticleBlock.u16At(NodeBlock::kLoopCount);
    resetLoop();
}

void cParticleNode::stop(bool immediate) {
    cParticleManager::stop(immediate);
    if ((mCommonFlags & NodeCommon::kFlagFinishAtOnce) != 0)
        mState |= ParticleState::kFinishAtOnce;
    // An immediate stop skips this path, so it finishes the node even when the element asks for a
    // restart. Returning here leaves the stopping bits below unset, and the next stepStates draws
    // a new delay.
    if ((mCommonFlags & NodeCommon::kFlagRestartOnStop) != 0 && !immediate) {
        mEmitState = NodeEmitState::kWaitingRestart;
        return;
    }
    // The running bit is set along with the stopping bit because stepStates retires a node only
    // when both are present, and stepLife shows no instances without it.
    mState |= ParticleState::kStopping | ParticleState::kRunning;
    mEmitState = NodeEmitState::kFinishing;
    if (isEndless()) {
        // Runs out this cycle under the looping rule, then one last cycle.
        mPatternWord &= ~NodePattern::kEndless;
        // With one loop left, a timer at 0.7 runs on to 1, wraps once and uses up that loop, then
        // runs to 1 again before stepLife reports the end.
        mLoopCount = 2;
        mLoopsLeft = 1;
    }
}

void cParticleNode::beginFrame() {
    cParticleManager::beginFrame();
    if (mpOwner != nullptr)
        mpOwner->onNodeBeginFrame(this);
    mState |= NodeState::kBeganFrame;
}

// Sized by mInstanceCount, which init fixes, and not by mActiveCount, which falls to 0 and comes
// back as the node runs.
bool cParticleNode::allocGpuBuffer() {
    return replaceGpuBuffer(&sGpuParticle::createBuffer, mInstanceCount);
}

void cParticleNode::updateTransform() {
    using namespace particle_node;
    // Computed afresh on each call, so the joint's scale multiplied in below does not build up
    // from frame to frame.
    mSizeFactor = mRandomSize * (mpOwner != nullptr ? mpOwner->mParticleScale : 1.0f);
    if (mpJointSlot != nullptr) {
        mNodeMatrix = mpJointSlot->mPrimaryMatrix;
        // Only a slot whose four inheritance bits are all zero contributes its uniform scale;
        // otherwise the primary matrix is used as copied.
        if (((mpJointSlot->mFlagsA >> kScaleInheritShift) & 0xFu) == 0) {
            mSizeFactor *= mpJointSlot->mUniformScale;
            mpJointSlot->getScaledFrameMatrix(mNodeMatrix);
        }
    } else {
        // Without a joint the node is unrotated and sits at the owner's position, or at the origin
        // when there is no owner.
        mNodeMatrix = identityMatrix();
        if (mpOwner != nullptr)
            setMatrixRow(mNodeMatrix, 3, {mpOwner->mPos.x, mpOwner->mPos.y, mpOwner->mPos.z, 1.0f});
    }
    switch (classifyViews()) {
    case 2:
        stop(true);
        break;
    case 3:
        // stop sets the finishing state, so the out-of-view state has to be written after it. With
        // the active count at 0, the closing test in stepStates then retires the node in this same
        // update.
        stop(true);
        mEmitState = NodeEmitState::kOutOfView;
        mActiveCount = 0;
        break;
    default:
        break;
    }
    updateDrawParams();
    if (mpOwner != nullptr)
        mpOwner->onNodeTransform(this);
    mState |= NodeState::kTransformed;
}

// Moves only the translation row. updateTransform rebuilds the matrix on every update, so the
// shift lasts until the next one.
void cParticleNode::shiftOrigin(const Vector3& offset) {
    mNodeMatrix.m[3][0] += offset.x;
    mNodeMatrix.m[3][1] += offset.y;
    mNodeMatrix.m[3][2] += offset.z;
}

// Null when the buffer is absent or cannot hold a header. beginLife then does nothing, and
// stepLife leaves mFade alone and goes by the loops only.
ParticleRecord* cParticleNode::lifeHeader() const {
    if (mpBuffer == nullptr || mBufferSize < sizeof(ParticleRecord))
        return nullptr;
    return static_cast<ParticleRecord*>(mpBuffer);
}

u8* cParticleNode::lifeRecord() const {
    return lifeHeader() != nullptr ? static_cast<u8*>(mpBuffer) + sizeof(ParticleRecord) : nullptr;
}

void cParticleNode::beginLife() {
    ParticleRecord* header = lifeHeader();
    if (header == nullptr)
        return;
    constexpr u8 kKeptHalfBits = 0xF0;
    // The upper four bits survive from the previous life; the lower four are replaced.
    header->mHalfBits =
        static_cast<u8>((header->mHalfBits & kKeptHalfBits) | ParticleRecord::kHalfBitsAllocated);
    header->mTexIndex = 0;
    header->mTag = 0;
    header->mAge = 0;
    header->mParticleState = 0;
    header->mpUnit = nullptr;

    LifeParticle life;
    life.mFlags = header->mFrameFlags;
    u8* record = lifeRecord();
    f32 value = 1.0f;
    switch (sortMode()) {
    case 1:
    case 2:
        initLifeFade(life, *reinterpret_cast<LifeFade*>(record));
        break;
    case 3:
    case 4:
        initLifeTrack(life, *reinterpret_cast<LifeTrack*>(record));
        break;
    case 5:
    case 6:
        initLifeDelayed(life, *reinterpret_cast<LifeFade*>(record));
        break;
    case 7:
    case 8:
        initLifeCurve(life, *reinterpret_cast<LifeCurve*>(record));
        break;
    default:
        // Modes without a life record store a constant 1 here, and stepLife never changes it, so
        // their fade stays full.
        std::memcpy(record, &value, sizeof(value));
        break;
    }
    // stepLife too reads the fade as the first float of the record in every mode, so each record
    // type must keep that value first.
    std::memcpy(&value, record, sizeof(value));
    if ((mKindBits & ParticleKindBits::kSquaredFade) != 0) {
        value *= value;
        std::memcpy(record, &value, sizeof(value));
    }
}

bool cParticleNode::stepLife() {
    bool alive = true;
    if (ParticleRecord* header = lifeHeader()) {
        header->flipBuffers(0);
        LifeParticle life;
        life.mFlags = header->mFrameFlags;
        life.mStateFlags = header->mParticleState;
        life.mAge = header->mAge;
        u8* record = lifeRecord();
        // The grouping must match the switch in beginLife, since each case reinterprets the same
        // bytes as the type initialised there.
        switch (sortMode()) {
        case 1:
        case 2:
            alive = updateLifeFade(life, *reinterpret_cast<LifeFade*>(record));
            break;
        case 3:
        case 4:
            alive = updateLifeTrack(life, *reinterpret_cast<LifeTrack*>(record));
            break;
        case 5:
        case 6:
            alive = updateLifeDelayed(life, *reinterpret_cast<LifeFade*>(record));
            break;
        case 7:
        case 8:
            alive = updateLifeCurve(life, *reinterpret_cast<LifeCurve*>(record));
            break;
        default:
            break;
        }
        f32 value = 1.0f;
        std::memcpy(&value, record, sizeof(value));
        // Only the copy that goes to mFade is squared, 0.5 giving 0.25; the record is not written
        // back, as the next step continues from it.
        if ((mKindBits & ParticleKindBits::kSquaredFade) != 0)
            value *= value;
        mFade = value;
    }
    // Two things end the node: its life running out, or a finite node having no loops left with
    // the timer at 1 or beyond. The timer itself moves only in animate.
    if (alive && (isEndless() || mLoopsLeft != 0 || mTimer < 1.0f)) {
        mActiveCount = (mState & ParticleState::kRunning) != 0 ? mInstanceCount : 0;
        return true;
    }
    mActiveCount = 0;
    return false;
}

// Cases fall through on purpose, so a node with no delay goes from created to its first life step
// within one update. Returns false when the node has finished.
bool cParticleNode::stepStates(bool infinite) {
    using namespace NodeEmitState;
    updateTransform();
    switch (mEmitState) {
    case kCreated:
        mStartDelay = mpJointSlot != nullptr ? mpJointSlot->mDelay : 0;
        mEmitState = kDelaying;
        [[fallthrough]];
    case kDelaying:
        // A delay of 3 uses up three updates, and the node begins on the fourth.
        if (mStartDelay != 0) {
            --mStartDelay;
            break;
        }
        startVibration();
        mEmitState = kBeginning;
        [[fallthrough]];
    case kBeginning:
        if (infinite)
            beginStaticTable();
        else
            resetLoop();
        // Runs once per start, including each start after a restart delay, so the record is fresh
        // before the first stepLife.
        beginLife();
        mEmitState = kRunning;
        [[fallthrough]];
    case kRunning:
    case kFinishing:
        // stepLife has already set the active count to 0, so unless stop re-arms the node for a
        // restart, the test at the end retires it in this update.
        if (!stepLife())
            stop(false);
        break;
    case kWaitingRestart: {
        const u32 r = EffectRandomTable::nextInteger(mCounterA);
        // The delay is drawn between two adjacent 16-bit bounds, and counting begins on the next
        // update.
        mStartDelay = static_cast<u16>(randomIntRange(mCommonBlock.u16At(NodeCommon::kRestartDelay),
                                                      mCommonBlock.u16At(NodeCommon::kRestartDelay + 2), r));
        mEmitState = kDelaying;
        break;
    }
    default: // idle, out of view
        break;
    }
    mState &= ~NodeState::kClearedEachUpdate;
    // A stopping node stays alive while it still has active instances; waiting for a restart or a
    // delay does not retire it unless the stopping bit is set.
    if (mActiveCount == 0 && (mState & ParticleState::kStopping) != 0 &&
        (mState & ParticleState::kRunning) != 0) {
        stopFeedback();
        mState &= ~particle_node::kRunningBits;
        return false;
    }
    return true;
}

bool cParticleNode::update() {
    return stepStates(false);
}

void cParticleNode::animate() {
    // The timer stands still while the node is delayed, waiting for a restart or out of view.
    if (mEmitState != NodeEmitState::kRunning && mEmitState != NodeEmitState::kFinishing)
        return;
    const f32 rate = mpOwner != nullptr ? mpOwner->mDeltaTimeRate : 1.0f;
    const f32 x = mTimer + rate * mSpeed;
    if (isEndless()) {
        // Truncation drops whole cycles, so 1.25 becomes 0.25, while -0.4 stays -0.4 and the
        // lead-in before birth is not cut short.
        mTimer = x - std::trunc(x);
        return;
    }
    mTimer = x;
    const f32 c = std::trunc(x);
    if (mLoopsLeft != 0 && c >= 1.0f) {
        // Wraps only while loops remain; in the last loop the timer runs past 1.
        mTimer = x - c;
        // A long step can cross several loops: with 3 left, 2.3 leaves 1 and the timer at about
        // 0.3. Comparing as floats first stops the subtraction going below zero and keeps a huge
        // step out of the 16-bit conversion.
        mLoopsLeft =
            c >= static_cast<f32>(mLoopsLeft) ? 0 : static_cast<u16>(mLoopsLeft - static_cast<u16>(c));
    }
}
