/*
 * Holds the settings and counters that effects share: a force that wind can drive, detail and cull
 * distances, random and serial numbers, an adhesion count, scratch memory and four groups of
 * screen-filter units. A filter request enters through one of the updateMulti methods, which takes
 * the system lock and passes its group to updateFilterGroup(), where each requested view gets a
 * unit, made on first need, and that unit receives the request. Units come from hook tables
 * installed from outside; without them the create calls return null and filter requests are
 * dropped. The constructor publishes the instance pointer and then relies on reset() for the
 * starting values of the groups, force and counters.
 */
#include "engine/render/effect/effect_system.h"

#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/main_services.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/execution/render_system.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(sEffect)

sEffect* sEffect::spInstance = nullptr;

namespace {

// Both tables are kept by pointer and not copied, so whoever installs one must keep it alive while
// it is set. They belong to no instance and survive the system's destruction.
const EffectFilterHooks* gEffectFilterHooks = nullptr;
const EffectUnitHooks* gEffectUnitHooks = nullptr;

// Level of the near, middle and far band per LOD mode.
constexpr u8 kEffectLODLevels[sEffect::kLODModes][3] = {{0, 1, 3}, {0, 1, 1}, {0, 0, 1},
                                                        {3, 1, 0}, {1, 1, 0}, {1, 0, 0}};
// Indexed by LOD mode like kEffectLODLevels, so the rows of both must stay in the same order.
constexpr const char* kEffectLODNames[sEffect::kLODModes] = {"mHMLDist", "mHMMDist", "mHHMDist",
                                                             "mLMHDist", "mMMHDist", "mMHHDist"};
constexpr f32 kEffectCullDefaults[sEffect::kCullDistances] = {20000.0f, 15000.0f, 10000.0f, 5000.0f,
                                                              4000.0f,  3000.0f,  2000.0f,  1000.0f};
// Starting draw priority by filter group index: blur, colour correction, god rays, bloom. reset()
// copies these in.
constexpr u32 kEffectGroupPriority[sEffect::kFilterGroups] = {4100, 26000, 1024, 1000};
// The largest value a u16 holds, so the casts in the two kill-number setters lose nothing.
constexpr u32 kEffectKillNoLimit = 65535;
constexpr u32 kEffectAdhesionLimit = 256;

// The entry with the null name ends the list, as no count is passed along with it.
constexpr sApp::Item::Choice kEffectVolumeChoices[] = {{"LOW", sEffect::kVolumeLow},
                                                       {"MEDIUM", sEffect::kVolumeMedium},
                                                       {"HIGH", sEffect::kVolumeHigh},
                                                       {nullptr, 0}};

// The four accessor names of each filter group; the bloom group repeats the radial blur's names.
constexpr const char* kEffectGroupNames[sEffect::kFilterGroups][4] = {
    {"mMBFPass", "mMBFNum", "mMBFDrawMax", "mMBFDrawPriority"},
    {"mMCCFPass", "mMCCFNum", "mMCCFDrawMax", "mMCCFDrawPriority"},
    {"mMGRFPass", "mMGRFNum", "mMGRFDrawMax", "mMGRFDrawPriority"},
    {"mMBFPass", "mMBFNum", "mMBFDrawMax", "mMBFDrawPriority"},
};

// The group index is a template argument because the accessors are built from it at compile time.
// That is why registerProperties() spells out one call per group and has no loop.
template <u32 G> void appendEffectGroup(sEffect* owner, DvPropertyList* list) {
    using PT = PropertyType;
    const char* const* names = kEffectGroupNames[G];
    list->append(DvProperty(owner, PT::U32, names[0], propertyGetterAt<PT::U32, &sEffect::getGroupPass, G>(),
                            propertySetterAt<PT::U32, &sEffect::setGroupPass, G>()));
    list->append(DvProperty(owner, PT::U32, names[1], propertyGetterAt<PT::U32, &sEffect::getGroupNum, G>(),
                            propertySetterAt<PT::U32, &sEffect::setGroupNum, G>()));
    list->append(DvProperty(owner, PT::U32, names[2],
                            propertyGetterAt<PT::U32, &sEffect::getGroupDrawMax, G>(),
                            propertySetterAt<PT::U32, &sEffect::setGroupDrawMax, G>()));
    list->append(DvProperty(owner, PT::U32, names[3],
                            propertyGetterAt<PT::U32, &sEffect::getGroupDrawPriority, G>(),
                            propertySetterAt<PT::U32, &sEffect::setGroupDrawPriority, G>()));
}

template <u32 M> void appendEffectLOD(sEffect* owner, DvPropertyList* list) {
    list->append(DvProperty(owner, PropertyType::RangeF, kEffectLODNames[M],
                            propertyGetterAt<PropertyType::RangeF, &sEffect::getLODRange, M>(),
                            propertySetterAt<PropertyType::RangeF, &sEffect::setLODRange, M>()));
}

// Gives the element count of the mCullDist array property; the owner argument is needed only for
// the signature.
u32 effectCullCount(sEffect*) {
    return sEffect::kCullDistances;
}

// Any state other than these two counts as gone, even while the unit object still exists, so a
// unit on its way out is not handed new work.
bool effectUnitAlive(cUnit* unit) {
    const u32 state = unit->getBeFlag();
    return state == cUnit::kBeCreated || state == cUnit::kBeAlive;
}

} // namespace

