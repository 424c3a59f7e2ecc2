#pragma once

// The soft-body model: an animated model whose skinned mesh a soft-body simulation unit deforms.
// It holds one simulation unit, makes itself that unit's target, hands it the blow-sphere test
// settings every frame and draws itself through it instead of as a plain model.
//
// Lifetime: the simulation unit is a unit of its own, moved, late-moved and drawn by the unit
// manager, so the model never deletes it. A replaced unit is killed (the manager deletes a unit in
// one of its lines two move passes later; one in no line stays its creator's) and the model holds
// it through a checked reference, so a unit deleted elsewhere reads null here. The simulation
// holds the model as its target the same way: once the model dies its target reads null and the
// simulation records nothing.

#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"
#include "engine/model/model_unit.h"

class cDraw;
class uSimSoftBody;

class uSoftBody : public uModel {
    DV_DECLARE_CLASS(uSoftBody)
public:
    uSoftBody() = default;
    // The model's own state only; the held simulation unit is left to the unit manager, its
    // target cleared.
    ~uSoftBody() override;
    uSoftBody(const uSoftBody&) = delete;
    uSoftBody& operator=(const uSoftBody&) = delete;

    // This class's entries, then the animated model's.
    void registerProperties(DvPropertyList* list) override;
    // The model's update, then the test settings copied into the held simulation unit.
    void move() override;
    // Through the held simulation unit (uSimSoftBody::drawModel); as a uModel without one.
    void draw(cDraw* ctx) override;

    // The held unit, or null once it is deleted.
    uSimSoftBody* getSimSoftBody() const;
    // The same unit again changes nothing. Otherwise the held unit is let go (killed, and no
    // longer drawing through this model) and `unit` is bound: it takes this model as its target
    // once the model's resource and its weight map are ready.
    void setSimSoftBody(uSimSoftBody* unit);

    UnitRef mpSimSoftBody; // "mpSimSoftBody"; the unit manager owns the unit
    Vector4 mBlowSpPos{};  // w stays 0
    f32 mBlowSpRad = 100.0f;
    bool mColMode = false;
    bool mColTest = false;
    f32 mMaxForce = 100.0f;

private:
    // Lets the held unit go: it no longer targets this model and is killed.
    void releaseSimSoftBody();
};
