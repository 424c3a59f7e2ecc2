#pragma once

// The particle node (element kind 25): no pool and no emission, a fixed number of instances that
// all follow one set of four cubic curves (centre, half-extents, colour, shape) over a normalised
// cycle, each with its own random phase and its own offset inside the spread volume. cParticleNode
// evaluates every instance on each draw and pushes one NodeInstanceRecord per visible instance into
// a quad buffer; cParticleNodeInfinite is endless and hands one NodeStaticRecord per instance to a
// node buffer once, which evaluates the curves itself from its time, matrix and colour keys.
// Instance randoms are read from EffectRandomTable at the seed plus the instance index, never from
// the manager's counters, so every frame and every restart shows the same instances.

#include "engine/core/math/math_types.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/unit/effect_draw_keys.h"

#include <cstddef>

class GpuParticleNodeBuffer;
struct ParticleRecord;
struct NodeStaticRecord;

// Fields of the node's particle block (offsets from the block start).
namespace NodeBlock {
inline constexpr u32 kSortCode = 3;  // byte
inline constexpr u32 kSpinBase = 32; // f32, then its range
inline constexpr u32 kSpinRange = 36;
inline constexpr u32 kInstanceSizeBase = 40; // f32 cell units, endless node
inline constexpr u32 kInstanceSizeRange = 44;
inline constexpr u32 kOrientationFlags = 80; // u16, SpriteFlip bits
inline constexpr u32 kGroup = 82;            // byte, group of the bound effect animation
inline constexpr u32 kCell = 84;             // u16: list-form cell; endless node: initial cell base
inline constexpr u32 kCellRange = 86;        // u16, endless node
inline constexpr u32 kMaxCell = 92;          // f32, truncated to a byte
inline constexpr u32 kCentreCurve = 224;     // 4 x vec4
inline constexpr u32 kExtentCurve = 288;
inline constexpr u32 kColourCurve = 352;
inline constexpr u32 kShapeCurve = 416;    // x size (cell units), y rotation (radians), z cell
inline constexpr u32 kNodeFlags = 480;     // u16: bit 0 start-born, bit 1 grid pattern
inline constexpr u32 kLoopCount = 482;     // u16, 0 endless
inline constexpr u32 kPeriod = 484;        // u16 frames, 0: one cycle per unit of time rate
inline constexpr u32 kLifetimeRange = 486; // u16, endless node
inline constexpr u32 kCurveBasis = 488;    // byte, 0 Bezier, else Lagrange
inline constexpr u32 kSpreadShape = 489;   // byte, 0 box, else ellipsoid shell
inline constexpr u32 kValueBase = 496;     // f32, endless node
inline constexpr u32 kValueRange = 500;
inline constexpr u32 kBlockBytes = 504; // the last field's end

inline constexpr u32 kFlagStartBorn = 1u << 0;
inline constexpr u32 kFlagGrid = 1u << 1;
} // namespace NodeBlock

// Fields of the node's common block.
namespace NodeCommon {
inline constexpr u32 kInstanceCount = 12;  // u16
inline constexpr u32 kRandomSizeBase = 64; // f32, then its range
inline constexpr u32 kRandomSizeRange = 68;
inline constexpr u32 kRestartDelay = 172; // u16 base, u16 range (frames)
// Of the common flags (CommonBlock::kFlags).
inline constexpr u32 kFlagFinishAtOnce = 1u << 0;
inline constexpr u32 kFlagRestartOnStop = 1u << 1;
inline constexpr u32 kFlagFullCount = 1u << 2; // the count is not cut by the particle volume
} // namespace NodeCommon

// A group of the bound effect animation, as the node reads it.
namespace NodeAnimGroup {
inline constexpr u32 kBytes = 32;
inline constexpr u32 kCells = 0;    // u32 body offset of the list form's 24-byte cell records
inline constexpr u32 kOriginX = 16; // s32 texels, grid form
inline constexpr u32 kOriginY = 20;
inline constexpr u32 kColumns = 24; // u16
inline constexpr u32 kCellCount = 26;
inline constexpr u32 kCellSize = 28;
inline constexpr u32 kCellBytes = 24; // a list-form cell: s16 x, s16 y, u16 size
} // namespace NodeAnimGroup

// Bits of cParticleNode::mPatternWord.
namespace NodePattern {
inline constexpr u32 kCellCountMask = 0xFFFF;
inline constexpr u32 kMaxCellShift = 16;
inline constexpr u32 kEndless = 1u << 24;
inline constexpr u32 kStartBorn = 1u << 25;
inline constexpr u32 kGrid = 1u << 26;
inline constexpr u32 kInfinite = 1u << 27;
} // namespace NodePattern