void* sEffect::operator new(size_t size, size_t alignment) noexcept {
    // A power of two shares no bits with itself minus one: 16 & 15 is 0, while 24 & 23 is 16 and
    // is refused. As the operator is noexcept, a null return makes the new expression yield null
    // without running the constructor.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    // Smaller alignments are raised to 16; larger ones pass through unchanged.
    return allocateClassObject(&sDTI, size, alignment < 16 ? 16 : alignment);
}

void sEffect::setFilterHooks(const EffectFilterHooks* hooks) {
    gEffectFilterHooks = hooks;
}

const EffectFilterHooks* sEffect::filterHooks() {
    return gEffectFilterHooks;
}

void sEffect::setUnitHooks(const EffectUnitHooks* hooks) {
    gEffectUnitHooks = hooks;
}

const EffectUnitHooks* sEffect::unitHooks() {
    return gEffectUnitHooks;
}

// Null when no table is installed, when the table leaves this hook empty, or when the hook itself
// returns null, so callers must check. The two creators below behave alike.
cUnit* sEffect::createEffectUnit() {
    const EffectUnitHooks* hooks = gEffectUnitHooks;
    return hooks != nullptr && hooks->createEffectUnit != nullptr ? hooks->createEffectUnit() : nullptr;
}

cUnit* sEffect::createEffect2DUnit() {
    const EffectUnitHooks* hooks = gEffectUnitHooks;
    return hooks != nullptr && hooks->createEffect2DUnit != nullptr ? hooks->createEffect2DUnit() : nullptr;
}

cUnit* sEffect::createSimpleEffectUnit() {
    const EffectUnitHooks* hooks = gEffectUnitHooks;
    return hooks != nullptr && hooks->createSimpleEffectUnit != nullptr ? hooks->createSimpleEffectUnit()
                                                                        : nullptr;
}

// Order matters at the end: reset() fills the filter groups, force and counters, but leaves the
// scratch area, LOD ranges, cull distances and generator seed alone, so those are set here.
sEffect::sEffect() {
    spInstance = this;
    setThreadSafe(true);
    mRandom.seed(kDefaultSeed);
    allocScratch(kDefaultScratchSize);
    const sMain* main = sMain::spInstance;
    // A snapshot of the main rate, or 60 without a main system. It takes effect only while
    // mEffectFpsEnable is set; otherwise getEffectFps() reads the current main rate.
    mEffectFps = main != nullptr ? main->mFps : 60.0f;
    if (const sRender* render = sRender::spInstance)
        mDefaultScreenSize = render->mScreenSize;
    for (LODRange& range : mLOD)
        range = {2000.0f, 5000.0f};
    for (u32 i = 0; i < kCullDistances; ++i)
        setCullDist(kEffectCullDefaults[i], i);
    registerOptions();
    reset();
}

