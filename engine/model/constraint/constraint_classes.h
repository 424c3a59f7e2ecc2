#pragma once

// Registers the constraint resources and units, the rows of their two class-table groups in the
// table's order; called by registerModelClasses between the model classes and the winds. A second
// call does nothing.
void registerConstraintClasses();
