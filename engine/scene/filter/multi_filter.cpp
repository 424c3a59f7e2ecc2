/*
 * Collects filter requests into a fixed array of entries, then ranks them for the view being drawn
 * and draws the winners. The hooks at the end are the way in: they create a unit, size its array
 * and feed it requests, which addEntry stores at mEntry. Drawing asks the kind for a weight and a
 * distance per entry, keeps the top four in a ranking and hands the chosen ones to the kind's
 * draw. A move resets mEntry but leaves the records in place, so their textures or targets can be
 * reused by the next requests. The array must be sized before requests arrive, since without one
 * they are refused.
 */
#include "engine/scene/filter/multi_filter.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/scene/filter/filter_targets.h"

#include <cmath>
#include <cstring>
#include <new>

DV_DEFINE_ABSTRACT_CLASS(uMultiFilter)
DV_DEFINE_CLASS(uMultiBlurFilter)
DV_DEFINE_CLASS(uMultiGodRaysFilter)
DV_DEFINE_CLASS(uMultiColorCorrectFilter)
DV_DEFINE_CLASS(uMultiBloomFilter)

namespace {

constexpr u32 kMultiViewBits = 0x3FF;

// Full up to `nearDistance` from the eye, gone beyond `farDistance`.
f32 multiDistanceWindow(cDraw* context, f32 w, const f32 p[3], f32 nearDistance, f32 farDistance) {
    // Beyond the far distance the result is 0, and between the two it falls linearly: with near
    // 100, far 300 and d = 250, w is multiplied by (300 - 250) / 200 = 0.25.
    const Vector4* eye = context->getEyePosition();
    const f32 d = filterLength(p[0] - eye->x, p[1] - eye->y, p[2] - eye->z);
    if (d > farDistance)
        return 0.0f;
    if (d > nearDistance)
        return nearDistance < farDistance ? w * (farDistance - d) / (farDistance - nearDistance) : 0.0f;
    return w;
}

f32 multiAngleFade(cDraw* context, f32 w, const f32 p[3], const Vector3& axis, f32 begin, f32 end,
                   f32 minimum, bool twoSided, bool takeSmaller) {
    const Matrix44* inverseView = context->getInverseViewMatrix();
    // Points from p to the camera, whose position is row 3 of the inverse view.
    f32 dir[3] = {inverseView->m[3][0] - p[0], inverseView->m[3][1] - p[1], inverseView->m[3][2] - p[2]};
    const f32 length = filterLength(dir[0], dir[1], dir[2]);
    // With the camera practically at p there is no direction to normalise; the tiny vector is
    // passed on as it is rather than divided by a length near zero.
    if (length >= 0x1p-23f)
        for (f32& c : dir)
            c /= length;
    const f32 a[3] = {axis.x, axis.y, axis.z};
    return w * viewAngleFade(minimum, begin, end, twoSided, takeSmaller, dir, a);
}

s32 multiPlaneDistance(const f32 plane[4], const Vector3& p) {
    // The cast drops the fraction, so 12.9 and 12.1 both give 12 and count as equally far; the
    // ranking then goes on to the weight.
    return static_cast<s32>(std::fabs(p.x * plane[0] + p.y * plane[1] + p.z * plane[2] + plane[3]));
}

// Greater, smaller or equal: +1, -1, 0.
template <class T> s32 multiCompare(T a, T b) {
    return a > b ? 1 : a < b ? -1 : 0;
}

// Whether `c` goes before slot `s`.
bool multiBeats(const FilterEntryRank& c, const FilterEntryRank& s) {
    // An empty slot loses to whatever comes, so the slots fill from the front without gaps.
    if (s.mIndex < 0)
        return true;
    // A later criterion counts just when the earlier ones tie. With equal keys, a candidate at
    // distance 12 beats one at 40 whatever their weights. Larger keys, weights and ids win, but
    // the smaller distance does.
    if (const s32 r = multiCompare(c.mPrimaryKey, s.mPrimaryKey))
        return r > 0;
    if (const s32 r = multiCompare(c.mSecondaryKey, s.mSecondaryKey))
        return r > 0;
    if (const s32 r = multiCompare(c.mDistance, s.mDistance))
        return r < 0;
    if (!(c.mWeight >= s.mWeight))
        return false; // smaller or unordered
    if (c.mWeight > s.mWeight)
        return true;
    for (u32 i = 0; i < 3; ++i)
        if (const s32 r = multiCompare(c.mSourceId[i], s.mSourceId[i]))
            return r > 0;
    // A full tie does not beat, so the entry inserted earlier keeps its place.
    return false;
}

// Shared by the kinds' operator new. An alignment that is zero or not a power of two yields null:
// 24 & 23 is 16, so 24 is refused. Smaller powers are raised to 16. As those operators are
// noexcept, a null result makes the new expression give null without running the constructor.
void* multiNew(const DvDTI* dti, size_t size, size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    return allocateClassObject(dti, size, alignment < 16 ? 16 : alignment);
}

} // namespace

