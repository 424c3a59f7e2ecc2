/*
 * Holds the shared state of all grass: the registered units and marks, the point map targets with
 * their mapping, and the fade and detail settings. The first system constructed becomes
 * spInstance. Units and marks enter lists that only borrow them, and the point map exists while
 * acquire and release calls keep it referenced. For a draw, the code picks a detail level from the
 * distance, writes the point map mapping of the current view, and sorts the marks that touch the
 * drawn box into a constant block with matching shader switches.
 */
#include "engine/model/vegetation/grass_system.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/vegetation/grass_marks.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(sGrass)

sGrass* sGrass::spInstance = nullptr;

namespace grasssystem {
namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;
namespace G = GrassParam;

// Shown in tools and read by the units, never saved: the target is made at run time.
constexpr u32 kTargetAttributes = PA::Bookkeeping | PA::Transient | PA::ReferenceOnly;

// Point 0 sits at (0, 0) and the other seven all at (1, 1), so the curve rises once from 0 to 1
// and the spare points coincide at its end.
HermiteCurve straightRamp() {
    HermiteCurve curve;
    for (u32 i = 0; i < 8; ++i) {
        curve.pos[i] = i == 0 ? 0.0f : 1.0f;
        curve.val[i] = i == 0 ? 0.0f : 1.0f;
    }
    return curve;
}

// The comparisons are inclusive, so boxes that merely touch count as overlapping. A NaN in any
// coordinate makes the result false.
bool overlaps(const Vector3Pair& a, const Vector3Pair& b) {
    return a.first.x <= b.second.x && b.first.x <= a.second.x && a.first.y <= b.second.y &&
           b.first.y <= a.second.y && a.first.z <= b.second.z && b.first.z <= a.second.z;
}

// Life state 2 (running) with both draw bits: a mark created this frame is not drawn yet.
bool markDrawable(const uGrassMark* mark) {
    constexpr u32 bits = cUnit::kFlagDraw | cUnit::kFlagDrawEnable;
    return mark->getBeFlag() == cUnit::kBeAlive && (mark->getFlags() & bits) == bits;
}

// The context's declared float count of a block parameter (0 when it has none).
u32 declaredWords(const cDraw* ctx, u32 parameter) {
    // This count limits every write into a constant block in this code, so a shader that declares
    // a shorter block gets only the part it has room for.
    return parameter < ctx->mParamCount && ctx->mpParamDescs != nullptr ? ctx->mpParamDescs[parameter].words
                                                                        : 0;
}

// Cuts the row off at the declared size: with 6 words and `at` 4, only x and y are written.
void putRow(f32* block, u32 words, u32 at, const Vector4& row) {
    const f32 values[4] = {row.x, row.y, row.z, row.w};
    for (u32 i = 0; i < 4 && at + i < words; ++i)
        block[at + i] = values[i];
}

nDraw::Texture* makeTarget(u32 size, u32 format, u32 usage) {
    return new (size_t{16}) nDraw::Texture(size, size, 1, 1, format, usage, 0, nullptr, nullptr);
}

// One more reference on an existing target, or a new one.
void acquireTarget(nDraw::Texture*& target, u32 size, u32 format, u32 usage) {
    // A target that refuses another reference is treated like a missing one, and the pointer is
    // replaced by a new target.
    if (target != nullptr && target->tryAddRef())
        return;
    target = makeTarget(size, format, usage);
}

void releaseTarget(nDraw::Texture*& target) {
    if (target == nullptr)
        return;
    // The count is taken before release, because the object may be gone afterwards. The shared
    // pointer is cleared only with the last reference; other users still need it until then.
    const bool last = target->refCount() <= 1;
    target->release();
    if (last)
        target = nullptr;
}

} // namespace
} // namespace grasssystem

using namespace grasssystem;

// Tells whether a grass object of this class can be made. Without a system the answer is false,
// silently while types are merely being probed and with a warning otherwise.
bool grassSystemPresentFor(const DvDTI* record) {
    if (sGrass::spInstance != nullptr)
        return true;
    // A program without grass (the game) is no fault: only a real request is worth a line.
    if (sResource::probingTypes())
        return false;
    PORT_LOG_WARNING("grass", "%s: no grass system, nothing made", record->name() ? record->name() : "?");
    return false;
}

// ---- the system ----

