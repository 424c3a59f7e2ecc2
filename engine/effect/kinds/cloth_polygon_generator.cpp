/*
 * Creates and steps particles that each carry a grid of strands behind their record: a draw copy
 * of the node positions in two halves, then the NodeGrid itself. init fixes the record size
 * through planClothLayout, and initParticle and clothDataOf repeat that plan, so all three must
 * agree on where the data lies. Birth and update both work out look, width and direction first,
 * then the matrix, the anchor line, the chain and last the draw copy. Each update writes the
 * current half, and drawing blends it with the previous one.
 */
#include "engine/effect/kinds/cloth_polygon_generator.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/unit/effect_unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

DV_DEFINE_CLASS(cParticleGeneratorClothPolygon)

namespace cloth_polygon {

constexpr f32 kPi = 3.14159265358979f;
// Vectors shorter than this are left undivided by unitOrSame, which avoids a division by zero.
constexpr f32 kMinLength = 1.1920929e-7f;
constexpr u32 kHookMask = 0xFu;
constexpr u32 kAxisCodeShift = 20; // of mDrawBits
// Frame flags: the colour follows the life record's fade value; a value changed this step.
constexpr u16 kFrameRescaleColor = 0x40;
constexpr u16 kChangedBit = 0x1000;
// The flutter's chaotic sequence: x := r x (1 - x), started inside (0.01, 0.99).
constexpr f32 kFlutterFactor = 3.96f;
// The ends are kept out because the sequence dies there: 0 maps to 0, and 1 maps to 0 on the next
// step. From 0.25 it goes on to 3.96 x 0.25 x 0.75 = 0.7425.
constexpr f32 kFlutterLow = 0.01f;
constexpr f32 kFlutterHigh = 0.99f;
// The rope block's track offsets (from the particle block's start), in the chain's track order:
// length (u16), first direction (u32), second direction (u32), weight (u16).
struct ChainTrack {
    // Where the block stores the track's offset, not where the track itself lies.
    u32 mAt;
    // The offset is stored in 32 bits instead of 16.
    bool mWide;
    // Raised in the chain's mFlags at birth when the block has this track.
    u32 mFlag;
};
// The index here is also the index into the chain's mTrackTimes, so entries can't be sorted by
// block offset: weight, at 134, has to stay last.
constexpr ChainTrack kChainTracks[4] = {{132, false, NodeChain::kLengthTrack},
                                        {136, true, NodeChain::kFirstTrack},
                                        {140, true, NodeChain::kSecondTrack},
                                        {134, false, NodeChain::kWeightTrack}};

// The block holds the base at `at` and the spread four bytes on: base 2, spread 3 and a draw of
// 0.5 give 3.5. The draw goes through the caller's counter, so the order of calls decides which
// field gets which random.
f32 ranged(u32& counter, const EffectDataView& block, u32 at) {
    return EffectRandomTable::nextFloat(counter) * block.f32At(at + 4) + block.f32At(at);
}

// Both callers take an offset of 0 to mean that the block has no such track.
u32 chainTrackOffset(const EffectDataView& block, const ChainTrack& t) {
    const u32 at = ClothBlock::kChainParams + t.mAt;
    return t.mWide ? block.u32At(at) : block.u16At(at);
}

// A track that dips below zero gives width 0 here, so a width from a track never ends the
// particle, unlike one that shrinks by a rate.
f32 widthFromTrack(const cParticleGenerator& gen, const ParticleRecord& p, u32 trackOffset, f32 random) {
    const KeyTrack track = KeyTrack::at(gen.mParticleBlock, trackOffset);
    return std::max(evalKeyTrackFloat(track, selectTrackTime(gen.trackClocks(p.mAge), track), random), 0.0f);
}

// Includes the owner check because the caller uses mpOwner without testing it again.
bool hookOn(const cParticleGenerator& gen) {
    return (gen.mParticleBlock.u32At(PolygonBlock::kModeWord) & kHookMask) != 0 && gen.mpOwner != nullptr;
}

Vector4 rowOf(const Matrix44& m, u32 r, f32 scale) {
    return {m.m[r][0] * scale, m.m[r][1] * scale, m.m[r][2] * scale, 0.0f};
}

// (0, 3, 4) becomes (0, 0.6, 0.8); w is cleared in either case.
Vector4 unitOrSame(const Vector4& v) {
    const f32 len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len < kMinLength)
        return {v.x, v.y, v.z, 0.0f};
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

} // namespace cloth_polygon

namespace cp = cloth_polygon;