// ---- ranking ----

void FilterEntryRanking::clear() {
    for (FilterEntryRank& slot : mSlot)
        slot = FilterEntryRank{};
}

// Later slots move down one and the last falls out: with A, B, C, D held and a candidate that
// beats B but not A, the result is A, candidate, B, C.
void FilterEntryRanking::insert(const FilterEntryRank& candidate) {
    for (u32 s = 0; s < kSlots; ++s) {
        if (!multiBeats(candidate, mSlot[s]))
            continue;
        // Runs from the back so that a slot is copied before it is overwritten.
        for (u32 i = kSlots - 1; i > s; --i)
            mSlot[i] = mSlot[i - 1];
        mSlot[s] = candidate;
        return;
    }
}

// ---- the base ----

void uMultiFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    uFilter::registerProperties(list);
    list->append(DvProperty(this, "mDrawNum", PT::U32, PA::Transient, &mDrawNum));
    list->append(DvProperty(this, "mDrawMax", PT::U32, PA::Transient, &mDrawMax));
    list->append(DvProperty(this, "mEntry", PT::U32, PA::Transient, &mEntry));
}

// The old array is freed while mDrawNum still holds its length, because freeEntries loops up to
// it. The count is stored even when allocation fails, so asking for the same count again returns
// at once; hasEntryArray tells whether there is an array.
void uMultiFilter::setEntryCount(u32 count) {
    if (count == mDrawNum)
        return;
    freeEntries();
    mDrawNum = allocEntries(count);
    mEntry = 0;
}

void uMultiFilter::setDrawMax(u32 count) {
    // The upper limit matches the ranking's four slots, which draw indexes from mDrawMax - 1
    // downwards.
    mDrawMax = count == 0 ? 1 : count > kMaxDraw ? kMaxDraw : count;
}

void uMultiFilter::move() {
    if (!mStarted) {
        mStarted = true;
        return;
    }
    // Setting the count to zero is enough to empty the list; the records keep their resources for
    // addEntry to reuse. If the count is already zero, nothing has come in since the last move and
    // the unit ends itself.
    if (mEntry != 0)
        mEntry = 0;
    else
        kill();
}

// Zero when the filter's draw views and the entry's mask share none of the ten low bits, or when
// the view index lies outside the factor table.
f32 uMultiFilter::baseWeight(cDraw* context, const FilterEntryHeader* entry) const {
    if ((getDrawView() & entry->mViewMask & kMultiViewBits) == 0)
        return 0.0f;
    const u32 view = context->mDrawMode;
    return view < FilterEntryHeader::kViews ? entry->mViewFactor[view] : 0.0f;
}

