// The endless particle node: its instances are evaluated by the node buffer from one static record
// each, written once when the node begins; per frame only the buffer's time, matrix and colour
// keys change.

#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/kinds/particle_node.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"

#include <algorithm>

// Drives the endless node by writing one static record per instance into the node buffer and
// afterwards changing only that buffer's state. The start, resetRandom and restart methods each
// finish in setEndless, so the endless flag is in place before stepStates reaches
// beginStaticTable, which builds the box or shell table if the buffer is still empty. From then on
// animate moves the buffer's time and matrix, and draw sets its colour keys for the view and
// submits it. Each step that touches the buffer goes through nodeBuffer and does nothing when that
// returns null.
DV_DEFINE_CLASS(cParticleNodeInfinite)

namespace particle_node_infinite {

constexpr u32 kStaticColour = 0x00FFFFFFu;

// Truncated toward zero into 16 bits; values past the 32-bit range saturate first, NaN gives 0.
u16 trunc16(f32 v) {
    // The test is written as a negated greater-than so that NaN also lands here. The low half of
    // the smallest 32-bit integer is 0, so both cases share one result.
    if (!(v > -2147483648.0f))
        return 0;
    // This limit is the largest float below 2^31; a cast from anything above it would be
    // undefined. 0xFFFF is the low half of the largest 32-bit integer.
    if (v >= 2147483520.0f)
        return 0xFFFF;
    // Only the low 16 bits survive, so 70000 gives 4464 and -1.5 gives 0xFFFF.
    return static_cast<u16>(static_cast<u32>(static_cast<s32>(v)));
}

// Zero texels give 0 instead of a division by zero, so without a texture the pattern rectangle
// collapses to zeros rather than infinities.
f32 reciprocal(u32 texels) {
    return texels != 0 ? 1.0f / static_cast<f32>(texels) : 0.0f;
}

} // namespace particle_node_infinite

cParticleNodeInfinite::cParticleNodeInfinite() {
    mPatternWord |= NodePattern::kInfinite;
}

bool cParticleNodeInfinite::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    return cParticleNode::init(owner, elementIndex, chainPosition);
}

// Runs after the base class calls in each caller, so its values win over what they left. The
// fractions are set last, with the endless flag and the zero loop count already in place.
void cParticleNodeInfinite::setEndless() {
    mPatternWord |= NodePattern::kEndless;
    mLoopsLeft = 0;
    setViewFractions();
}

void cParticleNodeInfinite::start() {
    cParticleManager::start();
    loadNodeParams();
    if (const rEffectAnim* anim = mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr) {
        // Always the group form: the buffer lays the cells out in a grid.
        const EffectDataView group =
            anim->body().from(mParticleBlock.u8At(NodeBlock::kGroup) * NodeAnimGroup::kBytes);
        // Without an animation this block is skipped and the pattern keeps what loadNodeParams
        // left. Groups are 32 bytes apart, so group 2 is read from byte 64 of the body.
        mPatternOrigin[0] = group.s32At(NodeAnimGroup::kOriginX);
        mPatternOrigin[1] = group.s32At(NodeAnimGroup::kOriginY);
        mColumns = group.u16At(NodeAnimGroup::kColumns);
        mCellSize = group.u16At(NodeAnimGroup::kCellSize);
        // Replaces only the low 16 bits; the maximum cell and the flags share the word and must
        // survive.
        mPatternWord = (mPatternWord & ~NodePattern::kCellCountMask) | group.u16At(NodeAnimGroup::kCellCount);
    }
    // The timer keeps running across starts.
    setEndless();
}

void cParticleNodeInfinite::resetRandom() {
    cParticleManager::resetRandom();
    applyHoldRule();
    setEndless();
}

void cParticleNodeInfinite::restart() {
    cParticleManager::restart();
    applyHoldRule();
    setEndless();
}

// The buffer is sized by the same count that buildTable later pushes, so mInstanceCount must not
// grow between the two.
bool cParticleNodeInfinite::allocGpuBuffer() {
    return replaceGpuBuffer(&sGpuParticle::createNodeBuffer, mInstanceCount);
}

