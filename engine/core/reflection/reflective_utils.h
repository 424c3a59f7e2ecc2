#pragma once

// The reflective utility classes: class-record holders and choosers, the element-class array, the
// linked list, the tree and data buffer, and the named function references.
#include "engine/core/containers/array_ex.h"
#include "engine/core/containers/util_list.h"
#include "engine/core/reflection/dti_object.h"
#include "engine/core/reflection/func_ref.h"
