/*
 * Keeps three kinds of light tied to the effect they follow. setDrawState only stores into the
 * link; lateMove passes the stored state on when it applies the link, and does so only while the
 * owner is alive.
 */
#include "engine/effect/unit/synchro_lights.h"

#include "engine/effect/unit/effect_unit.h"

DV_DEFINE_CLASS(uSynchroPointLight)
DV_DEFINE_CLASS(uSynchroSpotLight)
DV_DEFINE_CLASS(uSynchroLightShaft)

uSynchroPointLight::uSynchroPointLight(uEffect* owner) {
    initSynchroLink(mLink, owner);
}

void uSynchroPointLight::lateMove() {
    if (!synchroOwnerAlive(mLink, *this))
        return;
    mLink.apply(*this);
    // The base must be named: a plain move() would reach this class's empty override and skip the
    // update. The link goes first, so the update runs on a light that already follows its effect.
    uLight::move();
    uPointLight::lateMove();
}

void uSynchroPointLight::setDrawState(u16 drawMode, u16 viewMask) {
    mLink.mDrawMode = drawMode;
    mLink.mViewMask = viewMask;
}

uSynchroSpotLight::uSynchroSpotLight(uEffect* owner) {
    initSynchroLink(mLink, owner);
}

void uSynchroSpotLight::lateMove() {
    if (!synchroOwnerAlive(mLink, *this))
        return;
    mLink.apply(*this);
    uLight::move();
    uSpotLight::lateMove();
}

void uSynchroSpotLight::setDrawState(u16 drawMode, u16 viewMask) {
    mLink.mDrawMode = drawMode;
    mLink.mViewMask = viewMask;
}

uSynchroLightShaft::uSynchroLightShaft(uEffect* owner) {
    initSynchroLink(mLink, owner);
}

void uSynchroLightShaft::lateMove() {
    if (synchroOwnerAlive(mLink, *this))
        mLink.apply(*this);
}

void uSynchroLightShaft::setDrawState(u16 drawMode, u16 viewMask) {
    mLink.mDrawMode = drawMode;
    mLink.mViewMask = viewMask;
}
