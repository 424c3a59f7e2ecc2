// The effect unit's property list: how scenes, object files, tools and the effect emitter read and
// set an effect by name. The unit entries come first; the coordinate group is registered again
// here (without the parent flags, which an effect does not use).

#include "engine/app/resource/resource.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// Attribute halves of the entries.
constexpr u32 kGroupAttr = PA::Transient | PA::Tool0004;
constexpr u32 kGroupEndAttr = PA::Transient;
constexpr u32 kMaskGroupAttr = PA::Transient;
constexpr u32 kSceneSaved = PA::SceneToo;
constexpr u32 kKept = PA::Bookkeeping;
constexpr u32 kNotSaved = PA::Transient;
constexpr u32 kIndexedNotSaved = PA::Array | PA::Transient;

// Angles are radians inside the unit and degrees in the property list: 90 degrees is set as about
// 1.5708.
constexpr f32 kDegreesPerRadian = 57.29578f;
constexpr f32 kRadiansPerDegree = 0.017453292f;

// A mode or flag: one bit of mEffectFlags.
template <u32 Bit> void appendMode(uEffect* owner, DvPropertyList* list, const char* name) {
    // The bit is a template argument, so each mode gets its own accessor pair. A mode whose change
    // needs further work is registered with its own setter instead, as ConstUpdateMode is.
    list->append(DvProperty(owner, PT::Bool, name, propertyGetter<PT::Bool, &uEffect::getModeBit<Bit>>(),
                            propertySetter<PT::Bool, &uEffect::setModeBit<Bit>>()));
}

template <auto Get, auto Set>
void appendNumber(uEffect* owner, DvPropertyList* list, const char* name, u32 attributes = 0) {
    list->append(DvProperty(owner, PT::U32, name, propertyGetter<PT::U32, Get>(),
                            propertySetter<PT::U32, Set>(), attributes));
}

// Through the virtual setters, so that a derived unit's run.
void setSleepModeProperty(uBaseEffect* effect, bool on) {
    effect->setSleepMode(on);
}
void setRestartFlagProperty(uBaseEffect* effect, bool on) {
    effect->setRestartFlag(on);
}

} // namespace

Vector3 uEffect::getAngleDegrees() const {
    Vector3 angles;
    getAngle(&angles);
    return {angles.x * kDegreesPerRadian, angles.y * kDegreesPerRadian, angles.z * kDegreesPerRadian, 0.0f};
}

void uEffect::setAngleDegrees(const Vector3& degrees) {
    setAngle(
        {degrees.x * kRadiansPerDegree, degrees.y * kRadiansPerDegree, degrees.z * kRadiansPerDegree, 0.0f});
}

// A null parent skips the cast and detaches the effect. mParentNo is not touched by this or by
// attachParent; it has its own entry.
void uEffect::setParentObject(DvObject* parent) {
    DvObject* coord = parent != nullptr ? parent->dynamicCast(&uCoord::sDTI) : nullptr;
    attachParent(static_cast<uCoord*>(coord));
}

// mpEffectList is an rEffectList pointer, so its own address cannot serve as a cResource**. The
// converted pointer goes into the caller's scratch, which must outlive the use of the result;
// writing through it does not change the effect.
cResource** uEffect::getEffectListResource(cResource** scratch) const {
    *scratch = mpEffectList;
    return scratch;
}

// The kind is checked before the static_cast. Null, or a resource of another kind, reaches
// setEffectList as null instead of being ignored.
void uEffect::setEffectListResource(cResource* const& resource) {
    rEffectList* list = resource != nullptr && resource->isKindOf(&rEffectList::sDTI)
                            ? static_cast<rEffectList*>(resource)
                            : nullptr;
    setEffectList(list);
}