sEffect::~sEffect() {
    // Clears the pointer only if it still names this object, so destroying an older instance does
    // not unhook a newer one.
    if (spInstance == this)
        spInstance = nullptr;
    releaseScratch();
}

// Does nothing without an application object. The option goes through the volume accessors, so a
// value above kVolumeHigh is ignored by the setter.
void sEffect::registerOptions() {
    sApp* app = sApp::spInstance;
    if (app == nullptr)
        return;
    using PT = PropertyType;
    app->addChoiceOption(sApp::Item::GROUP_GRAPHICS,
                         DvProperty(this, PT::U32, "EffectVolume",
                                    propertyGetter<PT::U32, &sEffect::getEffectVolume>(),
                                    propertySetter<PT::U32, &sEffect::setEffectVolume>()),
                         kEffectVolumeChoices, nullptr, nullptr, 1);
}

// Returns the run-time state to its defaults. Serials start again at 0, so numbers handed out
// before a reset can come up again after it.
void sEffect::reset() {
    mOcclusionParticleDraw = true;
    mForceVec = Vector3{};
    mForceDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    mForcePower = 0.0f;
    mFrameCounter = 0;
    mKillNoMin = mKillNoMax = 1;
    mSerial = 0;
    for (u32 g = 0; g < kFilterGroups; ++g) {
        EffectFilterGroup& group = mFilterGroup[g];
        // Overwrites the whole group, its unit pointers included, so the kind and priority must be
        // written after this line.
        group = EffectFilterGroup{};
        group.mKind = static_cast<u8>(g);
        group.mDrawPriority = kEffectGroupPriority[g];
    }
    std::fill(std::begin(mLensFlareScale), std::end(mLensFlareScale), 1.0f);
    mAdhesionLimitMax = 32;
    mAdhesionLimitCount = 0;
    mAdhesionDivideMax = 16;
}

// The frame counter advances even when wind is off or movement is stopped. With wind on, the force
// is replaced on each call that gets through, which overrides values set by hand.
void sEffect::move() {
    ++mFrameCounter;
    if (!mWindMove)
        return;
    const MainServices& main = mainServices();
    if (main.isMoveStopped())
        return;
    // Uses the fixed wind time step when it is active, else the main delta time. Going through
    // setForceVec() keeps direction and power in step with the new vector.
    setForceVec(mWind.update(mWindDeltaTimeActive ? mWindDeltaTime : main.getDeltaTime()));
}

// Drops pointers to finished units before they can be used again; the next request for that view
// then makes a new unit.
void sEffect::preUpdate() {
    for (EffectFilterGroup& group : mFilterGroup)
        forgetDeadUnits(group);
}

void sEffect::forgetDeadUnits(EffectFilterGroup& group) {
    for (cUnit*& unit : group.mpUnit)
        if (unit != nullptr && !effectUnitAlive(unit))
            unit = nullptr; // the unit manager deletes it
}

// Finds the class by name and compares ids. Only the object's own class is compared, without
// walking up its parents; null objects and an unregistered class give false.
bool sEffect::isStandardMaterial(const DvObject* object) const {
    if (object == nullptr)
        return false;
    const DvDTI* standard = DvDTI::findByName("nDraw::MaterialStd", &DvDTI::rootRecord);
    return standard != nullptr && object->getDTI()->id() == standard->id();
}

// ---- shared numbers ----

u32 sEffect::random(bool threadSafe) {
    // The shared generator is used without this system's lock. The other path draws from mRandom,
    // the generator setEventRandomSeed() seeds, while holding it.
    if (!threadSafe)
        return gRandom.next();
    cSystemLock hold(*this);
    return mRandom.next();
}

// Returns the value before the increment, so the first serial after reset() is 0.
u32 sEffect::nextSerial() {
    cSystemLock hold(*this);
    return mSerial++;
}

void sEffect::addAdhesion() {
    cSystemLock hold(*this);
    ++mAdhesionLimitCount;
}