sGrass::sGrass() : mFadeCurve(straightRamp()), mOutputPath("") {
    if (spInstance == nullptr)
        spInstance = this;
    else
        PORT_LOG_WARNING("grass", "sGrass: a grass system exists already; the units keep using that one");
    createBuffers();
    // Every view starts with the identity, so the constants hold a defined transform even before a
    // view's matrix has been set.
    for (Matrix44& matrix : mPointMapMatrix)
        matrix = identityMatrix();
}

sGrass::~sGrass() {
    releaseBuffers();
    // Borrowed entries: the units remove themselves, the system only forgets them.
    mGrassList.setAutoDelete(false);
    mMarkList.setAutoDelete(false);
    // Has to follow the setAutoDelete calls, which tell the lists that the units and marks are not
    // theirs to delete.
    mGrassList.clearItems();
    mMarkList.clearItems();
    mGrassList.reserve(0);
    mMarkList.reserve(0);
    // Only the system that holds the shared pointer clears it, so destroying a surplus one leaves
    // the first in use.
    if (spInstance == this)
        spInstance = nullptr;
}

void sGrass::registerProperties(DvPropertyList* list) {
    cSystem::registerProperties(list);
    appendToolGroup(list, this, "fade");
    list->append(DvProperty(this, "mFadeBeginDistance", PT::F32, 0, &mFadeBeginDistance));
    list->append(DvProperty(this, "mFadeEndDistance", PT::F32, 0, &mFadeEndDistance));
    list->append(DvProperty(this, "mForcedFade", PT::Bool, 0, &mForcedFade));
    list->append(DvProperty(this, "mFadeCurve", PT::HermiteCurve, 0, &mFadeCurve));
    list->append(DvProperty(this, "mForcedFadeCurve", PT::Bool, 0, &mForcedFadeCurve));
    list->append(DvProperty(this, "mVisiblePercent", PT::F32, 0, &mVisiblePercent));
    list->append(DvProperty(this, "mForcedVisiblePercent", PT::Bool, 0, &mForcedVisiblePercent));
    list->append(DvProperty(this, "mMoreSmoothFade", PT::Bool, 0, &mMoreSmoothFade));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "lod");
    list->append(DvProperty(this, "mLODBeginDistance", PT::F32, 0, &mLODBeginDistance));
    list->append(DvProperty(this, "mLODEndDistance", PT::F32, 0, &mLODEndDistance));
    list->append(DvProperty(this, "mLOD", PT::U32, 0, &mLOD));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "resource");
    list->append(
        DvProperty(this, "mResourceOverrideVisiblePercent", PT::Bool, 0, &mResourceOverrideVisiblePercent));
    list->append(DvProperty(this, "mResourceVisiblePercent", PT::F32, 0, &mResourceVisiblePercent));
    list->append(
        DvProperty(this, "mResourceOverrideClusterSize", PT::Bool, 0, &mResourceOverrideClusterSize));
    list->append(DvProperty(this, "mResourceClusterSize", PT::F32, 0, &mResourceClusterSize));
    appendToolGroupEnd(list, this);
    // These two sit between groups, after the end of "resource" and before the start of
    // "lightmask"; moving them across a group call changes where they are listed.
    list->append(DvProperty(this, "mUseAlphaToCoverage", PT::Bool, 0, &mUseAlphaToCoverage));
    list->append(DvProperty(this, "mWindMask", PT::U32, 0, &mWindMask));
    appendToolGroup(list, this, "lightmask");
    list->append(DvProperty(this, "mLightMaskMargine", PT::F32, 0, &mLightMaskMargine));
    list->append(DvProperty(this, "mLightMaskBlendFactor", PT::F32, 0, &mLightMaskBlendFactor));
    list->append(DvProperty(this, "mpTarget", PT::ClassRef, kTargetAttributes, &mpTarget));
    appendToolGroupEnd(list, this);
    // The last group stays open.
    appendToolGroup(list, this, "MISC");
    list->append(DvProperty(this, "mNoCulling", PT::Bool, 0, &mNoCulling));
    list->append(DvProperty(this, "mOutputPath", PT::String, 0, &mOutputPath));
    list->append(DvProperty(this, "mSBCOffset", PT::Vector3, 0, &mSBCOffset));
}

// ---- registries ----

