#pragma once

// Helpers shared by the object serializer's source files.

#include "port/sys/types.h"

namespace serializer_detail {

// Zeroed memory from the TEMPORARY category's allocator; null for 0 bytes, sizes past 32 bits and
// when the allocator refuses.
void* allocateTemporary(u64 size);
void freeTemporary(void* p);

} // namespace serializer_detail