void sEffect::removeAdhesion() {
    cSystemLock hold(*this);
    // Guards against wrapping: one removal too many, for instance after reset() has zeroed the
    // count, would turn 0 into 4294967295 and make canAddAdhesion() refuse everything.
    if (mAdhesionLimitCount != 0)
        --mAdhesionLimitCount;
}

// Only reports whether there is room; it reserves nothing, and the count changes in addAdhesion().
// A maximum of 0 refuses every adhesion.
bool sEffect::canAddAdhesion() {
    cSystemLock hold(*this);
    return mAdhesionLimitCount < mAdhesionLimitMax;
}

// ---- scratch area ----

void sEffect::releaseScratch() {
    if (mpScratch != nullptr)
        getClassAllocator(&sDTI)->free(mpScratch);
    mpScratch = nullptr;
}

// Replaces the area with kScratchSlots equal slots, so pointers from the old one become invalid. A
// size of 0 leaves the current area in place.
void sEffect::allocScratch(u32 bytes) {
    if (bytes == 0)
        return;
    // Rounds up to a multiple of 16 so that every slot starts 16-byte aligned: 100 becomes 112,
    // and 112 stays 112.
    const u32 slot = (bytes + 15u) & ~15u;
    releaseScratch();
    // Must use the same class allocator that releaseScratch() frees with.
    mpScratch = static_cast<u8*>(getClassAllocator(&sDTI)->allocate(slot * kScratchSlots, 16));
    // The size of one slot, not of the whole area; the getters multiply it by the slot number.
    mTempBuffSize = slot;
}

// Null unless the slot exists and holds at least `minimum` bytes. Asking for 0 bytes also gives
// null.
void* sEffect::getScratch(u32 slot, u32 minimum) {
    // A slot past the area would point outside it.
    if (mpScratch == nullptr || slot >= kScratchSlots || minimum == 0 || mTempBuffSize < minimum)
        return nullptr;
    return mpScratch + static_cast<size_t>(slot) * mTempBuffSize;
}

// Like getScratch() but without a size check, so the caller has to compare its needs with
// mTempBuffSize.
void* sEffect::getScratchSlot(u32 slot) {
    if (mpScratch == nullptr || slot >= kScratchSlots || mTempBuffSize == 0)
        return nullptr;
    return mpScratch + static_cast<size_t>(slot) * mTempBuffSize;
}

// ---- rates and levels ----

f32 sEffect::getEffectFps() const {
    if (mEffectFpsEnable)
        return mEffectFps;
    const sMain* main = sMain::spInstance;
    return main != nullptr ? main->mFps : 60.0f;
}

// Picks the far, middle or near level for a distance; an unknown mode falls back to mode 0. With
// the constructor's 2000 to 5000 range, mode 0 gives level 0 at 1999, 1 at 2000 and 3 at 5000.
u32 sEffect::getLODLevel(u32 mode, f32 distance) const {
    if (mode >= kLODModes)
        mode = 0;
    const LODRange& range = mLOD[mode];
    // The end is tested first, so a reversed range has no middle band: everything below the end is
    // near and the rest far.
    if (distance >= range.mEnd)
        return kEffectLODLevels[mode][2];
    if (distance >= range.mStart)
        return kEffectLODLevels[mode][1];
    return kEffectLODLevels[mode][0];
}

// ---- filter groups ----

void sEffect::updateMultiBlur(const FilterRequest* request, rTexture* mask) {
    // Held across the whole update, so two threads cannot both find a view's slot empty and each
    // create a unit. The other three entry points do the same, but pass no mask.
    cSystemLock hold(*this);
    updateFilterGroup(mFilterGroup[0], request, mask);
}

void sEffect::updateMultiColorCorrect(const FilterRequest* request) {
    cSystemLock hold(*this);
    updateFilterGroup(mFilterGroup[1], request, nullptr);
}

void sEffect::updateMultiGodRays(const FilterRequest* request) {
    cSystemLock hold(*this);
    updateFilterGroup(mFilterGroup[2], request, nullptr);
}

void sEffect::updateMultiBloom(const FilterRequest* request) {
    cSystemLock hold(*this);
    updateFilterGroup(mFilterGroup[3], request, nullptr);
}

