/*
 * Supplies the adhesion generator with decal pools through a table of hooks, which it gets when
 * installSynchroAdhesionHooks runs. The hooks write the owner's draw mode, views and factors into
 * a pool; lateMove then applies the link to the unit, and draw picks the factor of the view being
 * drawn.
 */
#include "engine/effect/unit/synchro_adhesion.h"

#include "engine/effect/kinds/adhesion_generator.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"

#include <algorithm>

DV_DEFINE_CLASS(uSynchroAdhesion)

namespace {

constexpr u32 kSynchroAdhesionOwnBit = 1u << 4;
constexpr u32 kSynchroAdhesionViewBits = 0x3FFu;

uSynchroAdhesion& synchroAdhesion(uAdhesion* unit) {
    return *static_cast<uSynchroAdhesion*>(unit);
}

// The generator only ever hands back the units these made.
constexpr AdhesionUnitHooks kAdhesionUnitHooks{
    [](uEffect* owner, bool counted) -> uAdhesion* { return uSynchroAdhesion::create(owner, counted); },
    [](uAdhesion* unit) { return &synchroAdhesion(unit).mLink; },
    [](uAdhesion* unit, const cUnit* owner) {
        if (owner != nullptr)
            synchroAdhesion(unit).copyOwnerFlags(*owner);
    },
    [](uAdhesion* unit, const f32 factors[8]) { synchroAdhesion(unit).copyOwnerFactors(factors); },
};

} // namespace

void installSynchroAdhesionHooks() {
    setAdhesionUnitHooks(&kAdhesionUnitHooks);
}

uSynchroAdhesion::uSynchroAdhesion(uEffect* owner, bool counted) : mCounted(counted ? 1 : 0) {
    initSynchroLink(mLink, owner);
    if (counted) {
        if (sEffect* effect = sEffect::spInstance) {
            effect->addAdhesion();
            mCountHeld = true;
        }
    }
}

uSynchroAdhesion::~uSynchroAdhesion() {
    if (mCountHeld)
        if (sEffect* effect = sEffect::spInstance)
            effect->removeAdhesion();
}

uSynchroAdhesion* uSynchroAdhesion::create(uEffect* owner, bool counted) {
    // The constructor takes a place without testing for one, so the test comes first, before any
    // memory is allocated. An uncounted pool, or a run without an effect system, skips it.
    if (counted)
        if (sEffect* effect = sEffect::spInstance; effect != nullptr && !effect->canAddAdhesion())
            return nullptr;
    // The class's new gives null, constructing nothing, when its memory runs out.
    return new uSynchroAdhesion(owner, counted);
}

void uSynchroAdhesion::lateMove() {
    if (synchroOwnerAlive(mLink, *this))
        mLink.apply(*this);
}

void uSynchroAdhesion::draw(cDraw* ctx) {
    if (ctx == nullptr || pieceList() == nullptr)
        return;
    // The factor becomes an integer with 256 standing for 1.0; the cast truncates, so 0.5 gives
    // 128 and 0.999 gives 255.
    drawPieces(ctx, static_cast<s32>(synchroViewFactor(mViewFactor, ctx->mDrawMode) * 256.0f));
}

void uSynchroAdhesion::copyOwnerFlags(const cUnit& owner) {
    // A mode of 0x13 is stored as 0x03; the views keep their low ten bits, so 0xFFF becomes 0x3FF.
    mLink.mDrawMode = static_cast<u16>(owner.getDrawMode() & ~kSynchroAdhesionOwnBit);
    mLink.mViewMask = static_cast<u16>(owner.getDrawView() & kSynchroAdhesionViewBits);
}

// The array parameter is really a pointer, so the caller must provide eight readable floats.
void uSynchroAdhesion::copyOwnerFactors(const f32 factors[kSynchroViews]) {
    std::copy(factors, factors + kSynchroViews, mViewFactor);
}