void uMultiFilter::draw(cDraw* context) {
    if (mpEntries == nullptr || mEntry == 0)
        return;
    const Matrix44* view = context->getViewMatrix();
    // The third column of the view matrix, negated, so the plane equation measures a point's depth
    // along the view axis. entryDistance takes the absolute value.
    const f32 plane[4] = {-view->m[0][2], -view->m[1][2], -view->m[2][2], -view->m[3][2]};
    FilterEntryRanking ranking;
    ranking.clear();
    for (u32 i = 0; i < mEntry; ++i) {
        const FilterEntryHeader* entry = getEntry(i);
        if (entry == nullptr)
            continue;
        const f32 w = entryWeight(context, entry);
        // Written as a negated test so that a weight that is not a number is skipped too and
        // cannot upset the ranking.
        if (!(w > 0.0f))
            continue;
        FilterEntryRank candidate;
        candidate.mIndex = static_cast<s32>(i);
        candidate.mPrimaryKey = entry->mPrimaryKey;
        candidate.mSecondaryKey = entry->mSecondaryKey;
        candidate.mDistance = entryDistance(plane, i);
        std::memcpy(candidate.mSourceId, entry->mSourceId, sizeof candidate.mSourceId);
        candidate.mWeight = w;
        ranking.insert(candidate);
    }
    // Slots fill from the front, so an empty first slot means that no entry had a weight above
    // zero.
    if (ranking.mSlot[0].mIndex < 0)
        return;
    const u32 viewIndex = context->mDrawMode;
    // Goes from the worst rank to the best, which puts the best effect on top. With mDrawMax 4 and
    // two candidates, slots 3 and 2 are empty and skipped, then 1 and 0 are drawn.
    for (s32 s = static_cast<s32>(mDrawMax) - 1; s >= 0; --s) {
        const FilterEntryRank& slot = ranking.mSlot[s];
        if (slot.mIndex < 0)
            continue;
        const FilterEntryHeader* entry = getEntry(static_cast<u32>(slot.mIndex));
        // The kind's draw receives the plain view factor and not the weight from the ranking, in
        // which the distance, angle and edge fades are already included.
        const f32 factor = viewIndex < FilterEntryHeader::kViews ? entry->mViewFactor[viewIndex] : 0.0f;
        drawEntry(context, static_cast<u32>(slot.mIndex), factor);
    }
}

// ---- the entry arrays ----

template <class Param> u32 uMultiFilterKind<Param>::allocEntries(u32 count) {
    if (count == 0)
        return 0;
    // A count whose array would not fit in 32 bits counts as no memory.
    if (count > 0xFFFFFFFFu / sizeof(Entry))
        return count;
    void* memory = getClassAllocator(getDTI())->allocate(count * static_cast<u32>(sizeof(Entry)), 16);
    if (memory == nullptr)
        return count;
    std::memset(memory, 0, count * sizeof(Entry));
    Entry* list = static_cast<Entry*>(memory);
    for (u32 i = 0; i < count; ++i) {
        new (&list[i]) Entry{};
        // The first record stored never counts as the entry's source.
        for (u32& id : list[i].mHead.mSourceId)
            id = 0xFFFFFFFFu;
        Ops::setUp(list[i].mParam);
    }
    // Published once the entries are fully built, since a non-null pointer is what the other
    // methods take as a usable array.
    mpEntries = memory;
    return count;
}

// Undoes allocEntries: resources first, then the explicit destructor call that placement new
// requires, then the memory, returned to the class allocator it came from. The null pointer left
// behind turns a repeated call into a no-op, which the destructors rely on as both the concrete
// class and its base call this.
template <class Param> void uMultiFilterKind<Param>::freeEntries() {
    if (mpEntries == nullptr)
        return;
    Entry* list = entries();
    for (u32 i = 0; i < mDrawNum; ++i) {
        Ops::release(list[i].mParam);
        list[i].~Entry();
    }
    getClassAllocator(getDTI())->free(mpEntries);
    mpEntries = nullptr;
}

// A full or absent array refuses the request and leaves mEntry alone.
template <class Param> bool uMultiFilterKind<Param>::addEntry(const FilterRequestOf<Param>& request) {
    if (mEntry >= mDrawNum || mpEntries == nullptr)
        return false;
    Entry& entry = entries()[mEntry];
    // Two of the three source ids decide whether the record last held this source.
    const bool sameSource = entry.mHead.mSourceId[0] == request.mHead.mSourceId[0] &&
                            entry.mHead.mSourceId[1] == request.mHead.mSourceId[1];
    // Existing resources are kept and just the settings are copied, which spares recreating them
    // every frame. A record with the same source but no resources is not given new ones here
    // either.
    if (sameSource || Ops::hasResources(entry.mParam)) {
        entry.mHead = request.mHead;
        Ops::assign(entry.mParam, request.mParam);
    } else {
        Ops::release(entry.mParam);
        entry.mHead = request.mHead;
        Ops::assign(entry.mParam, request.mParam);
        // Comes after assign, so the resources are created from the settings just copied in.
        Ops::create(entry.mParam, getDTI()->name());
    }
    ++mEntry;
    return true;
}

