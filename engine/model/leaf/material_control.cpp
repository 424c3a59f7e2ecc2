/*
 * Drives the materials of a model unit from a table of controllers, each of which picks materials
 * of the owner's target by control number. A frame's work starts in the unit's move: it checks the
 * target, empties the animation slots if the unit owns them, then lets each controller put its
 * named animation and frame into its slot. Colour and UV values take another path: they are not
 * stored here, so a property read fetches them from a matching material and a property write goes
 * straight to the matching materials. Both paths reach the target through the owner and do nothing
 * without one.
 */
#include "engine/model/leaf/material_control.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/base_model.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_animation.h"
#include "port/sys/log.h"

#include <cmath>

DV_DEFINE_CLASS(uMaterialControl)
DV_DEFINE_CLASS(uMaterialControl::Controller)

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;
using Material = nDraw::Material;

constexpr u32 kMatCtlGroup = PA::Transient | PA::Tool0004; // 0x60000 as a whole flag word
constexpr u32 kMatCtlToolOnly = PA::Accessor | PA::Transient | PA::Bookkeeping;

// Floats of the common block (the UV parameter) that hold each pair, u first.
constexpr u32 kMatCtlUVScale[2] = {8, 13};
// In the three offset pairs v lies four floats after u, and each pair starts eight floats after
// the one before: 11 and 15, 19 and 23, 27 and 31. The scale pair does not follow this spacing.
constexpr u32 kMatCtlUVOffset[2] = {11, 15};
constexpr u32 kMatCtlUVOffset1[2] = {19, 23};
constexpr u32 kMatCtlUVOffset2[2] = {27, 31};
// The pairs reach float 31: a block the package declares shorter has no UV parameter.
constexpr u32 kMatCtlUVWords = 32;

// The control number is a bit field within mCounts: the mask drops the neighbouring bits, the
// shift brings the number down to bit 0 so that it compares with mControlID.
u32 matCtlControlNo(const Material& material) {
    return (material.mCounts & nDraw::MaterialCount::kIdMask) >> nDraw::MaterialCount::kIdShift;
}

// The material's UV parameter, or null when it has none (or the package declares it too short to
// hold the pairs, so no read passes the block).
const f32* matCtlUVBlock(Material& material) {
    const DrawShaderTables tables = drawFrameSource()->shaderTables();
    // The low 12 bits of the block's handle index the shader descriptor table, whose entry gives
    // the declared size in words.
    const u32 index = Material::kCommonBlock & 0xFFFu;
    if (tables.descs == nullptr || index >= tables.count || tables.descs[index].words < kMatCtlUVWords)
        return nullptr;
    return material.findParameter(Material::kCommonBlock);
}

// Yields (0, 0) for a null material or one without a usable UV block, so callers can pass the
// result of firstMatch unchecked.
Float2 matCtlReadPair(Material* material, const u32 (&at)[2]) {
    const f32* block = material != nullptr ? matCtlUVBlock(*material) : nullptr;
    return block != nullptr ? Float2{block[at[0]], block[at[1]]} : Float2{};
}

cUnit* matCtlReadTarget(uMaterialControl* unit) {
    return unit->getTarget();
}
void matCtlWriteTarget(uMaterialControl* unit, DvObject* object) {
    // The kind check must come before the cast below, which is not verified at run time. Null
    // passes through and clears the target; setTarget then narrows the choice to model units.
    if (object != nullptr && !object->isKindOf(&cUnit::sDTI)) {
        PORT_LOG_WARNING("model", "uMaterialControl: the target %s is no unit", object->getDTI()->name());
        return;
    }
    unit->setTarget(static_cast<cUnit*>(object));
}

} // namespace

// ---- controller ----

bool uMaterialControl::Controller::matches(const Material& material) const {
    // The sign is tested first, so the cast only sees numbers from 0 up. With mControlID 3, a
    // material whose field reads 3 matches; with -1 the field is not looked at.
    return mControlID < 0 || static_cast<u32>(mControlID) == matCtlControlNo(material);
}

// Searches in material index order, so the getters report the lowest-numbered match even where
// later matches hold other values.
nDraw::Material* uMaterialControl::Controller::firstMatch(bool needsUV) const {
    const uBaseModel* target = mpOwner != nullptr ? mpOwner->getTarget() : nullptr;
    if (target == nullptr)
        return nullptr;
    for (u32 i = 0; i < target->mMaterialNum; ++i) {
        Material* material = target->getMaterial(i);
        if (material != nullptr && matches(*material) && (!needsUV || matCtlUVBlock(*material) != nullptr))
            return material;
    }
    return nullptr;
}