// Serves one request for one group; the caller holds the system lock. A failure in one view skips
// that view only, and its slot stays null so that a later request tries again.
void sEffect::updateFilterGroup(EffectFilterGroup& group, const FilterRequest* request, rTexture* mask) {
    const EffectFilterHooks* hooks = gEffectFilterHooks;
    if (hooks == nullptr || request == nullptr)
        return;
    // reset() stores the group's index as its kind, so the order of EffectFilterKind has to match
    // the order of the groups.
    const EffectFilterKind kind = static_cast<EffectFilterKind>(group.mKind);
    // Passes 1, 3 and 6 are kept and any other value becomes 5. The group's own setting is not
    // changed.
    const u16 pass = group.mPass == 1 || group.mPass == 3 || group.mPass == 6 ? group.mPass : 5;
    forgetDeadUnits(group);
    for (u32 view = 0; view < kViews; ++view) {
        // One bit per view: a mask of binary 101 serves views 0 and 2.
        if ((request->mHead.mViewMask & (1u << view)) == 0)
            continue;
        cUnit*& unit = group.mpUnit[view];
        if (unit == nullptr) {
            sUnit* manager = sUnit::mpInstance;
            // The manager is checked before the hook runs, so no unit is made that could not be
            // placed in a move line.
            cUnit* made = manager != nullptr ? hooks->create(kind) : nullptr;
            if (made == nullptr)
                continue;
            if (!manager->add(kFilterMoveLine, made, kFilterUnitGroup)) {
                delete made; // in no line: nobody else would delete it
                continue;
            }
            // The entries must be set up before hasEntries() is asked. This function passes the
            // entry count and draw maximum on only at creation.
            hooks->setEntryCount(made, group.mNum);
            if (!hooks->hasEntries(made)) {
                // The unit is already in a move line and so belongs to the manager: it is killed
                // here, not deleted as in the branch above.
                made->kill();
                continue;
            }
            // Restricts the unit to its own view, matching the slot it is stored in.
            made->setDrawView(1u << view);
            made->setDraw(true);
            hooks->setPassAndPriority(made, pass, group.mDrawPriority);
            hooks->setDrawMax(made, group.mDrawMax);
            // Stored last, once every step has succeeded, so the group never remembers a rejected
            // unit.
            unit = made;
        }
        // Repeated for existing units so that a changed group pass or priority takes effect with
        // the next request.
        hooks->setPassAndPriority(unit, pass, group.mDrawPriority);
        hooks->addRequest(unit, kind, request, mask);
    }
}

// ---- property accessors ----

void sEffect::setKillNoMin(u32 value) {
    if (value < 1 || value > kEffectKillNoLimit)
        return;
    mKillNoMin = static_cast<u16>(value);
    if (mKillNoMax < mKillNoMin)
        mKillNoMax = mKillNoMin;
}

void sEffect::setKillNoMax(u32 value) {
    if (value < 1 || value > kEffectKillNoLimit)
        return;
    mKillNoMax = static_cast<u16>(value);
    if (mKillNoMin > mKillNoMax)
        mKillNoMin = mKillNoMax;
}

u32 sEffect::getAdhesionLimitMax() {
    cSystemLock hold(*this);
    return mAdhesionLimitMax;
}

// Values above 256 are ignored, not clamped. Lowering the maximum below the current count removes
// nothing; canAddAdhesion() just refuses until enough are gone.
void sEffect::setAdhesionLimitMax(u32 value) {
    cSystemLock hold(*this);
    if (value <= kEffectAdhesionLimit)
        mAdhesionLimitMax = value;
}

void sEffect::setAdhesionDivideMax(u32 value) {
    // The range check keeps the value within a u8 and rules out 0.
    if (value >= 1 && value <= 255)
        mAdhesionDivideMax = static_cast<u8>(value);
}

// Restarts the locked generator's sequence, even when the seed is the same as before.
void sEffect::setEventRandomSeed(u32 seed) {
    mEventRandomSeed = seed;
    mRandom.seed(seed);
}

