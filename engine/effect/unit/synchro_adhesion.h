#pragma once

// The decal pool a particle carries: the adhesion generator projects the particle onto the scene
// and keeps the pieces here. A counted pool takes one place of the effect system's budget of
// adhesion units from its construction to its destruction.

#include "engine/effect/unit/synchro_unit.h"
#include "engine/model/chain/adhesion_unit.h"

class uSynchroAdhesion : public uAdhesion {
    DV_DECLARE_CLASS(uSynchroAdhesion)
public:
    // The registry's: no owner, counted.
    uSynchroAdhesion() : uSynchroAdhesion(nullptr, true) {}
    // The generators': following `owner`, taking a place of the budget when `counted`.
    uSynchroAdhesion(uEffect* owner, bool counted);
    // Gives the place back.
    ~uSynchroAdhesion() override;

    // A new pool for a particle of `owner`'s generator, from the class's memory; null when memory
    // runs out or, for a counted one, the budget has no place left (nothing taken then). Not yet
    // in a move line: the caller adds it, and deletes it when the unit manager refuses it.
    static uSynchroAdhesion* create(uEffect* owner, bool counted);

    // Nothing: the follow step is all.
    void move() override {}
    // The follow step: the link only.
    void lateMove() override;
    // With pieces, at the view's factor.
    void draw(cDraw* ctx) override;

    // The owner's draw mode without bit 4 and its views, into the link.
    void copyOwnerFlags(const cUnit& owner);
    void copyOwnerFactors(const f32 factors[kSynchroViews]);

    SynchroLink mLink;
    f32 mViewFactor[kSynchroViews] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    u8 mCounted = 1;

private:
    // The place is given back only when one was taken (there may be no effect system).
    bool mCountHeld = false;
};

// Makes these the units the adhesion generator gives its particles (its AdhesionUnitHooks).
void installSynchroAdhesionHooks();
