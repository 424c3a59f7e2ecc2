#pragma once

#include "port/sys/types.h"

#include <cstddef>

namespace port {

// Page-granular address space. Addresses passed to commit, decommit and release must be
// page-aligned; byte counts are rounded up to whole pages. Any thread.

// The size of one page in bytes (a power of two).
size_t pageSize();

// Reserves `bytes` of address space with no access and no memory behind it. Null when refused.
void* reservePages(size_t bytes);

// Makes reserved pages readable and writable. Committed pages cost memory only once touched,
// and read as zero until written. False for a misaligned address or when the system refuses.
bool commitPages(void* address, size_t bytes);

// Gives the memory of committed pages back and makes them inaccessible again; they stay reserved
// and read as zero after a later commit.
bool decommitPages(void* address, size_t bytes);

// Releases a reserved range (committed or not). `bytes` is the size it was reserved with.
bool releasePages(void* address, size_t bytes);

// Reserve and commit in one step; null when refused.
void* allocateCommittedPages(size_t bytes);

} // namespace port
