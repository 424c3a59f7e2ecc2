#pragma once

// A shadow without a map: a texture projected into the scene's shadow pass, written into chosen
// channels of the shadow target. The projector may follow a directional light (parallel) or a spot
// light (perspective).

#include "engine/app/unit/unit_ref.h"
#include "engine/scene/environment/projection_texture.h"

namespace nDraw {
class BlendState;
}
class uLight;

class uProjectionShadow : public uProjectionTexture {
    DV_DECLARE_CLASS(uProjectionShadow)
public:
    static constexpr u32 kShadowPass = 6;
    // Set in the pass word of the projection's draws, above the pass number.
    static constexpr u32 kPassWordFlag = 1u << 20;
    static constexpr u32 kBlendStateCount = 4;
    // Target 0 of blend state i writes the channels 5 i: none, red and blue, green and alpha, all.
    static constexpr u8 kTarget0MaskStep = 5;

    // Creates the four blend states; one the class allocator refuses stays null.
    uProjectionShadow();
    // Releases the blend states.
    ~uProjectionShadow() override;

    void registerProperties(DvPropertyList* list) override;
    // The projector's move, then the light's direction (infinite light) or frustum (spot light).
    // A light that is no longer alive is forgotten. Game thread.
    void move() override;

    // Pass 6, the pass word holding only the pass and kPassWordFlag.
    void selectPass(cDraw* context) override;
    // Blend state mShadowGroup with the default blend factor; nothing when that state was not created.
    void bindBlendState(cDraw* context) override;
    // The channel preset of mChannel 0-3; another value leaves the option as it is.
    void bindShaderOptions(cDraw* context) override;

    u32 getShadowGroup() const { return mShadowGroup; }
    // Values past the last blend state are held to 3.
    void setShadowGroup(u32 group);
    // Null, or a unit that is no light, stops following.
    void setLight(cUnit* unit);
    // Null once the light is deleted.
    uLight* getLight() const;
    nDraw::BlendState* getBlendState(u32 index) const {
        return index < kBlendStateCount ? mBlendStates[index] : nullptr;
    }

    u32 mChannel = 3; // output channel 0-3 of the projection shader
    f32 mIntensity = 1.0f;

private:
    u32 mShadowGroup = 1; // the blend state drawn with, 0-3
    nDraw::BlendState* mBlendStates[kBlendStateCount] = {};
    UnitRef mpLight; // not saved
};