void uMaterialControl::Controller::writeUVPair(u32 first, u32 second, const Float2& value) {
    const uBaseModel* target = mpOwner != nullptr ? mpOwner->getTarget() : nullptr;
    if (target == nullptr)
        return;
    for (u32 i = 0; i < target->mMaterialNum; ++i) {
        Material* material = target->getMaterial(i);
        // Materials without a full UV block are skipped one by one; the rest are still written.
        if (material == nullptr || !matches(*material) || matCtlUVBlock(*material) == nullptr)
            continue;
        // Two single-float writes, because u and v are not adjacent in the block. Base offset
        // (0.5, 0.25) puts 0.5 into float 11 and 0.25 into float 15, leaving 12 to 14 alone.
        material->setParameterFloat(Material::kCommonBlock, nDraw::makeMemberDescriptor(first, 1, 1),
                                    value.x);
        material->setParameterFloat(Material::kCommonBlock, nDraw::makeMemberDescriptor(second, 1, 1),
                                    value.y);
    }
}

Vector4 uMaterialControl::Controller::getBaseMapFactor() const {
    Material* material = firstMatch(false);
    if (material == nullptr)
        return Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    f32 factor[4];
    material->getBaseColor(factor);
    return Vector4{factor[0], factor[1], factor[2], factor[3]};
}

void uMaterialControl::Controller::setBaseMapFactor(const Vector4& value) {
    const uBaseModel* target = mpOwner != nullptr ? mpOwner->getTarget() : nullptr;
    if (target == nullptr)
        return;
    const f32 factor[4] = {value.x, value.y, value.z, value.w};
    for (u32 i = 0; i < target->mMaterialNum; ++i) {
        Material* material = target->getMaterial(i);
        if (material != nullptr && matches(*material))
            material->setBaseColor(factor);
    }
}

Float2 uMaterialControl::Controller::getBaseUVOffset() const {
    // Takes the first match whether or not it has UVs: if that material has no UV block the result
    // is (0, 0), even when a later match has one. The getters of offsets 1 and 2 search on
    // instead.
    return matCtlReadPair(firstMatch(false), kMatCtlUVOffset);
}
void uMaterialControl::Controller::setBaseUVOffset(const Float2& value) {
    writeUVPair(kMatCtlUVOffset[0], kMatCtlUVOffset[1], value);
}
Float2 uMaterialControl::Controller::getBaseUVScale() const {
    return matCtlReadPair(firstMatch(false), kMatCtlUVScale);
}
void uMaterialControl::Controller::setBaseUVScale(const Float2& value) {
    writeUVPair(kMatCtlUVScale[0], kMatCtlUVScale[1], value);
}
Float2 uMaterialControl::Controller::getUVOffset1() const {
    return matCtlReadPair(firstMatch(true), kMatCtlUVOffset1);
}
void uMaterialControl::Controller::setUVOffset1(const Float2& value) {
    writeUVPair(kMatCtlUVOffset1[0], kMatCtlUVOffset1[1], value);
}
Float2 uMaterialControl::Controller::getUVOffset2() const {
    return matCtlReadPair(firstMatch(true), kMatCtlUVOffset2);
}
void uMaterialControl::Controller::setUVOffset2(const Float2& value) {
    writeUVPair(kMatCtlUVOffset2[0], kMatCtlUVOffset2[1], value);
}

// mFrame is read but not advanced here; whoever sets it moves the animation. An empty name leaves
// the slot as it is, which after the clearing in move means empty.
void uMaterialControl::Controller::update() {
    const uBaseModel* target = mpOwner != nullptr ? mpOwner->getTarget() : nullptr;
    if (target == nullptr || mAnimation.length() == 0)
        return;
    // A material has four slots: a larger number names none of them.
    if (mSlot >= kSlotNum)
        return;
    const char* name = mAnimation.text();
    for (u32 i = 0; i < target->mMaterialNum; ++i) {
        Material* material = target->getMaterial(i);
        if (material == nullptr || !matches(*material))
            continue;
        const nDraw::Animation* set = material->animation();
        if (set == nullptr)
            continue;
        // Looked up per material, since each has its own animation set and the same name may sit
        // at different indices.
        const s32 index = set->findAnimation(name);
        // A name the set lacks gives a negative index, which is passed on too: the slot is then
        // emptied rather than left with its previous animation, and no time is set.
        material->playAnimation(mSlot, static_cast<s16>(index));
        if (index < 0)
            continue;
        // The length is that of this material's animation, so one mFrame can wrap differently on
        // two materials: frame 75 shows 15 in an animation of 30 frames and 35 in one of 40.
        const f32 frames = static_cast<f32>(set->animationAt(static_cast<u32>(index)).length());
        // An animation without frames shows its start rather than the NaN of fmod by 0.
        material->setAnimationTime(mSlot, frames > 0.0f ? std::fmod(mFrame, frames) : 0.0f);
    }
}