void sGrass::registerGrass(cGrassUnit* unit) {
    if (unit == nullptr)
        return;
    const cSystemLock guard(*this); // guards mGrassList against units made on other threads
    mGrassList.push(unit);
}

void sGrass::unregisterGrass(cGrassUnit* unit) {
    const cSystemLock guard(*this);
    mGrassList.remove(unit);
}

void sGrass::registerMark(uGrassMark* mark) {
    if (mark == nullptr)
        return;
    // New marks are pushed at the end, which makes index 0 the oldest.
    if (mMarkList.getLength() >= kMaxMarks) {
        // The oldest mark ends now; its own destruction later finds nothing to remove.
        auto* oldest = static_cast<uGrassMark*>(mMarkList.getAt(0));
        // Removed before kill, so there is room for the new mark right away, however long the old
        // one takes to be destroyed.
        mMarkList.removeAt(0);
        if (oldest != nullptr)
            oldest->kill();
    }
    mMarkList.push(mark);
}

void sGrass::unregisterMark(uGrassMark* mark) {
    mMarkList.remove(mark);
}

uGrassMark* sGrass::getMark(u32 index) const {
    return static_cast<uGrassMark*>(mMarkList.getAt(index));
}

// ---- point map ----

void sGrass::acquirePointMap() {
    const cSystemLock guard(*this); // the targets are shared by units made on any thread
    acquireTarget(mpTarget, mPointMapSize, kPointMapColourFormat, 2);
    acquireTarget(mpPointMapDepth, mPointMapSize, kPointMapDepthFormat, 5);
    const f32 size = static_cast<f32>(mPointMapSize);
    const f32 half = size * 0.5f;
    // Derived from the target size: 256 gives a scale of 128 with its inverse 1/128 in z and w,
    // and a bias of -1/256. In a range from -1 to 1 a texel is 2/256 wide, so the bias is half a
    // texel.
    mPointMapScale = Vector4{half, half, 1.0f / half, 1.0f / half};
    mPointMapBias = Vector4{-1.0f / size, -1.0f / size, 0.0f, 0.0f};
}

void sGrass::releasePointMap() {
    const cSystemLock guard(*this);
    releaseTarget(mpTarget);
    releaseTarget(mpPointMapDepth);
}

// The low byte of the draw mode is the view index. writePointMapConstants indexes its matrices
// with the same byte, so this test also keeps that access in range.
bool sGrass::hasPointMapView(const cDraw* ctx) {
    return (ctx->mDrawMode & 0xFFu) < kPointMapViews;
}

bool sGrass::writePointMapConstants(cDraw* ctx) const {
    if (!hasPointMapView(ctx))
        return false;
    f32* block = ctx->allocConstants(G::kPointMapBlock & 0xFFFu);
    // The result says whether the view has a point map, not whether the constants were written, so
    // a failed allocation still returns true.
    if (block == nullptr)
        return true;
    const u32 words = declaredWords(ctx, G::kPointMapBlock & 0xFFFu);
    const f32 head[8] = {mPointMapRange,   mPointMapBias.x,  mPointMapBias.y,  0.0f,
                         mPointMapScale.x, mPointMapScale.y, mPointMapScale.z, mPointMapScale.w};
    // Float 3 is skipped and keeps what the allocated block holds; the zero in `head` only fills
    // the place.
    for (u32 i = 0; i < 8 && i < words; ++i)
        if (i != 3)
            block[i] = head[i];
    const Matrix44& matrix = mPointMapMatrix[ctx->mDrawMode & 0xFFu];
    // The matrix follows the eight head floats row by row, so row 1, column 2 (i = 6) lands in
    // float 14. A complete block takes 24 floats.
    for (u32 i = 0; i < 16 && 8 + i < words; ++i)
        block[8 + i] = matrix.m[i / 4][i % 4];
    return true;
}

void sGrass::setPointMapOutput(cDraw* ctx) {
    // Returning early when the mode is already set means the record flags are raised only on an
    // actual change.
    if (ctx->mTargetEncodeModes == kPointMapOutputMode)
        return;
    ctx->mTargetEncodeModes = kPointMapOutputMode;
    ctx->mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
}

// ---- settings ----