// The node's values of cParticleManager::mEmitState.
namespace NodeEmitState {
inline constexpr u8 kCreated = 0;
inline constexpr u8 kDelaying = 1;
inline constexpr u8 kBeginning = 2;
inline constexpr u8 kRunning = 3;
inline constexpr u8 kIdle = 4;
inline constexpr u8 kFinishing = 5;
inline constexpr u8 kWaitingRestart = 6;
inline constexpr u8 kOutOfView = 7;
} // namespace NodeEmitState

// Bits of cParticleManager::mState the node sets.
namespace NodeState {
inline constexpr u32 kBeganFrame = 1u << 16;
inline constexpr u32 kTransformed = 1u << 17;
inline constexpr u32 kClearedEachUpdate = (1u << 29) | (1u << 30);
} // namespace NodeState

// One instance for the quad buffer: bytes 0-23 of its 32-byte vertex (the buffer writes the corner
// into 24-27). The 16-bit fields are biased by 0x8000.
struct NodeInstanceRecord {
    f32 x, y, z;
    u8 mColor[4];  // components 0-3, 3 alpha
    u16 mSize;     // trunc(shape.x x size factor x 256) + 0x8000
    u16 mCell;     // pattern cell + 0x8000
    u16 mSpin;     // 8.8 + 0x8000
    u16 mRotation; // 4096ths of a turn (low 16 bits) + 0x8000
};
static_assert(sizeof(NodeInstanceRecord) == 24 && offsetof(NodeInstanceRecord, mColor) == 12);
static_assert(offsetof(NodeInstanceRecord, mSize) == 16 && offsetof(NodeInstanceRecord, mRotation) == 22);

// Radians to 4096ths of a turn.
inline constexpr f32 kNodeAngleUnits = 651.8986f;
inline constexpr u32 kNodeViews = 8;
// The time wrap of the endless node's buffer.
inline constexpr f32 kNodeTimeWrap = 65535.0f;

// The polynomial coefficients of the cubic through control points p (a0 first): Bezier for t in
// [0, 1), Lagrange through p0..p3 at u = 0, 1, 2, 3 (evaluated at u = 3t).
void mulBezier4(Vector4 out[4], const Vector4 p[4]);
void mulLagrange4(Vector4 out[4], const Vector4 p[4]);
// ((c3 u + c2) u + c1) u + c0.
Vector4 evalCubic(const Vector4 c[4], f32 u);

class cParticleNode : public cParticleManager {
    DV_DECLARE_CLASS(cParticleNode)
public:
    cParticleNode() = default;

    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    void resetRandom() override;
    void restart() override;
    void stop(bool immediate) override;
    void beginFrame() override;
    u32 getCapacity() override { return mInstanceCount; }
    u32 getActiveCount() override { return mActiveCount; }
    // A quad buffer for the instance count; false, with the owner's GPU-buffer error, without one.
    bool allocGpuBuffer() override;
    void updateTransform() override;
    void shiftOrigin(const Vector3& offset) override;
    // False once the node has finished.
    bool update() override;
    void postUpdate() override { updateTransform(); }
    void animate() override;
    void draw(cDraw* view, u32 alpha, void* work) override;

    void resetLoop();
    void loadNodeParams();
    void beginLife();
    // False when the life or the last loop has ended.
    bool stepLife();
    // `alphaScale` 0..1; `n` instances from n down to 1.
    void drawInstances(cDraw* view, f32 alphaScale, u32 n);

    // The writers: each returns the records pushed (0 also when the buffer's begin fails).
    u32 writeBoxBezier(cDraw* view, f32 alphaScale, u32 n);
    u32 writeBoxLagrange(cDraw* view, f32 alphaScale, u32 n);
    u32 writeBoxBezierCells(cDraw* view, f32 alphaScale, u32 n);
    u32 writeBoxLagrangeCells(cDraw* view, f32 alphaScale, u32 n);
    u32 writeBoxBezierLooped(cDraw* view, f32 alphaScale, u32 n);
    u32 writeBoxLagrangeLooped(cDraw* view, f32 alphaScale, u32 n);
    u32 writeBoxBezierCellsLooped(cDraw* view, f32 alphaScale, u32 n);
    u32 writeBoxLagrangeCellsLooped(cDraw* view, f32 alphaScale, u32 n);
    u32 writeShellBezier(cDraw* view, f32 alphaScale, u32 n);
    u32 writeShellLagrange(cDraw* view, f32 alphaScale, u32 n);
    u32 writeShellBezierCells(cDraw* view, f32 alphaScale, u32 n);
    u32 writeShellLagrangeCells(cDraw* view, f32 alphaScale, u32 n);
    u32 writeShellBezierLooped(cDraw* view, f32 alphaScale, u32 n);
    u32 writeShellLagrangeLooped(cDraw* view, f32 alphaScale, u32 n);
    u32 writeShellBezierCellsLooped(cDraw* view, f32 alphaScale, u32 n);
    u32 writeShellLagrangeCellsLooped(cDraw* view, f32 alphaScale, u32 n);

