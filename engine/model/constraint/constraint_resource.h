#pragma once
#include "engine/app/resource/resource.h"
class uConstraint;
// The settings every constraint resource shares: an identifier and a priority.
class rConstraint : public cResource {
    DV_DECLARE_ABSTRACT_CLASS(rConstraint)
public:
    rConstraint();
    void registerProperties(DvPropertyList* list) override; // cResource's, then "mPri", "mID" (u32)
    // mPri := the unit's Pri, mID := the unit's mID.
    virtual void captureFromUnit(uConstraint* unit);
    u32 mID = 0;
    u32 mPri = 1000;
};