u32 sGrass::getLOD(f32 distance) const {
    // The value 3 selects the level by distance; any other value is a fixed level for every
    // distance.
    if (mLOD != 3)
        return mLOD;
    // With begin 10 and end 30, distance 15 gives t 0.25 and level 0, distance 20 gives level 1,
    // and level 2 starts only at 30. If begin equals end, the division yields an infinity or NaN,
    // which the next line turns into 1 or 0.
    f32 t = (distance - mLODBeginDistance) / (mLODEndDistance - mLODBeginDistance);
    // A NaN fails the test and gives 0.
    t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
    return static_cast<u32>(std::floor(2.0f * t));
}

// ---- marks over a draw ----

u32 sGrass::setupMarks(cDraw* ctx, const Vector3Pair* box) const {
    // Kept sorted by falling priority while the marks are scanned, so it holds the best
    // kMarksPerDraw seen so far.
    uGrassMark* listed[kMarksPerDraw];
    u32 n = 0;
    for (u32 i = 0; i < mMarkList.getLength(); ++i) {
        auto* mark = static_cast<uGrassMark*>(mMarkList.getAt(i));
        if (mark == nullptr || !markDrawable(mark))
            continue;
        // Seeded with the stored bounds, so the overlap test has a defined box even where
        // getBounds leaves a value alone.
        Vector3Pair bounds = mark->mBounds;
        mark->getBounds(&bounds);
        if (!overlaps(bounds, *box))
            continue;
        // Before the first listed entry of lower priority; equal ones keep their order.
        u32 at = 0;
        while (at < n && listed[at]->mPriority >= mark->mPriority)
            ++at;
        // Reached when the list is full and every entry has at least this priority, so the new
        // mark is the one to drop.
        if (at == kMarksPerDraw)
            continue;
        // In a full list the shift overwrites the last entry, which is the lowest in priority.
        // With priorities 5, 3, 3 listed, a new 4 goes to index 1 and both 3s move down.
        const u32 last = n < kMarksPerDraw ? n : kMarksPerDraw - 1;
        for (u32 k = last; k > at; --k)
            listed[k] = listed[k - 1];
        listed[at] = mark;
        if (n < kMarksPerDraw)
            ++n;
    }
    // Point marks in list order, then the others from the end, so the highest of those comes last.
    uGrassMark* order[kMarksPerDraw];
    u32 points = 0;
    for (u32 i = 0; i < n; ++i)
        if (listed[i]->mEffectType == uGrassMark::kPointMark)
            order[points++] = listed[i];
    // The others start right after the point marks. Points of priority 5 and 3 with others of 4
    // and 2 come out as 5, 3, 2, 4.
    u32 at = points;
    for (u32 i = n; i-- > 0;)
        if (listed[i]->mEffectType != uGrassMark::kPointMark)
            order[at++] = listed[i];

    const u32 slot = G::kMarkBlock & 0xFFFu;
    // Without a block the mark data is skipped, but the switches below are still set and the count
    // is still returned.
    if (f32* block = ctx->allocConstants(slot)) {
        const u32 words = declaredWords(ctx, slot);
        // Float 3 is not the system's: the block's default stays there.
        const f32 counts[3] = {0.0f, static_cast<f32>(points), static_cast<f32>(n)};
        for (u32 i = 0; i < 3 && i < words; ++i)
            block[i] = counts[i];
        // After the four head floats come three tables of kMarksPerDraw rows: values, centres and
        // axes. The tables are spaced by the maximum and not by `n`, so their starts stay fixed;
        // rows from `n` on are not written.
        for (u32 k = 0; k < n; ++k) {
            uGrassMark* mark = order[k];
            Vector4 centre{}, axis{};
            mark->getCenter(&centre);
            mark->getAxis(&axis);
            putRow(block, words, 4 + 4 * k, Vector4{mark->mMark, mark->mFreeze, mark->mColorTeak, 0.0f});
            putRow(block, words, 4 + 4 * (kMarksPerDraw + k), centre);
            putRow(block, words, 4 + 4 * (2 * kMarksPerDraw + k), axis);
        }
    }
    // Each switch is on only if its kind is present: `points != n` means that at least one mark is
    // not a point mark. With no marks both are off.
    ctx->setParameterEntry(G::kPointMarkSwitch, points != 0 ? G::kPointMarkSwitch : G::kMarksOff);
    ctx->setParameterEntry(G::kLineMarkSwitch, points != n ? G::kLineMarkSwitch : G::kMarksOff);
    return n;
}
