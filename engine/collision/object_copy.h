#pragma once

#include "port/sys/types.h"

class DvObject;

// Deep copies through the registered properties, as the geometry entries copy themselves.
namespace nCollisionUtil {

// A new instance of the source's class with its properties copied; null for a null source or when the
// class cannot be instantiated.
DvObject* cloneObject(DvObject* source, bool exactArrayClass, u32 skipAttributes);
// Copies the source into the target of exactly the same class: an owning array's items one by one
// (copied into a same-class item, cloned otherwise), then every property whose attributes share no
// bit with `skipAttributes` (0: none skipped). Class entries are copied deeply, classref entries too
// unless they are marked as references (then the pointer is shared), resource entries share the
// resource with a counted reference. The target, or null (nothing copied) when either is null or the
// classes differ. `exactArrayClass` counts only DvArray itself as an array, not its subclasses.
DvObject* copyObject(DvObject* source, DvObject* target, bool exactArrayClass, u32 skipAttributes);
// The value of the object's first property when that is the u16 "ver"; 0 otherwise or for null.
u16 getObjectVersion(DvObject* object);

} // namespace nCollisionUtil
