/*
 * Projects a shadow as a texture whose camera can follow a light. move copies direction, and for a
 * spot light also position and lens, from the linked light into the projection's camera each time
 * it runs. The bind methods then turn the shadow group into a blend state and the channel into a
 * shader option. The group is clamped when set and the channel is checked when used, so neither
 * indexes past its table.
 */
#include "engine/scene/shadow/projection_shadow.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/light.h"
#include "engine/scene/lighting/local_lights.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

DV_DEFINE_CLASS(uProjectionShadow)

namespace projection_shadow {

// The blend description of all four states: blending words, then one write-mask byte a target
// (target 0's set per state), then the last word.
constexpr u32 kBlendWord0 = 0x08020202;
constexpr u32 kBlendWord1 = 0x00040101;
constexpr u8 kOtherTargetsMask = 0x0F;
constexpr u32 kBlendWord3 = 0x0F0F0F0F;

constexpr u32 kChannelPresets[] = {ShadowParam::ProjectionChannel0, ShadowParam::ProjectionChannel1,
                                   ShadowParam::ProjectionChannel2, ShadowParam::ProjectionChannel3};

// The states differ only in byte 8, the write mask of target 0; state 0 gets a mask of 0 there.
// Bytes 0 to 7 and 12 to 15 are copied as whole words, so the description has to be at least 16
// bytes long.
std::array<u8, nDraw::BlendState::kDescriptionSize> blendDescription(u32 state) {
    std::array<u8, nDraw::BlendState::kDescriptionSize> description{};
    std::memcpy(description.data(), &kBlendWord0, 4);
    std::memcpy(description.data() + 4, &kBlendWord1, 4);
    description[8] = static_cast<u8>(uProjectionShadow::kTarget0MaskStep * state);
    description[9] = kOtherTargetsMask;
    description[10] = kOtherTargetsMask;
    description[11] = kOtherTargetsMask;
    std::memcpy(description.data() + 12, &kBlendWord3, 4);
    return description;
}

DvObject* readLight(uProjectionShadow* shadow) {
    return shadow->getLight();
}
// An object that is not a unit casts to null, and setLight then clears the link.
void writeLight(uProjectionShadow* shadow, DvObject* object) {
    shadow->setLight(dynamic_cast<cUnit*>(object));
}

} // namespace projection_shadow

// Each state is created with a reference that the destructor gives back.
uProjectionShadow::uProjectionShadow() {
    for (u32 i = 0; i < kBlendStateCount; ++i) {
        const auto description = projection_shadow::blendDescription(i);
        mBlendStates[i] = new nDraw::BlendState(description.data());
    }
}

uProjectionShadow::~uProjectionShadow() {
    for (nDraw::BlendState*& state : mBlendStates) {
        if (state != nullptr)
            state->release();
        state = nullptr;
    }
}

// bindBlendState uses the group as an index without a check, so the limit is enforced here: with
// four states, 7 becomes 3.
void uProjectionShadow::setShadowGroup(u32 group) {
    mShadowGroup = std::min(group, kBlendStateCount - 1);
}

// Anything but a light clears the link instead of keeping the old one.
void uProjectionShadow::setLight(cUnit* unit) {
    if (unit != nullptr && unit->isKindOf(&uLight::sDTI))
        mpLight.set(unit);
    else
        mpLight.reset();
}

uLight* uProjectionShadow::getLight() const {
    return mpLight.as<uLight>();
}

void uProjectionShadow::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    uProjectionTexture::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Shadow", PA::Transient));
    list->append(DvProperty(this, PT::U32, "mShadowGroup",
                            propertyGetter<PT::U32, &uProjectionShadow::getShadowGroup>(),
                            propertySetter<PT::U32, &uProjectionShadow::setShadowGroup>()));
    list->append(DvProperty(this, "mChannel", PT::U32, 0, &mChannel));
    list->append(DvProperty(this, "mIntensity", PT::F32, 0, &mIntensity));
    // A light is a unit of the running scene: never written to a file.
    list->append(DvProperty(
        this, PT::ClassRef, "mpLight", propertyGetter<PT::ClassRef, &projection_shadow::readLight>(),
        propertySetter<PT::ClassRef, &projection_shadow::writeLight>(), PA::Transient | PA::ReferenceOnly));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
}

void uProjectionShadow::move() {
    uProjectionTexture::move();
    if (mpLight.empty())
        return;
    // Null for a light being killed, dead or already deleted.
    const uLight* light = mpLight.alive() != nullptr ? getLight() : nullptr;
    // Dropping the link makes later calls stop at the empty check above. The camera keeps what it
    // last took from the light.
    if (light == nullptr) {
        mpLight.reset();
        return;
    }
    if (light->isKindOf(&uInfiniteLight::sDTI)) {
        const Vector4& towardsLight = static_cast<const uInfiniteLight*>(light)->mDir;
        // mDir points towards the light but the camera has to look the way the light travels, so
        // (0, 1, 0) becomes (0, -1, 0).
        setCameraDir(Vector3{-towardsLight.x, -towardsLight.y, -towardsLight.z, 0.0f});
        setProjectionMode(0);
    } else if (light->isKindOf(&uSpotLight::sDTI)) {
        const auto* spot = static_cast<const uSpotLight*>(light);
        setCameraPos(xyzOf(spot->mWorldPos));
        setCameraDir(xyzOf(spot->mWorldDir));
        setFar(spot->mEnd);
        setFov(spot->mCone);
        // A light cone is round, so the projection is as wide as it is high.
        setAspectRatio(1.0f);
        setProjectionMode(1);
    }
}

void uProjectionShadow::selectPass(cDraw* context) {
    context->setPass(kShadowPass, false);
    // Keeps the low five bits and drops the rest before adding the flag: 0x47 becomes 0x07 with
    // the flag set.
    context->mPassWord = (context->mPassWord & 31u) | kPassWordFlag;
}

void uProjectionShadow::bindBlendState(cDraw* context) {
    // With no state for the group, the context keeps the blend state it has.
    if (nDraw::BlendState* state = mBlendStates[mShadowGroup])
        context->setBlendState(state, FilterParam::kDefaultBlendFactor);
}

void uProjectionShadow::bindShaderOptions(cDraw* context) {
    // mChannel is registered as a plain field and can hold any value. From 4 upwards the option is
    // left as it is.
    if (mChannel < std::size(projection_shadow::kChannelPresets))
        context->setParameterEntry(ShadowParam::ProjectionChannelOption,
                                   projection_shadow::kChannelPresets[mChannel]);
}