// The template's larger members are defined in this file, so a new kind needs its own line here or
// its users will not link.
template class uMultiFilterKind<RadialBlurParam>;
template class uMultiFilterKind<GodRaysParam>;
template class uMultiFilterKind<ColorCorrectParam>;
template class uMultiFilterKind<BloomParam>;

// ---- radial blur ----

void* uMultiBlurFilter::operator new(size_t size, size_t alignment) noexcept {
    return multiNew(&sDTI, size, alignment);
}

bool uMultiBlurFilter::addRequest(const FilterRequestOf<RadialBlurParam>& request, rTexture* mask) {
    // Read before addEntry, which advances mEntry; afterwards it would point one past the entry
    // just filled.
    const u32 index = mEntry;
    if (!addEntry(request))
        return false;
    entries()[index].mParam.setMaskTexture(mask);
    return true;
}

// Lets go of the masks while the array still exists, then frees it. Once the base destructor runs,
// a virtual call no longer reaches this override, so uMultiBlurFilter's own destructor has to make
// the call.
void uMultiBlurFilter::freeEntries() {
    if (mpEntries != nullptr)
        for (u32 i = 0; i < mDrawNum; ++i)
            entries()[i].mParam.setMaskTexture(nullptr);
    uMultiFilterKind<RadialBlurParam>::freeEntries();
}

f32 uMultiBlurFilter::entryWeight(cDraw* context, const FilterEntryHeader* head) {
    f32 w = baseWeight(context, head);
    // The cast from header to entry holds because mHead is the first member of Entry; the other
    // kinds depend on this too.
    const RadialBlurParam& p = reinterpret_cast<const Entry*>(head)->mParam;
    if (p.mMode > 5)
        return 0.0f;
    // These two modes are placed on the screen, and their weight falls with the distance from its
    // middle on both axes. With mCenter.x = 0.9, dx is 0.4; a start of 0.3 and an end of 0.5 give
    // 0.1 / 0.2, half the weight.
    if (p.mMode == 0 || p.mMode == 3) {
        const f32 dx = std::fabs(0.5f - p.mCenter.x);
        const f32 dy = std::fabs(0.5f - p.mCenter.y);
        // Zeroed before the ramps: past both ends their numerators would both be negative and
        // multiply to a positive weight.
        if (dx > p.mEndW || dy > p.mEndH)
            w = 0.0f;
        if (dy > p.mStartH)
            w = p.mStartH < p.mEndH ? w * (p.mEndH - dy) / (p.mEndH - p.mStartH) : 0.0f;
        if (dx > p.mStartW)
            w = p.mStartW < p.mEndW ? w * (p.mEndW - dx) / (p.mEndW - p.mStartW) : 0.0f;
        return w;
    }
    const f32 at[3] = {p.mWPos.x, p.mWPos.y, p.mWPos.z};
    w = multiDistanceWindow(context, w, at, p.mStartZ, p.mEndZ);
    if (p.mUseAngleFade != 0)
        w = multiAngleFade(context, w, at, p.mFadeAxis, p.mFadeInnerAngle, p.mFadeOuterAngle, p.mFadeMinimum,
                           p.mAngleFadeTwoSided != 0, p.mAngleFadeTakeSmaller != 0);
    if ((p.mFlags & RadialBlurParam::kFlagEdgeFade) != 0)
        w *= screenEdgeFade(context, p.mEdgeFadeMinimum, p.mEdgeFadeRange, at);
    return w;
}

s32 uMultiBlurFilter::entryDistance(const f32 plane[4], u32 index) {
    const RadialBlurParam& p = *paramOf(index);
    // Screen-placed modes have no world position and count as distance 0, so with equal keys they
    // rank ahead of blurs farther off.
    return p.mMode != 0 && p.mMode != 3 ? multiPlaneDistance(plane, p.mWPos) : 0;
}

void uMultiBlurFilter::drawEntry(cDraw* context, u32 index, f32 factor) {
    if (context->mpScene != nullptr)
        drawRadialBlur(context, *this, *paramOf(index), factor);
}

// ---- god rays ----

void* uMultiGodRaysFilter::operator new(size_t size, size_t alignment) noexcept {
    return multiNew(&sDTI, size, alignment);
}