// Entries are appended in call order, and each group is closed by groupEnd before the next one
// opens. Keep that pairing when adding entries.
void uEffect::registerProperties(DvPropertyList* list) {
    using E = uEffect;
    cUnit::registerProperties(list);

    auto group = [&](const char* name, u32 attributes = kGroupAttr) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributes));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kGroupEndAttr)); };
    auto accessor = [&](PT type, const char* name, PropertyFunction get, PropertyFunction set,
                        u32 attributes = 0) {
        list->append(DvProperty(this, type, name, get, set, attributes));
    };
    // Hands over the member's address, so a write through the entry runs no setter. Use it only
    // for members whose change needs no follow-up work, and use accessor for the rest.
    auto field = [&](const char* name, PT type, auto* address, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, address));
    };
    auto command = [&](const char* name, PropertyFunction function, u32 attributes = 0) {
        list->append(DvProperty::makeEvent(this, name, PT::Event, function, attributes));
    };

    group("Coord");
    // With a live parent and a relation type other than 3, updateWorldMatrix computes mPos anew
    // from mOfs, so a value set here lasts only until the next pose. Move such an effect through
    // mOfs.
    field("mPos", PT::Vector3, &mPos, kSceneSaved);
    // Another view of the rotation, not marked for saving; mQuat below is the entry that is.
    accessor(PT::Vector3, "mAngle", propertyGetter<PT::Vector3, &E::getAngleDegrees>(),
             propertySetter<PT::Vector3, &E::setAngleDegrees>(), kNotSaved);
    field("mScale", PT::Vector3, &mScale, kSceneSaved);
    field("mQuat", PT::Quaternion, &mQuat, kSceneSaved);
    appendNumber<&uCoord::getOrder, &uCoord::setOrder>(this, list, "mOrder");
    // A negative number means the effect follows the parent's own world matrix, and so does a
    // number for which the parent has no joint matrix.
    field("mParentNo", PT::S32, &mParentNo);
    accessor(PT::ClassRef, "mpParent", propertyGetter<PT::ClassRef, &E::getParentObject>(),
             propertySetter<PT::ClassRef, &E::setParentObject>(), PA::ReferenceOnly);
    groupEnd();

    group("Mode");
    accessor(PT::Bool, "SleepMode", propertyGetter<PT::Bool, &uBaseEffect::getSleepMode>(),
             propertySetter<PT::Bool, &setSleepModeProperty>());
    appendMode<kModeScheduler>(this, list, "SchedulerMode");
    appendMode<kModeEventMode>(this, list, "EventMode");
    appendMode<kModeTimerControl>(this, list, "TimerControlMode");
    appendMode<kModeUGInvalid>(this, list, "UGInvalidMode");
    // The setter also refreshes the joint slots, because kModeConstUpdate decides whether each one
    // is marked kMoved. The getter reads the same bit directly.
    accessor(PT::Bool, "ConstUpdateMode", propertyGetter<PT::Bool, &E::getModeBit<kModeConstUpdate>>(),
             propertySetter<PT::Bool, &E::setJointMode>());
    appendMode<kModeSeStop>(this, list, "SeStopMode");
    appendMode<kModeTextureOmit>(this, list, "TextureOmitMode");
    appendMode<kModeVBInvalid>(this, list, "VBInvalidMode");
    appendMode<kModeNoFog>(this, list, "NoFogMode");
    // Needs no refresh, since calcManagerMatrix reads the bit on every call. It has an effect only
    // while the parent is a model and the slot allows mirroring.
    appendMode<kModeParentSymmetry>(this, list, "ParentSymmetryMode");
    appendMode<kModeJointFix>(this, list, "JointFixMode");
    groupEnd();

    group("Flag");
    accessor(PT::Bool, "RestartFlag", propertyGetter<PT::Bool, &uBaseEffect::getRestartFlag>(),
             propertySetter<PT::Bool, &setRestartFlagProperty>());
    appendMode<kModeChainReset>(this, list, "ChainResetFlag");
    // Matters only together with JointFixMode: with both on the slots are recomputed, with
    // JointFixMode alone they are not. With JointFixMode off they are recomputed either way,
    // unless the parent is lost.
    appendMode<kModeJointUpdate>(this, list, "JointUpdateFlag");
    groupEnd();

    group("VFR");
    accessor(PT::F32, "mDeltaTimeCoef", propertyGetter<PT::F32, &uBaseEffect::getDeltaTimeCoef>(),
             propertySetter<PT::F32, &uBaseEffect::setDeltaTimeCoef>());
    field("mDeltaTimeRate", PT::F32, &mDeltaTimeRate, kKept);
    // calcManagerMatrix passes this to buildAnimatedMatrix for slots that have animation.
    field("mTimeInterpolationRate", PT::F32, &mTimeInterpolationRate, kKept);
    field("mBaseFps", PT::F32, &mBaseFps, kKept);
    groupEnd();

    group("Control");
    // Only the low four bits of the value are stored. Unless the value is kAxisNone the setter
    // calls setDir with the stored mDir, which replaces a rotation set through mQuat or mAngle; a
    // zero mDir leaves the rotation alone.
    appendNumber<&uBaseEffect::getAxisType, &uBaseEffect::setAxisType>(this, list, "mAxisType");
    // Types 0 and 1 take the parent's rotation and position, 2 takes the position with the
    // effect's own rotation, and 3 ignores the parent.
    appendNumber<&uBaseEffect::getRelationType, &uBaseEffect::setRelationType>(this, list, "mRelationType");
    // Acted on when the parent dies or checkParent fails: the effect finishes, requests its end,
    // calls keepHoldOff or, for other values, just carries on.
    appendNumber<&uBaseEffect::getEndType, &uBaseEffect::setEndType>(this, list, "mEndType");
    appendNumber<&uBaseEffect::getTimer, &uBaseEffect::setTimer>(this, list, "mTimer");
    accessor(PT::F32, "mParticleScale", propertyGetter<PT::F32, &E::getParticleScale>(),
             propertySetter<PT::F32, &E::setParticleScale>());
    accessor(PT::Vector3, "mParticle3DScale", propertyGetter<PT::Vector3, &E::getParticle3DScale>(),
             propertySetter<PT::Vector3, &E::setParticle3DScale>());
    appendNumber<&uBaseEffect::getLoopFrame, &uBaseEffect::setLoopFrame>(this, list, "mLoopFrame");
    appendNumber<&E::getLifeFrame, &E::setLifeFrame>(this, list, "mLifeFrame");
    appendNumber<&E::getWaitFrame, &E::setWaitFrame>(this, list, "mWaitFrame");
    appendNumber<&E::getChildLoopFrame, &E::setChildLoopFrame>(this, list, "mChildLoopFrame");
    appendNumber<&E::getChildLifeFrame, &E::setChildLifeFrame>(this, list, "mChildLifeFrame");
    appendNumber<&E::getChildWaitFrame, &E::setChildWaitFrame>(this, list, "mChildWaitFrame");
    // With a live parent this is the offset in the parent's frame, from which mPos is computed
    // unless the relation type is 3.
    accessor(PT::Vector3, "mOfs", propertyGetter<PT::Vector3, &uBaseEffect::getOfs>(),
             propertySetter<PT::Vector3, &uBaseEffect::setOfs>());
    // setDir works from the axis type, relation type and parent as they stand at the call, so set
    // those first. With a live parent and relation type 0 or 1, the direction is taken into the
    // parent's space before the turn is built. A zero vector is stored but leaves mQuat as it was.
    accessor(PT::Vector3, "mDir", propertyGetter<PT::Vector3, &E::getDir>(),
             propertySetter<PT::Vector3, &uBaseEffect::setDir>());
    appendNumber<&uBaseEffect::getKillNo, &uBaseEffect::setKillNo>(this, list, "mKillNo");
    appendNumber<&uBaseEffect::getExclusionTrait, &uBaseEffect::setExclusionTrait>(this, list,
                                                                                   "mExclusionTrait");
    appendNumber<&uBaseEffect::getParticleVolume, &uBaseEffect::setParticleVolume>(this, list,
                                                                                   "mParticleVolume");
    appendNumber<&uBaseEffect::getFilterVolume, &uBaseEffect::setFilterVolume>(this, list, "mFilterVolume");
    appendNumber<&uBaseEffect::getLifeFrameVolume, &uBaseEffect::setLifeFrameVolume>(this, list,
                                                                                     "mLifeFrameVolume");
    appendNumber<&uBaseEffect::getCullingGroup, &uBaseEffect::setCullingGroup>(this, list, "mCullingGroup");
    appendNumber<&E::getLightPriority, &E::setLightPriority>(this, list, "mLightPriority");
    field("mGravityCoef", PT::F32, &mGravityCoef);
    appendNumber<&uBaseEffect::getBoundaryType, &uBaseEffect::setBoundaryType>(this, list, "mBoundaryType");
    accessor(PT::F32, "mTransparency", propertyGetter<PT::F32, &uBaseEffect::getTransparency>(),
             propertySetter<PT::F32, &uBaseEffect::setTransparency>());
    field("mDrawDepthBias", PT::S32, &mDrawDepthBias);
    groupEnd();

    group("ResourceFlag", kMaskGroupAttr);
    // An array entry: the count getter gives the number of elements. Material below uses the same
    // count getter, so the two have equal length.
    list->append(DvProperty(this, PT::Bool, "Group", propertyGetter<PT::Bool, &E::getGroupBit>(),
                            propertySetter<PT::Bool, &E::setGroupBit>(), kIndexedNotSaved,
                            propertyCountGetter<&E::maskBitCount>()));
    list->append(DvProperty(this, PT::Bool, "Material", propertyGetter<PT::Bool, &E::getMaterialBit>(),
                            propertySetter<PT::Bool, &E::setMaterialBit>(), kIndexedNotSaved,
                            propertyCountGetter<&E::maskBitCount>()));
    // The whole words are listed without the Transient attribute that the indexed entries above
    // carry.
    field("mGroupFlag", PT::U32, &mGroupFlag);
    field("mMaterialFlag", PT::U32, &mMaterialFlag);
    groupEnd();

    group("Resource");
    // A custom entry, read through the scratch pointer of getEffectListResource and written
    // through the kind check of setEffectListResource.
    list->append(DvProperty(this, "mpEffectList", "resource",
                            propertyGetter<PT::Custom, &E::getEffectListResource>(),
                            propertySetter<PT::Custom, &E::setEffectListResource>()));
    groupEnd();

    group("Command");
    // The same finish that a lost parent triggers when the end type is kEndFinish.
    command("Finish", propertyEvent<&uBaseEffect::finish>(), kNotSaved);
    command("Restart", propertyEvent<&uBaseEffect::restart>());
    command("Clear", propertyEvent<&uBaseEffect::clear>());
    command("KeepHoldOff", propertyEvent<&uBaseEffect::keepHoldOff>());
    groupEnd();

    group("Generator");
    // All five counters share keepCounter in place of a setter of their own.
    appendNumber<&E::getGeneratorNum, &E::keepCounter>(this, list, "mGeneratorNum", kKept);
    appendNumber<&E::getGeneratorMoveNum, &E::keepCounter>(this, list, "mGeneratorMoveNum", kKept);
    appendNumber<&E::getJointNum, &E::keepCounter>(this, list, "mJointNum", kKept);
    // countMovingJointSlots starts this from zero on each call and counts the active slots that a
    // running manager still uses.
    appendNumber<&E::getJointMoveNum, &E::keepCounter>(this, list, "mJointMoveNum", kKept);
    appendNumber<&E::getGeneratorBuffSize, &E::keepCounter>(this, list, "mGeneratorBuffSize", kKept);
    groupEnd();
}