// Two vectors per node come first, one for each half, and the grid follows them: 4 strands of 8
// nodes take 1024 bytes, so the grid starts at 1024. The product is formed in 64 bits so that the
// limit is tested before narrowing. `out` is written only on success.
bool planClothLayout(u32 strands, u32 nodes, ClothLayout& out) {
    NodeGridLayout grid;
    if (!NodeGrid::planLayout(strands, nodes, grid))
        return false;
    const u64 copy = u64{2} * sizeof(Vector4) * strands * nodes;
    if (copy > NodeGrid::kMaxOffset)
        return false;
    out.mGridOffset = static_cast<u32>(copy);
    out.mBytes = static_cast<u32>(copy) + grid.mBytes;
    out.mGrid = grid;
    return true;
}

// The counts come from the particle block, so they are checked before any record is sized. A
// refused layout also raises the creation error on the owner, if there is one.
bool cParticleGeneratorClothPolygon::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    ClothLayout layout;
    if (!planClothLayout(mParticleBlock.u8At(ClothBlock::kStrandCount),
                         mParticleBlock.u8At(ClothBlock::kNodeCount), layout)) {
        if (mpOwner != nullptr)
            mpOwner->mEffectFlags |= uBaseEffect::kErrorCreation;
        return false;
    }
    // The cloth data is asked for as extra bytes behind the polygon record; clothDataOf looks for
    // it there.
    return setRecordLayout(kPolygonRecordBytes, layout.mBytes);
}

void cParticleGeneratorClothPolygon::start() {
    cParticleGenerator::start();
    // Whether a direction could be attached decides which of the two draws runs for this
    // generator.
    startPolygon(attachDirection() ? ClothDrawCode::kClothDirected : ClothDrawCode::kCloth);
}

bool cParticleGeneratorClothPolygon::allocGpuBuffer() {
    const u32 s = mParticleBlock.u8At(ClothBlock::kStrandCount);
    const u32 n = mParticleBlock.u8At(ClothBlock::kNodeCount);
    if (s < 2 || n < 2)
        return false; // init refuses such a block; nothing to size
    // Points, vertex normals and face normals: 2SN + 2(S - 1)(N - 1) vectors fit in this.
    const u32 bytes = ((2 * s - 1) * n * 32 + 15) & ~15u;
    // For 4 strands of 8 nodes the size is 1792 bytes, or 112 vectors, against the 64 + 42 = 106
    // needed. A failed reservation stops before the vertex work is sized.
    if (mpOwner != nullptr && !mpOwner->reserveWorkSize(bytes))
        return false;
    return sizeVertexWork(0);
}

// Recomputes the layout from the particle's own counts and compares it with the stored grid offset
// and the stride. A mismatch gives null, which update, draw and origin shift take as a particle
// without cloth. The counts and the offset must therefore be set before the first call.
u8* cParticleGeneratorClothPolygon::clothDataOf(const ClothParticle& p) const {
    ClothLayout layout;
    if (!planClothLayout(p.mStrandCount, p.mNodeCount, layout) || layout.mGridOffset != p.mGridOffset ||
        u32{mRecordSize} + layout.mBytes > mStride)
        return nullptr;
    return const_cast<u8*>(reinterpret_cast<const u8*>(&p)) + mRecordSize;
}

NodeGrid* cParticleGeneratorClothPolygon::gridOf(const ClothParticle& p) const {
    u8* data = clothDataOf(p);
    return data != nullptr ? reinterpret_cast<NodeGrid*>(data + p.mGridOffset) : nullptr;
}

// With 8 nodes, strand 2 in half 1 starts at vector (4 + 1) x 8 = 40. Only the lowest bit of
// `half` counts.
Vector4* cParticleGeneratorClothPolygon::drawCopyOf(const ClothParticle& p, u32 strand, u32 half) const {
    u8* data = clothDataOf(p);
    if (data == nullptr)
        return nullptr;
    return reinterpret_cast<Vector4*>(data) + (2u * strand + (half & 1u)) * p.mNodeCount;
}

// `grid` must be the particle's own grid: the data pointer isn't tested here, and both callers
// have already made sure that it exists.
void cParticleGeneratorClothPolygon::copyStrandsToDrawCopy(const ClothParticle& p, NodeGrid& grid,
                                                           u32 half) const {
    auto* copy = reinterpret_cast<Vector4*>(clothDataOf(p));
    const u32 n = p.mNodeCount;
    for (u32 i = 0; i < p.mStrandCount; ++i) {
        Vector4* to = copy + (2u * i + (half & 1u)) * n;
        const Vector4* from = grid.strandPositions(i);
        for (u32 j = 0; j < n; ++j)
            to[j] = {from[j].x, from[j].y, from[j].z, 0.0f};
    }
}