f32 uMultiGodRaysFilter::entryWeight(cDraw* context, const FilterEntryHeader* head) {
    f32 w = baseWeight(context, head);
    const GodRaysParam& p = reinterpret_cast<const Entry*>(head)->mParam;
    const Vector4* eye = context->getEyePosition();
    f32 at[3];
    if (p.has(GodRaysParam::kUsePoint)) {
        at[0] = p.mPoint.x;
        at[1] = p.mPoint.y;
        at[2] = p.mPoint.z;
        w = multiDistanceWindow(context, w, at, p.mStartZ, p.mEndZ);
        if (p.has(GodRaysParam::kAngleFade))
            w = multiAngleFade(context, w, at, p.mFadeAxis, p.mFadeBeginAngle, p.mFadeEndAngle,
                               p.mFadeMinimum, p.has(GodRaysParam::kAngleTwoSided),
                               p.has(GodRaysParam::kAngleTakeSmaller));
        if (p.has(GodRaysParam::kEdgeFade))
            w *= screenEdgeFade(context, p.mEdgeFadeMinimum, p.mEdgeFadeWidth, at);
    } else {
        // Without a point the source is set relative to the eye, against the direction: (0, -1, 0)
        // with length 100 puts it 100 above. The distance, angle and edge fades are skipped in
        // this case.
        at[0] = eye->x - p.mDirection.x * p.mDirectionLength;
        at[1] = eye->y - p.mDirection.y * p.mDirectionLength;
        at[2] = eye->z - p.mDirection.z * p.mDirectionLength;
    }
    const u32 mode = p.mode();
    // In modes 1 and 2 a source that coincides with the eye gets no weight, as no direction runs
    // between them.
    if ((mode == 1 || mode == 2) && filterLength(at[0] - eye->x, at[1] - eye->y, at[2] - eye->z) < 0x1p-23f)
        return 0.0f;
    return w;
}

s32 uMultiGodRaysFilter::entryDistance(const f32 plane[4], u32 index) {
    const GodRaysParam& p = *paramOf(index);
    return p.has(GodRaysParam::kUsePoint) ? multiPlaneDistance(plane, p.mPoint) : 0;
}

void uMultiGodRaysFilter::drawEntry(cDraw* context, u32 index, f32 factor) {
    drawGodRays(context, *this, *paramOf(index), factor);
}

// ---- colour correction ----

void* uMultiColorCorrectFilter::operator new(size_t size, size_t alignment) noexcept {
    return multiNew(&sDTI, size, alignment);
}

// Has to run after the frame's requests are in and before drawing, because addEntry overwrites the
// settings the matrix is worked out from.
void uMultiColorCorrectFilter::lateMove() {
    if (mpEntries == nullptr)
        return;
    for (u32 i = 0; i < mEntry && i < mDrawNum; ++i)
        entries()[i].mParam.updateMatrix();
}

f32 uMultiColorCorrectFilter::entryWeight(cDraw* context, const FilterEntryHeader* head) {
    f32 w = baseWeight(context, head);
    const ColorCorrectParam& p = reinterpret_cast<const Entry*>(head)->mParam;
    const f32 at[3] = {p.mPos.x, p.mPos.y, p.mPos.z};
    w = multiDistanceWindow(context, w, at, p.mStartZ, p.mEndZ);
    const AngleFade& fade = p.mAngleFade;
    if (fade.mEnable != 0)
        w = multiAngleFade(context, w, at, fade.mAxis, fade.mBeginAngle, fade.mEndAngle, fade.mMinimum,
                           fade.mTwoSided != 0, fade.mTakeSmaller != 0);
    // The edge fade has its own switch and applies with or without the angle fade.
    if (fade.mEdgeEnable != 0)
        w *= screenEdgeFade(context, fade.mEdgeMinimum, fade.mEdgeWidth, at);
    return w;
}

s32 uMultiColorCorrectFilter::entryDistance(const f32 plane[4], u32 index) {
    return multiPlaneDistance(plane, paramOf(index)->mPos);
}

void uMultiColorCorrectFilter::drawEntry(cDraw* context, u32 index, f32 factor) {
    if (context->mpScene != nullptr)
        drawColorCorrect(context, *this, *paramOf(index), factor);
}

