#pragma once

// The reflective utility classes: class-record holders and choosers, the element-class array, the
// linked list, the tree and data buffer, and the named function references.
#include "engine/core/array_ex.h"
#include "engine/core/dti_object.h"
#include "engine/core/func_ref.h"
#include "engine/core/util_list.h"
