#pragma once

// The base of every unit that disturbs the grass (the grass winds and trampling marks): a priority
// and an optional grass-wind animation that a player runs on the unit's own f32 properties.

#include "engine/app/unit/unit.h"
#include "engine/core/reflection/property.h"
#include "engine/model/vegetation/grass_wind_resource.h"

class uGrassEffect;

// Plays an rGrassWind on a unit: each curve drives the f32 property of the same name, on the unit
// or on an object it embeds, between the curve's mMin and mMax. A plain record inside the unit;
// it holds no reference on the resource (the unit does).
struct GrassWindPlayer {
    static constexpr u32 kMaxBindings = 32;
    // Sets of a resource past this many are never matched.
    static constexpr u32 kMaxParamSets = 128;

    struct Binding {
        DvProperty property; // a copy: writes reach the property's own owner
        rGrassWind::cParamSet* mpParamSet = nullptr;
    };

    // Time 0, nothing bound.
    void init();
    // Matches the resource's sets to the unit's f32 properties (not bookkeeping or tool-only ones).
    // Nothing when either is null. The time is kept.
    void bind(uGrassEffect* unit, rGrassWind* resource);
    // Forgets the resource and the bindings; the time is kept.
    void unbind();
    // Moves the time on by `delta` frames (until the end), writes every bound property and runs
    // the end behaviour. Nothing while unbound.
    void advance(f32 delta);

    f32 mTime = 0.0f;
    rGrassWind* mpResource = nullptr;
    uGrassEffect* mpUnit = nullptr;
    u32 mBindingNum = 0;
    Binding mBindings[kMaxBindings];
};

class uGrassEffect : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uGrassEffect)
public:
    // The kinds pass 127.
    explicit uGrassEffect(u32 priority);
    // Drops the unit's reference on its animation.
    ~uGrassEffect() override;

    void registerProperties(DvPropertyList* list) override;
    // Binds the player to the animation set before the unit started.
    void init() override;

    // Holds a reference on `resource`, binds the player to it and takes its priority; null drops
    // the animation and unbinds the player. The same resource again changes nothing.
    void setResource(rGrassWind* resource);
    rGrassWind* getResource() const { return mpResource; }

    // Plays the animation on by this frame's delta (frame units) times the animation speed; the
    // kinds call it at the end of their move.
    void advanceAnimation();

    u32 getPriority() const { return mPriority; }
    void setPriority(u32 priority) { mPriority = priority; }

    u32 mPriority;
    GrassWindPlayer mPlayer;
    rGrassWind* mpResource = nullptr;
    // The kinds scale the frame delta they hand the player by it.
    f32 mAnimationSpeed = 1.0f;
};
