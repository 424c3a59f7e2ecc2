#pragma once

// Helpers shared by the object serializer's source files.

#include "port/sys/types.h"

namespace serializer_detail {

// Memory from the TEMPORARY category's allocator, zeroed unless asked otherwise; null for 0 bytes,
// sizes past 32 bits and when the allocator refuses.
void* allocateTemporary(u64 size, bool zeroed = true);
void freeTemporary(void* p);

} // namespace serializer_detail
