/*
 * Runs a grass-wind animation on the float properties of a unit. Setting a resource takes a
 * reference and has the player match curve names against the unit's property list, keeping copies
 * of the entries that fit. Each advance then moves the time on and writes the curve values through
 * those copies. The player borrows both unit and resource, so the unit has to unbind or rebind it
 * whenever its own reference changes.
 */
#include "engine/model/vegetation/grass_effect.h"

#include "engine/app/shell/main_services.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cstring>

DV_DEFINE_ABSTRACT_CLASS(uGrassEffect)

namespace {

using PT = PropertyType;

// Counts and tool-only entries are never animated.
constexpr u32 kUnanimatedAttributes = attributesOf(0x10000) | attributesOf(0x80000);

const char* paramSetName(const rGrassWind::cParamSet* set) {
    return set->mName.text(); // "" for an unset name
}

// The getter must return a reference, so the pointer is parked in a per-thread variable; the next
// call on the same thread overwrites it.
cResource* const& readGrassEffectResource(uGrassEffect* unit) {
    thread_local cResource* held;
    held = unit->getResource();
    return held;
}
// A resource of another class is not an animation: the unit keeps what it has.
void writeGrassEffectResource(uGrassEffect* unit, cResource* const& resource) {
    if (resource && !resource->isKindOf(&rGrassWind::sDTI))
        return;
    unit->setResource(static_cast<rGrassWind*>(resource));
}

} // namespace

// ---- the player ----

void GrassWindPlayer::init() {
    mTime = 0.0f;
    unbind();
    // Covers all the slots, since unbinding only sets the count to 0 and leaves old copies behind.
    for (Binding& binding : mBindings)
        binding = Binding{};
    for (Binding& binding : mBindings)
        binding.property.mName = "";
}

void GrassWindPlayer::unbind() {
    mpResource = nullptr;
    mpUnit = nullptr;
    mBindingNum = 0;
}

void GrassWindPlayer::bind(uGrassEffect* unit, rGrassWind* resource) {
    if (!unit || !resource)
        return;
    mBindingNum = 0;
    bool used[kMaxParamSets] = {};
    const u32 setNum =
        resource->getParamSetNum() < kMaxParamSets ? resource->getParamSetNum() : kMaxParamSets;

    DvPropertyList list;
    unit->registerProperties(&list);
    // Embedded objects add their entries behind; the walk reaches those too, at any depth.
    for (DvProperty* entry = list.first(); entry; entry = entry->mpNewer)
        if (entry->propertyType() == PT::Class)
            if (DvObject* inner = entry->getObject())
                inner->registerProperties(&list);

    for (DvProperty* entry = list.first(); entry && mBindingNum < kMaxBindings; entry = entry->mpNewer) {
        if (entry->hasAttribute(kUnanimatedAttributes) || entry->propertyType() != PT::F32)
            continue;
        const char* name = entry->mName ? entry->mName : "";
        // The search goes on after a match, so one property can take several sets of the same
        // name, and the last one bound wins because it is written last. A set is used once: a
        // second property of that name finds it taken.
        for (u32 i = 0; i < setNum && mBindingNum < kMaxBindings; ++i) {
            rGrassWind::cParamSet* set = resource->getParamSet(i);
            if (used[i] || !set || std::strcmp(paramSetName(set), name) != 0)
                continue;
            Binding& binding = mBindings[mBindingNum++];
            binding.property = *entry;
            // The copy outlives the list: it must not lead back into it.
            binding.property.mpNewer = nullptr;
            binding.property.mpOlder = nullptr;
            binding.mpParamSet = set;
            used[i] = true;
        }
    }
    mpResource = resource;
    mpUnit = unit;
}

void GrassWindPlayer::advance(f32 delta) {
    if (!mpResource || !mpUnit)
        return;
    const f32 end = static_cast<f32>(mpResource->mMaxFrame);
    // The last step may overshoot: with an end of 60, a time of 59.5 and a delta of 1 the curves
    // are read at 60.5. A loop then restarts at 0 and drops the extra half frame.
    if (mTime < end)
        mTime += delta;
    for (u32 i = 0; i < mBindingNum; ++i) {
        Binding& binding = mBindings[i];
        const rGrassWind::cParamSet* set = binding.mpParamSet;
        // The curve value is a fraction of the range: 0.25 between 2 and 10 writes 4.
        binding.property.setF32(set->mMin + set->evaluate(mTime) * (set->mMax - set->mMin));
    }
    // Tested after the writes, so the end values reach the properties first. Without looping the
    // time stays at the end, and each later call writes them again and repeats the kill if that
    // flag is set.
    if (mTime >= end) {
        if (mpResource->mAutoDeath)
            mpUnit->kill();
        if (mpResource->mLoop)
            mTime = 0.0f;
    }
}

// ---- the unit ----

uGrassEffect::uGrassEffect(u32 priority) : mPriority(priority) {
    mPlayer.init();
}

uGrassEffect::~uGrassEffect() {
    if (mpResource)
        cResource::release(mpResource);
    mpResource = nullptr;
}

void uGrassEffect::init() {
    cUnit::init();
    // Replaces any matches made earlier, as bind restarts its count at 0; the time is kept.
    if (mpResource)
        mPlayer.bind(this, mpResource);
}

void uGrassEffect::setResource(rGrassWind* resource) {
    // Releasing first would free a resource that is set again while this holds its last reference.
    if (resource == mpResource)
        return;
    if (mpResource)
        cResource::release(mpResource);
    mpResource = nullptr;
    if (!resource) {
        // The player must not go on reading what the unit no longer holds.
        mPlayer.unbind();
        return;
    }
    mpResource = resource;
    cResource::addRef(resource);
    // The player's time is not reset, so a replacement animation carries on from the time the
    // previous one had reached.
    mPlayer.bind(this, resource);
    // Overwrites a priority set earlier; one that should differ from the resource's has to be set
    // afterwards. Dropping the animation leaves the priority as it was.
    mPriority = resource->mPriority;
}

void uGrassEffect::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "basic", PropertyAttribute::Transient));
    list->append(DvProperty(this, "mpResource", "resource",
                            propertyGetter<PT::Custom, &readGrassEffectResource>(),
                            propertySetter<PT::Custom, &writeGrassEffectResource>()));
    list->append(DvProperty(this, PT::U32, "Priority", propertyGetter<PT::U32, &uGrassEffect::getPriority>(),
                            propertySetter<PT::U32, &uGrassEffect::setPriority>()));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PropertyAttribute::Transient));
}

void uGrassEffect::advanceAnimation() {
    // A speed of 0.5 with a delta of 2 advances one frame; a speed of 0 holds the time, yet the
    // bound properties are still written.
    mPlayer.advance(mAnimationSpeed * mainServices().getDeltaTime());
}