void uMaterialControl::Controller::registerProperties(DvPropertyList* list) {
    using C = Controller;
    DvObject::registerProperties(list);
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, kMatCtlGroup));
    };
    auto pair = [&](const char* name, PropertyFunction get, PropertyFunction set, u32 attributes) {
        list->append(DvProperty(this, PT::Float2, name, get, set, attributes));
    };
    list->append(DvProperty(this, "mControlID", PT::S32, 0, &mControlID));
    group("Common");
    list->append(DvProperty(this, PT::Vector4, "BaseMapFactor",
                            propertyGetter<PT::Vector4, &C::getBaseMapFactor>(),
                            propertySetter<PT::Vector4, &C::setBaseMapFactor>(), PA::Accessor));
    pair("BaseUVOffset", propertyGetter<PT::Float2, &C::getBaseUVOffset>(),
         propertySetter<PT::Float2, &C::setBaseUVOffset>(), PA::Accessor);
    pair("BaseUVScale", propertyGetter<PT::Float2, &C::getBaseUVScale>(),
         propertySetter<PT::Float2, &C::setBaseUVScale>(), PA::Accessor);
    group("Animation");
    list->append(DvProperty(this, "mAnimation", PT::String, 0, &mAnimation));
    // Slot and frame go through accessors, while the control number and the name are exposed as
    // plain fields.
    list->append(DvProperty(this, PT::U32, "mSlot", propertyGetter<PT::U32, &C::getSlot>(),
                            propertySetter<PT::U32, &C::setSlot>(), PA::Accessor));
    list->append(DvProperty(this, PT::F32, "mFrame", propertyGetter<PT::F32, &C::getFrame>(),
                            propertySetter<PT::F32, &C::setFrame>(), PA::Accessor));
    // The same floats as "BaseUVOffset", under the numbering of the two offsets after it.
    pair("UVOffset0", propertyGetter<PT::Float2, &C::getBaseUVOffset>(),
         propertySetter<PT::Float2, &C::setBaseUVOffset>(), kMatCtlToolOnly);
    pair("UVOffset1", propertyGetter<PT::Float2, &C::getUVOffset1>(),
         propertySetter<PT::Float2, &C::setUVOffset1>(), kMatCtlToolOnly);
    pair("UVOffset2", propertyGetter<PT::Float2, &C::getUVOffset2>(),
         propertySetter<PT::Float2, &C::setUVOffset2>(), kMatCtlToolOnly);
}

// ---- unit ----

uMaterialControl::uMaterialControl() {
    // The array elements are default-constructed without an owner, and a controller without one
    // drives nothing, so they are linked here before first use.
    for (Controller& controller : mController)
        controller.mpOwner = this;
}

uMaterialControl::~uMaterialControl() = default;

uBaseModel* uMaterialControl::getTarget() const {
    // The downcast relies on setTarget, which admits nothing but model units and null.
    return static_cast<uBaseModel*>(mpTarget.alive());
}

void uMaterialControl::setTarget(cUnit* target) {
    if (target != nullptr && !target->isKindOf(&uBaseModel::sDTI)) {
        PORT_LOG_WARNING("model", "uMaterialControl: the target %s is no model unit",
                         target->getDTI()->name());
        return;
    }
    mpTarget.set(target);
}

void uMaterialControl::setControlAllSlot(bool on) {
    // Repeating the current value must do nothing: a second "off" would otherwise reset slots that
    // controllers have filled since.
    if (on == mControlAllSlot)
        return;
    // Stored before the target is looked up, so the choice also holds for a target set later.
    // Turning it on touches no material here; the next move empties the slots.
    mControlAllSlot = on;
    const uBaseModel* target = getTarget();
    if (on || target == nullptr)
        return;
    for (u32 i = 0; i < target->mMaterialNum; ++i)
        if (Material* material = target->getMaterial(i))
            material->resetAnimationSlots();
}

void uMaterialControl::move() {
    const uBaseModel* target = getTarget();
    // Forgets a target that is no longer alive. The controllers still run below, but each finds no
    // target and returns.
    if (target == nullptr)
        mpTarget.reset();
    if (target != nullptr && mControlAllSlot) {
        for (u32 i = 0; i < target->mMaterialNum; ++i) {
            Material* material = target->getMaterial(i);
            if (material == nullptr || material->animation() == nullptr)
                continue;
            // Emptied each frame before the controllers run, so a slot no controller fills any
            // more, say after its name was cleared, does not keep playing. With mControlAllSlot
            // off, such a slot keeps what it had.
            for (u32 slot = 0; slot < kSlotNum; ++slot)
                material->playAnimation(slot, -1);
        }
    }
    // Index order decides conflicts: if controllers 2 and 7 both play on slot 0 of the same
    // material, 7 wins.
    for (Controller& controller : mController)
        controller.update();
}

void uMaterialControl::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(DvProperty(this, PT::ClassRef, "mpTarget", propertyGetter<PT::ClassRef, &matCtlReadTarget>(),
                            propertySetter<PT::ClassRef, &matCtlWriteTarget>(), PA::ReferenceOnly));
    // Goes through the setter so that switching it off by property also resets the target's slots.
    list->append(DvProperty(this, PT::Bool, "mControlAllSlot",
                            propertyGetter<PT::Bool, &uMaterialControl::getControlAllSlot>(),
                            propertySetter<PT::Bool, &uMaterialControl::setControlAllSlot>(), PA::Accessor));
    list->append(DvProperty::makeStructural(this, PT::Group, "Controller", kMatCtlGroup));
    // Registered as an array of 32 objects from its first element, each with the properties listed
    // by Controller::registerProperties.
    list->append(DvProperty(this, "mController", PT::Class, PA::Array, &mController[0], kControllerNum));
}
