// The emitter's property list: how scenes and tools command an emitter and choose what its effects
// get. The byte and 16-bit settings are shown as u32 through accessors.

#include "engine/app/resource/resource.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/emitter/effect_emitter.h"

#include <type_traits>

namespace {

// Groups are presentation headers: never saved.
constexpr u32 kEmitterGroupAttr = PropertyAttribute::Transient | PropertyAttribute::Tool0004;
// The end of a group is not saved either, and it goes without the tool attribute that its header
// carries.
constexpr u32 kEmitterGroupEndAttr = PropertyAttribute::Transient;

// A narrow field read and written as a u32.
template <auto Field> u32 readEmitterNumber(uEffectEmitter* emitter) {
    // A u8 or u16 member widens to u32 without loss, so the entry shows exactly what is stored.
    return emitter->*Field;
}
// The value is cut to the width of the field and not clamped: 0x305 written to a u8 leaves 0x05,
// and 0x12345 written to a u16 leaves 0x2345. No range is checked here, so code that reads these
// fields has to cope with every value of their width.
template <auto Field> void writeEmitterNumber(uEffectEmitter* emitter, u32 value) {
    using T = std::remove_reference_t<decltype(emitter->*Field)>;
    // The member access is an lvalue, so its decltype is a reference. With that stripped, the cast
    // is a plain narrowing of the number.
    emitter->*Field = static_cast<T>(value);
}

// The field is a template argument, so each one gets its own getter and setter. A direct U32 entry
// on the address of a u8 or u16 member would read and write past it into its neighbours.
template <auto Field>
void appendEmitterNumber(uEffectEmitter* owner, DvPropertyList* list, const char* name) {
    using PT = PropertyType;
    list->append(DvProperty(owner, PT::U32, name, propertyGetter<PT::U32, &readEmitterNumber<Field>>(),
                            propertySetter<PT::U32, &writeEmitterNumber<Field>>()));
}

} // namespace

void uEffectEmitter::registerProperties(DvPropertyList* list) {
    using E = uEffectEmitter;
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cUnit::registerProperties(list);

    // A structural entry holds no value and only brackets the entries appended after it, so each
    // group call needs its groupEnd.
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, kEmitterGroupAttr));
    };
    auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kEmitterGroupEndAttr));
    };
    // For members whose type matches the property type: the entry works on the member in place, so
    // no setter rule runs on a write.
    auto field = [&](const char* name, PT type, auto* address, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, address));
    };

    field("mEmitFlag", PT::Bool, &mEmitFlag);
    field("mControlFlag", PT::U32, &mControlFlag);

    group("ResourceFlag");
    // One entry stands for all 32 bits. The index set on the property goes to the bit accessors,
    // which read false and write nothing for an index of 32 or more.
    list->append(DvProperty(this, PT::Bool, "Group", propertyGetter<PT::Bool, &E::getGroupBit>(),
                            propertySetter<PT::Bool, &E::setGroupBit>(), PA::Array,
                            propertyCountGetter<&E::maskBitCount>()));
    list->append(DvProperty(this, PT::Bool, "Material", propertyGetter<PT::Bool, &E::getMaterialBit>(),
                            propertySetter<PT::Bool, &E::setMaterialBit>(), PA::Array,
                            propertyCountGetter<&E::maskBitCount>()));
    groupEnd();

    group("Resource");
    // Goes through accessors because a change of list must also move the reference and end the
    // kept effect.
    list->append(DvProperty(this, "mpEffectList", "resource",
                            propertyGetter<PT::Custom, &E::getEffectListResource>(),
                            propertySetter<PT::Custom, &E::setEffectListResource>()));
    groupEnd();

    group("Create");
    // Uses the real setter, so a line written here is also held after the emitter's own line.
    list->append(DvProperty(this, PT::U32, "mEffectMoveLine",
                            propertyGetter<PT::U32, &E::getEffectMoveLine>(),
                            propertySetter<PT::U32, &E::setEffectMoveLine>()));
    appendEmitterNumber<&E::mKillNo>(this, list, "mKillNo");
    field("mEventMode", PT::Bool, &mEventMode);
    field("mSyncUpdateMode", PT::Bool, &mSyncUpdateMode);
    field("mTimerControlMode", PT::Bool, &mTimerControlMode);
    field("mUGInvalidMode", PT::Bool, &mUGInvalidMode);
    // References: the units are saved by name, never with their contents.
    field("mpParent", PT::ClassRef, &mpParent, PA::ReferenceOnly);
    // The pointer is written in place, so an object of another class can land here. The emitter
    // drops it when it next follows the pointer.
    field("mpCamera", PT::ClassRef, &mpCamera, PA::ReferenceOnly);
    appendEmitterNumber<&E::mParentConstType>(this, list, "mParentConstType");
    appendEmitterNumber<&E::mCameraConstType>(this, list, "mCameraConstType");
    appendEmitterNumber<&E::mOrder>(this, list, "mOrder");
    appendEmitterNumber<&E::mAxisType>(this, list, "mAxisType");
    appendEmitterNumber<&E::mRelationType>(this, list, "mRelationType");
    appendEmitterNumber<&E::mEndType>(this, list, "mEndType");
    appendEmitterNumber<&E::mLoopFrame>(this, list, "mLoopFrame");
    appendEmitterNumber<&E::mLifeFrame>(this, list, "mLifeFrame");
    appendEmitterNumber<&E::mWaitFrame>(this, list, "mWaitFrame");
    groupEnd();

    group("Control");
    field("mChainResetFlag", PT::Bool, &mChainResetFlag);
    field("mEffectTrans", PT::Bool, &mEffectTrans);
    appendEmitterNumber<&E::mEffectDrawMode>(this, list, "mEffectDrawMode");
    // Signed, because a negative number selects the parent's own matrix instead of a joint.
    field("mParentNo", PT::S32, &mParentNo);
    field("mPlaySpeed", PT::F32, &mPlaySpeed);
    appendEmitterNumber<&E::mChildLoopFrame>(this, list, "mChildLoopFrame");
    appendEmitterNumber<&E::mChildLifeFrame>(this, list, "mChildLifeFrame");
    appendEmitterNumber<&E::mChildWaitFrame>(this, list, "mChildWaitFrame");
    field("mTimer", PT::U32, &mTimer);
    field("mParticleScale", PT::F32, &mParticleScale);
    field("mParticle3DScale", PT::Vector3, &mParticle3DScale);
    field("mGeneratorScale", PT::Vector3, &mGeneratorScale);
    field("mPos", PT::Vector3, &mPos);
    field("mOfs", PT::Vector3, &mOfs);
    field("mQuat", PT::Quaternion, &mQuat);
    // Another view of mQuat: saving it too would write the rotation twice.
    list->append(DvProperty(this, PT::Vector3, "mAngle", propertyGetter<PT::Vector3, &E::getAngle>(),
                            propertySetter<PT::Vector3, &E::setAngle>(), PA::Transient));
    field("mDir", PT::Vector3, &mDir);
    groupEnd();

    field("mShowMatrix", PT::Bool, &mShowMatrix);
    field("mShowSize", PT::F32, &mShowSize);
}