// Sets all three forms of the force: (3, 0, 4) gives power 5 and direction (0.6, 0, 0.8).
void sEffect::setForceVec(const Vector3& value) {
    mForceVec = Vector3{value.x, value.y, value.z, 0.0f};
    const f32 length = std::sqrt(value.x * value.x + value.y * value.y + value.z * value.z);
    mForcePower = length;
    // Below 2^-23 the vector is stored undivided, which avoids dividing by zero; the direction is
    // then not unit length.
    mForceDir = length >= 0x1p-23f ? Vector3{value.x / length, value.y / length, value.z / length, 0.0f}
                                   : Vector3{value.x, value.y, value.z, 0.0f};
}

// Keeps the power and rebuilds the vector: power 5 with (0, 1, 0) gives (0, 5, 0). The direction
// is not normalised, so pass a unit vector if the vector's length is to equal the power.
void sEffect::setForceDir(const Vector3& value) {
    mForceDir = Vector3{value.x, value.y, value.z, 0.0f};
    mForceVec = Vector3{value.x * mForcePower, value.y * mForcePower, value.z * mForcePower, 0.0f};
}

// Leaves the direction alone, so a power of 0 followed by a new power restores the force along the
// same direction.
void sEffect::setForcePower(f32 value) {
    mForcePower = value;
    mForceVec = Vector3{mForceDir.x * value, mForceDir.y * value, mForceDir.z * value, 0.0f};
}

void sEffect::setCullDist(f32 value, u32 index) {
    // Stores the square next to the distance, so a squared distance can be compared without a
    // square root. An index past the array is ignored.
    if (index < kCullDistances)
        mCullDist[index] = {value, value * value};
}

// Converts the stored start and end to a start and a width: 2000 and 5000 give {2000, 3000}. A
// reversed pair is sorted first, so the width is not negative. The mode is not checked and must be
// below kLODModes.
Float2 sEffect::getLODRange(u32 mode) const {
    const LODRange& range = mLOD[mode];
    const f32 low = std::min(range.mStart, range.mEnd);
    const f32 high = std::max(range.mStart, range.mEnd);
    return Float2{low, high - low};
}

void sEffect::setLODRange(u32 mode, const Float2& value) {
    // The second component is a width, not an end: {2000, 3000} stores 2000 and 5000. A negative
    // width stores a reversed range.
    mLOD[mode] = {value.x, value.x + value.y};
}

void sEffect::setEffectVolume(u32 value) {
    if (value <= kVolumeHigh)
        mEffectVolume = value;
}

