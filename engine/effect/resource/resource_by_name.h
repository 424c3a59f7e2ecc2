#pragma once

// How the effect resources bind the resources their bodies name: through the resource manager, on
// the calling thread. A class may be one this library does not link (found by name in the
// registry); one that is not registered is a resource that could not be loaded.

#include "engine/app/resource/resource.h"

// The class record of that name under DvObject, or null.
DvDTI* findResourceClass(const char* className);
// The loaded resource of that class and name, with one reference; null when none is loaded.
cResource* lookUpResourceByName(DvDTI* dti, const char* name);
// The resource of that class and name, loaded now when it is not yet, with one reference; null when
// there is no resource manager, the class is no resource class, the name is empty or too long, the
// file is missing or its load fails. A missing file is no fault here (the file layer would end the
// program on it): the element that names it is simply not played.
cResource* loadResourceByName(DvDTI* dti, const char* name);