GpuParticleNodeBuffer* cParticleNodeInfinite::nodeBuffer() const {
    // The inherited pointer can hold another buffer kind, so the kind is checked before the
    // downcast.
    if (mpGpuBuffer == nullptr || mpGpuBuffer->kind() != GpuParticleBuffer::kNode)
        return nullptr;
    return static_cast<GpuParticleNodeBuffer*>(mpGpuBuffer);
}

void cParticleNodeInfinite::beginStaticTable() {
    setEndless();
    // The buffer keeps its quads across restarts: the table is built once.
    const GpuParticleNodeBuffer* buffer = nodeBuffer();
    // Because a filled buffer is kept, the seed, size factor, curves and joint scale in use are
    // those of the first build. With no buffer the code falls through and buildTable returns at
    // once.
    if (buffer != nullptr && buffer->verticesWritten() != 0)
        return;
    if (mSpreadShape == 0)
        buildBoxTable();
    else
        buildShellTable();
}

bool cParticleNodeInfinite::update() {
    return stepStates(true);
}

NodeStaticRecord cParticleNodeInfinite::staticRecord(u32 i, bool shell) const {
    using namespace particle_node_infinite;
    NodeStaticRecord r{};
    if (shell) {
        const Vector4 d = randomDirection(i);
        r.mRandom[0] = d.x;
        r.mRandom[1] = d.y;
        r.mRandom[2] = d.z;
    } else {
        // Uses the same three table entries as the box branch of spreadPoint, mapped from 0..1 to
        // -1..1: an entry of 0.25 gives -0.5. For i = 3 the offsets are 6, 8 and 10.
        r.mRandom[0] = 2.0f * seedFloat(2 * i) - 1.0f;
        r.mRandom[1] = 2.0f * seedFloat(2 * i + 2) - 1.0f;
        r.mRandom[2] = 2.0f * seedFloat(2 * i + 4) - 1.0f;
    }
    r.mColor = kStaticColour;
    const f32 cell = static_cast<f32>(mCellSize);
    const f32 base = mParticleBlock.f32At(NodeBlock::kInstanceSizeBase);
    const f32 range = mParticleBlock.f32At(NodeBlock::kInstanceSizeRange);
    const f32 a = base * cell * mSizeFactor;
    const f32 b = (base + range) * cell * mSizeFactor;
    // The range may be negative, so the ends are ordered first. Base 2, range -1, cell size 32 and
    // factor 1 give ends 64 and 32, and the size falls between 32 and 64.
    const f32 sizeMin = std::min(a, b);
    r.mSize = static_cast<s16>(trunc16(sizeMin + seedFloat(i + 3) * (std::max(a, b) - sizeMin)));
    r.mValueU = 0;
    const f32 period = static_cast<f32>(mPeriod);
    // The period is the shortest lifetime and the random part is added to it: period 60, range 30
    // and a random of 0.5 give 75 frames. The sum is cut to 16 bits.
    r.mLifetime = static_cast<u16>(
        trunc16(seedFloat(i + 4) * static_cast<f32>(mParticleBlock.u16At(NodeBlock::kLifetimeRange))) +
        mPeriod);
    // The phase is a share of the period, not of the longer lifetime: 0.25 of 60 frames is 15.
    r.mPhase = static_cast<s16>(trunc16(seedFloat(i) * period));
    r.mCell =
        static_cast<u8>(randomIntRange(mParticleBlock.u16At(NodeBlock::kCell),
                                       mParticleBlock.u16At(NodeBlock::kCellRange), seedInteger(i + 5)));
    r.mOne = 1;
    r.mValue = mParticleBlock.f32At(NodeBlock::kValueBase) +
               seedFloat(i + 6) * mParticleBlock.f32At(NodeBlock::kValueRange);
    r.mSpin = mSpin;
    return r;
}

