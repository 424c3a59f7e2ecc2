#include "engine/app/unit/coord_unit.h"

// Registered by the model library, without a factory: it exists only as a base.
DV_DEFINE_ABSTRACT_CLASS(uCoord)