    // World positions of instance i at t (node matrix applied).
    Vector4 boxPointBezier(u32 i, f32 t) const;
    Vector4 boxPointLagrange(u32 i, f32 t) const;
    Vector4 shellPointBezier(u32 i, f32 t) const;
    Vector4 shellPointLagrange(u32 i, f32 t) const;
    // The shell offset of instance i about `centre` with half-extents `extent`, not transformed.
    Vector4 shellPoint(u32 i, const Vector4& centre, const Vector4& extent) const;
    // The unit-extent shell vector of instance i.
    Vector4 randomDirection(u32 i) const;
    // The colour curve at t, clamped to 0..255, alpha times `alpha`, as bytes; false when the alpha
    // byte is 0.
    bool evalColorBezier(u8 out[4], f32 t, f32 alpha) const;
    bool evalColorLagrange(u8 out[4], f32 t, f32 alpha) const;

    // The float table at the seed plus `offset`, the counters left alone.
    f32 seedFloat(u32 offset) const;
    u32 seedInteger(u32 offset) const;
    // The view fraction entry of a view index; indices past the eight read entry 0.
    f32 viewFraction(u32 viewIndex) const { return mViewFraction[viewIndex < kNodeViews ? viewIndex : 0]; }
    bool isEndless() const { return (mPatternWord & NodePattern::kEndless) != 0; }
    bool isStartBorn() const { return (mPatternWord & NodePattern::kStartBorn) != 0; }
    u32 maxCell() const { return (mPatternWord >> NodePattern::kMaxCellShift) & 0xFFu; }
    u32 cellCount() const { return mPatternWord & NodePattern::kCellCountMask; }
    // The looping rule applies (endless, or some but not all loops left).
    bool looping() const { return isEndless() || (mLoopsLeft > 0 && mLoopsLeft < mLoopCount); }

    Vector4 mCentre[4];
    Vector4 mExtent[4];
    Vector4 mColour[4];
    Vector4 mShape[4];
    SortKey mSortKey;
    Matrix44 mNodeMatrix;
    f32 mFade = 1.0f;
    f32 mRandomSize = 0.0f;
    f32 mSizeFactor = 1.0f;
    f32 mSpeed = 1.0f;
    f32 mTimer = 0.0f;
    s32 mPatternOrigin[2] = {};
    u16 mCellSize = 0;
    u16 mColumns = 1;
    u32 mPatternWord = 0;
    u16 mLoopCount = 0;
    u16 mLoopsLeft = 0;
    u16 mStartDelay = 0;
    s16 mSpin = 0;
    u16 mInstanceCount = 0;
    u16 mActiveCount = 0;
    u16 mPeriod = 0;
    u8 mCurveBasis = 0;
    u8 mWriterSelector = 0;
    u8 mSpreadShape = 0;
    f32 mViewFraction[kNodeViews] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

protected:
    // The states of update; `infinite` takes the endless variant's beginning.
    bool stepStates(bool infinite);
    // Sort modes 1, 2, 5, 6 take hold-until-stopped from the third block, the others always hold.
    void applyHoldRule();
    void setViewFractions();
    // The work buffer's particle header and the life record after it; null without a buffer.
    ParticleRecord* lifeHeader() const;
    u8* lifeRecord() const;
    // The endless variant's beginning of a cycle.
    virtual void beginStaticTable() {}

private:
    template <bool Shell, bool Lagrange, bool Cells, bool Looped>
    u32 writeInstances(cDraw* view, f32 alphaScale, u32 n);
    template <bool Lagrange> bool evalColor(u8 out[4], f32 t, f32 alpha) const;
    template <bool Shell, bool Lagrange> Vector4 spreadPoint(u32 i, f32 t) const;
};

class cParticleNodeInfinite final : public cParticleNode {
    DV_DECLARE_CLASS(cParticleNodeInfinite)
public:
    cParticleNodeInfinite();

    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    void resetRandom() override;
    void restart() override;
    // A node buffer for the instance count.
    bool allocGpuBuffer() override;
    bool update() override;
    void animate() override;
    void draw(cDraw* view, u32 alpha, void* work) override;

    // The static table and the buffer state: nothing without a buffer.
    void buildBoxTable();
    void buildShellTable();
    // The node buffer, or null.
    GpuParticleNodeBuffer* nodeBuffer() const;
    // Instance i's static record (box or shell random vector).
    NodeStaticRecord staticRecord(u32 i, bool shell) const;

private:
    void setEndless();
    void buildTable(bool shell);
    void beginStaticTable() override;
};

static_assert(sizeof(cParticleNodeInfinite) == sizeof(cParticleNode), "the endless node adds no field");