// The draw copies hold offsets from the anchors, so they stay valid when the origin moves;
// particle positions and stored anchors have to be shifted.
void cParticleGeneratorClothPolygon::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext)
        if (NodeGrid* grid = gridOf(static_cast<ClothParticle&>(*r)))
            grid->shiftAnchors(offset);
}

// The anchor line runs from -width to +width along one matrix row, so it is twice the width long
// for a row of unit length. Code 2, for example, puts the start at +width along row 0, the end at
// -width, and lets the arch rise along row 1.
void cParticleGeneratorClothPolygon::calcAnchorFrame(ClothAnchorFrame& out, const Matrix44& m, f32 width,
                                                     f32 archHeight) const {
    const u32 code = (mDrawBits >> cp::kAxisCodeShift) & 0xFu;
    // Which row spans the line, in which sense, and which row (and sense) the arch rises along.
    struct Axes {
        u32 line;
        f32 lineSign; // the start is at -sign x width along the row
        u32 arch;
        f32 archSign;
    };
    static constexpr Axes kAxes[7] = {{1, 1.0f, 0, 1.0f},  {1, -1.0f, 0, -1.0f}, {0, -1.0f, 1, 1.0f},
                                      {0, 1.0f, 1, -1.0f}, {0, 1.0f, 2, 1.0f},   {0, -1.0f, 2, -1.0f},
                                      {0, 1.0f, 2, 1.0f}};
    // The code has four bits, so 7 to 15 can occur but have no table entry; they get a default
    // frame.
    if (code >= 7) {
        out = ClothAnchorFrame{};
        return;
    }
    const Axes& a = kAxes[code];
    out.mEnd = cp::rowOf(m, a.line, width * a.lineSign);
    out.mStart = cp::rowOf(m, a.line, -width * a.lineSign);
    // Normalised so that the arch height doesn't depend on the matrix scale, whereas the line's
    // ends do scale with their row.
    out.mArchDirection = cp::unitOrSame(cp::rowOf(m, a.arch, a.archSign));
    out.mArch = {out.mArchDirection.x * archHeight, out.mArchDirection.y * archHeight,
                 out.mArchDirection.z * archHeight, 0.0f};
}

// Reads rotation, direction and size from the current half, so these must be up to date before the
// call. Callers hand the position to the grid separately.
Matrix44 cParticleGeneratorClothPolygon::currentMatrix(const ClothParticle& p) const {
    const u32 cur = p.currentHalf();
    const Vector4& r = p.mRotation[cur];
    const Vector4& d = p.mDirection[cur];
    Matrix44 m;
    buildParticleMatrix(*this, m, p.mFrameFlags, Vector3{r.x, r.y, r.z, 0.0f}, Vector3{d.x, d.y, d.z, 0.0f},
                        p.mScalarB[cur]);
    return m;
}

