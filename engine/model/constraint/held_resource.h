#pragma once

#include "engine/app/resource/resource.h"

// The counted reference a constraint holds on its settings resource: `resource` replaces `held`,
// the new one referenced before the old one is given back. False when nothing changed or nothing is
// held now, so the caller copies settings only from a newly held resource.
template <class R> bool replaceHeldResource(R*& held, R* resource) {
    if (resource == held)
        return false;
    if (resource != nullptr)
        cResource::addRef(resource);
    if (held != nullptr)
        cResource::release(held);
    held = resource;
    return resource != nullptr;
}

// The "resource" property's accessors: the unit's resource and setResource, by virtual dispatch.
template <class U> cResource* const& readUnitResource(U* unit) {
    thread_local cResource* held;
    held = unit->getResource();
    return held;
}
template <class U> void writeUnitResource(U* unit, cResource* const& resource) {
    unit->setResource(resource);
}