void cParticleNodeInfinite::buildTable(bool shell) {
    using namespace particle_node_infinite;
    GpuParticleNodeBuffer* buffer = nodeBuffer();
    if (buffer == nullptr)
        return;
    buffer->mValueP = kNodeTimeWrap;
    // The buffer receives control points rather than polynomial coefficients, so it must also be
    // told which basis they belong to.
    buffer->mModeA = mCurveBasis == 0 ? 1u : 0u;
    buffer->mModeB = 3;
    buffer->mModeC = 1;
    const u32 columns = mColumns;
    // Rounds up so that a partly filled last row counts: 10 cells in 4 columns make 3 rows. Zero
    // columns give zero rows instead of a division by zero.
    const u32 rows = columns != 0 ? (cellCount() + columns - 1) / columns : 0;
    rTexture* texture = mpElementInfo != nullptr ? mpElementInfo->mpTexture[0] : nullptr;
    const f32 invWidth = reciprocal(texture != nullptr ? texture->mTextureWidth : 0);
    const f32 invHeight = reciprocal(texture != nullptr ? texture->mTextureHeight : 0);
    const f32 ox = static_cast<f32>(mPatternOrigin[0]);
    const f32 oy = static_cast<f32>(mPatternOrigin[1]);
    // The grid's corners as texture fractions: origin 64, 4 columns of 32 texels and a width of
    // 256 run from 0.25 to 0.75.
    const f32 rect[4] = {ox * invWidth, oy * invHeight,
                         (ox + static_cast<f32>(columns * mCellSize)) * invWidth,
                         (oy + static_cast<f32>(rows * mCellSize)) * invHeight};
    buffer->setPatternTexture(texture, rect, rows, columns, cellCount());
    const Vector4 scale = mpJointSlot != nullptr ? mpJointSlot->mScale : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    for (u32 k = 0; k < 4; ++k) {
        buffer->mPoints[k] = {mCentre[k].x, mCentre[k].y, mCentre[k].z, 0.0f};
        buffer->mExtents[k] = {mExtent[k].x * scale.x * 0.5f, mExtent[k].y * scale.y * 0.5f,
                               mExtent[k].z * scale.z * 0.5f, 0.0f};
    }
    for (u32 i = 0; i < mInstanceCount; ++i)
        buffer->pushQuad(staticRecord(i, shell));
}

void cParticleNodeInfinite::buildBoxTable() {
    buildTable(false);
}

void cParticleNodeInfinite::buildShellTable() {
    buildTable(true);
}

void cParticleNodeInfinite::animate() {
    cParticleNode::animate();
    GpuParticleNodeBuffer* buffer = nodeBuffer();
    if (buffer == nullptr)
        return;
    const f32 rate = mpOwner != nullptr ? mpOwner->mDeltaTimeRate : 1.0f;
    // Time advances by 2 per unit of rate and is folded back once: 65534 + 2 becomes 1, and with a
    // negative rate 1 - 2 becomes 65534. One fold is enough only while a step is shorter than the
    // wrap.
    f32 time = buffer->mValueQ + rate * 2.0f;
    if (time > buffer->mValueP)
        time -= buffer->mValueP;
    else if (time < 0.0f)
        time += buffer->mValueP;
    buffer->mValueQ = time;
    buffer->setNodeMatrix(mNodeMatrix);
}

void cParticleNodeInfinite::draw(cDraw* view, u32 alpha, void*) {
    GpuParticleNodeBuffer* buffer = nodeBuffer();
    if (buffer == nullptr || mActiveCount == 0 ||
        (mEmitState != NodeEmitState::kRunning && mEmitState != NodeEmitState::kFinishing) ||
        mSizeFactor == 0.0f || mFade == 0.0f || mCellSize == 0 || isCulled(view))
        return;
    // Truncation can reach zero: 3 instances at a fraction of 0.25 draw nothing.
    const u32 n = static_cast<u32>(static_cast<f32>(mInstanceCount) * viewFraction(view->mDrawMode));
    if (n == 0)
        return;
    const f32 alphaScale = static_cast<f32>(alpha) / 256.0f * mFade;
    // A cubic is linear in its control points, so scaling the four alpha values scales the whole
    // alpha curve. The keys are set on each draw because alpha belongs to the view and the fade
    // can change.
    for (u32 k = 0; k < 4; ++k)
        buffer->setColorKey(k, {mColour[k].x, mColour[k].y, mColour[k].z, mColour[k].w * alphaScale});
    const s32 depth = attachDrawGpuBuffer(*this, view);
    buffer->draw(view, mPrimitiveType, n, mSortKey.word, depth);
}
