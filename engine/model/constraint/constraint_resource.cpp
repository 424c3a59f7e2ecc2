/*
 * Lists the shared priority and identifier after cResource's own properties and copies both from a
 * unit.
 */
#include "engine/model/constraint/constraint_resource.h"

#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/constraint_unit.h"

DV_DEFINE_ABSTRACT_CLASS(rConstraint)

rConstraint::rConstraint() = default;

void rConstraint::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mPri", PropertyType::U32, 0, &mPri));
    list->append(DvProperty(this, "mID", PropertyType::U32, 0, &mID));
}

// The unit is read without a null check, so callers must pass one.
void rConstraint::captureFromUnit(uConstraint* unit) {
    mPri = unit->Pri;
    mID = unit->mID;
}