// Lists the settings under named groups; each group() needs its groupEnd(). Entries with accessors
// go through the setters and their range checks, while those given a field address bypass them.
void sEffect::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    // The base system's properties come first, ahead of this class's groups.
    cSystem::registerProperties(list);

    group("Effect Control");
    list->append(DvProperty(this, PT::U32, "mKillNoMin", propertyGetter<PT::U32, &sEffect::getKillNoMin>(),
                            propertySetter<PT::U32, &sEffect::setKillNoMin>(), PA::Transient));
    list->append(DvProperty(this, PT::U32, "mKillNoMax", propertyGetter<PT::U32, &sEffect::getKillNoMax>(),
                            propertySetter<PT::U32, &sEffect::setKillNoMax>(), PA::Transient));
    appendEffectGroup<0>(this, list);
    appendEffectGroup<1>(this, list);
    appendEffectGroup<2>(this, list);
    appendEffectGroup<3>(this, list);
    list->append(DvProperty(this, PT::U32, "mAdhesionLimitMax",
                            propertyGetter<PT::U32, &sEffect::getAdhesionLimitMax>(),
                            propertySetter<PT::U32, &sEffect::setAdhesionLimitMax>()));
    list->append(DvProperty(this, "mAdhesionLimitCount", PT::U32, 0x1, &mAdhesionLimitCount));
    list->append(DvProperty(this, "mExclusionTrait", PT::U32, 0, &mExclusionTrait));
    list->append(DvProperty(this, "mLifeRateCurveFlag", PT::Bool, 0, &mLifeRateCurveFlag));
    list->append(DvProperty(this, "mVibrationEnable", PT::Bool, 0, &mVibrationEnable));
    list->append(DvProperty(this, "mChildUnitLevel", PT::U32, 0, &mChildUnitLevel));
    groupEnd();

    group("Effect LOD");
    appendEffectLOD<0>(this, list);
    appendEffectLOD<1>(this, list);
    appendEffectLOD<2>(this, list);
    appendEffectLOD<3>(this, list);
    appendEffectLOD<4>(this, list);
    appendEffectLOD<5>(this, list);
    list->append(DvProperty(this, "mDefaultLODType", PT::U32, 0, &mDefaultLODType));
    groupEnd();

    group("Effect Culling");
    // An array property: getter and setter take an element index, and the count function says how
    // many there are. Writing an element also refreshes its stored square.
    list->append(DvProperty(this, PT::F32, "mCullDist", propertyGetter<PT::F32, &sEffect::getCullDist>(),
                            propertySetter<PT::F32, &sEffect::setCullDist>(), PA::Array,
                            propertyCountGetter<&effectCullCount>()));
    groupEnd();

    group("Effect Draw");
    list->append(DvProperty(this, "mLensFlareScale", PT::F32, PA::Array, &mLensFlareScale[0], kViews));
    list->append(DvProperty(this, PT::U32, "mAdhesionDivideMax",
                            propertyGetter<PT::U32, &sEffect::getAdhesionDivideMax>(),
                            propertySetter<PT::U32, &sEffect::setAdhesionDivideMax>()));
    groupEnd();

    group("System Parameter");
    list->append(DvProperty(this, "mEffectFps", PT::F32, 0, &mEffectFps));
    list->append(DvProperty(this, "mEffectFpsEnable", PT::Bool, 0, &mEffectFpsEnable));
    // Goes through the setter because a write must reseed the generator as well as store the
    // number.
    list->append(DvProperty(this, PT::U32, "EventRandomSeed",
                            propertyGetter<PT::U32, &sEffect::getEventRandomSeed>(),
                            propertySetter<PT::U32, &sEffect::setEventRandomSeed>()));
    list->append(DvProperty(this, "mTempBuffSize", PT::U32, 0x3, &mTempBuffSize));
    list->append(DvProperty(this, "mDefaultSizeAdjustType", PT::U32, 0, &mDefaultSizeAdjustType));
    list->append(DvProperty(this, "mDefaultScreenSize", PT::Size, 0x3, &mDefaultScreenSize));
    list->append(DvProperty(this, PT::Bool, "mOcclusionParticleDraw",
                            propertyGetter<PT::Bool, &sEffect::getOcclusionParticleDraw>(),
                            propertySetter<PT::Bool, &sEffect::setOcclusionParticleDraw>()));
    groupEnd();

    group("Force Parameter");
    // Three views of one force, each setter updating what depends on it. Applied in this order,
    // the vector fixes direction and power first, and the next two entries then refine it.
    list->append(DvProperty(this, PT::Vector3, "mForceVec",
                            propertyGetter<PT::Vector3, &sEffect::getForceVec>(),
                            propertySetter<PT::Vector3, &sEffect::setForceVec>()));
    list->append(DvProperty(this, PT::Vector3, "mForceDir",
                            propertyGetter<PT::Vector3, &sEffect::getForceDir>(),
                            propertySetter<PT::Vector3, &sEffect::setForceDir>()));
    list->append(DvProperty(this, PT::F32, "mForcePower", propertyGetter<PT::F32, &sEffect::getForcePower>(),
                            propertySetter<PT::F32, &sEffect::setForcePower>()));
    list->append(DvProperty(this, "mWindMove", PT::Bool, 0, &mWindMove));
    list->append(DvProperty(this, "mWindDeltaTimeActive", PT::Bool, 0, &mWindDeltaTimeActive));
    list->append(DvProperty(this, "mWindDeltaTime", PT::F32, 0, &mWindDeltaTime));
    groupEnd();

    list->append(DvProperty(this, "mWind", PT::Class, 0, &mWind));
}