// ---- bloom ----

void* uMultiBloomFilter::operator new(size_t size, size_t alignment) noexcept {
    return multiNew(&sDTI, size, alignment);
}

f32 uMultiBloomFilter::entryWeight(cDraw* context, const FilterEntryHeader* head) {
    f32 w = baseWeight(context, head);
    const BloomParam& p = reinterpret_cast<const Entry*>(head)->mParam;
    const f32 at[3] = {p.mPosition.x, p.mPosition.y, p.mPosition.z};
    // Distance, angle and edge fades multiply, so a zero from one of them keeps the bloom out of
    // the ranking.
    w = multiDistanceWindow(context, w, at, p.mFadeNear, p.mFadeFar);
    if (p.mDirectionalFade)
        w = multiAngleFade(context, w, at, p.mFadeAxis, p.mFadeBeginAngle, p.mFadeEndAngle,
                           p.mDirectionalMinimum, p.mDirectionalTwoSided, p.mDirectionalTakeSmaller);
    if (p.mEdgeFade)
        w *= screenEdgeFade(context, p.mEdgeMinimum, p.mEdgeFadeWidth, at);
    return w;
}

s32 uMultiBloomFilter::entryDistance(const f32 plane[4], u32 index) {
    return multiPlaneDistance(plane, paramOf(index)->mPosition);
}

void uMultiBloomFilter::drawEntry(cDraw* context, u32 index, f32 factor) {
    if (context->mpScene != nullptr)
        drawBloom(context, *this, *paramOf(index), factor);
}

// ---- what the effect system calls ----

namespace {

// The extra argument selects the class's own operator new with 16-byte alignment. Callers must
// expect null, both for an unknown kind and when memory runs out.
cUnit* multiCreate(EffectFilterKind kind) {
    switch (kind) {
    case EffectFilterKind::RadialBlur:
        return new (size_t{16}) uMultiBlurFilter();
    case EffectFilterKind::ColorCorrect:
        return new (size_t{16}) uMultiColorCorrectFilter();
    case EffectFilterKind::GodRays:
        return new (size_t{16}) uMultiGodRaysFilter();
    case EffectFilterKind::Bloom:
        return new (size_t{16}) uMultiBloomFilter();
    }
    return nullptr;
}

// The casts are unchecked: kind has to be the one the unit was created with, and the request has
// to carry that kind's settings record. The mask is used for radial blur alone.
bool multiAddRequest(cUnit* unit, EffectFilterKind kind, const FilterRequest* request, rTexture* mask) {
    switch (kind) {
    case EffectFilterKind::RadialBlur:
        return static_cast<uMultiBlurFilter*>(unit)->addRequest(
            *static_cast<const FilterRequestOf<RadialBlurParam>*>(request), mask);
    case EffectFilterKind::ColorCorrect:
        return static_cast<uMultiColorCorrectFilter*>(unit)->addRequest(
            *static_cast<const FilterRequestOf<ColorCorrectParam>*>(request));
    case EffectFilterKind::GodRays:
        return static_cast<uMultiGodRaysFilter*>(unit)->addRequest(
            *static_cast<const FilterRequestOf<GodRaysParam>*>(request));
    case EffectFilterKind::Bloom:
        return static_cast<uMultiBloomFilter*>(unit)->addRequest(
            *static_cast<const FilterRequestOf<BloomParam>*>(request));
    }
    return false;
}

} // namespace

// The initialisers are positional, so their order must follow the members of EffectFilterHooks.
// The lambdas cast to uMultiFilter, so the unit passed in has to come from multiCreate.
const EffectFilterHooks kMultiFilterHooks{
    multiCreate,
    [](cUnit* unit, u32 count) { static_cast<uMultiFilter*>(unit)->setEntryCount(count); },
    [](cUnit* unit) { return static_cast<uMultiFilter*>(unit)->hasEntryArray(); },
    [](cUnit* unit, u32 count) { static_cast<uMultiFilter*>(unit)->setDrawMax(count); },
    [](cUnit* unit, u16 pass, u32 priority) {
        auto* filter = static_cast<uMultiFilter*>(unit);
        filter->mPass = pass;
        filter->mPriority = priority;
    },
    multiAddRequest,
};