bool cParticleGeneratorClothPolygon::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    using namespace ClothBlock;
    auto& p = static_cast<ClothParticle&>(particle);
    if (!cParticleGenerator::initParticle(p, params))
        return false;
    const EffectDataView& block = mParticleBlock;
    ClothLayout layout;
    const u32 s = block.u8At(kStrandCount);
    const u32 n = block.u8At(kNodeCount);
    // init refused such blocks; a record too small for the data is not emitted either.
    if (!planClothLayout(s, n, layout) || u32{mRecordSize} + layout.mBytes > mStride)
        return false;
    // Stored before anything calls clothDataOf, which checks the record against these three
    // fields.
    p.mStrandCount = static_cast<u8>(s);
    p.mNodeCount = static_cast<u8>(n);
    p.mGridOffset = static_cast<u16>(layout.mGridOffset);

    // The polygon's look: pattern, sort key, scalars and colour; no UV-offset record.
    PatternSetup pattern{};
    initPatternAnim(&p, pattern);
    const FramePatternTable table = patternTable();
    const PolygonPatternFlip flip = polygonPatternFlip(pattern.mFlags);
    p.mTangentSign = flip.mTangentSign;
    p.mFlipCode = flip.mFlipCode;
    p.mUvOffset = 0;
    applyPatternParamsIfBound({&p.mPattern, p.mPatternFrame, &p.mPatternRandom, &p.mParticleState}, &table,
                              pattern, pattern.mFlags & 0xFFFFu);
    packParticleKey(p, block.u8At(PolygonBlock::kSortCode), pattern.mFlags, mPacketFlags);
    initScalarTrackA(&p);
    birthColourAndSpin(p, block.u16At(PolygonBlock::kColorTrack), params.mWeight, block.u32At(kAngleTrack));

    // The width spreads the anchor line; the height stays 0.
    f32 width = 0.0f;
    bool drawRate = true;
    const u32 widthTrack = block.u32At(kWidthTrack);
    if (widthTrack != 0) {
        // This random serves the track's evaluation at birth and, if the track goes on running,
        // each later one.
        const f32 u = EffectRandomTable::nextFloat(mCounterB);
        width = cp::widthFromTrack(*this, p, widthTrack, u);
        if (!KeyTrack::at(block, widthTrack).evaluatedAtBirth()) {
            p.mParticleState |= PolygonState::kWidthTrack;
            // mWidthRate has two uses: with a running width track it holds the track's random,
            // otherwise the growth per step. Hence no rate is drawn in this case.
            p.mWidthRate = u;
            drawRate = false;
        }
    } else {
        width = cp::ranged(mCounterB, block, kWidthBase);
    }
    if (drawRate) {
        p.mWidthRate = cp::ranged(mCounterB, block, kWidthRateBase);
        // A rate of exactly 0 leaves the flag off, and updates then just carry the width over.
        if (p.mWidthRate != 0.0f)
            p.mParticleState |= PolygonState::kWidthGrows;
    }
    // Both halves get the birth value, so a draw before the first update blends two equal widths.
    setBothHalves(p.mWidth, width);
    setBothHalves(p.mHeight, 0.0f);
    p.mHeightRate = 0.0f;

    const Vector4 direction = motionDirectionOf(p);
    // Must precede currentMatrix, which reads the direction from the particle.
    setBothHalves(p.mDirection, direction);
    const Matrix44 m = currentMatrix(p);
    setParticleDirection(p);
    if (cp::hookOn(*this)) {
        const u32 cur = p.currentHalf();
        mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        // The hook is given only the current half. Its result is copied over, or the first blend
        // would mix in the colour from before the hook.
        p.mColor[cur ^ 1u] = p.mColor[cur];
        p.mScalarA8[cur ^ 1u] = p.mScalarA8[cur];
    }

    // The grid is constructed in place inside the record's extra bytes, so it owns no allocation
    // of its own.
    NodeGrid* grid = new (clothDataOf(p) + p.mGridOffset) NodeGrid();
    if (!grid->layout(s, n))
        return false;
    grid->mArchHeight = cp::ranged(mCounterB, block, kArchHeight);
    grid->mSolverWord = block.u32At(kSolverWord);
    const u32 k = block.u8At(kArchPeriod);
    // The step divides half a turn into k + 1 parts: k 3 gives pi / 4. A k of 0 gives a step of 0.
    grid->mArchStep = k != 0 ? cp::kPi / static_cast<f32>(k + 1) : 0.0f;
    grid->mOptions = block.u8At(kOptions);
    const u8 flutterBits[2] = {NodeGrid::kFlutterA, NodeGrid::kFlutterB};
    const u32 flutterAt[2] = {kFlutterA, kFlutterB};
    for (u32 f = 0; f < 2; ++f) {
        // A flutter that is switched off draws no randoms, so its option bit also shifts the
        // values that later draws receive.
        if ((grid->mOptions & flutterBits[f]) == 0) {
            grid->mFlutterAmplitude[f] = 0.0f;
            continue;
        }
        grid->mFlutterAmplitude[f] = cp::ranged(mCounterB, block, flutterAt[f]);
        grid->mFlutterParams[f][0] = block.u32At(flutterAt[f] + 8);
        grid->mFlutterParams[f][1] = block.u32At(flutterAt[f] + 12);
        const f32 x = EffectRandomTable::nextFloat(mCounterB) * 0.98f + 0.01f;
        // The scaled draw should already lie in this range; the clamp catches rounding at its
        // ends.
        grid->mFlutterState[f][0] = std::clamp(x, cp::kFlutterLow, cp::kFlutterHigh);
        grid->mFlutterState[f][1] = cp::kFlutterFactor;
    }
    NodeChain& chain = grid->mChain;
    const TrackClocks clocks = trackClocks(p.mAge);
    for (u32 t = 0; t < 4; ++t) {
        // Only tracks present in the block raise their flag and get a start time; updateParticle
        // tests the same two conditions.
        const u32 offset = cp::chainTrackOffset(block, cp::kChainTracks[t]);
        if (offset == 0)
            continue;
        chain.mFlags |= cp::kChainTracks[t].mFlag;
        chain.mTrackTimes[t] = static_cast<u16>(selectTrackTime(clocks, KeyTrack::at(block, offset)));
    }

    const u32 cur = p.currentHalf();
    ClothAnchorFrame frame;
    calcAnchorFrame(frame, m, p.mWidth[cur], grid->mArchHeight);
    // The anchors are placed before initChain, which receives the grid with them in position.
    grid->placeAnchors(p.mPos[cur], frame);
    initChain(*grid, block.from(kChainParams), p.mPos[cur], direction, p.mFrameFlags);
    // Both halves get the starting shape, so the first blend doesn't read an unwritten half.
    copyStrandsToDrawCopy(p, *grid, 0);
    copyStrandsToDrawCopy(p, *grid, 1);

    randomizeTextureIndex(&p);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

// Gives false as soon as the grid is missing, the pattern or the colour step ends, or the width
// shrinks away; the chain is then not stepped.
bool cParticleGeneratorClothPolygon::updateParticle(PolygonParticle& particle) {
    using namespace ClothBlock;
    auto& p = static_cast<ClothParticle&>(particle);
    NodeGrid* grid = gridOf(p);
    if (grid == nullptr)
        return false;
    const EffectDataView& block = mParticleBlock;
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
            return false;
        // The animation keeps a single position, so it is copied into the current half for drawing
        // to blend.
        p.mPatternFrame[cur] = p.mPattern.mPosition;
    }
    updateScalarTrackA(&p);
    if (!stepColourAndSpin(p, true, block.u16At(PolygonBlock::kColorTrack), block.u32At(kAngleTrack),
                           block.f32At(kVectorDamping)))
        return false;

    if ((p.mParticleState & PolygonState::kWidthTrack) != 0) {
        // Passing the random saved at birth keeps the particle on the same variation of the track.
        p.mWidth[cur] = cp::widthFromTrack(*this, p, block.u32At(kWidthTrack), p.mWidthRate);
        p.mFrameFlags |= cp::kChangedBit;
    } else if ((p.mParticleState & PolygonState::kWidthGrows) != 0) {
        const f32 w = p.mWidth[prev] + p.mWidthRate;
        // A width of 0.5 with rate -0.2 passes through 0.3 and 0.1; the next step would be
        // negative and ends the update with false.
        if (w <= 0.0f)
            return false;
        p.mWidth[cur] = w;
        p.mFrameFlags |= cp::kChangedBit;
    } else {
        // The halves take turns, so without this copy the current one would still hold an older
        // step's width.
        p.mWidth[cur] = p.mWidth[prev];
    }
    p.mHeight[cur] = 0.0f;

    const Vector4 direction = motionDirectionOf(p);
    p.mDirection[cur] = direction;
    if (placesBothHalves()) {
        // Equal halves make the blended direction constant, so the draw doesn't sweep from the old
        // direction to the new one.
        p.mDirection[prev] = p.mDirection[cur];
        p.mFrameFlags |= cp::kChangedBit;
    }
    const Matrix44 m = currentMatrix(p);

    NodeChain& chain = grid->mChain;
    const TrackClocks clocks = trackClocks(p.mAge);
    for (u32 t = 0; t < 4; ++t) {
        const u32 offset = cp::chainTrackOffset(block, cp::kChainTracks[t]);
        if (offset != 0 && (chain.mFlags & cp::kChainTracks[t].mFlag) != 0)
            chain.mTrackTimes[t] = static_cast<u16>(selectTrackTime(clocks, KeyTrack::at(block, offset)));
    }
    ClothAnchorFrame frame;
    calcAnchorFrame(frame, m, p.mWidth[cur], grid->mArchHeight);
    // Without an owner there is no mode flag to read, and the anchors are moved without a reset.
    const bool reset = mpOwner != nullptr && mpOwner->hasFlag(uBaseEffect::kModeChainReset);
    grid->moveAnchors(p.mPos[cur], frame, reset);
    // Runs after moveAnchors, so the chain is stepped against this step's anchors.
    updateChain(*grid, block.from(kChainParams), p.mPos[cur], direction, p.mFrameFlags);
    // Only the current half is written; the other keeps the previous step's shape as the start of
    // the blend.
    copyStrandsToDrawCopy(p, *grid, cur);
    return true;
}
